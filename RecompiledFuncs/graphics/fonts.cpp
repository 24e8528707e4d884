// Bitmap fonts: the font table loaded at start, each font's textures loaded and
// released by a user count, the text state of the full-screen box 0, measuring, and
// strings turned into texture rectangles inside a dialogue box.
//
// The font table and its glyphs come from the user's ROM, so a font number past the
// table, and a glyph whose texture did not load, draw nothing rather than read a
// Font or TextureHeader that is not there; a tab in a font without a tab width moves
// the pen like a space.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "text_internal.h"

using namespace game::data;
using namespace game::text;
using recomp::arg;
using recomp::params;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace fnt = game::records::font;
namespace gl = game::records::font_glyph;
namespace db = game::records::dialogue_box;
namespace th = game::records::texture_header;

namespace {

// Builds N64 display-list commands from strings, working on font and box records held in rdram.
// load_fonts has to run first: it stores the table address, clears the user counts and sets up the
// boxes the other functions look up. load_font and unload_font then fill and empty a font's
// texture slots, while the setters change box 0 or the shared kerning switch. The draw functions
// set a box's cursor if they take a position and hand over to render_text_string, which asks
// get_text_width for the width when alignment or a background needs it, and writes the cursor back
// so that a later draw can continue there.
constexpr uint32_t g_setscissor = 0xED000000;
constexpr uint32_t g_setprimcolor = 0xFA000000;
constexpr uint32_t g_texrect = 0xE4000000;
constexpr uint32_t g_rdphalf_2 = 0xB3000000;
constexpr uint32_t g_rdphalf_cont = 0xB2000000;
constexpr uint32_t one_texel_per_pixel = 0x04000400;

// Alignment bits are tested separately in render_text_string: right wins over centre when both are
// set, while bottom and middle would both move y.
constexpr uint32_t align_right = 0x1, align_bottom = 0x2, align_centre = 0x4, align_middle = 0x8;
// The lowest 16-bit value, used as a marker in place of a coordinate, so it cannot also be a
// position.
constexpr int32_t centred = -0x8000;

// ch must not be below first_glyph, or the index goes negative and the address falls before the
// glyph array; callers check the range first.
uint32_t glyph_record(uint32_t font, uint8_t ch) { return font + fnt::glyphs + gl::size * (ch - fnt::first_glyph); }
// Excludes first_glyph itself, so drawing and measuring give that character the font's space
// advance instead of reading its glyph record.
bool has_glyph_rule(uint8_t ch) { return ch > fnt::first_glyph && ch <= fnt::last_glyph; }

// Runs func for each texture slot in use (up to 32, until the first id of -1).
template <typename F> void for_each_texture(const uint8_t* rdram, uint32_t font, F func) {
    // Loading and unloading both walk the slots through here, so they stop at the same -1 and
    // treat the same set of slots.
    for (uint32_t k = 0; k < fnt::texture_slots; ++k) {
        const int16_t id = read_s16(rdram, font + fnt::texture_ids + 2 * k);
        if (id == -1) {
            return;
        }
        func(k, id);
    }
}

// The advance of a glyph that has a texture.
int32_t glyph_advance(const uint8_t* rdram, uint32_t font, uint32_t glyph) {
    // A nonzero fixed advance makes the font monospaced and overrides the advance stored in each
    // glyph.
    const uint16_t fixed = read_u16(rdram, font + fnt::fixed_advance);
    return fixed != 0 ? fixed : read_u8(rdram, glyph + gl::advance);
}

// The width a tab moves the pen from pen (relative to where tabs are counted from);
// a font without a tab width moves it like a space.
int32_t tab_advance(const uint8_t* rdram, uint32_t font, int32_t pen) {
    const int32_t tab = read_u16(rdram, font + fnt::tab_width);
    if (tab == 0) {
        return read_u16(rdram, font + fnt::space_advance);
    }
    // Moves to the next multiple of tab: with tab 32, a pen at 40 advances 24 to reach 64, and a
    // pen already at 64 advances a full 32.
    return tab - pen % tab;
}

void set_cursor_or_centre(uint8_t* rdram, uint32_t box, int32_t x, int32_t y) {
    // Centring gives half the box size, so a width of 320 puts the cursor at 160. This places only
    // the cursor; the string is centred around it only if the alignment flags ask for that as
    // well.
    write_s16(rdram, box + db::cursor_x,
              static_cast<int16_t>(x == centred ? read_s16(rdram, box + db::width) >> 1 : x));
    write_s16(rdram, box + db::cursor_y,
              static_cast<int16_t>(y == centred ? read_s16(rdram, box + db::height) >> 1 : y));
}

// The scale of 1.0 keeps the scissor at the box's full height.
void draw_in_box(uint8_t* rdram, recomp_context* ctx, uint32_t dl, uint32_t box, uint32_t text, uint32_t flags) {
    recomp::call(render_text_string, rdram, ctx, dl, box, text, flags, 1.0f);
}

// Converts pixels to the quarter-pixel units of rectangle commands, so -3 becomes -12. The product
// is formed unsigned because signed overflow would be undefined.
int32_t quarter(int32_t pixels) { return static_cast<int32_t>(4u * static_cast<uint32_t>(pixels)); }

// Emits one textured rectangle as three commands: the corners, the texture start, and the step per
// pixel. x and y are screen pixels, to which the glyph's own offsets are added.
void draw_glyph(uint8_t* rdram, uint32_t dl, uint32_t glyph, int32_t x, int32_t y) {
    int32_t ulx = quarter(x + read_u8(rdram, glyph + gl::x_offset));
    int32_t uly = quarter(y + read_u8(rdram, glyph + gl::y_offset));
    const int32_t lrx = ulx + quarter(read_u8(rdram, glyph + gl::width));
    const int32_t lry = uly + quarter(read_u8(rdram, glyph + gl::height));
    // Texture coordinates are in 1/32 texel, hence the factor 32.
    int32_t s = 32 * read_u8(rdram, glyph + gl::u);
    int32_t t = 32 * read_u8(rdram, glyph + gl::v);
    // A glyph cut by the left edge starts at 0 and skips the hidden texels. A quarter pixel is 8
    // units of 1/32 texel, so ulx = -12, three pixels outside, adds 96, which is three texels.
    // Without the shift the glyph would slide right instead of being cut.
    if (ulx < 0 && lrx > 0) {
        s += -8 * ulx;
        ulx = 0;
    }
    if (uly < 0 && lry > 0) {
        t += -8 * uly;
        uly = 0;
    }
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    // The lower right corner goes in the first word and the upper left in the second. The masks
    // keep each coordinate in its 12-bit field, so a negative value cannot spill into the
    // neighbouring bits.
    game::gfx::append(rdram, dl, g_texrect | (u(lrx) & 0xFFC) << 12 | (u(lry) & 0xFFF),
                      (u(ulx) & 0xFFF) << 12 | (u(uly) & 0xFFF));
    game::gfx::append(rdram, dl, g_rdphalf_2, (u(s) & 0xFFFF) << 16 | (u(t) & 0xFFFF));
    game::gfx::append(rdram, dl, g_rdphalf_cont, one_texel_per_pixel);
}

} // namespace

// Loads the font table and the fonts 0 and 1, and sets up the dialogue boxes and
// their line pool.
RECOMP_FUNC void load_fonts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_fonts", game::vram::load_fonts);
    const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, font_section);
    // A ROM without the font section leaves no fonts rather than reading address 0.
    const int32_t count = table != 0 ? read_s32(rdram, table) : 0;
    write_s32(rdram, font_count, count);
    // The first word of the section is the count, so the records start four bytes in.
    write_u32(rdram, fonts, table != 0 ? table + 4 : 0);
    for (int32_t n = 0; n < count; ++n) {
        // load_font loads textures only when the count goes from 0 to 1, so a leftover value from
        // the section data would keep them from loading. The record is dereferenced unchecked, so
        // font_record must find one for each number below count.
        write_u8(rdram, *font_record(rdram, n) + fnt::load_count, 0);
    }

    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, dialogue_block_size, text_colour_tag);
    // Zeroing supplies the fields not set below, such as left, top, the cursor and the origin.
    for (uint32_t at = 0; at < dialogue_block_size; at += 4) {
        write_u32(rdram, block + at, 0);
    }
    write_u32(rdram, dialogue_boxes, block);
    write_u32(rdram, dialogue_lines, block + dialogue_lines_offset);
    // White with alpha 0. As text_background, the zero alpha keeps render_text_string from filling
    // a rectangle behind the text.
    constexpr uint32_t white_clear = 0xFFFFFF00;
    for (uint32_t b = 0; b < db::count; ++b) {
        const uint32_t box = block + db::size * b;
        // right and bottom are inclusive: 0 to 319 covers the 320 pixels stored as the width.
        write_s16(rdram, box + db::right, 319);
        write_s16(rdram, box + db::bottom, 239);
        write_s16(rdram, box + db::width, 320);
        write_s16(rdram, box + db::height, 240);
        write_u32(rdram, box + db::background, white_clear);
        write_u32(rdram, box + db::text_colour, white_clear);
        write_u32(rdram, box + db::text_background, white_clear);
        write_u8(rdram, box + db::opacity, 255);
        write_u8(rdram, box + db::font, db::no_font);
        recomp::write_u16(rdram, box + db::flags, b == 0 ? 0 : db::flag_ortho);
    }
    namespace ln = game::records::dialogue_text_line;
    for (uint32_t k = 0; k < ln::count; ++k) {
        const uint32_t line = block + dialogue_lines_offset + ln::size * k;
        // Has to come after the block is zeroed, which would wipe the marker.
        write_u8(rdram, line + ln::number, ln::free_number);
        write_u32(rdram, line + ln::text_colour, white_clear);
    }

    // These calls hold one use of each font, so a balanced load and unload elsewhere does not
    // bring the count to 0 and free the textures.
    recomp::call(load_font, rdram, ctx, 0);
    recomp::call(load_font, rdram, ctx, 1);
    write_s32(rdram, kerning, 0);
}

RECOMP_FUNC void load_font(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_font", game::vram::load_font);
    const auto font = font_record(rdram, arg<int32_t>(ctx, 0));
    if (!font) {
        return;
    }
    const uint8_t users = static_cast<uint8_t>(read_u8(rdram, *font + fnt::load_count) + 1);
    write_u8(rdram, *font + fnt::load_count, users);
    // Only the first user loads the textures; later ones just raise the count, and each needs its
    // own unload_font.
    if (users != 1) {
        return;
    }
    // The texture goes into the slot with the same index as its id, because glyph records refer to
    // textures by slot: a glyph with index 2 reads textures + 8.
    for_each_texture(rdram, *font, [&](uint32_t k, int16_t id) {
        const uint32_t texture = recomp::call<uint32_t>(load_texture, rdram, ctx, static_cast<int32_t>(id));
        write_u32(rdram, *font + fnt::textures + 4 * k, texture);
    });
}

RECOMP_FUNC void unload_font(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("unload_font", game::vram::unload_font);
    const auto font = font_record(rdram, arg<int32_t>(ctx, 0));
    // Without the check for 0, an extra unload would wrap the 8-bit count to 255 and the font
    // would look loaded.
    if (!font || read_u8(rdram, *font + fnt::load_count) == 0) {
        return;
    }
    const uint8_t users = static_cast<uint8_t>(read_u8(rdram, *font + fnt::load_count) - 1);
    write_u8(rdram, *font + fnt::load_count, users);
    if (users != 0) {
        return;
    }
    for_each_texture(rdram, *font, [&](uint32_t k, int16_t) {
        const uint32_t slot = *font + fnt::textures + 4 * k;
        recomp::call(tex_free, rdram, ctx, read_u32(rdram, slot));
        // render_text_string tests only this pointer and not the user count, so clearing it is
        // what stops it from using a freed texture.
        write_u32(rdram, slot, 0);
    });
}

RECOMP_FUNC void set_kerning(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_kerning", game::vram::set_kerning);
    // Any nonzero value turns kerning on, for drawing and measuring alike and for all fonts and
    // boxes.
    write_s32(rdram, kerning, arg<int32_t>(ctx, 0));
}

RECOMP_FUNC void set_text_font(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_text_font", game::vram::set_text_font);
    const int32_t n = arg<int32_t>(ctx, 0);
    // An unknown number leaves the current font in place. Choosing a font does not load it; its
    // glyphs appear only while load_font holds its textures.
    if (font_record(rdram, n)) {
        write_u8(rdram, box_record(rdram, 0) + db::font, static_cast<uint8_t>(n));
    }
}

// (r, g, b, a, opacity on the stack)
RECOMP_FUNC void set_text_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_text_colour", game::vram::set_text_colour);
    const auto [r, g, b, a, opacity] = params<uint8_t, uint8_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    const uint32_t box = box_record(rdram, 0);
    // Packs the colour as RGBA, so 0x12, 0x34, 0x56, 0x78 give 0x12345678. Widening before the
    // shift keeps a red of 128 or more from overflowing int.
    write_u32(rdram, box + db::text_colour, uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | a);
    // Kept apart from the colour's alpha: render_text_string puts opacity in the primitive colour
    // and text_colour in the environment colour.
    write_u8(rdram, box + db::opacity, opacity);
}

RECOMP_FUNC void set_text_background_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_text_background_colour", game::vram::set_text_background_colour);
    const auto [r, g, b, a] = params<uint8_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    // The alpha in the low byte doubles as the switch for the background: 0 means no rectangle is
    // filled.
    write_u32(rdram, box_record(rdram, 0) + db::text_background,
              uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | a);
}

// (font, character) -> the TextureHeader of the character's glyph, or 0.
RECOMP_FUNC void get_loaded_font(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_loaded_font", game::vram::get_loaded_font);
    const auto font = font_record(rdram, arg<int32_t>(ctx, 0));
    const int32_t ch = arg<int32_t>(ctx, 1);
    uint32_t texture = 0;
    // The range is tested on the full 32-bit value, before the cast to a byte; otherwise 0x141
    // would pass as 0x41.
    if (font && read_u8(rdram, *font + fnt::load_count) != 0 && ch >= fnt::first_glyph && ch <= fnt::last_glyph) {
        const uint8_t index = read_u8(rdram, glyph_record(*font, static_cast<uint8_t>(ch)) + gl::texture);
        if (index != gl::no_texture && index < fnt::texture_slots) {
            texture = read_u32(rdram, *font + fnt::textures + 4u * index);
        }
    }
    set_result(ctx, texture);
}

// (dl, x, y, string, flags on the stack): draws in box 0; -0x8000 centres on an axis.
RECOMP_FUNC void draw_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("draw_text", game::vram::draw_text);
    const auto [dl, x, y, text, flags] = params<uint32_t, int32_t, int32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t box = box_record(rdram, 0);
    // The position overwrites the box's cursor, which then ends up after the text, where
    // draw_text_plain_unused would go on.
    set_cursor_or_centre(rdram, box, x, y);
    draw_in_box(rdram, ctx, dl, box, text, flags);
}

// (dl, string, flags): at box 0's cursor.
RECOMP_FUNC void draw_text_plain_unused(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("draw_text_plain_unused", game::vram::draw_text_plain_unused);
    const auto [dl, text, flags] = params<uint32_t, uint32_t, uint32_t>(rdram, ctx);
    draw_in_box(rdram, ctx, dl, box_record(rdram, 0), text, flags);
}

// (dl, box, string, flags): at the box's cursor.
RECOMP_FUNC void draw_dialogue_text_unused(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("draw_dialogue_text_unused", game::vram::draw_dialogue_text_unused);
    const auto [dl, n, text, flags] = params<uint32_t, int32_t, uint32_t, uint32_t>(rdram, ctx);
    if (n >= 0 && n < static_cast<int32_t>(db::count)) {
        draw_in_box(rdram, ctx, dl, box_record(rdram, n), text, flags);
    }
}

// (dl, box, x, y, string and flags on the stack)
RECOMP_FUNC void draw_dialogue_text_pos_unused(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("draw_dialogue_text_pos_unused", game::vram::draw_dialogue_text_pos_unused);
    const auto [dl, n, x, y, text, flags] = params<uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t>(rdram, ctx);
    if (n >= 0 && n < static_cast<int32_t>(db::count)) {
        const uint32_t box = box_record(rdram, n);
        set_cursor_or_centre(rdram, box, x, y);
        draw_in_box(rdram, ctx, dl, box, text, flags);
    }
}

// (dl, box record, string, flags, f32 vertical scale on the stack): the string's
// glyphs from the box's cursor, leaving the cursor after the last character.
RECOMP_FUNC void render_text_string(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_text_string", game::vram::render_text_string);
    const auto [dl, box, text, flags, scale] = params<uint32_t, uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    // A null string or an unknown font returns before any command is appended, so the display list
    // and cursor stay unchanged.
    if (text == 0) {
        return;
    }
    const uint8_t font_number = read_u8(rdram, box + db::font);
    const auto font = font_record(rdram, font_number);
    if (!font) {
        return;
    }
    const bool full_screen = box == box_record(rdram, 0);
    const int32_t left = read_s16(rdram, box + db::left);
    const int32_t top = read_s16(rdram, box + db::top);
    const int32_t right = read_s16(rdram, box + db::right);
    const int32_t bottom = read_s16(rdram, box + db::bottom);
    const int32_t line_height = read_u16(rdram, *font + fnt::line_height);
    // x and y are relative to the box; left and top are added only when coordinates are written
    // into commands.
    int32_t x = read_s16(rdram, box + db::cursor_x);
    int32_t y = read_s16(rdram, box + db::cursor_y);

    game::gfx::append(rdram, dl, g_dl, text_setup_list);
    if (!full_screen) {
        // The scissor shrinks around the box's vertical middle while the glyphs keep their size.
        // For top 100, bottom 139 and scale 0.5, cy is 119 and hh is 10, so rows 109 to 129 bound
        // the text.
        const int32_t cy = (top + bottom) >> 1;
        const int32_t hh = do_trunc_w_s(CVT_S_W(bottom - top + 1) / 2.0f * scale);
        const auto q = [](int32_t v) { return static_cast<uint32_t>(4 * v) & 0xFFF; };
        game::gfx::append(rdram, dl, g_setscissor | q(left) << 12 | q(cy - hh), q(right) << 12 | q(cy + hh));
    }

    bool measured = false;
    int32_t width = 0;
    // Measures at most once, since both alignment and background may need the width. On the first
    // call x is still the cursor's value, because only the alignment step below moves it, and that
    // step measures first.
    const auto measure = [&] {
        if (!measured) {
            width = recomp::call<int32_t>(get_text_width, rdram, ctx, text, x, static_cast<int32_t>(font_number));
            measured = true;
        }
    };
    if (flags & (align_right | align_centre)) {
        measure();
        // With x = 100 and a width of 30, right alignment starts at 71 so that the last pixel is
        // 100, and centring starts at 85.
        x = (flags & align_right) ? x - width + 1 : x - (width >> 1);
    }
    // Vertical alignment counts a single line height, however many line breaks the string has.
    // With y = 100 and a height of 12, the line starts at 89 and ends on row 100.
    if (flags & align_bottom) {
        y = y - line_height + 1;
    }
    if (flags & align_middle) {
        y -= line_height >> 1;
    }

    // The byte at +3 is the colour's alpha, as game memory is big-endian. The fill is appended
    // before the glyphs so that they land on top of it.
    if (read_u8(rdram, box + db::text_background + 3) != 0) {
        game::gfx::append(rdram, dl, g_setenvcolor, read_u32(rdram, box + db::text_background));
        measure();
        game::gfx::append_list_call(rdram, dl, 2, rm_text_fill);
        const auto f = [](int32_t v) { return static_cast<uint32_t>(v) & 0x3FF; };
        // The lower right corner is inclusive, hence the -1: x = 10 and a width of 30 fill columns
        // 10 to 39. Shifting by 14 and 2 instead of 12 and 0 turns whole pixels into quarter
        // pixels.
        game::gfx::append(rdram, dl, g_fillrect | f(x + width + left - 1) << 14 | f(y + line_height - 1 + top) << 2,
                          f(x + left) << 14 | f(y + top) << 2);
        pipe_sync(rdram, dl);
    }
    game::gfx::append(rdram, dl, g_setprimcolor, 0xFFFFFF00 | read_u8(rdram, box + db::opacity));
    // Must follow the background, which loads its own colour into the same environment register.
    game::gfx::append(rdram, dl, g_setenvcolor, read_u32(rdram, box + db::text_colour));
    game::gfx::append_list_call(rdram, dl, 2, rm_glyphs);
    pipe_sync(rdram, dl);

    const int32_t origin_x = read_s16(rdram, box + db::origin_x);
    const int32_t origin_y = read_s16(rdram, box + db::origin_y);
    // The origin shifts the drawn text only; it is taken off again before the cursor is stored.
    x += origin_x;
    y += origin_y;
    const bool kerned = read_s32(rdram, kerning) != 0;
    const int32_t space = read_u16(rdram, *font + fnt::space_advance);
    // Slot of the texture whose list was appended last, so a run of glyphs from one texture calls
    // it once. -1 matches no 8-bit index, which forces the call for the first glyph.
    int32_t called = -1;
    for (uint32_t at = text;; ++at) {
        const uint8_t ch = read_u8(rdram, at);
        // Once the pen is below bottom, the remaining characters are neither drawn nor counted in
        // the stored cursor.
        if (ch == 0 || y > bottom) {
            break;
        }
        if (has_glyph_rule(ch)) {
            const uint32_t glyph = glyph_record(*font, ch);
            const uint8_t index = read_u8(rdram, glyph + gl::texture);
            // A character marked as having no texture takes no room at all, unlike one whose
            // texture is merely not loaded: that one is skipped below but still advances the pen,
            // so the layout does not depend on loading.
            if (index == gl::no_texture) {
                continue;
            }
            const uint32_t texture =
                index < fnt::texture_slots ? read_u32(rdram, *font + fnt::textures + 4u * index) : 0;
            if (texture != 0) {
                if (index != called) {
                    const uint32_t count = static_cast<uint16_t>(read_s16(rdram, texture + th::list_count));
                    // Packs the command count and the list's length in bytes, at 8 bytes a
                    // command: a count of 5 gives 0x07050028. The masks keep both inside their
                    // fields.
                    game::gfx::append(rdram, dl, 0x07000000 | (count & 0xFF) << 16 | (count & 0x1FFF) << 3,
                                      game::gfx::physical(read_u32(rdram, texture + th::list)));
                    called = index;
                }
                draw_glyph(rdram, dl, glyph, x + left, y + top);
            }
            int32_t advance = glyph_advance(rdram, *font, glyph);
            // The test for 0 keeps a glyph without an advance from pulling the pen back.
            if (kerned && advance != 0) {
                --advance;
            }
            x += advance;
            continue;
        }
        switch (ch) {
        case '\t':
            // Tabs count from the origin, so moving the origin does not change the tab stops.
            x += tab_advance(rdram, *font, x - origin_x);
            break;
        case '\n':
            y += line_height;
            // Returns to the box's origin, not to the x the string started at, so horizontal
            // alignment affects only the first line.
            x = origin_x;
            break;
        case '\v':
            y += line_height;
            break;
        case '\r':
            x = origin_x;
            break;
        // Takes the space itself, other control codes and codes above last_glyph.
        default:
            x += space;
            break;
        }
    }
    write_s16(rdram, box + db::cursor_x, static_cast<int16_t>(x - origin_x));
    write_s16(rdram, box + db::cursor_y, static_cast<int16_t>(y - origin_y));
    pipe_sync(rdram, dl);
    // The scissor set for the box stays in force for later commands, so it has to be replaced
    // before returning. Box 0 never set one.
    if (!full_screen) {
        recomp::call(viewport_scissor, rdram, ctx, dl);
    }
    recomp::call(rendermode_reset, rdram, ctx, dl);
    pipe_sync(rdram, dl);
}

// (string, start x, font or negative for box 0's) -> width in pixels.
RECOMP_FUNC void get_text_width(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_text_width", game::vram::get_text_width);
    const auto [text, x, requested] = params<uint32_t, int32_t, int32_t>(rdram, ctx);
    // render_text_string passes its own box's font, so the fallback to box 0 serves callers that
    // give a negative number.
    const int32_t number = requested < 0 ? read_u8(rdram, box_record(rdram, 0) + db::font) : requested;
    const auto font = font_record(rdram, number);
    if (text == 0 || !font) {
        set_result(ctx, 0);
        return;
    }
    const bool kerned = read_s32(rdram, kerning) != 0;
    // The pen starts at the real x because a tab's width depends on it: with tab 32, a lone tab
    // measures 32 from x = 0 but 24 from x = 40.
    int32_t pen = x;
    for (uint32_t at = text;; ++at) {
        const uint8_t ch = read_u8(rdram, at);
        if (ch == 0) {
            break;
        }
        int32_t advance = 0;
        if (has_glyph_rule(ch)) {
            const uint32_t glyph = glyph_record(*font, ch);
            // Such characters add nothing, just as they are skipped when drawn. Whether the
            // texture is loaded is not asked, so an unloaded font can be measured too.
            if (read_u8(rdram, glyph + gl::texture) != gl::no_texture) {
                advance = glyph_advance(rdram, *font, glyph);
            }
        } else if (ch == '\t') {
            advance = tab_advance(rdram, *font, pen);
        } else {
            advance = read_u16(rdram, *font + fnt::space_advance);
        }
        if (kerned && advance != 0) {
            --advance;
        }
        pen += advance;
    }
    set_result(ctx, pen - x);
}
