// The inspector on a real SDL window: which of ImGui's two capture flags decides
// whether it keeps an event.
#include <filesystem>
#include <string>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/ve64_game_editor.h"

namespace {

using API = VE64::UserConfiguration::GraphicsAPI;

// Each test gets its own hidden 320 by 240 SDL window from the fixture and builds an inspector on
// it, with null for the first two arguments. One test writes ImGui's capture flags by hand and
// asks handleSdlEvent whether it keeps each event; the other runs two frames through newFrame and
// endFrame. The inspector is a local of the test body or of a block in it, so it is gone before
// TearDown destroys the window and shuts SDL down.
class InspectorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so the window may still be
        // null here.
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    SDL_Window* window = nullptr;
};

// A zeroed event with only the fields filled in that its type needs, so a motion event carries
// nothing but its type.
SDL_Event event(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
        e.key.keysym.scancode = SDL_SCANCODE_A;
    }
    if (type == SDL_MOUSEBUTTONDOWN) {
        e.button.button = SDL_BUTTON_LEFT;
    }
    if (type == SDL_MOUSEWHEEL) {
        e.wheel.y = 1;
    }
    if (type == SDL_TEXTINPUT) {
        e.text.text[0] = 'a';
    }
    return e;
}

TEST_F(InspectorWindowTest, KeysFollowTheKeyboardFlagAndMouseEventsTheMouseFlag) {
    VE64::Inspector inspector(nullptr, nullptr, API::Metal, window);
    const struct {
        const char* name;
        bool wantsMouse, wantsKeyboard;
        uint32_t type;
        bool kept;
    } cases[] = {
        {"key down, keyboard wanted", false, true, SDL_KEYDOWN, true},
        {"key up, keyboard wanted", false, true, SDL_KEYUP, true},
        {"key down, only the mouse wanted", true, false, SDL_KEYDOWN, false},
        {"wheel, mouse wanted", true, false, SDL_MOUSEWHEEL, true},
        {"button down, mouse wanted", true, false, SDL_MOUSEBUTTONDOWN, true},
        {"button down, only the keyboard wanted", false, true, SDL_MOUSEBUTTONDOWN, false},
        {"text input, both wanted", true, true, SDL_TEXTINPUT, false},
        // The back end polls the mouse's position and buttons itself.
        {"motion, both wanted", true, true, SDL_MOUSEMOTION, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags live in the inspector's own ImGui context, so that one is made current just
        // for the two writes. No frame runs before the event is handled, since ImGui's NewFrame
        // would work the flags out again.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(inspector.imguiContext);
        ImGui::GetIO().WantCaptureMouse = c.wantsMouse;
        ImGui::GetIO().WantCaptureKeyboard = c.wantsKeyboard;
        ImGui::SetCurrentContext(previous);
        SDL_Event e = event(c.type);
        EXPECT_EQ(inspector.handleSdlEvent(&e), c.kept);
    }
}

void runFrames(VE64::Inspector& inspector);

TEST_F(InspectorWindowTest, FramesRunOnTheWindowsBackEnd) {
    // The process id in the name keeps test processes running at the same time off each other's
    // settings file.
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("ve64_inspector_window_" + std::to_string(::getpid()) + ".ini");
    {
        // The inner block destroys the inspector before the file is removed, so a file written as
        // it goes away is not left behind.
        VE64::Inspector inspector(nullptr, nullptr, API::Vulkan, window);
        inspector.setIniPath(ini);
        runFrames(inspector);
    }
    std::filesystem::remove(ini);
}

void runFrames(VE64::Inspector& inspector) {
    EXPECT_FALSE(inspector.drawsWithVulkan()) << "no Vulkan device given";
    for (int frame = 0; frame < 2; frame++) {
        inspector.newFrame(nullptr);
        // The width comes from the SDL window of the fixture, so 320 shows that newFrame has read
        // that window and made a usable ImGui context current.
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 320.0f);
        ImGui::Begin("Probe");
        ImGui::End();
        inspector.endFrame();
    }
}

} // namespace
