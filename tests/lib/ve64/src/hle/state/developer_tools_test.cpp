// The developer tools as the renderer state carries them: draw-call keys, the light
// presets handed to a frame, the timers' legend and the debugger settings stamped into
// each workload.
#include "state_fixture.h"

namespace {

VE64::DrawCallTile tile(uint64_t hash, bool tileCopy = false) {
    VE64::DrawCallTile t;
    t.tmemHashOrID = hash;
    t.tileCopyUsed = tileCopy;
    return t;
}

// Slot k of a key holds the k-th tile's hash, 0 for a tile copy or a tile without a
// hash; at most eight slots, never read past the recorded tiles.
TEST(DrawCallKey, TakesTheHashesOfTexturedTiles) {
    VE64::DrawData data;
    data.callTiles = {tile(0xAA), tile(7, true), tile(0), tile(0xBB)};
    for (uint64_t h = 1; h <= 10; h++) {
        data.callTiles.push_back(tile(0x100 + h));
    }
    const struct {
        const char* name;
        uint32_t tileIndex, tileCount;
        std::vector<uint64_t> hashes;
    } cases[] = {
        {"copies and hashless tiles empty", 0, 4, {0xAA, 0, 0, 0xBB, 0, 0, 0, 0}},
        {"no tiles", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"eight at most", 4, 10, {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}},
        {"range past the tiles", 12, 5, {0x109, 0x10A, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::DrawCall call;
        call.tileIndex = c.tileIndex;
        call.tileCount = c.tileCount;
        call.colorCombiner = 0x1234;
        call.otherMode.L = 5;
        call.otherMode.H = 6;
        call.geometryMode = 0x20000;
        const VE64::DrawCallKey key = VE64::DrawCallKey::fromDrawCall(call, data);
        EXPECT_EQ(std::vector<uint64_t>(key.tmemHashes.begin(), key.tmemHashes.end()), c.hashes);
        EXPECT_EQ(key.combineL, 0x1234u);
        EXPECT_EQ(key.combineH, 0u);
        EXPECT_EQ(key.otherModeL, 5u);
        EXPECT_EQ(key.otherModeH, 6u);
        EXPECT_EQ(key.geometryMode, 0x20000u);
    }
}

// A frame gets every enabled light of every enabled preset; the empty library adds none.
TEST(PresetLightsLibrary, AppendsEnabledLightsOfEnabledPresets) {
    VE64::PresetLightsLibrary library;
    std::vector<interop::PointLight> lights;
    library.appendEnabledLights(lights);
    EXPECT_TRUE(lights.empty());

    auto light = [](float x, bool enabled) {
        VE64::PresetLight l;
        l.enabled = enabled;
        l.pointLight.position = interop::float3(x, 0.0f, 0.0f);
        return l;
    };
    library.presets["b"].lights = {{"one", light(3, true)}, {"two", light(4, false)}, {"zero", light(5, true)}};
    library.presets["a"].lights = {{"one", light(1, true)}};
    library.presets["c"].enabled = false;
    library.presets["c"].lights = {{"one", light(9, true)}};
    library.appendEnabledLights(lights);
    std::vector<float> xs;
    for (const interop::PointLight& l : lights) {
        xs.push_back(l.position.x);
    }
    EXPECT_EQ(xs, (std::vector<float>{1, 3, 5}));
}

class DeveloperToolsStateTest : public ve64_test::StateTest {};

// The state's timers under the names the frame-time plot shows, with their averages.
TEST_F(DeveloperToolsStateTest, TimersAreShownByNameWithTheirAverage) {
    state.dlCpuProfiler.log(300.0);
    state.screenVIProfiler.log(1.5);
    const std::array<VE64::NamedTimer, 3> timers = state.profilingTimers();
    const char* expected[] = {"Display List (CPU): 2.500 ms", "Update Screen (CPU): 0.000 ms",
                              "Update Screen (VI Changed): 0.013 ms"};
    for (size_t i = 0; i < timers.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VE64::frametimeLegend(timers[i]), expected[i]);
    }
    EXPECT_EQ(timers[0].timer, &state.dlCpuProfiler);
}

// In normal play nothing is paused or selected and no preset matches a draw call.
TEST_F(DeveloperToolsStateTest, ToolsStartIdle) {
    EXPECT_FALSE(state.debuggerInspector.paused);
    EXPECT_FALSE(state.debuggerInspector.framebufferSelected());
    EXPECT_FALSE(state.debuggerInspector.camera.isEnabled());
    const VE64::DrawCallKey key = VE64::DrawCallKey::fromDrawCall(state.drawCall, workload().drawData);
    EXPECT_EQ(state.presetDrawCallLibrary.findMaterialsInCache(key, state.presetMaterialLibrary).count, 0u);
}

// A workload handed over carries the next workload id, the current present id and the
// debugger's settings as they were then.
TEST_F(DeveloperToolsStateTest, AdvancedWorkloadsCarryIdsAndDebuggerSettings) {
    state.presentId = 9;
    state.debuggerInspector.renderer.viewDrawCallIndex = 4;
    state.debuggerInspector.renderer.interpolationWeight = 0.25f;
    state.debuggerInspector.camera.setEnabled(true);
    state.debuggerInspector.camera.sceneIndex = 2;
    VE64::Workload first;
    state.advanceWorkload(first, false);
    state.debuggerInspector.renderer.viewDrawCallIndex = -1;
    state.debuggerInspector.camera.setEnabled(false);
    VE64::Workload second;
    state.advanceWorkload(second, true);

    EXPECT_EQ(first.workloadId, 1u);
    EXPECT_EQ(first.presentId, 9u);
    EXPECT_FALSE(first.paused);
    EXPECT_EQ(first.debuggerRenderer.viewDrawCallIndex, 4);
    EXPECT_FLOAT_EQ(first.debuggerRenderer.interpolationWeight, 0.25f);
    EXPECT_TRUE(first.debuggerCamera.isEnabled());
    EXPECT_EQ(first.debuggerCamera.sceneIndex, 2u);
    EXPECT_EQ(second.workloadId, 2u);
    EXPECT_TRUE(second.paused);
    EXPECT_EQ(second.debuggerRenderer.viewDrawCallIndex, -1);
    EXPECT_FALSE(second.debuggerCamera.isEnabled());
    EXPECT_EQ(state.workloadId, 2u);
}

} // namespace
