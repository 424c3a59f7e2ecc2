#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// Task slot 3: the attract cycle; task slot 4: the credit screen.
void attractTask();
void startAttractTask(); // its first steps, before the loop
void runAttractPass();   // one pass of the loop (without the sleep)
void creditScreenTask();
void startCreditScreenTask();
void runCreditScreenPass();

void checkAttractStart();
void takeFreePlayStarts();
void payForStart(); // A6 = credit record, D1.b = side, D3.b = cost (packed BCD)
void startGameFromAttract();
void showCoinPrompt();
void pickDemoCharacters();
void drawTitleLogoColumn(); // A1 = layer-1 address, D1.b = variant
void setUpCreditScreen();

extern const RoutineTable kAttractModeRoutines;
extern const RoutineTable kCreditScreenRoutines;

} // namespace board
