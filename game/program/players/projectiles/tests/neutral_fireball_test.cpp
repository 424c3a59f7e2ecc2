/*
 * Feeds scripted pad input through whole battle frames and follows the neutral character's
 * fireball from the command to the hit and the freed slot. motion writes the command into a
 * timeline, run applies that timeline before each battle frame, and fireballs lists what is live
 * on side 0. The last two tests skip the input and call the move check and the special's routine
 * directly on record 0.
 */
#include "game/program/players/neutral_character.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"

#include <string>

namespace {

using namespace board;
using namespace fight;

// The neutral character's special through the whole battle frame: record 0 at 544 facing +x (its
// front is the absolute direction bit 0), record 1 at 736 facing it.
class NeutralFireballTest : public ProjectilesTest {
protected:
    static constexpr u16 kFront = 1, kDown = 4, kHeavyPunch = 0x0400;

    void SetUp() override {
        ProjectilesTest::SetUp();
        makePair();
        setRec8(1, F::kPlayerSide, 1);
    }
    // Both ends are included, so the next call starts at to + 1. An empty string means that no
    // frame reported a problem; otherwise the run stops at the first one and names its frame.
    static std::string run(InputTimeline& timeline, u32 from, u32 to) {
        for (u32 f = from; f <= to; ++f) {
            timeline.apply(f);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(f) + ": " + broken;
        }
        return "";
    }
    static void motion(InputTimeline& timeline, u32 start) {
        // With start 1, down goes in at frame 1, down and front (4 | 1 = 5) at 3, front with the
        // punch at 5 and the release at 6.
        timeline.at(start, 0, kDown).at(start + 2, 0, kDown | kFront).at(start + 4, 0, kFront | kHeavyPunch);
        timeline.at(start + 5, 0, 0);
    }
    // The live objects of side 0.
    static std::vector<BoardAddress> fireballs() {
        std::vector<BoardAddress> live;
        for (u32 n = 0; n < kProjectileSlotsPerSide; ++n) {
            const BoardAddress o =
                workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0) + n * kProjectileObjectSize;
            // A nonzero first byte marks a slot in use. The type is not looked at, so any object
            // of side 0 counts.
            if (read8(o) != 0)
                live.push_back(o);
        }
        return live;
    }
};

TEST_F(NeutralFireballTest, DownDownForwardForwardAndAPunchThrowsOneFireballThatEndsAtItsFirstHit) {
    InputTimeline timeline;
    motion(timeline, 1);
    ASSERT_EQ(run(timeline, 1, 8), "");
    ASSERT_EQ(fireballs().size(), 1u);
    const BoardAddress o = fireballs().front();
    EXPECT_EQ(read8(o + P::kObjectType), 1);
    EXPECT_EQ(velX(o), px(4.5)) << "the heavy punch's strength";
    EXPECT_EQ(read16(o + P::kHitsLeft), 0);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 1);
    EXPECT_EQ(rec16(0, F::kProjectileLink), wordFromAddress(o));
    // The same command while it flies throws nothing more.
    motion(timeline, 10);
    ASSERT_EQ(run(timeline, 9, 16), "");
    EXPECT_EQ(fireballs().size(), 1u);
    bool hit = false;
    // Runs a single frame at a time so that the routine can be read on the very frame the vitality
    // drops.
    for (u32 f = 17; f <= 40 && !hit; ++f) {
        ASSERT_EQ(run(timeline, f, f), "");
        hit = rec16(1, F::kVitality) < 144;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(read8(o + P::kRoutine), 4) << "its first hit ends it";
    ASSERT_EQ(run(timeline, 41, 80), "");
    EXPECT_TRUE(fireballs().empty());
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
}

TEST_F(NeutralFireballTest, TheComputersMoveCheckAllowsTheSpecialOnlyWithoutAProjectileInPlay) {
    for (const auto& [count, answer] : {std::pair<u8, u32>{0, 1}, {1, 0}, {2, 0}}) {
        setRec8(0, F::kProjectileCount, count);
        runOn(0, &neutralMoveTest);
        // The answer comes back twice, in D0 and in the flag result, and both must agree.
        EXPECT_EQ(gCpu.D0, answer) << int(count);
        EXPECT_EQ(gCpu.flagResult != 0, answer != 0) << int(count);
    }
}

TEST_F(NeutralFireballTest, TheSpecialThrowsOnThePositiveCueAndReturnsToNeutral) {
    setRec8(0, F::kStrength, 2);
    setRec32(0, F::kRoutine, 0x000E0002);
    runOn(0, &neutralSpecialMove);
    ASSERT_EQ(fireballs().size(), 1u);
    EXPECT_EQ(read8(fireballs().front() + P::kStrengthCode), 2);
    for (u32 f = 0; f < 20 && rec8(0, F::kAction) == 0x0E; ++f)
        runOn(0, &neutralSpecialMove);
    // The mask keeps the routine byte and the action byte and ignores the other two: routine 2
    // with action 0 is neutral.
    EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FF00FFu, 0x00000002u) << "back in neutral";
    EXPECT_EQ(fireballs().size(), 1u) << "one throw a move";
}

} // namespace
