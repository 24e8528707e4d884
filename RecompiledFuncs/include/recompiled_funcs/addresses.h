// Console addresses of the game data these functions use. The tables and constants
// are part of the game's data segment, which the ROM supplies at run time: code reads
// them at these addresses and never carries copies.
#pragma once

#include <cstdint>

namespace game::data {

// Random generator.
constexpr uint32_t rng_seed = 0x800DD9A4;       // s32 state
constexpr uint32_t rng_seed_saved = 0x800DD9A8; // s32 saved state

// Quarter-wave sine table: 1,025 u16, entry i = sin(i/1024 of a quarter turn) * ~32767.
constexpr uint32_t sine_table = 0x800DD9AC;
// Arctangent table: 1,025 u16, entry i = the 16-bit angle of atan(i/1024).
constexpr uint32_t arctan_table = 0x800DE1AE;
constexpr uint32_t trig_table_entries = 1025;

// SDK perspective and trigonometry constants (doubles unless noted).
constexpr uint32_t gu_deg_to_rad = 0x800E9BC0;
constexpr uint32_t cosf_coef_p1 = 0x800E9D48;
constexpr uint32_t cosf_coef_p2 = 0x800E9D50;
constexpr uint32_t cosf_coef_p3 = 0x800E9D58;
constexpr uint32_t cosf_coef_p4 = 0x800E9D60;
constexpr uint32_t cosf_inv_pi = 0x800E9D68;
constexpr uint32_t cosf_pi_high = 0x800E9D70;
constexpr uint32_t cosf_pi_low = 0x800E9D78;
constexpr uint32_t cosf_zero = 0x800E9D80; // f32
constexpr uint32_t sinf_coef_p1 = 0x800E9D98;
constexpr uint32_t sinf_coef_p2 = 0x800E9DA0;
constexpr uint32_t sinf_coef_p3 = 0x800E9DA8;
constexpr uint32_t sinf_coef_p4 = 0x800E9DB0;
constexpr uint32_t sinf_inv_pi = 0x800E9DB8;
constexpr uint32_t sinf_pi_high = 0x800E9DC0;
constexpr uint32_t sinf_pi_low = 0x800E9DC8;
constexpr uint32_t sinf_zero = 0x800E9DD0; // f32
constexpr uint32_t trig_qnan = 0x800E9E40; // f32 quiet not-a-number

// Boot and the game's threads.
constexpr uint32_t game_bss_start = 0x800EC4E0; // uninitialised data, cleared at boot
constexpr uint32_t game_bss_end = 0x8012D9B0;   // exclusive; the main pool starts here
constexpr uint32_t boot_stack_top = 0x80121040;
constexpr uint32_t idle_thread = 0x8011FCE0; // thread record, id 1
constexpr uint32_t idle_thread_stack = 0x8011DCD0;
constexpr uint32_t main_thread = 0x8011FE90; // thread record, id 3
constexpr uint32_t main_thread_stack = 0x8011FCD8;
constexpr uint32_t main_stack_guard_low = 0x8011DCD8;  // u64 counter, lowest 8 bytes of the stack
constexpr uint32_t main_stack_guard_high = 0x8011FCD8; // u64 counter, at the stack's top address
constexpr uint32_t stack_overrun_message = 0x800E7460;

// Interrupt control.
constexpr uint32_t gIntDisFlag = 0x800DD9A0; // s8: the critical section masks interrupts while non-zero

// Fault watcher and lock-up screen.
constexpr uint32_t fault_thread = 0x80129BA0; // thread record of thread 0; its stack grows down from here
constexpr uint32_t fault_queue = 0x80129D50;
constexpr uint32_t fault_queue_messages = 0x80129D68; // 8 messages
constexpr uint32_t pi_command_queue = 0x80129DA8;
constexpr uint32_t pi_command_messages = 0x80129D88;   // 8 messages
constexpr uint32_t object_stack_trace = 0x8012A570;    // three s32, -1 when empty
constexpr uint32_t lockup_report_record = 0x80129DC0;  // 432 bytes read back
constexpr uint32_t lockup_report_stack = 0x80129F70;   // 512 bytes read back
constexpr uint32_t lockup_report_history = 0x8012A170; // 1,024 bytes read back
constexpr uint32_t lockup_state = 0x800E35B0;          // s32: -1 unchecked, 0 no report, 1 report
constexpr uint32_t lockup_page = 0x800E35B4;           // s32
constexpr uint32_t lockup_frames = 0x800E35B8;         // s32
constexpr uint32_t lockup_trace_labels = 0x800E35BC;   // three u32 string addresses
constexpr uint32_t object_trace_index = 0x800DCC70;    // s32: the next history entry to write
constexpr uint32_t object_trace_ring = 0x8011B1A0;     // 128 s16
constexpr uint32_t object_trace_entries = 128;

// Memory pools.
constexpr uint32_t memory_pools = 0x80123B00;               // 4 MemoryPool entries of 16 bytes
constexpr uint32_t memory_pool_last_index = 0x80123B40;     // s32, -1 before the main pool exists
constexpr uint32_t mempool_free_queue_entries = 0x80123B48; // 256 entries of 8 bytes
constexpr uint32_t mempool_free_queue_count = 0x80124348;   // s32
constexpr uint32_t mempool_free_delay = 0x8012434C;         // s32 frames
constexpr uint32_t memory_pool_capacity = 4;
constexpr uint32_t mempool_free_queue_capacity = 256;
constexpr uint32_t main_pool_start = 0x8012D9B0;
constexpr uint32_t main_pool_end = 0x80400000;
constexpr int32_t main_pool_slots = 1600;

// SDK formatted output.
constexpr uint32_t printf_qualifier_chars = 0x800E9C40; // "hlL"
constexpr uint32_t printf_flag_chars = 0x800E9C44;      // " +-#0"
constexpr uint32_t printf_flag_bits = 0x800E9C4C;       // s32 per flag character
constexpr uint32_t printf_spaces = 0x800E4E50;          // 32 spaces
constexpr uint32_t printf_zeros = 0x800E4E74;           // 32 zeros
constexpr uint32_t printf_digits_lower = 0x800E4EB0;
constexpr uint32_t printf_digits_upper = 0x800E4EC4;
constexpr uint32_t ldtob_powers = 0x800E9DE0;     // nine doubles 10^(2^i)
constexpr uint32_t ldtob_nan_text = 0x800E9E28;   // three characters
constexpr uint32_t ldtob_inf_text = 0x800E9E2C;   // three characters
constexpr uint32_t ldtob_zero_digit = 0x800E9E30; // "0"
constexpr uint32_t ldtob_1e8 = 0x800E9E38;        // double

// The game's own formatter.
constexpr uint32_t sprintf_spacing_codes = 0x800E3480; // s32 flag: marker bytes on
constexpr uint32_t itoa_digits_lower = 0x800E9180;
constexpr uint32_t itoa_digits_upper = 0x800E91A8;
constexpr uint32_t sprintf_empty_text = 0x800E91D0;   // ""
constexpr uint32_t sprintf_null_string = 0x800E91D4;  // six characters for a null 's'
constexpr uint32_t sprintf_null_pointer = 0x800E91DC; // five characters for a null 'p'
constexpr uint8_t sprintf_numeric_open = 0x84;
constexpr uint8_t sprintf_field_close = 0x83;
// Console memory ends here: an unbounded formatter call stops before it.
constexpr uint32_t rdram_end = 0x80800000;

// On-screen debug text.
constexpr uint32_t debug_text_fonts = 0x80128260;       // three TextureHeader addresses
constexpr uint32_t debug_text_x = 0x8012826C;           // u16
constexpr uint32_t debug_text_y = 0x8012826E;           // u16
constexpr uint32_t debug_text_box_left = 0x80128270;    // u16
constexpr uint32_t debug_text_box_top = 0x80128272;     // u16
constexpr uint32_t debug_text_fixed_width = 0x80128274; // s32
constexpr uint32_t debug_text_pass = 0x80128278;        // s32: 0 boxes, 1 glyphs
constexpr uint32_t debug_text_left_margin = 0x8012827C; // s32
constexpr uint32_t debug_text_top_margin = 0x80128284;  // s32
constexpr uint32_t debug_text_loaded_font = 0x8012828C; // s32, -1 for none
constexpr uint32_t debug_text_fb_width = 0x80128290;    // u16
constexpr uint32_t debug_text_fb_height = 0x80128292;   // u16
constexpr uint32_t debug_text_queue = 0x80128298;       // 2304 bytes
constexpr uint32_t debug_text_queue_size = 2304;
constexpr uint32_t debug_text_queue_limit = 2048;        // new text refused beyond this
constexpr uint32_t debug_text_write = 0x80128B98;        // console address of the next free byte
constexpr uint32_t debug_text_glyphs = 0x800E3484;       // 64 bytes per font: first, last column
constexpr uint32_t debug_text_render_state = 0x800E3548; // display list
constexpr uint32_t mempool_tag_formats = 0x800E7AB8;     // nine format strings, word-aligned

} // namespace game::data
