/*
 * Tests the parts of the render interface that need no backend: format sizes, description
 * defaults, and the builders for descriptor sets and pipeline layouts. Both builders follow begin,
 * add, end; the finished description is read from the builder afterwards and points into storage
 * the builder owns. Most builder tests therefore pass short-lived arrays or reuse a builder, to
 * show that the description does not depend on the caller's memory or on an earlier build.
 */
#include <gtest/gtest.h>

#include "ruzid/ruzid.h"

namespace ruzid {
namespace {

// Formats are given as raw numbers so that values without an enumerator can be tried too. 75 and
// 255 give 1, as does 0, so a caller that divides by the size does not divide by zero.
TEST(RenderFormatSize, TableAndOutOfRange) {
    struct Case {
        uint32_t value;
        uint32_t size;
    };
    const Case cases[] = {
        {0, 1},  {75, 1}, {255, 1}, {1, 16},  {5, 12},  {9, 8},   {17, 8},  {24, 4},  {32, 4},  {33, 8},
        {34, 4}, {37, 2}, {44, 2},  {49, 1},  {53, 1},  {54, 8},  {55, 8},  {56, 8},  {57, 16}, {60, 16},
        {63, 8}, {64, 8}, {65, 8},  {66, 16}, {69, 16}, {71, 16}, {72, 16}, {74, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RenderFormatSize(static_cast<RenderFormat>(c.value)), c.size);
    }
    EXPECT_FALSE(RenderFormatIsBlockCompressed(RenderFormat::R8_SINT));
    // Typeless and sRGB variants count as compressed as well as the plain ones.
    EXPECT_TRUE(RenderFormatIsBlockCompressed(RenderFormat::BC1_TYPELESS));
    EXPECT_TRUE(RenderFormatIsBlockCompressed(RenderFormat::BC7_UNORM_SRGB));
}

// Code that leaves these fields unset depends on the values, so changing a default changes its
// behaviour without a compile error.
TEST(RenderDescriptions, DefaultsCallersRelyOn) {
    const RenderSamplerDesc sampler;
    EXPECT_EQ(sampler.maxAnisotropy, 16u);
    EXPECT_EQ(sampler.comparisonFunc, RenderComparisonFunction::NEVER);
    EXPECT_EQ(sampler.borderColor, RenderBorderColor::OPAQUE_BLACK);
    EXPECT_EQ(sampler.maxLOD, FLT_MAX);
    const RenderGraphicsPipelineDesc pipeline;
    EXPECT_EQ(pipeline.stencilReadMask, 0xFFFFFFFFu);
    EXPECT_EQ(pipeline.primitiveTopology, RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(pipeline.cullMode, RenderCullMode::NONE);
    EXPECT_EQ(pipeline.frontFace, RenderFrontFace::CLOCKWISE);
    EXPECT_EQ(pipeline.logicOp, RenderLogicOperation::NOOP);
    EXPECT_EQ(pipeline.stencilFrontFace.compareFunction, RenderComparisonFunction::ALWAYS);
    // Index 7 is checked because the default has to hold for every blend slot, not just the first.
    EXPECT_EQ(pipeline.renderTargetBlend[7].renderTargetWriteMask, RenderColorWriteEnable::ALL);
    const RenderTextureViewDesc view;
    // All bits set means "the rest": a view covers what remains after its first mip or layer.
    EXPECT_EQ(view.mipLevels, 0xFFFFFFFFu);
    EXPECT_EQ(view.arraySize, 0xFFFFFFFFu);
    EXPECT_EQ(RenderMultisampling().sampleCount, 1u);
}

// The builders only store sampler addresses, so an empty type is enough.
struct FakeSampler final : RenderSampler {};

// addRange returns the flat index of the range's first descriptor, the sum of the counts before
// it: 0, then 0 + 1 = 1, then 1 + 4 = 5, then 5 + 2 = 7. It is neither the range number nor the
// binding.
TEST(RenderDescriptorSetBuilder, RangesReturnRunningIndex) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    EXPECT_EQ(builder.addRange({RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr}), 0u);
    EXPECT_EQ(builder.addRange({RenderDescriptorRangeType::TEXTURE, 4, 1, nullptr}), 1u);
    EXPECT_EQ(builder.addRange({RenderDescriptorRangeType::CONSTANT_BUFFER, 2, 5, nullptr}), 5u);
    // An empty range is still stored and still gets an index, but it does not advance the sum.
    EXPECT_EQ(builder.addRange({RenderDescriptorRangeType::SAMPLER, 0, 7, nullptr}), 7u);
    builder.end(true, 128);
    const RenderDescriptorSetDesc& desc = builder.descriptorSetDesc;
    ASSERT_EQ(desc.descriptorRangesCount, 4u);
    EXPECT_EQ(desc.descriptorRanges[1].count, 4u);
    EXPECT_EQ(desc.descriptorRanges[2].binding, 5u);
    EXPECT_TRUE(desc.lastRangeIsBoundless);
    EXPECT_EQ(desc.boundlessRangeSize, 128u);

    // A second begin must drop the four earlier ranges and restart the index at 0, and a plain end
    // must clear the boundless flag.
    builder.begin();
    EXPECT_EQ(builder.addTexture(0), 0u);
    builder.end();
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_FALSE(builder.descriptorSetDesc.lastRangeIsBoundless);
}

TEST(RenderDescriptorSetBuilder, ImmutableSamplersSurviveTemporaries) {
    FakeSampler a, b;
    RenderDescriptorSetBuilder builder;
    builder.begin();
    {
        const RenderSampler* temporary[2] = {&a, &b};
        builder.addImmutableSampler(3, temporary, 2);
        // Overwriting the array makes the test reliable: a builder that kept the caller's pointer
        // would now read null instead of stale but plausible values.
        temporary[0] = nullptr;
        temporary[1] = nullptr;
    }
    builder.end();
    const RenderDescriptorRange& range = builder.descriptorSetDesc.descriptorRanges[0];
    ASSERT_NE(range.immutableSampler, nullptr);
    EXPECT_EQ(range.immutableSampler[0], &a);
    EXPECT_EQ(range.immutableSampler[1], &b);
}

// Arguments go in as binding, set, size, stages, offset, which is not the order one might expect
// from an offset and size pair. The second call uses distinct numbers, so any two swapped integers
// show up.
TEST(RenderPipelineLayoutBuilder, PushConstantArgumentOrder) {
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    EXPECT_EQ(builder.addPushConstant(0, 0, 72, RenderShaderStageFlag::VERTEX, 0), 0u);
    EXPECT_EQ(builder.addPushConstant(1, 2, 16, RenderShaderStageFlag::PIXEL, 80), 1u);
    builder.end();
    const RenderPipelineLayoutDesc& desc = builder.layoutDesc;
    ASSERT_EQ(desc.pushConstantRangesCount, 2u);
    const RenderPushConstantRange& first = desc.pushConstantRanges[0];
    EXPECT_EQ(first.binding, 0u);
    EXPECT_EQ(first.set, 0u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.size, 72u);
    EXPECT_EQ(first.stageFlags, RenderShaderStageFlag::VERTEX);
    const RenderPushConstantRange& second = desc.pushConstantRanges[1];
    EXPECT_EQ(second.binding, 1u);
    EXPECT_EQ(second.set, 2u);
    EXPECT_EQ(second.offset, 80u);
    EXPECT_EQ(second.size, 16u);
    // Without descriptor sets the pointer is null, not the address of an empty array.
    EXPECT_EQ(desc.descriptorSetDescs, nullptr);
}

TEST(RenderPipelineLayoutBuilder, EmptyLayoutHasNullPointers) {
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    builder.end();
    EXPECT_EQ(builder.layoutDesc.pushConstantRanges, nullptr);
    EXPECT_EQ(builder.layoutDesc.pushConstantRangesCount, 0u);
    EXPECT_EQ(builder.layoutDesc.descriptorSetDescs, nullptr);
    EXPECT_EQ(builder.layoutDesc.descriptorSetDescsCount, 0u);
}

// Both the ranges and the sampler arrays they point to live on the stack of one iteration, so
// copying has to go two levels deep. Pointers into the flat array can be fixed only in end, once
// it has stopped growing.
TEST(RenderPipelineLayoutBuilder, SetsCopiedFromTemporariesAndRepointed) {
    FakeSampler s;
    RenderPipelineLayoutBuilder builder;
    builder.begin();
    // Many sets so the flat range array has to grow and move while adding.
    for (uint32_t set = 0; set < 20; set++) {
        const RenderSampler* samplers[1] = {&s};
        // The count set + 1 marks each set, so a set pointed at its neighbour's ranges is caught.
        RenderDescriptorRange ranges[2] = {{RenderDescriptorRangeType::TEXTURE, set + 1, 0, nullptr},
                                           {RenderDescriptorRangeType::SAMPLER, 1, 1, samplers}};
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        EXPECT_EQ(builder.addDescriptorSet(setDesc), set);
    }
    builder.end();
    ASSERT_EQ(builder.layoutDesc.descriptorSetDescsCount, 20u);
    for (uint32_t set = 0; set < 20; set++) {
        SCOPED_TRACE(set);
        const RenderDescriptorSetDesc& d = builder.layoutDesc.descriptorSetDescs[set];
        ASSERT_EQ(d.descriptorRangesCount, 2u);
        EXPECT_EQ(d.descriptorRanges[0].count, set + 1);
        // The inner pointer is followed too, since the array it was built from is long gone.
        EXPECT_EQ(d.descriptorRanges[1].immutableSampler[0], &s);
    }
}

} // namespace
} // namespace ruzid
