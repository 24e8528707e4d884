// The game's platform layer for data and input: the ROM asset tables and the chunked
// cartridge DMA under its lock, the inflate of compressed assets, the background
// loading thread and the per-frame controller read. All state lives at fixed console
// addresses; the host side only keeps the inflate's range limits and last error.
//
// Threads: these functions run on the console thread that calls them (the main game
// thread and the background-loading thread). Only one console thread runs at a time,
// which is what the shared DMA request record and the inflate's global state rely on.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace game::data {

// Asset tables and DMA.
constexpr uint32_t asset_pi_command_queue = 0x801247F8; // OSMesgQueue, 16 messages
constexpr uint32_t asset_pi_command_messages = 0x801247B8;
constexpr int32_t asset_pi_command_capacity = 16;
constexpr uint32_t dma_reply_queue = 0x801247A0; // OSMesgQueue, 1 message
constexpr uint32_t dma_reply_message = 0x80124798;
constexpr uint32_t dma_request = 0x80124780; // the I/O request record of every transfer
constexpr uint32_t dma_lock_queue = 0x80124818;
constexpr uint32_t dma_lock_message = 0x80124810;
constexpr uint32_t asset_master_table = 0x80124830; // u32 address of the table's copy
constexpr uint32_t asset_master_table_rom = 0xED0E0;
constexpr uint32_t asset_master_table_size = 208; // 52 words
constexpr uint32_t asset_area_rom = 0xED1B0;
constexpr uint32_t dma_chunk_size = 0x5000;
constexpr int32_t asset_pi_manager_priority = 150;
constexpr uint32_t asset_colour_tag = 0x7F7F7FFF;
constexpr uint32_t asset_scratch_colour_tag = 0xFFFFFFFF;

// Inflate.
constexpr uint32_t gzip_work_area = 0x800E3CF0;     // u32 address of the Huffman-table work area
constexpr uint32_t gzip_header_buffer = 0x800E3CF4; // u32 address of a 16-byte buffer
constexpr uint32_t gzip_input = 0x800E3CF8;         // u32 next byte to read
constexpr uint32_t gzip_output = 0x800E3CFC;        // u32 next byte to write
constexpr uint32_t gzip_bit_buffer = 0x8012B090;
constexpr uint32_t gzip_bit_count = 0x8012B094;
constexpr uint32_t gzip_entries_used = 0x8012B098;
constexpr uint32_t gzip_work_area_size = 10240;
constexpr uint32_t gzip_work_entries = gzip_work_area_size / 8;
constexpr uint32_t gzip_colour_tag = 0x000000FF;
constexpr uint32_t gzip_header_size = 5;
// RFC 1951 constant tables in the game's data segment.
constexpr uint32_t gzip_code_length_order = 0x800E9940; // 19 bytes
constexpr uint32_t gzip_length_bases = 0x800E9954;      // 31 halfwords
constexpr uint32_t gzip_length_extra = 0x800E9992;      // 31 bytes
constexpr uint32_t gzip_distance_bases = 0x800E99B2;    // 30 halfwords
constexpr uint32_t gzip_distance_extra = 0x800E99EE;    // 30 bytes
constexpr uint32_t gzip_masks = 0x800E9A0C;             // 17 halfwords, 2^n - 1

// Background loading.
constexpr uint32_t bgload_queue = 0x8012B260; // OSMesgQueue, capacity 2
constexpr uint32_t bgload_messages = 0x8012B278;
constexpr int32_t bgload_queue_capacity = 2;
constexpr uint32_t bgload_thread = 0x8012B0B0;
constexpr uint32_t bgload_stack_top = 0x8012D280;
constexpr uint32_t bgload_thread_id = 30;
constexpr int32_t bgload_thread_priority = 8;
constexpr uint32_t bgload_busy = 0x800E3D00;     // s32
constexpr uint32_t bgload_level = 0x800E3D04;    // s32
constexpr uint32_t bgload_argument = 0x800E3D08; // s32
constexpr uint32_t bgload_countdown = 0x800E3D0C;
constexpr int32_t bgload_ticks = 4;
constexpr uint32_t bgload_start_message = 10;

// Controller reading (InputState).
constexpr uint32_t si_queue = 0x80121660; // OSMesgQueue, capacity 1
constexpr uint32_t si_message_buffer = 0x80121678;
constexpr uint32_t si_event_message = 0x8012167C;
constexpr uint32_t controller_status = 0x80121680; // 4 x {u16 type, u8 status, u8 error}
constexpr uint32_t pad_current = 0x80121690;       // 4 x ControllerPadRecord (6 bytes)
constexpr uint32_t pad_previous = 0x801216A8;
constexpr uint32_t buttons_pressed = 0x801216C0;  // 4 x u16
constexpr uint32_t buttons_released = 0x801216C8; // 4 x u16
constexpr uint32_t player_ports = 0x801216D0;     // 4 bytes
constexpr uint32_t no_controller = 0x800DD870;    // s32
constexpr uint32_t pad_record_size = 6;
constexpr uint32_t controller_ports = 4;

} // namespace game::data

namespace game::external {

// The console OS's library calls these modules use besides those of the boot code.
// Each starts at the runtime's library-call routine.
extern recomp_func_ptr os_send_mesg;    // (mq, message, flag) -> 0 or -1
extern recomp_func_ptr os_inval_dcache; // (address, size)
extern recomp_func_ptr os_pi_start_dma; // (request, priority, direction, rom, ram, size, mq)

} // namespace game::external

namespace game::inflate {

// Why the last decompression stopped early; None when it reached its final block.
enum class Error : uint8_t {
    None,
    BadRange,       // input or output outside console memory
    InputExhausted, // the stream needs bytes past its input
    OutputOverflow, // the output would pass its uncompressed size
    DistanceTooFar, // a copy reaches before the output's start
    InvalidCode,    // a code the tables do not define
    BadCodeLengths, // over-subscribed or malformed code lengths
    WorkAreaFull,   // the block's tables do not fit the work area
};

// The outcome of the last gzip_inflate on this process.
Error last_error();

// Bounds the input of the next gzip_inflate to end an address below `end` (the next
// call consumes the bound; without one, the input may run to the end of console
// memory). Used by loaders that know where the compressed bytes end.
void limit_next_input(uint32_t end);

// Bounds the output of the next gzip_inflate to end an address below `end`, as
// limit_next_input bounds its input; without one, the stream's own size word is the
// only bound.
void limit_next_output(uint32_t end);

// A compressed asset that its loader inflates in place, the one way every loader of
// compressed data does it: the stored bytes (`lead` bytes of the loader's own, then the
// container) are loaded to end `room` bytes past the inflated size, their start aligned
// down to `align`, and inflate from there to the block's start; the block goes on for
// `tail` bytes after them. The size words and ranges come from the ROM, which mods may
// patch, so the block is sized in 64 bits (a damaged size word cannot wrap it to a small
// block), the bytes are inflated only when their load delivered all of them, and the
// output never leaves the block.
struct InPlace {
    uint32_t inflated = 0; // the asset's size word
    uint32_t stored = 0;   // the bytes the loader reads from the ROM
    uint32_t room = 0;
    uint64_t tail = 0;
    uint32_t align = 1; // a power of two
    uint32_t lead = 0;

    // The block's size; 0 when it would reach 2 GiB, which no pool holds, or when the
    // stored bytes would start before the block.
    [[nodiscard]] uint32_t block_size() const;
    // Where the stored bytes go in the block at `block`.
    [[nodiscard]] uint32_t source(uint32_t block) const;
    // Inflates the stored bytes once their load answered `loaded` (asset_load's
    // result): true when all of them arrived and decoded to their final block inside
    // the block. A refused load inflates nothing, so the block's old bytes never pass
    // for the asset.
    [[nodiscard]] bool inflate(uint8_t* rdram, recomp_context* ctx, uint32_t block, uint32_t loaded) const;
    // Loads the stored bytes from `offset` in section `id` with asset_load, then
    // inflates them as above.
    [[nodiscard]] bool load(uint8_t* rdram, recomp_context* ctx, int32_t id, uint32_t offset, uint32_t block) const;
};

} // namespace game::inflate
