/*
 * Measures a triangle against another triangle, an axis-aligned box or an oriented box, and fills
 * a contact record for each shape. The oriented test takes the triangle into the box's frame and
 * hands it to the axis-aligned test, which looks for a separating axis. As soon as an axis shows a
 * gap, control passes to closestTriangleAABB, which finds the nearest features. When no axis
 * separates the two, the triangle is pushed clear, measured by that same function and moved back.
 * Flat triangles leave the box tests early and count as one edge.
 */
#include "engine/geometry/triangle_box_contacts.h"

#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/triangle_contacts.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

using namespace geom_vec;

namespace {

constexpr f32 kLongestEdge = 500000.0f;
// Compared in wellShaped with the squared length of an edge cross product, which is four times the
// squared area and not the area itself.
constexpr f32 kLeastArea = 1e-4f;
constexpr f32 kPushFactor = geom_tol::kGrowFactor;

Vector3 faceNormal(const TriangleRecord& t) {
    return triangleUnitNormal(cross(sub(t.p1, t.p0), sub(t.p2, t.p0)));
}

// Whether the triangle's face can be used for vertex tests.
bool wellShaped(const TriangleRecord& t) {
    const Vector3 e01 = sub(t.p1, t.p0), e12 = sub(t.p2, t.p1), e02 = sub(t.p2, t.p0);
    for (const Vector3& e : {e01, e12, e02}) {
        const f32 l = length(e);
        // The negated comparison also turns away a NaN length, which a plain `l >= kLongestEdge`
        // would let through.
        if (l < geom_tol::kEpsilon || !(l < kLongestEdge))
            return false;
    }
    if (!(std::fabs(dot(normalised(e12), normalised(e01))) < geom_tol::kPlanesParallel))
        return false;
    const Vector3 c = cross(e02, e01);
    // With legs of 0.05 at a right angle the cross product is 0.0025 long, its square 6.25e-6, and
    // the triangle is refused; legs of 0.2 give 0.0016 and pass this step.
    if (dot(c, c) < kLeastArea)
        return false;
    const f32 g = dot(e02, e02) * dot(e01, e01) - dot(e02, e01) * dot(e02, e01);
    return g != 0.0f;
}

// Closest points of two edges, either of which may be a point (its start).
f32 edgePair(const SegmentRecord& a, const SegmentRecord& b, Vector3& pa, Vector3& pb) {
    // The squared length is compared here, so at the 1.1920929e-7 tolerance an edge shorter than
    // about 0.000345 counts as a point.
    const bool aPoint = sqDist(a.p1, a.p0) < geom_tol::kEpsilon,
               bPoint = sqDist(b.p1, b.p0) < geom_tol::kEpsilon;
    f32 s = 0.0f, t = 0.0f;
    if (aPoint && bPoint) {
        pa = a.p0;
        pb = b.p0;
        return length(sub(pb, pa));
    }
    if (aPoint) {
        const f32 q = sqDistPointSegment(b, a.p0, &t);
        pa = a.p0;
        pb = segmentAt(b, t);
        return std::sqrt(q);
    }
    if (bPoint) {
        const f32 q = sqDistPointSegment(a, b.p0, &s);
        pa = segmentAt(a, s);
        pb = b.p0;
        return std::sqrt(q);
    }
    const f32 q = sqDistSegmentSegment(a, b, &s, &t, geom_tol::kParallel);
    pa = segmentAt(a, s);
    pb = segmentAt(b, t);
    return std::sqrt(q);
}

void putTB(GeomContact* r, const Vector3& pos, const Vector3& normal, f32 distance, bool found) {
    if (r)
        r->set(pos, normal, distance, 0.0f, found);
}

AabbRecord boundsOf(const TriangleRecord& t) {
    return {minPerAxis(minPerAxis(t.p0, t.p1), t.p2), maxPerAxis(maxPerAxis(t.p0, t.p1), t.p2)};
}

TriangleRecord moved(const TriangleRecord& t, const Vector3& by) {
    return {add(t.p0, by), add(t.p1, by), add(t.p2, by)};
}

// A flat triangle has no plane to separate by: its longest edge against the box.
bool flatTriangleAABB(const TriangleRecord& tri, const AabbRecord& box, GeomContact* forTriangle,
                      GeomContact* forBox) {
    const SegmentRecord edge = longestTriangleEdge(tri);
    GeomContact boxRec;
    clearContact(boxRec);
    f32 t = 0.0f;
    const bool hit = contactAABBSegment(box, edge, &boxRec, &t);
    if (forTriangle)
        forTriangle->set(segmentAt(edge, t), scale(boxRec.normal, -1.0f), boxRec.distance, boxRec.toi, hit);
    if (forBox)
        forBox->assign(boxRec);
    return hit;
}

} // namespace

bool contactTriangleTriangle(const TriangleRecord& a, const TriangleRecord& b, GeomContact* forA,
                             GeomContact* forB) {
    const SegmentRecord edgesA[3] = {{a.p0, a.p1}, {a.p1, a.p2}, {a.p2, a.p0}};
    const SegmentRecord edgesB[3] = {{b.p0, b.p1}, {b.p1, b.p2}, {b.p2, b.p0}};
    f32 best = FLT_MAX;
    Vector3 PA = a.p0, PB = b.p0;
    for (const SegmentRecord& ea : edgesA)
        for (const SegmentRecord& eb : edgesB) {
            Vector3 pa, pb;
            const f32 d = edgePair(ea, eb, pa, pb);
            if (d < best) {
                best = d;
                PA = pa;
                PB = pb;
            }
        }
    if (wellShaped(b))
        for (const Vector3& p : {a.p0, a.p1, a.p2}) {
            GeomContact r;
            clearContact(r);
            // For a vertex over the face and within the touch tolerance, contactTrianglePoint
            // gives distance 0 and the vertex itself as position, so PA and PB can then coincide
            // and the pair counts as a hit.
            contactTrianglePoint(b, p, &r);
            if (r.distance < best) {
                best = r.distance;
                PA = p;
                PB = r.pos;
            }
        }
    if (wellShaped(a))
        for (const Vector3& p : {b.p0, b.p1, b.p2}) {
            GeomContact r;
            clearContact(r);
            contactTrianglePoint(a, p, &r);
            if (r.distance < best) {
                best = r.distance;
                PA = r.pos;
                PB = p;
            }
        }
    Vector3 v = sub(PB, PA);
    // The length is taken again from the two points and not from `best`, since
    // contactTrianglePoint reports a near touch at an edge as distance 0 while the points stay
    // slightly apart.
    const f32 d = length(v);
    if (d >= geom_tol::kEpsilon)
        v = scale(v, 1.0f / d);
    const bool hit = d < geom_tol::kEpsilon;
    putTB(forA, PA, v, d, hit);
    putTB(forB, PB, scale(v, -1.0f), d, hit);
    return hit;
}

bool closestTriangleAABB(const TriangleRecord& tri, const AabbRecord& box, GeomContact* forTriangle,
                         GeomContact* forBox) {
    if (isFlatTriangle(tri))
        return flatTriangleAABB(tri, box, forTriangle, forBox);
    const Vector3 n = faceNormal(tri);
    const PlaneRecord plane{{n.x, n.y, n.z}, -dot(n, tri.p0)};
    GeomContact boxRec, planeRec;
    clearContact(boxRec);
    clearContact(planeRec);
    contactAABBPlane(box, plane, &boxRec, &planeRec, false);
    // The plane contact's position decides which feature counts: 0 keeps the plane contact, a
    // one-bit code names an edge, and a two-bit code names the corner shared by two edges, such as
    // 3 = 1 | 2 for p0, where p0-p1 meets p2-p0.
    const u32 code = getTriangleRegion(tri.p0, tri.p1, tri.p2, planeRec.pos);
    GeomContact triRec = planeRec;
    if (code == 3 || code == 5 || code == 6) {
        const Vector3& vertex = code == 3 ? tri.p0 : code == 5 ? tri.p1 : tri.p2;
        contactAABBPoint(box, vertex, &boxRec);
        triRec.set(vertex, scale(boxRec.normal, -1.0f), boxRec.distance, boxRec.toi, false);
    } else if (code != 0) {
        const SegmentRecord edge = code == 1   ? SegmentRecord{tri.p0, tri.p1}
                                   : code == 2 ? SegmentRecord{tri.p2, tri.p0}
                                               : SegmentRecord{tri.p1, tri.p2};
        f32 t = 0.0f;
        contactAABBSegment(box, edge, &boxRec, &t);
        triRec.set(segmentAt(edge, t), scale(boxRec.normal, -1.0f), boxRec.distance, boxRec.toi, false);
    }
    const bool hit = (code == 0 ? planeRec.distance : boxRec.distance) == 0.0f;
    triRec.bFind = hit;
    boxRec.bFind = hit;
    if (forTriangle)
        forTriangle->assign(triRec);
    if (forBox)
        forBox->assign(boxRec);
    return hit;
}

bool contactTriangleAABB(const TriangleRecord& tri, const AabbRecord& box, GeomContact* forTriangle,
                         GeomContact* forBox) {
    if (isFlatTriangle(tri))
        return flatTriangleAABB(tri, box, forTriangle, forBox);
    const Vector3 c = boxCentre(box), h = scale(sub(box.maxpos, box.minpos), 0.5f), n = faceNormal(tri);
    // Vertices are taken relative to the box centre, so the box covers -half to half on any axis
    // through it.
    const Vector3 r[3] = {sub(tri.p0, c), sub(tri.p1, c), sub(tri.p2, c)};
    const Vector3 edges[3] = {sub(tri.p1, tri.p0), sub(tri.p2, tri.p1), sub(tri.p0, tri.p2)};
    // The two vertices that span the triangle's interval on the axis across each edge.
    const int span[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    f32 best = -FLT_MAX;
    Vector3 bestNormal{};
    for (u32 k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            const Vector3& e = edges[i];
            // Cross product of box axis k with the edge: for k = 0, (1,0,0) x (x,y,z) is (0,-z,y).
            Vector3 a = k == 0   ? Vector3{0.0f, -e.z, e.y, 0.0f}
                        : k == 1 ? Vector3{e.z, 0.0f, -e.x, 0.0f}
                                 : Vector3{-e.y, e.x, 0.0f, 0.0f};
            const f32 l2 = dot(a, a);
            // An edge parallel to box axis k gives a zero vector, which cannot be normalised and
            // separates nothing.
            if (l2 < geom_tol::kEpsilon)
                continue;
            a = scale(a, 1.0f / std::sqrt(l2));
            if (dot(a, n) > 0.0f)
                a = scale(a, -1.0f);
            const f32 p0 = dot(r[span[i][0]], a), p1 = dot(r[span[i][1]], a);
            // With half sizes (1, 2, 3) and axis (0, 0.6, 0.8) this is 1.2 + 2.4 = 3.6.
            const f32 half = std::fabs(a.x) * h.x + std::fabs(a.y) * h.y + std::fabs(a.z) * h.z;
            f32 s = 0.0f;
            u32 side = 0;
            const u32 verdict =
                intervalSeparation(std::fmin(p0, p1), std::fmax(p0, p1), -half, half, s, side);
            if (verdict == 2)
                continue;
            if (verdict == 0)
                return closestTriangleAABB(tri, box, forTriangle, forBox);
            // Overlap depths are negative, so the largest is the shallowest: -0.2 replaces -0.5.
            if (s >= best) {
                best = s;
                bestNormal = side == 1 ? a : scale(a, -1.0f);
            }
        }
    // The bounds test stands for the box's own three axes, and the plane test after it for the
    // triangle's normal; both must overlap before any depth is used.
    GeomContact boxes;
    clearContact(boxes);
    if (!contactAABBAABB(boundsOf(tri), box, &boxes, nullptr))
        return closestTriangleAABB(tri, box, forTriangle, forBox);
    GeomContact planeRec;
    clearContact(planeRec);
    if (!contactAABBPlane(box, {{n.x, n.y, n.z}, -dot(n, tri.p0)}, nullptr, &planeRec, false))
        return closestTriangleAABB(tri, box, forTriangle, forBox);
    if (boxes.distance > best) {
        best = boxes.distance;
        bestNormal = boxes.normal;
    }
    if (planeRec.distance > best) {
        best = planeRec.distance;
        bestNormal = planeRec.normal;
    }
    // `best` is negative, so the offset runs against bestNormal and away from the box. A depth of
    // -0.5 at the factor 1.1 moves the triangle 0.55, leaving a gap of 0.05 along that axis.
    const Vector3 offset = scale(bestNormal, best * kPushFactor);
    GeomContact triRec, boxRec;
    clearContact(triRec);
    clearContact(boxRec);
    closestTriangleAABB(moved(tri, offset), box, &triRec, &boxRec);
    // Moving the triangle's point back undoes the push; in the same example W comes out as 0.55 -
    // 0.05 = 0.5 when the nearest points lie along that axis.
    const Vector3 T = sub(triRec.pos, offset), B = boxRec.pos;
    Vector3 v = sub(B, T);
    const f32 W = length(v);
    if (W >= geom_tol::kEpsilon)
        v = scale(v, 1.0f / W);
    putTB(forTriangle, T, scale(v, -1.0f), -W, true);
    putTB(forBox, B, v, -W, true);
    return true;
}

bool contactTriangleOBB(const TriangleRecord& tri, const ObbRecord& box, GeomContact* forTriangle,
                        GeomContact* forBox) {
    Matrix44 inverse;
    if (!boxFrameInverse(box.coord, inverse)) {
        if (forTriangle)
            clearContact(*forTriangle);
        if (forBox)
            clearContact(*forBox);
        return false;
    }
    const TriangleRecord local{framePoint(inverse, tri.p0), framePoint(inverse, tri.p1),
                               framePoint(inverse, tri.p2)};
    // In its own frame the box is centred on the origin and `extent` holds half sizes.
    const AabbRecord aabb{scale(box.extent, -1.0f), box.extent};
    const bool hit = contactTriangleAABB(local, aabb, forTriangle, forBox);
    for (GeomContact* r : {forTriangle, forBox})
        if (r) {
            // Positions and normals go back to the caller's space, but `distance` stays as
            // measured in the box frame, so it holds there only while `coord` keeps lengths.
            r->pos = framePoint(box.coord, r->pos);
            r->normal = frameDirection(box.coord, r->normal);
        }
    return hit;
}
