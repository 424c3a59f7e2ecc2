#pragma once

#include "engine/collision/collision_system.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/containers/array_ex.h"
#include "engine/geometry/dynamic_bvh.h"

// Registered static bodies: each an instance of an "sbc" mesh with its transform and its parts,
// and their broad phase, a dynamic tree per group (32) and per kind of leaf. A body without a matrix
// sits in the local tree with its mesh box; with a matrix in the still or moving body tree with its
// world box; a part with a matrix of its own in the still or moving part tree, and while every part
// has its own leaf the body has none. Changes run on the game thread under the collision lock, never
// during a query.

using SbcLeaf = cDynamicBVHCollision::Node;

// The box placed by a row-vector matrix: the centre carried by the unit rows, the half extents
// scaled by the rows' lengths; fourth components 0.
AabbRecord placeBox(const AabbRecord& box, const Matrix44& m);

class sCollision::Sbc : public DvObject {
    DV_DECLARE_CLASS(Sbc)
public:
    class Parts : public DvObject {
        DV_DECLARE_CLASS(Parts)
    public:
        Parts() = default;

        // 7, nothing changed, for an inactive part given a matrix; else the move matrix's transition
        // (null clears it).
        u32 setMatrix(const Matrix44* matrix, bool forceStationary);
        // The part record's box; false without a resource.
        bool getLocalAABB(AabbRecord* out) const;
        // The local box, or with a matrix the placed box (and the previous one's while moving) grown
        // by 1 on every side; false without a resource.
        bool getWorldAABB(AabbRecord* out) const;

        u32 mPartIndex = 0;
        Sbc* mpOwnerSbc = nullptr;
        u8 mFlgActive = 1;
        SbcLeaf* mpPartLeaf = nullptr;
        s32 mPartTreeKind = -1;
        cSbcMoveMatrix mMoveMatrix;
    };

    Sbc() = default;
    // Releases the body.
    ~Sbc() override;

    // A part array of `count` parts following the body; the old parts are reset first. With
    // mFlgPartsOwnMatrix every part takes the identity at once (a leaf in the still part tree).
    // False, no parts, when the array cannot be had.
    bool resizeParts(u32 count);
    // Drops the resource and the parts and the body leaf; the slot is reused by the next registration.
    void release();
    void setGroupMask(u32 mask);
    // The mesh box without a matrix (false); with one the placed box, the previous one's too while
    // moving, and with `withParts` (while no part holds a leaf) every own-matrix part's world box.
    bool getWorldAABB(AabbRecord* out, bool withParts) const;
    Parts* part(u32 index) const { return index < mPartNum ? &mpParts[index] : nullptr; }

    u8 mFlgCreated = 1;
    u8 mFlgEnable = 0;
    u32 mIndex = 0;
    nCollision::cScrCommonFilter mFilter;
    void* mpUserData = nullptr;
    u32 mRegistCount = 0;
    s32 mBodyTreeKind = -1;
    SbcLeaf* mpBodyLeaf = nullptr;
    cSbcMoveMatrix mMoveMatrix;
    rCollision* mpResource = nullptr;
    Parts* mpParts = nullptr;
    u32 mPartNum = 0;
    u8 mFlgPartsOwnMatrix = 0;
    u32 mOwnLeafPartNum = 0;
    u32 mSpareWord = 0;
    u8 mFlgSpare = 1;
    // The table that holds the body's leaves.
    cSbcArrayBP* mpArray = nullptr;
    // The table's change count at the body's last change (cSbcArrayBP::noteChange); 0 before any.
    u32 mChangeStamp = 0;
};

class sCollision::cColArray : public DvCollisionUtil::DvArrayEx {
    DV_DECLARE_CLASS(cColArray)
public:
    cColArray() { setAutoDelete(true); }
};

class sCollision::cSbcArrayBP : public sCollision::cColArray {
    DV_DECLARE_CLASS(cSbcArrayBP)
public:
    static constexpr u32 kGroups = kTreeGroups;

    // The trees of one group, made only through the type registry.
    class cDBVTMaster : public DvObject {
        DV_DECLARE_CLASS(cDBVTMaster)
    public:
        cDBVTMaster() = default;
        nCollision::cScrCommonFilter mFilter;
        cDynamicBVHCollision mTree[5];
    };

    cSbcArrayBP() = default;
    ~cSbcArrayBP() override;

    // The body's index. Without allow-duplicate a body already holding the resource is returned as it
    // is. The first free slot is reused, else a body is appended.
    u32 registerSbc(rCollision* resource, u32 type, u8 group, bool allowDuplicate, u8 partsOwnMatrix);
    // A queued registration: allow-duplicate, parts following the body; the record's reference is
    // given back and the index written through its result pointer.
    void applyRegistration(cSbcRegistReserveInfo& record);
    void applyPartMove(Sbc* body, Sbc::Parts* part, bool forceStationary, const Matrix44& matrix);
    void applyPartReset(Sbc* body, Sbc::Parts* part);
    void applyBodyMove(Sbc* body, bool forceStationary, const Matrix44& matrix);
    void applyBodyReset(Sbc* body);

    void insertBodyLeaf(Sbc* body, s32 kind);
    void removeBodyLeaf(Sbc* body);
    void changeGroup(Sbc* body, u8 oldGroup, u8 newGroup);
    void onPartLeafChanged(Sbc* body, s32 newKind, s32 oldKind);
    // Writes the index into the body; stores it when the index is below the length.
    void setAt(Sbc* body, u32 index);
    void reserveTreeNodes(const cSystemInitializeParam& param);
    // Empties the local-body and both part trees of every group.
    void clearTrees();

    // Moves on whenever a body may meet a query differently: registered, released, moved or reset (a
    // part too), enabled or disabled, refiltered or given another owner; the body keeps the count it
    // moved on to. What is built from bodies' faces (segment_face_cache.h) looks at its own bodies'
    // stamps when the count differs.
    u32 changeCount() const { return mChangeCount; }
    void noteChange(Sbc* body) { body->mChangeStamp = ++mChangeCount; }

    Sbc* body(u32 index) const { return static_cast<Sbc*>(getAt(index)); }
    // Kind -1 local, 0 still, 1 moving; null for another kind or group.
    cDynamicBVHCollision* bodyTree(s32 kind, u32 group);
    // Kind 0 still, 1 moving.
    cDynamicBVHCollision* partTree(s32 kind, u32 group);

    cDynamicBVHCollision mLocalBodyTree[kGroups];
    cDynamicBVHCollision mMovingBodyTree[kGroups];
    cDynamicBVHCollision mStillBodyTree[kGroups];
    cDynamicBVHCollision mStillPartTree[kGroups];
    cDynamicBVHCollision mMovingPartTree[kGroups];

private:
    void resetPartLeaf(Sbc* body, Sbc::Parts* part);

    u32 mChangeCount = 0;
};
