/*
 * Keeps records of framebuffers in console memory, keyed by start address, and of the texture
 * memory ranges loaded from them, so that a texture can be served by a copy of a render target.
 * get sets a record's extent, and the hash functions notice memory that changed since. For
 * texturing, makeFramebufferTile turns an address range into a rectangle, findTileCopyId reserves
 * a copy, insertRegionsTMEM notes the range and checkTileCopyTMEM finds it again. The make
 * functions for operations only describe GPU work. usedTimestamp marks the copies taken in the
 * current pass, and clearUsedTileCopies starts the next pass.
 */
#include "hle/ve64_framebuffer_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <xxhash.h>

#include "common/ve64_rdram.h"

namespace VE64 {

namespace {

constexpr const char* OverlapLogVariable = "VE64_QMR_FB_OVERLAP_LOG";
constexpr uint32_t LogLimit = 256;
constexpr uint8_t DepthFormat = 5;

// The environment is read again on each call, so changeRAM takes the answer once before its loop.
bool overlapLogOn() { return std::getenv(OverlapLogVariable) != nullptr; }

// fetch_add returns the count before the increment, so calls that see 0 to 255 may print and later
// ones are refused.
bool takeLogLine(std::atomic<uint32_t>& counter) { return counter.fetch_add(1) < LogLimit; }

uint64_t hashRAM(const uint8_t* rdram, const Framebuffer& framebuffer) {
    // With a span of zero the pointer stays at the base of rdram, rather than being moved by an
    // address that may lie outside it, and the hash is that of empty input.
    const uint32_t size = rdramSpan(framebuffer.addressStart, framebuffer.RAMBytes);
    return XXH3_64bits(rdram + (size > 0 ? framebuffer.addressStart : 0), size);
}

} // namespace

std::atomic<uint32_t> FramebufferManager::getLogCount{0};
std::atomic<uint32_t> FramebufferManager::changeRAMLogCount{0};

FramebufferManager::FramebufferManager() {
    framebuffers.max_load_factor(1.0f);
    tileCopies.max_load_factor(1.0f);
    tileReinterpretations.max_load_factor(1.0f);
}

// Finds or creates the record and gives it the layout of the current use. While width and siz stay
// the same the height only grows: calls with 200, 240 and 100 leave 240. A change of either
// restarts it at the new height, since the old rows had another layout. The reference points into
// framebuffers and must not be kept once performDiscards erases the entry.
Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    // Looked up first because operator[] below inserts a missing entry, after which a new one
    // could not be told apart.
    const bool existed = framebuffers.find(address) != framebuffers.end();
    Framebuffer& fb = framebuffers[address];
    if (overlapLogOn()) {
        if (!existed) {
            if (takeLogLine(getLogCount)) {
                fprintf(stderr, "[VE64] NEW fb entry %08X (this=%p, mapSize=%zu) w=%u siz=%u h=%u\n", address,
                        static_cast<void*>(this), framebuffers.size(), width, unsigned(siz), height);
            }
        } else if (fb.width != 0 && (fb.width != width || fb.siz != siz)) {
            if (takeLogLine(getLogCount)) {
                fprintf(stderr, "[VE64] fb %08X format flip: w %u->%u siz %u->%u h=%u\n", address, fb.width, width,
                        unsigned(fb.siz), unsigned(siz), height);
            }
        }
    }
    // Both flags compare against the previous use, so they must be set before width and siz are
    // overwritten.
    fb.widthChanged = fb.width != width;
    fb.sizChanged = fb.siz != siz;
    if (!fb.widthChanged && !fb.sizChanged) {
        fb.maxHeight = std::max(fb.maxHeight, height);
    } else {
        fb.maxHeight = height;
        fb.rowsLoaded = 0;
    }
    fb.addressStart = address;
    fb.siz = siz;
    fb.width = width;
    fb.height = fb.maxHeight;
    fb.addressEnd = fb.addressStart + fb.height * fb.imageRowBytes(width);
    return fb;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
}

// A partial overlap is enough. The highest lastWriteTimestamp wins, equal stamps go to the record
// met later in the map, and the result is null when nothing overlaps.
Framebuffer* FramebufferManager::findMostRecentContaining(uint32_t addressStart, uint32_t addressEnd) {
    Framebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers) {
        if (fb.overlaps(addressStart, addressEnd) &&
            (best == nullptr || fb.lastWriteTimestamp >= best->lastWriteTimestamp)) {
            best = &fb;
        }
    }
    return best;
}

void FramebufferManager::changeRAM(const Framebuffer& framebuffer, uint32_t addressStart, uint32_t addressEnd) {
    const bool log = overlapLogOn();
    for (auto& [address, fb] : framebuffers) {
        // The writer is recognised by the address of its object, so the caller must pass the
        // record held in the map; a copy of it would get its own record marked as changed.
        if (&fb == &framebuffer || !fb.overlaps(addressStart, addressEnd)) {
            continue;
        }
        fb.rdramChanged = true;
        if (log && takeLogLine(changeRAMLogCount)) {
            fprintf(stderr,
                    "[VE64] changeRAM: write [%06X,%06X) marks fb %06X (w=%u h=%u maxH=%u end=%06X) rdramChanged\n",
                    addressStart, addressEnd, fb.addressStart, fb.width, fb.height, fb.maxHeight, fb.addressEnd);
        }
    }
}

// With maxHeight at zero, hashTracking passes over a record until get gives it a height again.
// height and addressEnd keep their old values meanwhile.
void FramebufferManager::resetTracking() {
    for (auto& [address, fb] : framebuffers) {
        fb.maxHeight = 0;
        std::fill(std::begin(fb.ditherPatternCounts), std::end(fb.ditherPatternCounts), 0u);
    }
}

void FramebufferManager::hashTracking(const uint8_t* rdram) {
    for (auto& [address, fb] : framebuffers) {
        if (fb.maxHeight > 0 && fb.RAMBytes > 0) {
            fb.RAMHash = hashRAM(rdram, fb);
        }
    }
}

// Each record is stored under the pair index and its start address, which is what
// readChangeFromStorage asks for when it starts at row 0.
void FramebufferManager::storeRAM(FramebufferStorage& storage, const uint8_t* rdram, uint32_t pairIndex) {
    for (auto& [address, fb] : framebuffers) {
        const uint32_t size = rdramSpan(fb.addressStart, fb.RAMBytes);
        storage.store(pairIndex, fb.addressStart, rdram + (size > 0 ? fb.addressStart : 0), size);
    }
}

// Lists the records whose memory no longer matches RAMHash. Without updateHashes the old hash
// stays, so the same change is reported again by the next call. The pointers lead into
// framebuffers and end with the record's removal.
void FramebufferManager::checkRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool updateHashes) {
    changed.clear();
    for (auto& [address, fb] : framebuffers) {
        const uint64_t hash = hashRAM(rdram, fb);
        if (hash != fb.RAMHash) {
            changed.push_back(&fb);
            if (updateHashes) {
                fb.RAMHash = hash;
            }
        }
    }
}

void FramebufferManager::performDiscards(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

// Notes that a range of texture memory was loaded from an address. tileCopyId is not set here;
// outRegions hands back iterators through which the caller can complete the new regions.
void FramebufferManager::insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask,
                                           bool highHalf, bool fromFramebuffer,
                                           std::vector<RegionIterator>* outRegions) {
    if (outRegions != nullptr) {
        outRegions->clear();
    }
    if (tmemWords == 0) {
        return;
    }
    const uint32_t s = tmemStart & tmemMask;
    auto insert = [&](uint32_t start) {
        RegionTMEM region;
        region.tmemStart = start;
        region.tmemEnd = start + tmemWords;
        region.tile.address = address;
        region.fromFramebuffer = fromFramebuffer;
        // Newest regions go to the front, so checkTileCopyTMEM meets them before older ones.
        regionsTMEM.push_front(region);
        if (outRegions != nullptr) {
            outRegions->push_back(regionsTMEM.begin());
        }
    };
    insert(s);
    // The second region lies 256 words above the first: a start of 16 with 32 words gives [16,48)
    // and [272,304). checkTileCopyTMEM looks for this pair when siz is 3 and fmt is 0.
    if (highHalf) {
        insert(s + 256);
    }
}

// Removes a range that may wrap. With a mask of 511, a start of 500 and 20 words, it clears
// [500,512) and then [0,8). The mask must be a power of two less one, as mask + 1 is taken as the
// size.
void FramebufferManager::discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask) {
    const uint32_t size = tmemMask + 1;
    const uint32_t a = tmemStart & tmemMask;
    // More words than the span wrap over all of it; the cut keeps the end from overflowing.
    const uint32_t e = a + std::min(tmemWords, size);
    if (e > size) {
        discardRange(a, size);
        discardRange(0, std::min(e - size, a));
    } else {
        discardRange(a, e);
    }
}

// Cuts the half-open range [a, e) out of the regions. Clearing [16,32) from [0,64) leaves [0,16)
// and [32,64).
void FramebufferManager::discardRange(uint32_t a, uint32_t e) {
    for (auto it = regionsTMEM.begin(); it != regionsTMEM.end();) {
        RegionTMEM& r = *it;
        if (!(r.tmemStart < e && r.tmemEnd > a)) {
            ++it;
            continue;
        }
        if (r.tmemStart >= a && r.tmemEnd <= e) {
            it = regionsTMEM.erase(it);
            continue;
        }
        if (r.tmemStart <= a) {
            const uint32_t oldEnd = r.tmemEnd;
            r.tmemEnd = a;
            if (oldEnd > e) {
                RegionTMEM rest;
                rest.tmemStart = e;
                rest.tmemEnd = oldEnd;
                rest.tileCopyId = r.tileCopyId;
                rest.fromFramebuffer = r.fromFramebuffer;
                // The loop reaches this piece later, but it starts at e, so the overlap test
                // leaves it alone.
                regionsTMEM.push_back(rest);
            }
        } else {
            r.tmemStart = e;
        }
        // A trimmed region no longer holds the whole tile, so it stops matching as a copy, while
        // fromFramebuffer still tells where its words came from.
        r.tile = FramebufferTile();
        // Happens when the region began exactly at a: clearing [16,32) from [16,64) leaves an
        // empty [16,16) here and the rest in the piece added above.
        if (r.tmemStart == r.tmemEnd) {
            it = regionsTMEM.erase(it);
        } else {
            ++it;
        }
    }
}

// The first region that holds the address and has a valid tile decides the result. Regions without
// a tile only contribute fromFramebuffer, and a layout that does not fit returns with no copy
// filled in.
FramebufferManager::TileCopyMatch FramebufferManager::checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth,
                                                                        uint8_t siz, uint8_t fmt, uint16_t) const {
    const bool rgba32 = siz == 3 && fmt == 0;
    const uint32_t key = rgba32 ? (tmemAddress & 0xFF) : tmemAddress;
    TileCopyMatch match;
    for (auto it = regionsTMEM.begin(); it != regionsTMEM.end(); ++it) {
        const RegionTMEM& r = *it;
        if (!(r.tmemStart <= key && key < r.tmemEnd)) {
            continue;
        }
        if (r.fromFramebuffer) {
            match.fromFramebuffer = true;
        }
        if (!r.tile.valid()) {
            continue;
        }
        const FramebufferTile& t = r.tile;
        uint32_t width = t.right - t.left;
        uint32_t lineOut = lineWidth;
        bool reinterpret;
        if (siz == 2 && t.siz == 2) {
            // At siz 2, formats 0 and 5 may stand in for each other without a reinterpretation.
            const bool colorDepth = (fmt == 0 && t.fmt == DepthFormat) || (fmt == DepthFormat && t.fmt == 0);
            reinterpret = !colorDepth && t.fmt != fmt;
        } else if (t.siz == 1) {
            reinterpret = true;
        } else {
            reinterpret = t.fmt != fmt;
        }
        if (lineWidth == t.lineWidth && siz == t.siz) {
            // Same layout.
        } else if (t.lineWidth < lineWidth && t.siz > siz) {
            // The same bytes seen as smaller texels: a copy of 32 texels per line at siz 2 fits a
            // request of 64 at siz 1, and its width doubles. Any other ratio means the rows do not
            // line up.
            const uint32_t shift = t.siz - siz;
            if (lineWidth != (t.lineWidth << shift)) {
                return match;
            }
            width <<= shift;
            reinterpret = true;
        } else if (t.lineWidth > lineWidth && t.siz < siz) {
            const uint32_t shift = siz - t.siz;
            if (t.lineWidth != (lineWidth << shift)) {
                return match;
            }
            width >>= shift;
            lineOut = t.lineWidth >> shift;
            reinterpret = true;
        } else {
            return match;
        }
        if (rgba32) {
            const bool paired = std::any_of(regionsTMEM.begin(), regionsTMEM.end(), [&](const RegionTMEM& o) {
                return &o != &r && o.tileCopyId == r.tileCopyId && o.tmemStart == r.tmemStart + 256 &&
                       o.tmemEnd == r.tmemEnd + 256;
            });
            if (!paired) {
                return match;
            }
        }
        // siz and fmt are those of the copy, not of the request, so the caller knows what a
        // reinterpretation has to start from.
        match.tileCopyId = r.tileCopyId;
        match.width = width;
        match.height = t.bottom - t.top;
        match.lineWidth = lineOut;
        match.siz = t.siz;
        match.fmt = t.fmt;
        match.reinterpret = reinterpret;
        return match;
    }
    return match;
}

bool FramebufferManager::makeFramebufferTile(const Framebuffer& framebuffer, uint32_t addressStart, uint32_t addressEnd,
                                             uint32_t lineWidth, uint32_t height, FramebufferTile& tile) const {
    const uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    if (rowBytes == 0) {
        return false;
    }
    uint64_t a = addressStart;
    if (a < framebuffer.addressStart) {
        const uint64_t behind = framebuffer.addressStart - a;
        // Moves forward by whole rows, which keeps the column. With 640-byte rows, a start 100
        // bytes before the framebuffer lands 540 bytes into its first row.
        a += (behind + rowBytes - 1) / rowBytes * rowBytes;
    }
    if (a >= addressEnd || a >= framebuffer.addressEnd) {
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(a - framebuffer.addressStart);
    const uint32_t bpp = (1u << framebuffer.siz) >> 1;
    // The offset must fall on a whole pixel. At siz 0 a pixel is under a byte and bpp is 0, so
    // only a start at the very beginning is accepted.
    if (bpp == 0 ? offset != 0 : offset % bpp != 0) {
        return false;
    }
    // With 640-byte rows and siz 2, an offset of 1300 gives top 2, 20 bytes into the row and so
    // left 10.
    const uint32_t inRow = offset % rowBytes;
    const uint32_t left = bpp > 0 ? inRow / bpp : 0;
    const uint32_t top = offset / rowBytes;
    uint32_t right = lineWidth != 0 ? left + lineWidth : (bpp > 0 ? left + (rowBytes - inRow) / bpp : 0);
    const uint32_t rangeEnd = std::min(framebuffer.addressEnd, addressEnd);
    const uint32_t rowsInRange = (rangeEnd - framebuffer.addressStart + rowBytes - 1) / rowBytes;
    uint32_t bottom;
    if (height != 0) {
        bottom = top + height;
    } else {
        const uint64_t span = addressEnd - a;
        // A range that starts inside a row and is longer than one row would wrap to the next line,
        // which no single rectangle can describe.
        if (inRow != 0 && span > rowBytes) {
            return false;
        }
        bottom = top + std::max<uint32_t>(1, static_cast<uint32_t>(span / rowBytes));
    }
    right = std::min(right, framebuffer.width);
    bottom = std::min({bottom, framebuffer.height, rowsInRange});
    if (top >= bottom || left >= right) {
        return false;
    }
    tile = FramebufferTile();
    tile.address = framebuffer.addressStart;
    tile.siz = framebuffer.siz;
    tile.fmt = framebuffer.lastWriteFmt;
    tile.left = left;
    tile.top = top;
    tile.right = right;
    tile.bottom = bottom;
    // Keeps the requested line width even where right was clipped, since checkTileCopyTMEM
    // compares line widths.
    tile.lineWidth = lineWidth != 0 ? lineWidth : right - left;
    tile.ditherPattern = framebuffer.bestDitherPattern();
    return true;
}

// Takes the lowest free id of the right size, so the choice does not depend on map order. Stamping
// it with usedTimestamp makes a second request in the same pass get another copy.
uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    // Copies are matched by the console size they were made for: their textures are
    // in scaled pixels, which a console-sized request would only meet at scale 1.
    TileCopy* reuse = nullptr;
    for (auto& [id, copy] : tileCopies) {
        largestTileCopyId = std::max(largestTileCopyId, id);
        if (copy.usedTimestamp != usedTimestamp && copy.consoleWidth == width && copy.consoleHeight == height &&
            (reuse == nullptr || id < reuse->id)) {
            reuse = &copy;
        }
    }
    if (reuse == nullptr) {
        const uint64_t id = ++largestTileCopyId;
        reuse = &tileCopies[id];
        reuse->id = id;
        reuse->consoleWidth = width;
        reuse->consoleHeight = height;
    }
    reuse->width = width;
    reuse->height = height;
    reuse->usedTimestamp = usedTimestamp;
    return reuse->id;
}

FramebufferOperation FramebufferManager::makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile& tile) const {
    FramebufferOperation op;
    op.type = FramebufferOperation::Type::CreateTileCopy;
    op.createTileCopy = {tile.address, tileCopyId, tile};
    return op;
}

FramebufferOperation FramebufferManager::makeTileReintepretation(uint64_t srcTileCopyId, uint8_t srcSiz, uint8_t srcFmt,
                                                                 uint64_t dstTileCopyId, uint8_t dstSiz, uint8_t dstFmt,
                                                                 bool ulScaleS, bool ulScaleT,
                                                                 const uint32_t texelShift[2],
                                                                 const uint32_t texelMask[2], uint64_t tlutHash,
                                                                 uint32_t tlutFormat) const {
    FramebufferOperation op;
    op.type = FramebufferOperation::Type::ReinterpretTile;
    FramebufferOperation::ReinterpretTile& r = op.reinterpretTile;
    r.srcTileCopyId = srcTileCopyId;
    r.srcSiz = srcSiz;
    r.srcFmt = srcFmt;
    r.dstTileCopyId = dstTileCopyId;
    r.dstSiz = dstSiz;
    r.dstFmt = dstFmt;
    r.ulScaleS = ulScaleS;
    r.ulScaleT = ulScaleT;
    r.texelShift[0] = texelShift[0];
    r.texelShift[1] = texelShift[1];
    r.texelMask[0] = texelMask[0];
    r.texelMask[1] = texelMask[1];
    r.tlutHash = tlutHash;
    r.tlutFormat = tlutFormat;
    return op;
}

void FramebufferManager::markTileCopyUsed(uint64_t id) {
    const auto it = tileCopies.find(id);
    if (it != tileCopies.end()) {
        it->second.usedTimestamp = usedTimestamp;
    }
}

// Starts a new pass: advancing usedTimestamp frees the copies for findTileCopyId, then those idle
// for more than TileCopyIdlePasses passes are dropped.
void FramebufferManager::clearUsedTileCopies() {
    changePool.reset();
    tileReinterpretations.clear();
    usedTimestamp++;
    for (auto it = tileCopies.begin(); it != tileCopies.end();) {
        if (usedTimestamp - it->second.usedTimestamp > TileCopyIdlePasses) {
            it = tileCopies.erase(it);
        } else {
            ++it;
        }
    }
    if (tileCopies.size() > TileCopyCap) {
        // The least recently used go first; the lower id on equal stamps.
        std::vector<std::pair<uint64_t, uint64_t>> byUse; // (stamp, id)
        byUse.reserve(tileCopies.size());
        for (const auto& [id, copy] : tileCopies) {
            byUse.emplace_back(copy.usedTimestamp, id);
        }
        std::sort(byUse.begin(), byUse.end());
        for (size_t i = 0; i < byUse.size() - TileCopyCap; i++) {
            tileCopies.erase(byUse[i].second);
        }
    }
}

void FramebufferManager::destroyAllTileCopies() { tileCopies.clear(); }

// Creates the entry if it is missing, and raises largestTileCopyId so that findTileCopyId does not
// hand out the same id as new.
FramebufferManager::TileCopy& FramebufferManager::useTileCopy(uint64_t id) {
    TileCopy& copy = tileCopies[id];
    copy.id = id;
    copy.usedTimestamp = usedTimestamp;
    largestTileCopyId = std::max(largestTileCopyId, id);
    return copy;
}

} // namespace VE64
