// Objects that touch one another: the proximity queries of the behaviours, the
// once-a-frame interaction pass that pairs movers with what they can find, the
// sphere pair test with its pushes and racer bumps, and the spheres that ride on an
// animated model's vertices.
#include <array>
#include <cmath>
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace ia = game::records::object_interaction;
namespace racer = game::records::racer_data;
namespace model = game::records::object_model;

constexpr int32_t racer_behaviour = 1;
constexpr int32_t butterfly_node_behaviour = 85;
// Sizes both local arrays of obj_dist_racer, whose loop stops at this count, so the caller's out
// array needs room for 8 words.
constexpr uint32_t max_near_racers = 8;
// Both reaches are squared so that the interaction pass can compare them with x*x + z*z without a
// square root.
constexpr float near_reach_squared = 262144.0f; // 512 squared
constexpr float far_reach_squared = 4194304.0f; // 2048 squared
// Measured in 3D, unlike the reaches above: a pair 2048 apart on the ground passes this limit only
// once its height difference is above about 3435.
constexpr float bump_reach = 4000.0f;
constexpr int32_t bump_sound = 13;
constexpr int32_t rumble_strength = 18;
// func_80016500 computes volume as 35 plus 14 per unit of forward speed lost, so 56 is reached at
// a loss of 1.5 (21 + 35).
constexpr int32_t loud_bump_volume = 56;
constexpr uint8_t loud_bump_flag = 0x08;
constexpr int8_t bump_sound_lock_frames = 30;
constexpr int32_t max_shake = 3;

uint32_t interaction_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::interaction); }
uint32_t racer_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::behaviour_data); }
uint16_t flags_of(const uint8_t* rdram, uint32_t record) { return recomp::read_u16(rdram, record + ia::flags); }
// Only adds bits. The touched and bumped flags are cleared together at the start of
// process_object_interactions, so contacts from several pairs in one pass add up.
void set_flags(uint8_t* rdram, uint32_t record, uint16_t bits) {
    recomp::write_u16(rdram, record + ia::flags, static_cast<uint16_t>(flags_of(rdram, record) | bits));
}
uint8_t kind_of(const uint8_t* rdram, uint32_t record) { return recomp::read_u8(rdram, record + ia::kind); }
// These thresholds and factors are doubles read from game memory at each use. Comparisons with
// them widen the float side to double, and products are rounded back to float only when stored.
double constant(const uint8_t* rdram, uint32_t address) { return recomp::read_f64(rdram, address); }
int8_t racer_s8(const uint8_t* rdram, uint32_t data, uint32_t field) { return recomp::read_s8(rdram, data + field); }

// Distance to a point on the ground plane (flat) or in 3D.
float distance_to(uint8_t* rdram, recomp_context* ctx, uint32_t object, const Vec3& point, bool flat) {
    Vec3 d = position_of(rdram, object) - point;
    if (flat) {
        d.y = 0.0f;
    }
    return length_of(rdram, ctx, d);
}

// Lowers a record's nearest-object distance to `dist` (in units of 8 when the record
// asks for it, at most 255); ties replace the stored object.
void note_nearest(uint8_t* rdram, uint32_t record, uint32_t other, float dist) {
    // The fraction is dropped before the scaling: 1000.7 becomes 1000, stored as 125 with the
    // far-reach flag and as 255 without it.
    int32_t e = do_trunc_w_s(dist);
    if ((flags_of(rdram, record) & ia::flag_far_reach) != 0) {
        e = mips::sra32(e, 3);
    }
    if (e > 255) {
        e = 255;
    }
    // The pass resets the stored distance to 255, so even a clamped 255 ties and is recorded. A
    // record therefore names some object whenever a pair got this far, but among objects that all
    // clamp to 255 the last one tested wins, not the nearest.
    if (e <= recomp::read_u8(rdram, record + ia::distance)) {
        recomp::write_u8(rdram, record + ia::distance, static_cast<uint8_t>(e));
        recomp::write_u32(rdram, record + ia::nearest, other);
    }
}

void add_velocity(uint8_t* rdram, uint32_t object, float vx, float vz) {
    recomp::write_f32(rdram, object + obj::x_velocity, recomp::read_f32(rdram, object + obj::x_velocity) + vx);
    recomp::write_f32(rdram, object + obj::z_velocity, recomp::read_f32(rdram, object + obj::z_velocity) + vz);
}

void move_by(uint8_t* rdram, uint32_t object, const Vec3& by) {
    write_vec3(rdram, object + obj::x_position, position_of(rdram, object) + by);
}

// The hard bump of a racer into an immovable object: the turn it takes from the side
// on which the object lies.
void hard_bump_turn(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t data, bool hover) {
    const Vec3 pa = position_of(rdram, a), pb = position_of(rdram, b);
    const float vx = recomp::read_f32(rdram, a + obj::x_velocity);
    const float vz = recomp::read_f32(rdram, a + obj::z_velocity);
    // This is the cross product of the offset from A to B with A's velocity, and its sign gives
    // the side. With B at x = 10 from A and a velocity of z = 5 it is 50, which takes the positive
    // branch; a head-on bump gives 0 and takes that branch too.
    const float c = (pb.x * vz - pb.z * vx) - (pa.x * vz - pa.z * vx);
    recomp::write_u8(rdram, data + racer::impulse_timer, 7);
    if (!hover) {
        const float sigma = c >= 0.0f ? 2.0f : -2.0f;
        // The caller has already replaced forward_speed with a quarter of the bump strength, so a
        // strength of 2 gives 0.5 here and an impulse of plus or minus 1.0 times the side vector.
        const float forward = recomp::read_f32(rdram, data + racer::forward_speed);
        recomp::write_f32(rdram, data + racer::impulse_x,
                          sigma * recomp::read_f32(rdram, data + racer::side_x) * forward);
        recomp::write_f32(rdram, data + racer::impulse_z,
                          recomp::read_f32(rdram, data + racer::side_z) * sigma * forward);
    } else if (c >= 0.0f) {
        // The impulse is the velocity turned a quarter turn, (-vz, vx), and scaled; the other
        // branch uses the opposite turn (vz, -vx) with its own constant. The velocity read here is
        // the one the caller has already scaled for the bump.
        const double k = constant(rdram, hover_turn_left);
        recomp::write_f32(rdram, data + racer::impulse_z, static_cast<float>(vx * k));
        recomp::write_f32(rdram, data + racer::impulse_x, static_cast<float>(-vz * k));
    } else {
        const double k = constant(rdram, hover_turn_right);
        recomp::write_f32(rdram, data + racer::impulse_z, static_cast<float>(-vx * k));
        recomp::write_f32(rdram, data + racer::impulse_x, static_cast<float>(vz * k));
    }
}

} // namespace

// (x, y, z, radius, flat) -> the first object of behaviour 85 closer than radius, or 0.
RECOMP_FUNC void obj_butterfly_node(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_butterfly_node", game::vram::obj_butterfly_node);
    const auto [x, y, z, radius, flat] = recomp::params<float, float, float, float, int32_t>(rdram, ctx);
    const int32_t count = list_count(rdram);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = list_entry(rdram, i);
        // The particle test comes first, so behaviour_of is not asked about a particle.
        if (is_particle(rdram, entry) || behaviour_of(rdram, entry) != butterfly_node_behaviour) {
            continue;
        }
        // The search ends at the first match in list order, which need not be the nearest. An
        // object exactly at the radius does not match.
        if (distance_to(rdram, ctx, entry, {x, y, z}, flat != 0) < radius) {
            set_result(ctx, entry);
            return;
        }
    }
    set_result(ctx, uint32_t{0});
}

// (x, y, z, max distance, flat, out) -> the number of human racers closer than max
// distance, written to out nearest first. The local store holds 8 racers; later ones
// are not counted.
RECOMP_FUNC void obj_dist_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_dist_racer", game::vram::obj_dist_racer);
    const auto [x, y, z, max_distance, flat, out] =
        recomp::params<float, float, float, float, int32_t, uint32_t>(rdram, ctx);
    std::array<float, max_near_racers> distances{};
    std::array<uint32_t, max_near_racers> found{};
    uint32_t n = 0;
    const uint32_t racers = word(rdram, racers_by_slot);
    const int32_t count = recomp::read_s32(rdram, racer_count);
    for (int32_t i = 0; i < count && n < max_near_racers; ++i) {
        const uint32_t object = word(rdram, racers + 4 * static_cast<uint32_t>(i));
        const uint16_t player = recomp::read_u16(rdram, racer_of(rdram, object) + racer::player_index);
        // The index is read unsigned, so the -1 that marks a racer without a player becomes 0xFFFF
        // and is skipped; 0 to 3 pass.
        if ((player & 0x8000) != 0 || player >= 4) {
            continue;
        }
        const float dist = distance_to(rdram, ctx, object, {x, y, z}, flat != 0);
        if (dist < max_distance) {
            distances[n] = dist;
            found[n] = object;
            ++n;
        }
    }
    // A bubble sort that moves both arrays in step. It swaps only on a strictly smaller distance,
    // so racers at equal distance keep their slot order. Writing i + 1 < n instead of i < n - 1
    // matters, since n is unsigned and may be 0.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if (distances[i + 1] < distances[i]) {
                std::swap(distances[i], distances[i + 1]);
                std::swap(found[i], found[i + 1]);
                swapped = true;
            }
        }
    }
    // Entries of out past the returned count are left as they were.
    for (uint32_t i = 0; i < n; ++i) {
        recomp::write_u32(rdram, out + 4 * i, found[i]);
    }
    set_result(ctx, n);
}

// (): clears last frame's contacts, pairs every active mover with what it can find,
// records the solid objects and remembers every position for the next frame.
RECOMP_FUNC void process_object_interactions(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("process_object_interactions", game::vram::process_object_interactions);
    // The working set has room for the whole object list.
    std::array<uint32_t, object_list_capacity> set{};
    uint32_t members = 0;
    const int32_t count = list_count(rdram);
    // Each object with an interaction record is reset here before any pair is tested. Pair tests
    // write to both records, so resetting inside the pair loop would wipe contacts already found
    // for later members.
    for (int32_t i = recomp::read_s32(rdram, first_object_index); i < count && members < set.size(); ++i) {
        const uint32_t entry = list_entry(rdram, i);
        if (is_particle(rdram, entry) || interaction_of(rdram, entry) == 0) {
            continue;
        }
        set[members++] = entry;
        const uint32_t record = interaction_of(rdram, entry);
        // Records of solid-model objects keep their nearest object, flags and distance from one
        // pass to the next; this pass only lists them and saves their position.
        if (kind_of(rdram, record) != ia::kind_solid_model) {
            recomp::write_u32(rdram, record + ia::nearest, 0);
            recomp::write_u16(rdram, record + ia::flags,
                              static_cast<uint16_t>(flags_of(rdram, record) & ~(ia::flag_touched | ia::flag_bumped)));
            recomp::write_u8(rdram, record + ia::distance, 255);
        }
    }

    const uint32_t solids = word(rdram, solid_objects);
    int32_t solid_count = 0;
    for (uint32_t i = 0; i < members; ++i) {
        const uint32_t a = set[i];
        const uint32_t ra = interaction_of(rdram, a);
        // Once the array is full, further solid objects are left out of it, but they still take
        // part in the loops below. The stored count thus never exceeds the capacity.
        if (kind_of(rdram, ra) == ia::kind_solid_model && solid_count < static_cast<int32_t>(solid_object_capacity)) {
            recomp::write_u32(rdram, solids + 4 * static_cast<uint32_t>(solid_count++), a);
        }
        // Pairs are ordered. Two movers that are both findable meet twice, once from each side,
        // and the second test sees the positions the first one left.
        if ((flags_of(rdram, ra) & ia::flag_mover) != 0) {
            for (uint32_t j = 0; j < members; ++j) {
                const uint32_t b = set[j];
                const uint32_t rb = interaction_of(rdram, b);
                if (j == i || (flags_of(rdram, rb) & ia::flag_findable) == 0) {
                    continue;
                }
                const uint8_t kind = kind_of(rdram, rb);
                if (kind == ia::kind_model_spheres) {
                    recomp::call(func_80016748, rdram, ctx, a, b);
                } else if (kind != ia::kind_solid_model) {
                    // Positions are read anew for each pair because an earlier push may have moved
                    // either object. Height is ignored here; func_800159C8 takes it into account.
                    const Vec3 d = position_of(rdram, a) - position_of(rdram, b);
                    const float reach =
                        (flags_of(rdram, rb) & ia::flag_far_reach) != 0 ? far_reach_squared : near_reach_squared;
                    if (d.x * d.x + d.z * d.z < reach) {
                        recomp::call(func_800159C8, rdram, ctx, a, b);
                    }
                }
            }
        }
        // Unlike the mover loop, this one does not ask whether the other object is findable; its
        // kind alone decides.
        if ((flags_of(rdram, ra) & ia::flag_model_spheres) != 0) {
            for (uint32_t j = 0; j < members; ++j) {
                if (j != i && kind_of(rdram, interaction_of(rdram, set[j])) == ia::kind_model_spheres) {
                    recomp::call(func_80016748, rdram, ctx, a, set[j]);
                }
            }
        }
    }
    recomp::write_s32(rdram, solid_object_count, solid_count);

    // Saving waits until every pair is done. func_800159C8 takes the saved position as the start
    // of A's move, so saving earlier would shorten that move to nothing for the pairs still to
    // come.
    for (uint32_t i = 0; i < members; ++i) {
        write_vec3(rdram, interaction_of(rdram, set[i]) + ia::x, position_of(rdram, set[i]));
    }
}

// (mover A, other B): keeps both nearest records and, when B is solid, pushes the two
// apart when A's sphere touched B's during A's last move, turning the push into
// velocity for racers.
RECOMP_FUNC void func_800159C8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800159C8", game::vram::func_800159C8);
    const uint32_t a = arg<uint32_t>(ctx, 0);
    const uint32_t b = arg<uint32_t>(ctx, 1);
    const uint32_t ra = interaction_of(rdram, a), rb = interaction_of(rdram, b);
    const uint8_t kind = kind_of(rdram, rb);
    const Vec3 pa = position_of(rdram, a), pb = position_of(rdram, b);
    // Points from A to B, so a negative y means that B lies below A.
    Vec3 d = pb - pa;
    // This kind is tested as an upright column: A must be within the height limits, stored as
    // signed bytes in units of 10, and from then on the distance is horizontal. Limits of -5 and
    // 10 admit A from 50 below B to 100 above it.
    if (kind == ia::kind_window) {
        const float h = pa.y - pb.y;
        if (h < static_cast<float>(10 * recomp::read_s8(rdram, rb + ia::height_low)) ||
            h > static_cast<float>(10 * recomp::read_s8(rdram, rb + ia::height_high))) {
            return;
        }
        d.y = 0.0f;
    }
    if (kind == ia::kind_low_squash && d.y < 0.0f) {
        d.y = static_cast<float>(d.y * constant(rdram, kind4_height_factor));
    }
    const float dist = length_of(rdram, ctx, d);
    if (dist > bump_reach) {
        return;
    }
    // Both sides are noted before the solid test, so an object that is not solid can still be
    // found as nearest without pushing anything. Each record applies its own distance scale.
    note_nearest(rdram, ra, b, dist);
    note_nearest(rdram, rb, a, dist);
    if ((flags_of(rdram, rb) & ia::flag_solid) == 0) {
        return;
    }
    const float r =
        static_cast<float>(recomp::read_s8(rdram, rb + ia::radius) + recomp::read_s8(rdram, ra + ia::radius));

    // The nearest approach during A's last move.
    const Vec3 a_before = read_vec3(rdram, ra + ia::x);
    Vec3 m = pa - a_before;
    if (kind == ia::kind_window) {
        m.y = 0.0f;
    }
    // A fast mover could pass through B between two frames, so the closest point on its path is
    // used. Moving from x = 0 to x = 100 past a B at x = 50, z = 10 gives s = 0.5 and h = 10,
    // though A ends about 51 away. Moves of length 1 or less, or a closest point outside the path,
    // keep the present distance.
    float h = dist;
    const float mm = m.dot(m);
    if (static_cast<double>(mm) > 1.0) {
        const float s = (pb - a_before).dot(m) / mm;
        if (s >= 0.0f && s <= 1.0f) {
            h = length_of(rdram, ctx, pb - (a_before + m * s));
        }
    }
    // Spheres that only just meet do not count. The strict lower bound also keeps the division by
    // h below from dividing by zero.
    if (!(h > 0.0f && h < r)) {
        return;
    }

    // The push follows the line between the two saved positions, from A towards B, rather than the
    // present one, on which a fast A may already be past B. If both were saved at the same point,
    // the present offset is used.
    Vec3 u = read_vec3(rdram, rb + ia::x) - a_before;
    if (kind == ia::kind_window) {
        u.y = 0.0f;
    }
    const float n = length_of(rdram, ctx, u);
    u = n == 0.0f ? d * (1.0f / h) : u * (1.0f / n);
    // The push is the change in distance since the last pass, not the depth of the spheres in each
    // other: 60 apart before and 45 now gives 15, whatever the radii.
    const float overlap = std::fabs(n - h);
    Vec3 p = u * overlap;
    set_flags(rdram, ra, ia::flag_touched);
    set_flags(rdram, rb, ia::flag_touched);
    const float rate = recomp::read_f32(rdram, previous_update_rate);
    const bool a_racer = behaviour_of(rdram, a) == racer_behaviour;
    const uint8_t weight_a = recomp::read_u8(rdram, ra + ia::weight);
    const uint8_t weight_b = recomp::read_u8(rdram, rb + ia::weight);

    // A weight of 0 means immovable. With a movable B each side gets half the push: for a push of
    // 10, A goes back 5 and B forward 5. If A weighs 0 it stays put, and B still moves only 5.
    if (weight_b != 0) {
        p = p * 0.5f;
        if (weight_a != 0) {
            move_by(rdram, a, p * -1.0f);
        }
        move_by(rdram, b, p);
        // Dividing a distance by the update rate turns the push into a velocity. It already holds
        // the halved push.
        float vx = p.x / rate, vz = p.z / rate;
        if (!a_racer || behaviour_of(rdram, b) != racer_behaviour) {
            return;
        }
        const uint32_t da = racer_of(rdram, a), db = racer_of(rdram, b);
        // Equal weights give f = 1. The velocity shares, f for B and 2 - f for A, add up to 2, so
        // f = 1.2 gives B 1.2 and A 0.8.
        const auto f = static_cast<float>(1.0 + static_cast<double>(static_cast<int32_t>(weight_a) - weight_b) *
                                                    constant(rdram, racer_weight_factor));
        // Only a shielded racer against an unshielded one causes a tumble, with the shield level
        // as the timer value. If both or neither have a shield, these two tests do nothing.
        if (racer_s8(rdram, da, racer::shield_level) != 0 && racer_s8(rdram, db, racer::shield_level) == 0) {
            recomp::write_u8(rdram, db + racer::tumble_timer, recomp::read_u8(rdram, da + racer::shield_level));
        }
        if (racer_s8(rdram, db, racer::shield_level) != 0 && racer_s8(rdram, da, racer::shield_level) == 0) {
            recomp::write_u8(rdram, da + racer::tumble_timer, recomp::read_u8(rdram, db + racer::shield_level));
        }
        // A's vehicle alone decides: a hovercraft passes on every touch in full, while the others
        // need a strong enough bump and then pass on half.
        if (racer_s8(rdram, da, racer::vehicle) != 1) {
            if (!(static_cast<double>(overlap / rate) > constant(rdram, racer_bump))) {
                return;
            }
            vx *= 0.5f;
            vz *= 0.5f;
        }
        if (weight_a != 0) {
            add_velocity(rdram, a, -(vx * (2.0f - f)), -(vz * (2.0f - f)));
            // Must follow add_velocity, since it derives the forward and side speeds from the new
            // velocity and judges the bump by the change.
            recomp::call(func_80016500, rdram, ctx, a, da);
        }
        add_velocity(rdram, b, vx * f, vz * f);
        recomp::call(func_80016500, rdram, ctx, b, db);
        return;
    }

    // B is immovable here, so A takes the whole push.
    move_by(rdram, a, p * -1.0f);
    if (!a_racer) {
        return;
    }
    const uint32_t da = racer_of(rdram, a);
    const float vx = p.x / rate, vz = p.z / rate;
    const float g = overlap / rate;
    const bool hover = racer_s8(rdram, da, racer::vehicle) == 1;
    bool hard = false;
    if (!hover) {
        if (static_cast<double>(g) > constant(rdram, hard_bump)) {
            add_velocity(rdram, a, -vx, -vz);
            // Past the threshold the side speed is dropped and forward speed becomes a quarter of
            // the bump strength, so 2 gives 0.5. Only a strength above 1.0 also counts as hard and
            // leads to the turn below.
            recomp::write_f32(rdram, da + racer::side_speed, 0.0f);
            recomp::write_f32(rdram, da + racer::forward_speed, g * 0.25f);
            hard = g > 1.0f;
        }
    } else if (static_cast<double>(g) > constant(rdram, hover_hard_bump) && g > 1.0f) {
        const double k = constant(rdram, hover_bump_velocity);
        recomp::write_f32(rdram, a + obj::x_velocity,
                          static_cast<float>(recomp::read_f32(rdram, a + obj::x_velocity) * k));
        recomp::write_f32(rdram, a + obj::z_velocity,
                          static_cast<float>(recomp::read_f32(rdram, a + obj::z_velocity) * k));
        hard = true;
    }
    if (!hard) {
        return;
    }
    set_flags(rdram, rb, ia::flag_bumped);
    // The turn comes before func_80016500 because it reads the forward speed set above, which that
    // call overwrites.
    hard_bump_turn(rdram, a, b, da, hover);
    if (recomp::read_s16(rdram, da + racer::player_index) != -1) {
        recomp::call(func_80016500, rdram, ctx, a, da);
    }
}

// (racer object, its RacerData): re-expresses the velocity along the heading; a human
// racer hears, feels and sees the bump by the forward speed it lost.
RECOMP_FUNC void func_80016500(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80016500", game::vram::func_80016500);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t data = arg<uint32_t>(ctx, 1);
    // Read before it is overwritten below. Whatever the caller last stored there counts as the old
    // speed.
    const float old_forward = recomp::read_f32(rdram, data + racer::forward_speed);
    int32_t heading = recomp::read_s16(rdram, data + racer::heading);
    if (racer_s8(rdram, data, racer::vehicle) == 0 && racer_s8(rdram, data, racer::drift_direction) != 0) {
        heading =
            mips::add32(heading, static_cast<int32_t>(recomp::read_u32(rdram, data + racer::drift_angle) & 0xFFFF));
    }
    // Rotating by the negated heading brings the world velocity into the racer's frame: at heading
    // 0 the side speed is vx and the forward speed is vz. The cast wraps the angle to 16 bits, so
    // -32768 stays -32768.
    const int32_t angle = static_cast<int16_t>(mips::neg32(heading));
    const float c = recomp::call<float>(coss_f, rdram, ctx, angle);
    const float s = recomp::call<float>(sins_f, rdram, ctx, angle);
    const float vx = recomp::read_f32(rdram, object + obj::x_velocity);
    const float vz = recomp::read_f32(rdram, object + obj::z_velocity);
    recomp::write_f32(rdram, data + racer::side_speed, c * vx + s * vz);
    const float forward = c * vz - s * vx;
    recomp::write_f32(rdram, data + racer::forward_speed, forward);

    const int16_t player = recomp::read_s16(rdram, data + racer::player_index);
    // Racers without a player still get their speeds updated above; only the feedback is skipped.
    if (player == -1) {
        return;
    }
    const float loss = old_forward - forward;
    // A gain in speed counts like a loss. No change gives 35, and a loss of 7 gives 98 + 35 = 133,
    // cut to 127.
    int32_t volume = std::abs(do_trunc_w_s(loss * 14.0f)) + 35;
    if (volume >= 128) {
        volume = 127;
    }
    // While the timer runs, the sound, the rumble and the hit flag are held back, but the voice
    // and the camera shake are not.
    if (racer_s8(rdram, data, racer::crash_timer) == 0) {
        recomp::call(sound_play, rdram, ctx, bump_sound, data + racer::crash_sound);
        // The handle is read only after sound_play, which was given the address of this field.
        recomp::call(sound_volume_set_relative, rdram, ctx, bump_sound,
                     recomp::read_u32(rdram, data + racer::crash_sound), volume);
        if (volume >= loud_bump_volume) {
            if (racer_s8(rdram, data, racer::finished) == 0) {
                recomp::call(rumble_set, rdram, ctx, int32_t{player}, rumble_strength);
            }
            recomp::write_u8(rdram, data + racer::hit_flags,
                             static_cast<uint8_t>(recomp::read_u8(rdram, data + racer::hit_flags) | loud_bump_flag));
        }
    }
    if (volume >= loud_bump_volume) {
        recomp::call(play_random_character_voice, rdram, ctx, object, 450, 8, 1);
    }
    // Set on every bump, even one that made no sound, so repeated contact keeps extending the
    // lock.
    recomp::write_s8(rdram, data + racer::crash_timer, bump_sound_lock_frames);
    // Whole steps only, from 0 to 3: a loss of 2.9 gives 2 and a loss of 5 gives 3.
    int32_t shake = std::abs(do_trunc_w_s(loss));
    if (shake > max_shake) {
        shake = max_shake;
    }
    // The player's camera must be made active first, because the shake is written to whichever
    // camera is active. It is still selected on return.
    recomp::call(::set_active_camera, rdram, ctx, int32_t{player});
    const uint32_t camera = recomp::call<uint32_t>(::cam_get_active_camera, rdram, ctx);
    recomp::write_f32(rdram, camera + game::records::camera::shake, static_cast<float>(shake));
}

// (mover A, kind-3 object B): pushes A out of every sphere riding on B's model.
RECOMP_FUNC void func_80016748(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80016748", game::vram::func_80016748);
    const uint32_t a = arg<uint32_t>(ctx, 0);
    const uint32_t b = arg<uint32_t>(ctx, 1);
    const uint32_t vertices = word(rdram, b + obj::vertex_buffer);
    if (vertices == 0) {
        return;
    }
    const uint32_t m = word(rdram, model_slot(rdram, b, 0));
    // A cheap test that skips the matrix and the sphere loop when A is more than 50 beyond the
    // model's radius.
    if (static_cast<double>(distance_to(rdram, ctx, a, position_of(rdram, b), false)) >
        static_cast<double>(recomp::read_f32(rdram, m + model::radius)) + 50.0) {
        return;
    }
    // Room for a matrix of 16 floats followed by the 3 floats of a transformed centre. The frame
    // must stay in scope through the loop, which uses both addresses.
    const recomp::StackFrame frame(ctx, 64 + 12);
    const uint32_t matrix = frame.address(0);
    const uint32_t centre_at = frame.address(64);
    recomp::call(mtxf_from_transform, rdram, ctx, matrix, b);

    const uint32_t ra = interaction_of(rdram, a), rb = interaction_of(rdram, b);
    const uint32_t spheres = word(rdram, m + model::spheres);
    const int32_t words = recomp::read_s16(rdram, m + model::sphere_words);
    const float scale = recomp::read_f32(rdram, b + obj::scale);
    // The count is in 16-bit words and a sphere takes two, a vertex index and a radius. Six words
    // give i = 0, 2, 4 at byte offsets 0, 4, 8: three spheres.
    for (int32_t i = 0; i < words; i += 2) {
        const uint32_t sphere = spheres + 2 * static_cast<uint32_t>(i);
        const uint32_t vertex =
            vertices + game::records::vertex::size * static_cast<uint16_t>(recomp::read_s16(rdram, sphere));
        recomp::call(mtxf_transform_point, rdram, ctx, matrix, static_cast<float>(recomp::read_s16(rdram, vertex)),
                     static_cast<float>(recomp::read_s16(rdram, vertex + 2)),
                     static_cast<float>(recomp::read_s16(rdram, vertex + 4)), centre_at, centre_at + 4, centre_at + 8);
        // The stored radius is in 64ths and scales with the object; the record's own radius is
        // added unscaled. A stored 640 at scale 2 with a record radius of 5 gives 25.
        const float radius = static_cast<float>(recomp::read_s16(rdram, sphere + 2)) / 64.0f * scale +
                             static_cast<float>(recomp::read_s8(rdram, rb + ia::radius));
        // A's position is read again for each sphere, because the push from an earlier one may
        // have moved it. B does not move, so the matrix stays valid.
        const Vec3 d = read_vec3(rdram, centre_at) - position_of(rdram, a);
        const float dist = length_of(rdram, ctx, d);
        if (!(dist > 0.0f && dist < radius)) {
            continue;
        }
        // Half the depth as a fraction of the distance: radius 25 and distance 20 give 0.125, a
        // push of 2.5 out of a depth of 5. The test above keeps dist from being 0.
        const auto k = static_cast<float>((radius - dist) / dist / 2.0);
        move_by(rdram, a, d * -k);
        set_flags(rdram, ra, ia::flag_touched);
        set_flags(rdram, rb, ia::flag_touched);
        recomp::write_u32(rdram, ra + ia::nearest, b);
        recomp::write_u32(rdram, rb + ia::nearest, a);
        // With a distance of 0 stored, note_nearest can replace this contact later in the pass
        // only with another distance that also comes to 0.
        recomp::write_u8(rdram, ra + ia::distance, 0);
        recomp::write_u8(rdram, rb + ia::distance, 0);
        if (behaviour_of(rdram, a) != racer_behaviour) {
            continue;
        }
        const uint32_t data = racer_of(rdram, a);
        if (racer_s8(rdram, data, racer::finished) == 0) {
            recomp::call(rumble_set, rdram, ctx,
                         int32_t{recomp::read_s16(rdram, data + racer::player_index)}, rumble_strength);
        }
        const bool hover = racer_s8(rdram, data, racer::vehicle) == 1;
        // The threshold applies to the ratio k, not to a distance. Past it the push is also taken
        // off the velocity, without dividing by the update rate, and vehicles other than the
        // hovercraft get a forward speed of 4k, so 0.5 for k = 0.125.
        if (static_cast<double>(k) > constant(rdram, hover ? hover_sphere_kick : sphere_kick)) {
            add_velocity(rdram, a, -(d.x * k), -(d.z * k));
            if (!hover) {
                recomp::write_f32(rdram, data + racer::forward_speed, k * 4.0f);
                recomp::write_f32(rdram, data + racer::side_speed, 0.0f);
            }
        }
    }
}
