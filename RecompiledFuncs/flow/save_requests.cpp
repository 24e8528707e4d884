// The SaveRequest word: game code asks for save work by setting its bits, and the
// controller read carries them out once a frame while the serial bus is idle.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::flow;

namespace {

uint32_t file_bits(recomp_context* ctx, uint32_t shift) { return (arg<uint32_t>(ctx, 0) & 3) << shift; }

void add(uint8_t* rdram, uint32_t bits) {
    recomp::write_u32(rdram, save_request, recomp::read_u32(rdram, save_request) | bits);
}

// Replaces the file number at `shift` and adds `bits`.
void request_file(uint8_t* rdram, recomp_context* ctx, uint32_t bits, uint32_t shift) {
    const uint32_t kept = recomp::read_u32(rdram, save_request) & ~(3u << shift);
    recomp::write_u32(rdram, save_request, kept | bits | file_bits(ctx, shift));
}

} // namespace

RECOMP_FUNC void mark_to_read_flap_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_read_flap_times", game::vram::mark_to_read_flap_times);
    add(rdram, request::read_best_laps);
}

RECOMP_FUNC void mark_to_read_course_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_read_course_times", game::vram::mark_to_read_course_times);
    add(rdram, request::read_course_times);
}

RECOMP_FUNC void mark_to_read_flap_and_course_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_read_flap_and_course_times",
                                       game::vram::mark_to_read_flap_and_course_times);
    add(rdram, request::read_times);
}

RECOMP_FUNC void mark_read_save_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mark_read_save_file", game::vram::mark_read_save_file);
    request_file(rdram, ctx, request::read_file, request::read_file_shift);
}

RECOMP_FUNC void mark_read_all_save_files(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_read_all_save_files", game::vram::mark_read_all_save_files);
    add(rdram, request::read_all_files);
}

RECOMP_FUNC void mark_to_write_flap_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_write_flap_times", game::vram::mark_to_write_flap_times);
    add(rdram, request::write_best_laps);
}

RECOMP_FUNC void mark_to_write_course_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_write_course_times", game::vram::mark_to_write_course_times);
    add(rdram, request::write_course_times);
}

RECOMP_FUNC void mark_to_write_flap_and_course_times(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_to_write_flap_and_course_times",
                                       game::vram::mark_to_write_flap_and_course_times);
    add(rdram, request::write_times);
}

RECOMP_FUNC void force_mark_write_save_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("force_mark_write_save_file", game::vram::force_mark_write_save_file);
    request_file(rdram, ctx, request::write_file, request::write_file_shift);
}

// Only in a level (game mode 0) and outside tracks mode.
RECOMP_FUNC void safe_mark_write_save_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("safe_mark_write_save_file", game::vram::safe_mark_write_save_file);
    const uint32_t file = arg<uint32_t>(ctx, 0);
    if (recomp::read_s32(rdram, game_mode) != 0 ||
        recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) != 0) {
        return;
    }
    recomp::call(force_mark_write_save_file, rdram, ctx, file);
}

// The erase drops a pending read or write of a save file (a write of the file being
// erased would bring it back) and takes the write's file number; the time records',
// the read-all and the settings word's requests stay. Bits 8-9 are both the read's
// file number and the settings word's requests, so they stay as they are.
RECOMP_FUNC void mark_save_file_to_erase(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mark_save_file_to_erase", game::vram::mark_save_file_to_erase);
    constexpr uint32_t file_requests =
        request::read_file | request::write_file | request::erase_file | 3u << request::write_file_shift;
    const uint32_t kept = recomp::read_u32(rdram, save_request) & ~file_requests;
    recomp::write_u32(rdram, save_request, kept | request::erase_file | file_bits(ctx, request::write_file_shift));
}

RECOMP_FUNC void mark_read_eeprom_settings(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_read_eeprom_settings", game::vram::mark_read_eeprom_settings);
    add(rdram, request::read_settings);
}

RECOMP_FUNC void mark_write_eeprom_settings(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("mark_write_eeprom_settings", game::vram::mark_write_eeprom_settings);
    add(rdram, request::write_settings);
}
