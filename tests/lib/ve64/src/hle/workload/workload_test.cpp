#include "hle/ve64_workload.h"

#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"

namespace {

struct WorkloadTest : ::testing::Test {
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT};
    VE64::Workload workload;
};

// A reset workload holds one reset pair and the seeded index-0 records.
TEST_F(WorkloadTest, ResetSeedsTheLists) {
    workload.begin(42);
    EXPECT_EQ(workload.id, 42u);
    EXPECT_EQ(workload.fbPairs.size(), 1u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    const VE64::DrawData& d = workload.drawData;
    EXPECT_EQ(d.viewportClipRatios, (std::vector<int16_t>{1, 1, -1, -1}));
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_FLOAT_EQ(float(d.rspViewports[0].scale.x), 1.0f);
    EXPECT_EQ(d.worldTransforms.size(), 1u);
    EXPECT_EQ(d.viewProjTransforms.size(), 1u);
    EXPECT_EQ(d.renderIndices.size(), 1u);
    EXPECT_EQ(d.viewportOrigins.size(), 1u);
    EXPECT_TRUE(d.posFloats.empty());
    EXPECT_FLOAT_EQ(workload.ditherNoiseStrength, 1.0f);
    // Index 0 of the transforms names group 0, the default group.
    for (const std::vector<uint32_t>* list :
         {&d.viewProjTransformGroupIndices, &d.worldTransformGroupIndices, &d.worldTransformSegmentedAddresses,
          &d.worldTransformPhysicalAddresses, &d.worldTransformVertexStarts}) {
        EXPECT_EQ(*list, std::vector<uint32_t>{0});
    }
    ASSERT_EQ(d.transformGroups.size(), 1u);
    EXPECT_EQ(d.transformGroups[0], VE64::TransformGroup{});
    EXPECT_EQ(d.transformGroups[0].id, 0xFFFFFFFFu);
}

// A reused workload starts with empty maps and lists, seeded afresh, and its lists keep
// their storage, so refilling them allocates nothing.
TEST_F(WorkloadTest, ResetEmptiesTheMapsAndKeepsStorage) {
    workload.begin(1);
    VE64::DrawData& d = workload.drawData;
    d.transformGroups.resize(100);
    d.worldTransformGroupIndices.resize(100, 7);
    workload.transformAddressMap.insert(0x1000, 1);
    workload.transformIdMap.insert(5, 2);
    workload.transformsUngrouped.push_back(3);
    const VE64::TransformGroup* groups = d.transformGroups.data();
    workload.begin(2);
    EXPECT_TRUE(workload.transformAddressMap.empty());
    EXPECT_TRUE(workload.transformIdMap.empty());
    EXPECT_TRUE(workload.transformsUngrouped.empty());
    EXPECT_EQ(d.transformGroups.size(), 1u);
    EXPECT_EQ(d.worldTransformGroupIndices, std::vector<uint32_t>{0});
    EXPECT_EQ(d.transformGroups.data(), groups);
}

// Lookups return every value of a key in insertion order, whatever order the keys came
// in; a walk goes by ascending key.
TEST(IndexMultimap, OrderedByKeyThenInsertion) {
    VE64::IndexMultimap map;
    EXPECT_TRUE(map.equalRange(1).empty());
    const std::pair<uint32_t, uint32_t> inserts[] = {{0x300, 0}, {0x100, 1}, {0x300, 2}, {0x200, 3}, {0x100, 4}};
    for (const auto& [key, value] : inserts) {
        map.insert(key, value);
    }
    const struct {
        uint32_t key;
        std::vector<uint32_t> values;
    } cases[] = {{0x100, {1, 4}}, {0x200, {3}}, {0x300, {0, 2}}, {0x400, {}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<uint32_t> values;
        for (const VE64::IndexMultimap::Entry& e : map.equalRange(c.key)) {
            values.push_back(e.value);
        }
        EXPECT_EQ(values, c.values);
    }
    std::vector<uint32_t> walk;
    for (const VE64::IndexMultimap::Entry& e : map.entries()) {
        walk.push_back(e.value);
    }
    EXPECT_EQ(walk, (std::vector<uint32_t>{1, 4, 3, 0, 2}));
    // An insert after a lookup is found too.
    map.insert(0x100, 5);
    EXPECT_EQ(map.equalRange(0x100).size(), 3u);
    EXPECT_EQ(map.equalRange(0x100).back().value, 5u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.equalRange(0x100).empty());
}

// An empty last pair is reused: the count stays and its own flag is cleared, but the
// workload still counts it among the submitted pairs, so what is drawn into it is not
// submitted again.
TEST_F(WorkloadTest, EmptyLastPairIsReused) {
    workload.begin(1);
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.fbPairCount, 1u);
    workload.fbPairs[0].submitted = true;
    workload.fbPairSubmitted = 1;
    EXPECT_FALSE(workload.addFramebufferPair(0x180000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.fbPairCount, 1u);
    EXPECT_EQ(workload.fbPairSubmitted, 1u);
    EXPECT_FALSE(workload.fbPairs[0].submitted);
    EXPECT_EQ(workload.fbPairs[0].colorImage.address, 0x180000u);

    workload.fbPairs[0].changeProjection(0, VE64::Projection::Rectangle);
    workload.fbPairs[0].addGameCall({});
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0));
    EXPECT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);
}

// Ranges cover what was added since the last upload; the upload sends exactly that.
TEST_F(WorkloadTest, RangesAndUpload) {
    VE64::BufferUploader uploader(&device);
    workload.begin(1);
    workload.drawData.posFloats = {1, 2, 3, 4, 5, 6};
    workload.drawData.faceIndices = {0, 1, 2};
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.drawRanges[0].end, 6u);
    EXPECT_EQ(workload.drawRanges[uint32_t(VE64::DrawDataList::WorldTransforms)].end, 1u);
    workload.uploadDrawData(&worker, &uploader);
    uploader.wait();
    auto* pos = static_cast<test_support::FakeRenderBuffer*>(
        workload.drawBuffers[VE64::DrawDataList::PosFloats].uploadBuffer.get());
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(reinterpret_cast<const float*>(pos->bytes.data())[5], 6.0f);
    auto* faces = static_cast<test_support::FakeRenderBuffer*>(
        workload.drawBuffers[VE64::DrawDataList::FaceIndices].buffer.get());
    EXPECT_EQ(faces->desc.flags, ruzid::RenderBufferFlag::INDEX | ruzid::RenderBufferFlag::STORAGE);
    EXPECT_EQ(workload.drawBuffers[VE64::DrawDataList::NormColBytes].views.size(), 2u);

    workload.nextDrawDataRanges();
    workload.drawData.posFloats.push_back(7);
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.drawRanges[0].start, 6u);
    EXPECT_EQ(workload.drawRanges[0].end, 7u);
}

// Output buffers grow to 1.5 times the size needed in 256-byte steps; a buffer that is
// large enough, an exact fit included, is kept with its count.
TEST_F(WorkloadTest, OutputBufferGrowth) {
    VE64::ComputedBuffer buffer;
    workload.updateOutputBuffer(&worker, buffer, 1, 0);
    EXPECT_EQ(buffer.allocatedSize, 256u);
    ruzid::RenderBuffer* first = buffer.buffer.get();
    buffer.computedCount = 9;
    workload.updateOutputBuffer(&worker, buffer, 256, 0);
    EXPECT_EQ(buffer.buffer.get(), first);
    EXPECT_EQ(buffer.computedCount, 9u);
    workload.updateOutputBuffer(&worker, buffer, 1000, 0);
    EXPECT_EQ(buffer.allocatedSize, 1536u);
    EXPECT_EQ(buffer.computedCount, 0u);

    workload.drawData.viewProjIndices.assign(100, 0);
    workload.testZIndexCount = 10;
    workload.updateOutputBuffers(&worker);
    const uint64_t expected[] = {2560, 1280, 2560, 2560, 2560, 2560, 256};
    for (uint32_t i = 0; i < VE64::OutputBuffers::Count; i++) {
        EXPECT_EQ(workload.outputBuffers.buffers[i].allocatedSize, expected[i]) << i;
    }
}

} // namespace
