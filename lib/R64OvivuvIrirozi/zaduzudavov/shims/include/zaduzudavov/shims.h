// The console SDK's operating-system routines as the recompiled game calls them:
// each takes (rdram, ctx), reads its arguments where the o32 convention puts them
// (a0 to a3, f12, the console stack from sp + 0x10; a 64-bit value in a register
// pair or two stack words, high word first), calls the console OS and leaves its
// result in v0 (sign-extended unless noted), v0:v1 or f0. Routines whose result the
// game ignores leave v0 alone.
//
// Thread contract: console threads only (the baton holder), like the console OS
// calls they forward to; recomp_osAiGetLength may be called from any thread.
#pragma once

#include <cstdint>

#include "recomp.h"

// ---- Threads, message queues, events and time ------------------------------------
RECOMP_FUNC void osInitialize_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osInitialize_common_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osCreateThread_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osStartThread_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osStopThread_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osDestroyThread_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osYieldThread_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osGetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osGetThreadId_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osCreateMesgQueue_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSendMesg_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osJamMesg_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osRecvMesg_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSetEventMesg_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSetEvent_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osGetCount_recomp(uint8_t* rdram, recomp_context* ctx); // v0 zero-extended
RECOMP_FUNC void osSetCount_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osGetTime_recomp(uint8_t* rdram, recomp_context* ctx); // v0 high, v1 low
RECOMP_FUNC void osSetTime_recomp(uint8_t* rdram, recomp_context* ctx); // a0 high, a1 low
// a0 timer, a2:a3 countdown, sp+0x10:sp+0x14 interval, sp+0x18 queue, sp+0x1C message.
RECOMP_FUNC void osSetTimer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osStopTimer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osVirtualToPhysical_recomp(uint8_t* rdram, recomp_context* ctx); // v0 zero-extended

// ---- Caches, interrupts and the floating-point unit: no effect on the host --------
RECOMP_FUNC void osInvalDCache_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osInvalICache_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osWritebackDCache_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osWritebackDCacheAll_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSetIntMask_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osDisableInt_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osRestoreInt_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osSetFpcCsr_recomp(uint8_t* rdram, recomp_context* ctx); // v0 = 0

// ---- Video interface -----------------------------------------------------------------
RECOMP_FUNC void osCreateViManager_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSetMode_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSwapBuffer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViBlack_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViRepeatLine_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSetSpecialFeatures_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViGetCurrentFramebuffer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViGetNextFramebuffer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSetXScale_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osViSetYScale_recomp(uint8_t* rdram, recomp_context* ctx);

// ---- Signal and display processors ----------------------------------------------------
RECOMP_FUNC void osSpTaskLoad_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSpTaskYield_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osSpSetPc_recomp(uint8_t* rdram, recomp_context* ctx);
// a0 task: graphics tasks return once their display list has been read.
RECOMP_FUNC void osSpTaskStartGo_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osSpTaskYielded_recomp(uint8_t* rdram, recomp_context* ctx); // v0 = 0: never yields
RECOMP_FUNC void __osSpSetStatus_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osSpGetStatus_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osDpSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osDpGetStatus_recomp(uint8_t* rdram, recomp_context* ctx); // v0 zero-extended
// a0: clear/set pairs 0x01/0x02, 0x04/0x08, 0x10/0x20 drive status bits 0x01, 0x02 and
// 0x04; a pair with both bits alike leaves its bit.
RECOMP_FUNC void osDpSetStatus_recomp(uint8_t* rdram, recomp_context* ctx);

// ---- Audio interface -----------------------------------------------------------------
RECOMP_FUNC void osAiSetFrequency_recomp(uint8_t* rdram, recomp_context* ctx);  // v0 = the rate asked for
RECOMP_FUNC void osAiSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx); // a0 buffer, a1 bytes; v0 = 0
RECOMP_FUNC void osAiGetLength_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osAiGetStatus_recomp(uint8_t* rdram, recomp_context* ctx); // v0 = 0: never busy
// A host function: the bytes still to play.
uint32_t recomp_osAiGetLength();

// ---- Debug output ----------------------------------------------------------------------
RECOMP_FUNC void rmonPrintf_recomp(uint8_t* rdram, recomp_context* ctx);

// ---- 64-bit arithmetic of the compiler's run time --------------------------------------
// x = a0:a1, y = a2:a3; 64-bit results in v0:v1, floating results in f0. Division by
// zero gives a quotient of 0 and a remainder of x; the most negative value divided
// by -1 gives itself. Shifts take y mod 64.
RECOMP_FUNC void __udivdi3_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ull_div_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __divdi3_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ll_div_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __umoddi3_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ull_rem_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ll_mul_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ull_rshift_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ll_lshift_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ull_to_d_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ull_to_f_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __ll_to_f_recomp(uint8_t* rdram, recomp_context* ctx);
// f12 truncated toward zero; out of range: the nearest limit; NaN: 0.
RECOMP_FUNC void __f_to_ll_recomp(uint8_t* rdram, recomp_context* ctx);
