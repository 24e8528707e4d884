// The free camera's mouse moves: when a drag moves it and by how much, and that every
// move keeps the inverse view the inverse of the view.
#include "gui/ve64_camera_controller.h"

#include <cmath>

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "common/ve64_math.h"

namespace {

using hlslpp::float3;
using hlslpp::float4x4;
using hlslpp::int2;
using VE64::CameraController;
using VE64::DebuggerCamera;

// moveCursor reads the input of ImGui's current context; each test gets its own.
class CameraControllerTest : public ::testing::Test {
protected:
    // previous is declared before context, so it takes the current context before CreateContext
    // runs. That order matters because CreateContext makes its context current when there was
    // none, and the destructor would then restore a destroyed context.
    CameraControllerTest() : previous(ImGui::GetCurrentContext()), context(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context);
        camera.setEnabled(true);
        camera.viewMatrix = float4x4::identity();
        camera.invViewMatrix = float4x4::identity();
    }
    // Destroying the current context leaves none current, so the earlier one, which may be null,
    // is put back afterwards.
    ~CameraControllerTest() override {
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }

    // Writes the raw input arrays directly, and no ImGui frame runs here, so the values last until
    // the next call. All three entries are set each time, so a key held in one case is released in
    // the next.
    void hold(bool middle, bool alt = false, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[ImGuiMouseButton_Middle] = middle;
        io.KeysDown[SDL_SCANCODE_LALT] = alt;
        io.KeysDown[SDL_SCANCODE_LCTRL] = ctrl;
    }

    // A drag from the window's top-left corner to `to`.
    void drag(int2 to, int2 window = int2(640, 480)) {
        // With the last cursor at the corner, `to` is the whole movement: (320, 240) in a window
        // of 640 by 480 is half of each side.
        controller.lastCursor = int2(0, 0);
        controller.moveCursor(camera, to, window);
    }

    // A tolerance of 0 asks for equal values. A NaN fails with any tolerance, because no
    // comparison with it holds.
    static void expectNear(const float4x4& actual, const float4x4& expected, float tolerance = 1e-4f) {
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
            }
        }
    }

    void expectInverses() const {
        expectNear(hlslpp::mul(camera.viewMatrix, camera.invViewMatrix), float4x4::identity());
    }

    ImGuiContext* previous;
    ImGuiContext* context;
    DebuggerCamera camera;
    CameraController controller;
};

TEST_F(CameraControllerTest, WithoutADragOnlyTheCursorIsRemembered) {
    const struct {
        const char* name;
        bool middle, enabled, imguiHasMouse;
        int2 window;
    } cases[] = {
        {"middle button up", false, true, false, int2(640, 480)},
        {"camera disabled", true, false, false, int2(640, 480)},
        {"ImGui owns the mouse", true, true, true, int2(640, 480)},
        {"window without width", true, true, false, int2(0, 480)},
        {"window without height", true, true, false, int2(640, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.setEnabled(c.enabled);
        // The camera is shared by the cases, so each starts again from identity matrices.
        camera.viewMatrix = float4x4::identity();
        camera.invViewMatrix = float4x4::identity();
        hold(c.middle);
        // ImGui sets this flag itself in NewFrame. Without a frame the value written here is the
        // one that moveCursor finds.
        ImGui::GetIO().WantCaptureMouse = c.imguiHasMouse;
        drag(int2(320, 100), c.window);
        EXPECT_EQ(controller.lastCursor.x, 320);
        EXPECT_EQ(controller.lastCursor.y, 100);
        expectNear(camera.viewMatrix, float4x4::identity(), 0.0f);
        expectNear(camera.invViewMatrix, float4x4::identity(), 0.0f);
        // Dividing the movement by a window side of 0 would put an infinity or a NaN into the
        // translation row.
        EXPECT_TRUE(std::isfinite(camera.viewMatrix[3].x));
    }
}

TEST_F(CameraControllerTest, AFullWidthDragPansTheSceneByAFifthOfTheDepthRange) {
    // Near 1, far 1000: 999 / 5 = 199.8 per window side.
    const struct {
        const char* name;
        int2 to;
        bool alt, ctrl;
        float3 shift;
    } cases[] = {
        {"right", int2(640, 0), false, false, float3(199.8f, 0.0f, 0.0f)},
        {"down", int2(0, 480), false, false, float3(0.0f, -199.8f, 0.0f)},
        {"left Ctrl dollies", int2(320, 240), false, true, float3(0.0f, 0.0f, 199.8f)},
        {"left Ctrl wins over left Alt", int2(640, 0), true, true, float3(0.0f, 0.0f, 199.8f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.viewMatrix = float4x4::identity();
        camera.invViewMatrix = float4x4::identity();
        // Both dolly cases expect one full step: 320/640 + 240/480 = 1 and 640/640 + 0/480 = 1,
        // each times 199.8. A pan to the right and a pan down have opposite signs.
        hold(true, c.alt, c.ctrl);
        drag(c.to);
        // The world's origin seen from the camera.
        const hlslpp::float4 origin = hlslpp::mul(hlslpp::float4(0, 0, 0, 1), camera.viewMatrix);
        EXPECT_NEAR(origin.x, c.shift.x, 1e-3f);
        EXPECT_NEAR(origin.y, c.shift.y, 1e-3f);
        EXPECT_NEAR(origin.z, c.shift.z, 1e-3f);
        // A pan or dolly turns nothing.
        for (int r = 0; r < 3; r++) {
            // The first three rows hold the rotation, so they must stay exactly as they were; the
            // shift belongs in the fourth row.
            for (int col = 0; col < 4; col++) {
                EXPECT_EQ(camera.viewMatrix[r][col], float4x4::identity()[r][col]);
            }
        }
        expectInverses();
    }
}

TEST_F(CameraControllerTest, LeftAltTurnsFiveRadiansPerWindowSide) {
    // The full width gives 640/640 * 5 = 5 radians. The inverse view starts as identity, so
    // afterwards its upper rows are the turn itself. The sine of 5 is about -0.959, so a turn the
    // other way would differ in sign.
    hold(true, true);
    drag(int2(640, 0));
    const hlslpp::float3x3 yaw = VE64::matrixRotationY(5.0f);
    for (int r = 0; r < 3; r++) {
        EXPECT_NEAR(camera.invViewMatrix[r].x, yaw[r].x, 1e-5f);
        EXPECT_NEAR(camera.invViewMatrix[r].y, yaw[r].y, 1e-5f);
        EXPECT_NEAR(camera.invViewMatrix[r].z, yaw[r].z, 1e-5f);
    }
    expectInverses();
}

TEST_F(CameraControllerTest, RotationKeepsThePositionAndPitchesAboutTheCameraAxis) {
    camera.invViewMatrix[3] = hlslpp::float4(3, 4, 5, 1);
    // The view is derived from the inverse view, so the two agree before the turn.
    camera.viewMatrix = hlslpp::inverse(camera.invViewMatrix);
    controller.rotatePerspective(camera, 0.0f, 0.5f);
    const hlslpp::float3x3 pitch = VE64::matrixRotationZ(0.5f);
    for (int r = 0; r < 3; r++) {
        EXPECT_NEAR(camera.invViewMatrix[r].y, pitch[r].y, 1e-5f);
        EXPECT_NEAR(camera.invViewMatrix[r].z, pitch[r].z, 1e-5f);
    }
    // Compared exactly: the turn is about the camera's own position, while one about the world's
    // origin would carry (3, 4, 5) elsewhere.
    EXPECT_EQ(camera.invViewMatrix[3].x, 3.0f);
    EXPECT_EQ(camera.invViewMatrix[3].y, 4.0f);
    EXPECT_EQ(camera.invViewMatrix[3].z, 5.0f);
    expectInverses();
}

TEST_F(CameraControllerTest, LookAtPlacesTheCameraAndStaysFiniteAlongY) {
    const struct {
        const char* name;
        float3 position, target;
        float3 xAxis, zAxis;
    } cases[] = {
        {"along z", float3(0, 0, 10), float3(0, 0, 0), float3(1, 0, 0), float3(0, 0, 1)},
        {"along x", float3(10, 2, 2), float3(0, 2, 2), float3(0, 0, -1), float3(1, 0, 0)},
        {"straight down", float3(0, 10, 0), float3(0, 0, 0), float3(1, 0, 0), float3(0, 1, 0)},
        {"straight up", float3(0, -10, 0), float3(0, 0, 0), float3(1, 0, 0), float3(0, -1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The z axis points from the target to the camera: from (0, 2, 2) to (10, 2, 2) it is (1,
        // 0, 0), and y cross z gives the x axis (0, 0, -1). Straight up or down that cross product
        // is zero and normalizing it would give NaN, so (1, 0, 0) is expected instead.
        controller.lookAtPerspective(camera, c.position, c.target);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(camera.invViewMatrix[0][i], c.xAxis[i], 1e-5f);
            EXPECT_NEAR(camera.invViewMatrix[2][i], c.zAxis[i], 1e-5f);
            EXPECT_EQ(camera.invViewMatrix[3][i], c.position[i]);
            for (int r = 0; r < 4; r++) {
                EXPECT_TRUE(std::isfinite(camera.viewMatrix[r][i]));
            }
        }
        EXPECT_TRUE(camera.isEnabled());
        expectInverses();
    }
}

} // namespace
