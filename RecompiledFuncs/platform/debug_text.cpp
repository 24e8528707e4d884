// On-screen debug text: callers queue formatted text, colour and position entries
// during a frame; once a frame `debug_text_print` turns the queue into display-list
// commands (one pass of filled boxes behind each line, one pass of textured glyphs
// from three bitmap fonts) and empties it. All state lives at fixed console addresses.
//
// Queue entries end with a NUL: text; 0x81 r g b a (text colour); 0x85 r g b a
// (background colour); 0x82 x-low x-high y-low y-high (position). Inside text, 0x84
// and 0x83 turn fixed-width cells (7 pixels per character) on and off.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::data;

// The first address past the queue; an entry may end exactly here.
constexpr uint32_t queue_end = debug_text_queue + debug_text_queue_size;
// One code byte, four data bytes and the closing NUL.
constexpr uint32_t entry_size = 6;
constexpr uint32_t width_buffer_size = 256;
// One pixel more than the glyph height, which leaves a gap of one row between the boxes of
// neighbouring lines.
constexpr int32_t line_height = 11;
constexpr int32_t glyph_height = 10;
constexpr int32_t space_advance = 6;
constexpr int32_t tab_stop = 32;
constexpr int32_t fixed_advance = 7;
constexpr int32_t wrap_margin = 16;
constexpr uint32_t texture_header_size = 32;

constexpr uint8_t code_tab = 0x09, code_newline = 0x0A, code_space = 0x20;
// All control codes lie above 0x7F, outside the glyph range, so a printable character is never
// taken for one.
constexpr uint8_t code_colour = 0x81, code_position = 0x82, code_fixed_off = 0x83, code_fixed_on = 0x84;
constexpr uint8_t code_background = 0x85;

using game::gfx::append;

int32_t pen_x(const uint8_t* rdram) { return read_u16(rdram, debug_text_x); }
int32_t pen_y(const uint8_t* rdram) { return read_u16(rdram, debug_text_y); }
// The pen is kept as two unsigned 16-bit values, so a negative coordinate comes back from pen_x or
// pen_y as a large positive one.
void set_pen(uint8_t* rdram, int32_t x, int32_t y) {
    write_u16(rdram, debug_text_x, static_cast<uint16_t>(x));
    write_u16(rdram, debug_text_y, static_cast<uint16_t>(y));
}
// Remembers the pen as the top left corner of the next box. The glyph pass calls this too, but
// never closes a box, so the corner has no effect there.
void open_box(uint8_t* rdram) {
    write_u16(rdram, debug_text_box_left, read_u16(rdram, debug_text_x));
    write_u16(rdram, debug_text_box_top, read_u16(rdram, debug_text_y));
}
// Draws from the remembered corner to the pen, one glyph height deep. It has to run before the pen
// moves to another line, or the box would end in the wrong place.
void close_box(uint8_t* rdram, recomp_context* ctx, uint32_t list) {
    recomp::call(debug_text_background, rdram, ctx, list, int32_t{read_u16(rdram, debug_text_box_left)},
                 int32_t{read_u16(rdram, debug_text_box_top)}, pen_x(rdram), pen_y(rdram) + glyph_height);
}
bool background_pass(const uint8_t* rdram) { return read_s32(rdram, debug_text_pass) == 0; }

// Built byte by byte because text entries have varying lengths, so the colour can start at any
// address. Bytes FF 80 00 FF give 0xFF8000FF.
uint32_t colour_word(const uint8_t* rdram, uint32_t at) {
    return uint32_t{read_u8(rdram, at)} << 24 | uint32_t{read_u8(rdram, at + 1)} << 16 |
           uint32_t{read_u8(rdram, at + 2)} << 8 | read_u8(rdram, at + 3);
}

// Font and glyph index of a byte from 0x21 to 0x7F.
struct Glyph {
    int32_t font;
    uint32_t index;
};
// Callers check has_glyph first, as a byte below 0x21 would make the index wrap around. 'A' (0x41)
// is font 1, index 1; 0x7F is font 2, index 31.
Glyph glyph_of(uint8_t c) {
    if (c < 0x40) {
        return {0, uint32_t{c} - 0x21u};
    }
    if (c < 0x60) {
        return {1, uint32_t{c} - 0x40u};
    }
    return {2, uint32_t{c} - 0x60u};
}
bool has_glyph(uint8_t c) { return c >= 0x21 && c <= 0x7F; }
// Each font has 32 entries of two bytes, the first and last texture column of a glyph. 'A' is at
// offset 64 + 2 = 66.
uint32_t glyph_entry(Glyph g) { return debug_text_glyphs + 64 * static_cast<uint32_t>(g.font) + 2 * g.index; }

// Appends a six-byte entry when it fits in the queue; a full queue drops it.
void append_entry(uint8_t* rdram, uint8_t code, const uint8_t (&data)[4]) {
    const uint32_t at = read_u32(rdram, debug_text_write);
    // The whole entry must fit or nothing is written, so the parser never meets a code without its
    // data. The lower bound also rejects a write address that was not set up yet.
    if (at < debug_text_queue || at + entry_size > queue_end) {
        return;
    }
    write_u8(rdram, at, code);
    for (uint32_t i = 0; i < 4; ++i) {
        write_u8(rdram, at + 1 + i, data[i]);
    }
    // Ends the entry for debug_text_parse. A zero among the four data bytes does not end it early,
    // because the parser skips those by count.
    write_u8(rdram, at + 5, 0);
    write_u32(rdram, debug_text_write, at + entry_size);
}

void append_colour_entry(uint8_t* rdram, recomp_context* ctx, uint8_t code) {
    const uint8_t data[4] = {static_cast<uint8_t>(arg<uint32_t>(ctx, 0)), static_cast<uint8_t>(arg<uint32_t>(ctx, 1)),
                             static_cast<uint8_t>(arg<uint32_t>(ctx, 2)), static_cast<uint8_t>(arg<uint32_t>(ctx, 3))};
    append_entry(rdram, code, data);
}

// The variadic arguments after the format: a1-a3 go to their home slots first, as
// the console's variadic functions store them; the list starts at the second slot.
uint32_t variadic_list(uint8_t* rdram, recomp_context* ctx) {
    // r29 is the stack pointer and argument slots are 4 bytes wide. Once a1 to a3 are stored, they
    // run on without a gap into the arguments the caller put on the stack from sp + 16.
    const auto sp = static_cast<uint32_t>(ctx->r29);
    for (unsigned slot = 1; slot < 4; ++slot) {
        write_u32(rdram, sp + 4 * slot, arg<uint32_t>(ctx, slot));
    }
    return sp + 4;
}

// Formats with the spacing codes on, bounded by `capacity`.
int32_t format_spaced(uint8_t* rdram, recomp_context* ctx, uint32_t buffer, uint32_t capacity, uint32_t format,
                      uint32_t list) {
    // The mode is switched on just for this one call and off again straight after, so that other
    // users of the formatter do not get the codes in their text.
    recomp::call(sprintfSetSpacingCodes, rdram, ctx, 1);
    const int32_t n = game::format_bounded(rdram, ctx, buffer, capacity, format, list);
    recomp::call(sprintfSetSpacingCodes, rdram, ctx, 0);
    return n;
}

} // namespace

RECOMP_FUNC void debug_text_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_init", game::vram::debug_text_init);
    // The font number doubles as the texture number. Each returned header address is kept for
    // debug_text_character, which loads the pixels from it.
    for (uint32_t font = 0; font < 3; ++font) {
        const uint32_t header = recomp::call<uint32_t>(load_texture, rdram, ctx, font);
        write_u32(rdram, debug_text_fonts + 4 * font, header);
    }
    write_u32(rdram, debug_text_write, debug_text_queue);
}

// Queues formatted text; -1 once more than 2048 bytes of the queue are in use. The
// text is cut at the end of the queue so that it never reaches the write-address
// word behind it.
RECOMP_FUNC void render_printf(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_printf", game::vram::render_printf);
    const uint32_t format = arg<uint32_t>(ctx, 0);
    const uint32_t list = variadic_list(rdram, ctx);
    const uint32_t at = read_u32(rdram, debug_text_write);
    // A write address exactly at the limit is still accepted. Below the start of the queue it is
    // refused, so nothing is written before the queue.
    if (at > debug_text_queue + debug_text_queue_limit || at < debug_text_queue) {
        set_result(ctx, -1);
        return;
    }
    const int32_t n = format_spaced(rdram, ctx, at, queue_end - at, format, list);
    // The extra byte steps over the NUL: "Hi" takes 3 bytes. With nothing formatted the write
    // address stays put and the next entry takes the place.
    if (n > 0) {
        write_u32(rdram, debug_text_write, at + static_cast<uint32_t>(n) + 1);
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void debug_text_print(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_print", game::vram::debug_text_print);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    recomp::call(rdp_init, rdram, ctx, list);
    const uint32_t size = recomp::call<uint32_t>(fb_size, rdram, ctx);
    // The size comes packed with the height in the upper half: 0x00F00140 is 320 by 240.
    const uint32_t width = size & 0xFFFF, height = size >> 16;
    write_u16(rdram, debug_text_fb_width, static_cast<uint16_t>(width));
    write_u16(rdram, debug_text_fb_height, static_cast<uint16_t>(height));
    // Sets the scissor to the whole frame buffer, in quarter pixels: 320 by 240 gives 0x500 and
    // 0x3C0, so the word is 0x005003C0.
    append(rdram, list, 0xED000000u, ((width * 4) & 0xFFF) << 12 | ((height * 4) & 0xFFF));
    // Needs the frame buffer size stored above, and has to run before debug_text_origin, which
    // reads the margins it sets.
    recomp::call(debug_text_bounds, rdram, ctx);
    append(rdram, list, 0x06000000u, debug_text_render_state);

    const uint32_t end = read_u32(rdram, debug_text_write);
    auto walk = [&](int32_t pass) {
        // The parser returns at least 1, for the NUL, so the walk always moves on. The pass number
        // goes to memory because the parser and the glyph routine read it from there.
        for (uint32_t entry = debug_text_queue; entry < end && entry < queue_end;) {
            write_s32(rdram, debug_text_pass, pass);
            entry += recomp::call<uint32_t>(debug_text_parse, rdram, ctx, list, entry);
        }
    };
    recomp::call(debug_text_origin, rdram, ctx);
    // No font has the number -1, so the first glyph is sure to count as a font change.
    write_s32(rdram, debug_text_loaded_font, -1);
    write_s32(rdram, debug_text_fixed_width, 0);
    open_box(rdram);
    walk(0);
    // The last line need not end in a newline, so its box is still open. It must be closed while
    // the pen is at the end of that line.
    close_box(rdram, ctx, list);
    // The glyph pass starts from the same pen and cell mode as the box pass, so that both lay the
    // text out alike and the glyphs land on their boxes. The font is reset because the box pass
    // noted font numbers without loading any texture.
    recomp::call(debug_text_origin, rdram, ctx);
    write_s32(rdram, debug_text_loaded_font, -1);
    write_s32(rdram, debug_text_fixed_width, 0);
    walk(1);
    // Empties the queue; the next frame's entries overwrite the old ones from the start.
    write_u32(rdram, debug_text_write, debug_text_queue);
}

// Drops whatever is queued without drawing it and puts the pen back at the margins.
RECOMP_FUNC void debug_text_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_reset", game::vram::debug_text_reset);
    write_u32(rdram, debug_text_write, debug_text_queue);
    recomp::call(debug_text_origin, rdram, ctx);
}

RECOMP_FUNC void set_render_printf_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_render_printf_colour", game::vram::set_render_printf_colour);
    append_colour_entry(rdram, ctx, code_colour);
}

RECOMP_FUNC void set_render_printf_background_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_render_printf_background_colour",
                                       game::vram::set_render_printf_background_colour);
    append_colour_entry(rdram, ctx, code_background);
}

RECOMP_FUNC void set_render_printf_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_render_printf_position", game::vram::set_render_printf_position);
    const uint32_t x = arg<uint32_t>(ctx, 0), y = arg<uint32_t>(ctx, 1);
    // Low byte first, and only 16 bits of each value are kept: x = 300 (0x012C) is stored as 0x2C,
    // 0x01.
    const uint8_t data[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                             static_cast<uint8_t>(y >> 8)};
    append_entry(rdram, code_position, data);
}

// Width in pixels of the formatted text (at most 255 bytes of it are measured).
RECOMP_FUNC void debug_text_width(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_width", game::vram::debug_text_width);
    const uint32_t format = arg<uint32_t>(ctx, 0);
    const uint32_t list = variadic_list(rdram, ctx);
    const recomp::StackFrame frame(ctx, width_buffer_size);
    const uint32_t buffer = frame.address();
    format_spaced(rdram, ctx, buffer, width_buffer_size, format, list);
    int32_t width = 0;
    for (uint32_t p = buffer;; ++p) {
        const uint8_t c = read_u8(rdram, p);
        if (c == 0) {
            break;
        }
        // Tabs, newlines and control codes add nothing, so a text of several lines yields the sum
        // of all their widths.
        if (c == code_space) {
            width += space_advance;
        } else if (has_glyph(c)) {
            const Glyph g = glyph_of(c);
            // Overwrites the noted font without loading it. debug_text_print resets the note
            // before each pass, so its glyph loading does not depend on this value.
            write_s32(rdram, debug_text_loaded_font, g.font);
            // Both columns belong to the glyph, hence the + 1: columns 10 to 14 are 5 pixels wide.
            width += read_u8(rdram, glyph_entry(g) + 1) - read_u8(rdram, glyph_entry(g)) + 1;
        }
    }
    set_result(ctx, width);
}

// One queue entry in the current pass; returns the bytes consumed, NUL included.
RECOMP_FUNC void debug_text_parse(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_parse", game::vram::debug_text_parse);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    uint32_t p = entry;
    for (;;) {
        // p already points past the code when the switch runs, so the data bytes start at p, and
        // after the NUL the distance from the entry is the full length.
        const uint8_t c = read_u8(rdram, p++);
        if (c == 0) {
            break;
        }
        int32_t advance = 0;
        switch (c) {
        case code_tab:
            // Moves to the next multiple of 32: from 40 the advance is 24, to 64. A pen already on
            // a stop moves a full 32.
            advance = tab_stop - pen_x(rdram) % tab_stop;
            break;
        case code_newline:
            if (background_pass(rdram)) {
                close_box(rdram, ctx, list);
            }
            recomp::call(debug_text_newline, rdram, ctx);
            open_box(rdram);
            break;
        case code_space:
            advance = space_advance;
            break;
        case code_colour:
            // The text colour is sent only in the glyph pass, but its four bytes are skipped in
            // both, or the box pass would read them as text.
            if (!background_pass(rdram)) {
                append(rdram, list, 0xFB000000u, colour_word(rdram, p));
            }
            p += 4;
            break;
        case code_position:
            // The box up to the old pen must be drawn before the pen jumps; the new box then
            // starts at the new position.
            if (background_pass(rdram)) {
                close_box(rdram, ctx, list);
            }
            set_pen(rdram, read_u8(rdram, p) | read_u8(rdram, p + 1) << 8,
                    read_u8(rdram, p + 2) | read_u8(rdram, p + 3) << 8);
            p += 4;
            open_box(rdram);
            break;
        case code_fixed_off:
            write_s32(rdram, debug_text_fixed_width, 0);
            break;
        case code_fixed_on:
            write_s32(rdram, debug_text_fixed_width, 1);
            break;
        case code_background:
            // A box is drawn when it closes, so a colour given in the middle of a line applies to
            // the whole box still open there.
            if (background_pass(rdram)) {
                append(rdram, list, 0xFA000000u, colour_word(rdram, p));
            }
            p += 4;
            break;
        default:
            // In the box pass this draws nothing but still returns the width, so the pen moves the
            // same way in both passes.
            advance = recomp::call<int32_t>(debug_text_character, rdram, ctx, list, uint32_t{c});
            break;
        }
        // Replaces the glyph's or space's own width with a 7-pixel cell. Tabs and control codes
        // lie outside the range and keep their own advance.
        if (read_s32(rdram, debug_text_fixed_width) != 0 && c >= 0x20 && c <= 0x7F) {
            advance = fixed_advance;
        }
        const auto x = static_cast<uint16_t>(pen_x(rdram) + advance);
        write_u16(rdram, debug_text_x, x);
        // The test follows the drawing, so the character that crosses the edge stays on its line
        // and the next one wraps. At a width of 320 the line breaks once the pen is past 304. Both
        // passes wrap at the same place.
        if (x > read_u16(rdram, debug_text_fb_width) - wrap_margin) {
            if (background_pass(rdram)) {
                close_box(rdram, ctx, list);
            }
            recomp::call(debug_text_newline, rdram, ctx);
            open_box(rdram);
        }
    }
    set_result(ctx, p - entry);
}

// The filled box behind a line, 2 pixels wider on each side (left only when room).
RECOMP_FUNC void debug_text_background(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_background", game::vram::debug_text_background);
    const auto [list, left_in, top, right_in, bottom] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    int32_t left = left_in, right = right_in;
    // An empty line, as between two newlines in a row, gets no box. This is tested before the
    // widening, which would otherwise give it a width.
    if (left == right || top == bottom) {
        return;
    }
    if (left >= 2) {
        left -= 2;
    }
    right += 2;
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v) & 0x3FF; };
    append(rdram, list, 0xFCFFFFFFu, 0xFFFDF6FBu);
    // A fill rectangle takes the lower right corner in the first word and the upper left in the
    // second. Coordinates are in quarter pixels, so the shifts are 2 more than the field positions
    // 12 and 0.
    append(rdram, list, 0xF6000000u | u(right) << 14 | u(bottom) << 2, u(left) << 14 | u(top) << 2);
}

// One glyph at the pen; returns its width. Bytes without a glyph draw nothing.
RECOMP_FUNC void debug_text_character(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_text_character", game::vram::debug_text_character);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const auto c = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    if (!has_glyph(c)) {
        set_result(ctx, 0);
        return;
    }
    const Glyph g = glyph_of(c);
    const bool glyphs = !background_pass(rdram);
    // The texture is loaded again only when the font changes, so a run of characters from one font
    // shares a single load.
    if (g.font != read_s32(rdram, debug_text_loaded_font)) {
        if (glyphs) {
            // Font 1's texture is 248 texels wide and the other two are 192, all with 11 rows of
            // 8-bit texels. The load length, row stride and tile size below differ for that
            // reason.
            const bool wide = g.font == 1;
            const uint32_t header = read_u32(rdram, debug_text_fonts + 4 * static_cast<uint32_t>(g.font));
            // The pixels follow the 32-byte header, and the subtraction turns the console's cached
            // address into a physical one: a header at 0x80200000 gives 0x00200020.
            append(rdram, list, 0xFD700000u, header + texture_header_size - 0x80000000u);
            append(rdram, list, 0xF5700000u, 0x07080200u);
            append(rdram, list, 0xE6000000u, 0);
            append(rdram, list, 0xF3000000u, wide ? 0x07553043u : 0x0741F056u);
            append(rdram, list, 0xE7000000u, 0);
            append(rdram, list, wide ? 0xF5683E00u : 0xF5683000u, 0x00080200u);
            append(rdram, list, 0xF2000000u, wide ? 0x003DC028u : 0x002FC028u);
        }
        write_s32(rdram, debug_text_loaded_font, g.font);
    }
    const uint32_t first = read_u8(rdram, glyph_entry(g));
    const uint32_t last = read_u8(rdram, glyph_entry(g) + 1);
    const uint32_t w = last - first + 1;
    if (glyphs) {
        const auto x = static_cast<uint32_t>(pen_x(rdram)), y = static_cast<uint32_t>(pen_y(rdram));
        append(rdram, list, 0xFCFFFFFFu, 0xFFFEF379u);
        // Like the fill rectangle, the lower right corner comes first, in quarter pixels. It is
        // the pen plus the glyph's width and height.
        append(rdram, list, 0xE4000000u | ((x + w) & 0x3FF) << 14 | (((y + glyph_height) << 2) & 0xFFC),
               (x & 0x3FF) << 14 | (y & 0x3FF) << 2);
        // The texture start has 5 fraction bits and its s part sits in the upper half, hence 5 +
        // 16 = 21: column 10 gives 0x01400000. The t part is 0, the top row.
        append(rdram, list, 0xB3000000u, first << 21);
        // Both steps are 0x0400, which is 1.0 with 10 fraction bits, so one texel covers one
        // pixel.
        append(rdram, list, 0xB2000000u, 0x04000400u);
    }
    set_result(ctx, w);
}

RECOMP_FUNC void debug_text_bounds(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("debug_text_bounds", game::vram::debug_text_bounds);
    // Each axis is judged on its own: 320 by 240 gets margins of 16 and 16, 640 by 240 gets 32 and
    // 16.
    write_s32(rdram, debug_text_left_margin, read_u16(rdram, debug_text_fb_width) <= 320 ? 16 : 32);
    write_s32(rdram, debug_text_top_margin, read_u16(rdram, debug_text_fb_height) <= 240 ? 16 : 32);
}

RECOMP_FUNC void debug_text_origin(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("debug_text_origin", game::vram::debug_text_origin);
    set_pen(rdram, read_s32(rdram, debug_text_left_margin), read_s32(rdram, debug_text_top_margin));
}

// The pen returns to the left margin even when a position entry had started the line further
// right. Nothing stops it at the bottom; the scissor cuts off what falls below the frame.
RECOMP_FUNC void debug_text_newline(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("debug_text_newline", game::vram::debug_text_newline);
    set_pen(rdram, read_s32(rdram, debug_text_left_margin), pen_y(rdram) + line_height);
}

RECOMP_FUNC void func_800B6F30(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("func_800B6F30", game::vram::func_800B6F30);
}

// The game's assertion hook: the shipped game reports nothing.
RECOMP_FUNC void __assert_recomp(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("__assert_recomp", game::vram::__assert_recomp);
}
