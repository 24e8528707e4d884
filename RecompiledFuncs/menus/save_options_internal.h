// What the save options' lists, state machine and drawing share: the entry kinds, the
// states of the menu and the kinds of a pak status. Main game thread only.
#pragma once

#include <cstdint>

namespace game::menus::save_menu {

// SaveMenuEntryKind.
constexpr uint8_t kind_cartridge_file = 1;
constexpr uint8_t kind_cartridge_times = 2;
constexpr uint8_t kind_pak_game = 3;
constexpr uint8_t kind_pak_times = 4;
constexpr uint8_t kind_pak_ghost = 5;
constexpr uint8_t kind_pak_other = 6;
constexpr uint8_t kind_erase = 7;
constexpr uint8_t kind_pak_room = 8;
constexpr uint8_t kind_ghost_viewer = 9;
constexpr uint8_t kind_cartridge_data = 10;

// SaveMenuState: the low 3 bits, and bit 3 while a message is open.
constexpr int32_t state_leaving = 0;
constexpr int32_t state_waiting = 1;
constexpr int32_t state_listing_sources = 2;
constexpr int32_t state_choosing_source = 3;
constexpr int32_t state_listing_dests = 4;
constexpr int32_t state_choosing_dest = 5;
constexpr int32_t state_confirming = 6;
constexpr int32_t state_writing = 7;
constexpr int32_t state_mask = 7;
constexpr int32_t state_message = 8;

// Kinds of a pak status (the controller is in bits 30-31), and the menu's own.
constexpr uint32_t pak_fine = 0;
constexpr uint32_t pak_none = 1;
constexpr uint32_t pak_repair = 2;
constexpr uint32_t pak_format = 3;
constexpr uint32_t pak_changed = 5;
constexpr uint32_t pak_rumble = 7;
constexpr uint32_t pak_rumble_removed = 8;
constexpr uint32_t pak_error = 9;
constexpr uint32_t pak_adventure_locked = 10;
constexpr uint32_t pak_kinds = 10;

constexpr uint32_t pak_kind(uint32_t status) { return status & 0x3FFFFFFF; }
constexpr uint32_t pak_controller(uint32_t status) { return status >> 30; }
constexpr uint32_t pak_status(uint32_t controller, uint32_t kind) { return controller << 30 | kind; }

constexpr uint32_t cartridge_files = 3;
constexpr uint32_t dest_offset = 0x500;
constexpr uint32_t image_list_size = 16;
// Settings bits the erases clear: the staff-ghost bits 4-23 with the times, and bits
// 0-1 besides with the other data (the language bits 2-3 stay).
constexpr uint32_t times_settings_bits = 0xFFFFF0;
constexpr uint32_t data_settings_bits = 0xFFFFF3;

} // namespace game::menus::save_menu
