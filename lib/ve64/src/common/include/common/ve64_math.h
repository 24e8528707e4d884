// The renderer's math: matrix builders, tests of matrices recorded from display
// lists, the split of a combined view-projection, decomposition and recomposition of
// transforms, interpolation for frame interpolation, projection parameters, a seeded
// pseudo-random generator and barycentric coordinates.
// Single precision throughout; pure functions with no shared state and no
// allocation: any thread may call them. Matrices are used with row vectors
// (translation in row 3, perspective terms in column 3).
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace VE64 {

using hlslpp::float2;
using hlslpp::float3;
using hlslpp::float3x3;
using hlslpp::float4;
using hlslpp::float4x4;
using hlslpp::quaternion;

// Single-precision machine epsilon, 2^-23.
inline constexpr float MathEpsilon = 1.1920929e-7f;

inline float sqr(float x) { return x * x; }
bool epsilonEqual(float a, float b);
float3 vecCombine(const float3& a, const float3& b, float as, float bs);
float3 vecScale(const float3& v, float s);
// Advances the caller's state by one linear congruential step; returns [0, 1).
float pseudoRandom(uint32_t& state);
// The weights (u, v) of b and of c for the point p in the triangle a, b, c.
float2 barycentricCoordinates(const float2& p, const float2& a, const float2& b, const float2& c);

float4x4 matrixScale(float s);
float4x4 matrixScale(const float3& v);
float4x4 matrixTranslation(const float3& v);
// Note the planes: X turns the x-y plane and Z the y-z plane.
float3x3 matrixRotationX(float a);
float3x3 matrixRotationY(float a);
float3x3 matrixRotationZ(float a);
float3x3 extract3x3(const float4x4& m);
float3x3 rotationFrom3x3(const float3x3& m);
float traceFrom3x3(const float3x3& m);

bool matrixIsNaN(const float4x4& m);
bool isMatrixAffine(const float4x4& m);
bool isMatrixIdentity(const float4x4& m);
bool isMatrixViewProj(const float4x4& m);
float matrixDifference(const float4x4& a, const float4x4& b);

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t);
float4x4 lerpMatrix3x3(const float4x4& a, const float4x4& b, float t);
float4x4 lerpMatrixComponents(const float4x4& a, const float4x4& b, bool translation, bool basis, bool lastColumn,
                              float t);

float nearPlaneFromProj(const float4x4& p);
float farPlaneFromProj(const float4x4& p);
float fovFromProj(const float4x4& p);

// Splits vp = view x proj for a perspective proj; never fails (a NaN split gives an
// identity view and proj = vp).
void matrixDecomposeViewProj(const float4x4& viewProj, float4x4& view, float4x4& proj);
// False (and nothing written) when m cannot be decomposed.
bool decomposeMatrix(const float4x4& m, quaternion& rotation, float3& scale, float3& skew, float3& translation,
                     float4& perspective, bool& flipped);
float4x4 recomposeMatrix(const quaternion& rotation, const float3& scale, const float3& skew, const float3& translation,
                         const float4& perspective);

struct DecomposedTransform {
    quaternion rotation;
    float3 scale;
    float3 skew;
    float3 translation;
    float4 perspective;
    bool flipped = false;
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const float4x4& m);
};

DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool spherical);

} // namespace VE64
