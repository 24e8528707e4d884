// The wheels of a racer's model, the objects attached to the racer object: they spin
// with the forward speed, lock under a hard brake, spin in place with smoke during a
// wheel-spin, hang down or settle by whether they touch the ground, and the two
// steered ones turn with the stick.
#include <algorithm>
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace oh = game::records::object_header;
namespace ar = game::records::attachment_record;
namespace tr = game::records::obj_transform;
using recomp::read_f32, recomp::read_f64, recomp::read_s32, recomp::read_s8, recomp::read_u32, recomp::read_u8,
    recomp::write_f32, recomp::write_s16, recomp::write_s8;

// Tuning values of the game image.
constexpr uint32_t brake_lock = 0x800E6D18;   // f64
constexpr uint32_t scale_easing = 0x800E6D20; // f64
constexpr uint32_t water_scale = 0x800E6D28;  // f64

constexpr uint32_t wheel_frame = 0x3A;    // s8 model frame of a wheel object
constexpr uint32_t wheel_reversed = 0x78; // word: non-zero when the wheel turns the other way
constexpr float spin_per_frame = 5.0f;

// One model frame on, or back, wrapping at the header's frame count.
void step_wheel(uint8_t* rdram, uint32_t wheel, bool forwards) {
    const int32_t frames = read_u8(rdram, read_u32(rdram, wheel + ob::header) + oh::model_count);
    if (read_u32(rdram, wheel + wheel_reversed) != 0) {
        forwards = !forwards;
    }
    int32_t frame = read_s8(rdram, wheel + wheel_frame);
    if (forwards) {
        frame = frame + 1 >= frames ? 0 : frame + 1;
    } else {
        frame = frame - 1 < 0 ? frames - 1 : frame - 1;
    }
    write_s8(rdram, wheel + wheel_frame, static_cast<int8_t>(frame));
}

} // namespace

// (object, racer data, f32 scaled rate as raw bits).
RECOMP_FUNC void func_80053750(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80053750", game::vram::func_80053750);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const float ratef = arg<float>(ctx, 2);
    const uint32_t list = read_u32(rdram, object + ob::attachments);
    if (list == 0) {
        return;
    }
    const int32_t n = read_s32(rdram, list + ar::count);
    uint32_t wheels[4];
    for (uint32_t i = 0; i < 4; ++i) {
        wheels[i] = read_u32(rdram, list + ar::objects + 4 * i);
    }
    if (n == 2) {
        write_s16(rdram, wheels[0] + tr::y_rotation, 0x4000);
        write_s16(rdram, wheels[1] + tr::y_rotation, 0x4000);
    }
    if (n < 4) {
        return;
    }
    float v = std::clamp(read_f32(rdram, racer + rd::forward_speed), -5.0f, 5.0f);
    bool all = true;
    const double lock = read_f64(rdram, brake_lock);
    if (read_f32(rdram, racer + rd::brake) > lock) {
        all = false;
        if (read_f32(rdram, racer + rd::throttle) < lock) {
            v = 0.0f;
        }
    }
    const uint32_t spin = racer + rd::wheel_spin;
    write_f32(rdram, spin, static_cast<float>(read_f32(rdram, spin) - 0.5 * (v * ratef)));
    const bool spinning = read_s8(rdram, racer + rd::wheelspin_timer) != 0;
    const auto step_rolling = [&](bool forwards) {
        if (!spinning) {
            step_wheel(rdram, wheels[0], forwards);
            step_wheel(rdram, wheels[1], forwards);
        }
        if (!spinning && all) {
            step_wheel(rdram, wheels[2], forwards);
        }
        if (all) {
            step_wheel(rdram, wheels[3], forwards);
        }
    };
    while (read_f32(rdram, spin) > spin_per_frame) {
        write_f32(rdram, spin, read_f32(rdram, spin) - spin_per_frame);
        step_rolling(true);
    }
    while (read_f32(rdram, spin) < 0.0f) {
        write_f32(rdram, spin, read_f32(rdram, spin) + spin_per_frame);
        step_rolling(false);
    }
    if (spinning) {
        step_wheel(rdram, wheels[0], true);
        step_wheel(rdram, wheels[1], true);
        add_emitter_bits(rdram, object, 0xC00);
    }
    const uint32_t contacts = read_u8(rdram, racer + rd::contact_bits);
    const double easing = read_f64(rdram, scale_easing);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t w = wheels[i];
        const float normal = read_f32(rdram, read_u32(rdram, w + ob::header) + oh::scale);
        const float y = read_f32(rdram, w + ob::y_position);
        const float s = read_f32(rdram, w + ob::scale);
        if ((contacts & (1u << i)) != 0) {
            write_f32(rdram, w + ob::y_position, static_cast<float>(y - 0.125 * y));
            write_f32(rdram, w + ob::scale, static_cast<float>(easing * (normal - s) + s));
        } else {
            write_f32(rdram, w + ob::y_position, static_cast<float>(0.125 * (-10.0 - y) + y));
            if (read_s8(rdram, racer + rd::in_water) != 0) {
                write_f32(rdram, w + ob::scale,
                          static_cast<float>(easing * (read_f64(rdram, water_scale) * normal - s) + s));
            }
        }
    }
    const int16_t yaw = static_cast<int16_t>(read_s32(rdram, racer_stick_x) * 100);
    write_s16(rdram, wheels[2] + tr::y_rotation, yaw);
    write_s16(rdram, wheels[3] + tr::y_rotation, yaw);
}
