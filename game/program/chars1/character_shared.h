#pragma once

#include "game/program/base/routine.h"
#include "game/program/base/routine_table.h"

#include <span>

// What the character slots share: the row contract's routines, the steps every slot's moves run,
// and the second names some slots call them by. A6 = the player unless a line says otherwise;
// answers come in D0 and flagResult (1 yes, 0 no).
namespace board {

// --- the row contract ---

// The entry of a table of `count` entries that a frame byte, a counter or a pose number indexes.
// An index past the table is bad data: it stops a debug build naming `table`; otherwise it reads
// entry 0 and is counted as a bad call.
u32 checkedTableIndex(u32 index, u32 count, const char* table);

// The move dispatcher of commandMoveRow and cpuCommandMoveRow: the move number +0xAA through the
// slot's move table. A move past the table does nothing and is counted (a debug build stops).
void dispatchMove(const RoutineTable& moves);
// A move's phase byte +7 through its phase table, with the same checks.
void dispatchMovePhase(const RoutineTable& phases);

// One candidate of a command input's decision chain: the first whose steps all pass wins.
struct CommandCandidate {
    // The command test (one of the core's numbered command checks, or a pair or button test);
    // it runs with A4 = the record + kCommandStates + `stepState` and answers in flagResult.
    Routine command;
    u32 stepState;
    // The character's own conditions (level, gauge, airborne, projectiles ...); null: none.
    bool (*allowed)();
    // The core's admission test (checkState0204Entry, checkGaugeLevelMove, ...).
    Routine admission;
    // The writes and the strength: startCommandMove and a strength routine, or the slot's own.
    Routine start;
};
// Runs the chain; true when a candidate started (the record then holds its move), false when
// nothing was recognised and the record is as it was.
bool runCommandChain(std::span<const CommandCandidate> candidates);

// The writes of an admitted command: the state long (0x000E0002 a command move, 0x00100002 one
// that cannot be cancelled), the move number +0xAA, facing = the facing towards the opponent,
// +0xA9 = 1 for an attacking move, else 0.
void startCommandMove(u32 stateLong, u8 move, bool attacking);

// The computer's move tests (entries of cpuMoveChecks tables): D0 = flagResult = 1 when the move
// may be used now, flagCarry = 0. Nothing else changes.
void cpuTestAlways();
void cpuTestStockFlag();           // +0xBC set
void testAirborneFlag();           // airborne
void testFlag238Clear();           // no own projectile alive
void cpuTestLevelNotFF();          // level not 0xFF
void cpuTestLevel0GaugeFull();     // level 0, gauge 144 or more
void cpuTestGaugeFull();           // level not 1, gauge 144 or more
void testGauge48();                // gauge 48 or more
void cpuTestGauge48NoShot();       // gauge 48 or more, no own projectile
void cpuTestLevel0Gauge48();       // level 0, gauge 48 or more
void cpuTestLevel0Gauge48NoShot(); // level 0, gauge 48 or more, no own projectile
void cpuTestLevelNotNegativeNoShot();
void testLevelNotNegative();            // the level is 0 or more
void testLevelNotNegativeClearLong84(); // the same; a yes also clears the long +0x84
void testLevelNot1AndGauge48();
void returnZero(); // never: D0 = flagResult = flagCarry = 0

// --- endings of moves and attacks ---
void endAnimationToNeutral();
void endTurnToNeutral();
void endSpecialMove();
void landFromSpecialMove(); // D0.w = the floor word the caller loaded
void endMoveToCrouch();
void endMoveToCrouchFlagged();
void normalAttackRecoveryEntry();
void fallToNeutral();
void fallToNeutralVoiced();
void airThrowFall();
void animateToNeutralWithCancel();
void animateToNeutralWithTimedCancel();
void animateToNeutralTagOpponent();
void animateThenEnterState04();
void animateThenPlainNeutral();
void finishMoveToNeutral();
void stepUntilEndThenState04();
void stepAnimationOnly();

// --- starts and steps ---
void startCrouchNormal();
void startThrowAnimation2D();
void startButton15Move();
void startGaugeModeActivation();
void finishGaugeModeActivation();
void waitFrameEventThenAirborne();
void advanceOnCue(); // step; once +0x35 is set phase += 2
void countDown3BThenStep();
void countDownToNextPhase();
void spawnEffect7OnEvent();
void advanceAndSpawnEffect5();
void spawnEffect5Behind();
void advanceAddGaugeStartAnimation0();

// Steps of one slot's block that other slots' tables hold.
void endAnimationClearActive();    // at the end +0xCE = 0 and neutral, else step
void endAttackToCrouch();          // at the end the opponent's +0x23F = 5 and state 04, else step
void stepThenAirborneOnCueClear(); // step; then once +0x35 is 0 phase += 2 and airborne
void stepSpawnEffect5OnCue();      // once +0x35 is set phase += 2 and the slot's spark; step
void advanceRoundOverPose120();    // pose phase += 2, +0x3B = 120, animation 0x28 (0x29 after a draw)
void advanceActionUnlessFrozen();  // pose phase += 2 unless entry is blocked or the poses hold; step
void airAttackStartB();            // the air normal attack at any level, without a computer branch
// Slot 6's air-throw landing, which slot 8's holds too: the fall, and at the floor phase += 2,
// y = floor with both fractions 0, on the ground, animation 0x11 of set 0; in the air a step.
void landToPoseAnimation11();

// Slot 1's steps and tests that slots 2 and 12 hold too.
// y += vy, vy += ay; at or below the floor phase += 2, airborne = 0, y = floor, +0xA9 = 0, the
// landing voice and a step; above it the animation steps only while +0x35 is 0.
void fallAndLand();
// At the end the opponent is marked thrown and state 04; while +0x35 is 0 x += vx; step.
void rollStep();
void airMoveFallStep(); // the animation steps, nothing else
// The air throw's turn once it caught: phase += 2, +0x3B = 10, 4 gauge, facing by the sign of vx
// (kept when vx is 0), then `animation` of set 1.
void airThrowTurn(u32 animation);
// The air throw's slide after its landing: x += vx; on a cue phase += 2 and the throw's impact of
// attack `attack`; step.
void airThrowSlide(u8 attack);
// phase += 2, the landing voice when airborne was set, airborne = 0, y = floor with its fraction
// cleared, +0xA9 = 0, animation 17 of set 0.
void c1LandFromAir();
void cpuTestCancelFree();      // level not 0xFF, and the gauge mode runs or +0x23E is 0
void cpuTestStockCancelFree(); // +0xBC set and cpuTestCancelFree
void cpuTestNoShotObject();    // the projectile word +0xA4 is 0
// A counter's start: the state long and move, standing, attacking, the own hit stop cleared, facing
// the opponent, the opponent frozen `opponentFreeze` frames, the player safe `ownFreeze`, and
// animation `animation` of set 1.
void startCounterMove(u32 state, u8 move, u8 opponentFreeze, u8 ownFreeze, u32 animation);
// The set-up hook's follower: a free attached object of `type` owned by the player, with its
// palette mode and coordinate frame, named in +0x28; nothing when none is free.
void attachFollowerOfType(u8 type);

// Slot 5's take-off, which slot 3's dash holds too: step; once +0x35 is set phase += 2 and
// airborne.
void c5TakeOff();

// The paired pose against slot 1 (pose 14). Its walk: x += vx until the opponent is within 80
// pixels, then exactly 80 off on the side of the facing, phase += 2, animation 49 of set 0 and
// the opponent's 50 of its set 0. Its countdown: tickTimer3B, then both animations step.
void pairedPoseWalk();
void pairedPoseCountdown();

// Steps other slots' tables name by their line alone.
void advanceSpawnEffect5AndStep(); // phase += 2, the slot's spark, then neutral at the end or step
void airSlideStep();               // the air slide until vx turns negative (below)
void riseUntilFalling();           // y += vy, vy += ay; phase += 2 once vy is negative; step
void throwImpact94OnEvent();       // on the frame event phase += 2 and the throw impact 0x5E; step
void slot25AnimateThenStand();     // at the end state long 2, +0x2A0 = 0, animation 0; else step
void slot27StartIdleByHold();      // sub-phase += 2, animation 0; crouching: sub-phase 4, animation 1
// An entrance's slide (slots 5 and 11): x += vx by the facing, vx += ax; once vx is no longer
// negative phase += 2 and +0x35 = 0; the animation steps while +0x35 is not negative. Not the
// later slots' slideUntilStopped, which stops a forward slide as vx turns negative.
void slideUntilStoppedB();

// --- motion ---
void moveXYWorldB();   // x += vx, vx += ax, then y += vy, vy += ay (world axes)
void moveForwardXYB(); // y += vy, vy += ay, then x += vx by the facing, vx += ax

// --- presentation poses ---
void startWaitPose60();
void startPoseFacingOpponent();
void poseCountdownToDone();
// The side's bit of the presentation-done byte A5+0x10B.
void setPresentationDone();
// +0x3B counts down; at 0 the side's bit of the presentation-done byte A5+0x10B is set.
// flagResult: the new timer while it runs, the bit as it was when it ran out, 0 when idle.
void tickTimer3B();

// --- command step-state clears ---
void clearCommandStepStatesShort(); // +0x180..+0x1A7 and +0x300..+0x30F; D0 = D1 = 0
void clearCommandStepStatesLong();  // +0x180..+0x1DF and +0x300..+0x30F; D0 = D1 = 0
void clearCommandStepStates();      // +0x180..+0x1B7 and +0x300..+0x30F; D0 = D1 = 0
void clearCommandStatesB();         // +0x180..+0x1C7 and +0x300..+0x30F
// The first six bytes of the states at +0x180, +0x188, +0x190, +0x1A8, +0x1B0, +0x1B8, +0x1C0 and
// the whole of +0x198..+0x1A7; D0 = 0.
void clearCommandStatesC();
// Slot 1's: +0x180..+0x1AF, +0x1B8..+0x1BF and +0x300..+0x30F; the longs at +0x1B0 and +0x1B4 stay.
void clearCommandStepStatesB();

} // namespace board
