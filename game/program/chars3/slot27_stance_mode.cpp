/*
 * Runs a timed mode in which the character idles, crouches, walks, jumps and attacks until a timer
 * or the round's end stops it. slot27MoveStanceMode dispatches by phase; the opening loads the
 * timer, then hands over to the loop by setting phase 0. The loop ticks the timer and jumps by
 * kSubMode, with kModeStep counting the steps inside idle, crouch and jump. The entry functions
 * switch sub-mode by writing these bytes and an animation, so the new sub-mode first runs at the
 * next dispatch. Phases, sub-modes and steps count in twos: the value 4 selects a table's third
 * row.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the timed stance mode's opening, its loop and timer, and its movement.
namespace board::slot27::stance_mode {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;

// Values of kSubMode, two per row of kSubModes; 8 selects the empty routine and 10 the attack.
constexpr u8 kIdle = 0, kCrouch = 2, kWalk = 4, kJump = 6;
constexpr u8 kTakeOffMark = 5;
constexpr u8 kDown = 4, kUp = 8;
// Leaves out bits 3 and 7 of the pressed byte, so neither can start an attack.
constexpr u8 kAttackButtons = 0x77;

u8 stepByte() {
    return self8(S27::kModeStep);
}
void setStep(u8 step) {
    setSelf8(S27::kModeStep, step);
}
void setSubMode(u8 mode) {
    setSelf8(S27::kSubMode, mode);
}
u16 raw() {
    return self16(S27::kRawInput);
}
bool downHeld() {
    return (self16(S27::kDirectionInput) & kDown) != 0;
}
bool upHeld() {
    return (self16(S27::kDirectionInput) & kUp) != 0;
}
bool buttonPressed() {
    return (self8(S27::kPressedHigh) & kAttackButtons) != 0;
}
// The raw direction behind the player: the bit numbered by its facing.
bool behindHeld() {
    // Facing 0 tests bit 0 and facing 1 tests bit 1. This mirrors slot27ModeWalkEntry, which sets
    // facing 0 for bit 1 and facing 1 for bit 0 alone.
    return (raw() >> (self8(S27::kFacing) & 1) & 1) != 0;
}
bool pureHorizontal() {
    return ask(&slot27IsPureHorizontal);
}
void leaveToNeutral() {
    faceOpponent();
    returnToNeutral();
}

// --- the opening ---

void openingStart() {
    setSelf8(S27::kSubMode, 2);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    // slot27TickModeTimer sets this flag but does not clear it, so a value left from an earlier
    // run would end the new mode at its first end test.
    setSelf8(S27::kModeOver, 0);
    setSelf8(S27::kAttackContact, 0);
    setSelf8(S27::kChainCounter, 0);
    // Strength 0, 2 or 4 becomes index 0, 1 or 2. Strength 4 thus reads the word at offset 4 of
    // the frame table and plays animation 33.
    setSelf16(S27::kModeTimer,
              read16(chars3Data(D27::kModeFrames +
                                2 * checkedTableIndex(strength() / 2u, 3, "slot 27 mode frames"))));
    animationSet1(31 + strength() / 2u);
}
void openingFlash() {
    // Holds the flash back until the animation reaches a frame with a nonzero kFrameStep; moving
    // kSubMode to 4 keeps it from firing again.
    if (self8(S27::kFrameStep) != 0) {
        setSelf8(S27::kSubMode, 4);
        setSelf8(S27::kFlashRun, self8(S27::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(-30);
        gCpu.D1 = 81;
        run(&spawnEffect7ByStrength);
    }
    step();
}
void openingSettle() {
    // The animation steps before the test, so the hand-over happens on the very frame where
    // kFrameStep returns to zero.
    step();
    if (self8(S27::kFrameStep) != 0)
        return;
    setPhase(0);
    // A 32-bit write: it clears kSubMode and the three bytes after it, so the loop begins in idle.
    setSelf32(S27::kSubMode, 0);
    setSelf8(S27::kFlashRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S27::kSafeFrames,
             read8(chars3Data(D27::kModeSafe + checkedTableIndex(freezeIndex(), 4, "slot 27 mode safe"))));
    setSelf8(S27::kScoredByStrength, 0);
}
constexpr Routine kOpeningRows[] = {&openingStart, &openingFlash, &openingSettle};
constexpr RoutineTable kOpening{kOpeningRows, "slot 27 mode opening"};

// --- idle ---

void idleStanding() {
    setSelf8(S27::kHold, 0);
    // Asked before any input, so a finished mode cannot start a new action from here.
    if (ask(&slot27ModeEndTest))
        return leaveToNeutral();
    if (buttonPressed())
        return slot27ModeAttackEntry();
    // Down and up come before the side, so a diagonal crouches or jumps instead of walking. With
    // both held, down wins here, while walk and goingDown ask for up first.
    if (downHeld())
        return slot27ModeCrouchEntry();
    if (upHeld())
        return slot27ModeJumpEntry();
    if (pureHorizontal())
        return slot27ModeWalkEntry();
    step();
}
void idleCrouching() {
    setSelf8(S27::kHold, 1);
    if (ask(&slot27ModeEndTest))
        return leaveToNeutral();
    // Turning uses up the frame: buttons, standing up and the animation step wait for the next
    // one.
    if (behindHeld()) {
        setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
        return;
    }
    if (buttonPressed())
        return slot27ModeAttackEntry();
    if (!downHeld())
        return slot27ModeStandUpEntry();
    step();
}
// The standing entry starts at step 0, while the crouching entry goes straight to step 4,
// idleCrouching.
constexpr Routine kIdleRows[] = {&slot27StartIdleByHold, &idleStanding, &idleCrouching, &stepAnimationOnly};
constexpr RoutineTable kIdleSteps{kIdleRows, "slot 27 mode idle"};

// --- crouch ---

void goingDown() {
    if (ask(&slot27ModeEndTest))
        return returnToNeutral();
    if (buttonPressed())
        return slot27ModeAttackEntry();
    if (upHeld())
        return slot27ModeJumpEntry();
    if (downHeld()) {
        if (animationEnded())
            return slot27ModeCrouchIdleEntry();
        return step();
    }
    if (pureHorizontal())
        return slot27ModeWalkEntry();
    // Down was released partway. The frame cue picks the matching stand-up animation, so cue 2
    // gives animation 6 and the rise starts from the depth already reached.
    setStep(4);
    animationSet0(4u + self8(S27::kFrameCue));
}
void crouchStart() {
    setStep(2);
    // Runs the next step in the same frame, so input on the first crouching frame is not lost.
    goingDown();
}
void gettingUp() {
    if (ask(&slot27ModeEndTest))
        return returnToNeutral();
    if (buttonPressed())
        return slot27ModeAttackEntry();
    if (upHeld())
        return slot27ModeJumpEntry();
    if (downHeld()) {
        // The reverse of the change in goingDown: cue 1 gives animation 8. Step 0 leads back
        // through crouchStart.
        setStep(0);
        return animationSet0(7u + self8(S27::kFrameCue));
    }
    if (animationEnded())
        return slot27ModeStandIdleEntry();
    step();
}
void standUpStart() {
    setStep(6);
    gettingUp();
}
constexpr Routine kCrouchRows[] = {&crouchStart, &goingDown, &standUpStart, &gettingUp};
constexpr RoutineTable kCrouchSteps{kCrouchRows, "slot 27 mode crouch"};

// --- walk ---

void walk() {
    if (ask(&slot27ModeEndTest))
        return returnToNeutral();
    if (buttonPressed())
        return slot27ModeAttackEntry();
    if (upHeld())
        return slot27ModeJumpEntry();
    if (downHeld())
        return slot27ModeCrouchEntry();
    // Either side bit keeps the walk going, even with other directions in the raw word; starting
    // it from idle needs a pure side.
    if ((raw() & 3) == 0)
        return slot27ModeStandIdleEntry();
    // No return here: the entry turns the player and reloads the speed, and the move below already
    // goes the new way in this frame.
    if (behindHeld())
        slot27ModeWalkEntry();
    run(&moveForwardX);
    step();
}

// --- jump ---

void takeOff() {
    // Neither this step nor the two airborne ones ask slot27ModeEndTest, so a mode that runs out
    // during a jump is left after the player has come down.
    if (!animationEnded())
        return step();
    setStep(2);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kAirborne, 1);
    setSelf8(S27::kTakeOff, 0);
    // The side is read at lift-off, not when up was pressed, so the jump's direction can still
    // change during the take-off animation.
    if ((raw() & 3) == 0) {
        animationSet0(18);
        setSelf8(S27::kJumpDirection, 0);
    } else if (behindHeld()) {
        animationSet0(20);
        setSelf8(S27::kJumpDirection, 0xFF);
    } else {
        animationSet0(19);
        setSelf8(S27::kJumpDirection, 1);
    }
    // Needs kJumpDirection, which the branches above have just stored.
    run(&slot27SetJumpVelocities);
}
// The arc; true on the frame it lands.
bool arcLands() {
    run(&moveForwardX);
    setSelf32(S27::kPosY, self32(S27::kPosY) + self32(S27::kVelY));
    setSelf32(S27::kVelY, self32(S27::kVelY) + self32(S27::kAccelY));
    // A landing needs a negative vertical speed as well as Y at or below the floor, so a player
    // still rising from floor level is not landed at once.
    if (static_cast<s16>(self16(S27::kVertSpeed)) >= 0 ||
        static_cast<s16>(self16(S27::kY)) > static_cast<s16>(self16(S27::kFloorY)))
        return false;
    setSelf16(S27::kY, self16(S27::kFloorY));
    setSelf16(S27::kPosY, 0);
    setSelf8(S27::kAirborne, 0);
    setSelf8(S27::kCounterHittable, 0);
    run(&requestVoice230);
    return true;
}
void landingAnimation() {
    setStep(4);
    animationSet0(17);
}
void flight() {
    if (arcLands()) {
        // A button on the landing frame attacks from the ground and skips the landing animation.
        if (buttonPressed())
            return slot27ModeAttackEntry();
        return landingAnimation();
    }
    if (!buttonPressed())
        return step();
    // Step 6 is jumpAttack, which reads no buttons, so a jump holds one air attack at most.
    setStep(6);
    setSelf8(S27::kCounterHittable, 1);
    setSelf8(S27::kByteD2, 0);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kAttackContact, 0);
    setSelf8(S27::kStrength, 0);
    setSelf8(S27::kButtonGroup, 2);
    setSelf8(S27::kStance, 4);
    animationSet1(0x3A);
}
void landing() {
    if (ask(&slot27ModeEndTest))
        return returnToNeutral();
    if (buttonPressed())
        return slot27ModeAttackEntry();
    if (!animationEnded())
        return step();
    // Reached when the landing animation has run out; a button pressed earlier leaves through the
    // attack entry with kAttackContact untouched.
    setSelf8(S27::kAttackContact, 0);
    if (downHeld())
        return slot27ModeCrouchEntry();
    slot27ModeStandIdleEntry();
}
void jumpAttack() {
    if (arcLands())
        return landingAnimation();
    step();
}
constexpr Routine kJumpRows[] = {&takeOff, &flight, &landing, &jumpAttack};
constexpr RoutineTable kJumpSteps{kJumpRows, "slot 27 mode jump"};

void idle() {
    kIdleSteps.jump(stepByte());
}
void crouch() {
    kCrouchSteps.jump(stepByte());
}
void jump() {
    kJumpSteps.jump(stepByte());
}
void nothing() {}
constexpr Routine kSubModeRows[] = {&idle, &crouch, &walk, &jump, &nothing, &slot27ModeAttack};

} // namespace

// The sub-modes by +0x84, checked: a sub-mode past them (0x0C and on) is bad data.
constexpr RoutineTable kSubModes{kSubModeRows, "slot 27 mode sub-modes"};

void slot27ModeLoop() {
    // Ticked before the jump below, so the sub-mode sees kModeOver on the same frame the time runs
    // out.
    slot27TickModeTimer();
    if (self8(S27::kChainCounter) != 0) {
        // The window counts down while a chain is open. At 1 it reaches 0 and closes the chain
        // this frame; it must not be 0 when a chain opens, since the byte would wrap to 255.
        setSelf8(S27::kChainWindow, static_cast<u8>(self8(S27::kChainWindow) - 1));
        if (self8(S27::kChainWindow) == 0) {
            setSelf8(S27::kChainCounter, 0);
            setSelf8(S27::kAttackContact, 0);
        }
    }
    kSubModes.jump(self8(S27::kSubMode));
}

void slot27ModeOpening() {
    kOpening.jump(self8(S27::kSubMode));
}

} // namespace board::slot27::stance_mode

namespace board::slot27::stance_mode {
namespace {
// Phase 0 is the loop, 2 the grab and 4 the opening, so an entry function that sets phase 0
// returns control to the loop.
constexpr Routine kModeRows[] = {&slot27ModeLoop, &slot27ModeGrab, &slot27ModeOpening};
constexpr RoutineTable kMode{kModeRows, "slot 27 stance mode"};
} // namespace
} // namespace board::slot27::stance_mode

namespace board {

void slot27MoveStanceMode() {
    dispatchMovePhase(slot27::stance_mode::kMode);
}

void slot27TickModeTimer() {
    using S27 = Slot27Field;
    const u16 left = static_cast<u16>(self16(S27::kModeTimer) - 1);
    setSelf16(S27::kModeTimer, left);
    // Tested after the decrement: a timer loaded with 3 raises the flag on the third tick. Later
    // ticks wrap below zero, but the flag stays set.
    if (left == 0)
        setSelf8(S27::kModeOver, 0xFF);
}

// The round over, a challenger, the round's decision or the mode's time run out.
void slot27ModeEndTest() {
    // The result goes through answerTest, so callers read it with ask instead of a return value.
    answerTest(read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
               read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) != 0 ||
               read8(workRamGlobal(WorkRamGlobals::kRoundOver)) != 0 || self8(Slot27Field::kModeOver) != 0);
}

void slot27ModeStandIdleEntry() {
    using namespace slot27::stance_mode;
    // Attacks and landings can end here after the time is up; the mode is then left before any of
    // its idle state is written.
    if (self8(S27::kModeOver) != 0)
        return leaveToNeutral();
    setPhase(0);
    setSubMode(kIdle);
    setStep(0);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kCounterHittable, 0);
    setSelf8(S27::kBasicStarted, 0);
    setSelf8(S27::kChained, 0);
    animationSet0(0);
}

void slot27ModeCrouchIdleEntry() {
    using namespace slot27::stance_mode;
    // A crouching player leaves through enterPlayerState04 instead of returnToNeutral.
    if (self8(S27::kModeOver) != 0) {
        faceOpponent();
        return enterPlayerState04();
    }
    setPhase(0);
    setSubMode(kIdle);
    setStep(4);
    setSelf8(S27::kHold, 1);
    setSelf8(S27::kCounterHittable, 0);
    setSelf8(S27::kBasicStarted, 0);
    setSelf8(S27::kChained, 0);
    animationSet0(1);
}

void slot27ModeCrouchEntry() {
    using namespace slot27::stance_mode;
    setPhase(0);
    setSubMode(kCrouch);
    setStep(0);
    setSelf8(S27::kHold, 0);
    animationSet0(7);
}

void slot27ModeStandUpEntry() {
    using namespace slot27::stance_mode;
    setPhase(0);
    setSubMode(kCrouch);
    // Step 4 is standUpStart, the second half of the crouch table.
    setStep(4);
    setSelf8(S27::kHold, 0);
    animationSet0(4);
}

void slot27ModeJumpEntry() {
    using namespace slot27::stance_mode;
    setPhase(0);
    setSubMode(kJump);
    setStep(0);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kSafeFrames, 0);
    // The mark stays through the take-off animation; takeOff clears it as the player leaves the
    // floor.
    setSelf8(S27::kTakeOff, kTakeOffMark);
    animationSet0(16);
}

void slot27ModeWalkEntry() {
    using namespace slot27::stance_mode;
    setSubMode(kWalk);
    // Bit 1 decides alone: raw 2 gives facing 0 and raw 1 gives facing 1. The speed is unsigned by
    // side because moveForwardX follows the facing.
    setSelf8(S27::kFacing, (raw() & 2) == 0 ? 1 : 0);
    setSelf32(S27::kVelX, fixed(2.75));
    setSelf32(S27::kAccelX, 0);
    animationSet0(2);
}

void slot27IsPureHorizontal() {
    // The whole nibble must match, so 9, a side together with up, is refused, and so is 3, both
    // sides at once.
    const u16 nibble = self16(Slot27Field::kRawInput) & 0x0F;
    answerTest(nibble == 1 || nibble == 2);
}

void slot27SetJumpVelocities() {
    using S27 = Slot27Field;
    using D27 = Slot27Data;
    // The direction byte is signed: 0xFF is -1 and gives row 0, 0 gives row 1, and 1 gives row 2,
    // whose 16 bytes start at offset 32.
    const u32 row = checkedTableIndex(static_cast<u32>(static_cast<s8>(self8(S27::kJumpDirection)) + 1), 3,
                                      "slot 27 mode jumps");
    const u32 at = D27::kModeJumps + 16 * row;
    setSelf32(S27::kVelX, read32(chars3Data(at)));
    setSelf32(S27::kVelY, read32(chars3Data(at + 4)));
    setSelf32(S27::kAccelX, read32(chars3Data(at + 8)));
    setSelf32(S27::kAccelY, read32(chars3Data(at + 12)));
}

} // namespace board
