// The program's door to the mod system: free functions that take the one mod
// context's mutex, forward to the context and return its answer. The rest of the
// program never touches the context itself. Also prepares the mod folders in the
// application folder and opens the mods at start-up.
//
// Thread contract: any thread (main thread UI, the game start thread, console
// threads reading configuration). Every forwarding call holds mod_context_mutex()
// for exactly its call and never calls another facade function under it, so the
// mutex is never re-entered; content-type callbacks run inside such a call and must
// not call the facade.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recomp/mod_context.h"

namespace recomp::mods {

// Resets the live recompiler's counters, creates "mods" and "mod_config" in the
// application folder (errors ignored) and points the context at them and at
// "mods.json". Called once by start, before anything else uses the context.
void initialize_mods();
// Has pending saves written, then opens every mod in the mods folder, prints
// "Error opening mod %s: %s (%s)\n" for each that failed and applies "mods.json".
// Not from a content-type callback (it waits for the saving thread).
void scan_mods();
std::filesystem::path get_mods_directory();

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
// Has pending saves written first; not from a content-type callback.
void close_mods();
ModContentTypeId register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
std::string get_mod_display_name(size_t mod_index);
std::filesystem::path get_mod_path(size_t mod_index);
std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index);
// 0 met; 1 not declared by the mod; 2 not loaded; 3 loaded in an older version.
int is_dependency_met(size_t mod_index, const std::string& dependency_id);
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
// The references point into the context and stay valid while the mod stays opened.
const ConfigSchema& get_mod_config_schema(const std::string& mod_id);
const std::vector<uint8_t>& get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValue& value);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValue& value);
ConfigValue get_mod_config_value(size_t mod_index, const std::string& option_id);
ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
std::string get_mod_id_from_filename(const std::filesystem::path& filename);
// The path the mod was opened from (its archive or folder); empty for an unknown id.
std::filesystem::path get_mod_filename(const std::string& mod_id);
size_t get_mod_order_index(const std::string& mod_id);
size_t get_mod_order_index(size_t mod_index);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
Version get_mod_version(size_t mod_index);
std::string get_mod_id(size_t mod_index);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

// The game start's view of the context (installed before main); its calls expect
// mod_context_mutex() held.
ModLoader& context_loader();
// Ends the loaded state (content callbacks no longer fire on enable changes).
void unload_mods();

} // namespace recomp::mods
