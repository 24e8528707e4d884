// The music zones around the first player of a one-screen game: music-fade gates (a
// plane inside a box whose crossing starts a timed cross-fade of the music channels,
// one plan per direction), music-fade points (channels louder or quieter with the
// distance) and channel-set points (a sphere that switches the dynamic channel mask).
#include <cmath>
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
namespace rd = game::records::racer_data;
using recomp::read_f32, recomp::read_s8, recomp::read_s16, recomp::read_s32, recomp::read_u16, recomp::read_u32,
    recomp::read_u8, recomp::write_s8, recomp::write_u16, recomp::write_u32, recomp::write_u8;

constexpr int32_t behaviour_fade_gate = 71, behaviour_fade_point = 112, behaviour_channel_set = 118;
constexpr uint8_t channels = 16;
// The end of the progress scale. A fade out uses the values up to 127, and a fade in those from
// 128 to 254.
constexpr uint8_t progress_done = 254;

namespace gate = game::records::music_fade_gate;
namespace point = game::records::music_fade_point;
namespace channel_set = game::records::music_channel_set;

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Cut to the low byte so that it compares directly with the sequence bytes stored in the zone
// records.
uint32_t current_sequence(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<uint32_t>(music_current_sequence, rdram, ctx) & 0xFF;
}

int32_t fade_of(uint8_t* rdram, recomp_context* ctx, uint8_t c) {
    return recomp::call<int32_t>(music_channel_fade, rdram, ctx, uint32_t{c}) & 0xFF;
}

void set_fade(uint8_t* rdram, recomp_context* ctx, uint8_t c, int32_t v) {
    recomp::call(music_channel_fade_set, rdram, ctx, uint32_t{c}, static_cast<uint32_t>(v & 0xFF));
}

// Compares the signed distances of the old and new positions from the gate's plane. If they lie on
// different sides, it finds where the path met the plane and starts the gate's fade only when that
// point is inside the box.
void cross_gate(uint8_t* rdram, uint32_t data, const Vec3& from, const Vec3& to) {
    const Vec3 n = read_vec3(rdram, data + gate::normal);
    const float d = read_f32(rdram, data + gate::plane_d);
    const float d_old = dot(n, from) + d;
    const float d_new = dot(n, to) + d;
    int8_t direction;
    // A position exactly on the plane counts as the far side in both tests, so stopping on it and
    // then moving on gives one crossing, not two.
    if (d_old > 0.0f && d_new <= 0.0f) {
        direction = 1;
    } else if (d_old <= 0.0f && d_new > 0.0f) {
        direction = -1;
    } else {
        return;
    }
    const Vec3 step{to.x - from.x, to.y - from.y, to.z - from.z};
    // The fraction of the step at which the plane is met: distances of 3 before and -1 after give
    // 0.75. The two sides differ, so the step has a part along the normal to divide by.
    const float t = (-dot(n, from) - d) / dot(n, step);
    const Vec3 at{from.x + t * step.x, from.y + t * step.y, from.z + t * step.z};
    const Vec3 low = read_vec3(rdram, data + gate::box_min), high = read_vec3(rdram, data + gate::box_max);
    if (at.x < low.x || at.y < low.y || at.z < low.z || at.x > high.x || at.y > high.y || at.z > high.z) {
        return;
    }
    // Starts the fade from the beginning. There is a single active gate, so this replaces any fade
    // still running, including this gate's own in the other direction.
    write_s8(rdram, data + gate::direction, direction);
    write_u8(rdram, data + gate::progress, 0);
    write_u16(rdram, data + gate::elapsed, 0);
    write_u32(rdram, active_music_fade, data);
}

void fade_point(uint8_t* rdram, recomp_context* ctx, uint32_t data, float dist) {
    const float inner = read_u16(rdram, data + point::inner), outer = read_u16(rdram, data + point::outer);
    if (!(dist < outer) || current_sequence(rdram, ctx) != read_u8(rdram, data + point::sequence)) {
        return;
    }
    // Rises from 0 at the inner radius towards 127 at the outer: with radii 100 and 300, a
    // distance of 200 gives 63. If inner is not below outer, the first branch is taken, so the
    // division can't meet a zero.
    const int32_t level = dist <= inner ? 0 : do_trunc_w_s((dist - inner) * 127.0f / (outer - inner));
    for (uint8_t c = 0; c < channels; ++c) {
        switch (read_u8(rdram, data + point::modes + c)) {
        case 1:
            // Mode 1 gets louder on approach, with a fade of 127 - level. Above 122 the channel is
            // switched off, so the quietest fade set here is 5.
            if (level > 122) {
                recomp::call(music_channel_off, rdram, ctx, uint32_t{c});
            } else {
                set_fade(rdram, ctx, c, 127 - level);
                recomp::call(music_channel_on, rdram, ctx, uint32_t{c});
            }
            break;
        case 2:
            // Mode 2 gets quieter on approach. It leaves alone a channel whose fade reads 0 or
            // that music_channel_active reports with a nonzero result.
            if (fade_of(rdram, ctx, c) >= 1 &&
                recomp::call<int32_t>(music_channel_active, rdram, ctx, uint32_t{c}) == 0) {
                set_fade(rdram, ctx, c, level);
            }
            break;
        default:
            break;
        }
    }
}

void channel_set_point(uint8_t* rdram, recomp_context* ctx, uint32_t data, float dist) {
    const uint32_t mask = read_u16(rdram, data + channel_set::mask);
    // The radius byte counts in steps of 4 units, so 50 reaches 200. Comparing the masks avoids
    // setting the same one again on every frame spent inside the sphere.
    if (dist < 4.0f * read_u8(rdram, data + channel_set::radius) &&
        (recomp::call<uint32_t>(music_channel_get_mask, rdram, ctx) & 0xFFFF) != mask &&
        current_sequence(rdram, ctx) == read_u8(rdram, data + channel_set::sequence)) {
        recomp::call(music_dynamic_set, rdram, ctx, mask);
    }
}

// One step of the running gate's cross-fade. A gate whose duration gives no frames
// completes at once rather than dividing by zero.
void run_fade(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t rate) {
    const uint32_t sequence = read_u8(rdram, data + gate::sequence);
    // The fade advances only while its own sequence is playing; under another one it stays active
    // and waits.
    if (current_sequence(rdram, ctx) == sequence) {
        uint32_t elapsed = (read_u16(rdram, data + gate::elapsed) + rate) & 0xFFFF;
        // The duration in frames, for example 3 seconds at a rate of 60 giving 180. Elapsed time
        // is held at this limit, so progress ends exactly at 254.
        const uint32_t limit =
            static_cast<uint32_t>(read_u8(rdram, data + gate::seconds) * read_s32(rdram, game::data::refresh_rate)) &
            0xFFFF;
        if (limit < elapsed) {
            elapsed = limit;
        }
        write_u16(rdram, data + gate::elapsed, static_cast<uint16_t>(elapsed));
        int32_t progress = progress_done;
        if (limit != 0) {
            progress = do_trunc_w_s(static_cast<float>(elapsed) * 254.0f / static_cast<float>(limit));
            progress = progress > progress_done ? progress_done : progress;
        }
        write_u8(rdram, data + gate::progress, static_cast<uint8_t>(progress));
        const bool reverse = read_s8(rdram, data + gate::direction) == -1;
        for (uint8_t c = 0; c < channels; ++c) {
            // Each plan byte packs two plans: the low two bits for direction 1 and the next two
            // for -1. Binary 1110 fades the channel out one way (2) and in the other way (3).
            const int32_t plan = read_s8(rdram, data + gate::plans + c) >> (reverse ? 2 : 0);
            switch (plan & 3) {
            case 0:
                recomp::call(music_channel_off, rdram, ctx, uint32_t{c});
                break;
            case 1:
                recomp::call(music_channel_on, rdram, ctx, uint32_t{c});
                set_fade(rdram, ctx, c, 127);
                break;
            case 2:
                // Plan 2 fades out over the first half: progress 40 allows a fade of 87, and 127
                // turns the channel off. The comparison means a channel that is already quieter
                // isn't raised.
                if (progress >= 127) {
                    recomp::call(music_channel_off, rdram, ctx, uint32_t{c});
                } else if (127 - progress < fade_of(rdram, ctx, c)) {
                    set_fade(rdram, ctx, c, 127 - progress);
                }
                break;
            case 3:
                // Plan 3 waits for the second half, then climbs from 1 at progress 128 to 127 at
                // 254. It only ever raises the fade, so a louder channel keeps its level.
                if (progress >= 128) {
                    recomp::call(music_channel_on, rdram, ctx, uint32_t{c});
                    if (fade_of(rdram, ctx, c) < progress - 127) {
                        set_fade(rdram, ctx, c, progress - 127);
                    }
                }
                break;
            }
        }
    }
    // The last step has been applied to the channels by now, so the gate can be released.
    if (read_u8(rdram, data + gate::progress) == progress_done && current_sequence(rdram, ctx) == sequence) {
        write_u32(rdram, active_music_fade, 0);
    }
}

} // namespace

// (racer object, f32 old x, y, z, stack: rate): the music zones the first player's
// movement this frame touches.
RECOMP_FUNC void func_80018CE0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80018CE0", game::vram::func_80018CE0);
    const auto [racer_object, ox, oy, oz, rate] = recomp::params<uint32_t, float, float, float, int32_t>(rdram, ctx);
    const uint32_t racer = word(rdram, racer_object + obj::behaviour_data);
    // Returning here also leaves a running fade where it is, since the step at the end isn't
    // reached.
    if (recomp::read_s16(rdram, racer + rd::player_index) != 0 ||
        recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) != 0) {
        return;
    }
    const Vec3 from{ox, oy, oz};
    const Vec3 to = position_of(rdram, racer_object);
    for (int32_t i = read_s32(rdram, first_object_index); i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (is_particle(rdram, object)) {
            continue;
        }
        const int32_t behaviour = behaviour_of(rdram, object);
        const uint32_t data = word(rdram, object + obj::behaviour_data);
        // A gate needs both ends of the movement; the two kinds of point below use only the
        // distance from the new position.
        if (behaviour == behaviour_fade_gate) {
            cross_gate(rdram, data, from, to);
            continue;
        }
        if (behaviour != behaviour_fade_point && behaviour != behaviour_channel_set) {
            continue;
        }
        const Vec3 at = position_of(rdram, object);
        const Vec3 d{to.x - at.x, to.y - at.y, to.z - at.z};
        const float dist = std::sqrt(dot(d, d));
        if (behaviour == behaviour_fade_point) {
            fade_point(rdram, ctx, data, dist);
        } else {
            channel_set_point(rdram, ctx, data, dist);
        }
    }
    // Runs after the scan, so a gate crossed in this call takes its first fade step at once.
    if (const uint32_t fading = read_u32(rdram, active_music_fade); fading != 0) {
        run_fade(rdram, ctx, fading, rate);
    }
}
