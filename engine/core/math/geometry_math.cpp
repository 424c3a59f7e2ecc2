#include "engine/core/math/geometry_math.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

Vector3 normalOf(const Vector4& plane) {
    return {plane.x, plane.y, plane.z, 0.0f};
}

// The plane divided by the length of its normal; a normal too short for that is left as it is.
Vector4 unitPlane(const Vector4& plane) {
    const f32 l = length(normalOf(plane));
    return l < kNormaliseEpsilon ? plane : scale4(plane, 1.0f / l);
}

Vector4 planeThroughOrigin(const Vector3& normal) {
    const Vector3 n = normalised(normal);
    return {n.x, n.y, n.z, 0.0f};
}

} // namespace

// ---- Frustum ----

Frustum::Frustum(f32 fov, f32 aspect, f32 zNear, f32 zFar) {
    mFivePlanes = 0;
    setPerspective(fov, aspect, zNear, zFar);
}

Frustum::Frustum(f32 fov, f32 aspect, f32 zNear) {
    mFivePlanes = 1;
    setPerspective(fov, aspect, zNear, zNear);
}

void Frustum::setPerspective(f32 fov, f32 aspect, f32 zNear, f32 zFar) {
    const f32 t = std::tan(fov / 2.0f);
    mPlanes[0] = planeThroughOrigin({0.0f, 1.0f, -t, 0.0f});
    mPlanes[1] = planeThroughOrigin({0.0f, -1.0f, -t, 0.0f});
    mPlanes[2] = planeThroughOrigin({1.0f, 0.0f, -aspect * t, 0.0f});
    mPlanes[3] = planeThroughOrigin({-1.0f, 0.0f, -aspect * t, 0.0f});
    mPlanes[4] = {0.0f, 0.0f, -1.0f, -zNear};
    mPlanes[5] = {0.0f, 0.0f, 1.0f, zFar};
}

void Frustum::transform(const Matrix44& m) {
    Matrix44 inverse;
    if (!invert(m, inverse))
        inverse = identityMatrix();
    // A plane P holds the points p with P . (p, 1) >= 0; the points p m satisfy P inverse(m)^T.
    const Matrix44 planeMatrix = transpose(inverse);
    for (u32 i = 0; i < planeCount(); ++i)
        mPlanes[i] = unitPlane(rowTimesMatrix(mPlanes[i], planeMatrix));
}

bool Frustum::containsSphere(const Vector4& sphere) const {
    const Vector3 centre{sphere.x, sphere.y, sphere.z, 0.0f};
    // A five-plane frustum's sixth plane repeats the near one facing the other way: testing it would
    // reject everything beyond the near plane.
    for (u32 i = 0; i < planeCount(); ++i) {
        const Vector4& p = mPlanes[i];
        if (-sphere.w >= dot(normalOf(p), centre) + p.w)
            return false;
    }
    return true;
}

bool Frustum::intersectsObb(const Obb& box) const {
    // Each plane in the box's own frame, where the box is centred on the origin.
    const Matrix44 toBox = transpose(box.coord);
    for (u32 i = 0; i < planeCount(); ++i) {
        const Vector4 p = unitPlane(rowTimesMatrix(mPlanes[i], toBox));
        const f32 reach =
            std::fabs(p.x) * box.extent.x + std::fabs(p.y) * box.extent.y + std::fabs(p.z) * box.extent.z;
        if (p.w + reach < 0.0f)
            return false;
    }
    return true;
}

void Frustum::copyFrom(const Frustum& other) {
    std::copy(std::begin(other.mPlanes), std::end(other.mPlanes), std::begin(mPlanes));
    mFivePlanes = 0;
}

// ---- shape values ----

Vector4Pair makeRect3d(const Vector3& normal, const Vector3& centre, const Float2& size) {
    return {{normal.x, normal.y, normal.z, size.x}, {centre.x, centre.y, centre.z, size.y}};
}

Rect3dXZ makeRect3dXZ(const Float2& centre, const Float2& size, f32 height) {
    const f32 x0 = centre.x - size.x / 2, x1 = centre.x + size.x / 2;
    const f32 z0 = centre.y - size.y / 2, z1 = centre.y + size.y / 2;
    Rect3dXZ r;
    r.corners[0][0] = x0;
    r.corners[0][1] = z0;
    r.corners[1][0] = x0;
    r.corners[1][1] = z1;
    r.corners[2][0] = x1;
    r.corners[2][1] = z0;
    r.corners[3][0] = x1;
    r.corners[3][1] = z1;
    r.height = height;
    return r;
}

// x1 from the third corner, z1 from the fourth.
Float2 rect3dXZCenter(const Rect3dXZ& r) {
    const f32 x0 = r.corners[0][0], z0 = r.corners[0][1], x1 = r.corners[2][0], z1 = r.corners[3][1];
    return {x0 + (x1 - x0) / 2, z0 + (z1 - z0) / 2};
}

Float2 rect3dXZSize(const Rect3dXZ& r) {
    return {r.corners[2][0] - r.corners[0][0], r.corners[3][1] - r.corners[0][1]};
}

Rect3dCollision makeCollisionRect(const Vector3& n, const Vector3& c, const Float2& size) {
    // The rotation taking +Y onto n, as a quaternion.
    f32 qx, qy, qz, qw;
    const f32 u = n.y; // Y . n
    if (u < -0.999f) {
        // Nearly opposite to +Y: a half turn about -Z (Y x X), written with the half angle pi/2, so
        // that w is cos(pi/2) of the single-precision angle, not exactly 0.
        const f64 half = static_cast<f64>(1.5707964f);
        qx = 0.0f;
        qy = 0.0f;
        qz = -static_cast<f32>(std::sin(half));
        qw = static_cast<f32>(std::cos(half));
    } else {
        const f32 s = std::sqrt(2.0f * (u + 1.0f));
        // Y x n = (nz, 0, -nx), written so that a zero stays +0
        qx = n.z / s;
        qy = 0.0f;
        qz = (0.0f - n.x) / s;
        qw = s / 2.0f;
    }
    // Rows 0 and 2 of the quaternion's rotation: the images of X and Z.
    const Vector3 xImage{1.0f - 2.0f * (qy * qy + qz * qz), 2.0f * (qx * qy + qz * qw),
                         2.0f * (qx * qz - qy * qw), 0.0f};
    const Vector3 zImage{2.0f * (qx * qz + qy * qw), 2.0f * (qy * qz - qx * qw),
                         1.0f - 2.0f * (qx * qx + qy * qy), 0.0f};
    const Vector3 a = scale(normalised(xImage), size.x / 2.0f);
    const Vector3 b = scale(normalised(zImage), size.y / 2.0f);
    const Vector3 centre{c.x, c.y, c.z, 0.0f};

    Rect3dCollision r;
    r.corners[0] = sub(sub(centre, a), b);
    r.corners[1] = add(sub(centre, a), b);
    r.corners[2] = sub(add(centre, a), b);
    r.corners[3] = add(add(centre, a), b);
    r.plane = {n.x, n.y, n.z, -(centre.x * n.x + centre.y * n.y + centre.z * n.z)};
    r.edge1 = scale(a, 2.0f);
    r.edge2 = scale(b, 2.0f);
    r.edgeLength[0] = length(r.edge1);
    r.edgeLength[1] = length(r.edge2);
    r.unitEdge1 = r.edgeLength[0] < kNormaliseEpsilon ? Vector3{} : scale(r.edge1, 1.0f / r.edgeLength[0]);
    r.unitEdge2 = r.edgeLength[1] < kNormaliseEpsilon ? Vector3{} : scale(r.edge2, 1.0f / r.edgeLength[1]);
    return r;
}

Vector3 collisionRectCenter(const Rect3dCollision& r) {
    return add(add(r.corners[0], scale(r.edge1, 0.5f)), scale(r.edge2, 0.5f));
}

Float2 collisionRectSize(const Rect3dCollision& r) {
    return {r.edgeLength[0], r.edgeLength[1]};
}

Capsule makeCapsule(const Vector3& p0, const Vector3& p1, f32 radius) {
    return {{p0.x, p0.y, p0.z, 0.0f}, {p1.x, p1.y, p1.z, 0.0f}, radius, {}};
}

Vector3Pair makeEllipsoid(const Vector3& centre, const Vector3& radii) {
    return {{centre.x, centre.y, centre.z, 0.0f}, {radii.x, radii.y, radii.z, 0.0f}};
}

Vector3Pair capsuleBounds(const Capsule& c) {
    const f32 r = c.radius;
    return {{std::min(c.p0.x, c.p1.x) - r, std::min(c.p0.y, c.p1.y) - r, std::min(c.p0.z, c.p1.z) - r, 0.0f},
            {std::max(c.p0.x, c.p1.x) + r, std::max(c.p0.y, c.p1.y) + r, std::max(c.p0.z, c.p1.z) + r, 0.0f}};
}

// ---- distances ----

f32 sqDistLineLine(const Vector3Pair& a, const Vector3Pair& b, f32* tA, f32* tB, f32 tolerance) {
    const Vector3 w = sub(a.first, b.first);
    const f32 cosine = dot(a.second, b.second);
    const f32 dA = dot(a.second, w);
    const f32 dB = dot(b.second, w);
    const f32 denominator = 1.0f - cosine * cosine;
    f32 sA, sB;
    if (denominator <= tolerance) {
        sA = 0.0f;
        sB = dB;
    } else {
        sA = (cosine * dB - dA) / denominator;
        sB = (dB - cosine * dA) / denominator;
    }
    if (tA)
        *tA = sA;
    if (tB)
        *tB = sB;
    const Vector3 between = sub(add(a.first, scale(a.second, sA)), add(b.first, scale(b.second, sB)));
    return dot(between, between);
}

f32 sqDistPointSegment(const Vector3Pair& segment, const Vector3& point, f32* along) {
    const Vector3 d = sub(segment.second, segment.first);
    const Vector3 w = sub(point, segment.first);
    const f32 l = length(d);
    f32 t = 0.0f;
    Vector3 closest = segment.first;
    if (l >= kNormaliseEpsilon) {
        const Vector3 unit = scale(d, 1.0f / l);
        t = std::clamp(dot(w, unit), 0.0f, l);
        closest = add(segment.first, scale(unit, t));
    }
    if (along)
        *along = t;
    const Vector3 off = sub(point, closest);
    return dot(off, off);
}

f32 lineSegmentClosestT(const Vector3Pair& segment, const Vector3& point) {
    f32 t = 0.0f;
    sqDistPointSegment(segment, point, &t);
    return t;
}

// ---- triangle centres ----

namespace {

constexpr f32 kCircumParallel = 0.001f;

// The circumcentre as the meeting of the two lines in the triangle's plane that cross the edges
// p0 p1 and p0 p2 at right angles through their middles; the middle of p0 p1 when the triangle
// has no plane.
Vector3 circumcentre(const Triangle& t) {
    const Vector3 e1 = sub(t.p[1], t.p[0]);
    const Vector3 e2 = sub(t.p[2], t.p[0]);
    const Vector3 middle1 = add(t.p[0], scale(e1, 0.5f));
    const Vector3 middle2 = add(t.p[0], scale(e2, 0.5f));
    const Vector3 n = normalised(cross(e1, e2));
    const Vector3 d1 = cross(n, normalised(e1));
    const Vector3 d2 = cross(n, normalised(e2));
    if (length(d1) < kNormaliseEpsilon || length(d2) < kNormaliseEpsilon)
        return middle1;
    const Vector3Pair line1{middle1, normalised(d1)};
    const Vector3Pair line2{middle2, normalised(d2)};
    f32 along = 0.0f;
    sqDistLineLine(line1, line2, &along, nullptr, kCircumParallel);
    return add(middle1, scale(line1.second, along));
}

} // namespace

Vector3 triangleCircumcenter(const Triangle& t) {
    return circumcentre(t);
}

Vector4 triangleCircumsphere(const Triangle& t) {
    const Vector3 c = circumcentre(t);
    f32 radius = 0.0f;
    for (const Vector3& p : t.p)
        radius = std::max(radius, length(sub(p, c)));
    return {c.x, c.y, c.z, radius};
}
