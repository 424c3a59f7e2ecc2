#pragma once

#include "game/program/base/routine.h"

// The steps of slots 13 to 24 that other slots' tables hold or call. A6 = the player; "advance" is
// the phase byte +7 += 2; tests answer in D0 = flagResult (1 yes, 0 no) with flagCarry = 0.
namespace board {

// After each throw phase: the held opponent placed by the player's frame
// (positionOpponentAndSetFrame while the frame byte +0x34 is 0, else positionOpponentAndSetFrameB).
void placeHeldOpponentByCue();

// moveForwardX; once vx turns negative advance; then a step.
void slot21DecelerateStep();

// The gauge rush's fall after its rebound (slots 30 and 31 hold it too): a step unless the cue is
// set, x by the facing and the fall; at the floor advance, landed, animation (0x94 + strength) / 2.
void landAfterHop4A();

void slot22TestLevel1(); // the level is 1
// Airborne, a positive jump direction +0x3C, and y more than 64 above the floor (88 while falling;
// unsigned).
void slot22TestAirHeight();

// A step; once the cue is set, advance and y raised by 40.
void stepRaiseOnCue();
// Falling, and y more than 16 above the floor.
void testFallingAbove16();

// The steps of a catch by the step byte +0x84 ("step" += 2 there): the held opponent placed after
// each. A step; a cue not negative takes the next step and 7 gauge; a negative one places the player
// by the opponent, else the opponent by the player.
void heldOpponentStep();
// The arc down while rising or above the floor (the animation still on cue frames); at the floor the
// next step, landed, a fresh frame.
void throwFallLandStep();
// A cue frame restarts its frame; the arc; landed while falling, state 04.
void throwFallToState04();
// The arc down to the floor; there the next step, landed, animation 28 of table 1.
void throwFallLand28();
// The throws' holds and hits, the held opponent placed after each (screen shake 48 before a hit).
// A step; a positive cue advances (the cue cleared), a negative one places the player by the
// opponent.
void throwHoldPosition();
void throwHitOnFrame5C(); // on a cue advance and hit 92; a step
void throwFinalHit5D();   // advance and hit 93
// A step on frames whose cue is 0 (a fresh frame); the arc; landed while falling, advance and a
// fresh frame.
void throwDropToFloor();
// A step, then state 04 once the animation has ended.
void endAtAnimationEnd();
// The rising strike's steps: the arc up; past 184 above the floor advance, tagged (+0x23F 2), snapped
// to 132 up with after-images, the gauge cost, the score and animation strength * 2 + 61.
void riseToHeightStrike();
// A step; on a negative cue advance, +0xAB 1 (0xFF unless forced strong), effect 7 at (9, 76).
void stepSpawnEffect7At76();
// The arc down; at the floor advance, landed (x fraction 0), +0xA9 0, facing the opponent, voice
// 230, animation strength * 2 + 62.
void airArcLandWithVoice();
// A step; on a cue advance and hop at the opponent: vx a sixteenth of the gap, vy 8.0, ay -0.5,
// +0x3B 16.
void leapTowardOpponent();
// The fall; at the floor advance and bounce back: vx -4.0, vy 8.0, ay -0.5, animation 73.
void fallThenBounce73();
// A step; at the end the opponent tagged (+0x23F 5) and state 04.
void stepThenState04TagOpponent();
// Until the animation ends the opponent's cancel test and a step; then the opponent tagged (+0x23F
// = 5) and state 04.
void slot25AnimateToState04();

// A step; on a frame whose cue is 0, advance and airborne.
void slot24LeaveGroundWhenEventClear();

} // namespace board
