// The bosses that race on the ground with the car physics: stompa, who walks, trots
// and runs by its speed and ends the race when the player falls from its course;
// frosk, who strikes a pose on the marked stretches of its course; and gurgler, who
// swims one animation and drops hazards behind itself.
#include <cstdint>

#include "boss_internal.h"

namespace {

using namespace game::data::racers;
using namespace game::racers;
using namespace game::racers::boss;
namespace ob = game::records::object;
using recomp::read_f32, recomp::read_s8, recomp::read_s16, recomp::read_u32, recomp::read_u8, recomp::write_f32,
    recomp::write_s8, recomp::write_s16, recomp::write_u32, recomp::write_u8;

// Each update runs the shared boss scheme in a fixed order: voices, R hidden, physics through
// drive(), hit, led speed, then animation, head and closing step. The physics leaves a forward
// speed, and the animation step turns it into an animation number and a step for the float
// accumulator, which is wrapped and stored truncated as the shown frame. What must last between
// updates sits in the racer record: the accumulator, the pending hit byte and a memory byte naming
// the animation to resume after a hit. The value tables only tune the shared steps; the
// differences in animation are written out in each update.
constexpr Values stompa{.voices = stompa_voices,
                        .finish_byte = stompa_finish_state,
                        .start_byte = stompa_start_voice_played,
                        .start_lead = 15,
                        .start_boost = 5,
                        .gated = false,
                        .finish_reset = false,
                        .clears_zipper_hit = false,
                        .plane_vehicle = -1,
                        .fade_distance = 120};
constexpr Values frosk{.voices = frosk_voices,
                       .finish_byte = frosk_finish_state,
                       .start_byte = frosk_start_voice_played,
                       .start_lead = 15,
                       .start_boost = 3,
                       .gated = true,
                       .finish_reset = true,
                       .clears_zipper_hit = false,
                       .plane_vehicle = -1,
                       .fade_distance = 40};
constexpr Values gurgler{.voices = gurgler_voices,
                         .finish_byte = gurgler_finish_state,
                         .start_byte = gurgler_start_voice_played,
                         .start_lead = 30,
                         .start_boost = 5,
                         .gated = false,
                         .finish_reset = true,
                         .clears_zipper_hit = false,
                         .plane_vehicle = -1,
                         .fade_distance = 40};

// Game constants (f64).
constexpr uint32_t stompa_hit_factor = 0x800E6FA0, stompa_idle_low = 0x800E6FA8, stompa_idle_high = 0x800E6FB0,
                   stompa_head_distance = 0x800E6FB8;
// These are addresses in the game image, not numbers to compare with; constant() must read the
// double behind them first.
constexpr uint32_t frosk_hit_factor = 0x800E6FC0, frosk_idle_low = 0x800E6FC8, frosk_idle_high = 0x800E6FD0,
                   frosk_head_distance = 0x800E6FD8;
constexpr uint32_t gurgler_hit_factor = 0x800E7030, gurgler_head_distance = 0x800E7038;

constexpr uint32_t footstep_table = 2;
constexpr uint32_t footstep_odd = 172, footstep_even = 173;
constexpr uint32_t footstep_emitters = 0x3;
// Speeds below this count as fast. The sign matters: step_by_speed subtracts, so a negative speed
// plays an animation forwards.
constexpr float fast_speed = -2.0f;
constexpr double hit_kick = 7.5;
constexpr int32_t frosk_head_limit = 0xC00;
// The pose frame for a centred stick, the same 40 that the steering formula in update_frosk gives
// for a steer of 0.
constexpr float frosk_pose_start = 40.0f;
constexpr double fall_depth = 400.0;
constexpr int32_t fall_transition = 1;
constexpr int32_t water_hazard_race = 6;
constexpr uint32_t water_hazard = 298, hazard = 272;
constexpr uint16_t hazard_sound = 581;

int8_t anim_of(const uint8_t* rdram, const Frame& f) { return read_s8(rdram, f.object + ob::animation_index); }
void set_anim(uint8_t* rdram, const Frame& f, int32_t a) {
    write_s8(rdram, f.object + ob::animation_index, static_cast<int8_t>(a));
}
// The animation position in float. It keeps the fraction that the stored frame loses by
// truncation, so slow steps still add up.
float accumulator(const uint8_t* rdram, const Frame& f) { return read_f32(rdram, f.racer + rd::boss_anim_frame); }
float speed_of(const uint8_t* rdram, const Frame& f) { return read_f32(rdram, f.racer + rd::forward_speed); }

// Step 2 of the car bosses: the R button is never seen.
void hide_r(uint8_t* rdram, const Frame& f) {
    // Only bit 0x0010 is dropped from the two input words. The updates call this before drive(),
    // so the physics already runs without it.
    write_u32(rdram, f.second, read_u32(rdram, f.second) & ~button_r);
    write_u32(rdram, f.held, read_u32(rdram, f.held) & ~button_r);
}

// The slow-down of a ground boss's hit.
void slow_down(uint8_t* rdram, const Frame& f, uint32_t factor) {
    // The product is formed in double and rounded to float once; a float multiplication could
    // differ in the last bit.
    write_f32(rdram, f.racer + rd::forward_speed,
              static_cast<float>(static_cast<double>(speed_of(rdram, f)) * constant(rdram, factor)));
}

// Stompa's and gurgler's hit: answered unless the hit animation already plays; the
// hit byte is cleared whatever happened.
void ground_hit(uint8_t* rdram, recomp_context* ctx, const Frame& f, int32_t hit_anim, uint32_t factor) {
    // Read before the hit animation is set, since this is the animation stored for resuming.
    const int32_t a = anim_of(rdram, f);
    if (read_s8(rdram, f.racer + rd::pending_hit) != 0 && a != hit_anim) {
        write_u8(rdram, f.racer + rd::boss_ai_byte, static_cast<uint8_t>(a));
        kick_up(rdram, f.object, hit_kick);
        set_anim(rdram, f, hit_anim);
        hit_effects(rdram, ctx);
        write_f32(rdram, f.racer + rd::boss_anim_frame, 0.0f);
        slow_down(rdram, f, factor);
    }
    // Clearing outside the test drops a hit that lands during the hit animation, rather than
    // saving it for later.
    write_s8(rdram, f.racer + rd::pending_hit, 0);
}

// A += -k·(r·v): r·v in float, the rest in double.
float step_by_speed(float a, double k, float rate, float speed) {
    // With a = 10, k = 0.5, rate 2 and speed -6 the result is 10 + 6 = 16. A positive speed moves
    // the animation backwards.
    return static_cast<float>(static_cast<double>(a) - k * static_cast<double>(rate * speed));
}

// The walking bosses' footsteps, which also light their dust emitters.
void footsteps(uint8_t* rdram, recomp_context* ctx, const Frame& f, int16_t old_frame) {
    recomp::call(play_footstep_sounds, rdram, ctx, f.object, footstep_table, static_cast<int32_t>(old_frame),
                 footstep_odd, footstep_even);
    // Has to follow settle_frame, which clears the emitters; set any earlier, these two bits would
    // be lost.
    write_u32(rdram, f.object + ob::particle_flags, read_u32(rdram, f.object + ob::particle_flags) | footstep_emitters);
}

// Stompa's and gurgler's head limit, by the animation shown.
int32_t stompa_head_limit(int32_t a) { return a == 1 ? 0x2500 : (a == 2 ? 0x100 : 0x1500); }

// The common tail of the car bosses: particles, fading and the head up to its turn.
uint32_t ground_tail(uint8_t* rdram, recomp_context* ctx, const Frame& f, const Values& v, uint32_t head_distance,
                     int32_t limit) {
    particles_and_fade(rdram, ctx, f, v, true);
    return turn_head(rdram, ctx, f, head_distance, limit);
}

} // namespace

// Animation 3 is the hit and overrides the choice by speed; 1, 2 and 0 are run, trot and idle. The
// update ends with the fall test, which needs the player's object that the head step returns.
RECOMP_FUNC void update_stompa(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_stompa", game::vram::update_stompa);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, stompa);
    hide_r(rdram, f);
    drive(rdram, ctx, f, stompa);
    ground_hit(rdram, ctx, f, 3, stompa_hit_factor);
    led_speed(rdram, ctx, f, false);

    // Read after ground_hit, so a hit answered in this update already takes the hit branch below.
    int32_t a = anim_of(rdram, f);
    // Taken for the animation shown so far. When the speed picks another one below, the
    // accumulator is still wrapped by this old length.
    const float length = anim_length(rdram, f.object, a);
    float acc = accumulator(rdram, f);
    const float v = speed_of(rdram, f);
    if (a == 3) {
        acc = add_d(acc, 2.0 * static_cast<double>(f.rate_f));
    } else if (v < fast_speed) {
        a = 1;
        acc = step_by_speed(acc, 0.5, f.rate_f, v);
    } else if (static_cast<double>(v) < constant(rdram, stompa_idle_low) ||
               static_cast<double>(v) > constant(rdram, stompa_idle_high)) {
        // Slow movement in either direction outside the idle band. The factor is four times that
        // of the run, so the legs still move visibly at low speed.
        a = 2;
        acc = step_by_speed(acc, 2.0, f.rate_f, v);
    } else {
        a = 0;
        // Inside the band, limits included, the animation advances by time alone and no longer by
        // speed.
        acc = add_d(acc, f.rate_f);
    }
    acc = wrap_ground(rdram, f.object, acc, length);
    // The hit animation plays once: its first wrap brings back the animation that ground_hit
    // stored.
    if (wrapped(rdram, f.object) && a == 3) {
        a = read_u8(rdram, f.racer + rd::boss_ai_byte);
    }
    set_anim(rdram, f, a);
    const int16_t old_frame = settle_frame(rdram, f, acc);
    if (a == 1) {
        footsteps(rdram, ctx, f, old_frame);
    }

    const uint32_t player = ground_tail(rdram, ctx, f, stompa, stompa_head_distance, stompa_head_limit(a));
    if (a == 1) {
        damp_head(rdram, f);
    }
    // The race ends when the player falls 400 below the highest point it has reached;
    // the repeats of the transition are ignored while it runs.
    if (player != 0) {
        const float y = read_f32(rdram, player + ob::y_position);
        // The peak is raised before the test, so a player who is still climbing can never trigger
        // the fall.
        if (y > read_f32(rdram, boss_player_peak_height)) {
            write_f32(rdram, boss_player_peak_height, y);
        }
        // With a peak of 1000, a height of 600 does not yet count (600 + 400 is not below 1000),
        // but 599 does.
        if (static_cast<double>(y) + fall_depth < static_cast<double>(read_f32(rdram, boss_player_peak_height))) {
            // The fall test stays true on later updates while the player is below the limit.
            // Without the check for a running fade, the lead player would be swapped again each
            // time.
            if (recomp::call<int32_t>(check_fadeout_transition, rdram, ctx) == 0 &&
                recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
                recomp::call(swap_lead_player, rdram, ctx);
            }
            recomp::call(level_transition_begin, rdram, ctx, fall_transition);
        }
    }
    finish_frame(rdram, ctx, f, stompa);
}

// Here 4 is the hit, 3 the pose, 0 the run, 1 the trot and 2 the idle. Unlike stompa, the memory
// byte is rewritten on every update outside the hit, so it also tells whether the pose was already
// held.
RECOMP_FUNC void update_frosk(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_frosk", game::vram::update_frosk);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, frosk);
    hide_r(rdram, f);
    drive(rdram, ctx, f, frosk);
    // A hit during the hit animation waits: the hit byte is cleared only when answered.
    if (read_s8(rdram, f.racer + rd::pending_hit) != 0 && anim_of(rdram, f) != 4) {
        // Must come before animation 4 is set, or the memory byte would name the hit itself and
        // the boss would return to it.
        write_u8(rdram, f.racer + rd::boss_ai_byte, static_cast<uint8_t>(anim_of(rdram, f)));
        set_anim(rdram, f, 4);
        write_f32(rdram, f.racer + rd::boss_anim_frame, 0.0f);
        hit_effects(rdram, ctx);
        write_s8(rdram, f.racer + rd::pending_hit, 0);
        slow_down(rdram, f, frosk_hit_factor);
        kick_up(rdram, f.object, hit_kick);
    }
    led_speed(rdram, ctx, f, false);

    const bool pose = checkpoint_flag(rdram, ctx, f.racer);
    int32_t a = anim_of(rdram, f);
    float acc = accumulator(rdram, f);
    const float v = speed_of(rdram, f);
    const auto remember = [&](uint8_t m) { write_u8(rdram, f.racer + rd::boss_ai_byte, m); };
    if (a == 4) {
        acc = add_d(acc, f.rate_f);
    } else if (v < fast_speed && pose) {
        // Only on entering the pose does the accumulator jump to the centre frame; after that it
        // glides from where it stands.
        if (read_u8(rdram, f.racer + rd::boss_ai_byte) != 3) {
            acc = frosk_pose_start;
        }
        a = 3;
        const int32_t u = read_s8(rdram, f.racer + rd::steer);
        // The steer picks the frame: 0 gives 40, 20 gives 0 and -16 gives 72. The two outer cases
        // hold the target within 0 to 73 for larger steers.
        const float target = u >= 21 ? 0.0f : (u <= -17 ? 73.0f : static_cast<float>(40 - 2 * u));
        // Each update covers a quarter of the remaining distance, whatever the rate: from 40
        // towards 0 it goes to 30, then 22.5.
        acc = add_d(acc, 0.25 * static_cast<double>(target - acc));
        remember(3);
    } else if (v < fast_speed) {
        remember(0);
        a = 0;
        acc = step_by_speed(acc, 0.5, f.rate_f, v);
    } else if (static_cast<double>(v) < constant(rdram, frosk_idle_low) ||
               static_cast<double>(v) > constant(rdram, frosk_idle_high)) {
        remember(1);
        a = 1;
        acc = step_by_speed(acc, 2.0, f.rate_f, v);
    } else {
        remember(2);
        a = 2;
        acc = add_d(acc, f.rate_f);
    }
    // The length belongs to the animation just chosen, where stompa uses the one shown before.
    acc = wrap_ground(rdram, f.object, acc, anim_length(rdram, f.object, a));
    if (wrapped(rdram, f.object) && a == 4) {
        a = read_u8(rdram, f.racer + rd::boss_ai_byte);
    }
    set_anim(rdram, f, a);
    const int16_t old_frame = settle_frame(rdram, f, acc);
    if (a == 0) {
        footsteps(rdram, ctx, f, old_frame);
    }

    ground_tail(rdram, ctx, f, frosk, frosk_head_distance, frosk_head_limit);
    if (a == 1) {
        damp_head(rdram, f);
    } else if (a == 3) {
        // Overrides the target that turn_head may have just set, so it must stay after
        // ground_tail; the head does not follow the player during the pose.
        write_s16(rdram, f.racer + rd::head_target, 0);
    }
    finish_frame(rdram, ctx, f, frosk);
}

RECOMP_FUNC void update_gurgler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_gurgler", game::vram::update_gurgler);
    Frame f = read_frame(rdram, ctx);
    select_voices(rdram, ctx, gurgler);
    hide_r(rdram, f);
    drive(rdram, ctx, f, gurgler);
    ground_hit(rdram, ctx, f, 2, gurgler_hit_factor);
    led_speed(rdram, ctx, f, false);

    // One animation, whatever happened: a hit shows only its sounds, shake and kick.
    const float length = anim_length(rdram, f.object, anim_of(rdram, f));
    // Set after the length is read: on the update that answers a hit, ground_hit has left
    // animation 2 in place and the length is that of 2. Setting 1 here also means the next hit is
    // not taken for a repeat.
    set_anim(rdram, f, 1);
    const float acc =
        wrap_ground(rdram, f.object, add_d(accumulator(rdram, f), 2.0 * static_cast<double>(f.rate_f)), length);
    // The accumulator and frame are stored directly instead of through settle_frame, so the
    // emitters are not cleared until further down.
    write_f32(rdram, f.racer + rd::boss_anim_frame, acc);
    store_frame(rdram, f.object, acc);

    if (read_s16(rdram, f.racer + rd::player_index) == computer) {
        // Zero means no hazards in this race; 6 selects type 298 and any other value type 272.
        if (const int32_t k = recomp::call<int32_t>(func_80023568, rdram, ctx); k != 0) {
            hazards(rdram, ctx, f, 0.0f, k == water_hazard_race ? water_hazard : hazard, hazard_sound);
        }
    }
    // The flags are cleared before ground_tail, whose particle step works with the object's own
    // emitters.
    write_u32(rdram, f.object + ob::particle_flags, 0);

    // Passing 1 gives the wide limit of 0x2500, the one stompa has while running.
    ground_tail(rdram, ctx, f, gurgler, gurgler_head_distance, stompa_head_limit(1));
    damp_head(rdram, f);
    finish_frame(rdram, ctx, f, gurgler);
}
