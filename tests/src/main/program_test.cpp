#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zaduzudavov/game_status.h"
#include "zorv/app/program.h"

namespace {

using zorv::app::parse_command_line;

TEST(CommandLine, OptionsAsTheTableSays) {
    struct Case {
        std::vector<const char*> args;
        int width, height;
        bool skip, force;
    };
    const Case cases[] = {
        {{}, 1600, 960, false, false},
        {{"--window-width", "0"}, 1600, 960, false, false},
        {{"--window-width", "-5"}, 1600, 960, false, false},
        {{"--window-width"}, 1600, 960, false, false},
        {{"--window-width", "--skip-launcher", "--launcher"}, 1600, 960, false, true},
        {{"--4x3", "--window-width", "1000"}, 1000, 960, false, false},
        {{"--window-width", "1000", "--4x3"}, 1280, 960, false, false},
        {{"--window-height", "--skip-launcher"}, 1600, 960, false, false},
        {{"--window-height", "720", "--show-console", "extra"}, 1600, 720, false, false},
        {{"--skip-launcher", "--launcher"}, 1600, 960, true, true},
        {{"--launcher", "--skip-launcher"}, 1600, 960, true, true},
        {{"--skip-launcher=1", "--window-width", "99999999999"}, 1600, 960, false, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quillmoor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE(joined);
        const auto line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.window_width, c.width);
        EXPECT_EQ(line.window_height, c.height);
        EXPECT_EQ(line.skip_launcher, c.skip);
        EXPECT_EQ(line.force_launcher, c.force);
    }
}

TEST(SupportedGame, EntryFields) {
    const recomp::GameEntry entry = zorv::app::supported_game();
    EXPECT_TRUE(entry.game_id == u8"qmr-us-v80");
    EXPECT_EQ(entry.mod_game_id, "quillmoor");
    EXPECT_EQ(entry.internal_name, "Quillmoor           ");
    EXPECT_EQ(entry.internal_name.size(), 20u);
    EXPECT_EQ(entry.save_type, recomp::SaveType::Eep16k);
    EXPECT_EQ(entry.entrypoint_address, 0x80000400u);
    EXPECT_EQ(get_entrypoint_address(), 0x80000400u);
    EXPECT_EQ(entry.entrypoint, custom_recomp_entrypoint);
    EXPECT_EQ(entry.thread_create_callback, custom_thread_create_callback);
    EXPECT_EQ(entry.on_init_callback, nullptr);
}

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
    EXPECT_EQ(zaduzudavov::game_status(), zaduzudavov::GameStatus::Quit);
    std::filesystem::remove_all(home);
}

} // namespace
