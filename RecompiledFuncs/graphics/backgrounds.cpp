// The frame's depth clear and screen background (a plain colour, a tiled texture in
// one or two alternating rows, a chequer, or a game function a menu installs), and the
// black dividers between split-screen views with the coverage reset along them.
//
// The background texture and the chequer cells come from the game's data: a texture of
// width 0, or a row step of 0, and cells of no positive size would place rectangles for
// ever, so those paint nothing.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "screen_internal.h"
#include "view_internal.h"

using namespace game::data;
using namespace game::screen;
using game::gfx::append;
using game::view::screen;
using recomp::arg;
using recomp::params;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace th = game::records::texture_header;
namespace lh = game::records::level_header;

namespace {

// Keeps the background choice in game memory and turns it into drawing commands once per
// bgdraw_render call. The setters only store values; bgdraw_render takes the first source that is
// set, in the order chequer, texture A, installed function, plain colour. It widens the scissor to
// the whole screen first and hands it back to viewport_scissor at the end. The divider functions
// use none of this state and choose their bars from the viewport layout alone.
constexpr uint32_t depth_clear = 0xFFFCFFFC;
constexpr uint32_t divider_black = 0x00010001;
constexpr uint32_t rm_background_rect = 0x0F0A4000;
constexpr uint32_t rm_full_coverage = 0x00504240; // colours stay, coverage becomes full
constexpr uint8_t race_type_divider_bit = 0x40;

// A 16-bit RGBA 5551 colour, opaque, in both halves of the word.
uint32_t fill_colour_of(uint32_t r, uint32_t g, uint32_t b) {
    // The masks keep bits 3 to 7 of each component and drop everything else, so larger arguments
    // can't spill into a neighbour. Red 255, green 128, blue 0 gives 0xF800 | 0x0400 | 1 = 0xFC01,
    // returned as 0xFC01FC01 because the fill cycle paints two 16-bit pixels from one word.
    const uint32_t v = ((r << 8) & 0xF800) | ((g << 3) & 0x07C0) | ((b >> 2) & 0x003E) | 1;
    return v | v << 16;
}

// One row set of the tiled background: rows of w x h rectangles from y = first, every
// `step`, each starting left of the screen by a phase that grows by the row shift.
void place_rows(uint8_t* rdram, uint32_t dl, int32_t w, int32_t h, int32_t first, int32_t step, int32_t shift,
                int32_t width, int32_t height) {
    // All lengths here are in quarter pixels. Both w and step must be above zero, or the loops
    // would not advance.
    int32_t phase = 0;
    for (int32_t y = first; y < height; y = mips::add32(y, step)) {
        for (int32_t x = mips::neg32(phase); x < width; x = mips::add32(x, w)) {
            // A rectangle can't start left of the screen, so it is cut at 0 and its texture start
            // moves by the same amount. Texture coordinates have 32 units per texel, hence 8 per
            // quarter pixel: x = -16 is 4 pixels, giving 128, which goes in the upper half of the
            // word.
            const uint32_t skipped = x < 0 ? (u(mips::mul32(mips::neg32(x), 8)) & 0xFFFF) << 16 : 0;
            tex_rect(rdram, dl, x < 0 ? 0 : x, y, mips::add32(x, w), mips::add32(y, h), skipped, one_texel_per_pixel);
        }
        // The mask acts as a remainder when w is a power of two: with w = 128 and shift = 16 the
        // phases run 0, 16, up to 112 and then 0 again. It also keeps the phase below w, so the
        // first rectangle of a row always reaches past the left edge.
        phase = mips::add32(phase, shift) & (w - 1);
    }
}

} // namespace

// These three bytes are the plain background colour. When the viewport background flag is set they
// colour the inner rectangle instead, and the word from bgdraw_fillcolour paints the screen around
// it.
RECOMP_FUNC void bgdraw_primcolour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_primcolour", game::vram::bgdraw_primcolour);
    write_u8(rdram, bg_red, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
    write_u8(rdram, bg_green, static_cast<uint8_t>(arg<uint32_t>(ctx, 1)));
    write_u8(rdram, bg_blue, static_cast<uint8_t>(arg<uint32_t>(ctx, 2)));
}

RECOMP_FUNC void bgdraw_fillcolour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_fillcolour", game::vram::bgdraw_fillcolour);
    write_u32(rdram, bg_fill_colour,
              fill_colour_of(arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2)));
}

// (texture A, texture B or 0, row shift in pixels)
RECOMP_FUNC void bgdraw_texture_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_texture_init", game::vram::bgdraw_texture_init);
    write_u32(rdram, bg_texture_a, arg<uint32_t>(ctx, 0));
    write_u32(rdram, bg_texture_b, arg<uint32_t>(ctx, 1));
    // The shift is stored in quarter pixels, the unit place_rows works in, so 4 pixels become 16.
    // A texture A of 0 makes bgdraw_render skip the texture.
    write_s32(rdram, bg_row_shift, mips::mul32(arg<int32_t>(ctx, 2), 4));
}

// (colour 1, colour 2 as RGBA words, cell width, cell height)
RECOMP_FUNC void bgdraw_chequer_on(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_chequer_on", game::vram::bgdraw_chequer_on);
    // The cell sizes are stored unchecked; bgdraw_chequer is where sizes of zero or less are
    // caught.
    write_u32(rdram, chequer_colour_1, arg<uint32_t>(ctx, 0));
    write_u32(rdram, chequer_colour_2, arg<uint32_t>(ctx, 1));
    write_s32(rdram, chequer_width, arg<int32_t>(ctx, 2));
    write_s32(rdram, chequer_height, arg<int32_t>(ctx, 3));
    write_u32(rdram, bg_chequer_enabled, 1);
}

// Only the flag changes, so any texture or function set earlier takes effect again on the next
// bgdraw_render.
RECOMP_FUNC void bgdraw_chequer_off(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("bgdraw_chequer_off", game::vram::bgdraw_chequer_off);
    write_u32(rdram, bg_chequer_enabled, 0);
}

// Stores the address of a game function that bgdraw_render calls with the display list and its own
// second argument. 0 means none, and the chequer and texture A both take precedence over it.
RECOMP_FUNC void bgdraw_set_func(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_set_func", game::vram::bgdraw_set_func);
    write_u32(rdram, bg_function, arg<uint32_t>(ctx, 0));
}

// (dl, argument of a custom background function, draw the background)
RECOMP_FUNC void bgdraw_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_render", game::vram::bgdraw_render);
    const auto [dl, argument, draw_background] = params<uint32_t, uint32_t, int32_t>(rdram, ctx);
    const auto [width, height] = screen(rdram, ctx);
    const int32_t right = static_cast<int32_t>(width) - 1;
    const int32_t bottom = static_cast<int32_t>(height) - 1;
    pipe_sync(rdram, dl);
    // Scissor edges are in quarter pixels, 12 bits each: a width of 320 gives 319 * 4 = 1276. The
    // full-screen scissor lets the clears below reach areas that an earlier viewport scissor would
    // have cut off.
    append(rdram, dl, g_setscissor, (u(right * 4) & 0xFFF) << 12 | (u(bottom * 4) & 0xFFF));

    cycle_type(rdram, dl, cycle_fill);
    const uint32_t cimg = g_setcimg | (u(right) & 0xFFF);
    // The depth buffer is cleared by making it the colour image for one fill. The switch back to
    // the framebuffer must stay outside the draw_background test, or later drawing would land in
    // the depth buffer.
    append(rdram, dl, cimg, cimg_depth);
    fill_colour(rdram, dl, depth_clear);
    fill_rect(rdram, dl, 0, 0, right, bottom);
    pipe_sync(rdram, dl);
    append(rdram, dl, cimg, cimg_framebuffer);

    if (draw_background != 0) {
        const bool user_view = recomp::call<uint32_t>(check_viewport_background_flag, rdram, ctx, 0) != 0;
        const uint32_t function = read_u32(rdram, bg_function);
        if (read_u32(rdram, bg_chequer_enabled) != 0) {
            recomp::call(bgdraw_chequer, rdram, ctx, dl);
        } else if (read_u32(rdram, bg_texture_a) != 0) {
            recomp::call(bgdraw_texture, rdram, ctx, dl);
        } else if (function != 0) {
            game::external::call_at(function, rdram, ctx, dl, argument);
        } else {
            const uint32_t colour =
                user_view ? read_u32(rdram, bg_fill_colour)
                          : fill_colour_of(read_u8(rdram, bg_red), read_u8(rdram, bg_green), read_u8(rdram, bg_blue));
            fill_colour(rdram, dl, colour);
            fill_rect(rdram, dl, 0, 0, right, bottom);
        }
        // The rectangle goes on top of whichever background was drawn above, not just the plain
        // colour. Its corners come back through four words on the game stack, and a result of 0
        // means there is no rectangle to draw.
        if (user_view) {
            const recomp::StackFrame locals(ctx, 16);
            const uint32_t x1 = locals.address(0), y1 = locals.address(4), x2 = locals.address(8),
                           y2 = locals.address(12);
            if (recomp::call<int32_t>(copy_viewport_background_size_to_coords, rdram, ctx, 0, x1, y1, x2, y2) != 0) {
                // The rectangle gets its colour from the primitive colour through the combiner,
                // which the fill cycle bypasses, so the cycle type has to change first.
                cycle_type(rdram, dl, cycle_one);
                prim_colour(rdram, dl,
                            u(read_u8(rdram, bg_red)) << 24 | u(read_u8(rdram, bg_green)) << 16 |
                                u(read_u8(rdram, bg_blue)) << 8 | 0xFF);
                combine_prim(rdram, dl);
                render_mode(rdram, dl, rm_background_rect);
                fill_rect(rdram, dl, read_s32(rdram, x1), read_s32(rdram, y1), read_s32(rdram, x2),
                          read_s32(rdram, y2));
            }
        }
    }
    pipe_sync(rdram, dl);
    recomp::call(viewport_scissor, rdram, ctx, dl);
}

// Tiles texture A over the screen, or texture A and B in alternating rows.
RECOMP_FUNC void bgdraw_texture(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_texture", game::vram::bgdraw_texture);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [width, height] = screen(rdram, ctx);
    const int32_t screen_w = static_cast<int32_t>(width * 4), screen_h = static_cast<int32_t>(height * 4);
    const uint32_t a = read_u32(rdram, bg_texture_a);
    const uint32_t b = read_u32(rdram, bg_texture_b);
    const int32_t w = 4 * read_u8(rdram, a + th::width);
    const int32_t h = 4 * read_u8(rdram, a + th::height);
    const int32_t hb = b != 0 ? 4 * read_u8(rdram, b + th::height) : 0;
    // Rows of A and B share one step, with B starting below A's first row. For heights of 32 and
    // 16 pixels, h = 128, hb = 64 and step = 192: A is placed at 0, 192, 384 and B at 128, 320,
    // 512.
    const int32_t step = h + hb;
    const int32_t shift = read_s32(rdram, bg_row_shift);
    const bool placeable = w > 0 && step > 0;

    call_list(rdram, dl, bg_texture_list);
    // All rows of A are placed before B is loaded, so each texture is loaded once rather than once
    // per row. B's rectangles use the width of A.
    load_texture_list(rdram, dl, a);
    if (placeable) {
        place_rows(rdram, dl, w, h, 0, step, shift, screen_w, screen_h);
    }
    if (b != 0) {
        load_texture_list(rdram, dl, b);
        if (placeable) {
            place_rows(rdram, dl, w, hb, h, step, shift, screen_w, screen_h);
        }
    }
    pipe_sync(rdram, dl);
}

RECOMP_FUNC void bgdraw_chequer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bgdraw_chequer", game::vram::bgdraw_chequer);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [width, height] = screen(rdram, ctx);
    const int32_t w = read_s32(rdram, chequer_width);
    const int32_t h = read_s32(rdram, chequer_height);
    call_list(rdram, dl, bg_chequer_list);
    // These are the addresses of the two colours; the values are read in the loop.
    const uint32_t colours[2] = {chequer_colour_1, chequer_colour_2};
    for (int32_t first = 0; first < 2; ++first) {
        prim_colour(rdram, dl, read_u32(rdram, colours[first]));
        // The test sits after the colour command, so a bad cell size still emits both colours but
        // no rectangles.
        if (w <= 0 || h <= 0) {
            continue;
        }
        int32_t parity = first;
        // Each pass paints the cells of one colour, and parity moves the start by one cell on
        // every row. With w = 32 the first pass paints x = 0, 64, 128 on even rows and 32, 96, 160
        // on odd ones; the second pass fills the gaps. Sizes here are whole pixels, unlike in
        // bgdraw_texture.
        for (int32_t y = 0; y < static_cast<int32_t>(height); y += h, parity ^= 1) {
            for (int32_t x = w * parity; x < static_cast<int32_t>(width); x += 2 * w) {
                fill_rect(rdram, dl, x, y, x + w, y + h);
            }
        }
    }
    pipe_sync(rdram, dl);
}

// The black bars between the player views.
RECOMP_FUNC void divider_draw(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("divider_draw", game::vram::divider_draw);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [width, height] = screen(rdram, ctx);
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // Bar thickness follows the resolution: 320 by 240 gives 1 and 1, 640 by 480 gives a tw of 2
    // and a th of 3.
    const int32_t th = h >> 7, tw = w >> 8;
    cycle_type(rdram, dl, cycle_fill);
    fill_colour(rdram, dl, divider_black);
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    // In layout 2 the lower right quarter can be blacked out as well. The header address is tested
    // before its race type is read, since it may be 0.
    if (layout == 2) {
        const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
        const bool race_type_bit = header != 0 && (read_u8(rdram, header + lh::race_type) & race_type_divider_bit) != 0;
        if (recomp::call<int32_t>(hud_setting, rdram, ctx) != 0 || race_type_bit) {
            fill_rect(rdram, dl, w / 2, h / 2, w, h);
        }
    }
    // Layouts 1 to 3 have the horizontal bar, and only 2 and 3 the vertical one. Any other layout
    // draws no bar.
    if (layout >= 1 && layout <= 3) {
        fill_rect(rdram, dl, 0, h / 2 - th, w, h / 2);
    }
    if (layout == 2 || layout == 3) {
        fill_rect(rdram, dl, w / 2 - tw, 0, w / 2, h);
    }
}

// Makes the coverage along the dividers full, so the video filter leaves their edges.
RECOMP_FUNC void divider_clear_coverage(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("divider_clear_coverage", game::vram::divider_clear_coverage);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [width, height] = screen(rdram, ctx);
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // The bands are four times as thick as the bars and centred on the middle line, so they cover
    // both edges of each bar. At a height of 240 the band runs from 118 to 122 around a bar at 119
    // to 120.
    const int32_t band_h = (h >> 7) * 4, band_w = (w >> 8) * 4;
    cycle_type(rdram, dl, cycle_one);
    combine_prim(rdram, dl);
    render_mode(rdram, dl, rm_full_coverage);
    prim_colour(rdram, dl, 0);
    const int32_t layout = recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx);
    if (layout >= 1 && layout <= 3) {
        const int32_t top = h / 2 - band_h / 2;
        fill_rect(rdram, dl, 0, top, w, top + band_h);
    }
    if (layout == 2 || layout == 3) {
        const int32_t left = w / 2 - band_w / 2;
        fill_rect(rdram, dl, left, 0, left + band_w, h);
    }
}
