/*
 * Measures a triangle against a point, sphere, line, ray, segment or capsule. A sphere is reduced
 * to its centre and a capsule to its axis, with the radius taken off afterwards. A region code, 0
 * for the face and otherwise an edge or corner, guides which feature a distance is taken to.
 * Segments are sorted into flat, coplanar, crossing and apart cases in that order, and the later
 * steps rely on the earlier ones having been ruled out. Flat triangles have no face and are
 * measured by their edges.
 */
#include "engine/geometry/triangle_contacts.h"

#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_cell_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

using namespace geom_vec;

namespace {

// Heights over the face are compared with this directly, but edge distances as squares: at 0.001 a
// point touches the face within 0.001 and an edge within about 0.032.
constexpr f32 kTriTouch = geom_tol::kParallel;

Vector3 triNormal(const TriangleRecord& t) {
    return triangleUnitNormal(cross(sub(t.p1, t.p0), sub(t.p2, t.p0)));
}

PlaneRecord triPlane(const TriangleRecord& t, const Vector3& n) {
    return {{n.x, n.y, n.z}, -dot(n, t.p0)};
}

// The edge of a one-bit region code: 1 p0->p1, 2 p2->p0, 4 p1->p2.
SegmentRecord regionEdge(const TriangleRecord& t, u32 code) {
    return code == 1   ? SegmentRecord{t.p0, t.p1}
           : code == 2 ? SegmentRecord{t.p2, t.p0}
                       : SegmentRecord{t.p1, t.p2};
}

bool isEdgeCode(u32 code) {
    return code == 1 || code == 2 || code == 4;
}

// The vertex of a two-bit region code: 3 p0, 5 p1, 6 p2.
const Vector3& regionVertex(const TriangleRecord& t, u32 code) {
    return code == 3 ? t.p0 : code == 5 ? t.p1 : t.p2;
}

// The two edges that meet at a vertex code, the first tried first.
void vertexEdges(const TriangleRecord& t, u32 code, SegmentRecord& first, SegmentRecord& second) {
    const u32 a = code == 3 ? 1 : code == 5 ? 1 : 2;
    const u32 b = code == 3 ? 2 : 4;
    first = regionEdge(t, a);
    second = regionEdge(t, b);
}

// The edge nearest an inside point by its weights (ties to p1 over p0, to p2 over the others).
SegmentRecord nearestEdge(const TriangleRecord& t, f32 w, f32 u, f32 v, Vector3& opposite) {
    const bool firstP0 = w > u;
    const Vector3& first = firstP0 ? t.p0 : t.p1;
    if (v < (firstP0 ? u : w)) {
        opposite = t.p2;
        return {t.p0, t.p1};
    }
    opposite = firstP0 ? t.p1 : t.p0;
    return {first, t.p2};
}

// Any offset that is not zero gives a direction: a small triangle's offsets are small.
Vector3 unitOrAsIs(const Vector3& d) {
    return triangleUnitNormal(d);
}

void put(GeomContact* r, const Vector3& pos, const Vector3& normal, f32 distance, bool found) {
    if (r)
        r->set(pos, normal, distance, 0.0f, found);
}

void putT(f32* out, f32 v) {
    if (out)
        *out = v;
}

// The segment against the nearer of two edges (the first only when strictly nearer): the record
// at the edge point with the normal towards the segment; s the segment parameter.
void segmentToEdges(const SegmentRecord& s, const SegmentRecord& first, const SegmentRecord& second,
                    GeomContact& rec, f32& param) {
    f32 a = 0.0f, e = 0.0f;
    const f32 q = sqDistSegmentSegment(s, first, &a, &e, geom_tol::kParallel);
    SegmentRecord edge = first;
    if (&first != &second) {
        f32 a2 = 0.0f, e2 = 0.0f;
        const f32 q2 = sqDistSegmentSegment(s, second, &a2, &e2, geom_tol::kParallel);
        if (!(q < q2)) {
            a = a2;
            e = e2;
            edge = second;
        }
    }
    const Vector3 S = segmentAt(s, a), E = segmentAt(edge, e);
    // Position, normal, distance, toi and bFind are all set, so `rec` need not be cleared first;
    // bFind is false here and flatSegment decides it afterwards.
    rec.set(E, unitOrAsIs(sub(S, E)), length(sub(S, E)), 0.0f, false);
    param = a;
}

// A flat triangle against a segment: its longest edge, touching within 0.001 squared.
bool flatSegment(const TriangleRecord& tri, const SegmentRecord& segment, GeomContact& rec, f32& param) {
    const SegmentRecord edge = longestTriangleEdge(tri);
    segmentToEdges(segment, edge, edge, rec, param);
    rec.bFind = rec.distance * rec.distance < kTriTouch;
    return rec.bFind;
}

bool coplanarSteps(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                   GeomContact* rec, f32* t);
bool crossingSteps(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                   GeomContact* rec, f32* t, bool edgeNormals);

// Steps shared by the segment and capsule tests; the record is always written.
bool segmentRecord(const TriangleRecord& tri, const SegmentRecord& segment, bool edgeNormals,
                   GeomContact& rec, f32& param) {
    if (isFlatTriangle(tri))
        return flatSegment(tri, segment, rec, param);
    const Vector3 n = triNormal(tri);
    const PlaneRecord plane = triPlane(tri, n);
    const f32 d0 = planeSide(plane, segment.p0), d1 = planeSide(plane, segment.p1);
    // Coplanar means nearly parallel to the plane with the nearer end within kTriTouch of it. This
    // has to come before the overlap test, because crossingSteps needs a single crossing point and
    // a segment along the plane has none.
    if (std::fabs(dot(segmentDir(segment), n)) < kTriTouch &&
        std::fmin(std::fabs(d0), std::fabs(d1)) < kTriTouch)
        return coplanarSteps(tri, segment, n, &rec, &param);
    if (isHitTriangleSegment(tri, segment, nullptr, nullptr))
        return crossingSteps(tri, segment, n, &rec, &param, edgeNormals);
    GeomContact R;
    clearContact(R);
    f32 e0 = 0.0f, e1 = 0.0f, t = 0.0f;
    contactPlaneSegment(plane, segment, &e0, &e1, &R, &t, true);
    // Past the overlap test the segment is apart from the triangle. R is the contact with the
    // endless plane, and it stands as it is only if its position falls on the face.
    const u32 code = getTriangleRegion(tri.p0, tri.p1, tri.p2, R.pos);
    if (code == 0) {
        rec.assign(R);
        param = t;
    } else if (isEdgeCode(code)) {
        const SegmentRecord edge = regionEdge(tri, code);
        segmentToEdges(segment, edge, edge, rec, param);
    } else {
        SegmentRecord first, second;
        vertexEdges(tri, code, first, second);
        segmentToEdges(segment, first, second, rec, param);
    }
    // The feature under the nearer end's foot is not always the nearest one: an end over the face
    // or another edge may lie closer.
    const f32 L = length(sub(segment.p1, segment.p0));
    const f32 ends[2] = {d0, d1};
    for (int i = 0; i < 2; ++i) {
        const Vector3& p = i == 0 ? segment.p0 : segment.p1;
        // An end over the face has its foot straight along the normal: at signed height -2 the
        // foot is p + 2n, the normal -n and the distance 2.
        if (std::fabs(ends[i]) < rec.distance && getTriangleRegion(tri.p0, tri.p1, tri.p2, p) == 0) {
            rec.set(sub(p, scale(n, ends[i])), ends[i] >= 0.0f ? n : scale(n, -1.0f), std::fabs(ends[i]),
                    0.0f, false);
            // The parameter is a length along the segment, not a fraction, so the far end is L.
            param = i == 0 ? 0.0f : L;
        }
    }
    // A candidate replaces the record only when strictly nearer, so equal distances leave the
    // earlier choice and its parameter together.
    for (u32 edgeCode : {1u, 2u, 4u}) {
        GeomContact other;
        f32 s = 0.0f;
        const SegmentRecord edge = regionEdge(tri, edgeCode);
        segmentToEdges(segment, edge, edge, other, s);
        if (other.distance < rec.distance) {
            rec.assign(other);
            param = s;
        }
    }
    return false;
}

// A flat triangle against a line or ray: its longest edge, touching within 0.001 squared; the
// record as for an edge region.
bool flatLinear(const TriangleRecord& tri, const RayRecord& r, bool ray, GeomContact* rec, f32* t) {
    const SegmentRecord edge = longestTriangleEdge(tri);
    f32 s = 0.0f, e = 0.0f;
    const f32 q = ray ? sqDistRaySegment(r, edge, &s, &e, geom_tol::kParallel)
                      : sqDistSegmentLine(edge, r, &e, &s, geom_tol::kParallel);
    const bool touching = q < kTriTouch;
    // The record sits on the line or ray with its normal towards the edge, the reverse of
    // flatSegment, which places it on the edge.
    const Vector3 L = at(r.from, r.dir, s), E = segmentAt(edge, e);
    putT(t, s);
    if (rec)
        rec->set(L, unitOrAsIs(sub(E, L)), length(sub(E, L)), 0.0f, touching);
    return touching;
}

// The line or ray forms; `ray` set for the ray.
bool linearTriangle(const TriangleRecord& tri, const RayRecord& r, bool ray, GeomContact* rec, f32* t) {
    if (isFlatTriangle(tri))
        return flatLinear(tri, r, ray, rec, t);
    const Vector3 n = triNormal(tri);
    const PlaneRecord plane = triPlane(tri, n);
    f32 tc = 0.0f;
    const bool crosses = ray ? sweepRayPlane(r, plane, &tc, nullptr, nullptr)
                             : sweepLinePlane(r, plane, &tc, nullptr, nullptr);
    // A ray or line that does not cross the plane is answered by its origin alone, with the
    // parameter 0.
    if (!crosses) {
        putT(t, 0.0f);
        return contactTrianglePoint(tri, r.from, rec);
    }
    const Vector3 X = at(r.from, r.dir, tc);
    f32 w = 0.0f, u = 0.0f, v = 0.0f;
    const u32 code = getTriangleRegionWeights(tri, X, &w, &u, &v);
    // The parameter is that of the plane crossing, also on a miss beside the face; the record of
    // such a miss sits instead at the point of the line nearest the chosen edge or corner.
    putT(t, tc);
    if (!rec)
        return code == 0;
    if (code == 0) {
        Vector3 opposite;
        const SegmentRecord edge = nearestEdge(tri, w, u, v, opposite);
        Vector3 Y;
        const f32 q = closestPointTriangleEdge(edge, X, Y);
        // The shallower way out wins: a ray that crosses at 0.3, with the nearest edge 0.5 away,
        // has q = 0.25 above 0.09, so the record takes the ray's direction and depth -0.3. This
        // uses tc as a length, so the ray's direction must have unit length.
        if (ray && q > tc * tc)
            rec->set(X, r.dir, -tc, 0.0f, true);
        else
            rec->set(Y, unitOrAsIs(sub(Y, X)), -std::sqrt(q), 0.0f, true);
        return true;
    }
    if (!isEdgeCode(code)) {
        const Vector3& V = regionVertex(tri, code);
        f32 s = 0.0f;
        if (ray)
            sqDistPointRay(r, V, &s);
        else
            sqDistPointLine(r, V, &s);
        const Vector3 L = at(r.from, r.dir, s);
        rec->set(L, unitOrAsIs(sub(V, L)), length(sub(V, L)), 0.0f, false);
        return false;
    }
    const SegmentRecord edge = regionEdge(tri, code);
    f32 s = 0.0f, e = 0.0f;
    if (ray)
        sqDistRaySegment(r, edge, &s, &e, geom_tol::kParallel);
    else
        sqDistSegmentLine(edge, r, &e, &s, geom_tol::kParallel);
    const Vector3 L = at(r.from, r.dir, s), E = segmentAt(edge, e);
    rec->set(L, unitOrAsIs(sub(E, L)), length(sub(E, L)), 0.0f, false);
    return false;
}

} // namespace

// The record's bFind is false on each path, so callers go by the return value, and `distance` is
// never negative whichever side of the face the point is on.
bool contactTrianglePoint(const TriangleRecord& tri, const Vector3& P, GeomContact* rec) {
    const TriangleRegion region = triangleRegionOf(tri, P);
    const Vector3 n = triangleUnitNormal(region.normal);
    // A flat triangle has no face: the nearest of its edges below is its longest one.
    if (region.code == 0 && !region.flat) {
        const f32 s = dot(n, P) - dot(n, tri.p0);
        if (std::fabs(s) < kTriTouch) {
            put(rec, P, n, 0.0f, false);
            return true;
        }
        put(rec, sub(P, scale(n, s)), s >= 0.0f ? n : scale(n, -1.0f), std::fabs(s), false);
        return false;
    }
    // The region's own edge or vertex is not always the nearest feature (an obtuse triangle's
    // regions reach past it), so the nearest point of the three edges is taken.
    Vector3 X = regionVertex(tri, 3);
    f32 q = FLT_MAX;
    for (u32 edgeCode : {1u, 2u, 4u}) {
        Vector3 Y;
        const f32 qe = closestPointTriangleEdge(regionEdge(tri, edgeCode), P, Y);
        if (qe < q) {
            q = qe;
            X = Y;
        }
    }
    if (q < kTriTouch) {
        put(rec, X, n, 0.0f, false);
        return true;
    }
    // `q` is at least kTriTouch here, so the division cannot be by zero.
    const f32 d = std::sqrt(q);
    put(rec, X, scale(sub(P, X), 1.0f / d), d, false);
    return false;
}

bool contactTriangleSphere(const TriangleRecord& tri, const SphereRecord& sphere, GeomContact* forTriangle,
                           GeomContact* forSphere) {
    GeomContact scratch;
    clearContact(scratch);
    const Vector3 c = of(sphere.pos);
    contactTrianglePoint(tri, c, &scratch);
    const f32 d = scratch.distance - sphere.r;
    // A gap smaller than kTriTouch still counts: radius 1 with the centre 1.0005 from the triangle
    // gives d = 0.0005 and a hit. A centre on the face gives a depth of -r.
    const bool hit = d < kTriTouch;
    if (forTriangle)
        forTriangle->set(scratch.pos, scratch.normal, d, scratch.toi, hit);
    put(forSphere, sub(c, scale(scratch.normal, sphere.r)), scale(scratch.normal, -1.0f), d, hit);
    return hit;
}

bool contactTriangleLine(const TriangleRecord& tri, const RayRecord& line, GeomContact* forTriangle, f32* t) {
    return linearTriangle(tri, line, false, forTriangle, t);
}

bool contactTriangleRay(const TriangleRecord& tri, const RayRecord& ray, GeomContact* forTriangle, f32* t) {
    return linearTriangle(tri, ray, true, forTriangle, t);
}

bool contactTriangleSegment(const TriangleRecord& tri, const SegmentRecord& segment, GeomContact* forTriangle,
                            f32* t) {
    GeomContact rec;
    clearContact(rec);
    f32 param = 0.0f;
    const bool hit = segmentRecord(tri, segment, false, rec, param);
    if (forTriangle)
        forTriangle->assign(rec);
    putT(t, param);
    return hit;
}

bool contactTriangleCapsule(const TriangleRecord& tri, const CapsuleRecord& capsule, GeomContact* forTriangle,
                            GeomContact* forCapsule) {
    // The squared axis length is compared, so at 0.001 an axis shorter than about 0.032 is treated
    // as a sphere at p0.
    if (sqDist(capsule.p1, capsule.p0) < kTriTouch)
        return contactTriangleSphere(tri, {{capsule.p0.x, capsule.p0.y, capsule.p0.z}, capsule.r},
                                     forTriangle, forCapsule);
    GeomContact R;
    clearContact(R);
    f32 param = 0.0f;
    const SegmentRecord axis = capsuleAxis(capsule);
    // The result is ignored because a capsule can touch while its axis is apart. An axis 0.3 away
    // with radius 0.5 gives depth -0.2, and an axis already 0.1 deep gives -0.6.
    segmentRecord(tri, axis, true, R, param);
    const bool hit = capsule.r > R.distance;
    const f32 d = R.distance - capsule.r;
    if (forTriangle)
        forTriangle->set(R.pos, R.normal, d, R.toi, hit);
    put(forCapsule, sub(segmentAt(axis, param), scale(R.normal, capsule.r)), scale(R.normal, -1.0f), d, hit);
    return hit;
}

// The two unnamed numbers are not used. A flat triangle goes to the full segment test, since a
// face normal has no meaning for it.
bool contactTriangleSegmentCoplanar(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                                    f32, f32, GeomContact* rec, f32* t) {
    return isFlatTriangle(tri) ? contactTriangleSegment(tri, segment, rec, t)
                               : coplanarSteps(tri, segment, n, rec, t);
}

// The caller vouches that the segment crosses the triangle's plane and that n is its unit normal;
// neither is checked here.
bool contactTriangleSegmentCrossing(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                                    f32, f32, GeomContact* rec, f32* t, bool edgeNormals) {
    return isFlatTriangle(tri) ? contactTriangleSegment(tri, segment, rec, t)
                               : crossingSteps(tri, segment, n, rec, t, edgeNormals);
}

namespace {

bool coplanarSteps(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                   GeomContact* rec, f32* t) {
    u32 codes[2];
    getTriangleRegionPair(codes, tri, segment.p0, segment.p1);
    // An end of a coplanar segment that lies over the face already touches, so the depth is 0 and
    // the face normal is reported.
    if (codes[0] == 0 || codes[1] == 0) {
        put(rec, codes[0] == 0 ? segment.p0 : segment.p1, n, 0.0f, true);
        putT(t, 0.0f);
        return true;
    }
    const SegmentRecord edges[3] = {{tri.p0, tri.p1}, {tri.p1, tri.p2}, {tri.p2, tri.p0}};
    f32 best = 0.0f, s = 0.0f, e = 0.0f;
    int chosen = 0;
    for (int i = 0; i < 3; ++i) {
        f32 si = 0.0f, ei = 0.0f;
        const f32 q = sqDistSegmentSegment(segment, edges[i], &si, &ei, geom_tol::kParallel);
        if (i == 0 || q < best) {
            best = q;
            s = si;
            e = ei;
            chosen = i;
        }
    }
    const Vector3 u = segmentDir(segment), E = segmentAt(edges[chosen], e);
    putT(t, s);
    // At a touch the two points may coincide and give no direction, so the normal runs back along
    // the segment.
    if (best < kTriTouch) {
        put(rec, E, scale(u, -1.0f), 0.0f, true);
        return true;
    }
    put(rec, E, unitOrAsIs(sub(at(segment.p0, u, s), E)), std::sqrt(best), false);
    return false;
}

bool crossingSteps(const TriangleRecord& tri, const SegmentRecord& segment, const Vector3& n,
                   GeomContact* rec, f32* t, bool edgeNormals) {
    const PlaneRecord plane = triPlane(tri, n);
    const Vector3 u = segmentDir(segment);
    f32 tc = 0.0f;
    contactSegmentPlane(segment, plane, &tc, nullptr, nullptr);
    const Vector3 X = at(segment.p0, u, tc);
    f32 w = 0.0f, wu = 0.0f, wv = 0.0f;
    const u32 code = getTriangleRegionWeights(tri, X, &w, &wu, &wv);
    if (code != 0) {
        // Just outside, within the overlap test's slack: the feature of that region.
        f32 s = 0.0f, q = 0.0f;
        Vector3 Y;
        if (isEdgeCode(code)) {
            const SegmentRecord edge = regionEdge(tri, code);
            f32 e = 0.0f;
            q = sqDistSegmentSegment(segment, edge, &s, &e, geom_tol::kParallel);
            Y = segmentAt(edge, e);
        } else {
            Y = regionVertex(tri, code);
            q = sqDistPointSegment(segment, Y, &s);
        }
        const Vector3 Z = at(segment.p0, u, s);
        putT(t, s);
        // The overlap test can accept a crossing a little outside the face, so this branch decides
        // again, and beyond the slack it returns false with a positive distance.
        if (q < kTriTouch) {
            put(rec, Z, n, 0.0f, true);
            return true;
        }
        put(rec, Y, unitOrAsIs(sub(Z, Y)), std::sqrt(q), false);
        return false;
    }
    Vector3 opposite;
    const SegmentRecord edge = nearestEdge(tri, w, wu, wv, opposite);
    Vector3 offset, J;
    f32 te = 0.0f;
    const f32 qX = closestPointSegment(edge, X, offset, J, te);
    // On the edge itself the offset to J has no direction. The normal is taken in the plane
    // instead, from the opposite corner to its foot on the edge's line, which points outward: edge
    // (0,0)-(1,0) with corner (0,1) gives (0,-1).
    if (edgeNormals && qX < geom_tol::kEpsilon) {
        const RayRecord line{edge.p0, segmentDir(edge)};
        f32 tf = 0.0f;
        sqDistPointLine(line, opposite, &tf);
        put(rec, X, normalised(sub(at(line.from, line.dir, tf), opposite)), 0.0f, true);
        putT(t, tc);
        return true;
    }
    // Through the plane by the nearer end, or sideways out across the nearest feature.
    GeomContact R;
    clearContact(R);
    f32 e0 = 0.0f, e1 = 0.0f, tR = 0.0f;
    contactPlaneSegment(plane, segment, &e0, &e1, &R, &tR, false);
    // The sideways way out starts from the crossing point and its nearest edge; the ends that lie
    // beyond the face may offer a shorter one.
    f32 best = qX, bestT = tc;
    Vector3 feature = J, onSegment = X;
    u32 codes[2];
    getTriangleRegionPair(codes, tri, segment.p0, segment.p1);
    for (u32 c : codes) {
        if (c == 0)
            continue;
        f32 s = 0.0f, q = 0.0f;
        Vector3 F;
        if (isEdgeCode(c)) {
            const SegmentRecord side = regionEdge(tri, c);
            f32 e = 0.0f;
            q = sqDistSegmentSegment(segment, side, &s, &e, geom_tol::kParallel);
            F = segmentAt(side, e);
        } else {
            F = regionVertex(tri, c);
            q = sqDistPointSegment(segment, F, &s);
        }
        if (q < best) {
            best = q;
            bestT = s;
            feature = F;
            onSegment = at(segment.p0, u, s);
        }
    }
    // Both sides are squared, so the sign of R's distance does not matter: 0.2 through the plane
    // gives 0.04, which beats 0.09 sideways, and R is taken. On a tie the sideways exit stays.
    if (best > R.distance * R.distance) {
        if (rec)
            rec->assign(R);
        putT(t, tR);
    } else {
        put(rec, feature, unitOrAsIs(sub(feature, onSegment)), -std::sqrt(best), true);
        putT(t, bestT);
    }
    return true;
}

} // namespace
