// The engine sounds and the per-frame positioned-sound update over recorded calls: the
// sound player, the jingle player, the pan and echo, the pools and assets, the
// controller, the random generator, the race state and the cameras are wrapped at link
// time in this binary (QMR_ENGINE_SOUND_CALLS) and recorded; the vehicle models and the
// engine mixing are wrapped too, and run for real in place of the fake when a test
// names them in `real_calls`.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/game_tables.h"
#include "test_support/rdram_fixture.h"

// Supplies the list of wrapped routines, each with the argument count its log entry is made with,
// and the test fixture that answers those calls. While a fixture lives, the global log pointer
// refers to its log, whose actions write results into the caller's registers or memory. The
// actions read the fixture's fields when a call arrives, so a test can change the answers between
// calls. Helpers lay out engine sounds, racers and cameras in emulated memory before the code
// under test runs, and others pick recorded calls out of the log afterwards.
#define QMR_ENGINE_SOUND_CALLS(X)                                                                                      \
    X(sndp_stop, 1)                                                                                                    \
    X(sndp_set_param, 3)                                                                                               \
    X(sndp_set_priority, 2)                                                                                            \
    X(sound_play_direct, 2)                                                                                            \
    X(sound_play, 2)                                                                                                   \
    X(audspat_calculate_echo, 4)                                                                                       \
    X(audspat_calculate_spatial_pan, 3)                                                                                \
    X(asset_table_load, 1)                                                                                             \
    X(asset_load, 4)                                                                                                   \
    X(mempool_alloc_safe, 2)                                                                                           \
    X(mempool_free, 1)                                                                                                 \
    X(input_held, 1)                                                                                                   \
    X(input_pressed, 1)                                                                                                \
    X(rand_range, 2)                                                                                                   \
    X(get_race_countdown, 0)                                                                                           \
    X(race_starting, 0)                                                                                                \
    X(check_if_showing_cutscene_camera, 0)                                                                             \
    X(cam_set_layout, 1)                                                                                               \
    X(cam_get_cameras, 0)                                                                                              \
    X(music_jingle_stop, 0)                                                                                            \
    X(music_jingle_current, 0)                                                                                         \
    X(music_jingle_play_safe, 1)                                                                                       \
    X(music_jingle_volume_set, 1)                                                                                      \
    X(music_jingle_pan_set, 1)                                                                                         \
    X(racer_sound_update_all, 5)                                                                                       \
    X(racer_sound_car, 4)                                                                                              \
    X(racer_sound_hovercraft, 4)                                                                                       \
    X(racer_sound_plane, 4)

namespace engine_sound_test {

namespace es = game::records::engine_sound;
namespace esd = game::data::engine_sound;
namespace rd = game::records::racer_data;
namespace ob = game::records::object;
using game_test::Call;

// Wrapped routines named here run for real, unrecorded.
inline std::set<std::string> real_calls;

// Both the `cam_get_cameras` fake and `camera` use this base, so the code under test finds the
// cameras a test placed.
constexpr uint32_t cameras = 0x80121040;
constexpr uint32_t racers = 0x80310000;
// Object i sits at objects + 0x80 * i, which leaves room for 512 objects before `racer_records`
// begins.
constexpr uint32_t objects = 0x80320000, object_stride = 0x80;
constexpr uint32_t racer_records = 0x80330000, racer_stride = 0x230;
constexpr uint32_t heap = 0x80400000;
constexpr uint32_t first_sound = 0x80700000; // the SoundStates the start fakes hand out

// Gives the raw bit pattern, not a converted number: 1.0f becomes 0x3F800000, where a cast would
// give 1. Use it to compare a float with a recorded 32-bit word.
inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Installs itself in globals the wrappers read, so only one instance may be live at a time. The
// defaults describe one view with no input, countdown or jingle.
class EngineSoundTest : public test_support::RdramTest {
protected:
    EngineSoundTest() {
        game_test::active_log = &log_;
        game_test::faking_wrapped_game_calls = true;
        game_test::faking_world_calls = true;
        game_test::write_trig_tables(rdram());
        // Argument 1 is the address that receives the new sound's handle. A null address or
        // `start_fails` leaves memory untouched and uses up no handle. Successful starts hand out
        // 0x80700000, 0x80700040 and so on, so each sound can be told apart in the log.
        const auto start = [this](uint8_t* rdram, recomp_context* ctx) {
            if (const uint32_t h = recomp::arg<uint32_t>(ctx, 1); h != 0 && !start_fails) {
                recomp::write_u32(rdram, h, next_sound_);
                next_sound_ += 0x40;
            }
        };
        log_.actions["sound_play_direct"] = start;
        log_.actions["sound_play"] = start;
        // The two floats occupy the first two argument slots, so the yaw comes from slot 2, cut to
        // signed 16 bits. `pan_of` is looked up when the call arrives, so a derived fixture's
        // override takes effect even though this is installed in the base constructor.
        log_.actions["audspat_calculate_spatial_pan"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, pan_of(recomp::farg<float>(ctx, 0), recomp::farg<float>(ctx, 1),
                                           static_cast<int16_t>(recomp::arg<int32_t>(ctx, 2))));
        };
        // Returns the current address, then advances by the size rounded up to 16: a request for
        // 20 bytes moves the next block on by 32. A size of 0 doesn't advance, so the next block
        // would share its address.
        log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, next_block_);
            next_block_ += (recomp::arg<uint32_t>(ctx, 0) + 15) & ~15u;
        };
        log_.actions["get_race_countdown"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, countdown);
        };
        log_.actions["race_starting"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, starting); };
        log_.actions["check_if_showing_cutscene_camera"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, cutscene);
        };
        // The layout is one less than the view count, so the default single view reports 0, while
        // `cam_set_layout` returns the count itself.
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, views - 1);
        };
        log_.actions["cam_set_layout"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, views); };
        log_.actions["cam_get_cameras"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, cameras); };
        log_.actions["input_held"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, held); };
        log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, pressed); };
        // Takes queued draws first, in order, without checking them against the requested range.
        // Once the queue is empty, the lower bound is returned, which keeps unprepared tests
        // repeatable.
        log_.actions["rand_range"] = [this](uint8_t*, recomp_context* ctx) {
            int32_t r = recomp::arg<int32_t>(ctx, 0);
            if (!draws.empty()) {
                r = draws.front();
                draws.pop_front();
            }
            recomp::set_result(ctx, r);
        };
        log_.actions["music_jingle_current"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, jingle_current);
        };
    }
    // These globals outlive the test. The log pointer must be cleared here, before the members are
    // destroyed, or a later wrapped call would reach a dead log; leftover names in `real_calls`
    // would make the next test run real code.
    ~EngineSoundTest() override {
        real_calls.clear();
        game_test::faking_world_calls = false;
        game_test::faking_wrapped_game_calls = false;
        game_test::active_log = nullptr;
    }

    // The pan the fake hands out: by default the view's yaw, low 7 bits.
    virtual int32_t pan_of(float /*dx*/, float /*dz*/, int16_t yaw) { return yaw & 0x7F; }

    // A zero-filled EngineSound with the given voices.
    uint32_t engine(uint16_t voice0, uint16_t voice1 = 0) {
        // Shares the bump pointer with the allocation fake, so engine sounds and blocks allocated
        // by the code under test don't overlap.
        const uint32_t e = next_block_;
        next_block_ += es::size + 32;
        for (uint32_t b = 0; b < es::size; ++b) {
            set_u8(e + b, 0);
        }
        // The two voice ids are adjacent 16-bit values.
        set_u16(e + es::sound_id, voice0);
        set_u16(e + es::sound_id + 2, voice1);
        return e;
    }
    // Racer object `i` of the racer list (the count is up to the test), with player
    // index `player` (-1 computer driven), at a position, with an EngineSound or 0.
    uint32_t racer(uint32_t i, int16_t player, float x, float z, uint32_t engine_sound) {
        // Addresses depend on i alone: i = 2 gives the object 0x80320100 and the record
        // 0x80330460. Calling again with the same i wipes and reuses both.
        const uint32_t obj = objects + object_stride * i;
        const uint32_t r = racer_records + racer_stride * i;
        // Clearing has to come before the fields are set. It steps by words, so both strides must
        // stay multiples of 4.
        for (uint32_t b = 0; b < object_stride; b += 4) {
            set_u32(obj + b, 0);
        }
        for (uint32_t b = 0; b < racer_stride; b += 4) {
            set_u32(r + b, 0);
        }
        set_f32(obj + ob::x_position, x);
        set_f32(obj + ob::z_position, z);
        set_u32(obj + ob::behaviour_data, r);
        set_s16(r + rd::player_index, player);
        set_u32(r + rd::engine_sound, engine_sound);
        // List entries are 4-byte object pointers, so racer 2 is stored at 0x80310008.
        set_u32(racers + 4 * i, obj);
        return obj;
    }
    uint32_t record_of(uint32_t obj) const { return u32(obj + ob::behaviour_data); }
    // Camera j at a position with a yaw.
    void camera(uint32_t j, float x, float z, int16_t yaw) {
        namespace cam = game::records::camera;
        // Only the yaw and position are written; the camera's other fields keep what memory
        // already held.
        const uint32_t c = cameras + cam::size * j;
        set_s16(c + cam::yaw, yaw);
        set_f32(c + cam::x, x);
        set_f32(c + cam::y, 0.0f);
        set_f32(c + cam::z, z);
    }

    std::vector<Call> named(const std::string& name) const { return log_.named(name); }
    // The values of the parameter events of `type` sent to `sound`.
    std::vector<uint32_t> params(uint32_t sound, uint32_t type) const {
        std::vector<uint32_t> out;
        for (const Call& c : log_.named("sndp_set_param")) {
            // Both the sound and the type must match. Calls (A, 1, 5), (B, 1, 6) and (A, 1, 7)
            // give {5, 7} for sound A and type 1; no match gives an empty vector.
            if (c.args[0] == sound && c.args[1] == type) {
                out.push_back(c.args[2]);
            }
        }
        return out;
    }

    game_test::CallLog log_;
    int32_t countdown = 0, starting = 0, cutscene = 0, views = 1;
    uint32_t held = 0, pressed = 0, jingle_current = 0;
    bool start_fails = false;
    // Results for `rand_range`, used up from the front, one per call.
    std::deque<int32_t> draws;
    uint32_t next_block_ = heap;
    uint32_t next_sound_ = first_sound;
};

} // namespace engine_sound_test
