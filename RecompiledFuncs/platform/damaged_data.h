// The box that ends the program when the game data it cannot go on without is damaged.
// Shared by every folder whose loaders meet such data, so the user sees one form of it.
#pragma once

#include <string>

#include "zaduzudavov/error_handling.h"

namespace game {

// The report "<what>. The game data is damaged." in a box, then the end of the program.
[[noreturn]] inline void damaged_game_data(const std::string& what) {
    const std::string message = what + ". The game data is damaged.";
    zaduzudavov::error_handling::message_box(message.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, __func__);
}

} // namespace game
