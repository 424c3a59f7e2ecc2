#pragma once

#include "engine/core/math/math_types.h"

class DvAllocator;

// One triangle of the expanding polytope. Edge k runs from vertex k to vertex (k + 1) mod 3.
struct EpaFace {
    Float3 n;       // unit normal, (v1 - v0) x (v2 - v0)
    f32 d = 0.0f;   // n . x + d = 0
    Float3 closest; // the plane's point nearest the origin, -d n
    f32 d2 = 0.0f;
    u8 obsolete = 0;
    u8 adjEdge[3] = {}; // the same edge's index in each neighbour
    u16 v[3] = {};
    EpaFace* adj[3] = {};
    u8 outward = 0; // d < 0: the normal points away from the origin
    u16 index = 0;  // place in the face list
};

// The expanding polytope of one EPA run: a vertex store of three index-aligned arrays (Minkowski
// points, supports on A, on B) and a face pool, each one block from the COLLISION allocator, taken
// by takeBlocks and given back by freeBlocks (the destructor gives back what is still held).
class EpaPolytope {
public:
    static constexpr u32 kMaxVertices = 128;
    static constexpr u32 kMaxFaces = 128;
    static constexpr u32 kMaxHorizon = 64;

    struct HorizonEdge {
        EpaFace* face;
        u32 edge;
    };

    explicit EpaPolytope(f32 tolerance) : mTolerance(tolerance) {}
    ~EpaPolytope() { freeBlocks(); }
    EpaPolytope(const EpaPolytope&) = delete;
    EpaPolytope& operator=(const EpaPolytope&) = delete;

    // Both blocks from `allocator` (16-byte aligned); false, holding none, when either fails.
    bool takeBlocks(DvAllocator* allocator);
    void freeBlocks();

    // Appends at the vertex count without a capacity check (callers stay below 128).
    void pushVertex(const Vector3& w, const Vector3& a, const Vector3& b);
    // A face over vertices i, j, k appended to the face list, from the pool while it lasts, then the
    // free list (last in, first out); null when its normal is degenerate or no record is left.
    EpaFace* addFace(u16 i, u16 j, u16 k);
    // Retires obsolete faces on the way; the index of the live face nearest the origin (the first
    // on ties), 0 for an empty list.
    u32 findClosestFace();
    // Takes the face at `index` out of the list (the last takes its place), marks it obsolete and
    // frees it.
    void removeFace(u32 index);
    // Walks the faces visible from w from F's neighbour across edge e: visible faces become
    // obsolete, the edges of the faces that are not go to the horizon list in walk order. False
    // when the walk or the horizon list would pass 64 entries (the walk then stops there).
    bool findHorizon(EpaFace* start, u32 edge, const Vector3& w);

    Vector3* mW = nullptr;
    Vector3* mA = nullptr;
    Vector3* mB = nullptr;
    u16 mVertexCount = 0;
    EpaFace* mPool = nullptr;
    u32 mPoolUsed = 0;
    EpaFace* mFaces[kMaxFaces] = {};
    u16 mFaceCount = 0;
    EpaFace* mFree[kMaxFaces] = {};
    s32 mFreeCount = 0;
    HorizonEdge mHorizon[kMaxHorizon] = {};
    u32 mHorizonCount = 0;
    f32 mTolerance;

private:
    DvAllocator* mpAllocator = nullptr;
};

// Whether p and the origin lie strictly on the same side of the plane through a, b, c.
bool isOriginOnSameSide(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);
// Whether the origin lies strictly inside the tetrahedron.
bool isPointInTetrahedron(const Vector3& q0, const Vector3& q1, const Vector3& q2, const Vector3& q3);
