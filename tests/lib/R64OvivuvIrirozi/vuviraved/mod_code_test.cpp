// Code mods through the whole load: placement in console memory, refusals of bad
// symbol files, replacements of game functions and hooks that regenerate them.
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "V64Ivivid/mod_symbols.h"
#include "recomp/mod_context.h"
#include "recomp/mod_hooks.h"
#include "recomp/overlays.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "temp_dir.h"
#include "test_support/rdram_fixture.h"

using recomp::mods::CodeModLoadError;
using recomp::mods::ModContext;
using recomp::mods::ModLoadErrorDetails;

// The game's own functions, each with the patchable entry replacements write over.
RECOMP_FUNC void code_test_game_one(uint8_t*, recomp_context* ctx) { ctx->r2 = 1; }
RECOMP_FUNC void code_test_game_seven(uint8_t*, recomp_context* ctx) { ctx->r2 = 7; }
RECOMP_FUNC void code_test_game_sdk(uint8_t*, recomp_context* ctx) { ctx->r2 = 3; }

namespace {

constexpr uint32_t section_rom = 0x1000;
constexpr uint32_t section_ram = 0x80001000;
constexpr uint32_t one_vram = section_ram;         // code_test_game_one
constexpr uint32_t seven_vram = section_ram + 0x8; // code_test_game_seven, MIPS code in the ROM
constexpr uint32_t sdk_vram = section_ram + 0x10;  // size 0: not hookable
constexpr uint32_t hook_marker = 0x80200000;       // where the test hook writes

// MIPS words.
constexpr uint32_t jr_ra = 0x03E00008;
constexpr uint32_t li_v0(uint16_t v) { return 0x24020000u | v; }

FuncEntry game_funcs[] = {{code_test_game_one, 0x0, 8}, {code_test_game_seven, 0x8, 8}, {code_test_game_sdk, 0x10, 0}};
SectionTableEntry game_sections[] = {{section_rom, section_ram, 0x20, game_funcs, 3, nullptr, 0, 0, 0}};

void put_be(std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
    if (bytes.size() < at + 4) {
        bytes.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
}

// A mod's code: one section at 0x81000000 with the given functions (their words in
// order from offset 0), size 0x100 and bss 0x20 unless changed.
struct ModCode {
    V64Ivivid::Context context;
    std::vector<uint8_t> binary;

    explicit ModCode(const std::vector<std::vector<uint32_t>>& functions) {
        V64Ivivid::Section section;
        section.ram = 0x81000000;
        section.size = 0x100;
        section.bss_size = 0x20;
        section.relocatable = true;
        context.sections.push_back(section);
        context.section_functions.emplace_back();
        uint32_t offset = 0;
        for (size_t i = 0; i < functions.size(); ++i) {
            V64Ivivid::Function func;
            func.vram = section.ram + offset;
            func.rom = offset;
            func.section_index = 0;
            func.name = "f" + std::to_string(i);
            for (const uint32_t word : functions[i]) {
                put_be(binary, offset, word);
                func.words.push_back(0);
                offset += 4;
            }
            context.section_functions[0].push_back(i);
            context.functions.push_back(func);
        }
        binary.resize(0x100);
    }
    std::string symbols() const {
        const std::vector<uint8_t> bytes = V64Ivivid::symbols_to_bin_v1(context);
        EXPECT_FALSE(bytes.empty());
        return {bytes.begin(), bytes.end()};
    }
};

class CodeMods : public ::testing::Test {
protected:
    CodeMods() {
        recomp::overlays::reset_registry();
        recomp::overlays::register_overlays({game_sections, 1, 1}, {nullptr, 0});
        recomp::overlays::init_overlays();
        context.register_game("quillmoor");
        std::filesystem::create_directories(dir.path / "mods");
        recomp::set_project_version(recomp::Version{1, 2, 3, {}});
        // The ROM holds the game's MIPS code for regeneration.
        std::vector<uint8_t> rom(0x2000);
        put_be(rom, section_rom + 0x0, jr_ra);
        put_be(rom, section_rom + 0x4, li_v0(1));
        put_be(rom, section_rom + 0x8, jr_ra);
        put_be(rom, section_rom + 0xC, li_v0(7));
        recomp::set_rom_contents(std::move(rom));
    }
    ~CodeMods() override {
        context.unload_mods();
        recomp::set_project_version(recomp::Version{});
        recomp::set_rom_contents({});
        recomp::overlays::reset_registry();
    }

    void add_mod(const std::string& id, const ModCode& code, const nlohmann::json& extra = nlohmann::json::object()) {
        nlohmann::json manifest = {{"game_id", "quillmoor"}, {"id", id},         {"display_name", "Mod " + id},
                                   {"version", "1.0.0"},     {"authors", {"a"}}, {"minimum_recomp_version", "0.0.1"}};
        manifest.update(extra);
        const auto folder = dir.path / "mods" / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "mod.json") << manifest.dump();
        std::ofstream(folder / "mod_syms.bin", std::ios::binary) << code.symbols();
        std::ofstream(folder / "mod_binary.bin", std::ios::binary)
            << std::string(code.binary.begin(), code.binary.end());
    }

    std::string load(uint32_t& ram_used) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.scan_mod_folder(dir.path / "mods").empty());
        context.load_mods_config();
        recomp::GameEntry entry;
        entry.game_id = u8"test-game";
        entry.mod_game_id = "quillmoor";
        const auto errors = context.load_mods(entry, memory.get(), 0x81000000, ram_used);
        output = testing::internal::GetCapturedStdout();
        std::string text;
        for (const ModLoadErrorDetails& e : errors) {
            text += e.mod_id + ": " + e.error_text + " (" + e.error_param + ")\n";
        }
        return text;
    }
    std::string load() {
        uint32_t ram_used = 0;
        return load(ram_used);
    }

    static int64_t call(recomp_func_ptr func, uint8_t* rdram) {
        recomp_context ctx{};
        ctx.r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
        func(rdram, &ctx);
        return static_cast<int64_t>(ctx.r2);
    }
    static std::array<uint8_t, 16> entry_bytes(recomp_func_ptr func) {
        std::array<uint8_t, 16> bytes;
        std::memcpy(bytes.data(), reinterpret_cast<const void*>(func), bytes.size());
        return bytes;
    }

    TempDir dir;
    test_support::Rdram memory;
    ModContext context;
    std::string output;
};

std::string code_failure(const std::string& mod, CodeModLoadError error, const std::string& detail = "") {
    return mod + ": Failed to load mod code (" + recomp::mods::error_to_string(error) +
           (detail.empty() ? "" : ":" + detail) + ")\n";
}

} // namespace

TEST_F(CodeMods, PlacedReplacingModRunsAndUnloadRestoresTheGame) {
    ModCode code({{jr_ra, li_v0(42)}});
    code.context.replacements.push_back({0, section_rom, one_vram, 0});
    add_mod("first", code);
    ModCode second_code({{jr_ra, li_v0(43)}});
    second_code.context.sections[0].size = 0x40;
    second_code.context.sections[0].bss_size = 0;
    second_code.binary.resize(0x40);
    add_mod("second", second_code);
    const auto before = entry_bytes(code_test_game_one);

    uint32_t ram_used = 0;
    ASSERT_EQ(load(ram_used), "");
    // 0x100 + 0x20 rounded to 16, plus the gap; the second mod follows at 0x81000520.
    EXPECT_EQ(ram_used, 0x520u + 0x40u + 0x400u);
    EXPECT_EQ(memory.read_u32(0x81000000), jr_ra);
    EXPECT_EQ(memory.read_u32(0x81000520), jr_ra);
    EXPECT_EQ(memory.read_u32(0x81000524), li_v0(43));
    EXPECT_EQ(call(code_test_game_one, memory.get()), 42);
    EXPECT_EQ(call(::get_function(static_cast<int32_t>(0x81000520)), memory.get()), 43);

    // A second load keeps what the first placed.
    uint32_t again = 0;
    EXPECT_EQ(load(again), "");
    EXPECT_NE(output.find("Mods already loaded!"), std::string::npos);
    EXPECT_EQ(again, ram_used);

    context.unload_mods();
    EXPECT_EQ(entry_bytes(code_test_game_one), before);
    EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
}

TEST_F(CodeMods, ReplacementConflictsAreRefused) {
    ModCode code({{jr_ra, li_v0(42)}});
    code.context.replacements.push_back({0, section_rom, one_vram, 0});
    add_mod("a_first", code);
    add_mod("b_second", code);
    EXPECT_EQ(load(), code_failure("b_second", CodeModLoadError::OtherModConflict, "a_first"));
    EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
}

TEST_F(CodeMods, BadModsAreRefusedWithoutWritingConsoleMemory) {
    struct Case {
        const char* name;
        void (*change)(ModCode&);
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"replacement names function 5 of 1",
         [](ModCode& c) {
             c.context.replacements.push_back({5, section_rom, one_vram, 0});
         },
         code_failure("m", CodeModLoadError::SymbolFileParseFailed, "function of replacement 0")},
        {"hook names function 5 of 1",
         [](ModCode& c) {
             c.context.hooks.push_back({5, section_rom, one_vram, 0});
         },
         code_failure("m", CodeModLoadError::SymbolFileParseFailed, "function of hook 0")},
        {"fixed section running past the end of console memory",
         [](ModCode& c) {
             V64Ivivid::Section fixed;
             fixed.ram = 0x9FFFFFF0;
             fixed.size = 0x20;
             fixed.rom = 0;
             fixed.fixed_address = true;
             fixed.globally_loaded = true;
             c.context.sections.push_back(fixed);
             c.context.section_functions.emplace_back();
         },
         code_failure("m", CodeModLoadError::CodeInternalError, "section 1 lies outside console memory")},
        {"section below console memory",
         [](ModCode& c) {
             c.context.sections[0].fixed_address = true;
             c.context.sections[0].globally_loaded = true;
             c.context.sections[0].ram = 0x7FFFFF00;
             c.context.functions[0].vram = 0x7FFFFF00;
         },
         code_failure("m", CodeModLoadError::CodeInternalError, "section 0 lies outside console memory")},
        {"undeclared dependency",
         [](ModCode& c) {
             ASSERT_TRUE(c.context.add_dependency("*"));
             ASSERT_TRUE(c.context.add_dependency("."));
             ASSERT_TRUE(c.context.add_dependency("other"));
         },
         code_failure("m", CodeModLoadError::DependencyNotInManifest, "other")},
        {"import from the game that does not exist",
         [](ModCode& c) {
             ASSERT_TRUE(c.context.add_dependency("*"));
             c.context.add_import_symbol("no_such_export", 0);
         },
         code_failure("m", CodeModLoadError::ImportNotFound, "*:no_such_export")},
        {"replaced function missing",
         [](ModCode& c) {
             c.context.replacements.push_back({0, section_rom, 0x80001004, 0});
         },
         code_failure("m", CodeModLoadError::ReplacedFunctionMissing, "section: 0x1000 func: 0x80001004")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path / "mods");
        ModCode code({{jr_ra, li_v0(42)}});
        c.change(code);
        add_mod("m", code);
        memory.write_u32(0x80000000, 0x11111111);
        memory.write_u32(0x9FFFFFFC, 0x22222222);
        EXPECT_EQ(load(), c.expected) << output;
        EXPECT_EQ(memory.read_u32(0x80000000), 0x11111111u);
        EXPECT_EQ(memory.read_u32(0x9FFFFFFC), 0x22222222u);
        EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
        context.unload_mods();
    }
}

TEST_F(CodeMods, PlacementRelocatesWordsAndLeavesFixedSectionsInPlace) {
    ModCode code({{jr_ra, li_v0(42)}});
    // A second placed section linked at 0x82000000, a fixed one at 0x80300000, and
    // words in section 0 that point into both.
    V64Ivivid::Section moved;
    moved.ram = 0x82000000;
    moved.rom = 0x40;
    moved.size = 0x10;
    V64Ivivid::Section fixed;
    fixed.ram = 0x80300000;
    fixed.rom = 0x80;
    fixed.size = 0x10;
    fixed.fixed_address = true;
    fixed.globally_loaded = true;
    code.context.sections.push_back(moved);
    code.context.sections.push_back(fixed);
    code.context.section_functions.resize(3);
    put_be(code.binary, 0x20, 0x82000004);
    put_be(code.binary, 0x24, 0x80300008);
    code.binary.resize(0x100);
    code.context.sections[0].relocs = {{0x81000020, 0x4, 0, 1, V64Ivivid::R_MIPS_32, false},
                                       {0x81000024, 0x8, 0, 2, V64Ivivid::R_MIPS_32, false}};
    add_mod("m", code);
    uint32_t ram_used = 0;
    ASSERT_EQ(load(ram_used), "") << output;
    EXPECT_EQ(ram_used, 0x520u + 0x410u); // the fixed section takes nothing
    EXPECT_EQ(memory.read_u32(0x81000020), 0x81000520u + 4);
    EXPECT_EQ(memory.read_u32(0x81000024), 0x80300008u);
    EXPECT_EQ(memory.read_u32(0x80300000), 0u); // not copied
}

TEST_F(CodeMods, HookRegeneratesTheGameFunctionOnceAndUnloadRestoresIt) {
    // Hook: stores 0x55 at hook_marker (lui t0; jr ra; sw t1 in the delay slot).
    ModCode code({{0x3C080000u | (hook_marker >> 16), 0x24090055, jr_ra, 0xAD090000}});
    code.context.hooks.push_back({0, section_rom, seven_vram, 0});
    add_mod("a", code);
    add_mod("b", code);
    const auto before = entry_bytes(code_test_game_seven);
    ASSERT_EQ(load(), "");
    EXPECT_EQ(recomp::mods::num_hook_slots(), 1u);
    EXPECT_EQ(call(code_test_game_seven, memory.get()), 7);
    EXPECT_EQ(memory.read_u32(hook_marker), 0x55u);
    context.unload_mods();
    EXPECT_EQ(entry_bytes(code_test_game_seven), before);
}

TEST_F(CodeMods, HookRefusals) {
    struct Case {
        const char* name;
        uint32_t vram;
        bool with_rom;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"function without code", sdk_vram, true,
         ": Failed to load mod code (Function is not hookable:section: 0x1000 func: 0x80001010)\n"},
        {"no function there", section_ram + 0x4, true,
         ": Failed to load mod code (Function to be hooked does not exist:section: 0x1000 func: 0x80001004)\n"},
        {"no ROM image", seven_vram, false, code_failure("m", CodeModLoadError::HooksUnavailable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path / "mods");
        if (!c.with_rom) {
            recomp::set_rom_contents({});
        }
        ModCode code({{jr_ra, 0}});
        code.context.hooks.push_back({0, section_rom, c.vram, 0});
        add_mod("m", code);
        EXPECT_EQ(load(), c.expected);
        context.unload_mods();
    }
}

TEST_F(CodeMods, NativeLibraryNameMustBeAPlainFileName) {
    ModCode code({{jr_ra, li_v0(42)}});
    add_mod("m", code, {{"native_libraries", {{"../x", {"f"}}}}});
    EXPECT_EQ(load(), code_failure("m", CodeModLoadError::NativeLibraryLoadFailed, "../x.so"));
    std::filesystem::remove_all(dir.path / "mods");
    add_mod("m", code, {{"native_libraries", {{"absent", {"f"}}}}});
    EXPECT_EQ(load(), code_failure("m", CodeModLoadError::NativeLibraryLoadFailed, "absent.so"));
}
