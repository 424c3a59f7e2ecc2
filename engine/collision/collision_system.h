#pragma once

#include "engine/app/shell/system.h"
#include "engine/collision/reserve_queue.h"
#include "engine/collision/scroll_filters.h"
#include "engine/core/containers/dv_array.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "port/sys/sync.h"

#include <atomic>
#include <mutex>

class cResource;
class rCollisionHeightField;
struct CollisionPoolBlock;
struct SegmentFaceCache;
struct SweepFaceNames;
struct SweptMeshFace;
struct AreaHitRecord;
struct AreaTriangleParam;

// The engine's collision world. At most one lives at a time, reached through spInstance; every
// user does nothing while it is null. Per-thread state has one entry per work slot
// (getCollisionThreadIndex), touched only by the thread of that slot.
class uScrollCollisionGeometry;
class uDynamicSbc;
class rCollision;

class sCollision : public cSystem {
    DV_DECLARE_CLASS(sCollision)
public:
    // The query settings a user keeps a copy of (collision_param.h).
    class Param;
    class SbcInfoBase;
    class SbcInfo;
    class TriangleInfo;
    class SbcLockInfo;
    // The query descriptors and the visitor of the scene traversal (scene_query.h).
    class ScrCollisionInfoBase;
    class ScrCollisionInfo;
    class ScrCollisionInfoFind;
    class ScrCollisionInfoCastConvex;
    class ScrCollisionInfoAdjustPosition;
    class ScrCollisionInfoGetAreaPoly;
    class ScrCollisionInfoOriginal;
    class ScrCollisionInfoPreTraverse;
    class ScrCollisionInfoFind4;
    class QueryVisitor;
    using Traversal = s32 (sCollision::*)(DvGeometry* shape, QueryVisitor* visitor);

    static constexpr u32 kSlotCount = kCollisionWorkSlotCount;
    static constexpr u32 kScratchCopies = 6;
    static constexpr u32 kScratchShapes = kScratchCopies * kSlotCount; // 246
    static constexpr u32 kTreeGroups = 32;
    static constexpr u32 kTreeSets = 5;
    static constexpr u32 kPoolBytes = 0x20000;
    static constexpr u32 kPoolBlockSize = 832; // 16 records of 52 bytes
    static constexpr f32 kSegmentLengthLimit = 3000.0f * 3000.0f;

    // The start-up values the constructor sizes its reserves from.
    class cSystemInitializeParam : public DvObject {
        DV_DECLARE_CLASS(cSystemInitializeParam)
    public:
        cSystemInitializeParam();

        // Row `set` (0-4), entry `group`; 0 for a group of 32 or more.
        u32 getTreeReserve(u32 set, u32 group) const {
            return set < kTreeSets && group < kTreeGroups ? mTreeNodeReserve[set][group] : 0;
        }
        u32 getTreeNodeReserve(u32 group) const { return getTreeReserve(0, group); }
        u32 getTreeNodeReserve1(u32 group) const { return getTreeReserve(1, group); }
        u32 getTreeNodeReserve2(u32 group) const { return getTreeReserve(2, group); }
        u32 getTreeNodeReserve3(u32 group) const { return getTreeReserve(3, group); }
        u32 getTreeNodeReserve4(u32 group) const { return getTreeReserve(4, group); }

        u32 mSystemValue = 256;
        u32 mTreeNodeReserve[kTreeSets][kTreeGroups];
        u32 mMoveReserveNum = 0;
        u32 mMoveResetReserveNum = 0;
        u32 mRegistReserveNum = 0;
        u32 mReleaseReserveNum = 0;
        u32 mMoveReserveAllNum = 0;
        u32 mMoveResetReserveAllNum = 0;
        u32 mColliderGroupNum = 8;
    };

    // Fixed blocks cut from one storage block, handed out as runs of consecutive blocks, first fit.
    // A run table beside the storage holds, at each run's first block, its length, whether it is held
    // and the bytes its holder has not used yet; entry mBlockNum stays zero and ends the table.
    class BlockPool {
    public:
        struct RunEntry {
            u32 blockNum;
            u16 inUse;
            u16 spareBytes;
        };

        BlockPool() = default;
        ~BlockPool();
        BlockPool(const BlockPool&) = delete;
        BlockPool& operator=(const BlockPool&) = delete;

        // totalBytes / blockSize blocks (the rest not taken), zeroed, one free run. False, nothing
        // kept, when either allocation fails; the pool then hands out nothing. Block sizes stay below
        // 65,536 so that spare bytes fit their 16 bits.
        bool init(DvAllocator* allocator, u32 totalBytes, u32 blockSize);
        // Gives the storage and the table back.
        void release();
        // floor(bytes / block size) + 1 blocks, first fit, merging free neighbours on the way. Null
        // when nothing fits or the pool has no storage.
        void* allocate(u32 bytes);
        // Makes room for `extra` more bytes behind `used` in the handle's run: from its spare bytes,
        // in place over the blocks behind it, or by moving it (the used bytes copied). False when
        // nothing fits, the pool has no storage, or the handle's pointer is not a held run's start.
        bool grow(CollisionPoolBlock* handle, u32 used, u32 extra);
        // Gives a held run back, merging it with a free run behind it. Null, and any pointer that is
        // not the first byte of a held run of this pool, is ignored.
        void free(void* p);

        u32 blockNum() const { return mBlockNum; }
        u32 blockSize() const { return mBlockSize; }
        u32 bufferSize() const { return mBufferSize; }
        const u8* buffer() const { return mpBuffer; }
        const RunEntry* runTable() const { return mpRunTable; }
        // How often the lock was entered; lets a test see that a call kept off it.
        u32 lockCount() const { return mLockCount.load(std::memory_order_relaxed); }

    private:
        // The first block of the held run `p` starts, or mBlockNum when it starts none.
        u32 heldRunOf(const void* p) const;
        void freeRun(u32 index);

        // Guards the run table and mLastRunIndex. Re-entrant: grow holds it while it allocates and
        // frees, which take it again.
        std::recursive_mutex mLock;
        u8* mpBuffer = nullptr;
        u32 mBufferSize = 0;
        RunEntry* mpRunTable = nullptr;
        DvAllocator* mpAllocator = nullptr;
        u32 mBlockSize = 0;
        u32 mBlockNum = 0;
        u32 mLastRunIndex = 0;
        std::atomic<u32> mLockCount{0};
    };

    class cSbcMoveMatrix : public nCollision::cScrCollisionMoveMatrix {
        DV_DECLARE_CLASS(cSbcMoveMatrix)
    public:
        cSbcMoveMatrix() = default;
    };

    // The table of height fields; an entry's index is its handle in hit records. Entries may be
    // null. Changed on the game thread only, never during a query.
    class cSbcHeightField : public DvObject {
        DV_DECLARE_CLASS(cSbcHeightField)
    public:
        class cHeightField : public DvObject {
            DV_DECLARE_CLASS(cHeightField)
        public:
            cHeightField() = default;
            // Gives back the resource's reference.
            ~cHeightField() override;

            u8 mFlgActive = 1;
            nCollision::cScrCommonFilter mFilter;
            rCollisionHeightField* mpResource = nullptr;
        };

        cSbcHeightField();
        ~cSbcHeightField() override;
        // Deletes every entry; storage freed, count 0.
        void clear();

        DvArray mTable;
    };

    class Sbc;
    // The scroll-collision unit table (scroll_object_table.h) and the dynamic-body table
    // (sbc_skin_mesh.h).
    class SbcObject;
    class cSbcSkinMesh;
    // A dynamic body's handle in the skinned-mesh table (cSbcSkinMesh::cRegisterInfo).
    class cSkinMeshRegisterInfo;
    // A scroll-collision unit's registration handle (SbcObject::cRegisterInfo).
    class SbcRegisterInfo;
    // A collider node (collision_node.h) and the collider's classes (collider.h).
    class Node;
    class cColArray;
    class cSbcArrayBP;
    class ActiveNodeInfo;
    class ColliderActiveNodeInfo;
    class ColliderPassiveNodeInfo;
    class NodeList;
    class Collider;

    // The deferred static-body requests, applied by move in the order move-part, move-all,
    // reset-part, reset-all, release, register. Queued by value; one made with new comes from its
    // class's category.
    class cSbcMoveReserveInfo : public DvObject {
        DV_DECLARE_CLASS(cSbcMoveReserveInfo)

    public:
        Sbc* mpSbc = nullptr;
        void* mpPart = nullptr;
        u8 mFlgForceStationary = 0;
        alignas(16) Matrix44 mMatrix;
    };
    class cSbcMoveReserveInfoAll : public DvObject {
        DV_DECLARE_CLASS(cSbcMoveReserveInfoAll)

    public:
        Sbc* mpSbc = nullptr;
        u8 mFlgForceStationary = 0;
        alignas(16) Matrix44 mMatrix;
    };
    class cSbcMoveResetReserveInfo : public DvObject {
        DV_DECLARE_CLASS(cSbcMoveResetReserveInfo)

    public:
        Sbc* mpSbc = nullptr;
        void* mpPart = nullptr;
    };
    class cSbcMoveResetReserveInfoAll : public DvObject {
        DV_DECLARE_CLASS(cSbcMoveResetReserveInfoAll)

    public:
        Sbc* mpSbc = nullptr;
    };
    // Holds a counted reference on its resource while set: a copy adds one, a move hands it over,
    // the destructor gives it back.
    class cSbcRegistReserveInfo : public DvObject {
        DV_DECLARE_CLASS(cSbcRegistReserveInfo)

    public:
        cSbcRegistReserveInfo() = default;
        cSbcRegistReserveInfo(const cSbcRegistReserveInfo& other);
        cSbcRegistReserveInfo(cSbcRegistReserveInfo&& other) noexcept;
        cSbcRegistReserveInfo& operator=(const cSbcRegistReserveInfo& other);
        cSbcRegistReserveInfo& operator=(cSbcRegistReserveInfo&& other) noexcept;
        ~cSbcRegistReserveInfo() override;
        void setResource(cResource* resource);

        cResource* mpResource = nullptr;
        u32* mpResultIndex = nullptr;
        u32 mType = 0xFFFFFFFFu;
        u8 mGroup = 0;
    };

    enum ReserveKind : u32 {
        kReserveMovePart,
        kReserveResetPart,
        kReserveRegist,
        kReserveRelease,
        kReserveMoveAll,
        kReserveResetAll,
        kReserveKindCount
    };

    // The factory's form: the defaults.
    sCollision();
    // Null means the defaults.
    explicit sCollision(const cSystemInitializeParam* param);
    ~sCollision() override;

    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& absolute) override;

    virtual void resetNodeListFlags();
    // Bits in common between mask and attribute (30 bits); bit 0x40000000 on exactly one side
    // inverts the answer.
    virtual bool matchAttribute(u32 mask, const u32* attribute);

    // Hit kind from the vertical component of a unit normal: 1 floor, 2 slope, 4 wall, 8 ceiling,
    // 16 any (mode 4), by the low 16 bits of the mode.
    u32 classifyByNormalY(u16 mode, f32 y) const;
    // The forced masks first (0x81, 0x102, 0x204), then the normal.
    u32 classifyHit(u16 mode, const Vector3* normal, u32 attribute) const;

    // Whether a candidate (depth, time) replaces the recorded hit: a recorded start overlap by a
    // shallower depth, anything else by an earlier time; ties keep the recorded hit.
    static bool isNearerHit(f32 recordedDepth, f32 recordedTime, f32 candidateDepth, f32 candidateTime);
    // Walks every static body, scroll unit, dynamic body and height field the visitor's parameters
    // admit with `shape` (or the visitor's alternative shapes); the OR of the callbacks' results.
    s32 queryScene(DvGeometry* shape, QueryVisitor* visitor);
    s32 queryBox(const Vector3& lo, const Vector3& hi, QueryVisitor* visitor);
    // One scroll-collision unit's active entries: each that passes the filters and meets the box
    // goes to `entry`; true when any call gave non-zero.
    using ScrollEntryCallback = s32 (*)(void* receiver, QueryVisitor* v, SbcInfo* hit, DvGeometry* entryShape,
                                        ScrCollisionInfo* d, uScrollCollisionGeometry* unit, s32 index);
    bool queryScrollGeometry(DvGeometry* shape, QueryVisitor* visitor, uScrollCollisionGeometry* unit,
                             ScrCollisionInfo* d, void* receiver, ScrollEntryCallback entry);
    // The world box the descriptor's sphere, capsule or box sweeps over its motion, in the calling
    // thread's scratch box `scratch`; null for other kinds.
    DvGeomAABB* getCastQueryBox(const ScrCollisionInfo* d, u32 scratch, bool includeProbe);
    // Fills the visitor's row mSetupIndex with the segment query's callbacks.
    QueryVisitor* setupQueryVisitor(QueryVisitor* visitor, Param* param, bool twoSided);
    // The nearest hit of the segment p0-p1, written to `result` when given; its hit kind, 0 for no
    // hit or a segment too short to have a direction.
    u32 querySegmentHitKind(const Vector3 segment[2], bool twoSided, TriangleInfo* result,
                            QueryVisitor* visitor, Traversal traversal);
    u32 castSegment(const Vector3 segment[2], bool twoSided, TriangleInfo* result, Param* param);
    // castSegment over the candidates an earlier collideGeometry listed (the whole world when the
    // list overflowed or is null). With `faces`, the list's faces are laid out there on the first
    // cast and read from it by the later ones (segment_face_cache.h); the answer is the same.
    u32 castSegmentInCandidates(const Vector3 segment[2], const CollisionPoolBlock* candidates, bool twoSided,
                                TriangleInfo* result, Param* param, SegmentFaceCache* faces = nullptr);
    // castSegment against only what an earlier cast's hit record names; null, or a record that no
    // longer gives a hit, casts against the whole world.
    u32 castSegmentAtHit(const Vector3 segment[2], const SbcInfo* hit, bool twoSided, TriangleInfo* result,
                         Param* param);
    // What a segment, sphere, capsule, box or oriented box overlaps, up to `capacity` entries; the
    // count written. Any other shape kind gives 0 and leaves the output as it is.
    s32 getAreaHits(DvGeometry* shape, AreaHitRecord* out, u32 capacity, Param* param);
    s32 getAreaTriangles(DvGeometry* shape, Vector3* out, u32 capacity, AreaTriangleParam* param);
    // Traversals that test known candidates first: the listed records (the whole world when the
    // list overflowed), or the visitor's cached hit (the whole world when it misses).
    s32 requeryCandidates(DvGeometry* shape, QueryVisitor* visitor);
    s32 requeryHit(DvGeometry* shape, QueryVisitor* visitor);
    // The traversal's visitor for one cell of the height field `handle`, without a visit stamp.
    s32 visitHeightFieldCellAt(s32 handle, s32 cellX, s32 cellZ, s32 triangle, QueryVisitor* visitor);

    // Contact tests of a moving sphere or capsule against one mesh face, in the tested body's
    // space (face_sweeps.cpp). True with the contact on the moving shape's side and the feature flag
    // the cast stores as its edge flag.
    static bool sweepSphereFace(const SphereRecord& sphere, const Vector3& motion, const TriangleRecord& tri,
                                const Vector3& n, u8* flag, GeomContact* out, bool edge0, bool edge1,
                                bool edge2);
    // The same of a face read once for many sweeps (sweptMeshFace of its triangle and normal).
    static bool sweepSphereFace(const SphereRecord& sphere, const Vector3& motion, const SweptMeshFace& face,
                                u8* flag, GeomContact* out, bool edge0, bool edge1, bool edge2);
    // A two-face primitive the record names: picks the face met, names it in the record, and gives
    // its corners and the centre's signed distance from the pair's plane.
    bool sweepSphereFacePair(SbcInfo* hit, const Vector3& pos, const Vector3& motion,
                             const SphereRecord& sphere, GeomContact* out, u8* flag, TriangleRecord* triOut,
                             f32* planeDistance);
    // `timeLimit` a fraction of the motion; `outTime` (may be null) gets 0 for a capsule already
    // touching, the flag then left as the caller set it.
    static bool sweepCapsuleFace(const CapsuleRecord& capsule, const TriangleRecord& tri, const Vector3& n,
                                 const Vector3& motion, f32 timeLimit, f32* outTime, GeomContact* out,
                                 u8* flag, bool edge0, bool edge1, bool edge2);

    // Near ties of an adjust-position query's candidate against its best hit: 0 no preference, 1
    // the best stays (it is a floor, the candidate not), 2 the candidate wins.
    s32 compareFloorKinds(f32 distance, const Vector3* direction, const SbcInfo* hit,
                          const ScrCollisionInfoCastConvex* query, const Vector3* other, f32 tolerance,
                          f32 difference) const;
    // Whether a moving hit at fraction `distance` replaces the query's best hit.
    bool compareHitCandidates(f32 distance, const Vector3* direction, const SbcInfo* hit,
                              const ScrCollisionInfoCastConvex* query, const Vector3* other,
                              f32 tolerance) const;
    // The calling thread's scratch shape `copy` (0-5) of the shape's kind, set to the shape moved by
    // `offset`; null for a kind without scratch shapes.
    DvGeometry* getTranslatedScratchShape(const DvGeometry* shape, u32 copy, const Vector3& offset);

    // Casts of a shape given relative to the moving point from start towards target: the hit kind
    // (0 none) and, on a hit, the target moved to where the shape stops (cast_queries.cpp).
    u32 castSphereQuery(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                        TriangleInfo* result, Param* param);
    u32 castCapsuleQuery(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                         TriangleInfo* result, Param* param);
    u32 castBoxQuery(Vector3* target, const Vector3& start, const AabbRecord& box, TriangleInfo* result,
                     Param* param);
    // By the shape's kind: sphere, capsule or box; 0 for any other.
    u32 castShapeQuery(Vector3* target, const Vector3& start, const DvGeometry* shape, TriangleInfo* result,
                       Param* param);
    // Over a list an earlier collideGeometry filled. A list of static-body faces in world space only
    // is walked without a visitor, to the same results. `names` (may be null): the list's faces as
    // that walk names them, kept for the next sweeps over the same list (sweep_face_names.h).
    u32 sweepSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                    const CollisionPoolBlock* cached, TriangleInfo* result, Param* param,
                    SweepFaceNames* names = nullptr);
    u32 sweepCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                     const CollisionPoolBlock* cached, TriangleInfo* result, Param* param,
                     SweepFaceNames* names = nullptr);
    // The world box of every face a sweep over `cached` can test, and how many there are: a sweep
    // whose swept box misses it finds nothing. False when the list cannot be bounded so (none, an
    // overflow, a height-field cell, a scroll unit, a body in its own space). Read-only.
    bool boundSweepCandidates(const CollisionPoolBlock* cached, AabbRecord* box, u32* faces) const;
    // The inner casts for a prepared visitor.
    u32 castSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere, TriangleInfo* result,
                   QueryVisitor* visitor, Traversal traversal, bool bounds);
    u32 castCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule, TriangleInfo* result,
                    QueryVisitor* visitor, Traversal traversal);
    u32 castCapsuleCached(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                          TriangleInfo* result, QueryVisitor* visitor);
    u32 castBox(Vector3* target, const Vector3& start, const AabbRecord& box, TriangleInfo* result,
                QueryVisitor* visitor, Traversal traversal);
    u32 castConvex(Vector3* target, const Vector3& start, TriangleInfo* result, QueryVisitor* visitor,
                   ScrCollisionInfoCastConvex* d, Traversal traversal);
    // castConvex's two ends around its traversal: the descriptor readied for a pass with `param`;
    // after the pass, the hit callback, the stop and the result record of the nearest hit, and its
    // hit kind (0 when none was found).
    static void beginCastPass(ScrCollisionInfoCastConvex* d, Param* param);
    u32 finishCast(Vector3* target, const Vector3& start, ScrCollisionInfoCastConvex* d, Param* param);

    // Moves a sphere or capsule from start towards target, sliding along what it meets; the target
    // gets where it ends. The adjust-position code: ((reach kind << 4 | probe kind) << 20) | the
    // kinds and flags of every pass (adjust_position.cpp). A null param means the shared default.
    u32 adjustSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere, Param* param);
    u32 adjustCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule, Param* param);
    // The in-candidates forms: over the list an earlier collideGeometry filled (the whole world when
    // it overflowed).
    u32 adjustSphereCached(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                           const CollisionPoolBlock* cached, Param* param);
    u32 adjustCapsuleCached(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                            const CollisionPoolBlock* cached, Param* param);
    // The visitor rows of an adjust query: with a probe in the parameters (probe type 1 a segment, 2
    // a moving sphere) its row at mSetupIndex, counted, then the plain cast row at mSetupIndex,
    // uncounted. The adjust driver leaves the probe row after the first pass with a contact.
    void setupAdjustSphereVisitor(QueryVisitor* visitor, Param* param);
    void setupAdjustCapsuleVisitor(QueryVisitor* visitor, Param* param);
    // One adjust query through a set-up visitor (its param, or the shared default when it has none).
    u32 runAdjustSphere(Vector3* target, const Vector3& start, const SphereRecord& sphere,
                        QueryVisitor* visitor, Traversal traversal);
    u32 runAdjustCapsule(Vector3* target, const Vector3& start, const CapsuleRecord& capsule,
                         QueryVisitor* visitor, Traversal traversal);
    u32 adjustPosition(Vector3* target, const Vector3& start, QueryVisitor* visitor, Traversal traversal,
                       ScrCollisionInfoAdjustPosition* d);
    // One pass's answer to its hit: 0 go on with the motion `move` it changed, 1 stop, 2 back to the
    // safe position and stop.
    s32 respondToHit(Vector3* position, const Vector3& passStart, const Vector3& initialEnd, Vector3* move,
                     const Vector3& passMove, const Vector3& initialMove, const DvGeometry* shape,
                     const Vector3& contact, const Vector3& normal, Param* param, const SbcInfo* hit,
                     ScrCollisionInfoAdjustPosition* d, u32* flags);
    // Off the edge of a face met straight below while falling straight down.
    void nudgeOffEdge(Vector3* position, const Vector3& move, const Vector3& normal, const SbcInfo* hit,
                      const ScrCollisionInfoAdjustPosition* d);

    // Every primitive the shape (segment, sphere, capsule, box or oriented box) overlaps, once each,
    // into the caller's handle; the number listed.
    s32 collideGeometry(const DvGeometry* shape, CollisionPoolBlock* result, Param* param);

    // Keep floor angle <= slope angle: each setter pulls the other along.
    void setFloorAngle(f32 degrees);
    void setSlopeAngle(f32 degrees);
    void setCeilingAngle(f32 degrees);

    bool isMultiThreadUpdate() const { return mFlgMultiThreadUpdate != 0; }
    void setMultiThreadUpdate(bool on) { mFlgMultiThreadUpdate = on ? 1 : 0; }

    // The calling thread's scratch shape number `copy` (0-5) of a kind.
    DvGeomOBB& scratchOBB(u32 copy, u32 slot) { return mScratchOBB[copy * kSlotCount + slot]; }
    DvGeomSphere& scratchSphere(u32 copy, u32 slot) { return mScratchSphere[copy * kSlotCount + slot]; }
    DvGeomCapsule& scratchCapsule(u32 copy, u32 slot) { return mScratchCapsule[copy * kSlotCount + slot]; }
    DvGeomTriangle& scratchTriangle(u32 copy, u32 slot) { return mScratchTriangle[copy * kSlotCount + slot]; }
    DvGeomLineSegment& scratchSegment(u32 copy, u32 slot) {
        return mScratchSegment[copy * kSlotCount + slot];
    }
    DvGeomAABB& scratchAABB(u32 copy, u32 slot) { return mScratchAABB[copy * kSlotCount + slot]; }

    // Queue a request on the calling thread's slot; any thread. False when the queue cannot grow.
    bool queueMovePart(const cSbcMoveReserveInfo& record);
    bool queueMoveAll(const cSbcMoveReserveInfoAll& record);
    bool queueResetPart(const cSbcMoveResetReserveInfo& record);
    bool queueResetAll(const cSbcMoveResetReserveInfoAll& record);
    bool queueRelease(u32 sbcIndex);
    bool queueRegist(const cSbcRegistReserveInfo& record);
    s32 pendingCount(ReserveKind kind) const { return mPending[kind].load(std::memory_order_acquire); }
    u32 queueCapacity(ReserveKind kind, u32 slot) const;

    // ---- static bodies by index (-1 names none) ----
    // An index that names no body: nothing happens, getters give 0, the rest false or null.
    u32 getSbcCount() const;
    Sbc* getSbc(u32 index) const;
    void setSbcEnable(u32 index, u8 value);
    void enableSbc(u8 value, u32 index) { setSbcEnable(index, value); }
    u8 isSbcEnable(u32 index) const;
    void setSbcType(u32 index, u32 type);
    u32 getSbcType(u32 index) const;
    void setSbcGroupMask(u32 mask, u32 index);
    u32 getSbcGroupMask(u32 index) const;
    u8 getSbcGroupIndex(u32 index) const;
    void setSbcUserData(void* data, u32 index);
    void setSbcPartActive(u32 index, u32 part, u8 value);
    // The current transform of the first part carrying `key` (the identity while it follows its body).
    bool getSbcPartMatrixByKey(u32 index, u32 key, Matrix44* out) const;
    rCollision* getSbcResource(u32 index) const;

    // Game thread, outside queries: applied to the broad phase at once. Null resets.
    bool moveSbcNow(u32 index, const Matrix44* matrix, u8 forceStationary);
    bool moveSbcPartNow(u32 index, u32 part, const Matrix44* matrix, u8 forceStationary);

    // Any thread: queued on the calling thread's slot and applied by the next move. False, nothing
    // queued, when the body, the part or the fill checks refuse.
    bool reserveMoveSbcPart(u32 index, u32 part, const Matrix44* matrix, u8 forceStationary);
    bool reserveMoveSbcPart(u32 index, u32 part, const Vector3* pos, const Vector4* quat, u8 forceStationary);
    // Every part whose mesh key is `key`; true also when none carries it.
    bool reserveMoveSbcPartsByKey(u32 index, u32 key, const Matrix44* matrix, u8 forceStationary);
    bool reserveMoveSbcPartsByKey(u32 index, u32 key, const Vector3* pos, const Vector4* quat,
                                  u8 forceStationary);
    bool reserveMoveSbc(u32 index, const Matrix44* matrix, u8 forceStationary);
    bool reserveMoveSbc(u32 index, const Vector3* pos, const Vector4* quat, u8 forceStationary);
    bool reserveResetSbcPart(u32 index, u32 part);
    bool reserveResetSbc(u32 index);
    // The second argument is not used: the whole body is reset.
    bool reserveResetSbc(u32 index, u32 unused);
    // The forwarding entries of the matrix move, the key move and the body reset.
    bool reserveMoveSbcMatrix(u32 index, const Matrix44* matrix, u8 forceStationary) {
        return reserveMoveSbc(index, matrix, forceStationary);
    }
    bool reserveMoveSbcPartsByKeyMatrix(u32 index, u32 key, const Matrix44* matrix, u8 forceStationary) {
        return reserveMoveSbcPartsByKey(index, key, matrix, forceStationary);
    }
    bool reserveResetSbcAll(u32 index) { return reserveResetSbc(index); }

    // Game thread: the body's index at once (registerSbc of the table); -1 without a table.
    u32 registerSbc(rCollision* resource, u32 type, u8 group, bool allowDuplicate, u8 partsOwnMatrix);
    // Any thread: a registration applied by the next move, the index then written through `result`
    // (may be null). The queued request holds a reference on the resource. False when refused.
    bool reserveRegisterSbc(rCollision* resource, u32 type, u8 group, u32* result);
    // A body registered n times is released at the n-th call.
    void unregisterSbc(u32 index);
    // Disables the body at once (later moves are refused) and queues its unregistration.
    bool reserveUnregisterSbc(u32 index);

    // The scroll-collision unit table's entry points.
    SbcRegisterInfo* registerSbcObject(uScrollCollisionGeometry* unit);
    void updateSbcObject(SbcRegisterInfo* handle, u32 transition);
    void unregisterSbcObject(SbcRegisterInfo* handle);

    void getDebugColor(u32* out, u32, u32, u32) const;
    void getAllAttributeMask(u32* out, u32, u32, u32) const { *out = 0x3FFFFFFFu; }
    void debugHook(DvGeometry*, u32, u32, u32) const {}

    u32 getHeightFieldCount() const { return mHeightField.mTable.getLength(); }
    // Null for a handle at or past the count, or for an emptied slot.
    cSbcHeightField::cHeightField* getHeightFieldEntry(u32 handle) const;
    // Game thread, between queries. A new entry in the first free slot holds a counted reference on
    // the resource and filters by `type` and `group`; its handle, or -1 when it cannot be had.
    s32 registerHeightField(rCollisionHeightField* resource, u32 type, u8 group);
    // Deletes the entry; its handle becomes free. Unknown handles are ignored.
    void unregisterHeightField(u32 handle);

    // The unit's handle in the skinned-mesh table, registered at the table's next update; null,
    // nothing queued, unless the unit is exactly a dynamic static body. Any thread.
    cSkinMeshRegisterInfo* registerSkinMesh(uDynamicSbc* unit);
    // Queues the handle's removal at the table's next update; a second request for one handle, or a
    // null handle, is ignored. Any thread.
    void unregisterSkinMesh(cSkinMeshRegisterInfo* handle);

    // Gives the handle's run back to the pool (when it has one); its count becomes 0.
    void releaseBlock(CollisionPoolBlock* handle);
    BlockPool& blockPool() { return mBlockPool; }
    // Null only when it could not be had at construction.
    Collider* collider() const { return mpCollider; }

    static sCollision* spInstance;

    // Settings, read by the queries.
    u32 mDefaultAttribute = 0x3FFFFFFFu;
    u8 mFlgMultiThreadUpdate = 0;
    f32 mFloorAngle = 0.0f;
    f32 mSlopeAngle = 0.0f;
    f32 mCeilingAngle = 0.0f;
    f32 mFloorLimit = 0.0f;
    f32 mSlopeLimit = 0.0f;
    f32 mCeilingLimit = 0.0f;
    u32 mForcedFloorMask = 0;
    u32 mForcedSlopeMask = 0;
    u32 mForcedWallMask = 0;
    f32 mPushTolerance[2] = {};
    u32 mHitCount[kSlotCount] = {};
    u32 mFirstSelector[kSlotCount] = {};
    u32 mSecondSelector[kSlotCount] = {};
    f32 mHorizontalReach = 0.0f;
    f32 mReachLimit = 0.0f;
    f32 mFineEpsilon = 0.0f;
    f32 mVeryFineEpsilon = 0.0f;
    u32 mSbcLimit = 0;
    u8 mFlgColliderPass = 0;
    f32 mSegmentLengthLimit = 0.0f;
    Vector3 mOriginShift;
    cSbcHeightField mHeightField;
    // The registered static bodies and their broad phase (static_bodies.h); null when it could not
    // be had.
    cSbcArrayBP* mpSbcArray = nullptr;
    // The scroll-collision units and the dynamic bodies the queries walk; null when they could not
    // be had.
    SbcObject* mpSbcObject = nullptr;
    cSbcSkinMesh* mpSkinMesh = nullptr;

private:
    void construct(const cSystemInitializeParam& param);
    // The reset's content release, under the system lock when multi-thread update is on.
    void releaseAll();
    void emptyQueues();
    void applyReservations();
    template <class Record>
    bool queueOn(ReserveQueueArray<Record> (&queues)[kSlotCount], ReserveKind kind, const Record& record);
    template <class Record, class Apply>
    void drain(ReserveQueueArray<Record> (&queues)[kSlotCount], ReserveKind kind, Apply apply);

    DvGeomOBB mScratchOBB[kScratchShapes];
    DvGeomSphere mScratchSphere[kScratchShapes];
    DvGeomCapsule mScratchCapsule[kScratchShapes];
    DvGeomTriangle mScratchTriangle[kScratchShapes];
    DvGeomLineSegment mScratchSegment[kScratchShapes];
    DvGeomAABB mScratchAABB[kScratchShapes];

    // Each slot's queues are filled by its own thread; the lock lets move swap them out while a
    // delayed-job worker queues, and is held only for the append or the swap.
    port::CriticalSection mQueueLock[kSlotCount];
    ReserveQueueArray<cSbcMoveReserveInfo> mMoveQueue[kSlotCount];
    ReserveQueueArray<cSbcMoveResetReserveInfo> mMoveResetQueue[kSlotCount];
    ReserveQueueArray<cSbcRegistReserveInfo> mRegistQueue[kSlotCount];
    ReserveQueueArray<u32> mReleaseQueue[kSlotCount];
    ReserveQueueArray<cSbcMoveReserveInfoAll> mMoveAllQueue[kSlotCount];
    ReserveQueueArray<cSbcMoveResetReserveInfoAll> mMoveResetAllQueue[kSlotCount];
    std::atomic<s32> mPending[kReserveKindCount] = {};

    BlockPool mBlockPool;
    Collider* mpCollider = nullptr;
};

// One growable list of 52-byte records in the collision system's block pool; its owner embeds it
// and fills it from one query at a time.
struct CollisionPoolBlock {
    CollisionPoolBlock() = default;
    // Gives the run back when a collision system lives (its pool went with it otherwise); count 0.
    void release();

    u8* mpData = nullptr;
    u32 mNum = 0;
    // Which fill the records are of: a process-wide stamp each collideGeometry, 0 once released, so
    // that what was built from a list can tell it was refilled.
    u32 mFillStamp = 0;
    bool mOverflow = false;
};
