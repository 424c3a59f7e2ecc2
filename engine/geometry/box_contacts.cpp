/*
 * Reduces contacts between a box and points, linear shapes, spheres or capsules to
 * contactAABBPoint, which chooses between the separation record and the shallowest face. Lines and
 * rays first find their nearest parameter; a segment through the box needs a search for its
 * push-out direction; spheres and capsules test their centre or axis and then take the radius off
 * the distance. The oriented forms of these tests go through BoxFrameView: invert the frame, move
 * the shape into it, run the axis-aligned test, then bringBack. The frame's validity has to be
 * checked before the test, since an invalid view holds the identity.
 */
#include "engine/geometry/box_contacts.h"

#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/plane_point_contacts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

void storeParam(f32* out, f32 value) {
    if (out)
        *out = value;
}

// A linear shape against the box once its nearest point is known.
bool linearAtPoint(const AabbRecord& box, const Vector3& from, const Vector3& dir, f32 q, f32 t,
                   GeomContact* forBox, f32* param) {
    storeParam(param, t);
    bool hit = q < geom_tol::kEpsilon;
    // The call stands to the left of `|| hit` so that the record is filled even when q already
    // counts as a hit; the other order would skip it. Without a record, q alone decides.
    if (forBox)
        hit = contactAABBPoint(box, at(from, dir, t), forBox) || hit;
    return hit;
}

// ---- oriented boxes: the test in the box frame, its records brought back ----

struct BoxFrameView {
    // A reference, not a copy: the box or ObbFrame handed to the constructor has to outlive the
    // view.
    const ObbRecord& box;
    Matrix44 toBox;
    bool valid;
    AabbRecord local;

    explicit BoxFrameView(const ObbRecord& b) : box(b) {
        valid = boxFrameInverse(b.coord, toBox);
        local = {scale(b.extent, -1.0f), b.extent};
    }
    explicit BoxFrameView(const ObbFrame& f) : box(f.box), toBox(f.toBox), valid(f.valid) {
        local = {scale(f.box.extent, -1.0f), f.box.extent};
    }
    Vector3 point(const Vector3& p) const { return framePoint(toBox, p); }

    // Back to world space; a distance scales with the box-frame normal's world length.
    void bringBack(GeomContact* record, const GeomContact& local) const {
        if (!record)
            return;
        // The parameter `local` hides the member box of the same name here. For a box axis of
        // length 2, the box-frame normal (1, 0, 0) comes out with length 2: it is cut back to unit
        // length and a distance of 0.5 becomes 1.0.
        const Vector3 n = frameDirection(box.coord, local.normal);
        const f32 l = length(n);
        // FLT_MAX marks a cleared record and passes through unscaled, so callers can still
        // recognise it. A normal that nearly vanishes leaves the distance as it is and is not
        // divided by its length.
        const f32 distance =
            local.distance == FLT_MAX ? FLT_MAX : local.distance * (l < geom_tol::kEpsilon ? 1.0f : l);
        record->set(framePoint(box.coord, local.pos), l < geom_tol::kEpsilon ? n : scale(n, 1.0f / l),
                    distance, local.toi, local.bFind);
    }
};

bool noFrame(GeomContact* a, GeomContact* b) {
    if (a)
        clearContact(*a);
    if (b)
        clearContact(*b);
    return false;
}

// A line or ray in the box frame, with its unit direction there and the world length of one
// box-frame unit along it.
bool orientedLinear(const ObbRecord& box, const RayRecord& r, GeomContact* forBox, f32* t,
                    bool (*test)(const AabbRecord&, const RayRecord&, GeomContact*, f32*)) {
    const BoxFrameView f(box);
    if (!f.valid)
        return noFrame(forBox, nullptr);
    const Vector3 d = frameDirection(f.toBox, r.dir);
    // The box-frame length of the world direction. With box axes of length 2, a unit direction
    // gets l = 0.5, so a box-frame parameter u = 3 is stored as t = 6.
    const f32 l = length(d);
    const RayRecord local{f.point(r.from), l < geom_tol::kEpsilon ? d : scale(d, 1.0f / l)};
    GeomContact rec;
    f32 u = 0.0f;
    const bool hit = test(f.local, local, forBox ? &rec : nullptr, &u);
    storeParam(t, l < geom_tol::kEpsilon ? u : u / l);
    f.bringBack(forBox, rec);
    return hit;
}

} // namespace

bool contactAABBPoint(const AabbRecord& box, const Vector3& p, GeomContact* forBox) {
    // The separation call has already written the outside record, so the early return leaves it
    // untouched.
    if (!contactPointAABBSeparation(box, p, forBox))
        return false;
    const Vector3 c = boxCentre(box);
    f32 dist[3];
    Vector3 normals[3];
    // Measures the signed distance to the face on the point's side of the centre, negative inside.
    // A coordinate equal to the centre's takes the upper face.
    for (u32 k = 0; k < 3; ++k) {
        const bool low = axisValue(p, k) - axisValue(c, k) < 0.0f;
        dist[k] =
            low ? axisValue(box.minpos, k) - axisValue(p, k) : axisValue(p, k) - axisValue(box.maxpos, k);
        normals[k] = Vector3{};
        (k == 0 ? normals[k].x : k == 1 ? normals[k].y : normals[k].z) = low ? -1.0f : 1.0f;
    }
    // The greatest value is the shallowest depth. In a box from -1 to 1, the point (0.5, 0.9, 0.2)
    // gives -0.5, -0.1 and -0.8: face y wins, and stepping 0.1 out along +y puts the witness at
    // (0.5, 1, 0.2).
    u32 face = dist[1] >= dist[0] ? 1 : 0;
    if (dist[2] >= dist[face])
        face = 2;
    if (forBox)
        forBox->set(sub(p, scale(normals[face], dist[face])), normals[face], dist[face], 0.0f, true);
    return true;
}

bool contactAABBLine(const AabbRecord& box, const RayRecord& line, GeomContact* forBox, f32* t) {
    f32 u = 0.0f;
    // q is the squared distance from the box to the line's nearest point, and u that point's
    // parameter; linearAtPoint needs both.
    const f32 q = sqDistAABBLine(box, line, &u);
    return linearAtPoint(box, line.from, line.dir, q, u, forBox, t);
}

bool contactAABBRay(const AabbRecord& box, const RayRecord& ray, GeomContact* forBox, f32* t) {
    f32 u = 0.0f;
    const f32 q = sqDistAABBRay(box, ray, &u);
    return linearAtPoint(box, ray.from, ray.dir, q, u, forBox, t);
}

bool contactAABBSegment(const AabbRecord& box, const SegmentRecord& s, GeomContact* forBox, f32* t) {
    const Vector3 D = sub(s.p1, s.p0);
    // Too short to be normalised below, so p0 stands for the whole segment.
    if (dot(D, D) < geom_tol::kEpsilon) {
        storeParam(t, 0.0f);
        return contactAABBPoint(box, s.p0, forBox);
    }
    const Vector3 u = normalised(D);
    if (!isHitAABBSegment(box, s, nullptr)) {
        f32 along = 0.0f;
        sqDistAABBSegmentApart(box, s, &along);
        storeParam(t, along);
        // With a record asked for, the point test at the nearest point gives both the record and
        // the result.
        return forBox ? contactAABBPoint(box, at(s.p0, u, along), forBox) : false;
    }
    // From here on the segment meets the box. The search looks for the direction with the largest
    // signed separation, which is the smallest depth: first the crosses of the segment with the
    // box axes, then the face normals.
    const Vector3 c = boxCentre(box), h = sub(box.maxpos, c);
    const Vector3 a0 = sub(s.p0, c), a1 = sub(s.p1, c);
    f32 best = -FLT_MAX;
    Vector3 n{};
    for (u32 e = 0; e < 3; ++e) {
        Vector3 axis{};
        (e == 0 ? axis.x : e == 1 ? axis.y : axis.z) = 1.0f;
        Vector3 cand = cross(u, axis);
        // A segment parallel to this box axis gives a zero cross product, which has no direction
        // to test.
        if (dot(cand, cand) < geom_tol::kEpsilon)
            continue;
        cand = normalised(cand);
        const f32 J = dot(cand, a0), K = dot(cand, a1);
        f32 R = 0.0f;
        // cand is perpendicular to axis e, so that half side adds nothing to the box's half width
        // R along cand.
        for (u32 k = 0; k < 3; ++k)
            if (k != e)
                R += std::fabs(axisValue(cand, k)) * axisValue(h, k);
        f32 sep = 0.0f;
        u32 side = 0;
        if (intervalSeparation(std::min(J, K), std::max(J, K), -R, R, sep, side) == 2)
            continue;
        if (sep >= best) {
            best = sep;
            n = side == 1 ? cand : scale(cand, -1.0f); // from the segment into the box
        }
    }
    // The face normals are covered by testing the segment's bounding box against the box. On a tie
    // the face normal replaces the edge direction.
    const AabbRecord bounds{minPerAxis(s.p0, s.p1), maxPerAxis(s.p0, s.p1)};
    GeomContact boxes;
    contactAABBAABB(bounds, box, &boxes, nullptr);
    if (boxes.distance >= best) {
        best = boxes.distance;
        n = boxes.normal;
    }
    // n points into the box and best is negative for a penetration, so the push leads outwards.
    // For a box from -1 to 1 and a segment along x at y = 0.9, z = 0, from x = -2 to 2, best is
    // -0.1 and n is (0, -1, 0): the segment moves towards +y.
    const Vector3 push = scale(n, best * geom_tol::kGrowFactor);
    const SegmentRecord moved{add(s.p0, push), add(s.p1, push)};
    f32 along = 0.0f;
    // Shifting both ends equally keeps lengths along the segment, so `along` holds for the
    // original segment too.
    sqDistAABBSegment(box, moved, &along);
    storeParam(t, along);
    if (forBox) {
        GeomContact scratch;
        contactAABBPoint(box, at(moved.p0, u, along), &scratch);
        // The witness comes from the pushed segment, but the normal and depth come from the
        // search, because scratch's distance describes the segment after the push.
        forBox->set(scratch.pos, scale(n, -1.0f), best, 0.0f, true);
    }
    return true;
}

bool contactSphereAABB(const SphereRecord& sphere, const AabbRecord& box, GeomContact* forSphere,
                       GeomContact* forBox) {
    GeomContact scratch;
    const Vector3 c = of(sphere.pos);
    // The centre's signed distance less the radius serves inside and outside alike. With a box
    // face at x = 1, a centre at x = 3 and radius 1.5, the centre is 2 away, d is 0.5, and the
    // sphere's witness lies at x = 1.5.
    contactAABBPoint(box, c, &scratch);
    const f32 d = scratch.distance - sphere.r;
    const bool hit = d <= 0.0f;
    const Vector3 n = scratch.normal;
    if (forSphere)
        forSphere->set(sub(c, scale(n, sphere.r)), scale(n, -1.0f), d, 0.0f, hit);
    if (forBox)
        forBox->set(scratch.pos, n, d, 0.0f, hit);
    return hit;
}

bool contactAABBCapsule(const AabbRecord& box, const CapsuleRecord& capsule, GeomContact* forBox,
                        GeomContact* forCapsule) {
    // The records change places because contactSphereAABB takes the sphere's first. That test
    // counts distance 0 as touching.
    if (sqDist(capsule.p1, capsule.p0) < geom_tol::kParallel)
        return contactSphereAABB(SphereRecord{{capsule.p0.x, capsule.p0.y, capsule.p0.z}, capsule.r}, box,
                                 forCapsule, forBox);
    GeomContact scratch;
    clearContact(scratch);
    contactAABBSegment(box, capsuleAxis(capsule), &scratch, nullptr);
    const bool hit = capsule.r > scratch.distance;
    const f32 d = scratch.distance - capsule.r;
    const Vector3 n = scratch.normal;
    if (forBox)
        forBox->set(scratch.pos, n, d, 0.0f, hit);
    // From the box's witness, d along the outward normal reaches the capsule's surface: outwards
    // when apart, back into the box when d is negative.
    if (forCapsule)
        forCapsule->set(at(scratch.pos, n, d), scale(n, -1.0f), d, 0.0f, hit);
    return hit;
}

bool contactAABBOBB(const AabbRecord& a, const ObbRecord& b, GeomContact* forA, GeomContact* forB) {
    // The axis-aligned box becomes an oriented one, so a single pair routine serves both kinds.
    return contactOBBOBB(obbFromAABB(a), b, forA, forB);
}

bool contactOBBPoint(const ObbRecord& box, const Vector3& point, GeomContact* forBox) {
    const BoxFrameView f(box);
    if (!f.valid)
        return noFrame(forBox, nullptr);
    GeomContact rec;
    const bool hit = contactAABBPoint(f.local, f.point(point), forBox ? &rec : nullptr);
    f.bringBack(forBox, rec);
    return hit;
}

bool contactOBBLine(const ObbRecord& box, const RayRecord& line, GeomContact* forBox, f32* t) {
    return orientedLinear(box, line, forBox, t, contactAABBLine);
}

// The ray's direction is made unit in the box frame like the line's, so that the distance
// routines see a unit direction on a scaled box too.
bool contactOBBRay(const ObbRecord& box, const RayRecord& ray, GeomContact* forBox, f32* t) {
    return orientedLinear(box, ray, forBox, t, contactAABBRay);
}

bool contactOBBSegment(const ObbRecord& box, const SegmentRecord& segment, GeomContact* forBox, f32* t) {
    const BoxFrameView f(box);
    if (!f.valid)
        return noFrame(forBox, nullptr);
    const SegmentRecord local{f.point(segment.p0), f.point(segment.p1)};
    GeomContact rec;
    f32 u = 0.0f;
    const bool hit = contactAABBSegment(f.local, local, forBox ? &rec : nullptr, &u);
    // The ratio of world to box-frame length converts the parameter. A segment 10 long in the
    // world and 5 in the frame turns u = 2 into t = 4. Without length in the frame, u is already
    // 0.
    const f32 lb = length(sub(local.p1, local.p0));
    storeParam(t, lb < geom_tol::kEpsilon ? u : u * length(sub(segment.p1, segment.p0)) / lb);
    f.bringBack(forBox, rec);
    return hit;
}

bool contactOBBSphere(const ObbRecord& box, const SphereRecord& sphere, GeomContact* forBox,
                      GeomContact* forSphere) {
    return contactObbFrameSphere(prepareObbFrame(box), sphere, forBox, forSphere);
}

bool contactOBBCapsule(const ObbRecord& box, const CapsuleRecord& capsule, GeomContact* forBox,
                       GeomContact* forCapsule) {
    return contactObbFrameCapsule(prepareObbFrame(box), capsule, forBox, forCapsule);
}

ObbFrame prepareObbFrame(const ObbRecord& box) {
    ObbFrame f;
    // The frame keeps its own copy of the box, so it has to be prepared again after the original
    // changes.
    f.box = box;
    f.valid = boxFrameInverse(box.coord, f.toBox);
    if (f.valid)
        f.radiusScale = frameRadiusScale(f.toBox);
    return f;
}

bool contactObbFrameSphere(const ObbFrame& box, const SphereRecord& sphere, GeomContact* forBox,
                           GeomContact* forSphere) {
    const BoxFrameView f(box);
    if (!f.valid)
        return noFrame(forBox, forSphere);
    const Vector3 c = f.point(of(sphere.pos));
    // The radius takes one factor for all directions. With three perpendicular box axes of length
    // 2, radiusScale is 0.5 and a radius of 3 becomes 1.5.
    const SphereRecord local{{c.x, c.y, c.z}, sphere.r * box.radiusScale};
    GeomContact rs, rb;
    const bool hit = contactSphereAABB(local, f.local, &rs, &rb);
    f.bringBack(forBox, rb);
    f.bringBack(forSphere, rs);
    return hit;
}

bool contactObbFrameCapsule(const ObbFrame& box, const CapsuleRecord& capsule, GeomContact* forBox,
                            GeomContact* forCapsule) {
    const BoxFrameView f(box);
    if (!f.valid)
        return noFrame(forBox, forCapsule);
    // framePoint carries the frame's scale into the end points; the radius is a bare length and
    // needs the factor applied separately.
    const CapsuleRecord local{f.point(capsule.p0), f.point(capsule.p1), capsule.r * box.radiusScale};
    GeomContact rb, rc;
    const bool hit = contactAABBCapsule(f.local, local, &rb, &rc);
    f.bringBack(forBox, rb);
    f.bringBack(forCapsule, rc);
    return hit;
}
