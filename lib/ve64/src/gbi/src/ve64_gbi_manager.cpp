/*
 * Identifies the microcode a game has loaded and hands back the command table that interprets it.
 * The text and data segments are hashed against database rows, and the instance listed by both
 * matching rows names the microcode. Its record is then filled on first use and kept in the
 * manager, so a pointer returned earlier also sees the flags written by the next identification of
 * the same microcode. The constructor has to sort the rows before a lookup, since the hashing only
 * moves forward.
 */
#include "gbi/ve64_gbi_manager.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_extended.h"

namespace VE64 {

namespace {

// The row whose digest matches, the latest (so the longest) of several. The segment is
// hashed once: one streaming state advances to each larger row size and rows of the
// same size reuse the digest.
const GBISegment* findSegment(const std::vector<GBISegment>& rows, const uint8_t* bytes) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint32_t hashedSize = 0;
    uint64_t digest = XXH3_64bits_digest(&state);
    const GBISegment* match = nullptr;
    for (const GBISegment& row : rows) {
        if (row.size > hashedSize) {
            XXH3_64bits_update(&state, bytes + hashedSize, row.size - hashedSize);
            hashedSize = row.size;
            digest = XXH3_64bits_digest(&state);
        }
        // Rows have to come in ascending size: the streaming state cannot go back, so a row
        // smaller than the bytes already hashed fails this test even if its hash is right. For
        // sizes 0x100, 0x100 and 0x180 the state takes in 0x100 bytes, compares twice, then adds
        // only 0x80.
        if (row.size == hashedSize && digest == row.hash) {
            match = &row;
        }
    }
    return match;
}

// Compares pointers, so both rows must refer to the same instance object. If they share several,
// the last in the text row's order wins.
const GBIInstance* sharedInstance(const GBISegment& text, const GBISegment& data) {
    const GBIInstance* shared = nullptr;
    for (const GBIInstance* instance : text.instances) {
        for (const GBIInstance* other : data.instances) {
            if (other == instance) {
                shared = instance;
            }
        }
    }
    return shared;
}

uint32_t readWord(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + address, sizeof(value));
    return value;
}

// RDRAM is held as host words, which swaps the two halves of each word: the half at 0x414 is read
// at 0x416.
uint16_t readHalf(const uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, rdram + (address ^ 2), sizeof(value));
    return value;
}

} // namespace

// The records start empty (every field zero, no handlers, no constants).
GBIManager::GBIManager(const GBISetups& setups) : setups(setups) {
    GBI_EXTENDED::initialize();
    if (setups.extended != nullptr) {
        setups.extended(GBI_EXTENDED::Map);
    }
    sortGBISegments();
}

GBI* GBIManager::getGBIForUCode(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) {
    const GBISegment* text = findSegment(textSegments, rdram + textAddress);
    const GBISegment* data = findSegment(dataSegments, rdram + dataAddress);
    if (text == nullptr || data == nullptr) {
        std::fputs("Unable to find a matching GBI in the current database. This game is not supported in HLE.\n",
                   stderr);
        deduceGBIInformation(rdram, textAddress, dataAddress);
        return nullptr;
    }

    const GBIInstance* instance = sharedInstance(*text, *data);
    if (instance == nullptr) {
        std::fputs("Unable to find a GBI that is shared between the text and data segment. Is the GBI database "
                   "configured incorrectly?\n",
                   stderr);
        return nullptr;
    }

    const uint32_t id = static_cast<uint32_t>(instance->ucode);
    GBI& gbi = gbis[id];
    // Id 0 stays 0, so its record is filled again on every identification.
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = instance->ucode;
        if (setups.rdp != nullptr) {
            setups.rdp(&gbi, true);
        }
        // Goes over the RDP rows: S2DEX, for one, has its own handler at 0xE4, which the reverse
        // order would overwrite.
        if (setups.dialects[id] != nullptr) {
            setups.dialects[id](&gbi);
        }
    }
    // Written on every identification, because instances of one microcode share this record and
    // can still differ in these settings.
    gbi.flags.noN = instance->noN;
    gbi.flags.hRevision = instance->hRevision;
    gbi.pointLighting = instance->pointLighting;
    return &gbi;
}

void GBIManager::deduceGBIInformation(const uint8_t* rdram, [[maybe_unused]] uint32_t textAddress,
                                      uint32_t dataAddress) const {
    constexpr uint32_t copySize = 2048;
    char copy[copySize];
    // The ^ 3 restores console byte order; without it the letters would be shuffled within each
    // word and the search would miss the name.
    for (uint32_t i = 0; i < copySize; i++) {
        copy[i] = static_cast<char>(rdram[(dataAddress + i) ^ 3]);
    }

    const std::string_view bytes(copy, copySize);
    const size_t start = bytes.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    // The name ends before the first control byte, or with the copy.
    size_t end = start;
    // Compared unsigned, because a byte of 0x80 or more could be negative as a char and would end
    // the name early.
    while (end<copySize&& static_cast<uint8_t>(copy[end])> 0x0A) {
        end++;
    }
    const std::string_view name = bytes.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());

    const bool version2 = name.find("2.") != std::string_view::npos;
    if (version2 && name.find("F3DEX") != std::string_view::npos) {
        // For example, a word of 0x1000 and a half of 0x37F give 0x1380.
        const uint32_t textSize = readWord(rdram, dataAddress + 0x410) + readHalf(rdram, dataAddress + 0x414) + 1;
        std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", readHalf(rdram, dataAddress + 0x380));
    }
    if (version2 && name.size() >= 5 && name.find("S2DEX") != std::string_view::npos) {
        const uint32_t textSize = readWord(rdram, dataAddress + 0x31C) + readHalf(rdram, dataAddress + 0x320) + 1;
        std::fprintf(stderr, "Detected text size is 0x%X\n", textSize);
    }
}

GBIFunction GBIManager::getExtendedFunction() const { return &GBI_EXTENDED::extendedOp; }

// With false, GBI_RDP::setup files the handlers under six-bit opcodes, so 0xE4 lands at 0x24. This
// happens once, as the record's ucode is set from then on.
GBI* GBIManager::getGBIForRDP() {
    GBI& gbi = gbis[static_cast<uint32_t>(GBIUCode::RDP)];
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = GBIUCode::RDP;
        if (setups.rdp != nullptr) {
            setups.rdp(&gbi, false);
        }
    }
    return &gbi;
}

} // namespace VE64
