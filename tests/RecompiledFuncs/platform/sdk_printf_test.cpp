// The SDK's formatted output: a table of format, arguments and the exact bytes given
// to the output routine, plus the output routine's refusal and the 'n' count.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "format_support.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

using game_test::ArgList;

// Drives _Printf with a host function as its output routine. The fixture replaces the global
// function lookup so that this address resolves to collect, which appends the pieces it receives
// to output. print puts the format and argument list into emulated memory and returns the
// routine's count, which tests compare with the collected text. Because collect is a plain
// function, output and calls_left live outside the fixture; the constructor resets them for each
// test, and tests that print repeatedly clear output between calls.
constexpr uint32_t output_routine = 0x80300000; // no game function lives there
constexpr uint32_t format_address = 0x80200000;
constexpr uint32_t list_address = 0x80210000;
constexpr uint32_t strings_address = 0x80220000;

std::string output;
// Starting at -1, the countdown moves away from 0, so no call is refused unless a test sets a
// limit.
int32_t calls_left = -1; // the output routine refuses once this reaches 0

void collect(uint8_t* rdram, recomp_context* ctx) {
    // print passes 1 as this argument, so argument + 1 is nonzero and reads as acceptance, while 0
    // means refusal.
    const uint32_t argument = recomp::arg<uint32_t>(ctx, 0);
    if (calls_left == 0) {
        recomp::set_result(ctx, uint32_t{0});
        return;
    }
    --calls_left;
    // The piece's length comes from the third argument, not from a terminator.
    output += game_test::get_string(rdram, recomp::arg<uint32_t>(ctx, 1), recomp::arg<uint32_t>(ctx, 2));
    recomp::set_result(ctx, argument + 1);
}

recomp_func_ptr lookup(uint32_t vram) { return vram == output_routine ? collect : nullptr; }

class SdkPrintfTest : public test_support::RdramTest {
protected:
    // The initializer list runs before the body, so saved_ holds the earlier lookup. The
    // destructor must put it back because the pointer is global and outlives the fixture.
    SdkPrintfTest() : saved_(game::external::lookup_function) {
        game::external::lookup_function = lookup;
        game_test::install_format_data(rdram());
        output.clear();
        calls_left = -1;
    }
    ~SdkPrintfTest() override { game::external::lookup_function = saved_; }

    int32_t print(const std::string& format, const std::function<void(ArgList&)>& fill) {
        game_test::put_string(rdram(), format_address, format);
        ArgList args(rdram(), list_address, strings_address);
        fill(args);
        return call<int32_t>(_Printf, output_routine, uint32_t{1}, format_address, args.address());
    }

    game::external::FunctionLookup saved_;
};

struct Case {
    const char* format;
    std::function<void(ArgList&)> args;
    std::string expected;
};

// ArgList takes unsigned words; -42 becomes 0xFFFFFFD6 and the formatter reads the same bits as
// signed again.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

TEST_F(SdkPrintfTest, FormatsFieldsByteExact) {
    // Rows whose results are easy to get wrong: %hd keeps the low 16 bits, so 0x18000 gives
    // 0x8000, or -32768. %p prints the address sign-extended to 64 bits. %c uses the low byte, so
    // 0x142 is 'B'. A negative '*' width justifies left, and a negative '*' precision counts as
    // none given. %.0f rounds 2.5 up to 3. A written width of 12345 yields 1234 characters, as its
    // fifth digit no longer counts.
    const Case cases[] = {
        {"plain text", [](ArgList&) {}, "plain text"},
        {"%d|%i|%5d|%-5d|%05d", [](ArgList& a) { a.i32(u(-42)).i32(7).i32(42).i32(42).i32(u(-42)); },
         "-42|7|   42|42   |-0042"},
        {"%+d|% d|%.3d|%.0d|%d", [](ArgList& a) { a.i32(5).i32(5).i32(7).i32(0).i32(0); }, "+5| 5|007||0"},
        {"%hd|%hu|%ld|%lld", [](ArgList& a) { a.i32(0x18000).i32(0x1FFFF).i32(u(-1)).i64(0x123456789ull); },
         "-32768|65535|-1|4886718345"},
        {"%u|%o|%x|%X", [](ArgList& a) { a.i32(u(-1)).i32(8).i32(255).i32(0xBEEF); }, "4294967295|10|ff|BEEF"},
        {"%#x|%#o|%#X|%#x", [](ArgList& a) { a.i32(255).i32(8).i32(255).i32(0); }, "0xff|010|0XFF|0x0"},
        {"%p", [](ArgList& a) { a.i32(0x80001234); }, "ffffffff80001234"},
        {"%c%c|%3c|%%|%y", [](ArgList& a) { a.i32('A').i32(0x142).i32(0x301); }, "AB|  \x01|%|y"},
        {"[%s|%.3s|%6s|%-6s]", [](ArgList& a) { a.str("text").str("quillmoor").str("ab").str("ab"); },
         "[text|qui|    ab|ab    ]"},
        {"%*d|%*d|%.*d|%.*d", [](ArgList& a) { a.i32(4).i32(1).i32(u(-4)).i32(2).i32(3).i32(9).i32(u(-1)).i32(9); },
         "   1|2   |009|9"},
        {"%5.2f", [](ArgList& a) { a.f64(3.14159); }, " 3.14"},
        {"%f|%.0f|%#.0f|%.f", [](ArgList& a) { a.f64(1.5).f64(2.5).f64(2.0).f64(0.25); }, "1.500000|3|2.|0"},
        {"%f|%f|%.2f", [](ArgList& a) { a.f64(-0.0).f64(0.0005).f64(999.996); }, "-0.000000|0.000500|1000.00"},
        {"%f", [](ArgList& a) { a.f64(1e20); }, "100000000000000000000.000000"},
        {"%e|%E|%.2e", [](ArgList& a) { a.f64(0.0).f64(12345.678).f64(-9.999); },
         "0.000000e+00|1.234568E+04|-1.00e+01"},
        {"%e|%e", [](ArgList& a) { a.f64(1e300).f64(1.5e-150); }, "1.000000e+300|1.500000e-150"},
        {"%g|%g|%g|%G", [](ArgList& a) { a.f64(1e-5).f64(100000.0).f64(1234567.0).f64(0.0001); },
         "1e-05|100000|1.23457e+06|0.0001"},
        {"%g|%#g|%.0g", [](ArgList& a) { a.f64(0.5).f64(0.5).f64(25.0); }, "0.5|0.500000|3e+01"},
        {"%010.3f|%-8.1f|%+.1e", [](ArgList& a) { a.f64(-3.5).f64(2.25).f64(5.0); }, "-00003.500|2.3     |+5.0e+00"},
        {"%f|%e",
         [](ArgList& a) {
             // Negating the NaN sets its sign bit, which the formatter shows as a minus.
             a.f64(std::numeric_limits<double>::infinity()).f64(-std::numeric_limits<double>::quiet_NaN());
         },
         "Inf|-NaN"},
        {"%012345d", [](ArgList& a) { a.i32(1); }, std::string(1233, '0') + "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        output.clear();
        const int32_t count = print(c.format, c.args);
        EXPECT_EQ(output, c.expected);
        EXPECT_EQ(count, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(SdkPrintfTest, HugeWidthIsOutputInPieces) {
    // A width taken from an argument is not cut to four digits like a written one: 99999 spaces,
    // then the digit, which must come last.
    EXPECT_EQ(print("%*d", [](ArgList& a) { a.i32(100000).i32(5); }), 100000);
    EXPECT_EQ(output.size(), 100000u);
    EXPECT_EQ(output.back(), '5');
}

TEST_F(SdkPrintfTest, OutputRoutineReturningZeroStops) {
    calls_left = 2;
    // The digit 7 is the third piece and is refused, so "cd" and the string are not reached. The
    // result counts the accepted characters, 2 + 4, and is not an error value.
    EXPECT_EQ(print("ab%5dcd%s", [](ArgList& a) { a.i32(7).str("x"); }), 6); // "ab", four spaces, refused
    EXPECT_EQ(output, "ab    ");
}

TEST_F(SdkPrintfTest, StoresTheCountSoFar) {
    constexpr uint32_t target = 0x80230000;
    // Filling the slots with ones makes the width of each store visible. %hn writes two bytes,
    // leaving 0xFFFF just after them, while %Ln must replace all eight. %n itself outputs nothing,
    // so %hn also stores 3, and "12" raises the count to 5.
    recomp::write_u64(rdram(), target, ~0ull);
    recomp::write_u64(rdram(), target + 8, ~0ull);
    recomp::write_u64(rdram(), target + 16, ~0ull);
    print("abc%n%hn12%Ln", [](ArgList& a) { a.i32(target).i32(target + 8).i32(target + 16); });
    EXPECT_EQ(recomp::read_u32(rdram(), target), 3u);
    EXPECT_EQ(recomp::read_u16(rdram(), target + 8), 3u);
    EXPECT_EQ(recomp::read_u16(rdram(), target + 10), 0xFFFFu);
    EXPECT_EQ(recomp::read_u64(rdram(), target + 16), 5u);
}

TEST_F(SdkPrintfTest, FormatEndingInsideAConversionStops) {
    EXPECT_EQ(print("ab%-5", [](ArgList&) {}), 2);
    EXPECT_EQ(output, "ab");
}

TEST_F(SdkPrintfTest, KeepsTheCallersSavedRegisters) {
    // r16 and r20 are the callee-saved s0 and s4, so a called routine that uses them must restore
    // them. The format takes both the integer and the floating-point path.
    ctx()->r16 = 0x1111, ctx()->r20 = 0x5555;
    print("%d %e", [](ArgList& a) { a.i32(1).f64(2.0); });
    EXPECT_EQ(ctx()->r16, 0x1111u);
    EXPECT_EQ(ctx()->r20, 0x5555u);
}

} // namespace

namespace {

// Random formats (from a fixed seed): the count returned is always what the output
// routine received, and the caller's stack below sp is given back unchanged.
TEST_F(SdkPrintfTest, RandomFormatsCountWhatTheyOutput) {
    constexpr char alphabet[] = "%%%%-+ #0.123456789hlLdiuoxXpcsnfeEgGab"; // no '*': every word is an address
    uint32_t seed = 777;
    // The low bits of this generator repeat quickly, so only the high half is used. The fixed seed
    // gives the same formats on every run.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    game_test::put_string(rdram(), strings_address, "scratch");
    const auto sp = static_cast<uint32_t>(ctx()->r29);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        const uint32_t length = 1 + next() % 20;
        for (uint32_t i = 0; i < length; ++i) {
            // Subtracting 1 keeps the array's terminator out of the text.
            text.push_back(alphabet[next() % (sizeof(alphabet) - 1)]);
        }
        SCOPED_TRACE(text);
        recomp::write_u32(rdram(), sp - 4, 0xC0FFEE00);
        output.clear();
        const int32_t count = print(text, [&](ArgList& a) {
            // Every word is also a valid address ('s' and 'n' follow them) in the string area.
            for (uint32_t i = 0; i < 24; ++i) {
                // Twenty characters hold at most ten conversions, so 24 words suffice even if each
                // takes a 64-bit pair. An 'n' may overwrite the string area, which is why rounds
                // compare the count with the output and not with fixed text.
                a.i32(i % 3 == 0 ? strings_address : strings_address + (next() & 0xFFF));
            }
        });
        ASSERT_EQ(count, static_cast<int32_t>(output.size()));
        ASSERT_EQ(recomp::read_u32(rdram(), sp - 4), 0xC0FFEE00u);
    }
}

} // namespace
