/*
 * Has record 0 grab record 1 and follows the hold through escape, impact and release. The grab
 * entries take an attack number in gCpu.D0 and answer there: 1 for a grab, 0 for a refusal, -1
 * from the offset grab. A hold lives in both records, as 1 on the holder and 0xFF on the held
 * player, and ending it must clear both. Tests of the later stages therefore grab with
 * testThrowAllowed first.
 */
#include "game/program/players/damage_fields.h"
#include "game/program/players/grabs.h"
#include "game/program/players/tests/hit_fixture.h"

#include <tuple>

namespace {

using namespace board;
using namespace fight;

constexpr u32 kHoldTimer = board::PlayerField::kHoldTimer;

// Record 0 throws record 1: its attack 1 reaches the opponent's push box.
class GrabTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshThrowPair();
    }
    static void freshThrowPair() {
        // Record 0's box offset of -40 is mirrored by its facing, so the attack's centre lands at
        // 544 + 40 = 584, right on record 1.
        freshPair(544, 584);
        const BoardAddress record = attackRecord({-40, 40, 16, 20}, {{R::kDamageClass, 9},
                                                                     {R::kReactionKind, 3},
                                                                     {R::kKnockbackKind, 1},
                                                                     {R::kSparkParameter, 0x80}});
        // The table pointer starts one record early so that attack number 1 finds this record;
        // number 0 would read whatever lies before it.
        setRec32(0, F::kAttackTable, record - R::kSize);
        giveBox(1, 0, boxTable({{0, 40, 12, 40}}));
        giveBox(1, 3, boxTable({{0, 40, 12, 40}}));
    }
    static void grab(void (*entry)()) {
        gCpu.D0 = 1;
        runOn(0, entry);
    }
};

TEST_F(GrabTest, APlainThrowBindsBothRecordsAndPutsTheOpponentInTheThrownMode) {
    grab(&testThrowAllowed);
    EXPECT_EQ(gCpu.D0, 1u);
    EXPECT_EQ(rec8(0, F::kHoldingOpponent), 1);
    EXPECT_EQ(rec8(1, F::kHoldingOpponent), 0xFF);
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000602u);
    EXPECT_EQ(rec8(1, board::PlayerField::kCameraExcluded), 1) << "out of the camera";
    EXPECT_EQ(rec8(0, board::PlayerField::kCurrentAttack), 1) << "the attack under test";
}

TEST_F(GrabTest, TheGrabEntriesRefuseWhatTheirOpponentTestsExclude) {
    struct Case {
        void (*entry)();
        u32 field;
        u8 value;
    };
    // Field 0 means that nothing is changed: testAttackReach refuses the fresh pair as it stands.
    for (const Case& c :
         {Case{&testThrowAllowed, board::PlayerField::kHitTestDelay, 2},
          Case{&testThrowAllowed, board::PlayerField::kInvulnerableTimer, 1},
          Case{&testThrowAllowed, F::kHoldingOpponent, 1}, Case{&testThrowAllowed, F::kAirborne, 1},
          Case{&testThrowReach, F::kCrouchPosture, 1}, Case{&testAttackReach, 0, 0},
          Case{&testReachOnOpponent, board::PlayerField::kStunned, 1}}) {
        // Without a new pair, the field that caused one refusal would carry over into the next
        // case.
        freshThrowPair();
        if (c.field != 0)
            setRec8(1, c.field, c.value);
        grab(c.entry);
        EXPECT_EQ(gCpu.D0, 0u) << c.field;
        EXPECT_EQ(rec8(0, F::kHoldingOpponent), 0);
    }
    // Out of reach: no throw.
    setRec16(1, F::kX, 700);
    grab(&testThrowAllowed);
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(GrabTest, AnOpponentCrouchingInAFrameOfCodeOneToThreeAnswersMinusOneToTheOffsetGrab) {
    // The answer -1 needs both a crouching opponent and a frame code from 1 to 3. Crouching in
    // code 4 or standing in code 2 is grabbed as usual.
    for (const auto& [code, crouch, answer] :
         {std::tuple<u8, u8, u32>{1, 1, 0xFFFFFFFFu}, {3, 1, 0xFFFFFFFFu}, {4, 1, 1}, {2, 0, 1}}) {
        freshThrowPair();
        setRec8(1, F::kCrouchPosture, crouch);
        setRec32(1, F::kFramePointer, FrameBuilder().frame({.duration = 4, .guardCode = code}).build());
        // The offset grab takes the attacker's X from D6; record 0's own 544 gives it the same
        // reach as the other grabs.
        gCpu.D6 = 544;
        grab(&testGrabWithOffset);
        EXPECT_EQ(gCpu.D0, answer) << int(code) << " crouch " << int(crouch);
        EXPECT_EQ(rec8(0, F::kHoldingOpponent), answer == 1 ? 1 : 0);
        EXPECT_EQ(rec8(0, board::PlayerField::kCurrentAttack), 0) << "the offset grab stores no attack";
    }
}

TEST_F(GrabTest, AHeldHumanTakesFiveFramesOffForADirectionAndAButtonAndAZeroTimerEndsAtOnce) {
    grab(&testThrowAllowed);
    // The timer sits in the holder's record while the buttons are read from the held player's: 20
    // - 5 = 15, then 15 - 1 = 14 with nothing pressed.
    setRec16(0, kHoldTimer, 20);
    setRec16(1, F::kPressedButtons, 0x0101); // a direction and a button
    runOn(0, &testCpuThrowEscape);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_EQ(rec16(0, kHoldTimer), 15);
    EXPECT_EQ(rec8(1, F::kShakeTimer), 2);
    setRec16(1, F::kPressedButtons, 0);
    runOn(0, &testCpuThrowEscape);
    EXPECT_EQ(rec16(0, kHoldTimer), 14) << "nothing pressed: one frame";
    // Zero is tested before the countdown, so the 16-bit timer does not wrap to 0xFFFF.
    setRec16(0, kHoldTimer, 0);
    runOn(0, &testCpuThrowEscape);
    EXPECT_EQ(gCpu.D0, 1u);
    EXPECT_EQ(rec16(0, kHoldTimer), 0);
}

TEST_F(GrabTest, AThrowImpactPutsTheOpponentInItsReactionWithDamageAndEventCodeSix) {
    grab(&testThrowAllowed);
    // The thrown mode's escape window is over: the opponent counts as standing again.
    setRec8(1, board::PlayerField::kKnockedOut, 0);
    gCpu.D0 = 1;
    runOn(0, &applyThrowImpact);
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000202u);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 3);
    EXPECT_LT(vitality(1), 144);
    EXPECT_EQ(rec8(0, F::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(1, F::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kCameraExcluded), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kGuardRecoveryDelay), 90);
    // Side 1's team names the pair's first record.
    EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), 6);
    // Still knocked down at the impact: no event code.
    freshThrowPair();
    grab(&testThrowAllowed);
    gCpu.D0 = 1;
    runOn(0, &applyThrowImpact);
    // The new pair cleared this code, so 0 shows that the second impact wrote none.
    EXPECT_EQ(rec8(0, board::PlayerField::kEventCode), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
}

TEST_F(GrabTest, TheReleasesEndTheHold) {
    // The expected value is four state bytes read at once. A crouching opponent released to
    // neutral differs from a standing one in the top byte, 4 instead of 0.
    for (const auto& [release, crouch, state] :
         {std::tuple<void (*)(), u8, u32>{&releaseToNeutral, 0, 0x00000002},
          {&releaseToNeutral, 1, 0x04000002},
          {&releaseToDamage, 0, 0x00020202}}) {
        freshThrowPair();
        grab(&testThrowAllowed);
        // The posture is set after the grab so that the rows differ at the release and not in how
        // the hold began.
        setRec8(1, F::kCrouchPosture, crouch);
        runOn(0, release);
        EXPECT_EQ(rec32(1, F::kRoutine), state);
        EXPECT_EQ(rec8(0, F::kHoldingOpponent), 0);
        EXPECT_EQ(rec8(1, F::kHoldingOpponent), 0);
    }
}

} // namespace
