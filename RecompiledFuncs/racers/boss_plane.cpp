// The bosses that move with the plane physics: cindral, who flies and lands on its
// course, and gorvik, who switches between two ways of moving on the marked stretches.
// Both play one six-state animation machine whose speed and direction follow the
// boss's speed: rest, a transition played either way, travelling, a switch, the
// second mode and the hit.
#include <cstdint>

#include "boss_internal.h"

namespace {

using namespace game::data::racers;
using namespace game::racers;
using namespace game::racers::boss;
namespace ob = game::records::object;
using recomp::read_f32, recomp::read_s8, recomp::read_s16, recomp::read_u32, recomp::read_u8, recomp::write_f32,
    recomp::write_s8, recomp::write_s16, recomp::write_u32, recomp::write_u8;

constexpr Values cindral{.voices = cindral_voices,
                         .finish_byte = cindral_finish_state,
                         .start_byte = cindral_start_voice_played,
                         .start_lead = 60,
                         .start_boost = 10,
                         .gated = true,
                         .finish_reset = true,
                         .clears_zipper_hit = false,
                         .plane_vehicle = 7,
                         .fade_distance = 40};
constexpr Values gorvik{.voices = gorvik_voices,
                        .finish_byte = gorvik_finish_state,
                        .start_byte = gorvik_start_voice_played,
                        .start_lead = 30,
                        .start_boost = 10,
                        .gated = true,
                        .finish_reset = true,
                        .clears_zipper_hit = true,
                        .plane_vehicle = 12,
                        .fade_distance = 40};

enum Anim : int32_t { rest = 0, transition = 1, travelling = 2, switching = 3, second_mode = 4, hit = 5 };

// The constants (f64 addresses) of one boss's machine.
struct Machine {
    uint32_t damp_low, damp_high; // the band in which the word at sp+0x14 is cleared
    uint32_t hit_factor;
    uint32_t step_factor;
    uint32_t rest_low, rest_high;
};
constexpr Machine cindral_machine{0x800E6FE8, 0x800E6FE0, 0x800E6FF0, 0x800E6FF8, 0x800E7018, 0x800E7020};
constexpr Machine gorvik_machine{0x800E7048, 0x800E7040, 0x800E7050, 0x800E7058, 0x800E7078, 0x800E7080};
constexpr uint32_t cindral_head_distance = 0x800E7028;
constexpr int32_t cindral_head_limit = 0xC00;
constexpr double hit_kick = 4.0;
constexpr float min_step = 2.0f;
constexpr float cindral_takeoff = -6.5f, cindral_landing = -6.0f;
constexpr uint16_t flap_sound = 547;
constexpr uint32_t positioned = 4;
constexpr uint32_t footstep_table = 2, footstep_odd = 172, footstep_even = 173;
constexpr int8_t hazard_vehicle = 7;
constexpr float hazard_scale = 100.0f;
constexpr uint32_t hazard = 137;
constexpr uint16_t hazard_sound = 165;

// Steps 3-14 of the plane bosses: the physics, the hit, the led speed and the
// animation machine. `to_switch` and `from_second` are the boss's switch conditions
// from travelling and from the second mode. Returns the frame shown before.
template <typename ToSwitch, typename FromSecond>
int16_t run_machine(uint8_t* rdram, recomp_context* ctx, Frame& f, const Values& values, const Machine& m,
                    ToSwitch to_switch, FromSecond from_second, bool gorvik_pitch) {
    drive(rdram, ctx, f, values);
    int32_t a = read_s8(rdram, f.object + ob::animation_index);
    if (read_s8(rdram, f.racer + rd::pending_hit) != 0 && a != hit) {
        hit_effects(rdram, ctx);
        slow_horizontal(rdram, f.object, m.hit_factor);
        a = hit;
        write_s8(rdram, f.object + ob::animation_index, static_cast<int8_t>(a));
        write_f32(rdram, f.racer + rd::boss_anim_frame, 0.0f);
        kick_up(rdram, f.object, hit_kick);
    }
    write_s8(rdram, f.racer + rd::pending_hit, 0);
    led_speed(rdram, ctx, f, true);
    if (gorvik_pitch) {
        write_s16(rdram, f.racer + rd::visual_rot_x,
                  static_cast<int16_t>(-read_s16(rdram, f.object + game::records::obj_transform::x_rotation)));
    }

    const float v = read_f32(rdram, f.racer + rd::forward_speed);
    const float r = f.rate_f;
    float acc = read_f32(rdram, f.racer + rd::boss_anim_frame);
    const float length = anim_length(rdram, f.object, a);
    float s = static_cast<float>(static_cast<double>(v * r) * constant(rdram, m.step_factor));
    if (s <= 0.0f && s > -min_step) {
        s = -min_step;
    } else if (s > 0.0f && s < min_step) {
        s = min_step;
    }
    const uint32_t memory = f.racer + rd::boss_ai_byte;
    const double r2 = 2.0 * static_cast<double>(r);
    switch (a) {
    case rest:
        acc = add_d(acc, r);
        write_u8(rdram, memory, rest);
        break;
    case transition:
        acc = read_u8(rdram, memory) == travelling ? acc + s : acc - s;
        break;
    case travelling:
        acc -= s;
        write_u8(rdram, memory, travelling);
        break;
    case switching:
        acc = add_d(acc, read_u8(rdram, memory) == second_mode ? -r2 : r2);
        break;
    case second_mode:
        acc = add_d(acc, r2);
        write_u8(rdram, memory, second_mode);
        break;
    case hit:
        acc = add_d(acc, r2);
        break;
    default:
        break; // any other animation keeps its accumulator
    }
    acc = wrap_plane(rdram, f.object, acc, length);
    // The switch comes before the wrap test: a travelling animation that wraps as the
    // condition first holds goes on at once by the switch animation's row.
    if (a == travelling && to_switch(v)) {
        a = switching;
        acc = 0.0f;
    }
    const auto choose = [&] {
        if (in_band(rdram, v, m.rest_low, m.rest_high)) {
            if (a == travelling) {
                a = transition; // the transition played backwards from its end
                acc = anim_length(rdram, f.object, transition);
            } else {
                a = rest;
            }
            return;
        }
        if (a == rest) {
            a = transition;
            acc = 0.0f;
        }
        if (a == second_mode && from_second(v)) {
            a = switching;
            acc = anim_length(rdram, f.object, switching);
        }
    };
    if (wrapped(rdram, f.object)) {
        switch (a) {
        case transition:
            a = read_u8(rdram, memory) == rest ? travelling : rest;
            break;
        case switching:
            a = read_u8(rdram, memory) == second_mode ? travelling : second_mode;
            break;
        case hit:
            a = read_u8(rdram, memory);
            acc = 0.0f;
            break;
        case rest:
        case travelling:
        case second_mode:
            choose();
            break;
        default:
            break;
        }
    } else if (a == rest) {
        choose();
    }
    write_s8(rdram, f.object + ob::animation_index, static_cast<int8_t>(a));
    return settle_frame(rdram, f, acc);
}

void damp_second_word(uint8_t* rdram, const Frame& f, const Machine& m) {
    if (in_band(rdram, read_f32(rdram, f.racer + rd::forward_speed), m.damp_low, m.damp_high)) {
        write_u32(rdram, f.second, 0);
    }
}

bool computer_hazards_due(uint8_t* rdram, recomp_context* ctx, const Frame& f) {
    return read_s16(rdram, f.racer + rd::player_index) == computer &&
           recomp::call<int32_t>(func_80023568, rdram, ctx) != 0;
}

} // namespace

RECOMP_FUNC void update_cindral(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_cindral", game::vram::update_cindral);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, cindral);
    damp_second_word(rdram, f, cindral_machine);
    const auto grounded = [&] { return read_s8(rdram, f.racer + rd::ground_contacts) != 0; };
    const int16_t old_frame = run_machine(
        rdram, ctx, f, cindral, cindral_machine, [&](float v) { return !grounded() && v < cindral_takeoff; },
        [&](float v) { return grounded() && v > cindral_landing; }, false);
    const int32_t a = read_s8(rdram, f.object + ob::animation_index);
    // One flap per wing beat, as the animation passes from key frame K to K + 1.
    if (a != transition && a != travelling) {
        const int32_t k = old_frame >> 4;
        const int32_t beat = a == rest ? 3 : 1;
        if (k == beat && (read_s16(rdram, f.object + ob::animation_frame) >> 4) == k + 1) {
            const auto at = game::objects::position_of(rdram, f.object);
            recomp::call(audspat_play_sound_at_position, rdram, ctx, flap_sound, at.x, at.y, at.z, positioned,
                         uint32_t{0});
        }
    }
    if (read_s8(rdram, f.racer + rd::vehicle_real) == hazard_vehicle && computer_hazards_due(rdram, ctx, f)) {
        hazards(rdram, ctx, f, hazard_scale, hazard, hazard_sound);
    }
    particles_and_fade(rdram, ctx, f, cindral, true);
    turn_head(rdram, ctx, f, cindral_head_distance, cindral_head_limit);
    if (a >= travelling) {
        damp_head(rdram, f);
    }
    finish_frame(rdram, ctx, f, cindral);
}

RECOMP_FUNC void update_gorvik(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_gorvik", game::vram::update_gorvik);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, gorvik);
    write_u8(rdram, f.racer + rd::r_double_tap, 0);
    damp_second_word(rdram, f, gorvik_machine);
    // The flag is looked up once, when the machine first asks for it.
    int32_t flag = -1;
    const auto marked = [&] {
        if (flag < 0) {
            flag = checkpoint_flag(rdram, ctx, f.racer) ? 1 : 0;
        }
        return flag == 1;
    };
    const int16_t old_frame = run_machine(
        rdram, ctx, f, gorvik, gorvik_machine, [&](float) { return marked(); }, [&](float) { return !marked(); }, true);
    if (read_s8(rdram, f.object + ob::animation_index) == travelling) {
        recomp::call(play_footstep_sounds, rdram, ctx, f.object, footstep_table, static_cast<int32_t>(old_frame),
                     footstep_odd, footstep_even);
    }
    if (computer_hazards_due(rdram, ctx, f)) {
        hazards(rdram, ctx, f, hazard_scale, hazard, hazard_sound);
    }
    particles_and_fade(rdram, ctx, f, gorvik, true);
    finish_frame(rdram, ctx, f, gorvik);
}
