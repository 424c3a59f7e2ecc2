#pragma once

#include "engine/network/net_object.h"
#include "engine/network/net_task.h"

class DvNetService;

namespace nNetwork {

// The command that asks a closed backend to finish what it still has under way.
inline constexpr s32 kStorageCommandFinish = 0x504;

// What event 4 delivers: a count and 64 entries of 400 bytes, and what the storage copies it into.
struct StorageListing {
    static constexpr u32 kEntryCount = 64;
    static constexpr u32 kEntryBytes = 400;

    u32 mCount = 0; // as the backend gives it; may pass kEntryCount
    u8 mEntries[kEntryCount][kEntryBytes] = {};
};

// The events of a storage backend, by slot. What events 10 to 14 stand for is the backend's
// business; the storage only reacts to them. `x` is the backend's first argument (a request
// sequence where it has one); records may be null.
class StorageBackendListener {
public:
    using Fatal = DvNetObject::Fatal;

    virtual ~StorageBackendListener() = default;
    virtual void detached() {}                                                        // 1
    virtual void inactive() {}                                                        // 2
    virtual void activeFailed(const Fatal* record) { (void)record; }                  // 3
    virtual void listed(u32 x, const StorageListing* data) { (void)x, (void)data; }   // 4
    virtual void listFailed(u32 x, const Fatal* record) { (void)x, (void)record; }    // 5
    virtual void written(u32 x) { (void)x; }                                          // 6
    virtual void writeFailed(u32 x, const Fatal* record) { (void)x, (void)record; }   // 7
    virtual void requestDone(u32 x) { (void)x; }                                      // 8
    virtual void requestFailed(u32 x, const Fatal* record) { (void)x, (void)record; } // 9
    virtual void finished(u32 x) { (void)x; }                                         // 10
    virtual void event11(u32 x) { (void)x; }                                          // 11
    virtual void event12(u32 x, const Fatal* record) { (void)x, (void)record; }       // 12
    virtual void event13(u32 x, u32 value) { (void)x, (void)value; }                  // 13
    virtual void event14(u32 x, const Fatal* record) { (void)x, (void)record; }       // 14
};

// What the storage needs of the backend object a user of the layer gives it: a network object
// with a task queue, one listener, and a per-frame update. The storage owns the object it holds
// and deletes it through this class.
class StorageBackend : public DvNetObject {
public:
    ~StorageBackend() override = default;

    // Null unregisters. The backend raises events only on the listener set last.
    virtual void setListener(StorageBackendListener* listener) = 0;
    // Once a frame, from the storage's update; events are raised from here.
    virtual void update() = 0;

    // Posts (the finish command) and aborts by sequence go through it.
    DvNetTaskQueue& queue() { return mQueue; }

protected:
    DvNetTaskQueue mQueue;
};

// One user's storage: holds one open backend object, turns its events into per-frame flags, a
// state and a first-error record, and keeps closed backends in eight closing slots until their
// pending work ends. Main thread.
class Storage : public DvObject {
    DV_DECLARE_CLASS(Storage)
public:
    static constexpr u32 kClosingSlotCount = 8;

    Storage();
    // Deletes the open backend and every closing slot's.
    ~Storage() override;

    void registerProperties(DvPropertyList* list) override;

    // Once a frame, from the network system's move.
    void update();
    // Hands the open backend to a free closing slot, or deletes it when request B is pending or
    // no slot is free. Nothing without a backend.
    void close();
    // "close": close, raise the closed flag, state 0.
    void onClose();
    // "abort": aborts the tasks of requests A and B on the backend.
    void abort();
    // Closes and forgets `service` when it is the storage's own. False while a closing slot still
    // holds a backend of it.
    bool releaseService(DvNetService* service);

    // Gives the storage a backend (owned from now on) working for `service`; an open one is
    // closed first.
    void open(StorageBackend* backend, DvNetService* service);
    // Where event 4 copies the listing; null leaves it uncopied. Kept by the caller.
    void setListBuffer(StorageListing* buffer) { mpListBuffer = buffer; }
    void setFinishOnClose(bool finish) { mIsFinishOnClose = finish; }
    void clearError() { mError = DvNetObject::Fatal{}; }

    // The flags of this frame's events.
    bool isWritten() const { return mIsWritten; }
    bool isListed() const { return mIsListed; }
    bool isEvent13Seen() const { return mIsEvent13Seen; }
    bool isEvent11Seen() const { return mIsEvent11Seen; }
    bool isClosed() const { return mIsClosed; }
    bool isActive() const { return mIsActive; }
    bool isFinishOnClose() const { return mIsFinishOnClose; }
    bool isCloseRequested() const { return mIsCloseRequested; }
    u32 eventValue() const { return mEventValue; }
    const DvNetObject::Fatal& error() const { return mError; }
    DvNetService* service() const { return mpService; }
    // The backend held by closing slot `index`, null for an empty slot or an index past them.
    StorageBackend* closingBackend(u32 index) const;
    // Its two busy flags: waiting for the finish report, and the backend still active.
    bool isClosingFinishBusy(u32 index) const {
        return index < kClosingSlotCount && mClosing[index].mIsFinishBusy;
    }
    bool isClosingActiveBusy(u32 index) const {
        return index < kClosingSlotCount && mClosing[index].mIsActiveBusy;
    }

    u32 mUserIndex = 0;
    s32 mService = 0;
    s32 mOption = 0;
    s32 mState = 0;    // 0 idle, 1 busy
    u32 mRequestA = 0; // pending request sequences, 0 for none; written by the user that posts
    u32 mRequestB = 0;
    StorageBackend* mpStorage = nullptr;

private:
    // The open backend's events.
    class Listener : public StorageBackendListener {
    public:
        explicit Listener(Storage& owner) : mOwner(owner) {}
        void inactive() override;
        void activeFailed(const Fatal* record) override;
        void listed(u32 x, const StorageListing* data) override;
        void listFailed(u32 x, const Fatal* record) override;
        void written(u32 x) override;
        void writeFailed(u32 x, const Fatal* record) override;
        void requestDone(u32 x) override;
        void requestFailed(u32 x, const Fatal* record) override;
        void event11(u32 x) override;
        void event12(u32 x, const Fatal* record) override;
        void event13(u32 x, u32 value) override;
        void event14(u32 x, const Fatal* record) override;

    private:
        Storage& mOwner;
    };

    // A closed backend finishing its work: emptied once both busy flags are clear.
    struct ClosingSlot : StorageBackendListener {
        void inactive() override { mIsActiveBusy = false; }
        void activeFailed(const Fatal*) override { mIsActiveBusy = true; }
        void finished(u32) override { mIsFinishBusy = false; }

        bool mIsFinishBusy = false; // until the backend reports it finished
        bool mIsActiveBusy = false; // while the backend is active
        StorageBackend* mpBackend = nullptr;
        DvNetService* mpService = nullptr;
    };

    void recordError(const DvNetObject::Fatal* record);
    void deleteBackend(StorageBackend* backend);

    Listener mListener;
    bool mIsWritten = false;
    bool mIsListed = false;
    bool mIsEvent13Seen = false;
    bool mIsEvent11Seen = false;
    bool mIsClosed = false;
    bool mIsActive = false;
    bool mIsFinishOnClose = false;
    bool mIsCloseRequested = false;
    DvNetService* mpService = nullptr;
    u32 mEventValue = 0;
    StorageListing* mpListBuffer = nullptr;
    DvNetObject::Fatal mError;
    ClosingSlot mClosing[kClosingSlotCount];
};

} // namespace nNetwork
