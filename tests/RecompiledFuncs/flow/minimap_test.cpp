/*
 * Draws the minimap through a whole HUD pass and checks where the image and its markers land, with
 * which colour and opacity, and in which order. The fixture builds one scene in emulated memory, a
 * level with square bounds, a computer racer in the middle and the player in a corner, and each
 * test changes a few values before running the pass. Markers are read back from the recorded
 * draws, while the image's tint is read from the display list. The last two tests call the set-up
 * and fade routines directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;
namespace lm = game::records::level_model;

namespace {

constexpr uint32_t level_model = 0x806E8000;
constexpr uint32_t map_sprite = 0x806E9000;
constexpr uint32_t ghost = 0x806EA000;

// Extends the shared HUD fixture with a level model. With bounds of 100 and a 64-pixel map, 50
// world units come out as 30 pixels in the positions the tests expect.
class MinimapTest : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        set_laps(3, 0);
        // The table is indexed by the layout: this is the entry for layout 0, and the test with
        // three viewports sets entry 3.
        recomp::write_s8(rdram(), hud_setting_table, 1);
        recomp::write_s32(rdram(), hud_slide_x, 0);
        // The answer is a signed 32-bit value, so the address has to be cast; the bits stay the
        // same.
        answer("get_current_level_model", static_cast<int32_t>(level_model));
        recomp::write_u32(rdram(), level_model + lm::minimap_sprite, map_sprite);
        set_bounds(0, 100, 0, 100);
        recomp::write_f32(rdram(), level_model + lm::minimap_scale_x, 1.0f);
        recomp::write_f32(rdram(), level_model + lm::minimap_scale_z, 1.0f);
        recomp::write_s32(rdram(), hud_minimap_width, 64);
        recomp::write_s32(rdram(), hud_minimap_height, 64);
        // The high digit selects the byte: 0x11 goes to offset 0, 0x22 to 1 and 0x33 to 2, which
        // gives the tint 0x112233.
        for (const uint32_t c : {0x11u, 0x22u, 0x33u}) {
            recomp::write_u8(rdram(), hud_minimap_colour + (c >> 4) - 1, static_cast<uint8_t>(c));
        }
        // Character 2 is orange, the staff ghost (entry 8) green.
        recomp::write_u8(rdram(), hud_racer_colours + 6, 0xFF);
        recomp::write_u8(rdram(), hud_racer_colours + 7, 0x80);
        recomp::write_u8(rdram(), hud_staff_ghost_colour + 1, 0xFF);
        // A computer racer in the map's middle, and the player (whose arrow the tests of
        // dots leave aside) in a corner.
        set_racers(2, {-1, 0});
        place_racer(0, 50.0f, 50.0f);
        place_racer(1, 0.0f, 0.0f);
        recomp::write_s8(rdram(), data(0) + rd::character_id, 2);
    }
    // Asset 14 is the dot. Human racers are drawn with asset 27, so they never appear in this
    // list.
    std::vector<Draw> dots() const {
        std::vector<Draw> out;
        for (const Draw& d : draws_) {
            if (d.asset == 14) {
                out.push_back(d);
            }
        }
        return out;
    }
    // The first pair limits x and the second z. The second pair starts at offset 8, leaving the
    // two values between them untouched.
    void set_bounds(int16_t b0, int16_t b1, int16_t c0, int16_t c1) {
        recomp::write_s16(rdram(), level_model + lm::bounds, b0);
        recomp::write_s16(rdram(), level_model + lm::bounds + 2, b1);
        recomp::write_s16(rdram(), level_model + lm::bounds + 8, c0);
        recomp::write_s16(rdram(), level_model + lm::bounds + 10, c1);
    }
    void place_racer(int32_t i, float x, float z) {
        recomp::write_f32(rdram(), object(i) + ob::x_position, x);
        recomp::write_f32(rdram(), object(i) + ob::z_position, z);
    }
    void pass() { call(hud_render_general, pointers, pointers + 4, pointers + 8, 1); }
    // The primitive colour set just before the map image.
    uint32_t map_colour() const {
        uint32_t colour = 0;
        for (uint32_t a = display_list; a < dl_end(); a += 8) {
            if (recomp::read_u32(rdram(), a) == 0xFA000000) {
                return recomp::read_u32(rdram(), a + 4);
            }
        }
        return colour;
    }
    bool image_drawn() const { return !log_.named("render_ortho_triangle_image").empty(); }
};

TEST_F(MinimapTest, MarkersLandOnTheMapAndMirrorWithTheCheat) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        clear();
        answer("get_filtered_cheats", mirrored ? 4 : 0);
        pass();
        EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_x), 135);
        EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_y), -98);
        ASSERT_EQ(dots().size(), 1u);
        // The map's left edge is 135 - 64 = 71. The racer at x = 50 lies 30 pixels to the right of
        // it at 101, or with the cheat 30 to the left at 41.
        EXPECT_EQ(dots()[0], (Draw{15, 14, 0, mirrored ? 41.0f : 101.0f, -64.0f, 0xFF800000 | 0xFF}));
        const auto& image = log_.named("render_ortho_triangle_image");
        ASSERT_EQ(image.size(), 1u);
        EXPECT_EQ(image[0].args[4], map_sprite);
        const uint32_t transform = image[0].args[3];
        // Mirroring turns the image by half a turn (0x8000) and moves it from 135 to 71, so that
        // it still lines up with the mirrored markers.
        EXPECT_EQ(recomp::read_u16(rdram(), transform), mirrored ? 0x8000 : 0);
        EXPECT_EQ(recomp::read_f32(rdram(), transform + 0x0C), mirrored ? 71.0f : 135.0f);
        EXPECT_EQ(map_colour(), 0x112233A0u);
        EXPECT_EQ(recomp::read_u32(rdram(), dl_end() - 8), 0xE7000000u);
    }
}

TEST_F(MinimapTest, FadeFlagsDecideTheOpacities) {
    const struct {
        uint8_t flags;
        int8_t fade;
        uint32_t image, markers;
    } cases[] = {{2, 51, 0, 0}, {2, 0, 160, 255}, {0, 51, 160, 255}, {2, 17, 160, 170}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << +c.flags << " fade " << +c.fade);
        clear();
        recomp::write_u8(rdram(), hud_minimap_fade_flags, c.flags);
        recomp::write_s8(rdram(), hud_minimap_fade, c.fade);
        pass();
        EXPECT_EQ(map_colour() & 0xFF, c.image);
        ASSERT_EQ(dots().size(), 1u);
        EXPECT_EQ(dots()[0].colour & 0xFF, c.markers);
    }
}

TEST_F(MinimapTest, ThreeViewportsDrawTheMapWhite) {
    recomp::write_u8(rdram(), hud_viewport_count, 3);
    recomp::write_s32(rdram(), hud_layout, 3);
    recomp::write_s8(rdram(), hud_setting_table + 3, 1);
    pass();
    EXPECT_EQ(map_colour(), 0xFFFFFFA0u);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_x), 24);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_y), -32);
}

TEST_F(MinimapTest, FinishedRacersLoseTheirMarkerOnlyInArenas) {
    set_racers(2, {0, -1});
    place_racer(0, 50.0f, 50.0f);
    place_racer(1, 50.0f, 50.0f);
    recomp::write_s8(rdram(), data(1) + rd::finished, 1);
    for (const int8_t type : {0, 0x40}) {
        SCOPED_TRACE(+type);
        clear();
        set_laps(1, type);
        pass();
        // The racers are drawn from the last port to the first; the human's arrow sits 1 higher.
        std::vector<int16_t> assets;
        for (const Draw& d : draws_) {
            assets.push_back(d.asset);
        }
        // In the arena type 0x40 the finished computer racer's dot disappears; in type 0 it stays
        // and is drawn before the human's arrow.
        EXPECT_EQ(assets, type == 0 ? (std::vector<int16_t>{14, 27}) : (std::vector<int16_t>{27}));
        EXPECT_EQ(draws_.back().y, -65.0f);
    }
}

TEST_F(MinimapTest, HumanArrowsTurnAgainstTheMapRotation) {
    set_racers(1, {0});
    place_racer(0, 50.0f, 50.0f);
    recomp::write_s16(rdram(), object(0), 0x1000);
    recomp::write_u16(rdram(), level_model + lm::minimap_rotation, 90);
    pass();
    // 90 degrees count as 16383 angle units, so the arrow is drawn at 4096 - 16383 = -12287.
    EXPECT_EQ(get(15).rotation_z, static_cast<int16_t>(0x1000 - 16383));
    answer("get_filtered_cheats", 4);
    pass();
    // Subtracting from 0xFFFF gives 77822, which wraps to 12286 in 16 bits: the opposite angle
    // less one unit.
    EXPECT_EQ(get(15).rotation_z, static_cast<int16_t>(0xFFFF - static_cast<int16_t>(0x1000 - 16383)));
}

TEST_F(MinimapTest, GhostsShowAsDotsWithTheirOpacityOverThePassesOwn) {
    answer("is_in_time_trial", 1);
    answer("timetrial_valid_player_ghost", 1);
    answer("timetrial_player_ghost", static_cast<int32_t>(ghost));
    // Both ghosts are the same object, so they share position and opacity and differ only in
    // colour.
    answer("timetrial_ghost_staff", static_cast<int32_t>(ghost));
    recomp::write_u8(rdram(), ghost + ob::opacity, 64);
    recomp::write_f32(rdram(), ghost + ob::x_position, 0.0f);
    recomp::write_f32(rdram(), ghost + ob::z_position, 100.0f);
    recomp::write_u8(rdram(), hud_minimap_fade_flags, 2);
    recomp::write_s8(rdram(), hud_minimap_fade, 17); // opacity 170
    pass();
    const auto d = dots();
    ASSERT_EQ(d.size(), 3u);
    // The ghosts are drawn before the racers. Their opacity of 85 is half of the pass's 170, while
    // the computer racer below keeps the full 170 (0xAA).
    EXPECT_EQ(d[0], (Draw{15, 14, 0, 71.0f, -94.0f, 0x3C3C3C00u | 85}));
    EXPECT_EQ(d[1].colour, 0x00FF0000u | 85);
    EXPECT_EQ(d[2].colour, 0xFF8000AAu);
}

TEST_F(MinimapTest, EmptyBoundsPlaceNoMarkersAndNoSpriteDrawsNoImage) {
    // The z range has no length, so no position can be scaled onto the map. The arrow is dropped
    // along with the dot, but the image does not depend on the bounds.
    set_bounds(0, 100, 40, 40);
    pass();
    EXPECT_TRUE(image_drawn());
    EXPECT_TRUE(draws_.empty());

    clear();
    set_bounds(0, 100, 0, 100);
    recomp::write_u32(rdram(), level_model + lm::minimap_sprite, 0);
    pass();
    EXPECT_FALSE(image_drawn());
    // The reverse case: without an image the dot and the arrow are still placed.
    EXPECT_EQ(draws_.size(), 2u);
}

TEST_F(MinimapTest, InitMeasuresTheSpriteTakesTheTintAndLoadsIt) {
    recomp::write_u32(rdram(), level_model + lm::minimap_sprite, 7);
    recomp::write_u32(rdram(), level_model + lm::minimap_colour, 0x00A1B2C3);
    // Stands in for the loader's two output pointers, the width through argument 1 and the height
    // through argument 2.
    log_.actions["load_sprite_info"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 1), 48);
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 2), 40);
        recomp::set_result(ctx, 1);
    };
    call(minimap_init, level_model);
    EXPECT_EQ(first_args("load_sprite_info"), (std::vector<uint32_t>{7}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_width), 48);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_height), 40);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_colour), 0xA1);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_colour + 1), 0xB2);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_colour + 2), 0xC3);
    // The field changes its meaning here: it holds the number 7 before the call and the loaded
    // sprite afterwards.
    EXPECT_EQ(recomp::read_u32(rdram(), level_model + lm::minimap_sprite), loaded_record(0x8000, 7));
}

TEST_F(MinimapTest, FadeRequestsLastOnePlayerPassAndOpacitySetJumpsToTheEnd) {
    call(minimap_fade, 3);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_fade_request), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_fade_flags), 3);
    // The flags are replaced, not combined: the 3 from the fade becomes 1. The fade jumps straight
    // to 51, the value that gave zero opacity with flags 2 above.
    call(minimap_opacity_set, 1);
    EXPECT_EQ(recomp::read_s8(rdram(), hud_minimap_fade), 51);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_fade_flags), 1);
}

} // namespace
