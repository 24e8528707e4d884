// The synthetic cartridge's lettering: one simple 5 x 7 bitmap shape per printable
// character (capitals, digits and punctuation; small letters share the capitals'
// shapes), drawn white on clear texels into the textures of the cartridge's fonts and
// of its digit sprite. All shapes are this project's own.
#pragma once

#include <cstdint>
#include <vector>

#include "test_support/game_rom.h"
#include "test_support/text_assets.h"

namespace test_support::lettering {

// Characters 0x20 to 0x5F, sixteen to a sheet: four sheets.
constexpr uint32_t sheet_count = 4;

// Sheet k: a 64 x 16 RGBA 5551 texture of two rows of eight 8 x 8 cells.
Bytes font_sheet(uint32_t k);

// The glyphs of every printable character on the font's textures `first_sheet` to
// `first_sheet` + 3 (the font's texture list holds the sheets in order from there).
std::vector<GlyphPlan> font_glyphs(uint8_t first_sheet = 0);

// One 8 x 8 RGBA 5551 texture showing the character `ch`.
Bytes character_texture(char ch);

} // namespace test_support::lettering
