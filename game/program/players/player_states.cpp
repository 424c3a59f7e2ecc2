/*
 * Runs a player's states as three nested jumps: dispatchPlayerMode goes by kMode, runNormalMode
 * (mode 0) by kAction, and each action by kSubState. A handler makes its checks in order of
 * priority, and the first that succeeds writes a new state, starts an animation and ends the
 * handler. The tests answer in gCpu.D0, which asks() reads. Human players are steered by their
 * input words, CPU players mostly by thinkCpuOpponent before the action runs. The table values go
 * up in twos, so sub-state 4 is the third row.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/character_services.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

constexpr u8 kLandingMoveSlot = 14; // the one character whose jump may land in a move

using F = PlayerField;

// --- small tests the states share ---
bool timeOver() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0;
}
bool roundBlocked() {
    return byteAt(WorkRamGlobals::kFightInactive) != 0 || byteAt(WorkRamGlobals::kTimeOver) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
bool facingDiffers() {
    return self8(F::kFacing) != self8(F::kSavedFacing);
}
// Bit 7 is the end mark: 0x80 to 0xFF count as ended, 0 to 0x7F as still running.
bool animationEnded() {
    return signExtendByte(self8(F::kAnimationEnded)) < 0;
}
bool downHeld() {
    return (self16(F::kDirectionInput) & 4) != 0;
}
u32 directionNibble() {
    return self16(F::kDirectionInput) & 0xF;
}
// The nibble must be exactly 1 or 2, so a diagonal such as 5 or 9 does not start a walk.
bool walkNibble() {
    return directionNibble() == 1 || directionNibble() == 2;
}
// Reads the whole of D0, not flagResult, so it suits just those routines that answer there. The
// test also overwrites D0 for the caller.
bool asks(Routine test) {
    test();
    return gCpu.D0 != 0;
}
void setSubState(u32 value) {
    setSelf8(F::kSubState, value);
}
void adoptSavedFacing() {
    setSelf8(F::kFacing, self8(F::kSavedFacing));
}
void postAction() {
    keepOnScreen();
}
// An airborne opponent does not count, whatever its crouch bytes hold.
bool opponentOnFloorCrouching(BoardAddress o) {
    return read8(o + F::kAirborne) == 0 &&
           (read8(o + F::kOpponentCrouchHint) != 0 || read8(o + F::kCrouchPosture) != 0);
}

// Time over and the won fight come first in every idle-like state.
bool roundEndTaken() {
    // True means the state has already been replaced, so the caller must return at once; going on
    // would step or overwrite the new state.
    if (timeOver()) {
        enterRoundEndPose();
        return true;
    }
    if (asks(&fightStateAllowsAction)) {
        enterVictoryMode();
        return true;
    }
    return false;
}

// The human's throw, attack and (when asked) jump, in that order.
bool throwAttackOrJumpTaken(bool jump) {
    // The throw goes first because its button pairs are also plain presses: 0x03 passes
    // anyButtonPressed too, and would start an attack if that were asked earlier.
    if (asks(&testThrowInput)) {
        enterThrowMode();
        return true;
    }
    if (asks(&anyButtonPressed)) {
        startNormalAttack();
        return true;
    }
    if (jump && asks(&testJumpInput)) {
        startJump();
        return true;
    }
    return false;
}

bool guardTaken() {
    if (asks(&testProximityGuard)) {
        enterGuard();
        return true;
    }
    return false;
}

// --- idle (action 0) ---
void stepIdleAnimation() {
    // Slot 6's cue byte asks for its effect; the effect family clears it when it spawns one.
    if (selfSlot() == 6 && self8(F::kFrameCue) != 0)
        setSelf8(F::kFrameCue, 0);
    stepPlayerAnimation();
}

void standIdle() {
    setSelf8(F::kCrouchPosture, 0);
    if (roundEndTaken())
        return;
    // testRoundOverPose has set the state and started its animation when it says yes, so one step
    // is all that is left to do.
    if (asks(&testRoundOverPose) || byteAt(WorkRamGlobals::kFightInactive) != 0)
        return stepPlayerAnimation();
    // A changed side leads to enterRoundEnd, which starts the turn when the fight is still on.
    if (facingDiffers())
        return enterRoundEnd();
    // A CPU player just animates from here on; its moves are chosen before the action table runs.
    if (selfIsCpu())
        return stepPlayerAnimation();
    if (throwAttackOrJumpTaken(false))
        return;
    // Down is tested before the jump, so holding both crouches.
    if (downHeld())
        return enterCrouchDown();
    if (asks(&testJumpInput))
        return startJump();
    if (guardTaken())
        return;
    if (walkNibble())
        return startWalk();
    stepPlayerAnimation();
}

void crouchIdle() {
    setSelf8(F::kCrouchPosture, 1);
    if (roundEndTaken())
        return;
    if (asks(&testRoundOverPose))
        return stepIdleAnimation();
    if (facingDiffers())
        return enterRoundEnd();
    if (selfIsCpu())
        return stepIdleAnimation();
    if (throwAttackOrJumpTaken(false))
        return;
    // There is no jump test here: letting go of down starts standing up, and standingUp accepts
    // the jump.
    if (!downHeld())
        return enterStandUp();
    if (guardTaken())
        return;
    stepIdleAnimation();
}

void enterIdle() {
    setSubState(2);
    setSelf8(F::kByte124, 0);
    // A CPU player that was crouching goes on at crouchIdle (sub-state 4) with animation 1;
    // everyone else goes on at standIdle.
    if (selfIsCpu() && self8(F::kCrouchPosture) != 0) {
        setSubState(4);
        startTable0Animation(1);
    } else {
        startTable0Animation(!selfIsCpu() && selfSlot() == 10 ? 0x30 : 0);
    }
    // Running a standing step at once lets input act on the frame of entry.
    standIdle();
}

constexpr Routine kIdleRows[] = {&enterIdle, &standIdle, &crouchIdle, &stepIdleAnimation};
constexpr RoutineTable kIdleTable{kIdleRows, "idle sub-states"};

// --- crouching down and standing up (action 2) ---
void crouchStart() {
    setSubState(2);
    // A human's running animation is left alone: standingUp comes here having started 7 plus the
    // cue, and starting 7 again would lose that place.
    if (selfIsCpu())
        startTable0Animation(7);
}

void crouchGoingDown() {
    if (roundEndTaken())
        return;
    if (!selfIsCpu() && (throwAttackOrJumpTaken(true) || guardTaken()))
        return;
    // A CPU player counts as holding down until the crouch is complete.
    if (selfIsCpu() || downHeld()) {
        if (facingDiffers())
            return enterRoundEnd();
        if (animationEnded())
            return enterPlayerState04();
        return stepPlayerAnimation();
    }
    if (walkNibble())
        return startWalk();
    // Turns back half-way: cue 1 goes on with animation 5 instead of 4, so the rise begins at the
    // height reached. standUpStart then moves to sub-state 6 without restarting it.
    setSubState(4);
    startTable0Animation(self8(F::kFrameCue) + 4u);
}

void standUpStart() {
    setSubState(6);
    if (selfIsCpu())
        startTable0Animation(4);
}

void standingUp() {
    if (roundEndTaken())
        return;
    if (!selfIsCpu()) {
        if (throwAttackOrJumpTaken(true) || guardTaken())
            return;
        // The mirror of the turn-back in crouchGoingDown: cue 2 goes on with animation 9.
        if (downHeld()) {
            setSubState(0);
            return startTable0Animation(self8(F::kFrameCue) + 7u);
        }
    }
    if (facingDiffers())
        return enterRoundEnd();
    if (animationEnded())
        return returnToNeutral();
    stepPlayerAnimation();
}

constexpr Routine kCrouchRows[] = {&crouchStart, &crouchGoingDown, &standUpStart, &standingUp};
constexpr RoutineTable kCrouchTable{kCrouchRows, "crouch sub-states"};

// --- walking (action 4) ---
void setWalkSpeedToward(u32 moveDirection) {
    setSelf8(F::kMoveDirection, moveDirection);
    // Each slot has two longs, the first for direction 0 and the second for any other: slot 3 with
    // direction 1 reads at 3 * 8 + 4 = 28. A nonzero facing negates the speed, so the table holds
    // it for facing 0.
    u32 speed = read32(self32(F::kWalkSpeedTable) + selfSlot() * 8u + (moveDirection != 0 ? 4 : 0));
    if (self8(F::kFacing) != 0)
        speed = 0u - speed;
    setSelf32(F::kVelX, speed);
}

void walkOneFrame() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    stepPlayerAnimation();
}

void walkWalking();

void walkStart() {
    setSubState(2);
    setSelf8(F::kCrouchPosture, 0);
    // Must come before walkWalking below: for a CPU player a differing facing calls walkStart
    // again, and the two would go on calling each other.
    adoptSavedFacing();
    const u32 direction = self8(F::kMoveDirection) != 0 ? 1 : 0;
    startTable0Animation(direction == 0 ? 2 : 3);
    setWalkSpeedToward(direction);
    walkWalking();
}

void walkWalking() {
    if (roundEndTaken())
        return;
    if (asks(&testRoundOverPose))
        return stepPlayerAnimation();
    if (selfIsCpu()) {
        // A CPU player changes direction when kAiMoveVariant no longer matches the walk, and
        // restarts the walk with it on the same frame.
        if (facingDiffers() || self8(F::kAiMoveVariant) != self8(F::kMoveDirection)) {
            setSelf8(F::kMoveDirection, self8(F::kAiMoveVariant));
            return walkStart();
        }
        return walkOneFrame();
    }
    if (throwAttackOrJumpTaken(true) || guardTaken())
        return;
    if (downHeld())
        return enterCrouchDown();
    // Looser than walkNibble: either bit keeps the walk going, even in a combination that could
    // not have started it.
    if ((directionNibble() & 3) == 0)
        return returnToNeutralAfterSpecial();
    if (facingDiffers())
        return enterRoundEnd();
    // A press the other way turns the walk round.
    const u32 other = self8(F::kMoveDirection) == 0 ? 1 : 2;
    // Direction 0 looks for bit 0 and direction 1 for bit 1, as setWalkVelocity maps them. There
    // is no return after startWalk, so this frame's step already uses the new speed.
    if (directionNibble() & other)
        startWalk();
    walkOneFrame();
}

constexpr Routine kWalkRows[] = {&walkStart, &walkWalking};
constexpr RoutineTable kWalkTable{kWalkRows, "walk sub-states"};

// --- jumping (action 6) ---
bool landedThisStep() {
    // This moves the player as well as testing, so it may run just once a frame. Carry reports the
    // floor; the negative kVelY demands a fall, so a jump still touching the floor on its way up
    // does not land.
    moveAirborneAndTestFloor();
    return gCpu.flagCarry != 0 && static_cast<s32>(self32(F::kVelY)) < 0;
}

void putOnFloor() {
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0);
    setSelf8(F::kAirborne, 0);
}

void landToSubState4() {
    setSubState(4);
    startTable0Animation(0x11);
}

// The landing of the take-off jump, the air guard and the air attack.
void landFromJump() {
    // The floor comes first because testThrowInput reads kAirborne: left set, it would look for an
    // air throw instead of a standing or crouching one.
    putOnFloor();
    clearSelfBytes({F::kCounterHittable, F::kByte328, F::kByte32D});
    requestVoice230();
    if (!selfIsCpu()) {
        // Only slot 14 has a landing move; every other column answers 0.
        if (selfSlot() == kLandingMoveSlot) {
            // The row answers in D0; nonzero means it has taken the landing over, so nothing below
            // may change the state.
            callCharacterRow(CharacterRow::landingMoveRow);
            if (gCpu.D0 != 0)
                return;
        }
        if (asks(&testThrowInput))
            return enterThrowMode();
        if (asks(&anyButtonPressed))
            return startNormalAttack();
        if (guardTaken())
            return;
        if (facingDiffers())
            return enterRoundEnd();
    }
    landToSubState4();
}

// The landing after an air action.
void landFromAirAction() {
    // Stricter than landFromJump: the landing frame offers a human just the guard. Throws and
    // attacks wait for jumpLanding on the next frame.
    putOnFloor();
    clearSelfBytes({F::kCounterHittable, F::kByte32D});
    requestVoice230();
    if (!selfIsCpu() && guardTaken())
        return;
    landToSubState4();
}

void jumpTakeOff() {
    stepPlayerAnimation();
    // Until the crouch before the leap ends, kAirborne stays 0 and the player does not move.
    if (!animationEnded())
        return;
    setSubState(2);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kAirborne, 1);
    setSelf8(F::kHitTestDelay, 0);
    const u8 direction = self8(F::kMoveDirection);
    // In a jump kMoveDirection is 0, 1 or 0xFF, unlike the walk's 0 and 1: they select animations
    // 18, 19 and 20.
    startTable0Animation(direction == 1 ? 19 : direction == 0xFF ? 20 : 18);
}

void runJumpAction() {
    if (landedThisStep())
        return landFromJump();
    if (!selfIsCpu()) {
        if (asks(&testThrowInput))
            return enterThrowMode();
        if (asks(&anyButtonPressed))
            return startAirAttack();
        if (asks(&testProximityGuard))
            return startWallContact();
    } else if (asks(&pickCpuAirMove)) {
        return;
    }
    stepPlayerAnimation();
}

void jumpLanding() {
    if (selfIsCpu()) {
        stepPlayerAnimation();
        if (!animationEnded())
            return;
        clearSelfBytes({F::kAiActivityRunning, F::kAiActivityPhase});
        if (self8(F::kByte2C1) != 0)
            runCpuTopState();
        applyPendingSlotToggle();
        // D0 is the argument of setPlayerNeutral: animation 0 of table 0.
        gCpu.D0 = 0;
        return setPlayerNeutral();
    }
    if (roundEndTaken() || throwAttackOrJumpTaken(false))
        return;
    if (facingDiffers())
        return enterRoundEnd();
    if (guardTaken())
        return;
    if (animationEnded())
        return downHeld() ? enterCrouchDown() : returnToNeutral();
    stepPlayerAnimation();
}

void jumpAfterAirAction() {
    if (landedThisStep())
        return landFromAirAction();
    // Without an active gauge mode the player stays in this sub-state until the floor, so no
    // second air action can start. With it, the end of the animation leads back to runJumpAction.
    if (animationEnded() && self8(F::kGaugeModeActive) != 0) {
        setSubState(2);
        setSelf8(F::kCounterHittable, 0);
    }
    stepPlayerAnimation();
    if (selfSlot() == 11)
        setSelf8(F::kFrameCue, 0);
}

void jumpAirGuard() {
    if (landedThisStep())
        return landFromJump();
    // Both branches settle whether the guard goes on: a CPU player by cpuSeesThreat, a human by
    // testProximityGuard. When it does not, sub-state 2 gives back the normal air choices.
    bool guarding = false;
    if (selfIsCpu()) {
        if (asks(&continueCpuCommandMove))
            return startAirAttack();
        guarding = asks(&cpuSeesThreat);
    } else {
        if (asks(&testThrowInput))
            return enterThrowMode();
        if (asks(&anyButtonPressed))
            return startAirAttack();
        guarding = asks(&testProximityGuard);
        if (guarding && facingDiffers())
            clearSelfBytes({F::kByteD2, F::kByteD3});
    }
    if (!guarding)
        setSubState(2);
    stepPlayerAnimation();
}

void jumpWallKick() {
    stepPlayerAnimation();
    if (!animationEnded())
        return;
    setSubState(2);
    // Facing flips before the vector is read, since the signs of the X values below follow the new
    // facing.
    setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
    // Slots are 64 bytes apart and the wall kick's four longs begin at 0x20, so slot 2 reads at 2
    // * 64 + 0x20 = 160. They are X speed, Y speed, X acceleration and Y acceleration; just the X
    // pair is mirrored.
    const BoardAddress vector = self32(F::kJumpTable) + selfSlot() * 64u + 0x20;
    u32 vx = read32(vector), ax = read32(vector + 8);
    if (self8(F::kFacing) == 1) {
        vx = 0u - vx;
        ax = 0u - ax;
    }
    setSelf32(F::kVelX, vx);
    setSelf32(F::kVelY, read32(vector + 4));
    setSelf32(F::kAccelX, ax);
    setSelf32(F::kAccelY, read32(vector + 12));
    startTable0Animation(0x13);
}

void jumpAfterAirAttack() {
    if (landedThisStep())
        return landFromJump();
    // Unlike jumpAfterAirAction this needs no gauge mode: once the attack's animation ends, the
    // normal air choices return.
    if (animationEnded()) {
        setSubState(2);
        setSelf8(F::kCounterHittable, 0);
    }
    stepPlayerAnimation();
}

void jumpCpuTakeOff() {
    // Sub-state 0 hands over to jumpTakeOff, which waits for animation 0x10 started below.
    // kAiMoveVariant supplies the direction a human gives with the stick.
    setPlayerState(0x00060002);
    adoptSavedFacing();
    setSelf8(F::kByte217, 0);
    setSelf8(F::kMoveDirection, self8(F::kAiMoveVariant));
    setJumpVelocity();
    startTable0Animation(0x10);
}

void jumpDelayedTakeOff() {
    if (landedThisStep())
        return landFromAirAction();
    const u8 timer = self8(F::kScriptTimer);
    // The timer is lowered and then tested on the same frame, so both 1 and 0 end the wait now,
    // while 3 ends it on the third frame. The player keeps falling meanwhile and may land first.
    if (timer != 0)
        setSelf8(F::kScriptTimer, timer - 1);
    if (self8(F::kScriptTimer) == 0) {
        setPlayerState(0x02060002);
        if (self8(F::kEdgeContact) != 0)
            setSelf8(F::kByte270, 0);
        return;
    }
    stepPlayerAnimation();
}

// Sub-states 0 to 16 in steps of two: 8 is the air guard, 10 the wall kick, 16 the delayed
// take-off. The setSubState calls rely on this order.
constexpr Routine kJumpRows[] = {&jumpTakeOff,        &runJumpAction,  &jumpLanding,
                                 &jumpAfterAirAction, &jumpAirGuard,   &jumpWallKick,
                                 &jumpAfterAirAttack, &jumpCpuTakeOff, &jumpDelayedTakeOff};
constexpr RoutineTable kJumpTable{kJumpRows, "jump sub-states"};

// --- turning round (action 8) ---
void turnStanding() {
    if (selfIsCpu())
        return stepThenIdle();
    if (throwAttackOrJumpTaken(true))
        return;
    if (walkNibble())
        return startWalk();
    if (downHeld()) {
        // Pressing down in mid-turn goes on with the crouching turn at the same point: cue 1 gives
        // animation 14. turnCrouching does the reverse with 10 plus the cue.
        setSubState(2);
        return startTable0Animation(self8(F::kFrameCue) + 0x0Du);
    }
    if (guardTaken())
        return;
    if (animationEnded())
        return returnToNeutral();
    // Taking the saved facing on each frame lets the turn follow an opponent who changes sides
    // again.
    adoptSavedFacing();
    stepPlayerAnimation();
}

void turnCrouching() {
    if (selfIsCpu())
        return stepThenIdle();
    if (throwAttackOrJumpTaken(true) || guardTaken())
        return;
    if (downHeld()) {
        if (animationEnded())
            return enterPlayerState04();
        adoptSavedFacing();
        return stepPlayerAnimation();
    }
    setSubState(0);
    startTable0Animation(self8(F::kFrameCue) + 0x0Au);
}

constexpr Routine kTurnRows[] = {&turnStanding, &turnCrouching};
constexpr RoutineTable kTurnTable{kTurnRows, "turn sub-states"};

// --- guard (action 0x0C) ---
void toStandingGuard() {
    setSubState(0);
    setSelf8(F::kCrouchPosture, 0);
    adoptSavedFacing();
    // Animation 22 lies in the standing guard range and 25 in the crouching one, so posture byte
    // and guard code change together. Changing one alone would show a guard that blocks
    // differently.
    startTable0Animation(22);
}

void toCrouchingGuard() {
    setSubState(4);
    setSelf8(F::kCrouchPosture, 1);
    adoptSavedFacing();
    startTable0Animation(25);
}

void keepGuarding() {
    adoptSavedFacing();
    stepPlayerAnimation();
}

// Moves to the ending phase, sub-state 2 or 6, from which guardEnding can still go back to
// guarding.
void guardLetGo(u32 subState, u32 animation) {
    setSubState(subState);
    if (facingDiffers()) {
        clearSelfBytes({F::kByteD2, F::kByteD3});
        adoptSavedFacing();
    }
    startTable0Animation(animation);
}

void guardStanding() {
    if (roundEndTaken())
        return;
    const BoardAddress o = selfOpponent();
    if (selfIsCpu()) {
        if (!asks(&cpuSeesThreat)) {
            gCpu.D0 = 0;
            return setPlayerNeutral();
        }
        // A CPU player copies the opponent's height. kOpponentCrouchHint is enough even against an
        // airborne opponent; kCrouchPosture counts just on the floor.
        if (read8(o + F::kOpponentCrouchHint) != 0 || opponentOnFloorCrouching(o))
            return toCrouchingGuard();
        return stepPlayerAnimation();
    }
    if (throwAttackOrJumpTaken(true))
        return;
    if (!asks(&testProximityGuard))
        return guardLetGo(2, 23);
    // A human's guard height follows the down key and is looked at again on each frame.
    if (downHeld())
        return toCrouchingGuard();
    keepGuarding();
}

void guardEnding(bool crouching) {
    if (!selfIsCpu()) {
        if (throwAttackOrJumpTaken(true))
            return;
        // A threat that comes back while the guard is being lowered raises it again, at the height
        // it had.
        if (asks(&testProximityGuard))
            return crouching ? toCrouchingGuard() : toStandingGuard();
        if (walkNibble())
            return startWalk();
    }
    // The crouching guard ends in the crouch, the standing one in neutral with animation 0.
    if (animationEnded()) {
        if (crouching)
            return enterPlayerState04();
        gCpu.D0 = 0;
        return setPlayerNeutral();
    }
    keepGuarding();
}

void guardStandingEnding() {
    guardEnding(false);
}

void guardCrouching() {
    if (roundEndTaken())
        return;
    const BoardAddress o = selfOpponent();
    if (selfIsCpu()) {
        if (!asks(&cpuSeesThreat))
            return enterPlayerState04();
        if (read8(o + F::kOpponentCrouchHint) != 0 || opponentOnFloorCrouching(o))
            return stepPlayerAnimation();
        return toStandingGuard();
    }
    if (throwAttackOrJumpTaken(true))
        return;
    if (!asks(&testProximityGuard))
        return guardLetGo(6, 26);
    if (!downHeld())
        return toStandingGuard();
    keepGuarding();
}

void guardCrouchingEnding() {
    guardEnding(true);
}

void guardChooser() {
    adoptSavedFacing();
    const BoardAddress o = selfOpponent();
    // The first pose follows the opponent's posture, for humans too. On the next frame
    // guardStanding or guardCrouching corrects a human's by the down key.
    if (opponentOnFloorCrouching(o)) {
        setSubState(4);
        return startTable0Animation(24);
    }
    setSubState(0);
    startTable0Animation(21);
}

void startGuardHitPicture() {
    // The table holds eight standing pictures and then eight crouching ones: crouching with
    // kByte27E at 3 reads byte 11.
    const u32 posture = self8(F::kCrouchPosture) != 0 ? 8 : 0;
    startTable1Animation(
        read8(playersData(PlayersData::kGuardHitPictures) + posture + (self8(F::kByte27E) & 7)));
}

void blockStunStart() {
    setSubState(12);
    // The mask keeps the index within 16 entries; the byte read is the number of frames blockStun
    // holds the player.
    setSelf8(F::kScriptTimer, read8(playersData(PlayersData::kGuardStunTable) + (self8(F::kByte27F) & 15)));
    startGuardHitPicture();
    // Raised after its use, so blocked hits in a row step through the eight pictures and wrap from
    // 7 to 0. blockStun clears it once the animation has ended.
    setSelf8(F::kByte27E, (self8(F::kByte27E) + 1) & 7);
}

void blockStun() {
    if (animationEnded()) {
        setSelf8(F::kByte27E, 0);
        if (selfIsCpu())
            return returnToNeutral();
        if (throwAttackOrJumpTaken(false) || guardTaken())
            return;
        return downHeld() ? enterPlayerState04() : returnToNeutral();
    }
    // While the timer runs, input is ignored, and the animation steps just on frames with a cue; a
    // frame without one is held until the timer is 0.
    if (self8(F::kScriptTimer) != 0) {
        setSelf8(F::kScriptTimer, self8(F::kScriptTimer) - 1);
        if (self8(F::kFrameCue) != 0)
            stepPlayerAnimation();
        return;
    }
    if (selfIsCpu())
        return stepPlayerAnimation();
    // With the timer at 0 the player may already throw, attack or jump before the block animation
    // is over.
    if (throwAttackOrJumpTaken(true))
        return;
    const u8 wanted = downHeld() ? 1 : 0;
    // Compared as yes or no, because kCrouchPosture can also be 2, as startNormalAttack writes it;
    // a plain comparison with 1 would restart the picture.
    if ((self8(F::kCrouchPosture) != 0) != (wanted != 0)) {
        setSelf8(F::kCrouchPosture, wanted);
        return startGuardHitPicture();
    }
    stepPlayerAnimation();
}

// Sub-states 0 to 12 in steps of two: 0 and 4 hold the guard, 2 and 6 lower it, 8 chooses the
// height, 10 starts the block stun and 12 runs it.
constexpr Routine kGuardRows[] = {
    &guardStanding, &guardStandingEnding, &guardCrouching, &guardCrouchingEnding,
    &guardChooser,  &blockStunStart,      &blockStun};
constexpr RoutineTable kGuardTable{kGuardRows, "guard sub-states"};

// --- the action table ---
void runIdleAction() {
    kIdleTable.jump(self8(F::kSubState));
}
void runCrouchAction() {
    kCrouchTable.jump(self8(F::kSubState));
}
void runWalkAction() {
    kWalkTable.jump(self8(F::kSubState));
}
void runJumpStates() {
    kJumpTable.jump(self8(F::kSubState));
}
void runTurnAction() {
    kTurnTable.jump(self8(F::kSubState));
}
void runGuardAction() {
    kGuardTable.jump(self8(F::kSubState));
}

// Actions 0 to 0x10 in steps of two: normal attacks are 0x0A, and the special moves own both 0x0E
// and 0x10.
constexpr Routine kActionRows[] = {&runIdleAction,  &runCrouchAction, &runWalkAction,
                                   &runJumpStates,  &runTurnAction,   &runNormalAttack,
                                   &runGuardAction, &runSpecialMove,  &runSpecialMove};
constexpr RoutineTable kActionTable{kActionRows, "ActionTable"};

// Modes 0 to 0x10 in steps of two: state word 0x0802 reaches runVictoryMode, 0x0A02
// runRoundEndPoseMode and 0x0C02 runPoseScript.
constexpr Routine kPlayerModeRows[] = {&runNormalMode, &runDamageMode,  &runThrowMode,
                                       &runThrownMode, &runVictoryMode, &runRoundEndPoseMode,
                                       &runPoseScript, &runIntroMode,   &runRecoveryMode};
constexpr RoutineTable kPlayerModeTableRows{kPlayerModeRows, "PlayerModeTable"};

// The victory entry shared by enterVictoryMode and enterRoundEnd.
void recordWinOf(BoardAddress record) {
    // kWins already counts this win.
    write8(record + F::kRoundResults + read8(record + F::kWins) - 1, read8(record + F::kFinishKind));
}

// The fight state's win-recording routines, A4 = the player.
void recordWinInFightState0() {
    recordWinOf(gCpu.A4);
}
void recordWinAgainstTwo() {
    if (read8(gCpu.A4 + F::kSideIndex) & 2)
        return recordWinOf(gCpu.A4);
    recordWinOf(playerRecord(2));
    recordWinOf(playerRecord(3));
}
void recordWinInFightState6() {
    recordWinOf((read8(gCpu.A4 + F::kSideIndex) & 2) ? gCpu.A4 : playerRecord(2));
}
// One row for each of the fight states 0, 2, 4 and 6; the middle two share a routine.
constexpr Routine kWinRecordRows[] = {&recordWinInFightState0, &recordWinAgainstTwo, &recordWinAgainstTwo,
                                      &recordWinInFightState6};
constexpr RoutineTable kWinRecordTable{kWinRecordRows, "win-recording routines"};

void recordWinByFightState() {
    kWinRecordTable.jump(fightState());
}

void enterVictory() {
    setSelf16(F::kRoutine, 0x0802);
    // The slots' win poses step from their first phase; the state it comes from may have left its
    // own there, and a pose that skipped its first phase never set its timer nor its done bit.
    setSelf8(F::kAction, 0);
    setSelf8(F::kSubState, 0);
    setSelf8(F::kOutOfCollision, 1);
    // Winning closes a gauge mode that is still draining, without the charge of 72 that
    // enterRoundEndPose makes.
    if (self8(F::kGaugeDrainTimer) != 0)
        clearSelfBytes({F::kGaugeDrainTimer, F::kGaugeModeActive});
    // The win-recording routines take the winner in A4, so it must be set before the jump.
    gCpu.A4 = gCpu.A6;
    recordWinByFightState();
    u8 pose = 0;
    if (!selfIsCpu()) {
        const u8 held = self8(F::kDirectionInput + 1) & 0x77;
        constexpr u8 kOrder[][2] = {{0x01, 2}, {0x02, 4}, {0x04, 6}, {0x10, 8}, {0x20, 10}, {0x40, 12}};
        // Held buttons choose the pose and the first match wins: 0x12 gives 4, because 0x02 stands
        // before 0x10. No button, or a CPU player, leaves 0.
        for (const auto& entry : kOrder) {
            if (held & entry[0]) {
                pose = entry[1];
                break;
            }
        }
    }
    setSelf8(F::kByte2C4, pose);
    adoptSavedFacing();
    startTable0Animation(0);
    chooseMatchupPose();
}

} // namespace

void runNormalMode() {
    // Hit stop freezes the action and the CPU's thinking but still keeps the player on screen. The
    // animation goes on just when kAnimateInHitStop asks for it.
    if (self8(F::kHitStopTimer) != 0) {
        setSelf8(F::kHitStopTimer, self8(F::kHitStopTimer) - 1);
        if (self8(F::kAnimateInHitStop) != 0)
            stepPlayerAnimation();
        if (selfSlot() == 4)
            callCharacterRow(CharacterRow::slotExtraRoutineRow);
        return postAction();
    }
    if (selfIsCpu() && self8(F::kByte249) == 0 && byteAt(WorkRamGlobals::kTimeOver) == 0 &&
        byteAt(WorkRamGlobals::kFightInactive) == 0 && byteAt(WorkRamGlobals::kChallengerInterrupt) == 0) {
        // In this one special move of slots 6 and 15 the CPU is not asked for a decision, so the
        // move runs on as it is.
        const bool inGuardMove = self8(F::kAction) == 0x0E && (selfSlot() == 6 || selfSlot() == 15) &&
                                 self8(F::kSpecialMoveNumber) == 0x0C;
        if (!inGuardMove)
            thinkCpuOpponent();
        // Thinking may have just entered throw mode. The action table belongs to mode 0, so the
        // player is dispatched again and the throw starts on this frame; mode 4 does not lead
        // straight back here.
        if (playerStateWord() == 0x0402)
            return dispatchPlayerMode();
    }
    kActionTable.jump(self8(F::kAction));
    postAction();
}

void dispatchPlayerMode() {
    // Cleared ahead of the mode's routine, so what it reads while the lock is on is an empty
    // gauge.
    if (self8(F::kGaugeLock) != 0)
        setSelf16(F::kGauge, 0);
    kPlayerModeTableRows.jump(self8(F::kMode));
}

void testThrowInput() {
    // The answer starts as no, so each early return below needs no further work.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    if (selfIsCpu() || roundBlocked() || (self16(F::kDirectionInput) & 3) == 0)
        return;
    const u8 b = self8(F::kPressedButtons + 1);
    u32 group = 0;
    // A throw needs two or more buttons of one group and none of the other: 0x05 is group 0 and
    // 0x60 group 2, while 0x13 is refused.
    if (b == 3 || b == 5 || b == 6 || b == 7)
        group = 0;
    else if (b == 0x30 || b == 0x50 || b == 0x60 || b == 0x70)
        group = 2;
    else
        return;
    // One bit per character slot, tested against masks that tell which slots have a throw for this
    // posture and group.
    const u32 slotBit = 1u << (selfSlot() & 31);
    bool exists = false;
    if (self8(F::kAirborne) != 0) {
        // Too close to the floor for an air throw: with the floor at 0x28, a kY of 0x40 is refused
        // and 0x48 accepted.
        if (static_cast<u16>(self16(F::kY) - self16(F::kFloorY)) < 0x20)
            return;
        constexpr u32 kAirGroup0 = 0xF7619FFBu; // slots 0, 1, 3-12, 15, 16, 21, 22, 24-26, 28-31
        constexpr u32 kAirGroup2 = 0xFE4A602Cu; // slots 2, 3, 5, 13, 14, 17, 19, 22, 25-31
        exists = (group == 0 ? kAirGroup0 : kAirGroup2) & slotBit;
        if (exists)
            setSelf8(F::kStance, 4);
    } else if (downHeld()) {
        // Crouching throws exist for slots 16, 24 and 26 with group 0, and for slot 16 alone with
        // group 2.
        exists = group == 0 ? (slotBit & 0x05010000u) != 0 : (slotBit & 0x00010000u) != 0;
        if (exists)
            setSelf8(F::kStance, 2);
    } else {
        constexpr u32 kStandingGroup2 = 0xED4BE9EFu; // slots 0-3, 5-8, 11, 13-17, 19, 22, 24, 26, 27, 29-31
        // Standing, group 0 works for each slot; the mask limits just group 2.
        exists = group == 0 || (kStandingGroup2 & slotBit) != 0;
        if (exists)
            setSelf8(F::kStance, 0);
    }
    if (!exists)
        return;
    // Posture in kStance (0 standing, 2 crouching, 4 in the air) and the group are written just
    // when the throw exists, so a refused input leaves both as they were.
    setSelf8(F::kButtonGroup, group);
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

// The whole state long, not the state word alone: the character's throw tables dispatch on the
// sub-state from their first phase, and the state thrown from (a jump's air guard at 8, say)
// would enter them at a phase they do not have.
void enterThrowMode() {
    setPlayerState(0x00000402);
    adoptSavedFacing();
}

void startNormalAttack() {
    setPlayerState(0x000A0002);
    setSelf8(F::kByteD2, 0);
    // The setting answers in flagResult; when its bit is set, kOutOfCollision keeps its value.
    testSetting0Bit7();
    if (gCpu.flagResult == 0)
        setSelf8(F::kOutOfCollision, 0);
    adoptSavedFacing();
    clearPlayerCounters();
    setSelf8(F::kAttackContact, 0);
    // Does nothing for a CPU player, whose strength and group must already be in the record.
    readButtonStrength();
    const u8 stance = downHeld() ? 2 : 0;
    setSelf8(F::kCrouchPosture, stance);
    setSelf8(F::kStance, stance);
    // Runs last, once strength and stance are in the record, so the attack begins on the frame of
    // the press.
    runNormalAttack();
}

void testJumpInput() {
    const bool yes = !roundBlocked() && (self16(F::kDirectionInput) & 8) != 0;
    gCpu.D0 = yes ? 1 : 0;
    gCpu.flagResult = static_cast<s32>(gCpu.D0);
}

void startJump() {
    setPlayerState(0x00060002);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kByteD2, 0);
    // jumpTakeOff clears this delay when the player leaves the floor.
    setSelf8(F::kHitTestDelay, 5);
    setJumpVelocity();
    const u16 input = self16(F::kDirectionInput);
    // Bit 1 is asked first, so with both direction bits set the jump goes the way of 1.
    setSelf8(F::kMoveDirection, (input & 2) ? 1 : (input & 1) ? 0xFF : 0);
    startTable0Animation(0x10);
}

void startWalk() {
    // Enters at sub-state 2 and skips walkStart, since direction, speed and animation are set here
    // from the stick.
    setPlayerState(0x02040002);
    setWalkVelocity();
    startTable0Animation((self16(F::kDirectionInput) & 2) ? 2 : 3);
}

void setWalkVelocity() {
    setWalkSpeedToward((self16(F::kDirectionInput) & 2) ? 0 : 1);
}

void runNormalAttack() {
    // Each counter stops at 0 and is lowered before the character's routine runs, so that routine
    // sees this frame's value.
    for (u32 field : {PlayerField::kCancelWindow, PlayerField::kCancelKeepA, PlayerField::kCancelKeepB})
        if (self8(field) != 0)
            setSelf8(field, self8(field) - 1);
    callCharacterRow(CharacterRow::normalAttackRow);
}

void runSpecialMove() {
    // Cleared on each frame ahead of the move's routine, so a mark from the frame before does not
    // carry over.
    clearSelfBytes({F::kBasicStarted, F::kProjectileCancel});
    callCharacterRow(selfIsCpu() ? CharacterRow::cpuCommandMoveRow : CharacterRow::commandMoveRow);
}

void startAirAttack() {
    setSelf8(F::kByteD2, 0);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kAttackContact, 0);
    clearPlayerCounters();
    // For a CPU player a chosen super goes before a chosen throw, and both before the ordinary air
    // attack.
    if (selfIsCpu() && self8(F::kByte2C5) != 0)
        return startCpuSuper();
    if (selfIsCpu() && self8(F::kByte2C0) != 0)
        return enterThrowMode();
    callCharacterRow(CharacterRow::airAttackRow);
}

void startSuperCounter() {
    // While this byte is set, runNormalMode does not let the CPU choose anything else.
    setSelf8(F::kByte249, 1);
    setSelf8(F::kByte24A, self8(F::kByte24A) - 1);
    setSelf8(F::kByteD2, 0);
    const bool opponentAirborne = read8(selfOpponent() + F::kAirborne) != 0;
    callCharacterRow(opponentAirborne ? CharacterRow::counterMoveRowAir : CharacterRow::counterMoveRowGround);
}

void enterPlayerState0604() {
    applyPendingSlotToggle();
    // Action 6 at sub-state 4 is jumpLanding. The state is written before the tests below, so a
    // throw, attack or guard started there replaces it.
    setPlayerState(0x04060002);
    resetPlayerMoveState();
    requestVoice230();
    if (!selfIsCpu()) {
        if (asks(&testThrowInput))
            return enterThrowMode();
        if (self8(F::kPressedButtons + 1) & 0x77)
            return startNormalAttack();
        if (guardTaken())
            return;
    }
    if (facingDiffers())
        return enterRoundEnd();
    startTable0Animation(0x11);
}

void endHold() {
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kAttackContact, 0);
    clearPlayerCounters();
}

void enterDefeatMode() {
    // State word 0x0C02 is the mark of a beaten player: fightStateAllowsAction looks for it in the
    // opponents' records, so changing it here alone would keep the winner out of the victory mode.
    setSelf16(F::kRoutine, 0x0C02);
    clearSelfBytes({F::kOnceEffectB, F::kOnceEffectA, F::kOnceEffectTriple});
    setSelf8(F::kLyingDown, 1);
    if (read8(selfOpponent() + F::kFinishKind) < 8)
        awardComboScore();
    // With the round still open in a fight state other than 0, others fight on, so the beaten
    // player is marked as excluded from the camera.
    if (byteAt(WorkRamGlobals::kRoundOver) == 0) {
        setSelf8(F::kComboCount, 0);
        if (fightState() != 0) {
            setSelf8(F::kCameraExcluded, 1);
            setSelf8(F::kByte2AF, 1);
            setSelf8(F::kCameraHold, 0);
        }
    }
    gCpu.A0 = self32(F::kAnimationTable2);
    gCpu.D0 = 0x1B;
    startPlayerAnimationByIndex();
}

void enterVictoryMode() {
    enterVictory();
}

void fightStateAllowsAction() {
    // The two records each fight state names, for a main record (0 or 1) and for records 2 and 3;
    // fight state 0 names the other main record (-1).
    struct Named {
        s8 a0, a1;
    };
    // Rows go by half the fight state, columns by bit 1 of the side: state 2 gives a main record 2
    // and 3, and gives records 2 and 3 record 0. A repeated number simply tests one opponent
    // twice.
    constexpr Named kNamed[4][2] = {
        {{-1, -1}, {-1, -1}}, {{2, 3}, {0, 0}}, {{2, 3}, {1, 1}}, {{2, 2}, {0, 1}}};
    const u8 side = self8(F::kSideIndex);
    const Named named = kNamed[fightState() / 2 & 3][(side & 2) ? 1 : 0];
    const u32 other = (side & 1) == 0 ? 1 : 0;
    const BoardAddress a0 = playerRecord(named.a0 < 0 ? other : static_cast<u32>(named.a0));
    const BoardAddress a1 = playerRecord(named.a1 < 0 ? other : static_cast<u32>(named.a1));
    gCpu.A0 = a0;
    gCpu.A1 = a1;
    // Yes means that both named records carry the beaten player's state word, so the caller has
    // won.
    const bool both = read16(a0 + F::kRoutine) == 0x0C02 && read16(a1 + F::kRoutine) == 0x0C02;
    gCpu.D0 = both ? 1 : 0;
    gCpu.flagResult = static_cast<s32>(gCpu.D0);
}

void enterRoundEnd() {
    if (timeOver())
        return enterRoundEndPose();
    if (asks(&fightStateAllowsAction))
        return enterVictory();
    // Past the round checks this is the start of a turn. Taking the facing first stops
    // facingDiffers from sending the player here again. Crouching starts at sub-state 2 with
    // animation 13, standing at 0 with 10.
    adoptSavedFacing();
    if (self8(F::kCrouchPosture) != 0) {
        setPlayerState(0x02080002);
        return startTable0Animation(13);
    }
    setPlayerState(0x00080002);
    startTable0Animation(10);
}

void enterRoundEndPose() {
    if (self8(F::kGaugeDrainTimer) != 0) {
        clearSelfBytes({F::kGaugeDrainTimer, F::kGaugeModeActive});
        // The charge stops at 0: a gauge of 100 becomes 28 and one of 50 becomes 0.
        auto lower = [](BoardAddress record) {
            const u16 gauge = read16(record + F::kGauge);
            write16(record + F::kGauge, gauge < 72 ? 0 : static_cast<u16>(gauge - 72));
        };
        // In fight state 6, side 1 charges record 0 as well as its own.
        if (fightState() == 6 && self8(F::kSideIndex) == 1)
            lower(playerRecord(0));
        lower(gCpu.A6);
    }
    u32 state = 0x00000A02;
    const u8 winners = byteAt(WorkRamGlobals::kRoundResult);
    // The result holds one bit per side: binary 10 means side 1 won. A draw overrides it, and the
    // player then takes mode 0x0A instead of the victory mode 8.
    if (byteAt(WorkRamGlobals::kRoundDrawn) == 0 && (winners >> (self8(F::kPlayerSide) & 7) & 1)) {
        state = 0x00000802;
        setSelf8(F::kFinishKind, 3);
        setSelf8(F::kRoundResults - 1 + self8(F::kWins), 3); // the round just won
    }
    setPlayerState(state);
    setSelf8(F::kGaugeModeActive, 0);
    adoptSavedFacing();
    startTable0Animation(0);
    chooseMatchupPose();
}

void testRoundOverPose() {
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) == 0)
        return;
    // A yes also changes the state: sub-state 6 of idle is stepIdleAnimation, which reads no input
    // and does not ask this test again, so the pose starts once.
    setPlayerState(0x06000002);
    adoptSavedFacing();
    if (selfSlot() == 2)
        setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
    // Vitality chooses the pose: 40 for less than the opponent, 41 for equal, and 35, 37 or 39 by
    // slot for more.
    const u16 mine = self16(F::kVitality), theirs = read16(selfOpponent() + F::kVitality);
    u32 animation = 40;
    if (mine == theirs) {
        animation = 41;
    } else if (mine > theirs) {
        const u8 slot = selfSlot();
        animation = (slot == 13 || slot == 29) ? 39 : (slot == 15 || slot == 22) ? 37 : 35;
        // Undoes the flip made for slot 2 above, so that slot turns away just when it is not
        // ahead.
        adoptSavedFacing();
    }
    startTable0Animation(animation);
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

} // namespace board
