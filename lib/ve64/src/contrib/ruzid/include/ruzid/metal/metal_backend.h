#pragma once

// The Metal back end: interface, device, queues, fences and semaphores, written against
// the platform's Metal-style layer (platform_apple). On Linux the layer is a software
// stand-in and this back end is never chosen as the running one. The device is shared
// by every thread; the clear-pipeline cache is its only mutable state and is guarded.
// Queues accept submissions from any thread.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform_apple/platform_apple.h"
#include "ruzid/metal/metal_mapping.h"
#include "ruzid/render_interface.h"

namespace ruzid {

struct MetalInterface;
struct MetalDevice;
struct MetalGraphicsPipeline;
struct MetalComputePipeline;
struct MetalPipelineLayout;
struct MetalDescriptorSet;
struct MetalPool;
struct MetalCommandQueue;

std::unique_ptr<RenderInterface> CreateMetalInterface();

// Clear pipeline key: bit 0 clearDepth, bit 1 clearStencil, bits 2-5 sample count,
// then 7 bits of render format for colour attachments 0 to 6 and 9 bits for depth.
uint64_t createClearPipelineKey(const papple::RenderPipelineDescriptor& descriptor, bool clearDepth, bool clearStencil);

// The GPU vendor from the registry entry with the device's registry id: the first
// "vendor-id" property of at least 4 bytes on its parent or the parent's parents.
RenderDeviceVendor getRenderDeviceVendor(uint64_t registryID);

// One and two and three dimensions carry the same numbers in both enumerations.
bool operator==(RenderTextureDimension dimension, RenderTextureViewDimension viewDimension);

// Storage options by heap type: upload, readback and GPU upload are shared, the rest private.
uint32_t metalStorageOptions(RenderHeapType heapType);
// Shader read; render target for render or depth targets; shader write for single-sample
// targets or when unordered access is asked for.
uint32_t metalTextureUsage(const RenderTextureDesc& desc);
papple::TextureDescriptor metalTextureDescriptor(const RenderTextureDesc& desc);
papple::SamplerDescriptor metalSamplerDescriptor(const RenderSamplerDesc& desc);
// Bytes per row of a formatted view: the size rounded up to the format's row alignment
// (alignmentForRenderFormat).
uint64_t metalFormattedViewBytesPerRow(const papple::Device& device, RenderFormat format, uint64_t size);

// The Metal-side texture base of textures and drawables: gives command lists the Metal
// texture, the description and the barrier stages they last took part in.
struct ExtendedRenderTexture : RenderTexture {
    RenderTextureDesc desc;
    RenderBarrierStages barrierStages = 0; // maintained by command lists
    virtual papple::Texture* getTexture() const = 0;
};

// Buffers flagged always-resident are listed on the device while they live.
struct MetalBuffer final : RenderBuffer {
    papple::Ref<papple::Buffer> mtl;
    MetalPool* pool = nullptr;
    MetalDevice* device = nullptr;
    RenderBufferDesc desc;
    RenderBarrierStages barrierStages = 0; // maintained by command lists

    MetalBuffer(MetalDevice* device, MetalPool* pool, const RenderBufferDesc& desc);
    ~MetalBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

struct MetalBufferFormattedView final : RenderBufferFormattedView {
    MetalBuffer* buffer = nullptr;
    papple::Ref<papple::Texture> texture;
    MetalBufferFormattedView(MetalBuffer* buffer, RenderFormat format);
};

struct MetalTexture final : ExtendedRenderTexture {
    papple::Ref<papple::Texture> mtl;
    MetalPool* pool = nullptr;

    MetalTexture(MetalDevice* device, MetalPool* pool, const RenderTextureDesc& desc);
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) const override;
    void setName(const std::string& name) override;
    papple::Texture* getTexture() const override;
};

struct MetalTextureView final : RenderTextureView {
    papple::Ref<papple::Texture> mtl;
    const MetalTexture* texture = nullptr;
    RenderTextureViewDesc desc;
    MetalTextureView(const MetalTexture* texture, const RenderTextureViewDesc& desc);
};

struct MetalSampler final : RenderSampler {
    papple::Ref<papple::SamplerState> state;
    MetalSampler(MetalDevice* device, const RenderSamplerDesc& desc);
};

// Arguments of a descriptor set: ids are binding numbers (placeholders keep them dense),
// so on tier 2 argument id k sits at byte k x 8 of the argument buffer.
struct MetalDescriptorSetLayout {
    struct DescriptorSetLayoutBinding {
        uint32_t binding = 0;
        uint32_t descriptorCount = 0;
        RenderDescriptorRangeType descriptorType = RenderDescriptorRangeType::UNKNOWN;
        std::vector<papple::SamplerState*> immutableSamplers;
    };
    static constexpr uint32_t MaxBindings = 128;
    static constexpr uint32_t NoBinding = 0xFFFFFFFFu;

    MetalDevice* device = nullptr;
    std::vector<DescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> bindingToIndex;
    papple::Ref<papple::ArgumentEncoder> argumentEncoder;
    std::vector<papple::ArgumentDescriptor> argumentDescriptors;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    uint32_t descriptorCount = 0;

    MetalDescriptorSetLayout(MetalDevice* device, const RenderDescriptorSetDesc& desc);
    const DescriptorSetLayoutBinding* getBinding(uint32_t binding, uint32_t offset = 0) const;
};

// The device's longest unbounded argument array.
uint32_t metalUnboundedArrayLength(const papple::Device& device);

// A Metal object and a byte offset written into one argument.
struct Descriptor {
    papple::Ref<papple::Buffer> buffer;
    papple::Ref<papple::Texture> texture;
    papple::Ref<papple::SamplerState> sampler;
    uint32_t offset = 0;
};

// Writes to one set are serialised by the caller.
struct MetalDescriptorSet final : RenderDescriptorSet {
    struct DescriptorRecord {
        std::shared_ptr<void> resource; // the buffer or texture the argument refers to
        RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    };
    MetalDevice* device = nullptr;
    std::unique_ptr<MetalDescriptorSetLayout> setLayout;
    papple::Ref<papple::Buffer> argumentBuffer;
    papple::ArgumentEncoder* argumentEncoder = nullptr;
    uint64_t argumentBufferOffset = 0;
    std::vector<DescriptorRecord> descriptors;

    MetalDescriptorSet(MetalDevice* device, const RenderDescriptorSetDesc& desc);
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;
    void setDescriptor(uint32_t descriptorIndex, const Descriptor* descriptor);
    void bindImmutableSamplers();
    RenderDescriptorRangeType getDescriptorType(uint32_t binding) const;
};

struct MetalPipelineLayout final : RenderPipelineLayout {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    uint32_t setCount = 0;
    MetalPipelineLayout(MetalDevice* device, const RenderPipelineLayoutDesc& desc);
};

// Vertex buffers sit at buffer indices from 12 up, above the descriptor sets' argument
// buffers.
constexpr uint32_t MetalVertexBufferIndexBase = 12;

// A library made from a precompiled blob, and the name of the function to use. The
// blob must stay valid as long as the shader lives.
struct MetalShader final : RenderShader {
    std::string functionName;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    papple::Ref<papple::Library> library;
    std::string debugName;

    MetalShader(MetalDevice* device, const void* data, uint64_t size, const char* entryPointName,
                RenderShaderFormat format);
    void setName(const std::string& name) override;
    // The function with the constants applied (unsigned 32-bit each), or null.
    papple::Ref<papple::Function> createFunction(const RenderSpecConstant* specConstants, uint32_t count) const;
};

struct MetalPipeline : RenderPipeline {
    enum class Type : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2 };
    Type type = Type::UNKNOWN;
    explicit MetalPipeline(Type pipelineType) : type(pipelineType) {}
    void setName(const std::string& name) override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct MetalComputePipeline final : MetalPipeline {
    papple::Ref<papple::ComputePipelineState> state;
    uint32_t threadGroupSizeX = 0, threadGroupSizeY = 0, threadGroupSizeZ = 0;
    MetalComputePipeline(MetalDevice* device, const RenderComputePipelineDesc& desc);
    bool isValid() const override { return state.get() != nullptr; }
};

// Keeps the state Metal sets on the render encoder rather than in the pipeline.
struct MetalGraphicsPipeline final : MetalPipeline {
    papple::Ref<papple::RenderPipelineState> state;
    papple::Ref<papple::DepthStencilState> depthStencilState;
    mtl::CullMode cullMode = mtl::CullMode::None;
    bool depthClip = false; // clip when set, clamp otherwise
    mtl::Winding winding = mtl::Winding::Clockwise;
    mtl::PrimitiveType primitiveType = mtl::PrimitiveType::Triangle;
    uint32_t stencilReference = 0;
    float depthBias = 0.0f, depthBiasClamp = 0.0f, slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBias = false;

    MetalGraphicsPipeline(MetalDevice* device, const RenderGraphicsPipelineDesc& desc);
    bool isValid() const override { return state.get() != nullptr; }
};

// The pipeline and depth-stencil descriptors of a graphics pipeline description.
papple::RenderPipelineDescriptor metalRenderPipelineDescriptor(const RenderGraphicsPipelineDesc& desc);
papple::DepthStencilDescriptor metalDepthStencilDescriptor(const RenderGraphicsPipelineDesc& desc);

struct MetalPool final : RenderPool {
    MetalDevice* device = nullptr;
    RenderPoolDesc desc;

    MetalPool(MetalDevice* device, const RenderPoolDesc& desc);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

struct MetalCommandFence final : RenderCommandFence {
    papple::Ref<papple::DispatchSemaphore> semaphore;
    MetalCommandFence();
};

// A wait takes the counter's value and advances it; a signal uses the current value,
// so the n-th wait pairs with the n-th signal.
struct MetalCommandSemaphore final : RenderCommandSemaphore {
    papple::Ref<papple::Event> mtl;
    std::atomic<uint64_t> mtlEventValue{1};
    explicit MetalCommandSemaphore(MetalDevice* device);
};

enum class EncoderType : uint32_t { NONE = 0, RENDER = 1, COMPUTE = 2, BLIT = 3, RESOLVE = 4 };

// Row and image pitch of a buffer footprint copied into a texture of `format`: block
// rows of 4 texels for the block-compressed formats.
struct MetalFootprintPitch {
    uint64_t bytesPerRow = 0, bytesPerImage = 0;
};
MetalFootprintPitch metalFootprintPitch(RenderFormat format, uint32_t rowWidth, uint32_t height);
// Six vertices (x, y pairs in normalised device coordinates) covering one rectangle of
// a width x height framebuffer.
void prepareClearVertices(const RenderRect& rect, uint32_t width, uint32_t height, float vertices[12]);
// Thread groups of 8 x 8 covering a width x height resolve.
struct MetalThreadgroups {
    uint32_t x = 0, y = 0, z = 0;
};
MetalThreadgroups metalResolveThreadgroups(uint32_t width, uint32_t height);

struct MetalFramebuffer;
using MetalScissorRect = papple::ScissorRect;
// Clamps to non-negative edges and, with a framebuffer, to its smallest colour texture.
MetalScissorRect clampScissorRectIfNecessary(const RenderRect& rect, const MetalFramebuffer* framebuffer);

// Barrier stages: graphics (render encoders), compute, copy (blit and resolve encoders).
// The interface's barrier stage bits are 1 shifted left by the stage.
enum class MetalBarrierStage : uint32_t { GRAPHICS = 0, COMPUTE = 1, COPY = 2 };

// Timestamp pool: a counter sample buffer of the device's timestamp counter set. Results
// are the counter's raw values, read after the work that wrote them has completed.
struct MetalQueryPool final : RenderQueryPool {
    MetalDevice* device = nullptr;
    papple::Ref<papple::CounterSampleBuffer> counterSampleBuffer;
    std::vector<uint64_t> results;

    MetalQueryPool(MetalDevice* device, uint32_t queryCount);
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

// Metal has no ray tracing in this back end: the structure only records its device and
// type; the structure and its two build descriptors are never made and stay null.
struct MetalAccelerationStructure final : RenderAccelerationStructure {
    MetalDevice* device = nullptr;
    papple::Ref<papple::AccelerationStructure> mtl;
    papple::Ref<papple::PrimitiveAccelerationStructureDescriptor> primitiveDescriptor; // bottom level
    papple::Ref<papple::InstanceAccelerationStructureDescriptor> instanceDescriptor;   // top level
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    MetalAccelerationStructure(MetalDevice* device, const RenderAccelerationStructureDesc& desc);
};

// Records into one command buffer made by begin; the queue commits it. Encoders of the
// four kinds open on demand, at most one at a time. Bindings are pending state with
// dirty flags, sent when a draw or dispatch needs them and only when they differ from
// what the open encoder has (the state cache). Barriers become fences between the
// graphics, compute and copy stages, made lazily and reused across recordings. Clears
// without rectangles wait for the next render pass as load actions. One thread records
// a list at a time.
struct MetalCommandList final : RenderCommandList {
    papple::Ref<papple::CommandBuffer> mtl;
    EncoderType activeType = EncoderType::NONE;
    bool encoderOpened = false;
    papple::Ref<papple::RenderCommandEncoder> activeRenderEncoder;
    papple::Ref<papple::ComputeCommandEncoder> activeComputeEncoder;
    papple::Ref<papple::BlitCommandEncoder> activeBlitEncoder;
    papple::Ref<papple::ComputeCommandEncoder> activeResolveComputeEncoder;
    MetalCommandQueue* queue = nullptr;
    MetalDevice* device = nullptr;

    static constexpr uint32_t MaxVertexBuffers = 19;
    static constexpr uint32_t MaxDescriptorSets = 8;
    static constexpr uint32_t AllGraphicsDirty = 0x1FF;
    static constexpr uint32_t AllComputeDirty = 0x7;
    static constexpr uint32_t AllVertexBuffersDirty = 0x7FFFF;
    static constexpr uint32_t PushConstantsBufferIndexBase = 8;
    static constexpr uint32_t StageCount = 3;
    // Graphics dirty flags.
    static constexpr uint32_t DirtyPipeline = 0x1, DirtyDescriptorSets = 0x2, DirtyPushConstants = 0x4,
                              DirtyViewports = 0x8, DirtyScissors = 0x10, DirtyDepthBias = 0x40,
                              DirtyDepthStencil = 0x80, DirtyRasterizer = 0x100;
    struct ClearValue {
        float values[4] = {};
    };
    struct PushConstantData {
        uint32_t binding = 0, set = 0, offset = 0, size = 0;
        RenderShaderStageFlags stageFlags = 0;
        std::vector<uint8_t> data;
    };
    using Viewport = papple::Viewport;
    // What the open render or compute encoder has been given.
    struct StateCache {
        const papple::RenderPipelineState* renderPipelineState = nullptr;
        const papple::ComputePipelineState* computePipelineState = nullptr;
        const papple::DepthStencilState* depthStencilState = nullptr;
        uint32_t stencilReference = 0;
        uint64_t cullMode = 0, winding = 0, depthClipMode = 0;
        float depthBias = 0.0f, depthBiasClamp = 0.0f, slopeScaledDepthBias = 0.0f;
        std::vector<Viewport> viewports;
        std::vector<MetalScissorRect> scissors;
        std::vector<PushConstantData> pushConstants;
    };
    uint32_t computeDirtyFlags = 0;
    uint32_t computeFirstDirtySet = MaxDescriptorSets;
    uint32_t graphicsDirtyFlags = 0;
    uint32_t graphicsFirstDirtySet = MaxDescriptorSets;
    uint32_t vertexBufferDirtyMask = 0;
    std::vector<uint32_t> loadActions; // papple::LoadAction values: 1 load, 2 clear
    std::vector<ClearValue> clearValues;
    bool pendingClears = false;
    StateCache stateCache;
    mtl::PrimitiveType primitiveType = mtl::PrimitiveType::Triangle;
    mtl::IndexType indexType = mtl::IndexType::UInt32;
    papple::Ref<papple::Buffer> indexBuffer;
    uint32_t indexBufferOffset = 0, indexElementSize = 4;
    papple::Ref<papple::Buffer> vertexBuffers[MaxVertexBuffers];
    uint32_t vertexBufferOffsets[MaxVertexBuffers] = {};
    std::vector<Viewport> viewports;
    std::vector<MetalScissorRect> scissors;
    std::vector<PushConstantData> graphicsPushConstants, computePushConstants;
    float depthBias = 0.0f, depthBiasClamp = 0.0f, slopeScaledDepthBias = 0.0f;
    uint32_t fenceRequestMask = 0;
    int32_t currentFenceIndex[StageCount] = {-1, -1, -1};
    int32_t waitIndices[StageCount][StageCount] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}; // [waiting][producer]
    std::vector<papple::Ref<papple::Fence>> fences[StageCount];
    const MetalFramebuffer* targetFramebuffer = nullptr;
    const MetalPipelineLayout* computePipelineLayout = nullptr;
    const MetalPipelineLayout* graphicsPipelineLayout = nullptr;
    const MetalGraphicsPipeline* renderState = nullptr;
    const MetalComputePipeline* computeState = nullptr;
    MetalDescriptorSet* graphicsDescriptorSets[MaxDescriptorSets] = {};
    MetalDescriptorSet* computeDescriptorSets[MaxDescriptorSets] = {};
    papple::Ref<papple::Fence> timestampFence;
    std::vector<MetalDescriptorSet*> setsToMakeResident;

    void checkActiveRenderEncoder();
    void checkActiveComputeEncoder();
    void checkActiveBlitEncoder();
    void checkActiveResolveTextureComputeEncoder();
    void endActiveRenderEncoder();
    void endActiveComputeEncoder();
    void endActiveBlitEncoder();
    void endActiveResolveTextureComputeEncoder();
    void endOtherEncoders(EncoderType type);
    void checkForUpdatesInGraphicsState();
    void bindEncoderResources(papple::CommandEncoder* encoder, bool isCompute);
    papple::Ref<papple::Fence> getBarrierStageFence(MetalBarrierStage stage);
    void setBarrier(RenderBarrierStages sourceStages, RenderBarrierStages destinationStages);
    void barrierWait(papple::CommandEncoder* encoder, MetalBarrierStage stage);
    void barrierUpdate(papple::CommandEncoder* encoder, MetalBarrierStage stage);
    void handlePendingClears();
    void makeResident(MetalDescriptorSet* set);
    void setCommonClearState(papple::RenderCommandEncoder* encoder);
    void clearStateCache();

    explicit MetalCommandList(MetalCommandQueue* queue);
    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                           const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;
};

// A texture or a drawable, or a view of a texture.
struct MetalAttachment {
    const ExtendedRenderTexture* texture = nullptr;
    const MetalTextureView* textureView = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0, height = 0, depth = 0, sampleCount = 0;
    papple::Texture* getTexture() const;
};

// A description of attachments: render passes are built from it when encoders open.
struct MetalFramebuffer final : RenderFramebuffer {
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0, height = 0;
    std::vector<MetalAttachment> colorAttachments;
    const ExtendedRenderTexture* depthAttachment = nullptr;
    const MetalTextureView* depthAttachmentView = nullptr;
    RenderFormat depthAttachmentFormat = RenderFormat::UNKNOWN;
    uint32_t depthAttachmentWidth = 0, depthAttachmentHeight = 0, depthAttachmentDepth = 0;
    uint32_t depthAttachmentSampleCount = 0;
    struct SamplePosition {
        float x = 0.0f, y = 0.0f;
    };
    SamplePosition samplePositions[16] = {};
    uint32_t sampleCount = 0;
    bool samplePositionsEnabled = false;

    MetalFramebuffer(MetalDevice* device, const RenderFramebufferDesc& desc);
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

struct MetalDrawable final : ExtendedRenderTexture {
    papple::Ref<papple::Drawable> mtl;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) const override;
    void setName(const std::string& name) override;
    papple::Texture* getTexture() const override;
};

// Presents drawables of the window's layer (RenderWindow::window is the platform
// window, RenderWindow::view its layer). Paces frames by presents completed on the GPU:
// completion handlers run on the queue's thread and update the count under the mutex.
struct MetalSwapChain final : RenderSwapChain {
    static constexpr uint32_t DrawableCount = 3;
    RenderSwapChainDesc desc;
    papple::MetalLayer* layer = nullptr;
    MetalCommandQueue* commandQueue = nullptr;
    uint32_t width = 0, height = 0;
    MetalDrawable drawables[DrawableCount];
    std::atomic<uint32_t> currentDrawableIndex{0};
    papple::Window* window = nullptr;
    uint64_t presentCount = 0;
    uint64_t completedCount = 0;
    std::mutex completedMutex;
    std::condition_variable completedCondition;
    // Present-completion handlers still to run; the destructor waits for them.
    uint64_t handlersPending = 0;

    MetalSwapChain(MetalCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~MetalSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    void getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const;
};

// One Metal command queue whatever the list type.
struct MetalCommandQueue final : RenderCommandQueue {
    papple::Ref<papple::CommandQueue> mtl;
    MetalDevice* device = nullptr;

    MetalCommandQueue(MetalDevice* device, RenderCommandListType type);
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

struct MetalDevice final : RenderDevice {
    papple::Ref<papple::Device> mtl;
    MetalInterface* renderInterface = nullptr;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    bool residencySetsEnabled = false;
    bool argumentBuffersTier2 = false;
    bool metal3ArgumentBuffers = false;
    papple::Ref<papple::ComputePipelineState> resolveTexturePipelineState;
    papple::Ref<papple::Function> clearVertexFunction;
    papple::Ref<papple::Function> clearColorFunction;
    papple::Ref<papple::Function> clearDepthFunction;
    papple::Ref<papple::DepthStencilState> clearDepthStencilState;    // depth write, compare always
    papple::Ref<papple::DepthStencilState> clearDepthAndStencilState; // plus stencil replace
    papple::Ref<papple::DepthStencilState> clearStencilOnlyState;     // stencil replace, no depth write
    papple::Ref<papple::DepthStencilState> clearNoDepthWriteState;    // compare always, no writes (colour clears)
    std::map<uint64_t, papple::Ref<papple::RenderPipelineState>> clearRenderPipelineStates;
    std::mutex clearPipelineStateMutex;
    std::unique_ptr<papple::BlitPassDescriptor> sharedBlitDescriptor;
    std::unique_ptr<RenderBuffer> nullBuffer;
    const papple::CounterSet* timestampCounterSet = nullptr;
    // Always-resident buffers that encoders declare as used (no residency set here).
    std::mutex resourceMutex;
    std::vector<papple::Buffer*> residentResources;

    MetalDevice(MetalInterface* renderInterface, const std::string& preferredDeviceName);
    ~MetalDevice() override;
    void release();

    papple::Ref<papple::RenderPipelineState>
    getOrCreateClearRenderPipelineState(const papple::RenderPipelineDescriptor& descriptor, bool clearDepth,
                                        bool clearStencil);
    const papple::CounterSet* findTimestampCounterSet() const;
    void createClearShaderLibrary();
    void createResolvePipelineState();

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool beginCapture() override;
    bool endCapture() override;
};

struct MetalInterface final : RenderInterface {
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

    MetalInterface();
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

} // namespace ruzid
