#pragma once

#include "game/program/base/board_address.h"
#include "game/program/base/routine.h"

#include <initializer_list>

namespace board {

class RoutineTable;

// The board program's constant data in host form, one image in its own range of the address
// space: words and longs in host order; every absolute address in it a board address or a routine
// handle; 16-bit table-relative offsets as they are. The game program reads it through the address
// space (read8 .. read32 at convertedDataAddress(offset)), which refuses writes to it; only the
// writers below (data builders and applySettingSwitches) change it.
constexpr u32 kConvertedGameDataSize = 0x400000;
static_assert(kConvertedGameDataSize <= kRegionSpan);

constexpr BoardAddress convertedDataAddress(u32 offset) {
    return kConvertedGameDataBase + offset;
}

// The base library's own rows; every other folder places its tables at fixed offsets after it, so
// data addresses are constants that other tables can hold.
constexpr u32 kBaseDataSectionOffset = 0x0000;
constexpr u32 kBaseDataSectionSize = 0x0100;

// Adds constant bytes at `offset` to the image's sources. False, and nothing added, when the
// block leaves the image or overlaps the base section or another installed block. The bytes must
// outlive the installation. Start-up only, in the fixed registration order.
bool installConvertedDataBlock(u32 offset, const void* bytes, u32 size);

// Adds a function that writes rows no constant can hold (routine handles) with the writers below;
// builders run after the blocks, in installation order.
using ConvertedDataBuilder = void (*)();
bool installConvertedDataBuilder(ConvertedDataBuilder builder);

// Forgets every installed block and builder; the image then holds the base rows only.
void removeInstalledConvertedData();

// Rebuilds the image: all 0, then the base rows, the installed blocks and the builders. The board
// reset calls it, so every run starts from the same data.
void loadConvertedGameData();

// Writers. False, and nothing written, when the location leaves the image.
bool writeConvertedByte(u32 offset, u8 value);
bool writeConvertedWord(u32 offset, u16 value);
bool writeConvertedLong(u32 offset, u32 value);
// Consecutive bytes or words from `offset`; a word's value is taken modulo 0x10000.
void writeConvertedBytes(u32 offset, std::initializer_list<u8> bytes);
void writeConvertedWords(u32 offset, std::initializer_list<s32> words);
bool writeConvertedRoutine(u32 offset, Routine routine);
// The handles of every row of `table` as consecutive longs.
bool writeConvertedRoutineTable(u32 offset, const RoutineTable& table);

// CharacterTables: rows of 32 longs, one a character slot (routine handles, data addresses or
// 16.16 fixed-point numbers), read through the address space.
constexpr u32 kCharacterSlotCount = 32;
constexpr u32 kCharacterTableRowSize = kCharacterSlotCount * 4;
u32 characterTableEntry(BoardAddress row, u32 slot);

} // namespace board
