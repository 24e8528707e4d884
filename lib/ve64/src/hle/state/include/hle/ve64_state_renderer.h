// The renderer state's GPU half: the render targets and GPU framebuffers that stand for
// console framebuffers, the geometry pass, the framebuffer renderer, and what a full
// synchronisation does on the GPU - the draw-data uploads, the texture uploads, and
// render to RAM, which draws the frame's pairs at once in batches and copies the
// images back into console memory so the game can read what it drew.
//
// The state knows it through FullSyncRenderer only, so the console-side library stays
// free of the GPU back ends. Used on the graphics thread only.
#pragma once

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hle/ve64_full_sync.h"
#include "hle/ve64_state.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_render_target_manager.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

class FramebufferRenderer;
class RSPProcessor;
class TextureCache;

class StateRenderer final : public FullSyncRenderer {
public:
    // The GPU half of the state's set-up: the geometry pass and the framebuffer
    // manager on the device, the framebuffer renderer on the state's worker, and the
    // multisampling pattern of the configured sample count. The state's external
    // record must be filled; the cache may be null (no textures then).
    StateRenderer(State& state, TextureCache* textureCache);
    ~StateRenderer() override;
    StateRenderer(const StateRenderer&) = delete;
    StateRenderer& operator=(const StateRenderer&) = delete;

    // State::setup, then a renderer of its own installed into the state.
    static StateRenderer& setup(State& state, const State::External& external, TextureCache* textureCache);

    void submitShader(const ShaderDescription& description) override;
    bool usesHDR() const override;
    bool nativeSamplers() const override;
    void uploadDrawData(Workload& workload, bool renderToRAM) override;
    void waitForUberShader() override;
    void finishUploads(Workload& workload) override;
    void renderToRAM(Workload& workload, uint32_t& loadCursor, uint32_t& tileCursor) override;
    bool evict(uint64_t frameNumber, std::vector<uint64_t>& evictedHashes) override;
    void endRenderToRAM() override;
    void updateMultisampling() override;

    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    // Stands in for the depth image of pairs that have none; made on first need.
    std::unique_ptr<RenderTarget> dummyDepthTarget;

private:
    // What one pair renders into, decided before the first batch.
    struct PairTargets {
        Framebuffer* color = nullptr;
        Framebuffer* depth = nullptr; // null: the dummy depth target
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        uint32_t colorHeight = 0;
        uint32_t depthWidth = 0;
        uint32_t colorRowStart = 0;
        uint32_t colorRowEnd = 0;
        uint32_t depthRowStart = 0;
        uint32_t depthRowEnd = 0;
    };

    ruzid::RenderMultisampling configuredMultisampling() const;
    void sizeTargets(Workload& workload);
    // Renders pairs [first, end) with the GPU tiles made up to tileEnd.
    void renderBatch(Workload& workload, uint32_t first, uint32_t end, uint32_t tileEnd, uint32_t& gpuTileCursor,
                     bool& firstBatch);
    // Brings a pair's target up to date before it is drawn into: the last write of the
    // framebuffer as the other kind, then the rows not loaded yet from RDRAM. True when
    // rows were loaded.
    bool synchroniseTarget(Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget* target,
                           Framebuffer::Type type, bool formatChanged, uint8_t fmt);

    State& state;
    TextureCache* textureCache = nullptr;
    std::vector<BufferUploader::Upload> transformUploads;
    std::unordered_set<RenderTarget*> resizedTargets;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> targetCouples;
    std::vector<BufferUploader*> batchUploaders;
    std::vector<PairTargets> pairTargets;
};

} // namespace VE64
