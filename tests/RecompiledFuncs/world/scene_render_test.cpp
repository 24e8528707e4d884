// render_scene and its viewports, the sky dome and backgrounds, the track's texture
// animation and the spectator camera, over recorded calls.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "scene_calls.h"
#include "test_support/display_list.h"
#include "test_support/game_tables.h"
#include "test_support/level_model_builder.h"

namespace scene_render_test {

namespace {

using namespace test_support;
using namespace game::data;
using game_test::Call;
namespace lh = game::records::level_header;
namespace obj = game::records::object;
namespace cam = game::records::camera;
namespace th = game::records::texture_header;
namespace batch = game::records::triangle_batch;

// Fixed places in game memory for the records the tests build by hand. They must not overlap:
// header fields are written up to offset 0xC3, well below the camera at 0x200.
constexpr uint32_t header = 0x80300000, camera = 0x80300200, texture = 0x80300300, frame_texture = 0x80300340;
constexpr uint32_t heads = 0x80301000; // the caller's four write pointers
// The list area has 0x10000 bytes before the vertices begin, room for 8192 commands of 8 bytes.
constexpr uint32_t list_start = 0x80340000, vertices = 0x80350000, triangles = 0x80358000;
// Racer objects are placed 0x100 apart and their data 0x400 apart. The data area ends where
// `points` begins, 0x1000 bytes on, so a test can place at most four racers before the fifth one's
// data overwrites the spectate points.
constexpr uint32_t racer_list = 0x80302000, racers = 0x80303000, racer_data = 0x80304000;
constexpr uint32_t points = 0x80305000, dome = 0x80306000;

// Sets up a small two-segment level, a level header and a camera in game memory, then turns
// recording on. Tests change single fields, run a routine with `call` or `render`, and check both
// the memory it wrote and the calls in the inherited `log_`.
class SceneTest : public TrackTest {
protected:
    SceneTest() {
        // The pause query is one of the harness's wrapped game calls.
        game_test::faking_wrapped_game_calls = true;
        LevelModelPlan plan;
        plan.textures = {{0x8000}};
        LevelSegmentPlan s;
        s.batches = {floor_batch(0, 0, 100, 0)};
        // Two segments give the visibility test a valid index besides 0, and make 2 the first
        // index past the end.
        plan.segments = {s, s};
        load(plan);
        game_test::write_trig_tables(rdram(), 32768.0);
        recomp::write_u32(rdram(), current_level_header, header);
        // All ones in a slot means that the level has no such colour cycle. Tests that want one
        // write an address into a single slot, so the number of `update_colour_cycle` calls shows
        // which slots were taken as filled.
        for (uint32_t k = 0; k < 7; ++k) {
            recomp::write_u32(rdram(), header + lh::colour_cycles + 4 * k, 0xFFFFFFFF);
        }
        recomp::write_u32(rdram(), header + lh::pulsating_light, 0xFFFFFFFF);
        recomp::write_u32(rdram(), header + lh::background_texture, texture);
        recomp::write_u8(rdram(), texture + th::width, 16);
        recomp::write_u8(rdram(), texture + th::height, 8);
        // render_scene is given the addresses of these four words, not their values, so it can
        // store the advanced positions back. They are the command list, a second area at
        // 0x80360000, the vertices and the triangles.
        recomp::write_u32(rdram(), heads, list_start);
        recomp::write_u32(rdram(), heads + 4, 0x80360000);
        recomp::write_u32(rdram(), heads + 8, vertices);
        recomp::write_u32(rdram(), heads + 12, triangles);
        recomp::write_s32(rdram(), tv_type, 1);
        // -1 puts the camera outside every segment until a test places it in one.
        recomp::write_s16(rdram(), camera + cam::segment, -1);
        // Loading the level may have logged calls of its own; the tests count entries from an
        // empty log.
        log_.calls.clear();
        scene_test::record(true);
        // These are the routines under test. The tests call several of them directly, and without
        // an entry here such a call would end in the wrapper, which would log it and return
        // without running any of the code being checked.
        scene_test::real = {"render_scene",          "skydome_spawn",  "skydome_render", "trackbg_render_gradient",
                            "trackbg_render_flashy", "track_tex_anim", "ttcam_update"};
        // The result of `cam_set_layout` decides how many viewports a frame draws: 1 here, while
        // the split-screen tests replace it with 2 or 3.
        returns("cam_set_layout", 1);
        returns("cam_get_active_camera", camera);
        returns("cam_get_active_camera_no_cutscenes", camera);
        returns("cam_get_viewport_layout", 0);
        returns("set_animated_texture_header", frame_texture);
        // This call has two results, the list's address as return value and the number of racers
        // stored through its first argument. A plain `returns` would leave the count unwritten, so
        // an action writes it: no racers by default.
        log_.actions["get_racer_objects"] = [](uint8_t* memory, recomp_context* ctx) {
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), 0);
            recomp::set_result(ctx, racer_list);
        };
    }
    // The flags are global and would otherwise carry over into the next test. `record(false)` also
    // empties the set of real routines.
    ~SceneTest() override {
        scene_test::record(false);
        game_test::faking_wrapped_game_calls = false;
    }

    void returns(const std::string& name, uint32_t value) { log_.returns(name, value); }
    // Passes the four pointer addresses in the order the constructor filled them. Their contents
    // move on with each frame, so a second `render` in one test continues behind the first unless
    // the test resets them.
    void render(int32_t rate = 2) { call(render_scene, heads, heads + 4, heads + 8, heads + 12, rate); }
    // Keeps the order in which the calls were made, so comparing the result with a list also
    // checks the sequence, while calls outside `wanted` cannot disturb it.
    std::vector<Call> only(const std::set<std::string>& wanted) const {
        std::vector<Call> out;
        std::copy_if(log_.calls.begin(), log_.calls.end(), std::back_inserter(out),
                     [&](const Call& c) { return wanted.contains(c.name); });
        return out;
    }
    std::vector<std::string> names(const std::set<std::string>& wanted) const {
        std::vector<std::string> out;
        for (const Call& c : only(wanted)) {
            out.push_back(c.name);
        }
        return out;
    }
    // The commands from the list's start up to the position in `cursor`.
    std::vector<Command> commands(uint32_t cursor = heads) const {
        std::vector<Command> out;
        // The cursor points behind the last command, so the end is exclusive, and an untouched
        // cursor gives an empty result.
        for (uint32_t at = list_start; at < recomp::read_u32(rdram(), cursor); at += 8) {
            out.push_back({recomp::read_u32(rdram(), at), recomp::read_u32(rdram(), at + 4)});
        }
        return out;
    }
};

TEST_F(SceneTest, OneViewportFrameRunsItsStepsAndHandsThePointersBack) {
    // Offset 8 is the third of the seven slots. The other six stay at all ones, which is why
    // `update_colour_cycle` is expected just once.
    recomp::write_u32(rdram(), header + lh::colour_cycles + 8, 0x80307000);
    recomp::write_s16(rdram(), header + lh::weather, 1);
    recomp::write_s32(rdram(), ground_frame_half, 1);
    render(3);
    const std::set<std::string> steps{"cam_set_layout",      "is_game_paused",
                                      "shadow_update",       "update_colour_cycle",
                                      "rendermode_reset",    "rain_fog",
                                      "update_fog",          "scroll_particle_textures",
                                      "apply_fog",           "set_active_camera",
                                      "viewport_main",       "func_8002A31C",
                                      "mtx_world_origin",    "render_level_geometry_and_objects",
                                      "weather_clip_planes", "weather_update",
                                      "lensflare_render",    "hud_render_player",
                                      "viewport_reset"};
    // The set only filters; the vector on the right fixes the order. A step that runs twice, is
    // missing or changes places fails this comparison.
    EXPECT_EQ(names(steps),
              (std::vector<std::string>{"cam_set_layout", "is_game_paused", "shadow_update", "update_colour_cycle",
                                        "rendermode_reset", "rain_fog", "update_fog", "scroll_particle_textures",
                                        "apply_fog", "set_active_camera", "viewport_main", "func_8002A31C",
                                        "mtx_world_origin", "render_level_geometry_and_objects", "weather_clip_planes",
                                        "weather_update", "lensflare_render", "hud_render_player", "viewport_reset"}));
    const auto commands_written = commands();
    // An ASSERT, because the next lines take the first five commands and the last one, which would
    // read outside a shorter vector.
    ASSERT_GE(commands_written.size(), 9u);
    EXPECT_EQ(std::vector<Command>(commands_written.begin(), commands_written.begin() + 5),
              (std::vector<Command>{{0xBC000002, 0},
                                    {0xB6000000, 0x1000},
                                    {0xF9000000, 0x64},
                                    {0xFA000000, 0xFFFFFFFF},
                                    {0xFB000000, 0xFFFFFF00}}));
    // The frame closes with the same command it opened with.
    EXPECT_EQ(commands_written.back(), (Command{0xBC000002, 0}));
    // The caller's pointer and the scene's own list position must agree after the frame, or
    // whatever the caller appends next would overwrite commands or leave a gap.
    EXPECT_EQ(recomp::read_u32(rdram(), heads + 0), recomp::read_u32(rdram(), scene_display_list));
    EXPECT_EQ(recomp::read_s32(rdram(), ground_frame_half), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), sky_dome_visible), 1);
    // Arguments are logged as unsigned words: read as signed numbers these are -1 and -512.
    EXPECT_EQ(log_.named("weather_clip_planes")[0].args, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFE00}));
    EXPECT_EQ(recomp::read_u8(rdram(), header + 3), 1);
}

TEST_F(SceneTest, PausedFramesGiveZeroTicksToAnimationsButTheRateToRipplesAndTheHud) {
    recomp::write_u32(rdram(), header + lh::colour_cycles, 0x80307000);
    recomp::write_u32(rdram(), header + lh::pulsating_light, 0x80307100);
    // With a nonzero count of wave segments the frame calls the wave routines, which this test
    // needs for `waves_update` and `waves_visibility`.
    recomp::write_s32(rdram(), wave_segment_count, 1);
    log_.actions["is_game_paused"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    // A rate of 3 differs from the 0 expected while paused and from the viewport count of 1, so an
    // argument taken from the wrong source shows up.
    render(3);
    EXPECT_EQ(log_.named("waves_update")[0].args, std::vector<uint32_t>{0});
    EXPECT_EQ(log_.named("update_colour_cycle")[0].args[1], 0u);
    EXPECT_EQ(log_.named("update_pulsating_light_data")[0].args[1], 0u);
    EXPECT_EQ(log_.named("update_fog")[0].args, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(log_.named("scroll_particle_textures")[0].args, std::vector<uint32_t>{0});
    // The rate is the third argument here and the fifth of `hud_render_player` and
    // `waves_visibility`. These three still receive 3 in a paused frame.
    EXPECT_EQ(log_.named("shadow_update")[0].args, (std::vector<uint32_t>{2, 2, 3}));
    EXPECT_EQ(log_.named("hud_render_player")[0].args[4], 3u);
    EXPECT_EQ(log_.named("waves_visibility")[0].args[4], 3u);
}

TEST_F(SceneTest, OneViewportWithPlayerTwoInControlDrawsViewportOne) {
    returns("is_player_two_in_control", 1);
    render();
    // Comparing whole entries checks the count as well: a single viewport is drawn, and its index
    // is 1 instead of 0. Fog and the racer lookup below must use the same index.
    EXPECT_EQ(log_.named("set_active_camera"), (std::vector<Call>{{"set_active_camera", {1}}}));
    EXPECT_EQ(log_.named("apply_fog"), (std::vector<Call>{{"apply_fog", {1}}}));
    EXPECT_EQ(log_.named("get_racer_object_by_port"), (std::vector<Call>{{"get_racer_object_by_port", {1}}}));
    // With two viewports the check changes nothing.
    log_.calls.clear();
    // `is_player_two_in_control` still returns 1 here, so the layout is the only thing that
    // changed. Both viewports are drawn, starting from index 0.
    returns("cam_set_layout", 2);
    render();
    EXPECT_EQ(log_.named("set_active_camera").size(), 2u);
    EXPECT_EQ(log_.named("set_active_camera")[0].args, std::vector<uint32_t>{0});
}

TEST_F(SceneTest, SplitViewsDrawTheGradientAndNoWeather) {
    // The same header value makes the one-viewport frame call `weather_update`, so its absence
    // below comes from the number of viewports.
    recomp::write_s16(rdram(), header + lh::weather, 1);
    returns("cam_set_layout", 2);
    render();
    // The gradient, dome and flashy routines run for real in this fixture and so leave no entry of
    // their own. What remains is one group of three calls for each of the two viewports.
    EXPECT_EQ(names({"mtx_perspective", "trackbg_render_gradient", "func_80067D3C", "mtx_world_origin",
                     "skydome_render", "trackbg_render_flashy"}),
              (std::vector<std::string>{"mtx_perspective", "func_80067D3C", "mtx_world_origin", "mtx_perspective",
                                        "func_80067D3C", "mtx_world_origin"}));
    EXPECT_TRUE(log_.named("weather_update").empty());
}

TEST_F(SceneTest, RaceTypesAndTheHeaderRequestSetTheLevelSwitches) {
    // `request` is the header's anti-aliasing byte; `geometry` and `anti_aliasing` are the values
    // expected after a frame.
    struct Case {
        int8_t race_type;
        uint8_t request;
        uint8_t geometry;
        int32_t anti_aliasing;
    };
    // With no request, race type 0 draws the geometry without anti-aliasing, type 7 turns the
    // geometry off and anti-aliasing on, and type 6 only turns anti-aliasing on. The last row
    // shows that the header's request is enough for type 0.
    for (const Case& c : std::vector<Case>{{0, 0, 1, 0}, {7, 0, 0, 1}, {6, 0, 1, 1}, {0, 1, 1, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.race_type));
        // Reset in each pass, since the second row leaves a 1 behind that would satisfy the later
        // rows without any work by the routine.
        recomp::write_s32(rdram(), scene_anti_aliasing, 0);
        recomp::write_u8(rdram(), header + lh::race_type, static_cast<uint8_t>(c.race_type));
        recomp::write_u8(rdram(), header + lh::anti_aliasing, c.request);
        render();
        EXPECT_EQ(recomp::read_u8(rdram(), level_geometry_switch), c.geometry);
        EXPECT_EQ(recomp::read_s32(rdram(), scene_anti_aliasing), c.anti_aliasing);
    }
}

TEST_F(SceneTest, TheAnimatedBackgroundScrollsAndWraps) {
    // 0xFF is -1 as a signed byte and selects the animated background in place of the sky dome.
    recomp::write_u8(rdram(), header + lh::background_kind, 0xFF);
    // Horizontal and vertical scroll speed per tick, kept as signed bytes at 0xA2 and 0xA3. The
    // matching offsets are at 0xA8 and 0xAA.
    recomp::write_s8(rdram(), header + 0xA2, 100);
    recomp::write_s8(rdram(), header + 0xA3, 0);
    // Width 16 and height 8: offsets wrap at 8192 and 4096.
    recomp::write_s16(rdram(), header + 0xA8, 8000);
    recomp::write_s16(rdram(), header + 0xAA, 1234);
    render(3);
    // Three ticks at speed 100 add 300: 8000 + 300 = 8300, which wraps to 108. The vertical speed
    // is 0 and 1234 lies below 4096, so the other offset keeps its value.
    EXPECT_EQ(recomp::read_s16(rdram(), header + 0xA8), (8000 + 300) & 8191);
    EXPECT_EQ(recomp::read_s16(rdram(), header + 0xAA), 1234);
    EXPECT_EQ(log_.named("tex_animate_texture")[0].args,
              (std::vector<uint32_t>{texture, scroll_animation + 4, scroll_animation, 3}));
    EXPECT_EQ(log_.named("gfx_init_basic_xlu").size(), 1u); // the flashy background was drawn
}

TEST_F(SceneTest, TheFourthQuarterOfAThreePlayerGame) {
    // `type` and `hud` are what `level_type` and `hud_setting` return. `camera` says whether a
    // fourth camera is made active, and `drawn` whether the fourth quarter also gets a picture and
    // its caption.
    struct Case {
        const char* what;
        int32_t type;
        int32_t hud;
        bool camera, drawn;
    };
    for (const Case& c : std::vector<Case>{{"spectator view", 0, 0, true, true},
                                           {"HUD option: camera only", 0, 1, true, false},
                                           {"race type 0x41: nothing", 0x41, 0, false, false}}) {
        SCOPED_TRACE(c.what);
        log_.calls.clear();
        returns("cam_set_layout", 3);
        returns("level_type", static_cast<uint32_t>(c.type));
        returns("hud_setting", static_cast<uint32_t>(c.hud));
        // The caption position checked below, 166 and 138, is the one for this value; the fixture
        // starts with 1.
        recomp::write_s32(rdram(), tv_type, 0);
        render();
        // The three players' viewports account for three calls, and the spectator view adds the
        // fourth. Fog is counted the same way but depends on `drawn`, because the camera can be
        // updated without its view being shown.
        EXPECT_EQ(log_.named("set_active_camera").size(), c.camera ? 4u : 3u);
        EXPECT_EQ(log_.named("cam_get_active_camera_no_cutscenes").size(), c.camera ? 1u : 0u);
        EXPECT_EQ(log_.named("apply_fog").size(), c.drawn ? 4u : 3u);
        const auto text = log_.named("draw_text");
        // An ASSERT, since the block below reads the first entry.
        ASSERT_EQ(text.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(text[0].args, (std::vector<uint32_t>{scene_display_list, 166, 138, spectator_text, 0}));
            // Four views but three HUD calls: the spectator view has none of its own.
            EXPECT_EQ(log_.named("hud_render_player").size(), 3u);
            EXPECT_EQ(log_.named("disable_cutscene_camera").size(), 1u);
        }
    }
}

TEST_F(SceneTest, TheViewportsCameraSetsTheVisibilityRowAndTheWaveCentre) {
    recomp::write_s32(rdram(), wave_segment_count, 1);
    recomp::write_s16(rdram(), camera + cam::segment, 1);
    recomp::write_f32(rdram(), camera + cam::x, 7.9f);
    // Two racers: player 1 first, then a computer racer; viewport 0 takes the last one.
    for (uint32_t i = 0; i < 2; ++i) {
        recomp::write_u32(rdram(), racer_list + 4 * i, racers + 0x100 * i);
        recomp::write_u32(rdram(), racers + 0x100 * i + obj::behaviour_data, racer_data + 0x400 * i);
        // The first halfword of the racer data is the player index. Racer 0 gets 1 and racer 1
        // gets -1, so neither matches viewport 0, and the search ends on the last racer in the
        // list.
        recomp::write_s16(rdram(), racer_data + 0x400 * i, static_cast<int16_t>(i == 0 ? 1 : -1));
        recomp::write_f32(rdram(), racers + 0x100 * i + obj::x_position, 100.0f * static_cast<float>(i + 1));
    }
    log_.actions["get_racer_objects"] = [](uint8_t* memory, recomp_context* ctx) {
        recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), 2);
        recomp::set_result(ctx, racer_list);
    };
    call(initialise_player_viewport_vars, 4);
    // The row comes from a halfword in the record of the segment the camera is in, here segment 1.
    EXPECT_EQ(recomp::read_s32(rdram(), visibility_row), recomp::read_s16(rdram(), segment(1) + 0x28));
    // The wave centre is the second racer's x as a whole number, 200, and the last argument is the
    // rate passed in. The camera's own position, checked next, keeps its fraction.
    EXPECT_EQ(log_.named("waves_visibility")[0].args, (std::vector<uint32_t>{200, 0, 0, 0, 4}));
    EXPECT_EQ(recomp::read_f32(rdram(), scene_camera_position), 7.9f);
    EXPECT_EQ(recomp::read_u8(rdram(), header + 3), 1);
    // Viewport 1 takes player 1's racer; camera mode 7 takes the camera.
    log_.calls.clear();
    returns("get_current_viewport", 1);
    call(initialise_player_viewport_vars, 4);
    EXPECT_EQ(log_.named("waves_visibility")[0].args[0], 100u);
    log_.calls.clear();
    // In this mode the racers are ignored although viewport 1 still has a matching one. The
    // camera's x of 7.9 is cut to 7, not rounded to 8.
    recomp::write_s16(rdram(), camera + cam::mode, 7);
    // The level has segments 0 and 1 only, so index 2 is out of range and the row must become -1.
    recomp::write_s16(rdram(), camera + cam::segment, 2);
    call(initialise_player_viewport_vars, 4);
    EXPECT_EQ(log_.named("waves_visibility")[0].args[0], 7u);
    EXPECT_EQ(recomp::read_s32(rdram(), visibility_row), -1);
}

TEST_F(SceneTest, TheForwardDirectionIsMinusZTurnedByTheCamera) {
    // Set by hand, because the routine is called on its own here and reads the camera through this
    // pointer.
    recomp::write_u32(rdram(), scene_camera, camera);
    // A quarter turn, with 0x10000 units to the full circle, takes the direction from the Z axis
    // onto the X axis.
    recomp::write_s16(rdram(), camera + cam::yaw, 0x4000);
    call(compute_scene_camera_transform_matrix);
    const int32_t x = recomp::read_s32(rdram(), camera_forward), z = recomp::read_s32(rdram(), camera_forward + 8);
    // The components are 16.16 fixed point, so a unit length is 65536. The absolute value leaves
    // open to which side the turn goes.
    EXPECT_EQ(std::abs(x), 65536);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(recomp::read_s32(rdram(), camera_forward + 4), 0);
}

// ---- Sky dome and backgrounds -----------------------------------------------------------

TEST_F(SceneTest, TheSkyDomeIsSpawnedFromATemporaryEntry) {
    // An id of -1 means no dome: the object pointer stays null, nothing is spawned, and the render
    // call below has to cope with the null pointer.
    call(skydome_spawn, -1);
    EXPECT_EQ(recomp::read_u32(rdram(), sky_dome_object), 0u);
    EXPECT_TRUE(log_.named("spawn_object").empty());
    call(skydome_render);
    EXPECT_TRUE(log_.named("render_object").empty());

    std::vector<uint8_t> entry;
    // The entry is read inside the action, while the call is still running. After the return its
    // memory may already hold something else, so looking at it later would prove nothing.
    log_.actions["spawn_object"] = [&](uint8_t* memory, recomp_context* ctx) {
        for (uint32_t k = 0; k < 8; ++k) {
            entry.push_back(recomp::read_u8(memory, recomp::arg<uint32_t>(ctx, 0) + k));
        }
        recomp::set_result(ctx, dome);
    };
    // A nonzero value, so that the clearing checked below can be seen.
    recomp::write_u32(rdram(), dome + obj::spawn_entry, 0x1234);
    call(skydome_spawn, 0x105);
    // The id 0x105 does not fit into one byte: 0x05 is stored in the first, and the second reads
    // 0x88. The remaining six bytes must be zero.
    EXPECT_EQ(entry, (std::vector<uint8_t>{0x05, 0x88, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log_.named("spawn_object")[0].args[1], 2u);
    EXPECT_EQ(recomp::read_u32(rdram(), sky_dome_object), dome);
    // The new object must not keep a pointer to the entry, which does not outlive the spawning.
    EXPECT_EQ(recomp::read_u32(rdram(), dome + obj::spawn_entry), 0u);
    EXPECT_EQ(recomp::read_s16(rdram(), dome + obj::object_type), -1);
}

TEST_F(SceneTest, TheDomeFollowsTheCameraOnlyForBackgroundZero) {
    recomp::write_u32(rdram(), sky_dome_object, dome);
    recomp::write_f32(rdram(), camera + cam::x, 50.0f);
    // 5 comes first on purpose: the dome's position is not reset between the passes, so after
    // background 0 has moved it to 50 an unmoved dome could no longer be told apart.
    for (const int8_t background : {5, 0}) {
        SCOPED_TRACE(static_cast<int>(background));
        recomp::write_s8(rdram(), header + lh::background_kind, background);
        recomp::write_s32(rdram(), sky_dome_visible, 1);
        call(skydome_render);
        EXPECT_EQ(recomp::read_f32(rdram(), dome + obj::x_position), background == 0 ? 50.0f : 0.0f);
    }
    EXPECT_EQ(log_.named("render_object").size(), 2u);
    // A hidden dome is not drawn, so the count stays at 2, but `mtx_world_origin` is still called
    // and reaches 3.
    recomp::write_s32(rdram(), sky_dome_visible, 0);
    call(skydome_render);
    EXPECT_EQ(log_.named("render_object").size(), 2u);
    EXPECT_EQ(log_.named("mtx_world_origin").size(), 3u);
}

TEST_F(SceneTest, TheGradientSpansTheViewHeight) {
    struct Case {
        int32_t tv, layout;
        int16_t height;
    };
    // Two colour bytes of the header that end up at opposite edges: 0xBE as red at the top, 0xC3
    // as blue at the bottom.
    recomp::write_u8(rdram(), header + 0xBE, 0x10);
    recomp::write_u8(rdram(), header + 0xC3, 0x20);
    // The height depends on both values: 180 for television type 0 and 150 for type 1, each halved
    // in layout 1. The vertices run from minus to plus this height.
    for (const Case& c : std::vector<Case>{{0, 1, 90}, {0, 0, 180}, {1, 0, 150}, {1, 1, 75}}) {
        SCOPED_TRACE(testing::Message() << c.tv << "/" << c.layout);
        // The routine advances all three positions, so each pass puts them back to check the same
        // addresses.
        recomp::write_u32(rdram(), scene_display_list, list_start);
        recomp::write_u32(rdram(), scene_vertices, vertices);
        recomp::write_u32(rdram(), scene_triangles, triangles);
        recomp::write_s32(rdram(), tv_type, c.tv);
        returns("cam_get_viewport_layout", static_cast<uint32_t>(c.layout));
        call(trackbg_render_gradient);
        EXPECT_EQ(recomp::read_s16(rdram(), vertices + 2), -c.height);
        // Vertices take 10 bytes, with y at offset 2 and the colour at 6 to 9, so offset 30 is the
        // fourth vertex, on the top edge.
        EXPECT_EQ(recomp::read_s16(rdram(), vertices + 30 + 2), c.height);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 30 + 6), 0x10); // top red
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 8), 0x20);      // bottom blue
        // Four vertices of 10 bytes and two triangles of 16 bytes were used: 40 and 32 bytes.
        EXPECT_EQ(recomp::read_u32(rdram(), scene_vertices), vertices + 40);
        EXPECT_EQ(recomp::read_u32(rdram(), scene_triangles), triangles + 32);
        EXPECT_EQ(recomp::read_u32(rdram(), list_start + 8), 0x05100020u);
    }
    EXPECT_EQ(recomp::read_u8(rdram(), triangles), 0x40);
    EXPECT_EQ(recomp::read_u8(rdram(), triangles + 16 + 1), 3);
}

TEST_F(SceneTest, TheFlashyBackgroundWithoutColourCyclesIsWhiteAndResetsNothing) {
    recomp::write_u32(rdram(), scene_display_list, list_start);
    recomp::write_u32(rdram(), scene_vertices, vertices);
    recomp::write_u32(rdram(), scene_triangles, triangles);
    recomp::write_u8(rdram(), header + 0xA0, 1);
    recomp::write_u8(rdram(), header + 0xA1, 1);
    // The sky follows the camera's height: 10 here plus 192 gives the 202 expected for the centre
    // vertex.
    recomp::write_f32(rdram(), camera + cam::y, 10.0f);
    // The texture brings a command list of its own. Three commands of 8 bytes are 24, the 0x18 in
    // the first expected command, whose address is 0x80308000 without the top bit.
    recomp::write_s16(rdram(), frame_texture + th::list_count, 3);
    recomp::write_u32(rdram(), frame_texture + th::list, 0x80308000);
    // Fills the table of vertex numbers, three for each of eight triangles. The remainder by 9
    // keeps each number inside the nine vertices the routine writes.
    for (uint32_t k = 0; k < 24; ++k) {
        recomp::write_u8(rdram(), 0x800DCE9C + k, static_cast<uint8_t>(k % 9));
    }
    call(trackbg_render_flashy);
    // The fixture leaves all colour cycles absent, which gives full white for the first colour;
    // the second has the same white with zero alpha.
    EXPECT_EQ(log_.named("gfx_init_basic_xlu")[0].args,
              (std::vector<uint32_t>{scene_display_list, 1, 0xFFFFFFFF, 0xFFFFFF00}));
    // `gfx_init_basic_xlu` is faked and writes nothing, so the list holds only what the routine
    // itself adds. `vertices` is aligned, so `vertices & 6` is 0 here.
    EXPECT_EQ(commands(scene_display_list),
              (std::vector<Command>{{0x07030018, 0x00308000},
                                    {0x04000000u | ((0x40u | (vertices & 6)) << 16) | 0xAA, 0x00350000},
                                    {0x05710080, 0x00358000},
                                    {0xE7000000, 0}}));
    // The centre vertex is 192 above the camera, opaque; the outer ring is clear.
    EXPECT_EQ(recomp::read_s16(rdram(), vertices + 4 * 10 + 2), 202);
    EXPECT_EQ(recomp::read_u8(rdram(), vertices + 4 * 10 + 9), 255);
    EXPECT_EQ(recomp::read_u8(rdram(), vertices + 5 * 10 + 9), 0);
    // Triangles take 16 bytes, with vertex numbers from byte 1 on. The second triangle starts at
    // the table's index 3, which holds 3.
    EXPECT_EQ(recomp::read_u8(rdram(), triangles + 16 + 1), 3); // the table's fourth entry
    // Nine vertices of 10 bytes, and below eight triangles of 16.
    EXPECT_EQ(recomp::read_u32(rdram(), scene_vertices), vertices + 90);
    EXPECT_EQ(recomp::read_u32(rdram(), scene_triangles), triangles + 128);
}

TEST_F(SceneTest, AnimatedBatchesKeepTheLowPositionBitsOnlyWithBit31) {
    // Two steps: the model's first word points to its texture table, whose first word points to
    // the header of texture 0.
    const uint32_t texture_header = recomp::read_u32(rdram(), recomp::read_u32(rdram(), model()));
    recomp::write_u16(rdram(), texture_header + th::frames, 4 * 256);
    recomp::write_u16(rdram(), texture_header + th::speed, 16);
    // Stands in for the real animation with a fixed step, so the test checks only how a batch's
    // position is packed and unpacked. 0x45 is 69, one whole frame of 64 plus 5.
    log_.actions["tex_animate_texture"] = [](uint8_t* memory, recomp_context* ctx) {
        const uint32_t position = recomp::arg<uint32_t>(ctx, 2);
        recomp::write_s32(memory, position, recomp::read_s32(memory, position) + 0x45);
    };
    // The two values differ in bit 31 alone.
    for (const uint32_t flags : {0x00010000u, 0x80010000u}) {
        SCOPED_TRACE(flags);
        const uint32_t b = recomp::read_u32(rdram(), segment(0) + game::records::level_segment::batches);
        recomp::write_u8(rdram(), b + batch::texture, 0);
        recomp::write_u32(rdram(), b + batch::flags, flags);
        recomp::write_u8(rdram(), b + batch::animation_low, 0x05);
        recomp::write_u8(rdram(), b + batch::animation_frame, 2);
        call(track_tex_anim, 1);
        // The position has the frame number above six low bits. With bit 31 it starts at 2 * 64 +
        // 5 = 133 and ends at 202, which is frame 3 and low bits 10. Without the bit the stored 5
        // is left out: 128 + 69 = 197, again frame 3, and the low byte still reads 5.
        const uint32_t before = 2u << 6 | ((flags >> 31) != 0 ? 5u : 0u);
        EXPECT_EQ(recomp::read_u8(rdram(), b + batch::animation_frame), (before + 0x45) >> 6);
        EXPECT_EQ(recomp::read_u8(rdram(), b + batch::animation_low), (flags >> 31) != 0 ? (before + 0x45) & 0x3F : 5u);
    }
}

// ---- The spectator camera ---------------------------------------------------------------

class SpectatorTest : public SceneTest {
protected:
    // Replaces the base fixture's empty racer list. The actions capture `this` and read the
    // members when they are called, so racers added later in a test are seen.
    SpectatorTest() {
        log_.actions["get_racer_objects"] = [this](uint8_t* memory, recomp_context* ctx) {
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), count_);
            recomp::set_result(ctx, racer_list);
        };
        // Indices outside 0 to `point_count_` - 1 give a null pointer, the game's answer for a
        // point that does not exist.
        log_.actions["spectate_object"] = [this](uint8_t*, recomp_context* ctx) {
            const auto i = recomp::arg<int32_t>(ctx, 0);
            recomp::set_result(ctx, i >= 0 && i < point_count_ ? points + 0x80 * static_cast<uint32_t>(i) : 0u);
        };
        // Alternates between the two angles by counting logged calls. A call is already in the log
        // when its action runs, so the first sees a count of 1 and gets the yaw angle, the second
        // gets the pitch. This needs two calls per update; clearing the log between updates keeps
        // the order.
        log_.actions["atan2s"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, aims_.empty() ? 0 : aims_[log_.named("atan2s").size() % 2 == 1 ? 0 : 1]);
        };
    }
    // Writes racer `i` or overwrites it. `rank` is the current position in the race, and
    // `fallback` the finishing position, which matters only for a finished racer.
    void put_racer(uint32_t i, int16_t player, int16_t rank, int8_t point, int8_t finished = 0, int16_t fallback = 0) {
        const uint32_t o = racers + 0x100 * i, d = racer_data + 0x400 * i;
        recomp::write_u32(rdram(), racer_list + 4 * i, o);
        recomp::write_u32(rdram(), o + obj::behaviour_data, d);
        recomp::write_s16(rdram(), d + game::records::racer_data::player_index, player);
        recomp::write_s16(rdram(), d + game::records::racer_data::display_position, rank);
        recomp::write_s8(rdram(), d + game::records::racer_data::spectate_index, point);
        recomp::write_s8(rdram(), d + game::records::racer_data::finished, finished);
        recomp::write_s16(rdram(), d + game::records::racer_data::finish_position, fallback);
        // The count only grows, so overwriting racer 0 later keeps the others in the list. Racers
        // should be added without gaps, since every index below the count is handed to the game.
        count_ = std::max<int32_t>(count_, static_cast<int32_t>(i + 1));
    }
    int16_t yaw() const { return recomp::read_s16(rdram(), camera + cam::yaw); }

    int32_t count_ = 0, point_count_ = 2;
    std::vector<int32_t> aims_{0x1000, 0x0200}; // the target yaw's angle, then the pitch
};

TEST_F(SpectatorTest, TheFirstUpdateNeitherCutsNorBlendsAndAimsExactly) {
    put_racer(0, 0, 1, 0);
    recomp::write_f32(rdram(), points + obj::x_position, 30.0f);
    call(ttcam_update, 2);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 0);
    // The camera looks back along the measured angle: 0x8000 - 0x1000 = 0x7000. The pitch is taken
    // as it is, and the position is copied from the spectate point.
    EXPECT_EQ(yaw(), 0x8000 - 0x1000);
    EXPECT_EQ(recomp::read_s16(rdram(), camera + cam::pitch), 0x0200);
    EXPECT_EQ(recomp::read_f32(rdram(), camera + cam::x), 30.0f);
    EXPECT_EQ(log_.named("spectate_nearest").size(), 1u);
}

TEST_F(SpectatorTest, ANewRacerAtTheSamePointBlendsAndAPointChangeCuts) {
    put_racer(0, 0, 2, 0);
    put_racer(1, 1, 1, 0); // player 2 leads at point 0
    // Starts 0x4000 short of the target yaw of 0x7000, so the part of the turn made in one update
    // can be read off.
    recomp::write_s16(rdram(), camera + cam::yaw, static_cast<int16_t>(0x7000 - 0x4000));
    call(ttcam_update, 2);
    // A blend of 180 ticks: divisor 16, 0x4000 / 16 = 0x400.
    EXPECT_EQ(yaw(), 0x7000 - 0x4000 + 0x400);
    // Racer 1 is followed because of its rank of 1, not its place in the list.
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_player), 1);
    // The blend starts at 180 and this update already uses up its two ticks.
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 178);
    // The blend runs out; the next update aims exactly.
    recomp::write_s32(rdram(), ttcam_blend, 1);
    call(ttcam_update, 2);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 0);
    call(ttcam_update, 2);
    EXPECT_EQ(yaw(), 0x7000);
    // The leader moves to point 1: a cut.
    recomp::write_s32(rdram(), ttcam_blend, 100);
    recomp::write_s8(rdram(), racer_data + 0x400 + game::records::racer_data::spectate_index, 1);
    call(ttcam_update, 2);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_point), 1);
}

TEST_F(SpectatorTest, NoSpectatePointOrNoQualifyingRacerLeavesTheCamera) {
    put_racer(0, 0, 1, 5); // point 5 does not exist
    // Differs from the racer's point, so the update notices a change of point; the stored value
    // must still stay at 1 because point 5 gives no object.
    recomp::write_s32(rdram(), ttcam_point, 1);
    recomp::write_s16(rdram(), camera + cam::yaw, 123);
    call(ttcam_update, 2);
    EXPECT_EQ(yaw(), 123);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_point), 1);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 0); // the bookkeeping still ran: a cut

    // Only a finished racer whose +0x1AC is not 1: nothing to follow.
    log_.calls.clear();
    put_racer(0, 0, 1, 0, 1, 2);
    // Unlike the case above, the update ends before it touches the blend, so the 50 has to
    // survive.
    recomp::write_s32(rdram(), ttcam_blend, 50);
    call(ttcam_update, 2);
    EXPECT_EQ(yaw(), 123);
    EXPECT_EQ(recomp::read_s32(rdram(), ttcam_blend), 50);
    EXPECT_EQ(log_.named("spectate_nearest").size(), 1u);
    EXPECT_TRUE(log_.named("spectate_object").empty());
    // With +0x1AC = 1 it is the fallback.
    put_racer(0, 0, 1, 0, 1, 1);
    call(ttcam_update, 2);
    // The log was not cleared after the previous update, which made no such call, so the single
    // entry belongs to this one.
    EXPECT_EQ(log_.named("spectate_object").size(), 1u);
}

} // namespace

} // namespace scene_render_test
