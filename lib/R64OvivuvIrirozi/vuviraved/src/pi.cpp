// The cartridge's library calls: handles, parallel-interface DMA and I/O, and the
// EEPROM routines over the save buffer.

#include <cstdio>
#include <stdexcept>

#include "recomp.h"
#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recomp/save.h"
#include "recomp/start.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/message_queues.h"

namespace recomp {

namespace {
// Physical addresses from here up to the ROM base belong to the save buffer; do_dma subtracts this
// base to get the save offset.
constexpr uint32_t save_ram_base = 0x08000000;
// Both handles live at fixed console addresses, so repeated init calls rewrite the same fields and
// return the same pointer. The fields written end at offset 0x10, well short of the drive handle
// 0x5C bytes further on.
constexpr uint32_t cart_handle = 0x80800000;
constexpr uint32_t drive_handle = 0x8080005C;

// Fills just three fields and leaves the other bytes as they were. The word at 0x0C matters most:
// osEPiStartDma_recomp and osEPiReadIo_recomp read it back to form the physical address.
void write_handle(uint8_t* rdram, uint32_t handle, uint8_t type, uint32_t base) {
    write_u8(rdram, handle + 4, type);
    write_u8(rdram, handle + 9, 0);
    write_u32(rdram, handle + 0x0C, base);
}

[[noreturn]] void sram_not_allowed() {
    zaduzudavov::error_handling::message_box("Attempted to use SRAM saving with other save type");
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
}

void check_eeprom(const char* function) {
    if (!eeprom_allowed()) {
        zaduzudavov::error_handling::message_box("Attempted to use EEPROM saving with other save type");
        zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
    }
}

[[noreturn]] void raw_dma_stub(const char* function) {
    std::string text = std::string("Stub `") + function +
                       "` function called!\nMost games do not call this function directly, which means the libultra "
                       "function\nthat uses this function was not properly named.\n\nIf you triggered this message, "
                       "please make sure you have properly identified\nevery libultra function on your recompiled "
                       "game. If you are sure every libultra\nfunction has been identified and you still get this "
                       "problem then open an issue on\nthe R64OvivuvIrirozi Github repository mentioning the game you "
                       "are trying to\nrecompile and steps to reproduce the issue.\n\nThe application will close "
                       "now, bye and good luck!";
    zaduzudavov::error_handling::message_box(text.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

// Only logs; the caller must still return by itself so that no completion message is queued.
void refused(const char* what, uint32_t physical_addr, uint32_t size) {
    std::fprintf(stderr, "[WARN] PI DMA %s refused: phys address 0x%08X, size 0x%X reaches past the end\n", what,
                 physical_addr, size);
}

// a1 holds a block number, of which the low 8 bits count, and a block is 8 bytes: block 3 starts
// at byte 24, block 255 at 2040, and 0x101 wraps to block 1.
uint32_t eeprom_offset(const recomp_context* ctx) { return (static_cast<uint32_t>(ctx->r5) & 0xFF) * 8; }

// One EEPROM copy of count bytes between the save buffer and console memory at a2;
// v0 = 0, or -1 when either range is out of bounds (nothing moved).
void eeprom_copy(uint8_t* rdram, recomp_context* ctx, const char* routine, uint32_t count, DmaDirection direction) {
    // The save type is checked before the ranges, so a wrong type goes to the message box and exit
    // instead of returning -1.
    check_eeprom(routine);
    const auto ram_address = static_cast<uint32_t>(ctx->r6);
    // The console range comes first and && stops there on failure, so neither save routine is
    // called with a bad RDRAM range.
    const bool ok = check_console_range(routine, ram_address, count) &&
                    (direction == DmaDirection::Write ? save_write(rdram, ram_address, eeprom_offset(ctx), count)
                                                      : save_read(rdram, ram_address, eeprom_offset(ctx), count));
    ctx->r2 = ok ? 0 : static_cast<gpr>(-1);
}
} // namespace

// Picks the device by physical address, checks both ends of the transfer, copies, and then posts
// the completion message to mq. Each refused path returns before that post, so a message in the
// queue means the copy was made.
void do_dma(uint8_t* rdram, uint32_t mq, uint32_t ram_address, uint32_t physical_addr, uint32_t size,
            DmaDirection direction) {
    const char* name = direction == DmaDirection::Read ? "read" : "write";
    // The higher region must be tested first, because a ROM address would also pass the
    // save_ram_base comparison below.
    if (physical_addr >= rom_physical_base) {
        if (direction == DmaDirection::Write) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        if (!rom_range_valid(physical_addr, size)) {
            refused(name, physical_addr, size);
            return;
        }
        if (!check_console_range("PI DMA read", ram_address, size)) {
            return;
        }
        do_rom_read(rdram, ram_address, physical_addr, size);
    } else if (physical_addr >= save_ram_base) {
        if (!sram_allowed()) {
            sram_not_allowed();
        }
        if (!check_console_range(direction == DmaDirection::Read ? "PI DMA read" : "PI DMA write", ram_address, size)) {
            return;
        }
        // For example, 0x08000100 gives save offset 0x100. The upper bound is not tested here; the
        // false result of save_read or save_write reports an offset past the save.
        const uint32_t offset = physical_addr - save_ram_base;
        const bool ok = direction == DmaDirection::Read ? save_read(rdram, ram_address, offset, size)
                                                        : save_write(rdram, ram_address, offset, size);
        if (!ok) {
            refused(name, physical_addr, size);
            return;
        }
    } else {
        std::fprintf(stderr, "[WARN] PI DMA %s unknown region, phys address 0x%08X\n",
                     direction == DmaDirection::Read ? "read from" : "write to", physical_addr);
        return;
    }
    // Must stay after the copy: a thread woken by this message may read the buffer at once.
    zaduzudavov::enqueue_external_message_src(mq, 0, false, zaduzudavov::EventMessageSource::Pi);
}

} // namespace recomp

using recomp::read_u32;

RECOMP_FUNC void osCartRomInit_recomp(uint8_t* rdram, recomp_context* ctx) {
    recomp::write_handle(rdram, recomp::cart_handle, 0, 0xB0000000);
    // The int32_t step makes the widening sign-extend, as MIPS expects of a 32-bit pointer in a
    // 64-bit register: 0x80800000 becomes 0xFFFFFFFF80800000.
    ctx->r2 = static_cast<gpr>(static_cast<int32_t>(recomp::cart_handle));
}

RECOMP_FUNC void osDriveRomInit_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Masked to a physical address this base is 0x06000000, below save_ram_base, so a DMA at a
    // small drive offset ends in do_dma's unknown region warning.
    recomp::write_handle(rdram, recomp::drive_handle, 1, 0xA6000000);
    ctx->r2 = static_cast<gpr>(static_cast<int32_t>(recomp::drive_handle));
}

RECOMP_FUNC void osPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The first four arguments arrive in a0 to a3 and the rest on the stack from sp + 0x10:
    // console address, size, then message queue.
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    const auto direction = static_cast<recomp::DmaDirection>(static_cast<uint32_t>(ctx->r6) & 1);
    // Replaces the top four bits, so a bare offset 0x1000 and the full address 0xB0001000 both
    // become 0x10001000.
    const uint32_t physical = (static_cast<uint32_t>(ctx->r7) & 0x0FFFFFFF) | 0x10000000;
    recomp::do_dma(rdram, read_u32(rdram, sp + 0x18), read_u32(rdram, sp + 0x10), physical, read_u32(rdram, sp + 0x14),
                   direction);
    ctx->r2 = 0;
}

RECOMP_FUNC void osEPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t handle = static_cast<uint32_t>(ctx->r4);
    const uint32_t mb = static_cast<uint32_t>(ctx->r5);
    const auto direction = static_cast<recomp::DmaDirection>(static_cast<uint32_t>(ctx->r6) & 1);
    // The OR accepts an offset or a full address: base 0xB0000000 with 0x1000 or with 0x10001000
    // gives 0xB0001000, and the mask drops the segment bits to leave 0x10001000.
    const uint32_t physical = (read_u32(rdram, handle + 0x0C) | read_u32(rdram, mb + 0x0C)) & 0x1FFFFFFF;
    recomp::do_dma(rdram, read_u32(rdram, mb + 4), read_u32(rdram, mb + 8), physical, read_u32(rdram, mb + 0x10),
                   direction);
    ctx->r2 = 0;
}

RECOMP_FUNC void osEPiReadIo_recomp(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t handle = static_cast<uint32_t>(ctx->r4);
    const uint32_t physical = (read_u32(rdram, handle + 0x0C) | static_cast<uint32_t>(ctx->r5)) & 0x1FFFFFFF;
    // An address below the ROM base, or a bad destination, leaves the console word unchanged, and
    // the call still returns 0.
    if (physical >= recomp::rom_physical_base &&
        recomp::check_console_range("osEPiReadIo_recomp", static_cast<uint32_t>(ctx->r6), 4)) {
        recomp::do_rom_pio(rdram, static_cast<uint32_t>(ctx->r6), physical);
    }
    ctx->r2 = 0;
}

// Reports an idle interface: do_dma queues its message before returning, so no transfer is left
// pending between calls.
RECOMP_FUNC void osPiGetStatus_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = 0; }
RECOMP_FUNC void __osPiGetAccess_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void __osPiRelAccess_recomp(uint8_t*, recomp_context*) {}
// No manager is needed, since the start routines call do_dma directly on the calling thread.
RECOMP_FUNC void osCreatePiManager_recomp(uint8_t*, recomp_context*) {}
RECOMP_FUNC void osPiRawStartDma_recomp(uint8_t*, recomp_context*) { recomp::raw_dma_stub("osPiRawStartDma_recomp"); }
RECOMP_FUNC void osEPiRawStartDma_recomp(uint8_t*, recomp_context*) { recomp::raw_dma_stub("osEPiRawStartDma_recomp"); }

// Answers from the configured save type without check_eeprom, so a game using another save type
// may probe and get 0. AllowAll reports the larger EEPROM.
RECOMP_FUNC void osEepromProbe_recomp(uint8_t*, recomp_context* ctx) {
    switch (recomp::get_save_type()) {
    case recomp::SaveType::Eep4k:
        ctx->r2 = 1;
        return;
    case recomp::SaveType::Eep16k:
    case recomp::SaveType::AllowAll:
        ctx->r2 = 2;
        return;
    case recomp::SaveType::None:
    case recomp::SaveType::Sram:
    case recomp::SaveType::Flashram:
        ctx->r2 = 0;
        return;
    }
    ctx->r2 = 0;
}

// A block range past the save size, or an RDRAM range outside console memory, is
// refused with -1 and moves nothing. "Write" copies console memory into the save.
RECOMP_FUNC void osEepromWrite_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Always one 8-byte block; the long variants take their byte count from a3 instead.
    recomp::eeprom_copy(rdram, ctx, "osEepromWrite_recomp", 8, recomp::DmaDirection::Write);
}

RECOMP_FUNC void osEepromLongWrite_recomp(uint8_t* rdram, recomp_context* ctx) {
    recomp::eeprom_copy(rdram, ctx, "osEepromLongWrite_recomp", static_cast<uint32_t>(ctx->r7),
                        recomp::DmaDirection::Write);
}

RECOMP_FUNC void osEepromRead_recomp(uint8_t* rdram, recomp_context* ctx) {
    recomp::eeprom_copy(rdram, ctx, "osEepromRead_recomp", 8, recomp::DmaDirection::Read);
}

RECOMP_FUNC void osEepromLongRead_recomp(uint8_t* rdram, recomp_context* ctx) {
    // The count is in bytes and is passed on unrounded: block 2 with a count of 16 reads save
    // bytes 16 to 31.
    recomp::eeprom_copy(rdram, ctx, "osEepromLongRead_recomp", static_cast<uint32_t>(ctx->r7),
                        recomp::DmaDirection::Read);
}
