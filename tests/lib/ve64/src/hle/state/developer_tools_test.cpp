// The developer tools as the renderer state carries them: the timers' legend, the
// debugger settings stamped into each workload and the idle preset lookup.
#include "state_fixture.h"

namespace {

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
    EXPECT_TRUE(state.presetDrawCallLibrary.findMaterialsInCache(key, state.presetMaterialLibrary).empty());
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
