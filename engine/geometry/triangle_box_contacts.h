#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Contact tests of a triangle with another triangle, an axis-aligned box or an oriented box. Each
// record describes its own shape: `pos` on it, `normal` towards the other, `distance` signed
// (negative a depth), toi 0. Records may be null. A flat triangle (isFlatTriangle) is measured
// against a box as its longest edge (contactAABBSegment). No state, no allocation; any thread.

// The closest boundary features (edge pairs, and vertices against a well-shaped face); it measures
// separation only, so triangles cutting through each other report their closest edges. True
// when the distance is below 1.1920929e-7.
bool contactTriangleTriangle(const TriangleRecord& a, const TriangleRecord& b, GeomContact* forA,
                             GeomContact* forB);
// Separating axes (nine edge-box cross axes, the box's own, the triangle's plane); touching intervals
// count as apart and are answered by closestTriangleAABB. Overlapping: the triangle is pushed out
// 1.1 times along the shallowest axis, and the depth measured between its nearest point (moved
// back) and the box.
bool contactTriangleAABB(const TriangleRecord& tri, const AabbRecord& box, GeomContact* forTriangle,
                         GeomContact* forBox);
// The triangle taken into the box frame; records brought back. A `coord` without an inverse
// touches nothing: false, records cleared to distance FLT_MAX.
bool contactTriangleOBB(const TriangleRecord& tri, const ObbRecord& box, GeomContact* forTriangle,
                        GeomContact* forBox);
// The nearest features of a triangle and a box by the region of the box's plane contact; true
// (and bFind) exactly when their distance is 0.
bool closestTriangleAABB(const TriangleRecord& tri, const AabbRecord& box, GeomContact* forTriangle,
                         GeomContact* forBox);
