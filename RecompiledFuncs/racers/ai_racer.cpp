// One frame of a computer racer. Near a human racer (or held there by a timer) it is
// driven like a player's racer: the computer's inputs, the vehicle physics and the
// geometric checkpoint test. Far from every human racer it slides along the checkpoint
// spline instead (ai_far_movement.cpp), which costs no physics, collision or input
// generation. Both ways share the progress fields, so either continues where the
// other stopped.
#include <cstdint>

#include "racer_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace lh = game::records::level_header;
namespace cp = game::records::checkpoint_node;
using game::objects::position_of, game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image.
constexpr uint32_t speed_factor_scale = 0x800E6ED0;  // f64
constexpr uint32_t stunned_speed = 0x800E6ED8;       // f32
constexpr uint32_t far_distance = 0x800E6EDC;        // f32: the distance without a human racer
constexpr uint32_t second_player_from = 0x800E6EE0;  // f64
constexpr uint32_t stunned_slow_down = 0x800E6EE8;   // f32
constexpr uint32_t near_distance = 0x800E6EF0;       // f64: squared
constexpr uint32_t slow_gate_factor = 0x800E6F30;    // f64
constexpr uint32_t squish_grow = 0x800E6F38;         // f32
constexpr uint32_t squish_shrink = 0x800E6F3C;       // f32
constexpr uint32_t arrow_scale_divisor = 0x800E6F40; // f32
constexpr uint32_t arrow_hide_speed = 0x800E6F48;    // f64

constexpr int32_t asset_place_height = 0, asset_pathing = 33;
constexpr uint32_t header_vehicle_asset = 0x5D; // byte of the racer's ObjectHeader
constexpr uint32_t button_accelerate = 0x8000;
// Stored in the racer's particle_timer, where any nonzero value selects the full physics path
// instead of the spline.
constexpr int8_t full_simulation_ticks = 30;
constexpr int32_t demo_mode = 1;
constexpr int32_t vehicle_hovercraft = 1, vehicle_loop = 4;
constexpr uint8_t level_always_simulated = 0x40;
constexpr int8_t gate_alt_route = 2, gate_slow = 4, gate_simulate = 5, gate_last_lap = 6;
constexpr int32_t checkpoint_stepped_back = -100;
constexpr uint8_t surface_kind_slope = 1, surface_kind_none = 255;
constexpr int32_t slope_pad_stick_y = 60;
constexpr uint16_t hidden_flag = 0x4000;

// A positive timer drops by the rate and may land below zero for one call: 1 at rate 2 becomes -1,
// and the next call writes 0. Readers therefore have to test for "greater than zero" when they ask
// whether it still runs.
void count_down(uint8_t* rdram, uint32_t address, int32_t rate, bool is_byte) {
    const int32_t t = is_byte ? read_s8(rdram, address) : read_s16(rdram, address);
    const int32_t next = t > 0 ? t - rate : 0;
    if (is_byte) {
        write_s8(rdram, address, static_cast<int8_t>(next));
    } else {
        write_s16(rdram, address, static_cast<int16_t>(next));
    }
}

void timers(uint8_t* rdram, recomp_context* ctx, uint32_t racer, int32_t rate) {
    count_down(rdram, racer + rd::crash_timer, rate, true);
    count_down(rdram, racer + rd::hit_recover_timer, rate, false);
    // Redrawn on every frame of the countdown, so the racer starts with a delay somewhere between
    // 60 and 180 rather than one that has already partly run out.
    if (read_s32(rdram, racer_countdown) != 0) {
        write_s16(rdram, racer + rd::ai_action_timer,
                  static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, -60, 60) + 120));
    }
    // This timer is clamped inside the same frame, unlike count_down: 1 at rate 2 becomes 0, not
    // -1.
    if (const int32_t flash = read_s16(rdram, racer + rd::position_flash_timer); flash > 0) {
        write_s16(rdram, racer + rd::position_flash_timer, static_cast<int16_t>(flash - rate < 0 ? 0 : flash - rate));
    }
    // Kept in a signed byte, so the count wraps from 127 to -128.
    write_s8(rdram, racer + rd::frame_counter, static_cast<int8_t>(read_s8(rdram, racer + rd::frame_counter) + 1));
}

// One true condition is enough to force full physics for this racer, however far away the human
// racers are. The two game calls come first and the rest is skipped as soon as one test holds.
bool must_simulate(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t header) {
    return recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0 ||
           recomp::call<int32_t>(func_80023568, rdram, ctx) != 0 ||
           read_s8(rdram, racer + rd::vehicle) == vehicle_loop || read_f32(rdram, racer_post_start_timer) > 120.0f ||
           read_s32(rdram, racer_countdown) != 0 ||
           (read_u8(rdram, header + lh::race_type) & level_always_simulated) != 0;
}

// Height is ignored and no root is taken, so the thresholds compared with this result have to be
// squared distances too.
float squared_horizontal(const uint8_t* rdram, uint32_t a, uint32_t b) {
    const auto p = position_of(rdram, a), q = position_of(rdram, b);
    const float dx = p.x - q.x, dz = p.z - q.z;
    return dx * dx + dz * dz;
}

// The squared horizontal distance to the first player, or to the second when the first
// is absent or not near; the constant when neither plays.
float human_distance(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    // This value survives when neither human racer is found, which makes the caller treat the
    // racer as far away.
    float d = read_f32(rdram, far_distance);
    uint32_t first = 0, second = 0;
    {
        // The list call writes the number of racers to the first word of this stack space, so the
        // count must be read while the frame is still alive.
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t list = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        const int32_t count = read_s32(rdram, frame.address());
        for (int32_t i = 0; list != 0 && i < count; ++i) {
            const uint32_t other = read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
            // Player indices other than 0 and 1, which includes the computer racers' -1, are
            // passed over.
            const int16_t player = read_s16(rdram, racer_of(rdram, other) + rd::player_index);
            if (player == 0) {
                first = other;
            } else if (player == 1) {
                second = other;
            }
        }
    }
    if (first != 0) {
        d = squared_horizontal(rdram, object, first);
    }
    // Without a first player d still holds the far constant, and that is what gets compared here.
    // When the test holds, the second player's distance replaces d; the two are not reduced to the
    // smaller one.
    if (second != 0 && d >= read_f64(rdram, second_player_from)) {
        d = squared_horizontal(rdram, object, second);
    }
    return d;
}

void clear_inputs(uint8_t* rdram) {
    for (const uint32_t word :
         {racer_buttons_held, racer_buttons_pressed, racer_buttons_released, racer_stick_x, racer_stick_y}) {
        write_u32(rdram, word, 0);
    }
}

void checkpoints(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t header,
                 const Vec3& old) {
    // The call below receives the address of checkpoint_fraction and can rewrite it, so the old
    // value is saved first for the comparison further down.
    const float before = read_f32(rdram, racer + rd::checkpoint_fraction);
    // Zero means the checkpoint was passed. Other results are stored in checkpoint_test, and one
    // of them, checkpoint_stepped_back, also asks for the progress to be worked out again.
    const int32_t r =
        recomp::call<int32_t>(checkpoint_is_passed, rdram, ctx, int32_t{read_s8(rdram, racer + rd::next_checkpoint)},
                              object, old.x, old.y, old.z, racer + rd::checkpoint_fraction, racer + rd::alt_route);
    if (r == checkpoint_stepped_back) {
        recomp::call(racer_update_progress, rdram, ctx, racer);
    }
    const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx,
                                                 int32_t{read_s8(rdram, racer + rd::next_checkpoint)},
                                                 int32_t{read_u8(rdram, racer + rd::alt_route)});
    // Each checkpoint node has one action byte per lane, chosen by ai_route_byte. Apart from
    // gate_alt_route, the actions below apply on every frame in which this is the next checkpoint,
    // not just when it is passed.
    const int8_t kind =
        read_s8(rdram, node + cp::lane_action + static_cast<uint32_t>(read_s8(rdram, racer + rd::ai_route_byte)));
    const int32_t laps = read_s8(rdram, header + lh::laps);
    if (kind == gate_simulate) {
        // Refilling the timer keeps full physics on for the next frame even when no human racer is
        // near.
        write_s8(rdram, racer + rd::particle_timer, full_simulation_ticks);
        if (read_s8(rdram, racer + rd::in_water) != 0) {
            write_u8(rdram, racer + rd::alt_route, 1);
        }
    } else if (kind == gate_last_lap) {
        // One more than the level's lap count: with 3 laps the racer is put on lap 4.
        write_s8(rdram, racer + rd::lap, static_cast<int8_t>(laps + 1));
    } else if (kind == gate_slow) {
        // Forward motion is negative, so this slows a racer going faster than 4 and leaves slower
        // or reversing ones alone. The product is formed in double precision and then narrowed.
        if (const float forward = read_f32(rdram, racer + rd::forward_speed); forward < -4.0f) {
            write_f32(rdram, racer + rd::forward_speed,
                      static_cast<float>(forward * read_f64(rdram, slow_gate_factor)));
        }
    }
    if (r != 0) {
        // While the checkpoint is still ahead the fraction may fall but not rise: 0.4 before and
        // 0.5 after the test is put back to 0.4.
        if (read_f32(rdram, racer + rd::checkpoint_fraction) > before) {
            write_f32(rdram, racer + rd::checkpoint_fraction, before);
        }
        write_s16(rdram, racer + rd::checkpoint_test, static_cast<int16_t>(r));
    } else {
        // The alternative route is chosen at the moment of passing and before pass_checkpoint
        // moves on, because kind belongs to the checkpoint that is being left.
        if (kind == gate_alt_route) {
            write_u8(rdram, racer + rd::alt_route, 1);
        }
        pass_checkpoint(rdram, racer, recomp::call<int32_t>(get_checkpoint_count, rdram, ctx), laps);
    }
    game::objects::write_vec3(rdram, racer + rd::ai_goal_x, position_of(rdram, object));
}

// The order matters: the inputs are generated first, then pads and stun may override them, then
// the driver moves the racer, and last the checkpoint test compares the old position with the new
// one.
void full_simulation(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, uint32_t header,
                     int32_t mode, int32_t rate, float scaled, const Vec3& old) {
    recomp::call(racer_AI_pathing_inputs, rdram, ctx, object, racer, rate);
    if ((read_u32(rdram, racer_buttons_held) & button_accelerate) == 0) {
        write_u8(rdram, racer + rd::a_released, 1);
    }
    apply_surface_pads(rdram, ctx, racer, scaled);
    // A slowing pad holds the computer's stick up, whatever its vehicle.
    if (read_u8(rdram, racer + rd::surface_kind) == surface_kind_slope) {
        write_s32(rdram, racer_stick_y, slope_pad_stick_y);
    }
    // The turn rate, the two asset pointers and the wave data go into shared words rather than
    // arguments, so they must be set for this racer before the driver runs.
    write_f32(rdram, racer_turn_rate, 1.0f);
    write_u32(rdram, racer_misc_asset, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_pathing));
    const uint32_t object_header = read_u32(rdram, object + ob::header);
    write_u32(rdram, racer_vehicle_asset,
              recomp::call<uint32_t>(get_misc_asset, rdram, ctx,
                                     int32_t{read_u8(rdram, object_header + header_vehicle_asset)}));
    // Tumbling ends once the racer is no longer rising at 4 or more and has either three ground
    // contacts or some water under it.
    if (read_f32(rdram, object + ob::y_velocity) < 4.0f &&
        (read_s8(rdram, racer + rd::ground_contacts) >= 3 || read_f32(rdram, racer + rd::water_depth) != 0.0f)) {
        write_s8(rdram, racer + rd::tumble_state, 0);
    }
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        recomp::call(racer_activate_magnet, rdram, ctx, object, racer, rate);
    }
    if (read_s8(rdram, racer + rd::vehicle) == vehicle_hovercraft) {
        const auto at = position_of(rdram, object);
        const int32_t n =
            recomp::call<int32_t>(get_level_segment_waves, rdram, ctx,
                                  int32_t{read_s16(rdram, object + ob::segment_index)}, at.x, at.z, racer_wave_list);
        write_u8(rdram, racer_wave_count, static_cast<uint8_t>(n));
    } else {
        // The wave list is shared between racers, so a vehicle that does not fetch one must set
        // the count to zero, or an earlier racer's waves would still be counted for it.
        write_s8(rdram, racer + rd::in_water, 0);
        write_f32(rdram, racer + rd::water_depth, 0.0f);
        write_u8(rdram, racer_wave_count, 0);
    }
    recomp::call(set_collision_mode, rdram, ctx, 0);
    // This comes after the pathing inputs and the pads so that it wins over both: a stunned racer
    // on a slowing pad gets a stick of 0, not 60. The sound update below then sees the cleared
    // buttons as well.
    if (read_u32(rdram, racer + rd::stop_request) != 0 || read_s32(rdram, racer_countdown) != 0 ||
        read_s16(rdram, racer + rd::stun_timer) > 0) {
        clear_inputs(rdram);
    }
    run_vehicle_driver(rdram, ctx, object, racer, rate, scaled);
    if (mode != demo_mode) {
        recomp::call(racer_sound_update, rdram, ctx, object, read_u32(rdram, racer_buttons_pressed),
                     read_u32(rdram, racer_buttons_held), rate);
    }
    checkpoints(rdram, ctx, object, racer, header, old);
}

// The race-position arrow that registered with the racer this frame follows it after
// the start, shown larger at speed and hidden when slow.
void position_arrow(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    // The link lasts for one use: it is cleared at the end, so the arrow has to register again for
    // each frame. During the countdown the early return leaves it registered.
    const uint32_t arrow = read_u32(rdram, racer + rd::place_object);
    if (arrow == 0 || read_s32(rdram, racer_countdown) != 0) {
        return;
    }
    const auto at = position_of(rdram, object);
    // The asset holds one signed height offset per character, added to the racer's own height.
    const uint32_t heights = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset_place_height);
    write_f32(rdram, arrow + ob::x_position, at.x);
    write_f32(rdram, arrow + ob::z_position, at.z);
    write_f32(rdram, arrow + ob::y_position,
              at.y + read_s8(rdram, heights + static_cast<uint32_t>(read_s8(rdram, racer + rd::character_id))));
    const float side = read_f32(rdram, racer + rd::side_speed);
    const float scale = side / read_f32(rdram, arrow_scale_divisor);
    // The scale never goes below 1, which also covers a zero or negative side_speed.
    write_f32(rdram, arrow + ob::scale, scale < 1.0f ? 1.0f : scale);
    if (side < read_f64(rdram, arrow_hide_speed)) {
        write_u16(rdram, arrow + ob::flags, read_u16(rdram, arrow + ob::flags) | hidden_flag);
    }
    write_u32(rdram, racer + rd::place_object, 0);
}

} // namespace

// (object, racer data, rate, f32 rate as raw bits).
RECOMP_FUNC void update_AI_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_AI_racer", game::vram::update_AI_racer);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float scaled = arg<float>(ctx, 3);

    // Marks that no human player is being updated, for shared code that looks at the current
    // player.
    write_s32(rdram, racer_current_player, -1);
    const int32_t mode = recomp::call<int32_t>(get_game_mode, rdram, ctx);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    timers(rdram, ctx, racer, rate);
    load_character_factors(rdram, ctx, racer, speed_factor_scale, stunned_speed);
    // Taken before anything moves the racer. Both the checkpoint test and the later call with the
    // old position need the start of this frame's path.
    const Vec3 old = position_of(rdram, object);

    if (must_simulate(rdram, ctx, racer, header)) {
        write_s8(rdram, racer + rd::particle_timer, full_simulation_ticks);
    }
    // When the timer already demands full physics, the search through the racer list is skipped
    // and d keeps the far constant, which then decides nothing.
    float d = read_f32(rdram, far_distance);
    if (read_s8(rdram, racer + rd::particle_timer) == 0) {
        d = human_distance(rdram, ctx, object);
    }
    // The timer is reduced before full_simulation reads it, so the computer's inputs come back in
    // the same frame in which it reaches zero or less. The slow-down is applied once per call and
    // does not depend on the rate.
    if (const int32_t stun = read_s16(rdram, racer + rd::stun_timer); stun > 0) {
        write_s16(rdram, racer + rd::stun_timer, static_cast<int16_t>(stun - rate));
        write_f32(rdram, racer + rd::forward_speed,
                  read_f32(rdram, racer + rd::forward_speed) * read_f32(rdram, stunned_slow_down));
    }
    // wobble_timer receives the value from before the subtraction. With a start of 1 and a rate of
    // 2 it gets 1, the start becomes -1, and later frames copy nothing.
    if (const int32_t wobble = read_s16(rdram, racer + rd::wobble_start); wobble > 0) {
        write_s16(rdram, racer + rd::wobble_timer, static_cast<int16_t>(wobble));
        write_s16(rdram, racer + rd::wobble_start, static_cast<int16_t>(wobble - rate));
    }

    bool simulate = read_s8(rdram, racer + rd::particle_timer) != 0;
    // Coming near a human racer refills the timer instead of switching for one frame, so a racer
    // hovering around the limit does not flip between the two ways of moving.
    if (!simulate && d < read_f64(rdram, near_distance)) {
        write_s8(rdram, racer + rd::particle_timer, full_simulation_ticks);
        simulate = true;
    }
    if (simulate) {
        full_simulation(rdram, ctx, object, racer, header, mode, rate, scaled, old);
    } else {
        recomp::call(func_8005B818, rdram, ctx, object, racer, rate, scaled);
        // The full path makes its own sound call, so this one serves the spline path alone and no
        // racer gets two in a frame.
        if (mode != demo_mode) {
            recomp::call(racer_sound_update, rdram, ctx, object, read_u32(rdram, racer_buttons_pressed),
                         read_u32(rdram, racer_buttons_held), rate);
        }
    }

    if (read_s8(rdram, racer + rd::magnet_timer) == 0 && read_u32(rdram, racer + rd::magnet_sound) != 0) {
        recomp::call(sndp_stop, rdram, ctx, read_u32(rdram, racer + rd::magnet_sound));
        // The handle is cleared with the stop, so the next frame does not stop the same sound
        // again.
        write_u32(rdram, racer + rd::magnet_sound, 0);
    }
    recomp::call(func_80018CE0, rdram, ctx, object, old.x, old.y, old.z, rate);
    if (const int32_t drop = read_s8(rdram, racer + rd::banana_drop); drop > 0) {
        recomp::call(drop_bananas, rdram, ctx, object, racer, drop);
    }
    // Consumed here, after full_simulation has used it to clear the inputs. Clearing it earlier
    // would let the driver accelerate in the frame that should bring the racer to rest.
    if (read_u32(rdram, racer + rd::stop_request) != 0) {
        write_u32(rdram, racer + rd::stop_request, 0);
        write_f32(rdram, racer + rd::forward_speed, 0.0f);
        write_f32(rdram, racer + rd::side_speed, 0.0f);
    }
    settle_squish(rdram, racer, scaled, squish_grow, squish_shrink);
    turn_head(rdram, racer, rate);
    shield_hum_follow(rdram, ctx, object, racer, rate);
    // Placed after all movement so that the voice is heard from this frame's final position.
    if (const uint32_t point = read_u32(rdram, racer + rd::voice_point); point != 0) {
        const auto at = position_of(rdram, object);
        recomp::call(audspat_point_set_position, rdram, ctx, point, at.x, at.y, at.z);
    }
    write_u8(rdram, racer_input_disabled, 0);
    position_arrow(rdram, ctx, object, racer);
    // Reset near the end, after the pads have read it, so a surface has to report itself again to
    // count in the next frame.
    write_u8(rdram, racer + rd::surface_kind, surface_kind_none);
    recomp::call(set_racer_tail_lights, rdram, ctx, racer);
}
