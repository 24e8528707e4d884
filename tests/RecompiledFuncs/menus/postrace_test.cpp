// The post-race screens: the ways out without screens, the wait of several players,
// the tables after the window, the choices with the ghost save and its pak statuses,
// the record holder's initials and the save requests on leaving; the cinematic start.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_menus_fixture.h"

namespace {

using namespace race_menus;
namespace el = game::records::menu_screen_element;

constexpr uint32_t cursors_at = 0x80520100;
constexpr uint32_t script_at = 0x80531000; // misc asset 25 in the screens' fixture
constexpr int32_t state_choices = 6;

class PostraceTest : public RaceMenuTest {
protected:
    PostraceTest() {
        recomp::write_s16(rdram(), rm::postrace_asset_list + 20, -1);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), cursors_at + 4 * k, 0x80480000 + 0x1000 * k);
        }
        log_.actions["timetrial_save_player_ghost"] = [this](uint8_t*, recomp_context* ctx) {
            const size_t k = saves_++;
            recomp::set_result(ctx, k < statuses_.size() ? statuses_[k] : 0);
        };
    }
    void start(int32_t kind, bool tracks = false) {
        put(m::menu_tracks_mode, tracks ? 1 : 0);
        call(postrace_start, kind, 30);
    }
    int32_t frame(uint32_t pressed = 0, int8_t step = 0) {
        log_.calls.clear();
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
        put(m::menu_option_count, state_choices);
        put(rm::postrace_load_step, -1);
        put(m::menu_input_delay, 0);
    }
    std::vector<int32_t> choices() const {
        return text_numbers(rm::postrace_option_texts, s32(rm::postrace_option_count));
    }
    uint32_t pack(const std::string& s) {
        put_string(0x80570000, s);
        return call<uint32_t>(filename_compress, 0x80570000, 3);
    }
    uint32_t level_slot(uint32_t group) const { return record_array(group) + 2 * level; }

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
    const Case cases[] = {{1, 1, 0, 0}, {3, 13, script_at + 15, 257}, {9, 13, script_at + 24, 270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        put(rm::cinematic_script, 0);
        start(c.kind);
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
    call(cinematic_start, script_at + 4, -1, 0, 0, 0, 0);
    EXPECT_EQ(s32(rm::cinematic_music_stop), 0);
}

TEST_F(PostraceTest, SeveralPlayersWaitForAThenGoToTheResults) {
    answer("get_active_player_count", 2);
    start(0);
    EXPECT_EQ(s32(m::menu_option_count), 7);
    EXPECT_EQ(s32(rm::postrace_load_step), -1) << "nothing to load";
    EXPECT_EQ(frame(a_button), 0) << "the first frame reads no buttons";
    EXPECT_EQ(run(60), 0);
    EXPECT_EQ(frame(0), 0);
    press({0, a_button});
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(menu_postrace, cursors_at, cursors_at + 4, cursors_at + 8, 1), 0);
    EXPECT_EQ(first_args("music_fade"), (std::vector<uint32_t>{static_cast<uint32_t>(-128)}));
    EXPECT_EQ(first_args("transition_begin"), (std::vector<uint32_t>{m::menu_transition_out}));
    int frames = 0;
    int32_t result = 0;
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
    const Case cases[] = {{"challenge", 0x40, true, 6, 0},
                          {"timed race", 0, true, 2, rm::lap_table},
                          {"race", 0, false, 3, rm::finish_order_table}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("leveltable_type", static_cast<uint32_t>(c.type));
        recomp::write_u8(rdram(), settings_at + st::records_evaluated, c.records ? 1 : 0);
        start(0);
        EXPECT_EQ(run(11), 0);
        EXPECT_EQ(s32(rm::postrace_load_step), -1) << "ten counted steps, then the list's end";
        frame(a_button);
        EXPECT_EQ(s32(m::menu_option_count), 1);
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
    const Case cases[] = {
        {"saved", {0}, 1, 0, saved},
        {"retried once at once", {5, 0}, 2, 0, saved},
        {"asks to retry", {7}, 1, rm::messages_retry, offered},
        {"pak full", {9}, 1, rm::messages_full, offered},
        {"no pak", {4}, 1, rm::messages_no_pak, offered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(run(3), 0);
        EXPECT_EQ(saves_, 0u);
        frame();
        EXPECT_EQ(saves_, c.saves);
        EXPECT_EQ(first_args("sound_volume_change"), (std::vector<uint32_t>{3, 2}));
        EXPECT_EQ(recomp::read_u32(rdram(), rm::postrace_message_list), c.message);
        EXPECT_EQ(choices(), c.choices);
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
    for (int k = 0; k < 3; ++k) {
        frame(0, -1);
    }
    EXPECT_EQ(s32(m::menu_option_cursor), 2);
    frame(a_button);
    EXPECT_EQ(s32(rm::menu_confirm_choice), 2) << "quit asks first";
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
    recomp::write_u8(rdram(), settings_at + st::records_evaluated, 1);
    recomp::write_u8(rdram(), racer(0) + sr::record_flags, 0x81);
    recomp::write_u32(rdram(), settings_at + st::file_name, pack("ABC"));
    recomp::write_u16(rdram(), level_slot(st::course_first), static_cast<uint16_t>(pack("DEF")));
    recomp::write_u16(rdram(), level_slot(st::best_lap_first), static_cast<uint16_t>(pack("GHI")));
    put(rm::postrace_name_from_file, 1);
    start(0);
    run(11);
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
    answer("filename_enter", 1);
    frame();
    const uint32_t xyz = 23u << 10 | 24u << 5 | 25u;
    EXPECT_EQ(recomp::read_u16(rdram(), level_slot(st::best_lap_first)), xyz);
    EXPECT_EQ(recomp::read_u16(rdram(), level_slot(st::course_first)), xyz);
    EXPECT_EQ(get_string(rm::postrace_record_names), "XYZ");
    EXPECT_EQ(get_string(rm::postrace_best_lap_name), "XYZ");
    EXPECT_EQ(s32(m::menu_option_count), 5);
    ASSERT_EQ(calls_of("postrace_offsets").size(), 1u);
    EXPECT_EQ(calls_of("postrace_offsets")[0][0], rm::record_table);
}

} // namespace
