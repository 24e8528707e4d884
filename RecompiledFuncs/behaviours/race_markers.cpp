// Objects that stand for a racer: the time-trial ghost (its race clock and replay),
// the character flag (the portrait of a slot's character on a quad built once) and the
// position arrow over the computer racer at a race position.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::word;
namespace rd = game::records::racer_data;
namespace go = game::records::ghost_object;
namespace cf = game::records::character_flag;
namespace fd = game::records::character_flag_data;
namespace tri = game::records::triangle;
namespace th = game::records::texture_header;
namespace att = game::records::attachment_record;
namespace oh = game::records::object_header;
using game::records::position_arrow::position;

constexpr int16_t ghost_frame = 40;
constexpr int8_t hovercraft = 1, plane = 2;
constexpr int16_t propeller_yaw = 0x4000;
constexpr uint32_t player_one = 0;

constexpr uint32_t flag_size = 11, flag_yaw = 12, flag_slot = 14; // entry bytes
constexpr uint8_t smallest_flag = 10;
constexpr float flag_size_unit = 64.0f;
constexpr int16_t flag_yaw_unit = 1024;
constexpr int32_t characters = 10;
constexpr uint32_t flag_quad_vertices = 0x800DCEF0;
constexpr int16_t texel = 32; // texture coordinates in 1/32 texel

constexpr int16_t arrow_frame_step = 127;

// One triangle of the flag's quad: both sides drawn, three vertices and their texture
// coordinates.
struct Corner {
    uint8_t vertex;
    int16_t u, v;
};
void write_triangle(uint8_t* rdram, uint32_t at, const Corner (&corners)[3]) {
    recomp::write_u8(rdram, at + tri::flags, tri::double_sided);
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_u8(rdram, at + tri::vertex_indices + i, corners[i].vertex);
        recomp::write_s16(rdram, at + tri::uvs + 4 * i, corners[i].u);
        recomp::write_s16(rdram, at + tri::uvs + 4 * i + 2, corners[i].v);
    }
}

} // namespace

RECOMP_FUNC void obj_init_timetrialghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_timetrialghost", game::vram::obj_init_timetrialghost);
    const uint32_t ghost = arg<uint32_t>(ctx, 0);
    recomp::write_s32(rdram, ghost + go::elapsed_ticks, 0);
    recomp::write_u32(rdram, ghost + go::own_header, word(rdram, ghost + obj::header));
}

// (ghost, rate): the clock runs once the race does; on a hovercraft or plane track the
// ghost's one attached propeller switches between its two models every frame.
RECOMP_FUNC void obj_loop_timetrialghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_timetrialghost", game::vram::obj_loop_timetrialghost);
    const uint32_t ghost = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::write_s8(rdram, ghost + obj::animation_index, 0);
    recomp::write_s16(rdram, ghost + obj::animation_frame, ghost_frame);
    if (recomp::call<int32_t>(get_race_countdown, rdram, ctx) == 0) {
        recomp::write_s32(rdram, ghost + go::elapsed_ticks, recomp::read_s32(rdram, ghost + go::elapsed_ticks) + rate);
    }
    recomp::call(timetrial_ghost_read, rdram, ctx, ghost);
    recomp::call(obj_spawn_particle, rdram, ctx, ghost, rate);
    const uint32_t player = recomp::call<uint32_t>(get_racer_object, rdram, ctx, player_one);
    if (player == 0) {
        return;
    }
    const int8_t vehicle = recomp::read_s8(rdram, racer_data_of(rdram, player) + rd::vehicle);
    const uint32_t attached = word(rdram, ghost + obj::attachments);
    if ((vehicle != hovercraft && vehicle != plane) || attached == 0 ||
        recomp::read_s32(rdram, attached + att::count) != 1) {
        return;
    }
    const uint32_t propeller = word(rdram, attached + att::objects);
    recomp::write_s16(rdram, propeller + obj::trans, propeller_yaw);
    recomp::write_s8(rdram, propeller + obj::model_index,
                     static_cast<int8_t>((recomp::read_s8(rdram, propeller + obj::model_index) + 1) & 1));
}

// (flag, entry): its slot, yaw and size; the portrait is read on the first frames.
RECOMP_FUNC void obj_init_characterflag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_characterflag", game::vram::obj_init_characterflag);
    const uint32_t flag = arg<uint32_t>(ctx, 0);
    const uint32_t spawn = arg<uint32_t>(ctx, 1);
    recomp::write_s32(rdram, flag + cf::character, -1);
    recomp::write_s32(rdram, flag + cf::slot, recomp::read_s16(rdram, spawn + flag_slot));
    recomp::write_s16(rdram, flag + obj::trans,
                      static_cast<int16_t>(recomp::read_s16(rdram, spawn + flag_yaw) * flag_yaw_unit));
    uint8_t size = recomp::read_u8(rdram, spawn + flag_size);
    if (size < smallest_flag) {
        size = smallest_flag;
    }
    const uint32_t header = game::objects::header_of(rdram, flag);
    recomp::write_f32(rdram, flag + obj::scale,
                      static_cast<float>(size) / flag_size_unit * recomp::read_f32(rdram, header + oh::scale));
}

// (flag, rate): until the slot's racer exists, then once: the character's portrait
// (character 0's for one without a portrait) on two triangles.
RECOMP_FUNC void obj_loop_characterflag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_characterflag", game::vram::obj_loop_characterflag);
    const uint32_t flag = arg<uint32_t>(ctx, 0);
    if (recomp::read_s32(rdram, flag + cf::character) >= 0) {
        return;
    }
    const uint32_t racer =
        recomp::call<uint32_t>(get_racer_object, rdram, ctx, recomp::read_s32(rdram, flag + cf::slot));
    if (racer == 0) {
        return;
    }
    int32_t character = recomp::read_s8(rdram, racer_data_of(rdram, racer) + rd::character_id);
    // The texture array only has the header's model count of entries.
    const int32_t portraits = game::objects::header_u8(rdram, game::objects::header_of(rdram, flag), oh::model_count);
    if (character < 0 || character >= characters || character >= portraits) {
        character = 0;
    }
    recomp::write_s32(rdram, flag + cf::character, character);
    const uint32_t data = word(rdram, flag + obj::behaviour_data);
    const uint32_t texture = word(rdram, word(rdram, flag + obj::models) + 4 * static_cast<uint32_t>(character));
    recomp::write_u32(rdram, data + fd::vertices, flag_quad_vertices);
    recomp::write_u32(rdram, data + fd::texture, texture);
    const auto u = static_cast<int16_t>((recomp::read_u8(rdram, texture + th::width) - 1) * texel);
    const auto v = static_cast<int16_t>((recomp::read_u8(rdram, texture + th::height) - 1) * texel);
    write_triangle(rdram, data + fd::triangles, {{0, 0, 0}, {1, u, 0}, {3, 0, v}});
    write_triangle(rdram, data + fd::triangles + tri::size, {{1, u, 0}, {2, u, v}, {3, 0, v}});
}

RECOMP_FUNC void obj_init_posarrow(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_posarrow", game::vram::obj_init_posarrow);
    set_flags(rdram, arg<uint32_t>(ctx, 0), obj::flag_hidden);
}

// (arrow, rate): shown only over a computer racer at its race position, which then
// carries it.
RECOMP_FUNC void obj_loop_posarrow(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_posarrow", game::vram::obj_loop_posarrow);
    const uint32_t arrow = arg<uint32_t>(ctx, 0);
    set_flags(rdram, arrow, obj::flag_hidden);
    const int32_t p = recomp::read_s32(rdram, arrow + position);
    uint32_t list = 0;
    int32_t count = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        list = recomp::call<uint32_t>(get_racer_objects_by_position, rdram, ctx, frame.address(0));
        count = recomp::read_s32(rdram, frame.address(0));
    }
    // A negative position is beyond the racers as well.
    if (p >= 0 && p < count) {
        const uint32_t racer = word(rdram, list + 4 * static_cast<uint32_t>(p));
        if (const uint32_t data = racer_data_of(rdram, racer); player_of(rdram, data) == computer_player) {
            clear_flags(rdram, arrow, obj::flag_hidden);
            recomp::write_u32(rdram, data + rd::place_object, arrow);
        }
    }
    recomp::write_s16(rdram, arrow + obj::animation_frame, static_cast<int16_t>(p * arrow_frame_step));
}
