#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_pair.h"
#include "render/ve64_render_target.h"
#include "render/ve64_shader_library.h"
#include "test_support/fake_render_device.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::FakeRenderBuffer;
using VE64::Framebuffer;
using VE64::FramebufferChange;

uint8_t* bytesOf(ruzid::RenderBuffer* buffer) { return static_cast<FakeRenderBuffer*>(buffer)->bytes.data(); }

// A framebuffer on a recording device with one open command list.
class FramebufferNativeTest : public ::testing::Test {
protected:
    FramebufferNativeTest()
        : worker(&device, "Test", ruzid::RenderCommandListType::DIRECT), library(false, false),
          target(0, Framebuffer::Type::Color, {}, false) {
        worker.commandList->begin();
        target.setupColor(&worker, 16, 16);
    }

    void setUp(uint32_t address, uint8_t siz, uint32_t width) {
        fb.addressStart = address;
        fb.siz = siz;
        fb.width = width;
    }
    // One recorded conversion whose read-back buffer holds the bytes given.
    void convert(uint32_t width, uint32_t rowStart, uint32_t rowEnd, const std::vector<uint8_t>& readBack) {
        fb.copyRenderTargetToNative(&worker, &target, width, rowStart, rowEnd, 0, 0, &library);
        uint8_t* bytes =
            bytesOf(fb.nativeTarget.writeBuffers[fb.nativeTarget.writeBuffersUsed - 1].readbackBuffer.get());
        std::memcpy(bytes + rowStart * fb.imageRowBytes(width), readBack.data(), readBack.size());
    }

    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker;
    VE64::ShaderLibrary library;
    VE64::RenderTarget target;
    VE64::FramebufferChangePool pool;
    Framebuffer fb;
};

TEST_F(FramebufferNativeTest, UploadReversesWholeWordsAndLeavesTheTail) {
    // Three rows of a 4-bit framebuffer 5 pixels wide: 2 bytes a row, 6 in all.
    setUp(0, 0, 5);
    const uint8_t ram[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    FramebufferChange& change = pool.use(&worker, FramebufferChange::Type::Color, 5, 3, false);
    EXPECT_EQ(fb.copyRAMToNativeAndChanges(&worker, change, ram, 0, 3, 0, false, &library), 15u);
    EXPECT_EQ(fb.nativeData, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x00, 0x00}));
    // What the GPU receives is the converted copy.
    const uint8_t* uploaded = bytesOf(fb.nativeTarget.readBuffers[0].uploadBuffer.get());
    EXPECT_EQ(std::memcmp(uploaded, fb.nativeData.data(), 6), 0);
}

TEST_F(FramebufferNativeTest, ReadsFromStorageOnlyWhatWasStored) {
    setUp(0x1000, 2, 4);
    VE64::FramebufferStorage storage;
    EXPECT_EQ(fb.readChangeFromStorage(&worker, storage, pool, Framebuffer::Type::Color, 0, 0, 0, 2, &library),
              nullptr);
    EXPECT_TRUE(pool.changes.empty());

    // Row 1 onwards stored for pair 0: 8 bytes a row.
    const std::vector<uint8_t> rows(16, 0x33);
    storage.store(0, 0x1000 + 8, rows.data(), 16);
    FramebufferChange* change =
        fb.readChangeFromStorage(&worker, storage, pool, Framebuffer::Type::Depth, 5, 0, 1, 2, &library);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->type, FramebufferChange::Type::Depth);
    EXPECT_EQ(fb.nativeData.size(), 16u);
    EXPECT_EQ(fb.nativeData[0], 0x33);
}

TEST_F(FramebufferNativeTest, WriteBackReversesWordsAndMergesShortRanges) {
    struct Case {
        const char* name;
        uint8_t siz;
        uint32_t width, rowStart, rowEnd;
        std::vector<uint8_t> readBack; // console order
        std::vector<uint8_t> before;   // RDRAM bytes from the framebuffer's start
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {"two rows of whole words",
         2,
         2,
         0,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 0, 0, 0, 0, 0, 0, 0, 9, 9},
         {4, 3, 2, 1, 8, 7, 6, 5, 9, 9}},
        // One 16-bit pixel: console bytes 0 and 1 are host bytes 3 and 2 of the word.
        {"a 2-byte range keeps its neighbours",
         2,
         1,
         0,
         1,
         {0xAA, 0xBB},
         {0x44, 0x33, 0x22, 0x11},
         {0x44, 0x33, 0xBB, 0xAA}},
        // 6 bytes: one word reversed, the 2-byte tail stays as copied.
        {"a tail stays as copied", 1, 6, 0, 1, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 9, 9}, {4, 3, 2, 1, 5, 6, 9, 9}},
        {"only the rows asked for",
         2,
         2,
         1,
         2,
         {5, 6, 7, 8},
         {9, 9, 9, 9, 0, 0, 0, 0, 9, 9},
         {9, 9, 9, 9, 8, 7, 6, 5, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fb.nativeTarget = VE64::NativeTarget();
        setUp(0x2000, c.siz, c.width);
        std::vector<uint8_t> rdram(0x2000 + 16, 0);
        std::memcpy(rdram.data() + 0x2000, c.before.data(), c.before.size());
        convert(c.width, c.rowStart, c.rowEnd, c.readBack);
        fb.copyNativeToRAM(rdram.data(), c.width, c.rowStart, c.rowEnd);
        EXPECT_EQ(std::vector<uint8_t>(rdram.begin() + 0x2000, rdram.begin() + 0x2000 + c.after.size()), c.after);
    }
}

TEST_F(FramebufferNativeTest, WriteBackStopsAtTheEndOfConsoleMemory) {
    test_support::Rdram rdram;
    // Two rows of 4 bytes starting 4 bytes before the end: only the first row fits.
    setUp(VE64::RDRAMSize - 4, 2, 2);
    convert(2, 0, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    fb.copyNativeToRAM(rdram.get(), 2, 0, 2);
    const uint8_t* end = rdram.get() + VE64::RDRAMSize - 4;
    EXPECT_EQ(std::vector<uint8_t>(end, end + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    // The conversion was still consumed: the next copy needs the next conversion.
    EXPECT_EQ(fb.nativeTarget.writeBuffersCopied, 1u);
}

} // namespace
