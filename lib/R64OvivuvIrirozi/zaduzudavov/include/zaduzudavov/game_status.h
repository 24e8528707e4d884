// Whether the game has started, and the process-wide exit flag. The status moves
// 0 (not started) -> 1 (running) when a game is started, 1 -> 0 when the start is
// abandoned, and 0 -> 2 (quit) when the user quits before any game ran. Every call
// here is safe from any thread; waits block without a time-out.
#pragma once

#include <cstdint>

namespace zaduzudavov {

enum class GameStatus : uint32_t {
    NotStarted = 0,
    Running = 1,
    Quit = 2,
};

// True in both the running and the quit status.
bool is_game_started();
GameStatus game_status();
// True once quit() has run; never clears.
bool has_exited();

// Sets the exit flag, turns a not-started status into quit (a running game stays
// running), wakes every waiter and then runs the quit hook.
void quit();

// Status changes made by the runtime core when it starts or abandons a game; both
// wake every waiter.
void set_game_running();
void set_game_not_started();
// Blocks while the status is "not started"; returns the status seen.
GameStatus wait_for_game_status_change();

// Run by quit() after the status change (the runtime core forgets the chosen game
// there). Set once during start-up.
void set_quit_hook(void (*hook)());

// Returns the status, the exit flag and the hook to their start values. For test
// fixtures that run the runtime more than once in one process; only while no
// runtime thread is running.
void reset_game_status();

} // namespace zaduzudavov
