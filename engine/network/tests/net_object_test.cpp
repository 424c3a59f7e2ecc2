/*
 * Checks the network layer's base parts: the object with its sticky error record and lock, the
 * byte swaps, the tick clock, the service error recorder and the core that starts the socket
 * layer. Several of these keep process-wide state, namely the tick count and the current core and
 * recorder. The tests therefore compare tick differences instead of absolute values, and use
 * scopes to show when a current pointer is set and cleared. Fakes for the system timer and the
 * socket stack stand in for the platform, except in the last test.
 */
#include "engine/network/net_object.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service_error.h"
#include "port/net/net_stack.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Fatal = DvNetObject::Fatal;

// Both codes belong to groups that the service error recorder accepts, so they serve the object
// tests and the recorder tests alike.
constexpr s32 kA = static_cast<s32>(0x80000016u);
constexpr s32 kB = static_cast<s32>(0x80090018u);

// Records the lock count that setFatal holds while it asks hasFatal through the slot.
class LockWatcher : public DvNetObject {
public:
    bool hasFatal() const override {
        // The count is noted before the base class answers, so it shows how often the lock is held
        // at the moment of the question. The list is mutable because this override is const.
        seenLockCount.push_back(lockCount());
        return DvNetObject::hasFatal();
    }
    mutable std::vector<s32> seenLockCount;
};

// The system timer under the test's hand while it lives.
class FakeMilliseconds {
public:
    FakeMilliseconds() {
        // The lambda captures nothing, so it converts to a plain function pointer. The object
        // reaches it through `user`, and `now` is read afresh at each call.
        mHooks.milliseconds = [](void* user) { return static_cast<FakeMilliseconds*>(user)->now; };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
    }
    ~FakeMilliseconds() { port::installClockHooks(nullptr); }
    // The installed hooks point into this object and carry its address, so a copy would refer to
    // the wrong timer. The destructor takes the hooks out before that memory goes away.
    FakeMilliseconds(const FakeMilliseconds&) = delete;
    FakeMilliseconds& operator=(const FakeMilliseconds&) = delete;

    u32 now = 0;

private:
    port::ClockHooks mHooks;
};

} // namespace

TEST(NetObject, KeepsTheFirstFatalErrorUntilItIsCleared) {
    DvNetObject object;
    EXPECT_FALSE(object.hasFatal());
    object.setFatal(kA, 1, 2);
    // The second error is dropped while the first is held: the record stays {kA, 1, 2} until
    // clearFatal makes room for a new one.
    object.setFatal(kB, 3, 4);
    Fatal record;
    object.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kA, 1, 2}));

    object.clearFatal();
    EXPECT_FALSE(object.hasFatal());
    object.setFatal(kB, 3, 4);
    object.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kB, 3, 4}));

    // Null pointers change nothing.
    object.getFatal(nullptr);
    object.setFatalFrom(nullptr);
    object.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kB, 3, 4}));
}

TEST(NetObject, PassesAFailureOnOnlyToAnObjectWithoutOne) {
    DvNetObject failing, clean, alreadyFailed;
    failing.setFatal(kA, 7, kNetNoNativeError);
    alreadyFailed.setFatal(kB, 0, 0);
    // The record flows from the first argument to the second, with cause 7 and the missing native
    // code intact. A target that has failed already keeps its own error.
    copyNetFatal(failing, clean);
    copyNetFatal(failing, alreadyFailed);
    Fatal record;
    clean.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kA, 7, kNetNoNativeError}));
    alreadyFailed.getFatal(&record);
    EXPECT_EQ(record.mNo, kB);
    // Nothing flows from an object without an error.
    DvNetObject empty;
    // Copying from an object without an error must not wipe what the target holds.
    copyNetFatal(empty, clean);
    clean.getFatal(&record);
    EXPECT_EQ(record.mNo, kA);
}

TEST(NetObject, HoldsItsLockRecursivelyOnlyWhileThreadSafe) {
    LockWatcher object;
    object.lock();
    object.setFatal(kA, 0, 0); // takes the lock a second time on the same thread
    // One count comes from the explicit lock and one from setFatal itself. The single unlock
    // brings the count to 0, so setFatal has released its own share.
    EXPECT_EQ(object.seenLockCount, std::vector<s32>{2});
    object.unlock();
    EXPECT_EQ(object.lockCount(), 0);

    LockWatcher unsafe;
    // With thread safety off, the count stays at 0 through each call, even an explicit lock. The
    // list has exactly one entry because only setFatal asks hasFatal through the slot; clearFatal
    // and getFatal do not.
    unsafe.setThreadSafe(false);
    unsafe.setFatal(kA, 0, 0);
    unsafe.clearFatal();
    Fatal record;
    unsafe.getFatal(&record);
    unsafe.lock();
    EXPECT_EQ(unsafe.lockCount(), 0);
    unsafe.unlock();
    EXPECT_EQ(unsafe.seenLockCount, std::vector<s32>{0});
    EXPECT_EQ(unsafe.lockCount(), 0);
}

TEST(NetObject, RegistersItsGroupAndRecordFields) {
    DvNetObject object;
    DvPropertyList list;
    object.registerProperties(&list);
    struct Row {
        const char* name;
        PropertyType type;
        u32 attributes;
    };
    // The order counts: the group opens first, its fields follow, and an unnamed GroupEnd closes
    // it. Lock flag and lock count carry attribute 0x1, the three parts of the record carry 0.
    const Row rows[] = {
        {"NetObject-Common-Instance", PropertyType::Group, 0x2},
        {"mIsThreadSafe", PropertyType::Bool, 0x1},
        {"mLockCount", PropertyType::S32, 0x1},
        {"mFatal.mNo", PropertyType::S32, 0},
        {"mFatal.mCause", PropertyType::S32, 0},
        {"mFatal.mNative", PropertyType::S32, 0},
        {"", PropertyType::GroupEnd, 0x2},
    };
    // This has to be an ASSERT, because the loop fetches one entry per row and would run past a
    // shorter list.
    ASSERT_EQ(list.count(), std::size(rows));
    for (u32 i = 0; i < std::size(rows); ++i) {
        const DvProperty* entry = list.getAt(i);
        EXPECT_STREQ(entry->mName, rows[i].name) << i;
        EXPECT_EQ(entry->propertyType(), rows[i].type) << i;
        EXPECT_EQ(entry->attributes(), rows[i].attributes) << i;
    }
    EXPECT_EQ(object.getDTI(), &DvNetObject::sDTI);
    EXPECT_STREQ(DvNetObject::sDTI.name(), "DvNetObject");
}

TEST(NetSwap, ReversesEveryByte) {
    EXPECT_EQ(netSwap16(0x1234), 0x3412);
    EXPECT_EQ(netSwap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(netSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(netSwap64(0x00000000000000FFull), 0xFF00000000000000ull);
    const u32 value = 0xA1B2C3D4u;
    u8 bytes[4];
    const u32 swapped = netSwap32(value);
    std::memcpy(bytes, &swapped, 4);
    // On this little-endian host the swapped value is stored big-endian.
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[3], 0xD4);
}

TEST(NetClock, CountsAcrossTheSystemTimersWrapAndStandsStillBetweenUpdates) {
    FakeMilliseconds timer;
    // The timer wraps between the two updates: 0x00000100 - 0xFFFFFF00 is 0x200 in unsigned 32-bit
    // arithmetic, so the tick count must grow by 512. The first update only sets the starting
    // point.
    timer.now = 0xFFFFFF00u;
    netTickUpdate();
    const u64 before = netTickMs();
    timer.now = 0x00000100u;
    EXPECT_EQ(netTickMs(), before); // no update, no movement
    netTickUpdate();
    EXPECT_EQ(netTickMs(), before + 512);
    // The timer has not moved since the last update, so this one adds 0.
    netTickUpdate();
    EXPECT_EQ(netTickMs(), before + 512);
}

// The fixture's recorder exists for the whole of each test and is the current one from the start.
// The two ints are never read; only their addresses serve as source identities.
class ServiceErrorTest : public testing::Test {
protected:
    DvNetServiceError errors;
    int sourceA = 0;
    int sourceB = 0;
};

TEST_F(ServiceErrorTest, AcceptsOnlyTheServiceSessionAndRankingFacilities) {
    struct Case {
        u32 code;
        bool recorded;
    };
    // In these rows the upper half of the code decides: 0x8000, 0x8005 and 0x8009 are recorded,
    // while 0x8001, 0x8003, 0x800a and 0x800b are ignored.
    const Case cases[] = {
        {0x80000016u, true},  {0x80050083u, true},  {0x80090018u, true},  {0x800a0012u, false},
        {0x800b0003u, false}, {0x80010001u, false}, {0x80030001u, false},
    };
    for (const Case& c : cases) {
        // Each row needs its own recorder, since a record left by an earlier row would keep its
        // place against a later one of the same kind.
        DvNetServiceError fresh;
        fresh.addSource(&sourceA);
        const Fatal record{static_cast<s32>(c.code), 0, 0};
        fresh.report(1, &record, &sourceA);
        EXPECT_EQ(fresh.slot(0).mKind, c.recorded ? 1 : 0) << std::hex << c.code;
    }
}

TEST_F(ServiceErrorTest, KeepsTheHighestKindAndTheOlderOfEqualKinds) {
    errors.addSource(&sourceA);
    // The causes 1 to 4 mark the records, so that those sharing the code kA can be told apart.
    const Fatal first{kA, 1, 0}, second{kA, 2, 0}, ranking{kB, 3, 0}, later{kA, 4, 0};
    errors.report(1, &first, &sourceA);
    errors.report(1, &second, &sourceA);
    EXPECT_EQ(errors.slot(0).mRecord, first);
    // Kind 2 displaces the held kind 1, and the later report of kind 1 cannot displace it in turn.
    // Slot 1 stays empty, as these reports all compete for slot 0.
    errors.report(2, &ranking, &sourceA);
    EXPECT_EQ(errors.slot(0).mKind, 2);
    EXPECT_EQ(errors.slot(0).mRecord, ranking);
    EXPECT_EQ(errors.slot(0).mSourceTag, -1);
    errors.report(1, &later, &sourceA);
    EXPECT_EQ(errors.slot(0).mRecord, ranking);
    EXPECT_EQ(errors.slot(1).mKind, 0);
}

TEST_F(ServiceErrorTest, HearsOnlyLiveSourcesAndTheAnonymousOne) {
    const Fatal record{kA, 0, 0};
    errors.report(1, &record, &sourceA); // never added
    EXPECT_EQ(errors.slot(0).mKind, 0);
    errors.addSource(&sourceA);
    errors.addSource(&sourceB);
    errors.removeSource(&sourceA);
    errors.report(1, &record, &sourceA); // removed
    EXPECT_EQ(errors.slot(0).mKind, 0);
    // Kind 0, a null record and a null source are each refused, although `sourceB` is live.
    errors.report(0, &record, &sourceB); // kind 0
    errors.report(1, nullptr, &sourceB); // no record
    errors.report(1, &record, nullptr);  // no source
    EXPECT_EQ(errors.slot(0).mKind, 0);
    errors.report(1, &record, &sourceB);
    EXPECT_EQ(errors.slot(0).mKind, 1);
    // The anonymous source is heard without having been added. Its kind has to be above the 1
    // already held, or the older record would stay and the report would leave no trace.
    errors.report(3, &record, kNetAnonymousSource);
    EXPECT_EQ(errors.slot(0).mKind, 3);
}

TEST_F(ServiceErrorTest, IsCurrentWhileItLives) {
    EXPECT_EQ(DvNetServiceError::current(), &errors);
    {
        // A new recorder makes itself current, and its end sets the current pointer to null
        // instead of restoring the outer one, although that one is still alive.
        DvNetServiceError other;
        EXPECT_EQ(DvNetServiceError::current(), &other);
    }
    EXPECT_EQ(DvNetServiceError::current(), nullptr);
}

TEST(NetCore, StartsTheSocketLayerAndCleansItUpWhenDeleted) {
    port::FakeNetStack stack;
    DvNetCoreParams params;
    int window = 0;
    params.mWindow = &window;
    {
        DvNetCore core(&params, &stack);
        EXPECT_EQ(DvNetCore::current(), &core);
        EXPECT_NE(DvNetServiceError::current(), nullptr);
        EXPECT_TRUE(core.isStarted());
        EXPECT_FALSE(core.hasFatal());
        EXPECT_EQ(stack.requestedVersion(), 0x0202);
        EXPECT_EQ(core.window(), &window);
        // These kinds yield no service from the plain core, and asking for them is no error for
        // the caller beyond the null.
        for (s32 kind : {0, 1, 5, 7})
            EXPECT_EQ(core.createService(0, kind, 0), nullptr) << kind;
        EXPECT_EQ(stack.cleanupCalls(), 0u);
    }
    EXPECT_EQ(stack.cleanupCalls(), 1u);
    EXPECT_EQ(DvNetCore::current(), nullptr);
    EXPECT_EQ(DvNetServiceError::current(), nullptr);
}

TEST(NetCore, RecordsAFailedStartUpAndStillCleansUp) {
    struct Case {
        port::NetStartupAnswer answer;
        Fatal expected;
    };
    // The first row fails with error 10091, which lands in the native field. The second starts
    // without an error but answers version 0x0101 instead of the 0x0202 asked for, so the version
    // goes into the cause and there is no native code.
    const Case cases[] = {
        {{10091, 0}, {kNetErrorStartupFailed, 0, 10091}},
        {{0, 0x0101}, {kNetErrorStartupFailed, 0x0101, kNetNoNativeError}},
    };
    for (const Case& c : cases) {
        port::FakeNetStack stack;
        stack.setStartupAnswer(c.answer);
        {
            DvNetCore core(nullptr, &stack);
            EXPECT_FALSE(core.isStarted());
            Fatal record;
            core.getFatal(&record);
            EXPECT_EQ(record, c.expected);
            EXPECT_EQ(core.window(), nullptr);
        }
        // Cleanup is called once even though the start failed.
        EXPECT_EQ(stack.cleanupCalls(), 1u);
    }
}

TEST(NetCore, UpdateAdvancesTheNetworkClock) {
    // The timer is declared first, so its hooks are in place before the core is built and are
    // removed only after the core is gone.
    FakeMilliseconds timer;
    port::FakeNetStack stack;
    DvNetCore core(nullptr, &stack);
    timer.now = 1000;
    core.update();
    const u64 before = netTickMs();
    timer.now = 1250;
    core.update();
    EXPECT_EQ(netTickMs(), before + 250);
}

TEST(NetCore, StartsOnTheSystemSocketsWhenGivenNoStack) {
    // This uses the host's real socket layer, so it passes only where that layer can be started.
    // Null parameters are accepted too.
    DvNetCore core(nullptr);
    EXPECT_TRUE(core.isStarted());
    EXPECT_FALSE(core.hasFatal());
}
