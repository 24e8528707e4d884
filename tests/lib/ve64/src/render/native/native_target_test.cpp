/*
 * Checks uploads from RAM and conversions back to it against a fake device that logs commands as
 * text and exposes buffer contents to the CPU. Tests drive NativeTarget, then read the log for the
 * pipelines, dispatches and copies it recorded, planting bytes in read-back buffers where a GPU
 * result is needed. Because the log accumulates, it is cleared between the preparation and the
 * step being measured. Resetting the buffer history marks the boundary between frames for both
 * directions.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_framebuffer_change.h"
#include "render/ve64_native_target.h"
#include "render/ve64_render_target.h"
#include "render/ve64_shader_library.h"
#include "test_support/fake_render_device.h"

namespace {

using test_support::FakeRenderBuffer;
using test_support::FakeRenderPipeline;
using VE64::FramebufferChange;
using VE64::NativeTarget;
using VE64::RenderTarget;

// The casts in these helpers are unchecked, so the objects passed in must have been created by the
// fake device.
const std::string& idOf(const ruzid::RenderBuffer* buffer) { return static_cast<const FakeRenderBuffer*>(buffer)->id; }
const std::string& idOf(const VE64::ShaderLibraryEntry& entry) {
    return static_cast<const FakeRenderPipeline*>(entry.pipeline.get())->id;
}
uint8_t* bytesOf(ruzid::RenderBuffer* buffer) { return static_cast<FakeRenderBuffer*>(buffer)->bytes.data(); }

// A recording device with one open command list and a library whose framebuffer
// pipelines can be told apart in the log.
class NativeTargetTest : public ::testing::Test {
protected:
    NativeTargetTest() : worker(&device, "Test", ruzid::RenderCommandListType::DIRECT), library(false, false) {
        for (VE64::ShaderLibraryEntry* entry :
             {&library.fbChangesClear, &library.fbReadAnyChanges, &library.fbReadAnyFull, &library.fbWriteColor,
              &library.fbWriteDepth, &library.fbWriteDepthMS}) {
            entry->pipeline = device.createComputePipeline({});
        }
        // Copies record into a list that is already open, so it is begun here; clearing the log
        // then keeps this begin out of the counts.
        worker.commandList->begin();
        device.log.clear();
    }

    // Uploads a 16-bit image filled with one byte value and returns the number of pixels reported
    // as changed. A 320 x 240 image takes 320 * 240 * 2 = 153600 bytes; size_t makes the product
    // wide from the first factor.
    uint32_t upload(uint32_t width, uint32_t height, bool full = false) {
        FramebufferChange& change = pool.use(&worker, FramebufferChange::Type::Color, width, height, false);
        pixels.assign(size_t{width} * height * 2, 0x5A);
        return native.copyFromRAM(&worker, change, width, height, 0, 2, 0, pixels.data(), full, &library);
    }
    size_t count(const std::string& prefix) const { return device.log.matching(prefix).size(); }
    // Matches the whole line, unlike count, so an id that merely begins with the expected one is
    // not accepted.
    bool logged(const std::string& line) const {
        for (const std::string& l : device.log.calls()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    // Declared before the worker, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker;
    VE64::ShaderLibrary library;
    VE64::FramebufferChangePool pool;
    NativeTarget native;
    std::vector<uint8_t> pixels;
};

// With no earlier upload to compare against, all 76800 pixels count as changed, and that number is
// known without running the queue. The 40 x 30 dispatch covers the image in groups of 8 x 8
// pixels.
TEST_F(NativeTargetTest, FirstReadIsFullAndNeedsNoRoundTrip) {
    EXPECT_EQ(upload(320, 240), 320u * 240u);
    EXPECT_EQ(count("queue1.executeCommandLists"), 0u);
    EXPECT_TRUE(logged("list1.setPipeline " + idOf(library.fbReadAnyFull)));
    EXPECT_EQ(count("list1.dispatch 40 30 1"), 1u);
    // The uploaded bytes are what the caller gave.
    EXPECT_EQ(bytesOf(native.readBuffers[0].uploadBuffer.get())[0], 0x5A);
}

TEST_F(NativeTargetTest, DifferenceReadCountsOnTheGPUWithOneRoundTrip) {
    upload(320, 240);
    device.log.clear();
    // What the GPU would have counted.
    const uint32_t counted = 7;
    // The read-back buffer exists only once an upload has been made, so the value is planted after
    // the first one. Getting 7 back shows that the result is read from this buffer and not worked
    // out on the CPU, where the two identical images would differ in nothing.
    std::memcpy(bytesOf(native.changeCountReadback.get()), &counted, 4);
    EXPECT_EQ(upload(320, 240), 7u);
    EXPECT_TRUE(logged("list1.setPipeline " + idOf(library.fbChangesClear)));
    EXPECT_TRUE(logged("list1.setPipeline " + idOf(library.fbReadAnyChanges)));
    EXPECT_EQ(count("queue1.executeCommandLists"), 1u);
    EXPECT_EQ(count("queue1.waitForCommandFence"), 1u);
    // The list is closed for the round trip and open again for the caller.
    EXPECT_EQ(count("list1.end"), 1u);
    EXPECT_EQ(device.log.matching("list1.").back(), "list1.begin");

    // A full read after the first stays full and counts nothing.
    device.log.clear();
    // The planted 7 is still in the read-back buffer, so a return of 76800 also shows that a full
    // read ignores it.
    EXPECT_EQ(upload(320, 240, true), 320u * 240u);
    EXPECT_EQ(count("queue1.executeCommandLists"), 0u);
}

TEST_F(NativeTargetTest, ReadBuffersAreSizedByTheUploadAndReusedWhenLargeEnough) {
    upload(320, 240);
    upload(320, 240);
    // One 153600-byte buffer for each upload: the second must not overwrite the first, which is
    // its comparison base.
    EXPECT_EQ(count("device.createBuffer size=153600 heap=1"), 2u);
    native.resetBufferHistory();
    device.log.clear();
    // The smaller upload goes into the entry that held the older 320 x 240 rows.
    upload(320, 200);
    EXPECT_EQ(count("device.createBuffer"), 0u);
    // The 320 x 200 upload needs only 128000 bytes, so the entry keeps its larger buffer and size.
    EXPECT_EQ(native.readBuffers[1].size, 153600u);
}

TEST_F(NativeTargetTest, AfterTheHistoryIsResetTheLatestUploadIsTheComparisonBase) {
    upload(320, 240);
    upload(320, 240);
    upload(320, 240);
    // The id is copied before the reset, which moves this buffer from entry 2 to entry 0.
    const std::string third = idOf(native.readBuffers[2].buffer.get());
    native.resetBufferHistory();
    EXPECT_EQ(native.readBuffersUsed, 1u);
    EXPECT_EQ(idOf(native.readBuffers[0].buffer.get()), third);
    device.log.clear();
    upload(320, 240);
    // Entry 0 holds the base, so the upload after the reset lands in entry 1.
    const NativeTarget::ReadBuffer& next = native.readBuffers[1];
    bool boundThird = false;
    for (const std::string& line : device.log.calls()) {
        // Looks for the base bound to the input slot of the new entry's descriptor set. The space
        // after the id stops a longer id with the same beginning from matching.
        if (line.find(".setBuffer " + std::to_string(next.descriptorSet->gCurInput) + " " + third + " ") !=
            std::string::npos) {
            boundThird = true;
        }
    }
    EXPECT_TRUE(boundThird);
}

TEST(NativeTargetFormat, ViewFormatFollowsThePixelSize) {
    const struct {
        uint8_t siz;
        ruzid::RenderFormat format;
    } cases[] = {{0, ruzid::RenderFormat::R8_UINT},
                 {1, ruzid::RenderFormat::R8_UINT},
                 {2, ruzid::RenderFormat::R16_UINT},
                 {3, ruzid::RenderFormat::R32_UINT},
                 {4, ruzid::RenderFormat::UNKNOWN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.siz));
        EXPECT_EQ(NativeTarget::getBufferFormat(c.siz), c.format);
    }
    // At size 0 two pixels share a byte and each row rounds down: 5 pixels give 2 bytes, and 3
    // rows give 6. Rounding the total of 15 pixels instead would give 7.
    EXPECT_EQ(NativeTarget::getNativeSize(5, 3, 0), 6u);
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 2), 153600u);
}

// Conversions back to console format, into read-back buffers.
class NativeWriteTest : public NativeTargetTest {
protected:
    // Creates a 320 x 240 target of the given type and clears the log, so that only the conversion
    // is counted afterwards. The reference stays valid when more targets are added, because the
    // vector owns them through pointers.
    RenderTarget& target(VE64::Framebuffer::Type type, uint32_t samples) {
        ruzid::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        targets.push_back(std::make_unique<RenderTarget>(0x100000, type, multisampling, false));
        RenderTarget& t = *targets.back();
        if (type == VE64::Framebuffer::Type::Depth) {
            t.setupDepth(&worker, 320, 240);
        } else {
            t.setupColor(&worker, 320, 240);
        }
        device.log.clear();
        return t;
    }
    std::vector<std::unique_ptr<RenderTarget>> targets;
};

// The sample count alone separates the two depth cases. Each pass gets a cleared log from
// target(), so the single dispatch belongs to that case.
TEST_F(NativeWriteTest, ThePipelineFollowsTheFormatAndTheSampleCount) {
    const struct {
        const char* name;
        VE64::Framebuffer::Type type;
        uint32_t samples;
        uint8_t fmt;
        const VE64::ShaderLibraryEntry* entry;
    } cases[] = {
        {"colour", VE64::Framebuffer::Type::Color, 1, 0, &library.fbWriteColor},
        {"depth", VE64::Framebuffer::Type::Depth, 1, 5, &library.fbWriteDepth},
        {"multisampled depth", VE64::Framebuffer::Type::Depth, 4, 5, &library.fbWriteDepthMS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTarget& t = target(c.type, c.samples);
        native.copyToNative(&worker, &t, 320, 0, 240, 2, c.fmt, 0, 0, &library);
        EXPECT_TRUE(logged("list1.setPipeline " + idOf(*c.entry)));
        EXPECT_EQ(count("list1.dispatch 40 30 1"), 1u);
    }
}

TEST_F(NativeWriteTest, GrowingTheBufferKeepsTheRowsConvertedEarlier) {
    RenderTarget& t = target(VE64::Framebuffer::Type::Color, 1);
    // Rows 0 to 200 take 320 * 200 * 2 = 128000 bytes. The next call ends at row 240 and needs
    // 153600, which forces a larger buffer.
    native.copyToNative(&worker, &t, 320, 0, 200, 2, 0, 0, 0, &library);
    EXPECT_EQ(native.readBuffers[0].size, 128000u);
    const std::string first = idOf(native.readBuffers[0].buffer.get());
    device.log.clear();
    native.copyToNative(&worker, &t, 320, 200, 240, 2, 0, 0, 0, &library);
    // Stops here if no second entry was made, since the lines below index it.
    ASSERT_EQ(native.readBuffersUsed, 2u);
    const std::string grown = idOf(native.readBuffers[1].buffer.get());
    EXPECT_EQ(native.readBuffers[1].size, 153600u);
    EXPECT_TRUE(logged("list1.copyBufferRegion " + grown + "+0 " + first + "+0 128000"));
    // Only the converted rows go to the read-back buffer, at their own offset.
    const std::string readback = idOf(native.writeBuffers[1].readbackBuffer.get());
    // Row 200 starts at 200 * 640 = 128000, and the 40 new rows take 25600 bytes. The dispatch of
    // 40 x 5 groups covers just those rows as well.
    EXPECT_TRUE(logged("list1.copyBufferRegion " + readback + "+128000 " + grown + "+128000 25600"));
    EXPECT_EQ(count("list1.dispatch 40 5 1"), 1u);
}

TEST_F(NativeWriteTest, CopiesToRAMConsumeTheConversionsInOrder) {
    RenderTarget& t = target(VE64::Framebuffer::Type::Color, 1);
    native.copyToNative(&worker, &t, 2, 0, 1, 2, 0, 0, 0, &library);
    native.copyToNative(&worker, &t, 2, 0, 1, 2, 0, 0, 0, &library);
    // Different markers in the two read-back buffers show which conversion each copy to RAM takes.
    bytesOf(native.writeBuffers[0].readbackBuffer.get())[0] = 0x11;
    bytesOf(native.writeBuffers[1].readbackBuffer.get())[0] = 0x22;
    uint8_t out[4] = {};
    native.copyToRAM(0, 1, 2, 2, out);
    EXPECT_EQ(out[0], 0x11);
    native.copyToRAM(0, 1, 2, 2, out);
    EXPECT_EQ(out[0], 0x22);
    // Both conversions are used up, so a third copy must abort. The death test runs the call in a
    // child process, leaving the pairing state here unchanged.
    EXPECT_DEATH(native.copyToRAM(0, 1, 2, 2, out), "without a matching copyToNative");

    // A new frame starts the pairing again.
    native.resetBufferHistory();
    // Conversions from before the reset can no longer be read, so even the first copy aborts until
    // copyToNative is called again.
    EXPECT_DEATH(native.copyToRAM(0, 1, 2, 2, out), "without a matching copyToNative");
}

} // namespace
