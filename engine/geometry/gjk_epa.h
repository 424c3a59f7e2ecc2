#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/geometry/epa_polytope.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/gjk_simplex.h"

#include <cfloat>
#include <cmath>
#include <utility>

// The GJK intersection loop and the EPA depth pass written once over a support pair. A pair has
//   Vector3 support(const Vector3& d): supportA(d) - supportB(-d) + 0.08 d, keeping the two
//       supports in mSupportA and mSupportB;
//   Vector3 supportOnA(const Vector3& d), supportOnB(const Vector3& d): the plain supports;
//   Vector3 centreA(), centreB(): the reference centres.
// The 0.08 widening makes GJK measure the distance minus 0.08; the contact points come from the
// raw supports. Any thread; the polytope's blocks come from the COLLISION allocator.

namespace gjk_epa {

inline constexpr f32 kWidening = kGjkWidening;
inline constexpr f32 kProgress = 1e-4f;
inline constexpr u32 kEpaIterationLimit = 1024;
inline constexpr f32 kEps = 1.1920929e-7f;

// Iterations of one run, for measurements.
struct RunCounts {
    u32 gjkIterations = 0;
    u32 epaIterations = 0;
    bool epaFallback = false;
};

inline Vector3 unitOrAsIs(const Vector3& v) {
    return normalised(v);
}

// The last contact when neither EPA, the portal nor the simplex can measure: along the line of the
// centres.
template <class Pair> void fallbackContact(Pair& pair, GeomContact& forA, GeomContact& forB) {
    Vector3 n = sub(pair.centreB(), pair.centreA());
    const f32 l = length(n);
    n = l < kEps ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : scale(n, 1.0f / l);
    const Vector3 pA = pair.supportOnA(n), pB = pair.supportOnB(scale(n, -1.0f));
    const f32 depth = dot(sub(pA, pB), n);
    forA.set(pA, n, -depth, 0.0f, true);
    forB.set(pB, scale(n, -1.0f), -depth, 0.0f, true);
}

template <class Pair> const Vector3& addSupportVertex(EpaPolytope& poly, Pair& pair, const Vector3& d) {
    const Vector3 w = pair.support(d);
    poly.pushVertex(w, pair.mSupportA, pair.mSupportB);
    return poly.mW[poly.mVertexCount - 1];
}

// Links every edge of the start faces to the face that shares it.
inline void linkFaces(EpaFace* const* faces, u32 count) {
    for (u32 f = 0; f < count; ++f)
        for (u32 e = 0; e < 3; ++e) {
            const u16 from = faces[f]->v[e], to = faces[f]->v[(e + 1) % 3];
            for (u32 g = 0; g < count; ++g)
                for (u32 k = 0; g != f && k < 3; ++k)
                    if (faces[g]->v[k] == to && faces[g]->v[(k + 1) % 3] == from) {
                        faces[f]->adj[e] = faces[g];
                        faces[f]->adjEdge[e] = static_cast<u8>(k);
                    }
        }
}

// The start tetrahedron from the final simplex, and its four linked faces.
template <class Pair> bool buildInitial(EpaPolytope& poly, Pair& pair, const GjkSimplex& s) {
    if (s.mCount == 2) {
        const Vector3 u = unitOrAsIs(sub(s.mW[1], s.mW[0]));
        const f32 ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
        Vector3 axis = ay > ax ? Vector3{1.0f, 0.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        if (az <= (ay > ax ? ax : ay))
            axis = {0.0f, 0.0f, 1.0f, 0.0f};
        const Vector3 e = cross(u, axis);
        // A turn of 120 degrees about u (e lies across u).
        const f32 half = 1.0471975803375244f, c = std::cos(2.0f * half), sn = std::sin(2.0f * half);
        auto turn = [&](const Vector3& x) {
            return add(add(scale(x, c), scale(cross(u, x), sn)), scale(u, dot(u, x) * (1.0f - c)));
        };
        const Vector3 e1 = turn(e), e2 = turn(e1);
        const Vector3 s0 = addSupportVertex(poly, pair, e), s1 = addSupportVertex(poly, pair, e1),
                      s2 = addSupportVertex(poly, pair, e2);
        if (isPointInTetrahedron(s0, s1, s2, s.mW[0]))
            poly.pushVertex(s.mW[0], s.mA[0], s.mB[0]);
        else if (isPointInTetrahedron(s0, s1, s2, s.mW[1]))
            poly.pushVertex(s.mW[1], s.mA[1], s.mB[1]);
        else
            return false;
    } else if (s.mCount == 3) {
        for (u32 i = 0; i < 3; ++i)
            poly.pushVertex(s.mW[i], s.mA[i], s.mB[i]);
        Vector3 n = unitOrAsIs(cross(sub(s.mW[1], s.mW[0]), sub(s.mW[2], s.mW[0])));
        if (dot(n, s.mW[0]) >= 0.0f)
            n = scale(n, -1.0f);
        const Vector3 w3 = addSupportVertex(poly, pair, n);
        if (!isPointInTetrahedron(s.mW[0], s.mW[1], s.mW[2], w3))
            return false;
    } else if (s.mCount == 4) {
        for (u32 i = 0; i < 4; ++i)
            poly.pushVertex(s.mW[i], s.mA[i], s.mB[i]);
        if (!isPointInTetrahedron(s.mW[0], s.mW[1], s.mW[2], s.mW[3]))
            return false;
    } else {
        return false;
    }
    const u16 faces[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    EpaFace* made[4];
    for (u32 f = 0; f < 4; ++f)
        if (!(made[f] = poly.addFace(faces[f][0], faces[f][1], faces[f][2])))
            return false;
    linkFaces(made, 4);
    return true;
}

// The witnesses of the point of a boundary triangle of the widened difference nearest the origin,
// as convex blends of real support points. Unlike an EPA face, the depth is signed: the raw
// supports' reach along the triangle's outward normal n (away from `inner`, a point inside), so
// shapes apart by less than the widening get their gap; A's normal is n. False for a triangle
// without a normal.
inline bool nearestPointContact(const Vector3 w[3], const Vector3 a[3], const Vector3 b[3],
                                const Vector3& inner, GeomContact& forA, GeomContact& forB) {
    Vector3 n = unitOrAsIs(cross(sub(w[1], w[0]), sub(w[2], w[0])));
    if (dot(n, n) < kEps)
        return false;
    if (dot(n, sub(w[0], inner)) < 0.0f)
        n = scale(n, -1.0f);
    // The nearest point by the triangle's regions, as weights on its corners.
    const Vector3 ab = sub(w[1], w[0]), ac = sub(w[2], w[0]);
    const f32 d1 = -dot(ab, w[0]), d2 = -dot(ac, w[0]), d3 = -dot(ab, w[1]), d4 = -dot(ac, w[1]);
    const f32 d5 = -dot(ab, w[2]), d6 = -dot(ac, w[2]);
    const f32 va = d3 * d6 - d5 * d4, vb = d5 * d2 - d1 * d6, vc = d1 * d4 - d3 * d2;
    f32 u = 0.0f, t = 0.0f; // the weights of w[1] and w[2]
    if (d1 <= 0.0f && d2 <= 0.0f) {
    } else if (d3 >= 0.0f && d4 <= d3) {
        u = 1.0f;
    } else if (d6 >= 0.0f && d5 <= d6) {
        t = 1.0f;
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        u = d1 / (d1 - d3);
    } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        t = d2 / (d2 - d6);
    } else if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        u = 1.0f - t;
    } else {
        const f32 inv = 1.0f / (va + vb + vc);
        u = vb * inv;
        t = vc * inv;
    }
    auto blend = [&](const Vector3* s) {
        return add(s[0], add(scale(sub(s[1], s[0]), u), scale(sub(s[2], s[0]), t)));
    };
    const Vector3 pA = blend(a), pB = blend(b);
    const f32 depth = dot(n, sub(pA, pB));
    forA.set(pA, n, -depth, 0.0f, true);
    forB.set(pB, scale(n, -1.0f), -depth, 0.0f, true);
    return true;
}

// The contact of the face's nearest point, by its barycentric weights on the supports; false for a
// degenerate face.
inline bool faceContact(const EpaPolytope& poly, const EpaFace& f, GeomContact& forA, GeomContact& forB) {
    const Vector3 n{f.n.x, f.n.y, f.n.z, 0.0f}, p{f.closest.x, f.closest.y, f.closest.z, 0.0f};
    const u16 i = f.v[0], j = f.v[1], k = f.v[2];
    const Vector3 e1 = sub(poly.mW[j], poly.mW[i]), e2 = sub(poly.mW[k], poly.mW[i]), q = sub(p, poly.mW[i]);
    const Vector3 n2 = cross(n, e2), n1 = cross(n, e1);
    const f32 den2 = dot(n2, e1), den1 = dot(n1, e2);
    if (std::fabs(den2) < kEps || std::fabs(den1) < kEps)
        return false;
    const f32 beta = dot(n2, q) / den2, gamma = dot(n1, q) / den1;
    auto blend = [&](const Vector3* s) {
        return add(s[i], add(scale(sub(s[j], s[i]), beta), scale(sub(s[k], s[i]), gamma)));
    };
    const Vector3 pA = blend(poly.mA), pB = blend(poly.mB), d = sub(pB, pA);
    const f32 depth = length(d);
    const Vector3 m = depth < kEps ? d : scale(d, 1.0f / depth);
    forA.set(pA, scale(m, -1.0f), -depth, 0.0f, true);
    forB.set(pB, m, -depth, 0.0f, true);
    return true;
}

// A point of the widened difference with the supports it came from.
struct PortalPoint {
    Vector3 w, a, b;
};

template <class Pair> PortalPoint portalPoint(Pair& pair, const Vector3& d) {
    const Vector3 w = pair.support(d);
    return {w, pair.mSupportA, pair.mSupportB};
}

inline constexpr u32 kPortalIterationLimit = 64;

// The depth by portal refinement (MPR) on the widened difference: the portal that the ray from the
// centres' difference through the origin leaves by, refined until a support gains less than
// `tolerance`; the contact of its plane's point nearest the origin. False when the centres
// coincide, the portal cannot be found or has no normal.
template <class Pair>
bool portalContact(Pair& pair, f32 tolerance, GeomContact& forA, GeomContact& forB,
                   GjkSimplex* cone = nullptr) {
    const Vector3 v0 = sub(pair.centreA(), pair.centreB());
    if (dot(v0, v0) < kEps * kEps)
        return false;
    const Vector3 toOrigin = unitOrAsIs(scale(v0, -1.0f));
    PortalPoint p[3];
    p[0] = portalPoint(pair, toOrigin);
    if (!(dot(p[0].w, toOrigin) > 0.0f))
        return false;
    Vector3 n = cross(v0, p[0].w);
    if (dot(n, n) < kEps * kEps) {
        // The origin lies on the line from v0 to the support: that point is the contact.
        const f32 depth = dot(toOrigin, sub(p[0].a, p[0].b));
        forA.set(p[0].a, toOrigin, -depth, 0.0f, true);
        forB.set(p[0].b, scale(toOrigin, -1.0f), -depth, 0.0f, true);
        return true;
    }
    n = unitOrAsIs(n);
    p[1] = portalPoint(pair, n);
    if (!(dot(p[1].w, n) > 0.0f))
        return false;
    n = unitOrAsIs(cross(sub(p[0].w, v0), sub(p[1].w, v0)));
    if (dot(n, v0) > 0.0f) {
        std::swap(p[0], p[1]);
        n = scale(n, -1.0f);
    }
    // Discovery: a triangle the ray from v0 through the origin passes.
    bool found = false;
    for (u32 i = 0; i < kPortalIterationLimit && !found; ++i) {
        p[2] = portalPoint(pair, n);
        if (!(dot(p[2].w, n) > 0.0f))
            return false;
        if (dot(cross(p[0].w, p[2].w), v0) < 0.0f)
            p[1] = p[2];
        else if (dot(cross(p[2].w, p[1].w), v0) < 0.0f)
            p[0] = p[2];
        else
            found = true;
        if (!found)
            n = unitOrAsIs(cross(sub(p[0].w, v0), sub(p[1].w, v0)));
    }
    if (!found)
        return false;
    // Refinement: push the portal out to the surface.
    for (u32 i = 0; i < kPortalIterationLimit; ++i) {
        n = unitOrAsIs(cross(sub(p[1].w, p[0].w), sub(p[2].w, p[0].w)));
        const PortalPoint q = portalPoint(pair, n);
        const f32 gain = dot(q.w, n) - std::fmax(dot(p[0].w, n), std::fmax(dot(p[1].w, n), dot(p[2].w, n)));
        if (gain < tolerance)
            break;
        const Vector3 c = cross(q.w, v0);
        if (dot(p[0].w, c) > 0.0f)
            p[dot(p[1].w, c) > 0.0f ? 0 : 2] = q;
        else
            p[dot(p[2].w, c) > 0.0f ? 1 : 0] = q;
    }
    const Vector3 w[3] = {p[0].w, p[1].w, p[2].w}, a[3] = {p[0].a, p[1].a, p[2].a},
                  b[3] = {p[0].b, p[1].b, p[2].b};
    if (cone) {
        // The centres' difference and the final portal: a tetrahedron about the origin, with the
        // centres as the witnesses of its inner corner.
        cone->reset();
        cone->mW[0] = v0;
        cone->mA[0] = pair.centreA();
        cone->mB[0] = pair.centreB();
        for (u32 i = 0; i < 3; ++i) {
            cone->mW[i + 1] = w[i];
            cone->mA[i + 1] = a[i];
            cone->mB[i + 1] = b[i];
        }
        cone->mCount = 4;
    }
    return nearestPointContact(w, a, b, v0, forA, forB);
}

// The face of the final simplex nearest the origin; false with fewer than three vertices.
inline bool simplexFaceContact(const GjkSimplex& s, GeomContact& forA, GeomContact& forB) {
    static const u32 kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    const u32 faces = s.mCount == 4 ? 4 : s.mCount == 3 ? 1 : 0;
    Vector3 inner{};
    for (u32 i = 0; i < s.mCount; ++i)
        inner = add(inner, s.mW[i]);
    inner = scale(inner, 1.0f / static_cast<f32>(s.mCount ? s.mCount : 1));
    f32 best = FLT_MAX;
    bool measured = false;
    for (u32 f = 0; f < faces; ++f) {
        const u32* k = kFaces[f];
        const Vector3 w[3] = {s.mW[k[0]], s.mW[k[1]], s.mW[k[2]]},
                      a[3] = {s.mA[k[0]], s.mA[k[1]], s.mA[k[2]]},
                      b[3] = {s.mB[k[0]], s.mB[k[1]], s.mB[k[2]]};
        const Vector3 n = unitOrAsIs(cross(sub(w[1], w[0]), sub(w[2], w[0])));
        const f32 d = std::fabs(dot(n, w[0]));
        GeomContact ra, rb;
        if (d < best && nearestPointContact(w, a, b, inner, ra, rb)) {
            best = d;
            forA = ra;
            forB = rb;
            measured = true;
        }
    }
    return measured;
}

// The expansion from the start tetrahedron; false when no contact could be measured (the records
// then stay as they were).
template <class Pair>
bool expand(EpaPolytope& poly, Pair& pair, const GjkSimplex& s, GeomContact& forA, GeomContact& forB,
            RunCounts* counts, Vector3* faceAxis = nullptr) {
    if (!buildInitial(poly, pair, s))
        return false;
    Vector3 previous{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    EpaFace current;
    bool haveFace = false;
    for (u32 i = 0; i < kEpaIterationLimit && poly.mFaceCount > 0; ++i) {
        if (counts)
            counts->epaIterations = i + 1;
        const u32 index = poly.findClosestFace();
        if (poly.mFaceCount == 0)
            break;
        // A copy: the record may be handed out again below.
        current = *poly.mFaces[index];
        haveFace = true;
        Vector3 dir{current.n.x, current.n.y, current.n.z, 0.0f};
        if (current.d > 0.0f)
            dir = scale(dir, -1.0f);
        const Vector3 w = pair.support(dir);
        if (std::fabs(w.x - previous.x) <= kEps && std::fabs(w.y - previous.y) <= kEps &&
            std::fabs(w.z - previous.z) <= kEps)
            break;
        previous = w;
        const Vector3 closest{current.closest.x, current.closest.y, current.closest.z, 0.0f};
        if (poly.mTolerance > dot(w, dir) - length(closest))
            break;
        EpaFace* f = poly.mFaces[index];
        poly.removeFace(index);
        if (poly.mVertexCount >= EpaPolytope::kMaxVertices)
            return false;
        poly.pushVertex(w, pair.mSupportA, pair.mSupportB);
        const u16 k = static_cast<u16>(poly.mVertexCount - 1);
        poly.mHorizonCount = 0;
        bool walked = true;
        for (u32 e = 0; e < 3 && walked; ++e)
            walked = poly.findHorizon(f, e, w);
        if (!walked || poly.mHorizonCount == 0)
            break;
        EpaFace* first = nullptr;
        EpaFace* last = nullptr;
        bool built = true;
        for (u32 h = 0; h < poly.mHorizonCount && built; ++h) {
            EpaFace* g = poly.mHorizon[h].face;
            const u32 e = poly.mHorizon[h].edge;
            EpaFace* nf = poly.addFace(g->v[(e + 1) % 3], g->v[e], k);
            if (!nf) {
                built = false;
                break;
            }
            g->adj[e] = nf;
            g->adjEdge[e] = 0;
            nf->adj[0] = g;
            nf->adjEdge[0] = static_cast<u8>(e);
            if (last) {
                last->adj[1] = nf;
                last->adjEdge[1] = 2;
                nf->adj[2] = last;
                nf->adjEdge[2] = 1;
            } else {
                first = nf;
            }
            last = nf;
        }
        if (first && last) {
            last->adj[1] = first;
            last->adjEdge[1] = 2;
            first->adj[2] = last;
            first->adjEdge[2] = 1;
        }
        if (!built)
            break;
    }
    if (haveFace && faceAxis) {
        // The last face's normal, outward: from A toward B. Unlike the witnesses' difference it
        // keeps its direction however thin the overlap.
        const Vector3 n{current.n.x, current.n.y, current.n.z, 0.0f};
        *faceAxis = current.d > 0.0f ? scale(n, -1.0f) : n;
    }
    return haveFace && faceContact(poly, current, forA, forB);
}

// A start tetrahedron for a second EPA when GJK's own simplex cannot start one (a thin overlap
// leaves it flat): supports along four fixed directions spread over the sphere, then the opposite
// four. Overlapping shapes' widened difference holds a ball of the widening about the origin, so
// such supports nearly always enclose it. False when neither does.
template <class Pair> bool restartSimplex(Pair& pair, GjkSimplex& out) {
    const f32 k = 0.57735026f; // 1 / sqrt(3)
    const Vector3 spread[4] = {{k, k, k, 0.0f}, {k, -k, -k, 0.0f}, {-k, k, -k, 0.0f}, {-k, -k, k, 0.0f}};
    for (const f32 sign : {1.0f, -1.0f}) {
        out.reset();
        for (u32 i = 0; i < 4; ++i) {
            out.mW[i] = pair.support(scale(spread[i], sign));
            out.mA[i] = pair.mSupportA;
            out.mB[i] = pair.mSupportB;
        }
        out.mCount = 4;
        if (isPointInTetrahedron(out.mW[0], out.mW[1], out.mW[2], out.mW[3]))
            return true;
    }
    return false;
}

// The separation of the raw shapes along the unit axis n from A toward B: negative by the overlap
// of their extents along it. Never more than their true signed distance, and equal to it along the
// axis of least penetration (or of the nearest points, for shapes apart).
template <class Pair> f32 separationAlong(Pair& pair, const Vector3& n, Vector3& onA, Vector3& onB) {
    onA = pair.supportOnA(n);
    onB = pair.supportOnB(scale(n, -1.0f));
    return dot(sub(onB, onA), n);
}

// A measured contact made true to its axis: its normal and distance become the best of its own
// normal, the polytope's last face normal and the final simplex's face normals, each either way,
// and the separation along it (the largest separation, so the least penetration).
template <class Pair>
void takeBestAxis(Pair& pair, const GjkSimplex& s, const Vector3* faceAxis, GeomContact& forA,
                  GeomContact& forB) {
    Vector3 best{};
    f32 bestSeparation = -FLT_MAX;
    // Each axis either way: a face of shapes apart within the widening can face back.
    auto offer = [&](const Vector3& n) {
        if (!(std::fabs(dot(n, n) - 1.0f) < 1e-3f))
            return;
        for (const f32 sign : {1.0f, -1.0f}) {
            Vector3 a, b;
            const Vector3 axis = scale(n, sign);
            const f32 separation = separationAlong(pair, axis, a, b);
            if (separation > bestSeparation) {
                bestSeparation = separation;
                best = axis;
            }
        }
    };
    offer(forA.normal);
    if (faceAxis)
        offer(*faceAxis);
    static const u32 kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    const u32 faces = s.mCount == 4 ? 4 : s.mCount == 3 ? 1 : 0;
    for (u32 f = 0; f < faces; ++f)
        offer(unitOrAsIs(
            cross(sub(s.mW[kFaces[f][1]], s.mW[kFaces[f][0]]), sub(s.mW[kFaces[f][2]], s.mW[kFaces[f][0]]))));
    if (bestSeparation == -FLT_MAX)
        return;
    // The measured points stay: they lie where the shapes meet, where the supports along the axis
    // may be any corner of a face.
    forA.set(forA.pos, best, bestSeparation, 0.0f, true);
    forB.set(forB.pos, scale(best, -1.0f), bestSeparation, 0.0f, true);
}

// The gap of the raw shapes (the widening taken off the pair's supports) by GJK, when they are
// apart: the nearest points and their distance into the records (marked touching, as the widened
// shapes are). False when the raw shapes overlap or the loop cannot tell.
template <class Pair> bool rawGap(Pair& pair, GeomContact& forA, GeomContact& forB) {
    GjkSimplex s;
    s.reset();
    auto raw = [&](const Vector3& d) { return sub(pair.support(d), scale(d, kWidening)); };
    Vector3 v = sub(pair.centreA(), pair.centreB());
    if (!(dot(v, v) > 0.0f))
        return false;
    Vector3 w = raw(scale(unitOrAsIs(v), -1.0f));
    bool converged = false;
    for (u32 i = 0; i < kEpaIterationLimit && !converged; ++i) {
        const f32 vv = dot(v, v);
        if (i > 0 && vv - dot(v, w) <= vv * kProgress)
            break;
        if (!s.addVertex(w, pair.mSupportA, pair.mSupportB))
            converged = i > 0;
        if (converged)
            break;
        if (s.updateClosest(v) == GjkSimplex::Status::Empty)
            return false;
        // The origin enclosed, or nearer than the float precision can tell: no gap to measure.
        if (!(dot(v, v) > kEps * kEps))
            return false;
        w = raw(scale(v, -1.0f / length(v)));
    }
    if (s.mCount == 0)
        return false;
    Vector3 pA, pB, toB, toA;
    s.computeClosestPoints(pA, pB, toB, toA, {}, {});
    const f32 gap = length(toB);
    if (!(gap > kEps))
        return false;
    const Vector3 n = scale(toB, 1.0f / gap);
    forA.set(pA, n, gap, 0.0f, true);
    forB.set(pB, scale(n, -1.0f), gap, 0.0f, true);
    return true;
}

// The depth of overlapping shapes into the records wanted. Out of line, so that the GJK loop of
// the overlap test alone keeps its registers.
template <class Pair>
[[gnu::noinline]] void measureDepth(DvCollisionGjk& gjk, Pair& pair, GeomContact* forA, GeomContact* forB,
                                    RunCounts* counts) {
    const GjkSimplex& s = gjk.mSimplex;
    GeomContact a, b;
    clearContact(a);
    clearContact(b);
    EpaPolytope poly(gjk.mEpaTolerance);
    const bool measured =
        poly.takeBlocks(allocatorTableEntry(kMemCollision)) && expand(poly, pair, s, a, b, counts);
    poly.freeBlocks();
    if (!measured) {
        if (counts)
            counts->epaFallback = true;
        // A second EPA from a start of its own finds the axis; the portal, the simplex's nearest
        // face and the centre line are the ways down from there. Each answer is then measured
        // along the best axis at hand, the raw shapes' separation along it.
        if (rawGap(pair, a, b)) {
            if (forA)
                forA->assign(a);
            if (forB)
                forB->assign(b);
            return;
        }
        GjkSimplex start;
        EpaPolytope again(gjk.mEpaTolerance);
        Vector3 faceAxis{};
        bool restarted = restartSimplex(pair, start) &&
                         again.takeBlocks(allocatorTableEntry(kMemCollision)) &&
                         expand(again, pair, start, a, b, nullptr, &faceAxis);
        again.freeBlocks();
        if (!restarted) {
            GjkSimplex cone;
            cone.mCount = 0;
            const bool portal = portalContact(pair, gjk.mEpaTolerance, a, b, &cone);
            if (portal && cone.mCount == 4) {
                // The portal's cone about the origin starts the second EPA; the portal's own
                // contact stays should that fail.
                GeomContact ea, eb;
                EpaPolytope fromPortal(gjk.mEpaTolerance);
                restarted = fromPortal.takeBlocks(allocatorTableEntry(kMemCollision)) &&
                            expand(fromPortal, pair, cone, ea, eb, nullptr, &faceAxis);
                fromPortal.freeBlocks();
                if (restarted) {
                    a = ea;
                    b = eb;
                }
            }
            if (!portal && !simplexFaceContact(s, a, b))
                fallbackContact(pair, a, b);
        }
        takeBestAxis(pair, s, restarted ? &faceAxis : nullptr, a, b);
    }
    if (forA)
        forA->assign(a);
    if (forB)
        forB->assign(b);
}

// GJK on the widened difference, then EPA when the shapes touch and a record is wanted. The first
// v is the centre difference: it only steers the first direction and the first progress test. A
// failed EPA (or no memory for it) still answers that they overlap, with the contact measureDepth
// finds by its other ways (DvCollisionGjk::gjkIntersect tells them).
template <class Pair>
bool intersect(DvCollisionGjk& gjk, Pair& pair, GeomContact* forA, GeomContact* forB,
               RunCounts* counts = nullptr) {
    GjkSimplex& s = gjk.mSimplex;
    s.reset();
    Vector3 v = sub(pair.centreA(), pair.centreB());
    Vector3 w = pair.support(scale(unitOrAsIs(v), -1.0f));
    for (u32 i = 0; i < gjk.mLoopLimit;) {
        if (counts)
            counts->gjkIterations = i + 1;
        const f32 vv = dot(v, v);
        if (vv * kProgress >= vv - dot(v, w)) {
            if (i == 0)
                s.addVertex(w, pair.mSupportA, pair.mSupportB);
            break;
        }
        if (!s.addVertex(w, pair.mSupportA, pair.mSupportB))
            break;
        if (s.mChanged) {
            s.mChanged = 0;
            if (s.updateClosest(v) == GjkSimplex::Status::Empty) {
                s.mConverged = 0;
                return false;
            }
        } else if (!s.mConverged) {
            return false;
        } else {
            v = s.mClosest;
        }
        if (gjk.mCastEpsilon > dot(v, v))
            break;
        w = pair.support(scale(v, -1.0f / length(v)));
        ++i;
    }
    if (!(gjk.mCastEpsilon > dot(v, v))) {
        if (forA || forB) {
            Vector3 pA, pB, toB, toA;
            s.computeClosestPoints(pA, pB, toB, toA, {}, {});
            const f32 dist = length(toB);
            if (forA)
                forA->set(pA, unitOrAsIs(toB), dist, 0.0f, false);
            if (forB)
                forB->set(pB, unitOrAsIs(toA), dist, 0.0f, false);
        }
        return false;
    }
    if (!forA && !forB)
        return true;
    measureDepth(gjk, pair, forA, forB, counts);
    return true;
}

} // namespace gjk_epa
