// The racing items' bench: the behaviour bench with the track faked (hits, a blocking
// wall, a collision normal, the level's bounds, the water height under everything),
// racers that touch the items, and the effects and objects the items spawn recorded.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"

extern "C" void __real_spawn_object(uint8_t* rdram, recomp_context* ctx);

// The real racer list, which the behaviour bench fakes for the hub characters.
extern "C" void __real_get_racer_objects(uint8_t* rdram, recomp_context* ctx);

namespace item_bench {

using namespace test_support;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

class ItemBench : public BehaviourTest {
protected:
    explicit ItemBench(const std::vector<ObjectHeaderBuilder>& headers) {
        start_kinds(headers);
        game_test::write_trig_tables(rdram(), 32768.0); // the quarter turn is exactly 1.0
        set_players(1);
        set_pal(false);
        for (const char* name : {"generate_collision_candidates", "resolve_collisions", "get_collision_normal",
                                 "move_object", "get_checkpoint_count", "rand_range"}) {
            faked_racer_calls.insert(name);
        }
        log_.actions["resolve_collisions"] = [this](uint8_t* r, recomp_context* c) {
            const uint32_t olds = recomp::arg<uint32_t>(c, 0), news = recomp::arg<uint32_t>(c, 1);
            if (track_blocks) {
                for (uint32_t k = 0; k < 12; k += 4) {
                    recomp::write_u32(r, news + k, recomp::read_u32(r, olds + k));
                }
            }
            const uint32_t hits = recomp::stack_arg<uint32_t>(r, c, 5);
            recomp::write_s32(r, hits, recomp::read_s32(r, hits) + track_hits);
        };
        log_.actions["get_collision_normal"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, normal_lock);
        };
        log_.actions["move_object"] = [this](uint8_t* r, recomp_context* c) {
            const auto [object, dx, dy, dz] = recomp::params<uint32_t, float, float, float>(r, c);
            if (outside_level != 0) {
                recomp::set_result(c, outside_level);
                return;
            }
            for (const auto& [field, d] : {std::pair{ob::x_position, dx}, {ob::y_position, dy}, {ob::z_position, dz}}) {
                recomp::write_f32(r, object + field, recomp::read_f32(r, object + field) + d);
            }
        };
        log_.actions["func_8002B9BC"] = [this](uint8_t* r, recomp_context* c) {
            if (water) {
                recomp::write_f32(r, recomp::arg<uint32_t>(c, 1), *water);
                recomp::set_result(c, 1);
            }
        };
        faked_racer_calls.insert("spawn_object");
        log_.actions["spawn_object"] = [this, types = headers.size()](uint8_t* r, recomp_context* c) {
            const uint32_t at = recomp::arg<uint32_t>(c, 0);
            const uint32_t type = recomp::read_u8(r, at);
            if (type < types) {
                __real_spawn_object(r, c);
                return;
            }
            spawned.push_back({type, recomp::read_s16(r, at + 2), recomp::read_s16(r, at + 4),
                               recomp::read_s16(r, at + 6), recomp::read_u8(r, at + 8)});
            const auto made = spawn_results.find(type);
            recomp::set_result(c, made == spawn_results.end() ? 0u : made->second);
        };
        log_.actions["get_filtered_cheats"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, cheats); };
        log_.actions["level_type"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, level_kind); };
        log_.actions["get_racer_objects"] = __real_get_racer_objects;
    }

    // spawn_object spawns the bench's own types for real; the entries of any other type
    // are kept and `spawn_results` answers them.
    struct Spawned {
        uint32_t type;
        int16_t x, y, z;
        uint8_t byte8;
    };

    // A racer that touches the items: player index (-1 computer driven) and vehicle.
    uint32_t racer(float x, float y, float z, int16_t player = 0, int8_t vehicle = 0) {
        return add_touching_racer(x, y, z,
                                  RacerDataBuilder()
                                      .u16(rd::player_index, static_cast<uint16_t>(player))
                                      .u8(rd::vehicle, static_cast<uint8_t>(vehicle)));
    }
    uint32_t racer_byte(uint32_t racer_object, uint32_t field) const { return u8(racer_record(racer_object) + field); }
    void set_racer_byte(uint32_t racer_object, uint32_t field, uint8_t value) {
        recomp::write_u8(rdram(), racer_record(racer_object) + field, value);
    }

    // Three f32 from `address` on (a position or a velocity).
    void set_vec3(uint32_t address, float x, float y, float z) {
        recomp::write_f32(rdram(), address, x);
        recomp::write_f32(rdram(), address + 4, y);
        recomp::write_f32(rdram(), address + 8, z);
    }
    // How often the object was asked to be freed.
    size_t frees_of(uint32_t object) const {
        size_t n = 0;
        for (const auto& c : log_.named("free_object")) {
            n += c.args[0] == object ? 1 : 0;
        }
        return n;
    }
    // The sound ids played at a point, in order.
    std::vector<uint32_t> point_sounds() const { return first_arguments(log_.named("audspat_play_sound_at_position")); }
    std::vector<uint32_t> rumbles() const {
        std::vector<uint32_t> out;
        for (const auto& c : log_.named("rumble_set")) {
            out.push_back(c.args[1]);
        }
        return out;
    }

    int32_t track_hits = 0;
    bool track_blocks = false;
    int32_t normal_lock = 0;
    int32_t outside_level = 0;
    std::optional<float> water;
    uint32_t cheats = 0;
    int32_t level_kind = 0;
    std::vector<Spawned> spawned;
    std::map<uint32_t, uint32_t> spawn_results; // by type
};

} // namespace item_bench
