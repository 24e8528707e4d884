// MIPS instruction words for the short runs of console code that fixtures carry (a
// mod's functions, a game function's body in the synthetic cartridge), so that each
// reads as its assembly rather than as numbers.
#pragma once

#include <cstdint>

namespace test_support::mips {

// Register numbers.
enum Reg : uint32_t {
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, sp = 29, ra = 31
};

constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}

constexpr uint32_t nop = 0;
constexpr uint32_t jr(Reg rs) { return rs << 21 | 0x08; }
// The target is filled by the jump's relocation.
constexpr uint32_t jal_relocated = 0x0C000000;
constexpr uint32_t lui(Reg rt, uint16_t imm) { return i_type(0x0F, 0, rt, imm); }
constexpr uint32_t addiu(Reg rt, Reg rs, int32_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr uint32_t xori(Reg rt, Reg rs, uint16_t imm) { return i_type(0x0E, rs, rt, imm); }
constexpr uint32_t lw(Reg rt, int32_t offset, Reg base) { return i_type(0x23, base, rt, offset); }
constexpr uint32_t sw(Reg rt, int32_t offset, Reg base) { return i_type(0x2B, base, rt, offset); }
constexpr uint32_t sb(Reg rt, int32_t offset, Reg base) { return i_type(0x28, base, rt, offset); }
// A branch over `words` instructions after its delay slot.
constexpr uint32_t bne(Reg rs, Reg rt, int32_t words) { return i_type(0x05, rs, rt, words); }

// The halves of an address as lui and a signed 16-bit offset make it.
constexpr uint16_t hi(uint32_t address) { return static_cast<uint16_t>((address + 0x8000) >> 16); }
constexpr int32_t lo(uint32_t address) { return static_cast<int16_t>(address & 0xFFFF); }

} // namespace test_support::mips
