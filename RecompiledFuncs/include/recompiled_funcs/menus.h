// The front end's state (MenuState): the menus' globals at their console addresses, one
// name per address, with the tables the menus fill, and the MenuId dispatch table.
// Where the game's code knows a word under two names, the other one is given beside it.
// Main game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "recomp.h"

namespace game::data::menus {

// Dispatch and shared counters.
constexpr uint32_t menu_current_id = 0x800DF9F0;   // s32 MenuId
constexpr uint32_t menu_choice_timer = 0x800DF9FC; // s32; also menu_exit_timer
constexpr uint32_t menu_flash_counter = 0x8012695C;
constexpr uint32_t menu_input_delay = 0x80126964; // s32; also menu_skip_input
constexpr uint32_t menu_input_delay_next = 0x80126968;
constexpr uint32_t menu_entry_button_mask = 0x80126A10;
constexpr uint32_t menu_entry_flag = 0x80126DC8;   // u8
constexpr uint32_t menu_player_voice = 0x80126DA8; // u32[4] SoundHandle
constexpr uint32_t menu_player_voices = 4;
constexpr int32_t menu_id_count = 29; // ids 0-28 may have a menu
constexpr int32_t menu_id_boot = 26;

// The menu frame's graphics write pointers, copied in and back by menu_loop.
constexpr uint32_t menu_dlist = 0x8012693C;
constexpr uint32_t menu_matrix = 0x80126944;
constexpr uint32_t menu_vertices = 0x8012694C;
constexpr uint32_t menu_triangles = 0x80126950;

// Menu input (five entries: players 0-3, then the taking part players together).
constexpr uint32_t menu_input_pressed = 0x80126D78;   // u32[5]
constexpr uint32_t menu_input_held_prev = 0x80126D90; // u32[5]
constexpr uint32_t menu_input_stick_x = 0x80126DB8;   // s16[5]
constexpr uint32_t menu_input_stick_y = 0x80126DD0;   // s16[5]
constexpr uint32_t menu_input_entries = 5;
constexpr uint32_t menu_input_combined = 4;
constexpr uint32_t menu_reset_held = 0xD000; // A, B and START

// Stick repeat state, s8 per player.
constexpr uint32_t menu_stick_hold_x = 0x801269F4;
constexpr uint32_t menu_stick_hold_y = 0x801269F8;
constexpr uint32_t menu_stick_step_x = 0x801269FC;
constexpr uint32_t menu_stick_step_y = 0x80126A04;
constexpr uint32_t menu_stick_prev_x = 0x80126A08;
constexpr uint32_t menu_stick_prev_y = 0x80126A0C;
constexpr int32_t menu_stick_threshold = 35;
constexpr int32_t menu_stick_repeat = 15; // a hold count above this steps again
constexpr uint32_t menu_players = 4;

// Front-end choices, read by the rest of the game through the accessors.
constexpr uint32_t menu_level_request = 0x800DF9F8;        // s32; also load_chosen_track
constexpr uint32_t menu_title_active = 0x800DFA08;         // s32; also title_entered
constexpr uint32_t menu_second_adventure = 0x800DFA14;     // s32; also adventure_two
constexpr uint32_t menu_tracks_mode = 0x800DFA38;          // s32; also tracks_mode
constexpr uint32_t menu_player_count = 0x800DFA3C;         // s32; also player_count
constexpr uint32_t menu_two_player_adventure = 0x800DFA40; // s32; also two_player_adventure
constexpr uint32_t track_select_position = 0x800DFA48;
constexpr uint32_t menu_save_file_index = 0x800DFA4C; // s32; also save_file_index
constexpr uint32_t menu_requested_level = 0x800DFA54; // s32; also chosen_track
constexpr uint32_t magic_code_flags = 0x800E0318;     // u32; also active_magic_codes
constexpr uint32_t magic_code_unlocked = 0x800E031C;  // u32; also unlocked_magic_codes
constexpr uint32_t racer_count_option = 0x800E0990;
constexpr uint32_t menu_trophy_race_world = 0x800E1568; // s32; also trophy_race_world
constexpr uint32_t player_joined = 0x80126974;          // s8 per player; also charselect_joined
constexpr uint32_t charselect_state = 0x8012697C;       // u8 per port; also charselect_picked
constexpr uint32_t player_character = 0x80126988;     // s8 per player; also charselect_cursor
constexpr uint32_t menu_character_slots = 0x80126990; // s8[8]; also character_slots
constexpr uint32_t character_slot_count = 8;
constexpr uint32_t menu_player_vehicle = 0x80126F80; // s8 per player; also player_vehicle

// Save files and magic codes kept by init_save_data.
constexpr uint32_t menu_save_files = 0x80126AD0; // u32[4]; also save_file_settings
constexpr uint32_t menu_save_file_count = 4;
constexpr uint32_t save_file_head = 0x118;
constexpr uint32_t magic_code_table = 0x801271F0;
constexpr uint32_t magic_code_count = 0x801271F8;
constexpr int32_t magic_code_asset = 65;
constexpr uint32_t menu_colour = 0xFFFFFFFF;

// Menu text. menu_text_table is the asset table's address (the other menus' Parts call
// 0x800DFA20 by that name: they mean the buffer, whose first words are the text addresses).
constexpr uint32_t menu_text_table = 0x800DFA1C;
constexpr uint32_t menu_text_buffer = 0x800DFA20;
constexpr uint32_t menu_text_buffer_size = 0x1400;
constexpr int32_t menu_text_table_section = 9;
constexpr int32_t menu_text_section = 8;

// Menu element drawing.
constexpr uint32_t menu_text_alpha = 0x800DFCE4; // s32; also menu_opacity
constexpr uint32_t menu_tint_r = 0x800DFA24;     // each the first byte of its word; also menu_element_tint
constexpr uint32_t menu_tint_g = 0x800DFA28;
constexpr uint32_t menu_tint_b = 0x800DFA2C;
constexpr uint32_t menu_sprite_flags = 0x800DFA34;
constexpr uint32_t menu_pal_scale = 0x800DF9D4; // f32; also menu_model_scale
constexpr uint32_t menu_keep_object_anim = 0x800DF9E8;

// Menu assets and images. menu_asset_ptrs is also called menu_asset_table by the menus
// that only read it.
constexpr uint32_t menu_asset_table = 0x800DFCD0;   // kind codes, ended by -1
constexpr uint32_t menu_asset_count = 0x800DFCD4;   // s16
constexpr uint32_t menu_assets_loaded = 0x800DFCD8; // s16
constexpr uint32_t menu_images = 0x800DFCDC;        // also menu_element_list
constexpr uint32_t menu_asset_ptrs = 0x80126AF0;    // 128 words
constexpr uint32_t menu_asset_places = 128;
constexpr uint32_t menu_asset_loaded = 0x80126CF0; // u8 per asset
constexpr uint32_t menu_image_defaults = 0x800DFA90;
constexpr uint32_t menu_image_count = 18;
constexpr int32_t menu_asset_section = 18;
constexpr uint32_t menu_images_colour = 0xFF0000FF;

// Image lists (TexRectList entries: texture, s16 x, s16 y) filled from menu assets.
constexpr uint32_t arrow_images = 0x800E099C;   // four lists of 16 bytes
constexpr uint32_t vehicle_images = 0x800E09DC; // car, hovercraft, plane: 24 bytes each

// The EepromSettings word: high half, then low half.
constexpr uint32_t eeprom_settings = 0x801269E8;
constexpr uint32_t eeprom_settings_low = 0x801269EC;
constexpr uint32_t eeprom_language_mask = 0xC;
constexpr uint32_t eeprom_subtitles = 0x02000000;

// Rows, states and counters whose meaning each menu sets.
constexpr uint32_t menu_selection = 0x800DF9E0;     // s32
constexpr uint32_t menu_aux = 0x80126978;           // s32
constexpr uint32_t menu_option_count = 0x80126980;  // s32
constexpr uint32_t menu_option_cursor = 0x80127028; // s32
constexpr uint32_t menu_transition_in = 0x800DFCFC; // TransitionDescriptor
constexpr uint32_t menu_transition_out = 0x800DFCF4;
constexpr uint32_t menu_arrow_down = 0x800E09BC; // the third arrow image list

// Sounds of the menus.
constexpr int32_t sound_menu_chosen = 239;
constexpr int32_t sound_menu_back = 577;
constexpr int32_t sound_menu_move = 235;
constexpr int32_t sound_menu_whoosh = 22;
constexpr uint32_t buttons_a_or_start = 0x9000;
constexpr uint32_t button_b = 0x4000;

// The button pool and the frames.
constexpr uint32_t menu_button_records = 0x801271EC;
constexpr uint32_t menu_button_tris_a = 0x800E232C; // also the pool block
constexpr uint32_t menu_button_tris_b = 0x800E2330;
constexpr uint32_t menu_button_vertices_a = 0x800E2324;
constexpr uint32_t menu_button_vertices_b = 0x800E2328;
constexpr uint32_t menu_button_half = 0x800E2334;
constexpr uint32_t menu_button_count = 0x800E2338;
constexpr uint32_t menu_button_capacity = 0x800E233C;
constexpr uint32_t menu_button_u_scale = 0x800E2340;
constexpr uint32_t menu_button_v_scale = 0x800E2344;
constexpr uint32_t button_triangle_vertices = 0x800E2250; // 10 x 3 u8
constexpr uint32_t button_triangle_corners = 0x800E2270;  // 10 x 3 (column, row) u8 pairs
constexpr uint32_t button_vertex_formulas = 0x800E22AC;   // 20 x 4 s8
constexpr uint32_t button_colour_factors = 0x800E22FC;    // 5 x 4 s16, 8.8 fixed point
constexpr uint32_t frame_side_steps = 0x800E2348;         // 4 x 4 s16
constexpr uint32_t button_setup_list = 0x800E21F0;
constexpr uint32_t button_modes_untextured = 0x800E2220;
constexpr uint32_t button_modes_textured = 0x800E2230;
constexpr uint32_t button_modes_fill = 0x800E2240;

// The shared renderers.
constexpr uint32_t postrace_stage = 0x800DFD14;
constexpr uint32_t postrace_element_list = 0x800DFD18;
constexpr uint32_t postrace_y_offset_2d = 0x800DFD1C;
constexpr uint32_t postrace_y_offset_3d = 0x800DFD20;
constexpr uint32_t postrace_stage_timer = 0x80126DF4;
constexpr uint32_t postrace_enter_frames = 0x80126DF8;
constexpr uint32_t postrace_hold_frames = 0x80126DFC;
constexpr uint32_t postrace_exit_frames = 0x80126E00;
constexpr uint32_t menu_element_skip = 0x80126DF0; // a data word that passes an entry over
constexpr uint32_t missing_controller_timer = 0x800DF9EC;
constexpr int32_t missing_controller_text = 151;

// Name entry.
constexpr uint32_t name_alphabet = 0x800E14EC; // 32 bytes
constexpr uint32_t name_char_text = 0x800E150C;
constexpr uint32_t name_wheel_y = 0x800E1510;
constexpr uint32_t name_text_x = 0x800E1514;
constexpr uint32_t name_text_y = 0x800E1518;
constexpr uint32_t name_text_font = 0x800E151C;
constexpr uint32_t name_length = 0x800E1520;
constexpr uint32_t name_letter_ptr = 0x8012722C;
constexpr uint32_t name_buffer_ptr = 0x80127238;
constexpr uint32_t name_max_length = 0x8012723C;
constexpr uint32_t name_wheel_pos = 0x80127210; // f32
constexpr uint32_t name_done = 0x80127208;
constexpr uint32_t name_stick_dir = 0x801271FC;
constexpr uint32_t name_stick_time = 0x801271F4;
constexpr uint32_t name_wheel_labels = 0x800E87D4; // three 4-byte labels: entries 28, 29, 30
constexpr uint32_t name_wheel_factor = 0x800E8AFC; // f32
constexpr int32_t name_title_text = 8;

// The boot screen and the controller-pak menu.
constexpr uint32_t boot_stage = 0x801271E0;
constexpr uint32_t boot_timer = 0x801271D8;
constexpr uint32_t boot_assets = 0x800DFD44;
constexpr uint32_t boot_logo_images = 0x800DFD5C;
constexpr uint32_t boot_logo_entries = 11;
constexpr uint32_t boot_transition_out = 0x800DFCEC;
constexpr uint32_t pak_menu_requested = 0x800E0314;
constexpr uint32_t pak_error_message = 0x80127188;
constexpr uint32_t pak_error_items = 0x800E0234; // six MenuScreenElements
constexpr uint32_t pak_usable = 0x80126FF0;      // u8 per controller
constexpr uint32_t pak_damaged = 0x80126FF4;
constexpr uint32_t pak_full = 0x80126FF8;
constexpr uint32_t pak_faulty = 0x80126FFC;
constexpr uint32_t pak_full_shown = 0x80127020;
constexpr uint32_t pak_file_strings = 0x80127060; // u32[16]
constexpr uint32_t pak_file_names = 0x801270A0;
constexpr uint32_t pak_file_exts = 0x801270E0;
constexpr uint32_t pak_file_types = 0x80127120; // u8[16]
constexpr uint32_t pak_file_pages = 0x80127130; // u32[16]
constexpr uint32_t pak_free_pages = 0x80127170;
constexpr uint32_t pak_menu_rows = 0x80127174;
constexpr uint32_t pak_delete_countdown = 0x801271D0;
constexpr uint32_t pak_note_format = 0x800E879C;
constexpr uint32_t pak_notes = 16;
constexpr uint32_t pak_string_size = 32;
constexpr int32_t pak_menu_asset = 63;

// The logos and title screens.
constexpr uint32_t logos_timer = 0x801269F0;          // f32 seconds left
constexpr uint32_t logos_text = 0x800E2370;           // the screen's line of text
constexpr uint32_t logos_fade_out = 0x800E2368;       // TransitionDescriptor
constexpr uint32_t logos_fade_pal = 0x800E891C;       // f32: the fade starts below this
constexpr uint32_t logos_fade_ntsc = 0x800E8920;      // f32
constexpr uint32_t logos_outline_in = 0x800E8928;     // f64 K1
constexpr uint32_t logos_outline_out = 0x800E8930;    // f64 K2
constexpr uint32_t logos_text_fade = 0x800E8938;      // f64 K3
constexpr uint32_t title_intro_pending = 0x800DF9D8;  // s32
constexpr uint32_t title_option = 0x800DF9DC;         // s32: 0 start, 1 options
constexpr uint32_t title_demo_index = 0x80126E04;     // s32 byte offset, steps of 3
constexpr uint32_t title_demo_timer = 0x80126E08;     // s16 frames of a timed scene
constexpr uint32_t title_logo_timer = 0x80126E0C;     // s32: 0 hidden, 1-31 growing, 32 landed
constexpr uint32_t title_logo_clock = 0x80126E10;     // f32 seconds since landing
constexpr uint32_t title_demo_table = 0x80126E14;     // misc asset 66, the scene list
constexpr uint32_t title_trail = 0x80126E18;          // 4 x 16 bytes
constexpr uint32_t title_intro_clock = 0x80126E98;    // f32, and a word cleared with it
constexpr uint32_t title_intro_step = 0x80126EA0;     // s32 caption 0-9, 10 over
constexpr uint32_t title_trail_count = 0x800DFF74;    // s32 0-4
constexpr uint32_t title_trail_colours = 0x800DFF78;  // 4 x {r, g, b, a, opacity}
constexpr uint32_t title_intro_table = 0x800DFDBC;    // 10 x 44-byte caption keyframes
constexpr uint32_t title_option_texts = 0x800DFD24;   // u32[], ended by 0
constexpr uint32_t title_scene_fade = 0x800E2388;     // TransitionDescriptor
constexpr uint32_t title_first_voice = 0x800E8940;    // f32 seconds
constexpr uint32_t title_second_voice = 0x800E8944;   // f32 seconds
constexpr uint32_t trackmenu_music_volume = 0x800DFCE0; // s32
constexpr int32_t title_scene_asset = 66;

// The options menu.
constexpr uint32_t options_menu_labels = 0x800DFF90; // u32[], ended by 0

// The audio options.
constexpr uint32_t sound_options_items = 0x800DFFBC; // MenuTextItem[7]
constexpr uint32_t sound_options_lines = 7;
constexpr uint32_t audio_options_assets = 0x800DFFAC;
constexpr uint32_t audio_options_images = 0x800DFFB8;
constexpr uint32_t sound_mode_labels = 0x80126F90; // u32[3]
constexpr uint32_t music_test_label = 0x80126FA0;
constexpr uint32_t sound_options_music_test = 0x800E003C; // s32, kept between visits
constexpr uint32_t sound_options_sfx_volume = 0x800E0040;
constexpr uint32_t sound_options_music_volume = 0x800E0044;
constexpr uint32_t sound_options_mode = 0x800E0048;       // s32 0-2, kept between visits
constexpr uint32_t sound_options_test_sound = 0x80126FBC; // SoundHandle
constexpr uint32_t menu_item_cursor = 0x80127206;         // s16
constexpr uint32_t menu_arrow_knob = 0x800E09AC;          // the second arrow image list

// The save options.
constexpr uint32_t save_menu_entries = 0x80126FCC;      // u32: the 2,560-byte entry block
constexpr uint32_t save_menu_dest_entries = 0x80126FC4; // u32: block + 0x500
constexpr uint32_t save_menu_source_count = 0x80126FC8;
constexpr uint32_t save_menu_dest_count = 0x80126FC0;
constexpr uint32_t save_menu_source_index = 0x80127194;
constexpr uint32_t save_menu_dest_index = 0x801271A4;
constexpr uint32_t save_menu_source_scroll = 0x8012719C; // f32, in entries
constexpr uint32_t save_menu_dest_scroll = 0x801271AC;   // f32
constexpr uint32_t save_menu_labels = 0x80127024;        // u32: the 2,048-byte label buffer
constexpr uint32_t save_menu_labels_size = 0x800;
constexpr uint32_t save_menu_block_size = 0xA00;
constexpr uint32_t save_menu_row_entries = 80;
constexpr uint32_t save_menu_rumble_seen = 0x80126FD0;
constexpr uint32_t save_menu_rumble_now = 0x80126FD4;
constexpr uint32_t save_menu_pak1_mode = 0x80126FD8;
constexpr uint32_t save_menu_pak2_mode = 0x80126FDC;
constexpr uint32_t save_menu_free_notes = 0x80126FE0; // s32[4]
constexpr uint32_t save_menu_rumble_first = 0x8012702C;
constexpr uint32_t ghost_menu_controller = 0x80126A70;
constexpr uint32_t save_menu_assets = 0x800E01F8;
constexpr uint32_t save_menu_image_group = 0x800E022C;
constexpr uint32_t save_menu_images = 0x800E0190; // six TexRectLists of 16 bytes
constexpr uint32_t save_menu_image_count = 6;
constexpr uint32_t save_menu_easing = 0x800E89A4;   // f32
constexpr uint32_t pak_colours = 0x800E004C;        // u32 RGBA per controller
constexpr uint32_t pak_file_separator = 0x800E2390; // u32: the string's address
constexpr uint32_t save_menu_confirm_text = 0x800E8798;
constexpr uint32_t save_message_kind = 0x800E005C;
constexpr uint32_t save_message_pak = 0x800E0060;
constexpr uint32_t save_message_table = 0x800E015C; // u32 per kind
constexpr uint32_t save_message_def = 0x80127030;
constexpr uint32_t save_message_option_count = 0x80127034;
constexpr uint32_t save_message_option = 0x80127038;
constexpr uint32_t save_message_option_lines = 0x80127040; // u32[4]
constexpr uint32_t save_message_option_slots = 4;
constexpr uint32_t save_message_repair_def = 0x800E010C;
constexpr uint32_t save_message_format_def = 0x800E0124;
constexpr uint32_t save_message_rumble_def = 0x800E013C;

// The magic codes and their list.
constexpr uint32_t magic_entry_row = 0x80127200;    // s16
constexpr uint32_t magic_entry_column = 0x80127202; // s16
constexpr uint32_t magic_entry_length = 0x80127204; // s16
constexpr uint32_t magic_entry_result = 0x8012720C; // s16
constexpr uint32_t magic_entry_text = 0x80127218;   // char[20]
constexpr uint32_t magic_entry_size = 20;
constexpr uint32_t magic_option_labels = 0x800E0320; // u32[5]
constexpr uint32_t credits_from_magic_code = 0x800E20CC;
constexpr uint32_t rom_sum = 0x800E2394;
constexpr uint32_t rom_sum_done = 0x800E2398;
constexpr uint32_t magic_list_rows = 0x80127234;
constexpr uint32_t magic_list_codes = 0x80127240; // s16[32]

// The character select.
constexpr uint32_t charselect_picked_count = 0x800DFA00; // s32
constexpr uint32_t charselect_entry_word = 0x800DFA04;   // s32, cleared on entry
constexpr uint32_t caution_shown = 0x800DFA18;           // s32
constexpr uint32_t charselect_ready_text = 0x800E054C;   // char[4], shown once all have picked
constexpr uint32_t charselect_return_mode = 0x800E0550;  // s32
constexpr uint32_t charselect_return_word = 0x800E0554;
constexpr uint32_t charselect_grid = 0x8012696C;            // u32 grid table in use
constexpr uint32_t charselect_music_current = 0x80126954;   // CharselectMusicSlot
constexpr uint32_t charselect_music_previous = 0x80126958;  // CharselectMusicSlot
constexpr uint32_t charselect_music_pending = 0x80126960;   // CharselectMusicSlot
constexpr uint32_t character_grids[4] = {0x800E0350, 0x800E03C0, 0x800E0440, 0x800E04C0};
constexpr uint32_t character_music_channels = 0x800E0334; // 10 x 2 u8
constexpr uint32_t charselect_asset_group = 0x800E0348;
constexpr uint32_t charselect_image_group = 0x800E034C;

// The caution screen and the game select.
constexpr uint32_t caution_elements = 0x800E0558;
constexpr uint32_t gameselect_elements_two = 0x800E0718;
constexpr uint32_t gameselect_elements_three = 0x800E07F8;
constexpr uint32_t gameselect_element_list = 0x80126A00;
constexpr int32_t gameselect_button_asset = 67;

// The track select (MenuId 15) and the adventure track menu (MenuId 5). The words the
// game keeps unnamed in its data (the backdrop textures, the background buffers, the
// empty tile's name) sit in free places of the menus' block.
constexpr uint32_t trackmenu_state = 0x80126D70;        // s32 TrackMenuState
constexpr uint32_t trackmenu_column = 0x80126F88;       // s32 0-5
constexpr uint32_t trackmenu_row = 0x80126F8C;          // s32 world 0-4
constexpr uint32_t trackmenu_scroll_x = 0x80126F9C;     // f32
constexpr uint32_t trackmenu_scroll_y = 0x80126FA4;     // f32
constexpr uint32_t trackmenu_target_x = 0x80126FA8;     // f32
constexpr uint32_t trackmenu_target_y = 0x80126FAC;     // f32
constexpr uint32_t trackmenu_shown_column = 0x80126FB4; // s32, -1 none
constexpr uint32_t trackmenu_shown_row = 0x80126FB8;    // s32
constexpr uint32_t trackmenu_preview_level = 0x80126970;
constexpr uint32_t trackmenu_grid = 0x80126EA8;     // s16[5][6]
constexpr uint32_t menu_chosen_level = 0x800DFA44;  // s32
constexpr uint32_t menu_vehicle_locked = 0x80126F84; // u8 per player
constexpr uint32_t trackmenu_time_trial = 0x800E0994;
constexpr uint32_t trackmenu_adventure_choice = 0x800E0998;
constexpr uint32_t trackmenu_entry_racer_option = 0x80126AE8;
constexpr uint32_t trackmenu_voice_timer = 0x800E0F00;
constexpr uint32_t trackmenu_arrive_sound = 0x800E239C;
constexpr uint32_t trackmenu_active_flag = 0x800E0EFC;
constexpr uint32_t trackmenu_voice_handle = 0x80126DE0;    // SoundHandle
constexpr uint32_t trackmenu_tt_voice_handle = 0x80126DE8; // SoundHandle
constexpr uint32_t postrace_half_width = 0x80126A14;
constexpr uint32_t postrace_half_height = 0x80126A18;
constexpr uint32_t postrace_screen_width = 0x80126A1C;
constexpr uint32_t postrace_screen_height = 0x80126A20;
constexpr uint32_t trophy_race_round = 0x800E156C;
constexpr uint32_t trophy_race_flag = 0x800DF9D0; // byte
constexpr uint32_t trackmenu_tiles = 0x80126EF0;  // nine TrackMenuTiles
constexpr uint32_t world_backdrop_textures = 0x80126E58; // u32[5][2]
constexpr uint32_t trackmenu_bg_triangles = 0x80126E80;  // u32[2]; the first is the block
constexpr uint32_t trackmenu_bg_vertices = 0x80126E88;   // u32[2]
constexpr uint32_t trackmenu_buffer_index = 0x80126E90;
constexpr uint32_t trackmenu_last_world_name = 0x80126E94;
constexpr uint32_t trackmenu_empty_name = 0x800E87C4; // the empty tile's text
constexpr uint32_t trackmenu_confirm_text = 0x800E87CC;
constexpr uint32_t world_backdrop_table = 0x800E0C90; // 6 bytes per world
constexpr uint32_t leave_voice_table = 0x800E0CD8;    // s16 sound per level, -1 none
constexpr uint32_t trackmenu_band_table = 0x800E0DC0; // 5-byte entries
constexpr uint32_t trackmenu_grid_group = 0x800E0D44;  // menu asset group
constexpr uint32_t trackmenu_grid_images = 0x800E0D60; // menu image group
constexpr uint32_t trackmenu_setup_group = 0x800E0D68;
constexpr uint32_t trackmenu_setup_images_group = 0x800E0DB0;
constexpr uint32_t trackmenu_setup_images = 0x800E0A24;
constexpr uint32_t trackmenu_tile_frames = 0x800E0B54; // open, then completed at +0x20
constexpr uint32_t trackmenu_arrow_lists = 0x800E0BF8;
constexpr uint32_t trackmenu_arrow_offsets = 0x800E0C44; // PAL at 0x800E0C54
constexpr uint32_t trackmenu_vehicle_images = 0x800E0BA4; // 12 bytes per vehicle
constexpr uint32_t trackmenu_tt_images = 0x800E0BC8;      // 12 bytes per value
constexpr uint32_t trackmenu_badges = 0x800E0BE0;
constexpr uint32_t trackmenu_badge_places = 0x800E0C08;
constexpr uint32_t trackmenu_vehicle_columns = 0x800E0C30;
constexpr uint32_t trackmenu_racer_layout = 0x800E0C64;
constexpr uint32_t trackmenu_adventure_layout = 0x800E0C80;
constexpr uint32_t trackmenu_staff_mark = 0x800E0B94;
constexpr uint32_t trackmenu_setup_box_images = 0x800E0B34; // then 0x800E0B44
constexpr uint32_t trackmenu_ease_first = 0x800E8A70;       // f64
constexpr uint32_t trackmenu_ease_rest = 0x800E8A78;        // f64
constexpr uint32_t trackmenu_pal_frame_factor = 0x800E8A60; // f64
constexpr uint32_t trackmenu_pal_model_scale = 0x800E8A68;  // f32
constexpr uint32_t trackmenu_pal_setup_scale = 0x800E8A80;  // f32
constexpr uint32_t trackmenu_button_texture = 0x80126BFC;
constexpr uint32_t adventuretrack_group = 0x800E1534;
constexpr uint32_t adventuretrack_images = 0x800E1558;
constexpr uint32_t adventuretrack_records = 0x800E0A54;


// The trophy race's round card (MenuId 20) and rankings (MenuId 21). The round card's
// announcement timer is trackmenu_voice_timer and its sounds leave_voice_table; the
// rankings' pulse, tick timer and state are menu_flash_counter, menu_aux and
// menu_option_count.
constexpr int32_t trophy_round_asset = 26;      // misc asset: 6 s8 levels per world
constexpr uint32_t trophy_round_stride = 6;
constexpr int32_t trophy_rounds = 4;
constexpr uint32_t rankings_racer_count = 0x800E1564;
constexpr uint32_t trophy_race_prev_round = 0x800E1570;
constexpr uint32_t trophy_place_points = 0x800E1584; // s32[8] by place
constexpr uint32_t rankings_asset_group = 0x800E15A4;
constexpr uint32_t rankings_image_group = 0x800E15C0;
constexpr uint32_t rankings_elements = 0x800E15C8; // two titles, then three per row
constexpr uint32_t rankings_layouts = 0x800E1A3C;  // (x table, y table) per racer count; PAL from word 16
constexpr uint32_t rankings_pending_points = 0x80126998; // s32[8] by racer
constexpr uint32_t rankings_place_human = 0x801269B8;    // u8[8]
constexpr uint32_t rankings_sorted_human = 0x801269C0;   // u8[8]
constexpr uint32_t rankings_place_order = 0x801269C8;    // u8[8]
constexpr uint32_t rankings_sorted_order = 0x801269D0;   // u8[8]
constexpr uint32_t trophy_winner_characters = 0x801269D8; // u8[9], ended by 0xFF
constexpr int32_t trophy_cinematic_asset = 31;

// The cinematic menu (MenuId 23).
constexpr uint32_t cinematic_asset_group = 0x800E1CE8;

// The credits (MenuId 25). The scene state, timer, fade and the portrait angle are
// menu_option_count, menu_flash_counter, menu_aux and menu_selection.
constexpr uint32_t credits_fill_list = 0x800E1D00;
constexpr uint32_t credits_asset_group = 0x800E1D58;
constexpr uint32_t credits_image_group = 0x800E1D70;
constexpr uint32_t credits_script = 0x800E1D74; // u16 words: command in the top 4 bits
constexpr uint32_t credits_texts = 0x800E1EB8;        // u32 per text
constexpr uint32_t credits_second_texts = 0x800E2014; // u32 per track line
constexpr uint32_t credits_ending_texts = 0x800E2064; // u32[3]
constexpr uint32_t credits_code_texts = 0x800E2070;   // u32[2]
constexpr uint32_t credits_code_masks = 0x800E2078;   // u32[21]
constexpr uint32_t credits_elements = 0x800E20D0;
constexpr uint32_t credits_script_pos = 0x80127184;
constexpr uint32_t credits_scene = 0x8012718C;
constexpr uint32_t credits_spare_word = 0x80127190;
constexpr uint32_t credits_wait_scene = 0x80127198;
constexpr uint32_t credits_page_running = 0x801271A0;
constexpr uint32_t credits_page_time = 0x801271A8;
constexpr int32_t credits_track_asset = 28;
constexpr int32_t credits_scene_asset = 69;

// The hub characters' dialogue menus (signed bytes unless said otherwise).
constexpr uint32_t dialogue_unused_byte = 0x800DFA58;  // cleared by func_8009D324 only
constexpr uint32_t guide_next_challenge = 0x800DFA5C;  // the hub guide's next result page, 0 for none
constexpr uint32_t npc_dialogue_finished = 0x800DFA60; // 1 from the finish until the box closes
constexpr uint32_t npc_dialogue_done = 0x800DFA64;     // u8 per dialogue kind 0-5
constexpr uint32_t dialogue_option_dimmed = 0x800DFA6C;
constexpr uint32_t tt_status_shown = 0x800E23A8;
constexpr uint32_t dialogue_cursor = 0x80126A78;
constexpr uint32_t dialogue_page = 0x80126A82; // 0: the menu has not opened yet
constexpr uint32_t dialogue_option_count = 0x80126AA4;
constexpr uint32_t dialogue_option_y = 0x80126AAE;
constexpr uint32_t dialogue_option_value = 0x80126AB6;
constexpr int8_t tt_status_page = 4;

// The time-trial host's menu: the saving page's frame count, the page after a good
// save, the message list of the message page, the status page's asset and image groups
// (s16 lists ended by -1) and the four message lists of save results (up to four text
// addresses, ended by 0, in five words).
constexpr uint32_t tt_save_delay = 0x80126938;      // s32
constexpr uint32_t tt_page_after_save = 0x80126940; // s32
constexpr uint32_t tt_message_list = 0x80126948;    // u32
constexpr uint32_t tt_status_assets = 0x800E23AC;
constexpr uint32_t tt_status_images = 0x800E23C0;
constexpr uint32_t tt_save_failed_messages = 0x800E0F30;
constexpr uint32_t tt_pak_full_messages = 0x800E0F44;
constexpr uint32_t tt_no_pak_messages = 0x800E0F58;
constexpr uint32_t tt_bad_pak_messages = 0x800E0F6C;
constexpr uint32_t tt_message_words = 5;

// The ghost data menu (MenuId 24). The pak's six slots as the directory read left them
// and the display list built from them; the scroll, state and pulse are menu_aux,
// menu_option_count and menu_flash_counter.
constexpr uint32_t ghost_slots = 6;
constexpr uint32_t ghost_count = 0x80126A74; // s32
constexpr uint32_t ghost_slot_levels = 0x80126A7C;     // u8[6], 0xFF empty
constexpr uint32_t ghost_slot_characters = 0x80126A84; // u8[6]
constexpr uint32_t ghost_slot_vehicles = 0x80126A8C;   // u8[6]
constexpr uint32_t ghost_slot_times = 0x80126A98;      // u16[6]
constexpr uint32_t ghost_list_levels = 0x80126AA8;     // u8[6]
constexpr uint32_t ghost_list_characters = 0x80126AB0; // u8[6]
constexpr uint32_t ghost_list_vehicles = 0x80126AB8;   // u8[6]
constexpr uint32_t ghost_list_times = 0x80126AC0;      // u16[6]
constexpr uint32_t ghost_list_slots = 0x80126AE0;      // u8[6]
constexpr uint32_t ghost_cursor = 0x80126A38;          // s32
constexpr uint32_t ghost_badge_tiles = 0x800E1ABC;     // five lists of ten 8-byte tiles, 0x58 apart
constexpr uint32_t ghost_badge_images = 0x800E1C74;    // u32 per world
constexpr uint32_t ghost_asset_group = 0x800E1C88;
constexpr uint32_t ghost_image_group = 0x800E1CCC;
constexpr uint32_t ghost_row_layout = 0x800E1CD4;      // s16 (x, y): name, portrait, icon, element, time
constexpr uint32_t ghost_name_outline = 0x800E23A0;    // four s8 (dx, dy)
constexpr uint32_t ghost_element_scale = 0x800E8B00;   // f32
constexpr int32_t ghost_track_order_asset = 28;        // level ids ended by 0xFF

} // namespace game::data::menus

namespace game::menus {

// A menu's init and loop; a null pair is an id without a menu. Later menus fill their rows.
struct MenuEntry {
    recomp_func_ptr init = nullptr; // ()
    recomp_func_ptr loop = nullptr; // (frame delta) -> result
};
extern std::array<MenuEntry, game::data::menus::menu_id_count> menu_table;

} // namespace game::menus
