#include "rml/Variant.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Rml {

namespace {

// Reads "12px" as 12 and refuses "px", an empty string, or a number too large for 64 bits.
bool ParseLeadingInt(const String& s, std::int64_t& out) {
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
        ++begin;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return false;
    out = v;
    return true;
}

bool ParseLeadingDouble(const String& s, double& out) {
    const char* begin = s.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
        ++begin;
    // Only plain decimal numbers: no hexadecimal floats, infinities or NaNs.
    const char* p = begin;
    if (*p == '+' || *p == '-')
        ++p;
    // Demanding a digit, or a point followed by a digit, keeps out the words strtod would accept,
    // such as "inf" and "nan".
    if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')))
        return false;
    // The decimal number at the start of "0x1F" is just the 0, so that is the result; strtod would
    // read the whole as 31.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        out = 0.0;
        return true;
    }
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // An overflowing number such as "1e999" comes back from strtod as infinity and is refused
    // here.
    if (end == begin || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

template <typename T> bool FloatToInt(double d, T& out) {
    if (!std::isfinite(d))
        return false;
    // The largest int64 has no exact double and rounds up to 2^63, which would overflow the cast,
    // hence >= at the top. The lowest, -2^63, is exact and allowed. The cast drops the fraction,
    // so -2.7 becomes -2.
    if (d < static_cast<double>(std::numeric_limits<T>::lowest()) ||
        d >= static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(d);
    return true;
}

} // namespace

// The numbers are positions in value_'s list of alternatives. The conversions below switch on the
// same positions, so reordering or inserting an alternative means changing them all.
Variant::Type Variant::GetType() const {
    switch (value_.index()) {
    case 0:
        return NONE;
    case 1:
        return BOOL;
    case 2:
        return INT;
    case 3:
        return INT64;
    case 4:
        return UINT;
    case 5:
        return UINT64;
    case 6:
        return FLOAT;
    case 7:
        return DOUBLE;
    case 8:
        return STRING;
    case 9:
        return COLOURB;
    case 10:
        return VOIDPTR;
    }
    return NONE;
}

bool Variant::ToBool(bool& out) const {
    if (auto* b = std::get_if<bool>(&value_)) {
        out = *b;
        return true;
    }
    if (auto* s = std::get_if<String>(&value_)) {
        if (*s == "true") {
            out = true;
            return true;
        }
        if (*s == "false" || s->empty()) {
            out = false;
            return true;
        }
        // Only the leading integer counts for other strings: "2px" is true, while "0.5" reads as 0
        // and is false.
        std::int64_t i;
        if (ParseLeadingInt(*s, i)) {
            out = i != 0;
            return true;
        }
        return false;
    }
    double d;
    if (ToDouble(d)) {
        out = d != 0.0;
        return true;
    }
    return false;
}

bool Variant::ToInt64(std::int64_t& out) const {
    switch (value_.index()) {
    case 1:
        out = std::get<bool>(value_) ? 1 : 0;
        return true;
    case 2:
        out = std::get<int>(value_);
        return true;
    case 3:
        out = std::get<std::int64_t>(value_);
        return true;
    case 4:
        out = std::get<std::uint32_t>(value_);
        return true;
    case 5: {
        const auto u = std::get<std::uint64_t>(value_);
        // Keeps the bit pattern: values above the int64 range turn negative, so 2^64 - 1 becomes
        // -1.
        out = static_cast<std::int64_t>(u);
        return true;
    }
    case 6:
        return FloatToInt(static_cast<double>(std::get<float>(value_)), out);
    case 7:
        return FloatToInt(std::get<double>(value_), out);
    case 8:
        return ParseLeadingInt(std::get<String>(value_), out);
    default:
        return false;
    }
}

bool Variant::ToUInt64(std::uint64_t& out) const {
    // Taken directly so that the upper half of the range does not have to pass through a signed
    // value.
    if (auto* u = std::get_if<std::uint64_t>(&value_)) {
        out = *u;
        return true;
    }
    std::int64_t i;
    // Everything else is limited to what int64 can hold. Negative values wrap, so -1 becomes 2^64
    // - 1.
    if (!ToInt64(i))
        return false;
    out = static_cast<std::uint64_t>(i);
    return true;
}

bool Variant::ToDouble(double& out) const {
    switch (value_.index()) {
    case 1:
        out = std::get<bool>(value_) ? 1.0 : 0.0;
        return true;
    case 2:
        out = std::get<int>(value_);
        return true;
    case 3:
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        out = static_cast<double>(std::get<std::int64_t>(value_));
        return true;
    case 4:
        out = std::get<std::uint32_t>(value_);
        return true;
    case 5:
        out = static_cast<double>(std::get<std::uint64_t>(value_));
        return true;
    case 6:
        out = std::get<float>(value_);
        return true;
    case 7:
        out = std::get<double>(value_);
        return true;
    case 8:
        return ParseLeadingDouble(std::get<String>(value_), out);
    default:
        return false;
    }
}

bool Variant::ToString(String& out) const {
    char buffer[64];
    switch (value_.index()) {
    case 0:
        return false;
    case 1:
        out = std::get<bool>(value_) ? "true" : "false";
        return true;
    case 2:
        out = std::to_string(std::get<int>(value_));
        return true;
    case 3:
        out = std::to_string(std::get<std::int64_t>(value_));
        return true;
    case 4:
        out = std::to_string(std::get<std::uint32_t>(value_));
        return true;
    case 5:
        out = std::to_string(std::get<std::uint64_t>(value_));
        return true;
    case 6:
        // %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", but 1234567
        // gives "1.23457e+06", so the text does not always read back as the same number.
        std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(std::get<float>(value_)));
        out = buffer;
        return true;
    case 7:
        std::snprintf(buffer, sizeof(buffer), "%g", std::get<double>(value_));
        out = buffer;
        return true;
    case 8:
        out = std::get<String>(value_);
        return true;
    case 9: {
        const Colourb c = std::get<Colourb>(value_);
        // Gives the channels as plain numbers, for example "255, 0, 0, 128".
        std::snprintf(buffer, sizeof(buffer), "%u, %u, %u, %u", c.red, c.green, c.blue, c.alpha);
        out = buffer;
        return true;
    }
    case 10:
        return false;
    }
    return false;
}

} // namespace Rml
