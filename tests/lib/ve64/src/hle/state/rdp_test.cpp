/*
 * Exercises the RDP state object of VE64 through the shared fixture: its stacks, change marks,
 * image addresses, scissor and rectangle drawing. Tests issue commands through rdp() and then read
 * the result from the RDP itself, from state.drawStatus and state.drawCall, or from the workload's
 * draw data and framebuffer pairs. Marks accumulate in drawStatus, so a test that watches one
 * command resets them first. Rectangle and scissor coordinates are in quarter pixels, so 1280 by
 * 960 means 320 by 240 pixels.
 */
#include "hle/ve64_rdp.h"

#include <functional>

#include <gtest/gtest.h>

#include "state_fixture.h"

namespace {

using VE64::DrawAttribute;
using VE64::FixedRect;
using ve64_test::StateTest;

using RDPTest = StateTest;

// The push, the flag and the small scissor each dirty something reset() has to restore. The full
// scissor of 8192 quarter pixels is 2048 pixels a side.
TEST_F(RDPTest, ResetLeavesOneEntryPerStackAndTheWholeScissor) {
    rdp().pushEnvColor();
    rdp().forceUpscale2D(true);
    rdp().setScissor(1, 4, 4, 40, 40);
    rdp().reset();
    EXPECT_EQ(rdp().scissor(), FixedRect(0, 0, 8192, 8192));
    for (int32_t size : rdp().stackSizes) {
        EXPECT_EQ(size, 1);
    }
    EXPECT_EQ(rdp().extendedFlags, 0u);
}

TEST_F(RDPTest, StacksHoldSixteenEntriesAndPopsMarkOnlyWhenTheyPop) {
    rdp().setEnvColor(0xFF000000);
    // One entry exists from the start, so fifteen pushes reach the limit of sixteen.
    for (int i = 0; i < 15; i++) {
        rdp().pushEnvColor();
    }
    EXPECT_EQ(rdp().stackSizes[VE64::RDP::EnvColorStack], 16);
    EXPECT_FLOAT_EQ(rdp().envColor().x, 1.0f); // pushes copy the active entry
    // A push onto a full stack is ignored and leaves the size at 16.
    rdp().pushEnvColor();
    EXPECT_EQ(rdp().stackSizes[VE64::RDP::EnvColorStack], 16);

    for (int i = 0; i < 15; i++) {
        rdp().popEnvColor();
    }
    // The fifteen pops above left their own marks; clearing them shows that popping the last
    // remaining entry changes nothing.
    state.drawStatus.reset();
    rdp().popEnvColor();
    EXPECT_EQ(rdp().stackSizes[VE64::RDP::EnvColorStack], 1);
    EXPECT_FALSE(state.drawStatus.isChanged());

    // The pushed entry is the initial full scissor, so the pop must bring it back over the smaller
    // one set in between.
    rdp().pushScissor();
    rdp().setScissor(2, 8, 8, 16, 16);
    rdp().popScissor();
    EXPECT_EQ(rdp().scissor(), FixedRect(0, 0, 8192, 8192));
    EXPECT_TRUE(state.drawStatus.isChanged(DrawAttribute::Scissor));
}

TEST_F(RDPTest, SettersMarkTheirAttribute) {
    // These values prime the "same" rows of the table. Combine and other mode compare with the
    // stored value before marking, while the environment colour marks even when it is unchanged.
    rdp().setCombine(5);
    rdp().setOtherMode(1, 2);
    rdp().setEnvColor(0x10203040);
    const struct {
        const char* name;
        std::function<void()> set;
        DrawAttribute attribute;
        bool marks;
    } cases[] = {
        {"same combine", [&] { rdp().setCombine(5); }, DrawAttribute::Combine, false},
        {"new combine", [&] { rdp().setCombine(6); }, DrawAttribute::Combine, true},
        {"same other mode", [&] { rdp().setOtherMode(1, 2); }, DrawAttribute::OtherMode, false},
        {"same env colour", [&] { rdp().setEnvColor(0x10203040); }, DrawAttribute::EnvColor, true},
        {"fill colour", [&] { rdp().setFillColor(7); }, DrawAttribute::FillColor, true},
        {"prim depth", [&] { rdp().setPrimDepth(0xFFFF, 0); }, DrawAttribute::PrimDepth, true},
        {"true bilerp", [&] { rdp().forceTrueBilerp(7); }, DrawAttribute::ExtendedRDPFlags, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows run in order on one state, so only the marks are cleared here; values carry over,
        // and the checks after the loop read what the last rows stored.
        state.drawStatus.reset();
        c.set();
        EXPECT_EQ(state.drawStatus.isChanged(c.attribute), c.marks);
    }
    EXPECT_FLOAT_EQ(rdp().primDepth().x, 1.0f); // bit 15 of z is dropped
    // For mode 7: 7 AND 3 is 3, and shifted up one bit that gives 6.
    EXPECT_EQ(rdp().extendedFlags, 6u);         // mode AND 3 in bits 1-2
}

// The wider mask needs both the flag and the top address bit: with the flag set, 0x81234568 keeps
// its 0x01000000 bit, but 0x01234568 is still cut to 24 bits.
TEST_F(RDPTest, ImageAddressesAreMaskedByTheExtendedRDRAMFlag) {
    const struct {
        bool extended;
        uint32_t address, stored;
    } cases[] = {
        {false, 0x80123456, 0x123456},
        {true, 0x81234568, 0x01234568},
        {true, 0x01234568, 0x234568},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.address << " extended " << c.extended);
        state.setExtendedRDRAM(c.extended);
        rdp().setTextureImage(0, 2, 32, c.address);
        rdp().setDepthImage(c.address);
        EXPECT_EQ(rdp().texture.address, c.stored);
        EXPECT_EQ(rdp().depthImageAddress, c.stored);
    }
}

TEST_F(RDPTest, ScissorAlignmentOffsetsOriginsAndBounds) {
    rdp().setColorImage(0, 2, 320, 0);
    rdp().setScissor(0, -8, 4, 1280, 960);
    EXPECT_EQ(rdp().scissor(), FixedRect(-8, 4, 1280, 960));

    VE64::ExtendedAlignment align;
    align.leftBound = 0;
    align.rightOrigin = 1024; // the right edge: + 320 pixels
    align.rightOffset = -4;
    // Right edge: 0 + 1024 + 256 would be wrong, as the origin counts as 320 pixels: 0 + 1280 - 4
    // = 1276. The left bound of 0 lifts -8 to 0.
    rdp().setScissor(0, -8, 4, 0, 960, align);
    EXPECT_EQ(rdp().scissor(), FixedRect(0, 4, 1276, 960));
    EXPECT_EQ(rdp().scissorRightOrigins[0], 1024);
}

// Fill and copy cycles stretch an edge of 316 to 319, and copy also divides the 4096 step by four
// to 1024. In one-cycle mode an edge moves only when it lies within 4 units of the scissor, as
// 1276 does to 1280.
TEST_F(RDPTest, RectanglesSnapAndStepByCycleType) {
    const struct {
        const char* name;
        uint32_t otherModeH;
        bool textured;
        int32_t lrx, lry;
        FixedRect rect;
        int16_t rectDsdx;
    } cases[] = {
        {"fill includes the last pixel", 0x300000, false, 316, 236, FixedRect(0, 0, 319, 239), 0},
        {"copy steps a quarter", 0x200000, true, 316, 236, FixedRect(0, 0, 319, 239), 1024},
        {"one cycle keeps its edges", 0, true, 316, 236, FixedRect(0, 0, 316, 236), 4096},
        {"4 short of the scissor snaps", 0, false, 1276, 956, FixedRect(0, 0, 1280, 960), 0},
        {"5 short does not", 0, false, 1275, 955, FixedRect(0, 0, 1275, 955), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rdp().setColorImage(0, 2, 320, 0);
        rdp().setScissor(0, 0, 0, 1280, 960);
        rdp().setOtherMode(c.otherModeH, 0);
        if (c.textured) {
            rdp().drawTexRect(0, 0, c.lrx, c.lry, 0, 0, 0, 4096, 1024, false);
        } else {
            rdp().fillRect(0, 0, c.lrx, c.lry);
        }
        // The draw call is read before the flush that ends it.
        EXPECT_EQ(state.drawCall.rect, c.rect);
        EXPECT_EQ(state.drawCall.rectDsdx, c.rectDsdx);
        state.flush();
    }
}

TEST_F(RDPTest, RectanglesBecomeTwoTrianglesWithTexcoords) {
    rdp().setColorImage(0, 2, 320, 0);
    // 8 x 4 pixels from a quarter pixel below the top, one texel per pixel.
    rdp().drawTexRect(0, 1, 32, 17, 0, 64, 96, 1024, 1024, false);
    const VE64::DrawData& data = workload().drawData;
    // Two triangles give six vertices, with four position floats and two texture coordinates each.
    ASSERT_EQ(data.triPosFloats.size(), 24u);
    ASSERT_EQ(data.triTcFloats.size(), 12u);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    const float s0 = 2.0f, t0 = 3.0f + 1.0f; // t / 32 plus one row for the quarter pixel
    // The rectangle spans 32 by 16 quarter pixels, so s runs from 2 to 10 and t from 4 to 8.
    const float s1 = s0 + 8.0f, t1 = t0 + 4.0f;
    const float expected[12] = {s0, t0, s1, t0, s0, t1, s1, t1, s1, t0, s0, t1};
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(data.triTcFloats[i], expected[i]);
    }
    const VE64::FramebufferPair& pair = workload().fbPairs[0];
    EXPECT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].type, VE64::Projection::Rectangle);
    EXPECT_FALSE(pair.drawColorRect.isNull());
}

TEST_F(RDPTest, ImageChangesAndDrawnReadsCloseThePair) {
    drawRows(0x100000, 0, 10);
    state.flush();
    ASSERT_EQ(workload().fbPairCount, 1u);

    rdp().setColorImage(0, 2, 320, 0x100000); // unchanged: same pair
    rdp().fillRect(0, 0, 4, 4);
    state.flush();
    EXPECT_EQ(workload().fbPairCount, 1u);

    // Rows 10 and below were not drawn; row 9 was.
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 10);
    // Loads 64 texels of 16 bits, 128 bytes. Starting at row 10, they begin exactly where the
    // drawn bytes end, which doesn't count as an overlap.
    rdp().loadBlock(0, 0, 0, 63, 0);
    EXPECT_EQ(workload().fbPairSubmitted, 0u);
    rdp().setTextureImage(0, 2, 320, 0x100000 + 640 * 9);
    rdp().loadBlock(0, 0, 0, 63, 0);
    EXPECT_EQ(workload().fbPairSubmitted, 1u);
    EXPECT_EQ(workload().fbPairs[0].flushReason, VE64::FramebufferPair::FlushReason::SamplingFromColorImage);

    // The colour image is still the same, but the pair was submitted by the load, so this draw has
    // to open a second one.
    rdp().fillRect(0, 0, 4, 4);
    EXPECT_EQ(workload().fbPairCount, 2u);
}

TEST_F(RDPTest, OverlapLogPrintsTheFirst256Loads) {
    ve64_test::ScopedEnvironment log("VE64_QMR_FB_OVERLAP_LOG", "1");
    drawRows(0x100000, 0, 10);
    state.flush();
    // Submitted before the loads, so that they find a framebuffer to overlap.
    state.submitFramebufferPair(VE64::FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    testing::internal::CaptureStderr();
    rdp().setTextureImage(0, 2, 320, 0x100000);
    rdp().setTile(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 300; i++) {
        rdp().loadBlock(0, 0, 0, 63, 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ve64_test::countLines(err, "[VE64] TMEM load overlaps tracked FB:"), 256u);
    // Ten rows of 640 bytes are 0x1900, and the load's 64 texels are 0x80 bytes; both ranges
    // exclude their end.
    EXPECT_NE(err.find("[VE64] TMEM load overlaps tracked FB: fb=[100000,101900) w=320 h=10(max 10) "
                       "load=[100000,100080)\n"),
              std::string::npos);
}

} // namespace
