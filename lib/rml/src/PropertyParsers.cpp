/*
 * Converts style text into typed values, one parser class per kind of value. Each parser strips
 * outer blanks, returns false for text it does not take, and writes the property's value and unit
 * only once the text has passed. Numbers, percentages and alpha values share ParseNumberPrefix,
 * which reads the leading number and leaves the rest for the caller to judge. Parsers do not set
 * the definition or slot index; that falls to the caller.
 */
#include "PropertyParsers.h"

#include "rml/StringUtilities.h"
#include "rml/StyleSheetProperties.h"

#include <cmath>
#include <cstdlib>

namespace Rml::detail {

// Both outputs are written only on success. For "-.5px" it gives -0.5 with three characters
// consumed, leaving "px" to the caller.
bool ParseNumberPrefix(const String& text, float& out, size_t& consumed) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "+" or "." alone
    // fails.
    if (digits == 0)
        return false;
    // An exponent only when digits follow, so "1em" stays a length in em.
    if (i + 1 < n && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead past the sign, and i follows only once a digit is confirmed: "2e3px"
        // consumes three characters, "2e+" only one.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && text[j] >= '0' && text[j] <= '9') {
            while (j < n && text[j] >= '0' && text[j] <= '9')
                ++j;
            i = j;
        }
    }
    const String number = text.substr(0, i);
    const double v = std::strtod(number.c_str(), nullptr);
    // Overflowing text such as "1e999" comes back from strtod as infinity. The 3.0e38 bound lies
    // just under the largest float, so the cast below stays in range.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
        return false;
    out = static_cast<float>(v);
    consumed = i;
    return true;
}

// Quotes and parentheses stay in the tokens: rgb(1, 2, 3) "a b" gives two. Parentheses inside
// quotes do not count, and an unclosed quote or parenthesis keeps the rest of the value in one
// token.
void SplitValueTokens(StringList& out, const String& value) {
    String current;
    int depth = 0;
    char quote = 0;
    for (char c : value) {
        if (quote) {
            current += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            current += c;
        } else if (c == '(') {
            ++depth;
            current += c;
        } else if (c == ')') {
            // A stray ')' must not take the depth below zero, or later blanks would no longer
            // split.
            if (depth > 0)
                --depth;
            current += c;
        } else if (depth == 0 && StringUtilities::IsWhitespace(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied explicitly before the
            // next token.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
}

// The number comes from the slot's parameters, where AddParser stored it as text under the
// lower-case name.
bool ParserKeyword::ParseValue(Property& property, const String& value, const ParameterMap& parameters) const {
    const auto it = parameters.find(StringUtilities::ToLower(StringUtilities::StripWhitespace(value)));
    if (it == parameters.end())
        return false;
    property.value = Variant(std::atoi(it->second.c_str()));
    property.unit = Unit::KEYWORD;
    return true;
}

bool ParserNumber::ParseValue(Property& property, const String& raw, const ParameterMap&) const {
    const String value = StringUtilities::StripWhitespace(raw);
    float number = 0;
    size_t consumed = 0;
    if (!ParseNumberPrefix(value, number, consumed))
        return false;
    // The suffix must follow the number directly: "10 px" leaves " px", which matches no unit.
    const String suffix = StringUtilities::ToLower(value.substr(consumed));
    Unit unit = Unit::UNKNOWN;
    // Where both are accepted, NUMBER wins over px. A parser that takes only percentages refuses a
    // bare number.
    if (suffix.empty()) {
        if (accept_ & NUMBER)
            unit = Unit::NUMBER;
        else if (accept_ & LENGTH)
            unit = Unit::PX;
        else
            return false;
    } else if (suffix == "%") {
        if (!(accept_ & PERCENT))
            return false;
        unit = Unit::PERCENT;
    } else if (accept_ & LENGTH) {
        if (suffix == "px")
            unit = Unit::PX;
        else if (suffix == "dp")
            unit = Unit::DP;
        else if (suffix == "em")
            unit = Unit::EM;
        else if (suffix == "rem")
            unit = Unit::REM;
        else if (suffix == "vw")
            unit = Unit::VW;
        else if (suffix == "vh")
            unit = Unit::VH;
        else
            return false;
    } else {
        return false;
    }
    property.value = Variant(number);
    property.unit = unit;
    return true;
}

namespace {

// Names must be in lower case, since the parser lowers its input and then compares exactly.
constexpr NamedColour kNamedColours[] = {
    {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
    {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
    {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
    {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
};

// Takes a long so that values outside the byte range are pinned, not wrapped: 300 gives 255 and -5
// gives 0.
std::uint8_t Clamp255(long v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A float read like atof: the leading number, 0 when there is none.
double LeadingFloat(const String& s) {
    float f = 0;
    size_t consumed = 0;
    const String t = StringUtilities::StripWhitespace(s);
    return ParseNumberPrefix(t, f, consumed) ? f : 0.0;
}

// Reading stops at the first character that is not a digit, so "12.7" gives 12; text without a
// number gives 0.
long LeadingInt(const String& s) {
    const String t = StringUtilities::StripWhitespace(s);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    return v;
}

// Percent channels scale 0-100 to 0-255 and truncate, in single precision (so 100%
// gives 255: the double product would fall just short of it).
long PercentChannel(const String& item) {
    // Drops the last character, the percent sign, before reading: "50%" gives about 127.5, cut to
    // 127.
    const float v = static_cast<float>(LeadingFloat(item.substr(0, item.size() - 1))) * 2.55f;
    // Converting a float that does not fit in a long is undefined, so extreme values are settled
    // before the cast. Milder excess is left to Clamp255.
    if (v > 1e6)
        return 255;
    if (v < -1e6)
        return 0;
    return static_cast<long>(v);
}

} // namespace

bool ParserColour::ParseValue(Property& property, const String& raw, const ParameterMap&) const {
    const String value = StringUtilities::StripWhitespace(raw);
    if (value.empty())
        return false;
    Colourb colour;
    if (value[0] == '#') {
        int digits[8];
        const size_t len = value.size();
        // The lengths include the '#': 4 and 5 are the one-digit forms, 7 and 9 the two-digit
        // ones.
        if (len != 4 && len != 5 && len != 7 && len != 9)
            return false;
        for (size_t i = 1; i < len; ++i) {
            digits[i - 1] = Math::HexToDecimal(value[i]);
            if (digits[i - 1] < 0)
                return false;
        }
        // Alpha starts at 255, so the forms without an alpha digit come out opaque.
        std::uint8_t channel[4] = {0, 0, 0, 255};
        if (len == 4 || len == 5) {
            // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88, and f becomes
            // 255.
            for (size_t i = 0; i + 1 < len; ++i)
                channel[i] = static_cast<std::uint8_t>(digits[i] * 17);
        } else {
            for (size_t i = 0; i < (len - 1) / 2; ++i)
                channel[i] = static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
        }
        colour = Colourb(channel[0], channel[1], channel[2], channel[3]);
    } else if (value.size() >= 3 && StringUtilities::ToLower(value.substr(0, 3)) == "rgb") {
        const size_t open = value.find('(');
        if (open == String::npos)
            return false;
        const size_t close = value.rfind(')');
        // A missing ')' is tolerated; the arguments then run to the end of the text.
        const size_t end = (close == String::npos || close < open) ? value.size() : close;
        StringList items;
        StringUtilities::ExpandString(items, value.substr(open + 1, end - open - 1), ',');
        // The fourth character alone decides whether four items are required or three.
        const bool with_alpha = value.size() > 3 && (value[3] == 'a' || value[3] == 'A');
        if (with_alpha ? items.size() != 4 : items.size() != 3)
            return false;
        // Gives items[3] something to refer to. The text is not parsed as an alpha, which would be
        // read on a 0 to 1 scale; the branch below sets 255 directly.
        if (!with_alpha)
            items.push_back("255");
        std::uint8_t channel[4];
        for (int i = 0; i < 3; ++i) {
            const String& item = items[static_cast<size_t>(i)];
            channel[i] = Clamp255(item.back() == '%' ? PercentChannel(item) : LeadingInt(item));
        }
        const String& alpha = items[3];
        if (alpha.back() == '%') {
            channel[3] = Clamp255(PercentChannel(alpha));
        } else if (!with_alpha) {
            channel[3] = 255;
        } else {
            // Alpha is scaled and cut: 0.5 gives 127.5, stored as 127. The bounds on the next line
            // guard the cast as in PercentChannel.
            const float a = static_cast<float>(LeadingFloat(alpha)) * 255.0f;
            channel[3] = Clamp255(a > 1e6 ? 255 : (a < -1e6 ? 0 : static_cast<long>(a)));
        }
        colour = Colourb(channel[0], channel[1], channel[2], channel[3]);
    } else {
        const String name = StringUtilities::ToLower(value);
        bool found = false;
        for (const NamedColour& entry : kNamedColours) {
            if (name == entry.name) {
                colour = entry.colour;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    property.value = Variant(colour);
    property.unit = Unit::COLOUR;
    return true;
}

// Succeeds for any text, so in a definition's slot list it hides the slots after it. One matching
// outer pair of quotes is removed; a single quote character alone is kept.
bool ParserString::ParseValue(Property& property, const String& raw, const ParameterMap&) const {
    String value = StringUtilities::StripWhitespace(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    property.value = Variant(value);
    property.unit = Unit::STRING;
    return true;
}

} // namespace Rml::detail

namespace Rml {

// The span views a static table, so it stays valid for the whole run of the program.
std::span<const NamedColour> GetNamedColours() { return detail::kNamedColours; }

} // namespace Rml
