// Console threads and the baton hand-over between them.
#include "zaduzudavov/threads.h"

#include <pthread.h>
#include <unwind.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <blockingconcurrentqueue.h>
#include <lightweightsemaphore.h>

#include "console_memory.h"
#include "exit_gate.h"
#include "zaduzudavov/game_status.h"

namespace zaduzudavov {

// Spins before a waiter falls back to the operating-system semaphore: hand-overs
// happen several times per frame and are usually answered within microseconds.
constexpr int semaphore_spins = 10000;

struct UltraThreadContext {
    std::thread host_thread;
    moodycamel::LightweightSemaphore running{0, semaphore_spins};
    moodycamel::LightweightSemaphore initialized{0, semaphore_spins};
    // Set when the thread's game code could not be unwound: the host thread stays
    // blocked for good and is detached instead of joined.
    bool parked = false;
};

namespace {

using detail::load_pointer;
using detail::load_u16;
using detail::load_u32;
using detail::store_pointer;
using detail::store_u16;
using detail::store_u32;

PTR run_queue_head = 0;
std::atomic<thread_function_runner_t> thread_runner{nullptr};
threads::callbacks_t thread_callbacks{};

thread_local PTR thread_self = 0;
thread_local bool game_thread = false;
thread_local bool main_thread = false;
thread_local UltraThreadContext* self_context = nullptr;
// Frame address of the host thread body: every frame between a wait and this one
// must be unwindable before a destroyed thread unwinds.
thread_local uintptr_t body_frame = 0;

moodycamel::BlockingConcurrentQueue<UltraThreadContext*> deleted_threads{192};
std::thread cleaner_thread;
std::atomic<bool> cleaner_stop{false};
std::atomic<uint32_t> live_threads{0};
std::atomic<uint32_t> parked_threads{0};
// Console host threads that may touch console memory now: every one that is neither
// blocked in a wait of the console OS nor parked. Shutdown unmaps console memory only
// once this is 0; a thread leaving a wait counts itself before it looks at the exit
// flag, and shutdown sets the flag before it reads the count, so one of the two
// always sees the other.
std::atomic<int32_t> threads_outside_waits{0};

// ---- Record fields ----
PTR next_of(uint8_t* rdram, PTR t) { return load_u32(rdram, t + thread_record::next); }
void set_next(uint8_t* rdram, PTR t, PTR next) { store_u32(rdram, t + thread_record::next, next); }
int32_t priority_of(uint8_t* rdram, PTR t) {
    return static_cast<int32_t>(load_u32(rdram, t + thread_record::priority));
}
void set_queue(uint8_t* rdram, PTR t, PTR queue) { store_u32(rdram, t + thread_record::queue, queue); }
PTR queue_of(uint8_t* rdram, PTR t) { return load_u32(rdram, t + thread_record::queue); }
uint16_t state_of(uint8_t* rdram, PTR t) { return load_u16(rdram, t + thread_record::state); }
void set_state(uint8_t* rdram, PTR t, uint16_t state) { store_u16(rdram, t + thread_record::state, state); }
UltraThreadContext* context_of(uint8_t* rdram, PTR t) {
    return load_pointer<UltraThreadContext>(rdram, t + thread_record::context);
}
void set_context(uint8_t* rdram, PTR t, UltraThreadContext* context) {
    store_pointer(rdram, t + thread_record::context, context);
}

// ---- Queue heads: the run queue's lives in host memory, the others in RDRAM ----
PTR head_of(uint8_t* rdram, PTR queue) { return queue == run_queue ? run_queue_head : load_u32(rdram, queue); }
void set_head(uint8_t* rdram, PTR queue, PTR t) {
    if (queue == run_queue) {
        run_queue_head = t;
    } else {
        store_u32(rdram, queue, t);
    }
}

PTR resolve(PTR t) { return t == 0 ? thread_self : t; }

[[noreturn]] void fatal(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::abort();
}

void run_next_thread(uint8_t* rdram) {
    if (thread_queue_empty(rdram, run_queue)) {
        fatal("No threads left to run!\n");
    }
    const PTR next = thread_queue_pop(rdram, run_queue);
    UltraThreadContext* context = context_of(rdram, next);
    assert(context != nullptr && "a destroyed thread was left in the run queue");
    context->running.signal();
}

// ---- Ending a destroyed thread ----
struct FrameWalk {
    uintptr_t limit;
    bool reached;
};

_Unwind_Reason_Code walk_frame(_Unwind_Context* context, void* arg) {
    auto* walk = static_cast<FrameWalk*>(arg);
    if (_Unwind_GetCFA(context) > walk->limit) {
        walk->reached = true;
        return _URC_NORMAL_STOP;
    }
    return _URC_NO_REASON;
}

// True when the unwinder can step from here up to the thread body. Game code that
// the live recompiler or a native mod produced may carry no unwind tables; an
// exception raised through it would end the whole process.
bool frames_unwindable() {
    if (body_frame == 0) {
        return false;
    }
    FrameWalk walk{body_frame, false};
    _Unwind_Backtrace(walk_frame, &walk);
    return walk.reached;
}

[[noreturn]] void block_for_good() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(24));
    }
}

// The thread's game code cannot be unwound: hand the baton on if the thread still
// holds it, give the context to the cleaner and block this host thread for good.
[[noreturn]] void park(uint8_t* rdram) {
    UltraThreadContext* context = self_context;
    const PTR self = thread_self;
    if (self != 0 && context_of(rdram, self) == context) {
        set_context(rdram, self, nullptr);
        run_next_thread(rdram);
    }
    parked_threads.fetch_add(1);
    context->parked = true;
    cleanup_thread(context);
    threads_outside_waits.fetch_sub(1);
    block_for_good();
}

[[noreturn]] void end_this_thread(uint8_t* rdram) {
    if (frames_unwindable()) {
        throw thread_terminated{};
    }
    park(rdram);
}

void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context) {
    detail::leave_for_wait();
    context->running.wait();
    detail::back_from_wait();
    if (thread_self != 0 && context_of(rdram, thread_self) != context) {
        end_this_thread(rdram);
    }
}

void name_this_thread(uint8_t* rdram, PTR t) {
    const auto* record = reinterpret_cast<const OSThread_t*>(detail::at(rdram, t));
    set_native_thread_name(threads::get_game_thread_name(record));
}

void thread_body(uint8_t* rdram, PTR t, PTR entry, PTR arg, UltraThreadContext* context) {
    threads_outside_waits.fetch_add(1); // before the creator, itself counted, goes on
    thread_self = t;
    game_thread = true;
    self_context = context;
    body_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    name_this_thread(rdram, t);

    context->initialized.signal();
    try {
        wait_for_resumed(rdram, context);
    } catch (const thread_terminated&) {
    }

    if (context_of(rdram, t) == context) {
        try {
            const thread_function_runner_t runner = thread_runner.load();
            assert(runner != nullptr && "no thread function runner installed");
            const uint64_t sp = static_cast<uint64_t>(
                static_cast<int64_t>(static_cast<int32_t>(load_u32(rdram, t + thread_record::sp))));
            runner(rdram, entry, sp, arg);
        } catch (const thread_terminated&) {
        }
    }

    // Finished by returning or destroyed itself: the thread still holds the baton.
    // Destroyed by another thread: the destroyer kept it.
    if (context_of(rdram, t) == context) {
        set_context(rdram, t, nullptr);
        run_next_thread(rdram);
    }
    cleanup_thread(context);
    threads_outside_waits.fetch_sub(1);
}

void reap(UltraThreadContext* context) {
    if (context->parked) {
        context->host_thread.detach();
    } else {
        context->host_thread.join();
    }
    delete context;
    live_threads.fetch_sub(1);
}

void thread_cleaner_func() {
    set_native_thread_name("Thread Cleaner");
    while (!has_exited() && !cleaner_stop.load()) {
        UltraThreadContext* context = nullptr;
        if (deleted_threads.wait_dequeue_timed(context, std::chrono::milliseconds(10))) {
            reap(context);
        }
    }
}

} // namespace

// ---- Thread queues ----
void thread_queue_insert(uint8_t* rdram, PTR queue, PTR t) {
    const int32_t priority = priority_of(rdram, t);
    PTR previous = 0; // 0: the link is the head word
    PTR current = head_of(rdram, queue);
    while (current != 0 && priority_of(rdram, current) > priority) {
        previous = current;
        current = next_of(rdram, current);
    }
    set_next(rdram, t, current);
    if (previous == 0) {
        set_head(rdram, queue, t);
    } else {
        set_next(rdram, previous, t);
    }
    set_queue(rdram, t, queue);
}

PTR thread_queue_pop(uint8_t* rdram, PTR queue) {
    const PTR t = head_of(rdram, queue);
    assert(t != 0 && "pop from an empty thread queue");
    set_head(rdram, queue, next_of(rdram, t));
    set_queue(rdram, t, 0);
    return t;
}

bool thread_queue_remove(uint8_t* rdram, PTR queue, PTR t) {
    if (queue == 0) {
        return false;
    }
    PTR previous = 0;
    PTR current = head_of(rdram, queue);
    while (current != 0) {
        if (current == t) {
            if (previous == 0) {
                set_head(rdram, queue, next_of(rdram, t));
            } else {
                set_next(rdram, previous, next_of(rdram, t));
            }
            return true;
        }
        previous = current;
        current = next_of(rdram, current);
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, PTR queue) { return head_of(rdram, queue) == 0; }

PTR thread_queue_peek(uint8_t* rdram, PTR queue) { return head_of(rdram, queue); }

// ---- Scheduling ----
void schedule_running_thread(uint8_t* rdram, PTR t) {
    thread_queue_insert(rdram, run_queue, t);
    set_state(rdram, t, thread_state_started);
}

void check_running_queue(uint8_t* rdram) {
    park_if_exiting();
    const PTR self = thread_self;
    if (self == 0 || thread_queue_empty(rdram, run_queue)) {
        return;
    }
    const PTR first = thread_queue_peek(rdram, run_queue);
    if (priority_of(rdram, first) > priority_of(rdram, self)) {
        const PTR next = thread_queue_pop(rdram, run_queue);
        schedule_running_thread(rdram, self);
        context_of(rdram, next)->running.signal();
        wait_for_resumed(rdram, self_context);
    }
}

void run_next_thread_and_wait(uint8_t* rdram) {
    run_next_thread(rdram);
    wait_for_resumed(rdram, self_context);
}

void resume_thread_and_wait(uint8_t* rdram, PTR t) {
    context_of(rdram, t)->running.signal();
    wait_for_resumed(rdram, self_context);
}

// ---- Console SDK calls ----
void osCreateThread(uint8_t* rdram, PTR t, uint32_t id, PTR entry, PTR arg, PTR sp, int32_t pri) {
    park_if_exiting();
    set_next(rdram, t, 0);
    set_queue(rdram, t, 0);
    store_u32(rdram, t + thread_record::priority, static_cast<uint32_t>(pri));
    store_u32(rdram, t + thread_record::id, id);
    set_state(rdram, t, thread_state_created);
    store_u32(rdram, t + thread_record::sp, sp - 16);

    auto* context = new UltraThreadContext();
    set_context(rdram, t, context);
    live_threads.fetch_add(1);
    try {
        context->host_thread = std::thread(thread_body, rdram, t, entry, arg, context);
    } catch (const std::system_error&) {
        fatal("thread constructor failed\n");
    }
    context->initialized.wait();
}

void osStartThread(uint8_t* rdram, PTR t) {
    park_if_exiting();
    if (thread_self != 0) {
        schedule_running_thread(rdram, t);
        check_running_queue(rdram);
        return;
    }
    // The boot code on the main thread starting the first thread: it runs at once.
    set_state(rdram, t, thread_state_started);
    context_of(rdram, t)->running.signal();
}

void osStopThread(uint8_t* rdram, PTR t) {
    park_if_exiting();
    if (t == 0 || t == thread_self) {
        run_next_thread_and_wait(rdram);
    }
}

void osDestroyThread(uint8_t* rdram, PTR t) {
    park_if_exiting();
    t = resolve(t);
    assert(t != 0 && "the main thread has no console thread to destroy");
    if (t == thread_self) {
        end_this_thread(rdram);
    }
    if (state_of(rdram, t) != thread_state_created) {
        (void)thread_queue_remove(rdram, queue_of(rdram, t), t);
    }
    if (UltraThreadContext* context = context_of(rdram, t); context != nullptr) {
        set_context(rdram, t, nullptr);
        context->running.signal();
    }
}

void osSetThreadPri(uint8_t* rdram, PTR t, int32_t pri) {
    park_if_exiting();
    t = resolve(t);
    if (priority_of(rdram, t) == pri) {
        return;
    }
    store_u32(rdram, t + thread_record::priority, static_cast<uint32_t>(pri));
    if (t != thread_self && state_of(rdram, t) != thread_state_created) {
        const PTR queue = queue_of(rdram, t);
        if (thread_queue_remove(rdram, queue, t)) {
            thread_queue_insert(rdram, queue, t);
        }
    }
    check_running_queue(rdram);
}

int32_t osGetThreadPri(uint8_t* rdram, PTR t) {
    park_if_exiting();
    return priority_of(rdram, resolve(t));
}

uint32_t osGetThreadId(uint8_t* rdram, PTR t) {
    park_if_exiting();
    return load_u32(rdram, resolve(t) + thread_record::id);
}

// ---- Host side ----
void set_thread_function_runner(thread_function_runner_t runner) { thread_runner.store(runner); }

void set_main_thread() {
    game_thread = true;
    main_thread = true;
}

bool is_game_thread() { return game_thread; }
bool is_main_thread() { return main_thread; }
PTR this_thread() { return thread_self; }

void set_native_thread_name(const std::string& name) {
    // The host keeps at most 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void set_native_thread_priority(ThreadPriority) {}

namespace threads {
void set_callbacks(const callbacks_t& callbacks) { thread_callbacks = callbacks; }

std::string get_game_thread_name(const OSThread_t* t) {
    if (thread_callbacks.get_game_thread_name != nullptr) {
        return thread_callbacks.get_game_thread_name(t);
    }
    return "Game Thread " + std::to_string(t->id);
}
} // namespace threads

void init_thread_cleanup() {
    cleaner_stop.store(false);
    cleaner_thread = std::thread(thread_cleaner_func);
}

void cleanup_thread(UltraThreadContext* context) { deleted_threads.enqueue(context); }

void join_thread_cleaner_thread() {
    cleaner_stop.store(true);
    if (cleaner_thread.joinable()) {
        cleaner_thread.join();
    }
    UltraThreadContext* context = nullptr;
    while (deleted_threads.try_dequeue(context)) {
        reap(context);
    }
}

uint32_t live_console_threads() { return live_threads.load(); }

void park_if_exiting() {
    if (thread_self != 0 && has_exited()) {
        threads_outside_waits.fetch_sub(1);
        block_for_good();
    }
}

bool wait_for_console_threads_to_park(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (threads_outside_waits.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace detail {
void leave_for_wait() {
    if (thread_self != 0) {
        threads_outside_waits.fetch_sub(1);
    }
}

void back_from_wait() {
    if (thread_self != 0) {
        threads_outside_waits.fetch_add(1);
        park_if_exiting();
    }
}
} // namespace detail
uint32_t parked_console_threads() { return parked_threads.load(); }

} // namespace zaduzudavov
