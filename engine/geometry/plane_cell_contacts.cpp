/*
 * Finds contacts of a segment, capsule or oriented box with a plane, and of a segment or sphere
 * with a height-field cell. contactPlaneSegment is the core: the capsule test widens its result by
 * the radius, and segmentCell starts from it. A cell test first meets the cell's unbounded plane,
 * then turns the contact point into a region code; code 0 keeps the plane's answer, other codes
 * retest against sides or corners. The order of the sides must therefore match the bits of the
 * code.
 */
#include "engine/geometry/plane_cell_contacts.h"

#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

constexpr f32 kFlatTouch = geom_tol::kParallel;

void writeFlat(GeomContact* r, const Vector3& pos, const Vector3& normal, f32 distance, bool found) {
    if (r)
        r->set(pos, normal, distance, 0.0f, found);
}

// The foot of an end point off the plane, with the normal from the plane towards it.
void endRecord(GeomContact* r, const Vector3& n, const Vector3& p, f32 dp) {
    writeFlat(r, sub(p, scale(n, dp)), dp >= 0.0f ? n : scale(n, -1.0f), std::fabs(dp), false);
}

void storeParam(f32* out, f32 v) {
    if (out)
        *out = v;
}

// The extreme corner of the box along `dir`.
Vector3 obbCorner(const ObbRecord& box, const Matrix44& inverse, const Vector3& dir) {
    // In the box's own axes three independent sign tests find the corner: l = (0.6, 0, -0.8) picks
    // (+x, -y, -z). A zero component may take either side, as that axis adds nothing along `dir`.
    const Vector3 l = frameDirection(inverse, dir);
    const Vector3 local{l.x > 0.0f ? box.extent.x : -box.extent.x, l.y > 0.0f ? box.extent.y : -box.extent.y,
                        l.z > 0.0f ? box.extent.z : -box.extent.z, 0.0f};
    return framePoint(box.coord, local);
}

// The four sides of a cell in the order c0->c1, c2->c3, c0->c2, c1->c3 (region bits 1, 2, 4, 8).
struct CellSides {
    SegmentRecord side[4];
};

CellSides sidesOf(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3) {
    return {{{c0, c1}, {c2, c3}, {c0, c2}, {c1, c3}}};
}

// The side index of a single-bit region, or the two of a corner region (the first tried first).
bool regionSides(u32 region, int& first, int& second) {
    // A corner code is the sum of two side bits and picks the sides meeting there: 9 = 1 + 8 gives
    // sides 0 and 3, which share c1. Codes such as 3 would need a coordinate below its minimum and
    // past its maximum at once.
    switch (region) {
    case 1:
        first = second = 0;
        return true;
    case 2:
        first = second = 1;
        return true;
    case 4:
        first = second = 2;
        return true;
    case 8:
        first = second = 3;
        return true;
    case 5:
        first = 0, second = 2;
        return true;
    case 6:
        first = 1, second = 2;
        return true;
    case 9:
        first = 0, second = 3;
        return true;
    case 10:
        first = 1, second = 3;
        return true;
    default:
        return false;
    }
}

u32 regionCode(f32 a, f32 aMax, f32 b, f32 bMax) {
    // Strict comparisons keep a point exactly on an edge inside the cell. With a = -0.5 and b = 5
    // against maxima of 4, the code is 1 | 8 = 9.
    return (a < 0.0f ? 1u : 0u) | (a > aMax ? 2u : 0u) | (b < 0.0f ? 4u : 0u) | (b > bMax ? 8u : 0u);
}

// The common body of the two segment-cell tests; `regionOf` classifies a point of the plane.
template <class RegionOf>
bool segmentCell(const SegmentRecord& segment, const PlaneRecord& plane, const CellSides& sides,
                 bool crossingPoint, RegionOf regionOf, f32* t, GeomContact* rec) {
    f32 d0 = 0.0f, d1 = 0.0f;
    const bool touched = contactPlaneSegment(plane, segment, &d0, &d1, rec, t, crossingPoint);
    const Vector3 u = segmentDir(segment);
    Vector3 q = rec->pos;
    if (touched) {
        // A segment lying in the plane has no crossing parameter: it keeps p0.
        f32 crossing = 0.0f;
        // The nearer-end form leaves t at 0 or the full length, an end rather than the crossing,
        // so the crossing is solved before the region is chosen. For ends 1 above and 3 below on
        // an upright segment of length 4, t goes from 0 to 1.
        if (contactSegmentPlane(segment, plane, &crossing, nullptr, nullptr))
            *t = crossing;
        q = at(segment.p0, u, *t);
    }
    const u32 region = regionOf(q);
    if (region == 0)
        return touched;
    int first = 0, second = 0;
    if (!regionSides(region, first, second))
        return false;
    f32 s = 0.0f, e = 0.0f;
    const f32 q0 = sqDistSegmentSegment(segment, sides.side[first], &s, &e, geom_tol::kParallel);
    if (second != first) {
        f32 s2 = 0.0f, e2 = 0.0f;
        const f32 q2 = sqDistSegmentSegment(segment, sides.side[second], &s2, &e2, geom_tol::kParallel);
        // s and e belong to the chosen side and must move with it. A tie takes the second side, as
        // when the nearest point is the shared corner.
        if (!(q0 < q2)) {
            first = second;
            s = s2;
            e = e2;
        }
    }
    *t = s;
    const Vector3 S = at(segment.p0, u, s), E = segmentAt(sides.side[first], e);
    const Vector3 gap = sub(S, E);
    const f32 dist = length(gap);
    const bool hit = dist < geom_tol::kEpsilon;
    // When the two meet, the gap is too short to divide by, so it is stored as it is and a hit's
    // normal is not unit length.
    rec->set(E, dist < geom_tol::kEpsilon ? gap : scale(gap, 1.0f / dist), dist, 0.0f, hit);
    return hit;
}

} // namespace

bool contactPlaneSegment(const PlaneRecord& plane, const SegmentRecord& segment, f32* d0, f32* d1,
                         GeomContact* forPlane, f32* t, bool crossingPoint) {
    const Vector3 n = planeNormal(plane), &p0 = segment.p0, &p1 = segment.p1;
    const f32 s0 = planeSide(plane, p0), s1 = planeSide(plane, p1);
    *d0 = s0;
    *d1 = s1;
    const f32 L = length(sub(p1, p0));
    if (std::fabs(dot(n, segmentDir(segment))) < kFlatTouch) {
        storeParam(t, 0.0f);
        if (std::fabs(s0) < kFlatTouch) {
            writeFlat(forPlane, p0, n, 0.0f, true);
            return true;
        }
        endRecord(forPlane, n, p0, s0);
        return false;
    }
    // An end exactly on the plane is not opposite to the other; it goes on to the division below,
    // where F comes out as 0 or 1 and the segment still touches.
    const bool opposite = (s0 < 0.0f && 0.0f < s1) || (s1 < 0.0f && 0.0f < s0);
    if (!crossingPoint && opposite) {
        // Ties go to the end behind the plane.
        const bool first = s0 < 0.0f ? !(s1 < -s0) : s0 < -s1;
        GeomContact point;
        contactPointPlane(plane, first ? p0 : p1, &point);
        // The point's normal runs towards the chosen end, so it is reversed and the distance
        // negated to give the push. Ends at -1 and 3 choose p0: normal n, distance -1, t = 0.
        writeFlat(forPlane, point.pos, scale(point.normal, -1.0f), -point.distance, true);
        storeParam(t, first ? 0.0f : L);
        return true;
    }
    // A fraction of the segment: ends at 2 and 6 give -2 / 4 = -0.5, so p0 is nearer; ends at 6
    // and 2 give 1.5, so p1 is.
    const f32 F = -s0 / dot(n, sub(p1, p0));
    if (F < 0.0f) {
        endRecord(forPlane, n, p0, s0);
        storeParam(t, 0.0f);
        return false;
    }
    if (F > 1.0f) {
        endRecord(forPlane, n, p1, s1);
        storeParam(t, L);
        return false;
    }
    writeFlat(forPlane, add(p0, scale(sub(p1, p0), F)), n, std::min(s0, s1), true);
    storeParam(t, F * L);
    return true;
}

bool contactCapsulePlane(const CapsuleRecord& capsule, const PlaneRecord& plane, GeomContact* forCapsule,
                         GeomContact* forPlane) {
    if (sqDist(capsule.p1, capsule.p0) < geom_tol::kEpsilon)
        return contactSpherePlane({{capsule.p0.x, capsule.p0.y, capsule.p0.z}, capsule.r}, plane, forCapsule,
                                  forPlane);
    GeomContact R;
    clearContact(R);
    f32 d0 = 0.0f, d1 = 0.0f, t = 0.0f;
    const SegmentRecord axis = capsuleAxis(capsule);
    const bool touched = contactPlaneSegment(plane, axis, &d0, &d1, &R, &t, false);
    // A touching axis counts whatever the radius; otherwise a capsule that just grazes the plane
    // misses. With r = 0.5 and the nearer end 0.3 away, d is -0.2 and it hits.
    const bool hit = touched || R.distance < capsule.r;
    const f32 d = R.distance - capsule.r;
    writeFlat(forCapsule, sub(segmentAt(axis, t), scale(R.normal, capsule.r)), scale(R.normal, -1.0f), d,
              hit);
    writeFlat(forPlane, R.pos, R.normal, d, hit);
    return hit;
}

bool contactOBBPlane(const ObbRecord& box, const PlaneRecord& plane, GeomContact* forBox,
                     GeomContact* forPlane) {
    Matrix44 inverse;
    boxFrameInverse(box.coord, inverse);
    const Vector3 n = planeNormal(plane), minus = scale(n, -1.0f);
    Vector3 dir = n;
    if (dot(n, n) == 0.0f)
        dir = {1.0f, 1.0f, 1.0f, 0.0f};
    const Vector3 T = obbCorner(box, inverse, dir), B = obbCorner(box, inverse, scale(dir, -1.0f));
    const f32 S = planeSide(plane, T), R = planeSide(plane, B);
    const bool straddles = (S > 0.0f && 0.0f > R) || (S < 0.0f && 0.0f < R);
    // The record at T reaches up through the plane, at B down to it.
    const bool atT = straddles ? std::fabs(R) > std::fabs(S) : !(S > 0.0f);
    // With T at 3 and B at -1 the records use B and distance -1, the shorter way out; equal depths
    // also take B. Apart, the corner facing the plane is used.
    if (atT) {
        writeFlat(forBox, T, n, -S, straddles);
        writeFlat(forPlane, sub(T, scale(n, S)), minus, -S, straddles);
    } else {
        writeFlat(forBox, B, minus, R, straddles);
        writeFlat(forPlane, sub(B, scale(n, R)), n, R, straddles);
    }
    return straddles;
}

bool contactOBBPlaneXZ(const ObbRecord& box, const f32* h, GeomContact* forBox, GeomContact* forPlane) {
    // *h is the plane's d, not its height: 2 stands for the plane y = -2.
    return contactOBBPlane(box, {{0.0f, 1.0f, 0.0f}, *h}, forBox, forPlane);
}

bool contactSegmentFlatCell(const SegmentRecord& segment, const CellRect& cell, f32* t,
                            GeomContact* forCell) {
    const f32 y = cell.y;
    const CellSides sides = sidesOf({cell.c0.x, y, cell.c0.z, 0.0f}, {cell.c1.x, y, cell.c1.z, 0.0f},
                                    {cell.c2.x, y, cell.c2.z, 0.0f}, {cell.c3.x, y, cell.c3.z, 0.0f});
    auto regionOf = [&](const Vector3& q) {
        return (q.x < cell.x0() ? 1u : 0u) | (q.x > cell.x1() ? 2u : 0u) | (q.z < cell.z0() ? 4u : 0u) |
               (q.z > cell.z1() ? 8u : 0u);
    };
    return segmentCell(segment, {{0.0f, 1.0f, 0.0f}, -y}, sides, false, regionOf, t, forCell);
}

namespace {

PlaneRecord quadPlane(const CellQuad& cell) {
    const Vector3 n = of(cell.n);
    return {cell.n, -dot(n, cell.c00)};
}

u32 quadRegion(const CellQuad& cell, const Vector3& q) {
    // The offset along unitE1 supplies bits 1 and 2, the one along unitE0 bits 4 and 8; swapping
    // them would pair regions with the wrong sides.
    const Vector3 o = sub(q, cell.c00);
    return regionCode(dot(cell.unitE1, o), cell.lenE1, dot(cell.unitE0, o), cell.lenE0);
}

} // namespace

bool contactSegmentSlopedCell(const SegmentRecord& segment, const CellQuad& cell, f32* t,
                              GeomContact* forCell) {
    const CellSides sides = sidesOf(cell.c00, cell.c01, cell.c10, cell.c11);
    auto regionOf = [&](const Vector3& q) { return quadRegion(cell, q); };
    return segmentCell(segment, quadPlane(cell), sides, true, regionOf, t, forCell);
}

bool contactSphereCell(const SphereRecord& sphere, const CellQuad& cell, GeomContact* forSphere,
                       u32* region) {
    const Vector3 n = of(cell.n), c = of(sphere.pos);
    const f32 r = sphere.r, l = dot(n, c) - dot(n, cell.c00);
    const bool touchesPlane = r > std::fabs(l);
    if (l > 0.0f)
        forSphere->set(sub(c, scale(n, r)), scale(n, -1.0f), l - r, 0.0f, touchesPlane);
    else
        forSphere->set(add(c, scale(n, r)), n, -r - l, 0.0f, touchesPlane);
    // `region` is not written on this exit, so it has meaning only once the plane is touched.
    if (!touchesPlane)
        return false;
    const u32 code = quadRegion(cell, forSphere->pos);
    *region = code;
    // A sphere reaches an edge when its centre lies within r of it, so the centre is tested as a
    // point against a capsule round the edge, or a sphere round the corner. Code 9 = 1 + 8 takes
    // c01, where the edges of codes 1 and 8 meet.
    switch (code) {
    case 0:
        return true;
    case 1:
        return contactCapsulePoint({cell.c00, cell.c01, r}, c, forSphere);
    case 2:
        return contactCapsulePoint({cell.c10, cell.c11, r}, c, forSphere);
    case 4:
        return contactCapsulePoint({cell.c00, cell.c10, r}, c, forSphere);
    case 8:
        return contactCapsulePoint({cell.c01, cell.c11, r}, c, forSphere);
    case 5:
        return contactSpherePoint({{cell.c00.x, cell.c00.y, cell.c00.z}, r}, c, forSphere);
    case 6:
        return contactSpherePoint({{cell.c10.x, cell.c10.y, cell.c10.z}, r}, c, forSphere);
    case 9:
        return contactSpherePoint({{cell.c01.x, cell.c01.y, cell.c01.z}, r}, c, forSphere);
    case 10:
        return contactSpherePoint({{cell.c11.x, cell.c11.y, cell.c11.z}, r}, c, forSphere);
    default:
        return false;
    }
}
