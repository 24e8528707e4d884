// The texture cache on the software Vulkan device: decoded uploads read back against
// the CPU decoder, and a pack image attached through both submissions of a cycle.
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "render/ve64_texture_cache.h"
#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/shared_vulkan_device.h"
#include "texture_cache_fixture.h"

namespace {

using namespace ruzid;
using texture_cache_test::Bytes;

// Small enough to compare every texel, yet the 4 rows make a wrong stride show up as well as a
// wrong start address.
constexpr uint32_t Width = 8, Height = 4;

// Fixture that shares one shader library across the suite but builds fresh workers and a fresh
// cache for each test. The cache is given raw pointers to the workers and the library, so both
// must outlive it. Everything is skipped when the shared device is null, which leaves the pointers
// null and the teardown harmless.
class TextureCacheVulkan : public test_support::SharedVulkanDevice {
protected:
    static void SetUpTestSuite() {
        SharedVulkanDevice::SetUpTestSuite();
        if (device != nullptr) {
            library = new VE64::ShaderLibrary(false, false);
            // ADD_FAILURE records the failure without stopping, so the library pointer stays set
            // and is still deleted at suite teardown.
            if (!library->setupCommonShaders(renderInterface, device)) {
                ADD_FAILURE() << "the shader library did not build";
            }
        }
    }
    static void TearDownTestSuite() {
        // Deleted before the base class teardown, because its shaders were built on the shared
        // device.
        delete library;
        library = nullptr;
        SharedVulkanDevice::TearDownTestSuite();
    }
    void SetUp() override {
        SharedVulkanDevice::SetUp();
        if (device == nullptr) {
            return;
        }
        direct = std::make_unique<VE64::RenderWorker>(device, "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<VE64::RenderWorker>(device, "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<VE64::TextureCache>(direct.get(), copy.get(), 1, library);
    }
    void TearDown() override {
        // The cache goes first, since it was constructed with pointers to both workers.
        cache.reset();
        copy.reset();
        direct.reset();
    }

    // The texture's first mip, tightly packed; it is left in the copy-source layout.
    std::vector<uint8_t> readBack(RenderTexture* texture, uint32_t width, uint32_t height) {
        // Four bytes per texel, so an 8x4 texture needs 128 bytes.
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(uint64_t(width) * height * 4));
        {
            // The inner scope closes the execution before the buffer is mapped below; the pixels
            // must not be read while the copy is still only recorded.
            VE64::RenderWorkerExecution execution(direct.get());
            auto* list = static_cast<VulkanCommandList*>(direct->commandList.get());
            // vkCmdCopyImageToBuffer is told the image is in TRANSFER_SRC_OPTIMAL, so this
            // transition has to be recorded ahead of it.
            const RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_SOURCE};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // Zero-initialising leaves the buffer row length and image height at 0, which Vulkan
            // takes as tightly packed rows; the index arithmetic in the tests depends on that.
            VkBufferImageCopy region = {};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {width, height, 1};
            vkCmdCopyImageToBuffer(list->vk, static_cast<VulkanTexture*>(texture)->vk,
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, static_cast<VulkanBuffer*>(readback.get())->vk,
                                   1, &region);
        }
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        std::vector<uint8_t> pixels(bytes, bytes + uint64_t(width) * height * 4);
        readback->unmap();
        return pixels;
    }

    static inline VE64::ShaderLibrary* library = nullptr;
    std::unique_ptr<VE64::RenderWorker> direct;
    std::unique_ptr<VE64::RenderWorker> copy;
    std::unique_ptr<VE64::TextureCache> cache;
};

TEST_F(TextureCacheVulkan, DecodedTexelsMatchTheCpuDecoder) {
    std::vector<uint8_t> tmem(4096);
    for (uint32_t i = 0; i < tmem.size(); i++) {
        // The i * 151 term alone repeats every 256 bytes, so the i >> 8 term shifts each page:
        // byte 0 is 7 and byte 256 is 96. A read from the wrong page therefore gives different
        // data.
        tmem[i] = uint8_t(i * 151 + (i >> 8) * 89 + 7);
    }
    struct Case {
        uint8_t fmt, siz;
        uint32_t tlut;
    };
    // Only the last two cases pass a nonzero tlut.
    const Case cases[] = {{0, 2, 0}, {0, 3, 0}, {3, 1, 0}, {4, 0, 0}, {2, 0, 0x8000}, {2, 1, 0xC000}};
    uint64_t hash = 100;
    for (const Case& c : cases) {
        VE64::LoadTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.tmem = 17;
        tile.line = 5;
        tile.palette = 3;
        // The pre-increment gives the cases hashes 101 to 106, and all are queued before the
        // single wait.
        cache->queueGPUUploadTMEM(++hash, 1, tmem.data(), 4096, Width, Height, c.tlut, tile, true);
    }
    cache->waitForGPUUploads();
    // Restarting the counter makes the second loop look up the same hashes in the same order.
    hash = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << int(c.fmt) << " siz " << int(c.siz) << " tlut " << c.tlut);
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(++hash, 1, index));
        VE64::Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture->texture, nullptr);
        const std::vector<uint8_t> pixels = readBack(texture->texture.get(), Width, Height);
        interop::TextureDecodeCB cb;
        cb.Resolution = {Width, Height};
        cb.fmt = c.fmt;
        cb.siz = c.siz;
        cb.address = 136;
        cb.stride = 40;
        cb.tlut = c.tlut;
        cb.palette = 3;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const interop::float4 cpu = test_support::gpu::decodeTexel(tmem, cb, x, y);
                for (int k = 0; k < 4; k++) {
                    // The decoder returns floats, so each channel is scaled by 255 and rounded to
                    // a byte, then compared with no tolerance.
                    EXPECT_EQ(pixels[(y * Width + x) * 4 + k], uint8_t(test_support::gpu::rne(cpu[k] * 255.0f)))
                        << "texel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(TextureCacheVulkan, APackImageReachesTheReplacement) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable and holds the
    // real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "ve64-texture-cache-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path pack = pattern;
    const Bytes rgba = image_builder::pattern(4 * 2 * 4);
    texture_cache_test::writeFile(pack / "a.png", image_builder::png(4, 2, 8, 6, rgba));
    // The database maps hash 5 to the image, matching the hash queued below.
    texture_cache_test::writeText(pack / "ve64.json", texture_cache_test::database({{5, "a"}}));
    cache->queueGPUUploadTMEM(5, 1, nullptr, 0, 4, 2, 0, VE64::LoadTile{}, false);
    cache->waitForGPUUploads();
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.string(), ""}));
    // Hash 6 has no entry in the database; queuing it runs another upload cycle after the pack is
    // loaded, and the replacement for hash 5 is expected once that wait returns.
    cache->queueGPUUploadTMEM(6, 1, nullptr, 0, 4, 2, 0, VE64::LoadTile{}, false);
    cache->waitForGPUUploads();
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(5, 1, index));
    VE64::Texture* replacement = nullptr;
    {
        // The lock covers only the lookup in the shared map and is released before the readback
        // submits GPU work.
        std::unique_lock lock(cache->textureMapMutex);
        // The replacement sits at the same index that useTexture returned for the original
        // texture.
        replacement = cache->textureMap.textureReplacements[index];
    }
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(readBack(replacement->texture.get(), 4, 2), rgba);
    // The error_code overload keeps a failed cleanup from throwing and failing the test.
    std::error_code ec;
    fs::remove_all(pack, ec);
}

} // namespace
