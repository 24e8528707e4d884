// The cinematic menu: its script of level scenes, the skips it permits, the music
// block at the end of the trophy presentations and the winners' portraits.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "trophy_menus_fixture.h"

namespace {

using namespace trophy_menus;
namespace rm = game::data::race_menus;

constexpr uint32_t script_at = 0x80546000;
constexpr uint32_t characters_at = 0x80546100;

// start() writes a script and its parameters into memory and runs the init. frame() then runs one
// pass of the loop, whose return value is 0 while the cinematic goes on and the result word once
// it is over.
class CinematicTest : public TrophyMenuTest {
protected:
    // Two scenes, then the end; the script's result 0x105.
    void start(int32_t confirm, int32_t cancel, bool with_characters, bool music_stop = false) {
        // Three bytes describe a scene and are passed on as the three arguments of its level load;
        // a -1 in first place ends the script.
        const int8_t script[] = {5, 1, 2, 6, 3, 4, -1};
        for (uint32_t i = 0; i < sizeof script; ++i) {
            recomp::write_s8(rdram(), script_at + i, script[i]);
        }
        const int8_t characters[] = {3, 7, -1};
        for (uint32_t i = 0; i < sizeof characters; ++i) {
            recomp::write_s8(rdram(), characters_at + i, characters[i]);
        }
        recomp::write_u32(rdram(), rm::cinematic_script, script_at);
        put(rm::cinematic_result, 0x105);
        put(rm::cinematic_confirm, confirm);
        put(rm::cinematic_cancel, cancel);
        // An address of 0 means there is no character list, in which case no portraits are loaded.
        put(rm::cinematic_characters, with_characters ? static_cast<int32_t>(characters_at) : 0);
        put(rm::cinematic_music_stop, music_stop ? 1 : 0);
        put(m::menu_input_delay, 1);
        call(menu_cinematic_init);
    }
    int32_t frame(uint32_t pressed = 0, bool segment_over = false) {
        log_.calls.clear();
        press({pressed});
        // The scripted answer of func_800214C4 tells the loop whether the current scene has
        // finished; 1 moves the script on.
        answer("func_800214C4", segment_over ? 1 : 0);
        return call<int32_t>(menu_cinematic_loop, 1);
    }
};

// The init loads scene (5, 1, 2) itself. The first finished scene brings (6, 3, 4) and still
// returns 0; the second reaches the -1 and returns 0x105 without another load.
TEST_F(CinematicTest, TheScriptPlaysItsScenesAndReturnsItsResult) {
    start(0, 0, false, true);
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(5, 1, 2)}));
    EXPECT_EQ(count("menu_assetgroup_load"), 0u);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(0, true), 0);
    EXPECT_EQ(level_loads(), (std::vector<std::vector<uint32_t>>{load(6, 3, 4)}));
    EXPECT_EQ(frame(0, true), 0x105);
    EXPECT_EQ(count("music_change_off"), 1u);
    EXPECT_TRUE(level_loads().empty());
    EXPECT_EQ(count("menu_assetgroup_free"), 0u) << "nothing loaded without characters";
}

TEST_F(CinematicTest, TheEndLeavesTheMusicAloneWithoutTheStopWord) {
    start(0, 0, false);
    frame(0, true);
    EXPECT_EQ(frame(0, true), 0x105);
    EXPECT_EQ(count("music_change_off"), 0u);
}

// The confirm and cancel words are both permission and return value: 0 ignores the buttons,
// anything else is returned as it stands. A and START belong to confirm and B to cancel, so B does
// nothing when confirm alone is set.
TEST_F(CinematicTest, SkipsOnlyWhereAResultIsGiven) {
    struct Case {
        const char* name;
        int32_t confirm, cancel;
        uint32_t pressed;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"trophy presentation, A", 0, 0, a_button, 0}, {"trophy presentation, START", 0, 0, start_button, 0},
        {"trophy presentation, B", 0, 0, b_button, 0}, {"confirm allowed, START", 0x201, 0, start_button, 0x201},
        {"confirm allowed, B", 0x201, 0, b_button, 0}, {"cancel allowed, B", 0, 0x203, b_button, 0x203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.confirm, c.cancel, true);
        EXPECT_EQ(frame(c.pressed), 0) << "the first frame reads no buttons";
        EXPECT_EQ(frame(c.pressed), c.result);
        // A skip must release the portraits just as the normal end does, while an ignored press
        // must leave them loaded for the frames to come.
        EXPECT_EQ(count("menu_assetgroup_free"), c.result != 0 ? 1u : 0u);
    }
}

// Portraits follow the order of the list at x 24, starting at y 16 and 44 lines apart, so the
// second is at 60. Their asset group is loaded by the init and freed when the script ends.
TEST_F(CinematicTest, TheWinnersPortraitsAreDrawnDownTheLeft) {
    start(0, 0, true);
    EXPECT_EQ(first_args("menu_assetgroup_load"), (std::vector<uint32_t>{m::cinematic_asset_group}));
    frame();
    EXPECT_EQ(calls_of("texrect_draw"),
              (std::vector<std::vector<uint32_t>>{{m::menu_dlist, portrait_of(3), 24, 16, 255, 255, 255, 255},
                                                  {m::menu_dlist, portrait_of(7), 24, 60, 255, 255, 255, 255}}));
    frame(0, true);
    EXPECT_EQ(frame(0, true), 0x105);
    EXPECT_EQ(first_args("menu_assetgroup_free"), (std::vector<uint32_t>{m::cinematic_asset_group}));
}

} // namespace
