// Small vectors, matrices and a quaternion for the renderer, under hlslpp's names.
// Owns only value types and pure functions: no state, no allocation, no SIMD, so
// every result is the same on every run and every platform (no lane is ever left
// uninitialised: default construction gives zero). Matrices are stored row by row
// and used with row vectors: mul(v, M), translation in row 3.
// Any thread may use any of it.
#pragma once

#include <cmath>
#include <cstdint>

namespace hlslpp {

template <typename T> struct vec2 {
    T x{}, y{};
    constexpr vec2() = default;
    // Explicit, so a bare number passed where a vector is expected is an error instead of a silent
    // fill of both components.
    constexpr explicit vec2(T s) : x(s), y(s) {}
    constexpr vec2(T x_, T y_) : x(x_), y(y_) {}
    // Index 0 is x and any other index gives the last component, with no bounds check. Choosing
    // between named members, instead of stepping a pointer from x, keeps this usable in constant
    // expressions.
    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : y; }
    // The loop bound for map, zip, dot and the comparisons, so it has to match the number of
    // components operator[] can reach.
    static constexpr int size = 2;
};

template <typename T> struct vec3 {
    T x{}, y{}, z{};
    constexpr vec3() = default;
    constexpr explicit vec3(T s) : x(s), y(s), z(s) {}
    constexpr vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    constexpr vec3(vec2<T> xy, T z_) : x(xy.x), y(xy.y), z(z_) {}
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr vec2<T> xy() const { return {x, y}; }
    static constexpr int size = 3;
};

template <typename T> struct vec4 {
    T x{}, y{}, z{}, w{};
    constexpr vec4() = default;
    constexpr explicit vec4(T s) : x(s), y(s), z(s), w(s) {}
    constexpr vec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr vec4(vec3<T> xyz, T w_) : x(xyz.x), y(xyz.y), z(xyz.z), w(w_) {}
    constexpr vec4(vec2<T> xy, vec2<T> zw) : x(xy.x), y(xy.y), z(zw.x), w(zw.y) {}
    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr vec2<T> xy() const { return {x, y}; }
    constexpr vec3<T> xyz() const { return {x, y, z}; }
    static constexpr int size = 4;
};

using float2 = vec2<float>;
using float3 = vec3<float>;
using float4 = vec4<float>;
using int2 = vec2<int32_t>;
using int3 = vec3<int32_t>;
using int4 = vec4<int32_t>;
using uint2 = vec2<uint32_t>;

// Component-wise operations over any of the vector templates.
template <typename V> struct is_vec { static constexpr bool value = false; };
template <typename T> struct is_vec<vec2<T>> {
    static constexpr bool value = true;
    using scalar = T;
};
template <typename T> struct is_vec<vec3<T>> {
    static constexpr bool value = true;
    using scalar = T;
};
template <typename T> struct is_vec<vec4<T>> {
    static constexpr bool value = true;
    using scalar = T;
};
// Satisfied by the three specialisations above, which keeps the operator templates below from
// matching matrices, quaternions or plain numbers. Another vector type would need its own is_vec
// with a scalar, plus size and operator[].
template <typename V>
concept Vector = is_vec<V>::value;
// A parameter of this type takes no part in template deduction: V comes from the vector argument
// alone and the scalar then converts. That is why a float3 can be multiplied by the int 2.
template <Vector V> using scalar_of = typename is_vec<V>::scalar;

// Calls f once per component, in index order, and converts what it returns back to the component
// type. The operand is left as it was.
template <Vector V, typename F> constexpr V map(const V& a, F f) {
    V r;
    for (int i = 0; i < V::size; i++) {
        r[i] = f(a[i]);
    }
    return r;
}
// Component i of the result depends on component i of a and of b alone. It is built in a separate
// vector, so a and b may be the same object.
template <Vector V, typename F> constexpr V zip(const V& a, const V& b, F f) {
    V r;
    for (int i = 0; i < V::size; i++) {
        r[i] = f(a[i], b[i]);
    }
    return r;
}

template <Vector V> constexpr V operator+(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return p + q; });
}
template <Vector V> constexpr V operator-(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return p - q; });
}
// Component by component, not a dot product: (1, 2) * (3, 4) is (3, 8).
template <Vector V> constexpr V operator*(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return p * q; });
}
template <Vector V> constexpr V operator/(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return p / q; });
}
template <Vector V> constexpr V operator-(const V& a) {
    return map(a, [](auto p) { return -p; });
}
template <Vector V> constexpr V operator*(const V& a, scalar_of<V> s) {
    return map(a, [s](auto p) { return p * s; });
}
template <Vector V> constexpr V operator*(scalar_of<V> s, const V& a) {
    return map(a, [s](auto p) { return s * p; });
}
template <Vector V> constexpr V operator/(const V& a, scalar_of<V> s) {
    return map(a, [s](auto p) { return p / s; });
}
template <Vector V> constexpr V& operator+=(V& a, const V& b) { return a = a + b; }
template <Vector V> constexpr V& operator-=(V& a, const V& b) { return a = a - b; }
template <Vector V> constexpr V& operator*=(V& a, const V& b) { return a = a * b; }
template <Vector V> constexpr V& operator*=(V& a, scalar_of<V> s) { return a = a * s; }
// The scalar is taken by value, so v /= v.x divides each component by the old x even though x
// itself changes.
template <Vector V> constexpr V& operator/=(V& a, scalar_of<V> s) { return a = a / s; }

// Whole-vector equality (hlslpp compares per lane; the renderer only ever asks
// whether two vectors are the same).
template <Vector V> constexpr bool operator==(const V& a, const V& b) {
    for (int i = 0; i < V::size; i++) {
        // Written as a negated == so that a NaN component makes the vectors unequal, even when a
        // vector is compared with itself. Zeros of either sign are equal.
        if (!(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

// Sums in the component type, so an integer vector gives an integer, with that type's range.
template <Vector V> constexpr scalar_of<V> dot(const V& a, const V& b) {
    scalar_of<V> s{};
    for (int i = 0; i < V::size; i++) {
        s += a[i] * b[i];
    }
    return s;
}
// Order matters: (1, 0, 0) x (0, 1, 0) is (0, 0, 1), and swapping the arguments flips the sign.
template <typename T> constexpr vec3<T> cross(const vec3<T>& a, const vec3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The squares are summed in the component type and converted to float before the root: (3, 4)
// gives 25, then 5.
template <Vector V> inline float length(const V& a) { return std::sqrt(static_cast<float>(dot(a, a))); }
// A float vector of length zero gives 0 / 0, NaN in each component, so callers with a possibly
// zero vector have to test it first.
template <Vector V> inline V normalize(const V& a) { return a / length(a); }
template <Vector V> inline V abs(const V& a) {
    return map(a, [](auto p) { return p < 0 ? -p : p; });
}
// Returns the first argument when the comparison is false, which includes comparisons with NaN: a
// NaN in a is kept, a NaN in b is dropped. max does the same, so the argument order matters.
template <Vector V> constexpr V min(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return q < p ? q : p; });
}
template <Vector V> constexpr V max(const V& a, const V& b) {
    return zip(a, b, [](auto p, auto q) { return p < q ? q : p; });
}
// The upper bound is applied last and wins if the bounds cross: 5 with lo 8 and hi 6 becomes 8,
// then 6. A NaN component in a stays NaN.
template <Vector V> constexpr V clamp(const V& a, const V& lo, const V& hi) { return min(max(a, lo), hi); }
template <Vector V> inline V floor(const V& a) {
    return map(a, [](auto p) { return std::floor(p); });
}
template <Vector V> inline V ceil(const V& a) {
    return map(a, [](auto p) { return std::ceil(p); });
}
// t is not limited to [0, 1]: from 2 to 6, t = 0.25 gives 3 and t = 1.5 gives 8. At t = 1 rounding
// in b - a can leave the result slightly off b.
template <Vector V> constexpr V lerp(const V& a, const V& b, scalar_of<V> t) { return a + (b - a) * t; }
// NaN differs from 0 and so counts as set, both here and in all.
template <Vector V> constexpr bool any(const V& a) {
    for (int i = 0; i < V::size; i++) {
        if (a[i] != 0) {
            return true;
        }
    }
    return false;
}
template <Vector V> constexpr bool all(const V& a) {
    for (int i = 0; i < V::size; i++) {
        if (a[i] == 0) {
            return false;
        }
    }
    return true;
}
// True when any lane is NaN.
template <Vector V> inline bool isnan(const V& a) {
    for (int i = 0; i < V::size; i++) {
        if (std::isnan(a[i])) {
            return true;
        }
    }
    return false;
}

// Matrices: rows of vectors, m[row][column].
struct float3x3 {
    // A default matrix is all zero, not the identity, so mul with one that was not filled in
    // collapses the vector to zero.
    float3 rows[3]{};
    constexpr float3x3() = default;
    constexpr float3x3(float3 r0, float3 r1, float3 r2) : rows{r0, r1, r2} {}
    constexpr float3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22)
        : rows{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    // Gives the row by reference, so m[r][c] = value writes into the matrix. The row index is not
    // checked, unlike the vectors' index, which falls back to the last component.
    constexpr float3& operator[](int r) { return rows[r]; }
    constexpr const float3& operator[](int r) const { return rows[r]; }
    static constexpr float3x3 identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
};

struct float4x4 {
    float4 rows[4]{};
    constexpr float4x4() = default;
    constexpr float4x4(float4 r0, float4 r1, float4 r2, float4 r3) : rows{r0, r1, r2, r3} {}
    constexpr float4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : rows{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    constexpr float4& operator[](int r) { return rows[r]; }
    constexpr const float4& operator[](int r) const { return rows[r]; }
    static constexpr float4x4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
};

// Left undefined on purpose for other types: asking for n then fails, which is what makes the
// Matrix concept below false for them. Another matrix type needs a specialisation with n, its row
// and column count, and row, its row vector type.
template <typename M> struct matrix_traits;
template <> struct matrix_traits<float3x3> {
    static constexpr int n = 3;
    using row = float3;
};
template <> struct matrix_traits<float4x4> {
    static constexpr int n = 4;
    using row = float4;
};
template <typename M>
concept Matrix = requires {
    matrix_traits<M>::n;
};

template <Matrix M> constexpr bool operator==(const M& a, const M& b) {
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        if (!(a[r] == b[r])) {
            return false;
        }
    }
    return true;
}
template <Matrix M> constexpr M operator+(const M& a, const M& b) {
    M m;
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        m[r] = a[r] + b[r];
    }
    return m;
}
template <Matrix M> constexpr M operator-(const M& a, const M& b) {
    M m;
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        m[r] = a[r] - b[r];
    }
    return m;
}
// Scales by a number; the product of two matrices is mul, not *.
template <Matrix M> constexpr M operator*(const M& a, float s) {
    M m;
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        m[r] = a[r] * s;
    }
    return m;
}

// Row vector times matrix.
template <Matrix M> constexpr typename matrix_traits<M>::row mul(const typename matrix_traits<M>::row& v, const M& m) {
    typename matrix_traits<M>::row out;
    // Component c is the dot product of v with column c of m. For (1, 2, 3, 1) and an identity
    // whose row 3 is (10, 20, 30, 1), x is 1 + 0 + 0 + 10 = 11. So w = 1 takes in the translation
    // and w = 0 leaves it out.
    for (int c = 0; c < matrix_traits<M>::n; c++) {
        float s = 0.0f;
        for (int k = 0; k < matrix_traits<M>::n; k++) {
            s += v[k] * m[k][c];
        }
        out[c] = s;
    }
    return out;
}
// Matrix product a x b (apply a first to a row vector, then b).
template <Matrix M> constexpr M mul(const M& a, const M& b) {
    M out;
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        // Row r of the product is row r of a sent through b by the row vector overload. Hence
        // mul(v, mul(a, b)) equals mul(mul(v, a), b), apart from rounding.
        out[r] = mul(a[r], b);
    }
    return out;
}
template <Matrix M> constexpr M transpose(const M& a) {
    M out;
    for (int r = 0; r < matrix_traits<M>::n; r++) {
        for (int c = 0; c < matrix_traits<M>::n; c++) {
            out[r][c] = a[c][r];
        }
    }
    return out;
}

// Expansion along row 0. The diagonal matrix of 2, 3 and 4 gives 24; a negative result means that
// the matrix mirrors.
constexpr float determinant(const float3x3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

namespace detail {
// The sixteen cofactors of a 4x4 matrix, transposed (the adjugate), and the determinant.
constexpr float4x4 adjugate(const float4x4& m, float& det) {
    // a0 to a5 are the 2x2 determinants of rows 0 and 1, and b0 to b5 those of rows 2 and 3, both
    // for the column pairs 01, 02, 03, 12, 13, 23 in that order. The cofactors below share them,
    // so a change in the order has to be carried through each formula.
    const float a0 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    const float a1 = m[0][0] * m[1][2] - m[0][2] * m[1][0];
    const float a2 = m[0][0] * m[1][3] - m[0][3] * m[1][0];
    const float a3 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const float a4 = m[0][1] * m[1][3] - m[0][3] * m[1][1];
    const float a5 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
    const float b0 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    const float b1 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    const float b2 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    const float b3 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    const float b4 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    const float b5 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    // Each a is paired with the b of the two remaining columns: a0 (columns 01) with b5 (columns
    // 23), and so on, with the sign of that column order. For the diagonal matrix of 2, 3, 4 and
    // 5, a0 is 6, b5 is 20 and the rest are 0, so det is 120.
    det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    float4x4 r;
    // r[i][j] is the cofactor of m[j][i], which must leave out row j. That is why columns 0 and 1
    // of r use the b values and columns 2 and 3 the a values. In the diagonal example r[0][0] is 3
    // * 20 = 60, and 60 / 120 is the expected 1/2.
    r[0][0] = m[1][1] * b5 - m[1][2] * b4 + m[1][3] * b3;
    r[0][1] = -m[0][1] * b5 + m[0][2] * b4 - m[0][3] * b3;
    r[0][2] = m[3][1] * a5 - m[3][2] * a4 + m[3][3] * a3;
    r[0][3] = -m[2][1] * a5 + m[2][2] * a4 - m[2][3] * a3;
    r[1][0] = -m[1][0] * b5 + m[1][2] * b2 - m[1][3] * b1;
    r[1][1] = m[0][0] * b5 - m[0][2] * b2 + m[0][3] * b1;
    r[1][2] = -m[3][0] * a5 + m[3][2] * a2 - m[3][3] * a1;
    r[1][3] = m[2][0] * a5 - m[2][2] * a2 + m[2][3] * a1;
    r[2][0] = m[1][0] * b4 - m[1][1] * b2 + m[1][3] * b0;
    r[2][1] = -m[0][0] * b4 + m[0][1] * b2 - m[0][3] * b0;
    r[2][2] = m[3][0] * a4 - m[3][1] * a2 + m[3][3] * a0;
    r[2][3] = -m[2][0] * a4 + m[2][1] * a2 - m[2][3] * a0;
    r[3][0] = -m[1][0] * b3 + m[1][1] * b1 - m[1][2] * b0;
    r[3][1] = m[0][0] * b3 - m[0][1] * b1 + m[0][2] * b0;
    r[3][2] = -m[3][0] * a3 + m[3][1] * a1 - m[3][2] * a0;
    r[3][3] = m[2][0] * a3 - m[2][1] * a1 + m[2][2] * a0;
    return r;
}
} // namespace detail

constexpr float determinant(const float4x4& m) {
    // Taken as a by-product of the adjugate, whose matrix is thrown away, so this does nearly all
    // the work of inverse.
    float det = 0.0f;
    (void)detail::adjugate(m, det);
    return det;
}
// The inverse; a singular matrix gives infinities or NaN, as a division by zero would.
constexpr float4x4 inverse(const float4x4& m) {
    float det = 0.0f;
    const float4x4 adj = detail::adjugate(m, det);
    // A determinant so close to zero that its reciprocal overflows to infinity ends like a
    // singular matrix, so a test for exactly 0 does not catch each such case.
    return adj * (1.0f / det);
}

// (x, y, z, w) with w the scalar part. The default is the zero quaternion, so that
// records holding one start all zero; identity() gives the unit rotation.
struct quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr quaternion() = default;
    constexpr quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Explicit, so a plain float4 is not taken for a rotation by accident. The operators below go
    // through xyzw() and this constructor to reuse the float4 versions.
    constexpr explicit quaternion(float4 v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    constexpr float4 xyzw() const { return {x, y, z, w}; }
    static constexpr quaternion identity() { return {0, 0, 0, 1}; }
};
// Compares components, not rotations: q and -q turn a vector the same way but are unequal here.
constexpr bool operator==(const quaternion& a, const quaternion& b) { return a.xyzw() == b.xyzw(); }
constexpr quaternion operator+(const quaternion& a, const quaternion& b) { return quaternion(a.xyzw() + b.xyzw()); }
constexpr quaternion operator-(const quaternion& a, const quaternion& b) { return quaternion(a.xyzw() - b.xyzw()); }
constexpr quaternion operator-(const quaternion& a) { return quaternion(-a.xyzw()); }
constexpr quaternion operator*(const quaternion& a, float s) { return quaternion(a.xyzw() * s); }
constexpr quaternion operator/(const quaternion& a, float s) { return quaternion(a.xyzw() / s); }
// For unit quaternions this is the cosine of half the angle between the two rotations, up to sign;
// a negative value means that negating one of them gives the shorter way.
constexpr float dot(const quaternion& a, const quaternion& b) { return dot(a.xyzw(), b.xyzw()); }
inline float length(const quaternion& a) { return length(a.xyzw()); }
// The default quaternion has length 0 and comes out as NaN, so a record that still holds one needs
// a real rotation before this call.
inline quaternion normalize(const quaternion& a) { return a / length(a); }

} // namespace hlslpp
