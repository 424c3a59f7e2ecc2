/*
 * Runs the character's ground attacks, throws, win poses and round-end pose as tables of per-frame
 * steps. Attacks and throws move through their tables by kSubState, and poses by kAction; the win
 * pose's hop borrows kSubState for its own steps. The dispatchers choose a table afresh on each
 * call from stance, button group and strength, so these must not change while a move runs. Frame
 * cues in the animations signal lift-off, impact and turning, and most steps clear a cue once they
 * have used it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S28 = Slot28Field;
using generic::run;

namespace {

constexpr u8 kEndPoseFrames = 120;

// The end pose: 40 of table 0, 49 without the pose flag, 41 after a drawn round.
void endPoseStart() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kEndPoseFrames);
    // The drawn-round test comes last, so animation 41 replaces either variant's choice.
    u32 animation = self8(S28::kPoseVariant) != 0 ? 40 : 49;
    if (read8(workRamGlobal(WorkRamGlobals::kRoundDrawn)) != 0)
        animation = 41;
    generic::animationSet0(animation);
}
constexpr Routine kEndPoseRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &endPoseStart,
                                    &tickTimer3BAndAnimate};
constexpr RoutineTable kEndPoseTable{kEndPoseRows, "slot 28 end pose"};

u8 poseCue() {
    return self8(S28::kFrameCue);
}

// --- the ground attacks ---

constexpr u8 kStrongest = 4;
constexpr s16 kLungeStep = 24;

u32 strengthIndex() {
    // Strength 0, 2 or 4 gives index 0, 1 or 2.
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 28 attack strength");
}
// Every start: the facing, attacking, the hold ended, the strength's gauge; then its frame.
void openAttack(u32 attack) {
    // Advances first, so a caller that needs another step can overwrite the phase after this
    // returns, as the lunge and the slide do.
    advancePhase();
    generic::faceOpponent();
    setSelf8(S28::kCounterHittable, 1);
    run(&endHold);
    generic::gainGauge(static_cast<s32>(generic::strength() / 2u));
    generic::attackFrame(attack);
}
// The far version: a human at level 1 by the back bit of the press, anyone else by the distance.
bool farVersion() {
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S28::kStartDirection) & 1) == 0;
    const u16 limit = read16(chars3Data(Slot28Data::kStandLimit + 2 * strengthIndex()));
    // A distance equal to the limit still gets the near version.
    return self16(S28::kOpponentBoxDistance) > limit;
}
void startStandAttack28() {
    // Near and far versions sit side by side: strength 2 opens attack 2 when near and 3 when far.
    openAttack(generic::strength() + (farVersion() ? 1u : 0u));
}
void startStandKick28() {
    // The strongest kick pressed with direction bit 1 becomes the lunge. Phase 8 is lungeLiftOff
    // in kHeavyKickTable, the table the dispatcher uses for this strength.
    if (generic::strength() == kStrongest && (self8(S28::kStartDirection) & 2) != 0) {
        openAttack(30);
        return generic::setPhase(8);
    }
    openAttack(6u + generic::strength());
}
void startCrouchAttack28() {
    openAttack(12u + generic::strength());
}
void startCrouchKick28() {
    // Strengths 0, 2 and 4 open attacks 15, 17 and 19, between and after the crouching attack's
    // 12, 14 and 16.
    openAttack(15u + generic::strength());
    if (generic::strength() != kStrongest)
        return;
    // The strongest version skips finishBasicAttackFrame at phase 2 and waits in slideSignal. Its
    // speed is loaded now but is first used once slide runs.
    generic::setPhase(4);
    setSelf32(S28::kVelX, generic::fixed(14.0));
    setSelf32(S28::kVelY, 0);
    setSelf32(S28::kAccelX, generic::fixed(-1.0));
    setSelf32(S28::kAccelY, 0);
}
void slideSignal() {
    if (poseCue() != 0)
        advancePhase();
    run(&finishBasicAttackFrame);
}
void slide() {
    run(&moveForwardXYB);
    // The deceleration ends the slide: a speed of exactly 0 still counts as sliding, and a
    // negative one moves on before the player starts to go backwards for long.
    if (static_cast<s32>(self32(S28::kVelX)) < 0)
        advancePhase();
    run(&finishBasicAttackFrame);
}
// Mind the order of the arguments: each axis gives its speed and then its acceleration, X before
// Y.
void kickMotion(double vx, double ax, double vy, double ay) {
    setSelf32(S28::kVelX, generic::fixed(vx));
    setSelf32(S28::kAccelX, generic::fixed(ax));
    setSelf32(S28::kVelY, generic::fixed(vy));
    setSelf32(S28::kAccelY, generic::fixed(ay));
}
void hopLiftOff() {
    stepPlayerAnimation();
    if (poseCue() == 0)
        return;
    advancePhase();
    // Clearing the cue lets the animation run on in hopFlight, which freezes it while a cue is
    // set.
    setSelf8(S28::kFrameCue, 0);
    setSelf8(S28::kAirborne, 1);
    kickMotion(2.0, 0, 6.0, -0.65625);
}
// The kick's landings: on the floor with the voice, the next frame loaded at once.
bool kickLanded() {
    // No speed test here, so the callers must move the player first; at lift-off Y is still on the
    // floor and would count as a landing.
    if (static_cast<s16>(self16(S28::kY)) > static_cast<s16>(self16(S28::kFloorY)))
        return false;
    generic::landOnFloor();
    run(&requestVoice230);
    advancePhase();
    setSelf8(S28::kFrameTimer, 1);
    return true;
}
void hopFlight() {
    run(&moveForwardXYB);
    kickLanded();
    // A cued frame is held in the air until the landing. The shortened timer then takes effect
    // when the next phase steps the animation.
    if (poseCue() == 0)
        stepPlayerAnimation();
}
void lungeLiftOff() {
    stepPlayerAnimation();
    if (poseCue() == 0)
        return;
    advancePhase();
    setSelf8(S28::kFrameCue, 0);
    // The player is shifted 24 pixels by facing at once, before the flight's own speed applies.
    generic::movePixelsByFacing(kLungeStep);
    setSelf8(S28::kAirborne, 1);
    kickMotion(5.0, -0.0625, 2.875, -0.328125);
}
void lungeFlight() {
    run(&moveForwardXYB);
    if (poseCue() == 0)
        stepPlayerAnimation();
    // Steps again on landing, so the landing frame shows in this same frame, even when a cue was
    // holding the animation.
    if (kickLanded())
        stepPlayerAnimation();
}
constexpr Routine kCrouchAttackRows[] = {&startCrouchAttack28, &finishBasicAttackFrame};
constexpr RoutineTable kCrouchAttackTable{kCrouchAttackRows, "slot 28 crouching attack"};
constexpr Routine kCrouchKickRows[] = {&startCrouchKick28, &finishBasicAttackFrame, &slideSignal, &slide,
                                       &stepUntilEndThenState04};
constexpr RoutineTable kCrouchKickTable{kCrouchKickRows, "slot 28 crouching kick"};
constexpr Routine kStandAttackRows[] = {&startStandAttack28, &finishBasicAttackFrame};
constexpr RoutineTable kStandAttackTable{kStandAttackRows, "slot 28 standing attack"};
constexpr Routine kStandKickRows[] = {&startStandKick28, &finishBasicAttackFrame};
constexpr RoutineTable kStandKickTable{kStandKickRows, "slot 28 standing kick"};
// Phases 2 to 6 are the hop and 8 to 12 the lunge, each with its own finishing row.
constexpr Routine kHeavyKickRows[] = {&startStandKick28,    &hopLiftOff,   &hopFlight,
                                      &finishMoveToNeutral, &lungeLiftOff, &lungeFlight,
                                      &finishMoveToNeutral};
constexpr RoutineTable kHeavyKickTable{kHeavyKickRows, "slot 28 heavy standing kick"};

// --- the throws ---

constexpr u8 kGroundThrowAttack = 45, kGroundThrowSpark = 95;
constexpr u8 kAirThrowAttackA = 47, kAirThrowAttackB = 64;

void groundThrowTest() {
    if (!animationEnded())
        return stepPlayerAnimation();
    // One try, when the reaching animation ends: a miss advances to phase 4, the recovery, and a
    // catch jumps to 6.
    if (!generic::askWithD0(&testThrowAllowed, kGroundThrowAttack)) {
        advancePhase();
        return generic::animationSet1(1);
    }
    generic::setPhase(6);
    faceThrowDirection();
    generic::animationSet1(4);
}
void groundThrowImpact() {
    if (poseCue() != 0) {
        advancePhase();
        setSelf8(S28::kFrameCue, 0);
        // A6 is kept here and restored after each call, because applyThrowImpact and the animation
        // step below both need it to be the player.
        const BoardAddress player = gCpu.A6;
        gCpu.D0 = kGroundThrowSpark;
        run(&spawnHitSparkForAttack);
        gCpu.A6 = player;
        gCpu.D0 = kGroundThrowAttack;
        run(&applyThrowImpact);
        gCpu.A6 = player;
    }
    stepPlayerAnimation();
}
void groundThrowRelease() {
    if (animationEnded())
        return returnToNeutral();
    if (poseCue() != 0) {
        // Cleared before the turn so that one cue flips the facing once.
        setSelf8(S28::kFrameCue, 0);
        setSelf8(S28::kFacing, self8(S28::kFacing) ^ 1);
    }
    stepPlayerAnimation();
}
constexpr Routine kGroundThrowRows[] = {&throwStartGauge1, &groundThrowTest, &endAnimationToNeutral,
                                        &groundThrowImpact, &groundThrowRelease};
constexpr RoutineTable kGroundThrowTable{kGroundThrowRows, "slot 28 ground throw"};

u8 airThrowAttack() {
    // The same number serves the reach test and the impact, so the button group must stay
    // unchanged between them.
    return self8(S28::kButtonGroup) == 0 ? kAirThrowAttackA : kAirThrowAttackB;
}
void airThrowStart() {
    advancePhase();
    generic::gainGauge(1);
    // The grab is tested on the move's first frame, without a reaching animation. A miss stays at
    // phase 2 and falls to neutral.
    if (!generic::askWithD0(&testAttackReach, airThrowAttack()))
        return generic::animationSet1(3);
    generic::setPhase(4);
    generic::animationSet1(self8(S28::kButtonGroup) == 0 ? 6 : 5);
}
void airThrowImpact() {
    if (poseCue() != 0) {
        advancePhase();
        const BoardAddress player = gCpu.A6;
        gCpu.D0 = airThrowAttack();
        run(&applyThrowImpact);
        gCpu.A6 = player;
    }
    stepPlayerAnimation();
}
constexpr Routine kAirThrowRows[] = {&airThrowStart, &fallToNeutral, &airThrowImpact, &fallToNeutral};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "slot 28 air throw"};

constexpr u8 kAirborneStance = 4;

// --- the win pose ---

using D28 = Slot28Data;
constexpr u8 kWinPoseFrames = 60;
constexpr u32 kPoseCount = 6;

void winPoseChoose() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kWinPoseFrames);
    const u8 chosen = self8(S28::kPoseIndex);
    u32 k = 0;
    // Values below 2 mean no pose was picked: the low four bits of the random number choose one of
    // 16 table bytes. Otherwise 2 gives pose 0, 4 gives pose 1 and 12 gives pose 5.
    if (chosen < 2) {
        run(&nextRandom);
        k = read8(chars3Data(D28::kWinPoseChoice + (gCpu.D0 & 15)));
    } else {
        k = checkedTableIndex((chosen - 2u) / 2u, kPoseCount, "slot 28 win pose");
    }
    // Stored as a table offset, not in the form read above: a picked value of 6 is pose 2 and is
    // written back as 4.
    setSelf8(S28::kPoseIndex, static_cast<u8>(2 * k));
    setSelf8(S28::kPoseStep, static_cast<u8>(2 * k));
    // The animation table holds two rows of six; pose 3 with the variant set reads byte 9.
    const u32 row = self8(S28::kPoseVariant) != 0 ? kPoseCount : 0;
    generic::animationSet0(read8(chars3Data(D28::kWinPoseAnimation + row + k)));
}
void poseEffect() {
    // Moves from row 2 to row 4, which just steps the animation, so the effect is taken once.
    setSelf8(S28::kPoseStep, self8(S28::kPoseStep) + 2);
    takeSlot28Effect();
    stepPlayerAnimation();
}
void poseHopTakeOff() {
    if (self8(S28::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S28::kFrameCue, 0);
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kVelY, generic::fixed(6.0625));
        setSelf32(S28::kAccelY, generic::fixed(-0.3125));
        // The hop is purely vertical, so both X values are cleared of anything left from before.
        setSelf32(S28::kVelX, 0);
        setSelf32(S28::kAccelX, 0);
    }
    stepPlayerAnimation();
}
void poseHopFlight() {
    run(&moveAirborneAndTestFloor);
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY))) {
        advancePhase();
        setSelf16(S28::kY, self16(S28::kFloorY));
        // Lets the step below load the landing frame at once, even if a cue was holding the
        // animation in the air.
        setSelf8(S28::kFrameTimer, 1);
        return stepPlayerAnimation();
    }
    if (self8(S28::kFrameCue) == 0)
        stepPlayerAnimation();
}
constexpr Routine kPoseHopRows[] = {&poseHopTakeOff, &poseHopFlight, &stepAnimationOnly};
constexpr RoutineTable kPoseHopTable{kPoseHopRows, "slot 28 win pose hop"};
void poseHop() {
    // kPoseStep stays on this row while the hop advances kSubState.
    kPoseHopTable.jump(self8(S28::kSubState));
}
constexpr Routine kPoseRows[kPoseCount] = {&stepPlayerAnimation, &poseEffect,
                                           &stepPlayerAnimation, &poseHop,
                                           &stepPlayerAnimation, &stepPlayerAnimation};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 28 win poses"};
void winPoseRun() {
    const BoardAddress player = gCpu.A6;
    kPoseTable.jump(self8(S28::kPoseStep));
    // A pose step may leave A6 changed, and tickTimer3B must run on the player.
    gCpu.A6 = player;
    run(&tickTimer3B);
}
constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &winPoseChoose,
                                    &winPoseRun};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 28 win pose"};

} // namespace

void throwDispatch28() {
    const BoardAddress player = gCpu.A6;
    if (self8(S28::kStance) == kAirborneStance)
        kAirThrowTable.jump(self8(S28::kSubState));
    else
        kGroundThrowTable.jump(self8(S28::kSubState));
    // Restored before the opponent is placed; that call follows the step, so it works from the cue
    // this frame ended with.
    gCpu.A6 = player;
    run(&placeHeldOpponentByCue);
}

void groundAttackDispatch28() {
    const bool kick = self8(S28::kButtonGroup) != 0;
    // Any nonzero stance counts as crouching here. The posture byte is rewritten on every call to
    // match the table chosen.
    if (self8(S28::kStance) != 0) {
        setSelf8(S28::kCrouchPosture, 1);
        return (kick ? kCrouchKickTable : kCrouchAttackTable).jump(self8(S28::kSubState));
    }
    setSelf8(S28::kCrouchPosture, 0);
    if (!kick)
        return kStandAttackTable.jump(self8(S28::kSubState));
    (generic::strength() == kStrongest ? kHeavyKickTable : kStandKickTable).jump(self8(S28::kSubState));
}

void winPoseDispatch28() {
    kWinPoseTable.jump(self8(S28::kAction));
}

void roundEndPoseDispatch28() {
    kEndPoseTable.jump(self8(S28::kAction));
}

} // namespace board
