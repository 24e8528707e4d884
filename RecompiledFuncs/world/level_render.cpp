// The level drawing of one viewport: the segments in front-to-back order from the
// BSP tree, kept when the camera's segment can see them and their box lies inside the
// three clip planes; their opaque batches, three object passes (opaque, flag 0x100
// back to front, translucent), the translucent batches back to front, the wave water
// and the void fill. Also the draw-range test every drawn object passes.
//
// The order list (136 entries) and the drawn flags (segment -1, then 0-126) live on
// the console stack for one call; the level model refuses more than 127 segments.
// Game thread only.
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::track;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace lh = game::records::level_header;
namespace th = game::records::texture_header;
namespace cc = game::records::colour_cycle;
namespace cam = game::records::camera;
namespace racer = game::records::racer_data;
namespace bsp = game::records::bsp_node;

// One byte per entry. With at most 127 segments, each added once by a well-formed tree, the list
// never fills; the bound in add_segment_to_order covers a damaged one.
constexpr uint32_t order_capacity = 136;
// A flag's index is the segment plus one, so segment -1 lands on 0 and segment 126 on 127, the
// last one.
constexpr uint32_t drawn_flags_size = 128;
// The 8 bytes at the end hold two words: the order count and, 4 bytes later, the object count that
// get_first_active_object writes.
constexpr uint32_t frame_size = order_capacity + drawn_flags_size + 8;
// The frame works out to the list at 0, the flags at 136 and the counts at 264, 272 bytes in all.
// Both counts fall on a multiple of 4, which word access needs.
constexpr uint32_t order_offset = 0, drawn_offset = order_capacity, count_offset = order_capacity + drawn_flags_size;
constexpr int32_t level_with_anti_aliasing = 36;

// Replaces the object's own opacity in pass_opacity: 0 in pass A, which wants 255, and 1 in pass
// C, which draws whatever lies from 1 to 254.
constexpr uint16_t flag_not_in_pass_a = 0x80;
// Asks for pass B but does not take the object out of pass A; flag 0x80 is what does that.
constexpr uint16_t flag_pass_b = 0x100;
// The bit for viewports 0 and 2. Shifted left by one it becomes 0x400, the bit for viewports 1 and
// 3.
constexpr uint16_t flag_hidden_even = 0x200;
constexpr int16_t racer_behaviour = 1;
constexpr uint16_t header_water_effect = 0x10;

constexpr uint32_t rf_base = 0xA;
// Either this bit or the always-opaque one keeps the scene's anti-aliasing value out of a batch's
// flags.
constexpr uint32_t rf_no_anti_aliasing = 0x10;
// Outranks both the texture's translucent flag and the batch's water flag when the pass is chosen.
constexpr uint32_t rf_always_opaque = 0x800;
constexpr uint32_t rf_blinking = 0x40000;
constexpr uint16_t texture_translucent = 0x4;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
int32_t s16(const uint8_t* rdram, uint32_t address) { return recomp::read_s16(rdram, address); }
float f32(const uint8_t* rdram, uint32_t address) { return recomp::read_f32(rdram, address); }

// Gives what func_8002A31C last stored, so that must have run for the current projection before a
// box or an object is tested.
Plane clip_plane(const uint8_t* rdram, uint32_t k) { return read_plane(rdram, clip_planes + plane::size * k); }

// The drawn flag of an object's segment (-1 is the leading flag).
bool segment_drawn(const uint8_t* rdram, uint32_t flags, uint32_t object) {
    const int32_t index = s16(rdram, object + obj::segment_index) + 1;
    // A segment index outside -1 to 126 counts as not drawn, so a bad index in an object cannot
    // read beyond the 128 flags.
    if (index < 0 || index >= static_cast<int32_t>(drawn_flags_size)) {
        return false;
    }
    return recomp::read_u8(rdram, flags + static_cast<uint32_t>(index)) != 0;
}

// Not a pure test: for an object that is no particle it can also rewrite the opacity byte, which
// pass_opacity reads in a later pass.
bool in_draw_range(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    return recomp::call<int32_t>(check_if_in_draw_range, rdram, ctx, object) != 0;
}

// Draws in a fixed order: the shadow under the object first, then the object, then its water
// effect over it.
void draw_object(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    // Particles leave here, before the shadow, water effect and header fields are read from the
    // record.
    if ((recomp::read_u16(rdram, object + obj::flags) & obj::flag_particle) != 0) {
        recomp::call(render_object, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, object);
        return;
    }
    const uint32_t shadow = word(rdram, object + obj::shadow);
    if (shadow != 0) {
        recomp::call(shadow_render, rdram, ctx, object, shadow);
    }
    recomp::call(render_object, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, object);
    const uint32_t water_effect = word(rdram, object + obj::water_effect);
    const uint32_t header = word(rdram, object + obj::header);
    // Both are needed: the object must have a water effect and its header must have flag 0x10 set.
    // The header is read only once the effect is known to exist.
    if (water_effect != 0 && (recomp::read_u16(rdram, header + hdr::flags) & header_water_effect) != 0) {
        recomp::call(watereffect_render, rdram, ctx, object, water_effect);
    }
}

// The opacity a pass starts from: `marked` for flag 0x80, the object's own unless it
// is a particle, 0 when hidden in this viewport.
int32_t pass_opacity(const uint8_t* rdram, uint32_t object, uint16_t hidden, int32_t marked) {
    const uint16_t flags = recomp::read_u16(rdram, object + obj::flags);
    // 255 is what a particle without flag 0x80 keeps, so it is drawn in pass A and left out of
    // pass C.
    int32_t opacity = 255;
    // Tested before the particle flag, so a particle with flag 0x80 also takes the marked value.
    if ((flags & flag_not_in_pass_a) != 0) {
        opacity = marked;
    } else if ((flags & obj::flag_particle) == 0) {
        opacity = recomp::read_u8(rdram, object + obj::opacity);
    }
    // Comes last so that hiding wins over everything above, including flag 0x80.
    if ((flags & hidden) != 0) {
        opacity = 0;
    }
    return opacity;
}

// s64 truncation of an f32 step, as the box test takes it after every step.
int64_t truncate_l(float v) { return do_trunc_l_s(v); }

} // namespace

// (): the three clip planes of the active projection.
RECOMP_FUNC void func_8002A31C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002A31C", game::vram::func_8002A31C);
    // An address in console memory, handed on as it is to the transform below.
    const uint32_t m = recomp::call<uint32_t>(get_projection_matrix_f32, rdram, ctx);
    // The transform returns x, y and z through console addresses, so they need room on the console
    // stack; the same three words are reused for every point.
    const recomp::StackFrame frame(ctx, 36);
    const uint32_t out = frame.address();
    for (uint32_t k = 0; k < 3; ++k) {
        float p[3][3];
        for (uint32_t i = 0; i < 3; ++i) {
            // Each plane is given by three points of three floats, 36 bytes in all. Plane 1, point
            // 2 lies at 36 + 24 = 60.
            const uint32_t point = clip_plane_points + 36 * k + 12 * i;
            recomp::call(mtxf_transform_point, rdram, ctx, m, f32(rdram, point), f32(rdram, point + 4),
                         f32(rdram, point + 8), out, out + 4, out + 8);
            for (uint32_t c = 0; c < 3; ++c) {
                p[i][c] = f32(rdram, out + 4 * c);
            }
        }
        // Two edges from the first point; their cross product below is the plane's normal. The
        // order of the points decides which way it faces: edges (1,0,0) and (0,1,0) give (0,0,1),
        // and swapping the last two points would turn inside into outside.
        const float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
        const float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
        float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, nx * nx + ny * ny + nz * nz);
        const float factor = 1.0f / length;
        if (factor > 0.0f) {
            nx *= factor;
            ny *= factor;
            nz *= factor;
        }
        // Chosen so that the first point gives exactly zero. With normal (0,0,1) through z = 10, d
        // is -10 and a point at z = 12 gives +2. Positive is the inner side for both block_visible
        // and check_if_in_draw_range.
        const float d = -(nx * p[0][0] + ny * p[0][1] + nz * p[0][2]);
        const uint32_t plane_address = clip_planes + plane::size * k;
        recomp::write_f32(rdram, plane_address + plane::nx, nx);
        recomp::write_f32(rdram, plane_address + plane::ny, ny);
        recomp::write_f32(rdram, plane_address + plane::nz, nz);
        recomp::write_f32(rdram, plane_address + plane::d, d);
    }
}

// (box) -> 1 when the box is inside all three clip planes; notes its distance and
// whether it is near.
RECOMP_FUNC void block_visible(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("block_visible", game::vram::block_visible);
    const uint32_t b = arg<uint32_t>(ctx, 0);
    const int32_t xs[2] = {s16(rdram, b + box::x1), s16(rdram, b + box::x2)};
    const int32_t ys[2] = {s16(rdram, b + box::y1), s16(rdram, b + box::y2)};
    const int32_t zs[2] = {s16(rdram, b + box::z1), s16(rdram, b + box::z2)};
    // The box fails as soon as one plane has no corner in front of it. A box can pass all three
    // planes through different corners while no part of it is in view, so the test errs towards
    // drawing.
    for (uint32_t k = 0; k < 3; ++k) {
        const Plane p = clip_plane(rdram, k);
        bool any = false;
        for (uint32_t corner = 0; corner < 8 && !any; ++corner) {
            // The corner number's bits pick the ends: corner 5 is binary 101, which takes the
            // second x, the first y and the second z.
            const auto x = static_cast<float>(xs[corner & 1]);
            const auto y = static_cast<float>(ys[(corner >> 1) & 1]);
            const auto z = static_cast<float>(zs[(corner >> 2) & 1]);
            // Cutting to a whole number after each step changes results near a plane, so the steps
            // cannot be merged. Products of 0.6, 0.6 and 0.6 with d = 0 sum to 1.8, yet each step
            // here cuts back to 0 and the corner counts as outside.
            int64_t t = truncate_l(p.nx * x);
            t = truncate_l(p.ny * y + static_cast<float>(t));
            t = truncate_l(p.nz * z + static_cast<float>(t));
            t = truncate_l(static_cast<float>(t) + p.d);
            any = t > 0;
        }
        // A rejected box leaves block_distance and block_near as the last accepted box set them.
        if (!any) {
            set_result(ctx, 0);
            return;
        }
    }
    // The arithmetic shift rounds down, also below zero: ends -3 and 0 give a centre of -2, not
    // -1.
    const auto centre = [](int32_t a, int32_t b2) { return static_cast<float>(mips::sra32(mips::add32(a, b2), 1)); };
    const float distance = recomp::call<float>(get_distance_to_active_camera, rdram, ctx, centre(xs[0], xs[1]),
                                               centre(ys[0], ys[1]), centre(zs[0], zs[1]));
    recomp::write_f32(rdram, block_distance, distance);
    // Compared as doubles because the limit is stored as one; the distance is widened, not the
    // limit narrowed.
    recomp::write_s32(rdram, block_near,
                      static_cast<double>(distance) < recomp::read_f64(rdram, block_near_distance) ? 1 : 0);
    set_result(ctx, 1);
}

// (segment, count address, list): appends a visible segment to the order list.
RECOMP_FUNC void add_segment_to_order(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("add_segment_to_order", game::vram::add_segment_to_order);
    const int32_t segment = arg<int32_t>(ctx, 0);
    const uint32_t count_address = arg<uint32_t>(ctx, 1);
    const uint32_t list = arg<uint32_t>(ctx, 2);
    const uint32_t model = current_model(rdram);
    // The segment comes straight from the tree's data, so one outside the model is dropped before
    // its bit or box is looked up.
    if (segment < 0 || segment >= segment_count(rdram, model)) {
        return;
    }
    // A row of -1 skips the visibility bits, and the box test alone decides.
    const int32_t row = recomp::read_s32(rdram, visibility_row);
    if (row != -1) {
        // The row is a byte offset into the bit table, with eight segments to a byte. Segment 19
        // is bit 3 of the row's byte 2, so the mask is 8.
        const uint32_t bits =
            word(rdram, model + lm::visibility) + static_cast<uint32_t>(row) + static_cast<uint32_t>(segment >> 3);
        if ((recomp::read_u8(rdram, bits) & (1u << (segment & 7))) == 0) {
            return;
        }
    }
    // Done after the cheap bit test, so block_distance and block_near are updated only for
    // segments the row lets through.
    if (recomp::call<int32_t>(block_visible, rdram, ctx, box_at(rdram, model, segment)) != 1) {
        return;
    }
    const int32_t count = recomp::read_s32(rdram, count_address);
    // A full list drops the segment silently; it is then neither drawn nor flagged as drawn.
    if (count < 0 || count >= static_cast<int32_t>(order_capacity)) {
        return;
    }
    // Entries keep the order of the calls, which is the near-first order of the tree walk. A
    // segment number fits one byte as it is at most 126.
    recomp::write_u8(rdram, list + static_cast<uint32_t>(count), static_cast<uint8_t>(segment));
    recomp::write_s32(rdram, count_address, count + 1);
}

// (node, first, last, list, count address): the visible segments of the range,
// nearest first.
RECOMP_FUNC void traverse_segments_bsp_tree(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("traverse_segments_bsp_tree", game::vram::traverse_segments_bsp_tree);
    // Node and range are changed as the loop goes on: the near side is handled by recursion, the
    // far side by another turn of the loop.
    int32_t node = arg<int32_t>(ctx, 0);
    int32_t first = arg<int32_t>(ctx, 1);
    int32_t last = arg<int32_t>(ctx, 2);
    const uint32_t list = arg<uint32_t>(ctx, 3);
    // The fifth argument, which the console's calling convention passes on the stack.
    const uint32_t count = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    const uint32_t model = current_model(rdram);
    const uint32_t camera = word(rdram, scene_camera);
    // A tree deeper than the segments would loop; a good tree has fewer nodes.
    for (int32_t depth = 0; depth <= game::data::level_max_segments; ++depth) {
        const uint32_t n = word(rdram, model + lm::bsp) + bsp::size * static_cast<uint32_t>(node);
        const uint8_t axis = recomp::read_u8(rdram, n + bsp::axis);
        // Axis 0 is x and 1 is y; any other value reads z.
        const uint32_t position = axis == 0 ? cam::x : axis == 1 ? cam::y : cam::z;
        // Cut to a whole number before it meets the 16-bit split. A camera at -0.5 becomes 0, so
        // with a split at 0 it stands on the high side.
        const int32_t at = do_trunc_w_s(f32(rdram, camera + position));
        const int32_t split_segment = recomp::read_u8(rdram, n + bsp::split_segment);
        struct Side {
            int32_t child, first, last, single;
        };
        // A node cuts its range in two: 0 to 9 with split segment 4 gives 0 to 3 and 4 to 9. A
        // child of -1 is a leaf, whose one segment is the first of the low half or the last of the
        // high half.
        const Side low{s16(rdram, n + bsp::low), first, split_segment - 1, first};
        const Side high{s16(rdram, n + bsp::high), split_segment, last, last};
        const bool below = at < s16(rdram, n + bsp::split);
        const Side& near = below ? low : high;
        const Side& far = below ? high : low;
        // The near side must be finished before the far side is touched, as this alone makes the
        // list run front to back. Mind the argument orders: add_segment_to_order takes the count
        // address before the list, the walk takes the list first.
        if (near.child == -1) {
            recomp::call(add_segment_to_order, rdram, ctx, near.single, count, list);
        } else {
            recomp::call(traverse_segments_bsp_tree, rdram, ctx, near.child, near.first, near.last, list, count);
        }
        // A far leaf is the end of this range.
        if (far.child == -1) {
            recomp::call(add_segment_to_order, rdram, ctx, far.single, count, list);
            return;
        }
        // Goes on with the far side in place, so only near sides deepen the recursion on the
        // console stack.
        node = far.child;
        first = far.first;
        last = far.last;
    }
}

// (segment, translucent): the opaque or translucent batches of one segment.
RECOMP_FUNC void render_level_segment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_level_segment", game::vram::render_level_segment);
    const int32_t index = arg<int32_t>(ctx, 0);
    const bool translucent_pass = arg<int32_t>(ctx, 1) != 0;
    const uint32_t model = current_model(rdram);
    const uint32_t segment = segment_at(rdram, model, index);
    // Nonzero means the segment's water batches are skipped in the translucent pass. It is asked
    // only while the level has wave segments, for which the caller runs waves_render afterwards.
    int32_t hq = 0;
    if (translucent_pass && recomp::read_s32(rdram, wave_segment_count) != 0) {
        hq = recomp::call<int32_t>(waves_block_hq, rdram, ctx, segment);
    }
    // Batches are stored opaque first. With 5 opaque of 8 in all, the opaque pass walks 0 to 4 and
    // the translucent pass 5 to 7.
    const int32_t opaque_count = recomp::read_u8(rdram, segment + seg::opaque_batches);
    const int32_t begin = translucent_pass ? opaque_count : 0;
    const int32_t end = translucent_pass ? s16(rdram, segment + seg::batch_count) : opaque_count;
    const uint32_t header = word(rdram, current_level_header);
    const uint32_t list = scene_display_list;
    for (int32_t i = begin; i < end; ++i) {
        const uint32_t b = batch_at(rdram, segment, i);
        const uint32_t batch_flags = word(rdram, b + batch::flags);
        if ((batch_flags & batch::flag_hidden) != 0) {
            continue;
        }
        const uint8_t texture_index = recomp::read_u8(rdram, b + batch::texture);
        uint32_t texture = 0;
        // An untextured batch keeps texture 0, which must not be looked up and counts as not
        // translucent.
        if (texture_index != batch::untextured) {
            texture =
                word(rdram, word(rdram, model + lm::textures) + game::records::level_texture::size * texture_index);
        }
        const bool translucent_texture =
            texture != 0 && (recomp::read_u16(rdram, texture + th::flags) & texture_translucent) != 0;
        uint32_t flags = batch_flags | rf_base;
        // The scene value is 1 or 0 as the caller set it, and it is merged into the batch's render
        // flags.
        if ((flags & (rf_no_anti_aliasing | rf_always_opaque)) == 0) {
            flags |= word(rdram, scene_anti_aliasing);
        }
        const bool opaque =
            (flags & rf_always_opaque) != 0 || (!translucent_texture && (flags & batch::flag_water) == 0);
        // Equal means the batch belongs to the other pass. Its place in the list and its flags
        // must agree: a water batch stored among the opaque ones is skipped here and never reached
        // by the translucent pass.
        if (opaque == translucent_pass) {
            continue;
        }
        if (translucent_pass && hq != 0 && (flags & batch::flag_water) != 0) {
            continue;
        }
        // Bits 28 to 30 choose a colour cycle from 1 to 7, with 0 for none. Flags of 0x30000000
        // give 3, the third pointer, at offset 8 of the header's list.
        const uint32_t k = (flags >> 28) & 7;
        uint32_t environment = 0xFFFFFF00;
        if (k != 0) {
            environment = word(rdram, word(rdram, header + lh::colour_cycles + 4 * (k - 1)) + cc::colour);
        }
        // Sets the environment colour for every batch, also when there is no cycle; otherwise the
        // last batch's colour would carry over. The default is white with alpha 0.
        game::gfx::append(rdram, list, 0xFB000000, environment);
        const uint32_t frame = static_cast<uint32_t>(recomp::read_u8(rdram, b + batch::animation_frame)) << 14;
        const bool blinking = (flags & rf_blinking) != 0;
        if (blinking) {
            // One brightness byte fills all four channels of the primitive colour: 0x80 gives
            // 0x80808080.
            const uint32_t v = recomp::read_u8(rdram, word(rdram, header + lh::pulsating_light) + 8 + 3);
            game::gfx::append(rdram, list, 0xFA000000, v << 24 | v << 16 | v << 8 | v);
            recomp::call(material_set_blinking_lights, rdram, ctx, list, texture, flags, frame);
        } else {
            recomp::call(material_set, rdram, ctx, list, texture, flags, frame);
        }
        // A batch stores only where it starts; the next one's start gives its length. Starts of 12
        // and 30 mean 18 vertices. The list therefore needs one more record after the last batch.
        const uint32_t next = b + batch::size;
        const int32_t first_vertex = s16(rdram, b + batch::first_vertex);
        const int32_t first_triangle = s16(rdram, b + batch::first_triangle);
        const auto n = static_cast<uint32_t>(s16(rdram, next + batch::first_vertex) - first_vertex);
        const auto m = static_cast<uint32_t>(s16(rdram, next + batch::first_triangle) - first_triangle);
        game::gfx::append_vertex_load(rdram, list, vertex_at(rdram, segment, first_vertex), n);
        game::gfx::append_triangles(rdram, list, triangle_at(rdram, segment, first_triangle), m,
                                    texture != 0 || blinking);
        // Back to white, as the primitive colour stays in force and batches that do not blink
        // never set it here.
        if (blinking) {
            game::gfx::append(rdram, list, 0xFA000000, 0xFFFFFFFF);
        }
    }
}

// (object) -> 1 when the object is to be drawn; sets its opacity from its distance.
RECOMP_FUNC void check_if_in_draw_range(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_if_in_draw_range", game::vram::check_if_in_draw_range);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    // Particles are always accepted, with neither distance nor planes tested and their opacity
    // untouched.
    if ((recomp::read_u16(rdram, object + obj::flags) & obj::flag_particle) != 0) {
        set_result(ctx, 1);
        return;
    }
    const float x = f32(rdram, object + obj::x_position);
    const float y = f32(rdram, object + obj::y_position);
    const float z = f32(rdram, object + obj::z_position);
    // Stays 255 for objects without a draw distance and for those nearer than the start of the
    // fade.
    int32_t alpha = 255;
    // A distance of 0 means no limit, and so no fade either.
    int32_t d = s16(rdram, word(rdram, object + obj::header) + hdr::draw_distance);
    if (d != 0) {
        // A viewport setting of 3 halves the range: 1000 becomes 500, and the fade moves in with
        // it.
        if (recomp::read_s32(rdram, scene_viewports) == 3) {
            d = do_trunc_w_d(static_cast<double>(d) * 0.5);
        }
        const float dist = recomp::call<float>(get_distance_to_active_camera, rdram, ctx, x, y, z);
        // Beyond the range the function leaves before the opacity is written, so the old value
        // remains.
        if (static_cast<float>(d) < dist) {
            set_result(ctx, 0);
            return;
        }
        // The fade fills the last part of the range. If the fraction were 0.8, a range of 1000
        // would fade from 800; at 900 the object would be half way, with half the opacity scale.
        const auto fade_start =
            static_cast<float>(static_cast<double>(d) * recomp::read_f64(rdram, fade_start_fraction));
        if (dist > fade_start) {
            const int32_t k = do_trunc_w_s(static_cast<float>(d) - fade_start);
            // A fade less than one unit wide is skipped, which also keeps the division below from
            // a zero divisor.
            if (k >= 1) {
                alpha = do_trunc_w_d((1.0 - static_cast<double>(dist - fade_start) / static_cast<double>(k)) *
                                     recomp::read_f64(rdram, fade_opacity_scale));
                // Pass C draws only from opacity 1 upwards, so an object at the far end of its
                // fade stays at 1 instead of dropping out.
                if (alpha == 0) {
                    alpha = 1;
                }
            }
        }
    }
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    // The behaviour decides where the opacity comes from. The range limit above has applied to all
    // of them, but the distance fade reaches only racers and the default case.
    switch (s16(rdram, object + obj::behaviour_id)) {
    case 50:
    case 51:
    case 53:
    case 54:
    case 56:
    case 70:
    case 72:
    case 81:
        // These carry their own opacity at offset 0x42 of their behaviour data; the fade is
        // dropped.
        recomp::write_u8(rdram, object + obj::opacity, recomp::read_u8(rdram, data + 0x42));
        break;
    case 58:
        recomp::write_u8(rdram, object + obj::opacity, recomp::read_u8(rdram, data + racer::opacity));
        break;
    case 62:
    case 77:
    case 80:
        // These keep the opacity they already have.
        break;
    case racer_behaviour:
        // Scales the racer's own opacity by the fade. Adding one makes full times full exact: 255
        // * 256 >> 8 is 255, while a racer opacity of 0 gives 0.
        recomp::write_u8(rdram, object + obj::opacity,
                         static_cast<uint8_t>(
                             mips::sra32(mips::mul32(alpha, recomp::read_u8(rdram, data + racer::opacity) + 1), 8)));
        break;
    default:
        recomp::write_u8(rdram, object + obj::opacity, static_cast<uint8_t>(alpha));
        break;
    }
    // The object is tested as a sphere: it fails only when it lies wholly behind a plane. A centre
    // 30 behind with radius 50 still passes. By now the opacity is written, so a 0 from here
    // leaves it changed.
    const float r = f32(rdram, object + obj::draw_radius);
    for (uint32_t k = 0; k < 3; ++k) {
        const Plane p = clip_plane(rdram, k);
        if (p.nx * x + p.ny * y + p.nz * z + p.d + r < 0.0f) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}

// (): draws the level and its objects for the active viewport.
RECOMP_FUNC void render_level_geometry_and_objects(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_level_geometry_and_objects",
                                       game::vram::render_level_geometry_and_objects);
    recomp::call(func_80012C30, rdram, ctx);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // Turned on for this call only; render_level_segment merges the value into its batches, and
    // the last line of this function clears it.
    if (recomp::read_u8(rdram, settings + 0x49) == level_with_anti_aliasing) {
        recomp::write_s32(rdram, scene_anti_aliasing, 1);
    }
    const recomp::StackFrame frame(ctx, frame_size);
    const uint32_t list = frame.address(order_offset);
    const uint32_t drawn = frame.address(drawn_offset);
    const uint32_t count_address = frame.address(count_offset);
    // Returns the index of the first object to draw and writes the end of the range into the
    // frame's second count word.
    const int32_t first = recomp::call<int32_t>(get_first_active_object, rdram, ctx, count_address + 4);
    const int32_t object_count = recomp::read_s32(rdram, count_address + 4);

    const uint32_t model = current_model(rdram);
    const int32_t segments = segment_count(rdram, model);
    // With fewer than two segments there is no tree to walk: segment 0 is listed without any
    // visibility or box test.
    if (segments < 2) {
        recomp::write_u8(rdram, list, 0);
        recomp::write_s32(rdram, count_address, 1);
    } else {
        recomp::write_s32(rdram, count_address, 0);
        recomp::call(traverse_segments_bsp_tree, rdram, ctx, 0, 0, segments - 1, list, count_address);
    }
    // The leading flag is set from the start, so objects that belong to no segment (-1) count as
    // being in a drawn one.
    for (uint32_t i = 0; i < drawn_flags_size; ++i) {
        recomp::write_u8(rdram, drawn + i, i == 0 ? 1 : 0);
    }
    const int32_t order_count = recomp::read_s32(rdram, count_address);
    // With the switch off no batches are drawn and the loop below sets no flags; objects in a
    // segment then fail segment_drawn, and only very large ones get through in pass A.
    const bool geometry = recomp::read_u8(rdram, level_geometry_switch) != 0;
    if (geometry) {
        // Near to far, so that nearer surfaces are drawn first. Each drawn segment is flagged for
        // the object passes, which must therefore come later.
        for (int32_t i = 0; i < order_count; ++i) {
            const uint8_t entry = recomp::read_u8(rdram, list + static_cast<uint32_t>(i));
            recomp::call(render_level_segment, rdram, ctx, entry, 0);
            recomp::write_u8(rdram, drawn + 1 + entry, 1);
        }
    }
    // Outside the switch, so the objects of a single-segment level are drawn even when its
    // geometry is not.
    if (segments < 2) {
        recomp::write_u8(rdram, drawn + 1, 1);
    }
    recomp::call(rendermode_reset, rdram, ctx, scene_display_list);
    // The last argument is the last index, not a count. The order serves all passes: A walks it
    // upwards, B and C downwards for back to front.
    recomp::call(sort_objects_by_dist, rdram, ctx, first, object_count - 1);
    const int32_t vp = recomp::call<int32_t>(get_current_viewport, rdram, ctx);
    // Viewports 0 and 2 test 0x200, viewports 1 and 3 test 0x400.
    const auto hidden = static_cast<uint16_t>(flag_hidden_even << (vp & 1));

    // Pass A: opaque objects.
    for (int32_t i = first; i < object_count; ++i) {
        const uint32_t object = recomp::call<uint32_t>(get_object, rdram, ctx, i);
        // The opacity is read before in_draw_range may rewrite it, so the object is judged by the
        // byte as it stood. The calls are ordered so that the dearer range test runs last.
        if (object == 0 || pass_opacity(rdram, object, hidden, 0) != 255 || !in_draw_range(rdram, ctx, object)) {
            continue;
        }
        // Objects with a radius above the limit are drawn although their segment is not, as they
        // can reach into view from there.
        if (segment_drawn(rdram, drawn, object) ||
            static_cast<double>(f32(rdram, object + obj::draw_radius)) > recomp::read_f64(rdram, draw_size_always)) {
            draw_object(rdram, ctx, object);
        }
    }
    // Pass B: objects with flag 0x100, back to front.
    for (int32_t i = object_count - 1; i >= first; --i) {
        const uint32_t object = recomp::call<uint32_t>(get_object, rdram, ctx, i);
        if (object == 0) {
            continue;
        }
        const uint16_t flags = recomp::read_u16(rdram, object + obj::flags);
        // Opacity plays no part in this pass, and a large radius does not excuse an undrawn
        // segment as it does in pass A.
        if ((flags & hidden) == 0 && (flags & flag_pass_b) != 0 && segment_drawn(rdram, drawn, object) &&
            in_draw_range(rdram, ctx, object)) {
            draw_object(rdram, ctx, object);
        }
    }
    if (geometry) {
        // The same list walked backwards, since blended surfaces need what lies behind them drawn
        // first.
        for (int32_t i = order_count - 1; i >= 0; --i) {
            recomp::call(render_level_segment, rdram, ctx, recomp::read_u8(rdram, list + static_cast<uint32_t>(i)), 1);
        }
    }
    if (recomp::read_s32(rdram, wave_segment_count) != 0) {
        recomp::call(waves_render, rdram, ctx, scene_display_list, scene_matrices, vp);
    }
    recomp::call(rendermode_reset, rdram, ctx, scene_display_list);
    recomp::call(material_set_no_tex_offset, rdram, ctx, scene_display_list, 0u, 0xAu);
    recomp::call(func_80012C3C, rdram, ctx, scene_display_list);

    // Pass C: translucent objects, and every racer's shield and magnet.
    for (int32_t i = object_count - 1; i >= first; --i) {
        const uint32_t object = recomp::call<uint32_t>(get_object, rdram, ctx, i);
        if (object == 0) {
            continue;
        }
        int32_t opacity = pass_opacity(rdram, object, hidden, 1);
        const bool is_racer = s16(rdram, object + obj::behaviour_id) == racer_behaviour;
        // An opaque racer was dealt with in pass A. Zero stops a second drawing below, while the
        // racer still goes on to its shield and magnet.
        if (is_racer && opacity >= 255) {
            opacity = 0;
        }
        // Others get through only below 255; a racer does at any opacity.
        if (!(opacity < 255 || is_racer) || !segment_drawn(rdram, drawn, object) ||
            !in_draw_range(rdram, ctx, object)) {
            continue;
        }
        // Zero stands for a hidden object or an opaque racer: neither is drawn here.
        if (opacity >= 1) {
            draw_object(rdram, ctx, object);
        }
        // After the racer itself, so that both effects blend over it.
        if (is_racer) {
            recomp::call(render_racer_shield, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, object);
            recomp::call(render_racer_magnet, rdram, ctx, scene_display_list, scene_matrices, scene_vertices, object);
        }
    }
    // Needs the order list once more, so it must run while the frame is alive.
    if (word(rdram, void_block) != 0 && recomp::call<int32_t>(func_80027568, rdram, ctx) != 0) {
        recomp::call(void_check, rdram, ctx, list, order_count, vp);
    }
    // Cleared so that the next viewport's batches do not inherit it.
    recomp::write_s32(rdram, scene_anti_aliasing, 0);
}

// (from, to, visible): sets or clears segment `to`'s bit in segment `from`'s
// visibility row.
RECOMP_FUNC void func_8002AC00(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8002AC00", game::vram::func_8002AC00);
    const int32_t from = arg<int32_t>(ctx, 0);
    const int32_t to = arg<int32_t>(ctx, 1);
    const bool visible = arg<int32_t>(ctx, 2) != 0;
    const uint32_t model = current_model(rdram);
    const int32_t segments = segment_count(rdram, model);
    // Both numbers must be valid: one picks the row, the other the byte in it, and either could
    // otherwise lead to a write outside the table.
    if (from < 0 || from >= segments || to < 0 || to >= segments) {
        return;
    }
    // Only one direction changes; seeing back from the other segment is a separate bit in that
    // one's row. Segment 10 is bit 2 of byte 1, mask 4.
    const uint32_t byte = word(rdram, model + lm::visibility) +
                          static_cast<uint32_t>(s16(rdram, segment_at(rdram, model, from) + seg::visibility_row)) +
                          static_cast<uint32_t>(to >> 3);
    const uint8_t bit = static_cast<uint8_t>(1u << (to & 7));
    const uint8_t value = recomp::read_u8(rdram, byte);
    // The other seven segments that share the byte keep their bits. add_segment_to_order picks up
    // the change on its next walk.
    recomp::write_u8(rdram, byte, visible ? (value | bit) : (value & ~bit));
}
