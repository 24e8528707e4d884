// Runs each MIPS function of the test program in the emulator, recompiled to C
// text at build time, and recompiled to native code at run time by the live
// generator; registers and memory must match across all three.
#include "LiveRecomp/live_generator.h"
#include "recomp.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

// One row per function under test. The name is the lookup key, vram is where the emulator starts
// and gives the offset into diff_image, and fn is the entry point recompiled at build time. A
// row's index also selects its size in diff_func_sizes and its code in the live output, so the
// three must keep the same order.
struct DiffFunc {
    const char* name;
    uint32_t vram;
    recomp_func_ptr fn;
};
extern const DiffFunc diff_funcs[];
extern const size_t diff_func_count;
// Sizes are in bytes; live_batch divides them by 4 to get instruction words.
extern const uint32_t diff_func_sizes[];
extern const unsigned char diff_image[];
extern const size_t diff_image_size;

namespace {

constexpr uint32_t kMemSize = 8 << 20;
constexpr uint32_t kImage = 0x80100000;
constexpr uint32_t kStack = 0x80700000;
constexpr uint32_t kScratch = 0x80600000; // arguments that are pointers point here
// Only this window of memory is compared, so a test function has to leave its results here or in
// v0 and v1.
constexpr uint32_t kScratchSize = 256;
// Loaded into ra, so the function's final return lands here and stops the emulator. It lies below
// kImage, outside the program's own code.
constexpr uint32_t kReturn = 0x80000100;

// Handed to the live generator as its switch_error callback. It must not return, so it ends the
// whole test process.
[[noreturn]] void live_switch_error(const char* name, uint32_t vram, uint32_t table) {
    std::fprintf(stderr, "switch error in %s at %08X (table %08X)\n", name, vram, table);
    std::abort();
}

// The whole test program as one live batch, built on first use.
struct LiveBatch {
    V64Ivivid::Context context;
    V64Ivivid::LiveGeneratorOutput output;
    // Stays false when live_batch gives up early, so output is used only after checking it.
    bool ok = false;
};

const LiveBatch& live_batch() {
    // The lambda runs once and its outcome is kept, even a failed one: later tests get the same
    // batch with ok still false and do not retry. The static pointer also keeps the output in
    // place while tests hold function pointers taken from it.
    static const std::unique_ptr<LiveBatch> batch = [] {
        auto b = std::make_unique<LiveBatch>();
        V64Ivivid::Context& ctx = b->context;
        V64Ivivid::Section section;
        section.ram = kImage;
        section.size = static_cast<uint32_t>(diff_image_size);
        ctx.sections = {section};
        ctx.section_functions.resize(1);
        ctx.rom.assign(diff_image, diff_image + diff_image_size);
        for (size_t i = 0; i < diff_func_count; ++i) {
            V64Ivivid::Function f;
            f.vram = diff_funcs[i].vram;
            // The image is the whole ROM and starts at kImage, so a function at 0x80100040 has ROM
            // offset 0x40.
            f.rom = f.vram - kImage;
            f.words.resize(diff_func_sizes[i] / 4);
            // A plain copy with no swapping: the words keep the big-endian byte order of the
            // image.
            std::memcpy(f.words.data(), diff_image + f.rom, diff_func_sizes[i]);
            f.name = diff_funcs[i].name;
            // The same index i is recorded in both lookup tables and is the position f takes in
            // ctx.functions, so all three have to be filled in this one pass.
            ctx.functions_by_vram[f.vram].push_back(i);
            ctx.section_functions[0].push_back(i);
            ctx.functions.push_back(std::move(f));
        }
        V64Ivivid::live_recompiler_init();
        V64Ivivid::LiveGeneratorInputs inputs;
        inputs.switch_error = &live_switch_error;
        V64Ivivid::LiveGenerator gen(ctx.functions.size(), inputs);
        std::vector<std::vector<uint32_t>> statics(1);
        for (size_t i = 0; i < ctx.functions.size(); ++i) {
            std::ostringstream text;
            // Functions are generated in table order because live_function later uses an index
            // into diff_funcs to pick from output.functions.
            if (!V64Ivivid::recompile_function_live(gen, ctx, i, text, statics, true)) {
                ADD_FAILURE() << "live recompilation of " << ctx.functions[i].name << " failed";
                return b;
            }
        }
        b->output = gen.finish();
        b->ok = b->output.good;
        return b;
    }();
    return *batch;
}

recomp_func_ptr live_function(const char* name) {
    const LiveBatch& b = live_batch();
    // ASSERT macros need a function returning void, so this records the failure and the next test
    // returns null, which compare handles.
    EXPECT_TRUE(b.ok) << "the live batch was not generated";
    if (!b.ok) {
        return nullptr;
    }
    for (size_t i = 0; i < diff_func_count; ++i) {
        if (std::strcmp(diff_funcs[i].name, name) == 0) {
            return b.output.functions[i];
        }
    }
    return nullptr;
}

const DiffFunc& find(const char* name) {
    for (size_t i = 0; i < diff_func_count; ++i) {
        if (std::strcmp(diff_funcs[i].name, name) == 0) {
            return diff_funcs[i];
        }
    }
    ADD_FAILURE() << "no function " << name;
    // A reference has to be returned, so an unknown name falls back to the first row, with the
    // test already marked as failed.
    return diff_funcs[0];
}

struct Result {
    uint32_t v0 = 0;
    uint32_t v1 = 0;
    std::vector<uint8_t> scratch; // big-endian bytes
};

// Initial scratch contents, as big-endian bytes.
std::vector<uint8_t> scratch_pattern(uint32_t seed) {
    std::vector<uint8_t> bytes(kScratchSize);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// Opens a new engine for each call, so no register or memory contents carry over between argument
// sets.
Result run_emulated(uint32_t vram, const uint32_t (&args)[4], uint32_t seed) {
    uc_engine* uc = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map(uc, 0, kMemSize, UC_PROT_ALL), UC_ERR_OK);
    // Addresses from 0x80000000 are a window onto physical memory. The mask gives the physical
    // address that the mapping at 0 uses: 0x80600000 becomes 0x00600000.
    uc_mem_write(uc, kImage & 0x1FFFFFFF, diff_image, diff_image_size);
    const std::vector<uint8_t> scratch = scratch_pattern(seed);
    uc_mem_write(uc, kScratch & 0x1FFFFFFF, scratch.data(), scratch.size());
    const int arg_regs[4] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2, UC_MIPS_REG_A3};
    for (int i = 0; i < 4; ++i) {
        uint32_t v = args[i];
        uc_reg_write(uc, arg_regs[i], &v);
    }
    uint32_t status = 0x20000000; // CU1: the FPU is usable
    uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &status);
    uint32_t sp = kStack, ra = kReturn;
    uc_reg_write(uc, UC_MIPS_REG_SP, &sp);
    uc_reg_write(uc, UC_MIPS_REG_RA, &ra);
    // Runs until the program counter reaches kReturn. There is no time limit, but the count of
    // 1000000 instructions ends a loop that would never finish.
    const uc_err err = uc_emu_start(uc, vram, kReturn, 0, 1000000);
    EXPECT_EQ(err, UC_ERR_OK) << uc_strerror(err);
    Result r;
    uc_reg_read(uc, UC_MIPS_REG_V0, &r.v0);
    uc_reg_read(uc, UC_MIPS_REG_V1, &r.v1);
    r.scratch.resize(kScratchSize);
    uc_mem_read(uc, kScratch & 0x1FFFFFFF, r.scratch.data(), kScratchSize);
    uc_close(uc);
    return r;
}

// Console memory in host order: 32-bit words in host byte order.
void write_be(std::vector<uint8_t>& rdram, uint32_t addr, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        rdram[((addr - 0x80000000u) + i) ^ 3] = bytes[i];
    }
}

Result run_recompiled(recomp_func_ptr fn, const uint32_t (&args)[4], uint32_t seed) {
    std::vector<uint8_t> rdram(kMemSize);
    write_be(rdram, kImage, diff_image, diff_image_size);
    const std::vector<uint8_t> scratch = scratch_pattern(seed);
    write_be(rdram, kScratch, scratch.data(), scratch.size());
    recomp_context ctx;
    recomp_context_init(&ctx);
    // The 64-bit registers hold 32-bit values sign-extended, as the MIPS architecture requires, so
    // 0x80600000 is passed as 0xFFFFFFFF80600000.
    const auto sx = [](uint32_t v) { return gpr(int64_t(int32_t(v))); };
    ctx.r4 = sx(args[0]);
    ctx.r5 = sx(args[1]);
    ctx.r6 = sx(args[2]);
    ctx.r7 = sx(args[3]);
    ctx.r29 = sx(kStack);
    ctx.r31 = sx(kReturn);
    fn(rdram.data(), &ctx);
    Result r;
    // Drops the upper half, so only the low 32 bits are compared with the emulator.
    r.v0 = uint32_t(ctx.r2);
    r.v1 = uint32_t(ctx.r3);
    r.scratch.resize(kScratchSize);
    for (uint32_t i = 0; i < kScratchSize; ++i) {
        // Undoes the mapping of write_be, so scratch has the same big-endian order as the
        // emulator's copy.
        r.scratch[i] = rdram[((kScratch - 0x80000000u) + i) ^ 3];
    }
    return r;
}

// Where the emulator is known to differ from the VR4300, the expected values are
// patched into its result before comparing.
using Fixup = void (*)(const uint32_t (&args)[4], Result& emulated);

// The emulator's result is the reference for both recompiled versions. Each argument set uses its
// position as seed, shared by its three runs. Expectations do not stop the loop, so the remaining
// sets still run after a mismatch.
void compare(const char* name, std::initializer_list<std::array<uint32_t, 4>> arg_sets, bool check_v1 = false,
             Fixup fixup = nullptr) {
    const DiffFunc& f = find(name);
    const recomp_func_ptr live = live_function(name);
    EXPECT_NE(live, nullptr) << name << " has no live code";
    uint32_t seed = 0;
    for (const auto& a : arg_sets) {
        const uint32_t args[4] = {a[0], a[1], a[2], a[3]};
        SCOPED_TRACE(testing::Message() << name << "(" << std::hex << args[0] << ", " << args[1] << ", " << args[2]
                                        << ", " << args[3] << ")");
        Result emu = run_emulated(f.vram, args, seed);
        // Applied before either comparison, so the build-time and the live code are held to the
        // same patched values.
        if (fixup != nullptr) {
            fixup(args, emu);
        }
        const Result rec = run_recompiled(f.fn, args, seed);
        EXPECT_EQ(rec.v0, emu.v0);
        if (check_v1) {
            EXPECT_EQ(rec.v1, emu.v1);
        }
        EXPECT_EQ(rec.scratch, emu.scratch);
        // Without live code the build-time version is still checked.
        if (live != nullptr) {
            SCOPED_TRACE("live code");
            const Result lv = run_recompiled(live, args, seed);
            EXPECT_EQ(lv.v0, emu.v0);
            if (check_v1) {
                EXPECT_EQ(lv.v1, emu.v1);
            }
            EXPECT_EQ(lv.scratch, emu.scratch);
        }
        ++seed;
    }
}

} // namespace

TEST(Differential, Integer) {
    compare("int_mix", {{1, 2, 3, 4}, {0x80000000u, 0x7FFFFFFF, 0xFFFFFFFF, 5}, {100, 50, 0x1234, 0xFFFF0000u}});
    compare("unsigned_mix", {{1, 2, 3, 4}, {0x80000000u, 31, 0xFFFFFFFF, 33}, {7, 0xFFFFFFE0u, 9, 0x7FFFFFFF}});
}

void put_be(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    }
}

// The emulator leaves a zero quotient on division by zero; the VR4300 gives -1
// (or 1 for a negative dividend) and the dividend as remainder, unsigned
// 0xFFFFFFFF and the dividend.
void division_by_zero(const uint32_t (&args)[4], Result& emu) {
    if (args[1] != 0) {
        return;
    }
    const uint32_t quotient = int32_t(args[0]) >= 0 ? 0xFFFFFFFFu : 1u;
    put_be(emu.scratch, 16, quotient);
    put_be(emu.scratch, 20, args[0]);
    put_be(emu.scratch, 24, 0xFFFFFFFFu);
    put_be(emu.scratch, 28, args[0]);
    emu.v0 = quotient + 0xFFFFFFFFu;
}

TEST(Differential, MultiplyDivide) {
    // 0xFFFFFFF9 is -7, and 0x80000000 by 0xFFFFFFFF is the signed quotient that overflows 32
    // bits. The two zero divisors have a positive and a negative dividend, to reach both quotients
    // in division_by_zero.
    compare("muldiv",
            {{7, 3, kScratch, 0},
             {0xFFFFFFF9u, 3, kScratch, 0},
             {0x80000000u, 0xFFFFFFFFu, kScratch, 0},
             {0x7FFFFFFF, 0x7FFFFFFF, kScratch, 0},
             {12345, 0, kScratch, 0},
             {0xFFFFFF00u, 0, kScratch, 0}},
            false, division_by_zero);
}

TEST(Differential, LoopsAndBranchLikely) {
    compare("loop_sum", {{kScratch, 10, 0, 0}, {kScratch, 0, 0, 0}, {kScratch, 60, 0, 0}});
    // Covers less, greater and equal, then a pair whose order differs between signed and unsigned
    // comparison.
    compare("likely_max", {{1, 2, 0, 0}, {5, 2, 0, 0}, {7, 7, 0, 0}, {0x80000000u, 0x7FFFFFFF, 0, 0}});
    compare("count_down", {{5, kScratch, 0, 0}, {1, kScratch, 0, 0}, {20, kScratch, 0, 0}});
}

TEST(Differential, JumpTable) {
    // The last value, 0xFFFFFFFF, is -1 when read as signed and the largest value when read as
    // unsigned.
    compare("table", {{0, 10, 0, 0},
                      {1, 10, 0, 0},
                      {2, 10, 0, 0},
                      {3, 10, 0, 0},
                      {4, 10, 0, 0},
                      {5, 10, 0, 0},
                      {6, 10, 0, 0},
                      {7, 10, 0, 0},
                      {0xFFFFFFFF, 10, 0, 0}});
}

TEST(Differential, UnalignedAndNarrowAccesses) {
    // The second set has pointers 3 and 1 bytes past a word boundary, so source and destination
    // are misaligned differently.
    compare("unaligned_copy", {{kScratch, kScratch + 16, 0, 0}, {kScratch + 3, kScratch + 41, 0, 0}});
    compare("bytes", {{kScratch, kScratch + 8, kScratch + 16, 0}, {kScratch + 1, kScratch + 9, kScratch + 18, 0}});
}

TEST(Differential, FloatingPoint) {
    // Floating-point results stored in scratch are compared as bytes, so they must agree to the
    // last bit, with no tolerance.
    compare("fpu_single", {{3, 7, kScratch, 0}, {0xFFFFFF00u, 3, kScratch, 0}, {1000001, 0, kScratch, 0}});
    compare("fpu_double", {{3, 7, kScratch, 0}, {0xFFFFFF00u, 3, kScratch, 0}, {1000001, 0, kScratch, 0}});
}

TEST(Differential, RoundingModes) {
    // The MIPS rounding field has two bits: 0 is nearest, 1 toward zero, 2 up and 3 down. As
    // quotients the operands are 3.5, -3.5, 3.33, -3.33 and 2.5, so both signs and exact ties
    // occur; nearest-even takes 3.5 to 4 but 2.5 to 2.
    for (uint32_t mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        compare("rounding", {{mode, 7, 2, kScratch},
                             {mode, 0xFFFFFFF9u, 2, kScratch},
                             {mode, 10, 3, kScratch},
                             {mode, 0xFFFFFFF6u, 3, kScratch},
                             {mode, 5, 2, kScratch}});
    }
}

// Values the live code keeps in host registers must reach the context before a
// call and come back from it after: the callee reads its arguments there, leaves
// its result there and uses the same host registers for its own values.
TEST(Differential, CallsInsideLoops) {
    compare("mix_step", {{5, 3, 0, 0}, {0xFFFFFFF0u, 0x7FFFFFFF, 0, 0}});
    compare("call_in_loop", {{kScratch, 12, 1, 0}, {kScratch, 0, 9, 0}, {kScratch, 64, 0xFFFF1234u, 0}});
}

// The indirect jump of a jump table keeps the loop's values in host registers:
// every case must find them there.
TEST(Differential, JumpTableInsideALoop) {
    compare("switch_loop", {{kScratch, 64, 3, 0}, {kScratch, 1, 0x80000000u, 0}, {kScratch + 4, 40, 0xFFFFFFFFu, 0}});
}
