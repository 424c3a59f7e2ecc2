#include "engine/model/tinychain/tiny_chain.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using StepChain = uCnsTinyChain;

// A main system for the frame clock; the one before it (usually none) comes back afterwards.
class TinyChainStepClock : public ::testing::Test {
protected:
    TinyChainStepClock()
        : mSavedMain(sMain::spInstance), mSavedServices(&mainServices()), mMain(std::make_unique<sMain>()) {}
    ~TinyChainStepClock() override {
        mMain.reset();
        sMain::spInstance = mSavedMain;
        if (&mainServices() != mSavedServices)
            setMainServices(mSavedServices);
    }
    sMain& main() { return *mMain; }

    // One frame of the unit: its move clears mStepped, the first joint applied steps.
    static void frame(StepChain& unit) {
        unit.mStepped = 0;
        unit.step(nullptr, nullptr);
    }

private:
    sMain* mSavedMain;
    MainServices* mSavedServices;
    std::unique_ptr<sMain> mMain;
};

constexpr f32 kDefaultStep = 0.016666f;

// With 60 frames a second and a delta of one frame the accumulator gains 1/60 s, a little more
// than one sub-step, so each frame runs one and the remainder creeps up until a second one fits.
TEST_F(TinyChainStepClock, TheDefaultsRunOneSubStepAFrameAndCarryTheRemainder) {
    StepChain unit;
    const double gain = static_cast<double>(1.0f / 60.0f) - static_cast<double>(kDefaultStep);
    for (u32 n = 1; n <= 20; ++n) {
        frame(unit);
        ASSERT_EQ(unit.mStepped, 1);
        EXPECT_EQ(unit.mSubStepCount, 1u) << "frame " << n;
        EXPECT_EQ(unit.mSubStepTime, kDefaultStep);
        EXPECT_EQ(unit.mPrevSubStepTime, kDefaultStep);
        EXPECT_NEAR(unit.mTimeAccum, n * gain, 5e-8) << "frame " << n;
    }

    // Once the remainder has nearly reached a sub-step, the next frame runs two.
    unit.mTimeAccum = 0.0166655f;
    frame(unit);
    EXPECT_EQ(unit.mSubStepCount, 2u);
    EXPECT_NEAR(unit.mTimeAccum, 0.0166655 + static_cast<double>(1.0f / 60.0f) - 2.0 * kDefaultStep, 1e-8);
}

TEST_F(TinyChainStepClock, TheFrameClockDecidesTheSubSteps) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        const char* name;
        u32 attr;
        f32 stepTime;
        u32 stabilize;
        f32 startAccum;
        f32 deltaFrames;
        u32 subSteps; // 0: the frame runs none
        f32 subStepTime;
        double accumAfter;
        u32 stabilizeAfter;
    } cases[] = {
        // 0.1 s of delta is cut to 0.05 s: nothing else is added.
        {"a long frame adds exactly 0.05 s", 0, 1.0f, 0, 0.0f, 6.0f, 0, 0.0f, 0.05f, 0},
        {"a long frame runs three sub-steps", 0, kDefaultStep, 0, 0.0f, 6.0f, 3, kDefaultStep,
         static_cast<double>(0.05f) - 3.0 * kDefaultStep, 0},
        {"a tiny delta waits for a whole sub-step", 0, kDefaultStep, 0, 0.0f, 0.006f, 0, 0.0f,
         static_cast<double>(0.006f / 60.0f), 0},
        {"bit 0x10 steps a tiny delta at once", StepChain::kAttrStepAnyTime, kDefaultStep, 0, 0.0f, 0.006f, 1,
         0.006f / 60.0f, 0.0, 0},
        {"bit 0x10 steps what it has, then whole sub-steps", StepChain::kAttrStepAnyTime, kDefaultStep, 0,
         0.02f, 1.0f, 2, kDefaultStep, static_cast<double>(0.02f + 1.0f / 60.0f) - 2.0 * kDefaultStep, 0},
        {"stabilising runs its count at once and empties the accumulator", 0, kDefaultStep, 30, 0.004f, 1.0f,
         30, kDefaultStep, 0.0, 0},
        {"stabilising ignores a long step time", 0, 1.0f, 3, 0.0f, 1.0f, 3, 1.0f, 0.0, 0},
        // No sub-step can consume time: the frame is passed over and nothing accumulates.
        {"a zero step time", 0, 0.0f, 0, 0.01f, 1.0f, 0, 0.0f, 0.01f, 0},
        {"a zero step time with bit 0x10", StepChain::kAttrStepAnyTime, 0.0f, 0, 0.01f, 1.0f, 0, 0.0f, 0.01f,
         0},
        {"a negative step time keeps a stabilising request", 0, -0.01f, 5, 0.0f, 1.0f, 0, 0.0f, 0.0, 5},
        {"a NaN step time", StepChain::kAttrStepAnyTime, nan, 2, 0.01f, 1.0f, 0, 0.0f, 0.01f, 2},
        // Subtracting it would leave the accumulator as it was: the frame ends with one.
        {"a sub-step too short to count", 0, 1e-12f, 0, 0.0f, 1.0f, 1, 1e-12f, 0.0, 0},
        {"a negative delta adds nothing", 0, kDefaultStep, 0, 0.01f, -3.0f, 0, 0.0f, 0.01f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepChain unit;
        unit.mAttr = c.attr;
        unit.mStepTime = c.stepTime;
        unit.mStabilizeNum = c.stabilize;
        unit.mTimeAccum = c.startAccum;
        main().mDeltaTime = c.deltaFrames;
        main().mFps = 60.0f;
        // mSubStepCount keeps its value through a frame without a sub-step.
        unit.mSubStepCount = 99;
        frame(unit);
        EXPECT_EQ(unit.mStepped, 1);
        if (c.subSteps == 0) {
            EXPECT_EQ(unit.mSubStepCount, 99u);
            EXPECT_EQ(unit.mPrevSubStepTime, 1.0f) << "no sub-step ran";
        } else {
            EXPECT_EQ(unit.mSubStepCount, c.subSteps);
            EXPECT_FLOAT_EQ(unit.mSubStepTime, c.subStepTime) << "the last sub-step";
        }
        EXPECT_NEAR(unit.mTimeAccum, c.accumAfter, 1e-8);
        EXPECT_GE(unit.mTimeAccum, 0.0f);
        EXPECT_EQ(unit.mStabilizeNum, c.stabilizeAfter);
    }
}

TEST_F(TinyChainStepClock, AZeroStepTimeNeverAccumulates) {
    StepChain unit;
    unit.mStepTime = 0.0f;
    main().mDeltaTime = 100.0f;
    for (u32 n = 0; n < 50; ++n)
        frame(unit);
    EXPECT_EQ(unit.mTimeAccum, 0.0f);
    // A valid step time again: the chain goes on from an empty accumulator.
    unit.mStepTime = kDefaultStep;
    main().mDeltaTime = 1.0f;
    frame(unit);
    EXPECT_EQ(unit.mSubStepCount, 1u);
    EXPECT_NEAR(unit.mTimeAccum, static_cast<double>(1.0f / 60.0f) - kDefaultStep, 1e-9);
}

// Without a main system the stand-in's delta of one frame counts at 60 frames a second.
TEST(TinyChainStepClockStandIn, WithoutAMainSystemAFrameIsOneSixtieth) {
    ASSERT_EQ(sMain::spInstance, nullptr);
    StepChain unit;
    unit.step(nullptr, nullptr);
    EXPECT_EQ(unit.mSubStepCount, 1u);
    EXPECT_NEAR(unit.mTimeAccum, static_cast<double>(1.0f / 60.0f) - kDefaultStep, 1e-9);
}

// ---- winds ----

TEST(TinyChainLocalWind, OnlyFiveWindsCountAndACycleWalksTheSineTable) {
    StepChain unit;
    for (u32 i = 0; i < StepChain::kMaxWinds; ++i)
        unit.mWindAmp[i] = {static_cast<f32>(1u << i), 0.0f, 0.0f, 0.0f};
    const struct {
        u32 windNum;
        f32 x;
    } sums[] = {{1, 1.0f}, {3, 7.0f}, {5, 31.0f}, {7, 31.0f}};
    for (const auto& s : sums) {
        unit.mWindNum = s.windNum;
        unit.updateLocalWind(12345);
        EXPECT_EQ(unit.mLocalWind.x, s.x) << s.windNum << " winds";
    }

    // Cycle 4, amplitude a: a x S[0], S[1024], S[2048], S[3072], then again.
    StepChain cyc;
    cyc.mWindNum = 2;
    cyc.mWindCycle[0] = 4;
    cyc.mWindAmp[0] = {0.0f, 2.0f, -4.0f, 0.0f};
    cyc.mWindAmp[1] = {0.5f, 0.0f, 0.0f, 0.0f}; // cycle 0: its full amplitude every frame
    const f32 wave[] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    for (u32 f = 0; f < 6; ++f) {
        cyc.updateLocalWind(f);
        EXPECT_EQ(cyc.mLocalWind.x, 0.5f) << "frame " << f;
        EXPECT_NEAR(cyc.mLocalWind.y, 2.0f * wave[f], 1e-6) << "frame " << f;
        EXPECT_NEAR(cyc.mLocalWind.z, -4.0f * wave[f], 1e-6) << "frame " << f;
    }
    // The frame counter is reduced by the cycle first: late frames do not overflow.
    cyc.updateLocalWind(4000000001u);
    EXPECT_NEAR(cyc.mLocalWind.y, 2.0f, 1e-6);
    // Cycle 3: frame 4, the first of its second cycle, reads entry 4096 / 3 = 1365.
    StepChain third;
    third.mWindNum = 1;
    third.mWindCycle[0] = 3;
    third.mWindAmp[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    third.updateLocalWind(4);
    EXPECT_NEAR(third.mLocalWind.x, std::sin(2.0 * std::acos(-1.0) * 1365.0 / 4096.0), 1e-6);
}

TEST_F(TinyChainStepClock, TheStepTakesTheWindsFrameFromTheMainSystem) {
    StepChain unit;
    unit.mWindNum = 1;
    unit.mWindCycle[0] = 4;
    unit.mWindAmp[0] = {3.0f, 0.0f, 0.0f, 0.0f};
    main().mFrameTimer = 1;
    frame(unit);
    EXPECT_NEAR(unit.mLocalWind.x, 3.0f, 1e-6);
    main().mFrameTimer = 3;
    frame(unit);
    EXPECT_NEAR(unit.mLocalWind.x, -3.0f, 1e-6);

    // Without winds the property's value stands.
    StepChain still;
    still.mLocalWind = {3.0f, 4.0f, 5.0f, 0.0f};
    frame(still);
    EXPECT_EQ(still.mSubStepCount, 1u);
    EXPECT_EQ(still.mLocalWind.x, 3.0f);
    EXPECT_EQ(still.mLocalWind.y, 4.0f);
    EXPECT_EQ(still.mLocalWind.z, 5.0f);
}

// ---- the interleaved schedule ----

struct StepPassCounts {
    u8 str, ang, mdl, sel, scr, chn;
};

void setStepPassCounts(StepChain& unit, const StepPassCounts& c) {
    unit.mSolveStrNum = c.str;
    unit.mSolveAngNum = c.ang;
    unit.mSolveMdlColNum = c.mdl;
    unit.mSolveSelColNum = c.sel;
    unit.mSolveScrColNum = c.scr;
    unit.mSolveChnColNum = c.chn;
}

TEST(TinyChainSchedule, IntervalsSpreadEachCountOverTheLargest) {
    StepChain unit;
    setStepPassCounts(unit, {4, 2, 1, 0, 3, 4});
    unit.updateSolveIntervals();
    EXPECT_EQ(unit.mSolvePassNum, 4u);
    EXPECT_EQ(unit.mSolveStrInterval, 1.0f);
    EXPECT_EQ(unit.mSolveAngInterval, 2.0f);
    EXPECT_EQ(unit.mSolveMdlColInterval, 4.0f);
    EXPECT_EQ(unit.mSolveSelColInterval, 0.0f);
    EXPECT_EQ(unit.mSolveScrColInterval, static_cast<f32>(4.0 / 3.0));
    EXPECT_EQ(unit.mSolveChnColInterval, 1.0f);

    setStepPassCounts(unit, {0, 0, 0, 0, 0, 0});
    unit.updateSolveIntervals();
    EXPECT_EQ(unit.mSolvePassNum, 0u);
    EXPECT_EQ(unit.mSolveStrInterval, 0.0f);
    EXPECT_EQ(unit.mSolveChnColInterval, 0.0f);
}

TEST(TinyChainSchedule, EachKindFiresInTheIterationsItsIntervalReaches) {
    constexpr u32 L = StepChain::kPassLength, A = StepChain::kPassAngle, S = StepChain::kPassSelf,
                  C = StepChain::kPassCollider, M = StepChain::kPassModel, G = StepChain::kPassStage,
                  X = StepChain::kPassChain;
    const struct {
        const char* name;
        StepPassCounts counts;
        u32 attr;
        bool modelRes;
        std::vector<u32> iterations;
    } cases[] = {
        {"length 4, angle 2, others 1",
         {4, 2, 1, 1, 1, 1},
         0,
         true,
         {L | C, L | A | C, L | C, L | A | S | C | M | G | X}},
        // 4 / 3 rounds up in single precision: three of four fire only twice.
        {"length 3 of 4", {3, 4, 0, 0, 0, 0}, 0, true, {A | C, L | A | C, L | A | C, A | C}},
        {"chain 2 of 2", {1, 1, 1, 1, 1, 2}, 0, true, {C | X, L | A | S | C | M | G | X}},
        {"no model resource", {2, 2, 2, 2, 2, 2}, 0, false, {L | A | S | C | G | X, L | A | S | C | G | X}},
        {"no collisions", {2, 1, 2, 2, 2, 2}, StepChain::kAttrNoCollision, true, {L, L | A}},
        {"every count 0", {0, 0, 0, 0, 0, 0}, 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rChainCollision shapes;
        StepChain unit;
        setStepPassCounts(unit, c.counts);
        unit.mAttr = c.attr;
        if (c.modelRes) {
            ASSERT_TRUE(unit.setModelColRes(&shapes));
        }
        unit.updateSolveIntervals();
        ASSERT_EQ(unit.mSolvePassNum, c.iterations.size());
        f32 accum[6] = {};
        for (u32 i = 0; i < unit.mSolvePassNum; ++i)
            EXPECT_EQ(unit.nextInterleavedPasses(accum), c.iterations[i]) << "iteration " << i + 1;
        // The kinds that cannot fire do not advance.
        if (!c.modelRes) {
            EXPECT_EQ(accum[3], 0.0f);
        }
        if ((c.attr & StepChain::kAttrNoCollision) != 0) {
            for (u32 k = 2; k < 6; ++k)
                EXPECT_EQ(accum[k], 0.0f) << "accumulator " << k;
        }
        unit.setModelColRes(nullptr);
    }
}

// ---- the preparation and the frame without a sub-step ----

// Joint 1 (the body) at (0, 100, 0) in a model at (1000, 0, 0); the chain of joints 2, 3, 4 hangs
// from it: 2 at (10, 0, 0), then 3 and 4 each 10 below.
class TinyChainPrepare : public ::testing::Test {
protected:
    TinyChainPrepare() {
        model_fixtures::JointTableBuilder b;
        b.joint(1, 255, 0, 100, 0).joint(2, 0, 10, 0, 0).joint(3, 1, 0, -10, 0).joint(4, 2, 0, -10, 0);
        mBuilt = b.buildUnit();
        model().mPos = {1000.0f, 0.0f, 0.0f, 0.0f};
        mUnit.setGroupNum(1);
        group()->setNodeNum(3);
        for (u32 i = 0; i < 3; ++i)
            node(i)->mJointNo = 2 + i;
        mUnit.setModel(&model());
        evaluate();
    }
    ~TinyChainPrepare() override { mUnit.setModel(nullptr); }

    uModel& model() { return mBuilt->unit; }
    uModel::Joint* joint(u32 no) { return model().getJoint(static_cast<s32>(no)); }
    StepChain::cChainGroup* group() { return mUnit.chainGroup(0); }
    StepChain::cChainNode* node(u32 i) { return group()->node(i); }
    // The animated pose, the chain left out.
    void evaluate() {
        const u32 attr = mUnit.mAttr;
        mUnit.mAttr = StepChain::kAttrOff;
        model().updateLocalMatrix();
        model().updateWorldMatrix();
        mUnit.mAttr = attr;
    }
    // The body joint turned 90 degrees about z: its x axis along world y.
    void turnBody() {
        const f32 h = std::sqrt(0.5f);
        joint(1)->mQuat = {0.0f, 0.0f, h, h};
        evaluate();
    }

    std::unique_ptr<model_fixtures::JointTableUnit> mBuilt;
    StepChain mUnit;
};

void expectStepRow(const Matrix44& m, u32 r, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_NEAR(m.m[r][0], x, 1e-4) << "row " << r;
    EXPECT_NEAR(m.m[r][1], y, 1e-4) << "row " << r;
    EXPECT_NEAR(m.m[r][2], z, 1e-4) << "row " << r;
    EXPECT_NEAR(m.m[r][3], w, 1e-4) << "row " << r;
}

void expectStepPoint(const Vector4& v, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
    EXPECT_EQ(v.w, w);
}

TEST_F(TinyChainPrepare, AJointRootTakesItsParentsAxesAtItsAnimatedPlace) {
    ASSERT_EQ(group()->mAttached, 1);
    turnBody();
    const struct {
        const char* name;
        u32 groupAttr;
        u8 rotMode;
        f32 row0y; // the base frame's x axis: the body's (0, 1, 0), or negated
    } cases[] = {
        {"plain", 0, 0, 1.0f},
        {"x axis negated", StepChain::kGroupNegateRootX, 0, -1.0f},
        {"taking the rotation", 0, 1, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group()->mGroupAttr = c.groupAttr;
        group()->mBaseOffset = {5.0f, 5.0f, 5.0f, 0.0f};
        node(0)->mRotMode = c.rotMode;
        node(0)->mMat = kTinyChainIdentity;
        for (u32 i = 0; i < 3; ++i)
            node(i)->mHitFlags = StepChain::kHitCollider;
        group()->prepareStep();
        const Matrix44& base = group()->mBaseMat;
        expectStepRow(base, 0, 0.0f, c.row0y, 0.0f, 0.0f);
        expectStepRow(base, 1, -1.0f, 0.0f, 0.0f, 0.0f);
        expectStepRow(base, 2, 0.0f, 0.0f, 1.0f, 0.0f);
        // (10, 0, 0) along the body's x axis, which points up.
        expectStepRow(base, 3, 1000.0f, 110.0f, 0.0f, 1.0f);
        expectStepPoint(node(0)->mAnimPos, 1000.0f, 110.0f, 0.0f, 0.0f);
        expectStepRow(node(0)->mMat, 3, 1000.0f, 110.0f, 0.0f, 1.0f);
        if (c.rotMode != 0)
            expectStepRow(node(0)->mMat, 0, 0.0f, 1.0f, 0.0f, 0.0f);
        else
            expectStepRow(node(0)->mMat, 0, 1.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ(group()->mBaseOffset.w, 1.0f);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(node(i)->mHitFlags, 0u) << "node " << i;
    }
}

TEST_F(TinyChainPrepare, AnimatedPositionsFollowThePoseDownTheChainWhereAsked) {
    turnBody();
    const Vector4 unset{-1.0f, -1.0f, -1.0f, 0.0f};
    const struct {
        const char* name;
        u32 groupAttr;
        u32 needAnimPos1;
        bool node1, node2;
    } cases[] = {
        {"not asked", StepChain::kGroupSpring, 0, false, false},
        {"node 1 asked", 0, 1, true, false},
        {"the spring toward animated positions asks for all",
         StepChain::kGroupSpring | StepChain::kGroupSpringToAnimPos, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group()->mGroupAttr = c.groupAttr;
        node(1)->mNeedAnimPos = c.needAnimPos1;
        node(2)->mNeedAnimPos = 0;
        node(1)->mAnimPos = node(2)->mAnimPos = unset;
        group()->prepareStep();
        // Down the chain is against the body's y axis, which points along world -x.
        if (c.node1)
            expectStepPoint(node(1)->mAnimPos, 1010.0f, 110.0f, 0.0f, 0.0f);
        else
            expectStepPoint(node(1)->mAnimPos, -1.0f, -1.0f, -1.0f, 0.0f);
        if (c.node2)
            expectStepPoint(node(2)->mAnimPos, 1020.0f, 110.0f, 0.0f, 0.0f);
        else
            expectStepPoint(node(2)->mAnimPos, -1.0f, -1.0f, -1.0f, 0.0f);
    }
}

TEST_F(TinyChainPrepare, FollowingNodesTakeTheRunningPoseOrTheirReferenceJoint) {
    turnBody();
    node(1)->mAttach = StepChain::kAttachJoint;
    node(1)->mNeedAnimPos = 1;
    node(2)->mAttach = StepChain::kAttachRefJoint;
    node(2)->mRefJntNo = 1;
    node(2)->mMat = kTinyChainIdentity;
    group()->prepareStep();
    expectStepRow(node(1)->mMat, 3, 1010.0f, 110.0f, 0.0f, 1.0f);
    // The body joint's place; the rotation rows stay.
    expectStepRow(node(2)->mMat, 3, 1000.0f, 100.0f, 0.0f, 1.0f);
    expectStepRow(node(2)->mMat, 0, 1.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(TinyChainPrepare, OtherRootsTakeTheModelTheirReferenceOrTheJointsWorldMatrix) {
    turnBody();
    // World matrices that the local poses would not give: bit 0x80 reads them.
    joint(2)->mWmat.m[3][0] = 7.0f;
    joint(3)->mWmat.m[3][0] = 8.0f;
    const struct {
        const char* name;
        u32 attr;
        u8 attach;
        u8 refJntNo;
        f32 baseRow0y;
        f32 baseX, baseY; // base frame translation
        f32 animX, animY; // node 0's animated position
        f32 anim1X;       // node 1's (asked for), x only
    } cases[] = {
        {"free root", 0, StepChain::kAttachFree, 0, 0.0f, 1000.0f, 0.0f, 1000.0f, 0.0f, 1000.0f},
        {"fixed root", 0, StepChain::kAttachFixed, 0, 0.0f, 1000.0f, 0.0f, 1000.0f, 0.0f, 1000.0f},
        {"reference root", 0, StepChain::kAttachRefJoint, 1, 0.0f, 1000.0f, 100.0f, 1000.0f, 100.0f, 1010.0f},
        {"missing reference", 0, StepChain::kAttachRefJoint, 99, 0.0f, 1000.0f, 0.0f, 1000.0f, 0.0f, 1000.0f},
        {"joint root from world matrices", StepChain::kAttrWorldPose, StepChain::kAttachJoint, 0, 1.0f, 7.0f,
         110.0f, 7.0f, 110.0f, 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mUnit.mAttr = c.attr;
        node(0)->mAttach = c.attach;
        node(0)->mRefJntNo = c.refJntNo;
        node(1)->mNeedAnimPos = 1;
        group()->prepareStep();
        expectStepRow(group()->mBaseMat, 0, c.baseRow0y == 0.0f ? 1.0f : 0.0f, c.baseRow0y, 0.0f, 0.0f);
        expectStepRow(group()->mBaseMat, 3, c.baseX, c.baseY, 0.0f, 1.0f);
        expectStepPoint(node(0)->mAnimPos, c.animX, c.animY, 0.0f, 0.0f);
        EXPECT_NEAR(node(1)->mAnimPos.x, c.anim1X, 1e-4);
    }
}

TEST_F(TinyChainPrepare, AFrameWithoutASubStepOffsetsTheChainByItsRootsMotion) {
    turnBody();
    const struct {
        const char* name;
        u8 attach;
        u8 refJntNo;
        Vector4 offset;
    } cases[] = {
        {"joint root", StepChain::kAttachJoint, 0, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"reference root", StepChain::kAttachRefJoint, 1, {1.0f, -10.0f, 0.0f, 0.0f}},
        // The model's own matrix: from the last simulated root to the model's origin.
        {"missing reference", StepChain::kAttachRefJoint, 99, {1.0f, -110.0f, 0.0f, 0.0f}},
        {"fixed root", StepChain::kAttachFixed, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"free root", StepChain::kAttachFree, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().mPos = {1000.0f, 0.0f, 0.0f, 0.0f};
        evaluate();
        // The last simulated frame left the root at the joint's animated place.
        node(0)->mAttach = StepChain::kAttachJoint;
        group()->prepareStep();
        node(0)->mAttach = c.attach;
        node(0)->mRefJntNo = c.refJntNo;
        model().mPos = {1001.0f, 0.0f, 0.0f, 0.0f};
        evaluate();
        group()->updateBaseOffset();
        expectStepPoint(group()->mBaseOffset, c.offset.x, c.offset.y, c.offset.z, 0.0f);
        if (c.attach == StepChain::kAttachFixed)
            expectStepRow(group()->mBaseMat, 3, 1000.0f, 110.0f, 0.0f, 1.0f);
    }
}

TEST_F(TinyChainPrepare, TheStepPreparesOnlyFramesWithASubStep) {
    turnBody();
    group()->prepareStep();
    model().mPos = {1001.0f, 0.0f, 0.0f, 0.0f};
    evaluate();
    const struct {
        const char* name;
        u32 attr;
        f32 stepTime;
        Vector4 offset;
    } cases[] = {
        {"a sub-step", 0, kDefaultStep, {9.0f, 9.0f, 9.0f, 1.0f}},
        {"none", 0, 1.0f, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"none, offset kept", StepChain::kAttrKeepOffset, 1.0f, {9.0f, 9.0f, 9.0f, 9.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mUnit.mAttr = c.attr;
        mUnit.mStepTime = c.stepTime;
        mUnit.mTimeAccum = 0.0f;
        group()->mBaseOffset = {9.0f, 9.0f, 9.0f, 9.0f};
        const Vector4 rootBefore = node(0)->position();
        mUnit.mStepped = 0;
        mUnit.step(nullptr, &model());
        const Vector4& o = group()->mBaseOffset;
        EXPECT_NEAR(o.x, c.offset.x, 1e-4);
        EXPECT_NEAR(o.y, c.offset.y, 1e-4);
        EXPECT_NEAR(o.z, c.offset.z, 1e-4);
        EXPECT_EQ(o.w, c.offset.w);
        if (c.stepTime == kDefaultStep)
            expectStepRow(node(0)->mMat, 3, 1001.0f, 110.0f, 0.0f, 1.0f);
        else
            expectStepRow(node(0)->mMat, 3, rootBefore.x, rootBefore.y, rootBefore.z, 1.0f);
        // Put the root back where the first preparation left it.
        node(0)->setPosition({1000.0f, 110.0f, 0.0f, 0.0f});
    }
}

// The warp moves the nodes from the model's frame at the last step into the current one, once.
TEST_F(TinyChainPrepare, AWarpRequestIsConsumedByTheNextFrameWithASubStep) {
    mUnit.resetParam();
    ASSERT_EQ(mUnit.mPrevModelMat.m[3][0], 1000.0f);
    node(2)->setPosition({1000.0f, 50.0f, 0.0f, 0.0f});
    node(2)->mPrevPos = {1000.0f, 50.0f, 0.0f, 0.0f};
    model().mPos = {1003.0f, 0.0f, 0.0f, 0.0f};
    evaluate();
    mUnit.mWarpRequest = 1;
    mUnit.mStepTime = 1.0f;
    mUnit.step(nullptr, &model());
    EXPECT_EQ(mUnit.mWarpRequest, 1) << "a frame without a sub-step keeps it";
    EXPECT_EQ(node(2)->mPrevPos.x, 1000.0f);

    // Held still after the warp, so that only the warp moves the node.
    mUnit.mAttr |= StepChain::kAttrNoLength | StepChain::kAttrNoCollision;
    group()->mGroupAttr |= StepChain::kGroupNoIntegration;
    mUnit.mStepTime = kDefaultStep;
    mUnit.mStepped = 0;
    mUnit.step(nullptr, &model());
    EXPECT_EQ(mUnit.mWarpRequest, 0);
    EXPECT_NEAR(node(2)->mPrevPos.x, 1003.0f, 1e-4);
    EXPECT_NEAR(node(2)->position().x, 1003.0f, 1e-4);
    // The model's matrix is the frame of the next warp.
    EXPECT_EQ(mUnit.mPrevModelMat.m[3][0], 1003.0f);
}

} // namespace
