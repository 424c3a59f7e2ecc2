#pragma once

// The query descriptors, the query visitor the scene traversal calls back through, and the segment
// query's callbacks.

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/sweep_face_names.h"
#include "engine/geometry/geom_contact.h"

struct CellQuad;

// Position, motion, parameters and the record of the nearest hit of one query. Built on the
// querying thread's stack and used by that thread alone.
class sCollision::ScrCollisionInfoBase : public DvObject {
    DV_DECLARE_CLASS(ScrCollisionInfoBase)
public:
    ScrCollisionInfoBase();
    ScrCollisionInfoBase(const Vector3& start, const Vector3& motion);

    Vector3 mPos;
    Vector3 mTestPos;
    Vector3 mHitTestPos;
    Vector3* mpTestPos = nullptr;
    Vector3 mMove;
    Vector3 mTestMove;
    Vector3 mHitTestMove;
    Vector3* mpTestMove = nullptr;
    SbcInfo mHit;
    Param* mpParam = nullptr;
    u8 mFlgHit = 0;
};

// Adds the query shape, its body-space copy and the shape's own box.
class sCollision::ScrCollisionInfo : public sCollision::ScrCollisionInfoBase {
    DV_DECLARE_CLASS(ScrCollisionInfo)
public:
    ScrCollisionInfo() = default;
    ScrCollisionInfo(const Vector3& start, const Vector3& motion) : ScrCollisionInfoBase(start, motion) {}

    void setShapes(DvGeometry* shape, DvGeometry* workShape) {
        mpShape = shape;
        mpWorkShape = workShape;
    }

    DvGeometry* mpShape = nullptr;
    DvGeometry* mpWorkShape = nullptr;
    DvGeometry* mpTestShape = nullptr;
    Vector3 mEndPos;
    Vector3 mShapeBoxMin;
    Vector3 mShapeBoxMax;
    Vector3 mShapeExtent;
    // Segment queries: the unit direction, and the length in x, y and z; world space.
    Vector3 mSegDir;
    Vector3 mSegLength;
    // Segment queries, the rest: p1 - p0 in world and body space, the body-space direction and
    // length, the pointers at whichever space the body under test uses, the travel of a dynamic
    // part's hit, and the flags.
    Vector3 mSegVector;
    Vector3 mSegVectorBody;
    Vector3 mSegDirBody;
    Vector3 mSegLengthBody;
    const Vector3* mpSegVector = &mSegVector;
    const Vector3* mpSegDir = &mSegDir;
    const Vector3* mpSegLength = &mSegLength;
    f32 mHitTravel = 0.0f;
    u8 mFlgDynamicPartHit = 0;
    u8 mFlgTwoSided = 0;
};

// Adds the nearest hit's point, normal, plane, time and depth.
class sCollision::ScrCollisionInfoFind : public sCollision::ScrCollisionInfo {
    DV_DECLARE_CLASS(ScrCollisionInfoFind)
public:
    ScrCollisionInfoFind() : ScrCollisionInfoFind({}, {}, nullptr, nullptr, nullptr) {}
    ScrCollisionInfoFind(const Vector3& start, const Vector3& motion, DvGeometry* shape,
                         DvGeometry* workShape, TriangleInfo* result);

    // The box the body-space shape sweeps over the body-space motion: sphere and capsule only,
    // any other kind leaves `out` as it is.
    void getSweptBox(AabbRecord* out) const;
    // The recorded normal in world space: turned and normalised for a movable hit, else as stored.
    void getWorldHitNormal(Vector3* out, const SbcInfo& hit) const;

    Vector3 mNearestPoint;
    Vector3 mNearestNormal;
    alignas(16) f32 mNearestPlane[4] = {};
    f32 mNearestTime;
    f32 mNearestDepth;
    TriangleInfo* mpResult;
};

// Adds the nearest cast contact and the skin distance.
class sCollision::ScrCollisionInfoCastConvex : public sCollision::ScrCollisionInfoFind {
    DV_DECLARE_CLASS(ScrCollisionInfoCastConvex)
public:
    ScrCollisionInfoCastConvex();
    ScrCollisionInfoCastConvex(const Vector3& start, const Vector3& motion, DvGeometry* shape,
                               DvGeometry* workShape, TriangleInfo* result, f32 skin);

    // The per-pass state back: nearest time, depth and contact toi FLT_MAX, the flags 0. The
    // contact distance, the records and the positions stay.
    void reset();

    GeomContact mContact;
    f32 mSkin = 0.0f;
    u8 mFlgEdge = 0;
    u8 mFlgRecorded = 0;
    u8 mFlgBehind = 0;
};

// Adds the probe of the parameters and its two nearest hits, the probe hit and the reach hit; the
// adjust-position driver moves the shape with it.
class sCollision::ScrCollisionInfoAdjustPosition : public sCollision::ScrCollisionInfoCastConvex {
    DV_DECLARE_CLASS(ScrCollisionInfoAdjustPosition)
public:
    ScrCollisionInfoAdjustPosition()
        : ScrCollisionInfoAdjustPosition({}, {}, nullptr, nullptr, nullptr, 0.0f, 0) {}
    ScrCollisionInfoAdjustPosition(const Vector3& start, const Vector3& motion, DvGeometry* shape,
                                   DvGeometry* workShape, TriangleInfo* result, f32 skin, u8 option);

    // The probe carried into the body under test (a transformed body's world-to-local matrix, or
    // world space), the box to walk grown to hold it. Return 0.
    s32 prepareSegmentProbeLocal(AabbRecord* box, const Matrix44& worldToLocal);
    s32 prepareSegmentProbeWorld(AabbRecord* box);
    s32 prepareSphereProbeLocal(AabbRecord* box, const Matrix44& worldToLocal);
    s32 prepareSphereProbeWorld(AabbRecord* box);
    bool hasSphereProbe() const;
    const f32* getParamSphere() const;
    const Vector3* getParamSphereMove() const;
    // The probe against one candidate after the cast's own test: the hit kind of a new probe hit,
    // else 0. The element's record is mHit, which the cast test has just set to it.
    u32 testTriangleShape(SbcInfo* hit);
    u32 testTriangleSweptSphere(SbcInfo* hit);
    u32 testGeometry(DvGeometry* element);
    // The reach segment against the triangle: the kind of a new reach hit, else 0.
    u32 testTriangleReach(SbcInfo* hit);
    bool getReachSegment(Vector3 out[2]) const;
    // The probe and reach hits found in this pass into world space.
    void convertProbeHits();
    // One-sided: a segment running from behind the face, or along it, misses.
    static bool intersectSegmentTriangle(const Vector3 segment[2], const TriangleRecord& tri,
                                         const Vector3& n, GeomContact* out);

    u8 mDriverOption;
    Vector3 mTestProbeSegment[2];
    Vector3* mpTestProbeSegment = nullptr;
    Vector3 mTestProbeSphere; // radius in w
    Vector3 mTestProbeSphereMove;
    Vector3* mpTestProbeSphere = nullptr;
    Vector3* mpTestProbeSphereMove = nullptr;
    u32 mProbeHitKind = 0;
    Vector3 mProbeHitNormal;
    f32 mProbeHitTime;
    u8 mFlgProbeHitFresh = 0;
    u32 mReachHitKind = 0;
    Vector3 mReachHitNormal;
    f32 mReachHitTime;
    u8 mFlgReachHitFresh = 0;
    // The driver's own: the wall plane (normal, d) of an earlier climb response, and the landed flag,
    // while set every floor response stops the motion.
    u8 mFlgDriverWall = 0;
    Vector3 mDriverWallNormal;
    u8 mFlgDriverSecond = 0;
    // Declared in this order so the reach record goes first.
    SbcInfo mProbeHit;
    SbcInfo mReachHit;
};

// One entry of an area query's hit list; the caller allocates the array.
struct AreaHitRecord {
    s32 mFaceIndex = -1; // in the whole mesh for a static-body face, else -1
    Vector3 mTriangle[3];
    alignas(16) sCollision::SbcInfo mHit;
};

// The parameters of getAreaTriangles: a Param followed by the normal filter.
struct AreaTriangleParam : public sCollision::Param {
    u8 mFlgNormalFilter = 0;
    alignas(16) Vector3 mFilterDir;
    f32 mFilterLimit = 0.0f;
};

// Adds the output of an area query and its normal filter.
class sCollision::ScrCollisionInfoGetAreaPoly : public sCollision::ScrCollisionInfo {
    DV_DECLARE_CLASS(ScrCollisionInfoGetAreaPoly)
public:
    ScrCollisionInfoGetAreaPoly()
        : ScrCollisionInfoGetAreaPoly({}, {}, nullptr, nullptr, 0, false, {}, 0.0f) {}
    ScrCollisionInfoGetAreaPoly(const Vector3& start, const Vector3& motion, DvGeometry* shape,
                                DvGeometry* workShape, u32 capacity, bool normalFilter,
                                const Vector3& filterDir, f32 filterLimit);

    AreaHitRecord* mpAreaTriangles = nullptr;
    Vector3* mpAreaVertices = nullptr; // three a triangle
    u32 mAreaCapacity;
    u32 mAreaCount = 0;
    u32 mFlgAreaNormalFilter;
    Vector3 mAreaFilterDir;
    f32 mAreaFilterLimit;
    // A box query shape in a transformed body's space.
    DvGeomOBB mAreaWorkBox;
};

// Registered kinds with no fields of their own.
class sCollision::ScrCollisionInfoOriginal : public sCollision::ScrCollisionInfo {
    DV_DECLARE_CLASS(ScrCollisionInfoOriginal)
public:
    ScrCollisionInfoOriginal() = default;
};
class sCollision::ScrCollisionInfoPreTraverse : public sCollision::ScrCollisionInfo {
    DV_DECLARE_CLASS(ScrCollisionInfoPreTraverse)
public:
    ScrCollisionInfoPreTraverse() = default;
};
class sCollision::ScrCollisionInfoFind4 : public sCollision::ScrCollisionInfoBase {
    DV_DECLARE_CLASS(ScrCollisionInfoFind4)
public:
    ScrCollisionInfoFind4() = default;
    Vector3 mSpare[6];
};

// What a traversal calls for the bodies, primitives and cells it meets. Built on the caller's
// stack for one query; the receiver is the object every slot is called with first.
class sCollision::QueryVisitor {
public:
    using Descriptor = ScrCollisionInfo;
    using PairCandidate = s32 (*)(void* receiver, SbcInfo* hit, Descriptor* d);
    using Candidate = s32 (*)(void* receiver, SbcInfo* hit, Descriptor* d);
    using BodyBegin = s32 (*)(void* receiver, DvGeometry* boxOut, SbcInfo* body, Descriptor* d);
    using ScrollUnit = bool (*)(void* receiver, sCollision* system, QueryVisitor* v,
                                uScrollCollisionGeometry* unit, Descriptor* d);
    using CellPair = s32 (*)(void* receiver, QueryVisitor* v, Descriptor* d);

    struct Entry {
        PairCandidate testMeshQuad = nullptr;
        Candidate testTriangle = nullptr;
        BodyBegin enterBody = nullptr;
        BodyBegin enterWorld = nullptr;
        ScrollUnit testDynamicBody = nullptr;
        CellPair testHeightCell = nullptr;
    };

    QueryVisitor();

    const Entry& entry() const { return mEntry[mCurrentIndex < 3 ? mCurrentIndex : 0]; }

    void* mpReceiver = nullptr;
    Entry mEntry[3];
    u32 mSetupIndex = 0;
    u32 mCurrentIndex = 0;
    DvGeomAABB mQueryBox;
    DvGeometry* mpQueryShape = nullptr;
    Descriptor* mpDescriptor = nullptr;
    Param* mpParam = nullptr;
    Sbc* mpCurrentSbc = nullptr;
    uDynamicSbc* mpCurrentDynamic = nullptr;
    SbcInfo* mpCurrentHit = nullptr;
    u32 mPartIndex = 0;
    u32 mSectionIndex = 0;
    u8 mFlgAltShape = 0;
    DvGeometry* mpContainerShape = nullptr;
    DvGeometry* mpPartShape = nullptr;
    // When set, the height fields are walked with this shape instead: a segment cast's segment, whose
    // cell test accepts only points inside the cells it crosses.
    DvGeometry* mpCellShape = nullptr;
    const void* mpCachedCandidates = nullptr;
    const SbcInfo* mpCachedHit = nullptr;
    u8 mFlgFirstHit = 0;
    u32 mThreadSlot = 0;
    // The record of the cell being visited; the traversal points it at its own.
    SbcInfo mCellHit;
};

namespace scene_requery {
// requeryCandidates over a list naming only static-body faces in world space, run through the row's
// world begin step and candidate slots without a visitor: the same faces tested in the same order.
// The row's begin step must write the swept box into the box it is given (the sphere's and the
// capsule's do): the faces' boxes meet that. The descriptor carries the parameters. False when the
// list overflowed or names a height-field cell, a scroll unit or a face of a body or part with a
// matrix: the descriptor may then be half written, and the caller walks the list again with a
// visitor and a fresh descriptor.
bool requeryWorldFaces(sCollision& system, sCollision::ScrCollisionInfo* d, const CollisionPoolBlock& list,
                       const sCollision::QueryVisitor::Entry& row);
// A row's candidate test of a listed one-face primitive from what the names read of it once; the
// same result as the row's candidate slot given the face's record.
using ListedFaceTest = s32 (*)(void* receiver, const SweepFaceNames::Face& face,
                               sCollision::ScrCollisionInfo* d);
// The same walk with the faces' names kept in `names` (made on its first use for the list; null:
// looked up each time). With `listed`, a one-face primitive is tested by it while the parameters
// have no filter, instead of through the row's candidate slot.
bool requeryWorldFaces(sCollision& system, sCollision::ScrCollisionInfo* d, const CollisionPoolBlock& list,
                       const sCollision::QueryVisitor::Entry& row, SweepFaceNames* names,
                       ListedFaceTest listed = nullptr);
// What the re-query of a listed static-body face checks (scene_query.cpp), for a cast that walks a
// list itself: the body filter; the face's body, part and matrices named in `hit` as the traversal
// names them (null when the record names no face); the box of a primitive's faces in body space.
bool bodyAdmitted(const sCollision::Sbc* body, const sCollision::Param& param);
const SbcMeshPart* listedFacePart(const sCollision& system, const sCollision::SbcInfoBase& ids,
                                  sCollision::Sbc** body, sCollision::SbcInfo* hit);
bool primitiveFaceBox(const rCollision& mesh, const SbcMeshPart& part, const SbcPrimitive& prim,
                      AabbRecord* out);
} // namespace scene_requery

// The segment query's callbacks; each returns 1 when it replaced the nearest hit.
namespace segment_query {
s32 segmentEnterWorld(void* receiver, DvGeometry* boxOut, sCollision::SbcInfo* body,
                      sCollision::ScrCollisionInfo* d);
s32 segmentEnterBody(void* receiver, DvGeometry* boxOut, sCollision::SbcInfo* body,
                     sCollision::ScrCollisionInfo* d);
s32 segmentTestMeshQuad(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 segmentTestMeshQuadTwoSided(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 segmentTestTriangle(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 segmentTestTriangleTwoSided(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 segmentTestTriangleEdges(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 segmentTestTriangleEdgesTwoSided(void* receiver, sCollision::SbcInfo* hit,
                                     sCollision::ScrCollisionInfo* d);
s32 segmentTestHeightCell(void* receiver, sCollision::QueryVisitor* v, sCollision::ScrCollisionInfo* d);
// A scroll-collision unit: its entries through segmentTestDynamicPart; true when one was recorded.
bool segmentTestDynamicBody(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                            uScrollCollisionGeometry* unit, sCollision::ScrCollisionInfo* d);
// One entry's shape swept by the segment; 1 when strictly nearer than the recorded hit.
s32 segmentTestDynamicPart(void* receiver, sCollision::QueryVisitor* v, sCollision::SbcInfo* hit,
                           DvGeometry* partShape, sCollision::ScrCollisionInfo* d,
                           uScrollCollisionGeometry* unit, s32 index);
} // namespace segment_query

// The area queries' routines and callbacks. A routine builds the two local copies of the query
// shape, walks the box of the caller's shape grown by 1.0 and returns the entries written.
namespace area_query {
using Descriptor = sCollision::ScrCollisionInfoGetAreaPoly;
using Collector = sCollision::QueryVisitor::Candidate;
s32 queryAreaSegment(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c);
s32 queryAreaSphere(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c);
s32 queryAreaCapsule(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c);
s32 queryAreaBox(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p, Collector c);
s32 queryAreaOrientedBox(sCollision& system, DvGeometry* shape, Descriptor* d, sCollision::Param* p,
                         Collector c);
// 1 when the candidate was appended.
s32 collectAreaHit(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
s32 collectAreaTriangle(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d);
// The test shape and the box to walk for the body the record names; 0.
s32 enterBodySpace(void* receiver, DvGeometry* boxOut, sCollision::SbcInfo* body,
                   sCollision::ScrCollisionInfo* d);
s32 enterWorldSpace(void* receiver, DvGeometry* boxOut, sCollision::SbcInfo* body,
                    sCollision::ScrCollisionInfo* d);
// A scroll-collision unit's entries through visitScrollGeometryEntry; true when one was collected.
bool visitScrollGeometryUnit(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                             uScrollCollisionGeometry* unit, sCollision::ScrCollisionInfo* d);
// The query's candidate callback for the entry; its result.
s32 visitScrollGeometryEntry(void* receiver, sCollision::QueryVisitor* v, sCollision::SbcInfo* hit,
                             DvGeometry* entryShape, sCollision::ScrCollisionInfo* d,
                             uScrollCollisionGeometry* unit, s32 index);
// Refused: a triangle with an edge, an angle or an area too small to have a normal.
bool isDegenerateTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
} // namespace area_query
