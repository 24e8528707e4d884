// Compares the decoder with capstone on every encoding class and on code built by
// a MIPS cross compiler.
//
// Normalisations, each for a known difference between capstone's MIPS modes and
// the VR4300 (or between the pseudo-instructions each side chooses):
// - capstone's "neg"/"dneg"/"dnegu" are sub/dsub/dsubu with rs = $zero; we compare
//   them as the real instruction with the $zero operand put back.
// - capstone prints jalr with its implied $ra destination dropped only sometimes;
//   we drop a leading $ra operand of jalr on both sides.
// - capstone's bc1f/bc1t family and c.cond.fmt carry a condition-code register
//   ($fcc0); the VR4300 has one condition bit, so that operand is dropped.
// - capstone reports div/divu/ddiv/ddivu with a $zero destination in some modes;
//   a leading $zero operand of those is dropped.
// - capstone names double compares 8 and 10 c.sf.d / c.seq.d; this decoder keeps
//   the names the recompiler's tables use, c.df.d / c.deq.d.
// - capstone shows the MIPS32 "sel" field of m[ft]c0 and the 10-bit code of the
//   register traps; the VR4300 ignores both, so those trailing operands are dropped.
// - capstone shows trap immediates unsigned; the CPU sign-extends them.
// - capstone shows jalr with a $zero destination as jr; it is put back as jalr.
// - break and syscall code operands are split differently; only the mnemonic is
//   compared for them.
#include "mipsdecode/mipsdecode.h"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using mipsdecode::Format;
using mipsdecode::InstrId;
using mipsdecode::Instruction;
using mipsdecode::PseudoOptions;

namespace {

// Owns one capstone handle and turns a word into the same normalised text that describe_ours
// builds, so the two decoders can be compared as plain strings. Check ok() before calling
// describe, which uses the handle without testing it.
class Capstone {
public:
    Capstone() {
        // MIPS64 mode is needed for the 64-bit operations such as daddu and ld, which capstone's
        // 32-bit mode would reject.
        ok_ = cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle_) == CS_ERR_OK;
        if (ok_) {
            // describe reads insn->detail->mips, and capstone fills in the detail only when this
            // option is on.
            cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
        }
    }
    ~Capstone() {
        if (ok_) {
            cs_close(&handle_);
        }
    }
    // A copy would hold the same handle, and both destructors would then close it.
    Capstone(const Capstone&) = delete;
    Capstone& operator=(const Capstone&) = delete;

    // "mnemonic|op,op,..." or "" when capstone does not decode the word.
    std::string describe(uint32_t word, uint32_t vram) const {
        // The handle is opened as big-endian, so the most significant byte goes first whatever the
        // host's byte order: 0x27BDFFE8 becomes 27 BD FF E8.
        const uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        cs_insn* insn = nullptr;
        // A count of 1 asks for a single instruction. On a result of 0 capstone has allocated
        // nothing, so the early return has nothing to free.
        const size_t n = cs_disasm(handle_, bytes, 4, vram, 1, &insn);
        if (n == 0) {
            return "";
        }
        std::string mnemonic = insn->mnemonic;
        std::vector<std::string> ops;
        const cs_mips& mips = insn->detail->mips;
        for (uint8_t i = 0; i < mips.op_count; ++i) {
            const cs_mips_op& op = mips.operands[i];
            switch (op.type) {
            case MIPS_OP_REG:
                ops.push_back(reg(op.reg));
                break;
            case MIPS_OP_IMM:
                // The letter in front keeps a register and an immediate of equal number apart: r4
                // is not i4. The cast prints the value as signed, so -4 reads i-4.
                ops.push_back("i" + std::to_string(static_cast<int64_t>(op.imm)));
                break;
            case MIPS_OP_MEM:
                // Base and displacement share one entry, as in the m lambda of describe_ours:
                // 0x10($sp) becomes mr29+16 and -0x4($sp) becomes mr29+-4.
                ops.push_back("m" + reg(op.mem.base) + "+" + std::to_string(static_cast<int64_t>(op.mem.disp)));
                break;
            default:
                // describe_ours has no such entry, so an unexpected operand type shows up as a
                // mismatch unless normalise drops it.
                ops.push_back("?");
                break;
            }
        }
        // The instruction and its detail belong to capstone. The mnemonic and operands were copied
        // into strings above, so they outlive this call.
        cs_free(insn, n);
        return normalise(word, mnemonic, ops);
    }

    bool ok() const { return ok_; }

private:
    // Maps capstone's register ids, which are not register numbers, to a letter and a number.
    // normalise relies on the cc prefix to find a condition-code operand. An id outside the three
    // ranges keeps its raw value behind an x, which describe_ours does not produce.
    static std::string reg(unsigned r) {
        if (r >= MIPS_REG_0 && r <= MIPS_REG_31) {
            return "r" + std::to_string(r - MIPS_REG_0);
        }
        if (r >= MIPS_REG_F0 && r <= MIPS_REG_F31) {
            return "f" + std::to_string(r - MIPS_REG_F0);
        }
        if (r >= MIPS_REG_FCC0 && r <= MIPS_REG_FCC7) {
            return "cc" + std::to_string(r - MIPS_REG_FCC0);
        }
        return "x" + std::to_string(r);
    }

    // Rewrites the mnemonic and operand list rule by rule until they agree with describe_ours. The
    // operand-count checks let a form that already lacks the extra operand pass through unchanged.
    static std::string normalise(uint32_t word, std::string mnemonic, std::vector<std::string> ops) {
        const auto is = [&](std::initializer_list<const char*> names) {
            for (const char* n : names) {
                if (mnemonic == n) {
                    return true;
                }
            }
            return false;
        };
        if (mnemonic == "c.sf.d" || mnemonic == "c.seq.d") {
            mnemonic = mnemonic == "c.sf.d" ? "c.df.d" : "c.deq.d";
        }
        if (is({"mfc0", "mtc0", "dmfc0", "dmtc0"}) && ops.size() == 3) {
            ops.pop_back();
        }
        if (is({"tge", "tgeu", "tlt", "tltu", "teq", "tne"}) && ops.size() == 3) {
            ops.pop_back();
        }
        if (is({"tgei", "tgeiu", "tlti", "tltiu", "teqi", "tnei"}) && ops.size() == 2) {
            // substr(1) strips the i before parsing. An operand of i65535 is read as 65535,
            // narrowed to -1 and stored as i-1, which is what simm() gives on our side. A value
            // that is already signed comes out the same.
            ops[1] = "i" + std::to_string(static_cast<int16_t>(std::stol(ops[1].substr(1))));
        }
        // The word settles which instruction this is: opcode 0 with function 0x09 is jalr, while a
        // real jr has function 0x08 and stays. Putting r0 in front turns jr|r25 into jalr|r0,r25,
        // which the $ra rule below leaves alone.
        if (mnemonic == "jr" && (word >> 26) == 0 && (word & 0x3F) == 0x09) {
            mnemonic = "jalr";
            ops.insert(ops.begin(), "r0");
        }
        if (mnemonic == "neg" || mnemonic == "dneg" || mnemonic == "dnegu") {
            mnemonic = mnemonic == "neg" ? "sub" : mnemonic == "dneg" ? "dsub" : "dsubu";
            // The operands are rd and rt, so the zero register goes between them: neg|r2,r4
            // becomes sub|r2,r0,r4. negu needs no rule because the decoder also reports negu under
            // PseudoOptions::all().
            ops.insert(ops.begin() + 1, "r0");
        }
        // The count matters: in a one-operand jalr, r31 is the address jumped to and has to stay.
        if (mnemonic == "jalr" && ops.size() == 2 && ops[0] == "r31") {
            ops.erase(ops.begin());
        }
        if (!ops.empty() && ops[0].rfind("cc", 0) == 0) {
            ops.erase(ops.begin());
        }
        // With two operands a leading r0 is the dividend, so div|r0,r5 keeps it, while
        // div|r0,r4,r5 becomes div|r4,r5.
        if ((mnemonic == "div" || mnemonic == "divu" || mnemonic == "ddiv" || mnemonic == "ddivu") && ops.size() == 3 &&
            ops[0] == "r0") {
            ops.erase(ops.begin());
        }
        if (mnemonic == "break" || mnemonic == "syscall" || mnemonic == "sync") {
            ops.clear();
        }
        return join(mnemonic, ops);
    }

public:
    // Used by both sides so that the notation cannot drift apart. addu with r2, r4 and r5 gives
    // addu|r2,r4,r5, and nop gives nop|. The bar is there even without operands, so a decoded word
    // cannot look like the empty string that describe returns for a rejected one.
    static std::string join(const std::string& mnemonic, const std::vector<std::string>& ops) {
        std::string out = mnemonic + "|";
        for (size_t i = 0; i < ops.size(); ++i) {
            out += (i ? "," : "") + ops[i];
        }
        return out;
    }

private:
    // Meaningful only while ok_ is true.
    csh handle_ = 0;
    bool ok_ = false;
};

// Our decoder's view in the same notation.
std::string describe_ours(const Instruction& in) {
    std::vector<std::string> ops;
    const auto r = [&](unsigned n) { ops.push_back("r" + std::to_string(n)); };
    const auto f = [&](unsigned n) { ops.push_back("f" + std::to_string(n)); };
    const auto i = [&](int64_t v) { ops.push_back("i" + std::to_string(v)); };
    const auto m = [&] { ops.push_back("mr" + std::to_string(in.rs()) + "+" + std::to_string(in.simm())); };
    // Computed for every instruction, though only the target formats below print it. It is widened
    // to int64_t because capstone's immediates are printed at that width.
    const int64_t target = in.branch_vram_generic();
    // There is no default case: a Format added without a case here would print no operands and
    // fail the comparison.
    switch (mipsdecode::info(in.id()).format) {
    case Format::None:
    case Format::Code:
        break;
    case Format::RdRsRt:
        // The comma operator runs the calls from left to right, so the operands are appended in
        // assembly order, which differs from the order of the bit fields.
        r(in.rd()), r(in.rs()), r(in.rt());
        break;
    case Format::RdRtRs:
        r(in.rd()), r(in.rt()), r(in.rs());
        break;
    case Format::RdRtSa:
        r(in.rd()), r(in.rt()), i(in.sa());
        break;
    case Format::Rs:
        r(in.rs());
        break;
    case Format::Rd:
        r(in.rd());
        break;
    case Format::RsRt:
        r(in.rs()), r(in.rt());
        break;
    case Format::RdRs:
        r(in.rd()), r(in.rs());
        break;
    case Format::RdRt:
        r(in.rd()), r(in.rt());
        break;
    case Format::Jalr:
        // Mirrors the jalr rule in normalise: the implied r31 is left out, and any other
        // destination, r0 included, is printed.
        if (in.rd() != 31) {
            r(in.rd());
        }
        r(in.rs());
        break;
    case Format::RtRsImm:
        // Sign-extended, unlike the case below: 0xFFE8 prints as i-24 here and as i65512 under
        // RtRsImmU.
        r(in.rt()), r(in.rs()), i(in.simm());
        break;
    case Format::RtRsImmU:
        r(in.rt()), r(in.rs()), i(in.imm16());
        break;
    case Format::RtImm:
        r(in.rt()), i(in.imm16());
        break;
    case Format::RtMem:
        r(in.rt()), m();
        break;
    case Format::FtMem:
        f(in.ft()), m();
        break;
    case Format::CacheMem:
        // The cache operation sits in the rt field but is a plain number, so 0xBC990000 gives
        // i25,mr4+0 and not a register.
        i(in.cache_op()), m();
        break;
    case Format::RsRtTarget:
        // Targets are compared as absolute addresses, so the offset arithmetic is checked along
        // with the field itself.
        r(in.rs()), r(in.rt()), i(target);
        break;
    case Format::RsTarget:
        r(in.rs()), i(target);
        break;
    case Format::Target:
    case Format::JTarget:
        i(target);
        break;
    case Format::RsImm:
        r(in.rs()), i(in.simm());
        break;
    case Format::RtCop0:
    case Format::RtFcr:
        // Coprocessor 0 and FPU control registers take the r prefix as well: mtc0 $v0, $25 reads
        // mtc0|r2,r25.
        r(in.rt()), r(in.rd());
        break;
    case Format::RtFs:
        r(in.rt()), f(in.fs());
        break;
    case Format::FdFsFt:
        f(in.fd()), f(in.fs()), f(in.ft());
        break;
    case Format::FdFs:
        f(in.fd()), f(in.fs());
        break;
    case Format::FsFt:
        f(in.fs()), f(in.ft());
        break;
    }
    return Capstone::join(std::string(in.opcode_name()), ops);
}

// One encoding class: fixed bits, and the mask of fields free to vary.
struct EncodingClass {
    const char* name;
    // Must not overlap free_mask, because random bits are ORed in and an overlap could turn the
    // word into another instruction. Bits set in neither stay zero.
    uint32_t fixed;
    uint32_t free_mask;
};

// These are named after the integer fields, but COP1 arithmetic reuses them: RT holds ft, RD holds
// fs and SA holds fd.
constexpr uint32_t RS = 31u << 21, RT = 31u << 16, RD = 31u << 11, SA = 31u << 6, IMM = 0xFFFF, TGT = 0x3FFFFFF;

// SPECIAL is opcode 0, so the function field alone is the whole fixed part.
uint32_t special(uint32_t funct) { return funct; }
uint32_t regimm(uint32_t rt) { return (1u << 26) | (rt << 16); }
uint32_t op(uint32_t o) { return o << 26; }
// fmt occupies the RS field, so a class built with this must leave RS out of its mask.
uint32_t cop1(uint32_t fmt, uint32_t funct) { return (0x11u << 26) | (fmt << 21) | funct; }

// Pairs each encoding with the fields that may vary. Fields that the instruction needs to be zero
// are left out of the mask and so stay zero. The list comes to 207 classes.
std::vector<EncodingClass> encoding_classes() {
    std::vector<EncodingClass> classes;
    // SPECIAL: shifts, register ops, mult/div, jumps, traps.
    for (uint32_t funct : {0x00u, 0x02u, 0x03u, 0x38u, 0x3Au, 0x3Bu, 0x3Cu, 0x3Eu, 0x3Fu}) {
        // Function 0 with all free bits clear is the word 0, so this loop covers nop as well as
        // sll.
        classes.push_back({"shift", special(funct), RT | RD | SA});
    }
    for (uint32_t funct : {0x04u, 0x06u, 0x07u, 0x14u, 0x16u, 0x17u, 0x20u, 0x21u, 0x22u, 0x23u,
                           0x24u, 0x25u, 0x26u, 0x27u, 0x2Au, 0x2Bu, 0x2Cu, 0x2Du, 0x2Eu, 0x2Fu}) {
        classes.push_back({"r3", special(funct), RS | RT | RD});
    }
    for (uint32_t funct :
         {0x18u, 0x19u, 0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 0x1Eu, 0x1Fu, 0x30u, 0x31u, 0x32u, 0x33u, 0x34u, 0x36u}) {
        classes.push_back({"rsrt", special(funct), RS | RT});
    }
    classes.push_back({"jr", special(0x08), RS});
    classes.push_back({"jalr", special(0x09), RS | RD});
    classes.push_back({"mfhi", special(0x10), RD});
    classes.push_back({"mflo", special(0x12), RD});
    classes.push_back({"mthi", special(0x11), RS});
    classes.push_back({"mtlo", special(0x13), RS});
    classes.push_back({"syscall", special(0x0C), 0});
    classes.push_back({"break", special(0x0D), 0});
    classes.push_back({"sync", special(0x0F), 0});
    // REGIMM branches and trap immediates.
    for (uint32_t rt :
         {0x00u, 0x01u, 0x02u, 0x03u, 0x10u, 0x11u, 0x12u, 0x13u, 0x08u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Eu}) {
        // rt selects the operation, so it is fixed here. The low 16 bits are a branch offset for
        // the first eight entries and a trap immediate for the other six.
        classes.push_back({"regimm", regimm(rt), RS | IMM});
    }
    classes.push_back({"jump", op(2), TGT});
    classes.push_back({"jal", op(3), TGT});
    for (uint32_t o : {4u, 5u, 0x14u, 0x15u}) {
        classes.push_back({"branch2", op(o), RS | RT | IMM});
    }
    for (uint32_t o : {6u, 7u, 0x16u, 0x17u}) {
        classes.push_back({"branch1", op(o), RS | IMM});
    }
    for (uint32_t o : {8u, 9u, 0xAu, 0xBu, 0xCu, 0xDu, 0xEu, 0x18u, 0x19u}) {
        classes.push_back({"imm", op(o), RS | RT | IMM});
    }
    classes.push_back({"lui", op(0xF), RT | IMM});
    for (uint32_t o : {0x1Au, 0x1Bu, 0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u, 0x27u, 0x28u, 0x29u, 0x2Au, 0x2Bu,
                       0x2Cu, 0x2Du, 0x2Eu, 0x30u, 0x34u, 0x37u, 0x38u, 0x3Cu, 0x3Fu, 0x31u, 0x35u, 0x39u, 0x3Du}) {
        classes.push_back({"mem", op(o), RS | RT | IMM});
    }
    classes.push_back({"cache", op(0x2F), RS | RT | IMM});
    // COP0 moves.
    for (uint32_t rs : {0u, 1u, 4u, 5u}) {
        classes.push_back({"cop0", (0x10u << 26) | (rs << 21), RT | RD});
    }
    for (uint32_t funct : {0x01u, 0x02u, 0x06u, 0x08u, 0x18u}) {
        // The word is complete and leaves nothing to vary: function 0x18 gives 0x42000018, which
        // is eret.
        classes.push_back({"cop0 co", (0x10u << 26) | (0x10u << 21) | funct, 0});
    }
    // COP1 moves, branches, arithmetic, compares and conversions.
    for (uint32_t rs : {0u, 1u, 2u, 4u, 5u, 6u}) {
        classes.push_back({"cop1 move", (0x11u << 26) | (rs << 21), RT | RD});
    }
    for (uint32_t nd_tf : {0u, 1u, 2u, 3u}) {
        // Bit 16 picks branch on true and bit 17 the likely form, so 0 to 3 give bc1f, bc1t, bc1fl
        // and bc1tl.
        classes.push_back({"bc1", (0x11u << 26) | (8u << 21) | (nd_tf << 16), IMM});
    }
    for (uint32_t fmt : {16u, 17u}) {
        for (uint32_t funct : {0u, 1u, 2u, 3u}) {
            classes.push_back({"fp3", cop1(fmt, funct), RT | RD | SA});
        }
        for (uint32_t funct = 4; funct <= 0xF; ++funct) {
            classes.push_back({"fp2", cop1(fmt, funct), RD | SA});
        }
        // Single converts to double and double to single; a conversion to the same format does not
        // exist.
        classes.push_back({"cvt", cop1(fmt, fmt == 16 ? 0x21 : 0x20), RD | SA});
        classes.push_back({"cvt.w", cop1(fmt, 0x24), RD | SA});
        classes.push_back({"cvt.l", cop1(fmt, 0x25), RD | SA});
        for (uint32_t cond = 0; cond < 16; ++cond) {
            // A compare writes the condition bit and no FPU register, so the fd field stays zero.
            classes.push_back({"c.cond", cop1(fmt, 0x30 + cond), RT | RD});
        }
    }
    for (uint32_t fmt : {20u, 21u}) {
        classes.push_back({"cvt from int", cop1(fmt, 0x20), RD | SA});
        classes.push_back({"cvt from int", cop1(fmt, 0x21), RD | SA});
    }
    return classes;
}

// Every word generated here must be accepted by both decoders; unlike RandomWords, this test skips
// nothing.
TEST(MipsDecodeCapstone, EveryEncodingClass) {
    Capstone cs;
    ASSERT_TRUE(cs.ok());
    // A constant seed makes mt19937 yield the same words on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(1234);
    size_t compared = 0;
    for (const EncodingClass& cls : encoding_classes()) {
        for (int n = 0; n < 48; ++n) {
            uint32_t word = cls.fixed | (rng() & cls.free_mask);
            if (n < 4) {
                // The first two rounds force the extremes, all free bits clear and then all set,
                // which random draws would seldom hit. Register 0, register 31 and an offset of -1
                // come from these.
                word = cls.fixed | (n == 0 ? 0 : n == 1 ? cls.free_mask : (rng() & cls.free_mask));
            }
            // The mask clears the low two bits, which keeps the address word-aligned, and holds it
            // between 0x80000000 and 0x80FFFFFC.
            const uint32_t vram = 0x80000000u + (rng() & 0x00FFFFFCu);
            const Instruction ours(word, vram, PseudoOptions::all());
            SCOPED_TRACE(testing::Message() << cls.name << " word 0x" << std::hex << word << " " << ours.disassemble());
            ASSERT_TRUE(ours.valid());
            const std::string theirs = cs.describe(word, vram);
            ASSERT_FALSE(theirs.empty()) << "capstone rejects a word we decode";
            EXPECT_EQ(describe_ours(ours), theirs);
            ++compared;
        }
    }
    // 207 classes of 48 words make 9936 comparisons, so this fails if a large part of the list is
    // lost.
    EXPECT_GT(compared, 5000u);
}

TEST(MipsDecodeCapstone, RandomWords) {
    Capstone cs;
    ASSERT_TRUE(cs.ok());
    std::mt19937 rng(99);
    size_t compared = 0;
    for (int n = 0; n < 20000; ++n) {
        const uint32_t word = rng();
        const Instruction ours(word, 0x80100000, PseudoOptions::all());
        const std::string theirs = cs.describe(word, 0x80100000);
        if (theirs.empty() || !ours.valid()) {
            continue; // capstone and the CPU disagree on which don't-care bits matter
        }
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word << " " << ours.disassemble());
        EXPECT_EQ(describe_ours(ours), theirs);
        ++compared;
    }
    // Since words can be skipped above, this floor keeps the test from passing with little
    // compared: more than a quarter of the 20000 must count.
    EXPECT_GT(compared, 5000u);
}

// Builds a C file with the cross compiler and compares every word of its code.
TEST(MipsDecodeCapstone, CompiledCode) {
    const std::string cc = QMR_MIPS_CC;
    if (cc.empty()) {
        GTEST_SKIP() << "no MIPS cross compiler configured";
    }
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("mipsdecode_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The inner block ends the stream's life, which flushes and closes code.c before the
        // compiler reads it.
        std::ofstream src(dir / "code.c");
        src << R"(
long long mix(long long a, long long b, int c) { return (a << (c & 63)) ^ (b >> 3) ^ (a * b) ^ (a / (b | 1)); }
unsigned umix(unsigned a, unsigned b) { return (a >> 3) + (b << 7) - a / (b | 1) + a % (b | 1); }
float fops(float a, float b) { return a < b ? a * b - 1.5f : a / b + (float)(int)a; }
double dops(double a, double b, int i) { return a <= b ? a * b + (double)i : (a - b) / (double)(long long)i; }
int table(int x, int y) {
  switch (x) { case 0: return y; case 1: return y * 3; case 2: return y - 7; case 3: return y ^ 9;
               case 4: return y << 2; case 5: return y >> 1; default: return -1; }
}
extern int ext(int*);
int caller(int n) { int buf[8]; int s = 0; for (int i = 0; i < n && i < 8; ++i) buf[i] = i * n; s = ext(buf); return s + n; }
unsigned char bytes(unsigned char* p, short* q) { q[1] = (short)p[2]; return p[0] + p[1]; }
struct U { int a; char b; long long c; } __attribute__((packed));
long long unaligned(struct U* u) { return u->a + u->c; }
)";
    }
    const fs::path obj = dir / "code.o";
    const fs::path bin = dir / "code.bin";
    // Swaps the last three characters for objcopy, so the configured path must end in gcc and have
    // objcopy beside it under the same prefix.
    const std::string objcopy = cc.substr(0, cc.size() - 3) + "objcopy";
    // -march=vr4300 limits the code to instructions this CPU has. -c stops before linking, so ext
    // can stay undefined.
    const std::string build = "\"" + cc + "\" -march=vr4300 -mabi=32 -mfp32 -mno-abicalls -fno-pic -O2 -c \"" +
                              (dir / "code.c").string() + "\" -o \"" + obj.string() + "\"";
    // Only .text is kept, because the loop below treats each word as an instruction and constants
    // from other sections would not decode as code.
    const std::string extract =
        "\"" + objcopy + "\" -O binary -j .text \"" + obj.string() + "\" \"" + bin.string() + "\"";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    ASSERT_EQ(std::system(extract.c_str()), 0) << extract;
    std::ifstream in(bin, std::ios::binary);
    // The extra parentheses around the first iterator stop this line from being parsed as a
    // function declaration.
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    ASSERT_GE(data.size(), 64u);
    Capstone cs;
    ASSERT_TRUE(cs.ok());
    for (size_t off = 0; off + 4 <= data.size(); off += 4) {
        // The cast to uint8_t has to come before widening: where char is signed, 0xBD would
        // otherwise extend to 0xFFFFFFBD and spoil the upper bytes.
        const uint32_t word = (uint32_t(uint8_t(data[off])) << 24) | (uint32_t(uint8_t(data[off + 1])) << 16) |
                              (uint32_t(uint8_t(data[off + 2])) << 8) | uint32_t(uint8_t(data[off + 3]));
        const uint32_t vram = 0x80000400u + static_cast<uint32_t>(off);
        const Instruction ours(word, vram, PseudoOptions::all());
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word << " " << ours.disassemble());
        ASSERT_TRUE(ours.valid());
        EXPECT_EQ(describe_ours(ours), cs.describe(word, vram));
    }
}

} // namespace
