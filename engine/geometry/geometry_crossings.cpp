#include "engine/geometry/geometry_crossings.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_tolerances.h"

#include <cfloat>
#include <cmath>

namespace {

Vector3 normalOf(const PlaneRecord& p) {
    return {p.n.x, p.n.y, p.n.z, 0.0f};
}

f32 side(const PlaneRecord& p, const Vector3& x) {
    return dot(normalOf(p), x) + p.d;
}

void writeCrossing(const PlaneRecord& plane, f32 startSide, const Vector3& point, f32 toi,
                   GeomContact* linear, GeomContact* planeRecord) {
    const Vector3 n = startSide >= 0.0f ? normalOf(plane) : scale(normalOf(plane), -1.0f);
    if (linear)
        linear->set(point, scale(n, -1.0f), 0.0f, toi, true);
    if (planeRecord)
        planeRecord->set(point, n, 0.0f, toi, true);
}

} // namespace

bool contactSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane, f32* toi,
                         GeomContact* segmentRecord, GeomContact* planeRecord) {
    const Vector3 D = sub(segment.p1, segment.p0);
    const f32 nD = dot(normalOf(plane), D);
    if (std::fabs(nD) < geom_tol::kPlaneParallel) {
        if (toi)
            *toi = FLT_MAX;
        return false;
    }
    const f32 s0 = side(plane, segment.p0);
    const f32 u = -s0 / nD;
    if (u < 0.0f || u > 1.0f)
        return false;
    const f32 t = u * length(D);
    if (toi)
        *toi = t;
    writeCrossing(plane, s0, add(segment.p0, scale(D, u)), t, segmentRecord, planeRecord);
    return true;
}

bool castSegmentPlane(const SegmentRecord& segment, const PlaneRecord& plane, f32* distance, f32 tolerance) {
    const Vector3 D = sub(segment.p1, segment.p0);
    const f32 l2 = dot(D, D);
    const f32 nDir = l2 < geom_tol::kEpsilon ? 0.0f : dot(normalOf(plane), D) / std::sqrt(l2);
    if (std::fabs(nDir) < geom_tol::kPlaneParallel) {
        if (distance)
            *distance = FLT_MAX;
        return false;
    }
    const f32 e = -side(plane, segment.p0) / nDir;
    if (distance)
        *distance = e;
    return e >= 0.0f && l2 + tolerance >= e * e;
}

bool planeRayDistance(const Vector3& from, const Vector3& dir, const PlaneRecord& plane, f32* t) {
    const f32 nDir = dot(normalOf(plane), dir);
    const f32 s = side(plane, from);
    if (std::fabs(nDir) < geom_tol::kPlaneParallel) {
        if (t)
            *t = FLT_MAX;
        return std::fabs(s) <= geom_tol::kEpsilon;
    }
    if (t)
        *t = -s / nDir;
    return true;
}

bool planeSegmentDistance(const Vector3& from, const Vector3& dir, const PlaneRecord& plane, f32* t) {
    const f32 nDir = dot(normalOf(plane), dir);
    if (std::fabs(nDir) < geom_tol::kPlaneParallel) {
        if (t)
            *t = FLT_MAX;
        return false;
    }
    const f32 u = -side(plane, from) / nDir;
    if (t)
        *t = u;
    return u >= 0.0f;
}

bool contactRayYPlane(const RayYRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* rayRecord,
                      GeomContact* planeRecord) {
    const f32 q = ray.dir * plane.n.y;
    if (std::fabs(q) < geom_tol::kPlaneParallel)
        return false;
    const f32 s = side(plane, ray.from);
    const f32 u = -s / q;
    if (u < 0.0f)
        return false;
    if (t)
        *t = u;
    writeCrossing(plane, s, add(ray.from, {0.0f, ray.dir * u, 0.0f, 0.0f}), u, rayRecord, planeRecord);
    return true;
}

bool intersectPlanes(const PlaneRecord& a, const PlaneRecord& b, Vector3& lineFrom, Vector3& lineDir) {
    const Vector3 nA = normalOf(a), nB = normalOf(b);
    // Opposite normals are as parallel as equal ones: neither gives a line.
    if (std::fabs(dot(nA, nB)) >= geom_tol::kPlanesParallel)
        return false;
    const Vector3 axis = cross(nA, nB);
    const f32 l2 = dot(axis, axis);
    lineFrom = scale(cross(sub(scale(nA, b.d), scale(nB, a.d)), axis), 1.0f / l2);
    lineDir = std::sqrt(l2) >= geom_tol::kEpsilon ? scale(axis, 1.0f / std::sqrt(l2)) : axis;
    return true;
}

bool clipPolygonByPlane(const PlaneRecord& plane, const Vector3* points, u32 count, Vector3* out,
                        f32* outDistances, u32& outCount) {
    outCount = 0;
    if (count == 0)
        return false;
    auto emit = [&](const Vector3& p, f32 d) {
        out[outCount] = {p.x, p.y, p.z, 0.0f};
        outDistances[outCount] = d;
        ++outCount;
    };
    for (u32 i = 0; i < count; ++i) {
        const Vector3& Q = points[i];
        const Vector3& P = points[i == 0 ? count - 1 : i - 1];
        const f32 dq = side(plane, Q), dp = side(plane, P);
        const bool crosses = (dp > 0.0f && dq < 0.0f) || (dp < 0.0f && dq > 0.0f);
        if (dp >= 0.0f)
            emit(P, dp);
        if (crosses)
            emit(add(P, scale(sub(Q, P), dp / (dp - dq))), 0.0f);
    }
    return outCount > 0;
}

u32 intervalSeparation(f32 a0, f32 a1, f32 b0, f32 b1, f32& separation, u32& sideOut) {
    if ((a0 == a1 && b0 == b1) || (a0 == b0 && a1 == b1))
        return 2;
    if (a0 >= b1) {
        separation = a0 - b1;
        sideOut = 0;
        return 0;
    }
    if (a1 <= b0) {
        separation = b0 - a1;
        sideOut = 1;
        return 0;
    }
    if (b0 - a1 > a0 - b1) {
        separation = b0 - a1;
        sideOut = 1;
    } else {
        separation = a0 - b1;
        sideOut = 0;
    }
    return 1;
}
