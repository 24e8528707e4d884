/*
 * Exercises the framebuffer manager on plain memory, without a renderer. Framebuffers are
 * registered by address with get, and later calls use the recorded address range, write timestamp
 * and RAM hash to settle overlaps and spot changes. The other half follows texture loads: regions
 * of TMEM are inserted, cut by later loads and matched to tile copies, whose ids are reused
 * between passes. The log counters are static and so shared by all managers, which is why the log
 * tests reset them.
 */
#include "hle/ve64_framebuffer_manager.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VE64::Framebuffer;
using VE64::FramebufferManager;
using VE64::FramebufferTile;

// Sets the log variable for a scope, with the process-wide counters back at zero.
class ScopedOverlapLog {
public:
    // Without the reset, lines logged by an earlier test would use up part of the cap and make the
    // expected counts depend on test order.
    ScopedOverlapLog() {
        setenv("VE64_QMR_FB_OVERLAP_LOG", "1", 1);
        FramebufferManager::getLogCount = 0;
        FramebufferManager::changeRAMLogCount = 0;
    }
    ~ScopedOverlapLog() { unsetenv("VE64_QMR_FB_OVERLAP_LOG"); }
};

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        n++;
    }
    return n;
}

TEST(FramebufferManager, GetKeepsTheTallestHeightWhileTheFormatHolds) {
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0x100000, 2, 320, 240);
    // A row is 320 pixels of 2 bytes, or 640 bytes, and 240 rows make 153600.
    EXPECT_EQ(fb.addressEnd, 0x100000u + 153600u);
    EXPECT_TRUE(fb.widthChanged);
    EXPECT_TRUE(fb.sizChanged);
    EXPECT_EQ(fb.maxHeight, 240u);

    // The height grows from 200 to 240 and then stays there when 220 is asked for. The last call
    // repeats the width, which clears widthChanged.
    for (uint32_t height : {200u, 240u, 220u}) {
        manager.get(0x200000, 2, 320, height);
    }
    Framebuffer& kept = *manager.find(0x200000);
    EXPECT_EQ(kept.height, 240u);
    EXPECT_FALSE(kept.widthChanged);
    EXPECT_EQ(kept.addressEnd, 0x200000u + 240u * 640u);

    // A new width ends the run of equal formats: the height drops to the 100 asked for instead of
    // keeping 240, and the count of loaded rows starts again.
    kept.rowsLoaded = 100;
    manager.get(0x200000, 2, 256, 100);
    EXPECT_TRUE(kept.widthChanged);
    EXPECT_EQ(kept.height, 100u);
    EXPECT_EQ(kept.rowsLoaded, 0u);
    EXPECT_EQ(manager.find(0x300000), nullptr);
}

TEST(FramebufferManager, GetLogsAreSharedAndCappedAt256) {
    ScopedOverlapLog log;
    FramebufferManager manager;
    testing::internal::CaptureStderr();
    // Each step is a new address and would log one line, so 300 calls go 44 past the cap.
    for (uint32_t i = 0; i < 300; i++) {
        manager.get(0x1000 * i, 2, 320, 1);
    }
    manager.get(0, 1, 320, 1); // a format flip after the cap: silent
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "[VE64] NEW fb entry "), 256u);
    char first[128];
    snprintf(first, sizeof(first), "[VE64] NEW fb entry 00000000 (this=%p, mapSize=1) w=320 siz=2 h=1\n",
             static_cast<void*>(&manager));
    // Searching backwards from position 0 can match only there, so this tests that the output
    // starts with the expected line.
    EXPECT_EQ(err.rfind(first, 0), 0u);
    EXPECT_EQ(countOf(err, "format flip"), 0u);

    FramebufferManager::getLogCount = 0;
    testing::internal::CaptureStderr();
    // The loop above already registered this address with width 320 and size 2, so this call
    // changes an entry and does not log a new one.
    manager.get(0x1000, 1, 160, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VE64] fb 00001000 format flip: w 320->160 siz 2->1 h=4\n");
}

TEST(FramebufferManager, TheMostRecentWriteWinsOverlaps) {
    FramebufferManager manager;
    Framebuffer& a = manager.get(0x100000, 2, 320, 240);
    Framebuffer& b = manager.get(0x110000, 2, 320, 240);
    // The ranges are a = [0x100000, 0x125800) and b = [0x110000, 0x135800). Stamping b first and a
    // second makes a the winner wherever both hold the address.
    b.lastWriteTimestamp = manager.nextWriteTimestamp();
    a.lastWriteTimestamp = manager.nextWriteTimestamp();
    EXPECT_EQ(a.lastWriteTimestamp, 2u);
    EXPECT_EQ(manager.findMostRecentContaining(0x110000, 0x110010), &a);
    EXPECT_EQ(manager.findMostRecentContaining(0x126000, 0x200000), &b); // only b reaches that far
    EXPECT_EQ(manager.findMostRecentContaining(0x200000, 0x200010), nullptr);

    ScopedOverlapLog log;
    testing::internal::CaptureStderr();
    // The written range is a's own, yet only b is marked, since a framebuffer's own write must not
    // make it look changed from outside.
    manager.changeRAM(a, a.addressStart, a.addressEnd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[VE64] changeRAM: write [100000,125800) marks fb 110000 (w=320 h=240 maxH=240 end=135800) "
              "rdramChanged\n");
    EXPECT_TRUE(b.rdramChanged);
    EXPECT_FALSE(a.rdramChanged);
}

TEST(FramebufferManager, RDRAMChecksCompareAgainstTheTrackedHash) {
    std::vector<uint8_t> rdram(0x2000, 0);
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0x1000, 2, 16, 4);
    // 16 by 4 pixels of 2 bytes are 128 bytes, the span that is hashed and stored.
    fb.RAMBytes = 128;
    manager.hashTracking(rdram.data());
    std::vector<Framebuffer*> changed;
    manager.checkRAM(rdram.data(), changed, false);
    EXPECT_TRUE(changed.empty());

    // The last byte of the tracked span, so a hash that stopped short would miss it.
    rdram[0x1000 + 127] = 1;
    manager.checkRAM(rdram.data(), changed, false);
    EXPECT_EQ(changed.size(), 1u);
    // The last argument decides whether the new hash is taken. This call still reports the change
    // and takes the hash, so the next one finds nothing and leaves the list empty.
    manager.checkRAM(rdram.data(), changed, true); // still reported: the hash was not taken
    EXPECT_EQ(changed.size(), 1u);
    manager.checkRAM(rdram.data(), changed, true);
    EXPECT_TRUE(changed.empty());

    VE64::FramebufferStorage storage;
    manager.storeRAM(storage, rdram.data(), 3);
    ASSERT_NE(storage.get(3, 0x1000), nullptr);
    EXPECT_EQ(storage.get(3, 0x1000)->size, 128u);
    EXPECT_EQ(storage.getRDRAM(*storage.get(3, 0x1000))[127], 1);

    // 0x9999 was never registered, so a discard list may name unknown addresses.
    manager.performDiscards({0x1000, 0x9999});
    EXPECT_EQ(manager.find(0x1000), nullptr);
}

TEST(FramebufferManager, RegionsAreInsertedAndCutByLoads) {
    FramebufferManager manager;
    std::vector<FramebufferManager::RegionIterator> inserted;
    // With the first flag set, one load is recorded in both halves of TMEM: 100 words at 0 and the
    // same again 256 words higher.
    manager.insertRegionsTMEM(0x100000, 0, 100, 255, true, true, &inserted);
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0]->tmemStart, 0u);
    EXPECT_EQ(inserted[0]->tmemEnd, 100u);
    EXPECT_EQ(inserted[1]->tmemStart, 256u);
    EXPECT_EQ(inserted[1]->tmemEnd, 356u);
    EXPECT_EQ(inserted[0]->tile.address, 0x100000u);

    manager.regionsTMEM.clear();
    manager.insertRegionsTMEM(0, 500, 40, 511, false, false, nullptr);
    EXPECT_EQ(manager.regionsTMEM.front().tmemEnd, 540u); // not split at the wrap

    manager.regionsTMEM.clear();
    // Clearing the region list invalidated the iterators kept from the first call, so index 0 must
    // be the region that this call adds.
    manager.insertRegionsTMEM(0, 0, 100, 511, false, true, &inserted);
    inserted[0]->tile.right = 8;
    inserted[0]->tile.bottom = 8;
    inserted[0]->tileCopyId = 4;
    // Removing words 10 to 19 splits [0, 100) into [0, 10) and [20, 100). The rear piece keeps its
    // copy id and framebuffer origin, but both lose their tile, which described the whole region.
    manager.discardRegionsTMEM(10, 10, 511);
    ASSERT_EQ(manager.regionsTMEM.size(), 2u);
    const auto& front = manager.regionsTMEM.front();
    const auto& back = manager.regionsTMEM.back();
    EXPECT_EQ(front.tmemEnd, 10u);
    EXPECT_EQ(back.tmemStart, 20u);
    EXPECT_EQ(back.tmemEnd, 100u);
    EXPECT_EQ(back.tileCopyId, 4u);
    EXPECT_FALSE(front.tile.valid());
    EXPECT_FALSE(back.tile.valid());
    EXPECT_TRUE(back.fromFramebuffer);

    // A discard that wraps past the top removes both ends.
    manager.discardRegionsTMEM(505, 0xFFFFFFF0u, 511);
    // 505 plus 0xFFFFFFF0 overflows 32 bits to 489, which is below the start, and the discard must
    // still reach both remaining pieces.
    EXPECT_TRUE(manager.regionsTMEM.empty());
}

// A region served by a copy of a 16-bit tile of line width 32, format `fmt`, size `siz`.
FramebufferManager withCopy(uint8_t siz, uint8_t fmt, uint32_t lineWidth) {
    FramebufferManager manager;
    std::vector<FramebufferManager::RegionIterator> inserted;
    manager.insertRegionsTMEM(0, 0, 64, 511, false, true, &inserted);
    // Taken by reference because the tile has to be changed inside the manager's own region.
    FramebufferTile& tile = inserted[0]->tile;
    tile.siz = siz;
    tile.fmt = fmt;
    tile.right = 32;
    tile.bottom = 16;
    tile.lineWidth = lineWidth;
    // Any id but 0 would do, as 0 is what the cases below expect when no copy fits.
    inserted[0]->tileCopyId = 7;
    return manager;
}

TEST(FramebufferManager, TileCopiesMatchByLayout) {
    // The first size and format describe the copied tile, whose lines are always 32 pixels, and
    // the second pair with lineWidth describe the read. A 16-bit line of 32 pixels holds 64 pixels
    // of 8 bits, so an 8-bit read matches at 64 and fails at 48.
    const struct {
        const char* name;
        uint8_t tileSiz, tileFmt;
        uint32_t lineWidth;
        uint8_t siz, fmt;
        uint64_t id;
        uint32_t width, lineOut;
        bool reinterpret;
    } cases[] = {
        {"same layout", 2, 0, 32, 2, 0, 7, 32, 32, false},
        {"16-bit colour read as depth", 2, 5, 32, 2, 0, 7, 32, 32, false},
        {"another 16-bit format", 2, 0, 32, 2, 3, 7, 32, 32, true},
        {"8-bit read at twice the line", 2, 0, 64, 1, 2, 7, 64, 64, true},
        {"8-bit read at another line", 2, 0, 48, 1, 2, 0, 0, 0, false},
        {"8-bit framebuffers always reinterpret", 1, 2, 32, 1, 2, 7, 32, 32, true},
        {"32-bit read of 16-bit at half the line", 2, 0, 16, 3, 0, 0, 0, 0, false}, // no upper half
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FramebufferManager manager = withCopy(c.tileSiz, c.tileFmt, 32);
        const auto match = manager.checkTileCopyTMEM(3, c.lineWidth, c.siz, c.fmt, 0);
        EXPECT_EQ(match.tileCopyId, c.id);
        EXPECT_EQ(match.width, c.width);
        EXPECT_EQ(match.lineWidth, c.lineOut);
        EXPECT_EQ(match.reinterpret, c.reinterpret);
        // Holds even where no copy matches, so a caller can tell a framebuffer region without a
        // usable copy from ordinary texture data.
        EXPECT_TRUE(match.fromFramebuffer);
        if (c.id != 0) {
            EXPECT_EQ(match.height, 16u);
        }
    }
}

TEST(FramebufferManager, FramebufferTilesFromLoadRanges) {
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0x10000, 2, 320, 240);
    FramebufferTile tile;
    // A load from one row before the framebuffer starts at its first row.
    ASSERT_TRUE(manager.makeFramebufferTile(fb, 0x10000 - 640, 0x10000 + 640 * 4, 32, 0, tile));
    // Clamped to row 0 although the range starts 640 bytes early. The end lies four rows in, which
    // gives the bottom.
    EXPECT_EQ(tile.top, 0u);
    EXPECT_EQ(tile.bottom, 4u);
    EXPECT_EQ(tile.right, 32u);
    // 16 pixels in, 8 rows.
    ASSERT_TRUE(manager.makeFramebufferTile(fb, 0x10000 + 640 * 2 + 32, 0x10000 + 640 * 10, 16, 8, tile));
    // The start is two rows of 640 bytes plus 32 bytes, or 16 pixels of 2 bytes. Adding the width
    // of 16 gives right = 32, and 8 rows from row 2 give bottom = 10.
    EXPECT_EQ(tile.left, 16u);
    EXPECT_EQ(tile.top, 2u);
    EXPECT_EQ(tile.right, 32u);
    EXPECT_EQ(tile.bottom, 10u);
    EXPECT_FALSE(manager.makeFramebufferTile(fb, 0x10001, 0x10100, 16, 1, tile)); // half a pixel in

    Framebuffer& fourBit = manager.get(0x80000, 0, 64, 16);
    EXPECT_TRUE(manager.makeFramebufferTile(fourBit, 0x80000, 0x80100, 64, 8, tile));
    // A 4-bit row of 64 pixels is 32 bytes, so this address is exactly one row in, yet it is
    // refused where the framebuffer's first byte is accepted.
    EXPECT_FALSE(manager.makeFramebufferTile(fourBit, 0x80020, 0x80100, 64, 8, tile));
}

TEST(FramebufferManager, TileCopyIdsAreReusedByConsoleSize) {
    FramebufferManager manager;
    // Ids start at 1, which leaves 0 free to mean no copy.
    EXPECT_EQ(manager.findTileCopyId(50, 20), 1u);
    EXPECT_EQ(manager.findTileCopyId(50, 20), 2u); // copy 1 is in use this pass
    // Preparing a copy gives it a texture in scaled pixels (here scale 2) and its
    // scaled size; the next pass still reuses it for the same console request.
    manager.tileCopies[1].textureWidth = 128;
    manager.tileCopies[1].textureHeight = 64;
    manager.tileCopies[1].width = 100;
    manager.tileCopies[1].height = 40;
    // Ends the pass: until the used marks are cleared, an equal request gets a new id, as the
    // second call above did.
    manager.clearUsedTileCopies();
    EXPECT_EQ(manager.findTileCopyId(50, 20), 1u);
    // Copy 2 is free again and larger than this request, but a copy is reused for an equal size
    // and not for one that merely fits.
    EXPECT_EQ(manager.findTileCopyId(10, 10), 3u);

    const auto op = manager.makeTileCopyTMEM(3, FramebufferTile{});
    EXPECT_EQ(op.type, VE64::FramebufferOperation::Type::CreateTileCopy);
    EXPECT_EQ(op.createTileCopy.tileCopyId, 3u);
}

} // namespace
