// The console's audio interface: the game's sample buffers go to the host's audio
// table (queue_samples, get_frames_remaining, set_frequency), and the amount still
// queued comes back in the game's units.
//
// Thread contract: the game's audio thread (a console thread) makes every call here
// except init_audio, which runs while the console OS is brought up.
#pragma once

#include <cstdint>

#include "zaduzudavov/threads.h"

namespace zaduzudavov {

// Tells the host the start rate, 48000 Hz.
void init_audio();
void set_audio_frequency(uint32_t frequency);
// The game's playback rate as last set.
uint32_t get_audio_frequency();

// Hands byte_count bytes of 16-bit stereo samples at console address address to the
// host (nothing for fewer than 2 bytes).
void queue_audio_buffer(uint8_t* rdram, PTR address, uint32_t byte_count);

// The game's next buffer, checked first: an uncached address is read through the
// cached segment, and a buffer of an odd length, one in a mapped segment (KUSEG,
// KSEG2) or one that does not end within the game's 8 MiB is refused with a warning
// (the first 8 refusals only) and not played.
// True when the buffer was accepted.
bool set_next_audio_buffer(uint8_t* rdram, PTR address, uint32_t byte_count);

// Bytes still to be played, in the game's units (16-bit stereo at its rate), less
// half a video frame's worth; 0 when less than that is queued.
uint32_t get_remaining_audio_bytes();

// Start values for test fixtures: 48000 Hz and no refusals reported yet.
void reset_audio_state();

} // namespace zaduzudavov
