// Console threads: every console thread runs on a host thread of its own, but only
// the one holding the baton runs game code. The holder passes the baton by
// signalling the next thread's run semaphore and then waiting on its own. The next
// thread is chosen by console priority from a run queue linked through the thread
// records in RDRAM, as on the console.
//
// Thread contract: thread records, thread queues and the run queue are touched only
// by the baton holder (or by the main thread, the one that runs the boot code,
// before it starts the first thread); nothing here locks. Host service threads
// never call these routines: they post messages instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zaduzudavov/callbacks.h"

namespace zaduzudavov {

using PTR = uint32_t; // a console address

// Field offsets of the console thread record the OS reads and writes.
namespace thread_record {
constexpr uint32_t next = 0x00;     // console address of the next thread in its queue
constexpr uint32_t priority = 0x04; // signed; larger runs first
constexpr uint32_t queue = 0x08;    // the queue it is in: run_queue, a head word's address or 0
constexpr uint32_t state = 0x10;    // 16-bit: 0 created, 1 started
constexpr uint32_t id = 0x14;
constexpr uint32_t context = 0x20; // host pointer to its UltraThreadContext; null once ended
constexpr uint32_t sp = 0x28;      // stack pointer for the first function
} // namespace thread_record

// The console thread record as it lies in RDRAM (words in host order).
struct OSThread_t {
    PTR next;
    int32_t priority;
    PTR queue;
    uint32_t pad0;
    uint16_t state_swizzled_pad; // the 16-bit state sits at offset 0x12 in host order
    uint16_t state;
    uint32_t id;
    uint32_t pad1[2];
    void* context;
    PTR sp;
};

static_assert(sizeof(void*) == 8, "the record stores the context as one 64-bit value");
static_assert(offsetof(OSThread_t, priority) == thread_record::priority);
static_assert(offsetof(OSThread_t, queue) == thread_record::queue);
static_assert(offsetof(OSThread_t, state) == (thread_record::state ^ 2));
static_assert(offsetof(OSThread_t, id) == thread_record::id);
static_assert(offsetof(OSThread_t, context) == thread_record::context);
static_assert(offsetof(OSThread_t, sp) == thread_record::sp);

constexpr uint16_t thread_state_created = 0;
constexpr uint16_t thread_state_started = 1;

// Queue identifier of the run queue; any other identifier is the console address of
// a queue's head word.
constexpr PTR run_queue = 0xFFFFFFFF;

struct UltraThreadContext;

// Raised inside a console thread's host thread to unwind its game code when the
// thread is destroyed. The only exception that crosses the console OS's boundary.
struct thread_terminated {};

// Host priorities of the service threads. Requests do nothing on this platform.
enum class ThreadPriority : int {
    Gfx = 1,
    Timer = 3,
    VideoInterrupt = 4,
};

// ---- Thread queues (baton holder only) ---------------------------------------------
// Inserts t after every thread of strictly higher priority: among equals the newest
// comes first. Sets t's next and queue fields.
void thread_queue_insert(uint8_t* rdram, PTR queue, PTR t);
// Unlinks the first thread; its queue field becomes 0. The queue must not be empty.
PTR thread_queue_pop(uint8_t* rdram, PTR queue);
// Unlinks t wherever it stands; false when queue is 0 or t is not in it.
bool thread_queue_remove(uint8_t* rdram, PTR queue, PTR t);
bool thread_queue_empty(uint8_t* rdram, PTR queue);
PTR thread_queue_peek(uint8_t* rdram, PTR queue);

// ---- Scheduling (baton holder only) -------------------------------------------------
// Inserts t into the run queue and marks it started.
void schedule_running_thread(uint8_t* rdram, PTR t);
// Switches to the first ready thread when its priority is strictly higher than the
// caller's; returns once the caller holds the baton again.
void check_running_queue(uint8_t* rdram);
// Hands the baton to the first ready thread and waits until the caller gets it back.
// Ends the process with "No threads left to run!" when nothing is ready.
void run_next_thread_and_wait(uint8_t* rdram);
// Signals t and waits until the caller gets the baton back.
void resume_thread_and_wait(uint8_t* rdram, PTR t);

// ---- Console SDK thread calls (t = 0: the caller where the SDK allows) ---------------
// Writes the record, starts the host thread and returns once it waits for its first
// run. Ends the process when the host cannot create a thread.
void osCreateThread(uint8_t* rdram, PTR t, uint32_t id, PTR entry, PTR arg, PTR sp, int32_t pri);
void osStartThread(uint8_t* rdram, PTR t);
void osStopThread(uint8_t* rdram, PTR t);
void osDestroyThread(uint8_t* rdram, PTR t);
void osSetThreadPri(uint8_t* rdram, PTR t, int32_t pri);
int32_t osGetThreadPri(uint8_t* rdram, PTR t);
uint32_t osGetThreadId(uint8_t* rdram, PTR t);

// ---- Host side ----------------------------------------------------------------------
// Runs a console thread's first function on the calling host thread and returns when
// it returns. Installed by the runtime core before any thread is created.
using thread_function_runner_t = void (*)(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);
void set_thread_function_runner(thread_function_runner_t runner);

// Marks the calling thread as the main thread (a game thread without a console thread).
void set_main_thread();
bool is_game_thread();
bool is_main_thread();
// Console address of the calling host thread's record; 0 on threads that run none.
PTR this_thread();

void set_native_thread_name(const std::string& name);
void set_native_thread_priority(ThreadPriority priority);

namespace threads {
void set_callbacks(const callbacks_t& callbacks);
// The slot's name for t when set, else "Game Thread " and its id.
std::string get_game_thread_name(const OSThread_t* t);
} // namespace threads

// The thread cleaner joins the host threads of finished console threads. It runs
// from init_thread_cleanup until the exit flag is set or join_thread_cleaner_thread
// is called; the join also joins whatever finished threads are still queued.
void init_thread_cleanup();
void cleanup_thread(UltraThreadContext* context);
void join_thread_cleaner_thread();
// Console threads whose host thread has not been joined yet (created minus cleaned).
uint32_t live_console_threads();
// Console threads whose game code could not be unwound when they were destroyed:
// their host threads stay parked until the process ends.
uint32_t parked_console_threads();

// ---- Exiting ------------------------------------------------------------------------
// Called at the start of the console OS calls that game code makes (thread, message
// queue, timer and clock, controller calls): once the exit flag is set, the calling
// console thread parks here for good, never to run game code again, so console
// memory can be unmapped beneath it. Does nothing on other threads or before the exit.
void park_if_exiting();
// Shutdown, after the exit flag is set: waits until every console thread is parked or
// blocked in a wait of the console OS (which it leaves only to park), at most bound.
// False when the time ran out: a thread is still inside game code, and console
// memory must stay mapped.
[[nodiscard]] bool wait_for_console_threads_to_park(std::chrono::milliseconds bound);

} // namespace zaduzudavov
