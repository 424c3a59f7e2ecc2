/*
 * Fills the tables of slots 13 to 24 in the converted game data. registerChars2Data claims the
 * section and installs buildChars2Data, which calls one writer for each slot built here. The
 * movement writers go outside this section, into the players' tables, so they must run after the
 * players' builder or its neutral columns would replace theirs.
 */
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot13_character.h"
#include "game/program/chars2/slot14_character.h"
#include "game/program/chars2/slot15_character.h"
#include "game/program/chars2/slot16_character.h"
#include "game/program/chars2/slot17_character.h"
#include "game/program/chars2/slot21_character.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars2/slot24_character.h"

#include <algorithm>

namespace board {

namespace {

alignas(4) constexpr u8 kChars2SectionReservation[kChars2DataSectionSize] = {};

// One call a slot built here, in slot order; the slots not built keep the neutral character's
// columns that the players' builder wrote.
void buildChars2Data() {
    writeSlot13Character();
    writeSlot14Character();
    writeSlot15Character();
    writeSlot16Character();
    writeSlot17Character();
    writeSlot21Character();
    writeSlot22Character();
    writeSlot24Character();
}

} // namespace

void writeChars2SlotMovement(u32 slot, const u32 (&walk)[3][2], const u32 (&jumps)[4][4]) {
    u32 byTable[3][4][4];
    // Tables A, B and C each get the same 16 longs, copied as one flat run.
    for (auto& table : byTable)
        std::copy(&jumps[0][0], &jumps[0][0] + 16, &table[0][0]);
    writeChars2SlotMovement(slot, walk, byTable);
}

void writeChars2SlotMovement(u32 slot, const u32 (&walk)[3][2], const u32 (&jumps)[3][4][4]) {
    for (u32 table = 0; table < 3; ++table) {
        // A table is 256 bytes with 8 for each slot: slot 13 in table 1 has its forward speed at
        // 256 + 104 = 360 and its backward speed at 364.
        const u32 speeds = kPlayersDataSectionOffset + PlayersData::kWalkSpeedTables + 256 * table + 8 * slot;
        writeConvertedLong(speeds, walk[table][0]);
        writeConvertedLong(speeds + 4, walk[table][1]);
        // A slot's 64 bytes are four sets of four longs: slot 13, table 1, set 2, entry 3 lies at
        // 2048 + 832 + 32 + 12 = 2924.
        const u32 jump = kPlayersDataSectionOffset + PlayersData::kJumpTables + 2048 * table + 64 * slot;
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                writeConvertedLong(jump + 16 * set + 4 * i, jumps[table][set][i]);
    }
}

void writeChars2Longs(u32 offset, std::initializer_list<u32> values) {
    for (const u32 v : values) {
        writeConvertedLong(kChars2DataSectionOffset + offset, v);
        offset += 4;
    }
}

bool registerChars2Data() {
    // The builder is installed only if the section was claimed; true means that both succeeded.
    return installConvertedDataBlock(kChars2DataSectionOffset, kChars2SectionReservation,
                                     sizeof kChars2SectionReservation) &&
           installConvertedDataBuilder(&buildChars2Data);
}

} // namespace board
