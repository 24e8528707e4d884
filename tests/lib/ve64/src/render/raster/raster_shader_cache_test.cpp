/*
 * Checks how the raster shader cache queues, compiles, stores and records shader descriptions,
 * using a fake device that logs each pipeline it is asked for. A description goes in through
 * submit, compile threads turn it into a shader, and getGPUShader finds it once waitForAll has
 * returned. Results are therefore read after that wait. An environment variable names a capture
 * file in which the cache writes accepted descriptions as lines of decimal words, and the tests
 * compare that file's text as well as the number of pipelines made.
 */
#include "render/ve64_raster_shader_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "render/ve64_shader_library.h"
#include "test_support/fake_render_device.h"

namespace {

using ruzid::RenderShaderFormat;
using test_support::FakeRenderDevice;

// Its value is the path of the capture file; the fixture sets it before any cache in a test is set
// up.
constexpr const char* CaptureVariable = "VE64_QMR_SHADER_CAPTURE";

// A file that does not exist reads as an empty string, so a comparison with "" accepts both an
// absent and an empty capture.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A cache on the recording device with its uber pipelines made, capturing into a fresh
// file of the test's own.
class RasterShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        library.samplerLibrary.setup(&device);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the path, so tests run in parallel processes do not write to
        // each other's file. Whatever an earlier run left is removed.
        capturePath = std::filesystem::temp_directory_path() / (std::string("raster_capture_") + test->name());
        std::filesystem::remove(capturePath);
        setenv(CaptureVariable, capturePath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(CaptureVariable);
        std::filesystem::remove(capturePath);
    }

    // Returns a cache that is ready for submissions. Waiting for the uber pipelines matters to the
    // tests that count: those are made on other threads and would otherwise still be adding to the
    // device's log.
    std::unique_ptr<VE64::RasterShaderCache> make(RenderShaderFormat format = RenderShaderFormat::METAL,
                                                  uint32_t compileThreads = 2) {
        auto cache = std::make_unique<VE64::RasterShaderCache>(compileThreads, 2);
        cache->setup(&device, format, library, {});
        cache->getGPUShaderUber()->waitForPipelineCreation();
        return cache;
    }
    // Counts every graphics pipeline the device was asked for, the uber ones and failed attempts
    // included, so tests compare it with a value taken beforehand.
    size_t pipelinesMade() const { return device.log.matching("device.createGraphicsPipeline").size(); }

    // The library and the caches use this device. It is declared first so that it is destroyed
    // last.
    FakeRenderDevice device;
    VE64::ShaderLibrary library{false, false};
    std::filesystem::path capturePath;
};

// Compile threads are half the hardware threads, rounded down; uber threads are the hardware count
// less two. Neither falls below one: 5 gives 2 and 3, while 2 gives 1 and 1. A count of 0, which
// the standard library may report when it does not know, must not wrap around in the subtraction.
TEST(RasterShaderCacheThreads, CountsFromHardwareThreads) {
    const struct {
        uint32_t hardware, compile, uber;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {5, 2, 3}, {16, 8, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hardware);
        EXPECT_EQ(VE64::RasterShaderCache::compileThreadCountFor(c.hardware), c.compile);
        EXPECT_EQ(VE64::RasterShaderCache::uberThreadCountFor(c.hardware), c.uber);
    }
}

TEST_F(RasterShaderCacheTest, ADescriptionIsCompiledAndCapturedOnce) {
    const auto cache = make();
    const size_t before = pipelinesMade();
    const VE64::ShaderDescription description{1, 2, 3, 4, 8};
    cache->submit(description);
    // The repeat may arrive while the first is still queued or compiling, so it has to be
    // recognised from the submission and not from a finished shader.
    cache->submit(description);
    cache->waitForAll();
    EXPECT_EQ(pipelinesMade(), before + 1);
    EXPECT_EQ(cache->shaderCount(), 1u);
    const VE64::RasterShader* shader = cache->getGPUShader(description);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->description.hash(), description.hash());
    // The same words with other flags are a different description, and it was never submitted.
    EXPECT_EQ(cache->getGPUShader({1, 2, 3, 4, 0}), nullptr);
    EXPECT_EQ(readFile(capturePath), "1 2 3 4 8\n");
}

TEST_F(RasterShaderCacheTest, SpirvDescriptionsAreSpecialisedOnTheCompileThreads) {
    const auto cache = make(RenderShaderFormat::SPIRV);
    const VE64::ShaderDescription descriptions[] = {{1, 2, 3, 4, 8}, {5, 6, 7, 8, 0}, {9, 10, 0x30, 0, 8}};
    for (const auto& description : descriptions) {
        cache->submit(description);
    }
    cache->waitForAll();
    for (const auto& description : descriptions) {
        const VE64::RasterShader* shader = cache->getGPUShader(description);
        ASSERT_NE(shader, nullptr);
        EXPECT_TRUE(shader->usable());
    }
    // Lines follow the order of submission even though two threads compile. The words are written
    // in decimal, so 0x30 appears as 48.
    EXPECT_EQ(readFile(capturePath), "1 2 3 4 8\n5 6 7 8 0\n9 10 48 0 8\n");
}

TEST_F(RasterShaderCacheTest, DisabledCompilationQueuesAndRecordsNothing) {
    const auto cache = make();
    cache->setCompilationEnabled(false);
    // A submission made while compilation is off must not be remembered as seen, or the same
    // description would be ignored after it is turned on again.
    cache->submit({1, 2, 3, 4, 8});
    cache->waitForAll();
    EXPECT_EQ(cache->shaderCount(), 0u);
    EXPECT_EQ(readFile(capturePath), "");
    cache->setCompilationEnabled(true);
    cache->submit({1, 2, 3, 4, 8});
    cache->waitForAll();
    EXPECT_EQ(cache->shaderCount(), 1u);
    EXPECT_EQ(readFile(capturePath), "1 2 3 4 8\n");
}

TEST_F(RasterShaderCacheTest, DestroyAllForgetsShadersAndSubmissions) {
    const auto cache = make();
    const VE64::ShaderDescription description{1, 2, 3, 4, 8};
    cache->submit(description);
    cache->waitForAll();
    cache->destroyAll();
    EXPECT_EQ(cache->getGPUShader(description), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    // No new setup is needed after destroyAll: the same description is compiled again, and
    // captured a second time because the record of submissions was cleared too.
    cache->submit(description);
    cache->waitForAll();
    EXPECT_NE(cache->getGPUShader(description), nullptr);
    EXPECT_EQ(readFile(capturePath), "1 2 3 4 8\n1 2 3 4 8\n");
}

TEST_F(RasterShaderCacheTest, WaitingWithNothingSubmittedReturns) {
    // This cache is never set up, so the wait must return, and the threads must end, without a
    // device.
    VE64::RasterShaderCache idle(3, 1);
    idle.waitForAll();
    const auto cache = make();
    cache->waitForAll();
    EXPECT_EQ(cache->shaderCount(), 0u);
}

TEST_F(RasterShaderCacheTest, CaptureFileIsTruncatedAtFirstSetupOnly) {
    {
        std::ofstream stale(capturePath);
        stale << "stale\n";
    }
    const auto cache = make();
    // The stale line is already gone after setup, before anything has been submitted.
    EXPECT_EQ(readFile(capturePath), "");
    cache->submit({1, 2, 3, 4, 8});
    cache->waitForAll();
    cache->destroyAll();
    // A second setup of the same cache must keep the first line and append to it, so one capture
    // spans a renderer that is rebuilt.
    cache->setup(&device, RenderShaderFormat::METAL, library, {});
    cache->submit({5, 6, 7, 8, 9});
    cache->waitForAll();
    EXPECT_EQ(readFile(capturePath), "1 2 3 4 8\n5 6 7 8 9\n");
}

// Uses one compile thread, so the pipeline chosen to fail is certainly the one submitted here.
TEST_F(RasterShaderCacheTest, AFailedPipelineIsNotStoredNorRetried) {
    const auto cache = make(RenderShaderFormat::METAL, 1);
    const size_t before = pipelinesMade();
    // The fake device counts creations from one, so this selects the next pipeline after the uber
    // ones.
    device.failPipeline = uint32_t(before + 1);
    const VE64::ShaderDescription description{1, 2, 3, 4, 8};
    // Capturing starts before the submission because the message comes from the compile thread,
    // and ends after the wait, when that thread has written it.
    testing::internal::CaptureStderr();
    cache->submit(description);
    cache->waitForAll();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->getGPUShader(description), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    // A result of 0 from rfind with start 0 means that the text begins with the prefix. Together
    // with the newline count, this allows exactly one message.
    EXPECT_EQ(messages.rfind("[VE64] ", 0), 0u);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
    cache->submit(description);
    cache->waitForAll();
    // The failed attempt is the one extra pipeline. Submitting the description again adds none, so
    // a broken shader is not compiled on every draw.
    EXPECT_EQ(pipelinesMade(), before + 1);
}

TEST_F(RasterShaderCacheTest, SubmissionsBeforeSetupAreIgnored) {
    VE64::RasterShaderCache cache(1, 1);
    cache.submit({1, 2, 3, 4, 8});
    cache.waitForAll();
    cache.setup(&device, RenderShaderFormat::METAL, library, {});
    // Compiles although the same description was submitted before setup: the ignored submission
    // left no trace.
    cache.submit({1, 2, 3, 4, 8});
    cache.waitForAll();
    EXPECT_EQ(cache.shaderCount(), 1u);
}

TEST_F(RasterShaderCacheTest, DestructionWithAQueueEnds) {
    const auto cache = make(RenderShaderFormat::METAL, 2);
    // Sixty-four distinct descriptions, so none is dropped as a duplicate and two threads are
    // likely to leave a queue. Nothing waits for them; the test passes by returning from the
    // cache's destructor.
    for (uint32_t i = 0; i < 64; i++) {
        cache->submit({i, 0, 0, 0, 0});
    }
    // Each compile thread finishes what it took and stops; the rest is dropped.
}

} // namespace
