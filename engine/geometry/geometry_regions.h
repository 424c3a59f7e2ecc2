#pragma once

#include "engine/geometry/geometry_shapes.h"

// Triangle region codes of a point projected onto the triangle's plane, with u the weight of b and
// v that of c: bit 1 v < 0 (beyond a-b), bit 2 u < 0 (beyond a-c), bit 4 u + v > 1 (beyond b-c).
// So 0 inside (boundary included), 1, 2, 4 an edge region, 3, 5, 6 the vertex a, b, c.
u32 getTriangleRegion(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point);
// The same code; w = 1 - u - v, u and v go to the pointers that are not null. A triangle without
// area gives code 0 and the weights (1, 0, 0).
u32 getTriangleRegionWeights(const TriangleRecord& tri, const Vector3& point, f32* w, f32* u, f32* v);
// The codes of two points at once: codes[0] for a, codes[1] for b.
void getTriangleRegionPair(u32 codes[2], const TriangleRecord& tri, const Vector3& a, const Vector3& b);
// The box region of a point: bit 0 x < min.x, 1 x > max.x, 2 y < min.y, 3 y > max.y, 4 z < min.z,
// 5 z > max.z (strict); 0 inside or on the surface.
u32 getAABBRegionCode(const AabbRecord& box, const Vector3& point);
