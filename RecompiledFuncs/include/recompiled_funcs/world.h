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

// The scene's write cursors (display list, matrices, vertices, triangles) and the
// camera being drawn.
constexpr uint32_t scene_display_list = 0x8011B620;
constexpr uint32_t scene_matrices = 0x8011B624;
constexpr uint32_t scene_vertices = 0x8011B628;
constexpr uint32_t scene_triangles = 0x8011B62C;
constexpr uint32_t scene_camera = 0x8011B630; // u32 Camera address

// Ground effects (shadows and ripples): four buffer sets (0-1 per frame, 2-3 built at
// set-up, by frame half), the set being written and its counters.
constexpr uint32_t ground_triangle_buffers = 0x8011D8A0; // four u32
constexpr uint32_t ground_vertex_buffers = 0x8011D8B8;   // four u32
constexpr uint32_t ground_batch_lists = 0x8011D8D0;      // four u32
constexpr uint32_t ground_triangles = 0x8011D8B0;        // u32 current triangle buffer
constexpr uint32_t ground_vertices = 0x8011D8C8;         // u32 current vertex buffer
constexpr uint32_t ground_batches = 0x8011D8E0;          // u32 current batch list
constexpr uint32_t ground_batch_count = 0x8011D8E4;      // s32
constexpr uint32_t ground_triangle_count = 0x8011D8E8;   // s32
constexpr uint32_t ground_vertex_count = 0x8011D8EC;     // s32
constexpr int32_t ground_batch_capacity = 400;           // with the terminator
constexpr int32_t ground_triangle_capacity = 800;
constexpr int32_t ground_vertex_capacity = 2000;
constexpr uint32_t ground_frame_half = 0x8011B648;   // s32 0 or 1
constexpr uint32_t ground_set = 0x8011B64C;          // s32 set of the last pass
constexpr uint32_t ground_draw_suppressed = 0x8011B644; // s32
constexpr uint32_t ground_distance_fade = 0x8011D654;  // f32
// Game data: shade weights (eight f32), the f64 brightness step and the f32 factors.
constexpr uint32_t shade_weights = 0x800DCDF4;
constexpr uint32_t ground_shade_step = 0x800E64D0;     // f64
constexpr uint32_t ground_size_big = 0x800E64D8;       // f32, magic code 0x10
constexpr uint32_t ground_size_small = 0x800E64DC;     // f32, magic code 0x20
constexpr uint32_t ground_lift_per_distance = 0x800E64E0;
constexpr uint32_t ground_uv_scale = 0x800E64E4;
constexpr uint32_t ground_uv_per_height = 0x800E64E8;
constexpr uint32_t ground_shade_cap = 0x800E64EC;

// The void fill.
constexpr uint32_t void_block = 0x800DCE94;       // u32, 0 = no fill
constexpr uint32_t void_viewports = 0x8011D9F4;   // u32 table, 16 bytes per viewport
constexpr uint32_t void_points = 0x8011D9F8;      // u32
constexpr uint32_t void_pairs = 0x8011D9FC;       // u32
constexpr uint32_t void_vertex_buffer_0 = 0x8011DA00;
constexpr uint32_t void_vertex_buffer_1 = 0x8011DA04;
constexpr uint32_t void_vertex_batch = 0x8011DA08;
constexpr uint32_t void_triangle_buffer_0 = 0x8011DA10;
constexpr uint32_t void_triangle_buffer_1 = 0x8011DA14;
constexpr uint32_t void_triangle_batch = 0x8011DA18;
constexpr uint32_t void_pair_count = 0x8011DA1C;  // s16
constexpr uint32_t void_point_count = 0x8011DA1E; // s16
constexpr uint32_t void_axis_p = 0x8011DA20;      // f32 p, q, r
constexpr uint32_t void_axis_q = 0x8011DA24;
constexpr uint32_t void_axis_r = 0x8011DA28;
constexpr uint32_t void_origin_x = 0x8011DA2C;    // f32
constexpr uint32_t void_origin_z = 0x8011DA30;
constexpr uint32_t void_buffer_select = 0x8011DA34; // byte
constexpr uint32_t void_batch_vertices = 0x8011DA36; // s16
constexpr uint32_t void_quad_count = 0x8011DA38;    // s16
constexpr uint32_t void_point_capacity = 0x8011DA3A; // s16
constexpr uint32_t void_quad_capacity = 0x8011DA3C;  // s16
constexpr uint32_t void_colour = 0x8011B661;         // three bytes
// Game data (f64): the cut's distance, the footprint range and the triangle-cut range.
constexpr uint32_t void_cut_distance = 0x800E63F0;
constexpr uint32_t void_box_low = 0x800E63F8;
constexpr uint32_t void_box_high = 0x800E6400;
constexpr uint32_t void_cut_high = 0x800E6408;
constexpr uint32_t void_cut_low_first = 0x800E6410;
constexpr uint32_t void_cut_low_second = 0x800E6418;
// Game data (f64): the camera-obstruction bounds.
constexpr uint32_t obstruction_camera_bound = 0x800E6420;
constexpr uint32_t obstruction_racer_bound = 0x800E6428;

// The fog: one FogSettings record per viewport.
constexpr uint32_t fog_records = 0x8011D908;

// The scene and the level drawing.
constexpr uint32_t current_level_header = 0x800DCE8C;  // u32, taken by init_track
constexpr uint32_t scene_viewport_index = 0x8011B634;  // s32 viewport being drawn
constexpr uint32_t sky_dome_object = 0x8011B638;       // u32 Object, 0 for none
constexpr uint32_t block_near = 0x8011B63C;            // s32 near flag of the last visible box
constexpr uint32_t scene_frame_word = 0x8011B640;      // s32, cleared every frame
constexpr uint32_t visibility_row = 0x8011B654;        // s32 row of the camera's segment, -1 none
constexpr uint32_t sky_dome_visible = 0x8011B65C;      // s32
constexpr uint32_t level_geometry_switch = 0x8011B660; // byte: 0 leaves out the segments' batches
constexpr uint32_t ttcam_player = 0x8011B680;          // s32 player followed when the blend started
constexpr uint32_t ttcam_point = 0x8011B684;           // s32 spectate point of the last update
constexpr uint32_t ttcam_blend = 0x8011B688;           // s32 blend ticks left
constexpr uint32_t ttcam_spare = 0x8011B68C;           // s32
constexpr uint32_t scroll_animation = 0x8011B690;      // two s32 of the scrolling texture's animation
constexpr uint32_t clip_planes = 0x8011D678;           // three f32 a, b, c, d
constexpr uint32_t scene_camera_position = 0x8011D894; // three f32
constexpr uint32_t block_distance = 0x8011D900;        // f32 distance to the last visible box
constexpr uint32_t camera_forward = 0x8011D9E8;        // three s32, scaled by 65536
// Game data read in place.
constexpr uint32_t clip_plane_points = 0x800DCE1C;   // three planes of three f32 points
constexpr uint32_t opening_transition = 0x800DCDE4;  // descriptor of a level's opening
constexpr uint32_t first_opening_transition = 0x800DCDEC; // model 0 by entrance 0
constexpr uint32_t draw_size_always = 0x800E6430;    // f64
constexpr uint32_t block_near_distance = 0x800E6438; // f64
constexpr uint32_t fade_start_fraction = 0x800E6440; // f64
constexpr uint32_t fade_opacity_scale = 0x800E6448;  // f64
constexpr uint32_t spectator_text = 0x800E6380;      // the spectator view's caption

} // namespace game::data
