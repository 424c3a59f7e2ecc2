/*
 * Tracks the collision units of the scene and files each one's box in a tree chosen by its group
 * and by whether it is still or moving. Requests to add or remove a unit go into queues per thread
 * slot, each under its own lock, and take effect when update drains them, additions first. A
 * handle joins unit and leaf: the request queue holds it first, then the owning table, until
 * removal deletes it. Between those points updateRegistered moves the leaf as the unit moves,
 * stops or changes group, and unitGone handles a unit that disappears at any stage.
 */
#include "engine/collision/scroll_object_table.h"

#include "engine/collision/scroll_units.h"
#include "engine/geometry/collision_work_slot.h"

DV_DEFINE_CLASS(sCollision::SbcObject)
DV_DEFINE_CLASS(sCollision::SbcRegisterInfo)

namespace {

using cRegisterInfo = sCollision::SbcRegisterInfo;

AabbRecord boxOf(const uScrollCollisionGeometry& unit) {
    return {unit.mBounds[0], unit.mBounds[1]};
}

bool isMovingUnit(const uScrollCollisionGeometry& unit) {
    return unit.hasMatrix() && !unit.isStationary();
}

// The handle and the unit let go of each other.
void unlink(cRegisterInfo* h) {
    // The unit's pointer is cleared only if it still names this handle, so a link to a different
    // handle survives.
    if (h->mpUnit != nullptr) {
        if (h->mpUnit->mpRegisterInfo == h)
            h->mpUnit->mpRegisterInfo = nullptr;
        h->mpUnit->forgetHandle(h);
        h->mpUnit = nullptr;
    }
}

} // namespace

sCollision::SbcObject::SbcObject() {
    // The table owns its handles, so removing an entry also deletes it; dropFromTable relies on
    // this.
    mRegisterInfoArray.setAutoDelete(true);
}

sCollision::SbcObject::~SbcObject() {
    // Handles only queued are in no other list; the registered ones go with the owning array.
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        for (u32 i = 0; i < mRegistReqArray[slot].getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(mRegistReqArray[slot].getAt(i));
            unlink(h);
            delete h;
        }
        mRegistReqArray[slot].resize(0);
        // Queued removals are not deleted here, because their handles were registered and still
        // sit in the table cleared below.
        mUnregistReqArray[slot].resize(0);
    }
    for (u32 i = 0; i < registeredCount(); ++i)
        unlink(registered(i));
    mRegisterInfoArray.clear(true);
}

// Kind 0 is the still set and 1 the moving set. Kind -1, the mark of a handle without a leaf, and
// a group beyond the trees both give null, which callers must check.
cDynamicBVHCollision* sCollision::SbcObject::tree(s32 kind, u32 group) {
    if (group >= kTreeGroups)
        return nullptr;
    return kind == 0 ? &mStillTree[group] : kind == 1 ? &mMovingTree[group] : nullptr;
}

// The group must be the one whose tree holds the leaf. Calling this again on the same handle does
// no harm, since the first call leaves no leaf and kind -1.
void sCollision::SbcObject::removeLeaf(cRegisterInfo* h, u32 group) {
    cDynamicBVHCollision* t = tree(h->mTreeKind, group);
    if (t != nullptr && h->mpLeaf != nullptr) {
        t->removeLeaf(h->mpLeaf);
        if (mFlgReleasePool != 0)
            t->releaseNodePool();
    }
    h->mpLeaf = nullptr;
    h->mTreeKind = -1;
}

void sCollision::SbcObject::dropFromTable(cRegisterInfo* h) {
    for (u32 i = 0; i < registeredCount(); ++i)
        if (registered(i) == h) {
            mRegisterInfoArray.removeAt(i);
            return;
        }
    // A handle the table does not hold has no owner to delete it, so it is deleted directly.
    delete h;
}

sCollision::SbcRegisterInfo* sCollision::SbcObject::reserveRegister(uScrollCollisionGeometry* unit) {
    auto* h = new cRegisterInfo();
    if (h == nullptr)
        return nullptr;
    const u32 slot = getCollisionThreadIndex();
    {
        port::ScopedLock guard(mRequestLock[slot]);
        // A failed push means no queue holds the handle, so it is deleted at once and the caller
        // gets null.
        if (mRegistReqArray[slot].push(h) == DvArray::kNoIndex) {
            delete h;
            return nullptr;
        }
    }
    h->mpUnit = unit;
    if (unit != nullptr)
        unit->mpHandle = h;
    mRegistReqNum.fetch_add(1, std::memory_order_acq_rel);
    return h;
}

void sCollision::SbcObject::reserveUnregister(cRegisterInfo* h) {
    // A handle not yet registered, or already queued, has nothing to undo.
    if (h == nullptr || h->mFlgRegistered == 0)
        return;
    // Clearing the flag right away makes a second request return early, so the handle is queued,
    // and later deleted, only once. From here on updateRegistered and findUnit also pass over it.
    h->mFlgRegistered = 0;
    h->mFlgUnregistQueued = 1;
    if (h->mpUnit != nullptr)
        h->mGroup = h->mpUnit->getGroupIndex();
    const u32 slot = getCollisionThreadIndex();
    {
        port::ScopedLock guard(mRequestLock[slot]);
        mUnregistReqArray[slot].push(h);
    }
    mUnregistReqNum.fetch_add(1, std::memory_order_acq_rel);
}

void sCollision::SbcObject::unitGone(cRegisterInfo* h) {
    if (h == nullptr)
        return;
    uScrollCollisionGeometry* unit = h->mpUnit;
    unlink(h);
    if (h->mFlgUnregistQueued != 0) {
        // Its queued removal deletes it; the leaf must not outlive the unit meanwhile.
        removeLeaf(h, h->mGroup);
        return;
    }
    // Neither registered nor queued for removal means the handle still waits in a registration
    // queue. Deleting it now would leave a dangling pointer there, so it is marked and
    // applyRegistrations deletes it.
    if (h->mFlgRegistered == 0) {
        h->mFlgDead = 1;
        return;
    }
    removeLeaf(h, unit != nullptr ? unit->getGroupIndex() : h->mGroup);
    dropFromTable(h);
}

void sCollision::SbcObject::applyRegistrations() {
    if (mRegistReqNum.load(std::memory_order_acquire) > 0) {
        // Zeroed before the queues are drained. A request is pushed first and counted afterwards,
        // so one that misses its slot's turn raises the count again and is picked up by the next
        // pass.
        mRegistReqNum.store(0, std::memory_order_release);
        for (u32 slot = 0; slot < kSlotCount; ++slot) {
            // The lock is held only while the pointers are copied out; the bounds and tree work
            // below does not keep requesting threads waiting.
            DvArray taken;
            {
                port::ScopedLock guard(mRequestLock[slot]);
                for (u32 i = 0; i < mRegistReqArray[slot].getLength(); ++i)
                    taken.push(mRegistReqArray[slot].getAt(i));
                mRegistReqArray[slot].resize(0);
            }
            for (u32 i = 0; i < taken.getLength(); ++i) {
                auto* h = static_cast<cRegisterInfo*>(taken.getAt(i));
                if (h->mFlgDead != 0 || h->mpUnit == nullptr) {
                    delete h;
                    continue;
                }
                uScrollCollisionGeometry& unit = *h->mpUnit;
                h->mFlgRegistered = 1;
                // The bounds must be brought up to date before boxOf reads them for the new leaf.
                unit.updateBounds();
                mRegisterInfoArray.push(h);
                const s32 kind = isMovingUnit(unit) ? 1 : 0;
                cDynamicBVHCollision* t = tree(kind, unit.getGroupIndex());
                h->mpLeaf = t != nullptr ? t->insertLeaf(boxOf(unit), &unit) : nullptr;
                // Without a leaf the kind becomes -1 and the unit still stays in the table, so a
                // later updateRegistered tries the insertion again.
                h->mTreeKind = h->mpLeaf != nullptr ? kind : -1;
                h->mGroup = unit.getGroupIndex();
            }
        }
    }
    mFlgReleasePool = 0;
}

void sCollision::SbcObject::applyUnregistrations() {
    if (mUnregistReqNum.load(std::memory_order_acquire) <= 0)
        return;
    mUnregistReqNum.store(0, std::memory_order_release);
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        DvArray taken;
        {
            port::ScopedLock guard(mRequestLock[slot]);
            for (u32 i = 0; i < mUnregistReqArray[slot].getLength(); ++i)
                taken.push(mUnregistReqArray[slot].getAt(i));
            mUnregistReqArray[slot].resize(0);
        }
        for (u32 i = 0; i < taken.getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(taken.getAt(i));
            // The leaf goes first because dropFromTable deletes the handle that names it. If
            // unitGone already took the leaf out, this call changes nothing.
            removeLeaf(h, h->mGroup);
            unlink(h);
            dropFromTable(h);
        }
    }
}

// Units registered in this pass are already in the table when the loop runs, so they get their
// first update in the same call.
void sCollision::SbcObject::update() {
    applyRegistrations();
    applyUnregistrations();
    // A unit's update may kill it, which only queues; the array stays as it is meanwhile.
    for (u32 i = 0; i < registeredCount(); ++i)
        if (uScrollCollisionGeometry* unit = registered(i)->mpUnit)
            unit->update();
    mFlgReleasePool = 0;
}

// The tree is picked from the unit's present state, not from the transition passed in. A still
// unit of group 3 that starts to move leaves mStillTree[3] and enters mMovingTree[3]; while kind
// and group stay the same, only the leaf's box is refreshed.
void sCollision::SbcObject::updateRegistered(cRegisterInfo* h, u32) {
    if (h == nullptr || h->mpUnit == nullptr || h->mFlgRegistered == 0)
        return;
    uScrollCollisionGeometry& unit = *h->mpUnit;
    const u32 group = unit.getGroupIndex();
    const s32 kind = isMovingUnit(unit) ? 1 : 0;
    const AabbRecord box = boxOf(unit);
    // A unit whose group changed since it was filed leaves the old group's tree.
    if (h->mpLeaf != nullptr && h->mTreeKind == kind && h->mGroup == group) {
        tree(kind, group)->updateLeaf(box, h->mpLeaf, 2);
        return;
    }
    removeLeaf(h, h->mGroup);
    cDynamicBVHCollision* t = tree(kind, group);
    h->mpLeaf = t != nullptr ? t->insertLeaf(box, &unit) : nullptr;
    h->mTreeKind = h->mpLeaf != nullptr ? kind : -1;
    h->mGroup = group;
}

void sCollision::SbcObject::shiftOrigin(const Vector3& shift) {
    for (u32 i = 0; i < registeredCount(); ++i) {
        uScrollCollisionGeometry* unit = registered(i)->mpUnit;
        if (unit == nullptr)
            continue;
        // Both are copied before the updates below can overwrite the slots. A unit without a
        // matrix shows the identity here, so it receives the shift as a pure translation.
        Matrix44 current = *unit->mScrMatrix.mpMatrix[nCollision::kMoveMatrixCurrent];
        Matrix44 previous = *unit->mScrMatrix.mpMatrix[nCollision::kMoveMatrixPrevious];
        // Each unit moves by the shift from where it stands; setting the origin itself would
        // stack every unit on one point.
        for (Matrix44* m : {&current, &previous}) {
            m->m[3][0] += shift.x;
            m->m[3][1] += shift.y;
            m->m[3][2] += shift.z;
            m->m[3][3] = 1.0f;
        }
        if (isMovingUnit(*unit)) {
            // The previous transform is replayed before the current one so that both slots end up
            // shifted. With x 10 and 12 and a shift of -100 they become -90 and -88; replaying
            // only the current one would leave 12 as the previous position and look like a jump of
            // 100 units.
            unit->reserveMatrix(previous, false);
            unit->update();
            unit->reserveMatrix(current, false);
            unit->update();
        } else {
            unit->reserveMatrix(current, true);
            unit->update();
        }
    }
}

void sCollision::SbcObject::releaseNodePools() {
    for (u32 g = 0; g < kTreeGroups; ++g) {
        mStillTree[g].releaseNodePool();
        mMovingTree[g].releaseNodePool();
    }
    // The queues are emptied below, so their counts are reset with them.
    mRegistReqNum.store(0, std::memory_order_release);
    mUnregistReqNum.store(0, std::memory_order_release);
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        port::ScopedLock guard(mRequestLock[slot]);
        // A dropped registration is never applied: its unit stays unregistered.
        for (u32 i = 0; i < mRegistReqArray[slot].getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(mRegistReqArray[slot].getAt(i));
            unlink(h);
            delete h;
        }
        mRegistReqArray[slot].resize(0);
        mUnregistReqArray[slot].resize(0);
    }
}

// Id 0 stands for no unit. A unit whose removal is queued is still in the table but is not
// returned, because its registered flag is already cleared.
uScrollCollisionGeometry* sCollision::SbcObject::findUnit(u32 serialId) const {
    if (serialId == 0)
        return nullptr;
    for (u32 i = 0; i < registeredCount(); ++i) {
        const cRegisterInfo* h = registered(i);
        if (h->mpUnit != nullptr && h->mFlgRegistered != 0 && h->mpUnit->mSerialId == serialId)
            return h->mpUnit;
    }
    return nullptr;
}

// ---- the system's entry points ----

sCollision::SbcRegisterInfo* sCollision::registerSbcObject(uScrollCollisionGeometry* unit) {
    // Without a table the caller gets a null handle, which updateRegistered and reserveUnregister
    // both accept and ignore.
    return mpSbcObject != nullptr ? mpSbcObject->reserveRegister(unit) : nullptr;
}

void sCollision::updateSbcObject(SbcRegisterInfo* handle, u32 transition) {
    if (mpSbcObject != nullptr)
        mpSbcObject->updateRegistered(handle, transition);
}

void sCollision::unregisterSbcObject(SbcRegisterInfo* handle) {
    if (mpSbcObject != nullptr)
        mpSbcObject->reserveUnregister(handle);
}
