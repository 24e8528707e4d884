// The console SDK's controller, rumble-pak and controller-pak routines as the
// recompiled game calls them: (rdram, ctx), arguments in a0 to a3, results in v0
// (sign-extended). Controller paks are absent: every pak routine reports no pak.
//
// Thread contract: console threads only (the baton holder), like the console OS
// calls they forward to.
#pragma once

#include <cstdint>

#include "recomp.h"

// ---- Controllers -------------------------------------------------------------------
RECOMP_FUNC void osContInit_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContReset_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContStartQuery_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContGetQuery_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContStartReadData_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContGetReadData_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osContSetCh_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_set_current_frame_poll_id(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void recomp_measure_latency(uint8_t* rdram, recomp_context* ctx);

// ---- Rumble pak --------------------------------------------------------------------
RECOMP_FUNC void osMotorInit_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osMotorStart_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osMotorStop_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osMotorAccess_recomp(uint8_t* rdram, recomp_context* ctx);

// ---- Controller pak: none present --------------------------------------------------
RECOMP_FUNC void osPfsIsPlug_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsInit_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsInitPak_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsChecker_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsRepairId_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsFreeBlocks_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsAllocateFile_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsDeleteFile_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsFileState_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsFindFile_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsReadWriteFile_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void osPfsNumFiles_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osContRamRead_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osContRamWrite_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osGetId_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osPfsGetStatus_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osPfsSelectBank_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osSiGetAccess_recomp(uint8_t* rdram, recomp_context* ctx);
RECOMP_FUNC void __osSiRelAccess_recomp(uint8_t* rdram, recomp_context* ctx);
