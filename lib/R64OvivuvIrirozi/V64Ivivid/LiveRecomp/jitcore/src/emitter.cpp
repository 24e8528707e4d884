// x86-64 back end of the emission layer (System V calling convention).
#include "jitcore/jitcore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace jitcore {

namespace {
// Emits x86-64 instructions through asmjit and places them in memory obtained from mmap. An
// Emitter gathers code and labels; its finish resolves the links, maps a writable block, relocates
// the code to that address, copies it in and makes the block executable. The CodeBlock then owns
// the mapping and unmaps it when destroyed, so it must outlive any use of its code. Call targets
// made with call_patchable are located through the emitter's labels and rewritten with patch_u64.
size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}
} // namespace

// The source is left with a null base, so its destructor doesn't unmap the memory now owned here.
CodeBlock::CodeBlock(CodeBlock&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)),
      executable_(std::exchange(other.executable_, false)) {}

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    // Without this check a self-move would unmap the block and then keep the dead pointer.
    if (this != &other) {
        if (base_ != nullptr) {
            munmap(base_, size_);
        }
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        executable_ = std::exchange(other.executable_, false);
    }
    return *this;
}

CodeBlock::~CodeBlock() {
    if (base_ != nullptr) {
        munmap(base_, size_);
    }
}

std::optional<CodeBlock> CodeBlock::map_writable(size_t size) {
    const size_t page = page_size();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192. Zero becomes one page
    // because mmap rejects an empty length.
    const size_t rounded = (size == 0 ? page : (size + page - 1) / page * page);
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return std::nullopt;
    }
    CodeBlock block;
    block.base_ = static_cast<uint8_t*>(p);
    block.size_ = rounded;
    return block;
}

bool CodeBlock::make_executable() {
    if (base_ == nullptr || mprotect(base_, size_, PROT_READ | PROT_EXEC) != 0) {
        return false;
    }
    // x86-64 keeps instruction fetch coherent with stores; an AArch64 back end
    // would flush the instruction cache here.
    executable_ = true;
    return true;
}

bool CodeBlock::patch_u64(uint8_t* at, uint64_t value) {
    if (base_ == nullptr || at < base_ || at + 8 > base_ + size_) {
        return false;
    }
    const size_t page = page_size();
    // The eight bytes may straddle two pages. With 4096-byte pages, offset 4092 gives first page 0
    // and last page (4092 + 7) / 4096 = 1, so both change protection.
    uint8_t* first = base_ + (static_cast<size_t>(at - base_) / page) * page;
    uint8_t* last = base_ + ((static_cast<size_t>(at - base_) + 7) / page) * page;
    const size_t span = static_cast<size_t>(last - first) + page;
    if (mprotect(first, span, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    std::memcpy(at, &value, 8);
    // False here means the value was written but the old protection could not be restored.
    return mprotect(first, span, executable_ ? PROT_READ | PROT_EXEC : PROT_READ | PROT_WRITE) == 0;
}

// Only records the error and returns, so emission calls need no checks of their own; finish looks
// at the flag once.
struct Emitter::ErrorSink : asmjit::ErrorHandler {
    bool failed = false;
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
};

Emitter::Emitter() : errors_(std::make_unique<ErrorSink>()) {
    asmjit::Environment env(asmjit::Arch::kX64);
    // The error handler isn't attached yet, so a failure here has to be recorded by hand.
    if (code_.init(env) != asmjit::kErrorOk) {
        errors_->failed = true;
    }
    code_.setErrorHandler(errors_.get());
    assembler_ = std::make_unique<asmjit::x86::Assembler>(&code_);
}

Emitter::~Emitter() {
    // The assembler goes before the code holder it is attached to. Resetting code_ here also drops
    // its content while errors_, which it points to, still exists; by member order code_ would be
    // destroyed last.
    assembler_.reset();
    code_.reset();
}

bool Emitter::failed() const { return errors_->failed; }

void Emitter::enter_function() {
    auto& a = *assembler_;
    // Six pushes and eight bytes after the return address leave the stack 16-byte
    // aligned.
    a.push(reg::S0);
    a.push(reg::S1);
    a.push(reg::S2);
    a.push(reg::S3);
    a.push(reg::S4);
    a.push(reg::Pin[0]);
    // The return address, six pushes and this padding make 8 + 48 + 8 = 64 bytes, a multiple of
    // 16.
    a.sub(asmjit::x86::rsp, 8);
    // Arg0 and Arg1 are also in the Pin list, so both pointers must be moved before any guest
    // register is loaded.
    a.mov(reg::S0, reg::Arg0);
    a.mov(reg::S1, reg::Arg1);
}

void Emitter::leave_function() {
    auto& a = *assembler_;
    a.add(asmjit::x86::rsp, 8);
    // The exact reverse of the pushes in enter_function; a change to one needs the same change in
    // the other.
    a.pop(reg::Pin[0]);
    a.pop(reg::S4);
    a.pop(reg::S3);
    a.pop(reg::S2);
    a.pop(reg::S1);
    a.pop(reg::S0);
    a.ret();
}

void Emitter::call(const void* target) {
    // Going through a register lets the target lie anywhere in the address space, beyond the 2 GB
    // reach of a direct call. It overwrites R0.
    assembler_->mov(reg::R0, reinterpret_cast<uint64_t>(target));
    assembler_->call(reg::R0);
}

PatchableCall Emitter::call_patchable(uint64_t placeholder) {
    PatchableCall c{assembler_->newLabel()};
    // mov rax, imm64 written out so the 8-byte immediate is always there.
    const uint8_t opcode[2] = {0x48, 0xB8};
    assembler_->embed(opcode, 2);
    assembler_->embed(&placeholder, 8);
    // The label sits 10 bytes into the sequence, after 2 opcode bytes and the immediate;
    // slot_address subtracts 8 to reach the immediate.
    assembler_->bind(c.slot);
    assembler_->call(reg::R0);
    return c;
}

void Emitter::tail_jump(const void* target) {
    assembler_->mov(reg::R0, reinterpret_cast<uint64_t>(target));
    // A jump pushes no return address, so the target returns straight to this function's caller.
    assembler_->jmp(reg::R0);
}

std::optional<CodeBlock> Emitter::finish() {
    if (failed() || code_.flatten() != asmjit::kErrorOk || code_.resolveUnresolvedLinks() != asmjit::kErrorOk ||
        code_.hasUnresolvedLinks()) {
        return std::nullopt;
    }
    for (const asmjit::LabelEntry* entry : code_.labelEntries()) {
        // Labels that were created but never jumped to have no links and are allowed.
        if (!entry->isBound() && entry->links() != nullptr) {
            return std::nullopt; // a jump to a label that was never placed
        }
    }
    const size_t size = code_.codeSize();
    std::optional<CodeBlock> block = CodeBlock::map_writable(size);
    if (!block) {
        return std::nullopt;
    }
    // Relocation needs the final address, which is why the block is mapped first. If any step
    // fails, the block's destructor unmaps it on return.
    if (code_.relocateToBase(reinterpret_cast<uint64_t>(block->data())) != asmjit::kErrorOk ||
        code_.copyFlattenedData(block->data(), block->size(), asmjit::CopySectionFlags::kPadTargetBuffer) !=
            asmjit::kErrorOk ||
        !block->make_executable()) {
        return std::nullopt;
    }
    return block;
}

uint8_t* Emitter::label_address(const CodeBlock& block, const asmjit::Label& label) const {
    // Reads the offset from this emitter's code holder, so the emitter has to be kept until all
    // slot addresses have been taken.
    return block.data() + code_.labelOffsetFromBase(label);
}

} // namespace jitcore
