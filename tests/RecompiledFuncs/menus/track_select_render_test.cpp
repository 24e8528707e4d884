// The track select's drawing: the backdrop bands, the scroll easing and the preview,
// the 3 x 3 tiles, and whole frames of the grid and the set-up screen as listings of
// the routines they call.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_select_fixture.h"

namespace {

using namespace track_select;

constexpr uint32_t mtx_cursor_at = 0x80520008;

struct Band {
    uint8_t index, slot, top, bottom, column;
};

class BackdropTest : public TrackSelectTest {
protected:
    BackdropTest() {
        enter();
        recomp::write_u8(rdram(), bg_texture_at, 64);     // width
        recomp::write_u8(rdram(), bg_texture_at + 1, 32); // height
        recomp::write_u32(rdram(), m::world_backdrop_textures, bg_texture_at);
        recomp::write_u32(rdram(), m::world_backdrop_textures + 4, 0);
        recomp::write_u32(rdram(), menu_kit::dl_cursor_at, menu_kit::dl_at);
    }
    void bands(const std::vector<Band>& entries) {
        uint32_t at = m::trackmenu_band_table;
        for (const Band& b : entries) {
            for (const uint8_t byte : {b.index, b.slot, b.top, b.bottom, b.column}) {
                recomp::write_u8(rdram(), at++, byte);
            }
        }
    }
    int32_t draw() { return call<int32_t>(func_8008F618, menu_kit::dl_cursor_at, mtx_cursor_at); }
    // The vertex and triangle commands of the strips, in order.
    std::vector<Command> strips() const {
        std::vector<Command> out;
        for (const Command& c : own_commands()) {
            if ((c.w0 >> 24) == 0x04 || (c.w0 >> 24) == 0x05) {
                out.push_back(c);
            }
        }
        return out;
    }
    uint32_t vertices() const { return recomp::read_u32(rdram(), m::trackmenu_bg_vertices); }
    uint32_t triangles() const { return recomp::read_u32(rdram(), m::trackmenu_bg_triangles); }
    int16_t u(uint32_t group, uint32_t corner) const {
        return recomp::read_s16(rdram(), triangles() + 32 * group + 4 + 4 * corner);
    }
    int16_t v(uint32_t group, uint32_t corner) const {
        return recomp::read_s16(rdram(), triangles() + 32 * group + 6 + 4 * corner);
    }
};

TEST_F(BackdropTest, PastTheLastBandNothingIsDrawn) {
    bands({{0, 0, 255, 255, 0}, {42, 0, 0, 0, 0}});
    recomp::write_f32(rdram(), m::trackmenu_scroll_y, -42.0f * 30.0f);
    EXPECT_EQ(draw(), 1);
    std::vector<Command> expected = menu_kit::reset_commands();
    expected.push_back({0xE7000000, 0});
    EXPECT_EQ(own_commands(), expected);
    EXPECT_TRUE(named("camEnableUserView").empty());
}

TEST_F(BackdropTest, AnEmptySlotKeepsTheTextureCoordinatesAndTheFiveByteStep) {
    bands({{0, 0, 255, 255, 4}, {0, 1, 128, 64, 0}, {1, 12, 255, 255, 0}, {42, 0, 0, 0, 0}});
    recomp::write_f32(rdram(), m::trackmenu_scroll_x, 100.5f);
    EXPECT_EQ(draw(), 0);
    const uint32_t vtx = vertices(), tri = triangles();
    const auto vertex_command = [](uint32_t at) {
        return Command{0x04000050u | ((0x18u | (at & 6)) << 16), at ^ 0x80000000u};
    };
    const auto triangle_command = [](uint32_t at, uint32_t textured) {
        return Command{0x05000020u | ((0x10u | textured) << 16), at ^ 0x80000000u};
    };
    EXPECT_EQ(strips(), (std::vector<Command>{vertex_command(vtx), triangle_command(tri, 1), vertex_command(vtx + 40),
                                              triangle_command(tri + 32, 0), vertex_command(vtx + 80),
                                              triangle_command(tri + 64, 0)}));
    // s = (4 + (100 AND 63)) x 32, t = 32 x 32, kept by the empty slot's strip.
    for (uint32_t g : {0u, 1u}) {
        SCOPED_TRACE(g);
        EXPECT_EQ(u(g, 0), 1280);
        EXPECT_EQ(v(g, 1), 1024);
        EXPECT_EQ(u(g, 2), 1280 + 0x2800);
    }
    // The first two entries share band 0 at the screen's top (y 120); the third is one
    // band (30 lines) lower. Its slot 12 is past the ten slots: no texture.
    const int16_t tops[3] = {120, 120, 90};
    for (uint32_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(recomp::read_s16(rdram(), vtx + 40 * g + 2), tops[g]);
        EXPECT_EQ(recomp::read_s16(rdram(), vtx + 40 * g + 32), tops[g] - 30);
    }
    EXPECT_EQ(recomp::read_u8(rdram(), vtx + 40 + 9), 128);
    EXPECT_EQ(recomp::read_u8(rdram(), vtx + 40 + 39), 64);
    const std::vector<Call> materials = named("material_set");
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[0].args, (std::vector<uint32_t>{menu_kit::dl_cursor_at, bg_texture_at, 0, 0}));
    EXPECT_EQ(materials[1].args, (std::vector<uint32_t>{menu_kit::dl_cursor_at, 0, 0x08000100, 0}));
    EXPECT_EQ(materials[2].args[1], 0u);
}

TEST_F(BackdropTest, TheStripCountStops) {
    struct Case {
        std::string name;
        std::vector<Band> table;
        float scroll_y;
        size_t strips;
    };
    std::vector<Band> same(20, Band{3, 0, 255, 255, 0});
    same.push_back({42, 0, 0, 0, 0});
    std::vector<Band> one_each;
    for (uint8_t b = 0; b < 12; ++b) {
        one_each.push_back({b, 0, 255, 255, 0});
    }
    one_each.push_back({42, 0, 0, 0, 0});
    const std::vector<Case> cases = {
        {"at most 16 strips a frame", same, -3.0f * 30.0f, 16},
        {"below the screen's bottom", one_each, 0.0f, 9},
        {"the search starts at the band at the top", one_each, -5.0f * 30.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_u32(rdram(), menu_kit::dl_cursor_at, menu_kit::dl_at);
        bands(c.table);
        recomp::write_f32(rdram(), m::trackmenu_scroll_y, c.scroll_y);
        EXPECT_EQ(draw(), 0);
        EXPECT_EQ(strips().size(), 2 * c.strips);
    }
}

TEST_F(TrackSelectTest, TheScrollEasesWithTheFirstFactorForRateAndThreeSteps) {
    enter();
    recomp::write_f64(rdram(), m::trackmenu_ease_first, 0.5);
    recomp::write_f64(rdram(), m::trackmenu_ease_rest, 0.25);
    struct Case {
        int32_t rate;
        float x;
    };
    for (const Case& c : {Case{1, 160.0f}, Case{4, 218.75f}, Case{5, 269.375f}}) {
        SCOPED_TRACE(c.rate);
        recomp::write_f32(rdram(), m::trackmenu_scroll_x, 0.0f);
        recomp::write_f32(rdram(), m::trackmenu_target_x, 320.0f);
        call(trackmenu_track_view, c.rate);
        EXPECT_EQ(recomp::read_f32(rdram(), m::trackmenu_scroll_x), c.x);
    }
}

TEST_F(TrackSelectTest, ThePreviewLoadsOnceFadedAndFollowsItsTile) {
    enter();
    put(m::trackmenu_column, 1);
    put(m::menu_chosen_level, 42);
    answer("bgload_start", 0);
    call(trackmenu_track_view, 1);
    EXPECT_EQ(s32(m::trackmenu_preview_level), -1);
    answer("bgload_start", 1);
    put(m::menu_aux, 31);
    call(trackmenu_track_view, 1);
    EXPECT_EQ(s32(m::trackmenu_preview_level), -1);
    put(m::menu_aux, 32);
    log_.calls.clear();
    recomp::write_f32(rdram(), m::trackmenu_scroll_x, 100.0f);
    recomp::write_f32(rdram(), m::trackmenu_target_x, 100.0f);
    call(trackmenu_track_view, 1);
    EXPECT_EQ(named("bgload_start")[0].args, (std::vector<uint32_t>{42, 1}));
    EXPECT_EQ(s32(m::trackmenu_preview_level), 42);
    EXPECT_EQ(s32(m::trackmenu_shown_column), 1);
    EXPECT_EQ(named("set_level_default_vehicle").size(), 1u);
    // x1 = 320 - 100 + 160 - 80; y1 = 120 - 0 - 240 / 4.
    EXPECT_EQ(windows(), (std::vector<std::vector<int32_t>>{{300, 60, 460, 180}}));
}

class TileTest : public TrackSelectTest {
protected:
    TileTest() {
        enter();
        put(m::trackmenu_shown_column, 0);
        put(m::trackmenu_shown_row, 0);
        preview_frame({64, 40, 256, 184});
    }
    uint8_t tile_byte(uint32_t n, uint32_t field) const {
        return recomp::read_u8(rdram(), m::trackmenu_tiles + 16 * n + field);
    }
};

TEST_F(TileTest, OnlyTheTilesAroundTheScrollAreDrawnWithOneWorldNameARow) {
    put(m::menu_aux, 10);
    call(func_8008FF1C, 1);
    // Rows -1 to 1 and columns -1 to 1 around (0, 0): four tiles inside the grid.
    const uint8_t kinds[9] = {0, 0, 0, 0, 1, 1, 0, 1, 1};
    for (uint32_t n = 0; n < 9; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tile_byte(n, 0x0C), kinds[n]);
    }
    std::vector<uint32_t> strings;
    for (const Call& c : named("draw_text")) {
        strings.push_back(c.args[3]);
    }
    const uint32_t world0 = name_of(101), world1 = name_of(102), empty = m::trackmenu_empty_name;
    EXPECT_EQ(strings, (std::vector<uint32_t>{world0, world0, name_of(level_at(0, 0)), empty, world1, world1,
                                              name_of(level_at(1, 0)), empty}));
    // The shown tile's panel at 8 x the fade, over the preview window's frame.
    const std::vector<Call> panels = named("texrect_draw_scaled");
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels[0].args[6], 0xFFFFFF50u);
    EXPECT_EQ(panels[0].args[4], std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(panels[0].args[5], std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(panels.size(), 2u); // mirrored and plain; the other tiles are off screen
    EXPECT_EQ(tile_byte(4, 0x0E), 0x80 | 2 | 4);
    EXPECT_EQ(named("texrect_draw").size(), 2u * (2 + 3 + 3 + 4));
}

TEST_F(TileTest, ArrowsGoAndTextsFadeOnceATransitionStarts) {
    put(m::menu_choice_timer, 5);
    call(func_8008FF1C, 1);
    EXPECT_EQ(tile_byte(4, 0x0E), 0x80);
    EXPECT_TRUE(named("texrect_draw").empty());
    EXPECT_EQ(named("set_text_colour")[1].args, (std::vector<uint32_t>{255, 255, 255, 0, 175}));
    put(m::menu_choice_timer, 23);
    log_.calls.clear();
    call(func_8008FF1C, 1);
    EXPECT_TRUE(calls().empty());
}

} // namespace

namespace {

using namespace track_select;

// The display-list words after the calls, one command a line.
std::string words(const std::vector<Command>& commands) {
    std::string out;
    for (const Command& c : commands) {
        char line[32];
        std::snprintf(line, sizeof line, "%08X %08X\n", c.w0, c.w1);
        out += line;
    }
    return out;
}

class GoldenTest : public TrackSelectTest {
protected:
    GoldenTest() {
        for (uint32_t i = 0; i < 4; ++i) {
            recomp::write_u32(rdram(), m::trackmenu_arrow_lists + 4 * i, 0x80546000 + 0x10 * i);
            recomp::write_s16(rdram(), m::trackmenu_arrow_offsets + 4 * i, static_cast<int16_t>(i == 1 ? 90 : 0));
            recomp::write_s16(rdram(), m::trackmenu_arrow_offsets + 4 * i + 2, static_cast<int16_t>(i == 0 ? -70 : 0));
        }
        preview_frame({64, 40, 256, 184});
    }
};

TEST_F(GoldenTest, OneGridFrame) {
    status(level_at(0, 1), 1);
    status(level_at(1, 1), 3);
    status(level_at(1, 2), 1);
    status(level_at(2, 2), 1);
    put(m::trackmenu_column, 1);
    put(m::trackmenu_row, 1);
    enter();
    put(m::trackmenu_shown_column, 1);
    put(m::trackmenu_shown_row, 1);
    put(m::trackmenu_preview_level, level_at(1, 1));
    recomp::write_f32(rdram(), m::trackmenu_scroll_x, 330.0f);
    recomp::write_f32(rdram(), m::trackmenu_scroll_y, -240.0f);
    recomp::write_f32(rdram(), m::trackmenu_target_x, 320.0f);
    recomp::write_f32(rdram(), m::trackmenu_target_y, -240.0f);
    recomp::write_f64(rdram(), m::trackmenu_ease_first, 0.5);
    recomp::write_f64(rdram(), m::trackmenu_ease_rest, 0.5);
    put(m::menu_aux, 16);
    recomp::write_u8(rdram(), bg_texture_at, 64);
    recomp::write_u8(rdram(), bg_texture_at + 1, 32);
    recomp::write_u32(rdram(), m::world_backdrop_textures + 8, bg_texture_at);
    recomp::write_u32(rdram(), m::world_backdrop_textures + 12, 0);
    const uint8_t table[] = {8, 2, 255, 255, 8, 9, 3, 255, 128, 0, 9, 2, 128, 0, 16, 42};
    for (uint32_t i = 0; i < sizeof table; ++i) {
        recomp::write_u8(rdram(), m::trackmenu_band_table + i, table[i]);
    }
    recomp::write_u32(rdram(), menu_kit::dl_cursor_at, menu_kit::dl_at);
    EXPECT_EQ(call<int32_t>(func_8008F618, menu_kit::dl_cursor_at, 0x80520008), 0);
    const std::string backdrop = listing(calls());
    const std::string backdrop_words = words(own_commands());
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(backdrop + backdrop_words, checked_in("track_select_backdrop", backdrop + backdrop_words));
    EXPECT_EQ(frame, checked_in("track_select_grid", frame));
}

TEST_F(GoldenTest, OneSinglePlayerSetupFrame) {
    status(level_at(0, 0), 2);
    staff_ghosts({level_at(0, 0)});
    recomp::write_u32(rdram(), m::eeprom_settings_low, 0x10);
    enter();
    put(m::menu_option_count, 0);
    call(trackmenu_assets, 1);
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), m::trackmenu_vehicle_images + 12 * v + 4 * k, 0x80547000 + 0x100 * v + 0x10 * k);
        }
    }
    recomp::write_u32(rdram(), m::trackmenu_badges, 0x80547400);
    recomp::write_s16(rdram(), m::trackmenu_badge_places, 40);
    recomp::write_s16(rdram(), m::trackmenu_badge_places + 2, 140);
    recomp::write_s16(rdram(), m::trackmenu_vehicle_columns, 104);
    put(m::menu_flash_counter, 4);
    put(m::trackmenu_voice_timer, 0);
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("track_select_setup", frame));
}

} // namespace
