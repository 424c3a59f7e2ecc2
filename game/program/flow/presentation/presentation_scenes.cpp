/*
 * Runs nine attract and opening scenes, each as a state machine that the table at the end reaches
 * by scene number. A scene's state selects set-up or run, and its sub-state selects the step
 * within that. Slot 1 scenes work on video set A and slot 2 scenes on set B. Set-up places the
 * layer records, loads screens and palettes and starts objects. The run then moves the layers and
 * waits on counters, fades and work RAM bytes shared with those objects. Called routines take
 * their inputs in gCpu registers, so register writes must stay next to the call that uses them.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/attract_flow.h"
#include "game/program/flow/presentation/presentation_local.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/row_scroll.h"
#include "game/program/services/sound_requests.h"

#include <initializer_list>

namespace board {

using namespace presentation;

namespace {

// Slot 1 scenes use set A and slot 2 scenes set B; a helper named for one set must not be called
// from a scene of the other slot.
const PresentationVideoSet& kSetA = kPresentationSetA;
const PresentationVideoSet& kSetB = kPresentationSetB;

// Control-word pairs (layer control, priority).
struct ControlPair {
    u16 control, priority;
};
// S and T differ in bit 2 of the control word alone (0x2D0E against 0x2D0A); the stage scene
// starts with T and sets that bit later.
constexpr ControlPair kPairP{0x1B0E, 0x2461}, kPairQ{0x1E0E, 0x4261}, kPairR{0x270E, 0x2641},
    kPairS{0x2D0E, 0x4621}, kPairT{0x2D0A, 0x4621};

void controlWordsA(ControlPair pair) {
    setControlWords(kSetA, pair.control, pair.priority);
}

// Selects a scene's variant, mostly as an even number (0, 2, 4). Several scenes read it in set-up
// and again on each run frame, so it has to keep its value while the scene lasts.
u16 parameter1() {
    return wordAt(WorkRamGlobals::kParameter1);
}
BoardAddress recordA(u32 n) {
    return layerRecord(kSetA, n);
}
BoardAddress recordB(u32 n) {
    return layerRecord(kSetB, n);
}
// Each pair is an inclusive range, so {31, 31} loads one palette and {7, 12} loads six. The last
// number must not be below the first, as the unsigned count would wrap.
void palettesA(std::initializer_list<std::pair<u32, u32>> runs) {
    for (const auto& [first, last] : runs)
        loadPresentationPalettes(kSetA, first, last - first + 1);
}
void palettesB(std::initializer_list<std::pair<u32, u32>> runs) {
    for (const auto& [first, last] : runs)
        loadPresentationPalettes(kSetB, first, last - first + 1);
}
// The list number replaces just the low byte of D0; the upper bits keep what the previous routine
// left there.
void screensA(Routine writer, u8 list) {
    setLowByte(gCpu.D0, list);
    writer();
}
// The palette-cycle countdown of set A: one frame, the next entry at 0.
void cycleSetA() {
    // The count is lowered before the test: a countdown of 1 moves to the next entry on this
    // frame, while one of 0 wraps to 255 and waits much longer.
    addToByte(wramAddress(WorkRamGlobals::kCycleCountdownA), -1);
    if (byteAt(WorkRamGlobals::kCycleCountdownA) == 0)
        stepPaletteCycleSetA();
}
void cycleSetB() {
    addToByte(wramAddress(WorkRamGlobals::kCycleCountdownB), -1);
    if (byteAt(WorkRamGlobals::kCycleCountdownB) == 0)
        stepPaletteCycleSetB();
}
// Steps at once instead of waiting for the countdown, so the chosen entry is taken up during
// set-up.
void startCycleA(u8 entry) {
    setByteAt(WorkRamGlobals::kCycleEntryA, entry);
    stepPaletteCycleSetA();
}
// Cell address in a layer: band, column, row.
BoardAddress cellAt(u32 layer, u32 band, u32 column, u32 row) {
    // A cell is 4 bytes, a column 16 cells and a band 64 columns. Band 3, column 28, row 0 of
    // 0x24000 gives 0x24000 + 0x3000 + 0x700 = 0x27700.
    return boardAddress(layer + band * 0x1000 + column * 64 + row * 4);
}
void drawPicture(u16 group, u8 picture, BoardAddress cell) {
    gCpu.D0 = group;
    gCpu.D1 = picture;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    gCpu.A1 = cell;
    drawTilePicture();
}
// The picture number is not an argument: callers write kPortraitPicture and kPortraitSet in work
// RAM before they call this.
void portrait(Routine draw, u16 group, BoardAddress cell, u8 firstPalette, bool mirror) {
    gCpu.D0 = group;
    gCpu.D2 = firstPalette;
    gCpu.D3 = mirror ? 1 : 0;
    gCpu.A1 = cell;
    draw();
}
// Speed and acceleration are in 1/256 pixel, the position in 1/65536, hence the factor 256. The
// old speed moves the layer first and the acceleration counts from the next frame: speed 0x0180
// moves it 1.5 pixels now.
void addVerticalMotion(BoardAddress record) {
    const s16 speed = static_cast<s16>(read16(record + R::kVy));
    write32(record + R::kY, read32(record + R::kY) + static_cast<u32>(speed * 256));
    write16(record + R::kVy, static_cast<u16>(speed + static_cast<s16>(read16(record + R::kAy))));
}
// Starts `count` effect objects of one type when that many are free; each gets its spawn parameter.
void effectGroup(u8 type, std::initializer_list<std::pair<u8, u8>> subtypeAnd3C, u8 field0A = 0) {
    // Checking for the whole group first means it starts complete or not at all, rather than with
    // some of its members absent.
    if (!effectSlotsFree(static_cast<u32>(subtypeAnd3C.size())))
        return;
    for (const auto& [subtype, value] : subtypeAnd3C) {
        if (!startEffectObject(type, subtype))
            return;
        // startEffectObject leaves the new object in A4, so its fields must be written before the
        // next object is taken.
        write8(gCpu.A4 + EffectField::kSpawnParameter, value);
        // Zero stands for "leave the field alone", so a caller cannot use this argument to store a
        // zero.
        if (field0A != 0)
            write8(gCpu.A4 + EffectField::kSpawnVariant, field0A);
    }
}

// ---- Scene 0: a portrait over a moving backdrop.
void setUpPortraitScene() {
    beginSceneSetUp(kSlot1);
    const bool second = parameter1() != 0;
    // The scene shows the second byte of kPortraits; both bytes must be written before the
    // portrait is drawn below.
    setByteAt(WorkRamGlobals::kPortraitPicture, byteAt(WorkRamGlobals::kPortraits + 1));
    setByteAt(WorkRamGlobals::kPortraitSet, 0);
    gCpu.D0 = second ? 6 : 0;
    gCpu.D7 = 6;
    spawnEffectObjectsFromTable();
    screensA(&writeLayer3ScreensA, 0);
    palettesA({{0, 2}, {31, 31}});
    startCycleA(second ? 29 : 0);
    if (!second) {
        setPosition(recordA(1), 320, 0);
        setPosition(recordA(2), 1280, 0);
        portrait(&drawPortrait4, 16, cellAt(0x24000, 3, 28, 0), 0, false);
        // The four masks hold one bit per palette, 32 palettes a long: 0x0F in the third long
        // names 64-67, and bit 31 of the fourth names 127. The other variant draws its portrait
        // with eight palettes and so needs 0xFF.
        setFadeMasks(WorkRamGlobals::kFadeMasksA, 0, 0, 0x0F, 0x80000000);
    } else {
        setPosition(recordA(1), 0, 64);
        setPosition(recordA(2), 1664, 0);
        portrait(&drawPortrait8, 18, cellAt(0x24000, 3, 0, 3), 0, false);
        setFadeMasks(WorkRamGlobals::kFadeMasksA, 0, 0, 0xFF, 0x80000000);
    }
    flashSetAWhite();
}
// 63 is the low six bits set and no others. The byte is compared whole, so a stray higher bit
// would keep the scene waiting.
bool allSixDone() {
    return byteAt(WorkRamGlobals::kLowerCountdown2) == 63;
}
// Advances the fade by one frame and returns true once stepFadeSetA leaves the result flag at 0,
// which the scenes take as the end of the fade.
bool fadeAStep() {
    stepFadeSetA();
    return gCpu.flagResult == 0;
}
// Both variants fade back from the white flash and wait for the six bits, in opposite order: the
// first waits and then fades, the second fades at once and then waits. The palette base points at
// the work area during the fade and returns to palette RAM when it ends.
void runPortraitScene() {
    const bool second = parameter1() != 0;
    cycleSetA();
    // The backdrop moves before the sub-state is looked at, so it keeps moving after the fade has
    // ended. 0x20000 is 2 pixels a frame: from X 320 the first variant reaches 0 after 160 frames.
    BoardAddress layer2 = recordA(1);
    if (second)
        write32(layer2 + R::kY, read32(layer2 + R::kY) - 0x20000);
    else
        write32(layer2 + R::kX, read32(layer2 + R::kX) - 0x20000);
    if (subState(kSlot1) == 0) {
        controlWordsA(kPairP);
        setSetPaletteBase(kSetA, kSetA.workArea);
        // The second variant needs its fade step now because sub-state 2 fades straight away; the
        // first sets its own, twice as large, when the six bits are in.
        if (second)
            setWordAt(WorkRamGlobals::kFadeStepA, static_cast<u16>(-128));
        setSubState(kSlot1, 2);
    }
    switch (subState(kSlot1)) {
    case 2:
        if (!second) {
            if (allSixDone()) {
                setWordAt(WorkRamGlobals::kFadeStepA, static_cast<u16>(-256));
                setSubState(kSlot1, 4);
            }
        } else if (fadeAStep()) {
            setSetPaletteBase(kSetA, kSetA.paletteRam);
            // The six bits may have come in during the fade; then the waiting step is skipped.
            setSubState(kSlot1, allSixDone() ? 6 : 4);
        }
        break;
    case 4:
        if (!second) {
            if (fadeAStep()) {
                setSetPaletteBase(kSetA, kSetA.paletteRam);
                setSubState(kSlot1, 6);
            }
        } else if (allSixDone()) {
            setSubState(kSlot1, 6);
        }
        break;
    default:
        break;
    }
}

// ---- Scene 2: the step's two portraits sliding up in turn.
void setUpSlidingScene() {
    beginSceneSetUp(kSlot1);
    setPosition(recordA(2), 0, 512);
    setCounter(kSlot1, 0, 0);
    startEffectObject(49, 0);
    screensA(&writeLayer1ScreensA, 2);
    screensA(&writeLayer3ScreensA, 0);
    palettesA({{1, 2}, {31, 31}, {127, 127}});
}
// Two things run side by side: every eighth frame a new object starts with the next roster
// portrait, while the sub-states slide the large portrait in, hold it, move it on and begin again.
// Counter 0 paces the objects, counter 1 is the roster position and counter 2 the hold time.
void runSlidingScene() {
    setCounter(kSlot1, 0, (counter(kSlot1, 0) + 1) & 7);
    // The roster moves on only when an object was really started, so a full pool delays a portrait
    // instead of skipping it.
    if (counter(kSlot1, 0) == 0 && effectSlotsFree(1) && startEffectObject(49, 1)) {
        write8(gCpu.A4 + EffectField::kSpawnParameter, counter(kSlot1, 1));
        // The roster is a chain: the byte at a portrait's number is the number that follows it.
        // The mask keeps the lookup within the 32 entries.
        setCounter(kSlot1, 1, read8(presentationData(kPortraitRosterOffset) + (counter(kSlot1, 1) & 31)));
    }
    const BoardAddress layer1 = recordA(0);
    if (subState(kSlot1) == 0) {
        controlWordsA(kPairR);
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        setSubState(kSlot1, 2);
    }
    switch (subState(kSlot1)) {
    case 2: {
        // The second byte is shown and then overwritten with the first. With bytes 5 and 9 the
        // passes show 9, then 5, and 5 again from there on unless the bytes are rewritten.
        const u8 t = byteAt(WorkRamGlobals::kPortraits + 1);
        setByteAt(WorkRamGlobals::kPortraits + 1, byteAt(WorkRamGlobals::kPortraits));
        setCounter(kSlot1, 1, t);
        setByteAt(WorkRamGlobals::kLowerCountdown2, t);
        setByteAt(WorkRamGlobals::kPortraitPicture, t);
        setByteAt(WorkRamGlobals::kPortraitSet, 0);
        setPosition(layer1, wholeX(layer1), 0);
        // Speed 0x22E8 (about 34.9 pixels a frame) loses 893/256 (about 3.5) each frame. After ten
        // frames the sum is 49175/256, about 192 pixels, just enough to reach the stop at -192;
        // change the three numbers together.
        write16(layer1 + R::kVy, 0x22E8);
        write16(layer1 + R::kAy, static_cast<u16>(-893));
        portrait(&drawPortrait8, 20, cellAt(0x24000, 2, 0, 0), 0, false);
        setSubState(kSlot1, 4);
        break;
    }
    case 4: {
        const s16 speed = static_cast<s16>(read16(layer1 + R::kVy));
        // This slide subtracts the speed, so addVerticalMotion, which adds it, cannot be used
        // here.
        write32(layer1 + R::kY, read32(layer1 + R::kY) - static_cast<u32>(speed * 256));
        write16(layer1 + R::kVy, static_cast<u16>(speed + static_cast<s16>(read16(layer1 + R::kAy))));
        if (static_cast<s32>(read32(layer1 + R::kY)) <= -192 * 0x10000) {
            // Sets the exact stop position, since the last step overshoots by a fraction of a
            // pixel. Writing whole X back also clears X's fraction.
            setPosition(layer1, wholeX(layer1), -192);
            // The hold lasts 11 frames, as sub-state 6 starts to count on the next frame. The
            // layer then stays at -384 until sub-state 2 puts it back at 0 for the next portrait.
            setCounter(kSlot1, 2, 11);
            setSubState(kSlot1, 6);
        }
        break;
    }
    case 6:
        setCounter(kSlot1, 2, counter(kSlot1, 2) - 1u);
        if (counter(kSlot1, 2) == 0) {
            setPosition(layer1, wholeX(layer1), -384);
            setSubState(kSlot1, 8);
        }
        break;
    case 8:
        setSubState(kSlot1, 2);
        break;
    default:
        break;
    }
    // Layer 2 follows layer 1 in the same frame, wrapped to 0-511: -192 becomes 320 and -384
    // becomes 128.
    setWholeY(recordA(1), wholeY(layer1) & 0x1FF);
}

// ---- Scene 4: a stage with a portrait.
void setUpStageScene() {
    beginSceneSetUp(kSlot1);
    // The state longs of the three scroll layers and of the row-scroll control.
    for (s32 state : {WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerRoutine),
                      WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerRoutine),
                      WorkRamGlobals::kFrameBlock12 + static_cast<s32>(ScrollLayerField::kLayerRoutine),
                      WorkRamGlobals::kRowScrollBlock + static_cast<s32>(RowScrollControl::kState)})
        setLongAt(state, 0);
    // The parameter is an even number, so it indexes the word table directly and the 4-byte table
    // when doubled. Parameter 6 picks entry 3: byte 12 of the scene table and byte 6 of the Y
    // table. The mask limits both to eight entries.
    const u16 p = parameter1();
    const BoardAddress entry = presentationData(kStageSceneTableOffset) + 2 * (p & 0xE);
    setByteAt(WorkRamGlobals::kSelectEnded, p);
    // The word covers counters 2 and 3, so this scene's countdown has to stay in counter 1.
    setWordAt(kSlot1.counters + 2, read16(presentationData(kStageSceneYTableOffset) + (p & 0xE)));
    const u16 portraits = read16(entry);
    setByteAt(WorkRamGlobals::kPortraits, portraits >> 8);
    setByteAt(WorkRamGlobals::kPortraits + 1, portraits & 0xFF);
    setByteAt(WorkRamGlobals::kLowerCountdown2, read8(entry + 2));
    setWordAt(WorkRamGlobals::kStageNumber, read8(entry + 3));
    setWordAt(WorkRamGlobals::kRoundNumber, 2);
    loadStagePalettesBright();
    // The stage and round numbers must be stored before this call, and the control words and
    // scroll positions are read after it.
    updateStage();
    setControlWords(kSetA, wordAt(WorkRamGlobals::kLayerControlValue), wordAt(WorkRamGlobals::kPriorityWord));
    setLongAt(kSetA.rowScrollWord, longAt(WorkRamGlobals::kPendingRowScrollBase));
    const s16 adjust = static_cast<s16>(wordAt(kSlot1.counters + 2));
    // Copies the three stage layers into the scene's own records, the blocks being 0x80 bytes
    // apart. The signed adjustment from the Y table changes the whole lines and keeps the
    // fraction.
    for (u32 n = 0; n < 3; ++n) {
        const BoardAddress block = wramAddress(WorkRamGlobals::kFrameBlock4 + 0x80 * static_cast<s32>(n));
        const BoardAddress record = recordA(n);
        write32(record + R::kX, read32(block + ScrollLayerField::kScrollX));
        write32(record + R::kY, read32(block + ScrollLayerField::kScrollY));
        setOffsets(record, read16(block + ScrollLayerField::kRegisterOffsetX),
                   read16(block + ScrollLayerField::kRegisterOffsetY));
        setWholeY(record, wholeY(record) + adjust);
    }
    if (effectSlotsFree(14)) {
        static constexpr u8 kObjects[14][2] = {{6, 0},    {7, 0}, {7, 1},    {3, 0}, {3, 1}, {4, 0}, {5, 0},
                                               {5, 0x10}, {5, 1}, {5, 0x11}, {2, 0}, {0, 0}, {2, 0}, {1, 0}};
        BoardAddress taken[14] = {};
        for (u32 i = 0; i < 14; ++i) {
            startEffectObject(50, kObjects[i][0]);
            write8(gCpu.A4 + EffectField::kSpawnParameter, kObjects[i][1]);
            taken[i] = gCpu.A4;
        }
        // Owners are linked after the loop because objects 11 and 13 start later than those that
        // point at them. Objects 6-10 belong to object 11, and object 12 to object 13; the link
        // holds a 16-bit address word.
        for (u32 i : {6u, 7u, 8u, 9u, 10u})
            write16(taken[i] + EffectField::kOwner, wordFromAddress(taken[11]));
        write16(taken[12] + EffectField::kOwner, wordFromAddress(taken[13]));
    }
    palettesA({{6, 8}, {31, 31}, {127, 127}});
}
// Shows the stage as set up, then changes to the portrait's layout in two steps with a few frames
// between them. kLowerState2 goes to 1 and 2 as the steps happen.
void runStageScene() {
    switch (subState(kSlot1)) {
    case 0:
        // The fall-through counts this frame too, so a value of 2 makes the first change on the
        // second run frame.
        setCounter(kSlot1, 1, 2);
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        setSubState(kSlot1, 2);
        [[fallthrough]];
    case 2:
        setCounter(kSlot1, 1, counter(kSlot1, 1) - 1u);
        if (counter(kSlot1, 1) == 0) {
            controlWordsA(kPairT);
            setByteAt(WorkRamGlobals::kLowerState2, 1);
            setPosition(recordA(2), 0x600, 0x700);
            // Keeps layer 2 offset by 512 lines until sub-state 4 clears the offset, four frames
            // later, in the same call that draws the portrait.
            setOffsets(recordA(1), 0, 0x200);
            setOffsets(recordA(2), 0, 0);
            setCounter(kSlot1, 1, 4);
            setSubState(kSlot1, 4);
        }
        break;
    case 4:
        setCounter(kSlot1, 1, counter(kSlot1, 1) - 1u);
        if (counter(kSlot1, 1) == 0) {
            const bool side1 = byteAt(WorkRamGlobals::kLowerCountdown2) != 0;
            // Turns kPairT's 0x2D0A into 0x2D0E, the control value of kPairS.
            setWordAt(kSetA.controlWord, wordAt(kSetA.controlWord) | 4);
            setByteAt(WorkRamGlobals::kLowerState2, 2);
            // A nonzero side byte both moves the portrait from X 144 to X 368 and mirrors it.
            setPosition(recordA(1), side1 ? 368 : 144, 0x300);
            write16(recordA(1) + R::kOffsetY, 0);
            setByteAt(WorkRamGlobals::kPortraitPicture, byteAt(WorkRamGlobals::kPortraits + 1));
            setByteAt(WorkRamGlobals::kPortraitSet, 0);
            portrait(&drawPortrait4, 16, cellAt(0x24000, 0, 24, 0), 0, side1);
            setSubState(kSlot1, 6);
        }
        break;
    default:
        break;
    }
}

// ---- Scene 6: a picture in 72-line strips.
void applyStripCycleEntry(u32 table, u32 offset) {
    // Entries are 4 bytes and the offset is in bytes; the mask limits it to 0, 4, 8 or 12, the
    // four entries of a cycle. The first byte is how long the entry lasts and the second the
    // offset of the next one.
    const BoardAddress e = presentationData(table) + (offset & 0xC);
    setByteAt(WorkRamGlobals::kCycleCountdownA, read8(e));
    setByteAt(WorkRamGlobals::kCycleEntryA, read8(e + 1));
    const u16 value = read16(e + 2);
    // The value word's meaning depends on the table: for mode 0 it is a byte offset into the strip
    // palettes, copied to palette 64; for mode 4 it is layer 2's Y offset, which changes the view
    // without redrawing.
    if (table == kStripMode0CycleOffset) {
        gCpu.A0 = presentationData(kStripPaletteBlockOffset) + value;
        gCpu.A1 = boardAddress(kSetA.paletteRam + 32 * 64);
        gCpu.D7 = 0;
        copyPalettesFullBrightness();
    } else {
        write16(recordA(1) + R::kOffsetY, value);
    }
}
void stripPalettes(u32 first, u32 to, u32 count) {
    gCpu.A0 = presentationData(kStripPaletteBlockOffset) + 32 * first;
    gCpu.A1 = boardAddress(kSetA.paletteRam + 32 * to);
    // The copy takes its count less one, so a count of 0 would wrap and must not be passed.
    gCpu.D7 = count - 1;
    copyPalettesFullBrightness();
}
void setUpStripScene() {
    beginSceneSetUp(kSlot1);
    setPosition(recordA(1), 64, 0);
    setPosition(recordA(2), 0, 512);
    // One byte carries two choices: bit 0 goes to kLowerCountdown2, and bits 1-2 become the mode
    // (0, 2 or 4) that set-up and run both read from kSelectEnded. A value of 5 gives bit 1 and
    // mode 4.
    setByteAt(WorkRamGlobals::kLowerCountdown2, byteAt(WorkRamGlobals::kPortraits + 1) & 1);
    setByteAt(WorkRamGlobals::kSelectEnded, byteAt(WorkRamGlobals::kPortraits + 1) & 6);
    effectGroup(51, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    switch (byteAt(WorkRamGlobals::kSelectEnded)) {
    case 0:
        drawPicture(26, 0, cellAt(0x24000, 3, 4, 2));
        applyStripCycleEntry(kStripMode0CycleOffset, 0);
        break;
    case 2:
        drawPicture(26, 1, cellAt(0x24000, 3, 0, 2));
        stripPalettes(4, 64, 1);
        break;
    case 4:
        // Pictures 2-5 go into bands 3, 2, 1 and 0, so all four are in the layer before the cycle
        // starts.
        for (u32 i = 0; i < 4; ++i)
            drawPicture(26, static_cast<u8>(2 + i), cellAt(0x24000, 3 - i, 4, 2));
        // Copies strip palettes 4-33, the last of the block's 34, to palettes 66-95. Palettes 64
        // and 65 are left alone.
        stripPalettes(4, 66, 30);
        applyStripCycleEntry(kStripMode4CycleOffset, 0);
        break;
    default:
        break;
    }
    screensA(&writeLayer3ScreensA, 0);
    palettesA({{0, 1}, {2, 2}, {31, 31}, {127, 127}});
}
void runStripScene() {
    switch (byteAt(WorkRamGlobals::kSelectEnded)) {
    case 0:
    case 4: {
        // The table must be the one set-up started with, since the stored entry is only an offset
        // and the value word is read according to the table.
        const u32 table =
            byteAt(WorkRamGlobals::kSelectEnded) == 0 ? kStripMode0CycleOffset : kStripMode4CycleOffset;
        addToByte(wramAddress(WorkRamGlobals::kCycleCountdownA), -1);
        if (byteAt(WorkRamGlobals::kCycleCountdownA) == 0)
            applyStripCycleEntry(table, byteAt(WorkRamGlobals::kCycleEntryA));
        break;
    }
    case 2:
        // Gives each of the 48 words a new random value from 128 to 255 on every frame.
        for (u32 i = 0; i < 48; ++i) {
            nextRandom();
            write16(boardAddress(0x2E640) + 2 * i, static_cast<u16>(128 + (gCpu.D0 & 127)));
        }
        break;
    default:
        break;
    }
    switch (subState(kSlot1)) {
    case 0:
        controlWordsA(kPairS);
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        setCounter(kSlot1, 0, 7);
        setByteAt(WorkRamGlobals::kLowerState2, byteAt(WorkRamGlobals::kPortraits));
        // With a nonzero parameter the picture stays on the strip named by the first kPortraits
        // byte; otherwise it moves on twice, seven frames apart.
        if (parameter1() != 0) {
            setSubState(kSlot1, 6);
            break;
        }
        setSubState(kSlot1, 2);
        [[fallthrough]];
    case 2:
    case 4:
        setCounter(kSlot1, 0, counter(kSlot1, 0) - 1u);
        if (counter(kSlot1, 0) == 0) {
            setCounter(kSlot1, 0, 7);
            addToByte(wramAddress(WorkRamGlobals::kLowerState2), 1);
            // Adding 2 leads from sub-state 2 to 4 and from 4 to 6, where counting stops, so the
            // strip number rises exactly twice.
            setSubState(kSlot1, subState(kSlot1) + 2u);
        }
        break;
    default:
        break;
    }
    // Each strip is 72 lines high: strips 0, 1 and 2 put the layer at Y 0, 72 and 144.
    setWholeY(recordA(1), byteAt(WorkRamGlobals::kLowerState2) * 72);
}

// ---- Scene 8: three backdrop animations.
void setUpBackdropScene() {
    beginSceneSetUp(kSlot1);
    const u16 p = parameter1();
    // A1, D0 and D1 are loaded here for the fill in each branch, and effectGroup runs in between,
    // so it must leave them as they are. screensA overwrites D0's low byte and therefore has to
    // come after the fill.
    gCpu.A1 = boardAddress(0x20000 + 0x2000);
    gCpu.D0 = p == 2 ? 1 : 0;
    gCpu.D1 = 0;
    if (p == 0) {
        setPosition(recordA(2), 0, 512);
        setByteAt(WorkRamGlobals::kLowerCountdown2, 31);
        effectGroup(52, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
        fillLayerChequer();
        screensA(&writeLayer2ScreensA, 1);
        screensA(&writeLayer3ScreensA, 0);
        palettesA({{1, 1}, {7, 12}, {31, 32}, {64, 64}, {127, 127}});
    } else if (p == 2) {
        setPosition(recordA(2), 768, 256);
        setByteAt(WorkRamGlobals::kLowerCountdown2, 192);
        effectGroup(52, {{6, 0}, {7, 0}});
        fillLayerChequer();
        screensA(&writeLayer3ScreensA, 0);
        palettesA({{5, 6}, {15, 15}, {31, 32}, {127, 127}});
    } else {
        setPosition(recordA(2), 1280, 0);
        setByteAt(WorkRamGlobals::kLowerCountdown2, 0);
        effectGroup(52, {{8, 0}});
        fillLayerBand();
        screensA(&writeLayer3ScreensA, 0);
        palettesA({{0, 0}, {31, 32}});
        startCycleA(0);
    }
}
constexpr s16 kBackdropOffsets[6][2] = {{128, 64}, {128, -64}, {0, 320}, {0, 192}, {384, 320}, {384, 192}};
constexpr s16 kBackdropPositions[2][4] = {{0, 0, 768, 256}, {0, 256, 512, 0}};
// An entry holds X and Y of layer 1, then X and Y of layer 3; both layers move together so that
// they stay matched.
void backdropPositions(u32 entry) {
    setPosition(recordA(0), kBackdropPositions[entry][0], kBackdropPositions[entry][1]);
    setPosition(recordA(2), kBackdropPositions[entry][2], kBackdropPositions[entry][3]);
}
// Variant 0 steps layer 2 through six offsets and then settles. Variant 2 holds one arrangement,
// flickers between two and keeps the second. Variant 4 leaves the layers where set-up put them and
// just runs the palette cycle.
void runBackdropScene() {
    const u16 p = parameter1();
    if (p == 4) {
        controlWordsA(kPairQ);
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        cycleSetA();
        return;
    }
    if (subState(kSlot1) == 0) {
        controlWordsA(p == 0 ? kPairP : kPairQ);
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        if (p == 0) {
            // Counter 1 is the length of the animation, counter 2 the frames left for the current
            // offset and counter 3 the offset's number.
            setCounter(kSlot1, 1, 42);
            setCounter(kSlot1, 2, 4);
            setCounter(kSlot1, 3, 0);
            setOffsets(recordA(1), kBackdropOffsets[0][0], kBackdropOffsets[0][1]);
        } else {
            setCounter(kSlot1, 1, 46);
            backdropPositions(0);
        }
        setSubState(kSlot1, 2);
        return;
    }
    if (subState(kSlot1) != 2)
        return;
    setCounter(kSlot1, 1, counter(kSlot1, 1) - 1u);
    const u8 b = counter(kSlot1, 1);
    if (p == 0) {
        if (b != 0) {
            setCounter(kSlot1, 2, counter(kSlot1, 2) - 1u);
            if (counter(kSlot1, 2) == 0) {
                setCounter(kSlot1, 2, 4);
                // Six offsets of four frames each repeat after 24 frames; the remainder keeps the
                // number inside the table.
                setCounter(kSlot1, 3, (counter(kSlot1, 3) + 1u) % 6);
            }
            const u8 d = counter(kSlot1, 3);
            setOffsets(recordA(1), kBackdropOffsets[d][0], kBackdropOffsets[d][1]);
        } else {
            // After 42 counted frames layer 2 goes to its resting place; the offsets must be
            // cleared as well, or the last animation offset would be added to it.
            setByteAt(WorkRamGlobals::kLowerCountdown2, 32);
            setPosition(recordA(1), 0, 512);
            setOffsets(recordA(1), 0, 0);
            setSubState(kSlot1, 4);
        }
    } else if (b == 0) {
        backdropPositions(1);
        setSubState(kSlot1, 4);
    } else if (b < 8) {
        // The last seven counts alternate the arrangements: 7 gives entry 1, 6 gives entry 0, and
        // so on to 1, which gives entry 1. The end at 0 also takes entry 1, so it shows no further
        // jump.
        backdropPositions(b & 1);
    }
}

// ---- Scene 14: a single picture.
void setUpPictureScene() {
    beginSceneSetUp(kSlot1);
    setPosition(recordA(2), 0, 512);
    startEffectObject(53, static_cast<u8>(parameter1()));
    screensA(&writeLayer3ScreensA, 0);
    // Picks one of the palettes 78-81 by the low two bits of the parameter, so parameter 2 puts
    // palette 80 into palette 0.
    loadPresentationPaletteAs(kSetA, 78 + (parameter1() & 3), 0);
    palettesA({{31, 31}, {127, 127}});
}
void runPictureScene() {
    controlWordsA(kPairQ);
    setSetPaletteBase(kSetA, kSetA.paletteRam);
}

// ---- Scene 16: the title logo.
void setUpTitleScene() {
    beginSceneSetUp(kSlot1);
    screensA(&writeLayer1ScreensA, 0);
    screensA(&writeLayer2ScreensA, 0);
    screensA(&writeLayer3ScreensA, 0);
    palettesA({{1, 4}, {8, 8}, {31, 32}, {64, 65}, {96, 96}});
    switch (parameter1()) {
    case 0:
        effectGroup(55, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 1);
        // One bit per palette again: 0x11E is palettes 1-4 and 8, then 32, then 64 and 65, then
        // 96. These are the palettes loaded above except 31.
        setFadeMasks(WorkRamGlobals::kFadeMasksA, 0x11E, 1, 3, 1);
        break;
    case 2:
        // Twenty is four chains of four plus the four single objects, checked together so that no
        // chain starts without the rest.
        if (effectSlotsFree(20)) {
            for (u8 subtype = 0; subtype < 4; ++subtype) {
                takeFourEffectObjectsSorted();
                // The four objects come back in A4, A3, A2 and A1. Each is given its place in the
                // chain and, after the first, the object before it as owner.
                const BoardAddress chain[4] = {gCpu.A4, gCpu.A3, gCpu.A2, gCpu.A1};
                for (u32 i = 0; i < 4; ++i) {
                    write8(chain[i] + ObjectHeader::kActive, 1);
                    write8(chain[i] + ObjectHeader::kObjectType, 55);
                    write8(chain[i] + ObjectHeader::kObjectSubtype, subtype);
                    write8(chain[i] + EffectField::kSpawnVariant, 2);
                    write8(chain[i] + EffectField::kSpawnParameter, static_cast<u8>(i));
                    if (i > 0)
                        write16(chain[i] + EffectField::kOwner, wordFromAddress(chain[i - 1]));
                }
            }
            effectGroup(55, {{4, 0}, {5, 0}, {6, 0}, {7, 0}}, 2);
        }
        break;
    default: {
        // The number of objects must agree with the bit pattern runTitleFlicker4 waits for: 11
        // bits with the alternate labels, otherwise 6.
        const u8 n = byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 11 : 6;
        if (effectSlotsFree(n))
            for (u8 i = 0; i < n; ++i) {
                startEffectObject(55, 9);
                write8(gCpu.A4 + EffectField::kSpawnVariant, 3);
                // Numbers the objects downwards, so the first one started gets n - 1 and the last
                // gets 0.
                write8(gCpu.A4 + EffectField::kSpawnParameter, static_cast<u8>(n - 1 - i));
            }
        break;
    }
    }
}
// Moves on by 2 from whichever sub-state calls it, so each variant must place its countDownToLeave
// step directly after the caller: 4 to 6, 2 to 4 and 6 to 8.
void beginTitleEnding() {
    setSubState(kSlot1, subState(kSlot1) + 2u);
    setCounter(kSlot1, 0, 255);
    setByteAt(WorkRamGlobals::kLowerCountdown2, 15);
    requestSound100Indexed();
    if (effectSlotsFree(1))
        startEffectObject(118, 0);
    putPresentationSigns();
    showCoinPrompt();
}
// Lowers the count first and uses it as the index, so a count of 5 reads entries 4 down to 0. The
// caller must not come in with 0: the byte would wrap to 255 and read past the table.
void flicker(u32 table) {
    setCounter(kSlot1, 1, counter(kSlot1, 1) - 1u);
    setLongAt(kSetA.paletteBase, read32(presentationData(table) + 4 * counter(kSlot1, 1)));
}
void titleFirstFrame() {
    controlWordsA(kPairQ);
    setSetPaletteBase(kSetA, kSetA.paletteRam);
    // Counter 1 has to start at 0: the first variant uses it as the flash number and the second as
    // the frames of flicker left.
    setCounter(kSlot1, 1, 0);
    setSubState(kSlot1, 2);
}
// Makes three flashes numbered by k, each a round of sub-state 2 (wait and flash) and 4 (fade).
// After the third, the title ending begins.
void runTitleFlashes() {
    const u32 k = counter(kSlot1, 1);
    switch (subState(kSlot1)) {
    // The thresholds are 57, 58 and 59 for the three flashes, so a later flash waits for its own
    // value even when the fade before it ended early.
    case 2:
        if (byteAt(WorkRamGlobals::kStateCountdown) < 57 + k)
            return;
        setSetPaletteBase(kSetA, kSetA.workArea);
        setLongAt(kSetA.oneShotBase, boardAddress(0x48000));
        // Adds one bit per flash, so the byte gains 1, 2 and 4 in turn.
        setByteAt(WorkRamGlobals::kRankingScrollState, byteAt(WorkRamGlobals::kRankingScrollState) | 1u << k);
        // The last flash also exchanges five palettes, each among those the fade masks name, and
        // fades back in steps of 32 instead of 256, eight times as slowly.
        if (k == 2) {
            static constexpr u8 kReplaced[5][2] = {{1, 190}, {32, 191}, {64, 192}, {65, 193}, {96, 194}};
            for (const auto& r : kReplaced)
                loadPresentationPaletteAs(kSetA, r[1], r[0]);
            setWordAt(WorkRamGlobals::kFadeStepA, static_cast<u16>(-32));
        } else {
            setWordAt(WorkRamGlobals::kFadeStepA, static_cast<u16>(-256));
        }
        flashSetAWhite();
        setSubState(kSlot1, 4);
        break;
    case 4:
        if (!fadeAStep())
            return;
        // Both bases were moved for the flash and both must return to palette RAM before the next
        // wait or the ending.
        setSetPaletteBase(kSetA, kSetA.paletteRam);
        setLongAt(kSetA.oneShotBase, boardAddress(kSetA.paletteRam));
        if (k < 2) {
            setCounter(kSlot1, 1, k + 1);
            setSubState(kSlot1, 2);
        } else {
            beginTitleEnding();
        }
        break;
    case 6:
        countDownToLeave();
        break;
    default:
        break;
    }
}
// Waits on bytes that reach 15, the low four bits set. kLowerState2 at 15 starts a five-frame
// flicker and is cleared so that it can happen again; kRankingScrollState at 15 ends the variant.
void runTitleFlicker2() {
    switch (subState(kSlot1)) {
    case 2:
        if (byteAt(WorkRamGlobals::kRankingScrollState) == 15) {
            // The flicker may have left another palette base in place, so the normal one is
            // restored before the ending.
            setSetPaletteBase(kSetA, kSetA.paletteRam);
            beginTitleEnding();
            return;
        }
        if (byteAt(WorkRamGlobals::kLowerState2) == 15) {
            setCounter(kSlot1, 1, 5);
            setByteAt(WorkRamGlobals::kLowerState2, 0);
        }
        if (byteAt(WorkRamGlobals::kSelectEnded) == 15)
            setByteAt(WorkRamGlobals::kSelectEnded, 0);
        if (counter(kSlot1, 1) != 0)
            flicker(kFlickerTable2Offset);
        break;
    case 4:
        countDownToLeave();
        break;
    default:
        break;
    }
}
void runTitleFlicker4() {
    switch (subState(kSlot1)) {
    case 2:
        // The word has one bit for each object started in set-up: 0xFF07 is 8 + 3 = 11 bits,
        // 0x3F00 is 6. It is cleared afterwards, and an eight-frame flicker follows.
        if (wordAt(WorkRamGlobals::kLowerState2) !=
            (byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 0xFF07 : 0x3F00))
            return;
        setCounter(kSlot1, 1, 8);
        setWordAt(WorkRamGlobals::kLowerState2, 0);
        if (effectSlotsFree(5))
            for (u8 subtype : {0, 1, 2, 3, 10}) {
                startEffectObject(55, subtype);
                write8(gCpu.A4 + EffectField::kSpawnVariant, 3);
                write8(gCpu.A4 + EffectField::kSpawnParameter, 0);
            }
        setSubState(kSlot1, 4);
        break;
    case 4:
        flicker(kFlickerTable4Offset);
        if (counter(kSlot1, 1) == 0)
            setSubState(kSlot1, 6);
        break;
    case 6:
        // Waits here until the byte is nonzero, then clears it and starts the last four objects
        // before the ending.
        if (byteAt(WorkRamGlobals::kRankingScrollState) == 0)
            return;
        setByteAt(WorkRamGlobals::kRankingScrollState, 0);
        effectGroup(55, {{4, 0}, {5, 0}, {6, 0}, {7, 0}}, 3);
        beginTitleEnding();
        break;
    case 8:
        countDownToLeave();
        break;
    default:
        break;
    }
}
constexpr Routine kTitleVariantRows[3] = {&runTitleFlashes, &runTitleFlicker2, &runTitleFlicker4};
constexpr RoutineTable kTitleVariants{kTitleVariantRows};
// The first frame sets sub-state 2 and then goes straight into the variant, which therefore has no
// step for sub-state 0.
void runTitleScene() {
    if (subState(kSlot1) == 0)
        titleFirstFrame();
    kTitleVariants.jump(parameter1());
}

// ---- Scene 10: the portrait panel (slot 2).
void setUpPanelScene() {
    beginSceneSetUp(kSlot2);
    setPosition(recordB(0), 0, 0);
    setPosition(recordB(1), 0, 0);
    setPosition(recordB(2), 0, 512);
    setByteAt(WorkRamGlobals::kPortraitSet, 2);
    // The ten objects are started together or not at all, so the results of the single starts need
    // no test.
    if (byteAt(kObjectPools[kScenePool].countByte) >= 10) {
        const bool second = wordAt(WorkRamGlobals::kParameter2) != 0;
        // Each row is subtype, byte 0A and byte 3C. Byte 0A is written for subtype 3 alone, and
        // byte 3C of the first two rows is replaced in the loop by 4 and 3, or by 15 and 16 when
        // parameter 2 is nonzero.
        static constexpr u8 kPanel[10][3] = {{0, 0, 0},    {1, 0, 0},    {2, 0, 2},    {2, 0, 1},
                                             {2, 0, 0},    {3, 3, 0x10}, {3, 2, 0x0F}, {3, 1, 0x03},
                                             {3, 0, 0x04}, {4, 0, 0}};
        for (u32 i = 0; i < 10; ++i) {
            startSceneObject(32, kPanel[i][0]);
            u8 value = kPanel[i][2];
            if (i == 0)
                value = second ? 15 : 4;
            if (i == 1)
                value = second ? 16 : 3;
            write8(gCpu.A4 + SceneField::kSceneByte3C, value);
            if (kPanel[i][0] == 3)
                write8(gCpu.A4 + SceneField::kSceneByte0A, kPanel[i][1]);
        }
    }
    // Each row is picture, column, first palette and mirror. Columns are 6 apart for pictures 4
    // wide, and first palettes 4 apart so that each picture has four of its own.
    static constexpr u8 kPortraits[4][4] = {{4, 0, 64, 1}, {3, 6, 68, 0}, {15, 12, 72, 1}, {16, 18, 76, 0}};
    for (const auto& p : kPortraits) {
        setByteAt(WorkRamGlobals::kPortraitPicture, p[0]);
        portrait(&drawPortrait4, 22, cellAt(0x34000, 3, p[1], 1), p[2], p[3] != 0);
    }
    setLowByte(gCpu.D0, 0);
    writeLayer3ScreensB();
    palettesB({{0, 0}, {31, 31}, {127, 127}});
}
void runPanelScene() {
    if (subState(kSlot2) != 0)
        return;
    setControlWords(kSetB, 0x2D0E, 0x4621);
    setSetPaletteBase(kSetB, kSetB.paletteRam);
    setSubState(kSlot2, 2);
}

// ---- Scene 12: the opening panorama (slot 2).
void setUpPanoramaScene() {
    beginSceneSetUp(kSlot2);
    setPosition(recordB(0), 0, 0);
    setPosition(recordB(1), 528, 256);
    setPosition(recordB(2), 1664, 0);
    setWordAt(WorkRamGlobals::kScreenArrivalBits, 0);
    // Sixteen is the sum of the starts below: 2 + 3 + 10 + 1. Change the number when objects are
    // added or removed.
    if (byteAt(kObjectPools[kScenePool].countByte) >= 16) {
        startSceneObject(33, 5);
        write8(gCpu.A4 + SceneField::kSceneByte3C, 0);
        startSceneObject(33, 5);
        write8(gCpu.A4 + SceneField::kSceneByte3C, 1);
        for (u8 subtype : {2, 1, 0})
            startSceneObject(33, subtype);
        // The ten objects carry the numbers 9 to 0, matching the ten low arrival bits the run
        // sets, and each gets the address of layer 2's record.
        for (s32 i = 9; i >= 0; --i) {
            startSceneObject(33, 4);
            write8(gCpu.A4 + SceneField::kSceneByte3C, static_cast<u8>(i));
            write32(gCpu.A4 + SceneField::kSceneLong60, recordB(1));
        }
        startSceneObject(33, 3);
    }
    setLowByte(gCpu.D0, 1);
    writeLayer1ScreensB();
    setLowByte(gCpu.D0, 0);
    writeLayer2ScreensB();
    writeLayer3ScreensB();
    palettesB({{0, 3}, {4, 9}, {10, 10}, {31, 31}, {36, 45}, {64, 67}, {100, 101}});
    setByteAt(WorkRamGlobals::kCycleEntryB, 1);
    stepPaletteCycleSetB();
    // 0x80000030 in the fourth mask names palettes 100, 101 and 127. The masks are set before the
    // black-out call that follows.
    setFadeMasks(WorkRamGlobals::kFadeMasksB, 0, 0, 0, 0x80000030);
    blackOutSetB();
}
// Scrolls layer 2 in from the right while arrival bits come in at random, plays the one-way
// palette run, fades in two more palettes and finally moves the three layers vertically to their
// stop lines.
void runPanoramaScene() {
    const BoardAddress layer2 = recordB(1);
    switch (subState(kSlot2)) {
    case 0:
        setControlWords(kSetB, 0x270E, 0x2641);
        setSetPaletteBase(kSetB, kSetB.paletteRam);
        setSubState(kSlot2, 2);
        [[fallthrough]];
    case 2:
        if (byteAt(WorkRamGlobals::kStateCountdown) >= 7) {
            // -384/256 is 1.5 pixels to the left a frame, so the way from X 528 to 0 takes 352
            // frames.
            write16(layer2 + R::kVx, static_cast<u16>(-384));
            setSubState(kSlot2, 4);
        }
        cycleSetB();
        break;
    case 4: {
        const s16 speed = static_cast<s16>(read16(layer2 + R::kVx));
        write32(layer2 + R::kX, read32(layer2 + R::kX) + static_cast<u32>(speed * 256));
        if (wholeX(layer2) > 0) {
            // On one frame in eight a number from 0 to 15 is drawn: 0-9 set that arrival bit,
            // possibly one already set, and 10-15 do nothing.
            if ((byteAt(WorkRamGlobals::kLoopFrameCounter) & 7) == 0) {
                nextRandom();
                const u32 bit = gCpu.D0 & 15;
                if (bit < 10)
                    setWordAt(WorkRamGlobals::kScreenArrivalBits,
                              wordAt(WorkRamGlobals::kScreenArrivalBits) | 1u << bit);
            }
        } else {
            write32(layer2 + R::kX, 0);
            // Sets all ten bits on arrival, because the random draws may not have hit each of
            // them.
            setWordAt(WorkRamGlobals::kScreenArrivalBits, wordAt(WorkRamGlobals::kScreenArrivalBits) | 0x3FF);
            setSubState(kSlot2, 6);
        }
        cycleSetB();
        break;
    }
    case 6:
        if (byteAt(WorkRamGlobals::kStateCountdown) >= 24) {
            setWordAt(WorkRamGlobals::kScreenArrivalBits,
                      wordAt(WorkRamGlobals::kScreenArrivalBits) | 0x8000);
            // Leaves the repeating cycle for the run that begins at entry 28 and is marked at its
            // end by 255.
            setByteAt(WorkRamGlobals::kCycleEntryB, 28);
            stepPaletteCycleSetB();
            setSubState(kSlot2, 8);
        } else {
            cycleSetB();
        }
        break;
    case 8:
        // The end mark must be tested before cycling: 255 is not an entry, as set B has 44.
        if (byteAt(WorkRamGlobals::kCycleEntryB) == kCycleRunEnd) {
            setPosition(recordB(2), 1536, 256);
            setWordAt(WorkRamGlobals::kFadeLevelB, 0);
            setWordAt(WorkRamGlobals::kFadeStepB, 256);
            // Drops bit 31 and keeps bits 4 and 5, so this fade names palettes 100 and 101 alone.
            setLongAt(WorkRamGlobals::kFadeMasksB + 12, 0x30);
            setSetPaletteBase(kSetB, kSetB.workArea);
            setSubState(kSlot2, 10);
        } else {
            cycleSetB();
        }
        break;
    case 10:
        stepFadeSetB();
        if (gCpu.flagResult == 0) {
            setSetPaletteBase(kSetB, kSetB.paletteRam);
            setCounter(kSlot2, 1, 0);
            // Each acceleration uses up its speed in about 16 frames, for a way of about 384
            // pixels (0x2D2D) or 160 (0x12D2). Layers 2 and 3, starting at 256, thus just reach
            // 416 and 640; a stop line further off would be missed as the layer turns back.
            static constexpr u16 kMotion[3][2] = {{0x2D2D, static_cast<u16>(-722)},
                                                  {0x12D2, static_cast<u16>(-301)},
                                                  {0x2D2D, static_cast<u16>(-722)}};
            for (u32 n = 0; n < 3; ++n) {
                write16(recordB(n) + R::kVy, kMotion[n][0]);
                write16(recordB(n) + R::kAy, kMotion[n][1]);
            }
            setSubState(kSlot2, 12);
        }
        break;
    case 12: {
        static constexpr u16 kStopLines[3] = {320, 416, 640};
        // Bit n marks layer n as arrived, so it is no longer moved while the others finish; 7
        // means all three have.
        u8 done = counter(kSlot2, 1);
        for (u32 n = 0; n < 3; ++n) {
            if ((done >> n & 1) != 0)
                continue;
            addVerticalMotion(recordB(n));
            // The comparison is unsigned, so a negative Y would count as past the line. An
            // overshoot is replaced by the exact stop line.
            if (static_cast<u16>(wholeY(recordB(n))) >= kStopLines[n]) {
                setPosition(recordB(n), wholeX(recordB(n)), kStopLines[n]);
                done = static_cast<u8>(done | 1u << n);
            }
        }
        setCounter(kSlot2, 1, done);
        if (done == 7)
            setSubState(kSlot2, 14);
        break;
    }
    default:
        break;
    }
}

// Each scene: state 0 the set-up (a black first frame, then the scene's set-up), state 2 the run.
#define PRESENTATION_SCENE(Name, Slot, BlackFrame)                                                           \
    constexpr Routine k##Name##SetUpRows[2] = {&BlackFrame, &setUp##Name};                                   \
    constexpr RoutineTable k##Name##SetUp{k##Name##SetUpRows};                                               \
    void setUpStep##Name() {                                                                                 \
        k##Name##SetUp.jump(subState(Slot));                                                                 \
    }                                                                                                        \
    constexpr Routine k##Name##StateRows[2] = {&setUpStep##Name, &run##Name};                                \
    constexpr RoutineTable k##Name##States{k##Name##StateRows};                                              \
    void present##Name() {                                                                                   \
        k##Name##States.jump(byteAt(Slot.state));                                                            \
    }

// The slot argument decides whose state and sub-state drive the scene, and it must agree with the
// black-frame routine's set. Runs that test for sub-state 0 need it back at 0 when the state
// changes to 2.
PRESENTATION_SCENE(PortraitScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(SlidingScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(StageScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(StripScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(BackdropScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(PanelScene, kSlot2, blackFirstFrameSetB)
PRESENTATION_SCENE(PanoramaScene, kSlot2, blackFirstFrameSetB)
PRESENTATION_SCENE(PictureScene, kSlot1, blackFirstFrameSetA)
PRESENTATION_SCENE(TitleScene, kSlot1, blackFirstFrameSetA)

#undef PRESENTATION_SCENE

constexpr Routine kSceneRows[9] = {&presentPortraitScene, &presentSlidingScene,  &presentStageScene,
                                   &presentStripScene,    &presentBackdropScene, &presentPanelScene,
                                   &presentPanoramaScene, &presentPictureScene,  &presentTitleScene};

} // namespace

// Scene numbers go up in twos, so the order of the rows fixes them: the first row is scene 0, the
// sixth scene 10 and the last scene 16. A row put in the middle would renumber those after it.
const RoutineTable kPresentationScenes{kSceneRows};

} // namespace board
