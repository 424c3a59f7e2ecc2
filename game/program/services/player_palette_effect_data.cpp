/*
 * Reserves the section for the player palette effects' tables and fills it with generated
 * palettes. Registration claims the block first and installs the builder only if that succeeded;
 * the builder is a callback that writes the tables.
 */
#include "game/program/services/player_palette_effect_data.h"

namespace board {
namespace {

alignas(4) constexpr u8 kPaletteEffectSectionReservation[kPlayerPaletteEffectDataSectionEnd -
                                                         kPlayerPaletteEffectDataSectionOffset] = {};

void writeEffectPalettes() {
    for (const u32 table : {kCharacterEffectPalettesOffset, kCharacterExtraPalettesOffset}) {
        // Each row holds the same offset, the size of the offset list itself, so all rows share
        // the one block of palettes behind it.
        for (u32 r = 0; r < kCharacterSlotCount; ++r)
            writeConvertedWord(table + 2 * r, static_cast<u16>(2 * kCharacterSlotCount));
        // Palette i: a grey of level i mod 16, so each effect shows which palette it took.
        for (u32 i = 0; i < kEffectPaletteRowPalettes; ++i)
            for (u32 c = 0; c < 16; ++c) {
                // Palette 3, colour 14: 17 mod 16 = 1, stored as 0x0111.
                const u32 level = (i + c) % 16;
                writeConvertedWord(table + 2 * kCharacterSlotCount + 32 * i + 2 * c,
                                   static_cast<u16>(level << 8 | level << 4 | level));
            }
    }
    for (u32 i = 0; i < kPaletteAddressCount; ++i)
        writeConvertedLong(kPaletteAddressTableOffset + 4 * i,
                           convertedDataAddress(kNeutralEffectPaletteOffset));
}

} // namespace

bool registerPlayerPaletteEffectData() {
    return installConvertedDataBlock(kPlayerPaletteEffectDataSectionOffset, kPaletteEffectSectionReservation,
                                     sizeof kPaletteEffectSectionReservation) &&
           installConvertedDataBuilder(&writeEffectPalettes);
}

} // namespace board
