#pragma once

#include "game/program/base/routine_table.h"
#include "game/program/services/object_header.h"

namespace board {

// The staff roll: two text columns (large objects of type 0).
struct StaffRollColumnField : ObjectHeader {
    static constexpr u32 kColumnPartner =
        0x36; // overlay: word: the names column, held by the titles column, over kOwner
    static constexpr u32 kColumnSpeed = 0x40;     // overlay: long, 16.16: the roll's speed, over kVelX
    static constexpr u32 kColumnFrameKind = 0x50; // word: the column's frame kind
    static constexpr u32 kColumnRow = 0x52;       // long: the current text row
};
void runStaffRollColumn();      // A6 = the column
void createStaffRollDiagonal(); // A4 = the names column; nothing with fewer than 2 free
void createStaffRollVertical();

// The ending of sub-mode 10: the scripted scenes (variants 0 and 2) and the special ending of team
// and series modes (variants 4 and 6). Once a pass of the in-game task.
void runEnding();
void runStandardEnding();
void chooseEndingScene();
void startScene();
void runScenePass();
void endSceneAdvance();
void endScene();
void finishEnding();
void applyLayerRequests();
void applySceneRequests();
void setUpSceneStage();
void updateSceneLayers();
// Layer 2's requests: 2 its stage set-up and the scroll step, 4 its video scroll words and the
// row-scroll table.
void setUpSceneLayer2();
void scrollSceneLayer2();
void createSceneObjects();
void runCaptions();
void runSceneTriggers();

// The scene's command script: once a pass, on the interpreter state A5+0x0C.
void runSceneScript();
// The parameter fetches by count n (1-15); A0 = the script's parameters, A0 ends past them.
extern const RoutineTable kSceneParameterFetches;

// Palette scripts and the palette actions of the ending scenes.
void runPaletteScript();   // A0 script, A1 destination, D1.w group offset, D6.w palettes - 1
void loadScenePalettes();  // A1 = destination set
void loadActionPalettes(); // A1 = destination
void copyScenePalettes();
void copyFixedScenePalettes(); // A1 = destination
void initScenePalettes();
void runPaletteAction();

// The special ending.
void runSpecialEnding();
void startSpecialEnding();
void runSpecialSequence();
void fillBackdropPalette(); // A1 = palette, D0 = colour long
void checkSpecialSkip();

} // namespace board
