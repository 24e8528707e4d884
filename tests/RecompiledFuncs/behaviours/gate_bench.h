// The gates' bench: the plane gates and trigger volumes spawned through the real kind
// table on exact trig tables (a quarter turn gives 1.0), racers that the real racer list
// holds, a Settings record of four levels in six worlds, and the answers of the
// routines the gates ask: the level type and the free object slot.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"
#include "test_support/level_header_builder.h"

extern "C" void __real_get_racer_objects(uint8_t* rdram, recomp_context* ctx);

namespace gate_bench {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace gd = game::records::gate_data;

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

constexpr uint32_t exit_type = 0, change_type = 1, bonus_type = 2, trigger_type = 3;
constexpr uint32_t settings_at = 0x80701000;
constexpr uint8_t current_world = 2, current_level = 1;
constexpr int16_t human = 0, computer = -1;

class GateBench : public BehaviourTest {
protected:
    explicit GateBench(const std::vector<ObjectHeaderBuilder>& headers = {
                           ObjectHeaderBuilder().behaviour(7), ObjectHeaderBuilder().behaviour(30),
                           ObjectHeaderBuilder().behaviour(41), ObjectHeaderBuilder().behaviour(55)}) {
        start_kinds(headers);
        game_test::write_trig_tables(rdram(), 32768.0);
        set_pal(false);
        SettingsBuilder(4, 6).current(current_world, current_level).write(rdram(), settings_at);
        settings_ = settings_at;
        faked_racer_calls.insert("func_80021400");
        log_.actions["get_racer_objects"] = __real_get_racer_objects;
        log_.actions["level_type"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, level_kind); };
        log_.actions["func_8000CC20"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, free_slot); };
    }

    // A racer at (x, y, z): player index, vehicle, own vehicle and character.
    uint32_t racer(float x, float y, float z, int16_t player = human, int8_t vehicle = 0, int8_t own = 0,
                   int8_t character = 0) {
        return add_touching_racer(x, y, z,
                                  RacerDataBuilder()
                                      .u16(rd::player_index, static_cast<uint16_t>(player))
                                      .u8(rd::vehicle, static_cast<uint8_t>(vehicle))
                                      .u8(rd::vehicle_real, static_cast<uint8_t>(own))
                                      .u8(rd::character_id, static_cast<uint8_t>(character)));
    }
    int32_t racer_s8(uint32_t racer_object, uint32_t field) const {
        return recomp::read_s8(rdram(), racer_record(racer_object) + field);
    }
    void set_racer_s8(uint32_t racer_object, uint32_t field, int8_t value) {
        recomp::write_s8(rdram(), racer_record(racer_object) + field, value);
    }
    void place(uint32_t object, float x, float y, float z) {
        recomp::write_f32(rdram(), object + ob::x_position, x);
        recomp::write_f32(rdram(), object + ob::y_position, y);
        recomp::write_f32(rdram(), object + ob::z_position, z);
    }
    // The settings word of the current level and of another, and a world's balloons.
    uint32_t progress_at(uint32_t level) const { return u32(settings_at + st::progress) + 4 * level; }
    uint32_t progress(uint32_t level = current_level) const { return u32(progress_at(level)); }
    void set_balloons(uint32_t world, int16_t count) {
        recomp::write_s16(rdram(), u32(settings_at + st::balloons) + 2 * world, count);
    }
    // Racers added from here on are the only ones in the race.
    void clear_racers() { recomp::write_s32(rdram(), game::data::racer_count, 0); }
    // One frame of an object with a contact in reach (distance 0) or the given one.
    void frame(uint32_t object, uint8_t distance = 0) {
        contact(object, 0, distance);
        frames(object, 1, 1);
    }

    int32_t level_kind = 0;
    int32_t free_slot = 0;
};

} // namespace gate_bench
