// Console memory addressing, the register record and Status writes, call tracking
// and the fatal traps.
#include <array>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "recomp.h"
#include "recomp/memory.h"
#include "recomp/memory_blocks.h"
#include "test_support/rdram_fixture.h"

namespace {

using test_support::RdramTest;

// Reads the host's byte as stored, without the address swizzle the MEM_ accessors apply.
uint8_t host_byte(uint8_t* rdram, uint32_t offset) { return rdram[offset]; }

// Console words are held in host byte order, so narrower accesses must change the address: a byte
// at offset n lies at host offset n ^ 3, a halfword at n ^ 2.
TEST_F(RdramTest, NarrowAccessesAreSwizzled) {
    uint8_t* rdram = this->rdram();
    const gpr base = recomp::sign_extend(0x80000000);

    // Console byte 1 lies at host byte 1 ^ 3 = 2.
    MEM_B(1, base) = 0x5A;
    EXPECT_EQ(host_byte(rdram, 2), 0x5A);

    // Console halfword 2 lies at host offset 2 ^ 2 = 0, where its two bytes are in host order.
    MEM_H(2, base) = static_cast<int16_t>(0xBEEF);
    uint16_t half;
    std::memcpy(&half, rdram + 0, 2);
    EXPECT_EQ(half, 0xBEEF);

    MEM_W(4, base) = 0x11223344;
    uint32_t word;
    std::memcpy(&word, rdram + 4, 4);
    EXPECT_EQ(word, 0x11223344u);

    // The same word read back byte by byte in console (big-endian) order.
    const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MEM_BU(4 + i, base), expected[i]);
    }
    // The address may be split between offset and base in any way: this is the byte read above as
    // offset 4.
    EXPECT_EQ(MEM_B(0, recomp::sign_extend(0x80000004)), 0x11);
    EXPECT_EQ(MEM_HU(6, base), 0x3344);
}

TEST_F(RdramTest, SignedAndUnsignedLoads) {
    uint8_t* rdram = this->rdram();
    const gpr base = recomp::sign_extend(0x80100000);
    // In console order the bytes are FF 80 FF FE, so each load below reads a value with its top
    // bit set, where sign and zero extension differ.
    MEM_W(0, base) = static_cast<int32_t>(0xFF80FFFE);
    EXPECT_EQ(MEM_B(0, base), -1);
    EXPECT_EQ(MEM_BU(1, base), 0x80);
    EXPECT_EQ(MEM_H(2, base), -2);
    EXPECT_EQ(MEM_HU(2, base), 0xFFFE);
    EXPECT_EQ(MEM_WU(0, base), 0xFF80FFFEu);
    // Negative offsets reach below the base register.
    EXPECT_EQ(MEM_W(-4, recomp::sign_extend(0x80100004)), static_cast<int32_t>(0xFF80FFFE));
}

TEST_F(RdramTest, TypedHelpersMatchGeneratedAccessors) {
    uint8_t* rdram = this->rdram();
    const uint32_t a = 0x80200010;
    // The high word goes to the lower address, as on a big-endian machine.
    recomp::write_u64(rdram, a, 0x0102030405060708ull);
    EXPECT_EQ(static_cast<uint32_t>(MEM_W(0, recomp::sign_extend(a))), 0x01020304u);
    EXPECT_EQ(static_cast<uint32_t>(MEM_W(4, recomp::sign_extend(a))), 0x05060708u);
    EXPECT_EQ(LD(0, recomp::sign_extend(a)), 0x0102030405060708ull);
    EXPECT_EQ(recomp::read_u8(rdram, a + 1), 0x02);
    EXPECT_EQ(recomp::read_u16(rdram, a + 6), 0x0708);
    recomp::write_f32(rdram, a, 1.5f);
    EXPECT_EQ(recomp::read_u32(rdram, a), 0x3FC00000u);
    // -2.0 is 0xC000000000000000, so the word at the lower address is 0xC0000000.
    recomp::write_f64(rdram, a, -2.0);
    EXPECT_EQ(recomp::read_u32(rdram, a), 0xC0000000u);
    EXPECT_EQ(recomp::read_f64(rdram, a), -2.0);
    recomp::write_s16(rdram, a + 2, -3);
    EXPECT_EQ(recomp::read_s16(rdram, a + 2), -3);
    EXPECT_EQ(MEM_H(2, recomp::sign_extend(a)), -3);
}

TEST_F(RdramTest, ByteStreamsKeepTheirWords) {
    const uint8_t stream[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03};
    // Seven bytes end in a partly filled word, so the copy has to place the last three one by one
    // in swizzled order.
    recomp::copy_to_rdram(rdram(), 0x80300000, stream, sizeof(stream));
    EXPECT_EQ(recomp::read_u32(rdram(), 0x80300000), 0xDEADBEEFu);
    EXPECT_EQ(recomp::read_u8(rdram(), 0x80300006), 0x03);
    uint8_t back[sizeof(stream)];
    recomp::copy_from_rdram(rdram(), 0x80300000, back, sizeof(back));
    EXPECT_EQ(std::memcmp(back, stream, sizeof(stream)), 0);
}

// Block reads give what one read per halfword gives, from any start and for any
// length, and write nothing past the count; block word stores land as word stores do.
TEST_F(RdramTest, BlocksMatchTheirSingleAccesses) {
    constexpr uint32_t base = 0x80300000;
    for (uint32_t i = 0; i < 32; ++i) {
        // The 32 bytes all differ, so a halfword read from the wrong place can't match by chance.
        recomp::write_u8(rdram(), base + i, static_cast<uint8_t>(0x81 + 7 * i));
    }
    // The even starts cover both halfword positions in a word, and the odd ones cover addresses
    // that aren't halfword-aligned. Counts 0 to 9 reach empty blocks and short heads and tails.
    for (const uint32_t start : {0u, 2u, 4u, 6u, 1u, 3u}) {
        for (size_t count = 0; count <= 9; ++count) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", count " << count);
            std::array<uint16_t, 10> block;
            // The array has one element more than the largest count, so block[count] always exists
            // and still holds 0xCCCC unless the read ran past its end.
            block.fill(0xCCCC);
            recomp::read_u16_block(rdram(), base + start, block.data(), count);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(block[i], recomp::read_u16(rdram(), base + start + 2 * static_cast<uint32_t>(i))) << i;
            }
            EXPECT_EQ(block[count], 0xCCCC);
            std::array<int16_t, 10> signed_block{};
            recomp::read_s16_block(rdram(), base + start, signed_block.data(), count);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(signed_block[i], recomp::read_s16(rdram(), base + start + 2 * static_cast<uint32_t>(i)));
            }
        }
    }
    const uint32_t words[] = {0x01020304, 0xA0B0C0D0, 0xFFEE0011};
    for (const uint32_t start : {0u, 2u, 1u}) {
        SCOPED_TRACE(start);
        // The block stores and the single stores go to separate areas, 0x40 bytes apart, and the
        // 12 bytes written to each are then compared.
        recomp::write_u32_block(rdram(), base + 0x40 + start, words, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_u32(rdram(), base + 0x80 + start + 4 * i, words[i]);
        }
        for (uint32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), base + 0x40 + start + i),
                      recomp::read_u8(rdram(), base + 0x80 + start + i));
        }
    }
}

// Unaligned loads and stores against the big-endian view: memory holds the bytes
// 00 11 22 33 44 55 66 77 at 0x80000100.
struct UnalignedCase {
    const char* name;
    // Added to the base register to give the address, which need not be aligned.
    uint32_t offset;
    uint64_t expected;
};

// Writes the same eight bytes before each test, so the stores of one test don't reach the next.
class UnalignedTest : public RdramTest {
protected:
    void SetUp() override {
        recomp::write_u64(rdram(), base, 0x0011223344556677ull);
    }
    static constexpr uint32_t base = 0x80000100;
    const gpr reg = recomp::sign_extend(base);
    // The old register value. Its bytes differ from those in memory, so a result shows which ones
    // were kept, and its upper half isn't the sign extension of its low word.
    static constexpr gpr initial = 0xAAAAAAAABBCCDDEEull;
};

TEST_F(UnalignedTest, WordLoads) {
    // lwl loads from the addressed byte to the end of its word into the top of the low word, and
    // keeps the rest. At +1 that is 11 22 33 followed by the old EE. The merged word is then
    // sign-extended, which replaces the old upper half.
    const UnalignedCase lwl[] = {
        {"lwl +0", 0, 0x0000000000112233ull},
        {"lwl +1", 1, 0x00000000112233EEull},
        {"lwl +3", 3, 0x0000000033CCDDEEull},
        {"lwl +5", 5, 0x00000000556677EEull},
    };
    for (const auto& c : lwl) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(do_lwl(rdram(), initial, c.offset, reg), c.expected);
    }
    // lwr loads from the start of the word up to the addressed byte into the low end. At +2 that
    // is 00 11 22 below the old BB, and BB has its top bit set, so the upper half becomes all
    // ones.
    const UnalignedCase lwr[] = {
        {"lwr +0", 0, 0xFFFFFFFFBBCCDD00ull},
        {"lwr +2", 2, 0xFFFFFFFFBB001122ull},
        {"lwr +3", 3, 0x0000000000112233ull},
        {"lwr +7", 7, 0x0000000044556677ull},
    };
    for (const auto& c : lwr) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(do_lwr(rdram(), initial, c.offset, reg), c.expected);
    }
    // The usual pair reads an unaligned word whole.
    gpr value = do_lwl(rdram(), 0, 1, reg);
    // lwl at 1 gave 11 22 33 and a zero byte. lwr must be handed that value, as it fills in only
    // the last byte, 44.
    value = do_lwr(rdram(), value, 4, reg);
    EXPECT_EQ(value, 0x0000000011223344ull);
    value = do_lwl(rdram(), 0, 3, reg);
    value = do_lwr(rdram(), value, 6, reg);
    EXPECT_EQ(value, 0x0000000033445566ull);
}

TEST_F(UnalignedTest, WordStores) {
    // swl stores the register's top three bytes, A1 B2 C3, at offsets 1 to 3 and leaves offset 0
    // alone.
    do_swl(rdram(), 1, reg, 0xA1B2C3D4);
    EXPECT_EQ(recomp::read_u32(rdram(), base), 0x00A1B2C3u);
    // swr stores the low two bytes, C3 D4, at offsets 0 and 1. B2 C3 remain from the store before,
    // so these two steps depend on their order.
    do_swr(rdram(), 1, reg, 0xA1B2C3D4);
    EXPECT_EQ(recomp::read_u32(rdram(), base), 0xC3D4B2C3u);
    // Pair storing an unaligned word.
    do_swl(rdram(), 5, reg, 0x01020304);
    // The swl put 01 02 03 at offsets 5 to 7, and this puts the last byte, 04, at offset 8 in the
    // next word. The 44 at offset 4 is untouched.
    do_swr(rdram(), 8, reg, 0x01020304);
    EXPECT_EQ(recomp::read_u32(rdram(), base + 4), 0x44010203u);
    EXPECT_EQ(recomp::read_u8(rdram(), base + 8), 0x04);
}

TEST_F(UnalignedTest, DoublewordLoadsAndStores) {
    // The doubleword forms work the same way over eight bytes: ldl at 3 takes the five bytes 33 to
    // 77 and keeps the low three of the register, and ldr at 2 takes three bytes and keeps the
    // upper five.
    EXPECT_EQ(do_ldl(rdram(), initial, 0, reg), 0x0011223344556677ull);
    EXPECT_EQ(do_ldl(rdram(), initial, 3, reg), 0x3344556677CCDDEEull);
    EXPECT_EQ(do_ldr(rdram(), initial, 7, reg), 0x0011223344556677ull);
    EXPECT_EQ(do_ldr(rdram(), initial, 2, reg), 0xAAAAAAAABB001122ull);

    do_sdl(rdram(), 2, reg, 0x8899AABBCCDDEEFFull);
    EXPECT_EQ(recomp::read_u64(rdram(), base), 0x00118899AABBCCDDull);
    // Stores the low three bytes, DD EE FF, at offsets 0 to 2. The 99 and what follows it come
    // from the sdl above.
    do_sdr(rdram(), 2, reg, 0x8899AABBCCDDEEFFull);
    EXPECT_EQ(recomp::read_u64(rdram(), base), 0xDDEEFF99AABBCCDDull);
}

TEST(StatusRegister, FrSwitchMovesOddRegisters) {
    recomp_context ctx;
    recomp_context_init(&ctx);
    ctx.f0.u64 = 0x11111111'22222222ull;
    ctx.f1.u64 = 0x33333333'44444444ull;
    EXPECT_EQ(ctx.f_odd[0], 0x11111111u) << "FR=0: f1 is the upper half of f0";

    // This bit of the status value selects FR=1. The write must also repoint f_odd, since odd
    // single registers are reached through that pointer.
    cop0_status_write(&ctx, 0x04000000);
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(ctx.f_odd[0], 0x44444444u) << "FR=1: f1 is the low half of its own slot";
    // Odd register n is f_odd[(n - 1) * 2] in both modes. For f3 that is index 4, two 8-byte slots
    // past the pointer, and only the pointer's start differs.
    EXPECT_EQ(&ctx.f_odd[(3 - 1) * 2], &ctx.f3.u32l);
    EXPECT_EQ(cop0_status_read(&ctx), 0x04000000u);

    // The same value again changes nothing.
    cop0_status_write(&ctx, 0x04000000);
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(ctx.f_odd, &ctx.f1.u32l);

    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(ctx.f_odd, &ctx.f0.u32h);
    EXPECT_EQ(&ctx.f_odd[(3 - 1) * 2], &ctx.f2.u32h);
}

TEST(StatusRegister, ReadSignExtends) {
    recomp_context ctx;
    recomp_context_init(&ctx);
    // Set directly, because cop0_status_write would end the process over the change to bit 0.
    ctx.status_reg = 0x80000001;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
}

TEST(TrapDeathTest, MessagesAndStatus) {
    // Traps print on standard output; death tests match standard error, so the
    // child redirects its stdout there first.
    const auto to_stderr = [] { std::fflush(stdout); dup2(2, 1); };
    // The value changes both the FR bit and bit 0. The message names only bit 0, the one that
    // isn't handled.
    EXPECT_EXIT(
        {
            to_stderr();
            recomp_context ctx;
            recomp_context_init(&ctx);
            cop0_status_write(&ctx, 0x04000001);
        },
        ::testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000001\n");
    EXPECT_EXIT(
        {
            to_stderr();
            switch_error("func_80012345", 0x80012360, 0x800A0000);
        },
        ::testing::ExitedWithCode(1),
        "Switch-case out of bounds in func_80012345 at 0x80012360 for jump table at 0x800A0000\n");
    EXPECT_EXIT(
        {
            to_stderr();
            do_break(0x80001234);
        },
        ::testing::ExitedWithCode(1), "Encountered break at original vram 0x80001234\n");
}

// Pushes one entry per level and pops it on the way back. The address carries the remaining count.
void recurse(uint32_t remaining) {
    recomp_enter_function("recurse", 0x80001000 + remaining);
    if (remaining > 1) {
        recurse(remaining - 1);
    }
    recomp_exit_function();
}

TEST(CallStack, DeepRecursionSpansBlocksAndUnwinds) {
    // The absolute indices used below hold only if the stack starts empty.
    ASSERT_EQ(recomp::call_stack_depth(), 0u);
    uint32_t deepest = 0;
    recomp::GameFunc innermost{};
    struct Probe {
        // Results go out through references because a local struct can't use the enclosing
        // function's variables.
        static void run(uint32_t remaining, uint32_t& deepest, recomp::GameFunc& innermost) {
            recomp_enter_function("recurse", 0x80001000 + remaining);
            if (remaining > 1) {
                run(remaining - 1, deepest, innermost);
            } else {
                deepest = recomp::call_stack_depth();
                innermost = recomp::call_stack_entry(deepest - 1);
                // Entries of the first block are still in place.
                EXPECT_EQ(recomp::call_stack_entry(0).vram, 0x80001000u + 300);
                // Index i was pushed with 300 - i levels remaining, so index 255 holds 45 and
                // index 256 holds 44.
                EXPECT_EQ(recomp::call_stack_entry(255).vram, 0x80001000u + 300 - 255);
                EXPECT_EQ(recomp::call_stack_entry(256).vram, 0x80001000u + 300 - 256);
            }
            recomp_exit_function();
        }
    };
    Probe::run(300, deepest, innermost);
    EXPECT_EQ(deepest, 300u);
    EXPECT_STREQ(innermost.name, "recurse");
    EXPECT_EQ(innermost.vram, 0x80001001u);
    EXPECT_EQ(recomp::call_stack_depth(), 0u);
    // A second, deeper pass reuses the blocks.
    recurse(600);
    EXPECT_EQ(recomp::call_stack_depth(), 0u);
}

TEST(CallStack, EachThreadHasItsOwn) {
    recomp_enter_function("outer", 0x80000400);
    // Starts at a value the thread can't produce, so a store that never happened would be noticed.
    uint32_t other_depth = 99;
    std::thread other([&] {
        recomp_enter_function("other", 0x80000800);
        other_depth = recomp::call_stack_depth();
        recomp_exit_function();
    });
    // The join must come before other_depth is read, as nothing else orders the two threads.
    other.join();
    EXPECT_EQ(other_depth, 1u);
    EXPECT_EQ(recomp::call_stack_depth(), 1u);
    EXPECT_EQ(recomp::call_stack_entry(0).vram, 0x80000400u);
    // Leaves this thread's stack empty again for tests that expect depth 0.
    recomp_exit_function();
}

TEST(Reservation, ShapeOfTheMapping) {
    test_support::Rdram memory;
    uint8_t* rdram = memory.get();
    // The last byte of the 512 MiB is writable; the game sees 8 MiB of it.
    rdram[recomp::rdram_accessible_size - 1] = 1;
    EXPECT_EQ(rdram[recomp::rdram_accessible_size - 1], 1);
    EXPECT_EQ(recomp::rdram_game_size, 0x800000u);
    // The first byte past the accessible range must fault. The write runs in a child process, so
    // the crash doesn't end the test program.
    EXPECT_DEATH(
        { rdram[recomp::rdram_accessible_size] = 1; }, "");
}

} // namespace
