// The live generator's operations: each MIPS operation becomes a short run of
// x86-64 code. HI, LO and the FPU condition flag live in callee-saved registers;
// the most used general registers of a function live in host registers between
// calls, the others and the float registers in the recomp_context.
#include "LiveRecomp/live_generator.h"
#include "V64Ivivid/recompilation.h"
#include "live_state.h"
#include "recomp/mips.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cfenv>
#include <cstddef>
#include <cstdlib>
#include <optional>

namespace V64Ivivid {

namespace x86 = asmjit::x86;
using namespace jitcore::reg;

namespace {

// Run-time helpers called by the generated code.
extern "C" {
int32_t live_get_cop1_cs() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO:
        return 1;
    case FE_UPWARD:
        return 2;
    case FE_DOWNWARD:
        return 3;
    default:
        return 0;
    }
}
// Through the static code's setter, so that static and live code running on one
// thread share the control register; only its low two bits reach the host.
void live_set_cop1_cs(int32_t value) { set_cop1_cs(static_cast<uint32_t>(value)); }
void live_div(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    recomp_div(static_cast<int32_t>(a), static_cast<int32_t>(b), lo, hi);
}
void live_divu(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    recomp_divu(static_cast<uint32_t>(a), static_cast<uint32_t>(b), lo, hi);
}
void live_ddiv(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) { recomp_ddiv(a, b, lo, hi); }
void live_ddivu(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    recomp_ddivu(static_cast<uint64_t>(a), static_cast<uint64_t>(b), lo, hi);
}
void live_dmult(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) { recomp_dmult(a, b, lo, hi); }
void live_dmultu(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    recomp_dmultu(static_cast<uint64_t>(a), static_cast<uint64_t>(b), lo, hi);
}
int64_t live_cvt_w_s(float v) { return do_cvt_w_s(v); }
int64_t live_cvt_w_d(double v) { return do_cvt_w_d(v); }
int64_t live_cvt_l_s(float v) { return do_cvt_l_s(v); }
int64_t live_cvt_l_d(double v) { return do_cvt_l_d(v); }
int64_t live_trunc_w_s(float v) { return do_trunc_w_s(v); }
int64_t live_trunc_w_d(double v) { return do_trunc_w_d(v); }
int64_t live_trunc_l_s(float v) { return do_trunc_l_s(v); }
int64_t live_trunc_l_d(double v) { return do_trunc_l_d(v); }
int64_t live_round_w_s(float v) { return do_round_w_s(v); }
int64_t live_round_w_d(double v) { return do_round_w_d(v); }
int64_t live_round_l_s(float v) { return do_round_l_s(v); }
int64_t live_round_l_d(double v) { return do_round_l_d(v); }
int64_t live_ceil_w_s(float v) { return do_ceil_w_s(v); }
int64_t live_ceil_w_d(double v) { return do_ceil_w_d(v); }
int64_t live_ceil_l_s(float v) { return do_ceil_l_s(v); }
int64_t live_ceil_l_d(double v) { return do_ceil_l_d(v); }
int64_t live_floor_w_s(float v) { return do_floor_w_s(v); }
int64_t live_floor_w_d(double v) { return do_floor_w_d(v); }
int64_t live_floor_l_s(float v) { return do_floor_l_s(v); }
int64_t live_floor_l_d(double v) { return do_floor_l_d(v); }
}

static_assert(offsetof(recomp_context, r31) - offsetof(recomp_context, r0) == 31 * 8);
static_assert(offsetof(recomp_context, f31) - offsetof(recomp_context, f0) == 31 * 8);

int32_t gpr_offset(int n) { return static_cast<int32_t>(offsetof(recomp_context, r0) + 8 * n); }
int32_t fpr_offset(int n) { return static_cast<int32_t>(offsetof(recomp_context, f0) + 8 * n); }
constexpr int32_t f_odd_offset = offsetof(recomp_context, f_odd);
constexpr int32_t hi_offset = offsetof(recomp_context, hi);
constexpr int32_t lo_offset = offsetof(recomp_context, lo);

x86::Mem ctx_q(int32_t off) { return x86::qword_ptr(S1, off); }
x86::Mem ctx_d(int32_t off) { return x86::dword_ptr(S1, off); }

bool is_u32l(Operand op) { return op == Operand::FdU32L || op == Operand::FsU32L || op == Operand::FtU32L; }
bool is_gpr(Operand op) { return op == Operand::Rd || op == Operand::Rs || op == Operand::Rt; }

} // namespace

// ---- Operand access ------------------------------------------------------------------

namespace {

struct Ops {
    const LiveGeneratorInputs& in;
    LiveGeneratorContext& st;
    bool& errored;

    x86::Assembler& a() const { return st.emitter.a(); }

    // The host register of guest register n while the pinned values are in their
    // host registers.
    std::optional<x86::Gp> pin(int n) const {
        if (!st.pins.in_host || n <= 0 || n >= 32 || st.pins.slot_of[n] < 0) {
            return std::nullopt;
        }
        return Pin[st.pins.slot_of[n]];
    }

    // Before an operation that works on registers: the pinned values come back from
    // the context after a call.
    void use_host_registers() const {
        PinnedRegisters& p = st.pins;
        if (p.in_host) {
            return;
        }
        for (size_t i = 0; i < p.guests.size(); ++i) {
            a().mov(Pin[i], ctx_q(gpr_offset(p.guests[i])));
        }
        p.in_host = true;
        p.dirty = 0;
        p.hi_copies = 0;
        ++p.epoch;
    }

    // Stores the pinned values named by mask into the context, leaving the state as it is.
    void store_pins(uint32_t mask) const {
        const PinnedRegisters& p = st.pins;
        for (size_t i = 0; i < p.guests.size(); ++i) {
            if ((mask >> p.guests[i]) & 1) {
                a().mov(ctx_q(gpr_offset(p.guests[i])), Pin[i]);
            }
        }
    }

    // Before anything that can read or write the context or clobber the call
    // registers: the context gets the values written since they were loaded, and
    // operands come from the context until the next use_host_registers.
    void use_context() const {
        PinnedRegisters& p = st.pins;
        settle_hi();
        widen_all();
        if (!p.in_host) {
            return;
        }
        store_pins(p.dirty);
        p.in_host = false;
        p.dirty = 0;
    }

    // A label is about to be placed: the code falling into it brings the pinned
    // values in their host registers, as every jump to it does, and which of them
    // were written is not known there.
    void join(const std::string& label = {}) const {
        PinnedRegisters& p = st.pins;
        const uint64_t dead = dead_at(label);
        if (p.reachable) {
            before_jump(label);
        }
        p.in_host = true;
        p.reachable = true;
        p.dirty = p.all();
        p.lo_holds_product = false;
        p.hi_pending = false; // filled by the jump above where the code here reads it
        p.hi_copies = 0;
        ++p.epoch;
        // Values never read may hold anything, and 32-bit values only their low halves.
        p.narrow = dead & (p.all() | bit(PinnedRegisters::hi_location) | bit(PinnedRegisters::lo_location));
    }

    // Before a jump to a label (or to where the next operation is emitted):
    // what the label expects, full values in the host registers, except values
    // the code there overwrites before reading and values it knows to be 32 bits.
    void before_jump(const std::string& label = {}) const {
        use_host_registers();
        if ((at_label(st.unread, label) & bit(PinnedRegisters::hi_location)) == 0) {
            settle_hi();
        }
        widen_all(~dead_at(label));
    }

    // The locations whose upper halves the code at a label of an instruction's
    // address never needs (LiveGeneratorContext::dead); none for other labels.
    uint64_t dead_at(const std::string& label) const { return at_label(st.dead, label); }
    uint64_t at_label(const std::vector<uint64_t>& per_instruction, const std::string& label) const {
        if (label.size() != 10 || label[0] != 'L' || label[1] != '_' || per_instruction.empty()) {
            return 0;
        }
        const uint32_t vram = uint32_t(std::strtoul(label.c_str() + 2, nullptr, 16));
        const uint64_t index = (uint64_t(vram) - st.function_vram) / 4;
        return vram >= st.function_vram && index < per_instruction.size() ? per_instruction[index] : 0;
    }

    static constexpr uint64_t bit(int location) { return uint64_t{1} << location; }

    // HI's own register gets its value when it was left in the product.
    void settle_hi() const {
        PinnedRegisters& p = st.pins;
        if (p.hi_pending) {
            p.hi_pending = false;
            a().mov(S3, S4);
            a().shr(S3, 32);
            p.narrow |= bit(PinnedRegisters::hi_location);
        }
    }

    // A location's host register has taken a new value.
    void written(int location) const {
        PinnedRegisters& p = st.pins;
        if (location >= 32) {
            p.lo_holds_product = false;
            p.hi_copies = 0;
        } else {
            p.hi_copies &= ~(1u << location);
            ++p.generation[location];
            p.linear[location].epoch = 0;
        }
    }

    // A pinned register's value as a multiple of another's: the form recorded for it
    // while its base is unchanged, else the register itself.
    struct Form {
        int base;
        uint32_t factor;
        int depth;
    };
    Form form_of(int n) const {
        const PinnedRegisters& p = st.pins;
        const PinnedRegisters::Linear& f = p.linear[n];
        if (f.epoch == p.epoch && f.base >= 0 && p.generation[f.base] == f.base_generation) {
            return {f.base, f.factor, f.depth};
        }
        return {n, 1, 0};
    }
    // After a pinned register n took the value of form f (f's base not being n).
    void record_form(int n, const Form& f) const {
        PinnedRegisters& p = st.pins;
        p.linear[n] = {int8_t(f.base), uint8_t(std::min(f.depth, 255)), f.factor, p.generation[f.base], p.epoch};
    }
    // The form of a 32-bit shift, sum or difference of pinned registers into a pinned
    // register; nothing for other operands.
    std::optional<Form> linear_result(BinaryOpType type, Operand in0, Operand in1, const InstructionContext& c,
                                      Operand output) const {
        const auto pinned = [&](Operand op) {
            return is_gpr(op) && operand_register(op, c) != 0 && pin(operand_register(op, c)).has_value();
        };
        if (c.reloc_type != 0 || !pinned(output) || !pinned(in0)) {
            return std::nullopt;
        }
        const Form x = form_of(operand_register(in0, c));
        if (type == BinaryOpType::Sll32 && in1 == Operand::Sa) {
            return Form{x.base, x.factor << c.sa, x.depth + 1};
        }
        if ((type != BinaryOpType::Add32 && type != BinaryOpType::Sub32) || !pinned(in1)) {
            return std::nullopt;
        }
        const Form y = form_of(operand_register(in1, c));
        if (x.base != y.base) {
            return std::nullopt;
        }
        const uint32_t factor = type == BinaryOpType::Add32 ? x.factor + y.factor : x.factor - y.factor;
        return Form{x.base, factor, std::max(x.depth, y.depth) + 1};
    }
    // Stores a form's value into a pinned output, with one multiply when its chain of
    // single steps would take longer than the multiply (3 cycles); false when it
    // does not.
    bool multiply_form(Operand output, const Form& f, const InstructionContext& c) const {
        if (f.depth <= 3) {
            return false;
        }
        const x86::Gp d = *pin(operand_register(output, c));
        a().imul(d.r32(), pin(f.base)->r32(), asmjit::Imm(int32_t(f.factor)));
        store32(output, d, c);
        if (operand_register(output, c) != f.base) {
            record_form(operand_register(output, c), {f.base, f.factor, 3});
        }
        return true;
    }
    // After a shift, sum or difference stored the value of form f.
    void after_linear(Operand output, const std::optional<Form>& f, const InstructionContext& c) const {
        if (f && operand_register(output, c) != f->base) {
            record_form(operand_register(output, c), *f);
        }
    }

    x86::Gp location_register(int location) const {
        if (location == PinnedRegisters::hi_location) {
            return S3;
        }
        if (location == PinnedRegisters::lo_location) {
            return S4;
        }
        return Pin[st.pins.slot_of[location]];
    }

    // Sign-extends the host registers in mask that hold only 32 bits.
    void widen_all(uint64_t mask = ~uint64_t{0}) const {
        PinnedRegisters& p = st.pins;
        if (mask & (bit(PinnedRegisters::hi_location) | bit(PinnedRegisters::lo_location))) {
            settle_hi();
        }
        for (int location = 0; (p.narrow & mask) != 0 && location <= PinnedRegisters::lo_location; ++location) {
            if (p.narrow & mask & bit(location)) {
                const x86::Gp r = location_register(location);
                a().movsxd(r, r.r32());
                p.narrow &= ~bit(location);
                p.lo_holds_product = p.lo_holds_product && location != PinnedRegisters::lo_location;
            }
        }
    }

    // The host register that holds an operand (a pinned general register, HI or
    // LO), with its location; nothing for operands read from the context or
    // not registers.
    std::optional<x86::Gp> host(Operand op, const InstructionContext& c, int& location) const {
        if (is_gpr(op)) {
            location = operand_register(op, c);
            return pin(location);
        }
        if (op == Operand::Hi || op == Operand::Lo) {
            settle_hi();
            location = op == Operand::Hi ? PinnedRegisters::hi_location : PinnedRegisters::lo_location;
            return location_register(location);
        }
        return std::nullopt;
    }

    // An operand whose value is the sign extension of its low 32 bits, known at
    // this point: an immediate, $zero, or a host register written by a 32-bit
    // operation.
    bool narrow_source(Operand op, const InstructionContext& c) const {
        int location = 0;
        if (constant(op, c)) {
            return true;
        }
        return host(op, c, location) && (st.pins.narrow & bit(location)) != 0;
    }

    // dst's low 32 bits = the operand's low 32 bits, zero-extended unless dst is
    // the operand's own host register (whose upper bits then stay as they are).
    bool load32(const x86::Gp& dst, Operand op, const InstructionContext& c) const {
        int location = 0;
        if (is_gpr(op) && operand_register(op, c) == 0) {
            a().xor_(dst.r32(), dst.r32());
        } else if (const auto h = host(op, c, location)) {
            if (h->id() != dst.id()) {
                a().mov(dst.r32(), h->r32());
            }
        } else if (is_gpr(op)) {
            a().mov(dst.r32(), ctx_d(gpr_offset(location)));
        } else {
            return load(dst, op, c);
        }
        return true;
    }

    // The operand becomes the sign extension of src's low 32 bits; a host
    // register takes just those bits.
    bool store32(Operand op, const x86::Gp& src, const InstructionContext& c) const {
        int location = 0;
        if (is_gpr(op) && operand_register(op, c) == 0) {
            return true;
        }
        if (const auto h = host(op, c, location)) {
            if (h->id() != src.id()) {
                a().mov(h->r32(), src.r32());
            }
            written(location);
            st.pins.narrow |= bit(location);
            if (location < 32) {
                st.pins.dirty |= 1u << location;
            }
            return true;
        }
        a().movsxd(src, src.r32());
        return store(op, src, c);
    }

    // The operand's full value in a register: its host register, or scratch loaded.
    bool register64(x86::Gp& out, Operand op, const InstructionContext& c, const x86::Gp& scratch) const {
        int location = 0;
        if (const auto h = host(op, c, location); h && (st.pins.narrow & bit(location)) == 0) {
            out = *h;
            return true;
        }
        out = scratch;
        return load(scratch, op, c);
    }

    // Where an operation computes its result: in the output's host register when
    // the output is a pinned register that the second source does not name (the
    // first source is read into it before the second), else in R0.
    x86::Gp result_register(Operand output, Operand second, const InstructionContext& c) const {
        int location = 0;
        if (!is_gpr(output) || operand_register(output, c) == 0) {
            return R0;
        }
        const auto h = host(output, c, location);
        if (!h || (is_gpr(second) && operand_register(second, c) == location)) {
            return R0;
        }
        return *h;
    }

    // The value of an immediate operand or of $zero (each the sign extension of
    // its low 32 bits); nothing for other operands.
    static std::optional<int64_t> constant(Operand op, const InstructionContext& c) {
        if (op == Operand::ImmU16) {
            return c.imm16;
        }
        if (op == Operand::ImmS16) {
            return int16_t(c.imm16);
        }
        if (op == Operand::Sa || op == Operand::Sa32) {
            return op == Operand::Sa ? c.sa : c.sa + 32;
        }
        if (op == Operand::Zero || (is_gpr(op) && operand_register(op, c) == 0)) {
            return 0;
        }
        return std::nullopt;
    }

    // The second source of a 32-bit operation as an x86 operand: an immediate, the
    // low half of a host register or of the context slot, or scratch loaded.
    asmjit::Operand source32(Operand op, const InstructionContext& c, const x86::Gp& scratch) const {
        int location = 0;
        if (const auto value = constant(op, c)) {
            return asmjit::Imm(*value);
        }
        if (const auto h = host(op, c, location)) {
            return h->r32();
        }
        if (is_gpr(op)) {
            return ctx_d(gpr_offset(location));
        }
        load32(scratch, op, c);
        return scratch.r32();
    }

    // The same for a 64-bit operation; host registers holding 32 bits are
    // extended into scratch.
    asmjit::Operand source64(Operand op, const InstructionContext& c, const x86::Gp& scratch) const {
        int location = 0;
        if (const auto value = constant(op, c)) {
            return asmjit::Imm(*value);
        }
        if (const auto h = host(op, c, location); h && (st.pins.narrow & bit(location)) == 0) {
            return *h;
        }
        if (is_gpr(op) && !pin(location)) {
            return ctx_q(gpr_offset(location));
        }
        load(scratch, op, c);
        return scratch;
    }

    // Memory operand of a 32-bit FPR view; odd registers in U32L form go through
    // the context's odd-register view pointer, loaded into temp.
    x86::Mem u32l_mem(int n, const x86::Gp& temp) const {
        if ((n & 1) == 0) {
            return ctx_d(fpr_offset(n));
        }
        a().mov(temp, ctx_q(f_odd_offset));
        return x86::dword_ptr(temp, (n - 1) * 2 * 4);
    }

    // dst = guest register n, 64 bits.
    void load_gpr(const x86::Gp& dst, int n) const {
        if (n == 0) {
            a().xor_(dst.r32(), dst.r32());
        } else if (const auto p = pin(n)) {
            if (st.pins.narrow & bit(n)) {
                a().movsxd(dst, p->r32());
            } else if (p->id() != dst.id()) {
                a().mov(dst, *p);
            }
        } else {
            a().mov(dst, ctx_q(gpr_offset(n)));
        }
    }

    void store_gpr(int n, const x86::Gp& src) const {
        if (n == 0) {
            return;
        } else if (const auto p = pin(n)) {
            if (p->id() != src.id()) {
                a().mov(*p, src);
            }
            written(n);
            st.pins.dirty |= 1u << n;
            st.pins.narrow &= ~bit(n);
        } else {
            a().mov(ctx_q(gpr_offset(n)), src);
        }
    }

    // dst.r32 += the low 32 bits of guest register n.
    void add_gpr32(const x86::Gp& dst, int n) const {
        if (n == 0) {
            return;
        } else if (const auto p = pin(n)) {
            a().add(dst.r32(), p->r32());
        } else {
            a().add(dst.r32(), ctx_d(gpr_offset(n)));
        }
    }

    // Loads an integer view of an operand into dst (64 bits; 32-bit views
    // zero-extended). False when the operand cannot be read this way.
    bool load(const x86::Gp& dst, Operand op, const InstructionContext& c) const {
        switch (op) {
        case Operand::Rd:
        case Operand::Rs:
        case Operand::Rt:
            load_gpr(dst, operand_register(op, c));
            return true;
        case Operand::Fd:
        case Operand::Fs:
        case Operand::Ft:
            a().mov(dst.r32(), ctx_d(fpr_offset(operand_register(op, c))));
            return true;
        case Operand::FdDouble:
        case Operand::FsDouble:
        case Operand::FtDouble:
        case Operand::FdU64:
        case Operand::FsU64:
        case Operand::FtU64:
            a().mov(dst, ctx_q(fpr_offset(operand_register(op, c))));
            return true;
        case Operand::FdU32L:
        case Operand::FsU32L:
        case Operand::FtU32L:
            a().mov(dst.r32(), u32l_mem(operand_register(op, c), dst));
            return true;
        case Operand::FdU32H:
        case Operand::FsU32H:
        case Operand::FtU32H:
        case Operand::Count:
            return false;
        case Operand::ImmU16:
            a().mov(dst.r32(), static_cast<uint32_t>(c.imm16));
            return true;
        case Operand::ImmS16:
            a().mov(dst, static_cast<int64_t>(static_cast<int16_t>(c.imm16)));
            return true;
        case Operand::Sa:
            a().mov(dst.r32(), static_cast<uint32_t>(c.sa));
            return true;
        case Operand::Sa32:
            a().mov(dst.r32(), static_cast<uint32_t>(c.sa + 32));
            return true;
        case Operand::Cop1cs:
            a().mov(dst, S2);
            return true;
        case Operand::Hi:
        case Operand::Lo: {
            int location = 0;
            const x86::Gp r = *host(op, c, location);
            if (st.pins.narrow & bit(location)) {
                a().movsxd(dst, r.r32());
            } else {
                a().mov(dst, r);
            }
            return true;
        }
        case Operand::Zero:
            a().xor_(dst.r32(), dst.r32());
            return true;
        }
        return false;
    }

    // Stores src into an output operand; 32-bit views take the low 32 bits.
    bool store(Operand op, const x86::Gp& src, const InstructionContext& c) const {
        switch (op) {
        case Operand::Rd:
        case Operand::Rs:
        case Operand::Rt:
            store_gpr(operand_register(op, c), src);
            return true;
        case Operand::Fd:
        case Operand::Fs:
        case Operand::Ft:
            a().mov(ctx_d(fpr_offset(operand_register(op, c))), src.r32());
            return true;
        case Operand::FdDouble:
        case Operand::FsDouble:
        case Operand::FtDouble:
        case Operand::FdU64:
        case Operand::FsU64:
        case Operand::FtU64:
            a().mov(ctx_q(fpr_offset(operand_register(op, c))), src);
            return true;
        case Operand::FdU32L:
        case Operand::FsU32L:
        case Operand::FtU32L:
            a().mov(u32l_mem(operand_register(op, c), src.id() == R1.id() ? Arg3 : R1), src.r32());
            return true;
        case Operand::Cop1cs:
            a().mov(S2, src);
            return true;
        case Operand::Hi:
        case Operand::Lo: {
            int location = 0;
            a().mov(*host(op, c, location), src);
            written(location);
            st.pins.narrow &= ~bit(location);
            return true;
        }
        case Operand::FdU32H:
        case Operand::FsU32H:
        case Operand::FtU32H:
        case Operand::ImmU16:
        case Operand::ImmS16:
        case Operand::Sa:
        case Operand::Sa32:
        case Operand::Zero:
        case Operand::Count:
            return false;
        }
        return false;
    }

    static bool is_single(Operand op) { return op == Operand::Fd || op == Operand::Fs || op == Operand::Ft; }
    static bool is_double(Operand op) {
        return op == Operand::FdDouble || op == Operand::FsDouble || op == Operand::FtDouble;
    }

    bool load_float(const x86::Xmm& dst, Operand op, const InstructionContext& c) const {
        if (is_single(op)) {
            a().movss(dst, ctx_d(fpr_offset(operand_register(op, c))));
        } else if (is_double(op)) {
            a().movsd(dst, ctx_q(fpr_offset(operand_register(op, c))));
        } else {
            return false;
        }
        return true;
    }

    bool store_float(Operand op, const x86::Xmm& src, const InstructionContext& c) const {
        if (is_single(op)) {
            a().movss(ctx_d(fpr_offset(operand_register(op, c))), src);
        } else if (is_double(op)) {
            a().movsd(ctx_q(fpr_offset(operand_register(op, c))), src);
        } else {
            return false;
        }
        return true;
    }

    // dst = the run-time address of a relocation's section plus its offset.
    void load_reloc_address(const x86::Gp& dst, const InstructionContext& c) const {
        const int32_t* table = c.reloc_is_reference ? in.reference_section_addresses : in.local_section_addresses;
        a().mov(dst, reinterpret_cast<uint64_t>(table + c.reloc_section));
        a().movsxd(dst, x86::dword_ptr(dst));
        if (c.reloc_offset != 0) {
            a().add(dst, static_cast<int32_t>(c.reloc_offset));
        }
    }

    // Host address of the console address in R0 (a guest address is its low 32
    // bits, so the access stays inside the 4 GiB reservation), with the byte
    // lane flip of narrow accesses.
    x86::Mem guest(uint32_t lane_xor, uint32_t size) const {
        a().xor_(R0.r32(), static_cast<int32_t>(0x80000000u ^ lane_xor));
        return x86::ptr(S0, R0, 0, 0, size);
    }

    // Every call goes after use_context.
    void call(const void* fn) const {
        assert(!st.pins.in_host || st.pins.guests.empty());
        st.emitter.call(fn);
    }
    void pass_rdram_ctx() const {
        a().mov(Arg0, S0);
        a().mov(Arg1, S1);
    }
};

} // namespace

// ---- Construction and linking --------------------------------------------------------

LiveGenerator::LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs)
    : inputs_(inputs), state_(std::make_unique<LiveGeneratorContext>()) {
    state_->function_labels.reserve(function_count);
    for (size_t i = 0; i < function_count; ++i) {
        state_->function_labels.push_back(state_->emitter.new_label());
    }
    state_->function_started.assign(function_count, false);
    state_->shared_return = state_->emitter.new_label();
}

LiveGenerator::~LiveGenerator() = default;

void live_recompiler_init() {
    // The decoder takes its pseudo-instruction forms per call, and the walker
    // already asks for the forms the operation tables are keyed by.
}

namespace {

// The general registers worth holding in host registers through a function, most
// used first. A use counts eight times more for each loop around it (the span from
// a backward branch's target to its delay slot); registers used once are left in
// the context. Reads only the instruction fields, so a register it misjudges costs
// speed, never results.
std::vector<int> choose_pinned_registers(const Function& function) {
    const size_t n = function.words.size();
    thread_local std::vector<int> depth_change;
    depth_change.assign(n + 2, 0);
    const auto loop_back = [&](size_t from, int64_t target) {
        if (target >= 0 && size_t(target) <= from) {
            ++depth_change[size_t(target)];
            --depth_change[from + 2];
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const uint32_t w = __builtin_bswap32(function.words[i]);
        const uint32_t op = w >> 26;
        const int64_t branch_target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
        if (op == 1 || (op >= 4 && op <= 7) || (op >= 0x14 && op <= 0x17) || (op == 0x11 && ((w >> 21) & 31) == 8)) {
            loop_back(i, branch_target);
        } else if (op == 2) {
            const uint32_t vram = function.vram + uint32_t(4 * i);
            const uint32_t target = ((vram + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
            loop_back(i, (int64_t(target) - int64_t(function.vram)) / 4);
        }
    }
    std::array<uint32_t, 32> weight{};
    int depth = 0;
    for (size_t i = 0; i < n; ++i) {
        depth += depth_change[i];
        const uint32_t w = __builtin_bswap32(function.words[i]);
        const uint32_t use = 1u << (3 * std::min(depth, 3));
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        if (op == 0) {
            if (!((w & 0x3F) == 8 && rs == 31)) { // jr ra reads no register here
                weight[rs] += use;
            }
            weight[rt] += use;
            weight[rd] += use;
        } else if (op == 1) {
            weight[rs] += use;
        } else if ((op >= 4 && op <= 0x0F) || (op >= 0x14 && op <= 0x1B)) {
            weight[rs] += use;
            weight[rt] += use;
        } else if (op == 0x10 || (op == 0x11 && rs < 8)) {
            weight[rt] += use;
        } else if (op >= 0x20) {
            weight[rs] += use;
            const bool float_value = op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D;
            if (!float_value) {
                weight[rt] += use;
            }
        }
    }
    std::vector<int> chosen;
    for (int r = 1; r < 32; ++r) {
        if (weight[r] >= 2) {
            chosen.push_back(r);
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), [&](int x, int y) { return weight[x] > weight[y]; });
    if (chosen.size() > jitcore::reg::pin_count) {
        chosen.resize(jitcore::reg::pin_count);
    }
    return chosen;
}

// For each instruction, the locations (general registers, HI, LO) that the
// straight-line code from it overwrites before reading them, stopping at any
// instruction that jumps or calls (run-time routines too): their values there are
// never used. Only instructions whose reads and writes are known count; any other
// stops the run.
std::vector<uint64_t> overwritten_before_use(const Function& function) {
    const size_t n = function.words.size();
    std::vector<uint64_t> dead(n + 1, 0);
    constexpr uint64_t hi = uint64_t{1} << PinnedRegisters::hi_location;
    constexpr uint64_t lo = uint64_t{1} << PinnedRegisters::lo_location;
    for (size_t i = n; i-- > 0;) {
        const uint32_t w = __builtin_bswap32(function.words[i]);
        const uint32_t op = w >> 26, funct = w & 0x3F;
        const uint64_t rs = uint64_t{1} << ((w >> 21) & 31), rt = uint64_t{1} << ((w >> 16) & 31),
                       rd = uint64_t{1} << ((w >> 11) & 31);
        uint64_t reads = 0, writes = 0;
        bool known = true;
        if (op == 0) {
            if (funct == 0 || funct == 2 || funct == 3) { // sll, srl, sra
                reads = rt, writes = rd;
            } else if (funct == 4 || funct == 6 || funct == 7 || (funct >= 0x20 && funct <= 0x27) || funct == 0x2A ||
                       funct == 0x2B) { // shifts by register, add .. nor, slt, sltu
                reads = rs | rt, writes = rd;
            } else if (funct == 0x10 || funct == 0x12) { // mfhi, mflo
                reads = funct == 0x10 ? hi : lo, writes = rd;
            } else if (funct == 0x18 || funct == 0x19) { // mult, multu
                reads = rs | rt, writes = hi | lo;
            } else {
                known = false;
            }
        } else if (op >= 0x08 && op <= 0x0E) { // addi .. xori
            reads = rs, writes = rt;
        } else if (op == 0x0F) { // lui
            writes = rt;
        } else if (op == 0x20 || op == 0x21 || op == 0x23 || op == 0x24 || op == 0x25 || op == 0x27 || op == 0x37) {
            reads = rs, writes = rt;                                       // lb, lh, lw, lbu, lhu, lwu, ld
        } else if (op == 0x28 || op == 0x29 || op == 0x2B || op == 0x3F) { // sb, sh, sw, sd
            reads = rs | rt;
        } else if (op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D) { // lwc1, ldc1, swc1, sdc1
            reads = rs;
        } else {
            known = false;
        }
        writes &= ~uint64_t{1}; // $zero is never written
        dead[i] = known ? ((dead[i + 1] | writes) & ~reads) : 0;
    }
    return dead;
}

// For each instruction, the locations (general registers, HI, LO) that hold the sign
// extension of their low 32 bits whenever the code gets there, by every path from the
// function's start: each was last written by a 32-bit operation. A label's jumps need
// not widen those values in their host registers, nor the code falling into it.
//
// Paths are taken as loosely as the code allows (a branch both ways, a delay slot on to
// its target and to what follows it), which can only lose values, never claim one. A
// call forgets every value once its delay slot has run, and so does an instruction
// whose results are not known here; an indirect jump other than a return (a jump
// table, whose cases the words alone do not show) leaves the function without any.
std::vector<uint64_t> known_32_bit_values(const Function& function) {
    const size_t n = function.words.size();
    constexpr uint64_t hi = uint64_t{1} << PinnedRegisters::hi_location;
    constexpr uint64_t lo = uint64_t{1} << PinnedRegisters::lo_location;
    constexpr uint64_t zero = 1; // $zero is always 0
    std::vector<uint64_t> state(n + 1, 0);
    // Working arrays kept between functions, as a batch compiles many.
    thread_local std::vector<uint8_t> reached, after_call, ends, skips;
    thread_local std::vector<size_t> slot_target;
    reached.assign(n + 1, 0);
    after_call.assign(n + 1, 0);
    // Where each delay slot goes besides the next word: its branch's target, or
    // nowhere (n) for a target outside the function.
    slot_target.assign(n + 1, n);
    ends.assign(n + 1, 0);  // a return's delay slot goes on nowhere
    skips.assign(n + 1, 0); // a branch that may skip its delay slot (the likely forms)
    const auto index_of = [&](int64_t target) { return target >= 0 && target < int64_t(n) ? size_t(target) : n; };
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint32_t w = __builtin_bswap32(function.words[i]);
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 0x3F;
        const int64_t branch_target = int64_t(i) + 1 + int16_t(w & 0xFFFF);
        const bool branch = (op == 1 && (rt <= 3 || (rt >= 0x10 && rt <= 0x13))) || (op >= 4 && op <= 7) ||
                            (op >= 0x14 && op <= 0x17) || (op == 0x11 && rs == 8);
        if (branch) {
            skips[i] = 1;
            const bool link = op == 1 && rt >= 0x10;
            if (link) {
                after_call[i + 1] = 1;
            } else {
                slot_target[i + 1] = index_of(branch_target);
            }
        } else if (op == 2) {
            const uint32_t vram = function.vram + uint32_t(4 * i);
            const uint32_t target = ((vram + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
            slot_target[i + 1] = index_of((int64_t(target) - int64_t(function.vram)) / 4);
        } else if (op == 3 || (op == 0 && funct == 9)) {
            after_call[i + 1] = 1;
        } else if (op == 0 && funct == 8) {
            if (rs != 31) {
                return std::vector<uint64_t>(n + 1, 0);
            }
            ends[i + 1] = 1;
        }
    }
    // What an instruction leaves of the values known before it.
    const auto step = [](uint32_t w, uint64_t known) -> uint64_t {
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, funct = w & 0x3F;
        const auto set = [&](uint64_t location, bool narrow) {
            known = narrow ? (known | location) : (known & ~location);
            return (known & ~zero) | zero;
        };
        const uint64_t RS = uint64_t{1} << rs, RT = uint64_t{1} << rt, RD = uint64_t{1} << rd;
        if (op == 0) {
            if (funct <= 7 && funct != 1 && funct != 5) { // sll, srl, sra and by register
                return set(RD, true);
            }
            if (funct == 8 || funct == 0x0F) { // jr, sync
                return known;
            }
            if (funct == 0x10 || funct == 0x12) { // mfhi, mflo
                return set(RD, (known & (funct == 0x10 ? hi : lo)) != 0);
            }
            if (funct == 0x11 || funct == 0x13) { // mthi, mtlo
                return set(funct == 0x11 ? hi : lo, (known & RS) != 0);
            }
            if (funct >= 0x18 && funct <= 0x1F) { // mult .. divu 32-bit, dmult .. ddivu not
                return set(hi | lo, funct <= 0x1B);
            }
            if ((funct >= 0x20 && funct <= 0x23) || funct == 0x2A || funct == 0x2B) { // add .. subu, slt, sltu
                return set(RD, true);
            }
            if (funct >= 0x24 && funct <= 0x27) { // and, or, xor, nor
                return set(RD, (known & RS) != 0 && (known & RT) != 0);
            }
            if (funct == 0x14 || (funct >= 0x16 && funct <= 0x17) || (funct >= 0x2C && funct <= 0x2F) ||
                funct == 0x38 || (funct >= 0x3A && funct <= 0x3C) || funct >= 0x3E) { // 64-bit shifts and sums
                return set(RD, false);
            }
            return zero;
        }
        if (op == 1) {
            return rt <= 3 ? known : zero; // branches; the linking ones are calls, traps unknown
        }
        if (op == 2 || (op >= 4 && op <= 7) || (op >= 0x14 && op <= 0x17) || op == 0x2F) { // j, branches, cache
            return known;
        }
        if ((op >= 0x08 && op <= 0x0C) || op == 0x0F) { // addi .. andi, lui
            return set(RT, true);
        }
        if (op == 0x0D || op == 0x0E) { // ori, xori
            return set(RT, (known & RS) != 0);
        }
        if (op == 0x11) {
            if (rs == 0 || rs == 2) { // mfc1, cfc1
                return set(RT, true);
            }
            if (rs == 1) { // dmfc1
                return set(RT, false);
            }
            return rs == 4 || rs == 5 || rs == 6 || rs == 8 || rs >= 0x10 ? known : zero;
        }
        if (op == 0x20 || op == 0x21 || op == 0x23 || op == 0x24 || op == 0x25) { // lb, lh, lw, lbu, lhu
            return set(RT, true);
        }
        if (op == 0x18 || op == 0x19 || op == 0x1A || op == 0x1B || op == 0x22 || op == 0x26 || op == 0x27 ||
            op == 0x30 || op == 0x34 || op == 0x37 || op == 0x38 || op == 0x3C) { // 64-bit, merged or linked loads
            return set(RT, false);
        }
        if ((op >= 0x28 && op <= 0x2E) || op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D || op == 0x3F) {
            return known; // stores, float loads and stores
        }
        return zero;
    };
    thread_local std::vector<size_t> work;
    work.assign(1, 0);
    if (n > 0) {
        state[0] = zero;
        reached[0] = 1;
    }
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const uint64_t out = after_call[i] ? zero : step(__builtin_bswap32(function.words[i]), state[i]);
        const size_t next[3] = {ends[i] ? n : i + 1, slot_target[i], skips[i] ? i + 2 : n};
        for (const size_t j : next) {
            if (j >= n) {
                continue;
            }
            const uint64_t met = reached[j] ? (state[j] & out) : out;
            if (!reached[j] || met != state[j]) {
                state[j] = met;
                reached[j] = 1;
                work.push_back(j);
            }
        }
    }
    return state;
}

} // namespace

void LiveGenerator::plan_registers(const Function& function) {
    auto& st = *state_;
    st.planned_pins = choose_pinned_registers(function);
    // A label's jumps leave the upper halves of both kinds of location as they are.
    st.planned_dead = overwritten_before_use(function);
    st.planned_unread = st.planned_dead;
    const std::vector<uint64_t> narrow = known_32_bit_values(function);
    for (size_t i = 0; i < st.planned_dead.size() && i < narrow.size(); ++i) {
        st.planned_dead[i] |= narrow[i];
    }
    st.planned_vram = function.vram;
}

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs,
                             bool tag_reference_relocs) {
    // The walk's C text has no use here: it goes to a stream without a buffer, which
    // drops it without formatting costs piling up in memory.
    (void)output;
    std::ostream discarded(nullptr);
    if (function_index < context.functions.size()) {
        generator.plan_registers(context.functions[function_index]);
    }
    return recompile_function_custom(generator, context, function_index, discarded, static_funcs, tag_reference_relocs);
}

#define OPS                                                                                                            \
    Ops ops { inputs_, *state_, errored_ }
#define REFUSE()                                                                                                       \
    do {                                                                                                               \
        errored_ = true;                                                                                               \
        return;                                                                                                        \
    } while (0)

void LiveGenerator::emit_function_start(const std::string& function_name, size_t function_index) const {
    auto& st = *state_;
    if (function_index >= st.function_labels.size() || st.function_open) {
        REFUSE();
    }
    st.function_name = function_name;
    st.function_open = true;
    st.emitter.bind(st.function_labels[function_index]);
    st.function_started[function_index] = true;
    st.emitter.enter_function();
    st.pins.clear();
    for (size_t i = 0; i < st.planned_pins.size(); ++i) {
        st.pins.slot_of[st.planned_pins[i]] = int8_t(i);
        st.pins.guests.push_back(st.planned_pins[i]);
    }
    st.planned_pins.clear();
    st.dead = std::move(st.planned_dead);
    st.planned_dead.clear();
    st.unread = std::move(st.planned_unread);
    st.planned_unread.clear();
    st.function_vram = st.planned_vram;
    if (auto it = inputs_.entry_hooks.find(function_index); it != inputs_.entry_hooks.end()) {
        if (inputs_.run_hook == nullptr) {
            REFUSE();
        }
        OPS;
        ops.pass_rdram_ctx();
        ops.a().mov(Arg2, static_cast<uint64_t>(it->second));
        ops.call(reinterpret_cast<const void*>(inputs_.run_hook));
    }
}

void LiveGenerator::emit_function_end() const {
    auto& st = *state_;
    for (const auto& [name, label] : st.labels) {
        if (!label.bound) {
            errored_ = true; // a goto to a label this function never defines
        }
    }
    for (size_t s = 0; s < st.switch_label_names.size(); ++s) {
        std::vector<asmjit::Label> resolved;
        bool complete = true;
        for (const std::string& name : st.switch_label_names[s]) {
            auto it = st.labels.find(name);
            if (it == st.labels.end() || !it->second.bound) {
                errored_ = true;
                complete = false;
                break;
            }
            resolved.push_back(it->second.label);
        }
        if (complete) {
            st.unlinked_jump_tables.emplace_back(std::move(resolved), std::move(st.switch_tables[s]));
        }
    }
    if (st.open_branch) {
        errored_ = true;
        st.open_branch.reset();
    }
    st.switch_label_names.clear();
    st.switch_tables.clear();
    st.labels.clear();
    st.pins.clear();
    st.dead.clear();
    st.unread.clear();
    st.function_open = false;
}

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput out;
    auto& st = *state_;
    if (errored_ || st.function_open) {
        return out;
    }
    for (size_t index : st.inner_calls) {
        if (!st.function_started[index]) {
            return out;
        }
    }
    auto& a = st.emitter.a();
    for (const auto& err : st.switch_errors) {
        auto name = std::make_unique<char[]>(err.function_name.size() + 1);
        std::copy(err.function_name.begin(), err.function_name.end(), name.get());
        name[err.function_name.size()] = '\0';
        st.emitter.bind(err.check_failed);
        a.mov(Arg0, reinterpret_cast<uint64_t>(name.get()));
        a.mov(Arg1.r32(), err.instruction_vram);
        a.mov(Arg2.r32(), err.table_vram);
        st.emitter.call(reinterpret_cast<const void*>(inputs_.switch_error));
        a.jmp(st.shared_return);
        out.name_strings.push_back(std::move(name));
    }
    st.emitter.bind(st.shared_return);
    st.emitter.leave_function();

    std::optional<jitcore::CodeBlock> block = st.emitter.finish();
    if (!block) {
        out.name_strings.clear();
        return out;
    }
    out.store_ = std::make_unique<LiveCodeStore>();
    out.code = block->data();
    out.code_size = block->size();
    out.functions.resize(st.function_labels.size(), nullptr);
    for (size_t i = 0; i < st.function_labels.size(); ++i) {
        if (st.function_started[i]) {
            out.functions[i] =
                reinterpret_cast<recomp_func_ptr>(st.emitter.label_address(*block, st.function_labels[i]));
        }
    }
    for (const auto& [details, call] : st.reference_jumps) {
        out.reference_symbol_jumps.emplace_back(details, st.emitter.slot_address(*block, call));
    }
    for (const auto& [index, call] : st.import_jumps) {
        out.import_symbol_jumps.emplace(index, st.emitter.slot_address(*block, call));
    }
    for (auto& [labels, table] : st.unlinked_jump_tables) {
        for (size_t i = 0; i < labels.size(); ++i) {
            table[i] = st.emitter.label_address(*block, labels[i]);
        }
        out.jump_tables.push_back(std::move(table));
    }
    out.store_->block = std::move(*block);
    out.good = true;
    st.inner_calls.clear();
    st.unlinked_jump_tables.clear();
    st.reference_jumps.clear();
    st.import_jumps.clear();
    st.switch_errors.clear();
    errored_ = false;
    return out;
}

// ---- Calls ---------------------------------------------------------------------------

void LiveGenerator::emit_function_entry(const std::string&, uint32_t vram) const {
    OPS;
    ops.use_context();
    ops.a().xor_(Arg0.r32(), Arg0.r32());
    ops.a().mov(Arg1.r32(), vram);
    ops.call(reinterpret_cast<const void*>(&recomp_enter_function));
}

void LiveGenerator::emit_function_exit() const {
    OPS;
    ops.use_context();
    ops.call(reinterpret_cast<const void*>(&recomp_exit_function));
}

void LiveGenerator::emit_return(const Context&, size_t function_index) const {
    OPS;
    ops.use_context();
    if (auto it = inputs_.return_hooks.find(function_index); it != inputs_.return_hooks.end()) {
        if (inputs_.run_hook == nullptr) {
            REFUSE();
        }
        ops.pass_rdram_ctx();
        ops.a().mov(Arg2, static_cast<uint64_t>(it->second));
        ops.call(reinterpret_cast<const void*>(inputs_.run_hook));
    }
    state_->emitter.leave_function();
    state_->pins.reachable = false;
}

void LiveGenerator::emit_function_call_lookup(uint32_t vram) const {
    if (inputs_.get_function == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0.r32(), vram);
    ops.call(reinterpret_cast<const void*>(inputs_.get_function));
    ops.a().mov(R3, R0);
    ops.pass_rdram_ctx();
    ops.a().call(R3);
}

void LiveGenerator::emit_function_call_by_register(int reg) const {
    if (inputs_.get_function == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0.r32(), ctx_d(gpr_offset(reg)));
    ops.call(reinterpret_cast<const void*>(inputs_.get_function));
    ops.a().mov(R3, R0);
    ops.pass_rdram_ctx();
    ops.a().call(R3);
}

void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    auto& st = *state_;
    if (function_index >= st.function_labels.size()) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.pass_rdram_ctx();
    ops.a().call(st.function_labels[function_index]);
    st.inner_calls.push_back(function_index);
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    OPS;
    ops.use_context();
    ops.pass_rdram_ctx();
    if (section_index == ImportSection) {
        state_->import_jumps.emplace_back(symbol_index, state_->emitter.call_patchable(~uint64_t{0}));
    } else {
        state_->reference_jumps.emplace_back(ReferenceJumpDetails{section_index, target_section_offset},
                                             state_->emitter.call_patchable(~uint64_t{0} - 1));
    }
}

void LiveGenerator::emit_named_function_call(const std::string&) const { errored_ = true; }

// ---- Labels, branches and switches ---------------------------------------------------

void LiveGenerator::emit_label(const std::string& label_name) const {
    auto& st = *state_;
    auto [it, inserted] = st.labels.try_emplace(label_name);
    if (inserted) {
        it->second.label = st.emitter.new_label();
    }
    if (!it->second.bound) {
        OPS;
        ops.join(label_name);
        st.emitter.bind(it->second.label);
        it->second.bound = true;
    }
    // A second definition of a name keeps the first position.
}

void LiveGenerator::emit_goto(const std::string& target) const {
    auto& st = *state_;
    auto [it, inserted] = st.labels.try_emplace(target);
    if (inserted) {
        it->second.label = st.emitter.new_label();
    }
    OPS;
    ops.before_jump(target);
    st.emitter.jump(it->second.label);
    st.pins.reachable = false;
}

void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& c) const {
    auto& st = *state_;
    const auto t0 = op.operands.operand_operations[0];
    const auto t1 = op.operands.operand_operations[1];
    if (st.open_branch || (t0 != UnaryOpType::None && t0 != UnaryOpType::ToS64) || t1 != UnaryOpType::None ||
        is_u32l(op.operands.operands[0]) || is_u32l(op.operands.operands[1]) || c.reloc_type != 0) {
        REFUSE();
    }
    OPS;
    // The skip keeps 32-bit values as they are: only this jump reaches the end of
    // the block, whose taken path leaves by a jump of its own.
    ops.use_host_registers();
    st.branch_narrow = st.pins.narrow;
    st.branch_dirty = st.pins.dirty;
    st.branch_lo_holds_product = st.pins.lo_holds_product;
    st.branch_hi_pending = st.pins.hi_pending;
    st.branch_hi_copies = st.pins.hi_copies;
    const bool is_signed = t0 == UnaryOpType::ToS64;
    const Operand in0 = op.operands.operands[0], in1 = op.operands.operands[1];
    x86::Gp left;
    asmjit::Operand right;
    if (ops.narrow_source(in0, c) && ops.narrow_source(in1, c)) {
        // Sign extension keeps both orders of 32-bit values.
        int location = 0;
        if (const auto h = ops.host(in0, c, location)) {
            left = h->r32();
        } else if (ops.load32(R0, in0, c)) {
            left = R0.r32();
        } else {
            REFUSE();
        }
        right = ops.source32(in1, c, R1);
    } else {
        if (!ops.register64(left, in0, c, R0)) {
            REFUSE();
        }
        right = ops.source64(in1, c, R1);
    }
    const asmjit::Label skip = st.emitter.new_label();
    auto& a = ops.a();
    // The jump skips the block, so it takes the inverse condition.
    const auto cmp = op.comparison;
    using x86::CondCode;
    CondCode cc;
    if (cmp == BinaryOpType::Equal) {
        cc = CondCode::kNE;
    } else if (cmp == BinaryOpType::NotEqual) {
        cc = CondCode::kE;
    } else if (cmp == BinaryOpType::Less) {
        cc = is_signed ? CondCode::kGE : CondCode::kAE;
    } else if (cmp == BinaryOpType::LessEq) {
        cc = is_signed ? CondCode::kG : CondCode::kA;
    } else if (cmp == BinaryOpType::Greater) {
        cc = is_signed ? CondCode::kLE : CondCode::kBE;
    } else if (cmp == BinaryOpType::GreaterEq) {
        cc = is_signed ? CondCode::kL : CondCode::kB;
    } else {
        REFUSE();
    }
    a.emit(x86::Inst::kIdCmp, left, right);
    a.j(cc, skip);
    st.open_branch = skip;
}

void LiveGenerator::emit_branch_close() const {
    auto& st = *state_;
    if (!st.open_branch) {
        REFUSE();
    }
    OPS;
    PinnedRegisters& p = st.pins;
    if (p.reachable) {
        // The block falls through as well: both ways meet with full values.
        ops.before_jump();
        const asmjit::Label meet = st.emitter.new_label();
        st.emitter.jump(meet);
        st.emitter.bind(*st.open_branch);
        p.narrow = st.branch_narrow;
        p.hi_pending = st.branch_hi_pending;
        ops.widen_all();
        st.emitter.bind(meet);
        p.dirty = p.all();
        p.lo_holds_product = false;
        p.hi_pending = false;
        p.hi_copies = 0;
    } else {
        // Only the skip gets here: the state is the branch's.
        st.emitter.bind(*st.open_branch);
        p.narrow = st.branch_narrow;
        p.dirty = st.branch_dirty;
        p.lo_holds_product = st.branch_lo_holds_product;
        p.hi_pending = st.branch_hi_pending;
        p.hi_copies = st.branch_hi_copies;
    }
    p.in_host = true;
    p.reachable = true;
    ++p.epoch;
    st.open_branch.reset();
}

void LiveGenerator::emit_switch(const Context& context, const JumpTable& jtbl, int reg) const {
    auto& st = *state_;
    if (inputs_.switch_error == nullptr || jtbl.section_index >= context.sections.size() || jtbl.entries.empty()) {
        REFUSE();
    }
    std::vector<std::string> names;
    names.reserve(jtbl.entries.size());
    for (uint32_t target : jtbl.entries) {
        names.push_back(fmt::format("L_{:08X}", target));
    }
    st.switch_label_names.push_back(std::move(names));
    auto table = std::make_unique<void*[]>(jtbl.entries.size());
    OPS;
    auto& a = ops.a();
    ops.before_jump();
    ops.load_gpr(R0, reg);
    const Section& section = context.sections[jtbl.section_index];
    if (section.relocatable) {
        size_t index = jtbl.section_index;
        if (!inputs_.section_remap.empty()) {
            if (index >= inputs_.section_remap.size()) {
                REFUSE();
            }
            index = inputs_.section_remap[index];
        }
        a.mov(R1, reinterpret_cast<uint64_t>(inputs_.local_section_addresses + index));
        a.movsxd(R1, x86::dword_ptr(R1));
        if (jtbl.vram != section.ram) {
            a.add(R1, static_cast<int32_t>(jtbl.vram - section.ram));
        }
        a.sub(R0, R1);
    } else {
        a.mov(R1, static_cast<int64_t>(static_cast<int32_t>(jtbl.vram)));
        a.sub(R0, R1);
    }
    a.mov(R1, static_cast<uint64_t>(jtbl.entries.size()) * 4);
    a.cmp(R0, R1);
    const asmjit::Label failed = st.emitter.new_label();
    const asmjit::Label in_range = st.emitter.new_label();
    a.jb(in_range);
    // The error report ends the function: the context gets the registers first.
    ops.store_pins(st.pins.dirty);
    a.jmp(failed);
    st.emitter.bind(in_range);
    st.switch_errors.push_back({jtbl.jr_vram, jtbl.vram, failed, st.function_name});
    a.add(R0, R0);
    a.mov(R1, reinterpret_cast<uint64_t>(table.get()));
    a.jmp(x86::qword_ptr(R1, R0));
    st.pins.reachable = false;
    st.switch_tables.push_back(std::move(table));
}

void LiveGenerator::emit_case(int, const std::string&) const {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) const {}
void LiveGenerator::emit_switch_close() const {}
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, int) const {}
void LiveGenerator::emit_check_fr(int) const {}
void LiveGenerator::emit_check_nan(int, bool) const {}
void LiveGenerator::emit_comment(const std::string&) const {}

// ---- Coprocessor control, multiply/divide, traps -------------------------------------

void LiveGenerator::emit_cop0_status_read(int reg) const {
    if (reg == 0) {
        return;
    }
    if (inputs_.cop0_status_read == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0, S1);
    ops.call(reinterpret_cast<const void*>(inputs_.cop0_status_read));
    ops.a().movsxd(R0, R0.r32());
    ops.a().mov(ctx_q(gpr_offset(reg)), R0);
}

void LiveGenerator::emit_cop0_status_write(int reg) const {
    if (inputs_.cop0_status_write == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0, S1);
    if (reg == 0) {
        ops.a().xor_(Arg1.r32(), Arg1.r32());
    } else {
        ops.a().mov(Arg1, ctx_q(gpr_offset(reg)));
    }
    ops.call(reinterpret_cast<const void*>(inputs_.cop0_status_write));
}

void LiveGenerator::emit_cop1_cs_read(int reg) const {
    if (reg == 0) {
        return;
    }
    OPS;
    ops.use_context();
    ops.call(reinterpret_cast<const void*>(&live_get_cop1_cs));
    ops.a().movsxd(R0, R0.r32());
    ops.a().mov(ctx_q(gpr_offset(reg)), R0);
}

void LiveGenerator::emit_cop1_cs_write(int reg) const {
    OPS;
    ops.use_context();
    if (reg == 0) {
        ops.a().xor_(Arg0.r32(), Arg0.r32());
    } else {
        ops.a().mov(Arg0, ctx_q(gpr_offset(reg)));
    }
    ops.call(reinterpret_cast<const void*>(&live_set_cop1_cs));
}

void LiveGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) const {
    OPS;
    auto& a = ops.a();
    const void* helper = nullptr;
    switch (instr_id) {
    case InstrId::cpu_mult:
    case InstrId::cpu_multu: {
        const bool is_signed = instr_id == InstrId::cpu_mult;
        ops.use_host_registers();
        InstructionContext regs;
        regs.rs = reg1;
        regs.rt = reg2;
        for (int i = 0; i < 2; ++i) {
            const x86::Gp dst = i == 0 ? S4 : R1;
            ops.load32(dst, i == 0 ? Operand::Rs : Operand::Rt, regs); // zero-extended
            if (is_signed) {
                a.movsxd(dst, dst.r32());
            }
        }
        // The low 64 bits of a 32 x 32 product, signed or not, in LO's register: LO is
        // its low word and HI its high one, each 32 bits wide. HI is left there until
        // something needs it in its own register.
        a.imul(S4, R1);
        PinnedRegisters& p = state_->pins;
        p.narrow |= Ops::bit(PinnedRegisters::hi_location) | Ops::bit(PinnedRegisters::lo_location);
        ops.written(PinnedRegisters::hi_location);
        p.lo_holds_product = true;
        p.hi_pending = true;
        return;
    }
    case InstrId::cpu_dmult:
        helper = reinterpret_cast<const void*>(&live_dmult);
        break;
    case InstrId::cpu_dmultu:
        helper = reinterpret_cast<const void*>(&live_dmultu);
        break;
    case InstrId::cpu_div:
        helper = reinterpret_cast<const void*>(&live_div);
        break;
    case InstrId::cpu_divu:
        helper = reinterpret_cast<const void*>(&live_divu);
        break;
    case InstrId::cpu_ddiv:
        helper = reinterpret_cast<const void*>(&live_ddiv);
        break;
    case InstrId::cpu_ddivu:
        helper = reinterpret_cast<const void*>(&live_ddivu);
        break;
    default:
        return;
    }
    // The helpers give the console's results for division by zero and for the
    // most negative value divided by -1, where a host divide would trap.
    ops.use_context();
    for (int i = 0; i < 2; ++i) {
        const x86::Gp dst = i == 0 ? Arg0 : Arg1;
        const int n = i == 0 ? reg1 : reg2;
        if (n == 0) {
            a.xor_(dst.r32(), dst.r32());
        } else {
            a.mov(dst, ctx_q(gpr_offset(n)));
        }
    }
    a.lea(Arg2, ctx_q(lo_offset));
    a.lea(Arg3, ctx_q(hi_offset));
    ops.call(helper);
    ops.written(PinnedRegisters::hi_location);
    a.mov(S4, ctx_q(lo_offset));
    a.mov(S3, ctx_q(hi_offset));
    state_->pins.narrow &= ~(Ops::bit(PinnedRegisters::hi_location) | Ops::bit(PinnedRegisters::lo_location));
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    if (inputs_.syscall_handler == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.pass_rdram_ctx();
    ops.a().mov(Arg2.r32(), instr_vram);
    ops.call(reinterpret_cast<const void*>(inputs_.syscall_handler));
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    if (inputs_.do_break == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0.r32(), instr_vram);
    ops.call(reinterpret_cast<const void*>(inputs_.do_break));
}

void LiveGenerator::emit_pause_self() const {
    if (inputs_.pause_self == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.a().mov(Arg0, S0);
    ops.call(reinterpret_cast<const void*>(inputs_.pause_self));
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    if (inputs_.trigger_event == nullptr) {
        REFUSE();
    }
    OPS;
    ops.use_context();
    ops.pass_rdram_ctx();
    ops.a().mov(Arg2.r32(), inputs_.base_event_index + event_index);
    ops.call(reinterpret_cast<const void*>(inputs_.trigger_event));
}

// ---- Table-driven operations ---------------------------------------------------------

void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& c) const {
    if (is_gpr(op.output) && operand_register(op.output, c) == 0) {
        return;
    }
    if (is_u32l(op.output) && is_u32l(op.input)) {
        REFUSE();
    }
    OPS;
    auto& a = ops.a();
    ops.use_host_registers();
    if (c.reloc_type != 0) {
        if (op.operation != UnaryOpType::Lui || op.input != Operand::ImmU16 || c.reloc_type != R_MIPS_HI16) {
            REFUSE();
        }
        ops.load_reloc_address(R0, c);
        a.movsx(R1, R0.r16());
        a.sub(R0, R1);
        if (!ops.store(op.output, R0, c)) {
            REFUSE();
        }
        return;
    }
    const auto int_result = [&](const void* helper, bool wide) {
        ops.use_context();
        if (!ops.load_float(FR0, op.input, c)) {
            return false;
        }
        ops.call(helper);
        if (!wide) {
            a.movsxd(R0, R0.r32());
        }
        return ops.store(op.output, R0, c);
    };
    const auto fp_result = [&](auto&& emit) {
        emit();
        return ops.store_float(op.output, FR0, c);
    };
    if (int location = 0; op.operation == UnaryOpType::None && op.input == Operand::Hi && state_->pins.hi_pending &&
                          ops.host(op.output, c, location) && location < 32) {
        // mfhi of a product: its upper half, HI's own register left as it is.
        const x86::Gp d = *ops.pin(location);
        a.mov(d, S4);
        a.shr(d, 32);
        ops.store32(op.output, d, c);
        state_->pins.hi_copies |= 1u << location;
        return;
    }
    const x86::Gp d = ops.result_register(op.output, Operand::Zero, c);
    bool ok = true;
    switch (op.operation) {
    case UnaryOpType::None: {
        if (ops.narrow_source(op.input, c)) { // a move keeps a 32-bit value 32 bits wide
            ok = ops.load32(d, op.input, c) && ops.store32(op.output, d, c);
        } else {
            ok = ops.load(d, op.input, c) && ops.store(op.output, d, c);
        }
        int location = 0;
        if (op.input == Operand::Hi && state_->pins.lo_holds_product && ops.host(op.output, c, location) &&
            location < 32) {
            state_->pins.hi_copies |= 1u << location;
        }
        break;
    }
    case UnaryOpType::ToS32:
    case UnaryOpType::ToInt32:
        ok = ops.load32(d, op.input, c) && ops.store32(op.output, d, c);
        break;
    case UnaryOpType::Lui:
        if (op.input != Operand::ImmU16 && op.input != Operand::ImmS16) {
            REFUSE();
        }
        a.mov(R0, static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(c.imm16) << 16)));
        ok = ops.store(op.output, R0, c);
        break;
    case UnaryOpType::NegS:
    case UnaryOpType::AbsS:
        ok = ops.load(R0, op.input, c);
        if (op.operation == UnaryOpType::NegS) {
            a.xor_(R0.r32(), static_cast<int32_t>(0x80000000u));
        } else {
            a.and_(R0.r32(), 0x7FFFFFFF);
        }
        ok = ok && ops.store(op.output, R0, c);
        break;
    case UnaryOpType::NegD:
    case UnaryOpType::AbsD:
        ok = ops.load(R0, op.input, c);
        if (op.operation == UnaryOpType::NegD) {
            a.btc(R0, 63);
        } else {
            a.btr(R0, 63);
        }
        ok = ok && ops.store(op.output, R0, c);
        break;
    case UnaryOpType::SqrtS:
        ok = ops.load_float(FR1, op.input, c) && fp_result([&] { a.sqrtss(FR0, FR1); });
        break;
    case UnaryOpType::SqrtD:
        ok = ops.load_float(FR1, op.input, c) && fp_result([&] { a.sqrtsd(FR0, FR1); });
        break;
    case UnaryOpType::CvtSW:
    case UnaryOpType::CvtDW:
        ok = ops.load(R0, op.input, c);
        a.xorps(FR0, FR0);
        if (op.operation == UnaryOpType::CvtSW) {
            a.cvtsi2ss(FR0, R0.r32());
        } else {
            a.cvtsi2sd(FR0, R0.r32());
        }
        ok = ok && ops.store_float(op.output, FR0, c);
        break;
    case UnaryOpType::CvtSL:
    case UnaryOpType::CvtDL:
        ok = ops.load(R0, op.input, c);
        a.xorps(FR0, FR0);
        if (op.operation == UnaryOpType::CvtSL) {
            a.cvtsi2ss(FR0, R0);
        } else {
            a.cvtsi2sd(FR0, R0);
        }
        ok = ok && ops.store_float(op.output, FR0, c);
        break;
    case UnaryOpType::CvtDS:
        ok = ops.load_float(FR1, op.input, c) && fp_result([&] { a.cvtss2sd(FR0, FR1); });
        break;
    case UnaryOpType::CvtSD:
        ok = ops.load_float(FR1, op.input, c) && fp_result([&] { a.cvtsd2ss(FR0, FR1); });
        break;
#define CONVERSION(TYPE, helper, wide)                                                                                 \
    case UnaryOpType::TYPE:                                                                                            \
        ok = int_result(reinterpret_cast<const void*>(&helper), wide);                                                 \
        break;
        CONVERSION(TruncWS, live_trunc_w_s, false)
        CONVERSION(TruncWD, live_trunc_w_d, false)
        CONVERSION(TruncLS, live_trunc_l_s, true)
        CONVERSION(TruncLD, live_trunc_l_d, true)
        CONVERSION(CvtWS, live_cvt_w_s, false)
        CONVERSION(CvtWD, live_cvt_w_d, false)
        CONVERSION(CvtLS, live_cvt_l_s, true)
        CONVERSION(CvtLD, live_cvt_l_d, true)
        CONVERSION(RoundWS, live_round_w_s, false)
        CONVERSION(RoundWD, live_round_w_d, false)
        CONVERSION(RoundLS, live_round_l_s, true)
        CONVERSION(RoundLD, live_round_l_d, true)
        CONVERSION(CeilWS, live_ceil_w_s, false)
        CONVERSION(CeilWD, live_ceil_w_d, false)
        CONVERSION(CeilLS, live_ceil_l_s, true)
        CONVERSION(CeilLD, live_ceil_l_d, true)
        CONVERSION(FloorWS, live_floor_w_s, false)
        CONVERSION(FloorWD, live_floor_w_d, false)
        CONVERSION(FloorLS, live_floor_l_s, true)
        CONVERSION(FloorLD, live_floor_l_d, true)
#undef CONVERSION
    case UnaryOpType::ToU32:
    case UnaryOpType::ToS64:
    case UnaryOpType::ToU64:
    case UnaryOpType::Mask5:
    case UnaryOpType::Mask6:
    case UnaryOpType::Count:
        ok = false;
        break;
    }
    if (!ok) {
        errored_ = true;
    }
}

namespace {
bool is_load(BinaryOpType t) { return t >= BinaryOpType::LD && t <= BinaryOpType::LWR; }
} // namespace

void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& c) const {
    if (is_gpr(op.output) && operand_register(op.output, c) == 0) {
        return;
    }
    Operand in0 = op.operands.operands[0];
    Operand in1 = op.operands.operands[1];
    if (is_u32l(in0) || is_u32l(in1) || (is_u32l(op.output) && op.type != BinaryOpType::LW)) {
        REFUSE();
    }
    const auto t0 = op.operands.operand_operations[0];
    const auto t1 = op.operands.operand_operations[1];
    if ((t0 != UnaryOpType::None && t0 != UnaryOpType::ToU32 && t0 != UnaryOpType::ToS64 && t0 != UnaryOpType::ToU64) ||
        (t1 != UnaryOpType::None && t1 != UnaryOpType::ToS64 && t1 != UnaryOpType::ToU64 && t1 != UnaryOpType::Mask5 &&
         t1 != UnaryOpType::Mask6)) {
        REFUSE();
    }
    OPS;
    auto& a = ops.a();
    const bool is_signed = t0 == UnaryOpType::ToS64;
    if (op.type == BinaryOpType::LDL || op.type == BinaryOpType::LDR || op.type == BinaryOpType::LWL ||
        op.type == BinaryOpType::LWR) {
        ops.use_context(); // through a run-time routine
    } else {
        ops.use_host_registers();
    }

    // Float arithmetic and compares work on the context slots directly.
    const auto fp = [&](auto&& emit, bool is_double) {
        if (!ops.load_float(FR0, in0, c) || !ops.load_float(FR1, in1, c)) {
            return false;
        }
        emit();
        (void)is_double;
        return ops.store_float(op.output, FR0, c);
    };
    const auto fcmp = [&](bool is_double, int kind) {
        // kind 0: equal, 1: less, 2: less or equal; NaN operands compare false.
        if (!ops.load_float(FR0, in0, c) || !ops.load_float(FR1, in1, c)) {
            return false;
        }
        const auto cmp = [&](const x86::Xmm& x, const x86::Xmm& y) { is_double ? a.ucomisd(x, y) : a.ucomiss(x, y); };
        if (kind == 0) {
            cmp(FR0, FR1);
            a.setnp(R0.r8());
            a.sete(R1.r8());
            a.and_(R0.r8(), R1.r8());
        } else {
            cmp(FR1, FR0); // b > a or b >= a, both false when unordered
            kind == 1 ? a.seta(R0.r8()) : a.setae(R0.r8());
        }
        a.movzx(R0.r32(), R0.r8());
        return ops.store(op.output, R0, c);
    };

    if (c.reloc_type != 0) {
        if (c.reloc_type != R_MIPS_LO16 || (in1 != Operand::ImmS16 && in1 != Operand::ImmU16) ||
            !(op.type == BinaryOpType::Add32 || op.type == BinaryOpType::Add64 || is_load(op.type))) {
            REFUSE();
        }
    }
    // The second source as an x86 operand; a relocated immediate is loaded into R1.
    const auto source_b = [&](bool wide) -> asmjit::Operand {
        if (c.reloc_type != 0) {
            ops.load_reloc_address(R1, c);
            a.movsx(R1, R1.r16());
            return wide ? asmjit::Operand(R1) : asmjit::Operand(R1.r32());
        }
        return wide ? ops.source64(in1, c, R1) : ops.source32(in1, c, R1);
    };
    const auto load_b = [&](const x86::Gp& dst) {
        if (c.reloc_type != 0) {
            ops.load_reloc_address(dst, c);
            a.movsx(dst, dst.r16());
            return true;
        }
        return ops.load(dst, in1, c);
    };
    // Bitwise operations and compares of two values that are each the sign extension
    // of their low 32 bits give the same result on those 32 bits.
    const bool narrow = c.reloc_type == 0 && ops.narrow_source(in0, c) && ops.narrow_source(in1, c);
    namespace Inst = x86::Inst;
    // Two-operand forms compute straight in the output's host register; a
    // commutative operation whose second source is the output takes its sources
    // the other way round.
    const bool commutative = op.type == BinaryOpType::Add32 || op.type == BinaryOpType::Add64 ||
                             op.type == BinaryOpType::And64 || op.type == BinaryOpType::Or64 ||
                             op.type == BinaryOpType::Xor64 || op.type == BinaryOpType::Nor64;
    if (commutative && c.reloc_type == 0 && is_gpr(in0) && is_gpr(in1) && is_gpr(op.output) &&
        operand_register(in1, c) == operand_register(op.output, c)) {
        std::swap(in0, in1);
    }
    const x86::Gp d = ops.result_register(op.output, in1, c);

    bool ok = true;
    switch (op.type) {
    case BinaryOpType::Add32:
    case BinaryOpType::Sub32: {
        const std::optional<Ops::Form> form = ops.linear_result(op.type, in0, in1, c, op.output);
        if (form && ops.multiply_form(op.output, *form, c)) {
            break;
        }
        ok = ops.load32(d, in0, c);
        a.emit(op.type == BinaryOpType::Add32 ? Inst::kIdAdd : Inst::kIdSub, d.r32(), source_b(false));
        ok = ok && ops.store32(op.output, d, c);
        ops.after_linear(op.output, form, c);
        break;
    }
    case BinaryOpType::Add64:
    case BinaryOpType::Sub64:
        ok = ops.load(d, in0, c);
        a.emit(op.type == BinaryOpType::Add64 ? Inst::kIdAdd : Inst::kIdSub, d, source_b(true));
        ok = ok && ops.store(op.output, d, c);
        break;
    case BinaryOpType::And64:
    case BinaryOpType::Or64:
    case BinaryOpType::Xor64:
    case BinaryOpType::Nor64: {
        const asmjit::InstId id = op.type == BinaryOpType::And64   ? Inst::kIdAnd
                                  : op.type == BinaryOpType::Xor64 ? Inst::kIdXor
                                                                   : Inst::kIdOr;
        if (narrow) {
            ok = ops.load32(d, in0, c);
            a.emit(id, d.r32(), source_b(false));
            if (op.type == BinaryOpType::Nor64) {
                a.not_(d.r32());
            }
            ok = ok && ops.store32(op.output, d, c);
        } else {
            ok = ops.load(d, in0, c);
            a.emit(id, d, source_b(true));
            if (op.type == BinaryOpType::Nor64) {
                a.not_(d);
            }
            ok = ok && ops.store(op.output, d, c);
        }
        break;
    }
    case BinaryOpType::Sll32:
    case BinaryOpType::Srl32:
    case BinaryOpType::Sra32:
    case BinaryOpType::Sll64:
    case BinaryOpType::Srl64:
    case BinaryOpType::Sra64: {
        const bool wide =
            op.type == BinaryOpType::Sll64 || op.type == BinaryOpType::Srl64 || op.type == BinaryOpType::Sra64;
        const asmjit::InstId id = op.type == BinaryOpType::Sll32 || op.type == BinaryOpType::Sll64   ? Inst::kIdShl
                                  : op.type == BinaryOpType::Srl32 || op.type == BinaryOpType::Srl64 ? Inst::kIdShr
                                                                                                     : Inst::kIdSar;
        // Host shifts take the count modulo the operand width, as MIPS does; a 32-bit
        // shift works on the low word and the result is its sign extension. The count
        // is read first, so the value may go straight into the output's register.
        int copy = 0;
        if ((op.type == BinaryOpType::Srl32 || op.type == BinaryOpType::Sra32) && in1 == Operand::Sa &&
            state_->pins.lo_holds_product && ops.host(in0, c, copy) && copy < 32 &&
            ((state_->pins.hi_copies >> copy) & 1)) {
            // A copy of HI shifted: bits 32 + sa up of the product, in 32 bits (HI's
            // sign bit is the product's bit 63, so the arithmetic form agrees too).
            const x86::Gp v = ops.result_register(op.output, Operand::Zero, c);
            a.mov(v, S4);
            a.emit(id, v, asmjit::Imm(32 + c.sa));
            ok = ops.store32(op.output, v, c);
            break;
        }
        const std::optional<Ops::Form> form =
            op.type == BinaryOpType::Sll32 ? ops.linear_result(op.type, in0, in1, c, op.output) : std::nullopt;
        if (form && ops.multiply_form(op.output, *form, c)) {
            break;
        }
        asmjit::Operand count;
        if (in1 == Operand::Sa || in1 == Operand::Sa32) {
            count = asmjit::Imm(in1 == Operand::Sa ? c.sa : c.sa + 32);
        } else {
            ok = ops.load(Arg3, in1, c);
            count = x86::cl;
        }
        const x86::Gp v = ops.result_register(op.output, Operand::Zero, c);
        ok = ok && (wide ? ops.load(v, in0, c) : ops.load32(v, in0, c));
        a.emit(id, wide ? v : v.r32(), count);
        ok = ok && (wide ? ops.store(op.output, v, c) : ops.store32(op.output, v, c));
        ops.after_linear(op.output, form, c);
        break;
    }
    case BinaryOpType::Equal:
    case BinaryOpType::NotEqual:
    case BinaryOpType::Less:
    case BinaryOpType::LessEq:
    case BinaryOpType::Greater:
    case BinaryOpType::GreaterEq:
        // Sign extension keeps both the signed and the unsigned order of 32-bit values.
        if (narrow) {
            ok = ops.load32(R0, in0, c);
            a.emit(Inst::kIdCmp, R0.r32(), source_b(false));
        } else {
            ok = ops.load(R0, in0, c);
            a.emit(Inst::kIdCmp, R0, source_b(true));
        }
        if (op.type == BinaryOpType::Equal) {
            a.sete(R0.r8());
        } else if (op.type == BinaryOpType::NotEqual) {
            a.setne(R0.r8());
        } else if (op.type == BinaryOpType::Less) {
            is_signed ? a.setl(R0.r8()) : a.setb(R0.r8());
        } else if (op.type == BinaryOpType::LessEq) {
            is_signed ? a.setle(R0.r8()) : a.setbe(R0.r8());
        } else if (op.type == BinaryOpType::Greater) {
            is_signed ? a.setg(R0.r8()) : a.seta(R0.r8());
        } else { // GreaterEq
            is_signed ? a.setge(R0.r8()) : a.setae(R0.r8());
        }
        a.movzx(R0.r32(), R0.r8());
        ok = ok && ops.store(op.output, R0, c);
        break;
    case BinaryOpType::AddS:
        ok = fp([&] { a.addss(FR0, FR1); }, false);
        break;
    case BinaryOpType::AddD:
        ok = fp([&] { a.addsd(FR0, FR1); }, true);
        break;
    case BinaryOpType::SubS:
        ok = fp([&] { a.subss(FR0, FR1); }, false);
        break;
    case BinaryOpType::SubD:
        ok = fp([&] { a.subsd(FR0, FR1); }, true);
        break;
    case BinaryOpType::MulS:
        ok = fp([&] { a.mulss(FR0, FR1); }, false);
        break;
    case BinaryOpType::MulD:
        ok = fp([&] { a.mulsd(FR0, FR1); }, true);
        break;
    case BinaryOpType::DivS:
        ok = fp([&] { a.divss(FR0, FR1); }, false);
        break;
    case BinaryOpType::DivD:
        ok = fp([&] { a.divsd(FR0, FR1); }, true);
        break;
    case BinaryOpType::EqualS:
        ok = fcmp(false, 0);
        break;
    case BinaryOpType::LessS:
        ok = fcmp(false, 1);
        break;
    case BinaryOpType::LessEqS:
        ok = fcmp(false, 2);
        break;
    case BinaryOpType::EqualD:
        ok = fcmp(true, 0);
        break;
    case BinaryOpType::LessD:
        ok = fcmp(true, 1);
        break;
    case BinaryOpType::LessEqD:
        ok = fcmp(true, 2);
        break;
    case BinaryOpType::LD:
    case BinaryOpType::LW:
    case BinaryOpType::LWU:
    case BinaryOpType::LH:
    case BinaryOpType::LHU:
    case BinaryOpType::LB:
    case BinaryOpType::LBU: {
        ok = ops.load32(R0, in0, c);
        if (const asmjit::Operand offset = source_b(false);
            !(offset.isImm() && offset.as<asmjit::Imm>().value() == 0)) {
            a.emit(Inst::kIdAdd, R0.r32(), offset);
        }
        const x86::Gp v = ops.result_register(op.output, Operand::Zero, c);
        if (op.type == BinaryOpType::LD) {
            a.mov(v, ops.guest(0, 8));
            a.rol(v, 32); // the word at the lower address is the upper half
        } else if (op.type == BinaryOpType::LW && !is_u32l(op.output)) {
            a.movsxd(v, ops.guest(0, 4));
        } else if (op.type == BinaryOpType::LW || op.type == BinaryOpType::LWU) {
            a.mov(v.r32(), ops.guest(0, 4));
        } else if (op.type == BinaryOpType::LH) {
            a.movsx(v, ops.guest(2, 2));
        } else if (op.type == BinaryOpType::LHU) {
            a.movzx(v.r32(), ops.guest(2, 2));
        } else if (op.type == BinaryOpType::LB) {
            a.movsx(v, ops.guest(3, 1));
        } else { // LBU
            a.movzx(v.r32(), ops.guest(3, 1));
        }
        ok = ok && ops.store(op.output, v, c);
        break;
    }
    case BinaryOpType::LDL:
    case BinaryOpType::LDR:
    case BinaryOpType::LWL:
    case BinaryOpType::LWR: {
        // The merge helpers of the static code: same results by construction.
        const void* helper = op.type == BinaryOpType::LDL   ? reinterpret_cast<const void*>(&do_ldl)
                             : op.type == BinaryOpType::LDR ? reinterpret_cast<const void*>(&do_ldr)
                             : op.type == BinaryOpType::LWL ? reinterpret_cast<const void*>(&do_lwl)
                                                            : reinterpret_cast<const void*>(&do_lwr);
        ok = ops.load(Arg3, in0, c) && load_b(Arg2) && ops.load(Arg1, op.output, c);
        a.mov(Arg0, S0);
        ops.call(helper);
        ok = ok && ops.store(op.output, R0, c);
        break;
    }
    case BinaryOpType::False:
        a.xor_(R0.r32(), R0.r32());
        ok = ops.store(op.output, R0, c);
        break;
    case BinaryOpType::True:
    case BinaryOpType::Count:
        ok = false;
        break;
    }
    if (!ok) {
        errored_ = true;
    }
}

void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& c) const {
    if (c.reloc_type != 0 && c.reloc_type != R_MIPS_LO16) {
        REFUSE();
    }
    OPS;
    auto& a = ops.a();
    if (op.type == StoreOpType::SDL || op.type == StoreOpType::SDR || op.type == StoreOpType::SWL ||
        op.type == StoreOpType::SWR) {
        ops.use_context(); // through a run-time routine
    } else {
        ops.use_host_registers();
    }
    // R0 = address, R1 = value.
    const auto offset_into = [&](const x86::Gp& dst) {
        if (c.reloc_type != 0) {
            ops.load_reloc_address(dst, c);
            a.movsx(dst, dst.r16());
        } else {
            a.mov(dst, static_cast<int64_t>(static_cast<int16_t>(c.imm16)));
        }
    };
    bool ok = true;
    switch (op.type) {
    case StoreOpType::SDL:
    case StoreOpType::SDR:
    case StoreOpType::SWL:
    case StoreOpType::SWR: {
        const void* helper = op.type == StoreOpType::SDL   ? reinterpret_cast<const void*>(&do_sdl)
                             : op.type == StoreOpType::SDR ? reinterpret_cast<const void*>(&do_sdr)
                             : op.type == StoreOpType::SWL ? reinterpret_cast<const void*>(&do_swl)
                                                           : reinterpret_cast<const void*>(&do_swr);
        ok = ops.load(Arg3, op.value, c) && ops.load(Arg2, Operand::Rs, c);
        offset_into(Arg1);
        a.mov(Arg0, S0);
        ops.call(helper);
        break;
    }
    case StoreOpType::SD:
    case StoreOpType::SDC1:
    case StoreOpType::SW:
    case StoreOpType::SWC1:
    case StoreOpType::SH:
    case StoreOpType::SB:
        ok = op.type == StoreOpType::SD || op.type == StoreOpType::SDC1 ? ops.load(R1, op.value, c)
                                                                        : ops.load32(R1, op.value, c);
        offset_into(R0);
        ops.add_gpr32(R0, c.rs);
        if (op.type == StoreOpType::SD || op.type == StoreOpType::SDC1) {
            a.rol(R1, 32);
            a.mov(ops.guest(0, 8), R1);
        } else if (op.type == StoreOpType::SW || op.type == StoreOpType::SWC1) {
            a.mov(ops.guest(0, 4), R1.r32());
        } else if (op.type == StoreOpType::SH) {
            a.mov(ops.guest(2, 2), R1.r16());
        } else { // SB
            a.mov(ops.guest(3, 1), R1.r8());
        }
        break;
    case StoreOpType::Count:
        ok = false;
        break;
    }
    if (!ok) {
        errored_ = true;
    }
}

} // namespace V64Ivivid
