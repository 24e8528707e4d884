/*
 * Turns the text of a colour value into an engine colour. ParseValue picks a route by how the text
 * begins: # goes to parse_hash, rgb to parse_rgb, and the rest is looked up as a name. The name
 * table is shared static state filled by the parser's constructor, so a parser must be built
 * before names resolve; apply_color_hack builds one and registers it.
 */
#include "recompui/ui_color_hack.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <rml/StringUtilities.h>
#include <rml/StyleSheetProperties.h>

namespace recompui {

namespace {

std::unordered_map<Rml::String, Rml::Colourb>& html_colours() {
    static std::unordered_map<Rml::String, Rml::Colourb> table;
    return table;
}

// The negated test also sends NaN to 0, and the upper bound is checked before the cast because
// converting an out-of-range double to a byte is undefined.
uint8_t clamp_channel(double value) {
    if (!(value > 0.0))
        return 0;
    return value >= 255.0 ? 255 : static_cast<uint8_t>(value);
}

// The number before a '%', read as a float, times 2.55 in single precision (so 100%
// gives 255), truncated.
uint8_t percent_channel(const Rml::String& item) {
    const float number = static_cast<float>(std::atof(item.substr(0, item.size() - 1).c_str()));
    return clamp_channel(std::trunc(number * 2.55f));
}

uint8_t integer_channel(const Rml::String& item) {
    return clamp_channel(static_cast<double>(std::strtol(item.c_str(), nullptr, 10)));
}

// A plain 0.5 becomes 127.5 and is cut to 127; 50% takes the percentage route and gives 127 too.
uint8_t alpha_channel(const Rml::String& item) {
    if (item.back() == '%')
        return percent_channel(item);
    return clamp_channel(std::trunc(static_cast<float>(std::atof(item.c_str())) * 255.0f));
}

bool parse_hash(const Rml::String& value, Rml::Colourb& colour) {
    const size_t length = value.size();
    if (length != 4 && length != 5 && length != 7 && length != 9)
        return false;
    int digits[8];
    for (size_t i = 1; i < length; ++i) {
        digits[i - 1] = Rml::Math::HexToDecimal(value[i]);
        if (digits[i - 1] < 0)
            return false;
    }
    // Alpha starts at 255, so forms without alpha digits stay opaque. #f80 has digits 15, 8, 0 and
    // gives 255, 136, 0; #ff8000 pairs its digits into 255, 128, 0.
    uint8_t channels[4] = {0, 0, 0, 255};
    if (length <= 5) {
        for (size_t i = 0; i + 1 < length; ++i)
            channels[i] = static_cast<uint8_t>(digits[i] * 17); // the digit doubled
    } else {
        for (size_t i = 0; i < (length - 1) / 2; ++i)
            channels[i] = static_cast<uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
    }
    colour = Rml::Colourb(channels[0], channels[1], channels[2], channels[3]);
    return true;
}

bool parse_rgb(const Rml::String& value, Rml::Colourb& colour) {
    const size_t open = value.find('(');
    if (open == Rml::String::npos)
        return false;
    const size_t close = value.rfind(')');
    // Without a closing bracket after the opening one, the list runs to the end of the text;
    // anything after the last bracket is ignored.
    const size_t end = close == Rml::String::npos || close < open ? value.size() : close;
    Rml::StringList items;
    Rml::StringUtilities::ExpandString(items, value.substr(open + 1, end - open - 1), ',');
    const bool with_alpha = value.size() > 3 && value[3] == 'a';
    if (items.size() != (with_alpha ? 4u : 3u))
        return false;
    if (!with_alpha)
        items.emplace_back("255");
    uint8_t channels[3];
    // The form is chosen per item, so rgb(255, 50%, 0) gives 255, 127, 0.
    for (size_t i = 0; i < 3; ++i)
        channels[i] = items[i].back() == '%' ? percent_channel(items[i]) : integer_channel(items[i]);
    const uint8_t alpha = with_alpha ? alpha_channel(items[3]) : 255;
    colour = Rml::Colourb(channels[0], channels[1], channels[2], alpha);
    return true;
}

} // namespace

PropertyParserColorHack::PropertyParserColorHack() {
    for (const Rml::NamedColour& entry : Rml::GetNamedColours())
        html_colours().insert_or_assign(entry.name, entry.colour);
}

bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const Rml::ParameterMap&) const {
    if (value.empty())
        return false;
    Rml::Colourb colour;
    if (value[0] == '#') {
        if (!parse_hash(value, colour))
            return false;
    } else if (value.compare(0, 3, "rgb") == 0) {
        if (!parse_rgb(value, colour))
            return false;
    } else {
        // Only the looked-up text is lowered, so a table name must be lower case to be found.
        const auto found = html_colours().find(Rml::StringUtilities::ToLower(value));
        if (found == html_colours().end())
            return false;
        colour = found->second;
    }
    property.value = Rml::Variant(colour);
    property.unit = Rml::Unit::COLOUR;
    return true;
}

void apply_color_hack() {
    // Property definitions look their parsers up by name each time they parse, so
    // replacing the registration reaches every colour property, with no object's type
    // changed behind the engine's back.
    static PropertyParserColorHack parser;
    Rml::StyleSheetSpecification::RegisterParser("color", &parser);
}

} // namespace recompui
