/*
 * Plays out what happens to a player who has been hit or has blocked, from the first push to
 * normal play, defeat or dizziness. Each call of runDamageClass first serves the hit-stop freeze,
 * then picks a handler by damage class, and that handler picks a routine by sub state. The
 * routines keep their progress in the player's own fields and move on by writing a new sub state,
 * damage class or player state. Arguments and answers pass through the shared gCpu registers: D6
 * and D1 choose table columns, D0 and flagResult carry answers, and flagCarry reports floor
 * contact. Those registers must therefore be set just before a call and read just after it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hits.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

constexpr u32 kFixedOne = 0x10000;

// Read as signed: a value below zero means the player is beaten, while exactly zero still counts
// as able to go on. The defeat branches here rely on that.
s16 classVitality() {
    return static_cast<s16>(self16(F::kVitality));
}
bool classAnimationEnded() {
    return static_cast<s8>(self8(F::kAnimationEnded)) < 0;
}
bool classRising() {
    return static_cast<s32>(self32(F::kVelY)) >= 0;
}
// A6 selects the player being worked on, so it is put back after a routine that may change it. The
// other registers are left as the routine set them, which is how callers get D0, D6 and the flags.
void classCall(void (*routine)()) {
    const BoardAddress a6 = gCpu.A6;
    routine();
    gCpu.A6 = a6;
}
bool classAsks(void (*routine)()) {
    classCall(routine);
    return gCpu.flagResult != 0;
}
// Keeps D6 as well as A6 across the random step, so a caller's D6 argument survives. The result is
// one byte, 0 to 255.
u8 classRandom() {
    const BoardAddress a6 = gCpu.A6;
    const u32 d6 = gCpu.D6;
    nextRandom();
    gCpu.A6 = a6;
    gCpu.D6 = d6;
    return lowByte(gCpu.D0);
}
void classPicture(u32 picture) {
    startPlayerAnimationByNumberInTable2(picture);
}
// Sets both result channels, so a caller may test D0 directly or go through classAsks, which reads
// flagResult.
void answerClass(u32 value) {
    gCpu.D0 = value;
    gCpu.flagResult = static_cast<s32>(value);
}
// Sub states are even numbers, two per table row, hence the step of 2.
void nextSubState() {
    setSelf8(F::kSubState, self8(F::kSubState) + 2);
}
void landOnFloor() {
    setSelf8(F::kAirborne, 0);
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0); // the fraction
}
// The landing of a flight: the foot below the floor while falling.
bool movedAndLanded() {
    classCall(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0 && static_cast<s32>(self32(F::kVelY)) < 0;
}
void backToNormalPlay() {
    setPlayerState(0x00040202);
}
// A beaten player gets the character voice once, guarded by kKoVoicePlayed, and the ordinary sound
// is dropped on that call and on later ones.
void playClassVoice(void (*otherwise)()) {
    if (classVitality() < 0) {
        if (self8(F::kKoVoicePlayed) == 0) {
            setSelf8(F::kKoVoicePlayed, 0xFF);
            classCall(&requestCharacterVoice);
        }
        return;
    }
    classCall(otherwise);
}

// --- class 0: standing reaction ---

void slideStandingReaction() {
    gCpu.D6 = 0;
    stepDamageSlide();
    if (gCpu.D0 == 1) {
        setSelf8(F::kSubState, 4);
        clearSelfBytes({F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple});
    }
    // A beaten player starts to collapse once eight slide steps are done, and finishCollapseSlide
    // carries on from the same kSlideStep. This may overwrite the 4 just stored; the next call
    // then meets the end of the list again and stores 4 after all.
    if (classVitality() < 0 && self16(F::kSlideStep) >= 8) {
        setSelf8(F::kSubState, 6);
        return classPicture(27);
    }
    stepPlayerAnimation();
}
// The sub state is advanced before the first slide step, because that step may itself store 4 or
// 6.
void startStandingReaction() {
    setSelf8(F::kSubState, 2);
    slideStandingReaction();
}
void endStandingReaction() {
    if (classVitality() < 0)
        return enterDefeatMode();
    backToNormalPlay();
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kProjectileCancel, F::kPaletteEffect});
}
void finishCollapseSlide() {
    gCpu.D6 = 0;
    stepDamageSlide();
    if (gCpu.D0 == 1)
        setSelf8(F::kSubState, 4);
}

// --- class 2: ground block ---

void endBlock() {
    if (classVitality() < 0)
        return enterDefeatMode();
    backToNormalPlay();
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved});
}
// Holds the blocking player until kStunRecovery reaches zero, then leaves the ending to endBlock
// on the next call.
void waitBlockStun() {
    if (self8(F::kStunRecovery) != 0)
        return stepPlayerAnimation();
    setSelf8(F::kSubState, 4);
}
void endBlockAtAnimationEnd() {
    if (!classAnimationEnded())
        return stepPlayerAnimation();
    backToNormalPlay();
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kProjectileCancel});
}

// --- class 4: air block ---

void airBlockSetup() {
    setSelf8(F::kMoveDirection, 0xFF);
    setSelf8(F::kAirborne, 0xFF);
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kVelX, self8(F::kPushDirection) != 0 ? 6 * kFixedOne : 0u - 6 * kFixedOne);
    setSelf32(F::kVelY, kFixedOne);
    if (self8(F::kStunRecovery) != 0) {
        setSelf8(F::kSubState, 6);
        setSelf8(F::kScriptTimer, 16);
        setSelf32(F::kAccelY, 0u - 0x5800); // -0.34375
        classCall(&requestCharacterSoundAlt);
        return classPicture(45);
    }
    setSelf32(F::kAccelY, 0u - 0x6800); // -0.40625
}
void startAirBlock() {
    setSelf8(F::kSubState, 2);
    airBlockSetup();
}
void airBlockFall() {
    // Landing is tested before the end of the animation, so a player who touches down on the step
    // where the picture ends takes the landing path.
    if (movedAndLanded()) {
        setPlayerState(0x04060002);
        landOnFloor();
        setSelf8(F::kCounterHittable, 0);
        setSelf8(F::kInvulnerableTimer, 1);
        if (!classAsks(&testSetting0Bit7))
            setSelf8(F::kByte32D, 0);
        classCall(&requestVoice230);
        return startTable0Animation(17);
    }
    if (classAnimationEnded()) {
        setPlayerState(0x02060002);
        setSelf8(F::kCounterHittable, 0);
    }
    stepPlayerAnimation();
}
// While the player touches the edge, the block slide runs alongside the flight; once its list
// ends, sub state 4 leaves the fall alone. kSlidMoved is cleared up front because stepDamageSlide,
// which also clears it, is skipped without edge contact.
void airBlockEdgeSlide() {
    setSelf8(F::kSlidMoved, 0);
    if (self8(F::kEdgeContact) != 0) {
        gCpu.D6 = 1;
        stepDamageSlide();
        if (gCpu.D0 == 1)
            setSelf8(F::kSubState, 4);
    }
    airBlockFall();
}
// If the stun runs out in the air, the player goes back to sub state 2 and the ordinary air block.
void airBlockDizzyFall() {
    classCall(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0) {
        if (self8(F::kStunRecovery) != 0)
            return stepPlayerAnimation();
        setSelf8(F::kSubState, 2);
        return;
    }
    // Class 2 with sub state 6 is waitBlockStun, so what is left of the stun is served on the
    // ground.
    setSelf8(F::kDamageClass, 2);
    setSelf8(F::kSubState, 6);
    landOnFloor();
    classPicture(44);
    classCall(&requestVoice232);
}
void airBlockAfterCounter() {
    if (!classAnimationEnded())
        return stepPlayerAnimation();
    setSelf8(F::kSubState, 2);
    airBlockSetup();
}

// --- class 6: launch ---

void fallToFeet() {
    if (classRising()) {
        testAirRecovery();
        if (gCpu.D0 == 1)
            return startAirRecovery();
    }
    classCall(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0) {
        if (classRising())
            return;
        setSelf8(F::kOutOfCollision, 1);
        setSelf8(F::kHitTestDelay, 2);
        clearSelfBytes({F::kStunBonus, F::kStunBonusShare});
        return stepPlayerAnimation();
    }
    if (classRising())
        return;
    backToNormalPlay();
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kProjectileCancel});
    landOnFloor();
    classCall(&requestVoice230);
}
// The latch is cleared so that buttons pressed before this launch cannot trigger a recovery.
// Velocity must be set before fallToFeet, which reads its sign and makes the first move in the
// same call.
void startLaunch() {
    nextSubState();
    clearSelfBytes({F::kCounterHittable, F::kCrouchPosture, F::kSlidMoved, F::kRecoveryLatch});
    gCpu.D1 = 0;
    setKnockbackVelocity();
    setSelf8(F::kAirborne, 0xFF);
    setSelf8(F::kFrameTimer, 1);
    playClassVoice(&requestCharacterSoundPlus3);
    fallToFeet();
}

// --- class 8: knock-down ---

void fallToFloor() {
    testAirRecovery();
    if (gCpu.D0 == 1)
        return startAirRecovery();
    classCall(&moveAirborneAndTestFloor);
    const bool atFloor = gCpu.flagCarry != 0;
    if (!atFloor || classRising()) {
        if (atFloor)
            return;
        if (classRising() && read8(selfOpponent() + F::kGaugeModeActive) != 0)
            return;
        return stepPlayerAnimation();
    }
    setSelf8(F::kSubState, 4);
    setSelf8(F::kAirborne, 0);
    // waitBounce counts this down before testing it, so the fourth call starts the bounce.
    setSelf8(F::kScriptTimer, 4);
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0); // the fraction
    clearSelfBytes({F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple, F::kPaletteEffect, F::kStunBonus,
                    F::kStunBonusShare});
    if (classVitality() >= 0) {
        setSelf8(F::kLyingDown, 1);
        setSelf8(F::kGuardDelayCap, 24);
        // The subtraction is done in a byte, so going below zero shows up as a large value: 10 -
        // 20 gives 246, which is stored as 0, while 100 - 20 stays 80. Any result of 180 or more
        // is treated as used up.
        const u8 left = static_cast<u8>(self8(F::kStunDecayTimer) -
                                        lowByte(characterRowEntry(CharacterRow::landingStunRow)));
        setSelf8(F::kStunDecayTimer, left >= 180 ? 0 : left);
    }
    classCall(&requestVoice233);
    spawnLandingDust();
    // A quick rise takes over the player state, so it returns before the lying picture is set.
    testQuickRise();
    if (gCpu.D0 == 1)
        return startQuickRise();
    classPicture(20);
}
// Also row 0 of the tumble table. The first step runs fallToFloor for both classes; the stored sub
// state 2 then means fallToFloor in class 8 but tumbleFall in class 0x0A.
void startKnockdownFlight() {
    nextSubState();
    clearSelfBytes({F::kCounterHittable, F::kCrouchPosture, F::kSlidMoved, F::kRecoveryLatch});
    if (self8(F::kGaugeLock) != 0)
        setSelf8(F::kByte32A, 1);
    gCpu.D1 = 0;
    setKnockbackVelocity();
    playClassVoice(&requestCharacterSoundPlus3);
    setSelf8(F::kAirborne, 0xFF);
    if (self8(F::kStunned) != 0)
        classCall(&spawnEffect9);
    fallToFloor();
}
void waitBounce() {
    setSelf8(F::kScriptTimer, self8(F::kScriptTimer) - 1);
    if (self8(F::kScriptTimer) != 0)
        return;
    nextSubState();
    setSelf8(F::kAirborne, 0xFF);
    // Column 1 of the knockback index holds the bounce speeds; column 0 was used for the first
    // flight.
    gCpu.D1 = 1;
    setKnockbackVelocity();
    classPicture(21);
}
void fallAfterBounce() {
    if (!movedAndLanded())
        return stepPlayerAnimation();
    nextSubState();
    spawnBounceDust();
    setSelf8(F::kDownTimer, self8(F::kDownTimer) + 8);
    landOnFloor();
    classPicture(22);
    classCall(&requestVoice232);
}
// The timer is lowered before the test, so a value of 8 animates seven times and acts on the
// eighth call. Defeat is decided here, after the fall and bounce have played out.
void lieOnFloor() {
    setSelf8(F::kDownTimer, self8(F::kDownTimer) - 1);
    if (self8(F::kDownTimer) != 0)
        return stepPlayerAnimation();
    if (classVitality() < 0)
        return enterDefeatMode();
    nextSubState();
    setSelf8(F::kLyingDown, 0);
    classPicture(25);
}
void getUp() {
    if (!classAnimationEnded())
        return stepPlayerAnimation();
    if (self8(F::kStunned) == 0) {
        backToNormalPlay();
        clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kProjectileCancel, F::kOutOfCollision, F::kByte270,
                        F::kByte32A, F::kCrouchPosture});
        return;
    }
    // A stunned player gets up dizzy.
    setSelf8(F::kDamageClass, 0x0C);
    setSelf8(F::kSubState, 0);
    clearSelfBytes({F::kStunDecayTimer, F::kStunCounter, F::kStunned, F::kCrouchPosture, F::kOutOfCollision,
                    F::kByte270, F::kByte32A, F::kCounterHit, F::kSequenceCounterHit});
    // The low byte of D8 is set directly before raiseStunLimit, and is 21 in handicap mode and 5
    // otherwise.
    setLowByte(gCpu.D8, self8(F::kHandicapMode) != 0 ? 21 : 5);
    raiseStunLimit();
    // Bits 1 to 4 of the random byte give an index from 0 to 15 into a table of words. For
    // example, 0x2B masks to 0x0A, index 5, and reads the word at offset 10.
    const u32 index = (classRandom() & 0x1E) / 2;
    setSelf16(F::kDizzyTimer, read16(playersData(PlayersData::kDizzyTimeTable + 2 * index)));
    classPicture(26);
}

// --- class 0x0A: tumble ---

void tumbleFall() {
    if (!movedAndLanded()) {
        if (classRising())
            return;
        return stepPlayerAnimation();
    }
    nextSubState();
    landOnFloor();
    setSelf8(F::kScriptTimer, 4);
    setSelf8(F::kTumbling, 1);
    setSelf8(F::kOutOfCollision, 1);
    // The sign of the flight's sideways speed decides both the facing and the slide direction. The
    // speed itself is replaced by a fixed 6.0, whatever the knockback was.
    const bool towardMinus = static_cast<s32>(self32(F::kVelX)) < 0;
    setSelf8(F::kFacing, towardMinus ? 1 : 0);
    setSelf32(F::kVelX, towardMinus ? 0u - 6 * kFixedOne : 6 * kFixedOne);
    classPicture(31);
}
// Moves by kVelX directly, without acceleration. kScriptTimer drops only on calls that find the
// animation ended, so the slide lasts at least through the whole picture.
void tumbleSlide() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    if (!classAnimationEnded())
        return stepPlayerAnimation();
    setSelf8(F::kScriptTimer, self8(F::kScriptTimer) - 1);
    if (self8(F::kScriptTimer) != 0)
        return stepPlayerAnimation();
    if (classVitality() < 0)
        return enterDefeatMode();
    if (self8(F::kStunned) != 0) {
        // Class 8 with sub state 10 is getUp, which turns a stunned player dizzy once the picture
        // ends.
        setSelf8(F::kDamageClass, 8);
        setSelf8(F::kSubState, 10);
        if (!classAsks(&testSetting0Bit0))
            setSelf8(F::kTumbling, 0);
        return classPicture(25);
    }
    backToNormalPlay();
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kTumbling, F::kProjectileCancel});
    // The tumble turned the player to match the slide, so the saved facing is restored on the way
    // out.
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kCrouchPosture, 1);
}

// --- class 0x0C: dizziness ---

void endDizzy() {
    backToNormalPlay();
    setSelf8(F::kAfterDizzy, 20);
    clearSelfBytes({F::kKnockedOut, F::kSlidMoved, F::kProjectileCancel});
    setSelf16(F::kDizzyTimer, 0);
    classCall(&requestSideSound241);
}
// Each call costs 1 plus the mash count. With the timer at 100 and a count of 2, it falls to 98
// and then 97, and the animation steps three times instead of once.
void runDizzy() {
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || classAsks(&fightStateAllowsAction))
        return endDizzy();
    classCall(&countMashInput);
    const u32 mash = gCpu.D6 & 3;
    s16 timer = static_cast<s16>(self16(F::kDizzyTimer) - mash);
    setSelf16(F::kDizzyTimer, static_cast<u16>(timer));
    // Both tests are needed. If the timer equals a nonzero mash count, it becomes 0 here and then
    // -1 below, which the zero test does not catch; the next call ends the dizziness through this
    // sign test.
    if (timer < 0)
        return endDizzy();
    if (mash != 0) {
        stepPlayerAnimation();
        if (mash == 2)
            stepPlayerAnimation();
        setSelf8(F::kPaletteFlashEffect, 16);
        setSelf8(F::kPaletteFlashTimer, 1);
    }
    timer = static_cast<s16>(timer - 1);
    setSelf16(F::kDizzyTimer, static_cast<u16>(timer));
    if (timer == 0)
        return endDizzy();
    stepPlayerAnimation();
}

// --- class 0x0E: crumple ---

void startCrumple() {
    nextSubState();
    setSelf8(F::kScriptTimer, 30);
    if (self8(F::kStunned) != 0)
        classCall(&spawnEffect9);
}
void crumpleWait() {
    setSelf8(F::kScriptTimer, self8(F::kScriptTimer) - 1);
    if (self8(F::kScriptTimer) != 0)
        return stepPlayerAnimation();
    if (classVitality() < 0)
        return enterDefeatMode();
    // Continues inside the knock-down class: sub state 10 is getUp for a stunned player, and sub
    // state 8 is lieOnFloor for the others, with 8 added to the down time.
    setSelf8(F::kDamageClass, 8);
    if (self8(F::kStunned) != 0) {
        setSelf8(F::kSubState, 10);
        return classPicture(25);
    }
    setSelf8(F::kSubState, 8);
    setSelf8(F::kDownTimer, self8(F::kDownTimer) + 8);
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0); // the fraction
    classPicture(27);
}

// Row n answers sub state 2n, so row order is tied to the numbers stored by the routines above and
// by other tables' routines. Inserting a row would shift, for example, sub state 6 of class 2 away
// from waitBlockStun.
constexpr Routine kStandingRows[] = {&startStandingReaction, &slideStandingReaction, &endStandingReaction,
                                     &finishCollapseSlide};
constexpr RoutineTable kStandingTable{kStandingRows, "standing reaction"};
constexpr Routine kReaction2Rows[] = {&startReaction2, &continueReaction2, &endBlock, &waitBlockStun,
                                      &endBlockAtAnimationEnd};
constexpr RoutineTable kReaction2Table{kReaction2Rows, "ground block"};
constexpr Routine kAirBlockRows[] = {&startAirBlock, &airBlockEdgeSlide, &airBlockFall, &airBlockDizzyFall,
                                     &airBlockAfterCounter};
constexpr RoutineTable kAirBlockTable{kAirBlockRows, "air block"};
constexpr Routine kLaunchRows[] = {&startLaunch, &fallToFeet};
constexpr RoutineTable kLaunchTable{kLaunchRows, "launch"};
constexpr Routine kKnockdownRows[] = {&startKnockdownFlight, &fallToFloor, &waitBounce,
                                      &fallAfterBounce,      &lieOnFloor,  &getUp};
constexpr RoutineTable kKnockdownTable{kKnockdownRows, "knock-down"};
constexpr Routine kTumbleRows[] = {&startKnockdownFlight, &tumbleFall, &tumbleSlide};
constexpr RoutineTable kTumbleTable{kTumbleRows, "tumble"};
constexpr Routine kDizzyRows[] = {&runDizzy};
constexpr RoutineTable kDizzyTable{kDizzyRows, "dizziness"};
constexpr Routine kCrumpleRows[] = {&startCrumple, &crumpleWait};
constexpr RoutineTable kCrumpleTable{kCrumpleRows, "crumple"};

void runStandingReactionClass() {
    kStandingTable.jump(self8(F::kSubState));
}
void runAirBlockClass() {
    kAirBlockTable.jump(self8(F::kSubState));
}
void runLaunchClass() {
    kLaunchTable.jump(self8(F::kSubState));
}
void runKnockdownClass() {
    kKnockdownTable.jump(self8(F::kSubState));
}
void runTumbleClass() {
    kTumbleTable.jump(self8(F::kSubState));
}
void runDizzyClass() {
    kDizzyTable.jump(self8(F::kSubState));
}
void runCrumpleClass() {
    kCrumpleTable.jump(self8(F::kSubState));
}

// Indexed in the same way by damage class: class 8 is row 4, the knock-down, and class 0x0E is row
// 7, the crumple.
constexpr Routine kDamageClassRows[] = {
    &runStandingReactionClass, &runReaction2,   &runAirBlockClass, &runLaunchClass,
    &runKnockdownClass,        &runTumbleClass, &runDizzyClass,    &runCrumpleClass};
constexpr RoutineTable kDamageClassTable{kDamageClassRows, "DamageClassTable"};

// Four dust puffs spread across the player; the first that finds no free object ends them.
void spawnDustRow(void (*spawner)(), const s16 (&offsets)[4]) {
    for (s32 i = 3; i >= 0; --i) {
        const BoardAddress player = gCpu.A6;
        spawner();
        gCpu.A6 = player;
        if (gCpu.D0 == 0)
            return;
        s16 dx = offsets[i];
        if (self8(F::kFacing) != 0)
            dx = static_cast<s16>(-dx);
        write16(gCpu.A4 + F::kX, static_cast<u16>(read16(gCpu.A4 + F::kX) + dx));
    }
}

} // namespace

// While the hit-stop timer runs, no class routine is called, so slides, flights and their timers
// stand still. The call that counts it down to 0 also returns; a value of 5 therefore holds the
// reaction for five calls.
void runDamageClass() {
    if (self8(F::kHitStopTimer) != 0) {
        if (self8(F::kAnimateInHitStop) != 0)
            stepPlayerAnimation();
        setSelf8(F::kHitStopTimer, self8(F::kHitStopTimer) - 1);
        return;
    }
    kDamageClassTable.jump(self8(F::kDamageClass));
}

// Takes one step of a push along the floor. Bit 0 of D6 picks the column, and D0 answers 1 when
// the slide is over and 0 when the player was moved.
void stepDamageSlide() {
    setSelf8(F::kSlidMoved, 0);
    if ((self16(F::kSlideStep) & 1) != 0 && self8(F::kEdgeContact) == 0 && self8(F::kAirborne) == 0)
        classCall(&spawnEffect15Preset21);
    const u8 kind = self8(F::kKnockbackKind);
    if (kind >= 28)
        return answerClass(1); // no such slide: nothing to move
    // The kind and column give a list number, the list number gives a signed word offset from the
    // table's start, and kSlideStep picks the byte in that list. A counter hit uses its own set of
    // lists.
    const u8 list = read8(playersData(PlayersData::kDamageSlideIndex + 2u * kind + (gCpu.D6 & 1)));
    const BoardAddress table = playersData(self8(F::kCounterHit) != 0 ? PlayersData::kCounterSlideLists
                                                                      : PlayersData::kDamageSlideLists);
    const BoardAddress start = table + static_cast<u32>(signExtendWord(read16(table + 2u * (list % 25))));
    const s8 d = static_cast<s8>(read8(start + self16(F::kSlideStep)));
    // A negative byte ends the list. The step is not advanced, so calling again gives the same
    // answer.
    if (d < 0)
        return answerClass(1);
    setSelf16(F::kSlideStep, self16(F::kSlideStep) + 1);
    setSelf8(F::kSlidMoved, 1);
    s16 dx = d;
    if (self8(F::kPushDirection) == 0)
        dx = static_cast<s16>(-dx);
    // A beaten player slides twice as far: a byte of 5 with push direction 0 becomes -5, then -10.
    if (classVitality() < 0)
        dx = static_cast<s16>(dx * 2);
    setSelf16(F::kX, static_cast<u16>(self16(F::kX) + dx));
    answerClass(0);
}

// Three lookups lead to the speeds, each index capped at its last entry. Row 10 with hit kind 2
// reads byte 42; if that is 7 and D1 is 1, byte 15 is read next; if that is 3, the set starts at
// offset 48. D1 must be set by the caller: 0 for a first flight, 1 for a bounce.
void setKnockbackVelocity() {
    const u8 row = self8(F::kKnockbackRow);
    const u8 v = read8(
        playersData(PlayersData::kKnockbackRowTable + 4u * (row < 80 ? row : 79) + (self8(F::kHitKind) & 3)));
    const u8 set =
        read8(playersData(PlayersData::kKnockbackSetIndex + 2u * (v < 80 ? v : 79) + (gCpu.D1 & 1)));
    const BoardAddress s = playersData(PlayersData::kKnockbackSets + 16u * (set < 89 ? set : 88));
    u32 velX = read32(s), accelX = read32(s + 4);
    // The sets are stored for a push in the plus direction. Speed and acceleration are negated
    // together, so the acceleration keeps its effect relative to the motion.
    if (self8(F::kPushDirection) == 0) {
        velX = 0u - velX;
        accelX = 0u - accelX;
    }
    setSelf32(F::kVelX, velX);
    setSelf32(F::kAccelX, accelX);
    setSelf32(F::kVelY, read32(s + 8));
    setSelf32(F::kAccelY, read32(s + 12));
}

// Answers 1 in D0 when the player may recover in mid-air. The caller must then call
// startAirRecovery and leave its own routine, since the state changes.
void testAirRecovery() {
    if (classVitality() < 0 || self8(F::kGaugeLock) != 0)
        return answerClass(0);
    const u16 height = static_cast<u16>(self16(F::kY) - self16(F::kFloorY));
    const bool bonus = self8(F::kStunned) != 0 || self8(F::kStunBonus) != 0 || self8(F::kStunBonusShare) != 0;
    if (selfIsCpu()) {
        if (roundHalted() || bonus || self8(F::kByte32D) != 0 || self8(F::kByte270) != 0)
            return answerClass(0);
        gCpu.A1 = playersData(PlayersData::kThrowEscapeBitTable);
        if (!classAsks(&testRandomBit))
            return answerClass(0);
        return answerClass(height >= 0x30 ? 1 : 0);
    }
    if (self8(F::kRecoveryLatch) == 0) {
        // Needs at least two of three buttons, which are the values 3, 5, 6 and 7; releases count
        // like presses. The latch remembers the pair, so it may be entered before the height is
        // sufficient.
        const u8 buttons = (self8(F::kPressedHigh) | self8(F::kReleasedHigh)) & 7;
        if (buttons == 3 || buttons == 5 || buttons == 6 || buttons == 7)
            setSelf8(F::kRecoveryLatch, 1);
        if (self8(F::kRecoveryLatch) == 0)
            return answerClass(0);
    }
    if (roundHalted() || bonus || (self8(F::kByte270) != 0 && self8(F::kByte32D) != 0))
        return answerClass(0);
    const u16 directions = self16(F::kDirectionInput);
    // The held direction sets the height that must be exceeded, and bit 1 wins over bit 0. With
    // neither held, 0x31 is the lowest that passes, whereas a CPU player already passes at 0x30.
    const u16 needed = (directions & 2) != 0 ? 0x20 : (directions & 1) != 0 ? 0x10 : 0x30;
    answerClass(height > needed ? 1 : 0);
}

void startAirRecovery() {
    setPlayerState(0x10060002);
    setSelf8(F::kAirborne, 1);
    setSelf8(F::kMoveDirection, 0xFF);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    // The score is awarded before kComboCount is cleared just below; the other order would leave
    // it a count of zero.
    classCall(&awardComboScore);
    clearSelfBytes({F::kComboCount, F::kHitStopTimer, F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple,
                    F::kCounterHit, F::kSequenceCounterHit, F::kByte2C0, F::kOutOfCollision, F::kByte270,
                    F::kByte32A, F::kByte274, F::kByte2AF, F::kByte23A, F::kProjectileCancel,
                    F::kRecoveryLatch, F::kStunBonus, F::kStunBonusShare});
    setSelf32(F::kAccelX, 0);
    setSelf8(F::kPaletteFlashTimer, 4);
    setSelf8(F::kPaletteFlashEffect, 0x0E);
    setSelf8(F::kPaletteEffect, 0);
    setSelf8(F::kByte2C1, 1);
    setSelf8(F::kHitTestDelay, 0);
    struct Jump {
        bool change;
        u32 speed, lift, gravity;
        u8 delay;
    };
    // The stay entries keep the current speeds and set just the delay. The near jump moves 1.0
    // sideways and 4.0 up, the far one 3.0 and 6.0, both with a pull of -0.375.
    constexpr Jump kStay8{false, 0, 0, 0, 8}, kStay12{false, 0, 0, 0, 12};
    constexpr Jump kNear{true, kFixedOne, 4 * kFixedOne, 0u - 0x6000, 6},
        kFar{true, 3 * kFixedOne, 6 * kFixedOne, 0u - 0x6000, 6};
    Jump jump = kStay12;
    if (selfIsCpu()) {
        classCall(&pickCpuAirMove);
        const u8 r = classRandom() & 3;
        // Of the four random values, 1 gives the near jump, 3 the far one, and 0 and 2 leave the
        // flight as it is with a delay of 8.
        jump = r == 1 ? kNear : r == 3 ? kFar : kStay8;
    } else {
        const u16 input = self16(F::kInputWord);
        if ((input & 2) != 0)
            jump = kNear, jump.delay = 10;
        else if ((input & 1) != 0)
            jump = kFar, jump.delay = 14;
    }
    if (jump.change) {
        // The jump continues the way the player was already flying; a sideways speed of zero
        // counts as plus.
        const bool negative = static_cast<s32>(self32(F::kVelX)) < 0;
        setSelf32(F::kVelX, negative ? 0u - jump.speed : jump.speed);
        setSelf32(F::kVelY, jump.lift);
        setSelf32(F::kAccelY, jump.gravity);
    }
    setSelf8(F::kInvulnerableTimer, jump.delay);
    setSelf8(F::kHitTestDelay, jump.delay);
    setSelf8(F::kScriptTimer, jump.delay);
    classCall(&requestCharacterSound);
    classPicture(24);
}

// A human player gets the answer 0, as does a CPU in any slot but 6 and 15. The remaining
// conditions must all pass before the random bit is drawn.
void testQuickRise() {
    const u8 slot = selfSlot();
    if (!selfIsCpu() || (slot != 6 && slot != 15) || self8(F::kStunned) != 0 ||
        self8(F::kHeavyKnockdown) != 0 || classVitality() < 0 || self8(F::kGaugeLevel) == 0xFF ||
        roundHalted() || classAsks(&fightStateAllowsAction))
        return answerClass(0);
    gCpu.A1 = playersData(PlayersData::kQuickRiseBitTable);
    answerClass(classAsks(&testRandomBit) ? 1 : 0);
}

void startQuickRise() {
    setPlayerState(0x000E0002);
    setSelf8(F::kStrength, 2);
    clearSelfBytes({F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple});
    setSelf8(F::kSpecialMoveNumber, 0x0C);
    setSelf8(F::kCounterHittable, selfSlot() == 15 ? 0 : 1);
}

void spawnLandingDust() {
    // The loop begins with the last offset, so when objects run short the puff at -16 is the first
    // to be missing.
    static constexpr s16 kOffsets[4] = {-16, 0, 16, 32};
    spawnDustRow(&spawnEffect15Preset22, kOffsets);
}
void spawnBounceDust() {
    static constexpr s16 kOffsets[4] = {-12, 0, 12, 24};
    spawnDustRow(&spawnEffect15Preset21, kOffsets);
}

void runReaction2() {
    kReaction2Table.jump(self8(F::kSubState));
}

// Without stun the first slide step runs in the same call. With stun, sub state 6 waits in
// waitBlockStun and no slide is made.
void startReaction2() {
    nextSubState();
    if (self8(F::kStunRecovery) == 0)
        return continueReaction2();
    setSelf8(F::kSubState, 6);
    classCall(&requestCharacterSoundAlt);
    classPicture(self8(F::kCrouchPosture) != 0 ? 44 : 43);
    stepPlayerAnimation();
}

void continueReaction2() {
    gCpu.D6 = 1;
    stepDamageSlide();
    if (gCpu.D0 == 1) {
        nextSubState();
        // Turns the player against the push: push direction 1 gives facing 0, and 0 gives 1.
        setSelf8(F::kFacing, 1 - (self8(F::kPushDirection) & 1));
        return endBlock();
    }
    // A beaten or stunned player just animates; the CPU's choice and the human block picture are
    // for players still able to act.
    if (classVitality() < 0 || self8(F::kStunRecovery) != 0)
        return stepPlayerAnimation();
    if (selfIsCpu())
        return cpuBlockOrCounter();
    setHumanBlockPicture();
}

} // namespace board
