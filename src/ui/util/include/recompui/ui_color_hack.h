// The UI's colour dialect for the engine: every colour property of every style sheet,
// inline style and document parses through PropertyParserColorHack once
// apply_color_hack has run (after each Rml::Initialise). It reads #rgb, #rgba,
// #rrggbb and #rrggbbaa, rgb()/rgba() with CSS-style alpha (0 to 1, or a percentage)
// and twenty colour names in any letter case.
// Threads: the engine's thread, with the UI-wide lock held.
#pragma once

#include <rml/Property.h>

namespace recompui {

class PropertyParserColorHack final : public Rml::PropertyParser {
public:
    // Fills the shared table of colour names.
    PropertyParserColorHack();
    // False, leaving the property as it was, when the value is no colour.
    bool ParseValue(Rml::Property& property, const Rml::String& value,
                    const Rml::ParameterMap& parameters) const override;
};

// Makes the engine's "color" parser this dialect's. Called right after Rml::Initialise;
// the parser it installs lives until the process ends.
void apply_color_hack();

} // namespace recompui
