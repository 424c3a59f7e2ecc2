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

void slot22TestLevel1(); // the level is 1
// Airborne, a positive jump direction +0x3C, and y more than 64 above the floor (88 while falling;
// unsigned).
void slot22TestAirHeight();

// A step; on a frame whose cue is 0, advance and airborne.
void slot24LeaveGroundWhenEventClear();

} // namespace board
