/*
 * Turns a property value back into style text: the unit picks the suffix, while keywords and
 * colours get a spelling of their own.
 */
#include "rml/Property.h"

#include "rml/PropertyDefinition.h"

#include <cstdio>

namespace Rml {

String Property::ToString() const {
    char buffer[64];
    switch (unit) {
    case Unit::KEYWORD: {
        const int v = value.Get<int>();
        // Without a definition, or when it has no name for the number, the integer itself is
        // returned as text.
        if (definition) {
            String name = definition->GetKeywordName(v);
            if (!name.empty())
                return name;
        }
        return std::to_string(v);
    }
    case Unit::COLOUR: {
        const Colourb c = value.Get<Colourb>();
        // Alpha comes last, the order the colour parser reads back: opaque red gives #ff0000ff.
        std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
        return buffer;
    }
    case Unit::UNKNOWN:
    case Unit::STRING:
    case Unit::NUMBER:
        return value.Get<String>();
    case Unit::PX:
        return value.Get<String>() + "px";
    case Unit::DP:
        return value.Get<String>() + "dp";
    case Unit::PERCENT:
        return value.Get<String>() + "%";
    case Unit::EM:
        return value.Get<String>() + "em";
    case Unit::REM:
        return value.Get<String>() + "rem";
    case Unit::VW:
        return value.Get<String>() + "vw";
    case Unit::VH:
        return value.Get<String>() + "vh";
    }
    return {};
}

} // namespace Rml
