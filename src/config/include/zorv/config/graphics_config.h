// The JSON texts of the renderer's option enums. The configuration record itself and
// its shared copy belong to the console OS.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "zaduzudavov/gfx.h"
#include "zaduzudavov/renderer_types.h"

namespace zaduzudavov::renderer {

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
