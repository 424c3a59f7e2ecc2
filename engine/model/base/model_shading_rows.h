#pragma once

// Matrix forms the model units hand to their constant blocks.

#include "engine/core/math/math_types.h"
#include "engine/model/base/model_records.h"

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

// A model's sort values in a draw: back to front (passes 14 and 16) and front to back, from its
// draw position's depth `z`, its priority bias and its sphere's radius.
struct ModelSortKeys {
    const Matrix44* view;
    f32 bias;
    u32 backToFront;
    u32 frontToBack;
};
inline ModelSortKeys modelSortKeys(const Matrix44& view, f32 z, f32 bias, f32 radius, u32 drawPriority) {
    return ModelSortKeys{&view, bias,
                         static_cast<u32>(32767 - modelDepthKey(z + bias + radius, 32767)) * 4096u,
                         (drawPriority << 24) | static_cast<u32>(modelDepthKey(z + radius, 16777215))};
}

// The sort value of `primitive` in `pass`; a primitive that sorts by its own bounds takes the
// depth of `boundsCentre()` (world space) in the back-to-front passes.
template <class BoundsCentre>
u32 primitiveSortValue(u32 pass, const ModPrimitive& primitive, const ModelSortKeys& keys,
                       BoundsCentre boundsCentre) {
    const bool sortsBackToFront = pass == 14 || pass == 16;
    if (!sortsBackToFront)
        return keys.frontToBack + primitive.mSortBias;
    if (!primitive.sortsByBounds())
        return keys.backToFront + primitive.mSortBias;
    const Vector4 centre = boundsCentre();
    const s32 depth =
        modelDepthKey(modelViewDepth(*keys.view, centre.x, centre.y, centre.z) + keys.bias, 32767);
    return static_cast<u32>(32767 - depth) * 4096u + primitive.mSortBias;
}
