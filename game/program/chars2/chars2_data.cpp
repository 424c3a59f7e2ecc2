#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot13_character.h"
#include "game/program/chars2/slot15_character.h"

namespace board {

namespace {

alignas(4) constexpr u8 kChars2SectionReservation[kChars2DataSectionSize] = {};

// One call a slot built here, in slot order; the slots not built keep the neutral character's
// columns that the players' builder wrote.
void buildChars2Data() {
    writeSlot13Character();
    writeSlot15Character();
}

} // namespace

bool registerChars2Data() {
    return installConvertedDataBlock(kChars2DataSectionOffset, kChars2SectionReservation,
                                     sizeof kChars2SectionReservation) &&
           installConvertedDataBuilder(&buildChars2Data);
}

} // namespace board
