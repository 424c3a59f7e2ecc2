/*
 * Fills the player record in A6 for a round from character and shared tables, and picks basic
 * attacks by timing and distance against the opponent in A4. The load functions store table
 * addresses and limits; reloadCharacterBoxes then measures twelve basic attacks into the side's
 * reach table, which chooseCounterAttack reads for both fighters. Order matters: measuring needs
 * the frame block, attack, box index and box tables as well as kPlayerSide. kGaugeLevel must be
 * settled before loading, since it selects which copy of several tables is used.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"

#include <cstdlib>

namespace board {

namespace {

using F = PlayerField;

// 0 for gaugeLevel 0, 1 for 0xFF, 2 for any other level: the copy of a triple table.
u32 gaugeMode() {
    const u8 level = self8(F::kGaugeLevel);
    return level == 0 ? 0 : level == 0xFF ? 1 : 2;
}

// Four entries for each fight state, whose values step by two: state 2, side 1 gives entry 5. The
// mask keeps the index inside sixteen entries.
u32 sideTableIndex() {
    return (fightState() * 2u + self8(F::kSideIndex)) & 15;
}

BoardAddress reachTableOf(BoardAddress record) {
    return wramAddress(read8(record + F::kPlayerSide) == 0 ? WorkRamGlobals::kReachTableSide0
                                                           : WorkRamGlobals::kReachTableSide1);
}

// Third word minus first word of a box: -10 and 60 give 70.
u16 reachOfBox(BoardAddress box) {
    return static_cast<u16>(read16(box + 4) - read16(box));
}

// Numbers the twelve basic attacks as reach entries: a non-zero button group, stance 0 and
// strength 4 give 6 + 0 + 2 = 8.
u32 basicAttackIndexOf(BoardAddress record) {
    return 6u * (read8(record + F::kButtonGroup) != 0) + 3u * (read8(record + F::kStance) != 0) +
           read8(record + F::kStrength) / 2u;
}

// Copies four bytes onto kStance and the three bytes after it, so those record fields must stay
// adjacent and in the table's order.
void setAttackSpec(u32 row) {
    const BoardAddress spec = playersData(PlayersData::kBasicAttackSpecTable) + 4 * row;
    for (u32 i = 0; i < 4; ++i)
        setSelf8(F::kStance + i, read8(spec + i));
}

} // namespace

void loadCharacterTables() {
    constexpr u32 kVariantByMode[3] = {0, 16, 32};
    const BoardAddress block =
        characterRowEntry(CharacterRow::CharacterAnimationTables) + kVariantByMode[gaugeMode()];
    setSelf32(F::kAnimationTable0, read32(block));
    // The block holds table 2 ahead of table 1, so the offsets do not follow the field numbers.
    setSelf32(F::kAnimationTable2, read32(block + 4));
    setSelf32(F::kAnimationTable1, read32(block + 8));
    setSelf32(F::kFrameBlockTable, read32(block + 12));
}

// Each reach entry is eight bytes: word 0 the start-up, word 2 the widest body box, word 4 the
// reach of the attack box. Frames lasting 3 and 2 before the first attacking one give a start-up
// of 5.
void reloadCharacterBoxes() {
    const BoardAddress table = self32(F::kFrameBlockTable);
    const BoardAddress reach = reachTableOf(gCpu.A6);
    for (s32 k = 11; k >= 0; --k) {
        BoardAddress frame =
            table + static_cast<u32>(signExtendWord(read16(table + 2 * static_cast<u32>(k))));
        u16 startup = 0;
        bool found = false;
        // A bounded walk: an animation never attacks within 256 frames only when its data is broken.
        for (u32 n = 0; n < 256; ++n, frame += kPlayerFrameSize) {
            if (read8(frame + 9) != 0) {
                found = true;
                break;
            }
            // A negative word at +2 marks the last frame; an animation that ends without attacking
            // leaves its reach entry as it was.
            if (signExtendWord(read16(frame + 2)) < 0)
                break;
            startup = static_cast<u16>(startup + read16(frame));
        }
        if (!found)
            continue;
        const BoardAddress entry = reach + 8u * static_cast<u32>(k);
        write16(entry, startup);
        write16(entry + 4, reachOfBox(self32(F::kAttackTable) + 32u * read8(frame + 9)));
        // Byte 8 of the frame selects a group of box indexes, one for each of the first three box
        // tables; index 0 means no box there.
        const BoardAddress group = self32(F::kFrameBoxIndexTable) + 4u * read8(frame + 8);
        u16 body = 0;
        for (u32 b = 0; b < 3; ++b) {
            const u8 index = read8(group + b);
            if (index == 0)
                continue;
            const u16 r = reachOfBox(self32(F::kBoxTables + 4 * b) + 8u * index);
            if (r > body)
                body = r;
        }
        write16(entry + 2, body);
    }
}

// Answers 1 with an attack set up if one starts no later than the opponent's attack and reaches
// its body edge, else 0. The time is the sum of frame durations ahead of the opponent's attacking
// frame; it is 0 if that frame is current or never comes, so then only a zero start-up fits.
void chooseCounterAttack() {
    const BoardAddress o = gCpu.A4;
    if ((read32(o + F::kRoutine) & 0x00FFFFFF) != 0x000A0002)
        return answer(0);
    u16 time = 0;
    for (BoardAddress frame = read32(o + F::kFramePointer);; frame += kPlayerFrameSize) {
        if (read8(frame + 9) != 0)
            break;
        if (signExtendWord(read16(frame + 2)) < 0) {
            time = 0;
            break;
        }
        time = static_cast<u16>(time + read16(frame));
    }
    // The opponent's body reach during the attack it is doing, turned towards where it faces:
    // facing 0 looks to smaller X.
    s32 d = static_cast<s16>(read16(reachTableOf(o) + 8u * basicAttackIndexOf(o) + 2));
    if (read8(o + F::kFacing) == 0)
        d = -d;
    const u16 opponentEdge = static_cast<u16>(static_cast<s16>(read16(o + F::kX)) + d);
    const BoardAddress mine = reachTableOf(gCpu.A6);
    const BoardAddress order = playersData(read8(o + F::kStance) != 0 ? PlayersData::kCounterOrderCrouching
                                                                      : PlayersData::kCounterOrderStanding);
    // The order table ranks the attacks by the opponent's stance, and the first that fits wins.
    // Facing 1 at X 400 with reach 70 gives edge 470, which passes an opponent edge of 460.
    for (u32 i = 0; i < 12; ++i) {
        const u32 k = read8(order + i);
        const BoardAddress entry = mine + 8 * k;
        if (read16(entry) > time)
            continue;
        s32 r = static_cast<s16>(read16(entry + 4));
        if (self8(F::kFacing) == 0)
            r = -r;
        const u16 edge = static_cast<u16>(static_cast<s16>(self16(F::kX)) + r);
        const bool reaches = self8(F::kFacing) == 0 ? edge <= opponentEdge : edge >= opponentEdge;
        if (reaches) {
            setAttackSpec(k);
            return answer(1);
        }
    }
    answer(0);
}

void chooseAttackByDistance() {
    const u16 d = self16(F::kOpponentBoxDistance);
    const u16 dy = static_cast<u16>(std::abs(static_cast<s16>(self16(F::kY) - read16(gCpu.A4 + F::kY))));
    if (static_cast<u16>(d + 16) > 256 || dy >= 128)
        return answer(0);
    const s8 v = static_cast<s8>(
        read8(playersData(PlayersData::kDistanceChoiceTable) + 4u * (dy >> 4) + ((d + 16u) >> 5)));
    // A negative entry means no attack suits this distance and height; otherwise it is a row of
    // the spec table.
    if (v < 0)
        return answer(0);
    setAttackSpec(static_cast<u32>(v));
    answer(1);
}

void setWord1AFromTable() {
    setSelf16(F::kSpriteAttributeOr2,
              read16(playersData(PlayersData::kSpriteAttributeTable) + 2u * (lowByte(gCpu.D0) & 31)));
}

void setOwnSpriteAttribute() {
    gCpu.D0 = selfSlot();
    setWord1AFromTable();
}

// Only the vitality comes from the opponent, where below zero means knocked out; kByte0CE is the
// player's own. The button test answers in D0.
void testOpponentState0CE() {
    if (selfIsCpu() || self8(F::kGaugeAttack) == 0 || self8(F::kByte0CE) != 0 ||
        static_cast<s16>(read16(selfOpponent() + F::kVitality)) < 0)
        return;
    anyButtonPressed();
    if (gCpu.D0 != 0)
        startNormalAttack();
}

void callRoundStartHook() {
    // Set ahead of the character's hook, so the hook runs with the permission already in place.
    if (self8(F::kDamageBoostMode) == 0 && self8(F::kGaugeLevel) != 0xFF)
        setSelf8(F::kSetupPermission, 1);
    callCharacterRow(CharacterRow::roundStartHookRow);
    resetInputHistoryOffset();
}

void loadCharacterDataRows() {
    setSelf32(F::kFrameBoxIndexTable, characterRowEntry(CharacterRow::frameBoxIndexRow));
    setSelf32(F::kFrameAttributeTable, characterRowEntry(CharacterRow::frameAttributeRow));
    // A0 carries the box set to setPlayerBoxTables, which stores it as the header and resolves the
    // tables from it.
    gCpu.A0 = read32(characterRowEntry(CharacterRow::boxSetRow) + 4 * gaugeMode());
    setPlayerBoxTables();
}

void setPlayerBoxTables() {
    setSelf32(F::kBoxSetHeader, gCpu.A0);
    // The header starts with five signed word offsets from itself, so 0xFFF0 means a table 16
    // bytes before it.
    for (u32 i = 0; i < 5; ++i)
        setSelf32(F::kBoxTables + 4 * i, gCpu.A0 + static_cast<u32>(signExtendWord(read16(gCpu.A0 + 2 * i))));
}

void loadFrameDataRows() {
    setSelf32(F::kAttachmentTable, characterRowEntry(CharacterRow::spriteDataRow));
    const u32 base = characterRowEntry(CharacterRow::frameDataBaseRow);
    // The address is stored low word first, so readers must join the halves in that order.
    setSelf16(F::kFrameSoundTable, base & 0xFFFF);
    setSelf16(F::kFrameSoundTable + 2, base >> 16);
}

void loadCharacterConstants() {
    const u32 i = sideTableIndex();
    setSelf8(F::kPlayerSide, read8(playersData(PlayersData::kSideTeamTable) + i));
    setSelf8(F::kAttackerSlot, read8(playersData(PlayersData::kAttackerSlotTable) + i));
    setSelf8(F::kTargetMask, read8(playersData(PlayersData::kTargetMaskTable) + i));
    const u32 slot = selfSlot() & 31;
    u8 stun = read8(playersData(PlayersData::kStunLimitRow) + slot);
    if (self8(F::kHandicapMode) != 0)
        stun = static_cast<u8>(stun >> 1);
    setSelf8(F::kStunLimit, stun);
    const u8 level = self8(F::kGaugeLevel);
    // A row value of 64 becomes 72 at level 0xFF, 56 at level 0, and at other levels 40 for slot
    // 27 and 56 for the rest. The handicap halves the adjusted value, not the row's.
    const s32 adjustment = level == 0xFF ? 8 : level == 0 ? -8 : slot == 27 ? -24 : -8;
    u8 guard = static_cast<u8>(read8(playersData(PlayersData::kGuardLimitRow) + slot) + adjustment);
    if (self8(F::kHandicapMode) != 0)
        guard = static_cast<u8>(guard >> 1);
    setSelf8(F::kGuardLimit, guard);
    setSelf8(F::kByte158, read8(playersData(PlayersData::kByte158Row) + slot));
    setSelf16(F::kHalfWidth, read16(playersData(PlayersData::kHalfWidthRow) + 2 * slot));
    // The tables of the gauge mode: A for level 0, C for 0xFF, B for any other.
    constexpr u32 kTableByMode[3] = {0, 2, 1};
    // Level 0xFF is gauge mode 1 and so copy 2: 512 bytes into the walk tables and 4096 into the
    // jump tables.
    setSelf32(F::kWalkSpeedTable,
              playersData(PlayersData::kWalkSpeedTables + 256 * kTableByMode[gaugeMode()]));
    setSelf32(F::kJumpTable, playersData(PlayersData::kJumpTables + 2048 * kTableByMode[gaugeMode()]));
}

void placePlayerAtRoundStart() {
    u8 facing = self8(F::kPlayerSide) != 0 ? 0 : 1;
    if (fightState() >= 4 && (byteAt(WorkRamGlobals::kHumanSides) & 1) == 0)
        facing ^= 1;
    setSelf8(F::kFacing, facing);
    setSelf8(F::kSavedFacing, facing);
    // The pair of the stage: the stage number is twice the stage index.
    const u32 stage = read16(wramAddress(WorkRamGlobals::kStageNumber)) / 2 & 31;
    const BoardAddress pair = playersData(PlayersData::kRoundStartPositionTable) + 4 * stage;
    setSelf16(F::kX, read16(pair));
    setSelf16(F::kY, read16(pair + 2));
    setSelf16(F::kFloorY, read16(pair + 2));
    // Distance behind the stage's X, away from the facing: at X 512, facing 1 starts at 416 and
    // facing 0 at 608. Where two fighters share a side, one of them stands nearer, at 74 or 64.
    s32 d = -96;
    const u8 side = self8(F::kSideIndex);
    if (fightState() == 6 && side == 1)
        d = -74;
    else if ((fightState() == 2 || fightState() == 4) && side == 2)
        d = -64;
    const s16 x = static_cast<s16>(self16(F::kX));
    setSelf16(F::kX, static_cast<u16>(facing != 0 ? x + d : x - d));
}

// Links the other main fighter only if its character slot is 30; 0 means no link. Sides 1 and 3
// look at record 0, side 0 at record 1, and side 2 is never linked.
void linkSlot30Opponent() {
    if (self8(F::kSideIndex) == 2) {
        setSelf16(F::kSlotThirtyOpponentLink, 0);
        return;
    }
    const BoardAddress other = playerRecord((self8(F::kSideIndex) & 1) ? 0 : 1);
    setSelf16(F::kSlotThirtyOpponentLink,
              read8(other + F::kCharacterSlot) == 30 ? wordFromAddress(other) : 0);
}

} // namespace board
