/*
 * Draws the ImGui debugger over one Workload and answers questions about it, such as which calls
 * lie under the cursor. A frame runs through inspect, which clamps the view sliders, lets
 * colorDrawCalls rewrite the tint of the calls in use, and then has drawViews descend from pairs
 * to projections to calls, tinting hovered ones on top. That order matters, because the coloring
 * pass overwrites earlier tints. The popup and the warning list both steer the tree through
 * focusCall, the load and tile focus indices and focusPending, which inspect clears once the tree
 * has been drawn. The free functions between the methods handle texture replacement, preset keys
 * and file dumps.
 */
#include "gui/ve64_debugger_view.h"

#include <SDL2/SDL_scancode.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <imgui.h>

#include "common/ve64_math.h"
#include "gui/ve64_debugger_texts.h"
#include "gui/ve64_file_dialog.h"
#include "hle/ve64_color_converter.h"
#include "preset/ve64_draw_call_key.h"
#include "render/ve64_raster_shader.h"

namespace VE64 {

namespace {

uint32_t pack(float r, float g, float b, float a) { return ColorConverter::RGBA32::toRGBA(hlslpp::float4(r, g, b, a)); }

// The counts in use, never past the storage behind them.
uint32_t pairCount(const Workload& w) { return std::min<uint32_t>(w.fbPairCount, uint32_t(w.fbPairs.size())); }
uint32_t projectionCount(const FramebufferPair& p) {
    return std::min<uint32_t>(p.projectionCount, uint32_t(p.projections.size()));
}
uint32_t callCount(const Projection& p) { return std::min<uint32_t>(p.gameCallCount, uint32_t(p.gameCalls.size())); }

// Counts calls in the same nested order that pick walks, so a running index there stays below this
// total. It also bounds the draw call slider.
uint32_t totalCallCount(const Workload& w) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < pairCount(w); i++) {
        const FramebufferPair& pair = w.fbPairs[i];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            total += callCount(pair.projections[j]);
        }
    }
    return total;
}

// The named call, or null when an index lies past the workload's lists; const or not
// as the workload is.
template <typename W>
auto findCall(W& w, DebuggerInspector::CallIndices c) -> decltype(&w.fbPairs[0].projections[0].gameCalls[0]) {
    // The checks run from the outer list to the inner one, since each list is reached through an
    // element of the one before. They use the counts in use, so an index that has storage behind
    // it but lies past the count still gives null.
    if (c.framebufferPairIndex >= pairCount(w)) {
        return nullptr;
    }
    auto& pair = w.fbPairs[c.framebufferPairIndex];
    if (c.projectionIndex >= projectionCount(pair)) {
        return nullptr;
    }
    auto& projection = pair.projections[c.projectionIndex];
    return c.drawCallIndex < callCount(projection) ? &projection.gameCalls[c.drawCallIndex] : nullptr;
}

// Corner n of a triangle as (x, y, depth); false when its data lies past the lists.
bool screenCorner(const DrawData& d, size_t vertex, hlslpp::float3& out) {
    // The positions hold four floats per vertex, and the division drops an incomplete last vertex.
    // Vertex 2, for example, reads floats 8, 9 and 10.
    if (vertex >= d.posScreen.size() / 4) {
        return false;
    }
    out = hlslpp::float3(d.posScreen[vertex * 4], d.posScreen[vertex * 4 + 1], d.posScreen[vertex * 4 + 2]);
    return true;
}

// Fetches the corners from one of two layouts. With a viewport, positions go through faceIndices
// into the screen positions; otherwise the corners lie unindexed in triPosFloats. On false, some
// corners may already have been written, so the caller must not use the array.
bool triangleCorners(const DrawData& d, const Projection& projection, const GameCall& call, uint32_t triangle,
                     hlslpp::float3 corners[3]) {
    for (uint32_t n = 0; n < 3; n++) {
        // Widened before the multiplication so that a large triangle number does not wrap in 32
        // bits. Triangle 2 covers positions 6, 7 and 8, counted from the call's own start.
        const size_t position = size_t(3) * triangle + n;
        if (projection.usesViewport()) {
            const size_t face = size_t(call.faceIndicesStart) + position;
            if (face >= d.faceIndices.size() || !screenCorner(d, d.faceIndices[face], corners[n])) {
                return false;
            }
        } else {
            const size_t vertex = size_t(call.rawVertexStart) + position;
            if (vertex >= d.triPosFloats.size() / 4) {
                return false;
            }
            const float* p = &d.triPosFloats[vertex * 4];
            corners[n] = hlslpp::float3(p[0], p[1], p[2]);
        }
    }
    return true;
}

// The depth of the first triangle of the call under the cursor within [0, 1].
std::optional<float> triangleHit(const DrawData& d, const Projection& projection, const GameCall& call,
                                 hlslpp::float2 cursor) {
    // Triangles are tried in list order and the first acceptable one decides, even if a later one
    // would be nearer. A triangle with missing data ends the search for the whole call instead of
    // being skipped.
    for (uint32_t t = 0; t < call.callDesc.triangleCount; t++) {
        hlslpp::float3 c[3];
        if (!triangleCorners(d, projection, call, t, c)) {
            return std::nullopt;
        }
        const hlslpp::float2 uv = barycentricCoordinates(cursor, c[0].xy(), c[1].xy(), c[2].xy());
        const float u = uv.x, v = uv.y;
        // Written as a negated test so that NaN coordinates, which a triangle without area could
        // give, count as a miss as well. The comparisons include zero and one, so a cursor exactly
        // on an edge is a hit.
        if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
            continue;
        }
        const float za = c[0].z, zb = c[1].z, zc = c[2].z;
        // Interpolates from corner 0, with u weighting corner 1 and v corner 2. For depths 0.2,
        // 0.6 and 0.4 with u = 0.5 and v = 0.25 this gives 0.2 + 0.2 + 0.05 = 0.45.
        const float depth = za + (zb - za) * u + (zc - za) * v;
        // A depth out of range does not end the loop, so a later triangle of the same call can
        // still be hit.
        if (depth >= 0.0f && depth <= 1.0f) {
            return depth;
        }
    }
    return std::nullopt;
}

// Counts the call's tiles that have a native sampler. A tile index past the list adds nothing to
// the count while tileCount stays as it is, so such a call cannot get the color for all tiles.
uint32_t callNativeSamplerColor(const DrawData& d, const DrawCall& call) {
    uint32_t native = 0;
    for (uint32_t t = 0; t < call.tileCount; t++) {
        const size_t index = size_t(call.tileIndex) + t;
        if (index < d.rdpTiles.size() && d.rdpTiles[index].nativeSampler != 0) {
            native++;
        }
    }
    return nativeSamplerColor(call.tileCount, native);
}

// Judges the call by its lowest world matrix alone, even if it uses several. The path goes from
// matrix to group index to group id, and a gap in either list yields 0, the same value
// colorDrawCalls writes for no tint.
uint32_t callTransformGroupColor(const DrawData& d, const DrawCall& call) {
    const uint32_t matrix = call.minWorldMatrix;
    if (matrix >= d.worldTransformGroupIndices.size()) {
        return 0;
    }
    const uint32_t group = d.worldTransformGroupIndices[matrix];
    if (group >= d.transformGroups.size()) {
        return 0;
    }
    return transformGroupColor(d.transformGroups[group].id, matrix);
}

// ImGui finds a popup by this name combined with the current ID stack, so rightClick and
// checkPopup must run at the same stack level or the popup opened by one is not found by the
// other.
constexpr const char* PopupName = "##popupCallindices";

} // namespace

const uint32_t MatrixGroupIgnoredColor = pack(0.25f, 0.25f, 0.25f, 0.5f);
// The two bases lean towards blue and red, and the random part added later mainly raises that same
// channel, which keeps automatic and assigned groups apart at a glance.
const hlslpp::float4 MatrixGroupAutoColorBase(0.0f, 0.0f, 0.25f, 0.5f);
const hlslpp::float4 MatrixGroupAssignedColorBase(0.25f, 0.0f, 0.0f, 0.5f);
const uint32_t NativeSamplerNoneColor = pack(0.75f, 0.25f, 0.25f, 0.5f);
const uint32_t NativeSamplerAnyColor = pack(0.25f, 0.25f, 0.75f, 0.5f);
const uint32_t NativeSamplerAllColor = pack(0.25f, 0.75f, 0.25f, 0.5f);
const uint32_t NativeSamplerIgnoredColor = pack(0.25f, 0.25f, 0.25f, 0.5f);
const uint32_t HoverHighlightColor = pack(1.0f, 0.0f, 1.0f, 0.5f);

// Group id 0 gets the fixed gray. NoGroup means that no id was assigned, so the matrix index seeds
// the color instead of the group id, and the matrices of such calls can be told apart.
uint32_t transformGroupColor(uint32_t groupId, uint32_t matrixIndex) {
    if (groupId == 0) {
        return MatrixGroupIgnoredColor;
    }
    const bool assigned = groupId != TransformGroup::NoGroup;
    uint32_t state = assigned ? groupId : matrixIndex;
    const float r1 = pseudoRandom(state);
    const float r2 = pseudoRandom(state);
    // With random values between 0 and 1, an assigned color has red from 0.25 to 1.0 and green up
    // to 0.25, while an automatic one has the same ranges for blue and green. Alpha stays at the
    // base's 0.5, because the added part has none.
    const hlslpp::float4 color = assigned
                                     ? MatrixGroupAssignedColorBase + hlslpp::float4(0.75f * r1, 0.25f * r2, 0.0f, 0.0f)
                                     : MatrixGroupAutoColorBase + hlslpp::float4(0.0f, 0.25f * r1, 0.75f * r2, 0.0f);
    return ColorConverter::RGBA32::toRGBA(color);
}

// With three tiles, a native count of 0 gives the None color, 1 or 2 gives Any and 3 gives All.
// The test for zero tiles has to come first, because 0 >= 0 would otherwise report All for a call
// without textures.
uint32_t nativeSamplerColor(uint32_t tileCount, uint32_t nativeCount) {
    if (tileCount == 0) {
        return NativeSamplerIgnoredColor;
    }
    if (nativeCount >= tileCount) {
        return NativeSamplerAllColor;
    }
    return nativeCount > 0 ? NativeSamplerAnyColor : NativeSamplerNoneColor;
}

std::string DebuggerInspector::framebufferPairName(const Workload&, uint32_t framebufferPairIndex) {
    return "Framebuffers #" + std::to_string(framebufferPairIndex);
}

// An index past the lists falls back to the None type, so a name comes back even for a projection
// that does not exist.
std::string DebuggerInspector::projectionName(const Workload& workload, uint32_t framebufferPairIndex,
                                              uint32_t projectionIndex) {
    uint32_t type = Projection::None;
    if (framebufferPairIndex < workload.fbPairs.size() &&
        projectionIndex < workload.fbPairs[framebufferPairIndex].projections.size()) {
        type = workload.fbPairs[framebufferPairIndex].projections[projectionIndex].type;
    }
    return std::string(Projection::typeName(type)) + " #" + std::to_string(projectionIndex);
}

// The lookup guards against indices kept from an earlier frame, since the workload may have shrunk
// while the popup stayed open. checkPopup skips entries that get no label.
std::optional<std::string> DebuggerInspector::popupLabel(const Workload& workload, CallIndices call) {
    if (findCall(workload, call) == nullptr) {
        return std::nullopt;
    }
    return framebufferPairName(workload, call.framebufferPairIndex) + " - " +
           projectionName(workload, call.framebufferPairIndex, call.projectionIndex) + " - Call #" +
           std::to_string(call.drawCallIndex);
}

// Tests the calls in use against the cursor and returns the hits nearest first. Triangles bring
// their interpolated depth, while rectangles have none here and get one made up from their place
// in the drawing order.
std::vector<DebuggerInspector::CallIndices> DebuggerInspector::pick(const Workload& workload, hlslpp::float2 cursor) {
    struct Hit {
        float depth;
        CallIndices call;
    };
    std::vector<Hit> hits;
    const float total = float(totalCallCount(workload));
    // Rectangles are tested in quarter pixels, so the cursor is scaled by four and rounded: 10.3
    // becomes 41.2 and then 41. Triangles use the unscaled cursor.
    const int32_t qx = int32_t(std::lround(4.0f * cursor.x));
    const int32_t qy = int32_t(std::lround(4.0f * cursor.y));
    // Counts calls across pairs and projections, including those that are not hit, so that it
    // stays in step with the total.
    uint32_t g = 0;
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < callCount(projection); k++, g++) {
                const GameCall& call = projection.gameCalls[k];
                if (projection.type == Projection::Rectangle) {
                    if (call.callDesc.rect.contains(qx, qy)) {
                        // Later rectangles get smaller depths and so sort in front of earlier
                        // ones. With four calls in total, the first gets 1.0 and the last 0.25.
                        // The total cannot be zero here, since the loop has reached a call.
                        hits.push_back({1.0f - float(g) / total, {i, j, k}});
                    }
                } else if (const std::optional<float> depth =
                               triangleHit(workload.drawData, projection, call, cursor)) {
                    hits.push_back({*depth, {i, j, k}});
                }
            }
        }
    }
    // The stable sort keeps calls of equal depth in workload order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    std::vector<CallIndices> calls;
    for (const Hit& hit : hits) {
        if (std::find(calls.begin(), calls.end(), hit.call) == calls.end()) {
            calls.push_back(hit.call);
        }
    }
    return calls;
}

// A click that hits nothing leaves the previous list and any open popup as they are. The list is
// stored before the popup opens, because checkPopup builds its entries from it.
void DebuggerInspector::rightClick(const Workload& workload, hlslpp::float2 cursor) {
    std::vector<CallIndices> calls = pick(workload, cursor);
    if (calls.empty()) {
        return;
    }
    popupCalls = std::move(calls);
    ImGui::OpenPopup(PopupName);
}

// Draws the popup and reports whether a focus request is waiting. The hovered call is cleared
// first, so its highlight lasts only as long as the cursor rests on an entry. The result can also
// be true with the popup closed, when an earlier request has not yet been consumed by inspect.
bool DebuggerInspector::checkPopup(Workload& workload) {
    hoveredCall.reset();
    if (!ImGui::BeginPopup(PopupName)) {
        popupCalls.clear();
        return focusPending;
    }
    for (const CallIndices& call : popupCalls) {
        const std::optional<std::string> label = popupLabel(workload, call);
        if (!label) {
            continue;
        }
        // The label contains all three indices, which also makes it a distinct ImGui ID for each
        // call.
        const bool clicked = ImGui::Selectable(label->c_str());
        // IsItemHovered refers to the item drawn last, so it has to follow the Selectable
        // directly.
        if (ImGui::IsItemHovered()) {
            hoveredCall = call;
            highlightDrawCall(workload, call);
        }
        if (clicked) {
            focusCall = call;
            // Resets any load or tile focus left by a warning, so that just the call itself is
            // opened. The -1 matches no index in focusNodes.
            focusLoadIndex = -1;
            focusTileIndex = -1;
            focusPending = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    // EndPopup may be called only after BeginPopup returned true, which is why the closed case
    // returns earlier and the click leaves the loop by break.
    ImGui::EndPopup();
    return focusPending;
}

void DebuggerInspector::highlightDrawCall(Workload& workload, CallIndices call) const {
    if (GameCall* gameCall = findCall(workload, call)) {
        gameCall->highlightColor = HoverHighlightColor;
    }
}

// Switches the camera on before looking at the indices. If the projection or its transforms are
// missing, the camera is therefore enabled with the matrices it already had.
void DebuggerInspector::enableFreeCamera(const Workload& workload, uint32_t framebufferPairIndex,
                                         uint32_t projectionIndex) {
    camera.setEnabled(true);
    if (framebufferPairIndex >= workload.fbPairs.size() ||
        projectionIndex >= workload.fbPairs[framebufferPairIndex].projections.size()) {
        return;
    }
    const uint32_t t = workload.fbPairs[framebufferPairIndex].projections[projectionIndex].transformsIndex;
    const DrawData& d = workload.drawData;
    // One index addresses both transform lists, so it must lie within each of them.
    if (t >= d.viewTransforms.size() || t >= d.projTransforms.size()) {
        return;
    }
    camera.viewMatrix = d.viewTransforms[t];
    // The inverse, the planes and the field of view are derived from the matrices just copied;
    // changing one of those matrices without the others would leave the camera inconsistent.
    camera.invViewMatrix = hlslpp::inverse(camera.viewMatrix);
    camera.projMatrix = d.projTransforms[t];
    camera.nearPlane = nearPlaneFromProj(camera.projMatrix);
    camera.farPlane = farPlaneFromProj(camera.projMatrix);
    camera.fovRadians = fovFromProj(camera.projMatrix);
}

// Starts the camera from a perspective projection. The break leaves just the inner loop, so each
// pair contributes its first perspective projection and the last pair that has one determines the
// result. Without any, the camera is enabled and keeps its matrices.
void DebuggerInspector::enableFreeCamera(const Workload& workload) {
    camera.setEnabled(true);
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            if (pair.projections[j].type == Projection::Perspective) {
                enableFreeCamera(workload, i, j);
                break;
            }
        }
    }
}

// Gathers the statistics and sets the tints in a single walk over the calls. It has to run before
// the hover highlights of the frame, since it replaces highlightColor on the calls it visits,
// apart from the hovered popup call.
FrameStatistics DebuggerInspector::colorDrawCalls(Workload& workload) {
    FrameStatistics stats;
    const uint32_t pairs = pairCount(workload);
    stats.framebufferPairs = pairs;
    for (uint32_t i = 0; i < pairs; i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        // An index of -1 matches no pair, so the stored address then stays unchanged.
        if (int32_t(i) == renderer.viewFramebufferIndex) {
            renderer.viewFramebufferAddress =
                renderer.viewDepthBuffer ? pair.depthImage.address : pair.colorImage.address;
        }
        // The last pair counts as a synchronization whether or not it asks for one, and just once
        // if it does. Three pairs of which the first requires a sync give 2.
        if (pair.syncRequired || i + 1 == pairs) {
            stats.synchronizations++;
        }
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            Projection& projection = pair.projections[j];
            stats.drawCalls += callCount(projection);
            for (uint32_t k = 0; k < callCount(projection); k++) {
                GameCall& call = projection.gameCalls[k];
                stats.triangles += call.callDesc.triangleCount;
                // An empty hoveredCall compares unequal to any indices, so without a hovered entry
                // no call is skipped.
                if (hoveredCall == CallIndices{i, j, k}) {
                    continue;
                }
                // The sampler view wins when both options are on. Writing 0 in the last branch
                // matters, because it removes tints left over from an earlier frame or from an
                // option since switched off.
                if (viewNativeSamplers) {
                    call.highlightColor = callNativeSamplerColor(workload.drawData, call.callDesc);
                } else if (viewTransformGroups && projection.usesViewport()) {
                    call.highlightColor = callTransformGroupColor(workload.drawData, call.callDesc);
                } else {
                    call.highlightColor = 0;
                }
            }
        }
    }
    return stats;
}

// Turns a warning into a focus request. Kind 2 names its call directly; for the others the calls
// are searched for one whose range of loads or tiles contains the index.
void DebuggerInspector::focusWarning(const Workload& workload, const CommandWarning& warning) {
    if (warning.kind == 2) {
        focusCall = {warning.fbPairIndex, warning.projectionIndex, warning.gameCallIndex};
        focusLoadIndex = -1;
        focusTileIndex = -1;
        focusPending = true;
        return;
    }
    const bool load = warning.kind == 0;
    const uint32_t index = warning.fbPairIndex; // loads and tiles keep their index there
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < callCount(projection); k++) {
                const DrawCall& c = projection.gameCalls[k].callDesc;
                // The range is held in 64 bits so that start plus count cannot wrap. A start of 10
                // with a count of 3 covers 10, 11 and 12. If several calls share the index, the
                // last one found is focused, as the loops run on.
                const uint64_t start = load ? c.loadOperationStart : c.tileIndex;
                const uint64_t count = load ? c.loadOperationCount : c.tileCount;
                if (index >= start && index < start + count) {
                    focusCall = {i, j, k};
                }
            }
        }
    }
    (load ? focusLoadIndex : focusTileIndex) = int32_t(index);
    focusPending = true;
}

// Pulls the selections back when a new workload has fewer pairs or calls. Three pairs allow at
// most index 2, and none gives -1, which stands for no framebuffer. The draw call selection may
// equal the total, one past the last index. Just the upper ends are limited here.
void DebuggerInspector::clampViews(const Workload& workload) {
    renderer.viewFramebufferIndex = std::min(renderer.viewFramebufferIndex, int32_t(pairCount(workload)) - 1);
    renderer.viewDrawCallIndex = std::min(renderer.viewDrawCallIndex, int32_t(totalCallCount(workload)));
}

// Searches from the last pack to the first, so later packs take precedence. The first entry met
// decides: if its hash is zero the answer is no replacement, and earlier packs are not asked.
std::optional<ReplacementResolvedPath> findReplacement(DebuggerTextures& textures, uint64_t hash) {
    // The decrement inside the condition visits 2, 1, 0 for three packs and skips the loop for
    // none, without the unsigned counter being used after it wraps.
    for (uint32_t pack = textures.packCount(); pack-- > 0;) {
        if (std::optional<ReplacementResolvedPath> entry = textures.resolvedPath(pack, hash)) {
            return entry->hash != 0 ? entry : std::nullopt;
        }
    }
    return std::nullopt;
}

// Expresses the image's location relative to the pack directory, or returns nothing if it lies
// outside. With the pack in /p/tex, /p/tex/a/b.png becomes a/b.png, while /p/other/b.png becomes
// ../other/b.png and is refused.
std::optional<std::string> replacementRelativePath(const std::filesystem::path& image,
                                                   const std::filesystem::path& packDirectory) {
    if (image.empty() || packDirectory.empty()) {
        return std::nullopt;
    }
    // Links and dot segments resolved first, so that neither hides a way out.
    const auto resolved = [](const std::filesystem::path& path) {
        std::error_code error;
        std::filesystem::path out = std::filesystem::weakly_canonical(path, error);
        // If the file system cannot resolve the path, dot segments are still removed from its
        // text, but links stay unresolved.
        return error ? path.lexically_normal() : out;
    };
    const std::filesystem::path relative = resolved(image).lexically_relative(resolved(packDirectory));
    // An empty result means that no relative path exists, for example between different drives,
    // and it must be tested before the first component is read. A single dot is the pack directory
    // itself. Comparing the whole first component keeps a folder whose name merely begins with two
    // dots acceptable.
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return std::nullopt;
    }
    // The generic form uses forward slashes on each platform, so the stored path does not depend
    // on where it was made.
    return relative.generic_string();
}

// The pack is checked before chooseImage is called, so the user is not asked for a file that could
// not be used. An empty answer counts as cancelled, and a file outside the first pack's directory
// as an error.
ReplaceResult replaceTexture(DebuggerTextures& textures, uint64_t hash, ReplacementShift shift,
                             const std::function<std::string()>& chooseImage) {
    if (!textures.singleDirectory()) {
        return ReplaceResult::DirectoryOnly;
    }
    if (textures.hashVersion() <= 4) {
        return ReplaceResult::Outdated;
    }
    const std::string image = chooseImage();
    if (image.empty()) {
        return ReplaceResult::Cancelled;
    }
    const std::optional<std::string> relative = replacementRelativePath(image, textures.firstPackDirectory());
    if (!relative) {
        return ReplaceResult::Error;
    }
    textures.addReplacement(hash, *relative, shift);
    return ReplaceResult::Added;
}

// Reads two fields of two bits each, at bits 12 and 20 of the high word. For H = 0x2000 the filter
// is 2 and the cycle 0, which gives Auto; for H = 0x202000 the cycle is 2, which gives None
// whatever the filter is.
ReplacementShift tileReplacementShift(const DrawCall& call) {
    const uint32_t filter = (call.otherMode.H >> 12) & 3u;
    const uint32_t cycle = (call.otherMode.H >> 20) & 3u;
    return filter == 0 || cycle == 2 ? ReplacementShift::None : ReplacementShift::Auto;
}

// Fills the texture hashes and mode words of the key from the call. Slot i belongs to the call's
// tile i, and slots without a tile stay zero so that nothing from a previously built key remains.
// Tiles beyond MaxTextureHashes are left out.
void fillDrawCallModKey(const DrawCall& call, const DrawData& drawData, DrawCallKey& key) {
    key.tmemHashes.fill(0);
    for (uint32_t i = 0; i < call.tileCount && i < DrawCallKey::MaxTextureHashes; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        if (index >= drawData.callTiles.size()) {
            break;
        }
        // A tile-copy id names the copied framebuffer area, which a preset may match too.
        if (drawData.callTiles[index].tmemHashOrID != 0) {
            key.tmemHashes[i] = drawData.callTiles[index].tmemHashOrID;
        }
    }
    // Splits the 64-bit combiner into its halves: 0x1111222233334444 gives 0x33334444 as L and
    // 0x11112222 as H.
    key.combineL = uint32_t(call.colorCombiner);
    key.combineH = uint32_t(call.colorCombiner >> 32);
    key.otherModeL = call.otherMode.L;
    key.otherModeH = call.otherMode.H;
    key.geometryMode = call.geometryMode;
}

// Replaces an existing file and reports failure both on stderr and in the result. Without the
// binary flag, the platform may translate line ends, which suits shader text but would alter raw
// bytes.
bool writeDumpFile(const std::filesystem::path& path, std::string_view bytes, bool binary) {
    std::ofstream out(path, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
    if (out) {
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes the buffered data, so a late write error, such as a full disk, shows up
        // in the stream test below. A failed open skips the block and ends in the same message.
        out.close();
    }
    if (!out) {
        std::fprintf(stderr, "Unable to write the dump to %s.\n", path.string().c_str());
        return false;
    }
    return true;
}

namespace {

namespace texts = debugger_texts;

// Turns leading spaces into ImGui indentation, one level for each two. Five spaces give two
// levels, and all five are cut from the text. The indentation is undone after each line, so the
// caller's level is kept.
void drawLines(const texts::Lines& lines) {
    for (const std::string& line : lines) {
        if (line.empty()) {
            ImGui::NewLine();
            continue;
        }
        // A line made up of spaces has no first other character; the minimum then turns npos into
        // the line's length, so the offset stays within the string.
        const size_t spaces = std::min(line.find_first_not_of(' '), line.size());
        const size_t levels = spaces / 2;
        for (size_t i = 0; i < levels; i++) {
            ImGui::Indent();
        }
        ImGui::TextUnformatted(line.c_str() + spaces);
        for (size_t i = 0; i < levels; i++) {
            ImGui::Unindent();
        }
    }
}

// A header only while the list has lines.
void linesHeader(const char* label, const texts::Lines& lines) {
    if (!lines.empty() && ImGui::CollapsingHeader(label)) {
        drawLines(lines);
    }
}

// A tree node whose ID is `id` and whose label is `label`, showing the lines when open.
void linesNode(const char* id, const std::string& label, const texts::Lines& lines) {
    // The label goes through "%s" so that percent signs in it are not read as a format. Because
    // the ID is separate, a node stays open when its label changes from frame to frame.
    if (ImGui::TreeNode(id, "%s", label.c_str())) {
        drawLines(lines);
        ImGui::TreePop();
    }
}

// Ties an outcome of replaceTexture to the modal that explains it. Outcomes without a row, Added
// and Cancelled, open nothing.
struct ReplacePopup {
    ReplaceResult result;
    const char* name;
    const char* text;
    const char* close;
};

// ImGui hides the text from ## onwards but includes it in the ID, so each button reads Close and
// still has its own identity.
constexpr ReplacePopup ReplacePopups[] = {
    {ReplaceResult::Error, "Replace error", "The texture must be relative to the current texture pack's directory.",
     "Close##replaceError"},
    {ReplaceResult::Outdated, "Replace outdated",
     "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
     "tool).",
     "Close##replaceOutdated"},
    {ReplaceResult::DirectoryOnly, "Replace directory only",
     "Textures can only be replaced when loading a texture pack as a single directory.", "Close##replaceDirectoryOnly"},
};

// Both shader texts are generated together and one is written. An empty path, as after a cancelled
// dialog, writes nothing.
void dumpShader(const GameCall& call, bool pixel) {
    const auto [vertexText, pixelText] = RasterShader::generateShaderText(call.shaderDesc);
    const std::string path = FileDialog::getSaveFilename({{"HLSL", "hlsl"}});
    if (!path.empty()) {
        writeDumpFile(path, pixel ? pixelText : vertexText, false);
    }
}

} // namespace

std::string replacementHashText(uint64_t hash) { return "Hash: 0x" + ReplacementDatabase::hashToString(hash); }

// Shows the hash with its buttons and, if a replacement exists, its editable settings. Labels and
// popup names are the same for each texture, so callers need an ID scope around this widget, as
// drawViews and focusNodes provide.
void DebuggerInspector::replacementWidget(DebuggerTextures& textures, uint64_t hash, ReplacementShift shift) {
    ImGui::TextUnformatted(replacementHashText(hash).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        const ReplaceResult result = replaceTexture(textures, hash, shift, [] {
            return FileDialog::getOpenFilename({{"Image Files", "dds,png"}});
        });
        for (const ReplacePopup& popup : ReplacePopups) {
            if (popup.result == result) {
                ImGui::OpenPopup(popup.name);
            }
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(ReplacementDatabase::hashToString(hash).c_str());
    }
    // The modals are submitted each frame, and before the return for a missing entry, since a
    // failed replacement usually concerns a texture that has none yet. They must share the ID
    // level of the OpenPopup call above.
    for (const ReplacePopup& popup : ReplacePopups) {
        if (ImGui::BeginPopupModal(popup.name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted(popup.text);
            if (ImGui::Button(popup.close)) {
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    const std::optional<ReplacementResolvedPath> entry = findReplacement(textures, hash);
    if (!entry) {
        return;
    }
    // Kept in one constant so that BeginDisabled and EndDisabled stay paired for the whole block.
    const bool editable = textures.singleDirectory();
    if (!editable) {
        ImGui::BeginDisabled();
    }
    ImGui::Text("Replacement: %s", entry->relativePath.c_str());
    static const char* const shifts[] = {"None", "Half", "Auto"};
    // The enum value serves directly as the list position and is cast back on a change, so the
    // names must stay in the order of the ReplacementShift values. The operations below depend on
    // their enum in the same way.
    int shiftIndex = int(entry->databaseShift);
    if (ImGui::Combo("Shift", &shiftIndex, shifts, 3)) {
        textures.setReplacementShift(hash, ReplacementShift(shiftIndex));
    }
    static const char* const operations[] = {"Preload", "Stream", "Stall", "Auto"};
    int operationIndex = int(entry->databaseOperation);
    if (ImGui::Combo("Operation", &operationIndex, operations, 4)) {
        textures.setReplacementOperation(hash, ReplacementOperation(operationIndex));
    }
    if (!editable) {
        ImGui::EndDisabled();
        ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

// Tints a run of calls within one projection and ignores indices that do not exist. It does not
// restore former colors; the next colorDrawCalls pass does that.
void DebuggerInspector::highlightCalls(Workload& workload, uint32_t pairIndex, uint32_t projectionIndex, uint32_t first,
                                       uint32_t count) const {
    if (pairIndex >= pairCount(workload) || projectionIndex >= projectionCount(workload.fbPairs[pairIndex])) {
        return;
    }
    Projection& projection = workload.fbPairs[pairIndex].projections[projectionIndex];
    // Added in 64 bits because the count may be very large: 5 plus 0xFFFFFFFF would wrap to 4 in
    // 32 bits and leave out the whole run. The sum is then limited to the calls in use, and a
    // start past that limit makes the loop empty.
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(first) + count, callCount(projection)));
    for (uint32_t k = first; k < end; k++) {
        projection.gameCalls[k].highlightColor = HoverHighlightColor;
    }
}

// Draws the whole debugger panel for one frame. The request flag is cleared on entry, so a press
// of the preset button is reported for the frame in which it happens and must be picked up by the
// caller before the next call.
void DebuggerInspector::inspect(RenderWorker*, const VI& vi, Workload& workload, FramebufferManager& framebufferManager,
                                DebuggerTextures& textures, DrawCallKey& newPresetKey, bool& newPresetRequested,
                                ruzid::RenderWindow) {
    newPresetRequested = false;
    ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        paused = !paused;
    }
    const int32_t pairs = int32_t(pairCount(workload));
    ImGui::SliderInt("View Framebuffer", &renderer.viewFramebufferIndex, -1, pairs - 1, "%d");
    // ImGui sliders accept typed values beyond their range, so the index is limited again before
    // anything uses it. This also corrects a selection left from a larger workload.
    clampViews(workload);
    ImGui::SameLine();
    // Stored once so that the disabled block is closed under the same condition that opened it.
    const bool noFramebuffer = renderer.viewFramebufferIndex < 0;
    if (noFramebuffer) {
        ImGui::BeginDisabled();
    }
    ImGui::Checkbox("View Depth Buffer", &renderer.viewDepthBuffer);
    if (noFramebuffer) {
        ImGui::EndDisabled();
    }
    ImGui::SliderInt("View Draw Call", &renderer.viewDrawCallIndex, -1, int32_t(totalCallCount(workload)), "%d");
    clampViews(workload);
    ImGui::SliderFloat("Interpolation Weight", &renderer.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();

    // Runs after the checkboxes, so a changed option shows in this frame, and before the tree,
    // whose hover highlights must not be overwritten.
    const FrameStatistics stats = colorDrawCalls(workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.synchronizations);
    ImGui::NewLine();

    // The checkbox edits a copy, so that switching on can go through enableFreeCamera, which also
    // loads the matrices of the scene.
    bool freeCamera = camera.isEnabled();
    if (ImGui::Checkbox("Free Camera Enabled", &freeCamera)) {
        if (freeCamera) {
            enableFreeCamera(workload);
        } else {
            camera.setEnabled(false);
        }
    }
    // The hovered popup entry outshines the tint the pass above wrote.
    if (hoveredCall) {
        highlightDrawCall(workload, *hoveredCall);
    }
    ViewContext context{vi, workload, framebufferManager, textures, newPresetKey, newPresetRequested};
    drawViews(context);
    // ImGui requires EndChild after BeginChild whatever the latter returned.
    ImGui::EndChild();
    // Cleared after the tree has read it. Left set, it would force the nodes open or closed in
    // each frame and the user could no longer fold them.
    focusPending = false;
}

// Lists the workload from general to particular. The warnings must precede the pairs, because a
// click on one sets the focus that drawPair and the levels below act on in this same frame.
void DebuggerInspector::drawViews(ViewContext& c) {
    Workload& w = c.workload;
    if (ImGui::CollapsingHeader("VI")) {
        drawLines(texts::viLines(c.vi));
    }
    if (!w.commandWarnings.empty() && ImGui::CollapsingHeader("Warnings")) {
        for (size_t i = 0; i < w.commandWarnings.size(); i++) {
            // Two warnings may have the same text, so the position in the list keeps their IDs
            // apart.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(w.commandWarnings[i].text.c_str())) {
                focusWarning(w, w.commandWarnings[i]);
            }
            ImGui::PopID();
        }
    }
    if (!w.spriteCommands.empty()) {
        // The open state is kept in a variable because the hover test has to follow the header
        // directly, before another item is drawn. Hovering highlights the calls of the commands
        // even while the header is closed.
        const bool open = ImGui::CollapsingHeader("S2D Commands");
        if (ImGui::IsItemHovered()) {
            for (const SpriteCommand& command : w.spriteCommands) {
                highlightCalls(w, command.fbPairIndex, command.projectionIndex, command.gameCallIndex,
                               command.gameCallCount);
            }
        }
        for (size_t i = 0; open && i < w.spriteCommands.size(); i++) {
            const SpriteCommand& command = w.spriteCommands[i];
            ImGui::PushID(int(i));
            const bool commandOpen = ImGui::CollapsingHeader(texts::format("Command #%zu", i).c_str());
            if (ImGui::IsItemHovered()) {
                highlightCalls(w, command.fbPairIndex, command.projectionIndex, command.gameCallIndex,
                               command.gameCallCount);
            }
            if (commandOpen) {
                // The command value takes the place of a texture hash here, so sprite commands
                // share the replacement path of ordinary textures.
                replacementWidget(c.textures, command.command, ReplacementShift::Auto);
            }
            ImGui::PopID();
        }
    }
    linesHeader("Fog", texts::fogLines(w.drawData));
    linesHeader("Lights", texts::lightLines(w.drawData));
    linesHeader("LookAt", texts::lookAtLines(w.drawData));
    linesHeader("Modify", texts::modifyLines(w.drawData));
    ImGui::NewLine();
    for (uint32_t i = 0; i < pairCount(w); i++) {
        drawPair(c, i);
    }
}

// Draws one pair and passes its hover state down to its projections. A pending focus opens the
// target pair and closes the others.
void DebuggerInspector::drawPair(ViewContext& c, uint32_t i) {
    FramebufferPair& pair = c.workload.fbPairs[i];
    ImGui::PushID(int(i));
    if (focusPending) {
        // Applies to the next item alone, so it must stand immediately before the header.
        ImGui::SetNextItemOpen(focusCall.framebufferPairIndex == i);
    }
    const bool open = ImGui::CollapsingHeader(framebufferPairName(c.workload, i).c_str());
    const bool hovered = ImGui::IsItemHovered();
    if (!open) {
        // The closed header draws no children that could highlight themselves, so the pair's calls
        // are tinted here. The early return needs its own PopID to keep the ID stack balanced.
        for (uint32_t j = 0; hovered && j < projectionCount(pair); j++) {
            highlightCalls(c.workload, i, j);
        }
        ImGui::PopID();
        return;
    }
    drawLines(texts::framebufferPairLines(pair));
    // Pass 0 shows the operations at the start and pass 1 those at the end. Both nodes use the
    // same ID string, so the pass number is pushed to let them open independently.
    for (int end = 0; end < 2; end++) {
        const std::vector<FramebufferOperation>& operations = end != 0 ? pair.endFbOperations : pair.startFbOperations;
        if (operations.empty()) {
            continue;
        }
        ImGui::PushID(end);
        if (ImGui::TreeNode("Framebuffer Operations", "Framebuffer Operations%s", end != 0 ? "(End)" : "(Start)")) {
            for (size_t k = 0; k < operations.size(); k++) {
                ImGui::PushID(int(k));
                const bool operationOpen = ImGui::TreeNode("Operation", "Operation #%zu", k);
                ImGui::SameLine();
                ImGui::TextUnformatted(FramebufferOperation::typeName(operations[k].type));
                if (operationOpen) {
                    drawLines(texts::framebufferOperationLines(operations[k]));
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    for (uint32_t j = 0; j < projectionCount(pair); j++) {
        drawProjection(c, i, j, hovered);
    }
    ImGui::PopID();
}

// Works as drawPair does, one level down. The target must match in both indices, since projection
// numbers repeat from pair to pair.
void DebuggerInspector::drawProjection(ViewContext& c, uint32_t i, uint32_t j, bool pairHovered) {
    Projection& projection = c.workload.fbPairs[i].projections[j];
    ImGui::PushID(int(j));
    if (focusPending) {
        ImGui::SetNextItemOpen(focusCall.framebufferPairIndex == i && focusCall.projectionIndex == j);
    }
    const bool open = ImGui::CollapsingHeader(projectionName(c.workload, i, j).c_str());
    // Hovering the pair counts as hovering each projection in it, which carries the highlight down
    // to the calls whether or not this header is open.
    const bool hovered = pairHovered || ImGui::IsItemHovered();
    if (!open) {
        if (hovered) {
            highlightCalls(c.workload, i, j);
        }
        ImGui::PopID();
        return;
    }
    const FixedRect& s = projection.scissorRect;
    ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
    ImGui::NewLine();
    if (projection.usesViewport()) {
        drawLines(texts::viewportLines(c.workload.drawData, projection.transformsIndex));
    }
    for (uint32_t k = 0; k < callCount(projection); k++) {
        drawCall(c, i, j, k, hovered);
    }
    ImGui::PopID();
}

// Draws the details of one call: its geometry, loads, tiles and modes, and buttons for a preset
// and for shader dumps. A pending focus opens this header if all three indices match and closes it
// otherwise.
void DebuggerInspector::drawCall(ViewContext& c, uint32_t i, uint32_t j, uint32_t k, bool projectionHovered) {
    Workload& w = c.workload;
    const DrawData& d = w.drawData;
    const Projection& projection = w.fbPairs[i].projections[j];
    GameCall& call = w.fbPairs[i].projections[j].gameCalls[k];
    const DrawCall& desc = call.callDesc;
    ImGui::PushID(int(k));
    const bool focused = focusPending && focusCall == CallIndices{i, j, k};
    if (focusPending) {
        ImGui::SetNextItemOpen(focused);
    }
    const bool open = ImGui::CollapsingHeader(texts::format("Call #%u", k).c_str());
    if (focused) {
        // The scroll target is the current cursor position, so this has to follow the header; 0.0
        // aligns it with the top of the panel. It works while the header is closed too.
        ImGui::SetScrollHereY(0.0f);
    }
    if (projectionHovered || ImGui::IsItemHovered()) {
        call.highlightColor = HoverHighlightColor;
    }
    if (!open) {
        ImGui::PopID();
        return;
    }
    ImGui::Indent();
    if (ImGui::Button("Create draw call mod")) {
        // Fills the caller's key and raises the flag beside it, which is how the press gets out of
        // the tree and back through inspect.
        fillDrawCallModKey(desc, d, c.newPresetKey);
        c.newPresetRequested = true;
    }
    drawLines(texts::drawCallLines(projection, call));
    // Follows the same split as triangleCorners: calls with a viewport have model matrices and
    // indexed vertices to show, the others raw triangle vertices.
    if (projection.usesViewport()) {
        linesNode("Vertex contents", "Vertex contents", texts::vertexLines(d, call));
        linesNode("Min/Max model matrix", texts::modelMatrixLabel(desc), texts::modelMatrixLines(d, desc));
        ImGui::NewLine();
    } else {
        linesNode("Triangle contents", "Triangle contents", texts::triangleVertexLines(d, call));
    }
    focusNodes(
        desc.loadOperationStart, desc.loadOperationCount, d.loadOperations.size(), focusLoadIndex, "Load operation",
        "Load operation #%d:", [&](size_t index) { drawLines(texts::loadOperationLines(d.loadOperations[index])); });
    focusNodes(desc.tileIndex, desc.tileCount, d.callTiles.size(), focusTileIndex, "Texture tile",
               "Texture tile #%d:", [&](size_t index) { drawTile(c, call, uint32_t(index)); });
    linesNode("Combine", texts::combineLabel(desc), texts::combineLines(desc));
    linesNode("Other mode low", texts::otherModeLowLabel(desc), texts::otherModeLowLines(desc));
    linesNode("Other mode high", texts::otherModeHighLabel(desc), texts::otherModeHighLines(desc));
    linesNode("Geometry mode", texts::geometryModeLabel(desc), texts::geometryModeLines(desc));
    drawLines(texts::drawCallColorLines(desc, w.fbPairs[i].colorImage.siz));
    // Both buttons are drawn and stored before the test; calling them inside the condition would
    // let the || skip the second one in the frame when the first is pressed.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    ImGui::SameLine();
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (pixel || vertex) {
        dumpShader(call, pixel);
    }
    ImGui::Unindent();
    ImGui::PopID();
}

// Draws a node for each load or tile of a call and opens the focused one. The label is a format
// that receives the number within the call, while focusIndex counts in the workload's whole list:
// with a start of 40, a focus on 41 opens the node numbered 1.
void DebuggerInspector::focusNodes(uint32_t start, uint32_t count, size_t listSize, int32_t focusIndex, const char* id,
                                   const char* label, const std::function<void(size_t)>& draw) {
    for (uint32_t n = 0; n < count; n++) {
        const size_t index = size_t(start) + n;
        // The call's range may reach past the stored list; later indices would lie further out
        // still, so the loop can stop.
        if (index >= listSize) {
            break;
        }
        // Compared as signed 64-bit values, so that the -1 for no focus equals no index instead of
        // turning into a large unsigned number.
        const bool target = int64_t(index) == focusIndex;
        ImGui::PushID(int(n));
        if (focusPending) {
            ImGui::SetNextItemOpen(target);
        }
        const bool open = ImGui::TreeNode(id, label, int(n));
        if (focusPending && target) {
            ImGui::SetScrollHereY(0.0f);
        }
        if (open) {
            draw(index);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// The tile's tmemHashOrID has two meanings, told apart by tileCopyUsed. A hash gets the
// replacement widget; a copy id is looked up in the framebuffer manager and shown only if the copy
// still exists there.
void DebuggerInspector::drawTile(ViewContext& c, const GameCall& call, uint32_t tileIndex) {
    const DrawCallTile& tile = c.workload.drawData.callTiles[tileIndex];
    drawLines(texts::textureTileLines(tile));
    if (!tile.tileCopyUsed) {
        replacementWidget(c.textures, tile.tmemHashOrID, tileReplacementShift(call.callDesc));
    } else {
        const auto copy = c.framebufferManager.tileCopies.find(tile.tmemHashOrID);
        if (copy != c.framebufferManager.tileCopies.end()) {
            linesNode("Tile Copy", texts::tileCopyLabel(copy->second), texts::tileCopyLines(copy->second));
        }
    }
    if (ImGui::Button("Dump TMEM")) {
        std::vector<uint8_t> bytes;
        // The bytes are fetched before the dialog opens, so the user is not asked for a file name
        // when there is nothing to write.
        if (c.textures.tmemBytes(tile.tmemHashOrID, c.workload.id, bytes)) {
            const std::string path = FileDialog::getSaveFilename({{"BIN Files", "bin"}});
            if (!path.empty()) {
                // Written in binary mode, because the bytes must reach the file without line end
                // translation.
                writeDumpFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true);
            }
        }
    }
}

} // namespace VE64
