/*
 * Cuts a triangle to a decal's square and stores what is left as a fan of pieces. addTriangle
 * projects the vertices with the decal matrix and gathers the inside vertices, border crossings
 * and covered corners as unprojected points. It then sorts them around the first and takes one
 * piece per fan triangle from the pools. updateItem prepares the matrix that drawing applies to
 * those pieces, so both calls need the same decal matrix for the texture to line up.
 * foldPointOntoPlane stands apart and touches no item or piece.
 */
#include "engine/model/chain/adhesion_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <cmath>

namespace adhesion_clip {

// Inside vertices are pulled in from the border so that the edge tests below never start on it.
constexpr f32 kInsideClamp = 0.9999f;
// An edge spanning no more than this in u or v counts as parallel to that pair of border lines,
// which keeps the division by du or dv bounded.
constexpr f32 kEdgeStep = 1e-4f;
constexpr f32 kParallel = 0.9999f;
// A triangle in the worst case: three vertices, six border crossings and four corners.
constexpr u32 kMaxPoints = 13;
constexpr f32 kBorderLines[2] = {1.0f, -1.0f};

struct Projected {
    f32 u, v, depth;
};

Vector3 overW(const Vector4& c) {
    const f32 inv = 1.0f / c.w;
    return {c.x * inv, c.y * inv, c.z * inv, 0.0f};
}

Vector4 homogeneous(const Vector4& p) {
    return {p.x, p.y, p.z, 1.0f};
}

// Twice the signed area of a, b and (u, v): positive to the left of the way from a to b, zero on
// the line. With a = (0, 0) and b = (1, 0), the point (0, 1) gives 1 and (0, -1) gives -1.
f32 edgeSide(const Projected& a, const Projected& b, f32 u, f32 v) {
    return (b.u - a.u) * (v - a.v) - (b.v - a.v) * (u - a.u);
}

// The polygon of the triangle's parts inside the square, before ordering.
struct Polygon {
    Vector3 points[kMaxPoints];
    u32 count = 0;
    void add(const Vector3& p) {
        if (count < kMaxPoints)
            points[count++] = p;
    }
};

void addBorderCrossings(Polygon& polygon, const Vector4 triangle[3], const Projected uv[3]) {
    for (u32 k = 0; k < 3; ++k) {
        const u32 n = (k + 1) % 3;
        const f32 du = uv[n].u - uv[k].u;
        const f32 dv = uv[n].v - uv[k].v;
        const Vector3 from = xyzOf(triangle[k]);
        const Vector3 along = sub(xyzOf(triangle[n]), from);
        if (std::fabs(du) > kEdgeStep)
            for (f32 line : kBorderLines) {
                const f32 t = (line - uv[k].u) / du;
                if (t >= 0.0f && t <= 1.0f && std::fabs(uv[k].v + t * dv) <= 1.0f)
                    polygon.add(add(from, scale(along, t)));
            }
        if (std::fabs(dv) > kEdgeStep)
            for (f32 line : kBorderLines) {
                const f32 t = (line - uv[k].v) / dv;
                if (t >= 0.0f && t <= 1.0f && std::fabs(uv[k].u + t * du) <= 1.0f)
                    polygon.add(add(from, scale(along, t)));
            }
    }
}

void addCoveredCorners(Polygon& polygon, const Projected uv[3], const Matrix44& inverse) {
    // The depth plane through the projected vertices: depth = d0 - (n.x (u - u0) + n.y (v - v0)) / n.z.
    const Vector3 e1{uv[1].u - uv[0].u, uv[1].v - uv[0].v, uv[1].depth - uv[0].depth, 0.0f};
    const Vector3 e2{uv[2].u - uv[0].u, uv[2].v - uv[0].v, uv[2].depth - uv[0].depth, 0.0f};
    const Vector3 n = cross(e1, e2);
    // Seen edge on, the triangle covers no corner strictly.
    if (std::fabs(n.z) < kNormaliseEpsilon)
        return;
    constexpr f32 kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& corner : kCorners) {
        const f32 u = corner[0];
        const f32 v = corner[1];
        const f32 s0 = edgeSide(uv[0], uv[1], u, v);
        const f32 s1 = edgeSide(uv[1], uv[2], u, v);
        const f32 s2 = edgeSide(uv[2], uv[0], u, v);
        // Three equal signs accept either winding. A corner exactly on an edge is left to
        // addBorderCrossings, whose limits include the corners.
        const bool inside = (s0 > 0.0f && s1 > 0.0f && s2 > 0.0f) || (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f);
        if (!inside)
            continue;
        // With (u, v, depth) vertices (0, 0, 0), (1, 0, 1) and (0, 1, 0), n is (-1, 0, 1) and the
        // depth comes out equal to u.
        const f32 depth = uv[0].depth - (n.x * (u - uv[0].u) + n.y * (v - uv[0].v)) / n.z;
        polygon.add(overW(rowTimesMatrix({u, v, depth, 1.0f}, inverse)));
    }
}

// The points after the first in turn about the first, around `normal`: each pair votes for the one
// the other lies counter-clockwise of, fewest votes first, ties in their order.
void orderAroundFirst(Polygon& polygon, const Vector3& normal) {
    u32 votes[kMaxPoints] = {};
    // The first point stays where it is. The votes give a consistent order because the points form
    // a convex outline, so the others span at most half a turn seen from p0. For the square (0,0),
    // (1,0), (1,1), (0,1) with normal +z the last three get 2, 1 and 0 votes and end up reversed:
    // clockwise seen from the normal's tip.
    const Vector3& p0 = polygon.points[0];
    for (u32 a = 1; a < polygon.count; ++a)
        for (u32 b = a + 1; b < polygon.count; ++b) {
            const f32 turn = dot(normal, cross(sub(polygon.points[a], p0), sub(polygon.points[b], p0)));
            ++votes[turn > 0.0f ? a : b];
        }
    // An insertion sort keeps equal counts in order.
    for (u32 i = 2; i < polygon.count; ++i) {
        const Vector3 point = polygon.points[i];
        const u32 vote = votes[i];
        u32 j = i;
        while (j > 1 && votes[j - 1] > vote) {
            polygon.points[j] = polygon.points[j - 1];
            votes[j] = votes[j - 1];
            --j;
        }
        polygon.points[j] = point;
        votes[j] = vote;
    }
}

} // namespace adhesion_clip

void uAdhesion::updateItem(s32 index, const Matrix44& decal, const f32 direction[3]) {
    AdhesionItem& item = mpItems[index];
    // Square space -1..1 to texture space 0..1, with v running down.
    for (u32 r = 0; r < 4; ++r) {
        const Vector4 row = matrixRow(decal, r);
        // Working on the columns gives x/w of -1 and 1 as 0 and 1, and y/w of 1 and -1 as 0 and 1,
        // with the division by w still to be done by the user of the matrix.
        setMatrixRow(item.mTextureMatrix, r,
                     {0.5f * row.x + 0.5f * row.w, -0.5f * row.y + 0.5f * row.w, row.z, row.w});
    }
    const Vector3 d = normalised(Vector3{direction[0], direction[1], direction[2], 0.0f});
    item.mDirection = {-d.x, -d.y, -d.z, 0.0f};
    const Vector3 reference = adhesion_clip::overW(add4(matrixRow(decal, 0), matrixRow(decal, 3)));
    item.mReference = {reference.x, reference.y, reference.z, 0.0f};
}

bool uAdhesion::addTriangle(s32 index, const Matrix44& decal, const Vector4 triangle[3],
                            const Vector3& normal, f32 offset) {
    using namespace adhesion_clip;
    Matrix44 inverse = identityMatrix();
    invert(decal, inverse);
    const Vector3 origin = overW(rowTimesMatrix({0.0f, 0.0f, 0.5f, 1.0f}, inverse));
    const Vector3 xAxis = overW(rowTimesMatrix({1.0f, 0.0f, 0.5f, 1.0f}, inverse));
    const Vector3 tangent = normalised(sub(xAxis, origin));

    Polygon polygon;
    Projected uv[3];
    u32 inside = 0;
    for (u32 k = 0; k < 3; ++k) {
        const Vector3 c = overW(rowTimesMatrix(homogeneous(triangle[k]), decal));
        uv[k] = {c.x, c.y, c.z};
        // Depth is not tested, so a triangle far in front of or behind the square is kept as well.
        if (std::fabs(c.x) <= 1.0f && std::fabs(c.y) <= 1.0f) {
            uv[k].u = std::fmax(-kInsideClamp, std::fmin(kInsideClamp, c.x));
            uv[k].v = std::fmax(-kInsideClamp, std::fmin(kInsideClamp, c.y));
            polygon.add(xyzOf(triangle[k]));
            ++inside;
        }
    }
    // The square is convex, so with all three vertices inside the whole triangle is, and there is
    // nothing to cut.
    if (inside < 3) {
        addBorderCrossings(polygon, triangle, uv);
        addCoveredCorners(polygon, uv, inverse);
    }
    // Checked before any piece is taken, so a triangle is never stored in part. A polygon of five
    // points asks for five free pieces and uses three.
    if (freePieceCount() < polygon.count)
        return false;
    if (polygon.count < 3)
        return true;
    // Even an uncut triangle goes through here, so the winding of the pieces follows `normal` and
    // not the order of the input vertices.
    orderAroundFirst(polygon, normal);

    // `normal` is used at the length it comes in, so `offset` is a true distance only for a unit
    // normal.
    const Vector3 lift = scale(normal, offset);
    const Vector3 n{normal.x, normal.y, normal.z, 0.0f};
    // A fan about point 0: four points give the pieces 0-1-2 and 0-2-3.
    for (u32 k = 1; k + 1 < polygon.count; ++k) {
        const s32 at = allocPiece(index);
        if (at < 0)
            continue;
        AdhesionPiece& piece = mpPieces[at];
        const Vector3 corners[3] = {polygon.points[0], polygon.points[k], polygon.points[k + 1]};
        for (u32 c = 0; c < 3; ++c) {
            const Vector3 p = add(corners[c], lift);
            piece.mVertex[c] = {p.x, p.y, p.z, 0.0f};
        }
        piece.mNormal = n;
        piece.mTangent = tangent;
    }
    return true;
}

Vector3 uAdhesion::foldPointOntoPlane(const Vector4& plane, const Vector3& direction, const Vector3& point) {
    using namespace adhesion_clip;
    const Vector3 d = normalised(direction);
    const Vector3 n = normalised(Vector3{plane.x, plane.y, plane.z, 0.0f});
    const Vector3 p{point.x, point.y, point.z, 0.0f};
    const f32 c = dot(n, d);
    // Within about 0.8 degrees of parallel the line of the fold runs off towards infinity. Past
    // this test dot(n, across), which equals c * c - 1, is clear of zero and acos gets a valid
    // argument.
    if (c > kParallel || c < -kParallel)
        return p;
    const f32 theta = std::acos(c);
    const Vector3 axis = cross(d, n);
    const Vector3 across = cross(d, axis);
    // `across` is perpendicular to d, so `hit` is on the plane and also level with the point along
    // d. A point already on the plane gives s = 0 and comes back unchanged.
    const f32 s = -(dot(n, p) + plane.w) / dot(n, across);
    const Vector3 hit = add(p, scale(across, s));

    // A quaternion turning d onto n, written out below as a matrix for row vectors. For the plane
    // z = 0, direction (1, 0, 1) and point (0, 0, 1), hit is (1, 0, 0) and the result about
    // (-0.414, 0, 0), still 1.414 from hit.
    const Vector3 q = scale(normalised(axis), std::sin(theta * 0.5f));
    const f32 x = q.x, y = q.y, z = q.z, w = std::cos(theta * 0.5f);
    Matrix44 r = identityMatrix();
    setMatrixRow(r, 0, {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.0f});
    setMatrixRow(r, 1, {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.0f});
    setMatrixRow(r, 2, {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0.0f});
    return add(hit, rowTimes(sub(p, hit), r, false));
}
