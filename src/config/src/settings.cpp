// The option values themselves, each an atomic: the menu, the settings saves and the
// game's hooks may run on different threads. They start at the defaults of the
// settings files so that code running before the files are read sees sensible values.
#include "zorv/config/settings.h"

#include <atomic>

#include <SDL_hints.h>

namespace zorv::config {

namespace {

// Each option is atomic on its own and no lock joins them, so code reading two options may see one
// before a change and the other after it.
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

// These four volumes and the subtitle flag start at the same values that reset_sound_settings
// writes back; a changed default has to be changed in both places.
std::atomic<int> main_volume{100};
std::atomic<int> bgm_volume{100};
std::atomic<int> sfx_volume{100};
std::atomic<int> dialog_volume{100};
std::atomic<bool> subtitles_enabled{true};

// Null until a notifier is set; until then changes are stored and nobody is told.
std::atomic<SettingChanged> setting_changed{nullptr};

// The pointer is loaded once into a local, so the null test and the call use the same function
// even if another thread swaps the notifier in between. The notifier runs on the thread that made
// the change.
void notify(SettingsGroup group, const char* name) {
    if (const SettingChanged changed = setting_changed.load())
        changed(group, name);
}

// The value is written before the notifier runs, so a notifier that calls the matching getter
// finds the new value. It is also told when the value equals the old one, since nothing is
// compared.
template <typename T, typename V> void store(std::atomic<T>& field, V value, SettingsGroup group, const char* name) {
    field.store(value);
    notify(group, name);
}

} // namespace

// Replaces the earlier notifier, and null turns notification off. Changes made before this call
// are not reported afterwards.
void set_setting_changed_notifier(SettingChanged notifier) { setting_changed.store(notifier); }

TargetingMode get_targeting_mode() { return targeting_mode.load(); }
void set_targeting_mode(TargetingMode mode) { store(targeting_mode, mode, SettingsGroup::General, "targeting_mode"); }
AutosaveMode get_autosave_mode() { return autosave_mode.load(); }
void set_autosave_mode(AutosaveMode mode) { store(autosave_mode, mode, SettingsGroup::General, "autosave_mode"); }
CameraInvertMode get_camera_invert_mode() { return camera_invert_mode.load(); }
// For example, passing InvertNone replaces the initial InvertY and then calls the notifier with
// General and "camera_invert_mode".
void set_camera_invert_mode(CameraInvertMode mode) {
    store(camera_invert_mode, mode, SettingsGroup::General, "camera_invert_mode");
}
AnalogCamMode get_analog_cam_mode() { return analog_cam_mode.load(); }
void set_analog_cam_mode(AnalogCamMode mode) {
    store(analog_cam_mode, mode, SettingsGroup::General, "analog_cam_mode");
}
CameraInvertMode get_analog_camera_invert_mode() { return analog_camera_invert_mode.load(); }
void set_analog_camera_invert_mode(CameraInvertMode mode) {
    store(analog_camera_invert_mode, mode, SettingsGroup::General, "analog_camera_invert_mode");
}
bool get_zorvmod_check() { return zorvmod_check.load(); }
void set_zorvmod_check(bool enabled) { store(zorvmod_check, enabled, SettingsGroup::General, "zorvmod_check"); }
HUDMode get_hud_mode() { return hud_mode.load(); }
void set_hud_mode(HUDMode mode) { store(hud_mode, mode, SettingsGroup::General, "hud_mode"); }
MinimapMode get_minimap_mode() { return minimap_mode.load(); }
void set_minimap_mode(MinimapMode mode) { store(minimap_mode, mode, SettingsGroup::General, "minimap_mode"); }

bool get_debug_dll_logging_enabled() { return debug_dll_logging.load(); }
// The reported name carries the suffix "_enabled", which the variable lacks; a notifier that
// matches on names depends on this exact text.
void set_debug_dll_logging_enabled(bool enabled) {
    store(debug_dll_logging, enabled, SettingsGroup::Debug, "debug_dll_logging_enabled");
}
bool get_debug_diprintf_enabled() { return debug_diprintf.load(); }
void set_debug_diprintf_enabled(bool enabled) {
    store(debug_diprintf, enabled, SettingsGroup::Debug, "debug_diprintf_enabled");
}
bool get_debug_recompsave_enabled() { return debug_recompsave.load(); }
void set_debug_recompsave_enabled(bool enabled) {
    store(debug_recompsave, enabled, SettingsGroup::Debug, "debug_recompsave_enabled");
}
int get_debug_reasset_loglevel() { return debug_reasset_loglevel.load(); }
void set_debug_reasset_loglevel(int level) {
    store(debug_reasset_loglevel, level, SettingsGroup::Debug, "debug_reasset_loglevel");
}

int get_main_volume() { return main_volume.load(); }
// The number is stored as given, without clamping, so the range is the caller's concern.
void set_main_volume(int volume) { store(main_volume, volume, SettingsGroup::Sound, "main_volume"); }
int get_bgm_volume() { return bgm_volume.load(); }
void set_bgm_volume(int volume) { store(bgm_volume, volume, SettingsGroup::Sound, "bgm_volume"); }
int get_sfx_volume() { return sfx_volume.load(); }
void set_sfx_volume(int volume) { store(sfx_volume, volume, SettingsGroup::Sound, "sfx_volume"); }
int get_dialog_volume() { return dialog_volume.load(); }
void set_dialog_volume(int volume) { store(dialog_volume, volume, SettingsGroup::Sound, "dialog_volume"); }
bool get_subtitles_enabled() { return subtitles_enabled.load(); }
// Reported as "subtitles", not as the name of the field or the getter.
void set_subtitles_enabled(bool enabled) { store(subtitles_enabled, enabled, SettingsGroup::Sound, "subtitles"); }

// Writes the fields directly instead of through the setters, so five changes cause one
// notification, sent when all of them are done. The null name stands for the whole group, so a
// notifier must accept null.
void reset_sound_settings() {
    main_volume.store(100);
    bgm_volume.store(100);
    sfx_volume.store(100);
    dialog_volume.store(100);
    subtitles_enabled.store(true);
    notify(SettingsGroup::Sound, nullptr);
}

} // namespace zorv::config

namespace zorv::input {

namespace {

std::atomic<BackgroundInputMode> background_input_mode{BackgroundInputMode::On};

} // namespace

BackgroundInputMode get_background_input_mode() { return background_input_mode.load(); }
// The notifier runs after the store but before the SDL hint changes, so it can read the new mode
// but must not count on SDL having it yet. SDL hears of the mode only when this setter runs.
void set_background_input_mode(BackgroundInputMode mode) {
    background_input_mode.store(mode);
    config::notify(config::SettingsGroup::General, "background_input_mode");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode == BackgroundInputMode::On ? "1" : "0");
}

} // namespace zorv::input
