// The whole program on the test display: it opens its window, brings the renderer up on
// it, reads its settings and shuts down again when there is nothing to run.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "recompui/recompui.h"
#include "recompui/ui_menus.h"
#include "test_support/temporary_home.h"
#include "test_support/test_path.h"
#include "test_support/wait.h"
#include "zaduzudavov/game_status.h"
#include "zorv/app/program.h"

namespace {

// Without a stored ROM the program opens on the launcher, even when asked to skip it,
// and ends normally when the user leaves it.
TEST(Program, WithoutStoredRomOpensTheLauncherAndExits) {
    const test_support::TemporaryHome temporary_home;
    const std::filesystem::path& home = temporary_home.path();
    std::filesystem::current_path(test_support::test_path(QMR_BUILD_DIR));
    const char* argv[] = {"quillmoor", "--skip-launcher"};
    std::atomic<bool> launcher_shown{false};
    std::thread user([&] {
        // The user leaves once the launcher is up (or gives up waiting after a minute).
        launcher_shown = test_support::wait_until(
            [] { return recompui::is_context_shown(recompui::get_launcher_context_id()); }, std::chrono::seconds(60));
        zaduzudavov::quit();
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv::app::run(2, argv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_TRUE(launcher_shown) << err;
    EXPECT_EQ(err.find("Failed to open"), std::string::npos) << err;
    // The renderer came up on the window's Vulkan device.
    EXPECT_NE(err.find("[QMR] VE64 setup result: 0, graphics API: 1\n"), std::string::npos) << err;
    EXPECT_EQ(zaduzudavov::game_status(), zaduzudavov::GameStatus::Quit);
    // The settings were read (and, the first time, written) in the application folder.
    const auto folder = home / "Library" / "Application Support" / "QuillmoorRecompiled";
    for (const char* name : {"general.json", "graphics.json", "controls.json", "sound.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
}

} // namespace
