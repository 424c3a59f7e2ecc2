/*
 * Casts rays, segments and lines against boxes and reports the travel, with one contact record for
 * the query (A) and one for the box (B). sweepRayAABB does the general work: the segment and line
 * forms hand it a ray with a chosen start and then judge or re-measure its hit, while the vertical
 * ray against an axis-aligned box has a shorter path of its own. The oriented forms move the query
 * into the box's frame, where the box is centred on the origin with half sizes `extent`, run the
 * axis-aligned form there and carry the records back.
 */
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/sweep_detail.h"

#include <cmath>

using namespace geom_vec;
using namespace sweep_detail;

namespace {

// Closed on both sides: a point on a face counts as inside, so a cast starting there looks for the
// face it leaves by.
bool inBoxClosed(const AabbRecord& box, const Vector3& p) {
    return box.minpos.x <= p.x && p.x <= box.maxpos.x && box.minpos.y <= p.y && p.y <= box.maxpos.y &&
           box.minpos.z <= p.z && p.z <= box.maxpos.z;
}

Vector3 faceAxis(u32 i, f32 sign) {
    Vector3 e{};
    (i == 0 ? e.x : i == 1 ? e.y : e.z) = sign;
    return e;
}

// Both records at x: `intoB` is A's normal.
void writeBoxHit(const Vector3& x, const Vector3& intoB, f32 travel, f32* outDistance, GeomContact* contactA,
                 GeomContact* contactB) {
    if (outDistance)
        *outDistance = travel;
    if (contactA)
        contactA->set(x, intoB, 0.0f, travel, true);
    // Only A's record carries the travel; the box's toi stays 0, and scaling it in carryBack
    // leaves it so.
    if (contactB)
        contactB->set(x, scale(intoB, -1.0f), 0.0f, 0.0f, true);
}

// A record of the box frame back in the world. Travels scale by `travelScale` (world over local
// length of the direction), distances by the world length of the frame's normal.
void carryBack(const Matrix44& coord, GeomContact* record, f32 travelScale) {
    if (!record)
        return;
    const Vector3 n = frameDirection(coord, record->normal);
    record->set(framePoint(coord, record->pos), unitOrSelf(n), record->distance, record->toi * travelScale,
                record->bFind);
}

// World over box-frame length of a direction; 1 when the frame shrinks it to nothing.
f32 worldOverLocal(const Vector3& world, const Vector3& local) {
    // If a world direction of length 4 measures 2 in the box frame, the factor is 2 and a local
    // travel of 3 becomes 6.
    const f32 l = length(local);
    return l < geom_tol::kEpsilon ? 1.0f : length(world) / l;
}

} // namespace

// Tries one face per axis and takes the first whose plane is met within the face's bounds, so on a
// shared edge or corner the lower axis wins. `t` counts in lengths of `dir` and is a distance only
// when `dir` is a unit vector.
bool sweepRayAABB(const RayRecord& ray, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB) {
    const bool outside = !inBoxClosed(box, ray.from);
    const Vector3 c = boxCentre(box), h = sub(box.maxpos, c), o = sub(ray.from, c);
    for (u32 i = 0; i < 3; ++i) {
        // The face the ray meets coming in, or the one it leaves through from inside.
        const Vector3 n = faceAxis(i, axisValue(ray.dir, i) >= 0.0f ? -1.0f : 1.0f);
        const f32 hi = axisValue(h, i);
        // `s` is the start's height over the face's plane, against the ray. In a box from -1 to 1,
        // a ray along +x from x = -3 has n = -x, s = 3 - 1 = 2 and ci = -1, so t = 2; from x =
        // 0.5, inside, s = -0.5 + 1 = 0.5 and t = 0.5, at the face x = 1.
        const f32 s = dot(n, o) + (outside ? -hi : hi), ci = dot(n, ray.dir);
        // A negative `s` from outside means the start is already past this entry face, so only
        // another axis can give the hit. A `ci` near zero is a ray running along the plane, and it
        // must not reach the division.
        if (s < 0.0f || (ci > -geom_tol::kPlaneParallel && ci < geom_tol::kPlaneParallel))
            continue;
        const f32 t = -s / ci;
        if (t < 0.0f)
            continue;
        const Vector3 q = at(o, ray.dir, t);
        const u32 j = (i + 1) % 3, k = (i + 2) % 3;
        if (std::fabs(axisValue(q, j)) > axisValue(h, j) || std::fabs(axisValue(q, k)) > axisValue(h, k))
            continue;
        // `n` opposes the ray, so A's normal goes with the ray on entry and points back into the
        // box on exit.
        writeBoxHit(add(q, c), outside ? scale(n, -1.0f) : n, t, outDistance, contactA, contactB);
        return true;
    }
    return false;
}

// Only y changes along this ray, so one face is enough, and x and z are checked at the start
// point. With y from -1 to 1, a start at y = 5 and dir = -1 give ny = 1, s = 4, ci = -1 and t = 4,
// at y = 1. A dir of 0 ends at the parallel test.
bool sweepRayYAABB(const RayYRecord& ray, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                   GeomContact* contactB) {
    const bool outside = !inBoxClosed(box, ray.from);
    const Vector3 c = boxCentre(box), h = sub(box.maxpos, c), o = sub(ray.from, c);
    const f32 ny = ray.dir < 0.0f ? 1.0f : -1.0f;
    const f32 s = ny * o.y + (outside ? -h.y : h.y), ci = ray.dir * ny;
    if (s < 0.0f || std::fabs(ci) < geom_tol::kPlaneParallel)
        return false;
    const f32 t = -s / ci;
    if (t < 0.0f || std::fabs(o.x) > h.x || std::fabs(o.z) > h.z)
        return false;
    const Vector3 n{0.0f, ny, 0.0f, 0.0f};
    writeBoxHit({ray.from.x, ray.from.y + ray.dir * t, ray.from.z, 0.0f}, outside ? scale(n, -1.0f) : n, t,
                outDistance, contactA, contactB);
    return true;
}

static bool sweepRayOBBUnchecked(const RayRecord& ray, const ObbRecord& box, f32* outDistance,
                                 GeomContact* contactA, GeomContact* contactB) {
    Matrix44 inverse;
    if (!boxFrameInverse(box.coord, inverse))
        return false;
    // The parameter along the ray is the same in both frames.
    const RayRecord local{framePoint(inverse, ray.from), frameDirection(inverse, ray.dir)};
    if (!sweepRayAABB(local, {scale(box.extent, -1.0f), box.extent}, outDistance, contactA, contactB))
        return false;
    // The scale is 1 because the local direction was not normalised; normalising it would change
    // the parameter and break this.
    carryBack(box.coord, contactA, 1.0f);
    carryBack(box.coord, contactB, 1.0f);
    return true;
}

bool sweepRayOBB(const RayRecord& ray, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                 GeomContact* contactB) {
    return sweep_detail::finiteHit(sweepRayOBBUnchecked(ray, box, outDistance, contactA, contactB),
                                   outDistance, contactA, contactB);
}

bool sweepRayYOBB(const RayYRecord& ray, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB) {
    // A vertical world ray is in general slanted in the box's frame, so the short path for
    // vertical rays does not apply.
    return sweepRayOBB({ray.from, {0.0f, ray.dir, 0.0f, 0.0f}}, box, outDistance, contactA, contactB);
}

static bool sweepSegmentAABBUnchecked(const SegmentRecord& segment, const AabbRecord& box, f32* outDistance,
                                      GeomContact* contactA, GeomContact* contactB) {
    // Must come before the division by L, since a segment without length has no direction.
    if (isPointSegment(segment)) {
        GeomContact onBox = scratchContact();
        if (!contactAABBPoint(box, segment.p0, &onBox))
            return false;
        writeStaticPair(onBox, outDistance, contactA, contactB);
        return true;
    }
    const f32 L = segmentLength(segment);
    const Vector3 u = scale(sub(segment.p1, segment.p0), 1.0f / L);
    const bool startInside = inBoxClosed(box, segment.p0);
    // No face is crossed, so the whole length is the travel and the contact sits at p1. The static
    // test supplies the distance, and both records get toi L, unlike those of writeBoxHit.
    if (startInside && inBoxClosed(box, segment.p1)) {
        GeomContact onBox = scratchContact();
        contactAABBSegment(box, segment, &onBox, nullptr);
        if (outDistance)
            *outDistance = L;
        if (contactA)
            contactA->set(segment.p1, u, onBox.distance, L, true);
        if (contactB)
            contactB->set(segment.p1, scale(u, -1.0f), onBox.distance, L, true);
        return true;
    }
    // Leaving the box: cast back from p1, so the exit is that cast's entry.
    const RayRecord ray = startInside ? RayRecord{segment.p1, scale(u, -1.0f)} : RayRecord{segment.p0, u};
    GeomContact hit = scratchContact();
    // The ray has no end but the segment does: a box from x = 5 to 7 is hit at toi 5, which a
    // segment from 0 to 3 must reject. `u` is a unit vector, so toi and L compare as lengths.
    if (!sweepRayAABB(ray, box, nullptr, &hit, nullptr) || hit.toi > L)
        return false;
    // The reversed cast's normal runs from p1 towards p0; negating it makes it go with the
    // segment's own direction again.
    writeBoxHit(hit.pos, startInside ? scale(hit.normal, -1.0f) : hit.normal, hit.toi, outDistance, contactA,
                contactB);
    return true;
}

bool sweepSegmentAABB(const SegmentRecord& segment, const AabbRecord& box, f32* outDistance,
                      GeomContact* contactA, GeomContact* contactB) {
    return sweep_detail::finiteHit(sweepSegmentAABBUnchecked(segment, box, outDistance, contactA, contactB),
                                   outDistance, contactA, contactB);
}

bool sweepSegmentOBB(const SegmentRecord& segment, const ObbRecord& box, f32* outDistance,
                     GeomContact* contactA, GeomContact* contactB) {
    Matrix44 inverse;
    if (!boxFrameInverse(box.coord, inverse))
        return false;
    const SegmentRecord local{framePoint(inverse, segment.p0), framePoint(inverse, segment.p1)};
    const Vector3 localD = sub(local.p1, local.p0);
    // Length is judged in the box frame because the cast divides by it there; a shrinking frame
    // can make a longer world segment too short.
    if (dot(localD, localD) > sweep_detail::kShortMotion) {
        f32 travel = 0.0f;
        if (!sweepSegmentAABB(local, {scale(box.extent, -1.0f), box.extent}, &travel, contactA, contactB))
            return false;
        // The segment cast measures travel as a length in the box frame, not as a shared ray
        // parameter, so it has to be converted.
        const f32 k = worldOverLocal(sub(segment.p1, segment.p0), localD);
        if (outDistance)
            *outDistance = travel * k;
        carryBack(box.coord, contactA, k);
        carryBack(box.coord, contactB, k);
        return true;
    }
    // Too short in the box frame to cast: the point p0.
    GeomContact onBox = scratchContact();
    if (!contactOBBPoint(box, segment.p0, &onBox))
        return false;
    if (outDistance)
        *outDistance = 0.0f;
    // `onBox` is the box's record against the point, so its normal is reversed for A and kept for
    // B.
    if (contactA)
        contactA->set(segment.p0, scale(onBox.normal, -1.0f), onBox.distance, 0.0f, true);
    if (contactB)
        contactB->assign(onBox);
    return true;
}

bool sweepLineAABB(const RayRecord& line, const AabbRecord& box, f32* outDistance, GeomContact* contactA,
                   GeomContact* contactB) {
    // Three half diagonals: for half sizes of 1 that is 3 * 1.732, about 5.2. With a unit
    // direction and line.from in the box, the start is then outside it, so the cast finds the
    // entry and not the exit.
    const f32 reach = 3.0f * length(sub(box.maxpos, boxCentre(box)));
    GeomContact hit = scratchContact();
    if (!sweepRayAABB({at(line.from, line.dir, -reach), line.dir}, box, nullptr, &hit, nullptr))
        return false;
    const Vector3 e = sub(hit.pos, line.from);
    // Travel is signed and measured from line.from, not from the moved start. From the centre of a
    // box from -1 to 1 along +x, the entry is at x = -1 and t = -1.
    const f32 t = dot(line.dir, unitOrSelf(e)) < 0.0f ? -length(e) : length(e);
    writeBoxHit(hit.pos, hit.normal, t, outDistance, contactA, contactB);
    return true;
}

bool sweepLineOBB(const RayRecord& line, const ObbRecord& box, f32* outDistance, GeomContact* contactA,
                  GeomContact* contactB) {
    Matrix44 inverse;
    if (!boxFrameInverse(box.coord, inverse))
        return false;
    const RayRecord local{framePoint(inverse, line.from), frameDirection(inverse, line.dir)};
    f32 travel = 0.0f;
    if (!sweepLineAABB(local, {scale(box.extent, -1.0f), box.extent}, &travel, contactA, contactB))
        return false;
    // As with segments, the travel is a box-frame length, so it needs the factor that sweepRayOBB
    // can do without.
    const f32 k = worldOverLocal(line.dir, local.dir);
    if (outDistance)
        *outDistance = travel * k;
    carryBack(box.coord, contactA, k);
    carryBack(box.coord, contactB, k);
    return true;
}
