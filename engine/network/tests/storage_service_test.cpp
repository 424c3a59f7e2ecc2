/*
 * Runs nNetwork::Storage against a backend whose events the tests raise themselves through the
 * listener that the storage installed. An event changes flags, state, pending requests and the
 * stored error, and update clears the per-frame flags, runs the backend and carries out a
 * requested close. The storage owns an opened backend. On close it either deletes it at once or
 * moves it to a closing slot with a listener of its own, and the slot lets go of it at an update
 * once finishing and activity are both over. Deletions are counted in an int outside the backend.
 */
#include "engine/network/storage_service.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace storage_service_test {

using nNetwork::Storage;
using nNetwork::StorageBackend;
using nNetwork::StorageBackendListener;
using nNetwork::StorageListing;
using Fatal = DvNetObject::Fatal;

// A backend whose events the test raises; it counts its updates and notes its deletion.
class TestBackend : public StorageBackend {
public:
    // The counter belongs to the caller, because the test reads it after the backend is gone. Null
    // turns counting off.
    explicit TestBackend(int* deleted = nullptr) : mpDeleted(deleted) {}
    ~TestBackend() override {
        if (mpDeleted != nullptr)
            ++*mpDeleted;
    }

    void setListener(StorageBackendListener* listener) override { mpListener = listener; }
    // onUpdate lets a test raise events from inside Storage::update instead of between two
    // updates.
    void update() override {
        ++updates;
        if (onUpdate)
            onUpdate(*this);
    }

    StorageBackendListener* listener() const { return mpListener; }
    // The commands queued, in slot order.
    std::vector<s32> commands() {
        std::vector<s32> found;
        for (u32 i = 0; i < DvNetTaskQueue::kSlotCount; ++i) {
            if (DvNetTask* task = mQueue.task(i))
                found.push_back(task->mId);
        }
        return found;
    }

    int updates = 0;
    std::function<void(TestBackend&)> onUpdate;

private:
    // Set by the storage on open and replaced on close, so tests fetch it anew through listener
    // instead of keeping it.
    StorageBackendListener* mpListener = nullptr;
    int* mpDeleted;
};

// Opaque service pointers: the storage only compares them.
DvNetService* serviceA() {
    return reinterpret_cast<DvNetService*>(0x1000);
}
DvNetService* serviceB() {
    return reinterpret_cast<DvNetService*>(0x2000);
}

// Compared as a whole, so a test also fails when an event sets a flag it should leave alone. The
// tables list the values in this member order: {0, 0, 0, 1, 0, 1} means event11 seen and close
// requested.
struct Flags {
    bool written, listed, event13, event11, active, closeRequested;
    friend bool operator==(const Flags&, const Flags&) = default;
};

Flags flagsOf(const Storage& storage) {
    return {storage.isWritten(),     storage.isListed(), storage.isEvent13Seen(),
            storage.isEvent11Seen(), storage.isActive(), storage.isCloseRequested()};
}

class StorageTest : public testing::Test {
protected:
    void SetUp() override {
        backend = new TestBackend(&deleted);
        storage.open(backend, serviceA());
    }
    StorageBackendListener* events() { return backend->listener(); }

    int deleted = 0; // outlives the storage, whose destructor may count into it
    Storage storage;
    TestBackend* backend = nullptr;
};

// The two errors differ in all three values, so a comparison shows which one was kept.
constexpr Fatal kFirst{static_cast<s32>(0x800a0012u), 1, 2};
constexpr Fatal kSecond{static_cast<s32>(0x800a0002u), 3, 4};

TEST_F(StorageTest, EventsSetFlagsStateRequestsAndTheFirstError) {
    struct Case {
        const char* name;
        std::function<void(StorageBackendListener*)> raise;
        Flags flags;
        // No event here sets 5, so a 5 in a row means the state was left alone; 0 and 1 are values
        // the event wrote.
        s32 state;    // from a start of 5
        bool clearsA; // request A cleared
        bool clearsB;
        bool recordsError;
    };
    const Fatal* e = &kFirst;
    const Case cases[] = {
        {"2", [](auto* l) { l->inactive(); }, {0, 0, 0, 0, 0, 0}, 5, false, false, false},
        {"3", [e](auto* l) { l->activeFailed(e); }, {0, 0, 0, 0, 1, 1}, 5, false, false, true},
        {"5", [e](auto* l) { l->listFailed(9, e); }, {0, 1, 0, 0, 0, 0}, 0, false, true, true},
        {"6", [](auto* l) { l->written(9); }, {1, 0, 0, 0, 0, 0}, 0, false, true, false},
        {"7", [e](auto* l) { l->writeFailed(9, e); }, {1, 0, 0, 0, 0, 0}, 0, false, true, true},
        {"8", [](auto* l) { l->requestDone(9); }, {0, 0, 0, 0, 0, 0}, 5, true, false, false},
        {"9", [e](auto* l) { l->requestFailed(9, e); }, {0, 0, 0, 0, 0, 0}, 5, true, false, true},
        {"10", [](auto* l) { l->finished(9); }, {0, 0, 0, 0, 0, 0}, 5, false, false, false},
        {"11", [](auto* l) { l->event11(9); }, {0, 0, 0, 1, 0, 0}, 1, false, true, false},
        {"12", [e](auto* l) { l->event12(9, e); }, {0, 0, 0, 1, 0, 1}, 5, false, true, true},
        {"13", [](auto* l) { l->event13(9, 77); }, {0, 0, 1, 0, 0, 0}, 1, false, true, false},
        {"14", [e](auto* l) { l->event14(9, e); }, {0, 0, 1, 0, 0, 1}, 5, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage fresh;
        auto* own = new TestBackend();
        fresh.open(own, serviceA());
        // Nonzero start values make a cleared request visible: a row with clearsB expects
        // mRequestB to fall from 22 to 0 and mRequestA to stay at 21.
        fresh.mState = 5;
        fresh.mRequestA = 21;
        fresh.mRequestB = 22;
        c.raise(own->listener());
        EXPECT_EQ(flagsOf(fresh), c.flags);
        EXPECT_EQ(fresh.mState, c.state);
        EXPECT_EQ(fresh.mRequestA, c.clearsA ? 0u : 21u);
        EXPECT_EQ(fresh.mRequestB, c.clearsB ? 0u : 22u);
        EXPECT_EQ(fresh.error(), c.recordsError ? kFirst : Fatal{});
        // A later failure never replaces the first.
        own->listener()->requestFailed(0, &kSecond);
        EXPECT_EQ(fresh.error(), c.recordsError ? kFirst : kSecond);
    }
}

TEST_F(StorageTest, ActiveFlagFollowsEventsThreeAndTwo) {
    storage.setFinishOnClose(true);
    // Despite its name this event marks the storage active; it accepts a null error and drops the
    // finish-on-close flag set just before.
    events()->activeFailed(nullptr);
    EXPECT_TRUE(storage.isActive());
    EXPECT_FALSE(storage.isFinishOnClose());
    events()->inactive();
    EXPECT_FALSE(storage.isActive());
    EXPECT_TRUE(storage.isCloseRequested());
}

TEST_F(StorageTest, EventFlagsLastOneFrame) {
    events()->written(1);
    events()->event13(1, 0xABCDu);
    EXPECT_TRUE(storage.isWritten());
    EXPECT_EQ(storage.eventValue(), 0xABCDu);
    storage.update();
    EXPECT_EQ(flagsOf(storage), (Flags{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(backend->updates, 1);
}

TEST_F(StorageTest, ListingCopiesExactlyAllSixtyFourEntries) {
    // The buffer has a guard entry behind it that must stay untouched.
    struct Guarded {
        StorageListing listing;
        u8 guard[StorageListing::kEntryBytes];
    };
    auto out = std::make_unique<Guarded>();
    std::memset(out->guard, 0x5A, sizeof(out->guard));
    auto data = std::make_unique<StorageListing>();
    data->mCount = 3; // the copy ignores it
    // Values run from 1 to 64, so no entry is filled with 0 and a missed or shifted entry shows.
    // The first and last byte of an entry are checked below.
    for (u32 i = 0; i < StorageListing::kEntryCount; ++i)
        std::memset(data->mEntries[i], static_cast<int>(i + 1), StorageListing::kEntryBytes);
    storage.setListBuffer(&out->listing);
    storage.mState = 1;
    storage.mRequestB = 4;
    events()->listed(4, data.get());
    EXPECT_EQ(out->listing.mCount, 3u);
    for (u32 i = 0; i < StorageListing::kEntryCount; ++i) {
        EXPECT_EQ(out->listing.mEntries[i][0], i + 1) << i;
        EXPECT_EQ(out->listing.mEntries[i][StorageListing::kEntryBytes - 1], i + 1) << i;
    }
    for (u8 byte : out->guard)
        ASSERT_EQ(byte, 0x5A);
    EXPECT_TRUE(storage.isListed());
    EXPECT_EQ(storage.mState, 0);
    EXPECT_EQ(storage.mRequestB, 0u);
}

// A missing buffer or null data skips the copy, while the storage still reports the listing as
// done.
TEST_F(StorageTest, ListingWithoutBufferOrDataCopiesNothing) {
    auto data = std::make_unique<StorageListing>();
    events()->listed(0, data.get()); // no buffer given
    StorageListing out;
    out.mCount = 9;
    storage.setListBuffer(&out);
    events()->listed(0, nullptr);
    EXPECT_EQ(out.mCount, 9u);
    EXPECT_TRUE(storage.isListed());
}

TEST_F(StorageTest, CloseHandsTheBackendToASlotThatPostsTheFinishCommand) {
    events()->activeFailed(nullptr); // active, close requested
    // Set after activeFailed, because that event clears the flag and close would then post no
    // finish command.
    storage.setFinishOnClose(true);
    storage.close();
    EXPECT_EQ(storage.mpStorage, nullptr);
    EXPECT_EQ(storage.service(), nullptr);
    EXPECT_EQ(flagsOf(storage), (Flags{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(storage.isFinishOnClose());
    ASSERT_EQ(storage.closingBackend(0), backend);
    EXPECT_TRUE(storage.isClosingFinishBusy(0));
    EXPECT_TRUE(storage.isClosingActiveBusy(0));
    EXPECT_EQ(backend->commands(), std::vector<s32>{nNetwork::kStorageCommandFinish});
    // The slot's listener hears only slots 2, 3 and 10.
    StorageBackendListener* slot = backend->listener();
    slot->written(0);
    slot->event11(0);
    EXPECT_FALSE(storage.isWritten());
    slot->inactive();
    EXPECT_FALSE(storage.isClosingActiveBusy(0));
    // The slot waits for two things, inactive and finished. Activity may come back in between, so
    // the second inactive is needed before the backend can go.
    slot->activeFailed(&kFirst);
    EXPECT_TRUE(storage.isClosingActiveBusy(0));
    EXPECT_EQ(storage.error(), Fatal{});
    slot->inactive();
    slot->finished(0);
    // finished does not delete the backend from inside its own callback; the next update does.
    EXPECT_EQ(deleted, 0);
    storage.update();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(storage.closingBackend(0), nullptr);
}

TEST_F(StorageTest, ClosingSlotWithoutFinishReportKeepsItsBackend) {
    storage.setFinishOnClose(true);
    storage.close();
    backend->listener()->inactive();
    // inactive ended one of the two waits. The other needs finished, and 100 frames without it do
    // not free the slot.
    for (int frame = 0; frame < 100; ++frame)
        storage.update();
    EXPECT_EQ(storage.closingBackend(0), backend);
    EXPECT_EQ(backend->updates, 100); // still moved every frame
    EXPECT_EQ(deleted, 0);
}

TEST_F(StorageTest, IdleBackendLeavesItsSlotAtTheNextUpdate) {
    storage.close(); // neither finishing nor active
    EXPECT_TRUE(backend->commands().empty());
    EXPECT_EQ(storage.closingBackend(0), backend);
    storage.update();
    EXPECT_EQ(deleted, 1);
}

TEST_F(StorageTest, CloseWhileRequestBIsPendingDeletesAtOnce) {
    storage.mRequestA = 3;
    // A nonzero request B bypasses the closing slots, so the backend is deleted inside close and
    // both request ids fall to 0.
    storage.mRequestB = 4;
    storage.close();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(storage.closingBackend(0), nullptr);
    EXPECT_EQ(storage.mpStorage, nullptr);
    EXPECT_EQ(storage.mRequestA, 0u);
    EXPECT_EQ(storage.mRequestB, 0u);
}

TEST_F(StorageTest, CloseWithEveryClosingSlotBusyDeletesAtOnce) {
    std::vector<TestBackend*> kept;
    storage.setFinishOnClose(true);
    storage.close();
    kept.push_back(backend);
    for (u32 i = 1; i < Storage::kClosingSlotCount; ++i) {
        auto* next = new TestBackend(&deleted);
        storage.open(next, serviceA());
        // Has to be set again for the new backend, because the close before it reset the flag.
        storage.setFinishOnClose(true);
        storage.close();
        kept.push_back(next);
    }
    for (u32 i = 0; i < Storage::kClosingSlotCount; ++i)
        EXPECT_EQ(storage.closingBackend(i), kept[i]) << i;
    EXPECT_EQ(deleted, 0);
    storage.open(new TestBackend(&deleted), serviceA());
    // No slot is free for this ninth backend, so close deletes it itself, before an update runs.
    storage.close();
    EXPECT_EQ(deleted, 1);
    storage.update();
    EXPECT_EQ(deleted, 1); // the eight are still finishing
}

TEST_F(StorageTest, FailureClosesAtTheUpdateOnceRequestBIsAnswered) {
    storage.mState = 1;
    storage.mRequestB = 8;
    events()->event12(0, &kFirst); // clears B and asks for the close
    storage.mRequestB = 9;         // a new request is still under way
    // The close request survives this update, but the pending B holds it back.
    storage.update();
    EXPECT_EQ(storage.mpStorage, backend);
    // In one update the backend runs first and clears B through event13, then the held-back close
    // moves it to slot 0, and then the slots are checked and free it. Another order would leave it
    // alive after that call.
    backend->onUpdate = [](TestBackend& b) { b.listener()->event13(9, 1); }; // answers B, busy
    storage.update();
    EXPECT_EQ(storage.mpStorage, nullptr);
    // Neither finishing nor active: its slot lets it go in the same update.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(storage.closingBackend(0), nullptr);
    EXPECT_TRUE(storage.isClosed());
    EXPECT_EQ(storage.mState, 0);
    EXPECT_EQ(storage.error(), kFirst);
    storage.update();
    EXPECT_FALSE(storage.isClosed()); // one frame only
}

TEST_F(StorageTest, CloseAndAbortEvents) {
    storage.mRequestA = 0;
    // abort marks the task whose id is in mRequestB; the second post shows that another task in
    // the queue stays as it was.
    storage.mRequestB = backend->queue().post(nullptr, 0x501, 0, {});
    const u32 other = backend->queue().post(nullptr, 0x502, 0, {});
    DvPropertyList list;
    storage.registerProperties(&list);
    DvProperty* abort = list.find(PropertyType::Event, "abort");
    DvProperty* close = list.find(PropertyType::Event, "close");
    ASSERT_NE(abort, nullptr);
    ASSERT_NE(close, nullptr);
    abort->fireEvent();
    EXPECT_TRUE(backend->queue().task(0)->mIsAbort);
    EXPECT_FALSE(backend->queue().task(1)->mIsAbort);
    EXPECT_NE(other, 0u);

    // A pending B would keep the backend out of the closing slots, so it goes back to 0 first. The
    // close event then acts at once, with no update.
    storage.mRequestB = 0;
    storage.mState = 1;
    close->fireEvent();
    EXPECT_EQ(storage.mpStorage, nullptr);
    EXPECT_EQ(storage.closingBackend(0), backend);
    EXPECT_TRUE(storage.isClosed());
    EXPECT_EQ(storage.mState, 0);
    abort->fireEvent(); // without a backend: nothing
    close->fireEvent();
    EXPECT_EQ(storage.closingBackend(1), nullptr);
}

TEST_F(StorageTest, ReleaseServiceWaitsForItsClosingBackends) {
    storage.setFinishOnClose(true);
    // True means that nothing of the given service is left here. For serviceA it is false while
    // slot 0 holds the backend, and true after finished and one update.
    EXPECT_TRUE(storage.releaseService(serviceB())); // not ours: nothing
    EXPECT_EQ(storage.mpStorage, backend);
    EXPECT_FALSE(storage.releaseService(serviceA())); // closed into a slot, still finishing
    EXPECT_EQ(storage.mpStorage, nullptr);
    EXPECT_EQ(storage.closingBackend(0), backend);
    EXPECT_TRUE(storage.releaseService(serviceB()));
    backend->listener()->finished(0);
    storage.update();
    EXPECT_TRUE(storage.releaseService(serviceA()));
    EXPECT_EQ(deleted, 1);
}

TEST_F(StorageTest, DestructionDeletesOpenAndClosingBackends) {
    // The first backend waits in a slot and the second is open when the scope ends, so 2 deletions
    // are expected.
    int gone = 0;
    {
        Storage own;
        own.open(new TestBackend(&gone), serviceA());
        own.setFinishOnClose(true);
        own.close();
        own.open(new TestBackend(&gone), serviceA());
    }
    EXPECT_EQ(gone, 2);
}

TEST(StorageClass, RegistersItsProperties) {
    Storage storage;
    DvPropertyList list;
    storage.registerProperties(&list);
    struct Row {
        const char* name;
        PropertyType type;
        u32 attributes;
    };
    const Row rows[] = {
        {"mState", PropertyType::S32, 0x1},         {"mUserIndex", PropertyType::U32, 0},
        {"mService", PropertyType::S32, 0},         {"mOption", PropertyType::S32, 0},
        {"close", PropertyType::Event, 0xa},        {"abort", PropertyType::Event, 0xa},
        {"mpStorage", PropertyType::ClassRef, 0x2},
    };
    // The count is asserted before the loop, so that getAt is called with indices below it. The
    // rows stand in registration order.
    ASSERT_EQ(list.count(), std::size(rows));
    for (u32 i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, rows[i].name) << i;
        EXPECT_EQ(list.getAt(i)->propertyType(), rows[i].type) << i;
        EXPECT_EQ(list.getAt(i)->attributes(), rows[i].attributes) << i;
    }
    std::unique_ptr<DvObject> made(Storage::sDTI.newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &Storage::sDTI);
    EXPECT_STREQ(Storage::sDTI.name(), "nNetwork::Storage");
}

} // namespace storage_service_test
