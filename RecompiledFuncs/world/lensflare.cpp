// The lens flare: the level's flare object (sun direction and rows), the switch
// objects that turn it off near them, and its drawing toward the sun: a glow, two
// rows of billboards mirrored through the view axis, and a full-screen tint, all
// scaled and faded by how directly the camera faces the sun.
//
// Threads: game thread only (object init and destroy, scene rendering).
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "weather_internal.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace wd = game::data::weather;
namespace fe = game::records::flare_element;
namespace obj = game::records::object;
namespace cam = game::records::camera;
using game::weather::append;

namespace {

constexpr uint32_t entry_sun_pitch = 0x08, entry_sun_yaw = 0x0A; // s16 of the flare object's spawn entry
constexpr uint32_t entry_row1 = 0x0C, entry_row2 = 0x0D, entry_glow = 0x0E, entry_tint = 0x10;
constexpr uint32_t entry_switch_radius = 0x08; // s16 of a switch object's spawn entry
// The sun point is placed this far from the camera along the sun's direction, so it moves with the
// camera and never comes nearer.
constexpr float sun_distance = 256.0f;

struct Vec {
    float x, y, z;
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(float s) const { return {x * s, y * s, z * s}; }
    float dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
};
Vec read_vec(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}
void write_vec(uint8_t* rdram, uint32_t at, const Vec& v) {
    write_f32(rdram, at, v.x);
    write_f32(rdram, at + 4, v.y);
    write_f32(rdram, at + 8, v.z);
}

uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + obj::spawn_entry); }

// Kinds 1 to 3 map to table places 0 to 2. Any other kind gives 0, which lensflare_render treats
// as an empty list.
uint32_t row_of_kind(uint8_t kind) { return kind >= 1 && kind <= 3 ? wd::lensflare_rows[kind - 1] : 0; }

// Packs red, green, blue and the faded alpha into one word, red highest. Bytes 255, 128, 0 with
// alpha 200 and fade 0.25 give 0xFF800032. The alpha has its own address, and the mask keeps it
// from spilling into blue.
uint32_t colour(const uint8_t* rdram, uint32_t rgb, uint32_t alpha_at, float fade) {
    return (static_cast<uint32_t>(read_u8(rdram, rgb)) << 24) | (static_cast<uint32_t>(read_u8(rdram, rgb + 1)) << 16) |
           (static_cast<uint32_t>(read_u8(rdram, rgb + 2)) << 8) |
           (static_cast<uint32_t>(do_trunc_w_s(fade * static_cast<float>(read_u8(rdram, alpha_at)))) & 0xFF);
}

} // namespace

RECOMP_FUNC void lensflare_off(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("lensflare_off", game::vram::lensflare_off);
    // This holds only until lensflare_override next runs, which clears the flag before it looks at
    // the switches.
    write_s32(rdram, wd::lensflare_disabled, 1);
}

RECOMP_FUNC void lensflare_on(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("lensflare_on", game::vram::lensflare_on);
    // Without an owner the call does nothing, so the flag that lensflare_remove set stays on.
    if (read_u32(rdram, wd::lensflare_owner) != 0) {
        write_s32(rdram, wd::lensflare_disabled, 0);
    }
}

// (object): forgets the flare when the object owns it.
RECOMP_FUNC void lensflare_remove(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_remove", game::vram::lensflare_remove);
    // If a second flare object has taken over since, removing the first leaves the flare
    // untouched.
    if (arg<uint32_t>(ctx, 0) == read_u32(rdram, wd::lensflare_owner)) {
        write_u32(rdram, wd::lensflare_owner, 0);
        write_s32(rdram, wd::lensflare_disabled, 1);
    }
}

// (object): the flare object takes the flare: its rows and the sun's direction.
RECOMP_FUNC void lensflare_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_init", game::vram::lensflare_init);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    // The latest object to be initialised becomes the owner, without any check for an earlier one.
    write_u32(rdram, wd::lensflare_owner, object);
    write_s32(rdram, wd::lensflare_disabled, 0);
    const uint32_t e = entry_of(rdram, object);
    write_u32(rdram, wd::lensflare_row1, row_of_kind(read_u8(rdram, e + entry_row1)));
    write_u32(rdram, wd::lensflare_row2, row_of_kind(read_u8(rdram, e + entry_row2)));
    write_u32(rdram, wd::lensflare_glow, read_u8(rdram, e + entry_glow) == 1 ? wd::lensflare_glow_elements : 0);
    // Twenty bytes hold three 16-bit angles at offset 0 and, from offset 8, a vector of three
    // floats. The yaw goes before the pitch here, the reverse of their order in the spawn entry.
    const recomp::StackFrame frame(ctx, 20);
    const uint32_t angles = frame.address(), v = frame.address(8);
    write_s16(rdram, angles, read_s16(rdram, e + entry_sun_yaw));
    write_s16(rdram, angles + 2, read_s16(rdram, e + entry_sun_pitch));
    write_s16(rdram, angles + 4, 0);
    write_vec(rdram, v, {0.0f, 0.0f, -1.0f});
    call(vec3f_rotate_py, rdram, ctx, angles, v);
    const Vec turned = read_vec(rdram, v);
    // The turned vector is negated so that the stored direction points toward the sun, as the dot
    // product and the sun point in lensflare_render need. With both angles zero it is (0, 0, 1).
    write_vec(rdram, wd::lensflare_sun_dir, {-turned.x, -turned.y, -turned.z});
}

// (object): lists a switch object, up to 16.
RECOMP_FUNC void lensflare_override_add(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_override_add", game::vram::lensflare_override_add);
    const int32_t count = read_s32(rdram, wd::lensflare_switch_count);
    // A full list drops the newcomer without a report. Duplicates are not looked for, and
    // lensflare_override_remove takes out only one slot per call.
    if (count < wd::lensflare_switch_capacity) {
        write_u32(rdram, wd::lensflare_switches + 4 * static_cast<uint32_t>(count), arg<uint32_t>(ctx, 0));
        write_s32(rdram, wd::lensflare_switch_count, count + 1);
    }
}

// (object): takes a switch object off the list, the later ones moving down.
RECOMP_FUNC void lensflare_override_remove(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_override_remove", game::vram::lensflare_override_remove);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t count = read_s32(rdram, wd::lensflare_switch_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t slot = wd::lensflare_switches + 4 * static_cast<uint32_t>(i);
        if (read_u32(rdram, slot) != object) {
            continue;
        }
        // The order of the rest is kept: removing A from A, B, C leaves B, C. The last slot keeps
        // its old value but lies beyond the new count.
        for (int32_t k = i + 1; k < count; ++k) {
            const uint32_t at = wd::lensflare_switches + 4 * static_cast<uint32_t>(k);
            write_u32(rdram, at - 4, read_u32(rdram, at));
        }
        write_s32(rdram, wd::lensflare_switch_count, count - 1);
        return;
    }
}

// (camera): the flare is off exactly while the camera is inside a switch's radius.
RECOMP_FUNC void lensflare_override(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_override", game::vram::lensflare_override);
    const uint32_t camera = arg<uint32_t>(ctx, 0);
    // Cleared first, so the result depends only on this call's camera position and an earlier
    // lensflare_off does not survive it.
    write_s32(rdram, wd::lensflare_disabled, 0);
    const int32_t count = read_s32(rdram, wd::lensflare_switch_count);
    if (count <= 0 || read_u32(rdram, wd::lensflare_owner) == 0) {
        return;
    }
    const Vec c = read_vec(rdram, camera + cam::x);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = read_u32(rdram, wd::lensflare_switches + 4 * static_cast<uint32_t>(i));
        const Vec d = read_vec(rdram, object + obj::x_position) - c;
        const float distance = call<float>(sqrtf_recomp, rdram, ctx, d.x * d.x + d.y * d.y + d.z * d.z);
        // The comparison is strict, so a radius of 0 never switches the flare off. One hit is
        // enough, since later switches in the walk never clear the flag again.
        if (distance < static_cast<float>(read_s16(rdram, entry_of(rdram, object) + entry_switch_radius))) {
            write_s32(rdram, wd::lensflare_disabled, 1);
        }
    }
}

// (display-list, matrix and vertex cursor variables, camera).
RECOMP_FUNC void lensflare_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lensflare_render", game::vram::lensflare_render);
    const auto [gfx_var, mtx_var, vtx_var, camera] = recomp::params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t owner = read_u32(rdram, wd::lensflare_owner);
    // The flare is drawn only in viewport layout 0, and only while it has an owner and is not
    // disabled.
    if (owner == 0 || read_s32(rdram, wd::lensflare_disabled) != 0 ||
        call<int32_t>(cam_get_viewport_layout, rdram, ctx) != 0) {
        return;
    }
    // The billboard record (an Object head) and the view axis.
    const recomp::StackFrame frame(ctx, 40);
    const uint32_t record = frame.address(), axis = frame.address(28);
    write_vec(rdram, axis, {0.0f, 0.0f, -1.0f});
    const uint32_t projection = call<uint32_t>(get_projection_matrix_f32, rdram, ctx);
    call(mtxf_transform_dir, rdram, ctx, projection, axis, axis);
    const Vec d = read_vec(rdram, axis);
    const Vec sun = read_vec(rdram, wd::lensflare_sun_dir);
    const float k = sun.dot(d);
    // k is largest when the view axis points straight at the sun. At zero or below the sun is to
    // the side or behind, and the return comes before anything is added to the display list.
    if (k <= 0.0f) {
        return;
    }
    call(viewport_main, rdram, ctx, gfx_var, mtx_var);
    call(mtx_world_origin, rdram, ctx, gfx_var, mtx_var);
    const Vec p0 = read_vec(rdram, camera + cam::x) + sun * sun_distance;
    // Mirrors the sun's direction through the view axis. For axis (0, 0, -1) and sun (0.6, 0,
    // -0.8), k is 0.8 and r becomes (-0.6, 0, -0.8): the sideways part flips and the depth stays.
    Vec r = d * (2.0f * k) - sun;
    // Size follows the square and opacity the fourth power, so the flare fades faster than it
    // shrinks: k = 0.5 leaves a quarter of the size and a sixteenth of the alpha.
    const float k2 = k * k, k4 = k2 * k2;
    // Fields in this range that the loop below does not set reach the sprite drawing as zero.
    for (uint32_t offset = 0; offset < 0x18; offset += 4) {
        write_u32(rdram, record + offset, 0);
    }
    write_u32(rdram, record + obj::animation_frame, 0);
    const uint32_t models = read_u32(rdram, owner + obj::models);
    const uint32_t lists[] = {read_u32(rdram, wd::lensflare_glow), read_u32(rdram, wd::lensflare_row1),
                              read_u32(rdram, wd::lensflare_row2)};
    for (uint32_t pass = 0; pass < 3; ++pass) {
        if (pass == 2) {
            // The second row runs along r mirrored through the sun's direction. From the values
            // above, sun (0.6, 0, -0.8) and r (-0.6, 0, -0.8) give (0.936, 0, 0.352). It is done
            // once per pass, so it also happens when the first row is empty.
            r = sun * (2.0f * sun.dot(r)) - r;
        }
        // A list ends at the first element whose sprite slot is zero or negative, so slot 0 of the
        // owner's models cannot be used by an element.
        for (uint32_t e = lists[pass]; e != 0 && read_s32(rdram, e + fe::sprite_slot) > 0; e += fe::size) {
            // The glow sits on the sun point itself and its offset is ignored. Row elements are
            // spread from that point along r by their own offsets.
            const Vec at = pass == 0 ? p0 : p0 + r * read_f32(rdram, e + fe::offset);
            write_f32(rdram, record + obj::scale, k2 * read_f32(rdram, e + fe::scale));
            write_vec(rdram, record + obj::x_position, at);
            append(rdram, gfx_var, 0xFA000000, colour(rdram, e + fe::red, e + fe::alpha, k4));
            const uint32_t sprite =
                read_u32(rdram, models + 4 * static_cast<uint32_t>(read_s32(rdram, e + fe::sprite_slot)));
            call(render_sprite_billboard, rdram, ctx, gfx_var, mtx_var, vtx_var, record, sprite, 0x104);
        }
    }
    const uint32_t size = call<uint32_t>(fb_size, rdram, ctx);
    // The size packs the height above the width: 320 by 240 arrives as 0x00F00140.
    const uint32_t w = size & 0xFFFF, h = size >> 16;
    const uint32_t e = entry_of(rdram, owner);
    append(rdram, gfx_var, 0x06000000, wd::lensflare_tint_setup);
    // The tint's colour and alpha are four consecutive bytes of the owner's spawn entry, faded by
    // the same fourth power as the sprites.
    append(rdram, gfx_var, 0xFA000000, colour(rdram, e + entry_tint, e + entry_tint + 3, k4));
    append(rdram, gfx_var, 0xFCFFFFFF, 0xFFFDF6FB);
    // The rectangle runs from the origin to the screen's far corner in quarter pixels: 320 by 240
    // gives 0xF65003C0. The 10-bit masks keep a larger size from reaching the command byte.
    append(rdram, gfx_var, 0xF6000000u | ((w & 0x3FF) << 14) | ((h & 0x3FF) << 2), 0);
    // The sync lets the rectangle finish before the render mode is changed behind it.
    append(rdram, gfx_var, 0xE7000000, 0);
    call(rendermode_reset, rdram, ctx, gfx_var);
}
