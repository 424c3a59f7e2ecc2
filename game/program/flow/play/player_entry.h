#pragma once

#include "game/program/base/routine_table.h"

namespace board {

inline constexpr u16 kAttackButtons = 0x7700;
// The entry messages' sprites: their line word and the first tile of the message font.
inline constexpr u16 kEntrySpriteLine = 0x2010;
inline constexpr u16 kEntryTileBase = 0x6C00;

// Task slot 2: once a frame the entry mode of each side that is not in the game, then the
// entry messages.
void playerEntryTask();
void runPlayerEntryPass(); // one frame of it, without the sleep

// A6 = the record.
void entryWaitCredits();
void entryCreditsReady();
void entryJoined();
void entryInGame();
void entryNameEntry();
void entryGameOver();
extern const RoutineTable kEntryModeRoutines;

void setEntryMessage();        // A6, D0.b = id
void initPlayerRecordOnJoin(); // A6: the join's set-up; D0 = the record's old long +0x134
void readStartButtonOptions(); // A6
void startPressedThisFrame();  // A6: flagResult not 0 when the side's start is newly pressed
void startWithCredits();       // A6: the same, only with credits (or free play); A4 = credit record
void acceptStart();            // A6
void drawEntryMessages();
void drawContinueDigit(); // A6, the digit at +0x10D

} // namespace board
