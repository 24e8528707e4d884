// The vertex animation of models: the loader of a model's animations, the step that
// brings an animatable instance to its object's animation and frame, and the clamp
// that keeps an object's animation selection in range.
//
// An instance keeps the positions of its animated vertices at the whole keyframe it
// shows and steps from there, one pass over the animated vertices per keyframe
// crossed; a change of animation or a jump back to keyframe 0 rebuilds from the base
// pose. The blend towards the next keyframe goes to the scratch buffer, and the result
// into the instance's other vertex buffer.
//
// Animations come from the user's ROM, so the loader refuses (like a failed
// allocation) compressed bytes longer than the room behind the data, animations with
// fewer than two keyframes or shorter than their keyframes, more animated vertices
// than the scratch holds, and a vertex map naming an animated vertex past the count.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data;

namespace om = game::records::object_model;
namespace mi = game::records::model_instance;
namespace ma = game::records::model_animation;
namespace obj = game::records::object;
namespace oh = game::records::object_header;

namespace {

constexpr uint32_t vertex_size = game::records::vertex::size;
constexpr uint32_t position_size = 6;

// A keyframe header's s16 value, read byte by byte (blocks may start on odd bytes).
int32_t header_value(const uint8_t* rdram, uint32_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(read_u8(rdram, at) << 8 | read_u8(rdram, at + 1)));
}

// Where the parts of an animation's keyframes lie, from the data after the count word.
struct Keyframes {
    uint32_t data;
    uint32_t n; // animated vertices
    uint32_t stride() const { return 3 * n + ma::keyframe_header_size; }
    uint32_t header(uint32_t k) const { return k == 0 ? data : data + (k + 1) * stride() - ma::keyframe_header_size; }
    uint32_t base(uint32_t j) const { return data + ma::keyframe_header_size + position_size * j; }
    uint32_t changes(uint32_t k) const { return data + (k + 1) * stride(); }
    // Bytes after the count word that K keyframes take.
    uint64_t bytes(uint32_t keyframes) const { return uint64_t{keyframes + 1} * stride() - ma::keyframe_header_size; }
};

// The instance of the object's current model, its index clamped to the models the
// object's header has; 0 when the header has none.
uint32_t current_instance(uint8_t* rdram, uint32_t object, bool store_back) {
    int32_t m = read_s8(rdram, object + obj::model_index);
    const int32_t models = read_s8(rdram, read_u32(rdram, object + obj::header) + oh::model_count);
    if (m < 0) {
        m = 0;
    }
    if (m >= models) {
        m = models - 1;
    }
    if (m < 0) {
        return 0;
    }
    if (store_back) {
        write_s8(rdram, object + obj::model_index, static_cast<int8_t>(m));
    }
    return read_u32(rdram, read_u32(rdram, object + obj::models) + 4 * static_cast<uint32_t>(m));
}

// Calls f(v, j) for every model vertex v that the map names as animated vertex j.
template <typename F> void for_each_animated(const uint8_t* rdram, uint32_t map, uint32_t vertex_count, F f) {
    for (uint32_t v = 0; v < vertex_count; ++v) {
        const int32_t j = read_s16(rdram, map + 2 * v);
        if (j != -1) {
            f(v, static_cast<uint32_t>(j));
        }
    }
}

int32_t clamped_animation(int32_t wanted, int32_t count) {
    if (wanted < 0) {
        wanted = 0;
    }
    return wanted >= count ? count - 1 : wanted;
}

} // namespace

// (model, model id) -> 0, or 1 when an allocation failed or the data is refused.
RECOMP_FUNC void model_anim_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("model_anim_init", game::vram::model_anim_init);
    const uint32_t model = arg<uint32_t>(ctx, 0);
    const int32_t id = arg<int32_t>(ctx, 1);
    const uint32_t firsts = read_u32(rdram, model_first_anims);
    const int32_t first = read_s16(rdram, firsts + 2 * static_cast<uint32_t>(id));
    const int32_t end = read_s16(rdram, firsts + 2 * static_cast<uint32_t>(id + 1));
    if (first == end) {
        write_s16(rdram, model + om::animation_count, 0);
        set_result(ctx, 0);
        return;
    }
    const uint32_t offsets = read_u32(rdram, model_anim_table);
    const int32_t offset_words =
        static_cast<int32_t>(recomp::call<uint32_t>(asset_table_size, rdram, ctx, anim_section_table) / 4);
    const uint32_t vertex_count = static_cast<uint32_t>(read_s16(rdram, model + om::vertex_count));
    const int32_t n = read_s16(rdram, model + om::animated_vertex_count);
    const uint32_t map = read_u32(rdram, model + om::animated_vertex_map);
    // The model's block: the map must lie in it and name only animated vertices.
    const uint32_t model_offset = read_u32(rdram, read_u32(rdram, model_table) + 4 * static_cast<uint32_t>(id));
    const uint32_t model_size =
        recomp::call<uint32_t>(gzip_size_uncompressed, rdram, ctx, model_section_data, model_offset);
    bool sound = first >= 0 && end > first && end < offset_words && n >= 0 &&
                 static_cast<uint32_t>(n) <= om::max_animated_vertices && map >= model &&
                 uint64_t{map} + 2 * vertex_count <= uint64_t{model} + model_size;
    for (uint32_t v = 0; sound && v < vertex_count; ++v) {
        const int32_t j = read_s16(rdram, map + 2 * v);
        sound = j == -1 || (j >= 0 && j < n);
    }
    if (!sound) {
        set_result(ctx, 1);
        return;
    }

    int32_t count = end - first;
    const int32_t range = read_s32(rdram, model_anim_range);
    if (range != 0 && first + range < end) {
        count = range;
    }
    write_s16(rdram, model + om::animation_count, static_cast<int16_t>(count));
    const uint32_t table =
        recomp::call<uint32_t>(mempool_alloc, rdram, ctx, ma::size * static_cast<uint32_t>(count), model_colour_tag);
    write_u32(rdram, model + om::animations, table);
    if (table == 0) {
        set_result(ctx, 1);
        return;
    }
    for (int32_t a = 0; a < count; ++a) {
        const uint32_t k = static_cast<uint32_t>(first + a);
        const uint32_t offset = read_u32(rdram, offsets + 4 * k);
        const uint32_t compressed = read_u32(rdram, offsets + 4 * (k + 1)) - offset;
        const uint32_t size = recomp::call<uint32_t>(gzip_size_uncompressed, rdram, ctx, anim_section_data, offset);
        const game::inflate::InPlace asset{.inflated = size, .stored = compressed, .room = model_inflate_room};
        const uint32_t request = asset.block_size();
        uint32_t block = 0;
        if (request != 0 && size >= 4) {
            block = recomp::call<uint32_t>(mempool_alloc, rdram, ctx, request, model_colour_tag);
        }
        if (block != 0) {
            const bool inflated = asset.load(rdram, ctx, anim_section_data, offset, block);
            const uint32_t keyframes = read_u32(rdram, block);
            const Keyframes layout{block + 4, static_cast<uint32_t>(n)};
            if (!inflated || keyframes < 2 || layout.bytes(keyframes) > size - 4) {
                recomp::call(mempool_free, rdram, ctx, block);
                block = 0;
            } else {
                write_u32(rdram, table + ma::size * static_cast<uint32_t>(a) + ma::data, block + 4);
                write_u32(rdram, table + ma::size * static_cast<uint32_t>(a) + ma::keyframes, keyframes);
            }
        }
        if (block == 0) {
            for (int32_t loaded_before = 0; loaded_before < a; ++loaded_before) {
                recomp::call(mempool_free, rdram, ctx,
                             read_u32(rdram, table + ma::size * static_cast<uint32_t>(loaded_before)) - 4);
            }
            recomp::call(mempool_free, rdram, ctx, table);
            write_u32(rdram, model + om::animations, 0);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// (object) -> 1 when a vertex buffer was written; 0 when the current model has no
// animations, the object's animation and frame are the ones already shown, or the
// instance is not the animatable kind (made without the flag that gives it the
// positions and the second buffer; its positions word is 0). Callers such as the
// time-trial HUD animate whatever instance the object was given, so the kind is
// checked here rather than trusted.
RECOMP_FUNC void obj_animate_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_animate_recomp", game::vram::obj_animate_recomp);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t instance = current_instance(rdram, object, false);
    const bool animatable = instance != 0 && read_u8(rdram, instance + mi::vertex_kind) == mi::kind_animated &&
                            read_u32(rdram, instance + mi::positions) != 0;
    const uint32_t model = animatable ? read_u32(rdram, instance + mi::model) : 0;
    const uint32_t animations = model == 0 ? 0 : read_u32(rdram, model + om::animations);
    const int32_t count = animations == 0 ? 0 : read_s16(rdram, model + om::animation_count);
    if (count <= 0) {
        set_result(ctx, 0);
        return;
    }
    int32_t frame = read_s16(rdram, object + obj::animation_frame);
    const int32_t wanted = read_s8(rdram, object + obj::animation_index);
    if (frame == read_s16(rdram, instance + mi::frame) && wanted == read_s16(rdram, instance + mi::animation)) {
        set_result(ctx, 0);
        return;
    }
    const int32_t a = clamped_animation(wanted, count);
    const uint32_t entry = animations + ma::size * static_cast<uint32_t>(a);
    const int32_t limit = read_s32(rdram, entry + ma::keyframes) - 2;
    uint32_t f = static_cast<uint32_t>(frame >> 4);
    int32_t t = frame & 15;
    int32_t shown = read_s16(rdram, instance + mi::animation);
    if (limit < 0 || f > static_cast<uint32_t>(limit)) {
        f = 0;
        t = 0;
        frame = 0;
        shown = -1;
    }
    int32_t previous = shown == a ? read_s16(rdram, instance + mi::keyframe) : -1;
    write_s16(rdram, instance + mi::animation, static_cast<int16_t>(a));
    write_s16(rdram, instance + mi::frame, static_cast<int16_t>(frame));
    write_s16(rdram, instance + mi::keyframe, static_cast<int16_t>(f));

    const Keyframes keys{read_u32(rdram, entry + ma::data),
                         static_cast<uint32_t>(read_s16(rdram, model + om::animated_vertex_count))};
    const uint32_t vertex_count = static_cast<uint32_t>(read_s16(rdram, model + om::vertex_count));
    const uint32_t vertices = read_u32(rdram, model + om::vertices);
    const uint32_t map = read_u32(rdram, model + om::animated_vertex_map);
    const uint32_t positions = read_u32(rdram, instance + mi::positions);
    if (f == 0 || previous < 0) {
        for_each_animated(rdram, map, vertex_count, [&](uint32_t v, uint32_t j) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                write_s16(rdram, positions + position_size * j + 2 * axis,
                          static_cast<int16_t>(read_s16(rdram, vertices + vertex_size * v + 2 * axis) +
                                               read_s16(rdram, keys.base(j) + 2 * axis)));
            }
        });
        previous = 0;
    }
    const auto apply = [&](uint32_t keyframe, int32_t sign) {
        const uint32_t changes = keys.changes(keyframe);
        for (uint32_t j = 0; j < keys.n; ++j) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const uint32_t at = positions + position_size * j + 2 * axis;
                write_s16(rdram, at,
                          static_cast<int16_t>(read_s16(rdram, at) + sign * read_s8(rdram, changes + 3 * j + axis)));
            }
        }
    };
    for (uint32_t g = static_cast<uint32_t>(previous); g < f; ++g) {
        apply(g + 1, 1);
    }
    for (uint32_t g = static_cast<uint32_t>(previous); g > f; --g) {
        apply(g, -1);
    }

    const uint32_t scratch = read_u32(rdram, anim_scratch);
    const uint32_t next = keys.changes(f + 1);
    if (scratch != 0) {
        for (uint32_t j = 0; j < keys.n; ++j) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                write_s16(rdram, scratch + position_size * j + 2 * axis,
                          static_cast<int16_t>((read_s8(rdram, next + 3 * j + axis) * t) >> 4));
            }
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t from = header_value(rdram, keys.header(f) + ma::header_values[i]);
        const int32_t to = header_value(rdram, keys.header(f + 1) + ma::header_values[i]);
        write_s16(rdram, instance + mi::header_values + 2 * i, static_cast<int16_t>(from + (((to - from) * t) >> 4)));
    }

    // The toggle names the buffer written last, which the renderer draws.
    const uint8_t toggle = static_cast<uint8_t>(read_u8(rdram, instance + mi::buffer_toggle) ^ 1);
    write_u8(rdram, instance + mi::buffer_toggle, toggle);
    const uint32_t out = read_u32(rdram, instance + ((toggle & 1) != 0 ? mi::vertex_buffer_1 : mi::vertex_buffer_0));
    for_each_animated(rdram, map, vertex_count, [&](uint32_t v, uint32_t j) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            int32_t value = read_s16(rdram, positions + position_size * j + 2 * axis);
            if (scratch != 0) {
                value += read_s16(rdram, scratch + position_size * j + 2 * axis);
            }
            write_s16(rdram, out + vertex_size * v + 2 * axis, static_cast<int16_t>(value));
        }
    });
    set_result(ctx, 1);
}

// (object): keeps the object's model index, animation index and frame in range.
RECOMP_FUNC void func_80061C0C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80061C0C", game::vram::func_80061C0C);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t instance = current_instance(rdram, object, true);
    const uint32_t model = instance == 0 ? 0 : read_u32(rdram, instance + mi::model);
    const uint32_t animations = model == 0 ? 0 : read_u32(rdram, model + om::animations);
    const int32_t count = animations == 0 ? 0 : read_s16(rdram, model + om::animation_count);
    if (count <= 0) {
        return;
    }
    const int32_t a = clamped_animation(read_s8(rdram, object + obj::animation_index), count);
    write_s8(rdram, object + obj::animation_index, static_cast<int8_t>(a));
    const int32_t limit = read_s32(rdram, animations + ma::size * static_cast<uint32_t>(a) + ma::keyframes) - 2;
    int32_t frame = read_s16(rdram, object + obj::animation_frame);
    if (frame < 0) {
        frame = limit; // the raw value: keyframe limit >> 4
    }
    if (limit < (frame >> 4)) {
        frame = 0;
        write_s16(rdram, instance + mi::animation, -1);
    }
    write_s16(rdram, object + obj::animation_frame, static_cast<int16_t>(frame));
}
