// Drawing a 3D-model object: its vertices brought up to date (vertex and texture
// animation, per-vertex shading), its colours and matrices set, its triangle batches
// drawn in up to two passes (opaque, then translucent) with the objects on its attach
// points and a racer's held object between them, and the state put back.
//
// In texture-only mode (the magnet's glow) a batch's texture load list is written
// through the same cursor as its vertices and triangles, just ahead of its vertex
// load, so every load stays in the list.
#include <cstdint>

#include "object_draw_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace draw = game::objects::draw;
namespace racer = game::records::racer_data;
namespace batch = game::records::triangle_batch;
namespace model = game::records::object_model;
namespace inst = game::records::model_instance;
namespace shading = game::records::object_shading;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace tex = game::records::texture_header;
namespace att = game::records::attachment_record;

constexpr int32_t racer_behaviour = 1;
constexpr int32_t door_behaviour = 14;
constexpr int32_t ghostly_behaviour = 57; // drawn at half opacity
constexpr int32_t fancy_shaded_behaviour = 63;
// Without this bit in its pass flags render_mesh stops at the first translucent batch; with it, it
// draws through to the last one.
constexpr uint32_t pass_translucent = 4;
// The translucent value already contains the opaque bit, so OR-ing it onto an opaque material only
// adds 0x4.
constexpr uint32_t material_opaque = 0x8, material_translucent = 0xC;
// The bound is inclusive: refresh_vertices counts vehicle kinds up to and including 4 as cars.
constexpr int8_t last_car_kind = 4;
constexpr int8_t hovercraft_kind = 3; // draws no attached objects
constexpr uint16_t attached_deferred = 0x80;
constexpr int32_t deferred_attachments = 3;
constexpr uint8_t opaque_racer = 0xFF;
// The first two differ in bit 0 alone, and neither has bit 0x4 set, so OR-ing sprite_translucent
// into 0x10A gives 0x10E.
constexpr uint32_t sprite_flags = 0x10A, sprite_flags_other = 0x10B, sprite_translucent = 4;
constexpr double held_easing = 0.25;

struct Vec3i {
    int16_t x, y, z;
};

// The toggle is a signed byte indexing consecutive words that start at vertex_buffer_0, so toggle
// 1 reads the address 4 bytes further on.
uint32_t vertex_buffer_of(const uint8_t* rdram, uint32_t instance) {
    return word(rdram, instance + inst::vertex_buffer_0 +
                           4 * static_cast<uint32_t>(
                                   static_cast<int32_t>(recomp::read_s8(rdram, instance + inst::buffer_toggle))));
}

// The vertex of attach point `point` in the object's vertex buffer in use.
Vec3i attach_vertex(const uint8_t* rdram, uint32_t object, uint32_t m, int32_t point) {
    // The attach table holds 16-bit vertex indices, so point 3 is read 6 bytes in. The mask bounds
    // the index to 0..127, but both callers test the point against the model's own count first,
    // because the mask doesn't do that.
    const int32_t index =
        recomp::read_s16(rdram, word(rdram, m + model::attach_points) + 2 * static_cast<uint32_t>(point & 0x7F));
    // This goes through the buffer stored on the object, so render_3d_model must set that field
    // before anything is attached.
    const uint32_t v = word(rdram, object + obj::vertex_buffer) + vtx::size * static_cast<uint32_t>(index);
    return {recomp::read_s16(rdram, v + vtx::x), recomp::read_s16(rdram, v + vtx::y),
            recomp::read_s16(rdram, v + vtx::z)};
}

// Moves the object's three consecutive position floats by a vertex, forwards or backwards.
// draw_attachments calls it as a pair around a draw, so both calls must be given the same vertex.
void shift_by(uint8_t* rdram, uint32_t object, const Vec3i& v, bool add) {
    const float d[3] = {CVT_S_W(v.x), CVT_S_W(v.y), CVT_S_W(v.z)};
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = object + obj::x_position + 4 * k;
        recomp::write_f32(rdram, at, add ? recomp::read_f32(rdram, at) + d[k] : recomp::read_f32(rdram, at) - d[k]);
    }
}

uint32_t current_sprite(const uint8_t* rdram, uint32_t object) {
    return model_slot(rdram, object, recomp::read_u8(rdram, object + obj::model_index));
}

uint32_t billboard(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t flags) {
    return recomp::call<uint32_t>(render_sprite_billboard, rdram, ctx, draw::gfx, draw::mtx, draw::vtx, object,
                                  current_sprite(rdram, object), flags);
}

// What the colours of one draw depend on.
struct Look {
    // Stays at full when the object has no shading record, so grey() then gives white with the
    // current alpha.
    uint32_t level = 255; // brightness as a colour level
    // 255 is opaque; anything lower makes the first mesh pass a translucent one.
    uint32_t alpha = 255;
    // Set by a shading record, by the ghostly behaviour or by an opacity below 255. It selects
    // grey() over plain white and asks for the primitive colour to be put back at the end.
    bool override_colour = false;
    // Records that the environment colour was taken from the shading record and has to be reset
    // after the draw.
    bool shading_env = false;
    bool directional = false;
    // Address of the object's shading record, or 0 when it has none.
    uint32_t shade = 0;
    // The colour for directionally lit batches: three consecutive bytes of the shading record with
    // this draw's alpha, or white when there is no record to read.
    uint32_t shaded_colour(const uint8_t* rdram) const {
        if (shade == 0) {
            return draw::rgba(255, 255, 255, alpha);
        }
        const uint32_t c = shade + shading::directional_colour;
        return draw::rgba(recomp::read_u8(rdram, c), recomp::read_u8(rdram, c + 1), recomp::read_u8(rdram, c + 2),
                          alpha);
    }
    uint32_t grey() const { return draw::rgba(level, level, level, alpha); }
};

// An attached object's position is an offset from its attach vertex. Each visible child is moved
// by that vertex, drawn as a billboard under the parent's matrix, and moved back, so the offset
// doesn't build up from frame to frame.
void draw_attachments(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t m, uint32_t data,
                      const Look& look) {
    const uint32_t record = word(rdram, object + obj::attachments);
    // data is 0 for anything but a racer, so it has to be tested before the vehicle kind is read
    // through it.
    if (record == 0 || (data != 0 && recomp::read_s8(rdram, data + racer::vehicle) == hovercraft_kind)) {
        return;
    }
    const int32_t count = recomp::read_s32(rdram, record + att::count);
    const int32_t points = recomp::read_s16(rdram, m + model::attach_point_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t child = word(rdram, record + att::objects + 4 * static_cast<uint32_t>(i));
        const uint16_t flags = recomp::read_u16(rdram, child + obj::flags);
        const int32_t point =
            recomp::read_s8(rdram, word(rdram, record + att::attach_points) + static_cast<uint32_t>(i));
        // The point is a signed byte: negative values mean no attachment, and the upper bound
        // keeps the lookup inside this model's attach table.
        if ((flags & obj::flag_hidden) != 0 || point < 0 || point >= points) {
            continue;
        }
        const Vec3i v = attach_vertex(rdram, object, m, point);
        shift_by(rdram, child, v, true);
        uint32_t render_flags = header_u8(rdram, header_of(rdram, child), hdr::model_kind) == hdr::kind_billboard
                                    ? sprite_flags
                                    : sprite_flags_other;
        // The children follow the parent's opacity, so a faded parent gets faded attachments.
        if (look.alpha < 255) {
            render_flags |= sprite_translucent;
        }
        // All three conditions are needed: the child's flag, exactly three attachments on the
        // parent, and, for a racer, an opacity of 255 in its own data. That opacity is separate
        // from look.alpha, which comes from the object.
        const bool deferred = (flags & attached_deferred) != 0 && count == deferred_attachments &&
                              (data == 0 || recomp::read_u8(rdram, data + racer::opacity) == opaque_racer);
        if (deferred) {
            recomp::call(func_80012C98, rdram, ctx, draw::gfx);
            // The colours in force belong to the parent's mesh, so the child gets a neutral
            // environment colour and the parent's grey level and alpha.
            draw::env_colour(rdram, draw::gfx, draw::white_clear);
            draw::prim_colour(rdram, draw::gfx, look.grey());
        }
        recomp::write_u32(rdram, child + obj::related, billboard(rdram, ctx, child, render_flags));
        if (deferred) {
            draw::select_matrix_slot(rdram, draw::gfx, 0);
            recomp::call(func_80012CE8, rdram, ctx, draw::gfx);
        }
        // Uses the vertex read before the draw, so the shift taken off is the one that was put on.
        shift_by(rdram, child, v, false);
    }
}

// A racer's held object eases a quarter of the way to its attach point (in double
// precision) and is drawn there when it is a billboard.
void draw_held_object(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t m, uint32_t data) {
    const uint32_t held = word(rdram, data + racer::held_item);
    const int32_t point = recomp::read_s8(rdram, header_of(rdram, object) + hdr::held_attach_point);
    // The same range rule as for attachments; with no held object or no usable point, nothing is
    // moved or drawn.
    if (held == 0 || point < 0 || point >= recomp::read_s16(rdram, m + model::attach_point_count)) {
        return;
    }
    const Vec3i v = attach_vertex(rdram, object, m, point);
    const int16_t target[3] = {v.x, v.y, v.z};
    // Each axis covers a quarter of the remaining distance: from 100 towards 140 it goes to 110,
    // then 117.5. Unlike an attachment, the held object isn't moved back, since the next call
    // continues from the position stored here.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = held + obj::x_position + 4 * k;
        const double h = CVT_D_S(recomp::read_f32(rdram, at));
        recomp::write_f32(rdram, at, CVT_S_D(h + (CVT_D_W(target[k]) - h) * held_easing));
    }
    if (header_u8(rdram, header_of(rdram, held), hdr::model_kind) == hdr::kind_billboard) {
        billboard(rdram, ctx, held, sprite_flags);
    }
}

// Brings the instance's vertices up to date when its countdown has run out: animation,
// then shading (fine only in one view, and never for computer-driven cars).
void refresh_vertices(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t instance, uint32_t m,
                      uint32_t data) {
    // While the count is above zero the vertices from the last refresh are drawn again unchanged.
    if (recomp::read_s8(rdram, instance + inst::refresh) > 0) {
        return;
    }
    // The object's buffer is set before the animation and shading calls, which are handed the
    // object.
    recomp::write_u32(rdram, object + obj::vertex_buffer, vertex_buffer_of(rdram, instance));
    if (recomp::read_s8(rdram, instance + inst::vertex_kind) == inst::kind_animated) {
        recomp::call(obj_animate_recomp, rdram, ctx, object);
    }
    // A player index of -1 marks a computer-driven racer. The test on data comes first because it
    // is 0 for objects that aren't racers.
    const bool computer_car = data != 0 && recomp::read_s16(rdram, data + racer::player_index) == -1 &&
                              recomp::read_s8(rdram, data + racer::vehicle) <= last_car_kind;
    const float factor = recomp::read_f32(rdram, draw_brightness);
    // Two separate conditions: the instance must have a nonzero vertex kind, and the model must be
    // marked as shaded.
    if (recomp::read_s8(rdram, instance + inst::vertex_kind) != 0 && word(rdram, m + model::shaded) != 0) {
        // The view layout isn't queried for computer cars, since their answer is already settled.
        const bool fine = !computer_car && recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0;
        // This behaviour is tested ahead of the view rule, so it gets the fancy shading in every
        // layout, with 0 where the other fancy case passes -1.
        if (behaviour_of(rdram, object) == fancy_shaded_behaviour) {
            recomp::call(obj_shade_fancy, rdram, ctx, m, object, 0, factor);
        } else if (fine) {
            recomp::call(obj_shade_fancy, rdram, ctx, m, object, -1, factor);
        } else {
            recomp::call(obj_shade_fast, rdram, ctx, m, object, factor);
        }
    }
    // A computer car gets the longer count, so its vertices are brought up to date less often than
    // those of other objects.
    recomp::write_s8(rdram, instance + inst::refresh, computer_car ? 2 : 1);
}

} // namespace

// (object): draws the 3D model in the object's current model slot.
RECOMP_FUNC void render_3d_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_3d_model", game::vram::render_3d_model);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t instance = model_slot(rdram, object, recomp::read_u8(rdram, object + obj::model_index));
    // An empty model slot leaves here, before any matrix is pushed or any colour changed, so there
    // is nothing to put back.
    if (instance == 0) {
        return;
    }
    const uint32_t m = word(rdram, instance + inst::model);
    Look look;
    look.shade = word(rdram, object + obj::shading);
    if (look.shade != 0) {
        const float brightness = recomp::read_f32(rdram, look.shade + shading::brightness);
        // The record's brightness is scaled by the global one and truncated: 0.5 at a global 1.0
        // gives 127.5, stored as 127.
        look.level = static_cast<uint32_t>(TRUNC_W_S(brightness * 255.0f * recomp::read_f32(rdram, draw_brightness)));
        look.override_colour = true;
        look.shading_env = true;
    }
    const bool is_racer = behaviour_of(rdram, object) == racer_behaviour;
    // The helpers take data == 0 to mean that the object is not a racer.
    const uint32_t data = is_racer ? word(rdram, object + obj::behaviour_data) : 0;
    if (is_racer) {
        // The tumble is in effect only until the undo call below. That call has to come after
        // mtx_cam_push, so that the matrix is built from the tumbled object.
        recomp::call(object_do_player_tumble, rdram, ctx, object);
    }
    refresh_vertices(rdram, ctx, object, instance, m, data);
    // Set again because refresh_vertices may have returned early without setting it; the mesh and
    // the attach points both read this field.
    recomp::write_u32(rdram, object + obj::vertex_buffer, vertex_buffer_of(rdram, instance));
    if (behaviour_of(rdram, object) == door_behaviour) {
        recomp::call(obj_door_number, rdram, ctx, m, object);
    }
    // The ticks are kept on the model, not on the instance. Zeroing them once used stops a second
    // draw of the same model from advancing its textures again for the same ticks.
    const int16_t ticks = recomp::read_s16(rdram, m + model::animation_ticks);
    if (ticks != 0 && recomp::read_s16(rdram, m + model::animated_batches) >= 1) {
        recomp::call(obj_tex_animate, rdram, ctx, object, int32_t{ticks});
        recomp::write_s16(rdram, m + model::animation_ticks, 0);
    }
    // Balanced by the mtx_pop at the end, so no return may be added between the two without
    // popping.
    recomp::call(mtx_cam_push, rdram, ctx, draw::gfx, draw::mtx, object, recomp::read_f32(rdram, draw_vertical_scale),
                 0.0f);
    int32_t head_split = 0;
    if (is_racer) {
        recomp::call(object_undo_player_tumble, rdram, ctx, object);
        // With a nonzero animation index and a vehicle kind below 5, the head angle is cleared and
        // the head is drawn with the body. Otherwise the head gets its own matrix, and head_split
        // tells render_mesh to use it.
        if (recomp::read_s8(rdram, object + obj::animation_index) != 0 &&
            recomp::read_s8(rdram, data + racer::vehicle) < 5) {
            recomp::write_s16(rdram, data + racer::head_angle, 0);
        } else {
            recomp::call(mtx_head_push, rdram, ctx, draw::gfx, draw::mtx, instance,
                         int32_t{recomp::read_s16(rdram, data + racer::head_angle)});
            head_split = 1;
        }
    }
    look.alpha = recomp::read_u8(rdram, object + obj::opacity);
    if (behaviour_of(rdram, object) == ghostly_behaviour) {
        // Halves whatever opacity the object has, 255 becoming 127, so these objects are always
        // drawn as translucent.
        look.alpha >>= 1;
        look.override_colour = true;
    } else if (look.alpha != 255) {
        look.override_colour = true;
    }
    look.directional = header_u8(rdram, header_of(rdram, object), hdr::directional_lighting) != 0;
    draw::env_colour(rdram, draw::gfx, look.shade != 0 ? word(rdram, look.shade + shading::colour) : draw::white_clear);
    if (look.directional) {
        draw::prim_colour(rdram, draw::gfx, look.shaded_colour(rdram));
        recomp::call(directional_lighting_on, rdram, ctx);
    } else {
        draw::prim_colour(rdram, draw::gfx, look.override_colour ? look.grey() : draw::white);
    }
    // A faded object starts with the translucent bit set. render_mesh then draws every visible
    // batch in one go and returns -1, and the second pass below is skipped.
    const uint32_t first_pass = look.alpha < 255 ? pass_translucent : 0;
    const int32_t rest = recomp::call<int32_t>(render_mesh, rdram, ctx, m, object, 0, first_pass, head_split);
    // Lighting goes off and the flat colour comes back here, so the attached objects aren't drawn
    // with the mesh's directional colour.
    if (look.directional) {
        draw::prim_colour(rdram, draw::gfx, look.override_colour ? look.grey() : draw::white);
        recomp::call(directional_lighting_off, rdram, ctx);
    }
    // Placed between the passes so that the model's translucent batches are blended over the
    // attached objects.
    draw_attachments(rdram, ctx, object, m, data, look);
    if (is_racer) {
        draw_held_object(rdram, ctx, object, m, data);
    }
    // The second pass resumes at the batch where the first stopped and runs to the end, so an
    // opaque batch stored after a translucent one is also drawn here.
    if (rest != -1) {
        if (look.directional) {
            draw::prim_colour(rdram, draw::gfx, look.shaded_colour(rdram));
            recomp::call(directional_lighting_on, rdram, ctx);
        }
        recomp::call(render_mesh, rdram, ctx, m, object, rest, pass_translucent, head_split);
        if (look.directional) {
            recomp::call(directional_lighting_off, rdram, ctx);
        }
    }
    // The colours outlast this draw in the display list, so what was changed is set back to white
    // for whatever is drawn next.
    if (look.override_colour || look.directional) {
        draw::prim_colour(rdram, draw::gfx, draw::white);
    }
    if (look.shading_env) {
        draw::env_colour(rdram, draw::gfx, draw::white_clear);
    }
    recomp::call(mtx_pop, rdram, ctx, draw::gfx);
}

// (ObjectModel, object, first batch, pass flags, head split on the stack) -> the first
// translucent batch the pass left undrawn, or -1. Draws the object's vertex buffer in
// use through a local cursor stored back at the end.
RECOMP_FUNC void render_mesh(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_mesh", game::vram::render_mesh);
    const auto [m, object, first_batch, pass, head_split] =
        recomp::params<uint32_t, uint32_t, int32_t, uint32_t, int32_t>(rdram, ctx);
    // The cursor lives in emulated memory because the functions called below take its address and
    // advance it there.
    const recomp::StackFrame frame(ctx, 4);
    const uint32_t dl = frame.address();
    recomp::write_u32(rdram, dl, word(rdram, draw::gfx));
    const bool texture_only = recomp::read_s32(rdram, mesh_texture_only) != 0;
    const uint32_t batches = word(rdram, m + model::batches);
    const int32_t count = recomp::read_s16(rdram, m + model::batch_count);
    const uint32_t vertices = word(rdram, object + obj::vertex_buffer);
    int32_t result = -1;
    for (int32_t b = first_batch; b < count; ++b) {
        const uint32_t at = batches + batch::size * static_cast<uint32_t>(b);
        // A batch's extent is its distance to the next record, so the table needs one more record
        // after the last batch. First vertices of 0, 12 and 20 give batches of 12 and 8.
        const uint32_t next = at + batch::size;
        const uint32_t flags = word(rdram, at + batch::flags);
        // This ends the pass rather than skipping the batch, and it comes before the hidden test,
        // so a hidden translucent batch ends the pass too.
        if ((flags & batch::flag_translucent) != 0 && (pass & pass_translucent) == 0) {
            result = b;
            break;
        }
        if ((flags & batch::flag_hidden) != 0) {
            continue;
        }
        const int32_t first_vertex = recomp::read_s16(rdram, at + batch::first_vertex);
        const int32_t n = recomp::read_s16(rdram, next + batch::first_vertex) - first_vertex;
        // k counts the leading vertices that use the body matrix; the rest of the batch belongs to
        // the head. Without a split all n are body vertices.
        const int32_t k = head_split != 0 ? recomp::read_s8(rdram, at + batch::body_vertices) : n;
        const int32_t first_triangle = recomp::read_s16(rdram, at + batch::first_triangle);
        const int32_t triangles = recomp::read_s16(rdram, next + batch::first_triangle) - first_triangle;
        uint32_t material = flags | material_opaque;
        // With pass 4 the masked test is always zero, so every batch drawn gets 0xC. Only a
        // further pass bit that the batch also has would hold the translucent bits back.
        if ((pass & pass_translucent) != 0 && (flags & pass & ~pass_translucent) == 0) {
            material |= material_translucent;
        }
        const uint8_t texture_index = recomp::read_u8(rdram, at + batch::texture);
        const bool textured = texture_index != batch::untextured;
        const uint32_t texture =
            textured ? word(rdram, word(rdram, m + model::textures) + model::texture_entry_size * texture_index) : 0;
        // The frame number sits above the low 14 bits, so frame 3 is passed as 49152.
        const uint32_t texture_frame = static_cast<uint32_t>(recomp::read_u8(rdram, at + batch::animation_frame)) << 14;
        if (!texture_only) {
            recomp::call(material_set, rdram, ctx, dl, texture, material, texture_frame);
        } else if (texture != 0) {
            // The header for the current frame supplies the list, so an animated texture loads the
            // frame being shown.
            const uint32_t header =
                recomp::call<uint32_t>(set_animated_texture_header, rdram, ctx, texture, texture_frame);
            game::gfx::append_list_call(rdram, dl,
                                        static_cast<uint32_t>(recomp::read_s16(rdram, header + tex::list_count)),
                                        word(rdram, header + tex::list));
        }
        const uint32_t v = vertices + vtx::size * static_cast<uint32_t>(first_vertex);
        // One load under the matrix already selected is enough when no vertex of the batch belongs
        // to the head.
        if (k == n) {
            draw::load_vertices(rdram, dl, v, static_cast<uint32_t>(n), false);
        } else if (k <= 0) {
            // The whole batch belongs to the head: slot 2 is used for this load, then slot 1 is
            // selected again because the next batch expects the body matrix.
            draw::select_matrix_slot(rdram, dl, 2);
            draw::load_vertices(rdram, dl, v, static_cast<uint32_t>(n), false);
            draw::select_matrix_slot(rdram, dl, 1);
        } else {
            // A batch shared by body and head is loaded in two parts. With n = 10 and k = 6, six
            // vertices go in under slot 1 and four under slot 2, and the one triangle draw below
            // uses both. k must be below n here, as n - k is cast to unsigned.
            draw::load_vertices(rdram, dl, v, static_cast<uint32_t>(k), false);
            draw::select_matrix_slot(rdram, dl, 2);
            draw::load_vertices(rdram, dl, v + vtx::size * static_cast<uint32_t>(k), static_cast<uint32_t>(n - k),
                                true);
            draw::select_matrix_slot(rdram, dl, 1);
        }
        draw::draw_triangles(rdram, dl,
                             word(rdram, m + model::triangles) + tri::size * static_cast<uint32_t>(first_triangle),
                             static_cast<uint32_t>(triangles), textured);
    }
    // Until this store the shared cursor still points to where the mesh began, so code that writes
    // through draw::gfx must not run inside the loop.
    recomp::write_u32(rdram, draw::gfx, word(rdram, dl));
    set_result(ctx, result);
}
