/*
 * Gives the player a controller of its own, with walking, jumping and attacks, while a time limit
 * runs; it is move 0x1C. Phase 4 opens the mode with a freeze, phase 0 plays it and phase 6 closes
 * it. In phase 0 kModeState picks the state and kModeSubPhase the step within it, both counted in
 * twos, so 4 means row 2. State routines ask their tests in order of priority and return once one
 * has changed the state. When kPoweredTime runs out kPoweredEnd is set, and the mode closes where
 * a state next looks at it.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S12 = Slot12Field;
using D12 = Slot12Data;

namespace {

constexpr u8 kModeStanding = 0, kModeCrouching = 2, kModeWalking = 4, kModeJump = 6, kModeTurning = 8,
             kModeAttack = 10, kModeSpecialPose = 14;
constexpr u8 kC12ModeFreezeAll = 0xFF;

u8 modeState() {
    return self8(S12::kModeState);
}
u8 modeSub() {
    return self8(S12::kModeSubPhase);
}
void setMode(u8 state, u8 sub) {
    setSelf8(S12::kModeState, state);
    setSelf8(S12::kModeSubPhase, sub);
}
u8 directions() {
    return self8(S12::kDirectionInput + 1);
}
bool downHeldNow() {
    return (directions() & 4) != 0;
}
bool upHeld() {
    return (directions() & 8) != 0;
}
bool horizontal() {
    return ask(&isDirectionCode1or2);
}
// Masks off 0x08 and also 0x80, which poweredController reads for the special pose. A pressed byte
// of 0x81 counts here as 0x01.
u8 buttons() {
    return self8(S12::kPressedHigh) & 0x77;
}
u8 countdown() {
    return self8(S12::kModeCountdown);
}

// The end of the mode: phase 6 with its own countdown.
void enterModeEnd() {
    setPhase(6);
    setSelf8(S12::kModeCountdown, 60);
    animationSet1(32);
}
// True when the mode ends now: the round's end, a challenger, or the time gone.
bool endConditions() {
    // A true result has already switched to phase 6, so callers must return without setting a
    // state. Flight and turning do not ask this, so a jump is finished before the mode closes.
    if (byteAt(WorkRamGlobals::kTimeOver) == 0 && byteAt(WorkRamGlobals::kChallengerInterrupt) == 0 &&
        byteAt(WorkRamGlobals::kRoundOver) == 0 && self8(S12::kPoweredEnd) == 0)
        return false;
    enterModeEnd();
    return true;
}

// Checks the flag again where a state falls back to idle, so that the turns and the special pose,
// which never ask endConditions, can close the mode as well.
void toStanding() {
    if (self8(S12::kPoweredEnd) != 0)
        return enterModeEnd();
    setPhase(0);
    setMode(kModeStanding, 0);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf8(S12::kCounterHittable, 0);
    setSelf8(S12::kBasicStarted, 0);
    animationSet0(0);
}
void toCrouching() {
    if (self8(S12::kPoweredEnd) != 0)
        return enterModeEnd();
    setPhase(0);
    // Crouching idle is sub-phase 4 of the standing state. State 2 holds just the way down and the
    // way up.
    setMode(kModeStanding, 4);
    setSelf8(S12::kCrouchPosture, 2);
    setSelf8(S12::kCounterHittable, 0);
    setSelf8(S12::kBasicStarted, 0);
    animationSet0(1);
}
void crouchDown() {
    setPhase(0);
    setMode(kModeCrouching, 0);
    setSelf8(S12::kCrouchPosture, 0);
    animationSet0(7);
}
bool turnTaken() {
    if (self8(S12::kFacing) == self8(S12::kSavedFacing))
        return false;
    setPhase(0);
    faceOpponent();
    if (self8(S12::kCrouchPosture) != 0) {
        setMode(kModeTurning, 2);
        animationSet0(13);
    } else {
        setMode(kModeTurning, 0);
        animationSet0(10);
    }
    return true;
}
void startWalk() {
    setMode(kModeWalking, 2);
    const bool back = (directions() & 2) != 0;
    // The speeds are given for a facing other than 1 and negated for 1: with bit 2 held, -3.0
    // becomes 3.0.
    u32 vx = back ? fixed(-3.0) : fixed(2.0);
    setSelf8(S12::kMoveDirection, back ? 0 : 2);
    if (self8(S12::kFacing) == 1)
        vx = 0u - vx;
    setSelf32(S12::kVelX, vx);
    animationSet0(back ? 2 : 3);
}
void startJump() {
    setPhase(0);
    setMode(kModeJump, 0);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf8(S12::kInvulnerableTimer, 0);
    setSelf8(S12::kHitTestDelay, 5);
    const u8 d = directions();
    // Bit 2 wins when both side bits are set. Bit 1 alone gives record 2, which reads longs 8 to
    // 11 and stores 0xFF, from which takeOff chooses animation 20.
    const u32 record = (d & 2) != 0 ? 1 : (d & 1) != 0 ? 2 : 0;
    setSelf8(S12::kMoveDirection, record == 1 ? 1 : record == 2 ? 0xFF : 0);
    constexpr u32 kFields[] = {S12::kVelX, S12::kVelY, S12::kAccelX, S12::kAccelY};
    for (u32 i = 0; i < 4; ++i) {
        u32 v = tableLong(D12::kModeJump, 12, 4 * record + i, "c12ModeJump");
        // Only the longs at 0 and 2 of a record, the X speed and X acceleration, depend on the
        // facing.
        if ((i == 0 || i == 2) && self8(S12::kFacing) == 1)
            v = 0u - v;
        setSelf32(kFields[i], v);
    }
    animationSet0(16);
}
void groundAttack();
// A button: the attack by its strength and group, crouched while down is held.
bool attackTaken() {
    if (buttons() == 0)
        return false;
    setPhase(0);
    setMode(kModeAttack, 0);
    run(&readPressedButtonStrength);
    setSelf8(S12::kStrength, static_cast<u8>(gCpu.D1));
    setSelf8(S12::kButtonGroup, static_cast<u8>(gCpu.D2));
    setSelf8(S12::kStartDirection, directions());
    const u8 stance = downHeldNow() ? 2 : 0;
    setSelf8(S12::kStance, stance);
    setSelf8(S12::kCrouchPosture, stance);
    // Runs the attack in the same call, so the press costs no extra frame. If the mode is ending,
    // groundAttack closes it instead; true is still right, because the caller must not go on
    // either way.
    groundAttack();
    return true;
}

// --- state 0: standing and crouching idle ---

void standingIdle() {
    // The order of the tests is the priority: end, turn, attack, crouch, jump, walk. A test that
    // succeeds has set up the next state itself, so the idle animation steps only when none did.
    setSelf8(S12::kCrouchPosture, 0);
    if (endConditions() || turnTaken() || attackTaken())
        return;
    if (downHeldNow())
        return crouchDown();
    if (upHeld())
        return startJump();
    if (horizontal())
        return startWalk();
    step();
}
void crouchingIdle() {
    setSelf8(S12::kCrouchPosture, 2);
    if (endConditions() || turnTaken() || attackTaken())
        return;
    if (downHeldNow())
        return step();
    setPhase(0);
    setMode(kModeCrouching, 4);
    setSelf8(S12::kCrouchPosture, 0);
    animationSet0(4);
}
void advanceSub() {
    setSelf8(S12::kModeSubPhase, modeSub() + 2);
}
constexpr Routine kStandingRows[] = {&slot27StartIdleByHold, &standingIdle, &crouchingIdle,
                                     &stepAnimationOnly};
constexpr RoutineTable kStandingTable{kStandingRows, "slot 12 powered standing"};

// --- state 2: crouching down and standing up ---

void crouching() {
    if (endConditions() || attackTaken())
        return;
    if (upHeld())
        return startJump();
    if (!downHeldNow()) {
        if (horizontal())
            return startWalk();
        advanceSub();
        // The cue of the way down chooses which stand-up animation starts, so the reversal can
        // join part way: a cue of 2 starts animation 6 instead of 4. standingUp does the same in
        // the other direction, counting from 7.
        return animationSet0(4u + self8(S12::kFrameCue));
    }
    if (turnTaken())
        return;
    if (animationEnded())
        return toCrouching();
    step();
}
void standingUp() {
    if (endConditions() || attackTaken())
        return;
    if (upHeld())
        return startJump();
    if (downHeldNow()) {
        setSelf8(S12::kModeSubPhase, 0);
        return animationSet0(7u + self8(S12::kFrameCue));
    }
    if (turnTaken())
        return;
    if (animationEnded())
        return toStanding();
    step();
}
// Rows 0 and 2 each spend one call on advancing, so the handlers sit at sub-phases 2 and 6.
// Releasing down moves crouching from 2 to 4, and standingUp follows a call later.
constexpr Routine kCrouchRows[] = {&advanceSub, &crouching, &advanceSub, &standingUp};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 12 powered crouching"};

// --- state 4: walking ---

void walking() {
    if (endConditions() || attackTaken())
        return;
    if (upHeld())
        return startJump();
    if (downHeldNow())
        return crouchDown();
    if ((directions() & 3) == 0)
        return toStanding();
    if (turnTaken())
        return;
    if ((directions() & (1u << (self8(S12::kMoveDirection) / 2u))) == 0)
        startWalk();
    setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    step();
}

// --- state 6: the jump ---

bool landedFalling() {
    // Needs a downward speed as well as the height. By height alone, a body just leaving the floor
    // would count as landed.
    return static_cast<s16>(self16(S12::kVertSpeed)) < 0 &&
           static_cast<s16>(self16(S12::kY)) <= static_cast<s16>(self16(S12::kFloorY));
}
void landHere() {
    setSelf16(S12::kY, self16(S12::kFloorY));
    setSelf16(S12::kPosY, 0);
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kCounterHittable, 0);
    run(&requestVoice230);
}
void takeOff() {
    // Nothing cancels the take-off: no input is read until its animation ends. The hit-test delay
    // of 5 from startJump is cleared as the body leaves the ground.
    if (!animationEnded())
        return step();
    advanceSub();
    setSelf8(S12::kCrouchPosture, 0);
    setSelf8(S12::kAirborne, 1);
    setSelf8(S12::kHitTestDelay, 0);
    const u8 d = self8(S12::kMoveDirection);
    animationSet0(d == 1 ? 19 : d == 0xFF ? 20 : 18);
}
void airborneStep() {
    run(&moveAirborneAndTestFloor);
    if (landedFalling()) {
        landHere();
        // An attack or a turn may replace the landing animation. Both are asked after landHere,
        // since they start ground states and need the body on the floor.
        if (attackTaken() || turnTaken())
            return;
        advanceSub();
        return animationSet0(17);
    }
    // Whichever button is pressed, the air attack uses strength 0, group 0 and one animation.
    // Sub-phase 6 reads no buttons, so a jump holds one attack at most.
    if (buttons() != 0) {
        setSelf8(S12::kModeSubPhase, 6);
        setSelf8(S12::kCounterHittable, 1);
        setSelf8(S12::kByteD2, 0);
        setSelf8(S12::kCrouchPosture, 0);
        setSelf8(S12::kAttackContact, 0);
        setSelf8(S12::kStance, 4);
        setSelf8(S12::kStrength, 0);
        setSelf8(S12::kButtonGroup, 0);
        return animationSet1(29);
    }
    step();
}
void landing() {
    if (endConditions() || attackTaken() || turnTaken())
        return;
    if (!animationEnded())
        return step();
    if (downHeldNow())
        return crouchDown();
    toStanding();
}
void airAttack() {
    run(&moveAirborneAndTestFloor);
    if (!landedFalling())
        return step();
    landHere();
    setSelf8(S12::kModeSubPhase, 4);
    animationSet0(17);
}
constexpr Routine kJumpRows[] = {&takeOff, &airborneStep, &landing, &airAttack};
constexpr RoutineTable kJumpTable{kJumpRows, "slot 12 powered jump"};

// --- state 8: turning ---

void standingTurn() {
    if (attackTaken())
        return;
    if (upHeld())
        return startJump();
    if (horizontal())
        return startWalk();
    if (downHeldNow()) {
        // Pressing down during the turn changes to its crouching form, and the cue carries the
        // progress over: a cue of 1 starts animation 14. crouchingTurn switches back the same way,
        // counting from 10.
        advanceSub();
        return animationSet0(13u + self8(S12::kFrameCue));
    }
    if (animationEnded())
        return toStanding();
    faceOpponent();
    step();
}
void crouchingTurn() {
    if (attackTaken())
        return;
    if (upHeld())
        return startJump();
    if (!downHeldNow()) {
        setSelf8(S12::kModeSubPhase, 0);
        return animationSet0(10u + self8(S12::kFrameCue));
    }
    if (animationEnded())
        return toCrouching();
    faceOpponent();
    step();
}
constexpr Routine kTurnRows[] = {&standingTurn, &crouchingTurn};
constexpr RoutineTable kTurnTable{kTurnRows, "slot 12 powered turn"};

// --- state 10: the ground attack ---

u32 groupOffset() {
    return self8(S12::kButtonGroup) != 0 ? 6u : 0u;
}
void attackStart() {
    setSelf8(S12::kModeSubPhase, 4);
    setSelf8(S12::kCounterHittable, 1);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf8(S12::kAttackContact, 0);
    // Keeps strength, stance and group of the attack now starting, for recovery to compare with
    // the next press.
    setSelf8(S12::kModeAttack + 3, strength());
    setSelf8(S12::kModeAttack + 2, self8(S12::kStance));
    setSelf8(S12::kModeAttack + 1, self8(S12::kButtonGroup));
    const u8 d = self8(S12::kStartDirection);
    // A crouched attack begun with a side held lunges first. Sub-phase 2 then replaces the 4 set
    // above, and lunge() supplies the sound, the final animation and the countdown.
    if (self8(S12::kStance) != 0 && (d & 3) != 0) {
        setSelf8(S12::kModeSubPhase, 2);
        setSelf8(S12::kAirborne, 1);
        setSelf32(S12::kVelX, (d & 2) != 0 ? fixed(2.0) : fixed(-2.0));
        setSelf32(S12::kAccelX, 0);
        return animationSet1((d & 2) != 0 ? 18 : 19);
    }
    // Strength counts in twos, so the crouched attack fits in the gap after the standing one:
    // strength 4 with stance 2 gives k = 5, animation 47, and sound entry 5, or 11 for the other
    // button group.
    const u32 k = self8(S12::kStance) / 2u + strength();
    gCpu.D0 = tableByte(D12::kModeAttackSound, 12, k + groupOffset(), "c12ModeAttackSound");
    run(&requestMoveSound);
    animationSet1(42 + k);
    setSelf8(S12::kModeCountdown, 60);
}
void lunge() {
    run(&moveForwardX);
    if (!animationEnded())
        return step();
    advanceSub();
    setSelf8(S12::kModeCountdown, 60);
    setSelf8(S12::kAirborne, 0);
    // A leftward or rightward lunge has its own sound: strength 4 in the second group reads entry
    // 11 for a negative speed and 10 otherwise.
    const u32 back = static_cast<s16>(self16(S12::kVelX + 0)) < 0 ? 1u : 0u;
    gCpu.D0 = tableByte(D12::kModeLungeSound, 12, strength() + groupOffset() + back, "c12ModeLungeSound");
    run(&requestMoveSound);
    animationSet1(43u + strength());
}
void recovery() {
    if (upHeld())
        return startJump();
    const u8 left = static_cast<u8>(countdown() - 1);
    setSelf8(S12::kModeCountdown, left);
    // The signed test lets the count pass through 0, so a countdown of 60 lasts 61 calls.
    if (static_cast<s8>(left) < 0)
        return self8(S12::kStance) != 0 ? toCrouching() : toStanding();
    // A press counts only while the cue is set, so the animation decides when another attack may
    // follow.
    if (self8(S12::kFrameCue) != 0 && buttons() != 0) {
        const u32 before = self32(S12::kModeAttack);
        const u8 keptStrength = strength(), keptGroup = self8(S12::kButtonGroup),
                 keptStance = self8(S12::kStance);
        faceOpponent();
        run(&readPressedButtonStrength);
        setSelf8(S12::kStrength, static_cast<u8>(gCpu.D1));
        setSelf8(S12::kButtonGroup, static_cast<u8>(gCpu.D2));
        setSelf8(S12::kStance, downHeldNow() ? 2 : 0);
        setSelf8(S12::kBasicStarted, 1);
        // Packs the new attack for comparison with the stored one: strength 4, stance 2 and group
        // 0 give 0x0402 in the upper half. A different value restarts at attackStart; an equal one
        // puts the kept fields back, so the same attack does not chain into itself.
        const u32 now = (before & 0xFF) | (static_cast<u32>(self8(S12::kButtonGroup)) << 8) |
                        (static_cast<u32>(self8(S12::kStance)) << 16) | (static_cast<u32>(strength()) << 24);
        if (now != before) {
            setSelf8(S12::kModeSubPhase, 0);
        } else {
            setSelf8(S12::kStrength, keptStrength);
            setSelf8(S12::kButtonGroup, keptGroup);
            setSelf8(S12::kStance, keptStance);
        }
    }
    step();
}
constexpr Routine kAttackRows[] = {&attackStart, &lunge, &recovery};
constexpr RoutineTable kAttackTable{kAttackRows, "slot 12 powered attack"};
void groundAttack() {
    // attackStart clears the posture after this line, so a crouched attack shows posture 2 from
    // its second call on.
    setSelf8(S12::kCrouchPosture, self8(S12::kStance) != 0 ? 2 : 0);
    if (endConditions())
        return;
    kAttackTable.jump(modeSub());
}

// --- state 14: the special pose ---

void specialPoseStart() {
    advanceSub();
    setSelf8(S12::kModeCountdown, 60);
    animationSet1(32);
}
void specialPoseHold() {
    const u8 left = static_cast<u8>(countdown() - 1);
    setSelf8(S12::kModeCountdown, left);
    step();
    if (static_cast<s8>(left) < 0)
        toStanding();
}
constexpr Routine kSpecialPoseRows[] = {&specialPoseStart, &specialPoseHold};
constexpr RoutineTable kSpecialPoseTable{kSpecialPoseRows, "slot 12 powered special pose"};

// Fills state 12 and phase 2, so that the rows after them keep their numbers.
void nothing() {}
void standingState() {
    kStandingTable.jump(modeSub());
}
void crouchState() {
    kCrouchTable.jump(modeSub());
}
void jumpState() {
    kJumpTable.jump(modeSub());
}
void turnState() {
    kTurnTable.jump(modeSub());
}
void specialPoseState() {
    kSpecialPoseTable.jump(modeSub());
}
constexpr Routine kModeRows[] = {&standingState, &crouchState,  &walking, &jumpState,
                                 &turnState,     &groundAttack, &nothing, &specialPoseState};
constexpr RoutineTable kModeTable{kModeRows, "slot 12 powered mode states"};

// --- phase 0: the controller ---

void poweredController() {
    // The flag, not the time, remembers that the mode is over: one call after reaching 0 the word
    // wraps to 0xFFFF and goes on counting.
    const u16 time = static_cast<u16>(self16(S12::kPoweredTime) - 1);
    setSelf16(S12::kPoweredTime, time);
    if (time == 0)
        setSelf8(S12::kPoweredEnd, 0xFF);
    // Can break into a ground state, attacks included, but not into a pose already running.
    // modeState() is read again below, so the pose begins in this same call.
    if ((self8(S12::kPressedHigh) & 0x80) != 0 && !airborne() && modeState() != kModeSpecialPose) {
        setPhase(0);
        setMode(kModeSpecialPose, 0);
        faceOpponent();
    }
    kModeTable.jump(modeState());
}

// --- phase 4: the start, by +0x84 ---

void modeStartBegin() {
    // While the mode starts, kModeState is the step counter of kModeStartTable. It has to be 0 on
    // entry, and modeStartFreeze sets it back to 0 before phase 0 reads it as a state.
    setSelf8(S12::kModeState, 2);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf8(S12::kPoweredEnd, 0);
    setSelf8(S12::kAttackContact, 0);
    setSelf32(S12::kModeAttack, 0);
    setSelf16(S12::kPoweredTime, kC12PoweredFrames);
    animationSet1(26);
}
void modeStartFlash() {
    if (self8(S12::kFrameWord) != 0) {
        setSelf8(S12::kModeState, 4);
        setSelf8(S12::kExclusiveRun, self8(S12::kForceStrong) != 0 ? 1 : kC12ModeFreezeAll);
        setSelf8(S12::kModeCountdown, 60);
        gCpu.D0 = 31;
        gCpu.D1 = 75;
        run(&spawnEffect7ByStrength);
    }
    step();
}
void modeStartFreeze() {
    step();
    // Tested for 0, unlike the signed counts elsewhere, so 60 lasts exactly 60 calls.
    const u8 left = static_cast<u8>(countdown() - 1);
    setSelf8(S12::kModeCountdown, left);
    if (left != 0)
        return;
    setPhase(0);
    setSelf8(S12::kModeState, 0);
    setSelf8(S12::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S12::kInvulnerableTimer, tableByte(D12::kModeFreeze, 4, freezeIndex(), "c12ModeFreeze"));
    setSelf8(S12::kScoredByStrength, 0);
}
constexpr Routine kModeStartRows[] = {&modeStartBegin, &modeStartFlash, &modeStartFreeze};
constexpr RoutineTable kModeStartTable{kModeStartRows, "slot 12 powered mode start"};
void modeStart() {
    kModeStartTable.jump(modeState());
}

// --- phase 6: the end ---

void modeEnd() {
    if (self8(S12::kFrameCue) != 0) {
        const BoardAddress player = gCpu.A6;
        // When no effect object can be had the cue stays set, so the next call tries again.
        // Clearing it on success keeps one cue from making several effects.
        if (ask(&takeEffectObject)) {
            const BoardAddress e = gCpu.A4;
            write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
            write8(e + EffectField::kObjectType, 28);
            write8(e + EffectField::kObjectSubtype, 12);
            write16(e + EffectField::kOwner, wordFromAddress(player));
            write16(e + SharedFlashField::kOffsetX, 7);
            write16(e + SharedFlashField::kOffsetY, 0x52);
            setSelf8(S12::kFrameCue, 0);
        }
    }
    const u8 left = static_cast<u8>(countdown() - 1);
    setSelf8(S12::kModeCountdown, left);
    if (static_cast<s8>(left) < 0)
        return returnToNeutral();
    step();
}

constexpr Routine kPoweredRows[] = {&poweredController, &nothing, &modeStart, &modeEnd};
constexpr RoutineTable kPoweredTable{kPoweredRows, "slot 12 move 0x1C phases"};

} // namespace

// A fresh mode must enter at phase 4. Entering at 0 would skip modeStartBegin, which loads
// kPoweredTime and clears the kPoweredEnd flag of an earlier run.
void c12PoweredMode() {
    dispatchMovePhase(kPoweredTable);
}

} // namespace board
