/*
 * Drives the item widgets one at a time over element records and racer data written straight into
 * rdram. A test sets a racer field, puts an element in a known state, calls the widget at a given
 * rate and compares draws, sounds and the element written back. The speedometer and weapon widgets
 * take the racer object and reach the data through it, while the others take the racer data
 * itself. What an element remembers from the last call decides much of the result, so tests seed
 * that memory or run many frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hud_widget_fixture.h"

using namespace hud_widgets;
namespace rd = game::records::racer_data;

namespace {

constexpr uint32_t racer_object = 0x806F5000;

class ItemWidgetTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Links the object to its data, so that widgets handed racer_object see the fields the
        // tests write through `racer`.
        recomp::write_u32(rdram(), racer_object + game::records::object::behaviour_data, racer);
        recomp::write_u32(rdram(), hud_texture_colour, hud_white_batched);
    }
    void set_speed(float vx, float vz) {
        recomp::write_f32(rdram(), racer_object + game::records::object::x_velocity, vx);
        recomp::write_f32(rdram(), racer_object + game::records::object::z_velocity, vz);
    }
    std::vector<uint32_t> colours_of(int32_t element) const {
        std::vector<uint32_t> out;
        for (const Draw& d : draws_) {
            if (d.element == element) {
                out.push_back(d.colour);
            }
        }
        return out;
    }
    // The global texture colour at the time of each coin's render; it has to be caught then,
    // because the widget sets it back to white.
    std::vector<uint32_t> coin_colours_;
};

TEST_F(ItemWidgetTest, SpeedometreNeedleFallsFastAndReturnsSlowly) {
    recomp::write_f32(rdram(), hud_speedometre_limit, 29800.0f);
    // The targets fit 30000 - 1200 * speed, so a larger angle is a slower reading. The needle goes
    // up by an eighth of the gap, 29000 + 800 / 8 = 29100, but down by half of it, (8000 + 6000) /
    // 2 = 7000, and so answers speeding up faster than slowing down.
    const struct {
        float speed;
        int16_t needle, after;
    } cases[] = {
        {5.0f, 0, 3000},      // target 24000: a += (24000 - 0) / 8
        {20.0f, 8000, 7000},  // target 6000 below the needle: halfway
        {30.0f, 8000, 4000},  // the value is capped at 100: target 0
        {0.0f, 29000, 29100}, // the target is capped at the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "speed " << c.speed << " needle " << c.needle);
        clear();
        set_speed(c.speed, 0.0f);
        put(38, {.rotation_z = c.needle, .asset = 38});
        call(hud_speedometre, racer_object, 1);
        EXPECT_EQ(get(38).rotation_z, c.after);
        EXPECT_EQ(drawn(), (std::vector<int32_t>{45, 38, 39, 40, 41, 42, 43, 44}));
        EXPECT_EQ(colours_of(38), (std::vector<uint32_t>{0xFFFFFFFF}));
    }
}

TEST_F(ItemWidgetTest, SpeedometreNeedsOneViewport) {
    set_layout(1, 2);
    set_speed(5.0f, 0.0f);
    put(38, {.rotation_z = 100, .asset = 38});
    call(hud_speedometre, racer_object, 1);
    EXPECT_TRUE(draws_.empty());
    // With two viewports the needle is not moved either, but the reset below still writes its
    // angle in the same layout.
    EXPECT_EQ(get(38).rotation_z, 100);
    call(hud_speedometre_reset);
    EXPECT_EQ(get(38).rotation_z, 0x6490);
}

TEST_F(ItemWidgetTest, BananaDigitsByCount) {
    // Frames are digits. From 10 on, element 9 shows the units and is drawn before element 8 with
    // the tens, so 57 gives 7 then 5. Below 10 element 8 takes the whole count, sign included.
    const struct {
        int8_t count;
        std::vector<int32_t> digits;
        std::vector<int16_t> frames;
    } cases[] = {{10, {9, 8}, {0, 1}}, {57, {9, 8}, {7, 5}}, {9, {8}, {9}}, {-9, {8}, {-9}}, {0, {8}, {0}}};
    recomp::write_s16(rdram(), racer + rd::player_index, -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << +c.count);
        clear();
        recomp::write_s8(rdram(), racer + rd::banana_count, c.count);
        put(7, {.timer = c.count}); // at rest on this count
        call(hud_bananas, racer, 1);
        std::vector<int32_t> digits;
        std::vector<int16_t> frames;
        for (const Draw& d : draws_) {
            if (d.element == 8 || d.element == 9) {
                digits.push_back(d.element);
                frames.push_back(d.frame);
            }
        }
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(ItemWidgetTest, BananaCountChangeSpinsTwiceThenSparkles) {
    recomp::write_s8(rdram(), racer + rd::banana_count, 3);
    int spinning = 0;
    // State 0 is rest before the spin as well as after it, so frame 0 goes through unchecked; 60
    // bounds a spin that never ends.
    for (int frame = 0; frame < 60 && (frame == 0 || get(7).state != 0); ++frame) {
        clear();
        call(hud_bananas, racer, 1);
        for (const Draw& d : draws_) {
            spinning += d.element == 7 ? 1 : 0;
        }
    }
    EXPECT_EQ(spinning, 39); // two turns of 256 in steps of 13, the last frame at rest
    EXPECT_EQ(get(28).timer, 1);
    EXPECT_EQ(get(28).frame, 1);
    EXPECT_EQ(get(7).frame, 0);
}

TEST_F(ItemWidgetTest, WeaponQuantityDigit) {
    // A quantity of 1 has no digit. At 2 the state counts down, with the digit hidden at 21 and
    // shown at 20. At 3 the state is left alone, and at 4 it is set to -128.
    const struct {
        int8_t quantity, state;
        bool shown;
        int8_t state_after;
    } cases[] = {{1, 0, false, 0}, {2, 20, true, 19}, {2, 21, false, 20}, {3, 5, true, 5}, {4, 5, true, -128}};
    recomp::write_s8(rdram(), racer + rd::weapon_kind, 2);
    recomp::write_s8(rdram(), racer + rd::weapon_level, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "quantity " << +c.quantity << " state " << +c.state);
        clear();
        recomp::write_s8(rdram(), racer + rd::weapon_count, c.quantity);
        // last_value 1 equals the weapon level, so no level change is seen and the pulse of the
        // next test stays out of this one.
        put(2, {.timer = 16, .last_value = 1});
        put(49, {.state = c.state});
        call(hud_weapon, racer_object, 1);
        EXPECT_EQ(get(2).frame, 7);
        const auto digits = colours_of(49);
        EXPECT_EQ(digits.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(digits[0], 0xFFFFFFA0u);
            EXPECT_EQ(get(49).frame, c.quantity - 1);
        }
        EXPECT_EQ(get(49).state, c.state_after);
    }
}

TEST_F(ItemWidgetTest, WeaponLevelChangePulsesOnlyInOneView) {
    recomp::write_s8(rdram(), racer + rd::weapon_count, 1);
    recomp::write_s8(rdram(), racer + rd::weapon_level, 2);
    for (const uint8_t viewports : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "viewports " << +viewports);
        set_layout(viewports - 1, viewports);
        put(2, {.last_value = 1});
        call(hud_weapon, racer_object, 1);
        // With two views one call already puts the counter at 120. Either way the new level is
        // stored, so the same change is not seen again.
        EXPECT_EQ(get(2).counter, viewports == 1 ? 0 : 120);
        EXPECT_EQ(get(2).last_value, 2);
    }
}

TEST_F(ItemWidgetTest, CourseArrowsByKind) {
    recomp::write_u8(rdram(), hud_course_arrows_enabled, 1);
    // Kinds 1 and 4 share asset 33, and -0x8000 turns it half round for kind 4. With cheats 4 the
    // lower kind, 2, has the turn and 5 does not, the reverse of 1 and 4. Kind 40 ignores the
    // cheat.
    const struct {
        uint8_t kind;
        uint32_t cheats;
        int16_t asset, rotation_y;
    } cases[] = {{1, 0, 33, 0},  {4, 0, 33, -0x8000}, {7, 0, 30, -0x8000}, {9, 0, 29, 0},
                 {40, 0, 29, 0}, {2, 4, 32, -0x8000}, {5, 4, 32, 0},       {40, 4, 29, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << +c.kind << " cheats " << c.cheats);
        clear();
        answer("get_filtered_cheats", static_cast<int32_t>(c.cheats));
        recomp::write_u8(rdram(), racer + rd::course_arrow, c.kind);
        recomp::write_s8(rdram(), racer + rd::course_arrow_timer, 10);
        put(33, {.x = 50.0f});
        call(hud_course_arrows, racer, 2);
        EXPECT_EQ(get(33).asset, c.asset);
        EXPECT_EQ(get(33).rotation_y, c.rotation_y);
        ASSERT_EQ(draws_.size(), 2u);
        // One element serves both sides: it is drawn at x and at -x, and x is back at 50
        // afterwards so the next frame starts from the same side.
        EXPECT_EQ(draws_[0].x, 50.0f);
        EXPECT_EQ(draws_[1].x, -50.0f);
        EXPECT_EQ(get(33).x, 50.0f);
        EXPECT_EQ(recomp::read_s8(rdram(), racer + rd::course_arrow_timer), 8);
    }
}

TEST_F(ItemWidgetTest, WrongWayBannerHasHysteresisAndTheVoiceWaitsForIt) {
    answer("rand_range", 9); // the warning alone
    put(35, {.x = 1.0f});
    // The banner comes in at 121, not at 120, and is sent away once the value is down to 90. The
    // gap keeps it from flickering when the value hovers around one limit.
    recomp::write_u8(rdram(), racer + rd::wrong_way, 120);
    call(hud_wrong_way, racer, 1);
    EXPECT_EQ(get(35).state, 0);
    recomp::write_u8(rdram(), racer + rd::wrong_way, 121);
    call(hud_wrong_way, racer, 1);
    EXPECT_EQ(get(35).state, 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x16})); // the banner is on its way: no voice yet
    for (int frame = 0; frame < 30; ++frame) {
        call(hud_wrong_way, racer, 1);
    }
    EXPECT_EQ(get(35).x, -31.0f);
    EXPECT_EQ(get(36).x, 52.0f);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x16, 0x66}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_wrong_way_voice_timer), 129 - 21);
    recomp::write_u8(rdram(), racer + rd::wrong_way, 91);
    call(hud_wrong_way, racer, 1);
    EXPECT_EQ(get(35).timer, 1);
    recomp::write_u8(rdram(), racer + rd::wrong_way, 90);
    call(hud_wrong_way, racer, 1);
    EXPECT_EQ(get(35).timer, -1);

    // In the split views the voice does not wait.
    clear();
    set_layout(2, 3);
    put(35, {});
    // The first half leaves this timer running, so it is zeroed for the voice to come on the first
    // call.
    recomp::write_s32(rdram(), hud_wrong_way_voice_timer, 0);
    recomp::write_u8(rdram(), racer + rd::wrong_way, 130);
    call(hud_wrong_way, racer, 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x66, 0x16}));
}

TEST_F(ItemWidgetTest, SilverCoinsGreyTheMissingOnesAndChimeOnceAll) {
    // The initialiser copies the existing fake into `inner` before the entry is replaced. Looking
    // it up by name inside the lambda instead would find the lambda itself and recurse without
    // end.
    log_.actions["hud_element_render"] = [this, inner = log_.actions["hud_element_render"]](uint8_t* rdram,
                                                                                            recomp_context* ctx) {
        inner(rdram, ctx);
        coin_colours_.push_back(recomp::read_u32(rdram, hud_texture_colour));
    };
    // y loses its fraction for good, 100.7 becoming 100. The coins are then 5 apart, the eighth at
    // 100 - 7 * 5 = 65.
    put(46, {.asset = 46, .y = 100.7f, .counter = 5});
    recomp::write_s8(rdram(), racer + rd::silver_coins, 6);
    call(hud_silver_coins, racer, 1);
    EXPECT_EQ(coin_colours_,
              (std::vector<uint32_t>{hud_white_batched, hud_white_batched, hud_white_batched, hud_white_batched,
                                     hud_white_batched, hud_white_batched, 0x80808080, 0x80808080}));
    std::vector<float> ys;
    for (const Draw& d : draws_) {
        ys.push_back(d.y);
    }
    EXPECT_EQ(ys, (std::vector<float>{100, 95, 90, 85, 80, 75, 70, 65}));
    EXPECT_EQ(get(46).y, 100.0f);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_colour), hud_white_batched);

    recomp::write_s8(rdram(), racer + rd::silver_coins, 8);
    for (int frame = 0; frame < 40; ++frame) {
        call(hud_silver_coins, racer, 1);
    }
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x147}));
    EXPECT_EQ(get(46).state, 1);
}

} // namespace
