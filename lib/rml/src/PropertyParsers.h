#pragma once
// The built-in value parsers.

#include "rml/Property.h"

namespace Rml::detail {

class ParserKeyword final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// Numbers with a set of accepted units. A bare number becomes px where px is taken
// and NUMBER is not.
class ParserNumber final : public PropertyParser {
public:
    enum Accept : unsigned { NUMBER = 1, LENGTH = 2, PERCENT = 4 };
    explicit ParserNumber(unsigned accept) : accept_(accept) {}
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
    unsigned GetAccept() const { return accept_; }

private:
    unsigned accept_;
};

// #rgb, #rgba, #rrggbb, #rrggbbaa; rgb()/rgba() with 0-255 or percentage channels and
// an alpha from 0 to 1 (or a percentage); a small table of names.
class ParserColour final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

class ParserString final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override;
};

// Parses a plain decimal number (no exponent letters other than e, no inf or nan)
// at the start of `text`; `consumed` is the count of characters used.
bool ParseNumberPrefix(const String& text, float& out, size_t& consumed);

// Splits a value at blanks outside parentheses and quotes.
void SplitValueTokens(StringList& out, const String& value);

} // namespace Rml::detail
