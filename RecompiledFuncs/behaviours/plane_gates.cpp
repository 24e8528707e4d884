// Plane gates: the level exit (behaviour 7) hands itself to a human racer who crosses
// it, which then drives the racer out of the level as through a door; the
// vehicle-change gate (30) switches the vehicle of every racer that crosses it; the
// bonus gate (41) fills a crossing racer's banana counter to 10. All three, and the
// trigger volumes, share one set-up and one crossing test.
#include <cstdint>

#include "plane_gates.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u32;

namespace {

using namespace game::behaviours;
namespace obj = game::records::object;
namespace gd = game::records::gate_data;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace objects = game::objects;

// Entry bytes.
constexpr uint32_t exit_size_byte = 0x10, exit_angle_byte = 0x11, exit_kind_byte = 0x18;
constexpr uint32_t gate_size_byte = 0x08, gate_angle_byte = 0x09, gate_extra_byte = 0x0A;

constexpr uint8_t smallest_size = 5;
constexpr uint16_t gate_interaction_flags = 2;

// Exits of kind 1 open from 8 balloons of the world; kind 0 is shut at exactly 8.
constexpr int8_t exit_shut_at_eight = 0, exit_open_from_eight = 1;
constexpr int32_t exit_balloons = 8;
constexpr int8_t exit_door_timer = -120;

constexpr uint8_t own_vehicle = 0;
constexpr uint8_t loop_vehicle = 4;
// Vehicles the racer code has tables for; a higher target would index past them.
constexpr uint8_t last_vehicle = 13;
constexpr uint32_t loop_rumble = 8;
constexpr int32_t no_node = 255;

constexpr int8_t full_bananas = 10;
constexpr uint32_t bonus_sound = 34;
constexpr uint32_t first_character_bonus_sound = 123;

void run_init(uint8_t* rdram, recomp_context* ctx, uint32_t size_byte, uint32_t angle_byte, uint32_t extra_byte) {
    const uint32_t gate = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    gates::set_up(rdram, ctx, gate, read_u8(rdram, entry + size_byte), read_u8(rdram, entry + angle_byte),
                  read_u8(rdram, entry + extra_byte));
}

uint32_t data_of(const uint8_t* rdram, uint32_t gate) { return read_u32(rdram, gate + obj::behaviour_data); }

bool exit_open(uint8_t* rdram, recomp_context* ctx, int8_t kind) {
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t counts = read_u32(rdram, settings + st::balloons);
    const int32_t balloons = read_s16(rdram, counts + 2 * static_cast<uint32_t>(read_s8(rdram, settings + st::world)));
    switch (kind) {
    case exit_open_from_eight:
        return balloons >= exit_balloons;
    case exit_shut_at_eight:
        return balloons != exit_balloons;
    default:
        return true;
    }
}

} // namespace

namespace game::behaviours::gates {

void set_up(uint8_t* rdram, recomp_context* ctx, uint32_t gate, uint8_t size, uint8_t angle, uint8_t extra) {
    write_f32(rdram, gate + obj::scale, static_cast<float>(size < smallest_size ? smallest_size : size) / 128.0f);
    write_s16(rdram, gate + obj::trans, static_cast<int16_t>(angle * 1024));
    const int32_t yaw = read_s16(rdram, gate + obj::trans);
    const float nx = recomp::call<float>(sins_f, rdram, ctx, yaw);
    const float nz = recomp::call<float>(coss_f, rdram, ctx, yaw);
    const uint32_t data = data_of(rdram, gate);
    write_f32(rdram, data + gd::normal_x, nx);
    write_f32(rdram, data + gd::normal_y, 0.0f);
    write_f32(rdram, data + gd::normal_z, nz);
    write_f32(rdram, data + gd::plane_distance,
              -(nx * read_f32(rdram, gate + obj::x_position) + nz * read_f32(rdram, gate + obj::z_position)));
    write_u32(rdram, data + gd::radius, size);
    recomp::write_u8(rdram, data + gd::extra, extra);
    set_unpushed_interaction(rdram, gate, gate_interaction_flags, 0, size);
}

bool contact_in_reach(const uint8_t* rdram, uint32_t gate) {
    return contact_of(rdram, gate).distance < read_u32(rdram, data_of(rdram, gate) + gd::radius);
}

bool crosses(uint8_t* rdram, recomp_context* ctx, uint32_t gate, uint32_t racer) {
    const uint32_t data = data_of(rdram, gate);
    const objects::Vec3 at = objects::position_of(rdram, racer);
    const float distance = objects::length_of(rdram, ctx, objects::position_of(rdram, gate) - at);
    if (!(distance < static_cast<float>(read_u32(rdram, data + gd::radius)))) {
        return false;
    }
    return read_f32(rdram, data + gd::normal_x) * at.x + read_f32(rdram, data + gd::normal_z) * at.z +
               read_f32(rdram, data + gd::plane_distance) <
           0.0f;
}

} // namespace game::behaviours::gates

// (exit, entry)
RECOMP_FUNC void obj_init_exit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_exit", game::vram::obj_init_exit);
    run_init(rdram, ctx, exit_size_byte, exit_angle_byte, exit_kind_byte);
}

// (exit, update rate): the first human racer without a door or exit who crosses an
// open exit takes it; the racer update drives it out from then on.
RECOMP_FUNC void obj_loop_exit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_exit", game::vram::obj_loop_exit);
    const uint32_t exit = arg<uint32_t>(ctx, 0);
    if (!exit_open(rdram, ctx, read_s8(rdram, data_of(rdram, exit) + gd::extra)) ||
        !gates::contact_in_reach(rdram, exit)) {
        return;
    }
    const Racers all = all_racers(rdram, ctx);
    for (int32_t i = 0; i < all.count; ++i) {
        const uint32_t racer = all.at(rdram, i);
        const uint32_t racer_data = racer_data_of(rdram, racer);
        if (player_of(rdram, racer_data) == computer_player || read_u32(rdram, racer_data + rd::door_state) != 0) {
            continue;
        }
        if (gates::crosses(rdram, ctx, exit, racer)) {
            write_u32(rdram, racer_data + rd::door_state, exit);
            write_s8(rdram, racer_data + rd::door_timer, exit_door_timer);
        }
    }
}

// (gate, entry)
RECOMP_FUNC void obj_init_modechange(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_modechange", game::vram::obj_init_modechange);
    run_init(rdram, ctx, gate_size_byte, gate_angle_byte, gate_extra_byte);
}

// (gate, update rate): every crossing racer, human or computer, not already in the
// target vehicle is put in it (target 0: back in its own vehicle); a racer put into
// the loop vehicle starts the loop from the nearest AI node. A target past the vehicle
// tables changes nothing.
RECOMP_FUNC void obj_loop_modechange(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_modechange", game::vram::obj_loop_modechange);
    const uint32_t gate = arg<uint32_t>(ctx, 0);
    const uint8_t target = read_u8(rdram, data_of(rdram, gate) + gd::extra);
    if (target > last_vehicle || !gates::contact_in_reach(rdram, gate)) {
        return;
    }
    const Racers all = all_racers(rdram, ctx);
    for (int32_t i = 0; i < all.count; ++i) {
        const uint32_t racer = all.at(rdram, i);
        const uint32_t racer_data = racer_data_of(rdram, racer);
        if (read_s8(rdram, racer_data + rd::vehicle) == target || !gates::crosses(rdram, ctx, gate, racer)) {
            continue;
        }
        write_s8(rdram, racer_data + rd::stunt, 0);
        write_s8(rdram, racer_data + rd::vehicle,
                 target == own_vehicle ? read_s8(rdram, racer_data + rd::vehicle_real) : static_cast<int8_t>(target));
        if (target == loop_vehicle) {
            if (read_s8(rdram, racer_data + rd::finished) == 0) {
                recomp::call(rumble_set, rdram, ctx, player_of(rdram, racer_data), loop_rumble);
            }
            const objects::Vec3 at = objects::position_of(rdram, racer);
            const int32_t node = recomp::call<int32_t>(ainode_find_nearest, rdram, ctx, at.x, at.y, at.z, 0);
            write_u32(rdram, racer_data + rd::node_target,
                      node == no_node ? 0u : recomp::call<uint32_t>(ainode_get, rdram, ctx, node));
            write_u32(rdram, racer_data + rd::challenge_marker, 0);
            write_s16(rdram, racer_data + rd::loop_timer, 0);
        }
        write_s16(rdram, racer_data + rd::yaw_target, static_cast<int16_t>(read_s16(rdram, gate + obj::trans)));
    }
}

// (gate, entry)
RECOMP_FUNC void obj_init_bonus(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_bonus", game::vram::obj_init_bonus);
    run_init(rdram, ctx, gate_size_byte, gate_angle_byte, gate_extra_byte);
}

// (gate, update rate): a crossing racer within half the radius of the gate's height
// gets a full banana counter, with a chime and its character's cheer.
RECOMP_FUNC void obj_loop_bonus(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_bonus", game::vram::obj_loop_bonus);
    const uint32_t gate = arg<uint32_t>(ctx, 0);
    if (!gates::contact_in_reach(rdram, gate)) {
        return;
    }
    const float reach = 0.5f * static_cast<float>(read_u32(rdram, data_of(rdram, gate) + gd::radius));
    const float height = read_f32(rdram, gate + obj::y_position);
    const Racers all = all_racers(rdram, ctx);
    for (int32_t i = 0; i < all.count; ++i) {
        const uint32_t racer = all.at(rdram, i);
        const objects::Vec3 at = objects::position_of(rdram, racer);
        const float rise = at.y - height;
        if (!(rise < reach && rise > -reach) || !gates::crosses(rdram, ctx, gate, racer)) {
            continue;
        }
        const uint32_t racer_data = racer_data_of(rdram, racer);
        if (read_s8(rdram, racer_data + rd::banana_count) >= full_bananas) {
            continue;
        }
        write_s8(rdram, racer_data + rd::banana_count, full_bananas);
        recomp::call(audspat_play_sound_at_position, rdram, ctx, bonus_sound, at.x, at.y, at.z, one_shot_point,
                     no_handle);
        recomp::call(sound_play_spatial, rdram, ctx,
                     first_character_bonus_sound + static_cast<uint32_t>(read_s8(rdram, racer_data + rd::character_id)),
                     at.x, at.y, at.z, no_handle);
    }
}
