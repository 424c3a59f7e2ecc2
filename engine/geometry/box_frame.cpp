/*
 * Maps points and directions through a box's matrix as row vectors, and derives the scale that
 * carries a radius into the box frame.
 */
#include "engine/geometry/box_frame.h"

#include "engine/core/math/vector_math.h"

#include <algorithm>
#include <cmath>

bool boxFrameInverse(const Matrix44& coord, Matrix44& inverse) {
    if (invert(coord, inverse))
        return true;
    inverse = identityMatrix();
    return false;
}

Vector3 framePoint(const Matrix44& m, const Vector3& p) {
    const Vector3 d = frameDirection(m, p);
    return {d.x + m.m[3][0], d.y + m.m[3][1], d.z + m.m[3][2], 0.0f};
}

Vector3 frameDirection(const Matrix44& m, const Vector3& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

// For a diagonal coord of 2, 4 and 4, the inverse's rows measure 0.5, 0.25 and 0.25, so the factor
// is 0.5.
f32 frameRadiusScale(const Matrix44& inverse) {
    f32 s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        f32 row = 0.0f;
        for (u32 j = 0; j < 4; ++j)
            row += inverse.m[i][j] * inverse.m[i][j];
        s = std::max(s, row);
    }
    return std::sqrt(s);
}
