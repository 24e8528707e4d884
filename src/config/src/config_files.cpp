/*
 * Moves four groups of settings (general, graphics, controls and sound) between the running
 * program and one JSON file each in the application folder. A load reads the file, then its
 * backup, and passes what it finds through setters that fill gaps with defaults; when neither can
 * be read, the defaults are applied and saved at once. A save builds a whole document from the
 * current values and hands it to save_json_with_backups, which writes a temporary file before
 * replacing the real one. Saves share one lock, while loads take it only when they save.
 */
#include <cstdio>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "recomp/backup_file.h"
#include "zorv/config/config.h"

namespace zorv::config {

namespace renderer = zaduzudavov::renderer;

namespace {

// Held for the whole of a save (building the document and writing it), so that two
// saves never interleave and the last one to start is the one left on disk.
std::recursive_mutex& save_mutex() {
    // Recursive because saves nest on one thread: save_config locks, then save_general_config,
    // then save_json_with_backups. A plain mutex would fail at the second lock. Being a
    // function-local static, it is created on first use, and C++ makes that creation thread-safe.
    static std::recursive_mutex mutex;
    return mutex;
}

// load_config and save_config both join these names to the folder. Changing one makes existing
// settings look missing, so the next load would start from defaults and write a new file.
constexpr const char* general_file = "general.json";
constexpr const char* graphics_file = "graphics.json";
constexpr const char* controls_file = "controls.json";
constexpr const char* sound_file = "sound.json";

// Only prints. The failure itself reaches callers as the false returned by save_json_with_backups.
void report_write_failure(const std::filesystem::path& path, const char* reason) {
    std::fprintf(stderr, "[Config] Failed to write settings file \"%s\": %s\n", path.string().c_str(), reason);
}

// Takes the stream by value so that a freshly opened temporary can be passed in; read_json wants
// an lvalue reference, which a temporary cannot bind to.
bool parse_stream(std::ifstream stream, json& document) { return read_json(stream, document); }

} // namespace

bool read_json(std::istream& stream, json& document) {
    // A file that could not be opened arrives here with its fail bit set, so a missing file and an
    // unreadable one both end as false.
    if (!stream.good()) {
        return false;
    }
    // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value
    // instead of a throw. An empty file also ends up discarded.
    json parsed = json::parse(stream, nullptr, false);
    if (parsed.is_discarded()) {
        return false;
    }
    // The document is replaced only after a full parse. On every false return it keeps its earlier
    // content, which lets callers try a second source with the same variable.
    document = std::move(parsed);
    return true;
}

namespace {

// Keeps apart the two ways of finding nothing: Missing means neither the file nor its backup
// exists, while Damaged means at least one exists but neither gave valid JSON. Only Damaged leads
// to a message about defaults.
enum class SettingsSource { File, Backup, Missing, Damaged };

// Appends to the full name instead of replacing the extension, so general.json gives
// general.json.bak and not general.bak.
std::filesystem::path backup_path(const std::filesystem::path& path) {
    std::filesystem::path backup = path;
    backup += ".bak";
    return backup;
}

// Tries the file first and the backup second, so a readable file wins even if its backup is also
// good. The document is filled only for File and Backup.
SettingsSource read_settings_source(const std::filesystem::path& path, json& document) {
    if (parse_stream(std::ifstream(path, std::ios::in), document)) {
        return SettingsSource::File;
    }
    if (parse_stream(recomp::open_input_backup_file(path, std::ios::in), document)) {
        return SettingsSource::Backup;
    }
    // The error_code overloads keep exists from throwing. A path whose state cannot be determined
    // counts as not existing, so it can be reported as Missing.
    std::error_code ec;
    const bool any = std::filesystem::exists(path, ec) || std::filesystem::exists(backup_path(path), ec);
    return any ? SettingsSource::Damaged : SettingsSource::Missing;
}

// Reads a settings file for loading, saying on standard error when its backup had to
// stand in. False when neither could be read; damaged is then whether either exists
// (a first run has neither and says nothing).
bool read_settings_file(const std::filesystem::path& path, json& document, bool& damaged) {
    const SettingsSource source = read_settings_source(path, document);
    // Set on every path, so the caller's flag is meaningful whatever it held before.
    damaged = source == SettingsSource::Damaged;
    if (source == SettingsSource::Backup) {
        std::fprintf(stderr,
                     "[Config] Settings file \"%s\" could not be read; its backup \"%s\" was read in its place\n",
                     path.string().c_str(), backup_path(path).string().c_str());
    }
    return source == SettingsSource::File || source == SettingsSource::Backup;
}

// After the defaults replaced a file that neither it nor its backup could give:
// writing them moved the damaged file to the backup's name.
void report_replaced_by_defaults(const std::filesystem::path& path, bool damaged, bool written) {
    if (!damaged) {
        return;
    }
    // The kept copy is mentioned only after a successful write, because it is that write which
    // moves the damaged file to the backup's name.
    if (written) {
        std::fprintf(stderr,
                     "[Config] Settings file \"%s\" and its backup could not be read; defaults are used, and the "
                     "damaged file was kept as \"%s\"\n",
                     path.string().c_str(), backup_path(path).string().c_str());
    } else {
        std::fprintf(stderr, "[Config] Settings file \"%s\" and its backup could not be read; defaults are used\n",
                     path.string().c_str());
    }
}

} // namespace

// The quiet counterpart of read_settings_file: it uses the same order of sources, but prints
// nothing when the backup stands in and does not tell a missing file from a damaged one.
bool read_json_with_backups(const std::filesystem::path& path, json& document) {
    const SettingsSource source = read_settings_source(path, document);
    return source == SettingsSource::File || source == SettingsSource::Backup;
}

bool save_json_with_backups(const std::filesystem::path& path, const json& document) {
    const std::lock_guard lock(save_mutex());
    // The stream goes to a temporary file, not to the path itself. Until the finalize call below,
    // the settings on disk are still the previous ones.
    std::ofstream stream = recomp::open_output_file_with_backup(path, std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
        report_write_failure(path, "the temporary file could not be created");
        return false;
    }
    stream << document.dump(4);
    // Closing before the check flushes buffered data, so an error such as a full disk shows up in
    // fail(). Checking earlier could let an incomplete file go on to replace a good one.
    stream.close();
    if (stream.fail()) {
        report_write_failure(path, "writing the temporary file failed");
        return false;
    }
    // Must come last, after the stream is closed and found good, since this is the step that puts
    // the new file in place. Both earlier failures return before reaching it.
    if (!recomp::finalize_output_file_with_backup(path)) {
        report_write_failure(path, "the file or its backup could not be replaced");
        return false;
    }
    return true;
}

// ---- general.json ------------------------------------------------------------------

void set_general_settings_from_json(const json& document) {
    // Each setting is assigned, not just those named in the document. A document holding only
    // rumble_strength therefore sets that value and returns the others to the defaults given here;
    // an empty object resets the whole group, which the load functions rely on.
    set_targeting_mode(from_or_default(document, "targeting_mode", TargetingMode::Switch));
    input::set_background_input_mode(
        from_or_default(document, "background_input_mode", input::BackgroundInputMode::On));
    input::set_rumble_strength(from_or_default(document, "rumble_strength", 25));
    input::set_gyro_sensitivity(from_or_default(document, "gyro_sensitivity", 50));
    input::set_mouse_sensitivity(from_or_default(document, "mouse_sensitivity", 0));
    input::set_joystick_deadzone(from_or_default(document, "joystick_deadzone", 5));
    input::set_joystick_range(from_or_default(document, "joystick_range", 66));
    set_autosave_mode(from_or_default(document, "autosave_mode", AutosaveMode::On));
    set_camera_invert_mode(from_or_default(document, "camera_invert_mode", CameraInvertMode::InvertY));
    set_analog_cam_mode(from_or_default(document, "analog_cam_mode", AnalogCamMode::Off));
    set_analog_camera_invert_mode(from_or_default(document, "analog_camera_invert_mode", CameraInvertMode::InvertNone));
    set_zorvmod_check(from_or_default(document, "zorvmod_check", true));
    set_hud_mode(from_or_default(document, "hud_mode", HUDMode::Default));
    set_minimap_mode(from_or_default(document, "minimap_mode", MinimapMode::Default));
    set_debug_dll_logging_enabled(from_or_default(document, "debug_dll_logging", false));
    set_debug_diprintf_enabled(from_or_default(document, "debug_diprintf", false));
    set_debug_reasset_loglevel(from_or_default(document, "debug_reasset_loglevel", 0));
    set_debug_recompsave_enabled(from_or_default(document, "debug_recompsave", false));
}

bool save_general_config(const std::filesystem::path& path) {
    // Taken before the getters run, not just around the write. Otherwise a save holding older
    // values could wait and then overwrite the file of a save that had read newer ones.
    const std::lock_guard lock(save_mutex());
    json document = json::object();
    // The keys must match those in set_general_settings_from_json exactly, or the saved value is
    // never found again and the default returns on the next load. Enum values are stored as their
    // texts, not as numbers.
    document["targeting_mode"] = get_targeting_mode();
    document["background_input_mode"] = input::get_background_input_mode();
    document["rumble_strength"] = input::get_rumble_strength();
    document["gyro_sensitivity"] = input::get_gyro_sensitivity();
    document["mouse_sensitivity"] = input::get_mouse_sensitivity();
    document["joystick_deadzone"] = input::get_joystick_deadzone();
    document["joystick_range"] = input::get_joystick_range();
    document["autosave_mode"] = get_autosave_mode();
    document["camera_invert_mode"] = get_camera_invert_mode();
    document["analog_cam_mode"] = get_analog_cam_mode();
    document["analog_camera_invert_mode"] = get_analog_camera_invert_mode();
    document["zorvmod_check"] = get_zorvmod_check();
    document["hud_mode"] = get_hud_mode();
    document["minimap_mode"] = get_minimap_mode();
    document["debug_dll_logging"] = get_debug_dll_logging_enabled();
    document["debug_diprintf"] = get_debug_diprintf_enabled();
    document["debug_reasset_loglevel"] = get_debug_reasset_loglevel();
    document["debug_recompsave"] = get_debug_recompsave_enabled();
    return save_json_with_backups(path, document);
}

bool load_general_config(const std::filesystem::path& path) {
    json document;
    bool damaged = false;
    if (read_settings_file(path, document, damaged)) {
        set_general_settings_from_json(document);
        return true;
    }
    // The empty object has none of the keys, so every general setting takes its default. This must
    // precede the save below, which writes whatever the getters return.
    set_general_settings_from_json(json::object());
    // The save is an argument, so it runs before the report and on every failed load. A first run
    // thus creates the file silently, and damaged only affects what is printed.
    report_replaced_by_defaults(path, damaged, save_general_config(path));
    return false;
}

// ---- graphics.json -----------------------------------------------------------------

renderer::GraphicsConfig default_graphics_config() {
    // The one source of graphics defaults: reset_graphics_options applies them whole, and
    // graphics_config_from_json takes them one by one for absent keys. A field added to the
    // structure needs a value here and a line in both JSON functions.
    renderer::GraphicsConfig config;
    config.developer_mode = false;
    config.res_option = renderer::Resolution::Auto;
    config.wm_option = wm_default();
    config.hr_option = renderer::HUDRatioMode::Clamp16x9;
    config.api_option = renderer::GraphicsApi::Auto;
    config.ds_option = 1;
    config.ar_option = renderer::AspectRatio::Expand;
    config.msaa_option = renderer::Antialiasing::MSAA2X;
    config.rr_option = renderer::RefreshRate::Original;
    config.hpfb_option = renderer::HighPrecisionFramebuffer::On;
    config.rr_manual_value = 60;
    return config;
}

void reset_graphics_options() { renderer::set_graphics_config(default_graphics_config()); }

void graphics_config_to_json(json& document, const renderer::GraphicsConfig& config) {
    // Stamps the current format version, which graphics_config_from_json reads to decide whether
    // old values must be overridden.
    document["_config_version"] = graphics_config_version;
    document["res_option"] = config.res_option;
    document["wm_option"] = config.wm_option;
    document["hr_option"] = config.hr_option;
    document["api_option"] = config.api_option;
    document["ds_option"] = config.ds_option;
    document["ar_option"] = config.ar_option;
    document["msaa_option"] = config.msaa_option;
    document["rr_option"] = config.rr_option;
    document["hpfb_option"] = config.hpfb_option;
    document["rr_manual_value"] = config.rr_manual_value;
    document["developer_mode"] = config.developer_mode;
}

void graphics_config_from_json(const json& document, renderer::GraphicsConfig& config) {
    // Every field written by graphics_config_to_json is assigned below, so the caller may pass a
    // config that has not been filled in.
    const renderer::GraphicsConfig defaults = default_graphics_config();
    config.res_option = from_or_default(document, "res_option", defaults.res_option);
    config.wm_option = from_or_default(document, "wm_option", defaults.wm_option);
    config.hr_option = from_or_default(document, "hr_option", defaults.hr_option);
    config.api_option = from_or_default(document, "api_option", defaults.api_option);
    config.ds_option = from_or_default(document, "ds_option", defaults.ds_option);
    config.ar_option = from_or_default(document, "ar_option", defaults.ar_option);
    config.msaa_option = from_or_default(document, "msaa_option", defaults.msaa_option);
    config.rr_option = from_or_default(document, "rr_option", defaults.rr_option);
    config.hpfb_option = from_or_default(document, "hpfb_option", defaults.hpfb_option);
    config.rr_manual_value = from_or_default(document, "rr_manual_value", defaults.rr_manual_value);
    config.developer_mode = from_or_default(document, "developer_mode", defaults.developer_mode);
    // Version 1 files predate these options' current defaults.
    if (from_or_default(document, "_config_version", 1) == 1) {
        // Replaces values just read from the file, so a version 1 file with ar_option "Original"
        // still ends up with Expand. The other options stay as read. A file without a version
        // counts as version 1 and is treated the same way.
        config.hpfb_option = renderer::HighPrecisionFramebuffer::On;
        config.ar_option = renderer::AspectRatio::Expand;
        config.hr_option = renderer::HUDRatioMode::Clamp16x9;
    }
}

bool save_graphics_config(const std::filesystem::path& path) {
    const std::lock_guard lock(save_mutex());
    json document = json::object();
    // Works from a single copy or view of the renderer's configuration obtained under the save
    // lock, so the document is built from one call and not from separate getters.
    graphics_config_to_json(document, renderer::get_graphics_config());
    return save_json_with_backups(path, document);
}

bool load_graphics_config(const std::filesystem::path& path) {
    json document;
    bool damaged = false;
    if (read_settings_file(path, document, damaged)) {
        // Filled completely before it is handed over, so the renderer gets one finished
        // configuration and not a series of partial changes.
        renderer::GraphicsConfig config;
        graphics_config_from_json(document, config);
        renderer::set_graphics_config(config);
        return true;
    }
    // The defaults must be active before the save in the next statement, because
    // save_graphics_config asks the renderer for its current configuration.
    reset_graphics_options();
    report_replaced_by_defaults(path, damaged, save_graphics_config(path));
    return false;
}

// ---- controls.json -----------------------------------------------------------------

namespace {

using input::GameInput;
using input::InputDevice;
using input::InputField;

// Any device other than Controller gets the keyboard table.
const input::DefaultN64Mappings& default_mappings(InputDevice device) {
    return device == InputDevice::Controller ? input::default_n64_controller_mappings
                                             : input::default_n64_keyboard_mappings;
}

std::span<const InputField> default_mapping(InputDevice device, GameInput game_input) {
    return input::get_default_mapping_for_input(default_mappings(device), game_input);
}

void assign_all_defaults(InputDevice device) { assign_all_mappings(device, default_mappings(device)); }

} // namespace

void input_field_to_json(json& document, const InputField& field) {
    document["input_type"] = field.input_type;
    document["input_id"] = field.input_id;
}

bool input_field_from_json(const json& document, InputField& field) {
    // The checks run before any conversion, so a wrong type gives false and not an exception. A
    // number with a fraction, such as 1.0, is refused because it is not stored as an integer.
    if (!document.is_object()) {
        return false;
    }
    const auto type = document.find("input_type");
    const auto id = document.find("input_id");
    if (type == document.end() || id == document.end() || !type->is_number_integer() || !id->is_number_integer()) {
        return false;
    }
    InputField read;
    // The parser stores non-negative integers as unsigned and negative ones as signed, so this
    // test separates the two. For a type, 4294967295 is the largest value accepted; 4294967296
    // would not survive the cast.
    if (type->is_number_unsigned()) {
        const auto v = type->get<uint64_t>();
        if (v > UINT32_MAX) {
            return false;
        }
        read.input_type = static_cast<uint32_t>(v);
    } else {
        return false; // a negative kind
    }
    // Unlike the type, an id may be negative. 2147483647 passes this branch and 2147483648 is
    // refused, while -4 goes to the signed branch below and is kept.
    if (id->is_number_unsigned()) {
        const auto v = id->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT32_MAX)) {
            return false;
        }
        read.input_id = static_cast<int32_t>(v);
    } else {
        const auto v = id->get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) {
            return false;
        }
        read.input_id = static_cast<int32_t>(v);
    }
    // Assigned only once both parts are valid, so a rejected binding never leaves the caller with
    // a half-changed field.
    field = read;
    return true;
}

void add_input_bindings(json& document, GameInput game_input, InputDevice device) {
    json slots = json::array();
    // Writes every slot, unused ones included, so a position in the array always equals its slot
    // number when read back.
    for (size_t slot = 0; slot < input::bindings_per_input; ++slot) {
        json field = json::object();
        input_field_to_json(field, input::get_input_binding(game_input, slot, device));
        slots.push_back(std::move(field));
    }
    // Keyed by name rather than by number, so reordering the inputs does not change what an
    // existing file means.
    document[input::get_input_enum_name(game_input)] = std::move(slots);
}

bool load_input_device_from_json(const json& document, InputDevice device, const std::string& key) {
    // A false return, here or just below, comes before any binding is touched. The caller then
    // assigns defaults to the whole device.
    if (!document.is_object()) {
        return false;
    }
    const auto found = document.find(key);
    if (found == document.end() || !found->is_object()) {
        return false;
    }
    const json& bindings = *found;
    for (size_t i = 0; i < input::num_game_inputs; ++i) {
        const auto game_input = static_cast<GameInput>(i);
        const auto entry = bindings.find(input::get_input_enum_name(game_input));
        if (entry == bindings.end() || !entry->is_array()) {
            // Only this input falls back; the loop goes on, so one absent or malformed entry does
            // not cost the player the rest of the bindings.
            assign_mapping(device, game_input, default_mapping(device, game_input));
            continue;
        }
        // Elements past the second are ignored; an element that is not a binding
        // makes the input fall back to its defaults, as a missing entry does.
        std::vector<InputField> fields;
        // One bad element discards the whole entry, including good ones before it. With a valid
        // first element and a string as the second, the input gets its default mapping and not the
        // first element alone.
        bool usable = true;
        for (size_t slot = 0; slot < input::bindings_per_input && slot < entry->size(); ++slot) {
            InputField field;
            if (!input_field_from_json((*entry)[slot], field)) {
                usable = false;
                break;
            }
            fields.push_back(field);
        }
        // The span points into the local vector, which outlives the call. The explicit conversion
        // gives both branches of the conditional the same type.
        assign_mapping(device, game_input,
                       usable ? std::span<const InputField>(fields) : default_mapping(device, game_input));
    }
    return true;
}

bool save_controls_config(const std::filesystem::path& path) {
    const std::lock_guard lock(save_mutex());
    json document = json::object();
    document["_config_version"] = controls_config_version;
    // Both references stay valid while the other section is added, because nlohmann::json keeps
    // object members in a std::map, where insertion does not move existing elements.
    json& keyboard = document["keyboard"] = json::object();
    json& controller = document["controller"] = json::object();
    for (size_t i = 0; i < input::num_game_inputs; ++i) {
        const auto game_input = static_cast<GameInput>(i);
        add_input_bindings(keyboard, game_input, InputDevice::Keyboard);
        add_input_bindings(controller, game_input, InputDevice::Controller);
    }
    return save_json_with_backups(path, document);
}

bool load_controls_config(const std::filesystem::path& path) {
    json document;
    bool damaged = false;
    if (!read_settings_file(path, document, damaged)) {
        // Both devices are reset before the save below, which reads the live bindings back and
        // would otherwise store the earlier ones.
        assign_all_defaults(InputDevice::Keyboard);
        assign_all_defaults(InputDevice::Controller);
        report_replaced_by_defaults(path, damaged, save_controls_config(path));
        return false;
    }
    // The two sections are judged separately: a file with a good "keyboard" and no "controller"
    // keeps the keyboard bindings and resets only the controller. The function still returns true,
    // since the file itself was read.
    if (!load_input_device_from_json(document, InputDevice::Keyboard, "keyboard")) {
        assign_all_defaults(InputDevice::Keyboard);
    }
    if (!load_input_device_from_json(document, InputDevice::Controller, "controller")) {
        assign_all_defaults(InputDevice::Controller);
    }
    // A file without a version counts as version 1 and so takes this path. It must follow the
    // loading above, because the test below looks at the live bindings.
    if (from_or_default(document, "_config_version", 1) <= 2) {
        // B gained its second keyboard default (X) in version 3; files that still
        // hold only the first one get it added.
        const std::span<const InputField> b_defaults = default_mapping(InputDevice::Keyboard, GameInput::B);
        // The size test comes first since b_defaults[1] is used below. A B input whose first slot
        // was rebound, or whose second slot is already in use, is left as the player set it.
        if (b_defaults.size() >= 2 &&
            input::get_input_binding(GameInput::B, 0, InputDevice::Keyboard) == b_defaults[0] &&
            input::get_input_binding(GameInput::B, 1, InputDevice::Keyboard) == InputField{}) {
            input::set_input_binding(GameInput::B, 1, InputDevice::Keyboard, b_defaults[1]);
        }
        (void)save_controls_config(path);
    }
    return true;
}

// ---- sound.json --------------------------------------------------------------------

bool save_sound_config(const std::filesystem::path& path) {
    // Covers the getters as well as the write, as in the other save functions.
    const std::lock_guard lock(save_mutex());
    json document = json::object();
    document["main_volume"] = get_main_volume();
    document["bgm_volume"] = get_bgm_volume();
    document["sfx_volume"] = get_sfx_volume();
    document["dialog_volume"] = get_dialog_volume();
    document["subtitles"] = get_subtitles_enabled();
    return save_json_with_backups(path, document);
}

bool load_sound_config(const std::filesystem::path& path) {
    json document;
    bool damaged = false;
    // Must come before the reads below: each one passes the current value as its fallback, and
    // only after this reset is that value the default. It also means that a failed read has the
    // defaults ready to save.
    reset_sound_settings();
    if (!read_settings_file(path, document, damaged)) {
        report_replaced_by_defaults(path, damaged, save_sound_config(path));
        return false;
    }
    set_main_volume(from_or_default(document, "main_volume", get_main_volume()));
    set_bgm_volume(from_or_default(document, "bgm_volume", get_bgm_volume()));
    set_sfx_volume(from_or_default(document, "sfx_volume", get_sfx_volume()));
    set_dialog_volume(from_or_default(document, "dialog_volume", get_dialog_volume()));
    set_subtitles_enabled(from_or_default(document, "subtitles", get_subtitles_enabled()));
    return true;
}

// ---- all four ----------------------------------------------------------------------

void load_config() {
    const std::filesystem::path folder = get_app_folder_path();
    if (folder.empty()) {
        // No folder to keep settings in: run on the defaults rather than reading or
        // writing files in whatever the current directory happens to be.
        std::fputs("[Config] No application folder (HOME is not set and there is no portable.txt); "
                   "settings are neither loaded nor saved.\n",
                   stderr);
        // Applies the same defaults as the failed loads do, but calls the reset steps directly,
        // since the load functions would also write files.
        set_general_settings_from_json(json::object());
        reset_graphics_options();
        assign_all_defaults(InputDevice::Keyboard);
        assign_all_defaults(InputDevice::Controller);
        reset_sound_settings();
        return;
    }
    std::error_code ec;
    // Succeeds without an error when the folder already exists. A failure is only reported; the
    // loads still run, and each one falls back to defaults if it finds nothing to read.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "[Config] Failed to create the application folder \"%s\": %s\n", folder.string().c_str(),
                     ec.message().c_str());
    }
    load_general_config(folder / general_file);
    load_graphics_config(folder / graphics_file);
    load_controls_config(folder / controls_file);
    load_sound_config(folder / sound_file);
}

bool save_config() {
    // Held across all four files, so a save from another thread cannot slip in between them and
    // leave a mixture of two states.
    const std::lock_guard lock(save_mutex());
    const std::filesystem::path folder = get_app_folder_path();
    if (folder.empty()) {
        std::fputs("[Config] No application folder (HOME is not set and there is no portable.txt); "
                   "settings were not saved.\n",
                   stderr);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "[Config] Failed to create the application folder \"%s\": %s\n", folder.string().c_str(),
                     ec.message().c_str());
    }
    bool ok = save_general_config(folder / general_file);
    // The save stands left of && so that it runs even after an earlier failure. Written as ok &&
    // save, one failed file would stop the remaining ones from being saved.
    ok = save_graphics_config(folder / graphics_file) && ok;
    ok = save_controls_config(folder / controls_file) && ok;
    ok = save_sound_config(folder / sound_file) && ok;
    return ok;
}

bool running_on_steam_deck() { return false; }
// Feeds wm_option in default_graphics_config, so it serves both a reset and a file that lacks that
// key.
renderer::WindowMode wm_default() { return renderer::WindowMode::Windowed; }
void detect_steam_deck() {}

} // namespace zorv::config
