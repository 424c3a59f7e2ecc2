#include "engine/app/unit/unit_ref.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class PlainUnit : public cUnit {};

// Reads its target through a reference every move, as a light or a chain follows its unit.
class FollowerUnit : public cUnit {
public:
    void move() override { mSeen.push_back(mTarget.alive()); }
    UnitRef mTarget;
    std::vector<cUnit*> mSeen;
};

class UnitRefTest : public testing::Test {
protected:
    void frame() {
        mManager.move();
        mManager.prepareDraw();
        mManager.lateMove();
    }

    FakeMainServices mServices;
    sUnit mManager{4, 64};
};

TEST_F(UnitRefTest, ReadsTheUnitUntilItIsDeletedAndNullAfter) {
    auto* unit = new PlainUnit;
    UnitRef ref(unit);
    EXPECT_EQ(ref.get(), unit);
    EXPECT_EQ(ref.as<PlainUnit>(), unit);
    EXPECT_EQ(ref.alive(), unit); // life state 1, not yet moved

    unit->kill();
    EXPECT_EQ(ref.get(), unit);
    EXPECT_EQ(ref.alive(), nullptr); // kill requested

    delete unit;
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(ref.alive(), nullptr);
}

TEST_F(UnitRefTest, EmptyAndNullReferencesReadNull) {
    UnitRef none;
    UnitRef fromNull(nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(fromNull.empty());
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(fromNull.alive(), nullptr);

    PlainUnit unit;
    UnitRef ref(&unit);
    ref.reset();
    EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(UnitRefTest, AReusedSlotDoesNotAnswerForTheOldUnit) {
    auto* first = new PlainUnit;
    const u32 slot = first->getUnitSlot();
    UnitRef old(first);
    delete first;

    // The freed slot is the next one given.
    PlainUnit second;
    ASSERT_EQ(second.getUnitSlot(), slot);
    UnitRef fresh(&second);
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_EQ(fresh.get(), &second);
    EXPECT_FALSE(old == fresh);
}

TEST_F(UnitRefTest, AUnitDeletedFromAPausedLineReadsNullForItsFollower) {
    mManager.getLine(0).setParallel(false);
    mManager.getLine(1).setParallel(false);
    auto* target = new PlainUnit;
    auto* follower = new FollowerUnit;
    follower->mTarget.set(target);
    ASSERT_TRUE(mManager.add(0, target));
    ASSERT_TRUE(mManager.add(1, follower));
    frame();
    ASSERT_EQ(follower->mSeen.size(), 1u);
    EXPECT_EQ(follower->mSeen[0], target);

    // The paused line never walks its kill states: the owner takes the unit out and deletes it.
    mManager.getLine(0).setPause(true);
    frame();
    ASSERT_TRUE(mManager.remove(target));
    delete target;
    frame();

    ASSERT_EQ(follower->mSeen.size(), 3u);
    EXPECT_EQ(follower->mSeen[1], target);
    EXPECT_EQ(follower->mSeen[2], nullptr); // no read of the freed unit (the address sanitizer checks)
}

TEST_F(UnitRefTest, AUnitTheManagerDeletesAfterItsKillReadsNull) {
    mManager.getLine(0).setParallel(false);
    auto* unit = new PlainUnit;
    ASSERT_TRUE(mManager.add(0, unit));
    UnitRef ref(unit);
    frame();
    unit->kill();
    const u32 before = unitslots::liveCount();
    for (int i = 0; i < 3 && ref.get() != nullptr; ++i)
        frame();
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(unitslots::liveCount(), before - 1);
}

TEST(UnitSerial, EveryUnitGetsItsOwnNonZeroSerial) {
    std::vector<std::unique_ptr<PlainUnit>> units;
    for (int i = 0; i < 64; ++i)
        units.push_back(std::make_unique<PlainUnit>());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_NE(units[i]->getSerial(), 0u);
        if (i > 0) {
            EXPECT_GT(units[i]->getSerial(), units[i - 1]->getSerial());
        }
    }
}

TEST(UnitSerial, TheCounterSkipsZeroWhenItWraps) {
    const u32 saved = unitslots::exchangeNextSerial(0xFFFFFFFFu);
    PlainUnit last;
    PlainUnit wrapped;
    unitslots::exchangeNextSerial(saved);
    EXPECT_EQ(last.getSerial(), 0xFFFFFFFFu);
    EXPECT_EQ(wrapped.getSerial(), 1u);
}

// Words built from unit identities (a pass word's sub-index, a caster signature) come out the same
// when a scene is replayed: they take serials, which follow the order of construction, not
// addresses, which follow the allocator.
TEST(UnitSerial, AReplayedSceneGivesTheSameIdentityWords) {
    const auto runScene = [] {
        std::vector<std::unique_ptr<PlainUnit>> lights;
        for (int i = 0; i < 6; ++i)
            lights.push_back(std::make_unique<PlainUnit>());
        lights.erase(lights.begin() + 2); // one light goes, two more come
        for (int i = 0; i < 2; ++i)
            lights.push_back(std::make_unique<PlainUnit>());
        std::vector<u32> words;
        u32 signature = 0;
        for (const auto& light : lights) {
            words.push_back((light->getSerial() & 0x7FFFFFFu) << 5 | 7u); // pass 7, sub-index the light
            signature = signature * 31u + light->getSerial();
        }
        words.push_back(signature);
        return words;
    };
    const u32 saved = unitslots::exchangeNextSerial(1000);
    const std::vector<u32> first = runScene();
    unitslots::exchangeNextSerial(1000);
    const std::vector<u32> second = runScene();
    unitslots::exchangeNextSerial(saved);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.front(), 1000u << 5 | 7u);
}

// A reader on another thread gets the unit or null while units come and go, never the unit that
// took the freed slot. (Using the unit after the read is the frame's business: units are deleted
// in the move, not while others draw.)
TEST(UnitRefThreads, AReadRacingADeletionGivesTheUnitOrNull) {
    constexpr int kUnits = 256;
    std::vector<UnitRef> refs(kUnits);
    std::vector<PlainUnit*> originals(kUnits);
    for (int i = 0; i < kUnits; ++i) {
        originals[i] = new PlainUnit;
        refs[i].set(originals[i]);
    }
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (int i = 0; i < kUnits; ++i) {
                cUnit* unit = refs[i].get();
                if (unit != nullptr && unit != originals[i])
                    wrong.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    std::vector<std::unique_ptr<PlainUnit>> successors;
    for (int i = 0; i < kUnits; ++i) {
        delete originals[i];
        successors.push_back(std::make_unique<PlainUnit>()); // takes the freed slot again
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const UnitRef& ref : refs)
        EXPECT_EQ(ref.get(), nullptr);
}

} // namespace
