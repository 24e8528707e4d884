/*
 * Matches values against an ordered list of parser slots kept for one property. AddParser fills
 * the list; ParseValue tries the slots in that order and stamps the first success with this
 * definition and the slot's index. ResolveDefault sends the default text through the same path, so
 * the slots must be in place before it runs. Accepts makes the matching decision for values that
 * are already typed, without parsing text.
 */
#include "rml/PropertyDefinition.h"

#include "PropertyParsers.h"

#include "rml/Log.h"
#include "rml/StringUtilities.h"
#include "rml/StyleSheetProperties.h"

#include <cstdio>
#include <cstdlib>

namespace Rml {

PropertyDefinition::PropertyDefinition(PropertyId id, String name, String default_value, bool inherited,
                                       bool forces_layout)
    : id_(id), name_(std::move(name)), default_text_(std::move(default_value)), inherited_(inherited),
      forces_layout_(forces_layout) {}

PropertyDefinition& PropertyDefinition::AddParser(const String& parser_name, const String& parameters) {
    ParserSlot slot;
    slot.name = parser_name;
    if (parser_name == "keyword") {
        StringList items;
        StringUtilities::ExpandString(items, parameters, ',');
        // Keywords without a number count on from the one before: "a, b=5, c" gives a=0, b=5, c=6.
        int next = 0;
        for (const String& item : items) {
            const auto eq = item.find('=');
            // Stored in lower case because ParserKeyword lowers its input before the lookup.
            // Without '=' the position is npos, and substr then takes the whole item.
            String keyword = StringUtilities::ToLower(StringUtilities::StripWhitespace(item.substr(0, eq)));
            int value = next;
            if (eq != String::npos)
                value = std::atoi(item.c_str() + eq + 1);
            slot.parameters[keyword] = std::to_string(value);
            // Gathers the numbers of every keyword slot in one set, which Accepts consults without
            // going through the names.
            keyword_values_.insert(value);
            next = value + 1;
        }
    }
    parsers_.push_back(std::move(slot));
    return *this;
}

bool PropertyDefinition::ParseValue(Property& property, const String& value) const {
    for (size_t i = 0; i < parsers_.size(); ++i) {
        const PropertyParser* parser = StyleSheetSpecification::GetParser(parsers_[i].name);
        if (!parser)
            continue;
        // A fresh object for each attempt, so the caller's property stays untouched unless a
        // parser succeeds.
        Property parsed;
        if (parser->ParseValue(parsed, value, parsers_[i].parameters)) {
            parsed.definition = this;
            parsed.parser_index = static_cast<int>(i);
            property = std::move(parsed);
            return true;
        }
    }
    return false;
}

void PropertyDefinition::ResolveDefault() {
    Property p;
    // On failure default_ keeps what it held before; the error is only logged.
    if (ParseValue(p, default_text_)) {
        default_ = p;
    } else {
        Log::Message(Log::LT_ERROR, "Default value '%s' of property '%s' does not parse.", default_text_.c_str(),
                     name_.c_str());
    }
}

// When two names share a number, the one met first in the map's order is returned. An empty result
// means no name, and Property::ToString then prints the number.
String PropertyDefinition::GetKeywordName(int value) const {
    for (const ParserSlot& slot : parsers_) {
        if (slot.name != "keyword")
            continue;
        for (const auto& [name, v] : slot.parameters)
            if (std::atoi(v.c_str()) == value)
                return name;
    }
    return {};
}

// Inside the switch, break moves on to the next slot, while return false ends the search for all
// of them.
bool PropertyDefinition::Accepts(const Property& property) const {
    for (const ParserSlot& slot : parsers_) {
        const String& n = slot.name;
        switch (property.unit) {
        case Unit::KEYWORD: {
            if (n != "keyword")
                break;
            int v = 0;
            if (property.value.GetType() != Variant::INT || !property.value.GetInto(v))
                return false;
            // With this flag the listed values are not consulted: any integer from 1 to 65535
            // passes.
            if (any_keyword_value_)
                return v >= 1 && v <= 65535;
            return keyword_values_.count(v) != 0;
        }
        case Unit::STRING:
        case Unit::UNKNOWN:
            if (n == "string" && property.value.GetType() == Variant::STRING)
                return true;
            break;
        case Unit::COLOUR:
            if (n == "color" && property.value.GetType() == Variant::COLOURB)
                return true;
            break;
        case Unit::NUMBER:
        case Unit::PX:
        case Unit::DP:
        case Unit::PERCENT:
        case Unit::EM:
        case Unit::REM:
        case Unit::VW:
        case Unit::VH: {
            double d;
            // Text is refused even where the variant could convert it to a number.
            if (!property.value.GetInto(d) || property.value.GetType() == Variant::STRING)
                return false;
            unsigned accept = 0;
            if (n == "number")
                accept = detail::ParserNumber::NUMBER;
            else if (n == "length")
                accept = detail::ParserNumber::LENGTH;
            else if (n == "length_percent")
                accept = detail::ParserNumber::LENGTH | detail::ParserNumber::PERCENT;
            else if (n == "number_length_percent")
                accept = detail::ParserNumber::NUMBER | detail::ParserNumber::LENGTH | detail::ParserNumber::PERCENT;
            else if (n == "percent")
                accept = detail::ParserNumber::PERCENT;
            // Units other than NUMBER and PERCENT count as lengths here. A value of 2em needs
            // LENGTH (2), which "length_percent" (2 | 4 = 6) covers and "number" (1) does not.
            const unsigned need = property.unit == Unit::NUMBER    ? detail::ParserNumber::NUMBER
                                  : property.unit == Unit::PERCENT ? detail::ParserNumber::PERCENT
                                                                   : detail::ParserNumber::LENGTH;
            if (accept & need)
                return true;
            break;
        }
        }
    }
    return false;
}

} // namespace Rml
