/*
 * Checks how raw VI register values turn into a framebuffer size, address, scale and visibility,
 * and how a history of them yields a logical rate. The tests start from a ready 320x240 or 640x480
 * mode and change single registers, so each expectation hangs on one field. Degenerate values must
 * give zero sizes or an invisible VI instead of a bad division.
 */
#include "hle/ve64_vi.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "test_support/vi_modes.h"

namespace {

using VE64::VI;
using VE64::VIHistory;
using test_support::vi_modes::progressive320;
using test_support::vi_modes::serrated640;

TEST(VI, FramebufferSize) {
    EXPECT_EQ(progressive320().fbSize(), hlslpp::uint2(320, 240));
    EXPECT_EQ(serrated640().fbSize(), hlslpp::uint2(640, 480));
    // Interlaced output narrower than the framebuffer halves its width.
    VI narrow = serrated640();
    narrow.h_start = (108u << 16) | 408u;
    EXPECT_EQ(narrow.fbSize().x, 320u);
    VI empty = progressive320();
    empty.width = 0;
    EXPECT_EQ(empty.fbSize(), hlslpp::uint2(0, 0));
    // Equal start and end leave no lines, and a start of 511 past an end of 37 must not wrap to a
    // huge height. Both dimensions become zero, although the horizontal registers are still good.
    VI noLines = progressive320();
    noLines.v_start = (37u << 16) | 37u;
    EXPECT_EQ(noLines.fbSize(), hlslpp::uint2(0, 0));
    VI reversed = progressive320();
    reversed.v_start = (511u << 16) | 37u;
    EXPECT_EQ(reversed.fbSize(), hlslpp::uint2(0, 0));
}

TEST(VI, ZeroScaleIsNotVisibleAndDoesNotDivide) {
    for (bool zeroX : {true, false}) {
        SCOPED_TRACE(zeroX ? "x" : "y");
        VI vi = serrated640();
        (zeroX ? vi.x_scale : vi.y_scale) = 0x0AB0000; // Offset set, scale 0.
        EXPECT_FALSE(vi.visible());
        EXPECT_EQ(vi.fbSize(), hlslpp::uint2(0, 0));
        EXPECT_TRUE(std::isinf(zeroX ? vi.xScaleFloat() : vi.yScaleFloat()));
    }
    EXPECT_TRUE(progressive320().visible());
}

TEST(VI, VisibilityAddressAndScales) {
    VI vi = progressive320();
    EXPECT_EQ(vi.fbSiz(), 2u);
    EXPECT_EQ(vi.fbAddress(), 0x100000u);
    // 0x100 is 256, less than one line of 320 16-bit pixels (640 bytes), so the address must stay
    // at the origin and not wrap below zero.
    vi.origin = 0x100;
    EXPECT_EQ(vi.fbAddress(), 0x100u);
    vi.h_start = 0;
    EXPECT_FALSE(vi.visible());
    vi = progressive320();
    vi.status = 0;
    EXPECT_FALSE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 0u);
    EXPECT_EQ(vi.fbAddress(), vi.origin);
    vi.status = 1;
    EXPECT_EQ(vi.fbSiz(), 0u);

    // 32-bit interlaced output on the odd field starts two lines back.
    VI odd = serrated640();
    odd.origin = 0x200000;
    odd.current = 1;
    EXPECT_EQ(odd.fbSiz(), 3u);
    EXPECT_EQ(odd.fbAddress(), 0x200000u - 2 * 640 * 4);
    // An even current line steps back one line of 640 * 4 = 2560 bytes, the odd one above twice
    // that.
    odd.current = 2;
    EXPECT_EQ(odd.fbAddress(), 0x200000u - 640 * 4);

    VI s = progressive320();
    // The low half is the scale and the high half the offset: 0x200 is 512, giving 1024 / 512 =
    // 2.0 and 512 / 1024 = 0.5.
    s.x_scale = (0x200u << 16) | 0x200u;
    EXPECT_EQ(s.xScaleFloat(), 2.0f);
    EXPECT_EQ(s.yScaleFloat(), 1.0f);
    EXPECT_EQ(s.xOffsetFloat(), 0.5f);
    EXPECT_EQ(s.yOffsetFloat(), 0.0f);
    EXPECT_EQ(s.gamma(), 1.0f);
    s.status |= 1u << 3;
    EXPECT_EQ(std::bit_cast<uint32_t>(s.gamma()), 0x3EE8BA2Eu);
    EXPECT_EQ(s.cropRectangle(), hlslpp::float4(0, 0, 1, 1));
}

TEST(VI, CompatibilityLooksOnlyAtTheShape) {
    const VI a = progressive320();
    VI b = a;
    b.origin = 0x300000;
    b.status = 3;
    // The mask touches bits 10-15 and 26-31, leaving the ten-bit start and end intact.
    b.h_start |= 0xFC00FC00u; // Bits outside the fields.
    EXPECT_TRUE(a.compatibleWith(b));
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != a);
    b = a;
    b.y_scale = 0x800;
    EXPECT_FALSE(a.compatibleWith(b));
    b = a;
    b.width = 640;
    EXPECT_FALSE(a.compatibleWith(b));
}

TEST(VIHistory, EntriesAndLogicalRate) {
    VIHistory history;
    EXPECT_EQ(history.logicalRateFromFactors(), 0u);
    VI vi = progressive320();
    history.pushVI(vi, 10);
    vi.origin = 0x200000;
    history.pushVI(vi, 11);
    EXPECT_EQ(history.top().frameCounter, 11u);
    EXPECT_EQ(history.top().vi.origin, 0x200000u);
    for (int i = 0; i < 3; i++) {
        history.pushFactor(2);
    }
    EXPECT_EQ(history.logicalRateFromFactors(), 30u);
    // One differing factor among the recent ones leaves no agreed rate, so the result drops from
    // 30 to 0.
    history.pushFactor(3);
    EXPECT_EQ(history.logicalRateFromFactors(), 0u);
    VIHistory zeros;
    for (int i = 0; i < 3; i++) {
        zeros.pushFactor(0);
    }
    EXPECT_EQ(zeros.logicalRateFromFactors(), 0u);
}

} // namespace
