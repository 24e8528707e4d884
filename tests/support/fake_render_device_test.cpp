#include "test_support/fake_render_device.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using test_support::FakeRenderBuffer;
using test_support::FakeRenderDevice;
using ::testing::ElementsAre;

// Code under test writes through map() and a test reads the bytes back; a recorded
// buffer copy moves them, so upload paths can be checked end to end.
TEST(FakeRenderDevice, BuffersAreHostMemoryAndCopiesMoveTheirBytes) {
    FakeRenderDevice device;
    auto source = device.createBuffer(ruzid::RenderBufferDesc::UploadBuffer(8));
    auto target = device.createBuffer(ruzid::RenderBufferDesc::DefaultBuffer(8, ruzid::RenderBufferFlag::STORAGE));
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(source->map(), bytes, sizeof(bytes));
    source->unmap();
    auto queue = device.createCommandQueue(ruzid::RenderCommandListType::COPY);
    auto list = queue->createCommandList();
    list->begin();
    list->copyBuffer(target.get(), source.get());
    list->end();
    EXPECT_THAT(static_cast<FakeRenderBuffer*>(target.get())->bytes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(static_cast<FakeRenderBuffer*>(source.get())->mapCount, 0);
    EXPECT_THAT(device.log.matching("list1."),
                ElementsAre("list1.begin", "list1.copyBuffer buffer2 buffer1", "list1.end"));
    EXPECT_THAT(device.log.matching("device.createBuffer"),
                ElementsAre("device.createBuffer size=8 heap=2 flags=0 -> buffer1",
                            "device.createBuffer size=8 heap=1 flags=4 -> buffer2"));
}

// Push constants keep their bytes, so a test can decode the record a pass sent; a size
// of 0 takes the whole range of the bound layout, as the back ends do.
TEST(FakeRenderDevice, PushConstantsKeepTheirBytes) {
    FakeRenderDevice device;
    const ruzid::RenderPushConstantRange range{0, 0, 0, 8, ruzid::RenderShaderStageFlag::PIXEL};
    ruzid::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &range;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = device.createPipelineLayout(layoutDesc);
    auto queue = device.createCommandQueue(ruzid::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    const uint32_t words[2] = {7, 9};
    list->setGraphicsPipelineLayout(layout.get());
    list->setGraphicsPushConstants(0, words, 0, 4);
    list->setGraphicsPushConstants(0, words);
    auto* fake = static_cast<test_support::FakeRenderCommandList*>(list.get());
    ASSERT_EQ(fake->pushConstants.size(), 2u);
    EXPECT_EQ(fake->pushConstants[0], (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(fake->pushConstants[1], (std::vector<uint8_t>{7, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_THAT(device.log.matching("list1."), ElementsAre("list1.setGraphicsPipelineLayout layout1",
                                                           "list1.setGraphicsPushConstants 0 offset=0 size=4",
                                                           "list1.setGraphicsPushConstants 0 offset=0 size=8"));
}

} // namespace
