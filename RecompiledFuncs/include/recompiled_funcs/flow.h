// The game flow's globals: the level tables built at start-up, the live Settings
// record and the bit stream that packs and unpacks the saved forms. Main game thread
// only.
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

} // namespace game::data::flow
