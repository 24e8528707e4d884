// The audio microcode as host code. aspMain executes one audio task's command list:
// it owns the meaning of every command and of the data-memory map the commands use,
// and it touches nothing but the signal processor's data memory and RDRAM. It knows
// nothing of the console OS, the scheduler or the audio output; the dispatch table,
// constants and filter tables come from the task's data, which the task runner has
// copied into data memory before the call.
// Threads: one task at a time, on the thread that runs signal-processor tasks; data
// memory is shared by every task and is not locked.
#pragma once

#include <cstdint>

#include "rsp/audio_commands.h"

namespace rsp {

constexpr uint32_t dmem_size = 0x1000;

// The signal processor's data memory, stored like RDRAM: host-order 32-bit words, so
// the byte at data-memory address A is array byte A ^ 3. Never cleared between tasks.
alignas(16) extern uint8_t dmem[dmem_size];

enum class ExitReason : uint32_t {
    ListDone = 1,       // the command list ran to its end
    UnhandledEntry = 3, // a dispatch entry named no known handler (reported on stdout)
};

} // namespace rsp

// Runs the command list named by the task record in data memory (0xFF0 address,
// 0xFF4 size). `rdram` is the runtime's RDRAM base (host offset 0 is physical
// address 0, with at least 16 MiB accessible); every RDRAM access stays inside the
// first 16 MiB and every data-memory access wraps modulo 4096. The microcode address
// is ignored. Never blocks.
rsp::ExitReason aspMain(uint8_t* rdram, uint32_t ucode_addr);
