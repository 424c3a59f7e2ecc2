/*
 * Checks the type 78 picture that slides sideways to a target x. Each test spawns one effect,
 * feeds it a phase per frame, and reads back its position, step, state and whether it was queued
 * for drawing. The slide waits for its phase, moves by speed and acceleration, then rests exactly
 * on the target.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/services/animation_steps.h"

namespace {

using namespace board;

using ScenePicturePanelTest = SceneCastTest;

TEST_F(ScenePicturePanelTest, ASlideStopsExactlyOnItsTarget) {
    struct Case {
        s16 x, target, vx, ax;
    };
    // Speeds are in 1/256 pixel: 0x700 moves 7 pixels a frame, so the 15th move would reach 105
    // and must be cut to 100.
    for (const Case& c : {Case{0, 100, 0x700, 0}, Case{0, 100, 0x100, 0x80}, Case{300, 100, -0x900, 0}}) {
        setupEffectPool();
        const BoardAddress e = spawnOne(
            {.type = 78, .first = 3, .x = c.x, .targetX = c.target, .vx = c.vx, .ax = c.ax, .cue1 = 2});
        frame(1);
        EXPECT_TRUE(queued(e));
        EXPECT_EQ(x(e), c.x) << "waits for its slide phase";
        s16 last = c.x;
        for (u32 n = 0; n < 100 && step(e) != 4; ++n) {
            frame(2);
            EXPECT_TRUE(c.vx > 0 ? x(e) >= last && x(e) <= c.target : x(e) <= last && x(e) >= c.target)
                << x(e);
            last = x(e);
        }
        EXPECT_EQ(x(e), c.target);
        EXPECT_EQ(step(e), 4);
        const BoardAddress table = sceneCastData(SceneCastData::kScenePictureAnimations);
        // The table opens with word offsets; entry 14 leads to frames of 8 bytes, so picture 3 is
        // 24 bytes in.
        EXPECT_EQ(read32(e + Cast::kFramePointer), table + read16(table + 2 * 14) + 8 * 3) << "picture 3";
    }
}

TEST_F(ScenePicturePanelTest, ASlidePhaseNotAboveTheStartArmsInTheFirstFrameAndMovesFromTheNext) {
    const BoardAddress e =
        spawnOne({.type = 78, .x = 10, .targetX = 50, .vx = 0x400, .start = 3, .end = 8, .cue1 = 3});
    frame(2);
    EXPECT_EQ(state(e), 0);
    frame(3);
    EXPECT_EQ(step(e), 2);
    EXPECT_EQ(x(e), 10);
    frame(3);
    EXPECT_EQ(x(e), 14);
    frame(8);
    EXPECT_EQ(state(e), 4);
    EXPECT_TRUE(queued(e)) << "shown in its end frame";
    frame(8);
    EXPECT_FALSE(active(e));

    setupEffectPool();
    const BoardAddress still = spawnOne({.type = 78, .x = 10, .targetX = 50, .cue1 = 0});
    for (u32 n = 0; n < 4; ++n)
        frame(1);
    EXPECT_EQ(x(still), 10) << "no speed: never moves";
    EXPECT_EQ(step(still), 4);
}

} // namespace
