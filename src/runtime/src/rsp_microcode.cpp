#include "zorv/runtime/rsp_microcode.h"

#include <cstdio>

#include "recomp/memory.h"

// The audio microcode as host code; it comes with the audio subsystem.
extern "C" __attribute__((weak)) int aspMain(uint8_t* rdram, uint32_t ucode_addr);

namespace zorv::runtime {

int empty_rsp_task(uint8_t*, uint32_t) { return 1; }

recomp::rsp::RspUcodeFunc* get_rsp_microcode(uint8_t* rdram, uint32_t task_address) {
    const uint32_t type = recomp::read_u32(rdram, task_address + task_type_offset);
    if (type == task_type_audio) {
        if (recomp::read_u32(rdram, task_address + task_data_size_offset) == 0) {
            return empty_rsp_task;
        }
        return aspMain;
    }
    std::fprintf(stderr, "Unknown task: %u\n", type);
    return nullptr;
}

} // namespace zorv::runtime
