/*
 * Builds a small cartridge image through chained setters, checks the header bytes in big-endian
 * order, then writes the image in three byte orders and turns each one back.
 */
#include <gtest/gtest.h>

#include "test_support/rom_builder.h"

namespace {

using test_support::RomBuilder;
using test_support::RomByteOrder;

TEST(RomBuilder, HeaderAndByteOrders) {
    RomBuilder rom(0x1000);
    // The word starts right at the image's end, so the image grows from 0x1000 to 0x1004 bytes.
    rom.entry_point(0x80000400).internal_name("Quillmoor").game_code("NQME").version(1).u32(0x1000, 0xAABBCCDD);
    const auto& be = rom.big_endian();
    ASSERT_EQ(be.size(), 0x1004u);
    EXPECT_EQ(be[0], 0x80);
    EXPECT_EQ(be[3], 0x40);
    EXPECT_EQ(be[0x08], 0x80);
    EXPECT_EQ(be[0x0B], 0x00);
    EXPECT_EQ(std::string(be.begin() + 0x20, be.begin() + 0x34), "Quillmoor           ");
    EXPECT_EQ(be[0x3B], 'N');
    EXPECT_EQ(be[0x3F], 1);

    struct Case {
        RomByteOrder order;
        uint8_t first[4];
    };
    // The word 80 37 12 40 becomes 37 80 40 12 with its byte pairs swapped, and 40 12 37 80 when
    // reversed.
    const Case cases[] = {
        {RomByteOrder::BigEndian, {0x80, 0x37, 0x12, 0x40}},
        {RomByteOrder::ByteSwapped, {0x37, 0x80, 0x40, 0x12}},
        {RomByteOrder::LittleEndian, {0x40, 0x12, 0x37, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.order));
        const auto image = rom.build(c.order);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(image[i], c.first[i]);
        }
        EXPECT_EQ(test_support::to_byte_order(image, c.order), be) << "each order is its own inverse";
    }
}

} // namespace
