#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Reference measures of a solid cylinder (cap centres p0, p1, radius r) for the cylinder tests.
namespace cylinder_ref {

struct Frame {
    Vector3 origin, axis, u, w;
    f32 length, r;
};

inline Frame frameOf(const CapsuleRecord& c) {
    Frame f;
    f.origin = c.p0;
    const Vector3 d = sub(c.p1, c.p0);
    f.length = length(d);
    f.axis = f.length > 0.0f ? scale(d, 1.0f / f.length) : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    const Vector3 helper = std::fabs(f.axis.x) < 0.9f ? Vector3{1, 0, 0, 0} : Vector3{0, 1, 0, 0};
    f.u = normalised(cross(f.axis, helper));
    f.w = cross(f.axis, f.u);
    f.r = c.r;
    return f;
}

// Negative inside: the shallower of the side and cap depths.
inline f32 signedDistance(const CapsuleRecord& c, const Vector3& p) {
    const Frame f = frameOf(c);
    const Vector3 o = sub(p, f.origin);
    const f32 h = dot(o, f.axis);
    const f32 rho = length(sub(o, scale(f.axis, h)));
    const f32 dx = rho - f.r, dy = std::max(-h, h - f.length);
    if (dx <= 0.0f && dy <= 0.0f)
        return std::max(dx, dy);
    return std::sqrt(std::max(dx, 0.0f) * std::max(dx, 0.0f) + std::max(dy, 0.0f) * std::max(dy, 0.0f));
}

// A point of the surface: patch 0 the side (s angle, t height), 1 and 2 the caps at p0 and p1 (s
// angle, t radius).
inline Vector3 surfacePoint(const Frame& f, int patch, f32 s, f32 t) {
    const Vector3 radial = add(scale(f.u, std::cos(s)), scale(f.w, std::sin(s)));
    if (patch == 0)
        return add(add(f.origin, scale(f.axis, t)), scale(radial, f.r));
    return add(add(f.origin, scale(f.axis, patch == 1 ? 0.0f : f.length)), scale(radial, t));
}

// The least of `measure` over a's surface: a grid, then a pattern search from its best point.
template <class Measure> f32 minimumOverSurface(const CapsuleRecord& a, Measure measure) {
    const Frame f = frameOf(a);
    constexpr f32 kTwoPi = 6.2831853f;
    f32 best = FLT_MAX, bs = 0.0f, bt = 0.0f;
    int bp = 0;
    auto limit = [&](int patch) { return patch == 0 ? f.length : f.r; };
    for (int patch = 0; patch < 3; ++patch)
        for (int i = 0; i < 24; ++i)
            for (int j = 0; j <= 8; ++j) {
                const f32 s = kTwoPi * i / 24.0f, t = limit(patch) * j / 8.0f;
                const f32 m = measure(surfacePoint(f, patch, s, t));
                if (m < best)
                    best = m, bs = s, bt = t, bp = patch;
            }
    f32 stepS = kTwoPi / 24.0f, stepT = limit(bp) / 8.0f;
    while (stepS > 1e-6f || stepT > 1e-6f) {
        bool moved = false;
        for (int k = 0; k < 4; ++k) {
            const f32 s = bs + (k == 0 ? stepS : k == 1 ? -stepS : 0.0f);
            const f32 t = std::clamp(bt + (k == 2 ? stepT : k == 3 ? -stepT : 0.0f), 0.0f, limit(bp));
            const f32 m = measure(surfacePoint(f, bp, s, t));
            if (m < best) {
                best = m, bs = s, bt = t;
                moved = true;
            }
        }
        if (!moved)
            stepS *= 0.5f, stepT *= 0.5f;
    }
    return best;
}

// The distance between two solid cylinders (0 when they overlap).
inline f32 sampledDistance(const CapsuleRecord& a, const CapsuleRecord& b) {
    const f32 ab = minimumOverSurface(a, [&](const Vector3& p) { return signedDistance(b, p); });
    const f32 ba = minimumOverSurface(b, [&](const Vector3& p) { return signedDistance(a, p); });
    const f32 d = std::min(ab, ba);
    // One inside the other without their surfaces meeting.
    if (signedDistance(b, scale(add(a.p0, a.p1), 0.5f)) <= 0.0f ||
        signedDistance(a, scale(add(b.p0, b.p1), 0.5f)) <= 0.0f)
        return 0.0f;
    return std::max(d, 0.0f);
}

} // namespace cylinder_ref
