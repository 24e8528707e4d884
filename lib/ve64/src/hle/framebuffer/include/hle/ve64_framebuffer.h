// The renderer's record of one console framebuffer in RDRAM, the framebuffer tile a
// texture load reads, and one recorded unit of framebuffer work. Plain records: the
// graphics thread writes them; the workload thread reads them after hand-over.
// `presentSelected` is the one member touched by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/ve64_fixed_rect.h"
#include "hle/ve64_framebuffer_change.h"
#include "render/ve64_native_target.h"

namespace VE64 {

class FramebufferStorage;
struct RenderTarget;
struct ShaderLibrary;

struct Framebuffer {
    enum class Type : uint32_t { None = 0, Color = 1, Depth = 2 };

    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0; // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxHeight = 0;
    uint32_t rowsLoaded = 0;
    NativeTarget nativeTarget;
    std::vector<uint8_t> nativeData; // last uploaded rows, console byte order; only grows
    FixedRect lastWriteRect;
    uint8_t lastWriteFmt = 0; // 5 marks a depth write
    Type lastWriteType = Type::None;
    uint64_t lastWriteTimestamp = 0;
    uint32_t modifiedBytes = 0;
    uint32_t RAMBytes = 0;
    uint64_t RAMHash = 0;
    uint32_t ditherPatternCounts[4] = {};
    std::unordered_map<uint64_t, uint64_t> tileCopyIds; // tile hash -> tile-copy id
    uint64_t tileCopyUsedTimestamp = 0;
    uint64_t tileCopyWriteTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool rdramChanged = false;
    std::atomic<bool> presentSelected{false};
    bool usedAsDepth = false;

    Framebuffer() { tileCopyIds.max_load_factor(1.0f); }

    // Bytes per row at this pixel size; 4-bit rows of odd width round down.
    uint32_t imageRowBytes(uint32_t rowWidth) const { return (rowWidth << siz) >> 1; }
    bool contains(uint32_t start, uint32_t end) const { return start >= addressStart && end <= addressEnd; }
    // Half-open ranges: touching ranges do not overlap.
    bool overlaps(uint32_t start, uint32_t end) const { return addressStart < end && start < addressEnd; }
    void discardLastWrite();
    bool isLastWriteDifferent(Type type) const { return lastWriteType != Type::None && lastWriteType != type; }
    void clearChanged();
    void addDitherPatterns(const uint32_t counts[4]);
    // The most used RGB dither selection; the lower index on a tie.
    uint32_t bestDitherPattern() const;

    // The GPU half (linked from ve64_framebuffer_native). Every call records into the
    // worker's open command list.

    // Takes `rowCount` rows of RDRAM words (host order) from the start of `bytes` into
    // `nativeData` in console byte order (a tail of under four bytes is not taken) and
    // converts them into the change. Returns the pixels that differ from the previous
    // upload, or width x rowCount for a full read.
    uint32_t copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange& change, const uint8_t* bytes,
                                       uint32_t rowStart, uint32_t rowCount, uint8_t fmt, bool full,
                                       const ShaderLibrary* library);
    // A change of the pool holding `rowCount` rows read in full from `bytes`; null when
    // the read reported no pixels, and null, taking no change, when there are no rows.
    FramebufferChange* readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& changePool, Type type,
                                           uint8_t fmt, const uint8_t* bytes, uint32_t rowStart, uint32_t rowCount,
                                           const ShaderLibrary* library);
    // As readChangeFromBytes on the copy of the rows from `rowStart` stored for the pair
    // index; null, taking no change, when nothing was stored there.
    FramebufferChange* readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                             FramebufferChangePool& changePool, Type type, uint8_t fmt,
                                             uint32_t storageIndex, uint32_t rowStart, uint32_t rowCount,
                                             const ShaderLibrary* library);
    // Records the conversion of rows [rowStart, rowEnd) of the target into console format
    // with this framebuffer's pixel size and best dither pattern.
    void copyRenderTargetToNative(RenderWorker* worker, RenderTarget* renderTarget, uint32_t rowWidth,
                                  uint32_t rowStart, uint32_t rowEnd, uint8_t fmt, uint32_t ditherRandomSeed,
                                  const ShaderLibrary* library);
    // Writes rows [rowStart, rowEnd) of the next conversion into RDRAM, where `rdram` is
    // the start of console memory, in host word order. Bytes past the end of console
    // memory are not written; a range of under four bytes keeps the rest of its word.
    // The recorded conversion must have run on the GPU.
    void copyNativeToRAM(uint8_t* rdram, uint32_t rowWidth, uint32_t rowStart, uint32_t rowEnd);
};

// A rectangle of a framebuffer read by a texture load. Hashed as its raw 32 bytes, so
// the padding is a named member and every tile starts zero-filled.
struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t padding[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;

    bool valid() const { return top < bottom && left < right; }
    uint64_t hash() const;
};
static_assert(sizeof(FramebufferTile) == 32);

struct FramebufferOperation {
    enum class Type : uint32_t { None = 0, WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

    struct WriteChanges {
        uint32_t address;
        uint64_t changeId;
    };
    struct CreateTileCopy {
        uint32_t address;
        uint64_t tileCopyId;
        FramebufferTile tile;
    };
    struct ReinterpretTile {
        uint64_t srcTileCopyId;
        uint8_t srcSiz;
        uint8_t srcFmt;
        uint64_t dstTileCopyId;
        uint8_t dstSiz;
        uint8_t dstFmt;
        bool ulScaleS;
        bool ulScaleT;
        uint32_t texelShift[2];
        uint32_t texelMask[2];
        uint64_t tlutHash; // 0: no palette
        uint32_t tlutFormat;
    };

    Type type = Type::None;
    union {
        WriteChanges writeChanges;
        CreateTileCopy createTileCopy;
        ReinterpretTile reinterpretTile;
    };

    FramebufferOperation() : reinterpretTile{} {}
    // The name the developer tools show.
    static const char* typeName(Type type);
};

} // namespace VE64
