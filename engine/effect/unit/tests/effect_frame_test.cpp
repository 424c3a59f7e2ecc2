// The effect's frame: its life, the kill range, the steps of each frame run by the joint slots and
// the managers, the linked-effect checks, the draw per context and the chain-position joints.
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/tests/test_viewports.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

namespace {

using namespace effect_unit_test;

// Runs one effect at a time over the support fixture. The tests place effects with addEffect,
// advance them with frame, and read what the recording managers wrote to mLog, clearing the log
// where a count must start from zero.
class EffectFrameTest : public EffectUnitFixture {
protected:
    rEffectList* oneElement() { return list({{ListElement{}}, {ListJoint{}}}); }
    // The frame in which the effect ended (1-based), 0 when it still lives after `frames`.
    static u32 endFrame(uEffect& effect, u32 frames) {
        // Stops at the first frame that ends the effect, so an ended effect is not run again.
        // Survival gives 0, which cannot be mistaken for a frame because counting starts at 1.
        for (u32 f = 1; f <= frames; ++f) {
            frame(effect);
            if (ended(effect))
                return f;
        }
        return 0;
    }
};

TEST_F(EffectFrameTest, TheLifeEndsTheEffectByItsEndType) {
    // End type 1: the frame whose steps bring the count to 0.
    uEffect* killed = addEffect(oneElement());
    killed->setEndType(uBaseEffect::kEndKill);
    killed->setLifeFrame(10);
    // The limit of 20 leaves room beyond frame 10, so an effect that ended late would report its
    // own frame instead of 0.
    EXPECT_EQ(endFrame(*killed, 20), 10u);

    // End type 0: a finish every frame from the 10th on; the effect goes when its managers ran out.
    mLog.calls.clear();
    uEffect* finished = addEffect(oneElement());
    finished->setLifeFrame(10);
    for (u32 f = 1; f <= 9; ++f)
        frame(*finished);
    // Nine frames leave the life of 10 unreached, so no manager may have been told to stop yet.
    EXPECT_TRUE(calls(RecordedCall::Stop).empty());
    frame(*finished);
    EXPECT_EQ(calls(RecordedCall::Stop).size(), 1u);
    EXPECT_FALSE(ended(*finished)); // its particles still in flight
    frame(*finished);
    // The stop is sent again in frame 11, not just once on expiry, and in that same frame the
    // effect finds its managers done and ends.
    EXPECT_EQ(calls(RecordedCall::Stop).size(), 2u);
    EXPECT_TRUE(ended(*finished));

    // No life: never.
    uEffect* endless = addEffect(oneElement());
    EXPECT_EQ(endFrame(*endless, 30), 0u);
}

TEST_F(EffectFrameTest, TheKillRangeEndsTheEffectsWhoseNumberItHolds) {
    (*mEffect)->setKillNoMin(3);
    (*mEffect)->setKillNoMax(7);
    // The range lives in the effect system, not in the effect, and both its limits count: 3 and 7
    // end, while 2 and 8, one step outside, survive. The number 0 lies below the minimum of 3 and
    // survives too.
    const struct {
        u32 killNo;
        bool ends;
    } cases[] = {{5, true}, {3, true}, {7, true}, {8, false}, {2, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killNo);
        uEffect* effect = addEffect(oneElement());
        effect->setKillNo(c.killNo);
        // A bare move is enough, so the kill range is applied there and needs no further part of
        // the frame.
        effect->move();
        EXPECT_EQ(ended(*effect), c.ends);
    }
}

TEST_F(EffectFrameTest, AFailedBuildEndsTheEffectAtItsMoveAndASchedulerEffectSleepsInstead) {
    // Every element masked out: nothing to create.
    rEffectList* masked = list({{ListElement{0, 2, 2}}, {ListJoint{}}});
    // Built by hand rather than through addEffect, so that the state between setup and the first
    // move can be checked. The element's masks of 2 share no bit with the 1 passed to setup (2 & 1
    // = 0).
    auto* effect = new uEffect();
    ASSERT_TRUE(mUnits->add(1, effect));
    effect->setup(masked, 1, 1);
    // Setup only records the error; the effect stays alive until its move acts on it.
    EXPECT_TRUE(effect->hasFlag(uBaseEffect::kErrorNothingToCreate));
    effect->move();
    EXPECT_TRUE(ended(*effect));

    auto* scheduled = new uEffect();
    ASSERT_TRUE(mUnits->add(1, scheduled));
    // The flag has to be set before setup, which reads it to decide whether to build now or leave
    // the building to the move.
    scheduled->setFlag(uBaseEffect::kModeScheduler, true);
    scheduled->setup(masked, 1, 1);
    EXPECT_FALSE(scheduled->generatorsBuilt()); // built by the move
    scheduled->move();
    EXPECT_FALSE(ended(*scheduled));
    EXPECT_TRUE(scheduled->getSleepMode());
    EXPECT_TRUE(scheduled->hasFlag(uBaseEffect::kErrorNothingToCreate));
}

TEST_F(EffectFrameTest, EachStepRunsTheSlotsThenTheManagersAndTheTimerCountsTheSteps) {
    // Both elements sit on joint 0, so the two managers share one slot, and marking that slot
    // below reaches both of them.
    uEffect* effect = addEffect(list({{ListElement{0}, ListElement{0}}, {ListJoint{}}}));
    effect->setLoopFrame(3);
    effect->restart();
    frame(*effect);
    EXPECT_EQ(effect->mStepCount, 3u);
    EXPECT_EQ(calls(RecordedCall::Update).size(), 6u); // two managers, three steps
    // Animation runs once per manager in a frame however many steps were made: 2 calls here
    // against 2 * 3 = 6 updates.
    EXPECT_EQ(calls(RecordedCall::Animate).size(), 2u);
    EXPECT_EQ(effect->mTimer, 3u);
    EXPECT_EQ(effect->mGeneratorMoveNum, 2u);
    EXPECT_FALSE(effect->hasFlag(uBaseEffect::kModeJointUpdate));

    // A frame of no step: no update, the moving slots' managers post-updated.
    effect->setDeltaTimeCoef(0.0f);
    mLog.calls.clear();
    // Marks the slot as moved by hand, because a frame without steps post-updates managers by
    // their slot's flag. Both managers hang on slot 0, hence two calls.
    effect->mpJointSlots[0].mFlagsB |= EffectJointSlot::kMoved;
    frame(*effect);
    EXPECT_EQ(effect->mStepCount, 0u);
    EXPECT_TRUE(calls(RecordedCall::Update).empty());
    EXPECT_EQ(calls(RecordedCall::PostUpdate).size(), 2u);
    EXPECT_EQ(effect->mTimer, 3u);

    // In timer-control mode the timer is the caller's.
    effect->setDeltaTimeCoef(1.0f);
    effect->setFlag(uBaseEffect::kModeTimerControl, true);
    // The frame does run steps again here, yet the timer must still read 100 afterwards, since in
    // this mode the steps leave it alone.
    effect->setTimer(100);
    frame(*effect);
    EXPECT_EQ(effect->mTimer, 100u);
}

TEST_F(EffectFrameTest, ASleepingEffectKeepsItsPlaceButRunsNoStepAndARestartWakesIt) {
    uEffect* effect = addEffect(oneElement());
    frame(*effect);
    effect->setSleepMode(true);
    mLog.calls.clear();
    effect->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    frame(*effect);
    EXPECT_TRUE(calls(RecordedCall::Update).empty());
    // The world matrix still follows mPos while the effect sleeps; its translation is in row 3, so
    // m[3][1] holds y. Only the steps are skipped.
    EXPECT_FLOAT_EQ(effect->mWmat.m[3][1], 2.0f);
    // The restart is carried out inside the next frame, which wakes the effect, restarts its
    // manager once and already runs one step.
    effect->setRestartFlag(true);
    frame(*effect);
    EXPECT_FALSE(effect->getSleepMode());
    EXPECT_EQ(calls(RecordedCall::Restart).size(), 1u);
    EXPECT_EQ(calls(RecordedCall::Update).size(), 1u);
}

TEST_F(EffectFrameTest, ABoundsTestOutsideEveryViewportFinishesOrEndsByTheBoundaryType) {
    // No camera in any viewport: the effect counts as outside every one.
    const struct {
        u32 boundary;
        bool stopped;
        bool ended;
    } cases[] = {{2, true, false}, {3, false, true}, {1, false, false}, {5, false, false}};
    // Type 2 finishes the effect, type 3 ends it, and types 1 and 5 leave it running when it is
    // out of view.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundary);
        mLog.calls.clear();
        ListShape shape{{ListElement{}}, {ListJoint{}}};
        shape.bounds = true;
        shape.boundaryType = c.boundary;
        uEffect* effect = addEffect(list(shape));
        ASSERT_TRUE(effect->cullsByListBounds());
        frame(*effect);
        EXPECT_EQ(!calls(RecordedCall::Stop).empty(), c.stopped);
        EXPECT_EQ(ended(*effect), c.ended);
        // A stopped effect of type 2 still updates in the same frame; only type 3 skips its steps,
        // because the bounds test comes before them.
        EXPECT_EQ(calls(RecordedCall::Update).empty(), c.ended); // ended before its steps
    }
}

// Binding the list already bound, when the effect holds its only reference, keeps it.
TEST_F(EffectFrameTest, BindingTheBoundListAgainKeepsIt) {
    HeldResource held = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, "fx\\rebound",
                                                           buildList({{ListElement{}}, {ListJoint{}}}).bytes);
    auto* list = held.as<rEffectList>();
    uEffect* effect = addEffect(list);
    // Drops the test's own reference, leaving the effect as the sole holder with a count of 1.
    held.reset();
    ASSERT_EQ(list->mRefCount, 1);
    // Releasing the old list before taking the new reference would bring the count from 1 to 0 and
    // destroy the very list being bound.
    effect->setEffectList(list);
    EXPECT_EQ(effect->mpEffectList, list);
    EXPECT_EQ(list->mRefCount, 1);
    EXPECT_TRUE(effect->generatorsBuilt());
}

TEST_F(EffectFrameTest, ADeadOwnerUnitEndsTheEffect) {
    uEffect* effect = addEffect(oneElement());
    uCoord owner;
    // The owner is a plain local and belongs to no unit line, so the effect can learn of its death
    // only through this pointer.
    effect->mpOwnerUnit = &owner;
    frame(*effect);
    EXPECT_FALSE(ended(*effect));
    owner.kill();
    frame(*effect);
    EXPECT_TRUE(ended(*effect));
    // The pointer is cleared as the effect ends, so it cannot be followed once the owner is gone.
    EXPECT_EQ(effect->mpOwnerUnit, nullptr);
}

TEST_F(EffectFrameTest, ChildModeThreeSpawnsAfterItsWaitWithTheMissedStepsAsLoopFrame) {
    rEffectList* child = list({{ListElement{}}, {ListJoint{}}}, "fx\\child");
    // The record asks for mode 3 (the 3 shifted by 8) with a wait of 4 steps. The child list is
    // made first, under the path named here, and the assert below confirms that the parent bound
    // that same list.
    const EflChildRecord record{"fx\\child", 0, 0, 6u | (3u << 8), 4, -1};
    rEffectList* parent = list({{ListElement{}}, {ListJoint{}}, &record});
    ASSERT_EQ(parent->mpChildList, child);
    // The child spawns in the first frame whose total reaches 4 steps and gets 1 plus the
    // overshoot as its loop frame. With 3 steps a frame, frame 2 reaches 6, so it missed 2 and
    // gets 3; with 2 steps, frame 2 reaches exactly 4 and it gets 1.
    const struct {
        u32 steps;
        u32 spawnFrame;
        u32 loopFrame;
    } cases[] = {{2, 2, 1}, {3, 2, 3}, {1, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        uEffect* effect = addEffect(parent, 1);
        effect->setLoopFrame(c.steps);
        effect->setDeltaTimeCoef(static_cast<f32>(c.steps));
        effect->restart();
        u32 spawned = 0;
        for (u32 f = 1; f <= 6 && spawned == 0; ++f) {
            frame(*effect);
            if (mUnits->getLine(2).getUnitNum() != 0)
                spawned = f;
        }
        EXPECT_EQ(spawned, c.spawnFrame);
        auto* made = static_cast<uEffect*>(mUnits->getLine(2).head());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->mLoopFrame, c.loopFrame);
        EXPECT_EQ(made->mpEffectList, child);
        EXPECT_EQ(effect->mChildMode, 0u); // once a reset
        mUnits->remove(made);
        delete made;
    }
}

TEST_F(EffectFrameTest, TheDrawHandsEachVisibleManagerTheViewportsFadeAndTheWorkArea) {
    uEffect* effect = addEffect(list({{ListElement{}, ListElement{}}, {ListJoint{}}}));
    frame(*effect);
    cDraw context;
    context.mViewMask = 1;
    // The masks are set by hand to share bit 1 with the context, since a manager is drawn only
    // when visible in its view.
    for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
        m->mViewMask = 1;
    effect->mTransparency[2] = 0.0f;
    effect->mTransparency[3] = 0.5f;
    // The alpha is the view's transparency scaled by 256, so 0.5 gives 128, and 0 skips the draw
    // altogether. Views 0 and 9, whose fade the test leaves alone, draw at the full 256.
    const struct {
        u32 view;
        u32 alpha; // 0: not drawn
    } cases[] = {{0, 256}, {2, 0}, {3, 128}, {9, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        mLog.calls.clear();
        context.mDrawMode = static_cast<u8>(c.view);
        effect->draw(&context);
        const auto draws = calls(RecordedCall::Draw);
        if (c.alpha == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].alpha, c.alpha);
        EXPECT_EQ(draws[0].work, nullptr);
    }

    // A work area once a manager asked for one: the context's scratch slot.
    (*mEffect)->mTempBuffSize = 64;
    (*mEffect)->allocScratch(64 * 16);
    // The 32 bytes asked for fit in one 64-byte scratch slot, and the context index of 1 picks
    // which slot the managers receive.
    effect->mWorkSize = 32;
    context.mDrawMode = 0;
    context.mContextIndex = 1;
    mLog.calls.clear();
    effect->draw(&context);
    ASSERT_EQ(calls(RecordedCall::Draw).size(), 2u);
    EXPECT_EQ(calls(RecordedCall::Draw)[0].work, (*mEffect)->getScratch(1, 32));
    EXPECT_NE(calls(RecordedCall::Draw)[0].work, nullptr);

    // Asleep: nothing.
    effect->setSleepMode(true);
    mLog.calls.clear();
    effect->draw(&context);
    EXPECT_TRUE(calls(RecordedCall::Draw).empty());
}

// A view at the origin looking down -z: the bounds sphere (radius 1 at the effect) in front of it
// is drawn, behind it not; boundary type 2 finishes rather than culls, so it draws anyway.
TEST_F(EffectFrameTest, TheDrawTimeBoundsTestCullsAnEffectOutsideTheContextsView) {
    // Declared before the context so that it is destroyed after it.
    TestDrawSource source; // the view block the context's view lives in
    TestDrawContext context;
    cDraw& view = *context.draw;
    view.mViewMask = 1;
    Matrix44 projection;
    constexpr f32 kNear = 1.0f, kFar = 1000.0f;
    // Depth runs from 0 at the near plane to 1 at the far one, and w is -z. At z = -10, w is 10
    // and the depth about 9.01 / 10 = 0.90, inside the view; at z = 10, w is -10, behind it.
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    projection.m[2][2] = kFar / (kNear - kFar);
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = kNear * kFar / (kNear - kFar);
    const Matrix44 identity = identityMatrix();
    const s32 viewport[4] = {0, 0, 64, 48};
    view.setViewProjection(&identity, &projection, viewport, kFar);

    const struct {
        u32 boundary;
        f32 z;
        bool drawn;
    } cases[] = {{1, -10.0f, true}, {1, 10.0f, false}, {2, 10.0f, true}, {0, 10.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boundary << " at " << c.z);
        ListShape shape{{ListElement{}}, {ListJoint{}}};
        shape.bounds = true;
        shape.boundaryType = c.boundary;
        uEffect* effect = addEffect(list(shape));
        // No frame is run after placing the effect, so the bounds test of the move plays no part
        // and only the one made while drawing decides.
        effect->placeAt({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, c.z, 0.0f}, 0);
        for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
            m->mViewMask = 1;
        EXPECT_EQ(effect->isCulledInView(view), !c.drawn);
        mLog.calls.clear();
        effect->draw(&view);
        EXPECT_EQ(calls(RecordedCall::Draw).size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(EffectFrameTest, JointNumbersAreChainPositions) {
    // Elements on joints 1, 0: chain position 0 uses slot 0 (joint 1), position 1 slot 1 (joint 0).
    uEffect* effect =
        addEffect(list({{ListElement{1}, ListElement{0}},
                        {ListJoint{{0.0f, 5.0f, 0.0f, 0.0f}}, ListJoint{{7.0f, 0.0f, 0.0f, 0.0f}}}}));
    ASSERT_TRUE(effect->generatorsBuilt());
    // Joint 1 carries the x offset of 7 and joint 0 the y offset of 5, so finding 7 at position 0
    // shows that the number is not a joint number of the list.
    EXPECT_FLOAT_EQ(effect->getJointMatrix(0)->m[3][0], 7.0f);
    EXPECT_FLOAT_EQ(effect->getJointMatrix(1)->m[3][1], 5.0f);
    // A position outside the chain, on either side, falls back to the effect's own matrix instead
    // of failing.
    EXPECT_EQ(effect->getJointMatrix(2), &effect->mWmat);
    EXPECT_EQ(effect->getJointMatrix(-1), &effect->mWmat);
    f32 x, y, z, r;
    effect->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    EXPECT_TRUE(effect->getBoundingSphere(&x, &y, &z, &r));
    // This list has no bounds, so a default radius of 50 is used. The centre comes straight from
    // mPos, as no frame has run since it was set.
    EXPECT_EQ(r, 50.0f);
    EXPECT_EQ(y, 2.0f);
}

TEST_F(EffectFrameTest, AnOriginShiftMovesTheEffectAndItsActiveSlots) {
    uEffect* effect = addEffect(list({{ListElement{}}, {ListJoint{{1.0f, 0.0f, 0.0f, 0.0f}}}}));
    frame(*effect);
    Vector3 offset{10.0f, 0.0f, -2.0f, 0.0f};
    Vector3 origin{};
    const Vector4 before = effect->mpJointSlots[0].position();
    effect->shiftOrigin(offset, origin);
    EXPECT_FLOAT_EQ(effect->mpJointSlots[0].position().x, before.x + 10.0f);
    // The previous position shifts by the same offset as the current one; otherwise the shift
    // would look like movement between two frames.
    EXPECT_FLOAT_EQ(effect->mpJointSlots[0].mPreviousPosition.z, before.z - 2.0f);
    EXPECT_FLOAT_EQ(effect->mPos.x, 10.0f);
}

} // namespace
