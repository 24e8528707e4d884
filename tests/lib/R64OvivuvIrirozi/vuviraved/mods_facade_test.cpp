/*
 * Drives the recomp::mods free functions against real folders in a temporary directory:
 * initialize, scan, toggle, close and scan again. These functions take no context object, so state
 * carries over between calls and the fixture has to set it up and undo it around each test. Scan
 * reports are read from captured standard output.
 */
#include "recomp/mods.h"

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "recomp/game.h"
#include "recomp/overlays.h"
#include "temp_dir.h"
#include "test_support/zip_writer.h"

namespace {

// The config path is registered before initialize_mods, which creates its folders beneath it.
// TearDown runs before the members are destroyed, so the mods are unloaded and closed while the
// directory still exists.
class ModFacade : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::register_config_path(dir_.path);
        recomp::mods::initialize_mods();
    }
    void TearDown() override {
        recomp::mods::unload_mods();
        recomp::mods::close_mods();
        recomp::register_config_path({});
    }
    TempDir dir_;
};

} // namespace

TEST_F(ModFacade, InitializeCreatesTheFoldersAndABadModIsReportedOnce) {
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path / "mods"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path / "mod_config"));
    EXPECT_EQ(recomp::mods::get_mods_directory(), dir_.path / "mods");

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // scan.
    std::ofstream(dir_.path / "mods" / "broken.nrm") << "not a zip";
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line =
        "Error opening mod " + (dir_.path / "mods" / "broken.nrm").string() + ": Mod is an invalid zip file ()\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // Searches from one character past the first report for a second one. If the report is
    // missing, npos + 1 wraps to 0 and the whole output is searched.
    EXPECT_EQ(out.find("Error opening mod", out.find(line) + 1), std::string::npos);
}

TEST_F(ModFacade, GameRegistrationReachesTheContextAndUnknownIdsChangeNothing) {
    recomp::GameEntry entry;
    entry.game_id = u8"facade-test";
    // The manifest's "game_id" is matched against this name, not against entry.game_id.
    entry.mod_game_id = "facade_game";
    ASSERT_TRUE(recomp::register_game(entry));
    ASSERT_TRUE(write_zip(dir_.path / "mods" / "m.nrm",
                          {{"mod.json", R"({"game_id":"facade_game","id":"m","display_name":"M","version":"1.0.0",
                                 "authors":["a"],"minimum_recomp_version":"0.1.0"})"}}));
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(recomp::mods::get_all_mod_details("facade_game").size(), 1u);
    EXPECT_EQ(recomp::mods::get_mod_id(0), "m");
    EXPECT_TRUE(recomp::mods::is_mod_enabled("m"));

    recomp::mods::enable_mod("nobody", true);
    EXPECT_FALSE(recomp::mods::is_mod_enabled("nobody"));
    // An empty game id does not filter the mod out.
    EXPECT_EQ(recomp::mods::get_all_mod_details("").size(), 1u);

    // A toggle just before a rescan or a close (well within the saving delay) is
    // written first and so survives it.
    recomp::mods::enable_mod("m", false);
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(recomp::mods::is_mod_enabled("m"));
    recomp::mods::enable_mod("m", true);
    recomp::mods::close_mods();
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(recomp::mods::is_mod_enabled("m"));
    EXPECT_EQ(recomp::mods::get_mod_order_index("m"), 0u);

    // The game start's loader answers for the same context.
    std::lock_guard lock(recomp::mods::mod_context_mutex());
    // The lock ends with the test body, before TearDown calls into the mods again.
    EXPECT_EQ(recomp::mods::context_loader().display_name("m"), std::optional<std::string>("M"));
}

TEST_F(ModFacade, TheGameStartsLoaderRegistersTheFunctionsForMods) {
    // Starting from an empty registry shows that the names found below come from register_exports;
    // the reset at the end keeps them out of later tests.
    recomp::overlays::reset_registry();
    recomp::mods::context_loader().register_exports();
    EXPECT_NE(recomp::overlays::get_ext_base_export("recomp_get_config_u32"), nullptr);
    EXPECT_NE(recomp::overlays::get_base_export("recomp_get_mod_folder_path"), nullptr);
    EXPECT_NE(recomp::overlays::get_base_export("recomphook_get_return_double"), nullptr);
    recomp::overlays::reset_registry();
}
