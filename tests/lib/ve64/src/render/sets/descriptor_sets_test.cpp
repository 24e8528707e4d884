/*
 * Pins down the layouts of the descriptor sets: which bindings they list, of what type and in what
 * order. Most sets are built with a null device, which fills in the builder's description without
 * creating a set, so the layout can be read straight from the builder. Two numberings run side by
 * side throughout: the binding number, and the index a set keeps for each variable, which is the
 * position of its range in the builder.
 */
#include "render/ve64_descriptor_sets.h"

#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"

namespace {

using Range = ruzid::RenderDescriptorRangeType;

// Keeps the order of the ranges, so comparing the result also catches bindings that are all
// present but out of order.
std::vector<uint32_t> bindingsOf(const ruzid::RenderDescriptorSetBuilder& builder) {
    std::vector<uint32_t> bindings;
    for (const ruzid::RenderDescriptorRange& range : builder.descriptorRanges) {
        bindings.push_back(range.binding);
    }
    return bindings;
}

// Searches by binding number because position and number drift apart once a binding is left out:
// 27 sits at position 26 with ray tracing and at 25 without. The pointer leads into the builder
// and is valid as long as its ranges are unchanged; an absent binding gives null.
const ruzid::RenderDescriptorRange* rangeAt(const ruzid::RenderDescriptorSetBuilder& builder, uint32_t binding) {
    for (const ruzid::RenderDescriptorRange& range : builder.descriptorRanges) {
        if (range.binding == binding) {
            return &range;
        }
    }
    return nullptr;
}

// The common set lists bindings 1-67 in order; without ray tracing binding 26 is
// missing and every later binding keeps its number. The eighteen samplers are the
// library's, linear first, as immutable samplers.
TEST(DescriptorSets, CommonSetLayout) {
    test_support::FakeRenderDevice device;
    VE64::SamplerLibrary samplers;
    samplers.setup(&device);
    for (bool rayTracing : {false, true}) {
        SCOPED_TRACE(rayTracing);
        VE64::FramebufferRendererDescriptorCommonSet set(samplers, rayTracing, nullptr);
        EXPECT_EQ(set.get(), nullptr);
        std::vector<uint32_t> expected;
        for (uint32_t b = 1; b <= 67; b++) {
            if (b != 26 || rayTracing) {
                expected.push_back(b);
            }
        }
        EXPECT_EQ(bindingsOf(set.builder), expected);
        EXPECT_FALSE(set.builder.descriptorSetDesc.lastRangeIsBoundless);
        // The kept values are positions counted from 0, while bindings start at 1. The first
        // sampler is at position 6 with binding 7, the last at position 23 with binding 24.
        EXPECT_EQ(set.instanceRDPParams, 1u);
        EXPECT_EQ(set.DynamicRenderParams, 5u);
        EXPECT_EQ(set.samplers[0], 6u);
        EXPECT_EQ(set.samplers[17], 23u);
        EXPECT_EQ(rangeAt(set.builder, 1)->type, Range::CONSTANT_BUFFER);
        EXPECT_EQ(rangeAt(set.builder, 6)->type, Range::STRUCTURED_BUFFER);
        EXPECT_EQ(rangeAt(set.builder, 27)->type, Range::BYTE_ADDRESS_BUFFER);
        EXPECT_EQ(rangeAt(set.builder, 44)->type, Range::READ_WRITE_FORMATTED_BUFFER);
        EXPECT_EQ(rangeAt(set.builder, 66)->type, Range::READ_WRITE_TEXTURE);
        EXPECT_EQ(rangeAt(set.builder, 67)->type, Range::TEXTURE);
        EXPECT_EQ(rangeAt(set.builder, 26) != nullptr, rayTracing);
        const ruzid::RenderSampler* expectedSamplers[18];
        // Each call fills nine entries. The linear samplers thus belong to bindings 7 to 15 and
        // the nearest ones, written from entry 9 on, to bindings 16 to 24.
        samplers.linear.wrapMirrorClamp(expectedSamplers);
        samplers.nearest.wrapMirrorClamp(expectedSamplers + 9);
        for (uint32_t i = 0; i < 18; i++) {
            const ruzid::RenderDescriptorRange* range = rangeAt(set.builder, 7 + i);
            // This has to be fatal, because the next line reads through the pointer.
            ASSERT_NE(range->immutableSampler, nullptr);
            EXPECT_EQ(range->immutableSampler[0], expectedSamplers[i]) << "binding " << 7 + i;
        }
    }
}

// The texture arrays: boundless 8192 with descriptor indexing, else a plain 32; a
// boundless set allocates the slots asked for.
TEST(DescriptorSets, TextureSetFollowsTheDevice) {
    ruzid::RenderDeviceCapabilities capabilities;
    for (bool indexing : {false, true}) {
        SCOPED_TRACE(indexing);
        capabilities.descriptorIndexing = indexing;
        const VE64::TextureArrayLayout layout = VE64::textureArrayLayout(capabilities);
        EXPECT_EQ(layout.length, indexing ? 8192u : 32u);
        EXPECT_EQ(layout.boundless, indexing);
        // The 10 slots asked for matter only to a boundless set, where they become the size of the
        // boundless range. The range's own count stays at the layout's length, 8192 or 32, and
        // without descriptor indexing the boundless size is 0.
        VE64::FramebufferRendererDescriptorTextureSet set(nullptr, layout, 10);
        ASSERT_EQ(set.builder.descriptorRanges.size(), 1u);
        EXPECT_EQ(set.builder.descriptorRanges[0].type, Range::TEXTURE);
        EXPECT_EQ(set.builder.descriptorRanges[0].binding, 0u);
        EXPECT_EQ(set.builder.descriptorRanges[0].count, layout.length);
        EXPECT_EQ(set.builder.descriptorSetDesc.lastRangeIsBoundless, indexing);
        EXPECT_EQ(set.builder.descriptorSetDesc.boundlessRangeSize, indexing ? 10u : 0u);
    }
}

// The smaller sets: bindings, kinds and the indices kept per shader variable.
TEST(DescriptorSets, SmallSetLayouts) {
    // The sets are named variables because the table below stores pointers to their builders, so
    // they must live as long as the cases.
    VE64::FramebufferRendererDescriptorFramebufferSet framebuffer(nullptr);
    VE64::RSPVertexTestZDescriptorSet testZ(nullptr);
    VE64::RSPSmoothNormalDescriptorSet smooth(nullptr);
    VE64::FramebufferDrawChangesDescriptorSet draw(nullptr);
    VE64::FramebufferReadChangesDescriptorChangesSet read(nullptr);
    const struct {
        const char* name;
        const ruzid::RenderDescriptorSetBuilder* builder;
        std::vector<std::pair<uint32_t, Range>> ranges;
        std::vector<uint32_t> kept;
    } cases[] = {
        {"framebuffer",
         &framebuffer.builder,
         {{0, Range::CONSTANT_BUFFER}, {1, Range::TEXTURE}, {2, Range::TEXTURE}},
         {framebuffer.FbParams, framebuffer.gColor, framebuffer.gBackgroundDepth}},
        {"testZ",
         &testZ.builder,
         {{1, Range::STRUCTURED_BUFFER}, {2, Range::STRUCTURED_BUFFER}, {3, Range::READ_WRITE_STRUCTURED_BUFFER}},
         {testZ.screenPos, testZ.srcFaceIndices, testZ.dstFaceIndices}},
        {"smoothNormal",
         &smooth.builder,
         {{1, Range::STRUCTURED_BUFFER},
          {2, Range::STRUCTURED_BUFFER},
          {3, Range::STRUCTURED_BUFFER},
          {4, Range::READ_WRITE_STRUCTURED_BUFFER}},
         {smooth.srcWorldPos, smooth.srcCol, smooth.srcFaceIndices, smooth.dstWorldNorm}},
        {"drawChanges",
         &draw.builder,
         {{1, Range::TEXTURE}, {2, Range::TEXTURE}, {3, Range::TEXTURE}},
         {draw.gColor, draw.gDepth, draw.gBoolean}},
        {"readChanges",
         &read.builder,
         {{0, Range::READ_WRITE_TEXTURE}, {1, Range::READ_WRITE_TEXTURE}, {2, Range::READ_WRITE_TEXTURE}},
         {read.gOutputChangeColor, read.gOutputChangeDepth, read.gOutputChangeBoolean}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop indexes the builder's ranges by the expected list, so a difference in length
        // must stop the test first. The kept list of each case has one entry per expected range.
        ASSERT_EQ(c.builder->descriptorRanges.size(), c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); i++) {
            EXPECT_EQ(c.builder->descriptorRanges[i].binding, c.ranges[i].first);
            EXPECT_EQ(c.builder->descriptorRanges[i].type, c.ranges[i].second);
            EXPECT_EQ(c.builder->descriptorRanges[i].count, 1u);
            // The kept index is the position, whatever the binding: in testZ, screenPos has
            // binding 1 but index 0.
            EXPECT_EQ(c.kept[i], i);
        }
    }
}

// Given a device, a set is created; without one, nothing is.
TEST(DescriptorSets, CreatedOnlyWithADevice) {
    test_support::FakeRenderDevice device;
    VE64::FramebufferRendererDescriptorFramebufferSet withDevice(&device);
    VE64::FramebufferRendererDescriptorFramebufferSet layoutOnly(nullptr);
    EXPECT_NE(withDevice.get(), nullptr);
    EXPECT_EQ(layoutOnly.get(), nullptr);
    // Two sets were built but the log holds one creation, so the layout-only set never reached the
    // device.
    EXPECT_EQ(device.log.matching("device.createDescriptorSet").size(), 1u);
}

} // namespace
