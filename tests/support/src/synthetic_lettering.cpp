/*
 * Draws a small 5 by 7 bitmap font, held as bit rows in a table, into RGBA 5551 textures, and
 * builds the glyph records that locate each character in them. Sheets and single-character
 * textures share one path: a cleared texture is built, then shapes are written over its pixels.
 * The sheet builder and the glyph list never call each other but rely on the same cell layout and
 * character order, so a change to one must be matched in the other. Characters without a shape of
 * their own are folded onto one that has, both when drawing and when listing glyphs.
 */
#include "synthetic_lettering.h"

#include <algorithm>
#include <array>

#include "recompiled_funcs.h"
#include "test_support/texture_assets.h"

namespace test_support::lettering {

namespace {

namespace th = game::records::texture_header;

// Character of the table's first entry. Table indexes are a character minus this value, so it must
// move together with the table's start.
constexpr uint8_t first_char = 0x20;
// Sixteen characters fill two rows of eight cells, so the 64 shapes take four sheets.
constexpr uint32_t per_sheet = 16, per_row = 8, cell = 8;
// A sheet is 64 by 16 texels. The height of two cells follows from per_sheet / per_row and has to
// be changed by hand if either of those changes.
constexpr uint8_t sheet_width = per_row * cell, sheet_height = 2 * cell;
// A shape is smaller than its 8 by 8 cell. Drawn at the cell's corner, it leaves three columns on
// the right and one row at the bottom clear, which keeps neighbours apart.
constexpr uint8_t shape_width = 5, shape_rows = 7;
constexpr uint16_t ink = 0xFFFF, clear = 0x0000; // RGBA 5551: opaque white, clear

// Rows top to bottom, bit 4 the leftmost column; characters 0x20 to 0x5F.
// clang-format off
constexpr std::array<std::array<uint8_t, shape_rows>, 64> shapes = {{
    {0, 0, 0, 0, 0, 0, 0},                                                  // space
    {0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100},        // !
    {0b01010, 0b01010, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000},        // "
    {0b01010, 0b11111, 0b01010, 0b01010, 0b11111, 0b01010, 0b00000},        // #
    {0b00100, 0b01111, 0b10100, 0b01110, 0b00101, 0b11110, 0b00100},        // $
    {0b11001, 0b11010, 0b00010, 0b00100, 0b01000, 0b01011, 0b10011},        // %
    {0b01100, 0b10010, 0b10100, 0b01000, 0b10101, 0b10010, 0b01101},        // &
    {0b00100, 0b00100, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000},        // '
    {0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010},        // (
    {0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000},        // )
    {0b00000, 0b10101, 0b01110, 0b11111, 0b01110, 0b10101, 0b00000},        // *
    {0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000},        // +
    {0b00000, 0b00000, 0b00000, 0b00000, 0b00110, 0b00100, 0b01000},        // ,
    {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000},        // -
    {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100},        // .
    {0b00001, 0b00010, 0b00010, 0b00100, 0b01000, 0b01000, 0b10000},        // /
    {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110},        // 0
    {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},        // 1
    {0b01110, 0b10001, 0b00001, 0b00110, 0b01000, 0b10000, 0b11111},        // 2
    {0b11110, 0b00001, 0b00001, 0b01110, 0b00001, 0b00001, 0b11110},        // 3
    {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010},        // 4
    {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110},        // 5
    {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110},        // 6
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000},        // 7
    {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110},        // 8
    {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100},        // 9
    {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000},        // :
    {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b00100, 0b01000},        // ;
    {0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010},        // <
    {0b00000, 0b00000, 0b11111, 0b00000, 0b11111, 0b00000, 0b00000},        // =
    {0b01000, 0b00100, 0b00010, 0b00001, 0b00010, 0b00100, 0b01000},        // >
    {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b00000, 0b00100},        // ?
    {0b01110, 0b10001, 0b10111, 0b10101, 0b10111, 0b10000, 0b01110},        // @
    {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},        // A
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110},        // B
    {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110},        // C
    {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100},        // D
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111},        // E
    {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000},        // F
    {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111},        // G
    {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001},        // H
    {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110},        // I
    {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100},        // J
    {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001},        // K
    {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111},        // L
    {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001},        // M
    {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001},        // N
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},        // O
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000},        // P
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101},        // Q
    {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001},        // R
    {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110},        // S
    {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100},        // T
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110},        // U
    {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100},        // V
    {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010},        // W
    {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001},        // X
    {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100},        // Y
    {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111},        // Z
    {0b01110, 0b01000, 0b01000, 0b01000, 0b01000, 0b01000, 0b01110},        // [
    {0b10000, 0b01000, 0b01000, 0b00100, 0b00010, 0b00010, 0b00001},        // backslash
    {0b01110, 0b00010, 0b00010, 0b00010, 0b00010, 0b00010, 0b01110},        // ]
    {0b00100, 0b01010, 0b10001, 0b00000, 0b00000, 0b00000, 0b00000},        // ^
    {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b11111},        // _
}};
// clang-format on

// The shape a character is drawn with: small letters as capitals, the few others
// above 0x5F as their nearest neighbours below it.
uint8_t shape_of(uint8_t ch) {
    // Folding comes first, so the result is always between 0x20 and 0x5F and, less first_char, is
    // an index from 0 to 63.
    if (ch >= 'a' && ch <= 'z') {
        return static_cast<uint8_t>(ch - 'a' + 'A');
    }
    switch (ch) {
    case '`':
        return '\'';
    case '{':
        return '(';
    case '|':
        return '!';
    case '}':
        return ')';
    case '~':
        return '-';
    default:
        // The table ends before 0x60. Control characters, 0x7F and everything above it become a
        // question mark instead of indexing outside the table.
        return ch >= first_char && ch < first_char + shapes.size() ? ch : '?';
    }
}

// An RGBA 5551 texture of `width` x `height`, clear, to draw shapes into.
Bytes blank_texture(uint8_t width, uint8_t height) {
    TexturePlan plan;
    plan.width = width;
    plan.height = height;
    plan.format = th::format_rgba16;
    Bytes texture = build_texture(plan);
    // Only the bytes from th::pixels on are zeroed, so the header written by build_texture stays
    // intact. A zero texel is the clear colour.
    std::fill(texture.begin() + th::pixels, texture.end(), uint8_t{0});
    return texture;
}

// Writes one shape with its top left corner at (left, top). Nothing is clipped: `width` must be
// the texture's own width, since it is the row stride, and the 5 by 7 area must fit inside the
// texture. Clear texels are written as well, so whatever was under the shape is replaced.
void draw_shape(Bytes& texture, uint8_t width, uint32_t left, uint32_t top, uint8_t ch) {
    const auto& rows = shapes[shape_of(ch) - first_char];
    for (uint32_t y = 0; y < shape_rows; ++y) {
        for (uint32_t x = 0; x < shape_width; ++x) {
            // Column 0 shifts by 4 and column 4 by 0, so the row 0b10000 lights only the leftmost
            // texel.
            const bool on = (rows[y] >> (shape_width - 1 - x) & 1) != 0;
            // Two bytes per texel, row by row after the header. On a 64 wide sheet, a shape at
            // left 8, top 8 starts at texel 8 * 64 + 8 = 520, which is byte 1040 of the pixels.
            const size_t at = th::pixels + 2 * ((top + y) * width + left + x);
            const uint16_t texel = on ? ink : clear;
            // High byte first, the big-endian order of the texel data.
            texture[at] = static_cast<uint8_t>(texel >> 8);
            texture[at + 1] = static_cast<uint8_t>(texel);
        }
    }
}

} // namespace

// Sheet k holds the sixteen characters from 0x20 + 16 * k, so k from 0 to 3 covers the whole
// table. Higher values still draw, but only folded shapes.
Bytes font_sheet(uint32_t k) {
    Bytes texture = blank_texture(sheet_width, sheet_height);
    for (uint32_t c = 0; c < per_sheet; ++c) {
        draw_shape(texture, sheet_width, cell * (c % per_row), cell * (c / per_row),
                   static_cast<uint8_t>(first_char + per_sheet * k + c));
    }
    return texture;
}

// Expects the sheets for k = 0 to 3 to sit at consecutive texture indexes from first_sheet, which
// may be at most 252 because the index is stored in one byte.
std::vector<GlyphPlan> font_glyphs(uint8_t first_sheet) {
    std::vector<GlyphPlan> glyphs;
    // Runs from 0x21 to 0x7E, giving 94 glyphs. Space gets no glyph.
    for (uint32_t ch = first_char + 1; ch < 0x7F; ++ch) {
        // Going through the folded character makes 'a' point at the cell of 'A', so small letters
        // need no sheet of their own.
        const uint32_t c = shape_of(static_cast<uint8_t>(ch)) - first_char;
        GlyphPlan g;
        g.ch = static_cast<uint8_t>(ch);
        g.texture = static_cast<uint8_t>(first_sheet + c / per_sheet);
        // The inverse of the placement in font_sheet. 'Z' has index 58: sheet 3, cell 10 of it,
        // hence u = 16 and v = 8.
        g.u = static_cast<uint8_t>(cell * (c % per_sheet % per_row));
        g.v = static_cast<uint8_t>(cell * (c % per_sheet / per_row));
        // The five drawn columns plus one clear one. The advance is the same, so that column is
        // the gap between letters.
        g.width = shape_width + 1;
        g.height = cell;
        g.advance = shape_width + 1;
        glyphs.push_back(g);
    }
    return glyphs;
}

Bytes character_texture(char ch) {
    Bytes texture = blank_texture(cell, cell);
    // Starting at column 1 puts the shape in columns 1 to 5 of the 8, with one clear column on the
    // left and two on the right.
    draw_shape(texture, cell, 1, 0, static_cast<uint8_t>(ch));
    return texture;
}

} // namespace test_support::lettering
