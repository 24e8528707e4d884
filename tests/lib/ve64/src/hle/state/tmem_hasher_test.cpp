#include "hle/ve64_tmem_hasher.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace {

using VE64::LoadTile;
using VE64::TMEMHasher;

std::array<uint8_t, 4096> patternTMEM() {
    std::array<uint8_t, 4096> tmem{};
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    return tmem;
}

LoadTile tileOf(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem) {
    LoadTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    return t;
}

TEST(TMEMHasher, UnpaddedTilesHashTheirBytesThenTheirShape) {
    const auto tmem = patternTMEM();
    const LoadTile tile = tileOf(0, 2, 4, 16); // 16-bit, 16 texels a row, from byte 128
    std::vector<uint8_t> expected(tmem.begin() + 128, tmem.begin() + 128 + 32 * 8);
    const uint8_t shape[] = {16, 0, 8, 0, 0, 0, 0, 0, 4, 0, 2, 0}; // width, height, tlut, line, siz, fmt
    expected.insert(expected.end(), std::begin(shape), std::end(shape));
    for (uint32_t version = 0; version <= 5; version++) {
        SCOPED_TRACE(version);
        EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, 16, 8, 0, version),
                  XXH3_64bits(expected.data(), expected.size()));
    }
}

TEST(TMEMHasher, LongTilesHashEveryRowInOrder) {
    // 1000 padded rows of 8 bytes: more bytes than TMEM holds, rows wrapping at 4096.
    const auto tmem = patternTMEM();
    const LoadTile tile = tileOf(2, 1, 2, 8);
    std::vector<uint8_t> expected;
    for (uint32_t row = 0; row < 1000; row++) {
        const uint32_t at = (64 + row * 16) & 4095;
        expected.insert(expected.end(), tmem.begin() + at, tmem.begin() + at + 8);
    }
    const uint8_t shape[] = {8, 0, 0xE8, 0x03, 0, 0, 0, 0, 2, 0, 1, 2};
    expected.insert(expected.end(), std::begin(shape), std::end(shape));
    EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, 8, 1000, 0, 3), XXH3_64bits(expected.data(), expected.size()));
}

TEST(TMEMHasher, VersionsDifferWhereTheyShould) {
    const LoadTile padded = tileOf(0, 2, 5, 0); // 32-byte rows at a 40-byte stride
    const struct {
        const char* name;
        uint32_t byte;
        uint8_t value;
        LoadTile tile;
        uint32_t tlut;
        uint32_t sameFrom; // first version that ignores the change (6: none)
    } cases[] = {
        // The padding between rows counts only while rows are hashed as one range.
        {"row padding", 36, 0xEE, padded, 0, 2},
        // The texels of a 4-bit tile use entries 5 and 10 of palette 0; entry 3 is unused.
        {"unused palette entry", 2048 + 3 * 8, 0xEE, tileOf(2, 0, 1, 0), 0x8000, 5},
        {"used palette entry", 2048 + 5 * 8, 0xEE, tileOf(2, 0, 1, 0), 0x8000, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 4096> tmem{};
        std::fill(tmem.begin(), tmem.begin() + 2048, 0xA5); // texels 5 and 10
        std::array<uint8_t, 4096> changed = tmem;
        changed[c.byte] = c.value;
        for (uint32_t version = 0; version <= 5; version++) {
            SCOPED_TRACE(version);
            const bool same = TMEMHasher::hash(tmem.data(), c.tile, 16, 4, c.tlut, version) ==
                              TMEMHasher::hash(changed.data(), c.tile, 16, 4, c.tlut, version);
            EXPECT_EQ(same, version >= c.sameFrom);
        }
    }
}

TEST(TMEMHasher, LineSizeAndFormatAreHashed) {
    const auto tmem = patternTMEM();
    const uint64_t base = TMEMHasher::hash(tmem.data(), tileOf(0, 2, 4, 0), 16, 8, 0, 5);
    EXPECT_NE(base, TMEMHasher::hash(tmem.data(), tileOf(0, 2, 5, 0), 16, 8, 0, 5));
    EXPECT_NE(base, TMEMHasher::hash(tmem.data(), tileOf(0, 1, 4, 0), 16, 8, 0, 5));
    EXPECT_NE(base, TMEMHasher::hash(tmem.data(), tileOf(2, 2, 4, 0), 16, 8, 0, 5));
}

TEST(TMEMHasher, OddRowTailsComeFromTheSwappedHalfFromVersion4) {
    // 8-bit rows of 12 texels (one word and 4 bytes) at a 16-byte stride: the tail of
    // row 1 lies at bytes 28-31 after the row swap, 24-27 before it.
    const LoadTile tile = tileOf(2, 1, 2, 0);
    std::array<uint8_t, 4096> tmem{};
    std::array<uint8_t, 4096> swappedTail = tmem;
    swappedTail[28] = 1;
    std::array<uint8_t, 4096> plainTail = tmem;
    plainTail[24] = 1;
    const uint64_t zero3 = TMEMHasher::hash(tmem.data(), tile, 12, 2, 0, 3);
    const uint64_t zero4 = TMEMHasher::hash(tmem.data(), tile, 12, 2, 0, 4);
    EXPECT_NE(zero3, TMEMHasher::hash(plainTail.data(), tile, 12, 2, 0, 3));
    EXPECT_EQ(zero3, TMEMHasher::hash(swappedTail.data(), tile, 12, 2, 0, 3));
    EXPECT_EQ(zero4, TMEMHasher::hash(plainTail.data(), tile, 12, 2, 0, 4));
    EXPECT_NE(zero4, TMEMHasher::hash(swappedTail.data(), tile, 12, 2, 0, 4));
}

TEST(TMEMHasher, HugeTilesReadOnlyTMEM) {
    const auto tmem = patternTMEM();
    const uint16_t extremes[] = {0, 1, 0xFFFF};
    for (uint32_t version = 0; version <= 5; version++) {
        for (uint16_t size : extremes) {
            for (uint8_t siz = 0; siz < 4; siz++) {
                SCOPED_TRACE(::testing::Message() << "v" << version << " size " << size << " siz " << int(siz));
                LoadTile tile = tileOf(siz == 3 ? 0 : 2, siz, 0xFFFF, 511);
                tile.palette = 15;
                TMEMHasher::hash(tmem.data(), tile, size, size == 0 ? 0 : 64, 0xC000, version);
            }
        }
    }
    SUCCEED(); // the sanitizers watch every read
}

} // namespace
