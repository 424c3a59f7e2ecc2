#pragma once

// The scroll-collision geometry unit as the scene queries and hit records read it, and the table
// whose trees the queries walk. The dynamic body and its table have headers of their own.

#include "engine/app/unit/unit.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/static_mesh.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/static_bvh.h"

class uModel;

// Attribute, four user words and three spare words that are copied with the block.
struct alignas(16) ScrAttributeBlock {
    u32 mAttribute = 0x3FFFFFFFu;
    u32 mUserAttr[4] = {};
    u32 mSpare[3] = {};
};
static_assert(sizeof(ScrAttributeBlock) == 32);

class uScrollCollisionGeometry : public cUnit {
public:
    // One shape entry of the unit, in the unit's own space when the unit has a matrix.
    class cGeometryInfo : public DvObject {
    public:
        // A sphere of radius 100 at the origin, active, the collision system's default attribute.
        explicit cGeometryInfo(uScrollCollisionGeometry* owner = nullptr, u32 index = 0);
        ~cGeometryInfo() override;
        cGeometryInfo(const cGeometryInfo&) = delete;
        cGeometryInfo& operator=(const cGeometryInfo&) = delete;

        // Takes ownership; the old shape is deleted. Null keeps the old one.
        void setShape(DvGeometry* shape);
        void setAttributes(const ScrAttributeBlock& block) { mAttributes = block; }

        uScrollCollisionGeometry* mpOwner;
        u32 mElementIndex;
        DvGeometry* mpGeometry = nullptr;
        // The shape's box as the owner last computed it; fourth components 0.
        Vector3 mBounds[2];
        ScrAttributeBlock mAttributes;
        bool mFlgActive = true;
    };

    // One entry; the array owns its entries.
    uScrollCollisionGeometry();

    bool hasMatrix() const { return mScrMatrix.mFlgHasMatrix != 0; }
    bool isStationary() const { return mScrMatrix.mFlgStationary != 0; }
    u8 getGroupIndex() const { return mFilter.mScrGroupIndex; }
    const Vector3* getBounds() const { return mBounds; }
    bool isMatch(u32 typeMask, u32 groupMask) const { return mFilter.isMatch(typeMask, groupMask); }

    u32 getEntryCount() const { return mColliderGeometryArray.getLength(); }
    // No range test: the caller keeps the index below the count.
    cGeometryInfo* getEntry(u32 index) const {
        return static_cast<cGeometryInfo*>(mColliderGeometryArray.getBuffer()[index]);
    }
    // The accessors below give null (false) for an index at or past the count.
    DvGeometry* getEntryShape(s32 index) const;
    const Vector3* getEntryBounds(s32 index) const;
    bool isEntryActive(s32 index) const;
    const ScrAttributeBlock* getEntryAttributes(s32 index) const;
    // The entry's attribute word; 0x3fffffff for an index that names no entry.
    u32 getEntryAttribute(s32 index) const;
    // Grows with new default entries or drops entries from the end. False when it cannot grow.
    bool setEntryCount(u32 count);
    // Each active entry's box from its shape, and the unit's box: their union, through the current
    // matrix when the unit has one. An empty unit gets an inverted box.
    void updateBounds();

    DvObject* mpOwner = nullptr;
    DvObject* mpPlusData = nullptr;
    DvArray mColliderGeometryArray;
    void* mpRegisterInfo = nullptr;
    Vector3 mBounds[2];
    nCollision::cScrCommonFilter mFilter;
    nCollision::cScrCollisionMoveMatrix mScrMatrix;
    // Names the unit in pool hit records; 0 names none.
    u32 mSerialId = 0;
};

// The registered scroll-collision units by group: those without a matrix or with a still one, and
// those whose matrix moved. Leaves carry the unit as user data.
class sCollision::SbcObject : public DvObject {
public:
    SbcObject() = default;

    // The unit in the trees that the serial id names; null when none does (0 names none).
    uScrollCollisionGeometry* findUnit(u32 serialId) const;

    u8 mFlgEnable = 1;
    cDynamicBVHCollision mStillTree[kTreeGroups];
    cDynamicBVHCollision mMovingTree[kTreeGroups];
};
