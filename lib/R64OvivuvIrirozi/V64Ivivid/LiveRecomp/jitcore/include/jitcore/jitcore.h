// A thin code-emission layer under the live recompiler: executable memory that
// is never writable and executable at once, an emitter with labels, jumps and
// calls whose absolute targets can be rewritten after the code is placed, and
// the host registers that hold the recompiled code's fixed values. It knows
// nothing about MIPS; only the x86-64 back end exists, and an AArch64 one would
// replace emitter.cpp and the register table below.
//
// An Emitter is used by one thread. A CodeBlock may be patched by one thread
// while no thread runs its code; running it needs no lock.
#ifndef JITCORE_JITCORE_H
#define JITCORE_JITCORE_H

#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace jitcore {

// Mapped code: filled while writable, then switched to read+execute. Patching
// switches the touched pages back to read+write for the write only.
class CodeBlock {
public:
    CodeBlock() = default;
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;
    CodeBlock(CodeBlock&& other) noexcept;
    CodeBlock& operator=(CodeBlock&& other) noexcept;
    ~CodeBlock();

    // A writable mapping of at least `size` bytes (never executable), or nothing.
    [[nodiscard]] static std::optional<CodeBlock> map_writable(size_t size);
    // Makes the whole block read+execute; false when the protection change fails.
    [[nodiscard]] bool make_executable();
    // Rewrites the 8 bytes at `at` (inside the block) while the block is not
    // running; the pages return to read+execute afterwards.
    [[nodiscard]] bool patch_u64(uint8_t* at, uint64_t value);

    uint8_t* data() const { return base_; }
    size_t size() const { return size_; }
    bool executable() const { return executable_; }

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    bool executable_ = false;
};

// Host registers of the recompiled code (callee-saved, so they survive calls):
// S0 the RDRAM base, S1 the recomp_context, S2 the FPU condition flag, S3 HI and
// S4 LO. R0 and R1 are scratch within one operation, and so is R3 within a call
// sequence; Arg(i) are the registers of the first integer call arguments, Ret the
// integer result. Pin lists the registers that may hold guest registers across
// operations: all but the first are also argument or scratch registers of call
// sequences, so their values go back to the context before any call and come
// back from it afterwards.
namespace reg {
inline const asmjit::x86::Gp S0 = asmjit::x86::rbx;
inline const asmjit::x86::Gp S1 = asmjit::x86::rbp;
inline const asmjit::x86::Gp S2 = asmjit::x86::r12;
inline const asmjit::x86::Gp S3 = asmjit::x86::r13;
inline const asmjit::x86::Gp S4 = asmjit::x86::r14;
inline const asmjit::x86::Gp R0 = asmjit::x86::rax;
inline const asmjit::x86::Gp R1 = asmjit::x86::r8;
inline const asmjit::x86::Gp R3 = asmjit::x86::r10;
inline const asmjit::x86::Gp Arg0 = asmjit::x86::rdi;
inline const asmjit::x86::Gp Arg1 = asmjit::x86::rsi;
inline const asmjit::x86::Gp Arg2 = asmjit::x86::rdx;
inline const asmjit::x86::Gp Arg3 = asmjit::x86::rcx;
inline const asmjit::x86::Xmm FR0 = asmjit::x86::xmm0;
inline const asmjit::x86::Xmm FR1 = asmjit::x86::xmm1;
inline const asmjit::x86::Gp Pin[] = {asmjit::x86::r15, asmjit::x86::rdi, asmjit::x86::rsi, asmjit::x86::rdx,
                                      asmjit::x86::r9,  asmjit::x86::r10, asmjit::x86::r11};
inline constexpr size_t pin_count = 7;
} // namespace reg

// A call whose absolute target lives in an 8-byte slot of the code.
struct PatchableCall {
    asmjit::Label slot; // bound right after the 8-byte target
};

class Emitter {
public:
    Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    ~Emitter();

    // The raw assembler for the operations of one back end.
    asmjit::x86::Assembler& a() { return *assembler_; }

    asmjit::Label new_label() { return assembler_->newLabel(); }
    void bind(const asmjit::Label& label) { assembler_->bind(label); }
    void jump(const asmjit::Label& label) { assembler_->jmp(label); }

    // Frame of a recompiled function: saves S0..S4 and Pin[0], keeps the stack
    // aligned for calls, moves the two pointer arguments into S0 and S1.
    void enter_function();
    void leave_function(); // restores and returns

    void call(const void* target);
    // A call through a slot that starts as `placeholder`.
    PatchableCall call_patchable(uint64_t placeholder);
    // Tail jump to `target` with the current frame already gone.
    void tail_jump(const void* target);

    // True once any emission failed (an assembler error is sticky).
    bool failed() const;

    // Places the code: maps it, relocates, copies and makes it executable.
    // Nothing when any step fails.
    [[nodiscard]] std::optional<CodeBlock> finish();
    // Valid only after a successful finish, for labels of this emitter.
    uint8_t* label_address(const CodeBlock& block, const asmjit::Label& label) const;
    uint8_t* slot_address(const CodeBlock& block, const PatchableCall& call) const {
        return label_address(block, call.slot) - 8;
    }

private:
    struct ErrorSink;
    asmjit::CodeHolder code_;
    std::unique_ptr<ErrorSink> errors_;
    std::unique_ptr<asmjit::x86::Assembler> assembler_;
};

} // namespace jitcore

#endif
