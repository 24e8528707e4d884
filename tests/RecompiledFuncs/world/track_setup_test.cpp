// init_track and free_track: the recorded order of their steps, the wave count and
// its viewports, the edge-plane flag, the opening transition, the void's viewport
// count and the tear-down with and without a sky dome or waves.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "scene_calls.h"
#include "test_support/level_model_builder.h"

namespace track_setup_test {

namespace {

using namespace test_support;
using namespace game::data;
using game_test::Call;
namespace lh = game::records::level_header;
namespace seg = game::records::level_segment;
namespace lm = game::records::level_model;

constexpr uint32_t header = 0x80300000;
constexpr uint32_t first_block = 0x80600000;

// The level header the set-up reads, answered without a recorded call so that the
// traces show only the set-up's own steps; 0 leaves the real routine.
uint32_t answered_header = 0;

} // namespace

extern "C" void __real_level_header(uint8_t* rdram, recomp_context* ctx);
extern "C" void __wrap_level_header(uint8_t* rdram, recomp_context* ctx) {
    if (answered_header != 0) {
        recomp::set_result(ctx, answered_header);
    } else {
        __real_level_header(rdram, ctx);
    }
}

namespace {

class TrackSetupTest : public TrackTest {
protected:
    TrackSetupTest() { answered_header = header; }
    ~TrackSetupTest() override {
        scene_test::record(false);
        answered_header = 0;
    }

    // A level of three segments whose wave bytes are these.
    void load_level(std::vector<uint8_t> waves = {0, 5, 1}) {
        LevelModelPlan plan;
        plan.textures = {{0x8000}, {0x8001}};
        for (size_t i = 0; i < waves.size(); ++i) {
            LevelSegmentPlan s;
            s.batches = {floor_batch(static_cast<int16_t>(100 * i), 0, 100, 0)};
            s.water_waves = waves[i];
            plan.segments.push_back(s);
        }
        load(plan);
        log_.calls.clear();
        scene_test::record(true);
        scene_test::real = {"init_track", "free_track"};
        log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, next_block_);
            next_block_ += 0x10000;
        };
    }
    void run_init(int32_t model_index, int32_t layout, int32_t entrance = 1) {
        call(init_track, model_index, 12, layout, 2, entrance, 30, 31);
    }
    std::vector<std::string> names() const { return log_.names(); }
    std::vector<uint32_t> args_of(const std::string& name, size_t i = 0) const { return log_.named(name).at(i).args; }

    uint32_t next_block_ = first_block;
};

TEST_F(TrackSetupTest, InitTrackRunsItsStepsInOrder) {
    load_level();
    recomp::write_u8(rdram(), header + lh::void_flag, 1);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_u8(rdram(), header + lh::void_colour + k, static_cast<uint8_t>(10 + k));
    }
    std::vector<int32_t> halves;
    log_.actions["shadow_update"] = [&](uint8_t* memory, recomp_context*) {
        halves.push_back(recomp::read_s32(memory, ground_frame_half));
    };
    run_init(3, 0);
    std::vector<std::string> expected{"generate_track",      "is_in_two_player_adventure",
                                      "waves_init",          "cam_set_layout",
                                      "skydome_spawn",       "path_enable",
                                      "track_spawn_objects", "track_spawn_objects",
                                      "track_setup_racers",  "racerfx_alloc",
                                      "transition_begin",    "cam_set_layout"};
    for (int k = 0; k < 12; ++k) {
        expected.push_back("mempool_alloc_safe");
    }
    expected.insert(expected.end(), {"shadow_update", "shadow_update", "shadow_update", "shadow_update", "void_init"});
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(recomp::read_u32(rdram(), current_level_header), header);
    EXPECT_EQ(args_of("generate_track"), std::vector<uint32_t>{3});
    EXPECT_EQ(args_of("waves_init"), (std::vector<uint32_t>{model(), header, 1}));
    EXPECT_EQ(args_of("skydome_spawn"), std::vector<uint32_t>{12});
    EXPECT_EQ(args_of("track_spawn_objects", 0), (std::vector<uint32_t>{31, 0}));
    EXPECT_EQ(args_of("track_spawn_objects", 1), (std::vector<uint32_t>{30, 1}));
    EXPECT_EQ(args_of("track_setup_racers"), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(args_of("racerfx_alloc"), (std::vector<uint32_t>{72, 64}));
    EXPECT_EQ(args_of("transition_begin"), std::vector<uint32_t>{opening_transition});
    // Per slot: batch list, triangles, vertices, each with the level's colour tag.
    EXPECT_EQ(args_of("mempool_alloc_safe", 0), (std::vector<uint32_t>{3200, 0xFFFF00FF}));
    EXPECT_EQ(args_of("mempool_alloc_safe", 1), (std::vector<uint32_t>{12800, 0xFFFF00FF}));
    EXPECT_EQ(args_of("mempool_alloc_safe", 2), (std::vector<uint32_t>{20000, 0xFFFF00FF}));
    EXPECT_EQ(recomp::read_u32(rdram(), ground_batch_lists + 4), first_block + 0x30000);
    EXPECT_EQ(recomp::read_u32(rdram(), ground_vertex_buffers + 12), first_block + 0xB0000);
    EXPECT_EQ(args_of("shadow_update", 0), (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(args_of("shadow_update", 1), (std::vector<uint32_t>{2, 2, 0}));
    EXPECT_EQ(halves, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(recomp::read_s32(rdram(), ground_frame_half), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), void_colour + 2), 12);
    EXPECT_EQ(recomp::read_s32(rdram(), scroll_animation), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), scroll_animation + 4), 0x10000);
}

TEST_F(TrackSetupTest, WaveSegmentsAreCountedOnlyForOneOrTwoPlayers) {
    for (const int32_t layout : {0, 1, 2, 3}) {
        SCOPED_TRACE(layout);
        load_level({0, 5, 1});
        run_init(1, layout);
        const bool waves = layout <= 1;
        EXPECT_EQ(recomp::read_s32(rdram(), wave_segment_count), waves ? 2 : 0);
        EXPECT_EQ(log_.named("waves_init").size(), waves ? 1u : 0u);
        // The byte of value 5 is counted once and becomes 1.
        EXPECT_EQ(recomp::read_u8(rdram(), segment(1) + seg::water_waves), waves ? 1 : 5);
        if (waves) {
            EXPECT_EQ(args_of("waves_init")[2], static_cast<uint32_t>(layout + 1));
        }
        scene_test::record(false);
    }
}

TEST_F(TrackSetupTest, ATwoPlayerAdventureGivesTheWavesTwoViewportsInRaceTypesZeroAndBit0x40) {
    struct Case {
        int8_t race_type;
        uint32_t viewports;
    };
    for (const Case& c : std::vector<Case>{{0, 2}, {0x40, 2}, {0x41, 2}, {1, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.race_type));
        load_level();
        recomp::write_u8(rdram(), header + lh::race_type, static_cast<uint8_t>(c.race_type));
        log_.actions["is_in_two_player_adventure"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
        run_init(1, 0);
        EXPECT_EQ(args_of("waves_init")[2], c.viewports);
        scene_test::record(false);
    }
}

TEST_F(TrackSetupTest, RaceTypesSixAndSevenLeaveOutTheEdgePlanesBeforeTheGeometryIsBuilt) {
    for (const int8_t race_type : {0, 5, 6, 7, 8}) {
        SCOPED_TRACE(static_cast<int>(race_type));
        load_level();
        recomp::write_s32(rdram(), edge_planes_off, 1);
        recomp::write_u8(rdram(), header + lh::race_type, static_cast<uint8_t>(race_type));
        int32_t seen = -1;
        log_.actions["generate_track"] = [&](uint8_t* memory, recomp_context*) {
            seen = recomp::read_s32(memory, edge_planes_off);
        };
        run_init(1, 0);
        EXPECT_EQ(seen, race_type == 6 || race_type == 7 ? 1 : 0);
        scene_test::record(false);
    }
}

TEST_F(TrackSetupTest, OnlyModelZeroByEntranceZeroOpensWithTheSecondTransition) {
    struct Case {
        int32_t model, entrance;
        uint32_t descriptor;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0, first_opening_transition}, {0, 1, opening_transition}, {1, 0, opening_transition}}) {
        SCOPED_TRACE(testing::Message() << c.model << "/" << c.entrance);
        load_level();
        run_init(c.model, 0, c.entrance);
        EXPECT_EQ(args_of("transition_begin"), std::vector<uint32_t>{c.descriptor});
        scene_test::record(false);
    }
}

TEST_F(TrackSetupTest, TheVoidAndTheFinalLayoutFollowTheRacerSetUp) {
    load_level();
    recomp::write_u8(rdram(), header + lh::void_flag, 1);
    // A two-player adventure's racer set-up changes the layout to two viewports.
    log_.actions["track_setup_racers"] = [](uint8_t* memory, recomp_context*) {
        recomp::write_s32(memory, scene_viewports, 1);
    };
    run_init(1, 0);
    EXPECT_EQ(args_of("cam_set_layout", 0), std::vector<uint32_t>{0});
    EXPECT_EQ(args_of("cam_set_layout", 1), std::vector<uint32_t>{1});
    EXPECT_EQ(args_of("void_init"), std::vector<uint32_t>{2});
}

TEST_F(TrackSetupTest, FreeTrackReleasesEverythingInOrder) {
    struct Case {
        const char* what;
        uint32_t dome;
        int32_t waves;
    };
    for (const Case& c : std::vector<Case>{{"dome and waves", 0x80700000, 2}, {"neither", 0, 0}}) {
        SCOPED_TRACE(c.what);
        load_level();
        const uint32_t the_model = model();
        recomp::write_u32(rdram(), sky_dome_object, c.dome);
        recomp::write_s32(rdram(), wave_segment_count, c.waves);
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_u32(rdram(), ground_batch_lists + 4 * k, 0x80610000 + k);
        }
        call(free_track);
        std::vector<std::string> expected{"racerfx_free"};
        if (c.waves != 0) {
            expected.push_back("waves_free");
        }
        expected.insert(expected.end(),
                        {"tex_free", "tex_free", "mempool_free", "mempool_free", "mempool_free", "sprite_free"});
        for (int k = 0; k < 12; ++k) {
            expected.push_back("mempool_free");
        }
        expected.push_back("void_free");
        if (c.dome != 0) {
            expected.insert(expected.end(), {"free_object", "gParticlePtrList_flush"});
            EXPECT_EQ(args_of("free_object"), std::vector<uint32_t>{c.dome});
        }
        expected.push_back("free_all_objects");
        EXPECT_EQ(names(), expected);
        const uint32_t textures = recomp::read_u32(rdram(), the_model + lm::textures);
        EXPECT_EQ(args_of("tex_free", 1), std::vector<uint32_t>{recomp::read_u32(rdram(), textures + 8)});
        EXPECT_EQ(args_of("mempool_free", 0), std::vector<uint32_t>{recomp::read_u32(rdram(), level_model_block)});
        EXPECT_EQ(args_of("mempool_free", 3), std::vector<uint32_t>{0x80610000});
        EXPECT_EQ(args_of("sprite_free"),
                  std::vector<uint32_t>{recomp::read_u32(rdram(), the_model + lm::minimap_sprite)});
        EXPECT_EQ(recomp::read_u32(rdram(), current_level_model), 0u);
        scene_test::record(false);
        // The model stays loaded for the next case's pools.
        recomp::write_u32(rdram(), current_level_model, the_model);
    }
}

} // namespace

} // namespace track_setup_test
