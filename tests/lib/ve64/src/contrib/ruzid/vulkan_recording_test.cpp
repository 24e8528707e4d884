/*
 * Checks which Vulkan commands a command list records, in what order and with what arguments. The
 * fixture opens a list on a shared device and points volk's global function pointers at small
 * recorders, which append to one record through the recorded pointer. A test then calls the list's
 * own methods and compares the record with what it expects. The function pointers belong to the
 * whole process, so they are put back after the test, and tests that use them cannot run in
 * parallel threads. The device is real: textures, buffers and framebuffers are created as usual.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ruzid/vulkan/vulkan_backend.h"
#include "test_support/shared_vulkan_device.h"

namespace ruzid {

using test_support::SharedVulkanDevice;
namespace {

// What the command list handed to Vulkan, captured by replacing volk's entry points
// for the length of one test. Nothing is submitted.
struct Recorded {
    // The image barriers are copied, because the array passed to Vulkan need not outlive the call.
    // Of the buffer barriers just the number is kept.
    struct Barrier {
        VkPipelineStageFlags src, dst;
        std::vector<VkImageMemoryBarrier> images;
        uint32_t bufferCount;
    };
    std::vector<Barrier> barriers;
    // One log for the different kinds of command, so that a test can check their order relative to
    // each other.
    std::vector<std::string> calls;
    std::vector<VkClearRect> clearRects;
    // This, clearRects and bufferImageCopy hold the latest call alone; a later clear or upload
    // overwrites them.
    VkImageAspectFlags clearAspect = 0;
    VkBufferImageCopy bufferImageCopy = {};
    struct PushConstants {
        VkPipelineLayout layout;
        VkShaderStageFlags stages;
        uint32_t offset, size;
    };
    std::vector<PushConstants> pushConstants;
    struct SetBinding {
        VkPipelineBindPoint bindPoint;
        VkPipelineLayout layout;
        uint32_t firstSet;
    };
    std::vector<SetBinding> setBindings;
};
// Vulkan entry points carry no user pointer, so the recorders find their record through this
// global. It is set from the end of SetUp until TearDown; a recorder called outside that span
// would dereference null.
Recorded* recorded = nullptr;

// The recorders must keep the exact signature and calling convention of the entry points they
// replace, or the assignments in SetUp would not compile.
void VKAPI_CALL recordBarrier(VkCommandBuffer, VkPipelineStageFlags src, VkPipelineStageFlags dst, VkDependencyFlags,
                              uint32_t, const VkMemoryBarrier*, uint32_t bufferCount, const VkBufferMemoryBarrier*,
                              uint32_t imageCount, const VkImageMemoryBarrier* images) {
    recorded->barriers.push_back(
        {src, dst, std::vector<VkImageMemoryBarrier>(images, images + imageCount), bufferCount});
    recorded->calls.push_back("barrier");
}
void VKAPI_CALL recordBeginPass(VkCommandBuffer, const VkRenderPassBeginInfo*, VkSubpassContents) {
    recorded->calls.push_back("begin pass");
}
void VKAPI_CALL recordEndPass(VkCommandBuffer) { recorded->calls.push_back("end pass"); }
void VKAPI_CALL recordClear(VkCommandBuffer, uint32_t, const VkClearAttachment* attachments, uint32_t rectCount,
                            const VkClearRect* rects) {
    // Looks at the first attachment alone. That is enough for the tests here, which check one
    // clear at a time.
    recorded->clearAspect = attachments[0].aspectMask;
    recorded->clearRects.assign(rects, rects + rectCount);
    recorded->calls.push_back("clear");
}
void VKAPI_CALL recordDraw(VkCommandBuffer, uint32_t, uint32_t, uint32_t, uint32_t) {
    recorded->calls.push_back("draw");
}
void VKAPI_CALL recordDispatch(VkCommandBuffer, uint32_t, uint32_t, uint32_t) { recorded->calls.push_back("dispatch"); }
void VKAPI_CALL recordCopyBuffer(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy*) {
    recorded->calls.push_back("copy");
}
void VKAPI_CALL recordCopyBufferToImage(VkCommandBuffer, VkBuffer, VkImage, VkImageLayout, uint32_t,
                                        const VkBufferImageCopy* regions) {
    // Keeps the first region alone and reads it without checking the count, which Vulkan requires
    // to be at least one.
    recorded->bufferImageCopy = regions[0];
    recorded->calls.push_back("upload");
}

void VKAPI_CALL recordPushConstants(VkCommandBuffer, VkPipelineLayout layout, VkShaderStageFlags stages,
                                    uint32_t offset, uint32_t size, const void*) {
    recorded->pushConstants.push_back({layout, stages, offset, size});
    recorded->calls.push_back("push constants");
}
void VKAPI_CALL recordBindSets(VkCommandBuffer, VkPipelineBindPoint bindPoint, VkPipelineLayout layout,
                               uint32_t firstSet, uint32_t, const VkDescriptorSet*, uint32_t, const uint32_t*) {
    recorded->setBindings.push_back({bindPoint, layout, firstSet});
    recorded->calls.push_back("bind sets");
}
// The arguments are dropped: the log entry alone tells whether a trace reached Vulkan. The same
// goes for the structure builds below.
void VKAPI_CALL recordTraceRays(VkCommandBuffer, const VkStridedDeviceAddressRegionKHR*,
                                const VkStridedDeviceAddressRegionKHR*, const VkStridedDeviceAddressRegionKHR*,
                                const VkStridedDeviceAddressRegionKHR*, uint32_t, uint32_t, uint32_t) {
    recorded->calls.push_back("trace rays");
}
void VKAPI_CALL recordBuildStructures(VkCommandBuffer, uint32_t, const VkAccelerationStructureBuildGeometryInfoKHR*,
                                      const VkAccelerationStructureBuildRangeInfoKHR* const*) {
    recorded->calls.push_back("build structures");
}

// Gives each test an open command list whose Vulkan calls land in record. The tests must leave the
// list open, because TearDown ends it.
class VulkanRecordingTest : public SharedVulkanDevice {
protected:
    void SetUp() override {
        SharedVulkanDevice::SetUp();
        // The base class may skip the test. Returning here leaves the entry points untouched and
        // the queue and list empty.
        if (IsSkipped()) {
            return;
        }
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        // The list is begun before the swap, so nothing that begin records shows up in the log.
        list->begin();
        // The values are matched to the fields of Saved by position, so the order here must follow
        // the declaration. The originals have to be read before the assignments below replace
        // them.
        saved = {vkCmdPipelineBarrier, vkCmdBeginRenderPass, vkCmdEndRenderPass,    vkCmdClearAttachments, vkCmdDraw,
                 vkCmdDispatch,        vkCmdCopyBuffer,      vkCmdCopyBufferToImage};
        vkCmdPipelineBarrier = recordBarrier;
        vkCmdBeginRenderPass = recordBeginPass;
        vkCmdEndRenderPass = recordEndPass;
        vkCmdClearAttachments = recordClear;
        vkCmdDraw = recordDraw;
        vkCmdDispatch = recordDispatch;
        vkCmdCopyBuffer = recordCopyBuffer;
        vkCmdCopyBufferToImage = recordCopyBufferToImage;
        savedRaytracing = {vkCmdPushConstants, vkCmdBindDescriptorSets, vkCmdTraceRaysKHR,
                           vkCmdBuildAccelerationStructuresKHR};
        vkCmdPushConstants = recordPushConstants;
        vkCmdBindDescriptorSets = recordBindSets;
        vkCmdTraceRaysKHR = recordTraceRays;
        vkCmdBuildAccelerationStructuresKHR = recordBuildStructures;
        // Set last, once the recorders are in place. No command is recorded in between, so none of
        // them sees the null pointer.
        recorded = &record;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a skipped SetUp. Without a device there is no list
        // to end and there are no entry points to restore.
        if (device == nullptr) {
            return;
        }
        // Ends the list while the recorders are still installed. A test may leave a render pass
        // open whose begin never reached the real command buffer, so a real vkCmdEndRenderPass
        // would have no pass to end.
        list->end();
        vkCmdPipelineBarrier = saved.barrier;
        vkCmdBeginRenderPass = saved.begin;
        vkCmdEndRenderPass = saved.end;
        vkCmdClearAttachments = saved.clear;
        vkCmdDraw = saved.draw;
        vkCmdDispatch = saved.dispatch;
        vkCmdCopyBuffer = saved.copy;
        vkCmdCopyBufferToImage = saved.upload;
        vkCmdPushConstants = savedRaytracing.pushConstants;
        vkCmdBindDescriptorSets = savedRaytracing.bindSets;
        vkCmdTraceRaysKHR = savedRaytracing.traceRays;
        vkCmdBuildAccelerationStructuresKHR = savedRaytracing.buildStructures;
        recorded = nullptr;
        // The list was created from the queue, so it is released first.
        list.reset();
        queue.reset();
    }
    // Either attachment may be null: a null colour gives a count of 0. The description points at
    // the parameter itself, so it is valid just until this function returns.
    std::unique_ptr<RenderFramebuffer> framebufferFor(const RenderTexture* colour, const RenderTexture* depth) {
        RenderFramebufferDesc desc;
        desc.colorAttachments = &colour;
        desc.colorAttachmentsCount = colour != nullptr ? 1 : 0;
        desc.depthAttachment = depth;
        return device->createFramebuffer(desc);
    }

    // The field order is tied to the braced list in SetUp. Adding an entry point means changing
    // this struct, that list, the assignments and TearDown together.
    struct Saved {
        PFN_vkCmdPipelineBarrier barrier;
        PFN_vkCmdBeginRenderPass begin;
        PFN_vkCmdEndRenderPass end;
        PFN_vkCmdClearAttachments clear;
        PFN_vkCmdDraw draw;
        PFN_vkCmdDispatch dispatch;
        PFN_vkCmdCopyBuffer copy;
        PFN_vkCmdCopyBufferToImage upload;
    } saved = {};
    struct SavedBindings {
        PFN_vkCmdPushConstants pushConstants;
        PFN_vkCmdBindDescriptorSets bindSets;
        PFN_vkCmdTraceRaysKHR traceRays;
        PFN_vkCmdBuildAccelerationStructuresKHR buildStructures;
    } savedRaytracing = {};
    // GoogleTest creates a new fixture object for each test, so the record starts empty.
    Recorded record;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
};

// Follows one texture through two barriers. The caller names just the new stage and layout; the
// source side comes from what the texture was last used for.
TEST_F(VulkanRecordingTest, BarrierStagesFollowPreviousUse) {
    // Two mip levels, so that the levelCount check below shows the barrier covering the whole
    // chain.
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 2, RenderFormat::R8G8B8A8_UNORM));
    RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    barrier.layout = RenderTextureLayout::SHADER_READ;
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, nullptr, 0); // records nothing
    // Three calls were made but two barriers arrive, as the one without buffers or textures is
    // dropped.
    ASSERT_EQ(record.barriers.size(), 2u);
    const auto& first = record.barriers[0];
    // A new texture has no earlier use to wait for, so the source is the top of the pipe.
    EXPECT_EQ(first.src, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT));
    // 0x5000 is the transfer stage (0x1000) with the host stage (0x4000), which together stand for
    // copy work.
    EXPECT_EQ(first.dst, 0x5000u | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    ASSERT_EQ(first.images.size(), 1u);
    // From the undefined layout Vulkan may discard the contents, which is fine for a texture that
    // has none yet.
    EXPECT_EQ(first.images[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(first.images[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(first.images[0].subresourceRange.levelCount, 2u);
    // General memory read (0x8000) and memory write (0x10000), not the access bits of one
    // particular use.
    EXPECT_EQ(first.images[0].srcAccessMask, 0x18000u);
    const auto& second = record.barriers[1];
    // The copy stages that were the destination of the first barrier are now the source, so the
    // shader stages wait for the copy.
    EXPECT_EQ(second.src, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | 0x5000u);
    // The two masks differ by 0x40, the geometry shader stage. Vulkan forbids naming that stage on
    // a device without the feature.
    const VkPipelineStageFlags graphics = device->capabilities.geometryShader ? 0x7CEu : 0x78Eu;
    EXPECT_EQ(second.dst, graphics | 0x800u | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    EXPECT_EQ(second.images[0].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

// Vulkan allows draws and attachment clears just inside a render pass, and copies and dispatches
// just outside one. The list opens and closes passes by itself, and the log shows where.
TEST_F(VulkanRecordingTest, RenderPassesOpenLazilyAndCloseForOtherWork) {
    auto colour = device->createTexture(
        RenderTextureDesc::Texture2D(8, 6, 1, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    auto framebuffer = framebufferFor(colour.get(), nullptr);
    auto a = device->createBuffer(RenderBufferDesc::DefaultBuffer(64));
    auto b = device->createBuffer(RenderBufferDesc::DefaultBuffer(64));
    list->setFramebuffer(framebuffer.get());
    list->drawInstanced(3, 1, 0, 0);
    list->drawInstanced(3, 1, 0, 0);
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0); // empty: pass stays open
    list->drawInstanced(3, 1, 0, 0);
    // Closes the open pass first. The framebuffer stays set, so the next draw reopens the pass
    // without another setFramebuffer.
    list->copyBuffer(a.get(), b.get());
    list->drawInstanced(3, 1, 0, 0);
    list->dispatch(1, 1, 1);
    // The dispatch has closed the pass, so this clear has to open a new one before it can record.
    list->clearColor(0, {});
    list->setFramebuffer(framebuffer.get()); // the same framebuffer again still closes the pass
    list->drawInstanced(3, 1, 0, 0);
    // Four passes begin but three end: the last is still open here and is left to the end of the
    // list in TearDown.
    const std::vector<std::string> expected = {"begin pass", "draw",       "draw",     "draw",       "end pass",
                                               "copy",       "begin pass", "draw",     "end pass",   "dispatch",
                                               "begin pass", "clear",      "end pass", "begin pass", "draw"};
    EXPECT_EQ(record.calls, expected);
    ASSERT_EQ(record.clearRects.size(), 1u); // no rectangles: the whole framebuffer, layer 0
    EXPECT_EQ(record.clearRects[0].rect.extent.width, 8u);
    EXPECT_EQ(record.clearRects[0].rect.extent.height, 6u);
    EXPECT_EQ(record.clearRects[0].layerCount, 1u);
}

// Covers which aspects a clear and a barrier name for a format that has both depth and stencil.
TEST_F(VulkanRecordingTest, DepthStencilClearAspects) {
    auto depth = device->createTexture(
        RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
    auto framebuffer = framebufferFor(nullptr, depth.get());
    // With no colour attachment the size has to come from the depth texture.
    EXPECT_EQ(framebuffer->getWidth(), 4u);
    list->setFramebuffer(framebuffer.get());
    // The numbers are left, top, right and bottom, so the extent is 3 - 1 = 2 wide and 2 - 1 = 1
    // high.
    const RenderRect rect{1, 1, 3, 2};
    list->clearDepthStencil(true, true, 1.0f, 0, &rect, 1);
    EXPECT_EQ(record.clearAspect, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(record.clearRects[0].rect.offset.x, 1);
    EXPECT_EQ(record.clearRects[0].rect.extent.width, 2u);
    EXPECT_EQ(record.clearRects[0].rect.extent.height, 1u);
    list->clearDepthStencil(false, true, 1.0f, 0, nullptr, 0);
    EXPECT_EQ(record.clearAspect, VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT));
    // Empties the log so that the next check sees just the call that follows.
    record.calls.clear();
    list->clearDepthStencil(false, false, 1.0f, 0, nullptr, 0); // clears nothing
    EXPECT_TRUE(record.calls.empty());
    RenderTextureBarrier barrier{depth.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    // A barrier on a combined format names both aspects, even though the caller gave just a
    // layout. By default Vulkan does not accept one of them alone for such an image.
    EXPECT_EQ(record.barriers.back().images[0].subresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
}

// Vulkan counts the buffer's row length and image height in texels and wants whole blocks for
// compressed formats. BC1 blocks are 4 by 4, so a row of 10 becomes 12 and a height of 6 becomes
// 8.
TEST_F(VulkanRecordingTest, BlockCompressedUploadRoundsRowLength) {
    auto bc = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::BC1_UNORM));
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(4096));
    list->copyTextureRegion(
        RenderTextureCopyLocation::OfSubresource(bc.get()),
        RenderTextureCopyLocation::OfPlacedFootprint(upload.get(), RenderFormat::BC1_UNORM, 8, 6, 1, 10, 256));
    EXPECT_EQ(record.bufferImageCopy.bufferRowLength, 12u);
    EXPECT_EQ(record.bufferImageCopy.bufferImageHeight, 8u);
    EXPECT_EQ(record.bufferImageCopy.bufferOffset, 256u);
    // Just the layout of the buffer is rounded; the size of the copied area stays as asked.
    EXPECT_EQ(record.bufferImageCopy.imageExtent.height, 6u);
    auto plain = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8_UNORM));
    list->copyTextureRegion(
        RenderTextureCopyLocation::OfSubresource(plain.get()),
        RenderTextureCopyLocation::OfPlacedFootprint(upload.get(), RenderFormat::R8_UNORM, 8, 6, 1, 10));
    // For a format with one texel per block the rounding changes nothing, so 10 and 6 come
    // through. This copy leaves out the offset.
    EXPECT_EQ(record.bufferImageCopy.bufferRowLength, 10u);
    EXPECT_EQ(record.bufferImageCopy.bufferImageHeight, 6u);
}

// A layout whose one push-constant range reaches compute and pixel shaders, with one
// descriptor set.
std::unique_ptr<RenderPipelineLayout> computeAndPixelLayout(RenderDevice* device,
                                                            std::unique_ptr<RenderDescriptorSet>& set) {
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addReadWriteStructuredBuffer(0);
    setBuilder.end();
    // The set goes back through the reference and belongs to the caller. It is made from the same
    // builder as the layout's set below, so the two have matching descriptors.
    set = setBuilder.create(device);
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    // The range is 16 bytes long and starts at byte 8. The start is not zero, so a test can see
    // whether it is added to the caller's offset.
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::COMPUTE | RenderShaderStageFlag::PIXEL, 8);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    return layoutBuilder.create(device);
}

// One layout is set for three kinds of pipeline. Push constants and descriptor sets must then go
// out under the kind whose method was called, not the kind set last.
TEST_F(VulkanRecordingTest, PipelineKindsBindAtTheirPointsAndLayoutsLastUntilEnd) {
    std::unique_ptr<RenderDescriptorSet> set;
    auto layout = computeAndPixelLayout(device, set);
    const VkPipelineLayout vkLayout = static_cast<VulkanPipelineLayout*>(layout.get())->vk;
    const uint32_t data[4] = {};
    list->setComputePipelineLayout(layout.get());
    list->setGraphicsPipelineLayout(layout.get());
    // Standard error is captured because ray-tracing calls report there on a device without ray
    // tracing. Setting the layout must stay silent even then.
    testing::internal::CaptureStderr();
    list->setRaytracingPipelineLayout(layout.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // remembering records nothing, on any device
    list->setComputePushConstants(0, data, 4, 0);
    list->setGraphicsPushConstants(0, data, 0, 4);
    list->setComputeDescriptorSet(set.get(), 0);
    list->setGraphicsDescriptorSet(set.get(), 1);
    // Asserted, as the lines below index both entries.
    ASSERT_EQ(record.pushConstants.size(), 2u);
    EXPECT_EQ(record.pushConstants[0].layout, vkLayout);
    EXPECT_EQ(record.pushConstants[0].stages, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
    EXPECT_EQ(record.pushConstants[0].offset, 12u); // range offset 8 + 4
    EXPECT_EQ(record.pushConstants[0].size, 16u);   // size 0: the whole range
    EXPECT_EQ(record.pushConstants[1].stages, VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(record.pushConstants[1].size, 4u);
    ASSERT_EQ(record.setBindings.size(), 2u);
    EXPECT_EQ(record.setBindings[0].bindPoint, VK_PIPELINE_BIND_POINT_COMPUTE);
    EXPECT_EQ(record.setBindings[0].layout, vkLayout);
    EXPECT_EQ(record.setBindings[1].bindPoint, VK_PIPELINE_BIND_POINT_GRAPHICS);
    EXPECT_EQ(record.setBindings[1].firstSet, 1u);

    // The remembered layouts are fields of the Vulkan class, so the test has to cast down to see
    // them.
    auto* vulkanList = static_cast<VulkanCommandList*>(list.get());
    EXPECT_EQ(vulkanList->raytracingPipelineLayout, layout.get());
    // Ending the list forgets the three layouts, so a list that is begun again needs them set
    // again before push constants or descriptor sets.
    list->end();
    EXPECT_EQ(vulkanList->computePipelineLayout, nullptr);
    EXPECT_EQ(vulkanList->graphicsPipelineLayout, nullptr);
    EXPECT_EQ(vulkanList->raytracingPipelineLayout, nullptr);
    list->begin(); // the fixture ends the list again
}

// Runs just on devices without ray tracing. Five methods must each print one line and record
// nothing, so a caller that did not check the capability gets a message instead of a call to an
// entry point the device does not offer.
TEST_F(VulkanRecordingTest, RaytracingWorkIsRefusedWithoutRaytracing) {
    if (device->capabilities.raytracing) {
        GTEST_SKIP() << "the device has ray tracing";
    }
    std::unique_ptr<RenderDescriptorSet> set;
    auto layout = computeAndPixelLayout(device, set);
    // Plain storage buffers: the ray-tracing usages need the extensions this device lacks.
    auto table = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    auto scratch = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    auto storage = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    RenderAccelerationStructureDesc structureDesc;
    structureDesc.type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    structureDesc.buffer = storage->at(0);
    structureDesc.size = 256;
    // Captures and drops whatever this creation prints, so that it neither clutters the test
    // output nor mixes with the messages compared below.
    testing::internal::CaptureStderr();
    auto structure = device->createAccelerationStructure(structureDesc); // null handle here
    testing::internal::GetCapturedStderr();

    // A layout is set, and the groups and build infos below are not empty. That leaves the lack of
    // ray tracing as the reason for the refusals.
    list->setRaytracingPipelineLayout(layout.get());
    const uint32_t data[4] = {};
    RenderShaderBindingGroupsInfo groups;
    groups.rayGen = {0, 64, 64, 0};
    RenderBottomLevelASBuildInfo bottom;
    bottom.meshCount = 1;
    bottom.primitiveCount = 1;
    RenderTopLevelASBuildInfo top;
    top.instanceCount = 1;
    testing::internal::CaptureStderr();
    list->traceRays(4, 4, 1, table->at(0), groups);
    list->buildBottomLevelAS(structure.get(), scratch->at(0), bottom);
    list->buildTopLevelAS(structure.get(), scratch->at(0), storage->at(0), top);
    list->setRaytracingPushConstants(0, data, 0, 0);
    list->setRaytracingDescriptorSet(set.get(), 0);
    // The text is compared as a whole, so the wording, the order of the calls and the single line
    // per call matter.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "traceRays needs a device with ray tracing; nothing was recorded.\n"
              "buildBottomLevelAS needs a device with ray tracing; nothing was recorded.\n"
              "buildTopLevelAS needs a device with ray tracing; nothing was recorded.\n"
              "setRaytracingPushConstants needs a device with ray tracing; nothing was recorded.\n"
              "setRaytracingDescriptorSet needs a device with ray tracing; nothing was recorded.\n");
    // Not even a barrier may be recorded: the refusal has to come before any other work in the
    // method.
    EXPECT_TRUE(record.calls.empty());
}

} // namespace
} // namespace ruzid
