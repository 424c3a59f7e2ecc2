#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// The rounds of one match (match state 6) and the per-pass fight step.
void runRound();
void fightStep();
void compareVitality();   // A5+0x10C = 1, 2 or 3 by the time-over sum
void pickFrontRecords();  // A0, A1 = the records of sides A and B
void decideRoundWinner(); // A0, A1 from pickFrontRecords
void checkFinalMatch();
void settleMatch();
void advanceRoundState();
void runPreRoundStory();
void runRoundIntro();
void decideRound();
void runPostRound();
void runResult();
void runPostMatchStory();
void endRound();
void tallyBonus();
void computeTimeMultiplier(); // D6 = vitality in: D6 = vitality x multiplier, D3 = BCD multiplier, D2 =
                              // vitality
void straightWinBonus();      // D2 = the bonus, D6 = the same in BCD
void seriesRecovery();
void enterEnding();

// The round states by A5+0x0C / 2.
extern const RoutineTable kRoundStateRoutines;

} // namespace board
