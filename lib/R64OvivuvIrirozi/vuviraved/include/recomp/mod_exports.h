// The functions code mods call by name to read their configuration, version, paths
// and dependencies and to move the save file, registered as base exports (those that
// need the calling mod as extended exports, which receive its opened-mod index).
//
// Thread contract: registration once on the main thread at start, after console
// memory is mapped; the functions run on game threads and take the mod facade's
// mutex for each query. A mod that hands in an address outside console memory (or a
// string with no terminator before its end) ends the process with a fatal mod error.
#pragma once

namespace recomp::mods {

// recomp_get_config_u32, recomp_get_config_double, recomp_get_config_string,
// recomp_free_config_string, recomp_get_mod_version, recomp_change_save_file,
// recomp_get_save_file_path, recomp_get_mod_folder_path, recomp_get_mod_file_path and
// recomp_is_dependency_met, in that order. Strings handed back are new blocks of
// the mods' heap (0 when it has no room) that the mod frees.
void register_config_exports();

} // namespace recomp::mods
