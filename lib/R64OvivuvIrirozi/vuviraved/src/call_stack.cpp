// Per-thread stack of the recompiled functions a thread is inside. It runs on every
// call and return of every game function, so it takes no lock and allocates only
// when it grows into a new block; blocks never move, so entries stay put.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "recomp.h"

namespace {

constexpr uint32_t block_entries = 256;
using Block = std::array<recomp::GameFunc, block_entries>;

struct CallStack {
    std::vector<std::unique_ptr<Block>> blocks;
    uint32_t depth = 0;
};

thread_local CallStack call_stack;

} // namespace

extern "C" void recomp_enter_function(const char* name, uint32_t vram) {
    CallStack& stack = call_stack;
    const uint32_t block = stack.depth / block_entries;
    if (block == stack.blocks.size()) {
        stack.blocks.push_back(std::make_unique<Block>());
    }
    (*stack.blocks[block])[stack.depth % block_entries] = {name, vram};
    ++stack.depth;
}

extern "C" void recomp_exit_function() {
    CallStack& stack = call_stack;
    if (stack.depth == 0) {
        // An exit without its entry is a bug in hand-written or generated code.
        std::fprintf(stderr, "recomp_exit_function called with an empty call stack\n");
        std::abort();
    }
    --stack.depth;
}

namespace recomp {

uint32_t call_stack_depth() { return call_stack.depth; }

GameFunc call_stack_entry(uint32_t index) {
    const CallStack& stack = call_stack;
    if (index >= stack.depth) {
        return {nullptr, 0};
    }
    return (*stack.blocks[index / block_entries])[index % block_entries];
}

} // namespace recomp
