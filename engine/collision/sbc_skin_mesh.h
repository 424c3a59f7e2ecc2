#pragma once

#include "engine/collision/collision_system.h"
#include "engine/core/containers/dv_array.h"
#include "engine/geometry/dynamic_bvh.h"

#include <atomic>
#include <vector>

class uDynamicSbc;

// The handle a body keeps. Declared at the system's scope so that the system's entry points can
// name it.
class sCollision::cSkinMeshRegisterInfo : public DvObject {
    DV_DECLARE_CLASS(cSkinMeshRegisterInfo)

public:
    cSkinMeshRegisterInfo() = default;

    u8 mFlgRegistered = 0;
    // Set by the first unregistration request; a second one is ignored.
    u8 mFlgUnregisterQueued = 0;
    uDynamicSbc* mpUnit = nullptr;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
};

// The registered dynamic static bodies in one tree, not divided by group. Bodies ask to be
// registered or unregistered from any thread, each on its own slot's queue; update (inside the
// collision move, under the system lock) applies the queues, has every moving body skin itself in
// three phases and writes the bodies' boxes into the tree.
class sCollision::cSbcSkinMesh : public DvObject {
    DV_DECLARE_CLASS(cSbcSkinMesh)

public:
    using cRegisterInfo = cSkinMeshRegisterInfo;

    cSbcSkinMesh();
    ~cSbcSkinMesh() override;
    cSbcSkinMesh(const cSbcSkinMesh&) = delete;
    cSbcSkinMesh& operator=(const cSbcSkinMesh&) = delete;

    // A new handle queued on the calling thread's slot; null, nothing queued, unless the unit is
    // exactly a dynamic static body (a derived class refused). Any thread.
    cRegisterInfo* reserveRegister(uDynamicSbc* unit);
    // Queues the handle's removal on the calling thread's slot; a handle already queued for removal
    // is ignored, so its second request cannot read it after the first deleted it. Any thread.
    void reserveUnregister(cRegisterInfo* handle);
    // Registrations, then unregistrations, then the moving bodies' skinning: with one job thread
    // directly, with several each phase's work of every body as one job run.
    void update();
    void applyRegistrations();
    void applyUnregistrations();
    void releaseNodePool();

    cDynamicBVHCollision& getTree() { return mTree; }
    u32 getRegisteredCount() const { return mRegisterInfoList.getLength(); }
    cRegisterInfo* getRegistered(u32 index) const {
        return index < getRegisteredCount()
                   ? static_cast<cRegisterInfo*>(mRegisterInfoList.getBuffer()[index])
                   : nullptr;
    }
    // The registered body the serial id names; null when none does (0 names none).
    uDynamicSbc* findUnit(u32 serialId) const;
    s32 pendingRegistrations() const { return mRegistReqNum.load(std::memory_order_acquire); }
    s32 pendingUnregistrations() const { return mUnregistReqNum.load(std::memory_order_acquire); }

    u8 mFlgEnable = 1;
    u8 mFlgRelease = 1;

private:
    // The unit's box into the tree: the leaf moved, or a new one for a handle without.
    void writeLeaf(cRegisterInfo* handle);
    // Takes a handle out of the registration queues and deletes it.
    void dropQueuedRegistration(cRegisterInfo* handle);

    DvArray mRegisterInfoList;
    std::atomic<s32> mRegistReqNum{0};
    std::atomic<s32> mUnregistReqNum{0};
    std::vector<cRegisterInfo*> mRegistReqArray[kSlotCount];
    std::vector<cRegisterInfo*> mUnregistReqArray[kSlotCount];
    cDynamicBVHCollision mTree;
};
