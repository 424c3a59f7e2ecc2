/*
 * Copies palettes from the converted data into palette RAM, either as stored or with the
 * brightness nibble forced to 15. Every load comes down to one loop that reads at A0, writes at A1
 * and leaves both past the last palette, and several loads depend on that to continue where the
 * one before stopped. Sets, stages and characters differ only in how the source address is found.
 * A fight load chooses its player records by the fight state, then adds the stage's and the
 * fight's object palettes.
 */
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/services/object_header.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

constexpr u32 kFullBrightness = 0xF000F000;

void copyPalettesWith(bool bright) {
    if (bright) {
        gCpu.D6 = kFullBrightness;
    }
    // D7.w holds the palettes minus 1, so 0 still copies one. Each pass moves eight longs, which
    // is 16 colours.
    do {
        for (u32 i = 0; i < 8; ++i) {
            gCpu.D0 = read32(gCpu.A0);
            if (bright) {
                gCpu.D0 |= gCpu.D6;
            }
            write32(gCpu.A1, gCpu.D0);
            gCpu.A0 += 4;
            gCpu.A1 += 4;
        }
    } while (countDown(gCpu.D7));
}

void copy(u32 sourceOffset, u32 firstPalette, u32 count, bool bright) {
    gCpu.A0 = convertedDataAddress(sourceOffset);
    gCpu.A1 = boardAddress(paletteOffset(firstPalette));
    setLowWord(gCpu.D7, count - 1);
    copyPalettesWith(bright);
}

// The set word w selects the set (w rotated right by 7 bits, sign-extended) bytes into a table.
BoardAddress paletteSetAddress(u32 tableOffset) {
    const u16 w = read16(wramAddress(WorkRamGlobals::kPaletteSet));
    // Set word 2 becomes 0x400 bytes, the size of 32 palettes. From word 0x40 the result has bit
    // 15 set and would reach back before the table, so forward offsets need words up to 0x3F.
    const u16 rotated = static_cast<u16>(w >> 7 | w << 9);
    return convertedDataAddress(tableOffset) + static_cast<u32>(signExtendWord(rotated));
}

// The stage's data in a table that starts with 16-bit offsets by stage word.
BoardAddress stageEntryAddress(u32 tableOffset) {
    const BoardAddress table = convertedDataAddress(tableOffset);
    const s32 stage = signExtendWord(read16(wramAddress(WorkRamGlobals::kStageNumber)));
    // The stage word is itself a byte offset into the 16-bit entries: stage word 4 reads the third
    // one. The entry read is then a signed distance from the start of the table.
    return table + static_cast<u32>(signExtendWord(read16(table + static_cast<u32>(stage))));
}

// A1 is the caller's to set; the copy moves it on by 32 palettes.
void loadSet(u32 tableOffset, bool bright) {
    gCpu.A0 = paletteSetAddress(tableOffset);
    setLowWord(gCpu.D7, 31);
    copyPalettesWith(bright);
}

void loadPaletteSet(bool bright) {
    // Set once: the four loads run on from each other and fill palettes 0-127 in object, layer 1,
    // layer 2, layer 3 order.
    gCpu.A1 = boardAddress(paletteOffset(0));
    loadSet(kObjectPaletteSets, bright);
    loadSet(kLayer1PaletteSets, bright);
    loadSet(kLayer2PaletteSets, bright);
    loadSet(kLayer3PaletteSets, bright);
}

void loadStagePalettes(u32 tableOffset, u32 firstPalette, u32 count, bool bright) {
    gCpu.A0 = stageEntryAddress(tableOffset);
    gCpu.A1 = boardAddress(paletteOffset(firstPalette));
    setLowWord(gCpu.D7, count - 1);
    copyPalettesWith(bright);
}

void loadStageLayer3Palettes(bool bright) {
    loadStagePalettes(kStageLayer3Palettes, 96, kStageLayer3PaletteCount, bright);
    // The palette right after the stage's own becomes solid white, at full or zero brightness. It
    // is found through A1 as the copy left it, so the fill has to come second.
    const u32 colour = bright ? 0xFFFFFFFF : 0x0FFF0FFF;
    gCpu.D0 = gCpu.D1 = colour;
    services::fillLongsForward(gCpu.A1, 8, colour);
    gCpu.A1 += kPaletteBytes;
}

void loadFightObjectPalettes(bool bright) {
    copy(kFightObjectPalettes, 21, kFightObjectPaletteCount, bright);
    // Changes colours 13 and 14 of palette 25 to white and light grey, after the copy so that the
    // copy cannot overwrite them.
    if (read8(wramAddress(WorkRamGlobals::kSystemOption)) != 0) {
        const BoardAddress palette25 = boardAddress(paletteOffset(25));
        write16(palette25 + 2 * 13, bright ? 0xFFFF : 0x0FFF);
        write16(palette25 + 2 * 14, bright ? 0xFCCC : 0x0CCC);
    }
}

// A4 = the player record, A1 = the destination; A1 ends five palettes further on, ready for the
// next player.
void loadPlayerPalettes(bool bright) {
    const s32 level = signExtendByte(read8(gCpu.A4 + PlayerField::kGaugeLevel));
    // Two colour variants per level, starting at level -1: level -1 gives 0 or 1, level 0 gives 2
    // or 3, and level 1 with the alternate colour gives 5.
    const u16 variant = static_cast<u16>(2 * (level + 1) + read8(gCpu.A4 + PlayerField::kAlternateColour));
    const u16 offset = static_cast<u16>(variant * kCharacterPaletteVariantBytes);
    const BoardAddress table = convertedDataAddress(kCharacterPalettes);
    const u32 slot = read8(gCpu.A4 + PlayerField::kCharacterSlot);
    gCpu.A0 = table + static_cast<u32>(signExtendWord(read16(table + 2 * slot))) +
              static_cast<u32>(signExtendWord(offset));
    // Both addresses are saved before the copy, which moves A0 and A1.
    write32(gCpu.A4 + PlayerField::kBasePalettes, gCpu.A0);
    write32(gCpu.A4 + PlayerField::kPaletteDestination, gCpu.A1);
    setLowWord(gCpu.D7, 4);
    copyPalettesWith(bright);
}

// The records that fight, into palettes 0-4, 5-9 and 10-14.
template <bool Bright, u32 First, u32 Second, s32 Third> void loadFightPlayers() {
    // Set only here, so the order of the records decides their palettes. A Third of -1 means two
    // players, and palettes 10-14 stay as they were.
    gCpu.A1 = boardAddress(paletteOffset(0));
    gCpu.A4 = playerRecordAddress(First);
    loadPlayerPalettes(Bright);
    gCpu.A4 = playerRecordAddress(Second);
    loadPlayerPalettes(Bright);
    if constexpr (Third >= 0) {
        gCpu.A4 = playerRecordAddress(static_cast<u32>(Third));
        loadPlayerPalettes(Bright);
    }
}

// One row for each fight state 0, 2, 4, 6.
constexpr Routine kFightPlayersBrightRows[] = {
    &loadFightPlayers<true, 0, 1, -1>,
    &loadFightPlayers<true, 0, 2, 3>,
    &loadFightPlayers<true, 1, 2, 3>,
    &loadFightPlayers<true, 0, 1, 2>,
};
// Must list the same records in the same order as the bright rows.
constexpr Routine kFightPlayersStoredRows[] = {
    &loadFightPlayers<false, 0, 1, -1>,
    &loadFightPlayers<false, 0, 2, 3>,
    &loadFightPlayers<false, 1, 2, 3>,
    &loadFightPlayers<false, 0, 1, 2>,
};

void loadFightPalettes(bool bright) {
    const RoutineTable& players = bright ? kFightPlayerPalettesBright : kFightPlayerPalettesStored;
    // The state word goes to the table unchanged, as the rows are chosen by 0, 2, 4 and 6.
    players.jump(signExtendWord(read16(wramAddress(WorkRamGlobals::kFightState))));
    loadStagePalettes(kStageObjectPalettes, 15, kStageObjectPaletteCount, bright);
    loadFightObjectPalettes(bright);
}

void loadStage(bool bright) {
    // A stage load includes the fight's players and objects, so the records and the fight state
    // must be set up before it.
    loadFightPalettes(bright);
    loadStagePalettes(kStageLayer1Palettes, 32, kStageLayer1PaletteCount, bright);
    loadStagePalettes(kStageLayer2Palettes, 64, kStageLayer2PaletteCount, bright);
    loadStageLayer3Palettes(bright);
}

// 256 palettes below `end`, 64 longs a pass, with the fill in D0-D6 and A1 as the board's block
// stores leave them.
void fillPaletteBlock(u32 end, u32 fill) {
    gCpu.D0 = gCpu.D1 = gCpu.D2 = gCpu.D3 = gCpu.D4 = gCpu.D5 = gCpu.D6 = fill;
    gCpu.A1 = fill;
    gCpu.A0 = boardAddress(end);
    // 32 passes of 64 longs make 0x2000 bytes. The end is exclusive, since A0 drops before each
    // write: an end of 0x4A000 fills 0x48000 to 0x49FFF.
    setLowWord(gCpu.D8, 31);
    do {
        for (u32 i = 0; i < 64; ++i) {
            gCpu.A0 -= 4;
            write32(gCpu.A0, fill);
        }
    } while (countDown(gCpu.D8));
}

} // namespace

const RoutineTable kFightPlayerPalettesBright{kFightPlayersBrightRows};
const RoutineTable kFightPlayerPalettesStored{kFightPlayersStoredRows};

void copyPalettesBright() {
    copyPalettesWith(true);
}

void copyPalettesStored() {
    copyPalettesWith(false);
}

void loadObjectPaletteSetBright() {
    // Only palettes 0-31 are loaded; the layers keep theirs.
    gCpu.A1 = boardAddress(paletteOffset(0));
    loadSet(kObjectPaletteSets, true);
}

void loadPaletteSetBright() {
    loadPaletteSet(true);
}

void loadPaletteSetStored() {
    loadPaletteSet(false);
}

void loadStageLayer1PalettesBright() {
    loadStagePalettes(kStageLayer1Palettes, 32, kStageLayer1PaletteCount, true);
}

void loadStageLayer1PalettesStored() {
    loadStagePalettes(kStageLayer1Palettes, 32, kStageLayer1PaletteCount, false);
}

void loadStageLayer2PalettesBright() {
    loadStagePalettes(kStageLayer2Palettes, 64, kStageLayer2PaletteCount, true);
}

void loadStageLayer2PalettesStored() {
    loadStagePalettes(kStageLayer2Palettes, 64, kStageLayer2PaletteCount, false);
}

void loadStageLayer3PalettesBright() {
    loadStageLayer3Palettes(true);
}

void loadStageLayer3PalettesStored() {
    loadStageLayer3Palettes(false);
}

void loadStageObjectPalettesBright() {
    loadStagePalettes(kStageObjectPalettes, 15, kStageObjectPaletteCount, true);
}

void loadStageObjectPalettesStored() {
    loadStagePalettes(kStageObjectPalettes, 15, kStageObjectPaletteCount, false);
}

void loadFightObjectPalettesBright() {
    loadFightObjectPalettes(true);
}

void loadFixedObjectPalettesBright() {
    // Takes palettes 30 and 31 of the first object set, whatever set is selected.
    copy(kObjectPaletteSets + 30 * kPaletteBytes, 30, 2, true);
}

void loadPlayerPalettesBright() {
    loadPlayerPalettes(true);
}

void loadPlayerPalettesStored() {
    loadPlayerPalettes(false);
}

void loadFightPlayerPalettesBright() {
    // Loads just the players; the stage and fight object palettes stay as they are.
    kFightPlayerPalettesBright.jump(signExtendWord(read16(wramAddress(WorkRamGlobals::kFightState))));
}

void loadFightPalettesBright() {
    loadFightPalettes(true);
}

void loadFightPalettesStored() {
    loadFightPalettes(false);
}

void loadStagePalettesBright() {
    loadStage(true);
}

void loadStagePalettesStored() {
    loadStage(false);
}

void fillWhitePaletteBlock() {
    fillPaletteBlock(0x4A000, 0xFFFFFFFF);
}

void clearBlackPaletteBlock() {
    fillPaletteBlock(0x4C000, 0);
}

void fillRedPaletteBlock() {
    // Brightness 15 and red 15, with green and blue at 0.
    fillPaletteBlock(0x48000, 0xFF00FF00);
}

// A0 = the first palette; it ends 32 palettes further on, with D0-D6 and A1 cleared.
void clearPalettes32() {
    gCpu.D0 = gCpu.D1 = gCpu.D2 = gCpu.D3 = gCpu.D4 = gCpu.D5 = gCpu.D6 = 0;
    gCpu.A1 = 0;
    services::fillLongsForward(gCpu.A0, 32 * kPaletteBytes / 4, 0);
    gCpu.A0 += 32 * kPaletteBytes;
}

void setUpStartupPalettes() {
    loadStageLayer1PalettesStored();
    // The two clears cover palettes 128-191, beyond the 128 that the set loads fill.
    gCpu.A0 = boardAddress(paletteOffset(128));
    clearPalettes32();
    gCpu.A0 = boardAddress(paletteOffset(160));
    clearPalettes32();
    fillWhitePaletteBlock();
    clearBlackPaletteBlock();
    fillRedPaletteBlock();
}

} // namespace board
