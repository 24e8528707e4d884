/*
 * Builds an audio microcode image and a task record in console memory, then runs the task through
 * aspMain. The image has to be filled and written with write_task before run_task, which installs
 * a callback table for that one run and clears it afterwards. The callback gives its caller only
 * an int, so the typed exit reason comes back through last_reason, shared by the whole process.
 */
#include "test_support/audio_task.h"

#include "recomp/memory.h"
#include "recomp/start.h"

namespace test_support::audio {

namespace {

rsp::ExitReason last_reason = rsp::ExitReason::ListDone;

int audio_microcode(uint8_t* rdram, uint32_t ucode) {
    last_reason = aspMain(rdram, ucode);
    return static_cast<int>(last_reason);
}

recomp::rsp::RspUcodeFunc* audio_lookup(uint8_t*, uint32_t) { return audio_microcode; }

// Keeps the low 29 bits, so 0x807D0000 becomes 0x007D0000.
constexpr uint32_t physical(uint32_t console) { return console & 0x1FFFFFFF; }

} // namespace

MicrocodeImage::MicrocodeImage() : bytes(size, 0) {
    for (uint32_t i = 0; i < 16; ++i) {
        put16(0x010 + 2 * i, game_entries[i]);
    }
}

void MicrocodeImage::game_like_constants() {
    put16(0x008, 0x0020);
    put16(0x00A, 0x0800);
    put16(0x00C, 0x7FFF);
    const uint16_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    // Each factor moves its mask's nibble to the top: 0x0F00 * 16 and 0x000F * 4096 both give
    // 0xF000.
    const uint16_t factors[4] = {1, 16, 256, 4096};
    for (uint32_t j = 0; j < 4; ++j) {
        put16(0x030 + 2 * j, masks[j]);
        put16(0x038 + 2 * j, factors[j]);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        put16(0x050 + 2 * j, static_cast<uint16_t>(j + 3));
        put16(0x060 + 2 * j, 1);
        put16(0x0C0 + 2 * j, static_cast<uint16_t>(j + 1));
        for (uint32_t k = 0; k < 4; ++k) {
            put16(0x080 + 16 * k + 2 * j, (j & 3) == k ? 1 : 0);
        }
    }
    put16(0x070, 0);
    put16(0x074, 2);
    put16(0x078, 8);
    for (uint32_t k = 0; k < 64; ++k) {
        // The two values sum to 0x7FFF: k = 63 gives 0x01FF and 0x7E00.
        put16(0x0D0 + 8 * k + 2, static_cast<uint16_t>(0x7FFF - 0x200 * k));
        put16(0x0D0 + 8 * k + 4, static_cast<uint16_t>(0x200 * k));
    }
}

void MicrocodeImage::unit_pitch_lanes() {
    for (uint32_t j = 0; j < 8; ++j) {
        // Replaces the 3 to 10 that game_like_constants puts here, so call it second.
        put16(0x050 + 2 * j, static_cast<uint16_t>(2 * j + 4));
    }
}

void write_task(uint8_t* rdram, const MicrocodeImage& image, const TaskPlace& place, uint32_t list_bytes) {
    recomp::copy_to_rdram(rdram, place.data, image.bytes.data(), image.bytes.size());
    recomp::write_u32(rdram, place.task + 0x00, 2);
    recomp::write_u32(rdram, place.task + 0x18, physical(place.data));
    recomp::write_u32(rdram, place.task + 0x30, physical(place.list));
    recomp::write_u32(rdram, place.task + 0x34, list_bytes);
}

TaskRun run_task(uint8_t* rdram, uint32_t task) {
    recomp::rsp::callbacks_t table;
    table.get_rsp_microcode = audio_lookup;
    table.dmem = rsp::dmem;
    recomp::rsp::set_callbacks(table);
    // Without this, a run that never reaches the microcode would report the previous run's reason.
    last_reason = rsp::ExitReason::ListDone;
    TaskRun run;
    run.ok = recomp::rsp::run_task(rdram, task);
    run.reason = last_reason;
    recomp::rsp::set_callbacks({});
    return run;
}

} // namespace test_support::audio
