// Writes what the ROM's initialised data would hold at fixed console addresses:
// words, halves, bytes, floats, doubles and blocks, big-endian as the console sees them. Game
// code reads such tables from console memory; a test places synthetic contents with
// this writer instead of keeping copies in the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "recomp/memory.h"

namespace test_support {

class RomData {
public:
    explicit RomData(uint8_t* rdram) : rdram_(rdram) {}

    RomData& u32(uint32_t address, uint32_t value) {
        recomp::write_u32(rdram_, address, value);
        return *this;
    }
    RomData& u16(uint32_t address, uint16_t value) {
        recomp::write_u16(rdram_, address, value);
        return *this;
    }
    RomData& u8(uint32_t address, uint8_t value) {
        recomp::write_u8(rdram_, address, value);
        return *this;
    }
    RomData& f32(uint32_t address, float value) {
        recomp::write_f32(rdram_, address, value);
        return *this;
    }
    RomData& f64(uint32_t address, double value) {
        recomp::write_f64(rdram_, address, value);
        return *this;
    }
    // Consecutive words from address on.
    RomData& words(uint32_t address, std::initializer_list<uint32_t> values) {
        for (const uint32_t v : values) {
            u32(address, v);
            address += 4;
        }
        return *this;
    }
    RomData& words(uint32_t address, const std::vector<uint32_t>& values) {
        for (const uint32_t v : values) {
            u32(address, v);
            address += 4;
        }
        return *this;
    }
    RomData& bytes(uint32_t address, const std::vector<uint8_t>& data) {
        recomp::copy_to_rdram(rdram_, address, data.data(), data.size());
        return *this;
    }
    // size bytes of value from address on.
    RomData& fill(uint32_t address, uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i) {
            u8(address + i, value);
        }
        return *this;
    }

private:
    uint8_t* rdram_;
};

} // namespace test_support
