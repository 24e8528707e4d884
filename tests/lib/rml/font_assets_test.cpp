// The fonts the build places in the assets folder, loaded the way the UI loads them.
#include "RmlTestSupport.h"

#include <filesystem>

#include "test_support/test_path.h"

#ifndef QMR_UI_ASSET_DIR
#error "QMR_UI_ASSET_DIR names the build's assets folder"
#endif

namespace {

using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

std::string Asset(const std::string& name) { return (test_support::test_path(QMR_UI_ASSET_DIR) / name).string(); }

#define REQUIRE_ASSET(var, name)                                                                                       \
    const std::string var = Asset(name);                                                                               \
    if (!std::filesystem::exists(var))                                                                                 \
    GTEST_SKIP() << name << " was not built (font package or python3-fonttools missing)"

TEST(FontAssetsTest, TheUiFacesLoadWithTheirFamiliesStylesAndWeights) {
    const struct {
        const char* file;
        bool fallback;
        const char* family;
        FontStyle style;
        FontWeight weight;
    } faces[] = {
        {"LatoLatin-Regular.ttf", false, "Lato", FontStyle::Normal, FontWeight::Normal},
        {"LatoLatin-Italic.ttf", false, "Lato", FontStyle::Italic, FontWeight::Normal},
        {"LatoLatin-Bold.ttf", false, "Lato", FontStyle::Normal, FontWeight::Bold},
        {"LatoLatin-BoldItalic.ttf", false, "Lato", FontStyle::Italic, FontWeight::Bold},
        {"NotoEmoji-Regular.ttf", true, "DejaVu Sans", FontStyle::Normal, FontWeight::Normal},
        {"promptfont/promptfont.ttf", false, "promptfont", FontStyle::Normal, FontWeight::Normal},
    };
    Rml::FontEngineFreeType engine;
    for (const auto& f : faces) {
        SCOPED_TRACE(f.file);
        REQUIRE_ASSET(path, f.file);
        ASSERT_TRUE(engine.LoadFontFace(path, f.fallback, FontWeight::Auto));
    }
    for (const auto& f : faces) {
        SCOPED_TRACE(f.file);
        const Rml::FontFaceHandle handle = engine.GetFontFaceHandle(f.family, f.style, f.weight, 16);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(engine.GetFamily(handle), f.family);
        EXPECT_EQ(engine.GetStyle(handle), f.style);
        EXPECT_EQ(engine.GetWeight(handle), f.weight);
    }
}

TEST(FontAssetsTest, ThePromptFontDrawsEveryPromptGlyph) {
    REQUIRE_ASSET(path, "promptfont/promptfont.ttf");
    Rml::FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(path, false, FontWeight::Auto));
    const Rml::FontFaceHandle handle = engine.GetFontFaceHandle("promptfont", FontStyle::Normal, FontWeight::Auto, 100);
    ASSERT_NE(handle, 0u);
    for (char32_t cp : {U'\u21CE', U'\u2424', U'\u242B', U'\u242E', U'\u242F', U'\uFF26'}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        EXPECT_TRUE(engine.HasGlyph(handle, cp));
        Rml::GlyphBitmap glyph;
        ASSERT_TRUE(engine.RenderGlyph(handle, cp, glyph));
        EXPECT_GT(glyph.dimensions.x, 50);
        EXPECT_GT(glyph.dimensions.y, 50);
        EXPECT_FLOAT_EQ(glyph.advance, 100);
        int covered = 0;
        for (std::size_t i = 3; i < glyph.rgba.size(); i += 4)
            covered += glyph.rgba[i] > 128;
        EXPECT_GT(covered, 500);
    }
    EXPECT_FALSE(engine.HasGlyph(handle, U'A'));

    // Key caps are rings: solid at the rim, open between the rim and the picture.
    Rml::GlyphBitmap cap;
    ASSERT_TRUE(engine.RenderGlyph(handle, U'\u242E', cap));
    const int row = cap.dimensions.y / 2;
    auto alpha = [&](int x) { return cap.rgba[(static_cast<std::size_t>(row) * cap.dimensions.x + x) * 4 + 3]; };
    EXPECT_EQ(alpha(3), 255); // 35 units into the 70-unit rim
    EXPECT_EQ(alpha(12), 0);  // inside the hole, left of the arrow
    EXPECT_EQ(alpha(cap.dimensions.x - 4), 255);

    std::vector<Rml::FontEngineInterface::TextGeometry> geometry;
    const float width =
        engine.GenerateString(handle, "\xE2\x90\xA4\xE2\x90\xAB", {0, 80}, {255, 255, 255, 255}, 0, geometry);
    EXPECT_FLOAT_EQ(width, 200);
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_EQ(geometry[0].vertices.size(), 8u);
}

} // namespace
