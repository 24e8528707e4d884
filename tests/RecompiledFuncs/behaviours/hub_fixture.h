// The hub bench: the guide (type 0), the stopwatch man (1), a golden balloon (2) and a
// level-name sign (3) spawned through the real kind table, player one's racer beside
// them, and the answers of the routines they ask: the racer, the pressed buttons, the
// teleport request, the dialogue result, the AI-node path, the level header, the
// Settings record and the water under them.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace hub_test {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;

// Builds a small hub in emulated memory and scripts the answers its objects get from the rest of
// the game. The constructor lays out the records and the racer, then registers actions that read
// the fixture's members when they are called, so a test changes `pressed`, `result` or `racer`
// between frames and the next call sees it. The helpers read and write the same objects directly,
// to force a state or check one. Float arguments are logged as raw words, and `bits` turns an
// expected float into that form.
inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// These numbers are positions in the list given to `start_kinds`; reordering that list without
// changing them would spawn the wrong kind.
constexpr uint32_t guide_type = 0, stopwatch_type = 1, balloon_type = 2, sign_type = 3;
constexpr uint32_t npc_pos_y = 0x8011DA50, dav_voice_handle = 0x8011DA54, tt_voice_handle = 0x8011DA58;
constexpr uint32_t dav_vehicle_choice = 0x8011DA60, dav_voice_line = 0x8011DA62;
constexpr uint32_t level_header_at = 0x80700000;
constexpr uint32_t settings_at = 0x80701000, balloon_counts = 0x80701200, progress_words = 0x80701300;
// Each surface takes 20 bytes and the list begins 256 bytes further on, so at most 12 surfaces fit
// before a record would overwrite the list.
constexpr uint32_t surfaces = 0x80701400, surface_list = 0x80701500;
constexpr uint32_t racer_header = 0x80701600;
constexpr uint32_t racer_list = 0x80701700;

class HubTest : public BehaviourTest {
protected:
    HubTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(62), ObjectHeaderBuilder().behaviour(31),
                     ObjectHeaderBuilder().behaviour(77), ObjectHeaderBuilder().behaviour(117)});
        set_pal(false);
        // The racer stands 10 along z from the origin, where `spawn_at` places objects, so a new
        // object has it close by.
        racer = add_racer(0.0f, 0.0f, 10.0f, RacerDataBuilder().u8(rd::vehicle, 1).u8(rd::opacity, 255));
        recomp::write_u32(rdram(), racer + ob::header, racer_header);
        recomp::write_u8(rdram(), racer_header + game::records::object_header::behaviour, 1);
        racer_data = racer_record(racer);

        recomp::write_u8(rdram(), level_header_at + game::records::level_header::music, 7);
        recomp::write_u16(rdram(), level_header_at + game::records::level_header::music_channels, 0x1234);
        recomp::write_u8(rdram(), level_header_at + game::records::level_header::music_voice_limit, 18);
        // The Settings record holds pointers to the balloon counts and progress words, not the
        // values, so tests can write to those two arrays directly.
        recomp::write_u32(rdram(), settings_at + st::balloons, balloon_counts);
        recomp::write_u32(rdram(), settings_at + st::progress, progress_words);
        recomp::write_u8(rdram(), settings_at + st::level, 3);
        settings_ = settings_at;
        recomp::write_u32(rdram(), racer_list, racer);

        for (const char* name : {"move_object", "rand_range", "sndp_stop"}) {
            faked_racer_calls.insert(name);
        }
        // Setting `racer` to 0 makes this answer null, and the racer list below then reports a
        // count of 0 as well.
        log_.actions["get_racer_object"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, racer); };
        log_.actions["get_racer_object_by_port"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, racer);
        };
        log_.actions["get_racer_objects"] = [this](uint8_t* r, recomp_context* c) {
            recomp::write_s32(r, recomp::arg<uint32_t>(c, 0), racer == 0 ? 0 : 1);
            recomp::set_result(c, racer_list);
        };
        log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, pressed); };
        // A request is answered once: reading it clears `teleport`, so asking again gives 0 until
        // a test sets it anew.
        log_.actions["should_dav_teleport"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, teleport ? 1 : 0);
            teleport = false;
        };
        log_.actions["npc_dialogue_loop"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, result); };
        log_.actions["ainode_find_nearest"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, nearest_node);
        };
        // The path never ends: the next node is the given one plus 1, so from the default nearest
        // node 3 it runs 4, 5 and on.
        log_.actions["ainode_find_next"] = [](uint8_t*, recomp_context* c) {
            recomp::set_result(c, recomp::arg<uint32_t>(c, 0) + 1);
        };
        log_.actions["func_8001C6C4"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 0.5f); };
        log_.actions["level_header"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, level_header_at); };
        log_.actions["rand_range"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, drawn); };
        // The list goes out through the fourth argument and the number of surfaces is the return
        // value; both must agree with what `surface` wrote.
        log_.actions["get_level_segment_waves"] = [this](uint8_t* r, recomp_context* c) {
            recomp::write_u32(r, recomp::arg<uint32_t>(c, 3), surface_list);
            recomp::set_result(c, waves);
        };
    }

    // A water surface at list index i: its height, the y of its normal and its kind.
    void surface(uint32_t i, float height, float normal_y, int8_t kind) {
        const uint32_t s = surfaces + 20 * i;
        recomp::write_f32(rdram(), s, height);
        recomp::write_f32(rdram(), s + 8, normal_y);
        recomp::write_s8(rdram(), s + 0x10, kind);
        recomp::write_u32(rdram(), surface_list + 4 * i, s);
        // The count becomes i + 1, whatever was there before, so surfaces should be added from
        // index 0 upward. Adding 1 and then 0 would leave a count of 1 and hide the second.
        waves = static_cast<int32_t>(i + 1);
    }
    uint32_t spawn_at(uint32_t type, const Bytes& settings = {}) { return spawn_kind(type, settings, 16, 0, 0, 0); }
    // The state shares its word with the golden balloon's withheld mark, so for a balloon this
    // helper reads that instead.
    int32_t state(uint32_t o) const { return s32(o + ob::related); }
    void set_state(uint32_t o, int32_t s) { recomp::write_s32(rdram(), o + ob::related, s); }
    float animation(uint32_t o) const { return f32(data_of(o) + 4); }
    void set_animation(uint32_t o, float a) { recomp::write_f32(rdram(), data_of(o) + 4, a); }
    // The yaw is the object's first halfword. The cast wraps to 16 bits, so half a turn, 0x8000,
    // is stored as -32768.
    void set_yaw(uint32_t o, int32_t yaw) { recomp::write_s16(rdram(), o, static_cast<int16_t>(yaw)); }
    uint32_t interaction_flags(uint32_t o) const { return u16(u32(o + ob::interaction) + ia::flags); }
    // The yaw from the object to the racer, as the game's arctan2 gives it.
    int32_t yaw_to_racer(uint32_t o) {
        // The differences are racer minus object, x before z; swapping either would turn the
        // expected angle.
        return call<int32_t>(arctan2_f, f32(racer + ob::x_position) - f32(o + ob::x_position),
                             f32(racer + ob::z_position) - f32(o + ob::z_position));
    }
    void place_racer(float x, float z) {
        recomp::write_f32(rdram(), racer + ob::x_position, x);
        recomp::write_f32(rdram(), racer + ob::z_position, z);
    }
    std::vector<uint32_t> sounds() const { return first_arguments(log_.named("sound_play")); }

    uint32_t racer = 0, racer_data = 0;
    uint32_t pressed = 0;
    bool teleport = false;
    uint32_t result = 0;
    uint32_t nearest_node = 3;
    int32_t drawn = 600;
    // No water is reported until a test calls `surface`.
    int32_t waves = 0;
};

} // namespace hub_test
