#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The match counters' tables in ConvertedGameData: a section of their own, which the game flow's
// section leaves free between its entry messages and its set-up tables. Words unless said.
inline constexpr u32 kMatchCounterDataSectionOffset = 0x2EE00;
inline constexpr u32 kLevelStartTable = kMatchCounterDataSectionOffset; // 8
inline constexpr u32 kDifficultyDropTable = kLevelStartTable + 16;      // 8
inline constexpr u32 kRoundDriftTable = kDifficultyDropTable + 16;      // 32
inline constexpr u32 kJoinDriftTable = kRoundDriftTable + 64;           // 32
inline constexpr u32 kContinueDropTable = kJoinDriftTable + 64;         // 16
inline constexpr u32 kSeriesStageTable = kContinueDropTable + 32;       // 32 bytes
inline constexpr u32 kVersusBonusTable = kSeriesStageTable + 32;        // 16 bytes
inline constexpr u32 kLevelTargetTable = kVersusBonusTable + 16;        // 8 x 16
inline constexpr u32 kBehaviourGroupTable = kLevelTargetTable + 256;    // 512 bytes
inline constexpr u32 kMatchCounterDataSectionEnd = kBehaviourGroupTable + 512;
inline constexpr u32 kMatchCounterDataSectionSize =
    kMatchCounterDataSectionEnd - kMatchCounterDataSectionOffset;

// Claims the section and installs its builder; the game flow's registration calls it, so the
// tables are there wherever the flow's are. False when the image refused the section.
bool registerMatchCounterData();

inline BoardAddress matchCounterData(u32 offset) {
    return convertedDataAddress(offset);
}

} // namespace board
