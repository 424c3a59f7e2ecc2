#include "game/program/effects/tests/scene_cast_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace board;

using SceneElementsTest = SceneCastTest;

TEST_F(SceneElementsTest, TheCyclerMovesLayerTwoEveryFrameFromItsSecondPair) {
    // The six words give the pairs (0x10, 0x20), (0x30, 0x40) ... in units of 16.
    spawnOne({.type = 79,
              .subtype = 5,
              .x = 0x0102,
              .y = 0x0304,
              .targetX = 0x0506,
              .targetY = 0x0708,
              .vx = 0x090A,
              .vy = 0x0B0C,
              .end = 0x40,
              .p7F = 1});
    std::vector<std::pair<u16, u16>> layer;
    for (u32 n = 0; n < 7; ++n) {
        frame(1);
        layer.emplace_back(wram16(WorkRamGlobals::kLayer2X), wram16(WorkRamGlobals::kLayer2Y));
    }
    const std::vector<std::pair<u16, u16>> expected = {{0x30, 0x40}, {0x50, 0x60}, {0x70, 0x80}, {0x90, 0xA0},
                                                       {0xB0, 0xC0}, {0x10, 0x20}, {0x30, 0x40}};
    EXPECT_EQ(layer, expected);
}

TEST_F(SceneElementsTest, TheLayerTwoResetChangesNothingWithoutTheOption) {
    setWram16(WorkRamGlobals::kLayer2X, 0x123);
    const BoardAddress idle = spawnOne({.type = 79, .subtype = 24});
    frame(1);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), 0x123);
    EXPECT_EQ(state(idle), 4);
    setupEffectPool();
    setWram8(WorkRamGlobals::kSystemOption, 1);
    spawnOne({.type = 79, .subtype = 24});
    frame(1);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), 0x200);
    EXPECT_EQ(wram16(0x4E), 0x200); // the address is the point: the latched layer-2 x
}

TEST_F(SceneElementsTest, TheSparkLineMakesEightSparksInEightFramesThenEnds) {
    const BoardAddress line =
        spawnOne({.type = 79, .subtype = 9, .first = 4, .x = 10, .y = 20, .end = 0x40, .cue1 = 1, .p7F = 1});
    std::vector<u32> perFrame;
    size_t seen = 0;
    for (u32 n = 0; n < 10; ++n) {
        frame(1);
        const size_t now = effectsOfType(77).size();
        perFrame.push_back(static_cast<u32>(now - seen));
        seen = now;
    }
    EXPECT_EQ(perFrame, (std::vector<u32>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(active(line));
    EXPECT_FALSE(queued(line));
}

TEST_F(SceneElementsTest, TheRingBurstWaitsForSixFreeRecords) {
    const BoardAddress burst = spawnOne({.type = 79, .subtype = 11, .end = 0x40});
    BoardAddress held = 0;
    while (freeSlots() > 5)
        held = take();
    frame(1);
    frame(1);
    EXPECT_TRUE(effectsOfType(77).empty()) << "five free: waits";
    EXPECT_EQ(step(burst), 0);
    gCpu.A6 = held;
    releaseEffectObject();
    frame(1);
    EXPECT_EQ(effectsOfType(77).size(), 6u);
    EXPECT_EQ(step(burst), 2);
}

TEST_F(SceneElementsTest, AVibratorsFollowersTakeItsAttributeWordAndHangBesideIt) {
    const BoardAddress mover = spawnOne({.type = 79,
                                         .subtype = 12,
                                         .attributeHigh = 0x24,
                                         .x = 100,
                                         .y = 50,
                                         .targetX = 200,
                                         .targetY = 60,
                                         .end = 0x40,
                                         .p7F = 0});
    frame(1);
    const std::vector<BoardAddress> followers = effectsOf(79, 20);
    ASSERT_EQ(followers.size(), 2u);
    for (const BoardAddress f : followers)
        EXPECT_EQ(read16(f + Cast::kSpriteAttributeOr), 0x2400) << "its creator's, not the slot's last";
    // Direction 0: the mover vibrates along y only; its followers hang 4 to its right and left.
    for (u32 n = 0; n < 3; ++n)
        frame(1);
    std::vector<s16> dx;
    for (const BoardAddress f : followers)
        dx.push_back(static_cast<s16>(x(f) - x(mover)));
    std::sort(dx.begin(), dx.end());
    EXPECT_EQ(dx, (std::vector<s16>{-4, 4}));
}

TEST_F(SceneElementsTest, AVibratorWithAStillAxisBeyondItsTargetAdvancesAtOnceYetVibrates) {
    const BoardAddress beyond = spawnOne({.type = 79,
                                          .subtype = 12,
                                          .x = 100,
                                          .y = 70,
                                          .targetX = 200,
                                          .targetY = 60,
                                          .vx = 0x100,
                                          .end = 0x40,
                                          .p7E = 1,
                                          .p7F = 2});
    frame(1);
    EXPECT_EQ(step(beyond), 2);
    const s16 first = x(beyond);
    frame(1);
    EXPECT_EQ(x(beyond), 2 * 100 - first) << "about its origin, which stays";
    EXPECT_EQ(std::abs(first - 100), 2);
}

} // namespace
