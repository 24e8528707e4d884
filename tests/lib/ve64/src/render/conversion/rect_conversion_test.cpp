#include <gtest/gtest.h>

#include "render/ve64_rect_conversion.h"

namespace {

using hlslpp::float2;
using VE64::FixedRect;
using VE64::NoRectOrigin;

struct RectCase {
    const char* name;
    FixedRect rect; // quarter pixels
    float2 scale;
    int32_t framebufferWidth;
    float invRatio;
    float extOrigin;
    int32_t misalignment;
    uint16_t leftOrigin, rightOrigin;
    ruzid::RenderRect expected;
};

TEST(ConvertFixedRect, ScalesSqueezesAndAlignsTheEdges) {
    const RectCase cases[] = {
        // Pixel edges (2, 2, 321, 241) at 1.5 wide: 3.0 floors to 3, 481.5 ceils to 482.
        {"no origins keep the pixel edges",
         {5, 8, 1283, 962},
         {1.5f, 1.0f},
         320,
         1.0f,
         0.0f,
         0,
         NoRectOrigin,
         NoRectOrigin,
         {3, 2, 482, 241}},
        // Origin 0 at 100 %: the left edge squeezes toward 0, then moves left by the
        // misalignment; the right edge squeezes around the centre and is not aligned.
        {"a left origin of 0 pins the left edge",
         {160, 0, 1280, 960},
         {2.0f, 2.0f},
         320,
         0.75f,
         1.0f,
         1,
         0,
         NoRectOrigin,
         {59, 0, 560, 480}},
        // -3 pixels x 1.5 floors to -5; -5 mod 2 is -1, so -5 - 1 + 1.
        {"a negative edge keeps the remainder's sign",
         {-12, 0, 40, 4},
         {1.5f, 2.0f},
         320,
         1.0f,
         1.0f,
         1,
         0,
         NoRectOrigin,
         {-5, 0, 15, 2}},
        // The rectangle's half width is 160 for 321 pixels: 80.5 floors to 80.
        {"odd width squeezes around the whole half",
         {4, 0, 1284, 4},
         {1.0f, 1.0f},
         321,
         0.5f,
         0.0f,
         0,
         NoRectOrigin,
         NoRectOrigin,
         {80, 0, 241, 1}},
        // No grid below a vertical scale of 0.5: 7 x 0.25 floors to 1 and stays.
        {"a vertical scale of 0.25 skips the alignment",
         {28, 0, 400, 40},
         {0.25f, 0.25f},
         320,
         1.0f,
         1.0f,
         0,
         0,
         0,
         {1, 0, 25, 3}},
        {"the null rectangle is empty", FixedRect(), {2.0f, 2.0f}, 320, 0.75f, 1.0f, 3, 0, 0, {0, 0, 0, 0}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ruzid::RenderRect r = VE64::convertFixedRect(c.rect, c.scale, c.framebufferWidth, c.invRatio, c.extOrigin,
                                                           c.misalignment, c.leftOrigin, c.rightOrigin);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(ConvertViewportRect, UsesTheExactHalfWidthAndTheUnroundedGrid) {
    struct Case {
        const char* name;
        FixedRect rect;
        float2 scale;
        int32_t framebufferWidth;
        float invRatio;
        float extOrigin;
        float misalignment;
        uint16_t leftOrigin, rightOrigin;
        ruzid::RenderViewport expected;
    };
    const Case cases[] = {
        // Around 160.5: 80.75 rounds to 81 (the rectangle above gives 80).
        {"odd width squeezes around the exact half",
         {4, 0, 1284, 4},
         {1.0f, 1.0f},
         321,
         0.5f,
         0.0f,
         0.0f,
         NoRectOrigin,
         NoRectOrigin,
         {81.0f, 0.0f, 160.0f, 1.0f, 0.0f, 1.0f}},
        // Origin 1024 at 50 %: 320 x 0.5 + 160 x 0.5 = 240; x1 = 300, on the grid of 2,
        // then 0.5 to the left; the right edge has no origin.
        {"an origin snaps to the vertical scale",
         {400, 40, 1200, 800},
         {3.0f, 2.0f},
         320,
         1.0f,
         0.5f,
         0.5f,
         1024,
         NoRectOrigin,
         {299.5f, 20.0f, 600.5f, 380.0f, 0.0f, 1.0f}},
        {"the null rectangle is empty",
         FixedRect(),
         {1.0f, 1.0f},
         320,
         1.0f,
         0.0f,
         0.0f,
         0,
         0,
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ruzid::RenderViewport v = VE64::convertViewportRect(
            c.rect, c.scale, c.framebufferWidth, c.invRatio, c.extOrigin, c.misalignment, c.leftOrigin, c.rightOrigin);
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.width, c.expected.width);
        EXPECT_FLOAT_EQ(v.height, c.expected.height);
        EXPECT_FLOAT_EQ(v.minDepth, 0.0f);
        EXPECT_FLOAT_EQ(v.maxDepth, 1.0f);
    }
}

} // namespace
