/*
 * Keeps the vertices and triangular faces of a polytope that grows around the origin, each face
 * storing its plane and its squared distance from the origin. findClosestFace picks the face to
 * expand and sweeps out obsolete ones, while findHorizon marks the faces a new point sees and
 * collects the edges bordering them. Faces come from a fixed pool and are recycled through a free
 * list, so takeBlocks must succeed before vertices or faces are added.
 */
#include "engine/geometry/epa_polytope.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/geometry/geometry_tolerances.h"

#include <cmath>
#include <new>

bool EpaPolytope::takeBlocks(DvAllocator* allocator) {
    void* vertices = allocator->allocate(static_cast<u32>(3 * kMaxVertices * sizeof(Vector3)), 16);
    void* faces = allocator->allocate(static_cast<u32>(kMaxFaces * sizeof(EpaFace)), 16);
    if (!vertices || !faces) {
        allocator->free(vertices);
        allocator->free(faces);
        return false;
    }
    mpAllocator = allocator;
    // One block holds three runs of kMaxVertices each, so freeBlocks frees mW alone and never mA
    // or mB.
    mW = static_cast<Vector3*>(vertices);
    mA = mW + kMaxVertices;
    mB = mA + kMaxVertices;
    mPool = static_cast<EpaFace*>(faces);
    return true;
}

void EpaPolytope::freeBlocks() {
    if (!mpAllocator)
        return;
    mpAllocator->free(mW);
    mpAllocator->free(mPool);
    mpAllocator = nullptr;
    mW = mA = mB = nullptr;
    mPool = nullptr;
}

// The three arrays share an index. There is no bounds check, so the caller must keep the count
// below kMaxVertices.
void EpaPolytope::pushVertex(const Vector3& w, const Vector3& a, const Vector3& b) {
    mW[mVertexCount] = {w.x, w.y, w.z, 0.0f};
    mA[mVertexCount] = {a.x, a.y, a.z, 0.0f};
    mB[mVertexCount] = {b.x, b.y, b.z, 0.0f};
    ++mVertexCount;
}

EpaFace* EpaPolytope::addFace(u16 i, u16 j, u16 k) {
    const Vector3 raw = cross(sub(mW[j], mW[i]), sub(mW[k], mW[i]));
    const f32 l2 = dot(raw, raw);
    // Rejects slivers before a pool entry is taken and before the division by the length below.
    if (l2 < geom_tol::kEpsilon)
        return nullptr;
    EpaFace* face = nullptr;
    if (mPoolUsed < kMaxFaces)
        face = new (&mPool[mPoolUsed++]) EpaFace();
    else if (mFreeCount > 0)
        face = new (mFree[--mFreeCount]) EpaFace();
    else
        return nullptr;
    const Vector3 n = scale(raw, 1.0f / std::sqrt(l2));
    face->n = {n.x, n.y, n.z};
    // The plane is n·x + d = 0. For (0,0,2), (1,0,2), (0,1,2): n = (0,0,1), d = -2, closest =
    // (0,0,2), d2 = 4, and outward is 1 because the normal points away from the origin.
    face->d = -dot(n, mW[i]);
    face->closest = {-face->d * n.x, -face->d * n.y, -face->d * n.z};
    face->d2 = face->d * face->d;
    face->outward = face->d < 0.0f ? 1 : 0;
    face->v[0] = i, face->v[1] = j, face->v[2] = k;
    face->index = mFaceCount;
    mFaces[mFaceCount++] = face;
    return face;
}

u32 EpaPolytope::findClosestFace() {
    u32 best = 0;
    f32 bestD2 = 0.0f;
    bool found = false;
    // Removal moves the last face into slot i, so i stays put and the moved face is examined next.
    // With no live face left the result is 0, the same as for a face at index 0.
    for (u32 i = 0; i < mFaceCount;) {
        EpaFace* face = mFaces[i];
        if (face->obsolete) {
            mFree[mFreeCount++] = face;
            mFaces[i] = mFaces[--mFaceCount];
            mFaces[i]->index = static_cast<u16>(i);
            continue;
        }
        if (!found || face->d2 < bestD2) {
            found = true;
            best = i;
            bestD2 = face->d2;
        }
        ++i;
    }
    return best;
}

void EpaPolytope::removeFace(u32 index) {
    EpaFace* face = mFaces[index];
    mFaces[index] = mFaces[--mFaceCount];
    mFaces[index]->index = static_cast<u16>(index);
    face->obsolete = 1;
    mFree[mFreeCount++] = face;
}

// Depth-first from the neighbour across one edge of `start`. Horizon edges are appended without
// resetting the count, so calls for several edges build one list. On false, faces already marked
// stay obsolete.
bool EpaPolytope::findHorizon(EpaFace* start, u32 edge, const Vector3& w) {
    HorizonEdge stack[kMaxHorizon];
    u32 depth = 0;
    stack[depth++] = {start->adj[edge], start->adjEdge[edge]};
    while (depth > 0) {
        const HorizonEdge top = stack[--depth];
        EpaFace* g = top.face;
        if (!g || g->obsolete)
            continue;
        const f32 x = g->n.x * w.x + g->n.y * w.y + g->n.z * w.z + g->d;
        // The sign test flips for inward normals; a point exactly in the plane counts as visible.
        const bool visible = g->outward ? x >= 0.0f : x <= 0.0f;
        if (!visible) {
            if (mHorizonCount == kMaxHorizon)
                return false;
            mHorizon[mHorizonCount++] = {g, top.edge};
            continue;
        }
        g->obsolete = 1;
        if (depth + 2 > kMaxHorizon)
            return false;
        // The edge after the entry edge is pushed last and so followed first, which visits the
        // border in order around the hole.
        const u32 e2 = (top.edge + 2) % 3, e1 = (top.edge + 1) % 3;
        stack[depth++] = {g->adj[e2], g->adjEdge[e2]};
        stack[depth++] = {g->adj[e1], g->adjEdge[e1]};
    }
    return true;
}

// Multiplies the signed distances of p and the origin from plane abc. Strictly positive is
// required, so either one lying in the plane gives false.
bool isOriginOnSameSide(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p) {
    const Vector3 n = normalised(cross(sub(b, a), sub(c, a)));
    return dot(sub(p, a), n) * dot(scale(a, -1.0f), n) > 0.0f;
}

// The point tested is the origin: it must lie on the same side of each face as the opposite
// vertex. On a face counts as outside.
bool isPointInTetrahedron(const Vector3& q0, const Vector3& q1, const Vector3& q2, const Vector3& q3) {
    return isOriginOnSameSide(q0, q1, q2, q3) && isOriginOnSameSide(q0, q2, q3, q1) &&
           isOriginOnSameSide(q0, q3, q1, q2) && isOriginOnSameSide(q1, q2, q3, q0);
}
