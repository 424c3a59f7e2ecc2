/*
 * Checks the area system through the lines that traced test areas write to one shared log when
 * they are made, started, moved, ended and destroyed. A test empties that log before the step it
 * looks at, so the expected list holds just that step's events in order. The system keeps a stack
 * that runs from base class to leaf class, and the tests drive it by direct change, deferred
 * request, reload and reset. The last tests use areas without the system and check how they wait
 * for a shader archive.
 */
#include "engine/app/unit/area.h"

#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The swap leaves the shared log empty, so a call returns only what was written since the last
// one. Calls that ignore the result just clear it.
Log takeLog() {
    Log log;
    log.swap(aTraced::sLog);
    return log;
}

TEST(AreaName, DropsTheAreaPrefixAndReplacesAngles) {
    const struct {
        DvDTI* dti;
        const char* name;
    } cases[] = {{&aGame::sDTI, "Game"}, {&aNameAbc::sDTI, "abc"}, {&aNameAngles::sDTI, "a_b_"}};
    for (const auto& c : cases) {
        DvObject* object = c.dti->newInstance();
        ASSERT_NE(object, nullptr);
        // newInstance gives a DvObject; the cast holds because each class in the table is an area.
        cArea* area = static_cast<cArea*>(object);
        EXPECT_STREQ(area->getAreaName(), c.name);
        EXPECT_STREQ(area->getAreaName(), c.name); // cached
        // The short name is kept apart from the class name, which still has its prefix.
        EXPECT_STREQ(area->getClassName(), c.dti->name());
        delete area;
    }
    // The instances made above wrote to the shared log, which outlives this test.
    takeLog();
}

class AreaSystemTest : public testing::Test {
protected:
    void SetUp() override {
        // The flag is static and one test sets it to false, so each test starts by setting it
        // back.
        aWaiting::sReady = true;
        mAreas = std::make_unique<sArea>();
        // Building the system makes and destroys an instance of each creatable area; those lines
        // must not show up in a test's expectations.
        takeLog();
    }
    void TearDown() override {
        // The system goes first, so that whatever its remaining areas log on the way out is
        // cleared too.
        mAreas.reset();
        takeLog();
    }
    // The class names of the active stack, bottom first.
    std::vector<std::string> stack() const {
        std::vector<std::string> names;
        // A null slot below the active count shows up as a wrong name in the comparison instead of
        // a crash.
        for (u32 i = 0; i < mAreas->getActiveCount(); ++i)
            names.push_back(mAreas->getArea(i) ? mAreas->getArea(i)->getClassName() : "(none)");
        return names;
    }
    std::unique_ptr<sArea> mAreas;
};

TEST_F(AreaSystemTest, TreeHangsEveryCreatableAreaUnderItsBase) {
    const sArea::AreaInfo* root = mAreas->findNode(&cArea::sDTI);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->mName.text(), "AreaRoot");
    EXPECT_EQ(root->mpParent, nullptr);
    const struct {
        DvDTI* dti;
        DvDTI* parent;
    } cases[] = {
        {&aGame::sDTI, &cArea::sDTI},
        {&aTestBase::sDTI, &cArea::sDTI},
        {&aTestChild::sDTI, &aTestBase::sDTI},
        {&aTestGrandChild::sDTI, &aTestChild::sDTI},
        {&aTestOtherChild::sDTI, &aTestBase::sDTI},
        {&aWaitingTop::sDTI, &aWaiting::sDTI},
        {&aNameAngles::sDTI, &cArea::sDTI},
    };
    for (const auto& c : cases) {
        const sArea::AreaInfo* node = mAreas->findNode(c.dti);
        ASSERT_NE(node, nullptr) << c.dti->name();
        EXPECT_STREQ(node->mName.text(), c.dti->name());
        ASSERT_NE(node->mpParent, nullptr) << c.dti->name();
        EXPECT_EQ(node->mpParent->mpClass, c.parent) << c.dti->name();
        // Reachable from the parent's child chain, with consistent back links.
        bool linked = false;
        for (const sArea::AreaInfo* n = node->mpParent->mpChild; n; n = n->mpNext) {
            // The walk goes on after the node is found, so the back links of later siblings are
            // checked as well.
            linked |= n == node;
            if (n->mpNext) {
                EXPECT_EQ(n->mpNext->mpPrev, n);
            }
        }
        EXPECT_TRUE(linked) << c.dti->name();
    }
    // An abstract class cannot be instantiated and gets no node, and building the tree leaves
    // nothing on the stack.
    EXPECT_EQ(mAreas->findNode(&aTestAbstract::sDTI), nullptr);
    EXPECT_EQ(mAreas->getActiveCount(), 0u);
}

TEST(AreaSystemBuild, EveryCreatableAreaIsMadeAndDestroyedOnceWhileBuilding) {
    takeLog();
    sArea areas;
    // The log is taken while the system still exists, so a dtor line can only come from the build
    // and not from the system's own end.
    const Log log = takeLog();
    for (const char* name : {"aGame", "aTestBase", "aTestChild", "aWaiting", "aWaitingTop"}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(name) + ":ctor"), 1) << name;
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(name) + ":dtor"), 1) << name;
    }
    // Instances made for the build are not started.
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("aGame:start")), 0);
}

TEST_F(AreaSystemTest, RequestedAreaIsMadeAfterThePassAndStartsOnTheNextMove) {
    mAreas->requestJump(&aGame::sDTI);
    EXPECT_EQ(mAreas->getPendingJump(), &aGame::sDTI);
    // The pass runs over an empty stack and the jump is carried out after it, so the area is made
    // but neither started nor moved yet.
    mAreas->move();
    EXPECT_EQ(stack(), (std::vector<std::string>{"aGame"}));
    EXPECT_EQ(mAreas->getPendingJump(), nullptr);
    EXPECT_FALSE(mAreas->getArea(0)->mInit);
    EXPECT_EQ(takeLog(), (Log{"aGame:ctor"}));
    // The first pass over the area starts it and moves it in the same call; later passes only move
    // it.
    mAreas->move();
    EXPECT_TRUE(mAreas->getArea(0)->mInit);
    EXPECT_EQ(takeLog(), (Log{"aGame:start", "aGame:move"}));
    mAreas->move();
    EXPECT_EQ(takeLog(), (Log{"aGame:move"}));
}

TEST_F(AreaSystemTest, WaitingAreaHoldsBackTheAreasAboveAndThePendingJump) {
    aWaiting::sReady = false;
    // A jump to a leaf class makes its whole chain of bases, bottom first, and mAreaPt tells each
    // area its level.
    mAreas->changeArea(&aWaitingTop::sDTI);
    EXPECT_EQ(stack(), (std::vector<std::string>{"aWaiting", "aWaitingTop"}));
    EXPECT_EQ(mAreas->getArea(1)->mAreaPt, 1);
    takeLog();
    mAreas->requestJump(&aGame::sDTI);
    // Two passes show that the wait lasts as long as the flag is false, not just for one move.
    mAreas->move();
    mAreas->move();
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(mAreas->getPendingJump(), &aGame::sDTI);
    aWaiting::sReady = true;
    mAreas->move();
    // One pass does it all: both areas start and move from the bottom up, then the held jump ends
    // and destroys them from the top down, and aGame is made last, not yet started.
    EXPECT_EQ(takeLog(),
              (Log{"aWaiting:start", "aWaiting:move", "aWaitingTop:start", "aWaitingTop:move",
                   "aWaitingTop:end", "aWaitingTop:dtor", "aWaiting:end", "aWaiting:dtor", "aGame:ctor"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aGame"}));
}

TEST_F(AreaSystemTest, JumpToTheOnlyActiveAreaMakesItAnew) {
    mAreas->changeArea(&aGame::sDTI);
    mAreas->move();
    takeLog();
    // The target is already on top, yet the jump is not skipped: the old instance is gone before
    // the new one is made, and a false mInit shows that the new one has not started.
    mAreas->changeArea(&aGame::sDTI);
    EXPECT_EQ(takeLog(), (Log{"aGame:end", "aGame:dtor", "aGame:ctor"}));
    ASSERT_EQ(stack(), (std::vector<std::string>{"aGame"}));
    EXPECT_FALSE(mAreas->getArea(0)->mInit);
}

TEST_F(AreaSystemTest, JumpKeepsTheLowerLevelsOnTheNewPath) {
    mAreas->changeArea(&aTestGrandChild::sDTI);
    EXPECT_EQ(stack(), (std::vector<std::string>{"aTestBase", "aTestChild", "aTestGrandChild"}));
    // Kept to show by address that later jumps leave this very instance in place.
    cArea* base = mAreas->getArea(0);
    mAreas->move();
    takeLog();
    // The old path and the new one share only aTestBase at level 0, so levels 2 and 1 go, top
    // first, and a single new level 1 is made.
    mAreas->changeArea(&aTestOtherChild::sDTI);
    EXPECT_EQ(takeLog(), (Log{"aTestGrandChild:end", "aTestGrandChild:dtor", "aTestChild:end",
                              "aTestChild:dtor", "aTestOtherChild:ctor"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aTestBase", "aTestOtherChild"}));
    EXPECT_EQ(mAreas->getArea(0), base);
    EXPECT_TRUE(base->mInit);
    EXPECT_EQ(mAreas->getArea(1)->mAreaPt, 1);
    // Down to a prefix of the stack: only the top goes.
    mAreas->changeArea(&aTestBase::sDTI);
    EXPECT_EQ(stack(), (std::vector<std::string>{"aTestBase"}));
    // Unlike a jump to the class on top, a target further down the stack is kept and not made
    // again.
    EXPECT_EQ(mAreas->getArea(0), base);
}

TEST_F(AreaSystemTest, JumpToAClassWithoutNodeEmptiesTheStack) {
    mAreas->changeArea(&aTestChild::sDTI);
    takeLog();
    // Without a node there is no path to keep or to build, so the whole stack is unwound and
    // nothing replaces it.
    mAreas->changeArea(&aTestAbstract::sDTI);
    EXPECT_EQ(mAreas->getActiveCount(), 0u);
    EXPECT_EQ(mAreas->getArea(0), nullptr);
    EXPECT_EQ(takeLog(), (Log{"aTestChild:end", "aTestChild:dtor", "aTestBase:end", "aTestBase:dtor"}));
}

TEST_F(AreaSystemTest, ReloadMakesTheSameClassesAnewAndStartsThemAgain) {
    mAreas->changeArea(&aTestChild::sDTI);
    mAreas->move();
    takeLog();
    // Where a jump keeps shared levels, a reload spares none: all end from the top down, then the
    // same classes are made from the bottom up.
    mAreas->reload();
    EXPECT_EQ(takeLog(), (Log{"aTestChild:end", "aTestChild:dtor", "aTestBase:end", "aTestBase:dtor",
                              "aTestBase:ctor", "aTestChild:ctor"}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"aTestBase", "aTestChild"}));
    // The new instances have a start of their own, so start runs again before the first move.
    mAreas->move();
    EXPECT_EQ(takeLog(), (Log{"aTestBase:start", "aTestBase:move", "aTestChild:start", "aTestChild:move"}));
}

TEST_F(AreaSystemTest, ResetEndsFromTheTopAndDropsThePendingJump) {
    mAreas->changeArea(&aTestChild::sDTI);
    mAreas->requestJump(&aGame::sDTI);
    takeLog();
    // No aGame line follows in the log: the pending request is dropped and not carried out.
    mAreas->reset();
    EXPECT_EQ(takeLog(), (Log{"aTestChild:end", "aTestChild:dtor", "aTestBase:end", "aTestBase:dtor"}));
    EXPECT_EQ(mAreas->getActiveCount(), 0u);
    EXPECT_EQ(mAreas->getPendingJump(), nullptr);
}

TEST_F(AreaSystemTest, ToolMenuListsTheTreeAndJumpsOnCommand) {
    DvPropertyList list;
    mAreas->registerToolProperties(&list);
    // The fixed entries read by index below, with the closing page end, need at least these four.
    ASSERT_GE(list.count(), 4u);
    EXPECT_EQ(list.getAt(0)->propertyType(), PropertyType::PageBegin);
    EXPECT_STREQ(list.getAt(0)->mName, "AreaJump");
    EXPECT_EQ(list.getAt(1)->propertyType(), PropertyType::Event);
    EXPECT_STREQ(list.getAt(1)->mName, "Reload");
    EXPECT_EQ(list.getAt(2)->propertyType(), PropertyType::Group);
    EXPECT_STREQ(list.getAt(2)->mName, "");
    EXPECT_EQ(list.newest()->propertyType(), PropertyType::PageEnd);

    EXPECT_EQ(list.findByName("aHiddenArea"), nullptr);
    // A class with children is a page, not a command.
    DvProperty* base = list.findByName("aTestBase");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->propertyType(), PropertyType::PageBegin);
    DvProperty* leaf = list.findByName("aTestGrandChild");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->propertyType(), PropertyType::Event32);
    // The command only files a request, which waits for a move, so the stack is still empty when
    // Reload is fired further down.
    leaf->fireEvent();
    EXPECT_EQ(mAreas->getPendingJump(), &aTestGrandChild::sDTI);
    // Pages and page ends balance.
    int depth = 0;
    for (u32 i = 0; i < list.count(); ++i) {
        if (list.getAt(i)->propertyType() == PropertyType::PageBegin)
            ++depth;
        if (list.getAt(i)->propertyType() == PropertyType::PageEnd)
            --depth;
        // Checked at each entry, because a page end ahead of its page begin would also leave a
        // final depth of 0.
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    list.getAt(1)->fireEvent(); // "Reload" with an empty stack does nothing
    EXPECT_EQ(mAreas->getActiveCount(), 0u);
}

TEST_F(AreaSystemTest, ActiveSlotsAreReflected) {
    mAreas->changeArea(&aTestChild::sDTI);
    DvPropertyList list;
    mAreas->registerProperties(&list);
    DvProperty* slots = list.findByName("mpArea");
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->getCount(), 8u);
    // mIndex selects the slot that the entry reads. Slots at or above the active count, such as 7
    // here, read as null.
    slots->mIndex = 1;
    EXPECT_EQ(slots->getObject(), mAreas->getArea(1));
    slots->mIndex = 7;
    EXPECT_EQ(slots->getObject(), nullptr);
    DvProperty* count = list.findByName("mAreaPt");
    ASSERT_NE(count, nullptr);
    // Two areas are active: aTestBase and aTestChild above it.
    EXPECT_EQ(count->getU32(), 2u);
}

// Shader archives through the resource manager.
class AreaShaderArchiveTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the archive class is registered
        // only while the fixture stands.
        ResourceFolderTest::SetUp();
        setArchiveClass(&rTestArchive::sDTI);
    }
    void TearDown() override {
        // Removed again so that the test class does not carry over into other tests.
        setArchiveClass(nullptr);
        ResourceFolderTest::TearDown();
        takeLog();
    }
};

TEST_F(AreaShaderArchiveTest, AreaWithoutArchiveFileIsReadyAtOnce) {
    aGame area;
    // No archive was written for this area, so there is nothing to wait for and no resource to
    // hold.
    EXPECT_TRUE(area.isReady());
    EXPECT_EQ(area.mpShaderArchive, nullptr);
}

TEST_F(AreaShaderArchiveTest, AreaWaitsForItsArchiveAndReleasesItAtTheEnd) {
    const struct {
        const char* contents;
        // A failed load has to count as ready too, or an area with a broken archive would wait
        // without end.
        u32 state;
    } cases[] = {{"archive", ResourceState::Loaded}, {"!broken", ResourceState::Failed}};
    for (const auto& c : cases) {
        // The file takes the area name without its prefix; the resource path checked below has no
        // folder root and no extension.
        writeFile("resource/sa/DX9/Game.arc", c.contents);
        // A new area for each round, since the pointer to the archive belongs to the instance.
        aGame area;
        // The first call asks for the archive in the background; ready once it loaded or failed.
        area.isReady();
        ASSERT_NE(area.mpShaderArchive, nullptr);
        EXPECT_TRUE(waitForBackgroundLoad(area.mpShaderArchive)) << c.contents;
        EXPECT_TRUE(area.isReady()) << c.contents;
        EXPECT_STREQ(area.mpShaderArchive->mPath, "sa\\DX9\\Game");
        // The state is a set of bits, so only the expected one is compared.
        EXPECT_EQ(area.mpShaderArchive->getState() & c.state, c.state);
        area.end();
        EXPECT_EQ(area.mpShaderArchive, nullptr);
        // Ending the area gave back the last reference, and the manager no longer holds an entry
        // that the next round could find.
        EXPECT_EQ(mManager->countEntered(), 0u);
    }
}

} // namespace
