/*
 * Installs mods in two phases around temporary files kept in the mods folder. The start phase
 * opens the given paths, copies or extracts containers and libraries to names ending in
 * NewExtension, and records them in the shared Result under their final paths. The caller then
 * hands that Result to the finish phase, which renames the temporaries into place, or to the
 * cancel phase, which deletes them. Installed files stay as they are until the finish phase, which
 * leaves room to ask about needs_overwrite_confirmation in between.
 */
#include "recompui/ui_mod_installer.h"

#include <array>
#include <system_error>

#include <minizip/unzip.h>

#include "recomp/mods.h"

namespace recompui {

namespace fs = std::filesystem;

namespace {

constexpr const char* texture_pack_marker = "ve64.json";
constexpr const char* dynamic_lib_message = "The provided mod(s) must be installed without extracting the ZIP file(s). "
                                            "Please install the mod ZIP file(s) directly.";
// Longer entry names come back shortened by the zip reader.
constexpr size_t entry_name_buffer = 1024;

// Appends to the whole name instead of swapping the extension, so "a.nrm" and "a.rtz" never share
// a temporary.
fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

// The error_code overload does not throw for a missing or undeletable file, so cleanup paths can
// go on either way.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// symlink_status looks at the link itself, so a dangling symlink still counts as existing. A
// status that cannot be read gives file_type::none and counts as absent.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

// The match is case-sensitive: "a.NRM" is no container, and start_mod_installation would treat it
// as a package.
bool is_container(const fs::path& path) { return path.extension() == ".nrm" || path.extension() == ".rtz"; }

// Fills the installation's identity from the container's "mod.json", or (for a ".rtz"
// without one) from its texture-pack marker; false when it is neither.
bool identify(const recomp::mods::ModFileHandle& handle, bool is_rtz, const std::string& stem,
              const recomp::Version& pack_version, ModInstaller::Installation& installation) {
    bool exists = false;
    const std::vector<char> manifest_bytes = handle.read_file(ManifestFilename, exists);
    if (exists) {
        recomp::mods::ModManifest manifest;
        std::string ignored;
        // A manifest that is present but does not parse ends the attempt: such a ".rtz" does not
        // fall back to its marker. The parser's own message is dropped because callers report
        // theirs.
        if (recomp::mods::parse_manifest(manifest, manifest_bytes, ignored) != recomp::mods::ModOpenError::Good)
            return false;
        installation.mod_id = manifest.mod_id;
        installation.display_name = manifest.display_name;
        installation.mod_version = manifest.version;
        return true;
    }
    // Letter case is ignored for the marker, but it must sit at the archive's root.
    const unzFile archive = handle.zip_archive();
    // The 2 makes minizip ignore case. A ".nrm" without a manifest is refused even if it holds the
    // marker.
    if (!is_rtz || archive == nullptr || unzLocateFile(archive, texture_pack_marker, 2) != UNZ_OK)
        return false;
    // Nothing in the marker is read for a name, so "forest.rtz" gets "forest" as id and display
    // name. Callers pass the stem of the final path, not of the temporary.
    installation.mod_id = stem;
    installation.display_name = stem;
    installation.mod_version = pack_version;
    return true;
}

// Only a relative name without a ".." part is placed under the mods folder.
bool is_safe_entry_name(const std::string& name) {
    if (name.empty())
        return false;
    const fs::path relative(name);
    // Joining an absolute path with operator/ would discard the mods folder and keep only the
    // entry's path.
    if (relative.is_absolute() || relative.has_root_path())
        return false;
    // Whole components are compared: "a/../b.nrm" is refused although it normalizes to "b.nrm",
    // while "a..b.nrm" passes.
    for (const fs::path& part : relative) {
        if (part == "..")
            return false;
    }
    return true;
}

// Streams the archive's current entry into the stream; false on any read or write
// error, a size other than the one declared, or a CRC mismatch.
bool extract_current_entry(unzFile archive, const unz_file_info64& info, std::ofstream& stream) {
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    std::array<char, 1 << 16> buffer;
    uint64_t written = 0;
    bool ok = true;
    while (true) {
        const int read = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read == 0)
            break;
        // The size is tested before the write, so an entry that unpacks to more than it declares
        // never puts the excess on disk. With 70000 bytes declared, a first read of 65536 leaves
        // room for 4464 more.
        if (read < 0 || written + static_cast<uint64_t>(read) > info.uncompressed_size ||
            zip_write_func(stream, written, buffer.data(), static_cast<size_t>(read)) != static_cast<size_t>(read)) {
            ok = false;
            break;
        }
        written += static_cast<uint64_t>(read);
    }
    // Closing checks the CRC once the whole entry was read.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    // The total is compared once more because an entry that ends early just reads 0 and leaves the
    // loop with ok still true.
    return ok && closed && written == info.uncompressed_size;
}

// Creates the temporary file and extracts the entry into it. A file that cannot be
// created answers Unwritable; a failed extraction or close deletes it.
enum class ExtractOutcome { Written, Unwritable, Failed };
ExtractOutcome extract_to_temporary(unzFile archive, const unz_file_info64& info, const fs::path& temporary) {
    // trunc lets a temporary left by an earlier attempt be overwritten.
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    if (!stream.is_open())
        return ExtractOutcome::Unwritable;
    if (!extract_current_entry(archive, info, stream)) {
        stream.close();
        remove_quietly(temporary);
        return ExtractOutcome::Failed;
    }
    stream.close();
    // Closing flushes buffered bytes, so a full disk may show only here, after every write seemed
    // to succeed.
    if (stream.fail()) {
        remove_quietly(temporary);
        return ExtractOutcome::Failed;
    }
    return ExtractOutcome::Written;
}

} // namespace

// Only the last extension counts: "libfoo.so.1" has ".1" and does not match.
bool is_dynamic_lib(const fs::path& path) { return path.extension() == ".so"; }

// Answers size or 0, never a partial count, so callers compare the result with the size they
// passed. A failed stream stays failed, and later calls return 0 without touching it.
size_t zip_write_func(std::ofstream& stream, uint64_t offset, const void* data, size_t size) {
    if (stream.good()) {
        stream.seekp(static_cast<std::streamoff>(offset));
        stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    return stream.good() ? size : 0;
}

// Identifies the mod through the already open handle before copying, so a file that is no mod is
// never copied into the mods folder.
void start_single_mod_installation(const fs::path& path, const recomp::mods::ModFileHandle& handle,
                                   ModInstaller::Result& result) {
    ModInstaller::Installation installation;
    installation.mod_file = recomp::mods::get_mods_directory() / path.filename();
    const fs::path temporary = with_suffix(installation.mod_file, NewExtension);
    const recomp::Version pack_version{0, 0, 0, ""};
    if (!identify(handle, path.extension() == ".rtz", installation.mod_file.stem().string(), pack_version,
                  installation)) {
        result.error_messages.push_back(path.string() + " is not a mod.");
        remove_quietly(temporary);
        return;
    }
    std::error_code ec;
    if (!fs::copy_file(path, temporary, fs::copy_options::none, ec) || ec) {
        result.error_messages.push_back("Unable to install " + path.filename().string() + " to mod directory.");
        return;
    }
    installation.needs_overwrite_confirmation = path_exists(installation.mod_file);
    // Recorded only after the copy succeeded, so that the finish phase has a temporary to rename.
    result.installations.push_back(std::move(installation));
}

// Walks the archive once. Libraries are attached after the loop because a ".so" may come before
// the ".nrm" that will own it. An entry that fails adds a message and the walk goes on.
void start_package_mod_installation(const fs::path& path, const recomp::mods::ModFileHandle& handle,
                                    ModInstaller::Result& result) {
    const std::string package_name = path.filename().string();
    const std::string no_mods = "No mods found in " + package_name + ".";
    const std::string failed = "Failed to install " + package_name + " to mod directory.";
    const unzFile archive = handle.zip_archive();
    unz_global_info64 global{};
    if (archive == nullptr || unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry == 0) {
        result.error_messages.push_back(no_mods);
        return;
    }
    const fs::path mods_directory = recomp::mods::get_mods_directory();
    bool found_mods = false;
    // Position in result.installations of the first ".nrm" of this package.
    size_t owner = result.installations.size();
    // The owner is kept as an index because push_back may reallocate installations and would
    // invalidate a pointer. This flag tells a real owner from the initial index.
    bool has_owner = false;
    std::vector<fs::path> libraries;

    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        // The extra zeroed byte guarantees a terminator, since minizip writes none when the name
        // fills the buffer.
        std::array<char, entry_name_buffer + 1> name{};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, name.data(), entry_name_buffer, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        const std::string entry_name(name.data());
        const bool safe = is_safe_entry_name(entry_name);
        const fs::path final_path = mods_directory / fs::path(entry_name).lexically_normal();
        const fs::path entry_path(entry_name);
        const fs::path temporary = with_suffix(final_path, NewExtension);

        if (is_container(entry_path)) {
            // Set before extraction, so a package whose only mod fails reports that failure
            // without adding "No mods found".
            found_mods = true;
            const ExtractOutcome outcome =
                safe ? extract_to_temporary(archive, info, temporary) : ExtractOutcome::Unwritable;
            if (outcome == ExtractOutcome::Unwritable) {
                result.error_messages.push_back("Unable to write to mod directory.");
                continue;
            }
            if (outcome == ExtractOutcome::Failed) {
                result.error_messages.push_back(failed);
                continue;
            }
            const std::string invalid = "Invalid mod (" + final_path.filename().string() + ") in " + package_name + ".";
            recomp::mods::ModOpenError error = recomp::mods::ModOpenError::Good;
            const std::unique_ptr<recomp::mods::ModFileHandle> extracted =
                recomp::mods::open_zip_file(temporary, error);
            ModInstaller::Installation installation;
            installation.mod_file = final_path;
            // The error is tested first, so a handle from a failed open is never dereferenced.
            if (error != recomp::mods::ModOpenError::Good ||
                !identify(*extracted, entry_path.extension() == ".rtz", final_path.stem().string(), recomp::Version{},
                          installation)) {
                result.error_messages.push_back(invalid);
                remove_quietly(temporary);
                continue;
            }
            installation.needs_overwrite_confirmation = path_exists(final_path);
            // Only a ".nrm" can own libraries: for "a.rtz", "b.nrm", "c.nrm" in that order, they
            // go to "b.nrm".
            if (!has_owner && entry_path.extension() == ".nrm") {
                has_owner = true;
                owner = result.installations.size();
            }
            result.installations.push_back(std::move(installation));
        } else if (is_dynamic_lib(entry_path)) {
            const ExtractOutcome outcome =
                safe ? extract_to_temporary(archive, info, temporary) : ExtractOutcome::Failed;
            if (outcome != ExtractOutcome::Written) {
                result.error_messages.push_back(failed);
                continue;
            }
            libraries.push_back(final_path);
        }
    }

    if (!libraries.empty()) {
        // Without an owner no installation lists these temporaries, so neither finishing nor
        // cancelling would find them; they are deleted here.
        if (!has_owner) {
            for (const fs::path& library : libraries)
                remove_quietly(with_suffix(library, NewExtension));
        } else {
            ModInstaller::Installation& installation = result.installations[owner];
            for (const fs::path& library : libraries) {
                installation.additional_files.push_back(library);
                // One library already present is enough to ask for confirmation, even when the mod
                // itself is new.
                if (path_exists(library))
                    installation.needs_overwrite_confirmation = true;
            }
        }
    }
    if (!found_mods)
        result.error_messages.push_back(no_mods);
}

void ModInstaller::start_mod_installation(const std::vector<fs::path>& paths, Result& result) {
    result.error_messages.clear();
    result.installations.clear();
    // All paths are checked before the first is opened, so a refusal leaves no temporaries from
    // this call.
    for (const fs::path& path : paths) {
        if (is_dynamic_lib(path)) {
            result.error_messages.push_back(dynamic_lib_message);
            return;
        }
    }
    for (const fs::path& path : paths) {
        recomp::mods::ModOpenError error = recomp::mods::ModOpenError::Good;
        const std::unique_ptr<recomp::mods::ModFileHandle> handle = recomp::mods::open_zip_file(path, error);
        if (error != recomp::mods::ModOpenError::Good) {
            result.error_messages.push_back(path.filename().string() + " is not a valid zip or mod.");
            continue;
        }
        if (is_container(path))
            start_single_mod_installation(path, *handle, result);
        else
            start_package_mod_installation(path, *handle, result);
    }
}

// Swaps the temporary in with two renames, keeping the previous file under OldExtension until the
// new one is in place. When path does not exist yet, the first rename is skipped.
void remove_and_rename(std::vector<std::string>& errors, const fs::path& path) {
    const fs::path old_path = with_suffix(path, OldExtension);
    const fs::path new_path = with_suffix(path, NewExtension);
    const std::string message = "Unable to rename " + path.filename().string() + ".";
    std::error_code ec;
    if (path_exists(path)) {
        remove_quietly(old_path);
        fs::rename(path, old_path, ec);
        if (ec) {
            remove_quietly(new_path);
            errors.push_back(message);
            return;
        }
    }
    fs::rename(new_path, path, ec);
    if (!ec) {
        remove_quietly(old_path);
        return;
    }
    remove_quietly(new_path);
    std::error_code ignored;
    // Puts the previous file back. With no old file this rename fails too, and only the message
    // below reports the problem.
    fs::rename(old_path, path, ignored);
    errors.push_back(message);
}

// Files are replaced one by one; one that fails adds its message and the rest still go on.
void ModInstaller::finish_mod_installation(const Result& result, std::vector<std::string>& errors) {
    errors.clear();
    for (const Installation& installation : result.installations) {
        remove_and_rename(errors, installation.mod_file);
        for (const fs::path& file : installation.additional_files)
            remove_and_rename(errors, file);
    }
}

// Deletes only temporaries and ignores failures, so errors ends up empty.
void ModInstaller::cancel_mod_installation(const Result& result, std::vector<std::string>& errors) {
    errors.clear();
    for (const Installation& installation : result.installations) {
        remove_quietly(with_suffix(installation.mod_file, NewExtension));
        for (const fs::path& file : installation.additional_files)
            remove_quietly(with_suffix(file, NewExtension));
    }
}

} // namespace recompui
