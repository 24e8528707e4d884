// The current level's LevelHeader and the Settings record for game tests: built on the
// host with the record-layout header's offsets and written to console memory where a
// test puts them (the game flow's level_header() and get_settings() return them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompiled_funcs.h"
#include "test_support/game_rom.h"
#include "test_support/level_model_builder.h"

namespace test_support {

// Big-endian field setters over a record image, returning the builder.
template <typename Builder> class RecordFields {
public:
    Builder& u8(uint32_t offset, uint8_t value) { return done(put_u8, offset, value); }
    Builder& u16(uint32_t offset, uint16_t value) { return done(put_u16, offset, value); }
    Builder& u32(uint32_t offset, uint32_t value) { return done(put_u32, offset, value); }

protected:
    explicit RecordFields(uint32_t size) : image_(size, 0) {}
    std::vector<uint8_t> image_;

private:
    template <typename Put, typename T> Builder& done(Put put, uint32_t offset, T value) {
        put(image_, offset, value);
        return static_cast<Builder&>(*this);
    }
};

class LevelHeaderBuilder : public RecordFields<LevelHeaderBuilder> {
public:
    LevelHeaderBuilder();

    LevelHeaderBuilder& track(int16_t model, int16_t sky_dome, int16_t object_map, int16_t object_map_2);
    LevelHeaderBuilder& fog(int16_t near, int16_t far, int16_t red, int16_t green, int16_t blue);
    LevelHeaderBuilder& race_type(int8_t type);
    LevelHeaderBuilder& vehicle(uint8_t vehicle);
    LevelHeaderBuilder& background_kind(int8_t kind);
    // Colour-cycle k (1-7): a record address, or -1 for none (every k starts at -1).
    LevelHeaderBuilder& colour_cycle(uint32_t k, uint32_t record);
    LevelHeaderBuilder& void_fill(uint8_t red, uint8_t green, uint8_t blue, uint8_t flag = 1);
    // Any other field: u8, u16, u32 (big-endian).

    const std::vector<uint8_t>& image() const { return image_; }
    void write(uint8_t* rdram, uint32_t address) const;
};

// The level table's ROM sections: the headers (0xC4 bytes each) behind their offset
// table, and each level's names, one zero-terminated string per language, behind theirs.
void level_table_sections(GameRomBuilder& rom, const std::vector<LevelHeaderBuilder>& headers,
                          const std::vector<std::vector<std::string>>& names);

// A Settings block for `levels` levels and `worlds` worlds: the head, then the
// per-level progress words, the per-world balloon counts and the twelve time-record
// arrays, with the head's pointers at them.
class SettingsBuilder : public RecordFields<SettingsBuilder> {
public:
    SettingsBuilder(uint32_t levels, uint32_t worlds);

    SettingsBuilder& current(uint8_t world, uint8_t level);
    SettingsBuilder& progress(uint32_t level, uint32_t word);
    SettingsBuilder& balloons(uint32_t world, uint16_t count);
    SettingsBuilder& racer(uint32_t slot, uint8_t character, uint8_t start_position);
    // Time record of `level` in the array that head pointer `table` (one of the twelve
    // from +0x18) points at.
    SettingsBuilder& time_record(uint32_t table, uint32_t level, uint16_t frames);
    // Any other field of the head: u8, u16, u32 (big-endian).

    uint32_t size() const;
    // Writes the block at address, its pointers made absolute.
    void write(uint8_t* rdram, uint32_t address) const;

private:
    uint32_t levels_, worlds_;
    std::vector<uint32_t> progress_;
    std::vector<uint16_t> balloons_;
    std::vector<uint16_t> records_;
};

} // namespace test_support
