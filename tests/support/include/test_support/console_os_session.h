// The real console OS around game code under test: console memory, a manual clock,
// the recording render context, and the "Gfx Thread", "SP Task Thread" and
// "VI Thread" running with the game marked as started, so retrace, RSP and RDP
// messages arrive as they do in the program; on request the "SP Task Thread" runs its
// tasks through a given runner, the audio interface feeds the host's audio output and
// the controllers read a host's input, and a whole cartridge is loaded as the runtime's
// start loads it (SessionServices). Game functions run on console threads
// that the session starts; teardown destroys every console thread it knows of (its
// own and those adopted) and joins the service threads, so the next test starts
// clean. One session at a time per process.
//
// Threads: the session is made, driven and destroyed on the host's main thread, which
// holds no console thread: a blocking receive there returns -1 at once, so anything
// that blocks (replies, retraces) runs in a body given to `start_thread`. Bodies run
// with the console's baton; the main thread only moves the clock, waits and reads.
// Read console memory from the main thread once the bodies that write it have
// finished (or when nothing can run, as after `wait_until` on a message count).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "recomp.h"
#include "test_support/fake_render_context.h"
#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"
#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/timers.h"

namespace test_support {

// What the session gives the console OS besides its own recorders: a runner for the
// tasks the "SP Task Thread" takes (by default none: a task is recorded and reported
// done), the host's audio output and its controllers (by default none), a cartridge
// image and the priority of the session's idle thread.
//
// A cartridge image (big-endian; by default none) is loaded as the runtime's start
// loads it once the game is chosen, before any console thread runs: the image becomes
// the ROM, the code sections are entered at the header's entry point, the boot code and
// initialised data are copied from the cartridge, the low-memory words are written and
// the mod heap is set up behind the mods' (here empty) code. The game's boot function
// is then the body to start.
//
// At priority 0 (the default) the idle thread is the console's idle loop, as the tests
// that run game threads without the game's boot need. The game's own boot starts an
// idle thread of its own that drops to priority 0 and keeps the processor from there
// on; the session's then runs at 1, above it and below every other game thread, and
// waits between its turns until the session wakes it (a start, a settle, the end), so
// that the game's idle thread runs as in the program.
struct SessionServices {
    bool (*run_task)(uint8_t* rdram, uint32_t task_address) = nullptr;
    zaduzudavov::audio_callbacks_t audio{};
    zaduzudavov::input::callbacks_t input{};
    std::vector<uint8_t> cartridge;
    int32_t idle_priority = 0;
};

class ConsoleOsSession {
public:
    using Body = std::function<void(uint8_t* rdram, recomp_context* ctx)>;
    static constexpr std::chrono::nanoseconds retrace_period{16'666'667};
    static constexpr uint32_t max_threads = 16;

    // Registers the game's function table (plus the session's own entries), brings
    // the console OS up on the manual clock and starts the session's idle thread.
    explicit ConsoleOsSession(const SessionServices& services = {});
    ~ConsoleOsSession();
    ConsoleOsSession(const ConsoleOsSession&) = delete;
    ConsoleOsSession& operator=(const ConsoleOsSession&) = delete;

    uint8_t* rdram() const { return memory_.get(); }
    Rdram& memory() { return memory_; }
    FakeRendererState& renderer() { return renderer_; }
    zaduzudavov::ManualClock& clock() { return clock_; }

    // Runs body on a new console thread with the given id and priority (above the
    // idle thread's 0); returns a handle for `wait_finished`. The body's context has
    // its own stack.
    int start_thread(uint32_t id, int32_t priority, Body body);
    // Waits until the body has returned; false after the timeout.
    bool wait_finished(int thread, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // A thread record that game code creates (a scheduler, a loader): teardown ends it.
    void adopt_thread(uint32_t record);

    // Moves the clock on by n retraces, waiting after each until the "VI Thread" has
    // posted that retrace's messages.
    void retrace(unsigned n = 1);
    // Waits until the console has nothing left to do: every thread the game runs is
    // blocked, no request to start one is waiting, and no message or co-processor task
    // is on its way to them, so that nothing changes until the clock moves again. The
    // idle thread's turn is the sign; false after the timeout. Used after retrace() it
    // lets everything that retrace sets going finish, however late a thread starts.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Console-address records of the tasks the "SP Task Thread" ran (all but graphics).
    std::vector<uint32_t> rsp_tasks() const;

    // Polls condition until it holds; false after the timeout (test_support::wait_until).
    static bool wait_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Used by the session's console entries.
    void run_body(uint32_t index, uint8_t* rdram, recomp_context* ctx);
    void idle(uint8_t* rdram);

private:
    struct Thread;
    struct Request {
        bool shutdown = false;
        uint32_t index = 0;
    };

    // Lets a waiting idle thread take a turn (only at an idle priority above 0).
    void wake_idle();

    int32_t idle_priority_ = 0;
    Rdram memory_;
    zaduzudavov::ManualClock clock_;
    FakeRendererState renderer_;
    std::vector<std::unique_ptr<Thread>> threads_;
    std::vector<uint32_t> adopted_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request> requests_;
    // The idle thread's turns that found the console idle (see settle).
    uint64_t quiet_turns_ = 0;
    bool idle_stopped_ = false;
    bool idle_released_ = false;
};

} // namespace test_support
