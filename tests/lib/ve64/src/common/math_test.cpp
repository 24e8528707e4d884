/*
 * Checks the matrix, vector and quaternion helpers against values that can be worked out by hand.
 * Vectors are rows multiplied from the left, so translation sits in row 3 and in mul(a, b) the
 * matrix a applies first. The later tests form a chain: a matrix is decomposed into rotation,
 * scale, skew, translation and perspective, recomposed to show that nothing was lost, and finally
 * two decomposed transforms are blended. Exact comparison is used where the floats come out
 * exactly, and a tolerance elsewhere.
 */
#include "common/ve64_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace VE64;

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "row " << r << " column " << c;
        }
    }
}

// Places a 3x3 rotation in the upper left of a 4x4 matrix; the zero last column and the 1 in the
// corner keep it affine.
float4x4 fromRotation(const float3x3& r) {
    return {float4(r[0], 0.0f), float4(r[1], 0.0f), float4(r[2], 0.0f), float4(0.0f, 0.0f, 0.0f, 1.0f)};
}

TEST(RendererMath, PseudoRandomIsASeededLinearCongruence) {
    uint32_t state = 0;
    const float first = pseudoRandom(state);
    EXPECT_EQ(state, 1013904223u);
    // The result is the low 24 bits of the new state divided by 2^24, here 7271263 / 16777216,
    // about 0.433. A float holds 24 bits exactly, so even the largest value stays below 1.
    EXPECT_EQ(first, static_cast<float>(1013904223u % 16777216u) / 16777216.0f);
    uint32_t again = 0;
    EXPECT_EQ(pseudoRandom(again), first);
    for (int i = 0; i < 1000; i++) {
        const float v = pseudoRandom(state);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

TEST(RendererMath, BarycentricsAtTheCorners) {
    const float2 a(1, 1), b(5, 2), c(2, 6);
    // The pair holds the weights of b and c; the weight of a is what remains to 1, which is why a
    // itself gives (0, 0).
    EXPECT_EQ(barycentricCoordinates(a, a, b, c), float2(0, 0));
    EXPECT_EQ(barycentricCoordinates(b, a, b, c), float2(1, 0));
    EXPECT_EQ(barycentricCoordinates(c, a, b, c), float2(0, 1));
    const float2 mid = barycentricCoordinates((a + b + c) / 3.0f, a, b, c);
    EXPECT_NEAR(mid.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(mid.y, 1.0f / 3.0f, 1e-6f);
}

TEST(RendererMath, Predicates) {
    float4x4 m = float4x4::identity();
    EXPECT_TRUE(isMatrixIdentity(m));
    EXPECT_TRUE(isMatrixAffine(m));
    // A corner element of 1, as in an affine matrix, or of 0 rules out a combined view-projection;
    // 0.5 passes. NaN has to fail too, although it differs from both 0 and 1.
    EXPECT_FALSE(isMatrixViewProj(m));
    m[3][3] = 0.0f;
    EXPECT_FALSE(isMatrixViewProj(m));
    m[3][3] = 0.5f;
    EXPECT_TRUE(isMatrixViewProj(m));
    EXPECT_FALSE(isMatrixAffine(m));
    m[3][3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(isMatrixViewProj(m));
    EXPECT_FALSE(isMatrixIdentity(m));
    EXPECT_TRUE(matrixIsNaN(m));
    EXPECT_FALSE(matrixIsNaN(float4x4::identity()));

    const float4x4 a = matrixTranslation(float3(1, 2, 3));
    float4x4 b = a;
    EXPECT_EQ(matrixDifference(a, b), 0.0f);
    // 0.25 is exact in binary, so the difference can be compared without a tolerance.
    b[1][2] += 0.25f;
    EXPECT_EQ(matrixDifference(a, b), 0.25f);
    EXPECT_TRUE(epsilonEqual(1.0f, 1.0f + MathEpsilon / 2));
    EXPECT_FALSE(epsilonEqual(1.0f, 1.0f + 2 * MathEpsilon));
}

TEST(RendererMath, Builders) {
    // These three cases fix axis and sign for row vectors: a quarter turn by matrixRotationZ takes
    // +y to -z, matrixRotationX takes +x to -y and matrixRotationY takes +x to +z. Go by these
    // results, not by the letter in the name, when choosing a builder.
    const float3 turned = hlslpp::mul(float3(0, 1, 0), matrixRotationZ(std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.z, -1.0f, 1e-6f);
    const float3 x = hlslpp::mul(float3(1, 0, 0), matrixRotationX(std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(x.y, -1.0f, 1e-6f);
    const float3 y = hlslpp::mul(float3(1, 0, 0), matrixRotationY(std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);

    const float4x4 t = matrixTranslation(float3(1, 2, 3));
    EXPECT_EQ(hlslpp::mul(float4(0, 0, 0, 1), t), float4(1, 2, 3, 1));
    EXPECT_EQ(matrixScale(2.0f)[2][2], 2.0f);
    EXPECT_EQ(matrixScale(2.0f)[3][3], 1.0f);
    EXPECT_EQ(matrixScale(float3(1, 2, 3))[1][1], 2.0f);
    EXPECT_EQ(traceFrom3x3(extract3x3(matrixScale(float3(1, 2, 3)))), 6.0f);
    // Each row is divided by its own length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const float3x3 r = rotationFrom3x3(float3x3(3, 0, 4, 0, 2, 0, 0, 0, 5));
    EXPECT_EQ(r[0], float3(0.6f, 0.0f, 0.8f));
    // The second argument is the wanted length, not a factor: (3, 0, 4) has length 5 and is
    // doubled to reach 10.
    EXPECT_EQ(vecScale(float3(3, 0, 4), 10.0f), float3(6, 0, 8));
    // Weighted sum: 2 * (1, 2, 3) - 1 * (1, 1, 1).
    EXPECT_EQ(vecCombine(float3(1, 2, 3), float3(1, 1, 1), 2.0f, -1.0f), float3(1, 3, 5));
}

TEST(RendererMath, Interpolation) {
    // With a all zero and b numbered 1 to 16, a blend at 0.5 shows which elements took part: a
    // blended one is half of b, and one left out equals b.
    const float4x4 a = matrixScale(1.0f) * 0.0f;
    float4x4 b;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            b[r][c] = static_cast<float>(4 * r + c + 1);
        }
    }
    const float4x4 half = lerpMatrix(a, b, 0.5f);
    EXPECT_EQ(half[2][3], b[2][3] / 2);
    const float4x4 upper = lerpMatrix3x3(a, b, 0.5f);
    EXPECT_EQ(upper[1][1], b[1][1] / 2);
    EXPECT_EQ(upper[1][3], b[1][3]);
    EXPECT_EQ(upper[3][0], b[3][0]);

    // The first flag blends the translation in row 3 but not the corner: [3][0] goes from 13 to
    // 6.5 while [3][3] stays 16. The other two flags together cover the 3x3 basis and the last
    // column, corner included.
    const float4x4 onlyTranslation = lerpMatrixComponents(a, b, true, false, false, 0.5f);
    EXPECT_EQ(onlyTranslation[3][0], b[3][0] / 2);
    EXPECT_EQ(onlyTranslation[3][3], b[3][3]);
    EXPECT_EQ(onlyTranslation[0][0], b[0][0]);
    const float4x4 basisAndColumn = lerpMatrixComponents(a, b, false, true, true, 0.5f);
    EXPECT_EQ(basisAndColumn[0][0], b[0][0] / 2);
    EXPECT_EQ(basisAndColumn[3][0], b[3][0]);
    EXPECT_EQ(basisAndColumn[3][3], b[3][3] / 2);
    EXPECT_EQ(basisAndColumn[0][3], b[0][3] / 2);
}

TEST(RendererMath, ProjectionParameters) {
    const float4x4 identity = float4x4::identity();
    // The identity has no perspective to read, yet each helper still returns a finite positive
    // number for it.
    EXPECT_EQ(nearPlaneFromProj(identity), 1.0f);
    EXPECT_EQ(farPlaneFromProj(identity), 1e-4f);
    EXPECT_EQ(fovFromProj(identity), 0.01f);
    // A perspective with near 1, far 100 and a 90 degree field of view.
    const float n = 1.0f, f = 100.0f;
    // The 1 at [1][1] is the cotangent of half the field of view, cot(45 degrees), and the -1 at
    // [2][3] moves -z into w.
    const float4x4 p(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0);
    EXPECT_NEAR(fovFromProj(p), std::numbers::pi_v<float> / 2, 1e-6f);
    EXPECT_GT(nearPlaneFromProj(p), 0.0f);
    float4x4 nan = identity;
    // A NaN in the input has to come out as NaN and not be turned into a believable distance.
    nan[3][2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(nearPlaneFromProj(nan)));
}

TEST(RendererMath, ViewProjectionSplit) {
    const float4x4 view = mul(fromRotation(matrixRotationY(0.3f)), matrixTranslation(float3(1, -2, -5)));
    const float4x4 proj(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -1.01f, -1, 0, 0, -0.201f, 0);
    const float4x4 vp = mul(view, proj);
    float4x4 v, p;
    // Only the product is given; the split has to find a projection close to proj and a view that
    // multiplies back to vp. In the checks below, column 2 is compared for rows 0 and 3 alone.
    matrixDecomposeViewProj(vp, v, p);
    expectNear(p, proj, 1e-5f);
    const float4x4 back = mul(v, p);
    for (int r = 0; r < 4; r++) {
        EXPECT_NEAR(back[r][0], vp[r][0], 1e-5f);
        EXPECT_NEAR(back[r][1], vp[r][1], 1e-5f);
        EXPECT_NEAR(back[r][3], vp[r][3], 1e-5f);
    }
    EXPECT_NEAR(back[0][2], vp[0][2], 1e-5f);
    EXPECT_NEAR(back[3][2], vp[3][2], 1e-5f);

    // An affine matrix has vp[0][3] = 0: the split fails and falls back.
    const float4x4 affine = matrixTranslation(float3(1, 2, 3));
    // The fallback puts the whole matrix into the projection beside an identity view, so v times p
    // still equals the input.
    matrixDecomposeViewProj(affine, v, p);
    EXPECT_TRUE(isMatrixIdentity(v));
    EXPECT_EQ(p, affine);
}

TEST(RendererMath, DecomposeRotationAndMirror) {
    const float4x4 rotation = fromRotation(matrixRotationY(0.7f));
    DecomposedTransform d(rotation);
    ASSERT_TRUE(d.valid);
    EXPECT_NEAR(d.scale.x, 1.0f, 1e-6f);
    EXPECT_NEAR(d.scale.y, 1.0f, 1e-6f);
    EXPECT_NEAR(d.scale.z, 1.0f, 1e-6f);
    EXPECT_NEAR(hlslpp::length(d.skew), 0.0f, 1e-6f);
    EXPECT_EQ(d.translation, float3(0, 0, 0));
    EXPECT_EQ(d.perspective, float4(0, 0, 0, 1));
    EXPECT_FALSE(d.flipped);
    EXPECT_NEAR(hlslpp::length(d.rotation), 1.0f, 1e-6f);

    const float4x4 mirrored = mul(matrixScale(float3(-1, 1, 1)), rotation);
    DecomposedTransform m(mirrored);
    ASSERT_TRUE(m.valid);
    EXPECT_TRUE(m.flipped);
    // The mirror is spread over all three axes: (-1, 1, 1) equals (-1, -1, -1) times (1, -1, -1),
    // and the second factor is a half turn that goes into the rotation. The scale therefore
    // differs from the one put in, and only the recomposed matrix can be compared.
    EXPECT_NEAR(m.scale.x, -1.0f, 1e-6f);
    EXPECT_NEAR(m.scale.y, -1.0f, 1e-6f);
    EXPECT_NEAR(m.scale.z, -1.0f, 1e-6f);
    expectNear(recomposeMatrix(m.rotation, m.scale, m.skew, m.translation, m.perspective), mirrored, 1e-5f);
}

TEST(RendererMath, DecomposeFailsWithoutWriting) {
    // The nines and the true flag are markers: a failed decomposition must leave them as they are,
    // so a caller's earlier values survive.
    quaternion q(9, 9, 9, 9);
    float3 scale(9.0f), skew(9.0f), translation(9.0f);
    float4 perspective(9.0f);
    bool flipped = true;
    float4x4 m = float4x4::identity();
    m[3][3] = 0.0f;
    EXPECT_FALSE(decomposeMatrix(m, q, scale, skew, translation, perspective, flipped));
    EXPECT_EQ(q, quaternion(9, 9, 9, 9));
    EXPECT_EQ(scale, float3(9.0f));
    EXPECT_EQ(perspective, float4(9.0f));
    EXPECT_TRUE(flipped);
    // A y scale of 0 makes the matrix singular, which is a second reason to fail besides a zero
    // corner.
    const float4x4 flat = matrixScale(float3(1, 0, 1));
    EXPECT_FALSE(decomposeMatrix(flat, q, scale, skew, translation, perspective, flipped));
    const DecomposedTransform d(m);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.rotation, quaternion());
    EXPECT_EQ(d.scale, float3());
}

TEST(RendererMath, RecomposeInvertsDecompose) {
    struct Case {
        const char* name;
        float4x4 m;
    };
    // Entries below the diagonal add skew that a plain scale, rotation and translation cannot
    // express.
    float4x4 skewed = float4x4::identity();
    skewed[1][0] = 0.4f;
    skewed[2][0] = -0.2f;
    skewed[2][1] = 0.3f;
    const float4x4 trs = mul(mul(matrixScale(float3(2, 3, 0.5f)), fromRotation(matrixRotationX(1.1f))),
                             matrixTranslation(float3(4, -5, 6)));
    const float4x4 general = mul(mul(skewed, trs), fromRotation(matrixRotationZ(-0.4f)));
    float4x4 weighted = general * 2.0f; // Normalised by m[3][3] on the way.
    // A trace at or below zero takes the other branch of the quaternion extraction.
    const float4x4 halfTurn = mul(fromRotation(matrixRotationY(3.0f)), matrixTranslation(float3(1, 1, 1)));
    const Case cases[] = {{"scale rotate translate", trs}, {"with skew", general}, {"half turn", halfTurn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecomposedTransform d(c.m);
        ASSERT_TRUE(d.valid);
        expectNear(recomposeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective), c.m, 1e-4f);
    }
    const DecomposedTransform w(weighted);
    ASSERT_TRUE(w.valid);
    // The factor 2 is divided out, so the result matches general and not weighted; the overall
    // weight is not recovered.
    expectNear(recomposeMatrix(w.rotation, w.scale, w.skew, w.translation, w.perspective), general, 1e-4f);
}

TEST(RendererMath, LerpTransforms) {
    DecomposedTransform a(mul(fromRotation(matrixRotationY(0.2f)), matrixTranslation(float3(0, 0, 0))));
    DecomposedTransform b = a;
    // A quaternion and its negative are the same rotation, so the blend must stay on a's value for
    // each t. Without aligning the signs first, t = 0.5 would add up to zero, which cannot be
    // normalised.
    b.rotation = -a.rotation;
    b.translation = float3(2, 4, 6);
    b.scale = float3(3, 3, 3);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        for (bool spherical : {false, true}) {
            SCOPED_TRACE(testing::Message() << "t " << t << " spherical " << spherical);
            const DecomposedTransform r = lerpTransforms(a, b, t, true, true, true, true, true, spherical);
            EXPECT_NEAR(r.rotation.x, a.rotation.x, 1e-6f);
            EXPECT_NEAR(r.rotation.y, a.rotation.y, 1e-6f);
            EXPECT_NEAR(r.rotation.w, a.rotation.w, 1e-6f);
            EXPECT_TRUE(r.valid);
            EXPECT_FALSE(r.flipped);
        }
    }
    // Parts whose flag is off come from b unchanged, so the rotation here keeps b's sign.
    const DecomposedTransform mid = lerpTransforms(a, b, 0.5f, true, false, false, false, false, false);
    EXPECT_EQ(mid.translation, float3(1, 2, 3));
    EXPECT_EQ(mid.scale, b.scale);
    EXPECT_EQ(mid.rotation, b.rotation);

    // Both blends run from the first turn to the second and stay unit quaternions.
    const DecomposedTransform from(fromRotation(matrixRotationY(0.0f)));
    const DecomposedTransform to(fromRotation(matrixRotationY(1.2f)));
    for (bool spherical : {false, true}) {
        SCOPED_TRACE(spherical);
        const auto at = [&](float t) {
            return lerpTransforms(from, to, t, false, true, false, false, false, spherical).rotation;
        };
        // The absolute value accepts either sign of the quaternion, as both describe the same
        // turn.
        EXPECT_NEAR(std::fabs(hlslpp::dot(at(0.0f), from.rotation)), 1.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(hlslpp::dot(at(1.0f), to.rotation)), 1.0f, 1e-6f);
        EXPECT_NEAR(hlslpp::length(at(0.5f)), 1.0f, 1e-6f);
    }
    // Normalised linear and spherical blends agree at both ends and in the middle, so a quarter of
    // the way is used to tell them apart.
    EXPECT_NE(lerpTransforms(from, to, 0.25f, false, true, false, false, false, true).rotation,
              lerpTransforms(from, to, 0.25f, false, true, false, false, false, false).rotation);
}

} // namespace
