// Audio tasks for tests: a synthetic microcode-data image (the game's dispatch
// entries, constants of the game's shape, a resampling filter table, and whatever a
// test places in data memory through it), and a runner that writes the image, a
// command list and the task record into test RDRAM and runs the task through the
// runtime's task runner (recomp::rsp::run_task) over the audio microcode's data
// memory, as the "SP Task Thread" does.
#pragma once

#include <cstdint>
#include <vector>

#include "rsp/audio.h"

namespace test_support::audio {

// The handler entries of opcodes 0 to 15 as the game's microcode data holds them.
constexpr uint16_t game_entries[16] = {0x1118, 0x14A4, 0x11EC, 0x1BA0, 0x123C, 0x18D4, 0x1270, 0x12D4,
                                       0x12F0, 0x132C, 0x1428, 0x12A4, 0x1E3C, 0x1390, 0x1758, 0x1480};

// Data memory 0x000 to 0xF7F as a task's microcode data, big-endian.
class MicrocodeImage {
public:
    static constexpr uint32_t size = 0xF80;

    // The dispatch table; everything else 0.
    MicrocodeImage();

    // Constants of the shape the game's data has: K = 0x7FFF at 0x00C, ADPCM masks and
    // factors that put each code in the top nibble, unit lane factors W, T = 1..8,
    // identity selectors, and a filter table of linear interpolation taps.
    void game_like_constants();
    // Resampler lane factors U[j] = 2 (j + 1) over those: a pitch word of 0x8000 (the
    // library's 1.0) steps one input sample per output sample, the fraction staying 0.
    void unit_pitch_lanes();

    void put8(uint32_t a, uint8_t v) { bytes.at(a) = v; }
    void put16(uint32_t a, uint16_t v) {
        bytes.at(a) = static_cast<uint8_t>(v >> 8);
        bytes.at(a + 1) = static_cast<uint8_t>(v);
    }
    void put32(uint32_t a, uint32_t v) {
        put16(a, static_cast<uint16_t>(v >> 16));
        put16(a + 2, static_cast<uint16_t>(v));
    }
    int16_t image16(uint32_t a) const { return static_cast<int16_t>((bytes.at(a) << 8) | bytes.at(a + 1)); }

    std::vector<uint8_t> bytes;
};

// Where a test's task lives in RDRAM (console addresses).
struct TaskPlace {
    uint32_t data = 0x80100000;
    uint32_t task = 0x80200000;
    uint32_t list = 0x80300000;
};

// The exit reason of the audio microcode for a task that the runner ran to its end
// or that ended early, and whether the runner reported success.
struct TaskRun {
    bool ok = false;
    rsp::ExitReason reason = rsp::ExitReason::ListDone;
};

// Writes the image at place.data and the task record (type 2, data address, list
// address and size, all physical) at place.task; the list itself is the caller's.
void write_task(uint8_t* rdram, const MicrocodeImage& image, const TaskPlace& place, uint32_t list_bytes);

// Runs the task record at `task` through recomp::rsp::run_task with a lookup that
// gives the audio microcode, over rsp::dmem; the runner's task table is empty again
// afterwards.
TaskRun run_task(uint8_t* rdram, uint32_t task);

} // namespace test_support::audio
