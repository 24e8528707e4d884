// What the game holds of its save in its live records, as `key value` pairs: the
// settings word, the progress of the save file read into a Settings record and the
// record times of every race course and usable vehicle. The frame trace prints it for
// the live records whenever it changes; the tests' save reader prints it for a save
// file read the way the start-up reads it, so that the two can be compared. Main game
// thread (or the only thread running game code).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recomp.h"

namespace zorv::app {

using SaveSummary = std::vector<std::pair<std::string, std::string>>;

// The Settings record at `settings` and the 64-bit settings word at `word_at`, through
// the game's own level-table queries.
SaveSummary save_summary(uint8_t* rdram, recomp_context* ctx, uint32_t settings, uint32_t word_at);

// The pairs on one line: "key value key value ...".
std::string summary_line(const SaveSummary& summary);

} // namespace zorv::app
