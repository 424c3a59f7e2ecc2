/*
 * Supplies ready-made phase steps that move tables can use as rows: endings, starts, cue waits,
 * motion and poses. A step usually moves the animation on by one, and at its end, on a cue, on
 * landing or when a timer runs out, it advances the phase or changes the player's state. The steps
 * take no arguments: the player record is at A6, numbers go to services in D0 and D1, and answers
 * come back in the flags and A4. kScriptTimer is shared by the countdown steps, so the phase
 * before one of them must set it.
 */
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

#include <initializer_list>

namespace board {

using F = PlayerField;

namespace {

constexpr u32 kGaugeModeAnimation = 43;
constexpr u32 kGaugeModeAirAnimation = 47;
constexpr u32 kThrowAnimation = 0x2D;
constexpr u32 kButton15Animation = 0x25;
constexpr u32 kButton15DownAnimation = 0x26;
constexpr u32 kCrouchNormalFrame = 12;
constexpr u32 kGroupBFrameStep = 3;
constexpr u32 kAirNormalFrame = 0x12;
constexpr u32 kAirNormalFrameB = 0x18; // the second row, after a jump of the other direction kind
constexpr u32 kRoundOverAnimation = 0x28;
constexpr u32 kRoundOverDrawAnimation = 0x29;
constexpr u8 kTaggedByThrow = 5; // the opponent's +0x23F, the value the throw code stores too
constexpr s16 kBehindDistance = 32;
constexpr s16 kPairedPoseGap = 80;
constexpr u32 kThrowImpactAttack = 0x5E;
constexpr u32 kPairedPoseAnimation = 49;
constexpr u32 kPairedPoseOpponentAnimation = 50;

void startSet0(u32 animation) {
    gCpu.D0 = animation;
    startPlayerAnimationSet0();
}
void startSet1(u32 animation) {
    gCpu.D0 = animation;
    startPlayerAnimationSet1();
}
void addGaugeOf(s16 amount) {
    gCpu.D0 = static_cast<u16>(amount);
    addGauge();
}

// The floor test after an airborne step: falling and at or below the floor.
bool landedThisStep() {
    moveAirborneAndTestFloor();
    // The sign of the y speed matters too: a player who is just taking off is still at floor level
    // and must not count as landed.
    return gCpu.flagCarry != 0 && static_cast<s32>(self32(F::kVelY)) < 0;
}

// The opponent's +0x23F = 5, as the throw code leaves it; A4 = the opponent.
void tagOpponentAsThrown() {
    gCpu.A4 = selfOpponent();
    write8(gCpu.A4 + F::kHitTestDelay, kTaggedByThrow);
}

// Runs `routine` for the player and gives A6 back (the spawners leave it on the new object).
void callKeepingPlayer(Routine routine) {
    const BoardAddress player = gCpu.A6;
    routine();
    gCpu.A6 = player;
}

// `first` is a byte offset in the record but `count` is in longs: a count of 10 clears 40 bytes.
void clearLongs(u32 first, u32 count) {
    for (u32 i = 0; i < count; ++i)
        setSelf32(first + 4 * i, 0);
}

// The step states a clear covers: `longs` from the first block, and the four of the second.
void clearStepStates(u32 longs) {
    clearLongs(F::kCommandStates, longs);
    clearLongs(F::kCommandStatesB, 4);
}

} // namespace

void setPresentationDone() {
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    // One bit per side, added to what is there so that the other side's bit stays: side 1 sets
    // 0x02. The mask with 7 keeps the shift inside the byte.
    write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
}

// --- endings of moves and attacks ---

void endAnimationToNeutral() {
    // The end is tested before the step, and the return keeps the step from running on the
    // animation that the neutral state has just started. Most endings below have this form.
    if (animationEnded())
        return returnToNeutral();
    stepPlayerAnimation();
}

void endTurnToNeutral() {
    if (animationEnded()) {
        // The facing flips only at the end, so the turn plays in the old direction.
        setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

// The opponent's grab protection is set once, at the end; until then testOpponentState0CE runs
// before each animation step.
void endSpecialMove() {
    if (animationEnded()) {
        setOpponentGrabProtection();
        return returnToNeutral();
    }
    testOpponentState0CE();
    stepPlayerAnimation();
}

void landFromSpecialMove() {
    // The caller passes the floor height in the low word of D0. It is saved first because the
    // calls below may use D0 themselves.
    const u16 floor = static_cast<u16>(gCpu.D0);
    advancePhase();
    requestVoice230();
    setSelf8(F::kAirborne, 0);
    setSelf16(F::kY, floor);
    setSelf8(F::kCounterHittable, 0);
    setSelf8(F::kByte0CE, 0);
    stepPlayerAnimation();
}

void endMoveToCrouch() {
    if (animationEnded())
        return enterPlayerState04();
    testOpponentState0CE();
    stepPlayerAnimation();
}

// Differs from endMoveToCrouch in that the grab protection is renewed on each call before the end,
// and not at the end itself.
void endMoveToCrouchFlagged() {
    if (animationEnded())
        return enterPlayerState04();
    setOpponentGrabProtection();
    stepPlayerAnimation();
}

void normalAttackRecoveryEntry() {
    finishBasicAttackFrame();
}

void fallToNeutral() {
    if (landedThisStep())
        return returnToNeutral();
    stepPlayerAnimation();
}

void fallToNeutralVoiced() {
    if (landedThisStep()) {
        requestVoice230();
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

// Unlike the two falls above, it puts the player on the floor and clears the airborne flag itself
// before returning to neutral.
void airThrowFall() {
    if (landedThisStep()) {
        setSelf8(F::kAirborne, 0);
        setSelf16(F::kY, self16(F::kFloorY));
        setSelf16(F::kPosY, 0);
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

void animateToNeutralWithCancel() {
    if (animationEnded())
        return returnToNeutral();
    testOpponentState0CE();
    stepPlayerAnimation();
}

// The timer delays the opponent test. From 3, the first two calls only animate, the third clears
// kByte0CE and begins testing. With a timer of 0 the test runs from the first call and kByte0CE is
// left alone.
void animateToNeutralWithTimedCancel() {
    if (animationEnded())
        return returnToNeutral();
    const u8 timer = self8(F::kScriptTimer);
    if (timer != 0) {
        setSelf8(F::kScriptTimer, timer - 1);
        if (timer != 1)
            return stepPlayerAnimation();
        setSelf8(F::kByte0CE, 0);
    }
    testOpponentState0CE();
    stepPlayerAnimation();
}

void animateToNeutralTagOpponent() {
    if (animationEnded()) {
        tagOpponentAsThrown();
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

void animateThenEnterState04() {
    if (animationEnded())
        return enterPlayerState04();
    stepPlayerAnimation();
}

void animateThenPlainNeutral() {
    if (animationEnded()) {
        // Writes the whole routine long in one go in place of returnToNeutral, then starts
        // animation 0.
        setSelf32(F::kRoutine, 0x00000002);
        return startSet0(0);
    }
    stepPlayerAnimation();
}

// The slot 28-31 code's own entries of the two endings above.
void finishMoveToNeutral() {
    endAnimationToNeutral();
}
void stepUntilEndThenState04() {
    animateThenEnterState04();
}

void stepAnimationOnly() {
    stepPlayerAnimation();
}

// --- starts and steps ---

void startCrouchNormal() {
    advancePhase();
    setSelf8(F::kCounterHittable, 1);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    endHold();
    const u8 strength = self8(F::kStrength);
    addGaugeOf(strength / 2);
    // Three frames by strength, then three more for button group 2: strength 4 in that group gives
    // 12 + 2 + 3 = 17.
    u32 frame = kCrouchNormalFrame + strength / 2;
    if (self8(F::kButtonGroup) == 2)
        frame += kGroupBFrameStep;
    gCpu.D0 = frame;
    loadPlayerFrameForCharacter();
}

void startThrowAnimation2D() {
    advancePhase();
    addGaugeOf(3);
    startSet1(kThrowAnimation);
}

void startButton15Move() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    // Only a move that is not a gauge attack uses up one permission.
    if (self8(F::kGaugeAttack) == 0)
        setSelf8(F::kSetupPermission, self8(F::kSetupPermission) - 1);
    setSelf8(F::kCounterHittable, 0);
    setSelf8(F::kCrouchPosture, 0);
    // Bit 1 of the start direction picks the second animation.
    startSet1((self8(F::kStartDirection) & 2) != 0 ? kButton15DownAnimation : kButton15Animation);
}

void startGaugeModeActivation() {
    advancePhase();
    startTimer2A0();
    addMatchScoreByStrength();
    startSet0(self8(F::kAirborne) != 0 ? kGaugeModeAirAnimation : kGaugeModeAnimation);
}

// The phase before must leave a timer above zero, since the count goes down before the test and 0
// would wrap to 255. From 30, the first 29 calls animate and the 30th starts the mode.
void finishGaugeModeActivation() {
    const u8 timer = static_cast<u8>(self8(F::kScriptTimer) - 1);
    setSelf8(F::kScriptTimer, timer);
    if (timer != 0)
        return stepPlayerAnimation();
    // An airborne player gets an explicit routine value before the mode starts; on the ground the
    // routine is left as it is.
    if (self8(F::kAirborne) != 0)
        setSelf32(F::kRoutine, 0x02060002);
    startGaugeMode();
}

// Steps first, so a cue on the frame just loaded counts in the same call.
void advanceOnCue() {
    stepPlayerAnimation();
    if (self8(F::kFrameCue) != 0)
        advancePhase();
}

// Waits for the cue to clear and tests it before the step, so a clear cue loaded by this step is
// acted on in the next call. c5TakeOff waits for the opposite, a set cue, and tests after the
// step.
void waitFrameEventThenAirborne() {
    if (self8(F::kFrameCue) == 0) {
        advancePhase();
        setSelf8(F::kAirborne, 1);
    }
    stepPlayerAnimation();
}

void c5TakeOff() {
    stepPlayerAnimation();
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        setSelf8(F::kAirborne, 1);
    }
}

void countDown3BThenStep() {
    countDownToNextPhase();
    stepPlayerAnimation();
}

// Counts before testing: 1 advances at once, while 0 wraps to 255 and would take 256 calls.
void countDownToNextPhase() {
    const u8 timer = static_cast<u8>(self8(F::kScriptTimer) - 1);
    setSelf8(F::kScriptTimer, timer);
    if (timer == 0)
        advancePhase();
}

// The phase advance makes the spawn happen once even though the cue is not cleared. The animation
// goes on either way.
void spawnEffect7OnEvent() {
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        setSelf8(F::kExclusiveRun, self8(F::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = 0;
        gCpu.D1 = 0x5C;
        callKeepingPlayer(&spawnEffect7ByStrength);
    }
    stepPlayerAnimation();
}

void advanceAndSpawnEffect5() {
    advancePhase();
    spawnEffect5ForCharacter();
}

void spawnEffect5Behind() {
    const BoardAddress player = gCpu.A6;
    // Cleared first so that an old answer cannot pass for a new object; A4 is used only when the
    // spawn sets the flag.
    gCpu.flagResult = 0;
    spawnEffect5Preset15();
    gCpu.A6 = player;
    if (gCpu.flagResult == 0)
        return;
    // Forward is positive x when the facing is set, so behind the player is +32 for facing 0 and
    // -32 otherwise.
    const s16 away = self8(F::kFacing) == 0 ? kBehindDistance : static_cast<s16>(-kBehindDistance);
    write16(gCpu.A4 + ObjectHeader::kX, static_cast<u16>(read16(gCpu.A4 + ObjectHeader::kX) + away));
}

void advanceAddGaugeStartAnimation0() {
    advancePhase();
    addGaugeOf(1);
    startSet1(0);
}

void endAnimationClearActive() {
    if (animationEnded()) {
        setSelf8(F::kByte0CE, 0);
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

void endAttackToCrouch() {
    if (animationEnded()) {
        tagOpponentAsThrown();
        return enterPlayerState04();
    }
    stepPlayerAnimation();
}

// Here the step comes first, so take-off happens in the same call that loads a frame with a clear
// cue.
void stepThenAirborneOnCueClear() {
    stepPlayerAnimation();
    if (self8(F::kFrameCue) == 0) {
        advancePhase();
        setSelf8(F::kAirborne, 1);
    }
}

void stepSpawnEffect5OnCue() {
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        callKeepingPlayer(&spawnEffect5ForCharacter);
    }
    stepPlayerAnimation();
}

void advanceRoundOverPose120() {
    advancePosePhase();
    setSelf8(F::kScriptTimer, 120);
    startSet0(byteAt(WorkRamGlobals::kRoundDrawn) != 0 ? kRoundOverDrawAnimation : kRoundOverAnimation);
}

// Both globals must be zero for the pose to advance, but the animation keeps playing while it
// waits.
void advanceActionUnlessFrozen() {
    if (byteAt(WorkRamGlobals::kEntryBlocked) == 0 && byteAt(WorkRamGlobals::kPoseHoldFC) == 0)
        advancePosePhase();
    stepPlayerAnimation();
}

void airAttackStartB() {
    setSelf8(F::kSubState, 6);
    setSelf8(F::kStance, 4);
    setSelf8(F::kCounterHittable, 1);
    // Has to run before the strength is read for the gauge and the frame.
    readButtonStrength();
    const u8 strength = self8(F::kStrength);
    addGaugeOf(strength / 2);
    // Move direction picks the row, button group and strength the frame in it: a nonzero
    // direction, group 2 and strength 2 give 0x18 + 3 + 1 = 0x1C.
    u32 frame = self8(F::kMoveDirection) != 0 ? kAirNormalFrameB : kAirNormalFrame;
    if (self8(F::kButtonGroup) == 2)
        frame += kGroupBFrameStep;
    gCpu.D0 = frame + strength / 2;
    loadPlayerFrameForCharacter();
}

// Walks by a world speed until the two are at most 80 pixels apart, on either side, then places
// the player at exactly 80. Facing an opponent at 300 with the facing set, the player ends at 220.
void pairedPoseWalk() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    const BoardAddress opponent = selfOpponent();
    const s16 opponentX = static_cast<s16>(read16(opponent + F::kX));
    const s16 gap = static_cast<s16>(opponentX - static_cast<s16>(self16(F::kX)));
    if (gap > kPairedPoseGap || gap < -kPairedPoseGap)
        return;
    const s16 x = self8(F::kFacing) != 0 ? opponentX - kPairedPoseGap : opponentX + kPairedPoseGap;
    setSelf16(F::kX, static_cast<u16>(x));
    // Clears the other half of the 16.16 position, so no fraction is left to spoil the exact gap.
    setSelf16(F::kPosX, 0);
    advancePhase();
    startSet0(kPairedPoseAnimation);
    // Both animations start in the same call, and pairedPoseCountdown steps them together, which
    // keeps the pair in time.
    gCpu.D0 = kPairedPoseOpponentAnimation;
    gCpu.D1 = 0;
    startOpponentAnimation();
}

void pairedPoseCountdown() {
    tickTimer3B();
    stepPlayerAnimation();
    stepOpponentAnimation();
}

void advanceSpawnEffect5AndStep() {
    // The advance must come before endAnimationToNeutral, which may replace the state altogether.
    advancePhase();
    callKeepingPlayer(&spawnEffect5ForCharacter);
    endAnimationToNeutral();
}

// The slide ends once the integer part of vx is negative; until then the player rises while the
// frame event B is clear and moves forward by its facing.
void airSlideStep() {
    // Written again on each call of the slide, so the delay cannot run out while it lasts.
    setSelf8(F::kHitTestDelay, 2);
    if (static_cast<s32>(self32(F::kVelX)) < 0) { // the sign of its integer part
        advancePhase();
    } else {
        if (self8(F::kFrameCue) == 0) {
            setSelf8(F::kAirborne, 1);
            setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
            setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
        }
        const u32 vx = self32(F::kVelX);
        setSelf32(F::kPosX, self32(F::kPosX) + (self8(F::kFacing) == 0 ? 0u - vx : vx));
        setSelf32(F::kVelX, vx + self32(F::kAccelX));
    }
    stepPlayerAnimation();
}

// Speed changes after the move, and its sign alone ends the phase; there is no floor test here.
void riseUntilFalling() {
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    if (static_cast<s32>(self32(F::kVelY)) < 0)
        advancePhase();
    stepPlayerAnimation();
}

void throwImpact94OnEvent() {
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        gCpu.D0 = kThrowImpactAttack;
        callKeepingPlayer(&applyThrowImpact);
    }
    stepPlayerAnimation();
}

void slot25AnimateThenStand() {
    if (animationEnded()) {
        setSelf32(F::kRoutine, 0x00000002);
        setSelf8(F::kPaletteEffect, 0);
        return startSet0(0);
    }
    stepPlayerAnimation();
}

// A crouching player goes straight to sub-phase 4 with animation 1; a standing one moves on by one
// sub-phase with animation 0.
void slot27StartIdleByHold() {
    if (self8(F::kCrouchPosture) != 0) {
        setSelf8(F::kStandingSubPhase, 4);
        return startSet0(1);
    }
    setSelf8(F::kStandingSubPhase, static_cast<u8>(self8(F::kStandingSubPhase) + 2));
    startSet0(0);
}

// --- motion ---

void slideUntilStoppedB() {
    moveForwardX();
    // This slide runs on a negative forward speed and ends when it reaches zero or more, the
    // reverse of airSlideStep.
    if (static_cast<s32>(self32(F::kVelX)) >= 0) {
        advancePhase();
        // A negative cue holds the animation during the slide. Clearing it here lets the step
        // below run in the same call.
        setSelf8(F::kFrameCue, 0);
    }
    if (static_cast<s8>(self8(F::kFrameCue)) >= 0)
        stepPlayerAnimation();
}

// Adds the x speed as it is, without the facing; moveForwardXYB is the version that turns it.
void moveXYWorldB() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
}

void moveForwardXYB() {
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    // The old speed is kept so that the position moves by it before the acceleration is added.
    // Subtracting from 0u negates it with well-defined wrapping.
    const u32 vx = self32(F::kVelX);
    setSelf32(F::kPosX, self32(F::kPosX) + (self8(F::kFacing) == 0 ? 0u - vx : vx));
    setSelf32(F::kVelX, vx + self32(F::kAccelX));
}

// --- presentation poses ---

void startWaitPose60() {
    advancePhase();
    setSelf8(F::kScriptTimer, 60);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    startSet0(0);
}

void startPoseFacingOpponent() {
    advancePosePhase();
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    startSet0(0);
}

// Tests the timer as it was before the count, so 60 takes 61 calls to finish and leaves 0xFF in
// the timer.
void poseCountdownToDone() {
    const u8 timer = self8(F::kScriptTimer);
    setSelf8(F::kScriptTimer, timer - 1);
    if (timer == 0) {
        advancePhase();
        setPresentationDone();
    }
    stepPlayerAnimation();
}

// Reports through the flags. A timer already at 0 does nothing and answers 0; above 1 it answers
// what is left. On the step from 1 to 0 it sets the side's done bit and answers with that bit's
// earlier value, so a first finish also gives 0.
void tickTimer3B() {
    const u8 timer = self8(F::kScriptTimer);
    if (timer == 0) {
        gCpu.flagResult = 0;
        gCpu.flagCarry = 0;
        return;
    }
    setSelf8(F::kScriptTimer, timer - 1);
    gCpu.flagCarry = 0;
    if (timer != 1) {
        gCpu.flagResult = timer - 1;
        return;
    }
    const u8 side = self8(F::kSideIndex);
    // Only the low byte of D0 takes the side; the upper bytes are kept.
    gCpu.D0 = (gCpu.D0 & 0xFFFFFF00u) | side;
    const u8 bit = static_cast<u8>(1u << (side & 7));
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    const u8 before = read8(done);
    write8(done, before | bit);
    gCpu.flagResult = before & bit;
}

// --- command step-state clears ---

void clearCommandStepStatesShort() {
    // Covers 40 bytes of the first block. The other versions differ in that length: 96 bytes for
    // the long one, 56 for clearCommandStepStates and 72 for clearCommandStatesB, which also
    // leaves D0 and D1 alone.
    clearStepStates(10);
    gCpu.D0 = 0;
    gCpu.D1 = 0;
}

void clearCommandStepStatesLong() {
    clearStepStates(24);
    gCpu.D0 = 0;
    gCpu.D1 = 0;
}

void clearCommandStepStates() {
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    clearStepStates(14);
}

void clearCommandStatesB() {
    clearStepStates(18);
}

void clearCommandStatesC() {
    // The first six bytes of each 8-byte state (its step, timers and counter), whole at +0x198.
    for (const u32 at : {0x00u, 0x08u, 0x10u, 0x28u, 0x30u, 0x38u, 0x40u})
        for (u32 i = 0; i < 6; ++i)
            setSelf8(F::kCommandStates + at + i, 0);
    // Fills the gap in the offset list, 0x18 to 0x27, with no byte spared. In the listed states
    // the last two bytes keep their values, and the second block is not touched.
    clearLongs(F::kCommandStates + 0x18, 4);
    gCpu.D0 = 0;
}

} // namespace board
