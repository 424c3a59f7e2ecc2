#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"

class DvGeomConvex;
struct GeomContact;
struct AabbRecord;
struct ObbRecord;
struct TriangleRecord;

// Every support pair widens the Minkowski difference by this along the search direction: twice the
// default shape margin, whatever the shapes' own margins.
inline constexpr f32 kGjkWidening = 0.08f;

// The GJK simplex of a convex pair's Minkowski difference A - B and the state object that carries
// it with the solver's settings. The W, A and B arrays stay index-aligned: moving or dropping a
// vertex moves or drops the same entries of all three. Plain memory, built on the caller's stack;
// one query's thread.
struct alignas(16) GjkSimplex {
    static constexpr f32 kDefaultTolerance = 0.001f;

    u32 mCount = 0;
    Vector3 mW[6];
    Vector3 mA[6];
    Vector3 mB[6];
    Vector3 mSpare[2];
    Vector3 mClosest;
    Vector3 mLast;
    u8 mConverged = 0;
    u8 mChanged = 1;
    f32 mTolerance = kDefaultTolerance;

    GjkSimplex() { reset(); }

    // No vertices, closest vector zero, last point FLT_MAX, converged clear, changed set, tolerance
    // 0.001.
    void reset();
    // Records w as the last point and sets the changed flag; refuses (false, nothing stored) a w
    // that repeats the simplex within the tolerance: one vertex, each axis within it (inclusive);
    // two, squared distance to the segment below it; three, distance to the plane below it.
    bool addVertex(const Vector3& w, const Vector3& a, const Vector3& b);
    // Two vertices: keeps the feature of the segment nearest the origin; v that nearest point.
    void solveSegment(Vector3& v);
    // Three vertices: the same for the triangle.
    void solveTriangle(Vector3& v);
    enum class Status { Ok, Empty };
    // v the point of the simplex nearest the origin (zero when a tetrahedron encloses it), the
    // simplex reduced to that point's feature; v is kept as the closest vector and the converged
    // flag set. Empty, with nothing changed, for no vertex or more than four.
    Status updateClosest(Vector3& v);
    // 1, with v the nearest point of the faces that see the origin and the simplex reduced to that
    // point's feature; 0, with nothing written, when the origin is enclosed.
    u32 solveTetrahedron(Vector3& v, const Vector3& w0, const Vector3& w1, const Vector3& w2,
                         const Vector3& w3);
    // The witness points of the supports (each side shifted by its offset), and pointB - pointA,
    // pointA - pointB.
    void computeClosestPoints(Vector3& pointA, Vector3& pointB, Vector3& towardsB, Vector3& towardsA,
                              const Vector3& offsetA, const Vector3& offsetB) const;

private:
    // Keeps the vertices at `index` (in that order) at the front.
    void keep(const u32* index, u32 count);
};

// The point of the triangle abc nearest the origin, with its region code: 0 face, 1 edge a-b,
// 2 edge a-c, 3 vertex a, 4 edge b-c, 5 vertex b, 6 vertex c.
Vector3 closestPointOnTriangle(const Vector3& a, const Vector3& b, const Vector3& c, u32& code);

// The GJK state of one pair query: the simplex and the solver's settings. Registered (COLLISION);
// usually built on the stack.
class DvCollisionGjk : public DvObject {
    DV_DECLARE_CLASS(DvCollisionGjk)
public:
    static constexpr f32 kCastEpsilon = 0.002f;
    static constexpr u32 kLoopLimit = 64;
    static constexpr f32 kEpaTolerance = 0.001f;
    static constexpr f32 kSimplexTolerance = 0.001f;
    // The capsule sweeps' coarse cast: it stops once the closest vector is shorter than about 0.87.
    static constexpr f32 kCapsuleCastEpsilon = 0.75f;

    DvCollisionGjk() : DvCollisionGjk(kCastEpsilon, kLoopLimit, kEpaTolerance, kSimplexTolerance) {}
    // The simplex keeps its own tolerance of 0.001; `simplexTolerance` is for the simplices casts
    // build for themselves.
    DvCollisionGjk(f32 castEpsilon, u32 loopLimit, f32 epaTolerance, f32 simplexTolerance);
    ~DvCollisionGjk() override = default;

    // A new object from the class's allocator with the default settings; null without memory.
    static DvCollisionGjk* create();

    // Whether the widened shapes overlap; with a record wanted, the EPA depth (both distances the
    // same negative value, A's normal towards B, toi 0, bFind true) or, apart, the witness points
    // with their gap (bFind false). Where EPA cannot measure they still overlap: raw shapes apart
    // by less than the widening get their gap and nearest points (bFind true); overlapping ones a
    // second EPA from a start of its own (supports spread over the sphere, else the portal of the
    // MPR refinement about the origin), else the portal's or the final simplex's nearest face, else
    // the line of the centres, each then measured as the separation along the best axis at hand
    // (its own normal, the last polytope face's, the simplex's faces'). Uses
    // the embedded simplex, so one call at a time. The pair forms are defined in
    // gjk_epa.h; the OBB and AABB against a triangle take the box as A.
    bool gjkIntersect(DvGeomConvex* a, DvGeomConvex* b, GeomContact* forA, GeomContact* forB);
    bool gjkIntersect(const ObbRecord& box, const TriangleRecord& tri, GeomContact* forBox,
                      GeomContact* forTriangle);
    bool gjkIntersect(const AabbRecord& box, const TriangleRecord& tri, GeomContact* forBox,
                      GeomContact* forTriangle);

    // The GJK ray cast (gjk_casts.h): whether lambda ray, 0 <= lambda <= 1, meets the widened A - B
    // of the pair. A ray with |ray|^2 below the cast tolerance runs along the unit X axis. False
    // writes nothing; a hit gives A pos 0, the unit normal at the last advance (zero when lambda never
    // advanced), distance 0, toi lambda, bFind true; B the same with the normal negated. `simplex`
    // is reset at the start (its tolerance kept).
    template <class Pair>
    bool castRay(Pair& pair, const Vector3& ray, GjkSimplex& simplex, GeomContact* forA, GeomContact* forB);
    // castRay on a fresh simplex with the simplex tolerance; the embedded one is untouched.
    template <class Pair> bool castPair(Pair& pair, const Vector3& ray, GeomContact* forA, GeomContact* forB);

    // A moves by `motion` against the resting B. toi is a fraction of the motion, not a length.
    // Missed: false, records pos 0, normal 0, distance 0, toi 1, bFind false. Touching at the start:
    // with `intersectAtStart` true and gjkIntersect's records whatever it answers, otherwise true
    // with the cast's records. A hit at lambda > 0: the witness points (A moved to the hit), the
    // cast's normals, distance 0 (the shapes are up to 0.08 apart there), toi lambda.
    bool gjkSweep(DvGeomConvex* a, DvGeomConvex* b, const Vector3& motion, GeomContact* forA,
                  GeomContact* forB, bool intersectAtStart);
    bool gjkSweep(const ObbRecord& box, const TriangleRecord& tri, const Vector3& motion, GeomContact* forBox,
                  GeomContact* forTriangle, bool intersectAtStart);
    bool gjkSweep(const AabbRecord& box, const TriangleRecord& tri, const Vector3& motion,
                  GeomContact* forBox, GeomContact* forTriangle, bool intersectAtStart);
    // Both move during the step: the ray is motionB - motionA; touching at the start answers with
    // gjkIntersect's result; the witness points move each shape by its own motion times lambda.
    bool gjkSweepBoth(DvGeomConvex* a, DvGeomConvex* b, const Vector3& motionA, const Vector3& motionB,
                      GeomContact* forA, GeomContact* forB);

    GjkSimplex mSimplex;
    u32 mLoopLimit;
    f32 mCastEpsilon;
    f32 mEpaTolerance;
    f32 mSimplexTolerance;
    u32 mReserved[2] = {0, 0};
    Vector3 mDefaultAxis{0.0f, 0.0f, 1.0f, 0.0f};
};
