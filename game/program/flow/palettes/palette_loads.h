#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"

namespace board {

// Palette p lies at BoardMemory 0x2C000 + 32p.
constexpr u32 paletteOffset(u32 palette) {
    return kPaletteRamOffset + 32 * palette;
}

// The pending palette base (and the latched one too) at BoardMemory `offset`.
inline void setPaletteBases(u32 offset, bool latchedToo) {
    setLongAt(WorkRamGlobals::kPaletteBase, boardAddress(offset));
    if (latchedToo)
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(offset));
}

// A0 = source, A1 = destination, D7.w = palettes - 1: 8 longs a palette; A0 and A1 end past the
// data, D0 = the last long written. The bright copy ORs 0xF000F000 into each long (D6 = that).
void copyPalettesBright();
void copyPalettesStored();

// Bright loads force every colour's brightness to 0xF; stored loads copy the tables' words, whose
// brightness is 0, for the palette fade to bring up.
void loadObjectPaletteSetBright(); // palettes 0-31, set A5+0x128
void loadPaletteSetBright();       // palettes 0-127 from the four set tables
void loadPaletteSetStored();
void loadStageLayer1PalettesBright(); // palettes 32-63 of stage A5+0x100
void loadStageLayer1PalettesStored();
void loadStageLayer2PalettesBright(); // palettes 64-95
void loadStageLayer2PalettesStored();
void loadStageLayer3PalettesBright(); // palettes 96-126; palette 127 one fixed colour; D0 = D1 = it
void loadStageLayer3PalettesStored();
void loadStageObjectPalettesBright(); // palettes 15-20
void loadStageObjectPalettesStored();
void loadFightObjectPalettesBright(); // palettes 21-29 and the option patch
void loadFixedObjectPalettesBright(); // palettes 30-31 from set 0
void loadPlayerPalettesBright();      // A4 = player record, A1 = destination: five palettes
void loadPlayerPalettesStored();
void loadFightPlayerPalettesBright(); // palettes 0-14 of the records that fight
void loadFightPalettesBright();       // players, stage objects, fight objects
void loadFightPalettesStored();
void loadStagePalettesBright(); // the fight palettes and the three stage layers
void loadStagePalettesStored();

// By fightState / 2: the player palette loads of the records that fight.
extern const RoutineTable kFightPlayerPalettesBright;
extern const RoutineTable kFightPlayerPalettesStored;

// The alternate palette blocks of the white, black and red flashes (256 palettes each), filled
// from the end down; D0-D6 and A1 = the fill value afterwards.
void fillWhitePaletteBlock();  // BoardMemory 0x48000-0x49FFF = 0xFFFF
void clearBlackPaletteBlock(); // 0x4A000-0x4BFFF = 0
void fillRedPaletteBlock();    // 0x46000-0x47FFF = 0xFF00
// A0 = start: 32 palettes = 0 (D0-D6 and A1 = 0).
void clearPalettes32();
// Once at start-up and by the boot modes.
void setUpStartupPalettes();

} // namespace board
