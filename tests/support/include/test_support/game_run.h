// The whole game from a cartridge image on the real console OS, as the program runs it
// but with no window, no audio device and no wall clock: the session's manual clock and
// recording renderer, the cartridge loaded as the runtime's start loads it, the save
// memory in a folder of the run's own, the game's own boot, and a scripted player on
// the first controller. Every game function is the registered one; nothing is wrapped.
//
// The player does what the whole-program driver does with the keyboard: A through the
// title, the character select and the caution screen to the game select, the stick down
// twice to the tracks mode, then A through the track select until the race (game mode 0
// with the first player's racer present). It reads the game's state at the end of each
// game frame, through the hook the program's frame trace uses, and presses for the
// frames after.
//
// Threads: made, driven and destroyed on the host's main thread, one at a time per
// process. The game's damaged-data box ends the process, as in the program; otherwise
// the run ends with the object, every console thread and the saving thread with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support/console_os_session.h"

namespace test_support {

// The game's state as the frame trace prints it, at the end of a game frame.
struct GameFrameState {
    uint64_t frame = 0; // 1 for the first game frame
    int32_t mode = -1;
    int32_t menu = -1;
    int32_t level = -1;
    bool player = false;
};

enum class GameRunEnd {
    Race,       // the race is on
    FrameBound, // the frame bound passed first
    Stalled,    // the console did not come to rest after a retrace
};

struct GameRunResult {
    GameRunEnd end = GameRunEnd::Stalled;
    GameFrameState last;
};

// One line for a result: "the race at game frame N" or what stopped the run instead.
std::string describe(const GameRunResult& result);

class GameRun {
public:
    // Brings the console OS up, loads the cartridge, starts the save memory in
    // `save_folder` (emptied first, as a fresh application folder) and the game's boot.
    GameRun(std::vector<uint8_t> cartridge, const std::filesystem::path& save_folder);
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Retraces as fast as the game takes them: the clock moves to the next one once
    // everything the last one set going has run. Stops at the race or once the game has
    // run `frame_bound` frames.
    GameRunResult run_to_race(uint64_t frame_bound);

    ConsoleOsSession& session() { return *session_; }

private:
    std::unique_ptr<ConsoleOsSession> session_;
};

} // namespace test_support
