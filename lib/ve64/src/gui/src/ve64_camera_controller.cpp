/*
 * Turns mouse drags into edits of the camera's pair of matrices. moveCursor measures a drag as a
 * fraction of the window and passes it on as a shift or a turn. A shift edits the view matrix and
 * inverts the result, while a turn or a look-at edits the inverse and derives the view matrix from
 * that.
 */
#include "gui/ve64_camera_controller.h"

#include <cmath>

#include <SDL_scancode.h>
#include <imgui.h>

#include "common/ve64_math.h"

namespace VE64 {

void CameraController::moveCursor(DebuggerCamera& camera, hlslpp::int2 cursorPos, hlslpp::int2 windowSize) {
    const hlslpp::int2 previous = lastCursor;
    lastCursor = cursorPos;
    if (ImGui::GetCurrentContext() == nullptr) {
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (!camera.isEnabled() || io.WantCaptureMouse || !io.MouseDown[ImGuiMouseButton_Middle]) {
        return;
    }
    if (windowSize.x == 0 || windowSize.y == 0) {
        return;
    }
    const bool altDown = io.KeysDown[SDL_SCANCODE_LALT];
    const bool ctrlDown = io.KeysDown[SDL_SCANCODE_LCTRL];
    // The speed grows with the depth range: planes at 10 and 1010 give 200, so a drag across half
    // the window's width pans by 100 units.
    const float speed = (camera.farPlane - camera.nearPlane) / 5.0f;
    const float dx = float(cursorPos.x - previous.x) / float(windowSize.x);
    const float dy = float(cursorPos.y - previous.y) / float(windowSize.y);
    if (ctrlDown) {
        movePerspective(camera, hlslpp::float3(0.0f, 0.0f, speed * (dx + dy)));
    } else if (altDown) {
        rotatePerspective(camera, 5.0f * dx, 5.0f * dy);
    } else {
        // Window y grows downwards and camera y upwards, hence the minus.
        movePerspective(camera, hlslpp::float3(speed * dx, -speed * dy, 0.0f));
    }
}

void CameraController::movePerspective(DebuggerCamera& camera, hlslpp::float3 delta) {
    camera.viewMatrix = hlslpp::mul(camera.viewMatrix, matrixTranslation(delta));
    camera.invViewMatrix = hlslpp::inverse(camera.viewMatrix);
}

void CameraController::rotatePerspective(DebuggerCamera& camera, float yaw, float pitch) {
    const hlslpp::float3x3 Y = matrixRotationY(yaw);
    const hlslpp::float3x3 X = matrixRotationZ(pitch);
    const hlslpp::float3x3 C = extract3x3(camera.invViewMatrix);
    const hlslpp::float3x3 R = hlslpp::mul(hlslpp::mul(X, C), Y);
    // Only the axes are replaced; the position in the last row stays, so the camera turns on the
    // spot.
    for (int row = 0; row < 3; row++) {
        camera.invViewMatrix[row].x = R[row].x;
        camera.invViewMatrix[row].y = R[row].y;
        camera.invViewMatrix[row].z = R[row].z;
    }
    camera.viewMatrix = hlslpp::inverse(camera.invViewMatrix);
}

void CameraController::lookAtPerspective(DebuggerCamera& camera, hlslpp::float3 position, hlslpp::float3 target) {
    const hlslpp::float3 z = hlslpp::normalize(position - target);
    // cross((0, 1, 0), z), which vanishes when z lies along y.
    const hlslpp::float3 side(z.z, 0.0f, -z.x);
    const hlslpp::float3 x = hlslpp::length(side) > 0.0f ? hlslpp::normalize(side) : hlslpp::float3(1.0f, 0.0f, 0.0f);
    // Looking straight down, z is (0, 1, 0) and x is (1, 0, 0), which makes y (0, 0, -1).
    const hlslpp::float3 y = hlslpp::normalize(hlslpp::cross(z, x));
    camera.invViewMatrix = hlslpp::float4x4(hlslpp::float4(x, 0.0f), hlslpp::float4(y, 0.0f), hlslpp::float4(z, 0.0f),
                                            hlslpp::float4(position, 1.0f));
    camera.viewMatrix = hlslpp::inverse(camera.invViewMatrix);
}

} // namespace VE64
