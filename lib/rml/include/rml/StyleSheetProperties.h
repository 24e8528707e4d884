#pragma once
// The registry of property definitions, shorthands and value parsers.
// Initialise fills it with the built-in set; RegisterParser replaces a parser by name
// (every definition using that name parses through the replacement from then on).
// Thread contract: engine thread only.

#include "rml/PropertyDefinition.h"

#include <span>

namespace Rml {

// A colour name the built-in colour parser knows (lower case), for parsers that
// replace it and must accept the same names.
struct NamedColour {
    const char* name;
    Colourb colour;
};
std::span<const NamedColour> GetNamedColours();

class StyleSheetSpecification {
public:
    // Registers (or replaces) a parser. The engine does not own it.
    static bool RegisterParser(const String& name, PropertyParser* parser);
    static PropertyParser* GetParser(const String& name);

    static const PropertyDefinition* GetProperty(PropertyId id);
    static const PropertyDefinition* GetProperty(const String& name);
    static PropertyId GetPropertyId(const String& name);
    static ShorthandId GetShorthandId(const String& name);
    static String GetPropertyName(PropertyId id);

    // Parses one declaration (a property or a shorthand) into `dictionary`.
    // Nothing is added when any part of the value fails to parse.
    [[nodiscard]] static bool ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& name,
                                                       const String& value);
    // Parses "name: value; name: value" (an inline style); invalid declarations are
    // logged and skipped. Returns false when any declaration failed.
    static bool ParseDeclarationBlock(PropertyDictionary& dictionary, const String& block,
                                      const String& source_for_log = "");

    // Internal: called by Rml::Initialise and Rml::Shutdown.
    static void Initialise();
    static void Shutdown();
    static bool IsInitialised();
};

} // namespace Rml
