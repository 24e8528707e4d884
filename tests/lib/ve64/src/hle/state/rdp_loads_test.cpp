#include <array>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "common/ve64_rdram.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "state_fixture.h"

namespace {

using VE64::DrawAttribute;
using ve64_test::StateTest;

using RDPLoadTest = StateTest;

TEST_F(RDPLoadTest, InvertedBoundsAreRefusedWithACountedMessage) {
    state.drawStatus.reset(); // a new state marks every attribute; watch only what the load marks
    testing::internal::CaptureStderr();
    rdp().loadTile(3, 8, 0, 4, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[VE64] Ignoring load tile with invalid bounds (uls=8, ult=0, lrs=4, lrt/dxt=0)\n");
    EXPECT_TRUE(workload().drawData.loadOperations.empty());
    EXPECT_FALSE(state.drawStatus.isChanged(DrawAttribute::Texture));
    EXPECT_EQ(rdp().tiles[3].uls, 8); // the bounds are stored all the same
    EXPECT_EQ(rdp().tiles[3].lrs, 4);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 6; i++) {
        rdp().loadTLUT(0, 0, 8, 0, 4);
    }
    rdp().loadBlock(0, 9, 0, 8, 0);
    rdp().loadBlock(0, 0, 0, 8, 0); // valid: no line
    rdp().loadTile(0, 0, 8, 0, 4);  // the ninth refusal prints nothing
    rdp().loadBlock(0, 0, 0, 2048, 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ve64_test::countLines(err, "\n"), 7u);
    EXPECT_NE(err.find("[VE64] Ignoring load TLUT with invalid bounds (uls=0, ult=8, lrs=0, lrt/dxt=4)\n"),
              std::string::npos);
    EXPECT_NE(err.find("[VE64] Ignoring load block with invalid bounds (uls=9, ult=0, lrs=8, lrt/dxt=0); "
                       "further warnings suppressed\n"),
              std::string::npos);
    EXPECT_EQ(workload().drawData.loadOperations.size(), 1u); // lrs 2048 is dropped silently
}

TEST_F(RDPLoadTest, DeveloperWarningsNamePixelSizeMismatches) {
    userConfig.developerMode = true;
    rdp().setTextureImage(0, 1, 64, 0x1000);
    rdp().setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTile(2, 0, 0, 60, 60);
    rdp().setTile(7, 0, 2, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(7, 0, 0, 60, 0);
    const auto& warnings = workload().commandWarnings;
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].text, "Load Operation #0: RDP::loadTile called with texture image siz 1 and tile "
                                "descriptor #2 with siz 2. Pixel size mismatch might not work correctly.");
    EXPECT_EQ(warnings[1].text, "Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. "
                                "Loading TLUTs that don't use 16-bit formats might not work correctly.");
    EXPECT_EQ(warnings[2].text, "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #7 with "
                                "siz 2. Loading TLUTs that don't use 4-bit formats as their tile size might not "
                                "work correctly.");
    EXPECT_EQ(warnings[2].kind, 0u);
    EXPECT_EQ(warnings[2].fbPairIndex, 1u); // the load operation's index

    userConfig.developerMode = false;
    rdp().loadTile(2, 0, 0, 60, 60);
    EXPECT_EQ(warnings.size(), 3u);
}

// Copies of the texture image at RDRAM 0x1000 into TMEM.
class TMEMCopyTest : public StateTest {
protected:
    void SetUp() override { fillConsole(0x1000, 0x8000); }
    VE64::LoadTile tileOf(uint8_t siz, uint16_t line, uint16_t tmem, uint16_t uls, uint16_t ult, uint16_t lrs,
                          uint16_t lrt) {
        VE64::LoadTile t;
        t.siz = siz;
        t.line = line;
        t.tmem = tmem;
        t.uls = uls;
        t.ult = ult;
        t.lrs = lrs;
        t.lrt = lrt;
        return t;
    }
    const std::array<uint8_t, 4096>& tmem() { return rdp().tmem; }
};

TEST_F(TMEMCopyTest, OddRowsSwapTheirWordHalves) {
    const VE64::LoadTexture image{0x1000, 0, 2, 32};
    rdp().loadTileOperation(tileOf(2, 8, 0, 0, 0, 31 * 4, 31 * 4), image, false);
    for (uint32_t row : {0u, 1u, 2u, 31u}) {
        SCOPED_TRACE(row);
        for (uint32_t b = 0; b < 64; b++) {
            const uint32_t swapped = (row & 1) != 0 ? (b ^ 4) : b;
            ASSERT_EQ(tmem()[row * 64 + swapped], consoleByte(0x1000 + row * 64 + b));
        }
    }
}

TEST_F(TMEMCopyTest, RowsTheWrapWouldOverwriteAreSkipped) {
    // 64 rows of 128 bytes at a 128-byte stride: 8192 bytes for 4096 of TMEM.
    const VE64::LoadTexture image{0x1000, 0, 2, 64};
    rdp().loadTileOperation(tileOf(2, 16, 0, 0, 0, 63 * 4, 63 * 4), image, false);
    for (uint32_t row = 32; row < 64; row++) {
        SCOPED_TRACE(row);
        for (uint32_t b = 0; b < 128; b++) {
            const uint32_t at = (row - 32) * 128 + ((row & 1) != 0 ? (b ^ 4) : b);
            ASSERT_EQ(tmem()[at], consoleByte(0x1000 + row * 128 + b));
        }
    }
}

TEST_F(TMEMCopyTest, RowsThatWrapOntoThemselvesLeaveTheirLastWrites) {
    // Line 0: every row on the same words, the last (odd) row swapped. Rows of 600
    // words: the first 88 words are overwritten by the last 88.
    const VE64::LoadTexture image{0x1000, 0, 2, 2400};
    rdp().loadTileOperation(tileOf(2, 0, 0, 0, 0, 2399 * 4, 3 * 4), image, false);
    const uint32_t lastRow = 0x1000 + 3 * 4800;
    for (uint32_t word = 0; word < 512; word++) {
        SCOPED_TRACE(word);
        const uint32_t source = word < 88 ? 512 + word : word;
        for (uint32_t b = 0; b < 8; b++) {
            ASSERT_EQ(tmem()[word * 8 + (b ^ 4)], consoleByte(lastRow + source * 8 + b));
        }
    }
}

TEST_F(TMEMCopyTest, RowsWithoutAStrideLeaveWhatEveryRowWrote) {
    // 32-bit loads write half a word per texel pair or palette entry, so with an odd
    // count per row the rows of the other parity own the other halves.
    struct Case {
        const char* what;
        bool palette;
        uint32_t units; // texel pairs or palette entries per row
        uint32_t rows;
    };
    const Case cases[] = {{"tile, 3 words a row, 5 rows", false, 3, 5},
                          {"tile, 3 words a row, 4 rows", false, 3, 4},
                          {"palette, 5 entries a row, 3 rows", true, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdp().tmem.fill(0);
        const uint16_t width = c.palette ? 64 : 16; // texels per image row
        const VE64::LoadTexture image{0x1000, 0, uint8_t(c.palette ? 2 : 3), width};
        const uint32_t rowBytes = c.palette ? width * 2u : width * 4u;
        const uint16_t lrs = uint16_t((c.palette ? c.units - 1 : 2 * c.units - 1) * 4);
        VE64::LoadTile tile = tileOf(3, 0, 0, 0, 0, lrs, uint16_t((c.rows - 1) * 4));
        tile.fmt = 0;
        if (c.palette) {
            rdp().loadTLUTOperation(tile, image, false);
        } else {
            rdp().loadTileOperation(tile, image, false);
        }
        // Every row in order, as the console copies them.
        std::array<uint8_t, 4096> expected{};
        for (uint32_t row = 0; row < c.rows; row++) {
            const uint32_t swap = (row & 1) != 0 ? 4 : 0;
            for (uint32_t u = 0; u < c.units; u++) {
                for (uint32_t b = 0; b < 4; b++) {
                    const uint32_t at = (4 * u + b) ^ swap;
                    const uint32_t pair = 0x1000 + row * rowBytes + (c.palette ? 2 * u + (b & 1) : 8 * u);
                    const uint32_t low = c.palette ? pair : pair + (b & 1) + (b & 2) * 2;
                    expected[at] = consoleByte(low);
                    expected[at | 0x800] = consoleByte(c.palette ? low : low + 2);
                }
            }
        }
        for (uint32_t at = 0; at < 4096; at++) {
            ASSERT_EQ(tmem()[at], expected[at]) << "byte " << at;
        }
    }
}

TEST_F(TMEMCopyTest, BlocksFlipTheSwapOnTheirRowCounter) {
    const VE64::LoadTexture image{0x1000, 0, 2, 0};
    VE64::LoadTile tile = tileOf(2, 0, 0, 0, 0, 1023, 0x800); // 256 words, a new row every word
    rdp().loadBlockOperation(tile, image, false);
    for (uint32_t word = 0; word < 256; word++) {
        SCOPED_TRACE(word);
        for (uint32_t b = 0; b < 8; b++) {
            ASSERT_EQ(tmem()[word * 8 + ((word & 1) != 0 ? (b ^ 4) : b)], consoleByte(0x1000 + word * 8 + b));
        }
    }
}

TEST_F(TMEMCopyTest, RGBA32SplitsTexelsBetweenTheHalves) {
    const VE64::LoadTexture image{0x1000, 0, 3, 2};
    VE64::LoadTile tile = tileOf(3, 1, 0, 0, 0, 4, 0); // one row of two texels
    tile.fmt = 0;
    rdp().loadTileOperation(tile, image, false);
    const uint8_t low[4] = {consoleByte(0x1000), consoleByte(0x1001), consoleByte(0x1004), consoleByte(0x1005)};
    const uint8_t high[4] = {consoleByte(0x1002), consoleByte(0x1003), consoleByte(0x1006), consoleByte(0x1007)};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tmem()[i], low[i]);
        EXPECT_EQ(tmem()[0x800 + i], high[i]);
    }
}

TEST_F(TMEMCopyTest, PaletteEntriesFillWholeWords) {
    const VE64::LoadTexture image{0x1000, 0, 2, 16};
    const uint16_t palette = 5;
    rdp().loadTLUTOperation(tileOf(0, 0, 256 + 16 * palette, 0, 0, 15 * 4, 0), image, false);
    const uint32_t at = 2048 + palette * 128;
    for (uint32_t e = 0; e < 16; e++) {
        SCOPED_TRACE(e);
        for (uint32_t b = 0; b < 8; b++) {
            ASSERT_EQ(tmem()[at + e * 8 + b], consoleByte(0x1000 + e * 2 + (b & 1)));
        }
    }
    EXPECT_EQ(tmem()[at - 1], 0);
    EXPECT_EQ(tmem()[at + 128], 0);
}

TEST_F(TMEMCopyTest, LoadsOutsideTheBoundsOfTMEMOrRDRAMStayInside) {
    // A line and address that run over the end of TMEM, from the last bytes of RDRAM.
    const VE64::LoadTexture image{VE64::RDRAMSize - 64, 0, 2, 4095};
    rdp().loadTileOperation(tileOf(2, 511, 511, 0, 0, 4095 * 4, 15 * 4), image, false);
    rdp().loadTLUTOperation(tileOf(0, 255, 511, 0, 0, 255 * 4, 3 * 4), image, false);
    rdp().loadBlockOperation(tileOf(3, 511, 511, 0, 0, 2047, 1), image, false);
    SUCCEED(); // the sanitizers watch every byte
}

TEST_F(RDPLoadTest, PaletteChecksCoverWhatTheCopyTouches) {
    // A palette load of 16 entries at TMEM word 256 from the rows a pair drew: the
    // drawn framebuffer then owns the 16 words the copy writes, and only those.
    drawRows(0x100000, 0, 10);
    state.flush();
    state.submitFramebufferPair(VE64::FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 9 + 608); // the last 16 pixels of row 9
    rdp().setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    rdp().loadTLUT(7, 0, 0, 15 * 4, 0);
    const auto& regions = state.framebufferManager.regionsTMEM;
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions.front().tmemStart, 256u);
    EXPECT_EQ(regions.front().tmemEnd, 272u);
    EXPECT_TRUE(regions.front().fromFramebuffer);
}

TEST_F(RDPLoadTest, BackgroundQueriesAskTheFramebuffersAndTheReplacements) {
    drawRows(0x100000, 0, 32);
    state.flush();
    state.submitFramebufferPair(VE64::FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    rdp().setTextureImage(0, 2, 320, 0x100000);
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(rdp().loadTileCopyCheck(0, 0, 0, 31 * 4, 31 * 4));
    EXPECT_FALSE(rdp().loadTileCopyCheck(0, 8, 0, 4, 0));
    emulatorConfig.copyWithGPU = false;
    EXPECT_FALSE(rdp().loadTileCopyCheck(0, 0, 0, 31 * 4, 31 * 4));

    // One row of 4 texels: the 8 bytes as they lie in host memory, then the record's
    // pixel size, format, image load and palette.
    rdp().setTextureImage(0, 2, 4, 0x2000);
    fillConsole(0x2000, 8);
    std::vector<uint8_t> expected(rdram() + 0x2000, rdram() + 0x2008);
    const uint8_t trailer[] = {2, 0, 0x34, 0x12, 3, 0};
    expected.insert(expected.end(), std::begin(trailer), std::end(trailer));
    uint64_t hash = 0;
    EXPECT_FALSE(rdp().loadTileReplacementCheck(0, 0, 0, 3 * 4, 0, 2, 0, 0x1234, 3, hash));
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));
    textureCache.replacementHashes.insert(hash);
    EXPECT_TRUE(rdp().loadTileReplacementCheck(0, 0, 0, 3 * 4, 0, 2, 0, 0x1234, 3, hash));
}

} // namespace
