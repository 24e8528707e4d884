#pragma once
// A property's definition: its name, default value, inheritance, and the parsers
// (by registered name) that its values go through, in order.
// Thread contract: built by Initialise and read-only afterwards.

#include "rml/Property.h"

#include <set>

namespace Rml {

class PropertyDefinition {
public:
    PropertyDefinition(PropertyId id, String name, String default_value, bool inherited, bool forces_layout);

    // Adds a parser by its registered name. `parameters` is a comma list; for
    // "keyword" each item is "name" (numbered by position) or "name=value".
    PropertyDefinition& AddParser(const String& parser_name, const String& parameters = "");

    // Parses declaration text through the parsers in order; the first that accepts
    // the text wins. Fills `property` with its definition and parser index.
    [[nodiscard]] bool ParseValue(Property& property, const String& value) const;

    // Whether a ready-made property (from SetProperty) has a value this definition
    // takes: a keyword it lists, a unit one of its parsers produces, a string where a
    // string is taken (the unknown unit is accepted on string properties).
    [[nodiscard]] bool Accepts(const Property& property) const;

    // Any keyword value from 1 to 65535 is accepted, not only the listed ones (font-weight).
    PropertyDefinition& AcceptAnyKeywordValue() {
        any_keyword_value_ = true;
        return *this;
    }

    // Called by Initialise once every parser is registered.
    void ResolveDefault();

    PropertyId GetId() const { return id_; }
    const String& GetName() const { return name_; }
    const Property& GetDefaultValue() const { return default_; }
    bool IsInherited() const { return inherited_; }
    bool IsLayoutForced() const { return forces_layout_; }
    // The keyword's name for a keyword value, or empty.
    String GetKeywordName(int value) const;

private:
    struct ParserSlot {
        String name;
        ParameterMap parameters;
    };
    PropertyId id_;
    String name_;
    String default_text_;
    Property default_;
    bool inherited_;
    bool forces_layout_;
    bool any_keyword_value_ = false;
    std::vector<ParserSlot> parsers_;
    std::set<int> keyword_values_;
};

} // namespace Rml
