#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"

namespace board {

// The music's cue byte in the sound program's memory; the presentation reads its progress there.
inline constexpr u32 kMusicCueAddress = 0xC010;

// The two video sets between which the presentation cuts.
struct PresentationVideoSet {
    u32 layers[3];      // BoardMemory offsets
    u32 paletteRam;     // BoardMemory offset
    u32 workArea;       // BoardMemory offset
    s32 rowScrollWord;  // A5 offset of the row-scroll base long, 0 for the fixed one below
    u32 fixedRowScroll; // BoardMemory offset
    s32 paletteBase;    // A5 offset, long
    s32 oneShotBase;    // A5 offset, long
    s32 controlWord;    // A5 offset, word (A5+0x32)
    s32 priorityWord;   // A5 offset, word (A5+0x3A)
    s32 records[3];     // A5 offsets of the PresentationLayerRecords
};
extern const PresentationVideoSet kPresentationSetA;
extern const PresentationVideoSet kPresentationSetB;

// PresentationLayerRecord fields.
struct PresentationLayerRecord {
    static constexpr u32 kX = 0x00, kY = 0x04;               // 16.16 longs
    static constexpr u32 kVx = 0x08, kVy = 0x0A, kAy = 0x0E; // 8.8 words
    static constexpr u32 kOffsetX = 0x10, kOffsetY = 0x12;
    static constexpr u32 kSize = 0x30;
};

// The attract step of modes 16 and 38: dispatches A5+0x04.
void runAttractPresentation();
void startAttractPresentation();
void stepAttractPresentation();
void leaveAttractPresentation();
void showPresentationSetA();
void showPresentationSetB();

// The toolkit; registers as the routines name them.
void fillRowScrollBlock(); // A0 = end, D4.w = n
void putPresentationSigns();
void stepPaletteCycleSetA();
void stepPaletteCycleSetB();
void loadPicturePalettes8(); // D0.b picture, D1.b first palette
void loadPicturePalettes4();
void fadePaletteGroup();       // A0, A1 = ends of 32 palettes, D4 = mask
void stepFadeSetA();           // flagResult = L
void stepFadeSetB();           // flagResult = L - 15
void fillOrCopyPaletteGroup(); // A0, A1 ends, D0-D3 colours, D4 mask
void flashSetAWhite();
void blackOutSetB();
void fillLayerBlock(); // A1, D0
void fillLayerBand();  // A1, D0.w tile, D1.w attribute
void fillLayerChequer();
void drawTilePicture();     // D0.w group, D1.b picture, D2.b palette, D3 mirror 0/0x20, A1 cell
void writeLayer1ScreensA(); // D0.b list
void writeLayer1ScreensB();
void writeLayer2ScreensA();
void writeLayer2ScreensB();
void writeLayer3ScreensA();
void writeLayer3ScreensB();
void drawPortrait8(); // D0.w group, D2.b first palette, D3 bit 0 mirror, A1
void drawPortrait4();
void takeFourEffectObjectsSorted(); // A4 < A3 < A2 < A1
void spawnEffectObjectsFromTable(); // D0.w first entry, D7.b count
void blackFirstFrameSetA();
void blackFirstFrameSetB();
void countDownToLeave();

// The scenes by scene number / 2 (0-16).
extern const RoutineTable kPresentationScenes;

} // namespace board
