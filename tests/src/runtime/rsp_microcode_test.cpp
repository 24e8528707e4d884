#include <gtest/gtest.h>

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

TEST(RspMicrocode, OtherTaskTypesGetNoRoutine) {
    test_support::Rdram memory;
    memory.write_u32(task + zorv::runtime::task_type_offset, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv::runtime::get_rsp_microcode(memory.get(), task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 7\n");
}

} // namespace
