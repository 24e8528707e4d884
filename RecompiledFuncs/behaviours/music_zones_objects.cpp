// The music objects of a level: fade volumes (a gate with a box around it), fade
// points and channel-set points. Their initialisers only turn the entry into the data
// that the racer code's music-channel pass reads each frame; the objects stay for the
// whole level.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_u16;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_u16;
using recomp::write_u8;

namespace {

namespace obj = game::records::object;
namespace om = game::records::object_model;
namespace mi = game::records::model_instance;
namespace tr = game::records::obj_transform;
using game::objects::Vec3;

// Both initialisers that copy this many bytes also write a zero at index 15, so their destination
// needs room for 16 bytes.
constexpr uint32_t plan_channels = 15;
// Stride in bytes from one vertex to the next. Only the three s16 coordinates at offsets 0, 2 and
// 4 are read here; the other four bytes are skipped.
constexpr uint32_t vertex_size = 10;

// The model of the object's first model slot, 0 when it has none.
uint32_t first_model(const uint8_t* rdram, uint32_t object) {
    // An empty slot must be caught before the model word is read. The 0 returned then passes
    // through vertex_count as a count of 0, so callers need only test the count.
    const uint32_t instance = game::objects::model_slot(rdram, object, 0);
    return instance == 0 ? 0 : game::objects::word(rdram, instance + mi::model);
}
int32_t vertex_count(const uint8_t* rdram, uint32_t model) {
    return model == 0 ? 0 : read_s16(rdram, model + om::vertex_count);
}
// There is no bounds check: i must be at least 0 and below vertex_count, which also rules out
// model 0. The coordinates are the model's own, before any scale or rotation.
Vec3 vertex(const uint8_t* rdram, uint32_t model, int32_t i) {
    const uint32_t v = game::objects::word(rdram, model + om::vertices) + vertex_size * static_cast<uint32_t>(i);
    return {static_cast<float>(read_s16(rdram, v)), static_cast<float>(read_s16(rdram, v + 2)),
            static_cast<float>(read_s16(rdram, v + 4))};
}

void copy_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        write_u8(rdram, to + i, read_u8(rdram, from + i));
    }
}

namespace fade = game::records::music_fade_gate;
namespace point = game::records::music_fade_point;
namespace chset = game::records::music_channel_set;

} // namespace

// (volume, entry)
RECOMP_FUNC void obj_init_midifade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_midifade", game::vram::obj_init_midifade);
    const uint32_t volume = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    // The data block is not allocated here; the object's word must already point to it when the
    // initialiser runs.
    const uint32_t d = game::objects::word(rdram, volume + obj::behaviour_data);
    // One step of the byte is 1024 angle units and the product wraps to 16 bits: 16 gives 16384,
    // 40 gives 40960, stored as -24576, and 64 comes back to 0.
    const auto yaw = static_cast<int16_t>(read_u8(rdram, entry + 9) * 1024);
    recomp::write_s16(rdram, volume + tr::y_rotation, yaw);
    // The byte counts eighths, so 8 gives 1.0. A 0 is raised to 1, giving 0.125, which keeps the
    // box below from collapsing to a point.
    const float size = static_cast<float>(std::max<uint32_t>(1, read_u8(rdram, entry + 8))) / 8.0f;
    const float scale =
        size * recomp::read_f32(rdram, game::objects::header_of(rdram, volume) + game::records::object_header::scale);
    write_f32(rdram, volume + obj::scale, scale);

    const Vec3 position = game::objects::position_of(rdram, volume);
    {
        const recomp::StackFrame frame(ctx, tr::size + 64 + 12);
        const uint32_t transform = frame.address();
        const uint32_t matrix = frame.address(tr::size);
        const uint32_t out = frame.address(tr::size + 64);
        // The yaw has to be stored in the object before this copy, because the normal is built
        // from the object's three angles and not from the entry.
        for (const uint32_t angle : {tr::y_rotation, tr::x_rotation, tr::z_rotation}) {
            recomp::write_u16(rdram, transform + angle, read_u16(rdram, volume + angle));
        }
        // With scale 1 and no translation the matrix only rotates, so the point (0, 0, 1) comes
        // out as a unit normal.
        write_f32(rdram, transform + tr::scale, 1.0f);
        game::objects::write_vec3(rdram, transform + tr::x_position, {});
        recomp::call(mtxf_from_transform, rdram, ctx, matrix, transform);
        recomp::call(mtxf_transform_point, rdram, ctx, matrix, 0.0f, 0.0f, 1.0f, out, out + 4, out + 8);
        const Vec3 n = game::objects::read_vec3(rdram, out);
        game::objects::write_vec3(rdram, d + fade::normal, n);
        // Chosen so that the normal's dot product with a point, plus this value, is 0 at the
        // object. With normal (0, 0, 1) and z = 200 it is -200, and a point at z = 250 gives 50.
        write_f32(rdram, d + fade::plane_d, -(n.x * position.x + n.y * position.y + n.z * position.z));
    }
    write_u8(rdram, d + fade::seconds, read_u8(rdram, entry + 26));
    write_u8(rdram, d + fade::sequence, read_u8(rdram, entry + 27));
    copy_bytes(rdram, d + fade::plans, entry + 10, plan_channels);
    write_u8(rdram, d + fade::plans + plan_channels, 0);

    // The box of vertices 1 to n - 1 (vertex 0 is not part of it). A model without
    // them leaves a box of no size at the object's position rather than reading past
    // its vertices.
    const uint32_t model = first_model(rdram, volume);
    const int32_t count = vertex_count(rdram, model);
    Vec3 low{}, high{};
    if (count >= 2) {
        // Seeding from a real vertex rather than zero keeps a box that lies wholly to one side of
        // the origin from being stretched back to it.
        low = high = vertex(rdram, model, 1);
        for (int32_t i = 2; i < count; ++i) {
            const Vec3 v = vertex(rdram, model, i);
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    const float c = recomp::call<float>(coss_f, rdram, ctx, int32_t{yaw});
    const float s = recomp::call<float>(sins_f, rdram, ctx, int32_t{yaw});
    // The two corners are turned about the vertical axis, so y needs no change. With c = 0 and s =
    // 1, low (x -10, z -50) becomes (-50, 10) and high (10, 50) becomes (50, -10).
    float x1 = low.x * c + low.z * s, z1 = low.z * c - low.x * s;
    float x2 = high.x * c + high.z * s, z2 = high.z * c - high.x * s;
    // Turning can reverse the order on either axis, as z does in that example (10 against -10).
    // The swaps restore it, so box_min stays at or below box_max.
    if (x2 < x1) {
        std::swap(x1, x2);
    }
    if (z2 < z1) {
        std::swap(z1, z2);
    }
    // The scale is applied about the model's origin before the position is added, so the stored
    // box is in world coordinates and later readers need neither yaw nor scale.
    game::objects::write_vec3(rdram, d + fade::box_min,
                              {position.x + x1 * scale, position.y + low.y * scale, position.z + z1 * scale});
    game::objects::write_vec3(rdram, d + fade::box_max,
                              {position.x + x2 * scale, position.y + high.y * scale, position.z + z2 * scale});
    write_u8(rdram, d + fade::progress, 0);
}

// (point, entry)
RECOMP_FUNC void obj_init_midifadepoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_midifadepoint", game::vram::obj_init_midifadepoint);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t d = game::objects::word(rdram, object + obj::behaviour_data);
    const uint16_t inner = read_u16(rdram, entry + 8);
    uint16_t outer = read_u16(rdram, entry + 10);
    // Keeps outer from falling below inner: 100 and 60 become 100 and 110, while equal radii are
    // left as they are.
    if (outer < inner) {
        outer = static_cast<uint16_t>(inner + 10);
    }
    write_u16(rdram, d + point::inner, inner);
    write_u16(rdram, d + point::outer, outer);
    write_u8(rdram, d + point::sequence, read_u8(rdram, entry + 28));
    for (const uint32_t angle : {tr::y_rotation, tr::x_rotation, tr::z_rotation}) {
        recomp::write_s16(rdram, object + angle, 0);
    }
    copy_bytes(rdram, d + point::modes, entry + 12, plan_channels);
    write_u8(rdram, d + point::modes + plan_channels, 0);
    // The model's unit radius is its vertex 1's distance from the origin; a model
    // without one, or with it at the origin, counts as radius 1 rather than giving an
    // infinite scale.
    const uint32_t model = first_model(rdram, object);
    float unit = 1.0f;
    if (vertex_count(rdram, model) >= 2) {
        const Vec3 v = vertex(rdram, model, 1);
        // The length test also avoids a division by zero below. A vertex 1 at (30, 40, 0) gives a
        // unit of 50, so an inner radius of 100 is stored as 2.0.
        if (const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); length > 0.0f) {
            unit = length;
        }
    }
    write_f32(rdram, d + point::inner_scaled, static_cast<float>(inner) / unit);
    const float outer_scaled = static_cast<float>(outer) / unit;
    write_f32(rdram, d + point::outer_scaled, outer_scaled);
    // Drawn at this scale, vertex 1 lies exactly at the outer radius. Unlike the fade volume, the
    // header's scale is not multiplied in.
    write_f32(rdram, object + obj::scale, outer_scaled);
}

// (point, entry)
RECOMP_FUNC void obj_init_midichset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_midichset", game::vram::obj_init_midichset);
    const uint32_t d = game::objects::word(rdram, arg<uint32_t>(ctx, 0) + obj::behaviour_data);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    // The settings are copied unchanged, without a minimum or a scale, and the object's own
    // rotation and scale are left alone.
    write_u16(rdram, d + chset::mask, read_u16(rdram, entry + 8));
    write_u8(rdram, d + chset::radius, read_u8(rdram, entry + 10));
    write_u8(rdram, d + chset::sequence, read_u8(rdram, entry + 11));
}
