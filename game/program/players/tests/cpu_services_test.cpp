/*
 * Calls the computer opponent's helper routines one at a time, without a script around them.
 * Inputs go into record fields, globals or the registers of gCpu, runOn runs the routine for
 * record 0, and the result is read from fields, D0, D1 or the flag. Where a routine draws a random
 * number, seedFor first leaves the generator on a seed that gives the wanted draw. Tables of cases
 * whose settings would disturb one another call SetUp again before each case.
 */
#include "game/program/players/player_core.h"
#include "game/program/players/tests/cpu_fixture.h"

#include <bit>
#include <functional>

namespace cputest {
namespace {

using CpuServicesTest = CpuTest;

BoardAddress table(u32 offset) {
    return playersData(offset);
}
// A seed whose draw gives (value & mask) == want.
u16 seedFor(u8 mask, u8 want) {
    // The counter is wider than the seed, because a 16-bit one would wrap at 0xFFFF and the loop
    // would not end.
    for (u32 s = 0; s < 0x10000; ++s) {
        // nextRandom answers in D0, so the registers are saved and put back; a caller may already
        // have loaded its inputs.
        const CpuRegisterFile saved = gCpu;
        board::write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(s));
        nextRandom();
        const u8 v = static_cast<u8>(gCpu.D0);
        gCpu = saved;
        if ((v & mask) == want) {
            // The trial draw moved the generator on. Writing s again makes the next draw, the one
            // in the routine under test, give the wanted value.
            board::write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(s));
            return static_cast<u16>(s);
        }
    }
    ADD_FAILURE() << "no seed";
    return 0;
}

TEST_F(CpuServicesTest, AttackSpecificationsDecodeIntoTheAttackBytes) {
    const struct Case {
        u16 spec;
        u8 variant, byte83, wakeUp, byte2C0, stance, group, strength;
    } cases[] = {
        // Bit 11 set: +0xAA, and stance and +0x2C0 keep their 0x11.
        {0x0801, 1, 1, 0x00, 0x11, 0x11, 0, 0},
        {0x5AB6, 0, 6, 0x56, 0x11, 0x11, 0, 4},
        // Bit 11 clear: +0x2C0 and the stance, and +0xAA keeps its 0x11.
        {0x32F3, 1, 3, 0x11, 0xF0, 4, 0, 2},
        {0x0400, 0, 0, 0x11, 0x00, 0, 2, 0},
    };
    for (const Case& c : cases) {
        // 0x11 is a marker that none of these cases decodes to, so finding it afterwards proves
        // that the field was not written.
        for (u32 f : {F::kSpecialMoveNumber, F::kByte2C0, F::kStance})
            setRec8(0, f, 0x11);
        gCpu.D1 = c.spec;
        runOn(0, &decodeCpuAttackSpec);
        EXPECT_EQ(rec8(0, F::kAiMoveVariant), c.variant) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kStartDirection), c.byte83) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), c.wakeUp) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kByte2C0), c.byte2C0) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kStance), c.stance) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kButtonGroup), c.group) << std::hex << c.spec;
        EXPECT_EQ(rec8(0, F::kStrength), c.strength) << std::hex << c.spec;
    }
}

// A table holds 32 long words, one for each level, and a mask with N low bits set passes N of the
// 32 possible draws. N = 4 is 0xF.
TEST_F(CpuServicesTest, ChanceTablesAreLowBitMasksRisingWithTheLevel) {
    const struct Case {
        u32 offset;
        u32 nAtLevel0, nAtLevel31;
    } cases[] = {
        {PlayersData::kCpuChanceScriptSwitch, 4, 28},      {PlayersData::kCpuChanceRestart, 4, 28},
        {PlayersData::kCpuChanceCallSituation, 2, 32},     {PlayersData::kCpuChanceGuard, 0, 32},
        {PlayersData::kCpuChanceDefence + 128 * 0, 3, 32}, {PlayersData::kCpuChanceDefence + 128 * 4, 2, 32},
        {PlayersData::kCpuChanceDefence + 128 * 8, 2, 32}, {PlayersData::kCpuChanceDefence + 128 * 11, 3, 32},
        {PlayersData::kCpuChanceDefence + 128 * 30, 0, 31}};
    for (const Case& c : cases) {
        u32 previous = 0;
        for (u32 level = 0; level < 32; ++level) {
            const u32 mask = read32(table(c.offset) + 4 * level);
            // Adding 1 to a run of low bits carries past it: 0xF & 0x10 is 0, while a mask with a
            // gap such as 0xB gives 0xB & 0xC = 8. The empty mask passes, and so does the full
            // one, whose sum wraps to 0.
            EXPECT_EQ(mask & (mask + 1), 0u) << std::hex << c.offset << " level " << std::dec << level;
            EXPECT_GE(std::popcount(mask), static_cast<int>(previous)) << std::hex << c.offset;
            previous = static_cast<u32>(std::popcount(mask));
        }
        EXPECT_EQ(std::popcount(read32(table(c.offset))), static_cast<int>(c.nAtLevel0))
            << std::hex << c.offset;
        // 124 is 4 * 31, the entry of the highest level.
        EXPECT_EQ(std::popcount(read32(table(c.offset) + 124)), static_cast<int>(c.nAtLevel31))
            << std::hex << c.offset;
    }
    // The rising rows: N = level + 2 (slots 4, 16), level + 3 (10, 11, 17, 18), the level (30, 31).
    EXPECT_EQ(std::popcount(read32(table(PlayersData::kCpuChanceDefence + 128 * 16 + 4 * 29))), 31);
    // Slot 17 at level 28 has N = 28 + 3 = 31, the last step before the mask is full.
    EXPECT_EQ(std::popcount(read32(table(PlayersData::kCpuChanceDefence + 128 * 17 + 4 * 28))), 31);
    EXPECT_EQ(std::popcount(read32(table(PlayersData::kCpuChanceDefence + 128 * 31 + 4 * 5))), 5);
}

// The mask is empty at level 0 and full at level 31, so the outcome cannot depend on the draw; the
// 64 seeds are there to show that.
TEST_F(CpuServicesTest, TheGuardChanceNeverPassesAtLevel0AndAlwaysAt31) {
    const struct Case {
        u8 level;
        u32 passes;
    } cases[] = {{0, 0}, {31, 64}};
    for (const Case& c : cases) {
        setLevel(c.level);
        u32 passes = 0;
        for (u32 s = 0; s < 64; ++s) {
            setSeed(static_cast<u16>(s * 977));
            // Points at the start of the table, not at a level's entry: testRandomBit finds the
            // entry from the record's level.
            gCpu.A1 = table(PlayersData::kCpuChanceGuard);
            runOn(0, &testRandomBit);
            passes += gCpu.flagResult != 0;
        }
        EXPECT_EQ(passes, c.passes) << int(c.level);
    }
}

TEST_F(CpuServicesTest, TheGuardTimeIsTheLevelsTimeAndAJitterNeverBelow0) {
    const struct Case {
        u8 level;
        u8 jitterIndex; // (random & 0x3E) / 2
        u16 frames;
    } cases[] = {{24, 8, 0}, {24, 31, 4}, {0, 0, 14}, {0, 31, 22}, {16, 4, 0}, {15, 20, 3}};
    for (const Case& c : cases) {
        setLevel(c.level);
        // The mask 0x3E leaves an even number from 0 to 62, which is twice the index: index 31
        // needs a draw whose masked bits are 62.
        seedFor(0x3E, static_cast<u8>(2 * c.jitterIndex));
        // A value that no case expects, so a timer left unwritten is noticed.
        setRec16(0, F::kAiTimer, 99);
        runOn(0, &computeCpuGuardTime);
        EXPECT_EQ(timer(), c.frames) << int(c.level) << " " << int(c.jitterIndex);
    }
    // Outside the one-on-one fight: 0, and no number drawn.
    setGlobal16(WorkRamGlobals::kFightState, 2);
    setSeed(0x1234);
    runOn(0, &computeCpuGuardTime);
    EXPECT_EQ(timer(), 0);
    // An unchanged seed shows that the routine returned before its draw.
    EXPECT_EQ(seed(), 0x1234);
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

// The distance limit of kind 2 lies between 95, which fires, and 96, which does not. The busy and
// slot 6 cases repeat the opponent's state of the first case, which fires, so their 0 comes from
// the computer's own state.
TEST_F(CpuServicesTest, ReactionTriggersFireByKindInOrderAndNeverInSlot6) {
    const struct Case {
        const char* what;
        u16 mask;
        std::function<void()> setUp;
        u32 answer;
        u8 kind;
    } cases[] = {
        {"kind 3: the opponent hit with class 12", 0x8,
         [] { setRec16(1, F::kRoutine, 0x0202), setRec8(1, F::kDamageClass, 12); }, 1, 3},
        {"kind 3 masked off", 0x7, [] { setRec16(1, F::kRoutine, 0x0202), setRec8(1, F::kDamageClass, 12); },
         0, 0},
        {"kind 2: the opponent down and out near", 0xF,
         [] {
             setRec32(1, F::kRoutine, 0x02020202), setRec8(1, F::kDamageClass, 4),
                 setRec8(1, F::kKnockedOut, 1);
             setDistance(95);
         },
         1, 2},
        {"kind 2 too far", 0x4,
         [] {
             setRec32(1, F::kRoutine, 0x02020202), setRec8(1, F::kDamageClass, 4),
                 setRec8(1, F::kKnockedOut, 1);
             setDistance(96);
         },
         0, 0},
        {"kind 1: blocking, the opponent's frame acts", 0x2,
         [] { setRec32(0, F::kRoutine, 0x00040202), setDistance(63); }, 1, 1},
        {"the computer busy in an attack", 0x8,
         [] {
             setRec16(1, F::kRoutine, 0x0202), setRec8(1, F::kDamageClass, 12);
             setRec32(0, F::kRoutine, 0x000A0002);
         },
         0, 0},
        {"slot 6 already", 0xF,
         [] {
             setRec16(1, F::kRoutine, 0x0202), setRec8(1, F::kDamageClass, 12);
             setRec8(0, F::kAiSlot, 6);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        setRec16(0, F::kAiReactionMask, c.mask);
        // Cleared so that a kind of 0 in the table means the check left the index alone.
        setRec8(0, F::kAiReactionIndex, 0);
        c.setUp();
        runOn(0, &checkCpuReactionTriggers);
        EXPECT_EQ(gCpu.D0, c.answer) << c.what;
        EXPECT_EQ(rec8(0, F::kAiReactionIndex), c.kind) << c.what;
    }
}

TEST_F(CpuServicesTest, AThreatIsAnOtherSidesProjectileOrAnAttackInReach) {
    // The projectile cases write straight into the first slot of side 1's list. They start from
    // one that is a threat, at x 600 with first byte 1 and side 1, and change a single property to
    // make it harmless.
    const BoardAddress slot = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1);
    const struct Case {
        const char* what;
        std::function<void()> setUp;
        bool threat;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a projectile of the other side near",
         [slot] {
             write8(slot, 1), write16(slot + ProjectileField::kX, 600),
                 write8(slot + ProjectileField::kPlayerSide, 1);
         },
         true},
        {"one of its own side",
         [slot] {
             write8(slot, 1), write16(slot + ProjectileField::kX, 600),
                 write8(slot + ProjectileField::kPlayerSide, 0);
         },
         false},
        {"one out of range",
         [slot] {
             write8(slot, 1), write16(slot + ProjectileField::kX, 700),
                 write8(slot + ProjectileField::kPlayerSide, 1);
         },
         false},
        {"one harmless",
         [slot] {
             write8(slot, 2), write16(slot + ProjectileField::kX, 600),
                 write8(slot + ProjectileField::kPlayerSide, 1);
         },
         false},
        {"one marked with a negative +0x68",
         [slot] {
             write8(slot, 1), write16(slot + ProjectileField::kX, 600),
                 write8(slot + ProjectileField::kPlayerSide, 1);
             // 0x80 is negative when the byte is read as signed.
             write8(slot + ProjectileField::kByte68, 0x80);
         },
         false},
        {"the opponent scoring by strength", [] { setRec8(1, F::kScoredByStrength, 1); }, true},
        {"the opponent attacking near", [] { setRec8(1, F::kCounterHittable, 1), setRec16(1, F::kX, 650); },
         true},
        {"an attack frame reaching",
         [] {
             setRec8(1, F::kCounterHittable, 1), setRec16(1, F::kX, 680);
             setRec32(1, F::kFramePointer,
                      FrameBuilder().plain(2).frame({.duration = 3, .attack = 1}).build());
         },
         true},
        {"no attack frame at the same place",
         [] { setRec8(1, F::kCounterHittable, 1), setRec16(1, F::kX, 680); }, false},
        {"the opponent attacking far", [] { setRec8(1, F::kCounterHittable, 1), setRec16(1, F::kX, 900); },
         false},
        {"an attack that started as basic",
         [] { setRec8(1, F::kCounterHittable, 1), setRec16(1, F::kX, 650), setRec8(1, F::kBasicStarted, 1); },
         false},
        {"in gauge mode", [] { setRec8(1, F::kScoredByStrength, 1), setRec8(0, F::kGaugeModeActive, 1); },
         false},
        {"jumping over a grounded opponent",
         [] { setRec8(1, F::kScoredByStrength, 1), setRec8(0, F::kAirborne, 1); }, false},
    };
    // The gauge mode and jumping cases set the strength scoring that is a threat by itself, so
    // their false answer shows that the computer's own state overrides it.
    for (const Case& c : cases) {
        SetUp();
        c.setUp();
        runOn(0, &cpuSeesThreat);
        EXPECT_EQ(gCpu.D0, c.threat ? 1u : 0u) << c.what;
    }
}

TEST_F(CpuServicesTest, TheGuardCrouchesAgainstALowOpponent) {
    const struct Case {
        u8 opponentAirborne, opponentCrouch;
        u32 state;
        u8 crouch;
    } cases[] = {{0, 0, 0x000C0002, 0}, {0, 1, 0x040C0002, 1}, {1, 1, 0x000C0002, 0}};
    // The cases share one record on purpose of order: the second leaves the computer crouching,
    // and the third shows that a new guard clears that again. An airborne opponent gets a standing
    // guard even with its crouch byte set.
    for (const Case& c : cases) {
        setRec8(1, F::kAirborne, c.opponentAirborne);
        setRec8(1, F::kCrouchPosture, c.opponentCrouch);
        runOn(0, &startCpuGuard);
        EXPECT_EQ(rec32(0, F::kRoutine), c.state);
        EXPECT_EQ(rec8(0, F::kCrouchPosture), c.crouch);
        EXPECT_EQ(rec32(0, F::kAiScriptLoaded), 0x0C020202u);
    }
}

// The low byte is the move number, and the high byte selects the timing. Steps 0, 2 and 4 give
// companion lengths 15, 48 and 81, 33 apart, and trail lengths of a third of those. 0xFF gives the
// same as 4, so a large value does not run past the last step.
TEST_F(CpuServicesTest, TheSuperTakesItsTimingFromTheOperandsHighByte) {
    const struct Case {
        u16 operand;
        u8 strength;
        u16 companion, trail;
    } cases[] = {{0x0033, 0, 15, 5}, {0x0233, 0, 48, 16}, {0x0433, 4, 81, 27}, {0xFF33, 4, 81, 27}};
    for (const Case& c : cases) {
        setRec16(0, F::kAiOperand, c.operand);
        // Set beforehand so that the check for 0 proves the start cleared it.
        setRec8(0, F::kByte2C5, 1);
        runOn(0, &startCpuSuper);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x00100002u);
        EXPECT_EQ(activity(), 0x020A);
        EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), 0x33);
        EXPECT_EQ(rec8(0, F::kByte2C5), 0);
        EXPECT_EQ(rec8(0, F::kModeStrength), c.strength) << std::hex << c.operand;
        EXPECT_EQ(rec16(0, F::kCompanionLength), c.companion) << std::hex << c.operand;
        EXPECT_EQ(rec16(0, F::kTrailLength), c.trail) << std::hex << c.operand;
    }
}

// The move code is the low byte of the second operand, so 0xFF02 gives 2. Only the cases with code
// 4 load the timer, from the third operand: 8 and 4. With codes 0 and 2 the 77 put in beforehand
// has to survive.
TEST_F(CpuServicesTest, TheAirMoveComesFromTheSharedBlockByTheRandomByte) {
    const struct Case {
        u8 randomLow5;
        u16 operand, operand2, operand3, timer;
        u8 code;
    } cases[] = {{0, 0x0000, 0x0000, 0x0000, 77, 0},
                 {2, 0x4600, 0xFF02, 0x0048, 77, 2},
                 {5, 0x4200, 0xFF04, 0x0008, 8, 4},
                 {31, 0x0600, 0xFF04, 0x0004, 4, 4}};
    for (const Case& c : cases) {
        setRec16(0, F::kAiTimer, 77);
        seedFor(31, c.randomLow5);
        runOn(0, &pickCpuAirMove);
        EXPECT_EQ(rec16(0, F::kAiMode), 0x0400);
        EXPECT_EQ(rec16(0, F::kAiOperand), c.operand) << int(c.randomLow5);
        EXPECT_EQ(rec16(0, F::kAiOperand2), c.operand2) << int(c.randomLow5);
        EXPECT_EQ(rec16(0, F::kAiOperand3), c.operand3) << int(c.randomLow5);
        EXPECT_EQ(rec8(0, F::kAiMoveCode), c.code) << int(c.randomLow5);
        EXPECT_EQ(timer(), c.timer) << int(c.randomLow5);
        EXPECT_EQ(rec32(0, F::kAiScriptLoaded), 0x00040202u);
    }
}

// The answer is 1 when the move may continue. Code 0 does not, code 2 needs a distance of at most
// operand 3, and code 4 a timer that has reached 0. Code 6 compares with the high byte of operand
// 3: 0x1000 allows 16 pixels and refuses 17. Code 7 gives the same answer as 6 at 16.
TEST_F(CpuServicesTest, ACommandMoveContinuesByItsCode) {
    const struct Case {
        u16 operand2, operand3, timer, distance;
        u32 answer;
    } cases[] = {{0x0000, 0, 0, 10, 0},      {0x0002, 40, 0, 40, 1},    {0x0002, 39, 0, 40, 0},
                 {0x0004, 0, 2, 0, 0},       {0x0004, 0, 0, 0, 1},      {0x0006, 0x1000 | 0x00, 0, 16, 1},
                 {0x0006, 0x1000, 0, 17, 0}, {0x0007, 0x1000, 0, 16, 1}};
    for (const Case& c : cases) {
        setRec16(0, F::kAiOperand2, c.operand2);
        setRec16(0, F::kAiOperand3, c.operand3);
        setRec16(0, F::kAiTimer, c.timer);
        setDistance(c.distance);
        runOn(0, &continueCpuCommandMove);
        EXPECT_EQ(gCpu.D0, c.answer) << std::hex << c.operand2 << " " << c.operand3;
    }
    // A throw command on the floor never continues.
    setRec8(0, F::kByte2C0, 1);
    setRec16(0, F::kAiOperand2, 0x0002);
    // The distance is still 16 from the last case, well within 400, so code 2 alone would answer 1
    // and the 0 comes from the byte set above.
    setRec16(0, F::kAiOperand3, 400);
    runOn(0, &continueCpuCommandMove);
    EXPECT_EQ(gCpu.D0, 0u);
}

// Request and contact are both needed, and the frame is the same in the three cases so that only
// these two bytes decide.
TEST_F(CpuServicesTest, TheComputerCancelsAnAttackThatHitOnlyWhenItAsked) {
    const struct Case {
        u8 request, contact;
        u32 answer;
    } cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        setRec8(0, F::kAiCancelRequest, c.request);
        setRec8(0, F::kAttackContact, c.contact);
        // A frame with an attack.
        const BoardAddress frame = FrameBuilder().frame({.duration = 3, .attack = 1}).build();
        setRec32(0, F::kFramePointer, frame);
        runOn(0, &cpuDecideReaction);
        EXPECT_EQ(gCpu.D0, c.answer) << int(c.request) << int(c.contact);
        if (c.answer == 1) {
            // A granted cancel uses up the request, so a later hit needs a new one.
            EXPECT_EQ(rec8(0, F::kAiCancelRequest), 0);
        }
    }
}

// The near edge lies 40 + 24 = 64 pixels from the object, on the side it faces. With facing 0,
// objects at 700 and 560 have edges at 636 and 496; with facing 1, one at 400 has its edge at 464.
// The results 92, 48 and 80 agree on a computer at x 544, and the distance has no sign, as 496
// lies on its other side.
TEST_F(CpuServicesTest, TheDistanceToAFrameBoxIsToItsNearEdge) {
    const BoardAddress boxes = BoxSetBuilder().attack(AttackRecordBuilder().box({-40, 56, 24, 12})).build();
    // The word at offset 8 of the box set is the attack table's offset from the start of the set,
    // so it has to be added to that base.
    const BoardAddress attacks = boxes + read16(boxes + 8);
    const BoardAddress frame = FrameBuilder().frame({.duration = 3, .attack = 1}).build();
    const struct Case {
        s16 objectX;
        u8 facing;
        u16 distance;
    } cases[] = {{700, 0, 92}, {400, 1, 80}, {560, 0, 48}};
    for (const Case& c : cases) {
        setRec16(1, F::kX, static_cast<u16>(c.objectX));
        setRec8(1, F::kFacing, c.facing);
        setRec32(1, F::kAttackTable, attacks);
        // The routine takes the measured object in A4 and the frame in A1, while runOn supplies
        // the computer as the record measured from.
        gCpu.A4 = record(1);
        gCpu.A1 = frame;
        runOn(0, &distanceToFrameBox);
        EXPECT_EQ(gCpu.D1, c.distance) << c.objectX << " " << int(c.facing);
    }
}

} // namespace
} // namespace cputest
