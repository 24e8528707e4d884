// Objects that ride the water waves: buoys and the pirate ship (behaviour 36) bob on
// the waves and play their animation; floating logs (behaviour 67) bob too, float
// lower by one unit for every frame something stands on them, and turn when a racer
// drives across them. Both keep the wave service's motion record in the behaviour
// data word, which the object system frees with the object.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;

namespace {

using namespace game::behaviours;
using game::objects::word;
namespace oh = game::records::object_header;
namespace le = game::records::level_object_entry;
namespace rd = game::records::racer_data;
namespace col = game::records::object_collision;

constexpr uint32_t wave_record = obj::behaviour_data;
// The log's behaviour words.
constexpr uint32_t turn_speed = obj::related;                    // s32, 16-bit angle units per tick
constexpr uint32_t load = obj::behaviour_word;                   // s32, how many units lower it floats
constexpr uint32_t model_byte = 8, size_byte = 9, yaw_byte = 10; // the log's entry bytes

constexpr uint8_t floater_radius = 30;
constexpr int16_t buoy_frame_step = 8;
constexpr uint8_t smallest_log = 10;
constexpr float log_size_unit = 64.0f;
constexpr int16_t log_yaw_unit = 1024;
constexpr int32_t fastest_turn = 512;
constexpr float turn_share = 0.25f;
constexpr float hard_landing = -4.0f; // forward speed below which a landing rumbles
constexpr int32_t landing_rumble = 18;

// The wave service's motion record for the object's spot, 0 without waves there.
uint32_t wave_init(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    return recomp::call<uint32_t>(obj_wave_init, rdram, ctx, read_s16(rdram, object + obj::segment_index),
                                  read_f32(rdram, object + obj::x_position), read_f32(rdram, object + obj::z_position));
}

// Interaction only through the record's flag word 1, mode and reach.
void set_floater_interaction(uint8_t* rdram, uint32_t object, uint8_t mode) {
    const uint32_t record = word(rdram, object + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, ia::flag_solid);
    recomp::write_u8(rdram, record + ia::kind, mode);
    recomp::write_u8(rdram, record + ia::radius, floater_radius);
}

// The turn a mover gives the log: its distance along the log's axis times its speed
// across it.
int32_t turn_from(uint8_t* rdram, recomp_context* ctx, uint32_t log, uint32_t mover) {
    const int32_t back = -read_s16(rdram, log + obj::trans);
    const float s = recomp::call<float>(sins_f, rdram, ctx, back);
    const float k = recomp::call<float>(coss_f, rdram, ctx, back);
    const float along = (read_f32(rdram, log + obj::x_position) - read_f32(rdram, mover + obj::x_position)) * k +
                        (read_f32(rdram, log + obj::z_position) - read_f32(rdram, mover + obj::z_position)) * s;
    const float across = s * read_f32(rdram, mover + obj::x_velocity) - k * read_f32(rdram, mover + obj::z_velocity);
    return do_trunc_w_s(along * across * turn_share);
}

} // namespace

// (buoy, entry)
RECOMP_FUNC void obj_init_buoy_pirateship(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_buoy_pirateship", game::vram::obj_init_buoy_pirateship);
    const uint32_t buoy = arg<uint32_t>(ctx, 0);
    recomp::write_u32(rdram, buoy + wave_record, wave_init(rdram, ctx, buoy));
    set_floater_interaction(rdram, buoy, 0);
    recomp::write_u8(rdram, word(rdram, buoy + obj::interaction) + ia::weight, 0);
}

// (buoy, update rate)
RECOMP_FUNC void obj_loop_buoy_pirateship(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_buoy_pirateship", game::vram::obj_loop_buoy_pirateship);
    const uint32_t buoy = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    if (const uint32_t record = word(rdram, buoy + wave_record); record != 0) {
        write_f32(rdram, buoy + obj::y_position, recomp::call<float>(obj_wave_height, rdram, ctx, record, rate));
    }
    write_s16(rdram, buoy + obj::animation_frame,
              static_cast<int16_t>(read_s16(rdram, buoy + obj::animation_frame) + buoy_frame_step * rate));
}

// (log, entry)
RECOMP_FUNC void obj_init_log(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_log", game::vram::obj_init_log);
    const uint32_t log = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, log + wave_record, wave_init(rdram, ctx, log));
    set_floater_interaction(rdram, log, ia::kind_solid_model);
    const uint32_t header = game::objects::header_of(rdram, log);
    const uint8_t size = read_u8(rdram, entry + size_byte);
    write_f32(rdram, log + obj::scale,
              static_cast<float>(size < smallest_log ? smallest_log : size) / log_size_unit *
                  read_f32(rdram, header + oh::scale));
    // A slot past the header's models would be drawn from beyond the slot list.
    uint8_t slot = read_u8(rdram, entry + model_byte);
    if (slot >= game::objects::header_u8(rdram, header, oh::model_count)) {
        slot = 0;
    }
    recomp::write_u8(rdram, log + obj::model_index, slot);
    write_s16(rdram, log + obj::trans, static_cast<int16_t>(read_u8(rdram, entry + yaw_byte) * log_yaw_unit));
}

// (log, update rate): runs before the ordinary pass, as a solid object.
RECOMP_FUNC void obj_loop_log(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_log", game::vram::obj_loop_log);
    const uint32_t log = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    float y = 0.0f;
    if (const uint32_t record = word(rdram, log + wave_record); record != 0) {
        y = recomp::call<float>(obj_wave_height, rdram, ctx, record, rate);
    } else {
        y = static_cast<float>(read_s16(rdram, word(rdram, log + obj::spawn_entry) + le::y));
    }
    const uint32_t collision = word(rdram, log + obj::collision);
    int32_t weight = read_s32(rdram, log + load);
    int32_t turn = read_s32(rdram, log + turn_speed);
    if (const uint32_t mover = word(rdram, collision + col::pushed_racer); mover != 0) {
        ++weight;
        if (is_racer(rdram, mover)) {
            const uint32_t racer = racer_data_of(rdram, mover);
            if (read_f32(rdram, racer + rd::forward_speed) < hard_landing &&
                recomp::read_s8(rdram, racer + rd::finished) == 0) {
                recomp::call(rumble_set, rdram, ctx, player_of(rdram, racer), landing_rumble);
            }
        }
        turn = mips::sub32(turn, turn_from(rdram, ctx, log, mover));
        turn = turn < -fastest_turn ? -fastest_turn : turn > fastest_turn ? fastest_turn : turn;
    } else if (weight > 0) {
        --weight;
    }
    write_s32(rdram, log + load, weight);
    write_f32(rdram, log + obj::y_position, y - static_cast<float>(weight));
    if (turn >= 1) {
        turn = turn - rate < 0 ? 0 : turn - rate;
    } else if (turn < 0) {
        turn = turn + rate > 0 ? 0 : turn + rate;
    }
    write_s32(rdram, log + turn_speed, turn);
    write_s16(rdram, log + obj::trans, static_cast<int16_t>(read_s16(rdram, log + obj::trans) + turn * rate));
    recomp::write_u32(rdram, collision + col::pushed_racer, 0);
}
