// Level tables, misc assets and a Settings record written straight into console
// memory, as start-up leaves them (misc assets 23 and 27 among them), for the game-flow tests.
#pragma once

#include <cstdint>
#include <vector>

#include "recompiled_funcs.h"
#include "test_support/level_header_builder.h"
#include "test_support/rdram_fixture.h"

namespace flow_test {

struct Level {
    int8_t world;
    int8_t type;
    uint8_t vehicles; // allowed mask << 4 | default vehicle
    int16_t value = 0;
};

class FlowTest : public test_support::RdramTest {
protected:
    static constexpr uint32_t table_at = 0x80300000;
    static constexpr uint32_t misc_data_at = 0x80310000;
    static constexpr uint32_t misc_offsets_at = 0x80308000;
    static constexpr uint32_t misc_spacing = 0x1000;
    static constexpr uint32_t record_at = 0x80340000;
    static constexpr uint32_t buffer_at = 0x80360000;
    static constexpr int32_t misc_assets = 28;

    // The level table; the world count is the highest world plus one, and each
    // world's hub (misc asset 27) is the level given in `hubs`.
    void tables(const std::vector<Level>& levels, const std::vector<int8_t>& hubs) {
        namespace e = game::records::level_table_entry;
        namespace f = game::data::flow;
        int32_t highest = -1;
        for (size_t i = 0; i < levels.size(); ++i) {
            const uint32_t at = table_at + e::size * static_cast<uint32_t>(i);
            recomp::write_s8(rdram(), at + e::world, levels[i].world);
            recomp::write_s8(rdram(), at + e::type, levels[i].type);
            recomp::write_u8(rdram(), at + e::vehicles, levels[i].vehicles);
            recomp::write_u8(rdram(), at + e::valid, 1);
            recomp::write_s16(rdram(), at + e::value, levels[i].value);
            highest = levels[i].world > highest ? levels[i].world : highest;
        }
        recomp::write_u32(rdram(), f::level_table, table_at);
        recomp::write_s32(rdram(), f::level_table_count, static_cast<int32_t>(levels.size()));
        recomp::write_s32(rdram(), f::world_table_count, highest + 1);
        recomp::write_u32(rdram(), game::data::misc_data, misc_data_at);
        recomp::write_u32(rdram(), game::data::misc_offsets, misc_offsets_at);
        recomp::write_s32(rdram(), game::data::misc_count, misc_assets);
        for (int32_t id = 0; id < misc_assets; ++id) {
            recomp::write_u32(rdram(), misc_offsets_at + 4 * static_cast<uint32_t>(id),
                              misc_spacing * static_cast<uint32_t>(id) / 4);
        }
        for (size_t w = 0; w < hubs.size(); ++w) {
            recomp::write_s8(rdram(), misc(f::world_hub_asset) + static_cast<uint32_t>(w), hubs[w]);
        }
        levels_ = static_cast<uint32_t>(levels.size());
        worlds_ = static_cast<uint32_t>(highest + 1);
    }
    static uint32_t misc(int32_t id) { return misc_data_at + misc_spacing * static_cast<uint32_t>(id); }

    // The default record d0-d3 of a level and vehicle (misc asset 23).
    void default_record(uint32_t level, uint32_t vehicle, uint16_t d0, uint16_t d1, uint16_t d2, uint16_t d3) {
        namespace d = game::records::default_time_record;
        const uint32_t at =
            misc(game::data::flow::default_time_records_asset) + d::level_size * level + d::vehicle_size * vehicle;
        recomp::write_u16(rdram(), at + d::d0, d0);
        recomp::write_u16(rdram(), at + d::d1, d1);
        recomp::write_u16(rdram(), at + d::d2, d2);
        recomp::write_u16(rdram(), at + d::d3, d3);
    }

    void write_record(const test_support::SettingsBuilder& builder) { builder.write(rdram(), record_at); }

    // Entry [vehicle][level] of the time-record array behind the head pointer `field`.
    uint32_t time_entry(uint32_t field, uint32_t vehicle, uint32_t level) const {
        return recomp::read_u32(rdram(), record_at + field + 4 * vehicle) + 2 * level;
    }
    uint32_t progress_word(uint32_t level) const {
        return recomp::read_u32(rdram(),
                                recomp::read_u32(rdram(), record_at + game::records::settings::progress) + 4 * level);
    }

    uint32_t levels_ = 0, worlds_ = 0;
};

} // namespace flow_test
