/*
 * Checks the choice of a routine for an RSP task and a run of the audio one. get_rsp_microcode
 * reads the task's type and data size from console memory: type 2 gives the empty or the audio
 * routine depending on the size, and the unknown type 7 gives null with a message. The end-to-end
 * test installs the callback table in the runtime, lets run_task do the choosing and staging, and
 * then removes the table again.
 */
#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "rsp/audio.h"
#include "test_support/rdram_fixture.h"
#include "zorv/runtime/rsp_microcode.h"

namespace {

constexpr uint32_t task = 0x80200000;

TEST(RspMicrocode, AudioTaskWithoutDataRunsTheEmptyRoutine) {
    test_support::Rdram memory;
    memory.write_u32(task + zorv::runtime::task_type_offset, 2);
    memory.write_u32(task + zorv::runtime::task_data_size_offset, 0);
    recomp::rsp::RspUcodeFunc* routine = zorv::runtime::get_rsp_microcode(memory.get(), task);
    ASSERT_EQ(routine, zorv::runtime::empty_rsp_task);
    EXPECT_EQ(routine(memory.get(), 0), 1);
}

TEST(RspMicrocode, AudioTaskWithDataRunsTheAudioMicrocodeOverItsDataMemory) {
    test_support::Rdram memory;
    memory.write_u32(task + zorv::runtime::task_type_offset, 2);
    memory.write_u32(task + zorv::runtime::task_data_size_offset, 8);
    EXPECT_EQ(zorv::runtime::get_rsp_microcode(memory.get(), task), zorv::runtime::audio_rsp_task);
    const recomp::rsp::callbacks_t table = zorv::runtime::rsp_callbacks();
    EXPECT_EQ(table.get_rsp_microcode, zorv::runtime::get_rsp_microcode);
    // The task runner stages into the table's dmem while the microcode works on rsp::dmem, so both
    // must be the same memory.
    EXPECT_EQ(table.dmem, rsp::dmem);
}

// An audio task staged and run by the runtime's task runner through this table: a
// command list of one no-op finishes normally.
TEST(RspMicrocode, AudioTaskRunsEndToEnd) {
    test_support::Rdram memory;
    constexpr uint32_t data = 0x80100000;
    constexpr uint32_t list = 0x80110000;
    constexpr uint16_t entries[16] = {0x1118, 0x14A4, 0x11EC, 0x1BA0, 0x123C, 0x18D4, 0x1270, 0x12D4,
                                      0x12F0, 0x132C, 0x1428, 0x12A4, 0x1E3C, 0x1390, 0x1758, 0x1480};
    // Packs two 16-bit entries into each word, the earlier one in the high half: entries 0 and 1
    // become 0x111814A4 at data + 0x10, entries 2 and 3 go to data + 0x14.
    for (uint32_t i = 0; i < 16; i += 2) {
        memory.write_u32(data + 0x10 + 2 * i, (uint32_t{entries[i]} << 16) | entries[i + 1]);
    }
    memory.write_u32(list, 0);
    memory.write_u32(list + 4, 0);
    memory.write_u32(task + 0x00, 2);
    // The mask turns a console address into a physical one: 0x80100000 becomes 0x00100000.
    memory.write_u32(task + 0x18, data & 0x1FFFFFFF);
    memory.write_u32(task + 0x30, list & 0x1FFFFFFF);
    // The list's length in bytes: the two zero words written above.
    memory.write_u32(task + 0x34, 8);
    recomp::rsp::set_callbacks(zorv::runtime::rsp_callbacks());
    EXPECT_TRUE(recomp::rsp::run_task(memory.get(), task));
    // The 2 is the type from the task's first word, so finding it shows that the header was
    // copied. The 0x80000000 is the base that read_u32 expects, leaving 0xFC0 as the offset.
    EXPECT_EQ(recomp::read_u32(rsp::dmem, 0x80000000u + 0xFC0), 2u); // staged into the microcode's memory
    recomp::rsp::set_callbacks({});
}

TEST(RspMicrocode, OtherTaskTypesGetNoRoutine) {
    test_support::Rdram memory;
    memory.write_u32(task + zorv::runtime::task_type_offset, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv::runtime::get_rsp_microcode(memory.get(), task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 7\n");
}

} // namespace
