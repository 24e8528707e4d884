// Where the settings live: the working directory in portable mode, else the user's
// home folder, else nowhere.
#include "settings_fixture.h"
#include "zorv/config/app_folder.h"

namespace {

using namespace settings_test;
using zorv::config::get_app_folder_path;

using AppFolder = SettingsFolder;

TEST_F(AppFolder, HomeFolderUnlessPortable) {
    EXPECT_EQ(get_app_folder_path(), folder());

    // Any kind of entry named portable.txt makes the working directory the folder.
    fs::create_directory(work() / "portable.txt");
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
    fs::remove(work() / "portable.txt");
    write_text(work() / "portable.txt", "");
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
    fs::remove(work() / "portable.txt");
    fs::create_symlink(work() / "nowhere", work() / "portable.txt");
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
}

TEST_F(AppFolder, EmptyWithoutHome) {
    unsetenv("HOME");
    EXPECT_TRUE(get_app_folder_path().empty());
    write_text(work() / "portable.txt", "");
    EXPECT_EQ(get_app_folder_path(), fs::current_path());
}

} // namespace
