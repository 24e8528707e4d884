// Conventions of recompiled code: the register record, the function type, console
// memory addressing and the routines every recompiled function may call by name.
//
// Recompiled game functions, the runtime routines that stand in for console SDK
// calls and the code the live recompiler emits for mods all work on two objects
// only: `rdram` (console address 0x80000000 is rdram[0]) and a `recomp_context`.
// Memory holds 32-bit words in host byte order, so bytes sit at address ^ 3 and
// halfwords at address ^ 2. This header knows nothing of threads or the OS; the
// call-tracking routines keep per-thread state and never lock.
#ifndef RECOMP_H
#define RECOMP_H

#include <cstdint>

using gpr = uint64_t;

// One floating-point register slot. The low 32 bits are the single-precision view.
union fpr {
    double d;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
    uint64_t u64;
};
static_assert(sizeof(fpr) == 8);

struct recomp_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19,
        r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
        f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t hi, lo;
    // Odd register n lives at f_odd[(n - 1) * 2]: with FR = 0 that is the upper half
    // of the even register below it, with FR = 1 the low half of its own slot.
    uint32_t* f_odd;
    uint32_t status_reg;
    uint8_t fr_mode;
};

using recomp_func_ptr = void (*)(uint8_t* rdram, recomp_context* ctx);

// Recompiled functions have C linkage and are never inlined, cloned or analysed
// across calls: the mod system and hooks overwrite their first bytes with a jump
// (into the padding reserved here), and callers must not assume anything about a
// body that may be replaced.
#if defined(__clang__)
#define RECOMP_FUNC_ATTRS __attribute__((noinline, used, patchable_function_entry(16, 0)))
#else
#define RECOMP_FUNC_ATTRS __attribute__((noipa, used, patchable_function_entry(16, 0)))
#endif
#define RECOMP_FUNC extern "C" RECOMP_FUNC_ATTRS

// Sets up an fr_mode = 0 context: zero-filled, odd registers in the upper halves.
inline void recomp_context_init(recomp_context* ctx) {
    *ctx = recomp_context{};
    ctx->f_odd = &ctx->f0.u32h;
}

// ---- Console memory ------------------------------------------------------------------
// Registers hold addresses sign-extended, so address 0x80000000 is
// 0xFFFFFFFF80000000 and the host offset is that value minus itself, modulo 2^64.
constexpr uint64_t RDRAM_BASE_SIGNED = 0xFFFFFFFF80000000ull;

#define RDRAM_PTR(type, addr) \
    (reinterpret_cast<type*>(rdram + static_cast<uint64_t>(static_cast<uint64_t>(addr) - RDRAM_BASE_SIGNED)))

#define MEM_W(offset, reg) (*RDRAM_PTR(int32_t, (uint64_t)(reg) + (uint64_t)(int64_t)(offset)))
#define MEM_WU(offset, reg) (*RDRAM_PTR(uint32_t, (uint64_t)(reg) + (uint64_t)(int64_t)(offset)))
#define MEM_H(offset, reg) (*RDRAM_PTR(int16_t, ((uint64_t)(reg) + (uint64_t)(int64_t)(offset)) ^ 2))
#define MEM_HU(offset, reg) (*RDRAM_PTR(uint16_t, ((uint64_t)(reg) + (uint64_t)(int64_t)(offset)) ^ 2))
#define MEM_B(offset, reg) (*RDRAM_PTR(int8_t, ((uint64_t)(reg) + (uint64_t)(int64_t)(offset)) ^ 3))
#define MEM_BU(offset, reg) (*RDRAM_PTR(uint8_t, ((uint64_t)(reg) + (uint64_t)(int64_t)(offset)) ^ 3))

// 64-bit accesses: the high word sits at the lower address.
inline uint64_t load_doubleword(uint8_t* rdram, uint64_t offset, gpr reg) {
    const uint64_t hi = static_cast<uint32_t>(MEM_W(offset, reg));
    const uint64_t lo = static_cast<uint32_t>(MEM_W(offset + 4, reg));
    return (hi << 32) | lo;
}
inline void store_doubleword(uint8_t* rdram, uint64_t offset, gpr reg, uint64_t value) {
    MEM_W(offset, reg) = static_cast<int32_t>(value >> 32);
    MEM_W(offset + 4, reg) = static_cast<int32_t>(value);
}
#define LD(offset, reg) load_doubleword(rdram, (uint64_t)(int64_t)(offset), (reg))
#define SD(val, offset, reg) store_doubleword(rdram, (uint64_t)(int64_t)(offset), (reg), (val))

// Unaligned forms. They work on the big-endian view of memory: the word (or
// doubleword) containing the address is read whole and merged as the console does.
gpr do_lwl(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg);
gpr do_lwr(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg);
void do_swl(uint8_t* rdram, gpr offset, gpr reg, gpr value);
void do_swr(uint8_t* rdram, gpr offset, gpr reg, gpr value);
gpr do_ldl(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg);
gpr do_ldr(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg);
void do_sdl(uint8_t* rdram, gpr offset, gpr reg, gpr value);
void do_sdr(uint8_t* rdram, gpr offset, gpr reg, gpr value);

// ---- Integer and float steps of generated code ---------------------------------------
#define S32(val) ((int32_t)(val))
#define U32(val) ((uint32_t)(val))
#define S64(val) ((int64_t)(val))
#define U64(val) ((uint64_t)(val))
#define SIGNED(val) ((int64_t)(val))
#define ADD32(a, b) ((gpr)(int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((gpr)(int32_t)((uint32_t)(a) - (uint32_t)(b)))
#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

// ---- Call tracking, coprocessor 0 and fatal traps -----------------------------------
extern "C" {
// Push {name, vram} onto the calling thread's call stack / pop it again. No locking,
// no allocation except when the stack grows into a new block of 256 entries.
void recomp_enter_function(const char* name, uint32_t vram);
void recomp_exit_function();

gpr cop0_status_read(recomp_context* ctx);
// Only the FR bit may change; any other changed bit ends the process (status 1).
void cop0_status_write(recomp_context* ctx, uint32_t value);

// Fatal traps of recompiled code: print their message and exit with status 1.
[[noreturn]] void switch_error(const char* function, uint32_t vram, uint32_t jump_table);
[[noreturn]] void do_break(uint32_t vram);
}

namespace recomp {
// One call-stack entry.
struct GameFunc {
    const char* name;
    uint32_t vram;
};

// The calling thread's call stack, read for crash reports: its depth, and entry
// `index` counted from the outermost call (index < depth).
uint32_t call_stack_depth();
GameFunc call_stack_entry(uint32_t index);
} // namespace recomp

#endif
