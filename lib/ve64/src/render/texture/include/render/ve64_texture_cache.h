// The texture cache: turns the texture-memory (TMEM) uploads the renderer state queues
// into GPU textures on its upload thread "VE64 Texture" (one copy submission and one
// decode submission per cycle), publishes them in the texture map by hash, and hosts
// the texture-replacement packs: loading and layering them, the "VE64 Stream" threads
// that read and upload streamed images, and editing and saving a folder pack's
// database. Knows the console only through the TMEM record and hasher.
// Threads: any thread may call the public operations. Lock order: textureMapMutex
// before streamMutex or uploadQueueMutex, never the reverse; nothing is taken while
// uploadQueueMutex is held (checked in debug builds). The upload thread holds
// textureMapMutex only briefly, never across a GPU wait, a file read or a decode; the
// stream threads never take it. Pack loading holds it for the whole load.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ve64_replacement_database.h"
#include "hle/ve64_load_tile.h"
#include "hle/ve64_palette_textures.h"
#include "hle/ve64_texture_uploads.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_lock_rank.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture.h"
#include "render/ve64_texture_map.h"
#include "ruzid/render_interface.h"
#include "shared/ve64_interop_types.h"

namespace VE64 {

struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

// The replacement pool's floor, whatever the device reports.
inline constexpr uint64_t MinimumReplacementPoolSize = 536870912;
// Two thirds of the device's dedicated video memory, at least the floor.
uint64_t replacementPoolSizeFor(uint64_t dedicatedVideoMemory);
// 1 below 5 hardware threads, else a quarter of them.
uint32_t streamThreadCountFor(uint32_t hardwareThreads);

class TextureCache final : public TextureUploads, public PaletteTextures {
public:
    struct StreamDescription {
        uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };

    struct StreamResult {
        Texture* texture = nullptr; // owned until the upload thread takes it
        uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };

    class StreamThread {
    public:
        // Makes the worker "VE64 Stream Worker" (a copy list on the cache's device),
        // then starts the thread.
        explicit StreamThread(TextureCache* textureCache);
        // Stops and joins the thread, then releases the buffer and the worker.
        ~StreamThread();
        StreamThread(const StreamThread&) = delete;
        StreamThread& operator=(const StreamThread&) = delete;

        void stop() { running = false; }

    private:
        void loop();
        // Reads the file and records its upload on the worker's list; null when the
        // file cannot be read or is no image. May throw on a damaged file.
        std::unique_ptr<Texture> readAndDecode(const FileSystem& fileSystem, const std::string& relativePath);

        std::unique_ptr<RenderWorker> worker;
        TextureCache* textureCache = nullptr;
        std::unique_ptr<std::thread> thread;
        std::atomic<bool> running = false;
        // The staging buffer of the last upload (idle once its copy was waited for) and
        // its size, and the bytes of the last file read: both kept for the next image.
        std::unique_ptr<ruzid::RenderBuffer> uploadBuffer;
        uint64_t uploadBufferSize = 0;
        std::vector<uint8_t> fileBytes;
    };

    // The workers and the library must outlive the cache. Starts the upload thread and
    // threadCount stream threads.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                 const ShaderLibrary* shaderLibrary);
    // Drops queued stream requests (without loading them), stops every thread, then
    // releases the GPU objects and every texture.
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Uploads. Returns at once; the texture enters the map after its GPU work ran.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                            uint16_t width, uint16_t height, uint32_t tlut, const LoadTile& loadTile,
                            bool decodeTMEM) override;
    // Blocks until every upload queued before the call is in the map.
    void waitForGPUUploads();
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, interop::float2& textureScale,
                    interop::float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex);
    Texture* getTexture(uint32_t textureIndex);
    ruzid::RenderTexture* usePaletteTexture(uint64_t hash, uint64_t frameNumber) override;
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes);
    // Frames in flight; when the count returns to 0 the evicted textures are deleted.
    void incrementLock();
    void decrementLock();
    void setReplacementPoolMaxSize(uint64_t maxSize);
    void getReplacementPoolStats(uint64_t& usedSize, uint64_t& cachedSize, uint64_t& maxSize);

    // Packs. A failed load leaves no pack loaded.
    [[nodiscard]] bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& replacementDirectories);
    [[nodiscard]] bool loadReplacementDirectory(const ReplacementDirectory& replacementDirectory);
    void clearReplacementDirectories();
    // Queues the replacement lookup of every cached texture again (hashFilter 0: all).
    // The caller holds textureMapMutex.
    void reloadReplacements(bool clearQueue, uint64_t hashFilter);
    // Appends the replacement of one cached texture, from the highest pack that has one.
    // The caller holds textureMapMutex.
    void addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                          const std::vector<uint8_t>& bytesTMEM, bool decodeTMEM,
                          std::vector<ReplacementResolvedPath>& resolvedPaths, uint64_t hashFilter);
    bool hasReplacement(uint64_t hash) override;

    // Streaming.
    // With clearQueueImmediately, drops the queued requests first; then waits until
    // no stream thread is busy.
    void waitForAllStreamThreads(bool clearQueueImmediately);
    void addStreamLoadTime(uint64_t microseconds);
    // Microseconds; 0 before any load.
    uint64_t getAverageStreamLoadTime();
    void resetStreamPerformanceCounters();

    // Editing the database of a single folder pack; ignored (false) otherwise.
    [[nodiscard]] bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    void removeUnusedEntriesFromDatabase();
    // Writes "ve64.json" through "ve64.json.new", keeping the previous one as
    // "ve64.json.old"; false, with the reason on stderr, when a step fails.
    [[nodiscard]] bool saveReplacementDatabase();

    // The renderer copies the map's arrays under this mutex.
    RankedMutex textureMapMutex{LockRank::TextureMap};
    TextureMap textureMap;

private:
    friend struct TextureCacheTestPeer;

    void uploadThreadLoop();
    // Applies the change to the hash's database entry, when it has one, and looks its
    // textures up again.
    void editReplacementEntry(uint64_t hash, const std::function<void(ReplacementTexture&)>& change);
    void setReplacementTextureOperationOrShift(uint64_t hash, const ReplacementTexture& texture);
    void deleteEvictedTextures();                          // textureMapMutex held
    void pushStreamRequest(StreamDescription description); // textureMapMutex may be held

    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> resolvedPathQueue;
    std::vector<StreamResult> streamResultQueue;
    std::vector<std::unique_ptr<ruzid::RenderBuffer>> tmemUploadResources;
    std::vector<std::unique_ptr<ruzid::RenderBuffer>> replacementUploadResources;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> descriptorSets;
    RankedMutex uploadQueueMutex{LockRank::UploadQueue};
    std::condition_variable_any uploadQueueChanged;
    std::condition_variable_any uploadQueueFinished;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning = false;
    std::deque<StreamDescription> streamDescStack;
    RankedMutex streamDescStackMutex{LockRank::StreamRequests};
    std::condition_variable_any streamDescStackChanged;
    int streamDescStackActiveCount = 0;
    std::vector<std::unique_ptr<StreamThread>> streamThreads;
    RankedMutex streamPerformanceMutex{LockRank::StreamStatistics};
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    RenderWorker* directWorker = nullptr;
    RenderWorker* copyWorker = nullptr;
    std::unique_ptr<ruzid::RenderCommandList> loaderCommandList;
    std::unique_ptr<ruzid::RenderCommandFence> loaderCommandFence;
    std::unique_ptr<ruzid::RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<ruzid::RenderPool> uploadResourcePool;
    RankedMutex uploadResourcePoolMutex{LockRank::UploadPool};
    int lockCounter = 0;
};

} // namespace VE64
