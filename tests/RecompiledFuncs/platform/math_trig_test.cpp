// Table sine and cosine, arctangent, roots and the random generator.
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "test_support/game_tables.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace {

using game_test::TablesTest;

// Expected values are built from the fixture's sine and arctan arrays, so the tests check
// indexing, mirroring and rounding and not the accuracy of the tables.
class TrigTest : public TablesTest {};

TEST_F(TrigTest, SineAtTheQuarterTurns) {
    // The angle 0x4000 mirrors to 0x3FFF, which is entry 1023 with fraction 15. The peak therefore
    // stops one sixteenth of a step short of entry 1024.
    const int32_t quarter = 2 * sine[1023] + (((sine[1024] - sine[1023]) * 15) >> 3);
    struct Case {
        uint32_t angle;
        int32_t sine;
    };
    // Bits 4 to 13 pick the entry, the low 4 bits are the fraction, bit 14 mirrors the angle and
    // bit 15 negates the result. So 0xC000 is the value for 0x4000 with its sign flipped.
    const Case cases[] = {
        {0x0000, 2 * sine[0]},
        {0x4000, quarter},
        {0x8000, -2 * sine[0]},
        {0xC000, -quarter},
        // Interpolated: entry 0x123, fraction 4.
        {0x1234, 2 * sine[0x123] + (((sine[0x124] - sine[0x123]) * 4) >> 3)},
        // Second quarter mirrors: 0x5678 ^ 0x7FFF = 0x2987.
        {0x5678, 2 * sine[0x298] + (((sine[0x299] - sine[0x298]) * 7) >> 3)},
        // Only the low 16 bits count.
        {0x00011234, 2 * sine[0x123] + (((sine[0x124] - sine[0x123]) * 4) >> 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(call<int32_t>(static_0_80070A70, c.angle), c.sine);
        // Cosine is sine a quarter turn ahead. For small angles the subtraction wraps below zero,
        // which also checks that the high bits are ignored.
        EXPECT_EQ(call<int32_t>(coss_s16, c.angle - 0x4000), c.sine);
        EXPECT_EQ(call<float>(sins_f, c.angle), static_cast<float>(c.sine) * 0x1p-16f);
        EXPECT_EQ(call<float>(coss_f, c.angle - 0x4000), static_cast<float>(c.sine) * 0x1p-16f);
    }
    EXPECT_EQ(call<int32_t>(coss_s16, 0), quarter);
    EXPECT_NEAR(call<int32_t>(static_0_80070A70, 0x4000), 65534, 2);
}

TEST_F(TrigTest, TableSineWithoutInterpolation) {
    struct Case {
        uint32_t angle;
        int32_t sine;
    };
    // The fraction is dropped here, so 0x1234 reads entry 0x123 as it stands. 0xD678 is 0x5678
    // with the sign bit set: the same mirrored entry 0x298, negated.
    const Case cases[] = {
        {0x0000, 2 * sine[0]},     {0x4000, 2 * sine[1023]},  {0x1234, 2 * sine[0x123]},  {0x8000, -2 * sine[0]},
        {0xC000, -2 * sine[1023]}, {0x5678, 2 * sine[0x298]}, {0xD678, -2 * sine[0x298]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(call<int32_t>(static_0_80070AD0, c.angle), c.sine);
        EXPECT_EQ(call<int32_t>(coss_2, c.angle - 0x4000), c.sine);
    }
}

TEST_F(TrigTest, ResultsAreSignExtendedInV0) {
    call<int32_t>(static_0_80070A70, 0xC000);
    // The angle has to give a negative result, since zero extension and sign extension look alike
    // for a positive one.
    EXPECT_EQ(ctx()->r2, static_cast<gpr>(static_cast<int64_t>(isin(0xC000))));
}

TEST_F(TrigTest, Atan2sQuarters) {
    // A non-zero first entry tells the added and the subtracted look-ups apart.
    arctan[0] = 3;
    // The array and the copy in emulated memory must change together, because the expected angles
    // come from the array.
    recomp::write_u16(rdram(), game::data::arctan_table, arctan[0]);
    struct Case {
        int32_t x, y;
        uint32_t angle;
    };
    // Angles run from the positive y axis towards positive x, so (1, 0) is a quarter turn. The
    // origin gives a plain 0 and not the first table entry, which the value 3 makes visible. Equal
    // magnitudes give ratio 2048, halved to entry 1024.
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0x4000u - arctan[0]},
        {0, 1, arctan[0]},
        {-1, 0, 0xC000u + arctan[0]},
        {0, -1, 0x8000u - arctan[0]},
        {5, 5, 0x4000u - arctan[1024]},
        {-5, -5, 0xC000u - arctan[1024]},
        // p < q: A[(1 * 2048 / 3) / 2] = A[341].
        {1, 3, arctan[341]},
        // x >= 0, y < 0: (p, q) = (3, 1), second branch.
        {1, -3, (0x8000u - arctan[341]) & 0xFFFF},
        // x < 0, y >= 0: (p, q) = (3, 1).
        {-1, 3, (0x10000u - arctan[341]) & 0xFFFF},
        // Extremes keep the quotient exact.
        {0x7FFFFFFF, 1, 0x4000u - arctan[0]},
        {INT32_MIN, INT32_MIN, 0xC000u - arctan[1024]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(call<uint32_t>(atan2s, c.x, c.y), c.angle);
    }
}

TEST_F(TrigTest, Arctan2fScalesAndRounds) {
    EXPECT_EQ(call<uint32_t>(arctan2_f, 1.0f, 1.0f), 0x4000u - arctan[1024]);
    // 0.002 * 255 = 0.51 rounds to 1; 0.001 * 255 = 0.255 rounds to 0.
    EXPECT_EQ(call<uint32_t>(arctan2_f, 0.002f, 0.001f), 0x4000u - arctan[0]);
    EXPECT_EQ(call<uint32_t>(arctan2_f, -1.0f, -1.0f), 0xC000u - arctan[1024]);
    // Both inputs round to 0, so this is the origin case and gives 0 although the ratio is 1.
    EXPECT_EQ(call<uint32_t>(arctan2_f, 0.001f, 0.001f), 0u);
}

TEST_F(TrigTest, SquareRoots) {
    EXPECT_EQ(call<int32_t>(fix32_sqrt, 4 << 16), 2 << 16);
    EXPECT_EQ(call<int32_t>(fix32_sqrt, 2 << 16), 92682); // sqrt(2) * 65536 = 92681.9
    EXPECT_EQ(call<int32_t>(fix32_sqrt, 0), 0);
    EXPECT_EQ(call<float>(bad_int_sqrt, 9), 3.0f);
    // The float's bits are also left in the integer result register.
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), std::bit_cast<uint32_t>(3.0f));
}

// Reference model of one generator step. From 0x80000001 the shifts give 0xC0000000 ^ 0x00001000 =
// 0xC0001000, and folding in the top 12 bits (0xC00) yields 0xC0001C00.
uint32_t next_state(uint32_t s) {
    const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(s) >> 1) ^ (s << 12);
    return r ^ (r >> 20);
}

class RandomTest : public TablesTest {
protected:
    uint32_t seed() const { return recomp::read_u32(rdram(), game::data::rng_seed); }
};

TEST_F(RandomTest, RangesAndSteps) {
    struct Case {
        int32_t min, max;
    };
    const Case cases[] = {{3, 3}, {0, 1}, {0, 255}, {-10, 10}, {100, 50000}, {INT32_MIN, INT32_MAX - 1}};
    uint32_t state = 0x80000001u; // bit 31 set: the arithmetic shift keeps it
    call(set_rng_seed, state);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        state = next_state(state);
        // Unsigned arithmetic keeps wide spans from overflowing: INT32_MIN to INT32_MAX - 1 gives
        // 0xFFFFFFFF.
        const uint32_t range = static_cast<uint32_t>(c.max) - static_cast<uint32_t>(c.min) + 1;
        const int32_t expected =
            static_cast<int32_t>(static_cast<uint32_t>(c.min) + (state - static_cast<uint32_t>(c.min)) % range);
        const int32_t got = call<int32_t>(rand_range, c.min, c.max);
        EXPECT_EQ(got, expected);
        EXPECT_GE(got, c.min);
        EXPECT_LE(got, c.max);
        // One call advances the state by one step, even for the range 3..3 with its single
        // possible result.
        EXPECT_EQ(seed(), state);
    }
    state = next_state(state);
    EXPECT_EQ(call<int32_t>(rand_range, 0, 1), static_cast<int32_t>(state & 1));
}

TEST_F(RandomTest, FullRangeReturnsTheStateInsteadOfTrapping) {
    call(set_rng_seed, 12345);
    // Here max - min + 1 wraps to 0, which cannot be used as a divisor. The pair (0, -1) wraps the
    // same way.
    const uint32_t state = next_state(12345);
    EXPECT_EQ(call<uint32_t>(rand_range, INT32_MIN, INT32_MAX), state);
    EXPECT_EQ(call<uint32_t>(rand_range, 0, -1), next_state(state));
}

TEST_F(RandomTest, SaveAndLoadRepeatTheSequence) {
    call(set_rng_seed, 0x1234567);
    EXPECT_EQ(call<int32_t>(get_rng_seed), 0x1234567);
    // Saving has to come before the draws. They move the live seed but not the saved one, so
    // loading rewinds the sequence.
    call(save_rng_seed);
    EXPECT_EQ(recomp::read_u32(rdram(), game::data::rng_seed_saved), 0x1234567u);
    const int32_t first = call<int32_t>(rand_range, 0, 1000);
    const int32_t second = call<int32_t>(rand_range, 0, 1000);
    call(load_rng_seed);
    EXPECT_EQ(call<int32_t>(get_rng_seed), 0x1234567);
    EXPECT_EQ(call<int32_t>(rand_range, 0, 1000), first);
    EXPECT_EQ(call<int32_t>(rand_range, 0, 1000), second);
}

} // namespace
