// What the racing items share: the frame step of a rate, the racer a touching object
// is, the flight step through the track's collision, the water query, the explosion
// they end in and the object-flag edits.
#pragma once

#include <cstdint>

#include "../objects/object_internal.h"

namespace game::behaviours {

namespace obj = game::records::object;
namespace ia = game::records::object_interaction;

// The update rate as a float; on a PAL console times the f64 at `pal_factor`.
inline float frames_of(const uint8_t* rdram, int32_t rate, uint32_t pal_factor) {
    float frames = static_cast<float>(rate);
    if (recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal) {
        frames = static_cast<float>(static_cast<double>(frames) * recomp::read_f64(rdram, pal_factor));
    }
    return frames;
}

// Object flag word edits.
inline void set_flags(uint8_t* rdram, uint32_t object, uint16_t bits) {
    recomp::write_u16(rdram, object + obj::flags,
                      static_cast<uint16_t>(recomp::read_u16(rdram, object + obj::flags) | bits));
}
inline void clear_flags(uint8_t* rdram, uint32_t object, uint16_t bits) {
    recomp::write_u16(rdram, object + obj::flags,
                      static_cast<uint16_t>(recomp::read_u16(rdram, object + obj::flags) & ~bits));
}

// The interaction record's frame contact: the nearest object and its distance byte.
struct Contact {
    uint32_t toucher;
    uint32_t distance;
};
inline Contact contact_of(const uint8_t* rdram, uint32_t object) {
    const uint32_t record = objects::word(rdram, object + obj::interaction);
    return {objects::word(rdram, record + ia::nearest), recomp::read_u8(rdram, record + ia::distance)};
}
// The interaction settings the items start with: flags, kind and radius.
inline void set_interaction(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t kind, uint8_t radius) {
    const uint32_t record = objects::word(rdram, object + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, flags);
    recomp::write_u8(rdram, record + ia::kind, kind);
    recomp::write_u8(rdram, record + ia::radius, radius);
}
// ... and a push weight of 0: pushes never move the item.
inline void set_unpushed_interaction(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t kind, uint8_t radius) {
    set_interaction(rdram, object, flags, kind, radius);
    recomp::write_u8(rdram, objects::word(rdram, object + obj::interaction) + ia::weight, 0);
}

// Whether an object (0 allowed) is a racer: its header's behaviour is 1.
inline bool is_racer(const uint8_t* rdram, uint32_t object) {
    return object != 0 && static_cast<int8_t>(objects::header_u8(rdram, objects::header_of(rdram, object),
                                                                 game::records::object_header::behaviour)) == 1;
}
// The RacerData of a racer object.
inline uint32_t racer_data_of(const uint8_t* rdram, uint32_t racer) {
    return objects::word(rdram, racer + obj::behaviour_data);
}
inline int32_t player_of(const uint8_t* rdram, uint32_t racer_data) {
    return recomp::read_s16(rdram, racer_data + game::records::racer_data::player_index);
}
constexpr int32_t computer_player = -1;

// The racer objects in slot order, as get_racer_objects gives them (none without a
// list).
struct Racers {
    uint32_t list;
    int32_t count;
    uint32_t at(const uint8_t* rdram, int32_t i) const {
        return objects::word(rdram, list + 4 * static_cast<uint32_t>(i));
    }
};
inline Racers all_racers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t count_at = frame.address(0);
    const uint32_t list = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, count_at);
    return {list, list == 0 ? 0 : recomp::read_s32(rdram, count_at)};
}

// The human racers within `reach` of `p` (flat: in x and z only), nearest first, as
// obj_dist_racer finds them: at most eight.
struct NearRacers {
    static constexpr uint32_t room = 8;
    int32_t count;
    uint32_t racers[room];
};
inline NearRacers near_racers(uint8_t* rdram, recomp_context* ctx, const objects::Vec3& p, float reach, bool flat) {
    const recomp::StackFrame frame(ctx, 4 * NearRacers::room);
    const int32_t n =
        recomp::call<int32_t>(obj_dist_racer, rdram, ctx, p.x, p.y, p.z, reach, flat ? 1 : 0, frame.address());
    NearRacers out{};
    out.count = n < 0 ? 0 : n > static_cast<int32_t>(NearRacers::room) ? static_cast<int32_t>(NearRacers::room) : n;
    for (int32_t i = 0; i < out.count; ++i) {
        out.racers[i] = objects::word(rdram, frame.address(4 * static_cast<uint32_t>(i)));
    }
    return out;
}

// One flight step through the track: from the object's position to position +
// velocity x frames, stopped by the faces the collision meets (radius, one point).
// Returns the corrected end point, the number of hits and the surface byte of the
// last face met (`surface_start` when none).
struct TrackStep {
    objects::Vec3 to;
    int32_t hits;
    int8_t surface;
};
TrackStep track_step(uint8_t* rdram, recomp_context* ctx, uint32_t object, float frames, float radius,
                     int8_t surface_start = -1);

// The water height under an object from `fallback` (the f32 the caller starts the
// height with); `found` when the object's segment has water.
struct Water {
    bool found;
    float height;
};
Water water_under(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t fallback);

// The weapons' explosion at the object (type 44, sound 17, scale 1.0, one blast).
void explode_at(uint8_t* rdram, recomp_context* ctx, uint32_t object);

// spawn_object of an 8-byte entry of `type` at `at` (truncated toward zero), listed;
// the object made (its entry pointer cleared, as it has no entry of its own), or 0.
uint32_t spawn_at(uint8_t* rdram, recomp_context* ctx, uint32_t type, const objects::Vec3& at);

// mtxf_from_transform into `matrix` of a rotation by yaw and pitch alone (roll 0, scale
// 1.0, no translation).
void rotation_matrix(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, int16_t yaw, int16_t pitch);
constexpr uint32_t matrix_size = 64;

// Sounds the items play at a point: one-shot points without a handle, or looping ones
// into a handle variable.
constexpr uint32_t one_shot_point = 4;
constexpr uint32_t looping_point = 1;
constexpr uint32_t no_handle = 0;

} // namespace game::behaviours
