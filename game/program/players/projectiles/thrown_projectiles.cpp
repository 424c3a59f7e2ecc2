/*
 * Runs five kinds of thrown object and makes the floor wave. A run call enters the type's table by
 * the routine byte: 0 sets the object up and at once runs its mode, 2 runs the mode chosen by the
 * sub-state, 4 is the vanish phase and 6 the release. The table is entered once per call, so a new
 * state set in mid-frame is acted on in the next one, while the rest of the current frame still
 * runs. A6 must hold the object throughout, so it is saved around calls that may change it. Once
 * the far test has released an object, nothing more may be done with it.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using PT = ProjectileTypeField;

// Objects that move by their own rules: the floor wave, the bouncing throw, the bomb, the lob and
// the screen-crossing rush. A6 = the object.

constexpr s16 kGround = 40;

// The whole part of y, read as signed so that a height below zero still compares as lower than the
// ground.
s16 selfY() {
    return static_cast<s16>(self16(P::kY));
}
// The check takes the owner in A4 and answers in D0. A6 is put back because the self accessors
// work on it.
bool ownerFrozen() {
    gCpu.A4 = owner();
    const BoardAddress object = gCpu.A6;
    projectileFrozenForOwner();
    gCpu.A6 = object;
    return gCpu.D0 != 0;
}
// y moves by the old speed before the speed changes: a start at 16.0 with -1.5 moves 16, then
// 14.5, then 13.
void fall() {
    setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kVelY));
    setSelf32(P::kVelY, self32(P::kVelY) + self32(P::kAccelY));
}
void moveX() {
    setSelf32(P::kPosX, self32(P::kPosX) + self32(P::kVelX));
}
void accelerateX() {
    setSelf32(P::kVelX, self32(P::kVelX) + self32(P::kAccelX));
}
// y = the ground with no fraction.
void standOnGround() {
    setSelf32(P::kPosY, static_cast<u32>(kGround) << 16);
}
// Speeds are given for a non-zero facing. Facing 0 mirrors both x values and leaves the y values
// alone, so kFacing must be set before this call.
void setMotion(s32 velX, s32 velY, s32 accelX, s32 accelY) {
    const bool back = self8(P::kFacing) == 0;
    setSelf32(P::kVelX, static_cast<u32>(back ? -velX : velX));
    setSelf32(P::kAccelX, static_cast<u32>(back ? -accelX : accelX));
    setSelf32(P::kVelY, static_cast<u32>(velY));
    setSelf32(P::kAccelY, static_cast<u32>(accelY));
}
// The far test and the screen-range test at the end of a moving frame.
void farTestAndDisplay() {
    // A true result means the slot has been given back, so the object must not be drawn.
    if (releasedWhenFar())
        return;
    displayProjectile();
}
bool attackMeetsOtherPlayersAttack() {
    const BoardAddress object = gCpu.A6;
    testAttackAgainstAttack();
    gCpu.A6 = object;
    return gCpu.D0 != 0;
}

// ---- type 6: the floor wave ----

constexpr u8 kWaveAttribute = 10;
// The low three state bytes of the owner while it is in the move that the wave belongs to.
constexpr u32 kWaveMove = 0x100002;
constexpr u8 kWaveFollowerType = 57;
constexpr u8 kWaveFollowerSubtype = 9;

void chooseWaveBoxes() {
    chooseBoxSetByHits(listByCode(kNeutralListsByCode, 0, 2));
}
void waveColour() {
    // The colour is the owner's palette number plus the current frame's word, cut to a byte. It
    // has to follow the animation step, which may change that frame.
    setSelf8(P::kPaletteNumber, static_cast<u8>(read8(owner() + F::kPaletteNumber) + self8(P::kFrameWord)));
}
// Along the floor unless the frame holds it; animated and coloured.
void runAlongFloor() {
    // A frame flag with bit 7 set, such as 0x80, is negative as a signed byte and holds the wave
    // in place for that frame.
    if (static_cast<s8>(self8(P::kFrameFlag)) >= 0)
        moveX();
    stepProjectileAnimation();
    waveColour();
}

void waveFollowers() {
    // Both followers are made or none, so a lone one never appears.
    if (freeEffectSlots() < 2)
        return;
    const BoardAddress wave = gCpu.A6;
    BoardAddress made[2] = {};
    for (BoardAddress& e : made) {
        takeOwnedEffect(kWaveFollowerType, kWaveFollowerSubtype);
        e = gCpu.A4;
        // The followers copy the wave's speed and position, so the wave's speed and launch offset
        // must be set before this runs.
        write32(e + ObjectHeader::kVelX, read32(wave + P::kVelX));
        write16(e + ObjectHeader::kX, read16(wave + P::kX));
        write16(e + ObjectHeader::kY, read16(wave + P::kY));
    }
    // The delays go by address, not by the order of making: the effect at the higher address gets
    // 12, the lower one 24.
    const bool firstHigher = made[0] > made[1];
    write16((firstHigher ? made[0] : made[1]) + PT::kFollowerDelay, 12);
    write16((firstHigher ? made[1] : made[0]) + PT::kFollowerDelay, 24);
    gCpu.A6 = wave;
}

void runWave() {
    // Tested even while the owner is frozen. The wave turns harmless at once but still moves and
    // is drawn in this frame; its vanish steps begin in the next.
    if ((read32(owner() + F::kRoutine) & 0xFFFFFF) != kWaveMove) {
        setSelf8(P::kActive, 2);
        setState(4);
    }
    if (!ownerFrozen()) {
        runAlongFloor();
        if (releasedWhenFar())
            return;
    }
    displayProjectile();
}
void startWavePause() {
    chooseWaveBoxes();
    // Step 2 hands the following frames to resumeFlight, with the timer at 2.
    setSelf8(P::kStep, 2);
    setSelf8(P::kStateTimer, 2);
    stepProjectileAnimation();
    waveColour();
    displayProjectile();
}
constexpr Routine kWavePauseRows[] = {&startWavePause, &resumeFlight};
constexpr RoutineTable kWavePause{kWavePauseRows, "type 6 pause steps"};
// Sub-states 2 to 8 share one pause, so whatever stops the wave is handled alike; it has no
// send-back flight of its own.
constexpr Routine kWaveModeRows[] = {&runWave, &jumpByStep<kWavePause>, &jumpByStep<kWavePause>,
                                     &jumpByStep<kWavePause>, &jumpByStep<kWavePause>};
constexpr RoutineTable kWaveModes{kWaveModeRows, "type 6 modes"};
void setUpWave() {
    beginSetUp(0);
    setSelf8(P::kReflectAnimation, 0xFF);
    // The wave takes its height from the owner's floor, not from the owner's y, so it stays on the
    // floor when the thrower is in the air.
    setSelf16(P::kY, read16(owner() + F::kFloorY));
    gCpu.D0 = kWaveAttribute;
    setWord1AFromTable();
    chooseWaveBoxes();
    setForwardSpeedX(px(9.0));
    addLaunchOffset(0x59, 0);
    startAnimation(5);
    waveFollowers();
    jumpBySubState<kWaveModes>();
}
// Step 2 of its vanish: it runs on harmless until the far test releases it.
void runHarmlessWave() {
    if (!ownerFrozen()) {
        runAlongFloor();
        if (releasedWhenFar())
            return;
    }
    displayProjectile();
}
// Goes straight on into the harmless run, so the wave does not stand still for a frame when the
// vanish starts.
void startWaveVanish() {
    setSelf8(P::kSubState, 2);
    setSelf8(P::kActive, 2);
    clearOwnerLink();
    runHarmlessWave();
}
constexpr Routine kWaveVanishRows[] = {&startWaveVanish, &runHarmlessWave};
constexpr RoutineTable kWaveVanish{kWaveVanishRows, "type 6 vanish steps"};
constexpr Routine kWaveRows[] = {&setUpWave, &jumpBySubState<kWaveModes>, &jumpBySubState<kWaveVanish>,
                                 &releaseOwnedProjectile};
constexpr RoutineTable kWave{kWaveRows, "type 6 routines"};

// ---- type 14: the bouncing throw; enhanced, it drops on the opponent ----

constexpr s16 kType14Launch[4][2] = {{0x1E, 0x2D}, {0x2A, 0x31}, {0x34, 0x38}, {0x6F, 0xA7}};
struct Motion {
    s32 velX, velY, accelX, accelY;
};
// Rows 0 to 2 are plain and fall at a steady speed; rows 3 to 5 are enhanced and rise under
// gravity. accelX is not added during flight: flyType14 calls moveX alone, and waitType14Back uses
// the value as the enhanced throw's return speed.
constexpr Motion kType14Motion[6] = {
    {px(2.875), px(-5.0), px(-2.875), 0},    {px(4.0), px(-4.0), px(-4.0), 0},
    {px(5.0), px(-2.875), px(-5.0), 0},      {0, px(8.0), px(-2.875), px(-0.4375)},
    {0, px(8.5), px(-4.0), px(-0.46484375)}, {0, px(9.0), px(-5.0), px(-0.4921875)},
};
// (reflectAnimation, first animation) by 2c + (2 when bit 1 of the loop counter is set).
constexpr u8 kType14Animations[12][2][2] = {
    {{9, 0}, {9, 0}},     {{0, 0}, {0, 0}}, {{10, 1}, {10, 1}},   {{0, 0}, {0, 0}},
    {{11, 2}, {11, 2}},   {{0, 0}, {0, 0}}, {{23, 17}, {23, 26}}, {{0, 0}, {0, 0}},
    {{24, 18}, {24, 27}}, {{0, 0}, {0, 0}}, {{25, 19}, {25, 28}}, {{0, 0}, {0, 0}},
};
constexpr u8 kType14StraightBack[6] = {6, 7, 8, 20, 21, 22};
constexpr u16 kBounceSound = 0x1E;

// Strength code plus 6 when enhanced. Code 2 enhanced gives 8, which is animation row 8 and,
// halved, motion row 4.
u32 type14Index() {
    return static_cast<u32>(self8(P::kStrengthCode) + (self8(P::kEnhancedFlag) != 0 ? 6 : 0));
}
bool enhanced() {
    return self8(P::kEnhancedFlag) != 0;
}
void setUpType14() {
    beginSetUp(0);
    setSelf16(P::kFloorY, read16(owner() + F::kFloorY));
    copyOwnerSoundTable();
    const BoardAddress opponent = addressFromWord(read16(owner() + F::kOpponent));
    const s16 dx = static_cast<s16>(self16(PT::kJumpOffsetX));
    // The target x is fixed here from where the opponent stands now, offset to one side by facing;
    // later steps of the opponent don't change it.
    setSelf16(PT::kJumpX, static_cast<u16>(static_cast<s16>(read16(opponent + F::kX)) +
                                           (self8(P::kFacing) == 0 ? -dx : dx)));
    setSelf16(PT::kJumpStep, self16(PT::kJumpStepY));
    setSelf8(PT::kEndAtOnce, 0);
    // Subtypes from 6 up share the last launch row, so the table is not read past its end.
    const u32 row = self8(P::kObjectSubtype) / 2u < 4 ? self8(P::kObjectSubtype) / 2u : 3;
    addLaunchOffset(kType14Launch[row][0], kType14Launch[row][1]);
    // An index past the table falls back to 10, the last enhanced row.
    const u32 c = type14Index() < 12 ? type14Index() : 10;
    // The loop counter's bit matters for enhanced throws alone: index 6 starts animation 17 or 26,
    // while the plain rows hold the same pair twice.
    const bool bit1 = (byteAt(WorkRamGlobals::kObjectLoopCounter) & 2) != 0;
    setSelf8(P::kReflectAnimation, kType14Animations[c][bit1 ? 1 : 0][0]);
    const Motion& m = pick(kType14Motion, c / 2);
    setMotion(m.velX, m.velY, m.accelX, m.accelY);
    startAnimation(kType14Animations[c][bit1 ? 1 : 0][1]);
}
void flyType14() {
    if (objectsFrozen())
        return displayProjectile();
    // Meeting an attack is tested before the ground. Either one sets state 4, yet the throw still
    // moves, animates and is drawn below; the bounce begins on the next frame.
    if (attackMeetsOtherPlayersAttack()) {
        setState(4);
    } else if (selfY() < kGround) {
        setSelf16(P::kY, static_cast<u16>(kGround));
        setState(4);
    }
    // A flagged animation frame makes the enhanced throw able to hit and jumps it to the stored x.
    // Clearing the flag keeps the jump from repeating while the same frame stays up.
    if (enhanced() && self8(P::kFrameFlag) != 0) {
        setSelf8(P::kActive, 1);
        setSelf8(P::kFrameFlag, 0);
        setSelf16(P::kX, self16(PT::kJumpX));
        setSelf16(P::kY, static_cast<u16>(self16(P::kY) + self16(PT::kJumpStep)));
    }
    moveX();
    fall();
    stepProjectileAnimation();
    farTestAndDisplay();
}
void startType14StraightBack() {
    setSelf8(PT::kEndAtOnce, 0);
    beginSendBack();
    startAnimation(pick(kType14StraightBack, type14Index() / 2));
    displayProjectile();
}
void waitType14Back(s32 velY) {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    // The straight return is due when the timer reaches 0, the angled one when it drops below:
    // from 5 that is the fifth call and the sixth.
    const bool due = velY == 0 ? timer == 0 : static_cast<s8>(timer) < 0;
    if (due) {
        setSelf8(P::kActive, 1);
        setState(2);
        // A plain throw turns its x speed round. An enhanced one was launched with x speed 0, so
        // reversing would leave it hanging; it takes the speed kept in kAccelX, with the sign set
        // by the owner's facing.
        setSelf32(P::kVelX, 0u - self32(P::kVelX));
        if (enhanced()) {
            setSelf32(P::kVelX, self32(P::kAccelX));
            if (read8(owner() + F::kFacing) != 0)
                setSelf32(P::kVelX, 0u - self32(P::kVelX));
        }
        setSelf32(P::kVelY, static_cast<u32>(velY));
        // Without gravity the returned throw flies in a straight line, level or rising by velY.
        setSelf32(P::kAccelY, 0);
    }
    displayProjectile();
}
void waitType14StraightBack() {
    waitType14Back(0);
}
void startType14AngledBack() {
    setSelf8(PT::kEndAtOnce, 0);
    startReflectAngled();
}
void waitType14AngledBack() {
    waitType14Back(px(4.0));
}
constexpr Routine kType14StraightRows[] = {&startType14StraightBack, &waitType14StraightBack};
constexpr RoutineTable kType14Straight{kType14StraightRows, "type 14 send-back steps"};
constexpr Routine kType14AngledRows[] = {&startType14AngledBack, &waitType14AngledBack};
constexpr RoutineTable kType14Angled{kType14AngledRows, "type 14 send-back steps"};
// Sub-states 0, 2, 4, 6 and 8 in order: flight, pause after a hit, absorbed, sent back straight
// and sent back at an angle.
constexpr Routine kType14ModeRows[] = {&flyType14, &runPostHitPause, &runAbsorbed,
                                       &jumpByStep<kType14Straight>, &jumpByStep<kType14Angled>};
constexpr RoutineTable kType14Modes{kType14ModeRows, "type 14 modes"};
void setUpAndRunType14() {
    setUpType14();
    jumpBySubState<kType14Modes>();
}

// The double bounce of a thrown object that has come down; drawn on alternate frames.
void displayOnParity(u8 parity) {
    // The object is drawn when the counter's low bit equals parity, so it flickers; its motion is
    // not affected.
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & 1) == parity)
        displayProjectile();
}
// Sub-state 2 is the high bounce and 4 the low one. Started from exactly 40 with 10.0 and -1.0,
// the first returns to 40 on step 21 and goes below on step 22; the second, with 2.0 and -0.25, is
// back on step 17 and below on step 18.
template <u8 Parity> void bounceStep() {
    fall();
    if (selfY() < kGround) {
        standOnGround();
        if (self8(P::kSubState) == 2) {
            setSelf8(P::kSubState, 4);
            setSelf32(P::kVelY, static_cast<u32>(px(2.0)));
            setSelf32(P::kAccelY, static_cast<u32>(px(-0.25)));
        } else {
            // The second landing asks for release, but the object is still animated, and drawn if
            // the parity fits, in this frame.
            setState(6);
        }
    }
    stepProjectileAnimation();
    displayOnParity(Parity);
}
void startType14Bounce() {
    setSelf8(P::kSubState, 2);
    setSelf8(P::kActive, 2); // it cannot hit while it bounces
    clearOwnerLink();
    // A non-zero flag skips the bounce and its sound and goes to the release. Set-up and both
    // send-backs clear it.
    if (self8(PT::kEndAtOnce) != 0) {
        setState(6);
        return;
    }
    setSelf32(P::kVelY, static_cast<u32>(px(10.0)));
    setSelf32(P::kAccelY, static_cast<u32>(px(-1.0)));
    startAnimation(3);
    moveSound(kBounceSound);
    displayOnParity(1);
}
constexpr Routine kType14VanishRows[] = {&startType14Bounce, &bounceStep<1>, &bounceStep<1>};
constexpr RoutineTable kType14Vanish{kType14VanishRows, "type 14 vanish steps"};
constexpr Routine kType14Rows[] = {&setUpAndRunType14, &jumpBySubState<kType14Modes>,
                                   &jumpBySubState<kType14Vanish>, &releaseOwnedProjectile};
constexpr RoutineTable kType14{kType14Rows, "type 14 routines"};

// ---- type 24: the bomb ----

void setUpBomb() {
    beginSetUp(0);
    setSelf8(P::kReflectAnimation, 0xFF);
    setSelf16(P::kHitsLeft, 0xFFF);
    setMotion(px(1.125), px(16.0), 0, px(-1.5));
    // One pixel up, so a bomb thrown from y 40 starts its arc at 41.
    setSelf16(P::kY, static_cast<u16>(self16(P::kY) + 1));
    startAnimation(4);
}
void bombMotion() {
    moveX();
    accelerateX();
    fall();
}
// From 41, step 22 leaves the bomb at 46.5 and step 23 at 29.5, so it lands on the 23rd and is set
// back to exactly 40.
void bombFlight() {
    bombMotion();
    if (selfY() < kGround) {
        setSelf8(P::kStep, 2);
        standOnGround();
        // With vertical speed and gravity at zero, bombMotion goes on moving the bomb along the
        // ground at its x speed.
        setSelf32(P::kVelY, 0);
        setSelf32(P::kAccelY, 0);
        startAnimation(5);
    } else {
        stepProjectileAnimation();
    }
}
void bombRolling() {
    bombMotion();
    // A negative end flag means that the rolling animation is over. From step 4 on bombMotion is
    // not called, so the explosion stays where the bomb stopped.
    if (static_cast<s8>(self8(P::kAnimationEnded)) < 0) {
        setSelf8(P::kStep, 4);
        // The spawn calls need the bomb in A6 and may leave something else there, so it is put
        // back after each of the three.
        const BoardAddress bomb = gCpu.A6;
        spawnEffect59Centre();
        gCpu.A6 = bomb;
        spawnEffect59();
        gCpu.A6 = bomb;
        spawnEffect59();
        gCpu.A6 = bomb;
        startAnimation(static_cast<u8>(strengthIndex() + 12));
    } else {
        stepProjectileAnimation();
    }
}
void bombExploding() {
    stepProjectileAnimation();
    if (static_cast<s8>(self8(P::kAnimationEnded)) < 0) {
        setSelf8(P::kActive, 2);
        setState(4);
    }
}
constexpr Routine kBombStepRows[] = {&bombFlight, &bombRolling, &bombExploding};
constexpr RoutineTable kBombSteps{kBombStepRows, "type 24 steps"};
void runBomb() {
    if (objectsFrozen())
        return displayProjectile();
    kBombSteps.jump(self8(P::kStep));
    // If the step has just ended the bomb, the far test is skipped and the bomb is drawn once
    // more.
    if (self8(P::kRoutine) != 2)
        return displayProjectile();
    farTestAndDisplay();
}
// Used for sub-states 2 to 8: whatever the contact was, the bomb vanishes without a pause or a
// send-back.
void bombStruck() {
    setSelf8(P::kActive, 2);
    setState(4);
    displayProjectile();
}
constexpr Routine kBombModeRows[] = {&runBomb, &bombStruck, &bombStruck, &bombStruck, &bombStruck};
constexpr RoutineTable kBombModes{kBombModeRows, "type 24 modes"};
void setUpAndRunBomb() {
    setUpBomb();
    jumpBySubState<kBombModes>();
}
void endBomb() {
    // The vanish phase is a single frame in which nothing is drawn; the slot is released on the
    // next.
    setState(6);
    setSelf8(P::kActive, 2);
    clearOwnerLink();
}
void releaseBomb() {
    // The link is cleared only if it still names this bomb, so a link to another object in the
    // owner stays intact.
    if (hasOwner(gCpu.A6) && read16(owner() + F::kProjectileLink) == wordFromAddress(gCpu.A6))
        write16(owner() + F::kProjectileLink, 0);
    releaseProjectileSlot();
}
constexpr Routine kBombRows[] = {&setUpAndRunBomb, &jumpBySubState<kBombModes>, &endBomb, &releaseBomb};
constexpr RoutineTable kBomb{kBombRows, "type 24 routines"};

// ---- type 33: the lob (subtype 0) and the straight throw (subtype 6) ----

struct LobRow {
    s32 velX, accelX, velY, accelY;
};
// Rows 0 to 2 are the lob, arcing under gravity; rows 3 to 5 are the straight throw, with no
// vertical speed at all.
constexpr LobRow kLobRows[6] = {
    {px(6.0), 0, 0, px(-0.34375)},
    {px(7.0), 0, px(1.0), px(-0.34375)},
    {px(8.0), 0, px(2.0), px(-0.34375)},
    {px(6.0), 0, 0, 0},
    {px(8.0), 0, 0, 0},
    {px(10.0), 0, 0, 0},
};
constexpr u8 kLobAnimations[6] = {0, 1, 2, 3, 3, 3};
constexpr u16 kLobLandingSound = 0x22;

void setUpLob() {
    beginSetUp(0);
    setSelf16(P::kFloorY, read16(owner() + F::kFloorY));
    copyOwnerSoundTable();
    // Each unit of the parameter costs 2 points of power: 0 gives 21, 3 gives 15.
    setSelf8(P::kPower, static_cast<u8>(21 - 2 * self8(PT::kLobParameter)));
    setSelf8(PT::kEndAtOnce, 0);
    // Subtype 6 moves the index up by three rows: strength code 4 gives row 2 as a lob and row 5
    // as a straight throw.
    const u32 r = (static_cast<u32>(self8(P::kStrengthCode)) + self8(P::kObjectSubtype)) / 2u;
    const LobRow& row = pick(kLobRows, r);
    setMotion(row.velX, row.velY, row.accelX, row.accelY);
    addLaunchOffset(0x4D, 0x5B);
    setSelf8(P::kReflectAnimation, pick(kLobAnimations, r));
    startAnimation(pick(kLobAnimations, r));
}
void flyLob() {
    if (objectsFrozen())
        return displayProjectile();
    // A lob that meets an attack does not move in this frame. Writing the routine byte alone is
    // enough, because flight runs at sub-state 0, which is also the first vanish step.
    if (attackMeetsOtherPlayersAttack()) {
        setSelf8(P::kRoutine, 4);
    } else {
        moveX();
        accelerateX();
        fall();
        // The landing height is the floor copied from the owner at set-up, and standing exactly on
        // it counts as landed.
        if (selfY() <= static_cast<s16>(self16(P::kFloorY)))
            setSelf8(P::kRoutine, 4);
    }
    stepProjectileAnimation();
    farTestAndDisplay();
}
constexpr Routine kLobModeRows[] = {&flyLob, &runPostHitPause, &runAbsorbed, &runReflectStraight,
                                    &runReflectAngled};
constexpr RoutineTable kLobModes{kLobModeRows, "type 33 modes"};
void setUpAndRunLob() {
    setUpLob();
    jumpBySubState<kLobModes>();
}
void startLobBounce() {
    // The straight throw does not bounce: it goes on to releaseLob, which uses the position it has
    // here.
    if (self8(P::kObjectSubtype) == 6) {
        setSelf8(P::kRoutine, 6);
        setSelf8(P::kActive, 2);
        return;
    }
    setSelf8(P::kSubState, 2);
    setSelf8(P::kActive, 2);
    clearOwnerLink();
    // From exactly 40, 7.0 with -1.0 goes below the ground on step 16; bounceStep then gives the
    // same low bounce as for type 14.
    setSelf32(P::kVelY, static_cast<u32>(px(7.0)));
    setSelf32(P::kAccelY, static_cast<u32>(px(-1.0)));
    displayOnParity(0);
}
constexpr Routine kLobVanishRows[] = {&startLobBounce, &bounceStep<0>, &bounceStep<0>};
constexpr RoutineTable kLobVanish{kLobVanishRows, "type 33 vanish steps"};
void releaseLob() {
    // The owner gets the landing point before the slot is released, since both the position and
    // the owner are read through the object.
    if (self8(P::kObjectSubtype) == 6 && hasOwner(gCpu.A6)) {
        const BoardAddress o = owner();
        write8(o + F::kByte1E4, 0);
        write16(o + F::kLandingX, self16(P::kX));
        write16(o + F::kLandingY, self16(P::kY));
        moveSound(kLobLandingSound);
    }
    releaseOwnedProjectile();
}
constexpr Routine kLobRoutineRows[] = {&setUpAndRunLob, &jumpBySubState<kLobModes>,
                                       &jumpBySubState<kLobVanish>, &releaseLob};
constexpr RoutineTable kLob{kLobRoutineRows, "type 33 routines"};

// ---- type 35: the rush that crosses the whole screen ----

bool rushFar() {
    const BoardAddress object = gCpu.A6;
    getObjectFrameBlock();
    gCpu.A6 = object;
    // One unsigned comparison covers both sides. The allowed range is 2112 pixels left to 2496
    // right of the shown x; further left, the sum wraps to a large number and also exceeds 0x1200.
    const u16 d = static_cast<u16>(self16(P::kX) - read16(gCpu.A3 + ScrollLayerField::kShownX) + 0x840);
    return d > 0x1200;
}
void rushOn() {
    if (!ownerFrozen()) {
        moveX();
        accelerateX();
        stepProjectileAnimation();
        // A rush that has gone too far is not queued in this frame and is released on the next.
        if (rushFar()) {
            setState(6);
            return;
        }
    }
    const BoardAddress object = gCpu.A6;
    // Queued directly instead of through displayProjectile, so the rush is also queued while it is
    // beyond the screen edge.
    setVisibleAndQueue();
    gCpu.A6 = object;
}
void runRush() {
    rushOn();
}
void startRushPause() {
    setSelf8(P::kStep, 2);
    // The wait counts 3 down to 2, 1 and 0, and on the third call the rush can hit again and flies
    // on.
    setSelf8(P::kStateTimer, 3);
    stepProjectileAnimation();
}
void waitRushPause() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    if (timer == 0) {
        setSelf8(P::kActive, 1);
        setState(2);
    }
    stepProjectileAnimation();
}
constexpr Routine kRushPauseRows[] = {&startRushPause, &waitRushPause};
constexpr RoutineTable kRushPause{kRushPauseRows, "type 35 pause steps"};
// A paused rush stays in place but is still queued, also while objects are frozen and its timer
// stands still.
void pauseRush() {
    const BoardAddress object = gCpu.A6;
    if (!objectsFrozen())
        kRushPause.jump(self8(P::kStep));
    gCpu.A6 = object;
    setVisibleAndQueue();
    gCpu.A6 = object;
}
constexpr Routine kRushModeRows[] = {&runRush, &pauseRush, &pauseRush, &pauseRush, &pauseRush};
constexpr RoutineTable kRushModes{kRushModeRows, "type 35 modes"};
void setUpRush() {
    setSelf8(P::kRoutine, 2);
    setSelf8(P::kDisplayPriority, 2);
    setSelf8(P::kReflectAnimation, 0xFF);
    setSelf16(PT::kRushWord, 0x110);
    // Both table pointers must be in place before setProjectileBoxTables is called.
    setSelf32(P::kFrameBoxIndexTable, projectileData(ProjectileData::kFrameBoxIndexTable));
    setSelf32(P::kBoxSetHeader, projectileData(ProjectileData::kBoxSet));
    setProjectileBoxTables();
    setSelf8(P::kByte31, 0);
    // Starting at 32.0 and gaining 0.0625 a frame, a rush entering 64 pixels left of a still
    // screen passes the right limit of 2496 on its 75th move.
    setMotion(px(32.0), 0, px(0.0625), 0);
    const BoardAddress object = gCpu.A6;
    getObjectFrameBlock();
    gCpu.A6 = object;
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // Facing 0 starts 448 pixels right of the shown x and runs left; otherwise it starts 64 pixels
    // left of it and runs right.
    setSelf32(P::kPosX, static_cast<u32>(static_cast<u16>(frameX + (self8(P::kFacing) == 0 ? 0x1C0 : -0x40)))
                            << 16);
    setSelf32(P::kPosY, 0x100u << 16);
    startAnimation(4);
    jumpBySubState<kRushModes>();
}
// The vanishing rush is harmless and unlinked but keeps crossing until rushFar ends it.
void startRushVanish() {
    setSelf8(P::kSubState, 2);
    setSelf8(P::kActive, 2);
    clearOwnerLink();
    runRush();
}
constexpr Routine kRushVanishRows[] = {&startRushVanish, &runRush};
constexpr RoutineTable kRushVanish{kRushVanishRows, "type 35 vanish steps"};
constexpr Routine kRushRows[] = {&setUpRush, &jumpBySubState<kRushModes>, &jumpBySubState<kRushVanish>,
                                 &releaseOwnedProjectile};
constexpr RoutineTable kRush{kRushRows, "type 35 routines"};

} // namespace

void runProjectileType6() {
    jumpByRoutine<kWave>();
}
void runProjectileType14() {
    jumpByRoutine<kType14>();
}
void runProjectileType24() {
    jumpByRoutine<kBomb>();
}
void runProjectileType33() {
    jumpByRoutine<kLob>();
}
void runProjectileType35() {
    jumpByRoutine<kRush>();
}

void spawnFloorWave() {
    // A6 is the thrower here, so self8 below reads the player while the writes go to the new
    // object in A4. Without a free slot nothing is set.
    if (!takeThrowerSlot(6))
        return;
    const BoardAddress o = gCpu.A4;
    write8(o + P::kForceStrong, self8(F::kForceStrong));
    // Strength 0, 2 and 4 give 2, 3 and 4 hits.
    write16(o + P::kHitsLeft, static_cast<u16>(self8(F::kStrength) / 2 + 2));
    write8(o + P::kCollisionClass, 10);
    write8(o + P::kEnhancedFlag, 1);
    write8(o + P::kPaletteNumber, read8(o + P::kPaletteNumber) + 3);
}

} // namespace board
