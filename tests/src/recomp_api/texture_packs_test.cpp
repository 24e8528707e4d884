/*
 * Takes .rtz archives through the mod system, from scan to load to toggling, and checks which
 * texture pack callbacks fire. The three recording callbacks append to one shared list, so the
 * test can compare both the calls and their order. The steps depend on each other: the config
 * path, version, game and mod types are registered before the scan, and the archives must be on
 * disk by then.
 */
#include "zorv/recomp_api/texture_packs.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include "recomp/game.h"
#include "recomp/mods.h"
#include "recomp/start.h"

namespace {

// Shared by the callbacks, which are plain functions without state; the test clears it before each
// stage it checks.
std::vector<std::string> actions;

void record_enable(const recomp::mods::ModContext&, const recomp::mods::ModHandle& mod) {
    actions.push_back("enable " + mod.manifest.mod_id);
}
void record_disable(const recomp::mods::ModHandle& mod) { actions.push_back("disable " + mod.manifest.mod_id); }
void record_update() { actions.push_back("update"); }

// Writes an archive with a single entry holding an empty JSON object. The entry's name is what
// separates a pack from an archive without the marker.
bool write_zip(const std::filesystem::path& path, const char* entry) {
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return false;
    }
    bool ok = zipOpenNewFileInZip64(zip, entry, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, "{}", 2) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
    // The close comes first in the condition so that the file is closed even when an earlier step
    // failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace

TEST(TexturePacks, RtzArchiveIsATexturePackWhoseStateChangesReachTheRenderer) {
    actions.clear();
    // The random suffix keeps runs that share the temporary folder apart.
    const auto dir = std::filesystem::temp_directory_path() / ("qmr-packs-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    recomp::register_config_path(dir);
    // A mod loads only under a program version at least its minimum (0.0.0 for a pack).
    recomp::set_project_version(recomp::Version{0, 1, 18, {}});
    recomp::GameEntry entry;
    entry.game_id = u8"pack-test";
    entry.mod_game_id = "quillmoor";
    ASSERT_TRUE(recomp::register_game(entry));
    zorv::runtime::set_texture_pack_actions({record_enable, record_disable, record_update});
    zorv::runtime::register_mods();

    recomp::mods::initialize_mods();
    ASSERT_TRUE(write_zip(dir / "mods" / "hd_karts.rtz", "ve64.json"));
    ASSERT_TRUE(write_zip(dir / "mods" / "hd_track.rtz", "ve64.json"));
    ASSERT_TRUE(write_zip(dir / "mods" / "no_marker.rtz", "readme.txt"));
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    testing::internal::GetCapturedStdout();

    const auto details = recomp::mods::get_details_for_mod("hd_karts");
    ASSERT_TRUE(details.has_value());
    EXPECT_TRUE(details->runtime_toggleable);
    // The archive without the marker is still listed as a mod, so the count is three although only
    // two are packs.
    EXPECT_EQ(recomp::mods::get_all_mod_details("quillmoor").size(), 3u);

    uint32_t ram_used = 0;
    testing::internal::CaptureStdout();
    {
        // The loader is called directly here, so the test takes the context mutex itself.
        std::lock_guard lock(recomp::mods::mod_context_mutex());
        EXPECT_TRUE(recomp::mods::context_loader().load_mods(entry, nullptr, 0x81000000, ram_used).empty());
    }
    testing::internal::GetCapturedStdout();
    // Loading enables both packs (in the order they were opened); the archive
    // without the marker holds no content and fires nothing.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "enable hd_karts"), actions.end());
    EXPECT_NE(std::find(actions.begin(), actions.end(), "enable hd_track"), actions.end());

    actions.clear();
    recomp::mods::enable_mod("hd_karts", false);
    recomp::mods::set_mod_index("quillmoor", "hd_track", 0);
    recomp::mods::enable_mod("hd_karts", true);
    // The reorder shows up as a single update between the disable and the enable, with no pack
    // switched off and on for it.
    EXPECT_EQ(actions, (std::vector<std::string>{"disable hd_karts", "update", "enable hd_karts"}));

    recomp::mods::unload_mods();
    recomp::mods::close_mods(); // has the pending save written first
    EXPECT_TRUE(std::filesystem::exists(dir / "mods.json"));
    // Clears the config path before its folder is deleted, so nothing later points into it.
    recomp::register_config_path({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
