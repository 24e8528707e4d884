/*
 * Matrix, vector and rotation helpers for row vectors: translation sits in row 3, and the leftmost
 * factor of a product acts first. Transforms are taken apart so that they can be blended:
 * decomposeMatrix splits a matrix into parts, DecomposedTransform holds them, lerpTransforms mixes
 * two sets and recomposeMatrix multiplies one together again. Other helpers read camera values out
 * of projection matrices or split a combined one into view and projection.
 */
#include "common/ve64_math.h"

#include <algorithm>
#include <cmath>

namespace VE64 {

namespace {

float lerpScalar(float x, float y, float t) { return x + (y - x) * t; }

float4 column(const float4x4& m, int c) { return {m[0][c], m[1][c], m[2][c], m[3][c]}; }

void setColumn(float4x4& m, int c, const float4& v) {
    for (int r = 0; r < 4; r++) {
        m[r][c] = v[r];
    }
}

} // namespace

bool epsilonEqual(float a, float b) { return std::fabs(a - b) < MathEpsilon; }

float3 vecCombine(const float3& a, const float3& b, float as, float bs) { return a * as + b * bs; }

// The result has length s whatever the length of v: (3, 0, 4) with s = 10 gives (6, 0, 8). A zero
// vector would divide by zero.
float3 vecScale(const float3& v, float s) { return v * s / hlslpp::length(v); }

float pseudoRandom(uint32_t& state) {
    // The product wraps at 32 bits. The low 24 bits fit a float exactly, so the result stays below
    // 1: state 0 becomes 1013904223 and returns about 0.4334.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state & 0xFFFFFFu) / 16777216.0f;
}

// u is the weight of b and v that of c; a gets 1 - u - v. With a = (0, 0), b = (1, 0) and c = (0,
// 1), d is 1 and p comes back unchanged. d is twice the signed area, so it is zero for points on
// one line.
float2 barycentricCoordinates(const float2& p, const float2& a, const float2& b, const float2& c) {
    const float d = a.y * (c.x - b.x) - b.y * c.x + (b.y - c.y) * a.x + c.y * b.x;
    const float u = (c.x * a.y - c.y * a.x + (c.y - a.y) * p.x + (a.x - c.x) * p.y) / d;
    const float v = (b.y * a.x - b.x * a.y + (a.y - b.y) * p.x + (b.x - a.x) * p.y) / d;
    return {u, v};
}

float4x4 matrixScale(float s) { return matrixScale(float3(s, s, s)); }

float4x4 matrixScale(const float3& v) {
    float4x4 m;
    m[0][0] = v.x;
    m[1][1] = v.y;
    m[2][2] = v.z;
    m[3][3] = 1.0f;
    return m;
}

float4x4 matrixTranslation(const float3& v) {
    float4x4 m = float4x4::identity();
    m[3] = float4(v, 1.0f);
    return m;
}

float3x3 matrixRotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

float3x3 matrixRotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}

float3x3 matrixRotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}

float3x3 extract3x3(const float4x4& m) { return {m[0].xyz(), m[1].xyz(), m[2].xyz()}; }

// Dividing each row by its length removes scale but not skew; a row of zeros would divide by zero.
float3x3 rotationFrom3x3(const float3x3& m) {
    return {m[0] / hlslpp::length(m[0]), m[1] / hlslpp::length(m[1]), m[2] / hlslpp::length(m[2])};
}

float traceFrom3x3(const float3x3& m) { return m[0][0] + m[1][1] + m[2][2]; }

bool matrixIsNaN(const float4x4& m) {
    for (int r = 0; r < 4; r++) {
        if (hlslpp::isnan(m[r])) {
            return true;
        }
    }
    return false;
}

bool isMatrixAffine(const float4x4& m) {
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

bool isMatrixIdentity(const float4x4& m) { return m == float4x4::identity(); }

// An affine matrix has 1 in this element and a bare perspective projection has 0. Their product
// takes up the view's depth offset there, so a value away from both marks a combined matrix.
bool isMatrixViewProj(const float4x4& m) { return std::fabs(1.0f - m[3][3]) >= 1e-6f && std::fabs(m[3][3]) >= 1e-6f; }

float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            sum += std::fabs(a[r][c] - b[r][c]);
        }
    }
    return sum;
}

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t) {
    float4x4 m;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            m[r][c] = lerpScalar(a[r][c], b[r][c], t);
        }
    }
    return m;
}

float4x4 lerpMatrix3x3(const float4x4& a, const float4x4& b, float t) {
    float4x4 m = b;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            m[r][c] = lerpScalar(a[r][c], b[r][c], t);
        }
    }
    return m;
}

float4x4 lerpMatrixComponents(const float4x4& a, const float4x4& b, bool translation, bool basis, bool lastColumn,
                              float t) {
    // The three regions do not overlap: 9 basis elements, 3 of translation and 4 of the last
    // column make up the 16. What is not selected stays as in b.
    float4x4 m = b;
    if (basis) {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                m[r][c] = lerpScalar(a[r][c], b[r][c], t);
            }
        }
    }
    if (translation) {
        for (int c = 0; c < 3; c++) {
            m[3][c] = lerpScalar(a[3][c], b[3][c], t);
        }
    }
    if (lastColumn) {
        for (int r = 0; r < 4; r++) {
            m[r][3] = lerpScalar(a[r][3], b[r][3], t);
        }
    }
    return m;
}

// Solves for the distance at which clip z equals -w; farPlaneFromProj does the same for z = w.
// With p[2][2] = -2, p[3][2] = -3, p[2][3] = -1 and p[3][3] = 0, near is -3 / -3 = 1 and far is -3
// / -1 = 3.
float nearPlaneFromProj(const float4x4& p) {
    const float v = (p[3][2] + p[3][3]) / (p[2][2] + p[2][3]);
    return v < 1e-5f ? 1e-5f : v;
}

float farPlaneFromProj(const float4x4& p) {
    const float v = (p[3][2] - p[3][3]) / (p[2][2] - p[2][3]);
    return v < 1e-4f ? 1e-4f : v;
}

// With p[2][3] at -1, p[1][1] is the cotangent of half the vertical angle, so p[1][1] = 1 gives 2
// * atan(1), a right angle. The result is in radians.
float fovFromProj(const float4x4& p) {
    const float v = 2.0f * std::atan(-p[2][3] / p[1][1]);
    return v < 0.01f ? 0.01f : v;
}

// Assumes vp = view * proj with a rigid view and a centred projection whose row 2 ends in -1. vp
// must not be the same object as view or proj, because both are overwritten before it is read.
void matrixDecomposeViewProj(const float4x4& vp, float4x4& view, float4x4& proj) {
    view = float4x4::identity();
    proj = float4x4::identity();
    proj[2][3] = -1.0f;
    proj[3][3] = 0.0f;
    // Column 3 of vp is the negated column 2 of view, as proj[2][3] is -1. It has to be in place
    // first, since proj[2][2] and proj[3][2] are solved from it.
    setColumn(view, 2, -column(vp, 3));
    proj[2][2] = vp[0][2] / view[0][2];
    proj[3][2] = vp[3][2] - proj[2][2] * view[3][2];
    proj[0][0] = hlslpp::length(float3(vp[0][0], vp[1][0], vp[2][0]));
    proj[1][1] = hlslpp::length(float3(vp[0][1], vp[1][1], vp[2][1]));
    setColumn(view, 0, column(vp, 0) / proj[0][0]);
    setColumn(view, 1, column(vp, 1) / proj[1][1]);
    // A 0 / 0, as when vp[0][2] and vp[0][3] are both zero, leaves NaN. The fallback still
    // satisfies view * proj = vp.
    if (matrixIsNaN(view) || matrixIsNaN(proj)) {
        view = float4x4::identity();
        proj = vp;
    }
}

// Takes the factors out one at a time: w is divided out, translation is read off, then the rows
// are made orthogonal, their lengths becoming scale and the removed overlaps skew. On false no
// output has been written, so the caller must not use them.
bool decomposeMatrix(const float4x4& m, quaternion& rotation, float3& scale, float3& skew, float3& translation,
                     float4& perspective, bool& flipped) {
    float4x4 L = m;
    if (std::fabs(L[3][3]) < MathEpsilon) {
        return false;
    }
    const float w = L[3][3];
    for (int r = 0; r < 4; r++) {
        L[r] = L[r] / w;
    }
    float4x4 P = L;
    setColumn(P, 3, float4(0.0f, 0.0f, 0.0f, 1.0f));
    // The size of this determinant is the product of the three scales, so small ones soon count as
    // singular: 0.01 on each axis leaves 0.000001.
    if (std::fabs(hlslpp::determinant(P)) < MathEpsilon) {
        return false;
    }

    if (std::fabs(L[0][3]) >= MathEpsilon || std::fabs(L[1][3]) >= MathEpsilon || std::fabs(L[2][3]) >= MathEpsilon) {
        perspective = hlslpp::mul(float4(L[0][3], L[1][3], L[2][3], L[3][3]), hlslpp::inverse(P));
    } else {
        perspective = float4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    translation = L[3].xyz();

    float3 R[3] = {L[0].xyz(), L[1].xyz(), L[2].xyz()};
    scale.x = hlslpp::length(R[0]);
    R[0] = R[0] / scale.x;

    float XY = hlslpp::dot(R[0], R[1]);
    R[1] = R[1] - R[0] * XY;
    scale.y = hlslpp::length(R[1]);
    R[1] = R[1] / scale.y;
    XY = XY / scale.y;

    float XZ = hlslpp::dot(R[0], R[2]);
    R[2] = R[2] - R[0] * XZ;
    float YZ = hlslpp::dot(R[1], R[2]);
    R[2] = R[2] - R[1] * YZ;

    scale.z = hlslpp::length(R[2]);
    R[2] = R[2] / scale.z;
    XZ = XZ / scale.z;
    YZ = YZ / scale.z;
    skew = float3(YZ, XZ, XY);

    flipped = hlslpp::dot(R[0], hlslpp::cross(R[1], R[2])) < 0.0f;
    // A mirrored basis has no quaternion. Negating the three rows makes it a rotation, and
    // negating scale keeps each product the same: a scale of (-2, 3, 4) is measured as (2, 3, 4)
    // and leaves as (-2, -3, -4) with a half turn about x.
    if (flipped) {
        scale = -scale;
        for (float3& row : R) {
            row = -row;
        }
    }

    const float T = R[0].x + R[1].y + R[2].z;
    if (T > 0.0f) {
        float r = std::sqrt(T + 1.0f);
        rotation.w = 0.5f * r;
        r = 0.5f / r;
        rotation.x = r * (R[1].z - R[2].y);
        rotation.y = r * (R[2].x - R[0].z);
        rotation.z = r * (R[0].y - R[1].x);
    } else {
        // With a trace of zero or less, w may be close to zero and useless as a divisor. The
        // largest diagonal element picks a component whose root is at least 1.
        int i = 0;
        if (R[1].y > R[0].x) {
            i = 1;
        }
        if (R[2].z > R[i][i]) {
            i = 2;
        }
        static constexpr int next[3] = {1, 2, 0};
        const int j = next[i];
        const int k = next[j];
        float q[3] = {};
        float r = std::sqrt(R[i][i] - R[j][j] - R[k][k] + 1.0f);
        q[i] = 0.5f * r;
        r = 0.5f / r;
        q[j] = r * (R[i][j] + R[j][i]);
        q[k] = r * (R[i][k] + R[k][i]);
        rotation.x = q[0];
        rotation.y = q[1];
        rotation.z = q[2];
        rotation.w = r * (R[j][k] - R[k][j]);
    }
    return true;
}

float4x4 recomposeMatrix(const quaternion& q, const float3& scale, const float3& skew, const float3& translation,
                         const float4& perspective) {
    float4x4 M = float4x4::identity();
    setColumn(M, 3, perspective);
    M = hlslpp::mul(matrixTranslation(translation), M);

    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float4x4 Q(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f,
                     2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f,
                     2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, 0.0f, 0.0f,
                     0.0f, 1.0f);
    M = hlslpp::mul(Q, M);

    // A zero or NaN skew component applies no factor.
    const auto applySkew = [&M](float value, int row, int col) {
        if (value != 0.0f && !std::isnan(value)) {
            float4x4 K = float4x4::identity();
            K[row][col] = value;
            M = hlslpp::mul(K, M);
        }
    };
    // The order matters: row 2 must take its share of row 1 before the last call adds row 0 to row
    // 1.
    applySkew(skew.x, 2, 1);
    applySkew(skew.y, 2, 0);
    applySkew(skew.z, 1, 0);

    return hlslpp::mul(matrixScale(scale), M);
}

DecomposedTransform::DecomposedTransform(const float4x4& m) {
    valid = decomposeMatrix(m, rotation, scale, skew, translation, perspective, flipped);
}

DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool spherical) {
    DecomposedTransform out;
    out.translation = translation ? hlslpp::lerp(a.translation, b.translation, t) : b.translation;
    if (rotation) {
        const quaternion qa = a.rotation;
        quaternion qb = b.rotation;
        float d = hlslpp::dot(qa, qb);
        // q and -q are the same rotation, so flipping one makes the blend take the shorter way
        // round.
        if (d <= 0.0f) {
            qb = -qb;
            d = -d;
        }
        quaternion q;
        if (spherical) {
            // Rounding can put the dot product just above 1, where acos gives NaN.
            const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
            const float sinTheta = std::sin(theta);
            const float k = sinTheta == 0.0f ? t : std::sin(t * theta) / sinTheta;
            q = qa + (qb - qa) * k;
        } else {
            q = qa + (qb - qa) * t;
        }
        out.rotation = hlslpp::normalize(q);
    } else {
        out.rotation = b.rotation;
    }
    out.scale = scale ? hlslpp::lerp(a.scale, b.scale, t) : b.scale;
    out.skew = skew ? hlslpp::lerp(a.skew, b.skew, t) : b.skew;
    out.perspective = perspective ? hlslpp::lerp(a.perspective, b.perspective, t) : b.perspective;
    // Any mirroring already lies in the signs of scale. The valid flags of a and b are not read,
    // so test them before calling.
    out.flipped = false;
    out.valid = true;
    return out;
}

} // namespace VE64
