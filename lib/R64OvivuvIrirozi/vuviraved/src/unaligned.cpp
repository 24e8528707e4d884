// The unaligned MIPS loads and stores. Memory is read through the big-endian view
// (the aligned word or doubleword that holds the address) and merged as the
// console merges it; 32-bit results are held sign-extended like every 32-bit value.
#include "recomp.h"

namespace {

// The 64-bit mask clears only the low two bits and leaves the upper half of the address intact:
// 0x80001006 becomes 0x80001004.
uint64_t aligned_word_address(gpr offset, gpr reg) { return (reg + offset) & ~uint64_t{3}; }
uint64_t aligned_dword_address(gpr offset, gpr reg) { return (reg + offset) & ~uint64_t{7}; }
// Big-endian byte index of the address inside its word / doubleword.
uint32_t word_index(gpr offset, gpr reg) { return static_cast<uint32_t>((reg + offset) & 3); }
uint32_t dword_index(gpr offset, gpr reg) { return static_cast<uint32_t>((reg + offset) & 7); }

// Bit 31 fills the upper half, so 0x80000000 becomes 0xFFFFFFFF80000000.
gpr sign_extend_32(uint32_t value) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value))); }

// Masks built in 64 bits so that a shift by the full width never happens in 32.
uint32_t low_bits_32(uint32_t bits) { return static_cast<uint32_t>((uint64_t{1} << bits) - 1); }
// A shift by 64 would be undefined, hence the separate case; a width of 0 gives an empty mask.
uint64_t low_bits_64(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

} // namespace

// Loads from the addressed byte to the end of its word into the top of the register and keeps the
// low bytes below. With memory 0x11223344, register 0xAABBCCDD and byte index 1, the shift is 8
// and the result 0x223344DD. Paired with do_lwr at the address plus 3, it assembles a full
// unaligned word.
gpr do_lwl(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg) {
    const uint32_t shift = 8 * word_index(offset, reg);
    const uint32_t mem = MEM_WU(0, aligned_word_address(offset, reg));
    const uint32_t kept = static_cast<uint32_t>(initial_value) & low_bits_32(shift);
    return sign_extend_32((mem << shift) | kept);
}

// The mirror of do_lwl: the bytes from the start of the word through the addressed one land at the
// bottom. The same values at index 1 shift by 16 and give 0xAABB1122.
gpr do_lwr(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg) {
    const uint32_t shift = 8 * (3 - word_index(offset, reg));
    const uint32_t mem = MEM_WU(0, aligned_word_address(offset, reg));
    const uint32_t kept = static_cast<uint32_t>(initial_value) & ~(0xFFFFFFFFu >> shift);
    return sign_extend_32((mem >> shift) | kept);
}

void do_swl(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    const uint32_t shift = 8 * word_index(offset, reg);
    const uint64_t address = aligned_word_address(offset, reg);
    const uint32_t mem = MEM_WU(0, address);
    // Marks the bytes to overwrite; the others are written back as read. Storing 0xAABBCCDD over
    // 0x11223344 at index 1 leaves 0x11AABBCC.
    const uint32_t stored_mask = 0xFFFFFFFFu >> shift;
    MEM_WU(0, address) = (mem & ~stored_mask) | ((static_cast<uint32_t>(value) >> shift) & stored_mask);
}

void do_swr(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    const uint32_t shift = 8 * (3 - word_index(offset, reg));
    const uint64_t address = aligned_word_address(offset, reg);
    const uint32_t mem = MEM_WU(0, address);
    // At index 1 the mask is 0xFFFF0000, so 0xAABBCCDD over 0x11223344 leaves 0xCCDD3344.
    const uint32_t stored_mask = 0xFFFFFFFFu << shift;
    MEM_WU(0, address) = (mem & ~stored_mask) | (static_cast<uint32_t>(value) << shift);
}

gpr do_ldl(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg) {
    const uint32_t shift = 8 * dword_index(offset, reg);
    const uint64_t mem = LD(0, aligned_dword_address(offset, reg));
    // No sign extension here, as the merge fills all 64 bits. At index 0 nothing of the old
    // register remains.
    return (mem << shift) | (initial_value & low_bits_64(shift));
}

gpr do_ldr(uint8_t* rdram, gpr initial_value, gpr offset, gpr reg) {
    const uint32_t shift = 8 * (7 - dword_index(offset, reg));
    const uint64_t mem = LD(0, aligned_dword_address(offset, reg));
    // At index 2 the shift is 40: three memory bytes fill the low 24 bits and the register keeps
    // its upper 40.
    return (mem >> shift) | (initial_value & ~(~uint64_t{0} >> shift));
}

void do_sdl(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    const uint32_t shift = 8 * dword_index(offset, reg);
    const uint64_t address = aligned_dword_address(offset, reg);
    // At index 3 the top five bytes of value replace bytes 3 to 7.
    const uint64_t stored_mask = ~uint64_t{0} >> shift;
    const uint64_t mem = LD(0, address);
    SD((mem & ~stored_mask) | ((value >> shift) & stored_mask), 0, address);
}

void do_sdr(uint8_t* rdram, gpr offset, gpr reg, gpr value) {
    const uint32_t shift = 8 * (7 - dword_index(offset, reg));
    const uint64_t address = aligned_dword_address(offset, reg);
    // At index 2 the low three bytes of value replace bytes 0 to 2.
    const uint64_t stored_mask = ~uint64_t{0} << shift;
    const uint64_t mem = LD(0, address);
    SD((mem & ~stored_mask) | (value << shift), 0, address);
}
