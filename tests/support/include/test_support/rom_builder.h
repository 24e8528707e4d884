// Builds synthetic cartridge images: a header with the fields the runtime reads,
// data placed at ROM offsets, and output in any of the three byte orders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

enum class RomByteOrder {
    BigEndian,    // ".z64": the console's own order (first word 80 37 12 40)
    ByteSwapped,  // ".v64": bytes swapped in pairs (37 80 40 12)
    LittleEndian, // ".n64": bytes reversed in words (40 12 37 80)
};

class RomBuilder {
public:
    static constexpr size_t header_size = 0x40;
    static constexpr uint32_t pi_settings = 0x80371240;

    explicit RomBuilder(size_t size = 0x101000);

    // Header fields (big-endian in the image).
    RomBuilder& clock_rate(uint32_t value) { return u32(0x04, value); }
    RomBuilder& entry_point(uint32_t value) { return u32(0x08, value); }
    RomBuilder& release(uint32_t value) { return u32(0x0C, value); }
    RomBuilder& crc(uint32_t crc1, uint32_t crc2) { return u32(0x10, crc1).u32(0x14, crc2); }
    // The 20-byte internal name at 0x20, blank-padded (longer names are cut).
    RomBuilder& internal_name(const std::string& name);
    // Game code (four characters, e.g. "NQMR") at 0x3B and the version byte at 0x3F.
    RomBuilder& game_code(const std::string& code);
    RomBuilder& version(uint8_t value) { return u8(0x3F, value); }

    // Raw data at a ROM offset; the image grows when the data runs past its end.
    RomBuilder& bytes(size_t offset, const void* data, size_t size);
    RomBuilder& u8(size_t offset, uint8_t value) { return bytes(offset, &value, 1); }
    RomBuilder& u16(size_t offset, uint16_t value);
    RomBuilder& u32(size_t offset, uint32_t value);

    size_t size() const { return image_.size(); }
    // The image in the console's byte order.
    const std::vector<uint8_t>& big_endian() const { return image_; }
    // The image as a dump in the given byte order would hold it.
    std::vector<uint8_t> build(RomByteOrder order = RomByteOrder::BigEndian) const;

private:
    std::vector<uint8_t> image_;
};

// A big-endian image rearranged into another byte order. Each rearrangement is its
// own inverse, so applying it to a dump in that order gives the big-endian image.
std::vector<uint8_t> to_byte_order(const std::vector<uint8_t>& big_endian, RomByteOrder order);

} // namespace test_support
