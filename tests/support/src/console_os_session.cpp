#include "test_support/console_os_session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <thread>

#include "recomp/heap.h"
#include "recomp/overlays.h"
#include "recomp/rom.h"
#include "recomp/start.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"
#include "zorv/runtime/overlays.h"

namespace test_support {

namespace {

// Console addresses of the session's own entries, at the top of the 8 MiB where no
// game function lies, and of its thread records and stacks just below them.
constexpr uint32_t body_entry = 0x807FFF00;
constexpr uint32_t idle_entry = 0x807FFF10;
constexpr uint32_t idle_record = 0x807FC000;
constexpr uint32_t idle_stack_top = 0x807FBFF0;
constexpr uint32_t thread_records = 0x807F8000; // 0x200 apart
constexpr uint32_t stacks_top = 0x807F0000;     // 0x8000 apart, growing down
constexpr uint32_t stack_size = 0x8000;
constexpr uint32_t idle_thread_id = 0x7FFF;
// The queue a waiting idle thread is woken through (see SessionServices): a wake that
// finds it full is dropped, since one waiting wake is as good as several.
constexpr uint32_t wake_queue = 0x807FD000;
constexpr uint32_t wake_buffer = 0x807FD020;
constexpr int32_t wake_capacity = 8;
// Where a cartridge header keeps the entry point.
constexpr size_t entry_point_field = 8;

ConsoleOsSession* active = nullptr;
std::atomic<uint64_t> retraces_posted{0};
std::mutex tasks_mutex;
std::vector<uint32_t> tasks_run;
bool (*task_runner)(uint8_t*, uint32_t) = nullptr;

void count_retrace() { retraces_posted.fetch_add(1); }

bool record_task(uint8_t* rdram, uint32_t task) {
    {
        std::lock_guard lock(tasks_mutex);
        tasks_run.push_back(task);
    }
    return task_runner == nullptr || task_runner(rdram, task);
}

void session_body(uint8_t* rdram, recomp_context* ctx) { active->run_body(recomp::arg<uint32_t>(ctx, 0), rdram, ctx); }
void session_idle(uint8_t* rdram, recomp_context*) { active->idle(rdram); }

// The first ready thread's priority decides: the run queue is ordered by it.
bool ready_below(uint8_t* rdram, int32_t priority) {
    return !zaduzudavov::thread_queue_empty(rdram, zaduzudavov::run_queue) &&
           static_cast<int32_t>(recomp::read_u32(rdram, zaduzudavov::thread_queue_peek(rdram, zaduzudavov::run_queue) +
                                                            zaduzudavov::thread_record::priority)) < priority;
}
bool ready_at(uint8_t* rdram, int32_t priority) {
    return !zaduzudavov::thread_queue_empty(rdram, zaduzudavov::run_queue) && !ready_below(rdram, priority);
}

// As the runtime's start loads the chosen game's cartridge before its entry function.
void load_cartridge(uint8_t* rdram, const std::vector<uint8_t>& image) {
    if (image.size() < entry_point_field + 4) {
        std::fputs("console OS session: the cartridge image has no header\n", stderr);
        std::abort();
    }
    const uint32_t entry = (uint32_t{image[entry_point_field]} << 24) | (uint32_t{image[entry_point_field + 1]} << 16) |
                           (uint32_t{image[entry_point_field + 2]} << 8) | image[entry_point_field + 3];
    recomp::set_rom_contents(std::vector<uint8_t>(image));
    recomp_context ctx{};
    recomp::init(rdram, &ctx, entry);
    if (!recomp::init_heap(rdram, recomp::mod_code_address)) {
        std::fputs("console OS session: the mod heap could not be set up\n", stderr);
        std::abort();
    }
}

void reset_console_os() {
    zaduzudavov::reset_graphics_state();
    zaduzudavov::reset_events();
    zaduzudavov::reset_game_status();
    zaduzudavov::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    zaduzudavov::set_message_queue_control({});
}

// As in the program: timer, signal processor, serial interface and display processor
// messages wait for room rather than being dropped, so a scheduler whose queue fills
// with retraces still hears that its RSP task finished.
zaduzudavov::MessageQueueControl program_queue_control() {
    zaduzudavov::MessageQueueControl control;
    using zaduzudavov::EventMessageSource;
    for (const EventMessageSource source :
         {EventMessageSource::Timer, EventMessageSource::Sp, EventMessageSource::Si, EventMessageSource::Dp}) {
        control.requeue_if_blocked[static_cast<size_t>(source)] = true;
    }
    return control;
}

} // namespace

struct ConsoleOsSession::Thread {
    uint32_t record = 0;
    Body body;
    bool finished = false;
};

ConsoleOsSession::ConsoleOsSession(const SessionServices& services) : idle_priority_(services.idle_priority) {
    if (active != nullptr) {
        std::fputs("console OS session: only one at a time\n", stderr);
        std::abort();
    }
    active = this;
    retraces_posted = 0;
    {
        std::lock_guard lock(tasks_mutex);
        tasks_run.clear();
    }
    reset_console_os();
    zaduzudavov::set_message_queue_control(program_queue_control());
    task_runner = services.run_task;
    zaduzudavov::set_time_source(&clock_);
    zaduzudavov::rsp::callbacks_t rsp;
    rsp.run_task = record_task;
    zaduzudavov::events::callbacks_t events;
    events.vi_callback = count_retrace;
    zaduzudavov::set_callbacks(rsp, fake_renderer_callbacks(&renderer_), services.audio, services.input, {}, events, {},
                               {});

    // The game's functions exactly as the program registers and enters them.
    recomp::overlays::reset_registry();
    zorv::runtime::register_overlays();
    if (services.cartridge.empty()) {
        recomp::enter_code_sections(zorv::runtime::code_section_ram);
    } else {
        load_cartridge(rdram(), services.cartridge);
    }
    recomp::overlays::add_loaded_function(static_cast<int32_t>(body_entry), session_body);
    recomp::overlays::add_loaded_function(static_cast<int32_t>(idle_entry), session_idle);
    zaduzudavov::set_thread_function_runner(recomp::run_thread_function);
    zaduzudavov::set_main_thread();
    zaduzudavov::init_thread_cleanup();
    zaduzudavov::init_events(rdram(), {});
    zaduzudavov::set_game_running();
    // The first tick (at the start instant) has happened once the renderer saw it.
    if (!wait_until([this] { return renderer_.count("update_screen") >= 1; })) {
        std::fputs("console OS session: the video interrupts did not start\n", stderr);
        std::abort();
    }
    zaduzudavov::osCreateMesgQueue(rdram(), wake_queue, wake_buffer, wake_capacity);
    zaduzudavov::osCreateThread(rdram(), idle_record, idle_thread_id, idle_entry, 0, idle_stack_top, idle_priority_);
    zaduzudavov::osStartThread(rdram(), idle_record);
}

void ConsoleOsSession::wake_idle() {
    if (idle_priority_ > 0) {
        zaduzudavov::enqueue_external_message(wake_queue, 0, false, false);
    }
}

ConsoleOsSession::~ConsoleOsSession() {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({true, 0});
    }
    wake_idle();
    bool stopped = false;
    {
        std::unique_lock lock(mutex_);
        stopped = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return idle_stopped_; });
    }
    if (!stopped) {
        std::fputs("console OS session: a console thread never gave the processor back\n", stderr);
        std::abort();
    }
    // The idle thread waits with the baton; ending it from here leaves no thread to run.
    zaduzudavov::osDestroyThread(rdram(), idle_record);
    {
        std::lock_guard lock(mutex_);
        idle_released_ = true;
    }
    changed_.notify_all();
    if (!wait_until([] { return zaduzudavov::live_console_threads() == 0; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "console OS session: %u console threads did not end\n",
                     zaduzudavov::live_console_threads());
    }
    zaduzudavov::quit();
    zaduzudavov::signal_graphics_shutdown_ready();
    zaduzudavov::join_event_threads();
    zaduzudavov::join_thread_cleaner_thread();
    zaduzudavov::dequeue_external_messages(rdram()); // nothing left for the next session
    zaduzudavov::set_time_source(nullptr);
    reset_console_os();
    task_runner = nullptr;
    recomp::overlays::reset_registry();
    active = nullptr;
}

int ConsoleOsSession::start_thread(uint32_t id, int32_t priority, Body body) {
    std::lock_guard lock(mutex_);
    if (threads_.size() >= max_threads) {
        std::fputs("console OS session: too many threads\n", stderr);
        std::abort();
    }
    const auto index = static_cast<uint32_t>(threads_.size());
    auto thread = std::make_unique<Thread>();
    thread->record = thread_records + 0x200 * index;
    thread->body = std::move(body);
    threads_.push_back(std::move(thread));
    requests_.push_back({false, index});
    // The idle thread starts it; the id and priority travel in the record.
    memory_.write_u32(threads_.back()->record + zaduzudavov::thread_record::id, id);
    memory_.write_u32(threads_.back()->record + zaduzudavov::thread_record::priority, static_cast<uint32_t>(priority));
    wake_idle();
    return static_cast<int>(index);
}

bool ConsoleOsSession::wait_finished(int thread, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return threads_.at(static_cast<size_t>(thread))->finished; });
}

void ConsoleOsSession::adopt_thread(uint32_t record) {
    std::lock_guard lock(mutex_);
    adopted_.push_back(record);
}

void ConsoleOsSession::retrace(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t before = retraces_posted.load();
        const uint64_t tick = zaduzudavov::total_vis();
        // The tick after `tick` falls due at tick / 60 s, rounded up to the nanosecond.
        clock_.set(std::chrono::nanoseconds((static_cast<int64_t>(tick) * 1'000'000'000 + 59) / 60));
        if (!wait_until([&] { return retraces_posted.load() > before; })) {
            std::fputs("console OS session: a retrace did not arrive\n", stderr);
            std::abort();
        }
    }
}

bool ConsoleOsSession::settle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The turn counted next may have looked at the console before the caller's last
    // move; the one after it began once that turn had ended, so it looked after.
    const uint64_t target = quiet_turns_ + 2;
    const auto settled = [&] { return quiet_turns_ >= target; };
    if (idle_priority_ == 0) {
        return changed_.wait_for(lock, timeout, settled);
    }
    // A waiting idle thread takes a turn for each wake, once every thread above it waits.
    // A wake can come before the idle thread waits for it, so the wakes repeat: back to
    // back at first, spacing out to a millisecond, so that a console that comes to rest
    // at once is seen at once (most retraces' work is done in well under a millisecond)
    // and a busy one costs little.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(10);
    while (!settled()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wake_idle();
        changed_.wait_for(lock, pause, settled);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<uint32_t> ConsoleOsSession::rsp_tasks() const {
    std::lock_guard lock(tasks_mutex);
    return tasks_run;
}

bool ConsoleOsSession::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return test_support::wait_until(condition, timeout);
}

void ConsoleOsSession::run_body(uint32_t index, uint8_t* rdram, recomp_context* ctx) {
    Thread* thread = nullptr;
    {
        std::lock_guard lock(mutex_);
        thread = threads_.at(index).get();
    }
    // Marks the body finished however it ends (returned, or unwound at teardown).
    struct Finish {
        ConsoleOsSession* session;
        Thread* thread;
        ~Finish() {
            {
                std::lock_guard lock(session->mutex_);
                thread->finished = true;
            }
            session->changed_.notify_all();
        }
    } finish{this, thread};
    thread->body(rdram, ctx);
}

void ConsoleOsSession::idle(uint8_t* rdram) {
    for (;;) {
        std::deque<Request> requests;
        {
            std::lock_guard lock(mutex_);
            requests.swap(requests_);
        }
        for (const Request& request : requests) {
            if (request.shutdown) {
                std::vector<uint32_t> records;
                {
                    std::lock_guard lock(mutex_);
                    for (const auto& thread : threads_) {
                        records.push_back(thread->record);
                    }
                    records.insert(records.end(), adopted_.begin(), adopted_.end());
                }
                for (const uint32_t record : records) {
                    zaduzudavov::osDestroyThread(rdram, record);
                }
                std::unique_lock lock(mutex_);
                idle_stopped_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return idle_released_; });
                return;
            }
            std::unique_lock lock(mutex_);
            const uint32_t record = threads_.at(request.index)->record;
            lock.unlock();
            const uint32_t id = memory_.read_u32(record + zaduzudavov::thread_record::id);
            const auto priority = static_cast<int32_t>(memory_.read_u32(record + zaduzudavov::thread_record::priority));
            const uint32_t stack = stacks_top - stack_size * request.index;
            zaduzudavov::osCreateThread(rdram, record, id, body_entry, request.index, stack, priority);
            zaduzudavov::osStartThread(rdram, record);
        }
        if (idle_priority_ > 0 && ready_below(rdram, idle_priority_)) {
            // The game's idle thread has the processor until the next wake.
            zaduzudavov::osRecvMesg(rdram, wake_queue, 0, zaduzudavov::os_mesg_block);
        } else {
            zaduzudavov::yield_self_1ms(rdram);
        }
        // Back with the baton: every readied thread above this one has run and blocked.
        const bool quiet = idle_priority_ == 0 ? zaduzudavov::console_idle(rdram)
                                               : zaduzudavov::work_in_flight() == 0 && !ready_at(rdram, idle_priority_);
        std::unique_lock lock(mutex_);
        if (quiet && requests_.empty()) {
            ++quiet_turns_;
            lock.unlock();
            changed_.notify_all();
        }
    }
}

} // namespace test_support
