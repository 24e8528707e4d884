#include "hle/ve64_rigid_body.h"

#include <algorithm>
#include <cmath>

namespace VE64 {

namespace {

// The inverse of a 3x3 matrix from its cofactors and determinant.
float3x3 inverse3x3(const float3x3& m) {
    const float det = hlslpp::determinant(m);
    const float3x3 adj(m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
                       m[0][1] * m[1][2] - m[0][2] * m[1][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                       m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                       m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
                       m[0][0] * m[1][1] - m[0][1] * m[1][0]);
    return adj * (1.0f / det);
}

// The Hamilton product a b: rotating by the product rotates by b, then by a.
quaternion multiply(const quaternion& a, const quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A mirrored basis decomposes with every scale negated and the rotation turned half way
// about one axis; an unmirrored one of the same orientation has three other equivalent
// forms, each a half turn about one axis with the other two scales negated. Of A and
// those three, the one whose rotation lies closest to `target` (earlier one on ties).
DecomposedTransform closestEquivalent(const DecomposedTransform& a, const quaternion& target) {
    DecomposedTransform best = a;
    float bestDot = std::fabs(hlslpp::dot(a.rotation, target));
    static constexpr quaternion halfTurns[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int axis = 0; axis < 3; axis++) {
        DecomposedTransform candidate = a;
        candidate.rotation = multiply(a.rotation, halfTurns[axis]);
        for (int other = 0; other < 3; other++) {
            if (other != axis) {
                candidate.scale[other] = -candidate.scale[other];
            }
        }
        const float d = std::fabs(hlslpp::dot(candidate.rotation, target));
        if (d > bestDot) {
            best = candidate;
            bestDot = d;
        }
    }
    return best;
}

} // namespace

void RigidBody::updateLinear(const float4x4& prev, const float4x4& cur, uint8_t setting) {
    if (setting != 2) {
        linear = setting == 1;
        linearDelta = float4(0.0f);
        return;
    }
    constexpr float MinLength = 1e-6f;
    const float4 d = cur[3] - prev[3];
    const float L = hlslpp::length(d.xyz());
    const float P = hlslpp::length(linearDelta.xyz());
    const float3 direction = d.xyz() / std::max(L, MinLength);
    const float3 prevDirection = linearDelta.xyz() / std::max(P, MinLength);
    const float cosine = std::max(hlslpp::dot(direction, prevDirection), MinLength);
    const float m = L / cosine;
    linear = m < 5.0f || m / std::max(P, MinLength) < 10.0f;
    linearDelta = d;
}

void RigidBody::updateAngular(const float4x4& prev, const float4x4& cur, uint8_t rotSetting, uint8_t scaleSetting,
                              uint8_t skewSetting) {
    scale = scaleSetting == 1;
    skew = skewSetting == 1;
    if (rotSetting != 2) {
        angular = rotSetting == 1;
        angle = 0.0f;
        return;
    }
    const float3x3 prevRotation = rotationFrom3x3(extract3x3(prev));
    const float3x3 curRotation = rotationFrom3x3(extract3x3(cur));
    const float3x3 relative = hlslpp::mul(curRotation, inverse3x3(prevRotation));
    // Rounding can carry the cosine of a still orientation just past 1.
    angle = std::acos(std::clamp((traceFrom3x3(relative) - 1.0f) * 0.5f, -1.0f, 1.0f));
    angular = true;
    scale = scale || scaleSetting == 2;
    skew = skew || skewSetting == 2;
}

void RigidBody::updatePerspective(const float4x4&, const float4x4&, uint8_t setting) { perspective = setting == 1; }

void RigidBody::updateDecomposition(const float4x4& cur, bool enabled) {
    const uint8_t slot = current ^ 1u;
    transforms[slot] = enabled ? DecomposedTransform(cur) : DecomposedTransform();
    current = slot;
    decomposition = enabled;
}

float4x4 RigidBody::lerp(float weight, const float4x4& prev, const float4x4& cur, bool spherical) const {
    const DecomposedTransform& older = transforms[current ^ 1u];
    const DecomposedTransform& newest = transforms[current];
    if (!decomposition || !older.valid || !newest.valid) {
        return lerpMatrixComponents(prev, cur, linear, angular, perspective, weight);
    }
    const DecomposedTransform a = older.flipped != newest.flipped ? closestEquivalent(older, newest.rotation) : older;
    const DecomposedTransform r =
        lerpTransforms(a, newest, weight, linear, angular, scale, skew, perspective, spherical);
    return recomposeMatrix(r.rotation, r.scale, r.skew, r.translation, r.perspective);
}

} // namespace VE64
