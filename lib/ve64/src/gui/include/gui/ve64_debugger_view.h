// The renderer's debugger: it looks at the last recorded workload, pauses the game,
// chooses what the renderer shows (a framebuffer pair's colour or depth image, the first
// n draw calls, the interpolation weight of a repeated frame), tints draw calls by
// transform group or by native-sampler use, picks draw calls under a right click and
// lists them in a popup, and switches to the free camera.
// Used on the graphics thread only, inside the inspector's ImGui frame; the pure parts
// (picking, the colouring pass, the names) need no ImGui context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "hle/ve64_debugger_records.h"
#include "hle/ve64_workload.h"

namespace VE64 {

// Highlight colours, packed once at start-up with the colour converter.
extern const uint32_t MatrixGroupIgnoredColor;
extern const hlslpp::float4 MatrixGroupAutoColorBase;
extern const hlslpp::float4 MatrixGroupAssignedColorBase;
extern const uint32_t NativeSamplerNoneColor;
extern const uint32_t NativeSamplerAnyColor;
extern const uint32_t NativeSamplerAllColor;
extern const uint32_t NativeSamplerIgnoredColor;
extern const uint32_t HoverHighlightColor;

// The tint of a draw call whose smallest model matrix is `matrixIndex` in the transform
// group `groupId`: ignored groups grey, unassigned ones blue from the matrix index,
// assigned ones red from the group id.
uint32_t transformGroupColor(uint32_t groupId, uint32_t matrixIndex);
// The tint of a draw call with `tileCount` tiles of which `nativeCount` sample natively.
uint32_t nativeSamplerColor(uint32_t tileCount, uint32_t nativeCount);

struct FrameStatistics {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t synchronizations = 0; // the last pair always synchronises
};

class DebuggerInspector {
public:
    struct CallIndices {
        uint32_t framebufferPairIndex = 0;
        uint32_t projectionIndex = 0;
        uint32_t drawCallIndex = 0;
        auto operator<=>(const CallIndices&) const = default;
    };

    // Draws the debugger's controls into the current ImGui window and applies them.
    void inspect(Workload& workload);
    // Draws the pick popup while it is open; true while a focus waits to be shown.
    bool checkPopup(Workload& workload);
    // Opens the pick popup over the draw calls under the cursor, given in the game
    // framebuffer's pixels (origin top-left). Nothing happens when nothing is hit.
    void rightClick(const Workload& workload, hlslpp::float2 cursor);
    // Enables the free camera and loads it from that projection's estimated matrices;
    // an index past the workload's lists only enables it.
    void enableFreeCamera(const Workload& workload, uint32_t framebufferPairIndex, uint32_t projectionIndex);
    // Enables the free camera from the last pair that holds a perspective projection;
    // with none the camera keeps the matrices it holds.
    void enableFreeCamera(const Workload& workload);
    void highlightDrawCall(Workload& workload, CallIndices call) const;
    static std::string framebufferPairName(const Workload& workload, uint32_t framebufferPairIndex);
    static std::string projectionName(const Workload& workload, uint32_t framebufferPairIndex,
                                      uint32_t projectionIndex);
    // The popup entry's label, or nothing when the entry is not in the workload.
    static std::optional<std::string> popupLabel(const Workload& workload, CallIndices call);

    // The draw calls under the cursor, nearest first, each once.
    static std::vector<CallIndices> pick(const Workload& workload, hlslpp::float2 cursor);
    // Writes every draw call's highlight colour from the tint switches (the hovered
    // call keeps its own), derives the viewed image's address and counts the frame.
    FrameStatistics colorDrawCalls(Workload& workload);
    // Focuses what a warning names: a load operation or tile opens in the last draw call
    // whose range holds it, a draw-call warning opens that call.
    void focusWarning(const Workload& workload, const CommandWarning& warning);
    // Limits the view indices to what the workload holds.
    void clampViews(const Workload& workload);

    bool framebufferSelected() const { return renderer.viewFramebufferIndex >= 0; }

    int32_t focusLoadIndex = -1;
    int32_t focusTileIndex = -1;
    CallIndices focusCall;
    // The popup entry under the mouse; nothing hovered is its own state, so the first
    // draw call is tinted like any other while the mouse is elsewhere.
    std::optional<CallIndices> hoveredCall;
    bool focusPending = false;
    std::vector<CallIndices> popupCalls;
    bool paused = false; // the game is paused; the last workload and present repeat
    // Copied as one block into every queued workload, with the camera.
    DebuggerRenderer renderer;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
};

} // namespace VE64
