/*
 * Measures how a cylinder touches or misses simpler shapes and writes the result as surface point,
 * normal and signed distance. The point test is the base: the sphere test widens it by a radius,
 * and the line, ray and segment tests fall back on it for some of their cases. Those three first
 * find the axis point A nearest the other shape, then cast against the disc across the axis at A
 * and measure the crossing X from A. The capsule test runs the segment test on the capsule's axis
 * and subtracts its radius. Work happens in a local record that is copied out at the end, which is
 * what lets callers pass null.
 */
#include "engine/geometry/cylinder_contacts.h"

#include "engine/geometry/cylinder_overlaps.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

constexpr f32 kCylEnd = 0.001f;
constexpr f32 kDiscTolerance = 0.1f;
// Cosine from which two unit directions count as parallel, about 2.6 degrees apart.
constexpr f32 kAlongAxis = 0.999f;

// The axis as a unit direction and a length, so an axis point is p0 + a * h with h from 0 to L.
struct CylFrame {
    Vector3 a;
    f32 L;
};

CylFrame cylFrameOf(const CapsuleRecord& c) {
    const Vector3 d = sub(c.p1, c.p0);
    return {normalised(d), length(d)};
}

// The plane holds the points x with dot(n, x) + offset = 0: a centre at (0, 5, 0) with n = +y
// gives offset -5.
PlaneRecord cylDiscPlane(const Vector3& centre, const Vector3& n) {
    return {{n.x, n.y, n.z}, -dot(n, centre)};
}

// Takes out the part of v along a, which must be a unit vector for the result to be square to the
// axis.
Vector3 acrossCylAxis(const Vector3& v, const Vector3& a) {
    return sub(v, scale(a, dot(v, a)));
}

void putCylParam(f32* out, f32 v) {
    if (out)
        *out = v;
}

void copyCylOut(GeomContact* out, const GeomContact& rec) {
    if (out)
        out->assign(rec);
}

// The side record of a disc crossing at X around the axis point A.
void cylSideRecord(const CapsuleRecord& c, const Vector3& A, const Vector3& m, f32 D, bool found,
                   GeomContact& rec) {
    // With D = 3 and r = 5 the distance is -2, a depth; the position lies on the side surface, r
    // away from A along m.
    rec.set(at(A, m, c.r), m, D - c.r, 0.0f, found);
}

} // namespace

bool contactCylinderPoint(const CapsuleRecord& c, const Vector3& P, GeomContact* rec) {
    const CylFrame f = cylFrameOf(c);
    const f32 h = dot(sub(P, c.p0), f.a);
    if (h < 0.0f || h > f.L) {
        // Beyond a cap: its nearest point, the face or the rim.
        const Vector3& C = h < 0.0f ? c.p0 : c.p1;
        // Q is the foot of P in the cap's plane. Within the radius it is the nearest point itself,
        // otherwise the rim point in its direction is.
        const Vector3 Q = sub(P, scale(f.a, dot(f.a, sub(P, C))));
        const Vector3 QC = sub(Q, C);
        const Vector3 E = length(QC) <= c.r ? Q : at(C, normalised(QC), c.r);
        rec->set(E, normalised(sub(P, E)), length(sub(P, E)), 0.0f, false);
        return false;
    }
    const Vector3 A = at(c.p0, f.a, h);
    const f32 D = length(sub(P, A));
    const Vector3 m = normalised(sub(P, A));
    const Vector3 E = at(A, m, c.r);
    // A point exactly on the side counts as outside, with distance 0.
    if (D >= c.r) {
        rec->set(E, m, D - c.r, 0.0f, false);
        return false;
    }
    const f32 sd = D - c.r;
    const bool nearP1 = h > 0.5f * f.L;
    const Vector3 n = nearP1 ? f.a : scale(f.a, -1.0f);
    // Signed distance to the nearer cap plane, zero or negative here: h = 9 with L = 10 gives -1.
    const f32 cd = nearP1 ? h - f.L : -h;
    // Neither distance is positive here, so the greater one is the shorter way out. With r = 5, D
    // = 2 and one unit to the cap, sd = -3 loses to cd = -1 and the cap is used; a tie also goes
    // to the cap.
    if (sd > cd)
        rec->set(E, m, sd, 0.0f, true);
    else
        rec->set(sub(P, scale(n, cd)), n, cd, 0.0f, true);
    return true;
}

bool contactCylinderSphere(const CapsuleRecord& c, const SphereRecord& sphere, GeomContact* forCylinder,
                           GeomContact* forSphere) {
    // The point test writes its record without a null check, so it needs a local one even when the
    // caller wants none.
    GeomContact scratch;
    clearContact(scratch);
    const Vector3 centre = of(sphere.pos);
    contactCylinderPoint(c, centre, &scratch);
    // A centre inside the cylinder has a negative distance and so hits with any radius from zero
    // up. Outside, distance 3 and radius 4 give a hit with d = -1.
    const bool hit = sphere.r >= scratch.distance;
    const f32 d = scratch.distance - sphere.r;
    if (forCylinder)
        forCylinder->set(scratch.pos, scratch.normal, d, 0.0f, hit);
    if (forSphere)
        forSphere->set(sub(centre, scale(scratch.normal, sphere.r)), scale(scratch.normal, -1.0f), d, 0.0f,
                       hit);
    return hit;
}

bool contactCylinderLine(const CapsuleRecord& c, const RayRecord& line, GeomContact* forCylinder, f32* t) {
    const CylFrame f = cylFrameOf(c);
    f32 sa = 0.0f, tl = 0.0f;
    sqDistSegmentLine({c.p0, c.p1}, line, &sa, &tl, geom_tol::kParallel);
    const Vector3 A = at(c.p0, f.a, sa);
    f32 tc = 0.0f;
    Vector3 X;
    GeomContact rec;
    clearContact(rec);
    bool hit = false;
    if (castLineDisc(line, cylDiscPlane(A, f.a), A, c.r, &tc, &X)) {
        putCylParam(t, tc);
        const Vector3 v = sub(X, A);
        const f32 D = length(v);
        // The crossing is measured again from A, and this comparison, not the cast's answer,
        // decides the hit.
        hit = D * D <= c.r * c.r;
        cylSideRecord(c, A, normalised(v), D, hit, rec);
    } else {
        putCylParam(t, tl);
        hit = contactCylinderPoint(c, at(line.from, line.dir, tl), &rec);
    }
    copyCylOut(forCylinder, rec);
    return hit;
}

bool contactCylinderRay(const CapsuleRecord& c, const RayRecord& ray, GeomContact* forCylinder, f32* t) {
    const CylFrame f = cylFrameOf(c);
    f32 sr = 0.0f, sa = 0.0f;
    sqDistRaySegment(ray, {c.p0, c.p1}, &sr, &sa, geom_tol::kParallel);
    const Vector3 A = at(c.p0, f.a, sa);
    f32 tc = 0.0f;
    Vector3 X;
    const bool inDisc = castRayDisc(ray, cylDiscPlane(A, f.a), A, c.r, &tc, &X);
    // The origin's foot in the disc's plane, and where O'->X meets the disc's circle.
    const Vector3 O = sub(ray.from, scale(f.a, dot(f.a, sub(ray.from, A))));
    f32 tq = 0.0f;
    const bool meets =
        tc != FLT_MAX && sweepSegmentSphere({O, X}, {{A.x, A.y, A.z}, c.r}, &tq, nullptr, nullptr);
    GeomContact rec;
    clearContact(rec);
    bool hit = true;
    if (!inDisc) {
        putCylParam(t, sr);
        // Tests the point where the path O to X enters the circle if there is one, else the ray's
        // own point nearest the axis.
        const Vector3 point = meets ? at(O, normalised(sub(X, O)), tq) : at(ray.from, ray.dir, sr);
        hit = contactCylinderPoint(c, point, &rec);
        copyCylOut(forCylinder, rec);
        return hit;
    }
    const Vector3 v = sub(X, A);
    const f32 D = length(v);
    const Vector3 m = normalised(v);
    f32 param = tc;
    if (D * D > c.r * c.r) {
        cylSideRecord(c, A, m, D, false, rec);
        hit = false;
    } else if (!meets) {
        cylSideRecord(c, A, m, D, true, rec);
    } else {
        const bool capP1 = dot(f.a, ray.dir) >= kAlongAxis;
        const Vector3 n = capP1 ? f.a : scale(f.a, -1.0f);
        const Vector3& capCentre = capP1 ? c.p1 : c.p0;
        const bool fromInside = isHitCylinderPoint(c, ray.from);
        const f32 OX = length(sub(X, O));
        // Projection along the axis keeps proportions, so the ray point above the circle entry
        // lies the same fraction of the way to X. With tq = 2 and OX = 8 it is a quarter of the
        // way. OX = 0 would divide by zero, so F then stays at the origin.
        const Vector3 F = fromInside ? ray.from : at(ray.from, sub(X, ray.from), OX > 0.0f ? tq / OX : 0.0f);
        const f32 candidate = fromInside ? tq : length(sub(F, ray.from));
        const f32 cd = dot(n, sub(F, capCentre));
        const f32 sd = D - c.r;
        // The cap push is taken only if the ray does not run inwards through that cap, F lies
        // behind the cap's plane, and the cap is no deeper than the side: sd = -3 against cd = -1
        // passes.
        if (dot(n, ray.dir) >= 0.0f && cd < 0.0f && sd <= cd) {
            rec.set(sub(F, scale(n, cd)), n, cd, 0.0f, true);
            param = candidate;
        } else {
            cylSideRecord(c, A, m, D, true, rec);
        }
    }
    putCylParam(t, param);
    copyCylOut(forCylinder, rec);
    return hit;
}

bool contactCylinderSegment(const CapsuleRecord& c, const SegmentRecord& segment, GeomContact* forCylinder,
                            f32* t) {
    const CylFrame f = cylFrameOf(c);
    const Vector3 u = segmentDir(segment);
    const f32 d = dot(u, f.a), Ls = length(sub(segment.p1, segment.p0));
    f32 sa = 0.0f, ss = 0.0f;
    const f32 q = sqDistSegmentSegment({c.p0, c.p1}, segment, &sa, &ss, geom_tol::kParallel);
    const Vector3 A = at(c.p0, f.a, sa);
    GeomContact rec;
    clearContact(rec);
    // A segment square to the axis runs parallel to the disc and has no single crossing with its
    // plane, so its point nearest the axis is tested instead.
    if (std::fabs(d) <= geom_tol::kEpsilon) {
        putCylParam(t, ss);
        const bool hit = contactCylinderPoint(c, at(segment.p0, u, ss), &rec);
        copyCylOut(forCylinder, rec);
        return hit;
    }
    f32 tc = 0.0f;
    Vector3 X;
    if (castSegmentDisc(segment, cylDiscPlane(A, f.a), A, c.r, &tc, &X, kDiscTolerance)) {
        f32 param = tc;
        const Vector3 v = sub(X, A);
        const f32 v2 = dot(v, v);
        const bool hit = v2 <= c.r * c.r;
        Vector3 m;
        // Close to the axis v has no usable direction, and dividing by its length would blow up.
        if (v2 > geom_tol::kEpsilon) {
            m = scale(v, 1.0f / std::sqrt(v2));
        } else {
            // On the axis: a reference direction that is not along it.
            Vector3 R = u;
            // A segment along the axis gives no sideways direction either, so the first coordinate
            // axis clear of it is taken: for a cylinder along x that is y.
            if (!(std::fabs(d) < kAlongAxis)) {
                const Vector3 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
                for (const Vector3& e : axes)
                    if (std::fabs(dot(e, f.a)) < kAlongAxis) {
                        R = e;
                        break;
                    }
            }
            m = normalised(acrossCylAxis(sub(at(segment.p0, R, 2.0f), A), f.a));
        }
        const f32 D = std::sqrt(v2), sd = D - c.r;
        const bool in0 = isHitCylinderPoint(c, segment.p0), in1 = isHitCylinderPoint(c, segment.p1);
        if (!hit || (!in0 && !in1)) {
            cylSideRecord(c, A, m, D, hit, rec);
        } else {
            // Each end inside proposes the cap it would leave through.
            auto capOf = [&](bool towardsP0) { return towardsP0 ? scale(f.a, -1.0f) : f.a; };
            f32 depth = -FLT_MAX;
            Vector3 n{}, end{};
            f32 endParam = 0.0f;
            if (in0) {
                // Looking from p0 along the segment, this is the cap ahead. For p1 the view is
                // reversed, hence the opposite sign of d there.
                const bool capP0 = d <= 0.0f;
                n = capOf(capP0);
                // Zero or negative, since the end is inside: an end at height 7 in a cylinder of
                // length 10 heading for p1 has depth -3.
                depth = dot(n, sub(segment.p0, capP0 ? c.p0 : c.p1));
                end = segment.p0;
            }
            if (in1) {
                const bool capP0 = d >= 0.0f;
                const Vector3 n1 = capOf(capP0);
                const f32 depth1 = dot(n1, sub(segment.p1, capP0 ? c.p0 : c.p1));
                // With both ends inside, the greater value is the shallower way out and is kept;
                // on a tie p0 stays.
                if (!in0 || depth1 > depth) {
                    depth = depth1;
                    n = n1;
                    end = segment.p1;
                    endParam = Ls;
                }
            }
            // The cap lies deeper than the side here, so the side is the shorter push. Equal
            // depths go to the cap.
            if (depth < sd) {
                cylSideRecord(c, A, m, D, true, rec);
            } else {
                rec.set(sub(end, scale(n, depth)), n, depth, 0.0f, true);
                param = endParam;
            }
            putCylParam(t, param);
            copyCylOut(forCylinder, rec);
            return true;
        }
        putCylParam(t, param);
        copyCylOut(forCylinder, rec);
        return hit;
    }
    const Vector3 S = at(segment.p0, u, ss);
    // The nearest axis point is clear of both ends, so the gap is measured from the side: q = 49
    // and r = 5 leave a distance of 2.
    if (sa > kCylEnd && sa < f.L - kCylEnd) {
        const Vector3 n = normalised(sub(S, A));
        rec.set(at(A, n, c.r), n, std::sqrt(q) - c.r, 0.0f, false);
        putCylParam(t, ss);
        copyCylOut(forCylinder, rec);
        return false;
    }
    // Beyond an end: the rim, or a segment end over the cap face.
    const bool atP0 = sa <= kCylEnd;
    const Vector3& C = atP0 ? c.p0 : c.p1;
    const Vector3 outward = atP0 ? scale(f.a, -1.0f) : f.a;
    // The rim point of the cap in the direction of S, the segment's point nearest the axis.
    const Vector3 E = at(C, normalised(acrossCylAxis(sub(S, C), f.a)), c.r);
    f32 te = 0.0f;
    const f32 qe = sqDistPointSegment(segment, E, &te);
    const Vector3 Y = at(segment.p0, u, te);
    f32 best = std::sqrt(qe), param = te;
    rec.set(E, normalised(sub(Y, E)), best, 0.0f, false);
    for (int i = 0; i < 2; ++i) {
        const Vector3& p = i == 0 ? segment.p0 : segment.p1;
        const f32 height = dot(f.a, sub(p, A));
        const Vector3 foot = sub(p, scale(f.a, height));
        // An end takes over from the rim only when its foot falls strictly within the cap's radius
        // and it is closer than the best so far. With the rim at 4, an end 3 above the face wins
        // and reports the foot as the contact.
        if (!(length(sub(foot, C)) < c.r) || !(std::fabs(height) < best))
            continue;
        best = std::fabs(height);
        rec.set(foot, outward, best, 0.0f, false);
        param = i == 0 ? 0.0f : Ls;
    }
    putCylParam(t, param);
    copyCylOut(forCylinder, rec);
    return false;
}

bool contactCylinderCapsule(const CapsuleRecord& c, const CapsuleRecord& capsule, GeomContact* forCylinder,
                            GeomContact* forCapsule) {
    GeomContact R;
    clearContact(R);
    f32 t = 0.0f;
    contactCylinderSegment(c, capsuleAxis(capsule), &R, &t);
    const bool hit = capsule.r >= R.distance;
    // With a gap of 5 to the axis and a capsule radius of 2, d is 3, and the capsule's point lies
    // 3 along the normal from the cylinder's point.
    const f32 d = R.distance - capsule.r;
    if (forCylinder)
        forCylinder->set(R.pos, R.normal, d, 0.0f, hit);
    if (forCapsule)
        forCapsule->set(at(R.pos, R.normal, d), scale(R.normal, -1.0f), d, 0.0f, hit);
    return hit;
}
