// Positioned sound: the tables of sound points, sound lines and reverb areas (start-up,
// level reset, creating, moving and removing points, adding and checking vertices,
// the line-jingle switch), and the geometry the per-frame update uses (the stereo pan
// of an offset, the distance to a polyline segment, the echo of a position and the
// echo strength along a reverb area's outline).
//
// Threads: game thread only. Sounds are stopped and changed through the sound player's
// events; the sound player clears a point's sound handle when its sound has ended.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/positioned_sound.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_f32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace ps = game::data::positioned_sound;
namespace pt = game::records::audio_point;
namespace ln = game::records::audio_line;
namespace rv = game::records::audio_reverb;
namespace entry = game::records::sound_table_entry;

namespace {

constexpr int16_t param_fx_mix = 256; // the sound player's effect-send event
constexpr int16_t trace_create = static_cast<int16_t>(0xE000);
constexpr int16_t trace_table_full = static_cast<int16_t>(0xAA55);
constexpr int16_t trace_stop = 0x5000;
constexpr int32_t echo_reach = 400;
constexpr uint32_t echo_height_room = 13;
constexpr float strength_ramp = 300.0f;
constexpr float on_segment_tolerance = 2.0f;

uint32_t line_at(uint32_t index) { return ps::lines + ln::size * index; }
uint32_t reverb_at(uint32_t index) { return ps::reverbs + rv::size * index; }
uint32_t vertex_of(uint32_t vertices, int32_t index) {
    return vertices + game::records::spatial_vertex_size * static_cast<uint32_t>(index);
}
uint16_t point_count(const uint8_t* rdram) { return read_u16(rdram, ps::point_count); }
uint32_t active_slot(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, ps::active_list) + 4 * slot; }
uint32_t free_slot(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, ps::free_list) + 4 * slot; }

void trace(uint8_t* rdram, recomp_context* ctx, int16_t code) { call(func_800245B4, rdram, ctx, code); }

// The game's float-to-unsigned conversion by truncation: a value whose truncation is
// negative or does not fit 32 bits (NaN included) gives all ones, so every pitch of
// -1.0 or below becomes 255 once its low byte is kept.
uint32_t unsigned_trunc(float value) {
    const float whole = std::trunc(value);
    if (!(whole >= 0.0f && whole < 4294967296.0f)) {
        return 0xFFFFFFFF;
    }
    return static_cast<uint32_t>(whole);
}

struct Vec {
    float x, y, z;
};
Vec read_vec(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}
void write_vec(uint8_t* rdram, uint32_t at, float x, float y, float z) {
    write_f32(rdram, at, x);
    write_f32(rdram, at + 4, y);
    write_f32(rdram, at + 8, z);
}

float square_root(uint8_t* rdram, recomp_context* ctx, float v) { return call<float>(sqrtf_recomp, rdram, ctx, v); }

// Sets every coordinate of `count` vertices from `vertices` to the unset marker.
void clear_vertices(uint8_t* rdram, uint32_t vertices, uint32_t count) {
    const float marker = read_f32(rdram, ps::unset_marker);
    for (uint32_t k = 0; k < 3 * count; ++k) {
        write_f32(rdram, vertices + 4 * k, marker);
    }
}

// 1 when every vertex below the last stored one has been stored; only x is compared
// with the marker, as itself and plus 1.0 and 2.0.
int32_t vertices_complete(const uint8_t* rdram, uint32_t vertices, int8_t last, uint32_t marker_address) {
    if (last <= 0) {
        return 0;
    }
    const double marker = recomp::read_f64(rdram, marker_address);
    for (int32_t k = 0; k < last; ++k) {
        const float x = read_f32(rdram, vertex_of(vertices, k));
        if (static_cast<double>(x) == marker || static_cast<double>(x + 1.0f) == marker ||
            static_cast<double>(x + 2.0f) == marker) {
            return 0;
        }
    }
    return 1;
}

void raise_last_vertex(uint8_t* rdram, uint32_t at, uint8_t vertex) {
    if (static_cast<int32_t>(vertex) > read_s8(rdram, at)) {
        write_s8(rdram, at, static_cast<int8_t>(vertex));
    }
}

} // namespace

// ---- The tables --------------------------------------------------------------------

RECOMP_FUNC void audspat_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_init", game::vram::audspat_init);
    call(sound_table_properties, rdram, ctx, ps::sound_table, 0u, 0u);
    const auto alloc = [&](int32_t size) {
        return call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, ps::table_colour_tag);
    };
    write_u32(rdram, ps::point_pool, alloc(pt::size * ps::point_capacity));
    write_u32(rdram, ps::free_list, alloc(4 * ps::point_capacity));
    write_u32(rdram, ps::active_list, alloc(4 * ps::point_capacity));
    write_u16(rdram, ps::point_count, 0);
    for (uint32_t l = 0; l < ps::line_count; ++l) {
        write_u32(rdram, line_at(l) + ln::sound, 0);
    }
    const uint32_t pool = read_u32(rdram, ps::point_pool);
    for (uint32_t i = 0; i < ps::point_capacity; ++i) {
        write_u32(rdram, pool + pt::size * i + pt::sound, 0);
    }
    call(audspat_reset, rdram, ctx);
}

// Stops every positioned sound and empties the tables; the creators' handle variables
// keep their values.
RECOMP_FUNC void audspat_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_reset", game::vram::audspat_reset);
    const uint32_t pool = read_u32(rdram, ps::point_pool);
    for (uint32_t i = 0; i < ps::point_capacity; ++i) {
        write_u32(rdram, free_slot(rdram, i), pool + pt::size * i);
    }
    write_u8(rdram, ps::free_top, ps::point_capacity - 1);
    for (uint32_t i = 0; i < point_count(rdram); ++i) {
        const uint32_t p = read_u32(rdram, active_slot(rdram, i));
        write_u8(rdram, p + pt::in_range, 0);
        if (const uint32_t sound = read_u32(rdram, p + pt::sound); sound != 0) {
            call(sndp_stop, rdram, ctx, sound);
        }
    }
    write_u16(rdram, ps::point_count, 0);
    for (uint32_t l = 0; l < ps::line_count; ++l) {
        const uint32_t line = line_at(l);
        write_u32(rdram, line + ln::sound_id, 0);
        if (const uint32_t sound = read_u32(rdram, line + ln::sound); sound != 0) {
            const uint8_t kind = read_u8(rdram, line + ln::kind);
            if (kind == ln::kind_sound) {
                call(sndp_stop, rdram, ctx, sound);
            } else if (kind == ln::kind_jingle) {
                call(music_jingle_stop, rdram, ctx);
            }
            write_u32(rdram, line + ln::sound, 0);
        }
        write_s8(rdram, line + ln::last_vertex, -1);
        clear_vertices(rdram, line + ln::vertices, ps::line_vertex_capacity);
    }
    for (uint32_t a = 0; a < ps::reverb_count; ++a) {
        const uint32_t area = reverb_at(a);
        write_s8(rdram, area + rv::last_vertex, -1);
        write_u8(rdram, area + rv::amount, 0);
        write_f32(rdram, area + rv::outline_length, 0.0f);
        clear_vertices(rdram, area + rv::vertices, ps::reverb_vertex_capacity);
    }
    write_u8(rdram, ps::jingle_block, 0);
}

// (u16 sound, f32 x, y, z, u8 flags, min volume, volume, u16 range, u8 falloff, pitch,
// priority, handle variable or 0).
RECOMP_FUNC void audspat_point_create(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_point_create", game::vram::audspat_point_create);
    const auto [sound_id, x, y, z, flags, min_volume, volume, range, falloff, pitch, priority, handle] =
        recomp::params<uint16_t, float, float, float, uint8_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t, uint8_t,
                       uint32_t>(rdram, ctx);
    if (handle != 0) {
        trace(rdram, ctx, static_cast<int16_t>(trace_create | sound_id));
    }
    const uint16_t count = point_count(rdram);
    if (count == ps::point_capacity) {
        if (handle != 0) {
            write_u32(rdram, handle, 0);
        }
        trace(rdram, ctx, trace_table_full);
        return;
    }
    const uint8_t top = read_u8(rdram, ps::free_top);
    const uint32_t p = read_u32(rdram, free_slot(rdram, top));
    write_u8(rdram, ps::free_top, static_cast<uint8_t>(top - 1));
    write_vec(rdram, p + pt::x, x, y, z);
    write_u16(rdram, p + pt::sound_id, sound_id);
    write_u8(rdram, p + pt::flags, flags);
    write_u8(rdram, p + pt::min_volume, min_volume);
    write_u8(rdram, p + pt::volume, volume);
    write_u8(rdram, p + pt::pitch, pitch);
    write_u32(rdram, p + pt::range, range);
    write_u8(rdram, p + pt::falloff, falloff);
    write_u8(rdram, p + pt::priority, priority);
    write_u8(rdram, p + pt::started, 0);
    write_u32(rdram, p + pt::owner, handle);
    write_u32(rdram, active_slot(rdram, count), p);
    write_u16(rdram, ps::point_count, static_cast<uint16_t>(count + 1));
    if (handle != 0) {
        write_u32(rdram, handle, p);
    }
}

// (u16 sound table id, f32 x, y, z, u8 flags, handle variable or 0): a point with the
// table entry's settings; the id is not checked against the table's count.
RECOMP_FUNC void audspat_play_sound_at_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_play_sound_at_position", game::vram::audspat_play_sound_at_position);
    const auto [id, x, y, z, flags, handle] =
        recomp::params<uint16_t, float, float, float, uint8_t, uint32_t>(rdram, ctx);
    const uint32_t e = read_u32(rdram, ps::sound_table) + entry::size * id;
    call(audspat_point_create, rdram, ctx, read_u16(rdram, e + entry::bank_sound), x, y, z, flags,
         read_u8(rdram, e + entry::min_volume), read_u8(rdram, e + entry::volume), read_u16(rdram, e + entry::range),
         uint8_t{0}, read_u8(rdram, e + entry::pitch), read_u8(rdram, e + entry::priority), handle);
}

// (u16 bank sound, f32 x, y, z, u8 flags, u8 volume, f32 pitch percent, handle variable
// or 0): heard everywhere at volume 100 or more.
RECOMP_FUNC void audspat_play_sound_direct(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_play_sound_direct", game::vram::audspat_play_sound_direct);
    const auto [sound_id, x, y, z, flags, volume, pitch, handle] =
        recomp::params<uint16_t, float, float, float, uint8_t, uint8_t, float, uint32_t>(rdram, ctx);
    const auto pitch_byte = static_cast<uint8_t>(unsigned_trunc(pitch));
    call(audspat_point_create, rdram, ctx, sound_id, x, y, z, flags, uint8_t{100}, volume, uint16_t{15000}, uint8_t{0},
         pitch_byte, uint8_t{63}, handle);
}

// (point, f32 x, y, z).
RECOMP_FUNC void audspat_point_set_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_point_set_position", game::vram::audspat_point_set_position);
    const auto [point, x, y, z] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    write_vec(rdram, point + pt::x, x, y, z);
}

// (point): removes it when it is live.
RECOMP_FUNC void audspat_point_stop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_point_stop", game::vram::audspat_point_stop);
    const uint32_t point = arg<uint32_t>(ctx, 0);
    for (uint32_t i = 0; i < point_count(rdram); ++i) {
        if (read_u32(rdram, active_slot(rdram, i)) == point) {
            call(audspat_point_stop_by_index, rdram, ctx, static_cast<int32_t>(i));
            return;
        }
    }
}

// (slot): removes the point in a live slot; the last live point moves into the slot.
// A slot outside the live ones is left alone.
RECOMP_FUNC void audspat_point_stop_by_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_point_stop_by_index", game::vram::audspat_point_stop_by_index);
    const auto slot = arg<uint32_t>(ctx, 0);
    const uint16_t count = point_count(rdram);
    if (slot >= count) {
        return;
    }
    const uint32_t p = read_u32(rdram, active_slot(rdram, slot));
    if (const uint32_t sound = read_u32(rdram, p + pt::sound); sound != 0) {
        call(sndp_stop, rdram, ctx, sound);
    }
    if (const uint32_t owner = read_u32(rdram, p + pt::owner); owner != 0) {
        write_u32(rdram, owner, 0);
        trace(rdram, ctx, static_cast<int16_t>(trace_stop | read_u16(rdram, p + pt::sound_id)));
    }
    const auto top = static_cast<uint8_t>(read_u8(rdram, ps::free_top) + 1);
    write_u8(rdram, ps::free_top, top);
    write_u32(rdram, free_slot(rdram, top), p);
    write_u32(rdram, active_slot(rdram, slot), read_u32(rdram, active_slot(rdram, count - 1u)));
    write_u16(rdram, ps::point_count, static_cast<uint16_t>(count - 1));
}

// (u8 kind, u16 sound, f32 x, y, z, u8 min volume, volume, pitch, priority, u16 range,
// u8 falloff, line, vertex): the settings come from the call for vertex 0.
RECOMP_FUNC void audspat_line_add_vertex(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_line_add_vertex", game::vram::audspat_line_add_vertex);
    const auto [kind, sound_id, x, y, z, min_volume, volume, pitch, priority, range, falloff, index, vertex] =
        recomp::params<uint8_t, uint16_t, float, float, float, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint8_t,
                       uint8_t, uint8_t>(rdram, ctx);
    if (index >= ps::line_count || vertex >= ps::line_vertex_capacity) {
        return;
    }
    const uint32_t line = line_at(index);
    write_vec(rdram, vertex_of(line + ln::vertices, vertex), x, y, z);
    if (vertex == 0) {
        write_u32(rdram, line + ln::sound_id, sound_id);
        write_u32(rdram, line + ln::range, range);
        write_u8(rdram, line + ln::falloff, falloff);
        write_u8(rdram, line + ln::volume, volume);
        write_u8(rdram, line + ln::min_volume, min_volume);
        write_u8(rdram, line + ln::pitch, pitch);
        write_u8(rdram, line + ln::priority, priority);
        write_u8(rdram, line + ln::kind, kind);
    }
    raise_last_vertex(rdram, line + ln::last_vertex, vertex);
}

// (f32 x, y, z, u8 amount, area, vertex): the amount comes from the call for vertex 0.
RECOMP_FUNC void audspat_reverb_add_vertex(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_reverb_add_vertex", game::vram::audspat_reverb_add_vertex);
    const auto [x, y, z, amount, index, vertex] =
        recomp::params<float, float, float, uint8_t, uint8_t, uint8_t>(rdram, ctx);
    if (index >= ps::reverb_count || vertex >= ps::reverb_vertex_capacity) {
        return;
    }
    const uint32_t area = reverb_at(index);
    write_vec(rdram, vertex_of(area + rv::vertices, vertex), x, y, z);
    if (vertex == 0) {
        write_u8(rdram, area + rv::amount, amount);
    }
    raise_last_vertex(rdram, area + rv::last_vertex, vertex);
}

// (u8 line) -> 1 when the line is complete.
RECOMP_FUNC void audspat_line_validate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_line_validate", game::vram::audspat_line_validate);
    const uint32_t line = line_at(arg<uint8_t>(ctx, 0));
    set_result(ctx,
               vertices_complete(rdram, line + ln::vertices, read_s8(rdram, line + ln::last_vertex), ps::line_marker));
}

// (u8 area) -> 1 when the area is complete.
RECOMP_FUNC void audspat_reverb_validate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_reverb_validate", game::vram::audspat_reverb_validate);
    const uint32_t area = reverb_at(arg<uint8_t>(ctx, 0));
    set_result(
        ctx, vertices_complete(rdram, area + rv::vertices, read_s8(rdram, area + rv::last_vertex), ps::reverb_marker));
}

RECOMP_FUNC void audspat_jingle_off(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_jingle_off", game::vram::audspat_jingle_off);
    call(music_jingle_stop, rdram, ctx);
    write_u8(rdram, ps::jingle_block, 1);
}

RECOMP_FUNC void audspat_jingle_on(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("audspat_jingle_on", game::vram::audspat_jingle_on);
    write_u8(rdram, ps::jingle_block, 0);
}

// ---- Pan, distance and echo -------------------------------------------------------

// (f32 dx, f32 dz, s32 yaw) -> the pan of the offset seen by a view of that yaw, 64 the
// centre, unclamped.
RECOMP_FUNC void audspat_calculate_spatial_pan(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_calculate_spatial_pan", game::vram::audspat_calculate_spatial_pan);
    const auto [dx, dz, yaw] = recomp::params<float, float, int32_t>(rdram, ctx);
    const float dist = square_root(rdram, ctx, dx * dx + dz * dz);
    const int32_t angle = 0xFFFF - call<int32_t>(arctan2_f, rdram, ctx, dx, dz);
    int32_t side = 1;
    int32_t diff = 0;
    if (angle >= yaw) {
        diff = mips::sub32(angle, yaw);
    } else {
        diff = mips::sub32(yaw, angle);
        side = -1;
    }
    const auto turn = static_cast<int16_t>(diff);
    int32_t pan = 0;
    if (dist > 1.0f) {
        const int32_t s = call<int32_t>(static_0_80070AD0, rdram, ctx, turn);
        pan = 64 + side * (s / 1024);
    } else {
        const int32_t q = call<int32_t>(static_0_80070A70, rdram, ctx, turn) / 1024;
        pan = do_trunc_w_s(64.0f + static_cast<float>(side) * dist * static_cast<float>(q));
    }
    if ((call<uint32_t>(get_filtered_cheats, rdram, ctx) & 0x4) != 0) {
        pan = 128 - pan;
    }
    set_result(ctx, pan);
}

// (f32 px, py, pz, two vertices, x, y, z addresses) -> the whole distance from the
// point to the segment; its nearest point is written out.
RECOMP_FUNC void audspat_distance_to_segment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_distance_to_segment", game::vram::audspat_distance_to_segment);
    const auto [px, py, pz, vertices, out_x, out_y, out_z] =
        recomp::params<float, float, float, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const Vec a = read_vec(rdram, vertices);
    const Vec b = read_vec(rdram, vertices + game::records::spatial_vertex_size);
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    float t = 0.0f;
    if (!(static_cast<double>(dx) == 0.0 && static_cast<double>(dy) == 0.0 && static_cast<double>(dz) == 0.0)) {
        t = (((px - a.x) * dx + (py - a.y) * dy) + (pz - a.z) * dz) / ((dx * dx + dy * dy) + dz * dz);
    }
    Vec o = a;
    if (t > 1.0f) {
        o = b;
    } else if (!(t < 0.0f)) {
        o = {t * dx + a.x, t * dy + a.y, t * dz + a.z};
    }
    write_f32(rdram, out_x, o.x);
    write_f32(rdram, out_y, o.y);
    write_f32(rdram, out_z, o.z);
    const float ox = o.x - px, oy = o.y - py, oz = o.z - pz;
    set_result(ctx, do_trunc_w_s(square_root(rdram, ctx, ox * ox + oy * oy + oz * oz)));
}

// (SoundState or 0, f32 x, y, z): the echo of the nearest reverb outline within 400
// units under a surface above the position, 0 without one, handed to the sound.
RECOMP_FUNC void audspat_calculate_echo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_calculate_echo", game::vram::audspat_calculate_echo);
    const auto [sound, x, y, z] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    const int32_t segment = call<int32_t>(get_level_segment_index_from_position, rdram, ctx, x, y, z);
    // The height query writes one height per triangle of the segment at most.
    uint32_t room = echo_height_room;
    const uint32_t model = read_u32(rdram, game::data::current_level_model);
    namespace lm = game::records::level_model;
    namespace seg = game::records::level_segment;
    if (model != 0 && segment >= 0 && segment < recomp::read_s16(rdram, model + lm::segment_count)) {
        const uint32_t s = read_u32(rdram, model + lm::segments) + seg::size * static_cast<uint32_t>(segment);
        room = std::max<uint32_t>(room, static_cast<uint32_t>(std::max<int16_t>(
                                            recomp::read_s16(rdram, s + seg::triangle_count), int16_t{0})));
    }
    const recomp::StackFrame frame(ctx, 12 + 4 * room);
    const uint32_t nearest = frame.address(), heights = frame.address(12);
    int32_t best = echo_reach;
    int32_t amount = 0;
    for (uint32_t a = 0; a < ps::reverb_count; ++a) {
        const uint32_t area = reverb_at(a);
        if (read_u8(rdram, area + rv::amount) == 0 || call<int32_t>(audspat_reverb_validate, rdram, ctx, a) == 0) {
            continue;
        }
        const int8_t last = read_s8(rdram, area + rv::last_vertex);
        for (int32_t k = 0; k < last; ++k) {
            const int32_t d = call<int32_t>(audspat_distance_to_segment, rdram, ctx, x, y, z,
                                            vertex_of(area + rv::vertices, k), nearest, nearest + 4, nearest + 8);
            if (d >= best) {
                continue;
            }
            const int32_t n = call<int32_t>(collision_get_y, rdram, ctx, segment, x, z, heights);
            for (int32_t h = 0; h < n; ++h) {
                if (y < read_f32(rdram, heights + 4 * static_cast<uint32_t>(h))) {
                    best = d;
                    const Vec c = read_vec(rdram, nearest);
                    const int32_t s =
                        call<int32_t>(audspat_reverb_get_strength_at_point, rdram, ctx, area, c.x, c.y, c.z);
                    if (amount < s) {
                        amount = s & 0xFF;
                    }
                }
            }
        }
    }
    if (sound != 0) {
        call(sndp_set_param, rdram, ctx, sound, param_fx_mix, amount);
    }
}

// (area, f32 x, y, z on its outline) -> the echo there: 0 at vertex 0, growing to the
// area's amount 300 units along the outline either way round; 0 for a point on no
// segment.
RECOMP_FUNC void audspat_reverb_get_strength_at_point(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audspat_reverb_get_strength_at_point",
                                       game::vram::audspat_reverb_get_strength_at_point);
    const auto [area, x, y, z] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    const int8_t last = read_s8(rdram, area + rv::last_vertex);
    const uint32_t vertices = area + rv::vertices;
    const auto length_of = [&](const Vec& a, const Vec& b) {
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        return square_root(rdram, ctx, dx * dx + dy * dy + dz * dz);
    };
    if (read_f32(rdram, area + rv::outline_length) == 0.0f) {
        for (int32_t k = 0; k < last; ++k) {
            const float len =
                length_of(read_vec(rdram, vertex_of(vertices, k)), read_vec(rdram, vertex_of(vertices, k + 1)));
            write_f32(rdram, area + rv::outline_length, read_f32(rdram, area + rv::outline_length) + len);
        }
    }
    const float outline = read_f32(rdram, area + rv::outline_length);
    float run = 0.0f;
    bool found = false;
    for (int32_t k = 0; k < last && !found; ++k) {
        const Vec a = read_vec(rdram, vertex_of(vertices, k));
        const Vec b = read_vec(rdram, vertex_of(vertices, k + 1));
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const float len = length_of(a, b);
        if ((a.x <= x && x <= b.x) || (b.x <= x && x <= a.x)) {
            float t = 0.0f;
            if (dx != 0.0f) {
                t = (x - a.x) / dx;
            } else if (dy != 0.0f) {
                t = (y - a.y) / dy;
            } else if (dz != 0.0f) {
                t = (z - a.z) / dz;
            }
            if (std::fabs(a.y + t * dy - y) < on_segment_tolerance &&
                std::fabs(a.z + t * dz - z) < on_segment_tolerance) {
                run = run + t * len;
                found = true;
                continue;
            }
        }
        run = run + len;
    }
    if (!found) {
        set_result(ctx, 0);
        return;
    }
    if (run > outline * 0.5f) {
        run = outline - run;
    }
    const uint8_t amount = read_u8(rdram, area + rv::amount);
    int32_t strength = amount;
    if (run < strength_ramp) {
        strength = do_trunc_w_s(run * static_cast<float>(amount) / strength_ramp) & 0xFF;
    }
    set_result(ctx, strength);
}
