// The fonts the build places in the assets folder, loaded the way the UI loads them.
#include "RmlTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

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

// The faces the UI loads, in its order, with the fallback face among them.
const struct UiFace {
    const char* file;
    bool fallback;
    const char* family;
    FontStyle style;
    FontWeight weight;
} ui_faces[] = {
    {"LatoLatin-Regular.ttf", false, "Lato", FontStyle::Normal, FontWeight::Normal},
    {"LatoLatin-Italic.ttf", false, "Lato", FontStyle::Italic, FontWeight::Normal},
    {"LatoLatin-Bold.ttf", false, "Lato", FontStyle::Normal, FontWeight::Bold},
    {"LatoLatin-BoldItalic.ttf", false, "Lato", FontStyle::Italic, FontWeight::Bold},
    {"NotoEmoji-Regular.ttf", true, "DejaVu Sans", FontStyle::Normal, FontWeight::Normal},
    {"promptfont/promptfont.ttf", false, "promptfont", FontStyle::Normal, FontWeight::Normal},
};

// Loads the faces as the UI does; skips the test when one was not built.
void LoadUiFaces(Rml::FontEngineFreeType& engine) {
    for (const auto& f : ui_faces) {
        SCOPED_TRACE(f.file);
        REQUIRE_ASSET(path, f.file);
        ASSERT_TRUE(engine.LoadFontFace(path, f.fallback, FontWeight::Auto));
    }
}

#define LOAD_UI_FACES(engine)                                                                                          \
    LoadUiFaces(engine);                                                                                               \
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())                                                \
    return

TEST(FontAssetsTest, TheUiFacesLoadWithTheirFamiliesStylesAndWeights) {
    Rml::FontEngineFreeType engine;
    LOAD_UI_FACES(engine);
    for (const auto& f : ui_faces) {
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

// What a text looks like on screen: the engine's glyph quads, each mapping its atlas
// rectangle onto the target one pixel to one texel, painted as coverage and cropped to
// the ink, with where the ink lies in the line.
struct Picture {
    int top = 0;    // first inked row, counted from the line's top
    int bottom = 0; // one past the last
    int width = 0;
    std::vector<Rml::byte> alpha; // cropped to the ink, rows of `width`
    int covered = 0;              // pixels more than half covered
    bool operator==(const Picture&) const = default;
};

Picture Draw(Rml::FontEngineFreeType& engine, Rml::FontFaceHandle handle, const std::string& text) {
    const Rml::FontMetrics metrics = engine.GetMetrics(handle);
    const int line = static_cast<int>(metrics.line_height);
    const int baseline = static_cast<int>(metrics.ascent);
    const int width = static_cast<int>(engine.GetStringWidth(handle, text, 0)) + 2;
    // The line with a line's height of room above and below, to see ink outside it.
    const int height = 3 * line;
    std::vector<Rml::byte> canvas(static_cast<std::size_t>(width) * height, 0);
    std::vector<Rml::FontEngineInterface::TextGeometry> geometry;
    engine.GenerateString(handle, text, {0, static_cast<float>(line + baseline)}, {255, 255, 255, 255}, 0, geometry);
    for (const auto& g : geometry) {
        std::span<const Rml::byte> rgba;
        Rml::Vector2i page;
        std::uint64_t version = 0;
        EXPECT_TRUE(engine.GetTexture(g.texture, rgba, page, version));
        for (std::size_t q = 0; q + 3 < g.vertices.size(); q += 4) {
            const Rml::Vertex& a = g.vertices[q];
            const Rml::Vertex& c = g.vertices[q + 2];
            const int x0 = static_cast<int>(a.position.x), y0 = static_cast<int>(a.position.y);
            const int u0 = static_cast<int>(std::lround(a.tex_coord.x * page.x));
            const int v0 = static_cast<int>(std::lround(a.tex_coord.y * page.y));
            for (int y = y0; y < static_cast<int>(c.position.y); ++y)
                for (int x = x0; x < static_cast<int>(c.position.x); ++x)
                    if (x >= 0 && y >= 0 && x < width && y < height)
                        canvas[static_cast<std::size_t>(y) * width + x] =
                            std::max(canvas[static_cast<std::size_t>(y) * width + x],
                                     rgba[(static_cast<std::size_t>(v0 + y - y0) * page.x + (u0 + x - x0)) * 4 + 3]);
        }
    }
    int left = width, right = -1, top = height, bottom = -1;
    Picture picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const Rml::byte a = canvas[static_cast<std::size_t>(y) * width + x]; a != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                picture.covered += a > 128;
            }
    if (right < 0)
        return picture;
    picture.top = top - line;
    picture.bottom = bottom + 1 - line;
    picture.width = right + 1 - left;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            picture.alpha.push_back(canvas[static_cast<std::size_t>(y) * width + x]);
    return picture;
}

// Bindings drawn as the Controls tab draws them: the prompt font first, the UI's other
// faces loaded beside it, at the menu's text size.
TEST(FontAssetsTest, BindingsDrawAsTheirOwnPicturesInsideTheLine) {
    Rml::FontEngineFreeType engine;
    LOAD_UI_FACES(engine);
    const struct {
        const char* binding;
        const char* text;
    } bindings[] = {
        {"Space", "\u243A"}, {"W", "\uFF37"},        {"Return", "\u242E"},
        {"F1", "\u2460"},    {"A button", "\u21A7"}, {"left stick left", "\u21BC"},
    };
    for (int size : {16, 20, 32}) {
        SCOPED_TRACE(testing::Message() << size << " px");
        const Rml::FontFaceHandle handle =
            engine.GetFontFaceHandle("promptfont", FontStyle::Normal, FontWeight::Auto, size);
        ASSERT_NE(handle, 0u);
        const Rml::FontMetrics metrics = engine.GetMetrics(handle);
        // No face maps the private-use U+E000: it shows the missing-glyph box.
        ASSERT_FALSE(engine.HasGlyph(handle, U'\uE000'));
        const Picture missing = Draw(engine, handle, "\uE000");
        ASSERT_GT(missing.covered, 0);
        std::vector<Picture> drawn;
        for (const auto& b : bindings) {
            SCOPED_TRACE(b.binding);
            const Picture picture = Draw(engine, handle, b.text);
            EXPECT_GT(picture.covered, size * 2);
            EXPECT_NE(picture, missing) << "drawn as the missing-glyph box";
            for (std::size_t i = 0; i < drawn.size(); ++i)
                EXPECT_NE(picture, drawn[i]) << "drawn as " << bindings[i].binding;
            // Inside the line, and as high as a key cap (most of the line), so that
            // the button around it keeps its height.
            EXPECT_GE(picture.top, 0);
            EXPECT_LE(picture.bottom, static_cast<int>(metrics.line_height));
            EXPECT_GE(picture.bottom - picture.top, size * 3 / 4);
            drawn.push_back(picture);
        }
    }
}

} // namespace
