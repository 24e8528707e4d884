// Replacement images uploaded on the software Vulkan device and read back per mip.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image_builder.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_texture_loading.h"
#include "test_support/shared_vulkan_device.h"

namespace {

using image_builder::Bytes;
using namespace ruzid;

class ReplacementImageVulkan : public test_support::SharedVulkanDevice {
protected:
    // Without a device no worker is made, so the tests' use of worker relies on device being
    // present.
    void SetUp() override {
        SharedVulkanDevice::SetUp();
        if (device != nullptr) {
            worker = std::make_unique<VE64::RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        }
    }

    // Uploads the file, then reads every mip back tightly packed (rows of texels or
    // of blocks).
    std::vector<Bytes> uploadAndRead(const Bytes& file, const std::vector<uint64_t>& mipSizes) {
        // Both live outside the block below: the recorded copies read from staging, so it must
        // outlast the execution object that brackets the recording.
        std::unique_ptr<RenderBuffer> staging;
        std::unique_ptr<VE64::Texture> texture;
        {
            VE64::RenderWorkerExecution execution(worker.get());
            texture = VE64::loadTextureFromBytes(device, worker->commandList.get(), file, staging);
        }
        EXPECT_NE(texture, nullptr);
        // A fatal gtest assertion cannot be used in a function that returns a value, so failure is
        // reported by an empty result; the callers stop when the number of mips is wrong.
        if (texture == nullptr) {
            return {};
        }
        EXPECT_EQ(texture->mipmaps, mipSizes.size());
        uint64_t total = 0;
        for (uint64_t size : mipSizes) {
            total += size;
        }
        // One buffer takes the mips back to back, which is why their sizes are summed first.
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(total));
        {
            VE64::RenderWorkerExecution execution(worker.get());
            auto* list = static_cast<VulkanCommandList*>(worker->commandList.get());
            // The copy command below names the transfer source layout, so the texture has to be
            // moved into it first.
            RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            uint64_t offset = 0;
            for (uint32_t m = 0; m < mipSizes.size(); m++) {
                // The zeroed bufferRowLength and bufferImageHeight mean tightly packed rows in
                // Vulkan, so the 256-byte padding of the upload does not come back.
                VkBufferImageCopy region = {};
                region.bufferOffset = offset;
                region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m, 0, 1};
                // Halves the size per mip and stops at 1, since a side of a long narrow image
                // reaches 1 before the other does. The size is the texture's own, so 257 wide BC1
                // gives 260 and then 130.
                region.imageExtent = {std::max(1u, texture->width >> m), std::max(1u, texture->height >> m), 1};
                vkCmdCopyImageToBuffer(list->vk, static_cast<VulkanTexture*>(texture->texture.get())->vk,
                                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                       static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
                offset += mipSizes[m];
            }
        }
        std::vector<Bytes> mips;
        // Mapped after the execution's block has closed, because the bytes exist only once the
        // recorded copies have run.
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        uint64_t offset = 0;
        for (uint64_t size : mipSizes) {
            mips.emplace_back(bytes + offset, bytes + offset + size);
            offset += size;
        }
        readback->unmap();
        return mips;
    }

    std::unique_ptr<VE64::RenderWorker> worker;
};

// Rows of 12 bytes went through a 256-byte staging pitch; if the copy used a wrong row length, the
// second row would come back as padding.
TEST_F(ReplacementImageVulkan, PNGPixelsReachTheTexture) {
    const Bytes rgba = image_builder::pattern(3 * 2 * 4);
    const std::vector<Bytes> mips = uploadAndRead(image_builder::png(3, 2, 8, 6, rgba), {rgba.size()});
    ASSERT_EQ(mips.size(), 1u);
    EXPECT_EQ(mips[0], rgba);
}

TEST_F(ReplacementImageVulkan, EveryDDSMipReachesItsSubresource) {
    struct Case {
        const char* name;
        uint32_t width, height, format;
        std::vector<uint64_t> mipSizes; // as the file lays them out
    };
    // For BC1 the sizes count blocks of 8 bytes: 16x8 is 4 * 2 blocks or 64 bytes, 8x4 is 2 blocks
    // or 16, and 4x2 still takes one whole block.
    const std::vector<Case> cases = {
        {"rgba, three mips", 8, 8, 28, {256, 64, 16}},
        {"bc1, 16 wide, three mips", 16, 8, 71, {64, 16, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t total = 0;
        for (uint64_t size : c.mipSizes) {
            total += size;
        }
        const Bytes data = image_builder::pattern(total);
        const std::vector<Bytes> mips = uploadAndRead(
            image_builder::dds(c.width, c.height, uint32_t(c.mipSizes.size()), c.format, data), c.mipSizes);
        ASSERT_EQ(mips.size(), c.mipSizes.size());
        uint64_t offset = 0;
        for (size_t m = 0; m < mips.size(); m++) {
            SCOPED_TRACE(m);
            EXPECT_EQ(mips[m], Bytes(data.begin() + offset, data.begin() + offset + c.mipSizes[m]));
            offset += c.mipSizes[m];
        }
    }
}

// 257 texels round up to 260, whose second mip (130) is a block wider than the
// file's (128): that block arrives as zeros, the rest as the file holds it.
TEST_F(ReplacementImageVulkan, RoundedBlockMipsHoldTheFilesBlocks) {
    const Bytes data = image_builder::pattern(1040 + 256);
    // The read sizes follow the rounded texture: 65 * 2 blocks of 8 bytes are 1040, and 33 blocks
    // are 264, against the 256 bytes the file has for its second mip.
    const std::vector<Bytes> mips = uploadAndRead(image_builder::dds(257, 8, 2, 71, data), {1040, 264});
    ASSERT_EQ(mips.size(), 2u);
    EXPECT_EQ(mips[0], Bytes(data.begin(), data.begin() + 1040));
    Bytes second(data.begin() + 1040, data.end());
    second.resize(264, 0);
    EXPECT_EQ(mips[1], second);
}

TEST_F(ReplacementImageVulkan, LowMipCacheMipsReachTheirSubresources) {
    Bytes file;
    image_builder::lowMipEntry(file, "a.png", 4, 4, 28, {{64, 16}, {16, 8}});
    std::unique_ptr<RenderBuffer> staging;
    VE64::LowMipCacheTable table;
    uint64_t total = 0;
    {
        VE64::RenderWorkerExecution execution(worker.get());
        // On failure the assertion returns from the test, and the execution's destructor still
        // runs on the way out.
        ASSERT_TRUE(
            VE64::setLowMipCache(device, worker->commandList.get(), file.data(), file.size(), staging, table, total));
    }
    ASSERT_EQ(table.size(), 1u);
    VE64::Texture* texture = table.at("a.png").texture;
    // Room for both mips without gaps, 64 + 16 bytes.
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(80));
    {
        VE64::RenderWorkerExecution execution(worker.get());
        auto* list = static_cast<VulkanCommandList*>(worker->commandList.get());
        RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        VkBufferImageCopy regions[2] = {};
        regions[0].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        regions[0].imageExtent = {4, 4, 1};
        // Mip 1 goes directly behind the 64 bytes of mip 0.
        regions[1].bufferOffset = 64;
        regions[1].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 0, 1};
        regions[1].imageExtent = {2, 2, 1};
        vkCmdCopyImageToBuffer(list->vk, static_cast<VulkanTexture*>(texture->texture.get())->vk,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(readback.get())->vk, 2,
                               regions);
    }
    const auto* bytes = static_cast<const uint8_t*>(readback->map());
    // The pitches in the file, 16 and 8 bytes, equal the row sizes of 4 and 2 texels, so its data
    // can be compared directly at offsets 512 and 1024.
    EXPECT_EQ(Bytes(bytes, bytes + 64), Bytes(file.begin() + 512, file.begin() + 576));
    EXPECT_EQ(Bytes(bytes + 64, bytes + 80), Bytes(file.begin() + 1024, file.begin() + 1040));
    readback->unmap();
    // The table holds plain pointers and this fixture does not free them.
    delete texture;
}

} // namespace
