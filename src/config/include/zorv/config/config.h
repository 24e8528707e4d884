// The settings files: "general.json", "graphics.json", "controls.json" and
// "sound.json" in the application folder. This library moves option values between
// their holders (the option accessors, the renderer's configuration, the binding
// store) and the files; it knows nothing of the menu, the renderer or the devices.
// Each file is one JSON object written with four-space indentation and its keys in
// ascending byte order, through the backup-file scheme; a reader falls back to the
// backup copy.
//
// Threads: load_config runs on the main thread during start-up, before the game and
// the UI. The save functions may be called from any thread; they are serialised, so
// overlapping saves never interleave their files or leave an older state on disk.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "zorv/config/app_folder.h"
#include "zorv/config/controls.h"
#include "zorv/config/graphics_config.h"
#include "zorv/config/settings.h"

namespace zorv::config {

using json = nlohmann::json;

constexpr int graphics_config_version = 5;
constexpr int controls_config_version = 3;

// Reads the four files (each independently of the others) and applies them; a file
// that cannot be read from itself or its backup gets its defaults and is written
// anew. Without an application folder (no HOME and no "portable.txt") nothing is
// read or written and every option takes its default.
void load_config();
// Writes the four files. True when all four were written; every failure is also
// reported on standard error. Without an application folder nothing is written.
[[nodiscard]] bool save_config();

// Per file: whether the file or its backup could be read (and it was applied). When
// neither could, the defaults are applied and written to path.
bool load_general_config(const std::filesystem::path& path);
bool load_graphics_config(const std::filesystem::path& path);
bool load_controls_config(const std::filesystem::path& path);
bool load_sound_config(const std::filesystem::path& path);
// Per file: builds the document from the current values and writes it; the result of
// the write (a failure is reported on standard error).
[[nodiscard]] bool save_general_config(const std::filesystem::path& path);
[[nodiscard]] bool save_graphics_config(const std::filesystem::path& path);
[[nodiscard]] bool save_controls_config(const std::filesystem::path& path);
[[nodiscard]] bool save_sound_config(const std::filesystem::path& path);

// Applies a "general.json" document; an empty document sets every option to its default.
void set_general_settings_from_json(const json& document);

// The configuration used when "graphics.json" cannot be read.
zaduzudavov::renderer::GraphicsConfig default_graphics_config();
// Installs the default configuration.
void reset_graphics_options();
void graphics_config_to_json(json& document, const zaduzudavov::renderer::GraphicsConfig& config);
// Files of version 1 (no "_config_version") get the high-precision framebuffer On, the
// aspect ratio Expand and the HUD ratio Clamp16x9 whatever they say.
void graphics_config_from_json(const json& document, zaduzudavov::renderer::GraphicsConfig& config);

void input_field_to_json(json& document, const InputField& field);
// False (field untouched) unless document is an object holding an unsigned 32-bit
// "input_type" and a signed 32-bit "input_id".
[[nodiscard]] bool input_field_from_json(const json& document, InputField& field);
// Writes document[enum name of input] as the two slots of the device.
void add_input_bindings(json& document, GameInput input, InputDevice device);
// Applies document[key] to the device's bindings; false when document holds no object
// under key (the caller then installs the defaults).
bool load_input_device_from_json(const json& document, InputDevice device, const std::string& key);

// Parses the file, or its backup copy when the file cannot be opened or parsed.
[[nodiscard]] bool read_json_with_backups(const std::filesystem::path& path, json& document);
// Writes the document through the backup-file scheme; false (and a line on standard
// error) when any step fails.
[[nodiscard]] bool save_json_with_backups(const std::filesystem::path& path, const json& document);
// False when the stream is not good or its text is not JSON.
[[nodiscard]] bool read_json(std::istream& stream, json& document);

// This platform has no handheld mode.
bool running_on_steam_deck();
zaduzudavov::renderer::WindowMode wm_default();
void detect_steam_deck();

// The value under key when document is an object holding it and the value fits T,
// else fallback. Enums read through their own conversion (any value gives a row). An
// integer option takes any number (a fraction truncated toward zero, values beyond
// the type's range clamped) or a boolean (1 or 0); a boolean option needs a boolean.
template <typename T> T from_or_default(const json& document, const std::string& key, T fallback) {
    if (!document.is_object()) {
        return fallback;
    }
    const auto found = document.find(key);
    if (found == document.end()) {
        return fallback;
    }
    const json& value = *found;
    if constexpr (std::is_same_v<T, bool>) {
        return value.is_boolean() ? value.get<bool>() : fallback;
    } else if constexpr (std::is_enum_v<T>) {
        return value.get<T>();
    } else {
        static_assert(std::is_integral_v<T>);
        using limits = std::numeric_limits<T>;
        if (value.is_boolean()) {
            return value.get<bool>() ? T{1} : T{0};
        }
        if (value.is_number_unsigned()) {
            const auto v = value.get<uint64_t>();
            return v > static_cast<uint64_t>(limits::max()) ? limits::max() : static_cast<T>(v);
        }
        if (value.is_number_integer()) {
            const auto v = value.get<int64_t>();
            if (v < static_cast<int64_t>(limits::min())) {
                return limits::min();
            }
            if (v > static_cast<int64_t>(limits::max())) {
                return limits::max();
            }
            return static_cast<T>(v);
        }
        if (value.is_number_float()) {
            const double v = value.get<double>();
            if (!(v > static_cast<double>(limits::min()) - 1.0)) {
                return limits::min();
            }
            if (!(v < static_cast<double>(limits::max()) + 1.0)) {
                return limits::max();
            }
            return static_cast<T>(v);
        }
        return fallback;
    }
}

} // namespace zorv::config
