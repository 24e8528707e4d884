// The calls of the scene code (fog, level drawing, sky, spectator camera, track
// set-up and scene drawing) into other modules, recorded by wrapping the real routines
// at link time: while a fixture sets `faking` (and a call log is active) each logs its
// name and arguments and returns 0 unless an action says otherwise; a routine named in
// `real` runs for real all the same.
#pragma once

#include <set>
#include <string>

#include "test_support/call_log.h"

// clang-format off
#define QMR_SCENE_WRAPPED_CALLS(X)                                                                                     \
    X(get_racer_objects, 1)                                                                                            \
    X(check_if_showing_cutscene_camera, 0)                                                                             \
    X(cam_get_cameras, 0)                                                                                              \
    X(get_settings, 0)                                                                                                 \
    X(get_first_active_object, 1)                                                                                      \
    X(get_object, 1)                                                                                                   \
    X(sort_objects_by_dist, 2)                                                                                         \
    X(render_object, 4)                                                                                                \
    X(shadow_render, 2)                                                                                                \
    X(watereffect_render, 2)                                                                                           \
    X(render_racer_shield, 4)                                                                                          \
    X(render_racer_magnet, 4)                                                                                          \
    X(func_80012C30, 0)                                                                                                \
    X(func_80012C3C, 1)                                                                                                \
    X(rendermode_reset, 1)                                                                                             \
    X(material_set, 4)                                                                                                 \
    X(material_set_blinking_lights, 4)                                                                                 \
    X(waves_render, 3)                                                                                                 \
    X(waves_block_hq, 1)                                                                                               \
    X(void_check, 3)                                                                                                   \
    X(func_80027568, 0)                                                                                                \
    X(get_current_viewport, 0)                                                                                         \
    X(get_projection_matrix_f32, 0)
// clang-format on

namespace scene_test {

inline bool faking = false;
inline std::set<std::string> real;

// Turns the recording on (once a fixture's set-up has run the real routines) or off.
inline void record(bool on) {
    faking = on;
    game_test::faking_world_calls = on;
    if (!on) {
        real.clear();
    }
}

// Records the scene's calls into `log` for the fixture's lifetime.
class SceneCalls {
public:
    explicit SceneCalls(game_test::CallLog& log) {
        game_test::active_log = &log;
        game_test::faking_world_calls = true;
        faking = true;
    }
    ~SceneCalls() {
        faking = false;
        real.clear();
        game_test::faking_world_calls = false;
        game_test::active_log = nullptr;
    }
    SceneCalls(const SceneCalls&) = delete;
    SceneCalls& operator=(const SceneCalls&) = delete;
};

} // namespace scene_test
