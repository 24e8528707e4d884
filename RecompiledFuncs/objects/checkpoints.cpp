// The course's checkpoint route: the node array rebuilt from the gate objects
// (behaviour 13), the crossing test a racer's progress is counted by, the node
// lookups, the homing rockets' steering along the gates, the distance to the start
// line and the debug hooks.
//
// Node order: the main route in course order (node 0 the start/finish gate), then the
// alternative-route gates in ascending order number. Only checkpoint_update_all writes
// the nodes.
#include <cmath>
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"
#include "recompiled_funcs/race_progress.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::race_progress;
namespace node = game::records::checkpoint_node;
namespace rd = game::records::racer_data;

constexpr int32_t gate_behaviour = 13;
// Added to the order of an alternative gate to form its sort key. As long as main orders stay
// below 255, this puts the alternatives behind the whole main route. Order 3 gives key 3 for a
// main gate and 258 for its alternative; taking the offset off again finds the partner.
constexpr int32_t alternative_key_offset = 255;
constexpr uint8_t arrow_frames = 120;
constexpr int32_t racer_behaviour = 1;
constexpr uint32_t obj_transform_size = game::records::obj_transform::size;

// Spawn-entry bytes of a gate.
constexpr uint32_t entry_order = 9;
constexpr uint32_t entry_lanes = 11; // three arrays of four, to byte 22
constexpr uint32_t entry_alternative = 23;
constexpr uint32_t entry_arrow = 25;
constexpr uint32_t entry_challenge = 26;

Vec3 node_position(const uint8_t* rdram, uint32_t n) { return read_vec3(rdram, n + node::x); }
Vec3 node_normal(const uint8_t* rdram, uint32_t n) { return read_vec3(rdram, n + node::normal_x); }
// Zero on the gate's plane, positive on the side the normal points to and negative on the other,
// because plane_distance holds minus the dot product of normal and gate position.
float signed_distance(const uint8_t* rdram, uint32_t n, const Vec3& p) {
    return node_normal(rdram, n).dot(p) + recomp::read_f32(rdram, n + node::plane_distance);
}
Vec3 object_position(const uint8_t* rdram, uint32_t object) { return read_vec3(rdram, object + obj::x_position); }

float distance_between(uint8_t* rdram, recomp_context* ctx, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, d.dot(d));
}

// The share of the segment from previous gate p to gate c still to go: 1 at p's
// plane, 0 at c's, for an object at o moving along u; t1 is the signed distance
// along u from o to c's plane.
float segment_fraction(const uint8_t* rdram, uint32_t p, const Vec3& o, const Vec3& u, float t1) {
    // Dividing by the normal's component along u turns the perpendicular distance into one
    // measured along u, so both terms of the denominator add up to the full way between the
    // planes. An object 30 past p's plane and 70 short of c's gives 70 / (70 + 30) = 0.7. A zero
    // sum yields 0 instead of a division by zero.
    const float s0 = signed_distance(rdram, p, o);
    const float denominator = t1 + s0 / node_normal(rdram, p).dot(u);
    return static_cast<double>(denominator) == 0.0 ? 0.0f : t1 / denominator;
}

// Solves for the t at which o + t * u lies on c's plane. The result turns negative once the object
// has gone past the plane in the direction of u, which is how checkpoint_is_passed detects a
// crossing.
float distance_ahead(const uint8_t* rdram, uint32_t c, const Vec3& o, const Vec3& u) {
    return -signed_distance(rdram, c, o) / node_normal(rdram, c).dot(u);
}

Vec3 unit_direction(uint8_t* rdram, recomp_context* ctx, const Vec3& from, const Vec3& to) {
    Vec3 u = to - from;
    const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, u.dot(u));
    // Two points in the same place have no direction; the zero vector is then returned as it is.
    if (length > 0.0f) {
        u = u * (1.0f / length);
    }
    return u;
}

// Fills the geometry of node i from its gate object.
void build_node(uint8_t* rdram, recomp_context* ctx, int32_t i, int32_t main_count) {
    // Expects the object and alt_index of all nodes to be final, since it also looks at the node
    // that follows and at that node's pair.
    const uint32_t n = node_at(rdram, i);
    const uint32_t gate = recomp::read_u32(rdram, n + node::object);
    {
        const recomp::StackFrame frame(ctx, obj_transform_size + 64 + 12);
        const uint32_t transform = frame.address();
        const uint32_t matrix = frame.address(obj_transform_size);
        const uint32_t out = frame.address(obj_transform_size + 64);
        // Just the three angles are taken from the gate. With scale 1 and the position at the
        // origin, the matrix turns the point (0, 0, 1) into the gate's facing direction, free of
        // any offset or stretching.
        for (const uint32_t angle : {obj::trans + 0u, obj::trans + 2u, obj::trans + 4u}) {
            recomp::write_u16(rdram, transform + angle, recomp::read_u16(rdram, gate + angle));
        }
        recomp::write_f32(rdram, transform + obj::scale, 1.0f);
        write_vec3(rdram, transform + obj::x_position, {});
        recomp::call(mtxf_from_transform, rdram, ctx, matrix, transform);
        recomp::call(mtxf_transform_point, rdram, ctx, matrix, 0.0f, 0.0f, 1.0f, out, out + 4, out + 8);
        write_vec3(rdram, n + node::normal_x, read_vec3(rdram, out));
    }
    const Vec3 position = object_position(rdram, gate);
    const float scale = recomp::read_f32(rdram, gate + obj::scale);
    recomp::write_f32(rdram, n + node::plane_distance, -node_normal(rdram, n).dot(position));
    write_vec3(rdram, n + node::x, position);
    recomp::write_f32(rdram, n + node::scale, scale * 2.0f);
    recomp::write_f32(rdram, n + node::distance, 0.0f);
    recomp::write_f32(rdram, n + node::alt_distance, 0.0f);
    // Until this write the field held the node's sort key, so sorting and pairing must be finished
    // before any node is built. From here on it is the reach of the gate: a scale of 1.5 gives
    // 192.
    recomp::write_s16(rdram, n + node::radius, static_cast<int16_t>(do_trunc_w_s(scale * 128.0f)));

    // An alternative gate takes the place of its main partner in the course, so its distances run
    // to the gate after that partner. Without a partner the index is -1 and the following gate is
    // node 0.
    const int32_t from = i < main_count ? i : recomp::read_s8(rdram, n + node::alt_index);
    const int32_t next = from + 1 == main_count ? 0 : from + 1;
    const uint32_t next_node = node_at(rdram, next);
    // Both ends come from the gate objects and not from the node's stored position, because the
    // following node may not have been built yet.
    const float distance = distance_between(rdram, ctx, position,
                                            object_position(rdram, recomp::read_u32(rdram, next_node + node::object)));
    recomp::write_f32(rdram, n + node::distance, distance);
    const int32_t next_alt = recomp::read_s8(rdram, next_node + node::alt_index);
    // Length of the leg when it ends at the alternative version of the next gate; without such a
    // version it equals the normal distance, so readers need no special case.
    const float alt_distance =
        next_alt == -1 ? distance
                       : distance_between(
                             rdram, ctx, position,
                             object_position(rdram, recomp::read_u32(rdram, node_at(rdram, next_alt) + node::object)));
    recomp::write_f32(rdram, n + node::alt_distance, alt_distance);

    const uint32_t entry = recomp::read_u32(rdram, gate + obj::spawn_entry);
    for (uint32_t k = 0; k < 12; ++k) {
        recomp::write_u8(rdram, n + node::ai_values_a + k, recomp::read_u8(rdram, entry + entry_lanes + k));
    }
    recomp::write_u8(rdram, n + node::course_arrow, recomp::read_u8(rdram, entry + entry_arrow));
}

} // namespace

// Works in four steps that depend on their order: collect the matching gates with a sort key, sort
// them, link alternatives to main gates, then compute the geometry. While collecting,
// checkpoint_count covers every gate taken; afterwards it covers the main route and
// checkpoint_total the whole array.
RECOMP_FUNC void checkpoint_update_all(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("checkpoint_update_all", game::vram::checkpoint_update_all);
    int32_t filled = 0;
    int32_t alternatives = 0;
    recomp::write_s32(rdram, checkpoint_count, 0);
    const int16_t challenge = recomp::read_s16(rdram, dav_challenge_type);
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        // Once the array is full, further gates are skipped in object-list order, before sorting,
        // so it is not necessarily the highest orders that drop out.
        if (is_particle(rdram, object) || behaviour_of(rdram, object) != gate_behaviour || filled >= max_checkpoints) {
            continue;
        }
        const uint32_t entry = recomp::read_u32(rdram, object + obj::spawn_entry);
        if (recomp::read_s8(rdram, entry + entry_challenge) != challenge) {
            continue;
        }
        int32_t key = recomp::read_u8(rdram, entry + entry_order);
        if (recomp::read_u8(rdram, entry + entry_alternative) != 0) {
            key += alternative_key_offset;
            ++alternatives;
        }
        const uint32_t n = node_at(rdram, filled);
        recomp::write_u32(rdram, n + node::object, object);
        // The radius field is borrowed for the sort key until build_node writes the real radius.
        recomp::write_s16(rdram, n + node::radius, static_cast<int16_t>(key));
        recomp::write_s8(rdram, n + node::alt_index, -1);
        recomp::write_s32(rdram, checkpoint_count, ++filled);
    }

    // Bubble passes over the keys; equal neighbours stay in list order.
    bool duplicate = false;
    int16_t duplicate_key = 0;
    for (bool exchanged = filled > 1; exchanged;) {
        exchanged = false;
        for (int32_t i = 0; i + 1 < filled; ++i) {
            const uint32_t a = node_at(rdram, i), b = node_at(rdram, i + 1);
            const int16_t ka = recomp::read_s16(rdram, a + node::radius),
                          kb = recomp::read_s16(rdram, b + node::radius);
            // Equal keys are left unswapped, otherwise the passes would not end. The last pass
            // runs over a sorted array, where equal keys are neighbours, so no duplicate is missed
            // and the highest duplicated key is the one kept for the message.
            if (ka == kb) {
                duplicate = true;
                duplicate_key = ka;
            } else if (ka > kb) {
                // Exchanging key and object is enough, as every alt_index is still -1 at this
                // point.
                const uint32_t oa = recomp::read_u32(rdram, a + node::object);
                recomp::write_s16(rdram, a + node::radius, kb);
                recomp::write_u32(rdram, a + node::object, recomp::read_u32(rdram, b + node::object));
                recomp::write_s16(rdram, b + node::radius, ka);
                recomp::write_u32(rdram, b + node::object, oa);
                exchanged = true;
            }
        }
    }
    const int32_t main_count = filled - alternatives;
    recomp::write_s32(rdram, checkpoint_total, filled);
    recomp::write_s32(rdram, checkpoint_count, main_count);
    // A duplicate is merely reported on screen; the route is still built with both gates.
    if (duplicate) {
        recomp::call(set_render_printf_position, rdram, ctx, 20, 220);
        recomp::call(render_printf, rdram, ctx, duplicate_order_format, static_cast<int32_t>(duplicate_key));
    }

    for (int32_t i = main_count; i < filled; ++i) {
        const uint32_t alt = node_at(rdram, i);
        // Key 258 leads back to main key 3. The link is stored in both directions, and of several
        // main gates with that key the first is used.
        const int32_t main_key = recomp::read_s16(rdram, alt + node::radius) - alternative_key_offset;
        for (int32_t j = 0; j < main_count; ++j) {
            const uint32_t main = node_at(rdram, j);
            if (recomp::read_s16(rdram, main + node::radius) == main_key) {
                recomp::write_s8(rdram, main + node::alt_index, static_cast<int8_t>(i));
                recomp::write_s8(rdram, alt + node::alt_index, static_cast<int8_t>(j));
                break;
            }
        }
    }
    for (int32_t i = 0; i < filled; ++i) {
        build_node(rdram, ctx, i, main_count);
    }
}

// (index, object, f32 previous x, y, z, fraction address, route-flag address).
RECOMP_FUNC void checkpoint_is_passed(uint8_t* rdram, recomp_context* ctx) {
    // Returns 0 once the gate's plane is reached or passed, otherwise the percentage of the leg
    // still to go, or -100 for a racer outside the allowed fractions. The fraction and the route
    // flag are returned through their addresses.
    const recomp::GameFunction tracked("checkpoint_is_passed", game::vram::checkpoint_is_passed);
    const auto [index, object, px, py, pz, fraction, alt_route] =
        recomp::params<int32_t, uint32_t, float, float, float, uint32_t, uint32_t>(rdram, ctx);
    const int32_t count = main_count(rdram);
    // Without a route the gate counts as not passed, and neither the fraction nor the flag is
    // written.
    if (count == 0) {
        set_result(ctx, 1);
        return;
    }
    uint32_t current = node_at(rdram, index);
    uint32_t previous = node_at(rdram, index == 0 ? count - 1 : index - 1);
    const Vec3 o = object_position(rdram, object);
    bool switched = false;
    // An object already on the alternative route is measured between the paired gates, where these
    // exist.
    if (recomp::read_u8(rdram, alt_route) != 0) {
        current = paired_or_self(rdram, current);
        previous = paired_or_self(rdram, previous);
    } else if (recomp::read_s8(rdram, previous + node::alt_index) == -1 &&
               recomp::read_s8(rdram, current + node::alt_index) != -1) {
        // The route forks here: the current gate has a pair and the previous one has none. Being
        // within the alternative gate's radius selects that branch for this call.
        const uint32_t alt = paired_or_self(rdram, current);
        if (distance_between(rdram, ctx, o, node_position(rdram, alt)) <
            static_cast<float>(recomp::read_s16(rdram, alt + node::radius))) {
            current = alt;
            switched = true;
        }
    }
    Vec3 u = unit_direction(rdram, ctx, node_position(rdram, previous), node_position(rdram, current));
    const float t1 = distance_ahead(rdram, current, o, u);
    float f = segment_fraction(rdram, previous, o, u, t1);
    recomp::write_f32(rdram, fraction, f);

    const bool racer = behaviour_of(rdram, object) == racer_behaviour;
    const uint32_t data = recomp::read_u32(rdram, object + obj::behaviour_data);
    // For racers with player index -1 the fraction must lie within the two limits. It has already
    // been stored, but the route flag stays untouched on this exit.
    if (racer && recomp::read_s16(rdram, data + rd::player_index) == -1) {
        const double low = recomp::read_f64(rdram, ai_fraction_low), high = recomp::read_f64(rdram, ai_fraction_high);
        if (static_cast<double>(f) < low || static_cast<double>(f) > high) {
            set_result(ctx, -100);
            return;
        }
    }
    if (t1 > 0.0f) {
        const int32_t percent = do_trunc_w_s(f * 100.0f);
        // A remainder below one percent truncates to 0, which would read as passed, so it is
        // raised to 1.
        set_result(ctx, percent == 0 ? 1 : percent);
        return;
    }
    // The branch choice is stored just when the plane has been reached, so coming near the
    // alternative gate does not commit the object. A gate without a pair means the routes have
    // joined again and clears the flag.
    if (switched) {
        recomp::write_u8(rdram, alt_route, 1);
    } else if (recomp::read_s8(rdram, current + node::alt_index) == -1) {
        recomp::write_u8(rdram, alt_route, 0);
    }
    // Tests the earlier position against the same plane. On the plane or on the side away from the
    // normal, the call ends with fraction 0; the arrow and the new fraction below are for an
    // earlier position on the normal's side.
    if (signed_distance(rdram, current, {px, py, pz}) <= 0.0f) {
        recomp::write_f32(rdram, fraction, 0.0f);
        set_result(ctx, 0);
        return;
    }
    const uint8_t arrow = recomp::read_u8(rdram, current + node::course_arrow);
    if (racer && arrow != 0) {
        recomp::write_u8(rdram, data + rd::course_arrow, arrow);
        recomp::write_u8(rdram, data + rd::course_arrow_timer, arrow_frames);
    }
    const uint32_t after = node_at(rdram, index + 1 == count ? 0 : index + 1);
    u = unit_direction(rdram, ctx, node_position(rdram, current), node_position(rdram, after));
    // The fraction now describes the leg beyond the gate: 10 past it with 90 left to the next
    // gives 0.9.
    f = segment_fraction(rdram, current, o, u, distance_ahead(rdram, after, o, u));
    recomp::write_f32(rdram, fraction, f);
    set_result(ctx, 0);
}

// (index, route flag) -> the node, or its pair on the alternative route.
RECOMP_FUNC void find_next_checkpoint_node(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("find_next_checkpoint_node", game::vram::find_next_checkpoint_node);
    const uint32_t n = node_at(rdram, arg<int32_t>(ctx, 0));
    set_result(ctx, arg<int32_t>(ctx, 1) != 0 ? paired_or_self(rdram, n) : n);
}

// No range check: the index is the caller's to keep inside the array.
RECOMP_FUNC void get_checkpoint_node(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_checkpoint_node", game::vram::get_checkpoint_node);
    set_result(ctx, node_at(rdram, arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void get_checkpoint_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_checkpoint_count", game::vram::get_checkpoint_count);
    set_result(ctx, main_count(rdram));
}

// (object, index, route flag, lateral, vertical, f32 progress, out x, y, z): the
// steering vector from the object to a look-ahead point on the spline through the
// gates, offset across and above them in gate half-widths.
RECOMP_FUNC void homing_rocket_get_next_direction(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("homing_rocket_get_next_direction",
                                       game::vram::homing_rocket_get_next_direction);
    const auto [object, index, alt_route, lateral, vertical, progress, out_x, out_y, out_z] =
        recomp::params<uint32_t, int32_t, uint32_t, int32_t, int32_t, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t count = main_count(rdram);
    // Returns 0 and leaves the three outputs unwritten, so the caller must check the result before
    // using them.
    if (count == 0) {
        set_result(ctx, 0);
        return;
    }
    const recomp::StackFrame frame(ctx, 3 * 16 + 4);
    const uint32_t xs = frame.address(), ys = frame.address(16), zs = frame.address(32), slope = frame.address(48);
    // The spline takes four gates, from two before index to one after it, wrapping around the
    // course. Index 1 of 10 gates uses 9, 0, 1 and 2.
    int32_t k = index - 2;
    if (k < 0) {
        k += count;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t n =
            recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx, k, static_cast<int32_t>(alt_route & 0xFF));
        const float half_width = recomp::read_f32(rdram, n + node::scale);
        const Vec3 p = node_position(rdram, n), normal = node_normal(rdram, n);
        // The vector (normal.z, 0, -normal.x) is perpendicular to the normal and level, so lateral
        // shifts the point sideways without changing its height.
        recomp::write_f32(rdram, xs + 4 * c, p.x + normal.z * half_width * static_cast<float>(lateral));
        recomp::write_f32(rdram, ys + 4 * c, p.y + half_width * static_cast<float>(vertical));
        recomp::write_f32(rdram, zs + 4 * c, p.z - normal.x * half_width * static_cast<float>(lateral));
        if (++k == count) {
            k = 0;
        }
    }
    // Progress counts down along a leg while the spline parameter counts up: 0.7 still to go
    // becomes 0.3. Clamping keeps the point between the spline's ends.
    float u = static_cast<float>(1.0 - static_cast<double>(progress));
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    Vec3 point, d;
    // All three axes share one slope word, so it has to be read before the next axis overwrites
    // it.
    for (const auto& [values, at, dv] : {std::tuple{xs, &point.x, &d.x}, {ys, &point.y, &d.y}, {zs, &point.z, &d.z}}) {
        *at = recomp::call<float>(cubic_spline_interpolation, rdram, ctx, values, 0, u, slope);
        *dv = recomp::read_f32(rdram, slope);
    }
    const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, d.dot(d));
    // Scales the tangent to the look-ahead length; a zero tangent is left alone to avoid dividing
    // by zero, and the target is then the spline point itself.
    if (length != 0.0f) {
        d = d * static_cast<float>(recomp::read_f64(rdram, homing_look_ahead) / length);
    }
    const Vec3 o = object_position(rdram, object);
    recomp::write_f32(rdram, out_x, point.x + d.x - o.x);
    recomp::write_f32(rdram, out_y, point.y + d.y - o.y);
    recomp::write_f32(rdram, out_z, point.z + d.z - o.z);
    set_result(ctx, 1);
}

// (racer data) -> f0: the course still to drive to the start line.
RECOMP_FUNC void race_calc_distance_to_start_line(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("race_calc_distance_to_start_line",
                                       game::vram::race_calc_distance_to_start_line);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t count = main_count(rdram);
    if (count <= 0) {
        set_result(ctx, 0.0f);
        return;
    }
    const int32_t c = recomp::read_s8(rdram, racer + rd::next_checkpoint);
    float total = 0.0f;
    // The distance of a node reaches to the following gate, and that of the last one to node 0.
    // With 4 gates and next checkpoint 2, the sum is nodes 2 and 3, to which the unfinished part
    // of the leg before gate 2 is added.
    for (int32_t i = c; i < count; ++i) {
        total += recomp::read_f32(rdram, node_at(rdram, i) + node::distance);
    }
    total += recomp::read_f32(rdram, racer + rd::checkpoint_fraction) * segment_length_before(rdram, c);
    set_result(ctx, total);
}

RECOMP_FUNC void debug_render_checkpoints(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_render_checkpoints", game::vram::debug_render_checkpoints);
    const uint32_t a0 = arg<uint32_t>(ctx, 0), a1 = arg<uint32_t>(ctx, 1), a2 = arg<uint32_t>(ctx, 2);
    recomp::call(material_set_no_tex_offset, rdram, ctx, a0, 0, 2);
    const int32_t count = main_count(rdram);
    // Fewer than four gates draw nothing, though the material has been set by then.
    if (count < 4) {
        return;
    }
    for (const int32_t pass : {0, 1}) {
        for (int32_t i = 0; i < count; ++i) {
            recomp::call(debug_render_checkpoint_node, rdram, ctx, i, pass, a0, a1, a2);
        }
    }
}

// The drawing was left out of the game; only its arguments reach the caller's area.
RECOMP_FUNC void debug_render_checkpoint_node(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("debug_render_checkpoint_node", game::vram::debug_render_checkpoint_node);
    for (uint32_t i = 0; i < 4; ++i) {
        // Under the MIPS calling convention the caller reserves 16 bytes at the stack pointer for
        // the four register arguments; the fifth argument is not touched.
        recomp::write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4 * i, arg<uint32_t>(ctx, i));
    }
}
