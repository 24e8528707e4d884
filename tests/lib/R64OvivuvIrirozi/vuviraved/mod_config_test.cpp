/*
 * Checks how mod option values are type-checked, stored, saved after a delay and read back, using
 * real files in a temporary directory. The helpers build a manifest with one enum, one number and
 * one string option, and a pair of mod folders that a ModContext scans. Values go in through
 * set_mod_config_value, reach disk by the delay, a flush or the context's destruction, and come
 * back through a second scan or a direct call to the parse functions. The storage tests look at
 * file contents and damaged input, while the saving tests look at when a write happens.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/mod_context.h"
#include "recomp/start.h"
#include "temp_dir.h"
#include "test_support/manual_clock.h"
#include "test_support/wait.h"

namespace mod_config_test {

using recomp::mods::ConfigStorage;
using recomp::mods::ConfigValue;
using recomp::mods::ModContext;

namespace {

using namespace std::chrono_literals;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a parse on the next line sees the whole text.
void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// An enum value is handled as an index into its options, so the default "low" reads back as 1u and
// "high" as 2u.
const char* const schema_options = R"([
    {"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "low", "high"], "default": "low"},
    {"id": "speed", "name": "Speed", "type": "Number", "min": 0, "max": 10, "default": 3},
    {"id": "name", "name": "Name", "type": "String", "default": "kart"}])";

std::string manifest(const std::string& id) {
    return R"({"game_id": "quillmoor", "id": ")" + id +
           R"(", "display_name": "M", "version": "1.2.3", "authors": ["a"], "minimum_recomp_version": "0.1.0",
               "config_schema": {"options": )" +
           schema_options + "}}";
}

// Takes the schema from the same manifest text the folder mods use, so the direct parser tests and
// the ModContext tests share one set of options. The move is needed to avoid a copy, because a
// member of a local is not moved implicitly on return.
recomp::mods::ConfigSchema schema() {
    recomp::mods::ModManifest parsed;
    std::string detail;
    const std::string text = manifest("m");
    EXPECT_EQ(recomp::mods::parse_manifest(parsed, {text.begin(), text.end()}, detail),
              recomp::mods::ModOpenError::Good);
    return std::move(parsed.config_schema);
}

// The exact text of a saved file, with four-space indents and no final newline. The storage
// argument is pasted in as raw JSON, so a nested object must bring its own indentation, and "null"
// stands for a mod with no stored values.
std::string golden(const std::string& id, const std::string& storage) {
    return "{\n    \"mod_id\": \"" + id + "\",\n    \"mod_version\": \"1.2.3\",\n    \"recomp_version\": \"" +
           recomp::get_project_version().to_string() + "\",\n    \"storage\": " + storage + "\n}";
}

// A mods folder with folder mods "m" and "n" of the schema above, and the folder of
// their configuration files.
struct ConfigFolders {
    ConfigFolders() {
        for (const char* id : {"m", "n"}) {
            std::filesystem::create_directories(dir.path / "mods" / id);
            write_text(dir.path / "mods" / id / "mod.json", manifest(id));
        }
        // The folder has to exist before a save, since writing into a missing one fails, as the
        // last test shows.
        std::filesystem::create_directories(config());
    }
    std::filesystem::path config() const { return dir.path / "mod_config"; }
    // The game is registered under the id the manifests name, and the configuration folder is set
    // before the scan. An empty scan result means that no mod failed to open. Capturing stdout
    // keeps the scan's output out of the test log.
    void open(ModContext& context) const {
        context.register_game("quillmoor");
        context.set_mod_config_directory(config());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.scan_mod_folder(dir.path / "mods").empty());
        testing::internal::GetCapturedStdout();
    }
    // Tests declare the folders before the context, so the context is destroyed first and can
    // still write its last changes here.
    TempDir dir;
};

} // namespace

TEST(ModConfigStorage, SetValuesAreCheckedByTypeAndWrittenAsTheirText) {
    ConfigFolders folders;
    {
        ModContext context(10ms);
        folders.open(context);
        struct Set {
            const char* option;
            ConfigValue value;
        };
        // Only the first "mode" and the first "speed" are stored. Index 3 is past the three
        // options, 1.0 is not an index, 5u is not a double, and a refused value leaves the earlier
        // one in place. The schema's maximum of 10 does not stop 50.0 from being stored.
        for (const Set& set : {Set{"mode", 2u}, Set{"mode", 3u}, Set{"mode", 1.0}, Set{"speed", 50.0}, Set{"speed", 5u},
                               Set{"name", 2.5}, Set{"unknown", std::string("x")}}) {
            context.set_mod_config_value("m", set.option, set.value);
        }
        context.set_mod_config_value("nobody", "mode", ConfigValue{1u});
        context.set_mod_config_value(size_t{1}, "name", ConfigValue{2.5}); // stores nothing, still writes
        struct Get {
            const char* mod;
            const char* option;
            ConfigValue expected;
        };
        // An option that was never set reads as its default, so "name" gives "kart" and mode of
        // "n" gives 1u. An unknown option or mod gives an empty ConfigValue.
        for (const Get& get : {Get{"m", "mode", 2u}, Get{"m", "speed", 50.0}, Get{"m", "name", std::string("kart")},
                               Get{"m", "unknown", {}}, Get{"n", "mode", 1u}, Get{"nobody", "mode", {}}}) {
            SCOPED_TRACE(std::string(get.mod) + "." + get.option);
            EXPECT_EQ(context.get_mod_config_value(get.mod, get.option), get.expected);
        }
        EXPECT_EQ(context.get_mod_config_value(size_t{7}, "mode"), ConfigValue{});
        // Saving runs on a delay, so the flush makes sure both files are complete before they are
        // read.
        context.flush_config_saves();
        // Only values that were set are written: "name" is absent although it reads as "kart". The
        // enum goes out as its text, so index 2 becomes "high".
        EXPECT_EQ(read_text(folders.config() / "m.json"),
                  golden("m", "{\n        \"mode\": \"high\",\n        \"speed\": 50.0\n    }"));
        EXPECT_EQ(read_text(folders.config() / "n.json"), golden("n", "null"));
    }
    // Opening the mod again reads its values back.
    ModContext reread(10ms);
    folders.open(reread);
    EXPECT_EQ(reread.get_mod_config_value("m", "mode"), ConfigValue{2u});
    EXPECT_EQ(reread.get_mod_config_value("m", "speed"), ConfigValue{50.0});
}

TEST(ModConfigStorage, ReaderKeepsOnlyValuesThatFitTheSchema) {
    TempDir dir;
    const auto path = dir.path / "m.json";
    // The result tells whether the file as a whole was usable. Single values that don't fit are
    // dropped without making it false, so "ultra" for mode still gives true with an empty map.
    struct Case {
        const char* name;
        std::string file;
        bool result;
        std::map<std::string, ConfigValue> expected;
    };
    const std::vector<Case> cases{
        {"integer for a number",
         R"({"mod_id": "m", "storage": {"speed": 5, "mode": "off", "name": "n"}})",
         true,
         {{"speed", 5.0}, {"mode", 0u}, {"name", std::string("n")}}},
        {"stale choice and wrong kinds",
         R"({"mod_id": "m", "storage": {"mode": "ultra", "speed": "5", "name": 1}})",
         true,
         {}},
        {"undeclared option", R"({"mod_id": "m", "storage": {"other": 1}})", true, {}},
        {"another mod's file", R"({"mod_id": "n", "storage": {"speed": 5}})", false, {}},
        {"no storage", R"({"mod_id": "m"})", false, {}},
        {"null storage", R"({"mod_id": "m", "storage": null})", false, {}},
        {"not json", "{ broken", false, {}},
    };
    const recomp::mods::ConfigSchema declared = schema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path, c.file);
        ConfigStorage storage;
        EXPECT_EQ(recomp::mods::parse_mod_config_storage(path, "m", storage, declared), c.result);
        // The map must also be empty after a refused file: the one for mod "n" holds a valid
        // speed, yet none of it may leak into the storage of "m".
        EXPECT_EQ(storage.value_map, c.expected);
    }
    // A broken file falls back to its backup.
    write_text(dir.path / "m.json.bak", cases[0].file);
    ConfigStorage storage;
    // The last case left "{ broken" in the main file, so the three values can only come from the
    // backup.
    EXPECT_TRUE(recomp::mods::parse_mod_config_storage(path, "m", storage, declared));
    EXPECT_EQ(storage.value_map.size(), 3u);
}

TEST(ModConfigStorage, ModsFileIsWrittenSortedAndReadKeyByKey) {
    TempDir dir;
    const auto path = dir.path / "mods.json";
    // The enabled mods come out sorted as a, b, while mod_order keeps the sequence it was given,
    // b, a.
    ASSERT_TRUE(recomp::mods::save_mods_config(path, {"b", "a"}, {"b", "a"}));
    EXPECT_EQ(read_text(path), "{\n    \"enabled_mods\": [\n        \"a\",\n        \"b\"\n    ],\n"
                               "    \"mod_order\": [\n        \"b\",\n        \"a\"\n    ]\n}");
    struct Case {
        const char* file;
        bool result;
        std::set<std::string> enabled;
        std::vector<std::string> order;
    };
    // Each key is judged alone, and one of the wrong shape leaves its output untouched: the 1 in
    // mod_order rejects the whole list, "x" included. Valid enabled mods are added to the set
    // already there, giving "kept" and "x". Valid JSON without either key still succeeds, but
    // empty text fails.
    for (const Case& c : {Case{R"({"enabled_mods": "a", "mod_order": ["x", 1]})", true, {"kept"}, {"kept"}},
                          Case{R"({"enabled_mods": ["x"]})", true, {"kept", "x"}, {"kept"}},
                          Case{"[1]", true, {"kept"}, {"kept"}}, Case{"", false, {"kept"}, {"kept"}}}) {
        SCOPED_TRACE(c.file);
        write_text(path, c.file);
        // An unreadable file falls back to its backup, so one left here could turn the empty-text
        // case into a success.
        std::filesystem::remove(dir.path / "mods.json.bak");
        std::set<std::string> enabled{"kept"};
        std::vector<std::string> order{"kept"};
        EXPECT_EQ(recomp::mods::parse_mods_config(path, enabled, order), c.result);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(order, c.order);
    }
}

// A damaged registry file is named in one line and copied aside before a save can
// replace it; a damaged file with a good backup is read from the backup.
TEST(ModConfigStorage, ADamagedFileGetsOneLineAndIsKept) {
    TempDir dir;
    const recomp::mods::ConfigSchema declared = schema();
    // The last case is valid JSON, but a file that belongs to another mod is treated as damaged
    // too.
    const struct {
        const char* name;
        const char* file;
        std::string text;
    } cases[] = {
        {"mods file cut short", "mods.json", R"({"enabled_mods": ["a", "b"], "mod_or)"},
        {"config not JSON", "m.json", "\x01\x02 storage"},
        {"config of another mod", "m.json", R"({"mod_id": "n", "storage": {"speed": 5}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path / c.file;
        write_text(path, c.text);
        testing::internal::CaptureStderr();
        std::set<std::string> enabled;
        std::vector<std::string> order;
        ConfigStorage storage;
        const bool read = std::string(c.file) == "mods.json"
                              ? recomp::mods::parse_mods_config(path, enabled, order)
                              : recomp::mods::parse_mod_config_storage(path, "m", storage, declared);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        const auto copy = dir.path / (std::string(c.file) + ".damaged");
        EXPECT_NE(err.find(path.string() + " is damaged; it was kept as " + copy.string()), std::string::npos) << err;
        EXPECT_EQ(read_text(copy), c.text);
        // Saving what the program now holds leaves the kept copy as it was.
        if (std::string(c.file) == "mods.json") {
            // Two saves put new content in both the file and its backup, so the damaged text has
            // to survive in the separate copy.
            ASSERT_TRUE(recomp::mods::save_mods_config(path, {"c"}, {"c"}));
            ASSERT_TRUE(recomp::mods::save_mods_config(path, {"d"}, {"d"}));
        } else {
            ASSERT_TRUE(
                recomp::mods::save_mod_config_storage(path, "m", recomp::Version{1, 0, 0, {}}, storage, declared));
            ASSERT_TRUE(
                recomp::mods::save_mod_config_storage(path, "m", recomp::Version{1, 0, 0, {}}, storage, declared));
        }
        EXPECT_EQ(read_text(copy), c.text);
        // Two cases share m.json, so the copy is removed to make the next case produce its own.
        std::filesystem::remove(copy);
    }

    const auto path = dir.path / "mods.json";
    ASSERT_TRUE(recomp::mods::save_mods_config(path, {"a"}, {"a"}));
    ASSERT_TRUE(recomp::mods::save_mods_config(path, {"a"}, {"a"})); // the backup holds it too
    write_text(path, "{ broken");
    testing::internal::CaptureStderr();
    std::set<std::string> enabled;
    std::vector<std::string> order;
    EXPECT_TRUE(recomp::mods::parse_mods_config(path, enabled, order));
    // Comparing the whole output also proves that no "was kept as" line is printed when the backup
    // can be read.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The mod configuration file " + path.string() + " is damaged; its backup was read instead.\n");
    EXPECT_EQ(enabled, std::set<std::string>{"a"});
}

TEST(ModConfigSaving, ABurstOfChangesIsWrittenOnceADelayAfterTheLast) {
    ConfigFolders folders;
    // Installed before the context is built and destroyed after it, so the manual clock is in
    // place for the saving thread's whole life.
    test_support::InstalledManualClock installed;
    zaduzudavov::ManualClock& clock = installed.clock;
    constexpr auto delay = 400ms;
    ModContext context(delay);
    folders.open(context);
    const auto file = folders.config() / "m.json";
    for (uint32_t i = 0; i < 10; ++i) {
        context.set_mod_config_value("m", "mode", ConfigValue{i % 3});
        clock.advance(delay / 20); // ten sets within half the delay
    }
    // The saving thread has taken every set and still waits, a moment short of the
    // delay after the last.
    clock.advance(delay - delay / 20 - 1ns);
    // Without this wait, the missing file could just mean that the saving thread had not run yet.
    ASSERT_TRUE(clock.wait_for_waiters(1, 10s));
    EXPECT_FALSE(std::filesystem::exists(file));
    clock.advance(1ns);
    // The write happens on another thread, so the file has to be polled for after the clock moves.
    EXPECT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(file); }, 10s));
    // Gives any extra save still scheduled the time to fall due, so that it would leave a backup
    // behind.
    clock.advance(delay * 2);
    context.flush_config_saves(); // whatever else was pending is written by now
    EXPECT_FALSE(std::filesystem::exists(folders.config() / "m.json.bak"));  // a second write keeps a backup
    EXPECT_NE(read_text(file).find("\"mode\": \"off\""), std::string::npos); // the last value, 9 % 3
}

TEST(ModConfigSaving, PendingChangesAreWrittenAtTheEndAndAfterAFailedWrite) {
    ConfigFolders folders;
    {
        // The delay is far longer than the test should run, so a file that appears was written by
        // the destructor or by a flush, not by the timer.
        ModContext context(30s);
        folders.open(context);
        context.set_mod_config_value("m", "name", ConfigValue{std::string("last")});
    }
    EXPECT_NE(read_text(folders.config() / "m.json").find("\"name\": \"last\""), std::string::npos);

    ModContext context(30s);
    folders.open(context);
    // Points saving at a folder that does not exist yet, which makes the next write fail.
    context.set_mod_config_directory(folders.dir.path / "not_yet");
    context.set_mod_config_value("m", "speed", ConfigValue{1.5});
    testing::internal::CaptureStderr();
    // A failed write does not throw; it is reported as a single line on stderr that names the
    // file.
    context.flush_config_saves();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to write " + (folders.dir.path / "not_yet" / "m.json").string() + "\n");
    std::filesystem::create_directories(folders.dir.path / "not_yet");
    // A new change after the failure must still be saved once the folder exists, so an earlier
    // error does not stop later writes.
    context.set_mod_config_value("m", "speed", ConfigValue{2.5});
    context.flush_config_saves();
    EXPECT_NE(read_text(folders.dir.path / "not_yet" / "m.json").find("\"speed\": 2.5"), std::string::npos);
}

} // namespace mod_config_test
