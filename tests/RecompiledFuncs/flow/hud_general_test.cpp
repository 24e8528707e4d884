/*
 * Runs the general HUD pass, which handles what is not tied to one player's view: arena widgets,
 * the texture batch, the minimap and the release of assets that go undrawn. The widgets are fakes
 * that log their calls, so the pass is judged largely by which calls it makes, in what order and
 * for which racer. Race type, level flags, layout, viewport count and racers are written before a
 * pass to steer it. A request for the current level model is taken as the sign that the minimap
 * was drawn.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;

namespace {

class GeneralPassTest : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        set_laps(3, 0);
        recomp::write_s8(rdram(), hud_setting_table, 1);
    }
    void pass(int32_t rate = 1) { call(hud_render_general, pointers, pointers + 4, pointers + 8, rate); }
    // hud_assets holds the address of the table and not the table itself, so a lookup reads twice:
    // the base first, then word i, four bytes each.
    uint32_t asset_word(int32_t i) const {
        return recomp::read_u32(rdram(), recomp::read_u32(rdram(), hud_assets) + 4 * static_cast<uint32_t>(i));
    }
    void load_asset(int32_t i, uint32_t address) {
        recomp::write_u32(rdram(), recomp::read_u32(rdram(), hud_assets) + 4 * static_cast<uint32_t>(i), address);
    }
    bool minimap_drawn() const { return !log_.named("get_current_level_model").empty(); }
};

TEST_F(GeneralPassTest, AnAssetUndrawnFor61PassesIsReleasedOnThe61st) {
    recomp::write_u8(rdram(), level_header + lh::hud_flags, 1);
    load_asset(5, 0x80650000);
    load_asset(40, 0x80651000);
    const uint32_t preloaded = asset_word(1);
    // Without this check, an entry that was never loaded would look like a wrongly released one at
    // the end of the test.
    ASSERT_NE(preloaded, 0u);
    for (int32_t i = 0; i < 60; ++i) {
        pass();
    }
    EXPECT_TRUE(log_.named("sprite_free").empty());
    pass();
    EXPECT_EQ(first_args("sprite_free"), (std::vector<uint32_t>{0x80650000}));
    EXPECT_EQ(asset_word(5), 0u);
    // After 161 passes in all there is still one release: the freed entry reads 0 and is not freed
    // again, and the entries listed below stay loaded.
    for (int32_t i = 0; i < 100; ++i) {
        pass();
    }
    EXPECT_EQ(log_.named("sprite_free").size(), 1u);
    for (const int32_t kept : {40, 1, 8, 17, 23}) {
        EXPECT_NE(asset_word(kept), 0u) << "asset " << kept;
    }
}

TEST_F(GeneralPassTest, TheBatchIsDrawnOnceAfterTheArenaWidgetsAndEnded) {
    set_laps(1, 0x40);
    recomp::write_u8(rdram(), hud_viewport_count, 2);
    recomp::write_s32(rdram(), hud_layout, 1);
    // Entry 1 is the minimap option of layout 1; turning it off keeps get_current_level_model out
    // of the expected calls.
    recomp::write_s8(rdram(), hud_setting_table + 1, 0);
    log_.actions["hud_battle_portraits"] = [](uint8_t* rdram, recomp_context*) {
        recomp::write_s32(rdram, hud_texture_batch_count, 2);
        // The fake acts as a widget that has queued two entries. An entry takes 8 bytes, so +16 is
        // the first word past them, and the garbage put there must be 0 after the pass for the
        // batch to have an end.
        recomp::write_u32(rdram, hud_texture_batch + 16, 0xDEADBEEF);
    };
    pass();
    EXPECT_EQ(called({"hud_battle_portraits", "texrect_draw", "get_current_level_model"}),
              (std::vector<std::string>{"hud_battle_portraits", "texrect_draw"}));
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch + 16), 0u);

    clear();
    set_laps(1, 0);
    recomp::write_s8(rdram(), hud_setting_table + 1, 1);
    pass();
    EXPECT_TRUE(log_.named("texrect_draw").empty()); // nothing batched
    EXPECT_TRUE(minimap_drawn());                    // a two-player race with the minimap on
}

TEST_F(GeneralPassTest, MinimapGate) {
    // Each later row changes one condition of the first, apart from the three-player row, which
    // changes two: the post-race screen hides the minimap in layout 2 but not in layout 0.
    const struct {
        const char* what;
        uint8_t flags;
        int8_t finished;
        int16_t player;
        int32_t layout, postrace, cutscene_camera;
        int8_t setting;
        bool drawn;
    } cases[] = {
        {"everything allows it", 0, 0, 0, 0, 0, 0, 1, true},
        {"level without minimap", 1, 0, 0, 0, 0, 0, 1, false},
        {"every human finished", 0, 1, 0, 0, 0, 0, 1, false},
        {"only computer racers", 0, 0, -1, 0, 0, 0, 1, false},
        {"three players, post-race screen", 0, 0, 0, 2, 1, 0, 1, false},
        {"one player, post-race screen", 0, 0, 0, 0, 1, 0, 1, true},
        {"cutscene camera", 0, 0, 0, 0, 0, 1, 1, false},
        {"option off", 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        recomp::write_u8(rdram(), level_header + lh::hud_flags, c.flags);
        set_racers(1, {c.player});
        recomp::write_s8(rdram(), data(0) + rd::finished, c.finished);
        recomp::write_s32(rdram(), hud_layout, c.layout);
        // The option is kept per layout. Written to entry 0 alone, it would leave the layout 2 row
        // depending on a setting the case does not control.
        recomp::write_s8(rdram(), hud_setting_table + c.layout, c.setting);
        answer("is_postrace_viewport_active", c.postrace);
        answer("check_if_showing_cutscene_camera", c.cutscene_camera);
        pass();
        EXPECT_EQ(minimap_drawn(), c.drawn);
    }
}

TEST_F(GeneralPassTest, ThreePlayerBattleDrawsTheComputerRacerFromTheFourthSet) {
    std::vector<uint16_t> entries;
    for (uint16_t i = 0; i < 70; ++i) {
        entries.push_back(test_support::hud_sprite_asset(i));
    }
    init_hud(entries, 2, 3);
    set_laps(1, 0x40);
    recomp::write_u8(rdram(), level_header + lh::hud_flags, 1);
    const uint32_t fourth = set_address(3);
    for (const bool computer : {true, false}) {
        SCOPED_TRACE(computer ? "with a computer racer" : "without one");
        clear();
        // A pass that draws the computer racer leaves this pointer on the fourth set, so the next
        // round has to start from the first again.
        recomp::write_u32(rdram(), hud_current_elements, set_address(0));
        set_racers(4, {0, 1, 2, static_cast<int16_t>(computer ? -1 : 3)});
        recomp::write_s8(rdram(), data(3) + rd::character_id, 4);
        // The stored position 7, 9 gives way to 225, 165 for the draw and is put back afterwards,
        // which the checks below confirm.
        test_support::write_hud_element(rdram(), test_support::hud_element_address(fourth, 50), {.x = 7.0f, .y = 9.0f});
        pass();
        if (computer) {
            EXPECT_EQ(recomp::read_u32(rdram(), hud_current_elements), fourth);
            ASSERT_EQ(draws_.size(), 1u);
            EXPECT_EQ(draws_[0], (Draw{50, 60, 0, 225.0f, 165.0f, 0xFFFFFFFF}));
            EXPECT_EQ(first_args("hud_bananas"), (std::vector<uint32_t>{data(3)}));
            const auto back = test_support::read_hud_element(rdram(), test_support::hud_element_address(fourth, 50));
            EXPECT_EQ(back.x, 7.0f);
            EXPECT_EQ(back.y, 9.0f);
        } else {
            EXPECT_TRUE(draws_.empty());
            EXPECT_TRUE(log_.named("hud_bananas").empty());
        }
    }
}

TEST_F(GeneralPassTest, TwoPlayerTreasureStacksEveryRacersWidget) {
    set_laps(1, 0x41);
    recomp::write_u8(rdram(), level_header + lh::hud_flags, 1);
    recomp::write_u8(rdram(), hud_viewport_count, 2);
    recomp::write_s32(rdram(), hud_layout, 1);
    recomp::write_s8(rdram(), hud_setting_table + 1, 0);
    set_racers(4);
    put(50, {.x = 10.0f, .y = 20.0f});
    put(32, {.x = 30.0f, .y = 40.0f});
    std::vector<float> rows;
    log_.actions["hud_treasure"] = [&](uint8_t* rdram, recomp_context*) {
        // The y has to be sampled inside the fake, while the pass has it moved; by the end it is
        // back at 40.
        rows.push_back(recomp::read_f32(rdram, el(32) + game::records::hud_element::y));
    };
    pass();
    EXPECT_EQ(first_args("hud_treasure"), (std::vector<uint32_t>{data(0), data(1), data(2), data(3)}));
    // Rows are 55 apart: racer i is drawn at 40 + 55 * i, so the last gets 205. All four racers
    // appear although there are two viewports.
    EXPECT_EQ(rows, (std::vector<float>{40.0f, 95.0f, 150.0f, 205.0f}));
    EXPECT_EQ(get(32).y, 40.0f);
    EXPECT_EQ(get(50).y, 20.0f);
}

} // namespace
