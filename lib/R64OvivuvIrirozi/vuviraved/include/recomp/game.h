// The registry of supported games and their stored ROMs. Games are registered once
// on the main thread at start-up; afterwards lookups may come from any thread (the
// registry is guarded by its mutex). The stored ROM of a game is the file
// <config path>/<game id>.z64 in the console's byte order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recomp.h"

namespace recomp {

enum class SaveType : uint32_t {
    None = 0,
    Eep4k = 1,
    Eep16k = 2,
    Sram = 3,
    Flashram = 4,
    AllowAll = 5,
};

struct GameEntry {
    uint64_t rom_hash = 0;     // XXH3-64 of the whole ROM in big-endian byte order
    std::string internal_name; // header name at 0x20, blank-padded
    std::u8string game_id;     // registry key, name of the stored ROM and save file
    std::string mod_game_id;   // empty when the game takes no mods
    SaveType save_type = SaveType::None;
    bool is_enabled = false;
    std::vector<uint8_t> (*decompression_routine)(std::span<const uint8_t> rom) = nullptr;
    bool has_compressed_code = false;
    uint32_t entrypoint_address = 0;
    recomp_func_ptr entrypoint = nullptr;
    recomp_func_ptr thread_create_callback = nullptr;
    recomp_func_ptr on_init_callback = nullptr;
};

void register_config_path(const std::filesystem::path& path);
std::filesystem::path get_config_path();

// Adds a copy of entry under its game id; a second registration of an id keeps the
// first. Returns true.
bool register_game(const GameEntry& entry);
// A copy of the registered entry.
std::optional<GameEntry> find_game(const std::u8string& game_id);

// XXH3-64 (seed 0) of bytes equals expected.
[[nodiscard]] bool check_hash(std::span<const uint8_t> bytes, uint64_t expected);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> read_file(const std::filesystem::path& path);
[[nodiscard]] bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

std::filesystem::path stored_rom_path(const std::u8string& game_id);
// Reads the entry's stored ROM and checks its digest; a stored ROM that was read
// whole and does not match is deleted with one line on standard error giving its
// size and digest and the digest expected; one that could not be read is kept. True
// when it matched.
[[nodiscard]] bool check_stored_rom(const GameEntry& entry);
// Adds every registered game whose stored ROM passes to the valid set (ids are only
// ever added).
void check_all_stored_roms();
bool is_rom_valid(const std::u8string& game_id);
// Loads the stored ROM into the cartridge buffer when its digest matches; deletes it
// as check_stored_rom does when not. False for an unregistered id, a missing
// file or a mismatch.
[[nodiscard]] bool load_stored_rom(const std::u8string& game_id);

// Result of select_rom; the launcher shows its own message for each.
enum class RomSelectResult : uint32_t {
    Success = 0,          // the supported ROM, stored
    FileError = 1,        // unreadable or empty file, or the stored copy could not be written
    NotARom = 2,          // first word is none of the three console byte orders
    IncorrectRom = 3,     // another game: the header name differs
    NotYet = 4,           // registered but not supported in this build (not produced)
    IncorrectVersion = 5, // this game's header name, another digest
    GameNotRegistered = 6,
};

// Pads bytes with zeros to a multiple of 4 and brings them into big-endian byte
// order. False (bytes padded but otherwise unchanged) when the first word is not a
// console ROM's in any byte order, or when bytes is empty.
[[nodiscard]] bool normalize_rom(std::vector<uint8_t>& bytes);
// Reads file, normalises it and stores it as the game's ROM when its digest
// matches. Never changes file. Main thread, while no game runs.
[[nodiscard]] RomSelectResult select_rom(const std::filesystem::path& file, const std::u8string& game_id);

} // namespace recomp

namespace zorv::runtime {
// A copy of rom (big-endian) with the game's relocation tables patched. Tables or
// values that reach outside the ROM are not followed. Any thread.
std::vector<uint8_t> patch_rom(std::span<const uint8_t> rom);
} // namespace zorv::runtime

namespace recomp {

// Forgets every registration, the valid set and the config path. For test fixtures
// only, while no runtime thread runs.
void reset_game_registry();

} // namespace recomp
