// The mod installer on a temporary configuration folder, with zips written by the test.
#include "recompui/ui_mod_installer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "mod_folder.h"
#include "recomp/game.h"
#include "recomp/mods.h"
#include "temp_dir.h"
#include "test_support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using recompui::ModInstaller;
using Entries = std::vector<std::pair<std::string, std::string>>;

using mod_folder::manifest;

using mod_folder::read_all;
using mod_folder::snapshot;

// Feeds zips to the installer in a temporary folder and compares its messages, its installations
// and the exact content of the mods folder with what is expected. An install has two phases: the
// start phase checks the given files and writes them under names ending in .new, and then the
// result goes either to finish, which swaps them in, or to cancel, which removes them. Tests build
// archives in the input folder, run one or both phases and take snapshots of the mods folder. The
// names helper reduces such a snapshot to its sorted file names when the contents do not matter.
std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [name, contents] : files)
        out.push_back(name);
    return out;
}

class ModInstallerTest : public ::testing::Test {
protected:
    // The configuration path is registered before the mods are initialised, because the mods
    // folder lies under it. Several tests write straight into that folder without creating it, so
    // they rely on this initialisation having made it.
    void SetUp() override {
        recomp::register_config_path(dir.path / "config");
        recomp::mods::initialize_mods();
        fs::create_directories(in);
    }
    // The registered path is global, so it is emptied here; otherwise it would still point into
    // this test's folder after that folder is gone.
    void TearDown() override { recomp::register_config_path({}); }

    // A zip in the input folder; returns its path.
    fs::path zip(const std::string& name, const Entries& entries, int method = Z_DEFLATED) {
        const fs::path path = in / name;
        // A failed write is reported with EXPECT because GoogleTest's ASSERT macros return without
        // a value and cannot be used in a function that returns one.
        EXPECT_TRUE(write_zip(path, entries, method));
        return path;
    }
    // A zip's bytes, for an archive inside a package.
    std::string zip_bytes(const Entries& entries) {
        // The scratch archive is removed again before the bytes are returned, since the start
        // phase test checks that nothing but the configuration and input folders lies in this
        // directory.
        const fs::path path = dir.path / "scratch.zip";
        EXPECT_TRUE(write_zip(path, entries));
        std::string bytes = read_all(path);
        fs::remove(path);
        return bytes;
    }
    std::string mod(const std::string& id, const std::string& version = "1.0.0") {
        return zip_bytes({{"mod.json", manifest(id, id + " name", version)}});
    }

    // This member has to stay above the two paths, whose initialisers read it; members are
    // initialised in the order of their declaration.
    TempDir dir;
    fs::path in = dir.path / "in";
    fs::path mods = dir.path / "config" / "mods";
};

// One row of the start phase table. Contents of the form "%MOD a%" expand to a whole mod archive
// with the id a, and "%PACK%" to a texture pack archive, so packages can be written on one line.
struct StartCase {
    const char* name;
    // An empty entry list does not mean an empty archive: it makes a plain text file with that
    // name.
    std::vector<std::pair<std::string, Entries>> zips; // written to the input folder
    // These names need not appear among the zips; "missing.zip" is given although no such file is
    // written.
    std::vector<std::string> given;
    std::vector<std::string> messages;  // "%IN%" stands for the input folder
    std::vector<std::string> installed; // "mod_file: id version [libraries]"
    // The names come from a map and are therefore listed in alphabetical order, whatever order the
    // installer wrote them in.
    std::vector<std::string> pending;   // files in the mods folder afterwards
};

TEST_F(ModInstallerTest, StartPhaseClassifiesEachFileAndWritesOnlyTemporariesInsideTheModsFolder) {
    const std::string dylib =
        "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
        "file(s) directly.";
    // The rows also pin down less obvious differences. A texture pack given directly reports
    // version 0.0.0, while one inside a package reports -1.-1.-1 and loses the library beside it.
    // In the package with a bad entry and a readme, only the bad .nrm gets an "Invalid mod"
    // message and the readme is passed over without one.
    const std::vector<StartCase> cases = {
        {"a library beside a mod installs nothing",
         {{"m.nrm", {{"mod.json", manifest("m", "M", "1.0.0")}}}, {"lib.so", {{"x", "y"}}}},
         {"m.nrm", "lib.so"},
         {dylib},
         {},
         {}},
        {"a capital extension is a package",
         {{"X.NRM", {{"mod.json", manifest("x", "X", "1.0.0")}}}},
         {"X.NRM"},
         {"No mods found in X.NRM."},
         {},
         {}},
        {"a texture pack with its marker at the root",
         {{"pack.rtz", {{"VE64.JSON", "{}"}}}},
         {"pack.rtz"},
         {},
         {"pack.rtz: pack 0.0.0"},
         {"pack.rtz.new"}},
        {"the marker only in a subfolder",
         {{"pack.rtz", {{"sub/ve64.json", "{}"}}}},
         {"pack.rtz"},
         {"%IN%/pack.rtz is not a mod."},
         {},
         {}},
        {"a broken manifest beside the marker",
         {{"pack.rtz", {{"mod.json", "{"}, {"ve64.json", "{}"}}}},
         {"pack.rtz"},
         {"%IN%/pack.rtz is not a mod."},
         {},
         {}},
        {"two mods and a library in a package",
         {{"p.zip", {{"a.nrm", "%MOD a%"}, {"b.nrm", "%MOD b%"}, {"lib.so", "ELF"}}}},
         {"p.zip"},
         {},
         {"a.nrm: a 1.0.0 lib.so", "b.nrm: b 1.0.0"},
         {"a.nrm.new", "b.nrm.new", "lib.so.new"}},
        {"a texture pack in a package drops the library",
         {{"p.zip", {{"t.rtz", "%PACK%"}, {"lib.so", "ELF"}}}},
         {"p.zip"},
         {},
         {"t.rtz: t -1.-1.-1"},
         {"t.rtz.new"}},
        {"entry names that leave the mods folder",
         {{"p.zip", {{"../e.nrm", "%MOD e%"}, {"/abs.nrm", "%MOD f%"}, {"a/../../g.so", "ELF"}}}},
         {"p.zip"},
         {"Unable to write to mod directory.", "Unable to write to mod directory.",
          "Failed to install p.zip to mod directory."},
         {},
         {}},
        {"an entry that is no mod, and one in a missing folder",
         {{"p.zip", {{"bad.nrm", "not a zip"}, {"sub/m.nrm", "%MOD m%"}, {"readme.txt", "hi"}}}},
         {"p.zip"},
         {"Invalid mod (bad.nrm) in p.zip.", "Unable to write to mod directory."},
         {},
         {}},
        {"messages in the order of the files",
         {{"junk.nrm", {}}, {"ok.nrm", {{"mod.json", manifest("ok", "Ok", "2.0.0")}}}},
         {"junk.nrm", "missing.zip", "ok.nrm"},
         {"junk.nrm is not a valid zip or mod.", "missing.zip is not a valid zip or mod."},
         {"ok.nrm: ok 2.0.0"},
         {"ok.nrm.new"}},
    };
    for (const StartCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Both folders are emptied for each row, because a .new file left by one row would show up
        // in the next row's listing and could block a direct install.
        fs::remove_all(in);
        fs::remove_all(mods);
        fs::create_directories(in);
        fs::create_directories(mods);
        std::vector<fs::path> given;
        for (const auto& [name, entries] : test.zips) {
            if (entries.empty()) {
                std::ofstream(in / name) << "plain text";
                continue;
            }
            Entries expanded;
            for (const auto& [entry, contents] : entries) {
                // The id is what stands between the prefix of five characters and the closing
                // percent sign. For "%MOD a%", seven characters long, substr(5, 1) gives "a".
                if (contents.rfind("%MOD ", 0) == 0)
                    expanded.emplace_back(entry, mod(contents.substr(5, contents.size() - 6)));
                else if (contents == "%PACK%")
                    expanded.emplace_back(entry, zip_bytes({{"ve64.json", "{}"}}));
                else
                    expanded.emplace_back(entry, contents);
            }
            zip(name, expanded);
        }
        for (const std::string& name : test.given)
            given.push_back(in / name);

        ModInstaller::Result result;
        // The result starts with an old message to show that the start phase clears what it is
        // given; if it only appended, "stale" would head the list in every row.
        result.error_messages.push_back("stale");
        ModInstaller::start_mod_installation(given, result);

        std::vector<std::string> expected_messages;
        for (std::string message : test.messages) {
            // Four is the length of "%IN%". One occurrence is replaced in each message, which is
            // as many as the table uses.
            if (const size_t at = message.find("%IN%"); at != std::string::npos)
                message.replace(at, 4, in.string());
            expected_messages.push_back(message);
        }
        EXPECT_EQ(result.error_messages, expected_messages);
        std::vector<std::string> installed;
        for (const ModInstaller::Installation& installation : result.installations) {
            // The installation names the final file, such as a.nrm, although only a.nrm.new exists
            // on disk at this point.
            EXPECT_EQ(installation.mod_file.parent_path(), mods);
            std::string line = installation.mod_file.filename().string() + ": " + installation.mod_id + " " +
                               installation.mod_version.to_string();
            for (const fs::path& library : installation.additional_files)
                line += " " + library.filename().string();
            installed.push_back(line);
            // The mods folder was emptied for this row, so no installation can have an older file
            // to overwrite.
            EXPECT_FALSE(installation.needs_overwrite_confirmation);
        }
        EXPECT_EQ(installed, test.installed);
        // Comparing the whole listing also catches temporaries that should have been dropped, for
        // example those of valid mods in a batch with an error.
        EXPECT_EQ(names(snapshot(mods)), test.pending);
        // Nothing was written anywhere else.
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "config" || name == "in") << name;
        }
        // This level is checked because the escaping names would land here: both "../e.nrm" and
        // "a/../../g.so" resolve from the mods folder to its parent, the configuration folder.
        for (const auto& entry : fs::directory_iterator(dir.path / "config")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "mods" || name == "mod_config") << name;
        }
    }
}

TEST_F(ModInstallerTest, AStaleTemporaryBlocksADirectInstallButAPackageOverwritesIt) {
    // A file with the temporary's name is already there. The direct install must refuse and leave
    // its contents alone, whereas the package install below replaces it.
    std::ofstream(mods / "m.nrm.new") << "stale";
    const fs::path direct = zip("m.nrm", {{"mod.json", manifest("m", "M", "1.0.0")}});
    ModInstaller::Result result;
    ModInstaller::start_mod_installation({direct}, result);
    EXPECT_EQ(result.error_messages, std::vector<std::string>{"Unable to install m.nrm to mod directory."});
    EXPECT_TRUE(result.installations.empty());
    EXPECT_EQ(read_all(mods / "m.nrm.new"), "stale");

    const std::string inner = mod("m");
    // The same result is passed again, so the empty message list afterwards also shows that the
    // first call's error was cleared.
    ModInstaller::start_mod_installation({zip("p.zip", {{"m.nrm", inner}})}, result);
    EXPECT_TRUE(result.error_messages.empty());
    ASSERT_EQ(result.installations.size(), 1u);
    // The temporary holds the packed archive byte for byte: the installer extracts the entry from
    // the package but does not unpack the mod itself.
    EXPECT_EQ(read_all(mods / "m.nrm.new"), inner);
}

TEST_F(ModInstallerTest, ACorruptedEntryFailsAndLeavesNoTemporary) {
    const std::string inner = mod("m");
    const fs::path package = zip("p.zip", {{"m.nrm", inner}}, 0);
    // Stored entries lie in the archive as they are: damage one byte of the inner archive.
    std::string bytes = read_all(package);
    // The package's only entry is called m.nrm, so the first "mod.json" in its bytes is the file
    // name inside the stored inner archive.
    const size_t at = bytes.find("mod.json");
    ASSERT_NE(at, std::string::npos);
    // Changing one letter keeps every length and offset intact, so the package still opens and
    // lists its entry, but the entry no longer matches the checksum the zip keeps for it.
    bytes[at] = 'M';
    // The stream is a temporary object, closed at the end of this statement, so the damaged bytes
    // are on disk before the installer opens the file.
    std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;

    ModInstaller::Result result;
    ModInstaller::start_mod_installation({package}, result);
    EXPECT_EQ(result.error_messages, std::vector<std::string>{"Failed to install p.zip to mod directory."});
    EXPECT_TRUE(result.installations.empty());
    // The failure may show only after data has been written, so the installer has to remove its
    // partial m.nrm.new as well as report the error.
    EXPECT_TRUE(snapshot(mods).empty());
}

TEST_F(ModInstallerTest, FinishingSwapsEveryFileAndReportsOneThatCannotBeSwapped) {
    std::ofstream(mods / "a.nrm") << "old a";
    std::ofstream(mods / "lib.so") << "old lib";
    std::ofstream(mods / "b.nrm") << "old b";
    // A folder in the way of b's old copy makes moving b aside fail.
    fs::create_directories(mods / "b.nrm.old");
    // The file inside keeps the folder from being empty, so it can neither be replaced by a
    // renamed file nor be deleted with a plain remove.
    std::ofstream(mods / "b.nrm.old" / "keep") << "x";
    const std::string a = mod("a", "1.1.0");
    const std::string b = mod("b");
    const fs::path package = zip("p.zip", {{"a.nrm", a}, {"lib.so", "new lib"}, {"b.nrm", b}});

    ModInstaller::Result result;
    ModInstaller::start_mod_installation({package}, result);
    ASSERT_TRUE(result.error_messages.empty());
    ASSERT_EQ(result.installations.size(), 2u);
    // Both target names already exist in the mods folder, which is what sets this flag; the start
    // phase still leaves the old files untouched.
    EXPECT_TRUE(result.installations[0].needs_overwrite_confirmation);
    EXPECT_TRUE(result.installations[1].needs_overwrite_confirmation);

    std::vector<std::string> errors = {"stale"};
    // The error list is cleared here as well. One failed swap does not undo or stop the others:
    // a.nrm and its library are replaced even though b.nrm is not.
    ModInstaller::finish_mod_installation(result, errors);
    EXPECT_EQ(errors, std::vector<std::string>{"Unable to rename b.nrm."});
    // The full snapshot shows the cleanup too. No a.nrm.old or lib.so.old remains after the
    // successful swaps, and b.nrm.new is gone although b kept its old contents.
    const std::map<std::string, std::string> expected = {
        {"a.nrm", a}, {"b.nrm", "old b"}, {"b.nrm.old/keep", "x"}, {"lib.so", "new lib"}};
    EXPECT_EQ(snapshot(mods), expected);
}

TEST_F(ModInstallerTest, CancellingLeavesTheFolderAsItWas) {
    std::ofstream(mods / "a.nrm") << "old a";
    const auto before = snapshot(mods);
    ModInstaller::Result result;
    // The two files cover different routes in one call: a package whose mod brings a library and
    // overwrites a.nrm, and a texture pack given directly. Cancelling has to remove the
    // temporaries of both, library included.
    ModInstaller::start_mod_installation(
        {zip("p.zip", {{"a.nrm", mod("a")}, {"lib.so", "ELF"}}), zip("t.rtz", {{"ve64.json", "{}"}})}, result);
    ASSERT_EQ(result.installations.size(), 2u);
    // Without this check the test would also pass if the start phase had written nothing, and the
    // cancel would then prove nothing.
    ASSERT_NE(snapshot(mods), before);
    std::vector<std::string> errors = {"stale"};
    ModInstaller::cancel_mod_installation(result, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(snapshot(mods), before);
}

} // namespace
