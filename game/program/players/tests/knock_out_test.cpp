/*
 * Checks what a landed hit does beyond the contact itself: vitality, combo count, score, finish
 * kind and the globals that stage a knock-out. The tests of whole hits share one path:
 * giveAttack() plants an attack as record 0's attack 1, the victim's vitality is lowered to 3 when
 * the hit should finish it, and directHit() runs applyHit(). The others call a single routine with
 * record 0 as its subject. Outcomes lie partly in the records and partly in globals that belong to
 * the whole fight.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/tests/hit_fixture.h"

namespace {

using namespace board;
using namespace fight;

class KnockOutTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair();
        setAttackerAndDefender(0, 1);
    }
    // Record 0's attack 1 is `attack`.
    void giveAttack(BoardAddress attack) { setRec32(0, F::kAttackTable, attack - R::kSize); }
    // A nonzero `withoutSpark` also leaves the combo count alone. The answer in D0 is 1 for a hit
    // in a locked round and for a knock-out, and 0 for a hit that merely deals damage, so a 1 does
    // not mean that vitality was lost.
    u32 directHit(u8 withoutSpark) {
        gCpu.A6 = record(0);
        gCpu.D0 = 1;
        gCpu.D2 = withoutSpark;
        applyHit();
        return gCpu.D0;
    }
};

TEST_F(KnockOutTest, ADirectHitWhileTheRoundIsLockedCountsAndShowsButDealsNothing) {
    giveAttack(attackRecord({}, {{R::kDamageClass, 20}}));
    setGlobal8(WorkRamGlobals::kFightInactive, 1);
    EXPECT_EQ(directHit(0), 1u);
    EXPECT_EQ(rec8(1, F::kComboCount), 1);
    EXPECT_EQ(effectsOfType(4).size(), 1u);
    EXPECT_EQ(vitality(1), 144);
    EXPECT_EQ(rec32(0, board::PlayerField::kScore), 0u);
    setGlobal8(WorkRamGlobals::kFightInactive, 0);
    EXPECT_EQ(directHit(1), 0u);
    EXPECT_LT(vitality(1), 144);
    EXPECT_EQ(rec8(1, F::kComboCount), 1) << "without the spark nor the count";
    EXPECT_EQ(effectsOfType(4).size(), 1u);
}

TEST_F(KnockOutTest, ADirectHitThatKnocksOutNamesTheWinnerAndStartsTheEffect) {
    giveAttack(attackRecord({}, {{R::kDamageClass, 20}, {R::kFinishKind, 2}, {R::kKnockOutEffect, 3}}));
    setRec16(1, F::kVitality, 3);
    EXPECT_EQ(directHit(1), 1u);
    // A finished player is stored as -1, not 0, however far the damage went past the 3 points
    // left.
    EXPECT_EQ(vitality(1), -1);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(global8(WorkRamGlobals::kSlowMotionSteps), 15);
    EXPECT_EQ(global8(WorkRamGlobals::kWinnerSide), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), 0x42) << "kind 2 at full vitality";
    EXPECT_EQ(global8(WorkRamGlobals::kKnockOutKind), 2);
    EXPECT_EQ(effectsOfType(6).size(), 1u);
}

TEST_F(KnockOutTest, AFinishingGaugeAttackEmptiesTheGauge) {
    giveAttack(attackRecord({}, {{R::kDamageClass, 20}, {R::kKnockOutEffect, 1}}));
    // The attack record names no finish kind; this flag brings about kind 8. The mask of 15 below
    // drops the high bits, such as the 0x40 for full vitality.
    setRec8(0, board::PlayerField::kGaugeAttack, 1);
    setRec16(0, F::kGauge, 50);
    setRec16(1, F::kVitality, 3);
    directHit(1);
    EXPECT_EQ(rec16(0, F::kGauge), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind) & 15, 8);
    EXPECT_EQ(global8(WorkRamGlobals::kKnockOutKind), 9);
    EXPECT_EQ(global8(WorkRamGlobals::kKnockOutIntensity), 8);
}

TEST_F(KnockOutTest, APairedKnockOutEffectFacesByTheHitter) {
    for (const u8 facing : {0, 1}) {
        freshPair();
        setAttackerAndDefender(0, 1);
        setRec8(0, F::kFacing, facing);
        // Lowered for each facing, since a flag left up by the first knock-out would carry over
        // into the second.
        setGlobal8(WorkRamGlobals::kKnockOutEffectSpawned, 0);
        giveAttack(attackRecord({}, {{R::kDamageClass, 20}, {R::kKnockOutEffect, 0x83}}));
        setRec16(1, F::kVitality, 3);
        directHit(1);
        EXPECT_EQ(global8(WorkRamGlobals::kKnockOutKind), facing == 0 ? 1 : 2);
    }
}

// At level 0 the kind is 10 plus half the strength, so 4 gives 12 and 2 gives 11, and the
// intensity is the strength itself. Level 0xFF gives kind 9 and intensity 6 despite strength 4.
TEST_F(KnockOutTest, FinishKindSevenBecomesTheStrengthOrNineByGaugeLevel) {
    struct Case {
        u8 level, strength;
        u8 kind, intensity;
    } cases[] = {{0, 4, 12, 4}, {0, 2, 11, 2}, {0xFF, 4, 9, 6}};
    for (const Case& c : cases) {
        setRec8(0, F::kGaugeLevel, c.level);
        setRec8(0, F::kStrength, c.strength);
        // Below the full 144, so bit 0x40 stays out and the kind can be compared whole.
        setRec16(0, F::kVitality, 100);
        gCpu.A0 = record(0);
        gCpu.A6 = record(0);
        gCpu.A3 = attackRecord({}, {{R::kFinishKind, 7}});
        recordFinishKind();
        EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), c.kind) << int(c.level) << int(c.strength);
        EXPECT_EQ(global8(WorkRamGlobals::kKnockOutIntensity), c.intensity);
    }
    // Full vitality adds 0x40 and a blocked hit adds 0x20 to kind 1, which makes 0x61.
    setRec16(0, F::kVitality, 144);
    setGlobal8(WorkRamGlobals::kBlockedHit, 1);
    gCpu.A0 = record(0);
    gCpu.A3 = attackRecord({}, {{R::kFinishKind, 1}});
    recordFinishKind();
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), 0x61) << "a blocked finish at full vitality";
    setGlobal8(WorkRamGlobals::kBlockedHit, 0);
}

TEST_F(KnockOutTest, OneTeamMemberDownIsNoWin) {
    setGlobal16(WorkRamGlobals::kFightState, 2);
    setRec16(2, F::kVitality, 0xFFFF);
    setRec16(3, F::kVitality, 10); // record 3 still stands
    giveAttack(attackRecord({}, {{R::kDamageClass, 20}, {R::kKnockOutEffect, 1}}));
    // The hit lands on the record named here, which turns directHit() from record 1 to record 2.
    // Record 2 is marked as knocked out, but with record 3 standing there is no finish kind and no
    // type 6 effect.
    setRec16(0, F::kOpponent, wordFromAddress(record(2)));
    setRec16(2, F::kVitality, 3);
    directHit(1);
    EXPECT_EQ(vitality(2), -1);
    EXPECT_EQ(rec8(2, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), 0);
    EXPECT_TRUE(effectsOfType(6).empty());
}

TEST_F(KnockOutTest, TheComboScoreGoesToTheOpponent) {
    struct Case {
        u8 combo;
        u32 points;
    } cases[] = {{99, 0x89000}, {1, 0}, {2, 0x300}, {16, 0x6000}};
    for (const Case& c : cases) {
        setRec32(1, board::PlayerField::kScore, 0);
        // The combo count sits in the player who is being hit, as the direct-hit test shows, so
        // the points for record 0's count belong to record 1. A count of 1 earns nothing.
        setRec8(0, F::kComboCount, c.combo);
        runOn(0, &awardComboScore);
        EXPECT_EQ(rec32(1, board::PlayerField::kScore), c.points) << int(c.combo);
    }
}

TEST_F(KnockOutTest, TheComboDisplayShowsTheOtherSidesCombo) {
    setRec8(0, F::kComboCount, 3);
    setRec8(1, F::kComboCount, 7);
    updateComboDisplay();
    EXPECT_EQ(rec8(0, board::PlayerField::kComboDisplay), 7);
    EXPECT_EQ(rec8(1, board::PlayerField::kComboDisplay), 3);
    setGlobal16(WorkRamGlobals::kFightState, 2);
    setGlobal16(WorkRamGlobals::kPairRecordA, wordFromAddress(record(0)));
    setGlobal16(WorkRamGlobals::kPairRecordB, wordFromAddress(record(2)));
    // Records 2 and 3 add up to 60 + 50 = 110, which is over the limit of 99 for the display of
    // record 0.
    setRec8(2, F::kComboCount, 60);
    setRec8(3, F::kComboCount, 50);
    updateComboDisplay();
    EXPECT_EQ(rec8(0, board::PlayerField::kComboDisplay), 99) << "the team's sum, capped";
    EXPECT_EQ(rec8(2, board::PlayerField::kComboDisplay), 3);
}

TEST_F(KnockOutTest, TheOpponentsHitStopByStrength) {
    for (const auto& [strength, stop] : {std::pair<u8, u8>{0, 0}, {2, 2}, {4, 5}}) {
        setRec8(0, F::kStrength, strength);
        runOn(0, &setOpponentByte5F);
        EXPECT_EQ(rec8(1, F::kHitStopTimer), stop);
    }
    // The strength is still 4 from the last case, which gave 5; with this flag up the timer
    // becomes 0 instead.
    setRec8(0, board::PlayerField::kForceStrong, 1);
    runOn(0, &setOpponentByte5F);
    EXPECT_EQ(rec8(1, F::kHitStopTimer), 0);
}

} // namespace
