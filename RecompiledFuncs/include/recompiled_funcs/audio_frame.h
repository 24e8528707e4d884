// The audio frame under load: how the frame being built is split into parts when its
// commands pass its command-list buffer, and the counts of what the audio library
// drops when a fixed pool or buffer runs out. Audio thread only (the counts may be
// read from anywhere once nothing renders).
#pragma once

#include <cstdint>

#include "recomp.h"
#include "recompiled_funcs/audio.h"

namespace game::audio {

// The command-list buffer that the frame being built writes into, from `start` up to
// `end`. The audio manager sets it before each frame (set_command_list_end sets a
// bound with no hand-over); a new synthesizer starts without one.
//
// A frame whose commands pass the end is built in parts: when a command would pass
// it, `hand_over` is called with the complete chunks written so far [start, chunk
// start) and must have them run before it returns (the audio manager sends them as a
// task and waits for its reply); the chunk in progress then moves to `start` and the
// frame goes on there. Every chunk is a self-contained run of commands, so the output
// is the same as from one list. Without a hand-over, or when one chunk alone passes
// the whole buffer, the command and the rest of the frame are dropped and counted,
// with at most one line on standard error per second of audio. The hand-over runs on
// the audio thread inside alAudioFrame and may block.
using PartHandOver = void (*)(uint8_t* rdram, recomp_context* ctx, uint32_t start, uint32_t end);
void set_command_list(uint32_t start, uint32_t end, PartHandOver hand_over);

// Commands dropped at the end of a list since the program started.
uint64_t dropped_commands();

// Parameter updates that the synthesizer's pool could not give since the program
// started: each one is a voice change left out. At most one line per second of audio
// reports them on standard error.
uint64_t dropped_param_updates();

} // namespace game::audio
