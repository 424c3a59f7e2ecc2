// The chain unit's frame: the step times of the frame, the stabilisation and the solve count, the
// sub-steps against the integration worked out in closed form, the random force's cycle, the
// sibling links' dead zone and the blend back to the animation.

#include "engine/core/reflection/property_list.h"
#include "engine/model/chain/tests/chain_unit_sim_rig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace chain_unit_step_test {

using namespace chain_unit_sim_rig;

constexpr f32 kStepTestPi = 3.14159265f;

// Joints 1-6 in a level row ten apart, each the child of the one before.
std::vector<ModJoint> rowJoints() {
    JointTableBuilder b;
    b.joint(1, 255);
    for (u8 k = 2; k <= 6; ++k)
        b.joint(k, static_cast<u8>(k - 2), 10, 0, 0);
    return b.joints;
}

// A fixed node on joint 1, then `free` free nodes on joints 2, 3, ... without links.
std::vector<ChainSpec> looseNodes(u32 free) {
    ChainSpec spec{ChainInfo::kTypeLinkSprings, {{1, ChainNodeInfo::kFlagFixed, {}}}};
    for (u32 k = 0; k < free; ++k)
        spec.nodes.push_back({static_cast<u8>(2 + k), 0, {}});
    return {spec};
}

TEST(ChainUnitStepTest, TheFrameStepIsTheCappedDeltaTimesTheTimeScale) {
    struct Case {
        f32 deltaTime, timeScale, step;
    } const cases[] = {{5.0f, 1.0f, 2.0f}, {5.0f, 0.5f, 1.0f}, {0.5f, 2.0f, 1.0f}, {2.0f, 1.5f, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deltaTime);
        ChainUnitSimRig rig;
        rig.bind();
        rig.unit->mCP.mTimeScale = c.timeScale;
        rig.unit->mCP.mSolve = 4;
        rig.frame(c.deltaTime);
        ASSERT_EQ(rig.unit->steps.size(), 1u);
        EXPECT_FLOAT_EQ(rig.unit->steps[0], c.step);
        EXPECT_FLOAT_EQ(rig.unit->mCP.mSubStepTime, c.step / 4.0f);
    }
}

TEST(ChainUnitStepTest, ADemoStabilisationRunsItsUnitStepsBeforeTheFrameStep) {
    ChainUnitSimRig rig;
    rig.bind();
    DvPropertyList list;
    rig.unit->registerProperties(&list);
    ASSERT_NE(list.findByName("StabilizeForDemo"), nullptr);
    rig.unit->setDemoStabilizeSteps(uChain::kDemoStabilizeCount);
    rig.frame(1.5f);
    ASSERT_EQ(rig.unit->steps.size(), 17u);
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(rig.unit->steps[k], 1.0f) << k;
    EXPECT_FLOAT_EQ(rig.unit->steps[16], 1.5f);
    // Once only.
    rig.frame(1.5f);
    EXPECT_EQ(rig.unit->steps.size(), 18u);
    // A single unit step is a stabilisation too.
    rig.unit->steps.clear();
    rig.unit->setDemoStabilizeSteps(1);
    rig.frame(1.5f);
    EXPECT_EQ(rig.unit->steps, (std::vector<f32>{1.0f, 1.5f}));

    // An explicit stabilisation: its steps, and the pose written.
    rig.unit->steps.clear();
    rig.pose();
    rig.unit->stabilize(3);
    EXPECT_EQ(rig.unit->steps, (std::vector<f32>{1.0f, 1.0f, 1.0f}));
    EXPECT_NEAR(rig.world(3).m[3][1], rig.node(0, 2).mPos.y, 1e-5f);

    // A unit switched off for good stabilises nothing.
    rig.unit->steps.clear();
    rig.unit->mForcedInvalid = 1;
    rig.unit->stabilize(3);
    EXPECT_TRUE(rig.unit->steps.empty());
}

TEST(ChainUnitStepTest, AFrameIsSolveTimesNodeCountSubStepsOfEqualLength) {
    struct Case {
        u32 solve, nodes;
    } const cases[] = {{2, 5}, {1, 2}, {4, 3}, {3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.solve << " passes, " << c.nodes << " nodes");
        ChainUnitSimRig rig(rowJoints(), looseNodes(c.nodes - 1));
        rig.bind();
        rig.unit->mCP.mSolve = c.solve;
        rig.frame(1.0f);
        const f32 g = rig.unit->mCP.mGravity;
        const u32 steps = c.solve * c.nodes;
        for (u32 i = 1; i < c.nodes; ++i) {
            EXPECT_NEAR(rig.node(0, i).mPos.y, -freeFall(g, 1.0f, steps), 1e-5f) << i;
            EXPECT_NEAR(rig.node(0, i).mVelocity.y, -g, 1e-5f) << i;
        }
        EXPECT_EQ(rig.node(0, 0).mPos.y, 0.0f);
    }
}

TEST(ChainUnitStepTest, WithoutSolverPassesNothingMovesAndNoInfinityReachesAJoint) {
    ChainUnitSimRig rig;
    rig.bind();
    rig.unit->mCP.mSolve = 0;
    const std::vector<Matrix44> animated = rig.animated();
    for (u32 f = 0; f < 5; ++f)
        rig.frame(1.0f);
    EXPECT_TRUE(std::isinf(rig.unit->mCP.mSubStepTime));
    EXPECT_EQ(rig.node(0, 2).mPos.y, 0.0f);
    for (u32 j = 0; j < animated.size(); ++j) {
        EXPECT_TRUE(finiteMatrix(rig.model->unit.mpJoint[j].mWmat)) << j;
        EXPECT_TRUE(sameMatrix(rig.model->unit.mpJoint[j].mWmat, animated[j])) << j;
    }
}

// With the world transfer off a free node is carried along by the model's move since the last
// frame, each axis by its own distance.
TEST(ChainUnitStepTest, WithTheWorldTransferOffFreeNodesAreCarriedByTheModelsMove) {
    ChainUnitSimRig rig(rowJoints(), looseNodes(1));
    rig.bind();
    rig.unit->mCP.mTransApplyWorld = 0;
    rig.unit->mCP.mSolve = 0; // no pass moves the node by itself
    rig.frame(1.0f);
    const Vector4 before = rig.node(0, 1).mPos;
    const Vector3 move{3.0f, -2.0f, 4.0f, 0.0f};
    rig.model->unit.mPos = move;
    for (u32 c = 0; c < 3; ++c)
        rig.model->unit.mWmat.m[3][c] = (&move.x)[c];
    rig.frame(1.0f);
    const Vector4 after = rig.node(0, 1).mPos;
    EXPECT_NEAR(after.x - before.x, 3.0f, 1e-4f);
    EXPECT_NEAR(after.y - before.y, -2.0f, 1e-4f);
    EXPECT_NEAR(after.z - before.z, 4.0f, 1e-4f);
}

TEST(ChainUnitStepTest, TheRandomForceChangesOnceACycleAndFollowsTheSineOfItsPhase) {
    struct Case {
        f32 forceStep;
        u32 period; // frames between new random vectors
        bool peak;  // the phase held at a quarter turn
    } const cases[] = {{10.0f, 11, false}, {3.0f, 4, true}, {4.0f, 5, false}}; // 4 clock steps: a wave
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forceStep);
        ChainUnitSimRig rig(rowJoints(), looseNodes(1));
        rig.bind();
        uChain::ChainParam& cp = rig.unit->mCP;
        cp.mExforceFlag = 1;
        cp.mExforceApplyWorld = 1;
        cp.mRandomExforce = {1.0f, 2.0f, 3.0f, 0.0f};
        cp.mRandomForceStep = c.forceStep;
        cp.mGravity = 0.0f;
        Vector4 last{};
        for (u32 f = 0; f < 3 * c.period; ++f) {
            rig.frame(1.0f);
            const u32 k = f % c.period;
            const f32 phase =
                c.peak ? kStepTestPi / 2.0f : static_cast<f32>(k + 1) * kStepTestPi / c.forceStep;
            EXPECT_NEAR(cp.mRandomPhase, phase, 1e-4f) << f;
            EXPECT_FLOAT_EQ(cp.mRandomCountdown, c.forceStep - static_cast<f32>(k)) << f;
            const Vector4& r = rig.node(0, 0).mRandomForce;
            const bool changed = r.x != last.x || r.y != last.y || r.z != last.z;
            EXPECT_EQ(changed, k == 0) << f;
            last = r;
            const ChainNodeState& w = rig.node(0, 1);
            EXPECT_NEAR(w.mExforce.z, w.mRandomForce.z * std::sin(phase), 1e-5f) << f;
            EXPECT_LT(w.mRandomForce.z, 3.0f);
            EXPECT_GE(w.mRandomForce.z, 0.0f);
        }
    }
}

// Another collider's shape is met inside every sub-step: a node falling on to a ball (radii 1 and
// 1) sinks into it only by what it falls after the last sub-step's push, so more sub-steps leave
// it shallower; the frame's last contact is marked as a collider's, and a frame that meets nothing
// leaves no mark.
TEST(ChainUnitStepTest, ColliderShapesAreMetInEverySubStepAndMarkTheContact) {
    auto depthAfter = [](u32 solve, u32* mark, u32* markWithout) {
        ChainUnitSimRig rig(rowJoints(), looseNodes(1));
        rig.bind();
        rig.unit->mCP.mSolve = solve;
        DvGeomSphere ball;
        ball.mSphere = {{10.0f, -2.5f, 0.0f}, 1.0f};
        rig.unit->mColliderActive = 1; // no collider node: the shapes are handed in below
        auto frameWith = [&](u32 shapes) {
            rig.pose();
            rig.unit->mDeltaTime = 1.0f;
            rig.unit->move();
            rig.unit->mpHitShapes[0] = &ball;
            rig.unit->mHitShapeNum = shapes;
            rig.unit->lateMove();
        };
        for (u32 f = 0; f < 30; ++f)
            frameWith(1);
        const Vector4 p = rig.node(0, 1).mPos;
        *mark = rig.unit->mLastContactId;
        frameWith(0);
        *markWithout = rig.unit->mLastContactId;
        return 2.0f - length(Vector3{p.x - 10.0f, p.y + 2.5f, p.z, 0.0f});
    };
    u32 mark = 0, markWithout = 0;
    const f32 few = depthAfter(1, &mark, &markWithout);
    EXPECT_EQ(mark, 0xBADFACEu);
    EXPECT_EQ(markWithout, uChain::kNoContact);
    const f32 many = depthAfter(8, &mark, &markWithout);
    EXPECT_GT(few, 0.0f);
    EXPECT_LT(many, few / 4.0f);
}

// The countdown and the phase are the unit's: each chain's step takes them on from the chain before,
// so with two chains they run twice a frame and either chain may start the next cycle.
TEST(ChainUnitStepTest, TheChainsOfAUnitShareOneRandomCycle) {
    ChainUnitSimRig rig;
    rig.bind();
    uChain::ChainParam& cp = rig.unit->mCP;
    cp.mExforceFlag = 1;
    cp.mRandomExforce = {1.0f, 2.0f, 3.0f, 0.0f};
    cp.mRandomForceStep = 10.0f;
    struct Case {
        u32 frame;
        f32 countdown, phaseTenths; // after the frame; the phase in tenths of pi
        bool chain0Draws, chain1Draws;
    } const cases[] = {{1, 9.0f, 2.0f, true, false},
                       {2, 7.0f, 4.0f, false, false},
                       {5, 1.0f, 10.0f, false, false},
                       {6, 10.0f, 1.0f, false, true},
                       {7, 8.0f, 3.0f, false, false}};
    Vector4 last[2] = {};
    u32 frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        while (frame < c.frame) {
            for (u32 chain = 0; chain < 2; ++chain)
                last[chain] = rig.node(chain, 0).mRandomForce;
            rig.frame(1.0f);
            ++frame;
        }
        EXPECT_FLOAT_EQ(cp.mRandomCountdown, c.countdown);
        EXPECT_NEAR(cp.mRandomPhase, c.phaseTenths * kStepTestPi / 10.0f, 1e-4f);
        const bool draws[2] = {c.chain0Draws, c.chain1Draws};
        for (u32 chain = 0; chain < 2; ++chain) {
            const Vector4& r = rig.node(chain, 0).mRandomForce;
            EXPECT_EQ(r.x != last[chain].x || r.y != last[chain].y || r.z != last[chain].z, draws[chain])
                << "chain " << chain;
        }
    }
}

TEST(ChainUnitStepTest, ASiblingLinkInsideItsDeadZonePullsNothing) {
    // Joints 2 and 3 both children of root 1: a sibling link of rest length ten root two.
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 10, 0, 0).joint(3, 0, 0, 0, 10);
    const std::vector<ChainSpec> chains = {
        {ChainInfo::kTypeLinkSprings, {{2, ChainNodeInfo::kFlagFixed, {}}, {3, 0, {2}}}}};
    struct Case {
        f32 looseRange, stretch;
        bool pulled;
    } const cases[] = {{0.2f, 0.1f, false}, {0.2f, 0.3f, true}, {0.0f, 0.1f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.looseRange << " loose, " << c.stretch << " stretched");
        ChainUnitSimRig rig(b.joints, chains);
        rig.chain.node(0, 1)->mSpring = 1.0f;
        rig.bind();
        rig.unit->mCP.mGravity = 0.0f;
        rig.unit->mCP.mLooseRange = c.looseRange;
        rig.frame();
        ChainNodeState& w = rig.node(0, 1);
        ASSERT_EQ(w.mLinkType[0], ChainNodeState::kLinkSameDepth);
        const f32 rest = w.mLinkLength[0];
        EXPECT_NEAR(rest, 10.0f * std::sqrt(2.0f), 1e-4f);
        // Away from joint 2 along the link.
        const f32 k = c.stretch * rest / std::sqrt(2.0f);
        w.mPos.x -= k;
        w.mPos.z += k;
        rig.frame();
        const f32 pull = w.mVelocity.x - w.mVelocity.z; // towards joint 2
        if (c.pulled)
            EXPECT_GT(pull, 1e-4f);
        else
            EXPECT_EQ(pull, 0.0f);
    }
}

TEST(ChainUnitStepTest, AFullMotionBlendGivesTheJointsBackTheirAnimation) {
    struct Case {
        f32 blend;
        bool animated;
    } const cases[] = {{1.0f, true}, {0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        ChainUnitSimRig rig;
        rig.bind();
        rig.unit->mCP.mMotionBlendRatio = c.blend;
        const std::vector<Matrix44> animated = rig.animated();
        for (u32 f = 0; f < 4; ++f)
            rig.frame();
        ASSERT_LT(rig.node(0, 2).mPos.y, -1e-2f);
        for (u32 j = 1; j < 3; ++j)
            EXPECT_EQ(sameMatrix(rig.model->unit.mpJoint[j].mWmat, animated[j], 1e-4f), c.animated) << j;
    }
}

} // namespace chain_unit_step_test
