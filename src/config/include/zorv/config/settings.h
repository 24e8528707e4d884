// The user's options that the settings files store and the configuration menu edits:
// one getter and one setter per option, and the option enums with their JSON texts.
// The values are process-wide atomics, so any thread may read or write them (the
// game, audio and input threads read some); a setter does not check ranges.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "zorv/input/options.h" // the stick, rumble, gyro and mouse options

namespace zorv::config {

// The groups a menu shows the options of.
enum class SettingsGroup { General, Sound, Debug };
// Called by every setter below after it stored, with the option's group and settings
// key ("main_volume", ...); reset_sound_settings calls it once with a null name (every
// option of the group). The application installs it; null (the default) calls
// nothing. The notifier runs on the setter's thread.
using SettingChanged = void (*)(SettingsGroup group, const char* name);
void set_setting_changed_notifier(SettingChanged notifier);

enum class TargetingMode { Switch = 0, Hold = 1 };
enum class AutosaveMode { On = 0, Off = 1 };
enum class CameraInvertMode { InvertNone = 0, InvertX = 1, InvertY = 2, InvertBoth = 3 };
enum class AnalogCamMode { On = 0, Off = 1 };
enum class HUDMode { Default = 0, AlwaysVisible = 1 };
enum class MinimapMode { Default = 0, Hold = 1, Hidden = 2 };

// JSON texts: "Switch"/"Hold", "On"/"Off", "InvertNone"/"InvertX"/"InvertY"/
// "InvertBoth", "Default"/"AlwaysVisible", "Default"/"Hold"/"Hidden". Writing a value
// outside the table writes the first row's text; reading anything that is not exactly
// one of the texts (another case, a number, a boolean) reads the first row (0).
void to_json(nlohmann::json& j, const TargetingMode& value);
void from_json(const nlohmann::json& j, TargetingMode& value);
void to_json(nlohmann::json& j, const AutosaveMode& value);
void from_json(const nlohmann::json& j, AutosaveMode& value);
void to_json(nlohmann::json& j, const CameraInvertMode& value);
void from_json(const nlohmann::json& j, CameraInvertMode& value);
void to_json(nlohmann::json& j, const AnalogCamMode& value);
void from_json(const nlohmann::json& j, AnalogCamMode& value);
void to_json(nlohmann::json& j, const HUDMode& value);
void from_json(const nlohmann::json& j, HUDMode& value);
void to_json(nlohmann::json& j, const MinimapMode& value);
void from_json(const nlohmann::json& j, MinimapMode& value);

TargetingMode get_targeting_mode();
void set_targeting_mode(TargetingMode mode);
AutosaveMode get_autosave_mode();
void set_autosave_mode(AutosaveMode mode);
CameraInvertMode get_camera_invert_mode();
void set_camera_invert_mode(CameraInvertMode mode);
AnalogCamMode get_analog_cam_mode();
void set_analog_cam_mode(AnalogCamMode mode);
CameraInvertMode get_analog_camera_invert_mode();
void set_analog_camera_invert_mode(CameraInvertMode mode);
bool get_zorvmod_check();
void set_zorvmod_check(bool enabled);
HUDMode get_hud_mode();
void set_hud_mode(HUDMode mode);
MinimapMode get_minimap_mode();
void set_minimap_mode(MinimapMode mode);

bool get_debug_dll_logging_enabled();
void set_debug_dll_logging_enabled(bool enabled);
bool get_debug_diprintf_enabled();
void set_debug_diprintf_enabled(bool enabled);
bool get_debug_recompsave_enabled();
void set_debug_recompsave_enabled(bool enabled);
int get_debug_reasset_loglevel();
void set_debug_reasset_loglevel(int level);

// Volumes 0 to 100 (the main volume scales the audio output).
int get_main_volume();
void set_main_volume(int volume);
int get_bgm_volume();
void set_bgm_volume(int volume);
int get_sfx_volume();
void set_sfx_volume(int volume);
int get_dialog_volume();
void set_dialog_volume(int volume);
bool get_subtitles_enabled();
void set_subtitles_enabled(bool enabled);
// Every volume 100 and subtitles on, then one notice for the whole sound group.
void reset_sound_settings();

} // namespace zorv::config

namespace zorv::input {

// Whether controller events reach the program while its window is in the background.
enum class BackgroundInputMode { On = 0, Off = 1 };
void to_json(nlohmann::json& j, const BackgroundInputMode& value);
void from_json(const nlohmann::json& j, BackgroundInputMode& value);

BackgroundInputMode get_background_input_mode();
// Also sets SDL's hint "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS" ("1" for On, else "0").
void set_background_input_mode(BackgroundInputMode mode);

} // namespace zorv::input
