// Console addresses of the track's globals: the current level model and its loading,
// the collision candidate lists, normal and mode, and the read-only f32 thresholds of
// the track collision. The record layouts are in game_records.h.
#pragma once

#include <cstdint>

namespace game::data {

// The level model and its loading.
constexpr uint32_t current_level_model = 0x800DCE88;
constexpr uint32_t level_model_block = 0x8011D88C;
constexpr uint32_t level_model_table = 0x8011D890;
constexpr uint32_t level_model_block_size = 535040;
constexpr uint32_t level_model_colour_tag = 0xFFFF00FF;
constexpr uint32_t level_texture_loading_tag = 0x00FF00FF;
constexpr uint32_t level_texture_default_tag = 0xFF00FFFF;
constexpr int32_t level_model_offsets_section = 26;
constexpr int32_t level_models_section = 27;
constexpr int32_t level_max_segments = 127;
constexpr uint32_t edge_planes_off = 0x8011B678; // s32: non-zero leaves out the edge planes

// The scene switches: viewports drawn minus one (0-3), and the anti-aliasing flag
// added to the render flags of the track's batches.
constexpr uint32_t scene_viewports = 0x8011D8FC;     // s32
constexpr uint32_t scene_anti_aliasing = 0x8011B67C; // s32

// The track collision.
constexpr uint32_t collision_candidates = 0x8011D8F0;         // u32 address of 500 u32 entries
constexpr uint32_t collision_candidate_surfaces = 0x8011D8F4; // u32 address of 500 s8
constexpr uint32_t collision_candidate_count = 0x8011D8F8;    // s32
constexpr int32_t collision_candidate_capacity = 500;
constexpr int32_t collision_segment_limit = 10;
constexpr uint32_t collision_normal = 0x8011B664; // three f32
constexpr uint32_t collision_normal_lock = 0x8011B670;
constexpr uint32_t collision_mode = 0x8011B674;
// f32 thresholds of the game's read-only data.
constexpr uint32_t collision_cross_new = 0x800E64F0;
constexpr uint32_t collision_cross_old = 0x800E64F4;
constexpr uint32_t collision_walkable = 0x800E64F8;
constexpr uint32_t collision_steep = 0x800E64FC;
constexpr uint32_t collision_push_out = 0x800E6500;

} // namespace game::data
