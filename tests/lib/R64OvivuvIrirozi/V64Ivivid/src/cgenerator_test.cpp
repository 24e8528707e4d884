// Golden text of the C-text generator: an instruction and the exact line it gives.
#include "V64Ivivid/cgenerator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace V64Ivivid;
using mipsdecode::Instruction;

namespace {

// Copies the operand fields whether or not the instruction uses them; the operation tables decide
// which ones matter. The relocation members keep their defaults, so the immediate is printed as a
// number.
InstructionContext fields_of(const Instruction& in) {
    InstructionContext c;
    c.rd = in.rd();
    c.rs = in.rs();
    c.rt = in.rt();
    c.sa = in.sa();
    c.fd = in.fd();
    c.fs = in.fs();
    c.ft = in.ft();
    c.cop1_cs = in.fcr();
    c.imm16 = in.imm16();
    return c;
}

// Runs one instruction word through the tables, as the walker does.
std::string generate(uint32_t word, const InstructionContext* override_ctx = nullptr) {
    const Instruction in(word, 0x80001000);
    // A caller passes its own context when the text depends on something the instruction word
    // can't hold, such as a relocation.
    const InstructionContext ctx = override_ctx ? *override_ctx : fields_of(in);
    std::ostringstream out;
    const CGenerator gen(out);
    // The first table containing the id wins. An id found in none leaves the stream empty, which
    // then fails the text comparison instead of passing unnoticed.
    if (const auto b = binary_ops.find(in.id()); b != binary_ops.end()) {
        gen.process_binary_op(b->second, ctx);
    } else if (const auto u = unary_ops.find(in.id()); u != unary_ops.end()) {
        gen.process_unary_op(u->second, ctx);
    } else if (const auto c = conditional_branch_ops.find(in.id()); c != conditional_branch_ops.end()) {
        gen.emit_branch_condition(c->second, ctx);
    } else if (const auto s = store_ops.find(in.id()); s != store_ops.end()) {
        gen.process_store_op(s->second, ctx);
    }
    return out.str();
}

} // namespace

TEST(CGenerator, TableDrivenLines) {
    struct Case {
        uint32_t word;
        const char* text;
    };
    // The cases pin details that are easy to break. Register zero prints as a literal 0. The same
    // bits 0xFFF0 print as 0XFFF0 for ori, which zero-extends, and as -0X10 for addiu, which
    // sign-extends. Loads pass the base register first, while MEM_W stores pass the offset first.
    // An odd FPU register such as f13 goes through f_odd, and dsll32 adds 32 to its encoded shift
    // amount.
    const Case cases[] = {
        {0x00851021, "ctx->r2 = ADD32(ctx->r4, ctx->r5);\n"},                   // addu v0, a0, a1
        {0x00801021, "ctx->r2 = ADD32(ctx->r4, 0);\n"},                         // addu v0, a0, zero
        {0x8FA20010, "ctx->r2 = MEM_W(ctx->r29, 0X10);\n"},                     // lw v0, 0x10(sp)
        {0xAFA2FFF0, "MEM_W(-0X10, ctx->r29) = ctx->r2;\n"},                    // sw v0, -0x10(sp)
        {0x3482FFF0, "ctx->r2 = ctx->r4 | 0XFFF0;\n"},                          // ori v0, a0, 0xFFF0
        {0x2482FFF0, "ctx->r2 = ADD32(ctx->r4, -0X10);\n"},                     // addiu v0, a0, -0x10
        {0x0085102A, "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n"}, // slt
        {0x0085102B, "ctx->r2 = ctx->r4 < ctx->r5 ? 1 : 0;\n"},                 // sltu
        {0x04800003, "if (SIGNED(ctx->r4) < 0) {\n"},                           // bltz a0
        {0x10850003, "if (ctx->r4 == ctx->r5) {\n"},                            // beq a0, a1
        {0x10800003, "if (ctx->r4 == 0) {\n"},                                  // beq a0, zero
        {0x45000003, "if (!c1cs) {\n"},                                         // bc1f
        {0x45010003, "if (c1cs) {\n"},                                          // bc1t
        {0x460E603C, "c1cs = ctx->f12.fl < ctx->f14.fl;\n"},                    // c.lt.s
        {0x462E603E, "c1cs = ctx->f12.d <= ctx->f14.d;\n"},                     // c.le.d
        {0x46206030, "c1cs = 0;\n"},                                            // c.f.d
        {0x44026000, "ctx->r2 = (int32_t)ctx->f12.u32l;\n"},                    // mfc1 v0, f12
        {0x44826800, "ctx->f_odd[(13 - 1) * 2] = ctx->r2;\n"},                  // mtc1 v0, f13
        {0x3C028010, "ctx->r2 = S32(0X8010 << 16);\n"},                         // lui v0, 0x8010
        {0x00041080, "ctx->r2 = S32(ctx->r4 << 2);\n"},                         // sll v0, a0, 2
        {0x00041083, "ctx->r2 = S32(SIGNED(ctx->r4) >> 2);\n"},                 // sra v0, a0, 2
        {0x00041082, "ctx->r2 = S32(U32(ctx->r4) >> 2);\n"},                    // srl v0, a0, 2
        {0x0004107C, "ctx->r2 = ctx->r4 << (1 + 32);\n"},                       // dsll32 v0, a0, 1
        {0x00A41004, "ctx->r2 = S32(ctx->r4 << (ctx->r5 & 31));\n"},            // sllv v0, a0, a1
        {0x00851027, "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},                      // nor
        {0x00041023, "ctx->r2 = SUB32(0, ctx->r4);\n"},                         // negu v0, a0
        {0x46062102, "ctx->f4.fl = MUL_S(ctx->f4.fl, ctx->f6.fl);\n"},          // mul.s
        {0x46262100, "ctx->f4.d = ctx->f4.d + ctx->f6.d;\n"},                   // add.d
        {0x46006004, "ctx->f0.fl = sqrtf(ctx->f12.fl);\n"},                     // sqrt.s f0, f12
        {0x4600600D, "ctx->f0.u32l = TRUNC_W_S(ctx->f12.fl);\n"},               // trunc.w.s f0, f12
        {0x4620600F, "ctx->f0.u32l = S32(floor(ctx->f12.d));\n"},               // floor.w.d f0, f12
        {0x46006021, "ctx->f0.d = CVT_D_S(ctx->f12.fl);\n"},                    // cvt.d.s f0, f12
        {0x88A20003, "ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r5, 0X3);\n"},      // lwl v0, 3(a1)
        {0xA8A20003, "do_swl(rdram, 0X3, ctx->r5, ctx->r2);\n"},                // swl v0, 3(a1)
        {0xFFA20008, "SD(ctx->r2, 0X8, ctx->r29);\n"},                          // sd v0, 8(sp)
        {0xF7A40008, "SD(ctx->f4.u64, 0X8, ctx->r29);\n"},                      // sdc1 f4, 8(sp)
        {0xA3A20001, "MEM_B(0X1, ctx->r29) = ctx->r2;\n"},                      // sb
        {0xD7A40008, "ctx->f4.u64 = LD(ctx->r29, 0X8);\n"},                     // ldc1 f4, 8(sp)
    };
    // The whole string is compared, including the final newline, so a change in spacing alone
    // fails the case. The trace names the expected line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(generate(c.word), c.text);
    }
}

TEST(CGenerator, RelocationText) {
    // The immediate is zero in the word, so the symbol text in the output can only come from the
    // relocation members.
    const Instruction lui(0x3C020000, 0x80001000); // lui v0, 0
    InstructionContext ctx = fields_of(lui);
    ctx.reloc_type = R_MIPS_HI16;
    ctx.reloc_section = 3;
    ctx.reloc_offset = 0x120;
    // RELOC_HI16 takes the place of the immediate only. The shift by 16 and the S32 wrapper stay
    // as they are for a plain lui.
    EXPECT_EQ(generate(lui.word(), &ctx), "ctx->r2 = S32(RELOC_HI16(3, 0X120) << 16);\n");
    // With the flag set, the macro gets the REF_ prefix while section and offset stay the same.
    ctx.reloc_is_reference = true;
    EXPECT_EQ(generate(lui.word(), &ctx), "ctx->r2 = S32(REF_RELOC_HI16(3, 0X120) << 16);\n");
    const Instruction addiu(0x24420000, 0x80001004); // addiu v0, v0, 0
    // Rebuilding the context also drops the reference flag set above, which is why the next
    // expected text has no REF_ prefix.
    ctx = fields_of(addiu);
    ctx.reloc_type = R_MIPS_LO16;
    ctx.reloc_section = 3;
    ctx.reloc_offset = 0x120;
    // The int16_t cast keeps addiu's sign extension: a low half of 0x8000 or more has to act as a
    // negative number.
    EXPECT_EQ(generate(addiu.word(), &ctx), "ctx->r2 = ADD32(ctx->r2, (int16_t)RELOC_LO16(3, 0X120));\n");
    // R_MIPS_26 belongs to the 26-bit target of a jump and has no meaning for a 16-bit immediate,
    // so the generator must throw rather than print something.
    ctx.reloc_type = R_MIPS_26;
    try {
        (void)generate(addiu.word(), &ctx);
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected reloc type 4\n");
    }
}

TEST(CGenerator, ControlFlowAndMiscLines) {
    // All calls write to one stream, so the expected string below lists their output in call
    // order. Adding, removing or moving a call means changing the string at the same place.
    std::ostringstream out;
    const CGenerator gen(out);
    Context context;
    // Index 0 is valid in the function list and in each of the three symbol lists, and each holds
    // a different name. A lookup in the wrong list therefore shows up in the text.
    context.functions.resize(1);
    context.functions[0].name = "callee";
    context.import_symbols.push_back({{"imported_fn", ImportSection, 0, true}, 0});
    context.event_symbols.push_back({{"my_event", EventSection, 0, true}});
    context.reference_symbols.push_back({"base_fn", 1, 0x40, true});
    JumpTable table;
    // The jr address becomes part of the addend variable's name, jr_addend_80001040, which keeps
    // the names of several tables in one function apart.
    table.jr_vram = 0x80001040;

    // The opening declares hi, lo, result and c1cs as locals of the generated function. The
    // multiply, divide and compare lines rely on those names being in scope.
    gen.emit_function_start("func_80001000", 0);
    gen.emit_function_entry("func_80001000", 0x80001000);
    gen.emit_comment("0x80001000: addiu       $sp, $sp, -0x18");
    gen.emit_label("L_80001004");
    gen.emit_goto("L_80001004");
    gen.emit_function_call_lookup(0x80002000);
    gen.emit_function_call_by_register(25);
    gen.emit_function_call(context, 0);
    gen.emit_named_function_call("static_0_80001100");
    // The section number selects the symbol list: ImportSection gives imported_fn, EventSection
    // gives my_event, and the ordinary section 1 gives base_fn.
    gen.emit_function_call_reference_symbol(context, ImportSection, 0, 0);
    gen.emit_function_call_reference_symbol(context, EventSection, 0, 0);
    gen.emit_function_call_reference_symbol(context, 1, 0, 0x40);
    // The addend is copied from r4 into a variable before the switch, so later changes to the
    // register can't affect which case is chosen. The declaration has to come before emit_switch,
    // which reads that variable.
    gen.emit_jtbl_addend_declaration(table, 4);
    // The addend is a byte offset into 4-byte entries, so the switch shifts it right by 2: an
    // addend of 8 selects case 2. Register 8, passed here, does not appear in the text.
    gen.emit_switch(context, table, 8);
    gen.emit_case(0, "L_80001010");
    gen.emit_switch_error(0x80001040, 0x80003000);
    gen.emit_switch_close();
    // This line ends without a newline, so the status read that follows appears on the same line
    // of the expected text.
    gen.emit_cop0_status_write(4);
    gen.emit_cop0_status_read(2);
    gen.emit_cop1_cs_read(2);
    // Register 0 becomes the constant 0, as it does in the table-driven lines.
    gen.emit_cop1_cs_write(0);
    gen.emit_check_fr(12);
    // The flag picks the member to test, fl for single and d for double. Both checks leave the
    // line open, so the syscall text continues on it.
    gen.emit_check_nan(12, false);
    gen.emit_check_nan(14, true);
    gen.emit_syscall(0x80001000);
    // The address is printed in decimal here: 2147487744 is 0x80001000.
    gen.emit_do_break(0x80001000);
    gen.emit_pause_self();
    // The index is relative: the generated text adds base_event_index to it at run time.
    gen.emit_trigger_event(2);
    // The 32-bit operands are widened before multiplying, so the full 64-bit product is kept in
    // result and then split into lo and hi.
    gen.emit_muldiv(InstrId::cpu_mult, 4, 5);
    // Divisor register 0 gives the text U32(0). The generator adds no check of its own, so the
    // result for a zero divisor is left to the DIVU helper.
    gen.emit_muldiv(InstrId::cpu_divu, 4, 0);
    gen.emit_muldiv(InstrId::cpu_ddiv, 4, 5);
    // An id that is neither a multiply nor a divide adds nothing to the output, so the expected
    // text goes straight from DDIV to the exit call.
    gen.emit_muldiv(InstrId::cpu_addu, 4, 5);
    gen.emit_function_exit();
    gen.emit_return(context, 0);
    // The same call is made with tracing off and then on. Only the second output has
    // TRACE_RETURN() before the return.
    context.trace_mode = true;
    gen.emit_return(context, 0);
    // The semicolon before the closing brace gives a label at the very end of the body a statement
    // to attach to, as C traditionally requires.
    gen.emit_function_end();

    EXPECT_EQ(out.str(), "RECOMP_FUNC void func_80001000(uint8_t* rdram, recomp_context* ctx) {\n"
                         "    uint64_t hi = 0, lo = 0, result = 0;\n"
                         "    int c1cs = 0;\n"
                         "    recomp_enter_function(\"func_80001000\", 0x80001000);\n"
                         "// 0x80001000: addiu       $sp, $sp, -0x18\n"
                         "L_80001004:\n"
                         "    goto L_80001004;\n"
                         "LOOKUP_FUNC(0x80002000)(rdram, ctx);\n"
                         "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
                         "callee(rdram, ctx);\n"
                         "static_0_80001100(rdram, ctx);\n"
                         "imported_fn(rdram, ctx);\n"
                         "my_event(rdram, ctx);\n"
                         "base_fn(rdram, ctx);\n"
                         "gpr jr_addend_80001040; jr_addend_80001040 = ctx->r4;\n"
                         "switch (jr_addend_80001040 >> 2) {\n"
                         "case 0: goto L_80001010; break;\n"
                         "default: switch_error(__func__, 0x80001040, 0x80003000);\n"
                         "}\n"
                         "cop0_status_write(ctx, ctx->r4);ctx->r2 = cop0_status_read(ctx);\n"
                         "ctx->r2 = get_cop1_cs();\n"
                         "set_cop1_cs(0);\n"
                         "CHECK_FR(ctx, 12);\n"
                         "    NAN_CHECK(ctx->f12.fl); NAN_CHECK(ctx->f14.d); "
                         "recomp_syscall_handler(rdram, ctx, 0x80001000);\n"
                         "do_break(2147487744);\n"
                         "pause_self(rdram);\n"
                         "recomp_trigger_event(rdram, ctx, base_event_index + 2);\n"
                         "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> "
                         "32);\n"
                         "DIVU(U32(ctx->r4), U32(0), &lo, &hi);\n"
                         "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"
                         "    recomp_exit_function();\n"
                         "return;\n"
                         "TRACE_RETURN()\n"
                         "    return;\n"
                         ";}\n");
}
