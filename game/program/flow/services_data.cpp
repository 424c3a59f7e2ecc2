#include "game/program/flow/services_data.h"

#include "game/program/base/board_memory.h"
#include "game/program/flow/display_queues.h"
#include "game/program/flow/runtime_services.h"

namespace board {

namespace {

// The section is claimed whole (so no other block can land in it) and starts as zeros; the builder
// writes the rows below.
alignas(4) constexpr u8 kSectionReservation[kServicesDataSectionSize] = {};

// v as a 16-digit packed BCD number: the high eight digits and the low eight digits.
constexpr u64 packedBcd(u64 v) {
    u64 packed = 0;
    for (u32 shift = 0; v != 0; shift += 4, v /= 10) {
        packed |= (v % 10) << shift;
    }
    return packed;
}
static_assert(packedBcd(1u << 27) == 0x0000000134217728ull);

void writeStageOffsets(u32 tableOffset, u16 offset) {
    for (u32 row = 0; row < kStageTableRowCount; ++row) {
        writeConvertedWord(tableOffset + 2 * row, offset);
    }
}

void buildServicesData() {
    // Every row given.
    writeConvertedRoutineTable(kQueueRoutineTableOffset, kQueueRoutineTable);

    // Every row given.
    static constexpr s32 kFrameBlocks[4] = {ServiceGlobals::kFrameBlock0, ServiceGlobals::kFrameBlock4,
                                            ServiceGlobals::kFrameBlock8, ServiceGlobals::kFrameBlock12};
    for (u32 frame = 0; frame < 4; ++frame) {
        writeConvertedLong(kCoordinateFrameTableOffset + 4 * frame, workRamGlobal(kFrameBlocks[frame]));
    }

    // Every row given: 2^k.
    for (u32 k = 0; k < kBinaryToBcdEntryCount; ++k) {
        const u64 bcd = packedBcd(u64{1} << k);
        writeConvertedLong(kBinaryToBcdTableOffset + 8 * k, static_cast<u32>(bcd >> 32));
        writeConvertedLong(kBinaryToBcdTableOffset + 8 * k + 4, static_cast<u32>(bcd));
    }

    // The points table keeps its zeros (no points) until the board's values are known.

    // Palette sets are the board's data: every row points at black palettes, which also serve as
    // a zero offset table for the stage-dependent rows.
    for (u32 row = 0; row < kPaletteSetTableEntryCount; ++row) {
        writeConvertedLong(kPaletteSetTableOffset + 4 * row,
                           convertedDataAddress(kNeutralPaletteBlockOffset));
    }

    // Every stage's palettes are one block of black ones, and every stage's scene-object list is
    // the end entry alone; the fight object palettes and the palette sets stay black.
    writeStageOffsets(kStageLayer1PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageLayer2PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageLayer3PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageObjectPalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageSceneObjectListsOffset, kStageOffsetBytes);
    writeConvertedWord(kStageSceneObjectListsOffset + kStageOffsetBytes, 0xFFFF); // the list's end

    // Each character slot has its own row of black palettes.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        writeConvertedWord(kCharacterPalettesOffset + 2 * slot,
                           static_cast<u16>(kCharacterPaletteRowsStart + slot * kCharacterPaletteRowBytes));
    }
}

} // namespace

bool registerServicesData() {
    return installConvertedDataBlock(kServicesDataSectionOffset, kSectionReservation,
                                     sizeof kSectionReservation) &&
           installConvertedDataBuilder(&buildServicesData);
}

} // namespace board
