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
    X(void_check, 3)                                                                                                   \
    X(func_80027568, 0)                                                                                                \
    X(get_current_viewport, 0)                                                                                         \
    X(get_projection_matrix_f32, 0)                                                                                    \
    X(generate_track, 1)                                                                                               \
    X(waves_init, 3)                                                                                                   \
    X(cam_set_layout, 1)                                                                                               \
    X(skydome_spawn, 1)                                                                                                \
    X(path_enable, 0)                                                                                                  \
    X(track_spawn_objects, 2)                                                                                          \
    X(track_setup_racers, 3)                                                                                           \
    X(racerfx_alloc, 2)                                                                                                \
    X(transition_begin, 1)                                                                                             \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(shadow_update, 3)                                                                                                \
    X(void_init, 1)                                                                                                    \
    X(is_in_two_player_adventure, 0)                                                                                   \
    X(racerfx_free, 0)                                                                                                 \
    X(waves_free, 0)                                                                                                   \
    X(tex_free, 1)                                                                                                     \
    X(mempool_free, 1)                                                                                                 \
    X(sprite_free, 1)                                                                                                  \
    X(void_free, 0)                                                                                                    \
    X(free_object, 1)                                                                                                  \
    X(gParticlePtrList_flush, 0)                                                                                       \
    X(free_all_objects, 0)                                                                                             \
    X(spawn_object, 2)                                                                                                 \
    X(cam_get_active_camera, 0)                                                                                        \
    X(cam_get_active_camera_no_cutscenes, 0)                                                                           \
    X(spectate_nearest, 2)                                                                                             \
    X(spectate_object, 1)                                                                                              \
    X(get_level_segment_index_from_position, 3)                                                                        \
    X(atan2s, 2)                                                                                                       \
    X(mtx_world_origin, 2)                                                                                             \
    X(gfx_init_basic_xlu, 4)                                                                                           \
    X(set_animated_texture_header, 2)                                                                                  \
    X(tex_animate_texture, 4)                                                                                          \
    X(waves_update, 1)                                                                                                 \
    X(waves_visibility_reset, 0)                                                                                       \
    X(waves_visibility, 5)                                                                                             \
    X(update_colour_cycle, 2)                                                                                          \
    X(update_pulsating_light_data, 2)                                                                                  \
    X(rain_fog, 0)                                                                                                     \
    X(update_fog, 2)                                                                                                   \
    X(apply_fog, 1)                                                                                                    \
    X(scroll_particle_textures, 1)                                                                                     \
    X(track_tex_anim, 1)                                                                                               \
    X(is_player_two_in_control, 0)                                                                                     \
    X(set_active_camera, 1)                                                                                            \
    X(viewport_main, 2)                                                                                                \
    X(func_8002A31C, 0)                                                                                                \
    X(trackbg_render_flashy, 0)                                                                                        \
    X(trackbg_render_gradient, 0)                                                                                      \
    X(skydome_render, 0)                                                                                               \
    X(mtx_perspective, 2)                                                                                              \
    X(func_80067D3C, 2)                                                                                                \
    X(render_level_geometry_and_objects, 0)                                                                            \
    X(weather_clip_planes, 2)                                                                                          \
    X(weather_update, 5)                                                                                               \
    X(lensflare_override, 1)                                                                                           \
    X(lensflare_render, 4)                                                                                             \
    X(get_racer_object_by_port, 1)                                                                                     \
    X(hud_setting, 0)                                                                                                  \
    X(disable_cutscene_camera, 0)                                                                                      \
    X(ttcam_update, 1)                                                                                                 \
    X(set_text_font, 1)                                                                                                \
    X(draw_text, 5)                                                                                                    \
    X(viewport_reset, 1)                                                                                               \
    X(update_envmap_position, 3)                                                                                       \
    X(hud_render_player, 5)                                                                                            \
    X(level_type, 0)
// clang-format on

namespace scene_test {

// The first of three conditions a wrapper tests: with this false the real routine runs, whatever
// the log and `real` hold. As an inline variable it is one object across all translation units, so
// the value a fixture sets is the one the wrappers in scene_calls.cpp read. It also outlives the
// fixture that set it, so each user has to switch it off again or the next test starts with faked
// calls.
inline bool faking = false;
// Wrappers look up their own name here, spelled exactly as in the list above; any other spelling
// changes nothing. A routine that runs for real leaves no entry in the log, but the wrapped
// routines it calls in turn do. With `skydome_render` in the set, for example, a test sees its
// work only through entries such as `render_object` and `mtx_world_origin`. The set is consulted
// at every faked call, so a test may change it between calls.
inline std::set<std::string> real;

// Turns the recording on (once a fixture's set-up has run the real routines) or off.
inline void record(bool on) {
    // Only the flags change here; `active_log` is left alone. The caller must therefore have a log
    // active already, because the wrappers fall back to the real routines while that pointer is
    // null, even with `faking` true. A fixture without an active log uses SceneCalls below, which
    // sets the pointer as well.
    faking = on;
    // The harness keeps its own flag for world calls. The scene wrappers do not read it, so it has
    // to be moved together with `faking` here and in SceneCalls, or the two groups of calls would
    // disagree about whether a test is recording.
    game_test::faking_world_calls = on;
    // Switching on keeps the names already in `real`, so a fixture may fill the set before or
    // after `record(true)`. Switching off drops them, and a fixture that records again has to name
    // its real routines anew.
    if (!on) {
        // The set is shared by all tests in the program: a name left behind would make that
        // routine run unrecorded in a later fixture that expects it to be faked.
        real.clear();
    }
}

// Records the scene's calls into `log` for the fixture's lifetime.
class SceneCalls {
public:
    // Keeps only the address of `log`, so the log must outlive this object. In a fixture that
    // means declaring the log before the SceneCalls member, since members are destroyed in reverse
    // order. `real` is not touched: names put there earlier still apply, and a fixture can add its
    // own afterwards.
    explicit SceneCalls(game_test::CallLog& log) {
        // This replaces whatever log was active before, and the earlier pointer is not saved.
        // Calls made from here on go to the new log alone.
        game_test::active_log = &log;
        game_test::faking_world_calls = true;
        // From this point the fixture's own set-up is faked too. Set-up that depends on the
        // results of the real routines has to run before the object is built, or name those
        // routines in `real`.
        faking = true;
    }
    // Switches everything off instead of restoring what was there before, so two of these objects
    // must not overlap. If an inner one ended while an outer one was still in use, both flags
    // would be false and the log pointer null, and the rest of the outer fixture's calls would run
    // the real routines unrecorded.
    ~SceneCalls() {
        faking = false;
        // Has the same effect as the clearing in `record(false)`: the next fixture starts with an
        // empty set, whichever of the two ways it uses to record.
        real.clear();
        game_test::faking_world_calls = false;
        // The log belongs to the fixture and may be gone soon after this. A null pointer makes the
        // wrappers' check fail, where a stale one would let a later faked call write into a
        // destroyed log.
        game_test::active_log = nullptr;
    }
    // A copy's destructor would stop the recording while the original was still in use. Deleting
    // the copy operations also keeps the compiler from declaring move operations, so there is one
    // object for one recording period.
    SceneCalls(const SceneCalls&) = delete;
    SceneCalls& operator=(const SceneCalls&) = delete;
};

} // namespace scene_test
