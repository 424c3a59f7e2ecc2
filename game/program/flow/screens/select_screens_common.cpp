/*
 * Holds the steps that the pre-match screens share: choosing between story and versus, taking an
 * effect object, writing tile layers, loading theme palettes and placing the scroll blocks.
 * Arguments travel to the lower routines in the gCpu registers, so a caller must expect those to
 * change. A4 is the exception to watch: after a successful take it points at the new object, which
 * the caller goes on to fill in.
 */
#include "game/program/base/object_records.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/screens/select_screens_local.h"

namespace board {

using namespace selectscreens;

namespace {

// State words advance by 2 per row, so kRoundState 0 runs the story and 2 the versus screen.
constexpr Routine kPreMatchRows[] = {&runStoryScreen, &runVersusScreen};
constexpr RoutineTable kPreMatchScreens{kPreMatchRows};

} // namespace

bool takeScreenEffect(u8 type, u8 subtype) {
    // Kept so that a failed take gives the caller its own A4 back, whatever the pool routine left
    // there.
    const BoardAddress before = gCpu.A4;
    takeEffectObject();
    if (gCpu.flagResult == 0) {
        gCpu.A4 = before;
        return false;
    }
    write8(gCpu.A4 + ObjectHeader::kActive, read8(gCpu.A4 + ObjectHeader::kActive) + 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, type);
    write8(gCpu.A4 + ObjectHeader::kObjectSubtype, subtype);
    return true;
}

void runPreMatchScreens() {
    kPreMatchScreens.jump(wordAt(WorkRamGlobals::kRoundState));
}

void writeSelectLayers() {
    const auto write = [](void (*writer)(), u8 map, u32 offset) {
        gCpu.D0 = map;
        gCpu.A1 = boardAddress(offset);
        writer();
    };
    write(&writeTileScreenText, 134, 0x24000);
    write(&writeTileScreenText, 135, 0x24400);
    write(&writeTileScreenSmall, 129, 0x28000);
    write(&writeTileScreenSmall, 130, 0x28100);
}

void writeVersusLayers() {
    // The versus screen flips its video base between 0x20000 and 0x30000 every frame, so each base
    // needs its own pair of screens: map 80 below 0x30000, map 81 above.
    for (u32 offset : {0x22000u, 0x23000u, 0x32000u, 0x33000u}) {
        gCpu.D0 = offset < 0x30000 ? 80 : 81;
        gCpu.A1 = boardAddress(offset);
        writeBlockScreen();
    }
}

void loadThemePalettes() {
    // With theme 2 this copy starts at table entry 22 and fills palettes 20 to 30. The next two
    // take the middle one of the theme's three.
    copyThemePalettes(kThemePalettes11Offset, 11, 0, 11, 20);
    copyThemePalettes(kThemePalettes3AOffset, 3, 1, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 1, 1, 96);
}

void loadThemePalettesForMatch() {
    // One palette fewer than loadThemePalettes: 20 to 29 are written and 30 keeps its colours.
    copyThemePalettes(kThemePalettes11Offset, 11, 0, 10, 20);
    copyThemePalettes(kThemePalettes3AOffset, 3, 2, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 2, 1, 96);
}

void loadThemePalettesWide() {
    copyThemePalettes(kThemePalettes8Offset, 8, 0, 8, 10);
    copyThemePalettes(kThemePalettes1Offset, 1, 0, 1, 32);
    copyThemePalettes(kThemePalettes3AOffset, 3, 0, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 0, 1, 96);
}

void setScreenScrollBlocks() {
    static constexpr u16 kPlaces[3][2] = {{0, 256}, {64, 768}, {64, 1792}};
    for (u32 b = 0; b < 3; ++b) {
        const s32 block =
            WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSize) * static_cast<s32>(b);
        // Scroll longs carry whole pixels in the high half, so 256 is stored as 0x01000000, while
        // the display words below take the plain number.
        setLongAt(block + static_cast<s32>(ScrollLayerField::kScrollX), static_cast<u32>(kPlaces[b][0])
                                                                            << 16);
        setLongAt(block + static_cast<s32>(ScrollLayerField::kScrollY), static_cast<u32>(kPlaces[b][1])
                                                                            << 16);
        setWordAt(WorkRamGlobals::kVideoValues + 4 * static_cast<s32>(b), kPlaces[b][0]);
        setWordAt(WorkRamGlobals::kLayer1Y + 4 * static_cast<s32>(b), kPlaces[b][1]);
    }
}

} // namespace board
