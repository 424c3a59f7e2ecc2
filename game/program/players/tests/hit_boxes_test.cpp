/*
 * Checks the overlap tests between an attack box and a body box, then the push that keeps two
 * bodies apart. The overlap routines get the attacker and its box in A6 and A3, the defender and
 * its box in A1 and A2, and answer in the flags that overlapFlags reads. The recorded variant also
 * needs the current attacker and defender globals. Boxes normally overlap when, on both axes, the
 * centres are no further apart than the sum of the half sizes. The push tests use the same
 * placement but reach the boxes through the records' tables and read back positions.
 */
#include "game/program/players/tests/hit_fixture.h"

namespace {

using namespace board;
using namespace fight;

class HitBoxesTest : public HitTest {
protected:
    // Records 0 and 1 at x0 and x1 (y 40, facing 0), with box a on record 0 and b on record 1.
    void place(s16 x0, s16 x1, const Box& a, const Box& b) {
        for (u32 n : {0u, 1u}) {
            setRec8(n, F::kActive, 1);
            setRec16(n, F::kX, static_cast<u16>(n == 0 ? x0 : x1));
            setRec16(n, F::kY, 40);
            setRec8(n, F::kFacing, 0);
            setRec16(n, F::kVitality, 144);
        }
        mA = boxTable({a});
        mB = boxTable({b});
        gCpu.A6 = record(0);
        gCpu.A3 = mA + 8;
        // Entry 0 of a table is empty and an entry takes 8 bytes, so the one box of this table is
        // at +8.
        gCpu.A1 = record(1);
        gCpu.A2 = mB + 8;
    }
    BoardAddress mA = 0, mB = 0;

    // Runs one placement through four overlap tests and restores the registers after each, because
    // a routine may leave them changed.
    void againstEachTest(bool expected, const char* what) {
        const BoardAddress a3 = gCpu.A3, a2 = gCpu.A2;
        auto reset = [&] {
            gCpu.A6 = record(0);
            gCpu.A1 = record(1);
            gCpu.A3 = a3;
            gCpu.A2 = a2;
        };
        testBoxOverlapPlain();
        EXPECT_EQ(overlapFlags(), expected) << what << " plain";
        reset();
        testBoxOverlap();
        EXPECT_EQ(overlapFlags(), expected) << what << " gauge";
        reset();
        // This variant takes the attacker's X from D6. Given record 0's own X, it has to agree
        // with the others.
        gCpu.D6 = rec16(0, F::kX);
        testBoxOverlapWithOffset();
        EXPECT_EQ(overlapFlags(), expected) << what << " offset";
        reset();
        setAttackerAndDefender(0, 1);
        testAttackBoxRecorded();
        EXPECT_EQ(overlapFlags(), expected) << what << " recorded";
        reset();
    }
};

TEST_F(HitBoxesTest, EdgesTouchingOnBothAxesOverlapInEveryTest) {
    place(100, 140, {0, 0, 20, 10}, {0, 20, 20, 10}); // dx 40 = 20 + 20, dy 20 = 10 + 10
    againstEachTest(true, "touching");
    place(100, 141, {0, 0, 20, 10}, {0, 20, 20, 10});
    againstEachTest(false, "one apart on x");
    place(100, 140, {0, 0, 20, 10}, {0, 21, 20, 10});
    againstEachTest(false, "one apart on y");
}

TEST_F(HitBoxesTest, FacingMirrorsOnlyTheXOffset) {
    place(100, 160, {20, 0, 20, 10}, {0, 0, 20, 10}); // facing 0: centre 120, 40 apart
    testBoxOverlapPlain();
    EXPECT_TRUE(overlapFlags());
    setRec8(0, F::kFacing, 1); // centre 80, 80 apart
    gCpu.A6 = record(0);
    gCpu.A1 = record(1);
    testBoxOverlapPlain();
    EXPECT_FALSE(overlapFlags());
}

// The centres are 44 and 24 apart against sums of 40 and 20. Level -1 widens both sums by 4, to 44
// and 24, so the boxes just touch; levels 0 and 1 leave them apart.
TEST_F(HitBoxesTest, ASecondObjectAtGaugeLevelMinusOneIsHitFourFurtherOnBothAxes) {
    for (const s8 level : {-1, 0, 1}) {
        place(100, 144, {0, 0, 20, 10}, {0, 24, 20, 10}); // 4 beyond touching on both axes
        setRec8(1, F::kGaugeLevel, static_cast<u8>(level));
        testBoxOverlap();
        EXPECT_EQ(overlapFlags(), level == -1) << int(level);
    }
}

// X is compared first, and 100 apart against a sum of 40 ends the test there. By then the X
// centres are in the defender's record, while the Y centre keeps its marker 0x1234.
TEST_F(HitBoxesTest, TheRecordedTestKeepsTheYCentresWhenXFails) {
    place(100, 200, {0, 0, 20, 10}, {0, 30, 20, 10});
    setRec16(1, board::PlayerField::kAttackBoxCentreY, 0x1234);
    setAttackerAndDefender(0, 1);
    testAttackBoxRecorded();
    EXPECT_FALSE(overlapFlags());
    EXPECT_EQ(rec16(1, board::PlayerField::kAttackBoxCentreX), 100);
    EXPECT_EQ(rec16(1, board::PlayerField::kHurtBoxCentreX), 200);
    EXPECT_EQ(rec16(1, board::PlayerField::kAttackBoxCentreY), 0x1234);
}

// A handicap takes 4 off the attack's half width, with a floor of 1, before the body's is added. A
// pooled attacker takes 2 off the sum, with a floor of 0. The last row is the plain sum: 3 + 10 =
// 13, so a defender at 113 is still hit.
TEST_F(HitBoxesTest, TheRecordedSumsShrinkForHandicapAndPooledAttackers) {
    struct Case {
        bool handicap, pooled;
        u16 attackHalfWidth, bodyHalfWidth;
        s16 x1;
        bool hits;
    } cases[] = {
        {true, false, 3, 10, 111, true},   // max(3 - 4, 1) + 10 = 11
        {true, false, 3, 10, 112, false},
        {false, true, 1, 0, 100, true},    // max(1 + 0 - 2, 0) = 0: only the same centre
        {false, true, 1, 0, 101, false},
        {false, false, 3, 10, 113, true},
    };
    for (const Case& c : cases) {
        place(100, c.x1, {0, 0, c.attackHalfWidth, 10}, {0, 0, c.bodyHalfWidth, 10});
        setRec8(0, F::kHandicapMode, c.handicap);
        setRec8(0, board::ObjectHeader::kFamilyCode, c.pooled ? 8 : 0);
        setAttackerAndDefender(0, 1);
        gCpu.A6 = record(0);
        testAttackBoxRecorded();
        EXPECT_EQ(overlapFlags(), c.hits) << c.handicap << c.pooled << " x1 " << c.x1;
    }
}

// Both push boxes have a half width of 16, so the overlap on X is 32 less the distance between the
// records.
class BodyPushTest : public HitBoxesTest {
protected:
    void pushPair(s16 x0, s16 x1, s16 y1 = 40) {
        place(x0, x1, {0, 0, 16, 40}, {0, 0, 16, 40});
        setRec16(1, F::kY, static_cast<u16>(y1));
        giveBox(0, 3, mA);
        giveBox(1, 3, mB);
        // Clears the word at kPosX so that nothing from an earlier push shows in the 32-bit
        // result, which holds whole pixels in its upper half.
        setRec16(0, F::kPosX, 0);
        setRec16(1, F::kPosX, 0);
        runBodyPush();
    }
};

TEST_F(BodyPushTest, TouchingOnXIsContactWithoutAMoveAndTouchingOnYIsNone) {
    pushPair(100, 132);
    EXPECT_EQ(rec8(0, board::PlayerField::kPushContact), 1);
    EXPECT_EQ(rec8(1, board::PlayerField::kPushContact), 1);
    EXPECT_EQ(rec32(0, F::kPosX), 100u << 16);
    EXPECT_EQ(rec32(1, F::kPosX), 132u << 16);
    pushPair(100, 120, 120); // dy 80 = 40 + 40
    // The first pair left a 1 here and the test does not clear it, so the 0 shows that the push
    // run itself resets the contact.
    EXPECT_EQ(rec8(0, board::PlayerField::kPushContact), 0);
    EXPECT_EQ(rec32(1, F::kPosX), 120u << 16);
}

// 32 - 29 = 3 pixels split in two is 1.5 each, which is 0x18000 with 16 fraction bits.
TEST_F(BodyPushTest, AnOddOverlapOnTheFloorMovesEachByHalfAPixel) {
    pushPair(100, 129); // overlap 3
    EXPECT_EQ(rec32(0, F::kPosX), (100u << 16) - 0x18000);
    EXPECT_EQ(rec32(1, F::kPosX), (129u << 16) + 0x18000);
}

// A distance of 28 leaves an overlap of 4. One record takes it whole or the two share it as 2
// each, so the sizes of the two moves add up to 4 in every row.
TEST_F(BodyPushTest, WhoMovesByEdgesAndAir) {
    struct Case {
        u8 edge0, edge1, air0, air1;
        s32 move0, move1; // in pixels
    } cases[] = {
        {1, 0, 0, 0, 0, 4},    // record 0 held at an edge: record 1 toward +x
        {0, 2, 0, 0, -4, 0},   // record 1 held: record 0 toward -x
        {1, 2, 1, 0, -4, 0},   // both held: the one in the air moves by the other's edge
        {1, 2, 0, 1, 0, 4},
        {0, 0, 1, 0, -4, 0},   // one in the air: it moves away by the whole overlap
        {0, 0, 0, 1, 0, 4},
        {0, 0, 1, 1, -2, 2},   // both in the air: split
    };
    for (const Case& c : cases) {
        place(100, 128, {0, 0, 16, 40}, {0, 0, 16, 40});
        giveBox(0, 3, mA);
        giveBox(1, 3, mB);
        setRec8(0, F::kEdgeContact, c.edge0);
        setRec8(1, F::kEdgeContact, c.edge1);
        setRec8(0, F::kAirborne, c.air0);
        setRec8(1, F::kAirborne, c.air1);
        setRec16(0, F::kPosX, 0);
        setRec16(1, F::kPosX, 0);
        runBodyPush();
        EXPECT_EQ(static_cast<s32>(rec32(0, F::kPosX) - (100u << 16)), c.move0 << 16)
            << int(c.edge0) << int(c.edge1) << int(c.air0) << int(c.air1);
        EXPECT_EQ(static_cast<s32>(rec32(1, F::kPosX) - (128u << 16)), c.move1 << 16)
            << int(c.edge0) << int(c.edge1) << int(c.air0) << int(c.air1);
    }
}

TEST_F(BodyPushTest, NoPushCountsTheContactOnly) {
    place(100, 120, {0, 0, 16, 40}, {0, 0, 16, 40});
    giveBox(0, 3, mA);
    giveBox(1, 3, mB);
    // Set on record 1, the flag also keeps record 0 in place, although the overlap is 32 - 20 =
    // 12.
    setRec8(1, board::PlayerField::kNoPush, 1);
    setRec16(0, F::kPosX, 0);
    runBodyPush();
    EXPECT_EQ(rec8(0, board::PlayerField::kPushContact), 1);
    EXPECT_EQ(rec32(0, F::kPosX), 100u << 16);
}

TEST_F(BodyPushTest, AnObjectPushesThePlayerAndTouchingIsNoContact) {
    // The object stands in record 2's place, on side 0; it pushes record 1.
    place(100, 120, {0, 0, 16, 40}, {0, 0, 16, 40});
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kPlayerSide, 0);
    setRec16(2, F::kX, 100);
    setRec16(2, F::kY, 40);
    // Offset 12 is table 3, the push boxes. The object's box number goes into kPushBoxIndex, which
    // giveBox does not name.
    setRec32(2, F::kBoxTables + 12, mA);
    setRec8(2, board::PlayerField::kPushBoxIndex, 1);
    giveBox(1, 3, mB);
    gCpu.A6 = record(2);
    pushPlayersFromObject();
    EXPECT_EQ(rec16(1, F::kX), 132); // 32 - 20 = 12 further
    gCpu.A6 = record(2);
    pushPlayersFromObject(); // now touching: no contact
    EXPECT_EQ(rec16(1, F::kX), 132);
}

} // namespace
