// Output of a live batch (patching its open calls) and argument-binding shims.
#include "LiveRecomp/live_generator.h"
#include "live_state.h"

#include <cassert>

namespace V64Ivivid {

// Defaulted in this file because live_state.h makes LiveCodeStore complete here, which destroying
// an owning pointer to it requires.
LiveGeneratorOutput::LiveGeneratorOutput() = default;
LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&&) noexcept = default;
LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&&) noexcept = default;
LiveGeneratorOutput::~LiveGeneratorOutput() = default;

// Retargets one call by overwriting the 64-bit address at its recorded place in the code block;
// jump_index is a position in reference_symbol_jumps.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t jump_index, recomp_func_ptr function) {
    assert(jump_index < reference_symbol_jumps.size() && store_);
    const bool patched = store_->block.patch_u64(static_cast<uint8_t*>(reference_symbol_jumps[jump_index].second),
                                                 reinterpret_cast<uint64_t>(function));
    assert(patched);
    (void)patched;
}

void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, recomp_func_ptr function) {
    // One import can have several call sites, so each gets the same target; an index with no
    // entries patches nothing.
    const auto [first, last] = import_symbol_jumps.equal_range(import_index);
    for (auto it = first; it != last; ++it) {
        const bool patched =
            store_->block.patch_u64(static_cast<uint8_t*>(it->second), reinterpret_cast<uint64_t>(function));
        assert(patched);
        (void)patched;
    }
}

// Generates a two-argument entry that loads `argument` as the third and passes control to
// `function`.
ShimFunction::ShimFunction(void (*function)(uint8_t* rdram, recomp_context* ctx, uint64_t argument),
                           uint64_t argument) {
    jitcore::Emitter emitter;
    const asmjit::Label entry = emitter.new_label();
    emitter.bind(entry);
    // rdram and ctx stay in the first two argument registers.
    emitter.a().mov(jitcore::reg::Arg2, argument);
    // A jump rather than a call, so `function` returns straight to the shim's caller.
    emitter.tail_jump(reinterpret_cast<const void*>(function));
    std::optional<jitcore::CodeBlock> block = emitter.finish();
    // If emission fails, store_ stays empty and no entry address is set.
    if (!block) {
        return;
    }
    store_ = std::make_unique<LiveCodeStore>();
    code = block->data();
    // Resolve the label while `block` still owns the code, before the move below.
    func = reinterpret_cast<recomp_func_ptr>(emitter.label_address(*block, entry));
    store_->block = std::move(*block);
}

ShimFunction::~ShimFunction() {
    store_.reset();
    code = nullptr;
    func = nullptr;
}

} // namespace V64Ivivid
