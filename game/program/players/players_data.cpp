/*
 * Fills the players' data section with its tables and gives the rest of the program access to
 * them. registerPlayersData reserves the section as zeros and installs buildPlayersData, which
 * calls one writer per group of tables. The writers take offsets relative to the section and may
 * leave out entries that are meant to be zero. At run time callCharacterRow and characterRowEntry
 * pick a character's entry from a row by the slot of the current player record, so that record
 * must be selected first.
 */
#include "game/program/players/players_data.h"
#include "game/program/effects/scene_data.h"

#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/attached_local.h"
#include "game/program/players/commands.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/hits_data.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_data.h"
#include "game/program/players/projectiles/projectiles.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <initializer_list>

namespace board {

namespace {

// Claimed whole, zeros until the builder writes the tables.
alignas(4) constexpr u8 kPlayersSectionReservation[kPlayersDataSectionSize] = {};

// Turns an offset within the players' section into one the writeConverted calls accept; passing
// them a bare PlayersData offset would write outside this section.
constexpr u32 at(u32 offset) {
    return kPlayersDataSectionOffset + offset;
}

void putBytes(u32 offset, std::initializer_list<u8> bytes) {
    for (u8 b : bytes)
        writeConvertedByte(at(offset++), b);
}
// The offset moves two bytes per word, so a list of 32 words covers 64 bytes. Nothing checks the
// length: one value too many runs into whatever table follows.
void putWords(u32 offset, std::initializer_list<u16> words) {
    for (u16 w : words) {
        writeConvertedWord(at(offset), w);
        offset += 2;
    }
}

void writeOrderAndInputTables() {
    // Every order of 0..3, in lexicographic order: record 3 first only from entry 18 on.
    std::array<u8, 4> order = {0, 1, 2, 3};
    // The array has to start sorted, because next_permutation stops after the last order and would
    // miss any that come before the starting one. The 24 orders take 96 bytes, four each. Each
    // leading record has six of them, so entry 18, at byte 72, is 3, 0, 1, 2.
    u32 offset = PlayersData::kPlayerOrderTable;
    do {
        for (u8 b : order)
            writeConvertedByte(at(offset++), b);
    } while (std::next_permutation(order.begin(), order.end()));
    putBytes(PlayersData::kCircleTable, {8, 2, 4, 1});
    // Three rows of 32 bytes. The second is the first plus 1 throughout, but the third is not
    // simply the first plus 2: its entry 9 is 15, where that rule would give 14. The rows
    // therefore can't be replaced by one row and an added number.
    putBytes(PlayersData::kCommandWindowTable,
             {10, 11, 10, 12, 10, 13, 10, 11, 10, 12, 10, 13, 10, 14, 10, 15,
              10, 16, 10, 17, 10, 11, 10, 12, 10, 13, 10, 14, 10, 11, 10, 12});
    putBytes(PlayersData::kCommandWindowTable + 32,
             {11, 12, 11, 13, 11, 14, 11, 12, 11, 13, 11, 14, 11, 15, 11, 16,
              11, 17, 11, 18, 11, 12, 11, 13, 11, 14, 11, 15, 11, 12, 11, 13});
    putBytes(PlayersData::kCommandWindowTable + 64,
             {12, 13, 12, 14, 12, 15, 12, 13, 12, 15, 12, 15, 12, 16, 12, 17,
              12, 18, 12, 19, 12, 13, 12, 14, 12, 15, 12, 16, 12, 13, 12, 14});
    for (u32 i = 0; i < 32; ++i)
        writeConvertedByte(at(PlayersData::kChainWindowTable + i), i < 16 ? 14 : i < 24 ? 15 : 16);
    for (u32 i = 0; i < 32; ++i)
        writeConvertedByte(at(PlayersData::kKnockbackSlideTable + i), static_cast<u8>(i / 2));
    // Chances of a computer's mash, N of 32 by powerLevel, each a mask of its lowest N bits.
    constexpr u8 kMashChances[32] = {0, 1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,
                                     9, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 18, 19, 19, 20, 20};
    // A chance of 5 shifts by 27 and leaves 0x1F, five set bits out of 32. Zero needs its own case
    // because shifting a 32-bit value by 32 is undefined.
    for (u32 i = 0; i < 32; ++i)
        writeConvertedLong(at(PlayersData::kMashChanceTable + 4 * i),
                           kMashChances[i] == 0 ? 0u : 0xFFFFFFFFu >> (32 - kMashChances[i]));
}

void writeCharacterConstants() {
    putWords(PlayersData::kSpriteAttributeTable,
             {0,      0, 0,      0,      0,      0x4000, 0x4000, 0x4000, 0,      0x2000, 0,
              0x4000, 0, 0x4000, 0x4000, 0,      0x4000, 0,      0,      0,      0x4000, 0x4000,
              0x4000, 0, 0,      0x6000, 0x6000, 0x6000, 0x6000, 0x6000, 0x4000, 0x4000});
    // This table and the next three share a 16-entry layout that lines up with twice the fight
    // state plus the record number. Entries 2, 3, 5, 8 and 15 belong to records that take no part
    // in that state, and hold 0xFF here and in kAttackerSlotTable, 0 in the other two. Entry 9 is
    // state 4, record 1: its target mask 0x0C has bits 2 and 3 set, for records 2 and 3.
    putBytes(PlayersData::kSideTeamTable, {0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0x01, 0x01, 0xFF, 0x00, 0x01,
                                           0x01, 0x00, 0x00, 0x01, 0xFF});
    putBytes(PlayersData::kAttackerSlotTable, {0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x01, 0xFF, 0x01,
                                               0x00, 0x01, 0x00, 0x01, 0x00, 0xFF});
    putBytes(PlayersData::kTargetMaskTable, {0x02, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x02,
                                             0x02, 0x04, 0x04, 0x03, 0x00});
    putBytes(PlayersData::kSideByte0DTable, {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0A, 0x00, 0x00, 0x05,
                                             0x0A, 0x00, 0x05, 0x0A, 0x00});
    putBytes(PlayersData::kStunLimitRow, {40, 40, 34, 40, 40, 40, 46, 40, 48, 40, 40, 40, 40, 40, 40, 40,
                                          50, 40, 40, 40, 46, 40, 40, 40, 44, 43, 40, 40, 40, 40, 40, 40});
    putBytes(PlayersData::kGuardLimitRow, {68, 68, 68, 64, 64, 72, 72, 68, 80, 68, 72, 68, 68, 76, 68, 68,
                                           80, 72, 64, 72, 72, 76, 64, 72, 72, 68, 72, 72, 64, 76, 64, 64});
    putBytes(PlayersData::kByte158Row, {2, 2, 4, 2, 0, 2, 2, 2, 2, 0, 4, 4, 2, 0, 2, 2,
                                        2, 4, 0, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0});
    // Only the first twelve slots are listed; the loop gives the other twenty a width of 24.
    putWords(PlayersData::kHalfWidthRow, {24, 24, 24, 32, 24, 32, 32, 24, 32, 24, 32, 32});
    for (u32 slot = 12; slot < 32; ++slot)
        writeConvertedWord(at(PlayersData::kHalfWidthRow + 2 * slot), 24);
    // Every slot gets the common pair first and the listed slots are then overwritten, so the two
    // loops can't change places. The first number of each kHeads row is the slot.
    for (u32 slot = 0; slot < 32; ++slot)
        putWords(PlayersData::kHeadOffsetTable + 4 * slot, {55, 77});
    constexpr u16 kHeads[][3] = {{3, 64, 78}, {4, 47, 72}, {5, 62, 79},  {6, 46, 93},  {7, 37, 84},
                                 {8, 22, 99}, {9, 51, 85}, {10, 73, 82}, {11, 61, 102}};
    for (const auto& h : kHeads)
        putWords(PlayersData::kHeadOffsetTable + 4 * h[0], {h[1], h[2]});
    // All 32 stages get the same values, yet each has its own entry because initPlayerForRound
    // reads the word pairs and the frame byte by stage.
    for (u32 stage = 0; stage < 32; ++stage) {
        putWords(PlayersData::kRoundStartPositionTable + 4 * stage, {640, 40});
        putWords(PlayersData::kStageWordPairs + 4 * stage, {0xE000, 0xE000});
        writeConvertedByte(at(PlayersData::kStageFrameBytes + stage), 8);
    }
    // The trail byte +0x271 by slot and gaugeLevel + 1 (levels 0xFF, 0, 1, 2).
    auto trail = [](u32 slot, u32 column, u8 value) {
        writeConvertedByte(at(PlayersData::kTrailByteTable + 4 * slot + column), value);
    };
    // Entries not written here stay 0 from the reservation. Slots 4 and 6 have a value only at
    // level 0xFF, while 28, 30 and 31 have one at 0xFF, 0 and 1 and none at level 2.
    trail(4, 0, 2);
    trail(6, 0, 6);
    for (u32 column = 0; column < 3; ++column) {
        trail(28, column, 4);
        trail(30, column, 8);
        trail(31, column, 8);
    }
}

void writeAttackChoiceTables() {
    // The 24 rows are two runs of the same 12 patterns, told apart by the last byte. Row 17 has k
    // = 5: k % 6 is at least 3, k is below 6 and k % 3 is 2, so it holds 2, 0, 4, 2.
    for (u32 row = 0; row < 24; ++row) {
        const u32 k = row % 12;
        putBytes(PlayersData::kBasicAttackSpecTable + 4 * row,
                 {static_cast<u8>(k % 6 >= 3 ? 2 : 0), static_cast<u8>(k >= 6 ? 2 : 0),
                  static_cast<u8>(2 * (k % 3)), static_cast<u8>(row < 12 ? 1 : 2)});
    }
    // Both orders contain each number from 0 to 11 once. The crouching order is the standing one
    // with its two halves swapped, so an edit to one usually needs the same edit in the other.
    putBytes(PlayersData::kCounterOrderStanding, {8, 2, 7, 1, 6, 0, 11, 5, 10, 4, 9, 3});
    putBytes(PlayersData::kCounterOrderCrouching, {11, 5, 10, 4, 9, 3, 8, 2, 7, 1, 6, 0});
    putBytes(PlayersData::kDistanceChoiceTable,
             {21,   22,   23,   11,   8,    1,    2,    3,    12,   12,   19,   0,   7,  7,
              8,    5,    12,   13,   13,   20,   7,    8,    0xFF, 0xFF, 13,   13,  20, 0xFF,
              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    putBytes(PlayersData::kGuardStunTable, {7, 12, 16, 16, 16, 36, 28, 44, 16, 56, 16, 18, 16, 16, 16, 16});
    putBytes(PlayersData::kGuardHitPictures, {6, 7, 8, 7, 6, 7, 6, 8, 9, 10, 9, 10, 9, 10, 9, 10});
    putBytes(PlayersData::kHumanIntroVariantTable, {2, 2, 2, 2, 2, 2, 2, 16, 16, 18, 2, 2, 18, 14});
    putBytes(PlayersData::kCpuIntroVariantTable, {2, 4, 6, 8, 10, 12, 14, 14, 2, 14, 20, 22, 22, 2});
    putBytes(PlayersData::kHumanPoseVariantTable, {2, 2, 8, 2, 12, 14});
    putBytes(PlayersData::kCpuPoseVariantTable, {4, 6, 4, 10, 6, 4});
}

// The matchup lists: 32 word offsets from the list's start, then (key, value) pairs ended by a
// negative key. Slots 18, 19, 20, 30 and 31 share the entries of slots 4, 17, 6 and 21.
struct MatchupEntries {
    // Both lists hold flat key and value pairs, so their length must be even; an odd one would put
    // the end marker where a value is expected.
    std::initializer_list<u8> intro;
    std::initializer_list<u8> pose;
};

void writeMatchupLists() {
    static const MatchupEntries kEntries[] = {
        /* 0 */ {{1, 2, 9, 0, 10, 4}, {1, 0, 9, 2, 10, 0}},
        /* 1 */ {{10, 0, 13, 0, 29, 0}, {13, 2, 29, 2, 10, 0}},
        /* 2 */ {{5, 0, 7, 0, 10, 0}, {10, 0}},
        /* 3 */ {{14, 0, 22, 0}, {22, 4, 10, 0}},
        /* 4 */ {{8, 0, 22, 6, 30, 22, 31, 22}, {8, 0, 10, 0}},
        /* 5 */ {{1, 0, 9, 0, 10, 0}, {1, 0, 10, 0}},
        /* 6 */ {{4, 0, 10, 0, 14, 0}, {14, 2, 10, 0}},
        /* 7 */ {{10, 0, 17, 0, 19, 0}, {17, 0, 19, 0, 29, 0, 10, 0}},
        /* 8 */ {{10, 0, 21, 12, 24, 0, 25, 0}, {24, 2, 25, 0, 10, 0}},
        /* 9 */ {{7, 0, 27, 0, 30, 22, 31, 22}, {7, 2, 28, 0, 10, 0}},
        /* 10 */ {{0, 0, 2, 0, 11, 0}, {2, 0}},
        /* 11 */ {{0, 8, 10, 0, 12, 20}, {12, 0, 10, 0}},
        /* 12 */ {{4, 0, 10, 0, 11, 0, 21, 12}, {4, 8, 11, 0, 10, 0}},
        /* 13 */ {{0, 10, 10, 0, 24, 0}, {24, 2, 10, 0}},
        /* 14 */ {{6, 0, 10, 0, 21, 12, 27, 0}, {6, 2, 27, 0, 10, 0}},
        /* 15 */ {{8, 0, 9, 0, 10, 0, 30, 22, 31, 22}, {8, 0, 9, 2, 10, 0}},
        /* 16 */ {{4, 0, 10, 0, 14, 0}, {14, 0, 10, 0}},
        /* 17 */ {{0, 0, 10, 0}, {0, 0, 2, 0, 10, 0}},
        /* 18 */ {{}, {}},
        /* 19 */ {{}, {}},
        /* 20 */ {{}, {}},
        /* 21 */ {{0, 26, 2, 26, 11, 26}, {2, 10}},
        /* 22 */ {{10, 0, 15, 0, 28, 0, 30, 22, 31, 22}, {15, 2, 28, 2, 10, 0}},
        /* 23 */ {{}, {}},
        /* 24 */ {{0, 0, 6, 0, 10, 0}, {0, 2, 6, 6, 10, 0}},
        /* 25 */ {{10, 0, 12, 0, 16, 0, 21, 12}, {12, 2, 16, 0, 10, 0}},
        /* 26 */ {{10, 16, 16, 0, 21, 14, 29, 20}, {16, 2, 29, 2, 10, 0}},
        /* 27 */ {{7, 0, 8, 0, 10, 0}, {7, 2, 10, 0}},
        /* 28 */ {{10, 0, 16, 0, 22, 0}, {22, 4, 10, 0}},
        /* 29 */ {{10, 0, 13, 0, 25, 0, 30, 24, 31, 24}, {13, 2, 25, 0, 10, 0}},
        /* 30 */ {{}, {}},
        /* 31 */ {{}, {}},
    };
    // The slots that share another slot's entries.
    constexpr u32 kSharedWith[32] = {0,  1,  2, 3,  4, 5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                     16, 17, 4, 17, 6, 21, 22, 23, 24, 25, 26, 27, 28, 29, 21, 21};
    for (int which = 0; which < 2; ++which) {
        const u32 list = which == 0 ? PlayersData::kIntroMatchupList : PlayersData::kPoseMatchupList;
        // The first 64 bytes are the 32 word offsets, so the entries start after them. Slot 0's
        // intro has three pairs and an end marker, eight bytes in all, which puts slot 1 at 72.
        u32 offset = 64;
        std::array<u32, 32> start{};
        for (u32 slot = 0; slot < 32; ++slot) {
            // A slot that shares writes nothing, so its own row in kEntries is ignored. Slot 23 is
            // empty but doesn't share, so it still gets a list holding just the end marker.
            if (kSharedWith[slot] != slot)
                continue;
            start[slot] = offset;
            for (u8 b : which == 0 ? kEntries[slot].intro : kEntries[slot].pose)
                writeConvertedByte(at(list + offset++), b);
            // 0xFF is the negative key when read as a signed byte. The 0 after it fills out the
            // pair and keeps the next list at an even offset.
            writeConvertedByte(at(list + offset++), 0xFF);
            writeConvertedByte(at(list + offset++), 0);
        }
        assert(offset <= 0x200);
        // Sharing goes one level deep: the slot named in kSharedWith must own its entries.
        // Pointing a slot at 18, which borrows from 4, would store offset 0 and make the list
        // start in the offset table itself.
        for (u32 slot = 0; slot < 32; ++slot)
            writeConvertedWord(at(list + 2 * slot), static_cast<u16>(start[kSharedWith[slot]]));
    }
}

void writeMovementTables() {
    // Walk speeds (toward bit 1, toward bit 0) and jump vectors, as stored for facing 0. Slot 0 has
    // its own jumps; every other column holds the neutral character's.
    constexpr u32 kWalk[3][2] = {{0xFFFD0000u, 0x00028000u},  // A: gaugeLevel 0
                                 {0xFFFCE000u, 0x0002A000u},  // B: any other level
                                 {0xFFFCF000u, 0x00029000u}}; // C: 0xFF
    // The values are signed, so 0xFFFFB000 is -0x5000. In the forward and backward vectors the
    // third long has the opposite sign to the first; in the straight one both are 0.
    constexpr u32 kStraight[4] = {0, 0x00072000u, 0, 0xFFFFB000u};
    constexpr u32 kSlot0Forward[4] = {0xFFFC8000u, 0x00070000u, 0x00000500u, 0xFFFFB000u};
    constexpr u32 kNeutralForward[4] = {0xFFFC8000u, 0x0006E000u, 0x00000500u, 0xFFFFB000u};
    constexpr u32 kBackward[4] = {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u};
    for (u32 table = 0; table < 3; ++table) {
        // A slot takes 8 bytes of walk speeds and 64 bytes of jump vectors. For table 2, slot 3
        // the walk entry is at 512 + 24 = 536 and the jump entry at 4096 + 192 = 4288. Only the
        // walk speeds differ between the three tables; the jumps are written alike in each, with
        // the straight vector in both of the first two places.
        for (u32 slot = 0; slot < 32; ++slot) {
            const u32 walk = at(PlayersData::kWalkSpeedTables + 256 * table + 8 * slot);
            writeConvertedLong(walk, kWalk[table][0]);
            writeConvertedLong(walk + 4, kWalk[table][1]);
            const u32 jump = at(PlayersData::kJumpTables + 2048 * table + 64 * slot);
            const u32* vectors[4] = {kStraight, kStraight, slot == 0 ? kSlot0Forward : kNeutralForward,
                                     kBackward};
            for (u32 v = 0; v < 4; ++v)
                for (u32 i = 0; i < 4; ++i)
                    writeConvertedLong(jump + 16 * v + 4 * i, vectors[v][i]);
        }
    }
}

void buildPlayersData() {
    // The presentation's walkers (scene type 32) take the characters' attributes and animations.
    writeConvertedLong(kSceneDataSectionOffset + SceneData::kCharacterSources,
                       playersData(PlayersData::kSpriteAttributeTable));
    writeConvertedLong(kSceneDataSectionOffset + SceneData::kCharacterSources + 4,
                       characterRow(CharacterRow::CharacterAnimationTables));
    writeOrderAndInputTables();
    writeCharacterConstants();
    writeAttackChoiceTables();
    writeMatchupLists();
    writeMovementTables();
    writeCommandPatterns();
    writeNeutralCharacter();
    writeHitTables();
    writeDamageTables();
    writeThrowTables();
    writeCpuTables();
    writeProjectileData();
    writeAttachedData();
}

} // namespace

u32 characterRowEntry(CharacterRow row) {
    return characterTableEntry(characterRow(row), selfSlot());
}

void callCharacterRow(CharacterRow row) {
    const u8 slot = selfSlot();
    // A bad slot is reported and counted by the address its entry would have had, and the call is
    // dropped, so nothing past the end of the row is read as a routine.
    if (slot >= kCharacterSlotCount) {
        // A slot byte past the row: the same bad call as any other computed jump off its table.
        assertRoutineIndex(kCharacterSlotCount, slot, "CharacterTables row", static_cast<u32>(row));
        countBadRoutineCall(characterRow(row) + 4u * slot);
        return;
    }
    // The index is twice the slot because table indexes go up by two for each four-byte entry:
    // slot 6 passes 12 and uses the entry at byte 24.
    jumpThroughTableAt(characterRow(row), 2 * slot);
}

// The table argument is an offset within the players' section, not an address. Chances must lie
// between 0 and 32: 12 gives 0xFFF and 32 gives all ones, but a larger number would make the shift
// count invalid.
void writeChanceTable(u32 table, const u8 (&chances)[32]) {
    for (u32 level = 0; level < 32; ++level)
        writeConvertedLong(kPlayersDataSectionOffset + table + 4 * level,
                           chances[level] == 0 ? 0u : 0xFFFFFFFFu >> (32 - chances[level]));
}

bool registerPlayersData() {
    setGuestCharacterTables(
        {characterRow(CharacterRow::CharacterAnimationTables),
         playersData(PlayersData::kSpriteAttributeTable), characterRow(CharacterRow::portraitDataRow),
         characterRow(CharacterRow::paletteEntryRow), characterRow(CharacterRow::frameAttachmentRow),
         characterRow(CharacterRow::boxSetRow)});
    installItemCarry();
    setProjectileFreezeTest(&projectileFrozenForOwner);
    // The steps are chained so that a failure stops the ones after it: if the section can't be
    // claimed, no builder is installed to write into it. The three calls above have already taken
    // effect by then, even when the result is false.
    return installConvertedDataBlock(kPlayersDataSectionOffset, kPlayersSectionReservation,
                                     sizeof kPlayersSectionReservation) &&
           registerProjectileData() && installConvertedDataBuilder(&buildPlayersData);
}

} // namespace board
