/*
 * Checks how rows of function addresses become the entries of a code section, and that the game's
 * own table serves its functions once loaded. The first test feeds a small made-up table to
 * build_section_functions. The second goes through the shared overlay registry, where the steps
 * must run in order: reset, register, init, load, and only then look up. It resets the registry
 * again at the end so its section does not stay behind.
 */
#include "zorv/runtime/overlays.h"

#include <gtest/gtest.h>

#include <set>

#include "recompiled_funcs/functions.h"

namespace {

RECOMP_FUNC void first(uint8_t*, recomp_context*) {}
RECOMP_FUNC void second(uint8_t*, recomp_context*) {}
RECOMP_FUNC void sdk_stand_in_recomp(uint8_t*, recomp_context*) {}

TEST(BuildSectionFunctions, SkipsUnlocatedAndOutsideRowsAndSizesByGap) {
    // The section covers 0x80000400 up to but not including 0x80001000 (0x80000400 + 0xC00), so
    // "outside" lies on the first address past it. The rows are out of order on purpose: the
    // result must be sorted by address.
    const game::FunctionEntry rows[] = {
        {"second", 0x80000500, second}, {"unlocated", 0, first},      {"first", 0x80000400, first},
        {"outside", 0x80001000, first}, {"twice", 0x80000500, first},
    };
    const zorv::runtime::SdkReplacement sdk[] = {{"sdk_stand_in", 0x80000600, sdk_stand_in_recomp},
                                                 {"unlocated", 0, sdk_stand_in_recomp}};
    const std::vector<FuncEntry> entries = zorv::runtime::build_section_functions(rows, sdk, 0x80000400, 0xC00);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].func, first);
    EXPECT_EQ(entries[0].offset, 0u);
    // A size is the distance to the next kept entry: 0x80000500 - 0x80000400 = 0x100.
    EXPECT_EQ(entries[0].rom_size, 0x100u);
    EXPECT_EQ(entries[1].func, second); // the first row of an address listed twice
    EXPECT_EQ(entries[1].offset, 0x100u);
    EXPECT_EQ(entries[1].rom_size, 0x100u);
    EXPECT_EQ(entries[2].func, sdk_stand_in_recomp);
    EXPECT_EQ(entries[2].offset, 0x200u);
    // The last entry has no successor to measure against, so its size is 0.
    EXPECT_EQ(entries[2].rom_size, 0u);
}

// The game's own table: every function lies in the code section, on a word boundary,
// at an address no other row claims; and the registered table serves each of them.
TEST(GameSectionTable, EveryFunctionIsServedAtItsAddress) {
    std::set<uint32_t> seen;
    for (const game::FunctionEntry& row : game::function_table()) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.vram, 0u);
        EXPECT_GE(row.vram, zorv::runtime::code_section_ram);
        EXPECT_LT(row.vram, zorv::runtime::code_section_ram + zorv::runtime::code_section_size);
        EXPECT_EQ(row.vram % 4, 0u);
        EXPECT_TRUE(seen.insert(row.vram).second) << "address listed twice";
    }
    // With an empty table both loops would pass without checking a single row.
    ASSERT_FALSE(seen.empty());

    recomp::overlays::reset_registry();
    zorv::runtime::register_overlays();
    recomp::overlays::init_overlays();
    load_overlays(zorv::runtime::code_section_rom, static_cast<int32_t>(zorv::runtime::code_section_ram), 0x100000);
    for (const game::FunctionEntry& row : game::function_table()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get_function(static_cast<int32_t>(row.vram)), row.func);
    }
    // Compares the named address constant with the function itself, without going through a table
    // row.
    EXPECT_EQ(get_function(static_cast<int32_t>(game::vram::rand_range)), rand_range);
    EXPECT_EQ(recomp::overlays::loaded_sections().size(), 1u);
    recomp::overlays::reset_registry();
}

} // namespace
