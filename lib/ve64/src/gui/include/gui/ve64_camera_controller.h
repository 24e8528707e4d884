// Moves the debugger's free camera with the mouse. Matrices use row vectors (v' = v·M):
// the inverse view's rows are the camera's axes and, last, its position in the world.
// Every operation keeps invViewMatrix the inverse of viewMatrix and leaves the
// projection, planes, field of view and enabled flag alone.
// Called on the thread that builds the inspector's frame; moveCursor reads the input of
// ImGui's current context.
#pragma once

#include <hlslmath/hlslmath.h>

#include "hle/ve64_debugger_records.h"

namespace VE64 {

class CameraController {
public:
    // While the camera is enabled, ImGui does not want the mouse and the middle button is
    // down: the drag since the last call pans (the scene follows the cursor), dollies
    // with left Ctrl, or turns with left Alt. A window side of 0 moves nothing. The
    // cursor is remembered in every case, so that a new drag starts without a jump.
    void moveCursor(DebuggerCamera& camera, hlslpp::int2 cursorPos, hlslpp::int2 windowSize);
    // Shifts the scene by delta in camera space.
    void movePerspective(DebuggerCamera& camera, hlslpp::float3 delta);
    // Yaw about the world's y axis, pitch about the camera's own x axis.
    void rotatePerspective(DebuggerCamera& camera, float yaw, float pitch);
    // Looking straight up or down the y axis, the camera's x axis is the world's.
    void lookAtPerspective(DebuggerCamera& camera, hlslpp::float3 position, hlslpp::float3 target);

    hlslpp::int2 lastCursor = hlslpp::int2(0, 0);
};

} // namespace VE64
