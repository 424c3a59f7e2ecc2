/*
 * Checks the type 80 props, whose subtype selects the behaviour: thrown figures, fallers,
 * settlers, emitters and shaking movers. The tests spawn one prop, run it frame by frame and
 * record its path or the frames on which children of another subtype appear. Bobbing and shaking
 * depend on the global loop counter as well as on the phase, so those tests set the counter before
 * each frame.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

#include <algorithm>

namespace {

using namespace board;

class ScenePropsTest : public SceneCastTest {
protected:
    // One frame with the loop counter at `counter` (the frame raises it first).
    static void frameAt(u16 phase, u8 counter) {
        // The subtraction wraps in a byte: for counter 0 it stores 0xFF, which the frame's own
        // increment brings back to 0.
        setWram8(WorkRamGlobals::kLoopFrameCounter, static_cast<u8>(counter - 1));
        frame(phase);
    }
};

TEST_F(ScenePropsTest, AThrownFigureRisesElevenFramesAndIsSetDownOnItsTarget) {
    for (const u8 subtype : {3, 4}) {
        setupEffectPool();
        const BoardAddress e = spawnOne({.type = 80,
                                         .subtype = subtype,
                                         .x = 100,
                                         .y = 40,
                                         .targetX = 200,
                                         .targetY = 50,
                                         .vx = 1280,
                                         .vy = 5632,
                                         .ay = -2,
                                         .cue1 = 0});
        // The spawn height goes in first so that the first frame's move counts as a rise too; a
        // larger y is higher.
        std::vector<s16> ys{y(e)};
        for (u32 n = 0; n < 60 && step(e) != 4; ++n) {
            frame(1);
            ys.push_back(y(e));
        }
        u32 rising = 0;
        for (u32 i = 0; i + 1 < ys.size(); ++i)
            rising += ys[i + 1] > ys[i] ? 1 : 0;
        // The speed 5632 is 22 pixels a frame and the acceleration takes off 2 whole pixels each
        // time, so the moves are 22, 20 and so on down to 2: eleven rises.
        EXPECT_EQ(rising, 11u) << int(subtype);
        EXPECT_EQ(x(e), 200);
        // Covering 100 pixels at 5 a frame takes 20 moves, after which the arc alone would stand
        // at y 100. Ending at 50 therefore shows that y is placed, not reached.
        EXPECT_EQ(y(e), 50) << "set down on the target wherever the arc was";
        frame(1);
        EXPECT_EQ(x(e), 200) << "rests";
        EXPECT_EQ(y(e), 50);
        EXPECT_TRUE(queued(e));
    }
}

TEST_F(ScenePropsTest, FallersAreReleasedLowOnTheScreen) {
    for (const auto& [vy, frames] : {std::pair<s16, u32>{-4, 40}, {-6, 27}}) {
        setupEffectPool();
        const BoardAddress e = spawnOne({.type = 80, .subtype = 18, .y = 256, .vy = vy});
        u32 n = 0;
        // State 0 is counted as well because the start frame already moves the faller, which the y
        // check below relies on.
        while (state(e) == 0 || (state(e) == 2 && n < 100)) {
            frame(1);
            ++n;
        }
        EXPECT_EQ(n, frames) << vy;
        // Here vy is in whole pixels: 256 - 4 * 40 is exactly 96, while at -6 the 26th frame gives
        // 100 and the 27th gives 94.
        EXPECT_EQ(y(e), 256 + vy * static_cast<s32>(frames)) << "the first y at or below 96";
        frame(1);
        EXPECT_FALSE(active(e));
    }
}

TEST_F(ScenePropsTest, ASettlerBobsAfterArrivingAndEmitterTwelveMakesFourChildrenThenRests) {
    const BoardAddress settler =
        spawnOne({.type = 80, .subtype = 13, .x = 40, .y = 10, .targetY = 30, .vy = 0x400, .cue1 = 0});
    for (u32 n = 0; n < 20 && step(settler) != 4; ++n)
        frameAt(1, static_cast<u8>(n));
    EXPECT_EQ(y(settler), 30);
    std::vector<s16> steps;
    for (u8 counter = 0; counter < 8; ++counter) {
        const s16 before = y(settler);
        frameAt(1, counter);
        steps.push_back(static_cast<s16>(y(settler) - before));
    }
    // The direction follows bit 1 of the counter, two frames up and two down, so every four frames
    // cancel out and the settler does not drift from its target.
    EXPECT_EQ(steps, (std::vector<s16>{2, 2, -2, -2, 2, 2, -2, -2}));

    setupEffectPool();
    const BoardAddress emitter = spawnOne({.type = 80, .subtype = 12, .first = 3, .end = 0x40});
    std::vector<u32> madeAt;
    std::vector<std::pair<s16, s16>> places;
    std::vector<BoardAddress> seen;
    for (u32 n = 1; n <= 20; ++n) {
        frame(1);
        for (const BoardAddress child : effectsOf(80, 7)) {
            // Children live on for several frames, so they are told apart by address and each is
            // recorded only in the frame it is first seen, before it can move on.
            if (std::find(seen.begin(), seen.end(), child) != seen.end())
                continue;
            seen.push_back(child);
            madeAt.push_back(n);
            places.emplace_back(x(child), y(child));
            EXPECT_EQ(read8(child + Cast::kEndPhase), 0xFF) << "ends with its animation only";
        }
        EXPECT_FALSE(queued(emitter));
    }
    // One child comes every second frame, each 16 pixels further right. Running on to frame 20
    // proves that no fifth one follows.
    EXPECT_EQ(madeAt, (std::vector<u32>{1, 3, 5, 7}));
    EXPECT_EQ(places, (std::vector<std::pair<s16, s16>>{{64, 176}, {80, 208}, {96, 144}, {112, 240}}));
}

TEST_F(ScenePropsTest, TheCountingEmittersMakeAChildEachPeriodAtTheNextPlace) {
    struct Case {
        u8 emitter, child;
        u32 period;
    };
    for (const Case& c : {Case{8, 7, 12}, Case{10, 11, 12}, Case{15, 21, 16}, Case{17, 18, 30}}) {
        setupEffectPool();
        spawnOne({.type = 80, .subtype = c.emitter, .end = 0x40, .cue1 = 0xFF});
        std::vector<u32> madeAt;
        // Two full periods are run so that the reloaded countdown is checked as well as the first
        // one.
        for (u32 n = 1; n <= 2 * c.period; ++n) {
            const size_t before = effectsOf(80, c.child).size();
            frame(1);
            // A birth is seen as a rise in the number of children, so this works only while no
            // child ends in the same frame as another is made.
            if (effectsOf(80, c.child).size() > before)
                madeAt.push_back(n);
        }
        EXPECT_EQ(madeAt, (std::vector<u32>{c.period, 2 * c.period})) << int(c.emitter);
    }
}

TEST_F(ScenePropsTest, AShakingMoverAlternatesAboutItsTrackAndRestsWithoutTheShake) {
    const BoardAddress e =
        spawnOne({.type = 80, .subtype = 0, .x = 0, .y = 100, .targetX = 20, .vx = 0x400, .cue1 = 0});
    // This frame only arms the mover; the recorded heights start with its first move.
    frameAt(1, 0);
    std::vector<s16> ys;
    for (u8 counter = 0; step(e) != 4 && counter < 20; ++counter) {
        frameAt(1, counter);
        ys.push_back(y(e));
    }
    // At 4 pixels a frame, x needs five moves to reach 20. Even counters lift y by 8 and odd ones
    // do not, but the fifth frame, with counter 4, shows 100 because arriving drops the shake.
    EXPECT_EQ(ys, (std::vector<s16>{108, 100, 108, 100, 100}));
    EXPECT_EQ(x(e), 20);
}

TEST_F(ScenePropsTest, ASubtypePastTheTableIsCountedAndDoesNothing) {
#ifndef NDEBUG
    // The threadsafe style runs the test again in a fresh process for the death check instead of
    // continuing in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            spawnOne({.type = 80, .subtype = 23});
            frame(0);
        },
        "effect type 80 subtypes");
#endif
    const BadJumpAssertionsOff countedOnly;
    setupEffectPool();
    const BoardAddress e = spawnOne({.type = 80, .subtype = 23});
    // Cleared after the spawn so that the single call counted below can only come from the frame.
    clearAddressSpaceFaults();
    frame(0);
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_FALSE(queued(e));
    clearAddressSpaceFaults();
}

} // namespace
