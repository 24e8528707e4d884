// Computer cars near a player: their steering pose, the one-point collision, the path
// point of the return to the track and the approach onto an object; and the driver's
// body animations.
#include <cstdint>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace cp = game::records::checkpoint_node;

class OnscreenAiTest : public RacerTest {
protected:
    OnscreenAiTest() {
        faking_wrapped_calls = true;
        recomp::write_s32(rdram(), racer_current_player, -1);
        recomp::write_f32(rdram(), racer_turn_rate, 1.0f);
        recomp::write_f32(rdram(), racer_height_limit, 5000.0f);
    }
};

TEST_F(OnscreenAiTest, TheSteeringPoseFollowsTheYawOffsetWithinItsFrames) {
    fake_racer_calls({"handle_racer_items", "racer_attack_handler_car", "update_car_velocity_offground",
                      "slowly_reset_head_angle", "move_object", "onscreen_ai_racer_physics", "func_80053750",
                      "func_80023568"});
    struct Case {
        int16_t yaw_offset;
        int16_t frame;
    };
    // The expected frames fit one frame per 256 units of yaw around a centre of 40: -2560 gives 40
    // - 10 = 30. At -20000 and 20000 the result would leave the range, so it is held at 0 and 73.
    for (const Case& c : {Case{-2560, 30}, Case{-20000, 0}, Case{20000, 73}, Case{0, 40}}) {
        SCOPED_TRACE(c.yaw_offset);
        // The count of one physics call below is per case, so the calls of earlier cases must go.
        log_.calls.clear();
        const uint32_t object = racer(-1, RacerDataBuilder().u16(rd::yaw_offset, static_cast<uint16_t>(c.yaw_offset)));
        call(update_onscreen_AI_racer, object, racer_record(object), 1, 1.0f);
        EXPECT_EQ(s16(object + ob::animation_frame), c.frame);
        // Outside a duel race the computer car takes the one-point collision.
        EXPECT_EQ(log_.named("onscreen_ai_racer_physics").size(), 1u);
    }
}

TEST_F(OnscreenAiTest, AnyContactOfTheOnePointCollisionCountsAsFourWheels) {
    fake_racer_calls(
        {"collision_objectmodel", "generate_collision_candidates", "resolve_collisions", "get_collision_normal"});
    // Only the component behind the second argument is written; the fake leaves the other outputs
    // as they are.
    log_.actions["get_collision_normal"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_f32(rdram, recomp::arg<uint32_t>(ctx, 1), 1.0f); // flat ground
    };
    struct Case {
        uint32_t track;
        uint8_t bits;
        int8_t count;
    };
    // A single contact bit is widened to all four, 15, with a count of 4; no contact gives 0 for
    // both.
    for (const Case& c : {Case{0x1, 15, 4}, Case{0x0, 0, 0}}) {
        SCOPED_TRACE(c.track);
        // The case is captured by copy and the action replaced in each round, so the fake returns
        // this round's result.
        log_.actions["resolve_collisions"] = [=](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, c.track); };
        // The roll starts away from 0 so that levelling is visible, and the three coordinates
        // differ so that a mixed-up component would show.
        const uint32_t object = racer(-1, RacerDataBuilder().u16(rd::roll, 3000), 1.0f, 2.0f, 3.0f);
        const uint32_t r = racer_record(object);
        call(onscreen_ai_racer_physics, object, r, 1);
        EXPECT_EQ(u8(r + rd::contact_bits), c.bits);
        EXPECT_EQ(s8(r + rd::ground_contacts), c.count);
        EXPECT_EQ(s16(r + rd::roll), c.count != 0 ? 0 : 3000); // levelled by the ground's normal
        // The third component of the contact point is the racer's own z, stored with or without a
        // contact.
        EXPECT_EQ(f32(r + rd::contact_point_a + 8), 3.0f);
    }
}

TEST_F(OnscreenAiTest, ThePathGoalAtANegativeFractionLiesAfterTheNextGate) {
    fake_racer_calls({"get_checkpoint_count", "find_next_checkpoint_node"});
    // Six nodes of 64 bytes each. Their z is the same throughout, so the z of the goal must be -5
    // at either fraction.
    constexpr uint32_t nodes = 0x80717000;
    for (uint32_t i = 0; i < 6; ++i) {
        recomp::write_f32(rdram(), nodes + 64 * i + cp::x, 10.0f * static_cast<float>(i));
        recomp::write_f32(rdram(), nodes + 64 * i + cp::x + 8, -5.0f);
    }
    log_.actions["get_checkpoint_count"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 6); };
    // The node address is computed from the index alone, so only indices 0 to 5 lead to prepared
    // data.
    log_.actions["find_next_checkpoint_node"] = [=](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, nodes + 64 * recomp::arg<uint32_t>(ctx, 0));
    };
    struct Case {
        float fraction, x;
    };
    // Gates at 10 x index; the next gate is 3 (x 30). A fraction of -0.5 gives u = 1.5:
    // half-way from the next gate to the one after it.
    for (const Case& c : {Case{-0.5f, 35.0f}, Case{0.5f, 25.0f}}) {
        SCOPED_TRACE(c.fraction);
        const uint32_t object =
            racer(-1, RacerDataBuilder().f32(rd::checkpoint_fraction, c.fraction).u8(rd::next_checkpoint, 3));
        constexpr uint32_t out = 0x80717800;
        call(set_position_goal_from_path, object, racer_record(object), out, out + 4, out + 8);
        EXPECT_FLOAT_EQ(f32(out), c.x);
        EXPECT_FLOAT_EQ(f32(out + 8), -5.0f);
    }
}

TEST_F(OnscreenAiTest, ALevelWithoutCheckpointsGivesNoPathGoal) {
    fake_racer_calls({"get_checkpoint_count", "find_next_checkpoint_node"});
    constexpr uint32_t out = 0x80717800;
    // A marker value: without checkpoints the outputs are not written at all, so a caller keeps
    // whatever was there before.
    recomp::write_f32(rdram(), out, 7.0f);
    const uint32_t object = racer(-1);
    call(set_position_goal_from_path, object, racer_record(object), out, out + 4, out + 8);
    EXPECT_EQ(f32(out), 7.0f);
    // The routine has to leave before the node lookup, not merely discard its result.
    EXPECT_TRUE(log_.named("find_next_checkpoint_node").empty());
}

TEST_F(OnscreenAiTest, TheApproachLandsOnTheObjectAtItsSpeed) {
    // With the move faked the object stays where it is, so the step is checked through the logged
    // argument.
    fake_racer_calls({"move_object"});
    const uint32_t target = add_object(10.0f, 0.0f, 0.0f);
    recomp::write_s16(rdram(), target + game::records::obj_transform::y_rotation, 1234);
    // stop_request holds the address of the object to approach, and the speed of -3 is there to be
    // cleared.
    const uint32_t object = racer(-1, RacerDataBuilder().u32(rd::stop_request, target).f32(rd::forward_speed, -3.0f));
    const uint32_t r = racer_record(object);
    call(racer_approach_object, object, r, 2.0f);
    // The distance of 10 is spread over 2 frame units, giving a velocity of 5; the step passed to
    // move_object is 5 x 2 = 10, which lands exactly on the target.
    EXPECT_FLOAT_EQ(f32(object + ob::x_velocity), 5.0f);
    ASSERT_EQ(log_.named("move_object").size(), 1u);
    EXPECT_FLOAT_EQ(float_arg(log_.named("move_object")[0], 1), 10.0f);
    EXPECT_EQ(s16(r + rd::heading), 1234);
    EXPECT_EQ(f32(r + rd::forward_speed), 0.0f);
    // 40 is the frame of the steering pose at no yaw offset.
    EXPECT_EQ(s16(object + ob::animation_frame), 40);
}

// Tests the two halves of the driver's animation: choose() runs the routine that picks a request
// or moves the steering pose, and play() runs one step of a requested animation. The base
// constructor has already set the current player to -1, so this one changes it to 0 to match the
// racers built with index 0.
class DriverAnimTest : public OnscreenAiTest {
protected:
    DriverAnimTest() {
        recomp::write_s32(rdram(), racer_current_player, 0);
        recomp::write_s32(rdram(), racer_countdown, 0);
    }
    void choose(uint32_t object, int32_t rate = 1) { call(func_8005250C, object, racer_record(object), rate); }
    // One call advances the animation by one step, so the tests repeat it to play further. The
    // progress between calls lives in the object and the racer record.
    void play(uint32_t object, int32_t anim, int32_t end, int32_t speed, uint32_t mode) {
        call(func_80052988, object, racer_record(object), anim, 0, end, speed, mode, 1);
    }
};

TEST_F(DriverAnimTest, ZThrowsUnlessTheWeaponIsOneThatIsNotThrown) {
    recomp::write_u32(rdram(), racer_buttons_pressed, 0x2000);
    for (const int8_t action : {int8_t{1}, int8_t{4}, int8_t{8}}) {
        SCOPED_TRACE(int{action});
        // An entry lies 10 bytes per kind and 2 per level into the table, so kind 2 at level 1 is
        // byte 24.
        recomp::write_s8(rdram(), misc_table + 10 * 2 + 2 * 1, action); // kind 2, level 1
        // A new racer for each action keeps the request made for action 1 from showing up in the
        // later cases.
        const uint32_t object =
            racer(0, RacerDataBuilder().u8(rd::weapon_kind, 2).u8(rd::weapon_level, 1).u8(rd::weapon_count, 1));
        choose(object);
        EXPECT_EQ(u8(racer_record(object) + rd::anim_request), action == 1 ? 5u : 0u);
    }
}

TEST_F(DriverAnimTest, TheSteeringPoseMovesAtMostThreeAFrameUnit) {
    const uint32_t object = racer(0);
    recomp::write_s16(rdram(), object + ob::animation_frame, 10);
    // At rate 2 the limit is 3 x 2 = 6 frames a call, hence 10, 16, 22, 28. Every step is a full
    // one, so the pose aimed at is not nearer than 28.
    for (const int16_t frame : {int16_t{16}, int16_t{22}, int16_t{28}}) {
        choose(object, 2);
        EXPECT_EQ(s16(object + ob::animation_frame), frame);
    }
}

TEST_F(DriverAnimTest, AThereAndBackAnimationTurnsAtItsEndAndEndsAtItsStart) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::anim_request, 5));
    const uint32_t r = racer_record(object);
    recomp::write_s8(rdram(), object + ob::animation_index, 4);
    // Two frames short of the end: 46 + 4 = 50 passes it, so the frame is held at 47, the last one
    // before 48.
    recomp::write_s16(rdram(), object + ob::animation_frame, 46);
    play(object, 4, 48, 4, 0x02);
    EXPECT_EQ(s16(object + ob::animation_frame), 47);
    // 0x80 marks the way back; with it set, the next step subtracts the speed and gives 43.
    EXPECT_EQ(u8(r + rd::hit_flags), 0x80u);
    play(object, 4, 48, 4, 0x02);
    EXPECT_EQ(s16(object + ob::animation_frame), 43);
    // Ten steps take 43 down to 3, and the eleventh would pass below 0. That ends the animation:
    // the steering pose returns at frame 40, and both the request and the direction mark are
    // cleared.
    for (int i = 0; i < 11; ++i) {
        play(object, 4, 48, 4, 0x02);
    }
    EXPECT_EQ(s8(object + ob::animation_index), 0);
    EXPECT_EQ(s16(object + ob::animation_frame), 40);
    EXPECT_EQ(u8(r + rd::anim_request), 0u);
    EXPECT_EQ(u8(r + rd::hit_flags), 0u);
}

TEST_F(DriverAnimTest, AComputerRacerKeepsTheSteeringPoseForTheBigAnimations) {
    // Must undo the 0 set by the fixture, because the restriction concerns computer racers.
    recomp::write_s32(rdram(), racer_current_player, -1);
    for (const int32_t anim : {2, 3, 5}) {
        SCOPED_TRACE(anim);
        const uint32_t object = racer(-1, RacerDataBuilder().u8(rd::anim_request, 4));
        play(object, anim, 32, 2, 0);
        // Animation 2 is played and keeps its request; 3 and 5 are refused, leaving the index at
        // 0.
        EXPECT_EQ(s8(object + ob::animation_index), anim < 3 ? anim : 0);
        // A refused request is dropped, not left pending for later updates.
        EXPECT_EQ(u8(racer_record(object) + rd::anim_request), anim < 3 ? 4u : 0u);
    }
}

} // namespace
