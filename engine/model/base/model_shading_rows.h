#pragma once

// Matrix forms the model units hand to their constant blocks.

#include "engine/core/math/math_types.h"

// The first three columns of `m` as three float4: row i holds column i, its translation element
// last. `out` takes 12 floats.
void writeModelColumns(f32* out, const Matrix44& m);
// The inverse by cofactors; the identity when the determinant is exactly 0.
Matrix44 modelCofactorInverse(const Matrix44& m);

// The distance of a point ahead of the camera of `view` (which looks down -z).
inline f32 modelViewDepth(const Matrix44& view, f32 x, f32 y, f32 z) {
    return -(x * view.m[0][2] + y * view.m[1][2] + z * view.m[2][2] + view.m[3][2]);
}

// A sort depth: truncated toward zero and clamped to [0, highest]; NaN gives 0.
inline s32 modelDepthKey(f32 value, s32 highest) {
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<f32>(highest))
        return highest;
    return static_cast<s32>(value);
}
