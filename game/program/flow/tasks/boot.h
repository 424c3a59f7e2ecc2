#pragma once

#include "port/sys/types.h"

namespace board {

// The game program's entries and steps at board reset. bootGameProgram runs once on the game main
// thread before any task exists; it ends by creating the main game task and the timer task.
void bootGameProgram();
void startGameProgram();
void createInitialTasks();

void loadSettingSwitches();
void copySettingRecord();   // record A5+0x90 of the setting record table
void loadOperatorOptions(); // the operator's settings override the record
void setCoinWords();        // D0.w: coins per credit (high byte), credits (low byte), both sides
void initSettingDefaults();

void copyPaletteGroupsBright(); // A0 source, A1 destination: 32 palettes, full brightness
void copyBootPalettes();
void clearObjectListBanks();
void fillWordPairs(); // A0 start, A1 end (exclusive), D1.w first word, D2.w second word
void clearWorkRam();
void fillBoardBlockFFFF();

// The sound program's shared-RAM bytes the boot and the start-up use.
inline constexpr u32 kSoundReadyByte = 0xCFFF; // 0x77 once the sound program has reset
inline constexpr u32 kSoundStereoByte = 0xCFFE;
inline constexpr u32 kSoundStartByte = 0xCFFD;
inline constexpr unsigned char kSoundProgramReady = 0x77;

} // namespace board
