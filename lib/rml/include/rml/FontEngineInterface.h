#pragma once
// Text measurement for layout. The host installs an engine (FreeType-backed in the
// application, a deterministic fake in tests); with none installed text takes no space.
// Thread contract: called on the engine thread during Context::Update.

#include "rml/StyleTypes.h"

namespace Rml {

using FontFaceHandle = std::uintptr_t;

struct FontMetrics {
    float size = 0;
    float ascent = 0;
    float descent = 0;
    // The height of a line when line-height is "normal".
    float line_height = 0;
};

class FontEngineInterface {
public:
    virtual ~FontEngineInterface() = default;
    // 0 when no face matches.
    virtual FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight,
                                             int size) = 0;
    virtual FontMetrics GetMetrics(FontFaceHandle handle) = 0;
    // The advance width of UTF-8 text, with `letter_spacing` added after every glyph
    // but the last.
    virtual float GetStringWidth(FontFaceHandle handle, const String& text, float letter_spacing) = 0;
    // Adds the faces of a font file. Engines without font files refuse.
    virtual bool LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) {
        (void)path;
        (void)fallback_face;
        (void)weight;
        return false;
    }
};

void SetFontEngineInterface(FontEngineInterface* font_engine);
FontEngineInterface* GetFontEngineInterface();

// Loads a font file into the installed font engine; false (logged) when none is
// installed or the file is not a usable font. With the automatic weight the family,
// style and weight come from the file.
bool LoadFontFace(const String& path, bool fallback_face = false, Style::FontWeight weight = Style::FontWeight::Auto);

} // namespace Rml
