#pragma once

// Matrix forms the model units hand to their constant blocks.

#include "engine/core/math/math_types.h"

// The first three columns of `m` as three float4: row i holds column i, its translation element
// last. `out` takes 12 floats.
void writeModelColumns(f32* out, const Matrix44& m);
// The inverse by cofactors; the identity when the determinant is exactly 0.
Matrix44 modelCofactorInverse(const Matrix44& m);
