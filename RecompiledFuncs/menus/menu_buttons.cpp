// The menus' panels: a pool of nine-slice buttons (20 vertices, 10 triangles each)
// built into one of two halves per frame, so the half the graphics task may still read
// from the previous frame is left alone, and bevelled frames of one-pixel fill
// rectangles. The geometry tables and mode lists are the game's data, read in place.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::stack_arg;
using namespace game::data::menus;

namespace {

namespace btn = game::records::menu_button;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace tex = game::records::texture_header;
using game::gfx::append;
using game::gfx::physical;

// Each command sits in the top byte of its first word; the low 24 bits are free for the sizes,
// flags or coordinates added where it is used.
constexpr uint32_t call_list = 0x06000000;
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t load_vertices = 0x04000000;
constexpr uint32_t draw_triangles = 0x05000000;
constexpr uint32_t prim_colour = 0xFA000000;
constexpr uint32_t fill_rectangle = 0xF6000000;
constexpr uint32_t mode_list_commands = 2;
constexpr uint32_t triangles_bytes = btn::triangle_count * tri::size;
constexpr uint32_t vertices_bytes = btn::vertex_count * vtx::size;
// A triangle is a flag byte, three index bytes and six 16-bit texture coordinates, 16 bytes in
// all; a vertex is three 16-bit coordinates and four colour bytes, 10 in all. A slot thus needs 2
// * 160 for triangles, 2 * 200 for vertices and 32 for its record.
constexpr uint32_t slot_bytes = 2 * triangles_bytes + btn::size + 2 * vertices_bytes; // 752
constexpr uint32_t pool_colour = 0xFFFFFFFF;

// The value none is the state before anything is sent, so the first queued button sends its mode
// list whichever kind it is.
enum class Mode { none, untextured, textured };

void mode_list(uint8_t* rdram, uint32_t dl, bool textured) {
    game::gfx::append_list_call(rdram, dl, mode_list_commands,
                                textured ? button_modes_textured : button_modes_untextured);
}

// Runs the command list stored with the texture, whose length is in the texture's header. The
// address must not be 0, so callers test it first.
void texture_load(uint8_t* rdram, uint32_t dl, uint32_t texture) {
    const auto n = static_cast<uint32_t>(recomp::read_s16(rdram, texture + tex::list_count));
    game::gfx::append_list_call(rdram, dl, n, recomp::read_u32(rdram, texture + tex::list));
}

// The vertices go first because the triangles' indices refer to them. Bits 1 and 2 of the vertex
// address are also packed into the command, and bit 0 of the triangle command's second byte says
// whether to texture. The sizes are literals: 0xA0 is the 160 bytes of 10 triangles, so a change
// of the counts must be made here too.
void geometry(uint8_t* rdram, uint32_t dl, uint32_t vertices, uint32_t triangles, bool textured) {
    append(rdram, dl, pipe_sync, 0);
    append(rdram, dl, load_vertices | (((physical(vertices) & 6) | 0x98) << 16) | 0x170, physical(vertices));
    append(rdram, dl, draw_triangles | ((0x90 | (textured ? 1u : 0u)) << 16) | 0xA0, physical(triangles));
}

// A field kept per half is a pair of words: half 0 at the field's offset, half 1 four bytes on.
uint32_t half_field(uint32_t slot, uint32_t field, int32_t half) {
    return slot + field + 4 * static_cast<uint32_t>(half);
}

// Flips the half between 0 and 1 and starts again at slot 0. It must run once per frame: a second
// run returns to the half just built, and with none the pool fills up and further buttons are not
// built.
void swap_half(uint8_t* rdram) {
    recomp::write_s32(rdram, menu_button_count, 0);
    recomp::write_s32(rdram, menu_button_half, 1 - recomp::read_s32(rdram, menu_button_half));
}

// Coordinates are whole pixels. A rectangle that ends left of or above the screen is dropped, and
// one that only starts there is cut at 0: from -3 to 40 is drawn from 0 to 40.
void fill_rect(uint8_t* rdram, uint32_t dl, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    if (lrx < 0 || lry < 0) {
        return;
    }
    ulx = ulx < 0 ? 0 : ulx;
    uly = uly < 0 ? 0 : uly;
    // Ten bits per coordinate, placed above two fraction bits, so 40 with shift 14 gives 0xA0000.
    // The mask would turn -1 into 1023, which is why negatives are handled first; values from 1024
    // up wrap round.
    const auto field = [](int32_t v, uint32_t shift) { return (static_cast<uint32_t>(v) & 0x3FF) << shift; };
    append(rdram, dl, fill_rectangle | field(lrx, 14) | field(lry, 2), field(ulx, 14) | field(uly, 2));
}

} // namespace

// (slots): one block of 752 bytes per slot; the triangles' indices set once for good.
RECOMP_FUNC void func_8007FFEC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8007FFEC", game::vram::func_8007FFEC);
    const int32_t n = arg<int32_t>(ctx, 0);
    // An existing pool is released first, since its address would be lost when the pointers are
    // overwritten.
    if (recomp::read_u32(rdram, menu_button_records) != 0) {
        recomp::call(menu_button_free, rdram, ctx);
    }
    // Each new pool puts the texture scales back to a factor of 1, so menu_button_uvs must be
    // called after this to have effect.
    recomp::write_s32(rdram, menu_button_u_scale, 32);
    recomp::write_s32(rdram, menu_button_v_scale, 32);
    const auto count = static_cast<uint32_t>(n);
    // One allocation holds five arrays in a row: triangles of both halves, records, vertices of
    // both halves. For 4 slots they start at 0, 640, 1280, 1408 and 2208, and the block ends at
    // 3008.
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, slot_bytes * count, pool_colour);
    const uint32_t tris_a = block;
    const uint32_t tris_b = tris_a + triangles_bytes * count;
    const uint32_t records = tris_b + triangles_bytes * count;
    const uint32_t verts_a = records + btn::size * count;
    const uint32_t verts_b = verts_a + vertices_bytes * count;
    recomp::write_u32(rdram, menu_button_tris_a, tris_a);
    recomp::write_u32(rdram, menu_button_tris_b, tris_b);
    recomp::write_u32(rdram, menu_button_records, records);
    recomp::write_u32(rdram, menu_button_vertices_a, verts_a);
    recomp::write_u32(rdram, menu_button_vertices_b, verts_b);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = records + btn::size * i;
        // Each record keeps the addresses of its own vertices and triangles for both halves, so
        // building and drawing need only the slot and the half.
        recomp::write_u32(rdram, slot + btn::vertices, verts_a + vertices_bytes * i);
        recomp::write_u32(rdram, slot + btn::vertices + 4, verts_b + vertices_bytes * i);
        recomp::write_u32(rdram, slot + btn::triangles, tris_a + triangles_bytes * i);
        recomp::write_u32(rdram, slot + btn::triangles + 4, tris_b + triangles_bytes * i);
        for (const uint32_t field : {btn::texture, btn::texture + 4, btn::immediate, btn::immediate + 4}) {
            recomp::write_u32(rdram, slot + field, 0);
        }
        // Both halves get the same vertex indices. Later builds rewrite only the texture
        // coordinates, and only for textured buttons.
        for (const uint32_t set : {tris_a + triangles_bytes * i, tris_b + triangles_bytes * i}) {
            for (uint32_t t = 0; t < btn::triangle_count; ++t) {
                const uint32_t at = set + tri::size * t;
                recomp::write_u8(rdram, at + tri::flags, tri::double_sided);
                for (uint32_t k = 0; k < 3; ++k) {
                    recomp::write_u8(rdram, at + tri::vertex_indices + k,
                                     recomp::read_u8(rdram, button_triangle_vertices + 3 * t + k));
                }
                for (uint32_t k = 0; k < 6; ++k) {
                    recomp::write_s16(rdram, at + tri::uvs + 2 * k, 0);
                }
            }
        }
    }
    recomp::write_s32(rdram, menu_button_half, 0);
    recomp::write_s32(rdram, menu_button_count, 0);
    recomp::write_s32(rdram, menu_button_capacity, n);
}

RECOMP_FUNC void menu_button_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_button_free", game::vram::menu_button_free);
    // The first triangle array starts the block, so freeing it releases all five arrays. The other
    // pointers must not be freed on their own.
    if (const uint32_t block = recomp::read_u32(rdram, menu_button_tris_a); block != 0) {
        recomp::call(mempool_free, rdram, ctx, block);
    }
    for (const uint32_t pointer : {menu_button_records, menu_button_tris_a, menu_button_tris_b, menu_button_vertices_a,
                                   menu_button_vertices_b}) {
        // With the pointers at 0, a second call frees nothing, and the build and draw functions
        // find no pool.
        recomp::write_u32(rdram, pointer, 0);
    }
    recomp::write_s32(rdram, menu_button_count, 0);
    recomp::write_s32(rdram, menu_button_capacity, 0);
}

// (f32 u factor, f32 v factor): texture units per pixel, 32 for a factor of 1.
RECOMP_FUNC void menu_button_uvs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_button_uvs", game::vram::menu_button_uvs);
    // The product is cut toward zero: 0.5 gives 16 and 0.01 gives 0. The scale applies to buttons
    // built afterwards; those already built keep their coordinates.
    recomp::write_s32(rdram, menu_button_u_scale, do_trunc_w_s(recomp::farg<float>(ctx, 0) * 32.0f));
    recomp::write_s32(rdram, menu_button_v_scale, do_trunc_w_s(recomp::farg<float>(ctx, 1) * 32.0f));
}

// (cursor address or 0 to queue, x, y, w; h, border w, border h, RGBA colour, texture on
// the stack). x and y are taken as they come (the callers' menu space). Without a pool,
// or with every slot of the pool built this frame, nothing is built: a build past the
// pool would write past its block.
RECOMP_FUNC void func_80080580(uint8_t* rdram, recomp_context* ctx) {
    // Builds one panel into the next slot of the current half, then either draws it at once or
    // leaves it for func_80080BC8.
    const recomp::GameFunction tracked("func_80080580", game::vram::func_80080580);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    const int32_t y = arg<int32_t>(ctx, 2);
    const int32_t w = arg<int32_t>(ctx, 3);
    const int32_t h = stack_arg<int32_t>(rdram, ctx, 4);
    const int32_t border_w = stack_arg<int32_t>(rdram, ctx, 5);
    const int32_t border_h = stack_arg<int32_t>(rdram, ctx, 6);
    const uint32_t colour = stack_arg<uint32_t>(rdram, ctx, 7);
    const uint32_t texture = stack_arg<uint32_t>(rdram, ctx, 8);
    const uint32_t records = recomp::read_u32(rdram, menu_button_records);
    const int32_t s = recomp::read_s32(rdram, menu_button_count);
    if (records == 0 || s < 0 || s >= recomp::read_s32(rdram, menu_button_capacity)) {
        return;
    }
    const int32_t half = recomp::read_s32(rdram, menu_button_half);
    const uint32_t slot = records + btn::size * static_cast<uint32_t>(s);
    const uint32_t vertices = recomp::read_u32(rdram, half_field(slot, btn::vertices, half));
    const uint32_t triangles = recomp::read_u32(rdram, half_field(slot, btn::triangles, half));
    // Stored per half, because func_80080BC8 reads it later to choose the mode and the texture to
    // load.
    recomp::write_u32(rdram, half_field(slot, btn::texture, half), texture);
    if (texture != 0) {
        const int32_t u = recomp::read_s32(rdram, menu_button_u_scale);
        const int32_t v = recomp::read_s32(rdram, menu_button_v_scale);
        // Texture coordinates of the four grid lines: outer edge, inner edge, inner edge, outer
        // edge. At scale 32 with w 100 and a border of 8 the columns are 0, 256, 2944 and 3200.
        // They are stored as signed 16-bit values, so at that scale w and h must stay below 1024.
        const int32_t columns[4] = {0, u * border_w, u * (w - border_w), u * w};
        const int32_t rows[4] = {0, v * border_h, v * (h - border_h), v * h};
        for (uint32_t t = 0; t < btn::triangle_count; ++t) {
            for (uint32_t k = 0; k < 3; ++k) {
                // The table has a column byte and a row byte per triangle corner, six bytes per
                // triangle. The mask with 3 keeps the index inside the four entries.
                const uint32_t corner = button_triangle_corners + 6 * t + 2 * k;
                const uint32_t at = triangles + tri::size * t + tri::uvs + 4 * k;
                recomp::write_s16(rdram, at, static_cast<int16_t>(columns[recomp::read_u8(rdram, corner) & 3]));
                recomp::write_s16(rdram, at + 2, static_cast<int16_t>(rows[recomp::read_u8(rdram, corner + 1) & 3]));
            }
        }
    }
    const int32_t rgba[4] = {static_cast<int32_t>(colour >> 24), static_cast<int32_t>((colour >> 16) & 0xFF),
                             static_cast<int32_t>((colour >> 8) & 0xFF), static_cast<int32_t>(colour & 0xFF)};
    for (uint32_t k = 0; k < btn::vertex_count; ++k) {
        // Four signed multipliers per vertex place it by outer size and border. With x 10, w 100
        // and border 8, multipliers 1 and -1 give 10 + 100 - 8 = 102, the inner right edge.
        const uint32_t formula = button_vertex_formulas + 4 * k;
        const int32_t a = recomp::read_s8(rdram, formula), b = recomp::read_s8(rdram, formula + 1);
        const int32_t c = recomp::read_s8(rdram, formula + 2), d = recomp::read_s8(rdram, formula + 3);
        const uint32_t at = vertices + vtx::size * k;
        recomp::write_s16(rdram, at + vtx::x, static_cast<int16_t>(x + w * a + border_w * b));
        recomp::write_s16(rdram, at + vtx::y, static_cast<int16_t>(y + h * c + border_h * d));
        recomp::write_s16(rdram, at + vtx::z, 0);
        // Each group of four vertices shares one row of four 16-bit factors, so the 20 vertices
        // use five rows.
        const uint32_t factors = button_colour_factors + 8 * (k / 4);
        for (uint32_t e = 0; e < 4; ++e) {
            // A factor of 256 keeps the colour and 128 halves it: 200 becomes 100. Larger factors
            // can pass 255, and then only the low byte is stored.
            recomp::write_u8(rdram, at + vtx::red + e,
                             static_cast<uint8_t>((rgba[e] * recomp::read_s16(rdram, factors + 2 * e)) >> 8));
        }
    }
    // The flag is written on both paths, because the slot still holds the value from the last time
    // this half was built. 0 leaves the button for func_80080BC8; 1 makes that function skip it.
    if (dl == 0) {
        recomp::write_u32(rdram, half_field(slot, btn::immediate, half), 0);
    } else {
        recomp::write_u32(rdram, half_field(slot, btn::immediate, half), 1);
        append(rdram, dl, call_list, button_setup_list);
        mode_list(rdram, dl, texture != 0);
        if (texture != 0) {
            texture_load(rdram, dl, texture);
        }
        geometry(rdram, dl, vertices, triangles, texture != 0);
        recomp::call(rendermode_reset, rdram, ctx, dl);
    }
    // A button drawn at once uses up its slot as well, since the display list still points at its
    // vertices and triangles.
    recomp::write_s32(rdram, menu_button_count, s + 1);
}

// (cursor address): the queued buttons of this frame, mode and texture sent only when
// they change; then the other half is built next frame.
RECOMP_FUNC void func_80080BC8(uint8_t* rdram, recomp_context* ctx) {
    // Draws in the order the buttons were built, so later ones come after earlier ones. The
    // commands only hold addresses, so the built data must stay untouched until the graphics task
    // has read it.
    const recomp::GameFunction tracked("func_80080BC8", game::vram::func_80080BC8);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    append(rdram, dl, call_list, button_setup_list);
    Mode mode = Mode::none;
    uint32_t current = 0;
    bool loaded = false;
    const uint32_t records = recomp::read_u32(rdram, menu_button_records);
    const int32_t half = recomp::read_s32(rdram, menu_button_half);
    const int32_t count = recomp::read_s32(rdram, menu_button_count);
    // Without a pool no button is drawn, but the setup list, the swap and the mode reset still
    // happen.
    for (int32_t s = 0; records != 0 && s < count; ++s) {
        const uint32_t slot = records + btn::size * static_cast<uint32_t>(s);
        if (recomp::read_u32(rdram, half_field(slot, btn::immediate, half)) != 0) {
            continue;
        }
        const uint32_t texture = recomp::read_u32(rdram, half_field(slot, btn::texture, half));
        const bool textured = texture != 0;
        if (!textured && mode != Mode::untextured) {
            mode_list(rdram, dl, false);
            mode = Mode::untextured;
        } else if (textured && mode != Mode::textured) {
            mode_list(rdram, dl, true);
            mode = Mode::textured;
        }
        // The loaded texture is remembered across untextured buttons. For texture A, none, A the
        // mode list is sent three times but the texture only once.
        if (textured && (!loaded || texture != current)) {
            texture_load(rdram, dl, texture);
            current = texture;
            loaded = true;
        }
        geometry(rdram, dl, recomp::read_u32(rdram, half_field(slot, btn::vertices, half)),
                 recomp::read_u32(rdram, half_field(slot, btn::triangles, half)), textured);
    }
    // Comes after the loop, which depends on the count and half of the frame being drawn.
    swap_half(rdram);
    recomp::call(rendermode_reset, rdram, ctx, dl);
}

// Ends a frame without drawing: buttons still queued are dropped. Use it in place of
// func_80080BC8, not after it, or the half flips back.
RECOMP_FUNC void menu_geometry_end(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("menu_geometry_end", game::vram::menu_geometry_end);
    swap_half(rdram);
}

// (cursor address, x, y, w; h, side lines, top and bottom lines, then the RGBA words of
// the top, right, bottom and left sides on the stack).
RECOMP_FUNC void func_80080E90(uint8_t* rdram, recomp_context* ctx) {
    // Needs no button pool, as the rectangles go straight into the display list and nothing is
    // kept between calls.
    const recomp::GameFunction tracked("func_80080E90", game::vram::func_80080E90);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    const int32_t y = arg<int32_t>(ctx, 2);
    const int32_t w = arg<int32_t>(ctx, 3);
    const int32_t h = stack_arg<int32_t>(rdram, ctx, 4);
    const int32_t side_lines = stack_arg<int32_t>(rdram, ctx, 5);
    const int32_t top_bottom_lines = stack_arg<int32_t>(rdram, ctx, 6);
    struct Side {
        int32_t ulx, uly, lrx, lry, lines;
    };
    // In the order top, right, bottom, left, which the colours on the stack and the step table
    // share. Top and bottom own the corners and the sides fit between them: for x 10, y 20, w 100,
    // h 50 the top spans 10,20 to 110,21 and the right side 109,21 to 110,69.
    const Side sides[4] = {
        {x, y, x + w, y + 1, top_bottom_lines},
        {x + w - 1, y + 1, x + w, y + h - 1, side_lines},
        {x, y + h - 1, x + w, y + h, top_bottom_lines},
        {x, y + 1, x + 1, y + h - 1, side_lines},
    };
    append(rdram, dl, call_list, button_setup_list);
    game::gfx::append_list_call(rdram, dl, mode_list_commands, button_modes_fill);
    for (uint32_t k = 0; k < 4; ++k) {
        append(rdram, dl, prim_colour, stack_arg<uint32_t>(rdram, ctx, 7 + k));
        // Eight bytes per side: the moves of the upper y, left x, lower y and right x, in that
        // order, with y before x.
        const uint32_t step = frame_side_steps + 8 * k;
        Side r = sides[k];
        // The first line is the rectangle as given; each further one is moved by the side's steps,
        // which can also change its length. A count of 0 or less draws nothing for that side.
        for (int32_t line = 0; line < r.lines; ++line) {
            fill_rect(rdram, dl, r.ulx, r.uly, r.lrx, r.lry);
            r.uly += recomp::read_s16(rdram, step);
            r.ulx += recomp::read_s16(rdram, step + 2);
            r.lry += recomp::read_s16(rdram, step + 4);
            r.lrx += recomp::read_s16(rdram, step + 6);
        }
    }
    append(rdram, dl, pipe_sync, 0);
    // Leaves the primitive colour at opaque white, so the last side's colour does not carry over
    // into what is drawn next.
    append(rdram, dl, prim_colour, 0xFFFFFFFF);
    recomp::call(rendermode_reset, rdram, ctx, dl);
}
