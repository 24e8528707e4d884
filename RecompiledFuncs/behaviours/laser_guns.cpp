// Laser guns and their bolts: a fixed turret fires a bolt every few ticks while a racer
// is in range, along its heading or turned toward the racer; a bolt flies straight,
// flashes and ends at walls, and a racer it reaches is hit and silences its gun.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace gd = game::records::laser_gun_data;
namespace bolt_words = game::records::laser_bolt;
namespace rd = game::records::racer_data;
namespace tf = game::records::obj_transform;
namespace entry = game::records::level_object_entry;

constexpr uint32_t bolt_pal_factor = 0x800E6588;  // f64
constexpr uint32_t wall_flash_scale = 0x800E6590; // f32
constexpr uint16_t gun_interaction = 34;
constexpr uint16_t bolt_interaction = 2;
constexpr uint32_t bolt_type = 198;
constexpr uint32_t shot_sound = 307;
constexpr float aimed_speed = 30.0f, straight_speed = 45.0f;
constexpr float aim_nearer_than = 10.0f;
constexpr int32_t facing_offset = 0x8000; // objects fly toward their -z side
constexpr float bolt_radius = 9.0f;
constexpr float flash_drop = 36.0f; // the effect rises as much again
constexpr uint32_t flash_type = 44;
constexpr uint32_t no_sound = 0, burst_sound = 17;
constexpr float burst_scale = 0.5f;
constexpr uint32_t one_flash = 0;
constexpr uint32_t racer_reach = 80;
constexpr int16_t silenced_ticks = 180;

// The interaction's settings and mode, the radius left as it is.
void set_interaction_flags(uint8_t* rdram, uint32_t object, uint16_t flags) {
    const uint32_t record = word(rdram, object + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, flags);
    recomp::write_u8(rdram, record + ia::kind, 0);
}

// The racers' own behaviour id, as the gun and the bolt test it.
bool behaves_as_racer(const uint8_t* rdram, uint32_t object) {
    return object != 0 && recomp::read_s16(rdram, object + obj::behaviour_id) == 1;
}

void flash_below(uint8_t* rdram, recomp_context* ctx, uint32_t bolt, uint32_t sound, float scale) {
    const Vec3 at = game::objects::position_of(rdram, bolt);
    recomp::call(obj_spawn_effect, rdram, ctx, at.x, at.y - flash_drop, at.z, flash_type, sound, scale, one_flash);
}

// Turns the gun toward the racer it touches, unless the racer is (almost) on it.
void aim_at(uint8_t* rdram, recomp_context* ctx, uint32_t gun, uint32_t racer) {
    const Vec3 d = game::objects::position_of(rdram, gun) - game::objects::position_of(rdram, racer);
    const float length = game::objects::length_of(rdram, ctx, d);
    if (!(length > aim_nearer_than)) {
        return;
    }
    const int32_t yaw = recomp::call<int32_t>(arctan2_f, rdram, ctx, d.x / length, d.z / length) + facing_offset;
    const int32_t pitch = recomp::call<int32_t>(arctan2_f, rdram, ctx, d.y / length, 1.0f);
    recomp::write_s16(rdram, gun + tf::y_rotation, static_cast<int16_t>(yaw));
    recomp::write_s16(rdram, gun + tf::x_rotation, static_cast<int16_t>(pitch));
}

void fire(uint8_t* rdram, recomp_context* ctx, uint32_t gun, uint32_t data, bool aimed) {
    const Vec3 at = game::objects::position_of(rdram, gun);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, shot_sound, at.x, at.y, at.z, one_shot_point, no_handle);
    const uint32_t bolt = spawn_at(rdram, ctx, bolt_type, at);
    if (bolt == 0) {
        return;
    }
    const int16_t yaw = recomp::read_s16(rdram, gun + tf::y_rotation);
    const int16_t pitch = recomp::read_s16(rdram, gun + tf::x_rotation);
    recomp::write_s16(rdram, bolt + tf::y_rotation, yaw);
    recomp::write_s16(rdram, bolt + tf::x_rotation, pitch);
    recomp::write_u32(rdram, bolt + bolt_words::gun, data);
    recomp::write_s32(rdram, bolt + bolt_words::lifetime, recomp::read_u8(rdram, data + gd::bolt_lifetime));
    const recomp::StackFrame frame(ctx, matrix_size);
    const uint32_t matrix = frame.address(0);
    rotation_matrix(rdram, ctx, matrix, yaw, pitch);
    recomp::call(mtxf_transform_point, rdram, ctx, matrix, 0.0f, 0.0f, aimed ? aimed_speed : straight_speed,
                 bolt + obj::x_velocity, bolt + obj::y_velocity, bolt + obj::z_velocity);
}

} // namespace

// (gun, entry): heading, aim flag, interval, bolt lifetime and range from the entry.
RECOMP_FUNC void obj_init_lasergun(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_lasergun", game::vram::obj_init_lasergun);
    const uint32_t gun = arg<uint32_t>(ctx, 0);
    const uint32_t settings = arg<uint32_t>(ctx, 1) + entry::settings;
    set_interaction_flags(rdram, gun, gun_interaction);
    const uint32_t data = word(rdram, gun + obj::behaviour_data);
    recomp::write_u8(rdram, data + gd::aim, recomp::read_u8(rdram, settings + 2));
    recomp::write_u8(rdram, data + gd::interval, recomp::read_u8(rdram, settings + 3));
    recomp::write_u8(rdram, data + gd::bolt_lifetime, recomp::read_u8(rdram, settings + 4));
    recomp::write_u8(rdram, data + gd::range, recomp::read_u8(rdram, settings + 5));
    recomp::write_s16(rdram, data + gd::countdown, recomp::read_s8(rdram, data + gd::interval));
    recomp::write_s16(rdram, gun + tf::y_rotation, static_cast<int16_t>(recomp::read_u8(rdram, settings) << 8));
    recomp::write_s16(rdram, gun + tf::x_rotation, static_cast<int16_t>(recomp::read_u8(rdram, settings + 1) << 8));
}

// (gun, rate): counts down, then fires as soon as a racer is in range. The interval
// is signed: 128-255 reload a negative countdown, so such a gun fires every frame.
RECOMP_FUNC void obj_loop_lasergun(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_lasergun", game::vram::obj_loop_lasergun);
    const uint32_t gun = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, gun + obj::behaviour_data);
    const int32_t countdown = recomp::read_s16(rdram, data + gd::countdown);
    if (countdown >= 1) {
        recomp::write_s16(rdram, data + gd::countdown, static_cast<int16_t>(countdown - rate));
        return;
    }
    const Contact touch = contact_of(rdram, gun);
    if (recomp::read_u8(rdram, data + gd::range) < touch.distance) {
        return;
    }
    const bool aimed = recomp::read_u8(rdram, data + gd::aim) != 0;
    if (aimed && behaves_as_racer(rdram, touch.toucher)) {
        aim_at(rdram, ctx, gun, touch.toucher);
    }
    recomp::write_s16(rdram, data + gd::countdown, recomp::read_s8(rdram, data + gd::interval));
    fire(rdram, ctx, gun, data, aimed);
}

RECOMP_FUNC void obj_init_laserbolt(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_laserbolt", game::vram::obj_init_laserbolt);
    set_interaction_flags(rdram, arg<uint32_t>(ctx, 0), bolt_interaction);
}

// (bolt, rate): one step through the track; a wall, the end of its lifetime and a
// racer each end the bolt, which is freed once whatever ended it.
RECOMP_FUNC void obj_loop_laserbolt(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_laserbolt", game::vram::obj_loop_laserbolt);
    const uint32_t bolt = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float frames = frames_of(rdram, rate, bolt_pal_factor);
    const Vec3 from = game::objects::position_of(rdram, bolt);
    const TrackStep step = track_step(rdram, ctx, bolt, frames, bolt_radius);
    const bool hit_wall = step.hits != 0;
    if (hit_wall) {
        const Vec3 moved = step.to - from;
        game::objects::write_vec3(rdram, bolt + obj::x_velocity,
                                  Vec3{moved.x / frames, moved.y / frames, moved.z / frames});
    }
    const Vec3 velocity = game::objects::read_vec3(rdram, bolt + obj::x_velocity);
    recomp::call(move_object, rdram, ctx, bolt, velocity.x * frames, velocity.y * frames, velocity.z * frames);
    bool ended = false;
    if (hit_wall) {
        flash_below(rdram, ctx, bolt, no_sound, recomp::read_f32(rdram, wall_flash_scale));
        ended = true;
    }
    const int32_t lifetime = recomp::read_s32(rdram, bolt + bolt_words::lifetime);
    if (lifetime < 1) {
        ended = true;
    } else {
        recomp::write_s32(rdram, bolt + bolt_words::lifetime, lifetime - rate);
    }
    const Contact touch = contact_of(rdram, bolt);
    if (touch.distance < racer_reach && behaves_as_racer(rdram, touch.toucher)) {
        ended = true;
        const uint32_t racer = racer_data_of(rdram, touch.toucher);
        if (player_of(rdram, racer) != computer_player) {
            recomp::write_u8(rdram, racer + rd::pending_hit, 1);
        }
        if (const uint32_t gun_data = word(rdram, bolt + bolt_words::gun); gun_data != 0) {
            recomp::write_s16(rdram, gun_data + gd::countdown, silenced_ticks);
        }
        flash_below(rdram, ctx, bolt, burst_sound, burst_scale);
    }
    if (ended) {
        recomp::call(free_object, rdram, ctx, bolt);
    }
}
