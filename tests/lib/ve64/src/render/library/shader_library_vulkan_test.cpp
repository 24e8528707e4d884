/*
 * Builds the complete shader library on a real device through both setup calls and checks that
 * each expected pipeline exists and is valid. Two tables of member pointers drive the checks, one
 * for entries required at both sample counts and one for entries that exist only with
 * multisampling. A new library is made for each combination of sample count and colour format.
 */
#include "render/ve64_shader_library.h"

#include <gtest/gtest.h>

#include "test_support/shared_vulkan_device.h"

namespace {

using ShaderLibraryVulkan = test_support::SharedVulkanDevice;

using Entry = VE64::ShaderLibraryEntry VE64::ShaderLibrary::*;
using L = VE64::ShaderLibrary;

// Built at every sample count.
const Entry alwaysBuilt[] = {
    &L::bicubicScaling,
    &L::boxFilter,
    &L::compose,
    &L::debug,
    &L::fbChangesClear,
    &L::fbChangesDrawColor,
    &L::fbChangesDrawDepth,
    &L::fbReadAnyChanges,
    &L::fbReadAnyFull,
    &L::fbReinterpret,
    &L::fbWriteColor,
    &L::fbWriteDepth,
    &L::fbWriteDepthMS,
    &L::gaussianFilterRGB3x3,
    &L::histogramAverage,
    &L::histogramClear,
    &L::histogramSet,
    &L::idle,
    &L::luminanceHistogram,
    &L::postProcess,
    &L::rspModify,
    &L::rspProcess,
    &L::rspSmoothNormal,
    &L::rspVertexTestZ,
    &L::rspVertexTestZMS,
    &L::rspWorld,
    &L::rtCopyColorToDepth,
    &L::rtCopyDepthToColor,
    &L::textureDecode,
    &L::textureCopy,
    &L::videoInterfaceLinear,
    &L::videoInterfaceNearest,
    &L::videoInterfacePixel,
};
// Must stay null with one sample and hold a pipeline with four.
const Entry multisampledOnly[] = {&L::rtCopyColorToDepthMS, &L::rtCopyDepthToColorMS, &L::textureResolve};

// Both setups make every pipeline on the device, with one sample and with four at the
// standard positions, in both colour formats.
TEST_F(ShaderLibraryVulkan, EveryPipelineIsMade) {
    for (uint32_t count : {1u, 4u}) {
        for (bool usesHDR : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " samples, HDR " << usesHDR);
            VE64::ShaderLibrary library(usesHDR, false);
            // Starts before the first setup call so that messages from both are caught.
            // GetCapturedStderr ends the capture, which must happen before the next pass because
            // gtest allows one stderr capture at a time.
            testing::internal::CaptureStderr();
            EXPECT_TRUE(library.setupCommonShaders(renderInterface, device));
            ruzid::RenderMultisampling multisampling;
            multisampling.sampleCount = count;
            EXPECT_TRUE(library.setupMultisamplingShaders(renderInterface, device, multisampling));
            EXPECT_EQ(testing::internal::GetCapturedStderr().find("[VE64]"), std::string::npos);
            for (Entry entry : alwaysBuilt) {
                // An assertion, since the next line would dereference a null pipeline.
                ASSERT_NE((library.*entry).pipeline, nullptr);
                EXPECT_TRUE((library.*entry).pipeline->isValid());
                EXPECT_NE((library.*entry).pipelineLayout, nullptr);
            }
            for (Entry entry : multisampledOnly) {
                // Compares both ways: an unexpected pipeline at one sample fails just as a missing
                // one does at four.
                EXPECT_EQ((library.*entry).pipeline != nullptr, count > 1);
                if ((library.*entry).pipeline != nullptr) {
                    EXPECT_TRUE((library.*entry).pipeline->isValid());
                }
            }
        }
    }
}

} // namespace
