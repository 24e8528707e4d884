// The end of each game frame, where the main game thread runs the mods' UI callbacks.
// With QMR_TRACE_FRAMES set in the environment it also prints one line a frame on
// standard error (the frame's number, the game mode, the menu, the level, the first
// player's racer position, the screen transition's and the post-race screen's states,
// whether the race has ended and the time recorded for it) and, while there are racers,
// a second line with every racer's place, heading and progress; the end-to-end test of
// the whole program reads them. A "[QMR] save" line gives the live records' save
// summary (save_summary.h) whenever that changes. With
// QMR_TRACE_WORD set to a console address as well (for example 0x810000F0), each line
// ends with the word there: a mod's own counters are read out this way.
// Main game thread only.
#pragma once

#include <cstdint>

#include "recomp.h"

RECOMP_FUNC void zorv_end_of_game_frame(uint8_t* rdram, recomp_context* ctx);
