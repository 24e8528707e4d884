#pragma once

// The Vulkan back end: interface, device, queues, fences, semaphores, pools, buffers,
// textures, views, samplers, query pools and acceleration structures. Entry points come
// from volk; device memory from vkmem. Only this back end includes Vulkan headers.
// Threads: construction of the interface and device on one thread; submissions on
// command queues sharing a hardware queue are serialised by that queue's mutex;
// waitForCommandFence blocks. A failing Vulkan call prints one line naming the call
// and its result and leaves the object with a null handle.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <volk.h>

#include "ruzid/ruzid.h"
#include "ruzid/window/sdl_window.h"
#include "vkmem/vkmem.h"

namespace ruzid {

struct VulkanDevice;
struct VulkanInterface;
struct VulkanCommandQueue;
struct VulkanPool;
struct VulkanSwapChain;

// Prints "<call> failed with error code 0x%X.\n" on standard error.
void reportVulkanFailure(const char* call, int32_t result);

struct VulkanQueue;

// What a command queue records of its place on a hardware queue.
struct VulkanQueueAttachment {
    VulkanQueue* queue = nullptr;
    uint32_t queueIndex = 0;
};

struct VulkanQueue {
    VkQueue vk = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex; // created when the first command queue attaches
    std::set<VulkanQueueAttachment*> virtualQueues;
};

struct VulkanQueueFamily {
    std::vector<VulkanQueue> queues;

    // Attaches to the queue with the fewest attached command queues (the first on a tie).
    void add(VulkanQueueAttachment* attachment);
    void remove(VulkanQueueAttachment* attachment);
};

struct VulkanCommandQueue final : RenderCommandQueue {
    VulkanQueueAttachment attachment;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    std::set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
};

struct VulkanCommandFence final : RenderCommandFence {
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

struct VulkanCommandSemaphore final : RenderCommandSemaphore {
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

struct VulkanBuffer final : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    vkmem::Allocation* allocation = nullptr;
    vkmem::AllocationInfo allocationInfo = {};
    RenderBufferDesc desc;
    RenderBarrierStages barrierStages = 0; // read and written by command lists
    VkBufferUsageFlags usage = 0;          // as created

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

struct VulkanBufferFormattedView final : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;
    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

struct VulkanTexture final : RenderTexture {
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    vkmem::Allocation* allocation = nullptr;
    vkmem::AllocationInfo allocationInfo = {};
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN; // maintained by command lists
    RenderBarrierStages barrierStages = 0;                            // maintained by command lists
    bool ownership = false;
    RenderTextureDesc desc;
    VkImageViewType defaultViewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    VkImageCreateFlags createFlags = 0; // as created
    VkImageUsageFlags usage = 0;        // as created

    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // Wraps an image owned elsewhere (swap-chain images): no memory, no view.
    VulkanTexture(VulkanDevice* device, VkImage image);
    ~VulkanTexture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) const override;
    void setName(const std::string& name) override;
    void fillSubresourceRange();
    void createImageView(VkFormat format);
};

struct VulkanTextureView final : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    const VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    VkImageSubresourceRange range = {};
    VkComponentMapping components = {};

    VulkanTextureView(const VulkanTexture* texture, const RenderTextureViewDesc& desc);
    ~VulkanTextureView() override;
};

struct VulkanSampler final : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

struct VulkanPool final : RenderPool {
    vkmem::Pool* vk = nullptr;
    VulkanDevice* device = nullptr;
    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

struct VulkanQueryPool final : RenderQueryPool {
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;
    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    // Reads without waiting; when any result is not yet available (VK_NOT_READY) the
    // previous results are kept and false is returned.
    bool readResults();
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

struct VulkanAccelerationStructure final : RenderAccelerationStructure {
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

struct VulkanShader final : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void setName(const std::string& name) override;
};

// The Vulkan layout of one set description, with the tables that turn a flat
// descriptor index into a binding and an array element.
struct VulkanDescriptorSetLayout {
    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    std::vector<uint32_t> descriptorIndexBases;
    std::vector<uint32_t> descriptorBindingIndices;
    std::vector<VkSampler> immutableSamplers; // the handles the bindings point into
    VulkanDevice* device = nullptr;

    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;
};

struct VulkanPipelineLayout final : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

// Descriptor writes take no lock: callers serialise writes to one set.
struct VulkanDescriptorSet final : RenderDescriptorSet {
    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    // A pool for one set with the given descriptor counts per type, or null.
    static VkDescriptorPool createDescriptorPool(VulkanDevice* device,
                                                 const std::map<VkDescriptorType, uint32_t>& typeCounts,
                                                 bool updateAfterBind);
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

private:
    void write(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo, const VkBufferView* texelView,
               const VkDescriptorImageInfo* imageInfo, const void* next);
};

struct VulkanPipeline : RenderPipeline {
    enum class Type : uint32_t { UNKNOWN = 0, COMPUTE = 1, GRAPHICS = 2, RAYTRACING = 3 };
    VulkanDevice* device = nullptr;
    Type type = Type::UNKNOWN;
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, Type type);
    void setName(const std::string& name) override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }
};

// Ray-tracing pipeline from shader libraries and hit groups. Program indices are
// shader-group indices: raygen and miss symbols in library and symbol order, then the
// hit groups in order.
struct VulkanRaytracingPipeline final : VulkanPipeline {
    std::map<std::string, uint64_t> nameProgramMap;
    uint32_t groupCount = 0; // set only when creation succeeded
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc,
                             const RenderPipeline* previousPipeline);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

// The stages and shader groups of a ray-tracing pipeline before any shader module is
// known: stage k runs entry point stageEntryPoints[k] of stageShaders[k]. The
// specialisation arrays are sized up front, so the infos' pointers stay valid.
struct VulkanRaytracingPipelinePlan {
    std::vector<VkShaderStageFlagBits> stageBits;
    std::vector<const RenderShader*> stageShaders;
    std::vector<const char*> stageEntryPoints;
    std::vector<const VkSpecializationInfo*> stageSpecInfos;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::map<std::string, uint64_t> nameProgramMap;
    std::vector<VkSpecializationMapEntry> specEntries;
    std::vector<uint32_t> specData;
    std::vector<VkSpecializationInfo> specInfos;
};
VulkanRaytracingPipelinePlan planRaytracingPipeline(const RenderRaytracingPipelineDesc& desc);
VkShaderStageFlagBits toVkRaytracingStage(RenderRaytracingPipelineLibrarySymbolType type);

// Primitives a bottom-level mesh contributes: a third of its indices, or of its
// vertices when it has no index buffer.
uint32_t bottomLevelPrimitiveCount(const RenderBottomLevelASMesh& mesh);
// Fills buildData with one geometry record per mesh and primitiveCounts with the
// mesh counts; returns their sum.
uint32_t fillBottomLevelGeometries(RenderBottomLevelASBuildInfo& info, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, std::vector<uint32_t>& primitiveCounts);
// One 64-byte instance record per instance.
void fillTopLevelInstances(RenderTopLevelASBuildInfo& info, const RenderTopLevelASInstance* instances,
                           uint32_t instanceCount);
// Lays out the four groups one after another from offset 0 and copies each listed
// program's handle (handleSize bytes at groupHandles + handleSize * program index).
void layoutShaderBindingTable(RenderShaderBindingTableInfo& info, const RenderShaderBindingGroups& groups,
                              const uint8_t* groupHandles, uint32_t groupCount, uint32_t handleSize,
                              uint32_t handleAlignment, uint32_t baseAlignment);

// The command-buffer records of ray-tracing work, apart from the recording so that they
// can be checked without a ray-tracing device. Addresses are device addresses with the
// references' offsets added.
struct VulkanShaderBindingRegions {
    VkStridedDeviceAddressRegionKHR rayGen, miss, hitGroup, callable;
};
// Each group at tableAddress + offset + startIndex x stride with its stride and size; a
// group of size 0 gets address 0. The ray-generation region's size is its stride.
VulkanShaderBindingRegions shaderBindingRegions(uint64_t tableAddress, const RenderShaderBindingGroupsInfo& groups);
// A build of `dst` from the geometries the build info prepared (pointed to, not copied).
VkAccelerationStructureBuildGeometryInfoKHR bottomLevelBuild(VkAccelerationStructureKHR dst, uint64_t scratchAddress,
                                                             const RenderBottomLevelASBuildInfo& info);
// One geometry of instance records (not an array of pointers) at instancesAddress.
VkAccelerationStructureGeometryKHR topLevelInstancesGeometry(uint64_t instancesAddress);
// A build of `dst` from that one geometry.
VkAccelerationStructureBuildGeometryInfoKHR topLevelBuild(VkAccelerationStructureKHR dst, uint64_t scratchAddress,
                                                          const RenderTopLevelASBuildInfo& info,
                                                          const VkAccelerationStructureGeometryKHR* instances);

struct VulkanComputePipeline final : VulkanPipeline {
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
};

struct VulkanGraphicsPipeline final : VulkanPipeline {
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    // A load/store render pass for the formats; null (after printing) on failure.
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* renderTargetFormats,
                                         uint32_t renderTargetCount, VkFormat depthTargetFormat,
                                         VkSampleCountFlagBits sampleCount);
};

// Colour and depth attachments with a render pass of their own that loads and stores
// (never clears or transitions): callers move textures into attachment layouts with
// barriers and clear through the command list.
struct VulkanFramebuffer final : RenderFramebuffer {
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> ownedDepthView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0, height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

// Where a pipeline of each kind binds, and the shader stages its push constants may
// reach; none for a pipeline of no known kind.
struct VulkanPipelineBinding {
    VkPipelineBindPoint bindPoint;
    VkShaderStageFlags pushConstantStages;
};
std::optional<VulkanPipelineBinding> vulkanPipelineBinding(VulkanPipeline::Type type);

// Records into one primary command buffer with a pool of its own. Render passes are
// implicit: the first draw or clear after setFramebuffer opens one; barriers, copies,
// setFramebuffer and end close it. Ray-tracing work (rays, structure builds, ray-tracing
// push constants and descriptor sets) is recorded only on a device with ray tracing;
// elsewhere each such call prints one line and records nothing. The ray-tracing layout
// is remembered on any device.
struct VulkanCommandList final : RenderCommandList {
    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    const VulkanPipelineLayout* computePipelineLayout = nullptr;
    const VulkanPipelineLayout* graphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* raytracingPipelineLayout = nullptr;
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

    void checkActiveRenderPass();
    void endActiveRenderPass();
    // False, after printing why, when the device cannot record ray-tracing work.
    bool raytracingSupported(const char* operation) const;

    explicit VulkanCommandList(VulkanCommandQueue* commandQueue);
    ~VulkanCommandList() override;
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

// Presents to an SDL window (RenderWindow::window is the SDL_Window) through a
// Vulkan surface. Used from one thread at a time (the present thread); present
// serialises with submissions on the same hardware queue. The window wrapper it reads
// sizes from is refreshed by the thread that owns the window.
// A surface the window system reports lost (at acquire, present or swap-chain creation)
// makes needsResize hold; the next resize drops the swap chain and the surface and makes
// a new surface from the window before the swap chain. A surface that construction could
// not make or use is tried again in the same way by each resize of a window with room
// (which therefore reports that room through getWidth and getHeight even when it fails).
// The loss is reported once, and a failure that repeats from construction or one resize
// to the next is reported only the first time.
struct VulkanSwapChain final : RenderSwapChain {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWaitEnabled = false;
    uint32_t maxFrameLatency = 0;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::unique_ptr<SdlWindow> windowWrapper;
    uint32_t width = 0, height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;
    bool mailboxPresentModeSupported = false;
    bool surfaceLost = false;
    // The surface exists and its alpha mode, texture count and format were chosen.
    bool surfaceReady = false;
    // Both cleared by a successful resize: a loss reported, the failure reported last.
    bool surfaceLossReported = false;
    std::string lastFailure;

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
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
    void getWindowSize(uint32_t& width, uint32_t& height) const;
    void releaseImageViews();
    void releaseSwapChain();
    // Notes VK_ERROR_SURFACE_LOST_KHR among results of the window system.
    void checkSurface(VkResult result);
    // Drops the swap chain and the lost surface.
    void dropSurface();
    // Makes the surface when there is none and chooses what the swap chain needs of it;
    // false, with the failure reported, when it cannot be used.
    bool prepareSurface();
    // Prints the line unless it is the failure reported last.
    void reportFailure(const std::string& line);
};

// Texture count for a requested buffer count and the surface's image limits (a
// maximum of 0 means no maximum); 10^9 / refresh duration rounded to nearest.
uint32_t clampSwapChainTextureCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);
uint32_t refreshRateFromDuration(uint64_t refreshDurationNanoseconds);

struct VulkanDevice final : RenderDevice {
    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    vkmem::Allocator* allocator = nullptr;
    uint32_t queueFamilyIndices[3] = {}; // graphics (DIRECT), compute, copy
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    bool loadStoreOpNone = false;
    bool nullDescriptorSupported = false;
    std::unique_ptr<RenderBuffer> nullBuffer;
    std::set<std::string> enabledExtensions;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;
    void release();

    uint32_t queueFamilyIndex(RenderCommandListType type) const;
    bool extensionEnabled(const char* name) const { return enabledExtensions.count(name) != 0; }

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

struct VulkanInterface final : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    std::vector<std::string> enabledInstanceExtensions;

    explicit VulkanInterface(const std::vector<std::string>& requiredInstanceExtensions);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

// Extension sets. The required instance set is the window layer's list.
std::vector<std::string> DefaultRequiredInstanceExtensions();
extern const std::vector<std::string> OptionalInstanceExtensions;
extern const std::vector<std::string> RequiredDeviceExtensions;
extern const std::vector<std::string> OptionalDeviceExtensions;

} // namespace ruzid
