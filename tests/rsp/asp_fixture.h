// A synthetic audio task: microcode data (dispatch table, constants, and whatever the
// test places in data memory through it), a command list and the task record, all in
// test RDRAM; run() hands the task to the runtime's task runner, which stages it into
// data memory and calls aspMain.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "rsp/audio.h"
#include "test_support/audio_task.h"
#include "test_support/rdram_fixture.h"

namespace rsp_test {

constexpr uint32_t data_address = 0x80100000;
constexpr uint32_t task_address = 0x80200000;
constexpr uint32_t list_address = 0x80300000;
constexpr uint32_t physical(uint32_t console) { return console & 0x1FFFFFFF; }

using test_support::audio::game_entries;

enum Op : uint8_t {
    kNoOp = 0,
    kAdpcm,
    kClearBuffer,
    kEnvMixer,
    kLoadBuffer,
    kResample,
    kSaveBuffer,
    kSegment,
    kSetBuffer,
    kSetVolume,
    kDmemMove,
    kLoadAdpcmBook,
    kMixer,
    kInterleave,
    kPoleFilter,
    kSetLoop,
};

inline uint32_t w0(uint8_t op, uint8_t flags, uint16_t low) {
    return (uint32_t{op} << 24) | (uint32_t{flags} << 16) | low;
}

// Data memory as the test sees it: big-endian addresses through the RDRAM accessors.
inline uint8_t dmem_u8(uint32_t a) { return recomp::read_u8(rsp::dmem, 0x80000000u | (a & 0xFFF)); }
inline int16_t dmem_s16(uint32_t a) { return static_cast<int16_t>((dmem_u8(a) << 8) | dmem_u8(a + 1)); }
inline uint32_t dmem_u32(uint32_t a) {
    return (uint32_t{static_cast<uint16_t>(dmem_s16(a))} << 16) | static_cast<uint16_t>(dmem_s16(a + 2));
}
inline void dmem_set_u8(uint32_t a, uint8_t v) { recomp::write_u8(rsp::dmem, 0x80000000u | (a & 0xFFF), v); }

class AspTest : public ::testing::Test {
public:
    AspTest() : image(data.bytes) {}

    // Big-endian values in the microcode data image (data memory 0x000 to 0xF7F).
    void put8(uint32_t a, uint8_t v) { data.put8(a, v); }
    void put16(uint32_t a, uint16_t v) { data.put16(a, v); }
    void put32(uint32_t a, uint32_t v) { data.put32(a, v); }
    int16_t image16(uint32_t a) const { return data.image16(a); }

    void cmd(uint32_t word0, uint32_t word1) {
        list.push_back(word0);
        list.push_back(word1);
    }

    rsp::ExitReason run() { return run_sized(static_cast<uint32_t>(list.size() * 4)); }
    rsp::ExitReason run_sized(uint32_t size) {
        for (size_t i = 0; i < list.size(); ++i) {
            mem.write_u32(list_address + static_cast<uint32_t>(4 * i), list[i]);
        }
        test_support::audio::write_task(mem.get(), data, {data_address, task_address, list_address}, size);
        const test_support::audio::TaskRun result = test_support::audio::run_task(mem.get(), task_address);
        EXPECT_EQ(result.ok, result.reason == rsp::ExitReason::ListDone);
        return result.reason;
    }

    int16_t rdram16(uint32_t a) const { return recomp::read_s16(mem.get(), a); }
    uint8_t rdram8(uint32_t a) const { return recomp::read_u8(mem.get(), a); }

    test_support::Rdram mem;
    test_support::audio::MicrocodeImage data;
    std::vector<uint8_t>& image;
    std::vector<uint32_t> list;
};

} // namespace rsp_test
