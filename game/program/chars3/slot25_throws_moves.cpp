/*
 * Carries out the ground and air throws and the moves 0, 2, 4, 0x12 and 0x14, each as a table of
 * handlers picked by an even phase number. A handler starts its motion or animation and sets the
 * next phase; most then wait for a cue that the animation raises through kFrameCue or kFrameWord.
 * Hit and effect routines take their arguments in gCpu registers, so these are loaded just before
 * the call. After each throw phase slot25Throw also lines up the two players while the opponent is
 * held.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the throws and the small moves 0, 2, 4, 0x12 and 0x14.
namespace board::slot25::throws_moves {

namespace {

using namespace generic;
using S25 = Slot25Field;

constexpr u8 kAirStance = 4;
constexpr u16 kCpuFacingEdge = 192;
constexpr u16 kTurnBit = 0x01;
constexpr u8 kThrowTest = 39, kHoldHit = 83, kReleaseHit = 84, kReleaseImpact = 39;
constexpr u8 kAirReachLight = 70, kAirReachHeavy = 59;
constexpr u8 kAirSpark = 86, kAirImpactHeavy = 59, kAirImpactLight = 70;
constexpr u16 kHoldFrames = 120;
constexpr u8 kPropType = 39, kIndicatorProp = 22;
constexpr u8 kDamageBoost = 3;
constexpr u8 kActivationTime = 30;

u8 cue() {
    return self8(S25::kFrameCue);
}
// The vertical acceleration is not part of this. groundRelease and takeOff write it themselves,
// while the air throws keep the value already in the field.
void setMotion(double vx, double ax, double vy) {
    setSelf32(S25::kVelX, fixed(vx));
    setSelf32(S25::kAccelX, fixed(ax));
    setSelf32(S25::kVelY, fixed(vy));
}
void hitWith(Routine routine, u8 attack) {
    gCpu.D0 = attack;
    run(routine);
}
// The computer throws toward the side of the view it is nearer to; a human turns it with the
// stick's bit 0.
void throwFacing() {
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        // With the view at 100 the edge is 292: a player at 300 gets facing 0, and one at exactly
        // 292 gets facing 1. Both sides are compared as signed words.
        const s16 edge = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + kCpuFacingEdge);
        setSelf8(S25::kFacing, static_cast<s16>(self16(S25::kX)) > edge ? 0 : 1);
        return;
    }
    if ((self16(S25::kDirectionInput) & kTurnBit) != 0)
        setSelf8(S25::kFacing, self8(S25::kFacing) ^ 1);
}

// --- the ground throw ---

void groundStart() {
    setPhase(2);
    gainGauge(3);
    animationSet1(57);
}
void groundTest() {
    if (cue() == 0)
        return step();
    // A failed test changes only the phase, so the throw animation already running plays out as
    // the miss.
    if (!askWithD0(&testThrowAllowed, kThrowTest))
        return setPhase(4);
    throwFacing();
    setSelf8(S25::kAirborne, 1);
    setSelf16(S25::kHoldTimer, kHoldFrames);
    setSelf16(S25::kPoseCount, 0);
    setPhase(6);
    animationSet1(0);
}
void release() {
    setPhase(8);
    animationSet1(1);
}
// A hit on each cue; the hold ends at the first that connects, at the opponent's escape or once
// the opponent is no longer held.
void groundHold() {
    if (cue() != 0) {
        // Clearing the cue keeps one cue from hitting again on the next call.
        setSelf8(S25::kFrameCue, 0);
        gCpu.D0 = kHoldHit;
        if (ask(&applyHitWithSpark))
            return release();
    }
    if (read8(selfOpponent() + S25::kKnockedOut) == 0)
        return release();
    run(&advanceByInputOrChance);
    if (ask(&testCpuThrowEscape))
        return release();
    step();
}
void groundRelease() {
    if (cue() != 0) {
        setPhase(0x0A);
        // groundFall steps the animation only while the cue is 0, so a cue left set here would
        // hold the picture still for the whole fall.
        setSelf8(S25::kFrameCue, 0);
        hitWith(&applyHitWithSpark, kReleaseHit);
        hitWith(&applyThrowImpact, kReleaseImpact);
        setMotion(-1.5, 0, 6.0);
        setSelf32(S25::kAccelY, fixed(-0.625));
    }
    step();
}
void groundFall() {
    run(&moveForwardX);
    if (fallStep()) {
        setPhase(0x0C);
        landOnFloor();
        run(&requestVoice230);
    }
    // A new cue freezes the frame, but the movement above goes on until the floor is reached.
    if (cue() == 0)
        step();
}
constexpr Routine kGroundRows[] = {&groundStart,   &groundTest, &endAnimationToNeutral, &groundHold,
                                   &groundRelease, &groundFall, &endAnimationToNeutral};
constexpr RoutineTable kGroundTable{kGroundRows, "slot 25 ground throw"};

// --- the air throw ---

bool heavyGroup() {
    return self8(S25::kButtonGroup) != 0;
}
void airStart() {
    // Reach is tested at once, with no wind-up: a miss goes to phase 2 and falls, a heavy throw to
    // phase 4 and a light one to phase 8.
    if (!askWithD0(&testAttackReach, heavyGroup() ? kAirReachHeavy : kAirReachLight)) {
        setPhase(2);
        return animationSet1(58);
    }
    throwFacing();
    if (heavyGroup()) {
        setPhase(4);
        return animationSet1(59);
    }
    const BoardAddress player = gCpu.A6;
    // The indicator is optional. If no effect object is free, the throw goes on without it.
    if (ask(&takeEffectObject)) {
        const BoardAddress e = gCpu.A4;
        write8(e + EffectField::kActive, 1);
        write8(e + EffectField::kOnScreen, 0);
        write8(e + EffectField::kObjectType, kPropType);
        write8(e + EffectField::kObjectSubtype, kIndicatorProp);
        write16(e + EffectField::kOwner, wordFromAddress(player));
    }
    gCpu.A6 = player;
    setPhase(8);
    animationSet1(62);
}
void airSlam() {
    // The cue is read as signed: the slam waits for 1 to 127, while airToss waits for a negative
    // value, 0x80 to 0xFF. The phase change keeps either from firing twice, so the cue need not be
    // cleared.
    if (static_cast<s8>(cue()) > 0) {
        setPhase(6);
        setMotion(-2.0, 0, 6.0);
        hitWith(&spawnHitSparkForAttack, kAirSpark);
        hitWith(&applyThrowImpact, kAirImpactHeavy);
    }
    step();
}
// Down after the throw: on the floor while falling, then the air-landing state.
void airFall() {
    run(&moveForwardX);
    // The throw sends the player upward first, so a floor answer counts only once the vertical
    // speed is negative. Without that test the fall could end at the moment it starts.
    if (fallStep() && static_cast<s32>(self32(S25::kVelY)) < 0) {
        landOnFloor();
        return run(&enterPlayerState0604);
    }
    step();
}
void airToss() {
    if (static_cast<s8>(cue()) < 0) {
        setPhase(0x0A);
        setMotion(-1.0, 0, 5.5);
        hitWith(&applyThrowImpact, kAirImpactLight);
    }
    step();
}
constexpr Routine kAirRows[] = {&airStart, &fallToNeutralVoiced, &airSlam, &airFall, &airToss, &airFall};
constexpr RoutineTable kAirTable{kAirRows, "slot 25 air throw"};

// --- moves 0 and 2, the hops ---

void hopOpen(u32 animation) {
    setPhase(2);
    setSelf8(S25::kDamageMultiplier, kDamageBoost);
    setSelf8(S25::kByte0CE, 1);
    setSelf8(S25::kCrouchPosture, 0);
    setSelf8(S25::kCounterHittable, 0);
    run(&addMatchScore);
    animationSet1(animation);
}
void takeOff(double vx, double ax) {
    setPhase(4);
    setSelf8(S25::kAirborne, 1);
    setMotion(vx, ax, 4.0);
    setSelf32(S25::kAccelY, fixed(-0.4375));
}
// y += vy, vy += ay; true once vy is negative.
bool rise() {
    run(&moveForwardX);
    setSelf32(S25::kPosY, self32(S25::kPosY) + self32(S25::kVelY));
    setSelf32(S25::kVelY, self32(S25::kVelY) + self32(S25::kAccelY));
    // From takeOff's 4.0 and -0.4375 the speed is 0.0625 after nine calls and -0.375 after ten, so
    // the tenth call answers true, with 20.3125 of height gained. The field is unsigned, hence the
    // cast.
    return static_cast<s32>(self32(S25::kVelY)) < 0;
}
void touchDown() {
    setPhase(8);
    landOnFloor();
    setSelf8(S25::kFrameTimer, 1);
    step();
}

void move0Start() {
    hopOpen(2);
}
void move0TakeOff() {
    step();
    if (cue() != 0)
        takeOff(7.0, -0.0625);
}
void move0Rise() {
    if (!rise())
        return step();
    setPhase(6);
    animationSet1(3);
}
void move0Fall() {
    // No step is made during this fall; the animation set at the top of the rise is next stepped
    // by touchDown.
    run(&moveForwardX);
    if (fallStep())
        touchDown();
}
constexpr Routine kMove0Rows[] = {&move0Start, &move0TakeOff, &move0Rise, &move0Fall,
                                  &slot25AnimateToState04};
constexpr RoutineTable kMove0Table{kMove0Rows, "slot 25 move 0x00"};

constexpr u8 kBackLeapGrabGuard = 8;
void move2Start() {
    setSelf8(S25::kHitTestDelay, kBackLeapGrabGuard);
    hopOpen(4);
}
void move2TakeOff() {
    step();
    if (cue() != 0)
        takeOff(-9.0, 0.125);
}
void move2Rise() {
    if (!rise())
        return step();
    setPhase(6);
    // The quick backward speed of the rise is replaced at the top, so the descent drifts back at
    // only 1.0 to begin with.
    setSelf32(S25::kVelX, fixed(-1.0));
    setSelf32(S25::kAccelX, fixed(0.0625));
    animationSet1(5);
}
void move2Fall() {
    // The animation runs until a frame with a nonzero word and holds there; touchDown sets it
    // going again on landing.
    if (self8(S25::kFrameWord) == 0)
        step();
    run(&moveForwardX);
    if (!fallStep())
        return;
    // Undoes the mark that hopOpen set at the start of the move.
    setSelf8(S25::kByte0CE, 0);
    touchDown();
}
constexpr Routine kMove2Rows[] = {&move2Start, &move2TakeOff, &move2Rise, &move2Fall,
                                  &slot25AnimateToState04};
constexpr RoutineTable kMove2Table{kMove2Rows, "slot 25 move 0x02"};

// --- move 4, the gauge activation ---

void activationFlash() {
    if (self8(S25::kFrameWord) != 0) {
        setPhase(4);
        setSelf8(S25::kExclusiveRun, 0xFF);
        setSelf8(S25::kMoveTimer, kActivationTime);
        // D0 and D1 are the inputs of the effect and depend on whether the player is in the air:
        // -5 and 68 there, 1 and 73 on the ground.
        gCpu.D0 = airborne() ? static_cast<u32>(-5) : 1u;
        gCpu.D1 = airborne() ? 68u : 73u;
        run(&spawnEffect43);
        // Partly entered commands are dropped, so input from before the activation cannot complete
        // a move after it.
        slot25ClearRecognisers();
    }
    step();
}
constexpr Routine kMove4Rows[] = {&startGaugeModeActivation, &activationFlash, &finishGaugeModeActivation};
constexpr RoutineTable kMove4Table{kMove4Rows, "slot 25 move 0x04"};

// --- move 0x12, button 15 ---

void move12Start() {
    setPhase(2);
    setSelf8(S25::kByte0CE, 1);
    // A move started by the gauge mode alone finds no stock: the count stays at 0.
    if (self8(S25::kGaugeAttack) == 0 && self8(S25::kSetupPermission) != 0)
        setSelf8(S25::kSetupPermission, static_cast<u8>(self8(S25::kSetupPermission) - 1));
    setSelf8(S25::kCounterHittable, 0);
    setSelf8(S25::kCrouchPosture, 0);
    // The count goes 2, 1, 0, -1, so the third cue ends the move; move12Run then returns before
    // stepping.
    setSelf16(S25::kPoseCount, 2);
    animationSet1(50);
}
void move12Run() {
    if (cue() != 0) {
        setSelf8(S25::kFrameCue, 0);
        const u16 n = static_cast<u16>(self16(S25::kPoseCount) - 1);
        setSelf16(S25::kPoseCount, n);
        if (static_cast<s16>(n) < 0)
            return returnToNeutral();
    }
    step();
}
constexpr Routine kMove12Rows[] = {&move12Start, &move12Run};
constexpr RoutineTable kMove12Table{kMove12Rows, "slot 25 move 0x12"};

// --- move 0x14, the computer's reversal follow-up ---

void move14Sparks() {
    // Phase 0 has no start step of its own: it plays animation 49, which startReversal has already
    // set. Each cue during it spawns one effect, and its end leads to animation 61 and phase 2.
    if (animationEnded()) {
        setPhase(2);
        return animationSet1(61);
    }
    if (cue() != 0) {
        setSelf8(S25::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}
constexpr Routine kMove14Rows[] = {&move14Sparks, &endAnimationToNeutral};
constexpr RoutineTable kMove14Table{kMove14Rows, "slot 25 move 0x14"};

} // namespace

} // namespace board::slot25::throws_moves

namespace board {

void slot25Throw() {
    using namespace slot25::throws_moves;
    const BoardAddress player = gCpu.A6;
    // The stance is read before the dispatch, so table and positioning agree even if a handler
    // changes it. kAirborne would not do, because groundTest sets it during a ground throw.
    const bool air = self8(S25::kStance) == kAirStance;
    dispatchMovePhase(air ? kAirTable : kGroundTable);
    gCpu.A6 = player;
    // Tested after the dispatch, so a hold that the handler has just ended no longer moves anyone.
    if (self8(S25::kHoldingOpponent) == 0)
        return;
    // On the ground the player moves to the held opponent; in the air the opponent to the player.
    run(air ? &positionOpponentAndSetFrame : &positionOpponentAndSetFrameB);
}

void slot25Move00() {
    dispatchMovePhase(slot25::throws_moves::kMove0Table);
}
void slot25Move02() {
    dispatchMovePhase(slot25::throws_moves::kMove2Table);
}
void slot25Move04() {
    dispatchMovePhase(slot25::throws_moves::kMove4Table);
}
void slot25Move12() {
    dispatchMovePhase(slot25::throws_moves::kMove12Table);
}
void slot25Move14() {
    dispatchMovePhase(slot25::throws_moves::kMove14Table);
}

void slot25ClearRecognisers() {
    using S25 = Slot25Field;
    for (u32 i = 0; i < 10; ++i)
        setSelf32(S25::kCommandStates + 4 * i, 0);
    // The kStep values are byte offsets into the command states. The loop covers offsets 0 to 39,
    // and the all-heavy recogniser's eight bytes are cleared through their own offset. A
    // recogniser added elsewhere needs its own clearing here.
    setSelf32(S25::kCommandStates + S25::kStepAll7000, 0);
    setSelf32(S25::kCommandStates + S25::kStepAll7000 + 4, 0);
    for (u32 i = 0; i < 4; ++i)
        setSelf32(S25::kCommandStatesB + 4 * i, 0);
}

} // namespace board
