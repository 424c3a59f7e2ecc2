/*
 * Turns the nearest points between a sphere or capsule and another shape into contact records. The
 * capsule tests first send an axis without length to the matching sphere test, then get the
 * nearest parameters from a squared-distance routine, rebuild the points and derive normal and
 * signed distance from them. Lines, rays and a sphere against a segment go through writePartial,
 * the rest through writeAll. Records are filled on a miss too, so the return value decides.
 */
#include "engine/geometry/sphere_capsule_contacts.h"

#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <cmath>

using namespace geom_vec;

namespace {

constexpr f32 kNoDirection = geom_tol::kParallel; // squared offsets below this have no direction

// Tests the squared length, so an axis shorter than about 0.000345 counts as a point. The capsule
// tests call this before anything else, which keeps segmentDir and the default normal to axes that
// have a direction.
bool degenerate(const CapsuleRecord& c) {
    return sqDist(c.p1, c.p0) < geom_tol::kEpsilon;
}

SphereRecord endSphere(const CapsuleRecord& c) {
    return {{c.p0.x, c.p0.y, c.p0.z}, c.r};
}

// pos, normal and distance only; toi and bFind stay.
void writePartial(GeomContact* record, const Vector3& pos, const Vector3& normal, f32 distance) {
    if (!record)
        return;
    record->pos = {pos.x, pos.y, pos.z, 0.0f};
    record->normal = {normal.x, normal.y, normal.z, 0.0f};
    record->distance = distance;
}

void writeAll(GeomContact* record, const Vector3& pos, const Vector3& normal, f32 distance, bool hit) {
    if (record)
        record->set(pos, normal, distance, 0.0f, hit);
}

// Callers store the parameter before the distance is judged, so it is filled on a miss as well.
void storeT(f32* out, f32 t) {
    if (out)
        *out = t;
}

// A sphere against the foot f of its centre on a line, ray or segment at squared distance q.
bool sphereToFoot(const SphereRecord& s, const Vector3& foot, const Vector3& lineDir, f32 q,
                  GeomContact* forSphere) {
    // The normal runs from the centre to the foot, and the record's point is the centre moved r
    // along it. With the centre at the origin, r = 2 and the foot at (0, 3, 0), q is 9, the point
    // (0, 2, 0) and the distance 3 - 2 = 1: a miss.
    const Vector3 c = of(s.pos);
    const f32 L = std::sqrt(q);
    // The test guards the division: with the centre on the line L is 0, so a normal across the
    // line is used instead.
    const Vector3 n = q < geom_tol::kEpsilon ? capsuleDefaultNormal(lineDir) : scale(sub(foot, c), 1.0f / L);
    writePartial(forSphere, at(c, n, s.r), n, L - s.r);
    return L <= s.r;
}

// The capsule's side of a capsule-line pair: f on the axis, g on the other shape.
bool capsuleToPoint(const CapsuleRecord& c, const Vector3& f, const Vector3& g, f32 q, Vector3& n) {
    const f32 L = std::sqrt(q);
    n = q < kNoDirection ? capsuleDefaultNormal(segmentDir(capsuleAxis(c))) : scale(sub(g, f), 1.0f / L);
    return L - c.r <= 0.0f;
}

// The partial record of a capsule against a line or ray: s on the axis, g the other point.
bool capsuleToLinear(const CapsuleRecord& c, f32 s, const Vector3& g, f32 q, GeomContact* forCapsule) {
    const Vector3 f = segmentAt(capsuleAxis(c), s);
    Vector3 n;
    const bool hit = capsuleToPoint(c, f, g, q, n);
    writePartial(forCapsule, at(f, n, c.r), n, std::sqrt(q) - c.r);
    return hit;
}

} // namespace

Vector3 capsuleDefaultNormal(const Vector3& axis) {
    Vector3 x{1.0f, 0.0f, 0.0f, 0.0f};
    // An axis almost along x would leave next to nothing once its share is removed, so y takes
    // over as the starting direction.
    if (std::fabs(dot(axis, x)) > 0.999f)
        x = {0.0f, 1.0f, 0.0f, 0.0f};
    // Removing the part along the axis leaves a vector at right angles to it, provided the axis
    // has unit length. For (0.6, 0.8, 0) the dot is 0.6, the remainder (0.64, -0.48, 0) and the
    // result (0.8, -0.6, 0).
    return normalised(sub(x, scale(axis, dot(axis, x))));
}

bool contactSpherePoint(const SphereRecord& s, const Vector3& point, GeomContact* forSphere) {
    const Vector3 c = of(s.pos), d = sub(point, c);
    const f32 q = dot(d, d);
    const bool hit = s.r * s.r >= q;
    Vector3 n{1.0f, 0.0f, 0.0f, 0.0f};
    // L stays 0 when the offset is too short, so the depth is then the full radius: r = 1 and a
    // point 0.02 away (q = 0.0004) give distance -1, not -0.98.
    f32 L = 0.0f;
    if (q >= kNoDirection) {
        L = std::sqrt(q);
        n = scale(d, 1.0f / L);
    }
    writeAll(forSphere, at(c, n, s.r), n, L - s.r, hit);
    return hit;
}

bool contactSphereLine(const SphereRecord& s, const RayRecord& line, GeomContact* forSphere, f32* tLine) {
    f32 t = 0.0f;
    const f32 q = sqDistPointLine(line, of(s.pos), &t);
    storeT(tLine, t);
    return sphereToFoot(s, at(line.from, line.dir, t), line.dir, q, forSphere);
}

bool contactSphereRay(const SphereRecord& s, const RayRecord& ray, GeomContact* forSphere, f32* tRay) {
    f32 t = 0.0f;
    const f32 q = sqDistPointRay(ray, of(s.pos), &t);
    storeT(tRay, t);
    return sphereToFoot(s, at(ray.from, ray.dir, t), ray.dir, q, forSphere);
}

bool contactSphereSegment(const SphereRecord& s, const SegmentRecord& segment, GeomContact* forSphere,
                          f32* tSegment) {
    f32 t = 0.0f;
    const f32 q = sqDistPointSegment(segment, of(s.pos), &t);
    storeT(tSegment, t);
    return sphereToFoot(s, segmentAt(segment, t), segmentDir(segment), q, forSphere);
}

bool contactSphereSphere(const SphereRecord& a, const SphereRecord& b, GeomContact* forA, GeomContact* forB) {
    const Vector3 ca = of(a.pos), cb = of(b.pos), d = sub(cb, ca);
    const f32 q = dot(d, d), R = a.r + b.r;
    const bool hit = R * R >= q;
    Vector3 n{1.0f, 0.0f, 0.0f, 0.0f};
    f32 L = 0.0f;
    if (q >= kNoDirection) {
        L = std::sqrt(q);
        n = scale(d, 1.0f / L);
    }
    // Centres at x = 0 and x = 3 with radii 2 and 2 give a distance of 3 - 4 = -1, A's point at x
    // = 2 and B's at x = 1: in an overlap the two points have passed each other.
    writeAll(forA, at(ca, n, a.r), n, L - R, hit);
    writeAll(forB, at(cb, n, -b.r), scale(n, -1.0f), L - R, hit);
    return hit;
}

bool contactCapsulePoint(const CapsuleRecord& c, const Vector3& point, GeomContact* forCapsule) {
    if (degenerate(c))
        return contactSpherePoint(endSphere(c), point, forCapsule);
    f32 t = 0.0f;
    const SegmentRecord axis = capsuleAxis(c);
    const f32 q = sqDistPointSegment(axis, point, &t);
    const Vector3 f = segmentAt(axis, t);
    Vector3 n;
    const bool hit = capsuleToPoint(c, f, point, q, n);
    writeAll(forCapsule, at(f, n, c.r), n, std::sqrt(q) - c.r, hit);
    return hit;
}

bool contactCapsuleLine(const CapsuleRecord& c, const RayRecord& line, GeomContact* forCapsule, f32* tLine) {
    if (degenerate(c))
        return contactSphereLine(endSphere(c), line, forCapsule, tLine);
    f32 s = 0.0f, t = 0.0f;
    const f32 q = sqDistSegmentLine(capsuleAxis(c), line, &s, &t, geom_tol::kParallel);
    storeT(tLine, t);
    return capsuleToLinear(c, s, at(line.from, line.dir, t), q, forCapsule);
}

bool contactCapsuleRay(const CapsuleRecord& c, const RayRecord& ray, GeomContact* forCapsule, f32* tRay) {
    if (degenerate(c))
        return contactSphereRay(endSphere(c), ray, forCapsule, tRay);
    f32 s = 0.0f, t = 0.0f;
    // The ray comes first here, so the output for t precedes the one for s, the reverse of the
    // line case.
    const f32 q = sqDistRaySegment(ray, capsuleAxis(c), &t, &s, geom_tol::kParallel);
    storeT(tRay, t);
    return capsuleToLinear(c, s, at(ray.from, ray.dir, t), q, forCapsule);
}

bool contactCapsuleSegment(const CapsuleRecord& c, const SegmentRecord& segment, GeomContact* forCapsule,
                           f32* tSegment) {
    if (degenerate(c))
        return contactSphereSegment(endSphere(c), segment, forCapsule, tSegment);
    f32 s = 0.0f, t = 0.0f;
    const SegmentRecord axis = capsuleAxis(c);
    const f32 q = sqDistSegmentSegment(axis, segment, &s, &t, geom_tol::kParallel);
    storeT(tSegment, t);
    const Vector3 f = segmentAt(axis, s);
    Vector3 n;
    // Called for n; its result is dropped, and the comparison L <= c.r below feeds both the record
    // and the return value.
    capsuleToPoint(c, f, segmentAt(segment, t), q, n);
    const f32 L = std::sqrt(q);
    writeAll(forCapsule, at(f, n, c.r), n, L - c.r, L <= c.r);
    return L <= c.r;
}

bool contactCapsuleSphere(const CapsuleRecord& c, const SphereRecord& s, GeomContact* forCapsule,
                          GeomContact* forSphere) {
    if (degenerate(c))
        return contactSphereSphere(endSphere(c), s, forCapsule, forSphere);
    f32 t = 0.0f;
    const SegmentRecord axis = capsuleAxis(c);
    const Vector3 centre = of(s.pos);
    const f32 q = sqDistPointSegment(axis, centre, &t);
    const Vector3 f = segmentAt(axis, t), d = sub(centre, f), a = segmentDir(axis);
    // Near the axis only the part of the offset across it gives a direction; a centre on the axis
    // has none, and takes the default across the axis rather than a zero normal.
    Vector3 n = q < kNoDirection ? sub(d, scale(a, dot(a, d))) : d;
    // The remainder also vanishes for a centre just past an end of the axis, where the offset runs
    // along it; that case takes the default too.
    n = length(n) >= geom_tol::kEpsilon ? normalised(n) : capsuleDefaultNormal(a);
    // The depth keeps the real offset whichever normal was chosen: a centre on the axis with radii
    // 1 and 0.5 gives -1.5.
    const f32 distance = std::sqrt(q) - (c.r + s.r);
    const bool hit = distance <= 0.0f;
    writeAll(forCapsule, at(f, n, c.r), n, distance, hit);
    writeAll(forSphere, at(centre, n, -s.r), scale(n, -1.0f), distance, hit);
    return hit;
}

bool contactCapsuleCapsule(const CapsuleRecord& a, const CapsuleRecord& b, GeomContact* forA,
                           GeomContact* forB) {
    const bool aSphere = degenerate(a), bSphere = degenerate(b);
    if (aSphere && bSphere)
        return contactSphereSphere(endSphere(a), endSphere(b), forA, forB);
    // Shapes and records change places together, so forA still describes A and its normal still
    // runs from A to B.
    if (aSphere)
        return contactCapsuleSphere(b, endSphere(a), forB, forA);
    if (bSphere)
        return contactCapsuleSphere(a, endSphere(b), forA, forB);
    f32 s = 0.0f, t = 0.0f;
    const SegmentRecord axisA = capsuleAxis(a), axisB = capsuleAxis(b);
    const f32 q = sqDistSegmentSegment(axisA, axisB, &s, &t, geom_tol::kParallel);
    const Vector3 pa = segmentAt(axisA, s), pb = segmentAt(axisB, t);
    // Meeting axes give no direction: take the default across A's axis.
    const Vector3 m = q < kNoDirection ? capsuleDefaultNormal(segmentDir(axisA)) : normalised(sub(pb, pa));
    const f32 distance = std::sqrt(q) - (a.r + b.r);
    const bool hit = distance <= 0.0f;
    writeAll(forA, at(pa, m, a.r), m, distance, hit);
    writeAll(forB, at(pb, m, -b.r), scale(m, -1.0f), distance, hit);
    return hit;
}
