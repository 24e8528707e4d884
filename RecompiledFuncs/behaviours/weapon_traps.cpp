// Weapon traps: the dropped weapons that fall and slide until they settle on the track
// or on water, then wait for a racer: one that explodes, a slick that spreads and
// shrinks, the bubble that carries its racer off and pops, and one that vanishes.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace wd = game::records::weapon_data;
namespace wo = game::records::weapon_object;
namespace rd = game::records::racer_data;

// All five are addresses of values in game memory. The first is a double, the rest are singles.
constexpr uint32_t trap_pal_factor = 0x800E6790;     // f64
constexpr uint32_t water_height_start = 0x800E6798;  // f32
constexpr uint32_t water_decal_factor = 0x800E679C;  // f32
constexpr uint32_t shadow_decal_factor = 0x800E67A0; // f32
constexpr uint32_t bubble_scale_factor = 0x800E67A4; // f32

// The order carries meaning: the code compares with triggered to tell a trap that still waits
// (below it) from one that has gone off (at or above it).
enum State : uint8_t { moving = 0, settled = 1, triggered = 2, popping = 3 };

constexpr int8_t plane_vehicle = 2;
constexpr float trap_radius = 9.0f;
constexpr float bubble_rise = 16.0f;
constexpr int16_t slick_full_size = 12, bubble_full_size = 20;
// The hold time is counted in a single byte, so this limit has to stay well below 255 or the
// counter would wrap before passing it.
constexpr int32_t bubble_hold_ticks = 120;
constexpr int32_t owner_grace = 450;
constexpr int32_t expiry = -1320; // lifetime below which an untouched trap goes off
// Slicks and bubbles reach half as far again: 60 becomes 90 and 34 becomes 51.
constexpr int32_t hanging_reach = 60, falling_reach = 34;
constexpr uint32_t bubble_pop_sound = 341, bubble_sound = 338;
constexpr int8_t hit_by_trap = 1, hit_by_slick = 2, caught_in_bubble = 6;
constexpr int16_t spare_shield_timer = 1;
constexpr int8_t spare_shield_level = 3;
constexpr uint32_t trap_hit_rumble = 13;
constexpr uint8_t owner_scored_hit = 0x02;
constexpr uint32_t pop_emitter = 0x1;

uint8_t state_of(const uint8_t* rdram, uint32_t trap) { return recomp::read_u8(rdram, trap + wo::state); }
void set_state(uint8_t* rdram, uint32_t trap, State state) { recomp::write_u8(rdram, trap + wo::state, state); }
int16_t size_of(const uint8_t* rdram, uint32_t trap) { return recomp::read_s16(rdram, trap + wo::size); }
void set_size(uint8_t* rdram, uint32_t trap, int32_t size) {
    recomp::write_s16(rdram, trap + wo::size, static_cast<int16_t>(size));
}

void add_frame(uint8_t* rdram, uint32_t trap, int32_t step) {
    recomp::write_s16(rdram, trap + obj::animation_frame,
                      static_cast<int16_t>(recomp::read_s16(rdram, trap + obj::animation_frame) + step));
}

void rise(uint8_t* rdram, uint32_t trap, float by) {
    recomp::write_f32(rdram, trap + obj::y_position, recomp::read_f32(rdram, trap + obj::y_position) + by);
}

void pop_sound(uint8_t* rdram, recomp_context* ctx, uint32_t trap) {
    const Vec3 at = game::objects::position_of(rdram, trap);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, bubble_pop_sound, at.x, at.y, at.z, one_shot_point,
                 no_handle);
}

// The size counter shrinks by the rate; below 1 it stays at 1 and the trap is freed.
void shrink(uint8_t* rdram, recomp_context* ctx, uint32_t trap, int32_t rate) {
    // The unclamped value decides the freeing. A size of 2 at rate 2 gives 0: the counter is
    // stored as 1 and the trap goes.
    const int32_t size = size_of(rdram, trap) - rate;
    set_size(rdram, trap, size < 1 ? 1 : size);
    if (size < 1) {
        recomp::call(free_object, rdram, ctx, trap);
    }
}
void grow(uint8_t* rdram, uint32_t trap, int32_t rate, int16_t full) {
    // Stops exactly at the full size: 11 at rate 2 gives 12 for a slick, not 13.
    const int32_t size = size_of(rdram, trap) + rate;
    set_size(rdram, trap, size > full ? full : size);
}

// Settling: the trap stops where it is; a bubble rises off the surface.
void settle(uint8_t* rdram, uint32_t trap, uint32_t kind, uint8_t on_water) {
    set_state(rdram, trap, settled);
    // Until a bubble catches someone, the counter byte holds the on-water mark, which picks the
    // slick's decal.
    recomp::write_u8(rdram, trap + wo::counter, on_water);
    // Growth starts from nothing, so slick and bubble spread out from the place where they
    // settled.
    set_size(rdram, trap, 0);
    if (kind == wd::kind_bubble) {
        rise(rdram, trap, bubble_rise);
    }
}

// The slick's decal follows its size, on water or on the ground.
void size_slick_decal(uint8_t* rdram, uint32_t trap) {
    const bool on_water = recomp::read_u8(rdram, trap + wo::counter) != 0;
    const uint32_t record = word(rdram, trap + (on_water ? obj::water_effect : obj::shadow));
    // A weapon kind whose records lack the decal (behaviour 18 keeps neither) has none.
    if (record != 0) {
        const float factor = recomp::read_f32(rdram, on_water ? water_decal_factor : shadow_decal_factor);
        // The scale is the first field of either record, so one write serves both.
        recomp::write_f32(rdram, record, static_cast<float>(size_of(rdram, trap)) * factor);
    }
    // Set with or without a decal record: a settled slick shows through its decal and not through
    // its model.
    set_flags(rdram, trap, obj::flag_not_drawn);
}

} // namespace

// (trap, rate): one frame of a dropped trap.
RECOMP_FUNC void weapon_trap(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weapon_trap", game::vram::weapon_trap);
    const uint32_t trap = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, trap + obj::behaviour_data);
    const uint32_t kind = recomp::read_u8(rdram, data + wd::kind);
    const uint32_t owner = word(rdram, data + wd::owner);
    // A trap may have no owner. The dropper is then 0, and every later use of it is guarded by
    // that.
    const uint32_t dropper = owner == 0 ? 0 : racer_data_of(rdram, owner);
    const bool from_plane = dropper != 0 && recomp::read_s8(rdram, dropper + rd::vehicle) == plane_vehicle;
    const float frames = frames_of(rdram, rate, trap_pal_factor);

    // 1. Falling and sliding until the track or the water stops it.
    if (state_of(rdram, trap) == moving) {
        const Vec3 from = game::objects::position_of(rdram, trap);
        const TrackStep step = track_step(rdram, ctx, trap, frames, trap_radius);
        // Velocity is worked out again from the distance really covered, so whatever stopped the
        // step slows the trap as well: 6 units over 2 frames gives 3.
        const Vec3 moved = step.to - from;
        game::objects::write_vec3(rdram, trap + obj::x_velocity,
                                  {moved.x / frames, moved.y / frames, moved.z / frames});
        game::objects::write_vec3(rdram, trap + obj::x_position, step.to);
        // A trap dropped from a plane settles after its first step even if it hit nothing, and so
        // hangs in the air.
        if (step.hits != 0 || from_plane) {
            recomp::write_f32(rdram, trap + obj::x_velocity, 0.0f);
            recomp::write_f32(rdram, trap + obj::z_velocity, 0.0f);
            settle(rdram, trap, kind, 0);
        }
        const Water water = water_under(rdram, ctx, trap, water_height_start);
        // Tested after the track, so it can overrule it: a slick that stopped on the bottom below
        // the surface is marked as on water and gets the water decal.
        if (water.found && recomp::read_f32(rdram, trap + obj::y_position) < water.height) {
            settle(rdram, trap, kind, 1);
        }
    }

    // 2. The slick spreads, or shrinks once it has been hit.
    if (kind == wd::kind_slick && state_of(rdram, trap) != moving) {
        if (state_of(rdram, trap) == settled) {
            grow(rdram, trap, rate, slick_full_size);
        } else {
            // From the full 12 at rate 2 the slick is freed in the sixth frame.
            shrink(rdram, ctx, trap, rate);
        }
        // A plane's slick hangs in the air, so it gets no decal and its model is not switched off.
        if (!from_plane) {
            size_slick_decal(rdram, trap);
        }
    }

    // 3. The bubble carries its racer, holds it for 120 ticks and pops.
    if (kind == wd::kind_bubble) {
        if (const uint32_t caught = word(rdram, data + wd::target); caught != 0) {
            // move_object works with offsets. Starting from the origin, the racer's coordinates
            // can be passed as they are and the bubble lands exactly on the racer.
            game::objects::write_vec3(rdram, trap + obj::x_position, {});
            recomp::call(ignore_bounds_check, rdram, ctx);
            const Vec3 to = game::objects::position_of(rdram, caught);
            recomp::call(move_object, rdram, ctx, trap, to.x, to.y, to.z);
        }
        if (state_of(rdram, trap) == settled || state_of(rdram, trap) == triggered) {
            grow(rdram, trap, rate, bubble_full_size);
        }
        if (state_of(rdram, trap) == triggered) {
            const auto held = static_cast<uint8_t>(recomp::read_u8(rdram, trap + wo::counter) + rate);
            recomp::write_u8(rdram, trap + wo::counter, held);
            // At rate 2 the count reaches 120 in frame 60 and the bubble pops in frame 61.
            if (held > bubble_hold_ticks) {
                set_state(rdram, trap, popping);
                // The handle was stored when the racer was caught. It is cleared after the stop so
                // that the same sound is not stopped twice.
                if (const uint32_t handle = word(rdram, data + wd::sound); handle != 0) {
                    recomp::call(audspat_point_stop, rdram, ctx, handle);
                    recomp::write_u32(rdram, data + wd::sound, 0);
                }
                pop_sound(rdram, ctx, trap);
            }
        }
        // A bubble that began to pop just above comes here in the same frame. Its size now serves
        // as a timer: hidden, it gives off particles until the count runs out, 10 frames from size
        // 20 at rate 2.
        if (state_of(rdram, trap) == popping) {
            recomp::write_u32(rdram, trap + obj::particle_flags,
                              recomp::read_u32(rdram, trap + obj::particle_flags) | pop_emitter);
            recomp::call(obj_spawn_particle, rdram, ctx, trap, rate);
            set_flags(rdram, trap, obj::flag_hidden);
            shrink(rdram, ctx, trap, rate);
        }
        if (state_of(rdram, trap) != moving) {
            recomp::write_f32(rdram, trap + obj::scale,
                              static_cast<float>(size_of(rdram, trap)) * recomp::read_f32(rdram, bubble_scale_factor));
        }
        add_frame(rdram, trap, 16 * rate);
    }

    // 4. Waiting for a racer.
    if (state_of(rdram, trap) >= triggered) {
        return;
    }
    int32_t reach = hanging_reach;
    if (!from_plane) {
        // Gravity and drag once a frame, whatever the rate.
        const double vx = recomp::read_f32(rdram, trap + obj::x_velocity);
        const double vz = recomp::read_f32(rdram, trap + obj::z_velocity);
        recomp::write_f32(
            rdram, trap + obj::y_velocity,
            static_cast<float>(static_cast<double>(recomp::read_f32(rdram, trap + obj::y_velocity)) - 2.0));
        // One eighth of the speed is lost each frame: 16 becomes 14, then 12.25.
        recomp::write_f32(rdram, trap + obj::x_velocity, static_cast<float>(vx - vx / 8.0));
        recomp::write_f32(rdram, trap + obj::z_velocity, static_cast<float>(vz - vz / 8.0));
        reach = falling_reach;
    } else {
        recomp::write_f32(rdram, trap + obj::y_velocity, 0.0f);
        add_frame(rdram, trap, 8 * rate);
    }
    if (kind == wd::kind_slick || kind == wd::kind_bubble) {
        reach += reach / 2;
    }
    const Contact touch = contact_of(rdram, trap);
    // The owner cannot set off its own trap at first. A lifetime starting at 480 spares it until
    // the count drops below 450, a little over 30 ticks; other racers are never spared.
    const bool owner_spared =
        touch.toucher == owner &&
        recomp::read_s32(rdram, trap + wo::lifetime) >= recomp::call<int32_t>(normalise_time, rdram, ctx, owner_grace);
    if (!owner_spared && touch.distance < static_cast<uint32_t>(reach) && is_racer(rdram, touch.toucher)) {
        const uint32_t victim = racer_data_of(rdram, touch.toucher);
        // The default hit. The exploding and the vanishing trap keep it, while the slick and a
        // bubble that catches its racer replace it below.
        recomp::write_s8(rdram, victim + rd::pending_hit, hit_by_trap);
        switch (kind) {
        case wd::kind_exploding_trap:
            explode_at(rdram, ctx, trap);
            break;
        case wd::kind_slick:
            recomp::write_s8(rdram, victim + rd::pending_hit, hit_by_slick);
            set_state(rdram, trap, triggered);
            break;
        case wd::kind_bubble:
            // A racer with a running shield of level 3 or more is not caught: the bubble pops and
            // the default hit stands.
            if (recomp::read_s16(rdram, victim + rd::shield_timer) >= spare_shield_timer &&
                recomp::read_s8(rdram, victim + rd::shield_level) >= spare_shield_level) {
                set_state(rdram, trap, popping);
                pop_sound(rdram, ctx, trap);
            } else {
                // From the next frame on, this link makes the bubble follow the racer.
                recomp::write_u32(rdram, data + wd::target, touch.toucher);
                const Vec3 at = game::objects::position_of(rdram, touch.toucher);
                // The last argument is where the sound's handle is stored, so that the pop can
                // stop it later.
                recomp::call(audspat_play_sound_at_position, rdram, ctx, bubble_sound, at.x, at.y, at.z, one_shot_point,
                             data + wd::sound);
                recomp::write_s8(rdram, victim + rd::pending_hit, caught_in_bubble);
                set_state(rdram, trap, triggered);
                // The byte held the on-water mark until now. It becomes the hold timer and has to
                // start from 0.
                recomp::write_u8(rdram, trap + wo::counter, 0);
            }
            break;
        default:
            break;
        }
        if (recomp::read_s8(rdram, victim + rd::finished) == 0) {
            recomp::call(rumble_set, rdram, ctx, player_of(rdram, victim), trap_hit_rumble);
        }
        // The hit is credited to the dropper unless both racers are computer players.
        if (dropper != 0 &&
            (player_of(rdram, victim) != computer_player || player_of(rdram, dropper) != computer_player)) {
            recomp::write_u8(rdram, dropper + rd::fx_flags,
                             static_cast<uint8_t>(recomp::read_u8(rdram, dropper + rd::fx_flags) | owner_scored_hit));
        }
        // These two kinds are used up by one hit. They are freed only here, after the victim and
        // the dropper have been dealt with, and the return keeps the code below off the freed
        // trap.
        if (kind == wd::kind_exploding_trap || kind == wd::kind_vanishing_trap) {
            recomp::call(free_object, rdram, ctx, trap);
            return;
        }
    }
    // normalise_time leaves negative counts alone, so the expiry is the same on every
    // console: 1800 ticks after the spawn's 480 (1720 after PAL's 400).
    const int32_t left = recomp::read_s32(rdram, trap + wo::lifetime) - rate;
    recomp::write_s32(rdram, trap + wo::lifetime, left);
    // The state is read again because a hit above may have changed it; a trap that has just caught
    // someone must not expire in the same frame.
    if (state_of(rdram, trap) < triggered && left < expiry) {
        switch (kind) {
        case wd::kind_slick:
            // An expired slick takes the same way out as one that was hit: it shrinks and is then
            // freed.
            set_state(rdram, trap, triggered);
            break;
        case wd::kind_bubble:
            set_state(rdram, trap, popping);
            pop_sound(rdram, ctx, trap);
            break;
        // Covers the vanishing trap too: it disappears quietly when hit but explodes when its time
        // runs out.
        default:
            explode_at(rdram, ctx, trap);
            recomp::call(free_object, rdram, ctx, trap);
            break;
        }
    }
}
