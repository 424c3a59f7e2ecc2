/*
 * Drives an effect unit through its property list and checks both sides of each entry: its order,
 * type and attributes in the list, and the member fields that a write or read by name reaches. The
 * fixture registers the unit once; its tests then write by name and compare raw fields, or set raw
 * fields and read by name. The later tests build their own objects and check events that call
 * virtual commands, creation through class records and their allocators, and the effect system's
 * creation hooks. Wherever an effect is constructed, an effect system scope is declared before it
 * and so outlives it.
 */
#include "engine/effect/unit/effect_unit.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using particle_test::EffectSystemScope;
using particle_test::loadList;
using PT = PropertyType;
namespace PA = PropertyAttribute;

// An effect and its property list, set and read by name as scenes and tools do.
class EffectPropertiesTest : public ::testing::Test {
protected:
    // Registration happens once, before any test body runs. The entries read and write the live
    // effect, so a test may change a field directly and see the change through the same entry.
    EffectPropertiesTest() { mEffect.registerProperties(&mList); }

    // The entry named `name`; a missing one fails the test and gives an entry that holds nothing.
    DvProperty* entry(const char* name) {
        DvProperty* found = mList.findByName(name);
        if (found == nullptr) {
            // ADD_FAILURE records the failure without returning, which a helper with a return
            // value needs since the ASSERT macros only work in void functions. The stand-by entry
            // then spares callers a null check.
            ADD_FAILURE() << "no entry " << name;
            return &mMissing;
        }
        return found;
    }
    void setU32(const char* name, u32 value) { entry(name)->setU32(value); }
    u32 getU32(const char* name) { return entry(name)->getU32(); }
    // Bool entries carry their value as a byte: 1 or 0 is written, and any nonzero byte reads as
    // true.
    void setBool(const char* name, bool on) { entry(name)->setU8(on ? 1 : 0); }
    bool getBool(const char* name) { return entry(name)->getU8() != 0; }

    // The entries after the unit's own, oldest first.
    std::vector<DvProperty*> effectEntries() {
        DvPropertyList unitEntries;
        // The qualified call skips virtual dispatch, so only the entries of the unit base are
        // registered. Their count is the length of the prefix to skip in mList: with 4 unit
        // entries, the effect's own begin at index 4. This holds only while the unit registers
        // first, which the first test checks.
        mEffect.cUnit::registerProperties(&unitEntries);
        std::vector<DvProperty*> out;
        for (u32 i = unitEntries.count(); i < mList.count(); ++i)
            out.push_back(mList.getAt(i));
        // The pointers come from mList and not from the local list, so they stay usable after the
        // return.
        return out;
    }

    // Member order matters: the system is constructed before the effect and destroyed after it,
    // and the list goes away before the effect its entries reach into.
    EffectSystemScope mSystem;
    uEffect mEffect;
    DvPropertyList mList;
    DvProperty mMissing;
};

TEST_F(EffectPropertiesTest, TheUnitEntriesComeFirstThenClosedGroups) {
    DvPropertyList unitEntries;
    mEffect.cUnit::registerProperties(&unitEntries);
    // Without this check an empty unit list would let the prefix comparison pass without comparing
    // anything. The next check keeps every index of that loop inside mList.
    ASSERT_GT(unitEntries.count(), 0u);
    ASSERT_GT(mList.count(), unitEntries.count());
    for (u32 i = 0; i < unitEntries.count(); ++i) {
        EXPECT_STREQ(mList.getAt(i)->mName, unitEntries.getAt(i)->mName) << i;
        EXPECT_EQ(mList.getAt(i)->mFlags, unitEntries.getAt(i)->mFlags) << i;
    }

    // Every effect entry lies in exactly one group, opened and closed once, never nested.
    std::vector<std::string> groups;
    // Tracks whether the walk is inside a group. An open while it is true is nesting, and an entry
    // or end while it is false is a stray.
    bool open = false;
    for (const DvProperty* p : effectEntries()) {
        if (p->propertyType() == PT::Group) {
            // The streamed text is evaluated only on failure, that is, when a group is already
            // open, so groups holds at least one name when back() is called.
            EXPECT_FALSE(open) << p->mName << " opened inside " << groups.back();
            open = true;
            groups.push_back(p->mName);
            // The name was pushed just above, so back() is the group being checked. ResourceFlag
            // is the one group whose opening entry lacks Tool0004.
            const u32 expected =
                groups.back() == "ResourceFlag" ? PA::Transient : PA::Transient | PA::Tool0004;
            EXPECT_EQ(p->attributes(), expected) << p->mName;
        } else if (p->propertyType() == PT::GroupEnd) {
            EXPECT_TRUE(open) << "a group end outside a group";
            EXPECT_STREQ(p->mName, "");
            open = false;
        } else {
            EXPECT_TRUE(open) << p->mName << " outside a group";
        }
    }
    // Inside the loop a missing end shows only when the next group opens, so the last group needs
    // its own check.
    EXPECT_FALSE(open) << "the last group is not closed";
    const std::vector<std::string> order{"Coord",        "Mode",     "Flag",    "VFR",      "Control",
                                         "ResourceFlag", "Resource", "Command", "Generator"};
    // Comparing whole vectors catches a missing, extra or repeated group as well as a wrong order.
    EXPECT_EQ(groups, order);
}

TEST_F(EffectPropertiesTest, CoordGroupIsRegisteredAgainWithoutParentFlags) {
    std::vector<DvProperty*> entries = effectEntries();
    // The table below has nine rows and is matched by position, so a shorter list must stop the
    // test before entries[i] runs past the end.
    ASSERT_GE(entries.size(), 9u);
    struct Expected {
        const char* name;
        PT type;
        u32 attributes;
    };
    const Expected coord[] = {
        {"Coord", PT::Group, PA::Transient | PA::Tool0004},
        {"mPos", PT::Vector3, PA::SceneToo},
        {"mAngle", PT::Vector3, PA::Accessor | PA::Transient},
        {"mScale", PT::Vector3, PA::SceneToo},
        {"mQuat", PT::Quaternion, PA::SceneToo},
        {"mOrder", PT::U32, PA::Accessor},
        {"mParentNo", PT::S32, 0},
        {"mpParent", PT::ClassRef, PA::Accessor | PA::ReferenceOnly},
        {"", PT::GroupEnd, PA::Transient},
    };
    for (size_t i = 0; i < std::size(coord); ++i) {
        EXPECT_STREQ(entries[i]->mName, coord[i].name) << i;
        EXPECT_EQ(entries[i]->propertyType(), coord[i].type) << coord[i].name;
        EXPECT_EQ(entries[i]->attributes(), coord[i].attributes) << coord[i].name;
    }
    // The search covers the whole list, so the name may not turn up among the unit's own entries
    // either.
    EXPECT_EQ(mList.findByName("mParentFlags"), nullptr);
}

TEST_F(EffectPropertiesTest, EntryKindsFollowTheirGroups) {
    const std::set<std::string> saved{"mPos", "mScale", "mQuat"};
    const std::set<std::string> kept{"mDeltaTimeRate", "mTimeInterpolationRate", "mBaseFps"};
    // Holds the name of the latest group opened. A group end does not clear it, so after the loop
    // it still names the last group.
    std::string group;
    for (const DvProperty* p : effectEntries()) {
        if (p->propertyType() == PT::Group) {
            group = p->mName;
            continue;
        }
        if (p->propertyType() == PT::GroupEnd)
            continue;
        const std::string name = p->mName;
        // Comparing two bools checks both directions: the three saved names must have the
        // attribute and every other entry must lack it.
        EXPECT_EQ(p->hasAttribute(PA::SceneToo), saved.count(name) == 1) << name;
        // Bookkeeping belongs to the three names in `kept` and to everything in the Generator
        // group, whatever its name.
        EXPECT_EQ(p->hasAttribute(PA::Bookkeeping), kept.count(name) == 1 || group == "Generator") << name;
        if (group == "Mode" || group == "Flag") {
            EXPECT_EQ(p->propertyType(), PT::Bool) << name;
            EXPECT_TRUE(p->isAccessor()) << name;
        } else if (group == "Generator") {
            EXPECT_EQ(p->propertyType(), PT::U32) << name;
            EXPECT_TRUE(p->isAccessor()) << name;
        } else if (group == "Command") {
            EXPECT_EQ(p->propertyType(), PT::Event) << name;
            // Of the events only Finish may be transient; the comparison fails if another one is,
            // or if Finish is not.
            EXPECT_EQ(p->hasAttribute(PA::Transient), name == "Finish") << name;
        } else if (group == "ResourceFlag" && (name == "Group" || name == "Material")) {
            EXPECT_EQ(p->propertyType(), PT::Bool) << name;
            // The full attribute word is compared here, so an extra attribute fails too, unlike
            // the single-attribute checks in the other branches.
            EXPECT_EQ(p->attributes(), PA::Accessor | PA::Array | PA::Transient) << name;
            // One element for each bit of the 32-bit mask behind the entry.
            EXPECT_EQ(p->getCount(), 32u) << name;
        } else if (group == "Resource") {
            EXPECT_STREQ(p->mName, "mpEffectList");
            // The resource type has a number looked up by its custom name, so it is compared
            // through type() instead of a PropertyType value.
            EXPECT_EQ(p->type(), customPropertyTypeNumber("resource"));
            EXPECT_TRUE(p->isAccessor());
        }
    }
    // Also fails when the walk saw no group at all, in which case none of the checks above would
    // have run.
    EXPECT_EQ(group, "Generator") << "the walk reached the last group";
}

TEST_F(EffectPropertiesTest, ModeAndFlagEntriesSetExactlyTheirBit) {
    struct Case {
        const char* name;
        u32 bit;
    };
    const Case cases[] = {
        {"SleepMode", uBaseEffect::kModeSleep},
        {"SchedulerMode", uBaseEffect::kModeScheduler},
        {"EventMode", uBaseEffect::kModeEventMode},
        {"TimerControlMode", uBaseEffect::kModeTimerControl},
        {"UGInvalidMode", uBaseEffect::kModeUGInvalid},
        {"ConstUpdateMode", uBaseEffect::kModeConstUpdate},
        {"SeStopMode", uBaseEffect::kModeSeStop},
        {"TextureOmitMode", uBaseEffect::kModeTextureOmit},
        {"VBInvalidMode", uBaseEffect::kModeVBInvalid},
        {"NoFogMode", uBaseEffect::kModeNoFog},
        {"ParentSymmetryMode", uBaseEffect::kModeParentSymmetry},
        {"JointFixMode", uBaseEffect::kModeJointFix},
        {"RestartFlag", uBaseEffect::kModeRestart},
        {"ChainResetFlag", uBaseEffect::kModeChainReset},
        {"JointUpdateFlag", uBaseEffect::kModeJointUpdate},
    };
    // A pattern with bits on both sides of each tested bit, the tested ones clear.
    u32 others = 0xA5A5A5A5u;
    // Every tested bit must start at 0, or setting it would leave the word unchanged and prove
    // nothing. If bit 0 is among them, for example, 0xA5A5A5A5 becomes 0xA5A5A5A4. The ones that
    // remain show whether a setter clears bits that are not its own.
    for (const Case& c : cases)
        others &= ~c.bit;
    for (const Case& c : cases) {
        // Each case starts from the same word, so a wrong result in one does not carry over into
        // the next.
        mEffect.mEffectFlags = others;
        EXPECT_FALSE(getBool(c.name)) << c.name;
        setBool(c.name, true);
        // The full word is compared, so a stray change to any other bit fails as well.
        EXPECT_EQ(mEffect.mEffectFlags, others | c.bit) << c.name;
        EXPECT_TRUE(getBool(c.name)) << c.name;
        setBool(c.name, false);
        EXPECT_EQ(mEffect.mEffectFlags, others) << c.name;
    }
}

TEST_F(EffectPropertiesTest, NibbleEntriesStoreTheLowFourBitsInTheirNibbleOnly) {
    struct Case {
        const char* name;
        u32 shift;
    };
    const Case cases[] = {
        {"mEndType", uBaseEffect::kEndTypeShift},
        {"mCullingGroup", uBaseEffect::kCullingGroupShift},
        {"mFilterVolume", uBaseEffect::kFilterVolumeShift},
        {"mLifeFrameVolume", uBaseEffect::kLifeFrameVolumeShift},
        {"mBoundaryType", uBaseEffect::kBoundaryTypeShift},
    };
    for (const Case& c : cases) {
        // The pattern's nibbles are 5 and A, never C, so a nibble that was not written cannot pass
        // for the result.
        mEffect.mPackedParams = 0x5A5A5A5Au;
        // 0x1C has one bit above the low four, which must be dropped and not spill into the next
        // nibble. With a shift of 4 the word goes from 0x5A5A5A5A to 0x5A5A5ACA and the entry
        // reads 0xC.
        setU32(c.name, 0x1Cu);
        const u32 mask = 0xFu << c.shift;
        EXPECT_EQ(mEffect.mPackedParams & ~mask, 0x5A5A5A5Au & ~mask) << c.name;
        EXPECT_EQ(getU32(c.name), 0xCu) << c.name;
    }
    // The relation type shares its byte with the axis code.
    mEffect.mAxisRelation = 0x36;
    // The relation type is the high nibble and the axis code the low one. Writing 0x12 keeps only
    // the 2, so 0x36 becomes 0x26 and the axis still reads 6.
    setU32("mRelationType", 0x12);
    EXPECT_EQ(mEffect.mAxisRelation, 0x26);
    EXPECT_EQ(getU32("mRelationType"), 2u);
    EXPECT_EQ(getU32("mAxisType"), 6u);
}

TEST_F(EffectPropertiesTest, LoopFrameTakesOnlyOneToSixHundred) {
    struct Case {
        u32 written;
        u32 stored;
    };
    // 7 is the value in place before each write, so a stored 7 means the write was refused. Values
    // outside the range are dropped, not clamped: 601 leaves 7 and does not become 600. Both ends
    // of the range, 1 and 600, are accepted.
    const Case cases[] = {{0, 7}, {601, 7}, {0xFFFFFFFFu, 7}, {600, 600}, {1, 1}};
    for (const Case& c : cases) {
        mEffect.mLoopFrame = 7;
        setU32("mLoopFrame", c.written);
        EXPECT_EQ(mEffect.mLoopFrame, c.stored) << c.written;
        EXPECT_EQ(getU32("mLoopFrame"), c.stored) << c.written;
    }
}

TEST_F(EffectPropertiesTest, LifeFrameReloadsTheCountOnlyWhenItChanges) {
    // This loads the count only because it changes the life; the test therefore relies on a new
    // effect not already having a life of 30.
    setU32("mLifeFrame", 30);
    EXPECT_EQ(mEffect.mLifeFrame, 30u);
    EXPECT_EQ(mEffect.mLifeCount, 30u);
    mEffect.mLifeCount = 12; // part of the life has run
    // Writing back the value already held must not rewind a running effect: the count stays at 12
    // and does not return to 30.
    setU32("mLifeFrame", 30);
    EXPECT_EQ(mEffect.mLifeCount, 12u) << "the same value keeps the count running";
    setU32("mLifeFrame", 40);
    EXPECT_EQ(mEffect.mLifeFrame, 40u);
    EXPECT_EQ(mEffect.mLifeCount, 40u);
}

TEST_F(EffectPropertiesTest, TimerIsTakenOnlyInTimerControlMode) {
    // The field is set directly because the entry ignores writes while the mode bit is clear.
    mEffect.mTimer = 5;
    setU32("mTimer", 99);
    EXPECT_EQ(mEffect.mTimer, 5u);
    setBool("TimerControlMode", true);
    // The same write as before is now accepted, so the mode bit alone makes the difference.
    setU32("mTimer", 99);
    EXPECT_EQ(mEffect.mTimer, 99u);
    EXPECT_EQ(getU32("mTimer"), 99u);
}

TEST_F(EffectPropertiesTest, TransparencyWritesEveryViewAndReadsViewZero) {
    entry("mTransparency")->setF32(0.5f);
    // 0.5, 0.25 and 0.75 are exact in binary floating point, so plain equality is enough in this
    // test.
    for (f32 t : mEffect.mTransparency)
        EXPECT_EQ(t, 0.5f);
    // After the write all views are equal. Giving two of them different values shows which one the
    // getter returns.
    mEffect.mTransparency[0] = 0.25f;
    mEffect.mTransparency[3] = 0.75f;
    EXPECT_EQ(entry("mTransparency")->getF32(), 0.25f);
}

TEST_F(EffectPropertiesTest, ParticleVolumeIsCappedAtTheSystemLevelButThree) {
    // With the system at medium, 3 passes through unchanged although it is above the cap, 2 comes
    // back as 1, and 0 is already below the cap and stays.
    mSystem->setEffectVolume(sEffect::kVolumeMedium);
    setU32("mParticleVolume", 3);
    EXPECT_EQ(mEffect.getParticleVolume(), 3u);
    setU32("mParticleVolume", 2);
    EXPECT_EQ(mEffect.getParticleVolume(), 1u);
    setU32("mParticleVolume", 0);
    EXPECT_EQ(getU32("mParticleVolume"), 0u);
}

TEST_F(EffectPropertiesTest, GroupAndMaterialElementsAreSingleMaskBits) {
    DvProperty* group = entry("Group");
    DvProperty* material = entry("Material");
    // Opposite starting masks make each change visible: a group bit is cleared out of all ones,
    // and a material bit is set in all zeros.
    mEffect.mGroupFlag = 0xFFFFFFFFu;
    mEffect.mMaterialFlag = 0;
    // The entry itself holds the element index, and every later get or set uses it until it is
    // changed. Clearing element 5 leaves 0xFFFFFFDF.
    group->mIndex = 5;
    group->setU8(0);
    EXPECT_EQ(mEffect.mGroupFlag, ~(1u << 5));
    EXPECT_EQ(group->getU8(), 0u);
    // The neighbouring element must still read as set, which shows that the getter follows the
    // index and tests a single bit.
    group->mIndex = 4;
    EXPECT_EQ(group->getU8(), 1u);
    // The last valid element, stored in the top bit of the mask.
    material->mIndex = 31;
    material->setU8(1);
    EXPECT_EQ(mEffect.mMaterialFlag, 1u << 31);
    EXPECT_EQ(mEffect.mGroupFlag, ~(1u << 5)) << "the material bits are their own";
    // Past the 32 elements nothing is touched.
    material->mIndex = 32;
    // Shifting a 32-bit value by 32 or more is undefined in C++, and on common processors the
    // count wraps: 32 would hit bit 0 and 40 would hit bit 8. Material bit 0 is clear and is asked
    // to be set, and group bit 8 is set and is asked to be cleared, so a wrapped write would show
    // in either mask.
    material->setU8(1);
    group->mIndex = 40;
    group->setU8(0);
    EXPECT_EQ(mEffect.mMaterialFlag, 1u << 31);
    EXPECT_EQ(mEffect.mGroupFlag, ~(1u << 5));
}

TEST_F(EffectPropertiesTest, GeneratorCountersIgnoreWrites) {
    // Five different values, none equal to the 77 written below, so an entry that reads the wrong
    // counter or accepts the write is noticed.
    mEffect.mGeneratorNum = 3;
    mEffect.mGeneratorMoveNum = 2;
    mEffect.mJointNum = 4;
    mEffect.mJointMoveNum = 1;
    mEffect.mGeneratorBuffSize = 4096;
    struct Case {
        const char* name;
        u32 value;
    };
    const Case cases[] = {{"mGeneratorNum", 3},
                          {"mGeneratorMoveNum", 2},
                          {"mJointNum", 4},
                          {"mJointMoveNum", 1},
                          {"mGeneratorBuffSize", 4096}};
    for (const Case& c : cases) {
        setU32(c.name, 77);
        EXPECT_EQ(getU32(c.name), c.value) << c.name;
    }
    // The fields are checked again after all the writes, so a write through one entry that reached
    // another counter would also be caught.
    EXPECT_EQ(mEffect.mGeneratorNum, 3u);
    EXPECT_EQ(mEffect.mGeneratorMoveNum, 2u);
    EXPECT_EQ(mEffect.mJointNum, 4u);
    EXPECT_EQ(mEffect.mJointMoveNum, 1u);
    EXPECT_EQ(mEffect.mGeneratorBuffSize, 4096u);
}

TEST_F(EffectPropertiesTest, NarrowFieldsKeepTheirLowBits) {
    struct Case {
        const char* name;
        u32 written;
        u32 read;
    };
    const Case cases[] = {
        {"mWaitFrame", 0x12345, 0x2345}, {"mChildLoopFrame", 0x10002, 2}, {"mChildLifeFrame", 0x10003, 3},
        {"mChildWaitFrame", 0x10004, 4}, {"mKillNo", 0x1FFFF, 0xFFFF},    {"mExclusionTrait", 0x1F0, 0xF0},
        {"mLightPriority", 0x101, 1},
    };
    // Values are cut to the width of the field, not limited to its maximum. 0x10002 keeps its low
    // 16 bits and reads 2, not 0xFFFF; 0x101 keeps its low 8 bits and reads 1.
    for (const Case& c : cases) {
        setU32(c.name, c.written);
        EXPECT_EQ(getU32(c.name), c.read) << c.name;
    }
    // Direct reads confirm that the cut value is what is stored, and not merely what the getter
    // returns.
    EXPECT_EQ(mEffect.mChildLoopFrame, 2u);
    EXPECT_EQ(mEffect.mKillNo, 0xFFFFu);
    EXPECT_EQ(mEffect.mLightPriority, 1u);
}

TEST_F(EffectPropertiesTest, AngleIsInDegreesInTheUnitsOrder) {
    // A turn of 90 degrees about y gives a quaternion built from the half angle: the sine and
    // cosine of 45 degrees are both sqrt(0.5), about 0.7071, in y and w. Were the input taken as
    // radians, the values would not match.
    entry("mAngle")->setVector3({0.0f, 90.0f, 0.0f, 0.0f});
    const f32 half = std::sqrt(0.5f);
    EXPECT_NEAR(mEffect.mQuat.x, 0.0f, 1e-5f);
    // Either sign of y is accepted, so this does not fix the direction of the turn, while w must
    // be positive.
    EXPECT_NEAR(std::fabs(mEffect.mQuat.y), half, 1e-5f);
    EXPECT_NEAR(mEffect.mQuat.z, 0.0f, 1e-5f);
    EXPECT_NEAR(mEffect.mQuat.w, half, 1e-5f);
    const Vector3 read = entry("mAngle")->getVector3();
    // The angle is worked back out of the quaternion and is in degrees, so the tolerance is wider
    // than for the components above.
    EXPECT_NEAR(read.y, 90.0f, 1e-3f);
    EXPECT_NEAR(read.x, 0.0f, 1e-3f);
}

TEST_F(EffectPropertiesTest, ParentTakesOnlyCoordinateUnits) {
    uEffect parent;
    // The lost mark is set beforehand so that the check below can see that assigning a parent
    // clears it.
    mEffect.mPackedParams |= uBaseEffect::kParentLost;
    entry("mpParent")->setObject(&parent);
    EXPECT_EQ(mEffect.mpParent, &parent);
    EXPECT_FALSE(mEffect.isParentLost());
    EXPECT_EQ(entry("mpParent")->getObject(), &parent);
    // A list is no unit to follow.
    rEffectList notAUnit;
    // An object that is not a coordinate unit clears the link and does not leave the old parent in
    // place; starting with a parent set is what makes this visible. The effect, which outlives the
    // local parent, then no longer points to it.
    entry("mpParent")->setObject(&notAUnit);
    EXPECT_EQ(mEffect.mpParent, nullptr);
}

TEST_F(EffectPropertiesTest, EffectListEntryBindsListsOnly) {
    effect_fixtures::EflBuilder builder(0);
    builder.baseFps(30.0f);
    builder.addBlock(16);
    std::unique_ptr<rEffectList> list = loadList(builder.build());
    DvProperty* resource = entry("mpEffectList");
    // The accessor takes the address of a pointer variable, so the list is first converted to a
    // cResource pointer. The address of a variable of the derived pointer type would not be the
    // same thing.
    cResource* value = list.get();
    resource->accessorSet(&value);
    EXPECT_EQ(mEffect.mpEffectList, list.get());
    // Binding the list also carries its base frame rate into the effect.
    EXPECT_EQ(mEffect.mBaseFps, 30.0f);
    cResource* scratch = nullptr;
    // The getter returns the address of a pointer, not the resource itself, and the pointer may
    // lie in scratch. The result is therefore read through the returned address while scratch is
    // still in scope.
    const void* read = resource->accessorGet(&scratch);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<cResource* const*>(read), list.get());

    // Another kind of resource binds no list.
    rEffectAnim other;
    value = &other;
    // A resource of the wrong kind also drops the list bound before, so the entry ends up null and
    // not at its old value.
    resource->accessorSet(&value);
    EXPECT_EQ(mEffect.mpEffectList, nullptr);
}

// Counts the commands the events reach, so the events are seen to go through the virtual slots.
class CommandCountingEffect : public uEffect {
public:
    // Neither override calls the base, so these two events only count and leave the effect's state
    // alone for the steps that follow.
    void finish() override { ++finishes; }
    void keepHoldOff() override { ++holds; }
    int finishes = 0;
    int holds = 0;
};

TEST(EffectPropertyCommands, EventsCallTheCommands) {
    EffectSystemScope system;
    CommandCountingEffect effect;
    DvPropertyList list;
    effect.registerProperties(&list);
    list.findByName("Finish")->fireEvent();
    list.findByName("KeepHoldOff")->fireEvent();
    list.findByName("KeepHoldOff")->fireEvent();
    // Two different counts show that each event reaches its own command and that every firing
    // calls it once.
    EXPECT_EQ(effect.finishes, 1);
    EXPECT_EQ(effect.holds, 2);

    // Restart is not overridden in the counting class, so it is judged by the state it leaves:
    // sleep and all error bits cleared, the first-frame flag set and the timer back at 0.
    effect.mEffectFlags = uBaseEffect::kModeSleep | uBaseEffect::kErrorSetup;
    effect.mTimer = 9;
    list.findByName("Restart")->fireEvent();
    EXPECT_EQ(effect.mEffectFlags & (uBaseEffect::kModeSleep | uBaseEffect::kErrorBits), 0u);
    EXPECT_TRUE(effect.hasFlag(uBaseEffect::kModeFirstFrame));
    EXPECT_EQ(effect.mTimer, 0u);

    // Clear fills the group mask with ones and does not zero it. Starting from 1 differs from both
    // results, so neither can pass by chance.
    effect.mGroupFlag = 1;
    effect.mChainLevel = 3;
    list.findByName("Clear")->fireEvent();
    EXPECT_EQ(effect.mGroupFlag, 0xFFFFFFFFu);
    EXPECT_EQ(effect.mChainLevel, 0u);
}

// ---- Registration and creation ----

// Puts back the effect system's unit hooks.
class UnitHooksScope {
public:
    // Only the pointer to the hook table is kept, not a copy of the table, so that table must
    // still exist when the scope ends.
    UnitHooksScope() : mSaved(sEffect::unitHooks()) {}
    ~UnitHooksScope() { sEffect::setUnitHooks(mSaved); }
    // A copy would put the hooks back a second time when it was destroyed, possibly over newer
    // ones.
    UnitHooksScope(const UnitHooksScope&) = delete;
    UnitHooksScope& operator=(const UnitHooksScope&) = delete;

private:
    const EffectUnitHooks* mSaved;
};

TEST(EffectUnitClasses, EffectIsCreatedByNameFromItsCategorysAllocator) {
    // Each test that looks up a class registers first, so it can run alone or in any order.
    // Several of them do so in one process, which means registration must withstand being
    // repeated.
    registerEffectClasses();
    EffectSystemScope system;
    DvDTI* record = DvDTI::findByName("uEffect", &DvObject::sDTI);
    // The lookup must give the class's own record, and not null, before the lines below
    // dereference it.
    ASSERT_EQ(record, &uEffect::sDTI);
    EXPECT_EQ(record->parent(), &uBaseEffect::sDTI);
    EXPECT_EQ(uBaseEffect::sDTI.parent(), &uCoord::sDTI);
    EXPECT_EQ(record->instanceSize(), sizeof(uEffect));

    // While this object lives, the class allocates from the recorder, so every request can be
    // examined and made to fail.
    ScopedRecordedClassMemory memory(uEffect::sDTI, kMemEffect);
    EXPECT_EQ(uEffect::classAllocator(), &memory.memory);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].size, sizeof(uEffect));
    EXPECT_EQ(memory.memory.calls[0].alignment, 16u);
    // The object starts exactly at the address the allocator returned, with no header in front of
    // it.
    EXPECT_EQ(memory.memory.calls[0].result, static_cast<void*>(made));
    EXPECT_EQ(made->getDTI(), &uEffect::sDTI);
    EXPECT_NE(made->dynamicCast(&uBaseEffect::sDTI), nullptr);
    EXPECT_NE(made->dynamicCast(&uCoord::sDTI), nullptr);
    EXPECT_EQ(made->dynamicCast(&rEffectList::sDTI), nullptr);
    // The delete goes through a base pointer and must still reach the class's allocator. It has to
    // happen while the recorder is alive, since the memory came from it.
    delete made;
    EXPECT_TRUE(memory.memory.live.empty()) << "deleted through the class's allocator";

    // When the allocator has no memory, creation answers null, so callers of newInstance must
    // check for it.
    memory.memory.failAll = true;
    EXPECT_EQ(record->newInstance(), nullptr);
}

TEST(EffectUnitClasses, BaseEffectIsFoundButCreatesNothing) {
    registerEffectClasses();
    DvDTI* record = DvDTI::findByName("uBaseEffect", &DvObject::sDTI);
    ASSERT_EQ(record, &uBaseEffect::sDTI);
    EXPECT_FALSE(record->isCreatable());
    // The recorder shows that creation is refused before any memory is requested, not after an
    // allocation that is then given back.
    ScopedRecordedClassMemory memory(uBaseEffect::sDTI, kMemEffect);
    EXPECT_EQ(record->newInstance(), nullptr);
    EXPECT_TRUE(memory.memory.calls.empty());
}

TEST(EffectUnitClasses, DerivedEffectsKeepTheirKind) {
    registerEffectClasses();
    EffectSystemScope system;
    particle_test::RecordingEffect derived;
    // The derived test class brings no record of its own, so it reports the one of uEffect, and
    // casts to that record return the object itself.
    EXPECT_EQ(derived.getDTI(), &uEffect::sDTI);
    EXPECT_EQ(derived.dynamicCast(&uEffect::sDTI), &derived);
    EXPECT_TRUE(derived.isKindOf(&uBaseEffect::sDTI));
}

TEST(EffectUnitClasses, ChildUnitComesFromTheClassAllocator) {
    registerEffectClasses();
    EffectSystemScope system;
    uEffect effect;
    ScopedRecordedClassMemory memory(uEffect::sDTI, kMemEffect);
    uEffect* child = effect.createChildUnit();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].alignment, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(child) % 16, 0u);
    // These values come from the constructor, so they show that the child is a finished object and
    // not just raw memory from the allocator.
    EXPECT_EQ(child->mLoopFrame, 1u) << "constructed";
    EXPECT_TRUE(child->hasFlag(uBaseEffect::kModeFollowStart));
    delete child;

    memory.memory.failAll = true;
    EXPECT_EQ(effect.createChildUnit(), nullptr);
}

TEST(EffectUnitClasses, EffectSystemCreatesEffectUnitsThroughTheHook) {
    registerEffectClasses();
    EffectSystemScope system;
    ScopedRecordedClassMemory memory(uEffect::sDTI, kMemEffect);
    // No hooks are installed here, so the answer comes from those already in place. That is why a
    // test that changes them must put them back.
    cUnit* unit = system->createEffectUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(unit->dynamicCast(&uEffect::sDTI), nullptr);
    EXPECT_EQ(memory.memory.calls.size(), 1u);
    delete unit;
    // This kind is told apart by its class name, and the recorder above covers only uEffect.
    cUnit* simple = system->createSimpleEffectUnit();
    ASSERT_NE(simple, nullptr);
    EXPECT_STREQ(simple->getDTI()->name(), "uSimpleEffect");
    delete simple;
}

// A hook is a plain function pointer and cannot carry a captured value, so the unit it should
// return is passed through this global.
cUnit* gScriptedUnit = nullptr;
cUnit* scriptedCreator() {
    return gScriptedUnit;
}

TEST(EffectUnitClasses, EffectSystemAnswersThroughWhateverHookIsInstalled) {
    // Hooks are shared by the whole process. Declared first, this scope ends last and restores
    // them after the other locals are gone.
    UnitHooksScope restore;
    EffectSystemScope system;
    uEffect marker;
    gScriptedUnit = &marker;

    // With no table at all, every kind of creation answers null.
    sEffect::setUnitHooks(nullptr);
    EXPECT_EQ(system->createEffectUnit(), nullptr);
    EXPECT_EQ(system->createEffect2DUnit(), nullptr);
    EXPECT_EQ(system->createSimpleEffectUnit(), nullptr);

    // Each kind answers through its own creator.
    const EffectUnitHooks only2D{nullptr, &scriptedCreator, nullptr};
    // Only the middle slot is filled, so just the 2D call returns the marker. An empty slot gives
    // null and does not fall back to another kind's creator.
    sEffect::setUnitHooks(&only2D);
    EXPECT_EQ(system->createEffectUnit(), nullptr);
    EXPECT_EQ(system->createEffect2DUnit(), &marker);
    EXPECT_EQ(system->createSimpleEffectUnit(), nullptr);
    const EffectUnitHooks onlySimple{nullptr, nullptr, &scriptedCreator};
    sEffect::setUnitHooks(&onlySimple);
    EXPECT_EQ(system->createEffect2DUnit(), nullptr);
    EXPECT_EQ(system->createSimpleEffectUnit(), &marker);
    // The marker is a local about to be destroyed, so the global must not keep pointing to it.
    gScriptedUnit = nullptr;
}

} // namespace
