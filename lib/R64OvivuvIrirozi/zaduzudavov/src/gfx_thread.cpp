/*
 * Carries graphics and co-processor work from console threads to two service threads. The "Gfx
 * Thread" creates, uses and destroys the renderer context and takes display lists, screen updates
 * and configuration changes from one queue; the "SP Task Thread" runs the other tasks.
 * submit_rsp_task chooses between them and blocks its caller only for graphics tasks. init_events
 * starts both, waits for their ready signals and starts the VI thread last. On the way out the
 * "Gfx Thread" leaves its loop first and then holds the context until
 * signal_graphics_shutdown_ready.
 */
#include "zaduzudavov/gfx.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

#include <blockingconcurrentqueue.h>
#include <lightweightsemaphore.h>

#include "console_memory.h"
#include "exit_gate.h"
#include "work_in_flight.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/service_threads.h"
#include "zaduzudavov/setup.h"

namespace zaduzudavov {

namespace {

using Semaphore = moodycamel::LightweightSemaphore;
using Clock = std::chrono::steady_clock;

// A graphics task: a copy of its record and the submitter's completion semaphore,
// shared because a submitter released by the exit may be gone before the task is read.
struct SpTaskAction {
    OSTask task;
    std::shared_ptr<Semaphore> done;
};
struct ScreenUpdateAction {
    ViRegisters regs;
};
// Carries no data: the "Gfx Thread" reads the newest configuration when it reaches the action.
struct UpdateConfigAction {};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction>;

// Filled by task submitters, the VI thread's screen sink and configuration changes, and emptied by
// the "Gfx Thread". 192 is a starting capacity, not a limit, since enqueue allocates more when
// needed.
moodycamel::BlockingConcurrentQueue<GfxAction> gfx_actions{192};
// Console addresses of task records; 0 asks the "SP Task Thread" to end.
moodycamel::BlockingConcurrentQueue<PTR> sp_tasks{192};

std::mutex graphic_config_mutex;
renderer::GraphicsConfig graphic_config;

// gfx_thread stores a value only on failure, so the initial 0 is what init_events reads after a
// successful setup.
std::atomic<uint32_t> renderer_setup_result{0};
std::atomic<renderer::GraphicsApi> renderer_chosen_api{renderer::GraphicsApi::Auto};
std::atomic<uint32_t> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};
std::atomic<bool> instant_present_enabled{false};
std::atomic<bool> gfx_stopping{false};
// Written just before update_screen, so that a renderer can read the registers of that update
// through get_vi_regs.
ViRegisters renderer_vi_regs{};
// Starts at zero, so the context outlives the action loop until someone signals. A signal that
// comes early is kept as a count and is not lost.
Semaphore graphics_shutdown_ready{0, 10000};

// A setup result no renderer reports: the slot gave no context at all.
constexpr uint32_t no_context_result = 0xFFFFFFFF;

// A one-shot request: send msg to mq when the given display list reaches the given stage.
struct DisplayListEventEntry {
    PTR mq;
    uint32_t msg;
    PTR displaylist;
    DisplayListEvent type;
};
// Guards displaylist_events, which osExQueueDisplaylistEvent adds to while the "Gfx Thread"
// dispatches from it.
std::mutex extension_mutex;
std::vector<DisplayListEventEntry> displaylist_events;

void dispatch_displaylist_event(PTR displaylist, DisplayListEvent type) {
    std::lock_guard lock(extension_mutex);
    // Sending and removing happen in one pass: the predicate runs once per entry, so each match
    // sends its message and is erased. Two requests for the same list and stage both fire.
    std::erase_if(displaylist_events, [&](const DisplayListEventEntry& e) {
        if (e.displaylist != displaylist || e.type != type) {
            return false;
        }
        enqueue_external_message_src(e.mq, e.msg, false, EventMessageSource::Sp);
        return true;
    });
}

// Maps an uncached address to its cached alias, so one record has one address: 0xA0001000 becomes
// 0x80001000. Addresses in other segments pass through.
PTR cached(PTR address) { return (address & 0xE0000000u) == 0xA0000000u ? address & ~0x20000000u : address; }

int64_t as_us(Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

// Display-list timing: the optional per-second report and the slow-parse warning.
class ParseTimer {
public:
    explicit ParseTimer(bool profiling) : profiling_(profiling), window_start_(Clock::now()) {}

    // Takes the parse time of one display list and the number of actions still queued behind it.
    // It runs on the "Gfx Thread" alone, so the counters need no lock.
    void record(Clock::duration took, size_t queue_length) {
        const Clock::time_point now = Clock::now();
        if (profiling_) {
            ++tasks_;
            total_us_ += static_cast<uint64_t>(as_us(took));
            max_us_ = std::max(max_us_, as_us(took));
            queue_max_ = std::max(queue_max_, queue_length);
            // Checked only when a task is recorded, so a window can last longer than a second, and
            // nothing is printed while no display lists arrive.
            if (now - window_start_ > std::chrono::nanoseconds(999'999'999)) {
                const double average = tasks_ != 0 ? static_cast<double>(total_us_) / static_cast<double>(tasks_) : 0.0;
                std::fprintf(
                    stderr, "[QMR PERF] display-list tasks=%llu parse_avg=%.1f us parse_max=%lld us queue_max=%zu\n",
                    static_cast<unsigned long long>(tasks_), average, static_cast<long long>(max_us_), queue_max_);
                tasks_ = 0;
                total_us_ = 0;
                max_us_ = 0;
                queue_max_ = 0;
                window_start_ = now;
            }
        }
        // Works with profiling off as well. Parses of 25.001 ms or more warn, but only if over a
        // second has passed since the last warning: slow ones at 0, 0.5 and 1.2 seconds print the
        // first and the third.
        if (took >= std::chrono::nanoseconds(25'001'000) &&
            (!warned_ || now - last_warning_ > std::chrono::nanoseconds(1'000'000'000))) {
            std::fprintf(stderr, "[QMR] Slow display-list parse: %lld us (queue: %zu)\n",
                         static_cast<long long>(as_us(took)), queue_length);
            warned_ = true;
            last_warning_ = now;
        }
    }

private:
    bool profiling_;
    uint64_t tasks_ = 0;
    uint64_t total_us_ = 0;
    int64_t max_us_ = 0;
    size_t queue_max_ = 0;
    Clock::time_point window_start_;
    bool warned_ = false;
    Clock::time_point last_warning_{};
};

size_t queue_length() {
    // The size is an estimate while other threads use the queue. Reading it as signed turns a
    // wrapped negative count into 0 instead of a huge length.
    const auto length = static_cast<std::make_signed_t<size_t>>(gfx_actions.size_approx());
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// The order here is what waiting console code observes: the submitted event, the parse, the SP and
// DP messages, the release of the submitter, then the parsed and completed events. The DP message
// follows as soon as send_dl returns.
void run_graphics_task(renderer::RendererContext& context, const OSTask& task, Semaphore& done, ParseTimer& timer) {
    // The flag makes this a single call, made at the first graphics task handled after the game
    // has started.
    if (!instant_present_enabled.load() && is_game_started()) {
        instant_present_enabled.store(true);
        context.enable_instant_present();
    }
    const PTR dl = task.data_ptr;
    extensions::on_displaylist_submitted(dl);
    const Clock::time_point start = Clock::now();
    context.send_dl(&task);
    timer.record(Clock::now() - start, queue_length());
    post_event_message(os_event_sp, EventMessageSource::Sp);
    post_event_message(os_event_dp, EventMessageSource::Dp);
    // Signalled after both messages are queued, so a submitter released by it continues with them
    // already posted.
    done.signal();
    extensions::on_displaylist_parsed(dl);
    extensions::on_displaylist_completed(dl);
}

// Every way out of the setup has to signal ready, or init_events would wait forever. A failure
// result is stored before the signal so that init_events sees it.
void gfx_thread(uint8_t* rdram, Semaphore* ready, renderer::WindowHandle window) {
    set_native_thread_priority(ThreadPriority::Gfx);
    renderer::GraphicsConfig current = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, current.developer_mode);
    if (context == nullptr) {
        renderer_setup_result.store(no_context_result);
        ready->signal();
        return;
    }
    // Stored before the validity check, because the startup error text names the chosen API.
    renderer_chosen_api.store(context->get_chosen_api());
    if (!context->valid()) {
        renderer_setup_result.store(static_cast<uint32_t>(context->get_setup_result()));
        ready->signal();
        context.reset();
        return;
    }
    // Runs before the ready signal, so the host's graphics setup is done by the time init_events
    // goes on.
    if (void (*callback)() = host_callbacks().events.gfx_init_callback; callback != nullptr) {
        callback();
    }
    rsp::init();
    ready->signal();

    // The variable only has to exist; even an empty value turns the report on.
    ParseTimer timer(std::getenv("QMR_GFX_PROFILE") != nullptr);
    while (!has_exited() && !gfx_stopping.load()) {
        GfxAction action;
        // The 1 ms limit lets an idle thread notice the exit and stop flags. Actions still queued
        // when the loop ends are not run.
        if (!gfx_actions.wait_dequeue_timed(action, std::chrono::milliseconds(1))) {
            continue;
        }
        std::visit(
            [&](auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, UpdateConfigAction>) {
                    const renderer::GraphicsConfig requested = renderer::get_graphics_config();
                    // current moves on only when the renderer returns true, so a later change is
                    // compared with the last configuration it took. Several queued triggers may
                    // all read the same newest values.
                    if (context->update_config(current, requested)) {
                        current = requested;
                    }
                } else if constexpr (std::is_same_v<T, ScreenUpdateAction>) {
                    renderer_vi_regs = a.regs;
                    context->update_screen();
                    // Publishes the display rate and scale after each screen update, for threads
                    // that ask through the getters below.
                    display_refresh_rate.store(context->get_display_framerate());
                    resolution_scale.store(context->get_resolution_scale());
                } else {
                    run_graphics_task(*context, a.task, *a.done, timer);
                }
            },
            action);
    }
    // Blocks until signal_graphics_shutdown_ready, then shuts the context down and destroys it on
    // the thread that created it.
    graphics_shutdown_ready.wait();
    context->shutdown();
    context.reset();
}

// Runs one task at a time and takes the next only when the previous has finished.
void sp_task_thread(uint8_t* rdram, Semaphore* ready) {
    set_native_thread_priority(ThreadPriority::Gfx);
    ready->signal();
    for (;;) {
        PTR task = 0;
        sp_tasks.wait_dequeue(task);
        if (task == 0) {
            return;
        }
        // run_task also returns false when the host registered no runner, so a failed task and a
        // missing runner both end the process with status 1.
        if (!rsp::run_task(rdram, task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n",
                         detail::load_u32(rdram, task + task_record::type));
            error_handling::quick_exit(__FILE__, __LINE__, "task_thread_func", 1);
        }
        // Post first, then lower the count. Queuing the message raises the count itself, so with a
        // registered queue console_idle cannot see zero between the end of the task and its
        // message.
        post_event_message(os_event_sp, EventMessageSource::Sp);
        detail::count_work(-1);
    }
}

// The submitter of a graphics task waits until its display list has been read, or
// until the exit: the "Gfx Thread" takes no task once the exit flag is set (a task
// queued behind the action it is busy with then is never read), and a renderer may
// take long over the one it reads. The wait counts as one of the console OS's, so
// shutdown need not wait for the renderer, and a console thread parks at its end.
void wait_for_graphics_task(Semaphore& done) {
    // The semaphore takes microseconds, so the 10 ms interval becomes 10,000.
    const auto slice = std::chrono::duration_cast<std::chrono::microseconds>(detail::exit_poll_interval).count();
    detail::leave_for_wait();
    while (!done.wait(slice) && !has_exited()) {
    }
    detail::back_from_wait();
}

std::string startup_error_text(uint32_t result) {
    const std::string api = renderer::get_graphics_api_name(renderer_chosen_api.load());
    const char* update_drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case static_cast<uint32_t>(renderer::SetupResult::DynamicLibrariesNotFound):
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable.";
    case static_cast<uint32_t>(renderer::SetupResult::InvalidGraphicsAPI):
        return api + " is not supported on this platform. Please select a different graphics API.";
    case static_cast<uint32_t>(renderer::SetupResult::GraphicsAPINotFound):
        return "Unable to initialize " + api + "." + update_drivers;
    case static_cast<uint32_t>(renderer::SetupResult::GraphicsDeviceNotFound):
        return std::string("Unable to find compatible graphics device.") + update_drivers;
    default:
        // Results without a text give an empty string; init_events then shows no message box but
        // still exits.
        return {};
    }
}

} // namespace

namespace renderer {

// quick_exit does not return, so create is non-null at the call. The callback itself may return
// null, which gfx_thread treats as a failed setup.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode) {
    const auto create = host_callbacks().renderer.create_render_context;
    if (create == nullptr) {
        error_handling::message_box("[Error] The mandatory render callback `create_render_context` was not registered");
        error_handling::quick_exit(__FILE__, __LINE__, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    if (const auto name = host_callbacks().renderer.get_graphics_api_name; name != nullptr) {
        return name(api);
    }
    switch (api) {
    case GraphicsApi::Auto:
        return "Auto";
    case GraphicsApi::D3D12:
        return "D3D12";
    case GraphicsApi::Vulkan:
        return "Vulkan";
    case GraphicsApi::Metal:
        return "Metal";
    }
    // Reached only for a value that is none of the enumerators above.
    return "[Unknown graphics API]";
}

// Copied member by member, so a field added to the configuration has to be added here too or it
// would keep its old value. The action is queued under the lock, and the "Gfx Thread" needs the
// same lock to read the configuration, so it cannot see a half-written one.
void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(graphic_config_mutex);
    graphic_config.developer_mode = config.developer_mode;
    graphic_config.res_option = config.res_option;
    graphic_config.wm_option = config.wm_option;
    graphic_config.hr_option = config.hr_option;
    graphic_config.api_option = config.api_option;
    graphic_config.ar_option = config.ar_option;
    graphic_config.msaa_option = config.msaa_option;
    graphic_config.rr_option = config.rr_option;
    graphic_config.hpfb_option = config.hpfb_option;
    graphic_config.rr_manual_value = config.rr_manual_value;
    graphic_config.ds_option = config.ds_option;
    trigger_config_action();
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(graphic_config_mutex);
    return graphic_config;
}

const ViRegisters* get_vi_regs() { return &renderer_vi_regs; }

} // namespace renderer

void trigger_config_action() { gfx_actions.enqueue(UpdateConfigAction{}); }

// With a console rate of 60 and a manual value of 90, Manual gives 90 and Original 60. Display
// gives the rate last reported by the renderer, which is 60 until the first screen update.
uint32_t get_target_framerate(uint32_t console_rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
    case renderer::RefreshRate::Display:
        return display_refresh_rate.load();
    case renderer::RefreshRate::Manual:
        return static_cast<uint32_t>(config.rr_manual_value);
    case renderer::RefreshRate::Original:
        return console_rate;
    }
    return console_rate;
}

uint32_t get_display_refresh_rate() { return display_refresh_rate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }

// Returns only when the renderer is up; a failed setup ends the process with status 1.
void init_events(uint8_t* rdram, renderer::WindowHandle window) {
    gfx_stopping.store(false);
    // Shared with the threads: a thread may still be inside signal() when the wait
    // below returns.
    auto gfx_ready = std::make_shared<Semaphore>();
    auto sp_ready = std::make_shared<Semaphore>();
    start_service_thread(
        "Gfx Thread", [rdram, gfx_ready, window] { gfx_thread(rdram, gfx_ready.get(), window); },
        [] { gfx_stopping.store(true); });
    start_service_thread(
        "SP Task Thread", [rdram, sp_ready] { sp_task_thread(rdram, sp_ready.get()); }, [] { sp_tasks.enqueue(0); });
    gfx_ready->wait();
    sp_ready->wait();

    const uint32_t result = renderer_setup_result.load();
    if (result == static_cast<uint32_t>(renderer::SetupResult::Success)) {
        // The sink is installed before the VI thread starts, because that thread reads it without
        // a lock. It copies the registers into the queue, so the VI thread does not wait for the
        // renderer.
        set_screen_update_sink([](const ViRegisters& regs) { gfx_actions.enqueue(ScreenUpdateAction{regs}); });
        init_vi_thread(rdram);
        return;
    }
    if (const std::string reason = startup_error_text(result); !reason.empty()) {
        error_handling::message_box(("An error has been encountered on startup: " + reason).c_str());
    }
    std::fputs("Failed to initialize the renderer\n", stderr);
    error_handling::quick_exit(__FILE__, __LINE__, "init_events", 1);
}

void join_event_threads() { join_service_threads(); }

// Call this before waiting for the "Gfx Thread" to end: without it the thread stays blocked after
// its loop and the context is never shut down.
void signal_graphics_shutdown_ready() { graphics_shutdown_ready.signal(); }

// A graphics task is copied and its submitter held until the list is read. Other tasks pass only
// their address and return at once, so their record has to stay intact in console memory until the
// task has run.
void submit_rsp_task(uint8_t* rdram, PTR task) {
    park_if_exiting();
    task = cached(task);
    if (detail::load_u32(rdram, task + task_record::type) == task_type_graphics) {
        SpTaskAction action{};
        std::memcpy(&action.task, detail::at(rdram, task), sizeof(OSTask));
        action.done = std::make_shared<Semaphore>();
        // Keeps a second reference, because the action is moved into the queue on the next line
        // and takes its own along.
        const std::shared_ptr<Semaphore> done = action.done;
        gfx_actions.enqueue(std::move(action));
        wait_for_graphics_task(*done);
        return;
    }
    // Counted before it is queued, so the task cannot finish and lower the count first.
    detail::count_work(1);
    sp_tasks.enqueue(task);
}

namespace rsp {
void init() {
    if (void (*init_routine)() = host_callbacks().rsp.init; init_routine != nullptr) {
        init_routine();
    }
}

bool run_task(uint8_t* rdram, PTR task) {
    const auto runner = host_callbacks().rsp.run_task;
    return runner != nullptr && runner(rdram, task);
}
} // namespace rsp

namespace extensions {
void on_displaylist_submitted(PTR displaylist) { dispatch_displaylist_event(displaylist, DisplayListEvent::Submitted); }
void on_displaylist_parsed(PTR displaylist) { dispatch_displaylist_event(displaylist, DisplayListEvent::Parsed); }
void on_displaylist_completed(PTR displaylist) { dispatch_displaylist_event(displaylist, DisplayListEvent::Completed); }
} // namespace extensions

// Restores the starting values for another run. Call it with the service threads ended, since it
// drains their queues.
void reset_graphics_state() {
    {
        std::lock_guard lock(graphic_config_mutex);
        graphic_config = renderer::GraphicsConfig{};
    }
    {
        std::lock_guard lock(extension_mutex);
        displaylist_events.clear();
    }
    GfxAction action;
    while (gfx_actions.try_dequeue(action)) {
    }
    PTR task;
    while (sp_tasks.try_dequeue(task)) {
        // Each real task was counted when submitted, so a dropped one gives its count back. The 0
        // that ends the thread was never counted.
        if (task != 0) {
            detail::count_work(-1);
        }
    }
    // A leftover signal would let the next "Gfx Thread" shut its context down without waiting.
    while (graphics_shutdown_ready.tryWait()) {
    }
    renderer_setup_result.store(0);
    renderer_chosen_api.store(renderer::GraphicsApi::Auto);
    display_refresh_rate.store(60);
    resolution_scale.store(1.0f);
    instant_present_enabled.store(false);
    gfx_stopping.store(false);
    renderer_vi_regs = {};
    set_screen_update_sink(nullptr);
}

} // namespace zaduzudavov

extern "C" void osExQueueDisplaylistEvent(zaduzudavov::PTR mq, uint32_t msg, zaduzudavov::PTR displaylist,
                                          uint32_t event_type) {
    // The request has to be in place before the display list reaches the stage. One that comes too
    // late stays queued and fires the next time a list at the same address gets there.
    std::lock_guard lock(zaduzudavov::extension_mutex);
    zaduzudavov::displaylist_events.push_back(
        {mq, msg, displaylist, static_cast<zaduzudavov::DisplayListEvent>(event_type)});
}
