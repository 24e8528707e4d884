// The debugger without a window: picking on small synthetic workloads, the popup's
// labels, the colouring pass with its statistics, focus from warnings, the free
// camera's switch, the draw-call preset key, texture replacement on a fake cache and
// the dumps.
#include "gui/ve64_debugger_view.h"

#include <SDL2/SDL_scancode.h>
#include <fstream>
#include <gtest/gtest.h>
#include <imgui.h>
#include <iterator>
#include <map>
#include <unistd.h>

#include "common/ve64_math.h"
#include "hle/ve64_color_converter.h"
#include "preset/ve64_draw_call_key.h"
#include "test_support/workload_builder.h"

namespace {

using VE64::DebuggerInspector;
using VE64::Projection;
using Call = DebuggerInspector::CallIndices;
using hlslpp::float2;
using hlslpp::float3;
using test_support::WorkloadBuilder;

// A right triangle with 40-pixel legs from the origin, at one depth.
void square(WorkloadBuilder& b, VE64::GameCall& c, float z) {
    // A point is inside while x + y stays at or below 40: (5, 5) is hit, (35, 35) lies in the same
    // square but past the long edge.
    b.triangle(c, float3(0, 0, z), float3(40, 0, z), float3(0, 40, z));
}

TEST(DebuggerNames, PopupLabelsNameTheCallOrNothing) {
    WorkloadBuilder b;
    b.pushPair();
    b.pushPair();
    b.pushPair();
    // Projections and calls go to the newest pair, so pairs 0 and 1 stay empty and serve the case
    // without projections.
    b.pushProjection(Projection::Orthographic);
    for (int i = 0; i < 8; i++) {
        b.pushCall();
    }
    // A type outside the enumeration must still give a label, with Unknown for its name.
    b.pushProjection(Projection::Type(9));
    b.pushCall();
    const struct {
        const char* name;
        Call call;
        std::optional<std::string> label;
    } cases[] = {
        {"orthographic", {2, 0, 7}, "Framebuffers #2 - Orthographic #0 - Call #7"},
        {"unknown type", {2, 1, 0}, "Framebuffers #2 - Unknown #1 - Call #0"},
        {"call past the list", {2, 0, 8}, std::nullopt},
        {"projection past the list", {2, 2, 0}, std::nullopt},
        {"pair past the list", {3, 0, 0}, std::nullopt},
        {"pair without projections", {0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The numbers of the label are the indices themselves, counted from 0. An index past its
        // list gives no label, and calls 0 to 7 exist, so 8 is the first one without.
        EXPECT_EQ(DebuggerInspector::popupLabel(b.w, c.call), c.label);
    }
}

TEST(DebuggerPicking, NearerCallsComeFirstAndEachOnce) {
    WorkloadBuilder b;
    b.pushPair();
    b.pushProjection(Projection::Perspective);
    VE64::GameCall& far = b.pushCall();
    square(b, far, 0.8f);
    // The call is hit at 0.8 and at 0.7 but may appear in the result only once.
    square(b, far, 0.7f); // a second hit triangle of the same call
    b.pushProjection(Projection::Triangle);
    square(b, b.pushCall(), 0.3f);
    // Indices are pair, projection and call. The call at depth 0.3 was drawn last and comes first
    // because it is nearest, not because of its place in the workload.
    EXPECT_EQ(DebuggerInspector::pick(b.w, float2(5, 5)), (std::vector<Call>{{0, 1, 0}, {0, 0, 0}}));
    EXPECT_TRUE(DebuggerInspector::pick(b.w, float2(35, 35)).empty());
}

TEST(DebuggerPicking, HitsNeedADepthInsideTheRangeAndDataInsideTheLists) {
    const struct {
        const char* name;
        float depth;
        bool truncateFaces;
        bool hit;
    } cases[] = {
        {"depth 0", 0.0f, false, true},
        {"depth 1", 1.0f, false, true},
        {"behind", 1.01f, false, false},
        {"in front", -0.01f, false, false},
        {"face past the list", 0.5f, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkloadBuilder b;
        b.pushPair();
        b.pushProjection(Projection::Orthographic);
        square(b, b.pushCall(), c.depth);
        if (c.truncateFaces) {
            // The call still claims one triangle, but only two of its three corner indices are
            // left, so the triangle must be skipped and not read past the list.
            b.w.drawData.faceIndices.pop_back();
        }
        // Both ends of the depth range, 0 and 1, belong to it; 0.01 beyond either end is no hit.
        EXPECT_EQ(DebuggerInspector::pick(b.w, float2(5, 5)).size(), c.hit ? 1u : 0u);
    }
}

TEST(DebuggerPicking, RectanglesAreTestedInQuarterPixelsLatestFirst) {
    WorkloadBuilder b;
    b.pushPair();
    b.pushProjection(Projection::Rectangle);
    b.pushCall().callDesc.rect = VE64::FixedRect(0, 0, 40, 40);
    // Corners are inclusive, so a rectangle whose corners coincide still covers one point. The
    // unrounded (10.4, 13.6) would miss it.
    b.pushCall().callDesc.rect = VE64::FixedRect(10, 14, 10, 14); // only the point (10, 14)
    // Starts one quarter pixel to the right of the point, so it is the one call missing from the
    // result.
    b.pushCall().callDesc.rect = VE64::FixedRect(11, 0, 40, 40);
    b.pushPair();
    b.pushProjection(Projection::Rectangle);
    // Ends exactly at the point and belongs to the later pair, so it leads the result. Within pair
    // 0 call 1 then comes before call 0.
    b.pushCall().callDesc.rect = VE64::FixedRect(0, 0, 10, 14);
    // (2.6, 3.4) is the quarter point (10.4, 13.6), rounded to (10, 14).
    EXPECT_EQ(DebuggerInspector::pick(b.w, float2(2.6f, 3.4f)), (std::vector<Call>{{1, 0, 0}, {0, 0, 1}, {0, 0, 0}}));
}

TEST(DebuggerPicking, AWorkloadWithoutPairsOpensNothing) {
    WorkloadBuilder b;
    DebuggerInspector debugger;
    // An entry from an earlier click. Without pairs the click must return before it replaces the
    // list.
    debugger.popupCalls = {{0, 0, 3}};
    debugger.rightClick(b.w, float2(5, 5));
    EXPECT_EQ(debugger.popupCalls, (std::vector<Call>{{0, 0, 3}}));
}

TEST(DebuggerColors, HighlightColoursArePackedFromTheirFloats) {
    // Red is the highest byte and alpha the lowest. In the tints below 0x40 is 64 / 255, about
    // 0.25, and 0xBF is 191 / 255, about 0.75; the alpha 0x7F is about one half.
    EXPECT_EQ(VE64::HoverHighlightColor, 0xFF00FF7Fu);
    EXPECT_EQ(VE64::MatrixGroupIgnoredColor, 0x4040407Fu);
    EXPECT_EQ(VE64::NativeSamplerNoneColor, 0xBF40407Fu);
    EXPECT_EQ(VE64::NativeSamplerAnyColor, 0x4040BF7Fu);
    EXPECT_EQ(VE64::NativeSamplerAllColor, 0x40BF407Fu);
}

TEST(DebuggerColors, GroupTintsFollowTheGroupIdOrTheMatrixIndex) {
    uint32_t seed = 5;
    // Two draws from the seed 5, in this order. Both computed tints below start from 5, once as
    // the matrix index and once as the group id, so both use this pair.
    const float r1 = VE64::pseudoRandom(seed), r2 = VE64::pseudoRandom(seed);
    const auto packed = [](float r, float g, float bl) {
        return VE64::ColorConverter::RGBA32::toRGBA(hlslpp::float4(r, g, bl, 0.5f));
    };
    // Group id 0 has one fixed colour, whatever the matrix index.
    EXPECT_EQ(VE64::transformGroupColor(0, 5), VE64::MatrixGroupIgnoredColor);
    // An id of all ones tells nothing apart, so the matrix index is the seed and the tint leans to
    // blue. Any other id is the seed itself and leans to red, so matrix index 9 has no part in the
    // next line.
    EXPECT_EQ(VE64::transformGroupColor(0xFFFFFFFFu, 5), packed(0.0f, 0.25f * r1, 0.25f + 0.75f * r2));
    EXPECT_EQ(VE64::transformGroupColor(5, 9), packed(0.25f + 0.75f * r1, 0.25f * r2, 0.0f));
    EXPECT_NE(VE64::transformGroupColor(0xFFFFFFFFu, 5), VE64::transformGroupColor(0xFFFFFFFFu, 6));
}

// One perspective call with two tiles, one rectangle call, over one pair.
struct DebuggerColoringTest : ::testing::Test {
    DebuggerColoringTest() {
        b.pushPair(0x100, 0x200);
        b.pushProjection(Projection::Perspective);
        VE64::GameCall& first = b.pushCall();
        first.callDesc.tileCount = 2;
        first.callDesc.minWorldMatrix = 1;
        b.pushCall().callDesc.minWorldMatrix = 0;
        b.pushProjection(Projection::Rectangle);
        b.pushCall().callDesc.minWorldMatrix = 0;
        VE64::DrawData& d = b.w.drawData;
        d.rdpTiles.resize(2);
        d.transformGroups.resize(2);
        d.transformGroups[0].id = 0;
        d.transformGroups[1].id = 7;
        // World matrix 0 leads to group 0, with the ignored id 0, and matrix 1 to group 1, with id
        // 7. The first call uses matrix 1, the other two matrix 0.
        d.worldTransformGroupIndices = {0, 1};
    }
    // The highlight colours of pair 0 in draw order: the two perspective calls, then the
    // rectangle.
    std::vector<uint32_t> colors() const {
        std::vector<uint32_t> out;
        for (const Projection& p : b.w.fbPairs[0].projections) {
            for (const VE64::GameCall& c : p.gameCalls) {
                out.push_back(c.highlightColor);
            }
        }
        return out;
    }
    WorkloadBuilder b;
    DebuggerInspector debugger;
};

TEST_F(DebuggerColoringTest, TintSwitchesColourEveryCallButTheHoveredOne) {
    // The first call's tint: matrix 1 belongs to the group with id 7.
    const uint32_t group7 = VE64::transformGroupColor(7, 1);
    const struct {
        const char* name;
        bool groups, samplers;
        uint32_t nativeTiles;
        std::optional<Call> hovered;
        std::vector<uint32_t> colors;
    } cases[] = {
        {"no tint", false, false, 0, std::nullopt, {0, 0, 0}},
        {"groups, rectangles untinted", true, false, 0, std::nullopt, {group7, VE64::MatrixGroupIgnoredColor, 0}},
        {"hovered keeps its colour", true, false, 0, Call{0, 0, 1}, {group7, 0xAB, 0}},
        {"first call tinted while nothing hovered",
         true,
         false,
         0,
         std::nullopt,
         {group7, VE64::MatrixGroupIgnoredColor, 0}},
        {"no native tile",
         false,
         true,
         0,
         std::nullopt,
         {VE64::NativeSamplerNoneColor, VE64::NativeSamplerIgnoredColor, VE64::NativeSamplerIgnoredColor}},
        {"some native",
         true,
         true,
         1,
         std::nullopt,
         {VE64::NativeSamplerAnyColor, VE64::NativeSamplerIgnoredColor, VE64::NativeSamplerIgnoredColor}},
        {"all native",
         false,
         true,
         2,
         std::nullopt,
         {VE64::NativeSamplerAllColor, VE64::NativeSamplerIgnoredColor, VE64::NativeSamplerIgnoredColor}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover colour that the pass has to replace, with 0 if no tint applies. Only the
        // hovered call may keep it.
        for (VE64::GameCall& call : b.w.fbPairs[0].projections[0].gameCalls) {
            call.highlightColor = 0xAB;
        }
        for (uint32_t t = 0; t < 2; t++) {
            // A native sampler of 0 means none. With one native tile only tile 0 of the first
            // call's two is marked, which is the case between none and all.
            b.w.drawData.rdpTiles[t].nativeSampler = t < c.nativeTiles ? 4 : 0;
        }
        debugger.viewTransformGroups = c.groups;
        // If both switches are on, the sampler tint wins: the case with some native tiles expects
        // no group colour. Calls without tiles get the ignored colour, rectangles included.
        debugger.viewNativeSamplers = c.samplers;
        debugger.hoveredCall = c.hovered;
        debugger.colorDrawCalls(b.w);
        EXPECT_EQ(colors(), c.colors);
    }
}

TEST_F(DebuggerColoringTest, MatricesPastTheListsLeaveTheCallUntinted) {
    // The first call's matrix is past the matrix list, while the second call's matrix exists but
    // names group 9 of two. Either gap in the chain must end in no tint, not in a read past a
    // list.
    b.w.fbPairs[0].projections[0].gameCalls[0].callDesc.minWorldMatrix = 0xFFFF;
    b.w.drawData.worldTransformGroupIndices[0] = 9;
    debugger.viewTransformGroups = true;
    debugger.colorDrawCalls(b.w);
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(DebuggerStatistics, CountTheFrameAndFollowTheViewedImage) {
    WorkloadBuilder b;
    DebuggerInspector debugger;
    // Views left over from a larger workload. With no pairs the framebuffer falls back to -1,
    // which means none is selected, and the draw call to 0.
    debugger.renderer.viewFramebufferIndex = 3;
    debugger.renderer.viewDrawCallIndex = 5;
    debugger.clampViews(b.w);
    EXPECT_EQ(debugger.colorDrawCalls(b.w).drawCalls, 0u);
    EXPECT_EQ(debugger.renderer.viewFramebufferIndex, -1);
    EXPECT_EQ(debugger.renderer.viewDrawCallIndex, 0);
    EXPECT_FALSE(debugger.framebufferSelected());

    // The arguments are the colour address, the depth address and whether the pair ends in a
    // synchronization.
    b.pushPair(0x100, 0x200, true);
    b.pushPair(0x300, 0x400, false);
    b.pushProjection(Projection::Orthographic);
    square(b, b.pushCall(), 0.5f);
    // A second triangle for the same call. With the empty call after it the frame has two calls
    // and two triangles, so an empty call still counts as a call.
    square(b, b.w.fbPairs[1].projections[0].gameCalls[0], 0.5f);
    b.pushCall();
    b.pushPair(0x500, 0x600, false);
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth);
        // Index 1 is the second pair, whose images are at 0x300 and 0x400; the depth switch
        // chooses between them.
        debugger.renderer.viewFramebufferIndex = 1;
        debugger.renderer.viewDepthBuffer = depth;
        const VE64::FrameStatistics stats = debugger.colorDrawCalls(b.w);
        EXPECT_EQ(stats.drawCalls, 2u);
        EXPECT_EQ(stats.triangles, 2u);
        EXPECT_EQ(stats.framebufferPairs, 3u);
        EXPECT_EQ(stats.synchronizations, 2u); // the flagged pair and the last
        EXPECT_EQ(debugger.renderer.viewFramebufferAddress, depth ? 0x400u : 0x300u);
    }
    // Without a selected framebuffer the address is left alone, so it is still the depth image of
    // the loop's last round.
    debugger.renderer.viewFramebufferIndex = -1;
    debugger.colorDrawCalls(b.w);
    EXPECT_EQ(debugger.renderer.viewFramebufferAddress, 0x400u);
}

TEST(DebuggerFocus, WarningsFocusTheCallThatHoldsThem) {
    WorkloadBuilder b;
    b.pushPair();
    b.pushProjection(Projection::Perspective);
    VE64::DrawCall& first = b.pushCall().callDesc;
    // This call holds loads 0 to 2 and the later one loads 2 and 3, so load 2 belongs to both. The
    // focus is expected on the later call.
    first.loadOperationStart = 0;
    first.loadOperationCount = 3;
    first.tileIndex = 0;
    first.tileCount = 1;
    b.pushPair();
    b.pushProjection(Projection::Perspective);
    b.pushCall();
    VE64::DrawCall& later = b.pushCall().callDesc;
    later.loadOperationStart = 2;
    later.loadOperationCount = 2;
    // For the kinds 0 and 1 the first number is a load or a tile, and the call has to be searched
    // for. For kind 2 the three numbers name the call directly.
    const auto warning = [](uint32_t kind, uint32_t a, uint32_t p = 0, uint32_t c = 0) {
        VE64::CommandWarning w;
        w.kind = kind;
        w.fbPairIndex = a;
        w.projectionIndex = p;
        w.gameCallIndex = c;
        return w;
    };
    const struct {
        const char* name;
        VE64::CommandWarning warning;
        Call call;
        int32_t load, tile;
    } cases[] = {
        {"load held by two calls", warning(0, 2), {1, 0, 1}, 2, 7},
        {"load held by one", warning(0, 0), {0, 0, 0}, 0, 7},
        {"load held by none keeps the call", warning(0, 9), {9, 9, 9}, 9, 7},
        {"tile", warning(1, 0), {0, 0, 0}, 7, 0},
        {"draw call", warning(2, 1, 0, 1), {1, 0, 1}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerInspector debugger;
        // Starting values that no case finds by itself, so what stays untouched is visible: a load
        // warning leaves the tile at 7 and a tile warning the load, while a draw call warning
        // clears both to -1. Load 9 is in no call, so the call stays while the load index is still
        // set.
        debugger.focusCall = {9, 9, 9};
        debugger.focusLoadIndex = 7;
        debugger.focusTileIndex = 7;
        debugger.focusWarning(b.w, c.warning);
        EXPECT_TRUE(debugger.focusPending);
        EXPECT_EQ(debugger.focusCall, c.call);
        EXPECT_EQ(debugger.focusLoadIndex, c.load);
        EXPECT_EQ(debugger.focusTileIndex, c.tile);
    }
}

TEST(DebuggerFreeCamera, LoadsTheLastPairsPerspectiveOrKeepsItsMatrices) {
    WorkloadBuilder b;
    b.pushPair();
    b.pushProjection(Projection::Orthographic, 0);
    DebuggerInspector debugger;
    // The only projection is orthographic, so there is nothing to load: the camera is switched on
    // with its initial identity view and its own planes, 1 and 1000.
    debugger.enableFreeCamera(b.w);
    EXPECT_TRUE(debugger.camera.isEnabled());
    EXPECT_TRUE(VE64::isMatrixIdentity(debugger.camera.viewMatrix));
    EXPECT_EQ(debugger.camera.nearPlane, 1.0f);
    EXPECT_EQ(debugger.camera.farPlane, 1000.0f);

    VE64::DrawData& d = b.w.drawData;
    const hlslpp::float4x4 proj(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.01f, -1, 0, 0, -2.01f, 0);
    // Each view is a different translation, so the camera's view tells which transform was loaded.
    d.viewTransforms = {hlslpp::float4x4::identity(), VE64::matrixTranslation(float3(1, 2, 3)),
                        VE64::matrixTranslation(float3(4, 5, 6))};
    d.projTransforms = {proj, proj, proj};
    b.pushProjection(Projection::Perspective, 1);
    b.pushPair();
    b.pushProjection(Projection::Rectangle, 0);
    b.pushProjection(Projection::Perspective, 2);
    b.pushProjection(Projection::Perspective, 0);
    b.pushPair();
    b.pushProjection(Projection::Orthographic, 1);
    debugger.enableFreeCamera(b.w);
    // x = 4 is transform 2. The last pair has no perspective projection, so the pair before it is
    // used, and in that pair the first perspective one, not the later one with transform 0.
    EXPECT_EQ(debugger.camera.viewMatrix[3][0], 4.0f);
    // The inverse is loaded along with the view: it moves back by (4, 5, 6), so its z is -6.
    EXPECT_EQ(debugger.camera.invViewMatrix[3][2], -6.0f);
    EXPECT_FLOAT_EQ(debugger.camera.nearPlane, VE64::nearPlaneFromProj(proj));
    EXPECT_FLOAT_EQ(debugger.camera.fovRadians, VE64::fovFromProj(proj));

    // A transform index past the estimated matrices only enables the camera.
    d.viewTransforms.resize(1);
    debugger.camera.setEnabled(false);
    // Pair 1 and projection 1 name transform 2, but only one view is left. The camera keeps the
    // view from the call before, with x = 4.
    debugger.enableFreeCamera(b.w, 1, 1);
    EXPECT_TRUE(debugger.camera.isEnabled());
    EXPECT_EQ(debugger.camera.viewMatrix[3][0], 4.0f);
}

TEST(DebuggerPresetKey, TakesEveryTilesHashFieldUpToEight) {
    VE64::DrawData d;
    d.callTiles.resize(12);
    for (uint32_t t = 0; t < 12; t++) {
        d.callTiles[t].tmemHashOrID = 0x100 + t;
    }
    d.callTiles[3].tileCopyUsed = true; // its field holds the tile copy's id
    // An empty tile in the middle: it keeps its place as a 0, so the hashes after it do not move
    // up.
    d.callTiles[4].tmemHashOrID = 0;
    VE64::DrawCall call;
    call.colorCombiner = uint64_t(0xAABBCCDDu) << 32 | 0x11223344u;
    call.otherMode.L = 5;
    call.otherMode.H = 6;
    call.geometryMode = 7;
    const struct {
        const char* name;
        uint32_t start, count;
        std::array<uint64_t, 8> hashes;
    } cases[] = {
        {"copy ids included, empty tiles 0", 2, 3, {0x102, 0x103, 0, 0, 0, 0, 0, 0}},
        {"at most eight", 0, 12, {0x100, 0x101, 0x102, 0x103, 0, 0x105, 0x106, 0x107}},
        {"tiles past the list", 10, 4, {0x10A, 0x10B, 0, 0, 0, 0, 0, 0}},
        {"no tiles", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::DrawCallKey key;
        // Filled beforehand, because the slots without a tile must be written as 0. Values left
        // over from an earlier call would make two equal calls have different keys.
        key.tmemHashes.fill(0xDEAD);
        call.tileIndex = c.start;
        call.tileCount = c.count;
        // Tile t of the call is entry tileIndex + t of the list: start 10 with count 4 finds
        // entries 10 and 11 of twelve and leaves the rest 0. The low half of the combiner goes to
        // combineL and the high half to combineH.
        VE64::fillDrawCallModKey(call, d, key);
        EXPECT_EQ(key.tmemHashes, c.hashes);
        EXPECT_EQ(key.combineL, 0x11223344u);
        EXPECT_EQ(key.combineH, 0xAABBCCDDu);
        EXPECT_EQ(key.otherModeL, 5u);
        EXPECT_EQ(key.otherModeH, 6u);
        EXPECT_EQ(key.geometryMode, 7u);
    }
}

// A texture cache with its packs' resolved entries in memory.
struct FakeTextures final : VE64::DebuggerTextures {
    bool singleDirectory() override { return single; }
    uint32_t hashVersion() override { return version; }
    std::filesystem::path firstPackDirectory() override { return directory; }
    uint32_t packCount() override { return uint32_t(packs.size()); }
    std::optional<VE64::ReplacementResolvedPath> resolvedPath(uint32_t pack, uint64_t hash) override {
        // at() throws for a pack past the count, so a search that runs too far fails the test. A
        // hash that the pack lacks gives no path.
        const auto entry = packs.at(pack).find(hash);
        return entry == packs[pack].end() ? std::nullopt : std::optional(entry->second);
    }
    // Records the request and changes no pack, so a test can compare exactly what was added.
    void addReplacement(uint64_t hash, const std::string& relativePath, VE64::ReplacementShift shift) override {
        added.push_back({hash, relativePath, shift});
    }
    void setReplacementShift(uint64_t, VE64::ReplacementShift) override {}
    void setReplacementOperation(uint64_t, VE64::ReplacementOperation) override {}
    bool tmemBytes(uint64_t, uint64_t, std::vector<uint8_t>&) override { return false; }

    struct Added {
        uint64_t hash;
        std::string path;
        VE64::ReplacementShift shift;
        // Lets EXPECT_EQ compare whole lists of additions, member by member.
        bool operator==(const Added&) const = default;
    };
    bool single = true;
    uint32_t version = 5;
    std::filesystem::path directory;
    // One map per pack in loading order. The key is the hash asked for, held apart from the hash
    // inside the entry, so the two may differ.
    std::vector<std::map<uint64_t, VE64::ReplacementResolvedPath>> packs;
    std::vector<Added> added;
};

VE64::ReplacementResolvedPath resolved(uint64_t hash, const char* path) {
    VE64::ReplacementResolvedPath entry;
    entry.hash = hash;
    entry.relativePath = path;
    return entry;
}

TEST(DebuggerReplacement, HashTextHasSixteenDigits) {
    EXPECT_EQ(VE64::replacementHashText(0x1F), "Hash: 0x000000000000001f");
}

TEST(DebuggerReplacement, ReplaceAsksForAnImageInsideTheFolderPack) {
    const std::filesystem::path pack = std::filesystem::temp_directory_path() / "qmr_debugger_pack";
    using Result = VE64::ReplaceResult;
    const struct {
        const char* name;
        bool single;
        uint32_t version;
        std::string chosen;
        Result result;
        bool asked;
    } cases[] = {
        {"not a single folder", false, 5, "a.png", Result::DirectoryOnly, false},
        {"hash version 4", true, 4, "a.png", Result::Outdated, false},
        {"cancelled", true, 5, "", Result::Cancelled, true},
        {"the folder itself", true, 5, pack.string(), Result::Error, true},
        {"outside the folder", true, 5, (pack / ".." / "other" / "a.png").string(), Result::Error, true},
        {"beside the folder", true, 5, pack.string() + "2/a.png", Result::Error, true},
        {"inside", true, 5, (pack / "sub" / "a.png").string(), Result::Added, true},
    };
    // The first two cases are refused before the user is asked for a file. In the case beside the
    // folder the path begins with the folder's own text, so comparing the strings' beginnings
    // would accept it; the path has to be compared by its parts, with \"..\" resolved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTextures textures;
        textures.single = c.single;
        textures.version = c.version;
        textures.directory = pack;
        bool asked = false;
        // The last argument stands for the file dialog. It runs only when called, which sets
        // asked, and an empty answer means that the user cancelled.
        const Result result = VE64::replaceTexture(textures, 0x1F, VE64::ReplacementShift::Auto, [&] {
            asked = true;
            return c.chosen;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(asked, c.asked);
        // Only a successful choice may reach the cache, with its path relative to the pack:
        // sub/a.png and not the full path.
        const std::vector<FakeTextures::Added> added =
            c.result == Result::Added
                ? std::vector<FakeTextures::Added>{{0x1F, "sub/a.png", VE64::ReplacementShift::Auto}}
                : std::vector<FakeTextures::Added>{};
        EXPECT_EQ(textures.added, added);
    }
}

TEST(DebuggerReplacement, TheLastLoadedPacksEntryWins) {
    FakeTextures textures;
    textures.packs.resize(3);
    textures.packs[0][7] = resolved(7, "first.png");
    textures.packs[1][7] = resolved(7, "second.png");
    textures.packs[0][8] = resolved(8, "only.png");
    textures.packs[2][9] = resolved(0, "unnamed.png"); // an entry without its hash shows nothing
    textures.packs[0][9] = resolved(9, "hidden.png");
    // The packs are searched from the last one back. Hash 7 is in packs 0 and 1, so pack 1 wins;
    // hash 8 is only in pack 0 and is still found.
    EXPECT_EQ(VE64::findReplacement(textures, 7)->relativePath, "second.png");
    EXPECT_EQ(VE64::findReplacement(textures, 8)->relativePath, "only.png");
    // The entry in pack 2 wins although its own hash is 0, and the search ends there: the complete
    // entry in pack 0 stays hidden.
    EXPECT_FALSE(VE64::findReplacement(textures, 9).has_value());
    EXPECT_FALSE(VE64::findReplacement(textures, 10).has_value());
}

TEST(DebuggerReplacement, TilesStartWithoutAShiftWhenPointSampledOrCopied) {
    const struct {
        uint32_t otherModeH;
        VE64::ReplacementShift shift;
    } cases[] = {
        {0u << 12, VE64::ReplacementShift::None},            // point sampling
        {2u << 12, VE64::ReplacementShift::Auto},            // bilinear
        {2u << 12 | 2u << 20, VE64::ReplacementShift::None}, // copy mode
        {3u << 12 | 1u << 20, VE64::ReplacementShift::Auto},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.otherModeH);
        VE64::DrawCall call;
        call.otherMode.H = c.otherModeH;
        // Bits 12 and 13 hold the filter and bits 20 and 21 the cycle type. In the third case the
        // filter is bilinear, but the cycle type 2 is copy mode, which alone is enough for no
        // shift.
        EXPECT_EQ(VE64::tileReplacementShift(call), c.shift);
    }
}

TEST(DebuggerDumps, BytesAreWrittenAsStoredAndFailuresNameThePath) {
    // The process id keeps test processes that run at the same time from writing the same file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qmr_debugger_dump_" + std::to_string(::getpid()) + ".bin");
    // The length is given because the text holds a zero byte, at which it would otherwise end. The
    // line end bytes show whether a text mode changed them.
    const std::string bytes("\x01\0\n\r\xFF", 5);
    {
        // The inner block closes the stream, so the old text is on disk before the dump. It is
        // longer than five bytes, and a dump that did not shorten the file would leave its tail.
        std::ofstream longer(path);
        longer << "an older and longer dump";
    }
    EXPECT_TRUE(VE64::writeDumpFile(path, bytes, true));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    std::filesystem::remove(path);

    // The file was just removed, so the parent of this path does not exist and opening it must
    // fail.
    const std::filesystem::path unwritable = path / "inside a file that is gone.hlsl";
    // Takes over the error stream until it is read back, so the message can be compared whole.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VE64::writeDumpFile(unwritable, "text", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to write the dump to " + unwritable.string() + ".\n");
}

// The ImGui half on a headless context: F4, the popup's entries and what a hover and a
// click on them do.
class DebuggerImGuiTest : public ::testing::Test {
protected:
    DebuggerImGuiTest() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        // Without a file name ImGui neither loads nor saves window positions, so earlier runs have
        // no influence.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs. The pixels themselves
        // are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        b.pushPair();
        b.pushProjection(Projection::Orthographic);
        // Both calls cover the same area; the second is nearer and so the first entry of the
        // popup.
        square(b, b.pushCall(), 0.5f);
        square(b, b.pushCall(), 0.25f);
    }
    ~DebuggerImGuiTest() override { ImGui::DestroyContext(context); }

    // One frame: the right click, the popup and the debugger's tab, as the state runs them.
    bool frame(ImVec2 mouse, bool rightClick = false, bool click = false, bool f4 = false) {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui needs a time step above 0 between frames.
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = click;
        io.KeysDown[SDL_SCANCODE_F4] = f4;
        ImGui::NewFrame();
        if (rightClick) {
            // Picks at this fixed point of the image, whatever the mouse position, which only
            // places the popup.
            debugger.rightClick(b.w, float2(5, 5));
        }
        // The popup runs before the tab, so a focus chosen here is taken by inspect in the same
        // frame.
        const bool focus = debugger.checkPopup(b.w);
        ImGui::Begin("Game editor");
        // Set in every frame, so that inspect has to clear it each time and not just leave it
        // false.
        newPresetRequested = true;
        debugger.inspect(nullptr, vi, b.w, framebufferManager, textures, newPresetKey, newPresetRequested, {});
        EXPECT_FALSE(newPresetRequested);
        ImGui::End();
        ImGui::Render();
        return focus;
    }
    uint32_t color(uint32_t call) const { return b.w.fbPairs[0].projections[0].gameCalls[call].highlightColor; }

    ImGuiContext* context;
    WorkloadBuilder b;
    DebuggerInspector debugger;
    VE64::VI vi;
    VE64::FramebufferManager framebufferManager;
    FakeTextures textures;
    VE64::DrawCallKey newPresetKey;
    bool newPresetRequested = false;
};

// Every view of a focused call, over lists that end before what the call names: the
// views show what is there and read nothing past it (the sanitizers watch).
TEST_F(DebuggerImGuiTest, AFocusedCallOpensEveryViewInsideTheLists) {
    VE64::DrawData& d = b.w.drawData;
    VE64::DrawCall& call = b.w.fbPairs[0].projections[0].gameCalls[1].callDesc;
    // Each count below is larger than its list: three tiles of two, two loads of one, matrices up
    // to 9 of one, and four triangles where the whole workload has two.
    call.tileCount = 3;
    call.loadOperationCount = 2;
    call.minWorldMatrix = 0;
    call.maxWorldMatrix = 9;
    call.triangleCount = 4;
    call.drawStatus.setChanged(VE64::DrawAttribute::Texture);
    d.callTiles.resize(2);
    d.callTiles[1].tileCopyUsed = true;
    d.callTiles[1].tmemHashOrID = 77;
    // For a tile that uses a copy, the hash field holds the copy's id, and this entry is what it
    // finds.
    framebufferManager.tileCopies[77].id = 77;
    d.loadOperations.resize(1);
    d.worldTransforms.resize(1);
    d.rspViewports.resize(1);
    d.rspFog.resize(1);
    d.modifyPosUints = {1, 2};
    // One operation at the pair's end, with its values left at their defaults, so that list has
    // something to show.
    b.w.fbPairs[0].endFbOperations.resize(1);
    b.w.fbPairs[0].endFbOperations[0].type = VE64::FramebufferOperation::Type::ReinterpretTile;
    VE64::SpriteCommand command;
    command.fbPairIndex = 4; // past the pairs
    command.gameCallCount = 3;
    b.w.spriteCommands = {command};
    b.w.commandWarnings.push_back(VE64::CommandWarning::format("load %d", 0));
    textures.packs.resize(1);
    textures.packs[0][0] = resolved(0, "unnamed.png");
    debugger.focusCall = {0, 0, 1};
    debugger.focusTileIndex = 1;
    debugger.focusLoadIndex = 0;
    debugger.focusPending = true;
    // The first frame takes up the pending focus; the second draws the views again without one.
    frame(ImVec2(600, 400));
    EXPECT_FALSE(debugger.focusPending);
    frame(ImVec2(600, 400));
    EXPECT_EQ(color(0), 0u);
}

TEST_F(DebuggerImGuiTest, F4TogglesThePause) {
    frame(ImVec2(600, 400), false, false, true);
    EXPECT_TRUE(debugger.paused);
    // The key has to be up for a frame before it counts as pressed again. Releasing it does not
    // change the pause.
    frame(ImVec2(600, 400));
    EXPECT_TRUE(debugger.paused);
    frame(ImVec2(600, 400), false, false, true);
    EXPECT_FALSE(debugger.paused);
}

TEST_F(DebuggerImGuiTest, ThePopupHighlightsTheHoveredEntryAndFocusesTheClickedOne) {
    const ImVec2 at(400, 300);
    frame(at); // the editor window appears first: a new window takes the focus and closes popups
    // The right click lists the calls by depth: call 1 at 0.25, then call 0 at 0.5.
    frame(at, true);
    EXPECT_EQ(debugger.popupCalls, (std::vector<Call>{{0, 0, 1}, {0, 0, 0}}));
    // The popup opens at the mouse; its first entry lies just inside.
    const ImVec2 entry(at.x + 20, at.y + ImGui::GetStyle().WindowPadding.y + 4);
    frame(entry); // a new popup is measured, unseen, in its first frame
    frame(entry);
    // The first entry is the nearer call. Only that call gets the highlight, and the other one has
    // none.
    EXPECT_EQ(debugger.hoveredCall, (Call{0, 0, 1}));
    EXPECT_EQ(color(1), VE64::HoverHighlightColor);
    EXPECT_EQ(color(0), 0u);
    // A load left from an earlier focus. Choosing a call in the popup must clear it to -1, because
    // it belonged to another call.
    debugger.focusLoadIndex = 4;
    frame(entry, false, true);
    EXPECT_TRUE(frame(entry));           // the release clicks the entry
    EXPECT_FALSE(debugger.focusPending); // the tab's inspect took the focus
    // One more frame after the click: the popup is closed, so its list and the hovered call are
    // gone while the focus stays.
    frame(entry);
    EXPECT_EQ(debugger.focusCall, (Call{0, 0, 1}));
    EXPECT_EQ(debugger.focusLoadIndex, -1);
    EXPECT_TRUE(debugger.popupCalls.empty());
    EXPECT_FALSE(debugger.hoveredCall.has_value());
}

} // namespace
