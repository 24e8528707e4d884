// A synthetic audio task: microcode data (dispatch table, constants, and whatever the
// test places in data memory through it), a command list and the task record, all in
// test RDRAM; run() stages the task into data memory the way the task runner does and
// calls aspMain.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "rsp/audio.h"
#include "test_support/rdram_fixture.h"

namespace rsp_test {

constexpr uint32_t data_address = 0x80100000;
constexpr uint32_t task_address = 0x80200000;
constexpr uint32_t list_address = 0x80300000;
constexpr uint32_t physical(uint32_t console) { return console & 0x1FFFFFFF; }

// The handler entries of opcodes 0 to 15 as the game's microcode data holds them.
constexpr uint16_t game_entries[16] = {0x1118, 0x14A4, 0x11EC, 0x1BA0, 0x123C, 0x18D4, 0x1270, 0x12D4,
                                       0x12F0, 0x132C, 0x1428, 0x12A4, 0x1E3C, 0x1390, 0x1758, 0x1480};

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
    AspTest() : image(0xF80, 0) {
        for (uint32_t i = 0; i < 16; ++i) {
            put16(0x010 + 2 * i, game_entries[i]);
        }
    }

    // Big-endian values in the microcode data image (data memory 0x000 to 0xF7F).
    void put8(uint32_t a, uint8_t v) { image.at(a) = v; }
    void put16(uint32_t a, uint16_t v) {
        image.at(a) = static_cast<uint8_t>(v >> 8);
        image.at(a + 1) = static_cast<uint8_t>(v);
    }
    void put32(uint32_t a, uint32_t v) {
        put16(a, static_cast<uint16_t>(v >> 16));
        put16(a + 2, static_cast<uint16_t>(v));
    }
    int16_t image16(uint32_t a) const { return static_cast<int16_t>((image.at(a) << 8) | image.at(a + 1)); }

    void cmd(uint32_t word0, uint32_t word1) {
        list.push_back(word0);
        list.push_back(word1);
    }

    rsp::ExitReason run() { return run_sized(static_cast<uint32_t>(list.size() * 4)); }
    rsp::ExitReason run_sized(uint32_t size) {
        mem.write_bytes(data_address, image.data(), image.size());
        for (size_t i = 0; i < list.size(); ++i) {
            mem.write_u32(list_address + static_cast<uint32_t>(4 * i), list[i]);
        }
        mem.write_u32(task_address, 2);
        mem.write_u32(task_address + 0x18, physical(data_address));
        mem.write_u32(task_address + 0x30, physical(list_address));
        mem.write_u32(task_address + 0x34, size);
        rsp::stage_audio_task(mem.get(), task_address);
        return aspMain(mem.get(), 0);
    }

    int16_t rdram16(uint32_t a) const { return recomp::read_s16(mem.get(), a); }
    uint8_t rdram8(uint32_t a) const { return recomp::read_u8(mem.get(), a); }

    test_support::Rdram mem;
    std::vector<uint8_t> image;
    std::vector<uint32_t> list;
};

} // namespace rsp_test
