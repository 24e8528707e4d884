// Fish (behaviour 3): small flat creatures that swim a figure-eight around a centre,
// drift up and down at random, tilt the nose along their motion and wag the tail.
// Each carries its own mesh (a creature mesh) whose tail vertices are rewritten every
// frame in the vertex copy that frame draws. Fish live only in single-view play: in a
// split screen each frees itself on its first frame.
#include <cstdint>

#include "behaviour_internal.h"
#include "creature_mesh.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;

namespace {

using game::objects::Vec3;
using game::objects::word;
namespace obj = game::records::object;
namespace fd = game::records::fish_data;
namespace cm = game::records::creature_mesh;
namespace vtx = game::records::vertex;
namespace hdr = game::records::object_header;
namespace tex = game::records::texture_header;
namespace tfm = game::records::obj_transform;

// Game data.
constexpr uint32_t fish_vertex_template = 0x800DCF18;   // six s16 x, y, z
// Its texture coordinates run from 0 to 4 across the texture; obj_init_fish scales them to the
// texture the fish really uses.
constexpr uint32_t fish_triangle_template = 0x800DCF40; // eight triangles, coordinates in quarters
constexpr uint32_t fish_size_unit = 0x800E65D8;         // f32

// Entry bytes.
constexpr uint32_t radius_half = 8, range_byte = 10, texture_byte = 11, size_byte = 12, speed_byte = 14,
                   heading_byte = 15;
// The speed byte becomes phase units per tick and the heading byte the upper half of a 16-bit
// angle: heading 64 gives 64 * 256 = 0x4000, a quarter turn.
constexpr int32_t speed_unit = 16, heading_unit = 256;

constexpr int32_t drift_draw = 7; // a draw of 0 of 0-7 starts a drift
// The longest drift has to fit the single byte that holds drift_ticks.
constexpr int32_t drift_shortest = 160, drift_longest = 255;
// Tail phase per unit swum: a full cycle of 65536 takes about 42.7 units, so the tail beats with
// distance covered, not with time.
constexpr double tail_per_unit = 1536.0;
constexpr double tail_reach = 32.0;
// A shift: the nose closes an eighth of the remaining angle per tick.
constexpr uint32_t pitch_ease = 3;

// `axis` is a byte offset, not an index: 0 for x, 4 for y, 8 for z.
float centre(const uint8_t* rdram, uint32_t data, uint32_t axis) { return read_f32(rdram, data + fd::centre + axis); }

// The figure-eight offset of the swim phase: x and z about the centre.
struct Offset {
    float x, z;
};
// One sine runs at twice the phase of the other, which makes the path cross itself, and the pair
// is then turned by the heading. With heading 0 and radius r, phase 0 gives (0, r), phase 0x2000
// gives (r, 0.71r) and phase 0x4000 gives (0, 0), the crossing at the centre.
Offset figure_eight(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    const float r = read_f32(rdram, data + fd::radius);
    const int32_t phase = read_s16(rdram, data + fd::phase);
    const int32_t heading = read_s16(rdram, data + fd::heading);
    // The doubled phase is cut back to 16 bits, which leaves the angle the same: 0x6000 doubles to
    // 0xC000, read as -0x4000.
    const float a = r * recomp::call<float>(sins_f, rdram, ctx, int32_t{static_cast<int16_t>(phase * 2)});
    const float b = r * recomp::call<float>(coss_f, rdram, ctx, phase);
    const float sn = recomp::call<float>(sins_f, rdram, ctx, heading);
    const float cs = recomp::call<float>(coss_f, rdram, ctx, heading);
    return {a * cs + b * sn, b * cs - a * sn};
}

// The height of this frame: the drift in progress, or perhaps a new drift toward a
// random height about the centre.
float drifted_height(uint8_t* rdram, recomp_context* ctx, uint32_t fish, uint32_t data, int32_t rate) {
    const float y = read_f32(rdram, fish + obj::y_position);
    const float vy = read_f32(rdram, fish + obj::y_velocity);
    const int32_t ticks = read_u8(rdram, data + fd::drift_ticks);
    if (ticks != 0) {
        // The last step covers only the ticks that are left, so the drift ends at its chosen
        // height: with 2 ticks left at rate 3 the fish moves 2 * vy. Subtracting the rate here
        // would wrap the byte instead.
        if (ticks < rate) {
            recomp::write_u8(rdram, data + fd::drift_ticks, 0);
            return y + vy * static_cast<float>(ticks);
        }
        recomp::write_u8(rdram, data + fd::drift_ticks, static_cast<uint8_t>(ticks - rate));
        return y + vy * static_cast<float>(rate);
    }
    const float range = read_f32(rdram, data + fd::vertical_range);
    // One frame in eight starts a drift, and a fish whose vertical range is 0 keeps its height.
    // The draw comes first in the condition, so a random number is used up even by a fish that
    // can't drift.
    if (recomp::call<int32_t>(rand_range, rdram, ctx, 0, drift_draw) == 0 && range >= 1.0f) {
        const int32_t n = recomp::call<int32_t>(rand_range, rdram, ctx, drift_shortest, drift_longest);
        const auto k = static_cast<float>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, do_trunc_w_s(range)));
        // The target lies on the far side of the centre: a fish below it heads for centre + k, one
        // at or above it for centre - k. With centre 100, y 90, k 5 and n 160 the velocity is (10
        // + 5) / 160, and 160 ticks later the fish is at 105.
        const float below = centre(rdram, data, 4) - y;
        recomp::write_u8(rdram, data + fd::drift_ticks, static_cast<uint8_t>(n));
        write_f32(rdram, fish + obj::y_velocity,
                  (centre(rdram, data, 4) > y ? below + k : below - k) / static_cast<float>(n));
    }
    // A drift begun just now leaves this frame's height alone; the next call takes its first step.
    return y;
}

} // namespace

// (fish, entry, 0)
RECOMP_FUNC void obj_init_fish(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_fish", game::vram::obj_init_fish);
    const uint32_t fish = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, fish + obj::behaviour_data);
    write_s16(rdram, data + fd::phase_speed, static_cast<int16_t>(read_u8(rdram, entry + speed_byte) * speed_unit));
    // Bytes from 128 up turn negative in the s16, which is the same angle modulo a full turn.
    write_s16(rdram, data + fd::heading, static_cast<int16_t>(read_u8(rdram, entry + heading_byte) * heading_unit));
    write_f32(rdram, data + fd::radius, static_cast<float>(recomp::read_u16(rdram, entry + radius_half)));
    write_f32(rdram, data + fd::vertical_range, static_cast<float>(read_u8(rdram, entry + range_byte)));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_f32(rdram, data + fd::centre + 4 * axis,
                  static_cast<float>(read_s16(rdram, entry + game::records::level_object_entry::x + 2 * axis)));
    }
    // Random start phases keep fish with equal entries from swimming and wagging in step. A draw
    // of 0x10000 wraps to 0.
    write_s16(rdram, data + fd::phase, static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, 0x10000)));
    write_s16(rdram, data + fd::tail_phase,
              static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, 0x10000)));
    recomp::write_u8(rdram, data + fd::drift_ticks, 0);

    // The fish is put on the centre first because the move below takes an offset from the present
    // position. The radius, heading, phase and centre must all be stored before figure_eight reads
    // them.
    write_f32(rdram, fish + obj::x_position, centre(rdram, data, 0));
    write_f32(rdram, fish + obj::z_position, centre(rdram, data, 8));
    const Offset o = figure_eight(rdram, ctx, data);
    recomp::call(ignore_bounds_check, rdram, ctx);
    recomp::call(move_object, rdram, ctx, fish, o.x, 0.0f, o.z);

    game::behaviours::creature_mesh::copy_templates(rdram, data, fish_triangle_template, fish_vertex_template);
    write_f32(rdram, fish + obj::scale,
              static_cast<float>(read_u8(rdram, entry + size_byte)) * read_f32(rdram, fish_size_unit));
    // The slot indexes the object's list of pointers, so a number past the header's count falls
    // back to the first one.
    uint32_t slot = read_u8(rdram, entry + texture_byte);
    if (slot >= game::objects::header_u8(rdram, game::objects::header_of(rdram, fish), hdr::model_count)) {
        slot = 0;
    }
    const uint32_t texture = word(rdram, word(rdram, fish + obj::models) + 4 * slot);
    recomp::write_u32(rdram, data + cm::texture, texture);
    // Quarters of the texture to texel coordinates (in 1/32 texel); without a texture
    // there is nothing to scale to.
    const int32_t w = texture == 0 ? 0 : mips::sub32(read_u8(rdram, texture + tex::width) * 32, 32);
    const int32_t h = texture == 0 ? 0 : mips::sub32(read_u8(rdram, texture + tex::height) * 32, 32);
    game::behaviours::creature_mesh::map_texture_coordinates(
        rdram, data, [w](int32_t u) { return mips::sra32(mips::mul32(u, w), 2); },
        [h](int32_t v) { return mips::sra32(mips::mul32(v, h), 2); });
}

// (fish, update rate)
RECOMP_FUNC void obj_loop_fish(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_fish", game::vram::obj_loop_fish);
    const uint32_t fish = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // Checked before the data is touched; the return matters because the fish has just been freed.
    if (recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx) >= 1) {
        recomp::call(free_object, rdram, ctx, fish);
        return;
    }
    const uint32_t data = word(rdram, fish + obj::behaviour_data);
    // The height is settled before the phase advances; both then go into one move to the new
    // point.
    const float y = drifted_height(rdram, ctx, fish, data, rate);
    write_s16(rdram, data + fd::phase,
              static_cast<int16_t>(mips::add32(read_s16(rdram, data + fd::phase),
                                               mips::mul32(rate, read_s16(rdram, data + fd::phase_speed)))));
    const Offset o = figure_eight(rdram, ctx, data);
    const Vec3 to{centre(rdram, data, 0) + o.x, y, centre(rdram, data, 8) + o.z};
    // Taken before the position is overwritten. It points from the new place back to the old one,
    // so its signs are opposite to the motion.
    const Vec3 d = game::objects::position_of(rdram, fish) - to;
    // move_object adds to the position, so starting from zero makes the absolute target serve as
    // the offset.
    game::objects::write_vec3(rdram, fish + obj::x_position, Vec3{});
    recomp::call(ignore_bounds_check, rdram, ctx);
    recomp::call(move_object, rdram, ctx, fish, to.x, to.y, to.z);

    const float travelled = game::objects::length_of(rdram, ctx, d);
    const float across = recomp::call<float>(sqrtf_recomp, rdram, ctx, d.x * d.x + d.z * d.z);
    write_s16(rdram, data + fd::tail_phase,
              static_cast<int16_t>(mips::add32(read_s16(rdram, data + fd::tail_phase),
                                               do_trunc_w_d(static_cast<double>(travelled) * tail_per_unit))));
    write_s16(rdram, fish + tfm::y_rotation,
              static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, d.x, d.z)));
    // The sign of d.y is turned to make a climb positive; `across` is the level distance, so a
    // steep drift on a slow swim tilts the nose most.
    const int32_t target = recomp::call<int32_t>(arctan2_f, rdram, ctx, -d.y, across);
    const int32_t pitch = read_s16(rdram, fish + tfm::x_rotation);
    // The gap is measured both ways round the circle and the shorter way is taken. From pitch -256
    // to target 256, up is 512 and down 65024, so at rate 2 the pitch rises by 512 * 2 / 8 = 128
    // to -128.
    const int32_t up = mips::sub32(target, pitch) & 0xFFFF;
    const int32_t down = mips::sub32(pitch, target) & 0xFFFF;
    const int32_t eased = up < down ? mips::add32(pitch, mips::sra32(mips::mul32(rate, up), pitch_ease))
                                    : mips::sub32(pitch, mips::sra32(mips::mul32(rate, down), pitch_ease));
    write_s16(rdram, fish + tfm::x_rotation, static_cast<int16_t>(eased));

    // The tail: vertices 4 and 5 swing about 2 and 3.
    const uint32_t vertices = game::behaviours::creature_mesh::next_copy(rdram, data);
    // The value for the tail phase is cut to an eighth and used as the angle of the swing.
    const auto swing = static_cast<int16_t>(
        mips::sra32(recomp::call<int32_t>(static_0_80070A70, rdram, ctx, read_s16(rdram, data + fd::tail_phase)), 3));
    const int32_t cx =
        do_trunc_w_d(static_cast<double>(recomp::call<float>(coss_f, rdram, ctx, int32_t{swing})) * tail_reach);
    const int32_t sx =
        do_trunc_w_d(static_cast<double>(recomp::call<float>(sins_f, rdram, ctx, int32_t{swing})) * tail_reach);
    // Each tail vertex is placed afresh from its partner, 32 units away at the swing angle, so
    // nothing adds up over frames; a swing of 0 puts it straight behind in z. The y coordinates
    // stay as the template set them.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t from = vertices + vtx::size * (2 + k);
        const uint32_t to_vertex = vertices + vtx::size * (4 + k);
        write_s16(rdram, to_vertex + vtx::x, static_cast<int16_t>(read_s16(rdram, from + vtx::x) + sx));
        write_s16(rdram, to_vertex + vtx::z, static_cast<int16_t>(read_s16(rdram, from + vtx::z) + cx));
    }
}
