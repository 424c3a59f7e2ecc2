#pragma once

#include "engine/core/math/math_types.h"

namespace geom_test {
inline Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}
} // namespace geom_test
