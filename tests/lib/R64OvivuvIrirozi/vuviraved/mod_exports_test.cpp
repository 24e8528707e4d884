/*
 * Calls the functions that mods import by name and checks what they leave in the console registers
 * and memory. The fixture writes two mod folders, scans them into the registry, fills the export
 * table and sets up the mods' heap. Each test then places arguments in r4 to r6 and console
 * memory, calls an export as mod index 0, and reads r2, f0 or the words written. Registry, export
 * table and config path are reached through free functions, so SetUp fills them and TearDown
 * clears them again.
 */
#include "recomp/mod_exports.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "recomp/game.h"
#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recomp/mods.h"
#include "recomp/overlays.h"
#include "recomp/save.h"
#include "temp_dir.h"
#include "test_support/rdram_fixture.h"

namespace {

// Scratch space for string arguments, 256 bytes below the words used as output targets. Both lie
// below the 0x81000000 handed to init_heap.
constexpr uint32_t text_address = 0x80100000;
constexpr uint32_t words_address = 0x80100100;

// The tests store no settings, so the getters answer with these defaults. 2.9 and -2.9 tell
// truncation from rounding and from flooring, "d" sits at index 3 of its list, and "dep" is
// required although no such mod is opened.
const char* const manifest = R"({"game_id": "quillmoor", "id": "mymod", "display_name": "My Mod",
    "version": "1.2.3", "authors": ["a"], "minimum_recomp_version": "0.0.0",
    "dependencies": ["dep:1.0.0"],
    "config_schema": {"options": [
        {"id": "pos", "name": "P", "type": "Number", "min": -10, "max": 10, "step": 0.1, "precision": 1,
         "percent": false, "default": 2.9},
        {"id": "neg", "name": "N", "type": "Number", "min": -10, "max": 10, "step": 0.1, "precision": 1,
         "percent": false, "default": -2.9},
        {"id": "choice", "name": "C", "type": "Enum", "options": ["a", "b", "c", "d"], "default": "d"},
        {"id": "short", "name": "S", "type": "String", "default": "abc"},
        {"id": "long", "name": "L", "type": "String", "default": "0123456789abcdef"}]}})";

// The facade's registry holding "mymod" (opened-mod index 0) and an unrelated "other",
// console memory with the mods' heap, and the exports looked up by name.
class ModExports : public test_support::RdramTest {
protected:
    void SetUp() override {
        // Has to come before the scan, which looks for mods in the "mods" folder below this path.
        recomp::register_config_path(dir.path);
        recomp::mods::initialize_mods();
        const auto mods = dir.path / "mods";
        std::filesystem::create_directories(mods / "mymod");
        std::ofstream(mods / "mymod" / "mod.json") << manifest;
        std::filesystem::create_directories(mods / "other");
        std::ofstream(mods / "other" / "mod.json") << R"({"game_id": "quillmoor", "id": "other",
            "display_name": "O", "version": "1.0.0", "authors": [], "minimum_recomp_version": "0.0.0"})";
        recomp::mods::register_mod_game("quillmoor");
        testing::internal::CaptureStdout();
        recomp::mods::scan_mods();
        testing::internal::GetCapturedStdout();
        // The tests pass 0 as the calling mod's index, so a different scan order would make their
        // results meaningless. A failed assertion here skips the test body.
        ASSERT_EQ(recomp::mods::get_mod_id(0), "mymod");
        recomp::overlays::reset_registry();
        recomp::mods::register_config_exports();
        EXPECT_TRUE(recomp::init_heap(rdram(), 0x81000000));
    }
    void TearDown() override {
        recomp::mods::close_mods();
        recomp::overlays::reset_registry();
        recomp::register_config_path({});
    }

    // Calls an export as mod 0 would, with a0 pointing at text.
    void call(const char* name, const std::string& text = "") {
        EXPECT_TRUE(recomp::write_console_string(rdram(), text_address, text));
        ctx()->r4 = recomp::sign_extend(text_address);
        // Exports that need to know their caller sit in a table of their own and take the mod
        // index as a third argument. A name not found there is looked up among the plain
        // two-argument exports.
        if (const auto ext = recomp::overlays::get_ext_base_export(name)) {
            ext(rdram(), ctx(), 0);
        } else {
            const auto plain = recomp::overlays::get_base_export(name);
            // This assertion returns from call() only; the test body goes on with the registers as
            // they were.
            ASSERT_NE(plain, nullptr) << name;
            plain(rdram(), ctx());
        }
    }
    std::string result_string() {
        return recomp::read_console_string(rdram(), static_cast<uint32_t>(ctx()->r2)).value_or("<none>");
    }

    TempDir dir;
};

} // namespace

TEST_F(ModExports, ConfigurationGettersConvertBetweenOptionTypes) {
    struct Case {
        const char* option;
        uint64_t as_u32;
        double as_double;
        bool is_string;
    };
    // Numbers are cut toward zero, so -2.9 gives -2 and not -3, sign-extended over all 64 bits of
    // r2. An enum gives its option index, 3 for "d", through both numeric getters. A string option
    // and an unknown id give zero.
    for (const Case& c : {Case{"pos", 2, 2.9, false}, Case{"neg", uint64_t(-2), -2.9, false},
                          Case{"choice", 3, 3.0, false}, Case{"short", 0, 0.0, true}, Case{"missing", 0, 0.0, false}}) {
        SCOPED_TRACE(c.option);
        // With 99 in place beforehand, an expected 0 can only come from the export having written
        // it.
        ctx()->r2 = 99;
        call("recomp_get_config_u32", c.option);
        EXPECT_EQ(ctx()->r2, c.as_u32);
        // All bits are set first, so a getter that filled just the low half would leave a wrong
        // upper half behind.
        ctx()->f0.u64 = ~uint64_t{0};
        call("recomp_get_config_double", c.option);
        EXPECT_EQ(ctx()->f0.d, c.as_double); // the whole 64-bit slot

        // Nothing is allocated for a value that is no string: the probe block comes back.
        void* probe = recomp::alloc(rdram(), 16);
        ASSERT_TRUE(recomp::free(rdram(), probe));
        call("recomp_get_config_string", c.option);
        if (c.is_string) {
            EXPECT_EQ(result_string(), "abc");
            const uint32_t block = static_cast<uint32_t>(ctx()->r2);
            // Compares the full register: a 32-bit address must come back sign-extended, as MIPS
            // code expects of a pointer.
            EXPECT_EQ(ctx()->r2, recomp::sign_extend(block));
            ctx()->r4 = recomp::sign_extend(block);
            // The mod owns the returned string and gives it back through this export. The probe
            // address turning up again below shows that the block really was released.
            recomp::overlays::get_base_export("recomp_free_config_string")(rdram(), ctx());
        } else {
            EXPECT_EQ(ctx()->r2, 0u);
        }
        void* again = recomp::alloc(rdram(), 16);
        EXPECT_EQ(again, probe);
        ASSERT_TRUE(recomp::free(rdram(), again));
    }
}

// Two reads of the same option must give two blocks with equal text, so that freeing one result
// cannot spoil another.
TEST_F(ModExports, StringResultsAreNewBlocksOrZeroWhenTheHeapIsFull) {
    call("recomp_get_config_string", "long");
    const uint32_t first = static_cast<uint32_t>(ctx()->r2);
    EXPECT_EQ(result_string(), "0123456789abcdef");
    call("recomp_get_config_string", "long");
    EXPECT_NE(static_cast<uint32_t>(ctx()->r2), first);
    EXPECT_EQ(result_string(), "0123456789abcdef");

    // Takes blocks of 256 MB until that fails, then of half the size, down to 16 bytes. Afterwards
    // not even a 16-byte request succeeds, so the exports have nowhere to put a string.
    for (size_t size = size_t{256} << 20; size >= 16; size /= 2) {
        while (recomp::alloc(rdram(), size) != nullptr) {
        }
    }
    for (const char* name : {"recomp_get_config_string", "recomp_get_mod_folder_path", "recomp_get_mod_file_path"}) {
        SCOPED_TRACE(name);
        ctx()->r2 = 99;
        call(name, "short");
        EXPECT_EQ(ctx()->r2, 0u);
    }
}

TEST_F(ModExports, VersionPathsAndDependencies) {
    // The three output pointers are one word apart. The export is fetched directly because call()
    // would overwrite r4 with the text address.
    ctx()->r4 = recomp::sign_extend(words_address);
    ctx()->r5 = recomp::sign_extend(words_address + 4);
    ctx()->r6 = recomp::sign_extend(words_address + 8);
    recomp::overlays::get_ext_base_export("recomp_get_mod_version")(rdram(), ctx(), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), words_address), 1u);
    EXPECT_EQ(recomp::read_u32(rdram(), words_address + 4), 2u);
    EXPECT_EQ(recomp::read_u32(rdram(), words_address + 8), 3u);

    // The folder path names the directory that holds the mod, the file path the mod itself. For a
    // loose mod like this one the latter is a folder too.
    call("recomp_get_mod_folder_path");
    EXPECT_EQ(result_string(), std::filesystem::absolute(dir.path / "mods").string());
    call("recomp_get_mod_file_path");
    EXPECT_EQ(result_string(), std::filesystem::absolute(dir.path / "mods" / "mymod").string());

    struct Dependency {
        const char* id;
        uint64_t status;
    };
    // "dep" is required by the manifest but not opened, which gives 2. "other" is opened but is
    // not among the dependencies, which gives 1.
    for (const Dependency& d : {Dependency{"dep", 2}, Dependency{"other", 1}, Dependency{"", 1}}) {
        SCOPED_TRACE(d.id);
        call("recomp_is_dependency_met", d.id);
        EXPECT_EQ(ctx()->r2, d.status);
    }
}

TEST_F(ModExports, SaveFileMovesIntoTheModsFolderOnlyForAPlainName) {
    call("recomp_change_save_file", "second");
    // The export puts the file into a folder named after the mod's id and appends ".bin" to the
    // given name.
    const std::filesystem::path moved = dir.path / "saves" / "mymod" / "second.bin";
    EXPECT_EQ(zaduzudavov::get_save_file_path(), moved);
    call("recomp_get_save_file_path");
    EXPECT_EQ(result_string(), std::filesystem::absolute(moved).string());
    testing::internal::CaptureStderr();
    // A name with a separator or a parent step could lead out of the mod's folder. After a refusal
    // the path chosen earlier must still be in force.
    for (const char* refused : {"a/b", "..", ""}) {
        SCOPED_TRACE(refused);
        call("recomp_change_save_file", refused);
        EXPECT_EQ(zaduzudavov::get_save_file_path(), moved);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(ModExports, AddressesOutsideConsoleMemoryAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the saving thread runs
    const auto get_u32 = recomp::overlays::get_ext_base_export("recomp_get_config_u32");
    // The last bytes of console memory, with no terminator before its end.
    constexpr uint32_t last = 0x9FFFFFF8;
    // Seven letters and their terminator fill the last eight bytes; the next line replaces the
    // terminator at 0x9FFFFFFF, so a reader would run on to 0xA0000000.
    recomp::copy_to_rdram(rdram(), last, "unended", 8);
    recomp::write_u8(rdram(), last + 7, '!');
    ctx()->r4 = recomp::sign_extend(last);
    // The call runs in a child process, so its exit leaves this process alive for the remaining
    // cases.
    EXPECT_EXIT(get_u32(rdram(), ctx(), 0), testing::ExitedWithCode(1),
                "Fatal error in mod - recomp_get_config_u32 : string at 0x9FFFFFF8 does not end inside console "
                "memory");
    ctx()->r4 = recomp::sign_extend(0x00001000);
    EXPECT_EXIT(get_u32(rdram(), ctx(), 0), testing::ExitedWithCode(1), "string at 0x00001000");

    ctx()->r4 = recomp::sign_extend(words_address);
    // Only the second of the three pointers is bad, and it is the first address past the end, so
    // each pointer has to be checked and not just the first.
    ctx()->r5 = recomp::sign_extend(0xA0000000);
    ctx()->r6 = recomp::sign_extend(words_address);
    EXPECT_EXIT(recomp::overlays::get_ext_base_export("recomp_get_mod_version")(rdram(), ctx(), 0),
                testing::ExitedWithCode(1),
                "Fatal error in mod - recomp_get_mod_version : address 0xA0000000 is outside console memory");
}
