// The whole program on the test display: it opens its window, brings the renderer up on
// it, reads its settings and shuts down again when there is nothing to run.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "zaduzudavov/game_status.h"
#include "zorv/app/program.h"

namespace {

// Without a stored ROM (and without a launcher) the program brings the runtime up,
// shuts it down again and ends normally, even when asked to skip the launcher.
TEST(Program, WithoutStoredRomStartsAndShutsDown) {
    const auto home = std::filesystem::temp_directory_path() / ("qmr-home-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const char* argv[] = {"quillmoor", "--skip-launcher"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv::app::run(2, argv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No launcher in this build"), std::string::npos) << err;
    // The renderer came up on the window's Vulkan device.
    EXPECT_NE(err.find("[QMR] VE64 setup result: 0, graphics API: 1\n"), std::string::npos) << err;
    EXPECT_EQ(zaduzudavov::game_status(), zaduzudavov::GameStatus::Quit);
    // The settings were read (and, the first time, written) in the application folder.
    const auto folder = home / "Library" / "Application Support" / "QuillmoorRecompiled";
    for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    std::filesystem::remove_all(home);
}

} // namespace
