/*
 * Builds the uber shader's pipelines on a recording fake device and checks what was asked of that
 * device: creation order, fixed-function state, blending, specialization constants and shader
 * lifetime. Each test makes its object through the fixture. The eight state pipelines come from
 * worker threads, so a test calls waitForPipelineCreation before it reads them; the post-blend
 * pipelines are read without that wait. Expected values come from the state index, whose bits 0, 1
 * and 2 stand for zCmp, zUpd and cvgAdd.
 */
#include "render/ve64_raster_shader_uber.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "render/ve64_descriptor_sets.h"
#include "render/ve64_shader_library.h"
#include "test_support/fake_render_device.h"

namespace {

using ruzid::RenderShaderFormat;
using test_support::FakeRenderDevice;
using test_support::FakeRenderPipeline;

// The reference form of dynamic_cast throws std::bad_cast when the pipeline is not a fake one. The
// pointer is dereferenced first, so it must not be null.
const FakeRenderPipeline& fakeOf(const ruzid::RenderPipeline* pipeline) {
    return dynamic_cast<const FakeRenderPipeline&>(*pipeline);
}

class RasterShaderUberTest : public ::testing::Test {
protected:
    void SetUp() override { library.samplerLibrary.setup(&device); }

    std::unique_ptr<VE64::RasterShaderUber> make(uint32_t threads,
                                                 RenderShaderFormat format = RenderShaderFormat::SPIRV) {
        return std::make_unique<VE64::RasterShaderUber>(&device, format, ruzid::RenderMultisampling{}, library,
                                                        threads);
    }

    FakeRenderDevice device;
    // Declared after the device so that it is destroyed before it: SetUp gives the sampler library
    // a pointer to that device.
    VE64::ShaderLibrary library{true, false};
};

TEST_F(RasterShaderUberTest, StatesAreDealtRoundTheThreads) {
    struct Case {
        uint32_t threads;
        std::vector<std::vector<uint32_t>> lists;
    };
    // State i goes to list i modulo the thread count, so with 3 threads state 7 lands in list 1.
    // Twelve threads give only eight lists, as none may be empty, and a count of 0 works like 1.
    const Case cases[] = {
        {1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {3, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
        {12, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
        {0, {{0, 1, 2, 3, 4, 5, 6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        const auto uber = make(c.threads);
        EXPECT_EQ(uber->creationOrder(), c.lists);
        uber->waitForPipelineCreation();
    }
}

TEST_F(RasterShaderUberTest, EachPipelineHasTheStateOfItsIndexAndStateZeroComesFirst) {
    const auto uber = make(3);
    uber->waitForPipelineCreation();
    // Kept as an address for comparison only, since the wait above has already released the
    // generic shaders.
    const void* genericPixel = fakeOf(uber->pipelines[0].get()).shaders[2];
    // The first pipeline made with the generic pixel shader is state 0.
    std::vector<std::string> made;
    for (const std::string& line : device.log.matching("device.createGraphicsPipeline")) {
        // The pipeline's id is the text after the last space of the log line.
        made.push_back(line.substr(line.rfind(' ') + 1));
    }
    const uint32_t length = VE64::textureArrayLayout(device.getCapabilities()).length;
    std::string firstUber;
    // The log also holds the post-blend pipelines, so ids that match none of the eight states are
    // passed over. Only the first match is tested, because the worker threads may finish the
    // others in any order.
    for (const std::string& id : made) {
        for (uint32_t i = 0; i < VE64::RasterShaderUber::PipelineCount; i++) {
            if (firstUber.empty() && fakeOf(uber->pipelines[i].get()).id == id) {
                firstUber = id;
            }
        }
    }
    EXPECT_EQ(firstUber, fakeOf(uber->pipelines[0].get()).id);
    for (uint32_t i = 0; i < VE64::RasterShaderUber::PipelineCount; i++) {
        SCOPED_TRACE(i);
        const FakeRenderPipeline& pipeline = fakeOf(uber->pipelines[i].get());
        const ruzid::RenderGraphicsPipelineDesc& desc = pipeline.graphicsDesc;
        const bool zCmp = (i & 1) != 0, zUpd = (i & 2) != 0, cvgAdd = (i & 4) != 0;
        // Depth writes need the depth test switched on, so state 2, which updates without
        // comparing, still has depth enabled.
        EXPECT_EQ(desc.depthEnabled, zCmp || zUpd);
        EXPECT_EQ(desc.depthWriteEnabled, zUpd);
        // ONE keeps the alpha already in the target as part of the blend, while ZERO drops it.
        EXPECT_EQ(desc.renderTargetBlend[0].dstBlendAlpha, cvgAdd ? ruzid::RenderBlend::ONE : ruzid::RenderBlend::ZERO);
        EXPECT_EQ(desc.renderTargetBlend[0].srcBlend, ruzid::RenderBlend::SRC1_ALPHA);
        EXPECT_FALSE(desc.depthClipEnabled);
        EXPECT_EQ(desc.cullMode, ruzid::RenderCullMode::NONE);
        EXPECT_EQ(desc.renderTargetFormat[0], ruzid::RenderFormat::R16G16B16A16_UNORM);
        EXPECT_EQ(pipeline.shaders[2], genericPixel);
        // An assertion rather than an expectation, because the next lines index the first
        // constant.
        ASSERT_EQ(pipeline.specConstants.size(), 1u);
        EXPECT_EQ(pipeline.specConstants[0].index, 5u);
        EXPECT_EQ(pipeline.specConstants[0].value, length);
        EXPECT_EQ(uber->getPipeline(zCmp, zUpd, cvgAdd), uber->pipelines[i].get());
    }
    // zCmp adds 1 and cvgAdd adds 4, which gives 5.
    EXPECT_EQ(VE64::RasterShaderUber::pipelineStateIndex(true, false, true), 5u);
}

TEST_F(RasterShaderUberTest, PostBlendPipelinesAddOrSubtractTheNoise) {
    struct Case {
        const char* name;
        ruzid::RenderBlendOperation op;
    };
    const auto uber = make(2);
    // REV_SUBTRACT takes the source from the target: with both factors ONE, a target of 0.5 and
    // noise of 0.1 give 0.4, where ADD gives 0.6.
    const Case cases[] = {{"add", ruzid::RenderBlendOperation::ADD},
                          {"subtract", ruzid::RenderBlendOperation::REV_SUBTRACT},
                          {"subtract negative", ruzid::RenderBlendOperation::REV_SUBTRACT}};
    // Read before the wait at the end, so these three must exist as soon as the constructor
    // returns.
    const ruzid::RenderPipeline* pipelines[] = {uber->postBlendDitherNoiseAddPipeline.get(),
                                                uber->postBlendDitherNoiseSubPipeline.get(),
                                                uber->postBlendDitherNoiseSubNegativePipeline.get()};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].name);
        const FakeRenderPipeline& pipeline = fakeOf(pipelines[i]);
        const ruzid::RenderBlendDesc& blend = pipeline.graphicsDesc.renderTargetBlend[0];
        EXPECT_TRUE(blend.blendEnabled);
        EXPECT_EQ(blend.srcBlend, ruzid::RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlend, ruzid::RenderBlend::ONE);
        EXPECT_EQ(blend.blendOp, cases[i].op);
        // Source factor ZERO and target factor ONE leave the target's alpha as it was, so the
        // noise changes colour only.
        EXPECT_EQ(blend.srcBlendAlpha, ruzid::RenderBlend::ZERO);
        EXPECT_EQ(blend.dstBlendAlpha, ruzid::RenderBlend::ONE);
        EXPECT_EQ(blend.blendOpAlpha, ruzid::RenderBlendOperation::ADD);
        EXPECT_FALSE(pipeline.graphicsDesc.depthEnabled);
        EXPECT_EQ(pipeline.specConstants.size(), 1u);
        EXPECT_EQ(pipeline.graphicsDesc.pipelineLayout, uber->pipelineLayout.get());
    }
    uber->waitForPipelineCreation();
}

// The same pipelines carry one constant each under SPIRV; under METAL the list must be empty for
// the state pipelines and the post-blend one alike.
TEST_F(RasterShaderUberTest, MetalPipelinesGetNoConstants) {
    const auto uber = make(2, RenderShaderFormat::METAL);
    uber->waitForPipelineCreation();
    for (const auto& pipeline : uber->pipelines) {
        EXPECT_TRUE(fakeOf(pipeline.get()).specConstants.empty());
    }
    EXPECT_TRUE(fakeOf(uber->postBlendDitherNoiseAddPipeline.get()).specConstants.empty());
}

TEST_F(RasterShaderUberTest, ConcurrentWaitsJoinOnceAndReleaseTheGenericShaders) {
    const auto uber = make(4);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++) {
        // A std::thread can be joined only once, so callers arriving together must agree on who
        // joins the workers, and all of them must return.
        waiters.emplace_back([&] { uber->waitForPipelineCreation(); });
    }
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    for (const auto& pipeline : uber->pipelines) {
        EXPECT_NE(pipeline, nullptr);
    }
    // The generic and post-blend shaders are gone; the pipelines stay.
    const size_t shaders = device.log.matching("device.createShader").size();
    size_t destroyed = 0;
    for (const std::string& line : device.log.calls()) {
        // Adds 1 for a log line that starts with "shader" and contains ".destroy"; rfind with
        // position 0 is a prefix test.
        destroyed += line.rfind("shader", 0) == 0 && line.find(".destroy") != std::string::npos;
    }
    EXPECT_EQ(destroyed, shaders);
    // A wait after everything is joined and released must return as well.
    uber->waitForPipelineCreation();
}

} // namespace
