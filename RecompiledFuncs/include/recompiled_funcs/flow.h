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
constexpr uint32_t read_file_shift = 8;  // two bits of file number
constexpr uint32_t write_file_shift = 10; // two bits, shared by the erase
} // namespace request

// The game mode word: 0 in a level, 1 in the front-end menus.
constexpr uint32_t game_mode = 0x80123A6C;

// Controller paks and the rumble driver.
constexpr uint32_t pak_si_queue = 0x80124590; // u32 address of the serial-interface queue
constexpr uint32_t pak_fs = 0x80124598;       // 104-byte SDK pak record per port
constexpr uint32_t pak_fs_size = 104;
constexpr uint32_t cpak_mask = 0x800DE9F8;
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
