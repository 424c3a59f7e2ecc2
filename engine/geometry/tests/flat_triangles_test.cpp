// Triangles without area: three collinear points, a sliver too thin for the region weights, and
// three equal points. Every distance and contact routine measures them as their longest edge (a
// point for the last), so the answers below are segment and point distances worked by hand. A
// proper triangle's row beside them keeps the face path in view.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/triangle_box_contacts.h"
#include "engine/geometry/triangle_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geom_test::expectNear;
using geom_test::v;

// Collinear: the longest edge is p2-p0, from (2,0,0) to the origin.
const TriangleRecord kCollinear{v(0, 0, 0), v(1, 0, 0), v(2, 0, 0)};
// Its normal is 1e-6 long, but 4 + 1e-12 rounds to 4: the weights' denominator is 0. Longest edge
// p0-p1.
const TriangleRecord kSliver{v(0, 0, 0), v(2, 1e-6f, 0), v(1, 0, 0)};
const TriangleRecord kPoint{v(1, 2, 3), v(1, 2, 3), v(1, 2, 3)};
// In z = 0, facing -z ((p1 - p0) x (p2 - p0)).
const TriangleRecord kProper{v(0, 0, 0), v(0, 4, 0), v(4, 0, 0)};

constexpr f32 kAnyT = -1.0f; // the parameter is not fixed (parallel closest points)

TEST(FlatTriangles, WhichCountAsFlat) {
    EXPECT_TRUE(isFlatTriangle(kCollinear));
    EXPECT_TRUE(isFlatTriangle(kSliver));
    EXPECT_TRUE(isFlatTriangle(kPoint));
    EXPECT_FALSE(isFlatTriangle(kProper));
    // Flatness is the normal against the longest edge squared, at any size: a thin but usable
    // triangle (normal 1e-2 long, longest edge squared 4), one ten times thinner that is not (its
    // weights' denominator 1e-6 against products of 4), and small right triangles.
    EXPECT_FALSE(isFlatTriangle({v(0, 0, 0), v(1, 0, 0), v(2, 1e-2f, 0)}));
    EXPECT_TRUE(isFlatTriangle({v(0, 0, 0), v(1, 0, 0), v(2, 1e-3f, 0)}));
    EXPECT_FALSE(isFlatTriangle({v(0, 0, 0), v(3e-4f, 0, 0), v(0, 3e-4f, 0)}));
    EXPECT_FALSE(isFlatTriangle({v(0, 0, 0), v(1e-6f, 0, 0), v(0, 1e-6f, 0)}));
    EXPECT_TRUE(isFlatTriangle({v(0, 0, 0), v(1e6f, 0, 0), v(2e6f, 1e3f, 0)}));
    const SegmentRecord e = longestTriangleEdge(kCollinear);
    expectNear(e.p0, v(2, 0, 0));
    expectNear(e.p1, v(0, 0, 0));
}

TEST(FlatTriangles, PointDistances) {
    struct Case {
        const char* name;
        TriangleRecord tri;
        Vector3 point;
        f32 sq;
    };
    const Case cases[] = {
        {"collinear, beyond its far end", kCollinear, v(3, 4, 0), 17.0f},
        {"collinear, over its middle", kCollinear, v(1, 5, 0), 25.0f},
        {"collinear, on it", kCollinear, v(1.5f, 0, 0), 0.0f},
        {"sliver, beyond its far end", kSliver, v(3, 4, 0), 17.0f},
        {"three equal points", kPoint, v(1, 2, 5), 4.0f},
        {"proper, over the face", kProper, v(1, 1, 3), 9.0f},
        {"proper, beyond an edge", kProper, v(-2, 1, 0), 4.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(sqDistTrianglePoint(c.tri, c.point), c.sq, 1e-4f) << c.name;
        // The sphere overlap test reads the same distance (with its 0.001 slack).
        const f32 r = std::sqrt(c.sq);
        EXPECT_TRUE(isHitTriangleSphere(c.tri, {{c.point.x, c.point.y, c.point.z}, r + 0.01f})) << c.name;
        if (r > 0.1f) {
            EXPECT_FALSE(isHitTriangleSphere(c.tri, {{c.point.x, c.point.y, c.point.z}, r - 0.1f})) << c.name;
        }
    }
}

TEST(FlatTriangles, SegmentDistances) {
    struct Case {
        const char* name;
        TriangleRecord tri;
        SegmentRecord segment;
        f32 sq, t;
    };
    const Case cases[] = {
        {"collinear, a parallel segment above", kCollinear, {v(0, 0, 5), v(1, 0, 5)}, 25.0f, kAnyT},
        {"collinear, nearest at the segment's end", kCollinear, {v(3, 5, 0), v(3, 1, 0)}, 2.0f, 4.0f},
        {"collinear, crossing it", kCollinear, {v(1, -1, 1), v(1, 1, -1)}, 0.0f, std::sqrt(2.0f)},
        {"sliver, crossing it", kSliver, {v(1, 0, -1), v(1, 0, 1)}, 0.0f, 1.0f},
        {"three equal points, through them", kPoint, {v(0, 2, 3), v(2, 2, 3)}, 0.0f, 1.0f},
        {"three equal points, passing by", kPoint, {v(0, 2, 6), v(2, 2, 6)}, 9.0f, 1.0f},
        {"proper, piercing the face", kProper, {v(1, 1, -1), v(1, 1, 1)}, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        f32 t = -7.0f;
        EXPECT_NEAR(sqDistTriangleSegment(c.tri, c.segment, &t), c.sq, 1e-4f) << c.name;
        if (c.t != kAnyT) {
            EXPECT_NEAR(t, c.t, 1e-4f) << c.name;
        }
        const f32 r = std::sqrt(c.sq);
        const CapsuleRecord capsule{c.segment.p0, c.segment.p1, r + 0.01f};
        EXPECT_TRUE(isHitTriangleCapsule(c.tri, capsule)) << c.name;
        if (r > 0.1f) {
            EXPECT_FALSE(isHitTriangleCapsule(c.tri, {c.segment.p0, c.segment.p1, r - 0.1f})) << c.name;
        }
    }
}

TEST(FlatTriangles, PointAndSphereContacts) {
    struct Case {
        const char* name;
        TriangleRecord tri;
        Vector3 point;
        bool touching;
        Vector3 pos;
        f32 distance;
        Vector3 normal;
    };
    const f32 s17 = std::sqrt(17.0f);
    const Case cases[] = {
        {"collinear, beyond its far end", kCollinear, v(3, 4, 0), false, v(2, 0, 0), s17,
         v(1 / s17, 4 / s17, 0)},
        {"collinear, over its middle", kCollinear, v(1, 5, 0), false, v(1, 0, 0), 5.0f, v(0, 1, 0)},
        {"sliver, beyond its far end", kSliver, v(3, 4, 0), false, v(2, 0, 0), s17, v(1 / s17, 4 / s17, 0)},
        {"three equal points", kPoint, v(1, 2, 5), false, v(1, 2, 3), 2.0f, v(0, 0, 1)},
        {"proper, over the face", kProper, v(1, 1, 3), false, v(1, 1, 0), 3.0f, v(0, 0, 1)},
    };
    for (const Case& c : cases) {
        GeomContact r;
        EXPECT_EQ(contactTrianglePoint(c.tri, c.point, &r), c.touching) << c.name;
        expectNear(r.pos, c.pos, 1e-4f);
        EXPECT_NEAR(r.distance, c.distance, 1e-4f) << c.name;
        expectNear(r.normal, c.normal, 1e-4f);
        // A sphere of radius 1 around the point: 1 nearer, its own point 1 along the normal back.
        GeomContact onTri, onSphere;
        const SphereRecord sphere{{c.point.x, c.point.y, c.point.z}, 1.0f};
        EXPECT_EQ(contactTriangleSphere(c.tri, sphere, &onTri, &onSphere), c.distance - 1.0f < 0.001f)
            << c.name;
        EXPECT_NEAR(onTri.distance, c.distance - 1.0f, 1e-4f) << c.name;
        expectNear(onSphere.pos, sub(c.point, c.normal), 1e-4f);
        expectNear(onSphere.normal, scale(c.normal, -1.0f), 1e-4f);
    }
    // Within sqrt(0.001) of the collinear triangle: touching at its nearest point.
    GeomContact r;
    EXPECT_TRUE(contactTrianglePoint(kCollinear, v(1, 0.01f, 0), &r));
    expectNear(r.pos, v(1, 0, 0), 1e-5f);
    EXPECT_EQ(r.distance, 0.0f);
}

TEST(FlatTriangles, LineRayAndSegmentContacts) {
    enum Kind { Line, Ray, Segment, Capsule };
    struct Case {
        const char* name;
        Kind kind;
        TriangleRecord tri;
        Vector3 a, b; // start and direction, or the two ends
        f32 r;        // the capsule's radius
        bool touching;
        f32 distance, t;
        Vector3 normal; // from the line, ray or segment towards the triangle
    };
    const Case cases[] = {
        {"line passing over the middle", Line, kCollinear, v(1, 5, -3), v(0, 0, 1), 0, false, 5.0f, 3.0f,
         v(0, -1, 0)},
        {"line crossing it", Line, kCollinear, v(1, 0, -3), v(0, 0, 1), 0, true, 0.0f, 3.0f, v(0, 0, 0)},
        {"ray pointing away", Ray, kCollinear, v(1, 5, 3), v(0, 0, 1), 0, false, std::sqrt(34.0f), 0.0f,
         v(0, -5 / std::sqrt(34.0f), -3 / std::sqrt(34.0f))},
        {"ray crossing it", Ray, kSliver, v(1, 0, -3), v(0, 0, 1), 0, true, 0.0f, 3.0f, v(0, 0, 0)},
        {"ray past three equal points", Ray, kPoint, v(1, 0, 0), v(0, 0, 1), 0, false, 2.0f, 3.0f,
         v(0, 1, 0)},
        {"segment parallel above", Segment, kCollinear, v(0, 0, 5), v(1, 0, 5), 0, false, 5.0f, kAnyT,
         v(0, 0, -1)},
        {"segment crossing it", Segment, kCollinear, v(1, -1, 0), v(1, 1, 0), 0, true, 0.0f, 1.0f,
         v(0, 0, 0)},
        {"capsule above, apart", Capsule, kCollinear, v(0, 0, 5), v(1, 0, 5), 1.0f, false, 4.0f, kAnyT,
         v(0, 0, -1)},
        {"capsule above, reaching it", Capsule, kCollinear, v(0, 0, 5), v(1, 0, 5), 6.0f, true, -1.0f, kAnyT,
         v(0, 0, -1)},
    };
    for (const Case& c : cases) {
        GeomContact r, other;
        f32 t = -7.0f;
        bool hit = false;
        switch (c.kind) {
        case Line:
            hit = contactTriangleLine(c.tri, {c.a, c.b}, &r, &t);
            break;
        case Ray:
            hit = contactTriangleRay(c.tri, {c.a, c.b}, &r, &t);
            break;
        case Segment:
            hit = contactTriangleSegment(c.tri, {c.a, c.b}, &r, &t);
            break;
        case Capsule:
            hit = contactTriangleCapsule(c.tri, {c.a, c.b, c.r}, &r, &other);
            break;
        }
        EXPECT_EQ(hit, c.touching) << c.name;
        EXPECT_NEAR(r.distance, c.distance, 1e-4f) << c.name;
        if (c.distance > 0.0f) {
            expectNear(r.normal, c.kind == Capsule || c.kind == Segment ? scale(c.normal, -1.0f) : c.normal,
                       1e-4f);
        }
        if (c.kind != Capsule && c.t != kAnyT) {
            EXPECT_NEAR(t, c.t, 1e-4f) << c.name;
        }
    }
    // The inner steps answer for a flat triangle as the whole test does.
    GeomContact a, b;
    f32 ta = 0.0f, tb = 0.0f;
    const SegmentRecord above{v(0, 0, 5), v(1, 0, 5)};
    EXPECT_FALSE(contactTriangleSegmentCoplanar(kCollinear, above, v(0, 0, 0), 5, 5, &a, &ta));
    EXPECT_FALSE(contactTriangleSegmentCrossing(kCollinear, above, v(0, 0, 0), 5, 5, &b, &tb, true));
    EXPECT_NEAR(a.distance, 5.0f, 1e-4f);
    EXPECT_NEAR(b.distance, 5.0f, 1e-4f);
}

TEST(FlatTriangles, BoxContacts) {
    struct Case {
        const char* name;
        TriangleRecord tri;
        AabbRecord box;
        bool touching;
        f32 distance;
        Vector3 onTriangle;
    };
    const Case cases[] = {
        {"collinear, beyond the box's face", kCollinear, {v(3, -1, -1), v(5, 1, 1)}, false, 1.0f, v(2, 0, 0)},
        {"collinear, beyond a box edge",
         kCollinear,
         {v(3, 2, -1), v(4, 3, 1)},
         false,
         std::sqrt(5.0f),
         v(2, 0, 0)},
        {"three equal points, beside the box", kPoint, {v(3, 0, 0), v(4, 4, 4)}, false, 2.0f, v(1, 2, 3)},
    };
    for (const Case& c : cases) {
        GeomContact onTri, onBox;
        EXPECT_EQ(closestTriangleAABB(c.tri, c.box, &onTri, &onBox), c.touching) << c.name;
        EXPECT_NEAR(onTri.distance, c.distance, 1e-4f) << c.name;
        EXPECT_NEAR(onBox.distance, c.distance, 1e-4f) << c.name;
        expectNear(onTri.pos, c.onTriangle, 1e-4f);
        EXPECT_EQ(contactTriangleAABB(c.tri, c.box, &onTri, &onBox), c.touching) << c.name;
        EXPECT_NEAR(onTri.distance, c.distance, 1e-4f) << c.name;
    }
    // Through the box: the edge is pushed out of it, so the depth is negative.
    GeomContact onTri, onBox;
    EXPECT_TRUE(contactTriangleAABB(kCollinear, {v(0.5f, -0.25f, -1), v(1.5f, 1, 1)}, &onTri, &onBox));
    EXPECT_NEAR(onTri.distance, -0.25f, 1e-3f);
    EXPECT_TRUE(onTri.bFind && onBox.bFind);
}

// The overlap tests see a flat triangle as its longest edge too: nothing meets it away from there.
TEST(FlatTriangles, Overlaps) {
    enum Kind { Point, Line, Ray, Segment, Triangle };
    struct Case {
        const char* name;
        Kind kind;
        TriangleRecord tri;
        Vector3 a, b, c; // a point; a start and direction; ends; or a second triangle
        bool hit;
    };
    const Case cases[] = {
        {"point on it", Point, kCollinear, v(1.5f, 0, 0), {}, {}, true},
        {"point beside it", Point, kCollinear, v(1, 3, 0), {}, {}, false},
        {"point at three equal points", Point, kPoint, v(1, 2, 3), {}, {}, true},
        {"point beside three equal points", Point, kPoint, v(1, 2, 4), {}, {}, false},
        {"line crossing it", Line, kCollinear, v(1, -5, 0), v(0, 1, 0), {}, true},
        {"line passing over it", Line, kCollinear, v(1, 5, -3), v(0, 0, 1), {}, false},
        {"line along it, beside it", Line, kSliver, v(-5, 1, 0), v(1, 0, 0), {}, false},
        {"ray crossing it", Ray, kCollinear, v(1, -5, 0), v(0, 1, 0), {}, true},
        {"ray pointing away", Ray, kCollinear, v(1, -5, 0), v(0, -1, 0), {}, false},
        {"segment crossing it", Segment, kCollinear, v(1, -1, 0), v(1, 1, 0), {}, true},
        {"segment short of it", Segment, kCollinear, v(1, -3, 0), v(1, -1, 0), {}, false},
        {"proper triangle through it", Triangle, kCollinear, v(1, -1, -1), v(1, 1, -1), v(1, 0, 2), true},
        {"proper triangle beside it", Triangle, kCollinear, v(5, -1, -1), v(5, 1, -1), v(5, 0, 2), false},
        {"proper triangle in a plane through it, apart", Triangle, kCollinear, v(0, 0, 1), v(2, 0, 1),
         v(0, 1, 1), false},
        {"flat triangle across it", Triangle, kCollinear, v(1, -1, 0), v(1, 0.5f, 0), v(1, 1, 0), true},
        {"flat triangle beside it", Triangle, kCollinear, v(1, -1, 1), v(1, 0, 1), v(1, 1, 1), false},
    };
    for (const Case& c : cases) {
        bool hit = false;
        f32 t = 0.0f;
        switch (c.kind) {
        case Point:
            hit = isHitTrianglePoint(c.tri, c.a, false, 0.0f);
            break;
        case Line:
            hit = isHitTriangleLine(c.tri, {c.a, c.b}, nullptr, &t);
            break;
        case Ray:
            hit = isHitTriangleRay(c.tri, {c.a, c.b}, nullptr, &t);
            break;
        case Segment:
            hit = isHitTriangleSegment(c.tri, {c.a, c.b}, nullptr, &t);
            break;
        case Triangle: {
            const TriangleRecord other{c.a, c.b, c.c};
            hit = isHitTriangleTriangle(c.tri, other);
            EXPECT_EQ(isHitTriangleTriangle(other, c.tri), c.hit) << c.name << " (swapped)";
            break;
        }
        }
        EXPECT_EQ(hit, c.hit) << c.name;
    }
    // Where a line or ray meets it: the parameter and point of the crossing.
    Vector3 at{};
    f32 t = 0.0f;
    EXPECT_TRUE(isHitTriangleRay(kCollinear, {v(1, -5, 0), v(0, 1, 0)}, &at, &t));
    EXPECT_NEAR(t, 5.0f, 1e-5f);
    expectNear(at, v(1, 0, 0), 1e-5f);
    // Within a plane tolerance the point may lie that far from the edge.
    EXPECT_TRUE(isHitTrianglePoint(kCollinear, v(1, 0.05f, 0), true, 0.1f));
    EXPECT_FALSE(isHitTrianglePoint(kCollinear, v(1, 0.2f, 0), true, 0.1f));
}

// Moving against a flat triangle: it is met on its edge (a point for three equal points) or not at
// all; no plane through it stops anything.
TEST(FlatTriangles, SweepsAndCasts) {
    enum Kind { Sphere, MeshFace, Covered, Segment };
    struct Case {
        const char* name;
        Kind kind;
        TriangleRecord tri;
        Vector3 a, b; // the sphere's centre and motion, or the segment's ends
        f32 r;
        bool hit;
        f32 travel;    // along the motion or the segment
        Vector3 point; // where they meet
    };
    const Case cases[] = {
        {"sphere beside it, moving away", Sphere, kCollinear, v(1, 5, 0), v(0, 1, 0), 0.5f, false, 0, {}},
        {"sphere passing above", Sphere, kCollinear, v(-3, 2, 0), v(6, 0, 0), 0.5f, false, 0, {}},
        {"sphere coming down on it", Sphere, kCollinear, v(1, 3, 0), v(0, -4, 0), 0.5f, true, 2.5f,
         v(1, 0, 0)},
        {"sphere onto three equal points", Sphere, kPoint, v(1, 2, 0), v(0, 0, 5), 1.0f, true, 2.0f,
         v(1, 2, 3)},
        {"mesh face, away from it", MeshFace, kCollinear, v(5, 5, 3), v(0, 0, -6), 0.5f, false, 0, {}},
        {"mesh face coming down on it", MeshFace, kCollinear, v(1, 0, 3), v(0, 0, -6), 0.5f, true, 2.5f,
         v(1, 0, 0)},
        // Its edges covered by neighbours: nothing of it stops the sphere.
        {"mesh face, edges covered", Covered, kCollinear, v(1, 0, 3), v(0, 0, -6), 0.5f, false, 0, {}},
        {"segment over it", Segment, kCollinear, v(1, 5, -1), v(1, 5, 1), 0, false, 0, {}},
        {"segment crossing it", Segment, kCollinear, v(1, -1, 0), v(1, 1, 0), 0, true, 1.0f, v(1, 0, 0)},
        {"segment through the sliver", Segment, kSliver, v(0.5f, 0, -2), v(0.5f, 0, 2), 0, true, 2.0f,
         v(0.5f, 0, 0)},
    };
    for (const Case& c : cases) {
        GeomContact A, B;
        f32 travel = -1.0f;
        bool hit = false;
        const SphereRecord sphere{{c.a.x, c.a.y, c.a.z}, c.r};
        switch (c.kind) {
        case Sphere:
            hit = sweepSphereTriangle(sphere, c.tri, c.b, &travel, &A, &B);
            break;
        case MeshFace:
        case Covered: {
            const bool edges = c.kind == MeshFace;
            hit = sweepSphereMeshTriangle(sphere, c.tri, v(0, 0, 1), c.b, &A, edges, edges, edges);
            travel = A.toi;
            break;
        }
        case Segment:
            hit = sweepSegmentTriangle({c.a, c.b}, c.tri, &travel, &A, &B);
            break;
        }
        EXPECT_EQ(hit, c.hit) << c.name;
        if (hit && c.hit) {
            EXPECT_NEAR(travel, c.travel, 1e-4f) << c.name;
            expectNear(A.pos, c.point, 1e-4f);
        }
    }
}

} // namespace
