#include "zaduzudavov/game_status.h"

#include <atomic>

namespace zaduzudavov {

namespace {
std::atomic<uint32_t> status{static_cast<uint32_t>(GameStatus::NotStarted)};
std::atomic<bool> exited{false};
std::atomic<void (*)()> quit_hook{nullptr};
} // namespace

bool is_game_started() { return status.load() != static_cast<uint32_t>(GameStatus::NotStarted); }

GameStatus game_status() { return static_cast<GameStatus>(status.load()); }

bool has_exited() { return exited.load(); }

void quit() {
    exited.store(true);
    uint32_t expected = static_cast<uint32_t>(GameStatus::NotStarted);
    status.compare_exchange_strong(expected, static_cast<uint32_t>(GameStatus::Quit));
    status.notify_all();
    if (auto hook = quit_hook.load(); hook != nullptr) {
        hook();
    }
}

void set_game_running() {
    status.store(static_cast<uint32_t>(GameStatus::Running));
    status.notify_all();
}

void set_game_not_started() {
    status.store(static_cast<uint32_t>(GameStatus::NotStarted));
    // A quit that came while the abandoned start was running left the status at
    // "running"; turn it into "quit" now so that nobody waits for a start that can
    // no longer come. quit() sets the flag before its own exchange, so one of the
    // two always sees the other.
    if (exited.load()) {
        uint32_t expected = static_cast<uint32_t>(GameStatus::NotStarted);
        status.compare_exchange_strong(expected, static_cast<uint32_t>(GameStatus::Quit));
    }
    status.notify_all();
}

GameStatus wait_for_game_status_change() {
    status.wait(static_cast<uint32_t>(GameStatus::NotStarted));
    return game_status();
}

void set_quit_hook(void (*hook)()) { quit_hook.store(hook); }

void reset_game_status() {
    status.store(static_cast<uint32_t>(GameStatus::NotStarted));
    exited.store(false);
    quit_hook.store(nullptr);
}

} // namespace zaduzudavov
