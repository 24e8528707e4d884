// The renderer state's developer window: where a click lands in the game's framebuffer,
// which edits need new render targets, and one frame of "Game editor" on an inspector
// without window or device.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/ve64_game_editor.h"
#include "hle/ve64_developer_window.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_state.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::UserConfiguration;

TEST(DeveloperWindow, AClickMapsIntoFramebufferPixelsFromTheTopLeft) {
    // A 320 x 240 picture fitted into a 640 x 480 window with bars of 80 on each side.
    const ruzid::RenderViewport viewport{80.0f, 0.0f, 480.0f, 480.0f, 0.0f, 1.0f};
    // The pixel is the cursor's offset into the viewport, scaled to the framebuffer and cut to a
    // whole number. For the middle, (320 - 80) / 480 x 320 = 160 and 240 / 480 x 240 = 120. The
    // right edge is exclusive: 560 would give column 320, one past the last. A viewport without
    // size has no picture to hit.
    const struct {
        const char* name;
        ruzid::RenderViewport viewport;
        hlslpp::float2 cursor;
        bool onPicture;
        hlslpp::int2 pixel;
    } cases[] = {
        {"top-left corner", viewport, {80.0f, 0.0f}, true, {0, 0}},
        {"middle", viewport, {320.0f, 240.0f}, true, {160, 120}},
        {"last pixel", viewport, {559.9f, 479.9f}, true, {319, 239}},
        {"left bar", viewport, {79.0f, 100.0f}, false, {}},
        {"past the right edge", viewport, {560.0f, 100.0f}, false, {}},
        {"no picture", ruzid::RenderViewport{}, {10.0f, 10.0f}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hlslpp::int2 pixel(-1, -1);
        EXPECT_EQ(VE64::gameFramebufferPixel(c.viewport, hlslpp::uint2(320, 240), c.cursor, pixel), c.onPicture);
        // For a miss only the return value is checked; the pixel then has no meaning to the
        // caller.
        if (c.onPicture) {
            EXPECT_EQ(pixel.x, c.pixel.x);
            EXPECT_EQ(pixel.y, c.pixel.y);
        }
    }
}

TEST(DeveloperWindow, OnlyTargetSizeAndFormatEditsNeedNewTargets) {
    const UserConfiguration base;
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(UserConfiguration&);
        bool needed;
    } cases[] = {
        {"resolution", [](UserConfiguration& u) { u.resolution = UserConfiguration::Resolution::Manual; }, true},
        {"multiplier", [](UserConfiguration& u) { u.resolutionMultiplier = 3.0; }, true},
        {"antialiasing", [](UserConfiguration& u) { u.antialiasing = UserConfiguration::Antialiasing::MSAA4X; }, true},
        {"colour format",
         [](UserConfiguration& u) { u.internalColorFormat = UserConfiguration::InternalColorFormat::High; }, true},
        {"filtering", [](UserConfiguration& u) { u.filtering = UserConfiguration::Filtering::Nearest; }, false},
        {"refresh rate", [](UserConfiguration& u) { u.refreshRateTarget = 30; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit starts from a fresh copy of the defaults, so one case cannot carry its change
        // into the next.
        UserConfiguration edited = base;
        c.edit(edited);
        EXPECT_EQ(VE64::needsNewRenderTargets(base, edited), c.needed);
    }
}

// A state with a present queue whose thread never runs, and the configurations the
// application would own.
class StateInspectTest : public ::testing::Test {
protected:
    StateInspectTest() : state(rdram.get(), nullptr, nullptr) {
        VE64::State::External ext;
        ext.presentQueue = &presents;
        ext.userConfig = &user;
        ext.emulatorConfig = &emulator;
        ext.enhancementConfig = &enhancement;
        ext.sharedQueueResources = &shared;
        ext.inspectorCreated = &created;
        state.setup(ext);
        // Starts with the flag down, so that a raised flag in a test can only come from inspect().
        shared.newConfig = false;
    }

    // Puts an inspector into the present queue and raises the flag that tells inspect() its first
    // frame is due. The window and device arguments are null, so tests using it need neither.
    void openInspector() {
        presents.inspector =
            std::make_unique<VE64::Inspector>(nullptr, nullptr, UserConfiguration::GraphicsAPI::Metal, nullptr);
        presents.inspector->setIniPath(::testing::TempDir() + "state_inspect_test.ini");
        created = true;
    }

    // Dear ImGui looks windows up in the current context, so the inspector's context is made
    // current for the search and the previous one put back. The result is null if no window of
    // that name has been created, and it stays the property of the context.
    ImGuiWindow* window(const char* name) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(presents.inspector->imguiContext);
        ImGuiWindow* found = ImGui::FindWindowByName(name);
        ImGui::SetCurrentContext(previous);
        return found;
    }

    test_support::Rdram rdram;
    UserConfiguration user;
    VE64::EmulatorConfiguration emulator;
    VE64::EnhancementConfiguration enhancement;
    VE64::SharedQueueResources shared;
    std::atomic<bool> created{false};
    VE64::PresentQueue presents;
    // Declared last because it holds pointers to the members above, which must outlive it.
    VE64::State state;
};

TEST_F(StateInspectTest, WithoutAnInspectorNothingIsDrawnOrCopied) {
    state.debuggerInspector.camera.setEnabled(true);
    // Raises the flag by hand while the queue holds no inspector, the state in which inspect()
    // must leave everything as it is.
    created = true;
    state.inspect();
    EXPECT_TRUE(created) << "the flag waits for the inspector's first frame";
    EXPECT_TRUE(state.debuggerInspector.camera.isEnabled());
    EXPECT_FALSE(shared.newConfig);
    EXPECT_FALSE(state.configurationSaveQueued);
}

TEST_F(StateInspectTest, TheFirstFrameTurnsTheFreeCameraOffAndShowsTheGameEditor) {
    openInspector();
    state.debuggerInspector.camera.setEnabled(true);
    state.inspect();
    EXPECT_FALSE(created);
    EXPECT_FALSE(state.debuggerInspector.camera.isEnabled());
    ImGuiWindow* editor = window("Game editor");
    ASSERT_NE(editor, nullptr);
    // Starting a new Dear ImGui frame moves Active into WasActive, so either one shows that the
    // window was drawn in the latest frame.
    EXPECT_TRUE(editor->WasActive || editor->Active);
    // Untouched settings are not handed over again.
    EXPECT_FALSE(shared.newConfig);
    EXPECT_FALSE(state.configurationSaveQueued);

    // Later frames leave a camera the debugger turned on alone.
    state.debuggerInspector.camera.setEnabled(true);
    // The first frame lowered the flag, so this one no longer touches the camera.
    state.inspect();
    EXPECT_TRUE(state.debuggerInspector.camera.isEnabled());
}

TEST_F(StateInspectTest, ThePresetsTabHoldsTheFourPresetEditors) {
    openInspector();
    // Indexing the map creates an empty preset, which gives the list an entry.
    state.presetLightsLibrary.presets["lamps"];
    // Tab bars exist only once they have been drawn, so one frame has to run before a tab can be
    // looked up.
    state.inspect();
    ImGuiWindow* editor = window("Game editor");
    ASSERT_NE(editor, nullptr);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(presents.inspector->imguiContext);
    // Selects a tab by its label in the tab bar of the given ID, as a click would; the
    // selection takes effect on the next frame.
    const auto select = [&](ImGuiID barId, const char* label) -> ImGuiID {
        ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByKey(barId);
        EXPECT_NE(bar, nullptr) << label;
        if (bar == nullptr) {
            return 0;
        }
        // A tab's ID is its label hashed with the tab bar's ID as the seed, which repeats how Dear
        // ImGui derives it.
        const ImGuiID tab = ImHashStr(label, 0, bar->ID);
        EXPECT_NE(ImGui::TabBarFindTabByID(bar, tab), nullptr) << label;
        bar->NextSelectedTabId = tab;
        return tab;
    };
    // Runs the frames with the outer context current, as inspect() is called elsewhere, then
    // returns to the inspector's context, which the lookups in select need.
    const auto frames = [&](int count) {
        ImGui::SetCurrentContext(previous);
        for (int i = 0; i < count; i++) {
            state.inspect();
        }
        ImGui::SetCurrentContext(presents.inspector->imguiContext);
    };
    const ImGuiID presetsTab = select(ImHashStr("##tabs", 0, editor->ID), "Presets");
    frames(2);
    // The open tab's ID is on the ID stack while its contents are drawn, so the nested bar is
    // seeded with the tab and not with the window.
    const ImGuiID presetBar = ImHashStr("##presetTabs", 0, presetsTab);
    // This loop only proves that the four tabs exist. Each selection overwrites the one before
    // without a frame in between, so the one for "Lights" after it is what counts.
    for (const char* label : {"Draw calls", "Lights", "Materials", "Scenes"}) {
        SCOPED_TRACE(label);
        select(presetBar, label);
    }
    select(presetBar, "Lights");
    frames(2);
    bool lightList = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // A child window's name also contains its parent's name, so the list is found by a part of
        // its name.
        lightList |= std::strstr(w->Name, "##lightPresets") != nullptr && (w->Active || w->WasActive);
    }
    ImGui::SetCurrentContext(previous);
    EXPECT_TRUE(lightList) << "the light preset list is drawn";
}

} // namespace
