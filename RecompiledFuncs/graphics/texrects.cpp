// Texture frames drawn straight onto the screen as texture rectangles: at whole-pixel
// positions in one colour, or at float positions and scales with mirroring and a
// render mode; and full-screen 320 x 240 images loaded from the ROM and copied to the
// framebuffer in bands of six lines.
//
// Frames that lie wholly left of or above the screen are dropped (the scaled form also
// drops those right of or below it, and empty ones); the right and bottom edges are
// left to the RDP scissor.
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
using game::gfx::physical;
using recomp::arg;
using recomp::params;
using recomp::read_s16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;

namespace th = game::records::texture_header;

namespace {

// A frame list entry: TextureHeader (0 ends the list), then s16 x and y offsets.
constexpr uint32_t frame_size = 8;
constexpr uint32_t frame_x = 4;
constexpr uint32_t frame_y = 6;

constexpr uint32_t mirror_x = 0x1000;
constexpr uint32_t mirror_y = 0x2000;
constexpr uint32_t white = 0xFFFFFFFF;

// Screen images: a header, then 320 x 240 pixels of RGBA 5551 loaded in bands of six lines.
constexpr uint32_t image_header = 16;
constexpr uint32_t band_bytes = 320 * 6 * 2;
constexpr int32_t band_lines = 6;
constexpr int32_t image_lines = 240;
constexpr uint32_t table_end = 0xFFFFFFFF;

int32_t trunc(float v) { return do_trunc_w_s(v); }

// One axis of a scaled frame: the start and end in 10.2 units.
struct Span {
    int32_t from, to;
};
Span scaled_span(int32_t origin, float scale, int16_t offset, uint8_t size, bool mirrored) {
    const int32_t shift = trunc(scale * CVT_S_W(offset));
    const int32_t length = trunc(scale * CVT_S_W(size));
    if (mirrored) {
        const int32_t to = mips::sub32(origin, shift);
        return {mips::sub32(to, length), to};
    }
    const int32_t from = mips::add32(origin, shift);
    return {from, mips::add32(from, length)};
}

// The texel step (5.10) across a span, and the start texel (10.5) of a mirrored axis.
struct Texels {
    int32_t step, start;
};
Texels texels(uint8_t size, Span span, bool mirrored) {
    const int32_t step = mips::div32((size - 1) * 4096, mips::sub32(span.to, span.from)).quotient;
    if (mirrored) {
        return {mips::neg32(step), (size - 1) * 32};
    }
    return {step, 0};
}

} // namespace

// (dl, frames, x, y, red, green, blue, alpha; the last four on the stack)
RECOMP_FUNC void texrect_draw(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("texrect_draw", game::vram::texrect_draw);
    const auto [dl, frames, x, y, red, green, blue, alpha] =
        params<uint32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    call_list(rdram, dl, texrect_list);
    prim_colour(rdram, dl, (red & 0xFF) << 24 | (green & 0xFF) << 16 | (blue & 0xFF) << 8 | (alpha & 0xFF));
    for (uint32_t frame = frames;; frame += frame_size) {
        const uint32_t texture = read_u32(rdram, frame);
        if (texture == 0) {
            break;
        }
        int32_t x1 = mips::mul32(mips::add32(read_s16(rdram, frame + frame_x), x), 4);
        int32_t y1 = mips::mul32(mips::add32(read_s16(rdram, frame + frame_y), y), 4);
        const int32_t x2 = mips::add32(x1, 4 * read_u8(rdram, texture + th::width));
        const int32_t y2 = mips::add32(y1, 4 * read_u8(rdram, texture + th::height));
        if (x2 <= 0 || y2 <= 0) {
            continue;
        }
        int32_t s = 0, t = 0;
        if (x1 < 0) {
            s = -8 * x1;
            x1 = 0;
        }
        if (y1 < 0) {
            t = -8 * y1;
            y1 = 0;
        }
        load_texture_list(rdram, dl, texture);
        tex_rect(rdram, dl, x1, y1, x2, y2, u(s) << 16 | u(t), one_texel_per_pixel);
    }
    pipe_sync(rdram, dl);
    prim_colour(rdram, dl, white);
}

// (dl, frames, f32 x, f32 y, f32 scale x, f32 scale y, colour, flags; the last four on
// the stack)
RECOMP_FUNC void texrect_draw_scaled(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("texrect_draw_scaled", game::vram::texrect_draw_scaled);
    const auto [dl, frames, x, y, scale_x, scale_y, colour, flags] =
        params<uint32_t, uint32_t, float, float, float, float, uint32_t, uint32_t>(rdram, ctx);
    call_list(rdram, dl, texrect_scaled_list);
    const uint32_t modes = (colour & 0xFF) == 0xFF ? rm_texrect_opaque : rm_texrect_translucent;
    append(rdram, dl, two_commands, physical(modes + 16 * (flags & 0xFF)));
    prim_colour(rdram, dl, colour);
    if (read_u32(rdram, frames) != 0) {
        const auto [width, height] = game::view::screen(rdram, ctx);
        const float fx = scale_x * 4.0f, fy = scale_y * 4.0f;
        const int32_t x0 = trunc(x * 4.0f), y0 = trunc(y * 4.0f);
        const bool flip_x = (flags & mirror_x) != 0, flip_y = (flags & mirror_y) != 0;
        for (uint32_t frame = frames;; frame += frame_size) {
            const uint32_t texture = read_u32(rdram, frame);
            if (texture == 0) {
                break;
            }
            const uint8_t w = read_u8(rdram, texture + th::width);
            const uint8_t h = read_u8(rdram, texture + th::height);
            Span sx = scaled_span(x0, fx, read_s16(rdram, frame + frame_x), w, flip_x);
            Span sy = scaled_span(y0, fy, read_s16(rdram, frame + frame_y), h, flip_y);
            if (sx.from >= static_cast<int32_t>(width * 4) || sy.from >= static_cast<int32_t>(height * 4) ||
                sx.to <= 0 || sy.to <= 0 || sx.from >= sx.to || sy.from >= sy.to) {
                continue;
            }
            Texels tx = texels(w, sx, flip_x);
            Texels ty = texels(h, sy, flip_y);
            if (sx.from < 0) {
                tx.start = mips::add32(tx.start, mips::sra32(mips::mul32(mips::neg32(sx.from), tx.step), 7));
                sx.from = 0;
            }
            if (sy.from < 0) {
                ty.start = mips::add32(ty.start, mips::sra32(mips::mul32(mips::neg32(sy.from), ty.step), 7));
                sy.from = 0;
            }
            load_texture_list(rdram, dl, texture);
            tex_rect(rdram, dl, sx.from, sy.from, sx.to, sy.to, u(tx.start) << 16 | (u(ty.start) & 0xFFFF),
                     u(tx.step) << 16 | (u(ty.step) & 0xFFFF));
        }
    }
    pipe_sync(rdram, dl);
    prim_colour(rdram, dl, white);
}

// (index) -> a new block holding the screen image, or 0 when the table has no image or
// the image is empty.
RECOMP_FUNC void screenimage_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("screenimage_load", game::vram::screenimage_load);
    int32_t index = arg<int32_t>(ctx, 0);
    const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, screenimage_section_table);
    if (table == 0) {
        set_result(ctx, 0);
        return;
    }
    int32_t offsets = 0;
    while (read_u32(rdram, table + 4 * u(offsets)) != table_end) {
        ++offsets;
    }
    const int32_t images = offsets - 1;
    if (index < 0 || index >= images) {
        recomp::call(game::external::rmon_printf, rdram, ctx, screenimage_message);
        index = 0;
    }
    uint32_t buffer = 0;
    if (images > 0) {
        const uint32_t start = read_u32(rdram, table + 4 * u(index));
        const int32_t size = static_cast<int32_t>(read_u32(rdram, table + 4 * u(index) + 4) - start);
        if (size > 0) {
            buffer = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, screenimage_colour_tag);
            recomp::call(asset_load, rdram, ctx, screenimage_section_data, buffer, start, size);
        }
    }
    recomp::call(mempool_free, rdram, ctx, table);
    set_result(ctx, buffer);
}

// (dl, image): copies the image to the framebuffer in 40 bands of six lines.
RECOMP_FUNC void screenimage_draw(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("screenimage_draw", game::vram::screenimage_draw);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t image = arg<uint32_t>(ctx, 1);
    append(rdram, dl, two_commands, physical(screenimage_list));
    uint32_t pixels = image + image_header;
    for (int32_t y = 0; y < image_lines; y += band_lines, pixels += band_bytes) {
        append(rdram, dl, 0xFD100000, physical(pixels)); // G_SETTIMG RGBA 16-bit
        append(rdram, dl, 0xF5100000, 0x07080200);       // G_SETTILE load tile 7, clamped
        append(rdram, dl, 0xE6000000, 0);                // G_RDPLOADSYNC
        append(rdram, dl, 0xF3000000, 0x0777F000);       // G_LOADBLOCK 1,920 texels
        pipe_sync(rdram, dl);
        append(rdram, dl, 0xF510A000, 0x00080200); // G_SETTILE render tile 0, 80 words a line
        append(rdram, dl, 0xF2000000, 0x004FC014); // G_SETTILESIZE 319 x 5
        tex_rect(rdram, dl, 0, y * 4, 320 * 4, (y + band_lines) * 4, 0, 0x10000400);
    }
}
