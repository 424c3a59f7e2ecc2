#pragma once

// The stage-collision unit base and the scroll-collision geometry unit. Its table is in
// scroll_object_table.h; the dynamic body and its table have headers of their own.

#include "engine/app/unit/unit.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/scroll_object_table.h"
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

// The base of the stage-collision units; it adds nothing to cUnit but its type.
class uScrollCollision : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uScrollCollision)
public:
    uScrollCollision() = default;
};

// A list of shape entries made one stage-collision body: registered with the collision system's unit
// table, filtered, moved by its own matrix or by following an owner. Its work is done in its
// collision update, which the table runs under the collision lock.
class uScrollCollisionGeometry : public uScrollCollision {
    DV_DECLARE_CLASS(uScrollCollisionGeometry)
public:
    // One shape entry of the unit, in the unit's own space when the unit has a matrix.
    class cGeometryInfo : public DvObject {
        DV_DECLARE_CLASS(cGeometryInfo)
    public:
        // A sphere of radius 100 at the origin, active, the collision system's default attribute.
        explicit cGeometryInfo(uScrollCollisionGeometry* owner = nullptr, u32 index = 0);
        ~cGeometryInfo() override;
        cGeometryInfo(const cGeometryInfo&) = delete;
        cGeometryInfo& operator=(const cGeometryInfo&) = delete;

        void registerProperties(DvPropertyList* list) override;

        // A new shape of that kind over the old one's bounding sphere (sphere 5, capsule 6, box 7,
        // oriented box 8, triangle 11); another code leaves no shape. The same kind changes nothing.
        void setType(u32 type);
        // The shape's kind code; 0 without a shape.
        u32 getType() const;
        // A copy of `source` (of its kind); null is ignored.
        void setShape(const DvGeometry* source);
        // Takes ownership; the old shape is deleted. Null keeps the old one.
        void setGeometry(DvGeometry* shape);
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
    // The handle goes with the unit, so the table never reads a unit that has gone.
    ~uScrollCollisionGeometry() override;

    void registerProperties(DvPropertyList* list) override;
    // Queues the registration (nothing without a collision system) and computes the box.
    void init() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Queues the unregistration of a registered unit, then asks to be ended.
    void kill() override;
    bool getBoundingSphere(f32*, f32*, f32*, f32*) override { return false; }

    // The collision update: owner checks, auto-sync, then (when asked, or always) the reserved
    // matrix, the box and the report to the table.
    void update();
    // Applied at the next collision update.
    void reserveMatrix(const Matrix44& matrix, bool stationary);
    u32 applyReservedMatrix();
    void syncWithOwner();

    bool hasMatrix() const { return mScrMatrix.mFlgHasMatrix != 0; }
    bool isStationary() const { return mScrMatrix.mFlgStationary != 0; }
    u8 getGroupIndex() const { return mFilter.mScrGroupIndex; }
    const Vector3* getBounds() const { return mBounds; }
    bool isMatch(u32 typeMask, u32 groupMask) const { return mFilter.isMatch(typeMask, groupMask); }

    // Null clears only the owner-is-coordinate flag; otherwise the unit follows the object.
    void setOwner(DvObject* owner);
    void detachOwner() { mpOwner = nullptr; }
    void setFilter(const nCollision::cScrCommonFilter& filter) { mFilter.assign(filter); }
    void setStopSetControl(bool on) { mFlgStopSetControl = on; }
    void setAutoSync(bool on);
    Matrix44 getMoveMatrix() const { return *mScrMatrix.mpMatrix[nCollision::kMoveMatrixCurrent]; }
    // The identity (within the float epsilon) is only kept; another matrix is reserved.
    void setMoveMatrix(const Matrix44& matrix);
    // Back to no matrix; the table learns of it at the next report.
    u32 resetMatrix();
    // Every entry's shape moved by the offset.
    void translateEntries(const Vector3& offset);

    u32 getEntryCount() const { return mColliderGeometryArray.getLength(); }
    // No range test: the caller keeps the index below the count.
    cGeometryInfo* getEntry(u32 index) const {
        return static_cast<cGeometryInfo*>(mColliderGeometryArray.getBuffer()[index]);
    }
    // As getEntry, and the unit is reported at its next collision update.
    cGeometryInfo* getEntryForWrite(u32 index) {
        mFlgUpdateOnce = true;
        return getEntry(index);
    }
    // The accessors below give null (false) for an index at or past the count.
    DvGeometry* getEntryShape(s32 index) const;
    DvGeometry* getEntryShapeForWrite(s32 index);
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
    // Set while the unit may still ask for its unregistration.
    sCollision::SbcRegisterInfo* mpRegisterInfo = nullptr;
    Vector3 mBounds[2];
    nCollision::cScrCommonFilter mFilter;
    nCollision::cScrCollisionMoveMatrix mScrMatrix;
    Matrix44 mReserveMatrix;
    bool mFlgReserveResetSet = true;
    bool mFlgReserveMatrixSet = false;
    bool mFlgAutoSync = false;
    bool mFlgAutoSyncEnableMove = false;
    Vector3* mpSyncPos = nullptr;
    Vector4* mpSyncQuat = nullptr;
    bool mFlgAlwayUpdate = false;
    bool mFlgUpdateOnce = false;
    bool mFlgStopSet = true;
    bool mFlgEnableOwner = false;
    bool mFlgOwnerIsCoord = false;
    bool mFlgOwnerIsUnit = false;
    bool mFlgStopSetControl = false;
    // Names the unit in pool hit records; never 0.
    u32 mSerialId = 0;

    // The table lets go of its handle.
    void forgetHandle(const sCollision::SbcRegisterInfo* handle) {
        if (mpHandle == handle)
            mpHandle = nullptr;
    }

private:
    friend class sCollision::SbcObject;
    // The handle the table gave this unit, until the table drops it.
    sCollision::SbcRegisterInfo* mpHandle = nullptr;
};

namespace nCollision {

// The per-shape attribute block a geometry resource carries for stage collision.
class cScrGeometryParam : public DvObject {
    DV_DECLARE_CLASS(cScrGeometryParam)
public:
    cScrGeometryParam() = default;
    void registerProperties(DvPropertyList* list) override;

    ScrAttributeBlock mAttributes;
};

// The per-shape-set filter a geometry resource carries for stage collision.
class cScrGeometryGroupParam : public DvObject {
    DV_DECLARE_CLASS(cScrGeometryGroupParam)
public:
    cScrGeometryGroupParam() = default;
    void registerProperties(DvPropertyList* list) override;

    cScrCommonFilter mFilter;
};

} // namespace nCollision
