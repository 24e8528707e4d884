// Float and fixed-point matrices and vector rotations. FloatMtx: 16 floats, row-major,
// points are row vectors ((x, y, z, 1) * M), translation in row 3. FixedMtx: the same
// elements as s32 in 15.16. The console display-list matrix holds the integer halves
// of all 16 elements at bytes 0-31 and their fraction halves at 32-63.
//
// Float expressions keep the grouping the game's code has: every result below is
// bit-exact only with these groupings and single-precision steps.
#include <cstdint>
#include <utility>

#include "fixed_vector.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_f32;
using recomp::write_f32;

namespace {

// ObjTransform fields.
constexpr uint32_t transform_yaw = 0;
// The three angles are s16 values in which 65,536 is a full turn, so 0x4000 is a quarter turn and
// an angle wraps without any range check.
constexpr uint32_t transform_pitch = 2;
constexpr uint32_t transform_roll = 4;
// A single f32 that applies to all three axes; nothing here reads the two bytes before it.
constexpr uint32_t transform_scale = 8;
// First of three consecutive f32 (x at 12, y at 16, z at 20).
constexpr uint32_t transform_x = 12;

// Byte offset of an element, 16 bytes to a row: element(3, 1) is 52, the y translation. FloatMtx
// and FixedMtx both have 4-byte elements, so it serves for either.
constexpr uint32_t element(uint32_t row, uint32_t col) { return 16 * row + 4 * col; }

float mf(const uint8_t* rdram, uint32_t m, uint32_t row, uint32_t col) {
    return read_f32(rdram, m + element(row, col));
}
void set_mf(uint8_t* rdram, uint32_t m, uint32_t row, uint32_t col, float v) {
    write_f32(rdram, m + element(row, col), v);
}

// The four values arrive already computed, so a caller may derive them from the very row it is
// replacing.
void set_row(uint8_t* rdram, uint32_t m, uint32_t row, float a, float b, float c, float d) {
    set_mf(rdram, m, row, 0, a);
    set_mf(rdram, m, row, 1, b);
    set_mf(rdram, m, row, 2, c);
    set_mf(rdram, m, row, 3, d);
}

// An all-zero word is +0.0f, so clearing by integer writes gives a valid float matrix. The
// builders that call it then fill in only their nonzero elements.
void zero_matrix(uint8_t* rdram, uint32_t m) {
    for (uint32_t i = 0; i < 16; ++i) {
        recomp::write_u32(rdram, m + 4 * i, 0);
    }
}

// Sine and cosine of an angle as the matrix builders use them: the interpolated
// 65,536-scaled table values times 2^-16.
struct SinCos {
    float s;
    float c;
};

// A negative angle reaches the table routines sign-extended, which is harmless: they look only at
// the low 16 bits, so -0x4000 and 0xC000 give the same sine.
SinCos fixed_sincos(uint8_t* rdram, recomp_context* ctx, int16_t angle) {
    const int32_t s = recomp::call<int32_t>(static_0_80070A70, rdram, ctx, angle);
    const int32_t c = recomp::call<int32_t>(coss_s16, rdram, ctx, angle);
    constexpr float scale = 1.0f / 65536.0f;
    // For example, a table result of 32,768 becomes 0.5. The factor is a power of two, so the
    // multiplication adds no rounding.
    return {CVT_S_W(s) * scale, CVT_S_W(c) * scale};
}

// Same scaling, but done inside sins_f and coss_f. The braces matter: a braced list is evaluated
// left to right, which keeps the sine call ahead of the cosine call.
SinCos float_sincos(uint8_t* rdram, recomp_context* ctx, int16_t angle) {
    return {recomp::call<float>(sins_f, rdram, ctx, angle), recomp::call<float>(coss_f, rdram, ctx, angle)};
}

struct Angles {
    SinCos yaw, pitch, roll;
};

// Loads the three angles before the first table call, then makes six calls through ctx. The
// results are held in named locals to pin the call order.
Angles transform_angles(uint8_t* rdram, recomp_context* ctx, uint32_t t) {
    const int16_t yaw = recomp::read_s16(rdram, t + transform_yaw);
    const int16_t pitch = recomp::read_s16(rdram, t + transform_pitch);
    const int16_t roll = recomp::read_s16(rdram, t + transform_roll);
    // Yaw, then pitch, then roll, sine before cosine, as the game asks for them.
    const SinCos y = fixed_sincos(rdram, ctx, yaw);
    const SinCos p = fixed_sincos(rdram, ctx, pitch);
    const SinCos r = fixed_sincos(rdram, ctx, roll);
    return {y, p, r};
}

// The counterpart of transform_angles for a bare angle vector: yaw, pitch and roll as s16 at
// offsets 0, 2 and 4, the order an ObjTransform starts with.
Angles vector_angles(uint8_t* rdram, recomp_context* ctx, uint32_t angles) {
    const SinCos y = float_sincos(rdram, ctx, recomp::read_s16(rdram, angles + 0));
    const SinCos p = float_sincos(rdram, ctx, recomp::read_s16(rdram, angles + 2));
    const SinCos r = float_sincos(rdram, ctx, recomp::read_s16(rdram, angles + 4));
    return {y, p, r};
}

// A copy held outside rdram, so the rotations can work on it in steps and game memory changes only
// at the final write_vec3f.
struct Vec3 {
    float x, y, z;
};

Vec3 read_vec3f(const uint8_t* rdram, uint32_t v) {
    return {read_f32(rdram, v), read_f32(rdram, v + 4), read_f32(rdram, v + 8)};
}
void write_vec3f(uint8_t* rdram, uint32_t v, Vec3 value) {
    write_f32(rdram, v, value.x);
    write_f32(rdram, v + 4, value.y);
    write_f32(rdram, v + 8, value.z);
}

// The three plane rotations.
void rotate_xy(Vec3& v, SinCos a) {
    // Both new components are computed from the old pair before either is stored; updating v.x
    // first would feed the turned x into y. A quarter turn (s = 1, c = 0) takes (1, 0) to (0, 1),
    // so +X goes to +Y.
    const float x = v.x * a.c - v.y * a.s;
    const float y = v.y * a.c + v.x * a.s;
    v.x = x, v.y = y;
}
void rotate_yz(Vec3& v, SinCos a) {
    // A quarter turn takes +Y to +Z, and +Z to -Y; this is why a positive pitch gives the forward
    // vector a negative y.
    const float y = v.y * a.c - v.z * a.s;
    const float z = v.z * a.c + v.y * a.s;
    v.y = y, v.z = z;
}
void rotate_xz(Vec3& v, SinCos a) {
    // The signs are the other way round from the two rotations above: a quarter turn takes +Z to
    // +X, and +X to -Z.
    const float x = v.x * a.c + v.z * a.s;
    const float z = v.z * a.c - v.x * a.s;
    v.x = x, v.z = z;
}

} // namespace

// Model matrix of an ObjTransform: roll, then pitch, then yaw, scale, translation.
RECOMP_FUNC void mtxf_from_transform(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_from_transform", game::vram::mtxf_from_transform);
    const uint32_t out = arg<uint32_t>(ctx, 0);
    const uint32_t t = arg<uint32_t>(ctx, 1);
    // All angles and the scale are read before the first write, but the position is read after
    // rows 0 to 2 are stored, so out must not overlap the transform.
    const auto [yaw, pitch, roll] = transform_angles(rdram, ctx, t);
    const float sy = yaw.s, cy = yaw.c, sp = pitch.s, cp = pitch.c, sr = roll.s, cr = roll.c;
    const float s = read_f32(rdram, t + transform_scale);
    // Each row is the image of one axis under rotate_xy(roll), rotate_yz(pitch), rotate_xz(yaw),
    // times the scale. Row 0, for instance, starts as (1, 0, 0), becomes (cr, sr, 0), then (cr, sr
    // * cp, sr * sp), and the yaw step gives the three terms written here.
    set_row(rdram, out, 0, (sp * sy * sr + cr * cy) * s, sr * cp * s, (sp * cy * sr - cr * sy) * s, 0.0f);
    set_row(rdram, out, 1, (sp * sy * cr - sr * cy) * s, cr * cp * s, (sp * cy * cr + sr * sy) * s, 0.0f);
    set_row(rdram, out, 2, cp * sy * s, -(s * sp), cp * cy * s, 0.0f);
    for (uint32_t c = 0; c < 3; ++c) {
        // The position is copied as raw words, so its bits arrive unchanged, and the scale does
        // not touch it.
        recomp::write_u32(rdram, out + element(3, c), recomp::read_u32(rdram, t + transform_x + 4 * c));
    }
    set_mf(rdram, out, 3, 3, 1.0f);
}

// Inverse rotation of an ObjTransform (scale ignored); row 3 is the transform's
// position taken through the new rotation. Callers pass a negated position for the
// full inverse.
RECOMP_FUNC void mtxf_from_inverse_transform(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_from_inverse_transform", game::vram::mtxf_from_inverse_transform);
    const uint32_t out = arg<uint32_t>(ctx, 0);
    const uint32_t t = arg<uint32_t>(ctx, 1);
    const auto [yaw, pitch, roll] = transform_angles(rdram, ctx, t);
    const float sy = yaw.s, cy = yaw.c, sp = pitch.s, cp = pitch.c, sr = roll.s, cr = roll.c;
    // The rows are the axes turned by yaw first, then pitch, then roll, with the angles as given:
    // the order of vec3f_rotate_ypr. The result therefore undoes the rotation of
    // mtxf_from_transform when the angles, like the position, come in negated.
    const float m00 = cr * cy - sp * sr * sy, m01 = sp * cr * sy + cy * sr, m02 = -(cp * sy);
    const float m10 = -(sr * cp), m11 = cp * cr, m12 = sp;
    const float m20 = sp * sr * cy + sy * cr, m21 = sy * sr - sp * cr * cy, m22 = cy * cp;
    set_row(rdram, out, 0, m00, m01, m02, 0.0f);
    set_row(rdram, out, 1, m10, m11, m12, 0.0f);
    set_row(rdram, out, 2, m20, m21, m22, 0.0f);
    // With this row a point p ends up at (p + position) * rotation: the offset is applied before
    // the turn. The position is read after rows 0 to 2 are written, so out must not overlap the
    // transform.
    const auto [x, y, z] = read_vec3f(rdram, t + transform_x);
    set_row(rdram, out, 3, x * m00 + y * m10 + z * m20, x * m01 + y * m11 + z * m21, x * m02 + y * m12 + z * m22, 1.0f);
}

// Looks up the transform's sines and cosines but only sets the last column.
RECOMP_FUNC void func_80070058(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80070058", game::vram::func_80070058);
    const uint32_t out = arg<uint32_t>(ctx, 0);
    const uint32_t t = arg<uint32_t>(ctx, 1);
    (void)transform_angles(rdram, ctx, t);
    // The other twelve elements keep whatever the caller had in them.
    set_mf(rdram, out, 0, 3, 0.0f);
    set_mf(rdram, out, 1, 3, 0.0f);
    set_mf(rdram, out, 2, 3, 0.0f);
    set_mf(rdram, out, 3, 3, 1.0f);
}

// A turn in the XY plane with no translation. sx scales the whole matrix and sy is a further
// factor on element (1, 1) alone: at s = 0, c = 1 with sx = 2 and sy = 0.5 the diagonal is 2, 1,
// 2, 1.
RECOMP_FUNC void mtxf_billboard(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_billboard", game::vram::mtxf_billboard);
    const auto [out, angle, sx, sy] = recomp::params<uint32_t, int16_t, float, float>(rdram, ctx);
    const SinCos a = float_sincos(rdram, ctx, angle);
    set_row(rdram, out, 0, a.c * sx, a.s * sx, 0.0f, 0.0f);
    set_row(rdram, out, 1, -(a.s * sx), sy * (a.c * sx), 0.0f, 0.0f);
    set_row(rdram, out, 2, 0.0f, 0.0f, sx, 0.0f);
    set_row(rdram, out, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

RECOMP_FUNC void mtxf_from_translation(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_from_translation", game::vram::mtxf_from_translation);
    const auto [out, x, y, z] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    zero_matrix(rdram, out);
    for (uint32_t i = 0; i < 4; ++i) {
        set_mf(rdram, out, i, i, 1.0f);
    }
    set_mf(rdram, out, 3, 0, x);
    set_mf(rdram, out, 3, 1, y);
    set_mf(rdram, out, 3, 2, z);
}

RECOMP_FUNC void mtxf_from_scale(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_from_scale", game::vram::mtxf_from_scale);
    const auto [out, sx, sy, sz] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    zero_matrix(rdram, out);
    set_mf(rdram, out, 0, 0, sx);
    set_mf(rdram, out, 1, 1, sy);
    set_mf(rdram, out, 2, 2, sz);
    set_mf(rdram, out, 3, 3, 1.0f);
}

// Scales row 1, the image of the Y axis, in place. This acts as a Y scale applied to points before
// the matrix; the translation stays as it was.
RECOMP_FUNC void mtxf_scale_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_scale_y", game::vram::mtxf_scale_y);
    const auto [m, s] = recomp::params<uint32_t, float>(rdram, ctx);
    for (uint32_t c = 0; c < 3; ++c) {
        set_mf(rdram, m, 1, c, mf(rdram, m, 1, c) * s);
    }
}

// Moves the origin d units along the matrix's own Y axis, not the world's. If row 1 is (0, 2, 0)
// and d is 3, the y translation grows by 6, so calling mtxf_scale_y first changes the distance.
RECOMP_FUNC void mtxf_translate_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_translate_y", game::vram::mtxf_translate_y);
    const auto [m, d] = recomp::params<uint32_t, float>(rdram, ctx);
    for (uint32_t c = 0; c < 3; ++c) {
        set_mf(rdram, m, 3, c, mf(rdram, m, 3, c) + d * mf(rdram, m, 1, c));
    }
}

// out = A * B, one row at a time: a row is written after its inputs are read, so out
// may be A (but not B).
RECOMP_FUNC void mtxf_mul(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_mul", game::vram::mtxf_mul);
    // With row vectors the product applies A to a point first and B second.
    const uint32_t a = arg<uint32_t>(ctx, 0);
    const uint32_t b = arg<uint32_t>(ctx, 1);
    const uint32_t out = arg<uint32_t>(ctx, 2);
    for (uint32_t i = 0; i < 4; ++i) {
        const float a0 = mf(rdram, a, i, 0), a1 = mf(rdram, a, i, 1), a2 = mf(rdram, a, i, 2), a3 = mf(rdram, a, i, 3);
        float row[4];
        for (uint32_t j = 0; j < 4; ++j) {
            // The middle two products are summed first, then the outer two, then both sums. Float
            // addition is not associative, so a plain left-to-right sum can differ in the last
            // bit.
            row[j] = (a1 * mf(rdram, b, 1, j) + a2 * mf(rdram, b, 2, j)) +
                     (a0 * mf(rdram, b, 0, j) + a3 * mf(rdram, b, 3, j));
        }
        set_row(rdram, out, i, row[0], row[1], row[2], row[3]);
    }
}

// Transforms the point (x, y, z) and stores the three results through the
// addresses passed on the stack.
RECOMP_FUNC void mtxf_transform_point(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_transform_point", game::vram::mtxf_transform_point);
    const auto [m, x, y, z, ox, oy, oz] =
        recomp::params<uint32_t, float, float, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // The point comes in by value, so these addresses may be where the caller keeps x, y and z.
    // They must not lie inside the matrix, which is still being read after the first result is
    // stored.
    const uint32_t outs[3] = {ox, oy, oz};
    for (uint32_t c = 0; c < 3; ++c) {
        // The point's w is taken as 1 and column 3 is never read, so there is no perspective
        // divide.
        write_f32(rdram, outs[c],
                  ((x * mf(rdram, m, 0, c) + y * mf(rdram, m, 1, c)) + z * mf(rdram, m, 2, c)) + mf(rdram, m, 3, c));
    }
}

// Leaves out row 3, so translation has no effect, and does not normalize: any scale in the matrix
// carries into the result. All three results are complete before the write, so out may equal in.
RECOMP_FUNC void mtxf_transform_dir(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_transform_dir", game::vram::mtxf_transform_dir);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    const uint32_t in = arg<uint32_t>(ctx, 1);
    const uint32_t out = arg<uint32_t>(ctx, 2);
    const auto [x, y, z] = read_vec3f(rdram, in);
    float r[3];
    for (uint32_t c = 0; c < 3; ++c) {
        r[c] = (x * mf(rdram, m, 0, c) + y * mf(rdram, m, 1, c)) + z * mf(rdram, m, 2, c);
    }
    write_vec3f(rdram, out, {r[0], r[1], r[2]});
}

namespace {

// FixedMtx times an s16 vector in 32-bit wrapping arithmetic; the new components are
// bits 16-31 of each sum.
void fixed_transform(uint8_t* rdram, uint32_t m, uint32_t v, bool translate) {
    int32_t in[3], sum[3];
    game::fixed::read_vec3s(rdram, v, in);
    game::fixed::rotation_sums(game::fixed::read_rotation(rdram, m), in, sum);
    for (uint32_t c = 0; c < 3; ++c) {
        if (translate) {
            // Translation joins before the shift so that fractions can carry: a sum of 0x8000 plus
            // a translation of 0x8000 gives 1, where shifting each on its own would give 0.
            sum[c] = mips::add32(sum[c], recomp::read_s32(rdram, m + element(3, c)));
        }
        // The arithmetic shift rounds down, not toward zero: a sum of -0x8000, minus one half,
        // becomes -1.
        sum[c] = mips::sra32(sum[c], 16);
    }
    // The result replaces the input vector.
    game::fixed::write_vec3s(rdram, v, sum);
}

} // namespace

RECOMP_FUNC void mtxs_transform_point(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxs_transform_point", game::vram::mtxs_transform_point);
    fixed_transform(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), true);
}

RECOMP_FUNC void mtxs_transform_dir(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxs_transform_dir", game::vram::mtxs_transform_dir);
    fixed_transform(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1), false);
}

// To the display-list matrix, each element rounded to nearest in the current
// (console default: ties to even) rounding mode.
RECOMP_FUNC void mtxf_to_mtx(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_to_mtx", game::vram::mtxf_to_mtx);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    const uint32_t out = arg<uint32_t>(ctx, 1);
    for (uint32_t k = 0; k < 16; ++k) {
        // 1.5 becomes 0x00018000, split into 0x0001 and 0x8000; -0.25 becomes 0xFFFFC000, split
        // into 0xFFFF and 0xC000. The high half alone carries the sign. The first pass already
        // writes at out + 32, so out must not overlap m.
        const uint32_t fixed = static_cast<uint32_t>(do_cvt_w_s(read_f32(rdram, m + 4 * k) * 65536.0f));
        recomp::write_u16(rdram, out + 2 * k, static_cast<uint16_t>(fixed >> 16));
        recomp::write_u16(rdram, out + 32 + 2 * k, static_cast<uint16_t>(fixed));
    }
}

// To a FixedMtx, each element truncated toward zero.
RECOMP_FUNC void mtxf_to_mtxs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtxf_to_mtxs", game::vram::mtxf_to_mtxs);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    const uint32_t out = arg<uint32_t>(ctx, 1);
    for (uint32_t k = 0; k < 16; ++k) {
        // A product of 2.75 is stored as 2, where mtxf_to_mtx would store 3. Each element is read
        // before the same offset is written, so out may equal m.
        recomp::write_s32(rdram, out + 4 * k, do_trunc_w_s(read_f32(rdram, m + 4 * k) * 65536.0f));
    }
}

namespace {

// Undoes the split of mtxf_to_mtx without loss. Both halves are read unsigned, since a
// sign-extended low half would overwrite the high one in the OR. The buffers must be separate: the
// first output word would cover the second integer half.
void join_halves(uint8_t* rdram, uint32_t mtx, uint32_t out) {
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t high = recomp::read_u16(rdram, mtx + 2 * k);
        const uint32_t low = recomp::read_u16(rdram, mtx + 32 + 2 * k);
        recomp::write_u32(rdram, out + 4 * k, (high << 16) | low);
    }
}

} // namespace

RECOMP_FUNC void mtx_to_mtxs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_to_mtxs", game::vram::mtx_to_mtxs);
    join_halves(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}

// Does the same work as mtx_to_mtxs; the two remain separate entry points, each tracked under its
// own name.
RECOMP_FUNC void mtx_to_mtxs_2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mtx_to_mtxs_2", game::vram::mtx_to_mtxs_2);
    join_halves(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}

// Roll, then pitch, then yaw (the model-matrix order).
RECOMP_FUNC void vec3f_rotate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vec3f_rotate", game::vram::vec3f_rotate);
    const uint32_t angles = arg<uint32_t>(ctx, 0);
    const uint32_t v = arg<uint32_t>(ctx, 1);
    const auto [yaw, pitch, roll] = vector_angles(rdram, ctx, angles);
    Vec3 value = read_vec3f(rdram, v);
    // The order is significant, as plane rotations do not commute. It gives the same turn as rows
    // 0 to 2 of mtxf_from_transform at scale 1.
    rotate_xy(value, roll);
    rotate_yz(value, pitch);
    rotate_xz(value, yaw);
    write_vec3f(rdram, v, value);
}

// Yaw, then pitch, then roll.
RECOMP_FUNC void vec3f_rotate_ypr(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vec3f_rotate_ypr", game::vram::vec3f_rotate_ypr);
    const uint32_t angles = arg<uint32_t>(ctx, 0);
    const uint32_t v = arg<uint32_t>(ctx, 1);
    const auto [yaw, pitch, roll] = vector_angles(rdram, ctx, angles);
    Vec3 value = read_vec3f(rdram, v);
    // The reverse order of vec3f_rotate, so calling it with the three angles negated undoes that
    // rotation, apart from rounding.
    rotate_xz(value, yaw);
    rotate_yz(value, pitch);
    rotate_xy(value, roll);
    write_vec3f(rdram, v, value);
}

// The forward vector of length z for a pitch and yaw.
RECOMP_FUNC void vec3f_rotate_py(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vec3f_rotate_py", game::vram::vec3f_rotate_py);
    const uint32_t angles = arg<uint32_t>(ctx, 0);
    const uint32_t v = arg<uint32_t>(ctx, 1);
    const SinCos yaw = float_sincos(rdram, ctx, recomp::read_s16(rdram, angles + 0));
    const SinCos pitch = float_sincos(rdram, ctx, recomp::read_s16(rdram, angles + 2));
    // Only z is used as input; x and y are ignored and overwritten. Roll is not looked up because
    // it cannot move a vector that lies on the Z axis.
    const float z = read_f32(rdram, v + 8);
    // rotate_yz followed by rotate_xz on (0, 0, z), written out: the pitch gives y = -z * sin and
    // z * cos, and the yaw spreads the latter over x and z.
    write_vec3f(rdram, v, {z * pitch.c * yaw.s, -(z * pitch.s), z * pitch.c * yaw.c});
}

// Integer rotation: XY by the angle at offset 0, YZ by offset 2, XZ by offset 4,
// each step kept as its 32-bit result shifted right by 16.
RECOMP_FUNC void vec3s_rotate_rpy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vec3s_rotate_rpy", game::vram::vec3s_rotate_rpy);
    const uint32_t angles = arg<uint32_t>(ctx, 0);
    const uint32_t v = arg<uint32_t>(ctx, 1);
    // The angle layout here is the reverse of the float routines: those take the XY angle from
    // offset 4 and the XZ angle from offset 0, so one angle vector does not mean the same turn to
    // both.
    int32_t x = recomp::read_s16(rdram, v), y = recomp::read_s16(rdram, v + 2), z = recomp::read_s16(rdram, v + 4);
    const auto sincos = [&](uint32_t offset) {
        const int16_t angle = recomp::read_s16(rdram, angles + offset);
        // Raw table values scaled by 65,536, which the shift by 16 in each step takes out again.
        return std::pair{recomp::call<int32_t>(static_0_80070A70, rdram, ctx, angle),
                         recomp::call<int32_t>(coss_s16, rdram, ctx, angle)};
    };
    using mips::add32, mips::sub32, mips::mul32, mips::sra32;
    {
        const auto [s, c] = sincos(0);
        // Each step drops its fraction, rounding down, before the next begins, so merging the
        // steps would change results. With x = 0, y = 3 and s = c = 46,341 the products are
        // 139,023: nx is -3 and ny is 2.
        const int32_t nx = sra32(sub32(mul32(x, c), mul32(y, s)), 16);
        const int32_t ny = sra32(add32(mul32(y, c), mul32(x, s)), 16);
        x = nx, y = ny;
    }
    {
        const auto [s, c] = sincos(2);
        // Uses the y already turned and shifted by the XY step. A sum wraps once a turned
        // component reaches 32,768, which flips its sign.
        const int32_t ny = sra32(sub32(mul32(y, c), mul32(z, s)), 16);
        const int32_t nz = sra32(add32(mul32(z, c), mul32(y, s)), 16);
        y = ny, z = nz;
    }
    {
        const auto [s, c] = sincos(4);
        const int32_t nx = sra32(add32(mul32(x, c), mul32(z, s)), 16);
        const int32_t nz = sra32(sub32(mul32(z, c), mul32(x, s)), 16);
        x = nx, z = nz;
    }
    // Each component has been through a 32-bit shift by 16, so it already fits an s16 and the
    // casts lose nothing.
    recomp::write_s16(rdram, v, static_cast<int16_t>(x));
    recomp::write_s16(rdram, v + 2, static_cast<int16_t>(y));
    recomp::write_s16(rdram, v + 4, static_cast<int16_t>(z));
}

// Reflects v about the 4.12 normal n; the result goes to the three s16 after v.
RECOMP_FUNC void vec3s_reflect(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vec3s_reflect", game::vram::vec3s_reflect);
    const uint32_t v = arg<uint32_t>(ctx, 0);
    const uint32_t n = arg<uint32_t>(ctx, 1);
    // Both inputs are copied out before anything is stored. In 4.12 a normal component of 4,096
    // stands for 1.0.
    int32_t vi[3], ni[3], out[3];
    game::fixed::read_vec3s(rdram, v, vi);
    game::fixed::read_vec3s(rdram, n, ni);
    game::fixed::reflect(vi, ni, out);
    // v itself stays unchanged, and its buffer needs 12 bytes: the input and then the result.
    game::fixed::write_vec3s(rdram, v + 6, out);
}
