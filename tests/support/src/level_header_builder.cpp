/*
 * Builds level headers, a settings block and the level tables of a test ROM as byte images in the
 * layout the game reads. The setters store fields at their record offsets and return the builder,
 * so calls can be chained, and nothing reaches game memory until write is called. SettingsBuilder
 * keeps its variable-length arrays apart from the fixed head and, on writing, places them behind
 * it and stores their addresses in the head.
 */
#include "test_support/level_header_builder.h"

#include "recomp/memory.h"

namespace test_support {

namespace lh = game::records::level_header;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;

// Sets the seven colour cycle words and the pulsating light word to all ones, so a test overrides
// only those it needs.
LevelHeaderBuilder::LevelHeaderBuilder() : RecordFields(lh::size) {
    for (uint32_t k = 1; k <= 7; ++k) {
        colour_cycle(k, 0xFFFFFFFF);
    }
    u32(lh::pulsating_light, 0xFFFFFFFF);
}

// The casts keep the bit pattern of negative values: -1 is stored as 0xFFFF.
LevelHeaderBuilder& LevelHeaderBuilder::track(int16_t model, int16_t sky_dome, int16_t object_map,
                                              int16_t object_map_2) {
    u16(lh::level_model, static_cast<uint16_t>(model));
    u16(lh::sky_dome, static_cast<uint16_t>(sky_dome));
    u16(lh::object_map, static_cast<uint16_t>(object_map));
    return u16(lh::object_map_2, static_cast<uint16_t>(object_map_2));
}

// The three colour parts are consecutive 16-bit fields, so green and blue follow red at offsets 2
// and 4.
LevelHeaderBuilder& LevelHeaderBuilder::fog(int16_t near, int16_t far, int16_t red, int16_t green, int16_t blue) {
    u16(lh::fog_near, static_cast<uint16_t>(near));
    u16(lh::fog_far, static_cast<uint16_t>(far));
    u16(lh::fog_red, static_cast<uint16_t>(red));
    u16(lh::fog_red + 2, static_cast<uint16_t>(green));
    return u16(lh::fog_red + 4, static_cast<uint16_t>(blue));
}

LevelHeaderBuilder& LevelHeaderBuilder::race_type(int8_t type) { return u8(lh::race_type, static_cast<uint8_t>(type)); }
LevelHeaderBuilder& LevelHeaderBuilder::vehicle(uint8_t vehicle) { return u8(lh::vehicle, vehicle); }
LevelHeaderBuilder& LevelHeaderBuilder::background_kind(int8_t kind) {
    return u8(lh::background_kind, static_cast<uint8_t>(kind));
}
// k counts from 1: cycle 1 is at the start of the array and cycle 7 at offset 24. Zero would make
// the unsigned subtraction wrap.
LevelHeaderBuilder& LevelHeaderBuilder::colour_cycle(uint32_t k, uint32_t record) {
    return u32(lh::colour_cycles + 4 * (k - 1), record);
}
// The colour is three consecutive bytes, unlike the 16-bit parts of the fog colour. The flag has
// an offset of its own.
LevelHeaderBuilder& LevelHeaderBuilder::void_fill(uint8_t red, uint8_t green, uint8_t blue, uint8_t flag) {
    u8(lh::void_colour, red);
    u8(lh::void_colour + 1, green);
    u8(lh::void_colour + 2, blue);
    return u8(lh::void_flag, flag);
}

// Leaves the builder unchanged, so one header can be written to several addresses.
void LevelHeaderBuilder::write(uint8_t* rdram, uint32_t address) const {
    recomp::copy_to_rdram(rdram, address, image_.data(), image_.size());
}

SettingsBuilder::SettingsBuilder(uint32_t levels, uint32_t worlds)
    : RecordFields(st::head_size), levels_(levels), worlds_(worlds), progress_(levels, 0), balloons_(worlds, 0),
      records_(12 * levels, 0) {}

SettingsBuilder& SettingsBuilder::current(uint8_t world, uint8_t level) {
    return u8(st::world, world).u8(st::level, level);
}
// Indexing with at() throws for a level outside the count given to the constructor; balloons does
// the same for worlds.
SettingsBuilder& SettingsBuilder::progress(uint32_t level, uint32_t word) {
    progress_.at(level) = word;
    return *this;
}
SettingsBuilder& SettingsBuilder::balloons(uint32_t world, uint16_t count) {
    balloons_.at(world) = count;
    return *this;
}
SettingsBuilder& SettingsBuilder::racer(uint32_t slot, uint8_t character, uint8_t start_position) {
    // Racer records lie back to back in the head, so slot 2 starts two record sizes after the
    // first.
    const uint32_t at = st::racers + sr::size * slot;
    return u8(at + sr::character, character).u8(at + sr::start_position, start_position);
}

// table is the offset of a pointer field in the settings head, not an index. With five levels,
// time_records + 8 and level 3 select entry 5 * 2 + 3 = 13. The level must stay below the level
// count, since at() checks the combined index only.
SettingsBuilder& SettingsBuilder::time_record(uint32_t table, uint32_t level, uint16_t frames) {
    records_.at(levels_ * ((table - st::time_records) / 4) + level) = frames;
    return *this;
}

// Per level, 4 bytes of progress and 12 tables of 2 bytes make 28. Five levels and three worlds
// need 146 bytes beyond the head.
uint32_t SettingsBuilder::size() const { return st::head_size + 28 * levels_ + 2 * worlds_; }

// Lays out the head, then progress, balloons and time records without gaps. For five levels and
// three worlds they start 0, 20 and 26 bytes after the head. The address must have size() bytes
// free behind it.
void SettingsBuilder::write(uint8_t* rdram, uint32_t address) const {
    recomp::copy_to_rdram(rdram, address, image_.data(), image_.size());
    const uint32_t progress = address + st::head_size;
    const uint32_t balloons = progress + 4 * levels_;
    const uint32_t records = balloons + 2 * worlds_;
    // The pointers go in after the head image has been copied; the copy would otherwise overwrite
    // them.
    recomp::write_u32(rdram, address + st::progress, progress);
    recomp::write_u32(rdram, address + st::balloons, balloons);
    for (uint32_t i = 0; i < levels_; ++i) {
        recomp::write_u32(rdram, progress + 4 * i, progress_[i]);
    }
    for (uint32_t w = 0; w < worlds_; ++w) {
        recomp::write_u16(rdram, balloons + 2 * w, balloons_[w]);
    }
    for (uint32_t k = 0; k < 12; ++k) {
        // Each table holds one 16-bit value per level, so with five levels table 2 begins 20 bytes
        // into the records.
        recomp::write_u32(rdram, address + st::time_records + 4 * k, records + 2 * levels_ * k);
        for (uint32_t i = 0; i < levels_; ++i) {
            recomp::write_u16(rdram, records + 2 * levels_ * k + 2 * i, records_[levels_ * k + i]);
        }
    }
}

// Adds headers and names as two offset tables. Position in each vector is the entry's index, so
// headers and names must list the levels in the same order.
void level_table_sections(GameRomBuilder& rom, const std::vector<LevelHeaderBuilder>& headers,
                          const std::vector<std::vector<std::string>>& names) {
    namespace flow = game::data::flow;
    std::vector<Bytes> header_entries;
    for (const LevelHeaderBuilder& header : headers) {
        header_entries.push_back(header.image());
    }
    rom.offset_table(flow::level_offsets_section, flow::level_headers_section, header_entries);
    std::vector<Bytes> name_entries;
    for (const auto& languages : names) {
        Bytes block;
        for (const std::string& name : languages) {
            // A level's names are joined in the order given, each ended by a zero byte: "A" and
            // "BC" become 41 00 42 43 00.
            block.insert(block.end(), name.begin(), name.end());
            block.push_back(0);
        }
        name_entries.push_back(block);
    }
    rom.offset_table(flow::level_name_offsets_section, flow::level_names_section, name_entries);
}

} // namespace test_support
