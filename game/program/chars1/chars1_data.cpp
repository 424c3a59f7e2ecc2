/*
 * Claims two sections of the converted game data and installs the builder that has the slots write
 * their data. The slots' builders set their table entries through writeCharacterRoutine and
 * writeCharacterLong, which write into the players' section rather than the two claimed here.
 * Apart from that, it keeps the screen routines handed in at set-up and settles entrances cut
 * short.
 */
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/players/player_record.h"

namespace board {

namespace {

alignas(4) constexpr u8 kChars1SectionReservation[kChars1DataSectionSize] = {};
alignas(4) constexpr u8 kCpuScriptSectionReservation[kCpuScriptSectionSize] = {};

CharacterScreenRoutines gScreenRoutines;

u32 rowSlotOffset(CharacterRow row, u32 slot) {
    // An entry takes 4 bytes and a row holds the slots side by side, so row 2, slot 5 lies two row
    // sizes plus 20 bytes into the table.
    return kPlayersDataSectionOffset + PlayersData::kCharacterTables +
           static_cast<u32>(row) * kCharacterTableRowSize + 4 * slot;
}

bool inTable(CharacterRow row, u32 slot) {
    return slot < kCharacterSlotCount && row < CharacterRow::count;
}

// Each slot built here writes its data and its column; the slots not built keep the neutral
// character's columns that the players' builder wrote.
void buildChars1Data() {
    // This call also covers slots 18, 20 and 23, so thirteen calls write sixteen columns.
    writeGenericCharacter();
    writeSlot1Character();
    writeSlot2Character();
    writeSlot3Character();
    writeSlot4Character();
    writeSlot5Character();
    writeSlot6Character();
    writeSlot7Character();
    writeSlot8Character();
    writeSlot9Character();
    writeSlot10Character();
    writeSlot11Character();
    writeSlot12Character();
}

} // namespace

bool writeCharacterRoutine(CharacterRow row, u32 slot, Routine routine) {
    // The range check comes first, so a bad row or slot writes nothing; false can also mean that
    // the write itself failed.
    return inTable(row, slot) && writeConvertedRoutine(rowSlotOffset(row, slot), routine);
}

bool writeCharacterLong(CharacterRow row, u32 slot, u32 value) {
    return inTable(row, slot) && writeConvertedLong(rowSlotOffset(row, slot), value);
}

bool registerChars1Data() {
    // Each step runs only if the one before it succeeded, and a failure does not release a block
    // already claimed here.
    return installConvertedDataBlock(kChars1DataSectionOffset, kChars1SectionReservation,
                                     sizeof kChars1SectionReservation) &&
           installConvertedDataBlock(kCpuScriptSectionOffset, kCpuScriptSectionReservation,
                                     sizeof kCpuScriptSectionReservation) &&
           installConvertedDataBuilder(&buildChars1Data);
}

void installCharacterScreenRoutines(const CharacterScreenRoutines& routines) {
    // Copies the whole set, so the caller's struct need not outlive the call, and a member left
    // null drops a routine installed earlier.
    gScreenRoutines = routines;
}

const CharacterScreenRoutines& characterScreenRoutines() {
    return gScreenRoutines;
}

void runScreenRoutine(Routine CharacterScreenRoutines::*which) {
    // The member pointer, such as &CharacterScreenRoutines::hideAllRecords, is looked up at each
    // call, so a later install takes effect at once.
    if (const Routine routine = gScreenRoutines.*which)
        generic::run(routine);
}

void chars1IntroCut() {
    if (selfSlot() == 7)
        c7RestoreCutEntrance();
    else if (selfSlot() == 11)
        c11RestoreCutEntrance();
}

} // namespace board
