/*
 * Measures a line, ray, sphere, axis-aligned box, segment or point against a plane, and a point
 * against a box. The sign of a point's plane distance picks the normal and its size the reported
 * distance. The horizontal forms for sphere, box and point turn *h into a plane and forward to the
 * general tests; the segment's works on heights directly and borrows the point test's normal.
 */
#include "engine/geometry/plane_point_contacts.h"

#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <algorithm>
#include <cmath>

using namespace geom_vec;

namespace {

constexpr f32 kTouch = geom_tol::kParallel; // plane distance and parallel limit of these tests
constexpr Vector3 kUp{0.0f, 1.0f, 0.0f, 0.0f};

void record(GeomContact* r, const Vector3& pos, const Vector3& normal, f32 distance, f32 toi, bool found) {
    if (r)
        r->set(pos, normal, distance, toi, found);
}

PlaneRecord horizontal(const f32* h) {
    return {{0.0f, 1.0f, 0.0f}, *h};
}

// A line or a ray (`ray` set) against the plane.
bool linearPlane(const RayRecord& r, const PlaneRecord& plane, bool ray, f32* t, GeomContact* rec) {
    const Vector3 n = planeNormal(plane);
    const f32 m = dot(r.dir, n), o = planeSide(plane, r.from);
    f32 u = 0.0f, distance = 0.0f;
    Vector3 pos = r.from;
    bool hit = true;
    if (std::fabs(m) >= kTouch) {
        // u counts multiples of dir: o = 6 with m = -2 gives 3. With m = 2 it is -3, which a line
        // accepts and a ray refuses.
        u = -o / m;
        if (ray && u < 0.0f)
            hit = false;
        else
            pos = at(r.from, r.dir, u);
    } else {
        hit = ray ? std::fabs(o) < kTouch : o <= kTouch;
    }
    if (!hit) {
        // A miss falls back to the foot of `from`, with the start's own distance from the plane.
        u = 0.0f;
        pos = sub(r.from, scale(n, o));
        distance = std::fabs(o);
    }
    if (t)
        *t = u;
    record(rec, pos, n, distance, u, false);
    return hit;
}

} // namespace

bool contactLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* t, GeomContact* forLine) {
    return linearPlane(line, plane, false, t, forLine);
}

bool contactRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* forRay) {
    return linearPlane(ray, plane, true, t, forRay);
}

bool contactSpherePlane(const SphereRecord& sphere, const PlaneRecord& plane, GeomContact* forSphere,
                        GeomContact* forPlane) {
    const Vector3 n = planeNormal(plane), c = of(sphere.pos), foot = sub(c, scale(n, planeSide(plane, c)));
    const f32 s = planeSide(plane, c), r = sphere.r;
    const bool hit = r > std::fabs(s);
    // Both branches give |s| - r: r = 0.5 with s = 0.3 or -0.3 yields -0.2. A centre exactly on
    // the plane takes the second one.
    if (s > 0.0f) {
        record(forSphere, sub(c, scale(n, r)), scale(n, -1.0f), s - r, 0.0f, hit);
        record(forPlane, foot, n, s - r, 0.0f, hit);
    } else {
        record(forSphere, add(c, scale(n, r)), n, -r - s, 0.0f, hit);
        record(forPlane, foot, scale(n, -1.0f), -r - s, 0.0f, hit);
    }
    return hit;
}

bool contactSpherePlaneXZ(const SphereRecord& sphere, const f32* h, GeomContact* forSphere,
                          GeomContact* forPlane) {
    return contactSpherePlane(sphere, horizontal(h), forSphere, forPlane);
}

bool contactAABBPlane(const AabbRecord& box, const PlaneRecord& plane, GeomContact* forBox,
                      GeomContact* forPlane, bool noStraddle) {
    const Vector3 n = planeNormal(plane), minus = scale(n, -1.0f);
    // H is the corner farthest along n, K the farthest against it. A zero component of n takes
    // minpos in both, which does not alter the plane distance.
    const Vector3 H{n.x > 0.0f ? box.maxpos.x : box.minpos.x, n.y > 0.0f ? box.maxpos.y : box.minpos.y,
                    n.z > 0.0f ? box.maxpos.z : box.minpos.z, 0.0f};
    const Vector3 K{n.x < 0.0f ? box.maxpos.x : box.minpos.x, n.y < 0.0f ? box.maxpos.y : box.minpos.y,
                    n.z < 0.0f ? box.maxpos.z : box.minpos.z, 0.0f};
    const f32 oH = planeSide(plane, H), oK = planeSide(plane, K);
    // With `noStraddle` a crossing box returns false and reports K, so the recorded distance oK is
    // then negative.
    const bool straddles = !noStraddle && ((oH > 0.0f && oK < 0.0f) || (oH < 0.0f && oK > 0.0f));
    // The box's record at H reaches up through the plane, at K down to it.
    const bool atH = straddles ? std::fabs(oK) > std::fabs(oH) : oH <= 0.0f;
    if (atH) {
        record(forBox, H, n, -oH, 0.0f, straddles);
        record(forPlane, sub(H, scale(n, oH)), minus, -oH, 0.0f, straddles);
    } else {
        record(forBox, K, minus, oK, 0.0f, straddles);
        record(forPlane, sub(K, scale(n, oK)), n, oK, 0.0f, straddles);
    }
    return straddles;
}

bool contactAABBPlaneXZ(const AabbRecord& box, const f32* h, GeomContact* forBox, GeomContact* forPlane) {
    return contactAABBPlane(box, horizontal(h), forBox, forPlane, false);
}

bool contactSegmentPlaneXZ(const SegmentRecord& segment, const f32* h, f32* t, GeomContact* forSegment) {
    const Vector3 &p0 = segment.p0, &p1 = segment.p1;
    const f32 h0 = p0.y + *h, h1 = p1.y + *h, dy = p1.y - p0.y, L = length(sub(p1, p0));
    auto onPlane = [&](const Vector3& p, f32 hp) { return Vector3{p.x, p.y - hp, p.z, 0.0f}; };
    f32 u = 0.0f;
    bool hit = false;
    // The limit is on the height difference, not the slope, so a very short upright segment also
    // counts as level and is judged by p0 alone.
    if (std::fabs(dy) < kTouch) {
        hit = std::fabs(h0) < kTouch;
        record(forSegment, hit ? p0 : onPlane(p0, h0), kUp, hit ? 0.0f : std::fabs(h0), 0.0f, hit);
    } else if ((h0 < 0.0f && 0.0f < h1) || (h1 < 0.0f && 0.0f < h0)) {
        // The end nearer the plane; on a tie the one below it.
        const bool first = std::fabs(h0) < std::fabs(h1) || (std::fabs(h0) == std::fabs(h1) && h0 < 0.0f);
        const Vector3& end = first ? p0 : p1;
        const f32 hEnd = first ? h0 : h1;
        u = first ? 0.0f : L;
        GeomContact point;
        contactPointPlaneXZ(h, end, &point);
        // Heights of -1 and 3 choose p0 and give the normal up, distance -1 and u = 0.
        record(forSegment, onPlane(end, hEnd), scale(point.normal, -1.0f), -std::fabs(hEnd), 0.0f, true);
        hit = true;
    } else {
        const f32 s = -h0 / dy;
        if (s < 0.0f || s > 1.0f) {
            const bool first = s < 0.0f;
            const Vector3& end = first ? p0 : p1;
            const f32 hEnd = first ? h0 : h1;
            u = first ? 0.0f : L;
            record(forSegment, onPlane(end, hEnd), hEnd >= 0.0f ? kUp : scale(kUp, -1.0f), std::fabs(hEnd),
                   0.0f, false);
        } else {
            // Ends strictly on opposite sides were handled above, so here an end lies on the
            // plane, up to rounding. The smaller height gives the depth: 0 and -2 record -2.
            u = s * L;
            record(forSegment, add(p0, scale(sub(p1, p0), s)), kUp, std::min(h0, h1), 0.0f, true);
            hit = true;
        }
    }
    if (t)
        *t = u;
    return hit;
}

bool contactPointPlane(const PlaneRecord& plane, const Vector3& point, GeomContact* rec) {
    const Vector3 n = planeNormal(plane);
    const f32 g = planeSide(plane, point);
    const bool hit = std::fabs(g) < kTouch;
    // The position is the foot even on a hit, and a point exactly on the plane gets -n.
    record(rec, sub(point, scale(n, g)), g > 0.0f ? n : scale(n, -1.0f), std::fabs(g), 0.0f, hit);
    return hit;
}

bool contactPointPlaneXZ(const f32* h, const Vector3& point, GeomContact* rec) {
    return contactPointPlane(horizontal(h), point, rec);
}

bool contactPointAABBSeparation(const AabbRecord& box, const Vector3& point, GeomContact* forBox) {
    Vector3 q;
    closestPointAABB(box, point, q);
    const f32 d2 = sqDist(point, q);
    // A point inside the box is its own closest point, so it leaves here with `forBox` unwritten;
    // this also keeps the division below away from zero.
    if (d2 < geom_tol::kEpsilon)
        return true;
    const f32 d = std::sqrt(d2);
    // For a box from 0 to 1 on each axis and the point (4, 5, 0.5), q is (1, 1, 0.5), d is 5 and
    // the normal is (0.6, 0.8, 0).
    record(forBox, q, scale(sub(point, q), 1.0f / d), d, 0.0f, false);
    return false;
}
