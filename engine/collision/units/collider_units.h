#pragma once

// The units that put geometry units into the collider: a collider unit follows one geometry unit,
// builds a collision node whose entries borrow that unit's world shapes, takes its use, type,
// pair test and filter words from the collider parameters the resource attached, registers the
// node every frame and records the contacts its active registration reports. A group collider
// unit holds one collider unit per member of a geometry group unit.

#include "engine/collision/collider.h"
#include "engine/collision/scroll_filters.h"
#include "engine/collision/units/collider_params.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/core/containers/array_ex.h"
#include "engine/geometry/geom_contact.h"

class uGeometry2Collider : public uGeometry2Base {
    DV_DECLARE_CLASS(uGeometry2Collider)
public:
    // Called on the owner at node set-up and at the end of every collider pass.
    using OwnerCallback = void (cUnit::*)(sCollision::Node* node);

    // One recorded contact of the active registration.
    class cContactInfo : public DvObject {
        DV_DECLARE_CLASS(cContactInfo)
    public:
        cContactInfo() = default;
        void registerProperties(DvPropertyList* list) override;

        sCollision::Node* mpHitActiveNode = nullptr;
        nCollision::cCollisionNode* mpHitPassiveNode = nullptr;
        u32 mHitActiveNodeGeometryIndex = 0xFFFFFFFFu;
        u32 mHitPassiveNodeGeometryIndex = 0xFFFFFFFFu;
        GeomContact mContactInfo{};
    };

    // The user object of a node entry that came with a geometry parameter. Built as a unit but
    // never handed to the unit system.
    class cNodeGeometryInfo : public cUnit {
        DV_DECLARE_CLASS(cNodeGeometryInfo)
    public:
        cNodeGeometryInfo() = default;
        void registerProperties(DvPropertyList* list) override;

        nCollision::cGeometry* mpRegistGeometry = nullptr;
        cColliderGeometryParam* mpRegistGeometryParam = nullptr;
    };

    // Slot arrays of one pass entry: one per collision work slot.
    static constexpr u32 kSlotArrays = kCollisionWorkSlotCount;

    uGeometry2Collider();
    ~uGeometry2Collider() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // Ends with a dead owner (unless Fix, or on no move line), follows the attached unit, then
    // registers the node.
    void move() override;
    void lateMove() override {}
    void prepareDraw() override {}
    void draw(cDraw*) override {}

    // Stores the unit and rebuilds the node from it; null detaches.
    void setAttachGeometry(uGeometry2* unit);
    uGeometry2* getAttachGeometry() const { return mpAttachGeometry; }
    // The handle id of the unit the node was built from; 0 when detached.
    u32 getAttachId() const { return mAttachId; }
    void attachGeometry();
    void setOwner(cUnit* owner) { mpOwner = owner; }
    void setOwnerCallback(OwnerCallback callback) { mOwnerCallback = callback; }

    bool isUseActive() const;
    bool isUsePassive() const;
    u32 getColliderType() const;
    u32 getActiveUseFunctionID() const;
    // Deletes every recorded contact; the pass entries and their slot arrays stay.
    void clearHitArrays();
    void registerToCollider();
    // Collider pass only: makes sure the pass's entry exists and is empty, then tells the owner.
    void onNodeSetup();
    // (kind, active node, other node, contact, id, 0, entry i, entry j, 0) as the collider calls it.
    void onColliderCallback(u32 kind, nCollision::cCollisionNode* node, nCollision::cCollisionNode* other,
                            GeomContact* contact, u32 i, u32 j);

    // The contacts of the pass whose list index is `entry`, recorded on work slot `slot`; null
    // when there is no such array.
    DvCollisionUtil::DvArrayEx* getHitArray(u32 entry, u32 slot) const;
    u32 getHitEntryCount() const { return mHitNodeArrayArray.getLength(); }
    // The serial id the node's group takes when the parameter names none.
    u32 getSerialId() const { return mSerialId; }

    cUnit* mpOwner = nullptr;
    OwnerCallback mOwnerCallback = nullptr;
    uGeometry2* mpAttachGeometry = nullptr;
    sCollision::Node mColliderNode;
    cColliderNodeParam* mpRegistNodeParam = nullptr;
    // Entry k: the contacts of the passes whose collider list index is k; in it, one slot array per
    // work slot, so the collider's job threads append without a lock.
    DvArray mHitNodeArrayArray;
    bool mFlgForceRegistActive = false;
    bool mFlgForceRegistPassive = false;
    bool mFlgUseResourceType = false;
    u32 mDefaultType = 0xFFFFFFFFu;
    bool mFlgUseResourceAttribute = false;
    u32 mDefaultAttribute = 0xFFFFFFFFu;
    bool mFlgUseResourceActiveUseFunctionID = false;
    u32 mDefaultActiveUseFunctionID = 1;

private:
    // Empties the node and forgets what it took from the attached unit.
    void detach();
    // Detaches from a unit that is gone and attaches again to one whose node was replaced.
    void followAttached();
    // The node still borrows the attached unit's present shapes and parameter.
    bool isNodeCurrent() const;
    // A pass entry: 41 empty slot arrays that own their contacts; null without memory.
    static DvCollisionUtil::DvArrayEx* newPassEntry();

    u32 mSerialId;
    // The attached unit's handle and the generation of its node when the node was built.
    u32 mAttachId = 0;
    u32 mAttachGeneration = 0;
};

class uGeometry2GroupCollider : public uGeometry2Base {
    DV_DECLARE_CLASS(uGeometry2GroupCollider)
public:
    uGeometry2GroupCollider();
    ~uGeometry2GroupCollider() override = default;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // Ends with a dead owner; otherwise follows the group unit's members and moves the collider
    // units (they are in no move line of their own).
    void move() override;
    void draw(cDraw* recorder) override;

    void setGeometryGroupUnit(uGeometry2Group* group);
    uGeometry2Group* getGeometryGroupUnit() const { return mpGeometryGroupUnit; }
    // One collider unit per member, unit i attached to member i.
    void rebuildNodes();
    // Null past the collider units.
    uGeometry2Collider* getColliderUnit(u32 index) const;
    u32 getColliderUnitCount() const { return mNodeArray.getLength(); }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    uGeometry2Group* mpGeometryGroupUnit = nullptr;
    bool mFlgRegistCollider = true;
    DvCollisionUtil::DvArrayEx mNodeArray;

private:
    // The owner recorded in mOwnerSystem as every collider unit's owner.
    void passOwnerOn();
};
