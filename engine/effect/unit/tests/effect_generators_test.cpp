/*
 * Checks how an effect turns a list into a chain of managers, how it backs out when that fails,
 * and how it restarts them, along with the mapping from kind and draw tag to class name. Small
 * lists are built in memory and handed to setup, which filters the elements by mask, creates a
 * manager for each one left, gives it a joint slot and starts it. Chosen kinds are redirected to
 * recording classes, whose calls land in a shared log that can also dictate buffer sizes, draw
 * passes and a failing init. The tests compare that log with the effect's own chain, slots and
 * error bits. The redirection and the log must be in place before setup runs, and the list has to
 * outlive the effect.
 */
#include "engine/effect/unit/effect_unit.h"

#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "tests/fixtures/effect/kind_class_scope.h"
#include "tests/fixtures/effect/recording_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using effect_fixtures::EflBuilder;
using effect_fixtures::KindClassScope;
using effect_fixtures::RecordedCall;
using effect_fixtures::RecordingLog;
using effect_fixtures::RecordingLogScope;
using effect_fixtures::registerRecordingKind;
using particle_test::EffectSystemScope;
using particle_test::loadList;

// The kinds the tests build with recording managers, each of a class of its own, and a kind whose
// class no one registers.
constexpr u32 kLightShaftKind = 21;
constexpr u32 kCustomKind = 16;
constexpr u32 kUnbuiltKind = 24;
constexpr const char* kShaftStandIn = "cTestRecordedShaftKind";
constexpr const char* kCustomStandIn = "cTestRecordedCustomKind";
// The lookup does yield this name but no class is found under it, unlike kinds 27 and 255, which
// have no name at all. Both ways of failing are tested.
constexpr const char* kUnregisteredClass = "cTestKindNoOneRegisters";

// The tests fill this by position, so the order of the fields matters: {kCustomKind, 0, 3} is draw
// tag 0 on joint 3. The masks default to 1, so an element with default masks passes a setup with
// ~0u.
struct ElementSpec {
    u32 kind = kCustomKind;
    u32 drawTag = 0;
    u32 joint = 0;
    u32 group = 1;
    u32 material = 1;
    s32 seed = 0;
};

// A list of the elements, each with a common block of its masks and one seed and no other block
// (so nothing is bound), on a table of `joints` joints without joint blocks.
std::unique_ptr<rEffectList> makeList(const std::vector<ElementSpec>& elements, u16 joints) {
    EflBuilder builder(static_cast<u16>(elements.size()), joints);
    builder.baseFps(60.0f);
    for (u32 i = 0; i < elements.size(); ++i) {
        const ElementSpec& e = elements[i];
        const u32 common = builder.addCommonBlock();
        builder.u32At(common, 0, e.group).u32At(common, 4, e.material);
        builder.u8At(common, 15, 1).u32At(common, 16, static_cast<u32>(e.seed));
        // Each pair is a block offset and a value. Only the common block has an offset; the others
        // stay 0, while their values still carry the joint, the kind and the draw tag.
        builder.element(i, {{common, e.joint}, {0, e.kind}, {}, {0, e.drawTag}});
    }
    return loadList(builder.build());
}

// Redirects three kinds for the length of one test. The log is declared before the scope that
// refers to it, so it is built first and destroyed last.
class EffectGeneratorsTest : public ::testing::Test {
protected:
    EffectGeneratorsTest() : mScope(mLog) {
        // The constructor runs again for each test, so registering a name that is already known
        // must still return a class.
        for (const char* name : {kShaftStandIn, kCustomStandIn})
            EXPECT_NE(registerRecordingKind(name), nullptr) << name;
    }

    // Lists the chain from its head, which is the order of creation. The pointers are good only
    // until the effect tears its managers down, as a failed or repeated setup does.
    std::vector<cParticleManager*> managers(const uEffect& effect) const {
        std::vector<cParticleManager*> out;
        for (cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext)
            out.push_back(m);
        return out;
    }

    EffectSystemScope mEffect;
    RecordingLog mLog;
    RecordingLogScope mScope;
    KindClassScope mKinds{
        {kLightShaftKind, kShaftStandIn}, {kCustomKind, kCustomStandIn}, {kUnbuiltKind, kUnregisteredClass}};
};

// The Lite classes begin at a draw tag of 16, which the pair 15 and 16 of kind 1 pins down. Kinds
// 3 and 12 keep one class on both sides of that limit, kind 25 switches to its infinite node
// there, and numbers from 27 up give null.
TEST(ParticleKindClassName, GivesTheClassOfEachKindAndDrawTag) {
    struct Case {
        u32 kind;
        u32 drawTag;
        const char* name;
    } cases[] = {
        {0, 0, "cParticleGeneratorBillboard"},
        {0, 16, "cParticleGeneratorLiteBillboard"},
        {1, 15, "cParticleGeneratorPolyline"},
        {1, 16, "cParticleGeneratorLitePolyline"},
        {2, 16, "cParticleGeneratorLitePolygon"},
        {3, 0, "cParticleGeneratorTexline"},
        {3, 16, "cParticleGeneratorTexline"},
        {12, 0, "cParticleGeneratorPolyline"},
        {12, 16, "cParticleGeneratorPolyline"},
        {13, 200, "cParticleGeneratorTexline"},
        {14, 0, "cParticleGeneratorLine"},
        {24, 0, "cParticleGeneratorForce"},
        {25, 15, "cParticleNode"},
        {25, 16, "cParticleNodeInfinite"},
        {26, 16, "cParticleGeneratorTrail"},
        {27, 0, nullptr},
        {255, 16, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = particleKindClassName(c.kind, c.drawTag);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.kind;
        else
            EXPECT_STREQ(name, c.name) << c.kind << " tag " << c.drawTag;
    }
}

// A test's override answers before the table for the kinds it names, whatever the draw tag; scopes
// nest or overlap, and the table answers again once the last has ended.
TEST(ParticleKindClassName, AnOverrideAnswersFirstForItsKindsUntilItsScopeEnds) {
    struct Case {
        u32 kind;
        u32 drawTag;
        const char* name;
    };
    // EXPECT_STREQ treats two null pointers as equal and a null and a text as different, so rows
    // expecting no name need no branch of their own.
    auto expectNames = [](const char* when, std::initializer_list<Case> cases) {
        for (const Case& c : cases)
            EXPECT_STREQ(particleKindClassName(c.kind, c.drawTag), c.name)
                << when << ": kind " << c.kind << " tag " << c.drawTag;
    };
    const std::initializer_list<Case> table = {
        {16, 0, "cParticleGeneratorCustom"}, {0, 16, "cParticleGeneratorLiteBillboard"}, {27, 0, nullptr}};
    expectNames("before", table);
    {
        // Covers a kind that normally has one class, one that depends on the draw tag and one past
        // the table. The override for kind 0 must hide both of its table names.
        KindClassScope outer{{16, "cOuterStandIn"}, {0, "cOuterBillboard"}, {27, "cPastTheTable"}};
        expectNames("outer", {{16, 0, "cOuterStandIn"},
                              {0, 0, "cOuterBillboard"},
                              {0, 16, "cOuterBillboard"},
                              {27, 0, "cPastTheTable"},
                              {3, 0, "cParticleGeneratorTexline"}});
        {
            // Names kind 16 alone, so kind 0 must still be answered by the outer scope and kind 3
            // by the table.
            KindClassScope inner{{16, "cInnerStandIn"}};
            expectNames(
                "inner",
                {{16, 0, "cInnerStandIn"}, {0, 16, "cOuterBillboard"}, {3, 16, "cParticleGeneratorTexline"}});
        }
        expectNames("outer again", {{16, 0, "cOuterStandIn"}, {0, 16, "cOuterBillboard"}});
    }
    expectNames("after", table);

    // Overlapping scopes that end in the order they started: the later keeps answering alone.
    auto first = std::make_unique<KindClassScope>(
        std::initializer_list<effect_fixtures::KindClass>{{16, "cFirstStandIn"}, {3, "cFirstTexline"}});
    auto second = std::make_unique<KindClassScope>(
        std::initializer_list<effect_fixtures::KindClass>{{16, "cSecondStandIn"}});
    expectNames("both", {{16, 0, "cSecondStandIn"}, {3, 0, "cFirstTexline"}});
    // Held by pointers so that the older scope can end first. Its kind 3 goes back to the table
    // while kind 16 stays with the second scope; a scheme that restored what the first scope had
    // found would lose the second's answer here.
    first.reset();
    expectNames("the later alone", {{16, 0, "cSecondStandIn"}, {3, 0, "cParticleGeneratorTexline"}});
    second.reset();
    expectNames("none left", table);
}

TEST_F(EffectGeneratorsTest, CreatesTheRegisteredClassOfEachElementInOrder) {
    // A draw tag of 16 or more changes nothing for a kind without a Lite class; the same kind twice
    // gives its class twice.
    auto list = makeList({{kLightShaftKind, 16},
                          {kCustomKind, 16},
                          {kLightShaftKind, 0},
                          {kCustomKind, 200},
                          {kLightShaftKind, 0}},
                         1);
    // Declared after the list, and so destroyed before it, as the effect works on the list's data
    // until its end.
    uEffect effect;
    effect.setup(list.get(), ~0u, ~0u);

    ASSERT_TRUE(effect.generatorsBuilt());
    EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorBits, 0u);
    EXPECT_EQ(effect.mGeneratorNum, 5u);
    const char* expected[] = {kShaftStandIn, kCustomStandIn, kShaftStandIn, kCustomStandIn, kShaftStandIn};
    const auto inits = mLog.of(RecordedCall::Init);
    ASSERT_EQ(inits.size(), 5u);
    const auto chain = managers(effect);
    ASSERT_EQ(chain.size(), 5u);
    // The log gives the order of the init calls and the chain the order of the links; both must
    // follow the list, with no sorting or merging by kind.
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(inits[i].className, expected[i]) << i;
        EXPECT_EQ(inits[i].elementIndex, i);
        EXPECT_EQ(inits[i].chainPosition, i);
        EXPECT_STREQ(chain[i]->getDTI()->name(), expected[i]) << i;
    }
}

TEST_F(EffectGeneratorsTest, AKindWithoutABuiltClassFailsAndTheNextMoveEndsTheEffect) {
    struct Case {
        const char* name;
        u32 kind;
    } cases[] = {
        {"class no one registers", kUnbuiltKind},
        {"first kind past the table", 27},
        {"last kind", 255},
    };
    for (const Case& c : cases) {
        mLog.calls.clear();
        // A built element first: its manager must not outlive the failure.
        auto list = makeList({{kCustomKind}, {c.kind}}, 1);
        uEffect effect;
        effect.setup(list.get(), ~0u, ~0u);

        EXPECT_FALSE(effect.generatorsBuilt()) << c.name;
        // Each cause has its own bit: a kind without a class gives kErrorCreation, a failed init
        // or a bad joint kErrorSetup, and masks that leave no element kErrorNothingToCreate.
        // Comparing all error bits shows that no other was raised.
        EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorBits, uBaseEffect::kErrorCreation) << c.name;
        EXPECT_EQ(effect.mpManagerTop, nullptr) << c.name;
        EXPECT_EQ(effect.mpJointSlots, nullptr) << c.name;
        EXPECT_EQ(effect.mGeneratorNum, 0u) << c.name;
        // The single init and destroy belong to the valid first element; the second never had a
        // manager to initialise.
        EXPECT_EQ(mLog.of(RecordedCall::Init).size(), 1u) << c.name;
        EXPECT_EQ(mLog.of(RecordedCall::Destroy).size(), 1u) << c.name;

        // The failure is only recorded by setup. It is the move that flags the unit to be killed.
        effect.move();
        EXPECT_EQ(effect.getBeFlag(), cUnit::kBeKill) << c.name;
    }
}

TEST_F(EffectGeneratorsTest, EveryElementMaskedOutCreatesNothing) {
    struct Case {
        const char* name;
        u32 group;
        u32 material;
        u32 error;
    } cases[] = {
        {"group shares no bit", 0x6, ~0u, uBaseEffect::kErrorNothingToCreate},
        {"material shares no bit", ~0u, 0x10, uBaseEffect::kErrorNothingToCreate},
        {"both share a bit", 0x3, 0x11, 0},
    };
    for (const Case& c : cases) {
        // An element needs a common bit in both masks. The groups are 0x1 and 0x9, so 0x6 meets
        // neither (0x6 & 0x9 = 0) while 0x3 meets both through bit 0. Material 0x10 misses the
        // elements' 0x1, and 0x11 shares it.
        auto list = makeList({{kCustomKind, 0, 0, 0x1, 0x1}, {kCustomKind, 0, 0, 0x9, 0x1}}, 1);
        uEffect effect;
        effect.setup(list.get(), c.group, c.material);
        EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorBits, c.error) << c.name;
        EXPECT_EQ(effect.generatorsBuilt(), c.error == 0) << c.name;
        effect.move();
        EXPECT_EQ(effect.getBeFlag() == cUnit::kBeKill, c.error != 0) << c.name;
    }

    // Only the element whose group matches is built, and it keeps its element index.
    mLog.calls.clear();
    auto list = makeList({{kCustomKind, 0, 0, 0x1, 0x1}, {kCustomKind, 0, 0, 0x8, 0x1}}, 1);
    uEffect effect;
    effect.setup(list.get(), 0x8, ~0u);
    ASSERT_TRUE(effect.generatorsBuilt());
    const auto inits = mLog.of(RecordedCall::Init);
    ASSERT_EQ(inits.size(), 1u);
    // The two numbers part once an element is skipped: the index still points into the list, while
    // the chain position counts only the managers that were created.
    EXPECT_EQ(inits[0].elementIndex, 1u);
    EXPECT_EQ(inits[0].chainPosition, 0u);
}

TEST_F(EffectGeneratorsTest, ElementsSharingAJointShareASlotAndThePoolsFollowInElementOrder) {
    // The recording managers report these values in creation order, so the layout checked below
    // can be worked out by hand.
    mLog.bufferSizes = {48, 32, 20};
    mLog.gpuBufferSizes = {0, 1000, 7};
    mLog.drawPassMasks = {0x1, 0x10, 0x1};
    auto list = makeList({{kCustomKind, 0, 3}, {kCustomKind, 0, 3}, {kCustomKind, 0, 0}}, 4);
    uEffect effect;
    effect.setup(list.get(), ~0u, ~0u);
    ASSERT_TRUE(effect.generatorsBuilt());

    ASSERT_EQ(effect.mJointNum, 2u);
    EXPECT_EQ(effect.mJointMoveNum, 2u);
    // Slots are numbered by first use and not by joint: joint 3 is met first and becomes slot 0,
    // its second element reuses that slot, and joint 0 becomes slot 1.
    EXPECT_EQ(effect.jointSlot(0)->mJointNo, 3u);
    EXPECT_EQ(effect.jointSlot(1)->mJointNo, 0u);
    EXPECT_EQ(effect.jointSlot(1)->mSlotIndex, 1u);

    const auto chain = managers(effect);
    ASSERT_EQ(chain.size(), 3u);
    const u32 expectedSlot[] = {0, 0, 1};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(chain[i]->mJointSlotIndex, expectedSlot[i]) << i;
        EXPECT_EQ(chain[i]->mpJointSlot, effect.jointSlot(expectedSlot[i])) << i;
    }

    const auto base = reinterpret_cast<uintptr_t>(effect.mpJointSlots);
    EXPECT_EQ(base % 16, 0u);
    // The slots and the pools share one block, the pools starting right behind the two slots.
    const uintptr_t pools = base + 2 * sizeof(EffectJointSlot);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chain[0]->mpBuffer), pools);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chain[1]->mpBuffer), pools + 48);
    // The offset is 48 + 32 = 80. The 1000 GPU bytes of the second manager do not push the third
    // pool back; they count only in the total.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chain[2]->mpBuffer), pools + 80);
    // The last pool of 20 bytes takes 32, so that every pool starts on a 16-byte boundary; the
    // GPU buffers count too, and the unit draws in every pass an element asks for.
    EXPECT_EQ(effect.mGeneratorBuffSize, 2 * sizeof(EffectJointSlot) + 48 + 32 + 32 + 1007);
    // The union of the three masks: 0x1 | 0x10 | 0x1 = 0x11.
    EXPECT_EQ(effect.getDrawMode(), 0x11u);
    EXPECT_EQ(effect.mpFollowRecord, nullptr);
}

TEST_F(EffectGeneratorsTest, AJointPastTheListsTableFailsWithoutWritingPastIt) {
    constexpr u16 kJoints = 2;
    u8* scratch = static_cast<u8*>(mEffect->getScratchSlot(0));
    ASSERT_NE(scratch, nullptr);
    // Setup keeps a table of 4 bytes per joint in this scratch slot. Filling the slot with a known
    // byte makes a write beyond that table visible.
    std::memset(scratch, 0xAB, mEffect->mTempBuffSize);

    // With 2 joints the table covers bytes 0 to 7. Joint 2 is the first bad number and would land
    // at byte 8, joint 5 at byte 20.
    for (const u32 joint : {2u, 5u, 255u}) {
        auto list = makeList({{kCustomKind, 0, 1}, {kCustomKind, 0, joint}}, kJoints);
        uEffect effect;
        effect.setup(list.get(), ~0u, ~0u);

        EXPECT_FALSE(effect.generatorsBuilt()) << joint;
        EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorBits, uBaseEffect::kErrorSetup) << joint;
        // The first element, on the valid joint 1, had already claimed a slot, so the failure has
        // to undo that as well.
        EXPECT_EQ(effect.mpManagerTop, nullptr) << joint;
        EXPECT_EQ(effect.mJointNum, 0u) << joint;
        for (u32 at = 4 * kJoints; at < mEffect->mTempBuffSize; ++at)
            ASSERT_EQ(scratch[at], 0xAB) << "joint " << joint << " byte " << at;
        effect.move();
        EXPECT_EQ(effect.getBeFlag(), cUnit::kBeKill) << joint;
    }
}

TEST_F(EffectGeneratorsTest, AFailedInitDestroysEveryManagerCreated) {
    // Counts from 0, so the second of the three inits fails. Its manager already exists by then
    // and must be destroyed along with the first.
    mLog.failInitAt = 1;
    auto list = makeList({{kCustomKind}, {kCustomKind}, {kCustomKind}}, 1);
    uEffect effect;
    effect.setup(list.get(), ~0u, ~0u);

    EXPECT_FALSE(effect.generatorsBuilt());
    EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorBits, uBaseEffect::kErrorSetup);
    EXPECT_EQ(effect.mpManagerTop, nullptr);
    // The third element is never created; both created are deleted.
    EXPECT_EQ(mLog.of(RecordedCall::Init).size(), 2u);
    EXPECT_EQ(mLog.of(RecordedCall::Destroy).size(), 2u);
}

TEST_F(EffectGeneratorsTest, RestartRepeatsEveryDrawFromTheSeeds) {
    // Two joints give two slots, so that one of them can be switched off below while the other
    // stays active.
    auto list = makeList({{kCustomKind, 0, 0, 1, 1, 100}, {kCustomKind, 0, 1, 1, 1, 2000}}, 2);
    uEffect effect;
    effect.setup(list.get(), ~0u, ~0u);
    ASSERT_TRUE(effect.generatorsBuilt());
    const auto starts = mLog.of(RecordedCall::Start);
    ASSERT_EQ(starts.size(), 2u);
    // The seeds differ, so the draws do.
    EXPECT_NE(starts[0].draws, starts[1].draws);

    // A few frames' worth of draws later.
    for (cParticleManager* m : managers(effect))
        m->mCounterA += 9;
    // Advances the slots' counters as well, then deactivates one slot and zeroes both move counts,
    // so that a restart which forgot any of these would be caught.
    for (u32 i = 0; i < effect.mJointNum; ++i)
        effect.jointSlot(i)->mCounter += 5;
    effect.jointSlot(1)->mFlagsA &= ~EffectJointSlot::kActive;
    effect.mJointMoveNum = 0;
    effect.mGeneratorMoveNum = 0;

    effect.restart();
    const auto restarts = mLog.of(RecordedCall::Restart);
    ASSERT_EQ(restarts.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(restarts[i].elementIndex, starts[i].elementIndex);
        // Equal draws show that the counters went back to the seeds and did not carry on from the
        // advanced values.
        EXPECT_EQ(restarts[i].draws, starts[i].draws) << i;
    }
    for (u32 i = 0; i < effect.mJointNum; ++i) {
        const EffectJointSlot* slot = effect.jointSlot(i);
        EXPECT_EQ(slot->mCounter, slot->mSeed) << i;
        EXPECT_NE(slot->mFlagsA & EffectJointSlot::kActive, 0u) << i;
        EXPECT_EQ(slot->timerState(), EffectJointSlot::kTimerNotStarted) << i;
    }
    EXPECT_EQ(effect.mJointMoveNum, 2u);
    EXPECT_EQ(effect.mGeneratorMoveNum, 2u);
    // Restarted in place.
    EXPECT_EQ(mLog.of(RecordedCall::Init).size(), 2u);
    EXPECT_TRUE(effect.generatorsBuilt());
}

TEST_F(EffectGeneratorsTest, SchedulerModeBuildsAtTheNextMove) {
    auto list = makeList({{kCustomKind}}, 1);
    uEffect effect;
    effect.setFlag(uBaseEffect::kModeScheduler, true);
    effect.setup(list.get(), ~0u, ~0u);
    EXPECT_FALSE(effect.generatorsBuilt());
    // In scheduler mode setup must not touch a manager at all, so even an init that was undone
    // again would fail this.
    EXPECT_TRUE(mLog.calls.empty());

    effect.move();
    EXPECT_TRUE(effect.generatorsBuilt());
    EXPECT_EQ(mLog.of(RecordedCall::Init).size(), 1u);

    // A new list destroys the old managers first.
    effect.setup(nullptr, ~0u, ~0u);
    EXPECT_EQ(mLog.of(RecordedCall::Destroy).size(), 1u);
    EXPECT_EQ(effect.mpManagerTop, nullptr);
}

} // namespace
