/*
 * Checks how an RSP task is run on the host: the lookup tables, the staging of the task record and
 * microcode data in data memory, and what is made of the routine's result. The fixture writes a
 * record into console memory and registers callbacks; run_task then gets its routine from choose,
 * and recording_routine notes the call. The callbacks are plain functions, so they share
 * file-level variables with the tests, which set them before a run and read them after it. The
 * death test sends its task through the task thread instead.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/start.h"
#include "test_support/fake_render_context.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/ultra.h"

namespace {

constexpr uint32_t task = 0x80200000;
constexpr uint32_t ucode = 0x80300000;
constexpr uint32_t ucode_data = 0x80310000;

int routine_calls = 0;
// Not cleared by the fixture, so it means something only once routine_calls has gone up.
uint32_t routine_ucode = 0;
int routine_result = 1;
recomp::rsp::RspUcodeFunc* chosen = nullptr;

int recording_routine(uint8_t*, uint32_t ucode_addr) {
    ++routine_calls;
    routine_ucode = ucode_addr;
    return routine_result;
}
recomp::rsp::RspUcodeFunc* choose(uint8_t*, uint32_t) { return chosen; }

// Reads a word in the host's byte order, which is how staging leaves words in data memory. memcpy
// makes the read valid at any alignment.
uint32_t dmem_u32(const uint8_t* dmem, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, dmem + offset, 4);
    return word;
}

TEST(RspConstants, ReciprocalAndInverseSquareRootTables) {
    // The tables are filled at run time, so this has to come before the first lookup.
    recomp::rsp::constants_init();
    struct Case {
        const uint16_t* table;
        int index;
        uint16_t value;
    };
    for (const Case c :
         {Case{rspReciprocals, 0, 0xFFFF}, Case{rspReciprocals, 1, 0xFF00}, Case{rspReciprocals, 256, 0x5555},
          Case{rspReciprocals, 511, 0x0040}, Case{rspInverseSquareRoots, 0, 0x6A09},
          Case{rspInverseSquareRoots, 1, 0xFFFF}, Case{rspInverseSquareRoots, 511, 0x6A64}}) {
        SCOPED_TRACE(testing::Message() << (c.table == rspReciprocals ? "recip " : "rsqrt ") << c.index);
        EXPECT_EQ(c.table[c.index], c.value);
    }
    // Every inverse-square-root entry is the largest b with a * b^2 below 2^44, halved.
    for (uint64_t i = 0; i < 512; ++i) {
        // For i = 0, a is 512 and the largest b is 185363; half of it is 0x16A09, stored as
        // 0x6A09. For i = 1, a is 513 >> 1 = 256, b is 262143 and the entry is 0xFFFF.
        const uint64_t a = (512 + i) >> (i & 1);
        // A valid start for each entry: a is at most 1022, and 1022 * 2^34 is still below 2^44.
        // The search therefore only has to go up.
        uint64_t b = uint64_t{1} << 17;
        while (a * (b + 1) * (b + 1) < (uint64_t{1} << 44)) {
            ++b;
        }
        // b / 2 lies between 0x10000 and 0x1FFFF, so the cast drops a top bit that is set in all
        // the entries.
        ASSERT_EQ(rspInverseSquareRoots[i], static_cast<uint16_t>(b / 2)) << i;
    }
}

class RspTask : public test_support::RdramTest {
protected:
    RspTask() {
        routine_calls = 0;
        routine_result = 1;
        chosen = recording_routine;
        recomp::rsp::set_callbacks({choose, nullptr});
        // Each of the 16 words gets its own value, so a word staged in the wrong place shows. The
        // type, microcode address and data size are then written over three of them.
        for (uint32_t i = 0; i < 16; ++i) {
            memory_.write_u32(task + 4 * i, 0x11110000 + i);
        }
        memory_.write_u32(task + 0x00, 2);
        memory_.write_u32(task + 0x10, ucode);
        memory_.write_u32(task + 0x34, 0x100);
        for (uint32_t i = 0; i < 0x1000; i += 4) {
            // Each data word carries its own offset, so the tests can tell which source word
            // landed where.
            memory_.write_u32(ucode_data + i, 0xD0000000 + i);
        }
    }
    // The callbacks outlive the fixture, so they are cleared here to keep them from the next test.
    ~RspTask() override { recomp::rsp::set_callbacks({}); }
    bool run() { return recomp::rsp::run_task(rdram(), task); }
};

TEST_F(RspTask, AudioTaskWithoutDataFinishesWithoutItsMicrocode) {
    // The size is taken as signed: -4 is stored as 0xFFFFFFFC and still counts as no data.
    for (const int32_t size : {0, -4}) {
        SCOPED_TRACE(size);
        memory_.write_u32(task + 0x34, static_cast<uint32_t>(size));
        EXPECT_TRUE(run());
        EXPECT_EQ(routine_calls, 0);
    }
}

TEST_F(RspTask, RecordAndMicrocodeDataAreStagedThenTheRoutineRuns) {
    // An uncached data address with low bits set: read from the cached segment, from
    // the 8-byte boundary below.
    memory_.write_u32(task + 0x18, (ucode_data | 0x20000000) + 5);
    uint8_t* dmem = recomp::rsp::dmem();
    std::memset(dmem, 0xEE, recomp::rsp::dmem_size);
    ASSERT_TRUE(run());
    EXPECT_EQ(routine_calls, 1);
    EXPECT_EQ(routine_ucode, ucode);
    EXPECT_EQ(dmem_u32(dmem, 0x000), 0xD0000000u);
    EXPECT_EQ(dmem_u32(dmem, 0xF7C), 0xD0000F7Cu);
    EXPECT_EQ(dmem_u32(dmem, 0xF80), 0xEEEEEEEEu); // between the data and the record: untouched
    EXPECT_EQ(dmem_u32(dmem, 0xFC0), 2u);
    EXPECT_EQ(dmem_u32(dmem, 0xFC0 + 0x34), 0x100u);
    EXPECT_EQ(dmem_u32(dmem, 0xFFC), 0x1111000Fu);
    EXPECT_EQ(recomp::read_u8(dmem, 0x80000000u + 0xFC3), 2u); // big-endian byte 3 of the type word
}

TEST_F(RspTask, TheSlotsDataMemoryIsUsed) {
    // Static, because the callbacks still point here until the fixture's destructor clears them,
    // after the test body's locals are gone.
    alignas(16) static uint8_t own[recomp::rsp::dmem_size];
    recomp::rsp::set_callbacks({choose, own});
    memory_.write_u32(task + 0x18, ucode_data);
    ASSERT_TRUE(run());
    EXPECT_EQ(recomp::rsp::dmem(), own);
    EXPECT_EQ(dmem_u32(own, 0xFC0), 2u);
}

TEST_F(RspTask, FailuresAreReported) {
    struct Case {
        recomp::rsp::RspUcodeFunc* routine;
        int result;
        uint32_t type;
        const char* message;
    };
    // A routine reports success with 1, as in the tests above; a larger or a negative result is a
    // failure, printed as a signed number.
    const Case cases[] = {
        {nullptr, 1, 3, "No registered RSP ucode for 3 (returned `nullptr`)\n"},
        {recording_routine, 3, 2, "RSP ucode 2 exited unexpectedly. exit_reason: 3\n"},
        {recording_routine, -1, 2, "RSP ucode 2 exited unexpectedly. exit_reason: -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        chosen = c.routine;
        routine_result = c.result;
        memory_.write_u32(task, c.type);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(run());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // The record still holds type 2 from the last case, which is why the message below names 2.
    recomp::rsp::set_callbacks({}); // no slot at all
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 2 (returned `nullptr`)\n");
}

// On the task thread, a task the runner cannot run ends the process after both lines.
TEST(RspTaskDeathTest, ATaskWithoutMicrocodeEndsTheProcess) {
    // The statement runs in a child process, so its callbacks do not reach other tests. The sleep
    // gives the task thread time to end that process; if it has not done so after five seconds,
    // the statement returns and the test fails.
    EXPECT_EXIT(
        {
            test_support::Rdram memory;
            test_support::FakeRendererState renderer;
            chosen = nullptr;
            recomp::rsp::set_callbacks({choose, nullptr});
            zaduzudavov::set_callbacks({recomp::rsp::constants_init, recomp::rsp::run_task},
                                       test_support::fake_renderer_callbacks(&renderer), {}, {}, {}, {}, {}, {});
            zaduzudavov::init_events(memory.get(), {});
            memory.write_u32(task, 3);
            zaduzudavov::submit_rsp_task(memory.get(), task);
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        testing::ExitedWithCode(1),
        "No registered RSP ucode for 3 \\(returned `nullptr`\\)\nFailed to execute task type: 3\nExiting with exit "
        "status '1'. Function task_thread_func");
}

} // namespace
