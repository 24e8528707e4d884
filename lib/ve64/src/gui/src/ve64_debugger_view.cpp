#include "gui/ve64_debugger_view.h"

#include <SDL2/SDL_scancode.h>
#include <algorithm>
#include <cmath>
#include <imgui.h>

#include "common/ve64_math.h"
#include "hle/ve64_color_converter.h"

namespace VE64 {

namespace {

uint32_t pack(float r, float g, float b, float a) { return ColorConverter::RGBA32::toRGBA(hlslpp::float4(r, g, b, a)); }

// The counts in use, never past the storage behind them.
uint32_t pairCount(const Workload& w) { return std::min<uint32_t>(w.fbPairCount, uint32_t(w.fbPairs.size())); }
uint32_t projectionCount(const FramebufferPair& p) {
    return std::min<uint32_t>(p.projectionCount, uint32_t(p.projections.size()));
}
uint32_t callCount(const Projection& p) { return std::min<uint32_t>(p.gameCallCount, uint32_t(p.gameCalls.size())); }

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
    if (vertex >= d.posScreen.size() / 4) {
        return false;
    }
    out = hlslpp::float3(d.posScreen[vertex * 4], d.posScreen[vertex * 4 + 1], d.posScreen[vertex * 4 + 2]);
    return true;
}

bool triangleCorners(const DrawData& d, const Projection& projection, const GameCall& call, uint32_t triangle,
                     hlslpp::float3 corners[3]) {
    for (uint32_t n = 0; n < 3; n++) {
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
    for (uint32_t t = 0; t < call.callDesc.triangleCount; t++) {
        hlslpp::float3 c[3];
        if (!triangleCorners(d, projection, call, t, c)) {
            return std::nullopt;
        }
        const hlslpp::float2 uv = barycentricCoordinates(cursor, c[0].xy(), c[1].xy(), c[2].xy());
        const float u = uv.x, v = uv.y;
        if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
            continue;
        }
        const float za = c[0].z, zb = c[1].z, zc = c[2].z;
        const float depth = za + (zb - za) * u + (zc - za) * v;
        if (depth >= 0.0f && depth <= 1.0f) {
            return depth;
        }
    }
    return std::nullopt;
}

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

constexpr const char* PopupName = "##popupCallindices";

} // namespace

const uint32_t MatrixGroupIgnoredColor = pack(0.25f, 0.25f, 0.25f, 0.5f);
const hlslpp::float4 MatrixGroupAutoColorBase(0.0f, 0.0f, 0.25f, 0.5f);
const hlslpp::float4 MatrixGroupAssignedColorBase(0.25f, 0.0f, 0.0f, 0.5f);
const uint32_t NativeSamplerNoneColor = pack(0.75f, 0.25f, 0.25f, 0.5f);
const uint32_t NativeSamplerAnyColor = pack(0.25f, 0.25f, 0.75f, 0.5f);
const uint32_t NativeSamplerAllColor = pack(0.25f, 0.75f, 0.25f, 0.5f);
const uint32_t NativeSamplerIgnoredColor = pack(0.25f, 0.25f, 0.25f, 0.5f);
const uint32_t HoverHighlightColor = pack(1.0f, 0.0f, 1.0f, 0.5f);

uint32_t transformGroupColor(uint32_t groupId, uint32_t matrixIndex) {
    if (groupId == 0) {
        return MatrixGroupIgnoredColor;
    }
    const bool assigned = groupId != TransformGroup::NoGroup;
    uint32_t state = assigned ? groupId : matrixIndex;
    const float r1 = pseudoRandom(state);
    const float r2 = pseudoRandom(state);
    const hlslpp::float4 color = assigned
                                     ? MatrixGroupAssignedColorBase + hlslpp::float4(0.75f * r1, 0.25f * r2, 0.0f, 0.0f)
                                     : MatrixGroupAutoColorBase + hlslpp::float4(0.0f, 0.25f * r1, 0.75f * r2, 0.0f);
    return ColorConverter::RGBA32::toRGBA(color);
}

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

std::string DebuggerInspector::projectionName(const Workload& workload, uint32_t framebufferPairIndex,
                                              uint32_t projectionIndex) {
    uint32_t type = Projection::None;
    if (framebufferPairIndex < workload.fbPairs.size() &&
        projectionIndex < workload.fbPairs[framebufferPairIndex].projections.size()) {
        type = workload.fbPairs[framebufferPairIndex].projections[projectionIndex].type;
    }
    return std::string(Projection::typeName(type)) + " #" + std::to_string(projectionIndex);
}

std::optional<std::string> DebuggerInspector::popupLabel(const Workload& workload, CallIndices call) {
    if (findCall(workload, call) == nullptr) {
        return std::nullopt;
    }
    return framebufferPairName(workload, call.framebufferPairIndex) + " - " +
           projectionName(workload, call.framebufferPairIndex, call.projectionIndex) + " - Call #" +
           std::to_string(call.drawCallIndex);
}

std::vector<DebuggerInspector::CallIndices> DebuggerInspector::pick(const Workload& workload, hlslpp::float2 cursor) {
    struct Hit {
        float depth;
        CallIndices call;
    };
    std::vector<Hit> hits;
    const float total = float(totalCallCount(workload));
    const int32_t qx = int32_t(std::lround(4.0f * cursor.x));
    const int32_t qy = int32_t(std::lround(4.0f * cursor.y));
    uint32_t g = 0;
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < callCount(projection); k++, g++) {
                const GameCall& call = projection.gameCalls[k];
                if (projection.type == Projection::Rectangle) {
                    if (call.callDesc.rect.contains(qx, qy)) {
                        hits.push_back({1.0f - float(g) / total, {i, j, k}});
                    }
                } else if (const std::optional<float> depth =
                               triangleHit(workload.drawData, projection, call, cursor)) {
                    hits.push_back({*depth, {i, j, k}});
                }
            }
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    std::vector<CallIndices> calls;
    for (const Hit& hit : hits) {
        if (std::find(calls.begin(), calls.end(), hit.call) == calls.end()) {
            calls.push_back(hit.call);
        }
    }
    return calls;
}

void DebuggerInspector::rightClick(const Workload& workload, hlslpp::float2 cursor) {
    std::vector<CallIndices> calls = pick(workload, cursor);
    if (calls.empty()) {
        return;
    }
    popupCalls = std::move(calls);
    ImGui::OpenPopup(PopupName);
}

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
        const bool clicked = ImGui::Selectable(label->c_str());
        if (ImGui::IsItemHovered()) {
            hoveredCall = call;
            highlightDrawCall(workload, call);
        }
        if (clicked) {
            focusCall = call;
            focusLoadIndex = -1;
            focusTileIndex = -1;
            focusPending = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::EndPopup();
    return focusPending;
}

void DebuggerInspector::highlightDrawCall(Workload& workload, CallIndices call) const {
    if (GameCall* gameCall = findCall(workload, call)) {
        gameCall->highlightColor = HoverHighlightColor;
    }
}

void DebuggerInspector::enableFreeCamera(const Workload& workload, uint32_t framebufferPairIndex,
                                         uint32_t projectionIndex) {
    camera.setEnabled(true);
    if (framebufferPairIndex >= workload.fbPairs.size() ||
        projectionIndex >= workload.fbPairs[framebufferPairIndex].projections.size()) {
        return;
    }
    const uint32_t t = workload.fbPairs[framebufferPairIndex].projections[projectionIndex].transformsIndex;
    const DrawData& d = workload.drawData;
    if (t >= d.viewTransforms.size() || t >= d.projTransforms.size()) {
        return;
    }
    camera.viewMatrix = d.viewTransforms[t];
    camera.invViewMatrix = hlslpp::inverse(camera.viewMatrix);
    camera.projMatrix = d.projTransforms[t];
    camera.nearPlane = nearPlaneFromProj(camera.projMatrix);
    camera.farPlane = farPlaneFromProj(camera.projMatrix);
    camera.fovRadians = fovFromProj(camera.projMatrix);
}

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

FrameStatistics DebuggerInspector::colorDrawCalls(Workload& workload) {
    FrameStatistics stats;
    const uint32_t pairs = pairCount(workload);
    stats.framebufferPairs = pairs;
    for (uint32_t i = 0; i < pairs; i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        if (int32_t(i) == renderer.viewFramebufferIndex) {
            renderer.viewFramebufferAddress =
                renderer.viewDepthBuffer ? pair.depthImage.address : pair.colorImage.address;
        }
        if (pair.syncRequired || i + 1 == pairs) {
            stats.synchronizations++;
        }
        for (uint32_t j = 0; j < projectionCount(pair); j++) {
            Projection& projection = pair.projections[j];
            stats.drawCalls += callCount(projection);
            for (uint32_t k = 0; k < callCount(projection); k++) {
                GameCall& call = projection.gameCalls[k];
                stats.triangles += call.callDesc.triangleCount;
                if (hoveredCall == CallIndices{i, j, k}) {
                    continue;
                }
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

void DebuggerInspector::clampViews(const Workload& workload) {
    renderer.viewFramebufferIndex = std::min(renderer.viewFramebufferIndex, int32_t(pairCount(workload)) - 1);
    renderer.viewDrawCallIndex = std::min(renderer.viewDrawCallIndex, int32_t(totalCallCount(workload)));
}

void DebuggerInspector::inspect(Workload& workload) {
    ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        paused = !paused;
    }
    const int32_t pairs = int32_t(pairCount(workload));
    ImGui::SliderInt("View Framebuffer", &renderer.viewFramebufferIndex, -1, pairs - 1, "%d");
    clampViews(workload);
    ImGui::SameLine();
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

    const FrameStatistics stats = colorDrawCalls(workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.synchronizations);
    ImGui::NewLine();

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
    ImGui::EndChild();
    focusPending = false;
}

} // namespace VE64
