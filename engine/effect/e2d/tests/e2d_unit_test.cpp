// The 2D effect unit: its class record and creation, its property list, the time it steps its
// elements by, the end of play, the commands and the resource setter, the element buffer, the
// screen-mode draw and its distance fade, and the hooks the element code calls.
#include "engine/effect/e2d/e2d_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/e2d/tests/e2d_unit_test_support.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2d_unit_test {
namespace {

using E2DUnitPT = PropertyType;

class E2DUnitTest : public testing::Test {
protected:
    // The build takes its sizing work from the effect system's scratch memory and fails without
    // enough of it, so the scratch is there before any test sets a resource.
    E2DUnitTest() { mSystem->allocScratch(1024); }

    // A resource of `count` default elements under `header`.
    std::unique_ptr<E2DResourceHolder> make(u32 count = 1, const E2DHeaderFields& header = {}) {
        return makeOf(std::vector<E2DElementFields>(count), header);
    }
    // The running number gives each holder a path of its own, so two resources made in one test
    // are not taken for the same file.
    std::unique_ptr<E2DResourceHolder> makeOf(const std::vector<E2DElementFields>& elements,
                                              const E2DHeaderFields& header = {}) {
        return std::make_unique<E2DResourceHolder>(buildE2DFile(header, elements),
                                                   "fx\\ui\\e2d_unit_" + std::to_string(++mMade));
    }
    // The end of play shows as the kill flag on the unit. The object itself stays, so a test can
    // still read its timer and mode afterwards.
    static bool killed(const uEffect2D& unit) { return unit.getBeFlag() == cUnit::kBeKill; }

    E2DResourceManager mResources;
    particle_test::EffectSystemScope mSystem;
    u32 mMade = 0;
};

// ---- the class ----

TEST_F(E2DUnitTest, TheRecordMakesUnitsFromTheClassAllocatorAndTheEffectSystemThroughItsHook) {
    // The records are looked up by name below, so the classes are registered first.
    registerEffectClasses();
    DvDTI* record = DvDTI::findByName("uEffect2D", &DvObject::sDTI);
    ASSERT_EQ(record, &uEffect2D::sDTI);
    EXPECT_EQ(record->parent(), &uCoord::sDTI);
    EXPECT_EQ(record->instanceSize(), sizeof(uEffect2D));
    EXPECT_EQ(DvDTI::findByName("rEffect2D", &DvObject::sDTI), &rEffect2D::sDTI);
    EXPECT_EQ(rEffect2D::sDTI.parent(), &cResource::sDTI);

    // From here on the allocations of the uEffect2D class are recorded, which allows the exact
    // call counts: one for the record's newInstance and a second for the effect system's hook.
    ScopedRecordedClassMemory memory(uEffect2D::sDTI, kMemEffect);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].size, sizeof(uEffect2D));
    EXPECT_EQ(memory.memory.calls[0].alignment, 16u);
    EXPECT_EQ(made->getDTI(), &uEffect2D::sDTI);
    delete made;
    EXPECT_TRUE(memory.memory.live.empty()) << "deleted through the class's allocator";

    cUnit* unit = mSystem->createEffect2DUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getDTI(), &uEffect2D::sDTI);
    EXPECT_EQ(memory.memory.calls.size(), 2u);
    delete unit;

    // A failed allocation has to come back as null from both ways of making a unit.
    memory.memory.failAll = true;
    EXPECT_EQ(record->newInstance(), nullptr);
    EXPECT_EQ(mSystem->createEffect2DUnit(), nullptr);
}

TEST_F(E2DUnitTest, ConstructionGivesTheTablesValues) {
    mSystem->mDefaultSizeAdjustType = 0x27; // only the low four bits are taken
    uEffect2D unit;
    EXPECT_EQ(unit.mode(), uEffect2D::kModeFirstUpdate);
    EXPECT_EQ(unit.primitiveType(), 16u);
    EXPECT_EQ(unit.stepCount(), 1u);
    EXPECT_EQ(unit.targetCount(), 1u);
    // 0x27 is 0010 0111 in binary, and its low four bits are 7.
    EXPECT_EQ(unit.sizeAdjustType(), 7u);
    EXPECT_EQ(unit.endType(), 0u);
    EXPECT_EQ(unit.killNo(), 0u);
    EXPECT_FALSE(unit.isBuilt());
    // The fraction counts in 256ths of a step, so a new unit stands at a whole step. The time
    // tests below see 128 for a half and 192 for three quarters.
    EXPECT_EQ(unit.interpolationFraction(), 256u);
    EXPECT_EQ(unit.getLoopFrame(), 1u);
    EXPECT_EQ(unit.mBaseFps, 60.0f);
    EXPECT_EQ(unit.mGroupFlag, 0xFFFFFFFFu);
    EXPECT_EQ(unit.mRTBaseMapColor, 0xFF000000u);
    EXPECT_EQ(unit.mRTNormalMapColor, 0xFFFFFFFFu);
    EXPECT_EQ(unit.getDrawMode(), 0u);
    EXPECT_EQ(unit.getSystemGroup(), 16u);
    EXPECT_STREQ(unit.getName(), "uEffect2D") << "the class name without a resource";
}

// ---- properties ----

class E2DUnitProperties : public E2DUnitTest {
protected:
    // The entries are bound to mUnit, so writing one changes that unit. mUnit is declared before
    // the list and therefore outlives it.
    E2DUnitProperties() { mUnit.registerProperties(&mList); }
    DvProperty& entry(const char* name) {
        DvProperty* found = mList.findByName(name);
        // A missing name is reported and answered with a spare entry, so the caller's chained call
        // has something to work on. ADD_FAILURE is used because the fatal ASSERT macros return
        // without a value, which this function cannot do.
        if (found == nullptr) {
            ADD_FAILURE() << "no entry " << name;
            return mMissing;
        }
        return *found;
    }

    uEffect2D mUnit;
    DvPropertyList mList;
    DvProperty mMissing;
};

TEST_F(E2DUnitProperties, FollowTheUnitsEntriesInTheTablesOrderWithTheirTypesAndAttributes) {
    uEffect2D other;
    DvPropertyList base;
    // The qualified call bypasses the virtual override and lists the base unit's entries alone.
    // Their number is the offset at which the effect's own entries begin.
    other.cUnit::registerProperties(&base);
    struct Row {
        const char* name;
        u32 type; // a PropertyType, or 0 for the custom "resource" type
        u32 attributes;
    };
    constexpr u32 kGroup = static_cast<u32>(E2DUnitPT::Group), kEnd = static_cast<u32>(E2DUnitPT::GroupEnd);
    constexpr u32 kBool = static_cast<u32>(E2DUnitPT::Bool), kU32 = static_cast<u32>(E2DUnitPT::U32);
    constexpr u32 kF32 = static_cast<u32>(E2DUnitPT::F32), kEvent = static_cast<u32>(E2DUnitPT::Event);
    const Row rows[] = {
        {"Coord", kGroup, 0x6},
        {"mPos", static_cast<u32>(E2DUnitPT::Vector3), 0x400},
        {"mParentNo", static_cast<u32>(E2DUnitPT::S32), 0},
        {"mpParent", static_cast<u32>(E2DUnitPT::ClassRef), 0x90},
        {"", kEnd, 0x2},
        {"mScreenPos", static_cast<u32>(E2DUnitPT::Float2), 0x400},
        {"Mode", kGroup, 0x6},
        {"SleepMode", kBool, 0x80},
        {"SchedulerMode", kBool, 0x80},
        {"EventMode", kBool, 0x80},
        {"TimerControlMode", kBool, 0x80},
        {"WorldPosMode", kBool, 0x80},
        {"", kEnd, 0x2},
        {"Flag", kGroup, 0x6},
        {"RestartFlag", kBool, 0x80},
        {"", kEnd, 0x2},
        {"VFR", kGroup, 0x6},
        {"mDeltaTimeCoef", kF32, 0x80},
        {"mBaseFps", kF32, 0x1},
        {"mTimeInterpolationRate", kF32, 0x1},
        {"", kEnd, 0x2},
        {"Control", kGroup, 0x6},
        {"mEndType", kU32, 0x80},
        {"mTimer", kU32, 0x80},
        {"mLoopFrame", kU32, 0x80},
        {"mLifeFrame", kU32, 0x80},
        {"mWaitFrame", kU32, 0x80},
        {"mKillNo", kU32, 0x80},
        {"mSizeAdjustType", kU32, 0x80},
        {"mEffectScale", kF32, 0},
        {"mDrawPriority", kU32, 0},
        {"mAlphaRate", kF32, 0},
        {"", kEnd, 0x2},
        {"ResourceFlag", kGroup, 0x2},
        {"Group", kBool, 0xA2},
        {"Material", kBool, 0xA2},
        {"mGroupFlag", kU32, 0},
        {"mMaterialFlag", kU32, 0},
        {"", kEnd, 0x2},
        {"Resource", kGroup, 0x6},
        {"mpEffect2D", 0, 0x80},
        {"", kEnd, 0x2},
        {"Command", kGroup, 0x6},
        {"Finish", kEvent, 0xA},
        {"Restart", kEvent, 0xA},
        {"Clear", kEvent, 0xA},
        {"KeepHoldOff", kEvent, 0xA},
        {"", kEnd, 0x2},
        {"Generator", kGroup, 0x6},
        {"mGeneratorNum", kU32, 0x81},
        {"mGeneratorMoveNum", kU32, 0x81},
        {"mGeneratorBuffSize", kU32, 0x81},
        {"", kEnd, 0x2},
        {"RenderTarget", kGroup, 0x6},
        {"mRTBaseMapColor", static_cast<u32>(E2DUnitPT::Color), 0},
        {"mRTNormalMapColor", static_cast<u32>(E2DUnitPT::Color), 0},
        {"mRTMaskMapAlpha", kU32, 0x80},
        {"", kEnd, 0x2},
    };
    // This check is fatal because the loops below dereference what getAt returns for each expected
    // index.
    ASSERT_EQ(mList.count(), base.count() + std::size(rows));
    for (u32 i = 0; i < base.count(); ++i)
        EXPECT_STREQ(mList.getAt(i)->mName, base.getAt(i)->mName) << "the unit's entries first";
    for (u32 i = 0; i < std::size(rows); ++i) {
        const DvProperty& p = *mList.getAt(base.count() + i);
        SCOPED_TRACE(std::to_string(i) + " " + rows[i].name);
        EXPECT_STREQ(p.mName, rows[i].name);
        // The number of a custom type is found by its name at run time, so the table marks such a
        // row with 0 and the lookup happens here.
        EXPECT_EQ(p.type(), rows[i].type != 0 ? rows[i].type : customPropertyTypeNumber("resource"));
        EXPECT_EQ(p.attributes(), rows[i].attributes);
    }
}

TEST_F(E2DUnitProperties, ModeBitsMasksAndControlFieldsGoThroughTheirAccessors) {
    struct Case {
        const char* name;
        u16 bit;
    };
    for (const Case& c :
         {Case{"SleepMode", uEffect2D::kModeSleep}, Case{"SchedulerMode", uEffect2D::kModeScheduler},
          Case{"EventMode", uEffect2D::kModeEvent}, Case{"TimerControlMode", uEffect2D::kModeTimerControl},
          Case{"WorldPosMode", uEffect2D::kModeWorldPos}, Case{"RestartFlag", uEffect2D::kModeRestart}}) {
        SCOPED_TRACE(c.name);
        // Each bit is set and cleared through its entry and then read from the mode word, so an
        // entry wired to another bit would show.
        entry(c.name).setU8(1);
        EXPECT_EQ(mUnit.mode() & c.bit, c.bit);
        EXPECT_EQ(entry(c.name).getU8(), 1u);
        entry(c.name).setU8(0);
        EXPECT_EQ(mUnit.mode() & c.bit, 0u);
    }

    DvProperty& group = entry("Group");
    EXPECT_EQ(group.getCount(), 32u);
    // One entry stands for 32 flags and mIndex picks the bit. Clearing bit 5 of the full mask
    // leaves 0xFFFFFFDF.
    group.mIndex = 5;
    group.setU8(0);
    EXPECT_EQ(mUnit.mGroupFlag, ~(1u << 5));
    DvProperty& material = entry("Material");
    // 31 is the last valid index, the top bit, so clearing it leaves 0x7FFFFFFF.
    material.mIndex = 31;
    material.setU8(0);
    EXPECT_EQ(mUnit.mMaterialFlag, 0x7FFFFFFFu);
    EXPECT_EQ(material.getU8(), 0u);

    entry("mEndType").setU32(0x13); // four bits
    // The kill number keeps 16 bits: 0x12345 is stored as 0x2345. In the line above, the end type
    // keeps four, so 0x13 becomes 3.
    entry("mKillNo").setU32(0x12345);
    entry("mSizeAdjustType").setU32(5);
    EXPECT_EQ(mUnit.endType(), 3u);
    EXPECT_EQ(mUnit.killNo(), 0x2345u);
    EXPECT_EQ(mUnit.sizeAdjustType(), 5u);
    EXPECT_EQ(mUnit.targetCount(), 1u) << "the other control fields keep their values";
    // A nine-bit value goes in and 0xFF comes out, since the mask alpha holds eight bits.
    entry("mRTMaskMapAlpha").setU32(0x1FF);
    EXPECT_EQ(mUnit.getRTMaskMapAlpha(), 0xFFu);
    entry("mWaitFrame").setU32(12);
    EXPECT_EQ(entry("mWaitFrame").getU32(), 12u);

    // The counters are read-only.
    entry("mGeneratorNum").setU32(9);
    EXPECT_EQ(mUnit.getGeneratorNum(), 0u);
}

TEST_F(E2DUnitProperties, ATimerWriteCountsOnlyUnderTimerControlMode) {
    entry("mTimer").setU32(40);
    EXPECT_EQ(mUnit.getTimer(), 0u) << "ignored while TimerControlMode is off";
    entry("TimerControlMode").setU8(1);
    // The write made before the mode was on was dropped and not stored for later, so it has to be
    // made again.
    entry("mTimer").setU32(40);
    EXPECT_EQ(mUnit.getTimer(), 40u);

    // Under the mode the update does not advance it.
    auto resource = make();
    mUnit.setEffect2D(resource->get());
    // The timer is written after the resource is set, so the start of play cannot be what the
    // check sees. The three updates that follow would otherwise take it to 43.
    entry("mTimer").setU32(40);
    for (int i = 0; i < 3; ++i)
        runE2DFrame(mUnit);
    EXPECT_EQ(mUnit.getTimer(), 40u);
}

TEST_F(E2DUnitProperties, ALifeFrameWriteLoadsTheCounterOnlyWhenTheValueChanges) {
    entry("mLifeFrame").setU32(10);
    // Writing the entry changes both the stored life and the counter that runs down from it. The
    // counter is loaded at once, without waiting for a start.
    EXPECT_EQ(mUnit.lifeCounter(), 10u);
    auto resource = make();
    mUnit.setEffect2D(resource->get());
    runE2DFrame(mUnit);
    runE2DFrame(mUnit);
    EXPECT_EQ(mUnit.lifeCounter(), 8u);
    // 10 equals the stored life although the counter is at 8, and it is the stored life that is
    // compared. Code that writes the same life every frame therefore does not keep the effect
    // alive.
    entry("mLifeFrame").setU32(10);
    EXPECT_EQ(mUnit.lifeCounter(), 8u) << "the same value again leaves the counter";
    entry("mLifeFrame").setU32(4);
    EXPECT_EQ(mUnit.lifeCounter(), 4u);
}

TEST_F(E2DUnitProperties, TheResourceEntryTakesOnlyA2DEffectAndTheCommandsFire) {
    auto resource = make(2);
    DvProperty& slot = entry("mpEffect2D");
    cResource* value = resource->get();
    // The accessor takes the address of a resource pointer, not the resource itself, so value is a
    // variable of the base type that can later point to another kind.
    slot.accessorSet(&value);
    ASSERT_EQ(mUnit.getEffect2D(), resource->get());
    cResource* scratch = nullptr;
    // The getter may use the caller's variable as storage for its answer, so the result is read
    // while scratch is still in scope.
    const void* read = slot.accessorGet(&scratch);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<cResource* const*>(read), resource->get());
    EXPECT_EQ(entry("mGeneratorNum").getU32(), 2u);
    runE2DFrame(mUnit);
    runE2DFrame(mUnit);
    EXPECT_EQ(mUnit.getTimer(), 2u);

    // The restart happens inside the event: the timer is already 0 and the elements are built
    // again before any update runs. The first-update bit makes the next update run the loop
    // frames.
    entry("Restart").fireEvent();
    EXPECT_EQ(mUnit.getTimer(), 0u);
    EXPECT_EQ(mUnit.getGeneratorMoveNum(), 2u);
    EXPECT_NE(mUnit.mode() & uEffect2D::kModeFirstUpdate, 0u);

    // The mask is changed first so that the check below can see Clear put all its bits back.
    mUnit.mGroupFlag = 1;
    entry("Clear").fireEvent();
    EXPECT_EQ(mUnit.getEffect2D(), nullptr);
    EXPECT_EQ(resource->refCount(), 1) << "the unit's reference given back";
    EXPECT_FALSE(mUnit.isBuilt());
    EXPECT_EQ(mUnit.getGeneratorNum(), 0u);
    EXPECT_EQ(mUnit.mGroupFlag, 0xFFFFFFFFu);

    // Another kind of resource plays nothing.
    slot.accessorSet(&value);
    ASSERT_EQ(mUnit.getEffect2D(), resource->get());
    // An animation resource is also a cResource, so it gets through the entry's type and has to be
    // turned away by the setter.
    rEffectAnim other;
    value = &other;
    slot.accessorSet(&value);
    EXPECT_EQ(mUnit.getEffect2D(), nullptr);
    // The setter gives up the old resource before it fails on the new one, so the unit ends up
    // holding neither of these locals, which die before the fixture's unit does.
    EXPECT_EQ(resource->refCount(), 1);
    EXPECT_NE(mUnit.mode() & uEffect2D::kErrorSetup, 0u);
}

// ---- time ----

TEST_F(E2DUnitTest, TheFirstUpdateRunsLoopFrameStepsThenOneAFrameAtEqualRates) {
    struct Case {
        u32 loopFrame;
        u32 timerAfterFirst;
    };
    // The first update runs as many steps as the loop frame says, kept to eight bits: 0x105 is
    // 261, and 261 - 256 leaves 5. A loop frame of 0 is valid and gives a first update with no
    // step.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{0x105, 5}}) {
        SCOPED_TRACE(c.loopFrame);
        auto resource = make(2);
        uEffect2D unit;
        // The loop frame is set before the resource because the start and the first update work
        // from it.
        unit.setLoopFrame(c.loopFrame);
        unit.setEffect2D(resource->get());
        ASSERT_TRUE(unit.isBuilt());
        runE2DFrame(unit);
        EXPECT_EQ(unit.getTimer(), c.timerAfterFirst);
        EXPECT_EQ(unit.stepCount(), c.timerAfterFirst);
        EXPECT_EQ(unit.getGeneratorMoveNum(), 2u) << "with no step the count keeps the element count";
        EXPECT_FALSE(killed(unit));
        EXPECT_FALSE(unit.getSleepMode());
        // The base rate and the system's rate are equal here, so each frame adds exactly one step
        // and carries nothing over.
        for (u32 i = 1; i <= 3; ++i) {
            runE2DFrame(unit);
            EXPECT_EQ(unit.getTimer(), c.timerAfterFirst + i);
            EXPECT_EQ(unit.interpolationFraction(), 0u);
        }
    }
}

TEST_F(E2DUnitTest, HalfAStepAFrameAlternatesNoStepAndOneWithTheCarriedFraction) {
    auto resource = make();
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    unit.mDeltaTime = 0.5f;
    runE2DFrame(unit); // the start's one step
    ASSERT_EQ(unit.getTimer(), 1u);
    // Each pair of frames adds 0.5 twice. The first sum, 0.5, gives no step and a fraction of 128;
    // the second reaches 1.0, gives one step and leaves 0. Three pairs add three steps to the
    // first one, so the timer ends at 4.
    for (u32 i = 0; i < 3; ++i) {
        runE2DFrame(unit);
        EXPECT_EQ(unit.stepCount(), 0u);
        EXPECT_EQ(unit.interpolationFraction(), 128u);
        runE2DFrame(unit);
        EXPECT_EQ(unit.stepCount(), 1u);
        EXPECT_EQ(unit.interpolationFraction(), 0u);
    }
    EXPECT_EQ(unit.getTimer(), 4u);
    // The resource's rate against the effect system's, and the unit's factor, scale it the same way.
    unit.mDeltaTime = 1.0f;
    // 30 against 60 gives half a step a frame, so one update moves the carried fraction from 0 to
    // 128.
    unit.mBaseFps = 30.0f;
    runE2DFrame(unit);
    EXPECT_EQ(unit.interpolationFraction(), 128u);
    unit.mBaseFps = 60.0f;
    // The factor adds a quarter to the half carried over: 0.75 of a step, still no whole one, and
    // 0.75 * 256 is 192.
    unit.setDeltaTimeCoef(0.25f);
    runE2DFrame(unit);
    EXPECT_EQ(unit.stepCount(), 0u);
    EXPECT_EQ(unit.interpolationFraction(), 192u);
}

TEST_F(E2DUnitTest, TheStepCountIsEightBitsSoALargeAccumulatorWraps) {
    auto resource = make();
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    runE2DFrame(unit);
    // 300.25 splits into 300 whole steps and a quarter. The count keeps eight bits, 300 - 256 =
    // 44, and the fraction is 0.25 * 256 = 64.
    unit.mDeltaTime = 300.25f;
    runE2DFrame(unit);
    EXPECT_EQ(unit.stepCount(), 300u - 256u);
    EXPECT_EQ(unit.interpolationFraction(), 64u);
    // The timer follows the wrapped count, so it moves on by 44 and not by 300.
    EXPECT_EQ(unit.getTimer(), 1u + 44u);
    // A negative rate runs no steps instead of wrapping to many; nor does a first update with no
    // loop frames over an accumulator written below 1.
    unit.mDeltaTime = -3.0f;
    runE2DFrame(unit);
    EXPECT_EQ(unit.stepCount(), 0u);
    unit.setLoopFrame(0);
    unit.restart();
    // The accumulator is written after the restart and before the update, so the first update
    // starts from 0.5 of a step, and 0.5 * 256 is the 128 expected below.
    unit.mTimeInterpolationRate = 0.5f;
    runE2DFrame(unit);
    EXPECT_EQ(unit.stepCount(), 0u);
    EXPECT_EQ(unit.interpolationFraction(), 128u);
}

// ---- the end of play ----

TEST_F(E2DUnitTest, ALifeOfTenFramesWithEndType1StepsOnNineUpdatesAndEndsOnTheTenthBeforeItsSteps) {
    auto resource = make();
    uEffect2D unit;
    // Life and end type are set before the resource, so the start finds them in place.
    unit.setLifeFrame(10);
    unit.setEndType(1);
    unit.setEffect2D(resource->get());
    for (u32 i = 1; i <= 9; ++i) {
        runE2DFrame(unit);
        EXPECT_EQ(unit.getTimer(), i);
        EXPECT_FALSE(killed(unit)) << i;
    }
    // The counter went from 10 to 1 over nine updates. The tenth takes it to 0, and that check
    // comes before the steps, so the timer stays at 9.
    runE2DFrame(unit);
    EXPECT_TRUE(killed(unit));
    EXPECT_EQ(unit.getTimer(), 9u) << "no step on the update that ends play";
    EXPECT_EQ(unit.lifeCounter(), 0u);
}

TEST_F(E2DUnitTest, WithoutALifeFramePlayHasNoLimitAndUnderSchedulerModeTheEndSleeps) {
    auto resource = make();
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    // 300 frames also take the timer past 255, which shows that it is wider than the eight-bit
    // step count.
    for (u32 i = 0; i < 300; ++i)
        runE2DFrame(unit);
    EXPECT_FALSE(killed(unit));
    EXPECT_EQ(unit.getTimer(), 300u);

    uEffect2D scheduled;
    scheduled.setModeBit<uEffect2D::kModeScheduler>(true);
    // With a life of 2 the first update steps and the second reaches 0. The unit then goes to
    // sleep instead of being killed, and the remaining two frames leave the timer at 1.
    scheduled.setLifeFrame(2);
    scheduled.setEndType(1);
    scheduled.setEffect2D(resource->get());
    for (u32 i = 0; i < 4; ++i)
        runE2DFrame(scheduled);
    EXPECT_FALSE(killed(scheduled));
    EXPECT_TRUE(scheduled.getSleepMode());
    EXPECT_EQ(scheduled.getTimer(), 1u) << "asleep: no more steps";
}

// A parent unit whose life state the test sets.
class E2DTestParent final : public uCoord {
public:
    // Only joint 2 has a matrix here; any other number gets null. The placement test selects it
    // through mParentNo.
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo == 2 ? &mJoint : nullptr; }
    Matrix44 mJoint = identityMatrix();
};

TEST_F(E2DUnitTest, EndTypesThreeAndAboveLetNeitherTheLifeNorTheLostParentEndPlay) {
    for (u32 type : {3u, 4u, 15u}) {
        SCOPED_TRACE(type);
        auto resource = make();
        E2DTestParent parent;
        uEffect2D unit;
        unit.attachParent(&parent);
        // The life of 3 runs out within the first five frames, so both reasons to end have come up
        // by the time the parent dies.
        unit.setLifeFrame(3);
        unit.setEndType(type);
        unit.setEffect2D(resource->get());
        for (u32 i = 0; i < 5; ++i)
            runE2DFrame(unit);
        parent.setBeFlag(cUnit::kBeDying);
        for (u32 i = 0; i < 5; ++i)
            runE2DFrame(unit);
        EXPECT_FALSE(killed(unit));
        EXPECT_EQ(unit.mpParent, nullptr) << "the lost parent is dropped";
        // Five frames before the parent's loss and five after, at one step each.
        EXPECT_EQ(unit.getTimer(), 10u) << "the elements run on";
    }
}

TEST_F(E2DUnitTest, ALostParentWithEndType1EndsPlayInThatUpdateBeforeItsSteps) {
    auto resource = make();
    E2DTestParent parent;
    uEffect2D unit;
    unit.attachParent(&parent);
    unit.setEndType(1);
    unit.setEffect2D(resource->get());
    runE2DFrame(unit);
    runE2DFrame(unit);
    // The kill flag counts as a lost parent just as the dying flag does in the other cases of this
    // test.
    parent.setBeFlag(cUnit::kBeKill);
    runE2DFrame(unit);
    EXPECT_TRUE(killed(unit));
    EXPECT_EQ(unit.getTimer(), 2u);
    // With end type 1 play ends directly. No request to finish is left in the mode word, as there
    // is no fading out to wait for.
    EXPECT_EQ(unit.mode() & uEffect2D::kModeEndRequest, 0u);

    // An unbuilt unit whose parent dies ends at its move.
    E2DTestParent other;
    // This unit has no resource and no elements, so the parent's state is all its move has to act
    // on.
    uEffect2D unbuilt;
    unbuilt.attachParent(&other);
    other.setBeFlag(cUnit::kBeDying);
    unbuilt.move();
    EXPECT_TRUE(killed(unbuilt));
    EXPECT_EQ(unbuilt.mpParent, nullptr);

    // So it does at its late move; without a parent, or with a living one, an unbuilt unit waits.
    E2DTestParent living, dying;
    uEffect2D orphan, child, bereaved;
    child.attachParent(&living);
    bereaved.attachParent(&dying);
    dying.setBeFlag(cUnit::kBeDying);
    // Only lateMove is called, without a move before it, so the end of the third unit can only
    // come from there.
    for (uEffect2D* u : {&orphan, &child, &bereaved})
        u->lateMove();
    EXPECT_FALSE(killed(orphan));
    EXPECT_FALSE(killed(child));
    EXPECT_EQ(child.mpParent, &living);
    EXPECT_TRUE(killed(bereaved));
    EXPECT_EQ(bereaved.mpParent, nullptr);
}

TEST_F(E2DUnitTest, FinishingStopsTheElementsAndPlayEndsOnceNoneReportsAlive) {
    enum class How { Command, LifeEnd, LostParent };
    struct Case {
        const char* what;
        How how;
    };
    for (const Case c : {Case{"the command", How::Command}, Case{"the end of life", How::LifeEnd},
                         Case{"the lost parent", How::LostParent}}) {
        SCOPED_TRACE(c.what);
        E2DElementFields shortLived;
        // With such a short hold the particles are soon gone once emission stops, which keeps the
        // wait for the last one small.
        shortLived.hold = 2;
        auto resource = makeOf({shortLived, shortLived});
        E2DTestParent parent;
        uEffect2D unit;
        unit.attachParent(&parent);
        // The end type stays 0, the kind that finishes first and ends play later. Ten frames run
        // before the loop below, so a life of 20 still has ten to go when it begins.
        if (c.how == How::LifeEnd)
            unit.setLifeFrame(20);
        unit.setEffect2D(resource->get());
        for (u32 i = 0; i < 10; ++i)
            runE2DFrame(unit);
        ASSERT_FALSE(killed(unit)) << "emitting for ever, the elements stay alive";
        if (c.how == How::Command)
            unit.finish();
        if (c.how == How::LostParent)
            parent.setBeFlag(cUnit::kBeDying);
        u32 frames = 0;
        // The limit of 40 keeps a unit that does not end from hanging the test. The life case
        // needs about ten frames of the loop before it even begins to finish, and 30 leaves room
        // for that and the fading.
        while (!killed(unit) && frames < 40) {
            runE2DFrame(unit);
            ++frames;
        }
        EXPECT_TRUE(killed(unit));
        EXPECT_LT(frames, 30u) << "the last particles fade within a few steps";
    }
}

TEST_F(E2DUnitTest, TheKillNumberEndsPlayWithinTheSystemsInclusiveRangeAndZeroNeverMatches) {
    struct Case {
        u32 killNo;
        u16 min, max;
        bool ends;
    };
    // Both ends of 3 to 6 match, while 2 and 7, the first numbers outside, do not. The first case
    // puts 0 inside the range 0 to 10, and it still does not match, so 0 serves as "no kill
    // number".
    for (const Case c : {Case{0, 0, 10, false}, Case{3, 3, 6, true}, Case{6, 3, 6, true}, Case{4, 3, 6, true},
                         Case{2, 3, 6, false}, Case{7, 3, 6, false}}) {
        SCOPED_TRACE(c.killNo);
        auto resource = make();
        mSystem->mKillNoMin = c.min;
        mSystem->mKillNoMax = c.max;
        uEffect2D unit;
        unit.setEffect2D(resource->get());
        // The number is set after the resource because a change of resource puts it back to 0.
        unit.setKillNo(c.killNo);
        runE2DFrame(unit);
        EXPECT_EQ(killed(unit), c.ends);
    }
    // Under SchedulerMode the unit sleeps instead, and draws nothing.
    auto resource = make();
    mSystem->mKillNoMin = 3;
    // A range whose two ends are equal still matches its one number.
    mSystem->mKillNoMax = 3;
    uEffect2D unit;
    unit.setModeBit<uEffect2D::kModeScheduler>(true);
    unit.setEffect2D(resource->get());
    unit.setKillNo(3);
    runE2DFrame(unit);
    EXPECT_FALSE(killed(unit));
    EXPECT_TRUE(unit.getSleepMode());
}

TEST_F(E2DUnitTest, ElementsAllMaskedOutSetErrorBit14AndEndPlayAtTheFirstMove) {
    struct Case {
        const char* what;
        u32 group, material;
    };
    for (const Case c : {Case{"group", 0x2, 0xFFFFFFFF}, Case{"material", 0xFFFFFFFF, 0x6}}) {
        SCOPED_TRACE(c.what);
        auto resource = makeOf({E2DElementFields{1, 1}, E2DElementFields{1, 1}});
        uEffect2D unit;
        // The masks are set before the resource, since the build filters the elements by them.
        // Group 1 against mask 0x2 and material 1 against mask 0x6 both give 0, so neither element
        // passes in either case.
        unit.mGroupFlag = c.group;
        unit.mMaterialFlag = c.material;
        unit.setEffect2D(resource->get());
        EXPECT_FALSE(unit.isBuilt());
        EXPECT_NE(unit.mode() & uEffect2D::kErrorSetup, 0u);
        // The failure shows in the mode at once, but the unit is killed only at its next move.
        EXPECT_FALSE(killed(unit));
        unit.move();
        EXPECT_TRUE(killed(unit));
    }
    // One element passing both masks is enough.
    auto resource = makeOf({E2DElementFields{1, 1}, E2DElementFields{2, 4}, E2DElementFields{2, 2}});
    uEffect2D unit;
    // An element needs a common bit with both masks. {1, 1} fails on the group, since 1 & 2 is 0.
    // {2, 4} passes both, since 2 & 2 and 4 & 5 are not 0. {2, 2} fails on the material, since 2 &
    // 5 is 0.
    unit.mGroupFlag = 0x2;
    unit.mMaterialFlag = 0x5;
    unit.setEffect2D(resource->get());
    EXPECT_TRUE(unit.isBuilt());
    EXPECT_EQ(unit.getGeneratorNum(), 1u);
    // Elements are numbered as built, not as they stand in the file: index 0 is the file's second
    // entry here.
    ASSERT_NE(unit.element(0), nullptr);
    EXPECT_EQ(unit.element(1), nullptr);
}

TEST_F(E2DUnitTest, RestartFlagOnASleepingUnitRestartsAndWakesIt) {
    auto resource = make();
    uEffect2D unit;
    unit.setLoopFrame(2);
    unit.setEffect2D(resource->get());
    for (u32 i = 0; i < 4; ++i)
        runE2DFrame(unit);
    // Two loop frames in the first update and one step in each of the next three make 5.
    ASSERT_EQ(unit.getTimer(), 5u);
    unit.setSleepMode(true);
    runE2DFrame(unit);
    EXPECT_EQ(unit.getTimer(), 5u) << "asleep: no steps";

    // The flag is acted on even though the unit sleeps, and it is used up: one update clears both
    // the sleep and the flag.
    unit.setRestartFlag(true);
    runE2DFrame(unit);
    EXPECT_FALSE(unit.getSleepMode());
    EXPECT_FALSE(unit.getRestartFlag());
    EXPECT_EQ(unit.getTimer(), 2u) << "from the start: the first update's loop frames";
}

TEST_F(E2DUnitTest, SettingTheHeldResourceAgainKeepsItAndRestartsAtOnceOrAtTheNextMoveUnderSchedulerMode) {
    auto resource = make();
    for (const bool scheduler : {false, true}) {
        SCOPED_TRACE(scheduler);
        uEffect2D unit;
        unit.setModeBit<uEffect2D::kModeScheduler>(scheduler);
        unit.setEffect2D(resource->get());
        for (u32 i = 0; i < 3; ++i)
            runE2DFrame(unit);
        ASSERT_EQ(unit.getTimer(), 3u);
        ASSERT_EQ(resource->refCount(), 2);

        // The unit passes in the resource it already holds. Its own reference must not be lost on
        // the way, and no second one may be added, so the count stays at 2: the holder's and the
        // unit's.
        unit.setEffect2D(unit.getEffect2D());
        EXPECT_EQ(resource->refCount(), 2) << "still held, once";
        EXPECT_EQ(unit.getEffect2D(), resource->get());
        // Without SchedulerMode the setter builds the elements itself. With it the old elements
        // are given up, and the new ones are built only at the move below.
        EXPECT_EQ(unit.isBuilt(), !scheduler);
        unit.move();
        EXPECT_TRUE(unit.isBuilt());
        unit.lateMove();
        EXPECT_EQ(unit.getTimer(), 1u) << "played from the start";
    }
    // Each unit is a local of the loop body, so both have been destroyed by now and only the
    // holder's reference is left.
    EXPECT_EQ(resource->refCount(), 1) << "each unit gave its reference back";
}

TEST_F(E2DUnitTest, ChangingTheResourceResetsTheKillNumberAndTakesTheHeadersSettings) {
    E2DHeaderFields header;
    header.drawPriority = 77;
    header.flags = E2DHeader::kFlagViewMask;
    header.viewMask = 0x405; // ten bits
    auto first = make();
    auto second = make(1, header);
    // The base rate is read from the resource object, not from the header fields passed to make.
    second->get()->mBaseFps = 30.0f;
    uEffect2D unit;
    unit.setEffect2D(first->get());
    unit.setKillNo(9);
    unit.setEffect2D(second->get());
    EXPECT_EQ(unit.killNo(), 0u);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(unit.mBaseFps, 30.0f);
    EXPECT_EQ(unit.mDrawPriority, 77u);
    // Ten bits of the view mask are kept: 0x405 & 0x3FF is 0x005.
    EXPECT_EQ(unit.getDrawView(), 0x005u);

    // Setting null gives the resource back and returns the rate to 60, but it counts as a failed
    // setup, so the error bit is on afterwards.
    unit.setEffect2D(nullptr);
    EXPECT_EQ(second->refCount(), 1);
    EXPECT_EQ(unit.mBaseFps, 60.0f);
    EXPECT_NE(unit.mode() & uEffect2D::kErrorSetup, 0u);
}

// ---- the element buffer ----

TEST_F(E2DUnitTest, OneZeroFilledBlockHoldsTheRecordsThenEachPoolInTableOrder) {
    // Recording starts before the resource is set, so the single call checked below is the whole
    // element buffer.
    ScopedRecordedClassMemory memory(uEffect2D::sDTI, kMemEffect);
    E2DElementFields plain;
    plain.capacity = 3;
    E2DElementFields velocity;
    velocity.capacity = 5;
    velocity.lifeKind = 7;   // curve life
    velocity.motionKind = 2; // velocity motion
    auto resource = makeOf({plain, velocity});
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    ASSERT_TRUE(unit.isBuilt());

    // A particle record is three parts in a row: the base for its kind, the state of its life kind
    // and the state of its motion kind. The two elements differ in the last two, so their records
    // differ in size.
    const u32 plainRecord =
        effect2DBaseRecordSize(plain.particleKind) + sizeof(Effect2DRampLife) + sizeof(Effect2DFixedMotion);
    const u32 velocityRecord = effect2DBaseRecordSize(velocity.particleKind) + sizeof(Effect2DCurveLife) +
                               sizeof(Effect2DVelocityMotion);
    const u32 records = 2 * effect2DAlign16(sizeof(Effect2DElement));
    // Each pool is rounded up to 16 bytes as a whole. The records within a pool are packed without
    // rounding, so 3 * plainRecord is rounded once and not three times.
    const u32 size = records + effect2DAlign16(3 * plainRecord) + effect2DAlign16(5 * velocityRecord);
    EXPECT_EQ(unit.getGeneratorBuffSize(), size);
    EXPECT_EQ(unit.getGeneratorNum(), 2u);
    EXPECT_EQ(unit.getGeneratorMoveNum(), 2u);
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].size, size);
    EXPECT_EQ(memory.memory.calls[0].alignment, 16u);
    const auto* block = static_cast<const u8*>(memory.memory.calls[0].result);
    EXPECT_EQ(reinterpret_cast<const u8*>(unit.element(0)), block);
    // records covers two element records, so half of it is the aligned size of one and the place
    // where the second begins.
    EXPECT_EQ(reinterpret_cast<const u8*>(unit.element(1)), block + records / 2);
    EXPECT_EQ(unit.element(0)->capacity(), 3u);
    EXPECT_EQ(unit.element(0)->recordSize(), plainRecord);
    EXPECT_EQ(unit.element(1)->capacity(), 5u);
    EXPECT_EQ(unit.element(1)->recordSize(), velocityRecord);
    EXPECT_EQ(unit.element(0)->owner(), &unit);

    // All elements live in the one block, so releasing it invalidates every element pointer taken
    // above. The counts go back to 0 with it.
    unit.releaseElements();
    EXPECT_TRUE(memory.memory.live.empty());
    EXPECT_EQ(unit.getGeneratorNum(), 0u);
    EXPECT_EQ(unit.getGeneratorMoveNum(), 0u);
    EXPECT_EQ(unit.drawWorkSize(), 0u);
    EXPECT_FALSE(unit.isBuilt());
}

// The table may hold entries past the resource's count; they are not elements.
TEST_F(E2DUnitTest, OnlyTheCountedEntriesOfTheTableAreBuilt) {
    auto resource = make(3);
    // The count is lowered by hand while the table still has three entries, so a build that went
    // by the table's length would make one too many.
    resource->get()->mListNum = 2;
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    ASSERT_TRUE(unit.isBuilt());
    EXPECT_EQ(unit.getGeneratorNum(), 2u);
    EXPECT_EQ(unit.getGeneratorMoveNum(), 2u);
    EXPECT_EQ(unit.element(2), nullptr);
}

TEST_F(E2DUnitTest, ABuildFailsWithItsErrorBitAndEndsPlayAtTheMove) {
    {
        SCOPED_TRACE("a kind above 4");
        E2DElementFields bad;
        bad.particleKind = 5;
        // The first element is fine, yet the unit ends up with none: one bad element fails the
        // whole build.
        auto resource = makeOf({E2DElementFields{}, bad});
        uEffect2D unit;
        unit.setEffect2D(resource->get());
        EXPECT_FALSE(unit.isBuilt());
        EXPECT_NE(unit.mode() & uEffect2D::kErrorSetup, 0u);
        EXPECT_EQ(unit.getGeneratorNum(), 0u);
        unit.move();
        EXPECT_TRUE(killed(unit));
    }
    {
        SCOPED_TRACE("no scratch");
        auto resource = make(2);
        // The need for scratch grows with the number of elements, so the same small buffer is
        // enough for one resource and too little for the next.
        mSystem->allocScratch(16); // room for two sizing pairs, not three
        uEffect2D two;
        two.setEffect2D(resource->get());
        EXPECT_TRUE(two.isBuilt());
        auto three = make(3);
        uEffect2D unit;
        unit.setEffect2D(three->get());
        EXPECT_FALSE(unit.isBuilt());
        EXPECT_NE(unit.mode() & uEffect2D::kErrorSetup, 0u);
        // The full scratch is put back, otherwise a later start in this test could fail on its
        // sizing instead of on the memory it is about.
        mSystem->allocScratch(1024);
    }
    {
        SCOPED_TRACE("no memory");
        ScopedRecordedClassMemory memory(uEffect2D::sDTI, kMemEffect);
        // Only the memory of the unit's class fails, so the resource made on the next line still
        // loads.
        memory.memory.failAll = true;
        auto resource = make();
        uEffect2D unit;
        unit.setEffect2D(resource->get());
        EXPECT_FALSE(unit.isBuilt());
        // Missing memory has an error bit of its own, so it can be told from a file that cannot be
        // built.
        EXPECT_NE(unit.mode() & uEffect2D::kErrorAllocation, 0u);
        EXPECT_EQ(unit.mode() & uEffect2D::kErrorSetup, 0u);
        EXPECT_EQ(unit.getGeneratorNum(), 0u);
        EXPECT_EQ(unit.getGeneratorBuffSize(), 0u);
        // A start at the move that fails as well ends play.
        uEffect2D starved;
        starved.setEffect2D(resource->get());
        // The first start failed in the setter and the move tries a second time. Running out of
        // memory is thus not final until that second start fails too.
        starved.move();
        EXPECT_TRUE(killed(starved));
        // The next start clears the error bits.
        memory.memory.failAll = false;
        // This unit has not moved since its failed start, so it is still unbuilt rather than
        // killed, and the move can start it now that memory is back.
        unit.move();
        EXPECT_TRUE(unit.isBuilt());
        EXPECT_EQ(unit.mode() & (uEffect2D::kErrorAllocation | uEffect2D::kErrorSetup), 0u);
    }
}

TEST_F(E2DUnitTest, ScreenModeTakesTheDrawModeThePrimitiveTypeByBlendAndTheMapColours) {
    struct Case {
        u8 blend;
        u8 primitive;
    };
    // Blend types 1, 2 and 3 each have their own primitive type. The others tried, 0 and 9, fall
    // back to 16, so an unknown type from a file still draws.
    for (const Case c : {Case{1, 22}, Case{2, 18}, Case{3, 14}, Case{0, 16}, Case{9, 16}}) {
        SCOPED_TRACE(c.blend);
        E2DHeaderFields header;
        header.blendType = c.blend;
        header.drawMode = 4;
        header.baseMapColor = 0x11223344;
        header.normalMapColor = 0x55667788;
        header.maskAlpha = 0x99;
        auto resource = make(1, header);
        uEffect2D unit;
        // Another value is written first, so the check below shows that the start takes the colour
        // from the header.
        unit.mRTBaseMapColor = 0;
        unit.setEffect2D(resource->get());
        ASSERT_TRUE(unit.isBuilt());
        EXPECT_EQ(unit.primitiveType(), c.primitive);
        EXPECT_EQ(unit.getDrawMode(), 4u);
        // The resource has no maps, so there is the one target of the screen and the draw mode
        // comes from the header.
        EXPECT_EQ(unit.targetCount(), 1u);
        EXPECT_FALSE(unit.renderTargetMode());
        EXPECT_EQ(unit.mRTBaseMapColor, 0x11223344u);
        EXPECT_EQ(unit.mRTNormalMapColor, 0x55667788u);
        EXPECT_EQ(unit.getRTMaskMapAlpha(), 0x99u);
    }
}

// ---- drawing ----

// View hooks that hand out nothing but count the batches begun.
class E2DBatchCounter final : public ViewSystemHooks {
public:
    // Takes the global hooks for its own lifetime and puts the earlier ones back in the
    // destructor, so the next test finds them as they were.
    E2DBatchCounter() : mpPrevious(viewSystemHooks()) { setViewSystemHooks(this); }
    ~E2DBatchCounter() override { setViewSystemHooks(mpPrevious); }
    cPrim* beginBatch(cDraw*, u32 type, std::uintptr_t key) override {
        types.push_back(type);
        keys.push_back(key);
        return nullptr;
    }
    cPrim* beginBatchForMode(cDraw* context, s32, std::uintptr_t key) override {
        // The mode is dropped and type 16 is recorded, so a 16 in types does not tell which of the
        // two entry points was used.
        return beginBatch(context, 16, key);
    }
    void drawViewports(cDraw*, nDraw::Scene*, u32) override {}
    void clearViewports(cDraw*, const Int4&) override {}
    void setScreenRect(const Int4&) override {}
    void pushPrimGroup(cDraw*, bool, u8) override {}
    void drawPrimGroup(cDraw*, cDraw* const*, u32) override {}
    void applyPrimBlendState(cDraw*, const PrimRecord&) override {}
    u32 primModelLightLimit() const override { return 8; }
    std::vector<u32> types;
    std::vector<std::uintptr_t> keys;

private:
    ViewSystemHooks* mpPrevious;
};

class E2DUnitDraw : public E2DUnitTest {
protected:
    E2DUnitDraw() {
        // Bit 0 is view zero, the main view. Without it the draw tests would record no batch at
        // all.
        d().mViewMask = 1;
        const s32 viewport[4] = {0, 0, 640, 480};
        const Matrix44 projection = identityMatrix();
        d().setViewProjection(&mView, &projection, viewport, 1000.0f);
    }
    cDraw& d() { return *mContext.draw; }
    // The camera at (0, 0, z) looking down -z.
    void cameraAt(f32 z) { cameraAt(0.0f, 0.0f, z); }
    // The view matrix moves the world by the opposite of the camera's position and does not rotate
    // it, so a camera at x = 15 puts -15 in the translation row. The context is given the matrix
    // again after each change.
    void cameraAt(f32 x, f32 y, f32 z) {
        mView = identityMatrix();
        mView.m[3][0] = -x;
        mView.m[3][1] = -y;
        mView.m[3][2] = -z;
        const s32 viewport[4] = {0, 0, 640, 480};
        const Matrix44 projection = identityMatrix();
        d().setViewProjection(&mView, &projection, viewport, 1000.0f);
    }

    TestDrawSource mSource;
    TestDrawContext mContext;
    Matrix44 mView = identityMatrix();
    E2DBatchCounter mBatches;
};

TEST_F(E2DUnitDraw, OneBatchOfThePrimitiveTypeForAllElementsAndNoneAsleepFadedOutOrUnbuilt) {
    E2DHeaderFields header;
    header.blendType = 2;
    auto resource = make(3, header);
    uEffect2D unit;
    unit.draw(&d());
    EXPECT_TRUE(mBatches.types.empty()) << "no resource";
    unit.setEffect2D(resource->get());
    unit.draw(&d());
    // Three elements share a single batch, so the count grows by one for each draw and not for
    // each element.
    ASSERT_EQ(mBatches.types.size(), 1u);
    EXPECT_EQ(mBatches.types[0], 18u);
    EXPECT_EQ(mBatches.keys[0], std::uintptr_t{unit.getSerial()} << 8) << "keyed by the unit";

    unit.setSleepMode(true);
    unit.draw(&d());
    EXPECT_EQ(mBatches.types.size(), 1u);
    unit.setSleepMode(false);
    unit.mAlphaRate = 1.0f / 512.0f;
    unit.draw(&d());
    EXPECT_EQ(mBatches.types.size(), 1u) << "below 1/256 nothing is drawn";
    // The limit itself still draws: only rates below 1 / 256 are skipped.
    unit.mAlphaRate = 1.0f / 256.0f;
    unit.draw(&d());
    EXPECT_EQ(mBatches.types.size(), 2u);
}

TEST_F(E2DUnitDraw, TheDistanceFadeRampsInAndOutBetweenTheHeadersDistances) {
    struct Case {
        f32 distance;
        u16 flags;
        s32 alpha;
    };
    // The flag alone asks for the two ramps. The hide flags replace a ramp by a hard edge: at 15
    // the ramp would give 64, and with kFlagHideNear the result is 0.
    constexpr u16 kFade = E2DHeader::kFlagDistanceFade;
    const Case cases[] = {
        {10.0f, 0, 128},                                // no fade asked for: the rate alone
        {10.0f, kFade, 0},                              // at the near start
        {15.0f, kFade, 64},                             // half way in
        {15.0f, kFade | E2DHeader::kFlagHideNear, 0},   // hidden nearer than the near end
        {50.0f, kFade | E2DHeader::kFlagHideNear, 128}, // between the ends
        {20.0f, kFade, 128},                            // at the near end
        {100.0f, kFade, 128},                           // at the far start
        {150.0f, kFade, 64},                            // half way out
        {150.0f, kFade | E2DHeader::kFlagHideFar, 0},   // hidden farther than the far start
        {200.0f, kFade, 0},                             // at the far end
        {5.0f, kFade, 0},                               // nearer than the near start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " flags " + std::to_string(c.flags));
        E2DHeaderFields header;
        header.flags = c.flags;
        // The four distances are near start, near end, far start and far end. At 15 the near ramp
        // gives (15 - 10) / (20 - 10) = 0.5, and at 150 the far one gives (200 - 150) / (200 -
        // 100) = 0.5.
        header.fade[0] = 10.0f;
        header.fade[1] = 20.0f;
        header.fade[2] = 100.0f;
        header.fade[3] = 200.0f;
        auto resource = make(1, header);
        uEffect2D unit;
        // A rate of 0.5 gives 128 of 256 without a fade. The fade multiplies it, so half way along
        // a ramp the result is 64.
        unit.mAlphaRate = 0.5f;
        unit.mPos = Vector3{0.0f, 0.0f, -5.0f, 0.0f};
        unit.setEffect2D(resource->get());
        // The unit stands at z = -5, so a camera at distance - 5 is exactly that distance away.
        // Case 15 puts the camera at z = 10.
        cameraAt(c.distance - 5.0f);
        EXPECT_EQ(unit.calcAlpha(&d()), c.alpha);
    }
    // Ramps of no length: at the near start and at the far end the effect is still hidden, between
    // them whole.
    E2DHeaderFields header;
    header.flags = kFade;
    // Start and end are equal, so the ramp's length is 0 and a plain division by it would have no
    // usable result. The edge itself counts as hidden, and half a unit further in the full 128 is
    // back.
    header.fade[0] = header.fade[1] = 10.0f;
    header.fade[2] = header.fade[3] = 100.0f;
    auto resource = make(1, header);
    uEffect2D unit;
    unit.mAlphaRate = 0.5f;
    unit.setEffect2D(resource->get());
    for (const auto& [distance, alpha] :
         {std::pair{10.0f, 0}, std::pair{10.5f, 128}, std::pair{99.5f, 128}, std::pair{100.0f, 0}}) {
        cameraAt(distance);
        EXPECT_EQ(unit.calcAlpha(&d()), alpha) << distance;
    }
}

TEST_F(E2DUnitDraw, TheFadeDistanceIsMeasuredAlongEveryAxis) {
    struct Case {
        Vector3 unit;
        f32 x, y, z; // the camera
    };
    // Each 15 from the unit: half way between the near start 10 and the near end 20.
    const Case cases[] = {
        {{0, 0, 0, 0}, 15, 0, 0},  {{0, 0, 0, 0}, 0, 15, 0},   {{0, 0, 0, 0}, 0, 0, 15},
        {{3, 4, 0, 0}, 12, 16, 0}, {{2, -3, 7, 0}, 2, -3, 22}, {{-40, 0, 0, 0}, -40, 9, 12},
    };
    E2DHeaderFields header;
    header.flags = E2DHeader::kFlagDistanceFade;
    header.fade[0] = 10.0f;
    header.fade[1] = 20.0f;
    header.fade[2] = 100.0f;
    header.fade[3] = 200.0f;
    auto resource = make(1, header);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        uEffect2D unit;
        unit.mAlphaRate = 0.5f;
        unit.mPos = c.unit;
        unit.setEffect2D(resource->get());
        cameraAt(c.x, c.y, c.z);
        // 15 is half way up the near ramp, so the rate of 0.5 gives 128 * 0.5 = 64 in every case.
        EXPECT_EQ(unit.calcAlpha(&d()), 64);
    }
}

TEST_F(E2DUnitDraw, OnlyAContextDrawingViewZeroIsTheMainView) {
    uEffect2D unit;
    // 0x6 is views 1 and 2. 0x5 below is views 0 and 2, so other views beside view zero do no
    // harm.
    d().mViewMask = 0x6;
    EXPECT_FALSE(unit.isMainView(&d()));
    d().mViewMask = 0x5;
    EXPECT_TRUE(unit.isMainView(&d()));
}

// ---- placement, names and hooks ----

TEST_F(E2DUnitTest, TheBoundingSphereIsRadius100AtThePositionBeforeAndDuringPlay) {
    uEffect2D unit;
    unit.mPos = Vector3{1.0f, -2.0f, 3.0f, 0.0f};
    f32 x = 0, y = 0, z = 0, r = 0;
    // The sphere is there even without a resource, so a caller can ask for it at any time in the
    // unit's life.
    EXPECT_TRUE(unit.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_EQ(r, 100.0f);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 3.0f);
    auto resource = make();
    unit.setEffect2D(resource->get());
    runE2DFrame(unit);
    // The position is changed after the update and the sphere follows at once, so its centre is
    // read from mPos at the call and not kept from the last frame.
    unit.mPos = Vector3{4.0f, 5.0f, 6.0f, 0.0f};
    EXPECT_TRUE(unit.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_EQ(r, 100.0f);
    EXPECT_EQ(z, 6.0f);
}

TEST_F(E2DUnitTest, TheNameIsTheResourceFileNameAfterItsLastBackslash) {
    auto resource =
        std::make_unique<E2DResourceHolder>(buildE2DFile({}, {E2DElementFields{}}), "fx\\menu\\title_glow");
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    EXPECT_STREQ(unit.getName(), "title_glow");
    auto bare = std::make_unique<E2DResourceHolder>(buildE2DFile({}, {E2DElementFields{}}), "plain");
    unit.setEffect2D(bare->get());
    EXPECT_STREQ(unit.getName(), "plain");
    // bare is declared after the unit and destroyed before it, so the unit has to let go of that
    // resource while it still exists.
    unit.setEffect2D(nullptr);
}

TEST_F(E2DUnitTest, TheParentsMatrixOrJointIsFollowedAndWithoutOneTheMatrixIsKept) {
    auto resource = make();
    E2DTestParent parent;
    parent.mWmat = identityMatrix();
    parent.mWmat.m[3][0] = 7.0f;
    parent.mWmat.m[3][2] = 5.0f;
    parent.mJoint.m[3][1] = 9.0f;
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    // The matrix is given a value the position does not have. If the update rebuilt either from
    // the other, one of the two checks below would change.
    unit.mWmat.m[3][2] = 4.0f;
    unit.mPos = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    runE2DFrame(unit);
    EXPECT_EQ(unit.mWmat.m[3][2], 4.0f) << "without a parent nothing is rebuilt";
    EXPECT_EQ(unit.mPos.x, 1.0f);
    EXPECT_FALSE(unit.worldPosMode());

    unit.setParentObject(&parent);
    EXPECT_TRUE(unit.worldPosMode()) << "a parent switches WorldPosMode on";
    // The parent's position replaces the unit's own: x goes from 1 to the 7 in the translation row
    // of the parent's matrix and is not added to it.
    runE2DFrame(unit);
    EXPECT_EQ(unit.mWmat.m[3][0], 7.0f);
    EXPECT_EQ(unit.mPos.x, 7.0f);
    EXPECT_EQ(unit.mPos.z, 5.0f);
    // A joint number makes the unit follow the joint's matrix as it stands. x becomes 0 and not 7,
    // so the parent's world matrix is not multiplied in.
    unit.mParentNo = 2;
    runE2DFrame(unit);
    EXPECT_EQ(unit.mPos.x, 0.0f);
    EXPECT_EQ(unit.mPos.y, 9.0f);
    EXPECT_EQ(unit.mPos.z, 0.0f);
    EXPECT_EQ(unit.mPos.w, 0.0f);

    unit.setParentObject(nullptr);
    EXPECT_EQ(unit.mpParent, nullptr);
    EXPECT_TRUE(unit.worldPosMode()) << "detaching leaves the mode";
}

TEST_F(E2DUnitTest, ShiftingTheOriginMovesTheMatrixAndThePosition) {
    uEffect2D unit;
    unit.mWmat.m[3][0] = 1.0f;
    unit.mPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    Vector3 offset{10.0f, 20.0f, 30.0f, 0.0f};
    Vector3 origin{};
    // The offset is added to the matrix and to the position separately: 1 + 10 gives 11 in both,
    // while z is 0 + 30 in the matrix and 3 + 30 in the position. Leaving one out would pull the
    // two apart.
    unit.shiftOrigin(offset, origin);
    EXPECT_EQ(unit.mWmat.m[3][0], 11.0f);
    EXPECT_EQ(unit.mWmat.m[3][2], 30.0f);
    EXPECT_EQ(unit.mPos.x, 11.0f);
    EXPECT_EQ(unit.mPos.z, 33.0f);
}

TEST_F(E2DUnitTest, ACustomParticleStartsAtItsPointAndStepsToTheStoredPointInItsWriteSlot) {
    uEffect2D unit;
    Effect2DElement element; // at the screen origin
    Effect2DParticle particle;
    // The motion state sits in raw bytes behind the particle, aligned to 16. It is copied in and
    // out with memcpy, so the bytes are not read through a pointer of another type.
    alignas(16) u8 area[sizeof(Effect2DFixedMotion)] = {};
    unit.initCustomParticle(&element, &particle, area, Float2{3.0f, 4.0f}, Float2{0.6f, 0.8f});
    // A new particle has the same point in both position slots, so whichever slot is read first
    // holds a valid place.
    EXPECT_EQ(particle.mPosition[0].x, 3.0f);
    EXPECT_EQ(particle.mPosition[1].y, 4.0f);
    Effect2DFixedMotion motion;
    std::memcpy(&motion, area, sizeof motion);
    EXPECT_EQ(motion.mDirection.x, 0.6f);
    EXPECT_EQ(motion.mDirection.y, 0.8f);
    EXPECT_EQ(motion.mOffset.x, 3.0f);
    EXPECT_EQ(motion.mOffset.y, 4.0f);

    // The stored point is changed by hand, so the update can only have taken the new position from
    // the motion bytes and not from the particle.
    motion.mOffset = Float2{-1.0f, 2.0f};
    std::memcpy(area, &motion, sizeof motion);
    // The flag picks the slot to write, 1 when set and 0 when clear. The other slot keeps the
    // earlier position, which leaves two points to interpolate between.
    particle.mFlags = kE2DWriteSlot;
    EXPECT_TRUE(unit.updateCustomParticle(&element, &particle, area));
    EXPECT_EQ(particle.mPosition[1].x, -1.0f);
    EXPECT_EQ(particle.mPosition[1].y, 2.0f);
    EXPECT_EQ(particle.mPosition[0].x, 3.0f) << "the other slot stays";
    particle.mFlags = 0;
    EXPECT_TRUE(unit.updateCustomParticle(&element, &particle, area));
    EXPECT_EQ(particle.mPosition[0].x, -1.0f);
}

TEST_F(E2DUnitTest, TheDestructorGivesTheResourceAndTheBufferBack) {
    ScopedRecordedClassMemory memory(uEffect2D::sDTI, kMemEffect);
    auto resource = make(2);
    {
        uEffect2D unit;
        unit.setEffect2D(resource->get());
        ASSERT_EQ(resource->refCount(), 2);
        // The element buffer must be live before the scope ends, or the empty list checked below
        // would prove nothing about the destructor.
        ASSERT_FALSE(memory.memory.live.empty());
    }
    EXPECT_EQ(resource->refCount(), 1);
    EXPECT_TRUE(memory.memory.live.empty());
}

} // namespace
} // namespace e2d_unit_test
