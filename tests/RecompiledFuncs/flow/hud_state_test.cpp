/*
 * Checks how the HUD is set up, laid out and torn down, by running the recompiled routines on
 * emulated memory and reading back what they wrote. A test prepares templates, layout tables, an
 * asset table and the answers of faked engine functions, runs init_hud or a single routine, then
 * inspects the element sets, the HUD variables and the call log. Templates, answers and the TV
 * type have to be in place before init_hud, because the sets are built during that call. The log
 * accumulates, so a test that runs setup twice and counts calls clears it with forget() in
 * between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/hud_builders.h"

using namespace test_support;
using namespace game::data::hud;

namespace {

// Every element of the templates a model of its own index, scale 1.0, at (n, 2n).
std::vector<uint16_t> models(uint16_t count) {
    std::vector<uint16_t> entries;
    for (uint16_t i = 0; i < count; ++i) {
        // Entry i names model i, so a test can overwrite single entries with textures or sprites
        // and rely on the rest being models.
        entries.push_back(hud_model_asset(i));
    }
    return entries;
}

class HudStateTest : public HudTest {
protected:
    void SetUp() override {
        // Positions depend on n, so a mixed-up element shows as a wrong coordinate: element 16
        // starts at (16, 32). Tests override single templates after this and before init_hud.
        for (uint32_t n = 0; n < hud_set_elements; ++n) {
            write_hud_template(rdram(), n, {.asset = 0, .x = static_cast<float>(n), .y = static_cast<float>(2 * n)});
        }
    }
    // Returns the sizes in call order: index 0 is the asset block, index 1 the element sets. The
    // check of the second argument is an EXPECT, so a mismatch is reported and the sizes still
    // come back.
    std::vector<uint32_t> allocation_sizes() const {
        std::vector<uint32_t> sizes;
        for (const auto& c : log_.named("mempool_alloc_safe")) {
            EXPECT_EQ(c.args[1], 0xFFFFu);
            sizes.push_back(c.args[0]);
        }
        return sizes;
    }
};

TEST_F(HudStateTest, InitBuildsOneSetPerViewportAndFourForThree) {
    const struct {
        int32_t layout;
        // A set takes 1888 bytes, which is 59 elements of 32 bytes. Three viewports get four sets,
        // 7552 bytes, just as four viewports do.
        uint32_t viewports, set_bytes;
    } cases[] = {{0, 1, 1888}, {1, 2, 3776}, {2, 3, 4 * 1888}, {3, 4, 4 * 1888}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "viewports " << c.viewports);
        // Without this the sizes of earlier cases would still be in the log, and the comparison
        // expects exactly two allocations.
        forget();
        init_hud(models(30), c.layout, c.viewports);
        // Each asset entry costs five bytes, a four-byte word for the loaded asset and one idle
        // byte, so 30 entries need 150.
        EXPECT_EQ(allocation_sizes(), (std::vector<uint32_t>{30 * 5, c.set_bytes}));
        EXPECT_EQ(recomp::read_s32(rdram(), hud_layout), c.layout);
        EXPECT_EQ(recomp::read_u8(rdram(), hud_viewport_count), c.viewports);
        for (uint32_t k = 1; k < 4; ++k) {
            EXPECT_EQ(set_address(k), set_address(0) + 1888 * k);
        }
    }
}

TEST_F(HudStateTest, InitPreloadsFourSpritesThatTheTableHolds) {
    std::vector<uint16_t> entries = models(24);
    for (const uint16_t i : {1, 8, 17, 23}) {
        // An id of 100 + i ties each logged load back to its entry.
        entries[i] = hud_sprite_asset(static_cast<uint16_t>(100 + i));
    }
    init_hud(entries);
    std::vector<uint32_t> ids;
    for (const auto& c : log_.named("tex_load_sprite")) {
        ids.push_back(c.args[0]);
        EXPECT_EQ(c.args[1], 1u);
    }
    // The loads follow the order of entries 1, 23, 8, 17 and not the order of the table, so the
    // comparison must not be sorted.
    EXPECT_EQ(ids, (std::vector<uint32_t>{101, 123, 108, 117}));
    const uint32_t words = recomp::read_u32(rdram(), hud_assets);
    EXPECT_EQ(recomp::read_u32(rdram(), words + 4 * 23), loaded_record(hud_kind_sprite, 123));
    // The idle bytes share the block with the words and start right after them, here at offset 96.
    EXPECT_EQ(recomp::read_u32(rdram(), hud_asset_idle_frames), words + 24 * 4);

    forget();
    // With 20 entries, index 23 lies past the table. Its load has to drop out while the other
    // three keep their order.
    entries.resize(20);
    init_hud(entries);
    ids.clear();
    for (const auto& c : log_.named("tex_load_sprite")) {
        ids.push_back(c.args[0]);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{101, 108, 117}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_asset_count), 20);
}

TEST_F(HudStateTest, InitCountsATableWithoutItsEndMarkOnlyAsFarAsItsSection) {
    give_asset_table(models(6), false);
    recomp::write_s16(rdram(), table_area + 12, 7); // past the section: no end mark follows
    call(hud_init);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_asset_count), 6);
    // Stops the test before index 0 is read from an empty vector. The size there follows from the
    // count: 6 entries give 30 bytes, and counting the 7 as well would give at least 35.
    ASSERT_FALSE(allocation_sizes().empty());
    EXPECT_EQ(allocation_sizes()[0], 6u * 5);
}

TEST_F(HudStateTest, InitResetsTheWidgetStateAndTheSoundChannels) {
    // Nonzero values go in first so that the zeros read back later prove a reset and not merely
    // untouched memory. The two channels are 16 bytes apart.
    for (uint32_t c = 0; c < 2; ++c) {
        recomp::write_u8(rdram(), hud_sound_channels + 16 * c + 2, 90);
        recomp::write_u8(rdram(), hud_sound_channels + 16 * c + 3, 5);
    }
    // Only channel 1 is given a handle, so exactly one sndp_stop, with 0x44, is expected
    // afterwards.
    recomp::write_u32(rdram(), hud_sound_channels + 16 + 4, 0x44);
    recomp::write_s32(rdram(), hud_delayed_sound_timer, 12);
    recomp::write_u8(rdram(), hud_hidden, 1);
    // A fixed answer makes the random timer predictable: hud_ghost_comment_timer has to end at
    // 200.
    log_.actions["rand_range"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 200); };
    init_hud(models(30));
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(recomp::read_u8(rdram(), hud_sound_channels + 16 * c + 2), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), hud_sound_channels + 16 * c + 3), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), hud_sound_channels + 16 * c + 0xC), 0xFF);
    }
    EXPECT_EQ(log_.named("sndp_stop"), (std::vector<game_test::Call>{{"sndp_stop", {0x44}}}));
    EXPECT_EQ(
        log_.named("sndp_set_group_volume"),
        (std::vector<game_test::Call>{{"sndp_set_group_volume", {0, 0x7FFF}}, {"sndp_set_group_volume", {2, 0x7FFF}}}));
    EXPECT_EQ(log_.named("func_8007F1E8"), (std::vector<game_test::Call>{{"func_8007F1E8", {colour_cycle_area}}}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_hidden), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_ghost_comment_timer), 200);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_stopwatch_reaction_timer), -100);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_stopwatch_voice_range), 0x00040404u);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_fade_max), 51);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_slide_x), 320);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_settings), settings_area);
}

TEST_F(HudStateTest, FourPlayerLayoutPlacesTexturesAsRectanglesAndOthersAroundTheCentre) {
    std::vector<uint16_t> entries = models(30);
    entries[5] = hud_texture_asset(7);
    // Neither 1.0 shows up in the expected positions, because the layout values replace the
    // template position instead of adding to it.
    write_hud_template(rdram(), 40, {.asset = 5, .x = 1.0f, .y = 1.0f});
    write_hud_template(rdram(), 41, {.asset = 6, .x = 1.0f, .y = 1.0f});
    write_hud_four_player_layout(rdram(), {{40, 10, 20, 30}, {41, 10, 20, 30}});
    // Layout 2 has three viewports but still four sets, so set 3 is checked in both rounds.
    for (const int32_t layout : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout);
        init_hud(entries, layout, layout + 1);
        // Textures in the left sets take x = 10 as given, and those in the right sets 160 + 30 =
        // 190. The lower sets add 108 to y, so 20 becomes 128.
        const float textures[4][2] = {{10, 20}, {190, 20}, {10, 128}, {190, 128}};
        // For other assets x is 10 - 80 = -70 on the left and 30 + 80 = 110 on the right. Their y
        // is 60 + 20 = 80, and here the lower sets subtract 108, giving -28.
        const float others[4][2] = {{-70, 80}, {110, 80}, {-70, -28}, {110, -28}};
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(::testing::Message() << "set " << k);
            EXPECT_EQ(element(k, 40).x, textures[k][0]);
            EXPECT_EQ(element(k, 40).y, textures[k][1]);
            EXPECT_EQ(element(k, 41).x, others[k][0]);
            EXPECT_EQ(element(k, 41).y, others[k][1]);
        }
    }
}

TEST_F(HudStateTest, TwoPlayerLayoutMovesTheLowerSetAndFixesTheEggRow) {
    std::vector<uint16_t> entries = models(30);
    entries[5] = hud_texture_asset(7);
    write_hud_template(rdram(), 40, {.asset = 5});
    write_hud_template(rdram(), 41, {.asset = 6});
    write_hud_two_player_layout(rdram(), {{40, 10, 20}, {41, 30, 40}});
    // Element 50 takes its x from this variable; its template would have given 50.
    recomp::write_f32(rdram(), hud_two_player_x_50, 33.0f);
    init_hud(entries, 1, 2);
    EXPECT_EQ(element(0, 40).y, 20.0f);
    EXPECT_EQ(element(1, 40).y, 128.0f);
    // The same rule as with four players: 60 + 40 = 100 in the upper set and 100 - 108 = -8 in the
    // lower, while x stays as the entry has it.
    EXPECT_EQ(element(0, 41).y, 100.0f);
    EXPECT_EQ(element(1, 41).y, -8.0f);
    EXPECT_EQ(element(1, 41).x, 30.0f);
    EXPECT_EQ(element(1, 50).x, 33.0f);
    EXPECT_EQ(element(1, 50).y, 17.0f);
    EXPECT_EQ(element(0, 46).counter, 3);
}

TEST_F(HudStateTest, LayoutEntriesNamingNoElementAreSkipped) {
    write_hud_four_player_layout(rdram(), {{70, 10, 20, 30}, {-5, 1, 1, 1}, {3, 10, 20, 30}});
    init_hud(models(30), 3, 4);
    // Element 70 of the last set would begin 70 * 32 = 2240 bytes into it, 352 past its end, which
    // is inside the 0x200 bytes scanned here.
    const uint32_t after = set_address(3) + 1888;
    for (uint32_t a = after; a < after + 0x200; a += 4) {
        ASSERT_EQ(recomp::read_u32(rdram(), a), 0u) << std::hex << a;
    }
    EXPECT_EQ(element(0, 3).x, -70.0f); // the entry after them still applies
}

TEST_F(HudStateTest, SplitScreensShrinkElementsOutsideTheKeptList) {
    std::vector<uint16_t> entries = models(60);
    for (uint32_t n = 0; n < hud_set_elements; ++n) {
        // With every scale at 2.0, a shrunk element reads 1.5 and a kept one 2.0. Asset 59 is the
        // last of the 60 entries and none of the numbers that get renamed.
        write_hud_template(rdram(), n, {.asset = 60 - 1, .scale = 2.0f});
    }
    const struct {
        uint32_t n;
        int16_t asset, renamed;
    } renames[] = {{4, 9, 10}, {5, 4, 15}, {6, 11, 12}, {7, 18, 28}};
    for (const auto& r : renames) {
        // These elements switch to another asset in a split screen, such as 9 to 10 for element 4,
        // and keep their full scale.
        write_hud_template(rdram(), r.n, {.asset = r.asset, .scale = 2.0f});
    }
    write_hud_template(rdram(), 8, {.asset = 54, .scale = 2.0f});
    recomp::write_f64(rdram(), hud_multiplayer_scale, 0.6);
    init_hud(entries, 1, 2);
    const std::vector<uint32_t> kept = {0, 1, 2, 3, 37, 47, 48, 50, 51, 52, 53, 54, 55};
    // Elements 4 to 8 have templates of their own and are checked after this loop. The loop reads
    // set 1 and the later checks set 0, so both sets are looked at.
    for (uint32_t n = 9; n < hud_set_elements; ++n) {
        if (n == 20) {
            continue; // the balloon counter keeps its one-player look
        }
        SCOPED_TRACE(::testing::Message() << "element " << n);
        const bool keeps = std::find(kept.begin(), kept.end(), n) != kept.end();
        EXPECT_EQ(element(1, n).scale, keeps ? 2.0f : 1.5f);
    }
    for (const auto& r : renames) {
        SCOPED_TRACE(::testing::Message() << "element " << r.n);
        EXPECT_EQ(element(0, r.n).asset, r.renamed);
        EXPECT_EQ(element(0, r.n).scale, 2.0f);
    }
    // The multiplier is stored as a double, so the product is formed in double precision and
    // narrowed afterwards, as the expected value does.
    EXPECT_EQ(element(0, 8).scale, static_cast<float>(2.0 * 0.6));
    EXPECT_EQ(element(0, 20).asset, 18);
    EXPECT_EQ(element(0, 21).asset, 9);
    EXPECT_EQ(element(0, 2).last_value, 1);
}

TEST_F(HudStateTest, PalConsolesScaleInDoublePrecisionAndMoveLeft) {
    set_tv_type(0);
    std::vector<uint16_t> entries = models(30);
    entries[5] = hud_texture_asset(7);
    // Three elements share one position, so any difference between their results comes from the
    // index or the kind of asset.
    write_hud_template(rdram(), 10, {.asset = 5, .x = 30.0f, .y = 100.3f});
    write_hud_template(rdram(), 11, {.asset = 6, .x = 30.0f, .y = 100.3f});
    write_hud_template(rdram(), 40, {.asset = 6, .x = 30.0f, .y = 100.3f});
    recomp::write_f64(rdram(), hud_pal_y_scale, 1.1);
    init_hud(entries);
    const float scaled = static_cast<float>(static_cast<double>(100.3f) * 1.1);
    ASSERT_NE(scaled, 100.3f * 1.1f); // the case tells double from single precision
    EXPECT_EQ(element(0, 11).y, scaled);
    EXPECT_EQ(element(0, 11).x, 26.0f);
    // The offset of 10 is applied after scaling: about 110.33 becomes 100.33 here and 120.33 for
    // element 40. Applied before, it would have grown to 11.
    EXPECT_EQ(element(0, 10).y, scaled - 10.0f);
    EXPECT_EQ(element(0, 40).y, scaled + 10.0f);
    // The same variable reads 51 in the reset test, which leaves the TV type alone.
    EXPECT_EQ(recomp::read_u8(rdram(), hud_minimap_fade_max), 61);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_pak_message_y), 209);
}

TEST_F(HudStateTest, RaceTypeAndModeShifts) {
    const struct {
        const char* name;
        int32_t race_type;
        bool time_trial, challenge;
        // Shifts are added to the template x, which equals the index: in the time trial element 7
        // goes from 7 to -18 and element 16 from 16 to -42.
        float banana_dx, lap_dx;
    } cases[] = {
        {"time trial", 0, true, false, -25.0f, -58.0f},
        {"boss", 8, false, false, -120.0f, 28.0f},
        {"treasure alone", 0x41, false, false, -10.0f, 0.0f},
        {"hub challenge", 0, false, true, 0.0f, 28.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three answers are replaced for each case, so none carries over from the case before.
        log_.actions["level_type"] = [t = c.race_type](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, t); };
        log_.actions["is_in_time_trial"] = [t = c.time_trial](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, t ? 1 : 0);
        };
        log_.actions["is_dav_challenge"] = [t = c.challenge](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, t ? 1 : 0);
        };
        init_hud(models(30));
        EXPECT_EQ(element(0, 7).x, 7.0f + c.banana_dx);
        EXPECT_EQ(element(0, 16).x, 16.0f + c.lap_dx);
    }
}

TEST_F(HudStateTest, ArenaRacesTurnTheTwoPlayerOptionOffAndGiveItBack) {
    recomp::write_s8(rdram(), hud_setting_table + 1, 1);
    recomp::write_s8(rdram(), hud_setting_table + 4, 1);
    log_.actions["level_type"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x40); };
    init_hud(models(30), 1, 2);
    EXPECT_EQ(call<int32_t>(hud_setting), 0);
    log_.actions["level_type"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0); };
    // Rebuilding the elements alone is enough to bring the option back; no second init_hud is
    // needed once the race type has changed.
    call(hud_init_element);
    EXPECT_EQ(call<int32_t>(hud_setting), 1);
}

TEST_F(HudStateTest, AccessorsReadAndWriteTheirBytes) {
    recomp::write_u8(rdram(), hud_in_place, 1);
    EXPECT_EQ(call<int32_t>(race_starting), 1);
    // The argument says visible and the byte says hidden, so the value is stored inverted.
    call(hud_visibility, 0);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_hidden), 1);
    call(hud_visibility, 1);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_hidden), 0);
    recomp::write_s8(rdram(), hud_race_start_stage, 2);
    call(hud_reset_race_start);
    EXPECT_EQ(recomp::read_s8(rdram(), hud_race_start_stage), 0);
}

TEST_F(HudStateTest, FreeReleasesEachLoadedAssetByKindThenTheBlocks) {
    const std::vector<uint16_t> entries = {hud_texture_asset(1), hud_sprite_asset(2), hud_model_asset(3),
                                           hud_object_asset(4), hud_model_asset(5)};
    init_hud(entries);
    const uint32_t words = recomp::read_u32(rdram(), hud_assets);
    const uint32_t table = recomp::read_u32(rdram(), hud_asset_table);
    const uint32_t sets = set_address(0);
    // Distinct marker values let each release be matched to its entry. The fifth word is not given
    // one, and no release is expected for it.
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::write_u32(rdram(), words + 4 * i, 0x100 + i);
    }
    forget();
    call(hud_free);
    // The order matters: assets go first, in table order, while the words and the table that tells
    // their kinds still exist, and the words block is the last one freed.
    EXPECT_EQ(calls(), (std::vector<game_test::Call>{{"tex_free", {0x100}},
                                                     {"sprite_free", {0x101}},
                                                     {"free_3d_model", {0x102}},
                                                     {"free_object", {0x103}},
                                                     {"mempool_free", {sets}},
                                                     {"mempool_free", {table}},
                                                     {"mempool_free", {words}},
                                                     {"gParticlePtrList_flush", {}}}));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(recomp::read_u32(rdram(), words + 4 * i), 0u);
    }
    EXPECT_EQ(recomp::read_s32(rdram(), hud_asset_count), 0);
}

TEST_F(HudStateTest, FreeWithNothingLoadedFreesOnlyTheBlocks) {
    init_hud(models(30));
    const uint32_t words = recomp::read_u32(rdram(), hud_assets);
    for (uint32_t i = 0; i < 30; ++i) {
        // A zero word means nothing is loaded, so the loop over the entries must not call any
        // release function.
        recomp::write_u32(rdram(), words + 4 * i, 0);
    }
    forget();
    call(hud_free);
    EXPECT_EQ(calls(), (std::vector<game_test::Call>{{"mempool_free", {set_address(0)}},
                                                     {"mempool_free", {table_area}},
                                                     {"mempool_free", {words}},
                                                     {"gParticlePtrList_flush", {}}}));
}

} // namespace
