/*
 * Covers the small helpers around a draw call: attribute names, the mask of changed attributes and
 * the test for unscaled rectangles. An attribute's numeric value doubles as its bit position in
 * the mask, so the numbers in these tables must stay in step with the enum.
 */
#include "hle/ve64_hle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VE64::DrawAttribute;
using VE64::DrawCall;
using VE64::DrawStatus;

TEST(DrawCall, AttributeNames) {
    const struct {
        uint32_t value;
        const char* name;
    } cases[] = {{0, "Zero"},      {1, "UID"},       {2, "Tris"},       {3, "Unknown"},       {5, "Scissor"},
                 {7, "Combine"},   {8, "Texture"},   {9, "OtherMode"},  {11, "GeometryMode"}, {12, "PrimColor"},
                 {13, "EnvColor"}, {14, "FogColor"}, {15, "FillColor"}, {16, "BlendColor"},   {18, "Lights"},
                 {21, "Unknown"},  {22, "Unknown"},  {25, "Unknown"},   {26, "Extended"},     {27, "Unknown"},
                 {100, "Unknown"}};
    // Values without a name give "Unknown" instead of failing, both in gaps such as 3 and far past
    // the end such as 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(std::string(DrawCall::attributeName(static_cast<DrawAttribute>(c.value))), c.name);
    }
}

TEST(DrawStatus, MarksAttributes) {
    DrawStatus status;
    EXPECT_FALSE(status.isChanged());
    status.setChanged(DrawAttribute::Scissor);
    status.setChanged(DrawAttribute::ExtendedRDPFlags);
    EXPECT_EQ(status.changed, (1u << 5) | (1u << 27));
    EXPECT_TRUE(status.isChanged(DrawAttribute::Scissor));
    EXPECT_FALSE(status.isChanged(DrawAttribute::Combine));
    status.reset();
    EXPECT_FALSE(status.isChanged());
    // The constant sets bits 0 to 27, and Zero is bit 0, so it counts as an attribute like the
    // others.
    EXPECT_TRUE(DrawStatus(0x0FFFFFFF).isChanged(DrawAttribute::Zero));
    // Values past 31 wrap onto the mask instead of shifting out of range.
    status.setChanged(static_cast<DrawAttribute>(37));
    // 37 modulo 32 is 5, the bit of Scissor, and the earlier reset left the rest of the mask
    // empty.
    EXPECT_EQ(status.changed, 1u << 5);
}

TEST(DrawCall, IdentityRectScale) {
    DrawCall call;
    // A default call has no steps set yet and must not pass as unscaled.
    EXPECT_FALSE(call.identityRectScale());
    const struct {
        int16_t dsdx, dtdy;
        bool identity;
    } cases[] = {{1024, 1024, true}, {-1024, 1024, true}, {1024, -1024, true}, {1024, 512, false}, {2048, 1024, false}};
    // A negative step on one axis still counts as identity, but both axes need a magnitude of
    // 1024.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dsdx << " " << c.dtdy);
        call.rectDsdx = c.dsdx;
        call.rectDtdy = c.dtdy;
        EXPECT_EQ(call.identityRectScale(), c.identity);
    }
}

} // namespace
