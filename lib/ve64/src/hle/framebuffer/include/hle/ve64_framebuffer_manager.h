// Where in RDRAM each console framebuffer lies, whether RDRAM under it changed behind
// the renderer's back, which TMEM words came from framebuffer memory, and the tile
// copies that serve such loads from the GPU. This is the tracking half: lookups,
// stamps, RDRAM hashes and stores, TMEM regions, framebuffer tiles and tile-copy ids,
// and the operations it records. The GPU half (uploads from RDRAM, the preparation of
// tile copies and reinterpretations and the recording of every operation) is linked
// from ve64_framebuffer_operations.
// Each instance belongs to one thread at a time; it has no lock. The two log counters
// are shared by every instance of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_change.h"
#include "hle/ve64_framebuffer_pair.h"
#include "hle/ve64_palette_textures.h"
#include "render/ve64_descriptor_sets.h"

namespace VE64 {

class RenderTargetManager;

class FramebufferManager {
public:
    struct RegionTMEM {
        uint32_t tmemStart = 0; // TMEM words, [start, end)
        uint32_t tmemEnd = 0;
        FramebufferTile tile; // all zero: matches no tile lookup
        uint64_t tileCopyId = 0;
        bool fromFramebuffer = false;
    };
    using RegionIterator = std::list<RegionTMEM>::iterator;

    struct TileCopy {
        uint64_t id = 0;
        std::unique_ptr<ruzid::RenderTexture> texture;
        uint32_t textureWidth = 0; // multiples of 32
        uint32_t textureHeight = 0;
        uint32_t address = 0;
        uint32_t left = 0;
        uint32_t top = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t consoleWidth = 0; // the size in console pixels it was allocated for
        uint32_t consoleHeight = 0;
        uint64_t usedTimestamp = 0; // the last pass that used it
        bool ulScale[2] = {true, true};
        uint32_t texelShift[2] = {};
        uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        uint32_t ditherOffset[2] = {};
        uint32_t ditherPattern = 0;
        float sampleScale = 1.0f;
        bool colorResized = false;
        bool depthResized = false;
        bool newTexture = false;
        bool skip = false;
        std::unique_ptr<ruzid::RenderFramebuffer> framebuffer;
    };

    struct TileCopyMatch {
        uint64_t tileCopyId = 0; // 0: no copy serves the tile
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t lineWidth = 0;
        uint8_t siz = 0;
        uint8_t fmt = 0;
        bool reinterpret = false;
        bool fromFramebuffer = false;
    };

    // Tile copies left unused for this many passes are freed, and the least recently
    // used go beyond the cap, so that copies at scales above 1 (seldom reused, since
    // requests are in console pixels) do not grow GPU memory frame after frame. A copy
    // is used in a pass when its id is handed out, an operation prepares it or a tile
    // samples it; so the workload thread's manager, which only receives ids, keeps what
    // it draws with.
    static constexpr uint64_t TileCopyIdlePasses = 8;
    static constexpr size_t TileCopyCap = 256;

    // Log lines of `get` and of `changeRAM`: 256 each in the life of the process.
    static std::atomic<uint32_t> getLogCount;
    static std::atomic<uint32_t> changeRAMLogCount;

    FramebufferManager();

    // Finds or creates the entry of a start address. It keeps the tallest height asked
    // for while its width and pixel size stay the same, and starts over when either
    // changes.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // The most recently written entry that overlaps [start, end); null when none.
    Framebuffer* findMostRecentContaining(uint32_t addressStart, uint32_t addressEnd);
    // Marks every other entry over the range as changed in RDRAM.
    void changeRAM(const Framebuffer& framebuffer, uint32_t addressStart, uint32_t addressEnd);
    uint64_t nextWriteTimestamp() { return ++writeTimestamp; }
    uint64_t getUsedTimestamp() const { return usedTimestamp; }
    void resetTracking();
    void hashTracking(const uint8_t* rdram);
    void storeRAM(FramebufferStorage& storage, const uint8_t* rdram, uint32_t pairIndex);
    // The entries whose RDRAM no longer hashes as recorded.
    void checkRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool updateHashes);
    void performDiscards(const std::vector<uint32_t>& addresses);

    // TMEM regions and tile copies.
    void insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, bool highHalf,
                           bool fromFramebuffer, std::vector<RegionIterator>* outRegions);
    void discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask);
    TileCopyMatch checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt,
                                    uint16_t palette) const;
    bool makeFramebufferTile(const Framebuffer& framebuffer, uint32_t addressStart, uint32_t addressEnd,
                             uint32_t lineWidth, uint32_t height, FramebufferTile& tile) const;
    // Reuses a free copy made for the same console size in this pass, else a new id.
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    FramebufferOperation makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile& tile) const;
    FramebufferOperation makeTileReintepretation(uint64_t srcTileCopyId, uint8_t srcSiz, uint8_t srcFmt,
                                                 uint64_t dstTileCopyId, uint8_t dstSiz, uint8_t dstFmt, bool ulScaleS,
                                                 bool ulScaleT, const uint32_t texelShift[2],
                                                 const uint32_t texelMask[2], uint64_t tlutHash,
                                                 uint32_t tlutFormat) const;
    // Marks the copy of an id used in this pass, when there is one.
    void markTileCopyUsed(uint64_t id);
    // Starts a new use pass; frees idle copies and those over the cap (see above). The
    // graphics thread ends a pass with each full synchronisation, the workload thread
    // with each frame it rendered, once the GPU finished it.
    void clearUsedTileCopies();
    void destroyAllTileCopies();

    // The GPU half. Every call records into the worker's open command list.

    // Uploads the RDRAM rows of each framebuffer (`rdram` is the start of console
    // memory) and turns each difference into a WriteChanges operation, or, with
    // canDiscard, names the framebuffer in `discards` once the CPU rewrote a quarter or
    // more of its bytes. `operations` is emptied first; `discards` only grows. Each
    // difference upload waits for the GPU once.
    void uploadRAM(RenderWorker* worker, Framebuffer* const* list, size_t count, FramebufferChangePool& pool,
                   const uint8_t* rdram, bool canDiscard, std::vector<FramebufferOperation>& operations,
                   std::vector<uint32_t>& discards, const ShaderLibrary* library);
    void resetOperations() { reinterpretDescriptorSetsUsed = 0; }
    // Prepares the textures and render targets of every copy and reinterpretation in
    // list order; each target resized on the way goes into resizedTargets when given.
    void setupOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                         hlslpp::float2 resolutionScale, RenderTargetManager& targetManager,
                         std::unordered_set<RenderTarget*>* resizedTargets);
    // Records changes at once in list order, then every copy, then every
    // reinterpretation, so a copy sees the changes of its list and a reinterpretation
    // the copies. `storage` holds the RDRAM rows a resized target reloads; `palettes`
    // may be null (every palette is then the dummy).
    void recordOperations(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferStorage* storage,
                          const ShaderLibrary* library, PaletteTextures* palettes,
                          const std::vector<FramebufferOperation>& operations, RenderTargetManager& targetManager,
                          hlslpp::float2 resolutionScale, uint32_t pairIndex, uint64_t frameNumber);
    void performOperations(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferStorage* storage,
                           const ShaderLibrary* library, PaletteTextures* palettes,
                           const std::vector<FramebufferOperation>& operations, RenderTargetManager& targetManager,
                           hlslpp::float2 resolutionScale, uint32_t pairIndex, uint64_t frameNumber,
                           std::unordered_set<RenderTarget*>* resizedTargets);
    // Draws one WriteChanges operation's change into the framebuffer's target; nothing
    // for an unknown framebuffer, one never written by the GPU or an empty target.
    void writeChanges(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferOperation& operation,
                      RenderTargetManager& targetManager, const ShaderLibrary* library);
    void createTileCopySetup(RenderWorker* worker, const FramebufferOperation& operation,
                             hlslpp::float2 resolutionScale, RenderTargetManager& targetManager,
                             std::unordered_set<RenderTarget*>* resizedTargets);
    void reinterpretTileSetup(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR);

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    std::unordered_map<uint64_t, TileCopy> tileCopies;
    std::unordered_map<uint64_t, uint64_t> tileReinterpretations;
    std::unique_ptr<ruzid::RenderTexture> dummyTLUTTexture; // bound when a palette is missing
    std::vector<std::unique_ptr<ReinterpretDescriptorSet>> reinterpretDescriptorSets;
    uint32_t reinterpretDescriptorSetsUsed = 0;
    std::list<RegionTMEM> regionsTMEM;
    FramebufferChangePool changePool;
    uint64_t usedTimestamp = 0;
    uint64_t writeTimestamp = 0;
    // The largest tile-copy id ever handed out: freed ids are not handed out again, so a
    // stale id names no copy rather than another one.
    uint64_t largestTileCopyId = 0;

private:
    void discardRange(uint32_t a, uint32_t e);
    // The copy of an id, made when missing, marked used in this pass.
    TileCopy& useTileCopy(uint64_t id);
};

} // namespace VE64
