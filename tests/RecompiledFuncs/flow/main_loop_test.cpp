// The main game thread: start-up order, the frame's steps, mode dispatch, pacing, the
// pipelined submission with its blackout and resubmission, the intro, the
// missing-controller message, the lock-up report and the reset. Every routine the
// thread calls outside its own file is wrapped at link time in this binary and
// recorded (see CMakeLists.txt); the message queues and the segment commands are real.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "zaduzudavov/shims.h"

// (name, arguments) of the routines wrapped in this binary.
#define QMR_MAIN_LOOP_CALLS(X)                                                                                         \
    X(mempool_init_main, 0)                                                                                            \
    X(gzip_init, 0)                                                                                                    \
    X(osCreateScheduler, 5)                                                                                            \
    X(video_init, 2)                                                                                                   \
    X(pi_init, 0)                                                                                                      \
    X(gfxtask_init, 1)                                                                                                 \
    X(audio_init, 1)                                                                                                   \
    X(input_init, 0)                                                                                                   \
    X(tex_init_textures, 0)                                                                                            \
    X(allocate_object_model_pools, 0)                                                                                  \
    X(allocate_object_pools, 0)                                                                                        \
    X(debug_text_init, 0)                                                                                              \
    X(init_particle_assets, 0)                                                                                         \
    X(calc_and_alloc_heap_for_settings, 0)                                                                             \
    X(default_alloc_displaylist_heap, 0)                                                                               \
    X(load_fonts, 0)                                                                                                   \
    X(init_controller_paks, 0)                                                                                         \
    X(init_save_data, 0)                                                                                               \
    X(bgload_init, 0)                                                                                                  \
    X(osScAddClient, 4)                                                                                                \
    X(input_update, 2)                                                                                                 \
    X(input_held, 1)                                                                                                   \
    X(thread3_verify_stack, 0)                                                                                         \
    X(rumble_kill, 0)                                                                                                  \
    X(audioStopThread, 0)                                                                                              \
    X(bgload_kill, 0)                                                                                                  \
    X(gfxtask_run_xbus, 3)                                                                                             \
    X(gfxtask_wait, 0)                                                                                                 \
    X(fb_update, 1)                                                                                                    \
    X(rsp_init, 1)                                                                                                     \
    X(rdp_init, 1)                                                                                                     \
    X(bgdraw_render, 3)                                                                                                \
    X(get_lockup_status, 0)                                                                                            \
    X(render_epc_lock_up_display, 0)                                                                                   \
    X(mode_lockup, 1)                                                                                                  \
    X(sound_update_queue, 1)                                                                                           \
    X(debug_text_print, 1)                                                                                             \
    X(render_dialogue_boxes, 3)                                                                                        \
    X(dialogue_close, 1)                                                                                               \
    X(dialogue_clear, 1)                                                                                               \
    X(transition_update, 1)                                                                                            \
    X(transition_render, 3)                                                                                            \
    X(copy_viewports_to_stack, 0)                                                                                      \
    X(mempool_free_queue_clear, 0)                                                                                     \
    X(disable_cutscene_camera, 0)                                                                                      \
    X(dmacopy_doubleword, 3)                                                                                           \
    X(audspat_init, 0)                                                                                                 \
    X(weather_init, 0)                                                                                                 \
    X(menu_missing_controller, 2)

// The linker sends calls of a wrapped routine to its __wrap_ name, so this definition runs in the
// routine's place. extern "C" keeps that name unmangled, or the linker could not match it. The
// text of the name is the key by which log_.named and log_.actions find the routine, and args is
// how many arguments are recorded, so a wrong count would break every comparison of that call.
#define QMR_WRAP_MAIN_LOOP_CALL(name, args)                                                                            \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
// One wrapper for each entry of the list. A new entry also needs its wrap option at link time,
// otherwise calls keep reaching the real routine and nothing is recorded.
QMR_MAIN_LOOP_CALLS(QMR_WRAP_MAIN_LOOP_CALL)
#undef QMR_WRAP_MAIN_LOOP_CALL

namespace {

namespace f = game::data::flow;
namespace d = game::data;
using game_test::Call;
using Commands = std::vector<std::pair<uint32_t, uint32_t>>;

// The three buffers lie 0x26000 bytes apart, a little more than the 153600 (0x25800) bytes that
// the usual blackout copy covers. The tests only compare these addresses with what the thread
// stores, passes on or puts into its lists.
constexpr uint32_t fb_draw = 0x80200000, fb_other = 0x80226000, depth = 0x8024C000;
// Starts of the memory for frame buffers 0 and 1 of the pipeline. Each holds four heaps 0x1000
// bytes apart, so buffer 1 has its list at 0x80340000, matrices at 0x80341000, vertices at
// 0x80342000 and triangles at 0x80343000.
constexpr uint32_t heap_a = 0x80300000, heap_b = 0x80340000;
constexpr uint32_t s = d::game_scheduler;

// A segment command as the frame's list carries it.
std::pair<uint32_t, uint32_t> segment(uint32_t number, uint32_t base) {
    // The shift binds tighter than the or, so segment 1 gives 0xBC000406. Adding 0x80000000 wraps
    // in 32 bits and strips the cached-memory base: 0x80200000 becomes 0x00200000. Segment 0,
    // whose base is given as 0, therefore carries 0x80000000.
    return {0xBC000006u | (number * 4) << 8, base + 0x80000000u};
}
// The four commands that open each list a frame builds. Their order matters, because the tests
// compare whole command lists.
Commands segments_for(uint32_t framebuffer) {
    // Segment 3 is not set. Segment 4 starts 0x500 bytes before the framebuffer, so it has to
    // change together with segment 1 whenever the target changes.
    return {segment(0, 0), segment(1, framebuffer), segment(2, depth), segment(4, framebuffer - 0x500)};
}
// The pair that closes a list. The start-up list consists of nothing else, which makes it 16 bytes
// long.
const std::pair<uint32_t, uint32_t> full_sync{0xE9000000, 0}, end_of_list{0xB8000000, 0};

// One list handed to gfxtask_run_xbus, with its commands copied at that moment. The copy is needed
// because the two buffers are used in turn and a later frame overwrites the memory.
struct Submission {
    uint32_t start = 0, end = 0;
    Commands commands;
};

// Runs the real frame code against recorded calls. The fields at the end of the class are the
// answers the fakes give; the actions read them at call time through this, so a test can change
// them between frames.
class MainLoopTest : public game_test::FakeCallsTest {
protected:
    // Prepares only what start-up and the frames read from memory. It does not run init_game,
    // because some tests must first plant values that start-up has to clear or keep.
    MainLoopTest() {
        // The reset test sends a message into the reset queue and expects the thread to receive
        // it, which takes queues that really store messages.
        use_real_message_queues();
        // TV type 1 is the default here: scheduler mode 0 and a blackout copy of 153600 bytes.
        // Tests of the other types overwrite it before start-up.
        recomp::write_s32(rdram(), d::tv_type, 1);
        recomp::write_u32(rdram(), d::framebuffer_draw, fb_draw);
        recomp::write_u32(rdram(), d::framebuffer_other, fb_other);
        recomp::write_u32(rdram(), d::depth_buffer, depth);
        // The real allocator is replaced, so its result has to be planted here: without the heap
        // starts, init_game would have no place to write its list.
        log_.actions["default_alloc_displaylist_heap"] = [](uint8_t* rdram, recomp_context*) {
            // Each of these is a two-entry table indexed by buffer, hence the second write 4 bytes
            // further on. For k = 1 the matrix heaps become 0x80301000 and 0x80341000.
            const uint32_t heaps[4] = {f::dl_heads, f::mtx_heads, f::vtx_heads, f::tri_heads};
            for (uint32_t k = 0; k < 4; ++k) {
                recomp::write_u32(rdram, heaps[k], heap_a + 0x1000 * k);
                recomp::write_u32(rdram, heaps[k] + 4, heap_b + 0x1000 * k);
            }
        };
        // The result ends up in controller_status, where -1 stands for a missing controller. It is
        // read during start-up only, so a test sets controller_ before calling start_up.
        log_.actions["input_init"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, controller_); };
        log_.actions["gfxtask_run_xbus"] = [this](uint8_t* rdram, recomp_context* ctx) {
            // Arguments 0 and 1 are the first byte of the list and the byte just past its last
            // command.
            Submission sent{recomp::arg<uint32_t>(ctx, 0), recomp::arg<uint32_t>(ctx, 1), {}};
            // A command is two 32-bit words, hence steps of 8 bytes. An end equal to the start
            // records an empty list.
            for (uint32_t at = sent.start; at < sent.end; at += 8) {
                sent.commands.emplace_back(recomp::read_u32(rdram, at), recomp::read_u32(rdram, at + 4));
            }
            submitted_.push_back(sent);
        };
        // The status of the finished task. The frame passes it on to fb_update, and a value of 8
        // makes the next frame send the last list again.
        log_.actions["gfxtask_wait"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, status_); };
        // The retraces the frame took, from which the loop derives the next update rate.
        log_.actions["fb_update"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, ticks_); };
    }

    // Start-up as init_game leaves it, with an empty log.
    void start_up() {
        // init_game leaves a closed list in buffer 0, and the first frame after it sends that
        // list. Clearing the log afterwards lets the tests count the calls of their frames alone.
        call(init_game);
        log_.calls.clear();
    }
    void frame() { call(main_game_loop); }
    std::vector<std::string> names() const { return log_.names(); }

    int32_t controller_ = 0;
    uint32_t status_ = 0;
    int32_t ticks_ = 2;
    std::vector<Submission> submitted_;
};

TEST_F(MainLoopTest, StartUpRunsEverySystemInOrderAndLeavesAClosedList) {
    // A missing controller, so that the status stored by start-up differs from zeroed memory and
    // is_controller_missing has something to report.
    controller_ = -1;
    // These values are non-zero before the call so that the zeros checked below prove that
    // init_game clears them itself.
    recomp::write_s32(rdram(), f::ingame_entrance, 5);
    recomp::write_s32(rdram(), f::ingame_cutscene, 6);
    recomp::write_s32(rdram(), f::level_default_vehicle, 2);
    recomp::write_u8(rdram(), f::menu_level_absent, 1);
    recomp::write_s32(rdram(), f::reset_latch, 1);
    // Start-up has to return to buffer 0. If the 1 survived, the closed list would be built at
    // heap_b and the checks on heap_a would fail.
    recomp::write_s32(rdram(), f::dl_buffer_index, 1);
    call(init_game);
    const std::vector<Call> expected = {
        {"mempool_init_main", {}},
        {"gzip_init", {}},
        {"osCreateScheduler", {s, 0x80123A68, 13, 0, 1}},
        {"video_init", {1, s}},
        {"pi_init", {}},
        {"gfxtask_init", {s}},
        {"audio_init", {s}},
        {"audspat_init", {}},
        {"input_init", {}},
        {"tex_init_textures", {}},
        {"allocate_object_model_pools", {}},
        {"allocate_object_pools", {}},
        {"debug_text_init", {}},
        {"allocate_ghost_data", {}},
        {"init_particle_assets", {}},
        {"weather_init", {}},
        {"calc_and_alloc_heap_for_settings", {}},
        {"default_alloc_displaylist_heap", {}},
        {"load_fonts", {}},
        {"init_controller_paks", {}},
        {"init_save_data", {}},
        {"bgload_init", {}},
        {"os_create_mesg_queue", {f::reset_queue, f::reset_queue_buffer, 1}},
        {"osScAddClient", {s, f::reset_client, f::reset_queue, 3}},
        {"os_set_time", {0, 0}},
    };
    // The whole log is compared, so an extra, missing or misplaced call fails as well as a wrong
    // argument.
    EXPECT_EQ(log_.calls, expected);
    EXPECT_EQ(s32(f::controller_status), -1);
    EXPECT_EQ(s32(f::reset_latch), 0);
    EXPECT_EQ(s32(f::ingame_entrance), 0);
    EXPECT_EQ(s32(f::ingame_cutscene), 0);
    EXPECT_EQ(s32(f::level_default_vehicle), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), f::menu_level_absent), 0);
    EXPECT_EQ(s32(f::dl_buffer_index), 0);
    // Two commands of 8 bytes have been written, so the write position stands 16 bytes into buffer
    // 0.
    EXPECT_EQ(u32(f::dl_current), heap_a + 16);
    EXPECT_EQ(u32(heap_a), 0xE9000000u);
    EXPECT_EQ(u32(heap_a + 8), 0xB8000000u);
    EXPECT_EQ(call<int32_t>(is_controller_missing), 1);
}

TEST_F(MainLoopTest, TheSchedulersVideoModeFollowsTheTvType) {
    // Pairs of TV type and the mode expected as the fourth argument of osCreateScheduler. The
    // modes are multiples of 14 but do not rise with the type: type 0 gets 14 and type 1 gets 0.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 14}, {1, 0}, {2, 28}};
    for (const auto& [tv, mode] : cases) {
        SCOPED_TRACE("TV type " + std::to_string(tv));
        recomp::write_s32(rdram(), d::tv_type, tv);
        log_.calls.clear();
        call(init_game);
        ASSERT_EQ(log_.named("osCreateScheduler").size(), 1u);
        EXPECT_EQ(log_.named("osCreateScheduler")[0].args[3], mode);
    }
}

TEST_F(MainLoopTest, AFrameRunsItsStepsInOrder) {
    start_up();
    // Without this the frame would dispatch to whichever mode was stored before; mode 1 leaves the
    // single call mode_menu in the log.
    call(set_game_mode, 1);
    recomp::write_s32(rdram(), f::update_rate, 0x102); // only the low byte reaches the sound queue
    recomp::write_u32(rdram(), f::save_request, 0x40);
    // Differs from the old rate, which shows that the whole frame still works with 0x102 and that
    // the 3 from fb_update counts from the next frame on.
    ticks_ = 3;
    frame();
    // These are the addresses of the write-position variables, not the positions themselves. The
    // callees receive them in this form, which lets them move the position forward.
    const uint32_t dl = f::dl_current, mtx = f::mtx_current, vtx = f::vtx_current;
    // The order shows the pipeline: the previous list is sent first, the new one is built while
    // that task runs, and only then does the frame wait and swap framebuffers.
    const std::vector<Call> expected = {
        {"os_set_time", {0, 0}},
        {"gfxtask_run_xbus", {heap_a, heap_a + 16, 0}},
        {"rsp_init", {dl}},
        {"rdp_init", {dl}},
        {"bgdraw_render", {dl, mtx, 1}},
        {"input_update", {0x40, 0x102}},
        {"get_lockup_status", {}},
        {"mode_menu", {0x102}},
        {"sound_update_queue", {0x02}},
        {"debug_text_print", {dl}},
        {"render_dialogue_boxes", {dl, mtx, vtx}},
        {"dialogue_close", {4}},
        {"dialogue_clear", {4}},
        {"transition_update", {0x102}},
        {"copy_viewports_to_stack", {}},
        {"gfxtask_wait", {}},
        {"mempool_free_queue_clear", {}},
        {"disable_cutscene_camera", {}},
        {"fb_update", {0}},
        {"run_ui_callbacks", {}},
    };
    EXPECT_EQ(log_.calls, expected);
    EXPECT_EQ(s32(f::update_rate), 3);
    EXPECT_EQ(u32(f::save_request), 0u) << "input_update's remaining requests";
    // The start-up list went out; this frame built buffer 1 from its starts.
    ASSERT_EQ(submitted_.size(), 1u);
    EXPECT_EQ(submitted_[0].commands, (Commands{full_sync, end_of_list}));
    EXPECT_EQ(s32(f::dl_buffer_index), 1);
    EXPECT_EQ(u32(f::mtx_current), heap_b + 0x1000);
    EXPECT_EQ(u32(f::vtx_current), heap_b + 0x2000);
    EXPECT_EQ(u32(f::tri_current), heap_b + 0x3000);
    // The recorded routines add no commands of their own, so the list consists of what the loop
    // itself writes: four segment commands, the sync and the end, 48 bytes in all.
    Commands built = segments_for(fb_draw);
    built.push_back(full_sync);
    built.push_back(end_of_list);
    // A list goes out one frame after it was built, so a second frame is needed to see the first
    // one's commands.
    frame();
    ASSERT_EQ(submitted_.size(), 2u);
    EXPECT_EQ(submitted_[1].start, heap_b);
    EXPECT_EQ(submitted_[1].commands, built);
}

TEST_F(MainLoopTest, TheGameModeChoosesTheModeAndTheRestOfTheFrameStillRuns) {
    struct Case {
        int32_t mode;
        std::vector<Call> mode_calls;
    };
    // Mode -1 is the intro, recognised by its poll of all four controllers. Modes 4 and 7 select
    // no routine, and the frame must still get through its remaining steps.
    const std::vector<Case> cases = {
        {-1, {{"input_held", {0}}, {"input_held", {1}}, {"input_held", {2}}, {"input_held", {3}}}},
        {0, {{"mode_game", {2}}}},
        {1, {{"mode_menu", {2}}}},
        {5, {{"mode_lockup", {2}}}},
        {7, {}},
        {4, {}},
    };
    start_up();
    // Matches the default ticks_ of 2. Each frame replaces the rate with that result, so the
    // expected argument stays 2 in every case.
    recomp::write_s32(rdram(), f::update_rate, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        call(set_game_mode, c.mode);
        EXPECT_EQ(call<int32_t>(get_game_mode), c.mode);
        log_.calls.clear();
        frame();
        std::vector<Call> ran;
        for (const Call& call : log_.calls) {
            // rfind with position 0 only matches at the start of the name, so this keeps names
            // that begin with mode_ and drops the rest of the frame's calls.
            if (call.name == "input_held" || call.name.rfind("mode_", 0) == 0) {
                ran.push_back(call);
            }
        }
        EXPECT_EQ(ran, c.mode_calls);
        EXPECT_EQ(log_.named("transition_update").size(), 1u);
        EXPECT_EQ(log_.named("gfxtask_wait").size(), 1u);
        EXPECT_EQ(log_.named("fb_update").size(), 1u);
    }
}

TEST_F(MainLoopTest, TheUpdateRateIsTheFramesRetracesCappedAtSix) {
    // Pairs of retraces and stored rate: 6 passes unchanged and 9 is cut to 6, so a slow frame
    // never makes the game step further than six at once.
    const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {3, 3}, {6, 6}, {9, 6}};
    start_up();
    // The value must travel unchanged from the result of gfxtask_wait to the argument of
    // fb_update.
    status_ = 0x55;
    for (const auto& [ticks, rate] : cases) {
        SCOPED_TRACE(std::to_string(ticks) + " retraces");
        ticks_ = ticks;
        log_.calls.clear();
        frame();
        EXPECT_EQ(s32(f::update_rate), rate);
        EXPECT_EQ(log_.named("fb_update").at(0).args, (std::vector<uint32_t>{0x55})) << "the task's status";
    }
}

TEST_F(MainLoopTest, ABlackedOutFramesListIsNeverSentAndTheNextNeitherSendsNorWaits) {
    start_up();
    call(set_game_mode, 1);
    uint32_t frame_number = 0;
    // Sets the blackout from inside frame 1, after that frame has already sent a list. The counter
    // is captured by reference, so the action sees the number of the frame now running.
    log_.actions["mode_menu"] = [&](uint8_t* rdram, recomp_context* ctx) {
        if (frame_number == 1) {
            recomp::call(set_frame_blackout_timer, rdram, ctx);
        }
    };
    struct Expected {
        bool sends;
        uint32_t list; // the buffer sent
        bool waits, copies;
        uint32_t builds;
    };
    // Normally the buffers alternate. Frame 1 builds into heap_a but its list is dropped, so frame
    // 2 builds into heap_a again instead of moving on, and frame 3 then sends what frame 2 built.
    const Expected frames[] = {
        {true, heap_a, true, false, heap_b}, // the start-up list
        {true, heap_b, true, true, heap_a},  // blackout set during this frame
        {false, 0, false, false, heap_a},    // frame 1's list is discarded
        {true, heap_a, true, false, heap_b}, // frame 2's list goes out as usual
        {true, heap_b, true, false, heap_a},
    };
    for (const Expected& e : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame_number));
        log_.calls.clear();
        submitted_.clear();
        frame();
        ASSERT_EQ(submitted_.size(), e.sends ? 1u : 0u);
        if (e.sends) {
            EXPECT_EQ(submitted_[0].start, e.list);
        }
        // Frame 2 started no task, so there is nothing to wait for; a wait there would be for a
        // completion that no submission can bring.
        EXPECT_EQ(log_.named("gfxtask_wait").size(), e.waits ? 1u : 0u);
        const std::vector<Call> copies = log_.named("dmacopy_doubleword");
        ASSERT_EQ(copies.size(), e.copies ? 1u : 0u);
        if (e.copies) {
            // Source, destination and end of the destination. The picture being drawn is copied
            // over the other framebuffer, so both hold the same image while no list is sent.
            EXPECT_EQ(copies[0].args, (std::vector<uint32_t>{fb_draw, fb_other, fb_other + 153600}));
        }
        // The list position has already moved past its start by now, but nothing has taken a
        // matrix. Going back 0x1000 from the matrix heap therefore gives the start of the buffer
        // in use.
        EXPECT_EQ(u32(f::mtx_current) - 0x1000, e.builds);
        ++frame_number;
    }
    EXPECT_EQ(recomp::read_u8(rdram(), f::frame_blackout), 0);
}

TEST_F(MainLoopTest, TheBlackoutCopiesAPalScreenOnPal) {
    recomp::write_s32(rdram(), d::tv_type, 0);
    start_up();
    // Sets the blackout at a later point than the mode routine, yet still before the frame's wait,
    // and the copy must follow in this same frame.
    log_.actions["copy_viewports_to_stack"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(set_frame_blackout_timer, rdram, ctx);
    };
    frame();
    ASSERT_EQ(log_.named("dmacopy_doubleword").size(), 1u);
    // Only the length depends on the TV type: 168960 bytes here, 15360 more than for type 1.
    EXPECT_EQ(log_.named("dmacopy_doubleword")[0].args[2], fb_other + 168960);
}

TEST_F(MainLoopTest, AfterAnUnfinishedTaskTheLastListGoesOutDrawingIntoTheOtherFramebuffer) {
    start_up();
    // Sends the start-up list and builds buffer 1, so that the next frame builds buffer 0.
    frame();
    status_ = 8;
    frame(); // builds buffer 0; the task it waits for reports 8
    // Takes a copy of the six commands in buffer 0 before the third frame rewrites the first four
    // in place.
    Commands built;
    for (uint32_t k = 0; k < 6; ++k) {
        built.emplace_back(u32(heap_a + 8 * k), u32(heap_a + 8 * k + 4));
    }
    // Confirms that exactly four set-up commands precede the sync, on which the loop from index 4
    // below relies.
    ASSERT_EQ(built[4], full_sync);
    // The status of 8 has been stored by the earlier frame; going back to 0 shows that the third
    // frame acts on that stored value and not on its own wait.
    status_ = 0;
    frame();
    ASSERT_EQ(submitted_.size(), 3u);
    EXPECT_EQ(submitted_[2].start, heap_a);
    // The end passed on lies 32 bytes after the start, so the recorder sees just the four segment
    // commands, now pointing at the other framebuffer.
    EXPECT_EQ(submitted_[2].commands, segments_for(fb_other));
    // Behind the rewritten set-up the rest of that list is still there.
    for (uint32_t k = 4; k < built.size(); ++k) {
        EXPECT_EQ(u32(heap_a + 8 * k), built[k].first);
    }
    EXPECT_EQ(log_.named("fb_update")[1].args, (std::vector<uint32_t>{8}));
    EXPECT_EQ(u32(f::mtx_current), heap_b + 0x1000) << "the frame builds into the other buffer as usual";
}

TEST_F(MainLoopTest, StartOnAnyControllerAsksForThePakMenuAndTheEighthFrameEntersTheBootMenu) {
    // Values 0 to 3 put START on one controller each. 4 matches no controller, so all of them
    // report another button and no request may be made.
    for (uint32_t held_on = 0; held_on < 5; ++held_on) {
        SCOPED_TRACE(held_on < 4 ? "START on controller " + std::to_string(held_on) : "no START");
        recomp::write_s32(rdram(), f::pak_menu_request, 0);
        recomp::write_s32(rdram(), f::intro_frames, 0);
        // held_on is captured by value because the action stays installed after the loop, where
        // the calls below still use it with the value 4. 0x1000 is the START bit, and 0x8000
        // proves that other buttons are ignored.
        log_.actions["input_held"] = [held_on](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, recomp::arg<uint32_t>(ctx, 0) == held_on ? 0x1000 : 0x8000);
        };
        log_.calls.clear();
        call(mode_intro);
        EXPECT_EQ(s32(f::pak_menu_request), held_on < 4 ? 1 : 0);
        EXPECT_EQ(s32(f::intro_frames), 1);
    }
    log_.calls.clear();
    // The count stands at 1 after the loop above, so n is the number of the intro frame. The log
    // is not cleared in between, so the calls add up: none at 7, one at 8, two at 9.
    for (int32_t n = 2; n <= 9; ++n) {
        call(mode_intro);
        SCOPED_TRACE("call " + std::to_string(n));
        EXPECT_EQ(log_.named("load_menu_with_level_background").size(), n < 8 ? 0u : static_cast<size_t>(n - 7));
    }
    EXPECT_EQ(log_.named("load_menu_with_level_background").at(0).args, (std::vector<uint32_t>{26, 39, 2}));
}

TEST_F(MainLoopTest, FromTheEighthFrameAMissingControllerIsReported) {
    struct Case {
        int32_t controller, intro_frames;
        bool drawn;
    };
    // Intro frames 7 and 8 lie on either side of the limit. The last case has the count but also a
    // working controller, so nothing may be drawn.
    const Case cases[] = {{-1, 7, false}, {-1, 8, true}, {-1, 30, true}, {0, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("controller " + std::to_string(c.controller) + ", intro frames " + std::to_string(c.intro_frames));
        // Has to come before start_up, which is where the controller status is taken over.
        controller_ = c.controller;
        start_up();
        call(set_game_mode, 7); // no mode counts the intro on
        // The frame overwrites the rate with ticks_ at its end, so each case writes the 3 it
        // expects as an argument afresh.
        recomp::write_s32(rdram(), f::update_rate, 3);
        recomp::write_s32(rdram(), f::intro_frames, c.intro_frames);
        frame();
        const std::vector<Call> drawn = log_.named("menu_missing_controller");
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(drawn[0].args, (std::vector<uint32_t>{f::dl_current, 3}));
        }
    }
}

TEST_F(MainLoopTest, ALockUpShowsTheReportAndStaysInItsMode) {
    start_up();
    call(set_game_mode, 0);
    // A non-zero status must switch the mode before dispatch: the frame that notices it already
    // runs mode_lockup in place of mode_game.
    log_.actions["get_lockup_status"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    frame();
    EXPECT_EQ(log_.named("render_epc_lock_up_display").size(), 1u);
    EXPECT_EQ(log_.named("mode_lockup").size(), 1u);
    EXPECT_TRUE(log_.named("mode_game").empty());
    EXPECT_EQ(call<int32_t>(get_game_mode), 5);
}

TEST_F(MainLoopTest, TheEndOfTheFrameFollowsItsFlags) {
    struct Case {
        const char* name;
        bool skip_wait, paused, transition;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"no wait", true, false, false},
        {"paused", false, true, false},
        {"transition", false, false, true},
    };
    start_up();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag counts for one frame. It is expected to read 0 afterwards even when it was set,
        // so the following case waits again.
        recomp::write_u8(rdram(), f::skip_task_wait, c.skip_wait ? 1 : 0);
        recomp::write_u8(rdram(), f::game_paused, c.paused ? 1 : 0);
        // The result of transition_update decides whether transition_render is called at all.
        log_.actions["transition_update"] = [&](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, c.transition ? 1 : 0);
        };
        log_.calls.clear();
        frame();
        EXPECT_EQ(log_.named("gfxtask_wait").size(), c.skip_wait ? 0u : 1u);
        EXPECT_EQ(recomp::read_u8(rdram(), f::skip_task_wait), 0);
        EXPECT_EQ(log_.named("disable_cutscene_camera").size(), c.paused ? 0u : 1u);
        const std::vector<Call> rendered = log_.named("transition_render");
        ASSERT_EQ(rendered.size(), c.transition ? 1u : 0u);
        if (c.transition) {
            EXPECT_EQ(rendered[0].args, (std::vector<uint32_t>{f::dl_current, f::mtx_current, f::vtx_current}));
        }
    }
}

TEST_F(MainLoopTest, AResetNoticeEndsTheLoopAfterItsFrameAndStopsTheSystems) {
    // Planted before start-up and expected in the first input_update, so init_game must leave save
    // requests alone.
    recomp::write_u32(rdram(), f::save_request, 0x107);
    // A count of 9 is past the eighth frame and would enter the boot menu at once, so the thread
    // has to reset it. The mode set below must likewise give way to the intro.
    recomp::write_s32(rdram(), f::intro_frames, 9);
    call(set_game_mode, 1);
    int frames = 0;
    log_.actions["fb_update"] = [&](uint8_t* rdram, recomp_context* ctx) {
        // The notice arrives during the third frame. That frame still finishes and checks the
        // stack before the queue is read, which is why three frames are counted and not two.
        if (++frames == 3) {
            recomp::call(osSendMesg_recomp, rdram, ctx, f::reset_queue, 669u, 0);
        }
        recomp::set_result(ctx, 2);
    };
    // thread3_main does not return after a reset; its last step is pause_self, and that ends this
    // call.
    call_until_idle(thread3_main);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(log_.named("input_update").at(0).args, (std::vector<uint32_t>{0x107, 0}));
    // Three frames with four controllers each make twelve polls.
    EXPECT_EQ(log_.named("input_held").size(), 12u) << "three intro frames, from a fresh count";
    EXPECT_EQ(log_.named("thread3_verify_stack").size(), 3u);
    const std::vector<std::string> all = names();
    // Stopping order matters, so the tail of the log is compared as a whole: the notice is
    // received first, then rumble, audio and background loading stop before the two status writes.
    const std::vector<std::string> last(all.end() - 8, all.end());
    EXPECT_EQ(last, (std::vector<std::string>{"thread3_verify_stack", "os_recv_mesg", "rumble_kill", "audioStopThread",
                                              "bgload_kill", "sp_set_status", "os_dp_set_status", "pause_self"}));
    EXPECT_EQ(log_.named("sp_set_status").at(0).args, (std::vector<uint32_t>{0xAAAA82}));
    EXPECT_EQ(log_.named("os_dp_set_status").at(0).args, (std::vector<uint32_t>{0x1D6}));
    // Latched: later polls do not read the queue again.
    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(is_reset_pressed), 1);
    EXPECT_EQ(call<int32_t>(is_reset_pressed), 1);
    EXPECT_TRUE(log_.named("os_recv_mesg").empty());
}

} // namespace
