/*
 * Checks the routines that decide whether a player may leave its present state for a gauge move, a
 * special move or a chained normal attack. Tests write that state into record 0, chiefly the
 * routine number with its gauge, guard and contact fields, run a check through runOn() and read 1
 * or 0 from D0. The checks do more than answer: a granted guard cancel pays the gauge and lowers
 * the guard limit, and a granted start can clear the crouch posture. The state is therefore
 * written again before a case that depends on it.
 */
#include "game/program/players/damage_fields.h"
#include "game/program/players/player_core.h"
#include "game/program/players/tests/hit_fixture.h"

#include <tuple>

namespace {

using namespace board;
using namespace fight;

class MoveStartTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair(544, 600);
    }
    // Record 0 blocking on the floor.
    static void blocking(u8 limit, u8 meter, s16 gauge) {
        // The routine number alone does not make a block that can be cancelled: the reaction kind
        // has to be 0xFF as well. The gauge is signed but is stored as a plain word.
        setRec32(0, F::kRoutine, 0x00020202);
        setRec8(0, board::PlayerField::kReactionKind, 0xFF);
        setRec8(0, F::kGuardLimit, limit);
        setRec8(0, board::PlayerField::kGuardDamage, meter);
        setRec16(0, F::kGauge, static_cast<u16>(gauge));
    }
};

TEST_F(MoveStartTest, AGuardCancelLowersTheLimitBySixteenNotBelowSixteenAndCapsTheMeter) {
    // Limit 20 would fall to 4 and is held at 16; limit 40 falls to 24. The meter may not exceed
    // the new limit, so 30 is cut to 24 while 20 stays.
    for (const auto& [limit, meter, newLimit, newMeter] :
         {std::tuple<u8, u8, u8, u8>{20, 10, 16, 10}, {40, 30, 24, 24}, {40, 20, 24, 20}}) {
        blocking(limit, meter, 100);
        runOn(0, &checkGaugeMove);
        EXPECT_EQ(gCpu.D0, 1u) << int(limit);
        EXPECT_EQ(rec8(0, F::kGuardLimit), newLimit);
        EXPECT_EQ(rec8(0, board::PlayerField::kGuardDamage), newMeter);
        EXPECT_EQ(rec8(0, board::PlayerField::kLimitBeforeCancel), limit);
        EXPECT_EQ(rec8(0, board::PlayerField::kGuardCancelled), 1);
        EXPECT_EQ(rec16(0, F::kGauge), 52) << "48 paid at level 0";
        EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), 4)
            << "side 0's team names the pair's first record";
    }
}

TEST_F(MoveStartTest, AGuardCancelNeedsTheGaugeOfItsLevelAndABlock) {
    // Level 0 costs 48 and level 1 costs 72. One point less is refused with the gauge untouched,
    // and the exact cost leaves 0. Level 0xFF is refused even with 144.
    for (const auto& [level, gauge, allowed, left] : {std::tuple<u8, s16, bool, s16>{0, 47, false, 47},
                                                      {0, 48, true, 0},
                                                      {1, 71, false, 71},
                                                      {1, 72, true, 0},
                                                      {0xFF, 144, false, 144}}) {
        blocking(40, 0, gauge);
        setRec8(0, F::kGaugeLevel, level);
        runOn(0, &checkGaugeMove);
        EXPECT_EQ(gCpu.D0, allowed ? 1u : 0u) << int(level) << " at " << gauge;
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kGauge)), left);
    }
    for (u32 refusal = 0; refusal < 4; ++refusal) {
        blocking(40, 0, 100);
        if (refusal == 0)
            setRec8(0, F::kStunRecovery, 3);
        if (refusal == 1)
            setRec8(0, board::PlayerField::kReactionKind, 3);
        if (refusal == 2)
            setRec8(0, F::kAirborne, 1);
        if (refusal == 3)
            setRec16(0, board::PlayerField::kSlideStep, 8);
        runOn(0, &checkGaugeMove);
        EXPECT_EQ(gCpu.D0, 0u) << refusal;
        EXPECT_EQ(rec16(0, F::kGauge), 100);
    }
}

TEST_F(MoveStartTest, ASpecialMoveDuringANormalAttackNeedsOneOfItsCancelBytes) {
    // The first value is an offset into the record, and 0 means that no cancel byte is set.
    // Offsets 0x23E and 0x3E open the way; 0x293 does not for this check.
    for (const auto& [field, allowed] :
         {std::pair<u32, bool>{0, false}, {0x23E, true}, {0x3E, true}, {0x293, false}}) {
        freshPair(544, 600);
        setRec32(0, F::kRoutine, 0x000A0002);
        setRec8(0, board::PlayerField::kCancelWindow, 1); // the cancel window alone does not do
        if (field != 0)
            setRec8(0, field, 1);
        runOn(0, &isPlayerState0606);
        EXPECT_EQ(gCpu.D0, allowed ? 1u : 0u) << field;
    }
    // +0x293 counts for the checks that allow it.
    setRec32(0, F::kRoutine, 0x000A0002);
    // The state is the one isPlayerState0606() refused with this byte set, and 48 covers the cost,
    // so the different answer lies in the check itself.
    setRec8(0, board::PlayerField::kCancelKeepA, 1);
    setRec16(0, F::kGauge, 48);
    runOn(0, &checkGaugeCostMove);
    EXPECT_EQ(gCpu.D0, 1u);
}

TEST_F(MoveStartTest, AStartFromTheBlockMarksTheOtherPairRecordAndOneFromNormalPlayDoesNot) {
    // Both states allow the start and both clear the posture byte, which is set to 1 first so that
    // the 0 proves a write. Only the start from 0x00040202 leaves event code 2.
    for (const auto& [state, code] : {std::pair<u32, u8>{0x00040202, 2}, {0x00000002, 0}}) {
        freshPair(544, 600);
        setRec32(0, F::kRoutine, state);
        setRec8(0, F::kCrouchPosture, 1);
        runOn(0, &checkState0204Entry);
        EXPECT_EQ(gCpu.D0, 1u) << state;
        EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), code) << state;
        EXPECT_EQ(rec8(0, F::kCrouchPosture), 0);
    }
}

TEST_F(MoveStartTest, TheStateTestsAnswerAsTheirNamesSay) {
    // Both tests answer 0 in the state they look for: isPlayerState020A() gives 0 in 0x000A0002,
    // and isPlayerState0606() gives 0 in 0x06060002. The latter also gives 0 in 0x000A0002 when no
    // cancel byte is set, so a 1 means that the state does not stand in the way.
    for (const auto& [state, normalAttack, in0606] :
         {std::tuple<u32, u32, u32>{0x000A0002, 0, 0}, {0x00000002, 1, 1}, {0x06060002, 1, 0}}) {
        setRec32(0, F::kRoutine, state);
        runOn(0, &isPlayerState020A);
        EXPECT_EQ(gCpu.D0, normalAttack) << state;
        runOn(0, &isPlayerState0606);
        EXPECT_EQ(gCpu.D0, in0606) << state;
        // Plenty of gauge, so that a refusal can only come from the state.
        setRec16(0, F::kGauge, 144);
        runOn(0, &checkGaugeCostMove);
        EXPECT_EQ(gCpu.D0, in0606) << "refuses the state 0x06060002 too";
    }
}

TEST_F(MoveStartTest, ABasicAttackChainsOnlyIntoWhatTheTableAllows) {
    for (const auto& [pressed, allowed] : {std::pair<u8, bool>{0x02, true}, {0x04, true}, {0x01, false}}) {
        // The state is written again for each button, because a granted chain may move the player
        // out of it.
        setRec32(0, F::kRoutine, 0x000A0002);
        setRec8(0, F::kStance, 0);
        setRec8(0, F::kButtonGroup, 0);
        setRec8(0, F::kStrength, 0);
        setRec8(0, board::PlayerField::kAttackContact, 1);
        setRec8(0, board::PlayerField::kCancelWindow, 1);
        // The buttons are given twice, as the high byte of the word and as a byte of their own:
        // 0x02 becomes 0x0200 here.
        setRec16(0, F::kPressedButtons, static_cast<u16>(pressed << 8));
        setRec8(0, board::PlayerField::kPressedHigh, pressed);
        runOn(0, &startBasicAttackB);
        EXPECT_EQ(gCpu.D0, allowed ? 1u : 0u) << int(pressed);
    }
    // No contact: no chain.
    setRec8(0, board::PlayerField::kAttackContact, 0);
    // Button 0x02 chained in the loop while contact was 1; with contact at 0 it is refused.
    setRec8(0, F::kStrength, 0);
    setRec8(0, board::PlayerField::kPressedHigh, 0x02);
    runOn(0, &startBasicAttackB);
    EXPECT_EQ(gCpu.D0, 0u);
}

} // namespace
