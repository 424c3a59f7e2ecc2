/*
 * Keeps registered skinned bodies in a bounding-volume tree and brings their boxes up to date.
 * Requests from other threads land in per-slot queues, and update drains the registrations, then
 * the removals, before it does any skinning. It then picks the moving bodies, runs their skin
 * phases and writes their leaves. A handle is owned by a registration queue until it is pushed
 * into the auto-deleting list, while the removal queues merely point at it.
 */
#include "engine/collision/sbc_skin_mesh.h"

#include "engine/app/shell/main_services.h"
#include "engine/collision/dynamic_sbc.h"
#include "engine/geometry/collision_work_slot.h"

#include <algorithm>

DV_DEFINE_CLASS(sCollision::cSbcSkinMesh)
DV_DEFINE_CLASS(sCollision::cSkinMeshRegisterInfo)

namespace {

// Each slot's queues are filled by its own thread, but slot 40 is shared by every thread without
// one of its own.
port::CriticalSection gQueueLock[sCollision::kSlotCount];

bool isBody(const uDynamicSbc* unit) {
    return unit != nullptr && unit->getDTI() == &uDynamicSbc::sDTI;
}

void updateSkin(uDynamicSbc* unit, bool a, bool b, bool c, bool run) {
    unit->updateSkin(a, b, c, run);
}

} // namespace

sCollision::cSbcSkinMesh::cSbcSkinMesh() {
    mRegisterInfoList.setAutoDelete(true);
}

sCollision::cSbcSkinMesh::~cSbcSkinMesh() {
    mRegisterInfoList.clear(true);
    // Handles still waiting here were not yet pushed into the list, so clearing it does not reach
    // them. The removal queues are left alone, because their handles are owned by the list or by a
    // registration queue and would be deleted twice.
    for (u32 slot = 0; slot < kSlotCount; ++slot)
        for (cRegisterInfo* handle : mRegistReqArray[slot])
            delete handle;
    mTree.clear();
}

sCollision::cSbcSkinMesh::cRegisterInfo* sCollision::cSbcSkinMesh::reserveRegister(uDynamicSbc* unit) {
    if (!isBody(unit))
        return nullptr;
    auto* handle = new cRegisterInfo();
    if (handle == nullptr)
        return nullptr;
    handle->mpUnit = unit;
    const u32 slot = getCollisionThreadIndex();
    {
        port::ScopedLock guard(gQueueLock[slot]);
        mRegistReqArray[slot].push_back(handle);
    }
    mRegistReqNum.fetch_add(1, std::memory_order_acq_rel);
    return handle;
}

void sCollision::cSbcSkinMesh::reserveUnregister(cRegisterInfo* handle) {
    if (handle == nullptr || handle->mFlgUnregisterQueued != 0)
        return;
    handle->mFlgUnregisterQueued = 1;
    // Hides the body from findUnit at once, although it stays in the list and the tree until the
    // next update.
    handle->mFlgRegistered = 0;
    const u32 slot = getCollisionThreadIndex();
    {
        port::ScopedLock guard(gQueueLock[slot]);
        mUnregistReqArray[slot].push_back(handle);
    }
    mUnregistReqNum.fetch_add(1, std::memory_order_acq_rel);
}

void sCollision::cSbcSkinMesh::applyRegistrations() {
    if (mRegistReqNum.load(std::memory_order_acquire) > 0) {
        // Zeroed before the queues are emptied: a request pushed after its slot was swapped raises
        // the count again and is met by the next call. Zeroing afterwards could wipe out that
        // request's count and leave it waiting.
        mRegistReqNum.store(0, std::memory_order_release);
        for (u32 slot = 0; slot < kSlotCount; ++slot) {
            std::vector<cRegisterInfo*> taken;
            {
                port::ScopedLock guard(gQueueLock[slot]);
                taken.swap(mRegistReqArray[slot]);
            }
            if (taken.empty())
                continue;
            mRegisterInfoList.reserve(mRegisterInfoList.getLength() + static_cast<u32>(taken.size()));
            for (cRegisterInfo* handle : taken) {
                // A handle whose removal was asked before it got in is still entered: the
                // unregistrations that follow take it out again.
                handle->mFlgRegistered = handle->mFlgUnregisterQueued != 0 ? 0 : 1;
                mRegisterInfoList.push(handle);
            }
        }
    }
    mFlgRelease = 0;
}

void sCollision::cSbcSkinMesh::applyUnregistrations() {
    if (mUnregistReqNum.load(std::memory_order_acquire) <= 0)
        return;
    mUnregistReqNum.store(0, std::memory_order_release);
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        std::vector<cRegisterInfo*> taken;
        {
            port::ScopedLock guard(gQueueLock[slot]);
            taken.swap(mUnregistReqArray[slot]);
        }
        for (cRegisterInfo* handle : taken) {
            // Read again for each handle, since removeAt below changes the list's length.
            DvObject* const* list = mRegisterInfoList.getBuffer();
            const u32 n = mRegisterInfoList.getLength();
            const u32 at = static_cast<u32>(std::find(list, list + n, handle) - list);
            if (at == n) {
                // Still waiting for its registration (a reset applies removals alone): it never
                // gets in.
                dropQueuedRegistration(handle);
                continue;
            }
            // The leaf goes first, because the handle may be deleted by removeAt and cannot be
            // read after it.
            if (handle->mpLeaf != nullptr)
                mTree.removeLeaf(handle->mpLeaf);
            handle->mpLeaf = nullptr;
            mRegisterInfoList.removeAt(at);
        }
    }
}

void sCollision::cSbcSkinMesh::dropQueuedRegistration(cRegisterInfo* handle) {
    // Every slot is searched, as the thread that asks for the removal need not be the one that
    // asked for the registration.
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        port::ScopedLock guard(gQueueLock[slot]);
        std::vector<cRegisterInfo*>& queue = mRegistReqArray[slot];
        const auto at = std::find(queue.begin(), queue.end(), handle);
        if (at != queue.end()) {
            queue.erase(at);
            delete handle;
            return;
        }
    }
}

// The leaf carries the unit as its user pointer, which is what tree queries hand to their visitor.
void sCollision::cSbcSkinMesh::writeLeaf(cRegisterInfo* handle) {
    uDynamicSbc* unit = handle->mpUnit;
    const BVHBox box{unit->mBounds[0], unit->mBounds[1]};
    if (handle->mpLeaf != nullptr)
        mTree.updateLeaf(box, handle->mpLeaf, 2);
    else
        handle->mpLeaf = mTree.insertLeaf(box, unit);
}

void sCollision::cSbcSkinMesh::update() {
    applyRegistrations();
    applyUnregistrations();
    const u32 n = mRegisterInfoList.getLength();
    // Chosen once, so that the later phases work on the same bodies even if isMoving changes its
    // answer meanwhile.
    std::vector<cRegisterInfo*> moving;
    moving.reserve(n);
    for (u32 i = 0; i < n; ++i) {
        auto* handle = static_cast<cRegisterInfo*>(mRegisterInfoList.getBuffer()[i]);
        // A body gets its leaf on the first update that finds it moving, so tree queries cannot
        // meet it before that. One that stops moving keeps the leaf with its last box.
        if (handle != nullptr && handle->mpUnit != nullptr && handle->mpUnit->isMoving())
            moving.push_back(handle);
    }
    if (moving.empty())
        return;
    MainServices& main = mainServices();
    if (main.getThreadCount() <= 1) {
        for (cRegisterInfo* handle : moving) {
            handle->mpUnit->mFlgMultiThread = 0;
            updateSkin(handle->mpUnit, true, true, true, true);
            writeLeaf(handle);
        }
    } else {
        for (cRegisterInfo* handle : moving) {
            handle->mpUnit->mFlgMultiThread = 1;
            updateSkin(handle->mpUnit, true, false, false, false);
        }
        main.runJobs(0);
    }
    for (cRegisterInfo* handle : moving) {
        handle->mpUnit->mFlgMultiThread = 1;
        updateSkin(handle->mpUnit, false, true, false, false);
    }
    main.runJobs(0);
    for (cRegisterInfo* handle : moving) {
        handle->mpUnit->mFlgMultiThread = 1;
        updateSkin(handle->mpUnit, false, false, true, true);
        // Written after the last phase, so that the leaf takes the bounds as they stand when
        // skinning is done.
        writeLeaf(handle);
    }
}

uDynamicSbc* sCollision::cSbcSkinMesh::findUnit(u32 serialId) const {
    if (serialId == 0)
        return nullptr;
    for (u32 i = 0; i < getRegisteredCount(); ++i) {
        cRegisterInfo* handle = getRegistered(i);
        // The flag check leaves out bodies whose removal is queued but not yet applied.
        if (handle->mFlgRegistered != 0 && handle->mpUnit != nullptr && handle->mpUnit->mSerialId == serialId)
            return handle->mpUnit;
    }
    return nullptr;
}

void sCollision::cSbcSkinMesh::releaseNodePool() {
    mTree.releaseNodePool();
}

sCollision::cSkinMeshRegisterInfo* sCollision::registerSkinMesh(uDynamicSbc* unit) {
    // The caller must expect null, both without a skin mesh system and for a refused unit. Passing
    // that null to unregisterSkinMesh later does nothing.
    return mpSkinMesh != nullptr ? mpSkinMesh->reserveRegister(unit) : nullptr;
}

void sCollision::unregisterSkinMesh(cSkinMeshRegisterInfo* handle) {
    if (mpSkinMesh != nullptr)
        mpSkinMesh->reserveUnregister(handle);
}
