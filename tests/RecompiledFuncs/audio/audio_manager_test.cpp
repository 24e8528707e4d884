// The audio manager: frame sizes from the refresh rate, the block length from the
// interface's backlog, the audio task of a frame, the audio thread's loop over retrace
// and reply messages, and the DMA cache of sample data.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/audio_frame.h"
#include "test_support/call_log.h"

namespace {

namespace rec = game::records;
namespace am = rec::audio_manager;
namespace info_rec = rec::audio_output_info;
namespace dma = rec::audio_dma_buffer;
namespace task = rec::sc_task;
using game_test::Call;

// Runs the audio manager's routines on simulated memory and checks both the records they leave
// there and the platform calls they make. The create helper lays out the pool, the heap, the
// configuration and the manager; a test then renders a frame through __amHandleFrameMsg, runs the
// thread loop __amMain over queued messages, or asks __amDMA for sample data. Platform calls end
// in a log whose entries can be given actions, while PI transfers go to pi_fake, which records
// their arguments. Tests that render repeatedly clear the log first, so that each check sees only
// its own calls.
constexpr uint32_t manager = game::data::audio_manager;
constexpr uint32_t config = 0x80400000;
constexpr uint32_t scheduler = game::data::game_scheduler;
constexpr uint32_t physical(uint32_t a) { return a & 0x1FFFFFFF; }

// The last PI transfer's arguments (request, priority, direction, ROM, RAM, bytes,
// queue), and how many there were.
std::vector<std::vector<uint32_t>>* transfers = nullptr;
// The hook is a plain function pointer without captures, so the fake reaches the running fixture's
// vector through the global pointer, which is null outside a fixture's life. It moves no data:
// tests can check addresses and sizes, not sample contents.
void pi_fake(uint8_t* rdram, recomp_context* ctx) {
    std::vector<uint32_t> args;
    for (unsigned i = 0; i < 7; ++i) {
        // The calling convention passes the first four arguments in registers and the rest on the
        // stack; the stack index still counts from the first argument, so 4, 5 and 6 give RAM
        // address, byte count and queue.
        args.push_back(i < 4 ? recomp::arg<uint32_t>(ctx, i) : recomp::stack_arg<uint32_t>(rdram, ctx, i));
    }
    transfers->push_back(args);
    ctx->r2 = 0;
}

class AudioManagerTest : public game_test::FakeCallsTest {
protected:
    // The real hook is saved in the initializer list, before the body overwrites it; the
    // destructor puts it back so that later fixtures do not record into a dead vector.
    AudioManagerTest() : saved_pi_(game::external::os_pi_start_dma) {
        transfers = &transfers_;
        game::external::os_pi_start_dma = pi_fake;
        // Reports the requested rate as the achieved one, so the frame sizes below follow from
        // exactly 22050 Hz.
        log_.actions["os_ai_set_frequency"] = [](uint8_t*, recomp_context* ctx) {
            ctx->r2 = recomp::arg<int32_t>(ctx, 0);
        };
        log_.actions["os_ai_get_length"] = [this](uint8_t*, recomp_context* ctx) { ctx->r2 = backlog_bytes_; };
    }
    ~AudioManagerTest() override {
        game::external::os_pi_start_dma = saved_pi_;
        transfers = nullptr;
    }

    // The manager over a synthesizer of four voices without effects, at `refresh` Hz.
    void create(int32_t refresh = 60) {
        namespace cfg = rec::synth_config;
        // The order matters: pool and heap must exist, and the refresh rate and configuration must
        // be written, before amCreateAudioMgr allocates from the heap and derives its sizes.
        call(mempool_init_main);
        call(alHeapInit, game::data::audio_heap, game::data::audio_heap_block, game::data::audio_heap_length);
        recomp::write_s32(rdram(), game::data::refresh_rate, refresh);
        recomp::write_s32(rdram(), config + cfg::voice_count, 4);
        recomp::write_s32(rdram(), config + cfg::update_count, 8);
        recomp::write_u32(rdram(), config + cfg::heap, game::data::audio_heap);
        call(amCreateAudioMgr, config, 12, scheduler);
    }
    // The manager holds an array of pointers to output records, so this reads a pointer; the DMA
    // buffers below are records lying in place, so theirs is computed.
    uint32_t output_info(uint32_t i) const { return u32(manager + am::output_info + 4 * i); }
    uint32_t buffer(uint32_t i) const { return game::data::audio_dma_buffers + dma::size * i; }
    uint32_t amdma(uint32_t addr, int32_t len) { return call<uint32_t>(__amDMA, addr, len, 0u); }
    // Follows the links from the head of the used list and returns the ROM start addresses in list
    // order; a zero link ends the walk.
    std::vector<uint32_t> used() const {
        std::vector<uint32_t> out;
        for (uint32_t b = u32(game::data::audio_dma_state + rec::audio_dma_state::first_used); b != 0;
             b = u32(b + dma::next)) {
            out.push_back(u32(b + dma::start_addr));
        }
        return out;
    }

    uint32_t backlog_bytes_ = 0;
    std::vector<std::vector<uint32_t>> transfers_;

private:
    recomp_func_ptr saved_pi_;
};

TEST_F(AudioManagerTest, CreatingSizesFramesAndBuffersFromTheRefreshRate) {
    struct Case {
        int32_t refresh, frame, minimum, maximum;
        uint32_t blocks;
    };
    // The sizes match two refresh periods at 22050 Hz rounded up to 16 samples: 735 gives 736 at
    // 60 Hz, 882 gives 896 at 50 Hz. The minimum lies 16 below the frame and the maximum 112
    // above.
    for (const Case& c : {Case{60, 736, 720, 848, 0x803FD640}, Case{50, 896, 880, 1008, 0x803FCEC0}}) {
        SCOPED_TRACE(c.refresh);
        log_.calls.clear();
        // The second round creates a manager again in the same memory, so the globals pointer goes
        // back to zero, the value the quit test expects after closing.
        recomp::write_u32(rdram(), game::data::audio_globals, 0);
        create(c.refresh);
        EXPECT_EQ(s32(game::data::audio_frame_samples), c.frame);
        EXPECT_EQ(s32(game::data::audio_min_frame_samples), c.minimum);
        EXPECT_EQ(s32(game::data::audio_max_frame_samples), c.maximum);
        for (uint32_t i = 0; i < 3; ++i) {
            // The three blocks lie back to back, each holding a maximum frame of 4-byte stereo
            // samples. At 60 Hz a block is 4 * 848 = 3392 bytes; in both cases the third one ends
            // at 0x803FFE00.
            EXPECT_EQ(u32(output_info(i) + info_rec::data), c.blocks + 4 * static_cast<uint32_t>(c.maximum) * i);
        }
        EXPECT_EQ(s32(config + rec::synth_config::output_rate), 22050);
        EXPECT_EQ(u32(config + rec::synth_config::dma_maker), game::vram::__amDmaNew);
    }
    EXPECT_EQ(u32(game::data::audio_globals), game::data::audio_manager_globals);
    // Fifty linked buffers of their own kilobyte each.
    uint32_t n = 0;
    // Ending at a zero link after exactly fifty steps shows that the chain covers the whole array
    // and is closed off at its last buffer.
    for (uint32_t b = buffer(0); b != 0; b = u32(b + dma::next), ++n) {
        EXPECT_NE(u32(b + dma::data), 0u);
    }
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(u32(buffer(49) + dma::data) - u32(buffer(48) + dma::data), 1024u);
    // The DMA queue has fifty slots, one for each buffer, so completions of transfers into all of
    // them fit at once.
    EXPECT_EQ(log_.named("os_create_mesg_queue"),
              (std::vector<Call>{
                  {"os_create_mesg_queue", {manager + am::reply_queue, manager + am::reply_slots, 8}},
                  {"os_create_mesg_queue", {manager + am::frame_queue, manager + am::frame_slots, 8}},
                  {"os_create_mesg_queue", {game::data::audio_dma_queue, game::data::audio_dma_queue_slots, 50}}}));
    // The last argument is the priority 12 that create passes on. Creating the manager only
    // prepares the thread; starting it is left to the caller.
    EXPECT_EQ(log_.named("os_create_thread"),
              (std::vector<Call>{{"os_create_thread", {manager + am::thread, 4, 0x80002A98, 0, 0x801197B0, 12}}}));
    EXPECT_TRUE(log_.named("os_start_thread").empty());
}

TEST_F(AudioManagerTest, AFrameIsSizedByTheBacklogAndSentAsOneAudioTask) {
    create();
    struct Case {
        uint32_t left; // sample frames the interface still holds
        int16_t rendered;
    };
    uint32_t previous = 0;
    uint32_t index = 0;
    // An empty interface gets the maximum frame, a backlog above the nominal 736 gets the minimum,
    // and 100 samples left give the nominal size.
    for (const Case& c : {Case{100, 736}, Case{0, 848}, Case{900, 720}}) {
        SCOPED_TRACE(c.left);
        log_.calls.clear();
        backlog_bytes_ = 4 * c.left;
        // Output records rotate by three and command lists by two, so the third frame uses record
        // 2 with list 0. The list is picked before the call, which flips the index.
        const uint32_t info = output_info(index % 3);
        const uint32_t list = u32(manager + am::command_lists + 4 * (index & 1));
        call(__amHandleFrameMsg, info, previous);
        EXPECT_EQ(recomp::read_s16(rdram(), info + info_rec::frame_samples), c.rendered);
        if (previous == 0) {
            EXPECT_TRUE(log_.named("os_ai_set_next_buffer").empty());
        } else {
            // The length handed over is that of the previous block, not of the frame being
            // rendered: in the second round 4 * 736 = 2944 bytes, though 848 samples are rendered.
            const uint32_t bytes = 4u * static_cast<uint32_t>(recomp::read_s16(rdram(), previous + 4));
            EXPECT_EQ(log_.named("os_ai_set_next_buffer"),
                      (std::vector<Call>{{"os_ai_set_next_buffer", {u32(previous + info_rec::data), bytes}}}));
        }
        EXPECT_EQ(log_.named("os_send_mesg"),
                  (std::vector<Call>{{"os_send_mesg", {scheduler + 0x78, info + info_rec::task, 0}}}));
        // The writers' limit must follow the list in use: 0xA000 bytes hold 5120 commands of 8
        // bytes.
        EXPECT_EQ(game::audio::command_list_end(), list + 0xA000);
        const uint32_t t = info + info_rec::task;
        const std::vector<std::pair<uint32_t, uint32_t>> words = {
            {task::next, 0},
            {task::flags, 2},
            {task::type, 2},
            {task::os_flags, 2},
            {task::ucode_boot, 0x800D8A20},
            {task::ucode_boot_size, 0xD0},
            {task::ucode, 0x800D7B60},
            {task::ucode_data, 0x800E9E50},
            {task::ucode_data_size, 0x800},
            {task::data_ptr, list},
            {task::data_size, 0}, // no player: an empty list
            {task::yield_data_ptr, 0},
            {task::yield_data_size, 0},
            {task::reply_queue, manager + am::reply_queue},
            {task::reply_message, info},
            {0x58, 0xFFFFFFFF},
            {0x5C, 0},
            {0x60, 0xFF},
            {0x64, 0},
            {0x6C, 1},
        };
        for (const auto& [offset, value] : words) {
            EXPECT_EQ(u32(t + offset), value) << std::hex << offset;
        }
        EXPECT_EQ(u32(game::data::audio_command_list_index), (index + 1) & 1);
        previous = info;
        ++index;
    }
    EXPECT_EQ(u32(game::data::audio_frame_count), 3u);
}

// A frame heavier than its command list: an output stage that pulls the real main bus
// over and over fills the list with whole chunks, so the frame goes to the scheduler
// in parts, each waited for on the reply queue before the frame goes on.
constexpr uint32_t idle_player_handler = 0x80001200, heavy_output_pull = 0x80001210;
constexpr int main_bus_pulls = 200; // 12 commands each, 2,400 a chunk
game::external::FunctionLookup manager_lookup = nullptr;
// The result is the delay until the player's next call, in microseconds: one second, or 22050
// samples, so it is not due again within a 736-sample frame.
void idle_player(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1000000); }
// Stands in for the output stage's handler. Each pull continues at the cursor the last one
// returned; starting again from the same cursor would overwrite the commands instead of piling
// them up.
void heavy_pull(uint8_t* rdram, recomp_context* ctx) {
    const auto [self, out_word, samples, time, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    static_cast<void>(self);
    const uint32_t main_bus = recomp::read_u32(rdram, game::data::audio_manager_globals + rec::synthesizer::main_bus);
    uint32_t at = cursor;
    for (int i = 0; i < main_bus_pulls; ++i) {
        at = recomp::call<uint32_t>(alMainBusPull, rdram, ctx, main_bus, out_word, samples, time, at);
    }
    recomp::set_result(ctx, at);
}
// Resolves the two made-up handler addresses and passes the others to the saved lookup, so the
// remaining filters still find their own handlers.
recomp_func_ptr heavy_lookup(uint32_t vram) {
    return vram == idle_player_handler ? idle_player : vram == heavy_output_pull ? heavy_pull : manager_lookup(vram);
}

TEST_F(AudioManagerTest, AFrameTooHeavyForItsListGoesToTheSchedulerInParts) {
    create();
    recomp::write_f64(rdram(), game::data::synth_microseconds_per_second, 1e6);
    // Saved before the hook is replaced, because heavy_lookup forwards to it; the other way round
    // it would call itself without end.
    manager_lookup = game::external::lookup_function;
    game::external::lookup_function = heavy_lookup;
    const uint32_t synth = game::data::audio_manager_globals;
    const uint32_t player = 0x80420000;
    recomp::write_u32(rdram(), player + rec::synth_player::handler, idle_player_handler);
    // Without a player the frame's list stays empty, as the previous test shows, and the output
    // stage would add nothing to it.
    call(alSynAddPlayer, synth, player);
    recomp::write_u32(rdram(), u32(synth + rec::synthesizer::output_stage) + rec::audio_filter::handler,
                      heavy_output_pull);
    const uint32_t info = output_info(0);
    const uint32_t list = u32(manager + am::command_lists);
    struct Sent {
        uint32_t list, bytes, first_word;
    };
    std::vector<Sent> sent;
    // All parts go out through the same task record and the same list, so size and first word must
    // be copied at the moment of sending; later parts overwrite them.
    log_.actions["os_send_mesg"] = [&](uint8_t*, recomp_context* ctx) {
        const uint32_t t = recomp::arg<uint32_t>(ctx, 1);
        sent.push_back({u32(t + task::data_ptr), u32(t + task::data_size), u32(u32(t + task::data_ptr))});
        ctx->r2 = 0;
    };
    log_.calls.clear();
    backlog_bytes_ = 400; // 736 samples: four whole chunks and one of 96
    const uint64_t dropped = game::audio::dropped_commands();
    call(__amHandleFrameMsg, info, 0u);
    // Put back before the ASSERT below, which leaves the test at once when it fails.
    game::external::lookup_function = manager_lookup;

    EXPECT_EQ(game::audio::dropped_commands(), dropped);
    // A chunk takes 1 + 12 * 200 = 2401 commands, or 19208 bytes. Two make 38416 and fit into
    // 40960, a third does not, so five chunks go out as 2 + 2 + 1.
    ASSERT_EQ(sent.size(), 3u); // two full parts of two chunks, then the frame's last chunk
    uint32_t commands = 0;
    for (const Sent& part : sent) {
        EXPECT_EQ(part.list, list);
        EXPECT_LE(part.bytes, 0xA000u);
        EXPECT_EQ(part.bytes % 8, 0u);
        EXPECT_EQ(part.first_word, 0x07000000u); // each part opens with a chunk's Segment
        commands += part.bytes / 8;
    }
    // The parts add up to 5 * 2401 = 12005 commands, so none is lost or sent twice where the list
    // is split.
    EXPECT_EQ(commands, 5u * (1 + 12 * main_bus_pulls));
    EXPECT_EQ(log_.named("os_send_mesg"),
              std::vector<Call>(3, Call{"os_send_mesg", {scheduler + 0x78, info + info_rec::task, 0}}));
    // Two waits for three sends: a part's reply must arrive before its list is refilled, while the
    // last part's reply is left to the thread's loop.
    EXPECT_EQ(log_.named("os_recv_mesg"),
              std::vector<Call>(2, Call{"os_recv_mesg", {manager + am::reply_queue, 0, 1}}));
}

// The audio thread over real message queues: a retrace, the reply, a second retrace
// (which hands the first block on), and a reply that never comes.
TEST_F(AudioManagerTest, TheAudioThreadRendersOneFramePerRetraceAndWaitsForItsReply) {
    use_real_message_queues();
    create();
    log_.calls.clear();
    const uint32_t retrace = scheduler + rec::sc_scheduler::retrace_message;
    recomp::write_u16(rdram(), retrace, rec::sc_message::type_retrace);
    const uint32_t first = output_info(0);
    // Everything the thread will receive is queued beforehand, since nothing else runs to post it.
    // Only the first frame gets a reply, so the loop stalls after the second, where
    // call_until_idle returns.
    call(osSendMesg_recomp, manager + am::frame_queue, retrace, 0);
    call(osSendMesg_recomp, manager + am::reply_queue, first, 0);
    call(osSendMesg_recomp, manager + am::frame_queue, retrace, 0);
    call_until_idle(__amMain, 0);

    EXPECT_EQ(u32(scheduler + rec::sc_scheduler::clients), manager + am::client);
    EXPECT_EQ(recomp::read_u8(rdram(), manager + am::client), 1);
    std::vector<uint32_t> tasks;
    for (const Call& c : log_.named("os_send_mesg")) {
        tasks.push_back(c.args[1]);
    }
    EXPECT_EQ(tasks, (std::vector<uint32_t>{first + info_rec::task, output_info(1) + info_rec::task}));
    const uint32_t bytes = 4u * static_cast<uint32_t>(recomp::read_s16(rdram(), first + info_rec::frame_samples));
    // Only one block is handed over: the first frame has no predecessor, and the second passes on
    // the first one's block.
    EXPECT_EQ(log_.named("os_ai_set_next_buffer"),
              (std::vector<Call>{{"os_ai_set_next_buffer", {u32(first + info_rec::data), bytes}}}));
}

TEST_F(AudioManagerTest, AQuitMessageClosesTheSynthesizer) {
    use_real_message_queues();
    create();
    const uint32_t quit = 0x80500000;
    recomp::write_u16(rdram(), quit, 10);
    const uint32_t other = 0x80500010;
    recomp::write_u16(rdram(), other, 4);
    // A message of another type goes first, to show that the loop skips it without rendering or
    // ending. The quit behind it is what lets the plain call to __amMain return.
    call(osSendMesg_recomp, manager + am::frame_queue, other, 0);
    call(osSendMesg_recomp, manager + am::frame_queue, quit, 0);
    call(__amMain, 0);
    EXPECT_EQ(u32(game::data::audio_globals), 0u);
    // Rendering a frame would ask for the backlog, so the empty log shows that neither message
    // caused one.
    EXPECT_TRUE(log_.named("os_ai_get_length").empty());
}

TEST_F(AudioManagerTest, TheDmaCacheReadsWholeBuffersAndServesLaterRequestsFromThem) {
    create();
    EXPECT_EQ(call<uint32_t>(__amDmaNew, 0x80500000u), game::vram::__amDMA);
    EXPECT_EQ(u32(0x80500000), game::data::audio_dma_state);

    // The odd address is rounded down to 0x1000 for the transfer, a whole 1024-byte buffer is read
    // for the 16 bytes asked, and the result gets the odd byte added back.
    const uint32_t at = amdma(0x1001, 16);
    ASSERT_EQ(transfers_.size(), 1u);
    const uint32_t data = transfers_[0][4];
    EXPECT_EQ(transfers_[0], (std::vector<uint32_t>{game::data::audio_dma_io_messages, 1, 0, 0x1000, data, 1024,
                                                    game::data::audio_dma_queue}));
    EXPECT_EQ(at, physical(data) + 1);
    // Bytes 0x1100 to 0x11FF lie inside the cached 0x1000 to 0x13FF, so the answer is an offset of
    // 0x100 and no new transfer.
    EXPECT_EQ(amdma(0x1100, 0x100), physical(data) + 0x100);
    EXPECT_EQ(transfers_.size(), 1u);

    // The used list stays in ROM order whatever order the requests come in.
    amdma(0x3000, 8);
    amdma(0x2000, 8);
    EXPECT_EQ(used(), (std::vector<uint32_t>{0x1000, 0x2000, 0x3000}));
    // Each transfer since the last clear takes its own 24-byte request message; the third uses
    // index 2, although its buffer is second in the list.
    EXPECT_EQ(transfers_.back()[0], game::data::audio_dma_io_messages + 2 * 24);
    EXPECT_EQ(u32(game::data::audio_dma_count), 3u);

    // A buffer used in frame n is released by the clear that finds frame n + 2.
    const uint32_t n = u32(game::data::audio_frame_count);
    call(__clearAudioDMA);
    // The clear takes one completion message for each transfer counted, then resets the count, so
    // the request messages can be used again.
    EXPECT_EQ(log_.named("os_recv_mesg").size(), 3u);
    EXPECT_EQ(u32(game::data::audio_dma_count), 0u);
    // A hit renews the buffer's frame mark. The clear that finds n + 2 therefore frees 0x1000 and
    // 0x3000 but keeps 0x2000 until the one that finds n + 3.
    amdma(0x2004, 8); // used again in frame n + 1
    call(__clearAudioDMA);
    EXPECT_EQ(used().size(), 3u);
    call(__clearAudioDMA);
    EXPECT_EQ(u32(game::data::audio_frame_count), n + 3);
    EXPECT_EQ(used(), (std::vector<uint32_t>{0x2000}));
    call(__clearAudioDMA);
    EXPECT_TRUE(used().empty());
}

TEST_F(AudioManagerTest, OutOfBuffersARequestGetsACachedOneWithoutATransfer) {
    create();
    call(__amDmaNew, 0x80500000u);
    // Steps of one buffer length make each request miss, so the fifty requests use up all the
    // buffers, covering ROM from 0x10000 to 0x1C7FF.
    for (uint32_t i = 0; i < 50; ++i) {
        amdma(0x10000 + 0x400 * i, 8);
    }
    ASSERT_EQ(transfers_.size(), 50u);
    // The nearest buffer below the address, or the first one when none is below.
    const std::vector<uint32_t> order = used();
    ASSERT_EQ(order.size(), 50u);
    const uint32_t head = u32(game::data::audio_dma_state + rec::audio_dma_state::first_used);
    // No buffer starts below 0x0101, so the head is used; only the odd byte of the address is
    // added, not a distance from the buffer's start.
    EXPECT_EQ(amdma(0x0101, 8), physical(u32(head + dma::data)) + 1);
    uint32_t last = head;
    while (u32(last + dma::next) != 0) {
        last = u32(last + dma::next);
    }
    // The list is in ROM order, so its tail, at 0x1C400, is the nearest below 0x90000. The result
    // is the start of its data, without an offset.
    EXPECT_EQ(amdma(0x90000, 8), physical(u32(last + dma::data)));
    EXPECT_EQ(transfers_.size(), 50u);
}

TEST_F(AudioManagerTest, ARequestLongerThanOneBufferEndsTheProgram) {
    create();
    call(__amDmaNew, 0x80500000u);
    const uint32_t whole = amdma(0x2000, 1024); // exactly one buffer
    ASSERT_EQ(transfers_.size(), 1u);
    EXPECT_EQ(whole, physical(transfers_[0][4]));
    // Rounding 0x3001 down to 0x3000 makes the stretch 1025 bytes, one more than a buffer holds.
    // The death check runs the call in a child process, so the test itself goes on.
    EXPECT_DEATH(amdma(0x3001, 1024), "do not fit");
}

} // namespace
