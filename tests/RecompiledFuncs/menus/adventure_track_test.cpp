// The adventure track menu: doors that enter at once, the fades out, the vehicle choice
// of a course won twice, the time-trial offer and the drawing of a frame.
#include <bit>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_select_fixture.h"

namespace {

using namespace track_select;
namespace st = game::records::settings;

// Guest address of the door record. The fixture stores this pointer in the settings' race_return
// field and the level number at byte 2 of the record, where the menu finds it.
constexpr uint32_t door_at = 0x80545000;
constexpr int32_t door_level = 7;
constexpr uint32_t a = 0x8000, b = 0x4000;

// A test sets up a door, calls open() with a course status and then steps the loop one frame at a
// time. The loop returns 0 while the menu stays up; a non-zero value is its answer, in these tests
// 0x80 to enter the level and 259 to back out. Calls pile up in the log from frame to frame until
// open() empties it again, so a list of sounds may cover several frames.
class AdventureTrackTest : public TrackSelectTest {
protected:
    AdventureTrackTest() {
        recomp::write_u32(rdram(), settings_at + st::race_return, door_at);
        recomp::write_s8(rdram(), door_at + 2, door_level);
        answer("leveltable_type", 0);
    }
    void open(uint32_t course_status) {
        status(door_level, course_status);
        call(menu_adventure_track_init);
        clear_input();
        // The calls made by init are dropped here, so a test that wants to see them has to run
        // init itself, as the voice test does.
        log_.calls.clear();
    }
    int32_t frame(uint32_t buttons = 0, int16_t y = 0) {
        clear_input();
        input(0, buttons, 0, y);
        return call<int32_t>(menu_adventure_track_loop, 1);
    }
    // Frames without input until the menu answers, at most `limit`; returns the answer
    // and the number of frames it took.
    std::pair<int32_t, int> run(int limit) {
        for (int n = 1; n <= limit; ++n) {
            if (const int32_t result = frame(); result != 0) {
                return {result, n};
            }
        }
        return {0, limit};
    }
    int8_t vehicle() const { return recomp::read_s8(rdram(), m::menu_player_vehicle); }
};

TEST_F(AdventureTrackTest, DoorsWithoutAMenuEnterOnTheFirstFrame) {
    struct Case {
        std::string name;
        int32_t type;
        uint32_t status;
    };
    for (const Case& c : {Case{"a race never won", 0, 1}, Case{"level type 5", 5, 6}, Case{"level type 8", 8, 6}}) {
        SCOPED_TRACE(c.name);
        answer("leveltable_type", static_cast<uint32_t>(c.type));
        recomp::write_s16(rdram(), m::leave_voice_table + 2 * door_level, 90);
        open(c.status);
        EXPECT_EQ(frame(), 0x80);
        EXPECT_TRUE(named("draw_text").empty());
    }
}

TEST_F(AdventureTrackTest, ANeverWonRaceQueuesItsVoiceAfterASecond) {
    recomp::write_s16(rdram(), m::leave_voice_table + 2 * door_level, 90);
    // Init is called directly because open() would empty the log, and the delayed sound asserted
    // below is requested during init, before any frame runs.
    status(door_level, 0);
    call(menu_adventure_track_init);
    ASSERT_EQ(named("sound_play_delayed").size(), 1u);
    EXPECT_EQ(named("sound_play_delayed")[0].args, (std::vector<uint32_t>{90, 0, std::bit_cast<uint32_t>(1.0f)}));
    EXPECT_TRUE(named("load_level_for_menu").empty());
}

TEST_F(AdventureTrackTest, BackingOutAnswersAfterThirtyFramesOfDelta) {
    open(2);
    EXPECT_EQ(frame(b), 0);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{577});
    // The frame that took B is not in the count: the 30 frames are those after it, and 40 leaves
    // room for a late answer to show as a wrong number instead of no answer.
    EXPECT_EQ(run(40), (std::pair<int32_t, int>{259, 30}));
    EXPECT_EQ(first_args("menu_assetgroup_free"), std::vector<uint32_t>{m::adventuretrack_group});
}

TEST_F(AdventureTrackTest, AcceptingConfirmsThenEntersTheLevel) {
    open(2);
    EXPECT_EQ(frame(a), 0);
    // The option count serves as the state of the confirmation here: 1 once A has opened it, 0
    // again after B.
    EXPECT_EQ(s32(m::menu_option_count), 1);
    EXPECT_EQ(frame(b), 0);
    EXPECT_EQ(s32(m::menu_option_count), 0);
    frame(a);
    EXPECT_EQ(frame(a), 0);
    // The four sounds follow the four presses: 305 for A opening the confirmation, 577 for B
    // closing it, 305 for opening it again and 239 for the A that accepts.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{305, 577, 305, 239}));
    EXPECT_EQ(run(40), (std::pair<int32_t, int>{0x80, 30}));
}

TEST_F(AdventureTrackTest, TheVehicleMovesOnlyOnACourseWonTwice) {
    // Bit v allows vehicle v, so 5 (binary 101) leaves out vehicle 1 and a step from 0 has to land
    // on 2.
    answer("leveltable_vehicle_usable", 5); // car and plane
    for (const uint32_t course : {2u, 6u}) {
        SCOPED_TRACE(course);
        open(course);
        frame(0, -1);
        EXPECT_EQ(vehicle(), course == 6 ? 2 : 0);
        // With course 6 the second step down stays at 2 and the step up returns to 0. If the
        // choice wrapped, the same steps would run 2, 0, 2 and the test would fail. With course 2
        // the vehicle is 0 at both checks.
        frame(0, -1);
        frame(0, 1);
        EXPECT_EQ(vehicle(), 0);
    }
}

TEST_F(AdventureTrackTest, TheTimeTrialOfferGoesStraightToTheConfirmation) {
    // World 5 is what brings the offer: a single A starts the choice timer and plays 239, with no
    // 305 and no second press as in the ordinary confirmation.
    recomp::write_s8(rdram(), settings_at + st::world, 5);
    open(2);
    EXPECT_EQ(frame(a), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{239});
    open(2);
    frame(b);
    EXPECT_EQ(s32(m::menu_choice_timer), -1);
}

TEST_F(AdventureTrackTest, OneFrameOfACourseWonTwice) {
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), m::trackmenu_vehicle_images + 12 * v + 4 * k, 0x80547000 + 0x100 * v + 0x10 * k);
        }
    }
    answer("leveltable_type", 0x40); // a challenge
    open(6);
    recomp::write_s8(rdram(), m::menu_player_vehicle, 1);
    put(m::menu_flash_counter, 40);
    EXPECT_EQ(frame(), 0);
    // From here on the name frame means this string and hides the fixture's method, so the frame
    // has to be run before this line.
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("adventure_track", frame));
}

// One text drawn: the font and colour (r, g, b, a, opacity) in force, where and what.
struct TextDraw {
    uint32_t font;
    std::vector<uint32_t> colour;
    int32_t x, y;
    uint32_t text;
    bool operator==(const TextDraw&) const = default;
};
// GoogleTest uses this operator to print a mismatch. It finds it by argument-dependent lookup, so
// it must stay in the namespace of TextDraw; std::dec at the end puts the stream back to decimal
// after the hexadecimal address.
std::ostream& operator<<(std::ostream& out, const TextDraw& t) {
    out << "font " << t.font << " colour";
    for (const uint32_t c : t.colour) {
        out << " " << static_cast<int32_t>(c);
    }
    return out << " at (" << t.x << ", " << t.y << ") text 0x" << std::hex << t.text << std::dec;
}

TEST_F(AdventureTrackTest, TheFrameDrawsItsRowsAtTheirPlacesAndColours) {
    constexpr int32_t centred = -0x8000;
    constexpr uint32_t white[] = {255, 255, 255, 0, 255};
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), m::trackmenu_vehicle_images + 12 * v + 4 * k, 0x80547000 + 0x100 * v + 0x10 * k);
        }
    }
    const auto image = [](uint32_t v, bool chosen) { return 0x80547000 + 0x100 * v + (chosen ? 0x10u : 0x20u); };
    struct Case {
        const char* name;
        int32_t tv;
        int32_t language;
        int32_t progress;
        uint32_t allowed;
        int8_t chosen, fallback;
        std::vector<std::pair<uint32_t, uint32_t>> vehicles; // (image, alpha), one row each
    };
    const Case cases[] = {
        {"won twice", 1, 0, 2, 7, 1, 0, {{image(0, false), 255}, {image(1, true), 255}, {image(2, false), 255}}},
        {"won once: only the default and the chosen are bright",
         1,
         0,
         1,
         7,
         1,
         0,
         {{image(0, false), 255}, {image(1, true), 255}, {image(2, false), 128}}},
        {"car and plane on PAL", 0, 0, 2, 5, 0, 0, {{image(0, true), 255}, {image(2, false), 255}}},
        {"language 2", 1, 2, 2, 1, 0, 0, {{image(0, true), 255}}},
    };
    answer("leveltable_type", 0x40); // a challenge
    open(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), game::data::tv_type, c.tv);
        answer("get_language", static_cast<uint32_t>(c.language));
        answer("leveltable_vehicle_usable", c.allowed);
        answer("leveltable_vehicle_default", static_cast<uint32_t>(c.fallback));
        recomp::write_s8(rdram(), m::menu_player_vehicle, c.chosen);
        put(m::menu_flash_counter, 40); // pulse 511 - 320
        log_.calls.clear();
        element_draws_.clear();
        call(adventuretrack_render, 1, c.progress, 1);
        const int32_t y0 = c.tv == 0 ? 12 : 0;

        std::vector<TextDraw> texts;
        uint32_t font = 0;
        std::vector<uint32_t> colour;
        // Font and colour stay in force until they are set again, so the log is replayed in order
        // and each text is stored with the last values seen before it.
        for (const Call& k : calls()) {
            if (k.name == "set_text_font") {
                font = k.args[0];
            } else if (k.name == "set_text_colour") {
                colour = k.args;
            } else if (k.name == "draw_text") {
                texts.push_back(
                    {font, colour, static_cast<int32_t>(k.args[1]), static_cast<int32_t>(k.args[2]), k.args[3]});
            }
        }
        const std::vector<Call> initials = named("filename_decompress");
        ASSERT_EQ(initials.size(), 2u);
        const uint32_t buffer = initials[0].args[1];
        const std::vector<uint32_t> w(std::begin(white), std::end(white));
        const std::vector<uint32_t> record_red = {255, 64, 64, 96, 255}, record_pink = {255, 128, 255, 96, 255};
        // Language 2 draws its challenge and time-trial lines in the small font.
        const uint32_t line_font = c.language == 2 ? 0 : 2;
        // The comparison is ordered, so the shadow must come before the name it lies under: black
        // at half opacity, 1 to the right and 3 below (160, 43).
        const std::vector<TextDraw> want = {
            {2, {0, 0, 0, 255, 128}, 161, 46, name_of(door_level)},
            {2, w, 160, 43, name_of(door_level)},
            {line_font, w, centred, y0 + 190, text_address(11)},
            {line_font, w, centred, y0 + 206, text_address(191)},
            {0, record_red, 56, y0 + 72, text_address(9)},
            {0, record_red, 56, y0 + 92, text_address(10)},
            {0, record_pink, 250, y0 + 72, buffer},
            {0, record_pink, 250, y0 + 92, buffer},
            {2, {255, 255, 0, 0, 255}, centred, y0 + 172, m::trackmenu_confirm_text},
        };
        EXPECT_EQ(texts, want);

        const std::vector<Call> times = named("menu_timestamp_render");
        ASSERT_EQ(times.size(), 2u);
        EXPECT_EQ(std::vector<uint32_t>(times[0].args.begin() + 1, times[0].args.end()),
                  (std::vector<uint32_t>{22, 53, 128, 255, 255, 0}));
        EXPECT_EQ(std::vector<uint32_t>(times[1].args.begin() + 1, times[1].args.end()),
                  (std::vector<uint32_t>{22, 33, 255, 192, 255, 0}));
        EXPECT_EQ(
            named("set_current_dialogue_box_coords").at(0).args,
            (std::vector<uint32_t>{7, 134, static_cast<uint32_t>(y0 + 112), 186, static_cast<uint32_t>(y0 + 137)}));
        // With the counter at 40 the pulse is 40 * 8 = 320; past 255 it folds back to 511 - 320 =
        // 191, the green of the box.
        EXPECT_EQ(named("set_current_dialogue_background_colour").at(0).args,
                  (std::vector<uint32_t>{7, 255, 511 - 320, 0, 255}));
        EXPECT_EQ(named("render_dialogue_box").at(0).args, (std::vector<uint32_t>{m::menu_dlist, 0, 0, 7}));

        std::vector<std::vector<uint32_t>> want_images = {
            {m::menu_dlist, m::trackmenu_setup_box_images, 136, static_cast<uint32_t>(y0 + 114), 255, 255, 255, 255}};
        // Rows are numbered by the vehicles shown, not by vehicle number: in the PAL case the
        // plane has n = 1 and sits at 12 + 139 + 24 = 175, with no gap for the vehicle left out.
        for (size_t n = 0; n < c.vehicles.size(); ++n) {
            want_images.push_back({m::menu_dlist, c.vehicles[n].first, 104, static_cast<uint32_t>(y0 + 139 + 24 * n),
                                   255, 255, 255, c.vehicles[n].second});
        }
        std::vector<std::vector<uint32_t>> images;
        for (const Call& k : named("texrect_draw")) {
            images.push_back(k.args);
        }
        EXPECT_EQ(images, want_images);
        std::vector<int32_t> elements;
        for (const ElementDraw& d : element_draws_) {
            elements.push_back(d.image);
        }
        EXPECT_EQ(elements, std::vector<int32_t>{21});
    }
}

} // namespace
