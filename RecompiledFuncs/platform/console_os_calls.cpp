// The console OS calls of the boot code and the fault watcher, as slots of the
// recompiled shape. Each starts at the runtime's library-call routine of the same
// name; only the idle loop, which the SDK has no call for, is our own.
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

} // namespace game::external
