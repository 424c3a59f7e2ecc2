#pragma once

#include "game/program/base/routine.h"

// The steps of slots 25 to 31 that other slots' tables hold or call. A6 = the player; "advance" is
// the phase byte +7 += 2; "step" runs the animation one frame; an animation without a table named
// is one of table 1.
namespace board {

// --- of slot 28's block ---

// As finishMoveToNeutral, but at the end the facing is flipped first when the button group is not
// 0 (slot 29's air throw).
void finishMoveFlipIfGroup();
// A thrower's facing: a human's by the stick's horizontal bits (kept with neither), a computer's
// away from the screen centre it stands beyond.
void faceThrowDirection();
// A throw's first step: advance, 1 gauge, facing the opponent, animation 0.
void throwStartGauge1();

} // namespace board

// The player core's own startAirAttack is the entry that reaches the air-attack row; the row routine
// of that name lives apart from it here.
namespace board::chars3 {

// The air attack a button starts during a jump (slots 13, 28, 29): phase 6, attacking, the press's
// strength (gauge by its index), then the first frame of attack 18 (24 after a forward or back
// jump), 3 further for the second button group, plus the strength index.
void startAirAttack();

} // namespace board::chars3

namespace board {

// --- of slot 30's block ---

// Until the end the opponent's cancel test and a step; at the end the opponent tagged (+0x23F = 5)
// and neutral.
void recoverUntilEndAndNeutral();
// The opponent's cancel test, then a step until the end; at the end the opponent tagged and
// state 04.
void recoverUntilEndState04();
// The move timer +0x3B counts down; each frame it is negative the side's bit of the players' done
// mask is set.
void flagSideOnTimer();
void stepWithSideTimer();     // flagSideOnTimer, then a step
void stepHeldAnimationOnly(); // the held record's (A4) animation only
// The rebound up and back (vx -0.5, vy 8.0, ay -0.5, animation (0x12 + strength) / 2): from the
// floor when at or below it, phase 6; startBounceBack at phase 0x0A from where the player is.
void startBounceFromFloor();
void startBounceBack();
// A landing by the airborne test: a blocked hit (+0x5B negative) bounces from the floor instead;
// landed: phase 8, on the floor, the cancel lock cleared, animation 0x2C.
void fallOrBounceThenLand();
// D0 = flagResult = 1 while falling more than 16 pixels above the floor.
void isFallingAboveFloorMargin();
// A step; once the frame cue is 0, advance and vx, ax turned to world axes (negated for facing 0).
void turnVelocityOnSignal();
// The airborne arc; falling at or below the floor: phase 6, on the floor, ax -0.25, animation 0x35.
void landThenSlide();
// x by the facing until vx turns negative: then advance, vx = ax = 0, the cancel lock cleared.
void slideUntilStopped();
// The airborne arc until 184 pixels above the floor: then advance, the strike (+0x23F = 2), y at
// floor + 132, the trail copies, the paid strength and its score, animation 0x3D + 2 x strength.
void diveStrikeAtHeight();
void riseOnSignal(); // a step; on a cue advance and y += 40
// advance, the strike (+0x23F = 2), standing, palette effect 0x44, the paid strength and its score,
// animation 0x30.
void strikeStart30();
void countdownThenNeutral(); // +0x3A counts down; at 0 neutral, else a step
void fallUntilFloorPose57(); // landed: advance, on the floor, +0xCE = +0xDE = 0, animation 0x57

// --- single steps of slots 26 and 27 ---

void slot26AdvanceAddGauge3StartAnimation0(); // advance, 3 gauge, animation 0
// While a knock-out timer or the layer override runs only a step; then advance and animation 0x26
// of table 0.
void slot27AwaitRoundFlowThenPose();

} // namespace board
