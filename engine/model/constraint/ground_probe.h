#pragma once

// The vertical ground probe the IK constraints share: one segment cast against the scene
// collision, and the face normal of what it hit.

#include "engine/collision/hit_records.h"

namespace ground_probe {

// The nearest scene hit of `segment` (two points, w 0), one-sided; false without a collision system
// or a hit. Fills `hit` on a hit.
bool castDown(const Vector3 segment[2], sCollision::TriangleInfo* hit, sCollision::Param* param);

// A segment cast's hit normal is the reversed probe; the ground's is the hit face's plane normal.
inline Vector4 faceNormal(const sCollision::TriangleInfo& hit) {
    return {hit.mPlane[0], hit.mPlane[1], hit.mPlane[2], 0.0f};
}

} // namespace ground_probe
