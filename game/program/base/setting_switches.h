#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_globals.h"

#include <span>

namespace board {

// The setting switches stand where the board program read its configuration switches: 8 bytes of
// work RAM at A5-0x3E8E, filled at program start with these constants.
constexpr u8 kSettingSwitchDefaults[kSettingSwitchByteCount] = {0xFF, 0xFF, 0x7F, 0xA7,
                                                                0x7F, 0x7E, 0x00, 0x00};
constexpr BoardAddress settingSwitchByteAddress(u32 byte) {
    return workRamGlobal(WorkRamGlobals::kSettingSwitchBytes) + byte;
}

// The setting tests: flagResult = setting byte k AND (1 << bit), read without sign extension (a set
// bit 7 answers 0x80). flagCarry and everything else stay as they are.
void testSetting0Bit0();
void testSetting0Bit2();
void testSetting0Bit3();
void testSetting0Bit4();
void testSetting0Bit5();
void testSetting0Bit6();
void testSetting0Bit7();
void testSetting1Bit0();
void testSetting1Bit2();
void testSetting1Bit3();
void testSetting1Bit4();
void testSetting1Bit5();
void testSetting1Bit6();
void testSetting1Bit7();
void testSetting2Bit0();
void testSetting2Bit1();
void testSetting2Bit3();
void testSetting2Bit4();
void testSetting2Bit5();
void testSetting2Bit6();
void testSetting2Bit7();
void testSetting3Bit0();
void testSetting3Bit1();
void testSetting3Bit2();
void testSetting3Bit6();
void testSetting4Bit0();
void testSetting4Bit1();
void testSetting4Bit2();

// One run of locations of ConvertedGameData that applySettingSwitches writes from one switch bit.
struct SettingPatch {
    u8 switchByte;
    u8 bit;
    u8 width;   // 1 or 2 bytes a location
    u8 count;   // consecutive locations
    u32 offset; // of the first location in ConvertedGameData
    u16 valueWhenSet;
    u16 valueWhenClear;
};

// The runs in the order applySettingSwitches tests them.
std::span<const SettingPatch> settingPatches();

// Start of every match: writes each run's value for its switch bit into ConvertedGameData.
// Leaves flagResult = the last bit tested.
void applySettingSwitches();

} // namespace board
