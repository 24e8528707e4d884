/*
 * Picks a native routine from the type and data size that it reads out of the task record in
 * RDRAM, and offers that choice to the runtime through a callback table.
 */
#include "zorv/runtime/rsp_microcode.h"

#include <cstdio>

#include "recomp/memory.h"
#include "rsp/audio.h"

namespace zorv::runtime {

int empty_rsp_task(uint8_t*, uint32_t) { return 1; }

int audio_rsp_task(uint8_t* rdram, uint32_t ucode_addr) { return static_cast<int>(aspMain(rdram, ucode_addr)); }

recomp::rsp::callbacks_t rsp_callbacks() {
    recomp::rsp::callbacks_t callbacks;
    callbacks.get_rsp_microcode = get_rsp_microcode;
    callbacks.dmem = rsp::dmem;
    return callbacks;
}

recomp::rsp::RspUcodeFunc* get_rsp_microcode(uint8_t* rdram, uint32_t task_address) {
    const uint32_t type = recomp::read_u32(rdram, task_address + task_type_offset);
    if (type == task_type_audio) {
        // Decided here so that aspMain is not started for a task without data; the empty routine
        // reports a finish instead.
        if (recomp::read_u32(rdram, task_address + task_data_size_offset) == 0) {
            return empty_rsp_task;
        }
        return audio_rsp_task;
    }
    std::fprintf(stderr, "Unknown task: %u\n", type);
    return nullptr;
}

} // namespace zorv::runtime
