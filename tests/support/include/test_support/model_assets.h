// Models and their animations for the game tests: ObjectModel images as section 29
// stores them (decompressed: the header with its list fields as offsets from the
// model, then the texture list, the vertices, the triangles, the batches with their
// end entry and the animated-vertex map), animation data (the keyframe count, then
// keyframe 0's header and base offsets and each later keyframe's header and changes),
// the ROM sections 28 to 32 that hold them, and the bring-up that makes the texture
// and model caches ready to load from them. Field offsets come from the game's
// record-layout header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "recomp.h"
#include "test_support/game_rom.h"
#include "test_support/texture_assets.h"

namespace test_support {

struct ModelTriangle {
    uint8_t v0 = 0, v1 = 1, v2 = 2; // relative to the batch's first vertex
    uint8_t flags = 0;
};

struct ModelBatch {
    uint8_t texture = 0xFF;
    int16_t first_vertex = 0;
    int16_t first_triangle = 0;
    uint8_t normal_group = 0;
    uint32_t flags = 0;
    int8_t body_vertices = 0; // the vertices before a racer's head's
    uint8_t frame = 0;        // texture frame x 4
};

// A batch that the CPU lighting shades (normal group 0), and one whose texture
// coordinates follow the view (environment mapped, with or without reflection, lit
// or not). Both bear one normal per vertex.
ModelBatch lit_batch(int16_t first_vertex, int16_t first_triangle);
ModelBatch envmap_batch(int16_t first_vertex, int16_t first_triangle, uint8_t texture, bool lit = false,
                        bool reflect = true);

struct ModelPlan {
    std::vector<uint32_t> textures; // 3D texture ids
    std::vector<std::array<int16_t, 3>> vertices;
    std::vector<ModelTriangle> triangles;
    std::vector<ModelBatch> batches; // the end entry (vertex and triangle counts) is added
    int16_t animated_count = 0;
    std::vector<int16_t> animated_map;  // one per vertex; empty: every vertex -1
    std::vector<int16_t> attach_points; // vertex indices
    // The normals of the normal-bearing batches' vertices, in batch order. place_model
    // stores them after the model and points the model's normals field at them.
    std::vector<std::array<int16_t, 3>> normals;
    // Every vertex's colour (the alpha is always opaque).
    std::array<uint8_t, 3> vertex_colour{0, 0, 0};
    // Counts stored instead of the arrays' sizes.
    std::optional<int16_t> texture_count, vertex_count, triangle_count, batch_count;
};

// Byte offsets of the arrays inside a built model.
struct ModelLayout {
    uint32_t textures, vertices, triangles, batches, map, attach_points, size;
    uint32_t normals; // place_model's normals, past the built model
};
ModelLayout model_layout(const ModelPlan& plan);
// The model as it decompresses.
Bytes build_model(const ModelPlan& plan);

// The model as it stands in console memory once loaded, at `address`: the list fields
// console addresses and texture i's entry `texture_headers[i]` (0 when not given).
// Returns the arrays' console addresses.
ModelLayout place_model(uint8_t* rdram, uint32_t address, const ModelPlan& plan,
                        const std::vector<uint32_t>& texture_headers = {});

// A ModelInstance header: its model, its two vertex buffers, the vertex kind (2
// animated, 0 the model's own vertices), the buffer in use and the refresh countdown.
struct ModelInstanceRecord {
    uint32_t model = 0;
    std::array<uint32_t, 2> buffers{};
    int8_t vertex_kind = 0;
    int8_t buffer_in_use = 0;
    int8_t refresh = 0;
    void write(uint8_t* rdram, uint32_t address) const;
};

struct Keyframe {
    std::array<int16_t, 4> header{}; // the values at +0, +2, +4 and +10
    // Keyframe 0: s16 base offsets; later keyframes: s8 changes.
    std::vector<std::array<int16_t, 3>> values;
};
// An animation of these keyframes as it decompresses (the count word first).
Bytes build_animation(uint32_t animated_count, const std::vector<Keyframe>& keyframes);

struct ModelRomPlan {
    std::vector<Bytes> models;            // sections 28 and 29, stored compressed
    std::vector<int16_t> first_animation; // section 30: one per model, then the end
    std::vector<Bytes> animations;        // sections 31 and 32, stored compressed
};
GameRomBuilder& add_model_sections(GameRomBuilder& rom, const ModelRomPlan& plan);

// Installs a ROM of these textures and models, brings the assets up with immediate
// frees and runs tex_init_textures and allocate_object_model_pools.
void bring_up_models(uint8_t* rdram, recomp_context* ctx, const TextureRomPlan& textures, const ModelRomPlan& models);

} // namespace test_support
