#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/scene_cast_data.h"
#include "game/program/players/players_data.h"

namespace board {

// The first characters' section of ConvertedGameData, after the player-owned objects'. Every
// table of these slots is a board address: chars1Data(offset).
inline constexpr u32 kChars1DataSectionOffset = 0x330000;
inline constexpr u32 kChars1DataSectionSize = 0x3C000;
// Between the presentation effects' section and the scene cast's.
static_assert(kPresentationEffectsDataSectionOffset + kPresentationEffectsDataSectionSize <=
              kChars1DataSectionOffset);
static_assert(kChars1DataSectionOffset + kChars1DataSectionSize <= kSceneCastDataSectionOffset);
static_assert(kChars1DataSectionOffset + kChars1DataSectionSize <= kPlayersTestSectionOffset);

inline constexpr BoardAddress chars1Data(u32 offset) {
    return convertedDataAddress(kChars1DataSectionOffset + offset);
}

// Each slot's tables and stand-in data lie in an area of their own: slot 0 from 0x8000, slot 1
// from 0xC000 and so on, 0x4000 bytes each.
inline constexpr u32 kSlotAreaSize = 0x4000;
inline constexpr u32 slotArea(u32 slot) {
    return 0x8000 + kSlotAreaSize * slot;
}
// Room for slots 0 to 12.
static_assert(slotArea(13) == kChars1DataSectionSize);

// The computer's scripts of all 32 slots, in a section of their own between the last characters'
// section and the players': an area a slot, its main, situation and defence scripts one after the
// other. Its offsets, like the slots' data, count from the first characters'
// section (a script is at chars1Data(cpuScriptArea(slot))).
inline constexpr u32 kCpuScriptSectionOffset = 0x2A8000;
inline constexpr u32 kCpuScriptAreaSize = 0x2000;
inline constexpr u32 kCpuScriptSectionSize = kCpuScriptAreaSize * kCharacterSlotCount;
static_assert(kCpuScriptSectionOffset + kCpuScriptSectionSize <= kPlayersDataSectionOffset);
inline constexpr u32 cpuScriptArea(u32 slot) {
    return kCpuScriptSectionOffset - kChars1DataSectionOffset + kCpuScriptAreaSize * slot;
}

// The slots whose columns this library writes over the neutral character's, in CharacterTables
// order; every other column stays neutral.
inline constexpr u8 kChars1Slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 20, 23};

// Writers of one column of CharacterTables, for the slots' builders; false when the slot or the
// row is outside the table.
bool writeCharacterRoutine(CharacterRow row, u32 slot, Routine routine);
bool writeCharacterLong(CharacterRow row, u32 slot, u32 value);

// Claims the section and installs its builder: after registerPlayersData(). Start-up only, once
// per image.
bool registerChars1Data();

// The flow's screen routines some moves call: the backdrop colour (D0.w), the side's layer
// override on and off (A6 = the player), and every record hidden under the override and shown
// again. The flow sits above the characters, so the program's set-up hands them in; a move skips
// a routine not handed in.
struct CharacterScreenRoutines {
    Routine setBackdropColour = nullptr;
    Routine setLayerOverrideForSide = nullptr;
    Routine clearLayerOverrideForSide = nullptr;
    Routine hideAllRecords = nullptr;
    Routine showAllRecords = nullptr;
};
void installCharacterScreenRoutines(const CharacterScreenRoutines& routines);
const CharacterScreenRoutines& characterScreenRoutines();
// Runs one of them, A6 kept; nothing when the set-up handed none in.
void runScreenRoutine(Routine CharacterScreenRoutines::*which);

// The players' intro-cut hook for these slots (A6 = the player, standing as the fight starts):
// the program's set-up hands it to the core with installIntroCutHook. Slot 7 settles a scripted
// entrance cut short; the other slots keep nothing from an intro.
void chars1IntroCut();

} // namespace board
