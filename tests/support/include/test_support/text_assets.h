// Fonts and game texts for the game tests: the font table of section 44 (the font
// count, then one 1,024-byte Font per font with its metrics, texture ids and glyphs),
// and the game text table of sections 7 (offsets, four languages of 0x55 entries) and
// 6 (the texts): text-box texts built item by item and subtitle groups line by line.
// Field offsets come from the game's record-layout header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recomp.h"
#include "test_support/game_rom.h"
#include "test_support/texture_assets.h"

namespace test_support {

struct GlyphPlan {
    uint8_t ch = 'A';
    uint8_t texture = 0; // index into the font's textures, 0xFF for no glyph
    uint8_t advance = 8;
    uint8_t x_offset = 0;
    uint8_t y_offset = 0;
    uint8_t u = 0;
    uint8_t v = 0;
    uint8_t width = 8;
    uint8_t height = 8;
};

struct FontPlan {
    uint16_t fixed_advance = 0;
    uint16_t line_height = 12;
    uint16_t space_advance = 4;
    uint16_t tab_width = 16;
    std::vector<int16_t> texture_ids{0}; // 2D texture ids, ended by -1 when fewer than 32
    std::vector<GlyphPlan> glyphs;       // every other character has no glyph
};

// Section 44: the font count, then the fonts.
Bytes build_font_table(const std::vector<FontPlan>& fonts);

// A text-box text, item by item; bytes() ends it with the text end (2).
class TextBoxText {
public:
    TextBoxText& line(const std::string& text); // a string and its terminator
    TextBoxText& page();                        // end of page (1)
    TextBoxText& code(uint8_t code, const std::vector<uint8_t>& operands);
    TextBoxText& raw(const Bytes& bytes);
    Bytes bytes() const;

private:
    Bytes bytes_;
};

struct SubtitleLinePlan {
    std::string text;
    uint8_t after = 0; // 0x0A next line of the group, 0x0C group ends, 0 entry ends
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    uint8_t font = 0;
    uint8_t alignment = 4;
    uint8_t tenths = 10;
};

// The lines' headers, texts and the bytes after them.
Bytes subtitle_group(const std::vector<SubtitleLinePlan>& lines);

struct TextEntry {
    Bytes data;
    bool subtitle = false;
};

struct TextTablePlan {
    static constexpr uint32_t entries_per_language = 0x55;
    // Entries a language lacks are empty.
    std::array<std::vector<TextEntry>, 4> languages;
};

// Sections 7 and 6: 4 x 0x55 offsets (a subtitle group's with a non-zero top byte),
// the end offset and a spare word, so 340 entry numbers are usable.
GameRomBuilder& add_text_sections(GameRomBuilder& rom, const TextTablePlan& plan);

// Installs a ROM of the texture, font and text sections, brings the assets up and runs
// tex_init_textures, as `init_game` leaves them before `load_fonts`.
void bring_up_fonts(uint8_t* rdram, recomp_context* ctx, const std::vector<FontPlan>& fonts,
                    const TextureRomPlan& textures, const TextTablePlan& texts = {});

} // namespace test_support
