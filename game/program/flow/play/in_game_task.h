#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// Task slot 5: one game from the attract flow's start to its end.
void inGameTask();
void startInGameTask(); // its first steps, before the loop
void runInGamePass();   // one pass of the loop (without the sleep)
void updateGameSpeed();

void prepareCharacterSelect();
void runMatchSequence();
void runContinueSequence();
void runGameOverSequence();
void endGame();
void startGameOver();
void loadMatchStage();
void startRounds();
void runPostMatch();

extern const RoutineTable kInGameSubModes;
extern const RoutineTable kMatchStates;

} // namespace board
