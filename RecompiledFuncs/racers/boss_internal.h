// What the six boss updates share: the values that set each boss apart in the common
// per-frame scheme, the scheme's steps around the borrowed car or plane physics, and
// the animation arithmetic (lengths, wrapping, the wrap marker of the model instance).
//
// A boss animates itself: the physics runs with the countdown word the boss chose and
// with the boss's animation saved around it, and each boss then picks its animation
// from its speed. The player's racer is racer slot 0; in a race without one the steps
// that need it are skipped.
#pragma once

#include <cstdint>

#include "racer_internal.h"

namespace game::racers::boss {

constexpr uint32_t button_a = 0x8000, button_r = 0x0010;
constexpr int32_t countdown_frozen = 100;
constexpr int16_t computer = -1;
constexpr int32_t finish_sequence = 130;
constexpr uint16_t hit_sound = 17;
constexpr float hit_shake = 12.0f;
constexpr int32_t player_knocked = 4;

// The values of the common steps that differ between the bosses.
struct Values {
    uint32_t voices; // the voice table
    uint32_t finish_byte;
    uint32_t start_byte;
    int32_t start_lead;     // ticks before the countdown ends
    int8_t start_boost;     // boost timer at the early start, -1 none
    bool gated;             // the finish sequence waits for func_80023568
    bool finish_reset;      // the finish byte clears while the countdown is frozen
    bool clears_zipper_hit; // RacerData +0x1F5
    int8_t plane_vehicle;   // the vehicle byte during the plane physics, -1 for the car physics
    int32_t fade_distance;
};

// One update's arguments and what the scheme keeps across the physics call.
struct Frame {
    int32_t rate = 0;
    float rate_f = 0.0f;
    uint32_t object = 0, racer = 0;
    uint32_t held = 0, second = 0, timer = 0; // input word addresses
    int8_t saved_anim = 0;
    int16_t saved_frame = 0, saved_head = 0;
    int32_t saved_timer = 0;
};

// The six arguments of a boss update.
Frame read_frame(uint8_t* rdram, recomp_context* ctx);

// Step 1.
void select_voices(uint8_t* rdram, recomp_context* ctx, const Values& v);
// Steps 3-11: saves the animation, runs the finish sequence, the countdown steps and the
// early start, the physics with the boss's countdown and vehicle byte, and restores.
void drive(uint8_t* rdram, recomp_context* ctx, Frame& f, const Values& v);
// The hit clip, the hit sound and the camera shake of a hit reaction.
void hit_effects(uint8_t* rdram, recomp_context* ctx);
// The slow-down of a plane boss's hit: x and z velocity times d[factor] (in double).
void slow_horizontal(uint8_t* rdram, uint32_t object, uint32_t factor);
// The upward kick of a hit: y velocity + kick (in double).
void kick_up(uint8_t* rdram, uint32_t object, double kick);
// Step 13: a boss led by a cut-scene actor. `plane` zeroes a crawl.
void led_speed(uint8_t* rdram, recomp_context* ctx, const Frame& f, bool plane);
// Step 18 (and 17 with the object's own emitters before it when `particles`).
void particles_and_fade(uint8_t* rdram, recomp_context* ctx, const Frame& f, const Values& v, bool particles);
// Step 19 up to the turn: when the player's racer is nearer than d[distance], the head
// target turns towards it within ±limit. Returns the player's racer object (0 none).
uint32_t turn_head(uint8_t* rdram, recomp_context* ctx, const Frame& f, uint32_t distance, int32_t limit);
// The head's damping: halved while the racer's frame counter is in its rest window.
void damp_head(uint8_t* rdram, const Frame& f);
// Steps 20 and 21.
void finish_frame(uint8_t* rdram, recomp_context* ctx, const Frame& f, const Values& v);

// A double constant of the game image.
double constant(const uint8_t* rdram, uint32_t address);
// True when d[low] < speed < d[high].
bool in_band(const uint8_t* rdram, float speed, uint32_t low, uint32_t high);

// The length n·16 − 17 of animation `anim` of the object's first model, or 0 when the
// model has no such animation: the wrap loops only run on a positive length.
float anim_length(const uint8_t* rdram, uint32_t object, int32_t anim);
// The wrap loops: (A < 0, then A > Lf) for the ground bosses, (A ≥ Lf, then A ≤ 0) for
// the plane bosses; each pass marks the model instance.
float wrap_ground(uint8_t* rdram, uint32_t object, float a, float length);
float wrap_plane(uint8_t* rdram, uint32_t object, float a, float length);
// True when the model instance carries the wrap marker.
bool wrapped(const uint8_t* rdram, uint32_t object);
// Stores the accumulator, truncated toward zero, as the animation frame.
void store_frame(uint8_t* rdram, uint32_t object, float a);
// The end of an animation step: stores the accumulator and, truncated, the frame, and
// clears the emitters; returns the frame shown before.
int16_t settle_frame(uint8_t* rdram, const Frame& f, float a);
// (double)a + (double)b, stored as float.
inline float add_d(float a, double b) { return static_cast<float>(static_cast<double>(a) + b); }

// The checkpoint flag: the next checkpoint's kind byte for the racer's route is 1.
bool checkpoint_flag(uint8_t* rdram, recomp_context* ctx, uint32_t racer);
// Step 16's hazards for a computer-driven boss when the race asks for them.
void hazards(uint8_t* rdram, recomp_context* ctx, const Frame& f, float scale, uint32_t type, uint16_t sound);

} // namespace game::racers::boss
