#pragma once

// Rotations computed in double for the tests to hold the effect maths against: 3x3 row-vector
// matrices, their product, and the rows of a quaternion.

#include "engine/core/math/math_types.h"

#include <array>

namespace rotation_reference {

using M3 = std::array<std::array<double, 3>, 3>;

inline M3 mul(const M3& a, const M3& b) {
    M3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                out[r][c] += a[r][k] * b[k][c];
    return out;
}

inline M3 upper(const Matrix44& m) {
    M3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = m.m[r][c];
    return out;
}

// The row-vector rotation of a quaternion.
inline M3 quatRows(const Vector4& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
             {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
             {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
}

} // namespace rotation_reference
