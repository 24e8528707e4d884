// The renderer's settings record, its enums and the process-wide copy that the
// settings file, the configuration menu and the renderer share. Any thread: the copy
// is guarded by one mutex.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace zaduzudavov::renderer {

enum class Resolution { Original = 0, Original2x = 1, Auto = 2 };
enum class WindowMode { Windowed = 0, Fullscreen = 1 };
enum class HUDRatioMode { Original = 0, Clamp16x9 = 1, Full = 2 };
enum class GraphicsApi { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };
enum class AspectRatio { Original = 0, Expand = 1, Manual = 2 };
enum class Antialiasing { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
enum class RefreshRate { Original = 0, Display = 1, Manual = 2 };
enum class HighPrecisionFramebuffer { Auto = 0, On = 1, Off = 2 };

class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    Resolution res_option = Resolution::Original;
    WindowMode wm_option = WindowMode::Windowed;
    HUDRatioMode hr_option = HUDRatioMode::Original;
    GraphicsApi api_option = GraphicsApi::Auto;
    AspectRatio ar_option = AspectRatio::Original;
    Antialiasing msaa_option = Antialiasing::None;
    RefreshRate rr_option = RefreshRate::Original;
    HighPrecisionFramebuffer hpfb_option = HighPrecisionFramebuffer::Auto;
    int32_t rr_manual_value = 60;
    int32_t ds_option = 1;
};

// Copies every field into the shared configuration (under its mutex).
void set_graphics_config(const GraphicsConfig& config);
// A copy of the shared configuration taken under its mutex.
GraphicsConfig get_graphics_config();

// The enums are stored as the texts of their value names ("Original", "MSAA8X", ...).
// Writing a value outside the table writes the first row's text; reading anything
// that is not exactly one of the texts reads the first row (0).
void to_json(nlohmann::json& j, const Resolution& value);
void from_json(const nlohmann::json& j, Resolution& value);
void to_json(nlohmann::json& j, const WindowMode& value);
void from_json(const nlohmann::json& j, WindowMode& value);
void to_json(nlohmann::json& j, const HUDRatioMode& value);
void from_json(const nlohmann::json& j, HUDRatioMode& value);
void to_json(nlohmann::json& j, const GraphicsApi& value);
void from_json(const nlohmann::json& j, GraphicsApi& value);
void to_json(nlohmann::json& j, const AspectRatio& value);
void from_json(const nlohmann::json& j, AspectRatio& value);
void to_json(nlohmann::json& j, const Antialiasing& value);
void from_json(const nlohmann::json& j, Antialiasing& value);
void to_json(nlohmann::json& j, const RefreshRate& value);
void from_json(const nlohmann::json& j, RefreshRate& value);
void to_json(nlohmann::json& j, const HighPrecisionFramebuffer& value);
void from_json(const nlohmann::json& j, HighPrecisionFramebuffer& value);

} // namespace zaduzudavov::renderer
