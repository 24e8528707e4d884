// The mod registry: which kinds of mod content and which container extensions exist,
// which mods were found in the mods folder or built into the program, their manifests,
// enable state, order and configuration values, and the thread that saves "mods.json"
// and each mod's configuration file a debounce after the last change. Loading is all
// or nothing: content callbacks, at most one ROM patch, dependencies and code mods
// placed, linked and hooked by the code loader.
//
// Thread contract: one ModContext per process; every public call comes through the
// facade (recomp/mods.h), which serialises them with its mutex. Locks, outermost
// first: the facade mutex, mod_ops_mutex (opened mods, order, enabled sets),
// mod_config_storage_mutex (option values); no file is written under any of them.
// Content-type callbacks run on the caller's thread inside the call that fired them,
// with mod_ops_mutex held when an enable change fired them: they may read the
// context (its const queries) but never change it or call the facade.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <blockingconcurrentqueue.h>

#include "V64Ivivid/context.h"
#include "recomp/game.h"
#include "recomp/mod_hooks.h"
#include "recomp/overlays.h"
#include "recomp/start.h"
#include "recomp/version.h"

namespace V64Ivivid {
class ShimFunction;
}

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
    // The mods' code reaches the end of the writable memory, where the heap for mods
    // would have to start.
    NoRoomForModHeap = 8,
};

enum class CodeModLoadError : uint32_t {
    Good = 0,
    CodeInternalError = 1,
    SymbolFileWithoutBinary = 2,
    BinaryWithoutSymbolFile = 3,
    SymbolFileParseFailed = 4,
    DependencyNotInManifest = 5,
    OfflineLibraryLoadFailed = 6,
    NativeLibraryLoadFailed = 7,
    NativeExportNotFound = 8,
    RecompileFailed = 9,
    ReferenceSymbolMissing = 10,
    ImportNotFound = 11,
    CallbackEventNotFound = 12,
    ReplacedFunctionMissing = 13,
    HooksUnavailable = 14,
    HookedFunctionMissing = 15,
    FunctionNotHookable = 16,
    ReplacementFunctionNotFound = 17,
    BasePatchedReplaced = 18,
    OtherModConflict = 19,
    DuplicateExports = 20,
    OfflineModHooked = 21,
    ApiVersionMissing = 22,
    ApiVersionUnsupported = 23,
};

std::string error_to_string(ModOpenError error);
std::string error_to_string(ModLoadError error);
std::string error_to_string(CodeModLoadError error);

// A hooked point of a game function: one hook slot per distinct definition.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    friend bool operator==(const HookDefinition&, const HookDefinition&) = default;
};
struct HookDefinitionHash {
    size_t operator()(const HookDefinition& d) const {
        return static_cast<size_t>((uint64_t{d.section_rom} << 32) | d.function_vram | uint64_t{d.at_return});
    }
};
// Orders (hook, slot) entries by the function they hook: regeneration walks them so.
inline bool hooks_by_function(const std::pair<HookDefinition, size_t>& a, const std::pair<HookDefinition, size_t>& b) {
    return std::tie(a.first.section_rom, a.first.function_vram) < std::tie(b.first.section_rom, b.first.function_vram);
}

// A game function a mod replaced: its first bytes as they were, and the mod.
struct PatchData {
    std::array<uint8_t, 16> replaced_bytes{};
    std::string mod_id;
};

struct ModOpenErrorDetails {
    std::filesystem::path mod_path; // the mod id for a built-in mod
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

// ---- Containers ---------------------------------------------------------------

// A mod's files by name, whatever holds them. Not locked: one thread at a time.
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The file's bytes; exists is true only when the whole file was found and read.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists) const = 0;
    virtual bool file_exists(const std::string& filepath) const = 0;
    // The open minizip archive (an unzFile) of a zip container, for callers that list
    // or stream its entries themselves; null for other containers. Moving through
    // the entries moves the archive's current entry, which read_file also uses.
    virtual void* zip_archive() const { return nullptr; }
};

// The most bytes one file of a mod may hold: all of the console memory a mod
// binary could fill. A zip entry claiming more is not read.
inline constexpr uint64_t max_mod_file_size = uint64_t{512} << 20;

// A zip archive on disk or in memory (the bytes are not copied and must outlive
// the handle), or a plain folder. Check error after construction.
std::unique_ptr<ModFileHandle> open_zip_file(const std::filesystem::path& path, ModOpenError& error);
std::unique_ptr<ModFileHandle> open_zip_memory(std::span<const uint8_t> bytes, ModOpenError& error);
std::unique_ptr<ModFileHandle> open_loose_folder(const std::filesystem::path& path, ModOpenError& error);

// ---- Manifest -----------------------------------------------------------------

struct Dependency {
    std::string mod_id;
    Version version; // the oldest version wanted
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

enum class ConfigOptionType : uint32_t { None = 0, Enum = 1, Number = 2, String = 3 };

struct ConfigOptionEnum {
    std::vector<std::string> options;
    uint32_t default_value = 0;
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

using ConfigOptionVariant = std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    ConfigOptionType type = ConfigOptionType::None;
    ConfigOptionVariant variant;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, size_t> options_by_id; // the first option of an id
};

struct ModManifest {
    ModManifest() = default;
    ModManifest(ModManifest&&) = default;
    ModManifest& operator=(ModManifest&&) = default;

    std::filesystem::path mod_root_path; // empty for a built-in mod
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;                       // required first, then optional, each in file order
    std::unordered_map<std::string, size_t> dependencies_by_id; // the first entry of an id
    ConfigSchema config_schema;
    Version minimum_recomp_version;
    Version version;
    bool enabled_by_default = false;
    std::vector<NativeLibraryManifest> native_libraries; // in byte order of the names
    std::unique_ptr<ModFileHandle> file_handle;
};

// Fills ret (a fresh manifest) from the bytes of a "mod.json": Good, or the first
// problem with error_param naming the key or value. A mod id is also a file name
// (its configuration file, a saves subfolder), so one that cannot be one is refused.
[[nodiscard]] ModOpenError parse_manifest(ModManifest& ret, const std::vector<char>& manifest_data,
                                          std::string& error_param);
// "id" (any version, 0.0.0) or "id:version"; out is untouched on failure.
[[nodiscard]] bool parse_dependency(const std::string& text, Dependency& out);

// ---- Configuration values -----------------------------------------------------

// Nothing, an Enum choice index, a Number or a String.
using ConfigValue = std::variant<std::monostate, uint32_t, double, std::string>;

struct ConfigStorage {
    std::map<std::string, ConfigValue> value_map;
};

// Reads a mod's configuration file (or its backup) against the schema: false when
// neither parses or the file belongs to another mod ("mod_id"). A file that exists but
// cannot be used gets one line on standard error and is copied to P + ".damaged" (or a
// numbered name) unless its backup stood in for it, so no later save loses it.
[[nodiscard]] bool parse_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id,
                                            ConfigStorage& storage, const ConfigSchema& schema);
// Writes the values the schema declares (Enum choices as their text) through the
// backup-file functions; false when any step failed.
[[nodiscard]] bool save_mod_config_storage(const std::filesystem::path& path, const std::string& mod_id,
                                           const Version& version, const ConfigStorage& storage,
                                           const ConfigSchema& schema);
// "mods.json": false when neither the file nor its backup reads as JSON (a damaged
// file is reported and kept as above). Keys of the wrong type leave their output as it was.
[[nodiscard]] bool parse_mods_config(const std::filesystem::path& path, std::set<std::string>& enabled_mods,
                                     std::vector<std::string>& mod_order);
[[nodiscard]] bool save_mods_config(const std::filesystem::path& path, const std::set<std::string>& enabled_mods,
                                    const std::vector<std::string>& mod_order);

// ---- Registry -----------------------------------------------------------------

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

struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types; // empty: every type
    bool requires_manifest = true;
};

// What mod code may call or read of the runtime.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*recomp_trigger_event)(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) = nullptr;
    recomp_func_ptr (*get_function)(int32_t vram) = nullptr;
    void (*cop0_status_write)(recomp_context* ctx, int32_t value) = nullptr;
    int32_t (*cop0_status_read)(recomp_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t vram, uint32_t jump_table) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    // One RAM address per game section; stays where it is while mod code lives.
    const int32_t* reference_section_addresses = nullptr;
};

// A mod's native code (or that of one hook regeneration): the linker's only view
// of it. Indices passed in are below the counts of the context it was made from.
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual uint32_t get_api_version() = 0;
    virtual void set_imported_function(size_t import_index, GenericFunction func) = 0;
    // Binds every call into the game's own functions.
    virtual CodeModLoadError populate_reference_symbols(const V64Ivivid::Context& context,
                                                        std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(size_t function_index) = 0;
};

// A host shared library, opened with immediate binding and local symbols.
class DynamicLibrary {
public:
    static constexpr uint32_t no_api_version = 0xFFFFFFFF;
    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    bool good() const { return handle != nullptr; }
    // Null when the library is not open or lacks the symbol.
    void* get_symbol(const char* name) const;
    // The library's "recomp_api_version", or no_api_version without one.
    uint32_t get_api_version() const { return api_version; }

private:
    void* handle = nullptr;
    uint32_t api_version = no_api_version;
};

// Good for version 1; otherwise the refusal, with the version as detail when it is set.
CodeModLoadError validate_api_version(uint32_t api_version, std::string& error_param);

// Called by mod code through an import of an optional dependency that is not
// loaded: the low 32 bits of argument are the mod's opened index, the high 32 bits
// the import's index. Shows the fatal message and ends the process.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, recomp_context* ctx, uint64_t argument);

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = true;
    bool enabled_by_default = true;
};

class ModHandle {
public:
    // runtime_toggleable: every content type of the mod may be toggled while mods
    // are loaded (true for a mod without content).
    ModHandle(ModManifest&& manifest, ConfigStorage&& config_storage, std::vector<size_t>&& game_indices,
              std::vector<ModContentTypeId>&& content_types, std::vector<uint8_t>&& thumbnail, bool runtime_toggleable);
    // An empty mod, as the texture-pack tests hand to their actions.
    ModHandle() : recompiler_context(std::make_unique<V64Ivivid::Context>()) {}
    ModHandle(ModHandle&&) = default;
    ModHandle& operator=(ModHandle&&) = default;

    ModManifest manifest;
    ConfigStorage config_storage; // guarded by the context's mod_config_storage_mutex
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<V64Ivivid::Context> recompiler_context;
    std::vector<uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    std::vector<uint8_t> thumbnail; // "thumb.dds", else "thumb.png"
    std::unordered_map<std::string, size_t> exports_by_name;
    std::unordered_map<std::string, recomp_func_ptr> native_library_exports;
    std::unordered_map<std::string, size_t> events_by_name;
    std::vector<std::unique_ptr<DynamicLibrary>> native_libraries;
    std::vector<size_t> game_indices;
    bool runtime_toggleable = true;

    ModDetails get_details() const;
    // Loads one library of the manifest from the folder that holds the mod and
    // enters its exports into native_library_exports.
    CodeModLoadError load_native_library(const NativeLibraryManifest& library, std::string& error_param);
    void populate_exports();
    void populate_events();
    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, size_t& out) const;
    size_t num_exports() const { return recompiler_context->exported_funcs.size(); }
    size_t num_events() const { return recompiler_context->event_symbols.size(); }
};

// Requests to the saving thread, in its queue.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
// Closes the pending batch at once, writes it and then fulfils the promise.
struct ModConfigQueueFlush {
    std::shared_ptr<std::promise<void>> done;
};
using ModConfigQueueVariant =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigQueueFlush>;

struct RegeneratedList; // the plan of one hook regeneration (mod_code.cpp)

class ModContext {
public:
    // Registers the built-in content: code ("mod_syms.bin", id 0), ROM patches
    // ("patch.bps", id 1), and the container "nrm" that needs a manifest; starts the
    // saving thread, which writes save_delay after the last request of a burst (on the
    // runtime's clock, which tests replace).
    explicit ModContext(std::chrono::microseconds save_delay = std::chrono::seconds(1));
    // Writes what is still pending, then stops the saving thread.
    ~ModContext();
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

    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    // Has the saving thread write its pending batch now and waits until it has.
    // Call with no lock held, before a scan or close_mods, so that a change made just
    // before is written from the registry it was made in.
    void flush_config_saves();

    // Replaces the opened mods with what the folder (in file-name byte order) and
    // the built-in mods hold.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& folder);
    ModOpenError open_mod_from_path(const std::filesystem::path& path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    // manifest holds the container (file_handle) and the root path.
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                        const std::vector<ModContentTypeId>& supported_content_types,
                                        bool requires_manifest);
    void add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage, std::vector<size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::vector<uint8_t>&& thumbnail);
    // Applies "mods.json" (enabled mods and order) to the freshly scanned mods; until
    // then no "mods.json" is written.
    void load_mods_config();
    void close_mods();

    // Loads the enabled mods of the game, all or nothing: on any failure the load is
    // undone and the failures are returned (empty on success). ram_used is the
    // console memory from load_address that mod code occupies. A ROM patch replaces
    // the stored ROM only when the whole load succeeded. Once per run, on the thread
    // that starts the game, before any game thread runs.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& entry, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used);
    // Restores replaced game functions and empties the hook and event tables.
    void unload_mods();
    // The first step of loading a code mod (load_mods runs it for each): reads the
    // mod's symbol file and binary, and places its sections in console memory from
    // load_address. Anything the files give is checked before the first byte is
    // written, so a refused mod leaves console memory as it was; a placed one writes
    // only its placed sections (ram_used bytes from load_address) and words inside
    // its fixed-address sections.
    CodeModLoadError init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& section_map,
                                   ModHandle& mod, int32_t load_address, bool hooks_available, uint32_t& ram_used,
                                   std::string& error_param);
    // The per-mod version check and content callbacks of a load.
    ModLoadError load_mod(ModHandle& mod, std::string& error_param);
    // The failures of one mod's dependencies (out is emptied first).
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& out);
    size_t get_loaded_game_index() const { return loaded_game_index; }

    size_t num_opened_mods() const { return opened_mods.size(); }
    // Index-taking queries need index < num_opened_mods() (and an import index below
    // the mod's imports); others end the process.
    std::string get_mod_id(size_t index) const;
    std::string get_mod_display_name(size_t index) const;
    std::filesystem::path get_mod_path(size_t index) const;
    Version get_mod_version(size_t index) const;
    // (dependency mod id, imported function name)
    std::pair<std::string, std::string> get_mod_import_info(size_t index, size_t import_index) const;
    // 0 met; 1 not declared by the mod; 2 not loaded; 3 loaded in an older version.
    int is_dependency_met(size_t index, const std::string& dependency_id) const;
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
    void set_mod_config_value(size_t index, const std::string& option_id, const ConfigValue& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValue& value);
    ConfigValue get_mod_config_value(size_t index, const std::string& option_id) const;
    ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;

private:
    // An opened-mod index a caller passed; one past the opened mods is a programmer
    // error and ends the process.
    size_t checked_index(size_t index) const;
    const ModHandle* find_mod(const std::string& mod_id) const;
    void rebuild_mod_order_lookup();
    // enable_mod with mod_ops_mutex already held.
    void enable_mod_locked(const std::string& mod_id, bool enabled, bool trigger_save);
    // Adds the required dependencies of start, transitively, to auto_enabled;
    // on_added is called for each newly added one.
    void add_required_dependencies(const std::string& start, std::set<std::string>& auto_enabled,
                                   const std::function<void(const std::string&)>& on_added) const;
    void fire_enabled(const ModHandle& mod);
    void fire_disabled(const ModHandle& mod);
    std::filesystem::path mod_config_path(const std::string& mod_id) const;
    // Any thread: hands a request to the saving thread, stamped on the runtime's clock.
    void queue_config_request(ModConfigQueueVariant request);
    void dirty_mod_configuration_thread_process();

    // Puts a replaced game function's first bytes back.
    static void restore_function(recomp_func_ptr func, const PatchData& patch);
    // Puts back the functions a regeneration redirected, newest first.
    void restore_regenerated_jumps();
    // Regenerates the listed functions (game or patch code) and redirects them.
    std::unique_ptr<ModCodeHandle> apply_regenerated(const RegeneratedList& list, std::span<const uint8_t> image);
    // The code loader: places, links and hooks code mods (mod_code.cpp).
    CodeModLoadError load_mod_code(uint8_t* rdram, ModHandle& mod, uint32_t base_event_index, std::string& error_param);
    CodeModLoadError resolve_code_dependencies(
        ModHandle& mod, size_t mod_index,
        const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>& base_patched_funcs,
        std::string& error_param);
    std::vector<ModLoadErrorDetails>
    regenerate_with_hooks(const std::vector<std::pair<HookDefinition, size_t>>& sorted_unprocessed_hooks,
                          const std::unordered_map<uint32_t, uint16_t>& section_map,
                          const std::unordered_map<recomp_func_ptr, overlays::BasePatchedFunction>& base_patched_funcs,
                          std::span<const uint8_t> decompressed_rom);

    std::vector<ModContentType> content_types;
    std::map<std::string, ModContainerType> container_types; // key: "." + extension
    std::map<std::string, size_t> mod_game_ids;
    std::map<std::string, std::span<const uint8_t>> embedded_mod_bytes;
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, size_t> opened_mods_by_id;
    std::unordered_map<std::string, size_t> opened_mods_by_filename;
    std::vector<size_t> opened_mods_order;
    std::vector<size_t> mod_order_lookup;
    mutable std::mutex mod_ops_mutex;
    std::set<std::string> mod_ids;
    std::set<std::string> enabled_mods;
    std::set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, size_t> loaded_mods_by_id;
    std::unique_ptr<std::thread> mod_configuration_thread;
    moodycamel::BlockingConcurrentQueue<ModConfigQueueVariant> mod_configuration_queue;
    std::filesystem::path mods_config_path;     // guarded by mod_ops_mutex
    std::filesystem::path mod_config_directory; // guarded by mod_ops_mutex
    // The order and enabled sets reflect a merged "mods.json" (false from a close
    // until the next load_mods_config); guarded by mod_ops_mutex.
    bool mods_config_merged = false;
    mutable std::mutex mod_config_storage_mutex;
    ConfigSchema empty_schema;
    std::vector<uint8_t> empty_bytes;
    ModContentTypeId code_content_type_id;
    ModContentTypeId rom_patch_content_type_id;
    size_t loaded_game_index = no_game;
    // State of the current load.
    std::vector<size_t> loaded_code_mods;
    std::unordered_map<recomp_func_ptr, PatchData> patched_funcs;
    std::unordered_map<HookDefinition, size_t, HookDefinitionHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    std::vector<std::unique_ptr<V64Ivivid::ShimFunction>> shim_functions;
    size_t total_events = 0;
    std::unique_ptr<ModCodeHandle> regenerated_code_handle;
    std::unique_ptr<ModCodeHandle> regenerated_patch_code_handle;
    // Game and patch functions a regeneration redirected, with their bytes before.
    std::vector<std::pair<recomp_func_ptr, std::array<uint8_t, 16>>> regenerated_jumps;
    uint32_t loaded_ram_used = 0; // console memory the loaded mods' code occupies
    std::chrono::microseconds save_delay;
    std::atomic<std::chrono::nanoseconds> last_config_request{std::chrono::nanoseconds{0}};
};

} // namespace recomp::mods
