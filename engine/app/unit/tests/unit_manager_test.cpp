/*
 * Drives a unit manager through its move, prepare-draw, late-move and draw passes and compares
 * what the units logged with the exact sequence expected. Test units append "name:event" strings
 * to a log shared with the fixture, so a single comparison covers both the order of calls and the
 * absence of calls. Most tests run on fake main and render services that stop time, set the delta
 * or count job runs; two near the end use the real job table instead. A unit added to the manager
 * belongs to it until it is removed or deleted by a pass, so a test deletes by hand only what it
 * has removed first.
 */
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Records every call, and can kill another unit (or itself) from its move.
class TraceUnit : public cUnit {
public:
    TraceUnit(Log* log, std::string name, u64 defaultGroup = 0, u64 systemGroup = 0)
        : mpLog(log), mName(std::move(name)), mDefaultGroup(defaultGroup), mSystemGroup(systemGroup) {}
    // The destructor writes to the shared log, so the log must outlive the unit. This entry is how
    // the tests see in which pass the manager deleted something.
    ~TraceUnit() override { record("deleted"); }

    void init() override { record("init"); }
    void move() override {
        record("move");
        // The entry is recorded before the kill, so a unit that kills itself still shows its own
        // move in the log.
        if (mpKillOnMove)
            mpKillOnMove->kill();
    }
    void lateMove() override { record("lateMove"); }
    void prepareDraw() override { record("prepareDraw"); }
    void draw(cDraw* recorder) override {
        record("draw");
        mpLastRecorder = recorder;
    }
    // These two supply the groups when a unit is added with zero masks; see the group test, where
    // 1 << 40 and 1 << 2 end up combined in the unit's mask.
    u64 getDefaultGroup() override { return mDefaultGroup; }
    u64 getSystemGroup() override { return mSystemGroup; }

    // Not owned, and followed on every move while it is set, so it must be cleared before the
    // target is deleted.
    cUnit* mpKillOnMove = nullptr;
    // Tells the draw tests whether the unit was drawn into the caller's recorder or into a
    // sub-context; it stays null until the first draw.
    cDraw* mpLastRecorder = nullptr;

private:
    void record(const char* what) { mpLog->push_back(mName + ":" + what); }
    Log* mpLog;
    std::string mName;
    u64 mDefaultGroup;
    u64 mSystemGroup;
};

class UnitManagerTest : public testing::Test {
protected:
    // One frame as the game's main system runs it.
    void frame() {
        mManager.move();
        mManager.prepareDraw();
        // Late move runs last, after prepare-draw. The expected logs depend on this order, so
        // changing it here changes what the tests prove.
        mManager.lateMove();
    }
    // The new unit passes to the manager. The returned pointer is good until the manager deletes
    // the unit, or for as long as the test likes once it has been removed.
    TraceUnit* addUnit(u32 line, const char* name, u32 groupLow = 0) {
        TraceUnit* unit = new TraceUnit(&mLog, name);
        EXPECT_TRUE(mManager.add(line, unit, groupLow, 0));
        return unit;
    }
    // Events of one frame part, then forgets them.
    Log take() {
        Log events;
        // Swapping empties the log but leaves it at the same address, which the units hold as a
        // pointer.
        events.swap(mLog);
        return events;
    }

    // Members are destroyed in reverse order, so the manager goes first, while the services and
    // the log that unit destructors write to still exist. Keep the manager last.
    FakeMainServices mServices;
    Log mLog;
    sUnit mManager{4, 64};
};

// On a line that is not parallel, a unit's first move follows directly after its own init, before
// the next unit is looked at. The parallel test below expects both inits first.
TEST_F(UnitManagerTest, FirstFrameInitialisesAndRunsEveryPassInOrder) {
    mManager.getLine(0).setParallel(false);
    addUnit(0, "a");
    addUnit(0, "b");
    frame();
    EXPECT_EQ(take(), (Log{"a:init", "a:move", "b:init", "b:move", "a:prepareDraw", "b:prepareDraw",
                           "a:lateMove", "b:lateMove"}));
}

TEST_F(UnitManagerTest, KilledAfterItsOwnMoveIsDeletedInTheMovePassTwoFramesLater) {
    mManager.getLine(0).setParallel(false);
    TraceUnit* killer = addUnit(0, "killer");
    TraceUnit* victim = addUnit(0, "victim");
    frame(); // frame n - 1: both alive
    take();
    // Frame n: the victim's own move has run when the kill comes (from the late-move pass here).
    mManager.move();
    // The kill only sets the state to kBeKill. The victim's turn in this move pass is already
    // over, so the next move pass is the first to act on it.
    victim->kill();
    EXPECT_EQ(victim->getBeFlag(), cUnit::kBeKill);
    mManager.prepareDraw();
    mManager.lateMove();
    take();
    // Frame n + 1: not moved, dying.
    frame();
    EXPECT_EQ(victim->getBeFlag(), cUnit::kBeDying);
    // rfind with position 0 matches at the start of the string and nowhere else, so this is a
    // starts-with check: no event of the dying victim may appear.
    for (const std::string& event : take())
        EXPECT_EQ(event.rfind("victim", 0), std::string::npos) << event;
    // Frame n + 2: deleted in the move pass, before the later passes.
    mManager.move();
    EXPECT_EQ(take(), (Log{"killer:move", "victim:deleted"}));
    // The victim was the tail, so both the count and the tail link must have been updated by the
    // deletion.
    EXPECT_EQ(mManager.getLine(0).getUnitNum(), 1u);
    EXPECT_EQ(mManager.getLine(0).tail(), killer);
}

TEST_F(UnitManagerTest, KilledByAnEarlierUnitBeforeItsOwnMoveIsDeletedOneFrameSooner) {
    mManager.getLine(0).setParallel(false);
    TraceUnit* killer = addUnit(0, "killer");
    TraceUnit* victim = addUnit(0, "victim");
    frame();
    take();
    killer->mpKillOnMove = victim;
    // The killer stands ahead of the victim in the line. When the walk reaches the victim it
    // already finds kBeKill and turns it to kBeDying in the same pass, which saves one frame
    // against the test above.
    mManager.move(); // frame n: the kill comes before the victim's turn
    // Otherwise the killer, which moves first, would call kill() on the dying victim again in
    // frame n + 1.
    killer->mpKillOnMove = nullptr;
    EXPECT_EQ(victim->getBeFlag(), cUnit::kBeDying);
    EXPECT_EQ(take(), (Log{"killer:move"}));
    mManager.prepareDraw();
    mManager.lateMove();
    take();
    mManager.move(); // frame n + 1
    EXPECT_EQ(take(), (Log{"killer:move", "victim:deleted"}));
}

// Lines long enough that each pass looks ahead of where it is, changing between frames: the units
// deleted stay behind in what the last pass met, and every pass still takes the line as it is now.
TEST_F(UnitManagerTest, LongLinesThatChangeBetweenFramesAreWalkedAsTheyAreNow) {
    mManager.getLine(0).setParallel(false);
    std::vector<TraceUnit*> units;
    for (int i = 0; i < 120; ++i)
        units.push_back(addUnit(0, ("u" + std::to_string(i)).c_str()));
    frame();
    take();
    // Marks units 0, 3, ... 117, which is 40 of the 120. Their pointers in the vector dangle once
    // the move pass after next has run, so nothing may follow them from there on.
    for (size_t i = 0; i < units.size(); i += 3)
        units[i]->kill();
    frame();         // dying
    mManager.move(); // deleted here
    mManager.prepareDraw();
    mManager.lateMove();
    take();
    // These ten join after the log was emptied, so the next move pass must show an init before the
    // move for them and a plain move for the older units.
    for (int i = 120; i < 130; ++i)
        addUnit(0, ("u" + std::to_string(i)).c_str());

    Log moves, prepares;
    for (int i = 0; i < 130; ++i) {
        if (i < 120 && i % 3 == 0)
            continue;
        const std::string name = "u" + std::to_string(i);
        if (i >= 120)
            moves.push_back(name + ":init");
        moves.push_back(name + ":move");
        prepares.push_back(name + ":prepareDraw");
    }
    mManager.move();
    EXPECT_EQ(take(), moves);
    mManager.prepareDraw();
    EXPECT_EQ(take(), prepares);
    // 120 units less the 40 deleted plus the 10 added leaves 90.
    EXPECT_EQ(mManager.getLine(0).getUnitNum(), 90u);
}

// killAll passes over a unit with the fix flag set. The plain unit is marked between frames, so
// the first of the two frames makes it dying and the second deletes it.
TEST_F(UnitManagerTest, FixedUnitSurvivesKillAll) {
    TraceUnit* fixed = addUnit(0, "fixed");
    TraceUnit* plain = addUnit(1, "plain");
    fixed->setFix(true);
    frame();
    mManager.killAll();
    EXPECT_EQ(fixed->getBeFlag(), cUnit::kBeAlive);
    EXPECT_EQ(plain->getBeFlag(), cUnit::kBeKill);
    frame();
    frame();
    EXPECT_EQ(mManager.getLine(0).getUnitNum(), 1u);
    EXPECT_EQ(mManager.getLine(1).getUnitNum(), 0u);
}

// Leaves its groups as it is killed: the manager's lock again, inside killAll's.
class GroupLeavingUnit : public TraceUnit {
public:
    using TraceUnit::TraceUnit;
    // The override calls back into the manager from within killAll, so the manager's lock must let
    // the same thread take it again; a plain lock would never return here.
    void kill() override {
        cUnit::kill();
        sUnit::mpInstance->leaveGroups(this);
    }
};

TEST(UnitManagerDeathTest, AKillThatLeavesItsGroupsInsideKillAllReturns) {
    expectReturnsWithin(30, [] {
        Log log;
        FakeMainServices services;
        sUnit manager(1, 64);
        auto* unit = new GroupLeavingUnit(&log, "u");
        ASSERT_TRUE(manager.add(0, unit, 1u << 3, 0));
        manager.killAll();
        // killAll marks the unit without deleting it, so reading it here is still valid, while the
        // group mask and the group's list are already empty.
        EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);
        EXPECT_EQ(unit->mUnitGroup, 0u);
        EXPECT_EQ(manager.getGroup(3).mUnits.getLength(), 0u);
    });
}

// A pass that meets a unit not yet initialised first runs the steps it missed. Added before
// prepare-draw, the unit catches up there; added after it, the late-move pass runs all four steps.
// Both cases therefore give the same log.
TEST_F(UnitManagerTest, UnitAddedAfterTheMovePassCatchesUpInTheNextPass) {
    struct Case {
        bool afterPrepare;
        Log expected;
    };
    const Case cases[] = {
        {false, {"late:init", "late:move", "late:prepareDraw", "late:lateMove"}},
        {true, {"late:init", "late:move", "late:prepareDraw", "late:lateMove"}},
    };
    for (const Case& c : cases) {
        mManager.getLine(2).setParallel(false);
        mManager.move();
        if (c.afterPrepare)
            mManager.prepareDraw();
        addUnit(2, "late");
        if (!c.afterPrepare)
            mManager.prepareDraw();
        mManager.lateMove();
        EXPECT_EQ(take(), c.expected) << "added after prepare-draw: " << c.afterPrepare;
        mManager.reset();
        take();
    }
}

TEST_F(UnitManagerTest, PausedLineIsNotMovedButStillDrawn) {
    FakeRenderServices render;
    FakeRenderServices::Recorder recorder;
    recorder.selection = {1, 0, 0, 0};
    TraceUnit* unit = addUnit(0, "u");
    unit->setDrawMode(1);
    // This frame makes the unit alive before the pause. A unit still in its created state is not
    // drawn, so without it the last check would fail for another reason.
    frame();
    take();
    mManager.getLine(0).setPause(true);
    frame();
    EXPECT_TRUE(take().empty());
    mManager.draw(FakeRenderServices::asDraw(&recorder));
    EXPECT_EQ(take(), (Log{"u:draw"}));
}

TEST_F(UnitManagerTest, StoppedMainSystemStopsEveryPass) {
    addUnit(0, "u");
    mServices.mStopped = true;
    frame();
    EXPECT_TRUE(take().empty());
}

TEST_F(UnitManagerTest, DeltaTimeIsLineFactorTimesMainDelta) {
    // The unit receives the product of the two factors: 0.25 for the line times 2.0 for the main
    // system gives 0.5.
    TraceUnit* unit = addUnit(1, "u");
    mServices.mDeltaTime = 2.0f;
    mManager.getLine(1).mDeltaTime = 0.25f;
    mManager.move();
    EXPECT_FLOAT_EQ(unit->mDeltaTime, 0.5f);
}

TEST_F(UnitManagerTest, UnitOutsideTheMoveMaskIsSkippedEntirely) {
    TraceUnit* unit = addUnit(0, "u", 1u << 5);
    mServices.mDeltaTime = 3.0f;
    // Clears bit 5, the single group this unit is in. The unit is then not even initialised: it
    // stays created, and its delta time keeps 1.0 although the main delta is 3.0.
    mManager.mMoveGroupMask = ~(1ull << 5);
    frame();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeCreated);
    EXPECT_FLOAT_EQ(unit->mDeltaTime, 1.0f);
}

TEST_F(UnitManagerTest, ParallelLinesQueueMovesAndLateMovesAsJobs) {
    mManager.getLine(0).setParallel(true);
    addUnit(0, "a");
    addUnit(0, "b");
    frame();
    // The move and late-move passes ran one form-0 job run for the line; prepare-draw is never parallel.
    EXPECT_EQ(mServices.mRunForms, (std::vector<u32>{0, 0}));
    // Two units, each with a move job and a late-move job, make four. The inits are not jobs: they
    // happen while the line is walked, which is why both come before the first move in the log.
    EXPECT_EQ(mServices.mJobsRun, 4u);
    EXPECT_EQ(take(), (Log{"a:init", "b:init", "a:move", "b:move", "a:prepareDraw", "b:prepareDraw",
                           "a:lateMove", "b:lateMove"}));
}

TEST_F(UnitManagerTest, AddAndRemoveRefuseWhatWouldCorruptTheLines) {
    EXPECT_FALSE(mManager.add(0, nullptr));
    TraceUnit* unit = addUnit(0, "u");
    EXPECT_FALSE(mManager.add(1, unit)); // already in a line
    // Lives on the stack, so the manager must refuse it; an accepted unit would be the manager's
    // to delete.
    TraceUnit outside(&mLog, "outside");
    EXPECT_FALSE(mManager.add(4, &outside)); // past the used lines
    EXPECT_FALSE(mManager.remove(&outside));
    // Removal hands the unit back to the caller, with its line number reset to kNoMoveLine. A
    // second removal is refused, and the test then deletes the unit itself.
    EXPECT_TRUE(mManager.remove(unit));
    EXPECT_EQ(unit->getMoveLine(), cUnit::kNoMoveLine);
    EXPECT_EQ(mManager.getLine(0).head(), nullptr);
    EXPECT_FALSE(mManager.remove(unit));
    delete unit;
}

TEST_F(UnitManagerTest, RemovingFromHeadMiddleAndTailKeepsTheLinks) {
    TraceUnit* a = addUnit(0, "a");
    TraceUnit* b = addUnit(0, "b");
    TraceUnit* c = addUnit(0, "c");
    TraceUnit* d = addUnit(0, "d");
    // Takes out b from the middle, then a from the head, then d from the tail, so each kind of
    // unlinking is exercised. The survivor c must end as both head and tail.
    ASSERT_TRUE(mManager.remove(b));
    ASSERT_TRUE(mManager.remove(a));
    ASSERT_TRUE(mManager.remove(d));
    EXPECT_EQ(mManager.getLine(0).head(), c);
    EXPECT_EQ(mManager.getLine(0).tail(), c);
    EXPECT_EQ(mManager.getLine(0).getUnitNum(), 1u);
    delete a;
    delete b;
    delete d;
}

TEST_F(UnitManagerTest, GroupsFollowMaskDefaultAndSystemGroup) {
    TraceUnit* byMask = new TraceUnit(&mLog, "mask");
    TraceUnit* byDefault = new TraceUnit(&mLog, "default", 1ull << 40, 1ull << 2);
    // The two words form one 64-bit mask, the second being the upper half: 0x1 << 32 | 0x3 is
    // 0x100000003.
    ASSERT_TRUE(mManager.add(0, byMask, 0x3u, 0x1u)); // groups 0, 1 and 32
    ASSERT_TRUE(mManager.add(0, byDefault, 0, 0));
    EXPECT_EQ(byMask->mUnitGroup, 0x100000003ull);
    EXPECT_EQ(byDefault->mUnitGroup, (1ull << 40) | (1ull << 2));
    EXPECT_EQ(mManager.getGroup(32).mUnits.getAt(0), byMask);
    EXPECT_EQ(mManager.getGroup(2).mUnits.getAt(0), byDefault);
    EXPECT_EQ(mManager.getGroup(40).mUnits.getAt(0), byDefault);

    TraceUnit* sibling = new TraceUnit(&mLog, "sibling");
    // The sibling sits on another line but copies the mask, so lines and groups are independent of
    // each other.
    ASSERT_TRUE(mManager.addWithGroupOf(1, sibling, byMask));
    EXPECT_EQ(sibling->mUnitGroup, byMask->mUnitGroup);

    // Only the named unit leaves: its mask becomes zero and it disappears from the group lists,
    // while the sibling keeps its place.
    mManager.leaveGroups(byMask);
    EXPECT_EQ(byMask->mUnitGroup, 0u);
    EXPECT_EQ(mManager.getGroup(0).mUnits.getLength(), 1u); // only the sibling is left

    mManager.reset();
    for (u32 g = 0; g < 64; ++g)
        EXPECT_EQ(mManager.getGroup(g).mUnits.getLength(), 0u) << "group " << g;
}

TEST(UnitManagerGroups, BitsAtOrAboveTheGroupCountAreIgnored) {
    sUnit manager(1, 8);
    // Declared after the manager and so destroyed before it. The unit writes to this log from its
    // destructor, so it has to be removed and deleted before the test ends.
    Log log;
    TraceUnit* unit = new TraceUnit(&log, "u");
    ASSERT_TRUE(manager.add(0, unit, 0x300u, 0)); // groups 8 and 9 do not exist
    // The mask is kept as given, 0x300, even though this manager has just eight groups and lists
    // the unit in none of them.
    EXPECT_EQ(unit->mUnitGroup, 0x300u);
    for (u32 g = 0; g < 8; ++g)
        EXPECT_EQ(manager.getGroup(g).mUnits.getLength(), 0u);
    EXPECT_TRUE(manager.remove(unit));
    EXPECT_EQ(unit->mUnitGroup, 0u);
    delete unit;
}

TEST(UnitManagerNames, LineAndGroupNames) {
    sUnit manager;
    // Group names carry the System prefix up to index 15 and lose it from 16 on. Index 64 is past
    // the end for both tables and yields a fallback text, spelled with a small letter for groups
    // and a capital for lines.
    const struct {
        u32 index;
        const char* group;
        const char* line;
    } cases[] = {
        {0, "SystemFilter", "Line0"}, {2, "SystemLight", "Line2"},     {4, "SystemEffect", "Line4"},
        {5, "SystemGroup5", "Line5"}, {15, "SystemGroup15", "Line15"}, {16, "Group16", "Line16"},
        {63, "Group63", "Line63"},    {64, "undefined", "Undefined"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(manager.getGroupName(c.index), c.group);
        EXPECT_STREQ(manager.getLineName(c.index), c.line);
    }
    EXPECT_STREQ(manager.getGroup(3).mName.text(), "SystemFog");
    EXPECT_EQ(sUnit::mpInstance, &manager);
}

TEST(UnitBase, ConstructionStateAndBitAccessors) {
    Log log;
    TraceUnit unit(&log, "u");
    EXPECT_EQ(unit.getBeFlag(), cUnit::kBeCreated);
    EXPECT_EQ(unit.getMoveLine(), cUnit::kNoMoveLine);
    // The fields share one word: life state in bits 0-2, line in 3-9, draw views from 16 up. The
    // sum here is 0xF4FF9.
    EXPECT_EQ(unit.getDrawView(), 0xFu);
    // Created, line 127, Move, Draw, draw enable and views 0-3; Fix and bits 12, 15, 20-31 clear.
    EXPECT_EQ(unit.getFlags(), (0xFu << 16) | (1u << 14) | (1u << 11) | (1u << 10) | (127u << 3) | 1u);
    EXPECT_TRUE(unit.isAlive());
    // Three neighbouring fields are written before any is read back, so a setter that spills into
    // another field's bits is caught. 0x3FF fills ten view bits.
    unit.setDrawView(0x3FF);
    unit.setMoveLine(5);
    unit.setBeFlag(cUnit::kBeAlive);
    EXPECT_EQ(unit.getDrawView(), 0x3FFu);
    EXPECT_EQ(unit.getMoveLine(), 5u);
    EXPECT_EQ(unit.getBeFlag(), cUnit::kBeAlive);
    // Starting values differ from the expected 9 and 0, so a call that writes nothing cannot pass.
    s32 category = 0;
    s32 priority = -1;
    unit.getSortKey(&category, &priority);
    EXPECT_EQ(category, 9);
    EXPECT_EQ(priority, 0);
    unit.kill();
    EXPECT_FALSE(unit.isAlive());
    EXPECT_FALSE(unit.isMoving());
}

TEST(UnitBase, MovePropertyReadsFalseUntilAlive) {
    Log log;
    TraceUnit unit(&log, "u");
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* move = list.findByName("Move");
    ASSERT_NE(move, nullptr);
    // With life state 0 the move bit itself is still set, yet the property reads 0: it combines
    // the bit with the life state, unlike getMove().
    unit.setBeFlag(0);
    EXPECT_TRUE(unit.getMove());
    EXPECT_EQ(move->getU8(), 0);
    unit.setBeFlag(cUnit::kBeAlive);
    EXPECT_EQ(move->getU8(), 1);
    DvProperty* view = list.findByName("mTransView");
    ASSERT_NE(view, nullptr);
    // Writing the property changes the unit directly; 0x21 selects views 0 and 5.
    view->setU32(0x21);
    EXPECT_EQ(unit.getDrawView(), 0x21u);
    DvProperty* name = list.findByName("Name");
    ASSERT_NE(name, nullptr);
    // TraceUnit registers no properties of its own, so the name is that of the base class.
    EXPECT_STREQ(name->getString(), "cUnit");
}

TEST_F(UnitManagerTest, MoveLinesAreReflected) {
    TraceUnit* first = addUnit(2, "first");
    DvPropertyList managerList;
    mManager.registerProperties(&managerList);
    DvProperty* lines = managerList.findByName("mMoveLine");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->getCount(), 4u);
    // The element to read or write is chosen by the index stored in the property, so it has to be
    // set before getObject or setObject.
    lines->mIndex = 2;
    EXPECT_EQ(lines->getObject(), &mManager.getLine(2));

    DvPropertyList lineList;
    mManager.getLine(2).registerProperties(&lineList);
    DvProperty* count = lineList.findByName("UnitNum");
    DvProperty* units = lineList.findByName("Unit");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(count->getU32(), 1u);
    EXPECT_EQ(units->getObject(), first);
    // Setting an element adds that unit to the line.
    TraceUnit* second = new TraceUnit(&mLog, "second");
    // Index 1 is one past the only unit. After the set, the same count property reads 2, so it
    // looks at the line afresh instead of keeping a value.
    units->mIndex = 1;
    units->setObject(second);
    EXPECT_EQ(count->getU32(), 2u);
    EXPECT_EQ(units->getObject(), second);
    EXPECT_EQ(second->getMoveLine(), 2u);
    DvProperty* pause = lineList.findByName("mPause");
    ASSERT_NE(pause, nullptr);
    pause->setU8(1);
    EXPECT_TRUE(mManager.getLine(2).getPause());
}

class UnitDrawTest : public UnitManagerTest {
protected:
    TraceUnit* addDrawn(u32 line, const char* name, u32 drawMode = 1) {
        TraceUnit* unit = addUnit(line, name);
        unit->setDrawMode(drawMode);
        return unit;
    }
    Log drawWith(DrawSelection selection) {
        FakeRenderServices::Recorder recorder;
        recorder.selection = selection;
        mManager.draw(FakeRenderServices::asDraw(&recorder));
        // Groups opened on the recorder during the draw must have been closed again by the time it
        // returns.
        EXPECT_EQ(recorder.openGroups, 0);
        return take();
    }
    // Declared here and not in the base fixture, so tests on the base fixture run without render
    // services unless they create their own.
    FakeRenderServices mRender;
};

// Most units differ from plain in one respect: group, view mask, draw mode, draw enable or line. A
// missing name in a result thus points at one rule.
TEST_F(UnitDrawTest, SelectionRules) {
    TraceUnit* plain = addDrawn(0, "plain");
    TraceUnit* light = addUnit(0, "light", 1u << 2);
    light->setDrawMode(1);
    TraceUnit* noView = addDrawn(0, "noView");
    noView->setDrawView(0);
    addDrawn(0, "mode", 0x12);
    TraceUnit* hidden = addDrawn(1, "hidden");
    hidden->setDrawEnable(false);
    TraceUnit* view5 = addDrawn(0, "view5");
    view5->setDrawView(1u << 5);
    frame();
    take();

    EXPECT_EQ(drawWith({1, 0, 0, 0}), (Log{"plain:draw", "light:draw"}));
    EXPECT_EQ(drawWith({0x2, 0, 0, 0}), (Log{"mode:draw"}));
    // Mode 0x12 shares bit 1 with 0x3, so one common bit is enough for the first word. Plain
    // shares bit 0 but lacks 0x10, and the second and third words leave it out.
    EXPECT_EQ(drawWith({0x3, 0x10, 0x10, 0}), (Log{"mode:draw"}));
    // The last word is a view number, tested against the unit's view bits. Plain has the default
    // views 0-3 and drops out.
    EXPECT_EQ(drawWith({1, 0, 0, 5}), (Log{"view5:draw"}));
    // Hides group 2 from drawing without touching the unit's life state, as the check on light
    // shows.
    mManager.mDrawGroupMask = ~(1ull << 2);
    EXPECT_EQ(drawWith({1, 0, 0, 0}), (Log{"plain:draw"}));
    EXPECT_EQ(light->getBeFlag(), cUnit::kBeAlive);
    EXPECT_FALSE(mManager.isDrawable(light));
    EXPECT_TRUE(mManager.isDrawable(plain));
    EXPECT_FALSE(mManager.isDrawable(hidden));
    mManager.mDrawGroupMask = ~0ull;
    // The line's own draw switch overrides whatever its units say, both in the draw pass and in
    // isDrawable.
    mManager.getLine(0).setDraw(false);
    EXPECT_TRUE(drawWith({1, 0, 0, 0}).empty());
    EXPECT_FALSE(mManager.isDrawable(plain));
}

TEST_F(UnitDrawTest, NotYetAliveAndKilledUnitsAreNotDrawn) {
    addDrawn(0, "created");
    // No frame has run, so the unit is still created. isAlive() is true in that state, but drawing
    // needs kBeAlive; after killAll the units drop out at once, before any further pass.
    EXPECT_TRUE(drawWith({1, 0, 0, 0}).empty());
    frame();
    mManager.killAll();
    take();
    EXPECT_TRUE(drawWith({1, 0, 0, 0}).empty());
}

TEST_F(UnitDrawTest, ParallelDrawRecordsIntoSubContexts) {
    mServices.mThreads = 4;
    TraceUnit* units[6];
    for (int i = 0; i < 6; ++i)
        units[i] = addDrawn(i % 2, "u");
    frame();
    take();
    FakeRenderServices::Recorder recorder;
    recorder.selection = {1, 0, 0, 0};
    mManager.draw(FakeRenderServices::asDraw(&recorder));
    EXPECT_EQ(mRender.mSplitCount, 4u);
    EXPECT_EQ(recorder.merged, 1);
    EXPECT_EQ(mServices.mRunForms.back(), 1u);
    for (TraceUnit* unit : units) {
        // Which sub-context a unit lands in depends on how the work is shared out, so any of the
        // four will do. The caller's own recorder would not.
        bool inSub = false;
        for (u32 k = 0; k < 4; ++k)
            inSub |= unit->mpLastRecorder == FakeRenderServices::asDraw(&mRender.mSub[k]);
        EXPECT_TRUE(inSub);
    }
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(mRender.mSub[k].openGroups, 0);
}

TEST_F(UnitDrawTest, OneThreadOrTheForceLockFlagDrawsSeriallyIntoTheRecorderItself) {
    struct Case {
        u32 threads;
        bool forceLock;
    };
    // Either condition is enough alone: one thread without the flag, or four threads with it.
    for (const Case c : {Case{1, false}, Case{4, true}}) {
        ScopedForceLock flag(c.forceLock);
        mServices.mThreads = c.threads;
        mServices.mRunForms.clear();
        TraceUnit* unit = addDrawn(0, "u");
        frame();
        FakeRenderServices::Recorder recorder;
        recorder.selection = {1, 0, 0, 0};
        mManager.draw(FakeRenderServices::asDraw(&recorder));
        EXPECT_EQ(unit->mpLastRecorder, FakeRenderServices::asDraw(&recorder)) << c.threads << " threads";
        EXPECT_EQ(mRender.mSplitCount, 0u) << c.threads << " threads";
        EXPECT_EQ(recorder.merged, 0) << c.threads << " threads";
        EXPECT_EQ(std::count(mServices.mRunForms.begin(), mServices.mRunForms.end(), 1u), 0)
            << c.threads << " threads";
        mManager.reset();
    }
}

TEST_F(UnitDrawTest, ViewTargetSizeUnpacksTheSizeWord) {
    FakeRenderServices::Recorder recorder;
    // Height is taken from bits 16-30, so bit 31 is dropped but bit 30 stays: 0x4000 | 720 is
    // 17104. Width comes from the low half, 1280.
    recorder.sizeWord = 0xC0000000u | (720u << 16) | 1280u; // bit 31 is not part of the height
    s32 width = 0;
    s32 height = 0;
    getViewTargetSize(FakeRenderServices::asDraw(&recorder), &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 0x4000 | 720);
}

// Counts its steps, on whichever thread runs them.
struct StepCounts {
    std::atomic<u32> moves{0};
    std::atomic<u32> lateMoves{0};
    std::atomic<u32> draws{0};
};
// Steps run on real job threads here, where appending to one shared log vector would be a data
// race; atomic counters are not.
class CountingUnit : public cUnit {
public:
    explicit CountingUnit(StepCounts* counts) : mpCounts(counts) { setDrawMode(1); }
    void move() override { mpCounts->moves.fetch_add(1); }
    void lateMove() override { mpCounts->lateMoves.fetch_add(1); }
    void draw(cDraw*) override { mpCounts->draws.fetch_add(1); }

private:
    StepCounts* mpCounts;
};

TEST(UnitManagerJobs, ALineLongerThanTheJobTableMovesLateMovesAndDrawsEveryUnit) {
    ScopedForceLock unforced(false);
    LogCapture log;
    sMain main; // the real job table and job threads
    main.mCPULogicalProcessorNum = 16;
    main.setJobThreadNum(4);
    main.move();
    ASSERT_EQ(main.getThreadCount(), 4u);
    FakeRenderServices render;
    sUnit manager(1, 64);
    // Destroyed before the manager, which is harmless as long as CountingUnit's destructor does
    // not touch the counters.
    StepCounts counts;
    constexpr u32 kUnits = 8106; // ten more than the job table's 8096 entries
    for (u32 i = 0; i < kUnits; ++i)
        ASSERT_TRUE(manager.add(0, new CountingUnit(&counts)));
    manager.move();
    manager.lateMove();
    // Equality also rules out a step run twice: the ten units refused by the table must move
    // exactly once, like those queued.
    EXPECT_EQ(counts.moves.load(), kUnits);
    EXPECT_EQ(counts.lateMoves.load(), kUnits);

    // The parallel runs switched the force-lock flag on; the draw is parallel only before that.
    cSystem::setForceLock(false);
    FakeRenderServices::Recorder recorder;
    recorder.selection = {1, 0, 0, 0};
    manager.draw(FakeRenderServices::asDraw(&recorder));
    EXPECT_EQ(render.mSplitCount, 4u);
    EXPECT_EQ(counts.draws.load(), kUnits);
    EXPECT_EQ(log.count("job table full"), 30u); // ten refusals in each of the three passes
}

// Queues a job of its own from its init, as a unit that starts a helper would.
class QueueingUnit : public TraceUnit {
public:
    QueueingUnit(Log* log, std::string name) : TraceUnit(log, std::move(name)), mpTrace(log) {}
    // The job enters the table during the walk, before this unit's own move is queued, but
    // "queued" is logged only when the table runs.
    void init() override {
        TraceUnit::init();
        mainServices().addJob(mpTrace, [](void* log, void*) { static_cast<Log*>(log)->push_back("queued"); });
    }

private:
    // A second copy of the log pointer, needed because the one in TraceUnit is private.
    Log* mpTrace;
};

void noJob(void*, void*) {}

// With one thread the table runs in the order it was filled: that order and the refused steps'
// place in the walk are what the queued line must keep.
TEST(UnitManagerJobs, QueuedStepsKeepTheirPlaceBesideJobsOfUnitCodeAndRefusals) {
    struct Case {
        const char* name;
        u32 roomLeft; // entries the table has left before the move pass
        bool queueingSecond;
        Log expected;
        u32 refusals;
    };
    // With b queueing, a's move must already be in the table when b's init runs, giving a:move,
    // queued, b:move. With room for two, a and b take the entries, c and d are refused and move
    // during the walk, and a and b move when the table runs. With no room, the log equals that of
    // a line that is not parallel.
    const Case cases[] = {
        {"a job queued by an init goes after the steps walked before it",
         sMain::kJobTableTwoWord,
         true,
         {"a:init", "b:init", "c:init", "d:init", "a:move", "queued", "b:move", "c:move", "d:move"},
         0},
        {"steps past the room run at once, where the walk meets them",
         2,
         false,
         {"a:init", "b:init", "c:init", "c:move", "d:init", "d:move", "a:move", "b:move"},
         2},
        {"no room: every step runs at once",
         0,
         false,
         {"a:init", "a:move", "b:init", "b:move", "c:init", "c:move", "d:init", "d:move"},
         4},
    };
    ScopedForceLock unforced(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        sMain main; // one thread: the table runs in order on the caller
        main.setJobThreadNum(1);
        main.move(); // the thread count follows at the frame start
        ASSERT_EQ(main.getThreadCount(), 1u);
        sUnit manager(1, 64);
        Log trace;
        for (const char* name : {"a", "b", "c", "d"}) {
            cUnit* unit = c.queueingSecond && name[0] == 'b' ? new QueueingUnit(&trace, name)
                                                             : new TraceUnit(&trace, name);
            ASSERT_TRUE(manager.add(0, unit));
        }
        // Fills the table up to the wanted room with jobs that do nothing; when the room is the
        // whole table, the loop does not run.
        for (u32 i = c.roomLeft; i < sMain::kJobTableTwoWord; ++i)
            ASSERT_NE(main.addJob(nullptr, noJob), sMain::kJobRefused);
        manager.move();
        EXPECT_EQ(trace, c.expected);
        EXPECT_EQ(log.count("job table full"), c.refusals);
        // The pass has run the table empty, fillers included, so the full room is back.
        EXPECT_EQ(main.getJobRoom(), sMain::kJobTableTwoWord);
        // The trace is destroyed before the manager, and unit destructors write to it, so the
        // manager is emptied while it still exists.
        manager.reset();
    }
}

TEST(UnitDrawWithoutRender, NothingIsDrawnAndNothingBreaks) {
    Log log;
    FakeMainServices services;
    sUnit manager(1, 64);
    TraceUnit* unit = new TraceUnit(&log, "u");
    unit->setDrawMode(1);
    manager.add(0, unit);
    // Makes the unit alive, and its draw mode is set, so the absent render services are what keeps
    // it from being drawn. The null recorder must not be followed either.
    manager.move();
    manager.draw(nullptr);
    EXPECT_EQ(log, (Log{"u:init", "u:move"}));
}

} // namespace
