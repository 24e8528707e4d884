// The console OS calls of the boot code, the fault watcher, the graphics core and the
// audio manager, as slots of the recompiled shape. Each starts at the runtime's
// library-call routine of the same name; only the idle loop, which the SDK has no call
// for, is our own.
#include <cstdint>

#include "recompiled_funcs.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/shims.h"

// The runtime's replacement of the cartridge I/O manager (it starts none).
RECOMP_FUNC void osCreatePiManager_recomp(uint8_t* rdram, recomp_context* ctx);

namespace {

void idle(uint8_t* rdram, recomp_context*) { zaduzudavov::pause_self(rdram); }

} // namespace

namespace game::external {

recomp_func_ptr os_initialize = osInitialize_recomp;
recomp_func_ptr os_create_thread = osCreateThread_recomp;
recomp_func_ptr os_start_thread = osStartThread_recomp;
recomp_func_ptr os_stop_thread = osStopThread_recomp;
recomp_func_ptr os_set_thread_pri = osSetThreadPri_recomp;
recomp_func_ptr os_create_mesg_queue = osCreateMesgQueue_recomp;
recomp_func_ptr os_recv_mesg = osRecvMesg_recomp;
recomp_func_ptr os_set_event_mesg = osSetEventMesg_recomp;
recomp_func_ptr os_create_pi_manager = osCreatePiManager_recomp;
recomp_func_ptr rmon_printf = rmonPrintf_recomp;
recomp_func_ptr pause_self = idle;

recomp_func_ptr os_vi_set_event = osViSetEvent_recomp;
recomp_func_ptr os_create_vi_manager = osCreateViManager_recomp;
recomp_func_ptr os_vi_set_mode = osViSetMode_recomp;
recomp_func_ptr os_vi_black = osViBlack_recomp;
recomp_func_ptr os_vi_set_special_features = osViSetSpecialFeatures_recomp;
recomp_func_ptr os_vi_swap_buffer = osViSwapBuffer_recomp;
recomp_func_ptr os_vi_get_current_framebuffer = osViGetCurrentFramebuffer_recomp;
recomp_func_ptr os_vi_get_next_framebuffer = osViGetNextFramebuffer_recomp;
recomp_func_ptr os_sp_task_load = osSpTaskLoad_recomp;
recomp_func_ptr os_sp_task_start_go = osSpTaskStartGo_recomp;
recomp_func_ptr os_sp_task_yield = osSpTaskYield_recomp;
recomp_func_ptr os_sp_task_yielded = osSpTaskYielded_recomp;
recomp_func_ptr os_dp_set_next_buffer = osDpSetNextBuffer_recomp;
recomp_func_ptr os_dp_get_status = osDpGetStatus_recomp;
recomp_func_ptr os_dp_set_status = osDpSetStatus_recomp;
recomp_func_ptr sp_set_status = __osSpSetStatus_recomp;
recomp_func_ptr os_get_count = osGetCount_recomp;
recomp_func_ptr os_set_int_mask = osSetIntMask_recomp;
recomp_func_ptr os_writeback_dcache_all = osWritebackDCacheAll_recomp;

recomp_func_ptr os_ai_set_frequency = osAiSetFrequency_recomp;
recomp_func_ptr os_ai_set_next_buffer = osAiSetNextBuffer_recomp;
recomp_func_ptr os_ai_get_length = osAiGetLength_recomp;

} // namespace game::external
