/*
 * Checks the arena widgets (treasure stack, eggs, banana count and portraits) by running them for
 * real while catching each element they draw. A test writes racer data and element values into the
 * emulated memory, calls a widget, then compares the caught draws with the expected elements,
 * positions, frames and colours. Widgets move and recolour shared elements while drawing, so
 * several tests also check that the element is back in place afterwards. Loops over cases call
 * clear() first, because draws would otherwise add up from one case to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;

namespace {

class ArenaTest : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        faking_hud_parts = false; // the widgets under test are the real ones
        recomp::write_u32(rdram(), hud_texture_colour, hud_white_batched);
        // Replaces the element renderer with a recorder. The element number comes from the
        // address, at 32 bytes per element, and the texture colour is read at the moment of the
        // draw because widgets change it between icons.
        log_.actions["hud_element_render"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t e = recomp::arg<uint32_t>(ctx, 3);
            const HudElementValues v = test_support::read_hud_element(rdram, e);
            draws_.push_back({static_cast<int32_t>((e - set_address(0)) / 32), v.asset, v.frame, v.x, v.y,
                              recomp::read_u32(rdram, hud_texture_colour)});
        };
    }
    // Returns one colour per draw of the element, in drawing order, so its length is also the
    // number of icons drawn.
    std::vector<uint32_t> colours_of(int32_t element) const {
        std::vector<uint32_t> out;
        for (const Draw& d : draws_) {
            if (d.element == element) {
                out.push_back(d.colour);
            }
        }
        return out;
    }
};

// The stack always has ten icons: a lap count of 3 colours the first three and greys seven, while
// 12 colours no more than ten. Both the element's height and the texture colour must be restored
// at the end.
TEST_F(ArenaTest, TreasureStackGreysTheIconsBeyondTheLapCount) {
    const struct {
        int8_t laps;
        size_t coloured;
    } cases[] = {{0, 0}, {3, 3}, {10, 10}, {12, 10}};
    put(32, {.y = 100.0f});
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.laps);
        clear();
        recomp::write_s8(rdram(), data(0) + rd::lap, c.laps);
        call(hud_treasure, data(0));
        std::vector<uint32_t> expected(10, 0x80808080u);
        std::fill(expected.begin(), expected.begin() + static_cast<long>(c.coloured), hud_white_batched);
        EXPECT_EQ(colours_of(32), expected);
        EXPECT_EQ(drawn().front(), 50); // the portrait with one viewport
        EXPECT_EQ(get(32).y, 100.0f);
        EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_colour), hud_white_batched);
    }
}

// From 0 to 127 the alpha falls as 255 - 2 * state, so 60 gives 135 and 127 gives 1. From -128 to
// -1 it rises as 2 * (state + 128), from 0 to 254. State 0 would reach 255 by the first rule but
// is expected to stay at 254.
TEST_F(ArenaTest, EggPulseIsATriangleWaveBelow255) {
    const struct {
        int8_t state;
        uint32_t alpha;
    } cases[] = {{0, 254}, {127, 1}, {-128, 0}, {-1, 254}, {60, 135}};
    // A single nest egg and no completed ones leave exactly one pulsing icon, hence one colour to
    // compare.
    recomp::write_s8(rdram(), data(0) + rd::arena_value, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.state);
        clear();
        put(51, {.state = c.state});
        call(hud_eggs_portrait, data(0), 1);
        EXPECT_EQ(colours_of(51), (std::vector<uint32_t>{0xFFFFFF00u | c.alpha}));
    }
}

// Completed eggs take the three places first and nest eggs fill what is left: one completed and
// five in the nest give one steady and two pulsing. A negative nest count draws nothing.
TEST_F(ArenaTest, CompletedEggsAreSteadyAndNestEggsPulseUpToThree) {
    const struct {
        int8_t laps, nest;
        size_t steady, pulsing;
    } cases[] = {{3, 2, 3, 0}, {1, 5, 1, 2}, {0, 0, 0, 0}, {0, -2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "laps " << +c.laps << " nest " << +c.nest);
        clear();
        put(51, {.x = 40.0f, .state = 60});                                // a pulse alpha of 135
        recomp::write_u32(rdram(), hud_texture_colour, hud_white_batched); // callers put it back
        recomp::write_s8(rdram(), data(0) + rd::lap, c.laps);
        recomp::write_s8(rdram(), data(0) + rd::arena_value, c.nest);
        call(hud_eggs_portrait, data(0), 1);
        const auto colours = colours_of(51);
        ASSERT_EQ(colours.size(), c.steady + c.pulsing);
        for (size_t i = 0; i < colours.size(); ++i) {
            // Steady icons must come before the pulsing ones, so an icon may be plain white only
            // while its index is below the steady count.
            EXPECT_EQ(colours[i] == hud_white_batched, i < c.steady) << "icon " << i;
        }
        std::vector<float> xs;
        for (const Draw& d : draws_) {
            if (d.element == 51) {
                xs.push_back(d.x);
            }
        }
        for (size_t i = 0; i < xs.size(); ++i) {
            // Icons are 12 units apart, at 40, 52 and 64, made by moving the same element, which
            // has to return to 40.
            EXPECT_EQ(xs[i], 40.0f + 12.0f * static_cast<float>(i));
        }
        EXPECT_EQ(get(51).x, 40.0f);
    }
}

// Element 54 shows the only digit below ten and the tens digit from ten on, when 55 appears for
// the units. With two viewports a lone digit is drawn 6 units to the right, at 106. Elements 53
// and 52 are left out with two viewports, and the portrait, element 50, with four.
TEST_F(ArenaTest, BananaCountDigits) {
    const struct {
        int8_t count;
        uint8_t viewports;
        std::vector<int32_t> drawn;
        float x54;
        int16_t f54;
    } cases[] = {
        {9, 1, {50, 54, 53, 52}, 100.0f, 9},
        {9, 2, {50, 54}, 106.0f, 9},
        {10, 2, {50, 55, 54}, 100.0f, 1},
        {10, 4, {55, 54, 53, 52}, 100.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << +c.count << " with " << +c.viewports << " viewports");
        clear();
        recomp::write_u8(rdram(), hud_viewport_count, c.viewports);
        put(54, {.x = 100.0f});
        recomp::write_s8(rdram(), data(0) + rd::banana_count, c.count);
        call(hud_lives_render, data(0), 1);
        EXPECT_EQ(drawn(), c.drawn);
        const Draw& digit = *std::find_if(draws_.begin(), draws_.end(), [](const Draw& d) { return d.element == 54; });
        EXPECT_EQ(digit.x, c.x54);
        EXPECT_EQ(digit.frame, c.f54);
        EXPECT_EQ(get(54).x, 100.0f);
    }
    // The last case counted 10, so the units element was left on frame 0.
    EXPECT_EQ(get(55).frame, 0);
}

// Three and five racers surround the one count that is accepted; anything drawn for them would
// mean a range check instead of an exact one.
TEST_F(ArenaTest, AllRacerWidgetsNeedExactlyFourRacers) {
    for (const int32_t n : {3, 5}) {
        SCOPED_TRACE(n);
        clear();
        set_racers(n);
        call(hud_draw_eggs, 0u, 1);
        call(hud_battle_portraits, 0u, 1);
        EXPECT_TRUE(draws_.empty());
    }
}

TEST_F(ArenaTest, OneViewportLaysFourWidgetsSideBySideAndPutsThemBack) {
    set_racers(4);
    put(50, {.x = 20.0f, .y = 30.0f});
    put(51, {.x = 25.0f, .y = 50.0f});
    call(hud_draw_eggs, 0u, 1);
    std::vector<float> portraits;
    for (const Draw& d : draws_) {
        if (d.element == 50) {
            portraits.push_back(d.x);
        }
    }
    // The four widgets are 68 units apart: 20, 88, 156 and 224. The same elements are shifted for
    // each racer, so they must end where they began or the next frame would start displaced.
    EXPECT_EQ(portraits, (std::vector<float>{20.0f, 88.0f, 156.0f, 224.0f}));
    EXPECT_EQ(get(50).x, 20.0f);
    EXPECT_EQ(get(51).x, 25.0f);
    EXPECT_EQ(get(51).y, 50.0f);
}

TEST_F(ArenaTest, SplitScreensShowOnlyTheReferencePlayerAndComputersKeepPortraits) {
    recomp::write_u8(rdram(), hud_viewport_count, 3);
    // The list gives the player index of each racer, with -1 for a computer racer; objects 2 and 3
    // below are therefore a human and a computer.
    set_racers(4, {0, 1, 2, -1});
    call(hud_battle_portraits, object(2), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{54, 53, 52})); // the human: no portrait

    clear();
    call(hud_battle_portraits, object(3), 1);
    EXPECT_EQ(drawn(), (std::vector<int32_t>{50, 54, 53, 52})); // the computer racer: its portrait too

    clear();
    recomp::write_u8(rdram(), hud_viewport_count, 2);
    recomp::write_s8(rdram(), data(0) + rd::finished, 1);
    recomp::write_s8(rdram(), data(1) + rd::finished, 1);
    call(hud_draw_eggs, 0u, 1);
    EXPECT_TRUE(draws_.empty()); // both players have finished
}

} // namespace
