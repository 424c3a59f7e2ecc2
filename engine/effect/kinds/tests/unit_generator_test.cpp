// The unit generator: an effect whose particles are child effects of the same list. What a frame's
// children get (their fractions, seeds, counters, the owner's settings and placement), when the
// generator lives on, and where the children go in the unit manager.
#include "engine/effect/kinds/unit_generator.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include "engine/app/unit/unit_ref.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/resource/effect_strip.h"

#include <gtest/gtest.h>

namespace unit_generator_test {

using namespace effect_unit_test;

// Fields of the unit-generator block (a common block).
constexpr u32 kUnitFlags = 8;
// The generator's record is an ordinary common block with extra fields, so unitList fills it by
// raw byte offset. A wrong offset here would overwrite a neighbouring field instead of failing to
// compile.
constexpr u32 kUnitRelation = 48; // bits 0-3
constexpr u32 kUnitCount = 72;    // u16
constexpr u32 kUnitPeriods = 76;  // u16
constexpr u32 kUnitPeriodLength = 80;
constexpr u32 kUnitTagFlags = 122; // bit 0 seeds by generation
constexpr u32 kFlagFinishAtOnce = 1u << 0;
constexpr u32 kFlagWaitAndEmit = 1u << 1;
constexpr u32 kFlagIgnoreQuality = 1u << 2;
constexpr u32 kPeriodic = 2;
// kStopping and kFinishAtOnce are bits of the generator's mState. The kFlag constants above are
// bits of the block's flag word, so the two sets must not be mixed.
constexpr u32 kStopping = 1u << 31;
constexpr u32 kFinishAtOnce = 1u << 29;

// The settings a test may vary. Tests override them with designated initializers, which must
// follow the declaration order, so a new field has to go where existing calls still compile. The
// defaults give three children in one emission, seeded from 100, with no axis relation and no
// joint.
struct UnitListShape {
    u32 emissionType = kPeriodic;
    u16 count = 3;
    s32 seed = 100;
    u32 flags = kFlagIgnoreQuality;
    u8 tagFlags = 0;
    u32 relation = uBaseEffect::kAxisNone;
    // A strip the list cannot load makes the generator's record unusable.
    const char* strip = nullptr;
    u32 moveType = 0;
    // The generator's joint: its rotation, offset, joint number and word 0 (bits 8-11 the order).
    Vector4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 offset{};
    u32 jointNo = 0xFFFFFFFFu;
    u32 jointWord0 = 0;
};

// With the default arguments this is a neutral joint: identity rotations, no offset and no joint
// number. The random scales are set to 1 because a zero there would differ from that neutral
// state.
u32 addJointBlock(EflBuilder& b, const Vector4& rotation = {0.0f, 0.0f, 0.0f, 1.0f},
                  const Vector3& offset = {}, u32 jointNo = 0xFFFFFFFFu, u32 word0 = 0) {
    const u32 block = b.addBlock(kJointBlockBytes);
    for (u32 a = 0; a < 3; ++a)
        b.f32At(block, JointBlock::kRandomScale + 8 * a, 1.0f);
    b.u32At(block, JointBlock::kWord0, word0);
    b.u32At(block, JointBlock::kPrimaryJointNo, jointNo)
        .u32At(block, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu);
    const f32 q[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    for (u32 k = 0; k < 4; ++k)
        b.f32At(block, JointBlock::kPrimaryRotation + 4 * k, q[k]);
    b.f32At(block, JointBlock::kPrimaryOffset, offset.x)
        .f32At(block, JointBlock::kPrimaryOffset + 4, offset.y)
        .f32At(block, JointBlock::kPrimaryOffset + 8, offset.z);
    // The secondary rotation needs w = 1 to be an identity quaternion.
    b.f32At(block, JointBlock::kSecondaryRotation + 12, 1.0f);
    return block;
}

// One recorded element on one joint, run by a unit generator that emits `count` children in one
// frame and then stops.
EflImage unitList(const UnitListShape& s) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f).flags(s.emissionType, s.moveType);
    // The recorded element keeps a neutral joint. The joint values from the shape go to the
    // generator's own block further down, so whatever a child shows of them came through the
    // generator.
    b.joint(0, addJointBlock(b));
    const u32 element = b.addCommonBlock();
    b.u32At(element, 0, 1).u32At(element, 4, 1).u8At(element, CommonBlock::kSeedCount, 1);
    b.element(0, {{element, 0}, {0, kRecordedKind}, {}, {}});

    const u32 unit = b.addCommonBlock();
    b.u32At(unit, kUnitFlags, s.flags).u8At(unit, CommonBlock::kSeedCount, 1);
    b.u32At(unit, CommonBlock::kSeeds, static_cast<u32>(s.seed));
    // One period of length 1 puts the whole count into the first frame and ends the schedule
    // there, which is why one frame is enough for the tests to see all the children.
    b.u16At(unit, kUnitCount, s.count).u16At(unit, kUnitPeriods, 1).u16At(unit, kUnitPeriodLength, 1);
    b.u32At(unit, kUnitRelation, s.relation).u8At(unit, kUnitTagFlags, s.tagFlags);
    if (s.strip != nullptr)
        b.offsetName(unit, CommonBlock::kStripName, 200, s.strip);
    b.unitBlocks(unit, b.addDrawBlock(), addJointBlock(b, s.rotation, s.offset, s.jointNo, s.jointWord0));
    return b.build();
}

class UnitGeneratorTest : public EffectUnitFixture {
protected:
    rEffectList* unitListOf(const UnitListShape& shape) {
        const std::string name = "fx\\units" + std::to_string(mLists.size());
        mLists.emplace_back(
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), unitList(shape).bytes));
        return mLists.back().as<rEffectList>();
    }
    // Returns null when the build left no manager or when the top manager is of another kind.
    // Tests that dereference the result directly rely on a successful build in unit generator
    // mode.
    static cEffectUnitGenerator* generatorOf(const uEffect& effect) {
        return effect.mpManagerTop != nullptr ? effect.mpManagerTop->asUnitGenerator() : nullptr;
    }
    // A snapshot of raw pointers in line order. The cast holds because these tests put nothing but
    // effects on the lines. The pointers must not be used after a reset or once a killed child has
    // been deleted.
    std::vector<uEffect*> line(u32 index) {
        std::vector<uEffect*> out;
        for (cUnit* u = mUnits->getLine(index).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<uEffect*>(u));
        return out;
    }
    // One full frame in pass order. Children are created in the owner's late move, so the same
    // lateMove pass can go on to reach them on a later line.
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    // The passes up to the owner's late move: its children exist but have not run.
    void frameUpTo(uEffect& owner) {
        mUnits->move();
        mUnits->prepareDraw();
        // Calling the owner directly keeps the pass away from the new children, so a test reads
        // the values they were given at creation and not those left by a first step.
        owner.lateMove();
    }
};

TEST_F(UnitGeneratorTest, AListInUnitGeneratorModeBuildsOneGeneratorUnlessTheModeIsOff) {
    const struct {
        const char* name;
        bool invalidMode;
        bool generator;
    } cases[] = {{"unit generator", false, true}, {"UGInvalidMode", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This effect is built by hand instead of through addEffect, because the mode flag has to
        // be set before setup, which builds the generators according to it.
        auto* effect = new uEffect();
        ASSERT_TRUE(mUnits->add(1, effect));
        effect->setFlag(uBaseEffect::kModeUGInvalid, c.invalidMode);
        effect->setup(unitListOf({}), 0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_TRUE(effect->generatorsBuilt());
        EXPECT_EQ(effect->hasFlag(uBaseEffect::kModeUnitGenerator), c.generator);
        EXPECT_EQ(generatorOf(*effect) != nullptr, c.generator);
        EXPECT_EQ(effect->mGeneratorNum, 1u);
        // Clearing the log after setup leaves just this frame's calls, so the Update count equals
        // the number of effects that played the element: three children, or the effect itself.
        mLog.calls.clear();
        frameAll();
        // The element plays itself, or in each of the generator's children, which run at once.
        EXPECT_EQ(calls(RecordedCall::Update).size(), c.generator ? 3u : 1u);
        EXPECT_EQ(line(2).size(), c.generator ? 3u : 0u);
        mUnits->reset();
    }
}

TEST_F(UnitGeneratorTest, AnUnusableGeneratorRecordFailsTheBuild) {
    auto* effect = new uEffect();
    ASSERT_TRUE(mUnits->add(1, effect));
    effect->setup(unitListOf({.strip = "fx\\no_such_strip"}), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // A failed build must be plain to callers: no generators reported, no manager left behind and
    // the setup error bit raised.
    EXPECT_FALSE(effect->generatorsBuilt());
    EXPECT_EQ(effect->mpManagerTop, nullptr);
    EXPECT_NE(effect->mEffectFlags & uBaseEffect::kErrorSetup, 0u);
}

TEST_F(UnitGeneratorTest, AFramesChildrenGetFractionsSeedsAndCountersInOrder) {
    // Seeds start from the list's 100. Counting created children gives 100, 101 and 102. Counting
    // generations gives 100 three times, since the three children belong to the same first
    // emission.
    const struct {
        const char* name;
        u8 tagFlags;
        s32 seeds[3];
    } cases[] = {{"seeded by the created count", 0, {100, 101, 102}},
                 {"seeded by the generation count", 1, {100, 100, 100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uEffect* owner = addEffect(unitListOf({.tagFlags = c.tagFlags}), 1);
        frameUpTo(*owner);
        const std::vector<uEffect*> children = line(2);
        ASSERT_EQ(children.size(), 3u);
        // The fraction is index / count, so with three children it runs 0, 1/3, 2/3 and does not
        // reach 1.
        const f32 fractions[3] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const uEffect& child = *children[i];
            EXPECT_FLOAT_EQ(child.mSpawnValue, fractions[i]);
            EXPECT_EQ(child.mSpawnTag, c.seeds[i]);
            // The random counter advances per child in both cases, 100 to 102, so children that
            // share a seed still differ in this value.
            EXPECT_EQ(child.mSpawnRandomCounter, 100u + i);
            EXPECT_EQ(child.mpLinkedEffect, owner);
            EXPECT_EQ(child.mChainLevel, 1u);
            // The child plays the same list as its owner, so the generator mode has to be off in
            // it. Otherwise it would build a generator of its own and emit children instead of
            // playing the element.
            EXPECT_FALSE(child.hasFlag(uBaseEffect::kModeUnitGenerator));
            EXPECT_NE(child.followRecord(), nullptr);
            EXPECT_EQ(child.mpEffectList, owner->mpEffectList);
        }
        const cEffectUnitGenerator* generator = generatorOf(*owner);
        // The two counters measure different things: three children made, in one emission.
        EXPECT_EQ(generator->mEmittedCount, 3u);
        EXPECT_EQ(generator->mEmitFrameCount, 1u);
        mUnits->reset();
    }
}

// All cases keep the default count of 3, so the single shot case shows that this type ignores the
// count.
TEST_F(UnitGeneratorTest, TheEmissionTypeChoosesTheSchedule) {
    const struct {
        const char* name;
        u32 emissionType;
        size_t children;
    } cases[] = {
        {"single shot: one child", 1, 1}, {"periodic: the count", kPeriodic, 3}, {"type 3: periodic", 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uEffect* owner = addEffect(unitListOf({.emissionType = c.emissionType}), 1);
        frameUpTo(*owner);
        EXPECT_EQ(line(2).size(), c.children);
        mUnits->reset();
    }
}

TEST_F(UnitGeneratorTest, AChildTakesTheOwnersSettings) {
    uEffect* owner = addEffect(unitListOf({.count = 1}), 1);
    // The settings are changed after the build and before the frame, because the children copy
    // them when they are emitted. A change made later would not show in this child.
    owner->mDeltaTimeCoef = 0.5f;
    // The w of 9 is a marker: the child must end up with 0 there, so the scale is taken as x, y
    // and z and not as a whole vector.
    owner->mScale = {2.0f, 3.0f, 4.0f, 9.0f};
    owner->mParticleScale = 1.5f;
    owner->mParticle3DScale = {1.0f, 2.0f, 3.0f, 0.0f};
    owner->mChildLifeFrame = 40;
    owner->mChildWaitFrame = 7;
    owner->setParticleVolume(1);
    owner->setFilterVolume(2);
    owner->setLifeFrameVolume(3);
    owner->setFlag(uBaseEffect::kModeTextureOmit, true);
    owner->setDrawView(0x5);
    owner->mKillNo = 12;
    owner->mGroupFlag = 0x31;
    frameUpTo(*owner);
    ASSERT_EQ(line(2).size(), 1u);
    const uEffect& child = *line(2)[0];
    EXPECT_EQ(child.mDeltaTimeCoef, 0.5f);
    EXPECT_EQ(child.mScale.y, 3.0f);
    EXPECT_EQ(child.mScale.w, 0.0f);
    EXPECT_EQ(child.mParticleScale, 1.5f);
    EXPECT_EQ(child.mParticle3DScale.z, 3.0f);
    // The owner holds separate values for its children, and they arrive under the child's ordinary
    // names: mChildLifeFrame becomes mLifeFrame and also the starting mLifeCount, and
    // mChildWaitFrame becomes mWaitFrame.
    EXPECT_EQ(child.mLifeFrame, 40u);
    EXPECT_EQ(child.mLifeCount, 40u);
    EXPECT_EQ(child.mWaitFrame, 7u);
    EXPECT_EQ(child.getParticleVolume(), 1u);
    EXPECT_EQ(child.getFilterVolume(), 2u);
    EXPECT_EQ(child.getLifeFrameVolume(), 3u);
    EXPECT_TRUE(child.isTextureOmitMode());
    EXPECT_EQ(child.getDrawView(), 0x5u);
    EXPECT_EQ(child.mKillNo, 12u);
    EXPECT_EQ(child.mGroupFlag, 0x31u);
}

TEST_F(UnitGeneratorTest, TheChildsLoopFrameIsTheOwnersLeftStepsOnlyWithin1To600) {
    // The child's loop frame is the owner's mChildLoopFrame plus the steps left after the current
    // one, steps - step - 1. For 599 with two steps at step 0 that is 599 + 1 = 600, still
    // accepted. For 600 it is 601, so the child keeps its default of 1.
    const struct {
        u16 childLoop, steps, step;
        u16 want;
    } cases[] = {
        {0, 1, 0, 1},                     // 0 at the last step: unchanged
        {5, 1, 0, 5},                     // the owner's value at the last step
        {0, 3, 0, 2},                     // two steps still to run this frame
        {599, 2, 0, 600}, {600, 2, 0, 1}, // 601: unchanged
        {0, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.childLoop << " " << c.steps << " " << c.step);
        uEffect* owner = addEffect(unitListOf({.count = 1}), 1);
        owner->mChildLoopFrame = c.childLoop;
        owner->mStepCount = c.steps;
        owner->mStepIndex = c.step;
        // update() is called directly so that it reads the step fields exactly as set above,
        // without running a whole frame.
        ASSERT_TRUE(generatorOf(*owner)->update());
        ASSERT_EQ(line(2).size(), 1u);
        EXPECT_EQ(line(2)[0]->mLoopFrame, c.want);
        mUnits->reset();
    }
}

TEST_F(UnitGeneratorTest, ChildrenArePlacedAtTheOwnerByTheRelationType) {
    const struct {
        u32 relation;
        u32 axis;
    } cases[] = {{uBaseEffect::kAxisNone, uBaseEffect::kAxisNone}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relation);
        uEffect* owner = addEffect(unitListOf({.count = 1, .relation = c.relation}), 1);
        // The direction is +Z, which differs from the child's +Y axis, so a missing turn would
        // show in the matrix check below.
        owner->placeAtWithDir({0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 0.0f}, 0, 0);
        frameUpTo(*owner);
        ASSERT_EQ(line(2).size(), 1u);
        const uEffect& child = *line(2)[0];
        EXPECT_EQ(child.getAxisType(), c.axis);
        EXPECT_EQ(child.mpParent, nullptr);
        EXPECT_FLOAT_EQ(child.mPos.x, 1.0f);
        EXPECT_FLOAT_EQ(child.mPos.z, 3.0f);
        if (c.axis != uBaseEffect::kAxisNone) {
            // The owner's direction, with the child's own axis turned onto it: +Y onto +Z.
            EXPECT_FLOAT_EQ(child.mDir.z, 1.0f);
            // Row 1 holds where +Y ends up, and a z of 1 there means it points along +Z. The turn
            // is computed, hence the tolerance.
            EXPECT_NEAR(child.mBaseMatrix.m[1][2], 1.0f, 1e-5f);
        }
        mUnits->reset();
    }
}

TEST_F(UnitGeneratorTest, ChildrenTakeTheJointsRotationAndOrderAndFollowTheParentWhenTheListAttaches) {
    // A quarter turn about z, Euler order 2, offset 3 up, on joint 5 of the parent.
    const Vector4 quarter{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    // The order sits in bits 8-11 of the joint's word 0, so 2u << 8 must come out as an mOrder of
    // 2.
    const UnitListShape shape{.count = 1,
                              .rotation = quarter,
                              .offset = {0.0f, 3.0f, 0.0f, 0.0f},
                              .jointNo = 5,
                              .jointWord0 = 2u << 8};
    uCoord parent;
    // The parent is a local that is not added to the unit manager, so its matrices are brought up
    // to date by hand, local before world.
    parent.mPos = {10.0f, 0.0f, 0.0f, 0.0f};
    parent.updateLocalMatrix();
    parent.updateWorldMatrix();
    rEffectStrip strip;
    const struct {
        const char* name;
        bool withParent;
        bool attaches; // the list names a strip
        u32 relation;
    } cases[] = {{"in the world", false, false, uBaseEffect::kAxisNone},
                 {"a parent, the list attaches nothing", true, false, uBaseEffect::kAxisNone},
                 {"attached by rotation", true, true, uBaseEffect::kAxisNone},
                 {"attached by direction", true, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitListShape s = shape;
        s.relation = c.relation;
        uEffect* owner = addEffect(unitListOf(s), 1);
        // The owner is attached with joint number -1, while the generator's joint names 5. The
        // mParentNo check below can therefore tell which of the two the child took.
        if (c.withParent)
            owner->placeAtParent({0.0f, 0.0f, 0.0f, 1.0f}, &parent, -1, {1.0f, 0.0f, 0.0f, 0.0f}, 0);
        cEffectUnitGenerator* generator = generatorOf(*owner);
        if (c.attaches)
            generator->mpElementInfo->mpStrip = &strip; // held by the test, not by the list
        frameUpTo(*owner);
        // Taken back before the first assertion that could leave the test, because the list
        // outlives this local strip and would keep a dangling pointer.
        generator->mpElementInfo->mpStrip = nullptr;
        ASSERT_EQ(line(2).size(), 1u);
        const uEffect& child = *line(2)[0];
        EXPECT_EQ(child.mOrder, 2u);
        EXPECT_EQ(child.getAxisType(), c.relation);
        // A parent on the owner is not enough for attaching: in the second case the list names no
        // strip, so the child is left in the world at the owner's position.
        if (c.attaches) {
            EXPECT_EQ(child.mpParent, &parent);
            EXPECT_EQ(child.mParentNo, 5);
            EXPECT_FLOAT_EQ(child.mOfs.y, 3.0f);
        } else {
            EXPECT_EQ(child.mpParent, nullptr);
            EXPECT_FLOAT_EQ(child.mPos.x, owner->mPos.x);
        }
        // With relation 2 the child is oriented by a direction, so its quaternion is compared just
        // for the cases without an axis.
        if (c.relation == uBaseEffect::kAxisNone) {
            EXPECT_FLOAT_EQ(child.mQuat.z, quarter.z);
            EXPECT_FLOAT_EQ(child.mQuat.w, quarter.w);
        }
        mUnits->reset();
    }
}

TEST_F(UnitGeneratorTest, AChildFollowsTheRecordTheGeneratorStartsAtItsJoint) {
    uEffect* owner = addEffect(unitListOf({.count = 1}), 1);
    owner->placeAt({0.0f, 0.0f, 0.0f, 1.0f}, {4.0f, -1.0f, 2.0f, 0.0f}, 0);
    // The first frame emits the child and starts its record at the joint. The second one steps the
    // record again, so the position checks cover a running record and not just a fresh one.
    frameAll();
    frameAll();
    ASSERT_EQ(line(2).size(), 1u);
    const uEffect& child = *line(2)[0];
    ASSERT_NE(child.followRecord(), nullptr);
    EXPECT_TRUE(child.hasFlag(uBaseEffect::kModeFollowRunning));
    EXPECT_FLOAT_EQ(child.mPos.x, 4.0f);
    EXPECT_FLOAT_EQ(child.mPos.y, -1.0f);
    EXPECT_FLOAT_EQ(child.mPos.z, 2.0f);

    // A record whose motion block died ends at the next step.
    ParticleRecord& record = *child.followRecord();
    auto* block = static_cast<VertexBlockHeader*>(child.followVertexBlock());
    block->setState(VertexBlockHeader::kDead);
    generatorOf(*owner)->stepFollowRecord(record, block);
    // Bit 0 of the frame flags marks a record that has ended.
    EXPECT_NE(record.mFrameFlags & 1u, 0u);
}

TEST_F(UnitGeneratorTest, TheGeneratorLivesWhileAChildCountsAndTheChildrenEndWithIt) {
    uEffect* owner = addEffect(unitListOf({.count = 2}), 1);
    frameAll();
    std::vector<uEffect*> children = line(2);
    ASSERT_EQ(children.size(), 2u);
    // Emission ended in the first frame; the children keep the generator going.
    for (u32 f = 0; f < 4; ++f)
        frameAll();
    // The schedule is over, yet the owner must stay alive while mLinkedChildCount is above zero.
    // Each child that ends takes one away, so the owner survives the first kill below and ends
    // after the second.
    EXPECT_NE(generatorOf(*owner)->mState & kStopping, 0u);
    EXPECT_EQ(owner->mLinkedChildCount, 2u);
    EXPECT_EQ(owner->getBeFlag(), cUnit::kBeAlive);

    children[0]->kill();
    frameAll();
    EXPECT_EQ(owner->getBeFlag(), cUnit::kBeAlive);
    children[1]->kill();
    frameAll();
    EXPECT_TRUE(ended(*owner));

    // A second owner whose children live: killed, its children end with it and are deleted.
    uEffect* second = addEffect(unitListOf({.count = 2}), 1);
    frameAll();
    // The refs become null when a unit is deleted, which raw pointers cannot show. The filter on
    // mpLinkedEffect leaves out children of the first owner that may still be on the line.
    std::vector<UnitRef> refs;
    for (uEffect* c : line(2))
        if (c->mpLinkedEffect == second)
            refs.emplace_back(c);
    ASSERT_EQ(refs.size(), 2u);
    second->kill();
    frameAll();
    // Ending and deletion are separate steps: one frame after the kill the children still exist
    // but are no longer alive, and after two more frames they are gone.
    for (const UnitRef& r : refs) {
        ASSERT_NE(r.get(), nullptr);
        EXPECT_FALSE(r.get()->isAlive());
    }
    frameAll();
    frameAll();
    for (const UnitRef& r : refs)
        EXPECT_EQ(r.get(), nullptr);
}

TEST_F(UnitGeneratorTest, ChildrenOfAnOwnerOnTheLastLineGoThereAndNoneLeakWithoutAUnitManager) {
    // There is no line after the last, so the children are appended behind the owner on its own
    // line, which gives three units there.
    uEffect* owner = addEffect(unitListOf({.count = 2}), kLines - 1);
    frameUpTo(*owner);
    const std::vector<uEffect*> last = line(kLines - 1);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0], owner);
    EXPECT_EQ(last[1]->mpLinkedEffect, owner);
    EXPECT_EQ(last[2]->mpLinkedEffect, owner);

    // Nowhere to add them: none is made, none counted (ASan sees no leak).
    uEffect lone;
    lone.setup(unitListOf({.count = 2}), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The instance pointer is put back straight after the call. The check in between is an EXPECT,
    // which does not return, so a failure cannot leave the manager pointer null for the teardown.
    sUnit* saved = sUnit::mpInstance;
    sUnit::mpInstance = nullptr;
    EXPECT_TRUE(generatorOf(lone)->update());
    sUnit::mpInstance = saved;
    EXPECT_EQ(generatorOf(lone)->mEmittedCount, 0u);
    // The emission is counted although no child was made, so the schedule moves on instead of
    // trying the same emission again.
    EXPECT_EQ(generatorOf(lone)->mEmitFrameCount, 1u);
}

TEST_F(UnitGeneratorTest, AMoveTypeWithoutAVertexBlockStepsOnlyTheRecord) {
    // Types 9 and up have no vertex block: the child keeps no bytes for one after its record.
    uEffect* owner = addEffect(unitListOf({.count = 1, .moveType = 9}), 1);
    owner->placeAt({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 7.0f, 0.0f, 0.0f}, 0);
    for (u32 f = 0; f < 3; ++f)
        frameAll();
    ASSERT_EQ(line(2).size(), 1u);
    const uEffect& child = *line(2)[0];
    ASSERT_NE(child.followRecord(), nullptr);
    // Bit 0 clear after three frames shows that the missing vertex block is not taken for a dead
    // one, which would have ended the record.
    EXPECT_EQ(child.followRecord()->mFrameFlags & 1u, 0u);
    EXPECT_TRUE(child.hasFlag(uBaseEffect::kModeFollowRunning));
    EXPECT_FLOAT_EQ(child.mPos.y, 7.0f);
}

TEST_F(UnitGeneratorTest, ADepthLimitedOwnerEmitsNothing) {
    (*mEffect)->mChildUnitLevel = 1;
    uEffect* owner = addEffect(unitListOf({}), 1);
    // The owner already stands at the limit of 1, and a child would be one level deeper. update()
    // still returns true, but unlike the case without a unit manager the emission is not counted.
    owner->mChainLevel = 1;
    EXPECT_TRUE(generatorOf(*owner)->update());
    EXPECT_TRUE(line(2).empty());
    EXPECT_EQ(generatorOf(*owner)->mEmitFrameCount, 0u);
}

// Finishing at once needs both the block's flag and an immediate stop. Wait-and-emit needs the
// opposite, a stop that is not immediate: it then goes to state 6 without the stopping bit. The
// remaining combinations stop normally in state 5.
TEST_F(UnitGeneratorTest, AStopFinishesAtOnceOrWaitsByTheBlocksFlags) {
    const struct {
        u32 flags;
        bool immediate;
        bool stopping;
        bool finishAtOnce;
        u8 emitState;
    } cases[] = {
        {0, true, true, false, 5},
        {kFlagFinishAtOnce, true, true, true, 5},
        {kFlagFinishAtOnce, false, true, false, 5},
        {kFlagWaitAndEmit, false, false, false, 6},
        {kFlagWaitAndEmit, true, true, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.immediate);
        // Giving flags replaces the shape's default, so the ignore-quality bit has to be added
        // back here.
        uEffect* owner = addEffect(unitListOf({.flags = c.flags | kFlagIgnoreQuality}), 1);
        cEffectUnitGenerator& generator = *generatorOf(*owner);
        generator.stop(c.immediate);
        EXPECT_EQ((generator.mState & kStopping) != 0, c.stopping);
        EXPECT_EQ((generator.mState & kFinishAtOnce) != 0, c.finishAtOnce);
        EXPECT_EQ(generator.mEmitState, c.emitState);
        mUnits->reset();
    }

    // Waiting to emit again, the generator lives on and emits after the wait.
    uEffect* owner = addEffect(unitListOf({.count = 1, .flags = kFlagWaitAndEmit | kFlagIgnoreQuality}), 1);
    frameAll();
    ASSERT_EQ(line(2).size(), 1u);
    // Without the wait flag, losing its last child would end an owner whose schedule is over. Here
    // the owner must survive that and emit anew.
    line(2)[0]->kill();
    for (u32 f = 0; f < 3; ++f)
        frameAll();
    EXPECT_EQ(owner->getBeFlag(), cUnit::kBeAlive);
    // At least 2, since the three frames may leave time for more than one further emission.
    EXPECT_GE(generatorOf(*owner)->mEmitFrameCount, 2u);
}

} // namespace unit_generator_test
