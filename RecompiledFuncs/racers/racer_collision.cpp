// The collision steps the vehicle drivers run after their move. The four-point step: four
// contact spheres of the vehicle are swept from where they were in the last update to
// where the moved object puts them, through the object models and the track; the
// points that touch, their surfaces, a wall hit (rumble, bounce, sounds) and a squash
// from above are recorded, the object sits at the centre of the resolved points, and
// its yaw correction, pitch and roll follow from where the points ended. Computer
// racers away from a duel take a one-point step instead.
#include <bit>
#include <cmath>
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s8, recomp::read_u32, recomp::read_u8,
    recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u8;

constexpr uint32_t impact_share = 0x800E6DC8; // f64
constexpr uint32_t speed_kept = 0x800E6DD0;   // f64

// The code below also carries this count in literal fours, quarters, the 0xF mask and the point
// pairs, so it cannot be changed here alone.
constexpr int32_t points = 4;
// An asset entry is x, y, z and then the radius at byte 12, while a contact point is x, y, z
// alone, hence two strides over the same index.
constexpr uint32_t point_bytes = 12, asset_point_bytes = 16, asset_radius = 12;
// collision_objectmodel never sets this bit (one bit per sphere): a moving object moves the points alone.
constexpr uint32_t object_push_bit = 0x80;
constexpr int8_t hovercraft = 1, loop_vehicle = 4;
// The full value doubles as a mark: func_80054FD0 picks the side of the bounce turn only while the
// timer reads exactly this.
constexpr int32_t bounce_impulse = 7;
constexpr int16_t bounce_yaw = 2048;
// About 73 degrees, at 65536 units to a turn.
constexpr int16_t tilt_limit = 13312;
constexpr uint32_t collision_radius_asset = 56;

// The work areas of one call on the console stack.
constexpr uint32_t new_points = 0, radii = 48, surfaces = 64, hit_count = 68, normal = 72, matrix = 88,
                   local_points = matrix + matrix_bytes, work_bytes = local_points + 48;

// The roll and pitch are held to 13312 either way, except for the vehicles that loop
// and fly.
void limit_tilt(uint8_t* rdram, uint32_t object, uint32_t racer) {
    const int8_t vehicle = read_s8(rdram, racer + rd::vehicle);
    if (vehicle == 4 || vehicle == 2 || vehicle == 7 || vehicle == 10) {
        return;
    }
    // The roll is kept in the racer data and the pitch in the object's transform, so the two
    // addresses have different bases.
    for (const uint32_t angle : {racer + rd::roll, object + tr::x_rotation}) {
        write_s16(rdram, angle, static_cast<int16_t>(clamp_i(read_s16(rdram, angle), -tilt_limit, tilt_limit)));
    }
}

int32_t arctan(uint8_t* rdram, recomp_context* ctx, float x, float y) {
    return recomp::call<int32_t>(arctan2_f, rdram, ctx, x, y);
}

// Step 7: a wall met head-on (or any wall by the hovercraft) rumbles by the impact
// speed and, hit hard, starts a bounce away from it.
void react_to_wall(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, float nx, float nz) {
    // The normal's heading relative to the object's. The 16-bit cast takes the short way round:
    // 30000 against -30000 is 60000, which becomes -5536 and passes the test of 45 degrees either
    // side.
    const int16_t d =
        static_cast<int16_t>(arctan(rdram, ctx, nx * 255.0f, nz * 255.0f) - read_s16(rdram, object + tr::y_rotation));
    const int8_t vehicle = read_s8(rdram, racer + rd::vehicle);
    if (!((d > -8192 && d < 8192) || vehicle == hovercraft)) {
        return;
    }
    const int32_t player = read_s16(rdram, racer + rd::player_index);
    // Taken before the forward speed is cut at the end. Above 1 it rumbles at an eighth of v; only
    // above 4 does the bounce follow.
    float v = std::fabs(static_cast<float>(read_f32(rdram, racer + rd::forward_speed) * read_f64(rdram, impact_share)));
    if (v > 1.0f) {
        recomp::call(rumble_set_fade, rdram, ctx, player, 18, static_cast<float>(v * 0.125));
    }
    if (v <= 4.0f) {
        return;
    }
    write_u8(rdram, racer + rd::hit_flags, read_u8(rdram, racer + rd::hit_flags) | 0x08);
    if (player != -1) {
        // update_player_camera turns this into a shrinking wobble, flipping the sign and keeping
        // three quarters every 5 ticks: 3, -2.25, 1.6875.
        if (const uint32_t camera = read_u32(rdram, racer_camera); camera != 0) {
            write_f32(rdram, camera + game::records::camera::shake, 3.0f);
        }
    }
    write_s8(rdram, racer + rd::impulse_timer, bounce_impulse);
    if (player != -1) {
        recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{450}, 8, uint32_t{130});
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{12});
    }
    write_u8(rdram, racer + rd::fx_flags, read_u8(rdram, racer + rd::fx_flags) | 0x04);
    // Halved after the thresholds, so the hovercraft starts to bounce at the same impact speed but
    // with half the impulse.
    if (vehicle == hovercraft) {
        v = static_cast<float>(0.5 * v);
    }
    // The impulse points along the wall's normal with the height left out. The sideways speed is
    // dropped and the forward speed scaled down, so the old motion works less against it.
    write_f32(rdram, racer + rd::impulse_x, nx * v);
    write_f32(rdram, racer + rd::impulse_z, v * nz);
    write_f32(rdram, racer + rd::side_speed, 0.0f);
    write_f32(rdram, racer + rd::forward_speed,
              static_cast<float>(read_f32(rdram, racer + rd::forward_speed) * read_f64(rdram, speed_kept)));
}

} // namespace

// (object, racer data, rate - not read).
RECOMP_FUNC void func_80054FD0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80054FD0", game::vram::func_80054FD0);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // The cap comes before the position is read into centre, so the spheres are placed from the
    // capped height.
    if (read_f32(rdram, racer_height_limit) < read_f32(rdram, object + ob::y_position)) {
        write_f32(rdram, object + ob::y_position, read_f32(rdram, racer_height_limit));
        recomp::call(set_collision_mode, rdram, ctx, 1);
    }
    // The called game functions take addresses in console memory, so their inputs and outputs live
    // in this frame instead of in C++ locals.
    const recomp::StackFrame frame(ctx, work_bytes);
    const auto at = [&](uint32_t offset) { return frame.address(offset); };
    const uint32_t old_points = racer + rd::contact_point_a;
    const int8_t vehicle = read_s8(rdram, racer + rd::vehicle);
    const int32_t player = read_s16(rdram, racer + rd::player_index);

    bool object_hit = false;
    const game::objects::Vec3 centre = game::objects::position_of(rdram, object);
    set_racer_transform(rdram, read_s16(rdram, object + tr::y_rotation), read_s16(rdram, object + tr::x_rotation),
                        read_s16(rdram, object + tr::z_rotation), centre.x, centre.y, centre.z);
    recomp::call(mtxf_from_transform, rdram, ctx, at(matrix), racer_transform);
    const uint32_t table = read_u32(rdram, racer_vehicle_asset);
    // Turns the asset's sphere offsets into world positions for the moved object. The matching old
    // points are in the racer data, where the previous run of this step stored its results.
    for (uint32_t i = 0; i < points; ++i) {
        const uint32_t entry = table + asset_point_bytes * i;
        const uint32_t p = at(new_points) + point_bytes * i;
        recomp::call(mtxf_transform_point, rdram, ctx, at(matrix), read_f32(rdram, entry), read_f32(rdram, entry + 4),
                     read_f32(rdram, entry + 8), p, p + 4, p + 8);
        write_f32(rdram, at(radii) + 4 * i, read_f32(rdram, entry + asset_radius));
        write_u8(rdram, at(surfaces) + i, no_surface);
    }
    write_f32(rdram, racer_ground_shift_x, 0.0f);
    write_f32(rdram, racer_ground_shift_z, 0.0f);
    recomp::write_s32(rdram, at(hit_count), 0);

    uint32_t bits = 0;
    bool squashed = false;
    // With no player and a vehicle_real of 5 or more the object models are skipped: bits stays 0,
    // and object_hit and squashed stay false.
    if (!(player == -1 && read_s8(rdram, racer + rd::vehicle_real) >= 5)) {
        bits = recomp::call<uint32_t>(collision_objectmodel, rdram, ctx, object, points, at(hit_count), old_points,
                                      at(new_points), at(radii), at(surfaces));
        // The sum is built up in the two globals themselves, then averaged and set against the
        // centre. New x values of 110, 130, 110 and 130 with a centre of 117 give a shift of 3.
        if ((bits & object_push_bit) != 0) {
            for (uint32_t i = 0; i < points; ++i) {
                const uint32_t p = at(new_points) + point_bytes * i;
                write_f32(rdram, racer_ground_shift_x, read_f32(rdram, racer_ground_shift_x) + read_f32(rdram, p));
                write_f32(rdram, racer_ground_shift_z, read_f32(rdram, racer_ground_shift_z) + read_f32(rdram, p + 8));
            }
            write_f32(rdram, racer_ground_shift_x, read_f32(rdram, racer_ground_shift_x) / 4.0f - centre.x);
            write_f32(rdram, racer_ground_shift_z, read_f32(rdram, racer_ground_shift_z) / 4.0f - centre.z);
            // Cleared so that bits holds only sphere contacts from here on; object_hit remembers
            // the push for the yaw correction.
            bits &= ~object_push_bit;
            object_hit = true;
        }
        if (bits != 0) {
            // The vehicle counts as pressed down when the spheres' mean height is more than 4
            // below the object: at a height of 100, a mean of 95 does and 97 does not. This must
            // be judged before resolve_collisions moves the points again.
            float sum = 0.0f;
            for (uint32_t i = 0; i < points; ++i) {
                sum += read_f32(rdram, at(new_points) + point_bytes * i + 4);
            }
            const float mean = static_cast<float>(0.25 * sum);
            squashed = read_f32(rdram, object + ob::y_position) - 4.0f > mean;
        }
    }

    recomp::call(generate_collision_candidates, rdram, ctx, points, old_points, at(new_points),
                 static_cast<int32_t>(vehicle));
    // The hit count is not cleared after the object models, so the test for 3 below sees it as
    // both calls leave it.
    uint32_t contacts = recomp::call<uint32_t>(resolve_collisions, rdram, ctx, old_points, at(new_points), at(radii),
                                               at(surfaces), points, at(hit_count));
    const bool wall =
        recomp::call<int32_t>(get_collision_normal, rdram, ctx, at(normal), at(normal + 4), at(normal + 8)) != 0;
    // Has to run before the yaw correction, which reads the impulse timer a bounce sets.
    if (wall) {
        react_to_wall(rdram, ctx, object, racer, read_f32(rdram, at(normal)), read_f32(rdram, at(normal + 8)));
    }
    // Being pressed down is not enough, at least three hits are needed too. A racer already flat
    // only has its timer set back to 60 and gets no new pending hit.
    if (squashed && recomp::read_s32(rdram, at(hit_count)) >= 3) {
        // The sound is not started again while the field whose address goes to sound_play is
        // nonzero, nor under a running shield.
        if (player != -1 && read_u32(rdram, racer + rd::squash_sound) == 0 &&
            read_s16(rdram, racer + rd::shield_timer) <= 0) {
            recomp::call(sound_play, rdram, ctx, uint32_t{319}, racer + rd::squash_sound);
        }
        if (read_s8(rdram, racer + rd::flatten_timer) != 0) {
            write_s8(rdram, racer + rd::flatten_timer, 60);
        } else {
            write_s8(rdram, racer + rd::pending_hit, 4);
        }
    }
    write_u8(rdram, racer + rd::object_contact_bits, static_cast<uint8_t>(bits));
    // A sphere that touches both an object and the track counts once: 0101 with 0011 gives 0111,
    // three contacts, enough for update_camera_car to follow the pitch.
    contacts = (contacts | bits) & 0xFF;
    write_u8(rdram, racer + rd::contact_bits, static_cast<uint8_t>(contacts));
    write_s8(rdram, racer + rd::ground_contacts, static_cast<int8_t>(std::popcount(contacts & 0xF)));

    float sum[3] = {0.0f, 0.0f, 0.0f};
    // The resolved points become the start of the next sweep and their mean the object's position.
    // The asset's offsets must therefore average to zero, or the object would shift without any
    // contact.
    for (uint32_t i = 0; i < points; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            const float v = read_f32(rdram, at(new_points) + point_bytes * i + 4 * k);
            write_f32(rdram, old_points + point_bytes * i + 4 * k, v);
            sum[k] += v;
        }
        write_u8(rdram, racer + rd::contact_surface + i, read_u8(rdram, at(surfaces) + i));
    }
    const game::objects::Vec3 middle{sum[0] / 4.0f, sum[1] / 4.0f, sum[2] / 4.0f};
    game::objects::write_vec3(rdram, object + ob::x_position, middle);

    // The negated angles and position bring the resolved points back into the object's axes,
    // around the new middle. What differs there from the asset's layout is the turn and tilt the
    // contacts caused.
    set_racer_transform(rdram, static_cast<int16_t>(-read_s16(rdram, object + tr::y_rotation)),
                        static_cast<int16_t>(-read_s16(rdram, object + tr::x_rotation)),
                        static_cast<int16_t>(-read_s16(rdram, object + tr::z_rotation)), -middle.x, -middle.y,
                        -middle.z);
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, at(matrix), racer_transform);
    float lx[points], ly[points], lz[points];
    for (uint32_t i = 0; i < points; ++i) {
        const uint32_t p = old_points + point_bytes * i;
        const uint32_t l = at(local_points) + point_bytes * i;
        recomp::call(mtxf_transform_point, rdram, ctx, at(matrix), read_f32(rdram, p), read_f32(rdram, p + 4),
                     read_f32(rdram, p + 8), l, l + 4, l + 8);
        lx[i] = read_f32(rdram, l);
        ly[i] = read_f32(rdram, l + 4);
        lz[i] = read_f32(rdram, l + 8);
    }

    if (vehicle != loop_vehicle) {
        // The direction from the middle of points 2 and 3 to that of points 0 and 1, seen from
        // above, plus a half turn. The cast makes it signed, so 0x8000 means no turn and 0x8100
        // means 256.
        int16_t dev = static_cast<int16_t>(
            arctan(rdram, ctx, (lx[0] + lx[1]) - (lx[2] + lx[3]), (lz[0] + lz[1]) - (lz[2] + lz[3])) + 0x8000);
        const int32_t impulse = read_s8(rdram, racer + rd::impulse_timer);
        // The start of a bounce fixes its side by the sign of dev; a dev of 0 keeps the earlier
        // bounce_turn. While the timer is nonzero the stored turn stands in for dev, and 2048
        // gives 512 units of yaw per call.
        if (impulse == bounce_impulse && dev != 0) {
            write_s16(rdram, racer + rd::bounce_turn, dev > 0 ? bounce_yaw : static_cast<int16_t>(-bounce_yaw));
        }
        if (impulse != 0) {
            dev = read_s16(rdram, racer + rd::bounce_turn);
        }
        // A strong turn takes an eighth off the drift angle and the yaw offset, 800 becoming 700,
        // and ends the drift. A bounce turn of 2048 passes this test as well.
        if (dev > 500 || dev < -500) {
            write_s32(rdram, racer + rd::drift_angle, (recomp::read_s32(rdram, racer + rd::drift_angle) * 7) >> 3);
            write_s16(rdram, racer + rd::yaw_offset,
                      static_cast<int16_t>((read_s16(rdram, racer + rd::yaw_offset) * 7) >> 3));
            write_s8(rdram, racer + rd::drift_direction, 0);
        }
        // Cancels the quarter taken below, so a push by a moving object turns the vehicle by the
        // whole deviation, where 400 would otherwise turn it by 100.
        if (object_hit) {
            dev = static_cast<int16_t>(dev * 4);
        }
        const int16_t yaw = static_cast<int16_t>(read_s16(rdram, object + tr::y_rotation) + (dev >> 2));
        write_s16(rdram, object + tr::y_rotation, yaw);
        // Uses the yaw offset as reduced above, so heading plus offset still equals the object's
        // yaw.
        write_s16(rdram, racer + rd::heading, static_cast<int16_t>(yaw - read_s16(rdram, racer + rd::yaw_offset)));
    }
    // Slopes from point 0 to 2 and from 0 to 1 in the object's axes. Points at equal height give a
    // quarter turn, 0x4000, which makes the corrections below 0.
    const int32_t pitch = arctan(rdram, ctx, lz[2] - lz[0], ly[2] - ly[0]);
    const int32_t roll = arctan(rdram, ctx, lx[1] - lx[0], ly[1] - ly[0]);
    // A wall moves the points too, so after a wall hit the tilt stays as it was. Otherwise the
    // whole difference is added in one call, and limit_tilt has to come after it.
    if (!wall) {
        write_s16(rdram, object + tr::x_rotation,
                  static_cast<int16_t>(read_s16(rdram, object + tr::x_rotation) + pitch - 0x4000));
        write_s16(rdram, racer + rd::roll, static_cast<int16_t>(read_s16(rdram, racer + rd::roll) + 0x4000 - roll));
    }
    limit_tilt(rdram, object, racer);
}

// (object, racer data, rate): the collision of a computer racer, one sphere at the
// object's position; any contact counts as all four wheels down.
RECOMP_FUNC void onscreen_ai_racer_physics(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("onscreen_ai_racer_physics", game::vram::onscreen_ai_racer_physics);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // The same cap as in the four-point step, but the collision mode is left alone.
    if (read_f32(rdram, object + ob::y_position) > read_f32(rdram, racer_height_limit)) {
        write_f32(rdram, object + ob::y_position, read_f32(rdram, racer_height_limit));
    }
    const uint32_t radii = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, collision_radius_asset);
    // Work areas: the point (12), its radius (4), the surface (4), the hit count (4),
    // the normal (12).
    const recomp::StackFrame frame(ctx, 36);
    const uint32_t point = frame.address(), radius = frame.address(12), surface = frame.address(16),
                   hit = frame.address(20), normal = frame.address(24);
    // The table holds one float per vehicle_real, which is used as the index as it stands and so
    // must lie inside the table.
    write_f32(rdram, radius,
              read_f32(rdram, radii + 4 * static_cast<uint32_t>(read_s8(rdram, racer + rd::vehicle_real))));
    write_u8(rdram, surface, no_surface);
    const game::objects::Vec3 at = game::objects::position_of(rdram, object);
    game::objects::write_vec3(rdram, point, at);
    write_f32(rdram, racer_ground_shift_x, 0.0f);
    write_f32(rdram, racer_ground_shift_z, 0.0f);
    write_s32(rdram, hit, 0);
    const uint32_t old_point = racer + rd::contact_point_a;
    uint32_t flags = 0;
    // The condition of func_80054FD0 turned round: object models are skipped only without a player
    // and with a vehicle_real of 5 or more.
    if (read_s16(rdram, racer + rd::player_index) != -1 || read_s8(rdram, racer + rd::vehicle_real) < 5) {
        flags = recomp::call<uint32_t>(collision_objectmodel, rdram, ctx, object, 1, hit, old_point, point, radius,
                                       surface);
    }
    // With one sphere no mean is needed; the shift is how far the point was moved from the
    // object's position.
    if ((flags & object_push_bit) != 0) {
        write_f32(rdram, racer_ground_shift_x, read_f32(rdram, point) - at.x);
        write_f32(rdram, racer_ground_shift_z, read_f32(rdram, point + 8) - at.z);
        flags &= ~object_push_bit;
    }
    // Judged here because resolve_collisions may move the point again. At a height of 100 the
    // point must be below 96.
    const bool crushed = flags != 0 && read_f32(rdram, point + 4) < at.y - 4.0f;
    recomp::call(generate_collision_candidates, rdram, ctx, 1, old_point, point,
                 int32_t{read_s8(rdram, racer + rd::vehicle)});
    // Cleared so that the crush test sees only hits counted by resolve_collisions: an object has
    // to press the racer down and something else has to stop it.
    write_s32(rdram, hit, 0);
    const uint32_t c =
        recomp::call<uint32_t>(resolve_collisions, rdram, ctx, old_point, point, radius, surface, 1, hit);
    const uint32_t contacts = (c | flags) & 0xFF;
    // This field keeps the sphere's own bit, while the next two are spread to four points for
    // readers that count wheels, such as update_camera_car.
    write_u8(rdram, racer + rd::object_contact_bits, static_cast<uint8_t>(flags));
    write_u8(rdram, racer + rd::contact_bits, contacts != 0 ? 15 : 0);
    write_s8(rdram, racer + rd::ground_contacts, contacts != 0 ? 4 : 0);
    if (crushed && recomp::read_s32(rdram, hit) != 0) {
        if (read_s8(rdram, racer + rd::flatten_timer) != 0) {
            write_s8(rdram, racer + rd::flatten_timer, 60);
        } else {
            write_s8(rdram, racer + rd::pending_hit, 4);
        }
    }
    // Only the first contact point is written as the start of the next sweep; this step leaves the
    // other three untouched.
    const game::objects::Vec3 moved = game::objects::read_vec3(rdram, point);
    game::objects::write_vec3(rdram, old_point, moved);
    for (uint32_t i = 0; i < 4; ++i) {
        write_u8(rdram, racer + rd::contact_surface + i, read_u8(rdram, surface));
    }
    game::objects::write_vec3(rdram, object + ob::x_position, moved);
    const int8_t vehicle = read_s8(rdram, racer + rd::vehicle);
    if (contacts != 0) {
        recomp::call(get_collision_normal, rdram, ctx, normal, normal + 4, normal + 8);
        const float nx = read_f32(rdram, normal), ny = read_f32(rdram, normal + 4), nz = read_f32(rdram, normal + 8);
        // Turns the normal back by the object's yaw, so a is its sideways part and b its part
        // along the object. Level ground, a normal of (0, 1, 0), gives an angle of 0 for both.
        const int32_t yaw = -read_s16(rdram, object + tr::y_rotation);
        const float s = recomp::call<float>(sins_f, rdram, ctx, yaw);
        const float co = recomp::call<float>(coss_f, rdram, ctx, yaw);
        const float a = co * nx + s * nz;
        const float b = s * nx - co * nz;
        const int32_t r = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, a, ny));
        // An angle of 45 degrees or more leaves the old roll in place, so a wall's normal does not
        // tip the racer over. The pitch below follows the same rule.
        if (r > -8192 && r < 8192) {
            write_s16(rdram, racer + rd::roll, static_cast<int16_t>(-r));
        }
        const int32_t p = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, b, ny));
        if (p > -8192 && p < 8192) {
            write_s16(rdram, object + tr::x_rotation, static_cast<int16_t>(-p));
        }
        // When p passed the test above, the pitch already equals -p and d is 0, so this acts on
        // steeper ground: from a pitch of 0 with p at -12000 it moves by 3000, a quarter of the
        // way.
        if (vehicle == 4) {
            const int32_t pitch = read_s16(rdram, object + tr::x_rotation);
            const int32_t d = wrap_angle((-p - pitch) & 0xFFFF);
            write_s16(rdram, object + tr::x_rotation, static_cast<int16_t>(pitch + (d >> 2)));
        }
    }
    // Vehicle 4 passes through unchanged, so its eased pitch may go beyond 13312.
    limit_tilt(rdram, object, racer);
}
