/*
 * Casts rays, lines, segments and moving spheres against a sphere. chordOf reduces a path to the
 * parameter nearest the centre (foot) and half the chord's length (k), so the entry lies at foot -
 * k and the exit at foot + k; the functions differ in which of the two they take and which range
 * they accept. A moving sphere becomes a ray from its centre against the other sphere grown by its
 * radius.
 */
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/sweep_detail.h"

#include <cmath>

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// Both records at x with the normal n of the sphere there (A gets -n).
void writeSphereHit(const Vector3& x, const Vector3& c, f32 travel, f32 bToi, f32* outDistance,
                    GeomContact* contactA, GeomContact* contactB) {
    const Vector3 n = unitOrSelf(sub(x, c));
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(x, scale(n, -1.0f), 0.0f, travel, true);
    if (contactB)
        contactB->set(x, n, 0.0f, bToi, true);
}

// The ray o + u t (u unit, or (0, dir, 0) for a vertical ray) against the sphere: the exit from
// inside or with the foot behind, else the entry.
bool castRaySphere(const Vector3& o, const Vector3& u, const SphereRecord& sphere, f32* outDistance,
                   GeomContact* contactA, GeomContact* contactB) {
    const Vector3 c = of(sphere.pos);
    const bool inside = isHitSpherePoint(sphere, o);
    const Chord ch = chordOf(o, u, c, sphere.r);
    // An origin outside with the centre behind it is heading away, so a chord met there does not
    // count.
    if ((ch.foot < 0.0f && !inside) || !ch.meets)
        return false;
    // Sphere at x = 5 with r = 2, ray along +x: from x = 0 the foot is 5 and the travel 5 - 2 = 3,
    // the entry at x = 3; from x = 4 the foot is 1 and the travel 1 + 2 = 3, the exit at x = 7.
    const f32 travel = inside || ch.foot < 0.0f ? ch.foot + ch.k : ch.foot - ch.k;
    writeSphereHit(at(o, u, travel), c, travel, 0.0f, outDistance, contactA, contactB);
    return true;
}

} // namespace

static bool sweepRaySphereUnchecked(const RayRecord& ray, const SphereRecord& sphere, f32* outDistance,
                                    GeomContact* contactA, GeomContact* contactB) {
    return castRaySphere(ray.from, ray.dir, sphere, outDistance, contactA, contactB);
}

bool sweepRaySphere(const RayRecord& ray, const SphereRecord& sphere, f32* outDistance, GeomContact* contactA,
                    GeomContact* contactB) {
    return sweep_detail::finiteHit(sweepRaySphereUnchecked(ray, sphere, outDistance, contactA, contactB),
                                   outDistance, contactA, contactB);
}

bool sweepRayYSphere(const RayYRecord& ray, const SphereRecord& sphere, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB) {
    return castRaySphere(ray.from, {0.0f, ray.dir, 0.0f, 0.0f}, sphere, outDistance, contactA, contactB);
}

bool sweepLineSphere(const RayRecord& line, const SphereRecord& sphere, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB) {
    const Vector3 c = of(sphere.pos);
    const Chord ch = chordOf(line.from, line.dir, c, sphere.r);
    if (!ch.meets)
        return false;
    // A line has no start, so the entry is taken wherever it lies and travel may be negative: from
    // x = 10 along +x, a sphere at x = 5 with r = 2 gives -5 - 2 = -7.
    const f32 travel = ch.foot - ch.k;
    writeSphereHit(at(line.from, line.dir, travel), c, travel, 0.0f, outDistance, contactA, contactB);
    return true;
}

static bool sweepSegmentSphereUnchecked(const SegmentRecord& segment, const SphereRecord& sphere,
                                        f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    const Vector3 c = of(sphere.pos);
    // Has to come before the division by L. The static test goes into a scratch record, so a miss
    // leaves the caller's outputs alone.
    if (isPointSegment(segment)) {
        GeomContact onSphere = scratchContact();
        if (!contactSpherePoint(sphere, segment.p0, &onSphere))
            return false;
        writeStaticPair(onSphere, outDistance, contactA, contactB);
        return true;
    }
    const f32 L = segmentLength(segment);
    const Vector3 u = scale(sub(segment.p1, segment.p0), 1.0f / L);
    const bool startInside = isHitSpherePoint(sphere, segment.p0);
    if (startInside && isHitSpherePoint(sphere, segment.p1)) {
        const f32 d = length(sub(segment.p1, c)) - sphere.r;
        if (outDistance)
            *outDistance = L;
        if (contactA)
            contactA->set(segment.p1, u, d, L, true);
        if (contactB)
            contactB->set(segment.p1, scale(u, -1.0f), d, L, true);
        return true;
    }
    // Only p0 inside: enter from p1 backwards, so the reported point is the exit.
    const Vector3 o = startInside ? segment.p1 : segment.p0, dir = startInside ? scale(u, -1.0f) : u;
    const Chord ch = chordOf(o, dir, c, sphere.r);
    const f32 entry = ch.foot - ch.k;
    // Seen from an outside end, a negative foot puts the sphere behind it, and an entry beyond L
    // means the segment stops short.
    if (ch.foot < 0.0f || !ch.meets || entry > L)
        return false;
    // Turns a backward entry into a length from p0. With p0 at the centre x = 5, p1 at x = 10 and
    // r = 2, the entry from p1 is 3 and the travel 5 - 3 = 2, at x = 7.
    const f32 travel = startInside ? L - entry : entry;
    writeSphereHit(at(o, dir, entry), c, travel, travel, outDistance, contactA, contactB);
    return true;
}

bool sweepSegmentSphere(const SegmentRecord& segment, const SphereRecord& sphere, f32* outDistance,
                        GeomContact* contactA, GeomContact* contactB) {
    return sweep_detail::finiteHit(
        sweepSegmentSphereUnchecked(segment, sphere, outDistance, contactA, contactB), outDistance, contactA,
        contactB);
}

static bool sweepSphereSphereUnchecked(const SphereRecord& a, const SphereRecord& b, const Vector3& motion,
                                       f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    const f32 m2 = dot(motion, motion);
    // Covers an overlap at the start and keeps the division below away from a zero motion.
    if (isHitSphereSphere(a, b) || m2 < geom_tol::kEpsilon) {
        if (outDistance)
            *outDistance = 0.0f;
        return contactSphereSphere(a, b, contactA, contactB);
    }
    // A's centre against B grown by A's radius.
    const Vector3 c = of(b.pos);
    GeomContact onGrown = scratchContact();
    f32 travel = 0.0f;
    // contactB receives the hit on the grown sphere here and is shifted further down. The ray has
    // no end, so reach is judged later.
    if (!sweepRaySphere({of(a.pos), scale(motion, 1.0f / std::sqrt(m2))}, {b.pos, a.r + b.r}, &travel,
                        &onGrown, contactB))
        return false;
    if (outDistance)
        *outDistance = travel;
    // Moves the point from the grown surface, where A's centre is at the touch, to B's own. A at x
    // = 0 with r = 1 and B at x = 10 with r = 2: travel 7, centre at x = 7, touch at x = 8.
    const Vector3 offset = scale(unitOrSelf(sub(c, onGrown.pos)), a.r);
    const Vector3 x = add(onGrown.pos, offset);
    // Strict, so a touch exactly at the end of the motion is no hit: in the example a motion of 8
    // hits (64 > 49) and one of 7 does not. Distance and records are filled in both cases.
    const bool hit = m2 > travel * travel;
    if (contactA)
        contactA->set(x, onGrown.normal, 0.0f, travel, hit);
    if (contactB)
        contactB->set(add(contactB->pos, offset), contactB->normal, 0.0f, contactB->toi, hit);
    return hit;
}

bool sweepSphereSphere(const SphereRecord& a, const SphereRecord& b, const Vector3& motion, f32* outDistance,
                       GeomContact* contactA, GeomContact* contactB) {
    return sweep_detail::finiteHit(sweepSphereSphereUnchecked(a, b, motion, outDistance, contactA, contactB),
                                   outDistance, contactA, contactB);
}
