#include "engine/app/shell/system.h"

#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/area.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(AppRegistration, ClassesHangUnderTheirParentsWithTheirFlags) {
    const struct {
        const char* name;
        const char* parent;
        bool creatable;
    } cases[] = {
        {"cArea", "DvObject", false},
        {"cSystem", "DvObject", false},
        {"sUnit::UnitGroup", "DvObject", true},
        {"sUnit::MoveLine", "DvObject", true},
        {"sUnit", "cSystem", true},
        {"sArea::AreaInfo", "DvObject", true},
        {"sArea", "cSystem", true},
        {"sResource::RemoteInfo", "DvObject", true},
        {"sResource::TypeInfo", "DvObject", true},
        {"sResource", "cSystem", true},
        {"cUnit", "DvObject", false},
        {"cResource", "DvObject", false},
    };
    for (const auto& c : cases) {
        DvDTI* dti = DvDTI::findByName(c.name, &DvObject::sDTI);
        ASSERT_NE(dti, nullptr) << c.name;
        ASSERT_NE(dti->parent(), nullptr) << c.name;
        EXPECT_STREQ(dti->parent()->name(), c.parent) << c.name;
        EXPECT_EQ(dti->isCreatable(), c.creatable) << c.name;
        EXPECT_EQ(DvDTI::findById(dti->id()), dti) << c.name;
    }
}

// Position of each name in the parent's child list as registered (-1 when absent).
std::vector<int> childPositions(const DvDTI& parent, std::vector<const char*> names) {
    const std::vector<std::string>& children = registeredChildren(parent);
    std::vector<int> positions;
    for (const char* name : names) {
        auto it = std::find(children.begin(), children.end(), name);
        positions.push_back(it == children.end() ? -1 : static_cast<int>(it - children.begin()));
    }
    return positions;
}

TEST(AppRegistration, ChildListsFollowTheRegistrationOrder) {
    const std::vector<int> objects = childPositions(
        DvObject::sDTI, {"cArea", "cSystem", "sUnit::UnitGroup", "sUnit::MoveLine", "sArea::AreaInfo",
                         "sResource::RemoteInfo", "sResource::TypeInfo", "cUnit", "cResource"});
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_GE(objects[i], 0);
        if (i > 0) {
            EXPECT_LT(objects[i - 1], objects[i]) << i;
        }
    }
    const std::vector<int> systems = childPositions(cSystem::sDTI, {"sUnit", "sArea", "sResource"});
    EXPECT_GE(systems[0], 0);
    EXPECT_LT(systems[0], systems[1]);
    EXPECT_LT(systems[1], systems[2]);
}

class TestSystem : public cSystem {
public:
    explicit TestSystem(bool threadSafe) { setThreadSafe(threadSafe); }
};

// Another thread that takes the system's lock, and what it saw once inside.
class Contender {
public:
    explicit Contender(cSystem& system)
        : mThread([this, &system] {
              notify([&] { mTrying = true; });
              system.lock();
              notify([&] {
                  mEntered = true;
                  mSawRelease = released.load();
              });
              system.unlock();
          }) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mTrying; });
    }
    ~Contender() { join(); }

    // A lock that is held gives no event to wait for: a bounded look.
    bool entersWithin(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, time, [&] { return mEntered; });
    }
    void join() {
        if (mThread.joinable())
            mThread.join();
    }
    bool entered() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntered;
    }
    // True when it got in only after `released` was set, just before the holder's last unlock.
    bool enteredAfterRelease() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntered && mSawRelease;
    }

    std::atomic<bool> released{false};

private:
    template <class Change> void notify(Change change) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            change();
        }
        mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mTrying = false;
    bool mEntered = false;
    bool mSawRelease = false;
    std::thread mThread;
};

// With the lock held by this thread and one unlock left to leave it: another thread is held off
// until that unlock and gets in after it.
void expectHeldOffUntilTheUnlock(cSystem& system) {
    Contender other(system);
    EXPECT_FALSE(other.entersWithin(std::chrono::milliseconds(50)));
    other.released = true;
    system.unlock();
    other.join();
    EXPECT_TRUE(other.enteredAfterRelease());
}

TEST(SystemLock, ThreadSafeSystemLocksAgainstOtherThreads) {
    TestSystem system(true);
    system.lock();
    expectHeldOffUntilTheUnlock(system);
}

TEST(SystemLock, TryLockFailsOnlyWhileAnotherThreadHoldsTheLock) {
    TestSystem system(true);
    ASSERT_TRUE(system.tryLock());
    EXPECT_TRUE(system.tryLock()); // the owner enters again
    bool otherGotIn = true;
    std::thread([&] { otherGotIn = system.tryLock(); }).join();
    EXPECT_FALSE(otherGotIn);
    system.unlock();
    expectHeldOffUntilTheUnlock(system); // one unlock was still owed
    std::thread([&] {
        otherGotIn = system.tryLock();
        if (otherGotIn)
            system.unlock();
    }).join();
    EXPECT_TRUE(otherGotIn);
}

TEST(SystemLock, OtherSystemsDoNotLockUntilForced) {
    TestSystem system(false);
    system.lock();
    Contender other(system);
    other.join(); // would hang if the first lock had been taken
    EXPECT_TRUE(other.entered());
    system.unlock();
}

// Before the fix a nested lock blocked its own thread: run where an alarm ends a deadlock.
TEST(SystemLockDeathTest, TheOwnerEntersAgainAndOnlyItsOutermostUnlockReleases) {
    expectReturnsWithin(30, [] {
        TestSystem system(true);
        system.lock();
        system.lock();
        system.unlock();                              // the inner one: still held
        std::thread([&] { system.unlock(); }).join(); // not the owner's: changes nothing
        expectHeldOffUntilTheUnlock(system);
    });
}

// The force-lock flag never goes off in a program, and the memory layer's flag cannot be cleared:
// this runs in a child process of its own.
TEST(SystemLockDeathTest, ForceLockLocksEverySystemAndSetsTheMultiThreadFlag) {
    expectReturnsWithin(30, [] {
        TestSystem system(false);
        system.lock(); // not locked yet
        cSystem::setForceLock(true);
        system.lock();   // entered now, inside the outer scope
        system.unlock(); // leaves what it entered
        system.unlock(); // must not leave a lock it never entered
        EXPECT_TRUE(cSystem::isForceLock());
        EXPECT_TRUE(isMultiThreadFlagSet());
        {
            Contender free(system);
            free.join(); // would hang if a lock were left behind
            EXPECT_TRUE(free.entered());
        }
        system.lock();
        expectHeldOffUntilTheUnlock(system);
    });
}

} // namespace
