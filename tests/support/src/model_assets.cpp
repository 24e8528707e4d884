/*
 * Builds the binary images of models and animations that tests need, and puts them either into
 * emulated memory or into a test ROM. A layout pass turns a plan's array sizes into offsets, and
 * both the image builder and the direct placer rely on it, so they agree on where each array
 * starts. Built images hold offsets from their own start, while placing a model rewrites them as
 * absolute addresses. The last function assembles texture, model and animation sections into one
 * ROM, installs it, and then runs the game's start-up routines on it.
 */
#include "test_support/model_assets.h"

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "test_support/level_model_builder.h"

namespace test_support {

namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace vtx = game::records::vertex;
namespace ma = game::records::model_animation;

namespace {

constexpr uint32_t header_size = 0x58;

// An explicit count wins over the real array size, so a plan can declare a count that disagrees
// with its contents. The step through uint16_t stops sign extension: an override of -1 becomes
// 65535, not 0xFFFFFFFF.
uint32_t count_of(const std::optional<int16_t>& stored, size_t size) {
    return static_cast<uint32_t>(static_cast<uint16_t>(stored.value_or(static_cast<int16_t>(size))));
}

} // namespace

ModelBatch lit_batch(int16_t first_vertex, int16_t first_triangle) {
    ModelBatch batch;
    batch.first_vertex = first_vertex;
    batch.first_triangle = first_triangle;
    return batch;
}

ModelBatch envmap_batch(int16_t first_vertex, int16_t first_triangle, uint8_t texture, bool lit, bool reflect) {
    ModelBatch batch = lit_batch(first_vertex, first_triangle);
    batch.texture = texture;
    batch.normal_group = lit ? 0 : tb::not_lit;
    // The second flag means the absence of reflection, so reflect = false adds a bit instead of
    // leaving one out.
    batch.flags = tb::flag_envmap | (reflect ? 0 : tb::flag_envmap_no_reflection);
    return batch;
}

// Lays the arrays end to end behind the header and returns offsets from the model's start. It uses
// the real array sizes, not the plan's count overrides, so a false count in the header never
// shifts an array.
ModelLayout model_layout(const ModelPlan& plan) {
    ModelLayout at{};
    at.textures = header_size;
    at.vertices = at.textures + om::texture_entry_size * static_cast<uint32_t>(plan.textures.size());
    at.triangles = at.vertices + vtx::size * static_cast<uint32_t>(plan.vertices.size());
    // The batches' flag words are read as words: the array starts on a word boundary.
    at.batches = (at.triangles + tri::size * static_cast<uint32_t>(plan.triangles.size()) + 3) & ~3u;
    // One slot more than the plan's batches is reserved for the closing batch that build_model
    // writes.
    at.map = at.batches + tb::size * static_cast<uint32_t>(plan.batches.size() + 1);
    at.attach_points = at.map + 2 * static_cast<uint32_t>(plan.vertices.size());
    at.size = (at.attach_points + 2 * static_cast<uint32_t>(plan.attach_points.size()) + 3) & ~3u;
    // Normals begin where the counted size ends. They are therefore not part of the built image,
    // and whoever places a model with normals needs room beyond size.
    at.normals = at.size;
    return at;
}

Bytes build_model(const ModelPlan& plan) {
    const ModelLayout at = model_layout(plan);
    Bytes image(at.size, 0);
    put_u32(image, om::textures, at.textures);
    put_u32(image, om::vertices, at.vertices);
    put_u32(image, om::triangles, at.triangles);
    put_u32(image, om::batches, at.batches);
    put_u32(image, om::animated_vertex_map, at.map);
    put_u16(image, om::texture_count, static_cast<uint16_t>(count_of(plan.texture_count, plan.textures.size())));
    put_u16(image, om::vertex_count, static_cast<uint16_t>(count_of(plan.vertex_count, plan.vertices.size())));
    put_u16(image, om::triangle_count, static_cast<uint16_t>(count_of(plan.triangle_count, plan.triangles.size())));
    put_u16(image, om::batch_count, static_cast<uint16_t>(count_of(plan.batch_count, plan.batches.size())));
    put_u16(image, om::animated_vertex_count, static_cast<uint16_t>(plan.animated_count));
    // Without attach points both header fields keep the zero the image was filled with, although
    // the layout still computes an offset for the empty array.
    if (!plan.attach_points.empty()) {
        put_u32(image, om::attach_points, at.attach_points);
        put_u16(image, om::attach_point_count, static_cast<uint16_t>(plan.attach_points.size()));
        for (size_t i = 0; i < plan.attach_points.size(); ++i) {
            put_u16(image, at.attach_points + 2 * static_cast<uint32_t>(i),
                    static_cast<uint16_t>(plan.attach_points[i]));
        }
    }
    for (size_t i = 0; i < plan.textures.size(); ++i) {
        put_u32(image, at.textures + om::texture_entry_size * static_cast<uint32_t>(i), plan.textures[i]);
    }
    for (size_t i = 0; i < plan.vertices.size(); ++i) {
        const uint32_t v = at.vertices + vtx::size * static_cast<uint32_t>(i);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            put_u16(image, v + 2 * axis, static_cast<uint16_t>(plan.vertices[i][axis]));
        }
        put_u8(image, v + vtx::red, plan.vertex_colour[0]);
        put_u8(image, v + vtx::green, plan.vertex_colour[1]);
        put_u8(image, v + vtx::blue, plan.vertex_colour[2]);
        put_u8(image, v + vtx::alpha, 0xFF);
        const uint32_t map = at.map + 2 * static_cast<uint32_t>(i);
        // Vertices beyond the end of the given map are stored as -1: with three vertices and a
        // two-entry map, the third slot holds 0xFFFF.
        put_u16(image, map, static_cast<uint16_t>(i < plan.animated_map.size() ? plan.animated_map[i] : -1));
    }
    for (size_t i = 0; i < plan.triangles.size(); ++i) {
        const uint32_t t = at.triangles + tri::size * static_cast<uint32_t>(i);
        put_u8(image, t + tri::flags, plan.triangles[i].flags);
        put_u8(image, t + tri::vertex_indices, plan.triangles[i].v0);
        put_u8(image, t + tri::vertex_indices + 1, plan.triangles[i].v1);
        put_u8(image, t + tri::vertex_indices + 2, plan.triangles[i].v2);
    }
    // The bound is inclusive on purpose of the layout: the extra pass writes the closing batch
    // into the reserved slot.
    for (size_t i = 0; i <= plan.batches.size(); ++i) {
        const uint32_t b = at.batches + tb::size * static_cast<uint32_t>(i);
        // The closing batch starts at the vertex and triangle totals. With 8 vertices and 12
        // triangles its starts are 8 and 12, so the extent of the last real batch is the
        // difference between neighbouring starts, as for the others.
        const ModelBatch end{0xFF, static_cast<int16_t>(plan.vertices.size()),
                             static_cast<int16_t>(plan.triangles.size()), 0, 0};
        const ModelBatch& batch = i < plan.batches.size() ? plan.batches[i] : end;
        put_u8(image, b + tb::texture, batch.texture);
        put_u16(image, b + tb::first_vertex, static_cast<uint16_t>(batch.first_vertex));
        put_u16(image, b + tb::first_triangle, static_cast<uint16_t>(batch.first_triangle));
        put_u8(image, b + tb::normal_group, batch.normal_group);
        put_u32(image, b + tb::flags, batch.flags);
        put_u8(image, b + tb::body_vertices, static_cast<uint8_t>(batch.body_vertices));
        put_u8(image, b + tb::animation_frame, batch.frame);
    }
    return image;
}

// Puts a model straight into memory in the form it has with its pointers resolved. The image is
// copied first and its offsets are then overwritten with addresses, so the order of the two steps
// matters. The returned layout holds addresses too, except for size, which remains a byte count.
ModelLayout place_model(uint8_t* rdram, uint32_t address, const ModelPlan& plan,
                        const std::vector<uint32_t>& texture_headers) {
    const Bytes image = build_model(plan);
    for (size_t i = 0; i < image.size(); ++i) {
        recomp::write_u8(rdram, address + static_cast<uint32_t>(i), image[i]);
    }
    ModelLayout at = model_layout(plan);
    for (uint32_t* field :
         {&at.textures, &at.vertices, &at.triangles, &at.batches, &at.map, &at.attach_points, &at.normals}) {
        *field += address;
    }
    recomp::write_u32(rdram, address + om::textures, at.textures);
    recomp::write_u32(rdram, address + om::vertices, at.vertices);
    recomp::write_u32(rdram, address + om::triangles, at.triangles);
    recomp::write_u32(rdram, address + om::batches, at.batches);
    recomp::write_u32(rdram, address + om::animated_vertex_map, at.map);
    recomp::write_u32(rdram, address + om::attach_points, plan.attach_points.empty() ? 0 : at.attach_points);
    // The plan's texture values, copied with the image, give way to the addresses of texture
    // headers. Textures without a matching header get 0.
    for (size_t i = 0; i < plan.textures.size(); ++i) {
        recomp::write_u32(rdram, at.textures + om::texture_entry_size * static_cast<uint32_t>(i),
                          i < texture_headers.size() ? texture_headers[i] : 0);
    }
    // The region at address must hold size bytes plus normal_size for each normal, since these
    // writes land behind the copied image.
    if (!plan.normals.empty()) {
        recomp::write_u32(rdram, address + om::normals, at.normals);
        for (size_t i = 0; i < plan.normals.size(); ++i) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                recomp::write_s16(rdram, at.normals + om::normal_size * static_cast<uint32_t>(i) + 2 * axis,
                                  plan.normals[i][axis]);
            }
        }
    }
    return at;
}

void ModelInstanceRecord::write(uint8_t* rdram, uint32_t address) const {
    namespace mi = game::records::model_instance;
    // Clearing the whole record first means that a field not set below reads as zero, whatever the
    // memory held before.
    for (uint32_t k = 0; k < mi::size; k += 4) {
        recomp::write_u32(rdram, address + k, 0);
    }
    recomp::write_u32(rdram, address + mi::model, model);
    recomp::write_u32(rdram, address + mi::vertex_buffer_0, buffers[0]);
    recomp::write_u32(rdram, address + mi::vertex_buffer_1, buffers[1]);
    recomp::write_s8(rdram, address + mi::vertex_kind, vertex_kind);
    recomp::write_s8(rdram, address + mi::buffer_toggle, buffer_in_use);
    recomp::write_s8(rdram, address + mi::refresh, refresh);
}

// The first keyframe stores 16-bit values and the later ones 8-bit values, so it is 3 *
// animated_count bytes longer than a stride. With 2 vertices and a header of H bytes the stride is
// 6 + H and the first keyframe takes 12 + H. The second header then sits at 4 + 12 + H, which is
// what 4 + 2 * stride - H yields.
Bytes build_animation(uint32_t animated_count, const std::vector<Keyframe>& keyframes) {
    const uint32_t stride = 3 * animated_count + ma::keyframe_header_size;
    const uint32_t k_count = static_cast<uint32_t>(keyframes.size());
    Bytes image(4 + (k_count + 1) * stride - ma::keyframe_header_size, 0);
    put_u32(image, 0, k_count);
    for (uint32_t k = 0; k < k_count; ++k) {
        const uint32_t header = 4 + (k == 0 ? 0 : (k + 1) * stride - ma::keyframe_header_size);
        for (uint32_t i = 0; i < 4; ++i) {
            put_u16(image, header + ma::header_values[i], static_cast<uint16_t>(keyframes[k].header[i]));
        }
        // Surplus values are dropped and missing ones stay zero, so each keyframe keeps its fixed
        // length.
        for (uint32_t j = 0; j < keyframes[k].values.size() && j < animated_count; ++j) {
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const int16_t value = keyframes[k].values[j][axis];
                if (k == 0) {
                    put_u16(image, header + ma::keyframe_header_size + 6 * j + 2 * axis, static_cast<uint16_t>(value));
                } else {
                    // Only the low byte is kept here, so values of later keyframes must lie
                    // between -128 and 127 to survive.
                    put_u8(image, 4 + (k + 1) * stride + 3 * j + axis, static_cast<uint8_t>(value));
                }
            }
        }
    }
    return image;
}

GameRomBuilder& add_model_sections(GameRomBuilder& rom, const ModelRomPlan& plan) {
    rom.offset_table(game::data::model_section_table, game::data::model_section_data, plan.models, true);
    // The extra entry stays zero and keeps the section from being empty when the plan lists no
    // first animations.
    Bytes firsts(2 * plan.first_animation.size() + 2, 0);
    for (size_t i = 0; i < plan.first_animation.size(); ++i) {
        put_u16(firsts, static_cast<uint32_t>(2 * i), static_cast<uint16_t>(plan.first_animation[i]));
    }
    rom.section(game::data::anim_section_first, firsts);
    rom.offset_table(game::data::anim_section_table, game::data::anim_section_data, plan.animations, true);
    return rom;
}

// The ROM has to be installed before the first game routine runs.
void bring_up_models(uint8_t* rdram, recomp_context* ctx, const TextureRomPlan& textures, const ModelRomPlan& models) {
    GameRomBuilder rom;
    add_texture_sections(rom, textures);
    add_model_sections(rom, models);
    rom.install();
    bring_up_assets(rdram, ctx);
    recomp::call(tex_init_textures, rdram, ctx);
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    recomp::call(allocate_object_model_pools, rdram, ctx);
}

} // namespace test_support
