// The plane driver: one update of every racer that flies (the plane, and the carpet
// and the flying bosses with their own physics kinds). It eases the stick, runs items,
// hits and head turning, updates throttle and brake, rebuilds the orientation, works
// out gravity, the lift low over water and the flight ceiling, thrust and drag along
// the three axes, lets the attitude control steer, moves the object, hands collision
// over, measures the velocity it made, and animates the landing gear, propeller,
// exhaust and the camera hand-off.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recomp/mips.h"
#include "vehicle_internal.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace oh = game::records::object_header;
namespace cam = game::records::camera;
using game::objects::Vec3;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16,
    recomp::read_u32, recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8,
    recomp::write_u16, recomp::write_u32, recomp::write_u8;

// Tuning values of the game image (f64 unless marked).
constexpr uint32_t race_rate_scale = 0x800E6A38;
// Compared with the value at offset 8 of a water surface record; below it the lift is switched
// off.
constexpr uint32_t lift_min_normal = 0x800E6A40;
constexpr uint32_t throttle_rise = 0x800E6A48, throttle_fall = 0x800E6A50;
constexpr uint32_t brake_rise = 0x800E6A58, brake_limit = 0x800E6A60;
constexpr uint32_t brake_capped = 0x800E6A68; // f32
constexpr uint32_t brake_fall = 0x800E6A70;
constexpr uint32_t ai_turn_rate = 0x800E6A78;                                                        // f32
constexpr uint32_t drag_lateral = 0x800E6A7C, drag_vertical = 0x800E6A80, drag_forward = 0x800E6A84; // f32
constexpr uint32_t heavy_throttle = 0x800E6A88, heavy_brake = 0x800E6A90;
constexpr uint32_t thrust_scale = 0x800E6AA8;
constexpr uint32_t air_throttle_min = 0x800E6AB0;
constexpr uint32_t air_throttle = 0x800E6AB8; // f32
constexpr uint32_t roll_push = 0x800E6AC0, smoothed_factor = 0x800E6AC8;
constexpr uint32_t locked_x_scale = 0x800E6AD0, locked_z_scale = 0x800E6AD8;

// Two fields are tested against these. The heavy and carpet kinds are looked up in vehicle, the
// other two in vehicle_real, and the two fields can differ while a mode has replaced the racer's
// own vehicle.
constexpr int32_t heavy_kind = 5, carpet_kind = 10, gorvik_kind = 12, no_physics_kind = 13;
constexpr uint8_t surface_boost = 3, surface_tumble = 4, surface_teleport = 12;
constexpr uint32_t model_count = oh::model_count;

float f32_at(const uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

// Step 4: the lift that holds a fast plane low over water. True when the landing gear
// is to come down.
bool lift_over_water(uint8_t* rdram, uint32_t object, uint32_t racer, float ratef) {
    // The caller must make sure the count is not zero, since the last entry is read without a
    // check.
    const int32_t n = read_u8(rdram, racer_wave_count);
    const uint32_t list = read_u32(rdram, racer_wave_list);
    const auto surface = [&](int32_t i) { return read_u32(rdram, list + 4 * static_cast<uint32_t>(i)); };
    const float y = f32_at(rdram, object + tr::y_position);
    // Walks from the end past the surfaces lower than y + 5. The list has to run from high to low
    // for the entry after the stop to be the nearest one beneath. With heights 100, 50, 0 and y =
    // 60 it stops at 100 and takes 50. If even the last is too high, the last is used.
    int32_t i = n - 1;
    while (i >= 0 && f32_at(rdram, surface(i)) < y + 5.0f) {
        --i;
    }
    const uint32_t s = surface(i == n - 1 ? n - 1 : i + 1);
    const float h = (y - f32_at(rdram, s)) - 10.0f;
    // drift_direction serves as the switch of the lift. Once on it stays on through changes of
    // height until the plane is more than 100 up, slows down, pushes the stick below -10, rolls or
    // meets a surface that is too steep.
    if (h > 100.0f) {
        write_s8(rdram, racer + rd::drift_direction, 0);
    }
    // Forward flight is a negative forward_speed; moving backwards counts as standing still.
    const float speed = std::max(-f32_at(rdram, racer + rd::forward_speed), 0.0f);
    bool gear_down = h < 35.0f && speed < 8.0f;
    if (read_s8(rdram, racer + rd::drift_direction) == 0 && h < 38.0f && speed >= 8.0f) {
        write_s8(rdram, racer + rd::drift_direction, 1);
    }
    // A barrel roll or an unsuitable surface overrides both decisions made above, the lift and the
    // landing gear.
    const int32_t stunt = read_s8(rdram, racer + rd::stunt);
    if (stunt == 1 || stunt == -1 || f32_at(rdram, s + 8) < read_f64(rdram, lift_min_normal)) {
        write_s8(rdram, racer + rd::drift_direction, 0);
        gear_down = false;
    }
    if (read_s8(rdram, racer + rd::drift_direction) != 0) {
        const int32_t stick_y = read_s32(rdram, racer_stick_y);
        if (speed < 8.0f || stick_y < -10) {
            write_s8(rdram, racer + rd::drift_direction, 0); // the lift still applies this update
        }
        // The lift fades in with speed: nothing at 8, half at 10, full from 12 on.
        const float k = speed - 8.0f;
        const float f = k > 4.0f ? 1.0f : k * 0.25f;
        // Moves the height itself, not the velocity, by an eighth of the way to h = 38 per unit of
        // ratef. At full strength and ratef 1, h = 22 rises by 2; above 38 the same sum pulls the
        // plane down.
        write_f32(rdram, object + tr::y_position, y + (38.0f - h) * ratef * f / 8.0f);
        if (stick_y > 0) {
            write_s32(rdram, racer_stick_y, stick_y >> 1);
        }
    }
    return gear_down;
}

// Steps 8-9: throttle and brake.
void pedals(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float ratef) {
    ease_throttle(rdram, racer, ratef, throttle_rise, throttle_fall);
    // Comes after the easing so that the fixed half throttle wins while door_state is set.
    if (read_u32(rdram, racer + rd::door_state) != 0) {
        write_f32(rdram, racer + rd::throttle, 0.5f);
    }
    // ease_brake stands first in the condition because it has to run on every update; the rumble
    // depends on it but also needs forward speed above 2 and two contacts.
    if (ease_brake(rdram, racer, ratef, brake_rise, brake_limit, brake_capped, brake_fall) &&
        read_f32(rdram, racer + rd::forward_speed) < -2.0f && read_s8(rdram, racer + rd::ground_contacts) >= 2) {
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 3);
    }
}

// The drag along one racer axis: the signed square of the speed plus four times the
// speed, times the coefficient.
void axis_drag(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t speed_field, uint32_t vector, float k) {
    // At u = -3 and k = 0.1 the square part is -0.9 and the linear part -1.2, so +2.1 is added
    // along the axis. Below a speed of 4 the linear part is the larger one and stops slow
    // drifting.
    const float u = f32_at(rdram, racer + speed_field);
    float d = u * u * k;
    if (u < 0.0f) {
        d = -d;
    }
    d += u * k * 4.0f;
    add_along(rdram, object, racer, vector, -d);
}

// Working values of a single update, passed from step to step by reference. Changes to throttle
// and brake here do not reach the racer's own fields, so they are gone by the next update.
struct Flight {
    float throttle, brake, gravity, thrust, k_lateral, k_vertical, k_forward;
};

// Step 16: the plane on the ground.
void on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, Flight& f) {
    // Sideways and vertical drag trade places while in contact with the ground. Only this update's
    // copies are swapped.
    std::swap(f.k_lateral, f.k_vertical);
    const uint32_t surface = largest_contact_surface(rdram, racer);
    if (surface == surface_tumble) {
        write_s8(rdram, racer + rd::magnet_timer, 0);
    }
    if (surface == surface_teleport && read_s16(rdram, racer + rd::player_index) == 0 &&
        (pressed_buttons(rdram) & button_z) != 0) {
        write_u8(rdram, dav_status, 2);
    }
    const uint32_t held = held_buttons(rdram);
    const float forward = f32_at(rdram, racer + rd::forward_speed);
    // Holding B when almost stopped or rolling backwards makes the forward drag eight times
    // stronger. A stick below -40 leaves the drag as it is.
    if ((held & button_b) != 0 && read_s32(rdram, racer_stick_y) >= -40 && forward >= -0.5f) {
        f.k_forward *= 8.0f;
    }
    // A running boost is not started again by staying on the pad.
    if (read_s8(rdram, racer + rd::boost_timer) == 0 && surface == surface_boost) {
        begin_boost(rdram, ctx, racer);
        pad_boost_sounds(rdram, ctx, object);
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 8);
    }
    // Heavier kinds get scaled throttle and brake until they move forward at 6 or more.
    if (read_s8(rdram, racer + rd::vehicle) >= heavy_kind && forward > -6.0f) {
        f.throttle = static_cast<float>(f.throttle * read_f64(rdram, heavy_throttle));
        f.brake = static_cast<float>(f.brake * read_f64(rdram, heavy_brake));
    }
    write_s8(rdram, racer + rd::stunt, 0);
    // Replaces the whole flag word, so it has to come before the steps that add emitter bits.
    if ((held & button_b) != 0 && read_s32(rdram, racer_viewport_count) < 3) {
        write_u32(rdram, object + ob::particle_flags, 3);
    }
    // The slower the plane, the less its stick does on the ground: gravity 0.25 turns -40 into
    // -30, and gravity 1 leaves 0. Positive values are dropped altogether.
    const int32_t stick = do_trunc_w_d((1.0 - f.gravity) * read_s32(rdram, racer_stick_y));
    write_s32(rdram, racer_stick_y, stick >= 1 ? 0 : stick);
}

// Step 23: thrust, reverse thrust, drag and the push of a barrel roll.
void thrust_and_drag(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, Flight& f) {
    const int32_t contacts = read_s8(rdram, racer + rd::ground_contacts);
    const int32_t vehicle = read_s8(rdram, racer + rd::vehicle);
    // Keeps a plane in the air from losing its thrust when the throttle is let go; the carpet is
    // left out and can hover.
    if (contacts == 0 && f.throttle < read_f64(rdram, air_throttle_min) && vehicle != carpet_kind) {
        f.throttle = f32_at(rdram, air_throttle);
    }
    add_along(rdram, object, racer, rd::rear_x, -(f.thrust * f.throttle));
    const float forward = f32_at(rdram, racer + rd::forward_speed);
    // The brake pushes along the rear axis. It is withheld only from a racer already moving
    // backwards at 1 or more with two contacts or fewer, and it is halved in the air.
    if (contacts > 2 || forward < 1.0f || vehicle == carpet_kind) {
        if (contacts == 0) {
            f.brake *= 0.5f;
        }
        add_along(rdram, object, racer, rd::rear_x, (f.thrust / 2.0f) * f.brake);
    }
    // q keeps the sign of the speed, so all forward flight counts as below 1. With A released the
    // drag is therefore linear and eight times the coefficient: stronger than the square below a
    // speed of 8, weaker above it.
    const float q = forward * std::fabs(forward);
    const float d =
        (q < 1.0f && (held_buttons(rdram) & button_a) == 0) ? forward * f.k_forward * 8.0f : q * f.k_forward;
    add_along(rdram, object, racer, rd::rear_x, -d);
    axis_drag(rdram, object, racer, rd::side_speed, rd::side_x, f.k_lateral);
    const int32_t stunt = read_s8(rdram, racer + rd::stunt);
    // The push of a roll is split over the side and up axes by the cosine and sine of the roll
    // angle, and stunt gives its direction. The sideways part is doubled in the second quarter
    // turn.
    if (stunt == 1 || stunt == -1) {
        const float p = static_cast<float>(read_f64(rdram, roll_push) * forward * 1.5);
        const int32_t roll = read_s16(rdram, racer + rd::roll);
        float side = recomp::call<float>(coss_f, rdram, ctx, roll) * p * static_cast<float>(stunt);
        if (roll >= 16385 && roll <= 32767) {
            side *= 2.0f;
        }
        add_along(rdram, object, racer, rd::side_x, -side);
        const float up = static_cast<float>(1.5 * recomp::call<float>(sins_f, rdram, ctx, roll) * p * stunt);
        add_along(rdram, object, racer, rd::up_x, -up);
    }
    axis_drag(rdram, object, racer, rd::vertical_speed, rd::up_x, f.k_vertical);
    // Moves an eighth of the way per call toward minus smoothed_factor times the forward speed.
    const float s = f32_at(rdram, racer + rd::smoothed_speed);
    write_f32(rdram, racer + rd::smoothed_speed,
              static_cast<float>(s - (s + read_f64(rdram, smoothed_factor) * forward) * 0.125));
}

// Step 31: the propeller turns; the landing gear comes down near the ground and
// folds away in flight.
void animate_parts(uint8_t* rdram, uint32_t object, uint32_t racer, bool gear_down) {
    // The list starts with its count, followed by the part addresses: two gear legs at 4 and 8,
    // the propeller at 12. Fewer than three parts leaves nothing to animate.
    const uint32_t list = read_u32(rdram, object + ob::attachments);
    if (list == 0 || read_s32(rdram, list) < 3) {
        return;
    }
    const uint32_t propeller = read_u32(rdram, list + 12);
    // The rotation is held at a quarter turn; the spinning comes from stepping through the models,
    // one per call. With three models the index runs 0, 1, 2, 0.
    write_s16(rdram, propeller + tr::y_rotation, 0x4000);
    const uint32_t models = read_u8(rdram, read_u32(rdram, propeller + ob::header) + model_count);
    const uint32_t next = read_u8(rdram, propeller + ob::model_index) + 1u;
    write_u8(rdram, propeller + ob::model_index, static_cast<uint8_t>(next >= models ? 0 : next));
    const bool down = read_s8(rdram, racer + rd::ground_contacts) != 0 || gear_down;
    for (const uint32_t slot : {4u, 8u}) {
        const uint32_t gear = read_u32(rdram, list + slot);
        const float y = f32_at(rdram, gear + tr::y_position);
        const uint16_t flags = read_u16(rdram, gear + tr::flags);
        // Lowering shows the gear at once and brings it down by 2 per call to 0. Raising moves it
        // by 1 and hides it only at 20, so the folding stays visible.
        if (down) {
            write_f32(rdram, gear + tr::y_position, y <= 0.0f ? 0.0f : y - 2.0f);
            write_u16(rdram, gear + tr::flags, static_cast<uint16_t>(flags & ~game::records::object::flag_hidden));
        } else {
            const float up = y < 20.0f ? y + 1.0f : y;
            write_f32(rdram, gear + tr::y_position, up);
            if (up >= 20.0f) {
                write_u16(rdram, gear + tr::flags, static_cast<uint16_t>(flags | game::records::object::flag_hidden));
            }
        }
    }
}

} // namespace

// (rate, f32 scaled rate as raw bits, object, racer data).
RECOMP_FUNC void func_80049794(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80049794", game::vram::func_80049794);
    const int32_t rate = arg<int32_t>(ctx, 0);
    float ratef = arg<float>(ctx, 1);
    const uint32_t object = arg<uint32_t>(ctx, 2);
    const uint32_t racer = arg<uint32_t>(ctx, 3);
    // Only the float rate is scaled. Timers that count with the integer rate keep their pace while
    // movement changes.
    if (recomp::call<int32_t>(func_8000E138, rdram, ctx) != 0) {
        ratef = static_cast<float>(ratef * read_f64(rdram, race_rate_scale));
    }
    bool respawn = false, ceiling_hit = false;
    if (read_s8(rdram, racer + rd::ground_contacts) >= 1) {
        write_f32(rdram, racer + rd::push_x, 0.0f);
        write_f32(rdram, racer + rd::push_z, 0.0f);
    }
    // The timer test keeps the sound and the 20 updates of tumbling from starting over while the
    // racer stays on the surface.
    if (read_u8(rdram, racer + rd::surface_kind) == surface_tumble && read_s8(rdram, racer + rd::tumble_timer) == 0) {
        recomp::call(sound_play, rdram, ctx, uint32_t{576}, uint32_t{0});
        write_s8(rdram, racer + rd::tumble_timer, 20);
    }
    const bool human = human_being_updated(rdram);
    bool gear_down = false;
    // The wave count is checked here because lift_over_water reads the list without testing for an
    // empty one.
    if (human && read_s8(rdram, racer + rd::vehicle_real) != gorvik_kind && read_u8(rdram, racer_wave_count) != 0) {
        gear_down = lift_over_water(rdram, object, racer, ratef);
    }
    write_u16(rdram, racer_landing_sound, 0);
    write_s32(rdram, racer_yaw_offset, 0);
    write_s32(rdram, racer_roll_offset, 0);
    // Taken after the lift has moved the plane, so that the lift does not show up in the velocity
    // measured at the end.
    const Vec3 start = game::objects::position_of(rdram, object);
    {
        // The stick is approached by an eighth per unit of ratef, or a quarter during a stunt: a
        // gap of 40 at ratef 2 gives a step of 10 or 20 before eased_step. Pitch uses a sixteenth,
        // and reads a stick_y that the lift may already have halved.
        const int32_t steer = read_s8(rdram, racer + rd::steer);
        const int32_t diff = read_s32(rdram, racer_stick_x) - steer;
        const float d = read_s8(rdram, racer + rd::stunt) != 0 ? 4.0f : 8.0f;
        write_s8(rdram, racer + rd::steer,
                 static_cast<int8_t>(steer + eased_step(do_trunc_w_s(ratef * static_cast<float>(diff) / d), diff)));
        const int32_t pitch = read_s8(rdram, racer + rd::pitch_input);
        const int32_t pdiff = read_s32(rdram, racer_stick_y) - pitch;
        const int32_t step = do_trunc_w_d(static_cast<double>(static_cast<float>(pdiff) * ratef) * 0.0625);
        write_s8(rdram, racer + rd::pitch_input, static_cast<int8_t>(pitch + eased_step(step, pdiff)));
    }
    recomp::call(handle_racer_items, rdram, ctx, object, racer, rate);
    recomp::call(func_800535C4, rdram, ctx, object, racer);
    recomp::call(racer_attack_handler_plane, rdram, ctx, object, racer);
    if (!human) {
        recomp::call(slowly_reset_head_angle, rdram, ctx, racer);
    } else {
        recomp::call(handle_racer_head_turning, rdram, ctx, object, racer, rate);
    }
    // Has to precede the filling of Flight below, which copies the eased throttle and brake.
    pedals(rdram, ctx, racer, ratef);
    recomp::call(func_800575EC, rdram, ctx, object, racer);
    // Skipped during a stop request, since racer_approach_object then copies the target's angles
    // onto the object.
    if (read_u32(rdram, racer + rd::stop_request) == 0) {
        recomp::call(apply_plane_tilt_anim, rdram, ctx, rate, object, racer);
    }
    if (read_s16(rdram, racer + rd::player_index) == -1 && human) {
        write_f32(rdram, racer_turn_rate, f32_at(rdram, ai_turn_rate));
    }

    const int32_t vehicle = read_s8(rdram, racer + rd::vehicle);
    // The values follow the member order of Flight; gravity and thrust start at 0 and are worked
    // out below.
    Flight f{
        f32_at(rdram, racer + rd::throttle), f32_at(rdram, racer + rd::brake), 0.0f, 0.0f, f32_at(rdram, drag_lateral),
        f32_at(rdram, drag_vertical),        f32_at(rdram, drag_forward)};
    {
        // Speed carries the plane: gravity is 1 up to a speed of 2, 0.5 at 4 and 0 from 6 on. The
        // heavier kinds need more, with full gravity up to 4, half at 8 and none from 12.
        const Vec3 v = game::objects::read_vec3(rdram, object + ob::x_velocity);
        const float speed = recomp::call<float>(sqrtf_recomp, rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z);
        float s = speed - 2.0f;
        if (vehicle >= heavy_kind) {
            s = (s - 2.0f) * 0.5f;
        }
        s = std::clamp(s, 0.0f, 4.0f);
        f.gravity = 1.0f - s * 0.25f;
    }
    {
        // The ceiling lies 50 below the height limit. Every 25 units above it add 1 to the
        // gravity, capped at 2.5, and the stick is held to -20 or more. Larger stunt values are
        // exempt.
        const float e = (f32_at(rdram, racer_height_limit) - 50.0f) - f32_at(rdram, object + tr::y_position);
        const int32_t stunt = read_s8(rdram, racer + rd::stunt);
        if (stunt >= -1 && stunt <= 1 && e < 0.0f) {
            f.gravity += -e / 25.0f;
            if (read_s32(rdram, racer_stick_y) < -20) {
                write_s32(rdram, racer_stick_y, -20);
            }
            f.gravity = std::min(f.gravity, 2.5f);
            ceiling_hit = true;
        }
    }
    {
        // Interpolates the thrust curve: a speed of 7.25 takes three quarters of entry 7 and one
        // quarter of entry 8. The cap at 12 still reads entry 13, though with no weight, so the
        // curve needs 14 entries.
        const float a = std::min(std::fabs(f32_at(rdram, racer + rd::forward_speed)), 12.0f);
        const int32_t i = do_trunc_w_s(a);
        const float frac = a - static_cast<float>(i);
        const uint32_t curve = read_u32(rdram, racer_misc_asset);
        f.thrust = (1.0f - frac) * f32_at(rdram, curve + 4 * static_cast<uint32_t>(i)) +
                   f32_at(rdram, curve + 4 * static_cast<uint32_t>(i + 1)) * frac;
    }
    // Follows the gravity step because on_ground scales the stick by that gravity.
    if (read_s8(rdram, racer + rd::ground_contacts) != 0) {
        on_ground(rdram, ctx, object, racer, f);
    }
    {
        // Loss of lift tips the body: gravity 0.5 gives an offset of 2304. Gravity from the
        // ceiling is left out, as it does not come from slow flight.
        int32_t t = ceiling_hit ? 0 : do_trunc_w_s(f.gravity * 4608.0f);
        if (vehicle > heavy_kind) {
            t = 0;
        }
        if (vehicle == carpet_kind) {
            f.gravity = 0.0f;
        }
        recomp::call(apply_vehicle_rotation_offset, rdram, ctx, racer, rate, 0, int32_t{static_cast<int16_t>(t)}, 0);
    }
    {
        // From here to the velocity write each case replaces the gravity of the ones before it, so
        // their order is their rank: surface, water, countdown, then the gorvik_kind rule.
        const uint8_t surface = read_u8(rdram, racer + rd::surface_kind);
        if (surface == 0) {
            add_emitter_bits(rdram, object, 0x100);
            f.gravity = 5.5f;
        }
        if (surface == 1) {
            f.gravity = 2.0f;
        }
        // Negative gravity makes a submerged plane rise: -1 down to a depth of 20, -2 at 30, and
        // no stronger than -4, reached at 50. The forced stick is set before the attitude control
        // runs.
        if (const float depth = f32_at(rdram, racer + rd::water_depth); depth != 0.0f) {
            write_s32(rdram, racer_stick_y, -60);
            f.gravity = std::max(-1.0f - std::max(depth - 20.0f, 0.0f) / 10.0f, -4.0f);
        }
        if (read_s32(rdram, racer_countdown) != 0) {
            f.gravity = 1.0f;
        }
        if (read_s8(rdram, racer + rd::vehicle_real) == gorvik_kind) {
            f.gravity = read_s8(rdram, object + ob::animation_index) >= 3 ? 0.0f : 4.0f;
        }
        write_f32(rdram, object + ob::y_velocity,
                  f32_at(rdram, object + ob::y_velocity) - f.gravity * f32_at(rdram, racer_gravity));
    }
    // The throttle goes in and may come back changed, so it is copied back before thrust_and_drag
    // uses it.
    PlaneAttitude attitude{f.throttle, false};
    plane_attitude_control(rdram, ctx, object, racer, rate, attitude);
    f.throttle = attitude.throttle;
    if (human && f32_at(rdram, racer + rd::forward_speed) < -4.0f &&
        (read_u32(rdram, object + ob::particle_flags) & 0xC0) != 0xC0) {
        add_emitter_bits(rdram, object, 0x0C);
    }
    f.thrust = static_cast<float>(recomp::call<float>(handle_racer_top_speed, rdram, ctx, object, racer) * f.thrust *
                                  read_f64(rdram, thrust_scale));
    // Set after the top speed factor, so a boost is not reduced by it. The timer does not run down
    // during the countdown.
    if (read_s8(rdram, racer + rd::boost_timer) > 0 && read_s32(rdram, racer_countdown) == 0) {
        write_f32(rdram, racer + rd::throttle, 1.0f);
        f.thrust = 2.0f;
        write_s8(rdram, racer + rd::boost_timer, static_cast<int8_t>(read_s8(rdram, racer + rd::boost_timer) - rate));
        add_emitter_bits(rdram, object, 0xC0);
    }
    // Taking off the rate can carry the timer below zero, and other tests look for exactly 0.
    if (read_s8(rdram, racer + rd::boost_timer) <= 0) {
        write_s8(rdram, racer + rd::boost_timer, 0);
    }
    // Neither thrust nor drag applies during the countdown or while zipper_hit is set.
    if (read_u8(rdram, racer + rd::zipper_hit) == 0 && read_s32(rdram, racer_countdown) == 0) {
        thrust_and_drag(rdram, ctx, object, racer, f);
    }
    write_s32(rdram, racer + rd::drift_angle, 0);
    ease_offsets_by_eighth(rdram, object, racer);
    // Overrides what thrust and drag did to x and z, and so must come after them and before the
    // velocity is read for the move.
    if (read_s8(rdram, racer + rd::magnet_timer) != 0) {
        write_f32(rdram, object + ob::x_velocity, f32_at(rdram, racer_magnet_vel_x));
        write_f32(rdram, object + ob::z_velocity, f32_at(rdram, racer_magnet_vel_z));
    }

    const bool stopped = read_u32(rdram, racer + rd::stop_request) != 0;
    // Impulse and pushes are added to these copies, so the stored velocity stays free of them
    // until the end of the move.
    float dx = f32_at(rdram, object + ob::x_velocity);
    float dz = f32_at(rdram, object + ob::z_velocity);
    if (stopped) {
        recomp::call(racer_approach_object, rdram, ctx, object, racer, ratef);
    } else {
        if (read_s8(rdram, racer + rd::impulse_timer) != 0) {
            dx += 0.5f * f32_at(rdram, racer + rd::impulse_x);
            dz += 0.5f * f32_at(rdram, racer + rd::impulse_z);
        }
        // With input disabled the racer is brought to rest: speeds within 0.5 become 0, larger
        // ones are scaled, and the pushes are left out.
        if (read_u8(rdram, racer_input_disabled) != 0) {
            dx = (dx >= -0.5f && dx <= 0.5f) ? 0.0f : static_cast<float>(dx * read_f64(rdram, locked_x_scale));
            dz = (dz >= -0.5f && dz <= 0.5f) ? 0.0f : static_cast<float>(dz * read_f64(rdram, locked_z_scale));
        } else {
            dx += f32_at(rdram, racer + rd::push_x);
            dz += f32_at(rdram, racer + rd::push_z);
        }
        const float vy = f32_at(rdram, object + ob::y_velocity);
        if (recomp::call<int32_t>(move_object, rdram, ctx, object, dx * ratef, vy * ratef, dz * ratef) != 0 && human) {
            respawn = true;
        }
    }
    // Remembered from before collision handling; comparing it with the count afterwards picks out
    // the update of the landing.
    const int32_t c0 = read_s8(rdram, racer + rd::ground_contacts);
    if (human) {
        // After the countdown this kind skips collisions altogether, and its contacts are cleared
        // so that it always counts as airborne.
        recomp::call(func_80054FD0, rdram, ctx, object, racer, rate);
    } else if (read_s8(rdram, racer + rd::vehicle_real) == no_physics_kind && read_s32(rdram, racer_countdown) == 0) {
        write_s8(rdram, racer + rd::ground_contacts, 0);
        write_u8(rdram, racer + rd::contact_bits, 0);
    } else {
        recomp::call(onscreen_ai_racer_physics, rdram, ctx, object, racer, rate);
    }
    if (c0 == 0 && read_s8(rdram, racer + rd::ground_contacts) != 0 && read_s8(rdram, racer + rd::tumble_timer) != 0) {
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{12});
        if (human) {
            write_f32(rdram, read_u32(rdram, racer_camera) + cam::shake, 6.0f);
        }
    }
    // During an impulse x and z take the velocity used for the move, impulse included, instead of
    // the measured one.
    if (const int32_t impulse = read_s8(rdram, racer + rd::impulse_timer); impulse != 0) {
        write_s8(rdram, racer + rd::impulse_timer, static_cast<int8_t>(std::max(impulse - rate, 0)));
        // Taken over by racer_approach_object, the velocity stays as it left it.
        if (!stopped) {
            write_f32(rdram, object + ob::x_velocity, dx);
            write_f32(rdram, object + ob::z_velocity, dz);
        }
    } else {
        // Measured after collisions, less the ground's own shift. A move of 10 with a shift of 2
        // at ratef 2 gives 4. Height has no shift to take off.
        const Vec3 at = game::objects::position_of(rdram, object);
        const float inv = 1.0f / ratef;
        write_f32(rdram, object + ob::x_velocity, (at.x - start.x - f32_at(rdram, racer_ground_shift_x)) * inv);
        write_f32(rdram, object + ob::y_velocity, (at.y - start.y) * inv);
        write_f32(rdram, object + ob::z_velocity, (at.z - start.z - f32_at(rdram, racer_ground_shift_z)) * inv);
    }
    if (read_s32(rdram, racer_countdown) == 100) {
        write_f32(rdram, object + ob::y_velocity, -5.0f);
    }
    local_speeds(rdram, ctx, object, racer, static_cast<int16_t>(-read_s16(rdram, object + tr::y_rotation)),
                 static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)), 0);
    animate_parts(rdram, object, racer, gear_down);
    if (human && read_s8(rdram, racer + rd::boost_timer) == 0 && read_s32(rdram, racer_viewport_count) <= 1) {
        boost_flame_emitters(rdram, ctx, object, racer, 9);
    }
    // Comes after the steps that add emitter bits and before the particle update, so a racer that
    // should show none has an empty word by then.
    if (!human || read_s8(rdram, racer + rd::particle_timer) == 0) {
        write_u32(rdram, object + ob::particle_flags, 0);
    }
    if (read_s8(rdram, racer + rd::vehicle_real) <= 4) {
        recomp::call(update_vehicle_particles, rdram, ctx, object, rate);
    }
    // R goes back into the held buttons when the attitude control reports it as masked, so the
    // camera update below finds it set.
    if (attitude.r_masked) {
        write_u32(rdram, racer_buttons_held, held_buttons(rdram) | button_r);
    }
    recomp::call(second_racer_camera_update, rdram, ctx, object, racer, 1, ratef);
    // Left to the very end, as the steps above would otherwise overwrite the velocity and speeds
    // of a racer just put back.
    if (respawn) {
        recomp::call(func_800230D0, rdram, ctx, object, racer);
    }
}
