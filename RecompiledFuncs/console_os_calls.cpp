// The console OS calls of the boot code and the fault watcher, as slots of the
// recompiled shape. Each starts at an adapter that reads the SDK call's o32
// arguments and forwards to the console OS, exactly as the runtime's library-call
// routine of the same name does; a slot may be pointed at that routine instead.
#include <cstdint>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/setup.h"
#include "zaduzudavov/threads.h"

// The runtime's replacement of the cartridge I/O manager (it starts none).
RECOMP_FUNC void osCreatePiManager_recomp(uint8_t* rdram, recomp_context* ctx);

namespace {

using recomp::arg;

void initialize(uint8_t* rdram, recomp_context*) { zaduzudavov::osInitialize(rdram); }

void create_thread(uint8_t* rdram, recomp_context* ctx) {
    const auto [t, id, entry, argument, stack, priority] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    zaduzudavov::osCreateThread(rdram, t, id, entry, argument, stack, priority);
}

void start_thread(uint8_t* rdram, recomp_context* ctx) { zaduzudavov::osStartThread(rdram, arg<uint32_t>(ctx, 0)); }
void stop_thread(uint8_t* rdram, recomp_context* ctx) { zaduzudavov::osStopThread(rdram, arg<uint32_t>(ctx, 0)); }
void set_thread_pri(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osSetThreadPri(rdram, arg<uint32_t>(ctx, 0), arg<int32_t>(ctx, 1));
}

void create_mesg_queue(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osCreateMesgQueue(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<int32_t>(ctx, 2));
}
void recv_mesg(uint8_t* rdram, recomp_context* ctx) {
    recomp::set_result(
        ctx, zaduzudavov::osRecvMesg(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<int32_t>(ctx, 2)));
}
void set_event_mesg(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osSetEventMesg(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2));
}

void debug_print(uint8_t*, recomp_context*) {}

void idle(uint8_t* rdram, recomp_context*) { zaduzudavov::pause_self(rdram); }

} // namespace

namespace game::external {

recomp_func_ptr os_initialize = initialize;
recomp_func_ptr os_create_thread = create_thread;
recomp_func_ptr os_start_thread = start_thread;
recomp_func_ptr os_stop_thread = stop_thread;
recomp_func_ptr os_set_thread_pri = set_thread_pri;
recomp_func_ptr os_create_mesg_queue = create_mesg_queue;
recomp_func_ptr os_recv_mesg = recv_mesg;
recomp_func_ptr os_set_event_mesg = set_event_mesg;
recomp_func_ptr os_create_pi_manager = osCreatePiManager_recomp;
recomp_func_ptr rmon_printf = debug_print;
recomp_func_ptr pause_self = idle;

} // namespace game::external
