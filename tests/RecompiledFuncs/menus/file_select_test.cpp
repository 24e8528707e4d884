// The file select: the summaries of the save files, naming an empty file, the refusals,
// copying and erasing, starting a saved or a new game, going back, and the progress
// count as drawn.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_menus_fixture.h"

namespace {

using namespace race_menus;

// Drives the file select one loop call at a time on emulated memory and checks the variables it
// stores, the sounds it plays and the routines it calls. A test describes save files, enter()
// writes their records and runs the set-up and the loading frames that turn them into summaries,
// and frame() then feeds one pad state and returns the loop's result. Logged calls are cleared at
// the start of frame(), so an expectation after it sees that one frame. The summaries, the menu
// variables and the live settings are shared by both sides, so a test places the highlight by
// writing its variable after enter().
constexpr uint32_t name_at = 0x80570000;

// What a test says about one save slot. A default File is an empty slot, because used is false,
// even though it carries the name AAA.
struct File {
    bool used = false;
    bool second = false;
    int16_t count = 0;
    std::string name = "AAA";
};

class FileSelectTest : public RaceMenuTest {
protected:
    // Fills in data whose parts can be told apart in the results: boxes 100 apart from x 40, all
    // at y 60, and layout values 1 to 10. A drawn position such as 40 + 3, 60 + 4 thus shows which
    // box and which layout entries it was built from.
    FileSelectTest() {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t b = rm::fileselect_boxes + 16 * i;
            recomp::write_s16(rdram(), b, static_cast<int16_t>(40 + 100 * i));
            recomp::write_s16(rdram(), b + 2, 60);
            recomp::write_s16(rdram(), b + 4, 80);
            recomp::write_s16(rdram(), b + 6, 90);
        }
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_u32(rdram(), rm::fileselect_empty_names + 4 * i, text_address(static_cast<int32_t>(72 + i)));
        }
        for (uint32_t k = 0; k < 10; ++k) {
            recomp::write_s16(rdram(), rm::fileselect_layout + 2 * k, static_cast<int16_t>(k + 1));
        }
    }
    // Runs the game's own packing on the string, so a test compares packed names without knowing
    // their format. Each call overwrites the text at name_at.
    uint32_t pack(const std::string& s) {
        put_string(name_at, s);
        return call<uint32_t>(filename_compress, name_at, 3);
    }
    // Writes the fields the summaries are built from into record i, 0x400 bytes apart. The used
    // flag is stored inverted, as the record marks a new game instead, and the other adventure is
    // bit 4 of the events word.
    void file(uint32_t i, const File& f) {
        const uint32_t record = files_at + 0x400 * i;
        recomp::write_u8(rdram(), record + st::new_game, f.used ? 0 : 1);
        recomp::write_u32(rdram(), record + st::events, f.second ? 4 : 0);
        recomp::write_s16(rdram(), record + 0x200, f.count);
        recomp::write_u32(rdram(), record + st::file_name, pack(f.name));
    }
    // Entered, with the summaries built.
    void enter(std::initializer_list<File> files) {
        uint32_t i = 0;
        // A list shorter than three leaves the remaining records as they were, so a repeated
        // enter() in one test replaces just the files it lists.
        for (const File& f : files) {
            file(i++, f);
        }
        // The set-up is followed by two loop calls because menu_aux reaches 0 on the second; input
        // before that is ignored.
        call(menu_file_select_init);
        frame();
        frame();
        ASSERT_EQ(s32(m::menu_aux), 0);
    }
    // One frame with the first pad's buttons and stick steps; a step of y -1 moves down and x 1
    // moves right. Logs and old steps are cleared first, so neither calls nor movement carry over
    // from the frame before.
    int32_t frame(uint32_t pressed = 0, int8_t x = 0, int8_t y = 0) {
        log_.calls.clear();
        element_draws_.clear();
        press({pressed, 0, 0, 0});
        clear_steps();
        set_step_x(0, x);
        set_step_y(0, y);
        return call<int32_t>(menu_file_select_loop, 1);
    }
    // Summaries are 12 bytes apart: the other-adventure flag at 0, the used flag at 1, the count
    // at 2 and the name text from 4.
    uint32_t summary(uint32_t i) const { return rm::fileselect_summaries + 12 * i; }
    std::string summary_name(uint32_t i) const { return get_string(summary(i) + 4); }
    bool used(uint32_t i) const { return recomp::read_u8(rdram(), summary(i) + 1) != 0; }
};

TEST_F(FileSelectTest, TheSummariesAreBuiltOnTheThirdFrame) {
    file(0, {.used = true, .second = true, .count = 12, .name = "BOB"});
    call(menu_file_select_init);
    // The A press falls into the loading time, so it must neither sound nor choose the file under
    // the highlight.
    frame(a_button);
    EXPECT_EQ(s32(m::menu_aux), 2);
    EXPECT_TRUE(sounds().empty()) << "no input while loading";
    frame();
    EXPECT_EQ(s32(m::menu_aux), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), summary(0)), 1);
    EXPECT_TRUE(used(0));
    EXPECT_EQ(recomp::read_s16(rdram(), summary(0) + 2), 12);
    EXPECT_EQ(summary_name(0), "BOB");
    // File 1 was never written as a used file, so its summary gets the default name.
    EXPECT_FALSE(used(1));
    EXPECT_EQ(summary_name(1), "QMR");
}

TEST_F(FileSelectTest, AnEmptyFileIsNamedFirstAndBBeforeAnyLetterKeepsTheDefault) {
    enter({});
    frame(a_button);
    EXPECT_EQ(s32(rm::fileselect_naming), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    // The name entry is handed the summary's own name text as its buffer, with room for 3 letters,
    // so the typed name shows in the summary without a copy.
    EXPECT_EQ(calls_of("filename_init"),
              (std::vector<std::vector<uint32_t>>{{187, 41, 62, 0, rm::fileselect_name_letter, summary(0) + 4, 3}}));
    // B cancels the naming while no letter has been entered, so the length is set to 0 before the
    // press.
    put(m::name_length, 0);
    frame(b_button);
    EXPECT_EQ(s32(rm::fileselect_naming), 0);
    EXPECT_EQ(summary_name(0), "QMR");
    EXPECT_EQ(first_args("unload_font"), (std::vector<uint32_t>{2}));

    // The new file takes its adventure from this variable, which is why byte 0 of its summary is 1
    // below.
    put(m::menu_second_adventure, 1);
    frame(a_button);
    // The name entry's answer is scripted, so the test puts the finished name into the buffer
    // itself before reporting it as done with 1.
    put_string(summary(0) + 4, "ZED");
    answer("filename_enter", 1);
    frame();
    EXPECT_TRUE(used(0)) << "in use at once, before the save is written";
    EXPECT_EQ(recomp::read_u8(rdram(), summary(0)), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), settings_at + st::file_name), pack("ZED"));
    EXPECT_EQ(first_args("mark_read_save_file"), (std::vector<uint32_t>{0}));
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
}

// The screen holds the big font from its set-up to its free; the name entry takes a
// hold of its own, which cancelling or finishing the name gives back, so the title
// and the buttons' texts keep their font and nothing is left held afterwards.
TEST_F(FileSelectTest, TheBigFontIsHeldWhileTheScreenDrawsWithIt) {
    // Both calls come before enter(), since the screen takes its first hold during the set-up and
    // that one has to be counted too.
    hold_fonts();
    run_filename_init();
    enter({});
    EXPECT_EQ(font_holds(2), 1);
    frame(a_button);
    EXPECT_EQ(font_holds(2), 2) << "the name entry's own hold";
    frame(b_button);
    ASSERT_EQ(s32(rm::fileselect_naming), 0);
    EXPECT_EQ(font_holds(2), 1) << "cancelling gives back the name entry's hold only";
    frame();
    frame(a_button);
    answer("filename_enter", 1);
    frame();
    ASSERT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(font_holds(2), 1) << "the screen still fades out with its texts";
    // The timer stands at 1, and 35 more frames bring it to 36, where the screen ends and gives up
    // its hold.
    for (int f = 0; f < 35; ++f) {
        frame();
    }
    EXPECT_EQ(font_holds(2), 0) << "released with the screen";
    EXPECT_EQ(unheld_draws(), 0);
}

// The menu's adventure variable is left at the first adventure while the file belongs to the
// second, so the press is refused: the refusal sound, no timer and no naming.
TEST_F(FileSelectTest, AFileOfTheOtherAdventureIsRefused) {
    enter({{.used = true, .second = true}});
    frame(a_button);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{348}));
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    EXPECT_EQ(s32(rm::fileselect_naming), 0);
    EXPECT_EQ(named("func_80080580")[0].args[7], 0x6A9073FFu) << "drawn greyed";
}

// Whatever the press leads to (leaving, naming, a flow or a refusal), it is heard once.
TEST_F(FileSelectTest, OnePressPlaysOneSound) {
    struct Case {
        const char* name;
        File first;
        // The value for menu_option_count: 0 is the row of files, 1 the copy button and 2 the
        // erase button.
        int32_t row;
        uint32_t sound;
    };
    const Case cases[] = {
        {"a used file is started", {.used = true}, 0, 239},
        {"an empty file is named", {}, 0, 239},
        {"a file of the other adventure", {.used = true, .second = true}, 0, 348},
        {"the copy button", {.used = true}, 1, 239},
        {"the erase button", {.used = true}, 2, 239},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entering again for each case runs the set-up anew, so a timer or mode started by the
        // previous case does not swallow the next press.
        enter({c.first});
        put(m::menu_option_count, c.row);
        frame(a_button);
        // The whole list is compared, so a second sound in the same frame fails the case as well
        // as a wrong one.
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{c.sound}));
    }
}

TEST_F(FileSelectTest, ACopyNeedsAUsedSourceAndAnEmptyDestination) {
    // The live settings hold 33 while the source's record holds a count of 0, which tells the two
    // apart when the copy's summary is checked.
    recomp::write_s16(rdram(), balloons_at, 33);
    enter({{.used = true, .name = "SRC"}, {.used = true}});
    frame(0, 0, -1);
    EXPECT_EQ(s32(m::menu_option_count), 1) << "down from the first file: the copy button";
    frame(a_button);
    EXPECT_EQ(s32(rm::fileselect_copy_mode), 1);
    // Two steps right go from file 0 to file 2, the only empty one, which cannot be a source.
    frame(0, 1);
    frame(0, 1);
    frame(a_button);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{577})) << "an empty source";
    frame(0, -1);
    frame(0, -1);
    frame(a_button);
    EXPECT_EQ(first_args("mark_read_save_file"), (std::vector<uint32_t>{0}));
    EXPECT_EQ(s32(rm::fileselect_dest_file), 0) << "the destination starts on the source";
    EXPECT_EQ(s32(rm::fileselect_stage), 1);
    // The destination still stands on file 0. Files 0 and 1 are both in use and refused in turn,
    // and only file 2 moves the copy on to stage 2.
    frame(a_button);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{577})) << "a destination in use";
    frame(0, 1);
    frame(a_button);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{577}));
    frame(0, 1);
    frame(a_button);
    EXPECT_EQ(s32(rm::fileselect_stage), 2);
    // Stage 2 is the confirmation, so it takes this further A before the write is requested.
    frame(a_button);
    EXPECT_EQ(first_args("force_mark_write_save_file"), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(used(2));
    // The count is the 33 from the live settings, not the 0 of the source's record; the highlight
    // then moves to the copy.
    EXPECT_EQ(recomp::read_s16(rdram(), summary(2) + 2), 33);
    EXPECT_EQ(summary_name(2), "SRC");
    EXPECT_EQ(s32(m::menu_save_file_index), 2);
    EXPECT_EQ(s32(m::menu_option_count), 0);
    EXPECT_EQ(s32(rm::fileselect_copy_mode), 0);
}

TEST_F(FileSelectTest, AnEraseNeedsAUsedFileAndAYes) {
    enter({{}, {.used = true}});
    put(m::menu_option_count, 2);
    frame(a_button);
    EXPECT_EQ(s32(rm::fileselect_erase_mode), 1);
    // The highlight is on file 0, which is empty, so there is nothing to erase and the press is
    // refused.
    frame(a_button);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{577}));
    frame(0, 1);
    frame(a_button);
    frame(b_button);
    EXPECT_EQ(s32(rm::fileselect_stage), 0) << "B at the question goes back to the files";
    // After B the first A opens the question again and the second one answers yes.
    frame(a_button);
    frame(a_button);
    EXPECT_EQ(first_args("mark_save_file_to_erase"), (std::vector<uint32_t>{1}));
    EXPECT_FALSE(used(1));
    EXPECT_EQ(summary_name(1), "QMR");
    EXPECT_EQ(s32(m::menu_save_file_index), 1);
    EXPECT_EQ(s32(m::menu_option_count), 0);
}

TEST_F(FileSelectTest, StartingAFile) {
    struct Case {
        const char* name;
        bool new_game;
        bool magic;
        int32_t players;
        int32_t result;
    };
    const Case cases[] = {
        {"saved game", false, false, 1, 1},
        {"magic progress code", false, true, 1, 1},
        {"two players", false, false, 2, 1},
        {"new game", true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The game state is written straight into the live settings, so new_game there picks the
        // branch, while the file's own record is in use in every case and so never leads to the
        // naming.
        recomp::write_s16(rdram(), balloons_at, 7);
        recomp::write_u8(rdram(), settings_at + st::new_game, c.new_game ? 1 : 0);
        // A new game starts with the events cleared, so bit 4 found there afterwards was set by
        // the start itself.
        recomp::write_u32(rdram(), settings_at + st::events, c.new_game ? 0 : 4);
        // The code's bit is 0x04000000. The extra 1 and 2 show that using the code up clears that
        // bit alone and leaves the others.
        recomp::write_u32(rdram(), m::magic_code_flags, c.magic ? 0x04000001 : 1);
        recomp::write_u32(rdram(), m::magic_code_unlocked, c.magic ? 0x04000002 : 2);
        put(m::menu_player_count, c.players);
        // Matches the file's second flag; with a mismatch the press would be refused.
        put(m::menu_second_adventure, 1);
        enter({{.used = true, .second = true}});
        frame(a_button);
        ASSERT_EQ(s32(m::menu_choice_timer), 1);
        std::vector<int32_t> results;
        // The press left the timer at 1, so the 35th frame reaches 36. The 34 frames before it
        // have to return 0.
        for (int f = 0; f < 35; ++f) {
            results.push_back(frame());
        }
        std::vector<int32_t> expected(35, 0);
        expected.back() = c.result;
        EXPECT_EQ(results, expected) << "the result once the timer reaches 36";
        // The magic code adds one to the count, 7 to 8, and the other cases leave it alone.
        EXPECT_EQ(recomp::read_s16(rdram(), balloons_at), c.magic ? 8 : 7);
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_flags), 1u);
        EXPECT_EQ(recomp::read_u32(rdram(), m::magic_code_unlocked), 2u);
        EXPECT_EQ(s32(m::menu_two_player_adventure), c.players == 2 ? 1 : 0);
        EXPECT_EQ(named("reset_lead_player_index").size(), c.players == 2 ? 1u : 0u);
        // The menu's player count ends at 1 even for two players; that choice lives on in
        // menu_two_player_adventure.
        EXPECT_EQ(s32(m::menu_player_count), 1);
        EXPECT_EQ(s32(rm::postrace_name_from_file), 1);
        if (c.new_game) {
            EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{23}));
            EXPECT_EQ(recomp::read_u32(rdram(), settings_at + st::events) & 4, 4u) << "a second-adventure file";
            EXPECT_EQ(s32(rm::cinematic_result), 1) << "the player count";
            EXPECT_EQ(s32(rm::cinematic_music_stop), 1);
        } else {
            EXPECT_EQ(s32(m::menu_second_adventure), 1);
            EXPECT_TRUE(named("menu_init").empty());
        }
    }
}

TEST_F(FileSelectTest, BGoesBackToTheGameSelect) {
    enter({});
    frame(b_button);
    EXPECT_EQ(s32(m::menu_choice_timer), -1);
    int frames = 0;
    // The limit of 40 ends the loop if the switch never comes, so the test fails on the count
    // instead of hanging.
    while (named("menu_init").empty() && frames < 40) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 35);
    EXPECT_EQ(first_args("menu_init"), (std::vector<uint32_t>{19}));
}

TEST_F(FileSelectTest, AProgressCountAbove99ShowsAs99) {
    enter({{.used = true, .count = 123}});
    frame();
    std::vector<int32_t> digits;
    for (const ElementDraw& d : element_draws_) {
        // Digits are the elements with image 0, and their frame is the digit's value. Two digits,
        // each drawn twice, make four entries.
        if (d.image == 0) {
            digits.push_back(d.frame);
        }
    }
    EXPECT_EQ(digits, (std::vector<int32_t>{9, 9, 9, 9})) << "each digit with its shadow";
    // The first element with its shadow: the emblem one pixel right of and below itself.
    ASSERT_GE(element_draws_.size(), 2u);
    // The shadow is at 43 - 159 = -116 and 119 - 64 = 55, the emblem itself at -118 and 57; y
    // grows upwards here, so the shadow lies lower.
    EXPECT_EQ(element_draws_[0], (ElementDraw{11, 40 + 3 - 159.0f, 119 - (60 + 4.0f), 0, 0x00000080}));
    EXPECT_EQ(element_draws_[1].x, 40 + 3 - 161.0f);
    EXPECT_EQ(element_draws_[1].y, 121 - (60 + 4.0f));
}

// A used file's elements need the menu image records; without them (no images
// loaded) nothing is placed at address 0, the elements are left out and the rest of
// the screen is drawn.
TEST_F(FileSelectTest, AUsedFileWithoutImageRecordsDrawsItsTextsAndNoElements) {
    enter({{.used = true, .second = true, .count = 42}});
    // Cleared after enter(), so the loading frames still had the records and just the next frame
    // has to do without them.
    recomp::write_u32(rdram(), m::menu_images, 0);
    frame();
    EXPECT_TRUE(element_draws_.empty());
    EXPECT_FALSE(named("draw_text").empty());
}

} // namespace
