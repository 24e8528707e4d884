// The function list the section table is generated from.
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"

namespace {

// Each row as written: the address's own text tells a reserved slot from an address
// the game gives.
struct WrittenRow {
    const char* name;
    std::string_view address_text;
    uint32_t vram;
};
#define QMR_WRITTEN_ROW(name, address) WrittenRow{#name, #address, address},
constexpr WrittenRow written_rows[] = {QMR_GAME_FUNCTIONS(QMR_WRITTEN_ROW)};
#undef QMR_WRITTEN_ROW

constexpr uint32_t code_start = 0x80000400;
constexpr uint32_t code_end = 0x800EC4E0;

} // namespace

// Thread entries, callbacks in console memory, hooks and replacements find a function
// by its address: every row needs one of its own, inside the code section.
TEST(FunctionTable, EveryRowHasItsOwnAddressInTheCodeSection) {
    std::set<std::string> names;
    std::set<uint32_t> addresses;
    for (const game::FunctionEntry& entry : game::function_table()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second);
        EXPECT_NE(entry.func, nullptr);
        EXPECT_NE(entry.vram, 0u);
        EXPECT_TRUE(addresses.insert(entry.vram).second) << "address shared with another row";
        EXPECT_EQ(entry.vram & 3, 0u);
        EXPECT_GE(entry.vram, code_start);
        EXPECT_LT(entry.vram, code_end);
    }
    EXPECT_EQ(names.size(), std::size(written_rows));
}

// Reserved slots stay inside their block, and no address the game gives falls into
// it, so a reserved address never stands for, or splits, a function the game places.
TEST(FunctionTable, ReservedSlotsStayInTheirBlockAndClearOfGivenAddresses) {
    static_assert(QMR_RESERVED_VRAM_BEGIN >= code_start && QMR_RESERVED_VRAM_END <= code_end);
    size_t reserved = 0;
    for (const WrittenRow& row : written_rows) {
        SCOPED_TRACE(row.name);
        const bool in_block = row.vram >= QMR_RESERVED_VRAM_BEGIN && row.vram < QMR_RESERVED_VRAM_END;
        const bool written_reserved = row.address_text.starts_with("QMR_RESERVED_VRAM");
        EXPECT_EQ(in_block, written_reserved);
        reserved += written_reserved ? 1 : 0;
    }
    EXPECT_GT(reserved, 0u);
}

TEST(FunctionTable, RowsMatchTheirFunctions) {
    bool found_mul = false;
    for (const game::FunctionEntry& entry : game::function_table()) {
        if (std::string(entry.name) == "rand_range") {
            EXPECT_EQ(entry.vram, 0x8006FB8Cu);
            EXPECT_EQ(entry.func, &rand_range);
        }
        if (std::string(entry.name) == "guMtxF2L") {
            EXPECT_EQ(entry.vram, 0x800D4DA0u);
            EXPECT_EQ(entry.func, &guMtxF2L);
        }
        found_mul = found_mul || entry.func == &mtxf_mul;
    }
    EXPECT_TRUE(found_mul);
    // The scheduler's thread is created with its entry's address.
    EXPECT_NE(game::vram::__scMain, 0u);
}
