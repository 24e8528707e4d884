// What the car's files share: the surface tables of the game image, the buttons, the
// emitter bits of the racer object, and the steps that the car driver and the driver
// of computer cars both run (the return to the track, the easing of the visual
// offsets, the world velocity from the local speeds and the speeds measured back from
// the move).
#pragma once

#include <cstdint>

#include "racer_internal.h"

namespace game::racers {

// The per-surface tables, indexed by the surface kind. They hold 19 kinds; a kind
// past them (level data may carry one) reads entry 0 instead of the next table.
constexpr uint32_t surface_traction = 0x800DD10C;      // f32
constexpr uint32_t surface_grip = 0x800DD158;          // f32
constexpr uint32_t surface_bumpiness = 0x800DD1A4;     // s32
constexpr uint32_t surface_rolling_sound = 0x800DD1F0; // s32
constexpr uint32_t surface_landing_sound = 0x800DD23C; // u16
constexpr uint32_t surface_skid_bits = 0x800DD264;     // s32
constexpr uint32_t surface_rolling_bits = 0x800DD2B0;  // s32
constexpr uint32_t surface_kind_count = 19;
constexpr uint8_t no_surface = 255;

inline uint32_t surface_row(uint32_t kind) { return kind < surface_kind_count ? kind : 0; }
inline uint32_t surface_word(uint32_t table, uint32_t kind) { return table + 4 * surface_row(kind); }

constexpr uint32_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, button_r = 0x0010;
constexpr uint32_t matrix_bytes = 64;

inline uint32_t held_buttons(const uint8_t* rdram) {
    return recomp::read_u32(rdram, game::data::racers::racer_buttons_held);
}
inline uint32_t pressed_buttons(const uint8_t* rdram) {
    return recomp::read_u32(rdram, game::data::racers::racer_buttons_pressed);
}

inline void add_emitter_bits(uint8_t* rdram, uint32_t object, uint32_t bits) {
    const uint32_t at = object + game::records::object::particle_flags;
    recomp::write_u32(rdram, at, recomp::read_u32(rdram, at) | bits);
}

// The emitter bits of the skid dust of wheels 2 and 3: bit 2 x kind (modulo 32) and the
// one after it.
void mark_rear_wheel_dust(uint8_t* rdram, uint32_t object, uint32_t racer);

// The boost flames of the racer's slot while no boost runs: emitter bit `base_bit`, or
// the one after it for a boost begun with A let go.
void boost_flame_emitters(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t base_bit);

// The game-image constants of one driver's return to the track: what is taken from
// the checkpoint fraction before the path look-up and added back after it, while the
// return runs and when it starts.
struct TrackReturnFractions {
    uint32_t take_returning, take_starting, add_returning, add_starting;
};

// The return to the track: runs when the car is in water where the level allows it or
// over surface 10, and sends it towards the course path; three wheels down elsewhere
// end it.
void return_to_track(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer,
                     const TrackReturnFractions& fractions);
// The visual yaw and roll offsets ease towards the targets of this update and turn the
// object.
void ease_visual_offsets(uint8_t* rdram, uint32_t object, uint32_t racer, int32_t rate);
// The world velocity of the car's local speeds along heading + drift angle.
void world_velocity_from_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer);
// The move's velocity measured from the position before it, the object's vy stored,
// then the local speeds pulled to it with a dead band of 0.5 (or the impulse timer run
// down while it runs).
void reconcile_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, float x0, float y0,
                      float z0, int32_t rate, float ratef);

// The frame of the driver's steering pose for the yaw offset, 0..73 (40 the neutral pose).
int32_t steering_pose_frame(const uint8_t* rdram, uint32_t racer);

} // namespace game::racers
