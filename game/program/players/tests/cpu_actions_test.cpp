/*
 * Runs short computer-player scripts one frame at a time and checks what each action leaves in the
 * player's record. A test installs its text with script(), sets distance, level or record fields,
 * calls think() for a frame and reads the outcome through timer(), activity(), running() and
 * rec8() to rec32(). Many scripts put WAIT 11 after the action under test: a timer of 10 then
 * shows that the action ended at once and the wait began in the same frame. Loops that keep one
 * fixture clear kAiScriptLoaded after each case, before the next script is installed.
 */
#include "game/program/players/tests/cpu_fixture.h"

namespace cputest {
namespace {

using CpuActionsTest = CpuTest;

// The answer goes into both D0 and flagResult, so a caller that reads either one sees the refusal.
void refuseMove() {
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
}
void acceptMove() {
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

// With target 80 the distances 78 to 83 count as arrived. At 77 the player is too near and walks
// with direction 1 to gain distance; at 84 it is too far and walks with direction 0 to close in.
TEST_F(CpuActionsTest, WalkingToADistanceKeepsAWindowOfSixPixels) {
    const struct Case {
        u16 distance;
        bool walks;
        u8 direction;
    } cases[] = {{77, true, 1},  {78, false, 0}, {80, false, 0},
                 {83, false, 0}, {84, true, 0},  {200, true, 0}};
    for (const Case& c : cases) {
        script("WALK_TO 80\nWAIT 11\nRESTART");
        // Each case starts from the same routine long, because a walk started by the case before
        // may have changed it.
        setRec32(0, F::kRoutine, 0x00000002);
        setDistance(c.distance);
        think();
        if (c.walks) {
            EXPECT_EQ(rec8(0, F::kAction), 4) << c.distance;
            EXPECT_EQ(rec8(0, F::kAiMoveVariant), c.direction) << c.distance;
            EXPECT_EQ(activity(), 0x0402) << c.distance;
        } else {
            EXPECT_EQ(rec8(0, F::kAction), 0) << c.distance;
            // No walk was needed, so the script went straight on to WAIT 11, which has already
            // counted one frame down.
            EXPECT_EQ(timer(), 10) << c.distance;
        }
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// The first think() starts the walk and the second one judges it at the new distance. WALK_TO 80
// from 120 goes on at 95 and ends at 82, already inside its window, while WALK_AWAY 80 goes on at
// 60 and ends at 81. A nonzero edge contact ends a walk at a distance where it would otherwise go
// on, as the rows with 60 and 95 show.
TEST_F(CpuActionsTest, WalksEndAtTheirDistanceOrAtTheEdge) {
    const struct Case {
        const char* text;
        u16 startDistance, laterDistance;
        u8 edge;
        bool ended;
    } cases[] = {
        {"WALK_TOWARD 80", 120, 100, 0, false}, {"WALK_TOWARD 80", 120, 80, 0, true},
        {"WALK_AWAY 80", 40, 60, 0, false},     {"WALK_AWAY 80", 40, 81, 0, true},
        {"WALK_AWAY 80", 40, 60, 1, true},      {"WALK_TO 80", 120, 95, 0, false},
        {"WALK_TO 80", 120, 82, 0, true},       {"WALK_TO 80", 120, 95, 2, true},
    };
    for (const Case& c : cases) {
        script(std::string(c.text) + "\nWAIT 11\nRESTART");
        // The row before may have left an edge contact of 1 or 2, and the walk has to start
        // without one.
        setRec8(0, F::kEdgeContact, 0);
        setDistance(c.startDistance);
        think();
        // Without a walk under way, the running() check below would say nothing about how walks
        // end.
        ASSERT_EQ(rec8(0, F::kAction), 4) << c.text;
        setDistance(c.laterDistance);
        setRec8(0, F::kEdgeContact, c.edge);
        think();
        EXPECT_EQ(running(), !c.ended) << c.text << " at " << c.laterDistance;
        setRec32(0, F::kAiScriptLoaded, 0);
        setRec32(0, F::kRoutine, 0x00000002);
    }
}

// The early end needs four things together: an attack or special as the next action, an active
// gauge mode, a zero kByte0CE and an opponent vitality that is not negative. Each of the last four
// rows breaks one of them, and the attack then keeps running after contact.
TEST_F(CpuActionsTest, AnAttackFollowedByAnotherEndsWhenTheFirstMakesContact) {
    const struct Case {
        const char* next;
        u8 gaugeMode, byteCE;
        s16 opponentVitality;
        bool ends;
    } cases[] = {{"ATTACK 0x2000", 1, 0, 100, true},  {"SPECIAL 0", 1, 0, 100, true},
                 {"ATTACK 0x2000", 0, 0, 100, false}, {"ATTACK 0x2000", 1, 1, 100, false},
                 {"ATTACK 0x2000", 1, 0, -1, false},  {"WAIT 3", 1, 0, 100, false}};
    for (const Case& c : cases) {
        script(std::string("ATTACK 0\n") + c.next + "\nRESTART");
        setRec8(0, F::kGaugeModeActive, c.gaugeMode);
        setRec8(0, F::kByte0CE, c.byteCE);
        // The cast stores -1 as 0xFFFF, which is negative again when the field is read as a signed
        // word.
        setRec16(1, F::kVitality, static_cast<u16>(c.opponentVitality));
        think();
        ASSERT_EQ(rec32(0, F::kRoutine), 0x000A0002u) << c.next;
        EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        EXPECT_EQ(activity(), 0x0006);
        // A frame without contact must leave the attack running in every row, so that the end seen
        // later can only come from the contact written next.
        think();
        EXPECT_TRUE(running()) << c.next << ": no contact yet";
        setRec8(0, F::kAttackContact, 0xFF); // blocked
        think();
        EXPECT_EQ(running(), !c.ends) << c.next;
        setRec32(0, F::kAiScriptLoaded, 0);
        // A contact left at 0xFF would still be there when the next row expects none.
        setRec8(0, F::kAttackContact, 0);
    }
}

// The timer of 10 shows that the first action gave way to WAIT 11 within one think(). The guard
// time rows rely on their fight states, 2 and 4, and CROUCH on a player who is crouching already.
TEST_F(CpuActionsTest, ARefusedMoveOrAZeroGuardTimeCostsNoFrame) {
    FixtureCharacter(0).routine(CharacterRow::cpuMoveChecks, &refuseMove);
    const struct Case {
        const char* first;
        u16 fightState;
    } cases[] = {{"SPECIAL 0", 0},
                 {"COMMAND_CHECKED 0 0 0", 0},
                 {"SUPER_GAUGE 0", 0},
                 {"GUARD_TIME", 2},
                 {"GUARD_TIME_WAIT", 4},
                 {"GUARD", 0},
                 {"WAIT_WHILE_PROJECTILE", 0},
                 {"COUNTER", 0},
                 {"CROUCH", 0}};
    for (const Case& c : cases) {
        script(std::string(c.first) + "\nWAIT 11\nRESTART");
        setRec8(0, F::kCrouchPosture, std::string(c.first) == "CROUCH" ? 1 : 0);
        setGlobal16(WorkRamGlobals::kFightState, c.fightState);
        think();
        EXPECT_EQ(timer(), 10) << c.first;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

TEST_F(CpuActionsTest, AnAcceptedSpecialStartsTheSpecialState) {
    FixtureCharacter(0).routine(CharacterRow::cpuMoveChecks, &acceptMove);
    script("SPECIAL 0x2001\nWAIT 11\nRESTART");
    // The two facings differ on purpose: kFacing can only read 1 afterwards if the start of the
    // special took it over from kSavedFacing. The crouch posture is likewise set to 1 so that its
    // clearing shows.
    setRec8(0, F::kFacing, 0);
    setRec8(0, F::kSavedFacing, 1);
    setRec8(0, F::kCrouchPosture, 1);
    think();
    EXPECT_EQ(rec32(0, F::kRoutine), 0x000E0002u);
    EXPECT_EQ(activity(), 0x0008);
    EXPECT_EQ(rec8(0, F::kByte0CE), 1);
    EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
    EXPECT_EQ(rec8(0, F::kFacing), 1);
    EXPECT_EQ(rec8(0, F::kCrouchPosture), 0);
    EXPECT_EQ(rec8(0, F::kStrength), 2);
    EXPECT_EQ(rec8(0, F::kAiMoveVariant), 1);
}

// The jitter is random, so the test accepts a range: 18 - 4 - 1 = 13 up to 18 + 4 - 1 = 21. The 10
// that WAIT 11 would show lies outside it, so a skipped guard time fails the test.
TEST_F(CpuActionsTest, AGuardTimeWaitsByLevelWhenTheFightIsOneOnOne) {
    script("GUARD_TIME_WAIT\nWAIT 11\nRESTART");
    setLevel(0);
    think();
    // 18 frames at level 0, jitter -4..4, one frame counted down already.
    EXPECT_GE(timer(), 13);
    EXPECT_LE(timer(), 21);
    EXPECT_EQ(activity(), 0x0000);
}

// The operand splits into bytes: of 0x0204, the high byte 2 becomes the button group and the low
// byte 4 the stance.
TEST_F(CpuActionsTest, ThrowAttemptTakesItsButtonsFromTheOperand) {
    script("THROW 0x0204\nRESTART");
    // Set beforehand so that the check at the end proves that the attempt clears an old contact.
    setRec8(0, F::kAttackContact, 1);
    think();
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00000402u);
    // The throw mode's action byte is 0: the activity ends at its first step.
    EXPECT_FALSE(running());
    EXPECT_EQ(rec8(0, F::kButtonGroup), 2);
    EXPECT_EQ(rec8(0, F::kStance), 4);
    EXPECT_EQ(rec8(0, F::kAttackContact), 0);
}

// The level must be above the operand, not equal to it. At 11 the mask becomes 0x000D and then
// loses 0x0008, leaving 0x0005; at 10 neither line acts and it stays 0.
TEST_F(CpuActionsTest, TheReactionMaskFollowsTheLevel) {
    const struct Case {
        u8 level;
        u16 mask;
    } cases[] = {{10, 0x0000}, {11, 0x0005}};
    for (const Case& c : cases) {
        script("REACTIONS_ON 10 0x000D\nREACTIONS_OFF 10 0x0008\nDEFENCE_BLOCK\nDEFENCE_BLOCK\nWAIT "
               "11\nRESTART");
        setRec16(0, F::kAiReactionMask, 0);
        setLevel(c.level);
        think();
        EXPECT_EQ(rec16(0, F::kAiReactionMask), c.mask) << int(c.level);
        // Both DEFENCE_BLOCK lines run in the same think() and each adds one. The second case
        // expects 2 again, so the count must not carry over from the first.
        EXPECT_EQ(rec8(0, F::kAiDefenceBlock), 2);
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// WAIT 3 takes three frames, showing 2, 1 and 0. It stops running in the frame that reaches 0, but
// WAIT 11 starts only in the next one, unlike after a refused action, which costs no frame.
TEST_F(CpuActionsTest, AWaitCountsItsFramesDownAndEndsOnTheLast) {
    script("WAIT 3\nWAIT 11\nRESTART");
    const struct Frame {
        u16 timer;
        bool running;
    } frames[] = {{2, true}, {1, true}, {0, false}, {10, true}};
    for (const Frame& f : frames) {
        think();
        EXPECT_EQ(timer(), f.timer);
        EXPECT_EQ(running(), f.running) << f.timer;
    }
}

// Only slots 17 and 19 at gauge level 0xFF go without the request. Slot 17 at level 0 and slot 18
// at 0xFF still ask, so neither slot nor level decides alone.
TEST_F(CpuActionsTest, ACancellableAttackAsksForTheCancelUnlessTheFormForbidsIt) {
    const struct Case {
        u8 slot, gaugeLevel, request;
    } cases[] = {{0, 0, 1}, {17, 0xFF, 0}, {19, 0xFF, 0}, {17, 0, 1}, {18, 0xFF, 1}};
    for (const Case& c : cases) {
        SetUp();
        // The slot in the record and the character that receives the script below have to agree.
        setRec8(0, F::kCharacterSlot, c.slot);
        ASSERT_EQ(CpuScriptSet().main("ATTACK_CANCEL 0\nRESTART").install(FixtureCharacter(c.slot)), "");
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        think();
        EXPECT_EQ(activity(), 0x0206) << int(c.slot);
        EXPECT_EQ(rec8(0, F::kAiCancelRequest), c.request) << int(c.slot) << " " << int(c.gaugeLevel);
    }
}

// Style 0 at level 0 starts from a gauge of 48 with strength 2. At level 2 the same 48 is refused
// and 144 starts with strength 4; style 1 refuses 143 and takes 144 even at level 0.
TEST_F(CpuActionsTest, TheSuperWantsItsGaugeByStyleAndLevel) {
    FixtureCharacter(0).routine(CharacterRow::cpuMoveChecks, &acceptMove);
    const struct Case {
        u8 style, level;
        u16 gauge;
        bool starts;
        u8 strength;
    } cases[] = {{0, 0, 47, false, 0}, {0, 0, 48, true, 2},   {0, 2, 47, false, 0}, {0, 2, 48, false, 0},
                 {0, 2, 144, true, 4}, {1, 0, 143, false, 0}, {1, 0, 144, true, 4}};
    for (const Case& c : cases) {
        script("SUPER 0x2000\nWAIT 11\nRESTART");
        // A row that started the super leaves 0x00100002 here, which must not carry into the next
        // row.
        setRec32(0, F::kRoutine, 0x00000002);
        setRec8(0, F::kGaugeStyle, c.style);
        setRec8(0, F::kGaugeLevel, c.level);
        setRec16(0, F::kGauge, c.gauge);
        think();
        if (c.starts) {
            EXPECT_EQ(rec32(0, F::kRoutine), 0x00100002u) << int(c.style) << int(c.level) << " " << c.gauge;
            EXPECT_EQ(rec8(0, F::kStrength), c.strength) << int(c.style) << int(c.level) << " " << c.gauge;
            EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        } else {
            EXPECT_EQ(timer(), 10) << int(c.style) << int(c.level) << " " << c.gauge;
        }
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

TEST_F(CpuActionsTest, WaitsForTheOpponentsProjectileByItsDistance) {
    const BoardAddress slot = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1);
    const BoardAddress boxes = BoxSetBuilder().attack(AttackRecordBuilder().box({-40, 56, 24, 12})).build();
    // The word at offset 8 of the built box set is the offset of its attack table, so adding it to
    // the base gives the table's address.
    write32(slot + ProjectileField::kAttackTable, boxes + read16(boxes + 8));
    write32(slot + ProjectileField::kFramePointer,
            FrameBuilder().frame({.duration = 3, .attack = 1}).build());
    write8(slot + ProjectileField::kActive, 1);
    // The projectile is 92 pixels away, so an operand of 93 waits and 92 does not: the distance
    // has to be below the operand. With routine 4 WAIT_FOR_PROJECTILE passes at once, whereas
    // WAIT_WHILE_PROJECTILE waits with routines 4 and 0 alike.
    const struct Case {
        const char* text;
        u8 routine;
        s16 x; // 92 pixels from the computer's x with its box: x 700
        bool waits;
    } cases[] = {{"WAIT_FOR_PROJECTILE 93", 2, 700, true},
                 {"WAIT_FOR_PROJECTILE 92", 2, 700, false},
                 {"WAIT_FOR_PROJECTILE 93", 4, 700, false},
                 {"WAIT_WHILE_PROJECTILE", 4, 700, true},
                 {"WAIT_WHILE_PROJECTILE", 0, 700, true}};
    for (const Case& c : cases) {
        script(std::string("DEFENCE_BLOCK\n") + c.text + "\nWAIT 11\nRESTART");
        write8(slot + ProjectileField::kRoutine, c.routine);
        write16(slot + ProjectileField::kX, static_cast<u16>(c.x));
        // Written again for each row, because a row that waits ends by setting the count to 0.
        setRec8(1, F::kProjectileCount, 1);
        setRec16(1, F::kProjectileLink, wordFromAddress(slot));
        // A 10 left by a row that did not wait would make the next waiting row look as if it had
        // reached WAIT 11.
        setRec16(0, F::kAiTimer, 0);
        think();
        // WAIT 11 is a running activity too, so running() alone cannot tell the projectile wait
        // from it; the timer does.
        EXPECT_EQ(running() && timer() != 10, c.waits) << c.text << " routine " << int(c.routine);
        if (c.waits) {
            // Gone: the wait ends on its next step.
            setRec8(1, F::kProjectileCount, 0);
            think();
            EXPECT_FALSE(running()) << c.text;
        }
        setRec32(0, F::kAiScriptLoaded, 0);
    }
    // Without a projectile neither waits.
    for (const char* text : {"WAIT_FOR_PROJECTILE 400", "WAIT_WHILE_PROJECTILE"}) {
        // The last row above waits and so has already cleared the opponent's projectile count.
        script(std::string(text) + "\nWAIT 11\nRESTART");
        think();
        EXPECT_EQ(timer(), 10) << text;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

} // namespace
} // namespace cputest
