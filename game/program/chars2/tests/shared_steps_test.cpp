/*
 * Runs shared character steps one call at a time on record 0 of a two-player pair and checks what
 * each leaves in the records or in gCpu. A test writes the fields its step reads, calls runOn and
 * looks at the result before the next call. Steps with phases keep the phase in the sub-state
 * byte, and here they move it from 4 to 6. Steps that answer a question do so in D0 and the flags.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace board;
using F = PlayerField;

class Chars2SharedStepsTest : public chars2::Chars2Test {
protected:
    void SetUp() override {
        Chars2Test::SetUp();
        makePair();
        setRec32(0, F::kRoutine, 0x000E0002);
    }
    static u8 phase() { return rec8(0, F::kSubState); }
    // This check and refused() are not opposites: D0 = 1 with flagResult = 0 satisfies neither. A
    // test has to ask for the answer it expects instead of negating the other check.
    static bool answered() { return gCpu.D0 == 1 && gCpu.flagResult == 1 && gCpu.flagCarry == 0; }
    static bool refused() { return gCpu.D0 == 0 && gCpu.flagResult == 0 && gCpu.flagCarry == 0; }
};

TEST_F(Chars2SharedStepsTest, TheHeldOpponentIsPlacedByTheFrameByteAsTheCoreWouldPlaceIt) {
    setRec8(0, F::kHoldingOpponent, 1);
    std::array<u8, 2 * kPlayerRecordSize> start;
    // The copy spans two record sizes from record 0, so it relies on record 1 following directly.
    // Each placement starts from this copy; otherwise the second would work on positions the first
    // had already moved.
    std::memcpy(start.data(), gBoardMemory.bytes + (record(0) - kBoardMemoryBase), start.size());
    struct Result {
        u16 x0, y0, x1, y1;
        u32 frame1;
        bool operator==(const Result&) const = default;
    };
    auto placed = [&](u8 cue, Routine routine) {
        std::memcpy(gBoardMemory.bytes + (record(0) - kBoardMemoryBase), start.data(), start.size());
        setRec8(0, F::kFrameWord, cue);
        runOn(0, routine);
        return Result{rec16(0, F::kX), rec16(0, F::kY), rec16(1, F::kX), rec16(1, F::kY),
                      rec32(1, F::kFramePointer)};
    };
    const Result opponentPlaced = placed(0, &positionOpponentAndSetFrame);
    const Result playerPlaced = placed(1, &positionOpponentAndSetFrameB);
    ASSERT_FALSE(opponentPlaced == playerPlaced) << "the two placements must differ for this test to tell";
    EXPECT_TRUE(placed(0, &placeHeldOpponentByCue) == opponentPlaced);
    EXPECT_TRUE(placed(1, &placeHeldOpponentByCue) == playerPlaced);
    // 0x80 must choose like 1, so the choice is zero against non-zero and not the sign of the
    // byte.
    EXPECT_TRUE(placed(0x80, &placeHeldOpponentByCue) == placed(0x80, &positionOpponentAndSetFrameB));
}

TEST_F(Chars2SharedStepsTest, TheDecelerationAdvancesInTheFrameVxTurnsNegativeAndStepsEachFrame) {
    setRec8(0, F::kSubState, 4);
    setRec32(0, F::kPosX, 500u << 16);
    setRec32(0, F::kVelX, fx(1.0));
    setRec32(0, F::kAccelX, fx(-0.75));
    setRec8(0, F::kFrameTimer, 5);
    // Position moves by the old velocity before the acceleration is added. Frame 1: x 500 + 1.0 =
    // 501, velocity 1.0 - 0.75 = 0.25. Frame 2: x 501.25, velocity -0.5, which is negative and
    // ends the phase.
    runOn(0, &slot21DecelerateStep);
    EXPECT_EQ(phase(), 4);
    EXPECT_EQ(rec32(0, F::kPosX), 501u << 16);
    EXPECT_EQ(rec8(0, F::kFrameTimer), 4);
    runOn(0, &slot21DecelerateStep);
    EXPECT_EQ(phase(), 6);
    EXPECT_EQ(rec32(0, F::kPosX), (501u << 16) + fx(0.25));
    EXPECT_EQ(rec32(0, F::kVelX), fx(-0.5)) << "the velocity is left as it is";
    EXPECT_EQ(rec8(0, F::kFrameTimer), 3);
}

TEST_F(Chars2SharedStepsTest, TheLevelTestAnswersYesForLevel1Only) {
    for (const u8 level : {u8(0), u8(1), u8(2), u8(0xFF)}) {
        SCOPED_TRACE(int(level));
        setRec8(0, F::kGaugeLevel, level);
        runOn(0, &slot22TestLevel1);
        EXPECT_TRUE(level == 1 ? answered() : refused());
    }
}

TEST_F(Chars2SharedStepsTest, TheAirHeightTestNeedsAForwardJumpHighEnoughForItsDirection) {
    struct Case {
        const char* name;
        u8 airborne, direction;
        s16 above;
        double vy;
        bool yes;
    };
    // The limits are strict and depend on the vertical direction: more than 64 while rising, more
    // than 88 while falling. Height 65 appears in both directions to show that the sign of the y
    // velocity picks the limit.
    const Case cases[] = {
        {"rising 65 above", 1, 1, 65, 1.0, true},    {"rising 64 above", 1, 1, 64, 1.0, false},
        {"falling 89 above", 1, 1, 89, -1.0, true},  {"falling 88 above", 1, 1, 88, -1.0, false},
        {"falling 65 above", 1, 1, 65, -1.0, false}, {"on the ground", 0, 1, 100, 1.0, false},
        {"straight up", 1, 0, 100, 1.0, false},      {"backwards", 1, 0xFF, 100, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRec8(0, F::kAirborne, c.airborne);
        setRec8(0, F::kMoveDirection, c.direction);
        setRec16(0, F::kY, static_cast<u16>(kFloor + c.above));
        setRec32(0, F::kVelY, fx(c.vy));
        runOn(0, &slot22TestAirHeight);
        EXPECT_TRUE(c.yes ? answered() : refused());
    }
}

TEST_F(Chars2SharedStepsTest, TheHopLeavesTheGroundOnTheFirstFrameWithoutACue) {
    setRec8(0, F::kSubState, 4);
    setRec8(0, F::kAirborne, 0);
    // The timer is long enough to keep the current frame for both calls, so the cue written by
    // hand is the one the step reads.
    setRec8(0, F::kFrameTimer, 5);
    setRec8(0, F::kFrameCue, 2);
    runOn(0, &slot24LeaveGroundWhenEventClear);
    EXPECT_EQ(phase(), 4);
    EXPECT_EQ(rec8(0, F::kAirborne), 0);
    EXPECT_EQ(rec8(0, F::kFrameTimer), 4);
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &slot24LeaveGroundWhenEventClear);
    EXPECT_EQ(phase(), 6);
    EXPECT_EQ(rec8(0, F::kAirborne), 1);
    EXPECT_EQ(rec8(0, F::kFrameTimer), 3);
}

// The arc's landing clears the fractions of x and y and keeps the whole x and the sprite word.
TEST_F(Chars2SharedStepsTest, TheArcsLandingClearsTheFractionsAndKeepsTheWholeX) {
    setRec8(0, F::kSubState, 4);
    setRec8(0, F::kAirborne, 1);
    // Starts at x 700.5 and 1.25 pixels above the floor, so a fall of 4.0 crosses the floor in a
    // single call. Both fractions are non-zero, or their clearing would not show.
    setRec32(0, F::kPosX, 700u << 16 | 0x8000);
    setRec32(0, F::kVelX, 0);
    setRec32(0, F::kAccelX, 0);
    setRec32(0, F::kPosY, static_cast<u32>(rec16(0, F::kFloorY) + 1) << 16 | 0x4000);
    setRec32(0, F::kVelY, fx(-4.0));
    setRec32(0, F::kAccelY, 0);
    setRec16(0, ObjectHeader::kSpriteAttributeOr, 0xE000);
    runOn(0, &airArcLandWithVoice);
    ASSERT_EQ(phase(), 6) << "landed";
    EXPECT_EQ(rec8(0, F::kAirborne), 0);
    EXPECT_EQ(rec16(0, F::kX), 700);
    EXPECT_EQ(rec16(0, F::kPosX), 0) << "the x fraction";
    EXPECT_EQ(rec16(0, F::kY), rec16(0, F::kFloorY));
    EXPECT_EQ(rec16(0, F::kPosY), 0) << "the y fraction";
    EXPECT_EQ(rec16(0, ObjectHeader::kSpriteAttributeOr), 0xE000);
}

} // namespace
