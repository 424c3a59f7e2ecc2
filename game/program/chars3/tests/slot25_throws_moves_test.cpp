/*
 * Runs slot 25's move routines straight on record 0, without any player input, and checks their
 * sub-states, speeds, timers and ends. A move advances through even sub-state numbers, and the
 * tests push it along by writing the frame cue, animation end, contact, edge or button fields
 * before a call. Long frame timers keep the animation from raising such events by itself. The four
 * fixtures, for throws and leaps, dives, rushes and the charged flight, repeat the same data
 * loading and differ in the object pools and starting states they prepare.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace slot25_throws_moves_test {
namespace {

using namespace board;
using S25 = Slot25Field;

// Converts to 16.16 fixed point, as the velocity and acceleration fields hold it: -9.0 becomes
// 0xFFF70000 and 0.0625 becomes 0x1000. All values used with it are exact in binary, so tests can
// compare for equality.
constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}
// The two states in which these moves end. They differ only in the top byte, so telling them apart
// needs the full 32 bits.
constexpr u32 kStanding = 0x00000002, kState04 = 0x04000002;

// Slot 25 as record 0 against slot 0, its moves called directly on the record.
class Slot25ThrowsMovesTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        pair(25, 0, 736, 544);
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    // Puts the record in a move's state without a command. A nonzero sub-state skips the earlier
    // phases, and the test must then supply the fields those phases would have filled.
    static void begin(u8 subState = 0) {
        setRec32(0, S25::kRoutine, 0x000E0002);
        setRec8(0, S25::kSubState, subState);
    }
    // Runs `move` until the record leaves the move's state or `limit` frames; the frames run.
    static u32 runMove(Routine move, u32 limit) {
        // The top byte is left out, so a change there alone does not count as leaving the move.
        // The count includes the frame that leaves; 0 means the limit ran out, which is why
        // callers assert a result above 0.
        const u32 state = rec32(0, S25::kRoutine) & 0x00FFFFFFu;
        for (u32 n = 1; n <= limit; ++n) {
            runOn(0, move);
            if ((rec32(0, S25::kRoutine) & 0x00FFFFFFu) != state)
                return n;
        }
        return 0;
    }
};

TEST_F(Slot25ThrowsMovesTest, TheBackwardLeapLeavesAtNineAndSlowsByAnEighth) {
    setRec8(0, S25::kFacing, 1);
    begin();
    runOn(0, &slot25Move02);
    EXPECT_EQ(rec8(0, S25::kSubState), 2);
    EXPECT_EQ(rec8(0, S25::kHitTestDelay), 8);
    EXPECT_EQ(rec8(0, S25::kByte0CE), 1);
    // Raises by hand the cue that the animation would give, which launches the leap. It is lowered
    // again afterwards so that the flight frames run without one.
    setRec8(0, S25::kFrameCue, 1);
    runOn(0, &slot25Move02);
    ASSERT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec8(0, S25::kAirborne), 1);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(-9.0));
    setRec8(0, S25::kFrameCue, 0);
    const s16 x0 = static_cast<s16>(rec16(0, S25::kX));
    // The frame moves by the old speed and slows afterwards: x changes by the full 9 while the
    // velocity already reads -8.875.
    runOn(0, &slot25Move02);
    EXPECT_EQ(static_cast<s16>(rec16(0, S25::kX)), x0 - 9); // backward, facing 1
    EXPECT_EQ(rec32(0, S25::kVelX), fx(-8.875));
    u32 frames = 0;
    while (rec8(0, S25::kSubState) == 4 && frames++ < 40)
        runOn(0, &slot25Move02);
    ASSERT_EQ(rec8(0, S25::kSubState), 6);
    // Slowing by an eighth would need 64 frames to get from -9.0 to -1.0, more than the loop
    // allows, so this speed is set on entering sub-state 6 and not reached gradually.
    EXPECT_EQ(rec32(0, S25::kVelX), fx(-1.0));
    EXPECT_EQ(rec32(0, S25::kAccelX), fx(0.0625));
    ASSERT_GT(runMove(&slot25Move02, 400), 0u);
    EXPECT_EQ(rec32(0, S25::kRoutine), kState04);
    EXPECT_EQ(rec16(0, S25::kY), rec16(0, S25::kFloorY));
    EXPECT_EQ(rec8(0, S25::kByte0CE), 0);
}

TEST_F(Slot25ThrowsMovesTest, TheForwardHopLeavesAtSevenAndEndsCrouched) {
    setRec8(0, S25::kFacing, 1);
    begin();
    runOn(0, &slot25Move00);
    setRec8(0, S25::kFrameCue, 1);
    runOn(0, &slot25Move00);
    ASSERT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(7.0));
    EXPECT_EQ(rec32(0, S25::kAccelY), fx(-0.4375));
    setRec8(0, S25::kFrameCue, 0);
    const s16 x0 = static_cast<s16>(rec16(0, S25::kX));
    ASSERT_GT(runMove(&slot25Move00, 400), 0u);
    EXPECT_EQ(rec32(0, S25::kRoutine), kState04);
    // Only a lower bound, since the full distance is not fixed here; at 7 a frame, six frames
    // already cover 42.
    EXPECT_GT(static_cast<s16>(rec16(0, S25::kX)), x0 + 40);
}

TEST_F(Slot25ThrowsMovesTest, ButtonFifteensMoveEndsOnTheThirdEventAndSpendsOneStock) {
    const struct {
        const char* name;
        u8 paid, stock, left;
    } rows[] = {
        {"a stock", 0, 2, 1}, {"paid with gauge", 1, 2, 2}, {"the gauge mode with no stock", 0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pair(25, 0, 736, 544);
        begin();
        setRec8(0, S25::kGaugeAttack, r.paid);
        setRec8(0, S25::kSetupPermission, r.stock);
        runOn(0, &slot25Move12);
        EXPECT_EQ(rec8(0, S25::kSetupPermission), r.left);
        EXPECT_EQ(rec8(0, S25::kCounterHittable), 0);
        // Each pass gives one cue and then up to three frames without one. The move must clear the
        // cue it used, otherwise the following frames would count as further events and the total
        // would not be 3. The limit of five stops a move that never ends.
        int events = 0;
        // A long frame: the cues are the test's alone.
        while (rec32(0, S25::kRoutine) != kStanding && events < 5) {
            setRec8(0, S25::kFrameTimer, 100);
            setRec8(0, S25::kFrameCue, 1);
            runOn(0, &slot25Move12);
            ++events;
            if (rec32(0, S25::kRoutine) != kStanding) {
                EXPECT_EQ(rec8(0, S25::kFrameCue), 0);
            }
            for (int i = 0; i < 3 && rec32(0, S25::kRoutine) != kStanding; ++i)
                runOn(0, &slot25Move12); // frames without a cue change nothing
        }
        EXPECT_EQ(events, 3);
    }
}

TEST_F(Slot25ThrowsMovesTest, TheActivationFlashesOnItsFrameAndClearsTheRecognisers) {
    begin();
    runOn(0, &slot25Move04);
    ASSERT_EQ(rec8(0, S25::kSubState), 2);
    // Fills the whole span with 0x5A, so that both a byte wrongly cleared and a byte wrongly kept
    // can be seen.
    for (u32 a = S25::kCommandStates; a < S25::kCommandStatesB + 0x20; ++a)
        setRec8(0, a, 0x5A);
    // With the frame word at 0 the move must wait in sub-state 2; the following call, with 1, lets
    // it go on.
    setRec8(0, S25::kFrameWord, 0);
    runOn(0, &slot25Move04);
    EXPECT_EQ(rec8(0, S25::kSubState), 2);
    setRec8(0, S25::kFrameWord, 1);
    runOn(0, &slot25Move04);
    EXPECT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec8(0, S25::kExclusiveRun), 0xFF);
    EXPECT_EQ(rec8(0, S25::kScriptTimer), 30);
    // The ten longs from +0x180, +0x1B0, +0x1B4 and +0x300 to +0x30F; nothing else.
    for (u32 a = S25::kCommandStates; a < S25::kCommandStatesB + 0x20; ++a) {
        // 0x28 bytes are the ten longs, and 0x1B0 to 0x1B7 the two single ones. The bytes between
        // these ranges, and the last 16 of the span, must keep the fill.
        const bool cleared = a < S25::kCommandStates + 0x28 || (a >= 0x1B0 && a < 0x1B8) ||
                             (a >= S25::kCommandStatesB && a < S25::kCommandStatesB + 0x10);
        EXPECT_EQ(rec8(0, a), cleared ? 0 : 0x5A) << std::hex << a;
    }
}

// Starts in the holding phase with a hold timer of 120 and a frame timer of 60, both far above the
// ten frames run. What ends the hold is therefore the opponent's byte going to 0, and the throw
// moves on in that very frame.
TEST_F(Slot25ThrowsMovesTest, TheGroundThrowHoldsWhileTheOpponentIsHeldAndReleasesWhenNot) {
    begin(6);
    setRec8(0, S25::kStance, 0);
    setRec16(0, S25::kHoldTimer, 120);
    setRec8(0, S25::kFrameTimer, 60);
    setRec8(1, S25::kKnockedOut, 1);
    setRec8(1, S25::kCpuControlled, 0);
    for (int i = 0; i < 10; ++i) {
        runOn(0, &slot25Throw);
        ASSERT_EQ(rec8(0, S25::kSubState), 6) << i;
    }
    setRec8(1, S25::kKnockedOut, 0);
    runOn(0, &slot25Throw);
    EXPECT_EQ(rec8(0, S25::kSubState), 8);
}

// The opponent is placed 536 away, so the throw cannot connect. The record starts 60 above the
// floor at rest and gains 0.5 of downward speed a frame, which takes about 15 frames to land, well
// within the limit of 200.
TEST_F(Slot25ThrowsMovesTest, AnAirThrowOutOfReachFallsToTheFloor) {
    pair(25, 0, 736, 200);
    begin();
    setRec8(0, S25::kStance, 4);
    setRec8(0, S25::kAirborne, 1);
    setRec16(0, S25::kY, static_cast<u16>(rec16(0, S25::kFloorY) + 60));
    setRec32(0, S25::kVelY, 0);
    setRec32(0, S25::kAccelY, fx(-0.5));
    runOn(0, &slot25Throw);
    EXPECT_EQ(rec8(0, S25::kSubState), 2);
    ASSERT_GT(runMove(&slot25Throw, 200), 0u);
    EXPECT_EQ(rec8(0, S25::kAirborne), 0);
}

} // namespace
} // namespace slot25_throws_moves_test

namespace slot25_dives_test {
namespace {

using namespace board;
using S25 = Slot25Field;
using slot25_throws_moves_test::fx;

class Slot25DivesTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        pair(25, 0, 736, 544);
        // The volleys of move 0x10 fire projectiles, so their pools must be ready before such a
        // move runs.
        setupProjectilePools();
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    static void begin(u8 subState, u8 strength, s8 level = 0) {
        setRec32(0, S25::kRoutine, 0x000E0002);
        setRec8(0, S25::kSubState, subState);
        setRec8(0, S25::kStrength, strength);
        setRec8(0, S25::kGaugeLevel, static_cast<u8>(level));
    }
    // Volleys fired from the first volley frame on: `presses` pressed frames before each
    // animation end; the series ends once the move leaves sub-state 0x0A.
    static int volleys(u32 presses) {
        int n = 0;
        while (rec8(0, S25::kSubState) == 0x0A && n < 20) {
            for (u32 i = 0; i < presses; ++i) {
                setRec8(0, S25::kAnimationEnded, 0);
                setRec8(0, S25::kFrameTimer, 100);
                setRec16(0, S25::kPressedButtons, 0x0100);
                runOn(0, &slot25Move10);
            }
            setRec16(0, S25::kPressedButtons, 0);
            setRec8(0, S25::kAnimationEnded, 0xFF);
            runOn(0, &slot25Move10);
            ++n;
        }
        return n;
    }
};

// The first part runs at level 0, the second at level -1, where the dive starts slower and turns
// by its vertical speed.
TEST_F(Slot25DivesTest, TheStrongDiveSlowsByItsStepAndTurnsAfterTwelveFramesOrAtTheApex) {
    begin(0, 4, 0);
    setRec8(0, S25::kFacing, 1);
    runOn(0, &slot25Move0E);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(22.0));
    EXPECT_EQ(rec32(0, S25::kAccelX), fx(-1.875));
    EXPECT_EQ(rec32(0, S25::kVelY), fx(14.0));
    int frames = 0;
    while (rec8(0, S25::kSubState) == 2 && frames < 40) {
        runOn(0, &slot25Move0E);
        ++frames;
    }
    // Eleven steps of 1.875 leave 1.375 of the 22.0, and the twelfth would take it to -0.5. The
    // turn then sets its own backward speed.
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(-3.5));
    EXPECT_EQ(rec32(0, S25::kAccelY), fx(-0.4375));

    pair(25, 0, 736, 544);
    begin(0, 4, -1);
    runOn(0, &slot25Move0E);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(20.0));
    frames = 0;
    s32 vy = 0;
    while (rec8(0, S25::kSubState) == 2 && frames < 40) {
        // Keeps the vertical speed from before each frame. Its last value not being negative shows
        // that the turn comes on the first frame below 0: after 15 steps 0.40625 is left, after 16
        // it is -0.5.
        vy = static_cast<s32>(rec32(0, S25::kVelY));
        runOn(0, &slot25Move0E);
        ++frames;
    }
    // 14.0 less 0.90625 a frame: negative on the 16th.
    EXPECT_EQ(frames, 16);
    EXPECT_GE(vy, 0);
    EXPECT_EQ(rec32(0, S25::kVelX), 0u);
}

TEST_F(Slot25DivesTest, AHitDuringTheTurnKnocksBackAndTheLandingMovesOnlyOnCues) {
    begin(0, 2, 0);
    runOn(0, &slot25Move0E);
    // Contact is planted while the dive is still in sub-state 2, so the knock-back replaces the
    // dive's speeds at once instead of waiting for the turn.
    setRec8(0, S25::kAttackContact, 1);
    runOn(0, &slot25Move0E);
    ASSERT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(-2.0));
    EXPECT_EQ(rec32(0, S25::kVelY), fx(10.0));
    EXPECT_EQ(rec8(0, S25::kKnockedBack), 1);
    // All 32 bits are compared, so even a movement of a fraction would be noticed on the frame
    // without a cue.
    const u32 x = rec32(0, S25::kPosX), y = rec32(0, S25::kPosY);
    setRec8(0, S25::kFrameCue, 0);
    setRec8(0, S25::kFrameTimer, 100);
    runOn(0, &slot25Move0E);
    EXPECT_EQ(rec32(0, S25::kPosX), x);
    EXPECT_EQ(rec32(0, S25::kPosY), y);
    setRec8(0, S25::kFrameCue, 1);
    runOn(0, &slot25Move0E);
    EXPECT_NE(rec32(0, S25::kPosY), y);
}

TEST_F(Slot25DivesTest, TheRiseStopsAtFloorPlus128AndTheHoverLasts61Frames) {
    begin(4, 2);
    setRec8(0, S25::kAirborne, 1);
    setRec16(0, S25::kY, static_cast<u16>(rec16(0, S25::kFloorY) + 64)); // as the lift-off leaves it
    // From 8.5 with 0.375 lost a frame, the rise covers the missing 64 on about its tenth frame
    // and would go on to roughly 96. The exact +128 below thus shows that the move stops it there.
    setRec32(0, S25::kVelY, fx(8.5));
    setRec32(0, S25::kAccelY, fx(-0.375));
    setRec16(0, S25::kGauge, 144);
    int frames = 0;
    while (rec8(0, S25::kSubState) == 4 && frames++ < 60)
        runOn(0, &slot25Move10);
    ASSERT_EQ(rec8(0, S25::kSubState), 8);
    EXPECT_EQ(rec16(0, S25::kY), rec16(0, S25::kFloorY) + 128);
    EXPECT_EQ(rec16(0, S25::kPosY), 0);
    EXPECT_EQ(rec8(0, S25::kExclusiveRun), 0xFF);
    frames = 0;
    while (rec8(0, S25::kSubState) == 8 && frames < 100) {
        runOn(0, &slot25Move10);
        ++frames;
    }
    EXPECT_EQ(frames, 61);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 4); // the volley count of strength 2
    EXPECT_EQ(rec8(0, S25::kVolleyCredit), 0);
}

TEST_F(Slot25DivesTest, AHumansVolleysByStrengthAndPresses) {
    // With plenty of presses the series reaches strength plus 2: two, four or six volleys. With
    // fewer it stops early, and weaker versions ask for more presses: strength 0 needs three
    // before the end of a volley to go on, strength 2 needs one. Even without a press the first
    // volley is fired.
    const struct {
        u8 strength;
        u32 presses;
        int volleys;
    } rows[] = {{0, 20, 2}, {2, 20, 4}, {4, 20, 6}, {0, 2, 1}, {0, 3, 2}, {2, 0, 1}, {2, 1, 2}, {4, 1, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.presses));
        pair(25, 0, 736, 544);
        setupProjectilePools();
        begin(8, r.strength);
        // A timer at 0 skips the hover, so the next frame already enters the volley phase.
        setRec8(0, S25::kMoveTimer, 0);
        runOn(0, &slot25Move10);
        ASSERT_EQ(rec8(0, S25::kSubState), 0x0A);
        EXPECT_EQ(volleys(r.presses), r.volleys);
        EXPECT_EQ(rec8(0, S25::kSubState), 0x0C);
    }
}

TEST_F(Slot25DivesTest, TheGaugeVersionFiresOneVolleyThenDivesWithoutReadingPastTheCredits) {
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(strength);
        pair(25, 0, 736, 544);
        setupProjectilePools();
        begin(8, strength);
        setRec8(0, S25::kForceStrong, 1);
        setRec8(0, S25::kMoveTimer, 0);
        runOn(0, &slot25Move10);
        EXPECT_EQ(rec8(0, S25::kMoveTimer), 0);
        // Twenty presses would earn the full series in the ordinary version. Here the volley count
        // is 0, so one volley is fired at every strength, and the unchanged fault count shows that
        // no access outside the address space was made.
        EXPECT_EQ(volleys(20), 1);
        EXPECT_EQ(rec8(0, S25::kVolleyIndex), 2);
        EXPECT_EQ(rec8(0, S25::kMoveTimer), 0);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
        setRec8(0, S25::kAnimationEnded, 0xFF);
        runOn(0, &slot25Move10);
        EXPECT_EQ(rec8(0, S25::kSubState), 0x0E);
    }
}

} // namespace
} // namespace slot25_dives_test

namespace slot25_rushes_test {
namespace {

using namespace board;
using S25 = Slot25Field;
using slot25_throws_moves_test::fx;

class Slot25RushesTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        pair(25, 0, 736, 544);
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    static void begin(u8 subState, u8 strength) {
        setRec32(0, S25::kRoutine, 0x000E0002);
        setRec8(0, S25::kSubState, subState);
        setRec8(0, S25::kStrength, strength);
    }
};

TEST_F(Slot25RushesTest, TheStrongDashRunsSixtyFramesAtTenUnlessItMeetsTheEdge) {
    for (const bool edge : {false, true}) {
        SCOPED_TRACE(edge);
        // The records stand 700 apart, more than the 590 a full dash covers, so the opponent does
        // not come into play.
        pair(25, 0, 200, 900);
        begin(0, 4);
        runOn(0, &slot25Move08);
        EXPECT_EQ(rec32(0, S25::kVelX), fx(10.0));
        EXPECT_EQ(rec16(0, S25::kDashTimer), 60);
        setRec8(0, S25::kSubState, 4);
        const s16 x0 = static_cast<s16>(rec16(0, S25::kX));
        int frames = 0;
        while (rec8(0, S25::kSubState) == 4 && frames < 100) {
            // The edge bit depends on the facing: bit 0 for facing 0, bit 1 for facing 1. It is
            // set after ten completed frames, so the eleventh call sees it.
            if (edge && frames == 10)
                setRec8(0, S25::kEdgeContact, static_cast<u8>(1u << rec8(0, S25::kFacing)));
            runOn(0, &slot25Move08);
            ++frames;
        }
        EXPECT_EQ(rec8(0, S25::kSubState), 8);
        EXPECT_EQ(frames, edge ? 11 : 60);
        // The frame that ends the dash does not move the record, so 60 frames cover 59 steps, or
        // 590, and a dash stopped on its eleventh frame covers 100.
        EXPECT_EQ(std::abs(static_cast<s16>(rec16(0, S25::kX)) - x0), 10 * (edge ? 10 : 59));
        EXPECT_EQ(rec8(0, S25::kAirborne), 0);
    }
}

TEST_F(Slot25RushesTest, AHumansRushTakesTheStrengthOfAFreshButtonBelowItsMinimum) {
    begin(4, 0);
    setRec8(0, S25::kCpuControlled, 0);
    setRec8(0, S25::kMoveTimer, 2);
    setRec8(0, S25::kFrameTimer, 100);
    setRec8(0, S25::kRushButtons, 0x04); // button bit 2: minimum 6
    runOn(0, &slot25Move06);
    EXPECT_EQ(rec8(0, S25::kStrength), 4);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 15);
    // The same button again keeps the strength and refreshes the timer.
    setRec8(0, S25::kMoveTimer, 5);
    setRec8(0, S25::kFrameTimer, 100);
    // Strength 4 is still below this button's minimum of 6, so the press counts again: the timer
    // goes from 5 back to 15 while the strength has nothing higher to take.
    runOn(0, &slot25Move06);
    EXPECT_EQ(rec8(0, S25::kStrength), 4);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 15);
    EXPECT_EQ(rec8(0, S25::kBasicStarted), 0xFF);
    // Not below the minimum, or no button: the timer runs down and the rush ends at 0.
    setRec8(0, S25::kRushButtons, 0x02); // minimum 3
    setRec8(0, S25::kMoveTimer, 3);
    setRec8(0, S25::kFrameTimer, 100);
    // Strength 4 is not below 3, so this button is ignored and the timer goes from 3 to 2. The two
    // frames without a button then take it to 1 and 0, where the rush ends.
    runOn(0, &slot25Move06);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 2);
    EXPECT_EQ(rec8(0, S25::kStrength), 4);
    setRec8(0, S25::kRushButtons, 0);
    runOn(0, &slot25Move06);
    runOn(0, &slot25Move06);
    EXPECT_EQ(rec8(0, S25::kSubState), 6);
}

TEST_F(Slot25RushesTest, AComputersRushEndsByItsCountOrByChance) {
    begin(4, 2);
    setRec8(0, S25::kCpuControlled, 1);
    // With this group value, the move timer counts animation ends, so a count of 3 gives exactly
    // three. The second part uses group 0, where chance decides.
    setRec8(0, S25::kButtonGroup, 1);
    setRec8(0, S25::kMoveTimer, 3);
    int ends = 0;
    while (rec8(0, S25::kSubState) == 4 && ends < 10) {
        setRec8(0, S25::kAnimationEnded, 0xFF);
        runOn(0, &slot25Move06);
        ++ends;
    }
    EXPECT_EQ(ends, 3);
    // By chance: the longer table entries of a higher power level end it sooner on average.
    const auto meanEnds = [](u8 power) {
        int total = 0;
        for (u16 seed = 0; seed < 40; ++seed) {
            pair(25, 0, 736, 544);
            setRec32(0, S25::kRoutine, 0x000E0002);
            setRec8(0, S25::kSubState, 4);
            setRec8(0, S25::kCpuControlled, 1);
            setRec8(0, S25::kButtonGroup, 0);
            setRec8(0, S25::kPowerLevel, power);
            // Forty fixed random states make the average repeatable: both power levels see the
            // same sequence of starting values, and a difference can only come from the level.
            setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x2B7u + 5));
            int n = 0;
            // The limit of 400 keeps a run that never draws an end from hanging the test.
            while (rec8(0, S25::kSubState) == 4 && n < 400) {
                setRec8(0, S25::kAnimationEnded, 0xFF);
                runOn(0, &slot25Move06);
                ++n;
            }
            total += n;
        }
        return total / 40.0;
    };
    EXPECT_GT(meanEnds(0), meanEnds(31));
}

} // namespace
} // namespace slot25_rushes_test

namespace slot25_charged_flight_test {
namespace {

using namespace board;
using S25 = Slot25Field;
using slot25_throws_moves_test::fx;

class Slot25ChargedFlightTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        pair(25, 0, 736, 544);
        // The charge creates effect objects, which need a prepared pool; preparing it again for
        // each row also removes those of the previous one.
        setupEffectPool();
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    // The charge just begun (+0x3B 90) at `strength`, the light button of weight 2 held.
    static void charging(u8 strength) {
        setRec32(0, S25::kRoutine, 0x00100002);
        setRec8(0, S25::kSubState, 0x0A);
        setRec8(0, S25::kStrength, strength);
        setRec8(0, S25::kCpuControlled, 0);
        setRec8(0, S25::kButtonWeight, 2);
        setRec8(0, S25::kHeldButtons, 2);
        setRec8(0, S25::kMoveTimer, 90);
    }
    // Walks through every effect slot and adds 1 for each active object of type 39 and subtype 24;
    // other effects in the pool are not counted.
    static u32 chargeEffects() {
        u32 n = 0;
        for (u32 i = 0; i < kEffectSlotCount; ++i) {
            const BoardAddress e =
                workRamGlobal(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i * kEffectObjectSize));
            n += read8(e + EffectField::kActive) != 0 && read8(e + EffectField::kObjectType) == 39 &&
                 read8(e + EffectField::kObjectSubtype) == 24;
        }
        return n;
    }
};

TEST_F(Slot25ChargedFlightTest, AFullChargeLeavesOnItsNinetiethFrameFastestAndAnEarlyReleaseSlowest) {
    // Holding for 200 frames outlasts the timer, so the flight leaves on frame 90. Otherwise the
    // release is seen on the call right after it: held for 30 frames, it leaves on the 31st.
    // Strength 4 flies at 14.0 after a full charge but 12.0 after an early release.
    const struct {
        u8 strength;
        int holdFrames;
        int releaseFrame;
        double speed;
        u32 effects;
    } rows[] = {{4, 200, 90, 14.0, 5}, {0, 200, 90, 9.0, 5}, {4, 30, 31, 12.0, 2}, {2, 45, 46, 10.0, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.holdFrames));
        pair(25, 0, 736, 544);
        setupEffectPool();
        charging(r.strength);
        int frame = 0;
        while (rec8(0, S25::kSubState) == 0x0A && frame < 200) {
            if (frame == r.holdFrames)
                setRec8(0, S25::kHeldButtons, 0);
            runOn(0, &slot25Move0A);
            ++frame;
        }
        EXPECT_EQ(frame, r.releaseFrame);
        EXPECT_EQ(rec32(0, S25::kVelX), fx(r.speed));
        // The timer that counted the charge is loaded again for the flight.
        EXPECT_EQ(rec8(0, S25::kMoveTimer), 30);
        EXPECT_EQ(chargeEffects(), r.effects);
    }
}

TEST_F(Slot25ChargedFlightTest, TheFlightIsKnockedBackOneConnectionPastItsAllowance) {
    // The flight passes through strength / 2 + 1 contacts and is knocked back on the next:
    // strength 0 on the second, 2 on the third and 4 on the fourth.
    for (const auto& [strength, connection] : {std::pair<u8, int>{0, 2}, {2, 3}, {4, 4}}) {
        SCOPED_TRACE(strength);
        pair(25, 0, 736, 544);
        charging(strength);
        setRec8(0, S25::kHeldButtons, 0);
        runOn(0, &slot25Move0A);
        ASSERT_EQ(rec8(0, S25::kSubState), 0x0C);
        int n = 0;
        while (rec8(0, S25::kSubState) == 0x0C && n < 10) {
            // Set again before every call, so each frame counts as a new connection.
            setRec8(0, S25::kAttackContact, 1);
            runOn(0, &slot25Move0A);
            ++n;
        }
        EXPECT_EQ(n, connection);
        EXPECT_EQ(rec8(0, S25::kSubState), 0x0E);
        EXPECT_EQ(rec32(0, S25::kVelY), fx(10.0));
        EXPECT_EQ(rec8(0, S25::kHitPassSkip), 1);
    }
}

TEST_F(Slot25ChargedFlightTest, TheFlightEndsAtTheEdgeAndRecoversOnTheFifteenthEndFrame) {
    charging(2);
    setRec8(0, S25::kHeldButtons, 0);
    runOn(0, &slot25Move0A);
    // The contact is on the side the record faces, as in the dash test, and the flight goes to its
    // ending phase in the same frame.
    setRec8(0, S25::kEdgeContact, static_cast<u8>(1u << rec8(0, S25::kFacing)));
    runOn(0, &slot25Move0A);
    ASSERT_EQ(rec8(0, S25::kSubState), 0x10);
    int n = 0;
    // Every call reports an animation end, so n counts ends and not ordinary frames. The state is
    // compared in full because the top byte tells this end from standing.
    while (rec32(0, S25::kRoutine) != 0x04000002u && n < 40) {
        setRec8(0, S25::kAnimationEnded, 0xFF);
        runOn(0, &slot25Move0A);
        ++n;
    }
    EXPECT_EQ(n, 15);
}

} // namespace
} // namespace slot25_charged_flight_test
