/*
 * Keeps the registered games, the config folder and the ids of games whose stored ROM matched its
 * digest, all guarded by one mutex. After register_config_path and register_game,
 * check_all_stored_roms reads the stored files and is_rom_valid answers from what it found,
 * without touching the disk. load_stored_rom reads and checks its file anew before it passes the
 * bytes to set_rom_contents. The mutex is not recursive, so file work and calls to other locking
 * functions happen after it is released.
 */
#include "recomp/game.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>

#include <xxhash.h>

#include "recomp/rom.h"
#include "recomp/start.h"

namespace recomp {

namespace {
std::mutex game_roms_mutex;
std::filesystem::path config_path;
std::unordered_map<std::u8string, GameEntry> game_roms;
// Ids enter after a matching check and stay until reset_game_registry.
std::set<std::u8string> valid_game_roms;
} // namespace

void register_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(game_roms_mutex);
    config_path = path;
}

std::filesystem::path get_config_path() {
    std::lock_guard lock(game_roms_mutex);
    return config_path;
}

bool register_game(const GameEntry& entry) {
    {
        std::lock_guard lock(game_roms_mutex);
        // emplace keeps the first entry when an id is registered twice.
        game_roms.emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty()) {
        mods::register_mod_game(entry.mod_game_id);
    }
    return true;
}

std::optional<GameEntry> find_game(const std::u8string& game_id) {
    std::lock_guard lock(game_roms_mutex);
    const auto found = game_roms.find(game_id);
    if (found == game_roms.end()) {
        return std::nullopt;
    }
    // Returned by value, so the caller's entry outlives the lock and a later reset.
    return found->second;
}

bool check_hash(std::span<const uint8_t> bytes, uint64_t expected) {
    return XXH3_64bits(bytes.data(), bytes.size()) == expected;
}

// An empty result can mean an empty file or a failed read; read_whole_file tells the two apart.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return {};
    }
    return bytes;
}

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Takes game_roms_mutex through get_config_path, so a caller must not hold it. The id "abc" gives
// abc.z64 in the config folder.
std::filesystem::path stored_rom_path(const std::u8string& game_id) { return get_config_path() / (game_id + u8".z64"); }

namespace {
// The whole regular file, or nothing when it cannot be opened or fewer bytes than
// its size could be read.
std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that shrinks between the size query and the read ends early without setting the bad
    // bit. The size test keeps such a partial read from being hashed, found different and deleted.
    if (file.bad() || bytes.size() != size) {
        return std::nullopt;
    }
    return bytes;
}

// Deletes a mismatching stored ROM and says so. The stored copy is the program's own
// (the launcher writes it from the user's file), so the launcher then asks again.
void delete_stored_rom(const std::filesystem::path& path, std::span<const uint8_t> bytes, uint64_t expected) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // The digest comes from the bytes in memory, so it can still be computed after the file is
    // gone.
    const auto found = static_cast<unsigned long long>(XXH3_64bits(bytes.data(), bytes.size()));
    if (ec) {
        std::fprintf(stderr,
                     "[ROM] The stored ROM \"%s\" (%zu bytes, XXH3 %016llX) is not the supported ROM (XXH3 %016llX "
                     "expected), and it could not be deleted: %s\n",
                     path.string().c_str(), bytes.size(), found, static_cast<unsigned long long>(expected),
                     ec.message().c_str());
        return;
    }
    std::fprintf(stderr,
                 "[ROM] The stored ROM \"%s\" (%zu bytes, XXH3 %016llX) is not the supported ROM (XXH3 %016llX "
                 "expected); it was deleted\n",
                 path.string().c_str(), bytes.size(), found, static_cast<unsigned long long>(expected));
}

// The stored ROM when its digest matches; a mismatching file is deleted.
std::optional<std::vector<uint8_t>> read_stored_rom(const GameEntry& entry) {
    const std::filesystem::path path = stored_rom_path(entry.game_id);
    std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
    if (!bytes) {
        return std::nullopt; // missing or unreadable for now: kept for a later try
    }
    if (!check_hash(*bytes, entry.rom_hash)) {
        delete_stored_rom(path, *bytes, entry.rom_hash);
        return std::nullopt;
    }
    return bytes;
}
} // namespace

// Reads and hashes the whole file, and deletes it on a mismatch, so this is not a passive query.
bool check_stored_rom(const GameEntry& entry) { return read_stored_rom(entry).has_value(); }

void check_all_stored_roms() {
    // Works on a copy of the entries: check_stored_rom locks the mutex again through
    // stored_rom_path and would deadlock under it, and hashing whole ROMs would block other users
    // of the registry.
    std::vector<GameEntry> entries;
    {
        std::lock_guard lock(game_roms_mutex);
        for (const auto& [id, entry] : game_roms) {
            entries.push_back(entry);
        }
    }
    for (const GameEntry& entry : entries) {
        if (check_stored_rom(entry)) {
            std::lock_guard lock(game_roms_mutex);
            valid_game_roms.insert(entry.game_id);
        }
    }
}

bool is_rom_valid(const std::u8string& game_id) {
    std::lock_guard lock(game_roms_mutex);
    return valid_game_roms.contains(game_id);
}

bool load_stored_rom(const std::u8string& game_id) {
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return false;
    }
    std::optional<std::vector<uint8_t>> rom = read_stored_rom(*entry);
    if (!rom) {
        return false;
    }
    set_rom_contents(std::move(*rom));
    return true;
}

void reset_game_registry() {
    std::lock_guard lock(game_roms_mutex);
    config_path.clear();
    game_roms.clear();
    valid_game_roms.clear();
}

} // namespace recomp
