// The player camera of a human racer: the zoom button, the finish and door modes, the
// camera function of the camera's mode, the blend towards the hub guide and the dying
// shake; and the switch of a camera to another mode that keeps the jump between the
// two positions in the camera's offset.
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace cam = game::records::camera;
using game::objects::position_of;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u32,
    recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s8, recomp::write_u8;

constexpr uint32_t guide_rear_distance = 0x800E6E80; // f64
constexpr uint32_t guide_side_distance = 0x800E6E88; // f64
constexpr uint32_t guide_height = 0x800E6E90;        // f64
constexpr uint32_t button_c_up = 0x0008;
constexpr uint8_t zoom_levels = 4;
constexpr int16_t mode_fixed = 3, mode_finish_challenge = 5, mode_finish_race = 7;
constexpr int32_t blend_full = 10240;

// The camera function of a mode, or null for modes without one.
recomp_func_ptr camera_function(int16_t mode) {
    switch (mode) {
    case 0:
        return update_camera_car;
    case 1:
        return update_camera_plane;
    case 3:
        return update_camera_fixed;
    case 4:
        return update_camera_hovercraft;
    case 5:
        return update_camera_finish_challenge;
    case 6:
        return update_camera_loop;
    case 7:
        return update_camera_finish_race;
    default:
        return nullptr;
    }
}

void step_zoom(uint8_t* rdram, recomp_context* ctx, uint32_t camera, uint32_t racer) {
    const uint8_t zoom = static_cast<uint8_t>((read_u8(rdram, camera + cam::zoom) + 1) % zoom_levels);
    write_u8(rdram, camera + cam::zoom, zoom);
    const int16_t player = read_s16(rdram, racer + rd::player_index);
    if (player != -1) {
        recomp::call(cam_set_zoom, rdram, ctx, int32_t{player}, uint32_t{zoom});
    }
    const uint32_t sound = zoom == 0 ? 104 : (zoom == 1 ? 105 : 106);
    recomp::call(sound_play, rdram, ctx, sound, uint32_t{0});
}

// The offset that pulls the camera towards the hub guide by the blend, moved into the
// position with the shake height.
void blend_towards_guide(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t camera) {
    const double b = read_s16(rdram, racer_npc_blend) / 10240.0;
    const auto at = position_of(rdram, object);
    const auto f = [&](uint32_t field) { return static_cast<double>(read_f32(rdram, racer + field)); };
    const double rear = read_f64(rdram, guide_rear_distance), side = read_f64(rdram, guide_side_distance);
    const float ox =
        static_cast<float>((rear * f(rd::rear_x) + at.x + side * f(rd::side_x) - read_f32(rdram, camera + cam::x)) * b);
    const float oz =
        static_cast<float>((rear * f(rd::rear_z) + at.z + side * f(rd::side_z) - read_f32(rdram, camera + cam::z)) * b);
    const float guide_y = recomp::call<float>(get_npc_pos_y, rdram, ctx);
    const float oy =
        static_cast<float>((read_f64(rdram, guide_height) + guide_y - read_f32(rdram, camera + cam::y)) * b);
    write_f32(rdram, camera + cam::offset_x, ox);
    write_f32(rdram, camera + cam::offset_y, oy);
    write_f32(rdram, camera + cam::offset_z, oz);
    write_s16(rdram, camera + cam::pitch_offset,
              static_cast<int16_t>(do_trunc_w_d(-read_s16(rdram, camera + cam::pitch) * b)));
    write_f32(rdram, camera + cam::x, read_f32(rdram, camera + cam::x) + ox);
    write_f32(rdram, camera + cam::y, read_f32(rdram, camera + cam::y) + oy + read_f32(rdram, camera + cam::shake));
    write_f32(rdram, camera + cam::z, read_f32(rdram, camera + cam::z) + oz);
}

} // namespace

// (object, racer data, f32 scaled rate as raw bits).
RECOMP_FUNC void update_player_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_player_camera", game::vram::update_player_camera);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const float rate = arg<float>(ctx, 2);
    const uint32_t camera = read_u32(rdram, racer_camera);

    if ((read_u32(rdram, racer_buttons_pressed) & button_c_up) != 0 &&
        recomp::call<int32_t>(race_starting, rdram, ctx) != 0) {
        step_zoom(rdram, ctx, camera, racer);
    }
    if (read_s8(rdram, racer + rd::finished) == 1 && read_s16(rdram, camera + cam::mode) != mode_finish_challenge) {
        write_s16(rdram, camera + cam::mode, mode_finish_race);
    }
    if (read_u32(rdram, racer + rd::door_state) != 0) {
        write_s16(rdram, camera + cam::mode, mode_fixed);
    }
    if (const recomp_func_ptr follow = camera_function(read_s16(rdram, camera + cam::mode)); follow != nullptr) {
        recomp::call(follow, rdram, ctx, rate, object, racer);
    }

    blend_towards_guide(rdram, ctx, object, racer, camera);

    const int32_t m = read_s16(rdram, racer_npc_blend);
    int32_t e = m < 5121 ? m : blend_full - m;
    e = e < 1536 ? e : 1536;
    const int32_t k = do_trunc_w_s(rate);
    const int32_t step = ((e >> 4) + 4) * k;
    int32_t blend = read_u8(rdram, racer_npc_camera) != 0 ? m + step : m - step;
    blend = clamp_i(blend, 0, blend_full);
    write_s16(rdram, racer_npc_blend, static_cast<int16_t>(blend));
    write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(read_s16(rdram, camera + cam::yaw) - blend));

    int32_t shake_timer = read_s8(rdram, camera + cam::shake_timer) - k;
    while (shake_timer < 0) {
        shake_timer += 5;
        write_f32(rdram, camera + cam::shake, -read_f32(rdram, camera + cam::shake) * 0.75f);
    }
    write_s8(rdram, camera + cam::shake_timer, static_cast<int8_t>(shake_timer));
}

// (object, racer data, new mode, f32 scaled rate as raw bits): the camera is updated in
// its old mode and in the new one; outside the countdown and hub-challenge handovers the
// jump between the two positions is kept in its offset.
RECOMP_FUNC void second_racer_camera_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("second_racer_camera_update", game::vram::second_racer_camera_update);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int16_t mode = arg<int16_t>(ctx, 2);
    const float rate = arg<float>(ctx, 3);
    const uint32_t camera = read_u32(rdram, racer_camera);
    if (!human_being_updated(rdram) || read_s8(rdram, racer + rd::finished) == 1 ||
        read_s16(rdram, camera + cam::mode) == mode) {
        return;
    }
    recomp::call(update_player_camera, rdram, ctx, object, racer, rate);
    const float x0 = read_f32(rdram, camera + cam::x), y0 = read_f32(rdram, camera + cam::y),
                z0 = read_f32(rdram, camera + cam::z);
    write_s16(rdram, camera + cam::mode, mode);
    recomp::call(update_player_camera, rdram, ctx, object, racer, rate);
    if (read_s32(rdram, racer_countdown) == 0 && read_u8(rdram, dav_status) == 0) {
        write_f32(rdram, camera + cam::offset_x, x0 - read_f32(rdram, camera + cam::x));
        write_f32(rdram, camera + cam::offset_y,
                  y0 - (read_f32(rdram, camera + cam::y) + read_f32(rdram, camera + cam::shake)));
        write_f32(rdram, camera + cam::offset_z, z0 - read_f32(rdram, camera + cam::z));
    }
}
