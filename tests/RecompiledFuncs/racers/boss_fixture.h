// The boss-race fixture: the racer fixture with the boss services of other modules
// recorded, the bosses' voice tables and constants in the game image, a player racer
// in slot 0, boss racers whose models carry animations of given key-frame counts, and
// recorders in the car and plane physics that capture what the physics sees (the
// input words, the countdown word and the vehicle byte) and then scribble over the
// boss's animation, head angle and countdown word as a physics might.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "racer_fixture.h"
#include "recomp/abi.h"

namespace test_support {

class BossTest : public RacerTest {
protected:
    static constexpr uint32_t anim_tables = 0x80713000; // 64 bytes per object
    static constexpr uint32_t checkpoint_at = 0x80714000;
    static constexpr uint32_t voices = 0x800DD350; // six tables, 0x20 bytes apart

    struct Seen {
        uint32_t held = 0, pressed = 0, stick_x = 0;
        int32_t countdown = 0;
        int32_t vehicle = 0;
    };
    std::vector<Seen> seen_;

    BossTest() {
        faking_wrapped_calls = true;
        // The physics and the services of other modules the bosses call are recorded.
        for (const char* name : {"func_8004F7F4", "set_camera_shake", "play_footstep_sounds", "obj_spawn_particle",
                                 "update_vehicle_particles", "func_80023568", "func_80021400",
                                 "find_next_checkpoint_node", "check_fadeout_transition", "instShowBearBar",
                                 "racerfx_get_boost", "func_8000B750", "get_race_countdown", "spawn_object"}) {
            faked_racer_calls.insert(name);
        }
        for (uint32_t boss = 0; boss < 6; ++boss) {
            for (uint32_t i = 0; i < 8; ++i) {
                recomp::write_u16(rdram(), voices + 0x20 * boss + 2 * i, static_cast<uint16_t>(100 * (boss + 1) + i));
            }
        }
        // The bands, factors and distances of the bosses' constants.
        for (const auto& [address, value] : std::vector<std::pair<uint32_t, double>>{
                 {0x800E6FA0, 0.5},  {0x800E6FA8, -1.0},  {0x800E6FB0, 1.0},   {0x800E6FB8, 500.0}, // stompa
                 {0x800E6FC0, 0.5},  {0x800E6FC8, -1.0},  {0x800E6FD0, 1.0},   {0x800E6FD8, 500.0}, // frosk
                 {0x800E6FE8, -1.0}, {0x800E6FE0, 1.0},   {0x800E6FF0, 0.5},   {0x800E6FF8, 0.1},   // cindral
                 {0x800E7018, -0.5}, {0x800E7020, 0.5},   {0x800E7028, 500.0},                      //
                 {0x800E7030, 0.5},  {0x800E7038, 500.0},                                           // gurgler
                 {0x800E7048, -1.0}, {0x800E7040, 1.0},   {0x800E7050, 0.5},   {0x800E7058, 0.1},   // gorvik
                 {0x800E7078, -0.5}, {0x800E7080, 0.5},                                             //
                 {0x800E7098, -1.0}, {0x800E7090, 1.0},   {0x800E70A0, 0.25}}) {                    // rocket
            recomp::write_f64(rdram(), address, value);
        }
        const auto physics = [this](uint8_t* rdram, recomp_context* ctx) {
            namespace rd = game::records::racer_data;
            namespace ob = game::records::object;
            using namespace game::data::racers;
            const uint32_t object = recomp::arg<uint32_t>(ctx, 2);
            const uint32_t racer = recomp::arg<uint32_t>(ctx, 3);
            seen_.push_back({recomp::read_u32(rdram, racer_buttons_held),
                             recomp::read_u32(rdram, racer_buttons_pressed), recomp::read_u32(rdram, racer_stick_x),
                             recomp::read_s32(rdram, racer_countdown), recomp::read_s8(rdram, racer + rd::vehicle)});
            recomp::write_s8(rdram, object + ob::animation_index, 6);
            recomp::write_s16(rdram, object + ob::animation_frame, 999);
            recomp::write_s16(rdram, racer + rd::head_angle, 1234);
            recomp::write_s32(rdram, racer_countdown, -77);
            recomp::write_s8(rdram, racer + rd::vehicle, 99);
        };
        log_.actions["func_8004F7F4"] = physics;
        log_.actions["func_80049794"] = physics;
        player_ = add_racer(0.0f, 0.0f, 1000.0f, RacerDataBuilder(), InteractionRecord{});
        recomp::write_u32(rdram(), player_ + game::records::object::header, racer_header);
        log_.actions["find_next_checkpoint_node"] = [](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, checkpoint_at);
        };
    }

    // The player's racer, in slot 0, 1000 ahead of the bosses with a zeroed
    // interaction record.
    uint32_t player_ = 0;
    uint32_t player_racer() const { return racer_record(player_); }
    uint32_t player_touch() const { return u32(player_ + game::records::object::interaction); }
    // A boss racer of `vehicle` (also its own vehicle byte) driven by `player` (-1 the
    // computer), whose animations have these key-frame counts.
    uint32_t add_boss(int8_t vehicle, int16_t player = -1, std::vector<int32_t> keys = {4, 4, 4, 4, 4, 4}) {
        namespace rd = game::records::racer_data;
        const uint32_t object = racer(player, RacerDataBuilder()
                                                  .u8(rd::vehicle, static_cast<uint8_t>(vehicle))
                                                  .u8(rd::vehicle_real, static_cast<uint8_t>(vehicle))
                                                  .u8(rd::frame_counter, 20));
        animations(object, keys);
        return object;
    }
    void animations(uint32_t object, const std::vector<int32_t>& keys) {
        namespace om = game::records::object_model;
        const uint32_t model = model_of(object);
        const uint32_t table = anim_tables + 64 * ((object - object_area) / 0x400);
        recomp::write_u32(rdram(), model + om::animations, table);
        recomp::write_s16(rdram(), model + om::animation_count, static_cast<int16_t>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i) {
            recomp::write_s32(rdram(), table + 8 * static_cast<uint32_t>(i) + 4, keys[i]);
        }
    }
    // Lf of an animation of `keys` key frames.
    static float length(int32_t keys) { return static_cast<float>(keys) * 16.0f - 17.0f; }

    // One update of a boss racer object with the racer update's arguments.
    void update(recomp_func_ptr boss, uint32_t object, int32_t rate = 1) {
        using namespace game::data::racers;
        const uint32_t second = boss == update_cindral ? racer_stick_x : racer_buttons_pressed;
        call(boss, rate, static_cast<float>(rate), object, racer_record(object), racer_buttons_held, second,
             racer_countdown);
    }

    // The model instance's wrap marker, cleared before an update.
    void clear_wrap(uint32_t object) { recomp::write_s16(rdram(), object + 0x300 + 0x10, 0); }
    bool wrap_marked(uint32_t object) const { return s16(object + 0x300 + 0x10) == -1; }

    // A trigger marker (behaviour 107) at (x, 0, 0) tied to `lap` (0 every lap) with
    // radius byte `radius` and life byte `life`.
    uint32_t marker(float x, int8_t lap, uint8_t radius, int8_t life = 2) {
        namespace ob = game::records::object;
        const uint32_t m = add_object(x, 0.0f, 0.0f, {}, 107);
        recomp::write_u32(rdram(), m + ob::spawn_entry,
                          place(level_object_entry(
                              0, 0, 0, 0, 12, {static_cast<uint8_t>(lap), radius, static_cast<uint8_t>(life), 0})));
        return m;
    }
    // The 9-bit object types of the recorded spawn_object calls.
    std::vector<uint32_t> spawned_types() const {
        std::vector<uint32_t> out;
        for (const auto& c : calls_of("spawn_object")) {
            out.push_back(u8(c.args[0]) | ((u8(c.args[0] + 1) & 0x80) << 1));
        }
        return out;
    }

    // The recorded calls of `name`.
    std::vector<game_test::Call> calls_of(const std::string& name) const { return log_.named(name); }
    void returns(const std::string& name, uint32_t value) { log_.returns(name, value); }
    float accumulator(uint32_t object) const {
        return f32(racer_record(object) + game::records::racer_data::boss_anim_frame);
    }
    void set_accumulator(uint32_t object, float a) {
        recomp::write_f32(rdram(), racer_record(object) + game::records::racer_data::boss_anim_frame, a);
    }
    int32_t anim(uint32_t object) const { return s8(object + game::records::object::animation_index); }
    void set_anim(uint32_t object, int8_t a) {
        recomp::write_s8(rdram(), object + game::records::object::animation_index, a);
    }
    void set_speed(uint32_t object, float v) {
        recomp::write_f32(rdram(), racer_record(object) + game::records::racer_data::forward_speed, v);
    }
};

} // namespace test_support
