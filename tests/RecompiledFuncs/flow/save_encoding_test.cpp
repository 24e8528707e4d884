// The bit stream and the packed progress and time records.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/flow_fixture.h"

namespace {

using flow_test::Level;
using test_support::SettingsBuilder;
namespace st = game::records::settings;
namespace f = game::data::flow;

// Exercises the game's save codec through console memory: a bit reader and writer, a 40-byte
// progress form at buffer_at, and a time form of 384 bytes at buffer_at + 0x100. A test builds
// level tables first, since the codec walks them to decide which levels have fields, then writes a
// record, encodes it, overwrites the record with a fresh one and decodes, so that what is read
// back can only come from the buffer. Other tests damage a byte between the two steps, or use
// tables too large for the forms. The reader and writer keep their position in shared memory
// words, so a test that calls them directly has to set those words first.
class SaveEncodingTest : public flow_test::FlowTest {
protected:
    // Six worlds with hubs 0-5; race courses 6-11 with assorted vehicles; a boss race,
    // a challenge and a menu level.
    void game_tables() {
        std::vector<Level> levels;
        for (int8_t w = 0; w < 6; ++w) {
            levels.push_back({w, 5, 0x10});
        }
        // These become levels 6 to 11. The vehicle masks differ so that courses save times for
        // different sets of vehicles, which moves the place of every later course in the time
        // form.
        for (const uint8_t vehicles : {0x10, 0x30, 0x70, 0x50, 0x20, 0x00}) {
            levels.push_back({1, 0, vehicles});
        }
        levels.push_back({2, 8, 0x10});
        levels.push_back({3, 0x41, 0x10});
        levels.push_back({0, 6, 0x10});
        tables(levels, {0, 1, 2, 3, 4, 5});
    }
    // With the mask at zero the next read begins at the top bit of the byte at the given address,
    // whatever an earlier read left behind.
    void start_reader(uint32_t at) {
        recomp::write_u32(rdram(), f::save_bits_ptr, at);
        recomp::write_u32(rdram(), f::save_bits_mask, 0);
    }
    uint8_t byte(uint32_t offset) const { return recomp::read_u8(rdram(), buffer_at + offset); }
    void fill_buffer(uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i) {
            recomp::write_u8(rdram(), buffer_at + i, value);
        }
    }
    // Decoding leaves 0 here when the buffer is accepted and 1 when it is rejected, so this is the
    // tests' sign of a good checksum.
    uint8_t new_game() const { return recomp::read_u8(rdram(), record_at + st::new_game); }
};

TEST_F(SaveEncodingTest, BitsRunFromTheTopOfEachByte) {
    recomp::write_u8(rdram(), buffer_at, 0xA5);
    start_reader(buffer_at);
    // 0xA5 is 1010 0101: three bits give 101 = 5, a read of no bits gives 0 and uses nothing up,
    // then 001 = 1 and 01 = 1 finish the byte.
    EXPECT_EQ(call<uint32_t>(func_80072C54, 3), 5u);
    EXPECT_EQ(call<uint32_t>(func_80072C54, 0), 0u);
    EXPECT_EQ(call<uint32_t>(func_80072C54, 3), 1u);
    EXPECT_EQ(call<uint32_t>(func_80072C54, 2), 1u);

    game_tables();
    write_record(SettingsBuilder(levels_, worlds_));
    fill_buffer(40, 0xEE);
    call(func_800732E8, record_at, buffer_at);
    // The writer starts from another state than the reader: an empty pending byte and the mask on
    // the top bit. The encode above left its own position in these words, so all three are set.
    recomp::write_u32(rdram(), f::save_bits_ptr, buffer_at);
    recomp::write_u32(rdram(), f::save_bits_byte, 0);
    recomp::write_u32(rdram(), f::save_bits_mask, 128);
    // The width comes first, then the value. 101 and 001 make 1010 0100 = 0xA4; the byte is
    // already in memory after six bits, with its two unused low bits zero.
    call(func_80072E28, 3, 5);
    call(func_80072E28, 3, 1);
    EXPECT_EQ(byte(0), 0xA4);
}

TEST_F(SaveEncodingTest, AnEmptyRecordCarriesTheSeedAndReadsAsAClearProgress) {
    game_tables();
    // The values are nonzero so that the decode has something to clear; a decode that only skipped
    // empty fields would leave them standing.
    write_record(SettingsBuilder(levels_, worlds_).progress(3, 0x70007).u16(st::keys, 9).u32(st::file_name, 0xABCD));
    fill_buffer(40, 0);
    // The first two bytes are a big-endian checksum that starts from 5, so 0x0005 is the right one
    // for 38 zero bytes. The buffer therefore counts as a valid save and not as a new game.
    recomp::write_u8(rdram(), buffer_at + 1, 5);
    call(populate_settings_from_save_data, record_at, buffer_at);
    EXPECT_EQ(new_game(), 0);
    EXPECT_EQ(progress_word(3), 0u);
    EXPECT_EQ(recomp::read_u16(rdram(), record_at + st::keys), 0u);
    EXPECT_EQ(recomp::read_u32(rdram(), record_at + st::file_name), 0u);

    call(func_800732E8, record_at, buffer_at);
    for (uint32_t i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(byte(i), i == 1 ? 5 : 0);
    }
}

TEST_F(SaveEncodingTest, FieldsKeepTheirSavedWidthsAndCountsReadBackCumulative) {
    game_tables();
    write_record(SettingsBuilder(levels_, worlds_)
                     .progress(6, 0x4)
                     .progress(7, 0x3)
                     .progress(2, 0xFFFF0000)
                     .u16(st::challenges, 0xFFFF)
                     .u32(st::file_name, 0x12345678));
    call(func_800732E8, record_at, buffer_at);
    write_record(SettingsBuilder(levels_, worlds_));
    call(populate_settings_from_save_data, record_at, buffer_at);
    EXPECT_EQ(new_game(), 0);
    // A course's low three bits are saved as a two-bit count of those set and come back filled
    // from the bottom: 0x4 has one bit and returns as 0x1, while 0x3 has two and returns
    // unchanged. Hubs keep their upper 16 bits, challenges six bits and the file name its low 16.
    EXPECT_EQ(progress_word(6), 0x1u);
    EXPECT_EQ(progress_word(7), 0x3u);
    EXPECT_EQ(progress_word(2), 0xFFFF0000u);
    EXPECT_EQ(recomp::read_u16(rdram(), record_at + st::challenges), 0x3Fu);
    EXPECT_EQ(recomp::read_u32(rdram(), record_at + st::file_name), 0x5678u);
}

TEST_F(SaveEncodingTest, RandomProgressAndTimesSurviveBothForms) {
    game_tables();
    std::mt19937 rng(93);
    // A shift by 32 is undefined for a 32-bit value, so the full width takes the generator's
    // output directly. The fixed seed gives the same sequence on each run.
    auto bits = [&rng](uint32_t n) { return n == 32 ? static_cast<uint32_t>(rng()) : rng() & ((1u << n) - 1); };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        SettingsBuilder source(levels_, worlds_);
        // Only these four values survive the two-bit count unchanged; any other pattern, such as
        // 0x4, would come back different and fail the comparison.
        static constexpr uint32_t cumulative[4] = {0, 1, 3, 7};
        for (uint32_t level = 6; level < 14; ++level) {
            source.progress(level, cumulative[bits(2)]);
        }
        for (uint32_t w = 0; w < worlds_; ++w) {
            source.progress(w, bits(16) << 16);
            source.balloons(w, static_cast<uint16_t>(bits(7)));
        }
        // Each field gets no more random bits than the save keeps, so a difference after decoding
        // is an error and not a cut-off value.
        source.u16(st::challenges, static_cast<uint16_t>(bits(6)))
            .u16(st::trophies, static_cast<uint16_t>(bits(10)))
            .u16(st::boss_results, static_cast<uint16_t>(bits(12)))
            .u8(st::counter_a, static_cast<uint8_t>(bits(3)))
            .u8(st::counter_b, static_cast<uint8_t>(bits(3)))
            .u16(st::keys, static_cast<uint16_t>(bits(8)))
            .u32(st::events, bits(32))
            .u32(st::file_name, bits(16));
        write_record(source);
        std::vector<uint16_t> times;
        // The twelve arrays are four kinds of time with three vehicles each, reached through
        // 4-byte pointers. For k = 7 the field is 4 * 6 = 24 bytes past the first and the vehicle
        // is 1.
        for (uint32_t k = 0; k < 12; ++k) {
            for (uint32_t level = 0; level < levels_; ++level) {
                times.push_back(static_cast<uint16_t>(bits(16)));
                recomp::write_u16(rdram(), time_entry(st::time_records + 4 * (k / 3 * 3), k % 3, level), times.back());
            }
        }
        std::vector<uint8_t> head(0x54);
        recomp::copy_from_rdram(rdram(), record_at, head.data(), head.size());
        std::vector<uint32_t> words;
        for (uint32_t level = 0; level < levels_; ++level) {
            words.push_back(progress_word(level));
        }

        call(func_800732E8, record_at, buffer_at);
        call(func_800738A4, record_at, buffer_at + 0x100);
        write_record(SettingsBuilder(levels_, worlds_));
        call(populate_settings_from_save_data, record_at, buffer_at);
        call(func_80073588, record_at, buffer_at + 0x100, 3);

        std::vector<uint8_t> back(0x54);
        recomp::copy_from_rdram(rdram(), record_at, back.data(), back.size());
        for (uint32_t i = 0x08; i < 0x18; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(back[i], head[i]);
        }
        for (uint32_t i = st::file_name; i < st::file_name + 4; ++i) {
            EXPECT_EQ(back[i], head[i]);
        }
        for (uint32_t level = 0; level < levels_; ++level) {
            SCOPED_TRACE(level);
            // Level 14 is the menu level, which has no progress in the save, so it reads 0
            // whatever the source held.
            EXPECT_EQ(progress_word(level), level == 14 ? 0u : words[level]);
        }
        for (uint32_t k = 0; k < 12; ++k) {
            for (uint32_t level = 6; level < 12; ++level) {
                const uint32_t vehicle = k % 3;
                const uint32_t usable = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram(), ctx(), level);
                // Times are saved only for vehicles the course allows; the other random values are
                // not in the form and cannot be expected back.
                if ((usable >> vehicle & 1) != 0) {
                    SCOPED_TRACE(testing::Message() << "array " << k << " level " << level);
                    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::time_records + 4 * (k / 3 * 3), vehicle, level)),
                              times[k * levels_ + level]);
                }
            }
        }
    }
}

TEST_F(SaveEncodingTest, AFlippedBitLeavesTheRecordClearedOrTheHalfAtItsDefaults) {
    game_tables();
    default_record(6, 0, 11, 12, 13, 14);
    write_record(SettingsBuilder(levels_, worlds_).progress(6, 7).u16(st::keys, 3));
    for (uint32_t k = 0; k < 12; ++k) {
        recomp::write_u16(rdram(), time_entry(st::time_records + 4 * (k / 3 * 3), k % 3, 6), 0x4242);
    }
    call(func_800732E8, record_at, buffer_at);
    call(func_800738A4, record_at, buffer_at + 0x100);
    // These are the first byte after the checksum, one in the middle and the last of the 40, so
    // the checksum has to cover the whole form. The second XOR restores the byte, leaving one
    // damaged byte per round.
    for (const uint32_t at : {2u, 17u, 39u}) {
        SCOPED_TRACE(at);
        recomp::write_u8(rdram(), buffer_at + at, recomp::read_u8(rdram(), buffer_at + at) ^ 0x10);
        call(populate_settings_from_save_data, record_at, buffer_at);
        EXPECT_EQ(new_game(), 1);
        EXPECT_EQ(progress_word(6), 0u);
        recomp::write_u8(rdram(), buffer_at + at, recomp::read_u8(rdram(), buffer_at + at) ^ 0x10);
    }
    // The best-lap half is damaged, the course half is whole.
    recomp::write_u8(rdram(), buffer_at + 0x100 + 2, recomp::read_u8(rdram(), buffer_at + 0x100 + 2) ^ 1);
    call(func_80073588, record_at, buffer_at + 0x100, 3);
    // The two halves have separate checksums: the damaged one falls back to the values given to
    // default_record, the other keeps its saved times.
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::best_lap_first, 0, 6)), 14u);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::best_lap_second, 0, 6)), 13u);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::course_first, 0, 6)), 0x4242u);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::course_second, 0, 6)), 0x4242u);
}

// Tables larger than the format has room for lose what does not fit, never the
// bytes after the record.
TEST_F(SaveEncodingTest, OversizedTablesStayInsideTheirRecords) {
    std::vector<Level> levels;
    for (int8_t w = 0; w < 7; ++w) {
        levels.push_back({w, 5, 0x10});
    }
    for (int i = 0; i < 49; ++i) {
        levels.push_back({1, 0, 0x10});
    }
    tables(levels, {0, 1, 2, 3, 4, 5, 6});
    SettingsBuilder source(levels_, worlds_);
    for (uint32_t w = 0; w < worlds_; ++w) {
        source.progress(w, 0xFFFF0000);
        source.balloons(w, 0x7F);
    }
    write_record(source.u32(st::events, 0xFFFFFFFF));
    for (uint32_t level = 7; level < levels_; ++level) {
        for (const uint32_t field : {st::best_lap_first, st::best_lap_second, st::course_first, st::course_second}) {
            // Each time is its own level number, so a value that lands at the wrong level shows
            // up.
            recomp::write_u16(rdram(), time_entry(field, 0, level), static_cast<uint16_t>(level));
        }
    }
    fill_buffer(0x400, 0xEE);
    call(func_800732E8, record_at, buffer_at);
    EXPECT_EQ(byte(40), 0xEE);
    call(func_800738A4, record_at, buffer_at + 0x100);
    // Each half takes 192 bytes: two for the checksum and 190 for 95 16-bit times. The 49 courses
    // would need 98, so the last three are dropped.
    EXPECT_EQ(byte(0x100 + 384), 0xEE);
    write_record(SettingsBuilder(levels_, worlds_));
    call(func_80073588, record_at, buffer_at + 0x100, 3);
    // 47 records and a half fit: levels 7-53 whole, level 54's first value only.
    for (const auto& [second, first] :
         {std::pair{st::best_lap_second, st::best_lap_first}, std::pair{st::course_second, st::course_first}}) {
        SCOPED_TRACE(second);
        EXPECT_EQ(recomp::read_u16(rdram(), time_entry(second, 0, 53)), 53u);
        EXPECT_EQ(recomp::read_u16(rdram(), time_entry(first, 0, 53)), 53u);
        // The second time of a level is stored ahead of the first, so the odd 95th slot holds
        // level 54's second and its first reads 0.
        EXPECT_EQ(recomp::read_u16(rdram(), time_entry(second, 0, 54)), 54u);
        EXPECT_EQ(recomp::read_u16(rdram(), time_entry(first, 0, 54)), 0u);
        EXPECT_EQ(recomp::read_u16(rdram(), time_entry(second, 0, 55)), 0u);
    }
}

} // namespace
