// The FreeType font engine on the DejaVu faces the system installs (skipped without them).
#include "RmlTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

namespace {

using Rml::FontEngineFreeType;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

// Returns the first match among the two folders, or an empty string, which REQUIRE_FONT takes as
// the signal to skip.
std::string FindDejaVu(const std::string& file) {
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/local/share/fonts/truetype/dejavu"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / file;
        if (std::filesystem::exists(path))
            return path.string();
    }
    return {};
}

// A macro and not a function, because it declares the path in the test's scope and GTEST_SKIP has
// to return from the test itself. It expands to more than one statement, so it can't be the body
// of an unbraced if or loop.
#define REQUIRE_FONT(var, file)                                                                                        \
    const std::string var = FindDejaVu(file);                                                                          \
    if (var.empty())                                                                                                   \
    GTEST_SKIP() << file << " is not installed (fonts-dejavu-core)"

// The advance of a string as FreeType itself reports it, hinted, with kerning.
float FreeTypeWidth(const std::string& path, int size, const std::u32string& text) {
    // Uses a library and face of its own, separate from the engine under test, so the expected
    // width doesn't depend on the engine's code or caches.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    // A width of 0 tells FreeType to use the same value as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    // Summed in FreeType's units of 1/64 pixel and converted once at the end, so 640 units become
    // 10 pixels and no rounding builds up along the string.
    long width = 0;
    FT_UInt previous = 0;
    for (char32_t cp : text) {
        const FT_UInt gi = FT_Get_Char_Index(face, cp);
        // Index 0 is the missing glyph and also marks the start of the string, so no kerning is
        // applied next to either.
        if (previous != 0 && gi != 0 && FT_HAS_KERNING(face)) {
            FT_Vector delta{};
            FT_Get_Kerning(face, previous, gi, FT_KERNING_DEFAULT, &delta);
            width += delta.x;
        }
        // A missing character still loads glyph 0 and adds its advance.
        FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT);
        width += face->glyph->advance.x;
        previous = gi;
    }
    // The face goes first, because closing the library also destroys the faces that still belong
    // to it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return static_cast<float>(width) / 64.0f;
}

TEST(FontEngineFreeTypeTest, FacesAreChosenByFamilyStyleAndNearestWeight) {
    REQUIRE_FONT(regular, "DejaVuSans.ttf");
    REQUIRE_FONT(bold, "DejaVuSans-Bold.ttf");
    REQUIRE_FONT(oblique, "DejaVuSans-Oblique.ttf");
    FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(regular, false, FontWeight::Auto));
    ASSERT_TRUE(engine.LoadFontFace(bold, false, FontWeight::Auto));
    ASSERT_TRUE(engine.LoadFontFace(oblique, false, FontWeight::Auto));

    struct Case {
        const char* family;
        FontStyle style;
        int weight;
        int expected_weight; // 0: no face
        FontStyle expected_style;
    };
    // The regular and oblique faces weigh 400 and the bold one 700. A request for 600 is 100 away
    // from bold and 200 from regular, so bold wins; 100 is nearest to 400. Italic at 700 still
    // gets the oblique face at 400. The lower-case family name shows that case is ignored, and
    // Lato was never loaded.
    const Case cases[] = {
        {"DejaVu Sans", FontStyle::Normal, 400, 400, FontStyle::Normal},
        {"dejavu sans", FontStyle::Normal, 700, 700, FontStyle::Normal},
        {"DejaVu Sans", FontStyle::Normal, 0, 400, FontStyle::Normal}, // automatic weight
        {"DejaVu Sans", FontStyle::Normal, 600, 700, FontStyle::Normal},
        {"DejaVu Sans", FontStyle::Normal, 100, 400, FontStyle::Normal},
        {"DejaVu Sans", FontStyle::Italic, 700, 400, FontStyle::Italic}, // style outranks weight
        {"Lato", FontStyle::Normal, 400, 0, FontStyle::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
        const Rml::FontFaceHandle handle =
            engine.GetFontFaceHandle(c.family, c.style, static_cast<FontWeight>(c.weight), 16);
        // No face means handle 0, and there is nothing further to ask about it.
        if (c.expected_weight == 0) {
            EXPECT_EQ(handle, 0u);
            continue;
        }
        ASSERT_NE(handle, 0u);
        // The name comes from the font, not from the request, so it keeps its own spelling even
        // for the lower-case case.
        EXPECT_EQ(engine.GetFamily(handle), "DejaVu Sans");
        EXPECT_EQ(static_cast<int>(engine.GetWeight(handle)), c.expected_weight);
        EXPECT_EQ(engine.GetStyle(handle), c.expected_style);
    }

    const auto h16 = engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 16);
    EXPECT_EQ(engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 16), h16)
        << "one handle per face and size";
    const auto h32 = engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 32);
    EXPECT_NE(h32, h16);
    // A size of 0 gets no handle.
    EXPECT_EQ(engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 0), 0u);
    EXPECT_GT(engine.GetMetrics(h32).line_height, engine.GetMetrics(h16).line_height);
    // Handle 0 and a number that was never handed out must both give zeros instead of failing.
    EXPECT_EQ(engine.GetMetrics(0).size, 0.0f);
    EXPECT_EQ(engine.GetStringWidth(12345, "x", 0), 0.0f) << "a bad handle measures nothing";
}

TEST(FontEngineFreeTypeTest, MetricsAndAdvancesAreFreeTypes) {
    REQUIRE_FONT(regular, "DejaVuSans.ttf");
    FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(regular, false, FontWeight::Auto));
    const auto handle = engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 20);
    ASSERT_NE(handle, 0u);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    // Opens the same file at the same size directly in FreeType, to supply the expected metrics.
    ASSERT_EQ(FT_New_Face(library, regular.c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 20);
    const Rml::FontMetrics metrics = engine.GetMetrics(handle);
    EXPECT_EQ(metrics.size, 20.0f);
    EXPECT_EQ(metrics.ascent, static_cast<float>(face->size->metrics.ascender) / 64.0f);
    // FreeType gives the descender as a negative distance below the baseline, while the engine
    // reports a positive depth, so the sign is flipped. Dividing by 64 turns its units into
    // pixels.
    EXPECT_EQ(metrics.descent, -static_cast<float>(face->size->metrics.descender) / 64.0f);
    EXPECT_EQ(metrics.line_height, static_cast<float>(face->size->metrics.height) / 64.0f);
    EXPECT_GT(metrics.ascent, 0.0f);
    EXPECT_GT(metrics.descent, 0.0f);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // The second string has pairs that fonts usually kern, the third has two- and three-byte
    // characters so that glyphs and bytes differ in number, and the empty one must measure 0.
    for (const char* text : {"Quillmoor", "AVAWAY To", "Caf\xC3\xA9 \xE2\x80\x94 ok", ""}) {
        SCOPED_TRACE(text);
        const float expected = FreeTypeWidth(regular, 20, Rml::StringUtilities::DecodeUtf8(text));
        EXPECT_FLOAT_EQ(engine.GetStringWidth(handle, text, 0.0f), expected);
        const auto glyphs = static_cast<float>(Rml::StringUtilities::DecodeUtf8(text).size());
        // Nine glyphs have eight gaps, so Quillmoor grows by 8 * 2.5 = 20 pixels. Without the
        // check for an empty string the formula would expect -2.5.
        EXPECT_FLOAT_EQ(engine.GetStringWidth(handle, text, 2.5f), expected + (glyphs > 0 ? (glyphs - 1) * 2.5f : 0.0f))
            << "letter spacing goes between glyphs";
    }
    EXPECT_GT(engine.GetStringWidth(handle, "WWW", 0), engine.GetStringWidth(handle, "iii", 0));
}

TEST(FontEngineFreeTypeTest, MissingGlyphsComeFromFallbackFaces) {
    REQUIRE_FONT(regular, "DejaVuSans.ttf");
    REQUIRE_FONT(math, "DejaVuMathTeXGyre.ttf");
    // The engine without a fallback serves as the control: it shows which characters the math face
    // itself lacks. The other one loads the same face plus the regular face marked as fallback.
    FontEngineFreeType alone;
    FontEngineFreeType with_fallback;
    ASSERT_TRUE(alone.LoadFontFace(math, false, FontWeight::Auto));
    ASSERT_TRUE(with_fallback.LoadFontFace(math, false, FontWeight::Auto));
    ASSERT_TRUE(with_fallback.LoadFontFace(regular, true, FontWeight::Auto));
    const auto alone_handle = alone.GetFontFaceHandle("DejaVu Math TeX Gyre", FontStyle::Normal, FontWeight::Auto, 20);
    const auto handle =
        with_fallback.GetFontFaceHandle("DejaVu Math TeX Gyre", FontStyle::Normal, FontWeight::Auto, 20);
    ASSERT_NE(alone_handle, 0u);
    ASSERT_NE(handle, 0u);

    // Picks the first candidate the math face can't draw, with 0 standing for none found. Without
    // such a character the fallback would never be used, so the test skips.
    char32_t missing = 0;
    for (char32_t cp : {U'\u0416', U'\u05D0', U'\u0E01', U'\u2603', U'\u263A'})
        if (!alone.HasGlyph(alone_handle, cp)) {
            missing = cp;
            break;
        }
    if (missing == 0)
        GTEST_SKIP() << "the math face has every candidate glyph";
    EXPECT_TRUE(with_fallback.HasGlyph(handle, missing));
    EXPECT_TRUE(with_fallback.HasGlyph(handle, U'A'));

    // Encodes the character as three UTF-8 bytes: U+2603 becomes E2 98 83. No candidate lies above
    // U+FFFF, so four bytes are never needed.
    std::string utf8;
    utf8 += static_cast<char>(0xE0 | (missing >> 12));
    utf8 += static_cast<char>(0x80 | ((missing >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (missing & 0x3F));
    // Below U+0800 the three-byte form would be overlong and decode to replacement characters, so
    // it is rebuilt as two bytes: U+0416 becomes D0 96.
    if (missing < 0x800) {
        utf8.clear();
        utf8 += static_cast<char>(0xC0 | (missing >> 6));
        utf8 += static_cast<char>(0x80 | (missing & 0x3F));
    }
    // The expected width is measured on the regular face, so an advance taken from the math face's
    // missing glyph would normally show up here.
    EXPECT_FLOAT_EQ(with_fallback.GetStringWidth(handle, utf8, 0), FreeTypeWidth(regular, 20, {missing}))
        << "the fallback face's advance";

    Rml::GlyphBitmap glyph;
    ASSERT_TRUE(with_fallback.RenderGlyph(handle, missing, glyph));
    EXPECT_GT(glyph.dimensions.x, 0);
}

TEST(FontEngineFreeTypeTest, GlyphsRenderWhiteWithCoverageInAlpha) {
    REQUIRE_FONT(regular, "DejaVuSans.ttf");
    FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(regular, false, FontWeight::Auto));
    const auto handle = engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 24);
    Rml::GlyphBitmap glyph;
    ASSERT_TRUE(engine.RenderGlyph(handle, U'H', glyph));
    ASSERT_GT(glyph.dimensions.x, 0);
    ASSERT_GT(glyph.dimensions.y, 0);
    // Four bytes per pixel with no padding between rows; the loop below relies on this when it
    // steps by four.
    ASSERT_EQ(glyph.rgba.size(), static_cast<size_t>(glyph.dimensions.x * glyph.dimensions.y * 4));
    // The y axis points down, so above the baseline is negative.
    EXPECT_LT(glyph.bearing.y, 0) << "the bitmap starts above the baseline";
    int opaque = 0;
    int clear = 0;
    for (size_t i = 0; i < glyph.rgba.size(); i += 4) {
        EXPECT_EQ(glyph.rgba[i], 255);
        EXPECT_EQ(glyph.rgba[i + 1], 255);
        EXPECT_EQ(glyph.rgba[i + 2], 255);
        // Each comparison adds 0 or 1. Partly covered edge pixels count as neither opaque nor
        // clear.
        opaque += glyph.rgba[i + 3] == 255;
        clear += glyph.rgba[i + 3] == 0;
    }
    EXPECT_GT(opaque, 0) << "H's stems are solid";
    EXPECT_GT(clear, 0) << "H's counters are empty";
    // A single glyph has no kerning or letter spacing, so its advance and the string's width must
    // agree.
    EXPECT_FLOAT_EQ(glyph.advance, engine.GetStringWidth(handle, "H", 0));
    Rml::GlyphBitmap space;
    // A space has nothing to paint but must still succeed and move the pen; its bitmap size is
    // left unchecked.
    ASSERT_TRUE(engine.RenderGlyph(handle, U' ', space));
    EXPECT_GT(space.advance, 0.0f);
    EXPECT_FALSE(engine.RenderGlyph(0, U'H', space));
}

TEST(FontEngineFreeTypeTest, BadFilesAreRefusedAndLogged) {
    rml_test::RecordingSystem system;
    // Installed before the first load so that each refusal is recorded.
    Rml::SetSystemInterface(&system);
    rml_test::TempDir dir;
    FontEngineFreeType engine;
    // Three ways to fail: content that is no font, an empty file and a path that doesn't exist.
    // Each must return false and log exactly one error.
    EXPECT_FALSE(engine.LoadFontFace(dir.Write("junk.ttf", "not a font at all"), false, FontWeight::Auto));
    EXPECT_FALSE(engine.LoadFontFace(dir.Write("empty.ttf", ""), false, FontWeight::Auto));
    EXPECT_FALSE(engine.LoadFontFace((std::filesystem::temp_directory_path() / "rml_no_such_font.ttf").string(), false,
                                     FontWeight::Auto));
    EXPECT_EQ(system.errors.size(), 3u);
    // With the engine removed, the global loader has nowhere to send the file; it must return
    // false and log a fourth error.
    Rml::SetFontEngineInterface(nullptr);
    EXPECT_FALSE(Rml::LoadFontFace("font.ttf")) << "no engine installed";
    EXPECT_EQ(system.errors.size(), 4u);
    // The recording system is local to this test, so the global pointer has to be cleared before
    // it goes out of scope.
    Rml::SetSystemInterface(nullptr);
}

TEST(FontEngineFreeTypeTest, Utf8Decoding) {
    struct Case {
        const char* text;
        std::u32string expected;
    };
    // Each byte that can't be part of a valid sequence becomes one U+FFFD, so the three bytes of
    // an encoded surrogate give three. C0 AF would be a two-byte form of a slash, and F4 90 80 80
    // lies beyond U+10FFFF. Decoding resumes at the next good byte, as the z after the stray 80
    // shows.
    const Case cases[] = {
        {"ab", U"ab"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\xE2\x82", U"a\uFFFD\uFFFD"}, // truncated
        {"\x80z", U"\uFFFDz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rml::StringUtilities::DecodeUtf8(c.text), c.expected);
    }
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class FreeTypeLayoutTest : public rml_test::EngineTest {};

TEST_F(FreeTypeLayoutTest, TextIsLaidOutWithTheRealFace) {
    REQUIRE_FONT(regular, "DejaVuSans.ttf");
    FontEngineFreeType engine;
    // Must come before the global LoadFontFace, which passes the file to whichever engine is
    // installed.
    Rml::SetFontEngineInterface(&engine);
    ASSERT_TRUE(Rml::LoadFontFace(regular));
    // The span is inline-block so that its box shrinks to the text; a block would take the width
    // of its parent and say nothing about the font.
    Rml::ElementDocument* doc =
        Load("<rml><head><style>div { display: block; } body { font-family: DejaVu Sans; font-size: 20px; } "
             "#fit { display: inline-block; }</style></head><body><div><span id=\"fit\">Quillmoor</span></div>"
             "</body></rml>");
    ASSERT_NE(doc, nullptr);
    doc->Show();
    // Layout happens in Update, so the offsets read below depend on it.
    context->Update();
    Rml::Element* fit = doc->GetElementById("fit");
    ASSERT_NE(fit, nullptr);
    // Same family, style, weight and size as the style sheet gives the body, so the box can be
    // compared directly with the engine's own measurements.
    const auto handle = engine.GetFontFaceHandle("DejaVu Sans", FontStyle::Normal, FontWeight::Normal, 20);
    EXPECT_FLOAT_EQ(fit->GetOffsetWidth(), engine.GetStringWidth(handle, "Quillmoor", 0));
    EXPECT_FLOAT_EQ(fit->GetOffsetHeight(), engine.GetMetrics(handle).line_height);
    // The document is closed and the context updated while the engine is still installed. The
    // engine is a local object, so the global pointer is cleared afterwards, before the test
    // returns.
    doc->Close();
    context->Update();
    Rml::SetFontEngineInterface(nullptr);
}

} // namespace
