/*
 * Checks a ROM file chosen for a registered game and stores a copy of it, and separately builds a
 * patched image. Selection first brings the bytes into big-endian order, then compares the hash,
 * and looks at the name in the header only to explain a mismatch. Patching follows tables inside
 * the ROM and changes single bytes in a copy.
 */
#include <cstring>
#include <optional>

#include "recomp/game.h"

namespace recomp {

namespace {

enum class ByteOrder { BigEndian, ByteSwapped, LittleEndian, Unknown };

// Reads four bytes unchecked. normalize_rom() pads any non-empty input to at least that many
// first.
ByteOrder classify(std::span<const uint8_t> bytes) {
    const uint8_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    if (b0 == 0x80 && b1 == 0x37 && b2 == 0x12 && b3 == 0x40) {
        return ByteOrder::BigEndian;
    }
    if (b0 == 0x37 && b1 == 0x80 && b2 == 0x40 && b3 == 0x12) {
        return ByteOrder::ByteSwapped;
    }
    if (b0 == 0x40 && b1 == 0x12 && b2 == 0x37 && b3 == 0x80) {
        return ByteOrder::LittleEndian;
    }
    return ByteOrder::Unknown;
}

} // namespace

bool normalize_rom(std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        return false;
    }
    // Rounds up to whole words, 5 bytes becoming 8, so the swaps below never reach past the end.
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    switch (classify(bytes)) {
    case ByteOrder::BigEndian:
        return true;
    case ByteOrder::ByteSwapped:
        for (size_t i = 0; i < bytes.size(); i += 2) {
            // 37 80 40 12 becomes 80 37 12 40.
            std::swap(bytes[i], bytes[i + 1]);
        }
        return true;
    case ByteOrder::LittleEndian:
        for (size_t i = 0; i < bytes.size(); i += 4) {
            // Reverses each word: 40 12 37 80 becomes 80 37 12 40.
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
        return true;
    case ByteOrder::Unknown:
        return false;
    }
    return false;
}

RomSelectResult select_rom(const std::filesystem::path& file, const std::u8string& game_id) {
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return RomSelectResult::GameNotRegistered;
    }
    std::vector<uint8_t> bytes = read_file(file);
    if (bytes.empty()) {
        return RomSelectResult::FileError;
    }
    if (!normalize_rom(bytes)) {
        return RomSelectResult::NotARom;
    }
    // The hash is taken after normalizing, so the same ROM matches in any of the three byte
    // orders.
    if (check_hash(bytes, entry->rom_hash)) {
        // A stored copy that could not be written is not a selected ROM.
        return write_file(stored_rom_path(game_id), bytes) ? RomSelectResult::Success : RomSelectResult::FileError;
    }
    constexpr size_t name_offset = 0x20;
    const std::string& name = entry->internal_name;
    // Keeps memcmp inside a file too short to hold the name.
    const bool fits = bytes.size() >= name_offset + name.size();
    const bool same_name = fits && std::memcmp(bytes.data() + name_offset, name.data(), name.size()) == 0;
    return same_name ? RomSelectResult::IncorrectVersion : RomSelectResult::IncorrectRom;
}

} // namespace recomp

namespace zorv::runtime {

namespace {
constexpr size_t entry_list_offset = 0x3B04BEC;
constexpr size_t record_base = 0x38317CC;

// The big-endian word at offset, or nothing when it does not lie inside rom.
std::optional<uint32_t> word_at(std::span<const uint8_t> rom, uint64_t offset) {
    // The offset is tested first so that the subtraction cannot wrap. The last offset accepted is
    // the size minus 4.
    if (offset > rom.size() || rom.size() - offset < 4) {
        return std::nullopt;
    }
    return (uint32_t{rom[offset]} << 24) | (uint32_t{rom[offset + 1]} << 16) | (uint32_t{rom[offset + 2]} << 8) |
           rom[offset + 3];
}
} // namespace

// Values that point outside the ROM end the walk of their table; no byte outside
// the copy is ever written.
std::vector<uint8_t> patch_rom(std::span<const uint8_t> rom) {
    std::vector<uint8_t> patched(rom.begin(), rom.end());
    std::vector<uint32_t> entries;
    // List items are 8 bytes apart and only the first word of each is used. 0xFFFFFFFF or the end
    // of the ROM closes the list.
    for (uint64_t at = entry_list_offset;; at += 8) {
        const std::optional<uint32_t> value = word_at(rom, at);
        if (!value || *value == 0xFFFFFFFF) {
            break;
        }
        entries.push_back(*value);
    }
    // The last entry gets no pass: of three, the first two are handled, and a single one is
    // skipped.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const uint64_t record = record_base + uint64_t{entries[i]};
        const std::optional<uint32_t> relocation = word_at(rom, record + 8);
        const std::optional<uint32_t> base = word_at(rom, record);
        if (!relocation || !base || *relocation == 0xFFFFFFFF) {
            continue;
        }
        // Offsets in a record count from the record's own start.
        uint64_t at = record + *relocation;
        std::optional<uint32_t> value;
        // Skips the words up to the 0xFFFFFFFE marker. The loop after it takes those that follow,
        // up to 0xFFFFFFFD.
        while ((value = word_at(rom, at)) && *value != 0xFFFFFFFE) {
            at += 4;
        }
        if (!value) {
            continue;
        }
        for (at += 4; (value = word_at(rom, at)) && *value != 0xFFFFFFFD; at += 4) {
            // With a base of 0x100 and a value of 0x20, the byte at record + 0x124 is changed. The
            // sum is 64-bit, so large values cannot wrap back into the ROM.
            const uint64_t target = record + *base + 4 + *value;
            if (target < patched.size()) {
                patched[target] = 0x27;
            }
        }
    }
    return patched;
}

} // namespace zorv::runtime
