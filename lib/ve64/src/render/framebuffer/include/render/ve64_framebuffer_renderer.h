// The framebuffer renderer: turns the framebuffer pairs of one workload into GPU work.
// Per pair it lists instance draws (triangles, rectangles, fill clears and vertex depth
// tests), converts the console's scissors, viewports and rectangles into render-target
// pixels, picks a pipeline per draw (a specialised raster shader when one is ready,
// else an uber pipeline), fills the per-draw GPU records and descriptor sets, and
// records the draws into the pair's render targets.
//
// Threads: one thread at a time drives a renderer (the workload thread, or the
// graphics thread when the state draws a pair at once); it takes no lock of its own.
// updateTextureCache holds the texture cache's mutex while it copies the slot table;
// the caller keeps the cache's lock counter raised for the frame so slots stay put.
// waitForUploaders must return before the worker's list is executed.
//
// Order for one frame: updateTextureCache, resetFramebuffers, addFramebuffer per pair,
// createGPUTiles, endFramebuffers, recordSetup, recordFramebuffer per record,
// waitForUploaders, execution, advanceFrame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_workload.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_render_target_manager.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_description.h"
#include "render/ve64_shader_library.h"
#include "ruzid/render_interface.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

class RasterShaderCache;
class RSPProcessor;
class TextureCache;
class VertexProcessor;
struct Texture;

struct InstanceDrawCall {
    enum class Type : uint32_t {
        None = 0, // the end of a vertex-test-Z group
        IndexedTriangles = 2,
        RawTriangles = 3,
        Rect = 4,
        Clear = 5,
        VertexTestZ = 6,
    };
    // Flag bits.
    static constexpr uint8_t FromTestZIndices = 0x1;
    static constexpr uint8_t PostBlendNoise = 0x2;
    static constexpr uint8_t NegativeNoise = 0x4;

    struct ClearPayload {
        ruzid::RenderRect rect;
        float color[4] = {};
        float depth = 0.0f;
    };

    Type type = Type::None;
    // By type: draws read shaderDesc, clears clear, vertex tests testZ.
    ShaderDescription shaderDesc;
    ClearPayload clear;
    interop::RSPVertexTestZCB testZ;
    const ruzid::RenderPipeline* pipeline = nullptr;
    hlslpp::float2 screenScale = hlslpp::float2(1.0f);
    hlslpp::float2 screenOffset = hlslpp::float2(0.0f);
    ruzid::RenderRect scissor;
    uint32_t startIndex = 0; // first index, or first vertex
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
};

struct RasterScene {
    std::vector<uint32_t> instanceIndices;
};

class FramebufferRenderer {
public:
    struct DrawParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferStorage* fbStorage = nullptr;
        const Workload* workload = nullptr;
        uint32_t fbPairIndex = 0;
        uint32_t fbWidth = 0;  // console pixels
        uint32_t fbHeight = 0; // not read
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RasterShaderCache* rasterShaderCache = nullptr;
        hlslpp::float2 resolutionScale = hlslpp::float2(1.0f); // x includes the aspect scale
        float aspectRatioSource = 4.0f / 3.0f;
        float aspectRatioTarget = 4.0f / 3.0f;
        float extOriginPercentage = 1.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t maxGameCall = UINT32_MAX;
    };

    struct Framebuffer {
        std::unique_ptr<ruzid::RenderBuffer> paramsBuffer; // 256 bytes, FramebufferParams first
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> descriptorSetA; // the real depth
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> descriptorSetB; // the dummy depth
        RenderFramebufferStorage* fbStorage = nullptr;
        std::vector<RasterScene> scenes;
        uint32_t sceneCount = 0;
        std::vector<uint32_t> sceneIndices;
        ruzid::RenderViewport viewport;
    };

    struct FramebufferTexture {
        const ruzid::RenderTexture* texture = nullptr;
        uint32_t index = 0;
        const ruzid::RenderTextureView* view = nullptr;
    };

    // The uploader is made on the worker's device, the common set with the library's
    // samplers. The library must outlive the renderer.
    FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    void updateTextureCache(TextureCache* textureCache);
    void resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                           const ruzid::RenderMultisampling& multisampling);
    void addFramebuffer(const DrawParams& params);
    void createGPUTiles(const DrawCallTile* drawCallTiles, uint32_t count, interop::GPUTile* gpuTiles,
                        const FramebufferManager* framebufferManager, TextureCache* textureCache,
                        uint64_t submissionFrame);
    uint32_t getTextureIndex(const FramebufferManager::TileCopy& tileCopy);
    void endFramebuffers(RenderWorker* worker, DrawBuffers* drawBuffers, OutputBuffers* outputBuffers);
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, RSPProcessor* rspProcessor,
                     VertexProcessor* vertexProcessor, OutputBuffers* outputBuffers);
    void recordFramebuffer(RenderWorker* worker, uint32_t framebufferIndex);
    void waitForUploaders();
    void advanceFrame() { frameParams.frameCount++; }
    void updateMultisampling();

    // The texture set's capacity for a slot count: half as many again plus one, never
    // more than the shaders' texture array holds.
    static uint32_t textureSetCapacity(uint32_t slotCount, uint32_t arrayLength);

    // Draws (and post-blend noise passes) left out because their pipeline or the
    // uber shader's layout did not exist yet, over the renderer's life. The first
    // one is reported on the error stream.
    uint64_t getSkippedDrawCount() const { return skippedDrawCount; }

    // The frame's lists, for the developer tools and tests.
    std::vector<InstanceDrawCall> instanceDrawCalls;
    std::vector<interop::RenderIndices> renderIndices;
    std::vector<Framebuffer> framebuffers;
    uint32_t framebufferCount = 0;
    interop::FrameParams frameParams;
    std::vector<FramebufferTexture> framebufferTextures;
    std::vector<ruzid::RenderTextureBarrier> textureBarriers;

    // The copied texture table.
    std::vector<uint32_t> textureVersions;
    std::vector<Texture*> textureObjects;
    std::vector<Texture*> textureReplacements;
    std::vector<uint32_t> textureFreeSpaces;
    uint32_t textureSlotCount = 0;
    uint32_t textureGlobalVersion = 0;
    bool textureReplacementsEnabled = true;

    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet; // set 1: decoded textures
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> tmemSet;    // set 2: raw TMEM, 1-D
    std::unique_ptr<RSPVertexTestZDescriptorSet> testZSet;
    uint32_t textureSetCapacityInUse = 0;

private:
    void submitRasterScene(RenderWorker* worker, const Framebuffer& framebuffer, const RasterScene& scene,
                           bool& depthRead);
    void switchDepth(RenderWorker* worker, const Framebuffer& framebuffer, bool toRead, bool& depthRead);
    void bindGraphicsSets(ruzid::RenderCommandList* list, const Framebuffer& framebuffer, bool depthRead);
    void noteSkippedDraw();
    // Writes the slot's texture-cache contents, or the stand-ins, into both arrays.
    void writeTextureSlot(uint32_t slot);

    const ShaderLibrary* shaderLibrary = nullptr;
    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader*> setupUploaders;
    std::vector<BufferUploader::Upload> uploads;
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    std::unique_ptr<ruzid::RenderTexture> dummyColorTexture;
    std::unique_ptr<ruzid::RenderTextureView> dummyColorView;
    std::unique_ptr<ruzid::RenderTexture> dummyDepthTexture;
    std::unique_ptr<ruzid::RenderTextureView> dummyDepthView;
    bool dummyColorTransitioned = false;
    bool dummyDepthTransitioned = false;
    std::unique_ptr<ruzid::RenderTexture> slotDummyTexture;
    bool slotDummyTransitioned = false;
    std::unique_ptr<ruzid::RenderTexture> tmemDummyTexture; // the TMEM slots' stand-in
    bool tmemDummyTransitioned = false;
    // What the uber shader gave at the last addFramebuffer.
    const ruzid::RenderPipelineLayout* uberLayout = nullptr;
    const ruzid::RenderPipeline* noisePipelines[3] = {};
    uint64_t skippedDrawCount = 0;
    // The workload's vertex input of the last addFramebuffer.
    ruzid::RenderInputSlot inputSlots[3];
    ruzid::RenderVertexBufferView rspVertexViews[3];
    ruzid::RenderVertexBufferView rawVertexViews[3];
    ruzid::RenderIndexBufferView faceIndexView;
    ruzid::RenderIndexBufferView testZIndexView;
    // The texture slots as last written into the texture set.
    std::vector<uint32_t> writtenVersions;
    uint32_t writtenGlobalVersion = 0;
    bool writtenGlobalVersionValid = false;
    bool writtenReplacementsEnabled = true;
    // Slots the last endFramebuffers wrote with framebuffer textures.
    std::vector<uint32_t> lentSlots;
};

} // namespace VE64
