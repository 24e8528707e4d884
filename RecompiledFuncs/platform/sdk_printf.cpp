// The console SDK's formatted-output engine: `_Printf` scans the format and hands
// text to an output routine; its field formatter fills a field record that says how
// the field is laid out (prefix, zeros, two text parts and more zeros), with the
// integer digits from `_Litob` and the floating-point digits from `_Ldtob` and its
// layout step `_Genld`. The record lives on the console stack in `_Printf`'s frame.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s32;
using recomp::write_u8;

namespace {

using namespace game::data;

// Field record.
constexpr uint32_t field_value = 0x00;
// The prefix lives in its own buffer and is not reached through this address. Both text parts are
// read from here, the second starting right where the first ends, at text plus `field_text1`.
constexpr uint32_t field_text = 0x08;
// From here to `field_zeros2` the words are lengths in the order the parts are printed: prefix,
// zeros, first text, zeros, second text, zeros.
constexpr uint32_t field_prefix = 0x0C;
constexpr uint32_t field_zeros0 = 0x10;
constexpr uint32_t field_text1 = 0x14;
constexpr uint32_t field_zeros1 = 0x18;
constexpr uint32_t field_text2 = 0x1C;
constexpr uint32_t field_zeros2 = 0x20;
// Negative means that no precision was given, which is different from an explicit 0.
constexpr uint32_t field_precision = 0x24;
constexpr uint32_t field_width = 0x28;
// Running total of characters accepted by the output routine over the whole `_Printf` call. The
// field formatter leaves it alone when it clears the lengths, and `%n` reads it.
constexpr uint32_t field_count = 0x2C;
constexpr uint32_t field_flags = 0x30;
constexpr uint32_t field_qualifier = 0x34;
constexpr uint32_t field_record_size = 0x38;

// `_Printf` builds the flag word from the entries of `printf_flag_bits`, so these values must
// agree with that table.
constexpr uint32_t flag_space = 1, flag_plus = 2, flag_minus = 4, flag_alternate = 8, flag_zero = 16;

// Holds the prefix and, right behind it, the converted digits of a number. Strings are printed
// from where they are and do not use it.
constexpr uint32_t prefix_buffer_size = 32;
// Longest run handed over in one piece, so `printf_spaces` and `printf_zeros` must each hold at
// least this many characters.
constexpr int32_t pad_piece = 32;
// Checked before a digit is added, so a number can still pass it once: 998 followed by 9 gives
// 9989, and from then on digits are skipped. This keeps the multiplication by ten far from
// overflow.
constexpr int32_t width_digit_limit = 999;
// The longest case is a 64-bit value in octal, 22 digits.
constexpr uint32_t litob_buffer_size = 24;
// Digits come in groups of eight behind one spare '0'. A request for 19 digits takes three groups,
// so at most 25 bytes are used.
constexpr uint32_t ldtob_buffer_size = 32;
constexpr int32_t ldtob_max_digits = 19;

// One field record by console address.
class Field {
public:
    // Holds no copy of the record. Each access goes to console memory, so routines that build
    // their own `Field` on the same address see each other's changes.
    Field(uint8_t* rdram, uint32_t address) : rdram_(rdram), address_(address) {}
    int32_t get(uint32_t offset) const { return read_s32(rdram_, address_ + offset); }
    void set(uint32_t offset, int32_t value) { write_s32(rdram_, address_ + offset, value); }
    void add(uint32_t offset, int32_t value) { set(offset, mips::add32(get(offset), value)); }
    uint32_t text() const { return read_u32(rdram_, address_ + field_text); }
    void set_text(uint32_t address) { recomp::write_u32(rdram_, address_ + field_text, address); }
    uint64_t value() const { return recomp::read_u64(rdram_, address_ + field_value); }
    void set_value(uint64_t value) { recomp::write_u64(rdram_, address_ + field_value, value); }
    uint32_t flags() const { return read_u32(rdram_, address_ + field_flags); }
    uint8_t qualifier() const { return read_u8(rdram_, address_ + field_qualifier); }
    // Appends a byte to the text and counts it in the first part.
    void put_text(uint8_t byte) {
        // Writes at the end of the first part, so the text address must be set beforehand and the
        // second part must not be laid down yet, since it would start at this same byte.
        write_u8(rdram_, text() + static_cast<uint32_t>(get(field_text1)), byte);
        add(field_text1, 1);
    }
    // '-' cancels '0': a left-aligned field is filled with spaces on its right instead.
    bool zero_fill() const { return (flags() & (flag_zero | flag_minus)) == flag_zero; }

private:
    uint8_t* rdram_;
    uint32_t address_;
};

// The caller's s0-s4, which `_Printf` and `_Ldtob` load for their formatters and
// give back on return.
class SavedRegisters {
public:
    explicit SavedRegisters(recomp_context* ctx)
        : ctx_(ctx), saved_{ctx->r16, ctx->r17, ctx->r18, ctx->r19, ctx->r20} {}
    // Runs on each way out of the owning function, including the early returns after a refused
    // output or an infinity.
    ~SavedRegisters() {
        ctx_->r16 = saved_[0], ctx_->r17 = saved_[1], ctx_->r18 = saved_[2], ctx_->r19 = saved_[3];
        ctx_->r20 = saved_[4];
    }
    // A copy would write the saved values back a second time, possibly over newer ones.
    SavedRegisters(const SavedRegisters&) = delete;
    SavedRegisters& operator=(const SavedRegisters&) = delete;

private:
    recomp_context* ctx_;
    gpr saved_[5];
};

// Variable arguments through the word that holds the next argument's address.
uint32_t next_word(uint8_t* rdram, uint32_t list_word) {
    // Rounds the address up to a word boundary, then stores the address behind the argument before
    // reading it, so the next call continues from there.
    const uint32_t at = (read_u32(rdram, list_word) + 3) & ~3u;
    recomp::write_u32(rdram, list_word, at + 4);
    return read_u32(rdram, at);
}
uint64_t next_doubleword(uint8_t* rdram, uint32_t list_word) {
    // Doublewords sit on 8-byte boundaries, so a padding word may be skipped: with the list at
    // 0x1004 the value is read at 0x1008 and the list moves on to 0x1010.
    const uint32_t at = (read_u32(rdram, list_word) + 7) & ~7u;
    recomp::write_u32(rdram, list_word, at + 8);
    return recomp::read_u64(rdram, at);
}

uint64_t sign_extend32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Index of the byte in the NUL-terminated set, or -1; a NUL never matches.
int32_t find_in(const uint8_t* rdram, uint32_t set, uint8_t c) {
    if (c == 0) {
        return -1;
    }
    for (int32_t i = 0;; ++i) {
        const uint8_t b = read_u8(rdram, set + static_cast<uint32_t>(i));
        if (b == 0) {
            return -1;
        }
        if (b == c) {
            return i;
        }
    }
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

} // namespace

// Alternates between literal text and conversions. Each conversion is parsed into the record,
// handed to the field formatter, which fills in the lengths, and then printed part by part. a0 is
// the output routine, a1 its running argument, a2 the format and a3 the address of the first
// variable argument. The result is the number of characters accepted, also when output stops
// early.
RECOMP_FUNC void _Printf(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_Printf", game::vram::_Printf);
    const uint32_t routine = arg<uint32_t>(ctx, 0);
    uint32_t output_arg = arg<uint32_t>(ctx, 1);
    uint32_t format = arg<uint32_t>(ctx, 2);
    const uint32_t list = arg<uint32_t>(ctx, 3);
    const SavedRegisters saved(ctx);
    // Record at 0, prefix buffer at 0x38, argument word at 0x58. The argument word must be in
    // console memory because the formatter receives its address and advances it.
    const recomp::StackFrame frame(ctx, field_record_size + prefix_buffer_size + 8);
    const uint32_t record = frame.address(0);
    const uint32_t prefix = frame.address(field_record_size);
    const uint32_t list_word = frame.address(field_record_size + prefix_buffer_size);
    recomp::write_u32(rdram, list_word, list);
    Field field(rdram, record);
    // Cleared once per call, not per conversion, because it adds up over the whole format.
    field.set(field_count, 0);
    // A failed lookup gives null here and does not end the program. `put` then reports failure at
    // the first text that is not empty.
    const recomp_func_ptr output = game::external::lookup_function(routine);

    // Passes text to the output routine; false once it returns 0 (or none exists).
    auto put = [&](uint32_t text, int32_t length) {
        // Empty parts succeed without a call, so the printing chain can pass each part without
        // testing its length first.
        if (length <= 0) {
            return true;
        }
        if (output == nullptr) {
            return false;
        }
        // The routine's result becomes its own first argument on the next call, which lets it
        // carry a position such as a buffer pointer. Zero means refusal, and the refused piece is
        // not counted.
        const uint32_t next = recomp::call<uint32_t>(output, rdram, ctx, output_arg, text, length);
        if (next == 0) {
            return false;
        }
        output_arg = next;
        field.add(field_count, length);
        return true;
    };
    // A zero or negative count prints nothing and succeeds, which covers fields that are already
    // wider than the requested width.
    auto pad = [&](uint32_t source, int32_t count) {
        while (count > 0) {
            const int32_t piece = std::min(count, pad_piece);
            if (!put(source, piece)) {
                return false;
            }
            count -= piece;
        }
        return true;
    };
    auto done = [&] { recomp::set_result(ctx, field.get(field_count)); };
    auto next_int = [&] { return static_cast<int32_t>(next_word(rdram, list_word)); };

    for (;;) {
        uint32_t s = format;
        while (read_u8(rdram, s) != 0 && read_u8(rdram, s) != '%') {
            ++s;
        }
        // The literal run goes out in one call, and before the test for the terminator, so text
        // after the last conversion is still printed.
        if (!put(format, static_cast<int32_t>(s - format))) {
            return done();
        }
        if (read_u8(rdram, s) == 0) {
            return done();
        }
        ++s;
        uint32_t flags = 0;
        // The position of the character in `printf_flag_chars` picks the word at the same position
        // in `printf_flag_bits`. Flags may come in any order, and repeating one changes nothing.
        for (int32_t i; (i = find_in(rdram, printf_flag_chars, read_u8(rdram, s))) >= 0; ++s) {
            flags |= read_u32(rdram, printf_flag_bits + 4 * static_cast<uint32_t>(i));
        }
        int32_t width = 0;
        if (read_u8(rdram, s) == '*') {
            // A negative width argument means left alignment: -5 acts like "-5" written in the
            // format.
            width = next_int();
            if (width < 0) {
                width = mips::neg32(width);
                flags |= flag_minus;
            }
            ++s;
        } else {
            for (; is_digit(read_u8(rdram, s)); ++s) {
                // The loop goes on consuming digits past the limit, otherwise the leftover ones
                // would be taken for the conversion character.
                if (width < width_digit_limit) {
                    width = width * 10 + (read_u8(rdram, s) - '0');
                }
            }
        }
        // Stays -1 without a point, while a point with no digits gives 0. A negative '*' argument
        // is kept as it is, and the formatters treat it like a missing precision.
        int32_t precision = -1;
        if (read_u8(rdram, s) == '.') {
            ++s;
            if (read_u8(rdram, s) == '*') {
                precision = next_int();
                ++s;
            } else {
                precision = 0;
                for (; is_digit(read_u8(rdram, s)); ++s) {
                    if (precision < width_digit_limit) {
                        precision = precision * 10 + (read_u8(rdram, s) - '0');
                    }
                }
            }
        }
        uint8_t qualifier = 0;
        if (find_in(rdram, printf_qualifier_chars, read_u8(rdram, s)) >= 0) {
            qualifier = read_u8(rdram, s++);
        }
        // "ll" is folded into 'L', the one qualifier that makes the integer conversions take a
        // 64-bit argument. A single 'l' reads one word, like no qualifier at all.
        if (qualifier == 'l' && read_u8(rdram, s) == 'l') {
            qualifier = 'L';
            ++s;
        }
        const uint8_t code = read_u8(rdram, s);
        // Must be caught here, since continuing at `s + 1` would step over the terminator.
        if (code == 0) {
            // The format ends inside a conversion: nothing further to read.
            return done();
        }
        recomp::write_u32(rdram, record + field_flags, flags);
        field.set(field_width, width);
        field.set(field_precision, precision);
        write_u8(rdram, record + field_qualifier, qualifier);
        // The formatter takes the record in s0, not in an argument register. It is loaded again
        // for each conversion, and `saved` gives the caller's value back at the end.
        ctx->r16 = recomp::sign_extend(record);
        recomp::call(static_0_800D3E00, rdram, ctx, uint32_t{0}, uint32_t{code}, list_word, prefix);

        width = field.get(field_width);
        // What is left after the six lengths is the space padding. For "%5d" and -42 the prefix is
        // 1 and the text 2, leaving 2 spaces. For "%05d" the formatter has already put 2 into
        // `field_zeros0`, so nothing is left.
        width -= field.get(field_prefix) + field.get(field_zeros0) + field.get(field_text1) + field.get(field_zeros1) +
                 field.get(field_text2) + field.get(field_zeros2);
        const bool left = (field.flags() & flag_minus) != 0;
        const uint32_t text = field.text();
        const int32_t text1 = field.get(field_text1);
        // The parts go out in record order, with the spaces before them or, for '-', after them.
        // The chain stops at the first refusal, and the count so far is returned.
        if ((!left && !pad(printf_spaces, width)) || !put(prefix, field.get(field_prefix)) ||
            !pad(printf_zeros, field.get(field_zeros0)) || !put(text, text1) ||
            !pad(printf_zeros, field.get(field_zeros1)) ||
            !put(text + static_cast<uint32_t>(text1), field.get(field_text2)) ||
            !pad(printf_zeros, field.get(field_zeros2)) || (left && !pad(printf_spaces, width))) {
            return done();
        }
        format = s + 1;
    }
}

// Field formatter: s0 record, a1 conversion character, a2 address of the argument
// word, a3 prefix buffer (the field's text follows the prefix in it).
RECOMP_FUNC void static_0_800D3E00(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_800D3E00", game::vram::static_0_800D3E00);
    const auto record = static_cast<uint32_t>(ctx->r16);
    const auto code = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    const uint32_t list_word = arg<uint32_t>(ctx, 2);
    const uint32_t prefix = arg<uint32_t>(ctx, 3);
    Field field(rdram, record);
    // Conversions that produce only a prefix ('c', '%', unknown characters) keep this address with
    // a text length of 0.
    field.set_text(prefix);
    // The record is reused by each conversion, so lengths from the previous one must go. Flags,
    // width, precision, qualifier and the running count stay.
    for (const uint32_t count : {field_prefix, field_zeros0, field_text1, field_zeros1, field_text2, field_zeros2}) {
        field.set(count, 0);
    }
    const uint32_t flags = field.flags();
    const uint8_t qualifier = field.qualifier();
    auto put_prefix = [&](uint8_t c) {
        write_u8(rdram, prefix + static_cast<uint32_t>(field.get(field_prefix)), c);
        field.add(field_prefix, 1);
    };
    // '+' wins over a space when both flags are given.
    auto sign_prefix = [&](bool negative) {
        if (negative) {
            put_prefix('-');
        } else if (flags & flag_plus) {
            put_prefix('+');
        } else if (flags & flag_space) {
            put_prefix(' ');
        }
    };
    // Call it once the prefix is complete: both share one buffer, and a later prefix character
    // would land on the first digit.
    auto text_after_prefix = [&] { field.set_text(prefix + static_cast<uint32_t>(field.get(field_prefix))); };

    switch (code) {
    case 'c':
        // The character goes into the prefix, so neither precision nor the '0' flag affects it. As
        // its length is counted, a NUL character is output too.
        put_prefix(static_cast<uint8_t>(next_word(rdram, list_word)));
        break;
    case 'd':
    case 'i': {
        uint64_t v = qualifier == 'L' ? next_doubleword(rdram, list_word) : sign_extend32(next_word(rdram, list_word));
        // Keeps the low 16 bits and extends their sign: 0xFFFF becomes -1.
        if (qualifier == 'h') {
            v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
        }
        field.set_value(v);
        // The sign is settled here, and `_Litob` then converts only the magnitude.
        sign_prefix(static_cast<int64_t>(v) < 0);
        text_after_prefix();
        recomp::call(_Litob, rdram, ctx, record, uint32_t{code});
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        // The word is zero-extended, so 0xFFFFFFFF prints as 4294967295 with `%u`, where `%d`
        // gives -1.
        uint64_t v = qualifier == 'L' ? next_doubleword(rdram, list_word) : next_word(rdram, list_word);
        if (qualifier == 'h') {
            v = static_cast<uint16_t>(v);
        }
        field.set_value(v);
        if (flags & flag_alternate) {
            put_prefix('0');
            if (code == 'x' || code == 'X') {
                put_prefix(code);
            }
        }
        text_after_prefix();
        recomp::call(_Litob, rdram, ctx, record, uint32_t{code});
        break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        const uint64_t bits = next_doubleword(rdram, list_word);
        field.set_value(bits);
        // Taken from the raw sign bit instead of a comparison with zero, so negative zero gets its
        // '-' as well.
        sign_prefix((bits >> 63) != 0);
        text_after_prefix();
        recomp::call(_Ldtob, rdram, ctx, record, uint32_t{code});
        break;
    }
    // Stores the characters output so far and adds no text. The literal text before the conversion
    // has already been sent and is included.
    case 'n': {
        const uint32_t target = next_word(rdram, list_word);
        const int32_t count = field.get(field_count);
        if (qualifier == 'h') {
            recomp::write_s16(rdram, target, static_cast<int16_t>(count));
        } else if (qualifier == 'L') {
            recomp::write_u64(rdram, target, static_cast<uint32_t>(count));
        } else {
            write_s32(rdram, target, count);
        }
        break;
    }
    case 'p':
        field.set_value(sign_extend32(next_word(rdram, list_word)));
        text_after_prefix();
        // Passing 'x' selects base 16 with lower-case digits. No "0x" is added.
        recomp::call(_Litob, rdram, ctx, record, uint32_t{'x'});
        break;
    case 's': {
        const uint32_t string = next_word(rdram, list_word);
        // Points straight at the caller's string, so its length is not bound by the prefix buffer.
        field.set_text(string);
        int32_t length = recomp::call<int32_t>(strlen_recomp, rdram, ctx, string);
        const int32_t precision = field.get(field_precision);
        // Precision only shortens the output. The length is measured first, so the string needs
        // its terminator even when a precision is given.
        if (precision >= 0 && precision < length) {
            length = precision;
        }
        field.set(field_text1, length);
        break;
    }
    default:
        put_prefix(code); // '%' and any other character stand for themselves
        break;
    }
}

// Integer digits of the record's value into its text.
RECOMP_FUNC void _Litob(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_Litob", game::vram::_Litob);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const auto code = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    Field field(rdram, record);
    const recomp::StackFrame frame(ctx, litob_buffer_size + 16);
    const uint32_t buffer = frame.address(0);
    const uint32_t division = frame.address(litob_buffer_size);
    const uint64_t base = code == 'o' ? 8 : (code == 'x' || code == 'X') ? 16 : 10;
    const uint32_t digits = code == 'X' ? printf_digits_upper : printf_digits_lower;
    uint64_t v = field.value();
    // Negated as unsigned, so the most negative 64-bit value correctly becomes 2 to the 63rd
    // instead of overflowing.
    if ((code == 'd' || code == 'i') && static_cast<int64_t>(v) < 0) {
        v = 0 - v;
    }
    const int32_t precision = field.get(field_precision);
    // Digits are produced from the lowest up, so the buffer fills from its end and `i` is the
    // index of the leading digit.
    uint32_t i = litob_buffer_size;
    // Zero with an explicit precision of 0 yields no digits. Otherwise at least one digit is
    // written, so a plain zero prints "0".
    if (v != 0 || precision != 0) {
        const auto digit = recomp::call<uint64_t>(game::external::ull_rem, rdram, ctx, v, base);
        write_u8(rdram, buffer + --i, read_u8(rdram, digits + static_cast<uint32_t>(digit)));
    }
    // The first step divides as unsigned because the value may use all 64 bits. After division by
    // at least 8 the quotient fits a signed value, so the signed `lldiv_recomp` can do the rest.
    // For 255 in hex, remainder 15 gives 'f', then quotient 15 gives the second 'f'.
    auto quotient = recomp::call<int64_t>(game::external::ull_div, rdram, ctx, v, base);
    while (quotient > 0 && i > 0) {
        recomp::call(lldiv_recomp, rdram, ctx, division, quotient, static_cast<int64_t>(base));
        quotient = static_cast<int64_t>(recomp::read_u64(rdram, division));
        const uint64_t digit = recomp::read_u64(rdram, division + 8);
        write_u8(rdram, buffer + --i, read_u8(rdram, digits + static_cast<uint32_t>(digit)));
    }
    const auto count = static_cast<int32_t>(litob_buffer_size - i);
    field.set(field_text1, count);
    recomp::call(memcpy_recomp, rdram, ctx, field.text(), buffer + i, count);
    // Precision is the minimum number of digits: "%.5d" of 42 gets 3 zeros in front.
    if (count < precision) {
        field.set(field_zeros0, precision - count);
    }
    // An explicit precision switches the '0' flag off for integers. Without one, "%06d" of -42
    // gets 6 - 1 - 2 = 3 zeros, printed behind the sign as "-00042".
    if (precision < 0 && field.zero_fill()) {
        const int32_t fill = field.get(field_width) - field.get(field_prefix) - field.get(field_zeros0) - count;
        if (fill > 0) {
            field.add(field_zeros0, fill);
        }
    }
}

// Floating-point digits of the record's value: up to 19 significant digits, rounded
// half up, then laid out by `_Genld`.
RECOMP_FUNC void _Ldtob(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_Ldtob", game::vram::_Ldtob);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const auto code = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    Field field(rdram, record);
    // s0 to s4 are overwritten at the end to pass the digits to `_Genld`.
    const SavedRegisters saved(ctx);
    const recomp::StackFrame frame(ctx, ldtob_buffer_size + 8);
    const uint32_t buffer = frame.address(0);
    const uint32_t division = frame.address(ldtob_buffer_size);
    const bool general = code == 'g' || code == 'G';

    int32_t precision = field.get(field_precision);
    if (precision < 0) {
        precision = 6;
    } else if (precision == 0 && general) {
        precision = 1;
    }
    // Stored back because `_Genld` reads the precision from the record and must see the default of
    // 6, or the 1 that replaces 0 for 'g'.
    field.set(field_precision, precision);

    const uint64_t bits = field.value();
    const auto exponent_field = static_cast<int32_t>((bits >> 52) & 0x7FF);
    // Infinity and NaN are complete with three letters. Returning here bypasses `_Genld`, so they
    // get neither a point nor zero fill, only spaces up to the width.
    if (exponent_field == 0x7FF) {
        const bool nan = (bits & 0x000FFFFFFFFFFFFFull) != 0;
        recomp::call(memcpy_recomp, rdram, ctx, field.text(), nan ? ldtob_nan_text : ldtob_inf_text, 3);
        field.set(field_text1, 3);
        return;
    }
    // Used unchanged when the exponent field is zero, so zeros and subnormal values both print as
    // 0.
    uint32_t p = ldtob_zero_digit;
    int32_t significant = 0;
    int32_t exponent = 0;
    if (exponent_field != 0) {
        double value = std::abs(std::bit_cast<double>(bits));
        // Estimates the decimal exponent from the binary one, 0.30103 being log10 of 2, and goes 4
        // lower. With the rounding to a multiple of four below, the scaled value stays under 10^8
        // and its whole part fits eight digits. For 1.0 the estimate is -4, and the value is
        // scaled to 10000.
        exponent = (exponent_field - 1022) * 30103 / 100000 - 4;
        if (exponent < 0) {
            int32_t n = (-exponent + 3) & ~3;
            exponent = -n;
            // Each set bit of `n` applies one table entry, which requires entry `i` to be 10 to
            // the power 2^i. The value is multiplied step by step because `n` can reach 312, and
            // 10^312 alone is beyond the range of a double.
            for (uint32_t i = 0; n > 0; n >>= 1, ++i) {
                if (n & 1) {
                    value *= recomp::read_f64(rdram, ldtob_powers + 8 * i);
                }
            }
        } else if (exponent > 0) {
            double factor = 1.0;
            exponent &= ~3;
            int32_t n = exponent;
            for (uint32_t i = 0; n > 0; n >>= 1, ++i) {
                if (n & 1) {
                    factor *= recomp::read_f64(rdram, ldtob_powers + 8 * i);
                }
            }
            value /= factor;
        }
        // Digits to generate, with some to spare for rounding. 'f' also needs the digits before
        // the point, so its count follows the exponent. For a tiny value it can be zero or less,
        // and then no digits are produced.
        int32_t generate = precision + (code == 'f' ? exponent + 10 : 6);
        generate = std::min(generate, ldtob_max_digits);
        uint32_t q = buffer;
        // Spare place in front of the digits for a carry out of the first one.
        write_u8(rdram, q++, '0');
        // Each pass writes the whole part as eight digits and moves the next eight above the point
        // by multiplying the rest by 10^8. It ends early once nothing is left of the value.
        for (; generate > 0 && value > 0.0; q += 8) {
            int32_t whole = do_trunc_w_d(value);
            generate -= 8;
            if (generate > 0) {
                value = (value - static_cast<double>(whole)) * recomp::read_f64(rdram, ldtob_1e8);
            }
            uint32_t d = q + 8;
            int32_t j = 8;
            // Fills the group from right to left. `j` is left alone when `whole` runs out, so the
            // next loop adds exactly the missing leading zeros: 10000 becomes "00010000".
            for (; whole > 0 && --j >= 0;) {
                recomp::call(ldiv_recomp, rdram, ctx, division, whole, 10);
                write_u8(rdram, --d, static_cast<uint8_t>('0' + read_s32(rdram, division + 4)));
                whole = read_s32(rdram, division);
            }
            while (--j >= 0) {
                write_u8(rdram, --d, '0');
            }
        }
        int32_t generated = static_cast<int32_t>(q - (buffer + 1));
        p = buffer + 1;
        // The first digit of a group stands for 10^7, hence the 7. Each leading zero dropped
        // lowers the exponent by one: for 1.0, -4 + 7 - 3 = 0.
        for (exponent += 7; generated > 0 && read_u8(rdram, p) == '0'; ++p) {
            --generated, --exponent;
        }
        // Digits to keep: for 'f' those before the point plus the precision, for 'e' one more than
        // the precision, for 'g' the precision itself.
        significant = precision + (code == 'f' ? exponent + 1 : (code == 'e' || code == 'E') ? 1 : 0);
        significant = std::min(significant, generated);
        if (significant > 0) {
            // Rounding up turns trailing nines into zeros, and trailing zeros need no storage
            // because `_Genld` adds them back as counts. So one loop strips nines when rounding up
            // and zeros otherwise. Keeping 4 digits of "19997" strips three nines and raises the
            // 1, leaving "2".
            const uint8_t drop =
                significant < generated && read_u8(rdram, p + static_cast<uint32_t>(significant)) >= '5' ? '9' : '0';
            int32_t n = significant;
            while (n > 0 && read_u8(rdram, p + static_cast<uint32_t>(n - 1)) == drop) {
                --n, --significant;
            }
            --n;
            if (drop == '9') {
                // Carry into the last kept digit, or into the leading '0' when all were 9.
                const uint32_t at = p + static_cast<uint32_t>(n);
                write_u8(rdram, at, static_cast<uint8_t>(read_u8(rdram, at) + 1));
                if (n < 0) {
                    // All kept digits were nines: the digit in front has become '1', so it is
                    // taken in and the exponent grows. Keeping 3 digits of "9996" with exponent 0
                    // gives "1" with exponent 1, that is 10.
                    --p, ++significant, ++exponent;
                }
            }
        }
    }
    // `_Genld` takes its input in s0 to s4. Exponent and digit count travel as signed 16-bit
    // values and are read back the same way.
    ctx->r16 = recomp::sign_extend(record);
    ctx->r17 = recomp::sign_extend(p);
    ctx->r18 = static_cast<int16_t>(exponent);
    ctx->r19 = static_cast<int16_t>(significant);
    ctx->r20 = code;
    recomp::call(_Genld, rdram, ctx);
}

// Layout of a floating-point field: s0 record, s1 digits, s2 decimal exponent, s3
// significant-digit count, s4 conversion character.
RECOMP_FUNC void _Genld(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_Genld", game::vram::_Genld);
    Field field(rdram, static_cast<uint32_t>(ctx->r16));
    uint32_t p = static_cast<uint32_t>(ctx->r17);
    int32_t exponent = static_cast<int16_t>(ctx->r18);
    int32_t significant = static_cast<int16_t>(ctx->r19);
    auto code = static_cast<uint8_t>(ctx->r20);
    const bool alternate = (field.flags() & flag_alternate) != 0;
    int32_t precision = field.get(field_precision);
    const bool general = code == 'g' || code == 'G';
    // Appends to the first text part, so it must not be used once the second part has been
    // written.
    auto copy = [&](uint32_t from, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            field.put_text(read_u8(rdram, from + static_cast<uint32_t>(i)));
        }
    };
    // With no digits left, for zero or a value rounded away, a single '0' stands in, so the code
    // below has at least one digit to lay out.
    if (significant <= 0) {
        significant = 1;
        p = game::data::ldtob_zero_digit;
    }
    // 'g' uses plain notation while the exponent is at least -4 and below the precision. With the
    // default 6, 100000 (exponent 5) stays plain and 1000000 (exponent 6) becomes 1e+06.
    if (code == 'f' || (general && -4 <= exponent && exponent < precision)) {
        ++exponent; // integer digits
        if (code != 'f') {
            // For 'g', trailing zeros are dropped unless '#' is given. The precision then changes
            // from significant digits to decimals: 12.5 has 3 digits, 2 of them before the point,
            // which leaves 1.
            if (!alternate && significant < precision) {
                precision = significant;
            }
            precision = std::max(precision - exponent, 0);
        }
        if (exponent <= 0) {
            field.put_text('0');
            if (precision > 0 || alternate) {
                field.put_text('.');
            }
            // No more zeros after the point than the precision allows. When the limit applies, no
            // room remains for digits.
            if (precision < -exponent) {
                exponent = -precision;
            }
            // Value below 1. For 0.05 with "%.3f" the first part is "0.", one zero follows, the
            // second part is "5" and one zero closes it: "0.050".
            field.set(field_zeros1, -exponent);
            precision += exponent;
            significant = std::min(significant, precision);
            // The digits form the second part, after the zeros that follow the point.
            const uint32_t second = field.text() + static_cast<uint32_t>(field.get(field_text1));
            for (int32_t i = 0; i < significant; ++i) {
                write_u8(rdram, second + static_cast<uint32_t>(i), read_u8(rdram, p + static_cast<uint32_t>(i)));
            }
            field.set(field_text2, significant);
            field.set(field_zeros2, precision - significant);
        } else if (significant < exponent) {
            // The digits end before the point. For 100 with "%.2f" the stored digit is "1", two
            // zeros follow, the point forms the second part and two more zeros come last:
            // "100.00".
            copy(p, significant);
            field.set(field_zeros1, exponent - significant);
            if (precision > 0 || alternate) {
                write_u8(rdram, field.text() + static_cast<uint32_t>(field.get(field_text1)), '.');
                field.set(field_text2, 1);
            }
            field.set(field_zeros2, precision);
        } else {
            // The point falls within or right after the digits. For 12.5 with "%.2f", "12", the
            // point and "5" all join the first part, and one zero completes "12.50".
            copy(p, exponent);
            significant -= exponent;
            if (precision > 0 || alternate) {
                field.put_text('.');
            }
            significant = std::min(significant, precision);
            copy(p + static_cast<uint32_t>(exponent), significant);
            field.set(field_zeros1, precision - significant);
        }
    } else {
        if (general) {
            // From here on the precision counts the digits after the first one. Limiting it to the
            // digits present drops trailing zeros, so one million gives "1e+06".
            precision = std::max(std::min(precision, significant) - 1, 0);
            code = code == 'g' ? 'e' : 'E';
        }
        field.put_text(read_u8(rdram, p++));
        if (precision > 0 || alternate) {
            field.put_text('.');
        }
        if (precision > 0) {
            significant = std::min(significant - 1, precision);
            copy(p, significant);
            field.set(field_zeros1, precision - significant);
        }
        // The exponent is the second part, so that the zeros completing the precision are printed
        // before it: 1.5 with "%.3e" is "1.5", two zeros, then "e+00".
        uint32_t out = field.text() + static_cast<uint32_t>(field.get(field_text1));
        const uint32_t start = out;
        write_u8(rdram, out++, code);
        if (exponent >= 0) {
            write_u8(rdram, out++, '+');
        } else {
            write_u8(rdram, out++, '-');
            exponent = -exponent;
        }
        if (exponent >= 100) {
            if (exponent >= 1000) {
                write_u8(rdram, out++, static_cast<uint8_t>('0' + exponent / 1000));
                exponent %= 1000;
            }
            write_u8(rdram, out++, static_cast<uint8_t>('0' + exponent / 100));
            exponent %= 100;
        }
        // Written even when it is zero, so the exponent has at least two digits.
        write_u8(rdram, out++, static_cast<uint8_t>('0' + exponent / 10));
        write_u8(rdram, out++, static_cast<uint8_t>('0' + exponent % 10));
        field.set(field_text2, static_cast<int32_t>(out - start));
    }
    field.set(field_precision, precision);
    // Unlike in `_Litob`, an explicit precision does not switch zero fill off here. For -1.5 with
    // "%08.2f" the parts take 5 characters, so 3 zeros go between sign and digits: "-0001.50".
    if (field.zero_fill()) {
        const int32_t n = field.get(field_prefix) + field.get(field_text1) + field.get(field_zeros1) +
                          field.get(field_text2) + field.get(field_zeros2);
        if (n < field.get(field_width)) {
            field.set(field_zeros0, field.get(field_width) - n);
        }
    }
}
