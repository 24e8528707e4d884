// The option values themselves, each an atomic: the menu, the settings saves and the
// game's hooks may run on different threads. They start at the defaults of the
// settings files so that code running before the files are read sees sensible values.
#include "zorv/config/settings.h"

#include <atomic>

#include <SDL_hints.h>

namespace zorv::config {

namespace {

std::atomic<TargetingMode> targeting_mode{TargetingMode::Switch};
std::atomic<AutosaveMode> autosave_mode{AutosaveMode::On};
std::atomic<CameraInvertMode> camera_invert_mode{CameraInvertMode::InvertY};
std::atomic<AnalogCamMode> analog_cam_mode{AnalogCamMode::Off};
std::atomic<CameraInvertMode> analog_camera_invert_mode{CameraInvertMode::InvertNone};
std::atomic<bool> zorvmod_check{true};
std::atomic<HUDMode> hud_mode{HUDMode::Default};
std::atomic<MinimapMode> minimap_mode{MinimapMode::Default};

std::atomic<bool> debug_dll_logging{false};
std::atomic<bool> debug_diprintf{false};
std::atomic<bool> debug_recompsave{false};
std::atomic<int> debug_reasset_loglevel{0};

std::atomic<int> main_volume{100};
std::atomic<int> bgm_volume{100};
std::atomic<int> sfx_volume{100};
std::atomic<int> dialog_volume{100};
std::atomic<bool> subtitles_enabled{true};

} // namespace

TargetingMode get_targeting_mode() { return targeting_mode.load(); }
void set_targeting_mode(TargetingMode mode) { targeting_mode.store(mode); }
AutosaveMode get_autosave_mode() { return autosave_mode.load(); }
void set_autosave_mode(AutosaveMode mode) { autosave_mode.store(mode); }
CameraInvertMode get_camera_invert_mode() { return camera_invert_mode.load(); }
void set_camera_invert_mode(CameraInvertMode mode) { camera_invert_mode.store(mode); }
AnalogCamMode get_analog_cam_mode() { return analog_cam_mode.load(); }
void set_analog_cam_mode(AnalogCamMode mode) { analog_cam_mode.store(mode); }
CameraInvertMode get_analog_camera_invert_mode() { return analog_camera_invert_mode.load(); }
void set_analog_camera_invert_mode(CameraInvertMode mode) { analog_camera_invert_mode.store(mode); }
bool get_zorvmod_check() { return zorvmod_check.load(); }
void set_zorvmod_check(bool enabled) { zorvmod_check.store(enabled); }
HUDMode get_hud_mode() { return hud_mode.load(); }
void set_hud_mode(HUDMode mode) { hud_mode.store(mode); }
MinimapMode get_minimap_mode() { return minimap_mode.load(); }
void set_minimap_mode(MinimapMode mode) { minimap_mode.store(mode); }

bool get_debug_dll_logging_enabled() { return debug_dll_logging.load(); }
void set_debug_dll_logging_enabled(bool enabled) { debug_dll_logging.store(enabled); }
bool get_debug_diprintf_enabled() { return debug_diprintf.load(); }
void set_debug_diprintf_enabled(bool enabled) { debug_diprintf.store(enabled); }
bool get_debug_recompsave_enabled() { return debug_recompsave.load(); }
void set_debug_recompsave_enabled(bool enabled) { debug_recompsave.store(enabled); }
int get_debug_reasset_loglevel() { return debug_reasset_loglevel.load(); }
void set_debug_reasset_loglevel(int level) { debug_reasset_loglevel.store(level); }

int get_main_volume() { return main_volume.load(); }
void set_main_volume(int volume) { main_volume.store(volume); }
int get_bgm_volume() { return bgm_volume.load(); }
void set_bgm_volume(int volume) { bgm_volume.store(volume); }
int get_sfx_volume() { return sfx_volume.load(); }
void set_sfx_volume(int volume) { sfx_volume.store(volume); }
int get_dialog_volume() { return dialog_volume.load(); }
void set_dialog_volume(int volume) { dialog_volume.store(volume); }
bool get_subtitles_enabled() { return subtitles_enabled.load(); }
void set_subtitles_enabled(bool enabled) { subtitles_enabled.store(enabled); }

void reset_sound_settings() {
    set_main_volume(100);
    set_bgm_volume(100);
    set_sfx_volume(100);
    set_dialog_volume(100);
    set_subtitles_enabled(true);
}

} // namespace zorv::config

namespace zorv::input {

namespace {

std::atomic<BackgroundInputMode> background_input_mode{BackgroundInputMode::On};

} // namespace

BackgroundInputMode get_background_input_mode() { return background_input_mode.load(); }
void set_background_input_mode(BackgroundInputMode mode) {
    background_input_mode.store(mode);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode == BackgroundInputMode::On ? "1" : "0");
}

} // namespace zorv::input
