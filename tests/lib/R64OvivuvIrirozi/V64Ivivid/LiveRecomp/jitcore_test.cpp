// The emission layer: labels and jumps, patchable calls, and executable memory
// that is never writable and executable at the same time.
#include "jitcore/jitcore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The protection string ("r-xp", ...) of the mapping holding `p`.
std::string protection_of(const void* p) {
    const auto addr = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        const size_t dash = range.find('-');
        const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (addr >= lo && addr < hi) {
            return perms;
        }
    }
    return "";
}

int64_t twice(int64_t v) { return v * 2; }
int64_t thrice(int64_t v) { return v * 3; }

using jitcore::Emitter;
namespace x86 = asmjit::x86;

} // namespace

TEST(Jitcore, ForwardAndBackwardJumpsReachTheirLabels) {
    // f(n) = sum of 1..n, with a forward jump over dead code and a backward loop.
    Emitter e;
    auto& a = e.a();
    const asmjit::Label entry = e.new_label(), loop = e.new_label(), done = e.new_label(), skip = e.new_label();
    e.bind(entry);
    a.xor_(x86::eax, x86::eax);
    e.jump(skip);
    a.mov(x86::eax, 999); // never runs
    e.bind(skip);
    e.bind(loop);
    a.test(x86::edi, x86::edi);
    a.jz(done);
    a.add(x86::eax, x86::edi);
    a.dec(x86::edi);
    e.jump(loop);
    e.bind(done);
    a.ret();
    auto block = e.finish();
    ASSERT_TRUE(block.has_value());
    auto fn = reinterpret_cast<int (*)(int)>(e.label_address(*block, entry));
    EXPECT_EQ(fn(0), 0);
    EXPECT_EQ(fn(10), 55);
}

TEST(Jitcore, JumpToALabelNeverPlacedFailsTheBlock) {
    Emitter e;
    const asmjit::Label nowhere = e.new_label();
    e.jump(nowhere);
    e.a().ret();
    EXPECT_FALSE(e.finish().has_value());
}

TEST(Jitcore, PatchableCallTakesItsNewTargetAndStaysExecutable) {
    Emitter e;
    const asmjit::Label entry = e.new_label();
    e.bind(entry);
    e.a().sub(x86::rsp, 8); // keep the call aligned
    const jitcore::PatchableCall call = e.call_patchable(reinterpret_cast<uint64_t>(&twice));
    e.a().add(x86::rsp, 8);
    e.a().ret();
    auto block = e.finish();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(protection_of(block->data()), "r-xp");
    auto fn = reinterpret_cast<int64_t (*)(int64_t)>(e.label_address(*block, entry));
    EXPECT_EQ(fn(21), 42);
    uint8_t* slot = e.slot_address(*block, call);
    ASSERT_TRUE(block->patch_u64(slot, reinterpret_cast<uint64_t>(&thrice)));
    EXPECT_EQ(protection_of(block->data()), "r-xp");
    EXPECT_EQ(fn(21), 63);
    // Slots outside the block are refused.
    EXPECT_FALSE(block->patch_u64(block->data() + block->size() - 4, 0));
}

TEST(Jitcore, MemoryIsWritableOrExecutableNeverBoth) {
    auto block = jitcore::CodeBlock::map_writable(100);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(protection_of(block->data()), "rw-p");
    EXPECT_FALSE(block->executable());
    block->data()[0] = 0xC3; // ret
    ASSERT_TRUE(block->make_executable());
    EXPECT_EQ(protection_of(block->data()), "r-xp");
    reinterpret_cast<void (*)()>(block->data())();
    // A moved-from block owns nothing; the new owner unmaps once.
    jitcore::CodeBlock moved = std::move(*block);
    EXPECT_EQ(block->data(), nullptr);
    EXPECT_EQ(protection_of(moved.data()), "r-xp");
}
