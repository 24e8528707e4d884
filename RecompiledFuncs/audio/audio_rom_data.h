// The audio data that the start-up takes from the ROM's audio section (the bank files,
// the sound and music tables, the sequence file and the custom reverb's parameters)
// as loaded, checked and refused. Cartridge data or a ROM patch can give any value, so
// a range or a file the audio cannot hold is refused with one report on standard
// error, "Audio: <what> refused: <reason>", and the sounds it holds stay silent.
// Private to the audio library; game's main thread, during the audio start-up.
#pragma once

#include <cstdint>
#include <string>

#include "recomp.h"

namespace game::audio {

// One report of a refused piece of audio data.
void report_refused(const char* what, const std::string& reason);

// [start, end) of the audio data section in a new block of the main pool; 0 after one
// report when the range runs backwards, the pool has no block for it or the section
// cannot give all of its bytes.
uint32_t load_audio_range(uint8_t* rdram, recomp_context* ctx, const char* what, uint32_t start, uint32_t end);

// Why the bank file of `size` bytes at `file`, as the ROM holds it (offsets, nothing
// patched yet), cannot be patched by alBnkfNew and played; empty when it can. Every
// count and offset that alBnkfNew and the players follow must stay inside the file,
// records that hold words must be word-aligned, no two records may overlap (one record
// reached from several places is shared, as the game shares them), no patched flag may
// be set yet, and the file needs a bank for the players to take (and, with
// `needs_instrument`, an instrument in it: the sound-effect player takes instrument 0
// of bank 0 without looking at the count).
std::string bank_file_fault(const uint8_t* rdram, uint32_t file, uint32_t size, bool needs_instrument);

// Byte `field` of music-table entry `id`; 0 when the table was refused.
uint8_t music_setting(const uint8_t* rdram, uint32_t id, uint32_t field);

} // namespace game::audio
