#pragma once

// The table of registered scroll-collision units: their handles, the per-thread registration and
// unregistration requests, and the broad phase by group, a tree of still units and one of moving
// ones. Leaves carry the unit as user data.

#include "engine/collision/collision_system.h"
#include "engine/core/containers/dv_array.h"
#include "engine/geometry/dynamic_bvh.h"
#include "port/sys/sync.h"

#include <atomic>

// A unit's registration. The table owns every handle it gave out; the unit and the handle point at
// each other until either goes.
class sCollision::SbcRegisterInfo : public DvObject {
    DV_DECLARE_CLASS(SbcRegisterInfo)

public:
    SbcRegisterInfo() = default;

    u8 mFlgRegistered = 0;
    uScrollCollisionGeometry* mpUnit = nullptr;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    // -1 none, 0 the still tree, 1 the moving tree.
    s32 mTreeKind = -1;
    // The group the leaf was filed under, kept when the unregistration is queued.
    u32 mGroup = 0;
    // Queued for unregistration (and so no longer to be queued again).
    u8 mFlgUnregistQueued = 0;
    // The unit went before its registration was applied: the handle is dropped, never registered.
    u8 mFlgDead = 0;
};

class sCollision::SbcObject : public DvObject {
    DV_DECLARE_CLASS(SbcObject)

public:
    using cRegisterInfo = SbcRegisterInfo;

    SbcObject();
    // The units keep no handle after this.
    ~SbcObject() override;
    SbcObject(const SbcObject&) = delete;
    SbcObject& operator=(const SbcObject&) = delete;

    // Any thread: a new handle, queued on the calling thread's slot, registered at the next update.
    cRegisterInfo* reserveRegister(uScrollCollisionGeometry* unit);
    // Any thread: nothing unless registered; else queued for removal at the next update.
    void reserveUnregister(cRegisterInfo* handle);
    // The unit's handle goes with the unit: a queued one is dropped at the next update, a registered
    // one leaves its tree at once. Game thread, outside queries.
    void unitGone(cRegisterInfo* handle);

    // Under the collision lock: registrations, unregistrations, then every registered unit's
    // collision update.
    void update();
    void applyRegistrations();
    void applyUnregistrations();
    // The unit's box and still-or-moving state changed: its leaf follows.
    void updateRegistered(cRegisterInfo* handle, u32 transition);
    // Every registered unit's translation moves by `shift` through its own matrix requests; its
    // rotation and its still-or-moving state stay.
    void shiftOrigin(const Vector3& shift);
    // Frees every tree's pooled nodes and drops the queued requests.
    void releaseNodePools();

    // The registered unit that the serial id names; null when none does (0 names none).
    uScrollCollisionGeometry* findUnit(u32 serialId) const;
    u32 registeredCount() const { return mRegisterInfoArray.getLength(); }
    cRegisterInfo* registered(u32 index) const {
        return static_cast<cRegisterInfo*>(mRegisterInfoArray.getAt(index));
    }
    s32 pendingRegistrations() const { return mRegistReqNum.load(std::memory_order_acquire); }
    s32 pendingUnregistrations() const { return mUnregistReqNum.load(std::memory_order_acquire); }

    u8 mFlgEnable = 1;
    // Set by the reset: the next leaf removals also give their tree's pooled nodes back.
    u8 mFlgReleasePool = 0;
    DvArray mRegisterInfoArray;
    cDynamicBVHCollision mStillTree[kTreeGroups];
    cDynamicBVHCollision mMovingTree[kTreeGroups];

private:
    cDynamicBVHCollision* tree(s32 kind, u32 group);
    void removeLeaf(cRegisterInfo* handle, u32 group);
    void dropFromTable(cRegisterInfo* handle);

    std::atomic<s32> mRegistReqNum{0};
    std::atomic<s32> mUnregistReqNum{0};
    // Slot 40 is shared by the threads without a slot of their own, hence a lock per slot, held only
    // for an append or a drain.
    port::CriticalSection mRequestLock[kSlotCount];
    DvArray mRegistReqArray[kSlotCount];
    DvArray mUnregistReqArray[kSlotCount];
};
