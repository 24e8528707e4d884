// Drawing one object: render_object hands the caller's display-list, matrix and vertex
// cursors to the drawing code through three working globals, applies the per-draw
// changes (a racer's level of detail, face frame, drawing offset and fade; the vertical
// scale and brightness factors), draws the object by its model kind and takes the
// changes off again. Also the deferred-list queue: sub-lists written in place that
// the main list jumps over, called once the level geometry is drawn.
#include <cstdint>

#include "object_draw_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace draw = game::objects::draw;
namespace racer = game::records::racer_data;
namespace batch = game::records::triangle_batch;
namespace model = game::records::object_model;
namespace shading = game::records::object_shading;

constexpr int32_t racer_behaviour = 1;
constexpr int32_t stretched_behaviour = 109; // a frog: its squash stretches it
constexpr uint32_t stretch_field = game::records::frog_data::squash;
constexpr int32_t pinned_lod_behaviour = 58;
constexpr uint16_t not_drawn_here = obj::flag_hidden | obj::flag_not_drawn;
constexpr uint8_t drawn_mark = 30;
constexpr uint32_t lod_levels = 5;
constexpr uint32_t lod_layout_stride = 10;
constexpr int32_t lod_far = -50;

// What the racer fields mean to the drawing.
constexpr uint32_t draw_offset = racer::gravity_x; // three f32
constexpr uint32_t vertical_scale = racer::squish;
constexpr uint32_t fade_timer = racer::wobble_start; // s16
constexpr uint32_t drawn = racer::particle_timer;
constexpr uint32_t face_state = racer::tail_lights;
constexpr uint32_t pin_finest = racer::finished;

constexpr uint8_t face_frame_mask = 0x0F;
constexpr uint8_t face_alt = 0x10, face_flip = 0x20, face_dark = 0x40, face_hold = 0x80;

constexpr uint32_t trace_drawing = 2;

uint32_t header_behaviour(const uint8_t* rdram, uint32_t object) {
    return header_u8(rdram, header_of(rdram, object), hdr::behaviour);
}
bool is_racer_model(const uint8_t* rdram, uint32_t object) {
    return !is_particle(rdram, object) && header_behaviour(rdram, object) == racer_behaviour;
}

// The model slot of a racer's level of detail: finer slots for nearer racers, by the
// thresholds of its vehicle kind, the viewport layout and whether it is the racer of
// the viewport being drawn. Also enlarges distant racers.
uint32_t racer_lod(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t data) {
    const int16_t player = recomp::read_s16(rdram, data + racer::player_index);
    if (player != -1 && recomp::read_s8(rdram, data + pin_finest) != 0) {
        return 0;
    }
    if (behaviour_of(rdram, object) == pinned_lod_behaviour) {
        return 1;
    }
    const int8_t vehicle = recomp::read_s8(rdram, data + racer::vehicle);
    const uint32_t asset = lod_threshold_asset + (vehicle >= 0 && vehicle < 3 ? static_cast<uint32_t>(vehicle) : 0);
    uint32_t thresholds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, asset);
    thresholds += lod_layout_stride * recomp::call<uint32_t>(cam_get_viewport_layout, rdram, ctx);
    if (player != recomp::call<int32_t>(get_current_viewport, rdram, ctx)) {
        thresholds += lod_levels;
    }
    const float key = recomp::read_f32(rdram, object + obj::sort_key);
    const int32_t q = TRUNC_W_S(key) >> 3;
    const float clamped =
        key < 0.0f ? 0.0f : (key > draw::rom_f32(rdram, enlarge_key_max) ? draw::rom_f32(rdram, enlarge_key_max) : key);
    const float scale = recomp::read_f32(rdram, object + obj::scale);
    recomp::write_f32(rdram, object + obj::scale, scale * (1.0f + clamped / draw::rom_f32(rdram, enlarge_divisor)));
    const uint32_t scales = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, lod_scale_asset);
    const float m = recomp::read_f32(rdram, scales + 4 * recomp::read_u8(rdram, data + racer::character_id));
    const int32_t d = TRUNC_W_S(CVT_S_W(q) * m);
    if (d < lod_far) {
        return lod_levels;
    }
    const uint32_t y = static_cast<uint32_t>((d >> 1) < 0 ? 0 : (d >> 1));
    for (uint32_t i = 0; i < lod_levels; ++i) {
        if (recomp::read_u8(rdram, thresholds + i) > y) {
            return i;
        }
    }
    return lod_levels;
}

// Keeps a slot between the first and the last non-empty model slot; with every slot
// empty, slot 0 (which draws nothing).
uint32_t clamp_to_models(const uint8_t* rdram, uint32_t object, uint32_t slot) {
    const int32_t count = static_cast<int8_t>(header_u8(rdram, header_of(rdram, object), hdr::model_count));
    int32_t first = 0;
    while (first < count && model_slot(rdram, object, static_cast<uint32_t>(first)) == 0) {
        ++first;
    }
    if (first >= count) {
        return 0;
    }
    int32_t last = count - 1;
    while (last > first && model_slot(rdram, object, static_cast<uint32_t>(last)) == 0) {
        --last;
    }
    const int32_t s = static_cast<int32_t>(slot);
    return static_cast<uint32_t>(s < first ? first : (s > last ? last : s));
}

// The face frame of a racer's face state, and the state it moves on to.
struct Face {
    uint32_t frame;
    uint8_t state;
};
Face next_face(uint8_t s) {
    const uint32_t n = s & face_frame_mask;
    if (n == 0) {
        return {0, s};
    }
    if ((s & face_hold) != 0) {
        return {n, static_cast<uint8_t>((s & ~face_alt) | face_flip)};
    }
    if ((s & face_dark) != 0) {
        return {n + 2, static_cast<uint8_t>((s & 0x5F) | face_alt)};
    }
    return {(s & face_flip) != 0 ? n : n + 2, s};
}

void set_face(uint8_t* rdram, uint32_t object, uint32_t data, uint32_t slot) {
    const uint32_t shade = word(rdram, object + obj::shading);
    uint8_t s = recomp::read_u8(rdram, data + face_state);
    if (shade != 0 &&
        recomp::read_f32(rdram, shade + shading::brightness) < draw::rom_f32(rdram, face_dark_threshold)) {
        s |= face_dark;
    } else {
        s &= static_cast<uint8_t>(~face_dark);
    }
    const Face face = next_face(s);
    recomp::write_u8(rdram, data + face_state, face.state);
    const uint32_t instance = model_slot(rdram, object, slot);
    if (instance == 0) {
        return;
    }
    const uint32_t m = word(rdram, instance);
    const uint32_t batches = word(rdram, m + model::batches);
    const int32_t count = recomp::read_s16(rdram, m + model::batch_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t b = batches + batch::size * static_cast<uint32_t>(i);
        if ((word(rdram, b + batch::flags) & (batch::flag_face | batch::flag_not_face)) == batch::flag_face) {
            recomp::write_u8(rdram, b + batch::animation_frame, static_cast<uint8_t>(4 * face.frame));
        }
    }
}

void move_by_offset(uint8_t* rdram, uint32_t object, uint32_t data, float sign) {
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = object + obj::x_position + 4 * k;
        const float offset = recomp::read_f32(rdram, data + draw_offset + 4 * k);
        recomp::write_f32(rdram, at,
                          sign > 0.0f ? recomp::read_f32(rdram, at) + offset : recomp::read_f32(rdram, at) - offset);
    }
}

} // namespace

// () empties the deferred-list queue.
RECOMP_FUNC void func_80012C30(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("func_80012C30", game::vram::func_80012C30);
    recomp::write_s16(rdram, deferred_count, 0);
}

// (display-list cursor): begins a deferred list with a placeholder the end patches
// into a jump past it. With the queue full its commands stay in the main list.
RECOMP_FUNC void func_80012C98(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80012C98", game::vram::func_80012C98);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const int32_t count = recomp::read_s16(rdram, deferred_count);
    if (count >= deferred_capacity) {
        return;
    }
    game::gfx::append(rdram, list, 0, 0);
    recomp::write_u32(rdram, deferred_lists + 4 * static_cast<uint32_t>(count), word(rdram, list));
}

// (display-list cursor): ends the deferred list begun last.
RECOMP_FUNC void func_80012CE8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80012CE8", game::vram::func_80012CE8);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const int32_t count = recomp::read_s16(rdram, deferred_count);
    if (count >= deferred_capacity) {
        return;
    }
    game::gfx::append(rdram, list, 0xB8000000, 0);
    const uint32_t placeholder = word(rdram, deferred_lists + 4 * static_cast<uint32_t>(count)) - 8;
    recomp::write_u32(rdram, placeholder, 0x06010000);
    recomp::write_u32(rdram, placeholder + 4, game::gfx::physical(word(rdram, list)));
    recomp::write_s16(rdram, deferred_count, static_cast<int16_t>(count + 1));
}

// (display-list cursor): calls every queued deferred list, in order.
RECOMP_FUNC void func_80012C3C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80012C3C", game::vram::func_80012C3C);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const int32_t count = recomp::read_s16(rdram, deferred_count);
    for (int32_t i = 0; i < count && i < deferred_capacity; ++i) {
        game::gfx::append(rdram, list, 0x06000000,
                          game::gfx::physical(word(rdram, deferred_lists + 4 * static_cast<uint32_t>(i))));
    }
}

// (display-list cursor, matrix cursor, vertex cursor, object): draws the object unless
// its flags keep it from being drawn here; its position and scale are as before.
RECOMP_FUNC void render_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_object", game::vram::render_object);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    const uint32_t verts = arg<uint32_t>(ctx, 2);
    const uint32_t object = arg<uint32_t>(ctx, 3);
    if ((recomp::read_u16(rdram, object + obj::flags) & not_drawn_here) != 0) {
        return;
    }
    recomp::call(update_object_stack_trace, rdram, ctx, trace_drawing,
                 int32_t{recomp::read_s16(rdram, object + obj::object_type)});
    recomp::write_u32(rdram, draw::gfx, word(rdram, dl));
    recomp::write_u32(rdram, draw::mtx, word(rdram, mtx));
    recomp::write_u32(rdram, draw::vtx, word(rdram, verts));
    const uint32_t scale = word(rdram, object + obj::scale);
    recomp::call(render_object_parts, rdram, ctx, object);
    recomp::write_u32(rdram, object + obj::scale, scale);
    recomp::write_u32(rdram, dl, word(rdram, draw::gfx));
    recomp::write_u32(rdram, mtx, word(rdram, draw::mtx));
    recomp::write_u32(rdram, verts, word(rdram, draw::vtx));
    recomp::call(update_object_stack_trace, rdram, ctx, trace_drawing, -1);
}

// (object): draws it through the working cursors by its kind.
RECOMP_FUNC void render_object_parts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_object_parts", game::vram::render_object_parts);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    recomp::call(set_temp_model_transforms, rdram, ctx, object);
    if (is_particle(rdram, object)) {
        recomp::call(render_particle, rdram, ctx, object, draw::gfx, draw::mtx, draw::vtx,
                     uint32_t{obj::flag_particle});
    } else {
        switch (recomp::read_s8(rdram, header_of(rdram, object) + hdr::model_kind)) {
        case hdr::kind_3d:
            recomp::call(render_3d_model, rdram, ctx, object);
            break;
        case hdr::kind_billboard:
            recomp::call(render_3d_billboard, rdram, ctx, object);
            break;
        case hdr::kind_textures:
            recomp::call(render_3d_misc, rdram, ctx, object);
            break;
        default:
            break;
        }
    }
    recomp::call(unset_temp_model_transforms, rdram, ctx, object);
}

// (object): the per-draw changes: the vertical scale and brightness factors, and for a
// racer its level of detail, face frame, fade and drawing offset.
RECOMP_FUNC void set_temp_model_transforms(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_temp_model_transforms", game::vram::set_temp_model_transforms);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    float vertical = 1.0f;
    float brightness = 1.0f;
    if (!is_particle(rdram, object)) {
        const uint32_t data = word(rdram, object + obj::behaviour_data);
        if (header_behaviour(rdram, object) != racer_behaviour) {
            if (behaviour_of(rdram, object) == stretched_behaviour) {
                vertical = recomp::read_f32(rdram, data + stretch_field);
            }
        } else {
            recomp::write_u8(rdram, data + drawn, drawn_mark);
            const int16_t fade = recomp::read_s16(rdram, data + fade_timer);
            if (fade >= 1) {
                brightness = 1.0f - CVT_S_W(fade) * draw::rom_f32(rdram, fade_brightness_step);
                if (brightness < draw::rom_f32(rdram, fade_brightness_min)) {
                    brightness = draw::rom_f32(rdram, fade_brightness_min);
                }
            }
            const uint32_t slot = clamp_to_models(rdram, object, racer_lod(rdram, ctx, object, data));
            recomp::write_u8(rdram, object + obj::model_index, static_cast<uint8_t>(slot));
            set_face(rdram, object, data, slot);
            move_by_offset(rdram, object, data, 1.0f);
            vertical = recomp::read_f32(rdram, data + vertical_scale);
        }
    }
    recomp::write_f32(rdram, draw_vertical_scale, vertical);
    recomp::write_f32(rdram, draw_brightness, brightness);
}

// (object): takes a racer's drawing offset off again.
RECOMP_FUNC void unset_temp_model_transforms(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("unset_temp_model_transforms", game::vram::unset_temp_model_transforms);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (is_racer_model(rdram, object)) {
        move_by_offset(rdram, object, word(rdram, object + obj::behaviour_data), -1.0f);
    }
}
