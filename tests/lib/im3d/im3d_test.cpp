// The 3D layer's geometry: ray-sphere hits, the world size of pixels, the recorded
// shapes with their state, and the translation gizmo's drag.
#include "im3d/im3d.h"

#include <gtest/gtest.h>

namespace {

using Im3d::Vec3;

class Im3dTest : public ::testing::Test {
protected:
    Im3dTest() {
        Im3d::AppData& app = Im3d::GetAppData();
        app = Im3d::AppData();
        app.viewOrigin = Vec3(0.0f, 0.0f, 10.0f);
        app.viewportSize = Im3d::Vec2(100.0f, 100.0f);
        app.projScaleY = 1.0f;
        Im3d::NewFrame();
    }
    ~Im3dTest() override {
        Im3d::GetAppData().keyDown[Im3d::Mouse_Left] = false;
        Im3d::EndFrame();
    }

    // One frame with the cursor ray from above the x axis at `x`, straight down.
    bool dragFrame(float x, bool down, float position[3]) {
        Im3d::AppData& app = Im3d::GetAppData();
        app.cursorRayOrigin = Vec3(x, 0.0f, 10.0f);
        app.cursorRayDirection = Vec3(0.0f, 0.0f, -1.0f);
        app.keyDown[Im3d::Mouse_Left] = down;
        Im3d::NewFrame();
        const bool moved = Im3d::GizmoTranslation("GizmoPosition", position);
        Im3d::EndFrame();
        return moved;
    }
};

TEST_F(Im3dTest, RaysHitSpheresInFrontOrAroundTheirOrigin) {
    const Im3d::Ray ray{Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f)};
    const struct {
        const char* name;
        Im3d::Sphere sphere;
        bool hit;
    } cases[] = {
        {"ahead", {Vec3(5.0f, 0.5f, 0.0f), 1.0f}, true},
        {"beside", {Vec3(5.0f, 2.0f, 0.0f), 1.0f}, false},
        {"behind", {Vec3(-5.0f, 0.0f, 0.0f), 1.0f}, false},
        {"around the origin", {Vec3(-0.5f, 0.0f, 0.0f), 1.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Im3d::Intersect(ray, c.sphere), c.hit);
    }
}

TEST_F(Im3dTest, PixelsCoverMoreWorldFurtherAway) {
    EXPECT_FLOAT_EQ(Im3d::PixelsToWorldSize(Vec3(0.0f, 0.0f, 0.0f), 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(Im3d::PixelsToWorldSize(Vec3(0.0f, 0.0f, -10.0f), 10.0f), 2.0f);
    Im3d::GetAppData().projOrtho = true;
    EXPECT_FLOAT_EQ(Im3d::PixelsToWorldSize(Vec3(0.0f, 0.0f, -10.0f), 10.0f), 0.1f);
}

TEST_F(Im3dTest, ShapesKeepTheStateTheyWereDrawnWith) {
    Im3d::SetColor(Im3d::Color(1.0f, 0.0f, 0.0f, 0.2f));
    Im3d::SetAlpha(0.5f);
    Im3d::PushEnableSorting(true);
    Im3d::DrawSphere(Vec3(1.0f, 2.0f, 3.0f), 4.0f, 64);
    Im3d::PopEnableSorting();
    Im3d::PopEnableSorting(); // one pop too many keeps the base entry
    Im3d::DrawLine(Vec3(), Vec3(1.0f, 0.0f, 0.0f), 5.0f, Im3d::Color(0.0f, 1.0f, 0.0f, 1.0f));
    Im3d::DrawCircle(Vec3(), Vec3(0.0f, 1.0f, 0.0f), 2.0f);
    const std::vector<Im3d::Shape>& shapes = Im3d::GetShapes();
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].color, Im3d::Color(1.0f, 0.0f, 0.0f, 0.5f)) << "alpha from SetAlpha";
    EXPECT_TRUE(shapes[0].sorted);
    EXPECT_EQ(shapes[0].detail, 64);
    EXPECT_EQ(shapes[1].size, 5.0f);
    EXPECT_FALSE(shapes[1].sorted);
    EXPECT_EQ(shapes[2].color, Im3d::Color(1.0f, 0.0f, 0.0f, 0.5f)) << "the line's colour was its own";
    Im3d::NewFrame();
    EXPECT_TRUE(Im3d::GetShapes().empty());
}

// Grabbing the x handle and moving the cursor moves the point by the ray's closest point
// on the axis; the other coordinates stay, and releasing lets go.
TEST_F(Im3dTest, TheGizmoDragsAlongTheGrabbedAxis) {
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The handle is 6.4 units long here (64 pixels at distance 10); grab it at x = 3.
    EXPECT_FALSE(dragFrame(3.0f, true, position));
    EXPECT_TRUE(dragFrame(5.0f, true, position));
    EXPECT_FLOAT_EQ(position[0], 2.0f);
    EXPECT_TRUE(dragFrame(1.5f, true, position));
    EXPECT_FLOAT_EQ(position[0], -1.5f);
    EXPECT_EQ(position[1], 0.0f);
    EXPECT_EQ(position[2], 0.0f);
    EXPECT_FALSE(dragFrame(1.5f, false, position));
    EXPECT_FALSE(dragFrame(10.0f, false, position));
    EXPECT_FLOAT_EQ(position[0], -1.5f);

    // Pressing away from every handle grabs nothing.
    float other[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(dragFrame(20.0f, true, other));
    EXPECT_FALSE(dragFrame(3.0f, true, other));
    EXPECT_EQ(other[0], 0.0f);
}

} // namespace
