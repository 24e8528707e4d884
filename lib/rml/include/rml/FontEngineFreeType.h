#pragma once
// The FreeType font engine: font files loaded with LoadFontFace, faces chosen by family,
// style and nearest weight, one handle per face and pixel size, metrics, advances with
// kerning, glyphs missing from a face taken from the fallback faces, and glyph bitmaps
// as white RGBA with alpha = coverage (the UI blends with straight alpha), packed into
// atlas pages that the renderer uploads. It knows nothing of documents.
// Thread contract: single-threaded; the caller serialises every call.

#include "rml/FontEngineInterface.h"

#include <memory>

namespace Rml {

// One rasterised glyph. `bearing` is the offset from the pen position on the baseline
// to the bitmap's top-left corner (y grows downwards); rows run top to bottom.
struct GlyphBitmap {
    Vector2i dimensions;
    Vector2i bearing;
    float advance = 0;
    std::vector<byte> rgba;
};

class FontEngineFreeType final : public FontEngineInterface {
public:
    FontEngineFreeType();
    ~FontEngineFreeType() override;
    FontEngineFreeType(const FontEngineFreeType&) = delete;
    FontEngineFreeType& operator=(const FontEngineFreeType&) = delete;

    // Family names match without regard to case. An unknown family gives 0; a known
    // family prefers the requested style, then the nearest weight (Auto counts as 400).
    FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight,
                                     int size) override;
    FontMetrics GetMetrics(FontFaceHandle handle) override;
    float GetStringWidth(FontFaceHandle handle, const String& text, float letter_spacing) override;
    // Glyphs are packed into atlas pages (the engine's textures, numbered from 0) as
    // they are first drawn; a page's version grows with every glyph added to it.
    float GenerateString(FontFaceHandle handle, const String& text, Vector2f position, Colourb colour,
                         float letter_spacing, std::vector<TextGeometry>& out) override;
    bool GetTexture(int texture, std::span<const byte>& rgba, Vector2i& dimensions, std::uint64_t& version) override;
    // An explicit weight overrides the file's own weight class.
    bool LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) override;

    // The family, style and weight a handle was made for (as read from its file).
    String GetFamily(FontFaceHandle handle) const;
    Style::FontWeight GetWeight(FontFaceHandle handle) const;
    Style::FontStyle GetStyle(FontFaceHandle handle) const;
    // The glyph of a code point from the handle's face or, when missing there, from the
    // first fallback face that has it; the face's missing glyph otherwise. False for a
    // bad handle.
    [[nodiscard]] bool RenderGlyph(FontFaceHandle handle, char32_t code_point, GlyphBitmap& out);
    // True when the handle's face or a fallback face maps the code point.
    bool HasGlyph(FontFaceHandle handle, char32_t code_point);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace StringUtilities {
// Decodes UTF-8; malformed or overlong sequences, surrogates and values past U+10FFFF
// decode as U+FFFD, one per bad byte.
std::u32string DecodeUtf8(const String& text);
} // namespace StringUtilities

} // namespace Rml
