// The game's vertex animation of object models: the current model instance of an
// object is brought to the object's animation and frame, recomputed from frame 0
// each time (base positions plus every frame's deltas), with the sub-frame step
// and the interpolated frame-header values, into the instance's other output
// buffer.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_u8;

namespace {

// The console address of the sub-frame array (three s16 per working vertex).
constexpr uint32_t anim_subframe_scratch = 0x8011DBC4;

constexpr uint32_t obj_frame_raw = game::records::object::animation_frame;
constexpr uint32_t obj_model_index = game::records::object::model_index;
constexpr uint32_t obj_anim = game::records::object::animation_index;
constexpr uint32_t obj_header = game::records::object::header;
constexpr uint32_t obj_instances = game::records::object::models;
constexpr uint32_t header_model_max = game::records::object_header::model_count;
// ModelInstance
constexpr uint32_t inst_vertex_buffer_0 = 0x04;
constexpr uint32_t inst_vertex_buffer_1 = 0x08;
constexpr uint32_t inst_working = 0x0C;
constexpr uint32_t inst_anim = 0x10;
constexpr uint32_t inst_frame = 0x12;
constexpr uint32_t inst_frame_raw = 0x14;
constexpr uint32_t inst_interpolated = 0x16;
constexpr uint32_t inst_buffer_toggle = 0x1F;
// ObjectModel
constexpr uint32_t model_vertices = 0x04;
constexpr uint32_t model_vertex_count = 0x24;
constexpr uint32_t model_anims = 0x44;
constexpr uint32_t model_anim_count = 0x48;
constexpr uint32_t model_working_count = 0x4A;
constexpr uint32_t model_working_index = 0x4C;

struct Vec3s {
    int32_t v[3];
};

Vec3s read_working(const uint8_t* rdram, uint32_t at) {
    return {{read_s16(rdram, at), read_s16(rdram, at + 2), read_s16(rdram, at + 4)}};
}

void write_working(uint8_t* rdram, uint32_t at, const Vec3s& value) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_s16(rdram, at + 2 * axis, static_cast<int16_t>(value.v[axis]));
    }
}

} // namespace

// v0 = 1 when the instance was animated; 0 when its model has no animations or the
// object's animation and frame are the ones already applied.
RECOMP_FUNC void obj_animate_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_animate_recomp", game::vram::obj_animate_recomp);
    const uint32_t obj = arg<uint32_t>(ctx, 0);

    int32_t model_index = read_s8(rdram, obj + obj_model_index);
    if (model_index < 0) {
        model_index = 0;
    }
    const int32_t model_max = read_u8(rdram, read_u32(rdram, obj + obj_header) + header_model_max);
    if (model_index > model_max) {
        model_index = model_max;
    }
    const uint32_t inst =
        read_u32(rdram, read_u32(rdram, obj + obj_instances) + static_cast<uint32_t>(model_index) * 4);
    const uint32_t model = read_u32(rdram, inst);
    const uint32_t anims = read_u32(rdram, model + model_anims);
    const int32_t anim_count = read_s16(rdram, model + model_anim_count);
    // A count of 0 leaves no last animation to fall back on.
    if (anims == 0 || anim_count <= 0) {
        set_result(ctx, 0);
        return;
    }

    int32_t frame_raw = read_s16(rdram, obj + obj_frame_raw);
    const int32_t wanted = read_s8(rdram, obj + obj_anim);
    if (frame_raw == read_s16(rdram, inst + inst_frame_raw) && wanted == read_s16(rdram, inst + inst_anim)) {
        set_result(ctx, 0);
        return;
    }
    int32_t anim = wanted < 0 ? 0 : wanted;
    if (anim > anim_count - 1) {
        anim = anim_count - 1;
    }
    const uint32_t anim_entry = anims + static_cast<uint32_t>(anim) * 8;
    const int32_t last_frame = read_s32(rdram, anim_entry + 4) - 2;
    int32_t frame = frame_raw / 16;
    if (frame > last_frame || frame_raw < 0) {
        frame_raw = 0;
        frame = 0;
    }
    write_s16(rdram, inst + inst_anim, static_cast<int16_t>(anim));
    write_s16(rdram, inst + inst_frame_raw, static_cast<int16_t>(frame_raw));
    write_s16(rdram, inst + inst_frame, static_cast<int16_t>(frame));

    const uint32_t frames = read_u32(rdram, anim_entry);
    const uint32_t working_count = read_u16(rdram, model + model_working_count);
    const uint32_t record_size = working_count * 3 + 12;
    const uint32_t working = read_u32(rdram, inst + inst_working);
    const uint32_t vertex_count = read_u16(rdram, model + model_vertex_count);
    const uint32_t vertices = read_u32(rdram, model + model_vertices);
    const uint32_t index_table = read_u32(rdram, model + model_working_index);

    // Frame 0: the model's positions moved by the base offsets.
    for (uint32_t k = 0; k < vertex_count; ++k) {
        const int32_t e = read_s16(rdram, index_table + k * 2);
        if (e == -1) {
            continue;
        }
        const Vec3s position = read_working(rdram, vertices + k * 10);
        const Vec3s offset = read_working(rdram, frames + 12 + static_cast<uint32_t>(e) * 6);
        write_working(rdram, working + static_cast<uint32_t>(e) * 6,
                      {{position.v[0] + offset.v[0], position.v[1] + offset.v[1], position.v[2] + offset.v[2]}});
    }
    // Each later frame's deltas, in order.
    for (int32_t f = 1; f <= frame; ++f) {
        const uint32_t deltas = frames + working_count * 3 + record_size * static_cast<uint32_t>(f) + 12;
        for (uint32_t i = 0; i < working_count; ++i) {
            Vec3s w = read_working(rdram, working + i * 6);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                w.v[axis] += read_s8(rdram, deltas + i * 3 + axis);
            }
            write_working(rdram, working + i * 6, w);
        }
    }

    const int32_t sub = frame_raw & 15;
    const uint32_t scratch = read_u32(rdram, anim_subframe_scratch);
    const uint32_t next_deltas = frames + working_count * 3 + record_size * static_cast<uint32_t>(frame + 1) + 12;
    if (scratch != 0) {
        for (uint32_t i = 0; i < working_count; ++i) {
            Vec3s step{};
            for (uint32_t axis = 0; axis < 3; ++axis) {
                step.v[axis] = (sub * read_s8(rdram, next_deltas + i * 3 + axis)) >> 4;
            }
            write_working(rdram, scratch + i * 6, step);
        }
    }

    const uint32_t this_header =
        frame == 0 ? frames : frames + working_count * 3 + record_size * static_cast<uint32_t>(frame);
    const uint32_t next_header = frames + working_count * 3 + record_size * static_cast<uint32_t>(frame + 1);
    constexpr uint32_t header_fields[4] = {0, 2, 4, 10};
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t from = read_s16(rdram, this_header + header_fields[i]);
        const int32_t to = read_s16(rdram, next_header + header_fields[i]);
        write_s16(rdram, inst + inst_interpolated + i * 2, static_cast<int16_t>(from + (((to - from) * sub) >> 4)));
    }

    const uint8_t toggle = static_cast<uint8_t>(read_u8(rdram, inst + inst_buffer_toggle) ^ 1);
    write_u8(rdram, inst + inst_buffer_toggle, toggle);
    const uint32_t out = read_u32(rdram, inst + ((toggle & 1) != 0 ? inst_vertex_buffer_1 : inst_vertex_buffer_0));
    for (uint32_t k = 0; k < vertex_count; ++k) {
        const int32_t e = read_s16(rdram, index_table + k * 2);
        if (e == -1) {
            continue;
        }
        Vec3s position = read_working(rdram, working + static_cast<uint32_t>(e) * 6);
        if (scratch != 0) {
            const Vec3s step = read_working(rdram, scratch + static_cast<uint32_t>(e) * 6);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                position.v[axis] += step.v[axis];
            }
        }
        write_working(rdram, out + k * 10, position);
    }
    set_result(ctx, 1);
}
