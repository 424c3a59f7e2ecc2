#include "game/program/services/services_data.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/board_memory.h"
#include "game/program/services/display_queues.h"

#include <algorithm>
#include <utility>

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
// The character slots' own colours, for the generated fighters' pens: 1 outline, 2 skin, 3 the
// main colour, 4 its shade, 5 the legs, 6 the belt, 7 the hair, 8 the gloves; the rest a grey ramp.
// Each slot's main colour is its own hue; the odd variants (the alternate colour) swap the main
// and the legs' colours, and every gauge level a shade brighter.
u16 rgb(u32 r, u32 g, u32 b) {
    return static_cast<u16>(std::min(r, 15u) << 8 | std::min(g, 15u) << 4 | std::min(b, 15u));
}

u16 hueColour(u32 hue, u32 value, u32 floor) {
    // Six sectors of 16 steps round the colour wheel.
    const u32 sector = (hue / 16) % 6, step = hue % 16;
    const u32 up = floor + (value - floor) * step / 16, down = value - (value - floor) * step / 16;
    switch (sector) {
    case 0:
        return rgb(value, up, floor);
    case 1:
        return rgb(down, value, floor);
    case 2:
        return rgb(floor, value, up);
    case 3:
        return rgb(floor, down, value);
    case 4:
        return rgb(up, floor, value);
    default:
        return rgb(value, floor, down);
    }
}

// Palette 3 of the five: the guard warning shows the figure in it, flushed red.
constexpr u32 kWarningPalette = 3;
u16 warningTint(u16 colour) {
    const u32 r = colour >> 8 & 15, g = colour >> 4 & 15, b = colour & 15;
    return rgb(r / 2 + 8, g / 3, b / 3);
}

void writeCharacterPaletteRows() {
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        const u32 row = kCharacterPalettes + kCharacterPaletteRowsStart + slot * kCharacterPaletteRowBytes;
        for (u32 variant = 0; variant < 6; ++variant)
            for (u32 palette = 0; palette < 5; ++palette)
                for (u32 pen = 0; pen < 16; ++pen)
                    writeConvertedWord(row + variant * kCharacterPaletteVariantBytes +
                                           palette * kPaletteBytes + 2 * pen,
                                       characterPaletteColour(slot, variant, palette, pen));
    }
}

void writePaletteSetTables() {
    constexpr u32 kTables[4] = {kObjectPaletteSets, kLayer1PaletteSets, kLayer2PaletteSets,
                                kLayer3PaletteSets};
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
    constexpr Table kTables[4] = {{kStageLayer1Palettes, kStageLayer1PaletteCount},
                                  {kStageLayer2Palettes, kStageLayer2PaletteCount},
                                  {kStageLayer3Palettes, kStageLayer3PaletteCount},
                                  {kStageObjectPalettes, kStageObjectPaletteCount}};
    for (u32 t = 0; t < 4; ++t) {
        for (u32 i = 0; i < kTables[t].count; ++i) {
            const u32 palette = kTables[t].offset + kStageOffsetBytes + i * kPaletteBytes;
            const u32 r = 15 - i % 8, g = 6 + i / 8 % 4 * 3, b = 15 - 4 * t;
            for (u32 c = 1; c < 16; ++c)
                writeConvertedWord(palette + 2 * c, colourWord(r * c / 15, g * c / 15, b * c / 15));
        }
    }
}

// The fight objects' palettes (21-29: the bars, their labels, the round marks) are the board's
// data. Neutral: colour 1 a bright colour of the palette's own, 2 its dark shade, 3-13 a ramp up to
// it and 14 a dark blue, so that the bars' ink, edges and plates read over any stage.
void writeFightObjectPalettes() {
    static constexpr u32 kBright[kFightObjectPaletteCount][3] = {
        {15, 13, 2}, {15, 15, 15}, {15, 9, 2},  {15, 15, 12}, {4, 13, 15},
        {6, 15, 6},  {15, 8, 12},  {8, 12, 15}, {15, 15, 4},
    };
    for (u32 p = 0; p < kFightObjectPaletteCount; ++p) {
        const u32 palette = kFightObjectPalettes + p * kPaletteBytes;
        const auto [r, g, b] = kBright[p];
        writeConvertedWord(palette + 2, colourWord(r, g, b));
        writeConvertedWord(palette + 4, colourWord(r / 4, g / 4, b / 4));
        for (u32 c = 3; c < 14; ++c)
            writeConvertedWord(palette + 2 * c,
                               colourWord(r * (c - 1) / 13, g * (c - 1) / 13, b * (c - 1) / 13));
        writeConvertedWord(palette + 28, colourWord(1, 2, 6));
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
    // fight objects' palettes, see writeFightObjectPalettes.
    writeStageOffsets(kStageLayer1Palettes, kStageOffsetBytes);
    writeStageOffsets(kStageLayer2Palettes, kStageOffsetBytes);
    writeStageOffsets(kStageLayer3Palettes, kStageOffsetBytes);
    writeStageOffsets(kStageObjectPalettes, kStageOffsetBytes);
    writeStagePalettes();
    writeFightObjectPalettes();

    // Generated: a distinct ramp per palette, see writePaletteSetTables.
    writePaletteSetTables();

    // Each character slot has its own row of palettes.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        writeConvertedWord(kCharacterPalettes + 2 * slot,
                           static_cast<u16>(kCharacterPaletteRowsStart + slot * kCharacterPaletteRowBytes));
    }
    writeCharacterPaletteRows();
}

} // namespace

u16 characterPaletteColour(u32 slot, u32 variant, u32 palette, u32 pen) {
    const u32 hue = (slot * 33) % 96; // steps of 3 that stay apart once made 4 bits; neighbours far apart
    const u32 lift = variant / 2;
    u16 main = hueColour(hue, 12 + lift, 2 + lift);
    u16 legs = hueColour((hue + 48) % 96, 8 + lift, 1 + lift);
    if (variant % 2 != 0)
        std::swap(main, legs);
    const u16 pens[16] = {0x000,
                          0x111,
                          rgb(14, 11, 8),
                          main,
                          static_cast<u16>((main >> 1) & 0x777),
                          legs,
                          rgb(15, 13, 2),
                          hueColour((hue + 24) % 96, 5, 1),
                          rgb(15, 15, 15),
                          0x999,
                          0xAAA,
                          0xBBB,
                          0xCCC,
                          0xDDD,
                          0xEEE,
                          0x000};
    const u16 colour = pens[pen & 15];
    return palette == kWarningPalette ? warningTint(colour) : colour;
}

bool registerServicesData() {
    return installConvertedDataBlock(kServicesDataSectionOffset, kSectionReservation,
                                     sizeof kSectionReservation) &&
           installConvertedDataBuilder(&buildServicesData);
}

} // namespace board
