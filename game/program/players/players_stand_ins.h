#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for the routines of other parts of the fight that the player core calls, each removed
// by its owner. Each does the least that keeps a fight going (said on each), and answers 0 where
// it answers.

// The intro and round-end modes and the matchup choices of the intro part.
void runVictoryMode(); // animates and reports the pose done
void runPoseScript();  // the same
void runIntroMode();   // animates; standing once the round is in play
void chooseMatchupIntro();
void chooseMatchupPose();

} // namespace board
