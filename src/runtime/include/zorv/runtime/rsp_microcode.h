// Choosing the native microcode routine for a co-processor task. Called on the task
// thread with the console address of the task record.
#pragma once

#include <cstdint>

#include "recomp/start.h"

namespace zorv::runtime {

// Offsets in the console's task record.
constexpr uint32_t task_type_offset = 0x00;
constexpr uint32_t task_data_size_offset = 0x34;
constexpr uint32_t task_type_audio = 2;

// Audio tasks get the audio microcode, or the empty routine when they carry no data;
// any other type prints "Unknown task: <type>" and gets null. Graphics tasks never
// come here.
recomp::rsp::RspUcodeFunc* get_rsp_microcode(uint8_t* rdram, uint32_t task_address);
// Does nothing and reports a normal finish (1).
int empty_rsp_task(uint8_t* rdram, uint32_t ucode_addr);
// Runs the audio microcode and gives its exit reason.
int audio_rsp_task(uint8_t* rdram, uint32_t ucode_addr);
// The task table for the runtime: the choice above, over the audio microcode's data
// memory.
recomp::rsp::callbacks_t rsp_callbacks();

} // namespace zorv::runtime
