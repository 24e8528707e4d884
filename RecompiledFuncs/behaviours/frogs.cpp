// Frogs (behaviour 109): they sit in a home area and hop about at random, hop away
// from human racers that come near, and are squashed flat by a racer's touch, getting
// up again after a while. The special frog (entry byte 10 not 0) lives only while the
// hidden character is locked and every trophy of worlds 1-4 is won; catching it unlocks
// the character and starts the unlock scene.
//
// The squash and recovery steps scale with the PAL rate; the timers and the hop counter
// count ticks.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u8;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace fd = game::records::frog_data;
namespace st = game::records::settings;

constexpr uint32_t frog_pal_rate_factor = 0x800E67E0; // f64
constexpr uint32_t frog_flee_factor_special = 0x800E67FC;
constexpr uint32_t frog_squash_min = 0x800E6800;
constexpr uint32_t frog_squash_rate = 0x800E6804;
constexpr uint32_t frog_recover_rate = 0x800E6808;

// The range is a signed halfword, the special mark a single byte.
constexpr uint32_t range_bytes = 8, special_byte = 10; // entry
constexpr uint8_t special_model = 1;
constexpr uint32_t all_world_trophies = 0xFF;

constexpr uint16_t hop_sound = 43, special_hop_sound = 420, squashed_sound = 319, getting_up_sound = 320,
                   caught_sound = 372;
constexpr float flee_reach = 96.0f, touch_reach = 40.0f;
// The square of 40, compared with a squared distance to spare the root.
constexpr float squash_reach_squared = 1600.0f;
constexpr float flee_length = 72.0f;
constexpr int32_t shortest_hop = 40, longest_hop = 72;
// Up to a quarter turn either way, so a random hop is drawn from a half circle.
constexpr int32_t hop_spread = 16384;
constexpr int16_t quarter_turn = 0x4000;
constexpr int32_t half_turn = 0x8000;
constexpr int32_t hop_tries = 4;
// Also the start value of hop_counter, which runs down to 0; the animation and easing formulas in
// `hop` are built on 32 and must change with it.
constexpr int8_t hop_ticks = 32;
constexpr int32_t longest_wait = 300;
constexpr int16_t flat_ticks = 40;
constexpr uint8_t cooldown_ticks = 60;
// The hop counter's ticks at either end of a hop, when a touch squashes.
constexpr int8_t take_off_end = 6, landing_start = 27;
// The saved setting is passed as two words, the high one first.
constexpr uint32_t unlock_setting_high = 0, unlock_setting_low = 2; // the hidden character's saved bit
constexpr uint32_t hidden_character_code = 2;

// The human racers within `reach` of the frog.
NearRacers racers_near(uint8_t* rdram, recomp_context* ctx, uint32_t frog, float reach, bool flat) {
    return near_racers(rdram, ctx, game::objects::position_of(rdram, frog), reach, flat);
}

void play_at_frog(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint16_t sound) {
    const Vec3 p = game::objects::position_of(rdram, frog);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, sound, p.x, p.y, p.z, one_shot_point, no_handle);
}

// The cooldown counts down by the rate and stops at 0.
void cool_down(uint8_t* rdram, uint32_t data, int32_t rate) {
    const int32_t left = read_u8(rdram, data + fd::cooldown);
    // Clamped before the byte is written: 1 tick left at rate 2 gives 0, where a plain subtraction
    // would wrap to 255 and shield the frog again.
    if (left >= 1) {
        write_u8(rdram, data + fd::cooldown, static_cast<uint8_t>(left > rate ? left - rate : 0));
    }
}

// Only the state changes here; obj_loop_frog shrinks the squash value from its next update on. A
// frog touched in mid-hop stays where it is, as nothing but `hop` moves it.
void squash_start(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint32_t data) {
    play_at_frog(rdram, ctx, frog, squashed_sound);
    write_u8(rdram, data + fd::state, fd::state_squashing);
}

// The special frog is caught: the hidden character is unlocked and saved, and its scene
// starts.
void catch_special(uint8_t* rdram, recomp_context* ctx, uint32_t frog) {
    play_at_frog(rdram, ctx, frog, caught_sound);
    recomp::call(set_eeprom_settings_value, rdram, ctx, unlock_setting_high, unlock_setting_low);
    recomp::call(set_magic_code_flags, rdram, ctx, hidden_character_code);
    recomp::call(set_roostel_unlock_transition, rdram, ctx);
    // Freed last, since the sound above still reads the frog's position. Callers must not use the
    // frog after a touch.
    recomp::call(free_object, rdram, ctx, frog);
}

// A touch: the special frog is caught, any other squashed.
void touched(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint32_t data) {
    if (read_u8(rdram, data + fd::special) != 0) {
        catch_special(rdram, ctx, frog);
    } else {
        squash_start(rdram, ctx, frog, data);
    }
}

// Takes off along `direction` with `length`: of four directions a quarter turn apart
// the first whose landing lies in the home range, else toward home along the last
// tried offset.
void take_off(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint32_t data, int16_t direction, float length) {
    // Picks the landing point, then stores all that `hop` needs to replay the jump: start, full
    // offset and counter.
    const Vec3 p = game::objects::position_of(rdram, frog);
    const float home_x = read_f32(rdram, data + fd::home_x), home_z = read_f32(rdram, data + fd::home_z);
    const float range_squared = read_f32(rdram, data + fd::home_range_squared);
    float ox = 0.0f, oz = 0.0f;
    bool landed_home = false;
    // Example with home (0, 0), range 100 and the frog at (80, 0) hopping 72 units: direction
    // 0x4000 lands at (152, 0), outside; a quarter turn on, (80, 72) is outside too, its square
    // being 11584 against 10000; the next, (8, 0), is taken.
    for (int32_t i = 0; i < hop_tries && !landed_home; ++i) {
        ox = recomp::call<float>(sins_f, rdram, ctx, direction) * length;
        oz = -recomp::call<float>(coss_f, rdram, ctx, direction) * length;
        const float dx = p.x + ox - home_x, dz = p.z + oz - home_z;
        // Strictly less, so a home range of 0 accepts no landing and each hop falls through to the
        // case below.
        landed_home = dx * dx + dz * dz < range_squared;
        if (!landed_home) {
            direction = static_cast<int16_t>(direction + quarter_turn);
        }
    }
    if (!landed_home) {
        // Only the stored direction and the facing change here; ox and oz keep the fourth try, so
        // the frog may land outside its range.
        direction = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, home_x - p.x, home_z - p.z));
    }
    write_s16(rdram, data + fd::hop_direction, direction);
    write_f32(rdram, data + fd::hop_length, length);
    write_f32(rdram, data + fd::hop_x, ox);
    write_f32(rdram, data + fd::hop_z, oz);
    play_at_frog(rdram, ctx, frog, read_u8(rdram, data + fd::special) != 0 ? special_hop_sound : hop_sound);
    write_u8(rdram, data + fd::state, fd::state_hopping);
    // The start is kept because `hop` works out each position from it rather than from the last
    // frame's.
    write_f32(rdram, data + fd::hop_start_x, p.x);
    write_f32(rdram, data + fd::hop_start_z, p.z);
    write_s8(rdram, data + fd::hop_counter, hop_ticks);
    write_s16(rdram, frog + obj::trans, static_cast<int16_t>(-direction));
}

void wait_or_flee(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint32_t data, int32_t rate) {
    // Runs before the distance test, so the update on which the cooldown reaches 0 can already end
    // in a touch.
    cool_down(rdram, data, rate);
    const NearRacers near = racers_near(rdram, ctx, frog, flee_reach, true);
    if (near.count == 0) {
        // The wait runs down only while no racer is near. It has to pass below 0, so a wait of 0
        // ends on the next update.
        const int32_t wait = read_s16(rdram, data + fd::wait) - rate;
        write_s16(rdram, data + fd::wait, static_cast<int16_t>(wait));
        if (wait < 0) {
            const auto length =
                static_cast<float>(recomp::call<int32_t>(rand_range, rdram, ctx, shortest_hop, longest_hop));
            const int32_t spread = recomp::call<int32_t>(rand_range, rdram, ctx, -hop_spread, hop_spread);
            take_off(rdram, ctx, frog, data, static_cast<int16_t>(read_s16(rdram, frog + obj::trans) + spread), length);
        }
        return;
    }
    // The first racer may be read only because the empty case has returned above.
    const Vec3 d = game::objects::position_of(rdram, near.racers[0]) - game::objects::position_of(rdram, frog);
    // Measured in all three axes, so a racer well above the frog does not count as touching. While
    // the cooldown runs the frog hops away instead, which lets one that has just got up escape the
    // racer beside it.
    if (read_u8(rdram, data + fd::cooldown) < 1 && d.dot(d) < squash_reach_squared) {
        touched(rdram, ctx, frog, data);
        return;
    }
    float length = flee_length;
    // The special frog's escape hop is scaled by a factor from game data; its random hops use the
    // same lengths as the others'.
    if (read_u8(rdram, data + fd::special) != 0) {
        length *= read_f32(rdram, frog_flee_factor_special);
    }
    // The bearing to the racer plus a half turn; the cast in the call below wraps the sum to 16
    // bits.
    const int32_t away = recomp::call<int32_t>(arctan2_f, rdram, ctx, d.x, d.z) + half_turn;
    take_off(rdram, ctx, frog, data, static_cast<int16_t>(away), length);
}

void hop(uint8_t* rdram, recomp_context* ctx, uint32_t frog, uint32_t data, int32_t rate) {
    int32_t counter = read_s8(rdram, data + fd::hop_counter) - rate;
    cool_down(rdram, data, rate);
    // The hop ends once the counter passes 0. It is then held at 0, so the final frame lands
    // exactly on the full offset, and a wait of 0 to 300 ticks is drawn for the next hop.
    if (counter < 0) {
        write_u8(rdram, data + fd::state, fd::state_waiting);
        write_s16(rdram, data + fd::wait,
                  static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, longest_wait)));
        counter = 0;
    }
    write_s8(rdram, data + fd::hop_counter, static_cast<int8_t>(counter));
    // The frame rises as the counter falls: 32 gives 0, 16 gives 42 and 0 gives 85.
    write_s16(rdram, frog + obj::animation_frame, static_cast<int16_t>((256 - 8 * counter) / 3));
    // Share of the hop covered, eased at both ends: counter 32 is a half turn, cosine -1, share 0;
    // 16 gives 0.5; 0 gives 1.
    const float h = (1.0f + recomp::call<float>(coss_f, rdram, ctx, (counter * 1024) & 0xFFFF)) * 0.5f;
    const float vx = read_f32(rdram, data + fd::hop_x) * h, vz = read_f32(rdram, data + fd::hop_z) * h;
    // Back to the start before moving, because vx and vz are the whole offset so far and would
    // otherwise pile up frame by frame.
    write_f32(rdram, frog + obj::x_position, read_f32(rdram, data + fd::hop_start_x));
    write_f32(rdram, frog + obj::z_position, read_f32(rdram, data + fd::hop_start_z));
    write_f32(rdram, frog + obj::x_velocity, vx);
    write_f32(rdram, frog + obj::z_velocity, vz);
    recomp::call(ignore_bounds_check, rdram, ctx);
    recomp::call(move_object, rdram, ctx, frog, vx, 0.0f, vz);
    {
        // Room for a height from every triangle of the segment.
        const int32_t segment = read_s16(rdram, frog + obj::segment_index);
        // One 4-byte height for each triangle plus one spare word; the buffer has to stay alive
        // until the first height is read below.
        const int32_t room = game::objects::segment_triangles(rdram, segment);
        const recomp::StackFrame heights(ctx, 4 * static_cast<uint32_t>(room) + 4);
        if (recomp::call<int32_t>(collision_get_y, rdram, ctx, segment, read_f32(rdram, frog + obj::x_position),
                                  read_f32(rdram, frog + obj::z_position), heights.address()) > 0) {
            // Zeroed so that moving by the height sets it outright. If no height is found, the
            // frog keeps the y it had.
            write_f32(rdram, frog + obj::y_position, 0.0f);
            recomp::call(move_object, rdram, ctx, frog, 0.0f, read_f32(rdram, heights.address()), 0.0f);
        }
    }
    // The counter runs down, so values from 27 are the first ticks of the hop and those below 6
    // the last; in between the frog is in the air and can't be touched. On the landing frame the
    // state is already waiting, and a touch replaces it with squashing.
    if (read_u8(rdram, data + fd::cooldown) == 0 && (counter < take_off_end || counter >= landing_start) &&
        racers_near(rdram, ctx, frog, touch_reach, false).count > 0) {
        touched(rdram, ctx, frog, data);
    }
}

} // namespace

// (frog, entry)
RECOMP_FUNC void obj_init_frog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_frog", game::vram::obj_init_frog);
    const uint32_t frog = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, frog + obj::behaviour_data);
    const uint8_t special = read_u8(rdram, entry + special_byte);
    write_u8(rdram, data + fd::special, special);
    const Vec3 home = game::objects::position_of(rdram, frog);
    // Writes three floats in a row beginning at home_x, so home_z, read by take_off, is filled
    // here too.
    game::objects::write_vec3(rdram, data + fd::home_x, home);
    const auto range = static_cast<float>(read_s16(rdram, entry + range_bytes));
    write_f32(rdram, data + fd::home_range, range);
    // Stored squared because take_off compares squared distances.
    write_f32(rdram, data + fd::home_range_squared, range * range);
    write_u8(rdram, data + fd::state, fd::state_waiting);
    write_f32(rdram, data + fd::hop_start_x, home.x);
    write_f32(rdram, data + fd::hop_start_z, home.z);
    write_u8(rdram, data + fd::cooldown, 0);
    // 1.0 is the upright shape, which recovery returns to.
    write_f32(rdram, data + fd::squash, 1.0f);
    // An ordinary frog is done here; the unlock and trophy checks apply to the special one alone.
    if (special == 0) {
        write_u8(rdram, frog + obj::model_index, 0);
        return;
    }
    write_u8(rdram, frog + obj::model_index, special_model);
    bool stays = recomp::call<int32_t>(is_roostel_unlocked, rdram, ctx) == 0;
    if (stays) {
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        // The low eight bits must all be set: 0xFF passes, 0xBF does not, and higher bits are
        // ignored.
        stays = (recomp::read_u16(rdram, settings + st::trophies) & 0xFF) == all_world_trophies;
    }
    if (!stays) {
        recomp::call(free_object, rdram, ctx, frog);
    }
}

// (frog, update rate)
RECOMP_FUNC void obj_loop_frog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_frog", game::vram::obj_loop_frog);
    const uint32_t frog = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, frog + obj::behaviour_data);
    const float frames = frames_of(rdram, rate, frog_pal_rate_factor);
    const float squash = read_f32(rdram, data + fd::squash);
    // One state is handled per update, and a state set inside a case takes effect on the next one.
    // Waiting and hopping alternate until a touch; then squashing, flat and recovering follow in
    // order and lead back to waiting.
    switch (read_u8(rdram, data + fd::state)) {
    case fd::state_waiting:
        wait_or_flee(rdram, ctx, frog, data, rate);
        break;
    case fd::state_hopping:
        hop(rdram, ctx, frog, data, rate);
        break;
    case fd::state_squashing: {
        const float flatter = squash - read_f32(rdram, frog_squash_rate) * frames;
        const float flattest = read_f32(rdram, frog_squash_min);
        // Held at the minimum so that a long frame can't flatten the frog further. The wait field,
        // idle while squashing, is reused to time how long it lies flat.
        if (flatter < flattest) {
            write_f32(rdram, data + fd::squash, flattest);
            write_u8(rdram, data + fd::state, fd::state_flat);
            write_s16(rdram, data + fd::wait, flat_ticks);
        } else {
            write_f32(rdram, data + fd::squash, flatter);
        }
        break;
    }
    case fd::state_flat: {
        const int32_t wait = read_s16(rdram, data + fd::wait) - rate;
        write_s16(rdram, data + fd::wait, static_cast<int16_t>(wait));
        // At rate 2 the 40 ticks reach 0 after 20 updates, and the frog starts to rise on the
        // 21st, at -2.
        if (wait < 0) {
            write_u8(rdram, data + fd::state, fd::state_recovering);
            play_at_frog(rdram, ctx, frog, getting_up_sound);
        }
        break;
    }
    case fd::state_recovering:
        // Tests the value from the previous update, so the squash may pass 1.0 for one update
        // before it is set back exactly.
        if (squash > 1.0f) {
            write_f32(rdram, data + fd::squash, 1.0f);
            write_u8(rdram, data + fd::state, fd::state_waiting);
            // With no wait left, the frog hops on its next update even if no racer is near; the
            // cooldown then keeps it from being squashed again for 60 ticks.
            write_s16(rdram, data + fd::wait, 0);
            write_u8(rdram, data + fd::cooldown, cooldown_ticks);
        } else {
            write_f32(rdram, data + fd::squash, squash + read_f32(rdram, frog_recover_rate) * frames);
        }
        break;
    default:
        break;
    }
}
