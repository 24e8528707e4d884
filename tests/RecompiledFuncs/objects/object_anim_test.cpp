// Animated textures of an object's model, a door's number digits and the racer
// tumble bracket.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "object_motion_fixture.h"

namespace {

using namespace test_support;
using namespace motion_test;
namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;

// Builds models, textures and racers in emulated memory, calls the animation, door-number and
// tumble routines on them, and checks the bytes they change. model() lays four batches over two
// textures of different length, and frames() reads back the frame byte of each batch, where a 5
// means it was left alone. The tumble tests treat the do and undo calls as a pair around drawing:
// the first changes the racer's transform and notes the lift in a global, the second uses it to
// put the transform back.
constexpr uint32_t batches = 0x807B0000;
constexpr uint32_t texture_list = 0x807B0100;
constexpr uint32_t many_frames = 0x807B1000; // 10 frames
constexpr uint32_t few_frames = 0x807B2000;  // 9 frames

// Batches: 0 animated with the 10-frame texture, 1 animated with the 9-frame one,
// 2 animated and untextured, 3 not animated; every frame byte starts at 5.
class TextureAnimationTest : public MotionTest {
protected:
    uint32_t model(uint32_t object, int16_t animated = 3) {
        const uint32_t m = model_of(object);
        recomp::write_u32(rdram(), m + om::textures, texture_list);
        recomp::write_u32(rdram(), m + om::batches, batches);
        recomp::write_s16(rdram(), m + om::batch_count, 4);
        recomp::write_s16(rdram(), m + om::animated_batches, animated);
        recomp::write_u32(rdram(), texture_list, many_frames);
        // List entries are 8 bytes apart, so this one is texture index 1.
        recomp::write_u32(rdram(), texture_list + 8, few_frames);
        // Frame counts are held times 256, the scale of the animation position: 10 frames end at
        // 2560 and 9 frames at 2304.
        recomp::write_u16(rdram(), many_frames + game::records::texture_header::frames, 10 * 256);
        recomp::write_u16(rdram(), few_frames + game::records::texture_header::frames, 9 * 256);
        // Batch 3 names a real texture but lacks the animated flag, while batch 2 has the flag but
        // no texture, so each is passed over for a different reason.
        const uint8_t textures[] = {0, 1, tb::untextured, 0};
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_u8(rdram(), batch(i) + tb::texture, textures[i]);
            recomp::write_u8(rdram(), batch(i) + tb::animation_frame, 5);
            recomp::write_u32(rdram(), batch(i) + tb::flags, i == 3 ? 0x1 : om::flag_animated | 0x1);
        }
        return m;
    }
    static uint32_t batch(uint32_t i) { return batches + tb::size * i; }
    std::vector<uint32_t> frames() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 4; ++i) {
            out.push_back(u8(batch(i) + tb::animation_frame));
        }
        return out;
    }
};

TEST_F(TextureAnimationTest, AnimatesTheTexturedAnimatedBatchesOfTheCurrentModel) {
    namespace th = game::records::texture_header;
    // Bits of a batch's own flag word: running marks a back-and-forth sweep under way, and
    // backwards is added when it turns round at the end.
    constexpr uint32_t running = 0x2000000, backwards = 0x4000000;
    const uint32_t door = add_object(0, 0, 0);
    model(door);
    // Batch 0 loops its 10 frames; batch 1 runs back and forth over its 9.
    recomp::write_u16(rdram(), many_frames + th::speed, 1200);
    recomp::write_u16(rdram(), few_frames + th::speed, 1000);
    recomp::write_u32(rdram(), batch(1) + tb::flags, om::flag_animated | running | 0x1);
    // A step is speed times rate, 1200 x 2 and 1000 x 2. A frame byte counts 64 position units, a
    // quarter of a frame, so 160 gives 2 and 2287 gives 35. The turn is 2 x 2304 - 2320 - 1 =
    // 2287.
    call(obj_tex_animate, door, 2);
    // Frame 5 goes in as position 320. Batch 0: 320 + 2400 wraps past 2560 to 160, frame 2.
    // Batch 1: 320 + 2000 passes 2304 and comes back to 2287, frame 35, turned round in
    // its own flag word.
    EXPECT_EQ(frames(), (std::vector<uint32_t>{2, 35, 5, 5}));
    EXPECT_EQ(u32(batch(0) + tb::flags), om::flag_animated | 0x1);
    EXPECT_EQ(u32(batch(1) + tb::flags), om::flag_animated | running | backwards | 0x1);
}

TEST_F(TextureAnimationTest, ADoorShowsItsNumberOnTheDigitTextures) {
    struct Case {
        std::string name;
        uint8_t number;
        int16_t animated;
        std::vector<uint32_t> expected;
        bool record = true;
    };
    // The 10-frame texture shows the units and the 9-frame one the tens, whose digits start at 1.
    // Bytes count quarter frames: 7 gives 7 x 4 = 28 and no tens, so batch 1 keeps its 5; 12 gives
    // 2 x 4 = 8 and (1 - 1) x 4 = 0.
    for (const Case& c : std::vector<Case>{{"door 7", 7, 3, {28, 5, 5, 5}},
                                           {"door 12", 12, 3, {8, 0, 5, 5}},
                                           {"no animated batches", 12, 0, {5, 5, 5, 5}},
                                           {"no door record", 12, 3, {5, 5, 5, 5}, false}}) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()});
        const uint32_t door = add_object(0, 0, 0);
        const uint32_t m = model(door, c.animated);
        const uint32_t data = door + 0x200;
        // The number is written in either case, so a zero pointer alone is what keeps the digits
        // unchanged.
        recomp::write_u32(rdram(), door + ob::behaviour_data, c.record ? data : 0);
        recomp::write_u8(rdram(), data + 0x10, c.number);
        call(obj_door_number, m, door);
        EXPECT_EQ(frames(), c.expected);
    }
}

class TumbleTest : public MotionTest {};

TEST_F(TumbleTest, DoAndUndoTurnAndLiftARacerAndRestoreIt) {
    struct Case {
        std::string name;
        uint8_t vehicle;
        int16_t roll;
        float lift;
    };
    // The extra height is 3 in each case. Half a turn of roll, 0x8000, adds 24 to make 27, while
    // vehicle 5 is still turned but not lifted at all.
    for (const Case& c : std::vector<Case>{{"upright car", 0, 0, 3.0f},
                                           {"upside-down car", 2, static_cast<int16_t>(0x8000), 27.0f},
                                           {"boss vehicle", 5, 0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        start_with({ObjectHeaderBuilder()});
        const uint32_t o = add_racer(0, 100, 0,
                                     racer_data(0, c.vehicle)
                                         .u16(rd::visual_rot_y, 0x20)
                                         .u16(rd::visual_rot_x, 0x100)
                                         .u16(rd::visual_rot_x_target, 0x100)
                                         .u16(rd::visual_rot_z, static_cast<uint16_t>(c.roll))
                                         .f32(rd::extra_height, 3.0f));
        // Chosen so that the turn crosses the signed 16-bit limit: 0x7FF0 + 0x20 = 0x8010, which
        // is why it is read back unsigned.
        recomp::write_s16(rdram(), o + game::records::obj_transform::y_rotation, 0x7FF0);
        recomp::write_s16(rdram(), o + game::records::obj_transform::z_rotation, -5);
        call(object_do_player_tumble, o);
        EXPECT_EQ(u16(o + game::records::obj_transform::y_rotation), 0x8010u);
        EXPECT_EQ(u16(o + game::records::obj_transform::x_rotation), 0x100u);
        EXPECT_NEAR(f32(game::data::tumble_lift), c.lift, 1e-2);
        EXPECT_NEAR(f32(o + ob::y_position), 100.0f + c.lift, 1e-2);
        call(object_undo_player_tumble, o);
        EXPECT_EQ(s16(o + game::records::obj_transform::y_rotation), 0x7FF0);
        EXPECT_EQ(s16(o + game::records::obj_transform::x_rotation), 0);
        EXPECT_EQ(s16(o + game::records::obj_transform::z_rotation), -5);
        // Compared exactly, unlike the lifted height: the undo must leave no rounding behind, or a
        // racer would drift from frame to frame.
        EXPECT_EQ(f32(o + ob::y_position), 100.0f);
    }
}

TEST_F(TumbleTest, OtherObjectsAreLeftAlone) {
    const uint32_t o = add_object(0, 100, 0, {}, 2);
    // A lift left over from a racer shows up a wrong undo: taking it off would put this object at
    // 93, and a wrong do would overwrite the 7.
    set_f32(game::data::tumble_lift, 7.0f);
    call(object_do_player_tumble, o);
    call(object_undo_player_tumble, o);
    EXPECT_EQ(f32(o + ob::y_position), 100.0f);
    EXPECT_EQ(f32(game::data::tumble_lift), 7.0f);
}

} // namespace
