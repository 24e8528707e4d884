// The four-point collision step: the height limit, which racers meet object models, the
// contact count, wall hits by impact speed and angle, the tilt from the points, and
// the squash from above; and both collision steps on a moving solid object.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace tr = game::records::obj_transform;

// Feeds the collision steps with scripted contacts and checks what they make of them. A test
// registers its contact bits, point movements or wall normal through object_models, track and
// wall, and then calls collide, which runs the four-point step on a racer. The step hands its
// wanted points to the faked routines, which may shift them in place, and the position, tilt,
// speeds and hit state that come out are read from the racer's records. The platform test differs:
// there the object-model collision is real, and the one-point step is run as well.
constexpr uint32_t impact_share = 0x800E6DC8; // f64
constexpr uint32_t speed_kept = 0x800E6DD0;   // f64

class RacerCollisionTest : public RacerTest {
protected:
    RacerCollisionTest() {
        faking_wrapped_calls = true;
        fake_racer_calls({"collision_objectmodel", "generate_collision_candidates", "resolve_collisions",
                          "get_collision_normal", "set_collision_mode", "rumble_set_fade"});
        // The front pair ahead (negative z, where the car drives), the rear pair behind.
        contact_points({{{-10.0f, 0.0f, -15.0f, 5.0f},
                         {10.0f, 0.0f, -15.0f, 5.0f},
                         {-10.0f, 0.0f, 15.0f, 5.0f},
                         {10.0f, 0.0f, 15.0f, 5.0f}}});
        // Far above the heights used here, so the limit stays out of play until a test lowers it.
        recomp::write_f32(rdram(), racer_height_limit, 5000.0f);
        recomp::write_u32(rdram(), racer_camera, camera_at);
        // With these two values a speed of 20 straight into a wall is an impact of 10, and a
        // bounce keeps 5 of it.
        recomp::write_f64(rdram(), impact_share, 0.5);
        recomp::write_f64(rdram(), speed_kept, 0.25);
    }
    void collide(uint32_t object) { call(func_80054FD0, object, racer_record(object), 1); }
    // What the two collision routines leave: contact bits, and a change of the wanted
    // points (x, y, z of four points at a1 of the object-model call, a1 of resolve).
    void object_models(uint32_t bits, std::function<void(uint8_t*, uint32_t)> move = {}) {
        // The lambda copies bits and move, since it runs after this helper has returned.
        log_.actions["collision_objectmodel"] = [=](uint8_t* rdram, recomp_context* ctx) {
            if (move) {
                move(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 4));
            }
            recomp::set_result(ctx, bits);
        };
    }
    void track(uint32_t bits, int32_t count = 0, std::function<void(uint8_t*, uint32_t)> move = {}) {
        log_.actions["resolve_collisions"] = [=](uint8_t* rdram, recomp_context* ctx) {
            if (move) {
                move(rdram, recomp::arg<uint32_t>(ctx, 1));
            }
            // The count goes out through a pointer, apart from the returned contact bits, so a
            // test can set one without the other.
            recomp::write_s32(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 5), count);
            recomp::set_result(ctx, bits);
        };
    }
    void wall(float nx, float nz) {
        log_.actions["get_collision_normal"] = [=](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 0), nx);
            recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 1), 0.0f);
            recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 2), nz);
            recomp::set_result(ctx, 1);
        };
    }
    // Points are 12 bytes apart, three floats, and axis picks x, y or z: axis 1 with first 2
    // starts at byte 28, the height of the first rear point, and leaves the front pair alone.
    static void shift_points(uint8_t* rdram, uint32_t points, uint32_t axis, float by, uint32_t first = 0) {
        for (uint32_t i = first; i < 4; ++i) {
            const uint32_t at = points + 12 * i + 4 * axis;
            recomp::write_f32(rdram, at, recomp::read_f32(rdram, at) + by);
        }
    }
};

TEST_F(RacerCollisionTest, ARacerAboveTheLimitIsPutBackBeforeThePointsArePlaced) {
    recomp::write_f32(rdram(), racer_height_limit, 100.0f);
    const uint32_t object = racer(0, RacerDataBuilder(), 0.0f, 150.0f, 0.0f);
    collide(object);
    EXPECT_EQ(f32(object + ob::y_position), 100.0f);
    // The point has no height offset of its own, so its y shows where the racer stood when the
    // points were placed: 100, not 150.
    EXPECT_EQ(f32(racer_record(object) + rd::contact_point_a + 4), 100.0f);
    ASSERT_EQ(log_.named("set_collision_mode").size(), 1u);
    EXPECT_EQ(log_.named("set_collision_mode")[0].args[0], 1u);
}

TEST_F(RacerCollisionTest, ComputerRacersOfTheBigVehiclesSkipTheObjectModels) {
    struct Case {
        int16_t player;
        int8_t vehicle_real;
        bool tested;
    };
    // Player -1 is a computer racer. It skips the models with vehicle 5 but not with 4, and player
    // 0 in vehicle 5 is still tested.
    for (const Case& c : {Case{-1, 5, false}, Case{-1, 4, true}, Case{0, 5, true}}) {
        SCOPED_TRACE(testing::Message() << c.player << " " << int{c.vehicle_real});
        log_.calls.clear();
        object_models(0x1);
        const uint32_t object = racer(c.player, RacerDataBuilder().u8(rd::vehicle_real, c.vehicle_real));
        collide(object);
        EXPECT_EQ(log_.named("collision_objectmodel").size(), c.tested ? 1u : 0u);
        EXPECT_EQ(u8(racer_record(object) + rd::object_contact_bits), c.tested ? 1u : 0u);
    }
}

TEST_F(RacerCollisionTest, ThePushBitOfTheObjectModelsNeverCountsAsAContact) {
    struct Case {
        uint32_t models, track;
        uint32_t contacts;
        int8_t count;
    };
    // The two sets are joined before counting: 0x82 loses its top bit to become 0x02, and with
    // 0x01 from the track gives 0x03, two contacts.
    for (const Case& c :
         {Case{0x00, 0x0F, 0x0F, 4}, Case{0x81, 0x00, 0x01, 1}, Case{0x80, 0x00, 0x00, 0}, Case{0x82, 0x01, 0x03, 2}}) {
        SCOPED_TRACE(testing::Message() << c.models << " " << c.track);
        object_models(c.models);
        track(c.track);
        const uint32_t object = racer(0);
        const uint32_t r = racer_record(object);
        collide(object);
        EXPECT_EQ(u8(r + rd::contact_bits), c.contacts);
        EXPECT_EQ(u8(r + rd::object_contact_bits), c.models & 0x7Fu);
        EXPECT_EQ(s8(r + rd::ground_contacts), c.count);
    }
}

// A solid platform that moved 3 units along x since the last frame, under a racer that
// stood on it and now sinks into it: the object-model collision lifts the
// racer's points back onto the platform and carries them along, in the four-point and
// in the one-point step. The carry reaches the racer through its points alone; the
// ground shift stays 0.
TEST_F(RacerCollisionTest, AMovingPlatformCarriesTheRacerThroughItsPoints) {
    // The list is given again without collision_objectmodel, whose real code has to run here.
    fake_racer_calls({"generate_collision_candidates", "resolve_collisions", "get_collision_normal",
                      "set_collision_mode", "rumble_set_fade"});
    log_.actions["get_collision_normal"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 1), 1.0f); // flat, and no wall
    };
    set_f64(game::data::mesh_front_side, 0.0);
    set_f64(game::data::mesh_crossed, 0.0);
    set_f64(game::data::mesh_floor, 0.5);
    recomp::write_f32(rdram(), misc_table, 5.0f); // the one-point step's radius of vehicle 0
    // A floor at the platform's height (plane b = 1) over the triangle x <= 100,
    // z <= 100, x + z >= -200.
    CollisionMeshBuilder mesh;
    const uint16_t floor = mesh.plane(0, 1, 0, 0);
    mesh.face(floor, mesh.plane(1, 0, 0, -100), mesh.plane(0, 0, 1, -100), mesh.plane(-1, 0, -1, -200));
    // Added at x = 0 and moved before the transform is computed again, so the platform carries a
    // move of 3 since its last transform.
    const uint32_t platform = add_solid(0.0f, 0.0f, 0.0f, mesh, 200.0f);
    set_f32(platform + ob::x_position, 3.0f);
    call(obj_collision_transform, platform);

    using Step = void (*)(uint8_t*, recomp_context*);
    struct Case {
        const char* name;
        int16_t player;
        Step step;
        uint32_t points;
        uint8_t object_bits;
    };
    for (const Case& c : {Case{"four-point step", 0, func_80054FD0, 4, 0x0F},
                          Case{"one-point step", -1, onscreen_ai_racer_physics, 1, 0x01}}) {
        SCOPED_TRACE(c.name);
        // With radius 5, a racer at height 4 has sunk 1 unit into the floor, and it comes to rest
        // at 5.
        const uint32_t object = racer(c.player, RacerDataBuilder(), 0.0f, 4.0f, 0.0f);
        const uint32_t r = racer_record(object);
        // Last frame's points were just above the platform (their radius is 5).
        for (uint32_t i = 0; i < c.points; ++i) {
            const uint32_t old_point = r + rd::contact_point_a + 12 * i;
            // The asset holds 16 bytes a point, radius last, and the record 12, hence the
            // different strides. The single point lies at the racer's centre.
            set_f32(old_point, c.points == 4 ? f32(contact_asset + 16 * i) : 0.0f);
            // At 5.5 less the radius the old points clear the floor by 0.5, so the crossing falls
            // within this frame.
            set_f32(old_point + 4, 5.5f);
            set_f32(old_point + 8, c.points == 4 ? f32(contact_asset + 16 * i + 8) : 0.0f);
        }
        call(c.step, object, r, 1);
        EXPECT_NEAR(f32(object + ob::x_position), 3.0f, 1e-2);
        EXPECT_NEAR(f32(object + ob::y_position), 5.0f, 1e-2);
        EXPECT_NEAR(f32(object + ob::z_position), 0.0f, 1e-2);
        EXPECT_EQ(f32(racer_ground_shift_x), 0.0f);
        EXPECT_EQ(f32(racer_ground_shift_z), 0.0f);
        EXPECT_EQ(u8(r + rd::object_contact_bits), c.object_bits);
        // The one-point step reports 4 contacts as well, although a single point stands for the
        // racer.
        EXPECT_EQ(s8(r + rd::ground_contacts), 4);
    }
}

TEST_F(RacerCollisionTest, AWallHitRumblesByItsSpeedAndBouncesWhenHard) {
    struct Case {
        const char* name;
        int8_t vehicle;
        float nx, nz, forward;
        int8_t impulse;
        float impulse_x, impulse_z, forward_after, side_after;
        size_t rumbles, voices;
    };
    // Head-on, the impact is half the forward speed: 4 gives 2, 1 gives 0.5, 20 gives 10. A bounce
    // pushes along the wall's normal, cuts the speed to a quarter and clears the side speed, while
    // a rumble alone leaves both speeds as they were. Side-on, the car ignores the wall and the
    // hovercraft gets half the push, 5, with the same speed loss.
    const Case cases[] = {
        {"head-on at impact 2: a rumble", 0, 0.0f, 1.0f, -4.0f, 0, 0.0f, 0.0f, -4.0f, 3.0f, 1, 0},
        {"head-on at impact 0.5: nothing", 0, 0.0f, 1.0f, -1.0f, 0, 0.0f, 0.0f, -1.0f, 3.0f, 0, 0},
        {"head-on at impact 10: a bounce", 0, 0.0f, 1.0f, -20.0f, 7, 0.0f, 10.0f, -5.0f, 0.0f, 1, 1},
        {"side-on car: nothing", 0, 1.0f, 0.0f, -20.0f, 0, 0.0f, 0.0f, -20.0f, 3.0f, 0, 0},
        {"side-on hovercraft: half a bounce", 1, 1.0f, 0.0f, -20.0f, 7, 5.0f, 0.0f, -5.0f, 0.0f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // The shake is in the camera, not in the racer record built anew for each row, so the 3
        // left by a bounce would carry over.
        recomp::write_f32(rdram(), camera_at + game::records::camera::shake, 0.0f);
        wall(c.nx, c.nz);
        const uint32_t object = racer(0, RacerDataBuilder()
                                             .u8(rd::vehicle, static_cast<uint8_t>(c.vehicle))
                                             .f32(rd::forward_speed, c.forward)
                                             .f32(rd::side_speed, 3.0f));
        const uint32_t r = racer_record(object);
        collide(object);
        EXPECT_EQ(s8(r + rd::impulse_timer), c.impulse);
        EXPECT_FLOAT_EQ(f32(r + rd::impulse_x), c.impulse_x);
        EXPECT_FLOAT_EQ(f32(r + rd::impulse_z), c.impulse_z);
        EXPECT_FLOAT_EQ(f32(r + rd::forward_speed), c.forward_after);
        EXPECT_FLOAT_EQ(f32(r + rd::side_speed), c.side_after);
        EXPECT_EQ(log_.named("rumble_set_fade").size(), c.rumbles);
        EXPECT_EQ(log_.named("play_random_character_voice").size(), c.voices);
        EXPECT_EQ(f32(camera_at + game::records::camera::shake), c.impulse != 0 ? 3.0f : 0.0f);
        EXPECT_EQ(u8(r + rd::hit_flags), c.impulse != 0 ? 0x08u : 0u);
    }
}

TEST_F(RacerCollisionTest, PitchComesFromThePointsUnlessAWallIsReported) {
    for (const bool hit_wall : {false, true}) {
        SCOPED_TRACE(hit_wall);
        log_.actions.erase("get_collision_normal");
        if (hit_wall) {
            wall(1.0f, 0.0f); // side-on: no bounce, but still a wall
        }
        // The rear pair ends 300 units higher: a slope beyond the tilt limit.
        track(0xF, 4, [](uint8_t* rdram, uint32_t points) { shift_points(rdram, points, 1, 300.0f, 2); });
        const uint32_t object = racer(0);
        collide(object);
        // The pairs are 30 units apart, so a rise of 300 is about 84 degrees, some 15300 angle
        // units, and the pitch is held at 13312. With a wall reported it stays at 0.
        EXPECT_EQ(s16(object + tr::x_rotation), hit_wall ? 0 : -13312);
        // Both rear points rise alike, which tilts nothing sideways.
        EXPECT_EQ(s16(racer_record(object) + rd::roll), 0);
    }
}

TEST_F(RacerCollisionTest, ASquashFromAboveQueuesAFlatteningOrRestartsIt) {
    struct Case {
        int8_t flatten_before;
        int8_t flatten_after, pending;
    };
    // A racer that is not flat gets pending hit 4 and its timer stays 0; one with 5 left goes
    // straight back to 60 with nothing pending.
    for (const Case& c : {Case{0, 0, 4}, Case{5, 60, 0}}) {
        SCOPED_TRACE(int{c.flatten_before});
        log_.calls.clear();
        // The models push all four points 10 units down while the track reports a count of 3
        // without contact bits.
        object_models(0xF, [](uint8_t* rdram, uint32_t points) { shift_points(rdram, points, 1, -10.0f); });
        track(0x0, 3);
        const uint32_t object = racer(
            0, RacerDataBuilder().u8(rd::flatten_timer, static_cast<uint8_t>(c.flatten_before)), 0.0f, 20.0f, 0.0f);
        const uint32_t r = racer_record(object);
        collide(object);
        EXPECT_EQ(s8(r + rd::flatten_timer), c.flatten_after);
        EXPECT_EQ(s8(r + rd::pending_hit), c.pending);
        ASSERT_EQ(log_.named("sound_play").size(), 1u);
        EXPECT_EQ(log_.named("sound_play")[0].args[0], 319u);
    }
}

} // namespace
