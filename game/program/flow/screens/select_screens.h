#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// The character select (in-game sub-mode 2), every frame; its phases by word A5+0x08.
void runCharacterSelect();
// A6 = the side's record, A4 = the other side's: one frame of that side's choosing.
void runPlayerSelection();
void resetSelectRecord();   // A6
void pickRandomCharacter(); // A6; D0 = the slot
void checkRouteSkipInput(); // A0 = the record
void createSelectObjects();

// The pre-match screens: match state 2 by word A5+0x0C (story, versus), and the stage
// introduction (match state 4, sub-state 0).
void runPreMatchScreens();
void runStoryScreen();
void runVersusScreen();
void runStageIntroScreen();
void endVersusScreen();

// Shared by the screens, the ranking screen and the special ending.
void writeSelectLayers();
void writeVersusLayers();
void loadThemePalettes();         // theme A5+0x176
void loadThemePalettesForMatch(); // theme A5+0x176
void loadThemePalettesWide();     // theme A5+0x176

// The three scroll blocks at (0, 256), (64, 768), (64, 1792) and their scroll words.
void setScreenScrollBlocks();

// Takes an effect object of `type` and `subtype` into A4 (active + 1, type, subtype); false, and
// A4 unchanged, when the pool is empty.
bool takeScreenEffect(u8 type, u8 subtype);

extern const RoutineTable kSelectPhases;       // by A5+0x08
extern const RoutineTable kPlayerSelectPhases; // by +0x04

} // namespace board
