#include "recomp/mod_context.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zip_writer.h"

using recomp::mods::ModContentType;
using recomp::mods::ModContentTypeId;
using recomp::mods::ModContext;
using recomp::mods::ModOpenError;

namespace {

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string manifest(const std::string& id, const std::string& game = "quillmoor") {
    return R"({"game_id": ")" + game + R"(", "id": ")" + id + R"(", "display_name": "Mod )" + id +
           R"(", "version": "1.2.3", "authors": ["someone"]})";
}

// Records the texture-pack-like callbacks a context fires.
struct Recorder {
    std::vector<std::string> events;
    ModContentType type() {
        ModContentType t;
        t.content_filename = "pack.json";
        t.allow_runtime_toggle = true;
        t.on_enabled = [this](ModContext&, const recomp::mods::ModHandle& mod) { events.push_back("+" + mod.mod_id); };
        t.on_disabled = [this](ModContext&, const recomp::mods::ModHandle& mod) { events.push_back("-" + mod.mod_id); };
        t.on_reordered = [this](ModContext&) { events.push_back("order"); };
        return t;
    }
};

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
    for (const Case& c : {Case{"mod.json", true, "{}"}, Case{"Mod.json", false, ""}, Case{"empty.bin", true, ""},
                          Case{"sub/data.bin", true, "abc"}, Case{"data.bin", false, ""}}) {
        SCOPED_TRACE(c.name);
        for (const auto* handle : {disk.get(), memory.get()}) {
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

    std::filesystem::create_directories(dir.path / "loose" / "mod.json");
    write_text(dir.path / "loose" / "thumb.png", "png");
    const auto loose = recomp::mods::open_loose_folder(dir.path / "loose", error);
    EXPECT_EQ(error, ModOpenError::Good);
    EXPECT_FALSE(loose->file_exists("mod.json")); // a folder never counts as a file
    bool exists = false;
    EXPECT_EQ(loose->read_file("thumb.png", exists).size(), 3u);
    EXPECT_TRUE(exists);
}

TEST(ModContext, ContainerTypeRegistrationChecksIdsAndExtension) {
    ModContext context;
    Recorder recorder;
    const ModContentTypeId pack = context.register_content_type(recorder.type());
    EXPECT_EQ(pack.value, 2u); // after the built-in code and ROM-patch content
    struct Case {
        const char* extension;
        std::vector<ModContentTypeId> ids;
        bool expected;
    };
    for (const Case& c :
         {Case{"rtz", {pack}, true}, Case{"rtz", {pack}, false}, Case{"nrm", {}, false}, Case{"pak.zip", {pack}, false},
          Case{"other", {ModContentTypeId{3}}, false}, Case{"other", {}, true}}) {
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
    ASSERT_TRUE(context.register_container_type("rtz", {pack}, false));
    ASSERT_TRUE(write_zip(dir.path / "plain_pack.rtz", {{"pack.json", "{}"}, {"thumb.png", "PNG"}}));
    ASSERT_TRUE(write_zip(dir.path / "named.rtz", {{"pack.json", "{}"}, {"mod.json", manifest("named_pack")}}));
    ASSERT_TRUE(write_zip(dir.path / "copy.rtz", {{"pack.json", "{}"}, {"mod.json", manifest("named_pack")}}));
    ASSERT_TRUE(write_zip(dir.path / "code.nrm", {{"mod_syms.bin", "x"}}));
    ASSERT_TRUE(write_zip(dir.path / "elsewhere.nrm", {{"mod.json", manifest("other_game", "another")}}));
    ASSERT_TRUE(write_zip(dir.path / "broken.nrm", {{"mod.json", "{ not json"}}));
    ASSERT_TRUE(write_zip(dir.path / "noversion.nrm", {{"mod.json", R"({"game_id":"quillmoor","id":"v",
        "display_name":"V","version":"one"})"}}));
    std::filesystem::create_directories(dir.path / "loose_mod");
    write_text(dir.path / "loose_mod" / "mod.json", manifest("loose"));
    std::filesystem::create_directories(dir.path / "empty_folder");
    write_text(dir.path / "damaged.rtz", "not a zip");
    write_text(dir.path / "readme.txt", "skipped");

    testing::internal::CaptureStdout();
    const auto errors = context.scan_mod_folder(dir.path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Skipping non-mod readme.txt\n"), std::string::npos);

    std::map<std::string, std::pair<ModOpenError, std::string>> by_file;
    for (const auto& e : errors) {
        by_file[e.mod_path.filename().string()] = {e.error, e.error_param};
    }
    // Which of two same-id mods opens first depends on the directory order.
    ASSERT_EQ(by_file.count("copy.rtz") + by_file.count("named.rtz"), 1u);
    by_file.erase("named.rtz");
    by_file.erase("copy.rtz");
    const std::map<std::string, std::pair<ModOpenError, std::string>> expected{
        {"code.nrm", {ModOpenError::MissingManifest, ""}},
        {"elsewhere.nrm", {ModOpenError::DifferentGame, "another"}},
        {"broken.nrm", {ModOpenError::ManifestParseFailed, ""}},
        {"noversion.nrm", {ModOpenError::InvalidVersionString, "one"}},
        {"damaged.rtz", {ModOpenError::InvalidZip, ""}},
        {"empty_folder", {ModOpenError::MissingManifest, ""}},
    };
    EXPECT_EQ(by_file, expected);

    ASSERT_EQ(context.num_opened_mods(), 3u);
    EXPECT_EQ(context.get_mod_filename("loose"), "loose_mod");
    const auto plain = context.get_details_for_mod("plain_pack");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->display_name, "plain_pack");
    EXPECT_EQ(plain->authors, std::vector<std::string>{"Unknown"});
    EXPECT_TRUE(plain->runtime_toggleable);
    EXPECT_EQ(context.get_mod_thumbnail("plain_pack"), (std::vector<uint8_t>{'P', 'N', 'G'}));
    const auto named = context.get_details_for_mod("named_pack");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->display_name, "Mod named_pack");
    EXPECT_EQ(named->version, (recomp::Version{1, 2, 3, {}}));
    EXPECT_EQ(context.get_mod_id_from_filename("plain_pack.rtz"), "plain_pack");
    EXPECT_EQ(context.get_all_mod_details("quillmoor").size(), 3u);
    EXPECT_TRUE(context.get_all_mod_details("unknown game").empty());
    EXPECT_FALSE(context.get_details_for_mod("missing").has_value());
    EXPECT_TRUE(context.get_mod_thumbnail("missing").empty());
}

TEST(ModContext, CallbacksFireOnlyWhileModsAreLoadedAndStateIsSaved) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "mods");
    ModContext context;
    context.register_game("quillmoor");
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
    EXPECT_TRUE(recorder.events.empty());

    context.enable_mod("a", false, true);
    context.enable_mod("nobody", true, true); // unknown: changes nothing
    EXPECT_FALSE(context.is_mod_enabled("a"));
    EXPECT_FALSE(context.is_mod_enabled("nobody"));
    EXPECT_TRUE(recorder.events.empty());

    uint32_t ram_used = 99;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.load_mods(game_entry("quillmoor"), nullptr, 0x81000000, ram_used).empty());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ram_used, 0u);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"+b"});

    context.enable_mod("a", true, true);
    context.enable_mod("b", false, true);
    context.set_mod_index("quillmoor", "b", 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"+b", "+a", "-b", "order"}));
    EXPECT_EQ(context.get_mod_order_index("b"), 0u);
    EXPECT_EQ(context.get_mod_order_index("a"), 1u);
    EXPECT_EQ(context.get_mod_order_index("nobody"), ModContext::no_order);

    // A fresh context reads the saved enable state and order back.
    ModContext reread;
    reread.register_game("quillmoor");
    reread.set_mods_config_path(dir.path / "mods.json");
    const ModContentTypeId reread_pack = reread.register_content_type(ModContentType{"pack.json", true, {}, {}, {}});
    ASSERT_TRUE(reread.register_container_type("rtz", {reread_pack}, false));
    testing::internal::CaptureStdout();
    (void)reread.scan_mod_folder(dir.path / "mods");
    reread.load_mods_config();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reread.is_mod_enabled("a"));
    EXPECT_FALSE(reread.is_mod_enabled("b"));
    EXPECT_EQ(reread.get_mod_order_index("b"), 0u);
}

TEST(ModContext, LoadRefusesUnknownGamesAndModCode) {
    TempDir dir;
    ModContext context;
    context.register_game("quillmoor");
    ASSERT_TRUE(write_zip(dir.path / "code.nrm", {{"mod.json", manifest("code_mod")}, {"mod_syms.bin", "x"}}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(context.scan_mod_folder(dir.path).empty());
    context.load_mods_config();
    uint32_t ram_used = 5;
    const auto unknown = context.load_mods(game_entry("another"), nullptr, 0x81000000, ram_used);
    const auto code = context.load_mods(game_entry("quillmoor"), nullptr, 0x81000000, ram_used);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].mod_id, "another");
    EXPECT_EQ(unknown[0].error_text, "Invalid game");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].mod_id, "code_mod");
    EXPECT_EQ(code[0].error_text, "Failed to load mod code");
    EXPECT_EQ(ram_used, 0u);
}

TEST(ModContext, ConfigValuesByIndexAndId) {
    TempDir dir;
    ModContext context;
    context.register_game("quillmoor");
    ASSERT_TRUE(write_zip(dir.path / "m.nrm", {{"mod.json", manifest("m")}}));
    testing::internal::CaptureStdout();
    (void)context.scan_mod_folder(dir.path);
    testing::internal::GetCapturedStdout();
    context.set_mod_config_value("m", "speed", recomp::mods::ConfigValueVariant{2.5});
    context.set_mod_config_value(size_t{0}, "name", recomp::mods::ConfigValueVariant{std::string("x")});
    context.set_mod_config_value("nobody", "speed", recomp::mods::ConfigValueVariant{1u});
    EXPECT_EQ(context.get_mod_config_value(size_t{0}, "speed"), recomp::mods::ConfigValueVariant{2.5});
    EXPECT_EQ(context.get_mod_config_value("m", "name"), recomp::mods::ConfigValueVariant{std::string("x")});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.get_mod_config_value("m", "absent")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.get_mod_config_value("nobody", "speed")));
}

TEST(ModContext, IndexPastTheOpenedModsEndsTheProcess) {
    ModContext context;
    EXPECT_DEATH((void)context.get_mod_id(0), "Mod index 0 out of range \\(0 opened\\)");
}

TEST(ModContext, ErrorTexts) {
    EXPECT_EQ(recomp::mods::error_to_string(ModOpenError::InvalidZip), "Mod is an invalid zip file");
    EXPECT_EQ(recomp::mods::error_to_string(static_cast<ModOpenError>(40)), "Unknown mod opening error: 40");
    EXPECT_EQ(recomp::mods::error_to_string(recomp::mods::ModLoadError::RomPatchConflict), "ROM patch mod conflict");
    EXPECT_EQ(recomp::mods::error_to_string(static_cast<recomp::mods::ModLoadError>(9)), "Unknown mod loading error 9");
}
