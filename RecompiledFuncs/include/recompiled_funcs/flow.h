// The game flow's globals: the level tables built at start-up, the live Settings
// record, the bit stream that packs and unpacks the saved forms, the save memory's
// block layout and the rumble driver's state. Main game thread only.
#pragma once

#include <cstdint>

namespace game::data::flow {

// Level tables.
constexpr uint32_t level_names_blob = 0x800DD880;
constexpr uint32_t level_asset_table = 0x801216E0;
constexpr uint32_t level_name_ptrs = 0x801216EC;
constexpr uint32_t level_table_count = 0x801216F0; // s32
constexpr uint32_t world_table_count = 0x801216F4; // s32
constexpr uint32_t world_hub_levels = 0x801216F8;  // s8 per world
constexpr uint32_t level_table = 0x801216FC;       // LevelTableEntry per level
constexpr uint32_t level_type_counts = 0x80121700; // s32[16]
constexpr uint32_t level_type_slots = 16;
constexpr int32_t level_offsets_section = 22;
constexpr int32_t level_headers_section = 23;
constexpr int32_t level_name_offsets_section = 24;
constexpr int32_t level_names_section = 25;
constexpr uint32_t level_table_colour = 0xFFFF00FF;
constexpr int32_t hub_level_type = 5;
constexpr int32_t challenge_type_bit = 0x40;

// Misc assets of the game flow.
constexpr int32_t default_time_records_asset = 23;
constexpr int32_t world_hub_asset = 27; // s8 hub level per world

// The Settings record.
constexpr uint32_t settings_ptr = 0x80123A90;
constexpr uint32_t race_return_record = 0x801217D0;
constexpr uint32_t save_request = 0x800DD8EC;
constexpr uint32_t start_up_save_request = 0x107;
constexpr uint32_t settings_colour = 0xFFFFFFFF;

// The save bit stream: next byte, the byte in hand, the mask of its next bit.
constexpr uint32_t save_bits_ptr = 0x8012476C;
constexpr uint32_t save_bits_byte = 0x80124770;
constexpr uint32_t save_bits_mask = 0x80124774;

// Save memory: 8-byte blocks; three save files of five, the settings word, then the
// best-lap and course-time halves of the record times.
constexpr uint32_t eeprom_block_size = 8;
constexpr uint32_t save_file_blocks = 5;
constexpr uint32_t settings_word_block = 15;
constexpr uint32_t best_lap_blocks_first = 16;
constexpr uint32_t course_blocks_first = 40;
constexpr uint32_t time_half_blocks = 24;
constexpr uint32_t save_file_count = 3;
// The menus' live settings word (64 bits, high word first).
constexpr uint32_t eeprom_settings_word = 0x801269E8;
constexpr uint64_t default_eeprom_settings = 0x0000000003000000;

// The SaveRequest bits.
namespace request {
constexpr uint32_t read_best_laps = 0x001;
constexpr uint32_t read_course_times = 0x002;
constexpr uint32_t read_times = 0x003;
constexpr uint32_t read_file = 0x004;
constexpr uint32_t read_all_files = 0x008;
constexpr uint32_t write_best_laps = 0x010;
constexpr uint32_t write_course_times = 0x020;
constexpr uint32_t write_times = 0x030;
constexpr uint32_t write_file = 0x040;
constexpr uint32_t erase_file = 0x080;
constexpr uint32_t read_settings = 0x100;
constexpr uint32_t write_settings = 0x200;
constexpr uint32_t read_file_shift = 8;   // two bits of file number
constexpr uint32_t write_file_shift = 10; // two bits, shared by the erase
} // namespace request

// The game mode word (read by the host at this address): -1 the intro, 0 in a level,
// 1 the front-end menus, 5 the lock-up report; other values run no mode.
constexpr uint32_t game_mode = 0x80123A6C;
constexpr int32_t mode_intro_id = -1;
constexpr int32_t mode_game_id = 0;
constexpr int32_t mode_menu_id = 1;
constexpr int32_t mode_lockup_id = 5;

// The main game thread's frame.
constexpr uint32_t update_rate = 0x800DD974;       // s32: retraces the previous frame took, 1 to 6
constexpr uint32_t gfx_task_status = 0x800DD8F0;   // u32: the last finished task's status word
constexpr uint32_t skip_task_wait = 0x800DD8FC;    // byte: this frame does not wait for its task
constexpr uint32_t frame_blackout = 0x800DD960;    // byte: 2, 1, 0
constexpr uint32_t controller_status = 0x800DD8F4; // s32: input_init's result, -1 without controllers
constexpr uint32_t intro_frames = 0x80123AA0;      // s32
constexpr uint32_t pak_menu_request = 0x800E0314;  // s32: START held during the intro
constexpr uint32_t reset_latch = 0x80123AE0;       // s32: 1 once the reset notice arrived
constexpr uint32_t reset_queue = 0x80123AC8;       // OSMesgQueue of one message
constexpr uint32_t reset_queue_buffer = 0x80123AC4;
constexpr uint32_t reset_client = 0x80123AB8; // ScClient of kind 3: the reset notice only
constexpr int32_t reset_client_kind = 3;
constexpr uint32_t gfx_task_no_swap = 8; // a task that did not finish its frame
constexpr int32_t max_update_rate = 6;
constexpr uint32_t intro_length = 8;                   // frames before the boot menu and the missing-controller message
constexpr uint32_t game_paused = 0x80123A95;           // byte
constexpr uint32_t menu_level_absent = 0x80123A94;     // byte
constexpr uint32_t level_default_vehicle = 0x80123A98; // s32
constexpr uint32_t ingame_entrance = 0x80123A84;       // s32
constexpr uint32_t ingame_cutscene = 0x80123A88;       // s32

// The current level and the level-return stack.
constexpr uint32_t current_level_id = 0x801216E4;     // s32, after redirection
constexpr uint32_t current_level_header = 0x801216E8; // LevelHeader address
constexpr uint32_t level_is_race_flag = 0x800DD88C;   // s32
constexpr uint32_t adventure_2p_race = 0x800DD888;    // byte
constexpr uint32_t ai_table = 0x80121740;             // address
constexpr uint32_t cutscene_skip_state = 0x800DD8A0;  // byte
constexpr uint32_t hub_vehicle = 0x800DD884;          // s8, -1 none
constexpr uint32_t menu_vehicle_id = 0x80123A9C;      // s32
constexpr uint32_t level_return_depth = 0x800DD898;   // s16: values held, four per entry
constexpr uint32_t level_return_stack = 0x80121748;   // s16[20]
constexpr uint32_t level_return_popped = 0x800DD89C;  // s16
constexpr int32_t level_return_values = 20;
constexpr int32_t ai_offsets_section = 1;
constexpr int32_t ai_tables_section = 0;
constexpr int32_t level_partner_asset = 67; // (level, level instead) byte pairs
constexpr int32_t event_level_asset = 68;   // key event levels of worlds 1-4, then world 0's

// The in-game mode and the level changes.
constexpr uint32_t menu_scene_active = 0x80123A70;     // s32
constexpr uint32_t ingame_map_id = 0x80123A74;         // s32
constexpr uint32_t reload_level_pending = 0x80123A78;  // s32
constexpr uint32_t leave_level_pending = 0x80123A7C;   // s32: 0, 1 to a menu, 2 through the race-return record
constexpr uint32_t ingame_player_code = 0x80123A80;    // s32: players - 1
constexpr uint32_t postrace_screen = 0x80123A96;       // byte, read by the host at this address
constexpr uint32_t pause_lockout = 0x800DD908;         // byte
constexpr uint32_t level_change_timer = 0x800DD904;    // s16
constexpr uint32_t level_change_kind = 0x80123AA4;     // byte
constexpr uint32_t level_change_target = 0x80123AA5;   // byte
constexpr uint32_t unlock_countdown = 0x800DD900;      // byte
constexpr uint32_t rocket_return_pending = 0x800DD90C; // byte
// Transition descriptors (game data).
constexpr uint32_t transition_level_change = 0x800DD98C;
constexpr uint32_t transition_long_level_change = 0x800DD994;
constexpr uint32_t transition_level_unload = 0x800DD964;
constexpr uint32_t transition_unlock_scene = 0x800DD978;

// The frame's double-buffered heaps: two starts each, and the current write pointers.
constexpr uint32_t dl_buffer_index = 0x80123A68; // s32: 0 or 1, the buffer being built
constexpr uint32_t dl_heads = 0x80121770;
constexpr uint32_t dl_current = 0x80121778;
constexpr uint32_t mtx_heads = 0x80121780;
constexpr uint32_t mtx_current = 0x80121788;
constexpr uint32_t vtx_heads = 0x80121790;
constexpr uint32_t vtx_current = 0x80121798;
constexpr uint32_t tri_heads = 0x801217A0;
constexpr uint32_t tri_current = 0x801217A8;
// Game data: four s32 counts each, by player code (players - 1).
constexpr uint32_t dl_command_counts = 0x800DD920;
constexpr uint32_t vtx_counts = 0x800DD930;
constexpr uint32_t mtx_counts = 0x800DD940;
constexpr uint32_t tri_counts = 0x800DD950;
constexpr uint32_t dl_heap_config = 0x80123A8C; // s32: the player code the heaps are sized for
constexpr uint32_t dl_command_capacity = 0x80123AA8;
constexpr uint32_t mtx_capacity = 0x80123AAC;
constexpr uint32_t tri_capacity = 0x80123AB0;
constexpr uint32_t vtx_capacity = 0x80123AB4;
constexpr int32_t dl_heap_start_code = 3;
constexpr uint32_t dl_command_size = 8;
constexpr uint32_t mtx_size = 64;
constexpr uint32_t vtx_size = 10;
constexpr uint32_t tri_size = 16;
constexpr uint32_t dl_heap_colours[2] = {0xFF0000FF, 0xFFFF00FF};
// The commands that close every list: full sync, then end of list.
constexpr uint32_t dl_full_sync = 0xE9000000;
constexpr uint32_t dl_end = 0xB8000000;

// Controller paks and the rumble driver.
constexpr uint32_t pak_si_queue = 0x80124590; // u32 address of the serial-interface queue
constexpr uint32_t pak_fs = 0x80124598;       // 104-byte SDK pak record per port
constexpr uint32_t pak_fs_size = 104;
constexpr uint32_t cpak_mask = 0x800DE9F8;
constexpr uint32_t pak_file_list_buffer = 0x800DE9B0; // u32 block of the last file list's names, 0 none
constexpr uint32_t pak_charset = 0x800DE9B4;          // 66 bytes: pak character code to ASCII
constexpr uint32_t rumble_states = 0x80124738; // RumbleState per port
constexpr uint32_t rumble_effect_table = 0x80124760;
constexpr uint32_t rumble_armed = 0x80124764;
constexpr uint32_t rumble_pak_mask = 0x80124765;
constexpr uint32_t rumble_active_mask = 0x80124766;
constexpr uint32_t rumble_motor_mask = 0x80124767;
constexpr uint32_t rumble_probe_timer = 0x80124768; // s32
constexpr uint32_t rumble_stop_frames = 0x800DE9FC; // s32
constexpr uint32_t rumble_enabled = 0x800DEA00;     // s32
constexpr uint32_t rumble_scale = 0x800E7D70;       // f64 K
constexpr uint32_t rumble_low = 0x800E7D78;         // f64
constexpr uint32_t rumble_high = 0x800E7D80;        // f64
constexpr int32_t rumble_effects_asset = 19;
constexpr int32_t rumble_effect_count = 19;

} // namespace game::data::flow
