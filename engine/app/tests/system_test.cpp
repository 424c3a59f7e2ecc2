/*
 * Checks how the app classes stand in the type registry and how systems lock. The registration
 * tests look each class up by name below the root class and compare its parent, creatable flag, id
 * and place among its siblings, so the classes must be registered before the tests run. The lock
 * tests hold a system's lock on one thread while a second one asks for it, and an atomic flag
 * tells whether the second got in.
 */
#include "engine/app/system.h"

#include "engine/app/area.h"
#include "engine/app/resource.h"
#include "engine/app/resource_manager.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/app/unit.h"
#include "engine/app/unit_manager.h"
#include "engine/core/allocator.h"
#include "engine/core/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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
        // Both pointers are asserted, not just expected, because the checks below read through
        // them; a missing class ends the test with its name.
        ASSERT_NE(dti, nullptr) << c.name;
        ASSERT_NE(dti->parent(), nullptr) << c.name;
        EXPECT_STREQ(dti->parent()->name(), c.parent) << c.name;
        EXPECT_EQ(dti->isCreatable(), c.creatable) << c.name;
        // The id has to lead back to the same object, so a class whose id finds another class
        // fails here.
        EXPECT_EQ(DvDTI::findById(dti->id()), dti) << c.name;
    }
}

// Position of each name in the parent's child list as registered (-1 when absent).
std::vector<int> childPositions(const DvDTI& parent, std::vector<const char*> names) {
    const std::vector<std::string>& children = registeredChildren(parent);
    std::vector<int> positions;
    for (const char* name : names) {
        auto it = std::find(children.begin(), children.end(), name);
        // A missing name gives -1, which is smaller than any real position, so callers have to
        // test for it apart from the order.
        positions.push_back(it == children.end() ? -1 : static_cast<int>(it - children.begin()));
    }
    return positions;
}

TEST(AppRegistration, ChildListsFollowTheRegistrationOrder) {
    const std::vector<int> objects = childPositions(
        DvObject::sDTI, {"cArea", "cSystem", "sUnit::UnitGroup", "sUnit::MoveLine", "sArea::AreaInfo",
                         "sResource::RemoteInfo", "sResource::TypeInfo", "cUnit", "cResource"});
    // Only the relative order counts: positions 0, 3 and 7 pass, as other classes may be
    // registered in between.
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_GE(objects[i], 0);
        if (i > 0) {
            EXPECT_LT(objects[i - 1], objects[i]) << i;
        }
    }
    const std::vector<int> systems = childPositions(cSystem::sDTI, {"sUnit", "sArea", "sResource"});
    // Testing the first position for -1 is enough, since the other two must each be greater than
    // the one before.
    EXPECT_GE(systems[0], 0);
    EXPECT_LT(systems[0], systems[1]);
    EXPECT_LT(systems[1], systems[2]);
}

class TestSystem : public cSystem {
public:
    explicit TestSystem(bool threadSafe) { setThreadSafe(threadSafe); }
};

TEST(SystemLock, ThreadSafeSystemLocksAgainstOtherThreads) {
    TestSystem system(true);
    std::atomic<bool> entered{false};
    // Taken before the thread exists, so the other thread cannot get the lock first.
    system.lock();
    std::thread other([&] {
        system.lock();
        entered = true;
        system.unlock();
    });
    // Gives the other thread time to reach its lock() call. A thread that starts late can only let
    // the check pass, never make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    system.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(SystemLock, OtherSystemsDoNotLockUntilForced) {
    TestSystem system(false);
    std::atomic<bool> entered{false};
    system.lock();
    std::thread other([&] {
        system.lock();
        entered = true;
        system.unlock();
    });
    other.join(); // would hang if the first lock had been taken
    EXPECT_TRUE(entered.load());
    system.unlock();
}

// The force-lock flag never goes off again, so these run in a child process.
TEST(SystemLockDeathTest, ForceLockLocksEverySystemAndSetsTheMultiThreadFlag) {
    // In this style gtest runs the test program anew for the child instead of only forking, which
    // suits a child that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that failed: 2 when a flag is not set after setForceLock, 3
    // when the second thread got in while the lock was held.
    EXPECT_EXIT(
        {
            TestSystem system(false);
            system.lock(); // not locked yet
            cSystem::setForceLock(true);
            system.unlock(); // must not leave a lock it never entered
            if (!cSystem::isForceLock() || !isMultiThreadFlagSet())
                std::exit(2);
            std::atomic<bool> entered{false};
            system.lock();
            std::thread other([&] {
                // The system was built as not thread safe, so only the force flag can make this
                // call wait.
                system.lock();
                entered = true;
                system.unlock();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool heldOff = !entered.load();
            system.unlock();
            other.join();
            std::exit(heldOff && entered.load() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
