// Drawing billboards (camera-facing sprites, or a bubble around a trapped object) and
// misc models: the small hand-built meshes some behaviours keep in their data, and the
// racer boost effect (a sprite and, once settled, its flame cone) drawn in the owning
// racer's model space.
#include <cstdint>

#include "object_draw_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace draw = game::objects::draw;
namespace tfm = game::records::obj_transform;
namespace shading = game::records::object_shading;
namespace style = game::records::boost_style;
namespace place = game::records::boost_placement;

// Behaviours drawn in their own way.
constexpr int32_t fading_behaviour = 22;  // opacity scaled by the behaviour word's low byte
constexpr int32_t bubble_behaviour = 116; // a bubble around its target
constexpr int32_t trapped_behaviour = 5;  // a bubble when its data byte 0x18 is 10
constexpr int32_t tinted_behaviour = 119; // half opacity, ice blue
constexpr int32_t yellow_behaviour = 68;  // yellow environment colour
constexpr int32_t quad_behaviour = 47;    // two triangles of four vertices
constexpr int32_t framed_behaviour = 3;   // eight triangles over frames of six vertices
constexpr int32_t framed_flat_behaviour = 61;
constexpr int32_t boost_behaviour = 89;
constexpr uint32_t trapped_state = 0x18, trapped_state_bubble = 10;
constexpr float trapped_large_scale = 6.0f;
constexpr uint32_t billboard_flags = 0x108, translucent = 4, bubble_flags = 0x106;
constexpr float bubble_height = 12.0f;
constexpr int16_t bubble_pull = 32;
constexpr uint32_t local_size = 0x1C; // an ObjTransform, its animation frame and one s16 more
constexpr uint32_t local_frame = 0x18, local_pull = 0x1A;

// Misc-model layouts in the behaviour data.
constexpr uint32_t quad_vertices = 0x20, quad_texture = 0x24;
constexpr uint32_t framed_frames = 0x80, framed_texture = 0xF8, framed_frame = 0xFC;
constexpr uint32_t framed_frame_size = 60;
constexpr uint32_t framed_height_byte = 13; // of the spawn entry
constexpr uint32_t quad_flags = 11, framed_flags = 26, framed_flat_flags = 10;
constexpr uint32_t boost_sprite_flags = 0x10A, boost_cone_flags = 14;
constexpr uint32_t cone_vertices = 9, cone_triangles = 8;

// A local transform on the console stack, zeroed, at `scale` and position (x, y, z).
void local_transform(uint8_t* rdram, uint32_t t, float scale, const Vec3& p) {
    for (uint32_t k = 0; k < local_size; k += 4) {
        recomp::write_u32(rdram, t + k, 0);
    }
    recomp::write_f32(rdram, t + tfm::scale, scale);
    write_vec3(rdram, t + tfm::x_position, p);
}

// The target a bubble is drawn around, or 0 when the object is an ordinary billboard.
uint32_t bubble_target(const uint8_t* rdram, uint32_t object) {
    const int32_t behaviour = behaviour_of(rdram, object);
    if (behaviour == bubble_behaviour) {
        return recomp::read_s32(rdram, object + obj::behaviour_word) <= 0 ? word(rdram, object + obj::related) : object;
    }
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    if (behaviour == trapped_behaviour && recomp::read_u8(rdram, data + trapped_state) == trapped_state_bubble) {
        const uint32_t target = word(rdram, data);
        return target != 0 ? target : object;
    }
    return 0;
}

} // namespace

// (object): draws a billboard object's current sprite in its colours.
RECOMP_FUNC void render_3d_billboard(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_3d_billboard", game::vram::render_3d_billboard);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t behaviour = behaviour_of(rdram, object);
    const uint32_t shade = word(rdram, object + obj::shading);
    uint32_t level = 255;
    bool prim_changed = false, env_changed = false;
    if (shade != 0) {
        level = static_cast<uint32_t>(TRUNC_W_S(recomp::read_f32(rdram, shade + shading::brightness) * 255.0f));
        prim_changed = env_changed = true;
    }
    if (behaviour == fading_behaviour) {
        const uint32_t scaled =
            (recomp::read_u8(rdram, object + obj::opacity) * (word(rdram, object + obj::behaviour_word) & 0xFF)) >> 8;
        recomp::write_u8(rdram, object + obj::opacity, static_cast<uint8_t>(scaled));
    }
    const uint32_t opacity = recomp::read_u8(rdram, object + obj::opacity);
    uint32_t flags = recomp::read_u16(rdram, object + obj::flags) | billboard_flags;
    uint32_t alpha = opacity;
    if (behaviour == tinted_behaviour) {
        alpha = opacity >> 1;
        flags |= translucent;
    } else if (opacity != 255) {
        flags |= translucent;
    }
    uint32_t prim = draw::white;
    if (behaviour == trapped_behaviour && recomp::read_f32(rdram, object + obj::scale) == trapped_large_scale) {
        prim = draw::rgba((3 * level) >> 2, level, level >> 1, alpha);
        prim_changed = true;
    } else if (behaviour == tinted_behaviour) {
        prim = draw::rgba(150, 230, 255, alpha);
        prim_changed = true;
    } else if (shade != 0 || opacity != 255) {
        prim = draw::rgba(level, level, level, alpha);
        prim_changed = true;
    }
    draw::prim_colour(rdram, draw::gfx, prim);
    uint32_t env = draw::white_clear;
    if (shade != 0) {
        env = word(rdram, shade + shading::colour);
    } else if (behaviour == yellow_behaviour) {
        env = draw::rgba(255, 255, 0, 255);
        env_changed = true;
    }
    draw::env_colour(rdram, draw::gfx, env);
    const uint32_t sprite = model_slot(rdram, object, recomp::read_u8(rdram, object + obj::model_index));
    if (const uint32_t target = bubble_target(rdram, object); target != 0) {
        const recomp::StackFrame frame(ctx, local_size);
        const uint32_t local = frame.address();
        local_transform(rdram, local, recomp::read_f32(rdram, object + obj::scale), {0.0f, bubble_height, 0.0f});
        recomp::write_s16(rdram, local + local_frame, recomp::read_s16(rdram, object + obj::animation_frame));
        recomp::write_s16(rdram, local + local_pull, bubble_pull);
        recomp::call(render_bubble_trap, rdram, ctx, target, sprite, local, bubble_flags);
    } else {
        recomp::call(render_sprite_billboard, rdram, ctx, draw::gfx, draw::mtx, draw::vtx, object, sprite, flags);
    }
    if (prim_changed) {
        draw::prim_colour(rdram, draw::gfx, draw::white);
    }
    if (env_changed) {
        draw::env_colour(rdram, draw::gfx, draw::white_clear);
    }
}

// (object): draws a misc-model object's mesh by its behaviour.
RECOMP_FUNC void render_3d_misc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_3d_misc", game::vram::render_3d_misc);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t d = word(rdram, object + obj::behaviour_data);
    switch (behaviour_of(rdram, object)) {
    case quad_behaviour:
        if (recomp::read_s32(rdram, object + obj::behaviour_word) >= 0) {
            recomp::call(render_misc_model, rdram, ctx, object, word(rdram, d + quad_vertices), 4, d, 2,
                         word(rdram, d + quad_texture), quad_flags, 0, 1.0f);
        }
        break;
    case framed_behaviour:
    case framed_flat_behaviour: {
        const bool flat = behaviour_of(rdram, object) == framed_flat_behaviour;
        const uint32_t vertices = d + framed_frames + framed_frame_size * recomp::read_u8(rdram, d + framed_frame);
        const float vertical =
            flat ? 1.0f
                 : CVT_S_W(recomp::read_u8(rdram, word(rdram, object + obj::spawn_entry) + framed_height_byte)) *
                       draw::rom_f32(rdram, spawn_height_scale);
        recomp::call(render_misc_model, rdram, ctx, object, vertices, 6, d, 8, word(rdram, d + framed_texture),
                     flat ? framed_flat_flags : framed_flags, 0, vertical);
        break;
    }
    case boost_behaviour:
        if (word(rdram, object + obj::related) != 0 &&
            (recomp::read_u8(rdram, d + place::stage) != 0 || recomp::read_f32(rdram, d + place::size_factor) > 0.0f)) {
            recomp::call(func_800135B8, rdram, ctx, object);
        }
        break;
    default:
        break;
    }
}

// (object, vertices, vertex count, triangles, triangle count, texture, render flags,
// frame, f32 vertical scale; from the fifth on the stack): one mesh of at most 32
// vertices and 16 triangles at the object's transform.
RECOMP_FUNC void render_misc_model(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_misc_model", game::vram::render_misc_model);
    const auto [object, vertices, vertex_count, triangles, triangle_count, texture, flags, frame, vertical] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float>(rdram,
                                                                                                              ctx);
    recomp::call(mtx_cam_push, rdram, ctx, draw::gfx, draw::mtx, object, vertical, 0.0f);
    draw::prim_colour(rdram, draw::gfx, draw::white);
    draw::env_colour(rdram, draw::gfx, draw::white_clear);
    recomp::call(material_set, rdram, ctx, draw::gfx, texture, flags, frame);
    draw::load_vertices(rdram, draw::gfx, vertices, vertex_count, false);
    draw::draw_triangles(rdram, draw::gfx, triangles, triangle_count, texture != 0);
    recomp::call(mtx_pop, rdram, ctx, draw::gfx);
}

// (boost-effect object): the racer boost effect in its owner's model space: a sprite at
// the placement the slot selects, pulsing, and in the settled stage the flame cone.
RECOMP_FUNC void func_800135B8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800135B8", game::vram::func_800135B8);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t d = word(rdram, object + obj::behaviour_data);
    const uint32_t w = word(rdram, object + obj::behaviour_word);
    const uint32_t slot = w >> 28;
    const uint8_t kind = recomp::read_u8(rdram, boost_kinds + slot);
    const uint32_t placement = d + (kind == 0 ? 0 : (kind == 1 ? place::size : 2 * place::size));
    const uint32_t style_index = recomp::read_u8(rdram, boost_textures + slot);
    const uint32_t record = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, boost_asset) + style::size * style_index;
    const uint32_t owner = word(rdram, object + obj::related);
    recomp::call(object_do_player_tumble, rdram, ctx, owner);
    recomp::call(mtx_cam_push, rdram, ctx, draw::gfx, draw::mtx, owner, 1.0f, 0.0f);
    recomp::call(object_undo_player_tumble, rdram, ctx, owner);
    const int32_t phase = ((recomp::read_u8(rdram, d + place::pulse_phase) & 0xF) ^ 8) - 8;
    float size =
        recomp::read_f32(rdram, placement + place::base_size) +
        recomp::read_f32(rdram, placement + place::pulse_size) * recomp::call<float>(coss_f, rdram, ctx, phase * 4096);
    const uint8_t stage = recomp::read_u8(rdram, d + place::stage);
    if (stage < 2) {
        size *= recomp::read_f32(rdram, d + place::size_factor);
        if (style_index != 0) {
            size *= draw::rom_f32(rdram, boost_style_scale);
        }
    }
    {
        const recomp::StackFrame frame(ctx, local_size);
        const uint32_t local = frame.address();
        local_transform(rdram, local, size, read_vec3(rdram, placement + place::x));
        draw::prim_colour(rdram, draw::gfx, draw::white);
        draw::env_colour(rdram, draw::gfx, draw::white_clear);
        recomp::call(render_sprite_billboard, rdram, ctx, draw::gfx, draw::mtx, draw::vtx, local,
                     word(rdram, record + style::sprite), boost_sprite_flags);
    }
    if (stage == 2) {
        const uint32_t texture = word(rdram, record + style::texture);
        const uint32_t buffer = 4 * (word(rdram, boost_buffer) & 1);
        recomp::call(material_set, rdram, ctx, draw::gfx, texture, boost_cone_flags, 0);
        draw::load_vertices(rdram, draw::gfx, word(rdram, boost_vertices + buffer) + 10 * ((w >> 14) & 0x3FFF),
                            cone_vertices, false);
        draw::draw_triangles(rdram, draw::gfx, word(rdram, boost_triangles + buffer) + 16 * (w & 0x3FFF),
                             cone_triangles, texture != 0);
    }
    recomp::call(mtx_pop, rdram, ctx, draw::gfx);
}
