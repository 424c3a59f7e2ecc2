#pragma once

// The oracle the collision loaders share: once a file loads, its data is finite, so a few casts
// against it report only finite distances and points.

#include "engine/collision/scene_query.h"
#include "engine/geometry/coordinate_bound.h"

#include <algorithm>
#include <cmath>

namespace fuzzing {

inline bool finitePoint(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Segments through `bounds` (clamped to the loaders' coordinate bound, as an empty mesh's box lies
// at the float maximum) and a box dropped onto its middle.
inline void castsStayFinite(sCollision& system, const AabbRecord& bounds) {
    const auto clamp = [](f32 v) {
        return std::isfinite(v) ? std::clamp(v, -kCoordinateBound, kCoordinateBound) : 0.0f;
    };
    // An inverted box (an empty mesh's) is turned round, so that every cast moves at least 2.
    const Vector3 lo{std::min(clamp(bounds.minpos.x), clamp(bounds.maxpos.x)),
                     std::min(clamp(bounds.minpos.y), clamp(bounds.maxpos.y)),
                     std::min(clamp(bounds.minpos.z), clamp(bounds.maxpos.z)), 0.0f};
    const Vector3 hi{std::max(clamp(bounds.minpos.x), clamp(bounds.maxpos.x)),
                     std::max(clamp(bounds.minpos.y), clamp(bounds.maxpos.y)),
                     std::max(clamp(bounds.minpos.z), clamp(bounds.maxpos.z)), 0.0f};
    const Vector3 mid{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    const Vector3 segments[][2] = {
        {{mid.x, hi.y + 1.0f, mid.z, 0.0f}, {mid.x, lo.y - 1.0f, mid.z, 0.0f}},
        {{lo.x - 1.0f, hi.y + 1.0f, lo.z - 1.0f, 0.0f}, {hi.x + 1.0f, lo.y - 1.0f, hi.z + 1.0f, 0.0f}},
        {{hi.x + 1.0f, mid.y, lo.z - 1.0f, 0.0f}, {lo.x - 1.0f, mid.y, hi.z + 1.0f, 0.0f}},
    };
    sCollision::Param param;
    for (const auto& segment : segments)
        for (bool twoSided : {false, true}) {
            sCollision::TriangleInfo out;
            if (system.castSegment(segment, twoSided, &out, &param) != 0 &&
                (!std::isfinite(out.mCastDistance) || !finitePoint(out.mHitPos) ||
                 !finitePoint(out.mHitNormal)))
                __builtin_trap();
        }
    const AabbRecord box{{-0.5f, -0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.0f}};
    Vector3 target{mid.x, lo.y - 1.0f, mid.z, 0.0f};
    sCollision::TriangleInfo out;
    // Only a reported hit is held to its numbers: a miss may leave the target as the sweep left it.
    if (system.castBoxQuery(&target, {mid.x, hi.y + 1.0f, mid.z, 0.0f}, box, &out, &param) != 0 &&
        (!std::isfinite(out.mCastDistance) || !finitePoint(out.mHitPos) || !finitePoint(target)))
        __builtin_trap();
}

} // namespace fuzzing
