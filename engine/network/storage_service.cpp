/*
 * Drives one open storage backend and turns the events it raises into flags to poll, a state and a
 * stored error. A caller installs the backend with open and writes the request sequences itself;
 * update then clears the flags, lets the backend raise its events on the listener and carries out
 * a close that a failure asked for. A closed backend can move to a closing slot, which listens in
 * the storage's place until update deletes it.
 */
#include "engine/network/storage_service.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>

DV_DEFINE_CLASS(nNetwork::Storage)

namespace nNetwork {

Storage::Storage() : mListener(*this) {}

Storage::~Storage() {
    if (mpStorage != nullptr) {
        deleteBackend(mpStorage);
        mpStorage = nullptr;
    }
    for (ClosingSlot& slot : mClosing) {
        if (slot.mpBackend != nullptr) {
            deleteBackend(slot.mpBackend);
            slot.mpBackend = nullptr;
        }
    }
}

void Storage::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mState", PropertyType::S32, Bookkeeping, &mState));
    list->append(DvProperty(this, "mUserIndex", PropertyType::U32, 0, &mUserIndex));
    list->append(DvProperty(this, "mService", PropertyType::S32, 0, &mService));
    list->append(DvProperty(this, "mOption", PropertyType::S32, 0, &mOption));
    list->append(DvProperty::makeEvent(this, "close", PropertyType::Event, propertyEvent<&Storage::onClose>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty::makeEvent(this, "abort", PropertyType::Event, propertyEvent<&Storage::abort>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty(this, "mpStorage", PropertyType::ClassRef, Transient, &mpStorage));
}

void Storage::update() {
    // Cleared before the backend runs, since its events set them again during this call. A closed
    // flag raised by onClose between two updates also lasts until here.
    mIsWritten = false;
    mIsListed = false;
    mIsEvent13Seen = false;
    mIsEvent11Seen = false;
    mIsClosed = false;
    if (mpStorage != nullptr) {
        mpStorage->update();
        // A failure asked for the close; it waits until request B has been answered.
        if (mpStorage != nullptr && mIsCloseRequested && mRequestB == 0) {
            close();
            // close leaves mState alone, so it still tells whether the storage was busy: state 1
            // raises the closed flag and drops to 0, while state 0 closes without the flag.
            if (mState != 0) {
                mIsClosed = true;
                mState = 0;
            }
        }
    }
    // Runs after the close above, so a backend parked in this frame with both busy flags clear
    // gets one more update and is then deleted at once.
    for (ClosingSlot& slot : mClosing) {
        if (slot.mpBackend == nullptr)
            continue;
        slot.mpBackend->update();
        if (!slot.mIsFinishBusy && !slot.mIsActiveBusy) {
            deleteBackend(slot.mpBackend);
            slot = ClosingSlot{};
        }
    }
}

void Storage::close() {
    if (mpStorage == nullptr)
        return;
    ClosingSlot* free = nullptr;
    if (mRequestB == 0) {
        for (ClosingSlot& slot : mClosing) {
            if (slot.mpBackend == nullptr) {
                free = &slot;
                break;
            }
        }
    }
    if (free != nullptr) {
        mpStorage->setListener(nullptr);
        mpStorage->setListener(free);
        free->mpBackend = mpStorage;
        free->mpService = mpService;
        // Both flags are taken over before the storage's own are reset below. With finish set and
        // active clear, the slot waits just for the finished event.
        free->mIsFinishBusy = mIsFinishOnClose;
        free->mIsActiveBusy = mIsActive;
        if (mIsFinishOnClose)
            free->mpBackend->queue().post(nullptr, kStorageCommandFinish, 0, {});
    } else {
        deleteBackend(mpStorage);
    }
    mpStorage = nullptr;
    mpService = nullptr;
    mRequestA = 0;
    mRequestB = 0;
    mIsActive = false;
    mIsFinishOnClose = false;
    mIsCloseRequested = false;
}

void Storage::onClose() {
    close();
    mIsClosed = true;
    mState = 0;
}

// The sequences stay set here; an answering event or close zeroes them. A close made while
// mRequestB is still set deletes the backend instead of parking it.
void Storage::abort() {
    if (mpStorage == nullptr)
        return;
    if (mRequestA != 0)
        mpStorage->queue().abort(mRequestA);
    if (mRequestB != 0)
        mpStorage->queue().abort(mRequestB);
}

bool Storage::releaseService(DvNetService* service) {
    if (service == mpService) {
        // This may park the backend in a slot under the same service; the loop below then returns
        // false, and the caller has to ask again after later updates.
        close();
        mpService = nullptr;
    }
    for (const ClosingSlot& slot : mClosing) {
        if (slot.mpBackend != nullptr && slot.mpService == service)
            return false;
    }
    return true;
}

void Storage::open(StorageBackend* backend, DvNetService* service) {
    if (backend == mpStorage) {
        mpService = service;
        return;
    }
    // Does nothing when no backend is held, so a finish-on-close setting made earlier survives.
    // After a real close it is false and has to be set again.
    close();
    mpStorage = backend;
    mpService = service;
    if (mpStorage != nullptr)
        mpStorage->setListener(&mListener);
}

StorageBackend* Storage::closingBackend(u32 index) const {
    return index < kClosingSlotCount ? mClosing[index].mpBackend : nullptr;
}

void Storage::recordError(const DvNetObject::Fatal* record) {
    // mNo 0 marks the stored record as empty, so the first error stays until clearError and later
    // ones are dropped.
    if (record != nullptr && mError.mNo == 0)
        mError = *record;
}

void Storage::deleteBackend(StorageBackend* backend) {
    backend->setListener(nullptr);
    delete backend;
}

void Storage::Listener::inactive() {
    mOwner.mIsActive = false;
}

// Marks the backend active, so a closing slot will wait for inactive. With finish dropped, close
// posts no command and the slot waits for no report.
void Storage::Listener::activeFailed(const Fatal* record) {
    mOwner.mIsActive = true;
    mOwner.mIsFinishOnClose = false;
    mOwner.mIsCloseRequested = true;
    mOwner.recordError(record);
}

void Storage::Listener::listed(u32, const StorageListing* data) {
    mOwner.mRequestB = 0;
    if (mOwner.mpListBuffer != nullptr && data != nullptr) {
        // The count is copied unclamped: 70 stays 70 although 64 entries exist, so users of the
        // buffer must bound their loops by kEntryCount.
        mOwner.mpListBuffer->mCount = data->mCount;
        // Every entry, whatever the count says.
        for (u32 i = 0; i < StorageListing::kEntryCount; ++i)
            std::memcpy(mOwner.mpListBuffer->mEntries[i], data->mEntries[i], StorageListing::kEntryBytes);
    }
    mOwner.mState = 0;
    mOwner.mIsListed = true;
}

// Raises the same flag as a success, so a poller sees the request end either way and has to look
// at the error record as well.
void Storage::Listener::listFailed(u32, const Fatal* record) {
    mOwner.mRequestB = 0;
    mOwner.mIsListed = true;
    mOwner.recordError(record);
    mOwner.mState = 0;
}

void Storage::Listener::written(u32) {
    mOwner.mRequestB = 0;
    mOwner.mIsWritten = true;
    mOwner.mState = 0;
}

void Storage::Listener::writeFailed(u32, const Fatal* record) {
    mOwner.mRequestB = 0;
    mOwner.mIsWritten = true;
    mOwner.recordError(record);
    mOwner.mState = 0;
}

void Storage::Listener::requestDone(u32) {
    mOwner.mRequestA = 0;
}

void Storage::Listener::requestFailed(u32, const Fatal* record) {
    mOwner.recordError(record);
    mOwner.mRequestA = 0;
}

void Storage::Listener::event11(u32) {
    mOwner.mRequestB = 0;
    mOwner.mIsEvent11Seen = true;
    mOwner.mState = 1;
}

// mState is left as it was, so a busy storage still raises the closed flag when update closes it.
// Clearing request B is what lets that close go ahead.
void Storage::Listener::event12(u32, const Fatal* record) {
    mOwner.mRequestB = 0;
    mOwner.mIsEvent11Seen = true;
    mOwner.mIsCloseRequested = true;
    mOwner.recordError(record);
}

void Storage::Listener::event13(u32, u32 value) {
    mOwner.mEventValue = value;
    mOwner.mRequestB = 0;
    mOwner.mIsEvent13Seen = true;
    mOwner.mState = 1;
}

void Storage::Listener::event14(u32, const Fatal* record) {
    mOwner.mRequestB = 0;
    mOwner.mIsEvent13Seen = true;
    mOwner.mIsCloseRequested = true;
    mOwner.recordError(record);
}

} // namespace nNetwork
