#include "game/program/chars3/chars3_data.h"

namespace board {

namespace {

alignas(4) constexpr u8 kChars3SectionReservation[kChars3DataSectionSize] = {};

// One call a slot built here, in slot order, then the cells of the columns of slots 13 to 24 that
// hold this library's routines.
void buildChars3Data() {}

} // namespace

bool registerChars3Data() {
    return installConvertedDataBlock(kChars3DataSectionOffset, kChars3SectionReservation,
                                     sizeof kChars3SectionReservation) &&
           installConvertedDataBuilder(&buildChars3Data);
}

} // namespace board
