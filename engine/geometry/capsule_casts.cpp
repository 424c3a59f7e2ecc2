/*
 * Casts rays, lines, segments and moving spheres against a capsule, and rays against a single
 * spherical cap. A capsule is handled as an infinite cylinder cut by its two ends: the quadratic
 * for the cylinder gives the crossings, and a crossing beyond an end is replaced by a cast against
 * the sphere at that end. Capsules with almost no length are passed on to the sphere sweeps before
 * the axis is used for any division. The moving sphere reduces to a segment cast against a capsule
 * grown by the sphere's radius, whose contact points are then moved back.
 */
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// D runs from p0 to p1 with its full length, while a is the same direction at unit length. The
// cylinder quadratic works with D and len2; positions along the axis are measured with a, in units
// of distance.
struct Axis {
    Vector3 D;
    f32 len2 = 0.0f;
    f32 len = 0.0f;
    Vector3 a;
};

Axis axisOf(const CapsuleRecord& c) {
    Axis ax;
    ax.D = sub(c.p1, c.p0);
    ax.len2 = dot(ax.D, ax.D);
    ax.len = std::sqrt(ax.len2);
    // Ends that coincide give a zero direction instead of a division by zero. Callers still have
    // to test isDegenerate before relying on a.
    ax.a = ax.len > 0.0f ? scale(ax.D, 1.0f / ax.len) : Vector3{};
    return ax;
}

// Tests the squared length, so the tolerance is on the square of the distance between the ends.
bool isDegenerate(const Axis& ax) {
    return ax.len2 < geom_tol::kEpsilon;
}

SphereRecord sphereAt(const Vector3& c, f32 r) {
    return {{c.x, c.y, c.z}, r};
}

f32 axisPosition(const CapsuleRecord& c, const Vector3& x) {
    f32 t = 0.0f;
    sqDistPointSegment(capsuleAxis(c), x, &t);
    return t;
}

// A hit at x on the surface whose outward normal is n.
void writeCapsuleHit(const CapsuleRecord& capsule, const Vector3& x, const Vector3& n, f32 travel, bool found,
                     f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // The two records get opposite normals: contactB, the capsule's, keeps the outward n and
    // contactA its reverse. Their fourth values differ too, travel for contactA and the position
    // along the axis for contactB.
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(x, scale(n, -1.0f), 0.0f, travel, found);
    if (contactB)
        contactB->set(x, n, 0.0f, axisPosition(capsule, x), found);
}

void writeSideHit(const CapsuleRecord& capsule, const Axis& ax, const Vector3& x, f32 travel,
                  f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // The normal runs from the nearest axis point to x, so it is square to the axis. With p0 at
    // the origin, a = (0,1,0) and x = (2,3,0), h is 3, the axis point is (0,3,0) and the normal is
    // (1,0,0).
    const f32 h = dot(ax.a, sub(x, capsule.p0));
    const Vector3 n = unitOrSelf(sub(x, at(capsule.p0, ax.a, h)));
    writeCapsuleHit(capsule, x, n, travel, true, outDistance, contactA, contactB);
}

// The cap cast's outcome: the travel, the point and whether it met the sphere.
struct CapHit {
    f32 travel = 0.0f;
    Vector3 pos;
    Vector3 centre;
    bool found = false;
};

// Half the chord on either side of the foot gives the two crossings. With foot 5 and k 2 the entry
// is at 3 and the exit at 7. The travel is not clamped to the forward half of the line, so callers
// that need a ray check its sign. A miss leaves found false and travel 0.
CapHit castCap(const Vector3& o, const Vector3& u, const Vector3& centre, f32 r, bool exitPoint) {
    CapHit hit;
    hit.centre = centre;
    const Chord ch = chordOf(o, u, centre, r);
    if (!ch.meets)
        return hit;
    hit.travel = exitPoint ? ch.foot + ch.k : ch.foot - ch.k;
    hit.pos = at(o, u, hit.travel);
    hit.found = true;
    return hit;
}

bool writeCapHit(const CapsuleRecord& capsule, const CapHit& cap, f32* outDistance, GeomContact* contactA,
                 GeomContact* contactB) {
    writeCapsuleHit(capsule, cap.pos, unitOrSelf(sub(cap.pos, cap.centre)), cap.travel, true, outDistance,
                    contactA, contactB);
    return true;
}

// The roots of |G + u t|^2 across the axis = r^2 for the infinite cylinder; false when none.
bool cylinderRoots(const Vector3& o, const Vector3& u, const CapsuleRecord& capsule, const Axis& ax, f32& t0,
                   f32& t1) {
    // Multiplying the cylinder equation by len2 avoids normalising D and leaves S t^2 + 2 R t + C
    // = 0. With D = (0,2,0), r = 1, p0 at the origin, o = (-3,1,0) and u = (1,0,0), S is 4, R is
    // -12 and C is 32; disc is 16, so t0 = 2 and t1 = 4, where x is -1 and 1. S goes to zero when
    // u is parallel to the axis, so callers must handle that case before calling; otherwise S is
    // positive and t0 <= t1.
    const Vector3 G = sub(o, capsule.p0);
    const f32 Du = dot(ax.D, u), S = ax.len2 - Du * Du, d = dot(G, ax.D);
    const f32 R = dot(G, u) * ax.len2 - Du * d;
    const f32 disc = R * R - ((dot(G, G) - capsule.r * capsule.r) * ax.len2 - d * d) * S;
    if (disc < 0.0f)
        return false;
    const f32 q = std::sqrt(disc);
    t0 = (-R - q) / S;
    t1 = (q - R) / S;
    return true;
}

// The ray o + u t (u unit, or (0, dir, 0)) against a capsule with length; `sqDistAxis` the squared
// distance of the two lines for the parallel case.
bool castRayCapsule(const Vector3& o, const Vector3& u, const CapsuleRecord& capsule, const Axis& ax,
                    f32 sqDistAxis, f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    const f32 r = capsule.r;
    const bool inside = isHitCapsulePoint(capsule, o);
    const f32 cosine = dot(ax.a, u);
    // Split off first because cylinderRoots would divide by a vanishing S. Both directions must be
    // of unit length for the cosine test to hold.
    if (1.0f - std::fabs(cosine) <= geom_tol::kParallel) {
        if (sqDistAxis > r * r)
            return false;
        // Along the axis: the near cap from outside, the far cap's exit from inside.
        const Vector3& centre = (cosine >= 0.0f) == inside ? capsule.p1 : capsule.p0;
        const CapHit cap = castCap(o, u, centre, r, inside);
        // From outside, a negative travel means the near cap lies behind the origin and the ray
        // points away from the capsule.
        if (!cap.found || cap.travel < 0.0f)
            return false;
        return writeCapHit(capsule, cap, outDistance, contactA, contactB);
    }
    f32 T[2];
    if (!cylinderRoots(o, u, capsule, ax, T[0], T[1]))
        return false;
    CapHit caps[2];
    bool onCap[2] = {false, false};
    // The order of the two passes matters: the second reads T[0] after the first may have replaced
    // it with a cap's travel or with -FLT_MAX.
    for (u32 i = 0; i < 2; ++i) {
        const f32 h = dot(ax.a, sub(at(o, u, T[i]), capsule.p0));
        if (h > 0.0f && h < ax.len)
            continue;
        onCap[i] = true;
        // The second crossing takes the cap's exit only when the first is behind the origin, as
        // for a ray starting inside. Otherwise it takes the entry, the first point such a ray
        // reaches.
        caps[i] = castCap(o, u, h <= 0.0f ? capsule.p0 : capsule.p1, r, i == 1 && T[0] < 0.0f);
        // A cap the line misses offers no hit.
        T[i] = caps[i].found ? caps[i].travel : -FLT_MAX;
    }
    if (T[0] < 0.0f && T[1] < 0.0f)
        return false;
    // Picks the smallest travel that is not negative. {-1, 2} gives the second, {2, 4} the first
    // and {5, 3} the second; a missed cap at -FLT_MAX cannot win, because both being negative was
    // ruled out above.
    const u32 pick = T[0] < 0.0f || (T[1] >= 0.0f && T[1] <= T[0]) ? 1 : 0;
    if (onCap[pick])
        return writeCapHit(capsule, caps[pick], outDistance, contactA, contactB);
    writeSideHit(capsule, ax, at(o, u, T[pick]), T[pick], outDistance, contactA, contactB);
    return true;
}

} // namespace

bool sweepRaySphereCap(const RayRecord& ray, const SphereRecord& sphere, bool exitPoint, f32* outDistance,
                       GeomContact* first, GeomContact* second) {
    // exitPoint selects the far crossing of the sphere. The sign of the travel is not tested here.
    const CapHit cap = castCap(ray.from, ray.dir, of(sphere.pos), sphere.r, exitPoint);
    if (!cap.found)
        return false;
    const Vector3 n = unitOrSelf(sub(cap.pos, cap.centre));
    if (outDistance)
        *outDistance = cap.travel;
    if (first)
        first->set(cap.pos, n, 0.0f, cap.travel, true);
    if (second)
        second->set(cap.pos, scale(n, -1.0f), 0.0f, 0.0f, true);
    return true;
}

bool sweepRayYSphereCap(const RayYRecord& ray, const SphereRecord& sphere, bool exitPoint, f32* outDistance,
                        GeomContact* first, GeomContact* second) {
    return sweepRaySphereCap({ray.from, {0.0f, ray.dir, 0.0f, 0.0f}}, sphere, exitPoint, outDistance, first,
                             second);
}

// Squared distance between the two lines, both taken as infinite. The direction of the first is
// (0, dir, 0) with dir expected to be 1 or -1, and line.dir is expected to be of unit length.
f32 sqDistRayYLine(const RayYRecord& ray, const RayRecord& line) {
    const Vector3 a{0.0f, ray.dir, 0.0f, 0.0f};
    const Vector3 r = sub(ray.from, line.from);
    const f32 s = ray.dir * line.dir.y;
    if (1.0f - s * s <= geom_tol::kParallel) {
        // With dir at 1 or -1, dir * t equals dy, so the vertical term drops out and only dx and
        // dz count: dy = 5 and dir = -1 give t = -5 and a remainder of 0.
        const f32 dy = line.from.y - ray.from.y, t = dy * ray.dir, dx = line.from.x - ray.from.x,
                  dz = line.from.z - ray.from.z;
        return (dy - ray.dir * t) * (dy - ray.dir * t) + dx * dx + dz * dz;
    }
    const f32 aa = dot(a, a), ab = s, bb = dot(line.dir, line.dir), ar = dot(a, r), br = dot(line.dir, r);
    // Non-zero here, because the parallel case has returned. For a ray going up from the origin
    // and a line through (3,1,0) along z, det is -1, tA is 1 and tB is 0, giving a squared
    // distance of 9.
    const f32 det = ab * ab - aa * bb;
    const f32 tA = (ar * bb - ab * br) / det, tB = (ab * ar - aa * br) / det;
    return sqDist(at(ray.from, a, tA), at(line.from, line.dir, tB));
}

bool sweepRayCapsule(const RayRecord& ray, const CapsuleRecord& capsule, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB) {
    const Axis ax = axisOf(capsule);
    if (isDegenerate(ax))
        return sweepRaySphere(ray, sphereAt(capsule.p0, capsule.r), outDistance, contactA, contactB);
    // Only the parallel branch of castRayCapsule reads this distance; other rays are decided by
    // the roots.
    const f32 lines = sqDistLineLine({capsule.p0, ax.a}, ray, nullptr, nullptr, geom_tol::kParallel);
    return castRayCapsule(ray.from, ray.dir, capsule, ax, lines, outDistance, contactA, contactB);
}

bool sweepRayYCapsule(const RayYRecord& ray, const CapsuleRecord& capsule, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB) {
    const Axis ax = axisOf(capsule);
    if (isDegenerate(ax))
        return sweepRayYSphere(ray, sphereAt(capsule.p0, capsule.r), outDistance, contactA, contactB);
    const f32 lines = sqDistRayYLine(ray, {capsule.p0, ax.a});
    return castRayCapsule(ray.from, {0.0f, ray.dir, 0.0f, 0.0f}, capsule, ax, lines, outDistance, contactA,
                          contactB);
}

bool sweepLineCapsule(const RayRecord& line, const CapsuleRecord& capsule, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB) {
    const Axis ax = axisOf(capsule);
    if (isDegenerate(ax))
        return sweepLineSphere(line, sphereAt(capsule.p0, capsule.r), outDistance, contactA, contactB);
    const f32 r = capsule.r;
    // A line has no inside: the caps are cast from a point well behind any part of the capsule.
    const f32 back = 3.0f * r + ax.len;
    const Vector3 start = at(line.from, line.dir, -back);
    f32 T = 0.0f;
    if (1.0f - std::fabs(dot(ax.a, line.dir)) <= geom_tol::kParallel) {
        if (sqDistLineLine({capsule.p0, ax.a}, line, nullptr, nullptr, geom_tol::kParallel) > r * r)
            return false;
        // A parallel line has no side crossing, so the position of the start point along the axis
        // decides which cap is cast.
        T = -back;
    } else {
        // T1 is discarded: a line reports its first crossing, even at a negative travel.
        f32 T1 = 0.0f;
        if (!cylinderRoots(line.from, line.dir, capsule, ax, T, T1))
            return false;
    }
    const Vector3 X = at(line.from, line.dir, T);
    const f32 h = dot(ax.a, sub(X, capsule.p0));
    if (h <= 0.0f || h >= ax.len) {
        CapHit cap = castCap(start, line.dir, h <= 0.0f ? capsule.p0 : capsule.p1, r, false);
        if (!cap.found)
            return false;
        // The cap's travel was measured from the shifted start. With r = 1 and an axis length of
        // 2, back is 5, so a crossing at 7 becomes 2 from line.from. The position is already a
        // world point and needs no shift.
        cap.travel -= back;
        return writeCapHit(capsule, cap, outDistance, contactA, contactB);
    }
    writeSideHit(capsule, ax, X, T, outDistance, contactA, contactB);
    return true;
}

bool sweepSegmentCapsule(const SegmentRecord& segment, const CapsuleRecord& capsule, f32* outDistance,
                         GeomContact* contactA, GeomContact* contactB) {
    // Comes before the division by the segment's length below, which a point would make zero.
    if (isPointSegment(segment)) {
        GeomContact onCapsule = scratchContact();
        if (!contactCapsulePoint(capsule, segment.p0, &onCapsule))
            return false;
        writeStaticPair(onCapsule, outDistance, contactA, contactB);
        return true;
    }
    const Axis ax = axisOf(capsule);
    if (isDegenerate(ax))
        return sweepSegmentSphere(segment, sphereAt(capsule.p0, capsule.r), outDistance, contactA, contactB);
    const f32 r = capsule.r, L = segmentLength(segment);
    const Vector3 u = scale(sub(segment.p1, segment.p0), 1.0f / L);
    if (isHitCapsulePoint(capsule, segment.p0)) {
        GeomContact onCapsule = scratchContact();
        f32 t = 0.0f;
        contactCapsuleSegment(capsule, segment, &onCapsule, &t);
        if (outDistance)
            *outDistance = t;
        if (contactA)
            contactA->set(onCapsule.pos, scale(onCapsule.normal, -1.0f), onCapsule.distance, 0.0f, true);
        if (contactB)
            contactB->assign(onCapsule);
        return true;
    }
    const f32 cosine = dot(ax.a, u);
    bool capAtP1 = false;
    if (1.0f - std::fabs(cosine) <= geom_tol::kParallel) {
        if (sqDistSegmentSegment(capsuleAxis(capsule), segment, nullptr, nullptr, geom_tol::kParallel) >
            r * r)
            return false;
        // A segment running against the axis direction reaches the p1 end first, one running along
        // it the p0 end.
        capAtP1 = cosine <= 0.0f;
    } else {
        f32 T0 = 0.0f, T1 = 0.0f;
        if (!cylinderRoots(segment.p0, u, capsule, ax, T0, T1))
            return false;
        // Only the entry root matters, since a start inside the capsule was answered above.
        const Vector3 X = at(segment.p0, u, T0);
        const f32 h = dot(ax.a, sub(X, capsule.p0));
        if (h > 0.0f && h < ax.len) {
            if (T0 < 0.0f || T0 > L)
                return false;
            writeSideHit(capsule, ax, X, T0, outDistance, contactA, contactB);
            return true;
        }
        capAtP1 = h >= ax.len;
    }
    // The cap writes straight into the caller's records; a miss still leaves travel 0 and bFind false.
    f32 T = 0.0f;
    const bool met = sweepRaySphere({segment.p0, u}, sphereAt(capAtP1 ? capsule.p1 : capsule.p0, r), &T,
                                    contactA, contactB);
    // Both ends of the segment are excluded for a cap, whereas the side hit above accepts 0 and L.
    // The distance and records are written either way, so callers must go by the return value:
    // with L = 5 and T = 7 the result is false although the distance reads 7.
    const bool hit = met && T > 0.0f && T < L;
    if (outDistance)
        *outDistance = T;
    if (contactA)
        contactA->set(contactA->pos, contactA->normal, 0.0f, T, hit);
    if (contactB)
        contactB->set(contactB->pos, contactB->normal, 0.0f, capAtP1 ? ax.len : 0.0f, hit);
    return hit;
}

static bool sweepSphereCapsuleUnchecked(const SphereRecord& sphere, const CapsuleRecord& capsule,
                                        const Vector3& motion, f32* outDistance, GeomContact* contactA,
                                        GeomContact* contactB) {
    // Too short to normalise into a direction, so the static contact alone decides. The distance
    // becomes 0 even when there is no contact.
    if (dot(motion, motion) < kShortMotion) {
        if (outDistance)
            *outDistance = 0.0f;
        return contactCapsuleSphere(capsule, sphere, contactB, contactA);
    }
    const Axis ax = axisOf(capsule);
    if (isDegenerate(ax))
        return sweepSphereSphere(sphere, sphereAt(capsule.p0, capsule.r), motion, outDistance, contactA,
                                 contactB);
    if (isHitCapsuleSphere(capsule, sphere)) {
        contactCapsuleSphere(capsule, sphere, contactB, contactA);
        if (outDistance)
            *outDistance = 0.0f;
        if (contactA)
            contactA->bFind = true;
        if (contactB)
            contactB->bFind = true;
        return true;
    }
    // The centre's path against the capsule grown by the sphere's radius.
    CapsuleRecord grown = capsule;
    // Growing the capsule lets the sphere be treated as a point: radii 1 and 0.5 give a grown
    // radius of 1.5.
    grown.r = capsule.r + sphere.r;
    const Vector3 c = of(sphere.pos);
    f32 T = 0.0f;
    if (!sweepSegmentCapsule({c, add(c, motion)}, grown, &T, contactA, contactB))
        return false;
    if (T * T > dot(motion, motion))
        return false;
    if (outDistance)
        *outDistance = T;
    // The segment cast left its point on the grown surface. contactA's normal points into the
    // capsule and contactB's out of it, so opposite signs move both to the same real surface
    // point: 1.5 from the axis becomes 1.0 with a sphere radius of 0.5.
    if (contactA)
        contactA->set(at(contactA->pos, contactA->normal, sphere.r), contactA->normal, 0.0f, T, true);
    if (contactB) {
        // The axis position is taken again from the original capsule, because the point has moved.
        const Vector3 x = at(contactB->pos, contactB->normal, -sphere.r);
        contactB->set(x, contactB->normal, 0.0f, axisPosition(capsule, x), true);
    }
    return true;
}

bool sweepSphereCapsule(const SphereRecord& sphere, const CapsuleRecord& capsule, const Vector3& motion,
                        f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    // The sweep runs as an argument, so finiteHit receives the distance and contact records after
    // they have been filled.
    return sweep_detail::finiteHit(
        sweepSphereCapsuleUnchecked(sphere, capsule, motion, outDistance, contactA, contactB), outDistance,
        contactA, contactB);
}
