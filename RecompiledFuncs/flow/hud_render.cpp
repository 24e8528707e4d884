// The HUD's element renderer: one element drawn by the kind of its asset (a screen
// rectangle of a texture frame, a sprite or a model through the orthographic
// projection, or a game object), loading the asset on first use and applying the
// HUD-wide slide-in, bounce and fade offsets for the draw only; and the model drawer it
// uses, which emits a model's triangle batches without animation or lighting.
//
// An element whose asset index lies outside the loaded table draws nothing. Unscaled
// white texture frames are collected in the texture batch; when its places run out,
// the batch is drawn and started again rather than written past its end.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using game::gfx::append;
using recomp::call;
using recomp::params;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace th = game::records::texture_header;
namespace ob = game::records::object;

namespace {

constexpr int32_t fixed_asset = 40;  // never moved by the offsets
constexpr int32_t fading_first = 47; // texts that fade with the minimap
constexpr int32_t fading_last = 53;
// Has to lie within the fading range, because draw_texture looks for it only inside that branch.
constexpr int32_t pal_scaled_text = 53;
constexpr uint32_t list_entry = 8; // {u32 frame, s16 x, s16 y}
// One place stays free for the zero word that ends the list, which draw_batch writes just after
// the last entry.
constexpr uint32_t batch_full = hud_texture_batch_places - 1;
constexpr uint32_t vertex_size = 10;
constexpr uint32_t triangle_size = 16;
constexpr uint32_t object_spawn_flags = 0;

// Cuts toward zero, so -3.7 becomes -3, and then keeps the low 16 bits for the list's coordinates.
int16_t trunc16(float v) { return static_cast<int16_t>(do_trunc_w_s(v)); }

bool fading(int32_t asset) { return asset >= fading_first && asset <= fading_last; }

// Whether the fade moves the element up (bit 0 of the fade flags).
bool fade_moves(const uint8_t* rdram, int32_t asset) {
    // The fading texts are left out because they change their alpha instead, under bit 1 of the
    // same flags.
    return asset != 14 && asset != 27 && asset != 46 && !fading(asset) &&
           (read_u8(rdram, hud_minimap_fade_flags) & 1) != 0;
}

// The texture frame an element shows.
uint32_t texture_frame(const uint8_t* rdram, uint32_t texture, uint32_t element) {
    // Frames lie one after another, frame_size bytes apart, so frame 2 of a texture with size 1024
    // starts 2048 bytes in. The frame number is not checked against the texture.
    return texture + static_cast<uint32_t>(
                         mips::mul32(read_s16(rdram, element + he::frame), read_s16(rdram, texture + th::frame_size)));
}

// Writes a one-entry frame list and its end mark at `list`.
void one_entry(uint8_t* rdram, uint32_t list, uint32_t frame, int16_t x, int16_t y) {
    write_u32(rdram, list, frame);
    write_s16(rdram, list + 4, x);
    write_s16(rdram, list + 6, y);
    // A zero frame word ends the list. Entry and mark take 12 bytes, within the two entries' space
    // that draw_texture reserves.
    write_u32(rdram, list + list_entry, 0);
}

// Draws what the batch holds and empties it.
void draw_batch(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t count = static_cast<uint32_t>(read_s32(rdram, hud_texture_batch_count));
    // The mark goes at index count, so the count must be below the number of places;
    // append_to_batch sees to that.
    write_u32(rdram, hud_texture_batch + list_entry * count, 0);
    call(texrect_draw, rdram, ctx, hud_dlist, hud_texture_batch, 0, 0, 255, 255, 255, 255);
    write_s32(rdram, hud_texture_batch_count, 0);
}

void append_to_batch(uint8_t* rdram, recomp_context* ctx, uint32_t frame, int16_t x, int16_t y) {
    // Emptied before the new entry is stored, so the free place for the end mark is never used up.
    // A batched texture is therefore drawn later than its call, possibly after elements rendered
    // in between.
    if (static_cast<uint32_t>(read_s32(rdram, hud_texture_batch_count)) >= batch_full) {
        draw_batch(rdram, ctx);
    }
    // Read again because draw_batch may just have set it to zero.
    const int32_t count = read_s32(rdram, hud_texture_batch_count);
    const uint32_t at = hud_texture_batch + list_entry * static_cast<uint32_t>(count);
    write_u32(rdram, at, frame);
    write_s16(rdram, at + 4, x);
    write_s16(rdram, at + 6, y);
    write_s32(rdram, hud_texture_batch_count, count + 1);
}

void draw_texture(uint8_t* rdram, recomp_context* ctx, uint32_t element, int32_t asset, uint32_t texture) {
    const recomp::StackFrame frame(ctx, 2 * list_entry);
    const uint32_t list = frame.address();
    const uint32_t shown = texture_frame(rdram, texture, element);
    const float x = read_f32(rdram, element + he::x);
    const bool pal = is_pal(rdram);
    // The fading texts skip the batch, the element's scale and the HUD texture colour; they are
    // drawn in white with an alpha of their own.
    if (fading(asset)) {
        if (pal) {
            // The element itself is changed for the draw and gets the 8 back before the return.
            // The y read further down must come after this line to include it.
            write_f32(rdram, element + he::y, read_f32(rdram, element + he::y) - 8.0f);
        }
        int32_t alpha = 255;
        if ((read_u8(rdram, hud_minimap_fade_flags) & 2) != 0) {
            // Alpha drops in proportion to the fade: a fade of 10 with a maximum of 40 gives 255 -
            // 63.75, cut to 191.
            const float faded = CVT_S_W(read_s8(rdram, hud_minimap_fade)) * 255.0f;
            alpha = do_trunc_w_s(255.0f - faded / CVT_S_W(read_u8(rdram, hud_minimap_fade_max)));
        }
        const float y = read_f32(rdram, element + he::y);
        if (asset == pal_scaled_text && pal) {
            // The list entry stays at 0, 0 because the scaled draw takes the position as separate
            // arguments.
            one_entry(rdram, list, shown, 0, 0);
            const uint32_t colour = alpha == 255 ? hud_white_batched : 0xFFFFFF00u | static_cast<uint32_t>(alpha);
            call(texrect_draw_scaled, rdram, ctx, hud_dlist, list, x, y, 1.0f, read_f32(rdram, hud_pal_text_y_scale),
                 colour, 1u);
        } else {
            one_entry(rdram, list, shown, trunc16(x), trunc16(y));
            call(texrect_draw, rdram, ctx, hud_dlist, list, 0, 0, 255, 255, 255, alpha);
        }
        if (pal) {
            write_f32(rdram, element + he::y, read_f32(rdram, element + he::y) + 8.0f);
        }
        return;
    }
    const float y = read_f32(rdram, element + he::y);
    const float scale = read_f32(rdram, element + he::scale);
    const uint32_t colour = read_u32(rdram, hud_texture_colour);
    // Tested ahead of the scale, so with the stretch on even an unscaled white texture is drawn
    // singly instead of joining the batch.
    if (read_u8(rdram, hud_pal_stretch) != 0 && pal) {
        one_entry(rdram, list, shown, 0, 0);
        const float y_scale = static_cast<float>(static_cast<double>(scale) * read_f64(rdram, hud_pal_stretch_y));
        call(texrect_draw_scaled, rdram, ctx, hud_dlist, list, x, y, scale, y_scale, colour, 1u);
    } else if (scale == 1.0f) {
        // The batch is drawn with one colour, white at full alpha, so a texture of another colour
        // needs its own draw. Its colour word is split into four bytes, highest first.
        if (colour == hud_white_batched) {
            append_to_batch(rdram, ctx, shown, trunc16(x), trunc16(y));
        } else {
            one_entry(rdram, list, shown, trunc16(x), trunc16(y));
            call(texrect_draw, rdram, ctx, hud_dlist, list, 0, 0, colour >> 24, (colour >> 16) & 0xFF,
                 (colour >> 8) & 0xFF, colour & 0xFF);
            // The coloured draw here and the scaled one below are each followed by a reset of the
            // render mode; batched textures add nothing to the display list at this point.
            call(rendermode_reset, rdram, ctx, hud_dlist);
        }
    } else {
        one_entry(rdram, list, shown, 0, 0);
        call(texrect_draw_scaled, rdram, ctx, hud_dlist, list, x, y, scale, scale, colour, 1u);
        call(rendermode_reset, rdram, ctx, hud_dlist);
    }
}

// Loads an asset by its kind; 0 when the loader fails.
uint32_t load_asset(uint8_t* rdram, recomp_context* ctx, uint32_t entry) {
    // The entry packs the kind and an id into one word, and the kind decides which loader gets the
    // id.
    switch (entry & hud_kind_mask) {
    case hud_kind_texture:
        return call<uint32_t>(load_texture, rdram, ctx, entry & hud_id_mask);
    case hud_kind_sprite:
        return call<uint32_t>(tex_load_sprite, rdram, ctx, entry & hud_id_mask, 1);
    case hud_kind_object: {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t spawn = frame.address();
        write_u8(rdram, spawn, static_cast<uint8_t>(entry & 0xFF));
        // The id has nine bits: the low eight go in the first byte and bit 8 moves to bit 7 of the
        // second. An id of 0x123 gives 0x23 and 0x88. The position is left at zero, since
        // hud_element_render copies the element's into the object before each draw.
        write_u8(rdram, spawn + 1, static_cast<uint8_t>(((entry & 0x100) >> 1) | 8));
        write_s16(rdram, spawn + 2, 0);
        write_s16(rdram, spawn + 4, 0);
        write_s16(rdram, spawn + 6, 0);
        return call<uint32_t>(spawn_object, rdram, ctx, spawn, object_spawn_flags);
    }
    default:
        // Unlike the other loaders, this one gets the whole entry word with its kind bits.
        return call<uint32_t>(object_model_init, rdram, ctx, entry, 0);
    }
}

} // namespace

// (display-list pointer address, matrix pointer address, vertex pointer address, element)
RECOMP_FUNC void hud_element_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_element_render", game::vram::hud_element_render);
    const auto [dl, mtx, vtx, element] = params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t asset = read_s16(rdram, element + he::asset);
    // Has to come before the table lookups below, which use the asset number as an index.
    if (!valid_asset(rdram, asset)) {
        return;
    }
    const uint32_t entry = asset_entry(rdram, asset);
    const uint32_t kind = entry & hud_kind_mask;
    const int32_t fade = read_s8(rdram, hud_minimap_fade);
    // Textures are placed in screen rows that count downward, the other kinds in a projection that
    // counts upward. The sign differs so that both move the same way: a fade of 20 takes 20 from a
    // texture's y and adds 20 to a model's.
    const float fade_offset = CVT_S_W(kind == hud_kind_texture ? -fade : fade);
    const uint32_t word = read_u32(rdram, hud_assets) + 4 * static_cast<uint32_t>(asset);
    // The word in the asset table acts as the cache. A failed load leaves it zero, so the next
    // draw of this asset tries again.
    if (read_u32(rdram, word) == 0) {
        write_u32(rdram, word, load_asset(rdram, ctx, entry));
    }
    const uint32_t loaded = read_u32(rdram, word);
    if (loaded == 0) {
        return;
    }
    write_u8(rdram, read_u32(rdram, hud_asset_idle_frames) + static_cast<uint32_t>(asset), 0);
    // The drawing helpers work on the HUD's own three pointers, so the caller's are copied in here
    // and the advanced ones copied out at the end. The early returns above leave the caller's
    // untouched. A caller may pass the HUD's own addresses, as hud_timer_render does, and the
    // copies then change nothing.
    write_u32(rdram, hud_dlist, read_u32(rdram, dl));
    write_u32(rdram, hud_matrix, read_u32(rdram, mtx));
    write_u32(rdram, hud_vertices, read_u32(rdram, vtx));

    const bool moves = asset != fixed_asset;
    const bool fades = moves && fade_moves(rdram, asset);
    // Offset and conditions are worked out once and reused for the undo after the switch, so what
    // is subtracted is what was added. Without the undo an element would drift further with every
    // draw.
    const float shift = CVT_S_W(mips::add32(read_s32(rdram, hud_slide_x), read_s32(rdram, hud_bounce_x)));
    if (fades) {
        write_f32(rdram, element + he::y, read_f32(rdram, element + he::y) + fade_offset);
    }
    if (moves) {
        write_f32(rdram, element + he::x, read_f32(rdram, element + he::x) + shift);
    }

    switch (kind) {
    case hud_kind_texture:
        draw_texture(rdram, ctx, element, asset, loaded);
        break;
    case hud_kind_sprite: {
        const int16_t roll =
            read_s16(rdram, call<uint32_t>(cam_get_active_camera, rdram, ctx) + game::records::camera::roll);
        const int16_t rotation = read_s16(rdram, element + he::rotation_z);
        // Takes the camera's roll out of the sprite's rotation for this draw. The old value is
        // written back from the saved copy, not recomputed.
        write_s16(rdram, element + he::rotation_z, static_cast<int16_t>(rotation - roll));
        call(render_ortho_triangle_image, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, element, loaded, 0);
        write_s16(rdram, element + he::rotation_z, rotation);
        break;
    }
    case hud_kind_model:
        call(mtx_cam_push, rdram, ctx, hud_dlist, hud_matrix, element, 1.0f, 0);
        // The loaded block's first word holds the model's address. The matrix pushed before this
        // call must be popped after it.
        call(hud_draw_model, rdram, ctx, read_u32(rdram, loaded));
        call(mtx_pop, rdram, ctx, hud_dlist);
        break;
    case hud_kind_object:
        // The same offsets are used on both sides, so an element's rotation, scale and position
        // fields must lie where the object record has its own. The second loop moves floats as raw
        // words, without converting them.
        for (const uint32_t field : {he::rotation_y, he::rotation_x, he::rotation_z}) {
            write_u16(rdram, loaded + field, read_u16(rdram, element + field));
        }
        for (const uint32_t field : {he::scale, he::x, he::y, he::z}) {
            write_u32(rdram, loaded + field, read_u32(rdram, element + field));
        }
        // Set again before each draw, so a change made to the object in the meantime does not
        // carry over into the HUD.
        write_u8(rdram, loaded + ob::opacity, 255);
        write_u8(rdram, loaded + ob::model_index, 0);
        call(render_object, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, loaded);
        break;
    }

    if (fades) {
        write_f32(rdram, element + he::y, read_f32(rdram, element + he::y) - fade_offset);
    }
    if (moves) {
        write_f32(rdram, element + he::x, read_f32(rdram, element + he::x) - shift);
    }
    write_u32(rdram, dl, read_u32(rdram, hud_dlist));
    write_u32(rdram, mtx, read_u32(rdram, hud_matrix));
    write_u32(rdram, vtx, read_u32(rdram, hud_vertices));
}

// (ObjectModel)
RECOMP_FUNC void hud_draw_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_draw_model", game::vram::hud_draw_model);
    const uint32_t model = recomp::arg<uint32_t>(ctx, 0);
    // Batch sizes are found from the start of the following batch, so the table must hold one
    // closing record after the last counted one.
    const int32_t batch_count = read_s16(rdram, model + om::batch_count);
    const uint32_t batches = read_u32(rdram, model + om::batches);
    for (int32_t i = 0; i < batch_count; ++i) {
        const uint32_t batch = batches + tb::size * static_cast<uint32_t>(i);
        const uint32_t flags = read_u32(rdram, batch + tb::flags);
        if ((flags & tb::flag_hidden) != 0) {
            continue;
        }
        const uint8_t index = read_u8(rdram, batch + tb::texture);
        // The untextured index must be caught before the lookup, as it is a marker and not a place
        // in the texture table. The resulting 0 also clears the textured bit in the triangle
        // command.
        const uint32_t texture =
            index == tb::untextured
                ? 0
                : read_u32(rdram, read_u32(rdram, model + om::textures) + om::texture_entry_size * index);
        call(material_set_no_tex_offset, rdram, ctx, hud_dlist, texture, flags & ~0x102u);

        const int32_t first_vertex = read_s16(rdram, batch + tb::first_vertex);
        const int32_t first_triangle = read_s16(rdram, batch + tb::first_triangle);
        // If this batch starts at vertex 0 and the next at 12, it has 12 vertices. Triangles are
        // counted the same way below.
        const uint32_t n = static_cast<uint32_t>(read_s16(rdram, batch + tb::size + tb::first_vertex) - first_vertex);
        const uint32_t t =
            static_cast<uint32_t>(read_s16(rdram, batch + tb::size + tb::first_triangle) - first_triangle);
        // Flipping the top bit turns the guest's cached address into the physical one that the
        // display list needs.
        const uint32_t p =
            (read_u32(rdram, model + om::vertices) + vertex_size * static_cast<uint32_t>(first_vertex)) ^ 0x80000000u;
        // Vertices are 10 bytes long, so a batch may start off an 8-byte boundary; address bits 1
        // and 2 travel in the command beside the count less one. With 12 vertices and low bits of
        // 2 the word is 0x045A00E0. The count has five bits, so a batch can hold up to 32
        // vertices.
        append(rdram, hud_dlist, 0x04000000u | ((((p & 6) | ((n - 1) << 3)) & 0xFE) << 16) | ((18 * n + 8) & 0xFFFE),
               p);
        const uint32_t textured = texture != 0 ? 1 : 0;
        const uint32_t triangles =
            read_u32(rdram, model + om::triangles) + triangle_size * static_cast<uint32_t>(first_triangle);
        // Holds the triangle count less one in the upper four bits, the textured flag in the
        // lowest bit, and the length at 16 bytes per triangle. Five textured triangles give
        // 0x05410050. Four bits limit a batch to 16 triangles.
        append(rdram, hud_dlist, 0x05000000u | (((textured | ((t - 1) << 4)) & 0xFF) << 16) | ((t << 4) & 0xFFF0),
               game::gfx::physical(triangles));
    }
}
