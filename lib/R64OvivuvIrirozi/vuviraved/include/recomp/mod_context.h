// The mod registry: which kinds of mod content and which container extensions exist,
// which mods were found in the mods folder or built into the program, their enable
// state, order and configuration values. This build carries the registry's core:
// zip and folder containers, the manifest's identity fields, "mods.json", the
// content-type callbacks; it loads no mod code (a mod holding code fails to load).
//
// Thread contract: one ModContext per process; every public call comes through the
// facade (recomp/mods.h), which serialises them with its mutex. Content-type
// callbacks run on the caller's thread, inside the call that fired them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "recomp/game.h"
#include "recomp/start.h"
#include "recomp/version.h"

namespace recomp::mods {

enum class ModOpenError : uint32_t {
    Good = 0,
    DoesNotExist = 1,
    NotAFileOrFolder = 2,
    FileReadError = 3,
    InvalidZip = 4,
    MissingManifest = 5,
    ManifestParseFailed = 6,
    InvalidManifestSchema = 7,
    IncorrectManifestFieldType = 8,
    MissingConfigSchemaField = 9,
    IncorrectConfigSchemaType = 10,
    InvalidConfigSchemaDefault = 11,
    InvalidVersionString = 12,
    InvalidMinimumRecompVersionString = 13,
    InvalidDependencyString = 14,
    MissingManifestField = 15,
    DuplicateMod = 16,
    DifferentGame = 17,
};

enum class ModLoadError : uint32_t {
    Good = 0,
    InvalidGame = 1,
    MinimumVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    FailedToLoadModCode = 5,
    RomPatchConflict = 6,
    InvalidRomPatch = 7,
};

std::string error_to_string(ModOpenError error);
std::string error_to_string(ModLoadError error);

struct ModOpenErrorDetails {
    std::filesystem::path mod_path; // the mod id for a built-in mod
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

// A mod's files by name, whatever holds them.
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The file's bytes; exists is true only when the whole file was found and read.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists) const = 0;
    virtual bool file_exists(const std::string& filepath) const = 0;
};

// A zip archive on disk or in memory (the bytes are not copied and must outlive
// the handle), or a plain folder. Check error after construction.
std::unique_ptr<ModFileHandle> open_zip_file(const std::filesystem::path& path, ModOpenError& error);
std::unique_ptr<ModFileHandle> open_zip_memory(std::span<const uint8_t> bytes, ModOpenError& error);
std::unique_ptr<ModFileHandle> open_loose_folder(const std::filesystem::path& path, ModOpenError& error);

// The fields of "mod.json" this build reads: "game_id", "id", "display_name" and
// "version" (required), "description", "short_description", "authors",
// "enabled_by_default". Other keys are not looked at.
struct ModManifest {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version{0, 0, 0, {}};
    std::vector<std::string> authors{"Unknown"};
    bool enabled_by_default = true;
    std::vector<std::string> mod_game_ids;
};
// Good, or the first problem with error_param naming the key or value.
ModOpenError parse_manifest(std::span<const char> bytes, ModManifest& out, std::string& error_param);

struct ModContentTypeId {
    size_t value = 0;
    friend bool operator==(const ModContentTypeId&, const ModContentTypeId&) = default;
};

class ModContext;
class ModHandle;

struct ModContentType {
    std::string content_filename;
    bool allow_runtime_toggle = false;
    std::function<void(ModContext&, const ModHandle&)> on_enabled;
    std::function<void(ModContext&, const ModHandle&)> on_disabled;
    std::function<void(ModContext&)> on_reordered;
};

// A configuration value: none, a 32-bit unsigned number, a double or a string.
using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string>;

enum class ConfigOptionType : uint32_t { None = 0, Enum = 1, Number = 2, String = 3 };

struct ConfigOptionEnum {
    std::vector<std::string> options; // the choices in file order
    uint32_t default_value = 0;       // index into options
};

struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    ConfigOptionType type = ConfigOptionType::None;
    // The alternative matching type.
    std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString> variant;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    // Option id -> index in options; the first option of an id.
    std::map<std::string, size_t> options_by_id;
};

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    bool runtime_toggleable = true;
    bool enabled_by_default = true;
};

class ModHandle {
public:
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    bool enabled_by_default = true;
    std::vector<std::string> mod_game_ids;
    std::filesystem::path mod_root_path;
    std::unique_ptr<ModFileHandle> file_handle;
    ConfigSchema config_schema;
    std::map<std::string, ConfigValueVariant> config_values;
    std::vector<ModContentTypeId> content_types;
    std::vector<uint8_t> thumbnail;
    std::vector<size_t> game_indices;
    bool runtime_toggleable = true;

    ModDetails get_details() const;
};

class ModContext {
public:
    // Registers the built-in content: code ("mod_syms.bin", id 0), ROM patches
    // ("patch.bps", id 1), and the container "nrm" that needs a manifest.
    ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    static constexpr size_t no_game = static_cast<size_t>(-1);
    static constexpr size_t no_order = static_cast<size_t>(-1);

    void register_game(const std::string& mod_game_id);
    void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
    ModContentTypeId register_content_type(const ModContentType& type);
    // False when an id names no registered type, the extension contains a dot, or
    // it is already registered.
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
    bool is_content_runtime_toggleable(ModContentTypeId id) const;

    void set_mods_config_path(const std::filesystem::path& path) { mods_config_path_ = path; }
    void set_mod_config_directory(const std::filesystem::path& path) { mod_config_directory_ = path; }

    // Replaces the opened mods with what the folder (and the built-in mods) hold.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& folder);
    // Applies "mods.json" (enabled mods and order) to the freshly scanned mods.
    void load_mods_config();
    void close_mods();

    // Activates the enabled mods for the game: content callbacks fire, the loaded
    // game is remembered. ram_used is 0: this build places no mod code.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& entry, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used);
    void unload_mods();

    size_t num_opened_mods() const { return opened_mods_.size(); }
    // Index-taking queries need index < num_opened_mods().
    std::string get_mod_id(size_t index) const;
    std::string get_mod_display_name(size_t index) const;
    std::filesystem::path get_mod_path(size_t index) const;
    Version get_mod_version(size_t index) const;
    std::pair<std::string, std::string> get_mod_import_info(size_t index, size_t import_index) const;
    bool is_dependency_met(size_t index, const std::string& dependency_id) const;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;

    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);
    size_t get_mod_order_index(const std::string& mod_id) const;
    size_t get_mod_order_index(size_t index) const;

    const ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id) const;
    void set_mod_config_value(size_t index, const std::string& option_id, const ConfigValueVariant& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValueVariant& value);
    ConfigValueVariant get_mod_config_value(size_t index, const std::string& option_id) const;
    ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;

private:
    struct ContainerType {
        std::vector<ModContentTypeId> supported_content_types;
        bool requires_manifest = false;
    };

    ModOpenError open_mod(std::unique_ptr<ModFileHandle> files, const std::filesystem::path& root,
                          std::string& error_param, const std::vector<ModContentTypeId>& supported,
                          bool requires_manifest);
    // An opened-mod index a caller passed; one past the opened mods is a programmer
    // error and ends the process.
    size_t checked_index(size_t index) const;
    const ModHandle* find_mod(const std::string& mod_id) const;
    ModHandle* find_mod(const std::string& mod_id);
    void rebuild_mod_order_lookup();
    void save_mods_config() const;
    std::set<std::string> auto_enabled_closure() const;

    std::vector<ModContentType> content_types_;
    std::map<std::string, ContainerType> container_types_; // key: "." + extension
    std::map<std::string, size_t> mod_game_ids_;
    std::map<std::string, std::span<const uint8_t>> embedded_mod_bytes_;
    std::vector<ModHandle> opened_mods_;
    std::map<std::string, size_t> opened_mods_by_id_;
    std::map<std::string, size_t> opened_mods_by_filename_;
    std::vector<size_t> opened_mods_order_;
    std::vector<size_t> mod_order_lookup_;
    std::set<std::string> mod_ids_;
    std::set<std::string> enabled_mods_;
    std::set<std::string> auto_enabled_mods_;
    std::filesystem::path mods_config_path_;
    std::filesystem::path mod_config_directory_;
    size_t loaded_game_index_ = no_game;
    ConfigSchema empty_schema_;
    std::vector<uint8_t> empty_bytes_;
    ModContentTypeId code_content_type_id_;
    ModContentTypeId rom_patch_content_type_id_;
};

} // namespace recomp::mods
