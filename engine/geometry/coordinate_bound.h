#pragma once

#include "engine/core/math/math_types.h"

#include <cmath>

// The largest magnitude a loaded coordinate, size or extent may have. The casts multiply
// differences of coordinates up to four deep (the flat test squares a squared edge, the region
// weights multiply two squared lengths): at 1e8 such a product stays near 1e34, well under
// FLT_MAX (3.4e38) with room for the sums around it, while 1e8 is still far past any stage.
inline constexpr f32 kCoordinateBound = 1.0e8f;

// False for NaN and the infinities as well.
inline bool withinCoordinateBound(f32 v) {
    return std::fabs(v) <= kCoordinateBound;
}
inline bool withinCoordinateBound(const Vector3& v) {
    return withinCoordinateBound(v.x) && withinCoordinateBound(v.y) && withinCoordinateBound(v.z);
}
