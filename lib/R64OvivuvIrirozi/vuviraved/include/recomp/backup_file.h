// Writing a file without ever leaving a half-written one under its own name, and
// keeping the previous good copy: new contents go to P + ".temp", the old P is
// copied to P + ".bak", then the temporary file, flushed to the disk, is renamed
// over P (one atomic step) and the folder is flushed. Readers fall back to the
// backup. Nothing is printed; failures show in return values and stream
// states. Any thread, but one writer per path at a time.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

namespace recomp {

// Opens P + ".temp" for writing. Call finalize_output_file_with_backup only when the
// stream opened and every write succeeded (and after closing it).
std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);
// Copies P to P + ".bak" (when P exists), flushes P + ".temp" to the disk and
// renames it over P. False when a step failed; a failed backup leaves P untouched,
// and a failed flush or rename leaves P + ".temp" in place.
[[nodiscard]] bool finalize_output_file_with_backup(const std::filesystem::path& path);
// Opens P, or P + ".bak" when P cannot be opened.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);
std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode);
// Copies a damaged file aside before anything can be saved over it: to P + ".damaged",
// or the first of P + ".damaged-1" to "-9" that does not exist yet. The copy's path, or
// nothing when no name is free or the copy failed.
std::optional<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path);

} // namespace recomp
