#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The player-owned objects' section of ConvertedGameData: ProjectileAnimationTable, the types'
// animation tables, box sets and box-index groups. Installed with the players' section.
inline constexpr u32 kProjectileDataSectionOffset = 0x320000;
inline constexpr u32 kProjectileDataSectionSize = 0x2000;
static_assert(kProjectileDataSectionOffset + kProjectileDataSectionSize <= kConvertedGameDataSize);

inline constexpr BoardAddress projectileData(u32 offset) {
    return convertedDataAddress(kProjectileDataSectionOffset + offset);
}

inline constexpr u32 kProjectileTypeCount = 37;

// Offsets inside the section.
struct ProjectileData {
    static constexpr u32 kAnimationTable = 0x0000;     // ProjectileAnimationTable: 37 longs by type
    static constexpr u32 kBoxSet = 0x0100;             // five word offsets, then the box tables
    static constexpr u32 kBoxSetList = 0x0200;         // 16 signed word offsets by hitsLeft
    static constexpr u32 kFrameBoxIndexTable = 0x0240; // 4-byte box-index groups
    static constexpr u32 kBlankSprite = 0x0250;        // the picture of every frame: draws nothing
    static constexpr u32 kAnimationTables = 0x0400;    // one block of kAnimationTableSize a table
    static constexpr u32 kAnimationTableSize = 0x100;
    static constexpr u32 kAnimationsPerTable = 64; // animation numbers 0..63
    static constexpr u32 kBoxSetListEntries = 16;  // hitsLeft 0..15
};

// The board address of a type's box-set list (every list of the neutral data is the one list).
inline constexpr BoardAddress kNeutralBoxSetList = projectileData(ProjectileData::kBoxSetList);

// Writes the section (the players' data builder calls it).
void writeProjectileData();
// Claims the section; start-up only, once per image (registerPlayersData calls it).
bool registerProjectileData();

} // namespace board
