#include "engine/geometry/planar_casts.h"

#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;

namespace {

bool insideDisc(const Vector3& point, const Vector3& centre, f32 radius) {
    return sqDist(point, centre) < radius * radius;
}

} // namespace

bool sweepLinePlane(const RayRecord& line, const PlaneRecord& plane, f32* t, GeomContact* forLine,
                    GeomContact* forPlane) {
    const Vector3 n = planeNormal(plane);
    const f32 c = dot(n, line.dir), s = planeSide(plane, line.from);
    if (std::fabs(c) < geom_tol::kPlaneParallel) {
        if (t)
            *t = 0.0f;
        if (forLine)
            forLine->set(line.from, scale(n, -1.0f), 0.0f, 0.0f, false);
        if (forPlane)
            forPlane->set(line.from, n, 0.0f, 0.0f, false);
        return false;
    }
    const f32 u = std::fabs(s) <= geom_tol::kEpsilon ? 0.0f : -s / c;
    const Vector3 x = at(line.from, line.dir, u);
    if (t)
        *t = u;
    if (forLine)
        forLine->set(x, scale(n, -1.0f), 0.0f, u, true);
    if (forPlane)
        forPlane->set(x, n, 0.0f, 0.0f, true);
    return true;
}

bool sweepRayPlane(const RayRecord& ray, const PlaneRecord& plane, f32* t, GeomContact* forRay,
                   GeomContact* forPlane) {
    const Vector3 n = planeNormal(plane);
    const f32 c = dot(n, ray.dir), s = planeSide(plane, ray.from);
    if (std::fabs(c) < geom_tol::kPlaneParallel)
        return false;
    const f32 u = -s / c;
    if (u < 0.0f)
        return false;
    const Vector3 x = at(ray.from, ray.dir, u), side = s >= 0.0f ? n : scale(n, -1.0f);
    if (t)
        *t = u;
    if (forRay)
        forRay->set(x, scale(side, -1.0f), 0.0f, u, true);
    if (forPlane)
        forPlane->set(x, side, 0.0f, u, true);
    return true;
}

bool castLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                  Vector3* point) {
    const bool crosses = planeRayDistance(line.from, line.dir, plane, t);
    *point = at(line.from, line.dir, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool castRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius, f32* t,
                 Vector3* point) {
    const bool crosses = planeSegmentDistance(ray.from, ray.dir, plane, t);
    *point = at(ray.from, ray.dir, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool castSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                     f32 radius, f32* t, Vector3* point, f32 tolerance) {
    const bool crosses = castSegmentPlane(segment, plane, t, tolerance);
    *point = segmentAt(segment, *t);
    return crosses && insideDisc(*point, centre, radius);
}

bool isHitLineDisc(const RayRecord& line, const PlaneRecord& plane, const Vector3& centre, f32 radius) {
    f32 t = 0.0f;
    Vector3 point;
    return castLineDisc(line, plane, centre, radius, &t, &point);
}

bool isHitRayDisc(const RayRecord& ray, const PlaneRecord& plane, const Vector3& centre, f32 radius) {
    f32 t = 0.0f;
    Vector3 point;
    return castRayDisc(ray, plane, centre, radius, &t, &point);
}

bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius, Vector3* point) {
    f32 t = 0.0f;
    return castSegmentDisc(segment, plane, centre, radius, &t, point, geom_tol::kEpsilon);
}

bool isHitSegmentDisc(const SegmentRecord& segment, const PlaneRecord& plane, const Vector3& centre,
                      f32 radius) {
    Vector3 point;
    return isHitSegmentDisc(segment, plane, centre, radius, &point);
}
