// Level-name signs: the fade by the racer's distance, the box and its colours, and
// the signs that show nothing.
#include <cstdint>
#include <vector>

#include "hub_fixture.h"

namespace level_name_sign_test {

namespace {

using namespace hub_test;

class LevelNameSignTest : public HubTest {
protected:
    LevelNameSignTest() {
        // The name is read at the time of the call, so a test can turn later signs into nameless
        // ones by setting the member to 0.
        log_.actions["level_name"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, name); };
        log_.actions["get_text_width"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 100); };
    }
    uint32_t sign(uint8_t level, uint8_t radius) { return spawn_at(sign_type, {level, radius}); }
    // The behaviour word holds two 16-bit values: the level number first, then the fade.
    int32_t fade(uint32_t o) const { return s16(o + ob::behaviour_word + 2); }
    uint32_t name = 0x80702000;
};

// The radius byte counts units of 8, and the square is stored: 4 gives 32 and 1024. The fade moves
// by 16 per unit of update rate, so one frame at rate 3 gives 48, and it stops at 256. Distance 32
// already counts as outside: 7 frames at rate 2 take off 224 and leave 32, and one more reaches 0,
// where no box is opened.
TEST_F(LevelNameSignTest, TheNameFadesInWithinTheRadiusAndOutBeyondIt) {
    const uint32_t s = sign(12, 4); // radius 32
    EXPECT_EQ(f32(s + ob::related), 1024.0f);
    EXPECT_EQ(s16(s + ob::behaviour_word), 12);
    EXPECT_EQ(log_.named("clear_dialogue_box_open_flag"), (std::vector<Call>{{"clear_dialogue_box_open_flag", {4}}}));
    place_racer(0.0f, 31.0f);
    frames(s, 1, 3);
    EXPECT_EQ(fade(s), 48);
    frames(s, 10, 3);
    EXPECT_EQ(fade(s), 256);
    place_racer(0.0f, 32.0f);
    frames(s, 7, 2);
    EXPECT_EQ(fade(s), 32);
    log_.calls.clear();
    frames(s, 1, 2);
    EXPECT_EQ(fade(s), 0);
    EXPECT_TRUE(log_.named("open_dialogue_box").empty());
}

// With a text width of 100 the box spans 98 to 222, which is 24 wider than the text and centred on
// 160. The text sits at 62, half the box width, and at half the height plus 2: 12 for NTSC and 14
// for PAL.
TEST_F(LevelNameSignTest, TheBoxIsCentredAtTheBottomAndFadesItsColours) {
    struct Case {
        bool pal;
        uint32_t top, bottom;
    };
    for (const Case& c : {Case{false, 202, 222}, Case{true, 224, 248}}) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        set_pal(c.pal);
        log_.calls.clear();
        const uint32_t s = sign(3, 10);
        // Starting at 144, one frame at rate 1 brings the fade to 160, a partly faded state in
        // which the background value is 100 and the text value 159.
        recomp::write_s16(rdram(), s + ob::behaviour_word + 2, 144);
        frames(s, 1, 1); // 160
        EXPECT_EQ(log_.named("set_current_dialogue_box_coords"),
                  (std::vector<Call>{{"set_current_dialogue_box_coords", {4, 98, c.top, 222, c.bottom}}}));
        EXPECT_EQ(log_.named("set_current_dialogue_background_colour"),
                  (std::vector<Call>{{"set_current_dialogue_background_colour", {4, 128, 64, 128, 100}}}));
        EXPECT_EQ(log_.named("set_current_text_colour")[0].args, (std::vector<uint32_t>{4, 255, 255, 255, 159, 255}));
        EXPECT_EQ(log_.named("render_dialogue_text"),
                  (std::vector<Call>{{"render_dialogue_text", {4, 62, (c.bottom - c.top) / 2 + 2, name, 1, 12}}}));
        EXPECT_EQ(log_.named("level_name"), (std::vector<Call>{{"level_name", {3}}}));
        EXPECT_EQ(log_.named("open_dialogue_box").size(), 1u);
    }
}

// Without a radius the fade stays at 0 even with the racer at the origin, and the name is not
// looked up. A sign whose level has no name still fades in to 16 but opens no box. In tracks mode
// the sign is freed at spawn, before it runs a frame.
TEST_F(LevelNameSignTest, NoRadiusNoNameOrTracksModeShowsNothing) {
    const uint32_t closed = sign(3, 0);
    place_racer(0.0f, 0.0f);
    frames(closed, 3, 1);
    EXPECT_EQ(fade(closed), 0);
    EXPECT_TRUE(log_.named("level_name").empty());

    name = 0; // a level without a name
    const uint32_t nameless = sign(200, 10);
    frames(nameless, 1, 1);
    EXPECT_EQ(fade(nameless), 16);
    EXPECT_EQ(log_.named("level_name").size(), 1u);
    EXPECT_TRUE(log_.named("dialogue_clear").empty());
    EXPECT_TRUE(log_.named("open_dialogue_box").empty());

    log_.actions["is_in_tracks_mode"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 1); };
    const uint32_t gone = sign(3, 10);
    EXPECT_EQ(log_.named("free_object"), (std::vector<Call>{{"free_object", {gone}}}));
}

} // namespace

} // namespace level_name_sign_test
