#include "render/ve64_buffer_uploader.h"

#include <cstring>
#include <numeric>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"

namespace {

using test_support::FakeRenderBuffer;
using test_support::FakeRenderDevice;
using Upload = VE64::BufferUploader::Upload;

struct UploaderTest : ::testing::Test {
    FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT};
    VE64::BufferUploader uploader{&device};

    static Upload upload(const std::vector<uint32_t>& data, uint64_t begin, uint64_t end, VE64::BufferPair* target) {
        Upload u;
        u.data = data.data();
        u.begin = begin;
        u.end = end;
        u.stride = sizeof(uint32_t);
        u.bufferFlags = ruzid::RenderBufferFlag::STORAGE;
        u.formats = {ruzid::RenderFormat::R32_UINT};
        u.target = target;
        return u;
    }
    static const uint8_t* uploaded(const VE64::BufferPair& pair) {
        return static_cast<FakeRenderBuffer*>(pair.uploadBuffer.get())->bytes.data();
    }
    static std::vector<uint32_t> sequence(size_t count, uint32_t first) {
        std::vector<uint32_t> data(count);
        std::iota(data.begin(), data.end(), first);
        return data;
    }
};

// Buffers get half again the bytes needed, in 256-byte steps, never below 256; an
// empty range into a pair without buffers still creates them, sized from its end.
TEST_F(UploaderTest, AllocationSizes) {
    struct Case {
        uint64_t begin, end, allocated;
    } cases[] = {{0, 100, 768}, {0, 40, 256}, {0, 0, 256}, {10, 10, 256}, {0, 171, 1280}};
    const std::vector<uint32_t> data = sequence(200, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.begin << ".." << c.end);
        VE64::BufferPair pair;
        uploader.submit(&worker, {upload(data, c.begin, c.end, &pair)});
        uploader.wait();
        EXPECT_EQ(pair.allocatedSize, c.allocated);
        ASSERT_NE(pair.buffer, nullptr);
        ASSERT_NE(pair.uploadBuffer, nullptr);
        EXPECT_EQ(static_cast<FakeRenderBuffer*>(pair.buffer.get())->desc.size, c.allocated);
        EXPECT_EQ(static_cast<FakeRenderBuffer*>(pair.buffer.get())->desc.heapType, ruzid::RenderHeapType::DEFAULT);
        EXPECT_EQ(static_cast<FakeRenderBuffer*>(pair.uploadBuffer.get())->desc.heapType,
                  ruzid::RenderHeapType::UPLOAD);
        EXPECT_EQ(pair.views.size(), 1u);
    }
}

// A range that fits copies only itself; one that outgrows the buffers reallocates them
// and copies the whole list from element 0.
TEST_F(UploaderTest, CopiesTheRangeOrTheWholeListAfterGrowth) {
    const std::vector<uint32_t> data = sequence(100, 1000);
    VE64::BufferPair pair;
    uploader.submit(&worker, {upload(data, 0, 40, &pair)});
    uploader.wait();

    device.log.clear();
    uploader.submit(&worker, {upload(data, 40, 60, &pair)});
    uploader.wait();
    EXPECT_TRUE(device.log.matching("device.createBuffer").empty());
    uploader.commandListCopyResources(&worker);
    EXPECT_THAT(device.log.matching("list1.copyBufferRegion"), ::testing::ElementsAre(::testing::EndsWith("+160 80")));
    EXPECT_EQ(std::memcmp(uploaded(pair) + 160, data.data() + 40, 80), 0);

    device.log.clear();
    uploader.submit(&worker, {upload(data, 60, 100, &pair)});
    uploader.wait();
    EXPECT_EQ(pair.allocatedSize, 768u);
    uploader.commandListCopyResources(&worker);
    EXPECT_THAT(device.log.matching("list1.copyBufferRegion"), ::testing::ElementsAre(::testing::EndsWith("+0 400")));
    EXPECT_EQ(std::memcmp(uploaded(pair), data.data(), 400), 0);
}

// Barriers and copies cover only the valid uploads: one write barrier at the copy
// stage, the copies, one read barrier for every stage. (A new pair's range starts at 0,
// so only an upload ending at 0 stays empty there.)
TEST_F(UploaderTest, RecordsBarriersAndCopiesOfValidUploads) {
    const std::vector<uint32_t> data = sequence(10, 0);
    VE64::BufferPair a, b, empty;
    uploader.submit(&worker, {upload(data, 0, 10, &a), upload(data, 0, 0, &empty), upload(data, 2, 4, &b)});
    uploader.wait();
    device.log.clear();
    uploader.commandListBeforeBarriers(&worker);
    uploader.commandListCopyResources(&worker);
    uploader.commandListAfterBarriers(&worker);
    const std::vector<std::string> calls = device.log.calls();
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "list1.barriers stages=4 buffers=2 textures=0");
    EXPECT_THAT(calls[1], ::testing::EndsWith("+0 40"));
    EXPECT_THAT(calls[2], ::testing::EndsWith("+0 16")); // new buffers: from element 0
    EXPECT_EQ(calls[3], "list1.barriers stages=7 buffers=2 textures=0");

    // A batch of nothing valid records nothing.
    uploader.submit(&worker, {upload(data, 3, 3, &a)});
    uploader.wait();
    device.log.clear();
    uploader.commandListBeforeBarriers(&worker);
    uploader.commandListCopyResources(&worker);
    uploader.commandListAfterBarriers(&worker);
    EXPECT_TRUE(device.log.calls().empty());
}

// A second submit right after the first must not replace a batch that was not copied.
TEST_F(UploaderTest, BackToBackSubmitsBothArrive) {
    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE(round);
        const std::vector<uint32_t> first = sequence(64, round * 1000);
        const std::vector<uint32_t> second = sequence(64, round * 1000 + 500);
        VE64::BufferPair a, b;
        uploader.submit(&worker, {upload(first, 0, 64, &a)});
        uploader.submit(&worker, {upload(second, 0, 64, &b)});
        uploader.wait();
        EXPECT_EQ(std::memcmp(uploaded(a), first.data(), 256), 0);
        EXPECT_EQ(std::memcmp(uploaded(b), second.data(), 256), 0);
    }
}

// Many cycles of growing and partial uploads leave the upload buffer equal to the list.
TEST_F(UploaderTest, ManyCyclesKeepTheBytes) {
    std::vector<uint32_t> list;
    VE64::BufferPair pair;
    uint64_t uploadedTo = 0;
    for (uint32_t cycle = 0; cycle < 1000; cycle++) {
        const uint32_t added = (cycle * 7919u) % 37u;
        for (uint32_t i = 0; i < added; i++) {
            list.push_back(cycle * 65536u + i);
        }
        if (cycle % 100 == 99) {
            list.clear(); // a new frame starts from nothing
            uploadedTo = 0;
        }
        uploader.submit(&worker, {upload(list, uploadedTo, list.size(), &pair)});
        uploader.wait();
        uploadedTo = list.size();
        ASSERT_GE(pair.allocatedSize, list.size() * 4);
        if (!list.empty()) {
            ASSERT_EQ(std::memcmp(uploaded(pair), list.data(), list.size() * 4), 0) << "cycle " << cycle;
        }
    }
}

// Waiting without a batch returns at once; an idle uploader stops without copying.
TEST(Uploader, IdleWaitAndDestruction) {
    FakeRenderDevice device;
    {
        VE64::BufferUploader uploader(&device);
        uploader.wait();
    }
    EXPECT_TRUE(device.log.matching("buffer").empty());
}

} // namespace
