/*
 * Follows a hit from the guard test through reaction, damage and hit stop to the contact spark and
 * the slow motion of a knock-out. Record 0 attacks record 1 with an attack record built by the
 * test, and use loads both records and the attack into the registers that the routines read. hit
 * goes through applyPlayerHit, where a guard can stop the attack. Other tests call
 * applyHitReaction, applyHitOutcome or spawnContactSpark directly to reach a single stage without
 * the guard.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/tests/hit_fixture.h"

namespace {

using namespace board;
using namespace fight;

class HitReactionTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair();
        setAttackerAndDefender(0, 1);
    }
    void use(BoardAddress attack) {
        gCpu.A6 = record(0);
        gCpu.A1 = record(1);
        gCpu.A3 = attack;
    }
    // Record 1's frame: a frame of `code`.
    void defenderFrame(u8 code) {
        setRec32(1, F::kFramePointer, FrameBuilder().frame({.duration = 9, .guardCode = code}).build());
    }
    void hit(BoardAddress attack) {
        use(attack);
        applyPlayerHit();
    }
};

TEST_F(HitReactionTest, GuardCodesBlockUnlessTheirBreakBitIsSet) {
    // Codes 1 and 5 are broken by bit 1, codes 2 and 6 by bit 2, and code 3 by bit 4. A bit that
    // belongs to another code leaves the guard standing, as with code 2 and bit 1. Codes 4 and 9
    // do not block even when no break bit is set.
    struct Case {
        u8 code, bits;
        bool blocks;
    } cases[] = {{1, 0, true},  {1, 1, false}, {2, 1, true}, {2, 2, false}, {3, 4, false}, {3, 2, true},
                 {5, 1, false}, {6, 2, false}, {6, 1, true}, {4, 0, false}, {9, 0, false}};
    for (const Case& c : cases) {
        gCpu.D0 = c.code;
        gCpu.D1 = c.bits;
        testGuard();
        EXPECT_EQ(gCpu.D0 != 0, c.blocks) << int(c.code) << " " << int(c.bits);
    }
}

TEST_F(HitReactionTest, ABlockedHitWithoutChipShowsSpark26AndCostsNothing) {
    defenderFrame(1);
    // Spark kind 6 and parameter 3 are given to show that a block overrides both: the spark below
    // has subtype 26 and sound class 0.
    hit(attackRecord(
        {}, {{R::kDamageClass, 9}, {R::kSparkKind, 6}, {R::kSparkParameter, 3}, {R::kGaugeGain, 8}}));
    // 0xFF marks a block in both records: as the reaction of record 1 and as the attack contact of
    // record 0.
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 0xFF);
    EXPECT_EQ(vitality(1), 144);
    EXPECT_EQ(rec8(0, board::PlayerField::kAttackContact), 0xFF);
    EXPECT_GT(rec8(1, board::PlayerField::kGuardDamage), 0) << "the guard meter rises";
    EXPECT_EQ(rec16(0, F::kGauge), 3) << "half the gain of 8, three quarters of that kept";
    const auto sparks = effectsOfType(4);
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_EQ(sparks[0].subtype, 26);
    EXPECT_EQ(read8(sparks[0].object + board::EffectField::kSoundClass), 0);
}

TEST_F(HitReactionTest, AStunnedDefenderCannotBlock) {
    defenderFrame(1);
    // Frame code 1 blocks when the defender is free to act; the nonzero stun recovery is what lets
    // this hit through.
    setRec8(1, F::kStunRecovery, 3);
    hit(attackRecord({}, {{R::kDamageClass, 9}}));
    EXPECT_NE(rec8(1, board::PlayerField::kReactionKind), 0xFF);
    EXPECT_LT(vitality(1), 144);
}

TEST_F(HitReactionTest, ACounterHitOfKind5OnTheFloorKnocksDownWithLongerHitStop) {
    setRec8(1, F::kCounterHittable, 1);
    hit(attackRecord({}, {{R::kDamageClass, 4}, {R::kReactionKind, 5}, {R::kHitStop, 10}}));
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 0x0D);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(rec8(1, board::PlayerField::kHitKind), 1);
    EXPECT_EQ(rec8(0, F::kHitStopTimer), 26);
    EXPECT_EQ(rec8(1, F::kHitStopTimer), 26);
    // The new pair clears the timers and the counter flag of the first hit, so the flag has to be
    // set again.
    freshPair();
    setRec8(1, F::kCounterHittable, 1);
    hit(attackRecord({}, {{R::kDamageClass, 4}, {R::kReactionKind, 5}, {R::kHitStop, 20}}));
    EXPECT_EQ(rec8(1, F::kHitStopTimer), 30) << "capped";
}

// The defender is not open to a counter hit here, so the ceiling of 30 for counter hits does not
// apply, and a value past the table's end goes into both timers directly.
TEST_F(HitReactionTest, AHitStopLongerThanTheTableIsItsOwnValue) {
    hit(attackRecord({}, {{R::kHitStop, 100}}));
    EXPECT_EQ(rec8(0, F::kHitStopTimer), 100);
    EXPECT_EQ(rec8(1, F::kHitStopTimer), 100);
}

TEST_F(HitReactionTest, ACrouchingDefenderHitByKind0Gets9WhicheverBoxWasNearer) {
    for (const u16 nearer : {0, 1}) {
        freshPair();
        setRec8(1, F::kCrouchPosture, 1);
        // The smaller distance marks the nearer body box; the fields for boxes 0 and 1 are one
        // word apart.
        setRec16(1, board::PlayerField::kBodyBoxDistance, nearer == 0 ? 1 : 5);
        setRec16(1, board::PlayerField::kBodyBoxDistance + 2, nearer == 0 ? 5 : 1);
        use(attackRecord({}, {{R::kReactionKind, 0}}));
        applyHitReaction();
        EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 9) << nearer;
    }
}

TEST_F(HitReactionTest, ReactionsOfTheTables) {
    // The same kind can react differently in the air: 19 stays 19 on the ground but becomes 0x15
    // with a knockdown in the air, and 3 becomes 0x0C.
    struct Case {
        u8 kind;
        u8 airborne;
        u8 reaction;
        bool down;
    } cases[] = {{3, 0, 3, false},    {12, 0, 0x0D, true}, {19, 0, 19, false},  {19, 1, 0x15, true},
                 {24, 0, 0x18, true}, {3, 1, 0x0C, false}, {33, 0, 0x21, true}, {45, 0, 5, false}};
    for (const Case& c : cases) {
        freshPair();
        setRec8(1, F::kAirborne, c.airborne);
        setRec16(1, board::PlayerField::kBodyBoxDistance, 1);
        setRec16(1, board::PlayerField::kBodyBoxDistance + 2, 5);
        use(attackRecord({}, {{R::kReactionKind, c.kind}}));
        applyHitReaction();
        EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), c.reaction)
            << int(c.kind) << " air " << int(c.airborne);
        EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut) != 0, c.down) << int(c.kind);
    }
}

TEST_F(HitReactionTest, AReactionKindPastTheTablesFailsTheAssertionOrIsCounted) {
    const BoardAddress attack = attackRecord({}, {{R::kReactionKind, 200}});
#ifndef NDEBUG
    // In this style the death test runs in a process of its own, so the registers and the fault
    // count of this process stay as they were.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            use(attack);
            applyHitReaction();
        },
        "bad computed jump: GroundReactionTable");
#endif
    // This has to come after the death test, which needs the assertion to fire. While the object
    // lives, the bad jump is counted and control comes back without a reaction.
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    use(attack);
    applyHitReaction();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 0) << "no reaction written";
    clearAddressSpaceFaults();
}

TEST_F(HitReactionTest, TheFirstKnockOutOfTheRoundStartsTheSlowMotion) {
    setRec16(1, F::kVitality, 0xFFFF);
    use(attackRecord({}, {{R::kReactionKind, 3}}));
    applyHitOutcome();
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionSteps), 15);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionDelay), 8);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionPeriod), 2);
    EXPECT_EQ(rec8(1, board::PlayerField::kKoTimersStarted), 1);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 0x0D) << "the knock-out table";
    // The 3 stands for a slow motion already under way; starting it a second time would put it
    // back to 15.
    setGlobal8(WorkRamGlobals::kSlowMotionSteps, 3);
    use(attackRecord({}, {{R::kReactionKind, 3}}));
    applyHitOutcome();
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionSteps), 3) << "once a round";
}

TEST_F(HitReactionTest, TheSparkSitsBetweenTheCentresOfTheNearestBodyBox) {
    // Read as unsigned, 0xFFFF is the farthest distance there is, which keeps box 0 out of the
    // choice.
    setRec16(1, board::PlayerField::kBodyBoxDistance, 0xFFFF);
    setRec16(1, board::PlayerField::kBodyBoxDistance + 2, 7);
    setRec16(1, board::PlayerField::kBodyBoxDistance + 4, 7); // a tie goes to the higher box
    // The X centres differ by box, so the result names the winner: box 2 gives 202 - 50 = 152,
    // while box 1 would give 201 - 50 = 151.
    for (u32 k = 0; k < 3; ++k) {
        const BoardAddress c = record(1) + board::PlayerField::kBodyBoxCentres + 8 * k;
        write16(c, static_cast<u16>(100 + k));
        write16(c + 2, static_cast<u16>(200 + k));
        write16(c + 4, 50);
        write16(c + 6, 61);
    }
    use(attackRecord({}, {{R::kSparkKind, 2}, {R::kSparkParameter, 5}}));
    write16(workRamGlobal(WorkRamGlobals::kCounterHitNow), 1);
    spawnContactSpark();
    const auto sparks = effectsOfType(4);
    ASSERT_EQ(sparks.size(), 1u);
    const BoardAddress s = sparks[0].object;
    EXPECT_EQ(read16(s + board::EffectField::kX), 152); // 202 + (102 - 202) / 2
    // Half of -11 is taken as -6, which gives 55; rounding toward zero would give 56.
    EXPECT_EQ(read16(s + board::EffectField::kY), 55);  // 61 + (50 - 61) / 2, rounded down
    EXPECT_EQ(read8(s + board::EffectField::kSoundClass), 5);
    EXPECT_EQ(read8(s + board::HitSparkField::kFlashFrames), 2);
    EXPECT_EQ(read8(s + board::HitSparkField::kSoundColumn), 4);
    EXPECT_EQ(read16(s + board::EffectField::kOwner), wordFromAddress(record(1)));
    write16(workRamGlobal(WorkRamGlobals::kCounterHitNow), 0);
}

} // namespace
