// The shipped controller mapping database and its loading.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "test_support/test_path.h"
#include "zorv/input/controller_db.h"

namespace {

// SDL starts and stops around each test, so mappings added in one do not carry over into the next.
class ControllerDbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(ControllerDbTest, ShippedFileLoadsAndEveryLineMaps) {
    const std::filesystem::path assets = test_support::test_path(QMR_ASSETS_DIR);
    ASSERT_TRUE(zorv::input::load_controller_mappings(assets));
    std::ifstream file(assets / zorv::input::controller_db_file_name);
    ASSERT_TRUE(file.good());
    std::string line;
    int mappings = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE(line);
        mappings++;
        // A line opens with a GUID of 32 hex digits and a comma at index 32, so a usable one is
        // longer than 33 characters.
        ASSERT_GT(line.size(), 33u);
        ASSERT_EQ(line[32], ',');
        EXPECT_NE(line.find(",platform:Linux,"), std::string::npos);
        // After loading, SDL's mapping for the GUID is this line's (less the platform).
        const SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString(line.substr(0, 32).c_str());
        // SDL allocates this string, and the caller must release it with SDL_free().
        char* mapping = SDL_GameControllerMappingForGUID(guid);
        ASSERT_NE(mapping, nullptr);
        const std::string expected = line.substr(0, line.find(",platform:"));
        // Only the leading part is compared, as SDL's string may go on after the fields of the
        // line.
        EXPECT_EQ(std::string(mapping).substr(0, expected.size()), expected);
        SDL_free(mapping);
    }
    // Without this, a file holding only comments would pass, as the loop would check nothing.
    EXPECT_GE(mappings, 4);
}

TEST_F(ControllerDbTest, MissingFileIsReported) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("controller-db-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zorv::input::load_controller_mappings(empty));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind() with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(err.rfind("Failed to load controller mappings: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    std::filesystem::remove_all(empty);
}

} // namespace
