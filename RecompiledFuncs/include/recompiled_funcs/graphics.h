// The game's graphics core: console addresses of the task scheduler, the video
// modes and framebuffers, the graphics-task submission, the texture and sprite caches
// and the material state, and the console OS calls
// they reach through slots. Record layouts are in game_records.h.
//
// Threads: the scheduler's thread (console thread 5) runs __scMain and its handlers;
// everything else runs on the game's main thread, except osScAddClient,
// osScRemoveClient, the queue getters and scGetAudioTaskTimers, which run on their
// caller's thread. Only one console thread runs at a time.
#pragma once

#include <cstdint>

#include "recomp.h"
#include "recomp/memory.h"

namespace game::data {

// Task scheduler.
constexpr uint32_t game_scheduler = 0x801217E0;       // ScScheduler
constexpr uint32_t game_scheduler_stack = 0x80123A68; // stack top
constexpr int32_t scheduler_priority = 13;
constexpr uint32_t scheduler_thread_id = 5;
constexpr uint32_t sc_default_reply = 0x800DECB0;   // game data: sent when a task's reply is 0
constexpr uint32_t sc_abandon_reply = 0x800DECB8;   // game data: sent for a task given up as hung
constexpr uint32_t sc_audio_peak = 0x800DECC0;      // f32, in 60 Hz frames
constexpr uint32_t sc_audio_sum = 0x800DECC4;       // f32
constexpr uint32_t sc_audio_average = 0x800DECC8;   // f32
constexpr uint32_t sc_audio_last = 0x800DECCC;      // f32
constexpr uint32_t sc_retrace_count = 0x800DECD0;   // u32, wraps
constexpr uint32_t sc_rsp_busy = 0x800DECD4;        // retraces the RSP task has run
constexpr uint32_t sc_rdp_busy = 0x800DECD8;        // retraces the RDP task has run
constexpr uint32_t sc_retrace_count64 = 0x800DECE0; // u64, high word first
constexpr uint32_t sc_audio_start = 0x801266C0;     // count register at the last audio start
constexpr uint32_t sc_count_rate = 0x800E7EFC;      // f32 game data: count ticks per second
constexpr uint32_t sc_watchdog_retraces = 0x7FFF;
constexpr uint32_t sc_msg_audio_pass = 99;
constexpr uint32_t sc_msg_retrace = 666;
constexpr uint32_t sc_msg_rsp_done = 667;
constexpr uint32_t sc_msg_rdp_done = 668;
constexpr uint32_t sc_msg_pre_nmi = 669;
constexpr uint32_t vi_mode_table = 0x800E3E90; // game data: the console's 80-byte VI modes

// Video modes and framebuffers.
constexpr uint32_t tv_type = 0x80000300; // s32: 0 PAL, 1 NTSC, 2 MPAL
constexpr int32_t tv_type_pal = 0;
constexpr int32_t tv_type_mpal = 2;
constexpr uint32_t refresh_rate = 0x80126710;    // s32: 50 or 60
constexpr uint32_t video_tv_float = 0x80126714;  // f32 chosen by TV type
constexpr uint32_t video_float_pal = 0x800E808C; // f32 game data
constexpr uint32_t video_float_mpal = 0x800E8094;
constexpr uint32_t video_float_ntsc = 0x800E8098;
constexpr uint32_t video_retrace_buffer = 0x80126720; // 8 messages
constexpr uint32_t video_retrace_queue = 0x80126740;
constexpr uint32_t video_retrace_capacity = 8;
constexpr uint32_t video_mode_record = 0x80126800; // 80 bytes, for framebuffer modes 1 to 3
constexpr uint32_t fb_widths = 0x80126850;         // two s32, per slot
constexpr uint32_t fb_heights = 0x80126858;
constexpr uint32_t fb_addresses = 0x80126860;
constexpr uint32_t fb_current_slot = 0x80126868;
constexpr uint32_t fb_mode_word = 0x8012686C;
constexpr uint32_t fb_blank_frames = 0x80126870;
constexpr uint32_t framebuffer_other = 0x80126874;    // draw framebuffer
constexpr uint32_t framebuffer_draw = 0x80126878;     // display framebuffer
constexpr uint32_t depth_buffer = 0x80126880;         // copy of the depth buffer address
constexpr uint32_t video_slowest_pacing = 0x80126884; // byte
constexpr uint32_t video_fast_frames = 0x801268A8;    // byte
constexpr uint32_t video_pacing = 0x801268A9;         // byte: retraces per frame
constexpr uint32_t video_client = 0x801268B0;         // ScClient, kind 2
constexpr uint32_t depth_buffer_block = 0x800DECF0;   // 64-byte aligned, 0 until allocated
constexpr uint32_t fb_resolutions = 0x800DECFC;       // game data: 8 x {u32 width, u32 height}
constexpr uint32_t vi_game_modes = 0x800E4BB0;        // game data: NTSC, PAL, MPAL (modes 1, 2)
constexpr uint32_t vi_game_modes_hires = 0x800E4CA0;  // game data: NTSC, PAL, MPAL (mode 3)
constexpr uint32_t fb_colour_tag = 0xFFFFFFFF;
constexpr uint32_t video_start_blank_frames = 12;
constexpr uint8_t video_start_slowest_pacing = 3;
constexpr uint8_t video_start_pacing = 2;
constexpr uint32_t video_fast_frames_to_speed_up = 20;
constexpr uint32_t fb_no_swap = 8;

// Graphics tasks.
constexpr uint32_t gfx_boot_ucode = 0x800D8A20;
constexpr uint32_t gfx_boot_ucode_size = 208;
constexpr uint32_t gfx_xbus_ucode = 0x800DAEE0;
constexpr uint32_t gfx_xbus_ucode_data = 0x800EB120;
constexpr uint32_t gfx_fifo_ucode = 0x800D9CF0;
constexpr uint32_t gfx_fifo_ucode_data = 0x800EA920;
constexpr uint32_t gfx_ucode_data_size = 2048;
constexpr uint32_t gfx_variant_reply = 0x800DEA10; // game data
constexpr uint32_t gfx_ring_a_counter = 0x800DEA54;
constexpr uint32_t gfx_ring_b_counter = 0x800DEA58;
constexpr uint32_t gfx_in_flight = 0x800DEA5C;
constexpr uint32_t gfx_rsp_setup_list = 0x800DEA60; // game data: display list
constexpr uint32_t gfx_rdp_setup_list = 0x800DEAA0; // game data: display list
constexpr uint32_t gfx_rsp_stack = 0x80124840;
constexpr uint32_t gfx_rsp_stack_size = 1024;
constexpr uint32_t gfx_fifo_buffer = 0x80124C40;
constexpr uint32_t gfx_fifo_buffer_end = 0x80126440;
constexpr uint32_t gfx_wait_queue = 0x80126440; // capacity 1
constexpr uint32_t gfx_wait_buffer = 0x80126458;
constexpr uint32_t gfx_done_queue = 0x80126478; // capacity 8
constexpr uint32_t gfx_done_buffer = 0x801264B0;
constexpr uint32_t gfx_done_capacity = 8;
constexpr uint32_t gfx_ring_a = 0x801264E0; // two ScTask slots
constexpr uint32_t gfx_ring_b = 0x801265C0;
constexpr uint32_t gfx_task_queue = 0x801266A0; // address of the scheduler queue tasks go to
constexpr uint32_t gfx_yield_buffer = 0x80127770;
constexpr uint32_t gfx_yield_buffer_size = 2560;

// Texture cache, palette store and load lists.
constexpr uint32_t texture_colour_tag = 0x800DED40; // u32 tag of texture allocations (game data)
constexpr uint32_t tex_table_2d = 0x801268C0;       // offset table of section 5
constexpr uint32_t tex_table_3d = 0x801268C4;       // offset table of section 3
constexpr uint32_t tex_cache = 0x801268C8;          // 700 TextureCacheEntry
constexpr uint32_t tex_palettes = 0x801268CC;       // the 640-byte palette store
constexpr uint32_t tex_cache_count = 0x801268D0;    // s32 entries in use, free slots included
constexpr uint32_t tex_count_2d = 0x801268D8;       // s32
constexpr uint32_t tex_count_3d = 0x801268DC;       // s32
constexpr uint32_t tex_palette_used = 0x801268E0;   // s32 bytes of the palette store in use
constexpr uint32_t tex_palette_reuse = 0x801268E4;  // s32: the next load takes the last palette
constexpr uint32_t tex_header_scratch = 0x8012690C; // u32 address of a 40-byte buffer
constexpr uint32_t tex_cache_capacity = 700;
constexpr uint32_t tex_palette_store_size = 640;
constexpr uint32_t tex_scratch_size = 40;
constexpr uint32_t tex_colour_tag = 0xFF00FFFF; // the caches' own blocks
constexpr uint32_t tex_3d_bit = 0x8000;
constexpr int32_t tex_section_3d_data = 2;
constexpr int32_t tex_section_3d_table = 3;
constexpr int32_t tex_section_2d_data = 4;
constexpr int32_t tex_section_2d_table = 5;
constexpr int32_t tex_section_palettes = 14;

// Sprite cache.
constexpr uint32_t sprite_table = 0x801268E8;         // offset table of section 13
constexpr uint32_t sprite_cache = 0x801268EC;         // 100 SpriteCacheEntry
constexpr uint32_t sprite_asset_buffer = 0x801268F0;  // u32 address of a 512-byte buffer
constexpr uint32_t sprite_count = 0x801268F4;         // s32
constexpr uint32_t sprite_cache_count = 0x801268F8;   // s32 entries in use, free slots included
constexpr uint32_t sprite_load_mode = 0x801268FC;     // s32, recorded only
constexpr uint32_t sprite_vertex_write = 0x80126900;  // u32 while a sprite is built
constexpr uint32_t sprite_command_write = 0x80126904; // u32
constexpr uint32_t sprite_triangle_write = 0x80126908;
constexpr uint32_t sprite_texture_map = 0x80126910; // u32 byte per 2D texture, 0 until built
constexpr uint32_t sprite_cache_capacity = 100;
constexpr uint32_t sprite_asset_buffer_size = 512;
constexpr uint32_t sprite_texture_tag = 0x00FF0163;
constexpr int32_t sprite_section_data = 12;
constexpr int32_t sprite_section_table = 13;

// Model cache: 70 (id, ObjectModel) entries, a free-slot list of cache indices, the
// asset tables of the models and their animations and the animation scratch.
constexpr uint32_t model_table = 0x8011DBA0;        // section 28: offsets in section 29
constexpr uint32_t model_cache = 0x8011DBA4;        // 70 cache entries
constexpr uint32_t model_free_slots = 0x8011DBA8;   // 100 s32
constexpr uint32_t model_slots_used = 0x8011DBAC;   // s32 slots handed out
constexpr uint32_t model_count = 0x8011DBB0;        // s32
constexpr uint32_t model_free_count = 0x8011DBB4;   // s32
constexpr uint32_t model_first_anims = 0x8011DBB8;  // section 30: s16 first animation per model
constexpr uint32_t model_anim_table = 0x8011DBBC;   // section 31: offsets in section 32
constexpr uint32_t model_anim_range = 0x8011DBC0;   // s32, 0 = every animation
constexpr uint32_t anim_scratch = 0x8011DBC4;       // 3,072-byte buffer
constexpr uint32_t model_cache_capacity = 70;
constexpr uint32_t model_free_capacity = 100;
constexpr uint32_t anim_scratch_size = 3072;
constexpr uint32_t model_table_colour_tag = 0x00FF00FF;
constexpr uint32_t model_colour_tag = 0xFF0000FF;
constexpr uint32_t model_instance_colour_tag = 0x0000FFFF;
constexpr uint32_t model_normals_colour_tag = 0xFF7F7FFF;
constexpr uint32_t model_inflate_room = 128; // the compressed bytes' room behind the model
constexpr int32_t model_section_table = 28;
constexpr int32_t model_section_data = 29;
constexpr int32_t anim_section_first = 30;
constexpr int32_t anim_section_table = 31;
constexpr int32_t anim_section_data = 32;
// Dynamic lights: one allocation of 172 bytes per light holds the pointer array, the
// records, the shading contributions and their directions.
constexpr uint32_t light_pointers = 0x800DCEC0;
constexpr uint32_t light_records = 0x800DCEC4;
constexpr uint32_t light_capacity = 0x800DCEC8;    // s32
constexpr uint32_t light_live = 0x800DCECC;        // s32
constexpr uint32_t light_contributions = 0x800DCED0;
constexpr uint32_t light_directions = 0x800DCED4;
constexpr uint32_t light_contribution_count = 0x800DCED8; // s32
constexpr uint32_t light_bytes_per_light = 172;
constexpr uint32_t light_colour_tag = 0xFF00FFFF;
constexpr uint32_t level_header_tables = 7; // colour-table addresses in the level header
// Scratch of the object shading: squared distance, then dx, dy, dz (f32).
constexpr uint32_t shading_distance_sq = 0x8011DA40;
constexpr uint32_t shading_delta = 0x8011DA44;
// Materials: the RDP state the display list under construction has reached.
constexpr uint32_t sprite_opaque_flag = 0x800DED44;  // s32
constexpr uint32_t material_flags_sent = 0x80126914; // s32
constexpr uint32_t material_blocked = 0x80126918;    // s32
constexpr uint32_t material_texture = 0x8012691C;    // u32 TextureHeader whose list was called last
constexpr uint32_t material_textured = 0x80126920;   // s16
constexpr uint32_t material_force = 0x80126922;      // s16
constexpr uint32_t material_lighting = 0x80126924;   // s16
// Render-mode tables of the game's data: 16-byte entries of two commands.
constexpr uint32_t rm_textured_no_fog = 0x800DED48;
constexpr uint32_t rm_sprite_0x200 = 0x800DEDC8;
constexpr uint32_t rm_sprite = 0x800DEDE8;
constexpr uint32_t rm_textured_fog = 0x800DEE68;
constexpr uint32_t rm_textured_0x10 = 0x800DF268;
constexpr uint32_t rm_textured_0x800 = 0x800DF368;
constexpr uint32_t rm_untextured_no_fog = 0x800DF468;
constexpr uint32_t rm_untextured_fog = 0x800DF4A8;
constexpr uint32_t rm_lit_0x800 = 0x800DF5A8;
constexpr uint32_t rm_lit = 0x800DF628;
constexpr uint32_t rm_blinking_lights = 0x800DF728;
constexpr uint32_t xlu_list = 0x800DF928;      // game data: display list
constexpr uint32_t xlu_list_late = 0x800DF958; // game data: display list for variants 2 and up
constexpr uint32_t rm_xlu = 0x800DF990;        // three entries

// Cameras: eight records (player views 0-3, then their cutscene cameras) and the
// globals of the view being set up.
constexpr uint32_t cameras = 0x80121040;
constexpr uint32_t camera_count = 8;
constexpr uint32_t cutscene_cameras = 4;               // a view's cutscene camera is its record + 4
constexpr uint32_t screen_layout = 0x80121260;         // s32: 0 one view, 1 two, 2 three, 3 four
constexpr uint32_t active_camera = 0x80121264;         // s32 view index; 4 the full-screen slot
constexpr uint32_t view_count = 0x80121268;            // s32: layout + 1
constexpr uint32_t camera_scratch = 0x80121270;        // ObjTransform used to build matrices
constexpr uint32_t world_origin_slot = 0x80121288;     // s32 matrix slot of mtx_world_origin
constexpr uint32_t sprite_draw_mode = 0x8012128C;      // s32: 0 frame values are fractions of 256
constexpr uint32_t field_of_view = 0x80121290;         // f32 degrees
constexpr uint32_t cutscene_camera_shown = 0x80121294; // byte
constexpr uint32_t sprite_height_adjust = 0x80121295;  // byte, PAL only
constexpr uint32_t shake_offset_flag = 0x80121298;     // s32
constexpr uint32_t camera_zoom_table = 0x800DD868;     // byte per camera record (game data)
constexpr uint32_t far_plane_init = 0x800E762C;        // f32 game data
constexpr uint32_t far_plane_fov = 0x800E7630;
constexpr uint32_t far_plane_reset = 0x800E7634;
constexpr uint32_t default_aspect_bits = 0x3FAAAAAB; // 4/3

// The matrices of the view and the model matrix stack (float 4x4 row-vector matrices
// unless named fixed).
constexpr uint32_t matrix_depth = 0x8012129C;        // s32 current level 0-4
constexpr uint32_t matrix_push_counter = 0x801212A0; // s32 current camera-position entry
constexpr uint32_t matrix_levels_max = 4;
constexpr uint32_t camera_position_x = 0x801212A8; // five f32 per axis: the camera in the
constexpr uint32_t camera_position_y = 0x801212C0; // object space of each push
constexpr uint32_t camera_position_z = 0x801212D8;
constexpr uint32_t perspective_norm = 0x801212EC;     // u16
constexpr uint32_t matrix_level_table = 0x801212F0;   // five u32: the float level addresses
constexpr uint32_t matrix_level_emitted = 0x80121308; // five u32: fixed matrix last emitted per level
constexpr uint32_t matrix_levels = 0x80121320;        // five float matrices
constexpr uint32_t perspective_matrix = 0x80121460;
constexpr uint32_t view_projection = 0x801214A0;
constexpr uint32_t view_matrix = 0x801214E0;
constexpr uint32_t camera_matrix = 0x80121520;
constexpr uint32_t perspective_fixed = 0x80121560;
constexpr uint32_t camera_matrix_fixed = 0x801215A0;
constexpr uint32_t work_matrix = 0x801215E0;
constexpr uint32_t object_view_projection = 0x80121620;      // last object matrix x view-projection
constexpr uint32_t ortho_matrix = 0x800DD828;                // game data
constexpr uint32_t ortho_matrix_height = 0x800DD83C;         // its [1][1]
constexpr uint32_t perspective_view_transform = 0x800DD7F8;  // ObjTransform, game data
constexpr uint32_t perspective_level_transform = 0x800DD810; // ObjTransform, game data
constexpr uint32_t float_matrix_size = 64;
constexpr uint32_t fixed_matrix_size = 64;

// Viewports: four records, the table of 20 Vp records (0-4 perspective views, 5-9
// orthographic views, 10-13 and 15-18 the two buffers of the user views) and the
// user-view buffer flipped once per frame.
constexpr uint32_t viewports = 0x800DD5D4;
constexpr uint32_t viewport_count = 4;
constexpr uint32_t user_view_buffer = 0x800DD6A4; // s32 0 or 1
constexpr uint32_t vp_table = 0x800DD6B8;
constexpr uint32_t vp_ortho_entries = 5;
constexpr uint32_t vp_user_entries = 10;
constexpr uint32_t vp_user_buffer_stride = 5;
constexpr uint32_t billboard_vertex = 0x800DD6A8; // Vertex of the game's data

// Backgrounds and split-screen dividers.
constexpr uint32_t bg_red = 0x800DEA30; // byte each: the background colour
constexpr uint32_t bg_green = 0x800DEA34;
constexpr uint32_t bg_blue = 0x800DEA38;
constexpr uint32_t bg_fill_colour = 0x800DEA3C;    // u32: RGBA 5551 in both halves
constexpr uint32_t bg_row_shift = 0x800DEA40;      // s32 in 10.2 units
constexpr uint32_t bg_texture_a = 0x800DEA44;      // u32 TextureHeader, 0 none
constexpr uint32_t bg_texture_b = 0x800DEA48;      // u32 second row texture, 0 none
constexpr uint32_t bg_chequer_enabled = 0x800DEA4C; // u32
constexpr uint32_t bg_function = 0x800DEA50;       // u32 console address of a game function, 0 none
constexpr uint32_t bg_texture_list = 0x800DEB18;   // game data: display list
constexpr uint32_t bg_chequer_list = 0x800DEB60;   // game data: display list
constexpr uint32_t chequer_colour_1 = 0x801264D0;  // R, G, B, A
constexpr uint32_t chequer_colour_2 = 0x801264D4;
constexpr uint32_t chequer_width = 0x801264D8;  // s32 pixels
constexpr uint32_t chequer_height = 0x801264DC; // s32 pixels

// Textured screen rectangles and screen images.
constexpr uint32_t texrect_list = 0x800DEBA8;        // game data: display list
constexpr uint32_t texrect_scaled_list = 0x800DEBF0; // game data: display list
constexpr uint32_t rm_texrect_opaque = 0x800DEC28;   // game data: 16-byte entries of two commands
constexpr uint32_t rm_texrect_translucent = 0x800DEC68;
constexpr uint32_t screenimage_list = 0x800DF9C0;    // game data: two commands
constexpr uint32_t screenimage_message = 0x800E8220; // game data: debug text of a bad index
constexpr int32_t screenimage_section_data = 10;
constexpr int32_t screenimage_section_table = 11;
constexpr uint32_t screenimage_colour_tag = 0xFFFF;

// Screen transitions.
constexpr uint32_t transition_blocked = 0x800E3730;     // s32
constexpr uint32_t transition_delay = 0x800E3734;       // s32 frames advanced by 0
constexpr uint32_t transition_reverse = 0x800E3738;     // s32 0 or 0x40
constexpr uint32_t transition_state = 0x800E373C;       // s32: 0 none, 1 moving, -1 holding
constexpr uint32_t transition_remaining = 0x800E3740;   // u16 frames of movement
constexpr uint32_t transition_hold = 0x800E3744;        // u16 frames of hold, 0xFFFF for good
constexpr uint32_t transition_duration = 0x800E3748;    // u16
constexpr uint32_t transition_closing = 0x800E374C;     // byte
constexpr uint32_t transition_vertices = 0x800E3750;    // two u32; the first is the pool block
constexpr uint32_t transition_triangles = 0x800E3758;   // two u32
constexpr uint32_t transition_buffer = 0x800E3760;      // s32 0 or 1
constexpr uint32_t transition_kind = 0x8012ACF0;        // s32
constexpr uint32_t transition_colour = 0x8012ACF4;      // R, G, B, A
constexpr uint32_t transition_previous = 0x8012ACF8;    // three s32, 16.16 for the blank kind
constexpr uint32_t transition_colour_step = 0x8012AD04; // three s32 16.16
constexpr uint32_t transition_alpha = 0x8012AD10;       // f32
constexpr uint32_t transition_alpha_step = 0x8012AD14;  // f32
constexpr uint32_t transition_radius = 0x8012AD18;      // two f32: x, y
constexpr uint32_t transition_radius_step = 0x8012AD20; // two f32
constexpr uint32_t transition_radius_target = 0x8012AD28; // two f32
constexpr uint32_t transition_current = 0x8012AD30;     // u32: x, y, alpha f32 per vertex
constexpr uint32_t transition_steps = 0x8012AD34;       // u32
constexpr uint32_t transition_targets = 0x8012AD38;     // u32
constexpr uint32_t transition_vertex_count = 0x8012AD3C; // s32
constexpr uint32_t transition_fill_list = 0x800E3768;   // game data: display list
constexpr uint32_t transition_shape_list = 0x800E3BD8;  // game data: display list
constexpr uint32_t transition_height_pal = 0x800E9888;  // f32 game data
constexpr uint32_t transition_height_other = 0x800E988C; // f32 game data
constexpr uint32_t transition_edge_ratio = 0x800E98AC;  // f32 game data
constexpr uint32_t transition_colour_tag = 0xFFFF00FF;

// Fonts, dialogue boxes and their lines.
constexpr uint32_t font_count = 0x8012ADA0;        // s32
constexpr uint32_t fonts = 0x8012ADA4;             // u32 address of the first Font
constexpr uint32_t dialogue_boxes = 0x8012ADA8;    // u32 address of the eight DialogueBox
constexpr uint32_t dialogue_lines = 0x8012ADAC;    // u32 address of the 64 DialogueTextLine
constexpr uint32_t kerning = 0x8012ADB0;           // s32
constexpr uint32_t dialogue_hook_countdown = 0x8012ADB4; // s8
constexpr uint32_t dialogue_hook_flag = 0x800E3C78;      // u8
constexpr uint32_t text_setup_list = 0x800E3C20;   // game data: display list
constexpr uint32_t rm_glyphs = 0x800E3C58;         // game data: two commands
constexpr uint32_t rm_text_fill = 0x800E3C68;      // game data: two commands
constexpr uint32_t place_values = 0x800E3C7C;      // game data: nine descending s32
constexpr uint32_t frame_bands = 0x800E3CA0;       // game data: five s8 per band
constexpr int32_t font_section = 44;
constexpr uint32_t text_colour_tag = 0xFFFF00FF;   // the box and line block
constexpr uint32_t dialogue_block_size = 0x940;
constexpr uint32_t dialogue_lines_offset = 0x140;
constexpr uint32_t expansion_scratch_size = 256; // a line's text with its number in place of "~"

// Game text, the text box and the subtitles.
constexpr uint32_t text_loaded = 0x800E3C00;       // u8
constexpr uint32_t textbox_display_value = 0x800E3C04; // s16
constexpr uint32_t delayed_text_timer = 0x800E3C08;    // s32 frames, 0: none
constexpr uint32_t delayed_text_entry = 0x800E3C0C;    // s32
constexpr uint32_t subtitles_enabled = 0x800E3C10;     // s32
constexpr uint32_t text_buffer = 0x8012AD40;           // u32: 2,048-byte block
constexpr uint32_t textbox_advance = 0x8012AD44;       // u8
constexpr uint32_t textbox_timer_frames = 0x8012AD45;  // s8 frames left in the second
constexpr uint32_t textbox_timer_seconds = 0x8012AD46; // u8, 0: no timer
constexpr uint32_t textbox_a_allowed = 0x8012AD47;     // u8
constexpr uint32_t textbox_style = 0x8012AD48;         // u8
constexpr uint32_t textbox_shown = 0x8012AD49;         // u8
constexpr uint32_t textbox_first_frame = 0x8012AD4A;   // u8
constexpr uint32_t textbox_page = 0x8012AD4E;          // s16
constexpr uint32_t text_entry_count = 0x8012AD50;      // s16
constexpr uint32_t text_slots = 0x8012AD58;            // two u32
constexpr uint32_t current_text = 0x8012AD60;          // u32
constexpr uint32_t text_slot_next = 0x8012AD64;        // s32
constexpr uint32_t subtitle_opacity = 0x8012AD68;      // s16 0-256
constexpr uint32_t subtitle_fade_speed = 0x8012AD6A;   // s16
constexpr uint32_t subtitle_time = 0x8012AD6C;         // s16 frames left
constexpr uint32_t subtitle_left = 0x8012AD6E;         // s16 each: left, top, right, bottom
constexpr uint32_t subtitle_top = 0x8012AD70;
constexpr uint32_t subtitle_right = 0x8012AD72;
constexpr uint32_t subtitle_bottom = 0x8012AD74;
constexpr uint32_t subtitle_shown = 0x8012AD76;        // s16
constexpr uint32_t subtitle_line_count = 0x8012AD78;   // s16, at most 2
constexpr uint32_t subtitle_lines = 0x8012AD80;        // two u32 line headers
constexpr uint32_t subtitle_buffers = 0x8012AD88;      // two u32
constexpr uint32_t subtitle_read = 0x8012AD90;         // u32
constexpr uint32_t subtitle_buffer_next = 0x8012AD94;  // s32
constexpr int32_t text_table_section = 7;
constexpr int32_t text_data_section = 6;
constexpr uint32_t text_buffer_size = 2048;
constexpr uint32_t text_slot_offsets[2] = {0x80, 0x440};
constexpr uint32_t text_slot_size = 960;
constexpr uint32_t subtitle_block_size = 1920;
constexpr uint32_t text_block_tag = 0x00FF00FF;
constexpr int32_t text_language_stride = 0x55;
constexpr int32_t textbox_box = 1;
constexpr int32_t subtitle_box = 6;

} // namespace game::data

namespace game::external {

// Console OS calls of the graphics core, with the SDK's arguments. Each starts at the
// runtime's library-call routine of the same name.
extern recomp_func_ptr os_vi_set_event;               // (queue, message, retrace interval)
extern recomp_func_ptr os_create_vi_manager;          // (priority)
extern recomp_func_ptr os_vi_set_mode;                // (mode record)
extern recomp_func_ptr os_vi_black;                   // (flag)
extern recomp_func_ptr os_vi_set_special_features;    // (bits)
extern recomp_func_ptr os_vi_swap_buffer;             // (framebuffer)
extern recomp_func_ptr os_vi_get_current_framebuffer; // () -> framebuffer
extern recomp_func_ptr os_vi_get_next_framebuffer;    // () -> framebuffer
extern recomp_func_ptr os_sp_task_load;               // (OSTask)
extern recomp_func_ptr os_sp_task_start_go;           // (OSTask)
extern recomp_func_ptr os_sp_task_yield;              // ()
extern recomp_func_ptr os_sp_task_yielded;            // (OSTask) -> non-zero when it yielded
extern recomp_func_ptr os_dp_set_next_buffer;         // (buffer, 64-bit size)
extern recomp_func_ptr os_dp_get_status;              // () -> status
extern recomp_func_ptr os_dp_set_status;              // (bits)
extern recomp_func_ptr sp_set_status;                 // (bits)
extern recomp_func_ptr os_get_count;                  // () -> count register
extern recomp_func_ptr os_set_int_mask;               // (mask) -> previous mask
extern recomp_func_ptr os_writeback_dcache_all;       // ()

} // namespace game::external

namespace game::gfx {

// Appends one two-word command at the write position held in the word at `list`
// and advances the position by 8.
inline void append(uint8_t* rdram, uint32_t list, uint32_t w0, uint32_t w1) {
    const uint32_t at = recomp::read_u32(rdram, list);
    recomp::write_u32(rdram, at, w0);
    recomp::write_u32(rdram, at + 4, w1);
    recomp::write_u32(rdram, list, at + 8);
}

// The physical address of a console address, as commands carry it (32-bit wrap).
constexpr uint32_t physical(uint32_t address) { return address + 0x80000000u; }

// Appends the dialect's DMA display-list command: the renderer runs the `count`
// commands at `address` (a console address) and goes on after this one.
inline void append_list_call(uint8_t* rdram, uint32_t list, uint32_t count, uint32_t address) {
    append(rdram, list, 0x07u << 24 | (count & 0xFF) << 16 | ((count * 8) & 0xFFF8), physical(address));
}

// Appends a vertex load of `n` vertices (1-32) from the console address `vertices`.
inline void append_vertex_load(uint8_t* rdram, uint32_t list, uint32_t vertices, uint32_t n) {
    append(rdram, list, 0x04000000u | ((((n - 1) << 3) | (vertices & 6)) & 0xFE) << 16 | ((n * 18 + 8) & 0xFFFE),
           physical(vertices));
}

// Appends a command drawing `m` (1-16) triangles from the console address
// `triangles`, textured or not.
inline void append_triangles(uint8_t* rdram, uint32_t list, uint32_t triangles, uint32_t m, bool textured) {
    append(rdram, list, 0x05000000u | ((((m - 1) << 4) | (textured ? 1u : 0u)) & 0xFF) << 16 | ((m << 4) & 0xFFF0),
           physical(triangles));
}

} // namespace game::gfx
