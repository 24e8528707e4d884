// The track select's drawing: the backdrop bands, the scroll easing and the preview,
// the 3 x 3 tiles, and whole frames of the grid and the set-up screen as listings of
// the routines they call.
#include <array>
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
    const std::vector<Call> materials = named("material_set");
    const std::vector<Command> backdrop_commands = own_commands();
    log_.calls.clear();
    element_draws_.clear();
    EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(backdrop + backdrop_words, checked_in("track_select_backdrop", backdrop + backdrop_words));
    EXPECT_EQ(frame, checked_in("track_select_grid", frame));

    // The backdrop: scroll (330, 240) with bands of 240 >> 3 = 30 starts at band 8 with its
    // top edge at 240 - 30 x 8 + 120 = 120. Band 8 (alphas 255 + 255 = 510) is opaque, the
    // others take 0x08000100; the empty slot's entry still draws a strip, untextured.
    ASSERT_EQ(materials.size(), 3u);
    EXPECT_EQ(materials[0].args, (std::vector<uint32_t>{menu_kit::dl_cursor_at, bg_texture_at, 0, 0}));
    EXPECT_EQ(materials[1].args, (std::vector<uint32_t>{menu_kit::dl_cursor_at, 0, 0x08000100, 0}));
    EXPECT_EQ(materials[2].args, (std::vector<uint32_t>{menu_kit::dl_cursor_at, bg_texture_at, 0x08000100, 0}));
    std::vector<Command> strips;
    for (const Command& c : backdrop_commands) {
        if ((c.w0 >> 24) == 0x04 || (c.w0 >> 24) == 0x05) {
            strips.push_back(c);
        }
    }
    ASSERT_EQ(strips.size(), 6u);
    const uint32_t vertices = strips[0].w1 | 0x80000000, triangles = strips[1].w1 | 0x80000000;
    EXPECT_EQ(strips[0].w0, 0x04180050u | ((vertices & 6) << 16));
    EXPECT_EQ(strips[1].w0, 0x05110020u);
    EXPECT_EQ(strips[3].w0, 0x05100020u); // no texture
    // Band 8 from y 120 to 90; band 9 (twice: its two entries cover the same band) from 90 to 60.
    const int16_t tops[] = {120, 90, 90};
    const uint8_t alphas[][2] = {{255, 255}, {255, 128}, {128, 0}};
    for (uint32_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(recomp::read_s16(rdram(), vertices + 40 * g + 2), tops[g]);
        EXPECT_EQ(recomp::read_s16(rdram(), vertices + 40 * g + 20 + 2), tops[g] - 30);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 40 * g + 9), alphas[g][0]);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 40 * g + 20 + 9), alphas[g][1]);
    }
    // s = (column 8 + (330 AND 63)) x 32, t = height 32 x 32; the strip is 320 texels wide.
    EXPECT_EQ(recomp::read_s16(rdram(), triangles + 4), (8 + (330 & 63)) * 32);
    EXPECT_EQ(recomp::read_s16(rdram(), triangles + 8 + 2), 32 * 32);
    EXPECT_EQ(recomp::read_s16(rdram(), triangles + 12), (8 + (330 & 63)) * 32 + 0x2800);

    // The grid: the tile of cell (0, 0) sits at x = 0 - 330, y = 0 + 240, so cx = -170 and
    // cy = 120 - 240 = -120; its track name at (cx, cy + 88) and its frame element 4 at (x, y).
    const std::vector<Call> texts = named("draw_text");
    bool found_name = false;
    for (const Call& c : texts) {
        found_name |= c.args == std::vector<uint32_t>{m::menu_dlist, static_cast<uint32_t>(-170),
                                                      static_cast<uint32_t>(-120 + 88), name_of(level_at(0, 0)), 12};
    }
    EXPECT_TRUE(found_name);
    ASSERT_FALSE(element_draws_.empty());
    EXPECT_EQ(element_draws_[0].image, 4);
    EXPECT_EQ(element_draws_[0].x, -330.0f);
    EXPECT_EQ(element_draws_[0].y, 240.0f);
    // Each world name: a shadow (0, 0, 0, 255) at half opacity at x 161 three pixels below the
    // white one at x 160; each arrow: a shadow (0, 0, 0, 128) one pixel right and down of its
    // place and the white arrow one pixel left and up, so two pixels apart.
    std::vector<uint32_t> colour;
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> coloured_texts;
    for (const Call& c : calls()) {
        if (c.name == "set_text_colour") {
            colour = c.args;
        } else if (c.name == "draw_text") {
            coloured_texts.push_back({colour, c.args});
        }
    }
    int world_names = 0;
    for (size_t k = 0; k + 1 < coloured_texts.size(); ++k) {
        const auto& [shade, shadow] = coloured_texts[k];
        if (shade != std::vector<uint32_t>{0, 0, 0, 255, 127}) {
            continue;
        }
        ++world_names;
        const auto& [light, text] = coloured_texts[k + 1];
        EXPECT_EQ(light, (std::vector<uint32_t>{255, 255, 255, 0, 255}));
        EXPECT_EQ(shadow[1], 161u);
        EXPECT_EQ(text[1], 160u);
        EXPECT_EQ(static_cast<int32_t>(shadow[2]), static_cast<int32_t>(text[2]) + 3);
        EXPECT_EQ(shadow[3], text[3]);
    }
    EXPECT_GT(world_names, 0);
    const std::vector<Call> arrows = named("texrect_draw");
    ASSERT_FALSE(arrows.empty());
    ASSERT_EQ(arrows.size() % 2, 0u);
    for (size_t k = 0; k < arrows.size(); k += 2) {
        const std::vector<uint32_t>& shadow = arrows[k].args;
        const std::vector<uint32_t>& arrow = arrows[k + 1].args;
        EXPECT_EQ(std::vector<uint32_t>(shadow.begin() + 4, shadow.end()), (std::vector<uint32_t>{0, 0, 0, 128}));
        EXPECT_EQ(std::vector<uint32_t>(arrow.begin() + 4, arrow.end()), (std::vector<uint32_t>{255, 255, 255, 255}));
        EXPECT_EQ(shadow[1], arrow[1]);
        EXPECT_EQ(static_cast<int32_t>(shadow[2]), static_cast<int32_t>(arrow[2]) + 2);
        EXPECT_EQ(static_cast<int32_t>(shadow[3]), static_cast<int32_t>(arrow[3]) + 2);
    }
    // The right arrow of cell (0, 0) at (cx + 90 - 1, cy + 0 - 1), the offset the test gives.
    EXPECT_EQ(arrows[1].args[2], static_cast<uint32_t>(-170 + 90 - 1));
    EXPECT_EQ(arrows[1].args[3], static_cast<uint32_t>(-120 - 1));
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
    element_draws_.clear();
    EXPECT_EQ(call<int32_t>(menu_track_select_loop, 1), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("track_select_setup", frame));

    // The screen's own places and colours, one player on the vehicle row (NTSC, pal 0).
    const auto args_of = [this](const std::string& name) {
        std::vector<std::vector<uint32_t>> out;
        for (const Call& c : named(name)) {
            out.push_back(c.args);
        }
        return out;
    };
    const auto neg = [](int32_t v) { return static_cast<uint32_t>(v); };
    EXPECT_EQ(args_of("draw_text").at(0),
              (std::vector<uint32_t>{m::menu_dlist, neg(-0x8000), 43, name_of(level_at(0, 0)), 12}));
    EXPECT_EQ(args_of("set_text_colour").at(0), (std::vector<uint32_t>{192, 192, 255, 0, 255}));
    // The pulse: 8 x the flash counter below 256.
    const auto pulse = static_cast<uint32_t>(8 * s32(m::menu_flash_counter));
    EXPECT_EQ(args_of("set_current_dialogue_background_colour").at(0), (std::vector<uint32_t>{7, 255, pulse, 0, 255}));
    // The highlight box of the time-trial row, then the badge's box at (bx - 2, by - 2) to
    // (bx + 50, by + 23) for the badge at (40, 140).
    EXPECT_EQ(args_of("set_current_dialogue_box_coords"),
              (std::vector<std::vector<uint32_t>>{{7, 134, 112, 186, 137}, {7, 38, 138, 90, 163}}));
    const uint32_t white[] = {255, 255, 255, 255};
    const auto at = [&](uint32_t list, int32_t x, int32_t y) {
        return std::vector<uint32_t>{m::menu_dlist, list, neg(x), neg(y), white[0], white[1], white[2], white[3]};
    };
    // The time-trial row's two images at (136, 114), the badge at its place, the vehicle
    // rows at the column's x (104) from y 139, 24 apart (vehicle 0 chosen: its chosen
    // image, the others their other image), the compact image of the chosen vehicle at
    // (149, 139) and the staff-ghost mark at (204, 122).
    EXPECT_EQ(args_of("texrect_draw"),
              (std::vector<std::vector<uint32_t>>{
                  at(m::trackmenu_setup_box_images, 136, 114), at(m::trackmenu_setup_box_images + 0x10, 136, 114),
                  at(0x80547400, 40, 140), at(0x80547010, 104, 139), at(0x80547120, 104, 163), at(0x80547220, 104, 187),
                  at(0x80547000, 149, 139), at(m::trackmenu_staff_mark, 204, 122)}));
    // Element 7 twice at y -52 (x -48 and 48), and the first completion mark, element 11,
    // at (-128, 42) for a course won once.
    std::vector<std::array<float, 3>> elements;
    for (const ElementDraw& d : element_draws_) {
        elements.push_back({static_cast<float>(d.image), d.x, d.y});
    }
    EXPECT_EQ(elements, (std::vector<std::array<float, 3>>{
                            {7.0f, -48.0f, -52.0f}, {7.0f, 48.0f, -52.0f}, {11.0f, -128.0f, 42.0f}}));
}

} // namespace
