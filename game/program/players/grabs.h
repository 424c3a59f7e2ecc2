#pragma once

#include "port/sys/types.h"

namespace board {

// Grabs and throws. A6 = the thrower; the grab entries take D0.b = the attack index and answer
// D0 = flagResult = 1 when the throw has started, 0 when not (testGrabWithOffset also -1: the
// opponent crouches in a frame that refuses the throw).
void testAttackReach();
void testThrowReach();
void testReachOnOpponent();
void testAirGrab();
void testAttackIfOpponentHittable();
void testAttackIfOpponentFree();
void testThrowAllowed();
void testReachIfOpponentFrameAllows();
void testGrabWithOffset(); // D6.w = the x the thrower is tested from
void startThrowAtOnce();
void startThrowWithSound(); // A1 = the opponent, A3 = the attack record
void startThrow();          // A1 = the opponent: D0 = flagResult = 1

// The hold and its ends.
void testCpuThrowEscape(); // D0 = flagResult = 1 when the hold is over
void advanceByInputOrChance();
void setOpponentFrameFromTable();
void positionOpponentFromFrame();
void positionOpponentAndSetFrame();
void positionOpponentAndSetFrameB();
void setOpponentGrabProtection();
void applyThrowImpact(); // D0.b = the attack index
void throwToFloor();     // D0.b = the attack index
void releaseToDamage();
void releaseToNeutral();

} // namespace board
