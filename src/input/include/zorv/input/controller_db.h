// The game-controller mapping database shipped with the program, in SDL's own
// mapping format. Main thread, before controllers are opened.
#pragma once

#include <filesystem>

namespace zorv::input {

constexpr const char* controller_db_file_name = "recompcontrollerdb.txt";

// Adds the mappings of <resource_folder>/recompcontrollerdb.txt to SDL. On failure
// prints "Failed to load controller mappings: <SDL's reason>" to standard error and
// returns false; start-up goes on without them.
[[nodiscard]] bool load_controller_mappings(const std::filesystem::path& resource_folder);

} // namespace zorv::input
