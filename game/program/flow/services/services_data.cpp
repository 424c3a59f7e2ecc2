#include "game/program/flow/services/services_data.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/board_memory.h"
#include "game/program/flow/services/display_queues.h"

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

// A colour word: brightness nibble 0 (the loads and fades raise it), then red, green, blue.
constexpr u16 colourWord(u32 r, u32 g, u32 b) {
    return static_cast<u16>((r & 15) << 8 | (g & 15) << 4 | (b & 15));
}

// The four palette-set tables. Sets overlap (set w's palette p is the table's palette 16w + p), so
// each of the table's palettes gets its own ramp: colour 0 black, colours 1-15 from dark to its
// own colour, which differs from the colours of the 168 palettes around it and of the other tables. Palette
// 15 of every 16 in the object sets (palette 31 of each set) is the messages': colour 1 a white glyph, 2 its
// dark shadow; palette 1 of every 16 in the layer-1 sets (palette 33) the logo's: 1 yellow with a red edge 2,
// and 3 and 4 the other logo's white with a blue edge.
void writePaletteSetTables() {
    constexpr u32 kTables[4] = {kObjectPaletteSetsOffset, kLayer1PaletteSetsOffset, kLayer2PaletteSetsOffset,
                                kLayer3PaletteSetsOffset};
    constexpr u32 kPalettes = kPaletteSetTableBytes / kPaletteBytes;
    for (u32 t = 0; t < 4; ++t) {
        for (u32 i = 0; i < kPalettes; ++i) {
            const u32 palette = kTables[t] + i * kPaletteBytes;
            const u32 r = 3 + i % 13, g = 3 + i / 13 % 13, b = 3 + 3 * t;
            for (u32 c = 1; c < 16; ++c)
                writeConvertedWord(palette + 2 * c, colourWord(r * c / 15, g * c / 15, b * c / 15));
            if (t == 0 && i % 16 == 15) {
                writeConvertedWord(palette + 2, colourWord(15, 15, 15));
                writeConvertedWord(palette + 4, colourWord(3, 3, 3));
            }
            if (t == 1 && i % 16 == 1) {
                writeConvertedWord(palette + 2, colourWord(15, 15, 0));
                writeConvertedWord(palette + 4, colourWord(15, 0, 0));
                writeConvertedWord(palette + 6, colourWord(15, 15, 15));
                writeConvertedWord(palette + 8, colourWord(0, 0, 15));
            }
        }
    }
}

// The stages' palettes are the board's data. Neutral: every stage shares one block a table (the
// three layers' and the stage objects'), each palette colour 0 clear and colours 1-15 a ramp from
// dark to a colour of its own, the tables told apart by their blue, so that the fight shows its
// layers and scene objects.
void writeStagePalettes() {
    struct Table {
        u32 offset, count;
    };
    constexpr Table kTables[4] = {{kStageLayer1PalettesOffset, kStageLayer1PaletteCount},
                                  {kStageLayer2PalettesOffset, kStageLayer2PaletteCount},
                                  {kStageLayer3PalettesOffset, kStageLayer3PaletteCount},
                                  {kStageObjectPalettesOffset, kStageObjectPaletteCount}};
    for (u32 t = 0; t < 4; ++t) {
        for (u32 i = 0; i < kTables[t].count; ++i) {
            const u32 palette = kTables[t].offset + kStageOffsetBytes + i * kPaletteBytes;
            const u32 r = 15 - i % 8, g = 6 + i / 8 % 4 * 3, b = 15 - 4 * t;
            for (u32 c = 1; c < 16; ++c)
                writeConvertedWord(palette + 2 * c, colourWord(r * c / 15, g * c / 15, b * c / 15));
        }
    }
}

void buildServicesData() {
    // Every row given.
    writeConvertedRoutineTable(kQueueRoutineTableOffset, kQueueRoutineTable);

    // Every row given.
    static constexpr s32 kFrameBlocks[4] = {WorkRamGlobals::kFrameBlock0, WorkRamGlobals::kFrameBlock4,
                                            WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12};
    for (u32 frame = 0; frame < 4; ++frame) {
        writeConvertedLong(kCoordinateFrameTableOffset + 4 * frame, workRamGlobal(kFrameBlocks[frame]));
    }

    // Every row given: 2^k.
    for (u32 k = 0; k < kBinaryToBcdEntryCount; ++k) {
        const u64 bcd = packedBcd(u64{1} << k);
        writeConvertedLong(kBinaryToBcdTableOffset + 8 * k, static_cast<u32>(bcd >> 32));
        writeConvertedLong(kBinaryToBcdTableOffset + 8 * k + 4, static_cast<u32>(bcd));
    }

    // The points table: the numbers the hit score passes; the others keep their zeros (no points)
    // until the board's values are known. Number 0 is the long before the table.
    static constexpr u32 kHitPoints[][2] = {{0, 1},     {4, 200},   {5, 300},   {6, 400},   {7, 500},
                                            {8, 600},   {9, 700},   {11, 900},  {13, 1100}, {18, 1600},
                                            {23, 2100}, {33, 3100}, {43, 4100}, {63, 6100}, {69, 9000}};
    for (const auto& [number, points] : kHitPoints) {
        writeConvertedLong(kPointsTableOffset + 4 * number - 4, static_cast<u32>(packedBcd(points)));
    }

    // Palette sets are the board's data: every row points at black palettes, which also serve as
    // a zero offset table for the stage-dependent rows.
    for (u32 row = 0; row < kPaletteSetTableEntryCount; ++row) {
        writeConvertedLong(kPaletteSetTableOffset + 4 * row,
                           convertedDataAddress(kNeutralPaletteBlockOffset));
    }

    // Every stage's palettes are one block a table (generated ramps, see writeStagePalettes); the
    // fight object palettes stay black.
    writeStageOffsets(kStageLayer1PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageLayer2PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageLayer3PalettesOffset, kStageOffsetBytes);
    writeStageOffsets(kStageObjectPalettesOffset, kStageOffsetBytes);
    writeStagePalettes();

    // Generated: a distinct ramp per palette, see writePaletteSetTables.
    writePaletteSetTables();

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
