// The game's string routines and its formatter: tables of format, arguments and the
// exact bytes written, the spacing codes, and the bound on the output.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "format_support.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace string_format_test {

namespace {

using game_test::ArgList;
using game_test::get_c_string;
using game_test::put_string;

// Exercises the formatter and string routines on emulated memory. The fixture plants the digit
// tables and stock strings that the formatter reads; format then stores a format and its argument
// list, calls vsprintf_recomp and leaves the text in this buffer. Table tests check the text and
// the returned length together. Capacity tests call game::format_bounded directly and watch guard
// words placed right after the allowed bytes. The spacing-code setting also lives in emulated
// memory and holds from one call to the next until it is set again.
constexpr uint32_t buffer = 0x80200000;
// Only 0x1000 bytes lie between buffer and the format, so longer output would overwrite the format
// while it is being read.
constexpr uint32_t format_address = 0x80201000;
constexpr uint32_t list_address = 0x80210000;
constexpr uint32_t strings_address = 0x80220000;

class StringFormatTest : public test_support::RdramTest {
protected:
    StringFormatTest() {
        put_string(rdram(), game::data::itoa_digits_lower, "0123456789abcdef");
        put_string(rdram(), game::data::itoa_digits_upper, "0123456789ABCDEF");
        put_string(rdram(), game::data::sprintf_empty_text, "");
        put_string(rdram(), game::data::sprintf_null_string, "(null)");
        put_string(rdram(), game::data::sprintf_null_pointer, "(nil)");
    }

    // The returned length leaves out the terminator.
    int32_t format(const std::string& text, const std::function<void(ArgList&)>& fill) {
        put_string(rdram(), format_address, text);
        ArgList args(rdram(), list_address, strings_address);
        fill(args);
        return call<int32_t>(vsprintf_recomp, buffer, format_address, args.address());
    }
};

struct Case {
    const char* format;
    std::function<void(ArgList&)> args;
    std::string expected;
};

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Points where this formatter has its own behaviour: %g, %G, %F and unknown letters print nothing
// and take no argument, so in "%g|%d" the 12 goes to %d. "%.f" falls back to six decimals. %f
// drops the sign of -0.0 but %e keeps it. A precision cancels zero padding, so %08.3d of 5 gives
// five spaces and 005. A null string prints as (null), but as nothing when the precision is 3, too
// short for the whole word. %hf reads one 32-bit float word: 0x3FC00000 is 1.5.
const Case plain_cases[] = {
    {"a%%b", [](ArgList&) {}, "a%b"},
    {"%d|%.0d|%#x|%#o|%o", [](ArgList& a) { a.i32(0).i32(0).i32(0).i32(0).i32(8); }, "0||0x0|0|10"},
    {"%d|%5d|%-5d|%05d|%+d|% d", [](ArgList& a) { a.i32(u(-42)).i32(42).i32(42).i32(u(-42)).i32(3).i32(3); },
     "-42|   42|42   |-0042|+3| 3"},
    {"%*d|%*d|%.*d|%.*d", [](ArgList& a) { a.i32(u(-5)).i32(7).i32(3).i32(7).i32(3).i32(7).i32(u(-2)).i32(7); },
     "7    |  7|007|7"},
    {"%.3d|%08.3d|%-08d|%#08x", [](ArgList& a) { a.i32(5).i32(5).i32(5).i32(255); }, "005|     005|5       |0x0000ff"},
    {"%u|%x|%X|%#X|%+u", [](ArgList& a) { a.i32(u(-1)).i32(0xBEEF).i32(0xBEEF).i32(1).i32(1); },
     "4294967295|beef|BEEF|0X1|1"},
    {"%hd|%hu|%ld|%lld|%Ld|%qx|%Zd|%Zlx",
     [](ArgList& a) {
         // Each argument must have the size its length modifier reads, or the later ones shift. h,
         // l and plain Z take one word here, while ll, L, q and Zl take 64 bits. %hd keeps the low
         // half of 0x18000, giving -32768.
         a.i32(0x18000)
             .i32(0x1FFFF)
             .i32(u(-1))
             .i64(0x123456789ull)
             .i64(~0ull)
             .i64(0xABCDEF012ull)
             .i32(9)
             .i64(0x100000000ull);
     },
     "-32768|65535|-1|4886718345|-1|abcdef012|9|100000000"},
    {"%p|%+p|%8p|%-7p|", [](ArgList& a) { a.i32(0x80001234).i32(16).i32(0).i32(0); },
     "0x80001234|+0x10|   (nil)|(nil)  |"},
    {"[%c|%3c|%03c|%-3c]", [](ArgList& a) { a.i32('A').i32('B').i32('C').i32(0x144); }, "[A|  B|00C|D  ]"},
    {"[%s|%.3s|%6s|%-6s|%s|%.3s|%.6s]",
     [](ArgList& a) { a.str("text").str("quillmoor").str("ab").str("ab").i32(0).i32(0).i32(0); },
     "[text|qui|    ab|ab    |(null)||(null)]"},
    {"%g|%d", [](ArgList& a) { a.i32(12); }, "|12"},
    {"%F%G|%y%d", [](ArgList& a) { a.i32(3); }, "|3"},
    {"%f|%.f|%.2f|%.0f|%#.0f", [](ArgList& a) { a.f64(1.5).f64(0.25).f64(3.14159).f64(2.5).f64(2.0); },
     "1.500000|0.250000|3.14|3|2."},
    {"%f|%e|%+f|% f", [](ArgList& a) { a.f64(-0.0).f64(-0.0).f64(1.0).f64(1.0); },
     "0.000000|-0.000000e+00|+1.000000| 1.000000"},
    {"%e|%E|%.2e|%.0e", [](ArgList& a) { a.f64(0.0).f64(12345.678).f64(-9.999).f64(5.0); },
     "0.000000e+00|1.234568E+04|-1.00e+01|5e+00"},
    {"%e|%14e|%-14e|", [](ArgList& a) { a.f64(1.0e-150).f64(1.0e-150).f64(2e100); },
     "1.000000e-150| 1.000000e-150|2.000000e+100 |"},
    {"%8.2f|%-8.2f|%08.2f|%+08.2f", [](ArgList& a) { a.f64(-1.5).f64(1.5).f64(-1.5).f64(1.5); },
     "   -1.50|1.50    |-0001.50|+0001.50"},
    {"%hf|%he", [](ArgList& a) { a.i32(0x3FC00000).i32(0x40200000); }, "1.500000|2.500000e+00"},
    {"%f", [](ArgList& a) { a.f64(123456789.0); }, "123456789.000000"},
};

TEST_F(StringFormatTest, FormatsByteExact) {
    for (const Case& c : plain_cases) {
        SCOPED_TRACE(c.format);
        const int32_t n = format(c.format, c.args);
        EXPECT_EQ(get_c_string(rdram(), buffer), c.expected);
        EXPECT_EQ(n, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(StringFormatTest, SpacingCodesWrapEveryConversion) {
    call(sprintfSetSpacingCodes, 1);
    EXPECT_EQ(recomp::read_s32(rdram(), game::data::sprintf_spacing_codes), 1);
    // Numeric conversions are wrapped in \x84 and \x83; %s, %c and %p get only the closing \x83,
    // and %% gets neither. The empty %g still leaves its \x83, and 1.25 passes on to %.1f, which
    // rounds it to 1.3. The literals are split because a hex escape would swallow the digits after
    // it.
    const Case cases[] = {
        {"%d", [](ArgList& a) { a.i32(42); },
         "\x84"
         "42\x83"},
        {"x%s%%", [](ArgList& a) { a.str("ab"); }, "xab\x83%"},
        {"%c%g%.1f|%p", [](ArgList& a) { a.i32('Q').f64(1.25).i32(0); },
         "Q\x83\x83\x84"
         "1.3\x83|(nil)\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const int32_t n = format(c.format, c.args);
        EXPECT_EQ(get_c_string(rdram(), buffer), c.expected);
        EXPECT_EQ(n, static_cast<int32_t>(c.expected.size()));
    }
    constexpr uint32_t target = 0x80230000;
    // The stored 3 is the opening marker, the digit 7 and the closing marker.
    format("%d%n", [](ArgList& a) { a.i32(7).i32(target); });
    EXPECT_EQ(recomp::read_u32(rdram(), target), 3u); // the markers count
    // Switching the codes off must bring back plain output: "42" is 2 characters, where the
    // wrapped form has 4.
    call(sprintfSetSpacingCodes, 0);
    EXPECT_EQ(format("%d", [](ArgList& a) { a.i32(42); }), 2);
}

TEST_F(StringFormatTest, SprintfTakesItsArgumentsFromRegistersAndStack) {
    put_string(rdram(), format_address, "%s=%d,%d,%d");
    put_string(rdram(), strings_address, "v");
    // Under the MIPS o32 convention, four argument words travel in registers: the buffer, the
    // format, the string and 1. The values 2 and 3 come from the stack.
    EXPECT_EQ(call<int32_t>(sprintf_recomp, buffer, format_address, strings_address, 1, 2, 3), 7);
    EXPECT_EQ(get_c_string(rdram(), buffer), "v=1,2,3");
    put_string(rdram(), format_address, "%.2f %d");
    // The double 0.5 fills the remaining register pair, so 9 is the first argument read from the
    // stack.
    EXPECT_EQ(call<int32_t>(sprintf_recomp, buffer, format_address, 0.5, 9), 6);
    EXPECT_EQ(get_c_string(rdram(), buffer), "0.50 9");
}

TEST_F(StringFormatTest, BoundedCoreStopsAtItsCapacity) {
    put_string(rdram(), format_address, "%s-%d");
    ArgList args(rdram(), list_address, strings_address);
    args.str("abcdef").i32(12345);
    recomp::write_u32(rdram(), buffer + 8, 0xA5A5A5A5);
    // The capacity counts the terminator, so 8 bytes hold 7 characters. The result is the length
    // written, not the 12 that the full text needs. The same list serves the second call with room
    // to spare.
    EXPECT_EQ(game::format_bounded(rdram(), ctx(), buffer, 8, format_address, args.address()), 7);
    EXPECT_EQ(get_c_string(rdram(), buffer), "abcdef-");
    EXPECT_EQ(recomp::read_u32(rdram(), buffer + 8), 0xA5A5A5A5u);
    EXPECT_EQ(game::format_bounded(rdram(), ctx(), buffer, 64, format_address, args.address()), 12);
    EXPECT_EQ(get_c_string(rdram(), buffer), "abcdef-12345");
}

TEST_F(StringFormatTest, VsprintfStopsAtTheEndOfConsoleMemory) {
    // vsprintf takes no capacity, so the end of memory is its bound. Four bytes remain; of the 100
    // columns requested, 3 are written and the NUL takes the last byte.
    const uint32_t near_end = game::data::rdram_end - 4;
    put_string(rdram(), format_address, "%*d");
    ArgList args(rdram(), list_address, strings_address);
    args.i32(100).i32(1);
    EXPECT_EQ(call<int32_t>(vsprintf_recomp, near_end, format_address, args.address()), 3);
    EXPECT_EQ(recomp::read_u8(rdram(), near_end + 3), 0);
}

TEST_F(StringFormatTest, StringRoutines) {
    put_string(rdram(), 0x80240000, "QuillMoor");
    put_string(rdram(), 0x80240100, "quillmoor");
    put_string(rdram(), 0x80240200, "quill");
    put_string(rdram(), 0x80240300, "quilm");
    put_string(rdram(), 0x80240400, "[");
    put_string(rdram(), 0x80240500, "{");
    // Comparisons answer exactly -1, 0 or 1, and a prefix sorts before the longer string.
    EXPECT_EQ(call<int32_t>(strcasecmp_recomp, 0x80240000, 0x80240100), 0);
    EXPECT_EQ(call<int32_t>(strcasecmp_recomp, 0x80240200, 0x80240100), -1);
    EXPECT_EQ(call<int32_t>(strcasecmp_recomp, 0x80240100, 0x80240200), 1);
    // '[' and '{' differ by 0x20, just as upper and lower case letters do, so folding that bit
    // without a letter check would make them equal.
    EXPECT_EQ(call<int32_t>(strcasecmp_recomp, 0x80240400, 0x80240500), -1); // '{' is not folded
    EXPECT_EQ(call<int32_t>(strncasecmp_recomp, 0x80240200, 0x80240300, 4), 0);
    EXPECT_EQ(call<int32_t>(strncasecmp_recomp, 0x80240200, 0x80240300, 5), -1);
    EXPECT_EQ(call<int32_t>(strncasecmp_recomp, 0x80240200, 0x80240300, 0), 0);
    EXPECT_EQ(call<uint32_t>(strcpy_recomp, buffer, 0x80240200), buffer);
    EXPECT_EQ(call<uint32_t>(strcat_recomp, buffer, 0x80240000), buffer);
    EXPECT_EQ(get_c_string(rdram(), buffer), "quillQuillMoor");
    // Only the low byte of 0x17A is stored, 'z', at offsets 1 to 3.
    EXPECT_EQ(call<uint32_t>(memset_recomp, buffer + 1, 0x17A, 3), buffer + 1);
    EXPECT_EQ(get_c_string(rdram(), buffer), "qzzzlQuillMoor");
}

TEST_F(StringFormatTest, ItoaWritesDigitsBeforeTheEnd) {
    // Digits are written backwards from end, and the result is the address of the first one. Zero
    // writes none and returns end, so a caller that wants "0" must add it. The last argument
    // selects the upper-case digits.
    const uint32_t end = 0x80250020;
    EXPECT_EQ(call<uint32_t>(_itoa, uint64_t{0}, end, 10u, 0), end);
    EXPECT_EQ(call<uint32_t>(_itoa, uint64_t{0xABCDEF0123ull}, end, 16u, 1), end - 10);
    EXPECT_EQ(game_test::get_string(rdram(), end - 10, 10), "ABCDEF0123");
    EXPECT_EQ(call<uint32_t>(_itoa, ~uint64_t{0}, end, 10u, 0), end - 20);
    EXPECT_EQ(game_test::get_string(rdram(), end - 20, 20), "18446744073709551615");
}

} // namespace

namespace {

// Random formats (from a fixed seed) over arguments that all point at a scratch
// string: the bounded core never writes past its capacity, and always ends with a NUL.
TEST_F(StringFormatTest, RandomFormatsStayInsideTheCapacity) {
    // Unlike the SDK test, this alphabet includes '*'. Its width is then one of the list's
    // addresses: 0x80220000 is negative as a signed word and asks for over two billion
    // left-justified columns, which the capacity must cut short.
    constexpr char alphabet[] = "%%%%-+ #0*.123456789hlLqZdiuoxXpcsnfeEgGab\n";
    constexpr uint32_t capacity = 48;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    put_string(rdram(), strings_address, "scratch text");
    // 64 words cover the longest text, 24 characters, even at two words per character. The
    // addresses start at the first four letters of the scratch string, so %s sees different
    // lengths.
    for (uint32_t i = 0; i < 64; ++i) {
        recomp::write_u32(rdram(), list_address + 4 * i, strings_address + (i % 4));
    }
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const uint32_t length = 1 + next() % 24;
        for (uint32_t i = 0; i < length; ++i) {
            text.push_back(alphabet[next() % (sizeof(alphabet) - 1)]);
        }
        SCOPED_TRACE(text);
        put_string(rdram(), format_address, text);
        // Fresh guard words each round tie a failure to the format in the trace. The capacity of
        // 48 is a multiple of 4, so the first guard starts exactly at the first forbidden byte.
        for (uint32_t i = 0; i < 16; ++i) {
            recomp::write_u32(rdram(), buffer + capacity + 4 * i, 0x5A5A5A5A);
        }
        const int32_t n = game::format_bounded(rdram(), ctx(), buffer, capacity, format_address, list_address);
        ASSERT_GE(n, 0);
        // The result must stay below the capacity because one byte is kept for the NUL, checked
        // next at offset n.
        ASSERT_LT(n, static_cast<int32_t>(capacity));
        ASSERT_EQ(recomp::read_u8(rdram(), buffer + static_cast<uint32_t>(n)), 0);
        for (uint32_t i = 0; i < 16; ++i) {
            ASSERT_EQ(recomp::read_u32(rdram(), buffer + capacity + 4 * i), 0x5A5A5A5Au);
        }
    }
}

} // namespace

} // namespace string_format_test
