// Float and fixed-point matrices and vector rotations. Float results are checked
// bit for bit against the documented groupings, written out here in plain floats.
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "test_support/game_tables.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace {

// The buffers lie 0x100 bytes apart, so a 64-byte matrix in one cannot reach the next.
constexpr uint32_t mtx_a = 0x80100000;
constexpr uint32_t mtx_b = 0x80100100;
constexpr uint32_t mtx_out = 0x80100200;
constexpr uint32_t transform = 0x80100300;
constexpr uint32_t vec = 0x80100400;
constexpr uint32_t angles = 0x80100500;

// Tests write their inputs to emulated memory, call a routine by address and compare the result
// with the same arithmetic done in host floats. Sines and cosines come from the fixture's table
// helpers, so both sides share the table's error and can be compared exactly.
class MatrixTest : public game_test::TablesTest {
protected:
    // Matrices are row-major: a row takes 16 bytes, and the translation sits in row 3.
    float m(uint32_t base, int row, int col) const { return f32(base + 16 * row + 4 * col); }

    // Three s16 angles fill the first 6 bytes. Offset 6 is left unwritten, and the floats start at
    // the aligned offset 8 with the scale, followed by the position.
    void set_transform(int16_t yaw, int16_t pitch, int16_t roll, float scale, float x, float y, float z) {
        recomp::write_s16(rdram(), transform + 0, yaw);
        recomp::write_s16(rdram(), transform + 2, pitch);
        recomp::write_s16(rdram(), transform + 4, roll);
        set_f32(transform + 8, scale);
        set_f32(transform + 12, x);
        set_f32(transform + 16, y);
        set_f32(transform + 20, z);
    }
    void set_angles(int16_t a0, int16_t a1, int16_t a2) {
        recomp::write_s16(rdram(), angles, a0);
        recomp::write_s16(rdram(), angles + 2, a1);
        recomp::write_s16(rdram(), angles + 4, a2);
    }
    // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 are equal as floats
    // but differ here, so an expected sign of zero matters.
    void expect_row(uint32_t base, int row, float a, float b, float c, float d) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::bit_cast<uint32_t>(m(base, row, 0)), std::bit_cast<uint32_t>(a));
        EXPECT_EQ(std::bit_cast<uint32_t>(m(base, row, 1)), std::bit_cast<uint32_t>(b));
        EXPECT_EQ(std::bit_cast<uint32_t>(m(base, row, 2)), std::bit_cast<uint32_t>(c));
        EXPECT_EQ(std::bit_cast<uint32_t>(m(base, row, 3)), std::bit_cast<uint32_t>(d));
    }
    void set_vec(float x, float y, float z) {
        set_f32(vec, x);
        set_f32(vec + 4, y);
        set_f32(vec + 8, z);
    }
};

// The last column is deliberately not 0, 0, 0, 1. A routine that wrongly reads, changes or skips
// that column then gives a different result.
const float matrix_a[16] = {1.5f,  -2.0f, 0.25f, 3.0f,  0.1f,  0.2f,  0.3f,   0.4f,
                            -7.0f, 1.0f,  2.5f,  -0.5f, 10.0f, 20.0f, -30.0f, 1.0f};
const float matrix_b[16] = {0.3f,  1.7f, -2.2f, 0.0f, 4.0f,  -0.6f, 0.9f, 0.0f,
                            0.05f, 0.8f, 1.1f,  0.0f, -3.0f, 6.5f,  2.0f, 1.0f};

// Reference product with a fixed order of additions: the two middle terms first, then the two
// outer ones, then both sums. Float addition is not associative, so regrouping can change the last
// bit and fail the exact comparison.
void product(const float (&a)[16], const float (&b)[16], float (&out)[16]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[4 * i + j] =
                (a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j]) + (a[4 * i + 0] * b[j] + a[4 * i + 3] * b[12 + j]);
        }
    }
}

TEST_F(MatrixTest, FromTransformAtZeroAnglesIsProductsOfTableCosines) {
    set_transform(0, 0, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    call(mtxf_from_transform, mtx_out, transform);
    // The expected values keep their sine terms instead of dropping them as zero, and the cosine
    // is the table's value just below 1.0.
    const float c = fcos(0), s = fsin(0);
    EXPECT_EQ(m(mtx_out, 0, 0), (s * s * s + c * c) * 1.0f);
    EXPECT_EQ(m(mtx_out, 1, 1), c * c * 1.0f);
    EXPECT_EQ(m(mtx_out, 2, 2), c * c * 1.0f);
    EXPECT_EQ(m(mtx_out, 2, 1), -(1.0f * s));
    EXPECT_NE(c, 1.0f); // the table's quarter wave stops short of 1.0
}

TEST_F(MatrixTest, FromTransformGroupsAsWritten) {
    set_transform(0x1234, -0x0F00, 0x7777, 2.5f, -1.25f, 3.0e7f, std::bit_cast<float>(0x7FC01234u));
    call(mtxf_from_transform, mtx_out, transform);
    // Angles are read as unsigned 16-bit turns, so -0x0F00 is looked up as 0xF100.
    const float sy = fsin(0x1234), cy = fcos(0x1234), sp = fsin(0xF100), cp = fcos(0xF100);
    const float sr = fsin(0x7777), cr = fcos(0x7777), s = 2.5f;
    expect_row(mtx_out, 0, (sp * sy * sr + cr * cy) * s, sr * cp * s, (sp * cy * sr - cr * sy) * s, 0.0f);
    expect_row(mtx_out, 1, (sp * sy * cr - sr * cy) * s, cr * cp * s, (sp * cy * cr + sr * sy) * s, 0.0f);
    expect_row(mtx_out, 2, cp * sy * s, -(s * sp), cp * cy * s, 0.0f);
    // The position is copied bit for bit, a NaN payload included.
    EXPECT_EQ(recomp::read_u32(rdram(), mtx_out + 56), 0x7FC01234u);
    EXPECT_EQ(m(mtx_out, 3, 0), -1.25f);
    EXPECT_EQ(m(mtx_out, 3, 3), 1.0f);
}

TEST_F(MatrixTest, FromInverseTransform) {
    // The scale of 9 appears in no expected value, so a routine that applied it would fail.
    set_transform(0x2000, 0x0800, -0x3000, 9.0f, 4.0f, -2.0f, 0.5f);
    call(mtxf_from_inverse_transform, mtx_out, transform);
    const float sy = fsin(0x2000), cy = fcos(0x2000), sp = fsin(0x0800), cp = fcos(0x0800);
    const float sr = fsin(0xD000), cr = fcos(0xD000);
    const float m00 = cr * cy - sp * sr * sy, m01 = sp * cr * sy + cy * sr, m02 = -(cp * sy);
    const float m10 = -(sr * cp), m11 = cp * cr, m12 = sp;
    const float m20 = sp * sr * cy + sy * cr, m21 = sy * sr - sp * cr * cy, m22 = cy * cp;
    expect_row(mtx_out, 0, m00, m01, m02, 0.0f);
    expect_row(mtx_out, 1, m10, m11, m12, 0.0f);
    expect_row(mtx_out, 2, m20, m21, m22, 0.0f);
    // The last row is the position run through the rotation rows above, with its sign kept as
    // given. For column 0 that is 4 * m00 - 2 * m10 + 0.5 * m20.
    expect_row(mtx_out, 3, 4.0f * m00 + -2.0f * m10 + 0.5f * m20, 4.0f * m01 + -2.0f * m11 + 0.5f * m21,
               4.0f * m02 + -2.0f * m12 + 0.5f * m22, 1.0f);
}

TEST_F(MatrixTest, PartialTransformSetsOnlyTheLastColumn) {
    // Starting from a filled matrix shows what the call leaves alone: the first three columns must
    // come back unchanged, and the 3.0, 0.4 and -0.5 in the last column must become zero.
    set_matrix(mtx_out, matrix_a);
    set_transform(0x1000, 0x2000, 0x3000, 1.0f, 0, 0, 0);
    call(func_80070058, mtx_out, transform);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m(mtx_out, r, c), matrix_a[4 * r + c]);
        }
    }
    EXPECT_EQ(m(mtx_out, 0, 3), 0.0f);
    EXPECT_EQ(m(mtx_out, 1, 3), 0.0f);
    EXPECT_EQ(m(mtx_out, 2, 3), 0.0f);
    EXPECT_EQ(m(mtx_out, 3, 3), 1.0f);
}

TEST_F(MatrixTest, BillboardTranslationAndScale) {
    set_matrix(mtx_out, matrix_a);
    // The first factor scales the three diagonal entries and both sine terms. The second one
    // multiplies just row 1, column 1, after the scale: 3 * (cos * 2).
    call(mtxf_billboard, mtx_out, 0x1800, 2.0f, 3.0f);
    const float s = fsin(0x1800), c = fcos(0x1800);
    expect_row(mtx_out, 0, c * 2.0f, s * 2.0f, 0, 0);
    expect_row(mtx_out, 1, -(s * 2.0f), 3.0f * (c * 2.0f), 0, 0);
    expect_row(mtx_out, 2, 0, 0, 2.0f, 0);
    expect_row(mtx_out, 3, 0, 0, 0, 1.0f);

    // The matrix is refilled before the next builder runs. Otherwise zeros left by the previous
    // call could hide an entry that this one fails to write.
    set_matrix(mtx_out, matrix_a);
    call(mtxf_from_translation, mtx_out, 1.0f, -2.0f, 3.5f);
    expect_row(mtx_out, 0, 1, 0, 0, 0);
    expect_row(mtx_out, 1, 0, 1, 0, 0);
    expect_row(mtx_out, 2, 0, 0, 1, 0);
    expect_row(mtx_out, 3, 1.0f, -2.0f, 3.5f, 1);

    set_matrix(mtx_out, matrix_a);
    call(mtxf_from_scale, mtx_out, 2.0f, 4.0f, 8.0f);
    expect_row(mtx_out, 0, 2, 0, 0, 0);
    expect_row(mtx_out, 1, 0, 4, 0, 0);
    expect_row(mtx_out, 2, 0, 0, 8, 0);
    expect_row(mtx_out, 3, 0, 0, 0, 1);
}

TEST_F(MatrixTest, ScaleAndTranslateAlongY) {
    set_matrix(mtx_out, matrix_a);
    call(mtxf_scale_y, mtx_out, 3.0f);
    // The fourth element of the row is not scaled and stays 0.4.
    expect_row(mtx_out, 1, 0.1f * 3.0f, 0.2f * 3.0f, 0.3f * 3.0f, 0.4f);
    set_matrix(mtx_out, matrix_a);
    call(mtxf_translate_y, mtx_out, 0.7f);
    // Row 1 times 0.7 is added to row 3, which moves the origin along the matrix's own y axis. The
    // fourth element stays 1.0 and does not become 1.28, and row 1 itself is not changed.
    expect_row(mtx_out, 3, 10.0f + 0.7f * 0.1f, 20.0f + 0.7f * 0.2f, -30.0f + 0.7f * 0.3f, 1.0f);
    expect_row(mtx_out, 1, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST_F(MatrixTest, MultiplyAndAliasing) {
    float expected[16];
    product(matrix_a, matrix_b, expected);
    set_matrix(mtx_a, matrix_a);
    set_matrix(mtx_b, matrix_b);
    call(mtxf_mul, mtx_a, mtx_b, mtx_out);
    for (int r = 0; r < 4; ++r) {
        expect_row(mtx_out, r, expected[4 * r], expected[4 * r + 1], expected[4 * r + 2], expected[4 * r + 3]);
    }
    // Out may be A: each row is written after it is read.
    call(mtxf_mul, mtx_a, mtx_b, mtx_a);
    for (int r = 0; r < 4; ++r) {
        expect_row(mtx_a, r, expected[4 * r], expected[4 * r + 1], expected[4 * r + 2], expected[4 * r + 3]);
    }
    // Out = B overwrites B's rows while later rows still need them.
    set_matrix(mtx_a, matrix_a);
    call(mtxf_mul, mtx_a, mtx_b, mtx_b);
    // Row 0 is right because B was still intact when it was computed. Row 1 then reads the new row
    // 0 in place of B's, and the test pins that result down: a version that buffered the whole
    // product would fail the inequality below.
    expect_row(mtx_b, 0, expected[0], expected[1], expected[2], expected[3]);
    EXPECT_NE(m(mtx_b, 1, 0), expected[4]);
}

TEST_F(MatrixTest, TransformPointAndDirection) {
    set_matrix(mtx_a, matrix_a);
    constexpr uint32_t outs = 0x80100600;
    // The y and z results go to swapped addresses, offset 8 and offset 4. This shows that the
    // three output pointers are used separately and not as one vector.
    call(mtxf_transform_point, mtx_a, 2.0f, -3.0f, 0.5f, outs, outs + 8, outs + 4);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // The translation is added last, after x, y and z have been summed in that order.
        const float expected =
            ((2.0f * matrix_a[c] + -3.0f * matrix_a[4 + c]) + 0.5f * matrix_a[8 + c]) + matrix_a[12 + c];
        const uint32_t at[] = {outs, outs + 8, outs + 4};
        EXPECT_EQ(f32(at[c]), expected);
    }
    set_vec(2.0f, -3.0f, 0.5f);
    call(mtxf_transform_dir, mtx_a, vec, vec); // in place works: inputs are read first
    for (int c = 0; c < 3; ++c) {
        // Same sum as for a point but without row 3, since a direction has no position.
        EXPECT_EQ(f32(vec + 4 * c), (2.0f * matrix_a[c] + -3.0f * matrix_a[4 + c]) + 0.5f * matrix_a[8 + c]);
    }
}

TEST_F(MatrixTest, FixedTransforms) {
    // The value 0x10000 stands for 1.0 in 16.16 fixed point, so this matrix must return the vector
    // unchanged, up to the largest s16.
    const int32_t identity[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_s32(rdram(), mtx_a + 4 * k, identity[k]);
    }
    const int16_t v[3] = {1234, -5678, 32767};
    for (int c = 0; c < 3; ++c) {
        recomp::write_s16(rdram(), vec + 2 * c, v[c]);
    }
    call(mtxs_transform_point, mtx_a, vec);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(recomp::read_s16(rdram(), vec + 2 * c), v[c]);
    }
    // Translation (1.5, -0.5, 0) and a swap of x and y: all outputs use the inputs.
    const int32_t swap[16] = {0, 0x10000, 0, 0, 0x10000, 0, 0, 0, 0, 0, 0x20000, 0, 0x18000, -0x8000, 0, 0x10000};
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_s32(rdram(), mtx_a + 4 * k, swap[k]);
    }
    recomp::write_s16(rdram(), vec, 10);
    recomp::write_s16(rdram(), vec + 2, 20);
    recomp::write_s16(rdram(), vec + 4, 30000);
    call(mtxs_transform_point, mtx_a, vec);
    EXPECT_EQ(recomp::read_s16(rdram(), vec), 21);        // 20 + 1.5, floored
    EXPECT_EQ(recomp::read_s16(rdram(), vec + 2), 9);     // 10 - 0.5, floored
    EXPECT_EQ(recomp::read_s16(rdram(), vec + 4), -5536); // 60000 wraps into s16
    // The point call overwrote the vector in place, so x and y are set again. The direction call
    // then gives the bare swap, 20 and 10, without the 1.5 and -0.5.
    recomp::write_s16(rdram(), vec, 10);
    recomp::write_s16(rdram(), vec + 2, 20);
    call(mtxs_transform_dir, mtx_a, vec);
    EXPECT_EQ(recomp::read_s16(rdram(), vec), 20);
    EXPECT_EQ(recomp::read_s16(rdram(), vec + 2), 10);
}

TEST_F(MatrixTest, ConversionsToFixedPoint) {
    struct Case {
        float value;
        uint16_t integer, fraction; // display-list halves, rounded
        int32_t truncated;          // FixedMtx word
    };
    // The two formats round differently. 1.5 * 65536 is 0x18000 in both, but -1.00001 becomes
    // -65537 (halves 0xFFFE and 0xFFFF) when rounded to nearest and -65536 when cut off towards
    // zero.
    const Case cases[] = {
        {1.5f, 0x0001, 0x8000, 0x18000},
        {-1.5f, 0xFFFE, 0x8000, -0x18000},
        {-1.00001f, 0xFFFE, 0xFFFF, -65536}, // -65536.66: rounds to -65537
        {0.5f / 65536.0f, 0, 0, 0},          // tie to even: 0
        {1.5f / 65536.0f, 0, 2, 1},          // tie to even: 2
        {-2.5f / 65536.0f, 0xFFFF, 0xFFFE, -2},
        {32767.99f, 0x7FFF, 0xFD80, 0x7FFFFD80}, // 32767.990234375 exactly
    };
    // The cases fill elements 0 to 6, and the other nine stay zero.
    float matrix[16] = {};
    for (size_t k = 0; k < std::size(cases); ++k) {
        matrix[k] = cases[k].value;
    }
    set_matrix(mtx_a, matrix);
    call(mtxf_to_mtx, mtx_a, mtx_out);
    call(mtxf_to_mtxs, mtx_a, mtx_b);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].value);
        // The display-list format keeps its sixteen integer halves in the first 32 bytes and the
        // matching fractions in the next 32, so element k is split between offsets 2k and 32 + 2k.
        EXPECT_EQ(recomp::read_u16(rdram(), mtx_out + 2 * static_cast<uint32_t>(k)), cases[k].integer);
        EXPECT_EQ(recomp::read_u16(rdram(), mtx_out + 32 + 2 * static_cast<uint32_t>(k)), cases[k].fraction);
        EXPECT_EQ(recomp::read_s32(rdram(), mtx_b + 4 * static_cast<uint32_t>(k)), cases[k].truncated);
    }
    // Integer halves pair up big-endian in the words: element 0 in the high half.
    EXPECT_EQ(recomp::read_u32(rdram(), mtx_out), 0x0001FFFEu);
    // Joining the halves replaces the directly converted words in mtx_b. Element 4 now reads 2,
    // where direct conversion gave 1, because the earlier rounding is kept.
    call(mtx_to_mtxs, mtx_out, mtx_b);
    EXPECT_EQ(recomp::read_s32(rdram(), mtx_b), 0x18000);
    EXPECT_EQ(recomp::read_s32(rdram(), mtx_b + 4), -0x18000);
    EXPECT_EQ(recomp::read_s32(rdram(), mtx_b + 16), 2);
    // The second variant must produce the same sixteen words as the first, so its output is
    // compared with that result and not with literals.
    call(mtx_to_mtxs_2, mtx_out, mtx_a);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(recomp::read_u32(rdram(), mtx_a + 4 * k), recomp::read_u32(rdram(), mtx_b + 4 * k));
    }
}

TEST_F(MatrixTest, FloatVectorRotations) {
    const int16_t yaw = 0x1000, pitch = -0x2345, roll = 0x0ABC;
    // The pitch of -0x2345 is looked up as its unsigned form, 0xDCBB.
    const float sy = fsin(0x1000), cy = fcos(0x1000), sp = fsin(0xDCBB), cp = fcos(0xDCBB);
    const float sr = fsin(0x0ABC), cr = fcos(0x0ABC);
    set_angles(yaw, pitch, roll);

    // Roll (XY), pitch (YZ), yaw (XZ).
    float x = 1.0f, y = 2.0f, z = -3.0f, t;
    // The new x waits in t until y has been computed, because y still needs the old x. The two
    // steps below use t in the same way.
    t = x * cr - y * sr, y = y * cr + x * sr, x = t;
    t = y * cp - z * sp, z = z * cp + y * sp, y = t;
    t = x * cy + z * sy, z = z * cy - x * sy, x = t;
    set_vec(1.0f, 2.0f, -3.0f);
    call(vec3f_rotate, angles, vec);
    EXPECT_EQ(f32(vec), x);
    EXPECT_EQ(f32(vec + 4), y);
    EXPECT_EQ(f32(vec + 8), z);

    x = 1.0f, y = 2.0f, z = -3.0f;
    // Same three turns in reverse order: yaw, pitch, roll. Rotations do not commute, so the steps
    // must not be rearranged.
    t = x * cy + z * sy, z = z * cy - x * sy, x = t;
    t = y * cp - z * sp, z = z * cp + y * sp, y = t;
    t = x * cr - y * sr, y = y * cr + x * sr, x = t;
    set_vec(1.0f, 2.0f, -3.0f);
    call(vec3f_rotate_ypr, angles, vec);
    EXPECT_EQ(f32(vec), x);
    EXPECT_EQ(f32(vec + 4), y);
    EXPECT_EQ(f32(vec + 8), z);

    // The 99 and 98 must have no effect: the expected result uses z alone, as if the vector were
    // (0, 0, 5).
    set_vec(99.0f, 98.0f, 5.0f);
    call(vec3f_rotate_py, angles, vec);
    EXPECT_EQ(f32(vec), 5.0f * cp * sy);
    EXPECT_EQ(f32(vec + 4), -(5.0f * sp));
    EXPECT_EQ(f32(vec + 8), 5.0f * cp * cy);
}

TEST_F(MatrixTest, IntegerRotation) {
    // The angle slots are used the other way round from vec3f_rotate: the first one turns XY and
    // the third one turns XZ.
    set_angles(0x4000, 0, 0x1000);
    recomp::write_s16(rdram(), vec, 1000);
    recomp::write_s16(rdram(), vec + 2, -2000);
    recomp::write_s16(rdram(), vec + 4, 300);
    call(vec3s_rotate_rpy, angles, vec);
    int32_t x = 1000, y = -2000, z = 300, t;
    // Cosine is the sine a quarter turn further on, hence 0x8000 for the angle 0x4000.
    int32_t s = isin(0x4000), c = isin(0x8000);
    // The shift floors the value after every turn, so the small losses add up. The reference must
    // shift at the same points to match exactly.
    t = (x * c - y * s) >> 16, y = (y * c + x * s) >> 16, x = t;
    s = isin(0), c = isin(0x4000);
    t = (y * c - z * s) >> 16, z = (z * c + y * s) >> 16, y = t;
    s = isin(0x1000), c = isin(0x5000);
    t = (x * c + z * s) >> 16, z = (z * c - x * s) >> 16, x = t;
    EXPECT_EQ(recomp::read_s16(rdram(), vec), x);
    EXPECT_EQ(recomp::read_s16(rdram(), vec + 2), y);
    EXPECT_EQ(recomp::read_s16(rdram(), vec + 4), z);
    EXPECT_NEAR(x, 1961, 5); // (1999, 998, 299) turned about Y by an eighth of a half turn
}

TEST_F(MatrixTest, Reflect) {
    struct Case {
        int16_t v[3], n[3], out[3];
    };
    // The result is the normal's contribution minus the input. A zero normal contributes nothing,
    // so 300 becomes -300, while 4096 along the vector's own axis adds half of it back: 500 - 1000
    // = -500.
    const Case cases[] = {
        {{1000, 0, 0}, {4096, 0, 0}, {-500, 0, 0}},
        {{0, 100, 0}, {0, 4096, 0}, {0, -50, 0}},
        {{300, -200, 50}, {0, 0, 0}, {-300, 200, -50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v[0]);
        for (uint32_t i = 0; i < 3; ++i) {
            recomp::write_s16(rdram(), vec + 2 * i, c.v[i]);
            recomp::write_s16(rdram(), angles + 2 * i, c.n[i]);
        }
        call(vec3s_reflect, vec, angles);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(recomp::read_s16(rdram(), vec + 2 * i), c.v[i]); // input kept
            // The result is written directly behind the 6-byte input, so the caller must leave
            // room for a second vector there.
            EXPECT_EQ(recomp::read_s16(rdram(), vec + 6 + 2 * i), c.out[i]);
        }
    }
}

} // namespace
