// The in-race menus' globals and ROM tables at their console addresses: the pause menu,
// the post-race screens, the results menu, the file select and the cinematic menu's
// arguments. Main game thread only.
#pragma once

#include <cstdint>

namespace game::data::race_menus {

// The pause menu.
constexpr uint32_t pause_option_count = 0x800E0F04;    // s32, 0 = closed
constexpr uint32_t menu_confirm_choice = 0x800E0F08;   // s32: 0 none, 1 yes, 2 no
constexpr uint32_t pause_player = 0x800E0F0C;          // s32
constexpr uint32_t pause_box_colours = 0x800E0F10;     // RGBA per controller port
constexpr uint32_t pause_text_colours = 0x800E0F20;    // RGBA per controller port
constexpr uint32_t pause_option_texts = 0x80127000;    // s32[5] menu-text addresses
constexpr uint32_t racer_portrait_images = 0x800E0FD0; // 10 image lists of 16 bytes
constexpr uint32_t racer_portraits = 10;
constexpr uint32_t portrait_list_size = 16;

// The post-race screens.
constexpr uint32_t postrace_kind = 0x801271E8; // u8
constexpr uint32_t postrace_timer = 0x80127054;
constexpr uint32_t postrace_load_step = 0x80127230;
constexpr uint32_t postrace_option_texts = 0x801271B0; // s32[5]
constexpr uint32_t postrace_option_count = 0x801271D4;
constexpr uint32_t postrace_ghost_option = 0x80127050;
constexpr uint32_t postrace_ghost_timer = 0x80127058;
constexpr uint32_t postrace_message_list = 0x801271DC;
constexpr uint32_t postrace_message_lines = 0x801271E4;
constexpr uint32_t postrace_backdrop = 0x80127178;     // two textures and the value
constexpr uint32_t postrace_record_names = 0x80126930; // course holder, then best-lap holder
constexpr uint32_t postrace_best_lap_name = 0x80126934;
constexpr uint32_t postrace_name_letter = 0x800E1524;
constexpr uint32_t postrace_name_buffer = 0x800E1528;
constexpr uint32_t postrace_name_from_file = 0x800E152C;
constexpr uint32_t postrace_asset_list = 0x800E0F90; // s16, read from index 10
constexpr uint32_t postrace_asset_group = 0x800E0FA4;
constexpr uint32_t postrace_image_group = 0x800E0FC0;
constexpr uint32_t character_portrait_lists = 0x800E1070; // u32 per character
constexpr uint32_t place_labels = 0x800E114C;             // u32 text address per place
constexpr uint32_t lap_table = 0x800E116C;
constexpr uint32_t lap_table_portrait = 0x800E1180;
constexpr uint32_t finish_order_table = 0x800E126C;
constexpr uint32_t finish_order_row_first = 0x800E134C; // row of position p at this - 32 p
constexpr uint32_t record_table = 0x800E13CC;
constexpr uint32_t record_course_time = 0x800E1440;
constexpr uint32_t record_best_lap = 0x800E14A0;
constexpr uint32_t messages_failed = 0x800E0F30;
constexpr uint32_t messages_no_pak = 0x800E0F44;
constexpr uint32_t messages_damaged = 0x800E0F58;
constexpr uint32_t messages_full = 0x800E0F6C;
constexpr uint32_t messages_retry = 0x800E0F84;
constexpr uint32_t messages_saved = 0x800E0F94;
constexpr uint32_t menu_camera_zoom = 0x800DFB18;     // f32
constexpr uint32_t menu_pal_scale_value = 0x800E8AB0; // f32

// The cinematic menu's script and arguments.
constexpr uint32_t cinematic_script = 0x80126D8C;
constexpr uint32_t cinematic_result = 0x80126DC4;
constexpr uint32_t cinematic_confirm = 0x80126DDC;
constexpr uint32_t cinematic_cancel = 0x80126DE4;
constexpr uint32_t cinematic_characters = 0x80126DA4;
constexpr uint32_t cinematic_music_stop = 0x80126DEC;
constexpr int32_t cinematic_asset = 25;

// The file select.
constexpr uint32_t fileselect_copy_mode = 0x80126A24;
constexpr uint32_t fileselect_erase_mode = 0x80126A28;
constexpr uint32_t fileselect_source_file = 0x80126A2C; // also the file to erase
constexpr uint32_t fileselect_dest_file = 0x80126A30;
constexpr uint32_t fileselect_stage = 0x80126A34;
constexpr uint32_t fileselect_naming = 0x80127280;
constexpr uint32_t fileselect_name_letter = 0x800E1530;
constexpr uint32_t fileselect_summaries = 0x80126A40; // three FileSummary of 12 bytes
constexpr uint32_t fileselect_boxes = 0x800E094C;     // three 16-byte boxes
constexpr uint32_t fileselect_layout = 0x800E097C;    // ten s16 offsets from a box
constexpr uint32_t fileselect_empty_names = 0x800E0930;
constexpr uint32_t fileselect_asset_group = 0x800E0918;
constexpr uint32_t fileselect_image_group = 0x800E0924;
constexpr uint32_t fileselect_copy_confirm_text = 0x800E87C4;
constexpr uint32_t fileselect_erase_confirm_text = 0x800E87C8;

constexpr int32_t pause_box = 7;
constexpr int32_t text_centred = -0x8000;
constexpr uint32_t text_flags = 12;
constexpr int32_t sound_refused = 348;

} // namespace game::data::race_menus
