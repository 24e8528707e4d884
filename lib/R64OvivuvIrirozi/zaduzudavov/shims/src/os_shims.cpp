/*
 * Connects recompiled game code to the host implementation of the console OS. Entry points take
 * arguments from the register context, or from the console stack past the fourth, forward them to
 * the zaduzudavov functions and place any answer back in v0. Calls with no work to do here, such
 * as cache maintenance and interrupt masking, have empty bodies or return a fixed zero. The one
 * piece of state held here is the display-processor status word, which the game reads and changes
 * through its own pair of calls.
 */
#include <atomic>

#include "recomp/abi.h"
#include "zaduzudavov/shims.h"
#include "zaduzudavov/ultra.h"

namespace {

using recomp::arg;
using recomp::set_result;
using recomp::stack_arg;
using zaduzudavov::PTR;

// Plain assignment from an unsigned type does not sign-extend, so in a wider register 0x80000000
// leaves the upper bits zero.
void set_unsigned_result(recomp_context* ctx, uint32_t value) { ctx->r2 = value; }

// The emulated display-processor status word.
std::atomic<uint32_t> rdp_state{0x80};

} // namespace

// ---- Threads, message queues, events and time ------------------------------------

RECOMP_FUNC void osInitialize_recomp(uint8_t* rdram, recomp_context*) { zaduzudavov::osInitialize(rdram); }
// Runs the same initialisation as osInitialize, so a game that calls both runs it twice.
RECOMP_FUNC void __osInitialize_common_recomp(uint8_t* rdram, recomp_context*) { zaduzudavov::osInitialize(rdram); }

RECOMP_FUNC void osCreateThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Only four arguments fit in a0-a3; the fifth and sixth are read from the caller's stack,
    // which is why rdram is needed to fetch them.
    zaduzudavov::osCreateThread(rdram, arg<PTR>(ctx, 0), arg<uint32_t>(ctx, 1), arg<PTR>(ctx, 2), arg<PTR>(ctx, 3),
                                stack_arg<PTR>(rdram, ctx, 4), stack_arg<int32_t>(rdram, ctx, 5));
}
RECOMP_FUNC void osStartThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osStartThread(rdram, arg<PTR>(ctx, 0));
}
RECOMP_FUNC void osStopThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osStopThread(rdram, arg<PTR>(ctx, 0));
}
RECOMP_FUNC void osDestroyThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osDestroyThread(rdram, arg<PTR>(ctx, 0));
}
// Returns at once with the calling thread still running; no other thread is given a turn here.
RECOMP_FUNC void osYieldThread_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osSetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osSetThreadPri(rdram, arg<PTR>(ctx, 0), arg<int32_t>(ctx, 1));
}
RECOMP_FUNC void osGetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osGetThreadPri(rdram, arg<PTR>(ctx, 0)));
}
RECOMP_FUNC void osGetThreadId_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osGetThreadId(rdram, arg<PTR>(ctx, 0)));
}

RECOMP_FUNC void osCreateMesgQueue_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osCreateMesgQueue(rdram, arg<PTR>(ctx, 0), arg<PTR>(ctx, 1), arg<int32_t>(ctx, 2));
}
RECOMP_FUNC void osSendMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osSendMesg(rdram, arg<PTR>(ctx, 0), arg<uint32_t>(ctx, 1), arg<int32_t>(ctx, 2)));
}
RECOMP_FUNC void osJamMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osJamMesg(rdram, arg<PTR>(ctx, 0), arg<uint32_t>(ctx, 1), arg<int32_t>(ctx, 2)));
}
RECOMP_FUNC void osRecvMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The second argument is a console address that receives the message, whereas send and jam
    // pass the message value itself in that position.
    set_result(ctx, zaduzudavov::osRecvMesg(rdram, arg<PTR>(ctx, 0), arg<PTR>(ctx, 1), arg<int32_t>(ctx, 2)));
}
RECOMP_FUNC void osSetEventMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osSetEventMesg(rdram, arg<uint32_t>(ctx, 0), arg<PTR>(ctx, 1), arg<uint32_t>(ctx, 2));
}
RECOMP_FUNC void osViSetEvent_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osViSetEvent(rdram, arg<PTR>(ctx, 0), arg<uint32_t>(ctx, 1), arg<uint32_t>(ctx, 2));
}

RECOMP_FUNC void osGetCount_recomp(uint8_t*, recomp_context* ctx) {
    // The counter uses its full 32-bit range, so it goes through the unsigned path; otherwise
    // values from 0x80000000 up could read as negative.
    set_unsigned_result(ctx, zaduzudavov::osGetCount());
}
RECOMP_FUNC void osSetCount_recomp(uint8_t*, recomp_context* ctx) { zaduzudavov::osSetCount(arg<uint32_t>(ctx, 0)); }
RECOMP_FUNC void osGetTime_recomp(uint8_t*, recomp_context* ctx) { set_result(ctx, zaduzudavov::osGetTime()); }
RECOMP_FUNC void osSetTime_recomp(uint8_t*, recomp_context* ctx) {
    // a0 holds the high word and a1 the low one, widened before the shift: a0 = 1 and a1 = 0 set
    // the time to 2^32.
    zaduzudavov::osSetTime((uint64_t{arg<uint32_t>(ctx, 0)} << 32) | arg<uint32_t>(ctx, 1));
}
RECOMP_FUNC void osSetTimer_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The listed types must match the game's call in order and width. Under the o32 convention a
    // 64-bit argument starts at an even slot, so the countdown sits in a2:a3, a1 goes unused and
    // the rest lies on the stack.
    const auto [timer, countdown, interval, mq, msg] =
        recomp::params<PTR, uint64_t, uint64_t, PTR, uint32_t>(rdram, ctx);
    set_result(ctx, zaduzudavov::osSetTimer(rdram, timer, countdown, interval, mq, msg));
}
RECOMP_FUNC void osStopTimer_recomp(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osStopTimer(rdram, arg<PTR>(ctx, 0)));
}
RECOMP_FUNC void osVirtualToPhysical_recomp(uint8_t*, recomp_context* ctx) {
    set_unsigned_result(ctx, zaduzudavov::osVirtualToPhysical(arg<PTR>(ctx, 0)));
}

// ---- Caches, interrupts and the floating-point unit --------------------------------

RECOMP_FUNC void osInvalDCache_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osInvalICache_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osWritebackDCache_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osWritebackDCacheAll_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osSetIntMask_recomp(uint8_t*, recomp_context*) {}
// Nothing is masked and v0 is left alone. Whatever value the game later passes to the restore call
// is ignored, so the two need no shared state.
RECOMP_FUNC void __osDisableInt_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void __osRestoreInt_recomp(uint8_t*, recomp_context*) {}
// The requested control value is not applied; the previous one is reported as 0.
RECOMP_FUNC void __osSetFpcCsr_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = 0; }

// ---- Video interface -----------------------------------------------------------------

RECOMP_FUNC void osCreateViManager_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osViSetMode_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osViSetMode(rdram, arg<PTR>(ctx, 0));
}
RECOMP_FUNC void osViSwapBuffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::osViSwapBuffer(rdram, arg<PTR>(ctx, 0));
}
RECOMP_FUNC void osViBlack_recomp(uint8_t*, recomp_context* ctx) { zaduzudavov::osViBlack(arg<uint8_t>(ctx, 0)); }
RECOMP_FUNC void osViRepeatLine_recomp(uint8_t*, recomp_context* ctx) {
    zaduzudavov::osViRepeatLine(arg<uint8_t>(ctx, 0));
}
RECOMP_FUNC void osViSetSpecialFeatures_recomp(uint8_t*, recomp_context* ctx) {
    zaduzudavov::osViSetSpecialFeatures(arg<uint32_t>(ctx, 0));
}
RECOMP_FUNC void osViGetCurrentFramebuffer_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osViGetCurrentFramebuffer());
}
RECOMP_FUNC void osViGetNextFramebuffer_recomp(uint8_t*, recomp_context* ctx) {
    set_result(ctx, zaduzudavov::osViGetNextFramebuffer());
}
RECOMP_FUNC void osViSetXScale_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osViSetYScale_recomp(uint8_t*, recomp_context*) {}

// ---- Signal and display processors ----------------------------------------------------

RECOMP_FUNC void osSpTaskLoad_recomp(uint8_t*, recomp_context*) {}
// Load and yield have nothing to do because the start call submits the whole task in one go.
RECOMP_FUNC void osSpTaskYield_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void __osSpSetPc_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osSpTaskStartGo_recomp(uint8_t* rdram, recomp_context* ctx) {
    zaduzudavov::submit_rsp_task(rdram, arg<PTR>(ctx, 0));
}
// Yield requests are ignored, so a task is never reported as yielded.
RECOMP_FUNC void osSpTaskYielded_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = 0; }
RECOMP_FUNC void __osSpSetStatus_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void __osSpGetStatus_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osDpSetNextBuffer_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osDpGetStatus_recomp(uint8_t*, recomp_context* ctx) { set_unsigned_result(ctx, rdp_state.load()); }
// Each request bit pair acts on one status bit: bit 2n clears status bit n and bit 2n + 1 sets it.
// From the starting 0x80, a request of 0x2 gives 0x81 and 0x1 then brings back 0x80. Only status
// bits 0 to 2 can change, so 0x80 itself stays set.
RECOMP_FUNC void osDpSetStatus_recomp(uint8_t*, recomp_context* ctx) {
    const uint32_t bits = arg<uint32_t>(ctx, 0);
    uint32_t state = rdp_state.load();
    for (uint32_t pair = 0; pair < 3; ++pair) {
        const bool clear = (bits >> (2 * pair)) & 1;
        const bool set = (bits >> (2 * pair + 1)) & 1;
        // Asking for both or neither leaves the bit as it was, so a request of 0x3 changes
        // nothing.
        if (clear != set) {
            state = set ? state | (1u << pair) : state & ~(1u << pair);
        }
    }
    // Stored once after all three pairs, so a status read never sees a half-applied request.
    rdp_state.store(state);
}

// ---- Audio interface -----------------------------------------------------------------

RECOMP_FUNC void osAiSetFrequency_recomp(uint8_t*, recomp_context* ctx) {
    const uint32_t rate = arg<uint32_t>(ctx, 0);
    // The requested rate is returned as the achieved one, with no rounding to a hardware divider:
    // asking for 32000 answers 32000.
    set_result(ctx, rate);
    zaduzudavov::set_audio_frequency(rate);
}
RECOMP_FUNC void osAiSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    (void)zaduzudavov::set_next_audio_buffer(rdram, arg<PTR>(ctx, 0), arg<uint32_t>(ctx, 1));
    // Success is reported even when the buffer was refused for a bad address or an odd length, so
    // the game does not see the refusal.
    ctx->r2 = 0;
}
RECOMP_FUNC void osAiGetLength_recomp(uint8_t*, recomp_context* ctx) {
    // The host's queued frames count as 4 bytes each, less a small allowance. At 48000 Hz that
    // allowance is 800 bytes, so 1000 frames report 3200; anything below the allowance reports 0.
    set_result(ctx, zaduzudavov::get_remaining_audio_bytes());
}
// Zero means neither full nor busy, so a game that polls before queueing a buffer goes ahead at
// once.
RECOMP_FUNC void osAiGetStatus_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = 0; }
// Gives host code the same figure as the shim above, without needing a register context.
uint32_t recomp_osAiGetLength() { return zaduzudavov::get_remaining_audio_bytes(); }

// The game's debug text is dropped and its format arguments are not read.
RECOMP_FUNC void rmonPrintf_recomp(uint8_t*, recomp_context*) {}
