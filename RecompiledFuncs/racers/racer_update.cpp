// The per-frame update of every racer object: it fills the racer-module globals for
// the racer, hands a computer racer's frame to the AI, and for a human racer reads the
// controller, applies the input locks, surfaces and timers, runs the driver of the
// vehicle kind, follows the checkpoints and laps, keeps the racer's place across the
// course, and runs its camera, sounds and lights. The order of the steps is part of
// the behaviour: the drivers, cameras and mods rely on what each step has left.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace lh = game::records::level_header;
namespace cp = game::records::checkpoint_node;
namespace ia = game::records::object_interaction;
namespace sh = game::records::surface_hit;
using game::objects::position_of, game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

// Tuning values and texts of the game image.
constexpr uint32_t pal_rate_factor = 0x800E6B20;       // f64
constexpr uint32_t gravity_factor = 0x800E6B28;        // f64
constexpr uint32_t stunned_gravity = 0x800E6B30;       // f32
constexpr uint32_t stunned_velocity_damp = 0x800E6B34; // f32
constexpr uint32_t stunned_speed_damp = 0x800E6B38;    // f32
constexpr uint32_t default_water_height = 0x800E6B3C;  // f32
constexpr uint32_t final_lap_tempo = 0x800E6B78;       // f32
constexpr uint32_t squish_grow_step = 0x800E6B7C;      // f32
constexpr uint32_t squish_shrink_step = 0x800E6B80;    // f32
constexpr uint32_t place_scale_divisor = 0x800E6B84;   // f32
constexpr uint32_t place_hide_distance = 0x800E6B88;   // f64
constexpr uint32_t position_format = 0x800E6810;       // text
constexpr uint32_t step_back_threshold = 0x800E6EB0;   // f64
constexpr uint32_t head_angle_override = 0x800DD0C4;   // s16

// Per-character tables among the misc assets.
constexpr int32_t asset_place_height = 0, asset_gravity = 9, asset_turn_rate = 10, asset_char_factor = 11;
// Bytes of a racer's ObjectHeader naming its misc assets.
constexpr uint32_t header_racer_asset = 0x5C, header_vehicle_asset = 0x5D;
constexpr uint32_t header_height_limit = 0x08; // f32 of the LevelHeader
constexpr uint32_t header_speed_limit = 0x4A;  // s8 of the LevelHeader

// The limit holds per component, not for the length of the vector, so x and z velocities of 50
// each still pass as a diagonal of about 70.
constexpr float speed_limit = 50.0f;
constexpr int16_t computer = -1;
constexpr int32_t demo_mode = 1;
constexpr uint32_t cheat_mirror = 0x4, cheat_position = 0x200;
constexpr uint32_t button_a = 0x8000, button_r = 0x0010;
constexpr int32_t countdown_frozen = 100;
// The kinds are matched by value against the byte in rd::surface_kind. 255 is written back at the
// end of a human racer's update, so a pad's effect lasts for that one update unless the kind is
// set again.
constexpr uint8_t surface_kind_slope = 1, surface_kind_push = 2, surface_kind_gravity = 3, surface_kind_none = 255;
constexpr uint8_t interaction_in_water = 0x10;
// These values come from the per-lane action bytes of a checkpoint node. The two route actions
// count just for a racer steered by the pathing code, while the last-lap action applies whoever
// steers.
constexpr int8_t lane_action_alt_route = 2, lane_action_water_route = 5, lane_action_last_lap = 6;
// Stored in rd::checkpoint_test in the update that passes a gate. In other updates the field holds
// the non-zero result of the gate test instead.
constexpr int16_t checkpoint_test_passed = 10000;
constexpr int32_t checkpoint_far_off = -100;
constexpr int32_t lap_cap = 120;
constexpr uint32_t marker_type = 134;
constexpr float marker_car_drop = 30.0f;
constexpr int32_t challenge_leash = 400;
constexpr int32_t lap_time_cap = 36000;
constexpr uint16_t shield_hum = 159;
constexpr int16_t shield_hum_end = 61;
constexpr uint16_t hidden_flag = 0x4000;
constexpr uint8_t race_type_arena_bit = 0x40;
// 66 is 0x42, so it does carry the arena bit and has to be excluded by its full value.
constexpr int32_t race_type_no_bands = 66;

float f32_of(const uint8_t* rdram, uint32_t racer, uint32_t field) { return read_f32(rdram, racer + field); }

// The high bound is applied first and the low one last, so low wins if the two ever cross. A NaN
// fails both comparisons and is stored unchanged.
void clamp_f32(uint8_t* rdram, uint32_t address, float low, float high) {
    float v = read_f32(rdram, address);
    v = v > high ? high : v;
    v = v < low ? low : v;
    write_f32(rdram, address, v);
}

// A timer lowered by the rate while positive, 0 once spent.
void count_down_s16(uint8_t* rdram, uint32_t address, int32_t rate, bool floored) {
    const int32_t t = read_s16(rdram, address);
    int32_t next = t >= 1 ? t - rate : 0;
    // Without the floor a timer can end one call below zero: 1 at rate 2 becomes -1, and the next
    // call turns that into 0. Readers of an unfloored timer must therefore test for positive, not
    // for non-zero.
    if (floored && next < 0) {
        next = 0;
    }
    write_s16(rdram, address, static_cast<int16_t>(next));
}

float table_f32(uint8_t* rdram, recomp_context* ctx, int32_t asset, int32_t character) {
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset);
    // The lookup also leaves the table's address in racer_misc_asset, so that global changes with
    // every call here. update_player_racer sets it to the racer's own asset after the factors are
    // loaded.
    write_u32(rdram, racer_misc_asset, table);
    return read_f32(rdram, table + 4 * static_cast<uint32_t>(character));
}

// Writes the three per-character globals afresh from the tables. Because gravity is rebuilt here
// and not carried over, surface_effects can scale it in place without the change piling up from
// frame to frame. The parameters factor and stunned are addresses in game memory, an f64 and an
// f32, not values.
void character_factors(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t factor = gravity_factor,
                       uint32_t stunned = stunned_gravity) {
    const int32_t c = read_s8(rdram, racer + rd::character_id);
    const float g = table_f32(rdram, ctx, asset_gravity, c);
    write_f32(rdram, racer_gravity, static_cast<float>(g * read_f64(rdram, factor)));
    // A stunned racer gets a fixed gravity that replaces the character's scaled one, so it is the
    // same for every character.
    if (read_s16(rdram, racer + rd::stun_timer) >= 1) {
        write_f32(rdram, racer_gravity, read_f32(rdram, stunned));
    }
    write_f32(rdram, racer_turn_rate, table_f32(rdram, ctx, asset_turn_rate, c));
    write_f32(rdram, racer_char_factor_c, table_f32(rdram, ctx, asset_char_factor, c));
}

// Adjusts the gravity that character_factors has just written, then moves the stored push towards
// its goal. It must run once after each load of the factors, since a second run would scale
// gravity twice.
void surface_effects(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float scaled) {
    const uint8_t kind = read_u8(rdram, racer + rd::surface_kind);
    const uint32_t v = read_u8(rdram, racer + rd::surface_value);
    float g = read_f32(rdram, racer_gravity);
    if (kind == surface_kind_gravity) {
        // The pad value is a fraction of 256: 128 halves gravity, 0 removes it and 255 leaves
        // almost all of it.
        g *= static_cast<float>(v) / 256.0f;
    } else if (kind == surface_kind_slope) {
        // The value takes away 128ths of gravity and can turn it round: 64 leaves half, 128 leaves
        // none, and 192 gives minus half.
        g -= g * static_cast<float>(v) / 128.0f;
        if (read_s16(rdram, racer + rd::stun_timer) >= 1) {
            // While stunned the sign is reversed after the reduction, so a value of 64 gives minus
            // half of the stunned gravity.
            g = -g;
        }
    }
    write_f32(rdram, racer_gravity, g);
    float px = f32_of(rdram, racer, rd::push_x), pz = f32_of(rdram, racer, rd::push_z);
    if (kind == surface_kind_push) {
        // The byte becomes the high byte of a 16-bit angle where 65536 is a full turn: 64 gives
        // 16384, a quarter turn, and 192 wraps to -16384.
        const auto angle = static_cast<int16_t>(v << 8);
        const float s = recomp::call<float>(sins_f, rdram, ctx, int32_t{angle});
        const float c = recomp::call<float>(coss_f, rdram, ctx, int32_t{angle});
        // The push closes a sixteenth of the gap to a vector of length 4 for each unit of scaled
        // time. From rest with a sine of 1 and scaled 1, px becomes 0.25, then about 0.48, so the
        // pad takes hold gradually.
        px += (4.0f * s - px) * 0.0625f * scaled;
        pz += (4.0f * c - pz) * 0.0625f * scaled;
    } else {
        // Off a push pad the same sixteenth is taken off, so the push fades out over several
        // frames instead of stopping at the edge.
        px -= px * 0.0625f * scaled;
        pz -= pz * 0.0625f * scaled;
    }
    write_f32(rdram, racer + rd::push_x, px);
    write_f32(rdram, racer + rd::push_z, pz);
}

void read_controller(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    int32_t port = read_s16(rdram, racer + rd::player_index);
    if (recomp::call<int32_t>(is_race_started_by_player_two, rdram, ctx) != 0) {
        // Swaps ports 0 and 1, so the mapping has a meaning for these two players alone.
        port = 1 - port;
    }
    int32_t stick_x = recomp::call<int32_t>(input_clamp_stick_x, rdram, ctx, port);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_mirror) != 0) {
        // The stick is mirrored before it is stored, so every later reader of racer_stick_x sees
        // the turned value and must not mirror it again.
        stick_x = -stick_x;
    }
    write_s32(rdram, racer_stick_x, stick_x);
    write_s32(rdram, racer_stick_y, recomp::call<int32_t>(input_clamp_stick_y, rdram, ctx, port));
    write_u32(rdram, racer_buttons_held, recomp::call<uint32_t>(input_held, rdram, ctx, port));
    write_u32(rdram, racer_buttons_pressed, recomp::call<uint32_t>(input_pressed, rdram, ctx, port));
    write_u32(rdram, racer_buttons_released, recomp::call<uint32_t>(input_released, rdram, ctx, port));
}

// With presses_too false the pressed and released edges survive. The countdown uses that form: the
// stick and held buttons are dead, yet the driver can still see a button go down or up.
void clear_inputs(uint8_t* rdram, bool presses_too) {
    write_s32(rdram, racer_stick_x, 0);
    write_s32(rdram, racer_stick_y, 0);
    write_u32(rdram, racer_buttons_held, 0);
    if (presses_too) {
        write_u32(rdram, racer_buttons_pressed, 0);
        write_u32(rdram, racer_buttons_released, 0);
    }
}

// Takes the controls away while a condition holds, and also runs the stun. Being stunned is itself
// one of the lock conditions, so the early return can't skip the stun countdown. It must come
// after the inputs are read, as it overwrites them.
void input_lock(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const int32_t stun = read_s16(rdram, racer + rd::stun_timer);
    const bool locked = recomp::call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) != 0 ||
                        read_s32(rdram, racer_countdown) == countdown_frozen ||
                        read_s8(rdram, racer + rd::tumble_state) != 0 || read_u8(rdram, racer_input_disabled) != 0 ||
                        read_u32(rdram, racer + rd::stop_request) != 0 || stun >= 1;
    if (!locked) {
        return;
    }
    clear_inputs(rdram, true);
    // The steering kept in the racer is cleared with the stick, so a racer locked in mid-turn does
    // not take its old steering into the driver.
    write_s8(rdram, racer + rd::steer, 0);
    if (stun > 0) {
        write_s16(rdram, racer + rd::stun_timer, static_cast<int16_t>(stun - rate));
        // The damping factors are multiplied in once per update, without regard to the rate,
        // whereas the timer above does fall by the rate.
        write_f32(rdram, racer + rd::forward_speed,
                  f32_of(rdram, racer, rd::forward_speed) * read_f32(rdram, stunned_speed_damp));
        const float damp = read_f32(rdram, stunned_velocity_damp);
        write_f32(rdram, object + ob::x_velocity, read_f32(rdram, object + ob::x_velocity) * damp);
        write_f32(rdram, object + ob::z_velocity, read_f32(rdram, object + ob::z_velocity) * damp);
        // Caps upward motion alone. A falling racer keeps its full downward speed.
        if (read_f32(rdram, object + ob::y_velocity) > 2.0f) {
            write_f32(rdram, object + ob::y_velocity, 2.0f);
        }
    }
}

// Adds a random sideways push to the stick for as long as the timer runs. It comes after
// input_lock, so a locked racer still gets the push even though its own stick has been zeroed.
void wobble(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t rate) {
    const int32_t start = read_s16(rdram, racer + rd::wobble_start);
    if (start >= 1) {
        // While wobble_start is positive it reloads the timer, and both then drop by the rate and
        // stay level: 10 at rate 2 leaves both at 8. A timer set without a start value simply runs
        // down by itself.
        write_s16(rdram, racer + rd::wobble_timer, static_cast<int16_t>(start));
        write_s16(rdram, racer + rd::wobble_start, static_cast<int16_t>(start - rate));
    }
    const int32_t timer = read_s16(rdram, racer + rd::wobble_timer);
    if (timer < 1) {
        write_s16(rdram, racer + rd::wobble_timer, 0);
        return;
    }
    const int32_t next = timer - rate;
    write_s16(rdram, racer + rd::wobble_timer, static_cast<int16_t>(next));
    // The low four bits go up just when the timer crosses below a multiple of 16: 33 to 31 takes
    // them from 1 to 15, while 31 to 29 takes them from 15 to 13. A new push is thus drawn about
    // every 16 ticks and held in between.
    if ((next & 15) > (timer & 15)) {
        write_s8(rdram, racer + rd::wobble_steer,
                 static_cast<int8_t>(recomp::call<int32_t>(rand_range, rdram, ctx, -80, 80)));
    }
    // The sum is not clamped here, so the stick value can leave the range the controller reading
    // gave it.
    write_s32(rdram, racer_stick_x, read_s32(rdram, racer_stick_x) + read_s8(rdram, racer + rd::wobble_steer));
}

void lap_time(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t header, int32_t rate) {
    const int32_t index = read_s8(rdram, racer + rd::lap_timer_index);
    // Once the index reaches the number of laps there is no lap left to time, and the check also
    // keeps the write below within the slots of the laps.
    if (index >= read_s8(rdram, header + lh::laps)) {
        return;
    }
    const uint32_t at = racer + rd::lap_times + 4 * static_cast<uint32_t>(index);
    const int32_t cap = recomp::call<int32_t>(normalise_time, rdram, ctx, lap_time_cap);
    // The cap is tested before adding, so a time never passes it. If the cap is 36000 and the rate
    // 2, then 35997 goes to 35999, but 35998 is set straight to 36000.
    if (cap - rate > read_s32(rdram, at)) {
        write_s32(rdram, at, read_s32(rdram, at) + rate);
    } else {
        write_s32(rdram, at, recomp::call<int32_t>(normalise_time, rdram, ctx, lap_time_cap));
    }
}

// The lowest ceiling among the surfaces under the racer. The wave list global holds the
// address of the sorted list of surfaces, one word per surface.
void height_limit(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    const auto at = position_of(rdram, object);
    const int32_t n =
        recomp::call<int32_t>(get_level_segment_waves, rdram, ctx, int32_t{read_s16(rdram, object + ob::segment_index)},
                              at.x, at.z, racer_wave_list);
    // The global keeps just the low byte of the count, while the loop below uses the full value. A
    // count of zero or less skips the loop and leaves the level's limit standing.
    write_u8(rdram, racer_wave_count, static_cast<uint8_t>(n));
    const uint32_t list = read_u32(rdram, racer_wave_list);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t surface = read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        const float h = read_f32(rdram, surface + sh::height);
        // The limit is read again in each pass, so it can only fall and the lowest ceiling wins
        // whatever the order of the list. It starts from the level's value, which
        // update_player_racer writes earlier in the frame.
        if (read_s8(rdram, surface + sh::type) == sh::type_gathered_always && h < read_f32(rdram, racer_height_limit)) {
            write_f32(rdram, racer_height_limit, h);
        }
    }
}

// Finds the water height at the racer, works out how deep it sits, and keeps in_water as a short
// countdown so that a brief loss of contact doesn't count as leaving the water.
void water(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    const float y = read_f32(rdram, object + ob::y_position);
    float h;
    uint32_t on;
    {
        const recomp::StackFrame frame(ctx, 8);
        // The called function reports the height through an address in game memory, so the value
        // needs a slot on the game's stack. The default goes in first and is what h becomes if the
        // call writes nothing.
        write_f32(rdram, frame.address(), read_f32(rdram, default_water_height));
        on = recomp::call<uint32_t>(get_wave_properties, rdram, ctx, y, frame.address(), racer_water_normal);
        h = read_f32(rdram, frame.address());
    }
    write_u8(rdram, racer_on_water, static_cast<uint8_t>(on));
    if ((on & 0xFF) != 0) {
        // The depth is measured from a point 5 units below the racer's position. With y at 12 and
        // the water at 10, that point is at 7 and the depth is 3.
        if (y - 5.0f < h) {
            write_s8(rdram, racer + rd::in_water, 5);
            write_f32(rdram, racer + rd::water_depth, h - (y - 5.0f));
        } else {
            write_f32(rdram, racer + rd::water_depth, 0.0f);
        }
    } else if (read_s8(rdram, racer + rd::in_water) > 0) {
        // Away from water the counter drops by one per call, not by the rate. From 5 it takes five
        // calls to reach 0, and water_depth keeps its last value until the call after that clears
        // it.
        write_s8(rdram, racer + rd::in_water, static_cast<int8_t>(read_s8(rdram, racer + rd::in_water) - 1));
    } else {
        write_f32(rdram, racer + rd::water_depth, 0.0f);
    }
    if (const uint32_t interaction = read_u32(rdram, object + ob::interaction); interaction != 0) {
        uint16_t flags = read_u16(rdram, interaction + ia::flags);
        // The flag uses a looser test than the depth: it stays on up to 5 units above the surface,
        // provided in_water has not run out.
        const bool wet = read_s8(rdram, racer + rd::in_water) >= 1 && y < h + 5.0f;
        flags = wet ? (flags | interaction_in_water) : (flags & ~interaction_in_water);
        write_u16(rdram, interaction + ia::flags, flags);
    }
}

// Calls the one driver that belongs to the vehicle kind. It expects the inputs, gravity and water
// globals to be set for this racer already, because the drivers receive few of them as arguments.
void run_driver(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate, float scaled) {
    const int8_t kind = read_s8(rdram, racer + rd::vehicle);
    const auto drive = [&](recomp_func_ptr driver) { recomp::call(driver, rdram, ctx, rate, scaled, object, racer); };
    const auto boss = [&](recomp_func_ptr driver, uint32_t second) {
        // These drivers are given the addresses of the input and countdown globals, not their
        // values, so what they write there would be seen by the steps that follow.
        recomp::call(driver, rdram, ctx, rate, scaled, object, racer, racer_buttons_held, second, racer_countdown);
    };
    switch (kind) {
    case 0:
        drive(func_8004F7F4);
        break;
    case 1:
        drive(func_80046524);
        break;
    case 2:
        drive(func_80049794);
        break;
    case 3:
    case 10:
        drive(update_carpet);
        break;
    case 4:
        drive(func_8004CC20);
        break;
    case 5:
        boss(update_stompa, racer_buttons_pressed);
        break;
    case 6:
        boss(update_frosk, racer_buttons_pressed);
        break;
    case 7:
    case 8:
        // For kinds 7 and 8 the second address is that of the stick, where the other drivers of
        // this form take the pressed buttons.
        boss(update_cindral, racer_stick_x);
        break;
    case 11:
        boss(update_gurgler, racer_buttons_pressed);
        break;
    case 12:
        boss(update_gorvik, racer_buttons_pressed);
        break;
    case 13:
        boss(update_rocket, racer_buttons_pressed);
        break;
    default:
        break; // kinds 9, 14 and above, and negative ones, have no driver
    }
}

// The hub challenge's marker stands on the next gate.
void challenge_marker(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx,
                                                 int32_t{read_s8(rdram, racer + rd::next_checkpoint)},
                                                 int32_t{read_u8(rdram, racer + rd::alt_route)});
    // The marker is created once and then moved from gate to gate. If the spawn fails the field
    // stays 0, and the next passed gate tries again.
    if (read_u32(rdram, racer + rd::challenge_marker) == 0) {
        const recomp::StackFrame frame(ctx, 8);
        write_spawn_entry(rdram, frame.address(), marker_type, 0, 0, 0);
        const uint32_t marker = recomp::call<uint32_t>(spawn_object, rdram, ctx, frame.address(), 1);
        if (marker != 0) {
            write_u32(rdram, racer + rd::challenge_marker, marker);
            // The spawn entry lies on the stack frame that ends with this block. Clearing the
            // pointer keeps the marker from holding an address that will soon be reused.
            write_u32(rdram, marker + ob::spawn_entry, 0);
            write_u8(rdram, marker + ob::opacity, 128);
        }
    }
    const uint32_t marker = read_u32(rdram, racer + rd::challenge_marker);
    if (marker == 0) {
        return;
    }
    const uint32_t gate = read_u32(rdram, node + cp::object);
    // Vehicle kind 0 has its marker set 30 units below the gate's position, and the other kinds
    // have it exactly there.
    const float drop = read_s8(rdram, racer + rd::vehicle) == 0 ? marker_car_drop : 0.0f;
    write_f32(rdram, marker + ob::x_position, read_f32(rdram, gate + ob::x_position));
    write_f32(rdram, marker + ob::y_position, read_f32(rdram, gate + ob::y_position) - drop);
    write_f32(rdram, marker + ob::z_position, read_f32(rdram, gate + ob::z_position));
    write_s16(rdram, marker + game::records::obj_transform::y_rotation,
              read_s16(rdram, gate + game::records::obj_transform::y_rotation));
    write_s16(rdram, marker + game::records::obj_transform::x_rotation,
              read_s16(rdram, gate + game::records::obj_transform::x_rotation));
    // The position is written directly, so the level segment has to be copied along with it or the
    // marker would keep the segment of its former place.
    write_s16(rdram, marker + ob::segment_index, read_s16(rdram, gate + ob::segment_index));
}

// Tests whether the move from old to the present position went through the next gate. If not, it
// stores the test result and stops. If so, it advances the gate, the lap and the total count.
// func_80059208 undoes the same three when the racer drives back.
void checkpoints(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t header,
                 const Vec3& old) {
    // Saved first because the gate test is handed the address of this field and may rewrite it.
    const float before = f32_of(rdram, racer, rd::checkpoint_fraction);
    const int32_t r =
        recomp::call<int32_t>(checkpoint_is_passed, rdram, ctx, int32_t{read_s8(rdram, racer + rd::next_checkpoint)},
                              object, old.x, old.y, old.z, racer + rd::checkpoint_fraction, racer + rd::alt_route);
    if (r == checkpoint_far_off) {
        recomp::call(racer_update_progress, rdram, ctx, racer);
    }
    // The node is looked up after racer_update_progress, and next_checkpoint is read again for it,
    // so any change made there is taken into account.
    const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx,
                                                 int32_t{read_s8(rdram, racer + rd::next_checkpoint)},
                                                 int32_t{read_u8(rdram, racer + rd::alt_route)});
    const int8_t action =
        read_s8(rdram, node + cp::lane_action + static_cast<uint32_t>(read_s8(rdram, racer + rd::ai_route_byte)));
    // Real computer racers leave update_player_racer before this point. Here the index is computer
    // for a human's racer that was handed over this frame, after its finish or in demo mode.
    const bool ai_steered = read_s16(rdram, racer + rd::player_index) == computer;
    const int32_t laps = read_s8(rdram, header + lh::laps);
    if (ai_steered && action == lane_action_water_route && read_s8(rdram, racer + rd::in_water) != 0) {
        write_u8(rdram, racer + rd::alt_route, 1);
    }
    // This runs before the result of the gate test is looked at, so the lap is set as soon as such
    // a gate is the next one, not when it is passed.
    if (action == lane_action_last_lap) {
        write_s8(rdram, racer + rd::lap, static_cast<int8_t>(laps + 1));
    }
    if (r != 0) {
        // The fraction shrinks as the gate gets nearer, so a rise means going backwards. For a
        // self-steered racer the rise is dropped, which keeps it from being stepped back to an
        // earlier gate.
        if (ai_steered && f32_of(rdram, racer, rd::checkpoint_fraction) > before) {
            write_f32(rdram, racer + rd::checkpoint_fraction, before);
        }
        write_s16(rdram, racer + rd::checkpoint_test, static_cast<int16_t>(r));
        return;
    }
    if (ai_steered && action == lane_action_alt_route) {
        write_u8(rdram, racer + rd::alt_route, 1);
    }
    const int32_t count = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    int32_t next = read_s8(rdram, racer + rd::next_checkpoint) + 1;
    write_s8(rdram, racer + rd::next_checkpoint, static_cast<int8_t>(next));
    if (next >= count) {
        write_s8(rdram, racer + rd::next_checkpoint, 0);
        int32_t lap = read_s8(rdram, racer + rd::lap);
        // A lap counts only if some gates have been passed. A racer at gate 0 with no laps that
        // backs over the line has a count of -1, so crossing again brings the count back to 0
        // without giving a lap.
        if (read_s16(rdram, racer + rd::checkpoints_passed) >= 1 && lap < lap_cap) {
            write_s8(rdram, racer + rd::lap, static_cast<int8_t>(++lap));
        }
        // With 3 laps this is true when lap has just become 2. The flag makes the tempo change
        // happen once, even if the line is crossed again or another player reaches the last lap.
        if (human_being_updated(rdram) && lap + 1 == laps && read_u8(rdram, racer_final_lap_music) == 0 &&
            recomp::call<int32_t>(level_type, rdram, ctx) == 0) {
            recomp::call(music_tempo_set_relative, rdram, ctx, read_f32(rdram, final_lap_tempo));
            write_u8(rdram, racer_final_lap_music, 1);
        }
    }
    if (recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0 && human_being_updated(rdram)) {
        // Called after next_checkpoint has moved on, so the marker goes to the gate ahead and not
        // to the one just passed.
        challenge_marker(rdram, ctx, racer);
    }
    const int32_t passed = read_s16(rdram, racer + rd::checkpoints_passed);
    // The count stops a few laps beyond the race's length: with 20 gates and 3 laps it can reach
    // 120. This bounds a racer that keeps circling after the finish.
    if (passed < count * (laps + 3)) {
        write_s16(rdram, racer + rd::checkpoints_passed, static_cast<int16_t>(passed + 1));
    }
    write_s16(rdram, racer + rd::checkpoint_test, checkpoint_test_passed);
}

// Moves the squish towards its target by an eighth of the gap plus a fixed step. The eighth alone
// would get ever closer without arriving, so the step is what ends the movement.
void squish(uint8_t* rdram, uint32_t racer, float scaled, uint32_t grow = squish_grow_step,
            uint32_t shrink = squish_shrink_step) {
    const float t = f32_of(rdram, racer, rd::squish_target);
    const float s = f32_of(rdram, racer, rd::squish);
    const float step = read_f32(rdram, t < s ? shrink : grow);
    const float next = s + ((t - s) * 0.125f + step) * scaled;
    // The sign of the step tells which way the movement goes, so a shrink step has to be negative
    // and a grow step positive. Reaching or passing the target snaps to it.
    if ((step < 0.0f && next <= t) || (step > 0.0f && next >= t)) {
        write_f32(rdram, racer + rd::squish, t);
        // The target then returns to 1, so a racer that was squashed to 0.5 starts growing back by
        // itself. At rest, value and target are both 1 and this branch simply repeats.
        write_f32(rdram, racer + rd::squish_target, 1.0f);
    } else {
        write_f32(rdram, racer + rd::squish, next);
    }
}

void head(uint8_t* rdram, uint32_t racer, int32_t rate) {
    const int32_t angle = read_s16(rdram, racer + rd::head_angle);
    // The head covers an eighth of the gap per tick, at most 2048 per call: a gap of 800 at rate 2
    // gives a step of 200. The shift rounds down, so a positive gap of 3 at rate 2 gives no step
    // at all.
    const int32_t d = clamp_i(((read_s16(rdram, racer + rd::head_target) - angle) * rate) >> 3, -2048, 2048);
    const int32_t fixed = read_s16(rdram, head_angle_override);
    // A non-zero override takes the place of the step, not of the angle, so the head turns on by
    // that amount at every call.
    write_s16(rdram, racer + rd::head_angle, static_cast<int16_t>(angle + (fixed != 0 ? fixed : d)));
}

// The first press opens a window of 22 ticks, and a second press inside it sets the flag and
// closes the window. The flag is not cleared here, so whoever uses it has to reset it.
void r_double_tap(uint8_t* rdram, uint32_t racer, int32_t rate) {
    if ((read_u32(rdram, racer_buttons_pressed) & button_r) != 0) {
        if (read_s8(rdram, racer + rd::r_tap_window) != 0) {
            write_s8(rdram, racer + rd::r_double_tap, 1);
            write_s8(rdram, racer + rd::r_tap_window, 0);
        } else {
            write_s8(rdram, racer + rd::r_tap_window, 22);
        }
    }
    const int32_t window = read_s8(rdram, racer + rd::r_tap_window);
    // The lowering also applies in the call that opened the window, so at rate 2 the first press
    // leaves 20.
    write_s8(rdram, racer + rd::r_tap_window, static_cast<int8_t>(window >= 1 ? window - rate : 0));
}

// Keeps the hum for the larger part of the shield's time. It starts or follows while at least 61
// ticks remain and is stopped below that, so the last stretch is silent. The handle in
// shield_sound tells whether a hum is playing.
void shield(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const int32_t timer = read_s16(rdram, racer + rd::shield_timer);
    if (timer <= 0) {
        return;
    }
    const auto at = position_of(rdram, object);
    const uint32_t hum = read_u32(rdram, racer + rd::shield_sound);
    if (timer < shield_hum_end) {
        if (hum != 0) {
            recomp::call(audspat_point_stop, rdram, ctx, hum);
            write_u32(rdram, racer + rd::shield_sound, 0);
        }
    } else if (hum != 0) {
        recomp::call(audspat_point_set_position, rdram, ctx, hum, at.x, at.y, at.z);
    } else if (read_u32(rdram, racer + rd::engine_sound) != 0) {
        recomp::call(audspat_play_sound_at_position, rdram, ctx, shield_hum, at.x, at.y, at.z, uint8_t{1},
                     racer + rd::shield_sound);
    }
    write_s16(rdram, racer + rd::shield_timer, static_cast<int16_t>(timer - rate));
    // The level is cleared in the same call that spends the timer. The stored timer can be
    // negative, which the test at the top treats as spent.
    if (timer - rate <= 0) {
        write_s8(rdram, racer + rd::shield_level, 0);
    }
}

void follow_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const auto at = position_of(rdram, object);
    if (const uint32_t point = read_u32(rdram, racer + rd::sound_point); point != 0) {
        recomp::call(audspat_point_set_position, rdram, ctx, point, at.x, at.y, at.z);
    }
    // The player number has been put back by the time this runs, so player 0 still meets the test
    // after finishing, when its racer is steered for it.
    if (recomp::call<int32_t>(is_in_time_trial, rdram, ctx) != 0 && read_s16(rdram, racer + rd::player_index) == 0 &&
        read_s32(rdram, racer_countdown) == 0) {
        recomp::call(timetrial_ghost_write, rdram, ctx, object, rate);
    }
    if (const uint32_t point = read_u32(rdram, racer + rd::voice_point); point != 0) {
        recomp::call(audspat_point_set_position, rdram, ctx, point, at.x, at.y, at.z);
    }
}

// The race-position arrow that registered with the racer follows it.
void placed_object(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    const uint32_t placed = read_u32(rdram, racer + rd::place_object);
    if (placed == 0 || read_s32(rdram, racer_countdown) != 0) {
        return;
    }
    const auto at = position_of(rdram, object);
    const uint32_t heights = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_place_height);
    // One height byte per character is added to the racer's y, so the arrow sits at a height
    // fitting that character.
    write_f32(rdram, placed + ob::x_position, at.x);
    write_f32(rdram, placed + ob::z_position, at.z);
    write_f32(rdram, placed + ob::y_position,
              at.y + read_s8(rdram, heights + static_cast<uint32_t>(read_s8(rdram, racer + rd::character_id))));
    const float distance = read_f32(rdram, object + ob::sort_key);
    float scale = distance / read_f32(rdram, place_scale_divisor);
    // The arrow is hidden when the distance is small or the mirror cheat is on. The flag is only
    // set here and never cleared.
    if (distance < read_f64(rdram, place_hide_distance) ||
        (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_mirror) != 0) {
        write_u16(rdram, placed + ob::flags, read_u16(rdram, placed + ob::flags) | hidden_flag);
    }
    // The scale grows with distance and does not fall below 1: at three times the divisor the
    // arrow is drawn at scale 3, and anything nearer than the divisor uses 1.
    if (scale < 1.0f) {
        scale = 1.0f;
    }
    write_f32(rdram, placed + ob::scale, scale);
    // The registration lasts for one use, so the arrow must register again to be moved in a later
    // frame. While the countdown runs the early return keeps the registration.
    write_u32(rdram, racer + rd::place_object, 0);
}

void delayed_sound(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    const uint16_t id = read_u16(rdram, racer + rd::delayed_sound);
    if (id == 0) {
        return;
    }
    const int32_t timer = read_u8(rdram, racer + rd::delayed_sound_timer);
    // A timer equal to or below the rate plays the sound now, so a timer of 0 means the next
    // update. The byte can't wrap, since the subtraction is done just when the timer is larger.
    if (timer > rate) {
        write_u8(rdram, racer + rd::delayed_sound_timer, static_cast<uint8_t>(timer - rate));
        return;
    }
    write_u8(rdram, racer + rd::delayed_sound_timer, 0);
    const auto at = position_of(rdram, object);
    if (read_s16(rdram, racer + rd::player_index) != computer) {
        recomp::call(sound_play_spatial, rdram, ctx, id, at.x, at.y, at.z, uint32_t{0});
    } else {
        recomp::call(audspat_play_sound_at_position, rdram, ctx, id, at.x, at.y, at.z, uint8_t{4}, uint32_t{0});
    }
    // Clearing the id makes the sound play once and frees the slot for another.
    write_u16(rdram, racer + rd::delayed_sound, 0);
}

} // namespace

// (object, rate).
RECOMP_FUNC void update_player_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_player_racer", game::vram::update_player_racer);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t racer = racer_of(rdram, object);

    // These globals describe the racer being updated and are shared by all racers, so a value left
    // by the previous one must not be used before it has been set here.
    write_s32(rdram, racer_viewport_count, recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) + 1);
    write_u8(rdram, racer_ground_surface, 0);
    write_s32(rdram, racer_countdown, recomp::call<int32_t>(get_race_countdown, rdram, ctx));

    for (const uint32_t v : {object + ob::x_velocity, object + ob::y_velocity, object + ob::z_velocity,
                             racer + rd::forward_speed, racer + rd::side_speed}) {
        clamp_f32(rdram, v, -speed_limit, speed_limit);
    }
    // func_80059208 uses one minus this fraction, so the bounds let that progress run from one
    // gate interval behind to one beyond.
    clamp_f32(rdram, racer + rd::checkpoint_fraction, -1.0f, 2.0f);
    if (read_u8(rdram, racer + rd::surface_kind) == surface_kind_slope) {
        write_s8(rdram, racer + rd::tumble_state, 0);
    }
    float scaled = static_cast<float>(rate);
    if (read_s32(rdram, game::data::tv_type) == 0) {
        // TV type 0 is PAL, whose frames come less often. From here on scaled drives the
        // floating-point movement, while the integer timers keep using the plain rate.
        scaled = static_cast<float>(scaled * read_f64(rdram, pal_rate_factor));
    }
    const int32_t crash = read_s8(rdram, racer + rd::crash_timer) - rate;
    write_s8(rdram, racer + rd::crash_timer, static_cast<int8_t>(crash < 0 ? 0 : crash));
    write_u32(rdram, object + ob::particle_flags, 0);
    const int32_t particles = read_s8(rdram, racer + rd::particle_timer);
    write_s8(rdram, racer + rd::particle_timer, static_cast<int8_t>(particles > 0 ? particles - rate : 0));
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    // Reset to the level's value in each update, because height_limit can only lower it. Without
    // this the lowest ceiling met so far would stay for good.
    write_f32(rdram, racer_height_limit, read_f32(rdram, header + header_height_limit));
    write_u8(rdram, racer + rd::a_released, 0);
    if (read_s16(rdram, racer + rd::player_index) == computer) {
        recomp::call(update_AI_racer, rdram, ctx, object, racer, rate, scaled);
        // A computer racer gets the shared preparation above and nothing below, including the
        // resets at the end of the human update.
        return;
    }

    if (read_s32(rdram, racer_countdown) == 0 && read_s16(rdram, racer + rd::player_index) == 0 &&
        (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_position) != 0) {
        const auto at = position_of(rdram, object);
        recomp::call(render_printf, rdram, ctx, position_format, static_cast<double>(at.x), static_cast<double>(at.y),
                     static_cast<double>(at.z));
        recomp::call(set_render_printf_background_colour, rdram, ctx, 0, 0, 0, 128);
    }
    if (recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
        write_s16(rdram, racer_npc_blend, 0);
    }
    const int32_t mode = recomp::call<int32_t>(get_game_mode, rdram, ctx);
    if (read_s32(rdram, racer_countdown) != 0) {
        // Drawn again in every frame of the countdown, so the last draw before the start is the
        // one that counts. It lies around 120, from about 60 to 180.
        write_s16(rdram, racer + rd::ai_action_timer,
                  static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, -60, 60) + 120));
    } else if (const float t = read_f32(rdram, racer_post_start_timer); t > 0.0f) {
        write_f32(rdram, racer_post_start_timer, t - scaled);
    } else {
        write_f32(rdram, racer_post_start_timer, 0.0f);
    }
    count_down_s16(rdram, racer + rd::hit_recover_timer, rate, false);
    character_factors(rdram, ctx, racer);
    surface_effects(rdram, ctx, racer, scaled);
    const uint32_t object_header = read_u32(rdram, object + ob::header);
    // Must follow character_factors, which uses the same global for its tables and leaves it
    // pointing at the last one.
    write_u32(rdram, racer_misc_asset,
              recomp::call<uint32_t>(get_misc_asset, rdram, ctx,
                                     int32_t{read_u8(rdram, object_header + header_racer_asset)}));
    write_u32(rdram, racer_vehicle_asset,
              recomp::call<uint32_t>(get_misc_asset, rdram, ctx,
                                     int32_t{read_u8(rdram, object_header + header_vehicle_asset)}));
    // A tumble ends once the racer isn't rising fast and either has at least three ground contacts
    // or is in water. Both come from the previous frame, as the water step and the driver run
    // later.
    if (read_f32(rdram, object + ob::y_velocity) < 4.0f &&
        (read_s8(rdram, racer + rd::ground_contacts) > 2 || f32_of(rdram, racer, rd::water_depth) != 0.0f)) {
        write_s8(rdram, racer + rd::tumble_state, 0);
    }
    // Taken before the driver moves the object. The gate test and func_80018CE0 need the start of
    // this frame's movement.
    const Vec3 old = position_of(rdram, object);
    count_down_s16(rdram, racer + rd::position_flash_timer, rate, true);

    const int16_t player = read_s16(rdram, racer + rd::player_index);
    recomp::call(set_active_camera, rdram, ctx, int32_t{player});
    write_u32(rdram, racer_camera, recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx));
    write_s8(rdram, racer + rd::frame_counter, static_cast<int8_t>(read_s8(rdram, racer + rd::frame_counter) + 1));
    // Keeps the real player number while player_index may be changed to computer below. It is put
    // back after the checkpoints, so a return added in between would leave the racer a computer
    // one for good.
    write_s32(rdram, racer_current_player, player);
    // A finished racer, or any in demo mode, is steered by the pathing code for the rest of its
    // frame's inputs while still using this human update.
    if (read_s8(rdram, racer + rd::finished) == 1 || mode == demo_mode) {
        write_s8(rdram, racer + rd::ai_route_byte, 1);
        write_s16(rdram, racer + rd::player_index, computer);
        write_u8(rdram, racer + rd::ai_action, 0);
        if (read_s16(rdram, racer + rd::shield_timer) >= 6) {
            // Shortens a running shield to its last 5 ticks. That is also below the point where
            // the hum is stopped.
            write_s16(rdram, racer + rd::shield_timer, 5);
        }
    }
    if (read_s16(rdram, racer + rd::player_index) == computer) {
        recomp::call(racer_AI_pathing_inputs, rdram, ctx, object, racer, rate);
    } else if (read_u32(rdram, racer + rd::door_state) != 0) {
        recomp::call(racer_enter_door, rdram, ctx, racer, rate);
    } else {
        read_controller(rdram, ctx, racer);
    }
    // Must be checked before input_lock, which zeroes the held buttons. Later, every locked racer
    // would look as if A had been let go.
    if ((read_u32(rdram, racer_buttons_held) & button_a) == 0) {
        write_u8(rdram, racer + rd::a_released, 1);
    }
    input_lock(rdram, ctx, object, racer, rate);
    wobble(rdram, ctx, racer, rate);
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        recomp::call(racer_activate_magnet, rdram, ctx, object, racer, rate);
    }
    if (read_s32(rdram, racer_countdown) != 0) {
        const int8_t type = read_s8(rdram, header + lh::race_type);
        // For these race types the stick and held buttons are dead during the countdown, including
        // what wobble has just added. Other types can be steered before the start.
        if (type == 0 || type == 3 || type == 8) {
            clear_inputs(rdram, false);
        }
    } else {
        lap_time(rdram, ctx, racer, header, rate);
    }
    if (human_being_updated(rdram)) {
        write_u32(rdram, racer_camera, recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx));
    }
    height_limit(rdram, ctx, object);
    // Kind 1 skips the water step, so its water fields and racer_on_water stay as they were.
    if (read_s8(rdram, racer + rd::vehicle) != 1) {
        water(rdram, ctx, object, racer);
    }
    recomp::call(set_collision_mode, rdram, ctx, 0);
    run_driver(rdram, ctx, object, racer, rate, scaled);
    // Checked after the driver, so a magnet that ran out at any earlier step of this frame has its
    // sound stopped at once.
    if (read_s8(rdram, racer + rd::magnet_timer) == 0 && read_u32(rdram, racer + rd::magnet_sound) != 0) {
        recomp::call(sndp_stop, rdram, ctx, read_u32(rdram, racer + rd::magnet_sound));
        write_u32(rdram, racer + rd::magnet_sound, 0);
    }
    // The level's own cap is applied after the driver, whose result it has to bound. A limit of 20
    // keeps the speed between -20 and 20, and 0 means no extra cap.
    if (const int32_t limit = read_s8(rdram, header + header_speed_limit); limit != 0) {
        clamp_f32(rdram, racer + rd::forward_speed, static_cast<float>(-limit), static_cast<float>(limit));
    }
    if (mode != demo_mode || recomp::call<int32_t>(racetype_demo, rdram, ctx) != 0) {
        recomp::call(racer_sound_update, rdram, ctx, object, read_u32(rdram, racer_buttons_pressed),
                     read_u32(rdram, racer_buttons_held), rate);
    }
    checkpoints(rdram, ctx, object, racer, header, old);
    if (recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
        if (const uint32_t marker = read_u32(rdram, racer + rd::challenge_marker); marker != 0) {
            write_s16(rdram, marker + ob::animation_frame,
                      static_cast<int16_t>(read_s16(rdram, marker + ob::animation_frame) + rate * 8));
        }
        // This offset is still last frame's, because func_80059208 updates it further down.
        const int32_t side = read_s16(rdram, racer + rd::track_offset_x);
        if (side > challenge_leash || side < -challenge_leash) {
            recomp::call(mode_end_dav_race, rdram, ctx, 2);
        }
    }
    recomp::call(func_80018CE0, rdram, ctx, object, old.x, old.y, old.z, rate);
    // Relies on the gate and fraction that checkpoints has just written, so it can't be moved
    // above that call.
    recomp::call(func_80059208, rdram, ctx, object, racer, rate);
    if (read_s8(rdram, racer + rd::finished) == 1 && read_s8(rdram, racer + rd::finish_frames) < 60) {
        // The counter stops at the first value of 60 or more: at rate 2, 59 becomes 61 and stays
        // there.
        write_s8(rdram, racer + rd::finish_frames,
                 static_cast<int8_t>(read_s8(rdram, racer + rd::finish_frames) + rate));
    }
    if (const int32_t drop = read_s8(rdram, racer + rd::banana_drop); drop >= 1) {
        recomp::call(drop_bananas, rdram, ctx, object, racer, drop);
    }
    // The real number has to be back before the camera step and the sound steps, which tell
    // players apart by it.
    write_s16(rdram, racer + rd::player_index, static_cast<int16_t>(read_s32(rdram, racer_current_player)));
    recomp::call(update_player_camera, rdram, ctx, object, racer, scaled);
    write_u8(rdram, racer_npc_camera, 0);
    if (read_u32(rdram, racer + rd::stop_request) != 0) {
        // The request lives for one update. It has already locked the inputs above, and clearing
        // it here together with the speeds lets the next update start from a standstill with the
        // controls free.
        write_u32(rdram, racer + rd::stop_request, 0);
        write_f32(rdram, racer + rd::forward_speed, 0.0f);
        write_f32(rdram, racer + rd::side_speed, 0.0f);
    }
    squish(rdram, racer, scaled);
    head(rdram, racer, rate);
    r_double_tap(rdram, racer, rate);
    shield(rdram, ctx, object, racer, rate);
    follow_sounds(rdram, ctx, object, racer, rate);
    // The lock is a global cleared by each human racer's update, so it has to be set again for
    // every update that should be locked.
    write_u8(rdram, racer_input_disabled, 0);
    placed_object(rdram, ctx, object, racer);
    write_u8(rdram, racer + rd::surface_kind, surface_kind_none);
    recomp::call(set_racer_tail_lights, rdram, ctx, racer);
    delayed_sound(rdram, ctx, object, racer, rate);
    const int8_t type = read_s8(rdram, header + lh::race_type);
    const bool banded = (type & race_type_arena_bit) != 0 && type != race_type_no_bands;
    const float y = read_f32(rdram, object + ob::y_position);
    write_s8(rdram, racer + rd::elevation_band,
             static_cast<int8_t>(banded ? recomp::call<int32_t>(obj_elevation, rdram, ctx, y) : 0));
    // The timer index only goes up. A racer that backs over the line loses the lap, but its time
    // keeps running in the slot it had already reached.
    if (read_s8(rdram, racer + rd::lap) > read_s8(rdram, racer + rd::lap_timer_index)) {
        write_s8(rdram, racer + rd::lap_timer_index, read_s8(rdram, racer + rd::lap));
    }
}

// (object, racer data, rate): the racer's place across the course, in units of the
// gates' half-widths, and its wrong-way count.
RECOMP_FUNC void func_80059208(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80059208", game::vram::func_80059208);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const int32_t count = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
    // Without gates there is nothing to measure, and the index wrapping below needs a positive
    // count.
    if (count == 0) {
        return;
    }
    // On level 0 a gate index beyond the present count is treated as left over, and progress
    // starts again from nothing. Otherwise the node lookups below would go past the last gate.
    if (recomp::call<int32_t>(level_id, rdram, ctx) == 0 &&
        read_s8(rdram, racer + rd::next_checkpoint) >= count) {
        write_s8(rdram, racer + rd::lap, 0);
        write_s8(rdram, racer + rd::next_checkpoint, 0);
        write_s16(rdram, racer + rd::checkpoints_passed, 0);
    }
    const int32_t next = read_s8(rdram, racer + rd::next_checkpoint);
    const int32_t alt = read_u8(rdram, racer + rd::alt_route);
    const auto node = [&](int32_t i) { return recomp::call<uint32_t>(get_checkpoint_node, rdram, ctx, i); };
    const auto route_node = [&](int32_t i) {
        return recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx, i, alt);
    };
    // Corrects by a single lap, which is enough for the indices used here, from two gates behind,
    // as long as there are at least two gates.
    const auto wrapped = [&](int32_t i) { return i < 0 ? i + count : (i >= count ? i - count : i); };
    // Progress from the previous gate to the next: 0 at the one behind, 1 at the one ahead.
    float f = 1.0f - f32_of(rdram, racer, rd::checkpoint_fraction);
    if (f < read_f64(rdram, step_back_threshold)) {
        // The racer has gone back past its previous gate, so the bookkeeping of checkpoints is
        // reversed. With 20 gates, going back from gate 0 gives gate 19 and one lap less, but
        // never less than 0.
        int32_t back = next - 1;
        if (back < 0) {
            back = count - 1;
            if (read_s8(rdram, racer + rd::lap) >= 1) {
                write_s8(rdram, racer + rd::lap, static_cast<int8_t>(read_s8(rdram, racer + rd::lap) - 1));
            }
        }
        write_s8(rdram, racer + rd::next_checkpoint, static_cast<int8_t>(back));
        const int32_t passed = read_s16(rdram, racer + rd::checkpoints_passed);
        // Stops at -32000, so endless reversing can't wrap the 16-bit count round to a large
        // positive one.
        if (passed >= -31999) {
            write_s16(rdram, racer + rd::checkpoints_passed, static_cast<int16_t>(passed - 1));
        }
        // The alternative route is dropped once the gate stepped back to, or the one before it,
        // has no alternative node, which -1 marks.
        if (alt != 0 && (read_s8(rdram, node(back) + cp::alt_index) == -1 ||
                         read_s8(rdram, node(wrapped(back - 1)) + cp::alt_index) == -1)) {
            write_u8(rdram, racer + rd::alt_route, 0);
        }
        // The interval has changed, so the fraction no longer fits it. The offsets and the
        // wrong-way count wait for the next update.
        return;
    }
    if (f < 0.0f) {
        f = 0.0f;
    }
    // The width is blended between the two gates: widths 100 and 200 at progress 0.25 give 125.
    const float w_before = read_f32(rdram, node(next - 1 < 0 ? count - 1 : next - 1) + cp::scale);
    const float width = w_before + f * (read_f32(rdram, route_node(next) + cp::scale) - w_before);

    constexpr uint32_t points = 5;
    // Room for five x, five y and five z values and one word for the slope, 64 bytes in all. The
    // spline function takes addresses in game memory, so the points can't be host variables.
    const recomp::StackFrame frame(ctx, 4 * (3 * points + 1));
    const uint32_t xs = frame.address(), ys = xs + 4 * points, zs = ys + 4 * points, slope = zs + 4 * points;
    const float side = static_cast<float>(read_s16(rdram, racer + rd::track_offset_x));
    const float up = static_cast<float>(read_s16(rdram, racer + rd::track_offset_y));
    // The points run from two gates behind the next one to two gates ahead. The last is needed
    // just when progress has gone past the next gate.
    int32_t index = wrapped(next - 2);
    for (uint32_t i = 0; i < points; ++i) {
        const uint32_t n = route_node(index);
        const float w = read_f32(rdram, n + cp::scale);
        // Shifts the gate's centre sideways along its normal turned by a quarter, using the
        // racer's stored offset. The curve therefore runs along the racer's own line and not the
        // middle of the course.
        write_f32(rdram, xs + 4 * i, read_f32(rdram, n + cp::x) + w * read_f32(rdram, n + cp::normal_x + 8) * side);
        write_f32(rdram, ys + 4 * i, read_f32(rdram, n + cp::x + 4) + w * up);
        write_f32(rdram, zs + 4 * i, read_f32(rdram, n + cp::x + 8) - w * read_f32(rdram, n + cp::normal_x) * side);
        index = index + 1 >= count ? 0 : index + 1;
    }
    float t = f;
    int32_t start = 0;
    // Past the next gate the curve moves on by one point: progress 1.25 becomes start 1 with t at
    // 0.25.
    if (t >= 1.0f) {
        start = 1;
        t -= 1.0f;
    }
    const float px = recomp::call<float>(cubic_spline_interpolation, rdram, ctx, xs, start, t, slope);
    // All three calls write their slope to the same word, so dx must be read before the y call
    // overwrites it. The y slope isn't used, and dz is read after the z call.
    float dx = read_f32(rdram, slope);
    const float py = recomp::call<float>(cubic_spline_interpolation, rdram, ctx, ys, start, t, slope);
    const float pz = recomp::call<float>(cubic_spline_interpolation, rdram, ctx, zs, start, t, slope);
    float dz = read_f32(rdram, slope);
    // Reduces the course direction to unit length in the ground plane. A zero length is left
    // alone, which avoids a division by zero.
    if (const float length = std::sqrt(dx * dx + dz * dz); length != 0.0f) {
        dx /= length;
        dz /= length;
    }

    const int32_t a = recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz);
    // The half turn brings the course angle and the racer's heading to the same convention, and
    // wrapping keeps the difference within half a turn. Within 16384, a quarter turn, the racer
    // counts as facing the right way.
    const int32_t d = wrap_angle(a - read_s16(rdram, racer + rd::heading) - 0x8000);
    const int32_t wrong = read_u8(rdram, racer + rd::wrong_way);
    if (d <= 16384 && d >= -16384) {
        write_u8(rdram, racer + rd::wrong_way, 0);
    } else if (read_s8(rdram, racer + rd::finished) != 0) {
        write_u8(rdram, racer + rd::wrong_way, 0);
    } else if (wrong < 200 && f32_of(rdram, racer, rd::forward_speed) <= -1.0f) {
        write_u8(rdram, racer + rd::wrong_way, static_cast<uint8_t>(wrong + rate));
    }

    const auto at = position_of(rdram, object);
    // The sideways gap is the cross product of the course direction with the vector from the curve
    // point to the racer, in widths. With the course along +z, a racer 200 units towards +x at
    // width 100 gives -2.
    float s = -(((dz * at.x - dx * at.z) - (dz * px - dx * pz)) / width);
    s = s < -5.0f ? -5.0f : (s > 5.0f ? 5.0f : s);
    write_s16(rdram, racer + rd::track_offset_x,
              static_cast<int16_t>(read_s16(rdram, racer + rd::track_offset_x) + do_trunc_w_s(s)));
    float v = (at.y - py) / width;
    // Height is allowed a much larger correction per call than the side, 100 against 5.
    v = v < -100.0f ? -100.0f : (v > 100.0f ? 100.0f : v);
    write_s16(rdram, racer + rd::track_offset_y,
              static_cast<int16_t>(read_s16(rdram, racer + rd::track_offset_y) + do_trunc_w_s(v)));
}

namespace game::racers {

void run_vehicle_driver(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate,
                        float scaled) {
    run_driver(rdram, ctx, object, racer, rate, scaled);
}
// The last two arguments are addresses in game memory, of an f64 factor and an f32 gravity for the
// stunned case, so a caller can supply its own tuning values.
void load_character_factors(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t factor, uint32_t stunned) {
    character_factors(rdram, ctx, racer, factor, stunned);
}
// Call it once, after load_character_factors for the same racer, because it changes the gravity
// global in place.
void apply_surface_pads(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float scaled) {
    surface_effects(rdram, ctx, racer, scaled);
}
// The arguments grow and shrink are addresses of f32 steps. The value at shrink must be negative
// and the one at grow positive for the movement to end.
void settle_squish(uint8_t* rdram, uint32_t racer, float scaled, uint32_t grow, uint32_t shrink) {
    squish(rdram, racer, scaled, grow, shrink);
}
void turn_head(uint8_t* rdram, uint32_t racer, int32_t rate) { head(rdram, racer, rate); }
void shield_hum_follow(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate) {
    shield(rdram, ctx, object, racer, rate);
}

} // namespace game::racers
