/*
 * Runs the graphics and task threads against a fake renderer that logs its calls, and checks
 * start-up, configuration changes, task submission and shutdown. A graphics task goes to the
 * renderer and holds its submitter until the list has been read; other tasks go to the runner on
 * the task thread. Both report through messages that the tests drain into a queue in emulated
 * memory. Cases that end the process, or leave a thread parked for good, run in a child process.
 * Callbacks must be installed before init_events() starts the threads.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/fake_render_context.h"
#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"
#include "zaduzudavov/ultra.h"

namespace gfx_test {

namespace {

using namespace zaduzudavov;
using namespace std::chrono_literals;
using renderer::GraphicsApi;
using renderer::GraphicsConfig;
using renderer::SetupResult;

constexpr PTR mq = 0x80200000;
constexpr PTR mq_buffer = 0x80200100;
constexpr PTR task = 0x80210000;
constexpr PTR displaylist = 0x80220000;
constexpr uint32_t sp_msg = 0x44;
constexpr uint32_t dp_msg = 0x99;

using test_support::wait_until;

// The text as a death-test pattern that matches it literally.
std::string escape_regex(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Each character with a meaning in a regular expression gets a backslash, so "status."
        // becomes "status\." and matches only a real full stop.
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// These are atomics at file level because the callbacks change them from service threads while a
// test reads or sets them.
std::atomic<int> rsp_inits{0};
std::atomic<int> gfx_inits{0};
std::atomic<int> tasks_run{0};
std::atomic<bool> runner_result{true};
std::atomic<bool> hold_tasks{false};
void count_rsp_init() { rsp_inits.fetch_add(1); }
void count_gfx_init() { gfx_inits.fetch_add(1); }
// Stands in for the task runner. While hold_tasks is set the task stays running and uncounted,
// which lets a test look at work in flight. A false result makes the task thread end the process.
bool record_task(uint8_t*, uint32_t) {
    while (hold_tasks.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tasks_run.fetch_add(1);
    return runner_result.load();
}

// Fills only the runner, renderer and event slots. The renderer callbacks work on the caller's
// state, so it has to outlive the event threads.
void install(test_support::FakeRendererState* state) {
    rsp::callbacks_t rsp_table;
    rsp_table.init = count_rsp_init;
    rsp_table.run_task = record_task;
    events::callbacks_t events;
    events.gfx_init_callback = count_gfx_init;
    set_callbacks(rsp_table, test_support::fake_renderer_callbacks(state), {}, {}, {}, events, {}, {});
}

// Library state and the counters both outlive a single test within the process, so both are put
// back. A runner left failing or held would break whichever test came next.
void reset_all() {
    reset_graphics_state();
    reset_events();
    reset_game_status();
    set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    rsp_inits = 0;
    gfx_inits = 0;
    tasks_run = 0;
    hold_tasks = false;
    runner_result = true;
}

// With an empty slot the built-in names apply, and values outside the enumeration, such as 4 and
// -1, get the unknown text. A registered callback replaces the built-in names entirely, even for
// known values.
TEST(GraphicsApiNames, BuiltInNamesAndTheSlot) {
    reset_all();
    struct Case {
        int32_t api;
        const char* name;
    };
    for (const Case c : {Case{0, "Auto"}, Case{1, "D3D12"}, Case{2, "Vulkan"}, Case{3, "Metal"},
                         Case{4, "[Unknown graphics API]"}, Case{-1, "[Unknown graphics API]"}}) {
        SCOPED_TRACE(c.api);
        EXPECT_EQ(renderer::get_graphics_api_name(static_cast<GraphicsApi>(c.api)), c.name);
    }
    renderer::callbacks_t table;
    table.get_graphics_api_name = [](GraphicsApi api) { return "api " + std::to_string(static_cast<int>(api)); };
    set_callbacks({}, table, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(renderer::get_graphics_api_name(GraphicsApi::Metal), "api 3");
    reset_all();
}

// The argument 30 is the game's own rate. Original passes it through, Display gives 60 here, where
// no renderer has reported a rate, and Manual returns the configured 144.
TEST(GraphicsConfiguration, TargetFramerateFollowsTheRefreshPolicy) {
    reset_all();
    GraphicsConfig config;
    config.rr_manual_value = 144;
    struct Case {
        renderer::RefreshRate policy;
        uint32_t expected;
    };
    for (const Case c : {Case{renderer::RefreshRate::Original, 30}, Case{renderer::RefreshRate::Display, 60},
                         Case{renderer::RefreshRate::Manual, 144}}) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        config.rr_option = c.policy;
        renderer::set_graphics_config(config);
        EXPECT_EQ(get_target_framerate(30), c.expected);
    }
    EXPECT_EQ(renderer::get_graphics_config().rr_manual_value, 144);
    reset_all();
}

// Start-up failures: one message box naming the reason, then the process ends.
TEST(GfxThreadDeathTest, RendererSetupFailuresShowTheirMessageAndEnd) {
    struct Case {
        SetupResult result;
        GraphicsApi api;
        const char* message;
    };
    const Case cases[] = {
        {SetupResult::DynamicLibrariesNotFound, GraphicsApi::Vulkan,
         "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable."},
        {SetupResult::InvalidGraphicsAPI, GraphicsApi::D3D12,
         "D3D12 is not supported on this platform. Please select a different graphics API."},
        {SetupResult::GraphicsAPINotFound, GraphicsApi::Vulkan,
         "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date."},
        {SetupResult::GraphicsDeviceNotFound, GraphicsApi::Metal,
         "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to "
         "date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        // The block runs in a child process, so neither the exit nor threads it started touch the
        // other cases. The fake reports an invalid context with the chosen result, and the API it
        // names supplies the name inside the message.
        EXPECT_EXIT(
            {
                test_support::Rdram memory;
                test_support::FakeRendererState state;
                state.valid = false;
                state.setup_result = c.result;
                state.chosen_api = c.api;
                install(&state);
                init_events(memory.get(), {});
            },
            testing::ExitedWithCode(1),
            "An error has been encountered on startup: " + escape_regex(c.message) +
                "\nFailed to initialize the renderer\nExiting with exit status '1'");
    }
    // A setup result with no message of its own must still end the process with the general
    // failure text and status 1.
    EXPECT_EXIT(
        {
            test_support::Rdram memory;
            test_support::FakeRendererState state;
            state.valid = false;
            state.setup_result = static_cast<SetupResult>(9);
            install(&state);
            init_events(memory.get(), {});
        },
        testing::ExitedWithCode(1), "Failed to initialize the renderer\nExiting with exit status '1'");
}

// The render slot has no default: starting without it ends the process with an error that names
// the missing callback.
TEST(GfxThreadDeathTest, MissingRenderSlotIsFatal) {
    EXPECT_EXIT(
        {
            test_support::Rdram memory;
            set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
            init_events(memory.get(), {});
        },
        testing::ExitedWithCode(1),
        escape_regex("[Error] The mandatory render callback `create_render_context` was not registered\n"
                     "Exiting with exit status '1'. Function create_render_context"));
}

// The constructor prepares the clock, callbacks and queue but starts no thread. A test can
// therefore set the fake's answers, hooks and event registrations first, then call start().
class GfxThread : public ::testing::Test {
protected:
    GfxThread() {
        reset_all();
        set_time_source(&clock_);
        install(&state_);
        set_main_thread();
        osCreateMesgQueue(rdram(), mq, mq_buffer, 16);
    }
    // The graphics thread holds back its shutdown until the ready signal, so a join without that
    // signal would hang. Only after the join may the clock and the fake's callbacks be detached,
    // as the threads use both.
    ~GfxThread() override {
        quit();
        signal_graphics_shutdown_ready();
        join_event_threads();
        dequeue_external_messages(rdram());
        set_time_source(nullptr);
        reset_all();
    }
    uint8_t* rdram() const { return memory_.get(); }
    void start() {
        init_events(rdram(), {});
        // The first tick needs no clock movement, so this wait ends once the renderer is up and
        // has presented once.
        ASSERT_TRUE(wait_until([this] { return state_.count("update_screen") >= 1; })); // the first VI tick
    }
    void write_task(uint32_t type, PTR data, int32_t size) {
        memory_.write_u32(task + task_record::type, type);
        memory_.write_u32(task + task_record::data_ptr, data);
        memory_.write_u32(task + task_record::data_size, static_cast<uint32_t>(size));
    }
    // The messages delivered to the test queue so far, oldest first.
    std::vector<uint32_t> received() {
        // Posted messages reach the queue only through this drain. The loop then empties the
        // queue, so a later call returns just what has arrived since. Each message is received
        // into a scratch word at 0x80200080, below the queue's buffer at 0x80200100.
        dequeue_external_messages(rdram());
        std::vector<uint32_t> out;
        while (memory_.read_u32(mq + mesg_queue_record::valid_count) != 0) {
            osRecvMesg(rdram(), mq, 0x80200080, 0);
            out.push_back(memory_.read_u32(0x80200080));
        }
        return out;
    }

    test_support::Rdram memory_;
    ManualClock clock_;
    test_support::FakeRendererState state_;
};

TEST_F(GfxThread, StartsTheRendererThenTheInitialisersThenTheVideoInterrupts) {
    // The fake's answers and the configuration must be in place before start(), as the renderer is
    // created with them there.
    state_.display_framerate = 144;
    state_.resolution_scale = 2.0f;
    GraphicsConfig config;
    config.developer_mode = true;
    renderer::set_graphics_config(config);
    start();
    EXPECT_TRUE(state_.developer_mode);
    EXPECT_EQ(rsp_inits.load(), 1);
    EXPECT_EQ(gfx_inits.load(), 1);
    EXPECT_TRUE(wait_until([] { return get_display_refresh_rate() == 144; }));
    EXPECT_EQ(get_resolution_scale(), 2.0f);
    // The registers the context reads are those of the built-in mode shown before the
    // game starts (the first tick presents the registers of no frame yet).
    clock_.set(std::chrono::nanoseconds(16'666'667));
    // Screen 0 is the tick that start() waited for; moving the clock to 1/60 s, rounded up to a
    // whole nanosecond, produces screen 1.
    ASSERT_TRUE(wait_until([this] { return state_.count("update_screen") >= 2; }));
    // The renderer thread appends to the same list, so reading it needs the fake's lock.
    std::lock_guard lock(state_.mutex);
    EXPECT_EQ(vi_register(state_.screens.at(1), ViRegister::Width), 320u);
}

TEST_F(GfxThread, ConfigurationUpdatesAreComparedWithTheConfigurationInForce) {
    // One answer for each update in order: the first is accepted, the second refused, the third
    // accepted.
    state_.config_answers = {true, false, true};
    start();
    GraphicsConfig a;
    a.res_option = renderer::Resolution::Original;
    GraphicsConfig b;
    b.res_option = renderer::Resolution::Original2x; // refused
    GraphicsConfig c;
    c.msaa_option = renderer::Antialiasing::MSAA8X;
    size_t served = 0;
    for (const GraphicsConfig& config : {a, b, c}) {
        renderer::set_graphics_config(config);
        ++served;
        // Waiting for each update before setting the next keeps the requests separate and in step
        // with their answers.
        ASSERT_TRUE(wait_until([&] { return state_.count("update_config") == served; }));
    }
    std::lock_guard lock(state_.mutex);
    // In each pair, first is the configuration in force and second is the one requested.
    EXPECT_EQ(state_.updates[0].first.res_option, renderer::Resolution::Auto); // the start configuration
    EXPECT_EQ(state_.updates[0].second.res_option, renderer::Resolution::Original);
    EXPECT_EQ(state_.updates[1].first.res_option, renderer::Resolution::Original);
    EXPECT_EQ(state_.updates[1].second.res_option, renderer::Resolution::Original2x);
    EXPECT_EQ(state_.updates[2].first.res_option, renderer::Resolution::Original); // b was refused
    EXPECT_EQ(state_.updates[2].second.msaa_option, renderer::Antialiasing::MSAA8X);
}

TEST_F(GfxThread, GraphicsTaskBlocksUntilReadAndPostsItsMessagesAndEvents) {
    osSetEventMesg(rdram(), os_event_sp, mq, sp_msg);
    osSetEventMesg(rdram(), os_event_dp, mq, dp_msg);
    // Events are matched by display list address, and the last argument picks the stage: 0 is
    // posted before the task's own messages, 2 after them.
    osExQueueDisplaylistEvent(mq, 100, displaylist, 0);
    osExQueueDisplaylistEvent(mq, 102, displaylist, 2);
    osExQueueDisplaylistEvent(mq, 200, displaylist + 8, 0); // another list: stays registered
    std::atomic<bool> reading{false};
    std::atomic<bool> returned_while_reading{false};
    std::atomic<bool> submitted{false};
    // The hook runs inside the renderer's send_dl. If the submit did not wait, the test thread
    // would set submitted during the 5 ms sleep and the check afterwards would catch it.
    state_.on_send_dl = [&](const OSTask&) {
        reading = true;
        std::this_thread::sleep_for(5ms);
        returned_while_reading = submitted.load();
        reading = false;
    };
    start();
    write_task(task_type_graphics, displaylist, 0x100);
    submit_rsp_task(rdram(), task);
    submitted = true;
    EXPECT_FALSE(returned_while_reading.load());
    {
        std::lock_guard lock(state_.mutex);
        // Safe to check without waiting, because the submit has returned and so the list has been
        // read.
        ASSERT_EQ(state_.tasks.size(), 1u);
        EXPECT_EQ(state_.tasks[0].type, task_type_graphics);
        EXPECT_EQ(state_.tasks[0].data_ptr, displaylist);
        EXPECT_EQ(state_.tasks[0].data_size, 0x100);
    }
    // Completed comes after the submitter is released: wait for it.
    ASSERT_TRUE(wait_until([this] {
        // Without a drain on every poll the count would never rise, since other threads only post
        // and do not write to the queue themselves.
        dequeue_external_messages(rdram());
        return memory_.read_u32(mq + mesg_queue_record::valid_count) == 4;
    }));
    // The stage 0 event comes first, then the signal and display processor messages, then the
    // stage 2 event.
    EXPECT_EQ(received(), (std::vector<uint32_t>{100, sp_msg, dp_msg, 102}));
    // Each event is posted once; the uncaught one for another list stays.
    submit_rsp_task(rdram(), task);
    ASSERT_TRUE(wait_until([this] {
        dequeue_external_messages(rdram());
        return memory_.read_u32(mq + mesg_queue_record::valid_count) == 2;
    }));
    EXPECT_EQ(received(), (std::vector<uint32_t>{sp_msg, dp_msg}));
    // The same task record now points at the other list, which releases the event with message
    // 200.
    write_task(task_type_graphics, displaylist + 8, 0x100);
    // 0x80210000 | 0x20000000 is 0xA0210000, so the record must be read through either address.
    submit_rsp_task(rdram(), task | 0x20000000); // the uncached address of the same record
    ASSERT_TRUE(wait_until([this] {
        dequeue_external_messages(rdram());
        return memory_.read_u32(mq + mesg_queue_record::valid_count) == 3;
    }));
    EXPECT_EQ(received(), (std::vector<uint32_t>{200, sp_msg, dp_msg}));
}

// The first submit comes before the game is running and must not switch instant present on. The
// second does so ahead of its own list, and the third finds it already done.
TEST_F(GfxThread, InstantPresentOnlyOnTheFirstTaskAfterTheGameStarted) {
    start();
    write_task(task_type_graphics, displaylist, 8);
    submit_rsp_task(rdram(), task);
    EXPECT_EQ(state_.count("enable_instant_present"), 0u);
    set_game_running();
    submit_rsp_task(rdram(), task);
    submit_rsp_task(rdram(), task);
    // Each submit returned only after its list was read, so all three send_dl calls are logged by
    // now.
    const std::vector<std::string> calls = state_.snapshot();
    std::vector<std::string> tasks_and_present;
    for (const std::string& call : calls) {
        // Other logged calls, such as screen updates from ticks, are left out so that only the
        // relative order of these two matters.
        if (call == "send_dl" || call == "enable_instant_present") {
            tasks_and_present.push_back(call);
        }
    }
    EXPECT_EQ(tasks_and_present, (std::vector<std::string>{"send_dl", "enable_instant_present", "send_dl", "send_dl"}));
}

TEST_F(GfxThread, SlowParsesAreReportedAtMostOncePerSecond) {
    // A sleep lasts at least the time asked for, so each parse takes 26,000 us or more. The manual
    // clock never moves in this test, so the time reported has to come from real time.
    state_.on_send_dl = [](const OSTask&) { std::this_thread::sleep_for(26ms); };
    start();
    write_task(task_type_graphics, displaylist, 8);
    testing::internal::CaptureStderr();
    submit_rsp_task(rdram(), task);
    // Two parses take a little over 52 ms, well inside the one second that allows a single line.
    submit_rsp_task(rdram(), task);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string prefix = "[QMR] Slow display-list parse: ";
    // rfind with position 0 can match only at the start, so nothing may be printed before the
    // report.
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    // A queue figure of 0 is part of the text sought, as no other task was waiting.
    const size_t us_end = err.find(" us (queue: 0)\n");
    ASSERT_NE(us_end, std::string::npos) << err;
    EXPECT_GE(std::stoll(err.substr(prefix.size(), us_end - prefix.size())), 26000);
    // Searching from index 1 skips the first report and would find a second one.
    EXPECT_EQ(err.find(prefix, 1), std::string::npos) << "a second line within the second: " << err;
}

TEST_F(GfxThread, OtherTasksRunOnTheTaskThreadAndPostOnlyTheSignalMessage) {
    osSetEventMesg(rdram(), os_event_sp, mq, sp_msg);
    // The display processor message is registered too, so its absence from the received list shows
    // that these tasks do not post it.
    osSetEventMesg(rdram(), os_event_dp, mq, dp_msg);
    start();
    write_task(task_type_audio, 0x80230000, 0x40);
    // The count covers all kinds of pending work, so the test compares with a starting value
    // rather than with zero.
    const uint32_t before = work_in_flight();
    hold_tasks = true;
    // Submitting a task that is not graphics does not wait for it. If it did, the held runner
    // would block here and hold_tasks would never be cleared.
    submit_rsp_task(rdram(), task);
    submit_rsp_task(rdram(), task);
    // One running, one queued: both in flight until their messages are delivered.
    EXPECT_EQ(work_in_flight(), before + 2);
    hold_tasks = false;
    ASSERT_TRUE(wait_until([this] {
        dequeue_external_messages(rdram());
        return memory_.read_u32(mq + mesg_queue_record::valid_count) == 2;
    }));
    // The count is polled because the task thread may finish its own accounting slightly after the
    // last message can be seen.
    EXPECT_TRUE(wait_until([&] { return work_in_flight() == before; }));
    EXPECT_EQ(tasks_run.load(), 2);
    EXPECT_EQ(received(), (std::vector<uint32_t>{sp_msg, sp_msg}));
    EXPECT_EQ(state_.count("send_dl"), 0u);
}

TEST_F(GfxThread, ShutdownWaitsForTheSignalThenStopsTheRenderer) {
    start();
    quit();
    // Gives the graphics thread time to shut down too early, which the next check would catch.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(state_.count("shutdown"), 0u);
    signal_graphics_shutdown_ready();
    ASSERT_TRUE(wait_until([this] { return state_.count("destroy") == 1; }));
    const std::vector<std::string> calls = state_.snapshot();
    ASSERT_GE(calls.size(), 2u);
    // The shutdown call comes directly before the last one, so nothing is drawn between stopping
    // the renderer and destroying it.
    EXPECT_EQ(calls[calls.size() - 2], "shutdown");
    // The fixture's own signal is then left over; the reset drops it.
}

// A console thread that submits one graphics task and, should the submit return, goes
// on as a game loop does until its next console OS call stops it.
std::atomic<bool> submitting{false};
void submit_then_loop(uint8_t* rdram, uint64_t, uint64_t, uint64_t) {
    // Set just before the submit, so that the test knows when this thread is about to enter its
    // wait.
    submitting = true;
    submit_rsp_task(rdram, task);
    // The OS call in each pass is where an exit can stop this thread; an empty loop would run on
    // and never park.
    for (;;) {
        (void)osGetCount();
    }
}

// The quit request releases a console thread waiting for its graphics task however
// long the renderer takes: over that very task, or over an earlier one while this
// one waits in the queue, never to be taken once the "Gfx Thread" sees the exit.
// Shutdown can then unmap console memory at once rather than end the process with
// the game's code still running. (Run in a child process: the released thread stays
// parked for good.)
TEST(GfxThreadDeathTest, QuitReleasesAConsoleThreadWaitingForItsGraphicsTask) {
    // The child's exit code tells the outcomes apart: 0 when the thread parked within a second, 2
    // when it did not, and 3 when the scene could not be set up.
    for (const bool behind_another : {false, true}) {
        SCOPED_TRACE(behind_another ? "queued behind another task" : "its own task being read");
        EXPECT_EXIT(
            {
                test_support::Rdram memory;
                test_support::FakeRendererState state;
                std::atomic<bool> renderer_released{false};
                state.on_send_dl = [&](const OSTask&) {
                    // The renderer stays inside send_dl until the result is known, so only the
                    // quit request can release the waiting thread.
                    while (!renderer_released.load()) {
                        std::this_thread::sleep_for(1ms);
                    }
                };
                install(&state);
                set_thread_function_runner(submit_then_loop);
                set_main_thread();
                init_events(memory.get(), {});
                memory.write_u32(task + task_record::type, task_type_graphics);
                memory.write_u32(task + task_record::data_ptr, displaylist);
                std::thread earlier;
                if (behind_another) {
                    // A host thread submits first and occupies the renderer. Its send_dl must be
                    // logged before the console thread starts, or the two tasks could be taken in
                    // the other order.
                    earlier = std::thread([&] { submit_rsp_task(memory.get(), task); });
                    if (!wait_until([&] { return state.count("send_dl") == 1; })) {
                        // Ends the child at once without running destructors; destroying the still
                        // joinable thread would call std::terminate instead and hide this exit
                        // code.
                        std::_Exit(3);
                    }
                }
                constexpr PTR thread = 0x80100000;
                osCreateThread(memory.get(), thread, 1, 0x80300000, 0, 0x80400000, 10);
                osStartThread(memory.get(), thread);
                if (!wait_until([] { return submitting.load(); })) {
                    std::_Exit(3);
                }
                std::this_thread::sleep_for(20ms); // into the wait
                quit();
                const bool released = wait_for_console_threads_to_park(1s);
                renderer_released = true;
                signal_graphics_shutdown_ready();
                join_event_threads();
                if (earlier.joinable()) {
                    // Joined only after the renderer has been let go and the event threads have
                    // ended, so nothing still holds up its submit.
                    earlier.join();
                }
                std::_Exit(released ? 0 : 2);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(GfxThreadDeathTest, AFailedTaskEndsTheProcess) {
    // The submit returns before the task runs, so the sleep keeps the child alive until the task
    // thread ends it. Should that not happen, the block runs to its end and the death test fails.
    EXPECT_EXIT(
        {
            test_support::Rdram memory;
            test_support::FakeRendererState state;
            install(&state);
            runner_result = false;
            init_events(memory.get(), {});
            memory.write_u32(task + task_record::type, 3);
            submit_rsp_task(memory.get(), task);
            std::this_thread::sleep_for(5s);
        },
        testing::ExitedWithCode(1),
        "Failed to execute task type: 3\nExiting with exit status '1'. Function task_thread_func");
}

} // namespace

} // namespace gfx_test
