#pragma once
// Text measurement and glyph geometry. Initialise installs the FreeType engine unless
// the host installed one (tests install a deterministic fake); with none installed,
// or no face for a family, text takes no space.
// Thread contract: called on the engine thread during Context::Update and Render.

#include "rml/RenderInterface.h"
#include "rml/StyleTypes.h"

#include <span>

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
    // Appends the glyph quads of `text` (one entry per font texture used), its baseline
    // starting at `position` in context pixels, the glyph advances, kerning and
    // `letter_spacing` placed exactly as GetStringWidth counts them. Vertices carry
    // `colour`; texture coordinates are normalised. Returns the advance width.
    // Engines that draw nothing append nothing.
    struct TextGeometry {
        int texture = 0;
        std::vector<Vertex> vertices;
        std::vector<int> indices;
    };
    virtual float GenerateString(FontFaceHandle handle, const String& text, Vector2f position, Colourb colour,
                                 float letter_spacing, std::vector<TextGeometry>& out) {
        (void)position;
        (void)colour;
        (void)out;
        return GetStringWidth(handle, text, letter_spacing);
    }
    // The pixels of one of the engine's textures (RGBA8, rows top to bottom, white with
    // alpha = coverage) and a version that changes whenever they change. The span stays
    // valid until the next GenerateString. False for an unknown texture.
    virtual bool GetTexture(int texture, std::span<const byte>& rgba, Vector2i& dimensions, std::uint64_t& version) {
        (void)texture;
        (void)rgba;
        (void)dimensions;
        (void)version;
        return false;
    }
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
