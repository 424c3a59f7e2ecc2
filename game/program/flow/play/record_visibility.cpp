/*
 * Hides or shows player records by writing their on-screen bytes, and sets a layer override byte
 * to 0xFF while they are hidden. The side versions read the side from the record in A6; the others
 * cover all four records.
 */
#include "game/program/flow/play/record_visibility.h"

#include "game/program/flow/palettes/backdrop_flash.h"
#include "game/program/flow/play/game_flow_local.h"

namespace board {

using namespace gameflow;

namespace {

void setRecordsShown(std::initializer_list<u32> records, u8 shown) {
    for (u32 n : records)
        write8(recordAt(n) + PlayerField::kOnScreen, shown);
}

// A side other than 0 or 1 stands for records 2 and 3, which change together.
void setSideRecordsShown(u8 side, u8 shown) {
    if (side == 0)
        setRecordsShown({0}, shown);
    else if (side == 1)
        setRecordsShown({1}, shown);
    else
        setRecordsShown({2, 3}, shown);
}

} // namespace

void setLayerOverrideForSide() {
    setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
    setByteAt(WorkRamGlobals::kKnockOutKind, 11);
    setSideRecordsShown(read8(gCpu.A6 + PlayerField::kSideIndex), 0);
}

void clearLayerOverrideForSide() {
    // A value other than 0xFF is kept, because postRoundWaitFreeze counts this same byte down
    // frame by frame.
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0xFF)
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
    setSideRecordsShown(read8(gCpu.A6 + PlayerField::kSideIndex), 1);
}

void hideAllRecords() {
    setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
    setByteAt(WorkRamGlobals::kKnockOutKind, 11);
    setRecordsShown({0, 1, 2, 3}, 0);
    gCpu.D0 = 0xFFFF;
    setBackdropColour();
}

void showAllRecords() {
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0xFF)
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
    setRecordsShown({0, 1, 2, 3}, 1);
}

} // namespace board
