/*
 * Gives the data of character slots 25 to 31 its section, and fills in the routine cells of slots
 * 13, 21 and 22 that point into this library. Registration only hands over the reserved block and
 * the builder; the tables are written when the builder is called.
 */
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars2/slot13_character.h"
#include "game/program/chars2/slot21_character.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/players/players_data.h"

namespace board {

namespace {

// These zero bytes give the section its size and four-byte alignment; the tables come from the
// builder.
alignas(4) constexpr u8 kChars3SectionReservation[kChars3DataSectionSize] = {};

// One call a slot built here, in slot order, then the cells of the columns of slots 13 to 24 that
// hold this library's routines.
void buildChars3Data() {
    writeSlot25Character();
    writeSlot26Character();
    writeSlot27Character();
    writeSlot28Tables();
    writeSlot29Tables();
    writeSlot30Tables();
    writeSlot31Tables();
    writeCharacterRoutine(CharacterRow::airAttackRow, 13, &chars3::startAirAttack);
    writeSlot13RoutineCells(&recoverUntilEndAndNeutral, &throwStartGauge1);
    writeSlot21RoutineCells(&slot26AdvanceAddGauge3StartAnimation0, &flagSideOnTimer);
    // A routine's position in the braced list decides where it goes, so the order must be kept.
    writeSlot22RoutineCells({&dashLoopEnd, &risingDashPunchStart, &risingDashPunchLand, &arcLeapStart,
                             &arcLeapRecover, &gaugeLeapStrikeStart, &gaugeLeapStrikeFlash, &hoverDiveStart,
                             &effect7OnFrameEndF2, &hoverDiveHover});
}

} // namespace

bool registerChars3Data() {
    // The builder is installed only if the block was accepted, and a refusal of either returns
    // false.
    return installConvertedDataBlock(kChars3DataSectionOffset, kChars3SectionReservation,
                                     sizeof kChars3SectionReservation) &&
           installConvertedDataBuilder(&buildChars3Data);
}

} // namespace board
