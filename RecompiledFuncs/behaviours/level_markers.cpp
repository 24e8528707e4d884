// Level markers that only prepare or forward their entry's settings: the fog changer's
// reach (its per-frame work belongs to the fog), the sky control that shows or hides
// the sky dome, the AI path nodes that join the node graph, and the sea monster, whose
// functions do nothing.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;

namespace {

namespace obj = game::records::object;
namespace ia = game::records::object_interaction;
namespace node_entry = game::records::ai_node_entry;

constexpr uint32_t reach_byte = 0x08;                // fog changer: reach in units of 8
constexpr uint32_t visibility_byte = 0x08;           // sky control
constexpr uint32_t range_byte = 0x09;                // sky control
constexpr uint32_t fog_reach_squared = obj::related; // f32
constexpr uint32_t sky_visibility = obj::related;    // s32
constexpr uint32_t sky_range = obj::behaviour_word;  // s32
constexpr uint16_t sky_interaction_flags = 2;

} // namespace

// (changer, entry)
RECOMP_FUNC void obj_init_fogchanger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_fogchanger", game::vram::obj_init_fogchanger);
    const uint32_t changer = arg<uint32_t>(ctx, 0);
    const float reach = static_cast<float>(recomp::read_u8(rdram, arg<uint32_t>(ctx, 1) + reach_byte)) * 8.0f;
    recomp::write_f32(rdram, changer + fog_reach_squared, reach * reach);
}

// (control, entry)
RECOMP_FUNC void obj_init_skycontrol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_skycontrol", game::vram::obj_init_skycontrol);
    const uint32_t control = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint8_t range = recomp::read_u8(rdram, entry + range_byte);
    const uint32_t record = game::objects::word(rdram, control + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, sky_interaction_flags);
    recomp::write_u8(rdram, record + ia::kind, 0);
    recomp::write_u8(rdram, record + ia::radius, range);
    recomp::write_s32(rdram, control + sky_visibility, recomp::read_u8(rdram, entry + visibility_byte));
    recomp::write_s32(rdram, control + sky_range, range);
}

// (control, update rate): the distance byte is left for the next contact pass.
RECOMP_FUNC void obj_loop_skycontrol(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_skycontrol", game::vram::obj_loop_skycontrol);
    const uint32_t control = arg<uint32_t>(ctx, 0);
    const uint32_t record = game::objects::word(rdram, control + obj::interaction);
    if (static_cast<int32_t>(recomp::read_u8(rdram, record + ia::distance)) <
        recomp::read_s32(rdram, control + sky_range)) {
        recomp::call(set_skydome_visbility, rdram, ctx, recomp::read_s32(rdram, control + sky_visibility));
    }
}

// (node, entry): a node without an index takes the first free slot of the node table
// (255 when the table is full); a node that has one keeps it. Either way it becomes the
// last registered node and the level has a node graph.
RECOMP_FUNC void obj_init_ainode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_ainode", game::vram::obj_init_ainode);
    const uint32_t node = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    if (recomp::read_u8(rdram, entry + node_entry::node_index) == node_entry::none) {
        const int32_t slot = recomp::call<int32_t>(ainode_register, rdram, ctx, node);
        recomp::write_u8(rdram, entry + node_entry::node_index, static_cast<uint8_t>(slot));
    }
    recomp::call(ainode_tail_set, rdram, ctx, int32_t{recomp::read_u8(rdram, entry + node_entry::node_index)});
    recomp::call(ainode_enable, rdram, ctx);
}

// (node, update rate)
RECOMP_FUNC void obj_loop_ainode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_ainode", game::vram::obj_loop_ainode);
    (void)rdram;
    (void)ctx;
}

// (monster, entry): its data is reserved and never used.
RECOMP_FUNC void obj_init_seamonster(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_seamonster", game::vram::obj_init_seamonster);
    (void)rdram;
    (void)ctx;
}

// (monster, update rate)
RECOMP_FUNC void obj_loop_seamonster(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_seamonster", game::vram::obj_loop_seamonster);
    (void)rdram;
    (void)ctx;
}
