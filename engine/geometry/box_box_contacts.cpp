/*
 * Finds contacts between two boxes, axis-aligned or oriented, giving each box a point, one of two
 * opposite normals and a shared signed distance. Axis-aligned pairs are sorted by how many axes
 * their extents overlap on: three is a hit, two pairs facing faces, one pairs parallel edges and
 * none pairs corners. Oriented pairs run a separating-axis test over fifteen axes, and the winning
 * axis decides whether an incident face is clipped against a reference box or two edges are
 * paired. When contacts are requested, separated boxes return false but still receive a point
 * pair.
 */
#include "engine/geometry/box_box_contacts.h"

#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_frame.h"
#include "engine/geometry/geometry_crossings.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

using namespace geom_vec;

namespace {

// Any k above 1 selects z, so callers keep k within 0 to 2.
Vector3 unitAxis(u32 k, f32 sign) {
    Vector3 e{};
    (k == 0 ? e.x : k == 1 ? e.y : e.z) = sign;
    return e;
}

void setAxis(Vector3& v, u32 k, f32 value) {
    (k == 0 ? v.x : k == 1 ? v.y : v.z) = value;
}

// The four corners of a box face normal to `axis`, in the fixed order of the face corners: the two
// other axes (u, w) in x, y, z order; x and y faces (min, min), (min, max), (max, max), (max, min),
// the max-z face (min, max), (max, max), (max, min), (min, min), the min-z face (min, min),
// (max, min), (max, max), (min, max).
void faceCorners(const AabbRecord& box, u32 axis, bool maxFace, Vector3 out[4]) {
    // Rows hold (u, w), 0 for the minimum and 1 for the maximum. The order affects results:
    // callers take the first corner that fits, and kPairs in contactAABBAABB names edges by these
    // indices.
    static constexpr u8 kXY[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static constexpr u8 kZMax[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    static constexpr u8 kZMin[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const u8(*order)[2] = axis < 2 ? kXY : maxFace ? kZMax : kZMin;
    const u32 u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
    for (u32 k = 0; k < 4; ++k) {
        Vector3 c{};
        setAxis(c, axis, axisValue(maxFace ? box.maxpos : box.minpos, axis));
        setAxis(c, u, axisValue(order[k][0] ? box.maxpos : box.minpos, u));
        setAxis(c, w, axisValue(order[k][1] ? box.maxpos : box.minpos, w));
        out[k] = c;
    }
}

// Bounds are inclusive, so a corner exactly on the surface counts and boxes that only touch can
// still yield a corner contact.
bool insideBox(const AabbRecord& box, const Vector3& p) {
    return p.x >= box.minpos.x && p.x <= box.maxpos.x && p.y >= box.minpos.y && p.y <= box.maxpos.y &&
           p.z >= box.minpos.z && p.z <= box.maxpos.z;
}

// Within the box's extent on the two axes other than `axis`.
bool overFace(const AabbRecord& box, const Vector3& p, u32 axis) {
    for (u32 k = 0; k < 3; ++k)
        if (k != axis &&
            (axisValue(p, k) < axisValue(box.minpos, k) || axisValue(p, k) > axisValue(box.maxpos, k)))
            return false;
    return true;
}

// On A's face at `faceValue` along `axis`: the centre of the rectangle where the boxes' extents
// on the two other axes overlap.
Vector3 overlapCentre(const AabbRecord& a, const AabbRecord& b, u32 axis, f32 faceValue) {
    Vector3 p{};
    for (u32 k = 0; k < 3; ++k) {
        // Extents 0..4 and 3..9 give lo 3, hi 4 and the centre 3.5. The result for `axis` itself
        // is replaced by faceValue, so the boxes may be apart along it.
        const f32 lo = std::max(axisValue(a.minpos, k), axisValue(b.minpos, k));
        const f32 hi = std::min(axisValue(a.maxpos, k), axisValue(b.maxpos, k));
        setAxis(p, k, k == axis ? faceValue : 0.5f * (lo + hi));
    }
    return p;
}

// The closest points of two segments; a segment without length is its start.
void closestOfEdges(const SegmentRecord& ea, const SegmentRecord& eb, Vector3& pa, Vector3& pb) {
    // The limit applies to squared length. A box that is flat along an axis produces such edges,
    // and treating them as points avoids needing a direction they do not have.
    const bool shortA = sqDist(ea.p1, ea.p0) < geom_tol::kEpsilon,
               shortB = sqDist(eb.p1, eb.p0) < geom_tol::kEpsilon;
    f32 s = 0.0f, t = 0.0f;
    if (shortA && shortB) {
        pa = ea.p0;
        pb = eb.p0;
    } else if (shortA) {
        sqDistPointSegment(eb, ea.p0, &t);
        pa = ea.p0;
        pb = segmentAt(eb, t);
    } else if (shortB) {
        sqDistPointSegment(ea, eb.p0, &s);
        pa = segmentAt(ea, s);
        pb = eb.p0;
    } else {
        sqDistSegmentSegment(ea, eb, &s, &t, geom_tol::kParallel);
        pa = segmentAt(ea, s);
        pb = segmentAt(eb, t);
    }
}

// n points from A to B, so B's record gets it reversed. Either record may be null.
void writePair(GeomContact* forA, GeomContact* forB, const Vector3& pa, const Vector3& pb, const Vector3& n,
               f32 distance, bool found) {
    if (forA)
        forA->set(pa, n, distance, 0.0f, found);
    if (forB)
        forB->set(pb, scale(n, -1.0f), distance, 0.0f, found);
}

// Requires extents that meet on all three axes, which contactAABBAABB has checked. Each U and D is
// then zero or negative, and the largest marks the shallowest way to push the boxes apart.
bool overlappingAABBs(const AabbRecord& a, const AabbRecord& b, GeomContact* forA, GeomContact* forB) {
    f32 bestU = -FLT_MAX, bestD = -FLT_MAX;
    u32 axisU = 0, axisD = 0;
    for (u32 k = 0; k < 3; ++k) {
        const f32 U = axisValue(b.minpos, k) - axisValue(a.maxpos, k);
        const f32 D = axisValue(a.minpos, k) - axisValue(b.maxpos, k);
        // On a tie the later axis wins, and `up` below needs a strictly larger U. Two identical
        // cubes therefore always get the normal (0, 0, -1).
        if (U >= bestU) {
            bestU = U;
            axisU = k;
        }
        if (D >= bestD) {
            bestD = D;
            axisD = k;
        }
    }
    const bool up = bestU > bestD;
    const u32 axis = up ? axisU : axisD;
    const f32 distance = up ? bestU : bestD;
    const Vector3 n = unitAxis(axis, up ? 1.0f : -1.0f);
    Vector3 ca[4], cb[4];
    // With `up`, A's max face meets B's min face; otherwise A's min face meets B's max face.
    faceCorners(a, axis, up, ca);
    faceCorners(b, axis, !up, cb);
    for (u32 k = 0; k < 4; ++k) {
        // With a.maxpos.x 2 and b.minpos.x 1.5 the distance is -0.5, so A's corner at x = 2 is
        // paired with x = 1.5 on B's face.
        if (insideBox(b, ca[k])) {
            writePair(forA, forB, ca[k], at(ca[k], n, distance), n, distance, true);
            return true;
        }
        // Starting from B's corner the step is reversed: x = 1.5 moves by +0.5 along n to A's face
        // at x = 2.
        if (insideBox(a, cb[k])) {
            writePair(forA, forB, at(cb[k], n, -distance), cb[k], n, distance, true);
            return true;
        }
    }
    // Reached when neither facing face has a corner inside the other box, as with two crossed
    // bars.
    const Vector3 pa = overlapCentre(a, b, axis, axisValue(up ? a.maxpos : a.minpos, axis));
    writePair(forA, forB, pa, at(pa, n, distance), n, distance, true);
    return true;
}

} // namespace

ObbRecord obbFromAABB(const AabbRecord& box) {
    ObbRecord o{};
    const Vector3 c = boxCentre(box);
    // The axes are the identity rows and the centre goes in row 3, the layout orientedOf reads
    // back. The extent is therefore a half size.
    o.coord.m[0][0] = o.coord.m[1][1] = o.coord.m[2][2] = o.coord.m[3][3] = 1.0f;
    o.coord.m[3][0] = c.x;
    o.coord.m[3][1] = c.y;
    o.coord.m[3][2] = c.z;
    o.extent = sub(box.maxpos, c);
    return o;
}

// Returns true only when the extents meet on all three axes. Otherwise it returns false and fills
// the records with the separation.
bool contactAABBAABB(const AabbRecord& a, const AabbRecord& b, GeomContact* forA, GeomContact* forB) {
    u32 overlapping = 0, lastOverlap = 0, separating = 0;
    for (u32 k = 0; k < 3; ++k) {
        // Inclusive comparisons make touching extents overlap, so an axis counted as separating
        // has a real gap.
        if (axisValue(b.minpos, k) <= axisValue(a.maxpos, k) &&
            axisValue(a.minpos, k) <= axisValue(b.maxpos, k)) {
            ++overlapping;
            lastOverlap = k;
        } else {
            separating = k;
        }
    }
    if (overlapping == 3)
        return overlappingAABBs(a, b, forA, forB);
    // The hit result is already known here, so a caller wanting no records skips the closest-point
    // work.
    if (!forA && !forB)
        return false;
    const Vector3 centreA = boxCentre(a), centreB = boxCentre(b);
    Vector3 pa, pb;
    if (overlapping == 2) {
        const u32 s = separating;
        // Only one of the two differences spans the gap; the other also spans both boxes. For A
        // 0..1 and B 3..5, gU is 2 and gD is 5, so B lies above A with gap 2.
        const f32 gU = std::fabs(axisValue(a.maxpos, s) - axisValue(b.minpos, s));
        const f32 gD = std::fabs(axisValue(a.minpos, s) - axisValue(b.maxpos, s));
        const bool up = gU < gD;
        const f32 gap = up ? gU : gD;
        const Vector3 n = unitAxis(s, up ? 1.0f : -1.0f);
        Vector3 ca[4], cb[4];
        faceCorners(a, s, up, ca);
        faceCorners(b, s, !up, cb);
        bool found = false;
        // A corner of A that projects onto B's face is a closest point, its partner lying straight
        // across the gap. A's corners take precedence over B's.
        for (u32 k = 0; k < 4 && !found; ++k)
            if (overFace(b, ca[k], s)) {
                pa = ca[k];
                pb = at(pa, n, gap);
                found = true;
            }
        for (u32 k = 0; k < 4 && !found; ++k)
            if (overFace(a, cb[k], s)) {
                pb = cb[k];
                pa = at(pb, n, -gap);
                found = true;
            }
        // Each row is an edge of A's face followed by an edge of B's face, as corner indices. The
        // two always run along different axes, so they can cross when seen along the separating
        // axis.
        static constexpr u8 kPairs[4][4] = {{0, 1, 0, 3}, {2, 3, 1, 2}, {0, 3, 0, 1}, {1, 2, 2, 3}};
        for (u32 k = 0; k < 4 && !found; ++k) {
            const SegmentRecord ea{ca[kPairs[k][0]], ca[kPairs[k][1]]},
                eb{cb[kPairs[k][2]], cb[kPairs[k][3]]};
            f32 sA = 0.0f;
            const f32 q = sqDistSegmentSegment(ea, eb, &sA, nullptr, geom_tol::kParallel);
            // The edges are exactly `gap` apart only if they cross in projection; otherwise a
            // sideways offset adds to the squared distance. With gap 2, a crossing gives q = 4,
            // while a sideways offset of 1 gives q = 5.
            if (std::fabs(q - gap * gap) <= geom_tol::kEpsilon) {
                pa = segmentAt(ea, sA);
                pb = at(pa, n, gap);
                found = true;
            }
        }
        // Covers the case where the tolerance rejected all the edge pairs; the centre of the
        // shared rectangle still lies on both faces.
        if (!found) {
            pa = overlapCentre(a, b, s, axisValue(up ? a.maxpos : a.minpos, s));
            pb = at(pa, n, gap);
        }
        writePair(forA, forB, pa, pb, n, gap, false);
        return false;
    }
    if (overlapping == 0) {
        // With a gap on every axis the closest points are single corners, each box giving the side
        // that faces the other's centre.
        for (u32 k = 0; k < 3; ++k) {
            const f32 cA = axisValue(centreA, k), cB = axisValue(centreB, k);
            setAxis(pa, k, axisValue(cB > cA ? a.maxpos : a.minpos, k));
            setAxis(pb, k, axisValue(cB < cA ? b.maxpos : b.minpos, k));
        }
    } else {
        SegmentRecord ea, eb;
        // With one shared axis the closest features are two edges parallel to it. They span the
        // full extents there and are fixed at the facing sides on the other two axes.
        for (u32 k = 0; k < 3; ++k) {
            if (k == lastOverlap) {
                setAxis(ea.p0, k, axisValue(a.minpos, k));
                setAxis(ea.p1, k, axisValue(a.maxpos, k));
                setAxis(eb.p0, k, axisValue(b.minpos, k));
                setAxis(eb.p1, k, axisValue(b.maxpos, k));
                continue;
            }
            const bool notBelow = !(axisValue(centreB, k) < axisValue(centreA, k));
            const f32 av = axisValue(notBelow ? a.maxpos : a.minpos, k);
            const f32 bv = axisValue(notBelow ? b.minpos : b.maxpos, k);
            setAxis(ea.p0, k, av);
            setAxis(ea.p1, k, av);
            setAxis(eb.p0, k, bv);
            setAxis(eb.p1, k, bv);
        }
        closestOfEdges(ea, eb, pa, pb);
    }
    // At least two axes have a gap here, so d is not zero and gives a direction from A to B.
    const Vector3 d = sub(pb, pa);
    writePair(forA, forB, pa, pb, normalised(d), length(d), false);
    return false;
}

namespace {

// One box in the test: world axes (unit), world half sizes, centre.
struct OrientedBox {
    Vector3 axis[3];
    f32 half[3];
    Vector3 centre;
};

OrientedBox orientedOf(const ObbRecord& box) {
    OrientedBox o;
    const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3 row = axisRow(box.coord, i);
        // Scale held in the frame moves into the half size: a row of length 2 with extent 3 gives
        // a unit axis and half size 6. A row too short to divide by is kept as it is.
        const f32 l = length(row);
        o.axis[i] = l < geom_tol::kEpsilon ? row : scale(row, 1.0f / l);
        o.half[i] = e[i] * (l < geom_tol::kEpsilon ? 1.0f : l);
    }
    o.centre = axisRow(box.coord, 3);
    return o;
}

// Picks the box corner farthest along dir but leaves axis `skip` at the centre, so the result is
// the midpoint of an edge parallel to that axis.
Vector3 cornerAlong(const OrientedBox& b, const Vector3& dir, u32 skip) {
    Vector3 c = b.centre;
    for (u32 k = 0; k < 3; ++k)
        if (k != skip)
            c = at(c, b.axis[k], dot(dir, b.axis[k]) >= 0.0f ? b.half[k] : -b.half[k]);
    return c;
}

// The face code's contact: `ref` the reference box, `inc` the incident one, `n` from ref to inc.
// Writes the reference and incident records; true when a clipped point lies deep enough.
bool faceContact(const OrientedBox& ref, u32 refAxis, const ObbRecord& refRecord, const OrientedBox& inc,
                 const Vector3& n, bool intersecting, GeomContact& forRef, GeomContact& forInc) {
    // The incident face belongs to the axis of `inc` most nearly parallel to n; on a tie the later
    // axis wins.
    u32 incAxis = 0;
    f32 bestDot = -1.0f;
    for (u32 k = 0; k < 3; ++k) {
        const f32 d = std::fabs(dot(n, inc.axis[k]));
        if (d >= bestDot) {
            bestDot = d;
            incAxis = k;
        }
    }
    // The incident face looks back at the reference box.
    const f32 faceSign = dot(n, inc.axis[incAxis]) > 0.0f ? -1.0f : 1.0f;
    const Vector3 faceCentre = at(inc.centre, inc.axis[incAxis], faceSign * inc.half[incAxis]);
    const u32 u = (incAxis + 1) % 3, w = (incAxis + 2) % 3;
    Vector3 poly[4];
    // The signs walk round the face, because clipping needs the corners in perimeter order.
    const f32 su[4] = {-1, 1, 1, -1}, sw[4] = {-1, -1, 1, 1};
    for (u32 k = 0; k < 4; ++k)
        poly[k] = at(at(faceCentre, inc.axis[u], su[k] * inc.half[u]), inc.axis[w], sw[k] * inc.half[w]);

    if (intersecting) {
        // A convex polygon gains at most one corner per clipping plane, so a quad cut by five
        // planes has at most nine.
        Vector3 bufA[64], bufB[64];
        f32 dist[64];
        u32 count = 4;
        for (u32 k = 0; k < 4; ++k)
            bufA[k] = poly[k];
        Vector3* in = bufA;
        Vector3* out = bufB;
        bool any = true;
        const u32 ru = (refAxis + 1) % 3, rw = (refAxis + 2) % 3;
        // Cuts the incident face to the column behind the reference face, using its four side
        // planes. The buffers swap after each cut so that `in` holds the newest polygon.
        for (const u32 side : {ru, rw}) {
            for (const f32 sgn : {1.0f, -1.0f}) {
                const Vector3 pn = scale(ref.axis[side], -sgn);
                // The normal points into the box, so the plane value is the half size minus the
                // offset from the centre: with half size 2, a point at offset 1.5 gives 0.5, and
                // one at 3 gives -1.
                const PlaneRecord plane{{pn.x, pn.y, pn.z}, ref.half[side] - dot(pn, ref.centre)};
                u32 outCount = 0;
                // Once a cut fails or leaves nothing, `any` and count keep the later cuts from
                // running on an empty polygon.
                any = any && count > 0 && clipPolygonByPlane(plane, in, count, out, dist, outCount);
                count = any ? outCount : 0;
                std::swap(in, out);
            }
        }
        // The last cut uses the reference face itself, so `dist` becomes the depth below it.
        const Vector3 pn = scale(n, -1.0f);
        const PlaneRecord face{{pn.x, pn.y, pn.z}, ref.half[refAxis] - dot(pn, ref.centre)};
        u32 outCount = 0;
        if (any && count > 0 && clipPolygonByPlane(face, in, count, out, dist, outCount)) {
            u32 deepest = 0;
            for (u32 k = 1; k < outCount; ++k)
                if (dist[k] > dist[deepest])
                    deepest = k;
            if (dist[deepest] > -geom_tol::kParallel) {
                // The depth is stored as a negative distance. The incident point keeps its place,
                // and moving it by the depth along n puts the partner on the reference face.
                forInc.set(out[deepest], scale(n, -1.0f), -dist[deepest], 0.0f, true);
                forRef.set(at(out[deepest], n, dist[deepest]), n, -dist[deepest], 0.0f, true);
                return true;
            }
        }
    }
    // Used for separated boxes and when clipping yields no point deep enough. It takes the
    // incident face corner nearest the reference box and returns `intersecting` unchanged, so an
    // overlapping pair still reports a hit.
    f32 best = FLT_MAX;
    Vector3 incPoint{}, refPoint{};
    for (const Vector3& corner : poly) {
        Vector3 closest;
        const f32 q = sqDistPointOBB(refRecord, corner, closest);
        if (q <= best) {
            best = q;
            incPoint = corner;
            refPoint = closest;
        }
    }
    const Vector3 d = sub(incPoint, refPoint);
    forRef.set(refPoint, normalised(d), length(d), 0.0f, intersecting);
    forInc.set(incPoint, scale(normalised(d), -1.0f), length(d), 0.0f, intersecting);
    return intersecting;
}

} // namespace

// testOnly stops at the first separating axis. Without testOnly, all axes are measured even after
// a gap is found, because the largest separation selects the contact feature.
bool collideOBBOBB(const ObbRecord& a, const ObbRecord& b, GeomContact& forA, GeomContact& forB,
                   bool testOnly, bool wantContacts) {
    forA.bFind = false;
    forB.bFind = false;
    Matrix44 invA, invB;
    // A box whose frame cannot be inverted counts as a miss. With testOnly the records get no more
    // than the bFind reset.
    if (!boxFrameInverse(a.coord, invA) || !boxFrameInverse(b.coord, invB)) {
        if (!testOnly) {
            clearContact(forA);
            clearContact(forB);
        }
        return false;
    }
    const OrientedBox A = orientedOf(a), B = orientedOf(b);
    // In A's frame: R[i][j] = A's axis i . B's axis j.
    const Vector3 tw = sub(B.centre, A.centre);
    f32 T[3], R[3][3], AR[3][3];
    for (u32 i = 0; i < 3; ++i) {
        T[i] = dot(tw, A.axis[i]);
        for (u32 j = 0; j < 3; ++j) {
            R[i][j] = dot(A.axis[i], B.axis[j]);
            AR[i][j] = std::fabs(R[i][j]);
        }
    }
    bool intersecting = true;
    f32 bestSep = -FLT_MAX;
    u32 code = 0;
    for (u32 i = 0; i < 3; ++i) {
        // Distance between centres along the axis minus both projected half sizes. Centres 1.5
        // apart with reaches of 1 each give -0.5, an overlap; touching gives 0 and is not a
        // separation.
        const f32 s = std::fabs(T[i]) -
                      (A.half[i] + B.half[0] * AR[i][0] + B.half[1] * AR[i][1] + B.half[2] * AR[i][2]);
        if (s > 0.0f) {
            if (testOnly)
                return false;
            intersecting = false;
        }
        if (s >= bestSep) {
            bestSep = s;
            // Codes 1 to 3 are A's axes, 4 to 6 B's axes, and 7 to 15 the edge pairs.
            code = i + 1;
        }
    }
    f32 bestB = -FLT_MAX;
    u32 codeB = 0;
    for (u32 j = 0; j < 3; ++j) {
        // Column j of R is B's axis in A's frame, so this projects the centre offset onto it.
        const f32 tb = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        const f32 s =
            std::fabs(tb) - (B.half[j] + A.half[0] * AR[0][j] + A.half[1] * AR[1][j] + A.half[2] * AR[2][j]);
        if (s > 0.0f) {
            if (testOnly)
                return false;
            intersecting = false;
        }
        if (s >= bestB) {
            bestB = s;
            codeB = j + 4;
        }
    }
    // A tie keeps A's axis, and so A as the reference box.
    if (bestB > bestSep) {
        bestSep = bestB;
        code = codeB;
    }
    // Edge pairs, in A's frame: axis e_i x b_j, b_j = (R[0][j], R[1][j], R[2][j]).
    f32 edgeSep[3][3], edgeLen2[3][3];
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            const Vector3 bj{R[0][j], R[1][j], R[2][j], 0.0f};
            const Vector3 L = cross(unitAxis(i, 1.0f), bj);
            const f32 ra =
                A.half[0] * std::fabs(L.x) + A.half[1] * std::fabs(L.y) + A.half[2] * std::fabs(L.z);
            f32 rb = 0.0f;
            for (u32 k = 0; k < 3; ++k)
                rb += B.half[k] * std::fabs(L.x * R[0][k] + L.y * R[1][k] + L.z * R[2][k]);
            // L is not unit length, which does not matter for the sign. Exactly parallel edges
            // give L = 0 and s = 0, so they never separate the boxes.
            const f32 s = std::fabs(T[0] * L.x + T[1] * L.y + T[2] * L.z) - (ra + rb);
            if (s > 0.0f) {
                if (testOnly)
                    return false;
                intersecting = false;
            }
            edgeSep[i][j] = s;
            edgeLen2[i][j] = dot(L, L);
        }
    }
    if (testOnly || !wantContacts)
        return intersecting;

    f32 bestEdge = -FLT_MAX;
    u32 edgeCode = 0;
    bool chosen = false;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            // Nearly parallel edges have almost no cross product, and dividing by its length would
            // magnify rounding errors.
            if (edgeLen2[i][j] <= geom_tol::kAxisLengthLimit)
                continue;
            // Dividing by the length turns s into a real distance that can be compared with the
            // face separations.
            const f32 h = edgeSep[i][j] / std::sqrt(edgeLen2[i][j]);
            if (h > bestEdge) {
                bestEdge = h;
                edgeCode = 7 + 3 * i + j;
                chosen = true;
            } else if (h == bestEdge) {
                // Two edge pairs tied for best cancel the choice, leaving the face code in place
                // unless a strictly larger pair follows.
                chosen = false;
            }
        }
    if (chosen && geom_tol::kSlackFactor * bestEdge > bestSep) {
        code = edgeCode;
        bestSep = bestEdge;
    }

    Vector3 n;
    if (code <= 3) {
        n = A.axis[code - 1];
    } else if (code <= 6) {
        n = B.axis[code - 4];
    } else {
        // Reverses 7 + 3 * i + j: code 12 gives i = 1 and j = 2.
        const u32 i = (code - 7) / 3, j = (code - 7) % 3;
        n = normalised(cross(A.axis[i], B.axis[j]));
    }
    // An axis has no preferred sign, so n is turned to point from A to B, as the contact code
    // below expects.
    if (dot(tw, n) < 0.0f)
        n = scale(n, -1.0f);

    if (code <= 3)
        return faceContact(A, code - 1, a, B, n, intersecting, forA, forB);
    // B is now the reference box, so the normal is reversed and the records trade places.
    if (code <= 6)
        return faceContact(B, code - 4, b, A, scale(n, -1.0f), intersecting, forB, forA);

    const u32 i = (code - 7) / 3, j = (code - 7) % 3;
    // Takes the edge of A farthest towards B and the edge of B farthest back towards A; each
    // midpoint is then extended by its half size both ways.
    const Vector3 ca = cornerAlong(A, n, i), cb = cornerAlong(B, scale(n, -1.0f), j);
    const SegmentRecord ea{at(ca, A.axis[i], -A.half[i]), at(ca, A.axis[i], A.half[i])};
    const SegmentRecord eb{at(cb, B.axis[j], -B.half[j]), at(cb, B.axis[j], B.half[j])};
    if (intersecting) {
        Vector3 pa, pb;
        closestOfEdges(ea, eb, pa, pb);
        // The depth comes from the axis test, not from the gap between the two edge points.
        forA.set(pa, n, bestSep, 0.0f, true);
        forB.set(pb, scale(n, -1.0f), bestSep, 0.0f, true);
        return true;
    }
    // For separated boxes each edge is tested against the whole other box, since the nearest
    // feature there need not be the chosen edge.
    GeomContact boxB, boxA;
    f32 tA = 0.0f, tB = 0.0f;
    contactOBBSegment(b, ea, &boxB, &tA);
    contactOBBSegment(a, eb, &boxA, &tB);
    // The nearer result wins, B's on a tie. The box supplies its own point and normal; the other
    // record gets the point on the tested edge and the opposite normal.
    if (boxB.distance <= boxA.distance) {
        forB.set(boxB.pos, boxB.normal, boxB.distance, 0.0f, false);
        forA.set(segmentAt(ea, tA), scale(boxB.normal, -1.0f), boxB.distance, 0.0f, false);
    } else {
        forA.set(boxA.pos, boxA.normal, boxA.distance, 0.0f, false);
        forB.set(segmentAt(eb, tB), scale(boxA.normal, -1.0f), boxA.distance, 0.0f, false);
    }
    return false;
}

bool contactOBBOBB(const ObbRecord& a, const ObbRecord& b, GeomContact* forA, GeomContact* forB) {
    // collideOBBOBB writes through references, so local records let either output pointer be null.
    GeomContact ra, rb;
    ra.distance = rb.distance = FLT_MAX;
    const bool hit = collideOBBOBB(a, b, ra, rb, false, true);
    if (forA)
        forA->assign(ra);
    if (forB)
        forB->assign(rb);
    return hit;
}

// The records only satisfy the signature; testOnly lets the first separating axis end the work.
bool isHitOBBOBB(const ObbRecord& a, const ObbRecord& b) {
    GeomContact ra, rb;
    ra.distance = rb.distance = FLT_MAX;
    return collideOBBOBB(a, b, ra, rb, true, false);
}
