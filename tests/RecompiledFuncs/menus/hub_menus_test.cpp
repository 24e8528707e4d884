// The time-trial host's menu with its saving and status pages, the trophy cabinet's
// question and the race-defeat question, on real dialogue boxes with menu texts "M<n>".
// Sounds, voice clips, the ghost save (scripted statuses), the status page's asset
// groups and the menu-image drawing are wrapped at link time and recorded.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "npc_dialogue_fixture.h"

// Each entry pairs a game function with the number of arguments to record for its calls. taken()
// reads argument 0, so an entry needs at least one; raise the number before checking a later
// argument.
#define QMR_HUB_MENU_WRAPS(X)                                                                                          \
    X(sound_play, 2)                                                                                                   \
    X(play_tt_voice_clip, 2)                                                                                           \
    X(timetrial_save_player_ghost, 1)                                                                                  \
    X(menu_assetgroup_load, 1)                                                                                         \
    X(menu_imagegroup_load, 1)                                                                                         \
    X(menu_assetgroup_free, 1)                                                                                         \
    X(menu_element_render, 1)                                                                                          \
    X(cam_set_sprite_anim_mode, 1)                                                                                     \
    X(sprite_opaque, 1)

// The linker's wrap option sends calls of a name to __wrap_ and keeps the original reachable as
// __real_, so a name added to the list must be wrapped in the link too. While a log is active the
// wrapper hands the call to log_call and does not run the original; effects a test needs come from
// log_.actions. Without a log the call passes straight through.
#define QMR_WRAP_HUB_MENU_CALL(name, args)                                                                             \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (game_test::active_log != nullptr) {                                                                        \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
// Expanded outside the anonymous namespace, because the linker has to match these symbols with
// calls from other objects.
QMR_HUB_MENU_WRAPS(QMR_WRAP_HUB_MENU_CALL)
#undef QMR_WRAP_HUB_MENU_CALL

namespace {

using namespace game::data::menus;
using namespace npc_dialogue;
namespace st = game::records::settings;
namespace mi = game::records::menu_image;

// Each button is its own bit, so one frame can press several, as a | b does for the cabinet.
constexpr uint16_t a = 0x8000, b = 0x4000, start = 0x1000;
constexpr uint32_t images_at = 0x80477000; // 18 MenuImages
constexpr uint32_t counts_at = 0x80477400; // the status page's number

// Runs the menus one frame at a time: write the input into game memory, call the menu function,
// then read back page, cursor, texts and recorded calls. Page, cursor and flags stay in memory
// between frames, so a test that loops over cases has to reset them itself.
class HubMenuTest : public NpcDialogueTest {
protected:
    HubMenuTest() {
        // Each save call takes the next status from the front of statuses_, and an empty queue
        // answers 0. A test that scripts nothing therefore sees status 0.
        log_.actions["timetrial_save_player_ghost"] = [this](uint8_t*, recomp_context* ctx) {
            int32_t status = 0;
            if (!statuses_.empty()) {
                status = statuses_.front();
                statuses_.pop_front();
            }
            recomp::set_result(ctx, status);
        };
        // The settings hold a pointer to the number, not the number itself, so the field needs an
        // address before the status page reads through it.
        recomp::write_u32(rdram(), settings + st::balloons, counts_at);
    }

    // Writes the whole events word, so other event flags are cleared too. Value 2 is the flag that
    // a confirmed introduction leaves behind; without it a one-player game starts on the
    // introduction instead of the set page.
    void met(bool on) { recomp::write_s32(rdram(), settings + st::events, on ? 2 : 0); }
    // When set, the one-player main page gains option M27 just before leaving, which moves leaving
    // from cursor 2 to cursor 3.
    void ghost(bool on) { recomp::write_u8(rdram(), game::data::ghost_to_save, on ? 1 : 0); }
    void time_trial(bool on) { recomp::write_u8(rdram(), game::data::time_trial_enabled, on ? 1 : 0); }
    bool time_trial() const { return u8(game::data::time_trial_enabled) != 0; }

    // One frame of `menu` with box 1 cleared first, as the dialogue frame does.
    int32_t frame(recomp_func_ptr menu, uint16_t buttons = 0, int8_t stick_y = 0, int8_t stick_x = 0) {
        // Buttons and both stick steps are rewritten for every frame, so a press never carries
        // over into the next call.
        recomp::write_u16(rdram(), game::data::buttons_pressed, buttons);
        set_s8(menu_stick_step_y, stick_y);
        set_s8(menu_stick_step_x, stick_x);
        call(dialogue_clear, 1);
        return call<int32_t>(menu, 0);
    }
    // The vertical step comes before the sideways one: host(0, -1) moves the cursor, while host(0,
    // 0, 1) pushes sideways on the current option.
    int32_t host(uint16_t buttons = 0, int8_t stick_y = 0, int8_t stick_x = 0) {
        return frame(tt_menu_loop, buttons, stick_y, stick_x);
    }
    // The first arguments of the recorded calls of `name`.
    std::vector<uint32_t> taken(const std::string& name) {
        // Order and repeats are kept, so comparing the result with a list checks how often a call
        // was made as well as its argument.
        std::vector<uint32_t> out;
        for (const game_test::Call& c : log_.named(name)) {
            out.push_back(c.args.at(0));
        }
        return out;
    }
    std::vector<std::string> numbered(std::initializer_list<int> numbers) const {
        std::vector<std::string> out;
        for (const int n : numbers) {
            out.push_back("M" + std::to_string(n));
        }
        return out;
    }

    // Statuses still to be answered, next one at the front. Tests with several cases refill it
    // with assign, which also drops leftovers.
    std::deque<int32_t> statuses_;
};

TEST_F(HubMenuTest, TheIntroductionShowsUntilConfirmedWhateverThePage) {
    met(false);
    // Page 4 is the status page, chosen to show that the unmet host ignores it. The introduction
    // still counts the page up, from 4 to 5, and goes to page 0 when confirmed.
    set_s8(dialogue_page, 4);
    // Clears the pointer of text 56 (four bytes per entry), so the run that starts at 52 stops
    // after 55.
    recomp::write_u32(rdram(), menu_texts + 4 * 56, 0);
    EXPECT_EQ(host(), 0);
    EXPECT_EQ(page(), 5);
    EXPECT_EQ(texts(), numbered({52, 53, 54, 55})) << "up to the first missing text";
    // The first line is at 6 and lines are 16 apart, so the fourth is at 54.
    EXPECT_EQ(lines().back().y, 6 + 3 * 16);
    EXPECT_EQ(host(b), 0);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), settings + st::events), 2);
    host();
    EXPECT_EQ(texts().front(), "M189") << "the main page from the next frame";
}

TEST_F(HubMenuTest, AnIntroductionWithoutAGapEndsWithTheTable) {
    constexpr uint32_t table = 0x80477800;
    // The table's first word is its entry count. With 58 entries the last valid index is 57, and
    // the introduction must stop there although no empty pointer ends the run.
    recomp::write_s32(rdram(), table, 58);
    recomp::write_u32(rdram(), menu_text_table, table);
    met(false);
    host();
    EXPECT_EQ(texts(), numbered({52, 53, 54, 55, 56, 57}));
}

TEST_F(HubMenuTest, InATwoPlayerAdventureTheHostOffersStatusAndLeavingOnly) {
    recomp::write_s32(rdram(), menu_two_player_adventure, 1);
    // Both settings would change a one-player menu: an introduction first, and a save option. Here
    // neither appears, yet the met flag is still set.
    met(false);
    ghost(true);
    host(0, -1);
    EXPECT_EQ(texts(), numbered({189, 71, 5})) << "no introduction";
    EXPECT_EQ(recomp::read_s32(rdram(), settings + st::events) & 2, 2);
    EXPECT_EQ(s8(dialogue_cursor), 1);
    // Leaving is at cursor 1 here and at cursor 3 on the full menu, and answers 3 in both places:
    // the code belongs to the option, not to its position.
    EXPECT_EQ(host(a), 3);
}

TEST_F(HubMenuTest, EachMainPageOptionGivesItsCode) {
    met(true);
    ghost(true);
    time_trial(true);
    struct Case {
        int8_t cursor;
        int32_t code;
        int8_t page_after;
        std::vector<uint32_t> sounds, clips, groups;
    };
    // Each row gives the cursor, the returned code, the page afterwards, and the sounds, voice
    // clips and asset groups expected. Opening the status page is the one choice that loads
    // anything; the save merely moves to page 8, where later frames do the work.
    const Case cases[] = {
        {0, 0, 4, {239}, {558}, {tt_status_assets}}, // the status page
        {1, 1, 0, {}, {}, {}},                       // time trial
        {2, 2, 8, {239}, {}, {}},                    // the save
        {3, 3, 10, {}, {}, {}},                      // leave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.cursor});
        // Choosing an option changes the page and may mark the status page as shown, so both are
        // put back before the next case, and the log is emptied to hold this case's calls alone.
        set_s8(dialogue_page, 0);
        set_s8(dialogue_cursor, c.cursor);
        set_s8(tt_status_shown, 0);
        log_.calls.clear();
        EXPECT_EQ(host(a), c.code);
        EXPECT_EQ(texts(), numbered({189, 71, 65, 27, 5}));
        EXPECT_EQ(page(), c.page_after);
        EXPECT_EQ(taken("sound_play"), c.sounds);
        EXPECT_EQ(taken("play_tt_voice_clip"), c.clips);
        EXPECT_EQ(taken("menu_assetgroup_load"), c.groups);
        EXPECT_EQ(taken("menu_imagegroup_load").size(), c.groups.size());
        EXPECT_EQ(s8(tt_status_shown), c.groups.empty() ? 0 : 1);
    }

    set_s8(dialogue_page, 0);
    time_trial(false);
    ghost(false);
    log_.calls.clear();
    // B leaves from whatever option the cursor is on and plays sound 577, while choosing the leave
    // option with A recorded no sound above. With time trial off the label is M66 instead of M65.
    EXPECT_EQ(host(b), 3);
    EXPECT_EQ(texts(), numbered({189, 71, 66, 5}));
    EXPECT_EQ(taken("sound_play"), std::vector<uint32_t>{577});
    EXPECT_EQ(page(), 10);
    // On the main page, A at cursor 0 would open the status page. Page 10 must not react to it.
    set_s8(dialogue_cursor, 0);
    EXPECT_EQ(host(a), 3) << "the leaving page answers 3 and takes no choice";
    EXPECT_EQ(page(), 10);
}

TEST_F(HubMenuTest, TheStickSwitchesTimeTrialOnTheTimeTrialOption) {
    met(true);
    time_trial(false);
    set_s8(dialogue_cursor, 1);
    host();
    host(0, 0, 1);
    host(0, 0, 1);
    EXPECT_TRUE(time_trial());
    // Two frames push the stick the same way but one clip is recorded, so the clip belongs to the
    // change and not to the push.
    EXPECT_EQ(taken("play_tt_voice_clip"), std::vector<uint32_t>{561}) << "once: later frames find it on";
    EXPECT_EQ(texts(), numbered({189, 71, 65, 5}));
    log_.calls.clear();
    host(0, 0, -1);
    EXPECT_FALSE(time_trial());
    EXPECT_EQ(taken("play_tt_voice_clip"), std::vector<uint32_t>{560});
    log_.calls.clear();
    set_s8(dialogue_cursor, 0);
    host();
    host(0, 0, 1);
    EXPECT_FALSE(time_trial()) << "only on the time-trial option";
}

TEST_F(HubMenuTest, TheSaveRunsOnTheFifthFrameAndItsStatusPicksThePage) {
    met(true);
    struct Case {
        std::vector<int32_t> statuses;
        int8_t page;
        uint32_t list; // page 1's
    };
    // Statuses 4 and 6 share a list, and 3 ends on the general failure list. Status 7 has a page
    // of its own, 6, and needs no list. For 0x105 the low byte is 5, so the save runs again and
    // the following 0 ends on page 0; a second 5 counts as a failure.
    const Case cases[] = {
        {{0}, 0, 0},
        {{1}, 1, tt_no_pak_messages},
        {{4}, 1, tt_pak_full_messages},
        {{6}, 1, tt_pak_full_messages},
        {{7}, 6, 0},
        {{9}, 1, tt_bad_pak_messages},
        {{3}, 1, tt_save_failed_messages},
        {{0x105, 0}, 0, 0}, // a 5 in the low byte is tried once more
        {{5, 5}, 1, tt_save_failed_messages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.statuses.front());
        // The list, delay and following page survive from case to case. Clearing the list also
        // lets the cases that expect 0 prove that none was chosen.
        recomp::write_u32(rdram(), tt_message_list, 0);
        set_s8(dialogue_page, 8);
        recomp::write_s32(rdram(), tt_save_delay, 0);
        recomp::write_s32(rdram(), tt_page_after_save, 0);
        statuses_.assign(c.statuses.begin(), c.statuses.end());
        log_.calls.clear();
        // A is pressed during the four waiting frames to show that it neither hurries the save nor
        // leaves the page.
        for (int f = 0; f < 4; ++f) {
            host(a);
        }
        EXPECT_TRUE(log_.named("timetrial_save_player_ghost").empty());
        EXPECT_EQ(texts(), numbered({124}));
        host();
        // One save per scripted status: two for the cases starting with a 5, one for the others.
        // This rules out a third try after {5, 5}.
        EXPECT_EQ(log_.named("timetrial_save_player_ghost").size(), c.statuses.size());
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(recomp::read_u32(rdram(), tt_message_list), c.list);
    }
}

TEST_F(HubMenuTest, TheMessagePageCentresItsListUnderTheTitle) {
    met(true);
    const uint32_t two = text("X", strings), three = text("Y", strings + 16);
    // The title stays at 6. The list's first line is at 66 - 8 * n for n lines, with 16 between
    // lines: two lines give 50 and 66, three give 42, 58 and 74. An empty list leaves the title
    // alone.
    for (const auto& [list, ys] :
         {std::pair{std::vector<uint32_t>{two, three}, std::vector<int16_t>{6, 50, 66}},
          std::pair{std::vector<uint32_t>{two, three, two}, std::vector<int16_t>{6, 42, 58, 74}},
          std::pair{std::vector<uint32_t>{}, std::vector<int16_t>{6}}}) {
        SCOPED_TRACE(list.size());
        // A zero pointer ends the list. Five entries are rewritten each time so that the empty
        // list does not inherit pointers from the three-line one before it.
        for (uint32_t i = 0; i < 5; ++i) {
            recomp::write_u32(rdram(), tt_save_failed_messages + 4 * i, i < list.size() ? list[i] : 0);
        }
        recomp::write_u32(rdram(), tt_message_list, tt_save_failed_messages);
        set_s8(dialogue_page, 1);
        host();
        std::vector<int16_t> drawn;
        for (const Line& l : lines()) {
            drawn.push_back(l.y);
        }
        EXPECT_EQ(drawn, ys);
        EXPECT_EQ(texts().front(), "M64");
    }
    host(b);
    EXPECT_EQ(page(), 0);
}

TEST_F(HubMenuTest, ARetriedSaveEndsOnItsOwnMessage) {
    met(true);
    set_s8(dialogue_page, 6);
    host();
    EXPECT_EQ(texts(), numbered({159, 160, 161}));
    EXPECT_EQ(lines().back().y, 66);
    host(b);
    EXPECT_EQ(page(), 0);
    set_s8(dialogue_page, 6);
    log_.calls.clear();
    // Start retries where B gave up. The retry goes through the same page 8 but sets 7 as the page
    // to follow, so a good save ends on its own message instead of on page 0.
    host(start);
    EXPECT_EQ(page(), 8);
    EXPECT_EQ(recomp::read_s32(rdram(), tt_page_after_save), 7);
    EXPECT_EQ(taken("sound_play"), std::vector<uint32_t>{239});
    // No status is scripted, so the save on the fifth frame answers 0.
    for (int f = 0; f < 5; ++f) {
        host();
    }
    EXPECT_EQ(page(), 7);
    host();
    EXPECT_EQ(texts(), numbered({162, 186, 187}));
    host(start);
    EXPECT_EQ(page(), 0);
}

// Adds a record of the pictures drawn by the status page. The page reuses one image record for
// several draws, so position and frame are copied at each render call; reading them afterwards
// would show just the last values.
class StatusPageTest : public HubMenuTest {
protected:
    StatusPageTest() {
        recomp::write_u32(rdram(), menu_images, images_at);
        log_.actions["menu_element_render"] = [this](uint8_t* mem, recomp_context* ctx) {
            const uint32_t record = images_at + mi::size * recomp::arg<uint32_t>(ctx, 0);
            draws_.push_back({recomp::arg<int32_t>(ctx, 0), recomp::read_f32(mem, record + mi::x),
                              recomp::read_f32(mem, record + mi::y), recomp::read_s16(mem, record + mi::frame)});
        };
        // Starts with the page already open, so the first call draws. A page opened through the
        // host starts at 1 and draws one call later.
        set_s8(tt_status_shown, 2);
    }
    struct Draw {
        int32_t image;
        float x, y;
        int16_t frame;
        // Lets EXPECT_EQ compare whole vectors. The coordinates are whole numbers, so exact float
        // comparison holds.
        bool operator==(const Draw&) const = default;
    };
    std::vector<Draw> of(int32_t image) const {
        std::vector<Draw> out;
        for (const Draw& d : draws_) {
            if (d.image == image) {
                out.push_back(d);
            }
        }
        return out;
    }
    // Not part of the log: log_.calls.clear() leaves it alone, so a test that looks at several
    // calls separately clears it itself.
    std::vector<Draw> draws_;
};

TEST_F(StatusPageTest, TheNumberTakesOneOrTwoDigits) {
    // The frame of image 0 is the digit. 23 draws frame 2 at -35 and frame 3 at -23, twelve
    // further right; 7 takes the first place with no leading zero.
    for (const auto& [n, digits] : {std::pair{int16_t{7}, std::vector<Draw>{{0, -35, 78, 7}}},
                                    std::pair{int16_t{23}, std::vector<Draw>{{0, -35, 78, 2}, {0, -23, 78, 3}}}}) {
        SCOPED_TRACE(n);
        draws_.clear();
        recomp::write_s16(rdram(), counts_at, n);
        call(dialogue_tt_gamestatus);
        EXPECT_EQ(of(0), digits);
    }
}

TEST_F(StatusPageTest, TheIconRowsCountFirstPlacesAndKeys) {
    // Read in pairs of bits from the low end, 0x00F3 is 3, 0, 3, 3, and three pictures of row 13
    // are lit. Keys 0x8001 has two bits set, and two of row 14 are lit. Lit pictures fill from the
    // left, whichever bits were set.
    recomp::write_u16(rdram(), settings + st::trophies, 0x00F3);
    recomp::write_u16(rdram(), settings + st::keys, 0x8001);
    // The two counters differ so that a swap would show: counter_b appears on image 15 and
    // counter_a on image 16.
    recomp::write_u8(rdram(), settings + st::counter_a, 4);
    recomp::write_u8(rdram(), settings + st::counter_b, 9);
    recomp::write_s32(rdram(), settings + st::events, 4);
    recomp::write_s32(rdram(), game::data::tv_type, 0);
    call(dialogue_tt_gamestatus);
    EXPECT_EQ(of(13), (std::vector<Draw>{{13, -104, -15, 1}, {13, -74, -15, 1}, {13, -44, -15, 1}, {13, -14, -15, 0}}));
    EXPECT_EQ(of(14), (std::vector<Draw>{{14, -104, -60, 1}, {14, -74, -60, 1}, {14, -44, -60, 0}, {14, -14, -60, 0}}));
    EXPECT_EQ(of(15), (std::vector<Draw>{{15, -89, 35, 9}}));
    EXPECT_EQ(of(16), (std::vector<Draw>{{16, -29, 35, 4}}));
    EXPECT_TRUE(of(8).empty());
    ASSERT_EQ(of(9).size(), 1u) << "flag bit 2 picks the second picture";
    EXPECT_EQ(of(9)[0].y, 55.0f);
    // The order matters: each setting is changed first and then set to the opposite value after
    // it, so the last call decides what later drawing finds.
    EXPECT_EQ(taken("sprite_opaque"), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(taken("cam_set_sprite_anim_mode"), (std::vector<uint32_t>{1, 0}));
}

TEST_F(StatusPageTest, ThePageDrawsFromTheFrameAfterItOpensUntilLeft) {
    met(true);
    set_s8(dialogue_page, 0);
    set_s8(dialogue_cursor, 0);
    host(a);
    ASSERT_EQ(page(), 4);
    call(dialogue_tt_gamestatus);
    EXPECT_TRUE(draws_.empty()) << "nothing in the frame it opened";
    call(dialogue_tt_gamestatus);
    EXPECT_FALSE(draws_.empty());
    log_.calls.clear();
    host(a);
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(s8(tt_status_shown), 0);
    EXPECT_EQ(taken("menu_assetgroup_free"), std::vector<uint32_t>{tt_status_assets});
    EXPECT_EQ(taken("play_tt_voice_clip"), std::vector<uint32_t>{559});
}

TEST_F(HubMenuTest, TheCabinetCursorStopsAtEitherAnswer) {
    set_s8(dialogue_cursor, 0);
    // The second step finds the cursor at the end already and must leave it there. It also draws
    // the box with the moved cursor, where the highlighted answer is white and the other blue.
    EXPECT_EQ(frame(trophy_race_cabinet_menu_loop, 0, -1), 0);
    EXPECT_EQ(frame(trophy_race_cabinet_menu_loop, 0, -1), 0);
    const std::vector<Line> drawn = lines();
    ASSERT_EQ(texts(), numbered({70, 180, 51}));
    EXPECT_EQ(drawn[1], (Line{"M180", 30, blue, 255}));
    EXPECT_EQ(drawn[2], (Line{"M51", 50, white, 255}));
    EXPECT_EQ(s8(dialogue_cursor), 1);
    EXPECT_TRUE(log_.named("sound_play").empty());
    frame(trophy_race_cabinet_menu_loop, 0, 1);
    frame(trophy_race_cabinet_menu_loop, 0, 1);
    EXPECT_EQ(s8(dialogue_cursor), 0);
    struct Case {
        int8_t cursor;
        uint16_t buttons;
        int32_t result;
    };
    // B means no wherever the cursor is, and wins when A is pressed with it: a | b on the first
    // answer gives 2, not 1.
    for (const Case c : {Case{0, a, 1}, Case{1, a, 2}, Case{0, b, 2}, Case{0, a | b, 2}, Case{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.cursor} << " " << c.buttons);
        set_s8(dialogue_cursor, c.cursor);
        EXPECT_EQ(frame(trophy_race_cabinet_menu_loop, c.buttons), c.result);
    }
}

TEST_F(HubMenuTest, OnlyADecidesTheDefeatQuestion) {
    set_s8(guide_next_challenge, 3);
    set_s8(dialogue_cursor, 0);
    // B neither answers nor closes the question. The pending challenge of 3 is back to 0 after
    // these frames.
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(frame(dialogue_race_defeat, b), 0);
    }
    EXPECT_EQ(s8(guide_next_challenge), 0);
    const std::vector<Line> drawn = lines();
    ASSERT_EQ(texts(), numbered({49, 50, 23, 51}));
    EXPECT_EQ(drawn[1].y, 20);
    EXPECT_EQ(drawn[2], (Line{"M23", 50, white, 255}));
    EXPECT_EQ(drawn[3], (Line{"M51", 70, blue, 255}));
    EXPECT_EQ(frame(dialogue_race_defeat, a, -1), 1) << "A takes the answer highlighted before the stick moved";
    EXPECT_EQ(s8(dialogue_cursor), 1);
    EXPECT_EQ(frame(dialogue_race_defeat, a), 2);
    // Sound 178 is played once although the question ran for four frames; the two 239s are the two
    // answers with A.
    EXPECT_EQ(taken("sound_play"), (std::vector<uint32_t>{178, 239, 239}));
}

} // namespace
