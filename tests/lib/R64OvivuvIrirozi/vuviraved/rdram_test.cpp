// The console memory reservation: an access past its open part ends the process with
// the console address, the same way in every build.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "recomp.h"
#include "recomp/memory.h"
#include "test_support/rdram_fixture.h"

namespace {

TEST(RdramMappingDeathTest, AnAccessOutsideConsoleMemoryEndsTheProcessWithItsAddress) {
    struct Case {
        const char* name;
        uint32_t address;
        bool write;
        const char* message;
    };
    const Case cases[] = {
        {"a null record's field", 0x00000286, false, "read outside console memory at address 0x00000286"},
        {"past the open 512 MiB", 0xA0000010, false, "read outside console memory at address 0xA0000010"},
        {"a write below the segment", 0x7FFFFFF0, true, "write outside console memory at address 0x7FFFFFF0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                const test_support::Rdram memory;
                if (c.write) {
                    recomp::write_u32(memory.get(), c.address, 1);
                } else {
                    volatile uint32_t sink = recomp::read_u32(memory.get(), c.address);
                    (void)sink;
                }
            },
            ::testing::ExitedWithCode(1), std::string("\\[FATAL\\] ") + c.message);
    }
}

// The report names the game functions the faulting thread is inside, innermost first,
// so a fault in a whole-program run says where it happened.
TEST(RdramMappingDeathTest, TheReportNamesTheGameFunctionsTheThreadIsIn) {
    EXPECT_EXIT(
        {
            const test_support::Rdram memory;
            recomp_enter_function("outer_routine", 0x80001000);
            recomp_enter_function("inner_routine", 0x80002040);
            volatile uint32_t sink = recomp::read_u32(memory.get(), 0x00000010);
            (void)sink;
        },
        ::testing::ExitedWithCode(1),
        "read outside console memory at address 0x00000010\n"
        "\\[FATAL\\]   in inner_routine \\(0x80002040\\)\n"
        "\\[FATAL\\]   from outer_routine \\(0x80001000\\)\n");
}

} // namespace
