// The function list the section table is generated from.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"

TEST(FunctionTable, NamesAndLocatedAddressesAreUnique) {
    std::set<std::string> names;
    std::set<uint32_t> addresses;
    for (const game::FunctionEntry& entry : game::function_table()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second);
        EXPECT_NE(entry.func, nullptr);
        if (entry.vram != 0) {
            EXPECT_TRUE(addresses.insert(entry.vram).second);
            EXPECT_EQ(entry.vram & 3, 0u);
            EXPECT_GE(entry.vram, 0x80000400u);
            EXPECT_LT(entry.vram, 0x80400000u);
        }
    }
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
}
