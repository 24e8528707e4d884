// The ghost data menu on a fake ghost directory: the pak's directory read and erase
// answer from the test's slots or with a scripted status, the track order is misc
// asset 28 of the trophy fixture, and a frame of three ghosts is checked against its
// listing.
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

// (name, arguments) of the routines the ghost menu calls beyond the trophy screens'.
#define QMR_GHOST_MENU_FAKES(X)                                                                                        \
    X(func_800756D4, 5)                                                                                                \
    X(func_800753D8, 2)                                                                                                \
    X(leveltable_world, 1)                                                                                             \
    X(func_80080E90, 11)                                                                                               \
    X(menu_timestamp_render, 7)                                                                                        \
    X(menu_racer_portraits, 0)                                                                                         \
    X(menu_init_vehicle_textures, 0)                                                                                   \
    X(clear_dialogue_box_open_flag, 1)

#define QMR_WRAP_GHOST_MENU_FAKE(name, args)                                                                           \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_GHOST_MENU_FAKES(QMR_WRAP_GHOST_MENU_FAKE)
#undef QMR_WRAP_GHOST_MENU_FAKE

namespace {

using namespace trophy_menus;

// Not 0, so the checks on the read and erase calls show that the menu passes its own controller
// number on.
constexpr int32_t controller = 2;
constexpr uint32_t badges_at = 0x80548000; // world w's badge "is" at badges_at + 16 w

// One slot of the fake pak; the slot number is the ghost's place in the vector.
struct Ghost {
    uint8_t level, vehicle, character;
    uint16_t time;
};
// As a level, this marks a slot that holds no ghost.
constexpr uint8_t empty = 0xFF;

// A display entry: level, vehicle and pak slot.
struct Entry {
    uint8_t level, vehicle, slot;
    // Lets whole lists be compared with EXPECT_EQ, so order, vehicle and slot are checked at once.
    bool operator==(const Entry&) const = default;
};
// Used by the test library to print an entry when a comparison fails. The int conversions matter,
// as a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{level " << int{e.level} << " vehicle " << int{e.vehicle} << " slot " << int{e.slot} << "}";
}

// Puts the ghost menu on a pak that exists only in pak_. enter() stores the ghosts and the read
// status and runs the set-up, whose directory read is answered from them; the menu sorts what it
// gets into its display lists, which listed() reads back. frame() then feeds one press and stick
// step to the loop. The erase is answered with a status alone and never changes pak_, so a list
// that gets shorter shows the menu updating its own tables.
class GhostMenuTest : public TrophyMenuTest {
protected:
    GhostMenuTest() {
        put(m::ghost_menu_controller, controller);
        // The track order: 12, 5, 30, 61, then the end.
        const uint8_t order[] = {12, 5, 30, 61, 0xFF};
        for (uint32_t k = 0; k < 5; ++k) {
            recomp::write_u8(rdram(), tracks_at + k, order[k]);
        }
        for (uint32_t w = 0; w < 5; ++w) {
            recomp::write_u32(rdram(), m::ghost_badge_images + 4 * w, badges_at + 16 * w);
        }
        // World of a level: its tens.
        log_.actions["leveltable_world"] = [](uint8_t*, recomp_context* ctx) {
            // Level 12 is in world 1, 30 in world 3, 61 in world 6 and 5 in world 0; the last two
            // give worlds without a badge of their own.
            recomp::set_result(ctx, recomp::arg<int32_t>(ctx, 0) / 10);
        };
        // Answers the directory read. It looks at pak_ and read_status_ when it is called, so
        // enter() has to set both before the set-up runs.
        log_.actions["func_800756D4"] = [this](uint8_t* mem, recomp_context* ctx) {
            // Fills all six slots each time; those past the end of pak_ are marked empty, so
            // nothing from an earlier enter() survives.
            for (uint32_t s = 0; s < 6; ++s) {
                const Ghost g = s < pak_.size() ? pak_[s] : Ghost{empty, 0, 0, 0};
                recomp::write_u8(mem, recomp::arg<uint32_t>(ctx, 1) + s, g.level);
                recomp::write_u8(mem, recomp::arg<uint32_t>(ctx, 2) + s, g.vehicle);
                recomp::write_u8(mem, recomp::arg<uint32_t>(ctx, 3) + s, g.character);
                // The fifth argument comes from the stack, the first four being passed in
                // registers. Times are 16-bit, hence the step of 2.
                recomp::write_u16(mem, recomp::stack_arg<uint32_t>(mem, ctx, 4) + 2 * s, g.time);
            }
            recomp::set_result(ctx, read_status_);
        };
        // 0 is a successful erase; a test that needs a failure answers with another status.
        answer("func_800753D8", 0);
    }

    // Enters the menu on a pak holding `ghosts` in slots 0, 1, ...
    void enter(std::vector<Ghost> ghosts, int32_t status = 0) {
        pak_ = std::move(ghosts);
        read_status_ = status;
        call(menu_ghost_data_init);
        // Cleared after the set-up, so that the very next frame already reads the pad.
        put(m::menu_input_delay, 0);
    }
    // Leaves the log alone, so sounds and calls add up over several frames; a test that wants a
    // single frame clears the log itself. A stick step of -1 moves down.
    int32_t frame(uint32_t buttons = 0, int8_t stick_y = 0) {
        press({buttons});
        recomp::write_s8(rdram(), m::menu_stick_step_y, stick_y);
        return call<int32_t>(menu_ghost_data_loop, 1);
    }
    // Puts the parallel display arrays together, entry n from index n of each, for as many entries
    // as the menu counts.
    std::vector<Entry> listed() const {
        std::vector<Entry> out;
        for (uint32_t n = 0; n < static_cast<uint32_t>(s32(m::ghost_count)); ++n) {
            out.push_back({recomp::read_u8(rdram(), m::ghost_list_levels + n),
                           recomp::read_u8(rdram(), m::ghost_list_vehicles + n),
                           recomp::read_u8(rdram(), m::ghost_list_slots + n)});
        }
        return out;
    }
    int32_t cursor() const { return s32(m::ghost_cursor); }
    int32_t scroll() const { return s32(m::menu_aux); }
    // 0 is the list without a prompt, 1 the prompt on its first answer, which erases, and 2 the
    // prompt on its second, which keeps the ghost.
    int32_t state() const { return s32(m::menu_option_count); }

    std::vector<Ghost> pak_;
    // Returned by the directory read; anything but 0 makes the set-up take the read as failed.
    int32_t read_status_ = 0;
};

// Unsorted on purpose, with one track three times. The track order 12, 5, 30 and then the vehicle
// list the slots as 2, 3, 4, 0, 1; slots 3 and 4 share track and vehicle and keep their slot
// order.
const std::vector<Ghost> five = {{5, 2, 1, 600}, {30, 0, 2, 700}, {12, 1, 3, 800}, {5, 0, 4, 900}, {5, 0, 5, 1000}};

TEST_F(GhostMenuTest, GhostsAreListedInTrackOrderThenByVehicle) {
    std::vector<Ghost> slots = five;
    // Fills the sixth slot, yet the list below still has five entries, as a level missing from the
    // order is left out.
    slots.push_back({77, 0, 6, 100}); // a track the order does not hold
    enter(slots);
    EXPECT_EQ(calls_of("func_800756D4").at(0).at(0), uint32_t{controller});
    EXPECT_EQ(listed(), (std::vector<Entry>{{12, 1, 2}, {5, 0, 3}, {5, 0, 4}, {5, 2, 0}, {30, 0, 1}}));
    // Entry 1 comes from slot 3, so character 4 and time 900 show that these arrays are sorted
    // along with the levels.
    EXPECT_EQ(recomp::read_u8(rdram(), m::ghost_list_characters + 1), 4);
    EXPECT_EQ(recomp::read_u16(rdram(), m::ghost_list_times + 2 * 1), 900);
    EXPECT_EQ(calls_of("transition_begin"), (std::vector<std::vector<uint32_t>>{{m::menu_transition_in}}));
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
}

TEST_F(GhostMenuTest, AFailedDirectoryReadLeavesOnTheFirstFrameWithoutDrawing) {
    enter({{12, 0, 0, 1}}, 1);
    // The set-up starts the timer at 30, so the next frame switches menus without any fade, and
    // the A press has no effect.
    EXPECT_EQ(s32(m::menu_choice_timer), 30);
    EXPECT_TRUE(named("transition_begin").empty());
    log_.calls.clear();
    EXPECT_EQ(frame(a_button), 0);
    // The complete list of calls of that frame: the assets and the font are released before the
    // next menu starts, and nothing is drawn.
    EXPECT_EQ(names(), (std::vector<std::string>{"menu_assetgroup_free", "unload_font", "menu_init"}));
    EXPECT_EQ(calls_of("menu_init"), (std::vector<std::vector<uint32_t>>{{14}}));
    EXPECT_EQ(calls_of("menu_assetgroup_free"), (std::vector<std::vector<uint32_t>>{{m::ghost_asset_group}}));
}

TEST_F(GhostMenuTest, EachWorldBadgeTakesItsTwoTextures) {
    // Ten different addresses in assets 14 to 23, written before the set-up copies them, so a
    // mixed-up texture is noticed.
    for (uint32_t k = 0; k < 10; ++k) {
        recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * (14 + k), 0x80560000 + k);
    }
    enter({});
    for (uint32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        const uint32_t first = 0x80560000 + 2 * b, second = first + 1;
        const bool alternating = b == 1 || b == 4;
        for (uint32_t i = 0; i < 10; ++i) {
            // Badges 1 and 4 use the first texture on the even tiles 0, 2, 4, 6 and 8. The others
            // use it on tiles 0 to 4 and the second on 5 to 9.
            const bool a_tile = alternating ? (i % 5) % 2 == (i < 5 ? 0u : 1u) : i < 5;
            // A badge takes 0x58 bytes: ten tiles of 8 bytes and 8 bytes more.
            EXPECT_EQ(recomp::read_u32(rdram(), m::ghost_badge_tiles + 0x58 * b + 8 * i), a_tile ? first : second)
                << "tile " << i;
        }
    }
}

TEST_F(GhostMenuTest, TheCursorScrollsThreeRowsAtATime) {
    enter(five);
    struct Step {
        int8_t stick;
        int32_t cursor, scroll;
        bool sound;
    };
    // The window of three rows moves only when the cursor would leave it: going down, cursor 3
    // scrolls to 1; going up, cursors 3 and 2 stay in the window at 2 and cursor 1 scrolls it. At
    // either end the cursor stays and there is no sound.
    const Step steps[] = {{-1, 1, 0, true}, {-1, 2, 0, true}, {-1, 3, 1, true}, {-1, 4, 2, true}, {-1, 4, 2, false},
                          {1, 3, 2, true},  {1, 2, 2, true},  {1, 1, 1, true},  {1, 0, 0, true},  {1, 0, 0, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << int{s.stick} << " to " << s.cursor);
        // Needed because frame() does not clear the log, and the sound check is for one step.
        log_.calls.clear();
        frame(0, s.stick);
        EXPECT_EQ(cursor(), s.cursor);
        EXPECT_EQ(scroll(), s.scroll);
        EXPECT_EQ(sounds(), s.sound ? std::vector<uint32_t>{235} : std::vector<uint32_t>{});
    }
}

TEST_F(GhostMenuTest, ThePromptOpensOnKeepingAndOnlyItsFirstAnswerErases) {
    enter(five);
    frame(a_button);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{239});
    // The prompt opens on state 2, so pressing confirm twice in a row cannot erase a ghost.
    frame(start_button);
    EXPECT_EQ(state(), 0) << "confirming the opening answer keeps the ghost";
    frame(a_button);
    frame(0, 1);
    EXPECT_EQ(state(), 1);
    frame(b_button);
    EXPECT_EQ(state(), 0);
    frame(a_button);
    frame(0, 1);
    frame(0, -1);
    EXPECT_EQ(state(), 2);
    // Sounds of all eight frames in order: 239 opens the prompt, 577 closes it without erasing,
    // and 235 is a move between the answers.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239, 577, 239, 235, 577, 239, 235, 235}));
    EXPECT_TRUE(named("func_800753D8").empty());
    EXPECT_EQ(listed().size(), 5u);
}

TEST_F(GhostMenuTest, ErasingTheLastEntryMovesTheCursorToTheNewLast) {
    enter(five);
    for (int i = 0; i < 4; ++i) {
        frame(0, -1);
    }
    ASSERT_EQ(cursor(), 4);
    // Goes straight to the prompt with the erasing answer selected; the next A then confirms it.
    put(m::menu_option_count, 1);
    log_.calls.clear();
    frame(a_button);
    // Cursor 4 is the ghost of track 30, which lies in slot 1. The erase gets the controller and
    // that slot, not the cursor's place in the list.
    EXPECT_EQ(calls_of("func_800753D8"), (std::vector<std::vector<uint32_t>>{{controller, 1}}));
    // One sound for the confirmation and one for the successful erase, where a failure would play
    // 577 second.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239, 239}));
    // Track 12 goes from slot 2 to 1 and the two track 5 ghosts from 3 and 4 to 2 and 3, while
    // slot 0 keeps its number.
    EXPECT_EQ(listed(), (std::vector<Entry>{{12, 1, 1}, {5, 0, 2}, {5, 0, 3}, {5, 2, 0}})) << "slots above 1 move down";
    EXPECT_EQ(recomp::read_u8(rdram(), m::ghost_slot_levels + 1), empty);
    EXPECT_EQ(cursor(), 3);
    EXPECT_EQ(scroll(), 2);
    EXPECT_EQ(state(), 0);
}

TEST_F(GhostMenuTest, ErasingTheOnlyGhostShowsTheEmptyPageAndConfirmLeaves) {
    enter({{30, 1, 0, 500}});
    put(m::menu_option_count, 1);
    frame(a_button);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(cursor(), 0);
    log_.calls.clear();
    frame();
    const std::vector<std::vector<uint32_t>> texts = calls_of("draw_text");
    // The heading is drawn twice, so the third text is the message for an empty list, in the
    // middle of the screen.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2], (std::vector<uint32_t>{m::menu_dlist, 160, 120, menu_kit::text_address(83), 12}));
    EXPECT_TRUE(named("func_80080E90").empty());
    // With an empty list A opens no prompt but starts the way out.
    frame(a_button);
    EXPECT_EQ(s32(m::menu_choice_timer), 1) << "the menu leaves";
}

TEST_F(GhostMenuTest, AFailedEraseKeepsTheListAndLeaves) {
    enter(five);
    // Replaces the fixture's answer of 0. The menu must not remove the entry when the pak reports
    // an error.
    answer("func_800753D8", 4);
    put(m::menu_option_count, 1);
    log_.calls.clear();
    frame(a_button);
    EXPECT_EQ(listed().size(), 5u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{239, 577}));
    EXPECT_EQ(calls_of("transition_begin"), (std::vector<std::vector<uint32_t>>{{m::menu_transition_out}}));
    EXPECT_EQ(state(), 0);
    // The menu switches on the 30th frame after the failure, so the first 29 must not call
    // menu_init.
    for (int f = 0; f < 29; ++f) {
        frame();
    }
    EXPECT_TRUE(named("menu_init").empty());
    frame();
    EXPECT_EQ(calls_of("menu_init"), (std::vector<std::vector<uint32_t>>{{14}}));
}

TEST_F(GhostMenuTest, AnEntryOutsideTheListErasesNothing) {
    enter(five);
    // The list holds entries 0 to 4: -1 lies before it, 5 is just past its end and 6 is beyond
    // even the six slots.
    for (const int32_t entry : {-1, 5, 6}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(call<int32_t>(ghostmenu_erase, entry), 0);
    }
    EXPECT_TRUE(named("func_800753D8").empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(GhostMenuTest, TheArrowsBlinkWhileRowsLieOffScreen) {
    // Renders once with the given pulse timer and returns image and y of each arrow drawn, one
    // after the other. The loop is not run, so the cursor and scroll stay as the test set them.
    const auto arrows = [this](int32_t timer) {
        log_.calls.clear();
        put(m::menu_flash_counter, timer);
        call(ghostmenu_render, 1);
        std::vector<uint32_t> out;
        for (const std::vector<uint32_t>& c : calls_of("texrect_draw")) {
            if (c[1] == m::menu_arrow_down || c[1] == m::arrow_images) {
                out.push_back(c[1]);
                out.push_back(c[3]);
            }
        }
        return out;
    };
    enter(five);
    // Timer values 16 and 48 show the arrows and 15 hides them, so they follow bit 16 of the
    // timer. Each arrow is drawn twice, 2 pixels apart.
    EXPECT_EQ(arrows(16), (std::vector<uint32_t>{m::menu_arrow_down, 221, m::menu_arrow_down, 219}));
    EXPECT_TRUE(arrows(15).empty()) << "off for the other 16 frames";
    // Scrolled to the end, rows 2 to 4 are visible, so just the upward arrow is left.
    put(m::menu_aux, 2);
    EXPECT_EQ(arrows(48), (std::vector<uint32_t>{m::arrow_images, 54, m::arrow_images, 52}));
    // Three ghosts fill the three rows exactly, so there is nothing to scroll to.
    enter({five[0], five[1], five[2]});
    EXPECT_TRUE(arrows(16).empty());
}

TEST_F(GhostMenuTest, RowsShowTheTrackNameInCapitalsAndTheWorldBadge) {
    put_string(name_of(12), "Crescent isle 2");
    std::vector<std::string> drawn;
    log_.actions["draw_text"] = [&](uint8_t*, recomp_context* ctx) {
        // The log keeps the address of a text only, so the string is read while the call is being
        // made.
        drawn.push_back(get_string(recomp::arg<uint32_t>(ctx, 3)));
    };
    enter({{12, 0, 0, 1}});
    call(ghostmenu_render, 1);
    ASSERT_EQ(drawn.size(), 7u) << "the heading twice, the name five times";
    for (size_t k = 2; k < 7; ++k) {
        EXPECT_EQ(drawn[k], "CRESCENT ISLE 2");
    }

    // World w - 1 picks the badge; one outside 0-4 is badge 0.
    for (const auto& [level, badge] : {std::pair{12, 0u}, std::pair{30, 2u}, std::pair{5, 0u}, std::pair{61, 0u}}) {
        SCOPED_TRACE(level);
        // The level's tens are its world: 12 gives 1 and badge 0, 30 gives 3 and badge 2. For 5
        // the world less 1 is -1, for 61 it is 5, so both fall back to badge 0.
        enter({{static_cast<uint8_t>(level), 0, 0, 1}});
        log_.calls.clear();
        call(ghostmenu_render, 1);
        ASSERT_FALSE(calls_of("texrect_draw_scaled").empty());
        // The first scaled rectangle of a row is its badge, and argument 1 is the image.
        EXPECT_EQ(calls_of("texrect_draw_scaled")[0][1], badges_at + 16 * badge);
    }
}

TEST_F(GhostMenuTest, AFrameOfThreeGhostsWithThePromptOpen) {
    // Five pairs of x and y offsets within a row. The checks below use (190, 20) for the vehicle
    // icon, (230, 26) for the 3D element and (200, 30) for the time.
    const int16_t layout[] = {8, 6, 150, 4, 190, 20, 230, 26, 200, 30};
    for (uint32_t k = 0; k < 10; ++k) {
        recomp::write_s16(rdram(), m::ghost_row_layout + 2 * k, layout[k]);
    }
    const int8_t outline[] = {1, 1, -1, -1, 1, -1, -1, 1};
    for (uint32_t k = 0; k < 8; ++k) {
        recomp::write_s8(rdram(), m::ghost_name_outline + k, outline[k]);
    }
    recomp::write_f32(rdram(), m::ghost_element_scale, 0.5f);
    enter({{30, 2, 7, 3725}, {12, 0, 3, 2190}, {5, 1, 0, 4012}});
    // Sorted, the rows are tracks 12, 5 and 30. The cursor goes to the middle one, then the prompt
    // is opened and moved to its first answer.
    frame(0, -1);
    frame(a_button);
    frame(0, 1);
    put(m::menu_flash_counter, 20);
    // Cleared after the frames above, so that the listing holds the calls of the single render
    // that follows.
    log_.calls.clear();
    element_draws_.clear();
    call(ghostmenu_render, 1);
    // From here on this local name hides the fixture's frame(), so no further frame can be run
    // below it by that name.
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("ghost_data_rows", frame));
    // The 3D element of each row, centre-based with y upwards.
    ASSERT_EQ(element_draws_.size(), 3u);
    // The screen's centre is (160, 120): 40 + 230 - 160 = 110 across and 120 - 56 - 26 = 38 up for
    // the first row.
    EXPECT_EQ(element_draws_[0].x, 110.0f);
    EXPECT_EQ(element_draws_[0].y, 38.0f);
    EXPECT_EQ(element_draws_[2].y, 120.0f - 164.0f - 26.0f);
    // The scale of 0.5 set above ends up in the float at offset 8 of image record 7; records are
    // 32 bytes long.
    EXPECT_EQ(recomp::read_f32(rdram(), menu_kit::menu_images_at + 7 * 32 + 8), 0.5f);

    // The rows' own numbers: rows 54 apart from y 56, the badge at (40, row y) scaled
    // 0.75 x 0.8125, the vehicle icon at the layout's (190, 20) + (40, row y) scaled 0.625,
    // the time's shadow at (x - 119, 119 - row y - y) in black and the time at
    // (x - 121, 121 - row y - y) in (255, 192, 255) for the layout's (200, 30).
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    const int32_t rows[] = {56, 110, 164};
    const std::vector<Call> scaled = named("texrect_draw_scaled");
    const std::vector<Call> times = named("menu_timestamp_render");
    // Two for each of the three rows: badge and vehicle icon here, shadow and time in the list
    // after it.
    ASSERT_EQ(scaled.size(), 6u);
    ASSERT_EQ(times.size(), 6u);
    for (uint32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const auto y = static_cast<float>(rows[r]);
        // Skips the first two arguments, the second of which is the image, and compares place,
        // scale and colour.
        EXPECT_EQ(std::vector<uint32_t>(scaled[2 * r].args.begin() + 2, scaled[2 * r].args.end()),
                  (std::vector<uint32_t>{bits(40.0f), bits(y), bits(0.75f), bits(0.8125f), 0xFFFFFFFF, 0}));
        EXPECT_EQ(std::vector<uint32_t>(scaled[2 * r + 1].args.begin() + 2, scaled[2 * r + 1].args.end()),
                  (std::vector<uint32_t>{bits(230.0f), bits(y + 20.0f), bits(0.625f), bits(0.625f), 0xFFFFFFFF, 0}));
        // For the first row the shadow is at 200 - 119 = 81 and 119 - 56 - 30 = 33, the time
        // itself at 79 and 35. The third row's y is negative, hence the cast to the log's unsigned
        // words.
        EXPECT_EQ(std::vector<uint32_t>(times[2 * r].args.begin() + 1, times[2 * r].args.end()),
                  (std::vector<uint32_t>{81, static_cast<uint32_t>(119 - rows[r] - 30), 0, 0, 0, 0}));
        EXPECT_EQ(std::vector<uint32_t>(times[2 * r + 1].args.begin() + 1, times[2 * r + 1].args.end()),
                  (std::vector<uint32_t>{79, static_cast<uint32_t>(121 - rows[r] - 30), 255, 192, 255, 0}));
    }
    // The panels, 240 x 52 in (32, 80, 176, 128), and on the cursor's row a second one in
    // the pulse (p, p, p, p), p = 8 x the pulse timer.
    const auto p = static_cast<uint32_t>(8 * s32(m::menu_flash_counter));
    const auto panel = [](int32_t y, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return std::vector<uint32_t>{m::menu_dlist, 40, static_cast<uint32_t>(y), 240, 52, 4, 4, r, g, b, a};
    };
    std::vector<std::vector<uint32_t>> panels;
    // The order counts: the pulsing panel has to come right after the plain one of the same row,
    // so that it is drawn over it.
    for (const Call& c : named("func_80080E90")) {
        panels.push_back(c.args);
    }
    EXPECT_EQ(panels, (std::vector<std::vector<uint32_t>>{panel(56, 32, 80, 176, 128), panel(110, 32, 80, 176, 128),
                                                          panel(110, p, p, p, p), panel(164, 32, 80, 176, 128)}));
    // The prompt: box 7 from (92, 102) to (228, 138) on (0, 0, 0, 192), texts 84 and 85
    // centred at y 12 and 28, the selected first answer in the pulse.
    EXPECT_EQ(named("set_current_dialogue_box_coords").at(0).args, (std::vector<uint32_t>{7, 92, 102, 228, 138}));
    EXPECT_EQ(named("set_current_dialogue_background_colour").at(0).args, (std::vector<uint32_t>{7, 0, 0, 0, 192}));
    const std::vector<Call> answers = named("render_dialogue_text");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].args,
              (std::vector<uint32_t>{7, static_cast<uint32_t>(-0x8000), 12, menu_kit::text_address(84), 1, 12}));
    EXPECT_EQ(answers[1].args,
              (std::vector<uint32_t>{7, static_cast<uint32_t>(-0x8000), 28, menu_kit::text_address(85), 1, 12}));
    const std::vector<Call> colours = named("set_current_text_colour");
    ASSERT_EQ(colours.size(), 2u);
    // Argument 4 follows the selection: the first answer is selected and takes the pulse, the
    // other has 0.
    EXPECT_EQ(colours[0].args[4], p);
    EXPECT_EQ(colours[1].args[4], 0u);
}

} // namespace
