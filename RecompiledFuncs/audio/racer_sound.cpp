// Vehicle engine sounds: a racer's EngineSound record (building it from the ROM's
// entry, the per-frame update that runs the vehicle's engine model, freeing it), the
// enable switch, and the once-a-frame mixing that turns the records into sound-player
// calls: the players' own voices and extra sound, and the two engine slots the
// computer racers share, with the Doppler shift and the game's logarithm it uses.
//
// Threads: game thread only.
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine_sound_internal.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

using namespace game::audio::engine;
namespace cam = game::records::camera;

namespace {

// Coordinate written to all three axes of a record that has no engine sound id, in place of the
// object's position.
constexpr float parked_position = -32000.0f;
// After one racer displaces another, no further displacement happens until this many units of rate
// have passed: 30 passes at a rate of 2. Claiming an empty slot does not wait for it.
constexpr int32_t hold_ticks = 60;
// The comparison is strict, so a challenger must be at least 21 louder than the occupant.
constexpr int32_t take_over_margin = 20;
// The two thresholds leave a gap so that a racer on the edge does not start and stop repeatedly:
// at loudness 8 an occupant keeps its slot, but a newcomer cannot claim one.
constexpr uint8_t release_below = 8, claim_from = 9;
// Level at which the extra sound has faded out completely. player_extra_sound divides by a literal
// 70.0f, so the two must change together.
constexpr uint8_t extra_fade_level = 70;
constexpr uint8_t extra_min_volume = 16;
constexpr int32_t player_priority = 80, slot_priority = 70;
// The cap limits both the listener's speed and the closing speed. It must stay below
// doppler_sound_speed, because the shift divides by 70 minus the closing speed, which is then
// never less than 55.
constexpr float doppler_speed_cap = 15.0f, doppler_sound_speed = 70.0f;

// The entry's s16 tuning values and the record fields they go to.
constexpr std::pair<uint32_t, uint32_t> tuning_fields[] = {
    {entry::tilt_pitch, es::tilt_pitch},       {entry::throttle_rise, es::throttle_rise},
    {entry::throttle_fall, es::throttle_fall}, {entry::roll_pitch, es::roll_pitch},
    {entry::climb_pitch, es::climb_pitch},     {entry::throttle_max, es::throttle_max},
    {entry::excess_pitch, es::excess_pitch}};

// Address of the word that holds a slot's EngineSound record; the word is 0 while the slot is
// empty.
uint32_t slot_at(uint32_t k) { return esd::slots + 4 * k; }
uint32_t object_at(const uint8_t* rdram, uint32_t racers, int32_t i) {
    return read_u32(rdram, racers + 4 * static_cast<uint32_t>(i));
}
uint32_t camera_at(uint32_t cameras, int32_t j) { return cameras + cam::size * static_cast<uint32_t>(j); }

// Where the previous distance to listener `index` is kept: players 0 and 1 have their
// fields, players 2 and 3 the record's spare words, so that no other field changes.
uint32_t listener_distance_at(uint32_t e, int32_t index) {
    // The mask folds any index into the four words, so even -1 lands on the last one instead of
    // outside the record.
    const auto i = static_cast<uint32_t>(index) & 3;
    return i < 2 ? e + es::listener_distance + 4 * i : e + es::far_listener_distance + 4 * (i - 2);
}

// Clearing the handle after the stop makes a second call do nothing and lets ensure_started start
// the sound afresh later.
void stop_handle(uint8_t* rdram, recomp_context* ctx, uint32_t handle_at) {
    if (const uint32_t h = read_u32(rdram, handle_at); h != 0) {
        call(sndp_stop, rdram, ctx, h);
        write_u32(rdram, handle_at, 0);
    }
}

void send(uint8_t* rdram, recomp_context* ctx, uint32_t handle, int32_t type, uint32_t value) {
    call(sndp_set_param, rdram, ctx, handle, type, value);
}
// Kept apart from send because pitch must travel as a float; send's uint32_t parameter would cut
// 1.25 down to 1.
void send_pitch(uint8_t* rdram, recomp_context* ctx, uint32_t handle, float pitch) {
    call(sndp_set_param, rdram, ctx, handle, param_pitch, pitch);
}
void echo_at(uint8_t* rdram, recomp_context* ctx, uint32_t handle, const Vec3& p) {
    call(audspat_calculate_echo, rdram, ctx, handle, p.x, p.y, p.z);
}
int32_t spatial_pan(uint8_t* rdram, recomp_context* ctx, float dx, float dz, int16_t yaw) {
    return call<int32_t>(audspat_calculate_spatial_pan, rdram, ctx, dx, dz, static_cast<int32_t>(yaw));
}

// Starts the sound when its handle is 0; the handle, still 0 when none started.
uint32_t ensure_started(uint8_t* rdram, recomp_context* ctx, uint16_t sound_id, uint32_t handle_at) {
    if (read_u32(rdram, handle_at) == 0) {
        // The call gets the address of the handle word, not a value, and fills it in; that is why
        // the word is read again below.
        call(sound_play_direct, rdram, ctx, sound_id, handle_at);
    }
    return read_u32(rdram, handle_at);
}

float distance_between(uint8_t* rdram, recomp_context* ctx, const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return square_root(rdram, ctx, dx * dx + dy * dy + dz * dz);
}

// A player's own vehicle: how loud it is heard and where (own-vehicle or positional).
float player_gain(uint8_t* rdram, recomp_context* ctx, uint32_t obj, uint32_t e, uint32_t cameras, int32_t j,
                  int32_t rate) {
    const uint32_t r = racer_of(rdram, obj);
    const bool own_view = read_s8(rdram, r + rd::finished) == 0;
    // A player still racing, with no cutscene camera, hears the vehicle at full gain and a fixed
    // pan. The offset has to be zeroed here because player_voices adds it to the pitch, and a
    // shift left from an earlier camera view would otherwise persist.
    if (own_view && call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0) {
        write_u8(rdram, e + es::pan, 64);
        write_f32(rdram, e + es::doppler_offset, 0.0f);
        return 1.0f;
    }
    const uint32_t camera = camera_at(cameras, j);
    const Vec3 p = position_of(rdram, obj);
    const Vec3 c = read_vec3(rdram, camera + cam::x);
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    // The object is passed as both listener and source. Because cameras is not 0, the distance is
    // taken from the player's camera, not from the vehicle to itself, and the listener's own speed
    // does not damp the shift.
    call(racer_sound_doppler_effect, rdram, ctx, obj, cameras, obj, rate);
    const float d = square_root(rdram, ctx, dx * dx + dy * dy + dz * dz);
    write_f32(rdram, e + es::distance, d);
    float gain = 0.0f;
    // Beyond the hearing distance the gain stays 0 and the pan keeps its last value. Inside it the
    // falloff is squared: when d * d is half of range_sq, q is 0.5 and the gain 0.25.
    if (read_f32(rdram, esd::player_hear_distance) > d) {
        const float range_sq = read_f32(rdram, esd::player_range_sq);
        const float q = (range_sq - d * d) / range_sq;
        gain = q * q;
        write_u8(rdram, e + es::pan,
                 static_cast<uint8_t>(spatial_pan(rdram, ctx, dx, dz, read_s16(rdram, camera + cam::yaw))));
    }
    // Still true at this point only when a cutscene camera is showing a racer who has not
    // finished; that view is heard at half gain.
    if (own_view) {
        gain = static_cast<float>(static_cast<double>(gain) * 0.5);
    }
    return gain;
}

void player_extra_sound(uint8_t* rdram, recomp_context* ctx, uint32_t obj, uint32_t e, uint8_t views, float gain) {
    const uint32_t handle_at = e + es::extra_handle;
    const uint8_t level = read_u8(rdram, e + es::extra_level);
    const uint8_t id = read_u8(rdram, e + es::extra_sound_id);
    // The sound also stops for three or more views and for a gain of 0, so this function has to be
    // called even when the player is out of hearing.
    if (level >= extra_fade_level || id == 0 || views >= 3 || gain == 0.0f) {
        stop_handle(rdram, ctx, handle_at);
        return;
    }
    // Volume falls linearly as the level rises. With a full volume of 100 and a gain of 1, level
    // 35 gives 50, while level 60 gives 14, which is under the minimum and stops the sound.
    const float t = static_cast<float>(level) / 70.0f;
    const auto full = static_cast<float>(read_u8(rdram, e + es::extra_volume));
    const uint8_t volume = trunc_byte(gain * (full - t * full));
    if (volume < extra_min_volume) {
        stop_handle(rdram, ctx, handle_at);
        return;
    }
    const uint32_t h = ensure_started(rdram, ctx, id, handle_at);
    // The pitch bytes are percentages, blended by the same fraction as the fade: from 80 to 120,
    // level 35 gives a pitch of 1.0.
    const float p0 = static_cast<float>(read_u8(rdram, e + es::extra_pitch_start)) / 100.0f;
    const float p1 = static_cast<float>(read_u8(rdram, e + es::extra_pitch_end)) / 100.0f;
    const float pitch = p0 + (p1 - p0) * t;
    if (h != 0) {
        echo_at(rdram, ctx, h, position_of(rdram, obj));
        // The multiplication puts the volume byte in the upper half of a 16-bit value, so 127 is
        // sent as 32512.
        send(rdram, ctx, h, param_volume, static_cast<uint32_t>(volume) * 256);
        send_pitch(rdram, ctx, h, pitch);
        call(sndp_set_priority, rdram, ctx, h, player_priority);
        send(rdram, ctx, h, param_pan, read_u8(rdram, e + es::pan));
    }
}

void player_voices(uint8_t* rdram, recomp_context* ctx, uint32_t obj, uint32_t e, uint8_t views, float gain) {
    for (uint32_t v = 0; v < 2; ++v) {
        const uint16_t id = read_u16(rdram, e + es::sound_id + 2 * v);
        // The caller has already rejected a record whose first id is 0, so this exit is reached
        // for a vehicle with a single voice.
        if (id == 0) {
            return;
        }
        const uint8_t volume = trunc_byte(read_f32(rdram, e + es::voice_volume + 4 * v) * gain);
        // The Doppler offset was worked out from the first voice's pitch, yet it is added to both
        // voices, as are the boost and the shift.
        float pitch = ((read_f32(rdram, e + es::voice_pitch + 4 * v) + read_f32(rdram, e + es::pitch_boost)) +
                       read_f32(rdram, e + es::pitch_shift)) +
                      read_f32(rdram, e + es::doppler_offset);
        // The limit and its replacement are two separate values in the game's data, one f64 and
        // one f32. The comparison is made in double to match the first, so neither can stand in
        // for the other.
        if (static_cast<double>(pitch) < read_f64(rdram, esd::player_pitch_min)) {
            pitch = read_f32(rdram, esd::player_pitch_floor);
        }
        const uint32_t handle_at = e + es::voice_handle + 4 * v;
        if (read_u32(rdram, handle_at) != 0 && volume == 0) {
            stop_handle(rdram, ctx, handle_at);
            continue;
        }
        const uint32_t h = ensure_started(rdram, ctx, id, handle_at);
        // The handle word is still 0, so the next pass tries to start this voice again.
        if (h == 0) {
            continue;
        }
        echo_at(rdram, ctx, h, position_of(rdram, obj));
        send(rdram, ctx, h, param_volume, static_cast<uint32_t>(volume) * 256);
        send_pitch(rdram, ctx, h, pitch);
        call(sndp_set_priority, rdram, ctx, h, player_priority);
        // With more than one view the record's pan is overwritten, not just the value sent, so
        // anything that needs the positional pan has to read it before this point.
        if (views != 1) {
            write_u8(rdram, e + es::pan, 64);
        }
        send(rdram, ctx, h, param_pan, read_u8(rdram, e + es::pan));
    }
}

// Every computer racer's loudness as heard from its loudest view, with its pan and
// slot pitch from that view.
void computer_loudness(uint8_t* rdram, recomp_context* ctx, uint32_t racers, int32_t count, uint32_t cameras,
                       uint8_t views, int32_t rate) {
    // The list holds the viewing players first, so computer racers start at index views. Loudness
    // is cleared for all of them before any view is examined, because the loop below keeps a
    // maximum; a racer out of range of every view ends at 0 and can lose its slot.
    for (int32_t i = views; i < count; ++i) {
        if (const uint32_t r = racer_of(rdram, object_at(rdram, racers, i)); r != 0) {
            const uint32_t e = read_u32(rdram, r + rd::engine_sound);
            write_u32(rdram, esd::current, e);
            if (e != 0) {
                write_u8(rdram, e + es::loudness, 0);
            }
        }
    }
    for (int32_t j = 0; j < views; ++j) {
        const uint32_t listener = object_at(rdram, racers, j);
        const uint32_t rl = racer_of(rdram, listener);
        // A finished player listens from the camera, a racing one from the vehicle. The same
        // choice decides below whether the Doppler call receives the cameras or 0.
        const bool from_camera = read_s8(rdram, rl + rd::finished) != 0;
        const Vec3 point =
            from_camera ? read_vec3(rdram, camera_at(cameras, j) + cam::x) : position_of(rdram, listener);
        for (int32_t i = views; i < count; ++i) {
            const uint32_t source = object_at(rdram, racers, i);
            const uint32_t r = racer_of(rdram, source);
            if (r == 0) {
                continue;
            }
            const uint32_t e = read_u32(rdram, r + rd::engine_sound);
            write_u32(rdram, esd::current, e);
            if (e == 0) {
                continue;
            }
            const Vec3 s = position_of(rdram, source);
            const float dx = s.x - point.x, dy = s.y - point.y, dz = s.z - point.z;
            const float d = square_root(rdram, ctx, dx * dx + dy * dy + dz * dz);
            write_f32(rdram, e + es::distance, d);
            // The negated form also skips a distance that is not a number, since every such
            // comparison is false.
            if (!(d < read_f32(rdram, esd::slot_hear_distance))) {
                continue;
            }
            const float range_sq = read_f32(rdram, esd::slot_range_sq);
            // Unlike player_gain, this falloff is not squared: when d * d is half of range_sq, a
            // voice volume of 100 becomes 50.
            const float g = (range_sq - d * d) / range_sq;
            uint8_t volume = trunc_byte(read_f32(rdram, e + es::voice_volume) * g);
            if (volume >= 128) {
                volume = 127;
            }
            const uint8_t loudness =
                trunc_byte(static_cast<double>(volume) * read_f64(rdram, esd::slot_loudness_scale));
            // On a tie the earlier view keeps its pan and pitch, so those two always belong to the
            // view that set the loudness.
            if (read_u8(rdram, e + es::loudness) >= loudness) {
                continue;
            }
            write_u8(rdram, e + es::loudness, loudness);
            // The yaw comes from the first camera, which is enough because play_slots uses this
            // pan only when there is a single view.
            write_u8(rdram, e + es::pan,
                     static_cast<uint8_t>(spatial_pan(rdram, ctx, dx, dz, read_s16(rdram, cameras))));
            // This must run before the pitch is read below, as it refreshes the doppler_offset
            // that the sum uses.
            call(racer_sound_doppler_effect, rdram, ctx, listener, from_camera ? cameras : 0u, source, rate);
            float pitch = read_f32(rdram, e + es::voice_pitch) + read_f32(rdram, e + es::doppler_offset);
            if (static_cast<double>(pitch) < read_f64(rdram, esd::slot_pitch_min)) {
                pitch = read_f32(rdram, esd::slot_pitch_floor);
            }
            // Stored apart from voice_pitch, which has to stay unshifted because the next Doppler
            // calculation starts from it.
            write_f32(rdram, e + es::slot_pitch, pitch);
        }
    }
}

// The two engine slots: quiet occupants leave, the hold timer runs down, and louder
// racers claim free slots or take occupied ones over.
void assign_slots(uint8_t* rdram, recomp_context* ctx, uint32_t racers, int32_t count, int32_t rate) {
    for (uint32_t k = 0; k < esd::slot_count; ++k) {
        const uint32_t o = read_u32(rdram, slot_at(k));
        // An occupant whose voice has not started yet is left alone however quiet it is. The state
        // must be reset along with the slot, or the claim loop below would pass this racer over
        // from then on.
        if (o != 0 && read_u32(rdram, o + es::voice_handle) != 0 && read_u8(rdram, o + es::loudness) < release_below) {
            stop_handle(rdram, ctx, o + es::voice_handle);
            write_u8(rdram, o + es::slot_state, es::slot_free);
            write_u32(rdram, slot_at(k), 0);
        }
    }
    const int32_t left = mips::sub32(read_s32(rdram, esd::slot_hold_timer), rate);
    // Stopping at exactly 0 matters, because the take-over test below compares the timer with 0.
    write_s32(rdram, esd::slot_hold_timer, left > 0 ? left : 0);
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t e = engine_of(rdram, object_at(rdram, racers, i));
        write_u32(rdram, esd::current, e);
        // Skipping a racer that already has a slot keeps one record from occupying both.
        if (e == 0 || read_u8(rdram, e + es::slot_state) != es::slot_free || read_u16(rdram, e + es::sound_id) == 0) {
            continue;
        }
        const int32_t loudness = read_u8(rdram, e + es::loudness);
        int32_t best = -1;
        int32_t margin = take_over_margin;
        for (uint32_t k = 0; k < esd::slot_count; ++k) {
            if (const uint32_t o = read_u32(rdram, slot_at(k)); o != 0) {
                const int32_t diff = loudness - read_u8(rdram, o + es::loudness);
                // Raising the margin to each accepted difference selects the quieter occupant. A
                // racer at 60 facing occupants at 30 and 10 sees differences of 30 and then 50,
                // and takes the second slot.
                if (diff > margin && read_s32(rdram, esd::slot_hold_timer) == 0) {
                    best = static_cast<int32_t>(k);
                    margin = diff;
                }
            } else if (loudness >= claim_from) {
                best = static_cast<int32_t>(k);
            }
        }
        if (best == -1) {
            continue;
        }
        const uint32_t slot = slot_at(static_cast<uint32_t>(best));
        write_u8(rdram, e + es::slot_state, es::slot_held);
        if (const uint32_t o = read_u32(rdram, slot); o != 0) {
            if (read_u32(rdram, o + es::voice_handle) != 0) {
                stop_handle(rdram, ctx, o + es::voice_handle);
                // Marks that a playing voice was just cut off, which makes play_slots wait one
                // pass before it starts the new one. If the old occupant was silent, the state
                // stays slot_held and there is no wait.
                write_u8(rdram, e + es::slot_state, es::slot_taken_over);
            }
            // Restarting the timer here also blocks a second displacement later in this same loop.
            write_s32(rdram, esd::slot_hold_timer, hold_ticks);
            write_u8(rdram, o + es::slot_state, es::slot_free);
        }
        write_u32(rdram, slot, e);
    }
}

void play_slots(uint8_t* rdram, recomp_context* ctx, uint8_t views) {
    // Slots are still assigned during the countdown, but no voice is started or adjusted until it
    // reaches 0.
    if (call<int32_t>(get_race_countdown, rdram, ctx) >= 1) {
        return;
    }
    for (uint32_t k = 0; k < esd::slot_count; ++k) {
        const uint32_t e = read_u32(rdram, slot_at(k));
        if (e == 0) {
            continue;
        }
        const uint16_t id = read_u16(rdram, e + es::sound_id);
        if (id == 0) {
            continue;
        }
        // Spends the one-pass wait after a take-over: the state returns to held now, and the voice
        // starts on the next pass.
        if (read_u8(rdram, e + es::slot_state) == es::slot_taken_over) {
            write_u8(rdram, e + es::slot_state, es::slot_held);
            continue;
        }
        const uint32_t h = ensure_started(rdram, ctx, id, e + es::voice_handle);
        if (h == 0) {
            continue;
        }
        // A slot knows only the record, not the object, so the position is the copy that
        // racer_sound_update stored there.
        echo_at(rdram, ctx, h, read_vec3(rdram, e + es::position));
        send(rdram, ctx, h, param_volume, static_cast<uint32_t>(read_u8(rdram, e + es::loudness)) * 256);
        send_pitch(rdram, ctx, h, read_f32(rdram, e + es::slot_pitch));
        if (views != 1) {
            write_u8(rdram, e + es::pan, 64);
        }
        send(rdram, ctx, h, param_pan, read_u8(rdram, e + es::pan));
        call(sndp_set_priority, rdram, ctx, h, slot_priority);
    }
}

} // namespace

// ---- The record --------------------------------------------------------------------

// (s32 character, s32 vehicle) -> the new EngineSound.
RECOMP_FUNC void racer_sound_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_init", game::vram::racer_sound_init);
    int32_t character = arg<int32_t>(ctx, 0);
    const int32_t vehicle = arg<int32_t>(ctx, 1);
    if (character >= entry::last_character) {
        character = entry::last_character;
    }
    // Empties the slots before the first record after a reset is built, so that assign_slots does
    // not follow addresses left from earlier records.
    if (read_s32(rdram, esd::slots_reset_pending) != 0) {
        for (uint32_t k = 0; k < esd::slot_count; ++k) {
            write_u32(rdram, slot_at(k), 0);
        }
        write_s32(rdram, esd::slots_reset_pending, 0);
    }
    namespace t38 = game::records::audio_table;
    const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, t38::table_section);
    // Entries are grouped by vehicle and then by character, so vehicle 1, character 2 is entry
    // characters_per_vehicle + 2. The table supplies the offset at which the group begins.
    const int32_t index = mips::add32(mips::mul32(vehicle, entry::characters_per_vehicle), character);
    const auto offset =
        static_cast<uint32_t>(mips::add32(static_cast<int32_t>(read_u32(rdram, table + 4 * t38::engine_sounds)),
                                          mips::mul32(static_cast<int32_t>(entry::size), index)));
    // A temporary copy of the entry, freed at the end; what the record needs is copied or
    // converted out of it.
    const uint32_t source = call<uint32_t>(mempool_alloc_safe, rdram, ctx, int32_t{entry::size}, es::colour_tag);
    call(asset_load, rdram, ctx, t38::data_section, source, offset, int32_t{entry::size});
    const uint32_t e = call<uint32_t>(mempool_alloc_safe, rdram, ctx, int32_t{es::size}, es::colour_tag);
    // The zeros carry meaning: a handle of 0 means nothing is playing, so ensure_started can start
    // each voice.
    for (uint32_t b = 0; b < es::size; ++b) {
        write_u8(rdram, e + b, 0);
    }
    for (uint32_t b = 0; b < entry::copied_end; ++b) {
        write_u8(rdram, e + b, read_u8(rdram, source + b));
    }
    const float scale = read_f32(rdram, esd::pitch_scale);
    for (const auto& [from, to] : tuning_fields) {
        write_f32(rdram, e + to, static_cast<float>(read_s16(rdram, source + from)) / scale);
    }
    const auto base = static_cast<float>(static_cast<double>(read_u8(rdram, source + entry::base_pitch)) / 100.0);
    write_f32(rdram, e + es::base_pitch, base);
    // These helpers read the new record, not the loaded entry, so they give the curve only after
    // the byte copy above.
    const auto point = [&](uint32_t voice, uint32_t i) {
        return read_u16(rdram, e + es::pitch_point + 2 * (entry::points * voice + i));
    };
    const auto level = [&](uint32_t voice, uint32_t i) {
        return read_u8(rdram, e + es::volume_point + entry::points * voice + i);
    };
    // Vehicle 0 starts both voices at the first point of their curves. Other vehicles set up the
    // first voice only, at the base pitch, with its volume looked up on the curve.
    if (vehicle == 0) {
        for (uint32_t v = 0; v < 2; ++v) {
            write_f32(rdram, e + es::voice_volume + 4 * v, static_cast<float>(level(v, 0)));
            write_f32(rdram, e + es::voice_pitch + 4 * v, static_cast<float>(point(v, 0)) / scale);
        }
    } else {
        write_f32(rdram, e + es::voice_pitch, base);
        // Brings the base pitch back to the integer units of the curve's points so the two can be
        // compared.
        const auto k = static_cast<uint16_t>(trunc_unsigned(base * scale));
        // A pitch below the first point extrapolates the first segment.
        uint32_t i = 3;
        // Finds the segment that contains k. With points 10, 20, 40 and 60, a k of 30 is first
        // exceeded by the 40, so i is 1; at 60 or more i stays 3 and the point after it is used as
        // well.
        for (uint32_t s = 1; s < 4; ++s) {
            if (k < point(0, s)) {
                i = s - 1;
                break;
            }
        }
        // Linear interpolation in signed arithmetic, so a k below the first point gives a negative
        // fraction. Halfway between levels 60 and 80 the volume is 70. The two points must differ,
        // as their gap is the divisor.
        const float volume = static_cast<float>(level(0, i)) +
                             static_cast<float>(static_cast<int32_t>(k) - point(0, i)) /
                                 static_cast<float>(static_cast<int32_t>(point(0, i + 1)) - point(0, i)) *
                                 static_cast<float>(static_cast<int32_t>(level(0, i + 1)) - level(0, i));
        write_f32(rdram, e + es::voice_volume, volume);
    }
    call(mempool_free, rdram, ctx, table);
    call(mempool_free, rdram, ctx, source);
    set_result(ctx, e);
}

// (racer object, u32 pressed, u32 held, s32 rate).
RECOMP_FUNC void racer_sound_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_update", game::vram::racer_sound_update);
    const uint32_t obj = arg<uint32_t>(ctx, 0);
    uint32_t pressed = arg<uint32_t>(ctx, 1);
    uint32_t held = arg<uint32_t>(ctx, 2);
    const int32_t rate = arg<int32_t>(ctx, 3);
    if (read_u8(rdram, esd::enabled) == 0) {
        return;
    }
    const uint32_t r = racer_of(rdram, obj);
    // The current racer and record are published in the game's data before the vehicle's model is
    // called.
    write_u32(rdram, esd::racer, r);
    const uint32_t e = read_u32(rdram, r + rd::engine_sound);
    write_u32(rdram, esd::current, e);
    if (e == 0) {
        return;
    }
    if (call<int32_t>(get_race_countdown, rdram, ctx) != 0 && is_human(rdram, r)) {
        // Players rev on the start line with their own controller.
        const int32_t player = read_s16(rdram, r + rd::player_index);
        held = call<uint16_t>(input_held, rdram, ctx, player);
        pressed = call<uint16_t>(input_pressed, rdram, ctx, player);
    }
    // A record without a sound is parked and its engine model is not run.
    if (read_u16(rdram, e + es::sound_id) == 0) {
        for (uint32_t a = 0; a < 3; ++a) {
            write_f32(rdram, e + es::position + 4 * a, parked_position);
        }
        return;
    }
    const Vec3 p = position_of(rdram, obj);
    write_f32(rdram, e + es::position, p.x);
    write_f32(rdram, e + es::position + 4, p.y);
    write_f32(rdram, e + es::position + 8, p.z);
    switch (read_s8(rdram, r + rd::vehicle_real)) {
    case 1:
        call(racer_sound_hovercraft, rdram, ctx, obj, pressed, held, rate);
        break;
    case 2:
        call(racer_sound_plane, rdram, ctx, obj, pressed, held, rate);
        break;
    // Any value other than 1 or 2 is treated as a car.
    default:
        call(racer_sound_car, rdram, ctx, obj, pressed, held, rate);
        break;
    }
}

// (racer object).
RECOMP_FUNC void racer_sound_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_free", game::vram::racer_sound_free);
    const uint32_t obj = arg<uint32_t>(ctx, 0);
    const uint32_t e = engine_of(rdram, obj);
    write_u32(rdram, esd::current, e);
    if (e == 0) {
        return;
    }
    // Every sound is stopped while the record still exists, because the handle words are inside
    // the memory about to be freed.
    for (const uint32_t handle :
         {es::voice_handle, es::voice_handle + 4, es::extra_handle, es::brake_handle, es::one_shot_handle}) {
        stop_handle(rdram, ctx, e + handle);
    }
    // A slot that still named this record would make the next mixing pass read freed memory.
    for (uint32_t k = 0; k < esd::slot_count; ++k) {
        if (read_u32(rdram, slot_at(k)) == e) {
            write_u32(rdram, slot_at(k), 0);
        }
    }
    call(mempool_free, rdram, ctx, e);
    // With the pointer cleared, later updates, mixing passes and repeated frees find 0 and skip
    // this racer.
    write_u32(rdram, racer_of(rdram, obj) + rd::engine_sound, 0);
}

// The switch gates racer_sound_update only; the mixing does not test it and goes on with the
// values already in the records.
RECOMP_FUNC void racer_sound_enable(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("racer_sound_enable", game::vram::racer_sound_enable);
    write_u8(rdram, esd::enabled, 1);
}

RECOMP_FUNC void racer_sound_disable(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("racer_sound_disable", game::vram::racer_sound_disable);
    write_u8(rdram, esd::enabled, 0);
}

RECOMP_FUNC void racer_sound_check(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_check", game::vram::racer_sound_check);
    set_result(ctx, read_u8(rdram, esd::enabled));
}

// ---- The mixing --------------------------------------------------------------------

// (racer objects, s32 count, cameras, u8 views, s32 rate).
RECOMP_FUNC void racer_sound_update_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_update_all", game::vram::racer_sound_update_all);
    const auto [racers, count, cameras, views, rate] =
        recomp::params<uint32_t, int32_t, uint32_t, uint8_t, int32_t>(rdram, ctx);
    for (int32_t j = 0; j < views; ++j) {
        const uint32_t obj = object_at(rdram, racers, j);
        const uint32_t e = engine_of(rdram, obj);
        write_u32(rdram, esd::current, e);
        if (e == 0 || read_u16(rdram, e + es::sound_id) == 0) {
            continue;
        }
        const float gain = player_gain(rdram, ctx, obj, e, cameras, j, rate);
        // Runs before player_voices because that function resets the pan to 64 when there are
        // several views, while the extra sound uses the pan player_gain left.
        player_extra_sound(rdram, ctx, obj, e, views, gain);
        if (gain != 0.0f) {
            player_voices(rdram, ctx, obj, e, views, gain);
        }
    }
    // With three or more views only the players' own sounds are mixed.
    if (views >= 3) {
        return;
    }
    // The order matters: slots are assigned by the loudness just measured, and play_slots then
    // sends the loudness, pitch and pan of whoever holds them.
    computer_loudness(rdram, ctx, racers, count, cameras, views, rate);
    assign_slots(rdram, ctx, racers, count, rate);
    play_slots(rdram, ctx, views);
}

// (listener object, cameras or 0, source object, s32 rate).
RECOMP_FUNC void racer_sound_doppler_effect(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_sound_doppler_effect", game::vram::racer_sound_doppler_effect);
    const auto [listener, cameras, source, rate] = recomp::params<uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t e = engine_of(rdram, source);
    write_u32(rdram, esd::current, e);
    if (e == 0) {
        return;
    }
    const uint32_t rl = racer_of(rdram, listener);
    const int32_t index = read_s16(rdram, rl + rd::player_index);
    Vec3 point{};
    float factor = 1.0f;
    if (cameras != 0) {
        point = read_vec3(rdram, camera_at(cameras, index) + cam::x);
    } else {
        point = position_of(rdram, listener);
        const Vec3 v = velocity_of(rdram, listener);
        float speed = 0.0f;
        // Vehicle 0 uses the size of its forward speed, vehicle 1 ignores vertical movement, and
        // the rest use full 3D speed.
        switch (read_s8(rdram, rl + rd::vehicle)) {
        case 0:
            speed = std::fabs(read_f32(rdram, rl + rd::forward_speed));
            break;
        case 1:
            speed = square_root(rdram, ctx, v.x * v.x + v.z * v.z);
            break;
        default:
            speed = square_root(rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z);
            break;
        }
        if (speed > doppler_speed_cap) {
            speed = doppler_speed_cap;
        }
        // A moving listener hears less shift: a speed of 7.5 halves the offset, and 15 or more
        // removes it.
        factor = 1.0f - speed / doppler_speed_cap;
    }
    const float distance = distance_between(rdram, ctx, position_of(rdram, source), point);
    const uint32_t previous_at = listener_distance_at(e, index);
    // Positive while the source closes in: going from 100 to 90 at a rate of 2 gives 5. A new
    // record has a previous distance of 0, so its first result is strongly negative and is clamped
    // to -15. The rate must not be 0.
    float approach = (read_f32(rdram, previous_at) - distance) / static_cast<float>(rate);
    if (approach > doppler_speed_cap) {
        approach = doppler_speed_cap;
    } else if (approach < -doppler_speed_cap) {
        approach = -doppler_speed_cap;
    }
    const float pitch = read_f32(rdram, e + es::voice_pitch);
    const int32_t cents = do_trunc_w_d(static_cast<double>(call<float>(log_recomp, rdram, ctx, pitch)) *
                                       read_f64(rdram, esd::doppler_cents_scale));
    // The factor scales the pitch in cents, not the ratio. Closing at the cap gives 85 / 55, so
    // 1000 cents become 1545; receding at the cap gives 55 / 85.
    const int32_t shifted =
        do_trunc_w_s(static_cast<float>(cents) * ((approach + doppler_sound_speed) / (doppler_sound_speed - approach)));
    const float ratio = call<float>(alCents2Ratio, rdram, ctx, shifted);
    float offset = read_f32(rdram, e + es::doppler_offset);
    // Moves halfway to the target on each call to avoid jumps in pitch: an offset of 0.1 with a
    // target of 0.3 becomes 0.2.
    offset = offset + ((ratio - pitch) - offset) * 0.5f;
    offset = offset * factor;
    if (static_cast<double>(offset) > read_f64(rdram, esd::doppler_offset_max)) {
        offset = read_f32(rdram, esd::doppler_offset_max_value);
    } else if (static_cast<double>(offset) < read_f64(rdram, esd::doppler_offset_min)) {
        offset = read_f32(rdram, esd::doppler_offset_min_value);
    }
    write_f32(rdram, e + es::doppler_offset, offset);
    // Saved last, since the closing speed above needs the distance from the previous call.
    write_f32(rdram, previous_at, distance);
}

// (f32 x) -> ln x, by the series 2 (y + y^3/3 + y^5/5 ...) with y = (x - 1) / (x + 1).
RECOMP_FUNC void log_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("log_recomp", game::vram::log_recomp);
    const float x = recomp::farg<float>(ctx, 0);
    const double epsilon = read_f64(rdram, game::data::engine_sound::log_epsilon);
    // For x = 3, y is 0.5 and the terms 0.5, 0.0417 and 0.00625 lead towards 0.5493, which doubles
    // to 1.0986. For x = 1, y is 0 and the result is 0.
    const float y = (x - 1.0f) / (x + 1.0f);
    const float y2 = y * y;
    float sum = 0.0f;
    float p = y;
    double bound = 1.0;
    // A term that no longer changes the sum ends the series too: later terms are no
    // larger, so the result is the same and a bound of 0 or less cannot hang.
    for (int32_t k = 1; epsilon < bound; k += 2) {
        const float next = sum + p / static_cast<float>(k);
        // Measures the change the float sum really made after rounding, which can be 0 even when
        // the term itself is not.
        bound = static_cast<double>(next - sum);
        sum = next;
        // Raises p to the next odd power, in step with k growing by 2, so it has to follow the use
        // of p above.
        p = p * y2;
        if (bound == 0.0) {
            break;
        }
    }
    set_result(ctx, 2.0f * sum);
}
