/*
 * Loads small mods from a temporary folder and checks the reported errors, the loaded game and the
 * ROM contents afterwards. add_mod writes a manifest and its side files, load() scans the folder,
 * reads the mods' configuration and loads them, and describe() flattens the errors into one text
 * to compare. The program version and the stored ROM belong to the whole program, so the fixture
 * sets them before each test and clears them after it. The table tests reuse one registry and
 * therefore unload and rebuild the folder for every case.
 */
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/bps_writer.h"
#include "recomp/mod_context.h"
#include "recomp/mod_hooks.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "temp_dir.h"

using recomp::mods::ModContext;
using recomp::mods::ModLoadError;
using recomp::mods::ModLoadErrorDetails;

namespace {

using Bytes = BpsWriter::Bytes;

const Bytes stored_rom = {'R', 'O', 'M', '0', 'R', 'O', 'M', '1'};
// Shares its first four bytes with the stored ROM and is one byte longer, so applying the patch
// also changes the size.
const Bytes patched_rom = {'R', 'O', 'M', '0', 'P', 'A', 'T', 'C', 'H'};

// The patch copies four bytes from the source and carries the other five itself, so target has to
// be "ROM0PATCH". finish() needs both contents because a BPS file ends with checksums of source,
// target and patch.
std::string patch_file(const Bytes& target) {
    const Bytes patch =
        BpsWriter(stored_rom.size(), target.size()).source_read(4).target_read("PATCH").finish(stored_rom, target);
    return {patch.begin(), patch.end()};
}

// A folder of loose mods for the game "quillmoor" and a registry over it.
class ModLoading : public ::testing::Test {
protected:
    ModLoading() {
        // Registered first, which gives it index 0, the value the tests expect from
        // get_loaded_game_index.
        context.register_game("quillmoor");
        context.register_game("other");
        std::filesystem::create_directories(dir.path / "mods");
        // The version that each mod's minimum_recomp_version is measured against.
        recomp::set_project_version(recomp::Version{1, 2, 3, {}});
        recomp::set_rom_contents(Bytes(stored_rom));
    }
    ~ModLoading() override {
        context.unload_mods();
        recomp::set_project_version(recomp::Version{});
        recomp::set_rom_contents({});
    }

    // extra replaces or adds manifest keys; files are placed beside the manifest.
    void add_mod(const std::string& id, const nlohmann::json& extra = nlohmann::json::object(),
                 const std::map<std::string, std::string>& files = {}) {
        nlohmann::json manifest = {{"game_id", "quillmoor"}, {"id", id},         {"display_name", "Mod " + id},
                                   {"version", "1.2.0"},     {"authors", {"a"}}, {"minimum_recomp_version", "0.0.1"}};
        // An empty {} in the case tables turns into a null json value, and update() throws for
        // anything but an object.
        if (extra.is_object()) {
            manifest.update(extra);
        }
        const auto folder = dir.path / "mods" / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "mod.json") << manifest.dump();
        for (const auto& [name, contents] : files) {
            // Binary mode keeps the patch bytes unchanged on systems that translate line ends.
            std::ofstream(folder / name, std::ios::binary) << contents;
        }
    }

    // The order matters: the scan opens the mods, and the configuration is read before they are
    // loaded. A scan error is a failure of the setup here, while load errors are the result under
    // test.
    std::vector<ModLoadErrorDetails> load(uint32_t* ram_used_out = nullptr) {
        testing::internal::CaptureStdout();
        const auto errors = context.scan_mod_folder(dir.path / "mods");
        EXPECT_TRUE(errors.empty());
        context.load_mods_config();
        recomp::GameEntry entry;
        // Mods are matched through mod_game_id, so this id may be a different text.
        entry.game_id = u8"test-game";
        entry.mod_game_id = "quillmoor";
        // Starts at a value other than 0, so the check below shows that load_mods set it.
        uint32_t ram_used = 77;
        auto result = context.load_mods(entry, nullptr, 0x81000000, ram_used);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ram_used, 0u); // no mod code is placed
        if (ram_used_out != nullptr) {
            *ram_used_out = ram_used;
        }
        return result;
    }

    // Writes one line per error, such as "a: <error text> (gone)", and an empty text for success.
    // A single comparison thus covers the number, order and content of the errors.
    static std::string describe(const std::vector<ModLoadErrorDetails>& errors) {
        std::string text;
        for (const ModLoadErrorDetails& e : errors) {
            text += e.mod_id + ": " + e.error_text + " (" + e.error_param + ")\n";
        }
        return text;
    }
    static std::string rom_text() {
        const auto rom = recomp::get_rom();
        return {rom.begin(), rom.end()};
    }

    TempDir dir;
    ModContext context;
};

// Expected texts take their wording from the library, so the tests fix which error is reported and
// not how it is phrased.
std::string error(ModLoadError e) { return recomp::mods::error_to_string(e); }

} // namespace

TEST_F(ModLoading, NoModsLoadsNothingButMarksTheGameLoaded) {
    // Its minimum version 9.0.0 is above the program's 1.2.3, so an empty error list proves that
    // the mod was left out before the version check.
    add_mod("elsewhere", {{"game_id", "other"}, {"minimum_recomp_version", "9.0.0"}}); // another game: skipped
    EXPECT_EQ(describe(load()), "");
    EXPECT_EQ(context.get_loaded_game_index(), 0u);
    EXPECT_EQ(recomp::mods::num_events(), 0u);
    EXPECT_EQ(recomp::mods::num_hook_slots(), 0u);
    EXPECT_EQ(rom_text(), "ROM0ROM1");
    context.unload_mods();
    EXPECT_EQ(context.get_loaded_game_index(), ModContext::no_game);
}

TEST_F(ModLoading, FailuresAreCollectedPerStepAndUndoTheLoad) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, nlohmann::json>> mods;
        std::string expected; // describe() of the result
    };
    const std::string version_error = error(ModLoadError::MinimumVersionNotMet);
    const std::string missing = error(ModLoadError::MissingDependency);
    const std::string wrong = error(ModLoadError::WrongDependencyVersion);
    // The limits are inclusive: 1.2.3 passes against program version 1.2.3, and "b:1.2.0" is met
    // by 1.2.0, while "b:1.2.1" is not. Two mods failing the same step are both reported, and an
    // absent optional dependency is no error.
    const std::vector<Case> cases = {
        {"minimum version equal to the program's", {{"a", {{"minimum_recomp_version", "1.2.3"}}}}, ""},
        {"minimum version above the program's",
         {{"a", {{"minimum_recomp_version", "1.2.4"}}}, {"b", {{"minimum_recomp_version", "1.3.0-x"}}}},
         "a: " + version_error + " (1.2.4)\nb: " + version_error + " (1.3.0-x)\n"},
        {"required dependency missing, optional one absent",
         {{"a", {{"dependencies", {"gone"}}, {"optional_dependencies", {"absent"}}}}},
         "a: " + missing + " (gone)\n"},
        {"dependency older than required",
         {{"a", {{"dependencies", {"b:1.2.1"}}}}, {"b", {{"version", "1.2.0"}}}},
         "a: " + wrong + " (requires mod \"b\" 1.2.1, got 1.2.0)\n"},
        {"dependency new enough", {{"a", {{"dependencies", {"b:1.2.0"}}}}, {"b", {{"version", "1.2.0"}}}}, ""},
        {"code mod without its binary",
         {{"code", {}}},
         "code: " + error(ModLoadError::FailedToLoadModCode) + " (Mod has a symbol file but no binary file)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's mods, which the next scan would otherwise find again.
        // add_mod creates the folder anew.
        std::filesystem::remove_all(dir.path / "mods");
        for (const auto& [id, extra] : c.mods) {
            // Only the mod with the id "code" gets a symbol file, and no binary beside it.
            add_mod(id, extra,
                    id == "code" ? std::map<std::string, std::string>{{"mod_syms.bin", "x"}}
                                 : std::map<std::string, std::string>{});
        }
        EXPECT_EQ(describe(load()), c.expected);
        // One error is enough to leave no game loaded, even if other mods in the case were fine.
        EXPECT_EQ(context.get_loaded_game_index(), c.expected.empty() ? 0u : ModContext::no_game);
        context.unload_mods();
    }
}

TEST_F(ModLoading, OneRomPatchReplacesTheStoredRomOnlyWhenTheWholeLoadSucceeds) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, nlohmann::json>> mods; // "p*" mods carry the patch
        std::string patch;
        std::string expected;
        std::string rom_after;
    };
    const std::string good = patch_file(patched_rom);
    const std::string invalid = error(ModLoadError::InvalidRomPatch);
    // Apart from the first case the ROM must stay as stored, even where p1's own patch is good and
    // another mod fails. A conflict is reported for the later mod and names the earlier one by
    // display name, "Mod p1", not by id.
    const std::vector<Case> cases = {
        {"one good patch", {{"p1", {}}}, good, "", "ROM0PATCH"},
        {"two patch mods",
         {{"p1", {}}, {"p2", {}}},
         good,
         "p2: " + error(ModLoadError::RomPatchConflict) + " (conflicts with Mod p1)\n",
         "ROM0ROM1"},
        {"good patch, then a missing dependency",
         {{"p1", {}}, {"q", {{"dependencies", {"gone"}}}}},
         good,
         "q: " + error(ModLoadError::MissingDependency) + " (gone)\n",
         "ROM0ROM1"},
        {"patch for another ROM of the same size",
         {{"p1", {}}},
         [] {
             // Differs from the stored ROM in its last byte only. The size of 8 fits, so just the
             // source checksum can tell them apart.
             const Bytes other = {'R', 'O', 'M', '0', 'R', 'O', 'M', '2'};
             const Bytes p = BpsWriter(other.size(), 9).source_read(4).target_read("PATCH").finish(other, patched_rom);
             return std::string(p.begin(), p.end());
         }(),
         "p1: " + invalid + " (source checksum mismatch)\n",
         "ROM0ROM1"},
        {"damaged patch",
         {{"p1", {}}},
         good.substr(0, good.size() - 1),
         "p1: " + invalid + " (patch checksum mismatch)\n",
         "ROM0ROM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the patched ROM behind, and a patch applies only to the contents
        // it was made for.
        recomp::set_rom_contents(Bytes(stored_rom));
        std::filesystem::remove_all(dir.path / "mods");
        for (const auto& [id, extra] : c.mods) {
            // The first letter of the id decides who carries the patch, so "q" takes part without
            // one.
            add_mod(id, extra,
                    id[0] == 'p' ? std::map<std::string, std::string>{{"patch.bps", c.patch}}
                                 : std::map<std::string, std::string>{});
        }
        EXPECT_EQ(describe(load()), c.expected);
        EXPECT_EQ(rom_text(), c.rom_after);
        context.unload_mods();
    }
}
