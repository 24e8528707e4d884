// The game's own string library: copy, concatenation, case-insensitive comparison,
// memset, an integer-to-digits routine and a printf-style formatter whose converted
// fields can be wrapped in marker bytes (the spacing codes) for the debug text's
// fixed-width digits.
//
// The formatter writes into a caller's buffer. The game's callers give no size; the
// core here stops at a capacity (the end of console memory for `vsprintf_recomp`,
// the room left for the debug text), so a long result cannot run over what follows.
#include <bit>
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_u8;

namespace {

using namespace game::data;

constexpr uint32_t itoa_scratch_size = 32; // 22 octal digits of a 64-bit value fit

// Folding goes to upper case, which decides the order around punctuation: '_' (0x5F) sorts after
// 'B' (0x42), so "a_" compares greater than "ab". Bytes outside a to z pass unchanged.
uint8_t fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

// Case-insensitive comparison of at most `limit` bytes (negative: no limit).
int32_t compare_folded(const uint8_t* rdram, uint32_t a, uint32_t b, int64_t limit) {
    // The 64-bit counter and limit let an unsigned 32-bit count such as 0xFFFFFFFF stay a real
    // limit instead of turning into the negative "no limit". A limit of 0 compares nothing and
    // gives 0.
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        const uint8_t x = fold(read_u8(rdram, a + static_cast<uint32_t>(i)));
        const uint8_t y = fold(read_u8(rdram, b + static_cast<uint32_t>(i)));
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            return 0;
        }
    }
    return 0;
}

// The argument list: the console address of the next variable argument.
class Arguments {
public:
    Arguments(const uint8_t* rdram, uint32_t next) : rdram_(rdram), next_(next) {}
    uint32_t word() {
        // Rounds up to a multiple of 4; an address already aligned stays where it is.
        next_ = (next_ + 3) & ~3u;
        const uint32_t v = read_u32(rdram_, next_);
        next_ += 4;
        return v;
    }
    uint64_t doubleword() {
        // A 64-bit argument sits on an 8-byte boundary, so a padding word may be skipped: with
        // next_ at 0x80100014 the value is read at 0x80100018 and next_ ends at 0x80100020.
        next_ = (next_ + 7) & ~7u;
        const uint64_t v = recomp::read_u64(rdram_, next_);
        next_ += 8;
        return v;
    }

private:
    const uint8_t* rdram_;
    uint32_t next_;
};

// Output into the buffer, bounded by its capacity (one byte kept for the NUL).
class Output {
public:
    Output(uint8_t* rdram, uint32_t buffer, uint32_t capacity) : rdram_(rdram), buffer_(buffer), capacity_(capacity) {}
    void put(uint8_t c) {
        // Testing for zero first matters, because capacity_ - 1 would wrap to a huge unsigned
        // number. Bytes past the limit are dropped and not counted.
        if (capacity_ != 0 && count_ < capacity_ - 1) {
            write_u8(rdram_, buffer_ + count_++, c);
        }
    }
    // A negative n writes nothing, so callers pass "width - length" without clamping it. The
    // room() test ends the loop early when a huge width meets a full buffer.
    void repeat(uint8_t c, int32_t n) {
        for (int32_t i = 0; i < n && room(); ++i) {
            put(c);
        }
    }
    void text(uint32_t address, int32_t n) {
        for (int32_t i = 0; i < n && room(); ++i) {
            put(read_u8(rdram_, address + static_cast<uint32_t>(i)));
        }
    }
    bool room() const { return capacity_ != 0 && count_ < capacity_ - 1; }
    // count_ stays at or below capacity_ - 1, so the NUL lands inside the buffer even after
    // truncation.
    void finish() {
        if (capacity_ != 0) {
            write_u8(rdram_, buffer_ + count_, 0);
        }
    }
    uint32_t count() const { return count_; }

private:
    uint8_t* rdram_;
    uint32_t buffer_, capacity_;
    uint32_t count_ = 0;
};

struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int32_t width = 0;
    // -1 means no precision was given, and each conversion then picks its own default: 1 digit for
    // integers, 6 decimals for floating point, the whole text for strings.
    int32_t precision = -1;
    // For integers these select 16 or 64 bits, and wide wins when both are set. For floating point
    // only half counts: it takes a 32-bit float from one argument word.
    bool half = false, wide = false;
};

class Formatter {
public:
    // The formatter keeps a reference to out and the console address of the scratch area, so both
    // must outlive it. The scratch area needs itoa_scratch_size bytes.
    Formatter(uint8_t* rdram, recomp_context* ctx, Output& out, bool markers, uint32_t scratch)
        : rdram_(rdram), ctx_(ctx), out_(out), markers_(markers), scratch_(scratch) {}

    void integer(const Spec& spec, uint8_t code, Arguments& args) {
        bool negative = false;
        uint64_t magnitude;
        const bool signed_conversion = code == 'd' || code == 'i' || code == 'p';
        if (code == 'p') {
            magnitude = args.word();
            if (magnitude == 0) {
                const int32_t length = 5;
                pad_text(spec, sprintf_null_pointer, length);
                return;
            }
        } else if (spec.wide) {
            magnitude = args.doubleword();
        } else {
            const uint32_t w = args.word();
            if (code == 'd' || code == 'i') {
                // Sign extension to 64 bits lets one negation below serve the 16, 32 and 64-bit
                // sizes: %hd with 0xFFFF becomes -1, then magnitude 1 with a minus sign.
                magnitude = static_cast<uint64_t>(spec.half ? int64_t{static_cast<int16_t>(w)}
                                                            : int64_t{static_cast<int32_t>(w)});
            } else {
                magnitude = spec.half ? static_cast<uint16_t>(w) : w;
            }
        }
        if ((code == 'd' || code == 'i') && static_cast<int64_t>(magnitude) < 0) {
            negative = true;
            // Unsigned subtraction also handles the most negative 64-bit value, whose magnitude
            // 2^63 has no signed form.
            magnitude = 0 - magnitude;
        }
        marker(sprintf_numeric_open);
        bool zero_pad = spec.zero && !spec.left;
        int32_t precision = spec.precision;
        if (precision >= 0) {
            // An explicit precision switches the zero flag off: "%05.3d" of 7 gives two spaces and
            // "007".
            zero_pad = false;
        } else {
            // _itoa produces no digits for 0, so this minimum of one digit is what prints "0".
            // With an explicit precision of 0, a zero value prints no digit.
            precision = 1;
        }
        const uint32_t base = code == 'o' ? 8 : (code == 'x' || code == 'X' || code == 'p') ? 16 : 10;
        const uint32_t end = scratch_ + itoa_scratch_size;
        // _itoa fills the scratch area backwards from end and writes no NUL, so the digit count is
        // the distance from first to end.
        const uint32_t first =
            recomp::call<uint32_t>(_itoa, rdram_, ctx_, magnitude, end, base, int32_t{code == 'X' ? 1 : 0});
        const auto digits = static_cast<int32_t>(end - first);
        int32_t leading = precision > digits ? precision - digits : 0;
        const bool alternate = spec.alternate || code == 'p';
        // The octal form needs one leading zero, unless the precision already supplies it: "%#o"
        // of 8 gives "010", while 0 already has leading at 1 and stays "0".
        if (alternate && base == 8 && leading == 0) {
            leading = 1;
        }
        const bool prefix = alternate && base == 16;
        const bool sign = negative || (signed_conversion && (spec.plus || spec.space));
        // What is left of the width after all other parts: "%+6d" of 42 gives 6 - 2 - 1 = 3
        // spaces, then "+42". A negative result means no padding.
        const int32_t pad = spec.width - digits - leading - (prefix ? 2 : 0) - (sign ? 1 : 0);
        if (!spec.left && !zero_pad) {
            out_.repeat(' ', pad);
        }
        if (sign) {
            out_.put(negative ? '-' : spec.plus ? '+' : ' ');
        }
        if (prefix) {
            out_.put('0');
            out_.put(code == 'p' ? 'x' : code);
        }
        // Zero padding comes after the sign and prefix, space padding before them: "%06d" of -42
        // gives "-00042".
        if (!spec.left && zero_pad) {
            out_.repeat('0', pad);
        }
        out_.repeat('0', leading);
        out_.text(first, digits);
        if (spec.left) {
            out_.repeat(' ', pad);
        }
    }

    void character(const Spec& spec, Arguments& args) {
        const auto c = static_cast<uint8_t>(args.word());
        if (!spec.left) {
            out_.repeat(spec.zero ? '0' : ' ', spec.width - 1);
        }
        // A NUL character is stored and counted like any other byte, so the returned count can
        // exceed what a string reader sees.
        out_.put(c);
        if (spec.left) {
            out_.repeat(' ', spec.width - 1);
        }
    }

    void string(const Spec& spec, Arguments& args) {
        uint32_t s = args.word();
        if (s == 0) {
            // A null address is replaced before strlen_recomp sees it. The precision picks the
            // replacement: "%.3s" takes sprintf_empty_text, "%.6s" or plain "%s" takes
            // sprintf_null_string.
            s = (spec.precision < 0 || spec.precision > 5) ? sprintf_null_string : sprintf_empty_text;
        }
        int32_t length = recomp::call<int32_t>(strlen_recomp, rdram_, ctx_, s);
        // Precision only shortens: "%.3s" of "banana" prints "ban", and the padding is then worked
        // out from 3.
        if (spec.precision >= 0 && spec.precision < length) {
            length = spec.precision;
        }
        pad_text(spec, s, length);
    }

    void fixed(const Spec& spec, double value) {
        marker(sprintf_numeric_open);
        const int32_t precision = spec.precision < 0 ? 6 : spec.precision;
        const bool negative = value < 0.0;
        // The sign is fixed before rounding, so -0.4 with "%.0f" prints "-0". Negative zero itself
        // does not pass this test, whereas exponential reads the sign bit.
        if (negative) {
            value = -value;
        }
        double step = 1.0;
        for (int32_t i = 0; i < precision; ++i) {
            step = step / 10.0;
        }
        // Adds half a unit of the last printed decimal, so the digits can simply be cut off
        // afterwards. This must precede the digit count: 9.5 with "%.0f" becomes 10.0, which needs
        // two digits.
        value += 0.5 * step;
        int32_t n = 1;
        double power = 1.0;
        // Finds the number of integer digits and the power of ten of the first one. The finite
        // test ends the loop for an infinite value, where next would itself reach infinity and
        // still compare as not greater.
        for (double next = 10.0; next <= value && std::isfinite(next); next *= 10.0) {
            ++n;
            power *= 10.0;
        }
        const bool point = precision > 0 || spec.alternate;
        const bool sign = negative || spec.plus || spec.space;
        // The full printed length has to be known before the first byte, since the padding leads:
        // "%8.2f" of 3.14 has 1 + 1 + 2 = 4 characters and gets 4 spaces.
        const int32_t length = n + (sign ? 1 : 0) + (point ? 1 : 0) + precision;
        lead_padding(spec, negative, sign, length);
        // Each call to digit takes its part out of value, so the remainder passes on to the next
        // lower power and then to the decimals below.
        for (int32_t i = 0; i < n; ++i, power = power / 10.0) {
            out_.put(digit(value, power));
        }
        if (point) {
            out_.put('.');
        }
        double fraction = 1.0;
        for (int32_t i = 0; i < precision && out_.room(); ++i) {
            fraction = fraction / 10.0;
            out_.put(digit(value, fraction));
        }
        if (spec.left) {
            out_.repeat(' ', spec.width - length);
        }
    }

    void exponential(const Spec& spec, uint8_t code, double value) {
        marker(sprintf_numeric_open);
        const int32_t precision = spec.precision < 0 ? 6 : spec.precision;
        const bool negative = std::signbit(value);
        value = std::fabs(value);
        int32_t k = 0;
        double power = 1.0;
        // Zero has no leading digit to search for; k stays 0 and power 1, which prints as
        // 0.000000e+00 by default.
        if (value == 0.0) {
        } else if (value < 1.0) {
            // Scales down to the first power not above the value: 0.05 passes 0.1 and stops at
            // 0.01 with k = -2.
            while (power > value) {
                power = power / 10.0;
                --k;
            }
        } else {
            // Scales up while the next power still fits: 1500 stops at power 1000 with k = 3.
            while (power * 10.0 <= value && std::isfinite(power * 10.0)) {
                power *= 10.0;
                ++k;
            }
        }
        // Half a unit of the last kept digit, relative to the leading power rather than to 1 as in
        // fixed.
        double rounding = 0.5 * power;
        for (int32_t i = 0; i < precision; ++i) {
            rounding = rounding / 10.0;
        }
        value += rounding;
        // Rounding can carry into a new leading digit: 9.5 with "%.0e" becomes 10.0, so power
        // moves to 10 and k to 1, giving "1e+01". Without this step the first digit would run past
        // '9'.
        if (value >= power * 10.0) {
            power *= 10.0;
            ++k;
        }
        const int32_t magnitude = k < 0 ? -k : k;
        const bool point = precision > 0 || spec.alternate;
        const bool sign = negative || spec.plus || spec.space;
        // The 5 covers the first digit, the letter, the exponent sign and two exponent digits; a
        // third exponent digit adds one. "%.2e" of 1500 is "1.50e+03": 2 + 1 + 5 = 8.
        const int32_t length = precision + (sign ? 1 : 0) + (point ? 1 : 0) + 5 + (magnitude >= 100 ? 1 : 0);
        lead_padding(spec, negative, sign, length);
        out_.put(digit(value, power));
        if (point) {
            out_.put('.');
        }
        for (int32_t i = 0; i < precision && out_.room(); ++i) {
            power = power / 10.0;
            out_.put(digit(value, power));
        }
        out_.put(code);
        out_.put(k >= 0 ? '+' : '-');
        if (magnitude >= 100) {
            out_.put(static_cast<uint8_t>('0' + magnitude / 100 % 10));
        }
        out_.put(static_cast<uint8_t>('0' + magnitude / 10 % 10));
        out_.put(static_cast<uint8_t>('0' + magnitude % 10));
        if (spec.left) {
            out_.repeat(' ', spec.width - length);
        }
    }

    // Marker bytes use up capacity and count in the result, but not in a field's width. With the
    // setting at zero nothing is written.
    void marker(uint8_t byte) {
        if (markers_) {
            out_.put(byte);
        }
    }

private:
    // Pads with spaces only; the zero flag has no effect on strings or the null pointer text.
    void pad_text(const Spec& spec, uint32_t text, int32_t length) {
        if (!spec.left) {
            out_.repeat(' ', spec.width - length);
        }
        out_.text(text, length);
        if (spec.left) {
            out_.repeat(' ', spec.width - length);
        }
    }

    // Writes what stands before the first digit. Spaces go before the sign and zeros after it:
    // "%07.2f" of -1.5 has length 5 and becomes "-001.50".
    void lead_padding(const Spec& spec, bool negative, bool sign, int32_t length) {
        const bool zero_pad = spec.zero && !spec.left;
        if (!spec.left && !zero_pad) {
            out_.repeat(' ', spec.width - length);
        }
        if (sign) {
            out_.put(negative ? '-' : spec.plus ? '+' : ' ');
        }
        if (!spec.left && zero_pad) {
            out_.repeat('0', spec.width - length);
        }
    }

    // The digit of `power` by repeated subtraction; the remainder stays in `value`.
    // Non-finite values (which the game never formats) stop at 9.
    static uint8_t digit(double& value, double power) {
        // For a finite value the caller must keep value below ten times power, or the character
        // would pass '9'. With 37 and power 10 it returns '3' and leaves 7.
        uint8_t d = '0';
        const bool finite = std::isfinite(value) && power > 0.0;
        while (value >= power && (finite || d < '9')) {
            value -= power;
            ++d;
        }
        return d;
    }

    uint8_t* rdram_;
    recomp_context* ctx_;
    Output& out_;
    bool markers_;
    uint32_t scratch_;
};

} // namespace

// Returns the number of bytes stored without the NUL, so a truncated result reports its shortened
// length. With capacity 0 nothing goes to the buffer, but the format is still parsed and %n still
// writes to its target.
int32_t game::format_bounded(uint8_t* rdram, recomp_context* ctx, uint32_t buffer, uint32_t capacity, uint32_t format,
                             uint32_t list) {
    // Holds the scratch digits for _itoa; it must live as long as the formatter, which keeps its
    // address.
    const recomp::StackFrame frame(ctx, itoa_scratch_size);
    Output out(rdram, buffer, capacity);
    Arguments args(rdram, list);
    Formatter formatter(rdram, ctx, out, recomp::read_s32(rdram, sprintf_spacing_codes) != 0, frame.address());
    for (uint32_t f = format;;) {
        uint8_t c = read_u8(rdram, f++);
        if (c == 0) {
            break;
        }
        if (c != '%') {
            out.put(c);
            continue;
        }
        // Only a percent sign directly after the first one prints itself. It takes no argument and
        // gets no closing marker.
        if (read_u8(rdram, f) == '%') {
            out.put('%');
            ++f;
            continue;
        }
        // A fresh Spec for each conversion, so flags, width and precision do not carry over.
        Spec spec;
        // Flags may come in any order and repeat. A leading '0' is consumed here as a flag, so the
        // width starts at the first nonzero digit.
        for (;; ++f) {
            c = read_u8(rdram, f);
            if (c == '-') {
                spec.left = true;
            } else if (c == '+') {
                spec.plus = true;
            } else if (c == ' ') {
                spec.space = true;
            } else if (c == '#') {
                spec.alternate = true;
            } else if (c == '0') {
                spec.zero = true;
            } else {
                break;
            }
        }
        // Starred values are taken in format order: width, then precision, then the value to
        // convert. A negative width means left alignment, so -6 acts like "%-6".
        if (read_u8(rdram, f) == '*') {
            ++f;
            const auto w = static_cast<int32_t>(args.word());
            if (w < 0) {
                spec.left = true;
                spec.width = mips::neg32(w);
            } else {
                spec.width = w;
            }
        } else {
            for (; (c = read_u8(rdram, f)) >= '0' && c <= '9'; ++f) {
                spec.width = mips::add32(mips::mul32(spec.width, 10), c - '0');
            }
        }
        if (read_u8(rdram, f) == '.') {
            ++f;
            if (read_u8(rdram, f) == '*') {
                ++f;
                const auto p = static_cast<int32_t>(args.word());
                // A negative starred precision counts as not given.
                spec.precision = p < 0 ? -1 : p;
            } else if ((c = read_u8(rdram, f)) >= '0' && c <= '9') {
                // Set to 0 only once a digit is seen. A dot followed by neither digit nor star
                // leaves -1, so "%.f" uses the default of 6 decimals.
                spec.precision = 0;
                for (; (c = read_u8(rdram, f)) >= '0' && c <= '9'; ++f) {
                    spec.precision = mips::add32(mips::mul32(spec.precision, 10), c - '0');
                }
            }
        }
        bool long_seen = false, z_seen = false;
        for (;; ++f) {
            c = read_u8(rdram, f);
            if (c == 'h') {
                spec.half = true;
            } else if (c == 'l') {
                // A single l keeps the 32-bit size; a second one, or one after Z, selects 64 bits.
                // "%ld" takes one word, "%lld" a doubleword.
                spec.wide = spec.wide || long_seen || z_seen;
                long_seen = true;
            } else if (c == 'L' || c == 'q') {
                spec.wide = true;
            } else if (c == 'Z') {
                z_seen = true;
            } else {
                break;
            }
        }
        const uint8_t code = read_u8(rdram, f);
        // Stops before stepping past the format's NUL; finish below still terminates what was
        // written so far.
        if (code == 0) {
            break; // the format ends inside a conversion
        }
        ++f;
        switch (code) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p':
            formatter.integer(spec, code, args);
            break;
        case 'c':
            formatter.character(spec, args);
            break;
        case 's':
            formatter.string(spec, args);
            break;
        case 'n': {
            const uint32_t target = args.word();
            // The count covers bytes actually stored so far, marker bytes included, and stops
            // growing once the buffer is full.
            const uint32_t count = out.count();
            if (spec.wide) {
                recomp::write_u64(rdram, target, count);
            } else if (spec.half) {
                recomp::write_u16(rdram, target, static_cast<uint16_t>(count));
            } else {
                recomp::write_u32(rdram, target, count);
            }
            break;
        }
        case 'f':
        case 'e':
        case 'E': {
            // The argument's bits are reinterpreted, not converted. The plain form reads an
            // aligned 64-bit double; the h form reads one word holding a 32-bit float.
            const double value = spec.half ? static_cast<double>(std::bit_cast<float>(args.word()))
                                           : std::bit_cast<double>(args.doubleword());
            if (code == 'f') {
                formatter.fixed(spec, value);
            } else {
                formatter.exponential(spec, code, value);
            }
            break;
        }
        default:
            break; // writes nothing and takes no argument
        }
        // Follows each completed conversion, strings, %n and unknown letters included, while the
        // opening marker comes only from the numeric ones.
        formatter.marker(sprintf_field_close);
    }
    out.finish();
    return static_cast<int32_t>(out.count());
}

RECOMP_FUNC void strcpy_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strcpy_recomp", game::vram::strcpy_recomp);
    const uint32_t destination = arg<uint32_t>(ctx, 0), source = arg<uint32_t>(ctx, 1);
    // The terminator is copied before the test ends the loop. Bytes go in ascending order, so a
    // destination that starts inside the source would overwrite bytes not yet read.
    for (uint32_t i = 0;; ++i) {
        const uint8_t c = read_u8(rdram, source + i);
        write_u8(rdram, destination + i, c);
        if (c == 0) {
            break;
        }
    }
    set_result(ctx, destination);
}

RECOMP_FUNC void strcat_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strcat_recomp", game::vram::strcat_recomp);
    const uint32_t destination = arg<uint32_t>(ctx, 0), source = arg<uint32_t>(ctx, 1);
    uint32_t end = destination;
    while (read_u8(rdram, end) != 0) {
        ++end;
    }
    // The first source byte replaces the destination's NUL. The strings must not overlap:
    // appending a string to itself would erase the only terminator the loop looks for.
    for (uint32_t i = 0;; ++i) {
        const uint8_t c = read_u8(rdram, source + i);
        write_u8(rdram, end + i, c);
        if (c == 0) {
            break;
        }
    }
    set_result(ctx, destination);
}

RECOMP_FUNC void strcasecmp_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strcasecmp_recomp", game::vram::strcasecmp_recomp);
    // The result is exactly -1, 0 or 1, not a byte difference.
    set_result(ctx, compare_folded(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), -1));
}

RECOMP_FUNC void strncasecmp_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strncasecmp_recomp", game::vram::strncasecmp_recomp);
    // The count is read as unsigned and widened, so it never becomes the negative "no limit"
    // value.
    set_result(ctx, compare_folded(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2)));
}

RECOMP_FUNC void memset_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("memset_recomp", game::vram::memset_recomp);
    const uint32_t destination = arg<uint32_t>(ctx, 0);
    // Only the low byte of the argument is used: 0x1FF fills with 0xFF.
    const auto value = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    const uint32_t count = arg<uint32_t>(ctx, 2);
    for (uint32_t i = 0; i < count; ++i) {
        write_u8(rdram, destination + i, value);
    }
    set_result(ctx, destination);
}

// Digits of an unsigned 64-bit value written backwards from `end`; returns the first.
RECOMP_FUNC void _itoa(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_itoa", game::vram::_itoa);
    auto [value, end, base, upper] = recomp::params<uint64_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t digits = upper != 0 ? itoa_digits_upper : itoa_digits_lower;
    uint32_t at = end;
    // For value 0 the loop does not run and the result equals end, meaning no digits. Otherwise
    // 255 in base 16 stores 'f' twice and returns end - 2. The base must be at least 2, as
    // dividing by 1 would never reach 0.
    while (value != 0) {
        // The remainder must be taken before value is replaced by the quotient.
        const auto d = recomp::call<uint64_t>(game::external::ull_rem, rdram, ctx, value, uint64_t{base});
        write_u8(rdram, --at, read_u8(rdram, digits + static_cast<uint32_t>(d)));
        value = recomp::call<uint64_t>(game::external::ull_div, rdram, ctx, value, uint64_t{base});
    }
    set_result(ctx, at);
}

RECOMP_FUNC void sprintfSetSpacingCodes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprintfSetSpacingCodes", game::vram::sprintfSetSpacingCodes);
    // Any nonzero value turns the marker bytes on for later formatting calls, until it is set
    // again.
    recomp::write_s32(rdram, sprintf_spacing_codes, arg<int32_t>(ctx, 0));
}

RECOMP_FUNC void sprintf_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sprintf_recomp", game::vram::sprintf_recomp);
    const uint32_t buffer = arg<uint32_t>(ctx, 0), format = arg<uint32_t>(ctx, 1);
    const uint32_t list = static_cast<uint32_t>(ctx->r29) + 8; // the third argument slot
    // The variadic arguments in a2 and a3 go to their home slots first, as the
    // console's variadic functions store them.
    recomp::write_u32(rdram, list, arg<uint32_t>(ctx, 2));
    // The two stored words now join the arguments the caller left on the stack from r29 + 16, so
    // the list reads as one run: the third word after the format comes from r29 + 16.
    recomp::write_u32(rdram, list + 4, arg<uint32_t>(ctx, 3));
    set_result(ctx, recomp::call<int32_t>(vsprintf_recomp, rdram, ctx, buffer, format, list));
}

// Writes through the end of console memory at most; always ends with a NUL.
RECOMP_FUNC void vsprintf_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vsprintf_recomp", game::vram::vsprintf_recomp);
    const uint32_t buffer = arg<uint32_t>(ctx, 0), format = arg<uint32_t>(ctx, 1), list = arg<uint32_t>(ctx, 2);
    constexpr uint32_t uncached = 0x20000000; // the same memory seen from 0xA0000000
    // A buffer in neither address range keeps capacity 0, so it receives no bytes, not even the
    // NUL, and the result is 0.
    uint32_t capacity = 0;
    if (buffer >= 0x80000000u && buffer < rdram_end) {
        capacity = rdram_end - buffer;
    } else if (buffer >= 0x80000000u + uncached && buffer < rdram_end + uncached) {
        capacity = rdram_end + uncached - buffer;
    }
    set_result(ctx, game::format_bounded(rdram, ctx, buffer, capacity, format, list));
}
