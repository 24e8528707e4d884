// The built prompt font against the binding texts: every glyph a binding can show
// is a picture in the font, not its missing-glyph box.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "test_support/test_path.h"
#include "zorv/input/bindings.h"
#include "zorv/input/input_names.h"

#ifndef QMR_UI_ASSET_DIR
#error "QMR_UI_ASSET_DIR names the build's assets folder"
#endif

namespace input_glyphs_test {

using zorv::input::InputField;

// The code points of a UTF-8 text that lie outside ASCII (the prompt font's glyphs;
// plain letters and digits come from the other faces).
std::vector<char32_t> glyph_code_points(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t cp = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Every glyph a binding's text can hold, found by asking the display-name code for
// every key, button and axis direction, each with a binding that shows it; then the
// navigation help's own glyphs.
std::map<char32_t, std::string> binding_glyphs() {
    std::map<char32_t, std::string> glyphs;
    auto add = [&glyphs](const InputField& field) {
        for (char32_t cp : glyph_code_points(field.to_string()))
            glyphs.try_emplace(cp, std::to_string(field.input_type) + "," + std::to_string(field.input_id));
    };
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
        add(InputField::key(scancode));
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        add(InputField::button(button));
    for (int axis = -SDL_CONTROLLER_AXIS_MAX; axis <= SDL_CONTROLLER_AXIS_MAX; ++axis)
        add(InputField::axis(axis));
    // Navigate (keyboard: the arrows and Tab; controller: the D-pad), Accept, Back
    // and the graphics tab's Apply.
    for (char32_t cp : {U'\u2424', U'\u242B', U'\u21CE', U'\u242E', U'\u242F', U'\uFF26'})
        glyphs.try_emplace(cp, "navigation help");
    return glyphs;
}

TEST(InputGlyphs, ThePromptFontDrawsEveryBindingGlyphInsideItsLine) {
    const std::string path = (test_support::test_path(QMR_UI_ASSET_DIR) / "promptfont/promptfont.ttf").string();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " was not built (fonts-lato or python3-fonttools missing)";

    const std::map<char32_t, std::string> glyphs = binding_glyphs();
    // The sweep above reached the keys, the buttons and the axes alike.
    for (char32_t cp : {U'\uFF21', U'\u243A', U'\u2429', U'\u21A7', U'\u21E7', U'\u21BC', U'\u21DD'})
        ASSERT_TRUE(glyphs.contains(cp)) << std::hex << static_cast<unsigned>(cp);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    // The line every glyph must stay inside, so that a binding's button is as high
    // whatever it shows.
    EXPECT_EQ(face->ascender, 800);
    EXPECT_EQ(face->descender, -200);
    for (const auto& [cp, shown_by] : glyphs) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(cp)
                                        << " (binding " << shown_by << ")");
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        EXPECT_NE(index, 0u) << "drawn as the missing-glyph box";
        if (index == 0)
            continue;
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0);
        const FT_GlyphSlot slot = face->glyph;
        ASSERT_EQ(slot->format, FT_GLYPH_FORMAT_OUTLINE);
        EXPECT_GT(slot->outline.n_contours, 0);
        EXPECT_GT(slot->metrics.width, 0);
        EXPECT_GE(slot->metrics.horiBearingY - slot->metrics.height, face->descender);
        EXPECT_LE(slot->metrics.horiBearingY, face->ascender);
        EXPECT_GE(slot->metrics.horiBearingX, 0);
        EXPECT_LE(slot->metrics.horiBearingX + slot->metrics.width, slot->metrics.horiAdvance);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace input_glyphs_test
