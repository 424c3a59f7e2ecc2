/*
 * Runs thrown objects through their managers frame by frame and checks the rules they share:
 * placement, range, power decay, launch delay, the far test, absorption, capture and release.
 * Typically a test spawns an object, whose address comes back in A4, calls frame() and reads the
 * slot in board memory. The long at kRoutine holds the routine in its low byte and the sub state
 * in the next, so 2 is plain flight and 0x402 or 0x602 a sub state of it. Loops over cases set the
 * pools up again, so that no case meets the objects of the one before. Some routines are called
 * directly, with their arguments in A4 and A6.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;

using FamilyTest = ProjectilesTest;

// Positions and speeds are 16.16 fixed point. The first frame both places the object and moves it
// once, so the placement is found by taking the speed off again: facing 0 gives 100 - 89 = 11,
// then 11 - 4.5 = 6.5; facing 1 gives 189, then 193.5.
TEST_F(FamilyTest, APlainFireballIsPlacedInFrontOfItsThrowerAndFliesAtItsSpeed) {
    struct Case {
        u8 facing;
        s32 placedX, afterFrame;
    } const cases[] = {{0, 11, px(6.5)}, {1, 189, px(193.5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "facing " << int(c.facing));
        setupProjectilePools();
        thrower(0, 100, c.facing, 4);
        const BoardAddress o = spawn(1);
        frame();
        EXPECT_EQ(posX(o), c.afterFrame);
        EXPECT_EQ(posX(o) - velX(o), c.placedX << 16) << "placed 89 in front, moved once";
        EXPECT_EQ(y(o), 40 + 54);
        EXPECT_EQ(state(o), 2u);
        EXPECT_EQ(queued(0), 1) << "on screen: queued for the hit pass";
    }
}

// Flights that end by range: still flying one frame before the end, vanishing on it. The object is
// held in view so that the far test does not end the long ones first.
TEST_F(FamilyTest, RangedTypesVanishAfterTheirFlightFrames) {
    // The count includes the frame on which the vanish begins: with 7, six frames pass in flight
    // and the seventh sets routine 4.
    struct Case {
        u8 type, subtype, strength, gaugeLevel;
        u32 frames;
    } const cases[] = {
        {4, 0, 0, 0, 76}, {4, 0, 4, 0, 32}, {4, 0, 0, 0xFF, 255}, {13, 0, 0, 0, 45}, {12, 0, 2, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " strength " << int(c.strength)
                                          << " level " << int(c.gaugeLevel));
        setupProjectilePools();
        thrower(0, 100, 1, c.strength);
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        const BoardAddress o = spawn(c.type, c.subtype);
        for (u32 f = 1; f < c.frames; ++f) {
            frame();
            write32(o + P::kPosX, 200u << 16);
        }
        EXPECT_EQ(state(o), 2u);
        frame();
        EXPECT_EQ(read8(o + P::kRoutine), 4);
    }
}

TEST_F(FamilyTest, ADiagonalLargeFireballStopsOnTheFloorWithItsLandingAnimation) {
    thrower(0, 100, 1, 0);
    const BoardAddress o = spawn(2, 2, 6); // code 6: falling at 3.0
    frame();
    EXPECT_EQ(static_cast<s32>(read32(o + P::kVelY)), px(-3.0));
    // The floor test uses the height before the move. From 57 the object is not yet down to 40 +
    // 16 = 56, so it falls 3 to 54 and stays in flight. From 56 it lands at once: y becomes the
    // floor's 40 and x keeps its value.
    write16(o + P::kY, 40 + 17);
    const s16 before = x(o);
    frame();
    EXPECT_EQ(y(o), 40 + 14) << "above the floor + 16: still falling";
    EXPECT_GT(x(o), before);
    const s16 landedX = x(o);
    write16(o + P::kY, 40 + 16);
    frame();
    EXPECT_EQ(y(o), 40);
    EXPECT_EQ(x(o), landedX);
    EXPECT_EQ(read8(o + P::kRoutine), 4);
    EXPECT_EQ(read32(o + P::kFramePointer), animationFrame(2, 16));
    frame();
    EXPECT_EQ(x(o), landedX) << "it moves no further";
    EXPECT_EQ(y(o), 40);
}

TEST_F(FamilyTest, PowerDecaysOnTheSecondFrameThenEveryEighthAndStaysAtOne) {
    // Thrown to the left from 400 to have room for the whole test: placed at 311 and moving 3
    // pixels a frame, it is still at 41 after 90 frames.
    thrower(0, 400, 0, 0);
    const BoardAddress o = spawn(1);
    // The setter takes the thrower in A6 and the object in A4. It runs before the first frame, so
    // its delay of 2 counts from frame 1.
    gCpu.A6 = record(0);
    gCpu.A4 = o;
    setProjectilePowerByStrength();
    ASSERT_EQ(read8(o + P::kPower), 10);
    // After the first loss on frame 2 the period of 8 gives one more on frames 10, 18 and so on.
    // Frame 66 is 2 + 8 * 8, where the power is 9 - 8 = 1.
    const std::vector<std::pair<u32, u8>> expected = {{1, 10}, {2, 9},  {9, 9}, {10, 8},
                                                      {65, 2}, {66, 1}, {90, 1}};
    u32 done = 0;
    for (const auto& [at, power] : expected) {
        frames(at - done);
        done = at;
        EXPECT_EQ(read8(o + P::kPower), power) << "after " << at << " frames";
    }
    ASSERT_EQ(active(o), 1) << "still flying";
}

TEST_F(FamilyTest, PowerDecayLeavesHarmlessAndPowerlessObjectsAlone) {
    // Delays 0 and 1 both run out on this call, so 5 becomes 4, while a delay of 3 does not.
    // Active 2 marks an object that cannot hit, and its power stays although its delay is used up.
    // Power 0 must not wrap round to 0xFF.
    struct Case {
        u8 active, power, delay;
        u8 after;
    } const cases[] = {{1, 5, 0, 4}, {1, 5, 1, 4}, {1, 5, 3, 5}, {2, 5, 0, 5}, {1, 0, 0, 0}, {1, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "active " << int(c.active) << " power " << int(c.power) << " delay " << int(c.delay));
        // The slot is filled by hand, which is enough for this routine. It takes the object in A6,
        // where the power setters take it in A4.
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0);
        write8(o + P::kActive, c.active);
        write8(o + P::kPower, c.power);
        write8(o + P::kPowerDelay, c.delay);
        write8(o + P::kPowerPeriod, 8);
        gCpu.A6 = o;
        decayProjectilePower();
        EXPECT_EQ(read8(o + P::kPower), c.after);
    }
}

TEST_F(FamilyTest, ThePowerSettersGiveTheirPowerWithDelayTwoAndPeriodEight) {
    // Strengths 0 and 2 share one power. For the setter by level, the level goes into kByte1E0 of
    // the thrower's record, and both rows fit 9 + level: 7 gives 16.
    struct Case {
        u8 strength, level;
        void (*setter)();
        u8 power;
    } const cases[] = {{0, 0, &setProjectilePowerByStrength, 10},
                       {2, 0, &setProjectilePowerByStrength, 10},
                       {4, 0, &setProjectilePowerByStrength, 20},
                       {0, 0, &setProjectilePowerByLevel, 9},
                       {4, 7, &setProjectilePowerByLevel, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strength " << int(c.strength) << " level " << int(c.level));
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0);
        setRec8(0, F::kStrength, c.strength);
        setRec8(0, F::kByte1E0, c.level);
        gCpu.A6 = record(0);
        gCpu.A4 = o;
        c.setter();
        EXPECT_EQ(read8(o + P::kPower), c.power);
        EXPECT_EQ(read8(o + P::kPowerDelay), 2);
        EXPECT_EQ(read8(o + P::kPowerPeriod), 8);
    }
}

TEST_F(FamilyTest, ADelayedObjectFirstRunsOnTheFrameAfterItsDelayUnlessItsOwnerIsInterrupted) {
    const BoardAddress o = spawn(1);
    write8(o + P::kLaunchDelay, 5);
    // The object waits in state 0, not yet queued, for five frames. The sixth does its whole
    // start, so it is in flight and queued on that same frame.
    for (u32 f = 1; f <= 5; ++f) {
        frame();
        EXPECT_EQ(state(o), 0u) << "frame " << f;
        EXPECT_EQ(queued(0), 0) << "frame " << f;
    }
    frame();
    EXPECT_EQ(state(o), 2u);
    EXPECT_EQ(queued(0), 1);

    setupProjectilePools();
    // The count is kept in the player record, not in the pool. It is zeroed before the spawn, so
    // that the 0 read at the end shows the release taking back what the spawn added.
    setRec8(0, F::kProjectileCount, 0);
    const BoardAddress waiting = spawn(1);
    write8(waiting + P::kLaunchDelay, 5);
    frames(2);
    // Raised with three of the five frames still to wait: a waiting object must watch its owner
    // too, and give back its slot, its count and the owner's link.
    setRec8(0, F::kProjectileCancel, 1);
    frame();
    EXPECT_EQ(active(waiting), 0) << "released without appearing";
    EXPECT_EQ(read8(waiting + P::kOnScreen), 0);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
    EXPECT_EQ(rec16(0, F::kProjectileLink), 0);
}

// The far test: more than 64 pixels beyond a screen edge ends the object on that frame.
TEST_F(FamilyTest, AnObjectFarBeyondAScreenEdgeIsReleasedOnTheFrameItGetsThere) {
    // The test looks at the place after the move, and exactly 64 beyond the edge is still allowed.
    // On the left -61 - 3 = -64 stays and -62 - 3 = -65 goes; on the right 444 + 3 = 447 stays and
    // 446 + 3 = 449 goes.
    struct Case {
        u8 facing;
        s16 startX; // before the frame's move of 3 pixels
        bool released;
    } const cases[] = {{0, -61, false}, {0, -62, true}, {1, 444, false}, {1, 446, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "facing " << int(c.facing) << " from " << c.startX);
        setupProjectilePools();
        setRec8(0, F::kProjectileCount, 0);
        thrower(0, 100, c.facing, 0);
        const BoardAddress o = spawn(1);
        // This first frame puts the object in front of its thrower, so startX has to be written
        // after it or it would be lost.
        frame();
        write32(o + P::kPosX, static_cast<u32>(c.startX) << 16);
        frame();
        EXPECT_EQ(active(o) == 0, c.released);
        EXPECT_EQ(rec8(0, F::kProjectileCount), c.released ? 0 : 1);
        EXPECT_EQ(queued(0), c.released ? 0 : 1);
    }
}

TEST_F(FamilyTest, AnAbsorbedObjectBlinksOnEightOfItsTwentySixFramesAndIsThenReleased) {
    const BoardAddress o = spawn(1);
    frame();
    write8(o + P::kActive, 2);
    // Enters sub state 4 of the flight routine by hand, without a clash. Active 2 keeps the object
    // from hitting while it blinks.
    write32(o + P::kRoutine, 0x402);
    std::vector<u8> shownAt;
    for (u32 f = 1; f <= 26; ++f) {
        frame();
        ASSERT_EQ(active(o), 2) << "frame " << f;
        // A shown object is also queued, so the queue tells the frames it blinks on: those where
        // the falling timer stands at 22, 19 and so on in steps of 3.
        if (queued(0) != 0)
            shownAt.push_back(read8(o + P::kStateTimer));
    }
    // The timer has gone below 0, which reads 0xFF as a byte. The slot is still held on this frame
    // and is released on the next, the 27th.
    EXPECT_EQ(read8(o + P::kStateTimer), 0xFF);
    EXPECT_EQ(shownAt, (std::vector<u8>{22, 19, 16, 13, 10, 7, 4, 1}));
    frame();
    EXPECT_EQ(active(o), 0);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
}

TEST_F(FamilyTest, TheSharedModesOnlyDisplayWhileTheGameIsHeldStill) {
    // Either flag alone must hold the object. It keeps its place but is still queued, so it does
    // not drop off the screen during the hold.
    for (s32 hold : {WorkRamGlobals::kActionFreeze, WorkRamGlobals::kPlayersHaltedB}) {
        setupProjectilePools();
        const BoardAddress o = spawn(1);
        frame();
        setGlobal8(hold, 1);
        const s32 at = posX(o);
        frame();
        EXPECT_EQ(posX(o), at);
        EXPECT_EQ(queued(0), 1);
        // This is flight with the sub state of the pause after a hit. A step still at 0 after the
        // frame shows that the pause has not begun.
        write32(o + P::kRoutine, 0x202);
        frame();
        EXPECT_EQ(read8(o + P::kStep), 0) << "the pause waits too";
        // Lowered again so that the next pass is held by its own flag alone and its first frame
        // runs freely.
        setGlobal8(hold, 0);
    }
}

TEST_F(FamilyTest, FrozenForOwnerAnswersWhileAnotherRecordRunsAloneUnlessTheOwnerDoes) {
    // The owner's own exclusive run comes first and gives 0 even when the players are halted, as
    // in {1, {0, 0, 1, 0}, 2, 0}. Otherwise the halt flag or the exclusive run of another record
    // gives 1. Records 2 and 3 count as well: record 3 running alone freezes the objects of record
    // 2.
    struct Case {
        u8 halted;
        u8 exclusive[4];
        u32 owner;
        u32 answer;
    } const cases[] = {
        {0, {0, 0, 0, 0}, 0, 0}, {1, {0, 0, 0, 0}, 0, 1}, {0, {0, 1, 0, 0}, 0, 1}, {0, {1, 0, 0, 0}, 0, 0},
        {0, {1, 1, 0, 0}, 0, 0}, {0, {0, 0, 0, 1}, 2, 1}, {1, {0, 0, 1, 0}, 2, 0}, {0, {0, 0, 1, 0}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "owner " << c.owner << " halted " << int(c.halted));
        setGlobal8(WorkRamGlobals::kPlayersHaltedB, c.halted);
        for (u32 n = 0; n < 4; ++n) {
            setRec8(n, F::kExclusiveRun, c.exclusive[n]);
            setRec8(n, F::kSideIndex, static_cast<u8>(n));
        }
        // A4 holds the owner's record here, not the object. The answer comes back in D0 and in the
        // flag result, and the two must agree.
        gCpu.A4 = record(c.owner);
        projectileFrozenForOwner();
        EXPECT_EQ(gCpu.D0, c.answer);
        EXPECT_EQ(gCpu.flagResult != 0, c.answer != 0);
    }
    setGlobal8(WorkRamGlobals::kPlayersHaltedB, 0);
}

TEST_F(FamilyTest, TypesWithoutBehaviourReleaseTheirSlotAtOnce) {
    for (u8 type : {7, 8, 17, 18, 19, 20, 26}) {
        SCOPED_TRACE(::testing::Message() << "type " << int(type));
        setupProjectilePools();
        // The spawn raises this count to 1 and the release of such a type leaves it there, unlike
        // the end of an ordinary flight, which brings it back to 0.
        setRec8(0, F::kProjectileCount, 0);
        setRec8(0, F::kByte23C, 3);
        const BoardAddress o = spawn(type);
        frame();
        EXPECT_EQ(active(o), 0);
        EXPECT_EQ(rec8(0, F::kProjectileCount), 1) << "the slot only";
        EXPECT_EQ(rec8(0, F::kByte23C), 3);
        EXPECT_EQ(global8(kObjectPools[kProjectilePool0].countByte), 12) << "back in its pool";
    }
}

TEST_F(FamilyTest, ATypePastTheTableFailsTheAssertionOrIsReleasedAndCounted) {
#ifndef NDEBUG
    // The threadsafe style starts the test program anew for the child process instead of just
    // forking, so the death check does not depend on the state of other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        const BoardAddress o = spawn(40);
        (void)o;
        EXPECT_DEATH(frame(), "bad computed jump: ProjectileTypeTable");
    }
    // The frame of the death check ran in the child process, so here the object of type 40 still
    // sits in its slot and has to go before the second spawn.
    setupProjectilePools();
#endif
    // While this object lives, a bad jump does not stop the program but is counted. The single
    // frame must add exactly one fault and still release the slot.
    const BadJumpAssertionsOff countedOnly;
    const BoardAddress o = spawn(40);
    clearAddressSpaceFaults();
    frame();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(active(o), 0);
    clearAddressSpaceFaults();
}

// A thrower's fireball meets a capturer of strength 2: it changes side and owner and flies back.
TEST_F(FamilyTest, ACapturedFireballChangesSideAndFliesStraightBack) {
    thrower(0, 100, 1, 0);
    thrower(1, 300, 0, 0);
    const BoardAddress fireball = spawn(1, 0, 0, 0, 0, 0);
    const BoardAddress capturer = spawn(1, 0, 2, 4, 0, 1); // class 4, strength code 2
    frames(2);
    // Guards the setup: the two were placed at 189 and 211 and have closed in to about 195 and
    // 203.
    ASSERT_GT(x(capturer) - x(fireball), -32);
    // The clash pass of the hit system, once both are queued.
    write16(capturer + P::kX, static_cast<u16>(x(fireball)));
    // The clash hands the object over at once: record 1 now counts its own capturer and the
    // fireball, and record 0 has none. The turn itself waits for the next frame.
    resolveProjectileClashes();
    ASSERT_EQ(state(fireball), 0x602u);
    EXPECT_EQ(read8(fireball + P::kPlayerSide), 1);
    EXPECT_EQ(read16(fireball + P::kOwner), wordFromAddress(record(1)));
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
    EXPECT_EQ(rec8(1, F::kProjectileCount), 2);
    // Speed and facing are noted before that frame, which already flips the facing.
    const s32 speed = velX(fireball);
    const u8 facing = read8(fireball + P::kFacing);
    frame();
    EXPECT_EQ(read8(fireball + P::kFacing), facing ^ 1);
    bool flash = false;
    // The test does not know which slot the effect took, so it looks through the whole range for
    // an active one of type 41, subtype 10.
    for (u32 n = 0; n < kEffectSlotCount; ++n) {
        const BoardAddress e = workRamGlobal(WorkRamGlobals::kEffectSlotsBase) + n * kEffectObjectSize;
        flash = flash || (read8(e) != 0 && read8(e + EffectField::kObjectType) == 41 &&
                          read8(e + EffectField::kObjectSubtype) == 10);
    }
    EXPECT_TRUE(flash) << "the send-back flash";
    const s32 at = posX(fireball);
    frame();
    EXPECT_EQ(active(fireball), 2) << "harmless while it waits";
    // Counted from the capture, frame 1 turns the object, frame 2 is spent waiting, frame 3 lets
    // it hit again with its speed reversed but without moving it, and frame 4 makes the first move
    // back.
    frame();
    EXPECT_EQ(active(fireball), 1) << "able to hit again after its 2-frame wait";
    EXPECT_EQ(velX(fireball), -speed);
    EXPECT_EQ(posX(fireball), at) << "still during the wait";
    frame();
    EXPECT_EQ(posX(fireball), at - speed);
}

TEST_F(FamilyTest, TheSendBackFlashTakesItsOwnersPaletteAndTheObjectsFirstAttributeWord) {
    const BoardAddress o = spawn(1);
    frame();
    // Record and object get different palette values, so the result tells which of them was read.
    setRec16(0, F::kPaletteMode, 0x0305);
    write16(o + P::kPaletteMode, 0x0909);
    // The low half of the long is its first word, so 0x2000 must reach the effect and 0x6000 must
    // not.
    write32(o + P::kSpriteAttributeOr, 0x60002000u);
    gCpu.A6 = o;
    spawnEffect41Sub10();
    EXPECT_EQ(gCpu.A6, o);
    const BoardAddress e = gCpu.A4;
    EXPECT_EQ(read8(e + EffectField::kActive), 1);
    EXPECT_EQ(read8(e + EffectField::kObjectType), 41);
    EXPECT_EQ(read8(e + EffectField::kObjectSubtype), 10);
    EXPECT_EQ(read16(e + EffectField::kPaletteMode), 0x0305) << "the owner's";
    EXPECT_EQ(read16(e + EffectField::kSpriteAttributeOr), 0x2000);
    EXPECT_EQ(read16(e + EffectField::kSpriteAttributeOr2), 0) << "only the first word";
    EXPECT_EQ(read16(e + EffectField::kX), read16(o + P::kX));
    EXPECT_EQ(read16(e + EffectField::kOwner), wordFromAddress(o));
    // Using up the free effect slots sets up the failing case. A4 is then cleared, so that a 0
    // afterwards means no slot address came back.
    while (global8(kObjectPools[kEffectPool].countByte) != 0)
        takeEffectObject();
    gCpu.A6 = o;
    gCpu.A4 = 0;
    spawnEffect41Sub10();
    EXPECT_EQ(gCpu.A4, 0u) << "no slot: nothing";
}

TEST_F(FamilyTest, AGenericFireballOfANegativeGaugeLevelGetsItsTwoParts) {
    // Three things are needed together: code 6, a gauge level that is negative as a signed byte
    // (0xFF is -1) and two free attached slots. With a single slot free neither part is made and
    // that slot stays free, so half a pair is not left behind.
    struct Case {
        u8 variant, gaugeLevel;
        u8 freeAttached;
        bool parts;
    } const cases[] = {{6, 0xFF, 16, true}, {6, 0, 16, false}, {0, 0xFF, 16, false}, {6, 0xFF, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.variant) << " level " << int(c.gaugeLevel));
        setupProjectilePools();
        setupAttachedPool();
        while (global8(kObjectPools[kAttachedPool].countByte) > c.freeAttached)
            takeAttachedObject();
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        const BoardAddress o = spawn(0, 0, c.variant);
        // Read after the spawn, so that the difference shows just the slots taken in the object's
        // first frame.
        const u8 freeBefore = global8(kObjectPools[kAttachedPool].countByte);
        frame();
        EXPECT_EQ(global8(kObjectPools[kAttachedPool].countByte), c.parts ? freeBefore - 2 : freeBefore);
        if (!c.parts)
            continue;
        // Part 0 hangs on kCompanion1 and part 1 on kCompanion0B. Each part points back to the
        // object through its owner word, so the links must agree in both directions.
        for (u32 part = 0; part < 2; ++part) {
            const BoardAddress a =
                addressFromWord(read16(o + (part == 0 ? P::kCompanion1 : P::kCompanion0B)));
            EXPECT_EQ(read8(a + AttachedField::kActive), 1);
            EXPECT_EQ(read8(a + AttachedField::kObjectType), 31);
            EXPECT_EQ(read8(a + AttachedField::kPartNumber), part);
            EXPECT_EQ(read16(a + AttachedField::kOwner), wordFromAddress(o));
        }
    }
}

} // namespace
