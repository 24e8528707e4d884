// The rocket boss: moved by the plane physics as vehicle 10, with a steady flight and a
// hit animation, the particles of an ordinary vehicle, and a boost flame refreshed
// behind it once the countdown runs.
#include <cstdint>

#include "boss_internal.h"

namespace {

using namespace game::data::racers;
using namespace game::racers;
using namespace game::racers::boss;
namespace ob = game::records::object;
using recomp::read_f32, recomp::read_s32, recomp::read_s8, recomp::read_u32, recomp::read_u8, recomp::write_f32,
    recomp::write_s8, recomp::write_u32, recomp::write_u8;

// One set of values handed to each shared boss step that takes it, from the voices and the drive
// to the fade and the end of the frame. Changing a field changes those steps for this boss without
// touching their code.
constexpr Values rocket{.voices = rocket_voices,
                        .finish_byte = rocket_finish_state,
                        .start_byte = rocket_start_voice_played,
                        .start_lead = 30,
                        .start_boost = -1,
                        .gated = true,
                        .finish_reset = true,
                        .clears_zipper_hit = true,
                        .plane_vehicle = 10,
                        .fade_distance = 40};

// Addresses of doubles in game memory, not the numbers themselves.
constexpr uint32_t damp_high = 0x800E7090, damp_low = 0x800E7098, hit_factor = 0x800E70A0; // f64
constexpr double hit_kick = 4.0;
constexpr int32_t steady = 0, hit = 1;
// The boost-effect object's data: its timer, state and scale.
constexpr uint32_t flame_timer = 0x72, flame_state = 0x70, flame_scale = 0x74;
constexpr uint8_t flame_burning = 2;

} // namespace

// Reads the frame state once into f, lets drive move the boss, then turns a pending hit into the
// hit animation, advances the animation and refreshes the effects. The local a carries the
// animation choice from the hit test to its single store, so later steps see the final value.
RECOMP_FUNC void update_rocket(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_rocket", game::vram::update_rocket);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, rocket);
    write_u8(rdram, f.racer + rd::r_double_tap, 0);
    if (in_band(rdram, read_f32(rdram, f.racer + rd::forward_speed), damp_low, damp_high)) {
        write_u32(rdram, f.second, 0);
    }
    drive(rdram, ctx, f, rocket);

    int32_t a = read_s8(rdram, f.object + ob::animation_index);
    // A hit during the hit animation does not restart it. The flag is cleared below either way, so
    // such a hit is dropped and not kept for later.
    if (read_s8(rdram, f.racer + rd::pending_hit) != 0 && a != hit) {
        hit_effects(rdram, ctx);
        slow_horizontal(rdram, f.object, hit_factor);
        a = hit;
        write_f32(rdram, f.racer + rd::boss_anim_frame, 0.0f);
        kick_up(rdram, f.object, hit_kick);
    }
    write_s8(rdram, f.racer + rd::pending_hit, 0);
    led_speed(rdram, ctx, f, true);

    // Advances two animation frames per unit of rate: a rate of 2 adds 4.
    float acc = add_d(read_f32(rdram, f.racer + rd::boss_anim_frame), 2.0 * static_cast<double>(f.rate_f));
    acc = wrap_plane(rdram, f.object, acc, anim_length(rdram, f.object, a));
    // Must follow wrap_plane, whose result for this update is what the test asks about. Steady
    // flight just loops.
    if (a == hit && wrapped(rdram, f.object)) {
        a = steady; // the hit animation has played once
        acc = 0.0f;
    }
    write_s8(rdram, f.object + ob::animation_index, static_cast<int8_t>(a));
    settle_frame(rdram, f, acc);

    recomp::call(update_vehicle_particles, rdram, ctx, f.object, f.rate);
    particles_and_fade(rdram, ctx, f, rocket, false);
    // No flame while the countdown is still frozen.
    if (read_s32(rdram, f.timer) != countdown_frozen) {
        if (const uint32_t boost = recomp::call<uint32_t>(racerfx_get_boost, rdram, ctx, -1); boost != 0) {
            write_u32(rdram, boost + ob::related, 0);
            // Both the effect object and its data pointer may be zero, and each is tested before
            // use.
            if (const uint32_t e = read_u32(rdram, boost + ob::behaviour_data); e != 0) {
                // The timer is one byte and wraps: 250 plus a rate of 10 gives 4.
                write_u8(rdram, e + flame_timer, static_cast<uint8_t>(read_u8(rdram, e + flame_timer) + f.rate));
                write_u8(rdram, e + flame_state, flame_burning);
                write_f32(rdram, e + flame_scale, 1.0f);
                recomp::call(func_8000B750, rdram, ctx, f.object, -1, 2, 1, 1);
            }
        }
    }
    finish_frame(rdram, ctx, f, rocket);
}
