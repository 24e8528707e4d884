// The loop-track mode: a temporary physics kind for track that curves over the racer's
// head. The racer always boosts, cannot be hit, is held to the surface by a gravity
// along its own down axis, steers by pushing its velocity sideways and turns toward a
// target heading; the mode ends after 600 updates or 60 without ground contact. And
// its camera, which sits behind the racer in the racer's own frame.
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
namespace cam = game::records::camera;
using game::objects::Vec3;
using recomp::read_f32, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16, recomp::read_u32,
    recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u16, recomp::write_u32;

// f32 tuning values of the game image.
constexpr uint32_t ai_thrust = 0x800E6B10, air_thrust = 0x800E6B14;
// cross_drag serves two axes, sideways and vertical, so a change to it is felt along both;
// forward_drag acts along the rear axis alone.
constexpr uint32_t forward_drag = 0x800E6B18, cross_drag = 0x800E6B1C;

// Both limits are in units of the rate argument, not in calls: counted from zero at a rate of 2,
// the mode runs out on call 301, because 600 itself does not yet pass the test.
constexpr int32_t mode_updates = 600, airborne_updates = 60;
constexpr float node_reach = 200.0f;
// Link addresses read from a node's list; a zero entry is skipped rather than taken as the end of
// the list.
constexpr uint32_t node_links = 4;

// An eased input: (difference x rate) >> 4, at least one up toward a higher target.
int32_t ease_input(int32_t value, int32_t target, int32_t n) {
    // With value 0, target 70 and n 2 the step is 140 >> 4 = 8. A small negative difference needs
    // no help, since the shift rounds down: -3 x 2 gives -1.
    const int32_t d = target - value;
    int32_t step = (d * n) >> 4;
    // A difference of 3 at a rate of 2 shifts to 0, so without this the value would stop short of
    // a higher target.
    if (d > 0 && step < 1) {
        step = 1;
    }
    return value + step;
}

// Step 10: a computer racer follows its chain of node objects.
int32_t ai_steering(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer) {
    // Returns the sideways push in the same scale as a player's steer value. A racer with no node
    // to aim for gets a constant 10.
    const uint32_t target = read_u32(rdram, racer + rd::node_target);
    if (target == 0) {
        return 10;
    }
    const Vec3 at = game::objects::position_of(rdram, object);
    const Vec3 goal = game::objects::position_of(rdram, target);
    // Still on the way: the offset to the node is projected on the racer's side axis, leaving
    // height out, and divided by 5. A node 50 units along that axis gives 10.
    if (game::objects::length_of(rdram, ctx, goal - at) >= node_reach) {
        const float s = read_f32(rdram, racer + rd::side_x) * (goal.x - at.x) +
                        read_f32(rdram, racer + rd::side_z) * (goal.z - at.z);
        return do_trunc_w_s(s) / 5;
    }
    // Node reached. Its behaviour_data points to the links, and the first nonzero one that does
    // not lead back to the node visited before is taken. With no list or no such link next stays
    // 0, and later calls return the constant.
    const uint32_t links = read_u32(rdram, target + ob::behaviour_data);
    const uint32_t came_from = read_u32(rdram, racer + rd::challenge_marker);
    uint32_t next = 0;
    for (uint32_t i = 0; links != 0 && i < node_links && next == 0; ++i) {
        const uint32_t link = read_u32(rdram, links + 4 * i);
        if (link != 0 && link != came_from) {
            next = link;
        }
    }
    // The target becomes the new node and the node just reached becomes the one not to return to.
    // Here challenge_marker holds that previous node.
    write_u32(rdram, racer + rd::node_target, next);
    write_u32(rdram, racer + rd::challenge_marker, target);
    return 10;
}

// Back to the racer's own vehicle on the next update.
void leave_mode(uint8_t* rdram, uint32_t object, uint32_t racer) {
    // Only the fields change, so the update that calls this still runs to its end with loop
    // physics. The stunt field is zeroed because this mode counts airborne time in it.
    write_s8(rdram, racer + rd::vehicle, read_s8(rdram, racer + rd::vehicle_real));
    write_s16(rdram, object + tr::x_rotation, 0);
    write_s8(rdram, racer + rd::stunt, 0);
}

// The drag along one axis: the square of the speed times k, signed like the speed.
void square_drag(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t speed_field, uint32_t vector, float k) {
    // Squaring loses the sign, so it is put back: v = -10 with k = 0.01 gives q = -1, and +1 is
    // added along the vector, against the motion.
    const float v = read_f32(rdram, racer + speed_field);
    float q = v * v * k;
    if (v < 0.0f) {
        q = -q;
    }
    add_along(rdram, object, racer, vector, -q);
}

} // namespace

// (rate, f32 scaled rate as raw bits, object, racer data).
RECOMP_FUNC void func_8004CC20(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8004CC20", game::vram::func_8004CC20);
    const int32_t n = arg<int32_t>(ctx, 0);
    const float ratef = arg<float>(ctx, 1);
    const uint32_t object = arg<uint32_t>(ctx, 2);
    const uint32_t racer = arg<uint32_t>(ctx, 3);
    bool respawn = false;
    const bool human = human_being_updated(rdram);
    write_s16(rdram, racer + rd::shield_timer, 0);
    write_s8(rdram, racer + rd::shield_level, 0);
    // The handle is zeroed once the sound is stopped, so the next update does not stop it a second
    // time.
    if (const uint32_t sound = read_u32(rdram, racer + rd::shield_sound); sound != 0) {
        recomp::call(audspat_point_stop, rdram, ctx, sound);
        write_u32(rdram, racer + rd::shield_sound, 0);
    }
    // The sound starts only when the timer is found at 0. The test after it lifts anything of 3 or
    // less to 4, so the timer leaves these two steps at 4 or more, negative values included.
    if (read_s8(rdram, racer + rd::boost_timer) == 0) {
        write_s8(rdram, racer + rd::boost_timer, 8);
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{263});
    }
    if (read_s8(rdram, racer + rd::boost_timer) <= 3) {
        write_s8(rdram, racer + rd::boost_timer, 4);
    }
    write_s8(rdram, racer + rd::boost_type, 0);
    recomp::call(set_collision_mode, rdram, ctx, 2);
    write_u16(rdram, racer_landing_sound, 0);
    write_s32(rdram, racer_yaw_offset, 0);
    write_s32(rdram, racer_roll_offset, 0);
    // Kept from before the move: the velocity is worked out from this point once collisions have
    // had their say.
    const Vec3 start = game::objects::position_of(rdram, object);
    write_s8(rdram, racer + rd::steer,
             static_cast<int8_t>(ease_input(read_s8(rdram, racer + rd::steer), read_s32(rdram, racer_stick_x), n)));
    write_s8(
        rdram, racer + rd::pitch_input,
        static_cast<int8_t>(ease_input(read_s8(rdram, racer + rd::pitch_input), read_s32(rdram, racer_stick_y), n)));
    for (const uint32_t field : {rd::visual_rot_y, rd::visual_rot_x, rd::visual_rot_z}) {
        write_s16(rdram, racer + field, 0);
    }
    recomp::call(func_800575EC, rdram, ctx, object, racer);
    // The up axis is the point (0, 1, 0) carried through the object's present rotation. It has to
    // be fresh here, because the pull toward the track further down is taken from it.
    set_racer_transform(rdram, read_s16(rdram, object + tr::y_rotation), read_s16(rdram, object + tr::x_rotation),
                        read_s16(rdram, object + tr::z_rotation));
    {
        const recomp::StackFrame frame(ctx, matrix_bytes);
        recomp::call(mtxf_from_transform, rdram, ctx, frame.address(), racer_transform);
        recomp::call(mtxf_transform_point, rdram, ctx, frame.address(), 0.0f, 1.0f, 0.0f, racer + rd::up_x,
                     racer + rd::up_y, racer + rd::up_z);
    }
    // Whatever the player holds is replaced by A alone, so any later reader of racer_buttons_held
    // in this update sees only that button.
    write_u32(rdram, racer_buttons_held, button_a);
    recomp::call(func_800535C4, rdram, ctx, object, racer);
    recomp::call(handle_car_velocity_control, rdram, ctx, racer);
    recomp::call(func_80053750, rdram, ctx, object, racer, ratef);
    write_s8(rdram, object + ob::animation_index, 0);
    write_s16(rdram, object + ob::animation_frame, steer_pose_frame(read_s8(rdram, racer + rd::steer)));

    // A computer racer's push comes from its node chain, not from its eased steer value.
    // ai_steering can move on to the next node, so it must be called once per update.
    const int32_t s = human ? read_s8(rdram, racer + rd::steer) : ai_steering(rdram, ctx, object, racer);
    // Hits and tumbles are dropped on every update, which is what makes the racer immune here.
    write_s8(rdram, racer + rd::pending_hit, 0);
    write_s8(rdram, racer + rd::tumble_timer, 0);
    // forward_speed is negative when moving ahead, as it is measured along the rear axis. At -18
    // with s = 20 this adds +1 along the side axis.
    add_along(rdram, object, racer, rd::side_x,
              -(read_f32(rdram, racer + rd::forward_speed) * static_cast<float>(s) / 360.0f));
    float thrust = human ? 1.0f : read_f32(rdram, ai_thrust);
    const int32_t timer = read_s16(rdram, racer + rd::loop_timer) + n;
    write_s16(rdram, racer + rd::loop_timer, static_cast<int16_t>(timer));
    // Only a player is put back on the course when the time runs out, and not until the end of the
    // update; a computer racer just returns to its vehicle.
    if (timer > mode_updates) {
        leave_mode(rdram, object, racer);
        respawn = human;
    }
    if (read_s8(rdram, racer + rd::ground_contacts) != 0) {
        write_s8(rdram, racer + rd::stunt, 0);
    } else {
        // Off the ground the thrust is the same for players and computer racers. The count fits
        // its signed byte because leave_mode zeroes it as soon as it passes 60.
        thrust = read_f32(rdram, air_thrust);
        const int32_t airborne = read_s8(rdram, racer + rd::stunt) + n;
        write_s8(rdram, racer + rd::stunt, static_cast<int8_t>(airborne));
        if (airborne > airborne_updates) {
            leave_mode(rdram, object, racer);
        }
    }
    {
        // Signed target less unsigned heading can run far below a half turn but never above it, so
        // one wrap is enough. Target 0 and heading 0xF000 give -61440, which becomes 4095 and
        // turns the racer by 511.
        int32_t d = read_s16(rdram, racer + rd::yaw_target) - read_u16(rdram, racer + rd::heading);
        if (d < -32768) {
            d += 0xFFFF;
        }
        write_s16(rdram, racer + rd::heading, static_cast<int16_t>(read_s16(rdram, racer + rd::heading) + (d >> 3)));
        // More than a sixteenth of a turn away from the target heading, the racer turns without
        // thrust.
        if (d > 4096 || d < -4096) {
            thrust = 0.0f;
        }
        write_s16(rdram, racer + rd::roll, 0);
    }
    add_along(rdram, object, racer, rd::rear_x, -thrust);
    // Gravity follows the racer's own up axis: upside down, with up at (0, -1, 0), y velocity
    // gains 1.5 and presses it to the track overhead.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t at = object + ob::x_velocity + 4 * i;
        write_f32(rdram, at, static_cast<float>(read_f32(rdram, at) - 1.5 * read_f32(rdram, racer + rd::up_x + 4 * i)));
    }
    square_drag(rdram, object, racer, rd::forward_speed, rd::rear_x, read_f32(rdram, forward_drag));
    square_drag(rdram, object, racer, rd::side_speed, rd::side_x, read_f32(rdram, cross_drag));
    square_drag(rdram, object, racer, rd::vertical_speed, rd::up_x, read_f32(rdram, cross_drag));
    write_s32(rdram, racer + rd::drift_angle, 0);
    ease_offsets_by_eighth(rdram, object, racer);
    write_s8(rdram, racer + rd::impulse_timer, 0);
    {
        const Vec3 v = game::objects::read_vec3(rdram, object + ob::x_velocity);
        if (recomp::call<int32_t>(move_object, rdram, ctx, object, v.x * ratef, v.y * ratef, v.z * ratef) != 0 &&
            human) {
            respawn = true;
        }
    }
    if (human) {
        recomp::call(func_80054FD0, rdram, ctx, object, racer, n);
    } else {
        recomp::call(onscreen_ai_racer_physics, rdram, ctx, object, racer, n);
    }
    {
        // Replaces the velocity with the distance really covered, so whatever collisions took away
        // is lost from it too. A move of 12 at ratef 2 gives 6; ratef must not be zero.
        const Vec3 moved = (game::objects::position_of(rdram, object) - start);
        game::objects::write_vec3(rdram, object + ob::x_velocity, {moved.x / ratef, moved.y / ratef, moved.z / ratef});
    }
    // The rotations are negated to bring the world velocity back into the racer's frame.
    local_speeds(rdram, ctx, object, racer, static_cast<int16_t>(-read_s16(rdram, object + tr::y_rotation)),
                 static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)), 0);
    recomp::call(second_racer_camera_update, rdram, ctx, object, racer, 6, ratef);
    if (const uint32_t list = read_u32(rdram, object + ob::attachments);
        read_s8(rdram, racer + rd::vehicle_real) == 0 && list != 0) {
        // The front wheels, the fourth and fifth parts, straighten. Only parts the
        // list holds are written.
        const int32_t count = read_s32(rdram, list);
        for (int32_t i = 3; i < std::min(count, 5); ++i) {
            write_s16(rdram, read_u32(rdram, list + 4 + 4 * static_cast<uint32_t>(i)) + tr::y_rotation, 0);
        }
    }
    // A failed move can ask for the respawn without leave_mode having run, so the vehicle is
    // restored here before the call.
    if (respawn) {
        write_s8(rdram, racer + rd::vehicle, read_s8(rdram, racer + rd::vehicle_real));
        recomp::call(func_800230D0, rdram, ctx, object, racer);
    }
}

// (f32 scaled rate, object, racer data).
RECOMP_FUNC void update_camera_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_camera_loop", game::vram::update_camera_loop);
    const float ratef = recomp::farg<float>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t racer = arg<uint32_t>(ctx, 2);
    // Truncated, so a ratef below 1 gives 0 and the roll and pitch below stand still.
    const int32_t n = do_trunc_w_s(ratef);
    const uint32_t camera = read_u32(rdram, racer_camera);
    float dist = 120.0f;
    // The camera starts far off and closes in as the countdown falls: 100 gives 120 + 40 x 4 =
    // 280, 61 gives 124. The viewport test below overrides this.
    if (const int32_t countdown = read_s32(rdram, racer_countdown); countdown >= 61) {
        dist = static_cast<float>(120 + (countdown - 60) * 4);
    }
    write_s16(rdram, racer + rd::camera_yaw, static_cast<int16_t>(0x8000 - read_s16(rdram, racer + rd::heading)));
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 1) {
        dist = 160.0f;
    }
    // An eighth of the gap per call, whatever the rate: from 120 toward 160 the first step reaches
    // 125.
    const float d0 = read_f32(rdram, camera + cam::distance);
    const float distance = static_cast<float>(d0 + (dist - d0) * 0.125);
    write_f32(rdram, camera + cam::distance, distance);
    // Uses the angles the camera had before this call eases them, so the position trails the
    // racer's turning.
    set_racer_transform(rdram, static_cast<int16_t>(0x8000 - read_s16(rdram, camera + cam::yaw)),
                        static_cast<int16_t>(-read_s16(rdram, camera + cam::pitch)), 0);
    {
        // Room for the matrix and two vectors after it: the offset backwards, then the lift.
        const recomp::StackFrame frame(ctx, matrix_bytes + 24);
        const uint32_t m = frame.address(), out = frame.address(matrix_bytes);
        recomp::call(mtxf_from_transform, rdram, ctx, m, racer_transform);
        recomp::call(mtxf_transform_point, rdram, ctx, m, 0.0f, 0.0f, distance, out, out + 4, out + 8);
        const float lift = recomp::call<float>(sins_f, rdram, ctx, 2048) * distance;
        recomp::call(mtxf_transform_point, rdram, ctx, m, 0.0f, lift, 0.0f, out + 12, out + 16, out + 20);
        const Vec3 at = game::objects::position_of(rdram, object);
        game::objects::write_vec3(rdram, camera + cam::x,
                                  (at + game::objects::read_vec3(rdram, out)) +
                                      game::objects::read_vec3(rdram, out + 12));
    }
    // The wrapped difference takes the short way round. A gap of 1600 at n = 2 moves the angle by
    // 200.
    const auto follow = [&](uint32_t field, int16_t target) {
        const int32_t e = wrap_angle(static_cast<uint16_t>(target) - read_u16(rdram, camera + field));
        write_s16(rdram, camera + field, static_cast<int16_t>(read_s16(rdram, camera + field) + ((e * n) >> 4)));
    };
    follow(cam::roll, static_cast<int16_t>(-read_s16(rdram, object + tr::z_rotation)));
    follow(cam::pitch, static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)));
    write_s16(rdram, camera + cam::yaw, read_s16(rdram, racer + rd::camera_yaw));
    // Runs before the offset is added, so the segment is looked up for the plain position. The yaw
    // is then copied back, which keeps racer and camera in agreement.
    update_camera_segment(rdram, ctx, camera);
    write_s16(rdram, racer + rd::camera_yaw, read_s16(rdram, camera + cam::yaw));
    // The offset does not pile up, because the position is rebuilt from the racer on every call.
    game::objects::write_vec3(rdram, camera + cam::x,
                              game::objects::read_vec3(rdram, camera + cam::x) +
                                  game::objects::read_vec3(rdram, camera + cam::offset_x));
}
