// Code mods through the whole load: placement in console memory, refusals of bad
// symbol files, prebuilt mod code and native libraries (built beside this test),
// links between mods, replacements of game functions and hooks that regenerate them.
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "V64Ivivid/mod_symbols.h"
#include "test_support/bps_writer.h"
#include "recomp/game.h"
#include "recomp/mod_context.h"
#include "recomp/mod_hooks.h"
#include "recomp/mods.h"
#include "recomp/overlays.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "temp_dir.h"
#include "test_support/code_mod.h"
#include "test_support/rdram_fixture.h"
#include "test_support/test_path.h"
#include "test_support/zip_writer.h"

using recomp::mods::CodeModLoadError;
using recomp::mods::ModContext;
using recomp::mods::ModLoadErrorDetails;

// The game's own functions, each with the patchable entry replacements write over.
RECOMP_FUNC void code_test_game_one(uint8_t*, recomp_context* ctx) { ctx->r2 = 1; }
// The ROM code at seven_vram returns 7 as well, so a hooked call that runs regenerated code
// answers just as this native body does.
RECOMP_FUNC void code_test_game_seven(uint8_t*, recomp_context* ctx) { ctx->r2 = 7; }
// Also exported as "base_three" in the test of imports between mods, where the 3 shows that the
// call arrived here.
RECOMP_FUNC void code_test_game_sdk(uint8_t*, recomp_context* ctx) { ctx->r2 = 3; }
// Game functions the program's own patch code replaces (their entries are the patch
// functions); the patch binary holds their MIPS code.
RECOMP_FUNC void code_test_patch_five(uint8_t*, recomp_context* ctx) { ctx->r2 = 5; }
RECOMP_FUNC void code_test_patch_sdk(uint8_t*, recomp_context* ctx) { ctx->r2 = 6; }

namespace {

// Replacements and hooks name the section by this ROM address, and each function in it by its
// console address.
constexpr uint32_t section_rom = 0x1000;
constexpr uint32_t section_ram = 0x80001000;
constexpr uint32_t one_vram = section_ram;              // code_test_game_one
constexpr uint32_t seven_vram = section_ram + 0x8;      // code_test_game_seven, MIPS code in the ROM
constexpr uint32_t sdk_vram = section_ram + 0x10;       // size 0: not hookable
constexpr uint32_t five_vram = section_ram + 0x18;      // code_test_patch_five: ROM code returns 9
constexpr uint32_t patch_sdk_vram = section_ram + 0x20; // code_test_patch_sdk: size 0 in the patch
// A refused hook on a patch function is reported with this section address (0x40), not with that
// of the game section.
constexpr uint32_t patch_section_rom = 0x40;            // in the patch binary
constexpr uint32_t patch_section_ram = 0x80010000;
// The low 16 bits are zero, so a single lui loads the address and the loads and stores use offset
// 0. A marker with low bits set would need changes in the MIPS words below.
constexpr uint32_t hook_marker = 0x80200000; // where the test hooks and callbacks write

// MIPS words.
constexpr uint32_t jr_ra = 0x03E00008;
// addiu v0, zero, v: li_v0(42) is 0x2402002A. The processor sign-extends the immediate, so values
// up to 0x7FFF arrive unchanged. The tests put it after jr_ra, in the delay slot, where it still
// runs before the return.
constexpr uint32_t li_v0(uint16_t v) { return 0x24020000u | v; }

// Appends digit (a hexadecimal digit) to the number at hook_marker, so the order of
// the calls shows in it.
std::vector<uint32_t> appends_digit(uint16_t digit) {
    // lui t0; lw t1; sll t1 by 4; addiu t1 with the digit; jr ra; sw t1 in the delay slot. From 0,
    // digit 2 and then digit 3 leave 0x2 and then 0x23; the other order would leave 0x32.
    return {0x3C080000u | (hook_marker >> 16), 0x8D090000, 0x00094900, 0x25290000u | digit, jr_ra, 0xAD090000};
}
// Calls out through the jal at word 2 (an import or an event, by its relocation) and
// returns with the v0 of that call.
const std::vector<uint32_t> calls_out = {0x27BDFFE8, 0xAFBF0014, 0x0C000000, 0, 0x8FBF0014, jr_ra, 0x27BD0018};

// Each row gives the native function, its offset from section_ram and its size in bytes. The
// offsets have to agree with the _vram constants above, as mods name the functions by those
// addresses.
FuncEntry game_funcs[] = {{code_test_game_one, 0x0, 8},
                          {code_test_game_seven, 0x8, 8},
                          {code_test_game_sdk, 0x10, 0},
                          {code_test_patch_five, 0x18, 8},
                          {code_test_patch_sdk, 0x20, 8}};
// The 5 is the number of rows in game_funcs and has to change with it; the 2 in patch_sections
// likewise belongs to patch_funcs.
SectionTableEntry game_sections[] = {{section_rom, section_ram, 0x30, game_funcs, 5, nullptr, 0, 0, 0}};
// The same two native functions stand in game_funcs, which ties a game address to patch code:
// five_vram leads to the code at 0x80010000. code_test_patch_sdk has size 8 there but 0 here, so
// it is refused for hooks on account of this table.
FuncEntry patch_funcs[] = {{code_test_patch_five, 0x0, 8}, {code_test_patch_sdk, 0x8, 0}};
SectionTableEntry patch_sections[] = {{patch_section_rom, patch_section_ram, 0x10, patch_funcs, 2, nullptr, 0, 0, 0}};

using test_support::ModCode;
using test_support::put_be;

// Sets up a small game with one section of five functions, a patch binary over two of them and a
// ROM with their MIPS code, plus an empty mods folder. Tests write mods with the add functions,
// run load() and then call the game's native functions to see which code answers. The overlay
// registry, the ROM, the project version and the native functions' entries are shared by the whole
// process, so the destructor has to put them back.
class CodeMods : public ::testing::Test {
protected:
    CodeMods() {
        // Cleared first, then the game's sections and the patches are registered, and
        // init_overlays comes after both.
        recomp::overlays::reset_registry();
        recomp::overlays::register_overlays({game_sections, 1, 1}, {nullptr, 0});
        std::vector<uint8_t> patch_binary(0x50);
        // Only the first patch function gets code, at 0x40: jr ra with li v0, 5 in its delay slot.
        // The bytes of the second, from 0x48, stay zero.
        put_be(patch_binary, patch_section_rom + 0x0, jr_ra);
        put_be(patch_binary, patch_section_rom + 0x4, li_v0(5));
        recomp::overlays::register_patches(reinterpret_cast<const char*>(patch_binary.data()), patch_binary.size(),
                                           patch_sections, 1);
        recomp::overlays::init_overlays();
        context.register_game("quillmoor");
        std::filesystem::create_directories(dir.path / "mods");
        recomp::set_project_version(recomp::Version{1, 2, 3, {}});
        // The ROM holds the game's MIPS code for regeneration.
        std::vector<uint8_t> rom(0x2000);
        // The words are stored big-endian at section_rom plus the function's offset. The functions
        // at offsets 0x10 and 0x20 get none, and no hook on them succeeds in these tests.
        put_be(rom, section_rom + 0x0, jr_ra);
        put_be(rom, section_rom + 0x4, li_v0(1));
        put_be(rom, section_rom + 0x8, jr_ra);
        put_be(rom, section_rom + 0xC, li_v0(7));
        put_be(rom, section_rom + 0x18, jr_ra);
        put_be(rom, section_rom + 0x1C, li_v0(9));
        recomp::set_rom_contents(std::move(rom));
    }
    // Mods go first, while the registry and ROM they were loaded against are still there.
    // Unloading also writes the native functions' own entries back; otherwise a later test would
    // jump into code of a mod that is gone.
    ~CodeMods() override {
        context.unload_mods();
        recomp::set_project_version(recomp::Version{});
        recomp::set_rom_contents({});
        recomp::overlays::reset_registry();
    }

    // Keys in extra go into the manifest, such as dependencies or native_libraries. The folder is
    // named by the id, and loops that reuse an id clear the mods folder first.
    void add_mod(const std::string& id, const ModCode& code, const nlohmann::json& extra = nlohmann::json::object()) {
        test_support::write_code_mod_folder(dir.path / "mods", id, code, extra);
    }
    // A mod with prebuilt code: "<id>.offline.nrm" and the library beside it.
    void add_offline_mod(const std::string& id, const ModCode& code, const std::filesystem::path& library) {
        // Needed again here, since the tests that loop over cases remove the whole mods folder
        // before each one.
        std::filesystem::create_directories(dir.path / "mods");
        // A failing ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(write_zip(dir.path / "mods" / (id + ".offline.nrm"),
                              {{"mod.json", test_support::code_mod_manifest(id, nlohmann::json::object())},
                               {"mod_syms.bin", code.symbols()},
                               {"mod_binary.bin", std::string(code.binary.begin(), code.binary.end())}}));
        add_library(library, id + ".offline.so");
    }
    // A library copied beside the mods under a name.
    void add_library(const std::filesystem::path& library, const std::string& name) {
        std::filesystem::create_directories(dir.path / "mods");
        std::filesystem::copy_file(library, dir.path / "mods" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Scans the folder, reads the config and loads, in that order, since a load works on the mods
    // the scan found. Returns one line per error, "mod: text (detail)", and an empty string on
    // success. An error that belongs to no single mod starts with ": ". What was printed meanwhile
    // is kept in output, for tests that check it or show it on failure.
    std::string load(uint32_t& ram_used) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.scan_mod_folder(dir.path / "mods").empty());
        context.load_mods_config();
        recomp::GameEntry entry;
        entry.game_id = u8"test-game";
        entry.mod_game_id = "quillmoor";
        // Mod code is placed from 0x81000000 upwards, which the address sums in the tests rely on.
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

    // Runs a function on a fresh, zeroed context and returns v0 as a signed 64-bit value, so a
    // console address such as 0x81000000 comes back negative.
    static int64_t call(recomp_func_ptr func, uint8_t* rdram) {
        recomp_context ctx{};
        // A stack is needed because calls_out lowers sp by 0x18 and saves ra at 0x14 above it. The
        // address is sign-extended, as a console register would hold it.
        ctx.r29 = static_cast<gpr>(static_cast<int32_t>(test_support::test_stack_top));
        func(rdram, &ctx);
        return static_cast<int64_t>(ctx.r2);
    }
    // Copies the first 16 bytes of the function's machine code, where a replacement or hook writes
    // its jump. Equal bytes before a load and after an unload show that the entry was restored,
    // which a matching return value alone would not.
    static std::array<uint8_t, 16> entry_bytes(recomp_func_ptr func) {
        std::array<uint8_t, 16> bytes;
        std::memcpy(bytes.data(), reinterpret_cast<const void*>(func), bytes.size());
        return bytes;
    }

    // Declared before the others and so destroyed last: the context is gone before the console
    // memory and the folder that its mods used.
    TempDir dir;
    test_support::Rdram memory;
    ModContext context;
    std::string output;
};

// Builds the line load() returns for a refused mod. The detail follows the error text after a
// colon with no space, and without a detail the colon is left out too.
std::string code_failure(const std::string& mod, CodeModLoadError error, const std::string& detail = "") {
    return mod + ": Failed to load mod code (" + recomp::mods::error_to_string(error) +
           (detail.empty() ? "" : ":" + detail) + ")\n";
}

} // namespace

TEST_F(CodeMods, PlacedReplacingModRunsAndUnloadRestoresTheGame) {
    ModCode code({{jr_ra, li_v0(42)}});
    // Function 0 of the mod takes the place of the game function at one_vram; the last field holds
    // the flags.
    code.context.replacements.push_back({0, section_rom, one_vram, 0});
    add_mod("first", code);
    ModCode second_code({{jr_ra, li_v0(43)}});
    // The section, its bss and the binary all shrink, so the total below shows that each mod is
    // charged by its own size: 0x40 bytes and the gap of 0x400.
    second_code.context.sections[0].size = 0x40;
    second_code.context.sections[0].bss_size = 0;
    second_code.binary.resize(0x40);
    add_mod("second", second_code);
    // Taken before the load, since the load writes over these bytes.
    const auto before = entry_bytes(code_test_game_one);

    uint32_t ram_used = 0;
    ASSERT_EQ(load(ram_used), "");
    // 0x100 + 0x20 rounded to 16, plus the gap; the second mod follows at 0x81000520.
    EXPECT_EQ(ram_used, 0x520u + 0x40u + 0x400u);
    EXPECT_EQ(memory.read_u32(0x81000000), jr_ra);
    EXPECT_EQ(memory.read_u32(0x81000520), jr_ra);
    EXPECT_EQ(memory.read_u32(0x81000524), li_v0(43));
    EXPECT_EQ(call(code_test_game_one, memory.get()), 42);
    // The second mod replaces nothing, so its function is reached by looking up its console
    // address.
    EXPECT_EQ(call(::get_function(static_cast<int32_t>(0x81000520)), memory.get()), 43);

    // A second load keeps what the first placed.
    uint32_t again = 0;
    EXPECT_EQ(load(again), "");
    EXPECT_NE(output.find("Mods already loaded!"), std::string::npos);
    // The repeated load has to report the same amount, as a caller uses it to find where the mods'
    // memory ends.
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
    // Both mods want the same function. The error goes to the second one and names the first as
    // its detail.
    EXPECT_EQ(load(), code_failure("b_second", CodeModLoadError::OtherModConflict, "a_first"));
    // One refused mod undoes the whole load: the replacement from a_first is not in force either.
    EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
}

TEST_F(CodeMods, BadModsAreRefusedWithoutWritingConsoleMemory) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything. They return
        // nothing, which the ASSERT macros inside them need.
        void (*change)(ModCode&);
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"replacement names function 5 of 1",
         [](ModCode& c) {
             // The mod has one function, so index 5 is out of range. The detail counts
             // replacements from 0, hence "replacement 0".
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
             // 0x9FFFFFF0 + 0x20 is 0xA0000010, 16 bytes past the end, although the start itself
             // is inside.
             fixed.ram = 0x9FFFFFF0;
             fixed.size = 0x20;
             fixed.rom = 0;
             fixed.fixed_address = true;
             fixed.globally_loaded = true;
             c.context.sections.push_back(fixed);
             // section_functions holds one list per section, so a new section needs its own, even
             // an empty one.
             c.context.section_functions.emplace_back();
         },
         code_failure("m", CodeModLoadError::CodeInternalError, "section 1 lies outside console memory")},
        {"section below console memory",
         [](ModCode& c) {
             c.context.sections[0].fixed_address = true;
             c.context.sections[0].globally_loaded = true;
             c.context.sections[0].ram = 0x7FFFFF00;
             // The function moves with its section, so that the section's address is what gets
             // refused.
             c.context.functions[0].vram = 0x7FFFFF00;
         },
         code_failure("m", CodeModLoadError::CodeInternalError, "section 0 lies outside console memory")},
        {"undeclared dependency",
         [](ModCode& c) {
             // "*" stands for the game and "." for the mod itself; neither has to be in the
             // manifest. Of the three, just "other" is reported.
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
             // 0x80001004 lies inside code_test_game_one, which covers 0x80001000 to 0x80001007. A
             // replacement has to name the exact start of a function.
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
        // Marks the first and last words of console memory; a section written at a wrapped or
        // cut-off address would change one of them.
        memory.write_u32(0x80000000, 0x11111111);
        memory.write_u32(0x9FFFFFFC, 0x22222222);
        EXPECT_EQ(load(), c.expected) << output;
        EXPECT_EQ(memory.read_u32(0x80000000), 0x11111111u);
        EXPECT_EQ(memory.read_u32(0x9FFFFFFC), 0x22222222u);
        EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
        // Clears the context for the next case, which uses the same mod id.
        context.unload_mods();
    }
}

// The heap for mods starts behind their code: a set of mods whose code reaches the end
// of the writable memory is refused whole, naming each mod that takes room, and the
// game and the registry are as they were, so the set without the large mod loads.
TEST_F(CodeMods, ModsWhoseCodeLeavesNoRoomForTheHeapAreRefused) {
    ModCode small({{jr_ra, li_v0(42)}});
    small.context.replacements.push_back({0, section_rom, one_vram, 0});
    add_mod("a_small", small); // 0x520 bytes at 0x81000000
    ModCode large({{jr_ra, 0}});
    // The code and bss end at 0x9FFFFFF0, still inside the memory. With the gap of 0x400 the mod
    // takes 0x1EFFFED0 bytes, so the heap would start at 0x81000520 + 0x1EFFFED0 = 0xA00003F0,
    // past the end.
    large.context.sections[0].bss_size = 0x9FFFFFF0u - 0x81000520u - 0x100; // ends 16 bytes before the end
    add_mod("b_large", large);
    memory.write_u32(0x80000000, 0x11111111);
    memory.write_u32(0x807FFFFC, 0x22222222);
    // Any value but 0 will do: it shows that a refused load sets the amount to 0 itself.
    uint32_t ram_used = 77;
    const std::string refused = recomp::mods::error_to_string(recomp::mods::ModLoadError::NoRoomForModHeap);
    EXPECT_EQ(load(ram_used), "a_small: " + refused + " (0x520 bytes at 0x81000000)\n" + "b_large: " + refused +
                                  " (0x1EFFFED0 bytes at 0x81000520)\n")
        << output;
    EXPECT_EQ(ram_used, 0u);
    // With no game marked as loaded, the load further down runs in full instead of stopping at
    // "Mods already loaded!".
    EXPECT_EQ(context.get_loaded_game_index(), ModContext::no_game);
    EXPECT_EQ(call(code_test_game_one, memory.get()), 1);
    EXPECT_EQ(memory.read_u32(0x80000000), 0x11111111u);
    EXPECT_EQ(memory.read_u32(0x807FFFFC), 0x22222222u);

    // The same context is used again, and load() scans the folder anew, so this also shows that
    // nothing of the refused set stays behind.
    std::filesystem::remove_all(dir.path / "mods" / "b_large");
    ASSERT_EQ(load(ram_used), "") << output;
    EXPECT_EQ(ram_used, 0x520u);
    EXPECT_EQ(call(code_test_game_one, memory.get()), 42);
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
    // One list of functions for each of the three sections; the two new ones have none.
    code.context.section_functions.resize(3);
    // The words hold the addresses as linked: offset 4 in the section at 0x82000000, offset 8 in
    // the fixed one.
    put_be(code.binary, 0x20, 0x82000004);
    put_be(code.binary, 0x24, 0x80300008);
    code.binary.resize(0x100);
    // Each entry gives the address of the word, the offset it points to and the index of the
    // target section. The loader needs the section index to tell which move applies to the word.
    code.context.sections[0].relocs = {{0x81000020, 0x4, 0, 1, V64Ivivid::R_MIPS_32, false},
                                       {0x81000024, 0x8, 0, 2, V64Ivivid::R_MIPS_32, false}};
    add_mod("m", code);
    uint32_t ram_used = 0;
    ASSERT_EQ(load(ram_used), "") << output;
    // The moved section counts 0x10 bytes and the gap of 0x400, which makes 0x930 in all.
    EXPECT_EQ(ram_used, 0x520u + 0x410u); // the fixed section takes nothing
    // Section 1 lands at 0x81000520, behind the 0x520 bytes of section 0, so 0x82000004 becomes
    // 0x81000524. The word that points into the fixed section keeps its value.
    EXPECT_EQ(memory.read_u32(0x81000020), 0x81000520u + 4);
    EXPECT_EQ(memory.read_u32(0x81000024), 0x80300008u);
    EXPECT_EQ(memory.read_u32(0x80300000), 0u); // not copied
}

TEST_F(CodeMods, HookRegeneratesTheGameFunctionOnceAndUnloadRestoresIt) {
    // Hook: stores 0x55 at hook_marker (lui t0; jr ra; sw t1 in the delay slot).
    ModCode code({{0x3C080000u | (hook_marker >> 16), 0x24090055, jr_ra, 0xAD090000}});
    // Both mods hook the same function. They share one slot, so the function is regenerated once
    // and not once per mod.
    code.context.hooks.push_back({0, section_rom, seven_vram, 0});
    add_mod("a", code);
    add_mod("b", code);
    const auto before = entry_bytes(code_test_game_seven);
    ASSERT_EQ(load(), "");
    EXPECT_EQ(recomp::mods::num_hook_slots(), 1u);
    // The hook runs in addition to the function's own code, which still returns 7.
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
    // The first two errors carry no mod id, so their lines begin with a colon. The last case
    // empties the ROM, and nothing in the loop fills it again, so cases that need the ROM have to
    // stand before it.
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
    // The name holds a path that leads out of the mods folder. The second load uses a plain name
    // with no such file, and is refused with the same error.
    add_mod("m", code, {{"native_libraries", {{"../x", {"f"}}}}});
    EXPECT_EQ(load(), code_failure("m", CodeModLoadError::NativeLibraryLoadFailed, "../x.so"));
    std::filesystem::remove_all(dir.path / "mods");
    add_mod("m", code, {{"native_libraries", {{"absent", {"f"}}}}});
    EXPECT_EQ(load(), code_failure("m", CodeModLoadError::NativeLibraryLoadFailed, "absent.so"));
}

TEST_F(CodeMods, PrebuiltModCode) {
    // Four functions: the first exported as "named_entry" replaces seven, the fourth
    // (unnamed) replaces one.
    ModCode code({{jr_ra, 0}, {jr_ra, 0}, {jr_ra, 0}, {jr_ra, 0}});
    // The library is matched to the mod's functions by symbol, and an exported function goes by
    // its export name. One named and one unnamed function are both used, to cover both ways of
    // finding them.
    code.context.functions[0].name = "named_entry";
    code.context.exported_funcs.push_back(0);
    code.context.replacements.push_back({0, section_rom, seven_vram, 0});
    code.context.replacements.push_back({3, section_rom, one_vram, 0});
    ModCode hooking({{jr_ra, 0}});
    hooking.context.hooks.push_back({0, section_rom, one_vram, 0});
    // A library that cannot be used is reported with its full path, while the version errors give
    // just the file name.
    const std::string library_path = (dir.path / "mods" / "m.offline.so").string();
    struct Case {
        const char* name;
        std::filesystem::path library;
        bool hooked_by_another_mod;
        std::string expected;
    };
    // In the last case the library is the good one, and the refusal comes from the second mod,
    // which hooks the function at one_vram that "m" replaces. The error still names "m".
    const std::vector<Case> cases = {
        {"version 1", test_support::test_path(TEST_PREBUILT_MOD_V1), false, ""},
        {"no version", test_support::test_path(TEST_PREBUILT_MOD_NO_VERSION), false,
         code_failure("m", CodeModLoadError::ApiVersionMissing, "m.offline.so")},
        {"version 2", test_support::test_path(TEST_PREBUILT_MOD_V2), false,
         code_failure("m", CodeModLoadError::ApiVersionUnsupported, "m.offline.so:2")},
        {"library without the mod's symbols", test_support::test_path(TEST_NATIVE_LIBRARY_NA), false,
         code_failure("m", CodeModLoadError::OfflineLibraryLoadFailed, library_path)},
        {"replaced function hooked", test_support::test_path(TEST_PREBUILT_MOD_V1), true,
         code_failure("m", CodeModLoadError::OfflineModHooked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path / "mods");
        add_offline_mod("m", code, c.library);
        if (c.hooked_by_another_mod) {
            // Adds a mod with ordinary MIPS code beside the prebuilt one; both are loaded
            // together.
            add_mod("h", hooking);
        }
        EXPECT_EQ(load(), c.expected) << output;
        // The unnamed function answers with the address its section was placed at.
        EXPECT_EQ(call(code_test_game_one, memory.get()), c.expected.empty() ? int32_t(0x81000000) : 1);
        // 40 comes from the prebuilt function that replaces seven. After a refusal the game's own
        // 7 answers.
        EXPECT_EQ(call(code_test_game_seven, memory.get()), c.expected.empty() ? 40 : 7);
        context.unload_mods();
    }
}

TEST_F(CodeMods, NativeLibraries) {
    struct Case {
        const char* name;
        nlohmann::json libraries;
        std::vector<std::string> imports; // from ".", called by replacements of one and seven
        bool recompiled_na_only;          // the mod exports its own "na_only" too
        std::string expected;
        std::vector<int64_t> results; // of one and seven
    };
    // 101 and 201 are the answers of na_only and nb_only. Refused cases end in 1 and 7, the game's
    // own answers, so a half-applied load would show. With a single import just the first function
    // is replaced, which leaves 7 for the second.
    const std::vector<Case> cases = {
        {"exports of two libraries",
         {{"na", {"na_only"}}, {"nb", {"nb_only"}}},
         {"na_only", "nb_only"},
         false,
         "",
         {101, 201}},
        {"one name in both libraries",
         {{"na", {"shared_export"}}, {"nb", {"shared_export"}}},
         {"shared_export"},
         false,
         code_failure("m", CodeModLoadError::DuplicateExports, "shared_export"),
         {1, 7}},
        {"recompiled export wins", {{"na", {"na_only"}}}, {"na_only"}, true, "", {42, 7}},
        {"export missing from the library",
         {{"na", {"absent"}}},
         {},
         false,
         code_failure("m", CodeModLoadError::NativeExportNotFound, "na:absent"),
         {1, 7}},
        {"library without a version",
         {{"nv", nlohmann::json::array()}},
         {},
         false,
         code_failure("m", CodeModLoadError::ApiVersionMissing, "nv.so"),
         {1, 7}},
        {"library of version 2",
         {{"n2", nlohmann::json::array()}},
         {},
         false,
         code_failure("m", CodeModLoadError::ApiVersionUnsupported, "n2.so:2"),
         {1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path / "mods");
        // Copied for each case, although a case uses just the libraries its manifest lists; the
        // cases without an error show that the unlisted ones do no harm.
        add_library(test_support::test_path(TEST_NATIVE_LIBRARY_NA), "na.so");
        add_library(test_support::test_path(TEST_NATIVE_LIBRARY_NB), "nb.so");
        add_library(test_support::test_path(TEST_PREBUILT_MOD_NO_VERSION), "nv.so");
        add_library(test_support::test_path(TEST_PREBUILT_MOD_V2), "n2.so");
        // One calling function per import, and behind them one that returns 42. That last one's
        // index is therefore the number of imports.
        std::vector<std::vector<uint32_t>> functions(c.imports.size(), calls_out);
        functions.push_back({jr_ra, li_v0(42)});
        ModCode code(functions);
        ASSERT_TRUE(code.context.add_dependency("."));
        const uint32_t replaced[] = {one_vram, seven_vram};
        for (size_t i = 0; i < c.imports.size(); ++i) {
            code.context.add_import_symbol(c.imports[i], 0);
            // Ties the jal of function i to import i. The same function then replaces the game
            // function at replaced[i], so calling the game function shows which export the import
            // was bound to.
            code.link_call(i, V64Ivivid::ImportSection, static_cast<uint32_t>(i));
            code.context.replacements.push_back({static_cast<uint32_t>(i), section_rom, replaced[i], 0});
        }
        if (c.recompiled_na_only) {
            // The mod's own function now exports the name that library "na" exports too. The
            // import is expected to reach this one, hence 42 and not 101.
            code.context.functions.back().name = "na_only";
            code.context.exported_funcs.push_back(c.imports.size());
        }
        add_mod("m", code, {{"native_libraries", c.libraries}});
        EXPECT_EQ(load(), c.expected) << output;
        EXPECT_EQ(call(code_test_game_one, memory.get()), c.results[0]);
        EXPECT_EQ(call(code_test_game_seven, memory.get()), c.results[1]);
        context.unload_mods();
    }
}

TEST_F(CodeMods, ModsImportFromEachOtherAndTheirCallbacksRunInModOrder) {
    recomp::overlays::register_base_export("base_three", code_test_game_sdk);
    // a: replaces one with a function that raises its event "ev"; exports "give".
    ModCode a({calls_out, {jr_ra, li_v0(5)}});
    a.context.functions[1].name = "give";
    a.context.exported_funcs.push_back(1);
    a.context.add_event_symbol("ev");
    // The jal of function 0 raises event 0, "ev". As that function replaces one, calling the game
    // function from the test sets off the callbacks in b and c.
    a.link_call(0, V64Ivivid::EventSection, 0);
    a.context.replacements.push_back({0, section_rom, one_vram, 0});
    add_mod("a", a);
    // b and c: a callback on a's event each, appending 2 and 3; b's seven calls a's
    // "give", c's second function the game's "base_three".
    const auto listener = [](uint16_t digit, const std::string& dependency, const std::string& import) {
        ModCode code({appends_digit(digit), calls_out});
        // The order gives the indexes used below: "a" is 0 and "*" is 1.
        EXPECT_TRUE(code.context.add_dependency("a"));
        EXPECT_TRUE(code.context.add_dependency("*"));
        size_t event = 0;
        EXPECT_TRUE(code.context.add_dependency_event("ev", 0, event));
        // Function 0, which appends the digit, becomes the callback; function 1 is the one that
        // calls the import.
        code.context.add_callback(event, 0);
        code.context.add_import_symbol(import, dependency == "a" ? 0 : 1);
        code.link_call(1, V64Ivivid::ImportSection, 0);
        return code;
    };
    ModCode b = listener(2, "a", "give");
    b.context.replacements.push_back({1, section_rom, seven_vram, 0});
    // The manifest has to list "a", since the symbol file names it as a dependency. "*" needs no
    // entry.
    add_mod("b", b, {{"dependencies", {"a"}}});
    add_mod("c", listener(3, "*", "base_three"), {{"dependencies", {"a"}}});

    ASSERT_EQ(load(), "") << output;
    call(code_test_game_one, memory.get());
    // b ran before c: 0 became 0x2 and then 0x23.
    EXPECT_EQ(memory.read_u32(hook_marker), 0x23u);
    // The call goes from the game function to b's replacement and on to a's "give", which returns
    // 5.
    EXPECT_EQ(call(code_test_game_seven, memory.get()), 5);
    // c lies behind a and b, 0x520 bytes each; its second function follows the first.
    const uint32_t c_second = 0x81000000 + 2 * 0x520 + 4 * static_cast<uint32_t>(appends_digit(0).size());
    EXPECT_EQ(call(::get_function(static_cast<int32_t>(c_second)), memory.get()), 3);
}

TEST_F(CodeMods, EntryAndReturnHooksOnOneFunction) {
    for (const bool return_first : {false, true}) {
        SCOPED_TRACE(return_first ? "return hook declared first" : "entry hook declared first");
        std::filesystem::remove_all(dir.path / "mods");
        // The hooks append to the number already there, and the memory lives through both passes,
        // so it has to start from 0 each time.
        memory.write_u32(hook_marker, 0);
        ModCode code({appends_digit(1), appends_digit(2)});
        const V64Ivivid::FunctionHook entry{0, section_rom, seven_vram, 0};
        // The last field tells the two kinds apart: 0 runs the hook on entry, 1 at the return.
        const V64Ivivid::FunctionHook at_return{1, section_rom, seven_vram, 1};
        code.context.hooks = return_first ? std::vector{at_return, entry} : std::vector{entry, at_return};
        add_mod("m", code);
        ASSERT_EQ(load(), "") << output;
        EXPECT_EQ(call(code_test_game_seven, memory.get()), 7);
        // Entry first and then return, in whichever order they were declared. Hooks run in order
        // of declaration would give 0x21 in one pass.
        EXPECT_EQ(memory.read_u32(hook_marker), 0x12u);
        context.unload_mods();
    }
}

TEST_F(CodeMods, HookOnAPatchedFunctionRegeneratesThePatchCode) {
    ModCode code({appends_digit(4)});
    // The mod names the function by its address in the game section; the loader goes from there to
    // the patch code that stands in for it.
    code.context.hooks.push_back({0, section_rom, five_vram, 0});
    add_mod("m", code);
    ASSERT_EQ(load(), "") << output;
    EXPECT_EQ(call(code_test_patch_five, memory.get()), 5); // the ROM's code would give 9
    EXPECT_EQ(memory.read_u32(hook_marker), 0x4u);
}

TEST_F(CodeMods, RegenerationFailingAfterAJumpRestoresTheFunction) {
    // seven regenerates and is redirected; the patch code of the second cannot be.
    ModCode code({appends_digit(1), appends_digit(2)});
    code.context.hooks.push_back({0, section_rom, seven_vram, 0});
    // The game's table lists this function with 8 bytes, but its patch has size 0. The error
    // therefore names the patch section 0x40 and 0x80010008, not the address given here.
    code.context.hooks.push_back({1, section_rom, patch_sdk_vram, 0});
    add_mod("m", code);
    const auto before = entry_bytes(code_test_game_seven);
    EXPECT_EQ(load(), ": Failed to load mod code (Function is not hookable:section: 0x40 func: 0x80010008)\n");
    // The jump already written into seven has to be taken back when a later hook fails, or the
    // game would run code of a refused mod.
    EXPECT_EQ(entry_bytes(code_test_game_seven), before);
    EXPECT_EQ(call(code_test_game_seven, memory.get()), 7);
    // The marker stays 0, so the call went to the plain function and not through the first hook.
    EXPECT_EQ(memory.read_u32(hook_marker), 0u);
}

TEST_F(CodeMods, HookedCodeComesFromTheRomAsItWasBeforeTheModsPatchedIt) {
    // A ROM patch turns seven's "li v0, 7" into "li v0, 8".
    const std::vector<uint8_t> rom(recomp::get_rom().begin(), recomp::get_rom().end());
    std::vector<uint8_t> patched = rom;
    // The word at section_rom + 0xC is 24 02 00 07 in big-endian order, so its lowest byte is at
    // 0xF.
    patched[section_rom + 0xF] = 8;
    // Copies 0x100F bytes, puts in the one new byte and copies the remaining 0xFF0, which adds up
    // to the ROM's 0x2000 bytes.
    const std::vector<uint8_t> patch = BpsWriter(rom.size(), patched.size())
                                           .source_read(section_rom + 0xF)
                                           .target_read("\x08")
                                           .source_read(rom.size() - section_rom - 0x10)
                                           .finish(rom, patched);
    ModCode code({appends_digit(1)});
    code.context.hooks.push_back({0, section_rom, seven_vram, 0});
    add_mod("m", code);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the load reads it.
    std::ofstream(dir.path / "mods" / "m" / "patch.bps", std::ios::binary) << std::string(patch.begin(), patch.end());

    ASSERT_EQ(load(), "") << output;
    const std::span<const uint8_t> stored = recomp::get_rom();
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), patched);
    // 7 and not 8: the hooked function was regenerated from the unpatched code, although the
    // stored ROM now holds the patch.
    EXPECT_EQ(call(code_test_game_seven, memory.get()), 7);
    EXPECT_EQ(memory.read_u32(hook_marker), 0x1u);
}

TEST_F(CodeMods, CallingAnImportOfAnUnmetOptionalDependencyEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the saving threads run
    ModCode code({calls_out});
    ASSERT_TRUE(code.context.add_dependency("absent"));
    code.context.add_import_symbol("spare_wheel", 0);
    code.link_call(0, V64Ivivid::ImportSection, 0);
    code.context.replacements.push_back({0, section_rom, one_vram, 0});
    // Being optional, the missing mod does not stop the load; the error is put off until the
    // function is called.
    add_mod("m", code, {{"optional_dependencies", {"absent"}}});

    // The message names the mod through the program's own registry, so the mod is
    // loaded through it.
    struct ProgramRegistry {
        // The folder has to be set before the mods are initialized and scanned, as they are looked
        // for under it.
        explicit ProgramRegistry(const std::filesystem::path& folder) {
            recomp::register_config_path(folder);
            recomp::mods::initialize_mods();
            recomp::mods::register_mod_game("quillmoor");
        }
        // Undoes the constructor in reverse. The object is local to the test, so this runs before
        // the fixture's destructor takes the ROM and the registry away.
        ~ProgramRegistry() {
            recomp::mods::unload_mods();
            recomp::mods::close_mods();
            recomp::register_config_path({});
        }
    } registry(dir.path);
    testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    recomp::GameEntry entry;
    entry.mod_game_id = "quillmoor";
    uint32_t ram_used = 0;
    std::vector<ModLoadErrorDetails> errors;
    {
        // The lock guards the shared context during the load. The inner block lets go of it before
        // the call below.
        std::lock_guard lock(recomp::mods::mod_context_mutex());
        errors = recomp::mods::context_loader().load_mods(entry, memory.get(), 0x81000000, ram_used);
    }
    output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(errors.empty()) << output;
    // The call runs in a child process, which has to exit with code 1 and print the message; the
    // test itself goes on. The pattern is a regular expression, hence the escaped full stop.
    EXPECT_EXIT(
        call(code_test_game_one, memory.get()), testing::ExitedWithCode(1),
        "Fatal error in mod \"Mod m\": Called function \"spare_wheel\" in unmet optional dependency \"absent\"\\.\n");
}
