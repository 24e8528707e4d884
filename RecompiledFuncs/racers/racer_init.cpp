// The racer set-up: obj_init_racer, the initialiser of behaviour 1, which fills a
// freshly spawned racer's record from its spawn entry, points a human racer's camera
// at it and resets the race-wide racer globals.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "../objects/object_internal.h"

namespace {

namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace ia = game::records::object_interaction;
namespace cam = game::records::camera;
namespace rd = game::records::racer_data;
using namespace game::data::racers;
using game::objects::position_of, game::objects::Vec3, game::objects::write_vec3;

// The racer's part of its spawn entry, after the common header and position.
namespace racer_entry {
constexpr uint32_t z_rotation = 0x08; // s16
constexpr uint32_t x_rotation = 0x0A;
constexpr uint32_t y_rotation = 0x0C;
constexpr uint32_t player = 0x0E; // s16: 0-3 human, anything else computer driven
} // namespace racer_entry

constexpr int16_t computer_player = -1;
constexpr float contact_point_lift = 30.0f;
constexpr int16_t start_camera_pitch = 0x400;
constexpr uint8_t racer_camera_byte = 255;
constexpr float racer_post_start_ticks = 300.0f;
constexpr uint8_t ai_action_at_start = 6;
constexpr int16_t ai_action_timer_at_start = 100;
constexpr uint8_t npc_camera_after_setup = 4;

// Interaction of a racer: flags 5 (solid, a mover), kind 0, radius 15, push weight 20.
constexpr uint16_t racer_interaction_flags = 5;
constexpr int8_t racer_interaction_radius = 15;
constexpr uint8_t racer_interaction_weight = 20;

using recomp::read_s16, recomp::read_u32, recomp::read_u8;
using recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u16, recomp::write_u32,
    recomp::write_u8;

// Points the player's camera at the racer, facing its heading, and updates it once.
void aim_player_camera(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int16_t player) {
    recomp::call(set_active_camera, rdram, ctx, int32_t{player});
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
    write_u32(rdram, racer_camera, camera);
    write_s16(rdram, camera + cam::roll, 0);
    write_s16(rdram, camera + cam::pitch, start_camera_pitch);
    write_s16(rdram, camera + cam::yaw, read_s16(rdram, racer + rd::camera_yaw));
    write_s16(rdram, camera + cam::mode, cam::mode_car);
    for (uint32_t i = 0; i < 4; ++i) {
        write_u8(rdram, camera + cam::racer_bytes + i, racer_camera_byte);
    }
    write_f32(rdram, camera + cam::racer_reset, 0.0f);
    recomp::call(update_player_camera, rdram, ctx, object, racer, 1.0f);
}

} // namespace

// (racer object, spawn entry). The fields not written here keep what the spawn left.
RECOMP_FUNC void obj_init_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_racer", game::vram::obj_init_racer);
    const uint32_t object = recomp::arg<uint32_t>(ctx, 0);
    const uint32_t entry = recomp::arg<uint32_t>(ctx, 1);

    write_s32(rdram, racer_camera_variant, 0);
    write_s16(rdram, object + tr::y_rotation, read_s16(rdram, entry + racer_entry::y_rotation));
    write_s16(rdram, object + tr::x_rotation, read_s16(rdram, entry + racer_entry::x_rotation));
    write_s16(rdram, object + tr::z_rotation, read_s16(rdram, entry + racer_entry::z_rotation));
    const uint32_t racer = read_u32(rdram, object + ob::behaviour_data);
    write_s8(rdram, racer + rd::lap_timer_index, 0);
    write_f32(rdram, racer + rd::squish, 1.0f);
    write_f32(rdram, racer + rd::squish_target, 1.0f);

    // The second controller may have started the race: players one and two swap.
    int16_t player = read_s16(rdram, entry + racer_entry::player);
    if (player >= 0 && player < 4) {
        if (recomp::call<int32_t>(is_race_started_by_player_two, rdram, ctx) != 0) {
            player = static_cast<int16_t>(1 - player);
        }
    } else {
        player = computer_player;
    }
    write_s16(rdram, racer + rd::player_index, player);

    const int16_t yaw = read_s16(rdram, object + tr::y_rotation);
    write_s16(rdram, racer + rd::heading, yaw);
    write_s16(rdram, racer + rd::roll, read_s16(rdram, object + tr::z_rotation));
    write_f32(rdram, racer + rd::buoyancy, 0.5f);
    write_s16(rdram, racer + rd::camera_yaw, yaw);

    const Vec3 at = position_of(rdram, object);
    for (const uint32_t point : {rd::contact_point_a, rd::contact_point_b, rd::contact_point_c, rd::contact_point_d}) {
        write_vec3(rdram, racer + point, {at.x, at.y + contact_point_lift, at.z});
    }
    write_vec3(rdram, racer + rd::spawn_x, at);
    // A racer always has an interaction record; an object spawned without one is left
    // without it rather than writing through a null pointer.
    const uint32_t interaction = read_u32(rdram, object + ob::interaction);
    if (interaction != 0) {
        write_vec3(rdram, interaction + ia::x, at);
    }

    write_s8(rdram, racer + rd::ground_contacts, 3);
    write_s16(rdram, racer + rd::race_position, 1);
    write_s16(rdram, racer + rd::display_position, 1);
    write_s8(rdram, racer + rd::frame_counter, static_cast<int8_t>(player * 5));
    write_f32(rdram, racer + rd::checkpoint_fraction, 1.0f);
    write_s8(rdram, racer + rd::spectate_index, 0);
    for (const uint32_t handle :
         {rd::magnet_sound, rd::shield_sound, rd::sound_point, rd::weapon_sound, rd::crash_sound, rd::landing_sound}) {
        write_u32(rdram, racer + handle, 0);
    }

    const bool no_hub_challenge = read_u8(rdram, dav_status) == 0;
    if (player != computer_player && no_hub_challenge) {
        aim_player_camera(rdram, ctx, object, racer, player);
    }
    if (no_hub_challenge) {
        write_u8(rdram, racer_npc_camera, 0);
        write_s16(rdram, racer_npc_blend, 0);
        write_u8(rdram, racer_input_disabled, 0);
    }

    if (interaction != 0) {
        write_u16(rdram, interaction + ia::flags, racer_interaction_flags);
        write_u8(rdram, interaction + ia::kind, 0);
        write_s8(rdram, interaction + ia::radius, racer_interaction_radius);
        write_u8(rdram, interaction + ia::weight, racer_interaction_weight);
    }

    write_s8(rdram, racer + rd::skid_frames, 0);
    if (no_hub_challenge) {
        write_u8(rdram, racer + rd::opacity, 255);
    }

    write_s16(rdram, racer_start_boost_mark, 0);
    write_f32(rdram, racer_post_start_timer, racer_post_start_ticks);
    write_u8(rdram, racer + rd::ai_action, ai_action_at_start);
    write_s16(rdram, racer + rd::ai_action_timer, ai_action_timer_at_start);
    write_u8(rdram, racer_final_lap_music, 0);
    for (uint32_t slot = 0; slot < slot_bytes; ++slot) {
        write_u8(rdram, ai_hunted_by + slot, 0);
    }

    // With no object this resets the AI's behaviour counters.
    recomp::call(increment_ai_behaviour_chances, rdram, ctx, uint32_t{0}, uint32_t{0}, int32_t{0});

    write_u8(rdram, racer_npc_camera, npc_camera_after_setup);
    write_u8(rdram, racer_start_boost_length, 0);
    write_u8(rdram, racer + rd::tail_lights, 0);
}
