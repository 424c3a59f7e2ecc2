#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"

namespace board {

namespace nextbattle {

using namespace effects;

// The next-battle screen's parts (effect type 19). Each waits for its phase of screenPhase, slides
// in, reports in screenArrivalBits, holds, leaves when the phase turns negative and reports again.
struct NextBattleField : ScreenSlideField {
    static constexpr u32 kArrivedAxes = 0x06;   // byte: the map cursor's axes home: bit 0 x, bit 1 y
    static constexpr u32 kPartIndex = 0x0A;     // byte: the part's index within its subtype
    static constexpr u32 kRecord = 0x38;        // word: the player record shown (16-bit address)
    static constexpr u32 kIconsShown = 0x3A;    // byte: the icon row's icons revealed so far
    static constexpr u32 kCountdown = 0x3B;     // byte
    static constexpr u32 kBandParity = 0x3C;    // byte: the lower band's frame parity
    static constexpr u32 kGridEntry = 0x3D;     // byte: the cursor's grid label script entry
    static constexpr u32 kGridTimer = 0x3E;     // byte: frames left of that entry
    static constexpr u32 kPaletteBlock0 = 0x40; // the backdrop layers' two palette-cycle blocks
    static constexpr u32 kPaletteBlock1 = 0x48;
    static constexpr u32 kOwnFrame = 0x50;   // an AnimationFrame that shows the part's own list
    static constexpr u32 kOwnSprites = 0x58; // the composite parts' sprite list, to +0x7F
};
using N = NextBattleField;

// A palette-cycle block: the script's offset in mapPaletteScripts, the countdown, the step.
struct PaletteCycleBlock {
    static constexpr u32 kScript = 0;
    static constexpr u32 kCountdown = 2;
    static constexpr u32 kStep = 4;
};

constexpr s32 kGridBlock = -0x4E28;
constexpr u32 kGridHeaderWords = 27;
constexpr u32 kGridVerticalLines = 13;
constexpr u32 kGridHorizontalLines = 22;

s8 phase() {
    return static_cast<s8>(byteAt(WorkRamGlobals::kScreenPhase));
}
bool skipping() {
    return byteAt(WorkRamGlobals::kScreenSkip) != 0;
}
void arrive(u32 bit) {
    setByteAt(WorkRamGlobals::kScreenArrivalBits,
              byteAt(WorkRamGlobals::kScreenArrivalBits) | static_cast<u8>(1u << (bit & 7)));
}
u8 subState() {
    return self8(N::kSubState);
}
void setSubState(u8 value) {
    setSelf8(N::kSubState, value);
}
BoardAddress record() {
    return addressFromWord(self16(N::kRecord));
}
u8 character() {
    return read8(record() + PlayerField::kCharacterSlot) & 31;
}
bool secondSet() {
    return wordAt(WorkRamGlobals::kSettingRecord) != 0;
}
u32 stageIndex(s32 global) {
    return (wordAt(global) / 2u) & (kMapStageCount - 1);
}
bool hiddenStage(u32 index) {
    return (kMapHiddenStageMask >> index & 1) != 0;
}
void place(s32 x, s32 y) {
    setSelf32(N::kPosX, static_cast<u32>(x) << 16);
    setSelf32(N::kPosY, static_cast<u32>(y) << 16);
}
void startPicture(u32 table, u32 number) {
    startEffectAnimation(screenPiecesData(table), number);
}
void showOwnList() {
    const BoardAddress frame = gCpu.A6 + N::kOwnFrame;
    write8(frame + AnimationFrame::kDuration, 0xFF);
    write8(frame + AnimationFrame::kControl, AnimationFrame::kEnd);
    write16(frame + AnimationFrame::kWord, 0);
    write32(frame + AnimationFrame::kData, gCpu.A6 + N::kOwnSprites);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = frame;
    startAnimation();
    gCpu.A6 = object;
}
// The picture's height (or width): the frame word with its bytes exchanged.
s32 pictureSize() {
    const u16 word = self16(N::kFrameWord);
    return static_cast<u16>(word << 8 | word >> 8);
}
// `value` brought into 0..size (no change for a size of 0).
s32 wrapInto(s32 value, s32 size) {
    if (size <= 0)
        return value;
    value %= size;
    return value < 0 ? value + size : value;
}
// The y of the course rows, by the battles won: 128 down to 72.
s16 courseRowY() {
    const u32 won = wordAt(WorkRamGlobals::kFinalRoute);
    return static_cast<s16>(128 - 8 * (won < 7 ? won : 7));
}
// The part's side on the screen (0 left, 1 right; +2 for the second player of a team fight).
u32 screenSide() {
    gCpu.A4 = record();
    const BoardAddress object = gCpu.A6;
    panelPositionSlot();
    gCpu.A6 = object;
    u32 side = gCpu.D0 & 0xFF;
    if (side > 1) {
        failProgramInvariant("a next-battle part of a record without a place", side);
        side = 0;
    }
    if (wordAt(WorkRamGlobals::kFightState) == 6 && read8(record() + PlayerField::kSideIndex) != 0)
        side += 2;
    return side;
}
struct SlideRow {
    s16 start, target, speed, acceleration;
};
void startSlideX(const SlideRow& row, s16 y) {
    place(row.start, y);
    setSelf16(N::kStartX, static_cast<u16>(row.start));
    setSelf16(N::kTargetX, static_cast<u16>(row.target));
    setSelf16(N::kSpeedX, static_cast<u16>(row.speed));
    setSelf16(N::kAccelerationX, static_cast<u16>(row.acceleration));
}

// The sliding parts' common steps. Routine 0: set-up, then the wait for the part's phase (a skip
// puts it on its target, arrived); routine 2: the slide in, the hold, the slide out.
struct Slider {
    s8 phase;
    bool onY;
    u32 inBit, outBit;
    void (*leave)(); // target and acceleration for the way out; nullptr: back to the start
};
void placeOnTarget(const Slider& s) {
    s.onY ? placeOnTargetY() : placeOnTargetX();
}
bool slide(const Slider& s) {
    s.onY ? slideToTargetY() : slideToTargetX();
    return gCpu.D0 != 0;
}
void holdArrived(const Slider& s) {
    placeOnTarget(s);
    arrive(s.inBit);
    setSelf8(N::kRoutine, 2);
    setSubState(2);
}
void waitForPhase(const Slider& s) {
    if (skipping())
        return holdArrived(s);
    if (phase() == s.phase) {
        setSelf8(N::kRoutine, 2);
        setSubState(0);
    }
}
void runSlider(const Slider& s) {
    switch (subState()) {
    case 0:
        if (skipping() || slide(s))
            holdArrived(s);
        break;
    case 2:
        if (phase() < 0) {
            if (s.onY) {
                setSelf16(N::kTargetY, self16(N::kStartY));
                setSelf16(N::kSpeedY, 0);
            } else {
                setSelf16(N::kTargetX, self16(N::kStartX));
                setSelf16(N::kSpeedX, 0);
                if (s.leave != nullptr)
                    s.leave();
            }
            setSubState(4);
        }
        break;
    default:
        if (slide(s)) {
            advanceRoutine();
            arrive(s.outBit);
        }
        break;
    }
}
// The way out of the icon row and the name plate: off the screen's edge, faster and faster.
void leaveOverTheEdge() {
    const bool left = (screenSide() & 1) == 0;
    setSelf16(N::kTargetX, static_cast<u16>(left ? -32 : 416));
    setSelf16(N::kAccelerationX, static_cast<u16>(left ? -692 : 692));
}

// Subtype 0: the map cursor under its crosshair grid. The block is a sprite frame of kind 8: its
// reservation, its count, then four words a piece (tile, attributes, x, y): the label's six pieces,
// the last placed by the two position words, then the grid's lines.
constexpr u32 kGridLabelWords = 4 * 6;
void writeGridBlock() {
    static constexpr s16 kHead[kGridHeaderWords] = {0x0008, 0x002D, 0x0028, 0x0140, 0x0211, -0x18,  -0x10,
                                                    0x0143, 0x0211, -0x18,  0,      0x01F8, 0x0011, 0,
                                                    -0x20,  0x01F8, 0x0011, 0x0010, -0x20,  0x01F9, 0x0011,
                                                    -0x30,  -0x10,  0x01F9, 0x0011, 0,      0};
    const BoardAddress block = workRamGlobal(kGridBlock);
    for (u32 i = 0; i < kGridHeaderWords; ++i)
        write16(block + 2 * i, static_cast<u16>(kHead[i]));
    BoardAddress entry = block + 2 * kGridHeaderWords;
    for (u32 i = 0; i < kGridVerticalLines + kGridHorizontalLines; ++i, entry += 8) {
        const bool vertical = i < kGridVerticalLines;
        write16(entry, vertical ? 0x03FE : 0x03EE);
        write16(entry + 2, 0x0011);
        write16(entry + (vertical ? 6 : 4), static_cast<u16>(vertical ? -0x60 : -0xB0));
    }
}
static_assert(3 + kGridLabelWords == kGridHeaderWords);
// Every frame: the grid's lines kept on the map's 16-pixel lattice as the cursor moves over it.
void followGrid() {
    const BoardAddress block = workRamGlobal(kGridBlock);
    const BoardAddress layer = workRamGlobal(WorkRamGlobals::kFrameBlock8);
    const s16 x = static_cast<s16>(self16(N::kX));
    const s16 y = static_cast<s16>(self16(N::kY));
    write16(block + 2 * 25, static_cast<u16>((x & 15) + 0x1E0));
    write16(block + 2 * 26, static_cast<u16>((y & 15) + 0x1E0));
    const s32 columnOffset = (x - static_cast<s16>(read16(layer + ScrollLayerField::kShownX))) & 15;
    const s32 rowOffset = (y - static_cast<s16>(read16(layer + ScrollLayerField::kShownY))) & 15;
    BoardAddress entry = block + 2 * kGridHeaderWords;
    for (u32 k = 0; k < kGridVerticalLines; ++k, entry += 8)
        write16(entry + 4, static_cast<u16>(16 * (static_cast<s32>(k) - 6) - columnOffset));
    for (u32 k = 0; k < kGridHorizontalLines; ++k, entry += 8)
        write16(entry + 6, static_cast<u16>(16 * (static_cast<s32>(k) - 11) - rowOffset));
    if (self8(N::kGridTimer) != 0) {
        setSelf8(N::kGridTimer, self8(N::kGridTimer) - 1);
        return;
    }
    const u32 index = self8(N::kGridEntry) < kMapGridScriptCount ? self8(N::kGridEntry) : 0;
    const BoardAddress script = screenPiecesData(ScreenPiecesData::kMapGridScript) + 10 * index;
    setSelf8(N::kGridTimer, read8(script));
    setSelf8(N::kGridEntry, read8(script + 1));
    for (u32 w = 0; w < 4; ++w)
        write16(block + 2 * (7 + w),
                static_cast<u16>(read8(script + 2 + 2 * w) << 8 | read8(script + 3 + 2 * w)));
}
s16 mapPlace(u32 index, u32 axis) {
    return static_cast<s16>(
        read16(screenPiecesData(ScreenPiecesData::kMapStagePositions) + 4 * index + 2 * axis));
}
void cursorSetUp() {
    advanceRoutine();
    setSelf8(N::kCoordinateFrame, 8);
    setSelf16(N::kSpriteAttributeOr, 0xA000);
    setSelf16(N::kSpriteAttributeOr2, 0x2000);
    setSelf8(N::kCountdown, 8);
    const u32 next = stageIndex(WorkRamGlobals::kStageNumber);
    u32 previous = stageIndex(WorkRamGlobals::kPreviousStage);
    if (hiddenStage(previous))
        previous = next;
    place(mapPlace(previous, 0), mapPlace(previous, 1));
    for (u32 axis = 0; axis < 2; ++axis) {
        const s32 delta = mapPlace(next, axis) - mapPlace(previous, axis);
        const u32 base = axis == 0 ? 0 : 4; // the y fields lie four bytes after the x fields
        setSelf16(N::kTargetX + base, static_cast<u16>(mapPlace(next, axis)));
        setSelf16(N::kSpeedX + base, static_cast<u16>((delta << 21) / 0x21000));
        setSelf16(N::kAccelerationX + base, static_cast<u16>(-(delta << 16) / 0x21000));
    }
    writeGridBlock();
    write8(gCpu.A6 + N::kOwnFrame, 0xFF);
    const BoardAddress object = gCpu.A6;
    write8(object + N::kOwnFrame + AnimationFrame::kControl, AnimationFrame::kEnd);
    write16(object + N::kOwnFrame + AnimationFrame::kWord, 0);
    write32(object + N::kOwnFrame + AnimationFrame::kData, workRamGlobal(kGridBlock));
    gCpu.A0 = object + N::kOwnFrame;
    startAnimation();
    gCpu.A6 = object;
    followGrid();
}
void cursorHome() {
    placeOnTargetX();
    placeOnTargetY();
    arrive(0);
    setSubState(6);
}
void cursorRun() {
    switch (subState()) {
    case 0:
        if (skipping())
            return cursorHome();
        setSelf8(N::kCountdown, self8(N::kCountdown) - 1);
        if (self8(N::kCountdown) == 0)
            setSubState(2);
        break;
    case 2: {
        if (skipping())
            return cursorHome();
        for (u32 axis = 0; axis < 2; ++axis) {
            if ((self8(N::kArrivedAxes) >> axis & 1) != 0)
                continue;
            axis == 0 ? slideToTargetX() : slideToTargetY();
            if (gCpu.D0 == 0)
                continue;
            axis == 0 ? placeOnTargetX() : placeOnTargetY();
            setSelf8(N::kArrivedAxes, self8(N::kArrivedAxes) | static_cast<u8>(1u << axis));
        }
        if (self8(N::kArrivedAxes) == 3) {
            setSelf8(N::kCountdown, 16);
            setSubState(4);
        }
        break;
    }
    case 4:
        if (skipping())
            return cursorHome();
        setSelf8(N::kCountdown, self8(N::kCountdown) - 1);
        if (self8(N::kCountdown) == 0) {
            arrive(0);
            setSubState(6);
        }
        break;
    case 6:
        if (phase() < 0) {
            setSelf8(N::kCountdown, 16);
            setSubState(8);
        }
        break;
    default:
        setSelf8(N::kCountdown, self8(N::kCountdown) - 1);
        if (self8(N::kCountdown) == 0) {
            arrive(0);
            advanceRoutine();
            return;
        }
        if ((self8(N::kCountdown) & 1) != 0)
            return followGrid();
        break;
    }
    followGrid();
    if (!hiddenStage(stageIndex(WorkRamGlobals::kStageNumber)))
        displayEffect();
}

// Subtype 1: the player's big name, in at once, scrolling up its strip.
constexpr Slider kNameSlider{0, false, 1, 1, nullptr};
void nameSetUp() {
    static constexpr SlideRow kRows[4] = {
        {-8, 24, 963, -60}, {392, 360, -963, 60}, {-8, 40, 1477, -92}, {392, 344, -1477, 92}};
    startSlideX(kRows[screenSide()], 0);
    setSelf32(N::kVelY, static_cast<u32>(-0x10000));
    startPicture(ScreenPiecesData::kNextBattleAnimations, 8u * character() + (secondSet() ? 3 : 2));
}
void scrollName() {
    setSelf32(N::kPosY, self32(N::kPosY) + self32(N::kVelY));
    setSelf16(N::kY, static_cast<u16>(wrapInto(static_cast<s16>(self16(N::kY)), pictureSize())));
}

// Subtype 2: the two backdrop layers with their palette cycles.
void startPaletteBlock(u32 block, u32 entry) {
    if (entry >= kMapPaletteScriptCount) {
        failProgramInvariant("the map palette script entry", entry);
        entry = 0;
    }
    setSelf16(block + PaletteCycleBlock::kScript,
              read16(screenPiecesData(ScreenPiecesData::kMapPaletteScripts) + 2 * entry));
    setSelf16(block + PaletteCycleBlock::kCountdown, 1);
    setSelf16(block + PaletteCycleBlock::kStep, 0);
}
void runPaletteBlock(u32 block) {
    const BoardAddress at = gCpu.A6 + block;
    write16(at + PaletteCycleBlock::kCountdown, read16(at + PaletteCycleBlock::kCountdown) - 1);
    if (read16(at + PaletteCycleBlock::kCountdown) != 0)
        return;
    const BoardAddress object = gCpu.A6;
    gCpu.A2 = at;
    stepPaletteCycle();
    gCpu.A6 = object;
}
void backdropSetUp() {
    const u32 layer = self8(N::kPartIndex) & 1;
    place(0x100, layer == 0 ? 0x380 : 0x780);
    setSelf8(N::kCoordinateFrame, layer == 0 ? 8 : 12);
    setSelf16(N::kSpriteAttributeOr, layer == 0 ? 0xA000 : 0x6000);
    startPicture(ScreenPiecesData::kStageArtAnimations,
                 4u * wordAt(WorkRamGlobals::kStageNumber) + 4 + layer);
    const u32 entry = 4u * wordAt(WorkRamGlobals::kTheme) + layer;
    startPaletteBlock(N::kPaletteBlock0, entry);
    startPaletteBlock(N::kPaletteBlock1, entry + 2);
}
void backdropRun() {
    runPaletteBlock(N::kPaletteBlock0);
    runPaletteBlock(N::kPaletteBlock1);
    if (subState() == 0) {
        setSelf8(N::kCountdown, self8(N::kCountdown) - 1);
        if (self8(N::kCountdown) == 0 || skipping()) {
            arrive(self8(N::kPartIndex));
            setSubState(2);
        }
    } else if (phase() < 0) {
        if (self8(N::kPartIndex) == 0)
            arrive(2);
        advanceRoutine();
    }
}

// Subtype 3: the stage's picture, down from above the screen and back.
constexpr Slider kStageSlider{2, true, 3, 3, nullptr};
void stagePictureSetUp() {
    const u32 side = screenSide() & 1;
    place(side == 0 ? 120 : 264, 0x11E);
    setSelf16(N::kStartY, 0x11E);
    setSelf16(N::kTargetY, 0x3E);
    setSelf16(N::kSpeedY, static_cast<u16>(-0x1A5A));
    setSelf16(N::kAccelerationY, 0x1A5);
    startPicture(ScreenPiecesData::kStageArtAnimations,
                 4u * wordAt(WorkRamGlobals::kStageNumber) + side + (secondSet() ? 2 : 0));
}

// Subtype 4: the three band parts.
void bandSetUp() {
    static constexpr SlideRow kRows[2] = {{-32, 336, 11083, -692}, {416, 48, -11083, 692}};
    const u32 part = self8(N::kPartIndex);
    const u32 won = wordAt(WorkRamGlobals::kFinalRoute);
    const s16 y = part == 0 ? static_cast<s16>(0x80 + ((won & 1) == 0 ? 8 : 0)) : courseRowY();
    startSlideX(kRows[screenSide() & 1], part == 2 ? 0x80 : y);
    startPicture(ScreenPiecesData::kNextBattleAnimations, 8u * character() + 5 + (part < 3 ? part : 0));
}
void bandScroll() {
    if (self8(N::kPartIndex) != 2)
        return;
    setSelf16(N::kY, static_cast<u16>(wrapInto(static_cast<s16>(self16(N::kY)) + 1, pictureSize())));
}

// Subtype 5: the row of the course's icons.
// Its own frame: kind 0x0A, the reservation and count, the shared attributes, the places, the tiles.
constexpr u32 kIconTiles = N::kOwnSprites + 12;
void writeIconListHead(u32 icons) {
    setSelf16(N::kOwnSprites, 0x000A);
    setSelf16(N::kOwnSprites + 2, static_cast<u16>(icons));
    setSelf16(N::kOwnSprites + 4, static_cast<u16>(icons - 1));
    setSelf16(N::kOwnSprites + 6, 0x0011);
    setSelf32(N::kOwnSprites + 8, screenPiecesData(ScreenPiecesData::kIconOffsets));
}
static_assert(kIconTiles + 2 * kIconRowLength <= 0x80);
u32 courseIcons() {
    const u32 icons = wordAt(WorkRamGlobals::kFinalRoute) + 1u;
    return icons < kIconRowLength ? icons : kIconRowLength;
}
void iconRowSetUp() {
    place((screenSide() & 1) == 0 ? 336 : 48, courseRowY());
    setSelf16(N::kStartX, self16(N::kX));
    setSelf8(N::kIconsShown, 0);
    setSelf8(N::kCountdown, 4);
    writeIconListHead(courseIcons());
    buildProgressIcons();
    showOwnList();
}
void iconRowRun() {
    switch (subState()) {
    case 0: {
        bool all = false;
        if (skipping()) {
            setSelf8(N::kIconsShown, static_cast<u8>(courseIcons()));
            buildProgressIcons();
            all = true;
        } else {
            setSelf8(N::kCountdown, self8(N::kCountdown) - 1);
            if (self8(N::kCountdown) == 0) {
                setSelf8(N::kCountdown, 4);
                if (self8(N::kIconsShown) < courseIcons())
                    setSelf8(N::kIconsShown, self8(N::kIconsShown) + 1);
            }
            buildProgressIcons();
            all = gCpu.flagResult == 0;
        }
        if (all) {
            arrive(5);
            setSubState(2);
        }
        break;
    }
    case 2:
        if (phase() < 0) {
            setSelf16(N::kSpeedX, 0);
            leaveOverTheEdge();
            setSubState(4);
        }
        break;
    default:
        slideToTargetX();
        if (gCpu.D0 != 0) {
            advanceRoutine();
            arrive(5);
        }
        break;
    }
}

// Subtype 6: the player's name plate.
constexpr Slider kPlateSlider{4, false, 6, 6, &leaveOverTheEdge};
void namePlateSetUp() {
    static constexpr SlideRow kRows[2] = {{464, 336, -2048, 0}, {-80, 48, 2048, 0}};
    static constexpr u16 kPieces[4] = {0x010B, 0x000B, 0x030B, 0x000B};
    const s32 row = static_cast<s16>(wordAt(WorkRamGlobals::kRouteIndex));
    startSlideX(kRows[screenSide() & 1], courseRowY() + 16 * row);
    const BoardAddress tiles =
        screenPiecesData(ScreenPiecesData::kNamePlateTiles) + 8 * (character() + (secondSet() ? 32 : 0));
    // Its own frame: kind 0x0C, the reservation and count, the places, then (tile, attributes).
    setSelf16(N::kOwnSprites, 0x000C);
    setSelf16(N::kOwnSprites + 2, 4);
    setSelf16(N::kOwnSprites + 4, 3);
    setSelf32(N::kOwnSprites + 6, screenPiecesData(ScreenPiecesData::kNamePlateOffsets));
    for (u32 p = 0; p < 4; ++p) {
        setSelf16(N::kOwnSprites + 10 + 4 * p, read16(tiles + 2 * p));
        setSelf16(N::kOwnSprites + 12 + 4 * p, kPieces[p]);
    }
    showOwnList();
}

// Subtype 7: the portrait (+0x0A 0) or the lower band (1): shown from its phase until the screen
// ends it.
void portraitSetUp() {
    place(0, 0xD0);
    if (self8(N::kPartIndex) != 0) {
        setSelf16(N::kFrameWord, 0x1000);
        setSelf8(N::kBandParity, byteAt(WorkRamGlobals::kLoopFrameCounter) & 1);
        setSelf16(N::kX, 0xC0);
        startPicture(ScreenPiecesData::kNextBattleAnimations, 8u * character() + 4);
        return;
    }
    static constexpr struct {
        u8 facing;
        s16 x;
    } kPlaces[4] = {{1, 64}, {0, 320}, {1, 128}, {0, 256}};
    const u32 side = screenSide();
    setSelf8(N::kFacing, kPlaces[side].facing);
    setSelf16(N::kX, static_cast<u16>(kPlaces[side].x));
    if (side >= 2)
        setSelf16(N::kPaletteMode, 0x04FF);
    const BoardAddress r = record();
    const s32 level = signExtendByte(read8(r + PlayerField::kGaugeLevel)); // -1, 0 or 1
    s32 set = 2 * level + 8 + byteAt(WorkRamGlobals::kSystemOption);
    if (set < 0 || set >= static_cast<s32>(kPortraitSetCount)) {
        failProgramInvariant("the portrait set", static_cast<u32>(set));
        set = 0;
    }
    const BoardAddress table = screenPiecesData(ScreenPiecesData::kPortraitFrames);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = table + read16(table + 2 * set) + 8 * character();
    startAnimation();
    gCpu.A6 = object;
    gCpu.D0 = character();
    gCpu.D1 = static_cast<u32>(level);
    gCpu.D2 = read8(r + PlayerField::kAlternateColour);
    gCpu.D3 = side >= 2 ? 4 : 0;
    loadCharacterPalettes();
    gCpu.A6 = object;
}
void portraitRun() {
    if (phase() < 0 && static_cast<s8>(byteAt(WorkRamGlobals::kScreenArrivalBits)) < 0) {
        advanceRoutine();
        return;
    }
    if (self8(N::kPartIndex) != 0)
        setSelf16(N::kX, static_cast<u16>(wrapInto(static_cast<s16>(self16(N::kX)) - 1, pictureSize())));
}

// The routines of every subtype: set-up and wait (routine 0), run (2), then released.
struct Part {
    void (*setUp)();
    const Slider* slider; // the parts that slide in and out
    s8 phase;
    void (*everyFrame)(); // beside the slide
    void (*run)();        // the parts that do not slide
};
constexpr Part kParts[8] = {
    {&cursorSetUp, nullptr, 0, nullptr, &cursorRun},
    {&nameSetUp, &kNameSlider, 0, &scrollName, nullptr},
    {&backdropSetUp, nullptr, 1, nullptr, &backdropRun},
    {&stagePictureSetUp, &kStageSlider, 2, nullptr, nullptr},
    {&bandSetUp, nullptr, 2, &bandScroll, nullptr},
    {&iconRowSetUp, nullptr, 3, nullptr, &iconRowRun},
    {&namePlateSetUp, &kPlateSlider, 4, nullptr, nullptr},
    {&portraitSetUp, nullptr, 5, nullptr, &portraitRun},
};
Slider bandSlider() {
    const u32 part = self8(N::kPartIndex);
    return Slider{2, false, part, 4, nullptr};
}
const Part& part() {
    return kParts[self8(N::kObjectSubtype) & 7];
}

void partStart() {
    const Part& p = part();
    if (subState() == 0) {
        setSelf8(N::kDisplayPriority, 0);
        setSelf8(N::kCoordinateFrame, 0);
        setSelf16(N::kSpriteAttributeOr, 0xE000);
        setSelf16(N::kSpriteAttributeOr2, 0x2000);
        setSelf16(N::kPaletteMode, 0);
        setSelf8(N::kFacing, 0);
        p.setUp();
        if (self8(N::kRoutine) != 0)
            return; // the cursor, which runs (and shows itself) from its next frame
        setSubState(2);
    } else if (self8(N::kObjectSubtype) == 4) {
        waitForPhase(bandSlider());
    } else if (p.slider != nullptr) {
        waitForPhase(*p.slider);
    } else if (skipping() && self8(N::kObjectSubtype) == 2) {
        arrive(self8(N::kPartIndex));
        setSelf8(N::kRoutine, 2);
        setSubState(2);
    } else if (skipping() && self8(N::kObjectSubtype) == 7) {
        setSelf8(N::kRoutine, 2);
    } else if (skipping() && self8(N::kObjectSubtype) == 5) {
        // A skip before its phase: the screen's phase never comes back to it, so the row takes its
        // final state as the others do (its run shows every icon and reports) and can leave.
        setSelf8(N::kRoutine, 2);
        setSubState(0);
    } else if (phase() == p.phase) {
        setSelf8(N::kRoutine, 2);
        setSubState(0);
        setSelf8(N::kCountdown, self8(N::kObjectSubtype) == 5 ? 4 : 16);
    }
    if (p.everyFrame != nullptr)
        p.everyFrame();
    stepEffectAnimation();
    displayEffect();
}
void partRun() {
    const Part& p = part();
    if (self8(N::kObjectSubtype) == 4)
        runSlider(bandSlider());
    else if (p.slider != nullptr)
        runSlider(*p.slider);
    else
        p.run();
    if (self8(N::kRoutine) != 2 || self8(N::kObjectSubtype) == 0)
        return; // released next frame, or the cursor, which shows itself
    if (p.everyFrame != nullptr)
        p.everyFrame();
    stepEffectAnimation();
    displayEffect();
}

constexpr char kNextBattleName[] = "the next-battle screen's parts";

} // namespace nextbattle

void runEffectType19() {
    using namespace nextbattle;
    if (self8(N::kObjectSubtype) > 7) {
        failProgramInvariant(kNextBattleName, self8(N::kObjectSubtype));
        return;
    }
    runEffectRows<kNextBattleName, &partStart, &partRun>();
}

void panelPositionSlot() {
    using namespace nextbattle;
    static constexpr u8 kSlots[16] = {0, 1, 255, 255, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 255};
    const u32 fightState = wordAt(WorkRamGlobals::kFightState);
    const u32 index = 2 * fightState + read8(gCpu.A4 + PlayerField::kSideIndex);
    u8 slot = 255;
    if (index < 16)
        slot = kSlots[index];
    else
        failProgramInvariant("the panel slot of a fight state and side", index);
    // A record without a place keeps none, mirrored or not.
    if (fightState == 6 && (byteAt(WorkRamGlobals::kHumanSides) & 1) == 0 && slot != 255)
        slot ^= 1;
    gCpu.D0 = slot;
    gCpu.flagResult = static_cast<s8>(slot);
}

void stepPaletteCycle() {
    using namespace nextbattle;
    const BoardAddress block = gCpu.A2;
    const BoardAddress script =
        screenPiecesData(ScreenPiecesData::kMapPaletteScripts) + read16(block + PaletteCycleBlock::kScript);
    write16(block + PaletteCycleBlock::kCountdown, read16(script));
    u32 step = read16(block + PaletteCycleBlock::kStep);
    s16 source = static_cast<s16>(read16(script + 4 + 2 * step));
    if (source < 0) {
        step = 0;
        source = static_cast<s16>(read16(script + 4));
    }
    write16(block + PaletteCycleBlock::kStep, static_cast<u16>(step + 1));
    gCpu.A0 = screenPiecesData(ScreenPiecesData::kMapPaletteData) + static_cast<u16>(source);
    gCpu.A1 = boardAddress(kPaletteRamOffset + 32 * (read16(script + 2) & 0x7F));
    gCpu.D7 = 0;
    copyPalettesKeepBrightness();
}

void buildProgressIcons() {
    using namespace nextbattle;
    const u32 icons = courseIcons();
    const u32 shown = self8(N::kIconsShown);
    const u32 beaten = read32(record() + PlayerField::kBeaten);
    const BoardAddress tiles =
        screenPiecesData(ScreenPiecesData::kProgressIconTiles) + (secondSet() ? 64 : 0);
    bool hidden = false;
    writeIconListHead(icons);
    for (u32 i = 0; i < icons; ++i) {
        const u32 c = byteAt(WorkRamGlobals::kRoute + static_cast<s32>(i)) & 31;
        const bool earned = (beaten >> c & 1) != 0;
        hidden = hidden || (earned && i >= shown);
        setSelf16(kIconTiles + 2 * i, earned && i < shown ? read16(tiles + 2 * c) : kUnearnedIconTile);
    }
    gCpu.flagResult = hidden ? 1 : 0;
}

} // namespace board
