// The game's inflate: the container header, stored, fixed and dynamic blocks against
// zlib's streams, in-place decoding, and streams that are truncated or corrupt, which
// must stop with an error without writing outside the output.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/deflate_support.h"
#include "test_support/rdram_fixture.h"

namespace inflate_test {

namespace {

using deflate_support::Bytes;
using game::inflate::Error;

constexpr uint32_t input_address = 0x80100000;
constexpr uint32_t output_address = 0x80180000;
constexpr uint8_t canary = 0xA5;
constexpr uint32_t canary_size = 256;

// LSB-first bit writer for hand-made streams; Huffman codes go in most significant
// bit first, as RFC 1951 packs them.
class BitWriter {
public:
    // For header fields and stored lengths: bits(2, 2) emits 0, then 1.
    void bits(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            put((value >> i) & 1);
        }
    }
    // For Huffman codes, top bit first: code(6, 3) emits 1, 1, 0.
    void code(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            put((value >> i) & 1);
        }
    }
    Bytes finish() const { return out_; }

private:
    // A new zero byte is opened only when a bit needs it, so the unused high bits of the last byte
    // are zero padding and finish() can return the buffer at any point.
    void put(uint32_t bit) {
        if (used_ == 0) {
            out_.push_back(0);
        }
        out_.back() |= static_cast<uint8_t>(bit << used_);
        used_ = (used_ + 1) & 7;
    }
    Bytes out_;
    uint32_t used_ = 0;
};

class InflateTest : public test_support::RdramTest {
protected:
    InflateTest() { deflate_support::install_tables(rdram()); }

    // Places the container at input_address and decompresses it to output_address,
    // with canaries before and after the output's uncompressed size.
    Bytes inflate(const Bytes& box, uint32_t output_size, bool limit_input = true) {
        const Bytes fill(canary_size, canary);
        memory_.write_bytes(output_address - canary_size, fill.data(), fill.size());
        memory_.write_bytes(output_address + output_size, fill.data(), fill.size());
        memory_.write_bytes(input_address, box.data(), box.size());
        if (limit_input) {
            game::inflate::limit_next_input(input_address + static_cast<uint32_t>(box.size()));
        }
        // The output address is expected back after failed decodes too, since the malformed cases
        // also come through here; success or failure has to be read from last_error().
        EXPECT_EQ(call<uint32_t>(gzip_inflate, input_address, output_address), output_address);
        // This copies whatever memory holds after the call. When the decoder stopped early, bytes
        // past its write position are left from before and are not decoded data.
        Bytes out(output_size);
        recomp::copy_from_rdram(rdram(), output_address, out.data(), out.size());
        return out;
    }

    // Must be given the same size as the preceding inflate(), because that size decides where the
    // trailing canary was placed.
    void expect_canaries(uint32_t output_size) const {
        Bytes before(canary_size), after(canary_size);
        recomp::copy_from_rdram(rdram(), output_address - canary_size, before.data(), before.size());
        recomp::copy_from_rdram(rdram(), output_address + output_size, after.data(), after.size());
        EXPECT_EQ(before, Bytes(canary_size, canary)) << "written before the output";
        EXPECT_EQ(after, Bytes(canary_size, canary)) << "written past the output";
    }
};

// 0x10 0x27 0x00 0x00 read low byte first is 0x2710, which is 10000.
TEST_F(InflateTest, Byteswap32ReadsLittleEndian) {
    const uint8_t bytes[] = {0x10, 0x27, 0x00, 0x00};
    memory_.write_bytes(input_address, bytes, 4);
    EXPECT_EQ(call<uint32_t>(byteswap32, input_address), 10000u);
}

TEST_F(InflateTest, StoredBlockIgnoresComplementAndTypeThreeIsStored) {
    struct Case {
        const char* name;
        uint8_t first;
    };
    // The low bit of the first byte marks the final block and the next two give the type: 0x01 is
    // type 0 and 0x07 is type 3. The other five bits are padding up to the byte boundary. The
    // correct complement of length 3 would be 0xFC 0xFF.
    for (const Case& c : {Case{"stored", 0x01}, Case{"type 3", 0x07}}) {
        SCOPED_TRACE(c.name);
        // Length 3, complement deliberately wrong, then the bytes.
        const Bytes stream = {c.first, 0x03, 0x00, 0x12, 0x34, 'a', 'b', 'c'};
        EXPECT_EQ(inflate(deflate_support::container(3, stream, 0xEE), 3), (Bytes{'a', 'b', 'c'}));
        EXPECT_EQ(game::inflate::last_error(), Error::None);
        expect_canaries(3);
    }
}

TEST_F(InflateTest, FixedLiteralThenOverlappingCopy) {
    BitWriter w;
    w.bits(1, 1);          // final block
    w.bits(1, 2);          // fixed Huffman
    // Fixed codes for literals 0 to 143 are eight bits counting up from 0x30, so 'q' (0x71) is
    // 0xA1.
    w.code(0x30 + 'q', 8); // literal 'q'
    // Symbols 256 to 279 have seven-bit codes counting from 0, so symbol 264 is code 8.
    w.code(264 - 256, 7);  // length 10
    w.code(0, 5);          // distance 1
    w.code(0, 7);          // end of block
    const Bytes stream = w.finish();
    // zlib has to accept the stream first, so that a failure below points to the game's decoder
    // and not to the hand-made bits.
    ASSERT_EQ(deflate_support::raw_inflate(stream, 64), Bytes(11, 'q')) << "the hand-made stream itself";
    // At distance 1 every copied byte is the one just written, so the copy must go forward byte by
    // byte: one literal plus ten copies give 11 bytes.
    EXPECT_EQ(inflate(deflate_support::container(11, stream), 11), Bytes(11, 'q'));
    EXPECT_EQ(game::inflate::last_error(), Error::None);
    // The write position is left just past the last byte, which other tests use to measure how
    // much was written.
    EXPECT_EQ(recomp::read_u32(rdram(), game::data::gzip_output), output_address + 11);
}

TEST_F(InflateTest, ZlibStreamsRoundTrip) {
    struct Kind {
        const char* name;
        Bytes (*make)(size_t, uint32_t);
        size_t size;
    };
    // 70000 bytes are more than one stored block can hold (65535), so level 0 has to produce
    // several blocks; they also exceed DEFLATE's 32 KiB window. The one-byte case covers the other
    // end.
    const Kind kinds[] = {
        {"random", deflate_support::random_bytes, 9000}, {"text", deflate_support::text_bytes, 70000},
        {"runs", deflate_support::run_bytes, 40000},     {"mixed", deflate_support::mixed_bytes, 50000},
        {"tiny", deflate_support::text_bytes, 1},
    };
    struct Mode {
        int level;
        int strategy;
    };
    const Mode modes[] = {
        {0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_HUFFMAN_ONLY}};
    for (const Kind& kind : kinds) {
        const Bytes data = kind.make(kind.size, 7);
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(kind.name) + " level " + std::to_string(mode.level) + " strategy " +
                         std::to_string(mode.strategy));
            const Bytes stream = deflate_support::raw_deflate(data, mode.level, mode.strategy);
            const auto size = static_cast<uint32_t>(data.size());
            EXPECT_EQ(inflate(deflate_support::container(size, stream), size), data);
            EXPECT_EQ(game::inflate::last_error(), Error::None);
            expect_canaries(size);
        }
    }
}

TEST_F(InflateTest, DecodesInPlaceFromTheEndOfItsBlock) {
    const Bytes data = deflate_support::mixed_bytes(30000, 3);
    const Bytes box =
        deflate_support::container(static_cast<uint32_t>(data.size()), deflate_support::raw_deflate(data, 9));
    const uint32_t block = output_address;
    // The block is the data size plus 32 bytes, and the container ends exactly at its end. A
    // 10000-byte container for 30000 bytes of data would start at offset 20032. Output then grows
    // towards input not yet read, and the 32 spare bytes keep it from catching up.
    const uint32_t placed = block + static_cast<uint32_t>(data.size() + 32 - box.size());
    memory_.write_bytes(placed, box.data(), box.size());
    // This test bypasses the inflate() helper, which would place the input elsewhere, so it sets
    // the input limit itself.
    game::inflate::limit_next_input(placed + static_cast<uint32_t>(box.size()));
    call<uint32_t>(gzip_inflate, placed, block);
    Bytes out(data.size());
    recomp::copy_from_rdram(rdram(), block, out.data(), out.size());
    EXPECT_EQ(out, data);
    EXPECT_EQ(game::inflate::last_error(), Error::None);
}

TEST_F(InflateTest, AnOutputLimitBoundsWhatTheSizeWordWouldAllow) {
    // A size word far beyond what its block holds: the loader's limit stops the stream
    // at the block's end, in every kind of block, and the next inflate has no limit.
    const Bytes data = deflate_support::mixed_bytes(4000, 5);
    constexpr uint32_t limit = 1000;
    // Level 0 gives stored blocks whatever the strategy; level 9 gives compressed ones.
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
        SCOPED_TRACE(strategy);
        for (const int level : {0, 9}) {
            // Added to the output address in 32 bits, this size wraps: 0x80180000 + 0xFFFFFF80 is
            // 0x8017FF80, below the start of the output. The size word alone therefore gives no
            // usable end.
            const Bytes box =
                deflate_support::container(0xFFFFFF80u, deflate_support::raw_deflate(data, level, strategy));
            const Bytes fill(canary_size, canary);
            memory_.write_bytes(output_address + limit, fill.data(), fill.size());
            // Set before the helper runs, because the limit applies to the next decode only.
            game::inflate::limit_next_output(output_address + limit);
            const Bytes out = inflate(box, limit);
            EXPECT_EQ(game::inflate::last_error(), Error::OutputOverflow);
            // What was written before the stop is the data's start (a copy or stored
            // run that would cross the limit is not begun).
            const uint32_t written = recomp::read_u32(rdram(), game::data::gzip_output) - output_address;
            // Has to hold before the iterators below are formed. A write position below the output
            // would wrap to a huge unsigned value and fail here as well.
            ASSERT_LE(written, limit);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + written), Bytes(data.begin(), data.begin() + written));
            expect_canaries(limit);
        }
    }
    // The same data, now decoded to its full 4000 bytes, shows that the 1000-byte limit did not
    // carry over.
    inflate(deflate_support::container(4000, deflate_support::raw_deflate(data, 9)), 4000);
    EXPECT_EQ(game::inflate::last_error(), Error::None);
}

TEST_F(InflateTest, MalformedStreamsStopWithAnError) {
    const Bytes data = deflate_support::mixed_bytes(20000, 11);
    const Bytes good = deflate_support::raw_deflate(data, 9);
    const auto size = static_cast<uint32_t>(data.size());
    struct Case {
        const char* name;
        Bytes box;
        uint32_t output_size;
        Error expected;
    };
    std::vector<Case> cases;
    // The cuts run from no stream at all to a stream lacking just its last byte.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{40}, good.size() / 2, good.size() - 1}) {
        cases.push_back({"truncated", deflate_support::container(size, Bytes(good.begin(), good.begin() + cut)), size,
                         Error::InputExhausted});
    }
    // The header promises 10000 bytes while the stream expands to 20000, so the decoder must stop
    // at the header's size.
    cases.push_back({"size too small", deflate_support::container(size / 2, good), size / 2, Error::OutputOverflow});
    // The block announces 0x0064 = 100 bytes with a correct complement, but only one byte follows.
    cases.push_back({"stored block past its input", deflate_support::container(100, {0x01, 0x64, 0x00, 0x9B, 0xFF, 1}),
                     100, Error::InputExhausted});
    {
        BitWriter w; // a copy before anything was written
        // Distance code 0 means distance 1, which with nothing written yet points one byte before
        // the output.
        w.bits(1, 1), w.bits(1, 2), w.code(264 - 256, 7), w.code(0, 5), w.code(0, 7);
        cases.push_back(
            {"distance before output", deflate_support::container(16, w.finish()), 16, Error::DistanceTooFar});
    }
    {
        BitWriter w; // fixed code 286 does not exist
        // Symbols 280 to 287 have eight-bit codes from 0xC0, so 286 is 0xC6. The fixed code
        // assigns it bits, but no length belongs to it.
        w.bits(1, 1), w.bits(1, 2), w.code(0xC0 + 286 - 280, 8);
        cases.push_back({"invalid length code", deflate_support::container(16, w.finish()), 16, Error::InvalidCode});
    }
    {
        BitWriter w; // dynamic header whose code-length code is over-subscribed (four 1-bit codes)
        // Final block, type 2, then three zero counts, which mean 257 literal/length codes, 1
        // distance code and 4 code-length entries.
        w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(0, 4);
        // Two one-bit codes already use up the whole code space; four need twice as much.
        for (int i = 0; i < 4; ++i) {
            w.bits(1, 3);
        }
        // Extra bits after the header, so that the bad lengths are what stops the decoder and not
        // the end of the input.
        w.bits(0, 16);
        cases.push_back(
            {"over-subscribed lengths", deflate_support::container(16, w.finish()), 16, Error::BadCodeLengths});
    }
    {
        BitWriter w; // endless empty stored blocks that never end the stream
        // Each block takes 3 + 5 + 16 + 16 = 40 bits: not final and stored, padding, length 0,
        // complement 0xFFFF. The four together are 20 bytes and give no output.
        for (int i = 0; i < 4; ++i) {
            w.bits(0, 3), w.bits(0, 5), w.bits(0, 16), w.bits(0xFFFF, 16);
        }
        cases.push_back({"no final block", deflate_support::container(16, w.finish()), 16, Error::InputExhausted});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inflate(c.box, c.output_size);
        EXPECT_EQ(game::inflate::last_error(), c.expected);
        expect_canaries(c.output_size);
    }
}

TEST_F(InflateTest, InputAndOutputOutsideConsoleMemoryAreRefused) {
    // One address is bad in each pair: an input below 0x80000000, an output at 0xA0000000, and an
    // input two bytes short of 0x80800000, where 8 MiB of memory ends and the four-byte size word
    // no longer fits.
    for (const auto& [input, output] : {std::pair{0x00001000u, output_address}, std::pair{input_address, 0xA0000000u},
                                        std::pair{0x807FFFFEu, output_address}}) {
        SCOPED_TRACE(input);
        call<uint32_t>(gzip_inflate, input, output);
        // Which error is reported is left open; only a refusal is required.
        EXPECT_NE(game::inflate::last_error(), Error::None);
    }
}

TEST_F(InflateTest, TablesStayInsideTheWorkArea) {
    // Work area canaries: a dynamic block builds three tables there.
    const Bytes fill(64, canary);
    // The canaries sit directly against both ends of the work area, so a table entry written just
    // outside it shows up.
    memory_.write_bytes(deflate_support::test_work_area - 64, fill.data(), fill.size());
    memory_.write_bytes(deflate_support::test_work_area + game::data::gzip_work_area_size, fill.data(), fill.size());
    const Bytes data = deflate_support::text_bytes(5000, 5);
    const auto size = static_cast<uint32_t>(data.size());
    EXPECT_EQ(inflate(deflate_support::container(size, deflate_support::raw_deflate(data, 9)), size), data);
    Bytes before(64), after(64);
    recomp::copy_from_rdram(rdram(), deflate_support::test_work_area - 64, before.data(), 64);
    recomp::copy_from_rdram(rdram(), deflate_support::test_work_area + game::data::gzip_work_area_size, after.data(),
                            64);
    EXPECT_EQ(before, fill);
    EXPECT_EQ(after, fill);
    // A nonzero count proves that tables were built in the work area; without it, untouched
    // canaries would say nothing.
    EXPECT_GT(recomp::read_u32(rdram(), game::data::gzip_entries_used), 0u);
    EXPECT_LE(recomp::read_u32(rdram(), game::data::gzip_entries_used), game::data::gzip_work_entries);
}

TEST_F(InflateTest, TableBuilderStatus) {
    constexpr uint32_t lengths = 0x80200000;
    constexpr uint32_t table_out = 0x80201000;
    constexpr uint32_t bits = 0x80201004;
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
        int32_t requested_bits;
        uint32_t entries_used_before;
        int32_t status;
        int32_t bits_after;
    };
    // The status follows from the sum of 2^-length. {1, 2, 3, 3} adds up to 1 and is complete (0);
    // {1, 2} gives 3/4 and is incomplete (2); {1, 1, 1} gives 3/2 and is refused (1). The
    // requested 7 bits drop to the longest length, 3, while a request of 2 rises to the shortest,
    // 4. With 8 entries left, a header entry plus 2^3 slots needs 9, so the status is 3.
    const Case cases[] = {
        {"complete", {1, 2, 3, 3}, 7, 0, 0, 3},
        {"incomplete", {1, 2}, 7, 0, 2, 2},
        {"over-subscribed", {1, 1, 1}, 7, 0, 1, 1},
        {"all zero", {0, 0, 0}, 7, 0, 0, 0},
        {"length above 16", {17, 1}, 7, 0, 1, 7},
        {"bits raised to the shortest", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 2, 0, 0, 4},
        {"work area full", {1, 2, 3, 3}, 7, game::data::gzip_work_entries - 8, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            recomp::write_u32(rdram(), lengths + 4 * static_cast<uint32_t>(i), c.lengths[i]);
        }
        // The bit count is both input and output, so each case must write it afresh or it would
        // inherit the previous result.
        recomp::write_s32(rdram(), bits, c.requested_bits);
        // A nonzero marker, so that the zero expected for the all-zero case can only come from the
        // builder.
        recomp::write_u32(rdram(), table_out, 0xDEAD);
        recomp::write_u32(rdram(), game::data::gzip_entries_used, c.entries_used_before);
        const auto n = static_cast<uint32_t>(c.lengths.size());
        // Passing n twice makes every symbol a plain value, so the base and extra-bit tables are
        // not needed and are passed as 0.
        EXPECT_EQ(call<int32_t>(gzip_huft_build, lengths, n, n, 0u, 0u, table_out, bits), c.status);
        EXPECT_EQ(recomp::read_s32(rdram(), bits), c.bits_after);
        if (c.name == std::string("all zero")) {
            EXPECT_EQ(recomp::read_u32(rdram(), table_out), 0u);
        }
        // The count must stay within the work area even when the builder gives up for lack of
        // room.
        EXPECT_LE(recomp::read_u32(rdram(), game::data::gzip_entries_used), game::data::gzip_work_entries);
    }
    // A complete code's first-level table: symbol 0 (code 0) fills every even index.
    recomp::write_u32(rdram(), game::data::gzip_entries_used, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::write_u32(rdram(), lengths + 4 * i, std::array<uint32_t, 4>{1, 2, 3, 3}[i]);
    }
    // Three bits give a single table of eight slots, enough for the longest code without a second
    // level.
    recomp::write_s32(rdram(), bits, 3);
    ASSERT_EQ(call<int32_t>(gzip_huft_build, lengths, 4u, 4u, 0u, 0u, table_out, bits), 0);
    const uint32_t table = recomp::read_u32(rdram(), table_out);
    EXPECT_EQ(table, deflate_support::test_work_area + 8) << "after the header entry";
    // The slot index holds the coming bits with the first in bit 0. Index 3 (binary 011) reads as
    // 1, 1, 0, which is code 110, symbol 2. Indexes 1 and 5 both begin 1, 0 and give symbol 1, as
    // its two-bit code leaves the third bit free.
    for (uint32_t index = 0; index < 8; ++index) {
        SCOPED_TRACE(index);
        // Codes 0, 10, 110, 111 arrive first bit lowest.
        const uint32_t symbol = (index & 1) == 0 ? 0 : (index & 2) == 0 ? 1 : (index & 4) == 0 ? 2 : 3;
        // Each slot is 8 bytes: the kind in byte 0, the code's length in bits in byte 1, and the
        // symbol in the halfword at offset 4.
        EXPECT_EQ(recomp::read_u8(rdram(), table + 8 * index), 16) << "literal";
        EXPECT_EQ(recomp::read_u8(rdram(), table + 8 * index + 1), symbol == 0 ? 1 : symbol == 1 ? 2 : 3);
        EXPECT_EQ(recomp::read_u16(rdram(), table + 8 * index + 4), symbol);
    }
}

} // namespace

} // namespace inflate_test
