// A recording fake of the render interface's device, queues and command lists, for
// tests of code that records GPU work without a GPU. Every call on every object is
// appended to one log as a line "<object>.<operation> <arguments>", objects named by
// kind and creation number ("queue1", "list2", "fence1"); destruction is logged as
// "<object>.destroy". Buffers live in host memory, so a test can read back what the
// code under test wrote through map(). Submissions signal their fence at once.
// The log is safe to read from any thread; the objects follow the interface's rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ruzid/render_interface.h"

namespace test_support {

class FakeRenderLog {
public:
    void record(std::string line);
    std::vector<std::string> calls() const;
    // The calls whose line starts with the prefix, in order.
    std::vector<std::string> matching(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

class FakeRenderBuffer final : public ruzid::RenderBuffer {
public:
    FakeRenderBuffer(FakeRenderLog* log, std::string id, const ruzid::RenderBufferDesc& desc);
    ~FakeRenderBuffer() override;
    void* map(uint32_t subresource, const ruzid::RenderRange* readRange) override;
    void unmap(uint32_t subresource, const ruzid::RenderRange* writtenRange) override;
    std::unique_ptr<ruzid::RenderBufferFormattedView> createBufferFormattedView(ruzid::RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;

    FakeRenderLog* log;
    std::string id;
    ruzid::RenderBufferDesc desc;
    std::vector<uint8_t> bytes;
    int mapCount = 0;
};

class FakeRenderTexture final : public ruzid::RenderTexture {
public:
    FakeRenderTexture(FakeRenderLog* log, std::string id, const ruzid::RenderTextureDesc& desc);
    ~FakeRenderTexture() override;
    std::unique_ptr<ruzid::RenderTextureView>
    createTextureView(const ruzid::RenderTextureViewDesc& desc) const override;
    void setName(const std::string& name) override;

    FakeRenderLog* log;
    std::string id;
    ruzid::RenderTextureDesc desc;
    std::string name;
};

class FakeRenderShader final : public ruzid::RenderShader {
public:
    FakeRenderShader(FakeRenderLog* log, std::string id, const void* data, uint64_t size, const char* entry,
                     ruzid::RenderShaderFormat format);
    ~FakeRenderShader() override;
    void setName(const std::string& name) override;

    FakeRenderLog* log;
    std::string id;
    std::vector<uint8_t> bytes;
    std::string entryPoint;
    ruzid::RenderShaderFormat format;
};

class FakeRenderPipeline final : public ruzid::RenderPipeline {
public:
    FakeRenderPipeline(FakeRenderLog* log, std::string id);
    ~FakeRenderPipeline() override;
    void setName(const std::string& name) override;
    ruzid::RenderPipelineProgram getProgram(const std::string& name) const override;
    bool isValid() const override { return valid; }

    FakeRenderLog* log;
    std::string id;
    // Copies of the description's arrays, for the test to inspect.
    std::vector<ruzid::RenderSpecConstant> specConstants;
    std::vector<const ruzid::RenderShader*> shaders;
    // Copies of the shaders (vertex, geometry, pixel; or compute), which callers may
    // release once the pipeline exists; an absent shader leaves an empty copy.
    struct ShaderCopy {
        std::string id;
        std::vector<uint8_t> bytes;
        std::string entryPoint;
        ruzid::RenderShaderFormat format = ruzid::RenderShaderFormat::UNKNOWN;
    };
    std::vector<ShaderCopy> shaderCopies;
    // The description it was made from (its array pointers are not kept valid).
    bool compute = false;
    ruzid::RenderComputePipelineDesc computeDesc;
    ruzid::RenderGraphicsPipelineDesc graphicsDesc;
    bool valid = true;
};

class FakeRenderPipelineLayout final : public ruzid::RenderPipelineLayout {
public:
    FakeRenderPipelineLayout(FakeRenderLog* log, std::string id, const ruzid::RenderPipelineLayoutDesc& desc);
    ~FakeRenderPipelineLayout() override;

    FakeRenderLog* log;
    std::string id;
    std::vector<ruzid::RenderPushConstantRange> pushConstantRanges;
    // Per set, in set order: its ranges (immutable-sampler arrays copied too), and
    // whether its last range is boundless with what size.
    struct Set {
        std::vector<ruzid::RenderDescriptorRange> ranges;
        std::vector<std::vector<const ruzid::RenderSampler*>> immutableSamplers;
        bool lastRangeIsBoundless = false;
        uint32_t boundlessRangeSize = 0;
    };
    std::vector<Set> sets;
};

class FakeRenderCommandList final : public ruzid::RenderCommandList {
public:
    FakeRenderCommandList(FakeRenderLog* log, std::string id, ruzid::RenderCommandListType type);
    ~FakeRenderCommandList() override;
    void begin() override;
    void end() override;
    void barriers(ruzid::RenderBarrierStages stages, const ruzid::RenderBufferBarrier* bufferBarriers,
                  uint32_t bufferBarriersCount, const ruzid::RenderTextureBarrier* textureBarriers,
                  uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, ruzid::RenderBufferReference shaderBindingTable,
                   const ruzid::RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const ruzid::RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const ruzid::RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(ruzid::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const ruzid::RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(ruzid::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(ruzid::RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const ruzid::RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(ruzid::RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const ruzid::RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const ruzid::RenderVertexBufferView* views, uint32_t viewCount,
                          const ruzid::RenderInputSlot* inputSlots) override;
    void setViewports(const ruzid::RenderViewport* viewports, uint32_t count) override;
    void setScissors(const ruzid::RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const ruzid::RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, ruzid::RenderColor colorValue, const ruzid::RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                           const ruzid::RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(ruzid::RenderBufferReference dstBuffer, ruzid::RenderBufferReference srcBuffer,
                          uint64_t size) override;
    void copyTextureRegion(const ruzid::RenderTextureCopyLocation& dstLocation,
                           const ruzid::RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                           uint32_t dstZ, const ruzid::RenderBox* srcBox) override;
    void copyBuffer(const ruzid::RenderBuffer* dstBuffer, const ruzid::RenderBuffer* srcBuffer) override;
    void copyTexture(const ruzid::RenderTexture* dstTexture, const ruzid::RenderTexture* srcTexture) override;
    void resolveTexture(const ruzid::RenderTexture* dstTexture, const ruzid::RenderTexture* srcTexture) override;
    void resolveTextureRegion(const ruzid::RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const ruzid::RenderTexture* srcTexture, const ruzid::RenderRect* srcRect,
                              ruzid::RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const ruzid::RenderAccelerationStructure* dstAccelerationStructure,
                            ruzid::RenderBufferReference scratchBuffer,
                            const ruzid::RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const ruzid::RenderAccelerationStructure* dstAccelerationStructure,
                         ruzid::RenderBufferReference scratchBuffer, ruzid::RenderBufferReference instancesBuffer,
                         const ruzid::RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const ruzid::RenderTexture* texture) override;
    void resetQueryPool(const ruzid::RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                        uint32_t queryCount) override;
    void writeTimestamp(const ruzid::RenderQueryPool* queryPool, uint32_t queryIndex) override;

    FakeRenderLog* log;
    std::string id;
    ruzid::RenderCommandListType type;
    bool recording = false;
    // The bytes of every push-constant call, in order (a size of 0 takes the whole
    // range of the bound layout).
    std::vector<std::vector<uint8_t>> pushConstants;

private:
    void call(const std::string& line) const;
    void push(const char* kind, const ruzid::RenderPipelineLayout* layout, uint32_t rangeIndex, const void* data,
              uint32_t offset, uint32_t size);
    const ruzid::RenderPipelineLayout* computeLayout = nullptr;
    const ruzid::RenderPipelineLayout* graphicsLayout = nullptr;
    const ruzid::RenderPipelineLayout* raytracingLayout = nullptr;
};

class FakeRenderCommandFence final : public ruzid::RenderCommandFence {
public:
    FakeRenderCommandFence(FakeRenderLog* log, std::string id);
    ~FakeRenderCommandFence() override;

    FakeRenderLog* log;
    std::string id;
    bool signalled = false;
};

class FakeRenderCommandSemaphore final : public ruzid::RenderCommandSemaphore {
public:
    FakeRenderCommandSemaphore(FakeRenderLog* log, std::string id);
    ~FakeRenderCommandSemaphore() override;

    FakeRenderLog* log;
    std::string id;
};

// A swap chain that only reports the size it was given; for code that reads the
// window size from one. It presents nothing and has no images. A test may ask for a
// resize (from any thread): needsResize then holds until resize takes the new size.
// While resizeFails is set, resize takes the size and then fails, as one does whose
// window system refuses a swap chain.
class FakeRenderSwapChain final : public ruzid::RenderSwapChain {
public:
    FakeRenderSwapChain(uint32_t width, uint32_t height) : width(width), height(height) {}
    bool present(uint32_t, ruzid::RenderCommandSemaphore**, uint32_t) override { return true; }
    void wait() override {}
    bool resize() override {
        std::lock_guard<std::mutex> lock(resizeMutex);
        if (resizeRequested) {
            width = requestedWidth;
            height = requestedHeight;
            resizeRequested = false;
        }
        resizes++;
        return !resizeFails;
    }
    bool needsResize() const override {
        std::lock_guard<std::mutex> lock(resizeMutex);
        return resizeRequested;
    }
    // The window now has this size (which may be the one it had).
    void requestResize(uint32_t newWidth, uint32_t newHeight) {
        std::lock_guard<std::mutex> lock(resizeMutex);
        requestedWidth = newWidth;
        requestedHeight = newHeight;
        resizeRequested = true;
    }
    void setVsyncEnabled(bool enabled) override { vsync = enabled; }
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    ruzid::RenderTexture* getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(ruzid::RenderCommandSemaphore*, uint32_t*) override { return false; }
    ruzid::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return width == 0 || height == 0; }
    uint32_t getRefreshRate() const override { return 60; }

    uint32_t width;
    uint32_t height;
    bool vsync = false;
    std::atomic<uint32_t> resizes{0};
    std::atomic<bool> resizeFails{false};

private:
    mutable std::mutex resizeMutex;
    uint32_t requestedWidth = 0;
    uint32_t requestedHeight = 0;
    bool resizeRequested = false;
};

class FakeRenderDevice;

class FakeRenderCommandQueue final : public ruzid::RenderCommandQueue {
public:
    FakeRenderCommandQueue(FakeRenderDevice* device, std::string id, ruzid::RenderCommandListType type);
    ~FakeRenderCommandQueue() override;
    std::unique_ptr<ruzid::RenderCommandList> createCommandList() override;
    std::unique_ptr<ruzid::RenderSwapChain> createSwapChain(const ruzid::RenderSwapChainDesc& desc) override;
    void executeCommandLists(const ruzid::RenderCommandList** commandLists, uint32_t commandListCount,
                             ruzid::RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             ruzid::RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             ruzid::RenderCommandFence* signalFence) override;
    void waitForCommandFence(ruzid::RenderCommandFence* fence) override;

    FakeRenderDevice* device;
    std::string id;
    ruzid::RenderCommandListType type;
};

class FakeRenderDevice final : public ruzid::RenderDevice {
public:
    FakeRenderDevice();
    ~FakeRenderDevice() override;
    std::unique_ptr<ruzid::RenderDescriptorSet>
    createDescriptorSet(const ruzid::RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<ruzid::RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                      ruzid::RenderShaderFormat format) override;
    std::unique_ptr<ruzid::RenderSampler> createSampler(const ruzid::RenderSamplerDesc& desc) override;
    std::unique_ptr<ruzid::RenderPipeline> createComputePipeline(const ruzid::RenderComputePipelineDesc& desc) override;
    std::unique_ptr<ruzid::RenderPipeline>
    createGraphicsPipeline(const ruzid::RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<ruzid::RenderPipeline> createRaytracingPipeline(const ruzid::RenderRaytracingPipelineDesc& desc,
                                                                    const ruzid::RenderPipeline* previous) override;
    std::unique_ptr<ruzid::RenderCommandQueue> createCommandQueue(ruzid::RenderCommandListType type) override;
    std::unique_ptr<ruzid::RenderBuffer> createBuffer(const ruzid::RenderBufferDesc& desc) override;
    std::unique_ptr<ruzid::RenderTexture> createTexture(const ruzid::RenderTextureDesc& desc) override;
    std::unique_ptr<ruzid::RenderAccelerationStructure>
    createAccelerationStructure(const ruzid::RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<ruzid::RenderPool> createPool(const ruzid::RenderPoolDesc& desc) override;
    std::unique_ptr<ruzid::RenderPipelineLayout>
    createPipelineLayout(const ruzid::RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<ruzid::RenderCommandFence> createCommandFence() override;
    std::unique_ptr<ruzid::RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<ruzid::RenderFramebuffer> createFramebuffer(const ruzid::RenderFramebufferDesc& desc) override;
    std::unique_ptr<ruzid::RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(ruzid::RenderBottomLevelASBuildInfo& buildInfo,
                                   const ruzid::RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                   bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(ruzid::RenderTopLevelASBuildInfo& buildInfo,
                                const ruzid::RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(ruzid::RenderShaderBindingTableInfo& tableInfo,
                                   const ruzid::RenderShaderBindingGroups& groups,
                                   const ruzid::RenderPipeline* pipeline, ruzid::RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const ruzid::RenderDeviceCapabilities& getCapabilities() const override;
    const ruzid::RenderDeviceDescription& getDescription() const override;
    ruzid::RenderSampleCounts getSampleCountsSupported(ruzid::RenderFormat format) const override;
    bool beginCapture() override;
    bool endCapture() override;

    // The next name of an object of that kind: "queue1", "queue2", ...
    std::string nextId(const std::string& kind);

    FakeRenderLog log;
    // Every sampler description, in creation order.
    std::vector<ruzid::RenderSamplerDesc> samplerDescs;
    // The pipeline of this creation number (1 = the first pipeline made) comes back
    // invalid, as a device that failed to make it would return; 0 fails none.
    uint32_t failPipeline = 0;
    ruzid::RenderDeviceCapabilities capabilities;
    ruzid::RenderDeviceDescription description;
    ruzid::RenderSampleCounts sampleCounts = 0x1;
    // Per-format sample counts in place of sampleCounts, for the formats listed.
    std::map<ruzid::RenderFormat, ruzid::RenderSampleCounts> formatSampleCounts;
    // Non-zero: queues make swap chains of this size (else they make none).
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;

private:
    std::mutex idMutex;
    std::map<std::string, uint32_t> counters;
};

// An interface that hands out one prepared fake device, then none (without one, none
// at all: for code that only asks the interface which shader format it takes).
class FakeRenderInterface final : public ruzid::RenderInterface {
public:
    explicit FakeRenderInterface(std::unique_ptr<FakeRenderDevice> device = nullptr,
                                 ruzid::RenderShaderFormat shaderFormat = ruzid::RenderShaderFormat::SPIRV)
        : device(std::move(device)) {
        capabilities.shaderFormat = shaderFormat;
    }
    std::unique_ptr<ruzid::RenderDevice> createDevice(const std::string&) override { return std::move(device); }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const ruzid::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    std::unique_ptr<FakeRenderDevice> device;
    std::vector<std::string> names{"Fake Device"};
    ruzid::RenderInterfaceCapabilities capabilities;
};

// The first `count` elements the code under test wrote into a fake buffer; empty when
// the buffer is missing or holds fewer bytes.
template <typename T> std::vector<T> mappedElements(const ruzid::RenderBuffer* buffer, size_t count) {
    const auto* fake = dynamic_cast<const FakeRenderBuffer*>(buffer);
    if (fake == nullptr || fake->bytes.size() < count * sizeof(T)) {
        return {};
    }
    std::vector<T> values(count);
    std::memcpy(values.data(), fake->bytes.data(), count * sizeof(T));
    return values;
}

} // namespace test_support
