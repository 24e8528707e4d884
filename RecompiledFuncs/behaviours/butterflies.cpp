// Butterflies (behaviour 61): they rest at a home point until a human racer or a
// butterfly node (behaviour 85) comes near it, fly there, flutter around it for a
// while, follow other racers within reach, and fly home when the target is gone or has
// left the home area. Each carries its own mesh, whose wing tips flap in the vertex
// copy written (and drawn) this frame.
//
// The object system sends a butterfly home (state 1) when its target is destroyed.
#include <cstdint>

#include "behaviour_internal.h"
#include "creature_mesh.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_u16;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_u16;
using recomp::write_u8;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace bd = game::records::butterfly_data;
namespace cm = game::records::creature_mesh;
namespace le = game::records::level_object_entry;
namespace oh = game::records::object_header;
namespace th = game::records::texture_header;
namespace tri = game::records::triangle;
namespace vtx = game::records::vertex;

// This and the following are addresses of floats in game memory, apart from the last two, which
// are the mesh templates.
constexpr uint32_t butterfly_size_factor = 0x800E67A8;
constexpr uint32_t butterfly_climb_rate = 0x800E67AC;
constexpr uint32_t butterfly_climb_factor_style2 = 0x800E67B0;
constexpr uint32_t butterfly_speed_factor_style2 = 0x800E67B4;
constexpr uint32_t butterfly_leave_distance_sq = 0x800E67CC;
constexpr uint32_t butterfly_vertical_limit = 0x800E67D0;
constexpr uint32_t butterfly_vertical_limit_fluttering = 0x800E67D4;
constexpr uint32_t butterfly_vertical_factor_style2 = 0x800E67D8;
constexpr uint32_t butterfly_triangle_template = 0x800DD018;
constexpr uint32_t butterfly_vertex_template = 0x800DD098;

// The radius is a 16-bit value that fills bytes 8 and 9.
constexpr uint32_t radius_bytes = 8, texture_byte = 10, size_byte = 11; // entry
constexpr uint8_t second_style = 2;

// This speed is also the turning angle per tick. Going from slowest to fastest takes 768 / 16 = 48
// ticks.
constexpr int16_t slowest_flap = 384, fastest_flap = 1152;
constexpr int32_t flap_step = 16;
constexpr uint16_t target_ticks = 240, found_on_the_way_ticks = 120;
// From rest, 3.0 / 0.25 gives 12 ticks to top speed.
constexpr float top_speed = 3.0f, speed_step = 0.25f;
constexpr float home_snap = 4.0f;
constexpr float above_target = 16.0f, flutter_high = 64.0f, flutter_low = 8.0f;
// The square of 16 units, to be compared with squared distances only.
constexpr float reached_squared = 256.0f;
constexpr float pick_reach = 150.0f;
constexpr int32_t flip_chance_from = 99, flip_chance_to = 100;
// Frame 120 becomes the angle 120 * 256 = 30720, a little short of the half turn at 32768.
constexpr int16_t resting_frame_style2 = 120;
constexpr int32_t texel = 32; // texture coordinates in 1/32 texel

struct Home {
    Vec3 at;
    float radius;
};

// Leaves out the height and the square root, so every limit it is compared with must be squared
// too.
float flat_distance_squared(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The nearest human racer near home, else the butterfly node near home, else 0.
uint32_t target_near_home(uint8_t* rdram, recomp_context* ctx, const Home& home, bool* by_racer) {
    // A racer takes precedence: the node is looked up only when no human racer is within the
    // radius.
    const NearRacers near = near_racers(rdram, ctx, home.at, home.radius, true);
    *by_racer = near.count > 0;
    if (near.count > 0) {
        return near.racers[0];
    }
    return recomp::call<uint32_t>(obj_butterfly_node, rdram, ctx, home.at.x, home.at.y, home.at.z, home.radius, 1);
}

// A target of 0 clears the target but leaves the timer as it was.
void set_target(uint8_t* rdram, uint32_t data, uint32_t target, uint16_t ticks) {
    recomp::write_u32(rdram, data + bd::target, target);
    if (target != 0) {
        write_u16(rdram, data + bd::timer, ticks);
    }
}

// The speed can be negative after fluttering and then climbs through 0: from -384 it takes 96
// ticks to reach the fastest value.
void speed_up_flaps(uint8_t* rdram, uint32_t data, int32_t rate) {
    const int32_t flap = read_s16(rdram, data + bd::flap_speed) + flap_step * rate;
    write_s16(rdram, data + bd::flap_speed, static_cast<int16_t>(flap > fastest_flap ? fastest_flap : flap));
}

// Turns the yaw toward the direction of `to` seen from the butterfly's opposite side
// (the butterfly flies along -sin, -cos of its yaw), by at most `step`.
void turn_toward(uint8_t* rdram, recomp_context* ctx, uint32_t butterfly, const Vec3& to, int32_t step) {
    const Vec3 p = game::objects::position_of(rdram, butterfly);
    const auto wanted = static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, p.x - to.x, p.z - to.z));
    const int16_t yaw = read_s16(rdram, butterfly + obj::trans);
    // The 16-bit cast picks the shorter way round. From a yaw of 32000 to a wanted -32000 the
    // difference is -64000, which wraps to 1536, a small turn across the seam.
    const auto d = static_cast<int16_t>(wanted - yaw);
    // Within one step the wanted angle is taken as it is, so the butterfly does not swing back and
    // forth around it.
    int16_t turned = wanted;
    if (d > step) {
        turned = static_cast<int16_t>(yaw + step);
    } else if (d < -step) {
        turned = static_cast<int16_t>(yaw - step);
    }
    write_s16(rdram, butterfly + obj::trans, turned);
}

// Climbs or sinks toward the height `to` at `climb` per tick, never past it.
void climb_toward(uint8_t* rdram, uint32_t butterfly, float to, float climb, int32_t rate, bool still_when_level) {
    // The velocity is added to the height once per update, so limiting it to the remaining
    // difference lands on the height. With 3 to sink, a velocity of -2 and a step of 2, the result
    // of -4 is cut to -3.
    const float d = to - read_f32(rdram, butterfly + obj::y_position);
    float vy = read_f32(rdram, butterfly + obj::y_velocity);
    const float step = static_cast<float>(rate) * climb;
    if (d < 0.0f) {
        vy -= step;
        vy = vy < d ? d : vy;
    } else if (d > 0.0f) {
        vy += step;
        vy = vy > d ? d : vy;
    } else if (still_when_level) {
        vy = 0.0f;
    }
    write_f32(rdram, butterfly + obj::y_velocity, vy);
}

void advance_frame(uint8_t* rdram, uint32_t butterfly, int32_t step) {
    write_s16(rdram, butterfly + obj::animation_frame,
              static_cast<int16_t>((read_s16(rdram, butterfly + obj::animation_frame) + step) & 255));
}

// Flaps the wings in the vertex copy drawn this frame: the tips of vertices 0, 1 and
// 4, 5 on a circle by the animation frame.
void flap_wings(uint8_t* rdram, recomp_context* ctx, uint32_t butterfly, uint32_t data, bool style2) {
    // Must be fetched anew for each update, since the mesh has more than one copy and only the
    // current one may be written.
    const uint32_t copy = game::behaviours::creature_mesh::next_copy(rdram, data);
    const int32_t frame = read_s16(rdram, butterfly + obj::animation_frame);
    // 256 frames make a full circle for style 2 and a half circle for the others.
    const uint32_t angle = static_cast<uint32_t>(mips::sll32(frame, style2 ? 8 : 7)) & 0xFFFF;
    // The shift by 10 scales the result down to model units: 32767 becomes 31.
    const int32_t s = mips::sra32(recomp::call<int32_t>(static_0_80070A70, rdram, ctx, angle), 10);
    int32_t c = mips::sra32(recomp::call<int32_t>(coss_s16, rdram, ctx, angle), 10);
    // On the half circle the height would jump from its lowest to its highest value at the wrap;
    // with the sign dropped, both ends are equal and the flapping has no seam.
    if (!style2 && c < 0) {
        c = -c;
    }
    // Without a sign the two wings cannot swap sides; the sign for each side is set in the loop.
    const int32_t spread = s < 0 ? -s : s;
    // The other vertices and the z of these four stay as they are in the copy.
    for (const uint32_t v : {0u, 1u, 4u, 5u}) {
        const uint32_t at = copy + vtx::size * v;
        write_s16(rdram, at + vtx::x, static_cast<int16_t>(v < 2 ? -spread : spread));
        write_s16(rdram, at + vtx::y, static_cast<int16_t>(c));
    }
}

} // namespace

// (butterfly, entry, a2): a2 = 0 builds the mesh and the flight from scratch.
RECOMP_FUNC void obj_init_butterfly(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_butterfly", game::vram::obj_init_butterfly);
    const uint32_t butterfly = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, butterfly + obj::behaviour_data);
    // With any other value the state, target and speed survive, while scale and texture below are
    // still set anew from the entry.
    if (arg<int32_t>(ctx, 2) == 0) {
        write_f32(rdram, butterfly + obj::y_velocity, 0.0f);
        write_u8(rdram, data + bd::climbing, 0);
        recomp::write_u32(rdram, data + bd::target, 0);
        write_u16(rdram, data + bd::timer, 0);
        write_u8(rdram, data + bd::state, bd::state_resting);
        write_s16(rdram, data + bd::flap_speed, slowest_flap);
        write_f32(rdram, data + bd::speed, 0.0f);
        game::behaviours::creature_mesh::copy_templates(rdram, data, butterfly_triangle_template,
                                                        butterfly_vertex_template);
    }
    write_f32(rdram, butterfly + obj::scale,
              static_cast<float>(read_u8(rdram, entry + size_byte)) * read_f32(rdram, butterfly_size_factor));
    uint32_t slot = read_u8(rdram, entry + texture_byte);
    // A texture number beyond the object's list falls back to slot 0.
    if (slot >= game::objects::header_u8(rdram, game::objects::header_of(rdram, butterfly), oh::model_count)) {
        slot = 0;
    }
    const uint32_t texture = game::objects::model_slot(rdram, butterfly, slot);
    recomp::write_u32(rdram, data + cm::texture, texture);
    // If there is no texture the masks stay 0 and all texture coordinates become 0.
    int32_t u_mask = 0, v_mask = 0;
    if (texture != 0) {
        // For a width of 32 the mask is 31 * 32 = 992, which limits a coordinate to whole texels 0
        // to 31. This works as a mask only for sizes that are powers of two.
        u_mask = (read_u8(rdram, texture + th::width) - 1) * texel;
        v_mask = (read_u8(rdram, texture + th::height) - 1) * texel;
    }
    for (uint32_t t = 0; t < cm::triangle_count; ++t) {
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const uint32_t offset = tri::size * t + tri::uvs + 4 * corner;
            // Reads from the template and not from the mesh's own triangles, so a repeated call
            // with a larger texture gets the full coordinates back.
            const uint32_t from = butterfly_triangle_template + offset, to = data + cm::triangles + offset;
            write_s16(rdram, to, static_cast<int16_t>(read_s16(rdram, from) & u_mask));
            write_s16(rdram, to + 2, static_cast<int16_t>(read_s16(rdram, from + 2) & v_mask));
        }
    }
}

// (butterfly, update rate)
RECOMP_FUNC void obj_loop_butterfly(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_butterfly", game::vram::obj_loop_butterfly);
    const uint32_t butterfly = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, butterfly + obj::behaviour_data);
    const uint32_t entry = word(rdram, butterfly + obj::spawn_entry);
    // Goes by the number in the entry, even if the texture slot itself fell back to 0 at creation.
    const bool style2 = read_u8(rdram, entry + texture_byte) == second_style;
    const Home home{{static_cast<float>(read_s16(rdram, entry + le::x)),
                     static_cast<float>(read_s16(rdram, entry + le::y)),
                     static_cast<float>(read_s16(rdram, entry + le::z))},
                    static_cast<float>(read_u16(rdram, entry + radius_bytes))};
    // Targets are picked up within the radius but given up only beyond twice the radius, so one at
    // the edge is not gained and lost in turn. A radius of 100 gives a limit of 40000.
    const float reach_squared = (2.0f * home.radius) * (2.0f * home.radius);
    const int16_t flap = read_s16(rdram, data + bd::flap_speed);
    // The magnitude is used because fluttering may leave the flap speed negative, and a step below
    // 0 would upset the comparisons in turn_toward.
    const int32_t turn_step = static_cast<int16_t>(rate * (flap < 0 ? -flap : flap));
    float climb = read_f32(rdram, butterfly_climb_rate);
    float fastest = top_speed;
    if (style2) {
        climb *= read_f32(rdram, butterfly_climb_factor_style2);
        fastest *= read_f32(rdram, butterfly_speed_factor_style2);
    }
    // Reads the field each time, because the states below may change the target halfway through.
    const auto target_of = [&] { return word(rdram, data + bd::target); };
    const auto set_state = [&](uint8_t s) { write_u8(rdram, data + bd::state, s); };

    // The state at the start of the update. Code that must notice a change made since then reads
    // the field again.
    const uint8_t state = read_u8(rdram, data + bd::state);
    switch (state) {
    case bd::state_resting: {
        write_f32(rdram, data + bd::speed, 0.0f);
        bool by_racer = false;
        const uint32_t found = target_near_home(rdram, ctx, home, &by_racer);
        set_target(rdram, data, found, target_ticks);
        if (found != 0) {
            // The move at the end sees the new state, so the butterfly sets off in this same
            // update.
            set_state(bd::state_flying);
        }
        if (style2) {
            write_s16(rdram, butterfly + obj::animation_frame, resting_frame_style2);
        } else {
            advance_frame(rdram, butterfly, rate);
        }
        break;
    }
    // Both fly home in the same way, but only the seeking state looks for a new target on the way.
    // The other must come to rest first.
    case bd::state_seeking_home:
    case bd::state_going_home: {
        speed_up_flaps(rdram, data, rate);
        turn_toward(rdram, ctx, butterfly, home.at, turn_step);
        climb_toward(rdram, butterfly, home.at.y, climb, rate, true);
        if (state == bd::state_seeking_home) {
            bool by_racer = false;
            const uint32_t found = target_near_home(rdram, ctx, home, &by_racer);
            // A racer met on the way home holds the butterfly for half as long as one found from
            // rest; a node always gets the full time.
            set_target(rdram, data, found, by_racer ? found_on_the_way_ticks : target_ticks);
            if (found != 0) {
                set_state(bd::state_flying);
            }
        }
        // Read again, because a target found just above takes precedence over landing.
        if (read_u8(rdram, data + bd::state) != bd::state_flying) {
            const Vec3 d = home.at - game::objects::position_of(rdram, butterfly);
            // This distance includes the height, unlike the others, so the butterfly does not
            // settle while it is still above its home.
            if (recomp::call<float>(sqrtf_recomp, rdram, ctx, d.dot(d)) < home_snap) {
                recomp::call(ignore_bounds_check, rdram, ctx);
                // Moves by the exact remainder, so it rests precisely at home and errors do not
                // add up over many flights.
                recomp::call(move_object, rdram, ctx, butterfly, d.x, d.y, d.z);
                write_f32(rdram, butterfly + obj::y_velocity, 0.0f);
                set_state(bd::state_resting);
                // A speed of 0 also keeps the move at the end of the function from carrying it
                // away again.
                write_f32(rdram, data + bd::speed, 0.0f);
            }
        }
        advance_frame(rdram, butterfly, flap_step * rate);
        break;
    }
    case bd::state_flying: {
        speed_up_flaps(rdram, data, rate);
        if (const uint32_t target = target_of();
            target != 0 && flat_distance_squared(game::objects::position_of(rdram, target), home.at) > reach_squared) {
            bool by_racer = false;
            // The old target is too far from home, so it is dropped before a replacement near home
            // is looked for.
            recomp::write_u32(rdram, data + bd::target, 0);
            set_target(rdram, data, target_near_home(rdram, ctx, home, &by_racer), target_ticks);
        }
        if (const uint32_t target = target_of(); target != 0) {
            const Vec3 to = game::objects::position_of(rdram, target);
            turn_toward(rdram, ctx, butterfly, to, turn_step);
            climb_toward(rdram, butterfly, to.y + above_target, climb, rate, false);
            // Only the horizontal distance counts, so fluttering can begin before the right height
            // is reached.
            if (flat_distance_squared(game::objects::position_of(rdram, butterfly), to) < reached_squared) {
                set_state(bd::state_fluttering);
            }
        } else {
            set_state(bd::state_seeking_home);
        }
        advance_frame(rdram, butterfly, flap_step * rate);
        break;
    }
    case bd::state_fluttering: {
        // Slows the flapping down to 384 and no further. Speeds at or below that, including the
        // negative ones after a flip, are not changed here.
        if (flap >= slowest_flap + 1) {
            const int32_t slower = flap - flap_step * rate;
            write_s16(rdram, data + bd::flap_speed,
                      static_cast<int16_t>(slower < slowest_flap ? slowest_flap : slower));
        }
        const Vec3 p = game::objects::position_of(rdram, butterfly);
        // Comes before the target is considered: a butterfly too far out heads home and ignores
        // targets until it has rested.
        if (flat_distance_squared(p, home.at) > reach_squared) {
            set_state(bd::state_going_home);
        } else {
            const int32_t timer = read_u16(rdram, data + bd::timer);
            // The timer is unsigned, so it is compared first; subtracting a larger rate would wrap
            // it to a huge value.
            if (rate < timer) {
                write_u16(rdram, data + bd::timer, static_cast<uint16_t>(timer - rate));
            } else {
                write_u16(rdram, data + bd::timer, 0);
                // The time with this target is up. The search is centred on the butterfly and not
                // on its home, so it can pass from racer to racer.
                const NearRacers near = near_racers(rdram, ctx, p, pick_reach, true);
                if (near.count >= 1) {
                    const int32_t pick = recomp::call<int32_t>(rand_range, rdram, ctx, 1, near.count);
                    // Turns the roll from 1 to count into an index from 0 and limits it at both
                    // ends, so a roll outside that span still picks a valid racer.
                    const int32_t index = pick < 1 ? 0 : pick > near.count ? near.count - 1 : pick - 1;
                    set_target(rdram, data, near.racers[index], target_ticks);
                } else {
                    recomp::write_u32(rdram, data + bd::target, 0);
                    set_state(bd::state_seeking_home);
                }
            }
        }
        const uint32_t target = target_of();
        // Covers a target that vanished while its time was still running; the code below reads the
        // target's position and needs one.
        if (read_u8(rdram, data + bd::state) == bd::state_fluttering && target == 0) {
            // Nothing left to flutter around.
            set_state(bd::state_seeking_home);
        }
        // Any change of state above skips the circling for this update.
        if (read_u8(rdram, data + bd::state) == bd::state_fluttering) {
            const Vec3 to = game::objects::position_of(rdram, target);
            if (flat_distance_squared(p, to) > read_f32(rdram, butterfly_leave_distance_sq)) {
                set_state(bd::state_flying);
            } else {
                // A rare roll reverses the sign of the flap speed, and with it the direction of
                // circling.
                if (recomp::call<int32_t>(rand_range, rdram, ctx, 0, flip_chance_to) >= flip_chance_from) {
                    write_s16(rdram, data + bd::flap_speed,
                              static_cast<int16_t>(-read_s16(rdram, data + bd::flap_speed)));
                }
                const int16_t turn = read_s16(rdram, data + bd::flap_speed);
                write_s16(rdram, butterfly + obj::trans,
                          static_cast<int16_t>(read_s16(rdram, butterfly + obj::trans) + turn * rate));
                // Between 8 and 64 above the target the flag keeps its value, so the butterfly
                // drifts up and down between the two heights and does not hover at one.
                if (p.y > to.y + flutter_high) {
                    write_u8(rdram, data + bd::climbing, 0);
                } else if (p.y < to.y + flutter_low) {
                    write_u8(rdram, data + bd::climbing, 1);
                }
                // The velocity grows without a limit here; the clamp before the move keeps it in
                // range.
                const float step = static_cast<float>(rate) * climb;
                const float vy = read_f32(rdram, butterfly + obj::y_velocity);
                write_f32(rdram, butterfly + obj::y_velocity,
                          read_u8(rdram, data + bd::climbing) != 0 ? vy + step : vy - step);
                write_s16(rdram, butterfly + obj::trans,
                          static_cast<int16_t>(read_s16(rdram, butterfly + obj::trans) + turn));
            }
        }
        advance_frame(rdram, butterfly, flap_step * rate);
        break;
    }
    default:
        break;
    }

    float speed = read_f32(rdram, data + bd::speed);
    // Speed is only ever built up here; it goes back to 0 by resting.
    if (read_u8(rdram, data + bd::state) != bd::state_resting && speed < fastest) {
        speed += speed_step * static_cast<float>(rate);
        speed = speed > fastest ? fastest : speed;
        write_f32(rdram, data + bd::speed, speed);
    }
    // At rest neither the move nor the velocity fields are touched.
    if (speed != 0.0f) {
        // Uses the state as it is now, so a change made in this update already brings its own
        // vertical limit.
        float limit = read_f32(rdram, read_u8(rdram, data + bd::state) == bd::state_fluttering
                                          ? butterfly_vertical_limit_fluttering
                                          : butterfly_vertical_limit);
        if (style2) {
            limit *= read_f32(rdram, butterfly_vertical_factor_style2);
        }
        float vy = read_f32(rdram, butterfly + obj::y_velocity);
        // The clamped value is stored again, so what was cut off does not carry over into the next
        // update.
        vy = vy > limit ? limit : vy < -limit ? -limit : vy;
        const int16_t yaw = read_s16(rdram, butterfly + obj::trans);
        // The minus signs make a yaw of 0 fly along -z, which turn_toward relies on when it takes
        // its direction from target to butterfly.
        const float vx = -speed * recomp::call<float>(sins_f, rdram, ctx, yaw);
        const float vz = -speed * recomp::call<float>(coss_f, rdram, ctx, yaw);
        write_f32(rdram, butterfly + obj::x_velocity, vx);
        write_f32(rdram, butterfly + obj::y_velocity, vy);
        write_f32(rdram, butterfly + obj::z_velocity, vz);
        // The velocity is passed on without the rate, so it is a distance per update.
        recomp::call(move_object, rdram, ctx, butterfly, vx, vy, vz);
    }
    // Comes after the states have advanced the frame and also runs at rest, because the vertex
    // copy for this frame needs its wing tips in any case.
    flap_wings(rdram, ctx, butterfly, data, style2);
}
