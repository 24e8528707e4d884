// A track's set-up and tear-down: init_track builds the level model, the wave surface,
// the camera layout, the sky dome, the level's objects and racers, the opening
// transition, the ground-effect buffers and the void fill from the current level
// header; free_track releases all of it again. The order of the steps is part of the
// contract (other modules' state builds on earlier steps). Game thread only.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::track;
namespace lh = game::records::level_header;

// Each of the four slots owns one batch list, one triangle buffer and one vertex buffer, 36000
// bytes together and 144000 for all slots. free_track walks the same count, so a change here
// alters both the allocation and the release.
constexpr uint32_t ground_slots = 4;
constexpr uint32_t ground_batch_bytes = 3200, ground_triangle_bytes = 12800, ground_vertex_bytes = 20000;
constexpr uint32_t ground_colour_tag = 0xFFFF00FF;
constexpr int32_t fx_boost_slots = 72, fx_boost_vertices = 64;
constexpr uint32_t scroll_start = 0x10000;
constexpr int8_t race_type_no_edges_a = 6, race_type_no_edges_b = 7;
// Tested as a mask, unlike the two values above, which are compared with the whole race type.
constexpr int8_t race_type_bit_two_views = 0x40;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }

// Runs the same two shadow_update passes once for each half, with ground_frame_half naming the
// half being built, and leaves the selector at 0.
void build_ground_halves(uint8_t* rdram, recomp_context* ctx) {
    for (const int32_t half : {0, 1}) {
        recomp::write_s32(rdram, ground_frame_half, half);
        recomp::call(shadow_update, rdram, ctx, 1, 1, 0);
        recomp::call(shadow_update, rdram, ctx, 2, 2, 0);
    }
    recomp::write_s32(rdram, ground_frame_half, 0);
}

} // namespace

// (model index, sky-dome id, layout, vehicle, entrance, object map, second object map)
RECOMP_FUNC void init_track(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_track", game::vram::init_track);
    const int32_t model_index = arg<int32_t>(ctx, 0);
    const int32_t sky_dome = arg<int32_t>(ctx, 1);
    const int32_t layout = arg<int32_t>(ctx, 2);
    const int32_t vehicle = arg<int32_t>(ctx, 3);
    // The first four arguments come from registers; from index 4 on they are read from the
    // caller's stack.
    const int32_t entrance = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    const int32_t object_map = recomp::stack_arg<int32_t>(rdram, ctx, 5);
    const int32_t object_map_2 = recomp::stack_arg<int32_t>(rdram, ctx, 6);

    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    recomp::write_u32(rdram, current_level_header, header);
    // The default is written first, so a value of 1 set for the previous track cannot carry over.
    recomp::write_s32(rdram, edge_planes_off, 0);
    // ttcam_update compares its point and player with these words, so a new track starts from
    // point 0, player 0 and no blend running.
    for (const uint32_t w : {ttcam_player, ttcam_point, ttcam_blend, ttcam_spare}) {
        recomp::write_s32(rdram, w, 0);
    }
    // A missing header counts as race type 0, which also takes part in the wave viewport choice
    // below.
    const int8_t race_type = header == 0 ? 0 : recomp::read_s8(rdram, header + lh::race_type);
    if (race_type == race_type_no_edges_a || race_type == race_type_no_edges_b) {
        recomp::write_s32(rdram, edge_planes_off, 1);
    }
    // The model address is read only after this call, since the segment walk and waves_init need
    // the new track's model.
    recomp::call(generate_track, rdram, ctx, model_index);
    const uint32_t model = current_model(rdram);

    // The count must be cleared even when the walk below is skipped: zero is what keeps waves_init
    // here and waves_free in free_track from running.
    recomp::write_s32(rdram, wave_segment_count, 0);
    // Any non-zero wave byte is counted and reduced to 1. Bytes 0, 5 and 1 in three segments
    // become 0, 1 and 1, with a count of 2. For other layouts the bytes stay as loaded.
    if (layout == 0 || layout == 1) {
        for (int32_t s = 0; s < segment_count(rdram, model); ++s) {
            const uint32_t waves = segment_at(rdram, model, s) + seg::water_waves;
            if (recomp::read_u8(rdram, waves) != 0) {
                recomp::write_s32(rdram, wave_segment_count, recomp::read_s32(rdram, wave_segment_count) + 1);
                recomp::write_u8(rdram, waves, 1);
            }
        }
    }
    // One viewport more than the layout number, unless two-player adventure forces two. In that
    // mode layout 0 with race type 0x41 gives 2, because the 0x40 bit is set, while race type 5
    // keeps 1.
    int32_t wave_viewports = layout + 1;
    if (recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0 &&
        (race_type == 0 || (race_type & race_type_bit_two_views) != 0)) {
        wave_viewports = 2;
    }
    if (recomp::read_s32(rdram, wave_segment_count) != 0) {
        recomp::call(waves_init, rdram, ctx, model, header, wave_viewports);
    }
    recomp::call(cam_set_layout, rdram, ctx, layout);
    recomp::call(skydome_spawn, rdram, ctx, sky_dome);
    recomp::write_s32(rdram, scroll_animation, 0);
    recomp::write_s32(rdram, scroll_animation + 4, scroll_start);
    recomp::call(path_enable, rdram, ctx);
    // The second object map is spawned first, with a last argument of 0; the main map follows with
    // 1.
    recomp::call(track_spawn_objects, rdram, ctx, object_map_2, 0);
    recomp::call(track_spawn_objects, rdram, ctx, object_map, 1);
    // Set before the racers and read back below, so a change made to this word by the calls in
    // between reaches the camera layout and the void set-up.
    recomp::write_s32(rdram, scene_viewports, layout);
    recomp::call(track_setup_racers, rdram, ctx, vehicle, entrance, layout);
    recomp::call(racerfx_alloc, rdram, ctx, fx_boost_slots, fx_boost_vertices);
    // Both the model index and the entrance must be 0; model 0 through any other entrance gets the
    // ordinary opening.
    const bool first_opening = model_index == 0 && entrance == 0;
    recomp::call(transition_begin, rdram, ctx, first_opening ? first_opening_transition : opening_transition);
    // From here on the layout argument is out of date; the camera layout is applied again from the
    // stored value.
    const int32_t final_layout = recomp::read_s32(rdram, scene_viewports);
    recomp::call(cam_set_layout, rdram, ctx, final_layout);
    recomp::write_s32(rdram, scene_anti_aliasing, 0);
    for (uint32_t slot = 0; slot < ground_slots; ++slot) {
        const auto alloc = [&](uint32_t size) {
            return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, ground_colour_tag);
        };
        recomp::write_u32(rdram, ground_batch_lists + 4 * slot, alloc(ground_batch_bytes));
        recomp::write_u32(rdram, ground_triangle_buffers + 4 * slot, alloc(ground_triangle_bytes));
        recomp::write_u32(rdram, ground_vertex_buffers + 4 * slot, alloc(ground_vertex_bytes));
    }
    // Comes after the loop so that the buffer addresses of all four slots are in place before
    // shadow_update runs.
    build_ground_halves(rdram, ctx);
    // The three colour bytes are copied before void_init is called, and the viewport count comes
    // from the final layout, not from the requested one.
    if (header != 0 && recomp::read_u8(rdram, header + lh::void_flag) != 0) {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u8(rdram, void_colour + k, recomp::read_u8(rdram, header + lh::void_colour + k));
        }
        recomp::call(void_init, rdram, ctx, final_layout + 1);
    }
}

// (): frees what init_track built.
RECOMP_FUNC void free_track(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_track", game::vram::free_track);
    recomp::call(racerfx_free, rdram, ctx);
    // The count left by init_track decides this, which pairs waves_free with waves_init; nothing
    // may reset the word before this point.
    if (recomp::read_s32(rdram, wave_segment_count) != 0) {
        recomp::call(waves_free, rdram, ctx);
    }
    const uint32_t model = current_model(rdram);
    // The first word of each texture entry is the address handed to tex_free. The table is walked
    // before the blocks below are released.
    if (model != 0) {
        const int32_t textures = recomp::read_s16(rdram, model + lm::texture_count);
        for (int32_t i = 0; i < textures; ++i) {
            const uint32_t entry =
                word(rdram, model + lm::textures) + game::records::level_texture::size * static_cast<uint32_t>(i);
            recomp::call(tex_free, rdram, ctx, word(rdram, entry));
        }
    }
    for (const uint32_t block : {level_model_block, collision_candidates, collision_candidate_surfaces}) {
        recomp::call(mempool_free, rdram, ctx, word(rdram, block));
    }
    if (model != 0) {
        recomp::call(sprite_free, rdram, ctx, word(rdram, model + lm::minimap_sprite));
    }
    // Mirrors the allocation loop in init_track: the same slots and the same three buffers in
    // each.
    for (uint32_t slot = 0; slot < ground_slots; ++slot) {
        recomp::call(mempool_free, rdram, ctx, word(rdram, ground_batch_lists + 4 * slot));
        recomp::call(mempool_free, rdram, ctx, word(rdram, ground_triangle_buffers + 4 * slot));
        recomp::call(mempool_free, rdram, ctx, word(rdram, ground_vertex_buffers + 4 * slot));
    }
    // Called for every track, including those where init_track skipped void_init.
    recomp::call(void_free, rdram, ctx);
    // The sky dome is released on its own ahead of free_all_objects, and the particle list is
    // flushed between the two only if there was a dome.
    const uint32_t dome = word(rdram, sky_dome_object);
    if (dome != 0) {
        recomp::call(free_object, rdram, ctx, dome);
        recomp::call(gParticlePtrList_flush, rdram, ctx);
    }
    recomp::call(free_all_objects, rdram, ctx);
    // Cleared once all the releases are done, so the word does not keep the address of a freed
    // model.
    recomp::write_u32(rdram, current_level_model, 0);
}
