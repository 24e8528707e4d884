// Positioned sound, once a frame: how loud every sound point and sound line is in the
// views on screen and where it sits in the stereo field, the sound player told to start,
// change or stop them, the jingle player given the loudest jingle line, then the
// racers' engine sounds. Also the two drawing routines that show the lines and reverb
// areas for debugging.
//
// Threads: game thread only; the sound and jingle players act on the calls later.
#include <array>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_u32;
using recomp::write_u8;

namespace ps = game::data::positioned_sound;
namespace pt = game::records::audio_point;
namespace ln = game::records::audio_line;
namespace rv = game::records::audio_reverb;
namespace cam = game::records::camera;

namespace {

// The ids select which setting sndp_set_param changes, and each takes its own kind of value: pan
// goes out as a whole number around 64, volume as the level times 256, pitch as a float factor
// where 1.0 is unchanged.
constexpr int32_t param_pan = 4, param_volume = 8, param_pitch = 16;
// Volumes 0 to 10 count as silence. Points and lines below this are stopped instead of played very
// quietly, and the frame's jingle is stopped by the same test.
constexpr int32_t audible_from = 11;
constexpr int32_t centre_pan = 64;
// The 400.0 divisor in hear_line has to match this value. With both equal the pull factor reaches
// 1 just where the pull ends, so the pan does not jump at that distance.
constexpr int32_t line_centre_reach = 400;

struct View {
    float x, y, z;
    int16_t yaw;
};
// Camera records lie one after another and j is not checked, so callers keep it from 0 to the view
// count minus 1.
View view_at(const uint8_t* rdram, uint32_t cameras, int32_t j) {
    const uint32_t c = cameras + cam::size * static_cast<uint32_t>(j);
    return {read_f32(rdram, c + cam::x), read_f32(rdram, c + cam::y), read_f32(rdram, c + cam::z),
            read_s16(rdram, c + cam::yaw)};
}

// The offset runs from the view to the sound. Swapping the sign would mirror the pan. The result
// is not clamped.
int32_t spatial_pan(uint8_t* rdram, recomp_context* ctx, float dx, float dz, int16_t yaw) {
    return call<int32_t>(audspat_calculate_spatial_pan, rdram, ctx, dx, dz, static_cast<int32_t>(yaw));
}

// A stored pitch of 100 gives 1.0 and 50 gives 0.5. The division is done in double precision and
// only then narrowed.
float pitch_factor(uint8_t percent) { return static_cast<float>(static_cast<double>(percent) / 100.0); }

// The volume heard at whole distance d of a sound of `range`: squared or straight
// fall-off, single precision, the quotient first.
int32_t volume_at(uint8_t volume, int32_t range, int32_t d, bool falloff) {
    // With volume 100, range 1000 and d 500, the squared form gives 100 * 0.25 = 25 and the
    // straight one 50. Both reach 0 at d equal to range. Beyond it the square would grow again, so
    // callers pass no distance above the range.
    if (falloff) {
        const float q = static_cast<float>(range - d) / static_cast<float>(range);
        return do_trunc_w_s(static_cast<float>(volume) * (q * q));
    }
    return do_trunc_w_s(static_cast<float>(volume) * (1.0f - static_cast<float>(d) / static_cast<float>(range)));
}

// The height difference counts towards the distance d but is not kept, as the pan needs only the
// horizontal offset.
struct PointView {
    float dx, dz;
    int32_t d;
};
PointView point_from(uint8_t* rdram, recomp_context* ctx, uint32_t p, const View& v) {
    const float dx = read_f32(rdram, p + pt::x) - v.x;
    const float dy = read_f32(rdram, p + pt::y) - v.y;
    const float dz = read_f32(rdram, p + pt::z) - v.z;
    // The distance is cut to a whole number, so 399.9 becomes 399 and passes a "less than 400"
    // test.
    return {dx, dz, do_trunc_w_s(call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dy * dy + dz * dz))};
}

// Starts the point's sound unless it is a one-shot that has played; the sound, 0 when
// none plays.
uint32_t start_point(uint8_t* rdram, recomp_context* ctx, uint32_t p) {
    // A handle that is still set means the sound is playing, so it is reused and not started a
    // second time.
    if (const uint32_t sound = read_u32(rdram, p + pt::sound); sound != 0) {
        return sound;
    }
    // The started flag outlives the handle, which goes back to 0 when the sound ends. This is what
    // keeps a one-shot from starting again, while any other point starts anew whenever its handle
    // is 0.
    if (read_u8(rdram, p + pt::started) != 0 && (read_u8(rdram, p + pt::flags) & pt::flag_one_shot) != 0) {
        return 0;
    }
    // The player gets the address of the point's own handle field, and the handle is read back
    // from there below. The started flag is set even if the handle stays 0, so a one-shot that got
    // no sound also counts as played.
    call(sound_play_direct, rdram, ctx, read_u16(rdram, p + pt::sound_id), p + pt::sound);
    write_u8(rdram, p + pt::started, 1);
    return read_u32(rdram, p + pt::sound);
}

void echo_point(uint8_t* rdram, recomp_context* ctx, uint32_t sound, uint32_t p) {
    // The echo depends on where the point is, not on the view. The called function hands the
    // result to the sound itself, so nothing comes back here.
    call(audspat_calculate_echo, rdram, ctx, sound, read_f32(rdram, p + pt::x), read_f32(rdram, p + pt::y),
         read_f32(rdram, p + pt::z));
}

// A point that plays its sound each time the single view comes within range.
void update_trigger_point(uint8_t* rdram, recomp_context* ctx, uint32_t p, const View& v, int32_t& pan) {
    const PointView at = point_from(rdram, ctx, p, v);
    // The wider type keeps the unsigned range from turning negative in the comparisons with the
    // signed distance.
    const auto range = static_cast<int64_t>(read_u32(rdram, p + pt::range));
    const uint8_t in_range = read_u8(rdram, p + pt::in_range);
    // The in_range flag makes this fire on entry only. With range 500, coming to 499 plays the
    // sound, staying inside does nothing more, and 501 arms it again. At exactly 500 the flag
    // keeps its state, whichever it is.
    if (at.d < range && in_range == 0) {
        if (const uint32_t sound = start_point(rdram, ctx, p); sound != 0) {
            // A trigger plays at its full volume without fall-off, and these settings are sent
            // once on entry. Moving about or leaving the range neither changes nor stops the
            // sound.
            call(sndp_set_param, rdram, ctx, sound, param_volume,
                 static_cast<uint32_t>(read_u8(rdram, p + pt::volume)) * 256);
            call(sndp_set_param, rdram, ctx, sound, param_pitch, pitch_factor(read_u8(rdram, p + pt::pitch)));
            // This also changes the caller's carried pan, which a later point may inherit.
            pan = spatial_pan(rdram, ctx, at.dx, at.dz, v.yaw);
            call(sndp_set_param, rdram, ctx, sound, param_pan, pan);
            echo_point(rdram, ctx, sound, p);
            call(sndp_set_priority, rdram, ctx, sound, read_u8(rdram, p + pt::priority));
        }
        // The flag is set even when no sound started, so a start that failed is not tried again
        // until the view has left the range and come back.
        write_u8(rdram, p + pt::in_range, 1);
    } else if (at.d > range && in_range == 1) {
        write_u8(rdram, p + pt::in_range, 0);
    }
}

// A normal or one-shot point, heard from its loudest view. `pan` carries over from the
// previous point, as the floor's nearest-view search may leave it unchanged.
void update_point(uint8_t* rdram, recomp_context* ctx, uint32_t p, int32_t slot, uint32_t cameras, int32_t views,
                  int32_t& pan) {
    const auto range = static_cast<int32_t>(read_u32(rdram, p + pt::range));
    const uint8_t full = read_u8(rdram, p + pt::volume);
    const bool falloff = read_u8(rdram, p + pt::falloff) != 0;
    int32_t volume = 0;
    for (int32_t j = 0; j < views; ++j) {
        const View v = view_at(rdram, cameras, j);
        const PointView at = point_from(rdram, ctx, p, v);
        if (at.d < range) {
            const int32_t heard = volume_at(full, range, at.d, falloff);
            // The comparison is strict, so the first of equally loud views sets the pan, and a
            // heard volume of 0 never sets it.
            if (volume < heard) {
                volume = heard;
                pan = spatial_pan(rdram, ctx, at.dx, at.dz, v.yaw);
            }
        }
    }
    const uint8_t floor = read_u8(rdram, p + pt::min_volume);
    // A point quieter than its minimum is raised to it, which is how a point can be heard beyond
    // its range. No view may have set a pan in that case, so the nearest view supplies it,
    // whatever its distance to the range.
    if (volume < floor) {
        float nearest = read_f32(rdram, ps::nearest_start);
        for (int32_t j = 0; j < views; ++j) {
            const View v = view_at(rdram, cameras, j);
            const PointView at = point_from(rdram, ctx, p, v);
            if (static_cast<float>(at.d) < nearest) {
                pan = spatial_pan(rdram, ctx, at.dx, at.dz, v.yaw);
                nearest = static_cast<float>(at.d);
            }
        }
        volume = floor;
    }
    if (volume < audible_from) {
        // The handle is not cleared here after the stop. It stays set until the sound player
        // clears it.
        if (const uint32_t sound = read_u32(rdram, p + pt::sound); sound != 0) {
            call(sndp_stop, rdram, ctx, sound);
        } else {
            // A one-shot that is inaudible before it ever played is marked as played, so the test
            // at the end removes it and it does not wait for a view to come near. Other points are
            // not affected, since start_point looks at this flag only for one-shots.
            write_u8(rdram, p + pt::started, 1);
        }
    } else if (const uint32_t sound = start_point(rdram, ctx, p); sound != 0) {
        call(sndp_set_param, rdram, ctx, sound, param_volume, static_cast<uint32_t>(mips::mul32(volume, 256)));
        call(sndp_set_param, rdram, ctx, sound, param_pitch, pitch_factor(read_u8(rdram, p + pt::pitch)));
        // With several views on screen one stereo position cannot suit them all, so the pan found
        // above is dropped for the centre. The carried value becomes the centre as well.
        if (views != 1) {
            pan = centre_pan;
        }
        call(sndp_set_param, rdram, ctx, sound, param_pan, pan);
        call(sndp_set_priority, rdram, ctx, sound, read_u8(rdram, p + pt::priority));
        echo_point(rdram, ctx, sound, p);
    }
    // The handle is read again because start_point may just have filled it. A started one-shot
    // with no handle has finished, got no sound or was out of earshot. One stopped above is
    // removed only once its handle reads 0.
    if ((read_u8(rdram, p + pt::flags) & pt::flag_one_shot) != 0 && read_u8(rdram, p + pt::started) != 0 &&
        read_u32(rdram, p + pt::sound) == 0) {
        // This has to be the last step: it puts p back on the free list and moves the last live
        // point into this slot, so neither p nor slot stands for this point afterwards.
        call(audspat_point_stop_by_index, rdram, ctx, slot);
    }
}

// The pan of 64 is the centre, and the value may lie outside the player's range since nothing
// clamps it here.
struct Heard {
    int32_t volume;
    int32_t pan;
};

// A line heard from its loudest view (the last of equal ones): the nearest segment
// sets the volume, every segment's pan weighs in by how much nearer it is than the
// rest, and within 400 units the pan pulls towards the centre.
Heard hear_line(uint8_t* rdram, recomp_context* ctx, uint32_t line, uint32_t cameras, int32_t views) {
    // The index of the last vertex is also the number of segments: vertices 0, 1 and 2 give
    // last_vertex 2 and two segments. The caller has validated the line, so there is at least one.
    const int32_t segments = read_s8(rdram, line + ln::last_vertex);
    const auto range = static_cast<int32_t>(read_u32(rdram, line + ln::range));
    const uint8_t full = read_u8(rdram, line + ln::volume);
    const bool falloff = read_u8(rdram, line + ln::falloff) != 0;
    // The distance function writes the nearest point as three floats into this one buffer. Each
    // call overwrites it, so the pan must be worked out before the next segment is measured.
    const recomp::StackFrame frame(ctx, 12);
    const uint32_t o = frame.address();
    Heard heard{0, centre_pan};
    std::array<int32_t, ps::line_vertex_capacity> d{};
    std::array<int32_t, ps::line_vertex_capacity> pans{};
    for (int32_t j = 0; j < views; ++j) {
        const View v = view_at(rdram, cameras, j);
        // Starting at the range means a view with no segment nearer than that gets volume 0.
        int32_t nearest = range;
        int32_t sum = 0;
        for (int32_t k = 0; k < segments; ++k) {
            const uint32_t vertex = line + ln::vertices + game::records::spatial_vertex_size * static_cast<uint32_t>(k);
            d[k] = call<int32_t>(audspat_distance_to_segment, rdram, ctx, v.x, v.y, v.z, vertex, o, o + 4, o + 8);
            // The pan is taken towards the nearest point of the segment, not towards a vertex, so
            // it moves smoothly as the view travels along the line.
            pans[k] = spatial_pan(rdram, ctx, read_f32(rdram, o) - v.x, read_f32(rdram, o + 8) - v.z, v.yaw);
            if (d[k] < nearest) {
                nearest = d[k];
            }
            sum = mips::add32(sum, d[k]);
        }
        const int32_t volume = volume_at(full, range, nearest, falloff);
        // Equal volumes pass on, 0 included. So even a line out of range of every view gets a real
        // pan, from the last view, which matters when its minimum volume keeps it audible.
        if (volume < heard.volume) {
            continue;
        }
        heard.volume = volume;
        // With one segment the sum equals its distance, so its weight and the total would both be
        // 0. It therefore takes its pan directly.
        if (segments == 1) {
            heard.pan = pans[0];
        } else {
            int32_t total = 0;
            for (int32_t k = 0; k < segments; ++k) {
                // A segment weighs the sum of all distances less its own. Distances 100 and 300
                // give sum 400, weights 300 and 100 and total 400, so the shares are 0.75 and
                // 0.25.
                total = mips::add32(total, mips::sub32(sum, d[k]));
            }
            if (total == 0) {
                // A view on every segment: no segment weighs more than another.
                heard.pan = centre_pan;
            } else {
                int32_t pan = 0;
                for (int32_t k = 0; k < segments; ++k) {
                    const float w = static_cast<float>(mips::sub32(sum, d[k])) / static_cast<float>(total);
                    // The running pan is cut to a whole number after every segment, so adding up
                    // in floats and cutting once could give another result. With shares 0.75 and
                    // 0.25 and pans 32 and 96 it goes from 0 to 24 to 48.
                    pan = do_trunc_w_s(static_cast<float>(pan) + w * static_cast<float>(pans[k]));
                }
                heard.pan = pan;
            }
        }
        // At distance 100 a pan of 48 becomes 0.25 * (48 - 64) + 64 = 60, and on the line itself
        // it is 64. As nearest never exceeds the range, a line with a range under 400 is always
        // pulled in somewhat.
        if (nearest < line_centre_reach) {
            heard.pan = do_trunc_w_d((static_cast<double>(nearest) / 400.0) *
                                         static_cast<double>(static_cast<float>(heard.pan - centre_pan)) +
                                     64.0);
        }
    }
    return heard;
}

void play_line(uint8_t* rdram, recomp_context* ctx, uint32_t line, Heard heard, int32_t views) {
    const uint8_t floor = read_u8(rdram, line + ln::min_volume);
    // The minimum is applied here and not in hear_line, so jingle lines, which do not come through
    // this function, compete with their plain volume.
    if (heard.volume < floor) {
        heard.volume = floor;
    }
    uint32_t sound = read_u32(rdram, line + ln::sound);
    if (heard.volume < audible_from) {
        // The line keeps its settings and sound id, so it starts again by itself once it is loud
        // enough and its handle has been cleared.
        if (sound != 0) {
            call(sndp_stop, rdram, ctx, sound);
        }
        return;
    }
    if (sound == 0) {
        // The sound id is stored as 32 bits in big-endian order, so its low half lies 2 bytes in.
        // The player is given the address of the line's handle field.
        call(sound_play_direct, rdram, ctx, read_u16(rdram, line + ln::sound_id + 2), line + ln::sound);
        sound = read_u32(rdram, line + ln::sound);
        // No sound was given. The handle is still 0, so the next update tries again.
        if (sound == 0) {
            return;
        }
    }
    call(sndp_set_param, rdram, ctx, sound, param_volume, static_cast<uint32_t>(mips::mul32(heard.volume, 256)));
    call(sndp_set_param, rdram, ctx, sound, param_pitch, pitch_factor(read_u8(rdram, line + ln::pitch)));
    // Lines follow the same rule as points: the computed pan counts only with a single view.
    call(sndp_set_param, rdram, ctx, sound, param_pan, views != 1 ? centre_pan : heard.pan);
    call(sndp_set_priority, rdram, ctx, sound, read_u8(rdram, line + ln::priority));
}

// Appends the four vertices and two triangles of one segment's band and the commands
// that draw them.
void draw_band(uint8_t* rdram, uint32_t dlist, uint32_t verts, uint32_t tris, uint32_t coords, uint8_t r, uint8_t g,
               uint8_t b) {
    namespace vtx = game::records::vertex;
    namespace tri = game::records::triangle;
    // The six floats are x, y, z of one vertex and then of the next, read straight through, which
    // relies on the two being packed 12 bytes apart.
    int32_t c[6];
    for (uint32_t k = 0; k < 6; ++k) {
        c[k] = do_trunc_w_s(read_f32(rdram, coords + 4 * k));
    }
    const uint32_t v = read_u32(rdram, verts);
    // Corners 0 and 1 are the upper and lower ends at the first vertex, 2 and 3 those at the
    // second. A vertex at height 100 gives 105 and 95.
    const int32_t corners[4][3] = {
        {c[0], c[1] + 5, c[2]}, {c[0], c[1] - 5, c[2]}, {c[3], c[4] + 5, c[5]}, {c[3], c[4] - 5, c[5]}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = v + vtx::size * i;
        write_s16(rdram, at + vtx::x, static_cast<int16_t>(corners[i][0]));
        write_s16(rdram, at + vtx::y, static_cast<int16_t>(corners[i][1]));
        write_s16(rdram, at + vtx::z, static_cast<int16_t>(corners[i][2]));
        write_u8(rdram, at + vtx::red, r);
        write_u8(rdram, at + vtx::green, g);
        write_u8(rdram, at + vtx::blue, b);
        write_u8(rdram, at + vtx::alpha, 255);
    }
    struct Face {
        uint8_t index[3];
        int16_t uv[6];
    };
    // The indices count from the four vertices loaded below. Both triangles share the edge between
    // corners 1 and 2 and together fill the band.
    constexpr Face faces[2] = {{{2, 1, 0}, {0x3E0, 0x3E0, 0x3E0, 0, 1, 0}},
                               {{3, 2, 1}, {1, 0x3E0, 0x3E0, 0x3E0, 1, 0}}};
    const uint32_t t = read_u32(rdram, tris);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t at = t + tri::size * i;
        write_u8(rdram, at + tri::flags, tri::double_sided);
        for (uint32_t k = 0; k < 3; ++k) {
            write_u8(rdram, at + tri::vertex_indices + k, faces[i].index[k]);
        }
        for (uint32_t k = 0; k < 6; ++k) {
            write_s16(rdram, at + tri::uvs + 2 * k, faces[i].uv[k]);
        }
    }
    // The vertices have to be loaded before the triangles that index them are drawn.
    game::gfx::append_vertex_load(rdram, dlist, v, 4);
    game::gfx::append_triangles(rdram, dlist, t, 2, false);
    // Moving both cursors past what was written lets the next segment append behind it. The
    // buffers need room for four vertices and two triangles per segment.
    write_u32(rdram, verts, v + 4 * vtx::size);
    write_u32(rdram, tris, t + 2 * tri::size);
}

} // namespace

// (racer objects, s32 racer count, s32 rate).
RECOMP_FUNC void audspat_update_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_update_all", game::vram::audspat_update_all);
    const uint32_t racers = arg<uint32_t>(ctx, 0);
    const int32_t racer_count = arg<int32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // The value returned by setting the current layout again is used as the number of views
    // throughout the frame.
    const int32_t views = call<int32_t>(cam_set_layout, rdram, ctx, call<int32_t>(cam_get_viewport_layout, rdram, ctx));
    const uint32_t cameras = call<uint32_t>(cam_get_cameras, rdram, ctx);

    // A point below its floor with no view nearer than the search start keeps the pan
    // of the point before it; the first such point of the frame is centred.
    int32_t pan = centre_pan;
    // The count and the list address are read anew on each pass because update_point can remove a
    // point and shrink the count.
    for (uint32_t i = 0; i < read_u16(rdram, ps::point_count); ++i) {
        const uint32_t p = read_u32(rdram, read_u32(rdram, ps::active_list) + 4 * i);
        if ((read_u8(rdram, p + pt::flags) & pt::flag_trigger) != 0) {
            // Triggers are skipped with more than one view, and their in_range flag then keeps its
            // last state.
            if (views == 1) {
                update_trigger_point(rdram, ctx, p, view_at(rdram, cameras, 0), pan);
            }
            continue;
        }
        update_point(rdram, ctx, p, static_cast<int32_t>(i), cameras, views, pan);
    }

    Heard jingle{0, centre_pan};
    uint32_t jingle_id = 0;
    for (uint32_t l = 0; l < ps::line_count; ++l) {
        const uint32_t line = ps::lines + ln::size * l;
        const uint32_t sound_id = read_u32(rdram, line + ln::sound_id);
        // A sound id of 0 marks an unused line, as the reset leaves it. Lines with a vertex still
        // unset below the last stored one are skipped, so hear_line never measures to the marker
        // value.
        if (sound_id == 0 || call<int32_t>(audspat_line_validate, rdram, ctx, static_cast<uint8_t>(l)) != 1) {
            continue;
        }
        const Heard heard = hear_line(rdram, ctx, line, cameras, views);
        const uint8_t kind = read_u8(rdram, line + ln::kind);
        if (kind == ln::kind_jingle) {
            // Only one jingle can play, so the loudest line is kept. The first of equally loud
            // lines wins, and a line at volume 0 never does.
            if (jingle.volume < heard.volume) {
                jingle = heard;
                jingle_id = sound_id;
            }
        } else if (kind == ln::kind_sound) {
            play_line(rdram, ctx, line, heard, views);
        }
    }

    // The block flag, set by audspat_jingle_off, silences jingle lines however loud they are. The
    // lines are still measured, so the jingle can return in the first update after the flag is
    // cleared.
    if (jingle.volume < audible_from || read_u8(rdram, ps::jingle_block) != 0) {
        call(music_jingle_stop, rdram, ctx);
    } else {
        // The jingle is started only when another one or none is current, as playing it on every
        // update would keep restarting it. Volume and pan are sent every time to follow the views.
        if (call<uint32_t>(music_jingle_current, rdram, ctx) != jingle_id) {
            call(music_jingle_play_safe, rdram, ctx, static_cast<uint8_t>(jingle_id));
        }
        call(music_jingle_volume_set, rdram, ctx, static_cast<uint8_t>(jingle.volume));
        // Unlike points and lines, the jingle keeps the pan of its loudest view even with several
        // views.
        call(music_jingle_pan_set, rdram, ctx, static_cast<uint8_t>(jingle.pan));
    }

    if (racer_count != 0) {
        call(racer_sound_update_all, rdram, ctx, racers, racer_count, cameras, static_cast<uint8_t>(views), rate);
    }
}

// (display-list, vertex and triangle cursor variables): every sound line in yellow,
// every reverb area in magenta, whether complete or not.
RECOMP_FUNC void audspat_debug_render_lines(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_debug_render_lines", game::vram::audspat_debug_render_lines);
    const auto [dlist, verts, tris] = recomp::params<uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const auto draw_outline = [&](uint32_t vertices, int8_t last, uint8_t r, uint8_t g, uint8_t b) {
        // An outline with last_vertex at -1 or 0 has no segment and draws nothing.
        for (int32_t k = 0; k < last; ++k) {
            const uint32_t at = vertices + game::records::spatial_vertex_size * static_cast<uint32_t>(k);
            // The cursor variables are passed by address, so every segment continues where the one
            // before it stopped.
            call(audspat_debug_render_line, rdram, ctx, dlist, verts, tris, at, r, g, b);
        }
    };
    for (uint32_t l = 0; l < ps::line_count; ++l) {
        const uint32_t line = ps::lines + ln::size * l;
        if (read_u32(rdram, line + ln::sound_id) != 0) {
            draw_outline(line + ln::vertices, read_s8(rdram, line + ln::last_vertex), 255, 255, 0);
        }
    }
    for (uint32_t a = 0; a < ps::reverb_count; ++a) {
        const uint32_t area = ps::reverbs + rv::size * a;
        // An amount of 0 marks an unused area, the same test the echo calculation makes.
        if (read_u8(rdram, area + rv::amount) != 0) {
            draw_outline(area + rv::vertices, read_s8(rdram, area + rv::last_vertex), 255, 0, 255);
        }
    }
}

// (display-list, vertex and triangle cursor variables, two consecutive vertices, u8
// red, green, blue): a band 10 units high along the segment, untextured.
RECOMP_FUNC void audspat_debug_render_line(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_debug_render_line", game::vram::audspat_debug_render_line);
    const auto [dlist, verts, tris, coords, r, g, b] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t list = frame.address();
    // The display-list position is worked on in a local copy. The material and the band both
    // advance that copy, and the caller's variable takes the final position only at the end, so it
    // must not be used in between.
    write_u32(rdram, list, read_u32(rdram, dlist));
    // The material has to be set before the band's triangles are appended, since drawing commands
    // use the state in force at that point of the list.
    call(material_set_no_tex_offset, rdram, ctx, list, 0u, 0u);
    draw_band(rdram, list, verts, tris, coords, r, g, b);
    write_u32(rdram, dlist, read_u32(rdram, list));
}
