// The fault watcher and the lock-up screen: thread 0's set-up and loop, the walks
// over the list of all threads, the report of a stopped thread and of a failed
// allocation, the trace words, reading a report back from the pak, the page timer
// and the text of each page.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "format_support.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/pak_fake.h"
#include "test_support/wait.h"

// The object event ring's hand-over: a test's action when it gives one, else the real
// routine.
extern "C" void __real_func_80024594(uint8_t* rdram, recomp_context* ctx);
// An active log without an action for this name still reaches the real routine. Tests that leave
// it alone therefore read the ring and index that the fixture wrote to console memory.
extern "C" void __wrap_func_80024594(uint8_t* rdram, recomp_context* ctx) {
    if (game_test::active_log != nullptr && game_test::active_log->actions.contains("func_80024594")) {
        game_test::log_call<2>("func_80024594", rdram, ctx);
    } else {
        __real_func_80024594(rdram, ctx);
    }
}

namespace {

using namespace game::data;
using game_test::Call;

// Holds the address of the first thread record, where the walks over the list begin. The tests
// point it at their own records.
constexpr uint32_t active_queue_word = 0x800E4E1C;
constexpr uint32_t records = 0x80300000;
// Larger than the 432 bytes that a report takes from a thread record, so neighbouring records do
// not overlap.
constexpr uint32_t record_stride = 0x200;
constexpr uint32_t thread_stack = 0x80350000;
constexpr uint32_t labels = 0x80380000;
constexpr uint32_t cheat_memory_dump = 0x08000000;

uint32_t record(int k) { return records + record_stride * static_cast<uint32_t>(k); }

struct Thread {
    int32_t priority;
    uint16_t flags = 0;
    uint32_t status = 0;
};

struct Written {
    std::vector<uint8_t> report;
    std::string name, extension;
    std::vector<uint32_t> args;
};

class FaultTest : public game_test::FakeCallsTest {
protected:
    FaultTest() {
        game_test::put_string(rdram(), itoa_digits_lower, "0123456789abcdef");
        game_test::put_string(rdram(), itoa_digits_upper, "0123456789ABCDEF");
        // Entry i holds 1000 + i, so a value found in a report tells which entry it came from.
        // With the index at 2, the newest entry is number 1.
        for (uint32_t i = 0; i < object_trace_entries; ++i) {
            recomp::write_s16(rdram(), object_trace_ring + 2 * i, static_cast<int16_t>(1000 + i));
        }
        recomp::write_s32(rdram(), object_trace_index, 2);
        // Copies the report, name and extension during the call, because the caller's buffer need
        // not keep its contents afterwards. The data address is the fifth argument, which is
        // passed on the stack and not in a register.
        log_.actions["write_controller_pak_file"] = [this](uint8_t* memory, recomp_context* c) {
            const uint32_t data = recomp::stack_arg<uint32_t>(memory, c, 4);
            written_.report.resize(2048);
            for (uint32_t i = 0; i < 2048; ++i) {
                written_.report[i] = recomp::read_u8(memory, data + i);
            }
            written_.name = game_test::get_c_string(memory, recomp::arg<uint32_t>(c, 2));
            written_.extension = game_test::get_c_string(memory, recomp::arg<uint32_t>(c, 3));
        };
        returns("get_filtered_cheats", 0);
    }

    void returns(const std::string& name, int32_t value) { log_.returns(name, static_cast<uint32_t>(value)); }

    // Threads in list order, closed by the list's end marker.
    void make_threads(const std::vector<Thread>& threads) {
        // Each record gets its priority at 0x04, link at 0x0C, flags at 0x12, id at 0x14 and saved
        // status at 0x118. The extra record n has priority -1, which ends the list. Other bytes
        // are left alone, so a test that wants a bad link writes it after this call.
        const auto n = static_cast<int>(threads.size());
        for (int k = 0; k < n; ++k) {
            recomp::write_s32(rdram(), record(k) + 0x04, threads[k].priority);
            recomp::write_u32(rdram(), record(k) + 0x0C, record(k + 1));
            recomp::write_u16(rdram(), record(k) + 0x12, threads[k].flags);
            recomp::write_s32(rdram(), record(k) + 0x14, k);
            recomp::write_u32(rdram(), record(k) + 0x118, threads[k].status);
        }
        recomp::write_s32(rdram(), record(n) + 0x04, -1);
        recomp::write_u32(rdram(), active_queue_word, record(0));
    }

    void set_trace(int32_t a, int32_t b, int32_t c) {
        const int32_t words[] = {a, b, c};
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_s32(rdram(), object_stack_trace + 4 * i, words[i]);
        }
    }

    // Report bytes are held in console order, most significant first, so values are put together
    // by hand and do not depend on the host's byte order.
    uint32_t report_u32(uint32_t offset) const {
        const auto& r = written_.report;
        return uint32_t{r[offset]} << 24 | uint32_t{r[offset + 1]} << 16 | uint32_t{r[offset + 2]} << 8 | r[offset + 3];
    }
    int16_t report_s16(uint32_t offset) const {
        return static_cast<int16_t>(written_.report[offset] << 8 | written_.report[offset + 1]);
    }
    float report_f32(uint32_t offset) const { return std::bit_cast<float>(report_u32(offset)); }

    // The history part: the ring's entries from the newest (index 2 - 1) backwards.
    void expect_history_newest_first() const {
        // With the newest entry at 1, n = 0, 1, 2 give ring entries 1, 0 and 127, which covers the
        // step back over the start of the ring.
        for (uint32_t n = 0; n < 128; ++n) {
            const uint32_t ring_index = (1 + 128 - n) % 128;
            ASSERT_EQ(report_s16(1024 + 2 * n), static_cast<int16_t>(1000 + ring_index)) << n;
        }
    }

    // The debug text queued so far: text entries without their spacing codes, one
    // string, and the position entries' coordinates.
    std::string queued_text(std::vector<std::pair<int, int>>* positions = nullptr) const {
        std::string text;
        const uint32_t end = recomp::read_u32(rdram(), debug_text_write);
        for (uint32_t at = debug_text_queue; at < end;) {
            const uint8_t code = recomp::read_u8(rdram(), at);
            // These entries have a fixed length of 6 and may contain zero bytes, so they are
            // skipped by length and not by looking for a terminator. A position stores x and then
            // y, low byte first: 300 would be 0x2C, 0x01.
            if (code == 0x81 || code == 0x82 || code == 0x85) {
                if (code == 0x82 && positions != nullptr) {
                    positions->emplace_back(recomp::read_u8(rdram(), at + 1) | recomp::read_u8(rdram(), at + 2) << 8,
                                            recomp::read_u8(rdram(), at + 3) | recomp::read_u8(rdram(), at + 4) << 8);
                }
                at += 6;
                continue;
            }
            for (uint8_t c; (c = recomp::read_u8(rdram(), at++)) != 0;) {
                if (c != 0x83 && c != 0x84) {
                    text.push_back(static_cast<char>(c));
                }
            }
        }
        return text;
    }

    Written written_;
};

TEST_F(FaultTest, Thread0IsCreatedAtTheTopPriorityAndEmptiesTheTrace) {
    // The words start with values other than -1, so the check at the end can pass only if
    // thread0_create really clears them.
    set_trace(4, 5, 6);
    call(thread0_create);
    // The record's address is also passed as the initial stack pointer: the stack ends where the
    // record begins and grows down from there.
    const std::vector<Call> expected = {
        {"os_create_thread", {0x80129BA0, 0, 0x800B7524, 0, 0x80129BA0, 255}},
        {"os_start_thread", {0x80129BA0}},
    };
    EXPECT_EQ(log_.calls, expected);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 4 * i), -1);
    }
}

TEST_F(FaultTest, WatcherRegistersItsQueueAndHandlesAMessage) {
    // The first thread is above the game's priority range, the second has stopped (flags 2), and
    // the third, with priority 0, is the idle thread. This way one message exercises the stop, the
    // report and the interrupt change.
    make_threads({{255}, {10, 2}, {0}});
    returns("os_recv_mesg", 0);
    call_until_idle(thread0_Main);
    ASSERT_EQ(log_.calls.size(), 8u);
    const std::vector<Call> setup(log_.calls.begin(), log_.calls.begin() + 4);
    const std::vector<Call> expected = {
        {"os_create_mesg_queue", {0x80129D50, 0x80129D68, 8}},
        {"os_set_event_mesg", {12, 0x80129D50, 8}},
        {"os_set_event_mesg", {10, 0x80129D50, 2}},
        {"os_create_pi_manager", {150, 0x80129DA8, 0x80129D88, 8}},
    };
    EXPECT_EQ(setup, expected);
    const Call& receive = log_.calls[4];
    // The receive call is checked field by field because the address of its message buffer depends
    // on the routine's stack frame. It is only required to lie below the top of the test stack.
    EXPECT_EQ(receive.name, "os_recv_mesg");
    EXPECT_EQ(receive.args[0], 0x80129D50u);
    EXPECT_LT(receive.args[1], test_support::test_stack_top); // a local on its stack
    EXPECT_EQ(receive.args[2], 1u);                           // blocking
    // Then: the game thread is stopped and its report written.
    EXPECT_EQ(log_.calls[5], (Call{"os_stop_thread", {record(1)}}));
    EXPECT_EQ(log_.calls[6].name, "write_controller_pak_file");
    EXPECT_EQ(log_.calls[7].name, "pause_self");
    // The idle thread's status was 0. Its second-lowest byte is replaced by 0x6C and bit 0 is set,
    // which gives 0x6C01.
    EXPECT_EQ(recomp::read_u32(rdram(), record(2) + 0x118), 0x6C01u);
}

TEST_F(FaultTest, ThreadWalksPickTheIdleThreadAndStopGameThreads) {
    // Priorities 1 to 127 count as game threads: 10, 127 and 1 are stopped, while 0, 128, 150 and
    // 255 are left running. In the idle thread's status just the 0x6C byte replaces 0xFF, since
    // bit 0 of 0x77 was already set.
    make_threads({{255}, {150}, {10}, {0, 0, 0x1234FF77}, {0, 0, 0x11}, {127}, {128}, {1}});
    call(enable_interupts_on_main);
    EXPECT_EQ(recomp::read_u32(rdram(), record(3) + 0x118), 0x12346C77u);
    EXPECT_EQ(recomp::read_u32(rdram(), record(4) + 0x118), 0x11u); // only the first
    call(stop_all_threads_except_main);
    const std::vector<Call> expected = {
        {"os_stop_thread", {record(2)}}, {"os_stop_thread", {record(5)}}, {"os_stop_thread", {record(7)}}};
    EXPECT_EQ(log_.calls, expected);
}

TEST_F(FaultTest, ThreadWalksStopAtLinksOutsideConsoleMemory) {
    // The four links are null, an address outside the mapped segment, one so near the end of the 8
    // MB that a record would not fit, and one in the uncached segment. The walk has to handle the
    // first thread and then end without following the link.
    for (const uint32_t bad : {0u, 0x00001000u, 0x807FFFF0u, 0xA0000000u}) {
        SCOPED_TRACE(bad);
        log_.calls.clear();
        make_threads({{10, 2}, {0}});
        recomp::write_u32(rdram(), record(0) + 0x0C, bad); // the first thread's link
        call(enable_interupts_on_main);
        call(stop_all_threads_except_main);
        EXPECT_EQ(log_.calls, (std::vector<Call>{{"os_stop_thread", {record(0)}}}));
        // Now the list head itself is bad. No thread can be reached, so there is no report, but
        // the report routine must still end by pausing its thread.
        recomp::write_u32(rdram(), active_queue_word, bad);
        call(stop_all_threads_except_main);
        call_until_idle(write_epc_data_to_cpak);
        EXPECT_EQ(log_.calls.back(), (Call{"pause_self", {}}));
        EXPECT_TRUE(log_.named("write_controller_pak_file").empty());
    }
}

// A list whose last link leads back to its first thread: every walk ends, by itself
// (each runs on a worker thread, so that one going round for ever fails the test).
TEST_F(FaultTest, ThreadWalksEndOnALoopedList) {
    struct Case {
        const char* name;
        std::vector<Thread> threads;
        recomp_func_ptr walk;
        bool idles;
    };
    const Case cases[] = {
        {"no idle thread to enable interrupts on",
         {{255, 0, 0x11}, {150, 0, 0x22}, {10, 0, 0x33}},
         enable_interupts_on_main,
         false},
        {"no stopped thread to report", {{10}, {20, 0}}, write_epc_data_to_cpak, true},
        {"game threads to stop", {{255}, {10}}, stop_all_threads_except_main, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        make_threads(c.threads);
        const auto last = static_cast<int>(c.threads.size()) - 1;
        // The last record now links to the first in place of the end marker, so the priority of -1
        // is never reached and the walk has to notice the loop by other means.
        recomp::write_u32(rdram(), record(last) + 0x0C, record(0));
        std::atomic<bool> finished{false};
        std::thread walker([&] {
            if (c.idles) {
                call_until_idle(c.walk);
            } else {
                call(c.walk);
            }
            finished = true;
        });
        if (!test_support::wait_until([&] { return finished.load(); })) {
            // The walker still reads this test's console memory: end here, failed.
            ADD_FAILURE() << "the walk is still going round the looped list";
            // std::_Exit does not flush the standard streams, so without this call the failure
            // message could be lost. A normal exit would destroy state that the walker is still
            // using.
            std::fflush(stdout);
            std::_Exit(1);
        }
        walker.join();
        for (int k = 0; k <= last; ++k) {
            EXPECT_EQ(recomp::read_u32(rdram(), record(k) + 0x118), c.threads[k].status); // no idle thread found
        }
        EXPECT_TRUE(log_.named("write_controller_pak_file").empty());
        // A walk round the loop may stop the same thread more than once, so the number of calls is
        // left open. What matters is that no thread other than the game thread is named.
        for (const Call& call : log_.named("os_stop_thread")) {
            ASSERT_EQ(call, (Call{"os_stop_thread", {record(1)}}));
        }
        EXPECT_EQ(log_.named("os_stop_thread").empty(), c.walk != stop_all_threads_except_main);
    }
}

TEST_F(FaultTest, ReportOfTheStoppedThread) {
    // The record at index 2 must be chosen: the first has stop flags but priority 150, outside the
    // game's range, the second has no flags, and the fourth also qualifies but comes later.
    make_threads({{150, 2}, {10, 0}, {12, 2}, {11, 1}});
    const uint32_t stopped = record(2);
    // Fills all 432 bytes with a pattern so that a wrong offset shows up in the copy. This
    // overwrites the fields the walk depends on, so priority, flags, id and saved stack pointer
    // are written again below. The link stays 0x0C0D0E0F, which leads nowhere, so the search has
    // to settle on this record.
    for (uint32_t i = 0; i < 432; ++i) {
        recomp::write_u8(rdram(), stopped + i, static_cast<uint8_t>(i));
    }
    recomp::write_s32(rdram(), stopped + 0x04, 12);
    recomp::write_u16(rdram(), stopped + 0x12, 2);
    recomp::write_s32(rdram(), stopped + 0x14, 2);
    recomp::write_u32(rdram(), stopped + 0xF4, thread_stack); // saved sp, low word
    for (uint32_t i = 0; i < 128; ++i) {
        recomp::write_u32(rdram(), thread_stack + 4 * i, 0x5000 + i);
    }
    set_trace(5, -1, 77);
    call_until_idle(write_epc_data_to_cpak);

    const auto writes = log_.named("write_controller_pak_file");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[0], 0u);
    EXPECT_EQ(writes[0].args[1], 0xFFFFFFFFu);
    EXPECT_EQ(writes[0].args[5], 2048u);
    // A controller pak note name has at most 16 characters and its extension at most 4, so longer
    // strings would not survive being stored.
    EXPECT_FALSE(written_.name.empty());
    EXPECT_LE(written_.name.size(), 16u);
    EXPECT_LE(written_.extension.size(), 4u);
    // The trace words land in the thread's record as floats, and the record in the report.
    EXPECT_EQ(recomp::read_f32(rdram(), stopped + 0x130), 5.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), stopped + 0x134), -1.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), stopped + 0x138), 77.0f);
    // The comparison is with the record as it is after the call. It therefore includes the three
    // floats, which replaced the fill pattern before the record was copied.
    for (uint32_t i = 0; i < 432; ++i) {
        ASSERT_EQ(written_.report[i], recomp::read_u8(rdram(), stopped + i)) << i;
    }
    EXPECT_EQ(report_u32(0x14), 2u); // the thread id
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(report_u32(512 + 4 * i), 0x5000 + i) << i;
    }
    expect_history_newest_first();
    EXPECT_EQ(log_.calls.back(), (Call{"pause_self", {}}));
}

TEST_F(FaultTest, SavedStackOutsideConsoleMemoryLeavesTheStackPartEmpty) {
    make_threads({{10, 1}});
    // Flags of 1 also mark a thread as reportable, so a report is still written. The 128 stack
    // words would end at 0x80800100, beyond the end of memory at 0x80800000, so that part is left
    // zero and not partly filled.
    recomp::write_u32(rdram(), record(0) + 0xF4, 0x807FFF00); // 512 bytes would run past the end
    call_until_idle(write_epc_data_to_cpak);
    ASSERT_EQ(written_.report.size(), 2048u);
    for (uint32_t i = 512; i < 1024; ++i) {
        ASSERT_EQ(written_.report[i], 0) << i;
    }
}

TEST_F(FaultTest, HistoryRingOfAnyShapeStaysInsideTheReportAndTheRing) {
    struct Case {
        int32_t index, size;
        std::vector<int16_t> first; // the first entries written
        size_t written;             // entries taken from the ring
    };
    const Case cases[] = {
        {0, 4, {1003, 1002, 1001, 1000, 0}, 4}, // wraps from 0 to size - 1
        {9, 4, {1003, 1002, 1001, 1000}, 4},    // an index past the ring starts at its top
        {1, 0, {0}, 0},
        {1, -3, {0}, 0},
        {3, 1000, {1002, 1001, 1000}, 128}, // capped at the report's 128 entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " size " << c.size);
        // The routine returns the ring's address and stores the index and size through its two
        // pointer arguments. Replacing it lets each case offer shapes that the real ring would not
        // have.
        log_.actions["func_80024594"] = [&c](uint8_t* memory, recomp_context* ctx) {
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), c.index);
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 1), c.size);
            recomp::set_result(ctx, object_trace_ring);
        };
        written_ = {};
        returns("get_filtered_cheats", static_cast<int32_t>(cheat_memory_dump));
        call_until_idle(dump_memory_to_cpak, 0x80001000u, 16, 1u);
        ASSERT_EQ(written_.report.size(), 2048u);
        for (size_t n = 0; n < c.first.size(); ++n) {
            EXPECT_EQ(report_s16(1024 + 2 * static_cast<uint32_t>(n)), c.first[n]) << n;
        }
        // Everything after the entries taken must still be zero, up to the end of the 2048-byte
        // report. A size of 0 or below takes nothing, so the whole history part is checked then.
        for (uint32_t at = 1024 + 2 * static_cast<uint32_t>(c.written); at < 2048; ++at) {
            ASSERT_EQ(written_.report[at], 0) << at;
        }
    }
}

TEST_F(FaultTest, AllocationReportOnlyWithTheCheatBit) {
    // Bit clear: nothing happens, and a failed allocation just returns 0.
    returns("get_filtered_cheats", static_cast<int32_t>(~cheat_memory_dump));
    call(dump_memory_to_cpak, 0x80001234u, 16, 0xFFu);
    EXPECT_EQ(log_.calls, (std::vector<Call>{{"get_filtered_cheats", {}}}));
    call(mempool_init_main);
    EXPECT_EQ(call<uint32_t>(mempool_alloc_safe, 0x7FFFFFF0, 0xFFu), 0u);
    // One query came from the direct call above and the second from the failed allocation, which
    // shows that the allocator goes through the same check before returning 0.
    EXPECT_EQ(log_.named("get_filtered_cheats").size(), 2u);

    // Bit set: the report describes the allocation, and the allocating thread halts.
    log_.calls.clear();
    returns("get_filtered_cheats", static_cast<int32_t>(cheat_memory_dump));
    set_trace(-1, 3, -1);
    // The size and tag are stored as 64-bit argument registers. A size of -5 becomes 0xFFFFFFFF
    // and 0xFFFFFFFB, while the tag's top bit is clear, so its upper word is 0.
    call_until_idle(dump_memory_to_cpak, 0x80045678u, -5, 0x00FF00FFu);
    ASSERT_EQ(written_.report.size(), 2048u);
    EXPECT_EQ(report_u32(0x11C), 0x80045678u); // pc: the allocation's caller
    EXPECT_EQ(report_u32(0x120), 0xFFFFFFFFu); // cause -1
    EXPECT_EQ(report_u32(0x38), 0xFFFFFFFFu);  // saved a0 = size, sign-extended
    EXPECT_EQ(report_u32(0x3C), 0xFFFFFFFBu);
    EXPECT_EQ(report_u32(0x40), 0u); // saved a1 = tag
    EXPECT_EQ(report_u32(0x44), 0x00FF00FFu);
    EXPECT_EQ(report_f32(0x130), -1.0f);
    EXPECT_EQ(report_f32(0x134), 3.0f);
    EXPECT_EQ(report_f32(0x138), -1.0f);
    // No thread record lies behind this report, so apart from the few filled fields the record
    // part is zero, and so are the bytes from 512 to 1023 that hold stack words in a thread
    // report.
    for (uint32_t i = 0; i < 1024; ++i) {
        const bool field = (i >= 0x38 && i < 0x48) || (i >= 0x11C && i < 0x124) || (i >= 0x130 && i < 0x13C);
        if (!field) {
            ASSERT_EQ(written_.report[i], 0) << i;
        }
    }
    expect_history_newest_first();
    EXPECT_EQ(log_.calls.back(), (Call{"pause_self", {}}));

    // Through the allocator: the caller's return address is the report's pc.
    written_ = {};
    // Register 31 holds the return address in the MIPS calling convention. It is sign-extended
    // because 32-bit addresses are kept that way in the 64-bit registers.
    ctx()->r31 = recomp::sign_extend(0x80012340);
    call_until_idle(mempool_alloc_safe, 0x7FFFFFF0, 0xFFu);
    ASSERT_EQ(written_.report.size(), 2048u);
    EXPECT_EQ(report_u32(0x11C), 0x80012340u);
    EXPECT_EQ(report_u32(0x3C), 0x7FFFFFF0u);
}

TEST_F(FaultTest, TraceWordsTakeOnlyIndexesZeroToTwo) {
    set_trace(-1, -1, -1);
    // The three valid indexes are written out of order, then values just outside either end and a
    // very large one. The words before and after the array must stay 0, so a bad index is dropped
    // and not wrapped or clamped.
    const struct { int32_t index, value; } cases[] = {{0, 7}, {2, 9}, {1, 8}, {3, 100}, {-1, 100}, {0x7FFFFFFF, 100}};
    for (const auto& c : cases) {
        call(update_object_stack_trace, c.index, c.value);
    }
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace), 7);
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 4), 8);
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 8), 9);
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace - 4), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 12), 0);
}

TEST_F(FaultTest, LockupStatusReadsTheReportBackOnce) {
    // The file the watcher writes is the file looked for.
    returns("get_filtered_cheats", static_cast<int32_t>(cheat_memory_dump));
    call_until_idle(dump_memory_to_cpak, 0x80001000u, 16, 1u);
    const std::string written_name = written_.name, written_extension = written_.extension;

    log_.calls.clear();
    // A state of -1 means the pak has not been searched yet. The call replaces it with 1 when a
    // report was read or 0 when none was, and a later call answers from that value.
    recomp::write_s32(rdram(), lockup_state, -1);
    returns("get_si_device_status", 0);
    std::string looked_name, looked_extension;
    // Reports the file as number 3 through the pointer argument and returns 0 for success. The
    // same number must then appear in both the read and the delete.
    log_.actions["get_file_number"] = [&](uint8_t* memory, recomp_context* c) {
        looked_name = game_test::get_c_string(memory, recomp::arg<uint32_t>(c, 1));
        looked_extension = game_test::get_c_string(memory, recomp::arg<uint32_t>(c, 2));
        recomp::write_s32(memory, recomp::arg<uint32_t>(c, 3), 3);
        recomp::set_result(c, 0);
    };
    // Byte i becomes i * 7 + 1 modulo 256. As 7 is odd, the values do not repeat within 256 bytes,
    // so a copy that is shifted by a few bytes is noticed.
    log_.actions["read_data_from_controller_pak"] = [](uint8_t* memory, recomp_context* c) {
        for (uint32_t i = 0; i < recomp::arg<uint32_t>(c, 3); ++i) {
            recomp::write_u8(memory, recomp::arg<uint32_t>(c, 2) + i, static_cast<uint8_t>(i * 7 + 1));
        }
        recomp::set_result(c, 0);
    };
    returns("delete_file", 0);
    returns("start_reading_controller_data", 0);
    EXPECT_EQ(call<int32_t>(get_lockup_status), 1);
    EXPECT_EQ(looked_name, written_name);
    EXPECT_EQ(looked_extension, written_extension);
    EXPECT_EQ(log_.names(),
              (std::vector<std::string>{"get_si_device_status", "get_file_number", "read_data_from_controller_pak",
                                        "start_reading_controller_data", "delete_file"}));
    EXPECT_EQ(log_.calls[2].args[1], 3u);
    EXPECT_EQ(log_.calls[2].args[3], 2048u);
    EXPECT_EQ(log_.calls.back(), (Call{"delete_file", {0, 3}}));
    // The three parts are stored back to back: 0x80129DC0 + 432 is 0x80129F70, and 512 more is
    // 0x8012A170. In the report the stack part starts at 512, so bytes 432 to 511 are not copied.
    const struct {
        uint32_t to, from, size;
    } parts[] = {{0x80129DC0, 0, 432}, {0x80129F70, 512, 512}, {0x8012A170, 1024, 1024}};
    for (const auto& part : parts) {
        for (uint32_t i = 0; i < part.size; ++i) {
            ASSERT_EQ(recomp::read_u8(rdram(), part.to + i), static_cast<uint8_t>((part.from + i) * 7 + 1))
                << std::hex << part.to + i;
        }
    }
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace), 0); // the copy ends before the trace words

    log_.calls.clear();
    EXPECT_EQ(call<int32_t>(get_lockup_status), 1);
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(FaultTest, LockupStatusWithoutAReport) {
    // Each case makes one step fail and lists the calls made up to there. Controller reading is
    // started again on each path, as the pak access interrupts it, and the file is not deleted
    // when its data could not be read.
    const struct {
        const char* what;
        int32_t probe, find, read;
        std::vector<std::string> calls;
    } cases[] = {
        {"no pak", 1, 0, 0, {"get_si_device_status", "start_reading_controller_data"}},
        {"no file", 0, 5, 0, {"get_si_device_status", "get_file_number", "start_reading_controller_data"}},
        {"read fails",
         0,
         0,
         9,
         {"get_si_device_status", "get_file_number", "read_data_from_controller_pak", "start_reading_controller_data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_.calls.clear();
        recomp::write_s32(rdram(), lockup_state, -1);
        returns("get_si_device_status", c.probe);
        returns("get_file_number", c.find);
        returns("read_data_from_controller_pak", c.read);
        EXPECT_EQ(call<int32_t>(get_lockup_status), 0);
        EXPECT_EQ(log_.names(), c.calls);
        EXPECT_EQ(recomp::read_s32(rdram(), lockup_state), 0);
    }
}

TEST_F(FaultTest, PagesTurnAfterMoreThanSixtyFrames) {
    // The page turns once the counter exceeds 60, so 60 frames leave it at 60 and the 61st turns
    // the page. The counter restarts at 0 without carrying the excess: three calls of 100 frames
    // turn three pages, not five.
    const struct {
        int32_t calls, frames, page, counter;
    } cases[] = {{60, 1, 0, 60}, {61, 1, 1, 0}, {1, 61, 1, 0}, {1, 60, 0, 60}, {3, 100, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.calls << " x " << c.frames);
        recomp::write_s32(rdram(), lockup_page, 0);
        recomp::write_s32(rdram(), lockup_frames, 0);
        for (int32_t i = 0; i < c.calls; ++i) {
            call(mode_lockup, c.frames);
        }
        EXPECT_EQ(recomp::read_s32(rdram(), lockup_page), c.page);
        EXPECT_EQ(recomp::read_s32(rdram(), lockup_frames), c.counter);
    }
}

// The lock-up screen's pages over a report read back at the fixed places.
class LockupScreenTest : public FaultTest {
protected:
    LockupScreenTest() {
        call(debug_text_init);
        const uint32_t record = lockup_report_record;
        recomp::write_u32(rdram(), record + 0x14, 3);
        recomp::write_u32(rdram(), record + 0x11C, 0x80012345);
        recomp::write_u32(rdram(), record + 0x120, 0x24);
        recomp::write_u32(rdram(), record + 0x118, 0xFF03);
        recomp::write_u32(rdram(), record + 0x124, 0xDEADBEEC);
        // Registers are saved as 29 64-bit values, with the low word of number i at 0x24 + 8 * i.
        // The filler in the high words would be visible in the text if the wrong half were
        // printed.
        for (uint32_t i = 0; i < 29; ++i) {
            recomp::write_u32(rdram(), record + 0x20 + 8 * i, 0xEEEEEEEE); // high words are not shown
            recomp::write_u32(rdram(), record + 0x24 + 8 * i, 0x1000 + i);
        }
        // The three values cover the cases of the trace lines: a whole number is printed, -1
        // leaves its line out, and 2.9 is cut to 2, not rounded to 3.
        recomp::write_f32(rdram(), record + 0x130, 5.0f);
        recomp::write_f32(rdram(), record + 0x134, -1.0f);
        recomp::write_f32(rdram(), record + 0x138, 2.9f);
        const char* names[] = {"SPAWN", "RUN", "DRAW"};
        for (uint32_t i = 0; i < 3; ++i) {
            game_test::put_string(rdram(), labels + 16 * i, names[i]);
            recomp::write_u32(rdram(), lockup_trace_labels + 4 * i, labels + 16 * i);
        }
        for (uint32_t k = 0; k < 128; ++k) {
            recomp::write_u32(rdram(), lockup_report_stack + 4 * k, 0x5000 + k);
        }
        for (uint32_t k = 0; k < 512; ++k) {
            recomp::write_u16(rdram(), lockup_report_history + 2 * k, static_cast<uint16_t>(0xA000 + k));
        }
    }
    // The text module is initialised first, so the queue holds the text of this page alone. Each
    // page, even one without text, must set the position (16, 32) exactly once.
    std::string page(int32_t n) {
        call(debug_text_init);
        recomp::write_s32(rdram(), lockup_page, n);
        call(render_epc_lock_up_display);
        std::vector<std::pair<int, int>> positions;
        std::string text = queued_text(&positions);
        EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{16, 32}}));
        return text;
    }
    // Returns the text before each newline. Anything after the last newline is left out, so a
    // missing final newline shows up as one line too few.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            out.push_back(text.substr(start, end - start));
        }
        return out;
    }
};

TEST_F(LockupScreenTest, RecordPageOfAFault) {
    // RUN is missing because its trace value is -1. The register names follow the save order: sp
    // is number 26, so it shows 0x1000 + 26 = 0x101A, and its low word lies at 0x24 + 8 * 26 =
    // 0xF4, the saved stack pointer that the report code reads.
    EXPECT_EQ(page(0), "THREAD 3 PC 80012345\n"
                       "CAUSE 00000024 SR 0000FF03\n"
                       "BADVADDR DEADBEEC\n"
                       "OBJECT TRACE\n"
                       "SPAWN 5\n"
                       "DRAW 2\n"
                       "at 00001000 v0 00001001 v1 00001002\n"
                       "a0 00001003 a1 00001004 a2 00001005\n"
                       "a3 00001006 t0 00001007 t1 00001008\n"
                       "t2 00001009 t3 0000100A t4 0000100B\n"
                       "t5 0000100C t6 0000100D t7 0000100E\n"
                       "s0 0000100F s1 00001010 s2 00001011\n"
                       "s3 00001012 s4 00001013 s5 00001014\n"
                       "s6 00001015 s7 00001016 t8 00001017\n"
                       "t9 00001018 gp 00001019 sp 0000101A\n"
                       "s8 0000101B ra 0000101C\n");
    // The trace words are restored from the record, truncated.
    EXPECT_EQ(recomp::read_s32(rdram(), object_stack_trace + 8), 2);
}

TEST_F(LockupScreenTest, RecordPageOfAnAllocation) {
    // A cause of -1 selects the allocation form, which takes the size from the saved a0 and the
    // tag from the saved a1. With all three trace values at -1 the object trace heading disappears
    // too.
    recomp::write_s32(rdram(), lockup_report_record + 0x120, -1);
    recomp::write_s32(rdram(), lockup_report_record + 0x3C, -5);
    recomp::write_u32(rdram(), lockup_report_record + 0x44, 0x00FF00FF);
    recomp::write_f32(rdram(), lockup_report_record + 0x130, -1.0f);
    recomp::write_f32(rdram(), lockup_report_record + 0x138, -1.0f);
    EXPECT_EQ(page(0), "ALLOC PC 80012345\nSIZE -5 TAG 00FF00FF\n");
}

TEST_F(LockupScreenTest, StackAndHistoryPages) {
    // A stack page shows 48 words in 16 rows, running down the columns, so neighbours in a row are
    // 16 words apart. Page 2 therefore starts at word 48, 0x5030.
    for (int32_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const auto shown = lines(page(n));
        ASSERT_EQ(shown.size(), 16u);
        const uint32_t first = 0x5000 + 48 * static_cast<uint32_t>(n - 1);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%08X %08X %08X", first, first + 16, first + 32);
        EXPECT_EQ(shown[0], expected);
    }
    // Page 3's last column runs into the history copy behind the 128 stack words.
    const auto last = lines(page(3));
    // Page 3 covers words 96 to 143, but the stack copy ends at 127. The last 16 words come from
    // the history that follows directly in memory, two 16-bit entries to a word.
    ASSERT_EQ(last.size(), 16u);
    EXPECT_EQ(last[0], "00005060 00005070 A000A001");
    EXPECT_EQ(last[15], "0000506F 0000507F A01EA01F");

    // The history page has 16 rows of 8 entries, the newest 128 of the 512 that the copied part
    // holds, so it ends at 0xA07F.
    const auto history = lines(page(4));
    ASSERT_EQ(history.size(), 16u);
    EXPECT_EQ(history[0], "[A000 A001 A002 A003 A004 A005 A006 A007]");
    EXPECT_EQ(history[15], "[A078 A079 A07A A07B A07C A07D A07E A07F]");
}

TEST_F(LockupScreenTest, PageFiveStartsAgainAndLaterPagesDrawNothing) {
    // Page 5 is the wrap-around step: it draws nothing and sets the page back to 0. Page 6 draws
    // nothing either but leaves the number unchanged, so the reset applies to 5 exactly and not to
    // larger values.
    EXPECT_EQ(page(5), "");
    EXPECT_EQ(recomp::read_s32(rdram(), lockup_page), 0);
    EXPECT_EQ(page(6), "");
    EXPECT_EQ(recomp::read_s32(rdram(), lockup_page), 6);
}

// With nothing but this library linked: no cheats, and the controller-pak layer finds
// no pak (the serial queue set up as the start-up probe leaves it).
class FaultStandInsTest : public test_support::RdramTest {
protected:
    FaultStandInsTest() { test_support::PakFake::place_queue(rdram(), 0x80250000); }
    test_support::PakFake no_pak_;
};

TEST_F(FaultStandInsTest, NoReportAndNoDump) {
    // The state is set to "not searched yet" so that the call really goes through the
    // controller-pak code. Having found no pak, it must store 0.
    recomp::write_s32(rdram(), lockup_state, -1);
    EXPECT_EQ(call<int32_t>(get_lockup_status), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), lockup_state), 0);
    call(dump_memory_to_cpak, 0x80001000u, 0, 0u); // returns
    call(mempool_init_main);
    EXPECT_EQ(call<uint32_t>(mempool_alloc_safe, 0x7FFFFFF0, 0xFFu), 0u);
    // The object system hands out its event ring.
    recomp::write_s32(rdram(), object_trace_index, 17);
    // The index and size are returned through the two pointers and the ring's address as the
    // result. An index of 17 with a size of 128 must reach the caller unchanged.
    EXPECT_EQ(call<uint32_t>(func_80024594, 0x80200000u, 0x80200004u), object_trace_ring);
    EXPECT_EQ(recomp::read_s32(rdram(), 0x80200000), 17);
    EXPECT_EQ(recomp::read_s32(rdram(), 0x80200004), 128);
}

} // namespace
