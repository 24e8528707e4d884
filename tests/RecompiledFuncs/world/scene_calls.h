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
    X(cam_get_cameras, 0)
// clang-format on

namespace scene_test {

inline bool faking = false;
inline std::set<std::string> real;

// Records the scene's calls for the fixture's lifetime.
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
