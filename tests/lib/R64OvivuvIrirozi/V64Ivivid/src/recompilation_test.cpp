// The instruction walker, seen through the C-text generator's output.
#include "V64Ivivid/recompilation.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace V64Ivivid;

namespace {

// The jump encodings and the expected texts below are worked out from this address, so it cannot
// be changed alone. For example, 0x0C000404 jumps to 0x404 * 4 = 0x1010 within the current 256 MB
// region, which is 0x80001010.
constexpr uint32_t kRecompiledBase = 0x80001000;

// Function words are kept with the bytes of the big-endian instruction in memory order, so on a
// little-endian host a value written as a normal number must be swapped first.
uint32_t bswap(uint32_t w) { return __builtin_bswap32(w); }

// One non-relocatable section at kBase holding the given functions back to back.
Context make_context(const std::vector<std::vector<uint32_t>>& funcs) {
    Context ctx;
    Section s;
    s.ram = kRecompiledBase;
    // Far larger than the test functions, so that a jump can land inside the section at an address
    // where no function starts.
    s.size = 0x1000;
    ctx.sections = {s};
    uint32_t vram = kRecompiledBase;
    for (size_t i = 0; i < funcs.size(); ++i) {
        Function f;
        f.vram = vram;
        // The offset also indexes ctx.rom, because the loop below appends the same instruction
        // bytes in the same order. The jump table test relies on this when it adds its table after
        // the code.
        f.rom = vram - kRecompiledBase;
        f.name = "func_" + std::to_string(i);
        for (uint32_t w : funcs[i]) {
            f.words.push_back(bswap(w));
            for (int shift = 24; shift >= 0; shift -= 8) {
                ctx.rom.push_back(uint8_t(w >> shift));
            }
        }
        ctx.functions_by_vram[vram].push_back(i);
        vram += uint32_t(funcs[i].size() * 4);
        ctx.functions.push_back(std::move(f));
    }
    ctx.section_functions = {{}};
    return ctx;
}

// Keeps the generated C text apart from what was printed to stdout and stderr, since notes and
// warnings can appear even when ok is true.
struct Output {
    bool ok;
    std::string text;
    std::string out;
    std::string err;
};

// Without a statics argument the recompiler gets an empty outer list, so a call that needs a new
// static function is refused instead of recorded.
Output run(const Context& ctx, size_t index = 0, std::vector<std::vector<uint32_t>>* statics = nullptr) {
    std::ostringstream text;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::vector<uint32_t>> none;
    const bool ok = recompile_function(ctx, index, text, statics ? *statics : none, false);
    Output o{ok, text.str(), testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

// Fits only a function named func_0 at the base address, that is, index 0 of make_context.
const std::string kHeader = "RECOMP_FUNC void func_0(uint8_t* rdram, recomp_context* ctx) {\n"
                            "    uint64_t hi = 0, lo = 0, result = 0;\n"
                            "    int c1cs = 0;\n"
                            "    recomp_enter_function(\"func_0\", 0x80001000);\n";
const std::string kFooter = "    recomp_exit_function();\n;}\n";

} // namespace

// The delay slot of jr ra appears twice: before the return, because it runs before the jump takes
// effect, and again at its own address, where nothing reaches it in this function. The immediate
// 0xFFE8 is sign-extended, giving -0X18.
TEST(Recompile, SimpleFunction) {
    // addiu sp,sp,-24 ; sw ra,20(sp) ; addu v0,a0,a1 ; lw ra,20(sp) ; jr ra ; addiu sp,sp,24
    const Context ctx = make_context({{0x27BDFFE8, 0xAFBF0014, 0x00851021, 0x8FBF0014, 0x03E00008, 0x27BD0018}});
    const Output o = run(ctx);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.text, kHeader +
                          "    // 0x80001000: addiu       $sp, $sp, -0x18\n"
                          "    ctx->r29 = ADD32(ctx->r29, -0X18);\n"
                          "    // 0x80001004: sw          $ra, 0x14($sp)\n"
                          "    MEM_W(0X14, ctx->r29) = ctx->r31;\n"
                          "    // 0x80001008: addu        $v0, $a0, $a1\n"
                          "    ctx->r2 = ADD32(ctx->r4, ctx->r5);\n"
                          "    // 0x8000100C: lw          $ra, 0x14($sp)\n"
                          "    ctx->r31 = MEM_W(ctx->r29, 0X14);\n"
                          "    // 0x80001010: jr          $ra\n"
                          "    // 0x80001014: addiu       $sp, $sp, 0x18\n"
                          "    ctx->r29 = ADD32(ctx->r29, 0X18);\n"
                          "        recomp_exit_function();\n"
                          "    return;\n"
                          "    // 0x80001014: addiu       $sp, $sp, 0x18\n"
                          "    ctx->r29 = ADD32(ctx->r29, 0X18);\n" +
                          kFooter);
}

// A likely branch runs its delay slot only when taken. The taken path has its own copy inside the
// if, and the other path jumps to skip_0 over the copy at the slot's own address. The target
// counts from the slot: 0x80001004 + 2 * 4 = 0x8000100C.
TEST(Recompile, BranchLikelySkipLayout) {
    // beql a0, a1, +2 ; addiu v0, zero, 1 ; nop ; jr ra ; nop
    const Context ctx = make_context({{0x50850002, 0x24020001, 0x00000000, 0x03E00008, 0x00000000}});
    const Output o = run(ctx);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.text, kHeader +
                          "    // 0x80001000: beql        $a0, $a1, L_8000100C\n"
                          "    if (ctx->r4 == ctx->r5) {\n"
                          "    // 0x80001004: addiu       $v0, $zero, 0x1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          "        goto L_8000100C;\n"
                          "    }\n"
                          "    goto skip_0;\n"
                          "    // 0x80001004: addiu       $v0, $zero, 0x1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          "    skip_0:\n"
                          "    // 0x80001008: nop\n"
                          "\n"
                          "L_8000100C:\n"
                          "    // 0x8000100C: jr          $ra\n"
                          "    // 0x80001010: nop\n"
                          "\n"
                          "        recomp_exit_function();\n"
                          "    return;\n"
                          "    // 0x80001010: nop\n"
                          "\n" +
                          kFooter);
}

// The slot sets a0 before the callee starts, so its copy goes ahead of the call. After the call,
// goto after_0 passes over the second copy; without it the slot would run twice.
TEST(Recompile, CallWithDelaySlot) {
    // func_0: jal func_1 ; addiu a0, zero, 5 ; jr ra ; nop      func_1: jr ra ; nop
    const Context ctx = make_context({{0x0C000404, 0x24040005, 0x03E00008, 0x00000000}, {0x03E00008, 0x00000000}});
    const Output o = run(ctx);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.text, kHeader +
                          "    // 0x80001000: jal         0x80001010\n"
                          "    // 0x80001004: addiu       $a0, $zero, 0x5\n"
                          "    ctx->r4 = ADD32(0, 0X5);\n"
                          "    func_1(rdram, ctx);\n"
                          "        goto after_0;\n"
                          "    // 0x80001004: addiu       $a0, $zero, 0x5\n"
                          "    ctx->r4 = ADD32(0, 0X5);\n"
                          "    after_0:\n"
                          "    // 0x80001008: jr          $ra\n"
                          "    // 0x8000100C: nop\n"
                          "\n"
                          "        recomp_exit_function();\n"
                          "    return;\n"
                          "    // 0x8000100C: nop\n"
                          "\n" +
                          kFooter);
}

// Each block checks one form by searching for its fragment, since the rest of the text is covered
// by the full comparisons above.
TEST(Recompile, ControlFlowForms) {
    {
        SCOPED_TRACE("j to itself");
        // The target field 0x400 gives 0x400 * 4 = 0x1000, the address of the jump itself. Such an
        // endless loop becomes a pause_self call.
        const Output o = run(make_context({{0x08000400, 0x00000000}}));
        ASSERT_TRUE(o.ok) << o.err;
        EXPECT_NE(o.text.find("    // 0x80001000: j           L_80001000\n    pause_self(rdram);\n"), std::string::npos)
            << o.text;
    }
    {
        SCOPED_TRACE("jr without table");
        // Nothing before the jump loads t0 from a table, so no switch can be built. The jump is
        // treated as a call through the run-time lookup followed by a return.
        const Output o = run(make_context({{0x01000008, 0x00000000}})); // jr t0 ; nop
        ASSERT_TRUE(o.ok) << o.err;
        EXPECT_EQ(o.out, "[Info] Indirect tail call in func_0\n");
        EXPECT_NE(o.text.find("    LOOKUP_FUNC(ctx->r8)(rdram, ctx);\n        recomp_exit_function();\n    return;\n"),
                  std::string::npos)
            << o.text;
    }
    {
        SCOPED_TRACE("last instruction is a branch");
        // The branch sits at 0x80001004 and an offset of -1 leads back to it: 0x80001008 - 4. No
        // word follows it, so the if holds only the goto and no delay slot.
        const Output o = run(make_context({{0x00000000, 0x1080FFFF}})); // nop ; beq a0, zero, -1
        ASSERT_TRUE(o.ok) << o.err;
        EXPECT_NE(o.text.find("    if (ctx->r4 == 0) {\n        goto L_80001004;\n    }\n"), std::string::npos)
            << o.text;
    }
    {
        SCOPED_TRACE("labels before the first instruction");
        // bne a0, zero, -3 (to 0x80000FF8) ; nop ; beq a0, zero, -3 (to 0x80001000) ; nop
        const Output o = run(make_context({{0x1480FFFD, 0x00000000, 0x1080FFFD, 0x00000000}}));
        ASSERT_TRUE(o.ok) << o.err;
        // Branching outside is only a warning: the generation succeeds, and the outside label is
        // placed ahead of the first instruction so that the goto still has a target.
        EXPECT_EQ(o.err, "[Warn] Function func_0 is branching outside of the function (to 0x80000FF8)\n");
        EXPECT_NE(o.text.find("L_80000FF8:\nL_80001000:\n    // 0x80001000"), std::string::npos) << o.text;
    }
}

// Whatever the cause, the specific message comes first and the common line naming the function
// follows. The last case decodes to 0x100000 * 4 = 0x400000, so 0x80400000, outside the only
// section.
TEST(Recompile, Failures) {
    struct Case {
        std::vector<uint32_t> words;
        const char* message;
    };
    const Case cases[] = {
        {{0x40826800, 0x03E00008, 0}, "Unhandled cop0 register in mtc0: 13\n"},       // mtc0 v0, $13
        {{0x44420000, 0x03E00008, 0}, "Invalid FP control register for cfc1: 0\n"},   // cfc1 v0, $0
        {{0x00A02009, 0x00000000}, "Invalid return address reg for jalr: f4\n"},      // jalr a0, a1
        {{0x0000000F, 0x03E00008, 0}, "Unhandled instruction: sync\n"},               // sync
        {{0x0C100000, 0x00000000}, "No function found for jal target: 0x80400000\n"}, // jal outside, none there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Output o = run(make_context({c.words}));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.err, std::string(c.message) + "Error in recompiling func_0, clearing output file\n");
    }
}

// The target is 0x440 * 4 = 0x1100, so 0x80001100. It lies within the section but no function
// starts there, so the call needs a generated static function, which is possible only when the
// caller supplies a list to record the address in.
TEST(Recompile, StaticFunctionsNeedTheirList) {
    // jal 0x80001100, inside the section where no function starts.
    const Context ctx = make_context({{0x0C000440, 0x00000000, 0x03E00008, 0x00000000}});
    const Output refused = run(ctx);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.err, "No static function list for section 0 (call to 0x80001100 in func_0)\n"
                           "Error in recompiling func_0, clearing output file\n");
    // One inner list for each section, indexed by section number. The section number and the
    // address also make up the name in the emitted call, static_0_80001100.
    std::vector<std::vector<uint32_t>> statics(1);
    const Output o = run(ctx, 0, &statics);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(statics[0], std::vector<uint32_t>{0x80001100});
    EXPECT_NE(o.text.find("    static_0_80001100(rdram, ctx);\n"), std::string::npos) << o.text;
}

// The second argument is the section of the caller. A function in that section wins over others at
// the same address; otherwise exactly one candidate must remain for a match.
TEST(Recompile, ResolveJal) {
    Context ctx = make_context({{0x03E00008, 0}});
    Section other;
    other.ram = 0x80200000;
    other.size = 0x100;
    // Added twice on purpose: sections 1 and 2 cover the same addresses, and each gets a function
    // at the same start, with indices 1 and 2.
    ctx.sections.push_back(other);
    ctx.sections.push_back(other);
    for (uint16_t s : {1, 2}) {
        Function f;
        f.vram = 0x80200000;
        f.words = {0};
        f.section_index = s;
        f.name = "twin_" + std::to_string(s);
        ctx.functions_by_vram[f.vram].push_back(ctx.functions.size());
        ctx.functions.push_back(f);
    }
    // A start value that is no valid function index, so the later checks show that a match really
    // sets it.
    size_t index = 99;
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80200000, index), JalResolution::Ambiguous);
    EXPECT_EQ(resolve_jal(ctx, 1, 0x80200000, index), JalResolution::Match);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80001000, index), JalResolution::Match);
    EXPECT_EQ(index, 0u);
    // Inside section 0 but not the start of a function. The next address lies in no section, so
    // there is nothing to create a static function in.
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80001800, index), JalResolution::CreateStatic);
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80300000, index), JalResolution::NoMatch);
    ctx.sections[2].relocatable = true; // relocatable sections are not candidates
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80200000, index), JalResolution::Match);
    EXPECT_EQ(index, 1u);
    // Even the unique match in the caller's own section is now reported as ambiguous, the result
    // that makes the generator emit a run-time lookup.
    ctx.use_lookup_for_all_calls = true;
    EXPECT_EQ(resolve_jal(ctx, 0, 0x80001000, index), JalResolution::Ambiguous);

    // The ambiguous call falls back to the run-time lookup.
    Context amb = make_context({{0x0C080000, 0x00000000, 0x03E00008, 0}}); // jal 0x80200000
    amb.sections.push_back(other);
    amb.sections.push_back(other);
    for (uint16_t s : {1, 2}) {
        // These functions need no name, because the lookup call is emitted with the target
        // address.
        Function f;
        f.vram = 0x80200000;
        f.words = {0};
        f.section_index = s;
        amb.functions_by_vram[f.vram].push_back(amb.functions.size());
        amb.functions.push_back(f);
    }
    const Output o = run(amb);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.err, "[Info] Ambiguous jal target 0x80200000 in function func_0, falling back to function lookup\n");
    EXPECT_NE(o.text.find("    LOOKUP_FUNC(0x80200000)(rdram, ctx);\n"), std::string::npos);
}

// The table is found by following t0 back from the jr: lui gives 0x80000000, the addu adds the
// index in a0, and the lw adds 0x1020. With the index left out, that is 0x80001020.
TEST(Recompile, JumpTableSwitch) {
    // lui t0,0x8000 ; addu t0,t0,a0 ; lw t0,0x1020(t0) ; nop ; jr t0 ; nop ; jr ra ; nop
    // table at 0x80001020: 0x80001018, 0x80001018, then a word outside the function.
    Context ctx = make_context(
        {{0x3C088000, 0x01044021, 0x8D081020, 0x00000000, 0x01000008, 0x00000000, 0x03E00008, 0x00000000}});
    // Eight instructions take 0x20 bytes, so words appended now sit at ROM offset 0x20, which is
    // address 0x80001020. The zero word ends the table after two entries because it is no address
    // inside the function.
    for (uint32_t w : {0x80001018u, 0x80001018u, 0u}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ctx.rom.push_back(uint8_t(w >> shift));
        }
    }
    const Output o = run(ctx);
    ASSERT_TRUE(o.ok) << o.err;
    // The index is saved just before the addu that uses it, since a0 could change before the jr is
    // reached. The variable takes its name from the address of the jr, 0x80001010.
    EXPECT_NE(o.text.find("    // 0x80001004: addu        $t0, $t0, $a0\n"
                          "    gpr jr_addend_80001010; jr_addend_80001010 = ctx->r4;\n"
                          "    ctx->r8 = ADD32(ctx->r8, ctx->r4);\n"
                          "    // 0x80001008: lw          $t0, 0x1020($t0)\n"
                          "    ctx->r8 = ADD32(ctx->r8, 0X1020);\n"),
              std::string::npos)
        << o.text;
    // The saved index is a byte offset into a table of 4-byte entries, so the shift by 2 gives the
    // entry number: 4 selects case 1.
    EXPECT_NE(o.text.find("    switch (jr_addend_80001010 >> 2) {\n"
                          "    case 0: goto L_80001018; break;\n"
                          "    case 1: goto L_80001018; break;\n"
                          "    default: switch_error(__func__, 0x80001010, 0x80001020);\n"
                          "    }\n"),
              std::string::npos)
        << o.text;
    // No branch in the function leads to this address; the label exists only because the table
    // entries name it.
    EXPECT_NE(o.text.find("L_80001018:\n    // 0x80001018: jr"), std::string::npos);
}

TEST(Recompile, Relocations) {
    // lui v0, 0 ; addiu v0, v0, 0 ; jal 0 (import) ; nop ; jal 0 (event) ; nop ; lui v1, 0 (fixed base) ; jr ra ; nop
    Context ctx = make_context(
        {{0x3C020000, 0x24420000, 0x0C000000, 0x00000000, 0x0C000000, 0x00000000, 0x3C030000, 0x03E00008, 0x00000000}});
    ctx.sections[0].relocatable = true;
    ctx.reference_sections = {{0x1000, 0x80100000, 0x100, false}};
    // Local section 0 must come out as 7 in the relocation macros below.
    ctx.section_index_remap[0] = 7;
    ctx.import_symbols.push_back({{"imported_fn", ImportSection, 0, true}, 0});
    ctx.event_symbols.push_back({{"my_event", EventSection, 0, true}});
    // Each address is that of the instruction to patch. The instructions hold zero immediates and
    // targets, so nonzero offsets in the output must come from these entries.
    ctx.sections[0].relocs = {
        {kRecompiledBase + 0x00, 0x10, 0, 0, R_MIPS_HI16, false},
        {kRecompiledBase + 0x04, 0x10, 0, 0, R_MIPS_LO16, false},
        {kRecompiledBase + 0x08, 0, 0, ImportSection, R_MIPS_26, true},
        {kRecompiledBase + 0x10, 0, 0, EventSection, R_MIPS_26, true},
        {kRecompiledBase + 0x18, 0x20, 0, 0, R_MIPS_HI16, true}, // a non-relocatable reference section: dropped
    };
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(1);
    testing::internal::CaptureStderr();
    // Called directly because run() passes false as the last argument and this test needs true.
    ASSERT_TRUE(recompile_function(ctx, 0, text, statics, true));
    testing::internal::GetCapturedStderr();
    const std::string t = text.str();
    EXPECT_NE(t.find("    ctx->r2 = S32(RELOC_HI16(7, 0X10) << 16);\n"), std::string::npos) << t;
    EXPECT_NE(t.find("    ctx->r2 = ADD32(ctx->r2, (int16_t)RELOC_LO16(7, 0X10));\n"), std::string::npos) << t;
    EXPECT_NE(t.find("    imported_fn(rdram, ctx);\n        goto after_0;\n"), std::string::npos) << t;
    // An event has no function of its own, so the call becomes a trigger with the event's index
    // added to a base known only at run time. The after_ number goes up with each call in the
    // function.
    EXPECT_NE(t.find("    recomp_trigger_event(rdram, ctx, base_event_index + 0);\n        goto after_1;\n"),
              std::string::npos)
        << t;
    // The relocation was dropped, so the instruction's own immediate, 0, is used and not the
    // entry's 0x20.
    EXPECT_NE(t.find("    ctx->r3 = S32(0X0 << 16);\n"), std::string::npos) << t;
    // With every reference section relocatable the HI16 is kept, tagged and remapped too.
    ctx.all_reference_sections_relocatable = true;
    std::ostringstream tagged;
    ASSERT_TRUE(recompile_function(ctx, 0, tagged, statics, true));
    EXPECT_NE(tagged.str().find("    ctx->r3 = S32(REF_RELOC_HI16(7, 0X20) << 16);\n"), std::string::npos)
        << tagged.str();
}

TEST(Recompile, HooksTraceAndOmittedBody) {
    Context ctx = make_context({{0x00000000, 0x03E00008, 0x00000000}});
    ctx.trace_mode = true;
    // Hooks are keyed by instruction index, and -1 means before the first instruction. Key 1 is
    // the second instruction, the jr at 0x80001004.
    ctx.functions[0].text_hooks[-1] = "hook_before();";
    ctx.functions[0].text_hooks[1] = "hook_at_1();";
    const Output o = run(ctx);
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.text.substr(0, kHeader.size()), kHeader);
    EXPECT_NE(o.text.find("    TRACE_ENTRY()\n    hook_before();\n    // 0x80001000: nop\n"), std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("    hook_at_1();\n    // 0x80001004: jr          $ra\n"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("    TRACE_RETURN()\n    return;\n"), std::string::npos) << o.text;

    // The hooks are still set, yet neither they nor any instruction appear: only the header, the
    // entry trace and the footer are written, and the result is still a success.
    ctx.functions[0].body_omitted = true;
    const Output omitted = run(ctx);
    ASSERT_TRUE(omitted.ok);
    EXPECT_EQ(omitted.text, kHeader + "    TRACE_ENTRY()\n" + kFooter);
}
