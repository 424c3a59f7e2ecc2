// The system's frame: the queued requests, the per-frame move, the reset and the origin shift.
#include "engine/collision/collision_system.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/static_bodies.h"

#include "engine/collision/collider.h"

#include "engine/geometry/dynamic_bvh.h"

#include <mutex>

namespace {

// Takes the system lock for a scope when multi-thread update is on (cSystem::lock itself decides
// whether the lock is real).
class UpdateLock {
public:
    // The choice is made once, here, and remembered as a pointer. The destructor then unlocks
    // exactly when the constructor locked, even if the multi-thread setting changes inside the
    // scope.
    explicit UpdateLock(sCollision& system) : mpSystem(system.isMultiThreadUpdate() ? &system : nullptr) {
        if (mpSystem)
            mpSystem->lock();
    }
    ~UpdateLock() {
        if (mpSystem)
            mpSystem->unlock();
    }
    // A copy would unlock the same system a second time.
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    // Null when this scope took no lock.
    sCollision* mpSystem;
};

} // namespace

// Puts a record into the queue of the calling thread's slot and then raises the count for its
// kind. A failed push returns false and leaves the count alone. One lock per slot covers that
// slot's queues of all kinds.
template <class Record>
bool sCollision::queueOn(ReserveQueueArray<Record> (&queues)[kSlotCount], ReserveKind kind,
                         const Record& record) {
    const u32 slot = getCollisionThreadIndex();
    {
        port::ScopedLock guard(mQueueLock[slot]);
        if (!queues[slot].push(record))
            return false;
    }
    mPending[kind].fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Applies the queued records of one kind, slot by slot from 0 up and in queue order within a slot.
// Requests made by different threads are therefore ordered by slot, not by the time they were
// made.
template <class Record, class Apply>
void sCollision::drain(ReserveQueueArray<Record> (&queues)[kSlotCount], ReserveKind kind, Apply apply) {
    // Spares the walk over all slot locks when nothing is queued. A record whose count has not
    // been raised yet is left for the next drain.
    if (mPending[kind].load(std::memory_order_acquire) == 0)
        return;
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        // Swapped out under the slot's lock, applied outside it: a worker may queue meanwhile.
        ReserveQueueArray<Record> taken;
        {
            port::ScopedLock guard(mQueueLock[slot]);
            queues[slot].moveTo(taken);
        }
        for (u32 i = 0; i < taken.size(); ++i)
            apply(taken[i]);
        // Takes off what was taken instead of storing 0, so records queued meanwhile stay counted:
        // with 5 pending, 3 taken here and 1 added, 3 remain. The count is signed because a record
        // can be taken just before its queueOn adds it, which brings the count to -1 for a moment.
        mPending[kind].fetch_sub(static_cast<s32>(taken.size()), std::memory_order_acq_rel);
    }
}

// Each of these entry points pairs a queue with a kind. applyReservations must drain the queue
// with the same kind, or the counts no longer match the records.
bool sCollision::queueMovePart(const cSbcMoveReserveInfo& record) {
    return queueOn(mMoveQueue, kReserveMovePart, record);
}

bool sCollision::queueMoveAll(const cSbcMoveReserveInfoAll& record) {
    return queueOn(mMoveAllQueue, kReserveMoveAll, record);
}

bool sCollision::queueResetPart(const cSbcMoveResetReserveInfo& record) {
    return queueOn(mMoveResetQueue, kReserveResetPart, record);
}

bool sCollision::queueResetAll(const cSbcMoveResetReserveInfoAll& record) {
    return queueOn(mMoveResetAllQueue, kReserveResetAll, record);
}

bool sCollision::queueRelease(u32 sbcIndex) {
    return queueOn(mReleaseQueue, kReserveRelease, sbcIndex);
}

bool sCollision::queueRegist(const cSbcRegistReserveInfo& record) {
    return queueOn(mRegistQueue, kReserveRegist, record);
}

// Brings the body table up to date with the requests queued since the last call. Without a table
// the requests are dropped, not kept for a later one.
void sCollision::applyReservations() {
    cSbcArrayBP* table = mpSbcArray;
    if (table == nullptr) {
        emptyQueues();
        return;
    }
    // Within one frame a body move overrides the part moves before it, and resets win over moves.
    // A record names its body (and part) as the entry points filled it; one without is skipped.
    drain(mMoveQueue, kReserveMovePart, [table](const cSbcMoveReserveInfo& r) {
        if (r.mpSbc != nullptr && r.mpPart != nullptr)
            table->applyPartMove(r.mpSbc, static_cast<Sbc::Parts*>(r.mpPart), r.mFlgForceStationary != 0,
                                 r.mMatrix);
    });
    drain(mMoveAllQueue, kReserveMoveAll, [table](const cSbcMoveReserveInfoAll& r) {
        if (r.mpSbc != nullptr)
            table->applyBodyMove(r.mpSbc, r.mFlgForceStationary != 0, r.mMatrix);
    });
    drain(mMoveResetQueue, kReserveResetPart, [table](const cSbcMoveResetReserveInfo& r) {
        if (r.mpSbc != nullptr && r.mpPart != nullptr)
            table->applyPartReset(r.mpSbc, static_cast<Sbc::Parts*>(r.mpPart));
    });
    drain(mMoveResetAllQueue, kReserveResetAll, [table](const cSbcMoveResetReserveInfoAll& r) {
        if (r.mpSbc != nullptr)
            table->applyBodyReset(r.mpSbc);
    });
    // Releases name a body by its index, so they run before the registrations below put new bodies
    // into the table.
    drain(mReleaseQueue, kReserveRelease, [this](u32 index) { unregisterSbc(index); });
    drain(mRegistQueue, kReserveRegist, [table](cSbcRegistReserveInfo& r) {
        if (r.mpResource != nullptr)
            table->applyRegistration(r);
    });
}

void sCollision::emptyQueues() {
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        port::ScopedLock guard(mQueueLock[slot]);
        mMoveQueue[slot].empty();
        mMoveResetQueue[slot].empty();
        mRegistQueue[slot].empty();
        mReleaseQueue[slot].empty();
        mMoveAllQueue[slot].empty();
        mMoveResetAllQueue[slot].empty();
    }
    for (std::atomic<s32>& pending : mPending)
        pending.store(0, std::memory_order_release);
}

// The collider pass comes last, so that it tests bodies whose moves, resets, releases and
// registrations for this frame are already applied.
void sCollision::move() {
    UpdateLock lock(*this);
    if (mpSbcObject != nullptr)
        mpSbcObject->update();
    applyReservations();
    if (mpSkinMesh != nullptr)
        mpSkinMesh->update();
    if (mFlgColliderPass && mpCollider)
        mpCollider->runPass();
}

void sCollision::reset() {
    releaseAll();
}

void sCollision::releaseAll() {
    UpdateLock lock(*this);
    if (mpSbcArray != nullptr) {
        // All bodies are unregistered before the first is deleted; the second loop then only has
        // to take the storage down.
        for (u32 i = 0; i < mpSbcArray->getLength(); ++i)
            unregisterSbc(i);
        // The table owns its bodies: each goes, and the storage with them.
        for (u32 i = 0; i < mpSbcArray->getLength(); ++i)
            if (Sbc* body = mpSbcArray->body(i)) {
                body->release();
                // The slot is emptied before the delete, so the table never points at a deleted
                // body. The qualified name calls DvArray's own setAt whatever the table class
                // declares.
                mpSbcArray->DvArray::setAt(nullptr, i);
                delete body;
            }
        mpSbcArray->clear(true);
    }
    mHeightField.clear();
    if (mpCollider) {
        mpCollider->clearLists();
        // Closed until resetNodeListFlags opens it again.
        mpCollider->mClosed = 1;
    }
    if (mpSbcObject != nullptr) {
        mpSbcObject->mFlgReleasePool = 1;
        mpSbcObject->applyUnregistrations();
    }
    if (mpSkinMesh != nullptr) {
        mpSkinMesh->applyUnregistrations();
        mpSkinMesh->releaseNodePool();
        mpSkinMesh->mFlgRelease = 1;
    }
    if (mpSbcArray != nullptr)
        mpSbcArray->clearTrees();
    if (mpSbcObject != nullptr)
        mpSbcObject->releaseNodePools();
    cDynamicBVHCollision::releaseWorkBuffers();
    mSegmentLengthLimit = kSegmentLengthLimit;
    // Queued registrations give their references back as their records go.
    emptyQueues();
    // Written directly and not through shiftOrigin, so the body objects are not shifted back.
    mOriginShift = {};
}

// Sets the shift to absolute, or adds offset to it when absolute is zero in all four parts. Since
// w takes part in that test, {0, 0, 0, 1} selects the absolute way and brings the shift back to
// zero.
void sCollision::shiftOrigin(Vector3& offset, Vector3& absolute) {
    const Vector3 before = mOriginShift;
    if (absolute.x != 0.0f || absolute.y != 0.0f || absolute.z != 0.0f || absolute.w != 0.0f) {
        mOriginShift = {absolute.x, absolute.y, absolute.z, 0.0f};
    } else {
        mOriginShift.x += offset.x;
        mOriginShift.y += offset.y;
        mOriginShift.z += offset.z;
        mOriginShift.w = 0.0f;
    }
    if (mpSbcObject != nullptr) {
        UpdateLock lock(*this);
        // The bodies get the difference, since they already stand at the old shift: going from x =
        // 10 to an absolute x = 25 passes on 15.
        const Vector3 shift{mOriginShift.x - before.x, mOriginShift.y - before.y, mOriginShift.z - before.z,
                            0.0f};
        mpSbcObject->shiftOrigin(shift);
    }
}
