/*
 * Builds a big-endian ROM image in memory and converts it to another byte order on request. The
 * writers here go through bytes(), which grows the image to fit. build() converts a copy, so one
 * builder can produce every order.
 */
#include "test_support/rom_builder.h"

#include <algorithm>
#include <cstring>

namespace test_support {

RomBuilder::RomBuilder(size_t size) : image_(std::max(size, header_size), 0) { u32(0x00, pi_settings); }

// The 20-byte field is padded with spaces, and a longer name is cut off without a terminator.
RomBuilder& RomBuilder::internal_name(const std::string& name) {
    char field[20];
    std::memset(field, ' ', sizeof(field));
    std::memcpy(field, name.data(), std::min(name.size(), sizeof(field)));
    return bytes(0x20, field, sizeof(field));
}

RomBuilder& RomBuilder::game_code(const std::string& code) {
    char field[4] = {' ', ' ', ' ', ' '};
    std::memcpy(field, code.data(), std::min(code.size(), sizeof(field)));
    return bytes(0x3B, field, sizeof(field));
}

RomBuilder& RomBuilder::bytes(size_t offset, const void* data, size_t size) {
    // A write past the end is allowed; the gap before it is filled with zeros.
    if (offset + size > image_.size()) {
        image_.resize(offset + size, 0);
    }
    std::memcpy(image_.data() + offset, data, size);
    return *this;
}

RomBuilder& RomBuilder::u16(size_t offset, uint16_t value) {
    const uint8_t be[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return bytes(offset, be, 2);
}

RomBuilder& RomBuilder::u32(size_t offset, uint32_t value) {
    const uint8_t be[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return bytes(offset, be, 4);
}

std::vector<uint8_t> RomBuilder::build(RomByteOrder order) const { return to_byte_order(image_, order); }

std::vector<uint8_t> to_byte_order(const std::vector<uint8_t>& big_endian, RomByteOrder order) {
    std::vector<uint8_t> out = big_endian;
    switch (order) {
    case RomByteOrder::BigEndian:
        break;
    case RomByteOrder::ByteSwapped:
        // Bytes 80 37 12 40 become 37 80 40 12; an odd last byte stays in place.
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            std::swap(out[i], out[i + 1]);
        }
        break;
    case RomByteOrder::LittleEndian:
        // Bytes 80 37 12 40 become 40 12 37 80; a tail shorter than four bytes is left alone.
        for (size_t i = 0; i + 3 < out.size(); i += 4) {
            std::swap(out[i], out[i + 3]);
            std::swap(out[i + 1], out[i + 2]);
        }
        break;
    }
    return out;
}

} // namespace test_support
