// SDK C-library routines: overlap-safe copies, comparisons, clearing, string search,
// the square root and long divisions (with the console's divide trap).
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "format_support.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

using game_test::get_string;
using game_test::put_string;

// Calls SDK routines on the fixture's emulated memory and checks both the returned value and the
// bytes left behind. Data is laid out at offsets from this one base address, mostly by
// fill_sequence, whose numbered bytes show by value which byte was moved or missed. The two
// trapping divisions use EXPECT_EXIT, which runs them in a child process, since the trap ends the
// process.
constexpr uint32_t area = 0x80200000;

class SdkLibcTest : public test_support::RdramTest {
protected:
    void fill_sequence(uint32_t at, uint32_t n) {
        // Counting from 1 keeps filled bytes distinct from cleared memory. The cast wraps to 0 at
        // the 256th byte, past the longest run used here, 100.
        for (uint32_t i = 0; i < n; ++i) {
            recomp::write_u8(rdram(), at + i, static_cast<uint8_t>(i + 1));
        }
    }
};

TEST_F(SdkLibcTest, BcopyMovesOverlappingRangesBothWays) {
    struct Case {
        int32_t shift;
        uint32_t count;
    };
    // With shift 1, an ascending byte copy would overwrite source bytes before reading them and
    // smear the value 1 over the range, so positive shifts need a copy from the end and negative
    // ones from the start. Shifts of 4 keep both ranges equally word-aligned; 1, 3 and 7 do not.
    for (const Case c : {Case{1, 20}, Case{-1, 20}, Case{4, 100}, Case{-4, 100}, Case{3, 64}, Case{-7, 64}}) {
        SCOPED_TRACE(c.shift);
        const uint32_t source = area + 0x100;
        fill_sequence(source, c.count);
        const uint32_t destination = source + static_cast<uint32_t>(c.shift);
        EXPECT_EQ(call<uint32_t>(_bcopy, source, destination, c.count), destination);
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(u8(destination + i), static_cast<uint8_t>(i + 1)) << i;
        }
    }
}

TEST_F(SdkLibcTest, BcopyOfNothingLeavesMemory) {
    fill_sequence(area, 8);
    call(_bcopy, area, area + 8, 0);
    call(_bcopy, area, area, 8);
    EXPECT_EQ(u8(area + 8), 0);
    EXPECT_EQ(u8(area + 7), 8);
}

TEST_F(SdkLibcTest, BcmpAnswersOnlyZeroOrOne) {
    fill_sequence(area, 100);
    fill_sequence(area + 0x201, 100);
    EXPECT_EQ(call<int32_t>(_bcmp, area, area + 0x201, 100), 0); // different word offsets
    // Only the last byte differs now, so length 100 must see it and length 99 must not. The answer
    // is 1, not the byte difference.
    recomp::write_u8(rdram(), area + 0x201 + 99, 0xFF);
    EXPECT_EQ(call<int32_t>(_bcmp, area, area + 0x201, 100), 1);
    EXPECT_EQ(call<int32_t>(_bcmp, area, area + 0x201, 99), 0);
    EXPECT_EQ(call<int32_t>(_bcmp, area, area + 0x300, 0), 0);
}

TEST_F(SdkLibcTest, BzeroAndMemcpy) {
    fill_sequence(area, 40);
    // Clears offsets 3 to 32, both ends off a word boundary; neighbours 2 and 33 must keep their
    // values 3 and 34.
    call(_bzero, area + 3, 30);
    EXPECT_EQ(u8(area + 2), 3);
    EXPECT_EQ(u8(area + 3), 0);
    EXPECT_EQ(u8(area + 32), 0);
    EXPECT_EQ(u8(area + 33), 34);
    put_string(rdram(), area + 0x100, "abcdef");
    EXPECT_EQ(call<uint32_t>(memcpy_recomp, area + 0x201, area + 0x100, 7), area + 0x201);
    EXPECT_EQ(get_string(rdram(), area + 0x201, 7), std::string("abcdef", 7));
}

TEST_F(SdkLibcTest, StrlenAndStrchr) {
    put_string(rdram(), area, "QUILLMOOR");
    EXPECT_EQ(call<int32_t>(strlen_recomp, area), 9);
    put_string(rdram(), area + 0x40, "");
    EXPECT_EQ(call<int32_t>(strlen_recomp, area + 0x40), 0);
    EXPECT_EQ(call<uint32_t>(strchr_recomp, area, uint32_t{'L'}), area + 3);
    EXPECT_EQ(call<uint32_t>(strchr_recomp, area, uint32_t{0x14F}), area + 6); // low byte 'O'
    EXPECT_EQ(call<uint32_t>(strchr_recomp, area, uint32_t{'z'}), 0u);
    EXPECT_EQ(call<uint32_t>(strchr_recomp, area, uint32_t{0}), area + 9);
}

TEST_F(SdkLibcTest, SqrtfIsTheIeeeRoot) {
    EXPECT_EQ(call<float>(sqrtf_recomp, 2.0f), std::sqrt(2.0f));
    EXPECT_EQ(call<float>(sqrtf_recomp, 0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(call<float>(sqrtf_recomp, -1.0f)));
}

TEST_F(SdkLibcTest, LdivTruncatesTowardZero) {
    struct Case {
        int32_t n, d, q, r;
    };
    // The remainder takes the dividend's sign: -7 / 2 gives -3 and -1, since -3 * 2 - 1 = -7.
    for (const Case c : {Case{7, -2, -3, 1}, Case{-7, 2, -3, -1}, Case{7, 2, 3, 1}, Case{-7, -2, 3, -1},
                         Case{-2147483647 - 1, 1, -2147483647 - 1, 0}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(call<uint32_t>(ldiv_recomp, area, c.n, c.d), area);
        EXPECT_EQ(recomp::read_s32(rdram(), area), c.q);
        EXPECT_EQ(recomp::read_s32(rdram(), area + 4), c.r);
    }
}

TEST_F(SdkLibcTest, LldivThroughTheRuntimeArithmetic) {
    struct Case {
        int64_t n, d, q, r;
    };
    // Unlike ldiv, a zero divisor returns here, with quotient 0 and the dividend as remainder.
    for (const Case c :
         {Case{-7, 2, -3, -1}, Case{7, -2, -3, 1}, Case{int64_t{1} << 40, 3, 366503875925, 1}, Case{5, 0, 0, 5}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(call<uint32_t>(lldiv_recomp, area, c.n, c.d), area);
        EXPECT_EQ(static_cast<int64_t>(recomp::read_u64(rdram(), area)), c.q);
        EXPECT_EQ(static_cast<int64_t>(recomp::read_u64(rdram(), area + 8)), c.r);
    }
}

TEST_F(SdkLibcTest, KernelAccessors) {
    recomp::write_u32(rdram(), 0x800E4E1C, 0x80112233);
    EXPECT_EQ(call<uint32_t>(__osGetActiveQueue), 0x80112233u);
    call(__osSetHWIntrRoutine, 2, 0x80045678u);
    EXPECT_EQ(recomp::read_u32(rdram(), 0x800E4E38), 0x80045678u);
}

using SdkLibcDeathTest = SdkLibcTest;

TEST_F(SdkLibcDeathTest, LdivTrapsOnZeroAndOverflow) {
    EXPECT_EXIT(call(ldiv_recomp, area, 5, 0), testing::ExitedWithCode(1), "");
    // The quotient would be 2147483648, one more than int32_t can hold.
    EXPECT_EXIT(call(ldiv_recomp, area, -2147483647 - 1, -1), testing::ExitedWithCode(1), "");
}

} // namespace
