/*
 * Keeps the working simplex of a GJK query and finds its point nearest the origin. addVertex
 * stores a Minkowski point with the two support points it came from, and updateClosest then picks
 * the solver for the vertex count, which reduces the simplex to the feature holding the nearest
 * point. keep moves all three arrays together, so computeClosestPoints can later rebuild the
 * contact points on A and B from the surviving vertices. closestPointOnTriangle does the face work
 * for both the triangle and the tetrahedron, and its region code tells featureOf which vertices
 * stay.
 */
#include "engine/geometry/gjk_simplex.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/triangle_box_contacts.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

DV_DEFINE_CLASS(DvCollisionGjk)

void GjkSimplex::reset() {
    mCount = 0;
    for (Vector3* a : {mW, mA, mB})
        for (int i = 0; i < 6; ++i)
            a[i] = {};
    mSpare[0] = mSpare[1] = {};
    mClosest = {};
    mLast = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    mConverged = 0;
    mChanged = 1;
    // A tolerance set earlier is lost here, so a caller that wants its own value sets it again
    // after reset.
    mTolerance = kDefaultTolerance;
}

bool GjkSimplex::addVertex(const Vector3& w, const Vector3& a, const Vector3& b) {
    // Written before any refusal, so mLast holds the newest support even when the simplex does not
    // take it.
    mLast = {w.x, w.y, w.z, 0.0f};
    mChanged = 1;
    if (mCount == 1) {
        if (std::fabs(w.x - mW[0].x) <= mTolerance && std::fabs(w.y - mW[0].y) <= mTolerance &&
            std::fabs(w.z - mW[0].z) <= mTolerance)
            return false;
    } else if (mCount == 2) {
        // The distance is squared but the tolerance is not: 0.001 refuses points within about
        // 0.032 of the segment.
        if (sqDistPointSegment(SegmentRecord{mW[0], mW[1]}, w, nullptr) < mTolerance)
            return false;
    } else if (mCount == 3) {
        const Vector3 n = normalised(cross(sub(mW[1], mW[0]), sub(mW[2], mW[0])));
        if (std::fabs(dot(n, w) - dot(n, mW[0])) < mTolerance)
            return false;
    }
    // The arrays have six slots, while updateClosest solves at most four vertices, so it has to
    // reduce the simplex between additions.
    if (mCount >= 6)
        return false;
    mW[mCount] = {w.x, w.y, w.z, 0.0f};
    mA[mCount] = {a.x, a.y, a.z, 0.0f};
    mB[mCount] = {b.x, b.y, b.z, 0.0f};
    ++mCount;
    return true;
}

// Copies out before writing back because the indices need not ascend. For the face {0, 3, 1}, slot
// 1 takes old vertex 3 while slot 2 still needs old vertex 1, which writing in place would have
// lost. The local arrays hold four, so count must not exceed that.
void GjkSimplex::keep(const u32* index, u32 count) {
    Vector3 w[4], a[4], b[4];
    for (u32 i = 0; i < count; ++i) {
        w[i] = mW[index[i]];
        a[i] = mA[index[i]];
        b[i] = mB[index[i]];
    }
    for (u32 i = 0; i < count; ++i) {
        mW[i] = w[i];
        mA[i] = a[i];
        mB[i] = b[i];
    }
    mCount = count;
}

// Projects the origin on the line through both vertices; d / L2 is the fraction along e. With
// mW[0] = (-1, 2, 0) and mW[1] = (3, 2, 0), d is 4 and L2 is 16, so v lies a quarter of the way
// along, at (0, 2, 0).
void GjkSimplex::solveSegment(Vector3& v) {
    const Vector3 e = sub(mW[1], mW[0]);
    const f32 d = -dot(mW[0], e), L2 = dot(e, e);
    if (d < 0.0f) {
        mCount = 1;
        v = mW[0];
    } else if (d > L2) {
        const u32 second = 1;
        keep(&second, 1);
        v = mW[0];
    } else {
        // On the segment the loop refines (the widened points), not between the raw supports.
        v = add(mW[0], scale(e, d / L2));
    }
}

namespace {

// The simplex indices a region code of the face (i0, i1, i2) keeps.
u32 featureOf(u32 code, const u32 face[3], u32 out[3]) {
    // The codes are bit sets of edges: 1 is a-b, 2 is a-c and 4 is b-c. A vertex is the union of
    // its two edges, so a is 3, b is 5 and c is 6. The order written to out becomes the new vertex
    // order in keep.
    switch (code) {
    case 0:
        out[0] = face[0], out[1] = face[1], out[2] = face[2];
        return 3;
    case 1:
        out[0] = face[0], out[1] = face[1];
        return 2;
    case 2:
        out[0] = face[0], out[1] = face[2];
        return 2;
    case 4:
        out[0] = face[1], out[1] = face[2];
        return 2;
    case 3:
        out[0] = face[0];
        return 1;
    case 5:
        out[0] = face[1];
        return 1;
    default:
        out[0] = face[2];
        return 1;
    }
}

} // namespace

void GjkSimplex::solveTriangle(Vector3& v) {
    u32 code = 0;
    v = closestPointOnTriangle(mW[0], mW[1], mW[2], code);
    const u32 face[3] = {0, 1, 2};
    u32 kept[3];
    keep(kept, featureOf(code, face, kept));
}

GjkSimplex::Status GjkSimplex::updateClosest(Vector3& v) {
    switch (mCount) {
    case 1:
        v = mW[0];
        break;
    case 2:
        solveSegment(v);
        break;
    case 3:
        solveTriangle(v);
        break;
    case 4:
        if (solveTetrahedron(v, mW[0], mW[1], mW[2], mW[3]) == 0)
            v = {};
        break;
    default:
        return Status::Empty;
    }
    mClosest = v;
    mConverged = 1;
    return Status::Ok;
}

// The references point into mW when updateClosest calls this, so keep may run only after the last
// face has been read.
u32 GjkSimplex::solveTetrahedron(Vector3& v, const Vector3& w0, const Vector3& w1, const Vector3& w2,
                                 const Vector3& w3) {
    const Vector3* W[4] = {&w0, &w1, &w2, &w3};
    // Each face with the vertex opposite it.
    const u32 faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    f32 best = FLT_MAX;
    Vector3 point{};
    u32 bestFace = 4, bestCode = 0;
    bool outside = false;
    for (u32 f = 0; f < 4; ++f) {
        const Vector3 &a = *W[faces[f][0]], &b = *W[faces[f][1]], &c = *W[faces[f][2]], &o = *W[faces[f][3]];
        const Vector3 n = cross(sub(b, a), sub(c, a));
        // The origin on the same side as the opposite vertex rules the face out. Both dots change
        // sign with n, so winding does not matter. For a face in z = 1 with n = (0, 0, 1) and the
        // opposite vertex at z = 3, the dots are 2 and -1, so the face is measured. A zero
        // product, from an origin in the plane or a flat tetrahedron, is measured too.
        if (dot(n, sub(o, a)) * dot(n, scale(a, -1.0f)) > 0.0f)
            continue;
        outside = true;
        u32 code = 0;
        const Vector3 p = closestPointOnTriangle(a, b, c, code);
        const f32 q = dot(p, p);
        if (q < best) {
            best = q;
            point = p;
            bestFace = f;
            bestCode = code;
        }
    }
    if (!outside || bestFace == 4)
        return 0;
    v = point;
    u32 kept[3];
    keep(kept, featureOf(bestCode, faces[bestFace], kept));
    return 1;
}

// No weights are stored with the simplex, so the points are found afresh as the nearest ones
// between A's kept vertices and B's. With no vertex, or more than four, both points stay zero.
void GjkSimplex::computeClosestPoints(Vector3& pointA, Vector3& pointB, Vector3& towardsB, Vector3& towardsA,
                                      const Vector3& offsetA, const Vector3& offsetB) const {
    auto onA = [&](u32 i) { return add(mA[i], offsetA); };
    auto onB = [&](u32 i) { return add(mB[i], offsetB); };
    pointA = {};
    pointB = {};
    if (mCount == 1) {
        pointA = onA(0);
        pointB = onB(0);
    } else if (mCount == 2) {
        const SegmentRecord sa{onA(0), onA(1)}, sb{onB(0), onB(1)};
        // Two different vertices of the difference can share a support point on one shape, which
        // leaves that side's segment without a direction; it is then handled as a point.
        const bool aPoint = dot(sub(sa.p1, sa.p0), sub(sa.p1, sa.p0)) < geom_tol::kEpsilon;
        const bool bPoint = dot(sub(sb.p1, sb.p0), sub(sb.p1, sb.p0)) < geom_tol::kEpsilon;
        f32 s = 0.0f, t = 0.0f;
        if (aPoint && bPoint) {
            pointA = sa.p0;
            pointB = sb.p1;
        } else if (aPoint) {
            Vector3 offset;
            pointA = sa.p0;
            closestPointSegment(sb, sa.p0, offset, pointB, t);
        } else if (bPoint) {
            Vector3 offset;
            pointB = sb.p0;
            closestPointSegment(sa, sb.p0, offset, pointA, s);
        } else {
            // s and t are applied as lengths from p0, hence the unit directions below.
            sqDistSegmentSegment(sa, sb, &s, &t, geom_tol::kParallel);
            pointA = add(sa.p0, scale(normalised(sub(sa.p1, sa.p0)), s));
            pointB = add(sb.p0, scale(normalised(sub(sb.p1, sb.p0)), t));
        }
    } else if (mCount == 3) {
        GeomContact ra, rb;
        clearContact(ra);
        clearContact(rb);
        contactTriangleTriangle({onA(0), onA(1), onA(2)}, {onB(0), onB(1), onB(2)}, &ra, &rb);
        pointA = ra.pos;
        pointB = rb.pos;
    } else if (mCount == 4) {
        const u32 faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        // All sixteen face pairs are tried; the comparison is strict, so the first of equally near
        // pairs is kept.
        f32 best = FLT_MAX;
        for (const auto& fb : faces)
            for (const auto& fa : faces) {
                GeomContact ra, rb;
                clearContact(ra);
                clearContact(rb);
                contactTriangleTriangle({onA(fa[0]), onA(fa[1]), onA(fa[2])},
                                        {onB(fb[0]), onB(fb[1]), onB(fb[2])}, &ra, &rb);
                if (ra.distance < best) {
                    best = ra.distance;
                    pointA = ra.pos;
                    pointB = rb.pos;
                }
            }
    }
    towardsB = sub(pointB, pointA);
    towardsA = sub(pointA, pointB);
}

Vector3 closestPointOnTriangle(const Vector3& a, const Vector3& b, const Vector3& c, u32& code) {
    const Vector3 ab = sub(b, a), ac = sub(c, a), ao = scale(a, -1.0f), bo = scale(b, -1.0f),
                  co = scale(c, -1.0f);
    const f32 d1 = dot(ab, ao), d2 = dot(ac, ao);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        code = 3;
        return a;
    }
    const f32 d3 = dot(ab, bo), d4 = dot(ac, bo);
    if (d3 >= 0.0f && d4 <= d3) {
        code = 5;
        return b;
    }
    // vc, vb and va are the unscaled barycentric weights of c, b and a. One that is not positive
    // puts the origin level with or beyond the edge opposite that corner.
    const f32 vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 == d3 can only mean that both are zero here, which would divide zero by zero.
        // Otherwise d1 = 1 and d3 = -3 give v = 0.25.
        const f32 v = d1 == d3 ? 0.0f : d1 / (d1 - d3);
        if (v < 0.0f) {
            code = 3;
            return a;
        }
        code = 1;
        return add(a, scale(ab, v));
    }
    const f32 d5 = dot(ab, co), d6 = dot(ac, co);
    if (d6 >= 0.0f && d5 <= d6) {
        code = 6;
        return c;
    }
    const f32 vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const f32 w = d2 == d6 ? 0.0f : d2 / (d2 - d6);
        if (w < 0.0f) {
            code = 3;
            return a;
        }
        code = 2;
        return add(a, scale(ac, w));
    }
    const f32 va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        const f32 den = (d4 - d3) + (d5 - d6);
        const f32 w = den == 0.0f ? 0.0f : (d4 - d3) / den;
        code = 4;
        return add(b, scale(sub(c, b), w));
    }
    // Corners (-1, -1, 2), (3, -1, 2) and (-1, 3, 2) give va = 128, vb = 64 and vc = 64, so k is
    // 1/256 and the result is a plus a quarter of each edge, (0, 0, 2).
    const f32 k = 1.0f / (va + vb + vc);
    code = 0;
    return add(a, add(scale(ab, vb * k), scale(ac, vc * k)));
}

DvCollisionGjk::DvCollisionGjk(f32 castEpsilon, u32 loopLimit, f32 epaTolerance, f32 simplexTolerance)
    : mLoopLimit(loopLimit), mCastEpsilon(castEpsilon), mEpaTolerance(epaTolerance),
      mSimplexTolerance(simplexTolerance) {}

DvCollisionGjk* DvCollisionGjk::create() {
    return static_cast<DvCollisionGjk*>(sDTI.newInstance());
}
