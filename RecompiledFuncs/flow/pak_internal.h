// What the controller-pak layer and the game's pak files share: this game's codes on a
// pak, the status codes, and the small steps every pak operation takes.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::pak {

// PakStatus.
constexpr int32_t ok = 0;
constexpr int32_t no_pak = 1;
constexpr int32_t inconsistent = 2;
constexpr int32_t id_unusable = 3;
constexpr int32_t no_room = 4;
constexpr int32_t not_found = 5;
constexpr int32_t ghosts_full = 6;
constexpr int32_t rumble_pak = 7;
constexpr int32_t ghost_absent = 8;
constexpr int32_t other_error = 9;

// PakFileType.
constexpr uint8_t type_game_data = 3;
constexpr uint8_t type_time_data = 4;
constexpr uint8_t type_ghosts = 5;
constexpr uint8_t type_other = 6;
constexpr uint8_t type_none = 255;

constexpr uint16_t company_code = 0x374B;        // "7K"
constexpr uint32_t magic_game_data = 0x47414D44; // "GAMD"
constexpr uint32_t magic_time_data = 0x54494D44; // "TIMD"
constexpr uint32_t magic_ghosts = 0x47485353;    // "GHSS"
constexpr uint32_t work_colour = 0xFF;
constexpr uint32_t page = 256;
constexpr uint32_t name_length = 16;
constexpr uint32_t extension_length = 4;

// The SDK's file-state record as the game reads it.
namespace file_state {
constexpr uint32_t file_size = 0;
constexpr uint32_t game_code = 4;
constexpr uint32_t company_code = 8;
constexpr uint32_t extension = 10;
constexpr uint32_t name = 14;
constexpr uint32_t size = 32;
} // namespace file_state

inline uint32_t pak_record(int32_t port) {
    return game::data::flow::pak_fs + game::data::flow::pak_fs_size * static_cast<uint32_t>(port);
}
inline uint32_t si_queue(const uint8_t* rdram) { return recomp::read_u32(rdram, game::data::flow::pak_si_queue); }

// The status with the port in bits 30-31 unless it is success.
inline int32_t with_port(int32_t status, int32_t port) {
    return status == ok ? ok : static_cast<int32_t>(static_cast<uint32_t>(status) | static_cast<uint32_t>(port) << 30);
}

// The game code for the language and the console's TV type.
uint32_t game_code(uint8_t* rdram, recomp_context* ctx);

// A working block of the main pool, or 0.
inline uint32_t alloc(uint8_t* rdram, recomp_context* ctx, uint32_t size, uint32_t colour = work_colour) {
    return recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, colour);
}
inline void release(uint8_t* rdram, recomp_context* ctx, uint32_t block) {
    if (block != 0) {
        recomp::call(mempool_free, rdram, ctx, block);
    }
}

// Clears `count` bytes of console memory.
inline void clear(uint8_t* rdram, uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        recomp::write_u8(rdram, at + i, 0);
    }
}

// Restarts the controller read that pak traffic interrupted.
inline void restart_read(uint8_t* rdram, recomp_context* ctx, int32_t port) {
    recomp::call(start_reading_controller_data, rdram, ctx, port);
}

} // namespace game::pak
