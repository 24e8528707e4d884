// What the preset tests share: a scratch folder for library files, reading a file back,
// and a headless ImGui context (no window, no device) on which the editors' views run.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <im3d/im3d.h>
#include <imgui.h>

#include "preset/ve64_presets.h"

namespace preset_test {

class PresetTest : public ::testing::Test {
protected:
    PresetTest() { std::filesystem::create_directories(folder); }
    ~PresetTest() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string read(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Loads a library from a document's text.
    template <typename Library> bool loadText(Library& library, const std::string& text) {
        return library.load(write("library.json", text));
    }

    // Saves and loads back.
    template <typename Library> Library roundTrip(const Library& library) {
        EXPECT_TRUE(library.save(path("round.json")));
        Library back;
        EXPECT_TRUE(back.load(path("round.json")));
        return back;
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ve64_preset_test_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// An ImGui context of its own with a built font atlas; `frames` runs the body inside
// one window per frame, between the ImGui and Im3d frame brackets.
class HeadlessImGui {
public:
    HeadlessImGui() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }

    void frames(int count, const char* window, const std::function<void()>& body) {
        for (int i = 0; i < count; i++) {
            ImGui::NewFrame();
            Im3d::NewFrame();
            ImGui::Begin(window);
            body();
            ImGui::End();
            Im3d::EndFrame();
            ImGui::Render();
        }
    }

    ImGuiContext* context;
};

} // namespace preset_test
