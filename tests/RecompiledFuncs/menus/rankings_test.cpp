// The trophy race's rankings: the points by place and the stable order of the totals,
// the rows' layout, the pulse of the human rows, the point ticks and the confirm, and
// the end of a cup with its trophy, its save request and its cinematic.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

namespace {

using namespace trophy_menus;

// Indexed by place from 0, so the winner gets 9 and the last two places get nothing.
constexpr int32_t place_points[8] = {9, 6, 4, 3, 2, 1, 0, 0};
constexpr uint32_t layout_x_at = 0x80544000; // x table of racer count n at + 0x100 (n - 1)
// Same arrangement as the x tables. Eight counts at 0x100 each take 0x800 bytes, so the x tables
// end well before this address.
constexpr uint32_t layout_y_at = 0x80545000;
// The first two elements are the titles, which hold texts 31 and 33; the rows follow them.
constexpr uint32_t row_elements = m::rankings_elements + 2 * el::size;

// A row takes three consecutive elements: 0 is the portrait and 2 the points. Row 1's points are
// therefore element 2 + 3 + 2 = 7 of the whole list.
uint32_t row_element(uint32_t r, uint32_t e) { return row_elements + 3 * el::size * r + el::size * e; }

// Drives the rankings screen through its states. The helpers build on one another: enter runs the
// init, to_totals needs an entered screen, and confirm_and_leave needs the totals showing. Tests
// change racers, player count or mode before enter, because the init works out rows, order and
// pending points from them.
class RankingsTest : public TrophyMenuTest {
protected:
    RankingsTest() {
        for (uint32_t p = 0; p < 8; ++p) {
            put(m::trophy_place_points + 4 * p, place_points[p]);
        }
        // Layouts for NTSC (words 0-15) and PAL (16-31): x = 10 n + k, y = 100 + k
        // for value k of the table, PAL one higher.
        for (uint32_t n = 1; n <= 8; ++n) {
            for (uint32_t pal = 0; pal < 2; ++pal) {
                // The PAL values start 0x80 into the count's block. The longest table, 24 values
                // of two bytes for eight racers, takes 0x30 bytes, so the two halves never meet.
                const uint32_t xs = layout_x_at + 0x100 * (n - 1) + 0x80 * pal;
                const uint32_t ys = layout_y_at + 0x100 * (n - 1) + 0x80 * pal;
                for (uint32_t k = 0; k < 3 * n; ++k) {
                    recomp::write_s16(rdram(), xs + 2 * k, static_cast<int16_t>(10 * n + k + pal));
                    recomp::write_s16(rdram(), ys + 2 * k, static_cast<int16_t>(100 + k + pal));
                }
                // Two pointers per count, x then y: three racers use words 4 and 5 on NTSC, and 20
                // and 21 on PAL.
                const uint32_t pair = m::rankings_layouts + 4 * (16 * pal + 2 * (n - 1));
                recomp::write_u32(rdram(), pair, xs);
                recomp::write_u32(rdram(), pair + 4, ys);
            }
        }
        // With an empty place list racer r stands at place r, which several tests count on.
        racers({}, {});
    }
    // The round is written first because the init keeps it as the previous round and moves
    // trophy_race_round on to the next one.
    void enter(int32_t round = 0) {
        put(m::trophy_race_round, round);
        put(m::menu_input_delay, 1);
        call(menu_trophy_race_rankings_init);
    }
    int32_t frame(int32_t delta = 1) {
        // Clearing the log first means that call checks made after a frame see that frame alone.
        log_.calls.clear();
        return call<int32_t>(menu_trophy_race_rankings_loop, delta);
    }
    // Runs the screen into its totals (state 2).
    void to_totals() {
        answer("postrace_render", 1);
        frame();
        frame();
        answer("postrace_render", 0);
        ASSERT_EQ(s32(m::menu_option_count), 2);
    }
    // Confirms the totals and runs the fade to its end; the last frame's result.
    int32_t confirm_and_leave() {
        press({a_button});
        frame();
        press({});
        int32_t result = 0;
        for (int f = 0; f < 31; ++f) {
            result = frame();
        }
        return result;
    }
    std::vector<uint8_t> bytes(uint32_t at, uint32_t n) const {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; ++i) {
            out.push_back(recomp::read_u8(rdram(), at + i));
        }
        return out;
    }
    // Red of the row's portrait element stands for the row's brightness: 255 is a steady row, a
    // lower value a pulsing one.
    uint32_t shade(uint32_t r) const { return recomp::read_u8(rdram(), row_element(r, 0) + el::red); }
};

TEST_F(RankingsTest, EqualTotalsKeepTheRacersOrder) {
    // Places 3, 0, 1, 2, ...: racer 1 wins 9 and racer 0 wins 3, both then at 12.
    racers({9, 3, 5, 0, 1, 0, 0, 0}, {3, 0, 1, 2, 4, 5, 6, 7});
    enter();
    EXPECT_EQ(s32(m::rankings_racer_count), 8);
    // The place order lists racers by finish: racer 1 was at place 0, racer 2 at 1, racer 3 at 2
    // and racer 0 at 3. The human flags follow the same rows, so the single player shows in row 3.
    EXPECT_EQ(bytes(m::rankings_place_order, 8), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 7}));
    EXPECT_EQ(bytes(m::rankings_place_human, 8), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(s32(m::rankings_pending_points), 3);
    EXPECT_EQ(s32(m::rankings_pending_points + 4), 9);
    // Totals 12, 12, 11, 4, 3, 1, 0, 0.
    EXPECT_EQ(bytes(m::rankings_sorted_order, 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(points(0), 9) << "the points are only added as they tick";
    // The arguments are recorded as raw words; the floats among them are 0.5, 20.0 and 0.5.
    EXPECT_EQ(calls_of("postrace_offsets"),
              (std::vector<std::vector<uint32_t>>{{m::rankings_elements, 0x3F000000, 0x41A00000, 0x3F000000, 0, 0}}));
}

// Racer 0 at place 9 and racer 7 at -1 would index beyond either end of the eight points. Racer 1
// at place 0 still wins its 9, so one bad place does not disturb the others.
TEST_F(RankingsTest, APlaceOutsideTheTableWinsNothing) {
    racers({}, {9, 0, 1, 2, 3, 4, 5, -1});
    enter();
    EXPECT_EQ(s32(m::rankings_pending_points), 0);
    EXPECT_EQ(s32(m::rankings_pending_points + 4), 9);
    EXPECT_EQ(s32(m::rankings_pending_points + 4 * 7), 0);
}

TEST_F(RankingsTest, RowsAndHumansByPlayerCount) {
    struct Case {
        const char* name;
        int32_t players;
        bool two_adventure;
        int32_t rows;
        // Flags per row, not per racer: the first list follows the finishing order, the second the
        // order of the totals.
        std::vector<uint8_t> place_human, sorted_human;
    };
    // In the two-player adventure the menu's player count stays 1. The finishing order then marks
    // only racer 0 as human, while the totals mark racer 1 as well.
    const std::vector<Case> cases = {
        {"one player", 1, false, 8, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"two players", 2, false, 4, {1, 1, 0, 0}, {1, 1, 0, 0}},
        {"three players", 3, false, 3, {1, 1, 1}, {1, 1, 1}},
        {"two-player adventure", 1, true, 4, {1, 0, 0, 0}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        racers({}, {});
        put(m::menu_player_count, c.players);
        two_player_adventure(c.two_adventure);
        enter();
        ASSERT_EQ(s32(m::rankings_racer_count), c.rows);
        const auto rows = static_cast<uint32_t>(c.rows);
        EXPECT_EQ(bytes(m::rankings_place_human, rows), c.place_human);
        EXPECT_EQ(bytes(m::rankings_sorted_human, rows), c.sorted_human);
    }
}

TEST_F(RankingsTest, TheRoundAdvancesPastMissingRoundsOnEntry) {
    struct Case {
        std::array<int8_t, 4> levels;
        int32_t round, next;
        std::vector<int32_t> options;
        int32_t count;
    };
    // A level of -1 is a missing round. From round 0 a gap at 1 leads to 2; from round 1 with
    // nothing behind it the search runs to 4, which means the cup is over. Only then does the menu
    // shrink to the single text 145.
    const std::vector<Case> cases = {
        {{20, 21, 22, 23}, 0, 1, {98, 129}, 3},
        {{20, -1, 22, 23}, 0, 2, {98, 129}, 3},
        {{20, 21, -1, -1}, 1, 4, {145}, 1},
        {{20, 21, 22, 23}, 3, 4, {145}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        rounds(world, c.levels);
        // Starts away from 0 so that the init's reset of the cursor shows.
        put(m::menu_option_cursor, 2);
        enter(c.round);
        EXPECT_EQ(s32(m::trophy_race_prev_round), c.round);
        EXPECT_EQ(s32(m::trophy_race_round), c.next);
        EXPECT_EQ(s32(game::data::race_menus::postrace_option_count), c.count);
        for (size_t k = 0; k < c.options.size(); ++k) {
            EXPECT_EQ(recomp::read_u32(rdram(), game::data::race_menus::postrace_option_texts + 4 * k),
                      menu_kit::text_address(c.options[k]));
        }
        EXPECT_EQ(s32(m::menu_option_cursor), 0);
    }
}

TEST_F(RankingsTest, TheTableLaysOutItsRowsByCount) {
    struct Case {
        int32_t players;
        int32_t rows;
        bool pal;
    };
    for (const Case& c : std::vector<Case>{{3, 3, false}, {1, 8, false}, {1, 8, true}}) {
        SCOPED_TRACE(c.rows);
        SCOPED_TRACE(c.pal);
        recomp::write_s32(rdram(), game::data::tv_type, c.pal ? 0 : 1);
        put(m::menu_player_count, c.players);
        // Racer 1 finishes first, racer 2 second and racer 0 third, so a row filled by racer
        // number instead of by place would be noticed.
        racers({0, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 1, 3, 4, 5, 6, 7});
        enter();
        const auto n = static_cast<uint32_t>(c.rows);
        // The distance a row travels between its rest position and either end of the slide.
        const int32_t h = c.pal ? 264 : 240;
        const int32_t o = c.pal ? 1 : 0;
        EXPECT_EQ(recomp::read_u32(rdram(), m::rankings_elements + el::data), menu_kit::text_address(31));
        for (uint32_t r = 0; r < n; ++r) {
            // From five rows up the lower half slides the opposite way. With eight rows on NTSC,
            // row 0 rests at 100, enters from 340 and leaves to -140, while row 4 rests at 112,
            // enters from -128 and leaves to 352. Three rows all enter from y + h.
            const bool from_above = n >= 5 && r >= n / 2;
            for (uint32_t e = 0; e < 3; ++e) {
                const uint32_t at = row_element(r, e);
                // Repeats the constructor's formula with k = 3 r + e: for eight rows, row 1's
                // points element is at 80 + 5 = 85, or 86 on PAL.
                const int32_t x = static_cast<int32_t>(10 * n + 3 * r + e) + o;
                const int32_t y = static_cast<int32_t>(100 + 3 * r + e) + o;
                EXPECT_EQ(recomp::read_s16(rdram(), at + el::enter_x), x);
                EXPECT_EQ(recomp::read_s16(rdram(), at + el::leave_x), x);
                EXPECT_EQ(recomp::read_s16(rdram(), at + el::rest_y), y);
                EXPECT_EQ(recomp::read_s16(rdram(), at + el::enter_y), from_above ? y - h : y + h);
                EXPECT_EQ(recomp::read_s16(rdram(), at + el::leave_y), from_above ? y + h : y - h);
            }
            // The points' green steps down through 255, 191, 127 and 63. A count divisible by four
            // repeats this every four rows, so row 5 of eight has 191; other counts restart after
            // row 2.
            const uint32_t k = n % 4 == 0 ? r % 4 : (r <= 2 ? r : r - 3);
            EXPECT_EQ(recomp::read_u8(rdram(), row_element(r, 2) + el::green), 255 - 64 * k);
            // The data is the address of the number, not its value. In the totals it points at the
            // racer's own points instead, the very words the ticks change.
            EXPECT_EQ(recomp::read_u32(rdram(), row_element(r, 2) + el::data), m::trophy_place_points + 4 * r);
        }
        // Place order 1, 2, 0, ...: the first row shows racer 1's portrait.
        EXPECT_EQ(recomp::read_u32(rdram(), row_element(0, 0) + el::data), portrait_of(1));
        // A zero data word straight after the last row ends the element list.
        EXPECT_EQ(recomp::read_u32(rdram(), row_element(n, 0) + el::data), 0u);

        // Called with 1, this rebuilds the table for the totals: second title, sorted order and
        // the racers' points.
        call(func_80098774, 1);
        EXPECT_EQ(recomp::read_u32(rdram(), m::rankings_elements + el::size + el::data), menu_kit::text_address(33));
        const uint32_t leader = recomp::read_u8(rdram(), m::rankings_sorted_order);
        EXPECT_EQ(recomp::read_u32(rdram(), row_element(0, 2) + el::data), racer(leader) + sr::points);
        EXPECT_EQ(recomp::read_u32(rdram(), row_element(0, 0) + el::data), portrait_of(leader));
    }
}

TEST_F(RankingsTest, ACountWithoutLayoutEndsAfterTheTitles) {
    // Word 14 is the x pointer for eight racers on NTSC, 2 * (8 - 1), and one player gets eight
    // rows. The list must then end where row 0 would start.
    recomp::write_u32(rdram(), m::rankings_layouts + 4 * 14, 0);
    enter();
    EXPECT_EQ(recomp::read_u32(rdram(), row_element(0, 0) + el::data), 0u);
}

TEST_F(RankingsTest, OnlyFewerThanThreePlayersPulse) {
    for (const int32_t players : {1, 2, 3, 4}) {
        SCOPED_TRACE(players);
        put(m::menu_player_count, players);
        two_player_adventure(false);
        racers({}, {});
        enter();
        // One step of 1 takes the counter from 9 to 10, the value the expected shade is worked out
        // for.
        put(m::menu_flash_counter, 9);
        call(rankings_render_order, 1);
        // Timer 10: brightness 80, the lit shade 168.
        EXPECT_EQ(shade(0), players < 3 ? 168u : 255u);
        // Picks a row that must stay steady: the first computer racer's row for one or two
        // players, and for three or four a human row, which does not pulse either.
        EXPECT_EQ(shade(players == 1 ? 1 : 2), 255u);
        // Nothing in this loop clears the log, so the count covers all the player counts run so
        // far.
        EXPECT_EQ(count("draw_menu_elements"), 0u) << "state 0 leaves the drawing to the slide";
    }
}

TEST_F(RankingsTest, TotalsTickAndAConfirmCompletesThem) {
    racers({5, 0, 0, 0, 0, 0, 0, 0}, {});
    enter();
    to_totals();
    EXPECT_EQ(calls_of("postrace_offsets").size(), 0u);
    // Ten frames pass in silence and the eleventh ticks. That one frame moves a point for racers 0
    // and 1 together, yet plays a single sound.
    for (int f = 0; f < 10; ++f) {
        frame();
        EXPECT_TRUE(sounds().empty());
    }
    frame();
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{94}));
    EXPECT_EQ(points(0), 6);
    EXPECT_EQ(points(1), 1);
    EXPECT_EQ(s32(m::rankings_pending_points), 8);
    EXPECT_EQ(count("draw_menu_elements"), 1u);

    // Start confirms just as A does in confirm_and_leave. The remaining points are added at once,
    // so racer 0 ends at 5 + 9 = 14 however few ticks have run, and the fade begins in the same
    // frame.
    press({start_button});
    frame();
    press({});
    EXPECT_EQ(s32(m::menu_option_count), 3);
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    for (uint32_t r = 0; r < 8; ++r) {
        EXPECT_EQ(points(r), (r == 0 ? 5 : 0) + place_points[r]);
        EXPECT_EQ(s32(m::rankings_pending_points + 4 * r), 0);
    }
    // Twelve frames are longer than the gap between entering the totals and the first tick, so a
    // tick still due would be heard.
    for (int f = 0; f < 12; ++f) {
        frame();
        EXPECT_TRUE(sounds().empty()) << "no ticks once complete";
    }
}

TEST_F(RankingsTest, TheCursorStaysInTheOptions) {
    put(m::menu_player_count, 2);
    enter();
    to_totals();
    std::vector<int32_t> cursors;
    std::vector<size_t> moves;
    for (const int8_t step : {-1, -1, -1, 1}) {
        // Writes the second player's stick, which shows that any of the two players can move the
        // cursor. A negative step moves it down the list.
        recomp::write_s8(rdram(), m::menu_stick_step_y + 1, step);
        frame();
        cursors.push_back(s32(m::menu_option_cursor));
        moves.push_back(named("sound_play").size());
    }
    // Round 0 leaves three options, so the third step down is held at 2 and makes no sound; there
    // is no wrap to the top.
    EXPECT_EQ(cursors, (std::vector<int32_t>{1, 2, 2, 1}));
    EXPECT_EQ(moves, (std::vector<size_t>{1, 1, 0, 1}));
}

TEST_F(RankingsTest, ARoundLeftGoesToTheNextCard) {
    enter(0);
    to_totals();
    EXPECT_EQ(confirm_and_leave(), 0);
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{20}));
    EXPECT_EQ(first_args("dialogue_close"), (std::vector<uint32_t>{7}));
    EXPECT_EQ(first_args("menu_assetgroup_free"), (std::vector<uint32_t>{m::rankings_asset_group}));
    // The world is kept while rounds are left; at the end of a cup it goes back to 0.
    EXPECT_EQ(s32(m::menu_trophy_race_world), world);
}

TEST_F(RankingsTest, TheEndOfACup) {
    struct Case {
        const char* name;
        bool tracks, from_adventure;
        int8_t place;
        uint16_t trophies_before, trophies_after;
        int32_t result;
        std::vector<uint32_t> menus;
        int32_t carried; // the cinematic's result, -1 for no cinematic
        bool save;
    };
    // World 2's bits are bits 2-3.
    const std::vector<Case> cases = {
        {"tracks, fourth", true, false, 3, 0, 0, 0, {15}, -1, false},
        {"tracks, first", true, false, 0, 0, 0, 0, {23}, 0x105, false},
        {"adventure, fourth", false, true, 3, 0, 0, 0x200 + hub_of(world), {}, -1, false},
        {"adventure, second", false, true, 1, 0x0001, 0x0009, 0, {23}, 0x200 + hub_of(world), true},
        {"adventure, third after a first", false, true, 2, 0x000C, 0x000C, 0, {23}, 0x200 + hub_of(world), true},
        {"hub flow, first", false, false, 0, 0, 0, 0, {23}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        put(m::menu_trophy_race_world, world);
        put(m::menu_tracks_mode, c.tracks ? 1 : 0);
        recomp::write_u8(rdram(), m::trophy_race_flag, c.from_adventure ? 1 : 0);
        recomp::write_u16(rdram(), settings_at + st::trophies, c.trophies_before);
        // Racer 0 at the case's place, the others in order around it.
        std::vector<int8_t> places = {c.place};
        for (int8_t p = 0; p < 8; ++p) {
            if (p != c.place) {
                places.push_back(p);
            }
        }
        racers({}, places);
        // Round 3 is the last, so no next round is found and the confirm ends the cup.
        enter(3);
        to_totals();
        const int32_t result = confirm_and_leave();
        EXPECT_EQ(result, c.result);
        // An empty list means that no menu was opened: a fourth place in the adventure returns
        // straight to the hub through the result.
        EXPECT_EQ(first_args("menu_init"), c.menus);
        EXPECT_EQ(recomp::read_u16(rdram(), settings_at + st::trophies), c.trophies_after);
        EXPECT_EQ(calls_of("safe_mark_write_save_file"),
                  c.save ? std::vector<std::vector<uint32_t>>{{1}} : std::vector<std::vector<uint32_t>>{});
        if (c.carried >= 0) {
            // The presentation of world 2 for the place.
            EXPECT_EQ(recomp::read_u32(rdram(), game::data::race_menus::cinematic_script),
                      scripts_at + 4 * (3 * (world - 1) + static_cast<uint32_t>(c.place)));
            // With a cinematic the loop itself returns 0, and the result for leaving the menus is
            // handed on to be used after it.
            EXPECT_EQ(s32(game::data::race_menus::cinematic_result), c.carried);
            EXPECT_EQ(s32(game::data::race_menus::cinematic_confirm), 0);
            EXPECT_EQ(s32(game::data::race_menus::cinematic_cancel), 0);
            EXPECT_EQ(recomp::read_u32(rdram(), game::data::race_menus::cinematic_characters),
                      m::trophy_winner_characters);
        }
        if (!c.tracks) {
            EXPECT_EQ(recomp::read_u8(rdram(), settings_at + st::level), hub_of(world));
        }
        EXPECT_EQ(recomp::read_u8(rdram(), m::trophy_race_flag), 0);
        EXPECT_EQ(s32(m::menu_trophy_race_world), 0);
    }
}

TEST_F(RankingsTest, TiedHumansAreAllWinners) {
    struct Case {
        const char* name;
        std::vector<int32_t> points;
        // The list ends with 0xFF. It names the best humans even when a computer racer leads: with
        // 14 against 11 and 10, racer 1 alone is listed.
        std::vector<uint8_t> winners;
    };
    // Two players and a computer racer placed 1, 2 and 0: they win 6, 4 and 9.
    const std::vector<Case> cases = {
        {"totals 10, 11, 14", {4, 7, 5}, {1, 0xFF}},
        {"totals 11, 11, 9", {5, 7, 0}, {0, 1, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        put(m::menu_trophy_race_world, world);
        put(m::menu_player_count, 2);
        put(m::menu_tracks_mode, 1);
        // Adds one computer racer to the two players, giving three rows.
        answer("get_multiplayer_racer_count", 3);
        racers(c.points, {1, 2, 0});
        enter(3);
        to_totals();
        EXPECT_EQ(confirm_and_leave(), 0);
        EXPECT_EQ(bytes(m::trophy_winner_characters, static_cast<uint32_t>(c.winners.size())), c.winners);
        EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{23})) << "a podium place";
    }
}

TEST_F(RankingsTest, OnePlayerHasNoWinnersList) {
    put(m::menu_tracks_mode, 1);
    racers({}, {0, 1, 2, 3, 4, 5, 6, 7});
    // A leftover value, so that the 0xFF below can only come from the screen writing an empty
    // list.
    recomp::write_u8(rdram(), m::trophy_winner_characters, 5);
    enter(3);
    to_totals();
    confirm_and_leave();
    EXPECT_EQ(recomp::read_u8(rdram(), m::trophy_winner_characters), 0xFF);
}

} // namespace
