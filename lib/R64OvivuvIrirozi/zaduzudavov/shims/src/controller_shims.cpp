// The controller, rumble-pak and controller-pak library calls as the game reaches
// them: arguments from a0-a3, results in v0 (sign-extended), over the console OS's
// controller calls. Controller-pak files are absent: every file call reports no pak;
// the plug pattern names the ports with a pak so that the game arms their rumble.

#include <cstdint>

#include "recomp.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "zaduzudavov/controller.h"
#include "zaduzudavov/controller_shims.h"

namespace {

// Steps from r4 by index, so n must stay within 0 to 3 for a0-a3, and the context must keep those
// registers adjacent and of one type.
uint32_t a(const recomp_context* ctx, int n) { return static_cast<uint32_t>((&ctx->r4)[n]); }

void result(recomp_context* ctx, int32_t value) { recomp::set_result(ctx, value); }

void no_pak(recomp_context* ctx) { result(ctx, zaduzudavov::pfs_err_nopack); }

// The console records a call would touch must lie in console memory; a call that
// names a range outside it is refused (v0 = -1 where the call has a result) and
// writes nothing.
bool records_valid(const char* routine, uint32_t address, uint64_t length) {
    return recomp::check_console_range(routine, address, length);
}

// Sized for the full port count, not the served one, because osContInit raises the served count to
// the maximum before it fills the records.
constexpr uint64_t status_records_size = uint64_t{zaduzudavov::max_controller_ports} * 4;
// The rumble calls read the status word and the port; init also writes the bank byte.
constexpr uint64_t motor_record_read_size = zaduzudavov::motor_handle_record::port + 4;
// Ends just past the bank byte, so it covers the other words that init stores only while bank
// stays behind them in the record.
constexpr uint64_t motor_record_size = zaduzudavov::motor_handle_record::bank + 1;

} // namespace

RECOMP_FUNC void osContInit_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Both outputs are checked before the call, because osContInit changes the served port count
    // and writes the status records; a refused call must leave both alone.
    if (!records_valid("osContInit_recomp", a(ctx, 1), 1) ||
        !records_valid("osContInit_recomp", a(ctx, 2), status_records_size)) {
        result(ctx, -1);
        return;
    }
    // osContInit takes a host pointer for the pattern while a1 is a console address, so the bits
    // are gathered here and copied afterwards. Controllers on ports 0 and 2 give 0b101, which is
    // 5.
    uint8_t bit_pattern = 0;
    zaduzudavov::osContInit(rdram, a(ctx, 0), &bit_pattern, a(ctx, 2));
    recomp::write_u8(rdram, a(ctx, 1), bit_pattern);
    result(ctx, 0);
}

RECOMP_FUNC void osContReset_recomp(uint8_t* rdram, recomp_context* ctx) {
    // No range check is needed, as osContReset ignores both addresses and returns 0.
    result(ctx, zaduzudavov::osContReset(rdram, a(ctx, 0), a(ctx, 1)));
}

RECOMP_FUNC void osContStartQuery_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The queue address is passed on but osContStartQuery does not use it; completion is posted
    // through send_si_message.
    result(ctx, zaduzudavov::osContStartQuery(rdram, a(ctx, 0)));
}

RECOMP_FUNC void osContGetQuery_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The length follows the served port count, the same bound the filling loop uses: two served
    // ports need 8 bytes. This call has no result, so a refusal just returns and leaves v0 as it
    // was.
    if (!records_valid("osContGetQuery_recomp", a(ctx, 0), uint64_t{4} * zaduzudavov::max_controllers())) {
        return;
    }
    zaduzudavov::osContGetQuery(rdram, a(ctx, 0));
}

RECOMP_FUNC void osContStartReadData_recomp(uint8_t* rdram, recomp_context* ctx) {
    result(ctx, zaduzudavov::osContStartReadData(rdram, a(ctx, 0)));
}

// Ports that answered get their record; the others keep what they held.
RECOMP_FUNC void osContGetReadData_recomp(uint8_t* rdram, recomp_context* ctx) {
    namespace pad_record = zaduzudavov::cont_pad_record;
    // Input is collected in a host array first, so that the copy below can skip a failed port
    // without having touched its console record.
    zaduzudavov::ContPads pads{};
    zaduzudavov::osContGetReadData(pads);
    const uint32_t records = a(ctx, 0);
    if (!records_valid("osContGetReadData_recomp", records,
                       uint64_t{pad_record::size} * zaduzudavov::max_controllers())) {
        return;
    }
    // Runs to the same count as the range check above, which keeps the last record inside the
    // checked range.
    for (int32_t port = 0; port < zaduzudavov::max_controllers(); ++port) {
        const zaduzudavov::ContPad& pad = pads[static_cast<size_t>(port)];
        if (pad.error != 0) {
            continue;
        }
        const uint32_t record = records + static_cast<uint32_t>(port) * pad_record::size;
        recomp::write_u16(rdram, record + pad_record::buttons, pad.buttons);
        recomp::write_s8(rdram, record + pad_record::stick_x, pad.stick_x);
        recomp::write_s8(rdram, record + pad_record::stick_y, pad.stick_y);
        recomp::write_u8(rdram, record + pad_record::error, 0);
    }
}

RECOMP_FUNC void osContSetCh_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The cast keeps the low byte of a0, so 0x102 asks for 2 ports; osContSetCh then caps the
    // count at the maximum.
    result(ctx, zaduzudavov::osContSetCh(rdram, static_cast<uint8_t>(a(ctx, 0))));
}

RECOMP_FUNC void osMotorInit_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Uses the longer size because init writes the bank byte, where start, stop and access only
    // read the status and port words.
    if (!records_valid("osMotorInit_recomp", a(ctx, 1), motor_record_size)) {
        result(ctx, -1);
        return;
    }
    // The queue is in a0, the handle record in a1 and the port in a2. The specific error from
    // osMotorInit reaches the game unchanged, so it can tell a missing pak from a missing
    // controller.
    result(ctx, zaduzudavov::osMotorInit(rdram, a(ctx, 0), a(ctx, 1), static_cast<int32_t>(a(ctx, 2))));
}

RECOMP_FUNC void osMotorStart_recomp(uint8_t* rdram, recomp_context* ctx) {
    if (!records_valid("osMotorStart_recomp", a(ctx, 0), motor_record_read_size)) {
        result(ctx, -1);
        return;
    }
    // Fails with pfs_err_invalid unless osMotorInit has succeeded on this record, since the
    // initialised flag lives in the record itself.
    result(ctx, zaduzudavov::osMotorStart(rdram, a(ctx, 0)));
}

RECOMP_FUNC void osMotorStop_recomp(uint8_t* rdram, recomp_context* ctx) {
    if (!records_valid("osMotorStop_recomp", a(ctx, 0), motor_record_read_size)) {
        result(ctx, -1);
        return;
    }
    result(ctx, zaduzudavov::osMotorStop(rdram, a(ctx, 0)));
}

RECOMP_FUNC void __osMotorAccess_recomp(uint8_t* rdram, recomp_context* ctx) {
    if (!records_valid("__osMotorAccess_recomp", a(ctx, 0), motor_record_read_size)) {
        result(ctx, -1);
        return;
    }
    // Shares the path of start and stop, with a1 making the choice: zero stops the motor and any
    // other value runs it.
    result(ctx, zaduzudavov::__osMotorAccess(rdram, a(ctx, 0), static_cast<int32_t>(a(ctx, 1))));
}

RECOMP_FUNC void recomp_set_current_frame_poll_id(uint8_t*, recomp_context*) {}

RECOMP_FUNC void recomp_measure_latency(uint8_t*, recomp_context*) { zaduzudavov::measure_input_latency(); }

RECOMP_FUNC void osPfsIsPlug_recomp(uint8_t* rdram, recomp_context* ctx) {
    if (!records_valid("osPfsIsPlug_recomp", a(ctx, 1), 1)) {
        result(ctx, -1);
        return;
    }
    // Worked out afresh on each call, so a pak added or removed shows at the next one. A pak on
    // port 1 alone gives 2, and before osContInit the pattern is 0 because no ports are served.
    recomp::write_u8(rdram, a(ctx, 1), zaduzudavov::pak_plug_pattern());
    result(ctx, 0);
}

// Like the calls below that go straight to no_pak, this reads no arguments and writes no console
// memory, so any output the caller supplied keeps its old contents.
RECOMP_FUNC void osPfsInit_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsInitPak_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsChecker_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsRepairId_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsFreeBlocks_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsAllocateFile_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsDeleteFile_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsFileState_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsFindFile_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void osPfsReadWriteFile_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }

RECOMP_FUNC void osPfsNumFiles_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Both addresses are checked before either is written, so a refusal never leaves one count
    // changed and the other stale.
    if (!records_valid("osPfsNumFiles_recomp", a(ctx, 1), 4) || !records_valid("osPfsNumFiles_recomp", a(ctx, 2), 4)) {
        result(ctx, -1);
        return;
    }
    // The counts are zeroed although the call then reports an error, so a caller that looks only
    // at the counts sees an empty pak instead of leftover values.
    recomp::write_s32(rdram, a(ctx, 1), 0);
    recomp::write_s32(rdram, a(ctx, 2), 0);
    no_pak(ctx);
}

RECOMP_FUNC void __osContRamRead_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void __osContRamWrite_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void __osGetId_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void __osPfsGetStatus_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
RECOMP_FUNC void __osPfsSelectBank_recomp(uint8_t*, recomp_context* ctx) { no_pak(ctx); }
// Takes no lock and leaves v0 as it was; the matching release below is empty too, so the pair
// stays balanced.
RECOMP_FUNC void __osSiGetAccess_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void __osSiRelAccess_recomp(uint8_t*, recomp_context*) {}
