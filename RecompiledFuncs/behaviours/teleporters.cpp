// Level teleporters (behaviour 98): armed at spawn when the first event flag is set, a
// teleporter sends the player who comes within reach to its level once, with a whoosh
// and a sound a second later. One spawned before the flag stays inert for the level.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::write_s32;

namespace {

using namespace game::behaviours;
namespace obj = game::records::object;
namespace st = game::records::settings;

constexpr uint32_t level_byte = 0x08; // s8
constexpr uint32_t armed = obj::related;

constexpr uint16_t teleporter_interaction = 2;
constexpr uint8_t teleporter_reach = 15;
constexpr uint32_t first_event = 0x1;
constexpr uint32_t teleport_distance = 120;
constexpr uint32_t teleport_sound = 48, arrival_sound = 298;
constexpr float arrival_delay = 1.0f;

} // namespace

// (teleporter, entry)
RECOMP_FUNC void obj_init_teleport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_teleport", game::vram::obj_init_teleport);
    const uint32_t teleporter = arg<uint32_t>(ctx, 0);
    set_unpushed_interaction(rdram, teleporter, teleporter_interaction, 0, teleporter_reach);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    write_s32(rdram, teleporter + armed, (read_u32(rdram, settings + st::events) & first_event) != 0 ? 1 : 0);
}

// (teleporter, update rate)
RECOMP_FUNC void obj_loop_teleport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_teleport", game::vram::obj_loop_teleport);
    const uint32_t teleporter = arg<uint32_t>(ctx, 0);
    if (read_s32(rdram, teleporter + armed) == 0 || contact_of(rdram, teleporter).distance >= teleport_distance) {
        return;
    }
    const uint32_t entry = read_u32(rdram, teleporter + obj::spawn_entry);
    recomp::call(begin_level_teleport, rdram, ctx, int32_t{read_s8(rdram, entry + level_byte)});
    write_s32(rdram, teleporter + armed, 0);
    recomp::call(sound_play, rdram, ctx, teleport_sound, no_handle);
    recomp::call(sound_play_delayed, rdram, ctx, arrival_sound, no_handle, arrival_delay);
}
