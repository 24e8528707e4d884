/*
 * Defines the contract through which a renderer drives a GPU without naming the back end behind
 * it. Control starts at RenderInterface, which yields a RenderDevice; the device makes resources,
 * layouts, pipelines and queues, and a queue makes the command lists that record work and the swap
 * chains that show it. A list is filled between begin and end, then handed to executeCommandLists;
 * nothing recorded reaches the GPU before that. Fences carry completion back to the CPU, while
 * semaphores order submissions against each other and against the swap chain. Parameters travel in
 * the plain records of render_types.h.
 */
#pragma once

// The abstract classes of the render interface. Each is a table of virtual
// operations in a fixed order; back ends derive one final class from each.
// Every create operation returns an owning pointer. A created object keeps a plain
// pointer to its device (command lists and swap chains to their queue), so a device
// outlives its objects and a queue its lists and swap chains.

#include <memory>
#include <string>
#include <vector>

#include "ruzid/render_types.h"

namespace ruzid {

// Named ahead so that signatures can mention these classes before their bodies appear. Declaring a
// function that returns unique_ptr of an incomplete type is legal; code that destroys such a
// pointer needs the full definition.
struct RenderDescriptorSet;
struct RenderPipeline;
struct RenderCommandQueue;
struct RenderCommandList;
struct RenderCommandFence;
struct RenderCommandSemaphore;
struct RenderPool;
struct RenderFramebuffer;
struct RenderQueryPool;
struct RenderSwapChain;
struct RenderBufferFormattedView;

// Objects come back as base pointers, so the virtual destructor is what lets a unique_ptr run the
// derived class's cleanup. The same reason applies to the destructors of the classes below.
struct RenderShader {
    virtual ~RenderShader() = default;
    virtual void setName(const std::string& name) = 0;
};

// Apart from destruction this base exposes no operations, so one back end cannot read another's
// sampler through it. Keep objects with the back end that made them; the same goes for the other
// empty bases here.
struct RenderSampler {
    virtual ~RenderSampler() = default;
};

// Named both by the pipeline descriptions and by the set...PipelineLayout calls of a command list,
// so the shaders and the recorded bindings agree on set numbers and push constant ranges.
struct RenderPipelineLayout {
    virtual ~RenderPipelineLayout() = default;
};

// Narrows a texture to a format, a dimension and a range of mip levels and layers, as given in
// RenderTextureViewDesc. Binding calls take it beside the texture, not in place of it.
struct RenderTextureView {
    virtual ~RenderTextureView() = default;
};

// Fixes the texel format through which a shader reads or writes a buffer. It is passed to
// setBuffer together with the buffer it was made from.
struct RenderBufferFormattedView {
    virtual ~RenderBufferFormattedView() = default;
};

// The structure occupies storage the caller supplies through
// RenderAccelerationStructureDesc::buffer, so the caller must keep that buffer for as long as the
// structure is in use.
struct RenderAccelerationStructure {
    virtual ~RenderAccelerationStructure() = default;
};

// Tells the CPU that a submission has finished: executeCommandLists takes it as signalFence and
// waitForCommandFence waits for it.
struct RenderCommandFence {
    virtual ~RenderCommandFence() = default;
};

// Orders GPU work without involving the CPU: acquireTexture signals one, executeCommandLists can
// wait on some and signal others, and present waits on them. There is no CPU-side wait here.
struct RenderCommandSemaphore {
    virtual ~RenderCommandSemaphore() = default;
};

// Mapping nests: every map is matched by one unmap. May be called from any thread
// that owns the buffer.
struct RenderBuffer {
    virtual ~RenderBuffer() = default;
    virtual void* map(uint32_t subresource = 0, const RenderRange* readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange* writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string& name) = 0;
    // A raw 64-bit GPU address for shaders that follow pointers.
    // RenderDeviceCapabilities::bufferDeviceAddress reports whether the device offers this.
    virtual uint64_t getDeviceAddress() const = 0;

    // Builds a non-owning reference, so at(256) gives {this, 256}. The offset is not compared with
    // the buffer's size, and the reference dangles once the buffer is destroyed.
    RenderBufferReference at(uint64_t offset) const { return RenderBufferReference(this, offset); }
};

struct RenderTexture {
    virtual ~RenderTexture() = default;
    // Const, so a view can be made by code that holds the texture as read-only. The view is a
    // separate object with its own owner.
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) const = 0;
    virtual void setName(const std::string& name) = 0;
};

struct RenderPool {
    virtual ~RenderPool() = default;
    // Takes the same descriptions as RenderDevice::createBuffer and createTexture, so callers can
    // switch between pooled and unpooled resources without changing how they describe them.
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
};

// Descriptors are written by flat index: range k of the set's description takes its
// `count` consecutive indices.
struct RenderDescriptorSet {
    virtual ~RenderDescriptorSet() = default;
    // The index counts descriptors across ranges and is not the shader's binding number. With
    // ranges of count 1, 4 and 2, the first owns index 0, the second 1 to 4 and the third 5 and 6,
    // whatever their `binding` values are.
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView* bufferStructuredView = nullptr,
                           const RenderBufferFormattedView* bufferFormattedView = nullptr) = 0;
    // The caller states the layout the texture will be in when the shader touches it, so it has to
    // agree with the layout set by the last barrier before the draw or dispatch.
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                            const RenderTextureView* textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure* accelerationStructure) = 0;
};

struct RenderPipeline {
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string& name) = 0;
    // Turns a ray-tracing program's name into the index that RenderShaderBindingGroups carries.
    // Ask the same pipeline that is later given to setShaderBindingTableInfo, since an index has
    // meaning within its own pipeline.
    virtual RenderPipelineProgram getProgram(const std::string& name) const = 0;
    // False when the device failed to make the pipeline (the factories still return
    // an object, so callers that must not bind a broken pipeline ask here).
    virtual bool isValid() const = 0;
};

// Timestamps: written by command lists, read back after the GPU work has finished.
struct RenderQueryPool {
    virtual ~RenderQueryPool() = default;
    // Fetches the values that getResults then points at. The order is: wait for the submission's
    // fence, call queryResults, then read getCount entries from getResults.
    virtual void queryResults() = 0;
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

// Groups the attachments chosen at creation. Draws and clears recorded after setFramebuffer go to
// them, and attachmentIndex in clearColor counts the colour attachments.
struct RenderFramebuffer {
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
};

// Recorded by one thread at a time, between begin and end.
struct RenderCommandList {
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // Each array comes with its own count, so a call may carry buffer barriers, texture barriers
    // or both. A texture entry names just the layout to move to; the caller does not pass the one
    // it leaves.
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                          uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                          uint32_t textureBarriersCount) = 0;
    // Counts are thread groups, not threads. A shader with 8x8 groups covers a 1920x1080 image
    // with 240 x 135 groups; sizes that do not divide evenly must be rounded up by the caller.
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    // The reference marks where the uploaded table starts, and the offsets in
    // shaderBindingGroupsInfo are relative to it. Both come from one setShaderBindingTableInfo
    // result, so do not mix tables.
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    // baseVertexLocation is added to each index after it is fetched: index 5 with base 100 reads
    // vertex 105. It is signed, so a mesh's indices may also be shifted down.
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    // One call serves graphics, compute and ray-tracing pipelines, while layouts, push constants
    // and descriptor sets have a separate family of calls for each kind.
    virtual void setPipeline(const RenderPipeline* pipeline) = 0;
    // Set the layout before the push constants and descriptor sets of the same family, because
    // those calls carry no layout of their own to interpret their indices.
    virtual void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                         uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                          uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    // Binds a buffer address directly, without a descriptor set. This exists for graphics alone;
    // compute and ray tracing have no counterpart here.
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset = 0,
                                            uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView* view) = 0;
    // A single count covers both arrays, so inputSlots must hold as many entries as views.
    // startSlot 2 with viewCount 3 fills slots 2, 3 and 4.
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                  const RenderInputSlot* inputSlots) = 0;
    virtual void setViewports(const RenderViewport* viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect* scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer* framebuffer) = 0;
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    // With the default arguments no rectangle limits the clear. When rectangles are given, pointer
    // and count must be passed together.
    virtual void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    // The two flags choose the planes separately, so depth can be cleared while stencil values are
    // kept, and the other way round.
    virtual void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                   const RenderRect* clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    // Either end may be a texture subresource or a region of a buffer. An upload uses
    // OfSubresource for the destination and OfPlacedFootprint for the source; a readback swaps the
    // two.
    virtual void copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                   const RenderTextureCopyLocation& srcLocation, uint32_t dstX = 0, uint32_t dstY = 0,
                                   uint32_t dstZ = 0, const RenderBox* srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) = 0;
    // Unlike resolveTexture this takes a source rectangle and a destination corner.
    // RenderDeviceCapabilities::regionResolve tells whether the device can do it.
    virtual void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture* srcTexture, const RenderRect* srcRect,
                                      RenderResolveMode resolveMode) = 0;
    // Comes last in a chain: setBottomLevelASBuildInfo reports the sizes, the caller allocates
    // storage and scratch buffers from them, createAccelerationStructure wraps the storage, and
    // then the build is recorded.
    virtual void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo& buildInfo) = 0;
    // The instances refer to bottom-level structures, so those builds must have finished first,
    // with a barrier between when both are in one list. instancesBuffer holds the uploaded
    // instancesBufferData.
    virtual void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo& buildInfo) = 0;
    virtual void discardTexture(const RenderTexture* texture) = 0;
    // Covers queryCount entries from queryFirstIndex, so 4 and 2 reset queries 4 and 5. Reset a
    // query before writing it again.
    virtual void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) = 0;
};

// A frame runs in a fixed order: acquireTexture yields an index, getTexture turns it into the
// texture to draw on, and present takes the same index. needsResize reports when resize is due.
struct RenderSwapChain {
    virtual ~RenderSwapChain() = default;
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    // After a resize, fetch the size, the texture count and the textures again, and rebuild the
    // framebuffers made from the old ones.
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    // A plain pointer, unlike the results of the create calls: the swap chain keeps ownership, so
    // the caller must not delete the texture.
    virtual RenderTexture* getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    // The index is written through textureIndex. The texture may still be in use by the display
    // when this returns, so the first submission that draws on it should wait on signalSemaphore.
    virtual bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    virtual uint32_t getRefreshRate() const = 0;
};

// Any thread may submit on its own queue; queues sharing a hardware queue are
// serialised inside the back end. waitForCommandFence blocks the calling thread.
struct RenderCommandQueue {
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) = 0;
    // The waits come before the lists run, and the semaphores and fence are signalled after. With
    // the defaults, a submission has no explicit link to others and the CPU gets no notice of its
    // end.
    virtual void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore** waitSemaphores = nullptr, uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore** signalSemaphores = nullptr,
                                     uint32_t signalSemaphoreCount = 0, RenderCommandFence* signalFence = nullptr) = 0;
    // Pass a fence that has been given to a submission; otherwise nothing will signal it and the
    // wait has no end in sight.
    virtual void waitForCommandFence(RenderCommandFence* fence) = 0;

    // Passes the address of its own parameter as an array of one. That array ends with this call,
    // so a back end must not keep the commandLists pointer itself beyond executeCommandLists.
    void executeCommandList(const RenderCommandList* commandList, RenderCommandFence* signalFence = nullptr) {
        executeCommandLists(&commandList, 1, nullptr, 0, nullptr, 0, signalFence);
    }
};

struct RenderDevice {
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) = 0;
    // The bytes must be in the given format, which should match the shaderFormat reported by
    // RenderInterface::getCapabilities. The size is in bytes.
    virtual std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                     const RenderPipeline* previousPipeline) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    // Fills buildInfo on the CPU and records nothing. Call it before allocating, because
    // scratchSize and accelerationStructureSize in the result decide how large the buffers must
    // be.
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                           const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                           bool preferFastBuild, bool preferFastTrace) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                        uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) = 0;
    // Needs the finished pipeline, since the table is made of that pipeline's programs. It fills
    // tableInfo, which the caller uploads and then passes on to traceRays.
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                           const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                           RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) = 0;
    // Returned by reference into the device, so copy the record if it has to outlive the device.
    virtual const RenderDeviceCapabilities& getCapabilities() const = 0;
    virtual const RenderDeviceDescription& getDescription() const = 0;
    // The result is a mask, not a count: 0x5 means one and four samples are supported. Test the
    // bit for the wanted count before creating a multisampled target.
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool beginCapture() = 0;
    virtual bool endCapture() = 0;
};

// The entry point: made before the other objects, it lists the devices and creates the one to use.
// A name from getDeviceNames can serve as preferredDeviceName.
struct RenderInterface {
    virtual ~RenderInterface() = default;
    // An empty name means no preference. Null when no usable device exists.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName = "") = 0;
    virtual const std::vector<std::string>& getDeviceNames() const = 0;
    virtual const RenderInterfaceCapabilities& getCapabilities() const = 0;
};

} // namespace ruzid
