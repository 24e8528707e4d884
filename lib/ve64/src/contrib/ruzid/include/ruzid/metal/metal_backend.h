#pragma once

// The Metal back end: interface, device, queues, fences and semaphores, written against
// the platform's Metal-style layer (platform_apple). On Linux the layer is a software
// stand-in and this back end is never chosen as the running one. The device is shared
// by every thread; the clear-pipeline cache is its only mutable state and is guarded.
// Queues accept submissions from any thread.

#include <atomic>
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
struct MetalPool;
struct MetalCommandQueue;

std::unique_ptr<RenderInterface> CreateMetalInterface();

// Clear pipeline key: bit 0 clearDepth, bit 1 clearStencil, bits 2-5 sample count,
// then 7 bits of render format for colour attachments 0 to 6 and 9 bits for depth.
uint64_t createClearPipelineKey(const papple::RenderPipelineDescriptor& descriptor, bool clearDepth, bool clearStencil);

// The GPU vendor from the registry entry with the device's registry id: the first
// "vendor-id" property of at least 4 bytes on its parent or the parent's parents.
RenderDeviceVendor getRenderDeviceVendor(uint64_t registryID);

// Only what the device itself needs from a buffer: host-visible storage and an address.
struct MetalBuffer final : RenderBuffer {
    papple::Ref<papple::Buffer> mtl;
    MetalDevice* device = nullptr;
    MetalPool* pool = nullptr;
    RenderBufferDesc desc;

    MetalBuffer(MetalDevice* device, MetalPool* pool, const RenderBufferDesc& desc);
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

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

// Recording into one command buffer made by begin; submission commits and releases it.
// Encoding of draws, dispatches and copies is not built yet: those operations print
// one line and record nothing.
struct MetalCommandList final : RenderCommandList {
    papple::Ref<papple::CommandBuffer> mtl;
    MetalCommandQueue* queue = nullptr;
    MetalDevice* device = nullptr;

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
    std::map<uint64_t, papple::Ref<papple::RenderPipelineState>> clearRenderPipelineStates;
    std::mutex clearPipelineStateMutex;
    std::unique_ptr<papple::BlitPassDescriptor> sharedBlitDescriptor;
    std::unique_ptr<RenderBuffer> nullBuffer;
    const papple::CounterSet* timestampCounterSet = nullptr;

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
