/*
 * Exercises the mod registry from opening a container to reordering loaded mods. The tests build
 * real zips and folders in a temporary directory, and a recorder registered as a content type
 * turns callbacks into short strings, so a whole sequence of events is compared as one list. The
 * usual order of calls is to register games, content types and container types, set the
 * configuration path, scan, merge the saved state with load_mods_config, and then toggle, load or
 * move mods. Saves are delayed, so a test flushes them before it looks at "mods.json" or opens a
 * second context on it.
 */
#include "recomp/mod_context.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_dir.h"
#include "test_support/zip_writer.h"

using recomp::mods::ModContentType;
using recomp::mods::ModContentTypeId;
using recomp::mods::ModContext;
using recomp::mods::ModOpenError;

namespace {

// Mods name the oldest program version they run under; these tests run as the
// program's own version.
class ProgramVersion final : public ::testing::Environment {
public:
    // The manifests built here ask for at least 0.1.0, which 0.1.18 meets; a lower version here
    // would get them refused.
    void SetUp() override { recomp::set_project_version(recomp::Version{0, 1, 18, {}}); }
};
// Registered during static initialization, so the version is set before the first test without a
// custom main. GoogleTest owns and deletes the object, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const program_version = testing::AddGlobalTestEnvironment(new ProgramVersion);

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// text can be read back at once.
void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A manifest; extra is spliced in as further keys (", \"key\": value").
std::string manifest(const std::string& id, const std::string& game = "quillmoor", const std::string& extra = "") {
    // The strings go in unescaped, so id and game must not hold quotes or backslashes. The display
    // name becomes "Mod " and the id, and the version 1.2.3; the scan test checks both.
    return R"({"game_id": ")" + game + R"(", "id": ")" + id + R"(", "display_name": "Mod )" + id +
           R"(", "version": "1.2.3", "authors": ["someone"], "minimum_recomp_version": "0.1.0")" + extra + "}";
}

// Records the texture-pack-like callbacks a context fires.
struct Recorder {
    // In the order fired: "+id" for a mod enabled, "-id" for one disabled, "order" for a
    // reordering.
    std::vector<std::string> events;
    // The callbacks hold a pointer to this recorder, so it must stay in place for as long as a
    // context may fire them. Run-time toggling is allowed because the tests switch these mods on
    // and off after load_mods, which would otherwise leave them unchanged.
    ModContentType type() {
        ModContentType t;
        t.content_filename = "pack.json";
        t.allow_runtime_toggle = true;
        t.on_enabled = [this](ModContext& context, const recomp::mods::ModHandle& mod) {
            // A callback may read the context (a texture pack reads its options).
            (void)context.is_mod_auto_enabled(mod.manifest.mod_id);
            (void)context.get_mod_config_value(mod.manifest.mod_id, "option");
            events.push_back("+" + mod.manifest.mod_id);
        };
        t.on_disabled = [this](ModContext&, const recomp::mods::ModHandle& mod) {
            events.push_back("-" + mod.manifest.mod_id);
        };
        t.on_reordered = [this](ModContext&) { events.push_back("order"); };
        return t;
    }
};

// load_mods goes by mod_game_id: game_id is the same in each entry built here, yet "quillmoor"
// loads and "another" is refused.
recomp::GameEntry game_entry(const std::string& mod_game_id) {
    recomp::GameEntry entry;
    entry.game_id = u8"test-game";
    entry.mod_game_id = mod_game_id;
    return entry;
}

} // namespace

TEST(ModContainers, ZipOnDiskAndInMemoryReadTheSameEntries) {
    TempDir dir;
    const auto path = dir.path / "a.zip";
    ASSERT_TRUE(write_zip(path, {{"mod.json", "{}"}, {"empty.bin", ""}, {"sub/data.bin", "abc"}}));
    const std::vector<uint8_t> bytes = file_bytes(path);
    // Neither starts as Good, so each opener has to report its success.
    ModOpenError disk_error = ModOpenError::DoesNotExist, memory_error = ModOpenError::DoesNotExist;
    const auto disk = recomp::mods::open_zip_file(path, disk_error);
    const auto memory = recomp::mods::open_zip_memory(bytes, memory_error);
    ASSERT_EQ(disk_error, ModOpenError::Good);
    ASSERT_EQ(memory_error, ModOpenError::Good);
    struct Case {
        const char* name;
        bool exists;
        std::string contents;
    };
    // Names match by exact case and full path, so "Mod.json" and "data.bin" are not found. An
    // empty entry exists but has no bytes, which is why callers must look at the flag and not at
    // the size.
    for (const Case& c : {Case{"mod.json", true, "{}"}, Case{"Mod.json", false, ""}, Case{"empty.bin", true, ""},
                          Case{"sub/data.bin", true, "abc"}, Case{"data.bin", false, ""}}) {
        SCOPED_TRACE(c.name);
        for (const auto* handle : {disk.get(), memory.get()}) {
            // Starts as the opposite of the expected value, so a read that leaves the flag
            // untouched fails.
            bool exists = !c.exists;
            const std::vector<char> read = handle->read_file(c.name, exists);
            EXPECT_EQ(exists, c.exists);
            EXPECT_EQ(handle->file_exists(c.name), c.exists);
            EXPECT_EQ(std::string(read.begin(), read.end()), c.contents);
        }
    }
}

TEST(ModContainers, OpenErrorsTellMissingFilesFromDamagedArchives) {
    TempDir dir;
    write_text(dir.path / "not_a_zip.rtz", "this is plain text, no central directory");
    // One variable serves all the calls, so each must overwrite what the last one left, the final
    // success included.
    ModOpenError error = ModOpenError::Good;
    (void)recomp::mods::open_zip_file(dir.path / "missing.rtz", error);
    EXPECT_EQ(error, ModOpenError::FileReadError);
    (void)recomp::mods::open_zip_file(dir.path / "not_a_zip.rtz", error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
    const std::vector<uint8_t> garbage(100, 0x50);
    (void)recomp::mods::open_zip_memory(garbage, error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
    (void)recomp::mods::open_zip_memory({}, error);
    EXPECT_EQ(error, ModOpenError::InvalidZip);
    (void)recomp::mods::open_loose_folder(dir.path / "not_a_zip.rtz", error);
    EXPECT_EQ(error, ModOpenError::NotAFileOrFolder);

    // Makes a folder, not a file, with the manifest's name.
    std::filesystem::create_directories(dir.path / "loose" / "mod.json");
    write_text(dir.path / "loose" / "thumb.png", "png");
    const auto loose = recomp::mods::open_loose_folder(dir.path / "loose", error);
    EXPECT_EQ(error, ModOpenError::Good);
    EXPECT_FALSE(loose->file_exists("mod.json")); // a folder never counts as a file
    bool exists = false;
    EXPECT_EQ(loose->read_file("thumb.png", exists).size(), 3u);
    EXPECT_TRUE(exists);
}

TEST(ModContainers, EntryLargerThanAModMayHoldIsNotRead) {
    // 600 MiB of zeros deflate to well under 1 MiB: a claim the archive's own size
    // allows, but no mod file is that large.
    TempDir dir;
    const auto path = dir.path / "huge.zip";
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // The last argument leaves out the zip64 fields, which an entry of 600 MiB does not need.
    ASSERT_EQ(zipOpenNewFileInZip64(zip, "mod_binary.bin", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 0),
              ZIP_OK);
    const std::vector<char> zeros(1 << 20, 0);
    for (int mib = 0; mib < 600; ++mib) {
        // The same 1 MiB buffer is written 600 times, so the test never holds the whole entry in
        // memory.
        ASSERT_EQ(zipWriteInFileInZip(zip, zeros.data(), static_cast<unsigned>(zeros.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    // Checks the premise of the test. Deflate shrinks data by at most about 1032 to 1, so 600 MiB
    // can come down to roughly 0.58 MiB; were the archive larger or the ratio impossible, a
    // different check might refuse the entry.
    ASSERT_LT(std::filesystem::file_size(path), uintmax_t{1} << 20);

    ModOpenError error = ModOpenError::DoesNotExist;
    const auto files = recomp::mods::open_zip_file(path, error);
    ASSERT_EQ(error, ModOpenError::Good);
    // The entry is still listed; only its contents are withheld.
    EXPECT_TRUE(files->file_exists("mod_binary.bin"));
    bool exists = true;
    EXPECT_TRUE(files->read_file("mod_binary.bin", exists).empty());
    EXPECT_FALSE(exists);
}

TEST(ModContext, ContainerTypeRegistrationChecksIdsAndExtension) {
    ModContext context;
    Recorder recorder;
    const ModContentTypeId pack = context.register_content_type(recorder.type());
    // Ids are handed out in order of registration, so 0 and 1 are already taken.
    EXPECT_EQ(pack.value, 2u); // after the built-in code and ROM-patch content
    struct Case {
        const char* extension;
        std::vector<ModContentTypeId> ids;
        bool expected;
    };
    // The order of the cases matters, as they share one context. "rtz" works once and is then
    // taken, and "nrm" is taken from the start. An extension with a dot in it is refused, wherever
    // the dot stands. Id 3 is refused because the last registered type is 2, while an empty list
    // of types is accepted.
    for (const Case& c :
         {Case{"rtz", {pack}, true}, Case{"rtz", {pack}, false}, Case{"nrm", {}, false}, Case{"pak.zip", {pack}, false},
          Case{".nrm", {}, false}, Case{"other", {ModContentTypeId{3}}, false}, Case{"other", {}, true}}) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(context.register_container_type(c.extension, c.ids, false), c.expected);
    }
}

TEST(ModContext, ScanOpensGoodModsAndReportsEachBadOne) {
    TempDir dir;
    ModContext context;
    context.register_game("quillmoor");
    Recorder recorder;
    const ModContentTypeId pack = context.register_content_type(recorder.type());
    // Has to come before the scan, or the .rtz files would be skipped as something other than
    // mods.
    ASSERT_TRUE(context.register_container_type("rtz", {pack}, false));
    ASSERT_TRUE(write_zip(dir.path / "plain_pack.rtz", {{"pack.json", "{}"}, {"thumb.png", "PNG"}}));
    // Same id twice: the first by file name opens, whatever the directory's order.
    ASSERT_TRUE(write_zip(dir.path / "named.rtz", {{"pack.json", "{}"}, {"mod.json", manifest("named_pack")}}));
    // Sorts before named.rtz, so this copy opens and the other is reported as the duplicate.
    ASSERT_TRUE(write_zip(dir.path / "copy.rtz", {{"pack.json", "{}"}, {"mod.json", manifest("named_pack")}}));
    ASSERT_TRUE(write_zip(dir.path / "code.nrm", {{"mod_syms.bin", "x"}}));
    // Extensions are matched by case, so this file is skipped even though its manifest is good. It
    // has to be a file apart from code.nrm, so the test needs a file system that tells case apart.
    ASSERT_TRUE(write_zip(dir.path / "code.NRM", {{"mod.json", manifest("upper")}}));
    // A mod for another game still takes its id.
    ASSERT_TRUE(write_zip(dir.path / "elsewhere.nrm", {{"mod.json", manifest("other_game", "another")}}));
    // This one is for the right game, but elsewhere.nrm comes first by file name ('.' sorts before
    // '_') and has claimed the id, so it is reported as a duplicate.
    ASSERT_TRUE(write_zip(dir.path / "elsewhere_again.nrm", {{"mod.json", manifest("other_game")}}));
    ASSERT_TRUE(write_zip(dir.path / "broken.nrm", {{"mod.json", "{ not json"}}));
    // Other manifest keys are absent too, but the malformed version is what gets reported, with
    // its text as the parameter.
    ASSERT_TRUE(write_zip(dir.path / "noversion.nrm", {{"mod.json", R"({"game_id":"quillmoor","id":"v",
        "display_name":"V","version":"one"})"}}));
    std::filesystem::create_directories(dir.path / "loose_mod");
    write_text(dir.path / "loose_mod" / "mod.json", manifest("loose"));
    write_text(dir.path / "loose_mod" / "thumb.png", "PNG");
    // With both thumbnails present, the .dds one is returned.
    write_text(dir.path / "loose_mod" / "thumb.dds", "DDS");
    std::filesystem::create_directories(dir.path / "empty_folder");
    write_text(dir.path / "damaged.rtz", "not a zip");
    write_text(dir.path / "readme.txt", "skipped");
    // Built-in mods: one also in the folder (opened once, from the folder), one not.
    ASSERT_TRUE(write_zip(dir.path / "builtin.bin", {{"mod.json", manifest("builtin")}}));
    // These two archives lie in the scanned folder as well, but .bin is not a mod extension, so
    // they count only through the bytes registered below.
    ASSERT_TRUE(write_zip(dir.path / "loose.bin", {{"mod.json", manifest("loose")}}));
    const std::vector<uint8_t> builtin = file_bytes(dir.path / "builtin.bin");
    const std::vector<uint8_t> loose_copy = file_bytes(dir.path / "loose.bin");
    context.register_embedded_mod("builtin", builtin);
    // Sharing an id with a mod in the folder is no error for a built-in mod: it gives way, and no
    // duplicate is reported.
    context.register_embedded_mod("loose", loose_copy);

    testing::internal::CaptureStdout();
    const auto errors = context.scan_mod_folder(dir.path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Skipping non-mod readme.txt\n"), std::string::npos);
    EXPECT_NE(out.find("Skipping non-mod code.NRM\n"), std::string::npos);

    // Keyed by file name, so the comparison does not depend on the order in which errors are
    // reported.
    std::map<std::string, std::pair<ModOpenError, std::string>> by_file;
    for (const auto& e : errors) {
        by_file[e.mod_path.filename().string()] = {e.error, e.error_param};
    }
    const std::map<std::string, std::pair<ModOpenError, std::string>> expected{
        {"named.rtz", {ModOpenError::DuplicateMod, "named_pack"}},
        {"code.nrm", {ModOpenError::MissingManifest, ""}},
        {"elsewhere.nrm", {ModOpenError::DifferentGame, "another"}},
        {"elsewhere_again.nrm", {ModOpenError::DuplicateMod, "other_game"}},
        {"broken.nrm", {ModOpenError::ManifestParseFailed, ""}},
        {"noversion.nrm", {ModOpenError::InvalidVersionString, "one"}},
        {"damaged.rtz", {ModOpenError::InvalidZip, ""}},
        {"empty_folder", {ModOpenError::MissingManifest, ""}},
    };
    EXPECT_EQ(by_file, expected);

    // The four are named_pack, loose, plain_pack and builtin.
    ASSERT_EQ(context.num_opened_mods(), 4u);
    // The path the mod was opened from, which the texture packs open again.
    EXPECT_EQ(context.get_mod_filename("named_pack"), dir.path / "copy.rtz");
    EXPECT_EQ(context.get_mod_filename("loose"), dir.path / "loose_mod");
    // An unknown id gives an empty path, the same answer as a mod without a file, so an empty path
    // alone does not tell the two apart.
    EXPECT_EQ(context.get_mod_filename("absent"), std::filesystem::path{});
    EXPECT_EQ(context.get_mod_thumbnail("loose"), (std::vector<uint8_t>{'D', 'D', 'S'}));
    EXPECT_EQ(context.get_mod_path(3), std::filesystem::path{}); // the built-in one, opened last
    EXPECT_EQ(context.get_mod_id(3), "builtin");
    // Without a manifest the id and display name come from the file name less its extension, and
    // the other details get the defaults checked here.
    const auto plain = context.get_details_for_mod("plain_pack");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->display_name, "plain_pack");
    EXPECT_EQ(plain->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(plain->version, (recomp::Version{0, 0, 0, {}}));
    EXPECT_TRUE(plain->enabled_by_default);
    // True because the recorder's content type, the only one in this mod, allows toggling.
    EXPECT_TRUE(plain->runtime_toggleable);
    EXPECT_EQ(context.get_mod_thumbnail("plain_pack"), (std::vector<uint8_t>{'P', 'N', 'G'}));
    const auto named = context.get_details_for_mod("named_pack");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->display_name, "Mod named_pack");
    EXPECT_EQ(named->version, (recomp::Version{1, 2, 3, {}}));
    EXPECT_EQ(context.get_mod_id_from_filename("plain_pack.rtz"), "plain_pack");
    // A game id limits the list to mods for that game, and an empty one lists them all. The count
    // is 4 both times, as every opened mod supports this game.
    EXPECT_EQ(context.get_all_mod_details("quillmoor").size(), 4u);
    EXPECT_EQ(context.get_all_mod_details("").size(), 4u);
    EXPECT_TRUE(context.get_all_mod_details("unknown game").empty());
    EXPECT_FALSE(context.get_details_for_mod("missing").has_value());
    EXPECT_TRUE(context.get_mod_thumbnail("missing").empty());
}

TEST(ModContext, ContainerWithoutManifestSupportsEveryGame) {
    TempDir dir;
    ModContext context;
    context.register_game("quillmoor");
    context.register_game("second");
    // The fields are the content file name, the run-time toggle and the three callbacks, left
    // empty here.
    const ModContentTypeId pack = context.register_content_type({"pack.json", true, {}, {}, {}});
    ASSERT_TRUE(context.register_container_type("rtz", {pack}, false));
    ASSERT_TRUE(write_zip(dir.path / "hd.rtz", {{"pack.json", "{}"}}));
    // Starts with text, so a successful open has to clear it.
    std::string detail = "x";
    EXPECT_EQ(context.open_mod_from_path(dir.path / "hd.rtz", detail, {pack}, false), ModOpenError::Good);
    EXPECT_TRUE(detail.empty());
    EXPECT_EQ(context.open_mod_from_path(dir.path / "missing.rtz", detail, {pack}, false), ModOpenError::DoesNotExist);
    // One opened mod shows up under both games, though the file names neither.
    EXPECT_EQ(context.get_all_mod_details("second").size(), 1u);
    EXPECT_EQ(context.get_all_mod_details("quillmoor").size(), 1u);
}

TEST(ModContext, CallbacksFireOnlyWhileModsAreLoadedAndStateIsSaved) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "mods");
    ModContext context;
    context.register_game("quillmoor");
    // Has to be set before load_mods_config, which reads the saved state from this path.
    context.set_mods_config_path(dir.path / "mods.json");
    Recorder recorder;
    const ModContentTypeId pack = context.register_content_type(recorder.type());
    ASSERT_TRUE(context.register_container_type("rtz", {pack}, false));
    ASSERT_TRUE(write_zip(dir.path / "mods" / "a.rtz", {{"pack.json", "{}"}}));
    ASSERT_TRUE(write_zip(dir.path / "mods" / "b.rtz", {{"pack.json", "{}"}}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.scan_mod_folder(dir.path / "mods").empty());
    context.load_mods_config(); // no file: every mod enabled by default
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(context.is_mod_enabled("a"));
    EXPECT_TRUE(context.is_mod_enabled("b"));
    // Scanning and merging only settle which mods are enabled; callbacks wait for load_mods.
    EXPECT_TRUE(recorder.events.empty());

    context.enable_mod("a", false, true);
    context.enable_mod("nobody", true, true); // unknown: changes nothing
    EXPECT_FALSE(context.is_mod_enabled("a"));
    EXPECT_FALSE(context.is_mod_enabled("nobody"));
    // Before loading, a toggle changes the state without a callback.
    EXPECT_TRUE(recorder.events.empty());

    // Not zero, so load_mods has to write the result itself.
    uint32_t ram_used = 99;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.load_mods(game_entry("quillmoor"), nullptr, 0x81000000, ram_used).empty());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ram_used, 0u);
    // Loading fires the enable callback for b alone, as a was switched off beforehand.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"+b"});

    context.enable_mod("a", true, true);
    context.enable_mod("b", false, true);
    context.set_mod_index("quillmoor", "b", 0);
    // Once loaded, each toggle fires at once, and the move is reported as one event. b can still
    // be moved although it was just disabled: enable state and order are kept apart.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"+b", "+a", "-b", "order"}));
    EXPECT_EQ(context.get_mod_order_index("b"), 0u);
    EXPECT_EQ(context.get_mod_order_index("a"), 1u);
    EXPECT_EQ(context.get_mod_order_index("nobody"), ModContext::no_order);

    // A fresh context reads the saved enable state and order back.
    context.flush_config_saves();
    ModContext reread;
    reread.register_game("quillmoor");
    reread.set_mods_config_path(dir.path / "mods.json");
    // A type with no callbacks will do, since only the saved state is compared. It must name the
    // same content file, or the .rtz mods could not be recognized.
    const ModContentTypeId reread_pack = reread.register_content_type(ModContentType{"pack.json", true, {}, {}, {}});
    ASSERT_TRUE(reread.register_container_type("rtz", {reread_pack}, false));
    testing::internal::CaptureStdout();
    (void)reread.scan_mod_folder(dir.path / "mods");
    reread.load_mods_config();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reread.is_mod_enabled("a"));
    EXPECT_FALSE(reread.is_mod_enabled("b"));
    // A disabled mod keeps its place in the saved order.
    EXPECT_EQ(reread.get_mod_order_index("b"), 0u);
}

TEST(ModContext, LoadRefusesUnknownGamesAndModCode) {
    TempDir dir;
    ModContext context;
    context.register_game("quillmoor");
    // "mod_syms.bin" marks the mod as carrying code. It opens without an error, and the refusal
    // comes only at load time.
    ASSERT_TRUE(write_zip(dir.path / "code.nrm", {{"mod.json", manifest("code_mod")}, {"mod_syms.bin", "x"}}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.scan_mod_folder(dir.path).empty());
    context.load_mods_config();
    uint32_t ram_used = 5;
    // The error carries the game's id in mod_id, as no single mod is at fault. A refused game
    // leaves the context usable, so the next call can go on to try the mod.
    const auto unknown = context.load_mods(game_entry("another"), nullptr, 0x81000000, ram_used);
    const auto code = context.load_mods(game_entry("quillmoor"), nullptr, 0x81000000, ram_used);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].mod_id, "another");
    EXPECT_EQ(unknown[0].error_text, "Invalid game");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].mod_id, "code_mod");
    EXPECT_EQ(code[0].error_text, "Failed to load mod code");
    // Started at 5, so a failed load also resets it.
    EXPECT_EQ(ram_used, 0u);
}

TEST(ModContext, IndexPastTheOpenedModsEndsTheProcess) {
    // Forking a process that has other threads copies only the calling one, so this style runs the
    // test binary anew for the death test instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the saving threads run
    ModContext context;
    // The message is a regular expression matched against stderr, hence the escaped parentheses.
    EXPECT_DEATH((void)context.get_mod_id(0), "Mod index 0 out of range \\(0 opened\\)");
}

TEST(ModContext, ErrorTexts) {
    EXPECT_EQ(recomp::mods::error_to_string(ModOpenError::InvalidZip), "Mod is an invalid zip file");
    // A value outside the enumeration must still give a text with its number. The two fallbacks
    // differ: the opening one has a colon before the number, the loading one does not.
    EXPECT_EQ(recomp::mods::error_to_string(static_cast<ModOpenError>(40)), "Unknown mod opening error: 40");
    EXPECT_EQ(recomp::mods::error_to_string(recomp::mods::ModLoadError::RomPatchConflict), "ROM patch mod conflict");
    EXPECT_EQ(recomp::mods::error_to_string(static_cast<recomp::mods::ModLoadError>(9)), "Unknown mod loading error 9");
}

namespace {

// A mods folder of loose mods holding the recorder's content, and a context over it
// that saves after a short delay.
class ModRegistry : public ::testing::Test {
protected:
    // The short delay lets saves happen in the background during a test, so anything that reads or
    // replaces "mods.json" has to flush first. No container type is registered, as the mods here
    // are plain folders.
    ModRegistry() : context(std::chrono::milliseconds(20)) {
        context.register_game("quillmoor");
        context.register_game("other");
        pack = context.register_content_type(recorder.type());
        std::filesystem::create_directories(dir.path / "mods");
        context.set_mods_config_path(dir.path / "mods.json");
    }

    // A folder mod named after its id; extra replaces or adds manifest keys.
    void add_mod(const std::string& id, const nlohmann::json& extra = nlohmann::json::object(),
                 const char* content_file = "pack.json") {
        // The qualifier is needed because the local variable hides the function of the same name.
        // update replaces whole top-level keys, so a list in extra takes the place of the old
        // list. Calling add_mod again with the same id rewrites its manifest.
        nlohmann::json manifest = nlohmann::json::parse(::manifest(id));
        manifest.update(extra);
        std::filesystem::create_directories(dir.path / "mods" / id);
        write_text(dir.path / "mods" / id / "mod.json", manifest.dump());
        write_text(dir.path / "mods" / id / content_file, "{}");
    }

    // May be called again within a test: the mods are opened afresh and not added to the earlier
    // ones. Merging the saved state is part of it, so a test has to write "mods.json" first.
    void scan() {
        testing::internal::CaptureStdout();
        const auto errors = context.scan_mod_folder(dir.path / "mods");
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(errors.empty());
        context.load_mods_config();
    }

    // Expects a load without errors; a test of failing loads has to call load_mods itself.
    void load() {
        uint32_t ram_used = 0;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.load_mods(game_entry("quillmoor"), nullptr, 0x81000000, ram_used).empty());
        testing::internal::GetCapturedStdout();
    }

    // Joins the ids of the mods of all games in their current order. The result is readable only
    // with ids of one letter, as nothing separates them.
    std::string order() const {
        std::string ids;
        for (const auto& details : context.get_all_mod_details("")) {
            ids += details.mod_id;
        }
        return ids;
    }

    // Asks the given query about each letter as a mod id and keeps those that answer true, in the
    // order given. With b and c enabled, "abcde" gives "bc". The ids need not belong to opened
    // mods.
    std::string flags(bool (ModContext::*query)(const std::string&) const, const std::string& ids) const {
        std::string on;
        for (const char id : ids) {
            if ((context.*query)(std::string(1, id))) {
                on += id;
            }
        }
        return on;
    }

    // The order of these members matters. They are destroyed from last to first, so the context
    // goes before the recorder its callbacks point to and before the folder it saves into.
    TempDir dir;
    Recorder recorder;
    ModContext context;
    ModContentTypeId pack;
};

// Nested braces that start with a string make a JSON object here, not an array.
const nlohmann::json off_by_default = {{"enabled_by_default", false}};

} // namespace

TEST_F(ModRegistry, SavedOrderAndEnableStateMergeWithTheOpenedMods) {
    for (const char* id : {"a", "b", "c", "e"}) {
        add_mod(id);
    }
    add_mod("d", off_by_default);
    // "gone" has no opened mod, so it takes no position and enables nothing. c and d are missing
    // from the order and so count as new: c is on by default and d is not. Hence only b, from the
    // saved list, and c end up enabled.
    const std::string saved = R"({"enabled_mods": ["b", "gone"], "mod_order": ["b", "a", "gone", "e"]})";
    struct Case {
        const char* name;
        std::string main_file;
        std::string backup;
    };
    for (const Case& c : {Case{"file", saved, ""}, Case{"broken file, good backup", "{ broken", saved}}) {
        SCOPED_TRACE(c.name);
        write_text(dir.path / "mods.json", c.main_file);
        // The first case leaves the backup empty, so the state can only come from the main file;
        // in the second the main file does not parse and the backup supplies the same state.
        write_text(dir.path / "mods.json.bak", c.backup);
        scan();
        // New mods first in opened order, then the saved ones in saved order.
        EXPECT_EQ(order(), "cdbae");
        // Listed in the order but not enabled: off, even when enabled by default.
        EXPECT_EQ(flags(&ModContext::is_mod_enabled, "abcde"), "bc");
        // The order is "cdbae", so e is last at 4 and a stands at 3. Given a number, the query
        // takes the index in opened order, not a position.
        EXPECT_EQ(context.get_mod_order_index("e"), 4u);
        EXPECT_EQ(context.get_mod_order_index(size_t{0}), 3u); // "a", opened first
        EXPECT_EQ(context.get_mod_order_index("gone"), ModContext::no_order);
    }
}

TEST_F(ModRegistry, EnablingPullsInRequiredDependenciesOnly) {
    // The chain runs from a to b, and from b to d and z; c hangs on a by an optional dependency
    // only, so it must stay off.
    add_mod("a", {{"enabled_by_default", false}, {"dependencies", {"b"}}, {"optional_dependencies", {"c"}}});
    add_mod("b", {{"enabled_by_default", false}, {"dependencies", {"d:1.0.0", "z"}}});
    add_mod("c", off_by_default);
    add_mod("d", off_by_default);
    add_mod("e", {{"enabled_by_default", false}, {"dependencies", {"b"}}});
    scan();
    context.enable_mod("a", true, false);
    // Mods pulled in do not count as enabled: the user's own choice and the automatic one are
    // separate answers.
    EXPECT_EQ(flags(&ModContext::is_mod_enabled, "abcde"), "a");
    EXPECT_EQ(flags(&ModContext::is_mod_auto_enabled, "abcdez"), "bdz"); // z is not opened but recorded
    context.enable_mod("a", false, false);
    // With nothing left that needs them, the whole chain is released, not just b.
    EXPECT_EQ(flags(&ModContext::is_mod_auto_enabled, "abcdez"), "");

    context.enable_mod("a", true, false);
    context.enable_mod("e", true, false);
    context.enable_mod("a", false, false);
    EXPECT_EQ(flags(&ModContext::is_mod_auto_enabled, "abcdez"), "bdz"); // e still needs b
}

TEST_F(ModRegistry, CallbacksFollowWhetherAModIsActive) {
    add_mod("a", {{"enabled_by_default", false}, {"dependencies", {"b"}}});
    add_mod("b", off_by_default);
    // Enabled by default, but its content is not the recorder's, so loading it adds no event to
    // the list below.
    add_mod("f", nlohmann::json::object(), "locked.json");
    ASSERT_EQ(context.register_content_type({"locked.json", false, {}, {}, {}}).value, 3u);
    scan();
    load();
    context.enable_mod("b", true, true);
    context.enable_mod("a", true, true); // b is already active: no second enable
    context.enable_mod("a", false, true);
    context.enable_mod("a", true, true);
    context.enable_mod("b", false, true); // still required by a: stays active
    context.enable_mod("a", false, true);
    // A callback marks a change in whether the mod is active, by choice or by dependency, not each
    // toggle. Disabling b while a needs it gives no event; disabling a afterwards ends both, the
    // dependent mod before the one it required.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"+b", "+a", "-a", "+a", "-a", "-b"}));

    // While loaded, a mod whose content may not be toggled at run time neither
    // changes nor asks for a save.
    context.flush_config_saves();
    // With the earlier saves flushed and the file gone, any new save would bring it back and be
    // noticed.
    std::filesystem::remove(dir.path / "mods.json");
    context.enable_mod("f", false, true);
    context.flush_config_saves();
    EXPECT_TRUE(context.is_mod_enabled("f"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mods.json"));
}

TEST_F(ModRegistry, MovingAModKeepsOtherGamesInPlace) {
    for (const char* id : {"a", "b", "c", "d"}) {
        add_mod(id);
    }
    // x shares the list but belongs to the other game, so it tells positions within a game from
    // positions in the whole order.
    add_mod("x", {{"game_id", "other"}});
    struct Case {
        const char* saved;
        const char* game;
        const char* mod;
        size_t index;
        const char* expected;
    };
    // The index counts mods of the named game with the moved one taken out. From "axbcd", moving a
    // to 1 leaves b, c and d, so a goes in front of c and gives "xbacd". An empty game counts
    // every mod, so a lands in front of b. An index past the end, such as 9, puts the mod last in
    // the whole order, after x. An unknown mod changes nothing.
    for (const Case& c : {Case{R"(["a","b","c","d","x"])", "quillmoor", "a", 2, "bcadx"},
                          Case{R"(["a","b","c","d","x"])", "quillmoor", "a", 9, "bcdxa"},
                          Case{R"(["a","x","b","c","d"])", "quillmoor", "a", 1, "xbacd"},
                          Case{R"(["a","x","b","c","d"])", "", "a", 1, "xabcd"},
                          Case{R"(["a","x","b","c","d"])", "quillmoor", "x", 0, "xabcd"},
                          Case{R"(["a","x","b","c","d"])", "quillmoor", "nobody", 0, "axbcd"}}) {
        SCOPED_TRACE(std::string(c.saved) + " " + c.game + " " + c.mod + " " + std::to_string(c.index));
        write_text(dir.path / "mods.json", std::string(R"({"mod_order": )") + c.saved + "}");
        scan();
        // The recorder is shared by all cases, so earlier events have to go before this move is
        // counted.
        recorder.events.clear();
        context.set_mod_index(c.game, c.mod, c.index);
        EXPECT_EQ(order(), c.expected);
        for (size_t position = 0; position < 5; ++position) {
            // The position looked up by id has to agree with the listing for every mod, not only
            // the moved one.
            EXPECT_EQ(context.get_mod_order_index(std::string(1, c.expected[position])), position);
        }
        // Reordering is reported whether or not mods are loaded (x holds the content too).
        EXPECT_EQ(recorder.events.size(), std::string(c.mod) == "nobody" ? 0u : 1u);
        // Without this the delayed save could land after the next case has written its own
        // "mods.json" and replace it.
        context.flush_config_saves();
    }
}

TEST_F(ModRegistry, DependencyIsMetByALoadedModOfTheVersionAsked) {
    // Optional: a required dependency of an older version fails the load instead.
    add_mod("user", {{"optional_dependencies", {"lib:1.2.0"}}});
    struct Case {
        const char* lib_version;
        int expected;
    };
    // The results are 0 for met, 1 for a mod that is not among the dependencies, 2 for one that is
    // opened but not loaded, and 3 for one that is too old. The request is 1.2.0: 1.1.9 falls
    // short, while 1.2.0-rc passes, so the suffix does not make it older.
    for (const Case& c : {Case{"1.1.9", 3}, Case{"1.2.0", 0}, Case{"2.0.0", 0}, Case{"1.2.0-rc", 0}}) {
        SCOPED_TRACE(c.lib_version);
        add_mod("lib", {{"version", c.lib_version}});
        scan();
        EXPECT_EQ(context.is_dependency_met(1, "lib"), 2); // opened, not loaded
        load();
        EXPECT_EQ(context.is_dependency_met(1, "lib"), c.expected);
        EXPECT_EQ(context.is_dependency_met(1, "other"), 1);
        // Each round expects to start with lib not loaded, so the load must be undone before the
        // next scan.
        context.unload_mods();
    }
}

TEST(ModContextSaving, NoOrderIsWrittenFromAClosedRegistry) {
    TempDir dir;
    // Far longer than the test runs, so a pending save is still waiting at close_mods and is dealt
    // with by the flush, not by the timer.
    ModContext context(std::chrono::seconds(30));
    context.register_game("quillmoor");
    context.set_mods_config_path(dir.path / "mods.json");
    std::filesystem::create_directories(dir.path / "mods" / "m");
    write_text(dir.path / "mods" / "m" / "mod.json", manifest("m"));
    testing::internal::CaptureStdout();
    (void)context.scan_mod_folder(dir.path / "mods");
    testing::internal::GetCapturedStdout();
    context.enable_mod("m", true, true); // before the merge: nothing to write yet
    context.flush_config_saves();
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mods.json"));

    context.load_mods_config();
    // The merge has now run, so this toggle does ask for a save.
    context.enable_mod("m", false, true);
    context.close_mods(); // the toggle's save is still pending
    // A save made now would see no opened mods and replace the user's order with an empty one, so
    // the flush must write nothing.
    context.flush_config_saves();
    EXPECT_FALSE(std::filesystem::exists(dir.path / "mods.json"));
}
