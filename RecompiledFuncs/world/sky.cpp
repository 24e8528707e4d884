// What is drawn behind the track: the sky dome (an object of the level's sky-dome
// type, spawned at set-up), the animated background (a scrolling, colour-cycled
// ceiling 192 units above the camera) and the gradient quad; and the per-frame
// animation of the track's own animated textures. Game thread only.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::track;
namespace obj = game::records::object;
namespace lh = game::records::level_header;
namespace th = game::records::texture_header;
namespace cc = game::records::colour_cycle;
namespace cam = game::records::camera;
namespace entry = game::records::level_object_entry;

constexpr uint32_t no_record = 0xFFFFFFFF;
constexpr uint32_t dome_spawn_flags = 2;
// write_triangle puts this on every triangle it makes, so the animated background's triangles
// carry it as well as the gradient's.
constexpr uint32_t gradient_triangle_flags = 0x40;
constexpr float ceiling_height = 192.0f;
constexpr float flashy_reach = 1280.0f;
constexpr uint32_t flashy_triangle_table = 0x800DCE9C;
constexpr uint32_t batch_animated = 0x00010000;
constexpr uint32_t batch_low_bits_in_byte_6 = 0x80000000;
constexpr uint32_t single_frame = 256;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
uint32_t header(const uint8_t* rdram) { return word(rdram, current_level_header); }

// The colour is packed as 0xRRGGBB and taken apart by shifts, so 0x102030 stores red 0x10, green
// 0x20 and blue 0x30. Positions are cut to 16 bits: a coordinate outside -32768 to 32767 wraps
// round, 40000 becoming -25536.
void write_vertex(uint8_t* rdram, uint32_t v, int32_t x, int32_t y, int32_t z, uint32_t rgb, uint8_t alpha) {
    recomp::write_s16(rdram, v + vtx::x, static_cast<int16_t>(x));
    recomp::write_s16(rdram, v + vtx::y, static_cast<int16_t>(y));
    recomp::write_s16(rdram, v + vtx::z, static_cast<int16_t>(z));
    recomp::write_u8(rdram, v + vtx::red, static_cast<uint8_t>(rgb >> 16));
    recomp::write_u8(rdram, v + vtx::green, static_cast<uint8_t>(rgb >> 8));
    recomp::write_u8(rdram, v + vtx::blue, static_cast<uint8_t>(rgb));
    recomp::write_u8(rdram, v + vtx::alpha, alpha);
}

// Both coordinate tables are indexed by vertex number, not by corner position, so triangles that
// share a vertex give it the same texture point. A null table stores 0, as the gradient needs.
// Each corner's pair takes four bytes, u first and v two bytes on.
void write_triangle(uint8_t* rdram, uint32_t t, const uint8_t corners[3], const int32_t u[], const int32_t v[]) {
    recomp::write_u8(rdram, t + tri::flags, gradient_triangle_flags);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_u8(rdram, t + tri::vertex_indices + k, corners[k]);
        recomp::write_s16(rdram, t + tri::uvs + 4 * k, static_cast<int16_t>(u == nullptr ? 0 : u[corners[k]]));
        recomp::write_s16(rdram, t + tri::uvs + 4 * k + 2, static_cast<int16_t>(v == nullptr ? 0 : v[corners[k]]));
    }
}

uint32_t cycle_colour(const uint8_t* rdram, uint32_t cycle) { return word(rdram, cycle + cc::colour); }

} // namespace

// (sky-dome id or -1): spawns the level's dome at the origin.
RECOMP_FUNC void skydome_spawn(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("skydome_spawn", game::vram::skydome_spawn);
    const int32_t id = arg<int32_t>(ctx, 0);
    if (id == -1) {
        recomp::write_u32(rdram, sky_dome_object, 0);
        return;
    }
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t e = frame.address();
    // The type number has nine bits. The low eight go here and bit 8 becomes the high-bit flag
    // beside the entry length of 8, so id 0x123 stores 0x23 and sets the flag.
    recomp::write_u8(rdram, e + entry::type_low, static_cast<uint8_t>(id));
    recomp::write_u8(rdram, e + entry::type_length,
                     static_cast<uint8_t>(((id >> 8) & 1) != 0 ? (entry::type_high_bit | 8) : 8));
    recomp::write_s16(rdram, e + entry::x, 0);
    recomp::write_s16(rdram, e + entry::y, 0);
    recomp::write_s16(rdram, e + entry::z, 0);
    const uint32_t dome = recomp::call<uint32_t>(spawn_object, rdram, ctx, e, dome_spawn_flags);
    // Stored before the test, so a spawn that returns 0 leaves the value skydome_render takes as
    // no dome.
    recomp::write_u32(rdram, sky_dome_object, dome);
    if (dome != 0) {
        // The entry lived on the stack.
        recomp::write_u32(rdram, dome + obj::spawn_entry, 0);
        recomp::write_s16(rdram, dome + obj::object_type, -1);
    }
}

// (visible): non-zero draws the dome for the rest of the frame.
RECOMP_FUNC void set_skydome_visbility(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_skydome_visbility", game::vram::set_skydome_visbility);
    recomp::write_s32(rdram, sky_dome_visible, arg<int32_t>(ctx, 0));
}

// (): the dome for the current viewport, centred on the camera for background 0.
RECOMP_FUNC void skydome_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("skydome_render", game::vram::skydome_render);
    const uint32_t dome = word(rdram, sky_dome_object);
    if (dome == 0) {
        return;
    }
    // The position is set again on each call, so the one dome object follows whichever camera is
    // active. For any other background kind the dome keeps the position it already has.
    if (recomp::read_s8(rdram, header(rdram) + lh::background_kind) == 0) {
        const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
        recomp::write_f32(rdram, dome + obj::x_position, recomp::read_f32(rdram, camera + cam::x));
        recomp::write_f32(rdram, dome + obj::y_position, recomp::read_f32(rdram, camera + cam::y));
        recomp::write_f32(rdram, dome + obj::z_position, recomp::read_f32(rdram, camera + cam::z));
    }
    // The matrix goes into the display list even when the dome is hidden; only the object's own
    // drawing depends on the flag below.
    recomp::call(mtx_world_origin, rdram, ctx, scene_display_list, scene_matrices);
    if (recomp::read_s32(rdram, sky_dome_visible) != 0) {
        recomp::call(render_object, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, dome);
    }
}

// (): a full-view quad from the header's bottom colour to its top colour.
RECOMP_FUNC void trackbg_render_gradient(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackbg_render_gradient", game::vram::trackbg_render_gradient);
    recomp::call(rendermode_reset, rdram, ctx, scene_display_list);
    recomp::call(material_set_no_tex_offset, rdram, ctx, scene_display_list, 0u, 8u);
    // The next free slots in the shared vertex and triangle buffers. The quad claims four vertices
    // and two triangles, and the pointers are moved past them at the end so that later drawing
    // does not overwrite them.
    const uint32_t v = word(rdram, scene_vertices);
    const uint32_t t = word(rdram, scene_triangles);
    // The commands hold only the addresses of the vertices and triangles, so they can be appended
    // before the data is filled in further down.
    game::gfx::append(rdram, scene_display_list, 0x04000000u | ((((v & 6) | 0x18) & 0xFF) << 16) | 0x50,
                      game::gfx::physical(v));
    game::gfx::append(rdram, scene_display_list, 0x05100020, game::gfx::physical(t));
    // Half the quad's height, since the vertices run from -height to +height: 180 gives 360 units.
    // Viewport layout 1 halves it, 180 to 90 or 150 to 75.
    int32_t height = recomp::read_s32(rdram, tv_type) == 0 ? 180 : 150;
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 1) {
        height = mips::sra32(height, 1);
    }
    const uint32_t h = header(rdram);
    const auto colour = [&](uint32_t offset) {
        return static_cast<uint32_t>(recomp::read_u8(rdram, h + offset)) << 16 |
               static_cast<uint32_t>(recomp::read_u8(rdram, h + offset + 1)) << 8 |
               recomp::read_u8(rdram, h + offset + 2);
    };
    const uint32_t top = colour(0xBE), bottom = colour(0xC1);
    write_vertex(rdram, v, -200, -height, 20, bottom, 255);
    write_vertex(rdram, v + vtx::size, 200, -height, 20, bottom, 255);
    write_vertex(rdram, v + 2 * vtx::size, -200, height, 20, top, 255);
    write_vertex(rdram, v + 3 * vtx::size, 200, height, 20, top, 255);
    // Vertices 0 and 1 are the bottom pair, 2 and 3 the top pair. The two triangles share the edge
    // from 1 to 2 and so cover the whole quad.
    const uint8_t first[3] = {2, 1, 0}, second[3] = {3, 2, 1};
    write_triangle(rdram, t, first, nullptr, nullptr);
    write_triangle(rdram, t + tri::size, second, nullptr, nullptr);
    recomp::write_u32(rdram, scene_vertices, v + 4 * vtx::size);
    recomp::write_u32(rdram, scene_triangles, t + 2 * tri::size);
}

// (): the animated background: a textured ceiling over the camera whose texture
// scrolls with the camera's position and turns with its yaw.
RECOMP_FUNC void trackbg_render_flashy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackbg_render_flashy", game::vram::trackbg_render_flashy);
    const uint32_t v = word(rdram, scene_vertices);
    const uint32_t t = word(rdram, scene_triangles);
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    const uint32_t h = header(rdram);
    const uint32_t tex = word(rdram, h + lh::background_texture);
    const int32_t w = recomp::read_u8(rdram, tex + th::width), ht = recomp::read_u8(rdram, tex + th::height);
    // Texture coordinates count 32 units per texel, so a width of 64 gives a mask of 2047. Masking
    // is a true wrap only for power-of-two sizes.
    const int32_t mask_u = w * 32 - 1, mask_v = ht * 32 - 1;
    const int32_t yaw = mips::neg32(recomp::read_s16(rdram, camera + cam::yaw));
    const float sn = recomp::call<float>(sins_f, rdram, ctx, yaw);
    const float cs = recomp::call<float>(coss_f, rdram, ctx, yaw);
    const float kc = flashy_reach * cs, ks = flashy_reach * sn;
    // Points 0 to 3 are the corners of an inner square, 4 is its centre and 5 to 8 lie twice as
    // far out along the turned z axis. At yaw 0, point 0 is (-1280, -1280) and point 5 is (-1280,
    // -2560); any other yaw turns the whole set about the camera.
    const float dx[9] = {-kc - ks,     kc - ks,     kc + ks,     ks - kc,    0.0f,
                         -kc - 2 * ks, kc - 2 * ks, kc + 2 * ks, 2 * ks - kc};
    const float dz[9] = {ks - kc,     -kc - ks,     kc - ks,     kc + ks,    0.0f,
                         ks - 2 * kc, -2 * kc - ks, 2 * kc - ks, 2 * kc + ks};
    // The header byte is the number of texture repeats across the inner square. Width 64 and a
    // byte of 2 give 2048 units from centre to edge, so 4096 across, which is two texture widths
    // of 2048.
    const auto big_w = static_cast<float>(w * 16 * recomp::read_u8(rdram, h + 0xA0));
    const auto big_h = static_cast<float>(ht * 16 * recomp::read_u8(rdram, h + 0xA1));
    const float cx = recomp::read_f32(rdram, camera + cam::x);
    const float cy = recomp::read_f32(rdram, camera + cam::y);
    const float cz = recomp::read_f32(rdram, camera + cam::z);
    // The camera's position moves the centre of the texture, and the header's offset, held in
    // sixteenths, is added. With big_w 2048, x 1000 and offset 80, that is 156 + 5 = 161. The mask
    // also brings negative sums into range, -1 becoming 2047 for width 64.
    const int32_t u_centre =
        (do_trunc_w_s(cx * (320.0f / big_w)) + mips::sra32(recomp::read_s16(rdram, h + 0xA8), 4)) & mask_u;
    const int32_t v_centre =
        (do_trunc_w_s(cz * (320.0f / big_h)) + mips::sra32(recomp::read_s16(rdram, h + 0xAA), 4)) & mask_v;
    // These sums repeat those of dx and dz, with the texture's half-span in place of the world
    // reach. The two sets must be changed together, or the texture would slide against the ceiling
    // as the camera turns.
    const float wc = big_w * cs, hs = big_h * sn;
    const float a[9] = {-wc - hs, wc - hs, wc + hs, hs - wc, 0.0f, -wc - 2 * hs, wc - 2 * hs, 2 * hs + wc, 2 * hs - wc};
    const float b[9] = {hs - wc, -wc - hs, wc - hs, wc + hs, 0.0f, hs - 2 * wc, -2 * wc - hs, 2 * wc - hs, 2 * wc + hs};
    int32_t u[9], vv[9];
    for (uint32_t i = 0; i < 9; ++i) {
        u[i] = u_centre + do_trunc_w_s(a[i]);
        vv[i] = v_centre + do_trunc_w_s(b[i]);
    }
    recomp::call(mtx_world_origin, rdram, ctx, scene_display_list, scene_matrices);

    uint32_t primitive = 0xFFFFFFFF, environment = 0xFFFFFF00;
    bool reset_colours = false;
    const uint32_t primary = word(rdram, h + lh::colour_cycles);
    if (primary != no_record && primary != 0) {
        uint32_t secondary = word(rdram, h + lh::colour_cycles + 4);
        if (secondary == no_record) {
            secondary = primary;
        }
        primitive = cycle_colour(rdram, primary);
        environment = cycle_colour(rdram, secondary) & 0xFFFFFF00;
        reset_colours = true;
    }
    recomp::call(gfx_init_basic_xlu, rdram, ctx, scene_display_list, 1, primitive, environment);
    // Picks the texture frame for the current scroll_animation count. Only the display list comes
    // from this header; the size and the coordinate masks above come from the base texture.
    const uint32_t frame = recomp::call<uint32_t>(set_animated_texture_header, rdram, ctx, tex,
                                                  mips::mul32(recomp::read_s32(rdram, scroll_animation), 256));
    const auto n = static_cast<uint32_t>(recomp::read_s16(rdram, frame + th::list_count));
    game::gfx::append(rdram, scene_display_list, 0x07000000u | (n & 0xFF) << 16 | ((n * 8) & 0xFFF8),
                      game::gfx::physical(word(rdram, frame + th::list)));
    game::gfx::append(rdram, scene_display_list, 0x04000000u | ((((v & 6) | 0x40) & 0xFF) << 16) | 0xAA,
                      game::gfx::physical(v));
    game::gfx::append(rdram, scene_display_list, 0x05710080, game::gfx::physical(t));
    game::gfx::append(rdram, scene_display_list, 0xE7000000, 0);
    // Needed only after a colour cycle, whose tint would otherwise stay in force for later drawing
    // that sets no colours of its own.
    if (reset_colours) {
        game::gfx::append(rdram, scene_display_list, 0xFA000000, 0xFFFFFFFF);
        game::gfx::append(rdram, scene_display_list, 0xFB000000, 0xFFFFFF00);
    }
    recomp::call(rendermode_reset, rdram, ctx, scene_display_list);
    const int32_t y = do_trunc_w_s(cy + ceiling_height);
    for (uint32_t i = 0; i < 9; ++i) {
        // The five inner points are opaque and the four outer ones have alpha 0, so the ceiling
        // fades out towards its two far ends instead of stopping at a hard edge.
        write_vertex(rdram, v + vtx::size * i, do_trunc_w_s(cx + dx[i]), y, do_trunc_w_s(cz + dz[i]), 0xFFFFFF,
                     i < 5 ? 255 : 0);
    }
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t corners[3];
        for (uint32_t c = 0; c < 3; ++c) {
            // Indices past the nine vertices would read outside them: keep them in range.
            corners[c] = static_cast<uint8_t>(recomp::read_u8(rdram, flashy_triangle_table + 3 * k + c) % 9);
        }
        write_triangle(rdram, t + tri::size * k, corners, u, vv);
    }
    recomp::write_u32(rdram, scene_vertices, v + 9 * vtx::size);
    recomp::write_u32(rdram, scene_triangles, t + 8 * tri::size);
}

// (ticks): advances the animated textures of the track's batches.
RECOMP_FUNC void track_tex_anim(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("track_tex_anim", game::vram::track_tex_anim);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    const uint32_t model = current_model(rdram);
    const recomp::StackFrame frame(ctx, 8);
    // tex_animate_texture takes the position by address, so it goes through this stack word. One
    // is enough for all batches, as it is set before each call.
    const uint32_t position = frame.address();
    for (int32_t s = 0; s < segment_count(rdram, model); ++s) {
        const uint32_t segment = segment_at(rdram, model, s);
        const int32_t batches = recomp::read_s16(rdram, segment + seg::batch_count);
        for (int32_t i = 0; i < batches; ++i) {
            const uint32_t b = batch_at(rdram, segment, i);
            const uint32_t flags = word(rdram, b + batch::flags);
            const uint8_t index = recomp::read_u8(rdram, b + batch::texture);
            if ((flags & batch_animated) == 0 || index == batch::untextured) {
                continue;
            }
            const uint32_t tex =
                word(rdram, word(rdram, model + lm::textures) + game::records::level_texture::size * index);
            if (recomp::read_u16(rdram, tex + th::frames) == single_frame ||
                recomp::read_u16(rdram, tex + th::speed) == 0) {
                continue;
            }
            // Taken from the flags as they were before the call, so the position is put back in
            // the form it was read, even if the call changes the flags it is given.
            const bool low_bits = (flags & batch_low_bits_in_byte_6) != 0;
            // The position counts frames in 64ths. Frame 5 with low bits 33 gives 320 + 33 = 353;
            // if the call leaves 390, the batch stores frame 6 and low bits 6. A batch without the
            // low-bits flag keeps just the whole frame.
            int32_t p = recomp::read_u8(rdram, b + batch::animation_frame) << 6;
            if (low_bits) {
                p |= recomp::read_u8(rdram, b + batch::animation_low);
            }
            recomp::write_s32(rdram, position, p);
            recomp::call(tex_animate_texture, rdram, ctx, tex, b + batch::flags, position, ticks);
            p = recomp::read_s32(rdram, position);
            if (low_bits) {
                recomp::write_u8(rdram, b + batch::animation_low, static_cast<uint8_t>(p & 0x3F));
            }
            recomp::write_u8(rdram, b + batch::animation_frame, static_cast<uint8_t>(p >> 6));
        }
    }
}
