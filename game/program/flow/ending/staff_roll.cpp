/*
 * Moves pairs of text columns, one of titles and one of names, across the screen as large objects.
 * A creator takes both records and links the titles column to its partner; from then on each
 * column runs by itself, setting up on its first call and stepping on later ones. The subtype
 * picks diagonal or vertical travel and which list is read. A column covers a long list by
 * stepping back 16 pixels whenever it passes its limit and moving its row pointer on by one row in
 * the same call.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

constexpr u8 kRowEnd = 0x7F;

// By subtype / 2: the frame kind and the first row shown.
constexpr u16 kColumnFrameKinds[4] = {6, 0x0A, 0x0C, 0x0E};
constexpr u32 kColumnFirstRows[4] = {kStaffNamesOffset + 4, kStaffTitlesOffset + 4, kStaffNamesOffset,
                                     kStaffTitlesOffset};

void setUpColumn() {
    // A6 must hold the column's record. Bit 1 of the subtype marks a titles column (2 or 6), the
    // kind that has a partner to read.
    const BoardAddress column = gCpu.A6;
    const u8 subtype = read8(column + ObjectHeader::kObjectSubtype);
    write8(column + ObjectHeader::kRoutine, 2);
    write8(column + ObjectHeader::kDisplayPriority, 0);
    write16(column + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(column + ObjectHeader::kPaletteMode, 0); // with kPaletteNumber
    write8(column + ObjectHeader::kOnScreen, 1);
    // The titles column takes its partner's speed so that the two stay level. The partner word
    // must therefore be written before this column first runs.
    if ((subtype & 2) != 0)
        write32(column + StaffRollColumnField::kColumnSpeed,
                read32(addressFromWord(read16(column + StaffRollColumnField::kColumnPartner)) +
                       StaffRollColumnField::kColumnSpeed));
    // The frame pointer aims into the column's own record, so a new row needs only the row field
    // changed.
    write32(column + ObjectHeader::kFramePointer, column + StaffRollColumnField::kColumnFrameKind);
    write16(column + StaffRollColumnField::kColumnFrameKind, kColumnFrameKinds[subtype / 2 & 3]);
    write32(column + StaffRollColumnField::kColumnRow, presentationData(kColumnFirstRows[subtype / 2 & 3]));
}

// Past the row's 0x7F; the end of the list (0x00) keeps the row.
void advanceColumnRow(BoardAddress column) {
    BoardAddress row = read32(column + StaffRollColumnField::kColumnRow);
    if (read8(row) == 0)
        return;
    // The limit of 256 bytes bounds the search if no row end turns up. With bytes 41 42 7F 43 the
    // row moves from 41 to 43.
    for (u32 n = 0; n < 256; ++n)
        if (read8(row++) == kRowEnd)
            break;
    write32(column + StaffRollColumnField::kColumnRow, row);
}

void stepDiagonalColumn() {
    const BoardAddress column = gCpu.A6;
    const u32 speed = read32(column + StaffRollColumnField::kColumnSpeed);
    write32(column + ObjectHeader::kPosX, read32(column + ObjectHeader::kPosX) + speed);
    write32(column + ObjectHeader::kPosY, read32(column + ObjectHeader::kPosY) + speed);
    // X and Y step back together, which keeps the column on its diagonal. From 0x180 at speed
    // 0x10000, the 17th step reaches 0x191 and returns to 0x181; after that a row passes every 16
    // steps.
    if (static_cast<s16>(read16(column + ObjectHeader::kX)) > 0x190) {
        write32(column + ObjectHeader::kPosX, read32(column + ObjectHeader::kPosX) - 0x100000);
        write32(column + ObjectHeader::kPosY, read32(column + ObjectHeader::kPosY) - 0x100000);
        advanceColumnRow(column);
    }
}

void stepVerticalColumn() {
    const BoardAddress column = gCpu.A6;
    write32(column + ObjectHeader::kPosY,
            read32(column + ObjectHeader::kPosY) + read32(column + StaffRollColumnField::kColumnSpeed));
    if (static_cast<s16>(read16(column + ObjectHeader::kY)) > 0x100) {
        write32(column + ObjectHeader::kPosY, read32(column + ObjectHeader::kPosY) - 0x100000);
        advanceColumnRow(column);
    }
}

constexpr Routine kColumnStepRows[4] = {&stepDiagonalColumn, &stepDiagonalColumn, &stepVerticalColumn,
                                        &stepVerticalColumn};
constexpr RoutineTable kColumnSteps{kColumnStepRows};
void runColumn() {
    // The masked subtype is an even offset into the step table: 0 and 2 give the diagonal step, 4
    // and 6 the vertical one.
    kColumnSteps.jump(read8(gCpu.A6 + ObjectHeader::kObjectSubtype) & 6);
}
constexpr Routine kColumnStateRows[2] = {&setUpColumn, &runColumn};
constexpr RoutineTable kColumnStates{kColumnStateRows};

// The result of the take is not tested here, so the caller must make sure beforehand that a record
// is free.
BoardAddress takeColumn(u8 subtype, u16 x, u16 y) {
    takeLargeObject();
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeStaffRoll);
    write8(gCpu.A4 + ObjectHeader::kObjectSubtype, subtype);
    setLargeObjectPosition(gCpu.A4, x, y);
    write32(gCpu.A4 + StaffRollColumnField::kColumnSpeed, 0x10000);
    return gCpu.A4;
}

void createColumnPair(u8 titles, u16 titlesX, u8 names, u16 namesX, u16 y) {
    // A pair is created whole or not at all, so this check stands before the first take.
    if (byteAt(WorkRamGlobals::kObjectPoolHeadsEnd) < 2)
        return;
    const BoardAddress titlesColumn = takeColumn(titles, titlesX, y);
    const BoardAddress namesColumn = takeColumn(names, namesX, y);
    write16(titlesColumn + StaffRollColumnField::kColumnPartner, wordFromAddress(namesColumn));
    gCpu.A4 = namesColumn;
}

} // namespace

void runStaffRollColumn() {
    dispatchLargeObjectState(kColumnStates);
}

void createStaffRollDiagonal() {
    createColumnPair(2, 0x180, 0, 0x180, 0xC0);
}

void createStaffRollVertical() {
    createColumnPair(6, 0x70, 4, 0x80, 0xF0);
}

} // namespace board
