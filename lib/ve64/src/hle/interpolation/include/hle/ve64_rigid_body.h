// One transform of the game (a model, view or projection matrix) followed across
// consecutive game frames, so that frame interpolation can draw in-between matrices
// that move like a rigid object instead of blending matrix entries. Frame matching
// updates it with the previous and current matrix of the same transform and the
// transform group's settings (0 off, 1 on, 2 decided here); the interpolation passes
// ask it for the matrix at a weight (0 the previous frame, 1 the current one).
// Plain value; whoever holds it uses it from one thread at a time.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

#include "common/ve64_math.h"

namespace VE64 {

struct RigidBody {
    // Position: a setting of 2 interpolates small moves and moves not much larger than
    // the last one in a similar direction, but not jumps.
    void updateLinear(const hlslpp::float4x4& prev, const hlslpp::float4x4& cur, uint8_t setting);
    // Rotation, scale and skew: a rotation setting of 2 turns rotation on, measures the
    // angle turned, and lets scale and skew settings of 2 follow.
    void updateAngular(const hlslpp::float4x4& prev, const hlslpp::float4x4& cur, uint8_t rotSetting,
                       uint8_t scaleSetting, uint8_t skewSetting);
    void updatePerspective(const hlslpp::float4x4& prev, const hlslpp::float4x4& cur, uint8_t setting);
    // Decomposes the current matrix into the older slot, which becomes the newest.
    void updateDecomposition(const hlslpp::float4x4& cur, bool enabled);
    // The matrix at the weight; spherical picks spherical rotation interpolation. Blends
    // the matrix entries the flags allow until two valid decompositions exist.
    hlslpp::float4x4 lerp(float weight, const hlslpp::float4x4& prev, const hlslpp::float4x4& cur,
                          bool spherical) const;

    DecomposedTransform transforms[2];
    hlslpp::float4 linearDelta;
    float angle = 0.0f;  // radians turned between the last two orientations
    uint8_t current = 0; // slot of the newest decomposition
    bool linear = false;
    bool angular = false;
    bool scale = false;
    bool skew = false;
    bool perspective = false;
    bool decomposition = true;
};

} // namespace VE64
