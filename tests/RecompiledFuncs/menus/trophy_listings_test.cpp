// Whole frames of the trophy rankings and the credits as listings of the routines they
// call, in order, with their arguments, drawn by the real element renderer: the cup
// totals of eight racers counting up, and a credits page sliding in over a dark scene.
#include <cstdint>
#include <string>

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
}

} // namespace
