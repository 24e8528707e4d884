// The inspector without a window or Vulkan device: its result check's text, that it
// leaves the caller's ImGui context current, that frames run and draw nothing, and
// where its settings go.
#include "gui/ve64_game_editor.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <im3d/im3d.h>
#include <imgui.h>

namespace {

using API = VE64::UserConfiguration::GraphicsAPI;
using VE64::Inspector;

// Only zero is silent. VK_ERROR_DEVICE_LOST is -4, which as an unsigned 32-bit number is
// 0xFFFFFFFC; the positive VK_NOT_READY is 1 and is printed too.
TEST(Inspector, VulkanResultsPrintOnlyWhenTheyFail) {
    const struct {
        const char* name;
        VkResult result;
        const char* printed;
    } cases[] = {
        {"success", VK_SUCCESS, ""},
        {"device lost, as 32 bits", VK_ERROR_DEVICE_LOST, "ImGui Vulkan Backend failed with error code 0xFFFFFFFC.\n"},
        {"a positive status", VK_NOT_READY, "ImGui Vulkan Backend failed with error code 0x1.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        Inspector::checkVulkanResult(c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    }
}

// Another ImGui context, current on the calling thread, as the debug window's may be.
class InspectorTest : public ::testing::Test {
protected:
    // Set explicitly, because creating a context does not replace one that is already current.
    InspectorTest() : caller(ImGui::CreateContext()) { ImGui::SetCurrentContext(caller); }
    ~InspectorTest() override {
        ImGui::DestroyContext(caller);
        ImGui::SetCurrentContext(nullptr);
        // Removing a folder that was never created is not an error, so tests that write no files
        // need no special case.
        std::filesystem::remove_all(folder);
    }

    ImGuiContext* caller;
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, which is why the destructor removes it.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ve64_inspector_test_" + std::to_string(::getpid()));
};

TEST_F(InspectorTest, EveryEntryPointLeavesTheCallersContextCurrent) {
    // Even when Vulkan is asked for, the null handles leave the inspector without a Vulkan
    // renderer, so both cases expect the same.
    for (API api : {API::Vulkan, API::Metal}) {
        SCOPED_TRACE(int(api));
        // Held by pointer so that destruction can be a checked step of its own at the end of the
        // loop.
        auto inspector = std::make_unique<Inspector>(nullptr, nullptr, api, nullptr);
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
        EXPECT_NE(inspector->imguiContext, caller);
        EXPECT_FALSE(inspector->drawsWithVulkan());

        inspector->newFrame(nullptr);
        // Between newFrame and endFrame the inspector's context stays current, so plain ImGui
        // calls land in its frame; endFrame gives the caller's back.
        EXPECT_EQ(ImGui::GetCurrentContext(), inspector->imguiContext);
        ImGui::Begin("Probe");
        ImGui::TextUnformatted("text");
        ImGui::End();
        inspector->endFrame();
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);

        inspector->draw(nullptr);
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        EXPECT_FALSE(inspector->handleSdlEvent(&key)) << "no window, no input";
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
        inspector->setIniPath(folder / "first.ini");
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
        // The destructor has to restore the caller's context as well, although it tears down
        // another one.
        inspector.reset();
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    }
}

TEST_F(InspectorTest, FramesRunWithoutARendererAndDrawNothing) {
    Inspector inspector(nullptr, nullptr, API::Metal, nullptr);
    inspector.setIniPath(folder / "frames.ini");
    // ImGui reads draw data from the current context, so the test switches to the inspector's and
    // then back before it runs any frames.
    ImGui::SetCurrentContext(inspector.imguiContext);
    EXPECT_EQ(ImGui::GetDrawData(), nullptr) << "before the first frame";
    ImGui::SetCurrentContext(caller);
    for (int frame = 0; frame < 3; frame++) {
        inspector.newFrame(nullptr);
        ImGui::Begin("Probe");
        ImGui::TextUnformatted("text");
        ImGui::End();
        inspector.endFrame();
    }
    ImGui::SetCurrentContext(inspector.imguiContext);
    ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    // The frames did produce draw lists, so the draw call below has real data and still must
    // return without a renderer.
    EXPECT_GT(data->CmdListsCount, 0);
    ImGui::SetCurrentContext(caller);
    // Nothing to record into without Vulkan; the call returns.
    inspector.draw(nullptr);
}

TEST_F(InspectorTest, TheLastIniPathIsWhereTheWindowsAreSaved) {
    // Made beforehand, so a missing first.ini cannot be explained by a missing folder.
    std::filesystem::create_directories(folder);
    {
        // The inner scope destroys the inspector before the files are read. ImGui holds changed
        // settings back for some seconds, so after a single frame it is the shutdown that writes
        // them.
        Inspector inspector(nullptr, nullptr, API::Metal, nullptr);
        inspector.setIniPath(folder / "first.ini");
        inspector.setIniPath(folder / "second.ini");
        inspector.newFrame(nullptr);
        ImGui::Begin("Saved window");
        ImGui::End();
        inspector.endFrame();
    }
    // Replacing the path must not leave a file at the old one.
    EXPECT_FALSE(std::filesystem::exists(folder / "first.ini"));
    std::ifstream saved(folder / "second.ini");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. If the file is missing, the text is empty and the search below fails.
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Window][Saved window]"), std::string::npos);
}

// Each inspector frame is also a frame of the 3D layer: what the tools recorded in the
// last frame is gone at the next.
TEST_F(InspectorTest, FramesBracketThe3DLayer) {
    Inspector inspector(nullptr, nullptr, API::Vulkan, nullptr);
    inspector.newFrame(nullptr);
    // The count of one proves that the shape was recorded, so the empty list after the next
    // newFrame shows it was cleared.
    Im3d::DrawSphere(Im3d::Vec3(), 1.0f);
    EXPECT_EQ(Im3d::GetShapes().size(), 1u);
    inspector.endFrame();
    inspector.newFrame(nullptr);
    EXPECT_TRUE(Im3d::GetShapes().empty());
    // With a null window no mouse button may count as held.
    EXPECT_FALSE(Im3d::GetAppData().keyDown[Im3d::Mouse_Left]);
    inspector.endFrame();
}

} // namespace
