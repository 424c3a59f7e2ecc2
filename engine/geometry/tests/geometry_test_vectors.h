#pragma once

#include "engine/core/math/math_types.h"

#include <gtest/gtest.h>

namespace geom_test {
inline Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}
// Each component within `tol`, and the fourth written 0.
inline void expectNear(const Vector3& got, const Vector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_EQ(got.w, 0.0f);
}
} // namespace geom_test
