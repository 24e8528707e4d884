/*
 * Checks that joining the service threads wakes and ends them, and that the game status lets
 * waiters go after a quit. Each service thread is started with a body and a waker, and the join
 * relies on the waker to get a blocked body to return.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/service_threads.h"

namespace service_threads_test {

namespace {

using namespace zaduzudavov;

TEST(ServiceThreads, JoinWakesBlockedBodiesAndReturnsAfterTheyEnd) {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<int> ended{0};
    for (int i = 0; i < 2; ++i) {
        start_service_thread(
            "Service " + std::to_string(i),
            [&] {
                std::unique_lock lock(mutex);
                // The predicate covers a body that reaches its wait only after the waker has
                // already run: it sees stop and does not block.
                wake.wait(lock, [&] { return stop; });
                ended.fetch_add(1);
            },
            [&] {
                std::lock_guard lock(mutex);
                stop = true;
                wake.notify_all();
            });
    }
    join_service_threads();
    EXPECT_EQ(ended.load(), 2);
    join_service_threads(); // nothing left: returns at once
}

TEST(GameStatus, QuitBeforeStartAndAbandonedStartsAfterQuit) {
    reset_game_status();
    EXPECT_FALSE(is_game_started());
    quit();
    EXPECT_TRUE(has_exited());
    EXPECT_EQ(game_status(), GameStatus::Quit);
    // Started here means no longer "not started", so a quit also releases whoever waits for the
    // start.
    EXPECT_TRUE(is_game_started());

    // A quit while a start runs leaves "running"; abandoning that start must not
    // leave a waiter stuck on "not started".
    reset_game_status();
    set_game_running();
    quit();
    EXPECT_EQ(game_status(), GameStatus::Running);
    // The earlier quit is remembered, so the status goes to Quit and the wait below returns at
    // once.
    set_game_not_started();
    EXPECT_EQ(wait_for_game_status_change(), GameStatus::Quit);
    reset_game_status();
}

} // namespace

} // namespace service_threads_test
