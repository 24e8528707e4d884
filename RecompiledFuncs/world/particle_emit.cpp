// Particle emission: firing an emitter (its clock, its ribbon fade-in, its point
// sequence), running an object's or a racer's emitters by its emitter mask, the
// opacity of point emitters, and the release of what an emitter owns.
//
// A general emitter's interval below 1 counts as 1, so one call always ends, and an
// emitter that was never set up (refused particle tables) is passed over.
#include <algorithm>
#include <cstdint>

#include "particle_internal.h"

using recomp::arg;

namespace {

using namespace game::particles;
namespace racer = game::records::racer_data;

constexpr uint32_t racer_speed_value = 0x16E;      // s16
// Car emitters 10 to 13 each read one of these bytes, and plane emitters 0 and 1 read the first
// two.
constexpr uint32_t racer_colour_selectors = 0x1DC; // 4 bytes
constexpr int32_t vehicle_car = 0, vehicle_hovercraft = 1, vehicle_plane = 2;
constexpr uint8_t selector_off = 255;

// The index is not checked here, so callers keep it below emitter_count.
uint32_t emitter_at(const uint8_t* rdram, uint32_t object, uint32_t i) {
    return word(rdram, object + obj::emitters) + em::size * i;
}
// An emitter is set up with a behaviour; one left alone (no tables were loaded) never fires.
bool set_up(const uint8_t* rdram, uint32_t emitter) { return word(rdram, emitter + em::behaviour) != 0; }
uint16_t state_of(const uint8_t* rdram, uint32_t emitter) { return recomp::read_u16(rdram, emitter + em::state); }
bool enabled(const uint8_t* rdram, uint32_t emitter) { return (state_of(rdram, emitter) & em::state_enabled) != 0; }
bool is_line(const uint8_t* rdram, uint32_t emitter) { return (state_of(rdram, emitter) & em::state_line) != 0; }
// The line bit wins: an emitter with both bits set is treated as a line. One with neither bit is a
// general emitter.
bool is_point(const uint8_t* rdram, uint32_t emitter) {
    return !is_line(rdram, emitter) && (state_of(rdram, emitter) & em::state_point) != 0;
}
// Reads through the behaviour pointer, so the emitter must already have passed set_up.
int32_t interval(const uint8_t* rdram, uint32_t emitter) {
    return std::max<int32_t>(1, s16_at(rdram, word(rdram, emitter + em::behaviour) + beh::interval));
}
uint32_t emitter_count(const uint8_t* rdram, uint32_t object) {
    return recomp::read_u8(rdram, word(rdram, object + obj::header) + game::records::object_header::emitter_count);
}

void add_to_list(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    recomp::call(::add_particle_to_entity_list, rdram, ctx, p);
}

// Fires a running emitter: line and point emitters at once, a general emitter once
// its timer, raised by ticks, has reached the interval.
void run(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t emitter, int32_t ticks) {
    // Only a general emitter keeps a clock in em::timer. For a point emitter the same field holds
    // its opacity, so adding ticks there would corrupt it.
    if (!is_line(rdram, emitter) && !is_point(rdram, emitter)) {
        const int32_t timer = s16_at(rdram, emitter + em::timer) + ticks;
        // Stored before the test, so ticks that do not yet reach the interval add up over calls,
        // and obj_trigger_emitter finds the new total in memory.
        recomp::write_s16(rdram, emitter + em::timer, static_cast<int16_t>(timer));
        if (timer < interval(rdram, emitter)) {
            return;
        }
    }
    recomp::call(::obj_trigger_emitter, rdram, ctx, object, emitter);
}

void disable(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t i) {
    recomp::call(::obj_disable_emitter, rdram, ctx, object, i);
}

// A point emitter whose bit is cleared stays on until its sequence is empty; a general
// one goes off at once.
void switch_off_when_idle(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t i, uint32_t emitter) {
    // For a point emitter position_counter is the number of particles held in its sequence. Until
    // it reaches 0 the emitter stays enabled but is not fired.
    if (!is_point(rdram, emitter) || recomp::read_u8(rdram, emitter + em::position_counter) == 0) {
        disable(rdram, ctx, object, i);
    }
}

// The car's blend of an emitter's table colour toward its target colour by speed.
void car_speed_colour(uint8_t* rdram, uint32_t data, uint32_t emitter, uint32_t i) {
    const int32_t speed = s16_at(rdram, data + racer_speed_value);
    // Speed counts in either direction, and the first 24 units have no effect. On the early return
    // below nothing is written, so the table colour stands as long as the override is still 0.
    int32_t e = (speed < 0 ? -speed : speed) - 24;
    if (e <= 0) {
        return;
    }
    e = std::min(e, 32);
    // Two weights out of 256. The first three bytes follow an ease-out curve that is full at e =
    // 32 (512 - 256 = 256), which is speed 56. The fourth byte rises linearly and is full at e =
    // 16, speed 40. At speed 32, e is 8, so t = 128 - 16 = 112 and a = 128.
    const int32_t t = 16 * e - mips::srl32(e * e, 2);
    const int32_t a = e <= 16 ? 16 * e : 256;
    const uint32_t colour = emitter_table(rdram, emitter) + tbl::colour;
    const uint32_t target = pd::car_target_colours + 4 * i;
    uint32_t result = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const int32_t from = recomp::read_u8(rdram, colour + c);
        const int32_t to = recomp::read_u8(rdram, target + c);
        // With t = 112, a byte going from 100 to 200 becomes 100 + (11200 >> 8) = 143. The
        // difference may be negative, hence the arithmetic shift.
        const int32_t blended = from + mips::sra32((to - from) * (c == 3 ? a : t), 8);
        result = result << 8 | (static_cast<uint32_t>(blended) & 0xFF);
    }
    recomp::write_u32(rdram, pd::colour_override, result);
}

// The low four bits pick one of 16 four-byte colours, which keeps the read inside that range for
// any selector.
void selector_colour(uint8_t* rdram, uint8_t selector) {
    recomp::write_u32(rdram, pd::colour_override, word(rdram, pd::selector_colours + 4 * (selector & 15u)));
}

// Shared by the two opacity functions. The opacity lives in em::timer, so this is meant for point
// emitters; on a general one it would overwrite the clock. The step is in the stored units, while
// the limit is in units of 256: raising 1000 by 512 with limit 4 gives min(1512, 1024) = 1024. An
// opacity already past the bound is brought to it. The limit must stay below 256 for the result to
// fit 16 bits.
void set_point_opacity(uint8_t* rdram, recomp_context* ctx, bool raise) {
    const auto [object, i, step, limit] = recomp::params<uint32_t, uint32_t, int32_t, int32_t>(rdram, ctx);
    const uint32_t emitter = emitter_at(rdram, object, i);
    const int32_t opacity = recomp::read_u16(rdram, emitter + em::timer);
    const int32_t bound = limit * 256;
    const int32_t value = raise ? std::min(opacity + step, bound) : std::max(opacity - step, bound);
    recomp::write_u16(rdram, emitter + em::timer, static_cast<uint16_t>(value));
    recomp::write_u16(rdram, emitter + em::state, state_of(rdram, emitter) | em::state_own_opacity);
}

} // namespace

RECOMP_FUNC void obj_trigger_emitter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_trigger_emitter", game::vram::obj_trigger_emitter);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t emitter = arg<uint32_t>(ctx, 1);
    if (is_line(rdram, emitter)) {
        const uint32_t p = recomp::call<uint32_t>(::create_line_particle, rdram, ctx, object, emitter);
        if (p != 0) {
            add_to_list(rdram, ctx, p);
        }
        // For a line emitter position_counter is the ribbon's opacity. It rises after the particle
        // is made, even if none could be made: 0, 64, 128, 192, then 255. The test at 192 stops
        // the byte from wrapping to 0.
        const uint32_t opacity = recomp::read_u8(rdram, emitter + em::position_counter);
        recomp::write_u8(rdram, emitter + em::position_counter,
                         static_cast<uint8_t>(opacity < 192 ? opacity + 64 : 255));
    } else if (is_point(rdram, emitter)) {
        // The count is also the next free slot of the sequence, and velocity_counter is its
        // capacity. A full sequence makes no particle.
        const uint32_t count = recomp::read_u8(rdram, emitter + em::position_counter);
        if (count >= recomp::read_u8(rdram, emitter + em::velocity_counter)) {
            return;
        }
        const uint32_t p = recomp::call<uint32_t>(::create_point_particle, rdram, ctx, object, emitter);
        if (p != 0) {
            add_to_list(rdram, ctx, p);
            // The particle's index and its slot in the sequence must agree. The count goes up only
            // on success, so a failed creation leaves no gap and the same slot is tried next time.
            recomp::write_u8(rdram, p + pt::index, static_cast<uint8_t>(count));
            recomp::write_u32(rdram, word(rdram, emitter + em::sequence) + 4 * count, p);
            recomp::write_u8(rdram, emitter + em::position_counter, static_cast<uint8_t>(count + 1));
        }
    } else {
        const int32_t every = interval(rdram, emitter);
        const int32_t burst = s16_at(rdram, word(rdram, emitter + em::behaviour) + beh::burst);
        // Each pass takes one interval off the timer and fires one burst, so a long frame catches
        // up. With interval 3 and timer 8, bursts fire with 5 and then 2 ticks left over, and 2
        // stays for the next call.
        while (s16_at(rdram, emitter + em::timer) >= every) {
            const int32_t timer = s16_at(rdram, emitter + em::timer) - every;
            recomp::write_s16(rdram, emitter + em::timer, static_cast<int16_t>(timer));
            for (int32_t k = 0; k < burst; ++k) {
                const uint32_t p = recomp::call<uint32_t>(::create_general_particle, rdram, ctx, object, emitter);
                if (p != 0) {
                    add_to_list(rdram, ctx, p);
                    // Advances the new particle by the ticks left over, so bursts fired in the
                    // same call are spread out as if each had been emitted on time.
                    recomp::call(::particle_update, rdram, ctx, p, timer);
                }
            }
        }
    }
}

RECOMP_FUNC void obj_spawn_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_spawn_particle", game::vram::obj_spawn_particle);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    uint32_t mask = word(rdram, object + object_emitter_mask);
    // The mask is read once and shifted in the loop header, so a skipped emitter still uses up its
    // bit. Emitters from 32 up always see a clear bit.
    for (uint32_t i = 0; i < emitter_count(rdram, object); ++i, mask >>= 1) {
        const uint32_t emitter = emitter_at(rdram, object, i);
        if (!set_up(rdram, emitter)) {
            continue;
        }
        if ((mask & 1) != 0) {
            if (!enabled(rdram, emitter)) {
                recomp::call(::obj_enable_emitter, rdram, ctx, object, i);
            }
            run(rdram, ctx, object, emitter, ticks);
        } else if (enabled(rdram, emitter)) {
            if (is_line(rdram, emitter)) {
                // Fades the ribbon out by 64 a call while still firing it: 255, 191, 127, 63, 0,
                // then off.
                const uint32_t opacity = recomp::read_u8(rdram, emitter + em::position_counter);
                const auto lowered = static_cast<uint8_t>(opacity < 64 ? 0 : opacity - 64);
                recomp::write_u8(rdram, emitter + em::position_counter, lowered);
                recomp::call(::obj_trigger_emitter, rdram, ctx, object, emitter);
                // The trigger has just added 64 to the counter. Without this second write the fade
                // would be undone on every call and the emitter would never reach 0.
                recomp::write_u8(rdram, emitter + em::position_counter, lowered);
                if (lowered == 0) {
                    disable(rdram, ctx, object, i);
                }
            } else {
                switch_off_when_idle(rdram, ctx, object, i, emitter);
            }
        }
    }
}

RECOMP_FUNC void update_vehicle_particles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_vehicle_particles", game::vram::update_vehicle_particles);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    // Undone after the loop, so any new exit from this function must also pass through
    // object_undo_player_tumble.
    recomp::call(::object_do_player_tumble, rdram, ctx, object);
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    const int32_t vehicle = recomp::read_s8(rdram, data + racer::vehicle);
    // One 16-bit ramp for each of eight racer slots, shared by emitters 2 and 3.
    const uint32_t ramp = pd::hovercraft_ramps + 2 * (recomp::read_u8(rdram, data + racer::racer_slot) & 7u);
    uint32_t mask = word(rdram, object + object_emitter_mask);
    for (uint32_t i = 0; i < emitter_count(rdram, object); ++i, mask >>= 1) {
        const uint32_t emitter = emitter_at(rdram, object, i);
        if (!set_up(rdram, emitter)) {
            continue;
        }
        if ((mask & 1) == 0) {
            if (enabled(rdram, emitter)) {
                if (is_line(rdram, emitter)) {
                    // Unlike obj_spawn_particle, a line emitter is cut here at once, with no fade.
                    recomp::write_u8(rdram, emitter + em::position_counter, 0);
                    disable(rdram, ctx, object, i);
                } else {
                    switch_off_when_idle(rdram, ctx, object, i, emitter);
                }
            }
            // A clear bit on either emitter restarts the shared ramp, whatever the vehicle.
            if (i == 2 || i == 3) {
                recomp::write_s16(rdram, ramp, 0);
            }
        } else {
            // Colour and opacity overrides must be in place before run, since the particles are
            // created inside it.
            bool fires = true;
            if (vehicle == vehicle_car && i <= 9) {
                car_speed_colour(rdram, data, emitter, i);
            } else if (vehicle == vehicle_car && i <= 13) {
                constexpr uint32_t selector_of[4] = {2, 3, 0,
                                                     1}; // emitters 10-13: bytes +0x1DE, +0x1DF, +0x1DC, +0x1DD
                const uint8_t selector = recomp::read_u8(rdram, data + racer_colour_selectors + selector_of[i - 10]);
                // An emitter whose selector is off is neither enabled nor fired this call, but its
                // enabled state is left alone.
                fires = selector != selector_off;
                if (fires) {
                    selector_colour(rdram, selector);
                }
            } else if (vehicle == vehicle_hovercraft && (i == 2 || i == 3)) {
                // Opacity climbs to 256 in steps of 4 per tick. Emitters 2 and 3 both add to the
                // same ramp, so with both on and 2 ticks it gains 16 a call and is full after 16
                // calls.
                const int32_t value = std::min(s16_at(rdram, ramp) + 4 * ticks, 256);
                recomp::write_s16(rdram, ramp, static_cast<int16_t>(value));
                recomp::write_s32(rdram, pd::opacity_scale, value);
            } else if (vehicle == vehicle_plane && i <= 1) {
                selector_colour(rdram, recomp::read_u8(rdram, data + racer_colour_selectors + i));
            }
            if (fires) {
                if (!enabled(rdram, emitter)) {
                    recomp::call(::obj_enable_emitter, rdram, ctx, object, i);
                }
                run(rdram, ctx, object, emitter, ticks);
            }
        }
        // Both values are globals, so they go back to neutral after each emitter. Otherwise the
        // next one would inherit them, for example a car emitter at low speed, which sets no
        // colour.
        recomp::write_u32(rdram, pd::colour_override, 0);
        recomp::write_s32(rdram, pd::opacity_scale, 256);
    }
    recomp::call(::object_undo_player_tumble, rdram, ctx, object);
}

// Only a point emitter with a sequence has anything to release here; others return untouched.
RECOMP_FUNC void emitter_cleanup(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("emitter_cleanup", game::vram::emitter_cleanup);
    const uint32_t emitter = arg<uint32_t>(ctx, 0);
    const uint32_t sequence = word(rdram, emitter + em::sequence);
    if (!is_point(rdram, emitter) || sequence == 0) {
        return;
    }
    const uint32_t count = recomp::read_u8(rdram, emitter + em::position_counter);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = word(rdram, sequence + 4 * i);
        // The particles outlive the emitter's sequence, so each loses its life and its owner link
        // before the memory is freed. Only the first count slots are filled.
        recomp::write_s16(rdram, p + pt::life, 0);
        recomp::write_u32(rdram, p + pt::owner, 0);
    }
    recomp::call(::mempool_free, rdram, ctx, sequence);
    // Clearing the pointer makes a second cleanup return early instead of freeing the block twice.
    recomp::write_u32(rdram, emitter + em::sequence, 0);
}

// The arguments (object, emitter index, step, limit) are still in ctx, and set_point_opacity reads
// them from there.
RECOMP_FUNC void increase_emitter_opacity(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("increase_emitter_opacity", game::vram::increase_emitter_opacity);
    set_point_opacity(rdram, ctx, true);
}

RECOMP_FUNC void decrease_emitter_opacity(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("decrease_emitter_opacity", game::vram::decrease_emitter_opacity);
    set_point_opacity(rdram, ctx, false);
}
