// Whole frames of the trophy rankings and the credits as listings of the routines they
// call, in order, with their arguments, drawn by the real element renderer: the cup
// totals of eight racers counting up, and a credits page sliding in over a dark scene.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

extern "C" void __real_draw_menu_elements(uint8_t* rdram, recomp_context* ctx);
extern "C" void __real_postrace_render(uint8_t* rdram, recomp_context* ctx);
extern "C" void __real_postrace_offsets(uint8_t* rdram, recomp_context* ctx);

namespace {

using namespace trophy_menus;

constexpr uint32_t listing_layout_x_at = 0x80544000;
constexpr uint32_t listing_layout_y_at = 0x80545000;
constexpr uint32_t racer_names_at = 0x80546000; // row r's name "is" at + 16 r

class ListingTest : public TrophyMenuTest {
protected:
    ListingTest() {
        log_.actions["draw_menu_elements"] = [](uint8_t* rdram, recomp_context* ctx) {
            __real_draw_menu_elements(rdram, ctx);
        };
    }
    // A text, image or number element of the game's tables (kind 0, 3 or 2).
    void element(uint32_t at, uint8_t kind, uint8_t font, uint32_t data) {
        recomp::write_u8(rdram(), at + el::red, 255);
        recomp::write_u8(rdram(), at + el::green, 255);
        recomp::write_u8(rdram(), at + el::blue, 255);
        recomp::write_u8(rdram(), at + el::opacity, 255);
        recomp::write_u8(rdram(), at + el::param1, font);
        recomp::write_u8(rdram(), at + el::param2, 12);
        recomp::write_u8(rdram(), at + el::kind, kind);
        recomp::write_u32(rdram(), at + el::data, data);
    }
};

TEST_F(ListingTest, TheTotalsOfEightRacersCountingUp) {
    const int32_t place_points[8] = {9, 6, 4, 3, 2, 1, 0, 0};
    for (uint32_t p = 0; p < 8; ++p) {
        put(m::trophy_place_points + 4 * p, place_points[p]);
    }
    // Two columns of four rows: portrait, name and points across.
    for (uint32_t k = 0; k < 24; ++k) {
        const uint32_t r = k / 3, e = k % 3;
        recomp::write_s16(rdram(), listing_layout_x_at + 2 * k, static_cast<int16_t>(40 + 140 * (r / 4) + 40 * e));
        recomp::write_s16(rdram(), listing_layout_y_at + 2 * k, static_cast<int16_t>(60 + 40 * (r % 4)));
    }
    recomp::write_u32(rdram(), m::rankings_layouts + 4 * 14, listing_layout_x_at);
    recomp::write_u32(rdram(), m::rankings_layouts + 4 * 15, listing_layout_y_at);
    element(m::rankings_elements, 0, 2, 1);
    element(m::rankings_elements + el::size, 0, 2, 1);
    for (uint32_t r = 0; r < 8; ++r) {
        const uint32_t row = m::rankings_elements + 2 * el::size + 3 * el::size * r;
        element(row, 3, 0, 1);
        element(row + el::size, 0, 0, racer_names_at + 16 * r);
        element(row + 2 * el::size, 2, 0, 1);
    }
    racers({12, 3, 20, 0, 7, 1, 5, 9}, {4, 0, 1, 2, 3, 5, 6, 7});
    call(menu_trophy_race_rankings_init);
    answer("postrace_render", 1);
    call<int32_t>(menu_trophy_race_rankings_loop, 1);
    call<int32_t>(menu_trophy_race_rankings_loop, 1);
    put(m::menu_aux, 10);
    put(m::menu_flash_counter, 20);
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(menu_trophy_race_rankings_loop, 1), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("trophy_rankings_totals", frame));

    // The table's own numbers. New totals (points + the place's points): racers 0-7 have
    // 14, 12, 26, 4, 10, 2, 5, 9, so the rows run 2, 0, 1, 4, 7, 6, 3, 5.
    const uint32_t order[8] = {2, 0, 1, 4, 7, 6, 3, 5};
    // The pulse timer, advanced by the frame, gives b = 8 x timer below 32; the one
    // player's row (racer 0, row 1) is lit (b >> 1) + 128, the others 255.
    const int32_t timer = s32(m::menu_flash_counter);
    ASSERT_LT(timer, 32);
    const auto lit = static_cast<uint8_t>(((8 * timer) >> 1) + 128);
    for (uint32_t r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        const uint32_t row = m::rankings_elements + 2 * el::size + 3 * el::size * r;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t at = row + el::size * e;
            // Two columns of four: x = 40 + 140 (r / 4) + 40 e, y = 60 + 40 (r mod 4), as
            // laid out above; the left column (rows below 8 / 2) comes in from below (y + 240)
            // and leaves upwards, the right one the other way.
            const auto x = static_cast<int16_t>(40 + 140 * (r / 4) + 40 * e);
            const auto y = static_cast<int16_t>(60 + 40 * (r % 4));
            const int16_t from = r < 4 ? 240 : -240;
            EXPECT_EQ(s16(at + el::rest_x), x);
            EXPECT_EQ(s16(at + el::enter_x), x);
            EXPECT_EQ(s16(at + el::leave_x), x);
            EXPECT_EQ(s16(at + el::rest_y), y);
            EXPECT_EQ(s16(at + el::enter_y), y + from);
            EXPECT_EQ(s16(at + el::leave_y), y - from);
        }
        // The points' green byte darkens by 64 down each column of four.
        EXPECT_EQ(recomp::read_u8(rdram(), row + 2 * el::size + el::green), 255 - 64 * (r % 4));
        EXPECT_EQ(recomp::read_u32(rdram(), row + 2 * el::size + el::data), racer(order[r]) + sr::points);
        const uint8_t shade = r == 1 ? lit : 255;
        for (const uint32_t c : {el::red, el::green, el::blue}) {
            EXPECT_EQ(recomp::read_u8(rdram(), row + c), shade);
        }
    }
}

TEST_F(ListingTest, ACreditsPageSlidingInOverADarkScene) {
    log_.actions["postrace_render"] = [](uint8_t* rdram, recomp_context* ctx) { __real_postrace_render(rdram, ctx); };
    log_.actions["postrace_offsets"] = [](uint8_t* rdram, recomp_context* ctx) { __real_postrace_offsets(rdram, ctx); };
    for (uint32_t v = 0; v < 8; ++v) {
        recomp::write_u32(rdram(), m::credits_texts + 4 * v, 0x80547000 + 16 * v);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        element(m::credits_elements + el::size * k, 0, 2, 1);
        for (const uint32_t f : {el::rest_x, el::leave_x}) {
            recomp::write_s16(rdram(), m::credits_elements + el::size * k + f, 160);
        }
        recomp::write_s16(rdram(), m::credits_elements + el::size * k + el::enter_x, -160);
    }
    const uint16_t words[] = {0x2000 | 180, 3, 4, 5, 0x4000};
    for (uint32_t i = 0; i < 5; ++i) {
        recomp::write_u16(rdram(), m::credits_script + 2 * i, words[i]);
    }
    call(menu_credits_init);
    loading(true);
    call(menu_credits_loop, 1);
    put(m::menu_selection, 0x1000);
    log_.calls.clear();
    call(menu_credits_loop, 2);
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("credits_page", frame));

    // The page's own numbers: three lines of a 0x2000 page start at 120 - 16 x 3 + 8 = 80,
    // the first gap 20 and the next 32; the first line in font 0, the others in font 2.
    const int16_t ys[] = {80, 100, 132};
    std::vector<std::pair<uint32_t, int32_t>> lines;
    uint32_t font = 0;
    for (const Call& c : calls()) {
        if (c.name == "set_text_font") {
            font = c.args[0];
        } else if (c.name == "draw_text") {
            lines.push_back({font, static_cast<int32_t>(c.args[2])});
        }
    }
    EXPECT_EQ(lines, (std::vector<std::pair<uint32_t, int32_t>>{{0, 80}, {2, 100}, {2, 132}}));
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint32_t at = m::credits_elements + el::size * k;
        EXPECT_EQ(s16(at + el::enter_y), ys[k]);
        EXPECT_EQ(s16(at + el::rest_y), ys[k]);
        EXPECT_EQ(s16(at + el::leave_y), ys[k]);
        EXPECT_EQ(recomp::read_u32(rdram(), at + el::data), 0x80547000 + 16 * (3 + k));
    }
    // The first line comes in from x 480 and leaves to -160; the second line is green
    // 255 with alpha 0; the table ends after the third.
    EXPECT_EQ(s16(m::credits_elements + el::enter_x), 480);
    EXPECT_EQ(s16(m::credits_elements + el::leave_x), -160);
    EXPECT_EQ(recomp::read_u8(rdram(), m::credits_elements + el::size + el::green), 255);
    EXPECT_EQ(recomp::read_u8(rdram(), m::credits_elements + el::size + el::alpha), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), m::credits_elements + 3 * el::size + el::data), 0u);
    // The 3D view is darkened first: black at 8 x the fade over (0, 40) to (320, 196).
    const std::vector<Command> commands = menu_commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[1], (Command{0xFA000000, static_cast<uint32_t>(std::min(255, 8 * s32(m::menu_aux)))}));
    EXPECT_EQ(commands[3], (Command{0xF6000000 | 320u << 14 | 196u << 2, 40u << 2}));
}

} // namespace
