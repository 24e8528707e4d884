// A track's whole life on the real object core: init_track on a synthetic level with
// a sky dome and a few map objects, frames of obj_update and render_scene, then
// free_track; once the deferred frees have run both pools hold what they held before.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/level_header_builder.h"
#include "test_support/level_model_builder.h"
#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data;

constexpr uint32_t header_address = 0x80650000;
constexpr uint32_t settings_address = 0x80660000;
constexpr uint32_t heads = 0x80658000;
constexpr uint32_t list_area = 0x80700000, matrix_area = 0x80710000;
constexpr uint32_t vertex_area = 0x80712000, triangle_area = 0x80716000;

class TrackLifecycleTest : public ObjectTest {
protected:
    // Used slots of the main pool (0) and of the object pool (1).
    int32_t used_slots(uint32_t pool) const { return recomp::read_s32(rdram(), memory_pools + 16 * pool + 4); }
};

TEST_F(TrackLifecycleTest, InitFramesAndFreeLeaveThePoolsAsTheyWere) {
    LevelModelPlan level;
    level.textures = {{0x8000}};
    for (int i = 0; i < 2; ++i) {
        LevelSegmentPlan s;
        s.batches = {floor_batch(static_cast<int16_t>(100 * i), 0, 100, 0, 0)};
        level.segments.push_back(s);
    }
    ObjectRom rom;
    // The sky dome and the map's objects are of header 0, with one model slot of a kind
    // the drawing leaves out; the racers' effects (types 0x7E, 0x8D, 0x11B) animate a
    // 3D model of header 1.
    // Their draw distance of 1 keeps them out of the camera's view.
    rom.headers = {ObjectHeaderBuilder().models(9, {0}).build(),
                   ObjectHeaderBuilder().models(0, {0}).u16(game::records::object_header::draw_distance, 1).build()};
    rom.types.assign(0x120, 0);
    for (const uint32_t effect : {0x7Eu, 0x8Du, 0x11Bu}) {
        rom.types[effect] = 1;
    }
    rom.maps = {object_map({level_object_entry(1, 10, 0, 10, 8), level_object_entry(1, 150, 0, 50, 8)}),
                object_map({})};
    rom.level_models = {build_level_model(level)};
    start(rom);
    game_test::write_trig_tables(rdram());
    SettingsBuilder(4, 2).write(rdram(), settings_address);
    settings_ = settings_address;
    // A race type without racers, the sky dome of object type 0.
    LevelHeaderBuilder().race_type(6).write(rdram(), header_address);
    log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_address); };

    const int32_t main_before = used_slots(0), objects_before = used_slots(1);
    call(init_track, 0, 0, 0, 0, 1, 0, 1);
    EXPECT_NE(recomp::read_u32(rdram(), current_level_model), 0u);
    EXPECT_NE(recomp::read_u32(rdram(), sky_dome_object), 0u);
    const uint32_t cameras = call<uint32_t>(cam_get_cameras);
    recomp::write_f32(rdram(), cameras + game::records::camera::x, 5000.0f);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        call(obj_update, 2);
        call(gParticlePtrList_flush);
        recomp::write_u32(rdram(), heads, list_area);
        recomp::write_u32(rdram(), heads + 4, matrix_area);
        recomp::write_u32(rdram(), heads + 8, vertex_area);
        recomp::write_u32(rdram(), heads + 12, triangle_area);
        call(render_scene, heads, heads + 4, heads + 8, heads + 12, 2);
        EXPECT_GT(recomp::read_u32(rdram(), heads), list_area);
    }
    call(free_track);
    call(mempool_free_timer, 0);
    EXPECT_EQ(recomp::read_u32(rdram(), current_level_model), 0u);
    EXPECT_EQ(used_slots(0), main_before);
    EXPECT_EQ(used_slots(1), objects_before);
}

} // namespace
