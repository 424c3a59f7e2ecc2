/*
 * Runs projectile type 9 from its spawn to its release. The spawners take a slot for the thrower
 * and fill it; after that runProjectileType9 jumps by the routine code to set-up, running,
 * vanishing or release. While running, the sub-state picks the mode (held and flying, pause,
 * absorbed, sent straight back, sent back at an angle) and the step picks the row inside it.
 * Pauses and send-backs return to the flying step through ballFlyOn. Power level and hits left
 * choose the collision boxes, so chooseBallBoxes has to run again after either changes.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using PT = ProjectileTypeField;

// Type 9, the charge ball: it slides out in front of its thrower while the move charges, pushing
// the other side back, then flies; every second straight send-back makes it faster and bigger.

// ChargeSlideOffsets: x by the charge counter; y is 0x42 for all.
constexpr s16 kChargeSlideX[20] = {0,   10,  21,  30,  39,  50,  60,  70,  81,  91,
                                   101, 112, 122, 132, 143, 153, 163, 174, 184, 194};
constexpr s16 kChargeSlideY = 0x42;
constexpr u8 kChargeLimit[3] = {10, 14, 18};
constexpr u8 kEnhancedChargeLimit[3] = {10, 18, 14};
constexpr s32 kBallSpeed[3] = {px(3.5), px(4.0), px(5.0)};
constexpr s32 kEnhancedBallSpeed = px(4.5);
constexpr s32 kBallRise[3] = {px(1.5), px(2.0), px(2.5)};
constexpr s32 kEnhancedBallRise = px(2.5);
constexpr u8 kBallFlashFrames = 5;
constexpr u8 kFirstChargeEffect = 11;
constexpr u32 kBallFlyingOn = 0x20002;
constexpr u32 kBallHeldMove = 0x100002;
constexpr u32 kBallPairMove = 0x0E0002;

bool ballEnhanced() {
    return self8(P::kEnhancedFlag) != 0;
}
// Caps the strength at 2, because the tables it indexes have three entries.
u32 ballCodeIndex() {
    const u32 index = strengthIndex();
    return index < 3 ? index : 2;
}
u8 flightAnimation() {
    return ballEnhanced() ? static_cast<u8>(strengthIndex() + 5) : 0;
}
// Neutral: the box-set lists by code and by power level are the one neutral list; the ballEnhanced
// ball takes its entry by hitsLeft, the other by its power level.
void chooseBallBoxes() {
    // The list starts with signed word offsets relative to its own address. An enhanced ball with
    // 2 hits left uses entry 0 and with 1 left entry 1; any other ball uses its power level as the
    // entry.
    const BoardAddress list = kNeutralBoxSetList;
    const u32 entry = ballEnhanced() ? self16(P::kHitsLeft) & 1u : self8(PT::kPowerLevel);
    setSelf32(P::kBoxSetHeader, list + static_cast<s16>(read16(list + 2 * entry)));
    setProjectileBoxTables();
}
// The second ball of a pair follows the owner's companion instead of the owner. The companion is
// stored as a 16-bit word and has to be widened to a board address before it is read.
BoardAddress ballAnchor() {
    if (self8(PT::kSecondBall) == 0)
        return owner();
    return addressFromWord(read16(owner() + F::kCompanion));
}
void placeBall() {
    const BoardAddress a = ballAnchor();
    // Counters past the table stay on its last entry. Counter 3 puts the ball 30 pixels from the
    // anchor, toward lower x when the facing is 0.
    const s16 dx = kChargeSlideX[self8(PT::kChargeCounter) < 20 ? self8(PT::kChargeCounter) : 19];
    setSelf16(P::kX, static_cast<u16>(read16(a + F::kX) + (self8(P::kFacing) == 0 ? -dx : dx)));
    setSelf16(P::kY, static_cast<u16>(read16(a + F::kY) + kChargeSlideY));
}
void ballFlash() {
    const u8 wait = static_cast<u8>(self8(PT::kFlashWait) - 1);
    setSelf8(PT::kFlashWait, wait);
    // The wait runs below zero before it reloads: from 5 it gives 4, 3, 2, 1, 0, then -1, so the
    // palette changes on every sixth call.
    if (static_cast<s8>(wait) >= 0)
        return;
    setSelf8(PT::kFlashWait, kBallFlashFrames);
    // Copies the owner's palette word before the toggle is applied; copied afterwards it would
    // overwrite the 0xFF. With the toggle at 0 the ball simply shows the owner's palette.
    setSelf16(P::kPaletteMode, read16(owner() + F::kPaletteMode));
    const u8 toggle = self8(PT::kFlashToggle) ^ 1;
    setSelf8(PT::kFlashToggle, toggle);
    if (toggle == 1) {
        setSelf8(P::kPaletteMode, 0xFF);
        setSelf8(P::kPaletteNumber, self8(P::kPaletteNumber) + 1);
    }
}

void holdBall() {
    // Placed before the counter goes up. With a limit of 10 the tenth call still uses counter 9,
    // 91 pixels out, then counts to 10 and launches from there.
    placeBall();
    const u8 limit = (ballEnhanced() ? kEnhancedChargeLimit : kChargeLimit)[ballCodeIndex()];
    const u8 counter = static_cast<u8>(self8(PT::kChargeCounter) + 1);
    setSelf8(PT::kChargeCounter, counter);
    // Launching returns early, so on this call the cancel and round-over tests, the charge effect
    // and the push are all skipped.
    if (counter >= limit) {
        setSelf8(P::kStep, 2);
        startAnimation(flightAnimation());
        chooseBallBoxes();
        return displayProjectile();
    }
    // Neither this test nor the next returns: the effect, the push and the display below still run
    // on this call.
    if (read8(owner() + F::kProjectileCancel) != 0)
        setState(6);
    if (byteAt(WorkRamGlobals::kRoundOver) != 0)
        setSelf8(P::kActive, 2);
    const u8 wait = static_cast<u8>(self8(PT::kChargeEffectWait) - 1);
    setSelf8(PT::kChargeEffectWait, wait);
    // The wait starts at 11, so the first effect comes on the twelfth call and then one on every
    // second call. A limit of 10 launches before any appears; a limit of 18 gives them on calls
    // 12, 14 and 16.
    if (static_cast<s8>(wait) < 0) {
        setSelf8(PT::kChargeEffectWait, 1);
        const BoardAddress ball = gCpu.A6;
        spawnEffect41Sub8();
        // The self accessors work on the object in A6, so the ball is put back after a call that
        // may leave another object there.
        gCpu.A6 = ball;
    }
    stepProjectileAnimation();
    // Only the first ball pushes, so a pair does not push twice in one frame.
    if (self8(PT::kSecondBall) == 0) {
        const BoardAddress ball = gCpu.A6;
        pushPlayersFromObject();
        gCpu.A6 = ball;
    }
    displayProjectile();
}
void flyBall() {
    // Chosen again on every call, so a change in the hits left shows in the boxes on the next
    // flying step.
    chooseBallBoxes();
    moveByVelocity();
    stepProjectileAnimation();
    // A released ball must not be queued for display.
    if (releasedWhenFar())
        return;
    displayProjectile();
}
constexpr Routine kBallHeldRows[] = {&holdBall, &flyBall};
constexpr RoutineTable kBallHeldSteps{kBallHeldRows, "type 9 mode 0 steps"};

// Back to flying: mode 0 step 2, able to hit.
void ballFlyOn() {
    setSelf8(P::kActive, 1);
    setState(kBallFlyingOn);
}
void startBallPause() {
    setSelf8(P::kStep, 2);
    setSelf8(P::kStateTimer, 2);
    startAnimation(flightAnimation());
    displayProjectile();
}
void waitBallPause() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    // Starting from 2, the second waiting call reaches 0 and the ball flies on with its velocity
    // unchanged.
    if (timer == 0) {
        ballFlyOn();
        chooseBallBoxes();
    }
    stepProjectileAnimation();
    displayProjectile();
}
constexpr Routine kBallPauseRows[] = {&startBallPause, &waitBallPause};
constexpr RoutineTable kBallPauseSteps{kBallPauseRows, "type 9 pause steps"};

void startBallStraightBack() {
    beginSendBack();
    // Counts straight send-backs only; an angled one leaves the count, and so the speed-up, alone.
    setSelf8(PT::kSendBacks, self8(PT::kSendBacks) + 1);
    startAnimation(flightAnimation());
    displayProjectile();
}
void waitBallStraightBack() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    // Ends at exactly 0, while the angled wait ends below 0: from the same starting count the
    // angled one lasts a call longer.
    if (timer == 0) {
        ballFlyOn();
        setSelf32(P::kVelX, 0u - self32(P::kVelX));
        // Every even send-back multiplies the speed by one and a half. A ball launched at 4 pixels
        // comes back at 4, then goes out again at 6, and the fourth send-back makes it 9.
        if ((self8(PT::kSendBacks) & 1) == 0) {
            const s32 v = static_cast<s32>(self32(P::kVelX));
            setSelf32(P::kVelX, static_cast<u32>(v + (v >> 1)));
            // An enhanced ball gains the speed but no power level; its boxes depend on the hits
            // left instead.
            if (!ballEnhanced()) {
                if (self8(PT::kPowerLevel) < kPowerLevelTop)
                    setSelf8(PT::kPowerLevel, self8(PT::kPowerLevel) + 1);
                // The level is the index into the box list, so the boxes are picked again even
                // though flyBall will also do it.
                chooseBallBoxes();
            }
        }
    }
    displayProjectile();
}
constexpr Routine kBallStraightRows[] = {&startBallStraightBack, &waitBallStraightBack};
constexpr RoutineTable kBallStraightSteps{kBallStraightRows, "type 9 send-back steps"};

void startBallAngledBack() {
    beginSendBack();
    startAnimation(self8(P::kReflectAnimation));
    displayProjectile();
}
void waitBallAngledBack() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    if (static_cast<s8>(timer) < 0) {
        ballFlyOn();
        setSelf32(P::kVelX, 0u - self32(P::kVelX));
        // The angle comes from giving the ball a vertical speed, which set-up left at 0; the
        // horizontal speed is only reversed.
        setSelf32(P::kVelY,
                  static_cast<u32>(ballEnhanced() ? kEnhancedBallRise : kBallRise[ballCodeIndex()]));
    }
    displayProjectile();
}
constexpr Routine kBallAngledRows[] = {&startBallAngledBack, &waitBallAngledBack};
constexpr RoutineTable kBallAngledSteps{kBallAngledRows, "type 9 send-back steps"};

// Sub-states 0, 2, 4, 6 and 8 in order. The palette flash runs ahead of all of them.
constexpr Routine kBallModeRows[] = {&jumpByStep<kBallHeldSteps>, &jumpByStep<kBallPauseSteps>, &runAbsorbed,
                                     &jumpByStep<kBallStraightSteps>, &jumpByStep<kBallAngledSteps>};
constexpr RoutineTable kBallModes{kBallModeRows, "type 9 modes"};

void runBall() {
    ballFlash();
    jumpBySubState<kBallModes>();
}
void setUpBall() {
    beginSetUp(0);
    setSelf32(P::kVelY, 0);
    // The charge counter must be 0 before placeBall below, which then starts the ball at its
    // anchor's x. The send-back count must start even for the speed-up to fall on the second one.
    for (u32 field : {PT::kChargeCounter, PT::kSendBacks, PT::kFlashToggle, P::kObjectSubtype})
        setSelf8(field, 0);
    setSelf8(PT::kFlashWait, kBallFlashFrames);
    setSelf8(PT::kChargeEffectWait, kFirstChargeEffect);
    setSelf8(P::kReflectAnimation, ballEnhanced() ? 1 : 3);
    setForwardSpeedX(ballEnhanced() ? kEnhancedBallSpeed : kBallSpeed[ballCodeIndex()]);
    startAnimation(2);
    chooseBallBoxes();
    placeBall();
    displayProjectile();
}
void startBallVanish() {
    // Moves on to waitVanishEnd, so the vanish animation is started once.
    setSelf8(P::kSubState, 2);
    setSelf8(P::kActive, 2);
    startAnimation(11);
    displayProjectile();
}
constexpr Routine kBallVanishRows[] = {&startBallVanish, &waitVanishEnd};
constexpr RoutineTable kBallVanish{kBallVanishRows, "type 9 vanish steps"};
constexpr Routine kBallRows[] = {&setUpBall, &runBall, &jumpBySubState<kBallVanish>, &releaseOwnedProjectile};
constexpr RoutineTable kBall{kBallRows, "type 9 routines"};

// The fields both spawners give a ball beyond the thrower's slot.
void fillBall(u8 collisionClass, u8 enhancedFlag, u16 hitsLeft, u32 heldMove, u8 level) {
    // A4 holds the new slot from takeThrowerSlot, while the self accessors still read the thrower
    // in A6. Call this only after a slot was taken.
    const BoardAddress o = gCpu.A4;
    write8(o + P::kForceStrong, self8(F::kForceStrong));
    write8(o + P::kGaugeAttack, self8(F::kGaugeAttack));
    write8(o + PT::kPowerLevel, level);
    write8(o + P::kCollisionClass, collisionClass);
    write8(o + P::kEnhancedFlag, enhancedFlag);
    write16(o + P::kHitsLeft, hitsLeft);
    write32(o + PT::kOwnerStateCopy, heldMove);
    write8(o + PT::kSecondBall, 0);
}

} // namespace

void runProjectileType9() {
    jumpByRoutine<kBall>();
}

// The enhanced ball: 2 hits, level 0, and power taken from the strength.
void spawnProjectile9() {
    if (!takeThrowerSlot(9))
        return;
    fillBall(6, 1, 2, kBallHeldMove, 0);
    setProjectilePowerByStrength();
}

void spawnProjectile9Pair() {
    if (!takeThrowerSlot(9))
        return;
    fillBall(0, 0, 0, kBallPairMove, self8(F::kByte1E0));
    setProjectilePowerByLevel();
    const u8 delay = self8(F::kCompanionLength);
    // The second ball needs gauge mode and a companion length no greater than the mode length;
    // equal lengths pass. If it is refused here or finds no slot, the first ball still flies
    // alone.
    if (self8(F::kGaugeModeActive) == 0 || self16(F::kCompanionLength) > self16(F::kModeLength))
        return;
    if (!takeThrowerSlot(9))
        return;
    fillBall(0, 0, 0, kBallPairMove, self8(F::kByte1E0));
    // Written after fillBall, which clears this flag.
    write8(gCpu.A4 + PT::kSecondBall, 1);
    write8(gCpu.A4 + P::kLaunchDelay, delay);
    setProjectilePowerByLevel();
}

} // namespace board
