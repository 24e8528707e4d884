// The in-race HUD's globals (HudState) at their console addresses and the HUD tables
// the game's initialised data holds (element templates, layout tables, option bytes,
// sound channels and factors). The element and sound-channel records are in
// game_records.h. Main game thread only.
#pragma once

#include <cstdint>

namespace game::data::hud {

// HudState.
constexpr uint32_t hud_minimap_fade = 0x80127290; // s8
constexpr uint32_t hud_minimap_fade_request = 0x80127291;
constexpr uint32_t hud_hidden = 0x80127292;
constexpr uint32_t hud_minimap_fade_flags = 0x80127293;
constexpr uint32_t hud_race_start_stage = 0x80127294; // s8
constexpr uint32_t hud_pal_stretch = 0x80127295;
constexpr uint32_t hud_asset_idle_frames = 0x80127298; // u32 address of a byte per asset
constexpr uint32_t hud_current_elements = 0x8012729C;
constexpr uint32_t hud_element_sets = 0x801272A0; // u32[4]
constexpr uint32_t hud_asset_table = 0x801272B0;
constexpr uint32_t hud_assets = 0x801272B4; // u32 address of a word per asset
constexpr uint32_t hud_asset_count = 0x801272B8;
constexpr uint32_t hud_dlist = 0x801272BC;
constexpr uint32_t hud_matrix = 0x801272C0;
constexpr uint32_t hud_vertices = 0x801272C4;
constexpr uint32_t hud_viewport = 0x801272C8;
constexpr uint32_t hud_layout = 0x801272CC;
constexpr uint32_t hud_input_port = 0x801272D0;
constexpr uint32_t hud_minimap_width = 0x801272DC;
constexpr uint32_t hud_minimap_height = 0x801272E0;
constexpr uint32_t hud_slide_x = 0x801272E4;
constexpr uint32_t hud_bounce_x = 0x801272E8;
constexpr uint32_t hud_bounce_angle = 0x801272EC;     // u16
constexpr uint32_t hud_bounce_amplitude = 0x801272F0; // f32
constexpr uint32_t hud_in_place = 0x801272F4;
constexpr uint32_t hud_slide_done = 0x801272F5;
constexpr uint32_t hud_time_blink_hidden = 0x801272F6;
constexpr uint32_t hud_viewport_count = 0x801272F7;
constexpr uint32_t hud_wrong_way_second_voice = 0x801272F8;
constexpr uint32_t hud_engine_rev_handle = 0x801272FC;
constexpr uint32_t hud_voice_handle = 0x80127300;
constexpr uint32_t hud_balloon_sound_handle = 0x80127304;
constexpr uint32_t hud_stopwatch_last_voice = 0x80127308; // u16
constexpr uint32_t hud_stopwatch_reaction_timer = 0x8012730C;
constexpr uint32_t hud_ghost_comment_timer = 0x80127310;
constexpr uint32_t hud_minimap_colour = 0x80127314; // red, green, blue
constexpr uint32_t hud_minimap_x = 0x80127318;
constexpr uint32_t hud_minimap_y = 0x8012731C;
constexpr uint32_t hud_level_header = 0x80127320;
constexpr uint32_t hud_stopwatch_voice_range = 0x80127324; // then five more stopwatch bytes
constexpr uint32_t hud_stopwatch_texture2 = 0x80127325;
constexpr uint32_t hud_stopwatch_texture = 0x80127326;
constexpr uint32_t hud_stopwatch_anim = 0x80127327;
constexpr uint32_t hud_stopwatch_anim_bounce = 0x80127328;
constexpr uint32_t hud_stopwatch_anim_step = 0x80127329;
constexpr uint32_t hud_wrong_way_voice_timer = 0x8012732C;
constexpr uint32_t hud_restore_sound_limit = 0x80127330;
constexpr uint32_t hud_staff_ghost = 0x80127331;
constexpr uint32_t hud_delayed_sound_timer = 0x80127334; // s32
constexpr uint32_t hud_delayed_sound_owner = 0x80127338; // s32
constexpr uint32_t hud_delayed_sound_id = 0x8012733C;    // u16
constexpr uint32_t hud_texture_batch = 0x80127340;       // 128 TexRectList entries
constexpr uint32_t hud_texture_batch_count = 0x80127740;
constexpr uint32_t hud_texture_batch_places = 128;
constexpr uint32_t hud_settings = 0x80127744;
constexpr uint32_t hud_silver_coin_race = 0x80127748;
constexpr uint32_t hud_multiplayer_finish = 0x80127749;
constexpr uint32_t hud_player_two_started = 0x8012774A;
constexpr uint32_t hud_minimap_fade_max = 0x8012774B;
constexpr uint32_t hud_pak_message_x = 0x8012774C;
constexpr uint32_t hud_pak_message_y = 0x80127750;
constexpr uint32_t hud_colour_cycle = 0x80127754;

// Tables and factors of the initialised data (ROM values).
constexpr uint32_t hud_element_templates = 0x800E23E4;  // HudElement[59]
constexpr uint32_t hud_layout_two_player = 0x800E2B44;  // {s16 element, x, y}, element -1 ends
constexpr uint32_t hud_layout_four_player = 0x800E2C04; // {s16 element, x left, y, x right}
constexpr uint32_t hud_sound_channels = 0x800E2CF0;     // two HudSoundChannel records
constexpr uint32_t hud_course_arrows_enabled = 0x800E2D10;
constexpr uint32_t hud_player_option = 0x800E2D14; // byte[4][4]
constexpr uint32_t hud_setting_table = 0x800E2D24; // s8[5]; byte 4 keeps the two-player choice
constexpr uint32_t hud_lap_time_colours = 0x800E2D2C; // u32 RGBA per lap
constexpr uint32_t hud_course_arrows_timer = 0x800E2D38;
constexpr uint32_t hud_racer_colours = 0x800E2D3C; // {red, green, blue} per character
constexpr uint32_t hud_staff_ghost_colour = hud_racer_colours + 3 * 8;
constexpr uint32_t hud_texture_colour = 0x800E2DB4;
constexpr uint32_t hud_top_speed = 0x800E2DB8;         // f32
constexpr uint32_t hud_last_place_text = 0x800E2DCC;
constexpr uint32_t hud_pak_message_lines = 0x800E8BD0; // three text addresses per message code
constexpr uint32_t hud_finish_total_label = 0x800E8C18;
constexpr uint32_t hud_finish_best_label = 0x800E8C20;
constexpr uint32_t hud_treasure_step_back = 0x800E8C98; // f32
constexpr uint32_t hud_pal_eggs_row = 0x800E8CA8;       // f64
constexpr uint32_t hud_pal_battle_row = 0x800E8CB0;     // f64
constexpr uint32_t hud_pal_time_factor = 0x800E8CB8;    // f64
constexpr uint32_t hud_pal_finish_y_two = 0x800E8CD8;   // f64
constexpr uint32_t hud_pal_finish_y_four = 0x800E8CE0;  // f64
constexpr uint32_t hud_pal_eggs_quarter_y = 0x800E8D20; // f64
constexpr uint32_t hud_pal_battle_quarter_y = 0x800E8D28; // f32
constexpr uint32_t hud_pal_treasure_row = 0x800E8D38;   // f64
constexpr uint32_t hud_pal_treasure_quarter_y = 0x800E8D40; // f64
constexpr uint32_t hud_pal_minimap_y = 0x800E8D48;      // f64
constexpr uint32_t hud_battle_marker_low = 0x800E8D50;  // f32
constexpr uint32_t hud_battle_marker_high = 0x800E8D54; // f32
constexpr uint32_t hud_multiplayer_scale = 0x800E8C28; // f64
constexpr uint32_t hud_pal_y_scale = 0x800E8C68;       // f64
constexpr uint32_t hud_two_player_x_50 = 0x800E8C38;   // f32, then elements 51 and 54
constexpr uint32_t hud_two_player_x_51 = 0x800E8C3C;
constexpr uint32_t hud_two_player_x_54 = 0x800E8C40;
constexpr uint32_t hud_speedometre_limit = 0x800E8CC0;  // f32
constexpr uint32_t hud_weapon_growth = 0x800E8D00;      // f64
constexpr uint32_t hud_weapon_pulse_angle = 0x800E8D08; // f64
constexpr uint32_t hud_weapon_pulse = 0x800E8D10;       // f64
constexpr uint32_t hud_weapon_shrink = 0x800E8D18;      // f64
constexpr uint32_t hud_pal_text_y_scale = 0x800E8D58;   // f32, asset 53 on PAL
constexpr uint32_t hud_pal_stretch_y = 0x800E8D60;      // f64

// Sizes and the values the HUD's code gives.
constexpr uint32_t hud_set_elements = 59;
constexpr uint32_t hud_set_size = 59 * 32; // 1888
constexpr uint32_t hud_sets = 4;
constexpr uint32_t hud_layout_table_limit = 59; // entries read of one layout table
constexpr int32_t hud_asset_section = 17;
constexpr uint32_t hud_pool_colour = 0xFFFF;
constexpr int32_t hud_colour_cycle_asset = 58;
constexpr uint32_t hud_white_batched = 0xFFFFFFFE; // the texture colour that batches

// Kinds of an asset-table entry (bits 15-14) and its id (bits 13-0).
constexpr uint32_t hud_kind_mask = 0xC000;
constexpr uint32_t hud_kind_model = 0x0000;
constexpr uint32_t hud_kind_object = 0x4000;
constexpr uint32_t hud_kind_sprite = 0x8000;
constexpr uint32_t hud_kind_texture = 0xC000;
constexpr uint32_t hud_id_mask = 0x3FFF;

} // namespace game::data::hud
