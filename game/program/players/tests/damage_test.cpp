/*
 * Checks the sums behind a hit: how an attack record and the two players' records turn into lost
 * vitality, stun, guard damage, score and combo count. Record 0 attacks and record 1 defends
 * throughout. Most tests load the shared gCpu registers through use() and then call one routine,
 * passing a class or damage in D2 and reading the result from D2, D3 or the records. Changed bytes
 * stay until a test writes them again, so the order of cases matters. Where a routine draws random
 * numbers, the generator state is compared or set to a known value.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/tests/hit_fixture.h"

namespace {

using namespace board;
using namespace fight;

// Record 0 hits record 1 with an attack record of the test's own.
class DamageTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair();
        setAttackerAndDefender(0, 1);
    }
    // The routines expect the attacker in A6, the defender in A1 and the attack record in A3.
    // Tests load them again before a call, since the routines work on the same registers.
    void use(BoardAddress attack) {
        gCpu.A6 = record(0);
        gCpu.A1 = record(1);
        gCpu.A3 = attack;
    }
    u16 throwDamage(BoardAddress attack) {
        // Signed, because a knock-out leaves -1: from a vitality of 5 the loss then reads 6, not
        // the full damage.
        const s16 before = vitality(1);
        use(attack);
        applyThrowDamage();
        return static_cast<u16>(before - vitality(1));
    }
    // applyDefence of `damage` as the defender stands now: the loss and the random draws made.
    std::pair<u32, u32> defence(BoardAddress attack, u32 damage) {
        use(attack);
        const u16 start = randomState();
        u32 draws = 0;
        gCpu.D2 = damage;
        applyDefence();
        const u32 loss = gCpu.D3;
        const u16 end = randomState();
        // Counts the draws by replay: the generator goes back to where it started and steps until
        // it reaches the state applyDefence left. It also ends up in that state again, unless the
        // cap of 4 stops it first, so a result of 4 means four or more.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), start);
        while (randomState() != end && draws < 4) {
            nextRandom();
            ++draws;
        }
        return {loss, draws};
    }
};

TEST_F(DamageTest, AClassWithBit7StopsTheVitalityAtZero) {
    setRec16(1, F::kVitality, 5);
    // 0x8A and 0x0A are the same class 10 apart from bit 7. A vitality of 5 is less than either
    // hit takes, so both reach the lower bound, 0 or -1.
    const BoardAddress attack = attackRecord({}, {{R::kDamageClass, 0x8A}});
    throwDamage(attack);
    EXPECT_EQ(vitality(1), 0);
    setRec16(1, F::kVitality, 5);
    throwDamage(attackRecord({}, {{R::kDamageClass, 0x0A}}));
    EXPECT_EQ(vitality(1), -1) << "without bit 7 the hit knocks out";
}

TEST_F(DamageTest, TheDamageTableKeepsItsTellingValues) {
    struct Case {
        u8 cls, power;
        u16 damage;
    } cases[] = {{1, 15, 1},   {1, 16, 1},  {2, 0, 1},      {5, 8, 3},     {10, 31, 12},
                 {20, 24, 21}, {50, 0, 46}, {100, 31, 103}, {127, 31, 127}};
    // The power level belongs to the attacker, and D2 carries the class in and the damage out.
    // Class 10 at level 31 gives 12, class 50 at level 0 gives 46.
    for (const Case& c : cases) {
        setRec8(0, F::kPowerLevel, c.power);
        use(attackRecord({}, {}));
        gCpu.D2 = c.cls;
        computeDamage();
        EXPECT_EQ(gCpu.D2, c.damage) << int(c.cls) << " at " << int(c.power);
    }
}

TEST_F(DamageTest, ABlockWithoutChipCostsNothingAndAChipCostsItsFraction) {
    setRec8(1, board::PlayerField::kReactionKind, 0xFF);
    EXPECT_EQ(throwDamage(attackRecord({}, {{R::kDamageClass, 9}})), 0);
    EXPECT_EQ(throwDamage(attackRecord({}, {{R::kDamageClass, 9}, {R::kChip, 1}})), 2); // ceil(9 / 8)
    // 0xFF is level -1 as a signed byte. A quarter of 10 is 2.5, rounded up to 3, just as 9 / 8
    // became 2 above.
    setRec8(0, F::kGaugeLevel, 0xFF);
    setRec8(1, F::kGaugeLevel, 0xFF);
    // Both at level -1: the class rises to 10 and a quarter of it is chipped.
    EXPECT_EQ(throwDamage(attackRecord({}, {{R::kDamageClass, 9}, {R::kChip, 1}})), 3);
}

TEST_F(DamageTest, TheDefenceStepChangesTheLoss) {
    const BoardAddress attack = attackRecord({}, {});
    EXPECT_EQ(defence(attack, 20).first, 20u) << "step 0";
    setRec8(1, F::kComboCount, 31); // t = 31 + ...
    setRec8(1, F::kPowerLevel, 31); // ... + 5: past the table's 32 rows
    EXPECT_EQ(defence(attack, 100).first, 1u);
    setRec8(1, F::kComboCount, 0);
    setRec8(1, F::kPowerLevel, 16);
    setRec16(1, F::kVitality, 140);
    setRec16(0, F::kVitality, 100); // a lead of 40: t = -2
    // Each step below zero adds 1/32 of the damage: two steps on 64 add 4.
    EXPECT_EQ(defence(attack, 64).first, 64u + 4u);
}

TEST_F(DamageTest, AStepFarBelowZeroDoublesTheDamageInsteadOfReadingPastTheTable) {
    // damage boost -24, gauge level -1 -4, a lead of 144 -9: t = -37.
    setRec8(1, F::kDamageBoostMode, 1);
    setRec8(1, F::kGaugeLevel, 0xFF);
    setRec16(1, F::kVitality, 144);
    setRec16(0, F::kVitality, 0);
    // 80 is 40 plus 32 steps of 1/32, so the 37 steps count as 32.
    EXPECT_EQ(defence(attackRecord({}, {}), 40).first, 80u);
}

TEST_F(DamageTest, LowVitalityDrawsOneRandomNumberPerTable) {
    const BoardAddress attack = attackRecord({}, {});
    struct Case {
        u16 vitality;
        u32 draws;
    } cases[] = {{49, 0}, {48, 1}, {17, 1}, {16, 2}};
    for (const Case& c : cases) {
        // Both players get the same vitality, so no lead shifts the step and only the limits at 48
        // and 16 decide the number of draws. The number matters because one extra draw would
        // change each random result after it.
        setRec16(1, F::kVitality, c.vitality);
        setRec16(0, F::kVitality, c.vitality);
        EXPECT_EQ(defence(attack, 30).second, c.draws) << c.vitality;
        // computeDamage draws once whatever the vitality.
        const u16 afterOne = stateAfterDraws(1);
        use(attack);
        gCpu.D2 = 10;
        computeDamage();
        EXPECT_EQ(randomState(), afterOne) << c.vitality;
    }
}

TEST_F(DamageTest, AFullStunMeterStunsAndRaisesTheLimitUpTo200) {
    struct Case {
        u8 counter, limit;
        bool stuns;
        u8 newLimit;
    } cases[] = {{36, 40, true, 45}, {35, 40, false, 40}, {196, 200, true, 200}, {194, 198, true, 200}};
    for (const Case& c : cases) {
        setRec8(1, board::PlayerField::kStunned, 0);
        setRec8(1, board::PlayerField::kStunCounter, c.counter);
        setRec8(1, F::kStunLimit, c.limit);
        use(attackRecord({}, {{R::kStun, 4}}));
        addStunAndCheck();
        EXPECT_EQ(rec8(1, board::PlayerField::kStunned), c.stuns ? 1 : 0) << int(c.counter);
        EXPECT_EQ(rec8(1, F::kStunLimit), c.newLimit) << int(c.counter);
        if (c.stuns) {
            EXPECT_EQ(rec8(1, board::PlayerField::kStunCounter), 0);
        }
    }
}

TEST_F(DamageTest, TheGuardMeterCrushesOnlyPastItsLimit) {
    // Guard value 1, kind 1 (a table row that keeps 1), slot 0's attacker adjustments.
    const BoardAddress attack = attackRecord({}, {{R::kGuardValue, 1}, {R::kAttackKind, 1}});
    for (const bool over : {false, true}) {
        setRec8(1, board::PlayerField::kGuardCrushBits, 0);
        setRec8(1, board::PlayerField::kInvulnerableTimer, 0);
        setRec8(1, board::PlayerField::kGuardDamage, 0);
        // A limit of 200 is out of reach for this first call, which only measures how much the
        // attack adds.
        setRec8(1, F::kGuardLimit, 200);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0);
        use(attack);
        addGuardDamage();
        const u8 added = rec8(1, board::PlayerField::kLastGuardDamage);
        // Stops the test on 0, because added - 1 would then wrap to 255 and the second pass would
        // no longer be past its limit.
        ASSERT_GT(added, 0);
        setRec8(1, board::PlayerField::kGuardDamage, 0);
        // A limit equal to the added amount is just met, and one lower is just passed.
        setRec8(1, F::kGuardLimit, static_cast<u8>(over ? added - 1 : added));
        use(attack);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0); // the same draw as above
        addGuardDamage();
        // The meter keeps its value even when the guard is crushed; emptying it is left to the
        // damage mode.
        EXPECT_EQ(rec8(1, board::PlayerField::kGuardDamage), added);
        EXPECT_EQ(rec8(1, board::PlayerField::kGuardCrushBits) != 0, over);
        EXPECT_EQ(rec8(1, board::PlayerField::kInvulnerableTimer), over ? 1 : 0);
    }
}

TEST_F(DamageTest, TheHitScoreReadsThePointsByClass) {
    struct Case {
        u8 cls;
        bool handicap;
        u32 score;
    } cases[] = {{0, false, 0x1},       {3, false, 0x200}, {20, false, 0x1100},
                 {0x8A, false, 0x3100}, {3, true, 0x300},  {60, true, 0x9000}};
    for (const Case& c : cases) {
        // Points are added to the score, so it is cleared before each case.
        setRec32(0, board::PlayerField::kScore, 0);
        setRec8(0, F::kHandicapMode, c.handicap);
        use(attackRecord({}, {{R::kDamageClass, c.cls}}));
        awardHitScore();
        EXPECT_EQ(rec32(0, board::PlayerField::kScore), c.score) << int(c.cls);
    }
    setRec32(0, board::PlayerField::kScore, 0);
    setRec8(1, board::PlayerField::kReactionKind, 0xFF);
    use(attackRecord({}, {{R::kDamageClass, 3}}));
    awardHitScore();
    EXPECT_EQ(rec32(0, board::PlayerField::kScore), 0u) << "a blocked hit scores nothing";
}

TEST_F(DamageTest, TheComboCountStopsAt99) {
    setRec8(1, F::kComboCount, 98);
    setRec8(0, board::PlayerField::kBestCombo, 98);
    gCpu.A1 = record(1);
    countComboHit();
    EXPECT_EQ(rec8(1, F::kComboCount), 99);
    EXPECT_EQ(rec8(0, board::PlayerField::kBestCombo), 99);
    // At 99 the routine leaves the best combo alone as well: the 5 stays although 99 is higher. A1
    // isn't loaded again, so the first call must have left it in place.
    setRec8(0, board::PlayerField::kBestCombo, 5);
    countComboHit();
    EXPECT_EQ(rec8(1, F::kComboCount), 99);
    EXPECT_EQ(rec8(0, board::PlayerField::kBestCombo), 5);
}

} // namespace
