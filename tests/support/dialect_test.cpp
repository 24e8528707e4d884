// The dialect reader against commands encoded as the level drawing encodes them.
#include <gtest/gtest.h>

#include "test_support/dialect.h"

namespace {

using test_support::Command;
namespace dialect = test_support::dialect;

// The level drawing's vertex load of n vertices at a console address.
Command vertex_load(uint32_t n, uint32_t address) {
    return {0x04000000u | (((((n - 1) << 3) | (address & 6)) & 0xFE) << 16) | ((18 * n + 8) & 0xFFFF),
            address & 0x7FFFFFFF};
}

// The level drawing's triangle list of m triangles.
Command triangles(uint32_t m, uint32_t textured, uint32_t address) {
    return {0x05000000u | ((((m - 1) << 4) | textured) << 16) | ((16 * m) & 0xFFF0), address & 0x7FFFFFFF};
}

TEST(Dialect, ListsReadBackAsText) {
    const std::vector<Command> list = {
        {0xFB000000, 0xFFFFFF00},     vertex_load(32, 0x80123456), vertex_load(1, 0x80100000),
        triangles(16, 1, 0x80200010), triangles(1, 0, 0x80200020), {0xB7000000, 0x00002000},
        {0x12345678, 0x9ABCDEF0},
    };
    EXPECT_EQ(dialect::describe(list), "set_environment_colour 0xFFFFFF00\n"
                                       "vertices 32 from 0x80123456\n"
                                       "vertices 1 from 0x80100000\n"
                                       "triangles 16 textured from 0x80200010\n"
                                       "triangles 1 from 0x80200020\n"
                                       "set_geometry_mode 0xB7000000 0x00002000\n"
                                       "unknown 0x12345678 0x9ABCDEF0\n");
}

} // namespace
