// The post-race screens: the ways out without screens, the wait of several players,
// the tables after the window, the choices with the ghost save and its pak statuses,
// the record holder's initials and the save requests on leaving; the drawing (the
// window and the menu camera, the rows' highlights, the choice box, the images with
// the PAL scale), the music change, the loading of the two-player finishing order and
// what the screens free; the cinematic start.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_menus_fixture.h"

namespace {

using namespace race_menus;
namespace el = game::records::menu_screen_element;

// Address of three consecutive pointer words; menu_postrace is given the address of each word, and
// the constructor fills them before a test runs.
constexpr uint32_t cursors_at = 0x80520100;
constexpr uint32_t script_at = 0x80531000; // misc asset 25 in the screens' fixture
// The screens keep their state in menu_option_count. The tests below show 0 waiting for the first
// press, 1 the shrinking window, 2 the lap table, 3 the finishing order, 4 the name entry, 5 the
// record table, 6 the choices and 7 the wait of several players.
constexpr int32_t state_choices = 6;

// postrace_start sets the screens up for a kind of finish, then menu_postrace runs one frame per
// call and returns 0 until the player's way out is settled. Tests either walk through the states
// with button presses or write the state words directly and call postrace_viewport to check the
// drawing alone.
class PostraceTest : public RaceMenuTest {
protected:
    PostraceTest() {
        // Entry 10 of this list of two-byte values is the end mark, so loading takes ten entries
        // and then stops.
        recomp::write_s16(rdram(), rm::postrace_asset_list + 20, -1);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), cursors_at + 4 * k, 0x80480000 + 0x1000 * k);
        }
        // Each save attempt takes the next status from statuses_, and 0, a successful save, once
        // they run out. saves_ counts every attempt, so a test can tell an immediate second try
        // from a single one.
        log_.actions["timetrial_save_player_ghost"] = [this](uint8_t*, recomp_context* ctx) {
            const size_t k = saves_++;
            recomp::set_result(ctx, k < statuses_.size() ? statuses_[k] : 0);
        };
    }
    // Kind 0 leads to the screens; the other kinds tested here end on the first frame. Tracks mode
    // is written before the start because the list of choices depends on it: 23, 24, 26, 28 with
    // it, 23, 25, 28 without.
    void start(int32_t kind, bool tracks = false) {
        put(m::menu_tracks_mode, tracks ? 1 : 0);
        call(postrace_start, kind, 30);
    }
    int32_t frame(uint32_t pressed = 0, int8_t step = 0) {
        log_.calls.clear();
        // All four ports get the same buttons. A test that needs one port alone has to call press
        // and menu_postrace itself.
        press({pressed, pressed, pressed, pressed});
        set_step_y(0, step);
        return call<int32_t>(menu_postrace, cursors_at, cursors_at + 4, cursors_at + 8, 1);
    }
    // Frames until a result (at most `frames`); 0 when none came.
    int32_t run(int frames) {
        for (int f = 0; f < frames; ++f) {
            if (const int32_t result = frame(); result != 0) {
                return result;
            }
        }
        return 0;
    }
    // Straight to the choices, loaded and reading buttons.
    void at_choices() {
        // This jumps over the window and the tables by writing their words. Callers run start()
        // and one frame first, since start sets the state itself and the first frame reads no
        // buttons.
        put(m::menu_option_count, state_choices);
        // -1 is the value the load step has once there is nothing left to load.
        put(rm::postrace_load_step, -1);
        put(m::menu_input_delay, 0);
    }
    std::vector<int32_t> choices() const {
        return text_numbers(rm::postrace_option_texts, s32(rm::postrace_option_count));
    }
    // Packs three letters at five bits each, the first one highest and A as 0: "ABC" becomes 0 <<
    // 10 | 1 << 5 | 2, which is 34.
    uint32_t pack(const std::string& s) {
        put_string(0x80570000, s);
        return call<uint32_t>(filename_compress, 0x80570000, 3);
    }
    // Each group is an array of two-byte values with one entry per level.
    uint32_t level_slot(uint32_t group) const { return record_array(group) + 2 * level; }
    int32_t shade(uint32_t row) const { return recomp::read_u8(rdram(), row + el::red); }
    float camera(uint32_t field) const { return recomp::read_f32(rdram(), camera_at + field); }
    // The lap table: the portrait row (kind 3), then five timestamp rows (kind 1).
    void lap_rows() {
        for (uint32_t e = 0; e < 6; ++e) {
            const uint32_t row = rm::lap_table + el::size * e;
            recomp::write_u32(rdram(), row + el::data, 0x80600000);
            recomp::write_u8(rdram(), row + el::kind, e == 0 ? 3 : 1);
        }
    }
    // The rows lie in memory from last to first: position 0 has the highest address and each later
    // place sits 32 bytes lower.
    static uint32_t finish_row(uint32_t position) { return rm::finish_order_row_first - 32 * position; }

    std::vector<int32_t> statuses_;
    size_t saves_ = 0;
};

TEST_F(PostraceTest, AFinishWithAKindSkipsTheScreens) {
    // Records of a cinematic script: runs of 3-byte entries, each ended by 0xFF.
    const uint8_t script[] = {1,  2,  3,    0xFF, 4,  5,  6,    7,    8,    9,    0xFF, 10,
                              11, 12, 0xFF, 13,   14, 15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (uint32_t i = 0; i < sizeof script; ++i) {
        recomp::write_u8(rdram(), script_at + i, script[i]);
    }
    struct Case {
        int32_t kind;
        int32_t result;
        uint32_t script_position;
        int32_t cinematic_result;
    };
    // The kind is the number of runs to skip. Kind 3 passes runs of 4, 7 and 4 bytes, end marks
    // included, and lands at 15. Kind 9 goes on over the run ending at 18 and five lone end marks,
    // and lands at 24. Kind 1 starts no cinematic.
    const Case cases[] = {{1, 1, 0, 0}, {3, 13, script_at + 15, 257}, {9, 13, script_at + 24, 270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        put(rm::cinematic_script, 0);
        start(c.kind);
        // Checked before the first frame, because frame() clears the log that start() filled.
        EXPECT_EQ(first_args("race_postrace_type"), (std::vector<uint32_t>{static_cast<uint32_t>(c.kind)}));
        EXPECT_EQ(frame(), c.result) << "the result comes on the first frame";
        EXPECT_EQ(recomp::read_u32(rdram(), rm::cinematic_script), c.script_position);
        EXPECT_EQ(s32(rm::cinematic_result), c.cinematic_result);
        EXPECT_EQ(s32(rm::cinematic_music_stop), 0);
    }
}

TEST_F(PostraceTest, TheCinematicStartKeepsItsWords) {
    call(cinematic_start, script_at, 0, 3, 4, 5, 6);
    EXPECT_EQ(recomp::read_u32(rdram(), rm::cinematic_script), script_at);
    EXPECT_EQ(s32(rm::cinematic_music_stop), 1) << "the script is misc asset 25";
    EXPECT_EQ(s32(rm::cinematic_result), 3);
    EXPECT_EQ(s32(rm::cinematic_confirm), 4);
    EXPECT_EQ(s32(rm::cinematic_cancel), 5);
    EXPECT_EQ(s32(rm::cinematic_characters), 6);
    // A script that begins inside the asset, here 4 bytes in, leaves the music flag at 0.
    call(cinematic_start, script_at + 4, -1, 0, 0, 0, 0);
    EXPECT_EQ(s32(rm::cinematic_music_stop), 0);
}

TEST_F(PostraceTest, SeveralPlayersWaitForAThenGoToTheResults) {
    answer("get_active_player_count", 2);
    start(0);
    EXPECT_EQ(s32(m::menu_option_count), 7);
    EXPECT_EQ(s32(rm::postrace_load_step), -1) << "nothing to load";
    EXPECT_EQ(frame(a_button), 0) << "the first frame reads no buttons";
    // Sixty frames without a button give no result: this state has no time limit within that span
    // and waits for A.
    EXPECT_EQ(run(60), 0);
    EXPECT_EQ(frame(0), 0);
    // Only the second port presses A, which shows that any one player can end the wait here, not
    // just player 0. frame() would press on every port.
    press({0, a_button});
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(menu_postrace, cursors_at, cursors_at + 4, cursors_at + 8, 1), 0);
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    int frames = 0;
    int32_t result = 0;
    // The press starts the fade and the transition but returns 0; result 8 comes 31 frames later.
    // The bound of 60 keeps a result that never comes from hanging the test.
    while (result == 0 && frames < 60) {
        result = frame();
        ++frames;
    }
    EXPECT_EQ(result, 8);
    EXPECT_EQ(frames, 31);
}

TEST_F(PostraceTest, TheWindowLeadsToTheTableOfTheRace) {
    // The lap table's timestamp rows (kind 1) after the portrait row, which the load
    // fills with the player's character's portrait.
    recomp::write_u32(rdram(), rm::character_portrait_lists, 0x80610000);
    for (uint32_t e = 0; e < 6; ++e) {
        const uint32_t row = rm::lap_table + el::size * e;
        recomp::write_u32(rdram(), row + el::data, 0x80600000);
        recomp::write_u8(rdram(), row + el::kind, e == 0 ? 3 : 1);
    }
    struct Case {
        const char* name;
        int32_t type;
        bool records;
        int32_t state;
        uint32_t table;
    };
    // The level type is looked at first: a challenge goes straight to the choices even with
    // records evaluated. Otherwise evaluated records lead to the lap table and unevaluated ones to
    // the finishing order.
    const Case cases[] = {{"challenge", 0x40, true, 6, 0},
                          {"timed race", 0, true, 2, rm::lap_table},
                          {"race", 0, false, 3, rm::finish_order_table}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("leveltable_type", static_cast<uint32_t>(c.type));
        recomp::write_u8(rdram(), settings_at + st::records_evaluated, c.records ? 1 : 0);
        start(0);
        // One list entry is taken per frame, so the eleventh frame meets the end mark and sets the
        // load step to -1.
        EXPECT_EQ(run(11), 0);
        EXPECT_EQ(s32(rm::postrace_load_step), -1) << "ten counted steps, then the list's end";
        frame(a_button);
        EXPECT_EQ(s32(m::menu_option_count), 1);
        // The first press starts the shrinking, state 1; a second press cuts it short and opens
        // the next screen on the same frame.
        frame(a_button);
        EXPECT_EQ(s32(m::menu_option_count), c.state);
        const auto offsets = calls_of("postrace_offsets");
        ASSERT_EQ(offsets.size(), c.table == 0 ? 0u : 1u);
        if (c.table != 0) {
            EXPECT_EQ(offsets[0][0], c.table);
        }
    }
    EXPECT_EQ(recomp::read_u32(rdram(), rm::lap_table_portrait), 0x80610000u);
    std::vector<uint32_t> times;
    for (uint32_t e = 1; e < 6; ++e) {
        times.push_back(recomp::read_u32(rdram(), rm::lap_table + el::size * e + el::data) - racer(0));
    }
    // Rows 1 to 3 point at consecutive two-byte lap times in the racer, row 4 at the field before
    // them. Row 5 is left alone: it still holds 0x80600000, and subtracting racer(0) merely
    // matches how the others were read.
    EXPECT_EQ(times, (std::vector<uint32_t>{0x12, 0x14, 0x16, 0x10, 0x80600000 - racer(0)}));
}

TEST_F(PostraceTest, TheGhostIsSavedAsThePakAnswers) {
    struct Case {
        const char* name;
        std::vector<int32_t> statuses;
        size_t saves;
        uint32_t message;
        std::vector<int32_t> choices;
    };
    const std::vector<int32_t> offered = {23, 24, 26, 27, 28};
    const std::vector<int32_t> saved = {23, 24, 26, 28};
    // Status 5 is tried again within the same frame, so two saves are counted and no message
    // shows. Statuses 7, 9 and 4 stop after one attempt, each with its own message, and keep text
    // 27, the ghost save, on offer.
    const Case cases[] = {
        {"saved", {0}, 1, 0, saved},
        {"retried once at once", {5, 0}, 2, 0, saved},
        {"asks to retry", {7}, 1, rm::messages_retry, offered},
        {"pak full", {9}, 1, rm::messages_full, offered},
        {"no pak", {4}, 1, rm::messages_no_pak, offered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are reset for each case; with an old count the stub would read past the new
        // statuses and answer 0.
        statuses_ = c.statuses;
        saves_ = 0;
        answer("has_ghost_to_save", 1);
        start(0, true);
        frame();
        EXPECT_EQ(choices(), offered);
        at_choices();
        put(m::menu_option_cursor, 3);
        frame(a_button);
        EXPECT_EQ(s32(rm::postrace_ghost_timer), 1);
        // The save waits until the fourth frame after the press: three frames pass with no
        // attempt, and the next one makes it.
        EXPECT_EQ(run(3), 0);
        EXPECT_EQ(saves_, 0u);
        frame();
        EXPECT_EQ(saves_, c.saves);
        EXPECT_EQ(first_args("sound_volume_change"), (std::vector<uint32_t>{3, 2}));
        EXPECT_EQ(recomp::read_u32(rdram(), rm::postrace_message_list), c.message);
        EXPECT_EQ(choices(), c.choices);
        // A successful save removes the line the cursor was on, so the cursor returns to 0. After
        // a failure the list is unchanged and the cursor stays at 3 for another try.
        EXPECT_EQ(s32(m::menu_option_cursor), c.message == 0 ? 0 : 3);
        EXPECT_EQ(sounds(), c.message == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{577});
    }
}

TEST_F(PostraceTest, ARetryAfterTheRetryMessageSavesAndSaysSo) {
    statuses_ = {7, 0};
    answer("has_ghost_to_save", 1);
    start(0, true);
    frame();
    at_choices();
    put(m::menu_option_cursor, 3);
    frame(a_button);
    run(4);
    ASSERT_EQ(recomp::read_u32(rdram(), rm::postrace_message_list), rm::messages_retry);
    // A on the retry message starts the save timer again without going back to the list. A save
    // reached this way shows the saved message, whereas a save that works at the first press shows
    // none.
    frame(a_button);
    EXPECT_EQ(s32(rm::postrace_ghost_timer), 1);
    run(4);
    EXPECT_EQ(saves_, 2u);
    EXPECT_EQ(recomp::read_u32(rdram(), rm::postrace_message_list), rm::messages_saved);
    EXPECT_EQ(choices(), (std::vector<int32_t>{23, 24, 26, 28}));
}

TEST_F(PostraceTest, TheChoiceListDoesNotWrap) {
    start(0);
    frame();
    EXPECT_EQ(choices(), (std::vector<int32_t>{23, 25, 28}));
    at_choices();
    frame(0, 1);
    EXPECT_EQ(s32(m::menu_option_cursor), 0);
    EXPECT_TRUE(sounds().empty());
    // Three steps down from 0 in a list of three would wrap to 0; the cursor must stop at 2
    // instead, unlike in the pause menu.
    for (int k = 0; k < 3; ++k) {
        frame(0, -1);
    }
    EXPECT_EQ(s32(m::menu_option_cursor), 2);
    frame(a_button);
    EXPECT_EQ(s32(rm::menu_confirm_choice), 2) << "quit asks first";
    // The question opens on no, 2, so one step up is needed before A can confirm the quit.
    frame(0, 1);
    frame(a_button);
    EXPECT_EQ(run(40), 4);
}

TEST_F(PostraceTest, RecordTimesAreAskedToBeSavedOnLeavingOnlyForTheChangedHalves) {
    struct Case {
        uint8_t flags;
        bool flap;
        bool course;
    };
    // Bit 0x80 marks a new course time and the low bits mark laps. 0x04 therefore asks only for
    // the best laps to be written, 0x80 only for the course times, 0x81 for both, and 0 for
    // neither.
    for (const Case c :
         {Case{0x04, true, false}, Case{0x80, false, true}, Case{0x81, true, true}, Case{0, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        recomp::write_u8(rdram(), settings_at + st::records_evaluated, 1);
        recomp::write_u8(rdram(), racer(0) + sr::record_flags, c.flags);
        start(0);
        frame();
        at_choices();
        int32_t result = frame(a_button);
        int marked_early = 0;
        for (int f = 0; f < 40 && result == 0; ++f) {
            result = frame();
            if (result == 0) {
                // frame() clears the log, so requests have to be counted frame by frame. Only the
                // frame that returns the result may make them, and its log is what the checks
                // after the loop read.
                marked_early += static_cast<int>(named("mark_to_write_flap_times").size() +
                                                 named("mark_to_write_course_times").size());
            }
        }
        EXPECT_EQ(result, 2) << "try again";
        EXPECT_EQ(marked_early, 0);
        EXPECT_EQ(named("mark_to_write_flap_times").size(), c.flap ? 1u : 0u);
        EXPECT_EQ(named("mark_to_write_course_times").size(), c.course ? 1u : 0u);
    }
}

TEST_F(PostraceTest, TheNameEntryPacksTheInitialsIntoTheLevelsSlots) {
    hold_fonts();
    run_filename_init();
    recomp::write_u8(rdram(), settings_at + st::records_evaluated, 1);
    recomp::write_u8(rdram(), racer(0) + sr::record_flags, 0x81);
    recomp::write_u32(rdram(), settings_at + st::file_name, pack("ABC"));
    // Different initials in the file name and the two record slots show which source each buffer
    // is filled from: the tables show the old holders, the entry starts from the file.
    recomp::write_u16(rdram(), level_slot(st::course_first), static_cast<uint16_t>(pack("DEF")));
    recomp::write_u16(rdram(), level_slot(st::best_lap_first), static_cast<uint16_t>(pack("GHI")));
    put(rm::postrace_name_from_file, 1);
    start(0);
    run(11);
    // Puts the screens on the lap table and has the table's drawing report 1, which moves them on.
    // As the flags hold new records, the next state is the name entry.
    put(m::menu_option_count, 2);
    answer("postrace_render", 1);
    frame();
    EXPECT_EQ(s32(m::menu_option_count), 4);
    EXPECT_EQ(recomp::read_u32(rdram(), rm::record_course_time), level_slot(st::course_second));
    EXPECT_EQ(recomp::read_u32(rdram(), rm::record_best_lap), level_slot(st::best_lap_second));
    EXPECT_EQ(get_string(rm::postrace_record_names), "DEF");
    EXPECT_EQ(get_string(rm::postrace_best_lap_name), "GHI");
    EXPECT_EQ(get_string(rm::postrace_name_buffer), "ABC") << "the entry starts from the file's name";
    EXPECT_EQ(s32(rm::postrace_name_from_file), 0);
    EXPECT_EQ(calls_of("filename_init"),
              (std::vector<std::vector<uint32_t>>{
                  {196, 160, 120, 2, rm::postrace_name_letter, rm::postrace_name_buffer, 3}}));
    put_string(rm::postrace_name_buffer, "XYZ");
    // A 1 from filename_enter ends the entry, so this frame packs whatever the name buffer holds
    // at that moment; the letters must be written before it.
    answer("filename_enter", 1);
    frame();
    // X, Y and Z are letters 23, 24 and 25 counted from A as 0, which gives 24345. Three letters
    // need 15 bits, so the value fits the two-byte slot. Both slots get it because flags 0x81 mark
    // both records as new.
    const uint32_t xyz = 23u << 10 | 24u << 5 | 25u;
    EXPECT_EQ(recomp::read_u16(rdram(), level_slot(st::best_lap_first)), xyz);
    EXPECT_EQ(recomp::read_u16(rdram(), level_slot(st::course_first)), xyz);
    EXPECT_EQ(get_string(rm::postrace_record_names), "XYZ");
    EXPECT_EQ(get_string(rm::postrace_best_lap_name), "XYZ");
    EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2})) << "the name entry's own hold on its font";
    EXPECT_EQ(font_holds(2), 1) << "the screens keep theirs";
    EXPECT_EQ(s32(m::menu_option_count), 5);
    ASSERT_EQ(calls_of("postrace_offsets").size(), 1u);
    EXPECT_EQ(calls_of("postrace_offsets")[0][0], rm::record_table);
    call(postrace_free);
    EXPECT_EQ(font_holds(2), 0);
    EXPECT_EQ(unheld_draws(), 0);
}

TEST_F(PostraceTest, TheWindowShrinksOntoTheMenuCamera) {
    namespace cam = game::records::camera;
    recomp::write_f32(rdram(), rm::menu_camera_zoom, 100.0f);
    start(0);
    put(rm::postrace_load_step, -1);
    put(m::menu_input_delay, 0);
    put(m::menu_option_count, 1);
    // The shrinking runs to 60, so 30 is half way. The left edge is at 80 x 30 / 60 = 40, the
    // camera's height at 36 x 30 / 60 = 18, and its distance half way between 200 and 100.
    put(rm::postrace_timer, 30);
    log_.calls.clear();
    call(postrace_viewport, 1);
    // Half way: hh = 120, so the window's top is 30 x 96 / 60 down.
    EXPECT_EQ(calls_of("viewport_menu_set"), (std::vector<std::vector<uint32_t>>{{0, 40, 48, 280, 192}}));
    EXPECT_EQ(camera(cam::x), 0.0f);
    EXPECT_EQ(camera(cam::y), 18.0f);
    EXPECT_EQ(camera(cam::z), 150.0f) << "twice the zoom at the start, the zoom once shrunk";
    frame(a_button);
    // A press during the shrinking jumps to its end. The last viewport call of the frame is the
    // one that counts, with the window and camera at their final values.
    EXPECT_EQ(calls_of("viewport_menu_set").back(), (std::vector<uint32_t>{0, 80, 96, 240, 144}));
    EXPECT_EQ(camera(cam::x), 0.0f);
    EXPECT_EQ(camera(cam::y), 36.0f);
    EXPECT_EQ(camera(cam::z), 100.0f);
}

TEST_F(PostraceTest, TheScreensImagesAreDrawnWithThePalScaleOnceTheWindowMoves) {
    // The group is a list of image numbers ended by -1, so images 3 and 5 are drawn, in that
    // order.
    const int16_t group[] = {3, 5, -1};
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_s16(rdram(), rm::postrace_image_group + 2 * k, group[k]);
    }
    recomp::write_f32(rdram(), rm::menu_pal_scale_value, 1.25f);
    recomp::write_f32(rdram(), m::menu_pal_scale, 1.0f); // the menus' resting value
    std::vector<std::pair<int32_t, float>> drawn;
    // The scale is read at the moment of each draw. Afterwards it would be too late, since it must
    // be back at 1.0 once the call returns, whatever the console.
    log_.actions["menu_element_render"] = [&drawn](uint8_t* rdram, recomp_context* ctx) {
        drawn.emplace_back(recomp::arg<int32_t>(ctx, 0), recomp::read_f32(rdram, m::menu_pal_scale));
    };
    struct Case {
        const char* name;
        int32_t tv;
        int32_t state;
        std::vector<std::pair<int32_t, float>> drawn;
    };
    const Case cases[] = {{"PAL, waiting for the first press", 0, 0, {}},
                          {"PAL, lap table", 0, 2, {{3, 1.25f}, {5, 1.25f}}},
                          {"NTSC, finishing order", 1, 3, {{3, 1.0f}, {5, 1.0f}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawn.clear();
        put(game::data::tv_type, c.tv);
        put(m::menu_option_count, c.state);
        call(postrace_viewport, 1);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(recomp::read_f32(rdram(), m::menu_pal_scale), 1.0f);
    }
}

TEST_F(PostraceTest, TheTablesMarkTheNewRecordsAndThePlayersPlaces) {
    lap_rows();
    put(m::menu_flash_counter, 4); // pulse 32
    struct Case {
        const char* name;
        int32_t state;
        uint8_t flags;
        bool two_players;
        std::vector<uint32_t> rows;
        std::vector<int32_t> shades;
    };
    std::vector<uint32_t> laps, places;
    for (uint32_t e = 1; e <= 5; ++e) {
        laps.push_back(rm::lap_table + el::size * e);
    }
    for (uint32_t p = 0; p < 8; ++p) {
        places.push_back(finish_row(p));
    }
    // These two names are the addresses of the rows' data fields, so the field's offset is taken
    // off to get the start of each row.
    const std::vector<uint32_t> records = {rm::record_best_lap - el::data, rm::record_course_time - el::data};
    // A marked record row is 255 less the pulse: counter 4 gives 32, hence 223. Flags 0x82 mark
    // lap row 2 and course row 4. In the finishing order the players' own rows get 144 instead.
    const Case cases[] = {
        {"second lap and course", 2, 0x82, false, laps, {255, 223, 255, 223, 0}},
        {"first lap only", 2, 0x01, false, laps, {223, 255, 255, 255, 0}},
        {"the player third", 3, 0, false, places, {255, 255, 144, 255, 255, 255, 255, 255}},
        {"two players, third and sixth", 3, 0, true, places, {255, 255, 144, 255, 255, 144, 255, 255}},
        {"new course time", 5, 0x80, false, records, {255, 223}},
        {"new best lap", 5, 0x04, false, records, {223, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t row : c.rows) {
            // Red starts at 0 so that a row the drawing does not touch can be told apart: the
            // fifth lap row stays 0, while unmarked rows are set to 255.
            recomp::write_u8(rdram(), row + el::red, 0);
        }
        answer("is_in_two_player_adventure", c.two_players ? 1 : 0);
        recomp::write_u8(rdram(), racer(0) + sr::record_flags, c.flags);
        // Places count from 0, so 2 is third and 5 is sixth. The second racer's place shows only
        // in a two-player adventure.
        recomp::write_u8(rdram(), racer(0) + sr::start_position, 2);
        recomp::write_u8(rdram(), racer(1) + sr::start_position, 5);
        put(m::menu_option_count, c.state);
        call(postrace_viewport, 1);
        std::vector<int32_t> shades;
        for (const uint32_t row : c.rows) {
            shades.push_back(shade(row));
        }
        EXPECT_EQ(shades, c.shades);
    }
}

TEST_F(PostraceTest, TheChoiceBoxFitsItsLines) {
    constexpr uint32_t message_at = 0x80572000;
    struct Case {
        const char* name;
        int32_t tv;
        int32_t saving;
        int32_t message_lines;
        std::vector<uint32_t> box;
        size_t lines;
    };
    // Choices and the saving line take 16 lines each plus 8, centred on y 192: three choices give
    // 56, from 164 to 220, and one line gives 24, from 180 to 204. The PAL message box is centred
    // on y 218.
    const Case cases[] = {
        {"three choices", 1, 0, 0, {7, 0, 164, 320, 220}, 3},
        {"a five-line message on PAL", 0, 0, 5, {7, 0, 180, 320, 256}, 5},
        {"saving a ghost", 1, 1, 0, {7, 0, 180, 320, 204}, 1},
    };
    start(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(game::data::tv_type, c.tv);
        put(m::menu_option_count, state_choices);
        put(rm::postrace_ghost_timer, c.saving);
        // A message list other than 0 is drawn in place of the choices, so five lines come out and
        // not three.
        recomp::write_u32(rdram(), rm::postrace_message_list, c.message_lines != 0 ? message_at : 0);
        put(rm::postrace_message_lines, c.message_lines);
        log_.calls.clear();
        call(postrace_viewport, 1);
        EXPECT_EQ(calls_of("set_current_dialogue_box_coords"), (std::vector<std::vector<uint32_t>>{c.box}));
        EXPECT_EQ(named("render_dialogue_text").size(), c.lines);
        EXPECT_EQ(calls_of("set_dialogue_font"), (std::vector<std::vector<uint32_t>>{{7, 0}}));
    }
}

TEST_F(PostraceTest, TheRaceMusicFadesAndThePostRaceTuneStartsOnce) {
    start(0);
    // 62 + 3 is 65, one past the wrap at 64, which leaves 1.
    put(m::menu_flash_counter, 62);
    call(postrace_music_fade, 3);
    EXPECT_EQ(s32(m::menu_flash_counter), 1) << "the counter wraps at 64";
    std::vector<std::string> heard;
    // One call was made above, so after the call in round f the timer stands at f + 3; that is the
    // number noted with each sound. The last round is f = 399, which gives 402.
    for (int32_t f = 3; f < 400; f += 3) {
        log_.calls.clear();
        call(postrace_music_fade, 3);
        for (const Call& call : calls()) {
            if (call.name.rfind("music", 0) == 0) {
                heard.push_back(std::to_string(f + 3) + " " + call.name + " " +
                                std::to_string(static_cast<int32_t>(call.args.at(0))));
            }
        }
    }
    // The fade comes on the first step past 240 and the new tune on the first past 300. The totals
    // 240 and 300 are themselves reached in steps of 3 and start nothing. Nothing is repeated
    // later, as each entry appears once.
    EXPECT_EQ(heard, (std::vector<std::string>{"243 music_fade -256", "303 music_voicelimit_set 24",
                                               "303 music_play 24", "303 music_fade 256"}));
    EXPECT_EQ(s32(m::menu_aux), -1);
    EXPECT_EQ(s32(rm::postrace_timer), 402) << "every call adds its delta";
}

TEST_F(PostraceTest, TheFreeReleasesWhatTheScreensLoaded) {
    // World 1's backdrop: texture 7, no second texture, value 3.
    const int16_t backdrop[] = {7, -1, 3};
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_s16(rdram(), m::world_backdrop_table + 2 * k, backdrop[k]);
    }
    recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * 7, 0x80620000);
    start(0);
    EXPECT_EQ(recomp::read_u32(rdram(), rm::postrace_backdrop), 0x80620000u);
    EXPECT_EQ(first_args("load_font"), (std::vector<uint32_t>{2})) << "the tables' font, before they draw";
    log_.calls.clear();
    call(postrace_free);
    EXPECT_EQ(first_args("menu_assetgroup_free"), (std::vector<uint32_t>{rm::postrace_asset_group}));
    EXPECT_EQ(first_args("menu_asset_free"), (std::vector<uint32_t>{7}));
    EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));
    EXPECT_EQ(first_args("sound_volume_change"), (std::vector<uint32_t>{0}));
    // Clearing all three backdrop words is what makes a second free harmless: it finds no texture
    // to hand back.
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(recomp::read_u32(rdram(), rm::postrace_backdrop + 4 * k), 0u);
    }
    log_.calls.clear();
    call(postrace_free);
    EXPECT_TRUE(named("menu_asset_free").empty()) << "a texture already freed is not freed again";
}

TEST_F(PostraceTest, EveryWayOutReleasesTheFontItTook) {
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t players;
    };
    for (const Case& c : {Case{"a cinematic follows", 3, 1}, Case{"several players", 0, 2}}) {
        SCOPED_TRACE(c.name);
        answer("get_active_player_count", c.players);
        log_.calls.clear();
        start(c.kind);
        // The load happens in start(), so it is counted before the loop clears the log.
        size_t loads = named("load_font").size(), unloads = 0;
        press({a_button, a_button});
        // The loop ends at the first frame that unloads the font. The cinematic case gets there at
        // once; the players' case needs the press, then the wait for the transition, which fits in
        // 60 frames.
        for (int f = 0; f < 60 && unloads == 0; ++f) {
            log_.calls.clear();
            call<int32_t>(menu_postrace, cursors_at, cursors_at + 4, cursors_at + 8, 1);
            loads += named("load_font").size();
            unloads += named("unload_font").size();
        }
        EXPECT_EQ(loads, 1u);
        EXPECT_EQ(unloads, 1u);
    }
}

TEST_F(PostraceTest, TwoPlayersFinishingRowsEachMoveOnePlace) {
    answer("is_in_two_player_adventure", 1);
    for (uint32_t r = 0; r < 8; ++r) {
        recomp::write_u8(rdram(), racer(r) + sr::character, static_cast<uint8_t>(r));
        // Racers 0 to 3 have places 0 to 3. The rest get 9, a place outside the eight rows, so
        // they fill none.
        recomp::write_u8(rdram(), racer(r) + sr::start_position, static_cast<uint8_t>(r < 4 ? r : 9));
        recomp::write_u32(rdram(), rm::character_portrait_lists + 4 * r, 0x80610000 + 0x100 * r);
    }
    put(rm::postrace_load_step, 10); // the asset list is empty: the portraits come next
    call(postrace_load);
    // The rows are read only if the load has finished; otherwise they would not yet hold the
    // portraits.
    ASSERT_EQ(s32(rm::postrace_load_step), -1);
    std::vector<uint32_t> rows;
    for (uint32_t p = 0; p < 6; ++p) {
        rows.push_back(recomp::read_u32(rdram(), finish_row(p) + el::data));
    }
    // The racer in place p is shown in row p + 1: racer 0 goes to row 1 and racer 3 to row 4. Row
    // 0 and the unclaimed row 5 hold the skip marker.
    EXPECT_EQ(rows, (std::vector<uint32_t>{m::menu_element_skip, 0x80610000, 0x80610100, 0x80610200, 0x80610300,
                                           m::menu_element_skip}));
}

} // namespace
