/*
 * Loads font files through FreeType, measures text and packs glyph bitmaps into texture pages.
 * LoadFontFace records a file's bytes, family, style and weight; GetFontFaceHandle picks the
 * closest face of a family and opens it at a pixel size, which gives the handle the other calls
 * take. A code point then goes through Resolve, which may switch to a fallback face, and on to the
 * cached advances and atlas entries. GetStringWidth and GenerateString add up kerning, spacing and
 * advances in the same way, so measured and drawn widths agree, and a change to one belongs in the
 * other.
 */
#include "rml/FontEngineFreeType.h"

#include "rml/Log.h"
#include "rml/StringUtilities.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unordered_map>

namespace Rml {

namespace StringUtilities {

// A malformed sequence gives one U+FFFD for its first byte, and decoding resumes at the byte after
// it. For example E2 82 41 gives U+FFFD for E2, U+FFFD for the stray 82, and then the letter A.
std::u32string DecodeUtf8(const String& text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int length = 0;
        char32_t cp = 0;
        // The smallest value that needs this many bytes. Anything lower is an overlong form: C0 80
        // decodes to 0, which is below 0x80, and is rejected.
        char32_t min = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, min = 0x10000;
        }
        // Length 0 marks a byte that cannot start a sequence. The second test keeps the loop from
        // reading past the end when the text stops in the middle of a character.
        bool ok = length != 0 && i + static_cast<std::size_t>(length) <= n;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        for (int k = 1; ok && k < length; ++k) {
            const unsigned char cc = s[i + static_cast<std::size_t>(k)];
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.push_back(cp);
            i += static_cast<std::size_t>(length);
        } else {
            out.push_back(U'\uFFFD');
            ++i;
        }
    }
    return out;
}

} // namespace StringUtilities

namespace {

// A font file's face, as loaded.
struct LoadedFace {
    // FT_New_Memory_Face does not copy the bytes it is given, so this buffer must outlive each
    // FT_Face opened on it.
    std::shared_ptr<std::vector<FT_Byte>> data;
    String family;
    String family_lower;
    Style::FontStyle style = Style::FontStyle::Normal;
    int weight = 400;
    // Resolve turns to faces with this flag when the chosen face has no glyph for a code point.
    bool fallback = false;
};

// One face at one pixel size.
struct SizedFace {
    // An index into Impl::faces, since the elements of that vector move when it grows.
    std::size_t face = 0;
    int size = 0;
    FT_Face ft = nullptr;
    FontMetrics metrics;
    std::unordered_map<FT_UInt, float> advances;
};

// Used for measuring and for rendering. With different flags the hinted advance could differ
// between the two.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT;

// Glyphs are packed into pages of this size, on shelves, with a blank pixel between
// neighbours so that linear filtering never bleeds one glyph into the next. A glyph
// too big for a page gets a page of its own.
constexpr int kPageSize = 512;
// Added to the right and the bottom of each bitmap, which is enough to part it from the next glyph
// on the shelf and from the shelf below.
constexpr int kGlyphPadding = 1;

// The open shelf spans shelf_top to shelf_top + shelf_height, and cursor_x is its first free
// column. The shelves above it are closed and get no more glyphs.
struct AtlasPage {
    Vector2i size;
    std::vector<byte> rgba;
    // Rises with each glyph copied into the page, so a caller that remembers the last value can
    // tell whether its texture is out of date.
    std::uint64_t version = 1;
    int shelf_top = 0;
    int shelf_height = 0;
    int cursor_x = 0;
};

// Where a glyph's bitmap sits in the atlas; page -1 for glyphs that draw nothing.
struct AtlasGlyph {
    int page = -1;
    Vector2i position;
    Vector2i dimensions;
    // Offset from the pen position on the baseline to the bitmap's top left corner, with y
    // pointing down.
    Vector2i bearing;
};

} // namespace

struct FontEngineFreeType::Impl {
    FT_Library library = nullptr;
    std::vector<LoadedFace> faces;
    // The unique_ptr keeps each SizedFace at a fixed address while the vector grows. The atlas
    // keys and the pointers returned by Get depend on that.
    std::vector<std::unique_ptr<SizedFace>> sized; // handle = index + 1
    std::map<std::pair<std::size_t, int>, FontFaceHandle> sized_index;
    std::vector<AtlasPage> pages;
    std::map<std::pair<const SizedFace*, FT_UInt>, AtlasGlyph> atlas;

    // The order matters: the faces are closed while the library and the file bytes they read from
    // still exist. The members are destroyed after this body has run.
    ~Impl() {
        for (auto& s : sized)
            FT_Done_Face(s->ft);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    SizedFace* Get(FontFaceHandle handle) const {
        if (handle == 0 || handle > sized.size())
            return nullptr;
        return sized[handle - 1].get();
    }

    // Opens a face once per size and returns the stored handle afterwards. A failure returns 0 and
    // is not stored, so the next call tries again.
    FontFaceHandle GetSized(std::size_t face_index, int size) {
        const auto key = std::make_pair(face_index, size);
        if (auto it = sized_index.find(key); it != sized_index.end())
            return it->second;
        const LoadedFace& face = faces[face_index];
        FT_Face ft = nullptr;
        // Each size gets an FT_Face of its own over the same bytes, so no caller has to set the
        // size again before loading a glyph.
        if (FT_New_Memory_Face(library, face.data->data(), static_cast<FT_Long>(face.data->size()), 0, &ft) != 0)
            return 0;
        if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(size)) != 0) {
            FT_Done_Face(ft);
            return 0;
        }
        auto s = std::make_unique<SizedFace>();
        s->face = face_index;
        s->size = size;
        s->ft = ft;
        // FreeType gives these values in 1/64 pixel: an ascender of 832 becomes 13. A descender
        // below the baseline is negative there, so its sign is turned to make descent a positive
        // distance.
        const FT_Size_Metrics& m = ft->size->metrics;
        s->metrics.size = static_cast<float>(size);
        s->metrics.ascent = static_cast<float>(m.ascender) / 64.0f;
        s->metrics.descent = -static_cast<float>(m.descender) / 64.0f;
        s->metrics.line_height = static_cast<float>(m.height) / 64.0f;
        sized.push_back(std::move(s));
        // Taken after the push, so the first face gets handle 1 and 0 stays free to mean failure.
        const FontFaceHandle handle = sized.size();
        sized_index.emplace(key, handle);
        return handle;
    }

    // The face and glyph that draw a code point at the handle's size.
    std::pair<SizedFace*, FT_UInt> Resolve(SizedFace* primary, char32_t cp) {
        if (FT_UInt gi = FT_Get_Char_Index(primary->ft, cp); gi != 0)
            return {primary, gi};
        // Fallback faces are tried in the order they were loaded, at the primary's size. Opening
        // one can grow the vector of sized faces, but primary stays valid because the objects
        // themselves do not move.
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (!faces[f].fallback || f == primary->face)
                continue;
            SizedFace* fallback = Get(GetSized(f, primary->size));
            if (fallback == nullptr)
                continue;
            if (FT_UInt gi = FT_Get_Char_Index(fallback->ft, cp); gi != 0)
                return {fallback, gi};
        }
        // Glyph 0 is the font's missing-glyph shape. Callers thus get a face to measure and draw
        // with even for an unknown code point.
        return {primary, 0};
    }

    // The result is stored even when loading fails, as an advance of 0, so a broken glyph is not
    // loaded again for each string.
    float Advance(SizedFace* s, FT_UInt gi) {
        if (auto it = s->advances.find(gi); it != s->advances.end())
            return it->second;
        float advance = 0;
        if (FT_Load_Glyph(s->ft, gi, kLoadFlags) == 0)
            advance = static_cast<float>(s->ft->glyph->advance.x) / 64.0f;
        s->advances.emplace(gi, advance);
        return advance;
    }

    // Renders a glyph of a face as white RGBA with alpha = coverage.
    bool Rasterise(SizedFace* face, FT_UInt gi, GlyphBitmap& out) {
        if (FT_Load_Glyph(face->ft, gi, kLoadFlags | FT_LOAD_RENDER) != 0)
            return false;
        const FT_GlyphSlot slot = face->ft->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // A bitmap of width 0 passes whatever its mode: a space has no pixels, yet its advance is
        // still wanted.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.width != 0)
            return false;
        out.dimensions = {static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows)};
        // FreeType counts bitmap_top upwards from the baseline, so it is negated for a y axis that
        // points down.
        out.bearing = {slot->bitmap_left, -slot->bitmap_top};
        out.advance = static_cast<float>(slot->advance.x) / 64.0f;
        out.rgba.assign(static_cast<std::size_t>(bitmap.width) * bitmap.rows * 4, 255);
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            // The pitch is the distance between rows in bytes and can exceed the width, so rows
            // must not be treated as packed.
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            for (unsigned x = 0; x < bitmap.width; ++x) {
                byte coverage = 0;
                if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    // Stretches the grey levels to 0..255. With 256 levels a value stays as it is;
                    // with 17 levels the top value 16 becomes 16 * 255 / 16 = 255.
                    const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
                    coverage = static_cast<byte>(row[x] * 255u / levels);
                } else {
                    // One bit per pixel, highest bit first: x = 10 tests the bit 0x20 in byte 1.
                    coverage = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
                }
                out.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3] = coverage;
            }
        }
        return true;
    }

    // A free spot of `w` x `h` pixels (padding included): the current shelf of the last
    // page, a new shelf below it, or a new page.
    std::pair<int, Vector2i> Allocate(int w, int h) {
        if (!pages.empty()) {
            AtlasPage& page = pages.back();
            // A full row closes the shelf. On a page 512 wide with the cursor at 500, a box 20
            // wide moves to column 0 of a new shelf just below the tallest glyph of the old one.
            if (page.cursor_x + w > page.size.x) {
                page.shelf_top += page.shelf_height;
                page.shelf_height = 0;
                page.cursor_x = 0;
            }
            if (page.cursor_x + w <= page.size.x && page.shelf_top + h <= page.size.y) {
                const Vector2i at{page.cursor_x, page.shelf_top};
                page.cursor_x += w;
                // The open shelf is the lowest one, with nothing beneath it yet, so it can still
                // grow to fit a taller glyph.
                page.shelf_height = std::max(page.shelf_height, h);
                return {static_cast<int>(pages.size()) - 1, at};
            }
        }
        AtlasPage page;
        page.size = {std::max(kPageSize, w), std::max(kPageSize, h)};
        // White everywhere: only the alpha carries coverage.
        page.rgba.resize(static_cast<std::size_t>(page.size.x) * page.size.y * 4, 255);
        for (std::size_t i = 3; i < page.rgba.size(); i += 4)
            page.rgba[i] = 0;
        // The page starts with the requested box already placed in its top left corner.
        page.cursor_x = w;
        page.shelf_height = h;
        pages.push_back(std::move(page));
        return {static_cast<int>(pages.size()) - 1, {0, 0}};
    }

    // Each glyph of a sized face is rendered once. One that fails or has no pixels is stored with
    // page -1, so it is not tried again.
    const AtlasGlyph& Glyph(SizedFace* face, FT_UInt gi) {
        const auto key = std::make_pair(static_cast<const SizedFace*>(face), gi);
        if (auto it = atlas.find(key); it != atlas.end())
            return it->second;
        AtlasGlyph glyph;
        GlyphBitmap bitmap;
        if (Rasterise(face, gi, bitmap) && bitmap.dimensions.x > 0 && bitmap.dimensions.y > 0) {
            const auto [page_index, at] =
                Allocate(bitmap.dimensions.x + kGlyphPadding, bitmap.dimensions.y + kGlyphPadding);
            // Looked up after Allocate, which may have grown the vector of pages and moved its
            // elements.
            AtlasPage& page = pages[static_cast<std::size_t>(page_index)];
            for (int y = 0; y < bitmap.dimensions.y; ++y)
                std::copy_n(bitmap.rgba.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.dimensions.x * 4,
                            bitmap.dimensions.x * 4,
                            page.rgba.begin() + (static_cast<std::ptrdiff_t>(at.y + y) * page.size.x + at.x) * 4);
            ++page.version;
            glyph = {page_index, at, bitmap.dimensions, bitmap.bearing};
        }
        return atlas.emplace(key, glyph).first->second;
    }
};

FontEngineFreeType::FontEngineFreeType() : impl_(std::make_unique<Impl>()) {
    // With a null library LoadFontFace and GetFontFaceHandle both refuse, so no handle is given
    // out and the remaining calls return their empty results.
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        Log::Message(Log::LT_ERROR, "Failed to initialise FreeType");
    }
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
FontEngineFreeType::~FontEngineFreeType() = default;

// The FT_Face opened here serves to read the file's properties and is closed again. GetSized later
// opens its own faces on the bytes kept in LoadedFace.
bool FontEngineFreeType::LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) {
    if (impl_->library == nullptr)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log::Message(Log::LT_ERROR, "Failed to open font file '%s'", path.c_str());
        return false;
    }
    auto data = std::make_shared<std::vector<FT_Byte>>();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // A short read empties the buffer, and an empty or unreadable file leaves it empty, so all of
    // these end in the error branch below.
    if (size > 0) {
        data->resize(static_cast<std::size_t>(size));
        if (!file.read(reinterpret_cast<char*>(data->data()), size))
            data->clear();
    }
    FT_Face ft = nullptr;
    if (data->empty() ||
        FT_New_Memory_Face(impl_->library, data->data(), static_cast<FT_Long>(data->size()), 0, &ft) != 0) {
        Log::Message(Log::LT_ERROR, "Failed to load font face from '%s'", path.c_str());
        return false;
    }
    LoadedFace face;
    // Moves the pointer and not the bytes, so ft can still read from them in the lines that
    // follow.
    face.data = std::move(data);
    face.family = ft->family_name != nullptr ? ft->family_name : "";
    face.family_lower = StringUtilities::ToLower(face.family);
    face.style = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? Style::FontStyle::Italic : Style::FontStyle::Normal;
    // The caller's weight wins, then the one in the OS/2 table, and last the bold flag. FreeType
    // sets the table version to 0xFFFF when a font has no such table.
    if (weight != Style::FontWeight::Auto) {
        face.weight = static_cast<int>(weight);
    } else if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
               os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0) {
        face.weight = os2->usWeightClass;
    } else {
        face.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    }
    face.fallback = fallback_face;
    // Read before the face is closed, because the macro looks inside it.
    const bool scalable = FT_IS_SCALABLE(ft);
    FT_Done_Face(ft);
    if (face.family.empty() || !scalable) {
        Log::Message(Log::LT_ERROR, "Font file '%s' has no family name or no scalable outlines", path.c_str());
        return false;
    }
    impl_->faces.push_back(std::move(face));
    return true;
}

// Picks the lowest score within the family. For normal style at weight 600, a normal 400 scores
// 200, a normal 700 scores 100 and an italic 600 scores 100000, so the normal 700 is taken. On a
// tie the face loaded first stays. An unknown family gives 0 and no substitute.
FontFaceHandle FontEngineFreeType::GetFontFaceHandle(const String& family, Style::FontStyle style,
                                                     Style::FontWeight weight, int size) {
    if (size <= 0 || impl_->library == nullptr)
        return 0;
    const String wanted = StringUtilities::ToLower(StringUtilities::StripWhitespace(family));
    const int wanted_weight = weight == Style::FontWeight::Auto ? 400 : static_cast<int>(weight);
    std::size_t best = impl_->faces.size();
    int best_score = 0;
    for (std::size_t i = 0; i < impl_->faces.size(); ++i) {
        const LoadedFace& face = impl_->faces[i];
        if (face.family_lower != wanted)
            continue;
        // The style outranks any weight difference.
        const int score = (face.style == style ? 0 : 100000) + std::abs(face.weight - wanted_weight);
        if (best == impl_->faces.size() || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    if (best == impl_->faces.size())
        return 0;
    return impl_->GetSized(best, size);
}

FontMetrics FontEngineFreeType::GetMetrics(FontFaceHandle handle) {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? s->metrics : FontMetrics{};
}

// Letter spacing goes between glyphs and not after the last: three glyphs with an advance of 8 and
// a spacing of 2 measure 28 when there is no kerning.
float FontEngineFreeType::GetStringWidth(FontFaceHandle handle, const String& text, float letter_spacing) {
    SizedFace* primary = impl_->Get(handle);
    if (primary == nullptr)
        return 0;
    float width = 0;
    SizedFace* previous_face = nullptr;
    FT_UInt previous_glyph = 0;
    int glyphs = 0;
    for (char32_t cp : StringUtilities::DecodeUtf8(text)) {
        auto [face, gi] = impl_->Resolve(primary, cp);
        // A kerning pair has a meaning within one face. A switch to or from a fallback face, or a
        // missing glyph on either side, therefore skips it.
        if (face == previous_face && previous_glyph != 0 && gi != 0 && FT_HAS_KERNING(face->ft)) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face->ft, previous_glyph, gi, FT_KERNING_DEFAULT, &delta) == 0)
                width += static_cast<float>(delta.x) / 64.0f;
        }
        if (glyphs > 0)
            width += letter_spacing;
        width += impl_->Advance(face, gi);
        previous_face = face;
        previous_glyph = gi;
        ++glyphs;
    }
    return width;
}

String FontEngineFreeType::GetFamily(FontFaceHandle handle) const {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? impl_->faces[s->face].family : String();
}

// Reports the weight of the face that was picked, which can differ from the weight the caller
// asked for.
Style::FontWeight FontEngineFreeType::GetWeight(FontFaceHandle handle) const {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? static_cast<Style::FontWeight>(impl_->faces[s->face].weight) : Style::FontWeight::Auto;
}

Style::FontStyle FontEngineFreeType::GetStyle(FontFaceHandle handle) const {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? impl_->faces[s->face].style : Style::FontStyle::Normal;
}

// Counts the fallback faces too, so true does not mean that the handle's own face has the glyph.
bool FontEngineFreeType::HasGlyph(FontFaceHandle handle, char32_t code_point) {
    SizedFace* primary = impl_->Get(handle);
    return primary != nullptr && impl_->Resolve(primary, code_point).second != 0;
}

// Renders straight into out without using the atlas. A code point that no face covers gives the
// missing-glyph shape.
bool FontEngineFreeType::RenderGlyph(FontFaceHandle handle, char32_t code_point, GlyphBitmap& out) {
    SizedFace* primary = impl_->Get(handle);
    if (primary == nullptr)
        return false;
    auto [face, gi] = impl_->Resolve(primary, code_point);
    return impl_->Rasterise(face, gi, out);
}

// Appends one quad per visible glyph to the geometry of the page that holds it. Existing entries
// in out are kept and reused, so several strings can gather in one vector. The result is the
// distance the pen moved.
float FontEngineFreeType::GenerateString(FontFaceHandle handle, const String& text, Vector2f position, Colourb colour,
                                         float letter_spacing, std::vector<TextGeometry>& out) {
    SizedFace* primary = impl_->Get(handle);
    if (primary == nullptr)
        return 0;
    // Glyphs start on whole pixels so that their bitmaps map onto the target 1:1.
    const float baseline = std::round(position.y);
    float pen = 0;
    SizedFace* previous_face = nullptr;
    FT_UInt previous_glyph = 0;
    int glyphs = 0;
    for (char32_t cp : StringUtilities::DecodeUtf8(text)) {
        auto [face, gi] = impl_->Resolve(primary, cp);
        if (face == previous_face && previous_glyph != 0 && gi != 0 && FT_HAS_KERNING(face->ft)) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face->ft, previous_glyph, gi, FT_KERNING_DEFAULT, &delta) == 0)
                pen += static_cast<float>(delta.x) / 64.0f;
        }
        if (glyphs > 0)
            pen += letter_spacing;
        const AtlasGlyph& glyph = impl_->Glyph(face, gi);
        if (glyph.page >= 0) {
            auto geometry =
                std::find_if(out.begin(), out.end(), [&](const TextGeometry& g) { return g.texture == glyph.page; });
            if (geometry == out.end()) {
                out.push_back({glyph.page, {}, {}});
                geometry = out.end() - 1;
            }
            const AtlasPage& page = impl_->pages[static_cast<std::size_t>(glyph.page)];
            // The pen itself stays unrounded, so rounding errors do not add up along the string.
            // With position 10, pen 7.4 and bearing 1 the quad starts at 17 + 1 = 18.
            const float x0 = std::round(position.x + pen) + static_cast<float>(glyph.bearing.x);
            const float y0 = baseline + static_cast<float>(glyph.bearing.y);
            const float x1 = x0 + static_cast<float>(glyph.dimensions.x);
            const float y1 = y0 + static_cast<float>(glyph.dimensions.y);
            const float u0 = static_cast<float>(glyph.position.x) / static_cast<float>(page.size.x);
            const float v0 = static_cast<float>(glyph.position.y) / static_cast<float>(page.size.y);
            const float u1 =
                static_cast<float>(glyph.position.x + glyph.dimensions.x) / static_cast<float>(page.size.x);
            const float v1 =
                static_cast<float>(glyph.position.y + glyph.dimensions.y) / static_cast<float>(page.size.y);
            // Indices count from the vertices already in this geometry: with 8 present, the quad
            // adds 8, 9, 10 and 8, 10, 11.
            const int base = static_cast<int>(geometry->vertices.size());
            geometry->vertices.push_back({{x0, y0}, colour, {u0, v0}});
            geometry->vertices.push_back({{x1, y0}, colour, {u1, v0}});
            geometry->vertices.push_back({{x1, y1}, colour, {u1, v1}});
            geometry->vertices.push_back({{x0, y1}, colour, {u0, v1}});
            for (int i : {0, 1, 2, 0, 2, 3})
                geometry->indices.push_back(base + i);
        }
        // Also done for glyphs without a quad, such as spaces.
        pen += impl_->Advance(face, gi);
        previous_face = face;
        previous_glyph = gi;
        ++glyphs;
    }
    return pen;
}

// The span is a view of the page's own storage and not a copy, so it must not be used after the
// engine is gone.
bool FontEngineFreeType::GetTexture(int texture, std::span<const byte>& rgba, Vector2i& dimensions,
                                    std::uint64_t& version) {
    if (texture < 0 || static_cast<std::size_t>(texture) >= impl_->pages.size())
        return false;
    const AtlasPage& page = impl_->pages[static_cast<std::size_t>(texture)];
    rgba = page.rgba;
    dimensions = page.size;
    version = page.version;
    return true;
}

} // namespace Rml
