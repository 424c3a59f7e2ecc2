#include "engine/model/tinychain/tiny_chain.h"

#include "tests/fixtures/model/tiny_chain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace model_fixtures;

constexpr u32 kTinyStrandTestFrames = 300;

// Every node matrix of the chain after each frame of a whole run, and each frame's figures.
std::vector<Matrix44> runTinyStrand(TinyStrandFigures* last,
                                    TinyStrandSolve solve = TinyStrandSolve::LengthThenCollisions,
                                    std::vector<TinyStrandFigures>* everyFrame = nullptr) {
    std::vector<Matrix44> trace;
    TinyStrandWorld world{solve};
    EXPECT_TRUE(world.ready());
    uModel model;
    model.setBeFlag(cUnit::kBeAlive);
    uCnsTinyChain chain;
    chain.setBeFlag(cUnit::kBeAlive);
    world.pose(model, chain);
    EXPECT_EQ(chain.mGroupNum, 1u);
    EXPECT_EQ(chain.chainGroup(0)->mAttached, 1);
    for (u32 frame = 0; frame < kTinyStrandTestFrames; ++frame) {
        world.runFrame(model, chain);
        const uCnsTinyChain::cChainGroup* group = chain.chainGroup(0);
        for (u32 i = 0; i < group->NodeNum; ++i)
            trace.push_back(group->node(i)->mMat);
        if (everyFrame != nullptr)
            everyFrame->push_back(measureTinyStrand(chain));
    }
    *last = measureTinyStrand(chain);
    chain.detach();
    chain.setModelRaw(nullptr);
    model.setMotionList(nullptr, 0);
    return trace;
}

TEST(TinyChainStrandTest, ASwungStrandRestsOnTheFloorOutsideTheBallAtItsLengthAndRepeatsExactly) {
    TinyStrandFigures first, second;
    const std::vector<Matrix44> a = runTinyStrand(&first);
    EXPECT_EQ(first.nanCount, 0u);
    EXPECT_GE(first.floorClearance, 0.0f) << "every node above the floor by its radius";
    // A node resting on the ball touches it: zero up to the float's rounding.
    EXPECT_GE(first.ballClearance, -1e-3f) << "every node outside the ball";
    EXPECT_LE(first.worstStretch, 1.0f) << "every segment within a per cent of its rest length";
    const std::vector<Matrix44> b = runTinyStrand(&second);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Matrix44)), 0)
        << "the run repeats bit for bit";
    // The strand fell from its rest line at the root's height: its tip lies by the floor.
    const Matrix44& tip = a.back();
    EXPECT_LT(tip.m[3][1], kTinyStrandRadius + 1.0f);
}

// With the collisions among the length sweeps the pushes and the segments settle together: the
// root's first jump, the fall and the strand lying on the floor and the ball all keep each segment
// within a per cent of its rest length, frame after frame.
TEST(TinyChainStrandTest, WithTheCollisionsAmongTheSweepsEveryFrameKeepsItsLengthOutsideFloorAndBall) {
    TinyStrandFigures last;
    std::vector<TinyStrandFigures> frames;
    runTinyStrand(&last, TinyStrandSolve::Interleaved, &frames);
    ASSERT_EQ(frames.size(), kTinyStrandTestFrames);
    f32 nearestBall = INFINITY, nearestFloor = INFINITY;
    for (u32 f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const TinyStrandFigures& fig = frames[f];
        EXPECT_EQ(fig.nanCount, 0u);
        EXPECT_GE(fig.floorClearance, 0.0f);
        EXPECT_GE(fig.ballClearance, -1e-3f);
        EXPECT_LE(fig.worstStretch, 1.0f);
        nearestBall = std::fmin(nearestBall, fig.ballClearance);
        nearestFloor = std::fmin(nearestFloor, fig.floorClearance);
    }
    // It lay on both: the pushes were there to stretch it.
    EXPECT_LT(nearestBall, 0.1f);
    EXPECT_LT(nearestFloor, 0.1f);
}

} // namespace
