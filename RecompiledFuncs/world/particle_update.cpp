// Particle motion and life: one update runs its steps once per tick, so a frame of
// several ticks is exactly that many single ticks. Five movement rules, the texture
// animation, the level segment, the life count-down with the queueing for freeing,
// the fade, and the laying of ribbon segments over their first two updates.
#include <cmath>
#include <cstdint>

#include "particle_internal.h"

using recomp::arg;

namespace {

using namespace game::particles;

// particle_update stores this count before it calls any step; a movement function called on its
// own runs with whatever count was stored last.
int32_t ticks(const uint8_t* rdram) { return recomp::read_s32(rdram, pd::update_ticks); }

float f32(const uint8_t* rdram, uint32_t a) { return recomp::read_f32(rdram, a); }
void add_f32(uint8_t* rdram, uint32_t a, float v) { recomp::write_f32(rdram, a, recomp::read_f32(rdram, a) + v); }

// Angles are 16-bit and wrap on overflow, which suits a full turn. Scale has no limit here, so a
// negative scale velocity can take it below zero.
void spin(uint8_t* rdram, uint32_t p) {
    for (uint32_t i = 0; i < 3; ++i) {
        add_s16(rdram, p + pt::angles + 2 * i, s16_at(rdram, p + pt::spin + 2 * i));
    }
    add_f32(rdram, p + pt::scale, f32(rdram, p + pt::scale_velocity));
}

// Plain motion, once per tick, of the vector at `at` (the position, or the offset from
// the parent): x += vx; y += vy; vy -= g; z += vz; spin.
void basic_steps(uint8_t* rdram, uint32_t p, uint32_t at) {
    // Height moves with the old velocity before gravity lowers it. With vy = 4 and g = 1, three
    // ticks add 4 + 3 + 2 = 9 and leave vy at 1. Multiplying by the tick count instead would give
    // 12, so the loop matters.
    for (int32_t t = ticks(rdram); t > 0; --t) {
        add_f32(rdram, at, f32(rdram, p + pt::velocity));
        add_f32(rdram, at + 4, f32(rdram, p + pt::velocity + 4));
        add_f32(rdram, p + pt::velocity + 4, -f32(rdram, p + pt::gravity));
        add_f32(rdram, at + 8, f32(rdram, p + pt::velocity + 8));
        spin(rdram, p);
    }
}

// position = base (+ the parent's position when there is a parent).
void place_on_parent(uint8_t* rdram, uint32_t p, const float base[3]) {
    const uint32_t parent = word(rdram, p + pt::parent);
    for (uint32_t i = 0; i < 3; ++i) {
        // Only the parent's position is added, not its rotation. Without a parent the base is
        // taken as a world position.
        const float add = parent != 0 ? f32(rdram, parent + obj::x_position + 4 * i) : 0.0f;
        recomp::write_f32(rdram, p + pt::position + 4 * i, base[i] + add);
    }
}

// Life and fade, shared by every kind; false when the particle was queued for freeing.
bool age(uint8_t* rdram, recomp_context* ctx, uint32_t p, int32_t n) {
    const int32_t life = static_cast<int16_t>(s16_at(rdram, p + pt::life) - n);
    recomp::write_s16(rdram, p + pt::life, static_cast<int16_t>(life));
    if (life < 1) {
        // The caller must not go on working with the particle after this, hence the false result.
        recomp::call(::free_object, rdram, ctx, p);
        return false;
    }
    const int32_t step = s16_at(rdram, p + pt::opacity_step);
    const int32_t delay = s16_at(rdram, p + pt::fade_delay);
    const int32_t opacity = recomp::read_u16(rdram, p + pt::opacity);
    if (delay != 0) {
        const int32_t left = static_cast<int16_t>(delay - n);
        // When the delay runs out inside this update, only the ticks beyond it fade. A delay of 2
        // with n = 5 leaves -3, so three steps apply: with a step of -100, opacity 25500 becomes
        // 25200. A delay that lands exactly on 0 starts fading at the next update.
        if (left < 0) {
            recomp::write_u16(rdram, p + pt::opacity, static_cast<uint16_t>(opacity - left * step));
            recomp::write_s16(rdram, p + pt::fade_delay, 0);
        } else {
            recomp::write_s16(rdram, p + pt::fade_delay, static_cast<int16_t>(left));
        }
    } else {
        const auto faded = static_cast<uint16_t>(opacity + step * n);
        recomp::write_u16(rdram, p + pt::opacity, faded);
        if (static_cast<int16_t>(faded) < 255) {
            mark_translucent(rdram, p);
        }
    }
    return true;
}

// colour_from is the address of three colour bytes and may point into another vertex of the same
// buffer. Coordinates are truncated toward zero and stored in 16 bits; texture coordinates are not
// touched.
void vertex_at(uint8_t* rdram, uint32_t v, const float pos[3], uint32_t colour_from, uint8_t alpha) {
    recomp::write_s16(rdram, v + vtx::x, static_cast<int16_t>(do_trunc_w_s(pos[0])));
    recomp::write_s16(rdram, v + vtx::y, static_cast<int16_t>(do_trunc_w_s(pos[1])));
    recomp::write_s16(rdram, v + vtx::z, static_cast<int16_t>(do_trunc_w_s(pos[2])));
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_u8(rdram, v + vtx::red + i, recomp::read_u8(rdram, colour_from + i));
    }
    recomp::write_u8(rdram, v + vtx::alpha, alpha);
}

} // namespace

// Integrates the world position directly; the parent plays no part. particle_update also falls
// back to this rule for movement values it does not list.
RECOMP_FUNC void move_particle_basic(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_particle_basic", game::vram::move_particle_basic);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    basic_steps(rdram, p, p + pt::position);
}

// Each tick moves by the old velocity, spins, then adds a push of length acceleration along the
// particle's own negative z axis. The push is turned again every tick because the spin has just
// changed the angles, so a spinning particle curves.
RECOMP_FUNC void move_particle_with_acceleration(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_particle_with_acceleration", game::vram::move_particle_with_acceleration);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    // vec3f_rotate works on a vector in console memory, so the scratch vector lives in a stack
    // frame there rather than in a local array.
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t a = frame.address(0);
    for (int32_t t = ticks(rdram); t > 0; --t) {
        for (uint32_t i = 0; i < 3; ++i) {
            add_f32(rdram, p + pt::position + 4 * i, f32(rdram, p + pt::velocity + 4 * i));
        }
        spin(rdram, p);
        recomp::write_f32(rdram, a, 0.0f);
        recomp::write_f32(rdram, a + 4, 0.0f);
        recomp::write_f32(rdram, a + 8, -f32(rdram, p + pt::acceleration));
        recomp::call(::vec3f_rotate, rdram, ctx, p, a);
        add_f32(rdram, p + pt::velocity, f32(rdram, a));
        add_f32(rdram, p + pt::velocity + 4, f32(rdram, a + 4) - f32(rdram, p + pt::gravity));
        add_f32(rdram, p + pt::velocity + 8, f32(rdram, a + 8));
    }
}

// Velocity is rebuilt from zero every tick, so acceleration acts as a constant speed along the
// current heading: 5 means 5 units per tick, not a growing velocity.
RECOMP_FUNC void move_particle_forward(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_particle_forward", game::vram::move_particle_forward);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    for (int32_t t = ticks(rdram); t > 0; --t) {
        recomp::write_f32(rdram, p + pt::velocity, 0.0f);
        recomp::write_f32(rdram, p + pt::velocity + 4, 0.0f);
        recomp::write_f32(rdram, p + pt::velocity + 8, -f32(rdram, p + pt::acceleration));
        recomp::call(::vec3f_rotate_py, rdram, ctx, p, p + pt::velocity);
        add_f32(rdram, p + pt::position, f32(rdram, p + pt::velocity));
        // Gravity is a steady sink per tick here. It is taken from the position and never stored
        // in the velocity, so it does not build up.
        add_f32(rdram, p + pt::position + 4, f32(rdram, p + pt::velocity + 4) - f32(rdram, p + pt::gravity));
        add_f32(rdram, p + pt::position + 8, f32(rdram, p + pt::velocity + 8));
        // Spinning comes last, so a turn shows in the direction of the next tick.
        spin(rdram, p);
    }
}

RECOMP_FUNC void move_particle_basic_parent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_particle_basic_parent", game::vram::move_particle_basic_parent);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    // The ticks change the offset, not the position. The parent is added once afterwards, from its
    // current place; adding it inside the loop would count it once per tick.
    basic_steps(rdram, p, p + pt::offset);
    const float offset[3] = {f32(rdram, p + pt::offset), f32(rdram, p + pt::offset + 4),
                             f32(rdram, p + pt::offset + 8)};
    place_on_parent(rdram, p, offset);
}

// The particle sits at its offset plus an arm of length acceleration, pointing down its own
// negative y axis. The offset itself is not changed, so the place depends on the final angles
// alone and is computed once after the spins. Even with zero ticks it follows the parent.
RECOMP_FUNC void move_particle_attached_to_parent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_particle_attached_to_parent",
                                       game::vram::move_particle_attached_to_parent);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    for (int32_t t = ticks(rdram); t > 0; --t) {
        spin(rdram, p);
    }
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t r = frame.address(0);
    recomp::write_f32(rdram, r, 0.0f);
    recomp::write_f32(rdram, r + 4, -f32(rdram, p + pt::acceleration));
    recomp::write_f32(rdram, r + 8, 0.0f);
    recomp::call(::vec3f_rotate, rdram, ctx, p, r);
    float base[3];
    for (uint32_t i = 0; i < 3; ++i) {
        base[i] = f32(rdram, r + 4 * i) + f32(rdram, p + pt::offset + 4 * i);
    }
    place_on_parent(rdram, p, base);
}

RECOMP_FUNC void update_particle_texture_frame(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_particle_texture_frame", game::vram::update_particle_texture_frame);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t model = word(rdram, p + pt::model);
    // Both lengths are in 256ths of a frame: a sprite stores whole frames and needs the factor,
    // while the texture header's value is used as it is.
    const int32_t frames = s16_at(rdram, p + pt::kind) == kind::sprite
                               ? s16_at(rdram, model + spr::frame_count) * 256
                               : recomp::read_u16(rdram, word(rdram, model + mdl::texture) + tex::frames);
    const int32_t speed = s16_at(rdram, p + pt::frame_speed);
    uint32_t flags = word(rdram, p + pt::flags);
    int32_t frame = s16_at(rdram, p + pt::frame);
    bool running = true;
    for (int32_t t = ticks(rdram); t > 0 && running; --t) {
        if ((flags & pt::flag_backwards) != 0) {
            frame = static_cast<int16_t>(frame - speed);
            if (frame >= 0) {
                continue;
            }
            if ((flags & pt::flag_loop) != 0) {
                // Running below zero while looping either bounces or wraps. Bit 0x1 reflects and
                // turns forwards, so -20 becomes 20; otherwise the length is added, and with 1024
                // units -20 becomes 1004.
                if ((flags & 0x1) != 0) {
                    frame = static_cast<int16_t>(-frame);
                    flags &= ~pt::flag_backwards;
                } else {
                    frame = static_cast<int16_t>(frame + frames);
                }
            } else {
                frame = 0;
                // Clearing the mode bits ends the animation for good, as both callers test them
                // before calling here. The frame stays on the first one.
                flags &= ~pt::flag_animation_mode;
                running = false;
            }
        } else {
            frame = static_cast<int16_t>(frame + speed);
            if (frame < frames) {
                continue;
            }
            // Past the end with 1024 units, 1040 bounces to 2048 - 1040 - 1 = 1007, wraps to 16,
            // or stops at 1023. The bounce is tested before the loop flag and does not need it, so
            // without looping the animation plays forward, then back, and stops at 0.
            if ((flags & 0x2) != 0) {
                frame = static_cast<int16_t>(2 * frames - frame - 1);
                flags |= pt::flag_backwards;
            } else if ((flags & pt::flag_loop) != 0) {
                frame = static_cast<int16_t>(frame - frames);
            } else {
                frame = static_cast<int16_t>(frames - 1);
                flags &= ~pt::flag_animation_mode;
                running = false;
            }
        }
        recomp::write_u32(rdram, p + pt::flags, flags);
    }
    recomp::write_u32(rdram, p + pt::flags, flags);
    recomp::write_s16(rdram, p + pt::frame, static_cast<int16_t>(frame));
}

RECOMP_FUNC void update_line_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_line_particle", game::vram::update_line_particle);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t parent = word(rdram, p + pt::parent);
    const uint32_t state = recomp::read_u8(rdram, p + pt::build_state);
    const uint32_t model = word(rdram, p + pt::model);
    // A segment with a parent spends its first two updates being laid, and its life does not count
    // down during them. Once complete, or without a parent, it only ages.
    if (state < 2 && parent != 0) {
        // For a line the acceleration field holds the address of its emitter, not a float. The
        // movement rules must therefore never run on this kind.
        const uint32_t e = word(rdram, p + pt::acceleration);
        const uint32_t b = word(rdram, e + em::behaviour);
        const float vel[3] = {f32(rdram, parent + obj::x_velocity), f32(rdram, parent + obj::y_velocity),
                              f32(rdram, parent + obj::z_velocity)};
        const float speed_sq = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2];
        float w = f32(rdram, p + pt::scale);
        // With this flag the half-width grows in proportion to the parent's speed.
        if ((word(rdram, b + beh::flags) & beh::flag_speed_growth) != 0) {
            w = w * std::sqrt(speed_sq) * f32(rdram, pd::line_speed_growth);
        }
        const uint32_t axis = recomp::read_u8(rdram, p + pt::width_axis);
        float d[3];
        if ((word(rdram, p + pt::flags) & pt::flag_across_velocity) != 0) {
            // The velocity is scaled to length w. Below the minimum speed it is used unscaled,
            // which avoids dividing by a value near zero.
            const float u = speed_sq < f32(rdram, pd::line_min_speed_sq) ? 1.0f : w / std::sqrt(speed_sq);
            const float s[3] = {vel[0] * u, vel[1] * u, vel[2] * u};
            // Axes 0 and 1 swap two components and negate one, a quarter turn in the xz or yz
            // plane. A velocity of (0, 0, 20) with w = 5 gives (0, 0, 5), then (-5, 0, 0) for axis
            // 0. The result is square to the velocity only when the component left out of the turn
            // is zero.
            if (axis == 0) {
                d[0] = -s[2], d[1] = s[1], d[2] = s[0];
            } else if (axis == 1) {
                d[0] = s[0], d[1] = -s[2], d[2] = s[1];
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
        } else {
            const recomp::StackFrame frame(ctx, 16);
            const uint32_t dv = frame.address(0);
            // Here the width follows one of the parent's own axes, turned with the parent; an axis
            // value other than 1 or 2 means x.
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t on = axis == 1 ? 1 : axis == 2 ? 2 : 0;
                recomp::write_f32(rdram, dv + 4 * i, i == on ? w : 0.0f);
            }
            recomp::call(::vec3f_rotate, rdram, ctx, parent, dv);
            for (uint32_t i = 0; i < 3; ++i) {
                d[i] = f32(rdram, dv + 4 * i);
            }
        }
        if (model != 0) {
            const uint32_t v = word(rdram, model + mdl::vertices);
            const float at[3] = {f32(rdram, e + em::world_position), f32(rdram, e + em::world_position + 4),
                                 f32(rdram, e + em::world_position + 8)};
            // The two edges lie on opposite sides of the emitter, so the ribbon is 2w wide.
            const float plus[3] = {at[0] + d[0], at[1] + d[1], at[2] + d[2]};
            const float minus[3] = {at[0] - d[0], at[1] - d[1], at[2] - d[2]};
            // For lines this emitter byte supplies the vertex alpha, while
            // regenerate_point_particles_mesh reads the same byte as a segment count.
            const auto alpha = recomp::read_u8(rdram, e + em::position_counter);
            if (state == 0) {
                // 0xFFFFFFFF marks a behaviour without a colour cycle; the particle's own colour
                // is used then.
                const uint32_t cycle = word(rdram, b + beh::colour_cycle);
                const uint32_t centre_colour =
                    cycle != 0xFFFFFFFF
                        ? cycle + cyc::keys + cyc::key_size * static_cast<uint32_t>(s16_at(rdram, e + em::colour_key))
                        : p + pt::colour;
                // The first update writes vertices 1 to 3. The edges take their colour from vertex
                // 0, which must already be filled in, and the new colour goes to the centre,
                // vertex 2.
                vertex_at(rdram, v + 1 * vtx::size, plus, v + vtx::red, alpha);
                vertex_at(rdram, v + 3 * vtx::size, minus, v + vtx::red, alpha);
                vertex_at(rdram, v + 2 * vtx::size, at, centre_colour, alpha);
            } else {
                // The second update adds the far edges, using the centre colour stored by the
                // first, so the two states cannot be swapped.
                vertex_at(rdram, v + 4 * vtx::size, plus, v + 2 * vtx::size + vtx::red, alpha);
                vertex_at(rdram, v + 5 * vtx::size, minus, v + 2 * vtx::size + vtx::red, alpha);
            }
            recomp::write_u8(rdram, p + pt::build_state, static_cast<uint8_t>(state + 1));
        }
    } else if (!age(rdram, ctx, p, ticks(rdram))) {
        return;
    }
    // Reached while laying as well as while ageing, but not after the particle was queued for
    // freeing.
    if (model != 0 && word(rdram, model + mdl::texture) != 0 &&
        (word(rdram, p + pt::flags) & pt::flag_animation_mode) != 0 && ticks(rdram) >= 1) {
        recomp::call(::update_particle_texture_frame, rdram, ctx, p);
    }
}

RECOMP_FUNC void particle_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("particle_update", game::vram::particle_update);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const int32_t n = arg<int32_t>(ctx, 1);
    // Must come before any step, since they read the tick count from here and not from an
    // argument.
    recomp::write_s32(rdram, pd::update_ticks, n);
    const int32_t particle_kind = s16_at(rdram, p + pt::kind);
    // Lines skip the motion and the segment lookup below; they also do their own ageing and
    // animation.
    if (particle_kind == kind::line) {
        recomp::call(::update_line_particle, rdram, ctx, p);
        return;
    }
    if ((word(rdram, p + pt::flags) & pt::flag_animation_mode) != 0 && n >= 1) {
        recomp::call(::update_particle_texture_frame, rdram, ctx, p);
    }
    bool moves = true;
    if (particle_kind == kind::point) {
        // Switches between blocks 0 and 1, so half must hold one of these. Clearing mesh_built
        // then makes the next draw fill the newly chosen block.
        recomp::write_u8(rdram, p + pt::half, static_cast<uint8_t>(1 - recomp::read_u8(rdram, p + pt::half)));
        recomp::write_u8(rdram, p + pt::mesh_built, 0);
        // A point that has lost its owner stays where it is but still ages.
        moves = word(rdram, p + pt::owner) != 0;
    }
    if (moves) {
        switch (recomp::read_u8(rdram, p + pt::movement)) {
        case 2:
            recomp::call(::move_particle_with_acceleration, rdram, ctx, p);
            break;
        case 3:
            recomp::call(::move_particle_attached_to_parent, rdram, ctx, p);
            break;
        case 4:
            recomp::call(::move_particle_basic_parent, rdram, ctx, p);
            break;
        case 5:
            recomp::call(::move_particle_forward, rdram, ctx, p);
            break;
        default:
            recomp::call(::move_particle_basic, rdram, ctx, p);
            break;
        }
    }
    const int32_t segment = s16_at(rdram, p + pt::segment);
    const uint32_t box = recomp::call<uint32_t>(::block_boundbox, rdram, ctx, segment);
    const float pos[3] = {recomp::read_f32(rdram, p + pt::position), recomp::read_f32(rdram, p + pt::position + 4),
                          recomp::read_f32(rdram, p + pt::position + 8)};
    // The current segment is kept while the position lies in its box, limits included: three
    // minimums, then three maximums from byte 6. Only on leaving it, or when there is no box, is
    // the level searched.
    bool inside = box != 0;
    for (uint32_t i = 0; i < 3 && inside; ++i) {
        inside = !(pos[i] < static_cast<float>(s16_at(rdram, box + 2 * i)) ||
                   pos[i] > static_cast<float>(s16_at(rdram, box + 6 + 2 * i)));
    }
    if (!inside) {
        recomp::write_s16(rdram, p + pt::segment,
                          static_cast<int16_t>(recomp::call<int32_t>(::get_level_segment_index_from_position, rdram,
                                                                     ctx, pos[0], pos[1], pos[2])));
    }
    // Ageing comes last because it may queue the particle for freeing, and nothing here touches it
    // afterwards.
    age(rdram, ctx, p, n);
}
