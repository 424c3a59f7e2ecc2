/*
 * Tests a moving sphere or capsule against one mesh face, or against a primitive made of two
 * faces. The sphere tests first drop a sphere wholly behind the plane, then take a static contact
 * when the motion is tiny and otherwise a sweep that ignores motion along the face normal. The
 * pair test finds its faces through the indices in the hit record and writes the chosen face back
 * there. The capsule test looks for an overlap first, then casts to find which point of its axis
 * meets the face and sweeps a single sphere from there. The contact is meaningful only when a test
 * returns true.
 */
#include "engine/collision/hit_records.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_regions.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_casts.h"
#include "engine/geometry/triangle_contacts.h"

#include <cfloat>
#include <cmath>

// The contact tests the sphere and capsule casts run against one mesh face each. Every input is in
// the space of the body under test. The three tests keep their own flag and static rules: callers
// store the flag as the descriptor's edge flag.

namespace face_sweeps {

// Mostly a limit on squared lengths, where it stands for a length of about 0.00035; the capsule
// axis is compared with it as a plain length.
constexpr f32 kEpsilon = 1.1920929e-7f;
// Below this squared length a sphere's motion is no motion: the test is static.
constexpr f32 kStaticMotion = 0.001f;
// A contact beyond an edge a neighbour covers still counts this close to it (squared).
constexpr f32 kCoveredEdgeSlack = 0.001f;

Vector3 of(const Float3& f) {
    return {f.x, f.y, f.z, 0.0f};
}

GeomContact freshContact() {
    // The distance is set after the clear, so the clear cannot overwrite it, and starts at the
    // largest value so that a real contact is nearer.
    GeomContact c;
    clearContact(c);
    c.distance = FLT_MAX;
    return c;
}

// Codes 1 and 3 lie beyond edge a-b, 4 and 5 beyond b-c, 2 and 6 beyond c-a.
u32 edgeOfRegion(u32 code) {
    // Every other code falls to edge 2, including 0 for the inside, so callers sort out such codes
    // first. Code 5 gives edge 1, from corner 1 to corner 2.
    return code == 1 || code == 3 ? 0u : code == 4 || code == 5 ? 1u : 2u;
}

const Vector3& corner(const TriangleRecord& t, u32 i) {
    return i == 0 ? t.p0 : i == 1 ? t.p1 : t.p2;
}

} // namespace face_sweeps

bool sCollision::sweepSphereFace(const SphereRecord& sphere, const Vector3& motion, const TriangleRecord& tri,
                                 const Vector3& n, u8* flag, GeomContact* out, bool edge0, bool edge1,
                                 bool edge2) {
    return sweepSphereFace(sphere, motion, sweptMeshFace(tri, n), flag, out, edge0, edge1, edge2);
}

bool sCollision::sweepSphereFace(const SphereRecord& sphere, const Vector3& motion, const SweptMeshFace& face,
                                 u8* flag, GeomContact* out, bool edge0, bool edge1, bool edge2) {
    const TriangleRecord& tri = face.tri;
    const Vector3& n = face.n;
    GeomContact local = face_sweeps::freshContact();
    // The test below compares the centre's signed distance from the plane with the radius: at
    // radius 1 a distance of -1.5 is rejected, while -0.5 still goes on.
    const Vector3 c = face_sweeps::of(sphere.pos);
    // Wholly behind the face's plane.
    if (-sphere.r > dot(n, c) - dot(n, tri.p0))
        return false;
    // The limit is squared: a motion of length 0.03 gives 0.0009 and is static, one of 0.04 gives
    // 0.0016 and is swept. A static miss returns before out is assigned.
    if (dot(motion, motion) < face_sweeps::kStaticMotion) {
        if (!contactTriangleSphere(tri, sphere, nullptr, &local))
            return false;
        out->assign(local);
    } else {
        // Motion exactly along the plane gives 0 and is still swept.
        if (dot(motion, n) > 0.0f)
            return false;
        // The edge switches matter only here; the static branch does not look at them.
        if (!sweepSphereMeshTriangle(sphere, face, motion, out, edge0, edge1, edge2))
            return false;
    }
    const Vector3 s = add(n, out->normal);
    *flag = dot(s, s) >= face_sweeps::kEpsilon ? 1 : 0;
    return true;
}

bool sCollision::sweepSphereFacePair(SbcInfo* hit, const Vector3& pos, const Vector3& motion,
                                     const SphereRecord& sphere, GeomContact* out, u8* flag,
                                     TriangleRecord* triOut, f32* planeDistance) {
    // Each lookup runs only if the one before it succeeded, so a missing link ends as a null part.
    const Sbc* body = hit != nullptr && mpSbcArray != nullptr && hit->mBodyIndex >= 0
                          ? mpSbcArray->body(static_cast<u32>(hit->mBodyIndex))
                          : nullptr;
    const rCollision* mesh = body != nullptr ? body->mpResource : nullptr;
    const SbcMeshPart* part =
        mesh != nullptr && hit->mPartIndex >= 0 ? mesh->part(static_cast<u32>(hit->mPartIndex)) : nullptr;
    // A null hit also stops here, because part is then null and the later conditions, which read
    // hit, are not evaluated.
    if (part == nullptr || hit->mPrimitiveIndex < 0 ||
        static_cast<u32>(hit->mPrimitiveIndex) >= part->mPrimitiveNum)
        return false;
    const SbcPrimitive& prim =
        mesh->mpPrimitives[part->mFirstPrimitive + static_cast<u32>(hit->mPrimitiveIndex)];
    // The corners index the six gathered vertices below, so a value above 5 would read past them.
    if (prim.mFace[1] == SbcPrimitive::kNoSecondFace || prim.mCorner[0] > 5 || prim.mCorner[1] > 5 ||
        prim.mCorner[2] > 5)
        return false;
    const SbcFace* faces[2] = {&mesh->mpFaces[part->mFirstFace + prim.mFace[0]],
                               &mesh->mpFaces[part->mFirstFace + prim.mFace[1]]};
    // The first face fills 0 to 2 and the second 3 to 5, so corner value 4 is the second face's
    // middle vertex.
    Vector3 q[6];
    for (u32 k = 0; k < 2; ++k) {
        for (u32 i = 0; i < 3; ++i) {
            const Vector3& v = mesh->mpVertices[part->mFirstVertex + faces[k]->mVertex[i]];
            q[3 * k + i] = {v.x, v.y, v.z, 0.0f};
        }
    }
    // The first face's normal and plane serve the whole pair, even when the second face is chosen
    // later.
    const Vector3 np{faces[0]->mNormal[0], faces[0]->mNormal[1], faces[0]->mNormal[2], 0.0f};
    const f32 dp = -dot(np, q[0]);
    // The sphere's own position is an offset from pos, so later steps use this sum and the ball
    // built from it.
    const Vector3 c = add(pos, face_sweeps::of(sphere.pos));
    const bool moving = dot(motion, motion) >= face_sweeps::kStaticMotion;
    if (moving && dot(motion, np) > 0.0f)
        return false;
    // Signed distance of the centre from the plane. With normal (0, 1, 0), a plane at height 2 and
    // a centre at height 5, dp is -2 and R is 3.
    const f32 R = dot(np, c) + dp;
    if (-sphere.r > R)
        return false;
    *planeDistance = R;
    const SphereRecord ball{{c.x, c.y, c.z}, sphere.r};
    // Over f1 when beyond the face-choice triangle's first edge.
    auto choose = [&](const Vector3& at) -> u32 {
        // Also stores the chosen face in hit, so hit can change even if a later test returns
        // false.
        const u32 k = getTriangleRegion(q[prim.mCorner[0]], q[prim.mCorner[1]], q[prim.mCorner[2]], at);
        const u32 which = k == 1 ? 1u : 0u;
        hit->mpFace = faces[which];
        hit->mFaceIndex = prim.mFace[which];
        return k;
    };
    auto working = [&](u32 which) {
        return TriangleRecord{q[3 * which], q[3 * which + 1], q[3 * which + 2]};
    };
    TriangleRecord W;
    if (!moving) {
        // Drops the centre onto the plane by its signed distance; the face is chosen from that
        // point.
        const Vector3 Q = sub(c, scale(np, R));
        const u32 k = choose(Q);
        W = working(k == 1 ? 1u : 0u);
        contactTriangleSphere(W, ball, nullptr, out);
        if (out->distance > sphere.r)
            return false;
        *flag = k != 0 ? 1 : 0;
    } else {
        if (!sweepSpherePlane(ball, PlaneRecord{{np.x, np.y, np.z}, dp}, motion, nullptr, out, nullptr))
            return false;
        // The face is chosen from the point where the sphere meets the plane, and has to be stored
        // in hit before hit is asked about its edges.
        const u32 k = choose(out->pos);
        W = working(k == 1 ? 1u : 0u);
        // The face choice used the primitive's own triangle; this places the same point against
        // the chosen face. Code 0, or one above 6, keeps the plane contact as it is.
        const u32 e = getTriangleRegion(W.p0, W.p1, W.p2, out->pos);
        if (e == 0 || e > 6) {
            *flag = 0;
        } else {
            const u32 edge = face_sweeps::edgeOfRegion(e);
            const Vector3& a = face_sweeps::corner(W, edge);
            const Vector3& b = face_sweeps::corner(W, (edge + 1) % 3);
            // Sweeping a sphere against an edge equals sweeping its centre, as a segment, against
            // a capsule of the same radius around that edge.
            if (hit->isEdgeActive(edge)) {
                const SegmentRecord path{c, add(c, motion)};
                const CapsuleRecord around{a, b, sphere.r};
                if (!sweepSegmentCapsule(path, around, nullptr, out, nullptr))
                    return false;
                const Vector3 s = add(np, out->normal);
                *flag = dot(s, s) < face_sweeps::kEpsilon ? 1 : 0;
                // The centre was swept as a point, so the radius is brought back in along the
                // contact normal.
                out->pos = add(out->pos, scale(out->normal, sphere.r));
            } else {
                // The limit is squared: a point 0.02 from the edge gives 0.0004 and counts, one at
                // 0.04 gives 0.0016 and is refused.
                if (sqDistPointSegment(SegmentRecord{a, b}, out->pos, nullptr) >=
                    face_sweeps::kCoveredEdgeSlack)
                    return false;
                *flag = 0;
            }
        }
    }
    *triOut = W;
    return true;
}

bool sCollision::sweepCapsuleFace(const CapsuleRecord& capsule, const TriangleRecord& tri, const Vector3& n,
                                  const Vector3& motion, f32 timeLimit, f32* outTime, GeomContact* out,
                                  u8* flag, bool edge0, bool edge1, bool edge2) {
    const f32 m2 = dot(motion, motion);
    // An overlap counts whichever way the capsule moves; the direction test applies only when
    // there is none. An overlap that yields no contact goes on to the cast.
    if (isHitTriangleCapsule(tri, capsule)) {
        if (contactTriangleCapsule(tri, capsule, nullptr, out)) {
            if (outTime != nullptr)
                *outTime = 0.0f;
            return true;
        }
    } else if (m2 >= face_sweeps::kEpsilon && dot(scale(motion, 1.0f / std::sqrt(m2)), n) > 0.0f) {
        return false;
    }
    // Without motion there is nothing to cast, and the division by the length above is guarded by
    // the same limit.
    if (m2 < face_sweeps::kEpsilon)
        return false;
    DvCollisionGjk gjk(0.75f, 64, 0.001f, 0.001f);
    GeomContact local = face_sweeps::freshContact();
    CapsuleTrianglePair pair(capsule, tri);
    // A capsule moving by motion is, relative to the triangle, the same as the triangle moving by
    // its negative. Only the time is taken from this cast.
    if (!gjk.castPair(pair, scale(motion, -1.0f), &local, nullptr))
        return false;
    // The time is a fraction of the motion: 0.5 with a motion of (0, -4, 0) shifts the capsule by
    // (0, -2, 0).
    const f32 t = local.toi;
    if (t > timeLimit)
        return false;
    const Vector3 shift = scale(motion, t);
    // Receives the distance along the shifted axis to the point nearest the triangle. With a
    // length of 4, a value of 1 puts the centre a quarter of the way from p0.
    f32 s = 0.0f;
    sqDistTriangleSegment(tri, SegmentRecord{add(capsule.p0, shift), add(capsule.p1, shift)}, &s);
    // A capsule without length is its sphere at p0.
    const Vector3 axis = sub(capsule.p1, capsule.p0);
    const f32 len = length(axis);
    const Vector3 centre = len < face_sweeps::kEpsilon ? capsule.p0 : add(capsule.p0, scale(axis, s / len));
    // The ball sits on the unshifted axis, because the sweep below runs it through the whole
    // motion from the start.
    const SphereRecord ball{{centre.x, centre.y, centre.z}, capsule.r};
    if (!sweepSphereMeshTriangle(ball, tri, n, motion, out, edge0, edge1, edge2))
        return false;
    const Vector3 sum = add(n, out->normal);
    *flag = dot(sum, sum) < face_sweeps::kEpsilon ? 1 : 0;
    return true;
}
