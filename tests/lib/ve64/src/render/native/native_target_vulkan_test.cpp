/*
 * Runs framebuffer conversions on a real render device and checks the bytes and changed-pixel
 * counts that come back. A NativeTarget keeps the last image it was given, so an upload reports
 * how many pixels differ from that history, and an image with no history counts in full. Images
 * enter either as RAM bytes or from a render target filled with one colour, and copyToRAM brings
 * converted rows back. GPU work is recorded inside a RenderWorkerExecution scope, and the
 * conversions that are read back leave that scope first. The last test goes through Framebuffer
 * and FramebufferManager to reach the same history.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_framebuffer_change.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_framebuffer_pair.h"
#include "render/ve64_native_target.h"
#include "render/ve64_render_target.h"
#include "render/ve64_shader_library.h"
#include "test_support/gpu_shader_harness.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::FramebufferChange;
using VE64::NativeTarget;
using VE64::RenderTarget;

// Console-order bytes of 16-bit pixels.
std::vector<uint8_t> pixels16(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes;
    // The high byte goes first whatever the host's byte order: 0x1234 becomes 0x12, 0x34.
    for (uint16_t v : values) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// Each test gets its own change pool and NativeTarget, so no history passes from one test to the
// next, while the shader library is built once for the suite.
class NativeTargets : public test_support::GpuShaderTest {
protected:
    static void SetUpTestSuite() {
        GpuShaderTest::SetUpTestSuite();
        // Without a device the library stays null, and the delete in the teardown then does
        // nothing.
        if (device != nullptr) {
            library = new VE64::ShaderLibrary(false, false);
            EXPECT_TRUE(library->setupCommonShaders(renderInterface, device));
        }
    }
    static void TearDownTestSuite() {
        // The library's shaders were made on the suite's device, so they go before the base class
        // tears down.
        delete library;
        library = nullptr;
        GpuShaderTest::TearDownTestSuite();
    }

    // Uploads a whole image of 16-bit pixels and returns the number that differ from what the
    // target held before. The bytes must hold width x height x 2 entries, as pixels16 produces
    // them.
    uint32_t upload(uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes) {
        FramebufferChange& change = pool.use(worker.get(), FramebufferChange::Type::Color, width, height, false);
        VE64::RenderWorkerExecution execution(worker.get());
        return native.copyFromRAM(worker.get(), change, width, height, 0, 2, 0, bytes.data(), false, library);
    }
    // Fills the target with one colour.
    void fill(RenderTarget& target, ruzid::RenderColor color) {
        // The caller must have a RenderWorkerExecution open, because the commands go straight into
        // the worker's list. The texture is moved to the colour-write layout before it is bound
        // and cleared, as a clear needs it in that layout.
        target.setupColorFramebuffer(worker.get());
        ruzid::RenderCommandList* list = worker->commandList.get();
        const ruzid::RenderTextureBarrier barrier{target.texture.get(), ruzid::RenderTextureLayout::COLOR_WRITE};
        list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(target.textureFramebuffer.get());
        list->clearColor(0, color);
    }

    static inline VE64::ShaderLibrary* library = nullptr;
    VE64::FramebufferChangePool pool;
    NativeTarget native;
};

// The three counts depend on each other: the first upload has no history, so all 8 x 4 = 32 pixels
// count. The second differs in three places, and the third repeats the second, which shows that
// each upload replaces the history.
TEST_F(NativeTargets, DifferenceReadCountsTheChangedPixels) {
    std::vector<uint16_t> values(8 * 4, 0x1234);
    EXPECT_EQ(upload(8, 4, pixels16(values)), 32u);
    // The first pixel, one inside the second row (9 = 8 + 1) and the last one, so an error at
    // either end of the image changes the count.
    for (size_t i : {0u, 9u, 31u}) {
        values[i] = 0xF801;
    }
    EXPECT_EQ(upload(8, 4, pixels16(values)), 3u);
    EXPECT_EQ(upload(8, 4, pixels16(values)), 0u);
}

// Converts rows 0 to 19 and then 20 to 23, so the second call needs room for 24 x 32 = 768 bytes
// where the first needed 20 x 32 = 640. Growing the buffer must carry the earlier rows over.
TEST_F(NativeTargets, GrowingConversionKeepsTheRowsConvertedBefore) {
    RenderTarget target(0x100000, VE64::Framebuffer::Type::Color, {}, false);
    const uint32_t w = 16, h = 24, split = 20, rowBytes = w * 2;
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), w, h);
        fill(target, {1.0f, 0.0f, 0.0f, 1.0f});
        native.copyToNative(worker.get(), &target, w, 0, split, 2, 0, 3, 0, library);
        // This clears the whole target, rows 0 to 19 included. Red found in those rows afterwards
        // can therefore come only from the first conversion.
        fill(target, {0.0f, 0.0f, 1.0f, 1.0f});
        native.copyToNative(worker.get(), &target, w, split, h, 2, 0, 3, 0, library);
    }
    // Each conversion takes a read buffer of its own; the two copies to RAM below rely on both
    // being there.
    ASSERT_EQ(native.readBuffersUsed, 2u);
    std::vector<uint8_t> ram(size_t{h} * rowBytes, 0);
    native.copyToRAM(0, split, w, 2, ram.data());
    // The destination pointer is that of the first row copied, not of the image, hence the offset
    // of 20 x 32 = 640 bytes.
    native.copyToRAM(split, h, w, 2, ram.data() + split * rowBytes);
    // Full red is 31 in the top five bits, 0xF800, and full blue is 31 shifted left by one,
    // 0x003E. The lowest bit is the alpha, set in both.
    const std::vector<uint8_t> red = pixels16({0xF801}), blue = pixels16({0x003F});
    for (uint32_t y = 0; y < h; y++) {
        SCOPED_TRACE(y);
        // Each fill is one flat colour, so the first pixel of a row is enough to tell which
        // conversion wrote it.
        const std::vector<uint8_t>& expected = y < split ? red : blue;
        EXPECT_EQ(ram[y * rowBytes], expected[0]);
        EXPECT_EQ(ram[y * rowBytes + 1], expected[1]);
    }
    // The grown buffer still holds the red rows: the same image uploaded from RDRAM
    // differs from it nowhere.
    EXPECT_EQ(upload(w, h, ram), 0u);
}

// Rows that are not there are nothing to move: a framebuffer that starts past the end of
// console memory, a stored copy shorter than one row, and a conversion of no rows make no
// buffer and leave no history, so the first real upload is still a full read and the one
// after it compares against that.
TEST_F(NativeTargets, NoRowsToMoveTouchNoBuffer) {
    constexpr uint32_t Width = 8, Height = 4, RowBytes = Width * 2;
    test_support::Rdram rdram;
    RenderTarget target(0x100000, VE64::Framebuffer::Type::Color, {}, false);
    {
        VE64::RenderWorkerExecution execution(worker.get());
        target.resize(worker.get(), Width, Height);
        fill(target, {1.0f, 0.0f, 0.0f, 1.0f});
    }
    enum class Source { PastConsoleMemory, ShortStoredCopy, NoRowsConverted };
    struct Case {
        const char* name;
        Source source;
        uint32_t address;
    };
    // The first address starts 0x1000 bytes past the end of console memory. The other two are
    // valid, so there it is the stored data or the row range that is empty.
    const Case cases[] = {{"past console memory", Source::PastConsoleMemory, VE64::RDRAMSize + 0x1000},
                          {"stored copy shorter than a row", Source::ShortStoredCopy, 0x200000},
                          {"conversion of no rows", Source::NoRowsConverted, 0x300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case gives a framebuffer without history; one shared between
        // cases would make the full first count below meaningless.
        VE64::FramebufferManager manager;
        VE64::Framebuffer& fb = manager.get(c.address, 2, Width, Height);
        fb.lastWriteType = VE64::Framebuffer::Type::Color;
        // All 4 x 16 = 64 bytes are claimed as present, so the row count of the framebuffer itself
        // is not what leaves nothing to move.
        fb.RAMBytes = Height * RowBytes;
        switch (c.source) {
        case Source::PastConsoleMemory: {
            VE64::Framebuffer* list[] = {&fb};
            std::vector<VE64::FramebufferOperation> operations;
            std::vector<uint32_t> discards;
            VE64::RenderWorkerExecution execution(worker.get());
            manager.uploadRAM(worker.get(), list, 1, pool, rdram.get(), true, operations, discards, library);
            EXPECT_EQ(fb.modifiedBytes, 0u);
            EXPECT_TRUE(discards.empty());
            EXPECT_TRUE(operations.empty()) << "a change that read nothing is written over the target";
            break;
        }
        case Source::ShortStoredCopy: {
            VE64::FramebufferStorage storage;
            // 16 - 4 = 12 bytes, which rounds down to no complete row, so the read must give null
            // and not a partial change.
            const std::vector<uint8_t> part(RowBytes - 4, 0x33);
            storage.store(0, c.address, part.data(), uint32_t(part.size()));
            VE64::RenderWorkerExecution execution(worker.get());
            EXPECT_EQ(fb.readChangeFromStorage(worker.get(), storage, pool, VE64::Framebuffer::Type::Color, 0, 0, 0,
                                               Height, library),
                      nullptr);
            break;
        }
        case Source::NoRowsConverted: {
            {
                VE64::RenderWorkerExecution execution(worker.get());
                // Start and end row are both 2: an empty range in the middle of the image, not at
                // its start.
                fb.copyRenderTargetToNative(worker.get(), &target, Width, 2, 2, 0, 0, library);
            }
            // Row 2 begins at 0x300000 + 32, which the console addresses as 0x80300020. The marker
            // written there must survive a copy back of the same empty range.
            const uint32_t row2 = 0x80000000u | (c.address + 2 * RowBytes);
            rdram.write_u32(row2, 0x5A5A5A5A);
            fb.copyNativeToRAM(rdram.get(), Width, 2, 2);
            EXPECT_EQ(rdram.read_u32(row2), 0x5A5A5A5Au);
            break;
        }
        }
        // Whichever path was taken, neither the readback nor the upload side may have allocated
        // anything.
        EXPECT_EQ(fb.nativeTarget.readBuffersUsed, 0u);
        EXPECT_EQ(fb.nativeTarget.changeCountBuffer, nullptr);
        for (const NativeTarget::ReadBuffer& r : fb.nativeTarget.readBuffers) {
            EXPECT_EQ(r.buffer, nullptr);
            EXPECT_EQ(r.uploadBuffer, nullptr);
        }

        // RDRAM words in host order, as the console leaves them.
        std::vector<uint8_t> ram(Height * RowBytes, 0x12);
        // With no history every pixel counts, 8 x 4 = 32. A buffer left by the empty step would
        // lower this number.
        FramebufferChange& first = pool.use(worker.get(), FramebufferChange::Type::Color, Width, Height, false);
        VE64::RenderWorkerExecution execution(worker.get());
        EXPECT_EQ(fb.copyRAMToNativeAndChanges(worker.get(), first, ram.data(), 0, Height, 0, false, library),
                  Width * Height);
        // Byte 18 is in the second row. Changing a single byte alters exactly one 16-bit pixel in
        // either byte order, so the second upload must count 1.
        ram[RowBytes + 2] = 0x34;
        FramebufferChange& second = pool.use(worker.get(), FramebufferChange::Type::Color, Width, Height, false);
        EXPECT_EQ(fb.copyRAMToNativeAndChanges(worker.get(), second, ram.data(), 0, Height, 0, false, library), 1u);
    }
}

} // namespace
