// Particle creation: taking and returning pool records, and the three creators
// (triangle, rectangle and sprite particles; ribbon segments; tube segments) with the
// placement and launch they share. Random variations are drawn from the game's one
// generator in a fixed order, each only when its flag asks for it (the life always),
// and never before a record has been taken.
#include <cmath>
#include <cstdint>

#include "particle_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::particles;

// Working copy of three consecutive floats held in rdram. Changing it leaves the game's memory as
// it was until write_vec stores it back at the same address.
struct Vec3 {
    float x, y, z;
};
Vec3 read_vec(const uint8_t* rdram, uint32_t a) {
    return {recomp::read_f32(rdram, a), recomp::read_f32(rdram, a + 4), recomp::read_f32(rdram, a + 8)};
}
void write_vec(uint8_t* rdram, uint32_t a, Vec3 v) {
    recomp::write_f32(rdram, a, v.x);
    recomp::write_f32(rdram, a + 4, v.y);
    recomp::write_f32(rdram, a + 8, v.z);
}
float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Goes through particle_allocate and passes on its 0 when the kind has no pool, the pool has no
// base address, or the pool is full. A creator tests for that 0 before it writes a field, draws a
// number or touches the emitter.
uint32_t take(uint8_t* rdram, recomp_context* ctx, int32_t particle_kind) {
    return recomp::call<uint32_t>(::particle_allocate, rdram, ctx, particle_kind);
}

// Brightness 0-255: the parent's shading when the Particle flags ask for it.
int16_t brightness(const uint8_t* rdram, uint32_t parent, uint32_t flags) {
    // The parent's field is the address of a float, not the float itself, so a parent without one
    // (0) falls through to full brightness even when the flag is set.
    const uint32_t shading = word(rdram, parent + obj::shading);
    if ((flags & pt::flag_parent_shading) != 0 && shading != 0) {
        // Truncates rather than rounds: a shading of 0.5 gives 127.5 and stores 127.
        return static_cast<int16_t>(do_trunc_w_s(recomp::read_f32(rdram, shading) * 255.0f));
    }
    return 255;
}

// The fields every creator fills from the parent and the table.
void fill_common(uint8_t* rdram, uint32_t p, uint32_t parent, uint32_t table) {
    // particle_allocate hands out records with their old contents, resetting just the kind and the
    // marker. Anything a creator does not write here or later still holds the value of the
    // record's previous particle.
    recomp::write_u16(rdram, p + pt::object_flags, pt::object_flag_particle);
    recomp::write_s16(rdram, p + pt::segment, s16_at(rdram, parent + obj::segment_index));
    recomp::write_u8(rdram, p + pt::movement, recomp::read_u8(rdram, table + tbl::movement));
    // Stored as an address, so the particle refers to the live parent object and not to a snapshot
    // of it.
    recomp::write_u32(rdram, p + pt::parent, parent);
    // The table has 16 flag bits and the record a 32-bit word. Writing the whole word also clears
    // the upper half left by the record's last use.
    recomp::write_u32(rdram, p + pt::flags, recomp::read_u16(rdram, table + tbl::flags));
    recomp::write_s16(rdram, p + pt::brightness,
                      brightness(rdram, parent, recomp::read_u16(rdram, table + tbl::flags)));
}

// Resets two fields that a reused record would otherwise carry over from its previous particle.
void clear_spare(uint8_t* rdram, uint32_t p) {
    recomp::write_u8(rdram, p + pt::cleared_byte, 0);
    recomp::write_f32(rdram, p + pt::cleared_f32, 0.0f);
}

// Scale and scale velocity of ribbons and tubes: the behaviour's, times the size factor.
void fixed_scale(uint8_t* rdram, uint32_t p, uint32_t table, uint32_t b) {
    // The same factor multiplies both the scale and its rate of change, so growth keeps its
    // proportion to the size whatever factor the table gives.
    const float factor = recomp::read_f32(rdram, table + tbl::size_factor);
    recomp::write_f32(rdram, p + pt::scale, factor * recomp::read_f32(rdram, b + beh::scale));
    recomp::write_f32(rdram, p + pt::scale_velocity, recomp::read_f32(rdram, b + beh::scale_velocity) * factor);
}

// Advances the emitter's key of the behaviour's ColourCycle and returns the key's colour address.
uint32_t next_cycle_key(uint8_t* rdram, uint32_t emitter, uint32_t cycle) {
    // The key is advanced before it is used, so an emitter whose stored key is 0 gives its next
    // particle key 1. With three keys the sequence from there is 1, 2, 0, 1.
    int32_t key = s16_at(rdram, emitter + em::colour_key) + 1;
    // Testing with >= rather than equality also brings back a stored key that lies beyond this
    // cycle's count. A count of 0 yields key 0.
    if (key >= recomp::read_s32(rdram, cycle + cyc::key_count)) {
        key = 0;
    }
    recomp::write_s16(rdram, emitter + em::colour_key, static_cast<int16_t>(key));
    return cycle + cyc::keys + cyc::key_size * static_cast<uint32_t>(key);
}

// Copies four bytes one at a time, so neither address has to be aligned to a word.
void copy_colour(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::write_u8(rdram, to + i, recomp::read_u8(rdram, from + i));
    }
}

// Spreads an opacity change over the part of the life that follows the delay. A delay as long as
// the life or longer gives 0, which also keeps the divisor above zero. Division truncates toward
// zero: a delta of -65280 with life 60 and delay 10 gives -65280 / 50 = -1305, so 50 steps add up
// to -65250, slightly short of the full change.
int32_t opacity_step(int32_t delta, int32_t life, int32_t delay) { return delay < life ? delta / (life - delay) : 0; }

// Angles from the behaviour (added to the parent's unless absolute) and the spin.
void set_angles_and_spin(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t parent, uint32_t b, bool random) {
    // The parent's three s16 angles sit at the very start of its record, which is why they are
    // read below at parent + 2 * i with no field offset.
    const bool absolute = (word(rdram, b + beh::flags) & beh::flag_absolute_angles) != 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t base = s16_at(rdram, b + beh::angles + 2 * i);
        // The sum is cut to 16 bits, so angles wrap around instead of saturating: 0x7000 + 0x2000
        // = 0x9000 is stored as -28672.
        recomp::write_s16(rdram, p + pt::angles + 2 * i,
                          static_cast<int16_t>(absolute ? base : base + s16_at(rdram, parent + 2 * i)));
    }
    // Tubes pass false here, so bits 11 to 16 of their behaviour have no effect and cost no draws.
    // For other particles bits 11 to 13 vary the angles and bits 14 to 16 the spin.
    if (random) {
        for (uint32_t i = 0; i < 3; ++i) {
            if (random_flag(rdram, b, 11 + i)) {
                add_s16(rdram, p + pt::angles + 2 * i, draw(rdram, ctx, s16_at(rdram, b + beh::angle_ranges + 2 * i)));
            }
        }
    }
    // The spin is written in full before it is varied, because add_s16 works on what the record
    // already holds and a reused record holds an old spin. The spin draws come after all the angle
    // draws; merging the loops would change which random number each field receives.
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_s16(rdram, p + pt::spin + 2 * i, s16_at(rdram, b + beh::spin + 2 * i));
    }
    if (random) {
        for (uint32_t i = 0; i < 3; ++i) {
            if (random_flag(rdram, b, 14 + i)) {
                add_s16(rdram, p + pt::spin + 2 * i, draw(rdram, ctx, s16_at(rdram, b + beh::spin_ranges + 2 * i)));
            }
        }
    }
}

// Gravity from the Particle flags, and the speed of a particle moving forward.
void finish_motion(uint8_t* rdram, uint32_t p) {
    // Bits 4 to 6 of the flags pick one of eight floats. Flags of 0x30 give index 3, which is the
    // float 12 bytes into the table.
    const uint32_t flags = word(rdram, p + pt::flags);
    recomp::write_f32(rdram, p + pt::gravity, recomp::read_f32(rdram, pd::gravity_table + 4 * ((flags >> 4) & 7)));
    // For movement 5 the acceleration field holds the length of the start velocity instead. This
    // replaces the value setup_particle_position stored, so it has to run after both that function
    // and setup_particle_velocity.
    if (recomp::read_u8(rdram, p + pt::movement) == 5) {
        recomp::write_f32(rdram, p + pt::acceleration, length(read_vec(rdram, p + pt::velocity)));
    }
}

// Loads a ribbon's or tube's texture; returns it (0 when none or failed).
uint32_t load_strip_texture(uint8_t* rdram, recomp_context* ctx, uint32_t p, uint32_t table) {
    const uint32_t model = word(rdram, p + pt::model);
    const int32_t image = s16_at(rdram, table + tbl::image);
    uint32_t texture = 0;
    // An image of -1 means no texture is wanted, and the loader is not called.
    if (image != -1) {
        texture = recomp::call<uint32_t>(::load_texture, rdram, ctx, image);
    }
    // Stored even when it is 0. particle_deallocate frees whatever texture the model names, so an
    // old address left here from the record's previous use would be freed a second time.
    recomp::write_u32(rdram, model + mdl::texture, texture);
    if (texture != 0) {
        if ((recomp::read_u16(rdram, texture + tex::flags) & tex::flag_blend) != 0) {
            mark_translucent(rdram, p);
        }
        // Animation mode 2 starts at the end of the sequence. The texture's frame count has its
        // whole part in the high byte, so 0x0400 (four frames) minus 1 gives 0x03FF, the last
        // fraction of frame 3. This replaces the 0 the caller wrote, so the caller must set the
        // frame before calling.
        if ((word(rdram, p + pt::flags) & pt::flag_animation_mode) == 2) {
            recomp::write_s16(rdram, p + pt::frame,
                              static_cast<int16_t>(recomp::read_u16(rdram, texture + tex::frames) - 1));
        }
    }
    return texture;
}

// Where a behaviour keeps one thrown vector: the spawn offset (random bits 0 to 2) or
// the launch (bits 4 to 6).
struct ThrowFields {
    uint32_t distance;       // f32, thrown along -z
    uint32_t distance_range; // s32
    uint32_t k;              // the f64 scale of the distance's draw
    uint32_t angles;         // the emitter's s16 angles
    uint32_t angle_ranges;   // two s16 ranges of the first two angles
    unsigned first_bit;      // the distance's random bit; the two angles' are the next two
};

// The offsets have different bases: distance and the two range fields are added to the behaviour,
// angles to the emitter, and k is a full address in the game's data. A new entry must keep to that
// split, as throw_vector adds the bases itself.
constexpr ThrowFields spawn_offset{beh::spawn_distance, beh::spawn_distance_range,  pd::k_spawn_distance,
                                   em::position_angles, beh::position_angle_ranges, 0};
constexpr ThrowFields launch{beh::launch_speed,   beh::launch_speed_range,    pd::k_launch_speed,
                             em::velocity_angles, beh::velocity_angle_ranges, 4};

// Writes (0, 0, -distance) at d, turned by the emitter's angles. When either of the
// first two angles is varied, the varied pair (written at `pair`) turns it by yaw and
// pitch alone; otherwise `turn` does with the emitter's own angles. Draws: the
// distance, then the first angle, then the second, each only when its bit is set.
void throw_vector(uint8_t* rdram, recomp_context* ctx, uint32_t emitter, uint32_t b, const ThrowFields& f,
                  recomp_func_ptr turn, uint32_t d, uint32_t pair) {
    // The distance is negated before it is varied, so vary works around the negative value and its
    // result is stored as it comes.
    float dz = -recomp::read_f32(rdram, b + f.distance);
    if (random_flag(rdram, b, f.first_bit)) {
        dz = vary(rdram, ctx, dz, recomp::read_s32(rdram, b + f.distance_range), f.k);
    }
    // The vector is placed in rdram, not in a host variable, because the rotation functions take
    // addresses there and turn it in place.
    write_vec(rdram, d, {0.0f, 0.0f, dz});
    // Both bits are read before either draw, since one varied angle is enough to leave the direct
    // path. The undrawn angle then still takes the emitter's own value.
    const bool first_varied = random_flag(rdram, b, f.first_bit + 1);
    const bool second_varied = random_flag(rdram, b, f.first_bit + 2);
    if (!first_varied && !second_varied) {
        // Passes the address of the emitter's angles directly, so a full rotation such as the one
        // used for the spawn offset can also read the third angle. The varied path below builds
        // two angles and leaves the third out.
        recomp::call(turn, rdram, ctx, emitter + f.angles, d);
        return;
    }
    // Works on copies, so a random deviation affects this one particle and does not build up in
    // the emitter's angles.
    int32_t first = s16_at(rdram, emitter + f.angles);
    int32_t second = s16_at(rdram, emitter + f.angles + 2);
    if (first_varied) {
        first += draw(rdram, ctx, s16_at(rdram, b + f.angle_ranges));
    }
    if (second_varied) {
        second += draw(rdram, ctx, s16_at(rdram, b + f.angle_ranges + 2));
    }
    // Narrowing to 16 bits makes the varied angles wrap like other angles. The pair takes four
    // bytes, which the callers reserve directly behind the 12-byte vector.
    recomp::write_s16(rdram, pair, static_cast<int16_t>(first));
    recomp::write_s16(rdram, pair + 2, static_cast<int16_t>(second));
    recomp::call(::vec3f_rotate_py, rdram, ctx, pair, d);
}

} // namespace

// Finds a record for the requested kind, marks it used and returns its address through ctx. Every
// exit has to set a result, with 0 meaning that no record was taken.
RECOMP_FUNC void particle_allocate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("particle_allocate", game::vram::particle_allocate);
    const int32_t particle_kind = arg<int32_t>(ctx, 0);
    const auto pool = pool_of(particle_kind);
    // A kind may have no pool at all, or a pool whose base address is still 0. Both are refused
    // before the counters are read.
    if (!pool || word(rdram, pool->base) == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const int32_t in_use = recomp::read_s32(rdram, pool->in_use);
    const int32_t capacity = recomp::read_s32(rdram, pool->capacity);
    // One record is held back: a pool with a capacity of 40 refuses once 39 are in use. The
    // refusal is noted in the pool's full field, which is set here but not cleared here.
    if (in_use >= capacity - 1) {
        recomp::write_s32(rdram, pool->full, 1);
        set_result(ctx, uint32_t{0});
        return;
    }
    uint32_t record = word(rdram, pool->base);
    // The search has no end test. It stops because the check above leaves at least one free
    // record, which holds just as long as in_use equals the number of records whose kind is not
    // free. Code that changes one must change the other.
    while (s16_at(rdram, record + pt::kind) != kind::free) {
        record += pool->stride;
    }
    // Writing the kind is what claims the record. The model address is left alone, and the
    // non-sprite creators rely on it as they use the model already attached to the record.
    recomp::write_s16(rdram, record + pt::kind, static_cast<int16_t>(particle_kind));
    recomp::write_s32(rdram, pool->in_use, in_use + 1);
    recomp::write_s16(rdram, record + pt::marker, -1);
    set_result(ctx, record);
}

// Removes a tube segment from its emitter's ordered list and closes the gap. The list is an array
// of record addresses, and each segment also stores its own position in it, so both have to be
// kept in step.
RECOMP_FUNC void delete_point_particle_from_sequence(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("delete_point_particle_from_sequence",
                                       game::vram::delete_point_particle_from_sequence);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const uint32_t owner = word(rdram, p + pt::owner);
    if (owner == 0) {
        return;
    }
    // For tube emitters this byte is the length of the list. create_general_particle uses the same
    // byte to count particles between angle steps.
    const uint32_t count = recomp::read_u8(rdram, owner + em::position_counter);
    const uint32_t sequence = word(rdram, owner + em::sequence);
    const uint32_t index = recomp::read_u8(rdram, p + pt::index);
    // Confirms that the list really holds this segment at the index it claims.
    // create_point_particle does not set the index, so a segment given back before it joined the
    // list may carry an old one; without the comparison another segment could be removed in its
    // place.
    if (count == 0 || word(rdram, sequence + 4 * index) != p) {
        return;
    }
    recomp::write_u8(rdram, owner + em::position_counter, static_cast<uint8_t>(count - 1));
    // Moves each later entry down one place and rewrites its stored index. With four entries and
    // index 1, entries 2 and 3 move to 1 and 2; the old address in slot 3 stays but lies beyond
    // the new count of 3.
    for (uint32_t i = index; i < count - 1; ++i) {
        const uint32_t moved = word(rdram, sequence + 4 * (i + 1));
        recomp::write_u32(rdram, sequence + 4 * i, moved);
        recomp::write_u8(rdram, moved + pt::index, static_cast<uint8_t>(i));
    }
}

// Releases what the particle holds and puts its record back into the pool. The kind stored in the
// record selects the pool, so it must still be intact when this is called.
RECOMP_FUNC void particle_deallocate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("particle_deallocate", game::vram::particle_deallocate);
    const uint32_t p = arg<uint32_t>(ctx, 0);
    const int32_t particle_kind = s16_at(rdram, p + pt::kind);
    const auto pool = pool_of(particle_kind);
    // A record already marked free is ignored, so giving the same record back twice does not lower
    // the count twice.
    if (!pool || particle_kind == kind::free) {
        return;
    }
    const int32_t in_use = recomp::read_s32(rdram, pool->in_use);
    if (in_use <= 0) {
        return;
    }
    // A sprite particle's model field holds the loaded sprite itself, which is freed whole. It is
    // 0 when the load failed, and create_general_particle depends on that case being accepted
    // here.
    if (particle_kind == kind::sprite) {
        const uint32_t sprite = word(rdram, p + pt::model);
        if (sprite != 0) {
            recomp::call(::sprite_free, rdram, ctx, sprite);
        }
    } else {
        // A tube segment leaves its emitter's list before its record is marked free; otherwise the
        // list would go on naming a record that the next allocation may hand to something else.
        if (particle_kind == kind::point) {
            recomp::call(::delete_point_particle_from_sequence, rdram, ctx, p);
        }
        // For the other kinds just the texture is freed. The model belongs to the record and stays
        // with it for the next particle.
        const uint32_t texture = word(rdram, word(rdram, p + pt::model) + mdl::texture);
        if (texture != 0) {
            recomp::call(::tex_free, rdram, ctx, texture);
        }
    }
    // The count and the kind change together, which keeps particle_allocate's unbounded search
    // valid.
    recomp::write_s32(rdram, pool->in_use, in_use - 1);
    recomp::write_s16(rdram, p + pt::kind, kind::free);
}

// (particle, parent, emitter, behaviour): offset, acceleration and world position.
RECOMP_FUNC void setup_particle_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("setup_particle_position", game::vram::setup_particle_position);
    const auto [p, parent, emitter, b] = recomp::params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // The emitter stores its offset as whole s16 units, while the record needs floats for the
    // rotation and the sums that follow.
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_f32(rdram, p + pt::offset + 4 * i,
                          static_cast<float>(s16_at(rdram, emitter + em::offset + 2 * i)));
    }
    // The acceleration is drawn before the spawn offset, and that order fixes which random number
    // each receives.
    float acceleration = recomp::read_f32(rdram, b + beh::acceleration);
    if (random_flag(rdram, b, 19)) {
        acceleration =
            vary(rdram, ctx, acceleration, recomp::read_s32(rdram, b + beh::acceleration_range), pd::k_acceleration);
    }
    recomp::write_f32(rdram, p + pt::acceleration, acceleration);
    if ((word(rdram, b + beh::flags) & beh::flag_spawn_offset) != 0) {
        // Sixteen bytes of the game's stack: the vector at 0 to 11 and the varied angle pair at 12
        // to 15.
        const recomp::StackFrame frame(ctx, 16);
        const uint32_t d = frame.address(0);
        throw_vector(rdram, ctx, emitter, b, spawn_offset, ::vec3f_rotate, d, frame.address(12));
        const Vec3 o = read_vec(rdram, p + pt::offset);
        const Vec3 dv = read_vec(rdram, d);
        write_vec(rdram, p + pt::offset, {o.x + dv.x, o.y + dv.y, o.z + dv.z});
    }
    // With movement 4 the offset stays in the parent's own axes and just the position copied from
    // it is turned. For other movements the offset itself is turned first. The start position
    // comes out the same way in both cases; the difference is which form of the offset the record
    // keeps. The movement must therefore be filled in before this call.
    const bool relative = recomp::read_u8(rdram, p + pt::movement) == 4;
    if (!relative) {
        recomp::call(::vec3f_rotate, rdram, ctx, parent, p + pt::offset);
    }
    write_vec(rdram, p + pt::position, read_vec(rdram, p + pt::offset));
    if (relative) {
        recomp::call(::vec3f_rotate, rdram, ctx, parent, p + pt::position);
    }
    // The parent's position is added last, after the rotation, so that the offset turns about the
    // parent and not about the world origin.
    const Vec3 pos = read_vec(rdram, p + pt::position);
    const Vec3 base = read_vec(rdram, parent + obj::x_position);
    write_vec(rdram, p + pt::position, {pos.x + base.x, pos.y + base.y, pos.z + base.z});
}

// (particle, parent, emitter, behaviour): start velocity.
RECOMP_FUNC void setup_particle_velocity(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("setup_particle_velocity", game::vram::setup_particle_velocity);
    const auto [p, parent, emitter, b] = recomp::params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t flags = word(rdram, b + beh::flags);
    const uint32_t group = flags & beh::flag_velocity_group;
    float v[3] = {0.0f, 0.0f, 0.0f};
    // Without a velocity group the base stays at zero, but the random bits below still apply and
    // can give the particle a velocity around zero.
    if (group != 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            v[i] = recomp::read_f32(rdram, b + beh::base_velocity + 4 * i);
        }
    }
    constexpr uint32_t k[3] = {pd::k_velocity_x, pd::k_velocity_y, pd::k_velocity_z};
    // Bits 8 to 10 vary x, y and z in that order. This happens before the parent's velocity is
    // applied, so in the scaling group the random part is scaled as well.
    for (uint32_t i = 0; i < 3; ++i) {
        if (random_flag(rdram, b, 8 + i)) {
            v[i] = vary(rdram, ctx, v[i], recomp::read_s32(rdram, b + beh::base_velocity_ranges + 4 * i), k[i]);
        }
    }
    const Vec3 pv = read_vec(rdram, parent + obj::x_velocity);
    // The parent's velocity either multiplies the base component by component or is added to it.
    // In the scaling group a parent at rest gives zero here, leaving only the launch below.
    if (group == beh::velocity_scale_by_parent) {
        v[0] *= pv.x;
        v[1] *= pv.y;
        v[2] *= pv.z;
    } else if (group == beh::velocity_add_parent) {
        v[0] += pv.x;
        v[1] += pv.y;
        v[2] += pv.z;
    }
    if ((flags & beh::flag_launch) != 0) {
        const recomp::StackFrame frame(ctx, 16);
        const uint32_t d = frame.address(0);
        // The launch is turned first by the emitter's angles and then by the parent's, so it
        // follows the parent's heading. The base velocity gathered above is not turned.
        throw_vector(rdram, ctx, emitter, b, launch, ::vec3f_rotate_py, d, frame.address(12));
        recomp::call(::vec3f_rotate, rdram, ctx, parent, d);
        const Vec3 dv = read_vec(rdram, d);
        v[0] += dv.x;
        v[1] += dv.y;
        v[2] += dv.z;
    }
    write_vec(rdram, p + pt::velocity, {v[0], v[1], v[2]});
}

// (parent, emitter) -> a triangle, rectangle or sprite particle, or 0.
RECOMP_FUNC void create_general_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("create_general_particle", game::vram::create_general_particle);
    const uint32_t parent = arg<uint32_t>(ctx, 0);
    const uint32_t emitter = arg<uint32_t>(ctx, 1);
    const uint32_t table = emitter_table(rdram, emitter);
    const uint32_t b = word(rdram, emitter + em::behaviour);
    const int32_t particle_kind = recomp::read_u8(rdram, table + tbl::kind);
    // Ribbons and tubes have creators of their own, so they are refused before a record is taken
    // and nothing has to be undone.
    if (particle_kind == kind::line || particle_kind == kind::point) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t p = take(rdram, ctx, particle_kind);
    if (p == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    fill_common(rdram, p, parent, table);
    // A copy of the flags as filled from the table, used further down for the animation mode.
    // Later calls to mark_translucent do not show up in it.
    const uint32_t flags = word(rdram, p + pt::flags);
    const float factor = recomp::read_f32(rdram, table + tbl::size_factor);

    float scale = recomp::read_f32(rdram, b + beh::scale);
    if (random_flag(rdram, b, 17)) {
        scale = vary(rdram, ctx, scale, recomp::read_s32(rdram, b + beh::scale_range), pd::k_scale);
    }
    recomp::write_f32(rdram, p + pt::scale, scale * factor);
    float scale_velocity = recomp::read_f32(rdram, b + beh::scale_velocity);
    if (random_flag(rdram, b, 18)) {
        scale_velocity = vary(rdram, ctx, scale_velocity, recomp::read_s32(rdram, b + beh::scale_velocity_range),
                              pd::k_scale_velocity);
    }
    // With this flag the growth rate follows the parent's speed times a constant and the table's
    // size factor is left out. A parent at rest then gives a particle that does not grow.
    if ((word(rdram, b + beh::flags) & beh::flag_speed_growth) != 0) {
        scale_velocity = scale_velocity * length(read_vec(rdram, parent + obj::x_velocity)) *
                         recomp::read_f32(rdram, pd::speed_growth);
    } else {
        scale_velocity = scale_velocity * factor;
    }
    recomp::write_f32(rdram, p + pt::scale_velocity, scale_velocity);

    const int32_t spread = recomp::read_u16(rdram, table + tbl::life_spread);
    // The sum is narrowed to 16 bits at once, so the opacity step below divides by the same life
    // that the record stores.
    const int32_t life = static_cast<int16_t>(s16_at(rdram, table + tbl::life) + draw(rdram, ctx, spread));
    recomp::write_s16(rdram, p + pt::life, static_cast<int16_t>(life));
    clear_spare(rdram, p);

    const uint32_t override_colour = word(rdram, pd::colour_override);
    const uint32_t cycle = word(rdram, b + beh::colour_cycle);
    // A nonzero override wins over both other sources, and the emitter's colour key does not
    // advance for this particle. A cycle address of 0xFFFFFFFF means the behaviour has none, so
    // the table's colour is used.
    if (override_colour != 0) {
        recomp::write_u32(rdram, p + pt::colour, override_colour);
    } else if (cycle == 0xFFFFFFFF) {
        copy_colour(rdram, p + pt::colour, table + tbl::colour);
    } else {
        copy_colour(rdram, p + pt::colour, next_cycle_key(rdram, emitter, cycle));
    }
    // Bits 20 to 23 vary the four colour bytes, whichever source they came from. The result is cut
    // to a byte and wraps: 250 plus a draw of 10 becomes 4.
    for (uint32_t i = 0; i < 4; ++i) {
        if (random_flag(rdram, b, 20 + i)) {
            const int32_t r = recomp::read_u8(rdram, b + beh::colour_ranges + i);
            recomp::write_u8(rdram, p + pt::colour + i,
                             static_cast<uint8_t>(recomp::read_u8(rdram, p + pt::colour + i) + draw(rdram, ctx, r)));
        }
    }

    const int32_t delay = s16_at(rdram, table + tbl::fade_delay);
    const int32_t opacity_scale = recomp::read_s32(rdram, pd::opacity_scale);
    const int32_t start = recomp::read_u8(rdram, table + tbl::start_opacity);
    const int32_t end = recomp::read_u8(rdram, table + tbl::end_opacity);
    recomp::write_s16(rdram, p + pt::fade_delay, static_cast<int16_t>(delay));
    // Opacity is kept scaled up so that small steps do not vanish in integer arithmetic. With a
    // scale of 256 a start of 255 is stored as 65280, which needs the unsigned 16-bit field.
    recomp::write_u16(rdram, p + pt::opacity, static_cast<uint16_t>(opacity_scale * start));
    if (start != 255) {
        mark_translucent(rdram, p);
    }
    recomp::write_s16(rdram, p + pt::opacity_step,
                      static_cast<int16_t>(opacity_step(opacity_scale * (end - start), life, delay)));
    recomp::write_s16(rdram, p + pt::frame_speed, s16_at(rdram, table + tbl::frame_speed));

    const int32_t image = s16_at(rdram, table + tbl::image);
    const uint32_t model = word(rdram, p + pt::model);
    uint32_t loaded = 0;
    uint32_t texture = 0;
    int32_t frames = 0;
    // A sprite load replaces the model field, while triangles and rectangles keep their model and
    // store the texture inside it. The sprite's blend flag is read from the first texture in its
    // list.
    if (particle_kind == kind::sprite) {
        loaded = recomp::call<uint32_t>(::tex_load_sprite, rdram, ctx, image, 0);
        recomp::write_u32(rdram, p + pt::model, loaded);
        if (loaded != 0) {
            texture = word(rdram, word(rdram, loaded + spr::textures));
            frames = s16_at(rdram, loaded + spr::frame_count);
        }
    } else {
        loaded = recomp::call<uint32_t>(::load_texture, rdram, ctx, image);
        recomp::write_u32(rdram, model + mdl::texture, loaded);
        texture = loaded;
        if (loaded != 0) {
            // The whole number of frames is in the high byte, so 0x0400 means four.
            frames = recomp::read_u16(rdram, texture + tex::frames) >> 8;
        }
    }
    if (loaded != 0) {
        if ((recomp::read_u16(rdram, texture + tex::flags) & tex::flag_blend) != 0) {
            mark_translucent(rdram, p);
        }
        const bool mode2 = (flags & pt::flag_animation_mode) == 2;
        int32_t frame = 0;
        // The frame has its whole part in the high byte. A random start picks frame 0 to frames -
        // 1, and mode 2 sets the low byte to 0xFF so that it begins at the end of that frame.
        // Without the random start, mode 2 with four frames gives 4 * 256 - 1 = 1023, the end of
        // the last one.
        if ((word(rdram, b + beh::flags) & beh::flag_random_frame) != 0) {
            frame = recomp::call<int32_t>(::rand_range, rdram, ctx, 0, frames - 1) * 256;
            if (mode2) {
                frame |= 0xFF;
            }
        } else if (mode2) {
            frame = frames * 256 - 1;
        }
        recomp::write_s16(rdram, p + pt::frame, static_cast<int16_t>(frame));
        // These calls receive nothing but the particle, so the texture and the frame must already
        // be in the record.
        if (particle_kind == kind::triangle) {
            recomp::call(::set_triangle_texture_coords, rdram, ctx, p);
        } else if (particle_kind == kind::rectangle) {
            recomp::call(::set_rectangle_texture_coords, rdram, ctx, p);
        }
    }

    // The order of these four calls matters. The first three draw random numbers in turn, and
    // finish_motion needs the finished velocity and may replace the acceleration set by the first.
    recomp::call(::setup_particle_position, rdram, ctx, p, parent, emitter, b);
    set_angles_and_spin(rdram, ctx, p, parent, b, true);
    recomp::call(::setup_particle_velocity, rdram, ctx, p, parent, emitter, b);
    finish_motion(rdram, p);

    const uint32_t bflags = word(rdram, b + beh::flags);
    // The emitter's angles step after this particle has used them, so the change shows from the
    // next one on. With a step count of 3 the counter goes 1, 2 and then back to 0 as the angles
    // move.
    if ((bflags & beh::flag_step_position) != 0) {
        const int32_t count = recomp::read_u8(rdram, emitter + em::position_counter) + 1;
        const int32_t every = s16_at(rdram, b + beh::position_step_count);
        if (count >= every) {
            add_s16(rdram, emitter + em::position_angles, s16_at(rdram, b + beh::position_steps));
            add_s16(rdram, emitter + em::position_angles + 2, s16_at(rdram, b + beh::position_steps + 2));
            add_s16(rdram, emitter + em::position_angles + 4, s16_at(rdram, b + beh::position_angles + 4));
            recomp::write_u8(rdram, emitter + em::position_counter, static_cast<uint8_t>(count - every));
        } else {
            recomp::write_u8(rdram, emitter + em::position_counter, static_cast<uint8_t>(count));
        }
    }
    // The launch angles have their own counter and interval, so they can step at a different rate
    // from the spawn angles.
    if ((bflags & beh::flag_step_velocity) != 0) {
        const int32_t count = recomp::read_u8(rdram, emitter + em::velocity_counter) + 1;
        const int32_t every = s16_at(rdram, b + beh::velocity_step_count);
        if (count >= every) {
            for (uint32_t i = 0; i < 3; ++i) {
                add_s16(rdram, emitter + em::velocity_angles + 2 * i, s16_at(rdram, b + beh::velocity_steps + 2 * i));
            }
            recomp::write_u8(rdram, emitter + em::velocity_counter, static_cast<uint8_t>(count - every));
        } else {
            recomp::write_u8(rdram, emitter + em::velocity_counter, static_cast<uint8_t>(count));
        }
    }
    // Catches a sprite whose load failed. A triangle or rectangle without a texture is still
    // returned, since its model is present. By now the random draws and the emitter's steps have
    // been made and they are not undone.
    if (word(rdram, p + pt::model) == 0) {
        recomp::call(::particle_deallocate, rdram, ctx, p);
        set_result(ctx, uint32_t{0});
        return;
    }
    set_result(ctx, p);
}

// (parent, emitter) -> a ribbon segment, or 0.
RECOMP_FUNC void create_line_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("create_line_particle", game::vram::create_line_particle);
    const uint32_t parent = arg<uint32_t>(ctx, 0);
    const uint32_t emitter = arg<uint32_t>(ctx, 1);
    const uint32_t table = emitter_table(rdram, emitter);
    const uint32_t b = word(rdram, emitter + em::behaviour);
    // The kind is tested before taking, so a table of another kind gives 0 without using up a
    // record.
    const uint32_t p = recomp::read_u8(rdram, table + tbl::kind) == kind::line ? take(rdram, ctx, kind::line) : 0;
    if (p == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    fill_common(rdram, p, parent, table);
    // Ribbons keep their emitter's address in the four bytes that hold the acceleration in other
    // particles. They must not go through setup_particle_position or finish_motion, which would
    // write a float over it.
    recomp::write_u32(rdram, p + pt::acceleration, emitter);
    fixed_scale(rdram, p, table, b);
    clear_spare(rdram, p);
    // No draw is made for a ribbon's life; its table uses the life_spread field for the width axis
    // instead.
    const int32_t life = s16_at(rdram, table + tbl::life);
    recomp::write_s16(rdram, p + pt::life, static_cast<int16_t>(life));
    const uint32_t override_colour = word(rdram, pd::colour_override);
    // The override is copied from its own address byte by byte, giving the same four bytes as a
    // word write. The alpha from the table then replaces whatever alpha came with the colour.
    copy_colour(rdram, p + pt::colour, override_colour != 0 ? pd::colour_override : table + tbl::colour);
    recomp::write_u8(rdram, p + pt::alpha, recomp::read_u8(rdram, table + tbl::alpha));

    const int32_t delay = s16_at(rdram, table + tbl::fade_delay);
    const int32_t start = recomp::read_u8(rdram, table + tbl::start_opacity);
    const int32_t end = recomp::read_u8(rdram, table + tbl::end_opacity);
    recomp::write_s16(rdram, p + pt::fade_delay, static_cast<int16_t>(delay));
    recomp::write_u16(rdram, p + pt::opacity, static_cast<uint16_t>(start * 256));
    if (start != 255) {
        mark_translucent(rdram, p);
    }
    recomp::write_s16(rdram, p + pt::opacity_step,
                      static_cast<int16_t>(opacity_step((end - start) * 256, life, delay)));

    // Computes the emitter's place in the world and keeps it in the emitter: its own offset,
    // turned by the parent's angles, plus the parent's position. The rotation works in place, so
    // the offset has to be converted and stored first.
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_f32(rdram, emitter + em::world_position + 4 * i,
                          static_cast<float>(s16_at(rdram, emitter + em::offset + 2 * i)));
    }
    recomp::call(::vec3f_rotate, rdram, ctx, parent, emitter + em::world_position);
    const Vec3 e = read_vec(rdram, emitter + em::world_position);
    const Vec3 base = read_vec(rdram, parent + obj::x_position);
    write_vec(rdram, emitter + em::world_position, {e.x + base.x, e.y + base.y, e.z + base.z});

    recomp::write_u8(rdram, p + pt::build_state, 0);
    // The top six bits of the 16-bit field carry the axis: 0x0800 >> 10 gives 2.
    recomp::write_u8(rdram, p + pt::width_axis,
                     static_cast<uint8_t>(recomp::read_u16(rdram, table + tbl::life_spread) >> 10));
    recomp::write_s16(rdram, p + pt::frame, 0);
    recomp::write_s16(rdram, p + pt::frame_speed, s16_at(rdram, table + tbl::frame_speed));
    // The result is not needed here, because a ribbon without a texture is still returned. The
    // frame is set to 0 above since this call may replace it.
    load_strip_texture(rdram, ctx, p, table);

    // The model's first vertex is placed at the emitter's world position. Vertices hold whole
    // numbers, and the fraction is cut toward zero: -2.7 becomes -2.
    const uint32_t v0 = word(rdram, word(rdram, p + pt::model) + mdl::vertices);
    const Vec3 w = read_vec(rdram, emitter + em::world_position);
    recomp::write_s16(rdram, v0 + vtx::x, static_cast<int16_t>(do_trunc_w_s(w.x)));
    recomp::write_s16(rdram, v0 + vtx::y, static_cast<int16_t>(do_trunc_w_s(w.y)));
    recomp::write_s16(rdram, v0 + vtx::z, static_cast<int16_t>(do_trunc_w_s(w.z)));
    const uint32_t cycle = word(rdram, b + beh::colour_cycle);
    // With a colour cycle the vertex takes the next key, and the key advances even while a colour
    // override is active. Otherwise it takes the colour just stored in the particle.
    const uint32_t colour = cycle != 0xFFFFFFFF ? next_cycle_key(rdram, emitter, cycle) : p + pt::colour;
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_u8(rdram, v0 + vtx::red + i, recomp::read_u8(rdram, colour + i));
    }
    recomp::write_u8(rdram, v0 + vtx::alpha, recomp::read_u8(rdram, emitter + em::position_counter));
    // The record's position is the parent's, without the emitter's offset; the vertex above
    // already includes that offset.
    write_vec(rdram, p + pt::position, base);
    recomp::write_s16(rdram, emitter + em::timer, 0);
    set_result(ctx, p);
}

// (parent, emitter) -> a tube segment, or 0.
RECOMP_FUNC void create_point_particle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("create_point_particle", game::vram::create_point_particle);
    const uint32_t parent = arg<uint32_t>(ctx, 0);
    const uint32_t emitter = arg<uint32_t>(ctx, 1);
    const uint32_t table = emitter_table(rdram, emitter);
    const uint32_t b = word(rdram, emitter + em::behaviour);
    const uint32_t p = recomp::read_u8(rdram, table + tbl::kind) == kind::point ? take(rdram, ctx, kind::point) : 0;
    if (p == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    fill_common(rdram, p, parent, table);
    // Set before anything can give the record back, because particle_deallocate follows this
    // address to the emitter's list and a reused record may still name an earlier owner.
    recomp::write_u32(rdram, p + pt::owner, emitter);
    fixed_scale(rdram, p, table, b);
    clear_spare(rdram, p);
    const int32_t life = s16_at(rdram, table + tbl::life);
    recomp::write_s16(rdram, p + pt::life, static_cast<int16_t>(life));
    copy_colour(rdram, p + pt::colour, table + tbl::colour);
    const int32_t delay = s16_at(rdram, table + tbl::fade_delay);
    recomp::write_s16(rdram, p + pt::fade_delay, static_cast<int16_t>(delay));

    const int32_t start = recomp::read_u8(rdram, table + tbl::start_opacity);
    const int32_t end = recomp::read_u8(rdram, table + tbl::end_opacity);
    // An emitter in this state supplies the opacity itself through its timer field, already in the
    // scaled form, so it is not multiplied by 256.
    const bool own = (recomp::read_u16(rdram, emitter + em::state) & em::state_own_opacity) != 0;
    const int32_t opacity = own ? recomp::read_u16(rdram, emitter + em::timer) : start * 256;
    recomp::write_u16(rdram, p + pt::opacity, static_cast<uint16_t>(opacity));
    if (start != 255) {
        mark_translucent(rdram, p);
    }
    // The step starts from the opacity actually stored, not from the table's start value. An
    // emitter opacity of 32768 fading to 0 with life 40 and delay 8 gives -32768 / 32 = -1024.
    recomp::write_s16(rdram, p + pt::opacity_step,
                      static_cast<int16_t>(opacity_step(end * 256 - opacity, life, delay)));

    recomp::call(::setup_particle_position, rdram, ctx, p, parent, emitter, b);
    // With false the tube takes the behaviour's angles and spin exactly, while the position and
    // velocity setup around it can still draw.
    set_angles_and_spin(rdram, ctx, p, parent, b, false);
    recomp::call(::setup_particle_velocity, rdram, ctx, p, parent, emitter, b);
    finish_motion(rdram, p);
    const uint32_t bflags = word(rdram, b + beh::flags);
    // Tubes step their angles after each segment with no interval, and just the first two angles
    // of each set.
    if ((bflags & beh::flag_step_position) != 0) {
        add_s16(rdram, emitter + em::point_position_angles, s16_at(rdram, b + beh::position_steps));
        add_s16(rdram, emitter + em::point_position_angles + 2, s16_at(rdram, b + beh::position_steps + 2));
    }
    if ((bflags & beh::flag_step_velocity) != 0) {
        add_s16(rdram, emitter + em::point_velocity_angles, s16_at(rdram, b + beh::velocity_steps));
        add_s16(rdram, emitter + em::point_velocity_angles + 2, s16_at(rdram, b + beh::velocity_steps + 2));
    }
    recomp::write_s16(rdram, p + pt::frame, 0);
    recomp::write_s16(rdram, p + pt::frame_speed, s16_at(rdram, table + tbl::frame_speed));
    const uint32_t texture = load_strip_texture(rdram, ctx, p, table);
    recomp::write_u8(rdram, p + pt::half, 0);
    recomp::write_u8(rdram, p + pt::mesh_built, 0);
    // Unlike a ribbon, a tube without a texture is given back. It has not been entered in the
    // emitter's list here, and the check in delete_point_particle_from_sequence leaves the list
    // alone unless the entry at its index is this record. The angle steps above remain in effect.
    if (texture == 0) {
        recomp::call(::particle_deallocate, rdram, ctx, p);
        set_result(ctx, uint32_t{0});
        return;
    }
    set_result(ctx, p);
}
