// The critical section: no effect while the flag is clear, the enable bit cleared
// and handed back while it is set, and the flag's own accessors.
#include <cstdint>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

using game::data::gIntDisFlag;

constexpr uint32_t fr_bit = 0x04000000;
constexpr gpr v0_marker = 0x5A5A;

class InterruptsTest : public test_support::RdramTest {
protected:
    void set_status(uint32_t value) {
        ctx()->status_reg = value;
        ctx()->fr_mode = (value & fr_bit) != 0;
    }
};

TEST_F(InterruptsTest, SectionChangesNothingTheRuntimeWouldRefuse) {
    struct Case {
        int8_t flag;
        uint32_t status;
        bool v0_written;
    };
    const Case cases[] = {
        {0, 0, false}, {0, fr_bit, false}, {1, 0, true}, {1, fr_bit, true}, {-128, 0, true}, {2, fr_bit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << int{c.flag} << " status " << c.status);
        recomp::write_s8(rdram(), gIntDisFlag, c.flag);
        set_status(c.status);
        ctx()->r2 = v0_marker;
        interrupts_disable(rdram(), ctx());
        EXPECT_EQ(ctx()->r2, c.v0_written ? 0 : v0_marker);
        EXPECT_EQ(ctx()->status_reg, c.status);
        call(interrupts_enable, c.v0_written ? 0u : 1u); // with the flag clear even a set bit is ignored
        EXPECT_EQ(ctx()->status_reg, c.status);
    }
}

TEST_F(InterruptsTest, MemoryPoolsRunInsideTheSection) {
    // The pools' critical section runs these routines: with the flag set, a whole
    // allocation leaves the status register as it found it.
    recomp::write_s8(rdram(), gIntDisFlag, 1);
    call(mempool_init_main);
    EXPECT_NE(call<uint32_t>(mempool_alloc, 64, 0xFF0000FFu), 0u);
    EXPECT_EQ(ctx()->status_reg, 0u);
}

TEST_F(InterruptsTest, FlagAccessorsUseTheLowByteSignExtended) {
    const struct {
        uint32_t stored;
        int32_t read;
    } cases[] = {{1, 1}, {0x100, 0}, {0x1FF, -1}, {0x80, -128}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        recomp::write_u8(rdram(), gIntDisFlag + 1, 0xEE); // the neighbouring byte stays
        call(set_gIntDisFlag, c.stored);
        EXPECT_EQ(call<int32_t>(get_gIntDisFlag), c.read);
        EXPECT_EQ(recomp::read_u8(rdram(), gIntDisFlag + 1), 0xEE);
    }
}

} // namespace
