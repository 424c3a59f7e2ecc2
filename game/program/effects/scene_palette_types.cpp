// Scene types that animate palettes and tile layers: 4, 5, 7, 8, 12, 22, 23, 24, 26 and 30.
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_animation.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/tile_scripts.h"

namespace board::scene {

namespace {

// Types 5, 7, 8, 26 and 30 store this in kOnScreen; types 4, 12, 22, 23 and 24 leave that byte
// alone.
constexpr u8 kDrawsIntoLayers = 0xFF; // display flag of the types that draw into maps or palettes

// Offsets are bytes from the start of palette memory; one palette is 16 colour words, so palette n
// lies at 0x20 * n.
BoardAddress paletteMemory(u32 offset) {
    return boardAddress(kPaletteRamOffset + offset);
}
// A tile animation of a layer's table started on A6 (its first frame written at the object).
void startTileAnimation(Routine start, u32 table, u32 number) {
    // A6 carries the current object through this code, so it is put back after the call; A0 and D0
    // only pass the table and the entry number and are not restored.
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sceneData(table);
    gCpu.D0 = number & 0xFF;
    start();
    gCpu.A6 = object;
}
void callKeepingA6(Routine routine) {
    const BoardAddress object = gCpu.A6;
    routine();
    gCpu.A6 = object;
}
// (count + 1) palettes from `source` to `destination`, keeping the destination's brightness.
void copyKeepingBrightness(BoardAddress source, BoardAddress destination, u32 count) {
    // D6 and D7 are saved along with A6 because the count goes into D7's low word, and callers
    // must not find their own D6 and D7 changed. The count is one less than the number of
    // palettes: 0 copies one, 3 copies four.
    const BoardAddress object = gCpu.A6;
    const u32 d6 = gCpu.D6, d7 = gCpu.D7;
    gCpu.A0 = source;
    gCpu.A1 = destination;
    setLowWord(gCpu.D7, count);
    copyPalettesKeepBrightness();
    gCpu.D6 = d6;
    gCpu.D7 = d7;
    gCpu.A6 = object;
}

// Type 4: a stage palette animation.
void startStagePalette() {
    // Moving the state on first means that the next call through the type's state table lands on
    // the run routine, and this start runs once.
    advanceState();
    startPaletteAnimationOf(SceneData::kStagePaletteAnimations, self8(F::kObjectSubtype));
}
void runStagePalette() {
    if (!frozen())
        stepPalette();
}

// Type 5: a tile animation in the layer of its coordinate frame.
struct TileLayer {
    // One row per scroll layer: the animation table, the routine that starts an entry of it and
    // the routine that steps it. The three must belong to the same layer.
    u32 table;
    Routine start;
    Routine step;
};
const TileLayer kTileLayers[3] = {
    {SceneData::kLayerTileAnimationTable1, &startLayer1AnimationByIndex, &stepLayer1Animation},
    {SceneData::kLayerTileAnimationTable2, &startLayer2AnimationByIndex, &stepLayer2Animation},
    {SceneData::kLayerTileAnimationTable3, &startLayer3AnimationByIndex, &stepLayer3Animation},
};
// The step routine is kept in the object as a 32-bit handle, chosen once at start, so the run
// state needs no further look at the coordinate frame.
constexpr u32 kStepRoutine = 0x40; // long: type 5's step routine
void startTileAnimationType() {
    advanceState();
    setSelf8(F::kOnScreen, kDrawsIntoLayers);
    const u8 frame = self8(F::kCoordinateFrame);
    // Only 4, 8 and 12 map to a row of kTileLayers. For example, 0 would give index -1 and 16
    // would give index 3, both outside the array.
    if (frame != 4 && frame != 8 && frame != 12) {
        failProgramInvariant("scene type 5: coordinate frame", frame);
        // The state has already moved on, so the run routine will call whatever handle is stored
        // here. A routine that does nothing keeps that call valid when no layer was chosen.
        setSelf32(kStepRoutine, routineHandle(&doNothing));
        return;
    }
    // Frame 4 gives row 0 (layer 1), 8 gives row 1 (layer 2) and 12 gives row 2 (layer 3).
    const TileLayer& layer = kTileLayers[frame / 4 - 1];
    setSelf32(kStepRoutine, routineHandle(layer.step));
    startTileAnimation(layer.start, layer.table, self8(F::kObjectSubtype));
}
void runTileAnimationType() {
    if (frozen())
        return;
    const BoardAddress object = gCpu.A6;
    callRoutine(self32(kStepRoutine));
    gCpu.A6 = object;
}

// Type 7: layer 3's image picked by where the players stand.
constexpr u32 kShownImage = 0x3C;
void runPlayerTile() {
    if (frozen())
        return;
    // The picture cannot change while the timer is counting. Once it reaches 0 it stays there, and
    // the players are then compared on every unfrozen call until a different image is wanted.
    if (self8(F::kFrameTimer) != 0) {
        setSelf8(F::kFrameTimer, self8(F::kFrameTimer) - 1);
        return;
    }
    const s16 x1 = static_cast<s16>(read16(wramAddress(WorkRamGlobals::kPlayerRecordBase) + F::kX));
    const s16 x2 = static_cast<s16>(read16(wramAddress(kSecondPlayerRecord) + F::kX));
    // The player further right decides; the comparison is signed, so a negative X counts as
    // further left.
    const s16 right = x2 > x1 ? x2 : x1;
    // Image 1 is wanted while the rightmost player is less than 0x30 to the right of the object,
    // or anywhere to its left, since a negative difference also passes. With the object at 0x200,
    // a player at 0x22F gives 0x2F and image 1, while 0x230 gives 0x30 and image 0.
    const u8 wanted = static_cast<s16>(right - static_cast<s16>(self16(F::kX))) < 0x30 ? 1 : 0;
    if (wanted == self8(kShownImage))
        return;
    setSelf8(kShownImage, wanted);
    startTileAnimation(&startLayer3AnimationByIndex, SceneData::kLayerTileAnimationTable3, wanted);
}
void startPlayerTile() {
    advanceState();
    setSelf8(F::kOnScreen, kDrawsIntoLayers);
    // 0xFF equals neither image 0 nor image 1, and the timer of 0 lets the test through, so the
    // first unfrozen run always draws an image. Both must be set before the call below.
    setSelf8(kShownImage, 0xFF);
    setSelf8(F::kFrameTimer, 0);
    runPlayerTile();
}

// Type 8: a fixed tile block of layer 3, four rows high.
void startTileBlock() {
    advanceState();
    setSelf8(F::kOnScreen, kDrawsIntoLayers);
    const BoardAddress object = gCpu.A6;
    // offsetEntry takes a byte offset into a table of words, so 2 * 2 selects entry 2.
    gCpu.A0 = offsetEntry(sceneData(SceneData::kLayerTileAnimationTable3), 2 * 2);
    writeSceneTileBlockLayer3();
    gCpu.A6 = object;
}
// Counts the current frame down and, when its time is up, finds the next one. The successor
// follows directly in memory unless the control byte says otherwise, and jump is tested before
// end, so a frame with both flags jumps.
void stepSceneTileBlockLayer3() {
    setSelf8(F::kFrameTimer, self8(F::kFrameTimer) - 1);
    if (self8(F::kFrameTimer) != 0)
        return;
    const BoardAddress frame = self32(F::kFramePointer);
    const u8 control = read8(frame + AnimationFrame::kControl);
    BoardAddress next = frame + AnimationFrame::kSize;
    if (control & AnimationFrame::kJump) {
        // A jumping frame is followed by a long that holds the address of the next frame instead
        // of by another frame.
        next = read32(frame + AnimationFrame::kSize);
    } else if (control & AnimationFrame::kEnd) {
        // The last frame stays in the layer. The timer is left at 0, so the next call wraps it to
        // 0xFF, and the same end is met again 256 calls later.
        setSelf8(F::kAnimationEnded, 0xFF);
        return;
    }
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = next;
    writeSceneTileBlockLayer3();
    gCpu.A6 = object;
}
void runTileBlock() {
    if (!frozen())
        stepSceneTileBlockLayer3();
}

// Type 12: eight palette channels, each stepping through its row of ScenePaletteSequenceTable.
u32 channelPair(u32 channel) {
    // The first byte of a pair is the channel's countdown, the second its step in the sequence
    // row. The eight pairs fill +0x60 to +0x6F of the object without overlapping.
    return 0x6E - 2 * channel; // channel 7 at +0x60 ... channel 0 at +0x6E
}
BoardAddress sequencedAnimation(u32 channel) {
    return offsetEntry(sceneData(SceneData::kSequencedPaletteAnimations), 2 * channel);
}
void startPaletteSequencer() {
    advanceState();
    // All channels share the object's single kFrameTimer. Each start leaves its duration there, so
    // it must be moved into the channel's own pair before the next channel is started. The counter
    // is signed so that the loop can end below 0.
    for (s32 c = 7; c >= 0; --c) {
        startPaletteAnimationOf(SceneData::kSequencedPaletteAnimations, static_cast<u32>(c));
        setSelf8(channelPair(static_cast<u32>(c)), self8(F::kFrameTimer));
        setSelf8(channelPair(static_cast<u32>(c)) + 1, 0);
    }
}
void runPaletteSequencer() {
    if (frozen())
        return;
    const BoardAddress row0 = sceneData(SceneData::kScenePaletteSequenceTable);
    for (s32 c = 7; c >= 0; --c) {
        const u32 pair = channelPair(static_cast<u32>(c));
        // Channels count down independently; one that has not reached 0 keeps its palette frame
        // and its step.
        setSelf8(pair, self8(pair) - 1);
        if (self8(pair) != 0)
            continue;
        // A row holds up to 32 signed bytes, each the number of a frame in the channel's
        // animation.
        const BoardAddress row = row0 + 32 * static_cast<u32>(c);
        // The mask brings step 31 back to 0, so a row that uses all 32 bytes needs no end mark.
        u8 step = static_cast<u8>((self8(pair + 1) + 1) & 31);
        s8 n = static_cast<s8>(read8(row + step));
        // A negative byte ends a shorter row. With the row 3, 5, -1 and the channel at step 1,
        // step 2 reads -1, so the step becomes 0 and frame 3 is shown again.
        if (n < 0) {
            step = 0;
            n = static_cast<s8>(read8(row));
        }
        setSelf8(pair + 1, step);
        const BoardAddress object = gCpu.A6;
        // Frames are 8 bytes apart: n = 5 starts the channel's animation 40 bytes in.
        gCpu.A0 = sequencedAnimation(static_cast<u32>(c)) + 8u * static_cast<u8>(n);
        startPaletteAnimation();
        gCpu.A6 = object;
        // As at the start, the new duration is taken out of the shared timer before another
        // channel can replace it.
        setSelf8(pair, self8(F::kFrameTimer));
    }
}

// Type 22: palette variants chosen by layer 1's word +0x52, written only where they change.
constexpr u32 kVariantBlock = 0x40;
// Start copies 16 bytes into each list, so the change list runs from +0x60 right up to the current
// variants at +0x70. Making either copy longer would run into what follows.
constexpr u32 kChangeList = 0x60;
constexpr u32 kCurrentVariants = 0x70;
// Each byte holds two 4-bit variant numbers, so 13 bytes describe 26 palettes, written from
// palette offset 0x400 up to 0x73F.
constexpr u32 kVariantBytes = 13;
BoardAddress variantRecord() {
    // Bits 4 to 8 of the select word pick one of 32 records of 16 bytes. A word of 0x52 gives
    // record 5, at byte offset 0x50.
    const u32 r = (wordAt(kLayer1SelectWord) >> 4) & 31u;
    return sceneData(SceneData::kPaletteVariantSelectTable) + 16 * r;
}
// Carries out the change list: the high half of byte i is palette 2 * i, the low half palette 2 *
// i + 1, and 0xF means leave the palette as it is. Byte 3 holding 0x2F copies variant 2 to offset
// 0x4C0 and leaves 0x4E0 untouched.
void writeVariants() {
    for (u32 i = 0; i < kVariantBytes; ++i) {
        const u8 pair = self8(kChangeList + i);
        for (u32 half = 0; half < 2; ++half) {
            const u8 v = half == 0 ? pair >> 4 : pair & 15;
            if (v == 0xF)
                continue;
            const BoardAddress source = self32(kVariantBlock) + 0x20u * v;
            const BoardAddress destination = paletteMemory(0x400 + 0x20 * (2 * i + half));
            for (u32 c = 0; c < 16; ++c) {
                // The top four bits of a colour are its brightness. They are kept from the
                // destination so that a change of variant does not undo a brightness already
                // applied there.
                const u16 kept = read16(destination + 2 * c) & 0xF000;
                write16(destination + 2 * c, static_cast<u16>(kept | (read16(source + 2 * c) & 0x0FFF)));
            }
        }
    }
}
void startPaletteVariant() {
    advanceState();
    // The stage number serves directly as a byte offset into a table of words; the mask keeps it
    // even and below 0x40. Stage number 6 selects entry 3.
    const u32 stage = wordAt(WorkRamGlobals::kStageNumber) & 0x3E;
    setSelf32(kVariantBlock, offsetEntry(sceneData(SceneData::kStagePaletteVariantTable), stage));
    const BoardAddress record = variantRecord();
    for (u32 i = 0; i < 16; ++i) {
        // The whole record goes into the change list, so the first write sets every palette whose
        // number is not 0xF, and the current list starts out equal to what was asked for.
        setSelf8(kChangeList + i, read8(record + i));
        setSelf8(kCurrentVariants + i, read8(record + i));
    }
    writeVariants();
}
// Compares the wanted record with the current one half byte at a time and builds a change list of
// the differences alone. There is no freeze test, so the palettes follow the select word even
// while other types stand still.
void runPaletteVariant() {
    const BoardAddress record = variantRecord();
    for (u32 i = 0; i < kVariantBytes; ++i) {
        const u8 wanted = read8(record + i);
        u8 current = self8(kCurrentVariants + i);
        u8 change = 0;
        for (u32 shift : {4u, 0u}) {
            const u8 w = (wanted >> shift) & 15;
            // With current 0x23 and wanted 0x25, the high halves match and become 0xF, the low
            // half becomes 5 in both lists, and the change byte is 0xF5: only the second palette
            // is written. A wanted 0xF is stored as current but writes nothing.
            if (w == ((current >> shift) & 15)) {
                change |= static_cast<u8>(0xF << shift);
            } else {
                current = static_cast<u8>((current & ~(0xF << shift)) | (w << shift));
                change |= static_cast<u8>(w << shift);
            }
        }
        setSelf8(kCurrentVariants + i, current);
        setSelf8(kChangeList + i, change);
    }
    writeVariants();
}

// Type 23: a palette animation that pauses at random on flagged frames.
constexpr u32 kPauseCounter = 0x3A;
void startPausePalette() {
    advanceState();
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sceneData(SceneData::kScenePauseAnimation);
    startPaletteAnimation();
    gCpu.A6 = object;
}
void runPausePalette() {
    if (frozen())
        return;
    // A frame word other than 0 marks a frame that may pause. It is cleared once read, so the
    // chance is drawn once and not again on each call that the frame lasts.
    const u16 word = self16(F::kFrameWord);
    if (word != 0) {
        setSelf16(F::kFrameWord, 0);
        // An even sum pauses, an odd one lets the animation go on. A random byte of 0x35 with a
        // loop counter of 0xD1 gives 0x106, which is even, so a frame word of 0x10 makes the pause
        // 0x06 + 0x10 = 22 calls.
        const u32 sum = randomByte() + static_cast<u32>(byteAt(WorkRamGlobals::kLoopFrameCounter));
        if ((sum & 1) == 0)
            setSelf16(kPauseCounter, (sum & 0xFF) + word);
    }
    // The call that sets the counter already takes the first count, so a counter of n skips the
    // palette step on exactly n unfrozen calls, this one included.
    if (self16(kPauseCounter) != 0)
        setSelf16(kPauseCounter, self16(kPauseCounter) - 1);
    else
        stepPalette();
}

// Type 24: one of two palette animations by the main scroll word; no freeze test.
constexpr u32 kShownAnimation = 0x3A;
void runSwitchPalette() {
    // The choice flips between 0x1BF (animation 0) and 0x1C0 (animation 1). An animation is
    // started only when the choice changes, and this type never steps it afterwards.
    const u16 wanted = wordAt(WorkRamGlobals::kMiddleLayerX) >= 0x1C0 ? 1 : 0;
    if (wanted == self16(kShownAnimation))
        return;
    setSelf16(kShownAnimation, wanted);
    startPaletteAnimationOf(SceneData::kSceneSwitchPaletteAnimations, wanted);
}
void startSwitchPalette() {
    advanceState();
    // 0xFFFF matches neither choice, so the call below always starts an animation.
    setSelf16(kShownAnimation, 0xFFFF);
    runSwitchPalette();
}

// Type 26: a layer-3 tile animation, two palette cyclers and palette groups by a work-RAM word.
constexpr u32 kLastTileByte = 0x17;
constexpr u32 kCyclerA = 0x40; // list offset, countdown, entry offset
constexpr u32 kCyclerB = 0x48;
// The group word is held twice: as last read and as last copied to the palettes. A copy is due
// when the two differ.
constexpr u32 kSeenGroupWord = 0x3A;
constexpr u32 kAppliedGroupWord = 0x64;
// Shows the next palette of a cycler. A list begins with its duration and its destination offset;
// the entries from byte 4 on are source offsets, ended by a negative word.
void cyclerStep(u32 cycler) {
    const BoardAddress table = sceneData(SceneData::kSceneCyclerTable);
    const BoardAddress list = table + static_cast<u32>(signExtendWord(self16(cycler)));
    setSelf16(cycler + 2, read16(list));
    const u16 destination = read16(list + 2);
    s16 entry = static_cast<s16>(read16(list + 4 + self16(cycler + 4)));
    // With the entries 0x00, 0x20, -1, an entry offset of 4 reads -1, goes back to 0 and shows
    // 0x00; the offset saved below is then 2, ready for 0x20.
    if (entry < 0) {
        setSelf16(cycler + 4, 0);
        entry = static_cast<s16>(read16(list + 4));
    }
    setSelf16(cycler + 4, self16(cycler + 4) + 2u);
    const BoardAddress source = sceneData(SceneData::kSceneCyclerSource);
    // The word at kScenePaletteBlockBase gives the distance from the source's start to its
    // palettes, and the entry is added to that. The count of 0 copies a single palette.
    copyKeepingBrightness(source + read16(source + kScenePaletteBlockBase) + static_cast<u32>(entry),
                          paletteMemory(0xC00 + destination), 0);
}
void paletteGroupCopy(u16 value) {
    const BoardAddress table = sceneData(SceneData::kScenePaletteGroupTable);
    // The group value divided by 4 is the byte offset of a word entry, so 0x10 selects the third
    // word. That word is a signed distance from the table to three records of 8 bytes.
    BoardAddress record = table + static_cast<u32>(signExtendWord(read16(table + (value >> 2))));
    const BoardAddress sources = sceneData(SceneData::kScenePaletteSources);
    for (u32 n = 0; n < 3; ++n, record += 8) {
        // A record holds destination, source selector, source offset and palette count less one.
        // The mask leaves 0, 4, 8 or 12, the byte offset of one of four block addresses.
        const u16 selector = read16(record + 2) & 0x0C;
        const BoardAddress block = read32(sources + selector);
        copyKeepingBrightness(block + read16(block + kScenePaletteBlockBase) + read16(record + 4),
                              paletteMemory(read16(record)), read16(record + 6));
    }
}
void startTileCycler() {
    advanceState();
    setSelf8(F::kOnScreen, kDrawsIntoLayers);
    startTileAnimation(&startLayer3AnimationByIndex, SceneData::kLayerTileAnimationTable3, 3);
    const BoardAddress table = sceneData(SceneData::kSceneCyclerTable);
    setSelf16(kCyclerA, read16(table));
    setSelf16(kCyclerA + 4, 0);
    // The list offset and the entry offset must be in place first, because this step reads both.
    // It also shows the first palette at once and loads the countdown.
    cyclerStep(kCyclerA);
    setSelf16(kCyclerB, read16(table + 2));
    setSelf16(kCyclerB + 4, 0);
    cyclerStep(kCyclerB);
    setSelf16(kSeenGroupWord, wordAt(WorkRamGlobals::kScenePaletteGroup));
    setSelf16(kAppliedGroupWord, wordAt(WorkRamGlobals::kScenePaletteGroup));
    paletteGroupCopy(self16(kAppliedGroupWord));
    setSelf16(kSeenGroupWord, wordAt(WorkRamGlobals::kScenePaletteGroup));
}
void runTileCycler() {
    if (frozen())
        return;
    // When the signal byte changes, the current frame is placed again instead of the animation
    // being stepped, so the animation loses that one step.
    if (byteAt(WorkRamGlobals::kSceneTileSignal) != self8(kLastTileByte)) {
        setSelf8(kLastTileByte, byteAt(WorkRamGlobals::kSceneTileSignal));
        gCpu.A0 = self32(F::kFramePointer);
        callKeepingA6(&placeLayer3Script);
    } else {
        callKeepingA6(&stepLayer3Animation);
    }
    for (u32 cycler : {kCyclerA, kCyclerB}) {
        // Each cycler has its own countdown, reloaded by cyclerStep, so a list duration of 1
        // changes the palette on every unfrozen call.
        setSelf16(cycler + 2, self16(cycler + 2) - 1);
        if (self16(cycler + 2) == 0)
            cyclerStep(cycler);
    }
    // The group word is read at the end of a call and compared here on the next one. A word that
    // changes from 0 to 0x10 is noted in one unfrozen call and copied to the palettes in the
    // following one.
    if (self16(kSeenGroupWord) != self16(kAppliedGroupWord)) {
        setSelf16(kAppliedGroupWord, self16(kSeenGroupWord));
        paletteGroupCopy(self16(kAppliedGroupWord));
    }
    setSelf16(kSeenGroupWord, wordAt(WorkRamGlobals::kScenePaletteGroup));
}

// Type 30: a palette animation started by the round's decision; its frame events write a tile
// frame into layer 1.
void waitForDecision() {
    // Both conditions must hold in the same call: the round is over and no slow-motion steps
    // remain. Until then the state does not move on, and neither the display flag nor a palette is
    // touched.
    if (byteAt(WorkRamGlobals::kRoundOver) == 0 || byteAt(WorkRamGlobals::kSlowMotionSteps) != 0)
        return;
    advanceState();
    setSelf8(F::kOnScreen, kDrawsIntoLayers);
    startPaletteAnimationOf(SceneData::kSceneFlowPaletteAnimations, self8(F::kObjectSubtype));
}
void runFlowPalette() {
    if (frozen())
        return;
    stepPalette();
    if (self8(F::kFrameEvent) == 0)
        return;
    // The event is cleared before the tile frame is placed, so one frame event writes the layer
    // once, however long the palette frame lasts.
    setSelf8(F::kFrameEvent, 0);
    gCpu.A0 = offsetEntry(sceneData(SceneData::kLayerTileAnimationTable1), 0);
    callKeepingA6(&placeLayer1Script);
}

// Each table pairs a type's start routine with its run routine, and the object's kRoutine selects
// between them.
SCENE_STATES(kStagePaletteStates, &startStagePalette, &runStagePalette)
SCENE_STATES(kTileAnimationStates, &startTileAnimationType, &runTileAnimationType)
SCENE_STATES(kPlayerTileStates, &startPlayerTile, &runPlayerTile)
SCENE_STATES(kTileBlockStates, &startTileBlock, &runTileBlock)
SCENE_STATES(kPaletteSequencerStates, &startPaletteSequencer, &runPaletteSequencer)
SCENE_STATES(kPaletteVariantStates, &startPaletteVariant, &runPaletteVariant)
SCENE_STATES(kPausePaletteStates, &startPausePalette, &runPausePalette)
SCENE_STATES(kSwitchPaletteStates, &startSwitchPalette, &runSwitchPalette)
SCENE_STATES(kTileCyclerStates, &startTileCycler, &runTileCycler)
SCENE_STATES(kFlowPaletteStates, &waitForDecision, &runFlowPalette)

} // namespace

} // namespace board::scene

namespace board {

// This entry point and those below read kRoutine through the current object, so A6 must point at a
// scene object of the matching type.
void runSceneStagePaletteType() {
    scene::kStagePaletteStates.jump(self8(scene::F::kRoutine));
}
void runSceneTileAnimationType() {
    scene::kTileAnimationStates.jump(self8(scene::F::kRoutine));
}
void runScenePlayerTileType() {
    scene::kPlayerTileStates.jump(self8(scene::F::kRoutine));
}
void runSceneTileBlockType() {
    scene::kTileBlockStates.jump(self8(scene::F::kRoutine));
}
void runScenePaletteSequencerType() {
    scene::kPaletteSequencerStates.jump(self8(scene::F::kRoutine));
}
void runScenePaletteVariantType() {
    scene::kPaletteVariantStates.jump(self8(scene::F::kRoutine));
}
void runScenePausePaletteType() {
    scene::kPausePaletteStates.jump(self8(scene::F::kRoutine));
}
void runSceneSwitchPaletteType() {
    scene::kSwitchPaletteStates.jump(self8(scene::F::kRoutine));
}
void runSceneTileCyclerType() {
    scene::kTileCyclerStates.jump(self8(scene::F::kRoutine));
}
void runSceneFlowPaletteType() {
    scene::kFlowPaletteStates.jump(self8(scene::F::kRoutine));
}

} // namespace board
