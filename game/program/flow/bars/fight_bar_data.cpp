/*
 * Computes the fight bars' tile rows and colour tables by rule and writes them into the converted
 * data section. registerFightBarData claims the section with a block of zeros, then installs
 * buildFightBarData, which fills it when the installed builders run. The writers share nothing but
 * that section, and each takes its place from the header's offsets, so their order is free.
 */
#include "game/program/flow/bars/fight_bar_data.h"

namespace board::fightbardata {
namespace {

alignas(4) constexpr u8 kFightBarSectionReservation[kFightBarTablesEnd - kFightBarDataSectionOffset] = {};

// Value 40 gives the counts 16, 16, 8 and then 0, so its row starts 0x7F10, 0x7F10, 0x7F08,
// 0x7F00. Rows stay kBarRowBytes apart even when fewer than nine tiles are written.
void writeBarTable(u32 offset, u32 values, u32 tiles, u16 base = kBarFillCode) {
    for (u32 v = 0; v < values; ++v)
        for (u32 k = 0; k < tiles; ++k)
            writeConvertedWord(offset + v * kBarRowBytes + 2 * k,
                               static_cast<u16>(base + barFill(static_cast<s32>(v), k)));
}

// A ramp of 16 colours (brightness nibble 0: the palette writes keep the one already there) from
// dark to the full colour (r, g, b), turned by `phase` steps so a cycle runs along it.
void writeCycleRamp(u32 offset, u32 r, u32 g, u32 b, u32 phase) {
    for (u32 i = 0; i < 16; ++i) {
        const u32 level = (i + phase) % 16;
        // Dividing by 15 makes level 15 the exact full colour. The division truncates: (15, 6, 0)
        // at level 8 gives 0x0830.
        const u16 colour = static_cast<u16>((r * level / 15) << 8 | (g * level / 15) << 4 | (b * level / 15));
        writeConvertedWord(offset + 2 * i, colour);
    }
}

struct Rgb {
    u32 r, g, b;
};
// The gauge kinds' colours: long (negative kind), stock (zero), marker (positive).
constexpr Rgb kKindColours[3] = {{15, 4, 2}, {3, 8, 15}, {4, 15, 6}};

void writeComboColours() {
    for (u32 kind = 0; kind < 3; ++kind) {
        const Rgb c = kKindColours[kind];
        writeCycleRamp(kComboPlainPalettesOffset + kind * kPaletteBytesFightBars, c.r, c.g, c.b, 0);
        // The phase moves on by level + 1 entries a step: level 0 runs 0 to 7, while level 3 runs
        // 0, 4, 8, 12 twice, as the ramp wraps at 16.
        for (u32 level = 0; level < 4; ++level)
            for (u32 step = 0; step < 8; ++step)
                writeCycleRamp(kComboCyclePalettesOffset +
                                   ((kind * 4 + level) * 8 + step) * kPaletteBytesFightBars,
                               c.r, c.g, c.b, step * (level + 1));
    }
    static constexpr u16 kActive[4] = {0x0FFF, 0x0FF0, 0x0F80, 0x0FF0};
    for (u32 i = 0; i < 4; ++i) {
        writeConvertedWord(kComboActivePairsOffset + 4 * i, kActive[i]);
        writeConvertedWord(kComboActivePairsOffset + 4 * i + 2, kActive[(i + 1) & 3]);
        writeConvertedWord(kComboActiveColoursOffset + 2 * i, kActive[i]);
    }
    // Red stays full, green is the row and blue falls by 2 a word: row 5 runs from 0x0F5F to
    // 0x0F55.
    for (u32 row = 0; row < kComboStrengthPatchRows; ++row)
        for (u32 w = 0; w < 6; ++w)
            writeConvertedWord(kComboStrengthPatchOffset + 12 * row + 2 * w,
                               static_cast<u16>(0x0F00 | (row & 15) << 4 | (15 - 2 * w)));
}

void writeLengthColours() {
    writeCycleRamp(kLengthShrinkPalettesOffset, 15, 15, 15, 0);
    writeCycleRamp(kLengthShrinkPalettesOffset + kPaletteBytesFightBars, 15, 6, 0, 8);
    for (u32 kind = 0; kind < 3; ++kind) {
        const Rgb c = kKindColours[kind];
        const u32 table = kLengthFillColoursOffset + 32 * kind;
        writeConvertedWord(table + 2 * kLengthFillNormal, static_cast<u16>(c.r << 8 | c.g << 4 | c.b));
        for (u32 step = 0; step < 8; ++step) {
            // The steps give 0, 1, 2, 3, 3, 2, 1, 0, where 3 is pure white. For kind 1 at 2, (3,
            // 8, 15) becomes 0x0BCF.
            const u32 up = step < 4 ? step : 7 - step; // white and back
            writeConvertedWord(table + 2 * (kLengthFillFlash + step),
                               static_cast<u16>((c.r + (15 - c.r) * up / 3) << 8 |
                                                (c.g + (15 - c.g) * up / 3) << 4 |
                                                (c.b + (15 - c.b) * up / 3)));
        }
        static constexpr u16 kWarning[4] = {0x0F00, 0x0F40, 0x0F80, 0x0F40};
        for (u32 step = 0; step < 4; ++step)
            writeConvertedWord(table + 2 * (kLengthFillWarning + step), kWarning[step]);
    }
}

void buildFightBarData() {
    writeBarTable(kVitalityTilesOffset, kBarValueCount, 9);
    writeBarTable(kTrailTilesOffset, kBarValueCount, 9);
    for (u32 t = 0; t < kComboTableCount; ++t)
        writeBarTable(kComboTilesOffset + t * kBarTableBytes, kBarValueCount, 9);
    // Seven tiles cover 112 columns, so values from 112 to 255 all give the same full row.
    for (u32 t = 0; t < 3; ++t)
        writeBarTable(kLengthTilesOffset + t * kLengthTableBytes, kLengthValueCount, 7, kLengthFillCode);
    writeComboColours();
    writeLengthColours();
}

} // namespace
} // namespace board::fightbardata

namespace board {

bool registerFightBarData() {
    using namespace fightbardata;
    // The chain stops at the first failure, so the builder is installed only once its section is
    // claimed.
    return installConvertedDataBlock(kFightBarDataSectionOffset, kFightBarSectionReservation,
                                     sizeof kFightBarSectionReservation) &&
           installConvertedDataBuilder(&buildFightBarData) && registerPlayerPaletteEffectData();
}

} // namespace board
