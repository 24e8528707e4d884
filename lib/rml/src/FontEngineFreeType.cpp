#include "rml/FontEngineFreeType.h"

#include "rml/Log.h"
#include "rml/StringUtilities.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

namespace Rml {

namespace StringUtilities {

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
        bool ok = length != 0 && i + static_cast<std::size_t>(length) <= n;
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
    std::shared_ptr<std::vector<FT_Byte>> data;
    String family;
    String family_lower;
    Style::FontStyle style = Style::FontStyle::Normal;
    int weight = 400;
    bool fallback = false;
};

// One face at one pixel size.
struct SizedFace {
    std::size_t face = 0;
    int size = 0;
    FT_Face ft = nullptr;
    FontMetrics metrics;
    std::unordered_map<FT_UInt, float> advances;
};

constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT;

} // namespace

struct FontEngineFreeType::Impl {
    FT_Library library = nullptr;
    std::vector<LoadedFace> faces;
    std::vector<std::unique_ptr<SizedFace>> sized; // handle = index + 1
    std::map<std::pair<std::size_t, int>, FontFaceHandle> sized_index;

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

    FontFaceHandle GetSized(std::size_t face_index, int size) {
        const auto key = std::make_pair(face_index, size);
        if (auto it = sized_index.find(key); it != sized_index.end())
            return it->second;
        const LoadedFace& face = faces[face_index];
        FT_Face ft = nullptr;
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
        const FT_Size_Metrics& m = ft->size->metrics;
        s->metrics.size = static_cast<float>(size);
        s->metrics.ascent = static_cast<float>(m.ascender) / 64.0f;
        s->metrics.descent = -static_cast<float>(m.descender) / 64.0f;
        s->metrics.line_height = static_cast<float>(m.height) / 64.0f;
        sized.push_back(std::move(s));
        const FontFaceHandle handle = sized.size();
        sized_index.emplace(key, handle);
        return handle;
    }

    // The face and glyph that draw a code point at the handle's size.
    std::pair<SizedFace*, FT_UInt> Resolve(SizedFace* primary, char32_t cp) {
        if (FT_UInt gi = FT_Get_Char_Index(primary->ft, cp); gi != 0)
            return {primary, gi};
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (!faces[f].fallback || f == primary->face)
                continue;
            SizedFace* fallback = Get(GetSized(f, primary->size));
            if (fallback == nullptr)
                continue;
            if (FT_UInt gi = FT_Get_Char_Index(fallback->ft, cp); gi != 0)
                return {fallback, gi};
        }
        return {primary, 0};
    }

    float Advance(SizedFace* s, FT_UInt gi) {
        if (auto it = s->advances.find(gi); it != s->advances.end())
            return it->second;
        float advance = 0;
        if (FT_Load_Glyph(s->ft, gi, kLoadFlags) == 0)
            advance = static_cast<float>(s->ft->glyph->advance.x) / 64.0f;
        s->advances.emplace(gi, advance);
        return advance;
    }
};

FontEngineFreeType::FontEngineFreeType() : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        Log::Message(Log::LT_ERROR, "Failed to initialise FreeType");
    }
}

FontEngineFreeType::~FontEngineFreeType() = default;

bool FontEngineFreeType::LoadFontFace(const String& path, bool fallback_face, Style::FontWeight weight) {
    if (impl_->library == nullptr)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log::Message(Log::LT_ERROR, "Failed to open font file '%s'", path.c_str());
        return false;
    }
    auto data =
        std::make_shared<std::vector<FT_Byte>>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    FT_Face ft = nullptr;
    if (data->empty() ||
        FT_New_Memory_Face(impl_->library, data->data(), static_cast<FT_Long>(data->size()), 0, &ft) != 0) {
        Log::Message(Log::LT_ERROR, "Failed to load font face from '%s'", path.c_str());
        return false;
    }
    LoadedFace face;
    face.data = std::move(data);
    face.family = ft->family_name != nullptr ? ft->family_name : "";
    face.family_lower = StringUtilities::ToLower(face.family);
    face.style = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? Style::FontStyle::Italic : Style::FontStyle::Normal;
    if (weight != Style::FontWeight::Auto) {
        face.weight = static_cast<int>(weight);
    } else if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
               os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0) {
        face.weight = os2->usWeightClass;
    } else {
        face.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    }
    face.fallback = fallback_face;
    const bool scalable = FT_IS_SCALABLE(ft);
    FT_Done_Face(ft);
    if (face.family.empty() || !scalable) {
        Log::Message(Log::LT_ERROR, "Font file '%s' has no family name or no scalable outlines", path.c_str());
        return false;
    }
    impl_->faces.push_back(std::move(face));
    return true;
}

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

Style::FontWeight FontEngineFreeType::GetWeight(FontFaceHandle handle) const {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? static_cast<Style::FontWeight>(impl_->faces[s->face].weight) : Style::FontWeight::Auto;
}

Style::FontStyle FontEngineFreeType::GetStyle(FontFaceHandle handle) const {
    const SizedFace* s = impl_->Get(handle);
    return s != nullptr ? impl_->faces[s->face].style : Style::FontStyle::Normal;
}

bool FontEngineFreeType::HasGlyph(FontFaceHandle handle, char32_t code_point) {
    SizedFace* primary = impl_->Get(handle);
    return primary != nullptr && impl_->Resolve(primary, code_point).second != 0;
}

bool FontEngineFreeType::RenderGlyph(FontFaceHandle handle, char32_t code_point, GlyphBitmap& out) {
    SizedFace* primary = impl_->Get(handle);
    if (primary == nullptr)
        return false;
    auto [face, gi] = impl_->Resolve(primary, code_point);
    if (FT_Load_Glyph(face->ft, gi, kLoadFlags | FT_LOAD_RENDER) != 0)
        return false;
    const FT_GlyphSlot slot = face->ft->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.width != 0)
        return false;
    out.dimensions = {static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows)};
    out.bearing = {slot->bitmap_left, -slot->bitmap_top};
    out.advance = static_cast<float>(slot->advance.x) / 64.0f;
    out.rgba.assign(static_cast<std::size_t>(bitmap.width) * bitmap.rows * 4, 255);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            byte coverage = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
                coverage = static_cast<byte>(row[x] * 255u / levels);
            } else {
                coverage = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
            }
            out.rgba[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3] = coverage;
        }
    }
    return true;
}

} // namespace Rml
