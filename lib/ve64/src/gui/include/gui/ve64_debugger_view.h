// The renderer's debugger: it looks at the last recorded workload, pauses the game,
// chooses what the renderer shows (a framebuffer pair's colour or depth image, the first
// n draw calls, the interpolation weight of a repeated frame), tints draw calls by
// transform group or by native-sampler use, picks draw calls under a right click and
// lists them in a popup, switches to the free camera, reads out every recorded value of
// the frame, replaces textures of a folder pack, starts draw-call presets and dumps a
// draw call's TMEM and shaders.
// Used on the graphics thread only, inside the inspector's ImGui frame; the pure parts
// (picking, the colouring pass, the names, the texts, the keys) need no ImGui context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_replacement_database.h"
#include "hle/ve64_debugger_records.h"
#include "hle/ve64_framebuffer_manager.h"
#include "hle/ve64_vi.h"
#include "hle/ve64_workload.h"
#include "ruzid/render_types.h"

namespace VE64 {

class RenderWorker;
struct DrawCallKey;

// What the debugger reads and edits of the texture cache. The renderer state hands it
// the cache; tests hand it a fake. Called on the graphics thread, inside the frame.
class DebuggerTextures {
public:
    virtual ~DebuggerTextures() = default;
    // Whether the packs were loaded as one folder, whose database may be edited.
    virtual bool singleDirectory() = 0;
    // The hashing scheme of the loaded database.
    virtual uint32_t hashVersion() = 0;
    // The folder of the first loaded pack; empty when none is loaded.
    virtual std::filesystem::path firstPackDirectory() = 0;
    // The resolved replacement maps, one per loaded pack in load order.
    virtual uint32_t packCount() = 0;
    virtual std::optional<ReplacementResolvedPath> resolvedPath(uint32_t pack, uint64_t hash) = 0;
    virtual void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) = 0;
    virtual void setReplacementShift(uint64_t hash, ReplacementShift shift) = 0;
    virtual void setReplacementOperation(uint64_t hash, ReplacementOperation operation) = 0;
    // The stored TMEM bytes of the texture cached for the hash, used in that frame;
    // false when none is cached.
    virtual bool tmemBytes(uint64_t hash, uint64_t submissionFrame, std::vector<uint8_t>& bytes) = 0;
};

// The entry that replaces the hash: the last loaded pack's wins; only entries that name
// their texture's hash count.
std::optional<ReplacementResolvedPath> findReplacement(DebuggerTextures& textures, uint64_t hash);
// The chosen image relative to the pack's folder with '/' separators, or nothing when it
// does not lie inside that folder (a path leading out of it would name a file beside
// the pack).
std::optional<std::string> replacementRelativePath(const std::filesystem::path& image,
                                                   const std::filesystem::path& packDirectory);
// What the "Replace" button came to; the first three open their popups.
enum class ReplaceResult { DirectoryOnly, Outdated, Error, Cancelled, Added };
// Replaces the hash's texture with an image that chooseImage asks for, only when the
// pack is one folder whose database is new enough.
ReplaceResult replaceTexture(DebuggerTextures& textures, uint64_t hash, ReplacementShift shift,
                             const std::function<std::string()>& chooseImage);
// "Hash: 0x" and the hash as 16 lower-case hexadecimal digits.
std::string replacementHashText(uint64_t hash);
// The shift a tile's replacement starts with: none for point sampling or copy mode,
// else automatic.
ReplacementShift tileReplacementShift(const DrawCall& call);
// The key "Create draw call mod" starts a preset with: the call's tiles' hash fields in
// order (tile-copy ids included, at most eight, 0 for none), its combiner, other mode
// and geometry mode.
void fillDrawCallModKey(const DrawCall& call, const DrawData& drawData, DrawCallKey& key);
// Writes a dump, replacing the file; false, with a line naming the path on standard
// error, when it cannot be written.
bool writeDumpFile(const std::filesystem::path& path, std::string_view bytes, bool binary);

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

    // Draws the debugger into the current ImGui window and applies the user's actions.
    // newPresetRequested is false on return unless "Create draw call mod" filled
    // newPresetKey. The worker and the window are not used.
    void inspect(RenderWorker* worker, const VI& vi, Workload& workload, FramebufferManager& framebufferManager,
                 DebuggerTextures& textures, DrawCallKey& newPresetKey, bool& newPresetRequested,
                 ruzid::RenderWindow window);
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

private:
    struct ViewContext {
        const VI& vi;
        Workload& workload;
        FramebufferManager& framebufferManager;
        DebuggerTextures& textures;
        DrawCallKey& newPresetKey;
        bool& newPresetRequested;
    };

    void drawViews(ViewContext& c);
    void drawPair(ViewContext& c, uint32_t pairIndex);
    void drawProjection(ViewContext& c, uint32_t pairIndex, uint32_t projectionIndex, bool pairHovered);
    void drawCall(ViewContext& c, uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                  bool projectionHovered);
    void drawTile(ViewContext& c, const GameCall& call, uint32_t tileIndex);
    // One tree node per entry of a call's range of a workload list (loads or tiles),
    // each under the ID of its number in the call; a focus opens the focused entry only
    // and scrolls to it.
    void focusNodes(uint32_t start, uint32_t count, size_t listSize, int32_t focusIndex, const char* id,
                    const char* label, const std::function<void(size_t)>& draw);
    void replacementWidget(DebuggerTextures& textures, uint64_t hash, ReplacementShift shift);
    // Tints the draw calls of a projection, from `first`, at most `count`.
    void highlightCalls(Workload& workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t first = 0,
                        uint32_t count = UINT32_MAX) const;
};

} // namespace VE64
