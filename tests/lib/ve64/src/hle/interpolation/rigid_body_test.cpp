/*
 * Checks how RigidBody judges from pairs of matrices whether position and orientation may be
 * interpolated, and how lerp then blends such a pair. The helpers put the basis in rows 0 to 2 and
 * the translation in row 3, and the expectations rely on that layout. The first two tests let the
 * update methods set the flags. The lerp tests set the flags by hand and record decompositions,
 * earlier matrix first, because lerp works from that stored state as well as from the matrices it
 * is given.
 */
#include "hle/ve64_rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using hlslpp::float3;
using hlslpp::float4x4;
using VE64::RigidBody;

float4x4 at(float x, float y, float z) { return VE64::matrixTranslation(float3(x, y, z)); }

// The rotation, mirrored along one axis when asked, then moved.
float4x4 turned(const hlslpp::float3x3& rotation, float3 scale, float3 translation) {
    float4x4 m = float4x4::identity();
    for (int r = 0; r < 3; r++) {
        // The factor applies to a whole row, so a single -1 negates one basis vector and turns the
        // matrix into a mirroring one.
        m[r] = hlslpp::float4(rotation[r] * scale[r], 0.0f);
    }
    m[3] = hlslpp::float4(translation, 1.0f);
    return m;
}

void expectNear(const float4x4& actual, const float4x4& expected, float tolerance) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

TEST(RigidBody, PositionIsInterpolatedForStepsButNotForJumps) {
    const struct {
        const char* name;
        uint8_t setting;
        float firstStep; // x of the frame before
        // Added to firstStep: with 1 and -6 the body goes from x = 0 to 1 and then to -5.
        float secondStep;
        bool linear;
        float delta;
    } cases[] = {
        {"a transform that does not move", 2, 0, 0, true, 0},
        {"a step like the one before", 2, 1, 1, true, 1},
        {"a 100-unit jump after a 1-unit step", 2, 1, 100, false, 100},
        {"a step against the last one", 2, 1, -6, false, -6},
        {"setting 1 interpolates even a jump", 1, 1, 100, true, 0},
        {"setting 0 never interpolates", 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody body;
        // This update only gives the body a previous step to compare with, hence the fixed setting
        // 2. The second update, under the setting of the case, decides the values checked.
        body.updateLinear(at(0, 0, 0), at(c.firstStep, 0, 0), 2);
        body.updateLinear(at(c.firstStep, 0, 0), at(c.firstStep + c.secondStep, 0, 0), c.setting);
        EXPECT_EQ(body.linear, c.linear);
        // With setting 1 the first update has measured a step of 1 and the body then moves 100,
        // yet 0 is expected, so the second update must overwrite the old delta.
        EXPECT_FLOAT_EQ(body.linearDelta.x, c.delta);
    }
}

TEST(RigidBody, RotationSettingDecidesScaleAndSkewOnAutomatic) {
    const float4x4 still = float4x4::identity();
    const float4x4 quarterTurn = turned(VE64::matrixRotationY(std::numbers::pi_v<float> / 2), float3(1.0f), float3(0));
    const struct {
        const char* name;
        uint8_t rot, sca, skew;
        bool angular, scale, skew_;
        float angle;
    } cases[] = {
        {"automatic rotation measures the turn", 2, 2, 2, true, true, true, std::numbers::pi_v<float> / 2},
        {"automatic rotation, scale and skew off", 2, 0, 0, true, false, false, std::numbers::pi_v<float> / 2},
        {"rotation on: no measure, automatic scale stays off", 1, 2, 1, true, false, true, 0},
        {"rotation off", 0, 1, 0, false, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody body;
        // The angle is measured only under rotation setting 2; settings 1 and 0 leave it at 0
        // despite the quarter turn. Scale setting 2 gives true beside rotation 2 but false beside
        // rotation 1.
        body.updateAngular(still, quarterTurn, c.rot, c.sca, c.skew);
        EXPECT_EQ(body.angular, c.angular);
        EXPECT_EQ(body.scale, c.scale);
        EXPECT_EQ(body.skew, c.skew_);
        EXPECT_NEAR(body.angle, c.angle, 1e-5f);
    }
    RigidBody body;
    body.updateAngular(quarterTurn, quarterTurn, 2, 0, 0);
    EXPECT_FALSE(std::isnan(body.angle)) << "a still orientation turns by 0, not NaN";
    // Near a cosine of 1 a rounding error of 6e-8 already amounts to an angle of about 3.5e-4,
    // which 1e-3 admits and the 1e-5 used above would not.
    EXPECT_NEAR(body.angle, 0.0f, 1e-3f);
}

TEST(RigidBody, LerpBlendsEntriesUntilTwoDecompositionsExist) {
    const float4x4 prev = at(0, 0, 0);
    const float4x4 cur = turned(VE64::matrixRotationY(1.0f), float3(1.0f), float3(10, 0, 0));
    RigidBody body;
    body.linear = true;
    // One recorded decomposition is not enough to interpolate between, so lerp has to fall back to
    // the matrices it is passed.
    body.updateDecomposition(cur, true);
    // Translation blended, basis taken from the current matrix (angular is off).
    float4x4 expected = cur;
    expected[3] = hlslpp::float4(5, 0, 0, 1);
    expectNear(body.lerp(0.5f, prev, cur, true), expected, 1e-6f);

    RigidBody undecomposed;
    undecomposed.linear = true;
    // Two updates are made, but with false neither yields a usable decomposition, so the same
    // fallback result is expected.
    undecomposed.updateDecomposition(prev, false);
    undecomposed.updateDecomposition(cur, false);
    expectNear(undecomposed.lerp(0.5f, prev, cur, true), expected, 1e-6f);

    // With both decompositions the rotation is interpolated as a rotation (half way the
    // normalised blend of the two quaternions is the half turn).
    RigidBody decomposed;
    decomposed.linear = decomposed.angular = true;
    decomposed.updateDecomposition(prev, true);
    decomposed.updateDecomposition(cur, true);
    // Half of 1 radian is 0.5, whose cosine is 0.878. Blending the matrix entries would give (1 +
    // 0.540) / 2 = 0.770 instead, far outside the tolerance.
    expectNear(decomposed.lerp(0.5f, prev, cur, false),
               turned(VE64::matrixRotationY(0.5f), float3(1.0f), float3(5, 0, 0)), 1e-5f);
    expectNear(decomposed.lerp(0.0f, prev, cur, true), prev, 1e-5f);
    expectNear(decomposed.lerp(1.0f, prev, cur, true), cur, 1e-5f);
}

TEST(RigidBody, MirroredTransformInterpolatesWithoutSpinning) {
    const hlslpp::float3x3 rotation = VE64::matrixRotationY(0.3f);
    // A mirror along one axis equals a mirror along another combined with a half turn. A
    // decomposition that put the sign on a fixed axis could therefore add a spin for the other
    // axes, which is why each is tried.
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE("mirrored along axis " + std::to_string(axis));
        float3 mirror(1.0f);
        mirror[axis] = -1.0f;
        const float4x4 prev = turned(rotation, float3(1.0f), float3(0));
        const float4x4 cur = turned(rotation, mirror, float3(0));
        RigidBody body;
        body.linear = body.angular = body.scale = true;
        body.updateDecomposition(prev, true);
        body.updateDecomposition(cur, true);
        // If both had the same flag, the check below would not cover a blend between a mirrored
        // and an unmirrored transform.
        ASSERT_NE(body.transforms[0].flipped, body.transforms[1].flipped);
        // Half way the mirrored axis has shrunk to nothing while the others stay put.
        const float4x4 half = body.lerp(0.5f, prev, cur, true);
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(half[r][c], r == axis ? 0.0f : prev[r][c], 1e-5f) << "[" << r << "][" << c << "]";
            }
        }
    }
}

} // namespace
