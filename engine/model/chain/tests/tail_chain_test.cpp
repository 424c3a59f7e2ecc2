// The tail-chain scene end to end: a six-node tail behind a hip turning in place, pushed out of the
// box the hip carries, within its angle limits (from its first frame as far as the step's order and
// the limit's reading allow), the same every run and when the move lines run on job threads, and
// each step's result the coprocessor job's too.

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/random.h"
#include "tests/fixtures/model/tail_chain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace model_fixtures;

constexpr u32 kTailTestFrames = 300;
// A node resting on the box's face touches it: its reach inside is zero up to the float's rounding.
constexpr f32 kTailTestTouch = 1e-3f;
constexpr u32 kTailTestSeed = 0x7A11u;
// The tail starts level and falls for about a second before it trails the turn.
constexpr u32 kTailTestSettleFrames = 60;
// How deep the falling tail may dip into the box before it is pushed out: a twentieth of a radius
// (hanging freely it would reach a quarter of a radius in).
constexpr f32 kTailTestFallReach = 0.05f * kTailNodeRadius;
// The last integration of a step moves a node held at a limit on by its speed; the lag limit holds
// the trailing tail within this (radians) where it would lag ten times as far without it.
constexpr f32 kTailTestAngleSlack = 1e-3f;

// The engine's generator seeded for a run and put back after it: the units seed theirs from it.
struct TailRandomScope {
    explicit TailRandomScope(u32 seed) : saved(gRandom) { gRandom = XorShiftRandom(seed); }
    ~TailRandomScope() { gRandom = saved; }
    XorShiftRandom saved;
};

// What a run leaves to compare bit for bit: every frame's node states and the model's joint
// matrices.
struct TailRunRecord {
    std::vector<ChainNodeWork> nodes;
    std::vector<Matrix44> joints;
    std::vector<TailChainFigures> figures;
};

void tailRecordFrame(TailRunRecord& record, const TailChainUnit& unit, const uModel& model) {
    const ChainNodeWork* work = unit.mNodeWork != nullptr ? unit.mNodeWork[0] : nullptr;
    ASSERT_NE(work, nullptr);
    record.nodes.insert(record.nodes.end(), work, work + kTailNodes);
    for (u32 j = 0; j < model.mJointNum; ++j)
        record.joints.push_back(model.mpJoint[j].mWmat);
    record.figures.push_back(measureTailChain(unit));
}

bool tailSameBits(const TailRunRecord& a, const TailRunRecord& b) {
    return a.nodes.size() == b.nodes.size() && a.joints.size() == b.joints.size() &&
           std::memcmp(a.nodes.data(), b.nodes.data(), a.nodes.size() * sizeof(ChainNodeWork)) == 0 &&
           std::memcmp(a.joints.data(), b.joints.data(), a.joints.size() * sizeof(Matrix44)) == 0;
}

// One scene stepped by hand, the unit's move before the model's.
TailRunRecord runTailByHand() {
    TailRandomScope random(kTailTestSeed);
    TailChainWorld world;
    EXPECT_TRUE(world.ready());
    TailRunRecord record;
    uModel model;
    auto unit = std::make_unique<TailChainUnit>();
    world.pose(model, *unit);
    for (u32 f = 0; f < kTailTestFrames; ++f) {
        TailChainWorld::beginFrame(model, f);
        unit->move();
        model.move();
        tailRecordFrame(record, *unit, model);
    }
    EXPECT_EQ(unit->mJobMisses, 0u);
    unit.reset();
    return record;
}

// `scenes` scenes through a unit manager: the chains on line 0, the models on line 1 (a line runs
// after the one before it is done, so each unit's move is in before its model evaluates), both
// lines on the job threads or both on the caller. The records are by scene.
std::vector<TailRunRecord> runTailThroughManager(u32 scenes, bool parallel) {
    TailRandomScope random(kTailTestSeed);
    ScopedForceLock unforced(false);
    sMain main;
    main.mCPULogicalProcessorNum = 16;
    main.setJobThreadNum(4);
    main.move();
    main.mDeltaTime = 1.0f;
    std::vector<std::unique_ptr<TailChainWorld>> worlds;
    std::vector<TailRunRecord> records(scenes);
    {
        sUnit manager(2, 64);
        manager.getLine(0).setParallel(parallel);
        manager.getLine(1).setParallel(parallel);
        std::vector<TailChainUnit*> units;
        std::vector<uModel*> models;
        for (u32 s = 0; s < scenes; ++s) {
            worlds.push_back(std::make_unique<TailChainWorld>());
            EXPECT_TRUE(worlds.back()->ready());
            auto* unit = new TailChainUnit();
            auto* model = new uModel();
            EXPECT_TRUE(manager.add(0, unit));
            EXPECT_TRUE(manager.add(1, model));
            worlds.back()->pose(*model, *unit);
            units.push_back(unit);
            models.push_back(model);
        }
        for (u32 f = 0; f < kTailTestFrames; ++f) {
            for (uModel* model : models)
                TailChainWorld::beginFrame(*model, f);
            manager.move();
            for (u32 s = 0; s < scenes; ++s)
                tailRecordFrame(records[s], *units[s], *models[s]);
        }
        for (TailChainUnit* unit : units)
            EXPECT_EQ(unit->mJobMisses, 0u);
        // The manager deletes the units, line 0 (the chains) first, before the worlds go.
    }
    return records;
}

TEST(TailChainSceneTest, TheTailStaysOutOfTheBoxWithinItsLimitsAndTheJobAgreesEveryFrame) {
    const TailRunRecord run = runTailByHand();
    ASSERT_EQ(run.figures.size(), kTailTestFrames);
    for (u32 f = 0; f < kTailTestFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const TailChainFigures& fig = run.figures[f];
        EXPECT_EQ(fig.jobDifference, 0.0f);
        EXPECT_EQ(fig.nanCount, 0u);
        // Even while the level tail falls onto the turning box, the box holds it back: each
        // sub-step collides, limits and then integrates, so no further in than the last move.
        EXPECT_LT(fig.penetration, kTailTestFallReach);
        EXPECT_LE(fig.penetration, fig.lastMove + kTailTestTouch);
        // The angles are the limit's reading of the place it left, moved by that integration at
        // both ends of the segment.
        const f64 angles[3] = {fig.worstAngles.x, fig.worstAngles.y, fig.worstAngles.z};
        EXPECT_NEAR(fig.anglePast, tailLimitReadsPast(fig.worstNode, angles),
                    2.0f * fig.lastMove / kTailSegment + kTailTestAngleSlack);
        if (f < kTailTestSettleFrames)
            continue;
        EXPECT_LE(fig.penetration, kTailTestTouch);
        EXPECT_LE(fig.anglePast, kTailTestAngleSlack);
    }
    // Hanging, the tail would reach into the box: it rests against the face instead.
    EXPECT_GT(run.figures.back().penetration, 0.0f);
}

// The figures read every limited node: a tip turned sideways past its lag limit is the one found.
TEST(TailChainSceneTest, TheFiguresFindATipTurnedPastItsLimit) {
    TailRandomScope random(kTailTestSeed);
    TailChainWorld world;
    ASSERT_TRUE(world.ready());
    uModel model;
    auto unit = std::make_unique<TailChainUnit>();
    world.pose(model, *unit);
    for (u32 f = 0; f < 2 * kTailTestSettleFrames; ++f) {
        TailChainWorld::beginFrame(model, f);
        unit->move();
        model.move();
    }
    const TailChainFigures settled = measureTailChain(*unit);
    ASSERT_LE(settled.anglePast, kTailTestAngleSlack);
    ChainNodeWork* work = unit->mNodeWork[0];
    ASSERT_NE(work, nullptr);
    // A fifth of a segment sideways (along the hip's x): about 0.2 about y, ten times its limit.
    const uModel::Joint* hip = model.getJoint(kTailHipJoint);
    ASSERT_NE(hip, nullptr);
    ChainNodeWork& tip = work[kTailNodes - 1];
    for (u32 k = 0; k < 3; ++k)
        (&tip.mPos.x)[k] += 0.2f * kTailSegment * hip->mWmat.m[0][k];
    const TailChainFigures bent = measureTailChain(*unit);
    EXPECT_EQ(bent.worstNode, kTailNodes - 1);
    EXPECT_GT(bent.anglePast, 0.1f);
    EXPECT_EQ(bent.nanCount, 0u);
    unit.reset();
}

TEST(TailChainSceneTest, ARepeatedRunIsBitIdentical) {
    const TailRunRecord first = runTailByHand();
    const TailRunRecord second = runTailByHand();
    EXPECT_TRUE(tailSameBits(first, second));
}

TEST(TailChainSceneTest, ParallelMoveLinesGiveTheSameBitsAsTheCaller) {
    constexpr u32 kScenes = 4;
    const std::vector<TailRunRecord> serial = runTailThroughManager(kScenes, false);
    const std::vector<TailRunRecord> parallel = runTailThroughManager(kScenes, true);
    const TailRunRecord byHand = runTailByHand();
    ASSERT_EQ(serial.size(), kScenes);
    ASSERT_EQ(parallel.size(), kScenes);
    for (u32 s = 0; s < kScenes; ++s) {
        SCOPED_TRACE("scene " + std::to_string(s));
        EXPECT_TRUE(tailSameBits(serial[s], parallel[s]));
        // The manager's order (the unit's move, then its model's) is the hand-stepped one.
        EXPECT_TRUE(tailSameBits(serial[s], byHand));
    }
}

} // namespace
