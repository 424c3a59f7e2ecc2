#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/services/match_counter_data.h"

namespace board {

// The tables of the game flow (entry, match counters, set-up, rounds, the in-game and attract
// tasks) in ConvertedGameData, after the display section. Each offset follows the one before it.
inline constexpr u32 kGameFlowDataSectionOffset = (kDisplayDataSectionEnd + 0xFF) & ~0xFFu;

// Entry-message layouts: 16-bit offsets from the table start by id, then per layout the entry count
// - 1, a word for the frame's counters and per entry {tile index, attribute, position offset}.
inline constexpr u32 kEntryMessageTableOffset = kGameFlowDataSectionOffset;
inline constexpr u32 kEntryMessageCount = 36;
inline constexpr u32 kEntryMessageTableSize = 0x1000;
// The match counters' tables, a section of the services' own, sit between the entry messages and
// the set-up tables.
static_assert(kEntryMessageTableOffset + kEntryMessageTableSize == kMatchCounterDataSectionOffset);
// Set-up (bytes).
inline constexpr u32 kGameSpeedTableOffset = kMatchCounterDataSectionEnd;   // 6
inline constexpr u32 kFinalOpponentTableOffset = kGameSpeedTableOffset + 8; // 32
inline constexpr u32 kSeriesRouteOffset = kFinalOpponentTableOffset + 32;   // 27
inline constexpr u32 kSeriesLevelTableOffset = kSeriesRouteOffset + 28;     // 4 x 28
inline constexpr u32 kRouteBlockOffset = kSeriesLevelTableOffset + 112;     // 32 words, 32 x 160
inline constexpr u32 kRouteBlockSize = 64 + 32 * 160;
inline constexpr u32 kRouteLevelTableOffset = kRouteBlockOffset + kRouteBlockSize; // 16 x 10
inline constexpr u32 kPartnerTableOffset = kRouteLevelTableOffset + 160;           // 2 x 32
inline constexpr u32 kHomeStageTableOffset = kPartnerTableOffset + 64;             // 32
inline constexpr u32 kSpecialStageTableOffset = kHomeStageTableOffset + 32;        // 64
inline constexpr u32 kStyleTableOffset = kSpecialStageTableOffset + 64;            // 3 x 32
inline constexpr u32 kTeamRouteOffset = kStyleTableOffset + 96;                    // 6 slots, 6 levels
// Rounds.
inline constexpr u32 kBeatenBitTableOffset = kTeamRouteOffset + 12;                // 32 bytes
inline constexpr u32 kTimeBucketTableOffset = kBeatenBitTableOffset + 32;          // 100 bytes
inline constexpr u32 kTimeMultiplierTableOffset = kTimeBucketTableOffset + 100;    // 12 words
inline constexpr u32 kStraightBonusTableOffset = kTimeMultiplierTableOffset + 24;  // 9 words
inline constexpr u32 kTimerTickTableOffset = kStraightBonusTableOffset + 18;       // 4 bytes
inline constexpr u32 kFinishedPoseMaskTableOffset = kTimerTickTableOffset + 4;     // 4 bytes
inline constexpr u32 kIntroStoryTableOffset = kFinishedPoseMaskTableOffset + 4;    // 32 bytes
inline constexpr u32 kMatchStoryTableOffset = kIntroStoryTableOffset + 32;         // 3 x 32
inline constexpr u32 kPostMatchStoryTableOffset = kMatchStoryTableOffset + 96;     // 2 x 32
inline constexpr u32 kRecoveryTimeTablesOffset = kPostMatchStoryTableOffset + 64;  // 27 x 100
inline constexpr u32 kRecoveryRandomRowsOffset = kRecoveryTimeTablesOffset + 2700; // 6 x 32
inline constexpr u32 kRecoveryFinishTableOffset = kRecoveryRandomRowsOffset + 192; // 16
inline constexpr u32 kRecoveryComboTableOffset = kRecoveryFinishTableOffset + 16;  // 16
// The in-game and attract tasks.
inline constexpr u32 kGameSpeedMaskTableOffset = (kRecoveryComboTableOffset + 16 + 3) & ~3u; // 16 longs
inline constexpr u32 kWinnerThemeTableOffset = kGameSpeedMaskTableOffset + 64;               // 32
inline constexpr u32 kSpecialQuoteTableOffset = kWinnerThemeTableOffset + 32;                // 32
inline constexpr u32 kRoundEndPoseTableOffset = kSpecialQuoteTableOffset + 32;               // 32
inline constexpr u32 kDemoCharacterTableOffset = kRoundEndPoseTableOffset + 32;              // 32
inline constexpr u32 kDemoLevelTableOffset = kDemoCharacterTableOffset + 32;                 // 8
// One empty message-window text (no glyphs, no second row) that every quote, caption and story
// line stands on until the texts are written; and the story line lists: 16-bit offsets from the
// table start by story number (0-121), every list only its end word.
inline constexpr u32 kEmptyTextOffset = kDemoLevelTableOffset + 8;
inline constexpr u32 kStoryLineTableOffset = kEmptyTextOffset + 8;
inline constexpr u32 kStoryCount = 122;
// The credit screen's nine palettes.
inline constexpr u32 kCreditScreenPalettesOffset = (kStoryLineTableOffset + 2 * kStoryCount + 2 + 3) & ~3u;
// An animation frame whose sprite frame draws nothing (kind 8): what a player record shows until
// the players' own animations run.
inline constexpr u32 kIdlePlayerFrameOffset = kCreditScreenPalettesOffset + 9 * 32;
inline constexpr u32 kGameFlowDataSectionEnd = kIdlePlayerFrameOffset + 16;
inline constexpr u32 kGameFlowDataSectionSize = kGameFlowDataSectionEnd - kGameFlowDataSectionOffset;
static_assert(kGameFlowDataSectionEnd <= kConvertedGameDataSize);

// The entry messages' ids, as the player entry shows them.
enum EntryMessageId : u8 {
    kEntryFreePlayStart = 1,
    kEntryJoinIn = 2, // the waiting side's call while the other side plays
    kEntryTwoCreditsWait = 4,
    kEntryPressStart = 12,
    kEntryContinue = 14,
    kEntryGameOver = 15,
    kEntryNeedCredits = 16,
    kEntryClosed = 27,
    kEntryClosedSetting = 32,
    kEntryChallenge = 35,
};

// The text each entry-message layout spells (empty for ids without one).
const char* entryMessageText(u32 id);

// Claims the section (and the match counters' section inside it) and installs the builders (the
// next board reset writes the rows). Start-up, once, in the libraries' registration order. False
// when the image refused a section.
bool registerGameFlowData();

inline BoardAddress gameFlowData(u32 offset) {
    return convertedDataAddress(offset);
}

} // namespace board
