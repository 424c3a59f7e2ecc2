#pragma once

// Where a world point falls on a scene's picture, worked out in double precision from the scene's
// camera (eye, look-at point, vertical field of view, up +Y), for tests that look for a colour at
// the place something stands.

#include "engine/core/math/math_types.h"

#include <cmath>
#include <numbers>

namespace apprun_test {

struct ScenePixel {
    f64 x, y;
};

inline ScenePixel projectScenePoint(const f64 eye[3], const f64 look[3], f64 fovDegrees, f64 width,
                                    f64 height, const Vector3& p) {
    f64 f[3] = {look[0] - eye[0], look[1] - eye[1], look[2] - eye[2]};
    const f64 fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (f64& c : f)
        c /= fl;
    // Right = forward x up(0,1,0); up' = right x forward.
    f64 r[3] = {-f[2], 0.0, f[0]};
    const f64 rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    const f64 u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const f64 d[3] = {p.x - eye[0], p.y - eye[1], p.z - eye[2]};
    const f64 x = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
    const f64 y = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
    const f64 z = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    const f64 t = 1.0 / std::tan(fovDegrees * std::numbers::pi / 360.0);
    return {width / 2.0 * (1.0 + t * height / width * x / z), height / 2.0 * (1.0 - t * y / z)};
}

} // namespace apprun_test
