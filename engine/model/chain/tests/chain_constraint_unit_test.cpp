/*
 * Drives a chain unit through set-up, frames, stabilising, reloads, model loss and teardown, and
 * checks the bookkeeping around the solve rather than the cloth of the motion itself. The rig's
 * unit counts its solves and stabilise runs in `solves` and `stabilized`, so a test can tell a
 * skipped step from a doubled one. Changes to the model, the collision model or the chain resource
 * are made from outside and are picked up by the next `move()`, which the tests call directly or
 * through `rig.frame()`. Joints point back at the unit's children through `mpConstraint`, so the
 * teardown tests look there for links left behind.
 */
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_unit.h"

#include "chain_unit_test_rig.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using chain_unit_rig::ChainUnitRig;
using chain_unit_rig::expectMatrixNear;
using model_fixtures::JointTableBuilder;

// Looks the event up in a property list built for this call, the way a caller that knows just the
// name would. A missing name ends this helper but not the test that called it, since a fatal
// assertion returns from its own function; the test's later expectations then fail as well.
void fireChainUnitEvent(uCnsChain& unit, const char* name) {
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* property = list.findByName(name);
    ASSERT_NE(property, nullptr) << name;
    property->fireEvent();
}

// The last node of chain 0, which the rig's solve moves one unit along x a run.
f32 chainUnitMarkedNodeX(ChainUnitRig& rig) {
    return rig.unit->mNodeWork[0][2].mPos.x;
}

// Four joints and three children: joint indices 0 to 2 are driven and index 3 stays unlinked.
TEST(ChainUnitLifeCycleTest, SettingTheModelAndTheChainBuildsTheChildrenAndTheFrameSolvesOnce) {
    ChainUnitRig rig;
    EXPECT_EQ(rig.unit->mPrevModel, &rig.model->unit);
    EXPECT_EQ(rig.unit->mCP.mChainInfoNum, 1u);
    ASSERT_EQ(rig.unit->mChildNum, 3u);
    EXPECT_EQ(rig.unit->mJointNum, 4u);
    EXPECT_TRUE(rig.unit->poseBuffersFitModel());
    EXPECT_EQ(rig.unit->mPoseValid, 1);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(rig.unit->mChildren[i]->mJointIndex, i);
    EXPECT_NE(rig.joint(1).mpConstraint, nullptr);
    EXPECT_EQ(rig.joint(3).mpConstraint, nullptr);

    // Three children applied, one solve.
    rig.frame();
    // The count goes up by one a frame, not by one a child. A cleared `mStepPending` shows that
    // the frame's step has been consumed.
    EXPECT_EQ(rig.unit->solves, 1u);
    EXPECT_EQ(rig.unit->mStepPending, 0);
    rig.frame();
    EXPECT_EQ(rig.unit->solves, 2u);
}

TEST(ChainUnitLifeCycleTest, TheStabiliseEventsRunTheirIterationsAndWriteNoJoint) {
    {
        ChainUnitRig rig;
        // Replaced, not added: sixteen iterations once, before the frame's own solve.
        fireChainUnitEvent(*rig.unit, "StabilizeForDemo");
        // The second event must leave the count at 16, not 32. The frame then makes 16 + 1 = 17
        // solves and clears the count, so the next frame adds one for 18.
        fireChainUnitEvent(*rig.unit, "StabilizeForDemo");
        EXPECT_EQ(rig.unit->mCP.mDemoStabilizeCount, 16u);
        rig.frame();
        EXPECT_EQ(rig.unit->solves, 17u);
        EXPECT_EQ(rig.unit->stabilized, 1u);
        EXPECT_EQ(rig.unit->mCP.mDemoStabilizeCount, 0u);
        rig.frame();
        EXPECT_EQ(rig.unit->solves, 18u);
    }
    {
        ChainUnitRig rig;
        std::vector<Matrix44> before;
        for (u32 j = 0; j < 4; ++j)
            before.push_back(rig.joint(j).mWmat);
        // Unlike the demo event, this one runs at once: 64 solves are counted before a frame has
        // run, with step and substep both at 1. The joint matrices are compared with copies taken
        // before it, because the iterations may move the nodes but must not reach the model.
        fireChainUnitEvent(*rig.unit, "Stabilize");
        EXPECT_EQ(rig.unit->solves, 64u);
        EXPECT_EQ(rig.unit->stabilized, 1u);
        EXPECT_FLOAT_EQ(rig.unit->mCP.mStep, 1.0f);
        EXPECT_FLOAT_EQ(rig.unit->mCP.mSubStep, 1.0f);
        for (u32 j = 0; j < 4; ++j)
            expectMatrixNear(rig.joint(j).mWmat, before[j]);
    }
}

TEST(ChainUnitLifeCycleTest, AStabiliseCountOfZeroStillRefreshesThePoseAndThePreviousPosition) {
    ChainUnitRig rig;
    // Marks joints 0 and 1 as used, the two whose pose records are compared below.
    rig.unit->mPoseJointUse[0] = rig.unit->mPoseJointUse[1] = 1;
    // The model moved and joint 1 turned since the set-up.
    rig.model->unit.mWmat.m[3][0] = 4.0f;
    rig.joint(1).mQuat = chain_unit_rig::turn(0, 0, 1, 1.5707963f);
    // Zero iterations still counts as a stabilise run. The quaternion and the model matrix were
    // changed without updating the joints' world matrices, so the expected poses can come only
    // from a recomputation in here.
    rig.unit->stabilize(0);
    EXPECT_EQ(rig.unit->solves, 0u);
    EXPECT_EQ(rig.unit->stabilized, 1u);
    EXPECT_EQ(rig.unit->mPoseValid, 1);
    EXPECT_FLOAT_EQ(rig.unit->mPrevPos.x, 4.0f);
    // Joint 0 recomputed under the model at (4, 0, 0), joint 1 under it: the quarter turn, ten below.
    expectMatrixNear(rig.unit->mJointIn[0].mMatrix, chain_unit_rig::turnZ(0.0f, 4, 0, 0));
    expectMatrixNear(rig.unit->mJointIn[1].mMatrix, chain_unit_rig::turnZ(1.5707963f, 4, -10, 0));
    expectMatrixNear(rig.unit->mJointOut[1].mMatrix, chain_unit_rig::turnZ(1.5707963f, 4, -10, 0));
}

TEST(ChainUnitLifeCycleTest, TheFrameStepCapsTheDeltaAtTwoFramesTimesTheTimeScale) {
    struct Case {
        f32 delta, timeScale;
        u32 solve;
        f32 step, subStep;
    };
    // Step is min(delta, 2) * timeScale and substep is step / solve. The second row gives 1.5 * 2
    // = 3 and 3 / 3 = 1, so the cap applies to the delta before scaling, not to the result. The
    // last gives 2 * 0.5 = 1 and 1 / 4 = 0.25.
    const Case cases[] = {
        {1.0f, 1.0f, 2, 1.0f, 0.5f},
        {1.5f, 2.0f, 3, 3.0f, 1.0f},
        {5.0f, 1.0f, 2, 2.0f, 1.0f},
        {5.0f, 0.5f, 4, 1.0f, 0.25f},
    };
    for (const Case& c : cases) {
        ChainUnitRig rig;
        rig.unit->mDeltaTime = c.delta;
        rig.unit->mCP.mTimeScale = c.timeScale;
        rig.unit->mCP.mSolve = c.solve;
        rig.frame();
        // `mSolve` divides the step; it does not raise the number of counted solves, which stays
        // one a frame.
        EXPECT_EQ(rig.unit->solves, 1u);
        EXPECT_FLOAT_EQ(rig.unit->mCP.mStep, c.step) << c.delta;
        EXPECT_FLOAT_EQ(rig.unit->mCP.mSubStep, c.subStep) << c.delta;
    }
}

TEST(ChainUnitLifeCycleTest, TheFrameStepMeasuresTheModelsMoveAndKeepsItsTranslation) {
    ChainUnitRig rig;
    rig.model->unit.mPos = {3, 0, -2, 0};
    rig.frame();
    EXPECT_FLOAT_EQ(rig.unit->mMoveDelta.x, 3.0f);
    EXPECT_FLOAT_EQ(rig.unit->mMoveDelta.z, -2.0f);
    EXPECT_FLOAT_EQ(rig.unit->mPrevPos.x, 3.0f);
    // The model stands still for this frame, so the delta falls back to 0. It would read 3 again
    // if the first frame had not stored the new position.
    rig.frame();
    EXPECT_FLOAT_EQ(rig.unit->mMoveDelta.x, 0.0f);
}

TEST(ChainUnitLifeCycleTest, ADisabledUnitDoesNotAdvanceAndContinuesFromItsNodesWhenEnabled) {
    ChainUnitRig rig;
    rig.frame();
    // Taken after one solve, so the disabled frames have a moved node to preserve, not just the
    // starting state.
    const f32 x = chainUnitMarkedNodeX(rig);
    const Matrix44 animated = rig.joint(2).mWmat;
    rig.unit->mEnable = 0;
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.unit->solves, 1u);
    EXPECT_FLOAT_EQ(chainUnitMarkedNodeX(rig), x);
    expectMatrixNear(rig.joint(2).mWmat, animated);
    rig.unit->mEnable = 1;
    rig.frame();
    EXPECT_EQ(rig.unit->solves, 2u);
    // One unit further, not three: the two disabled frames are not caught up.
    EXPECT_FLOAT_EQ(chainUnitMarkedNodeX(rig), x + 1.0f);
}

TEST(ChainUnitLifeCycleTest, AReloadedChainResourceIsRebuiltAtTheNextMove) {
    struct Case {
        const char* what;
        bool newGen;
        u32 state;
    };
    // Each row triggers the rebuild by itself: the first raises the counter with the state at 0,
    // the others set a state bit and leave the counter alone.
    const Case cases[] = {
        {"change counter", true, 0}, {"state 0x02", false, 0x02}, {"state 0x20", false, 0x20}};
    for (const Case& c : cases) {
        ChainUnitRig rig;
        // A mark the rebuilt work nodes do not carry.
        rig.unit->mNodeWork[0][1].mVelocity.y = 99.0f;
        rig.frame();
        // The mark must survive an ordinary frame first; otherwise its loss below would not prove
        // that the reload caused the rebuild.
        ASSERT_FLOAT_EQ(rig.unit->mNodeWork[0][1].mVelocity.y, 99.0f) << c.what;
        if (c.newGen)
            ++rig.chain.resource.mGen;
        rig.chain.resource.setState(c.state);
        rig.frame();
        EXPECT_FLOAT_EQ(rig.unit->mNodeWork[0][1].mVelocity.y, 0.0f) << c.what;
        EXPECT_EQ(rig.unit->mChainGen, rig.chain.resource.mGen) << c.what;
        // Still three: the rebuild replaces the children instead of adding to them.
        EXPECT_EQ(rig.unit->mChildNum, 3u) << c.what;
        rig.chain.resource.setState(0);
    }
}

TEST(ChainUnitLifeCycleTest, AModelThatDiesIsDroppedAndItsJointsUnlinked) {
    ChainUnitRig rig;
    rig.frame();
    // The model object still exists here, so its joints can be inspected after the move has let go
    // of it.
    rig.model->unit.setBeFlag(cUnit::kBeKill);
    rig.unit->move();
    EXPECT_EQ(rig.unit->mpModel, nullptr);
    for (u32 j = 0; j < 4; ++j)
        EXPECT_EQ(rig.joint(j).mpConstraint, nullptr) << j;
    // Idle: a child's write-back does nothing.
    rig.unit->applyJoint(1, 0);
    EXPECT_EQ(rig.unit->solves, 1u);
}

TEST(ChainUnitLifeCycleTest, AModelThatIsDeletedIsNotReadAgain) {
    ChainUnitRig rig;
    rig.frame();
    // Here the model is destroyed while the unit still holds its address, so `move()` has to drop
    // the pointer without reading through it. The calls after it must cope with a null model, and
    // the solve count stays at 1 from the first frame.
    rig.model.reset();
    rig.unit->move();
    EXPECT_EQ(rig.unit->mpModel, nullptr);
    EXPECT_FALSE(rig.unit->poseBuffersFitModel());
    rig.unit->restart();
    rig.unit->frameStep();
    rig.unit->stabilize(3);
    EXPECT_EQ(rig.unit->solves, 1u);
}

TEST(ChainUnitLifeCycleTest, AModelWhoseJointsWereRebuiltGetsNewPoseBuffersAtTheNextMove) {
    // Made first: the model unit that takes it goes before it.
    JointTableBuilder b;
    // Five joints numbered 1 to 5, one more than the rig's strand. Number 5 sits at index 4, which
    // is what `mJointNoTable[5]` must give after the rebuild.
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, -10, 0).joint(4, 255, 5, 0, 0).joint(5, 3, 1, 0, 0);
    auto bigger = b.buildModel();
    ChainUnitRig rig;
    rig.model->unit.setModel(bigger->get());
    rig.model->unit.updateWorldMatrix();
    // The buffers still hold four records, so index 4, used in the call below, is one past their
    // end.
    EXPECT_FALSE(rig.unit->poseBuffersFitModel());
    // Until then the children write nothing past the old buffers.
    rig.unit->applyJoint(4, 0);
    rig.frame();
    EXPECT_TRUE(rig.unit->poseBuffersFitModel());
    EXPECT_EQ(rig.unit->mJointNum, 5u);
    EXPECT_EQ(rig.unit->mJointNoTable[5], 4);
    ASSERT_EQ(rig.unit->mChildNum, 3u);
    EXPECT_NE(rig.joint(2).mpConstraint, nullptr);
    // The rebuild and the solve share one frame: the new buffers cost neither a lost nor an extra
    // solve.
    EXPECT_EQ(rig.unit->solves, 1u);
}

TEST(ChainUnitLifeCycleTest, ACollisionModelThatIsDeletedIsDroppedAtTheNextMove) {
    ChainUnitRig rig;
    auto colModel = std::make_unique<model_fixtures::JointTableUnit>(chain_unit_rig::strandJoints());
    rig.unit->mpColModel = &colModel->unit;
    // The first move records the collision model in `mPrevColModel`. Once it is destroyed both
    // pointers are stale, and the next move must null the pair; the restart and frame below then
    // run without a collision model.
    rig.unit->move();
    EXPECT_EQ(rig.unit->mPrevColModel, &colModel->unit);
    colModel.reset();
    rig.unit->move();
    EXPECT_EQ(rig.unit->mpColModel, nullptr);
    EXPECT_EQ(rig.unit->mPrevColModel, nullptr);
    rig.unit->restart();
    rig.frame();
    EXPECT_EQ(rig.unit->solves, 1u);
}

TEST(ChainUnitLifeCycleTest, ThePoseRecordsAreReachedByJointNumber) {
    ChainUnitRig rig;
    const Matrix44 m = chain_unit_rig::turnZ(0.4f, 1, 2, 3);
    // Joint number 3 is joint index 2.
    rig.unit->setJointOutMatrix(3, m);
    // Zero tolerance: the matrix is stored as given, with no recomputation.
    expectMatrixNear(rig.unit->mJointOut[2].mMatrix, m, 0.0f);
    rig.unit->mJointIn[2].mMatrix = m;
    expectMatrixNear(rig.unit->getJointInMatrix(3), m, 0.0f);
    // A number the model lacks reads the identity and writes nothing.
    expectMatrixNear(rig.unit->getJointInMatrix(9), chain_unit_rig::kIdentity, 0.0f);
    rig.unit->setJointOutMatrix(9, m);

    // The pose weight stays 1: the blend gives back the animated pose whatever the work turn.
    rig.unit->mJointOut[1].mQuat = chain_unit_rig::turn(0, 1, 0, 1.0f);
    rig.unit->mJointOut[1].mMatrix = m;
    // The output record was given a turn and a matrix unlike the input's, so the match below shows
    // that the blend overwrote both.
    rig.unit->blendPose();
    expectMatrixNear(rig.unit->mJointOut[1].mMatrix, rig.unit->mJointIn[1].mMatrix);
    chain_unit_rig::expectQuatNear(rig.unit->mJointOut[1].mQuat, rig.unit->mJointIn[1].mQuat);
}

TEST(ChainUnitLifeCycleTest, TheUnitsGeneratorIsSeededFromTheEnginesWhenMadeNotAtTheRestart) {
    ChainUnitRig rig;
    // The rig is made before the seeding, so its construction does not shift the sequence.
    // `engine` then mirrors `gRandom`, one draw for each unit, and a, b and c must be made in the
    // order of first, second and third.
    gRandom.seed(77);
    XorShiftRandom engine(77);
    const XorShiftRandom first(engine.next());
    const XorShiftRandom second(engine.next());
    const XorShiftRandom third(engine.next());
    chain_unit_rig::CountingChain a;
    chain_unit_rig::CountingChain b;
    uChain c;
    EXPECT_EQ(a.mRandom.x, first.x);
    EXPECT_EQ(a.mRandom.w, first.w);
    EXPECT_EQ(b.mRandom.w, second.w);
    EXPECT_EQ(c.mRandom.w, third.w);
    // The restart runs in the move, maybe on a job thread: it leaves both generators alone.
    rig.unit->mRandom.seed(5);
    rig.unit->restart();
    EXPECT_EQ(rig.unit->mRandom.w, XorShiftRandom(5).w);
    // Equal states mean that exactly three numbers were drawn: one by each new unit, none by the
    // restart.
    EXPECT_EQ(gRandom.w, engine.w);
}

TEST(ChainUnitLifeCycleTest, TheRestartSetsTheChainsUpInTheRestOrientationAndPutsThePoseBack) {
    ChainUnitRig rig;
    const Vector4 bent = chain_unit_rig::turn(1, 0, 0, 0.7f);
    rig.joint(1).mQuat = bent;
    rig.evaluateAnimation();
    const Matrix44 posed = rig.joint(2).mWmat;
    rig.unit->restart();
    // Zero tolerance: the restart must put the saved quaternion back exactly, since a rounding
    // error here would build up over repeated restarts.
    chain_unit_rig::expectQuatNear(rig.joint(1).mQuat, bent, 0.0f);
    expectMatrixNear(rig.joint(2).mWmat, posed);
    EXPECT_EQ(rig.unit->mEnable, 1);
    // The captured pose is the animated one, not the rest pose.
    expectMatrixNear(rig.unit->mJointIn[2].mMatrix, posed);
    EXPECT_FLOAT_EQ(rig.unit->mMoveDelta.x, 0.0f);
}

TEST(ChainUnitLifeCycleTest, DeletingAUnitWithoutItsKillUnlinksItsChildren) {
    ChainUnitRig rig;
    ASSERT_NE(rig.joint(1).mpConstraint, nullptr);
    // Destroys the unit without `kill()`, while the model and its joints live on. The destructor
    // has to clear the links, or the matrix updates at the end could follow a pointer to a freed
    // child.
    rig.unit.reset();
    for (u32 j = 0; j < 4; ++j)
        EXPECT_EQ(rig.joint(j).mpConstraint, nullptr) << j;
    rig.model->unit.updateLocalMatrix();
    rig.model->unit.updateWorldMatrix();
}

TEST(ChainUnitLifeCycleTest, TheKillReleasesTheChildren) {
    ChainUnitRig rig;
    rig.unit->kill();
    EXPECT_EQ(rig.unit->mChildNum, 0u);
    EXPECT_EQ(rig.unit->mChildren, nullptr);
    EXPECT_EQ(rig.unit->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(rig.joint(1).mpConstraint, nullptr);
}

TEST(ChainUnitLifeCycleTest, ShiftingTheOriginMovesThePoseTheNodesAndRereadsThePreviousPosition) {
    ChainUnitRig rig;
    rig.frame();
    // Gives the old position a value of its own, so the check below shows it is shifted itself and
    // not copied from `mPos`.
    rig.unit->mNodeWork[0][1].mOldPos.y = -3.0f;
    const f32 nodeY = rig.unit->mNodeWork[0][1].mPos.y;
    const f32 oldY = -3.0f;
    const f32 poseY = rig.unit->mJointIn[1].mMatrix.m[3][1];
    // The previous position must end at 7, the model's current translation, and not at its old
    // value plus 100: it is read again, not offset.
    rig.model->unit.mWmat.m[3][1] = 7.0f;
    Vector3 offset{0, 100, 0, 0}, origin{};
    rig.unit->shiftOrigin(offset, origin);
    EXPECT_FLOAT_EQ(rig.unit->mNodeWork[0][1].mPos.y, nodeY + 100.0f);
    EXPECT_FLOAT_EQ(rig.unit->mNodeWork[0][1].mOldPos.y, oldY + 100.0f);
    EXPECT_FLOAT_EQ(rig.unit->mJointIn[1].mMatrix.m[3][1], poseY + 100.0f);
    EXPECT_FLOAT_EQ(rig.unit->mJointOut[1].mMatrix.m[3][1], poseY + 100.0f);
    EXPECT_FLOAT_EQ(rig.unit->mJointIn[1].mTrans.y, poseY + 100.0f);
    EXPECT_FLOAT_EQ(rig.unit->mPrevPos.y, 7.0f);

    // Without a model nothing moves.
    uCnsChain bare;
    bare.mPrevPos = {1, 1, 1, 0};
    bare.shiftOrigin(offset, origin);
    EXPECT_FLOAT_EQ(bare.mPrevPos.y, 1.0f);
}

TEST(ChainUnitLifeCycleTest, AFailedAllocationMarkAndThePropertyStopTheUnit) {
    ChainUnitRig rig;
    rig.unit->mForcedInvalid = 1;
    // Cleared by hand so that a step requested by `move()` would show. With the invalid mark set,
    // `move()` must not request one, and direct calls to `stabilize` and `frameStep` must not
    // solve either.
    rig.unit->mStepPending = 0;
    rig.unit->move();
    EXPECT_EQ(rig.unit->mStepPending, 0);
    rig.unit->stabilize(5);
    rig.unit->frameStep();
    EXPECT_EQ(rig.unit->solves, 0u);
}

} // namespace
