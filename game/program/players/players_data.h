#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The players' section of ConvertedGameData, after the flow's sections. Every table is a board
// address: playersData(offset).
inline constexpr u32 kPlayersDataSectionOffset = 0x300000;
inline constexpr u32 kPlayersDataSectionSize = 0x10000;
// Test data of the fight tooling (game/program/players/testing) lives in its own range above.
inline constexpr u32 kPlayersTestSectionOffset = 0x3F0000;
inline constexpr u32 kPlayersTestSectionSize = 0x10000;
static_assert(kPlayersTestSectionOffset + kPlayersTestSectionSize <= kConvertedGameDataSize);

inline constexpr BoardAddress playersData(u32 offset) {
    return convertedDataAddress(kPlayersDataSectionOffset + offset);
}

// Offsets inside the section.
struct PlayersData {
    static constexpr u32 kPlayerOrderTable = 0x0000;     // 24 orders of 4 bytes
    static constexpr u32 kCircleTable = 0x0060;          // 4 bytes
    static constexpr u32 kCommandWindowTable = 0x0080;   // 4 rows of 32 bytes by gaugeLevel + 1
    static constexpr u32 kChainWindowTable = 0x00E0;     // its fourth row
    static constexpr u32 kKnockbackSlideTable = 0x0100;  // 32 bytes
    static constexpr u32 kSpriteAttributeTable = 0x0120; // 32 words
    static constexpr u32 kSideTeamTable = 0x0160;        // 16 bytes each, by fightState * 2 + side
    static constexpr u32 kAttackerSlotTable = 0x0170;
    static constexpr u32 kTargetMaskTable = 0x0180;
    static constexpr u32 kSideByte0DTable = 0x0190;
    static constexpr u32 kStunLimitRow = 0x01A0; // bytes by slot
    static constexpr u32 kGuardLimitRow = 0x01C0;
    static constexpr u32 kByte158Row = 0x01E0;
    static constexpr u32 kHalfWidthRow = 0x0200;            // words by slot
    static constexpr u32 kHeadOffsetTable = 0x0240;         // (dx, dy) words by slot
    static constexpr u32 kRoundStartPositionTable = 0x02C0; // (x, y) words by stage
    static constexpr u32 kMashChanceTable = 0x0340;         // 32 longs by powerLevel
    static constexpr u32 kBasicAttackSpecTable = 0x03C0;    // 24 rows of 4 bytes
    static constexpr u32 kCounterOrderStanding = 0x0420;
    static constexpr u32 kCounterOrderCrouching = 0x042C;
    static constexpr u32 kDistanceChoiceTable = 0x0438; // 40 signed bytes
    static constexpr u32 kGuardStunTable = 0x0460;
    static constexpr u32 kGuardHitPictures = 0x0470; // standing 8, crouching 8
    static constexpr u32 kStageWordPairs = 0x0480;   // +0x18, +0xD0 by stage
    static constexpr u32 kStageFrameBytes = 0x0500;  // coordinateFrame by stage
    static constexpr u32 kTrailByteTable = 0x0520;   // slot * 4 + gaugeLevel + 1
    static constexpr u32 kHumanIntroVariantTable = 0x05A0;
    static constexpr u32 kCpuIntroVariantTable = 0x05B0;
    static constexpr u32 kHumanPoseVariantTable = 0x05C0;
    static constexpr u32 kCpuPoseVariantTable = 0x05C8;
    static constexpr u32 kCommandPatterns = 0x0600; // the patterns of the 62 stubs
    static constexpr u32 kCommandPatternsEnd = 0x0A00;
    static constexpr u32 kIntroMatchupList = 0x0A00;
    static constexpr u32 kPoseMatchupList = 0x0C00;
    static constexpr u32 kCharacterTables = 0x1000;  // rows of 32 longs
    static constexpr u32 kWalkSpeedTables = 0x2400;  // A, B, C: 256 bytes each
    static constexpr u32 kJumpTables = 0x2800;       // A, B, C: 2048 bytes each
    static constexpr u32 kNeutralCharacter = 0x4000; // the neutral character's blocks
    // The attached objects' tables.
    static constexpr u32 kAttachedAnimationTables = 0x6000;      // 36 rows of four table addresses by type
    static constexpr u32 kAttachedOffsetTable = 0x6280;          // 256 (dx, dy) words by part number
    static constexpr u32 kAttachedNeutralAnimations = 0x6680;    // 256 offsets, then one animation
    static constexpr u32 kProjectilePartAnimationTable = 0x68A0; // 13 rows of two bytes
    static constexpr u32 kTwoPartAnimationTable = 0x68C0;        // 1024 rows of two words
    static constexpr u32 kItemDropOffsets = 0x78C0;              // types 19, 20: 128 (dx, dy) words each
    static constexpr u32 kMeterPositions = 0x7CC0;               // type 21: (x, y) words by sideIndex
    static constexpr u32 kMeterDigitSprites = 0x7CD0;            // type 21: (tile, attributes) by step
    static constexpr u32 kAttachedDataEnd = 0x7D00;
    // The hit system's tables.
    static constexpr u32 kTradeChanceTable = 0x8000;      // 16 words by the priority difference
    static constexpr u32 kCancelWindowTable = 0x8020;     // bytes by slot
    static constexpr u32 kHitStopTable = 0x8040;          // 32 rows of 4 bytes
    static constexpr u32 kBlockSparkTable = 0x80C0;       // (subtype, parameter) at the even spark kind
    static constexpr u32 kClassFifthTable = 0x81C0;       // 128 bytes
    static constexpr u32 kDefenceTable = 0x8240;          // 32 rows of 32 signed bytes
    static constexpr u32 kComboDefenceTable = 0x8640;     // 32 rows of 32 bytes
    static constexpr u32 kLowVitalityDefenceA = 0x8A40;   // 32 rows of 32 bytes
    static constexpr u32 kLowVitalityDefenceB = 0x8E40;   // 32 rows of 32 bytes
    static constexpr u32 kLowVitalityThresholds = 0x9240; // 32 bytes (A), then 32 (B)
    static constexpr u32 kGuardPowerTable = 0x9280;       // 32 signed bytes
    static constexpr u32 kGuardRandomRowTable = 0x92A0;   // 32 bytes
    static constexpr u32 kGuardRandomTable = 0x92C0;      // 4 rows of 32 signed bytes
    static constexpr u32 kGuardResistTable = 0x9340;      // 32 bytes
    static constexpr u32 kGuardCodeTable = 0x9360;        // 32 bytes
    static constexpr u32 kHitScoreTable = 0x9380;         // 64 bytes
    static constexpr u32 kHitScoreTableHandicap = 0x93C0; // 64 bytes
    static constexpr u32 kComboPointsTable = 0x9400;      // 100 BCD longs
    static constexpr u32 kFinishIntensityTable = 0x95A0;  // 16 bytes
    static constexpr u32 kStrengthHitStopTable = 0x95B0;  // 4 bytes
    static constexpr u32 kDamageTable = 0x9600;           // 128 rows of 32 bytes
    static constexpr u32 kDamageRandomTable = 0xA600;     // 32 rows of 32 signed bytes
    static constexpr u32 kReductionTable = 0xAA00;        // 33 rows of 128 bytes
    static constexpr u32 kIncreaseTable = 0xBA80;         // 33 rows of 128 bytes
    static constexpr u32 kHitTablesEnd = 0xCB00;
    // The damage mode's tables.
    static constexpr u32 kDamagePictureTable = 0xCB00;      // 48 bytes by reactionKind
    static constexpr u32 kKnockdownPictureTable = 0xCB30;   // 16 bytes by knockbackRow
    static constexpr u32 kHitStopShakeTable = 0xCB40;       // 128 words by hitStopTimer
    static constexpr u32 kGuardCrushBaseTable = 0xCC40;     // 8 signed bytes by crush class
    static constexpr u32 kGuardDamageStepTable = 0xCC48;    // 16 by lastGuardDamage
    static constexpr u32 kGuardCrushRandomTable = 0xCC58;   // 32
    static constexpr u32 kGuardCurveBaseTable = 0xCC78;     // 4 by curve class
    static constexpr u32 kGuardTotalStepTable = 0xCC80;     // 32 by guardDamageTotal
    static constexpr u32 kGuardCurveRandomTable = 0xCCA0;   // 32
    static constexpr u32 kDamageSlideIndex = 0xCCC0;        // 28 pairs by knockbackKind
    static constexpr u32 kDizzyTimeTable = 0xCD00;          // 16 words
    static constexpr u32 kThrowEscapeBitTable = 0xCD20;     // 32 longs by powerLevel
    static constexpr u32 kQuickRiseBitTable = 0xCDA0;       // 32 longs by powerLevel
    static constexpr u32 kKnockbackRowTable = 0xCE20;       // 80 rows of 4 bytes by hitKind
    static constexpr u32 kKnockbackSetIndex = 0xCF60;       // 80 pairs: first flight, bounce
    static constexpr u32 kKnockbackSets = 0xD000;           // 89 sets: velX, accelX, velY, accelY
    static constexpr u32 kDamageSlideLists = 0xD600;        // 25 word offsets, then the lists
    static constexpr u32 kCounterSlideLists = 0xDA00;       // the same shape, used on counter hits
    static constexpr u32 kChainTable = 0xDE00;              // 32 word offsets, then the lists of 12 words
    static constexpr u32 kDirectionVariantTable = 0xDE80;   // 32 word offsets, then pairs of words
    static constexpr u32 kHoldChanceTable = 0xDF00;         // 32 longs by powerLevel
    static constexpr u32 kGuardRecoveryCurveTable = 0xDF80; // 16 rows of 32 bytes
    static constexpr u32 kDamageTablesEnd = 0xE180;
    // The throw and recovery modes' tables.
    static constexpr u32 kRollSpeedTable = 0xE180; // 32 16.16 longs by slot
    static constexpr u32 kThrowTablesEnd = 0xE200;
    // The computer opponent's tables.
    static constexpr u32 kCpuChanceScriptSwitch = 0xE200; // 32 longs by powerLevel
    static constexpr u32 kCpuChanceRestart = 0xE280;
    static constexpr u32 kCpuChanceCallSituation = 0xE300;
    static constexpr u32 kCpuChanceGuard = 0xE380;
    static constexpr u32 kCpuGuardTimeByLevel = 0xE400; // 32 words
    static constexpr u32 kCpuGuardTimeJitter = 0xE440;  // 32 signed words
    static constexpr u32 kCpuTeamThreatFlags = 0xE480;  // 16 bytes by fightState * 2 + side
    static constexpr u32 kCpuAirMoveTable = 0xE4A0;     // 32 offset words, then the shared block
    static constexpr u32 kCpuProjectileClass = 0xE540;  // a row of 16 bytes per projectile type
    static constexpr u32 kCpuChanceDefence = 0xE7C0;    // 32 tables of 32 longs by slot
    static constexpr u32 kCpuNeutralScripts = 0xF7C0;   // the neutral character's script sets
    static constexpr u32 kCpuTablesEnd = 0xFC00;
};
static_assert(PlayersData::kKnockbackSets + 89 * 16 <= PlayersData::kDamageSlideLists);
static_assert(PlayersData::kThrowTablesEnd <= PlayersData::kCpuChanceScriptSwitch);
static_assert(PlayersData::kCpuTablesEnd <= kPlayersDataSectionSize);
static_assert(PlayersData::kNeutralCharacter + 0x2000 <= PlayersData::kAttachedAnimationTables);
static_assert(PlayersData::kAttachedDataEnd <= PlayersData::kTradeChanceTable);
static_assert(PlayersData::kHitTablesEnd <= kPlayersDataSectionSize);

// The rows of CharacterTables, in their order in the section.
enum class CharacterRow : u32 {
    commandInputRow,
    normalAttackRow,
    commandMoveRow,
    cpuCommandMoveRow,
    airAttackRow,
    counterMoveRowAir,
    counterMoveRowGround,
    roundStartHookRow,
    throwRoutineRowHuman,
    throwRoutineRowCpu,
    victoryRoutineRow,
    roundEndPoseRow,
    introRoutineRow,
    cpuMoveChecks,
    slotExtraRoutineRow, // the per-frame extra routine of the hit stop (slot 4)
    landingMoveRow,      // the character-specific landing move
    defenceFrame4Row,    // the special defence frames' take-overs: frame code 4,
    defenceFrame8Row,    // codes 7 and 8,
    defenceFrame9Row,    // and code 9
    boxSetRow,
    frameBoxIndexRow,
    frameAttributeRow,
    frameDataBaseRow,
    spriteDataRow,
    cancelWindowRow,
    CharacterAnimationTables,
    // Rows the players' core does not read; they hold zero data until their readers fill them.
    cpuMainScripts,
    cpuSituationScripts,
    cpuDefenceScripts,
    cpuReactionScripts,
    ThrowHoldTable,
    crushClassRow,
    curveClassRow,
    landingStunRow,
    portraitDataRow,
    paletteEntryRow,
    frameAttachmentRow,
    carriedItemRow, // a CarriedItemBlock, or 0 for a character that carries no item
    count
};

inline constexpr BoardAddress characterRow(CharacterRow row) {
    return playersData(PlayersData::kCharacterTables + static_cast<u32>(row) * kCharacterTableRowSize);
}
static_assert(PlayersData::kCharacterTables +
                  static_cast<u32>(CharacterRow::count) * kCharacterTableRowSize <=
              PlayersData::kWalkSpeedTables);
static_assert(PlayersData::kWalkSpeedTables + 3 * 256 <= PlayersData::kJumpTables);
static_assert(PlayersData::kJumpTables + 3 * 2048 <= PlayersData::kNeutralCharacter);

// What a character that carries items keeps in its carriedItemRow entry: the box sets named on
// the two items it drops, and the boxes and sounds it takes on when it picks the heavy one up.
struct CarriedItemBlock {
    static constexpr u32 kHeavyItemBoxSet = 0x00;
    static constexpr u32 kLightItemBoxSet = 0x04;
    static constexpr u32 kCarryingBoxSet = 0x08;
    static constexpr u32 kCarryingSoundTable = 0x0C;
    static constexpr u32 kSize = 0x10;
};

// A chance table at section offset `table`: 32 longs by powerLevel, each the mask of its lowest
// N of 32 bits.
void writeChanceTable(u32 table, const u8 (&chances)[32]);

// Calls the routine of `row` for the player in A6 (its characterSlot column).
void callCharacterRow(CharacterRow row);
// The long of a data row for the player in A6.
u32 characterRowEntry(CharacterRow row);

// Claims the section and installs its builder. Start-up only, once per image.
bool registerPlayersData();

} // namespace board
