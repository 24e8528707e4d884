// The JSON texts of every settings enum: one table per enum, rows in value order.
#include "enum_table.h"
#include "zorv/config/graphics_config.h"
#include "zorv/config/settings.h"

using zorv::config::detail::enum_from_json;
using zorv::config::detail::enum_to_json;
using zorv::config::detail::EnumRow;

namespace zaduzudavov::renderer {

// The first row doubles as the fallback for unknown text, so row order matters: a misspelt value
// reads as Original, whereas default_graphics_config supplies Auto for an absent key. The count
// must equal the number of rows, since a missing row would be filled with a null text that
// enum_from_json cannot compare.
constexpr std::array<EnumRow<Resolution>, 3> resolution_rows{{
    {Resolution::Original, "Original"},
    {Resolution::Original2x, "Original2x"},
    {Resolution::Auto, "Auto"},
}};
// These overloads sit in the enum's own namespace because nlohmann::json finds them by
// argument-dependent lookup.
void to_json(nlohmann::json& j, const Resolution& value) { enum_to_json(j, value, resolution_rows); }
void from_json(const nlohmann::json& j, Resolution& value) { enum_from_json(j, value, resolution_rows); }

// The first row agrees with wm_default, so an unknown text and an absent key both give Windowed.
constexpr std::array<EnumRow<WindowMode>, 2> window_mode_rows{{
    {WindowMode::Windowed, "Windowed"},
    {WindowMode::Fullscreen, "Fullscreen"},
}};
void to_json(nlohmann::json& j, const WindowMode& value) { enum_to_json(j, value, window_mode_rows); }
void from_json(const nlohmann::json& j, WindowMode& value) { enum_from_json(j, value, window_mode_rows); }

// An unknown text gives Original, while an absent key gives Clamp16x9.
constexpr std::array<EnumRow<HUDRatioMode>, 3> hud_ratio_mode_rows{{
    {HUDRatioMode::Original, "Original"},
    {HUDRatioMode::Clamp16x9, "Clamp16x9"},
    {HUDRatioMode::Full, "Full"},
}};
void to_json(nlohmann::json& j, const HUDRatioMode& value) { enum_to_json(j, value, hud_ratio_mode_rows); }
void from_json(const nlohmann::json& j, HUDRatioMode& value) { enum_from_json(j, value, hud_ratio_mode_rows); }

// Reading only matches the text and does not ask whether the platform offers that interface, so
// "Metal" is accepted everywhere.
constexpr std::array<EnumRow<GraphicsApi>, 4> graphics_api_rows{{
    {GraphicsApi::Auto, "Auto"},
    {GraphicsApi::D3D12, "D3D12"},
    {GraphicsApi::Vulkan, "Vulkan"},
    {GraphicsApi::Metal, "Metal"},
}};
void to_json(nlohmann::json& j, const GraphicsApi& value) { enum_to_json(j, value, graphics_api_rows); }
void from_json(const nlohmann::json& j, GraphicsApi& value) { enum_from_json(j, value, graphics_api_rows); }

// Unknown text reads as Original, although the default configuration uses Expand.
constexpr std::array<EnumRow<AspectRatio>, 3> aspect_ratio_rows{{
    {AspectRatio::Original, "Original"},
    {AspectRatio::Expand, "Expand"},
    {AspectRatio::Manual, "Manual"},
}};
void to_json(nlohmann::json& j, const AspectRatio& value) { enum_to_json(j, value, aspect_ratio_rows); }
void from_json(const nlohmann::json& j, AspectRatio& value) { enum_from_json(j, value, aspect_ratio_rows); }

// Matching is exact, so "msaa4x" is not recognised and gives None, not the default MSAA2X.
constexpr std::array<EnumRow<Antialiasing>, 4> antialiasing_rows{{
    {Antialiasing::None, "None"},
    {Antialiasing::MSAA2X, "MSAA2X"},
    {Antialiasing::MSAA4X, "MSAA4X"},
    {Antialiasing::MSAA8X, "MSAA8X"},
}};
void to_json(nlohmann::json& j, const Antialiasing& value) { enum_to_json(j, value, antialiasing_rows); }
void from_json(const nlohmann::json& j, Antialiasing& value) { enum_from_json(j, value, antialiasing_rows); }

// Original is both the first row and the configured default, so the two kinds of fallback agree.
constexpr std::array<EnumRow<RefreshRate>, 3> refresh_rate_rows{{
    {RefreshRate::Original, "Original"},
    {RefreshRate::Display, "Display"},
    {RefreshRate::Manual, "Manual"},
}};
void to_json(nlohmann::json& j, const RefreshRate& value) { enum_to_json(j, value, refresh_rate_rows); }
void from_json(const nlohmann::json& j, RefreshRate& value) { enum_from_json(j, value, refresh_rate_rows); }

// Unknown text becomes Auto; On comes only from its own text, from an absent key or from the
// version 1 override.
constexpr std::array<EnumRow<HighPrecisionFramebuffer>, 3> high_precision_framebuffer_rows{{
    {HighPrecisionFramebuffer::Auto, "Auto"},
    {HighPrecisionFramebuffer::On, "On"},
    {HighPrecisionFramebuffer::Off, "Off"},
}};
void to_json(nlohmann::json& j, const HighPrecisionFramebuffer& value) {
    enum_to_json(j, value, high_precision_framebuffer_rows);
}
void from_json(const nlohmann::json& j, HighPrecisionFramebuffer& value) {
    enum_from_json(j, value, high_precision_framebuffer_rows);
}

} // namespace zaduzudavov::renderer

namespace zorv::config {

// Switch is the first row and also the default passed by the general settings.
constexpr std::array<EnumRow<TargetingMode>, 2> targeting_mode_rows{{
    {TargetingMode::Switch, "Switch"},
    {TargetingMode::Hold, "Hold"},
}};
void to_json(nlohmann::json& j, const TargetingMode& value) { enum_to_json(j, value, targeting_mode_rows); }
void from_json(const nlohmann::json& j, TargetingMode& value) { enum_from_json(j, value, targeting_mode_rows); }

} // namespace zorv::config

namespace zorv::input {

// Only strings are compared, so a JSON false does not mean Off here: it matches no row and reads
// as On.
constexpr std::array<EnumRow<BackgroundInputMode>, 2> background_input_mode_rows{{
    {BackgroundInputMode::On, "On"},
    {BackgroundInputMode::Off, "Off"},
}};
void to_json(nlohmann::json& j, const BackgroundInputMode& value) {
    enum_to_json(j, value, background_input_mode_rows);
}
void from_json(const nlohmann::json& j, BackgroundInputMode& value) {
    enum_from_json(j, value, background_input_mode_rows);
}

} // namespace zorv::input

namespace zorv::config {

// Both fallbacks give On, so autosave is off only when the file says exactly "Off".
constexpr std::array<EnumRow<AutosaveMode>, 2> autosave_mode_rows{{
    {AutosaveMode::On, "On"},
    {AutosaveMode::Off, "Off"},
}};
void to_json(nlohmann::json& j, const AutosaveMode& value) { enum_to_json(j, value, autosave_mode_rows); }
void from_json(const nlohmann::json& j, AutosaveMode& value) { enum_from_json(j, value, autosave_mode_rows); }

// Serves two settings with different defaults: camera_invert_mode uses InvertY when its key is
// absent and analog_camera_invert_mode uses InvertNone. An unknown text gives InvertNone for
// either.
constexpr std::array<EnumRow<CameraInvertMode>, 4> camera_invert_mode_rows{{
    {CameraInvertMode::InvertNone, "InvertNone"},
    {CameraInvertMode::InvertX, "InvertX"},
    {CameraInvertMode::InvertY, "InvertY"},
    {CameraInvertMode::InvertBoth, "InvertBoth"},
}};
void to_json(nlohmann::json& j, const CameraInvertMode& value) { enum_to_json(j, value, camera_invert_mode_rows); }
void from_json(const nlohmann::json& j, CameraInvertMode& value) { enum_from_json(j, value, camera_invert_mode_rows); }

// Here the fallbacks differ: an absent key gives Off, but an unrecognised text gives On, the first
// row.
constexpr std::array<EnumRow<AnalogCamMode>, 2> analog_cam_mode_rows{{
    {AnalogCamMode::On, "On"},
    {AnalogCamMode::Off, "Off"},
}};
void to_json(nlohmann::json& j, const AnalogCamMode& value) { enum_to_json(j, value, analog_cam_mode_rows); }
void from_json(const nlohmann::json& j, AnalogCamMode& value) { enum_from_json(j, value, analog_cam_mode_rows); }

// A value that matches no row gives Default, the same as an absent key.
constexpr std::array<EnumRow<HUDMode>, 2> hud_mode_rows{{
    {HUDMode::Default, "Default"},
    {HUDMode::AlwaysVisible, "AlwaysVisible"},
}};
void to_json(nlohmann::json& j, const HUDMode& value) { enum_to_json(j, value, hud_mode_rows); }
void from_json(const nlohmann::json& j, HUDMode& value) { enum_from_json(j, value, hud_mode_rows); }

// Putting another row first would change what unrecognised text means, and also what is written
// for a value that has no row.
constexpr std::array<EnumRow<MinimapMode>, 3> minimap_mode_rows{{
    {MinimapMode::Default, "Default"},
    {MinimapMode::Hold, "Hold"},
    {MinimapMode::Hidden, "Hidden"},
}};
void to_json(nlohmann::json& j, const MinimapMode& value) { enum_to_json(j, value, minimap_mode_rows); }
void from_json(const nlohmann::json& j, MinimapMode& value) { enum_from_json(j, value, minimap_mode_rows); }

} // namespace zorv::config
