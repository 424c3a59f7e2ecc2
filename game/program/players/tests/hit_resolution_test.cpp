/*
 * Puts players and projectiles into work RAM and checks how a touching attack becomes a stored
 * hit, and how stored hits are settled into damage, a trade or a projectile clash. A hit passes
 * through two stages: a box test writes the attack's address and the hitter's word into the
 * defender, and a later routine reads that pair and acts on it. Tests of the second stage plant
 * the pair by hand and so need no overlapping boxes. Routines take their arguments in gCpu, with
 * the attacker in A6 and the defender in A1, and answer in D0 or in the records. Random outcomes
 * hang on a state word in work RAM, which is seeded to make them predictable.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/tests/hit_fixture.h"

namespace {

using namespace board;
using namespace fight;

class HitResolutionTest : public HitTest {
protected:
    // Records 0 and 1 close enough for the neutral attack; record 0's frame attacks with index 1.
    void SetUp() override {
        HitTest::SetUp();
        freshPair();
        mAttackFrame = FrameBuilder().frame({.duration = 9, .attack = 1}).build();
        setRec32(0, F::kFramePointer, mAttackFrame);
    }
    // Record n attacks with `record` as its attack 1.
    void attackWith(u32 n, BoardAddress attack) {
        // Attack numbers start at 1, so the table address is set one record too low: entry 1 lies
        // at table + kSize, which is `attack` itself.
        setRec32(n, F::kAttackTable, attack - R::kSize);
        setRec32(n, F::kFramePointer, mAttackFrame);
    }
    // Both records hit each other: record 0 by `hitting0`, record 1 by `hitting1`.
    void recordTrade(BoardAddress hitting0, BoardAddress hitting1) {
        // The hitter is kept as a 16-bit word, the attack as a full address. Each record names the
        // other as its hitter, which is what makes this a trade. Mind the order: `hitting0` is the
        // attack that strikes record 0, so it belongs to record 1.
        setRec32(0, board::PlayerField::kHitByAttack, hitting0);
        setRec16(0, board::PlayerField::kHitByObject, wordFromAddress(record(1)));
        setRec32(1, board::PlayerField::kHitByAttack, hitting1);
        setRec16(1, board::PlayerField::kHitByObject, wordFromAddress(record(0)));
    }
    // All four bytes are compared, so the upper two must be zero: 0x00000202 counts as damage,
    // 0x00040202 does not.
    static bool inDamage(u32 n) { return rec32(n, F::kRoutine) == 0x202; }
    void tradeOnce() {
        gCpu.A6 = record(0);
        gCpu.A1 = record(1);
        resolveTrade();
    }
    BoardAddress mAttackFrame = 0;
};

TEST_F(HitResolutionTest, TheNeutralAttackHitsAndIsRecordedInTheDefender) {
    gCpu.A6 = record(0);
    gCpu.A1 = record(1);
    testPlayerAttack();
    EXPECT_EQ(gCpu.D0, 1u);
    // The defender carries the hit to the later stage, so both halves of the pair must be there:
    // the attack's address and the word of the record that struck.
    EXPECT_NE(rec32(1, board::PlayerField::kHitByAttack), 0u);
    EXPECT_EQ(rec16(1, board::PlayerField::kHitByObject), wordFromAddress(record(0)));
    EXPECT_EQ(rec8(0, board::PlayerField::kBoxesHit), 0x01);
    EXPECT_NE(rec16(1, board::PlayerField::kBodyBoxDistance), 0xFFFF);
}

TEST_F(HitResolutionTest, ADefenderAlreadyHitThisFrameCannotBeHitAgain) {
    // The stored attack address doubles as the mark of a defender already hit; 0x1234 is used here
    // only as a nonzero value.
    setRec32(1, board::PlayerField::kHitByAttack, 0x1234);
    gCpu.A1 = record(1);
    isHittable();
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(HitResolutionTest, TheSameHitNumberIsRefusedForAPlayerButNotForAPooledObject) {
    const BoardAddress attack = attackRecord({-40, 56, 24, 12}, {{R::kDamageClass, 5}, {R::kHitNumber, 5}});
    attackWith(0, attack);
    // The last hit number is remembered per attacker slot, so the byte is found by adding record
    // 0's slot. A 5 stored there equals the attack's own hit number, which makes this attack a
    // repeat.
    setRec8(1, board::PlayerField::kLastHitNumber + rec8(0, F::kAttackerSlot), 5);
    setAttackerAndDefender(0, 1);
    gCpu.A6 = record(0);
    gCpu.A1 = record(1);
    testAttackAgainstBodyBoxes();
    EXPECT_EQ(gCpu.D0, 0u) << "a player's repeated hit number";
    // Only the family code changes between the two calls, so the repeated number 5 is still in
    // place and the different answer comes from the family alone. The registers are loaded again
    // because the routine may have changed them.
    setRec8(0, board::ObjectHeader::kFamilyCode, 8);
    gCpu.A6 = record(0);
    gCpu.A1 = record(1);
    testAttackAgainstBodyBoxes();
    EXPECT_EQ(gCpu.D0, 1u) << "a pooled object";
}

TEST_F(HitResolutionTest, NearPrioritiesTradeWhenTheDrawnBitOfTheChanceMaskIsSet) {
    const Box box{-40, 56, 24, 12};
    u32 traded = 0, won = 0;
    for (u32 seed = 0; seed < 48; ++seed) {
        freshPair();
        // The largest seed gives 47 * 1231 + 7 = 57864, which still fits in 16 bits, so the 48
        // starting states all differ.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 1231 + 7));
        recordTrade(attackRecord(box, {{R::kPriority, 0x13}}), attackRecord(box, {{R::kPriority, 0x15}}));
        // The draw has to be foreseen before the trade uses it, and peeking must leave the random
        // state as it was, or resolveTrade() would draw another number than the one tested below.
        const u32 r = peekRandom() & 15;
        tradeOnce();
        // Mask 0x000F has bits 0 to 3 set, so draws 0 to 3 trade and 4 to 15 give a winner. With r
        // = 2 the shift leaves 3, which is odd: a trade. With r = 5 it leaves 0: a win.
        if ((0x000Fu >> r) & 1) {
            ++traded;
            EXPECT_TRUE(inDamage(0) && inDamage(1)) << seed;
        } else {
            ++won;
            // Record 1 is struck by the attack of priority 0x15, which is record 0's own, and
            // record 0 by 0x13. The higher priority wins, so only record 1 goes into damage.
            EXPECT_TRUE(inDamage(1)) << seed;
            EXPECT_FALSE(inDamage(0)) << seed;
            EXPECT_EQ(rec8(0, F::kPaletteFlashTimer), 6);
            EXPECT_EQ(rec8(0, F::kPaletteFlashEffect), 0x12);
            EXPECT_EQ(rec8(0, F::kShakeTimer), 12);
        }
    }
    // Both outcomes must have come up, otherwise the loop would have checked just one of its
    // branches.
    EXPECT_NE(traded, 0u);
    EXPECT_NE(won, 0u);
}

// The frame code 0xFF marks a frame only attacks with a positive down-hit mode reach.
TEST_F(HitResolutionTest, TheDownHitModeChoosesTheFrameCodesAnAttackReaches) {
    // For the codes tried, mode 0 reaches all but 0xFF, a positive mode reaches 0xFF alone, and -1
    // reaches 0xFF and 0x00 alike. The mode is a signed byte: -1 is stored as 0xFF, and an
    // unsigned reading would take it for a positive mode and refuse code 0x00.
    struct Case {
        s8 mode;
        u8 code;
        bool hits;
    } const cases[] = {
        {0, 0xFF, false}, {0, 0xFE, true}, {0, 0x00, true},  {1, 0xFF, true},  {1, 0xFE, false},
        {1, 0x00, false}, {4, 0xFF, true}, {-1, 0xFF, true}, {-1, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << int(c.mode) << ", code 0x" << std::hex << int(c.code));
        freshPair();
        attackWith(0, attackRecord({-40, 56, 24, 12}, {{R::kDamageClass, 5}, {R::kHitNumber, 5}}));
        setRec8(0, F::kDownHitMode, static_cast<u8>(c.mode));
        setRec32(1, F::kFramePointer, FrameBuilder().frame({.duration = 9, .guardCode = c.code}).build());
        setAttackerAndDefender(0, 1);
        gCpu.A6 = record(0);
        gCpu.A1 = record(1);
        testAttackAgainstBodyBoxes();
        EXPECT_EQ(gCpu.D0, c.hits ? 1u : 0u);
        EXPECT_EQ(rec32(1, board::PlayerField::kHitByAttack) != 0, c.hits);
    }
}

TEST_F(HitResolutionTest, OtherClassesAlwaysTradeAndAHandicappedPlayerLosesWithoutADraw) {
    const Box box{-40, 56, 24, 12};
    for (u32 seed = 0; seed < 8; ++seed) {
        freshPair();
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 977));
        // The priorities 0x13 and 0x23 share the low digit and differ in the high one, which is
        // the class. Such a pair trades from any of these seeds, so no draw is foreseen here.
        recordTrade(attackRecord(box, {{R::kPriority, 0x13}}), attackRecord(box, {{R::kPriority, 0x23}}));
        tradeOnce();
        EXPECT_TRUE(inDamage(0) && inDamage(1)) << seed;
    }
    // The handicapped record 0 loses; the random draws are those of the one hit alone.
    u16 after[2];
    // Run 0 settles a trade and run 1 a single hit, both from random state 0x3579. Ending in the
    // same state shows that the handicap decided the trade without a draw of its own.
    for (u32 run = 0; run < 2; ++run) {
        freshPair();
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x3579);
        // Cleared first, so that the 12 or 0 read below can only come from this run.
        setRec8(1, F::kShakeTimer, 0);
        setRec8(0, F::kHandicapMode, 1);
        // Record 0 owns the 0x17 attack and record 1 the 0x11 one, so the handicap makes the
        // higher priority lose.
        recordTrade(attackRecord(box, {{R::kPriority, 0x11}}), attackRecord(box, {{R::kPriority, 0x17}}));
        if (run == 1)
            setRec32(1, board::PlayerField::kHitByAttack, 0); // only record 0 was hit
        tradeOnce();
        EXPECT_TRUE(inDamage(0)) << run;
        EXPECT_FALSE(inDamage(1)) << run;
        EXPECT_EQ(rec8(1, F::kShakeTimer), run == 0 ? 12 : 0) << "the winner of a trade shakes";
        after[run] = randomState();
    }
    EXPECT_EQ(after[0], after[1]);
}

TEST_F(HitResolutionTest, WithThePlayersHaltedNothingIsCleared) {
    setRec32(1, board::PlayerField::kHitByAttack, 0x1234);
    setGlobal8(WorkRamGlobals::kPlayersHaltedB, 1);
    resolveHits();
    EXPECT_EQ(rec32(1, board::PlayerField::kHitByAttack), 0x1234u);
    setGlobal8(WorkRamGlobals::kPlayersHaltedB, 0);
}

TEST_F(HitResolutionTest, APassAppliesTheHitOnce) {
    // No hit is planted here: the pass has to find the overlap, store the hit and apply it by
    // itself. The single type 4 effect at the end shows it was applied once.
    setRec8(0, F::kTargetMask, 0x02);
    resolveHits();
    EXPECT_TRUE(inDamage(1));
    EXPECT_LT(vitality(1), 144);
    EXPECT_EQ(rec8(0, board::PlayerField::kAttackContact), 1);
    EXPECT_EQ(effectsOfType(4).size(), 1u);
}

TEST_F(HitResolutionTest, ThePerfectBitGoesWhenTheWinnerLostVitality) {
    // Bit 0x40 is the perfect mark and the low bits are the finish kind. One lost point, 144 to
    // 143, takes the mark away and leaves the kind: 0x41 becomes 0x01.
    setRec8(0, board::PlayerField::kFinishKind, 0x41);
    setRec8(1, board::PlayerField::kFinishKind, 0x41);
    setRec16(1, F::kVitality, 143);
    checkPerfectFlags();
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), 0x41);
    EXPECT_EQ(rec8(1, board::PlayerField::kFinishKind), 0x01);
}

// Projectile clashes: two objects in the projectile slots, one a side, on the hit-test lists.
class ClashTest : public HitTest {
protected:
    BoardAddress object(u32 side) {
        return workRamGlobal(side == 0 ? WorkRamGlobals::kProjectileSlotsSide0
                                       : WorkRamGlobals::kProjectileSlotsSide1);
    }
    // Builds one active object a side with the same position and box, so the two overlap. Object
    // and player point at each other: the object holds its owner's word, the player holds a count
    // and a link. The two slots are fixed, so a second call in a test rewrites the same objects
    // instead of adding more.
    void placeObjects(u8 class0, u8 class1) {
        makePair();
        const BoardAddress body = boxTable({{0, 0, 10, 10}});
        for (u32 side = 0; side < 2; ++side) {
            const BoardAddress o = object(side);
            // Byte 0 is the active state, 1 for a live object and 2 once it has struck; byte 2 is
            // the type.
            write8(o, 1);
            write8(o + 2, 1);
            write8(o + 8, 8);
            write16(o + F::kX, 300);
            write16(o + F::kY, 60);
            write8(o + F::kPlayerSide, static_cast<u8>(side));
            write32(o + F::kBoxTables, body);
            write8(o + board::PlayerField::kFrameBoxIndices, 1);
            write8(o + board::PlayerField::kCollisionClass, side == 0 ? class0 : class1);
            write16(o + board::ProjectileField::kHitsLeft, 1);
            write8(o + board::ProjectileField::kStrengthCode, 2);
            write16(o + board::ObjectHeader::kOwner, wordFromAddress(record(side)));
            setRec8(side, board::PlayerField::kProjectileCount, 1);
            setRec16(side, board::PlayerField::kProjectileLink, wordFromAddress(o));
            // The lists grow downward from the named address: the first entry lies 2 bytes below
            // it, the next one 4 below. Side 1's list ends where the player reference table
            // begins.
            write16(workRamGlobal((side == 0 ? WorkRamGlobals::kObjectListSide0
                                             : WorkRamGlobals::kPlayerReferenceTable) -
                                  2),
                    wordFromAddress(o));
            write8(workRamGlobal(side == 0 ? WorkRamGlobals::kObjectCountSide0
                                           : WorkRamGlobals::kObjectCountSide1),
                   1);
        }
    }
};

TEST_F(ClashTest, BothStrikeOrOneTakesTheOtherOver) {
    placeObjects(0, 0);
    resolveProjectileClashes();
    for (u32 side = 0; side < 2; ++side) {
        EXPECT_EQ(read8(object(side)), 2);
        EXPECT_EQ(read32(object(side) + F::kRoutine), 0x202u);
        EXPECT_EQ(read16(object(side) + board::ProjectileField::kHitsLeft), 0);
    }
    placeObjects(2, 12); // these classes vanish at once
    resolveProjectileClashes();
    EXPECT_EQ(read32(object(0) + F::kRoutine), 4u);
    EXPECT_EQ(read32(object(1) + F::kRoutine), 4u);
    placeObjects(4, 0); // the side-0 object takes the other over
    resolveProjectileClashes();
    EXPECT_EQ(read32(object(0) + F::kRoutine), 0x0602u); // sub-state 4 + strength 2
    // A capture moves the whole bond: side, owner, counts (1 + 1 = 2 and 1 - 1 = 0), and the
    // loser's link is cleared so that it no longer names an object it has lost.
    EXPECT_EQ(read8(object(1) + F::kPlayerSide), 0);
    EXPECT_EQ(read16(object(1) + board::ObjectHeader::kOwner), wordFromAddress(record(0)));
    EXPECT_EQ(rec8(0, board::PlayerField::kProjectileCount), 2);
    EXPECT_EQ(rec8(1, board::PlayerField::kProjectileCount), 0);
    EXPECT_EQ(rec16(1, board::PlayerField::kProjectileLink), 0);
    EXPECT_EQ(read16(object(0) + board::ProjectileField::kCapturedProjectile), wordFromAddress(object(1)));
}

// A side-0 object clashes once a pass: after its first clash the next side-0 object is taken,
// even when another side-1 object overlaps it too.
TEST_F(ClashTest, ASideZeroObjectClashesWithTheFirstOverlappingObjectOnly) {
    placeObjects(0, 0);
    // A copy of the side-1 object, 0x100 bytes taken four at a time, so it overlaps object(0)
    // exactly as the original does.
    const BoardAddress second = object(1) + 0x100;
    for (u32 i = 0; i < 0x100; i += 4)
        write32(second + i, read32(object(1) + i));
    // The copy needs both a list entry and a count of 2 to take part. It comes second, behind the
    // entry placeObjects() wrote.
    write16(workRamGlobal(WorkRamGlobals::kPlayerReferenceTable - 4), wordFromAddress(second));
    write8(workRamGlobal(WorkRamGlobals::kObjectCountSide1), 2);
    resolveProjectileClashes();
    EXPECT_EQ(read8(object(0)), 2);
    EXPECT_EQ(read32(object(0) + F::kRoutine), 0x202u);
    EXPECT_EQ(read16(object(0) + board::ProjectileField::kHitsLeft), 0);
    EXPECT_EQ(read8(object(1)), 2);
    EXPECT_EQ(read8(second), 1); // untouched
    EXPECT_EQ(read16(second + board::ProjectileField::kHitsLeft), 1);
}

// An object that hits a player pauses and spends one of its hits; type 23 keeps both. The hits
// left are a signed word: 256 is not a byte's 0.
TEST_F(ClashTest, AnObjectThatHitsAPlayerSpendsAHitUnlessItIsOfType23) {
    // For type 1, a count of 1 falls to 0 and the object still strikes, while 0 falls to 0xFFFF,
    // which is -1 as a signed word, and it takes routine 4. From 256 it falls to 255. Type 23
    // keeps its count, active state and routine, even with 0 left.
    struct Case {
        u8 type;
        u16 hitsLeft;
        u8 active;
        u32 routine;
        u16 hitsAfter;
    } const cases[] = {
        {1, 1, 2, 0x202, 0},     {1, 0, 2, 4, 0xFFFF}, // no hit left: it vanishes
        {1, 256, 2, 0x202, 255}, {23, 1, 1, 0x0002, 1}, {23, 0, 1, 0x0002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << ", " << int(c.hitsLeft) << " left");
        placeObjects(0, 0);
        const BoardAddress o = object(0);
        write8(o + 2, c.type);
        write16(o + board::ProjectileField::kHitsLeft, c.hitsLeft);
        // This value differs from both 0x202 and 4, so finding it unchanged shows that the routine
        // was left alone.
        write32(o + F::kRoutine, 0x0002);
        setRec32(1, board::PlayerField::kHitByAttack, attackRecord({0, 0, 10, 10}, {{R::kDamageClass, 5}}));
        setRec16(1, board::PlayerField::kHitByObject, wordFromAddress(o));
        setAttackerAndDefender(0, 1);
        // A6 holds the object that struck, not its owner, and matches the hitter word stored in
        // record 1.
        gCpu.A6 = o;
        gCpu.A1 = record(1);
        applyObjectHit();
        EXPECT_EQ(read8(o), c.active);
        EXPECT_EQ(read32(o + F::kRoutine), c.routine);
        EXPECT_EQ(read16(o + board::ProjectileField::kHitsLeft), c.hitsAfter);
    }
}

TEST_F(ClashTest, ACollisionClassPastTheTableFailsTheAssertionOrIsCounted) {
#ifndef NDEBUG
    // The threadsafe style starts the test program anew for the child process. The death happens
    // in that child, so this process goes on to the second half with its own memory unchanged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    placeObjects(14, 0);
    EXPECT_DEATH(resolveProjectileClashes(), "bad computed jump: ClashTable");
#endif
    // It needs a name: an unnamed temporary would be destroyed at the end of this statement,
    // before the call it is meant to cover.
    const BadJumpAssertionsOff countedOnly;
    placeObjects(14, 0);
    // Faults are cleared before the call so that the count of 1 belongs to it alone, and again at
    // the end so that this expected fault is not left behind.
    clearAddressSpaceFaults();
    resolveProjectileClashes();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(read8(object(0)), 1);
    EXPECT_EQ(read8(object(1)), 1);
    clearAddressSpaceFaults();
}

} // namespace
