// The particle node: its instance count, pattern and speed from the element, its loops and states
// through update and animate, its stop and restart, the curves, and the records its writers hand
// the quad buffer (the visible instances, their cells, colours and the view's fraction).
#include "engine/effect/kinds/particle_node.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/kinds/tests/particle_node_test_support.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace particle_node_test {

using namespace node_test;
using batch_test::FixedView;

// A loop count, a period and the start-born flag.
std::function<void(EflBuilder&, const NodeBlocks&)>
loops(u16 loopCount, u16 period, bool startBorn,
      std::function<void(EflBuilder&, const NodeBlocks&)> more = {}) {
    // Captures by value, because the returned function is called after the arguments are gone.
    // more runs last and may write the same fields again; a test that sets the node flags there
    // must include the start-born flag itself.
    return [=](EflBuilder& b, const NodeBlocks& at) {
        // A loop count of 0 makes the node endless. A period of 16 moves the timer by 1/8 a frame
        // at a time rate of 1, so one cycle from 0 to 1 takes 8 frames.
        b.u16At(at.particle, NodeBlock::kLoopCount, loopCount).u16At(at.particle, NodeBlock::kPeriod, period);
        b.u16At(at.particle, NodeBlock::kNodeFlags, startBorn ? NodeBlock::kFlagStartBorn : 0);
        if (more)
            more(b, at);
    };
}

// Plays one node at a time through update, animate and draw, and compares its state and the
// instance records it pushes with values worked out here from the random table. expectedVisible
// restates the rule for which instances show, so that the tests don't ask the node itself.
class ParticleNodeTest : public NodeFixture {
protected:
    ParticleNodeTest() : mView(identityMatrix(), identityMatrix()) {}
    // Instances i = n..1 whose phase passes the rule at the node's timer.
    std::vector<u32> expectedVisible(bool looping, f32 timer) const {
        // Filled from the highest instance down, the order in which the node pushes its records,
        // so the lists can be compared element by element.
        std::vector<u32> out;
        for (u32 i = node->mInstanceCount; i >= 1; --i) {
            const f32 phase = tableFloat(i) + timer;
            // trunc rounds towards zero, so a negative phase keeps its sign: -0.3 stays -0.3 and
            // does not become 0.7. An instance not yet born therefore fails the t >= 0 test.
            const f32 t = phase - std::trunc(phase);
            // With a table float of 0.7 and a timer of 0.5 the phase is 1.2: a looping node shows
            // the instance at t = 0.2, while in the last loop it is over. The test for phase >= 0
            // is needed for a single loop only, where the last cycle is also the first and some
            // instances may still be unborn.
            const bool shown = looping ? t >= 0.0f : phase < 1.0f && (node->mLoopCount != 1 || phase >= 0.0f);
            if (shown)
                out.push_back(i);
        }
        return out;
    }
    FixedView mView;
};

// ---- set-up from the element ----

TEST_F(ParticleNodeTest, InstanceCountFollowsTheParticleVolume) {
    struct Case {
        u16 count;
        u32 volume;
        u32 flags;
        u32 instances;
    } cases[] = {
        {10, 0, 0, 3},                           // 10 x 5 / 16
        {1, 0, 0, 1},                            // 0 becomes 1
        {10, 1, 0, 5},                           // 10 x 9 / 16
        {10, 2, 0, 10},                          // full volume
        {10, 0, NodeCommon::kFlagFullCount, 10}, // the flag keeps the count
        {48, 0, 0, 15},
        {48, 1, 0, 27},
        {0, 2, NodeCommon::kFlagFullCount, 1},
    };
    // The division truncates: 48 x 5 / 16 is exactly 15 and 48 x 9 / 16 exactly 27, but 1 x 5 / 16
    // is 0 and is raised to 1. The last row shows the same floor for an element that asks for no
    // instances at all, even with the flag that keeps the count.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " volume " << c.volume);
        build({.count = c.count, .commonFlags = c.flags}, c.volume);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getCapacity(), c.instances);
        // The active count is full as soon as the node is built, before any update; the quad
        // buffer must have room for just as many instances.
        EXPECT_EQ(node->getActiveCount(), c.instances);
        EXPECT_EQ(node->mpGpuBuffer->capacity(), c.instances);
    }
}

TEST_F(ParticleNodeTest, IsRegisteredUnderTheManagersAndCreatedByDrawTag) {
    EXPECT_EQ(DvDTI::findByName("cParticleNode", &cParticleManager::sDTI), &cParticleNode::sDTI);
    EXPECT_EQ(DvDTI::findByName("cParticleNodeInfinite", &cParticleNode::sDTI), &cParticleNodeInfinite::sDTI);
    build({.drawTag = 15});
    ASSERT_NE(node, nullptr);
    // The cast must fail for the plain tag, as the endless class derives from the plain one and
    // both are held through the same pointer type.
    EXPECT_EQ(dynamic_cast<cParticleNodeInfinite*>(node), nullptr);
    build({.drawTag = kEndlessDrawTag});
    EXPECT_NE(dynamic_cast<cParticleNodeInfinite*>(node), nullptr);
}

TEST_F(ParticleNodeTest, WorkBufferHoldsTheHeaderAndTheLifeRecord) {
    struct Case {
        u32 sortMode;
        u32 bytes;
    } cases[] = {{0, 16}, {1, 16}, {6, 16}, {7, 48}};
    for (const Case& c : cases) {
        // The sort mode sits above the low four bits of the third tag, so mode 7 is written as
        // 0x70.
        build({.thirdTag = c.sortMode << 4});
        ASSERT_NE(node, nullptr);
        // The life record follows the particle record in one buffer. Mode 7 needs 48 bytes for it,
        // the other modes tried here 16; a wrong size would let the life code write past the end.
        EXPECT_EQ(node->mBufferSize, sizeof(ParticleRecord) + c.bytes) << c.sortMode;
        // Just the low byte names the kind; other bits of the word carry flags such as the hold
        // bit.
        EXPECT_EQ(node->mKindBits & 0xFFu, kNodeKind);
        EXPECT_EQ(node->sortMode(), c.sortMode);
    }
}

TEST_F(ParticleNodeTest, SpeedFollowsThePeriod) {
    struct Case {
        u16 period;
        f32 speed;
    } cases[] = {{0, 1.0f}, {4, 0.5f}, {16, 0.125f}};
    // The speed is 2 / period, so 4 gives 0.5 and 16 gives 0.125. A period of 0 can't be divided
    // by and gives 1.
    for (const Case& c : cases) {
        build({.more = loops(0, c.period, true)});
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->mSpeed, c.speed) << c.period;
        // One frame at a time rate of 0.5 moves the timer by half the speed.
        mEffect->mDeltaTimeRate = 0.5f;
        run(1);
        EXPECT_FLOAT_EQ(node->mTimer, c.period == 0 ? 0.5f : 0.5f * c.speed) << c.period;
    }
}

TEST_F(ParticleNodeTest, StartReadsTheNodeParameters) {
    build({.more = [](EflBuilder& b, const NodeBlocks& at) {
        b.u8At(at.particle, NodeBlock::kSortCode, 5).u16At(at.particle, NodeBlock::kOrientationFlags, 0x1100);
        b.f32At(at.particle, NodeBlock::kSpinBase, 1.5f).f32At(at.particle, NodeBlock::kSpinRange, 0.25f);
        b.f32At(at.particle, NodeBlock::kMaxCell, 7.9f);
        b.f32At(at.common, NodeCommon::kRandomSizeBase, 2.0f)
            .f32At(at.common, NodeCommon::kRandomSizeRange, 0.5f);
        b.u8At(at.particle, NodeBlock::kCurveBasis, 1).u8At(at.particle, NodeBlock::kSpreadShape, 1);
    }});
    ASSERT_NE(node, nullptr);
    // Code 5 in bits 5-15, mirror across (0x100) in bit 26, swap axes (0x1000) in bit 28.
    EXPECT_EQ(node->mSortKey.word[0], (5u << 5) | (1u << 26) | (1u << 28));
    EXPECT_EQ(node->mSortKey.word[1], mEffect->buildDrawFlags(node->mParticleBlock));
    // Counter A's first draw gives the size, its second the spin (then resetRandom rewinds it).
    EXPECT_FLOAT_EQ(node->mRandomSize, 2.0f + 0.5f * tableFloat(1));
    // The spin is kept in 1/256 steps and truncated. With a table float of 0.5 it would be (1.5 +
    // 0.125) x 256 = 416.
    EXPECT_EQ(node->mSpin, static_cast<s16>((1.5f + 0.25f * tableFloat(2)) * 256.0f));
    EXPECT_EQ(node->maxCell(), 7u);
    EXPECT_EQ(node->mCurveBasis, 1);
    EXPECT_EQ(node->mSpreadShape, 1);
    // The selector adds 1 for the Lagrange basis and 2 for the cell grid; the pattern test below
    // sees 2 for a grid and 0 for neither.
    EXPECT_EQ(node->mWriterSelector, 1); // Lagrange, no grid without an animation
    // Without an animation: the whole texture is one cell.
    EXPECT_EQ(node->mCellSize, kTextureWidth);
    EXPECT_EQ(node->mColumns, 1);
    EXPECT_EQ(node->cellCount(), 1u);
    // start() draws from counter A, and the rewind puts it back to the seed. Without it the number
    // of draws made at the start would shift the random values that come later.
    EXPECT_EQ(node->mCounterA, kSeed);
    // A new start puts the whole-texture cell back at the origin.
    node->mPatternOrigin[0] = node->mPatternOrigin[1] = 9;
    node->start();
    EXPECT_EQ(node->mPatternOrigin[0], 0);
    EXPECT_EQ(node->mPatternOrigin[1], 0);
}

TEST_F(ParticleNodeTest, MaximumCellIsTruncatedToAByte) {
    struct Case {
        f32 value;
        u32 cell;
    } cases[] = {{7.9f, 7}, {255.5f, 255}, {256.0f, 0}, {300.0f, 44}, {-1.0f, 255}, {1e20f, 0}};
    // The value is truncated to an integer and its low byte kept: 300 - 256 = 44, and -1 becomes
    // 255. 1e20 lies far outside 32 bits, but as a float it is a multiple of 256, so its low byte
    // is 0.
    for (const Case& c : cases) {
        build({.more = [c](EflBuilder& b, const NodeBlocks& at) {
            b.f32At(at.particle, NodeBlock::kMaxCell, c.value);
        }});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->maxCell(), c.cell) << c.value;
        // The maximum cell shares a packed word with other fields. A byte that spilled over could
        // set the endless bit on a node whose loop count says otherwise.
        EXPECT_FALSE(node->isEndless() && node->mLoopCount != 0) << "the byte stays in its field";
    }
}

TEST_F(ParticleNodeTest, PatternComesFromTheAnimationGroup) {
    // Grid form: the group's origin, columns, count and cell size.
    build({.anim = true, .more = [](EflBuilder& b, const NodeBlocks& at) {
               b.u16At(at.particle, NodeBlock::kNodeFlags, NodeBlock::kFlagGrid);
           }});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mPatternOrigin[0], kGridOrigin[0]);
    EXPECT_EQ(node->mPatternOrigin[1], kGridOrigin[1]);
    EXPECT_EQ(node->mColumns, kGridColumns);
    EXPECT_EQ(node->cellCount(), kGridCells);
    EXPECT_EQ(node->mCellSize, kGridCellSize);
    // The grid flag alone selects the cell writers; the basis was left at Bezier, so the selector
    // is 2 and not 3.
    EXPECT_EQ(node->mWriterSelector, 2);
    // List form: one cell of group 1, its origin sign-extended.
    build({.anim = true, .more = [](EflBuilder& b, const NodeBlocks& at) {
               b.u8At(at.particle, NodeBlock::kGroup, 1).u16At(at.particle, NodeBlock::kCell, 1);
           }});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mPatternOrigin[0], kListCell1[0]);
    EXPECT_EQ(node->mPatternOrigin[1], kListCell1[1]);
    EXPECT_EQ(node->mCellSize, kListCell1Size);
    // A listed cell is a pattern of its own, with one column and one cell, so the writers have no
    // other cell to step to.
    EXPECT_EQ(node->mColumns, 1);
    EXPECT_EQ(node->cellCount(), 1u);
    EXPECT_EQ(node->mWriterSelector, 0);
}

TEST_F(ParticleNodeTest, WithoutAGpuBufferTheEffectFailsWithItsError) {
    // The frame is ended before the system goes away, and the pointer is cleared so that the
    // fixture doesn't use it afterwards. The system must be gone before build runs, since the node
    // asks for its buffer while it is set up.
    mGpu->endFrame();
    sGpuParticle::tearDown();
    mGpu = nullptr;
    build({});
    // The failed node is not left in the effect's list; what remains is the error bit checked
    // next.
    EXPECT_EQ(mEffect->mpManagerTop, nullptr);
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorGpuBuffer, 0u);
}

// ---- curves ----

TEST(ParticleNodeCurveTest, BezierMatchesTheBernsteinFormAndLagrangePassesThroughItsPoints) {
    const Vector4 p[4] = {{1.0f, -2.0f, 0.5f, 3.0f},
                          {4.0f, 0.0f, -1.0f, 2.0f},
                          {-3.0f, 5.0f, 2.0f, 1.0f},
                          {2.0f, 1.0f, 7.0f, -4.0f}};
    Vector4 bezier[4], lagrange[4];
    // Both functions turn four points into the coefficients that evalCubic takes. They differ in
    // the parameter: the Bezier form runs from 0 to 1, the Lagrange form from 0 to 3, with the
    // points at the whole numbers.
    mulBezier4(bezier, p);
    mulLagrange4(lagrange, p);
    for (f32 t : {0.0f, 0.25f, 0.5f, 0.8f}) {
        const double s = 1.0 - t;
        // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so x is (1 + 12 - 9 + 2) / 8 = 0.75.
        // The sum is done in double, so the tolerance covers the float error of the tested code.
        const double w[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, double(t) * t * t};
        const Vector4 v = evalCubic(bezier, t);
        const f32 got[4] = {v.x, v.y, v.z, v.w};
        for (u32 c = 0; c < 4; ++c) {
            const f32 comp[4] = {p[0].x, p[1].x, p[2].x, p[3].x};
            const f32 compY[4] = {p[0].y, p[1].y, p[2].y, p[3].y};
            const f32 compZ[4] = {p[0].z, p[1].z, p[2].z, p[3].z};
            const f32 compW[4] = {p[0].w, p[1].w, p[2].w, p[3].w};
            const f32* pick = c == 0 ? comp : c == 1 ? compY : c == 2 ? compZ : compW;
            const double want = w[0] * pick[0] + w[1] * pick[1] + w[2] * pick[2] + w[3] * pick[3];
            EXPECT_NEAR(got[c], want, 1e-5) << "t " << t << " component " << c;
        }
    }
    // k is used directly as the parameter; a caller with a cycle time t from 0 to 1 has to pass
    // 3t.
    for (u32 k = 0; k < 4; ++k) {
        const Vector4 v = evalCubic(lagrange, static_cast<f32>(k));
        EXPECT_NEAR(v.x, p[k].x, 1e-5);
        EXPECT_NEAR(v.y, p[k].y, 1e-5);
        EXPECT_NEAR(v.z, p[k].z, 1e-5);
        EXPECT_NEAR(v.w, p[k].w, 1e-5);
    }
}

// ---- loops and states ----

TEST_F(ParticleNodeTest, StateRunsThroughTheJointDelayIntoTheFirstCycle) {
    build({.more = loops(1, 16, false)});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mEmitState, NodeEmitState::kCreated);
    // With no delay to wait for, this one update takes the node from created straight to running.
    ASSERT_TRUE(node->update());
    EXPECT_EQ(node->mEmitState, NodeEmitState::kRunning);
    // A node that is not start-born begins at -1, so an instance with the table float 0.7 has the
    // phase -0.3 and has to wait for its birth.
    EXPECT_FLOAT_EQ(node->mTimer, -1.0f);
    // The count covers the loops still to come, not the one under way, so a single loop starts
    // with 0.
    EXPECT_EQ(node->mLoopsLeft, 0);
    EXPECT_FALSE(node->isEndless());
    EXPECT_FLOAT_EQ(node->mFade, 1.0f);
    EXPECT_NE(node->mState & NodeState::kTransformed, 0u);
    node->beginFrame();
    EXPECT_NE(node->mState & NodeState::kBeganFrame, 0u);
}

TEST_F(ParticleNodeTest, BeginningResetsTheWorkRecordHeader) {
    build({.more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->mpBuffer, nullptr);
    auto* header = static_cast<ParticleRecord*>(node->mpBuffer);
    // The header is filled with junk, so that each field beginLife resets, and each it leaves
    // alone, can be told apart.
    header->mFrameFlags = 0x1234;
    header->mTexIndex = 0x55;
    header->mHalfBits = 0xFF;
    header->mTag = 9;
    header->mAge = 40;
    header->mParticleState = ~0u;
    node->beginLife();
    EXPECT_EQ(header->mFrameFlags, 0x1234) << "the low 16 bits stay";
    EXPECT_EQ(header->mTexIndex, 0);
    // Current half 0, previous half 1, live; the top four bits stay.
    EXPECT_EQ(header->mHalfBits, 0xF0 | ParticleRecord::kHalfBitsAllocated);
    EXPECT_EQ(header->mTag, 0);
    EXPECT_EQ(header->mAge, 0u);
    EXPECT_EQ(header->mParticleState, 0u);
    // A step flips the halves, counts the age and clears the frame flags.
    ASSERT_TRUE(node->stepLife());
    // beginLife left the current half at 0 and the previous at 1; one step swaps them. The frame
    // flags, which beginLife kept, are cleared by this step.
    EXPECT_EQ(header->mHalfBits & 3u, ParticleRecord::kHalfCurrent);
    EXPECT_EQ(header->mAge, 1u);
    EXPECT_EQ(header->mFrameFlags, 0);
}

TEST_F(ParticleNodeTest, SingleLoopShowsInstancesFromTheirBirthToPhaseOneAndFinishes) {
    build({.count = 8,
           .more = loops(1, 16, false, [](EflBuilder& b, const NodeBlocks& at) {
               // With a constant extent of 1 an instance's x depends on its own table entry and
               // not on its phase, so the x values tell which instances were drawn.
               nodeCurve(b, at.particle, NodeBlock::kExtentCurve, constantCurve({1.0f, 1.0f, 1.0f, 0.0f}));
           })});
    ASSERT_NE(node, nullptr);
    // The timer runs from -1 by 1/8 a frame; the node finishes once it reaches 1.
    bool someHidden = false, someShown = false;
    // 16 steps of 1/8 take the timer from -1 to 1. The step is exact in binary, so no rounding
    // builds up on the way.
    for (u32 frame = 1; frame <= 16; ++frame) {
        // The order matters: update decides whether the node lives on, animate then moves the
        // timer, and the draw sees the moved timer.
        ASSERT_TRUE(node->update()) << frame;
        node->animate();
        const f32 timer = -1.0f + 0.125f * static_cast<f32>(frame);
        ASSERT_FLOAT_EQ(node->mTimer, timer);
        std::vector<f32> want;
        for (u32 i : expectedVisible(false, timer))
            want.push_back(2.0f * tableFloat(2 * i) - 1.0f);
        // Frames with some instances missing and frames with some present must both occur, or the
        // comparison below could pass without having tested the rule.
        someHidden |= want.size() < node->mInstanceCount;
        someShown |= !want.empty();
        EXPECT_EQ(xsOf(drawRecords(mView)), want) << "frame " << frame;
    }
    EXPECT_TRUE(someHidden && someShown);
    // The timer has reached 1 and no loop is left, so the next update ends the node: it returns
    // false, the active count drops to 0 and the running bit is cleared.
    EXPECT_FALSE(node->update());
    EXPECT_EQ(node->getActiveCount(), 0u);
    EXPECT_EQ(node->mState & ParticleState::kRunning, 0u);
}

TEST_F(ParticleNodeTest, ThreeStartBornLoopsWrapTwiceThenRunOutTheLastCycle) {
    build({.more = loops(3, 16, true)});
    ASSERT_NE(node, nullptr);
    u32 frames = 0;
    std::vector<u16> loopsLeft;
    // The limit of 100 frames keeps a node that never finishes from hanging the test.
    while (node->update() && frames < 100) {
        if (frames == 0) {
            EXPECT_EQ(drawRecords(mView).size(), node->mInstanceCount) << "all born at once";
        }
        // Read before animate, because animate may wrap the timer and take a loop off. At frame 16
        // the node still loops beforehand and has 0 loops left afterwards.
        const bool loopingBefore = node->looping();
        node->animate();
        ++frames;
        loopsLeft.push_back(node->mLoopsLeft);
        // The looping rule holds while 2 or 1 loops are left, then the last-loop rule.
        EXPECT_EQ(loopingBefore, frames <= 16) << frames;
    }
    // Wraps at frames 8 and 16, then 8 frames more to reach 1 again; the 25th update finishes.
    EXPECT_EQ(frames, 24u);
    ASSERT_EQ(loopsLeft.size(), 24u);
    // Index 6 is frame 7. Three loops start with 2 left; the wrap at frame 8 leaves 1 and the one
    // at frame 16 leaves 0.
    EXPECT_EQ(loopsLeft[6], 2);
    EXPECT_EQ(loopsLeft[7], 1);
    EXPECT_EQ(loopsLeft[15], 0);
    // The last cycle stops at 1 and does not wrap to 0.
    EXPECT_FLOAT_EQ(node->mTimer, 1.0f);
}

TEST_F(ParticleNodeTest, EndlessNodeStoppedRunsThisCycleAndOneMore) {
    build({.more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(3));
    EXPECT_TRUE(node->isEndless());
    // Far past any cycle count: an endless node never ends by itself.
    ASSERT_TRUE(run(200));
    ASSERT_FLOAT_EQ(node->mTimer, 0.375f); // 203 / 8 wrapped
    // A stop without force does not cut the instances off. It gives the endless node a finite
    // count of 2 loops with 1 left: the cycle under way still wraps, and the next one is the last.
    node->stop(false);
    EXPECT_FALSE(node->isEndless());
    EXPECT_EQ(node->mLoopCount, 2);
    EXPECT_EQ(node->mLoopsLeft, 1);
    EXPECT_EQ(node->mEmitState, NodeEmitState::kFinishing);
    // One loop is still left, so instances past phase 1 go on being reborn until the wrap.
    EXPECT_TRUE(node->looping());
    // 5 frames to the wrap, 8 to run the last cycle out; the next update ends it.
    ASSERT_TRUE(run(13));
    EXPECT_EQ(node->mLoopsLeft, 0);
    EXPECT_FLOAT_EQ(node->mTimer, 1.0f);
    EXPECT_FALSE(node->update());
}

TEST_F(ParticleNodeTest, RestartOnStopWaitsItsRandomDelayAndStopAtOnceFinishes) {
    const auto restarting = loops(0, 16, false, [](EflBuilder& b, const NodeBlocks& at) {
        // The restart delay is a pair of u16 values, the base and, two bytes on, the range: 3 and
        // 4 here.
        b.u16At(at.common, NodeCommon::kRestartDelay, 3).u16At(at.common, NodeCommon::kRestartDelay + 2, 4);
    });
    build({.commonFlags = NodeCommon::kFlagFullCount | NodeCommon::kFlagRestartOnStop, .more = restarting});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(5));
    node->stop(false);
    // With the restart flag a plain stop doesn't finish the node. It parks it, and the stopping
    // bit stays clear so that it may begin again.
    EXPECT_EQ(node->mEmitState, NodeEmitState::kWaitingRestart);
    EXPECT_EQ(node->mState & ParticleState::kStopping, 0u);
    // Read before the update, since the update draws the delay from counter A and moves it on by
    // one.
    const u32 counter = node->mCounterA;
    ASSERT_TRUE(node->update());
    EXPECT_EQ(node->mEmitState, NodeEmitState::kDelaying);
    EXPECT_EQ(node->mCounterA, counter + 1);
    // The range is inclusive, so the modulo is 4 + 1 and the delay lies between 3 and 7 frames.
    const u32 delay = 3 + EffectRandomTable::sIntegers[(counter + 1) & EffectRandomTable::kMask] % 5;
    EXPECT_EQ(node->mStartDelay, delay);
    EXPECT_EQ(drawRecords(mView).size(), 0u) << "nothing drawn while waiting";
    // The node stays in the delaying state for as many updates as the delay says and starts on the
    // one after. With a delay of 3 it waits through three updates and runs on the fourth.
    for (u32 f = 0; f < delay; ++f) {
        ASSERT_TRUE(node->update());
        EXPECT_EQ(node->mEmitState, NodeEmitState::kDelaying);
    }
    ASSERT_TRUE(node->update());
    EXPECT_EQ(node->mEmitState, NodeEmitState::kRunning);
    EXPECT_FLOAT_EQ(node->mTimer, -1.0f) << "a new first cycle";

    // stop(true) finishes even with the restart flag.
    node->stop(true);
    // Forced, the stop overrides the restart flag: the node goes to finishing, not to waiting, and
    // the stopping bit is set.
    EXPECT_EQ(node->mEmitState, NodeEmitState::kFinishing);
    EXPECT_NE(node->mState & ParticleState::kStopping, 0u);
    u32 frames = 0;
    // run turns false once the node has finished; the limit catches a node that would start again
    // instead.
    while (run(1) && frames < 100)
        ++frames;
    EXPECT_LT(frames, 100u);
}

TEST_F(ParticleNodeTest, FinishAtOnceFlagMarksTheStop) {
    build({.commonFlags = NodeCommon::kFlagFullCount | NodeCommon::kFlagFinishAtOnce,
           .more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1));
    node->stop(false);
    // The bit lasts from the stop until the next update, so it has to be checked in between.
    EXPECT_NE(node->mState & ParticleState::kFinishAtOnce, 0u);
    // Cleared by the next update.
    node->update();
    EXPECT_EQ(node->mState & ParticleState::kFinishAtOnce, 0u);
}

TEST_F(ParticleNodeTest, ResetAndRestartTakeTheHoldRuleAndTheLoopCount) {
    struct Case {
        u32 sortMode;
        u32 holdWord;
        bool hold;
    } cases[] = {{1, 0, false}, {1, 1, true}, {2, 0, false}, {5, 0, false}, {6, 0, false},
                 {6, 1, true},  {3, 0, true}, {7, 0, true},  {0, 0, true}};
    // Modes 1 and 6 hold only if the hold word is set, and modes 2 and 5 don't hold with the word
    // at 0. Modes 0, 3 and 7 hold even though the word is 0. The 50 hold frames written below have
    // no part in the choice.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sort mode " << c.sortMode << " hold word " << c.holdWord);
        build({.thirdTag = c.sortMode << 4,
               .more = loops(0, 16, true, [c](EflBuilder& b, const NodeBlocks& at) {
                   b.u32At(at.third, LifeBlock::kHoldWord, c.holdWord);
                   b.u16At(at.third, LifeBlock::kHold, 50);
               })});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ((node->mKindBits & ParticleKindBits::kHoldUntilStopped) != 0, c.hold);
        node->stop(false);
        // The stop has changed the loop count from 0 to 2. This makes sure that restart really has
        // something to undo when it takes the element's count again.
        ASSERT_EQ(node->mLoopCount, 2);
        node->restart();
        EXPECT_EQ((node->mKindBits & ParticleKindBits::kHoldUntilStopped) != 0, c.hold);
        EXPECT_EQ(node->mLoopCount, 0);
        EXPECT_TRUE(node->isEndless());
        EXPECT_EQ(node->mLoopsLeft, 0);
        EXPECT_FLOAT_EQ(node->mTimer, 0.0f);
        // Restart puts the node back to created and no further; the next update begins it.
        EXPECT_EQ(node->mEmitState, NodeEmitState::kCreated);
    }
}

TEST_F(ParticleNodeTest, LifeFadeScalesTheNodeAndItsEndFinishesIt) {
    // Fade in over 3 frames, hold 2, fade out over 4.
    build({.thirdTag = 1u << 4,
           .more = loops(0, 16, true, [](EflBuilder& b, const NodeBlocks& at) {
               b.u16At(at.third, LifeBlock::kFadeIn, 3).u16At(at.third, LifeBlock::kHold, 2);
               b.u16At(at.third, LifeBlock::kFadeOut, 4);
           })});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->update());
    // The first update is already within the 3-frame fade-in, so the fade lies strictly between 0
    // and 1.
    EXPECT_GT(node->mFade, 0.0f);
    EXPECT_LT(node->mFade, 1.0f);
    // Starts at 1 for the update made above. The life is 3 + 2 + 4 = 9 frames, so the bound of 20
    // leaves room without letting a node pass that ignores its life.
    u32 frames = 1;
    while (run(1) && frames < 100)
        ++frames;
    EXPECT_LT(frames, 20u) << "an endless node ends with its life";
    EXPECT_EQ(node->getActiveCount(), 0u);

    // With the restart flag the end of the life is a stop that waits to start again.
    build({.commonFlags = NodeCommon::kFlagFullCount | NodeCommon::kFlagRestartOnStop,
           .thirdTag = 1u << 4,
           .more = loops(0, 16, true, [](EflBuilder& b, const NodeBlocks& at) {
               b.u16At(at.third, LifeBlock::kFadeIn, 3).u16At(at.third, LifeBlock::kFadeOut, 4);
           })});
    ASSERT_NE(node, nullptr);
    frames = 0;
    // The end of the life leads to the same waiting state as a stop with this flag. The node must
    // report itself alive on each frame up to there, hence the ASSERT on run.
    while (node->mEmitState != NodeEmitState::kWaitingRestart && frames < 100) {
        ASSERT_TRUE(run(1)) << frames;
        ++frames;
    }
    EXPECT_LT(frames, 20u);
    // One more frame takes the node from waiting into its delay: the life is over, but the node is
    // not.
    EXPECT_TRUE(run(1));
    EXPECT_EQ(node->mEmitState, NodeEmitState::kDelaying);
}

TEST_F(ParticleNodeTest, SquaredFadeSquaresTheLifeValue) {
    f32 fades[2] = {};
    for (u32 squared = 0; squared < 2; ++squared) {
        // Bit 27 of the common flags asks for the squared fade; the two builds differ in nothing
        // else.
        build({.commonFlags = NodeCommon::kFlagFullCount | (squared != 0 ? 1u << 27 : 0u),
               .thirdTag = 1u << 4,
               .more = loops(0, 16, true, [](EflBuilder& b, const NodeBlocks& at) {
                   b.u16At(at.third, LifeBlock::kFadeIn, 4).u16At(at.third, LifeBlock::kHold, 10);
               })});
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(run(2));
        fades[squared] = node->mFade;
    }
    // 0 and 1 are their own squares, so the fade must lie strictly between them for the comparison
    // to mean anything. A fade of 0.5 would have to become 0.25.
    ASSERT_GT(fades[0], 0.0f);
    ASSERT_LT(fades[0], 1.0f);
    EXPECT_FLOAT_EQ(fades[1], fades[0] * fades[0]);
}

TEST_F(ParticleNodeTest, ActiveCountNeedsTheRunningBit) {
    build({.count = 5, .more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1));
    EXPECT_EQ(node->getActiveCount(), 5u);
    // Without the running bit the node counts as having no active instances and draws nothing, yet
    // stepLife still returns true: clearing the bit is not the same as ending the life.
    node->mState &= ~ParticleState::kRunning;
    EXPECT_TRUE(node->stepLife());
    EXPECT_EQ(node->getActiveCount(), 0u);
    EXPECT_EQ(drawRecords(mView).size(), 0u);
}

// An owner that counts the node's calls into it.
class NodeCallsOwner : public uEffect {
public:
    void onNodeBeginFrame(cParticleManager* node) override {
        ++beganFrames;
        last = node;
    }
    void onNodeTransform(cParticleManager* node) override {
        ++transforms;
        last = node;
    }
    u32 beganFrames = 0, transforms = 0;
    // The node that called last; the owner uses it for comparison and does not own it through this
    // pointer.
    cParticleManager* last = nullptr;
};

TEST_F(ParticleNodeTest, TellsTheOwnerOfEachFrameAndTransform) {
    build({.more = loops(0, 16, true)}, 2, std::make_unique<NodeCallsOwner>());
    ASSERT_NE(node, nullptr);
    auto& owner = static_cast<NodeCallsOwner&>(*mEffect);
    // Building the node may already have caused transforms, so later counts are taken from this
    // value and not from 0.
    const u32 transforms = owner.transforms;
    node->beginFrame();
    EXPECT_EQ(owner.beganFrames, 1u);
    EXPECT_EQ(owner.last, node);
    ASSERT_TRUE(run(2));
    // Each frame transforms the node once, and postUpdate below does it once more.
    EXPECT_EQ(owner.transforms, transforms + 2);
    node->postUpdate();
    EXPECT_EQ(owner.transforms, transforms + 3);
}

TEST_F(ParticleNodeTest, TransformTakesTheSlotAndTheOwnerScale) {
    build({.more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->mpJointSlot, nullptr);
    mEffect->mParticleScale = 3.0f;
    node->mRandomSize = 0.5f;
    node->mpJointSlot->mPrimaryMatrix = identityMatrix();
    setMatrixRow(node->mpJointSlot->mPrimaryMatrix, 3, {4.0f, 5.0f, 6.0f, 1.0f});
    node->mpJointSlot->mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    node->mpJointSlot->mUniformScale = 4.0f;
    node->updateTransform();
    // Random size, owner scale and the slot's uniform scale multiply to 6. The slot's axis scale
    // goes into the matrix instead and has no part in this factor.
    EXPECT_FLOAT_EQ(node->mSizeFactor, 0.5f * 3.0f * 4.0f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[2][2], 4.0f);
    // The translation stays 4 although the x scale is 2: the scale acts on the node's own axes,
    // not on its place.
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[3][0], 4.0f);
    // Scale inheritance set: the slot's scale is left out.
    node->mpJointSlot->mFlagsA |= 1u << 20;
    node->updateTransform();
    // With bit 20 set, 0.5 x 3 remains: both the uniform scale and the axis scale of the slot drop
    // out, while the owner's scale still counts.
    EXPECT_FLOAT_EQ(node->mSizeFactor, 1.5f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[0][0], 1.0f);
    // The shift is added to the translation row: 4 - 4 = 0, 5 + 1 = 6 and 6 + 0.5 = 6.5.
    node->shiftOrigin({-4.0f, 1.0f, 0.5f, 0.0f});
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[3][1], 6.0f);
    EXPECT_FLOAT_EQ(node->mNodeMatrix.m[3][2], 6.5f);
}

// ---- records ----

TEST_F(ParticleNodeTest, RecordsCarryPositionColourSizeSpinAndRotation) {
    const Vector4 centre{1.0f, 2.0f, -3.0f, 0.0f};
    const Vector4 extent{2.0f, 0.5f, 4.0f, 0.0f};
    build({.count = 4,
           .more = loops(0, 16, true, [=](EflBuilder& b, const NodeBlocks& at) {
               // Constant curves make the records independent of each instance's phase, so the
               // expected bytes need no curve evaluation.
               nodeCurve(b, at.particle, NodeBlock::kCentreCurve, constantCurve(centre));
               nodeCurve(b, at.particle, NodeBlock::kExtentCurve, constantCurve(extent));
               nodeCurve(b, at.particle, NodeBlock::kShapeCurve, constantCurve({1.25f, -0.5f, 0.0f, 0.0f}));
               b.f32At(at.particle, NodeBlock::kSpinBase, -2.0f);
           })});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1));
    // Set after the run, because each update works the size factor out again and would overwrite
    // it.
    node->mSizeFactor = 2.0f;
    const auto records = drawRecords(mView, 128);
    ASSERT_EQ(records.size(), 4u);
    // The draw parameters: the texture, the pattern origin, cell size, columns and cell count.
    const GpuParticleContext& context = node->mpGpuBuffer->context(mView.draw());
    EXPECT_EQ(context.mpTexture, node->mpElementInfo->mpTexture[0]);
    EXPECT_EQ(context.mPatternOrigin[0], 0);
    EXPECT_EQ(context.mPatternValues[0], kTextureWidth);
    EXPECT_EQ(context.mPatternValues[1], 1u);
    EXPECT_EQ(context.mPatternValues[2], 1u);
    for (u32 k = 0; k < 4; ++k) {
        const u32 i = 4 - k; // pushed from n down to 1
        // The three axes use entries 2i, 2i + 2 and 2i + 4. Instance 4 thus reads 8, 10 and 12,
        // and must do so in the node just as here.
        const f32 x = centre.x + (2.0f * tableFloat(2 * i) - 1.0f) * extent.x;
        const f32 y = centre.y + (2.0f * tableFloat(2 * i + 2) - 1.0f) * extent.y;
        const f32 z = centre.z + (2.0f * tableFloat(2 * i + 4) - 1.0f) * extent.z;
        // Alpha 255 x 128 / 256 = 127.5, truncated; size 1.25 x 2 x 256 = 640; spin -512;
        // rotation trunc(-0.5 x 651.8986) = -325.
        const auto want =
            encodeInstance(x, y, z, {255, 128, 64, 127}, 0x8000 + 640, 0x8000, 0x8000 - 512, 0x8000 - 325);
        // The whole record is compared, so a field written at the wrong offset fails even if its
        // value is right. The four last fields are unsigned with 0x8000 standing for 0.
        EXPECT_EQ(records[k], want) << "instance " << i;
    }
}

TEST_F(ParticleNodeTest, CellModeTruncatesAndClampsTheCell) {
    struct Case {
        f32 z;
        u16 cell;
    } cases[] = {{2.9f, 2}, {-1.5f, 0}, {9.0f, 5}, {5.0f, 5}, {0.99f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape.z " << c.z);
        build({.count = 2,
               .anim = true,
               .more = loops(0, 16, true, [c](EflBuilder& b, const NodeBlocks& at) {
                   // This replaces the flags that loops wrote before it, so the start-born flag is
                   // given again along with the grid flag.
                   b.u16At(at.particle, NodeBlock::kNodeFlags,
                           NodeBlock::kFlagStartBorn | NodeBlock::kFlagGrid);
                   // The maximum is the last cell shown, not a count: 5.0 stays 5 and 9.0 is held
                   // to 5. At the other end -1.5 truncates to -1 and is raised to 0.
                   b.f32At(at.particle, NodeBlock::kMaxCell, 5.0f);
                   nodeCurve(b, at.particle, NodeBlock::kShapeCurve, constantCurve({1.0f, 0.0f, c.z, 0.0f}));
               })});
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(run(1));
        const auto records = drawRecords(mView);
        ASSERT_EQ(records.size(), 2u);
        // Bytes 18 and 19 hold the cell, low byte first, with 0x8000 added.
        for (const auto& r : records)
            EXPECT_EQ(r[18] | r[19] << 8, 0x8000 + c.cell);
    }
    // The plain writers always show cell 0.
    build({.count = 2,
           .anim = true,
           .more = loops(0, 16, true, [](EflBuilder& b, const NodeBlocks& at) {
               // A cell writer would show cell 3 for this curve. Without the grid flag the plain
               // writer is chosen and the curve's z is ignored.
               b.f32At(at.particle, NodeBlock::kMaxCell, 5.0f);
               nodeCurve(b, at.particle, NodeBlock::kShapeCurve, constantCurve({1.0f, 0.0f, 3.0f, 0.0f}));
           })});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1));
    for (const auto& r : drawRecords(mView))
        EXPECT_EQ(r[18] | r[19] << 8, 0x8000);
}

TEST_F(ParticleNodeTest, InstancesWithoutAlphaPushNoRecord) {
    // Alpha runs linearly from -255 to 255 over the cycle: t below 1/2 has none.
    build({.count = 16,
           .more = loops(0, 16, true, [](EflBuilder& b, const NodeBlocks& at) {
               // The alpha keys are evenly spaced, 170 apart, which makes the Bezier curve a
               // straight line: -255 + 510t. At t = 0.25 that is -127.5 and nothing shows; at t =
               // 0.75 it is 127.5.
               nodeCurve(b, at.particle, NodeBlock::kColourCurve,
                         {Vector4{10.0f, 20.0f, 30.0f, -255.0f}, Vector4{10.0f, 20.0f, 30.0f, -85.0f},
                          Vector4{10.0f, 20.0f, 30.0f, 85.0f}, Vector4{10.0f, 20.0f, 30.0f, 255.0f}});
               nodeCurve(b, at.particle, NodeBlock::kExtentCurve, constantCurve({1.0f, 1.0f, 1.0f, 0.0f}));
           })});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1)); // timer 1/8
    std::vector<f32> want;
    for (u32 i = 16; i >= 1; --i) {
        const f32 phase = tableFloat(i) + 0.125f;
        const f32 t = phase - std::trunc(phase);
        const double alpha = -255.0 + 510.0 * t;
        // Instances right at the edge are left out of the comparison by the data: none is near it.
        ASSERT_GT(std::fabs(alpha), 2.0) << i;
        // The alpha is truncated to a byte, so a value below 1 becomes 0 and the instance is
        // skipped.
        if (alpha >= 1.0)
            want.push_back(2.0f * tableFloat(2 * i) - 1.0f);
    }
    ASSERT_FALSE(want.empty());
    // With the check before it this makes sure that the data hold both shown and skipped
    // instances.
    ASSERT_LT(want.size(), 16u);
    const auto records = drawRecords(mView);
    EXPECT_EQ(xsOf(records), want);
    // The colour follows the 12 bytes of the position, so byte 15 is its alpha.
    for (const auto& r : records)
        EXPECT_NE(r[15], 0);
}

TEST_F(ParticleNodeTest, ViewFractionOfTheViewAndEntryZeroPastTheEighth) {
    struct Case {
        u32 view;
        size_t records;
    } cases[] = {{0, 4}, {3, 2}, {7, 8}, {8, 4}, {9, 4}, {15, 4}};
    build({.count = 8, .more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(run(1));
    // Views 0 and 3 get 4 and 2 of the 8 instances; view 7 keeps the full fraction of 1. There are
    // eight entries, so views 8, 9 and 15 read entry 0 and also draw 4.
    node->mViewFraction[0] = 0.5f;
    node->mViewFraction[3] = 0.25f;
    for (const Case& c : cases) {
        FixedView view(identityMatrix(), identityMatrix(), c.view);
        EXPECT_EQ(drawRecords(view).size(), c.records) << "view " << c.view;
    }
}

TEST_F(ParticleNodeTest, NothingIsDrawnOutsideTheRunningStatesOrWithoutSizeOrFade) {
    build({.count = 4, .more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    // Before the first update the node is in the created state, which does not draw.
    EXPECT_EQ(drawRecords(mView).size(), 0u) << "not started";
    ASSERT_TRUE(run(1));
    // The positive case comes first, so that the empty results after it can be put down to the one
    // value changed each time. Each value is restored before the next is spoiled.
    ASSERT_EQ(drawRecords(mView).size(), 4u);
    node->mSizeFactor = 0.0f;
    EXPECT_EQ(drawRecords(mView).size(), 0u);
    node->mSizeFactor = 1.0f;
    node->mFade = 0.0f;
    EXPECT_EQ(drawRecords(mView).size(), 0u);
    node->mFade = 1.0f;
    node->mEmitState = NodeEmitState::kIdle;
    EXPECT_EQ(drawRecords(mView).size(), 0u);
}

TEST_F(ParticleNodeTest, NoAnimationAndNoTextureDrawsNothingWithoutError) {
    build({.count = 4, .more = loops(0, 16, true)});
    ASSERT_NE(node, nullptr);
    // The element's texture let go (its info cleared while the effect lives), then a new start.
    EffectElementInfo& info = *node->mpElementInfo;
    // The element's hold on the texture is given back and the pointer then cleared, so that
    // nothing uses or releases it a second time.
    cResource::release(info.mpTexture[0]);
    info.mpTexture[0] = nullptr;
    // The pattern is worked out in start(), so the missing texture has no effect on it until the
    // node is started again. The random counter is then rewound by resetRandom, as start() draws
    // from it.
    node->start();
    node->resetRandom();
    // With neither an animation nor a texture there is no width to take, and the cell size of 0 is
    // what marks the node as having nothing to show.
    EXPECT_EQ(node->mCellSize, 0);
    ASSERT_TRUE(run(2));
    nextFrame();
    node->draw(mView.draw(), 256, nullptr);
    const GpuParticleContext& c = node->mpGpuBuffer->context(mView.draw());
    // The draw must return before it begins a batch: the context stays idle, with no count and
    // nothing drawn.
    EXPECT_EQ(c.mState, GpuParticleContext::kIdle) << "never begun";
    EXPECT_EQ(c.mCount, 0u);
    EXPECT_EQ(c.mDrawn, 0u);
    // A missing texture is not an error of the effect, which keeps running.
    EXPECT_EQ(mEffect->mEffectFlags & uBaseEffect::kErrorBits, 0u);
}

TEST_F(ParticleNodeTest, ShellSpreadAndLagrangeCurvesPlaceEachInstance) {
    const std::array<Vector4, 4> centre = {Vector4{0.0f, 0.0f, 0.0f, 0.0f}, Vector4{3.0f, 0.0f, 0.0f, 0.0f},
                                           Vector4{3.0f, 3.0f, 0.0f, 0.0f}, Vector4{0.0f, 3.0f, 3.0f, 0.0f}};
    const Vector4 extent{2.0f, 1.0f, 0.5f, 0.0f};
    for (u8 basis : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "basis " << int(basis));
        build({.count = 6, .more = loops(0, 16, true, [&](EflBuilder& b, const NodeBlocks& at) {
                               nodeCurve(b, at.particle, NodeBlock::kCentreCurve, centre);
                               nodeCurve(b, at.particle, NodeBlock::kExtentCurve, constantCurve(extent));
                               b.u8At(at.particle, NodeBlock::kSpreadShape, 1)
                                   .u8At(at.particle, NodeBlock::kCurveBasis, basis);
                           })});
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(run(1));
        const auto records = drawRecords(mView);
        ASSERT_EQ(records.size(), 6u);
        for (u32 k = 0; k < 6; ++k) {
            const u32 i = 6 - k;
            // One frame has moved the timer from 0 to 1/8. A table float of 0.95 gives the phase
            // 1.075 and t = 0.075: the instance is in its next round.
            const double phase = tableFloat(i) + 0.125;
            const double t = phase - std::trunc(phase);
            double c[3];
            for (u32 a = 0; a < 3; ++a) {
                // Reads x, y and z as neighbouring floats through the address of x, so it depends
                // on the order of Vector4's members.
                const double p[4] = {(&centre[0].x)[a], (&centre[1].x)[a], (&centre[2].x)[a],
                                     (&centre[3].x)[a]};
                if (basis == 0) {
                    const double s = 1.0 - t;
                    c[a] = s * s * s * p[0] + 3 * s * s * t * p[1] + 3 * s * t * t * p[2] + t * t * t * p[3];
                } else {
                    // Through p0..p3 at u = 0, 1, 2, 3.
                    const double u = 3.0 * t;
                    // Each divisor is the product of the distances from that point's own u to the
                    // other three: for p0 (0 - 1)(0 - 2)(0 - 3) = -6, for p1 1 x (1 - 2) x (1 - 3)
                    // = 2. At u = 1 the other terms vanish and p1 is left.
                    c[a] = p[0] * (u - 1) * (u - 2) * (u - 3) / -6.0 + p[1] * u * (u - 2) * (u - 3) / 2.0 +
                           p[2] * u * (u - 1) * (u - 3) / -2.0 + p[3] * u * (u - 1) * (u - 2) / 6.0;
                }
            }
            const double pi = 3.14159265358979;
            // The shell takes four table entries where the box takes three, with the same start
            // and the same step of two.
            const double theta = pi * tableFloat(2 * i), phi = 2 * pi * tableFloat(2 * i + 2);
            const double e = std::sin(pi / 2 * tableFloat(2 * i + 4)),
                         g = std::sin(pi / 2 * tableFloat(2 * i + 6));
            const double want[3] = {c[0] + extent.x * (2 * e - 1) * std::sin(phi) * std::sin(theta),
                                    c[1] + extent.y * g * std::cos(theta),
                                    c[2] + extent.z * (2 * e - 1) * std::cos(phi) * std::sin(theta)};
            f32 got[3];
            std::memcpy(got, records[k].data(), sizeof got);
            // The sine table's step (2 pi / 4096) bounds the difference.
            for (u32 a = 0; a < 3; ++a)
                EXPECT_NEAR(got[a], want[a], 0.01) << "instance " << i << " axis " << a;
        }
    }
}

// Every writer: box or shell spread, Bezier or Lagrange, cells or not, the last-loop or the
// looping rule; the node matrix turns a quarter about z and moves the points.
TEST_F(ParticleNodeTest, EachWriterPlacesAndShowsItsInstances) {
    constexpr u32 kCount = 12;
    constexpr u32 kMaxCellShown = 4;
    const std::array<Vector4, 4> centre = {Vector4{0.0f, 0.0f, 0.0f, 0.0f}, Vector4{3.0f, 0.0f, 0.0f, 0.0f},
                                           Vector4{3.0f, 3.0f, 0.0f, 0.0f}, Vector4{0.0f, 3.0f, 3.0f, 0.0f}};
    const Vector4 extent{1.0f, 0.5f, 2.0f, 0.0f};
    const std::array<Vector4, 4> shape = {Vector4{1.0f, 0.0f, -1.0f, 0.0f}, Vector4{1.0f, 0.0f, 1.5f, 0.0f},
                                          Vector4{1.0f, 0.0f, 4.0f, 0.0f}, Vector4{1.0f, 0.0f, 6.5f, 0.0f}};
    for (u32 combo = 0; combo < 16; ++combo) {
        // The four bits of combo switch basis, cells, rule and spread independently, so the 16
        // rounds cover each combination once. Combo 5, for example, is Lagrange without cells,
        // looping, box spread.
        const bool lagrange = (combo & 1) != 0, cells = (combo & 2) != 0, looped = (combo & 4) != 0;
        const bool shell = (combo & 8) != 0;
        SCOPED_TRACE(testing::Message() << "shell " << shell << " lagrange " << lagrange << " cells " << cells
                                        << " looped " << looped);
        build({.count = kCount,
               .anim = true,
               .more = loops(looped ? 0 : 1, 16, true, [&](EflBuilder& b, const NodeBlocks& at) {
                   // The grid flag picks the cell writers. The start-born flag has to be repeated,
                   // as this write replaces the one made by loops.
                   b.u16At(at.particle, NodeBlock::kNodeFlags,
                           NodeBlock::kFlagStartBorn | (cells ? NodeBlock::kFlagGrid : 0u));
                   b.f32At(at.particle, NodeBlock::kMaxCell, static_cast<f32>(kMaxCellShown));
                   // The plain writers show one listed cell.
                   b.u8At(at.particle, NodeBlock::kGroup, cells ? 0 : 1)
                       .u16At(at.particle, NodeBlock::kCell, 1);
                   b.u8At(at.particle, NodeBlock::kCurveBasis, lagrange ? 1 : 0);
                   b.u8At(at.particle, NodeBlock::kSpreadShape, shell ? 1 : 0);
                   nodeCurve(b, at.particle, NodeBlock::kCentreCurve, centre);
                   nodeCurve(b, at.particle, NodeBlock::kExtentCurve, constantCurve(extent));
                   nodeCurve(b, at.particle, NodeBlock::kShapeCurve, shape);
               })});
        ASSERT_NE(node, nullptr);
        // The slot's matrix is set before the frames are run, because update builds the node
        // matrix from it. Local x goes to world y and local y to minus world x, so a transposed or
        // skipped matrix can't pass.
        Matrix44& slot = node->mpJointSlot->mPrimaryMatrix;
        slot = Matrix44{};
        slot.m[0][1] = 1.0f;
        slot.m[1][0] = -1.0f;
        slot.m[2][2] = 1.0f;
        setMatrixRow(slot, 3, {0.5f, -0.25f, 0.75f, 1.0f});
        // Four frames of 1/8 bring the timer to 0.5, where instances with a table float of 0.5 or
        // more are past phase 1 and the two rules differ.
        ASSERT_TRUE(run(4));
        ASSERT_FLOAT_EQ(node->mTimer, 0.5f);
        ASSERT_EQ(node->looping(), looped);
        const auto records = drawRecords(mView);

        auto curve = [lagrange](const std::array<Vector4, 4>& p, u32 axis, double t) {
            double v[4];
            for (u32 k = 0; k < 4; ++k)
                v[k] = (&p[k].x)[axis];
            if (!lagrange) {
                const double s = 1.0 - t;
                return s * s * s * v[0] + 3 * s * s * t * v[1] + 3 * s * t * t * v[2] + t * t * t * v[3];
            }
            const double u = 3.0 * t;
            return v[0] * (u - 1) * (u - 2) * (u - 3) / -6.0 + v[1] * u * (u - 2) * (u - 3) / 2.0 +
                   v[2] * u * (u - 1) * (u - 3) / -2.0 + v[3] * u * (u - 1) * (u - 2) / 6.0;
        };
        // k counts the records used up. Instances that the rule hides take no record, so k and i
        // don't move in step.
        size_t k = 0;
        bool hidden = false;
        for (u32 i = kCount; i >= 1; --i) {
            const double phase = tableFloat(i) + 0.5;
            // In the last loop such an instance is over and pushes nothing. No test for a negative
            // phase is needed, since the timer is 0.5.
            if (!looped && phase >= 1.0) {
                hidden = true;
                continue;
            }
            const double t = phase - std::trunc(phase);
            // Stops before the index leaves the list if the node pushed too few records.
            ASSERT_LT(k, records.size()) << "instance " << i;
            const auto& r = records[k++];
            double local[3];
            const double c[3] = {curve(centre, 0, t), curve(centre, 1, t), curve(centre, 2, t)};
            if (shell) {
                const double pi = 3.14159265358979;
                const double theta = pi * tableFloat(2 * i), phi = 2 * pi * tableFloat(2 * i + 2);
                const double e = std::sin(pi / 2 * tableFloat(2 * i + 4));
                const double g = std::sin(pi / 2 * tableFloat(2 * i + 6));
                local[0] = c[0] + extent.x * (2 * e - 1) * std::sin(phi) * std::sin(theta);
                local[1] = c[1] + extent.y * g * std::cos(theta);
                local[2] = c[2] + extent.z * (2 * e - 1) * std::cos(phi) * std::sin(theta);
            } else {
                local[0] = c[0] + (2.0 * tableFloat(2 * i) - 1.0) * extent.x;
                local[1] = c[1] + (2.0 * tableFloat(2 * i + 2) - 1.0) * extent.y;
                local[2] = c[2] + (2.0 * tableFloat(2 * i + 4) - 1.0) * extent.z;
            }
            // The quarter turn followed by the move: the local point (1, 2, 3) lands at (0.5 - 2,
            // -0.25 + 1, 0.75 + 3) = (-1.5, 0.75, 3.75).
            const double want[3] = {0.5 - local[1], -0.25 + local[0], 0.75 + local[2]};
            f32 got[3];
            std::memcpy(got, r.data(), sizeof got);
            for (u32 a = 0; a < 3; ++a)
                EXPECT_NEAR(got[a], want[a], 0.02) << "instance " << i << " axis " << a;
            const double z = curve(shape, 2, t);
            // The keys of z are evenly spaced, so z = -1 + 7.5t in both bases. Close to a whole
            // number the node's floats and these doubles could truncate to different cells, so
            // such instances are not checked.
            if (std::fabs(z - std::round(z)) > 1e-3) {
                // At t = 0.1 z is -0.25 and truncates to cell 0; at t = 0.9 it is 5.75, truncates
                // to 5 and is held to 4. Without the grid the cell is 0 throughout.
                const double cell = cells ? std::clamp(std::trunc(z), 0.0, double(kMaxCellShown)) : 0.0;
                EXPECT_EQ(r[18] | r[19] << 8, 0x8000 + static_cast<int>(cell))
                    << "instance " << i << " z " << z;
            }
        }
        // No record may be left over, which would mean that the node showed an instance the rule
        // hides.
        EXPECT_EQ(k, records.size());
        if (!looped) {
            EXPECT_TRUE(hidden) << "the data leave some instance past phase 1";
        }
    }
}

TEST(ParticleNodeColourTest, ColourIsClampedAndItsAlphaScaled) {
    cParticleNode node;
    const Vector4 points[4] = {{300.0f, -20.0f, 100.0f, 200.0f},
                               {300.0f, -20.0f, 100.0f, 200.0f},
                               {0.0f, 40.0f, 255.0f, 100.0f},
                               {0.0f, 40.0f, 255.0f, 100.0f}};
    // The points are put straight into a bare node, so the evaluators run without an effect, an
    // element or a buffer.
    std::copy(points, points + 4, node.mColour);
    struct Case {
        bool lagrange;
        f32 t;
        f32 alpha;
        std::array<u8, 4> want;
        bool shown;
    } cases[] = {
        {false, 0.0f, 1.0f, {255, 0, 100, 200}, true},      // clamped to 0..255
        {false, 0.0f, 0.5f, {255, 0, 100, 100}, true},      // alpha times the scale
        {false, 0.0f, 0.004f, {255, 0, 100, 0}, false},     // no alpha byte: not shown
        {true, 2.0f / 3.0f, 1.0f, {0, 40, 255, 100}, true}, // Lagrange passes through P2
        {false, 0.5f, 1.0f, {150, 10, 177, 150}, true},     // Bezier half way
    };
    // The clamp comes after the curve: half way, red is (300 + 0) / 2 = 150, where clamped points
    // would give 127. The Lagrange case at t = 2/3 reaches parameter 2, that is P2. In the third
    // case 200 x 0.004 = 0.8 leaves an alpha byte of 0, so the result is false although the colour
    // bytes are still written.
    for (const Case& c : cases) {
        u8 got[4] = {};
        const bool shown =
            c.lagrange ? node.evalColorLagrange(got, c.t, c.alpha) : node.evalColorBezier(got, c.t, c.alpha);
        EXPECT_EQ(shown, c.shown) << c.t;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.want[k], 1) << "t " << c.t << " component " << k;
    }
}

TEST(ParticleNodePointTest, PointEvaluatorsTakeTheirBasisAndSpread) {
    cParticleNode node; // seed 0, identity matrix below
    node.mNodeMatrix = identityMatrix();
    const Vector4 centre[4] = {{0.0f, 0.0f, 0.0f, 0.0f},
                               {3.0f, 0.0f, 0.0f, 0.0f},
                               {3.0f, 3.0f, 0.0f, 0.0f},
                               {0.0f, 3.0f, 3.0f, 0.0f}};
    std::copy(centre, centre + 4, node.mCentre);
    for (Vector4& e : node.mExtent)
        e = {1.0f, 2.0f, 0.5f, 0.0f};
    // Reads the table without any seed offset, which matches the bare node's seed of 0; the mask
    // wraps the index at the table's end.
    auto r = [](u32 k) {
        return static_cast<double>(EffectRandomTable::sFloats[k & EffectRandomTable::kMask]);
    };
    constexpr u32 i = 5;
    // Bezier at t = 0.5: (P0 + 3 P1 + 3 P2 + P3) / 8; Lagrange at t = 1/3: P1.
    const double bezier[3] = {(0 + 9 + 9 + 0) / 8.0, (0 + 0 + 9 + 3) / 8.0, (0 + 0 + 0 + 3) / 8.0};
    const double lagrange[3] = {3.0, 0.0, 0.0};
    const double box[3] = {(2 * r(2 * i) - 1) * 1.0, (2 * r(2 * i + 2) - 1) * 2.0,
                           (2 * r(2 * i + 4) - 1) * 0.5};
    // Both calls use the same instance, so the same box offset is added to each centre; only the
    // basis and the time differ.
    const Vector4 b = node.boxPointBezier(i, 0.5f);
    const Vector4 l = node.boxPointLagrange(i, 1.0f / 3.0f);
    const f32 gotB[3] = {b.x, b.y, b.z}, gotL[3] = {l.x, l.y, l.z};
    for (u32 a = 0; a < 3; ++a) {
        EXPECT_NEAR(gotB[a], bezier[a] + box[a], 1e-4) << a;
        EXPECT_NEAR(gotL[a], lagrange[a] + box[a], 1e-4) << a;
    }
    // The shell points lie about the same centres; the unit direction is the shell of extent 1.
    const Vector4 d = node.randomDirection(i);
    // The direction has no extent in it. Each shell point must be its curve's centre plus this
    // direction times the extents 1, 2 and 0.5, axis by axis.
    const Vector4 sb = node.shellPointBezier(i, 0.5f);
    const Vector4 sl = node.shellPointLagrange(i, 1.0f / 3.0f);
    EXPECT_NEAR(sb.x, bezier[0] + d.x * 1.0f, 1e-4);
    EXPECT_NEAR(sb.y, bezier[1] + d.y * 2.0f, 1e-4);
    EXPECT_NEAR(sl.z, lagrange[2] + d.z * 0.5f, 1e-4);
    const double pi = 3.14159265358979;
    // The y part uses entries 2i and 2i + 6, here 10 and 16, and doesn't depend on phi. The
    // tolerance leaves room for the steps of the sine table.
    EXPECT_NEAR(d.y, std::sin(pi / 2 * r(2 * i + 6)) * std::cos(pi * r(2 * i)), 0.005);
}

} // namespace particle_node_test
