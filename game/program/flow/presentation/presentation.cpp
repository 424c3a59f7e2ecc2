/*
 * Runs the attract presentation as a three-state machine on the sub mode: set-up, one step a
 * frame, then hand-over to the next top mode. Each step samples the music cue, lets one script
 * start and run scenes in slot 1 or in both slots, and then shows video set A or B. The two sets
 * have their own layers, palettes and scroll records, and the display byte picks the visible one.
 * The drawing, fade and palette helpers take their operands in the gCpu registers and may change
 * them, so a caller has to reload what it needs between calls. Script position, frame count and
 * fade level are shared work RAM, which the set-up resets or the scenes prepare before use.
 */
#include "game/program/flow/presentation/presentation.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_layers.h"

#include "game/program/base/sound_memory.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/presentation/presentation_local.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/sound_requests.h"

#include "game/program/players/attached_objects.h"
#include <algorithm>
#include <array>

namespace board {

using namespace presentation;

// Set A finds its row-scroll base through a work RAM long that beginSceneSetUp fills; set B has no
// such long and uses the fixed address 0x2F800.
const PresentationVideoSet kPresentationSetA{
    {0x20000, 0x24000, 0x28000}, 0x2C000, 0x3E000, -0x40A4, 0, -0x40A0, -0x409C, -0x73C0, -0x73BE,
    {-0x737C, -0x734C, -0x731C}};
const PresentationVideoSet kPresentationSetB{
    {0x30000, 0x34000, 0x38000}, 0x3C000, 0x4C000, 0, 0x2F800, -0x4098, -0x4094, -0x73B6, -0x73B4,
    {-0x7364, -0x7334, -0x7304}};

namespace presentation {

// Copies palettes to the same numbers they have in the source table. A palette is 32 bytes, 16
// colours. D7 takes the count less one, so count must be at least 1: a 0 would become 0xFFFF.
void loadPresentationPalettes(const PresentationVideoSet& set, u32 first, u32 count) {
    gCpu.A0 = presentationData(kPresentationPalettesOffset + 32 * first);
    gCpu.A1 = boardAddress(set.paletteRam + 32 * first);
    setLowWord(gCpu.D7, count - 1);
    copyPalettesFullBrightness();
}

// Copies a single palette to a different number, so D7 is 0.
void loadPresentationPaletteAs(const PresentationVideoSet& set, u32 palette, u32 to) {
    gCpu.A0 = presentationData(kPresentationPalettesOffset + 32 * palette);
    gCpu.A1 = boardAddress(set.paletteRam + 32 * to);
    setLowWord(gCpu.D7, 0);
    copyPalettesFullBrightness();
}

void beginSceneSetUp(const SlotVars& slot) {
    // The set is recognised by address, so a slot must refer to kPresentationSetA itself; a copy
    // with equal contents would be treated as set B.
    const bool setA = &slot.set == &kPresentationSetA;
    addToByte(wramAddress(slot.state), 2);
    // Each set resets only its own pools and layers, which leaves the other slot's scene
    // undisturbed while this one is prepared.
    if (setA) {
        setupEffectPool();
        setupAttachedPool();
        clearLayerA();
        clearLayerB();
        clearLayerC();
        // fillRowScrollBlock works downwards from A0. With D4 = 0x5F it covers 0x2E000 up to
        // 0x2F800, which ends just where set B's block begins.
        gCpu.A0 = boardAddress(0x2F800);
        setLowWord(gCpu.D4, 0x5F);
    } else {
        setupScenePool();
        clearAlternateLayerA();
        clearAlternateLayerB();
        clearAlternateLayerC();
        // D4 = 0x1F covers 0x2F800 up to 0x30000, the block that set B shows.
        gCpu.A0 = boardAddress(0x30000);
        setLowWord(gCpu.D4, 0x1F);
    }
    fillRowScrollBlock();
    setLongAt(setA ? 0x14 : 0x10, 0);
    setSubState(slot, 0);
    for (u32 n = 0; n < 3; ++n) {
        setPosition(layerRecord(slot.set, n), 0, 0);
        setOffsets(layerRecord(slot.set, n), 0, 0);
    }
    if (setA)
        setLongAt(kPresentationSetA.rowScrollWord, boardAddress(kRowScrollOffset));
}

// Lets a caller start a group of objects completely or not at all, instead of running out halfway.
bool effectSlotsFree(u32 count) {
    return byteAt(kObjectPools[kEffectPool].countByte) >= count;
}

namespace {
// Relies on flagResult and A4 as the take call left them, so nothing may come between the two. On
// success A4 still points at the new object, and the caller can fill in further fields.
bool startTaken(u8 type, u8 subtype) {
    if (gCpu.flagResult == 0)
        return false;
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, type);
    write8(gCpu.A4 + ObjectHeader::kObjectSubtype, subtype);
    return true;
}
} // namespace

bool startEffectObject(u8 type, u8 subtype) {
    takeEffectObject();
    return startTaken(type, subtype);
}
bool startSceneObject(u8 type, u8 subtype) {
    takeSceneObject();
    return startTaken(type, subtype);
}

// Stores one bit for each of a set's 128 palettes, 32 to a long, with bit 0 the lowest palette of
// its group: bit 5 of g2 is palette 69. The fades and fills act on the palettes whose bit is set.
void setFadeMasks(s32 masks, u32 g0, u32 g1, u32 g2, u32 g3) {
    setLongAt(masks, g0);
    setLongAt(masks + 4, g1);
    setLongAt(masks + 8, g2);
    setLongAt(masks + 12, g3);
}

} // namespace presentation

namespace {

// One step of the music script a frame; the script then runs both slots.
void applyMusicStep() {
    // A step is 12 bytes and the script position is a byte offset, so it grows by 12.
    const BoardAddress step = presentationData(kMusicScriptOffset) + wordAt(WorkRamGlobals::kScriptPosition);
    // The step waits until the cue byte reaches its threshold. At most one step is taken a frame,
    // so if the cue jumps over several thresholds the script catches up over the following frames.
    if (byteAt(WorkRamGlobals::kStateCountdown) < read8(step))
        return;
    setWordAt(WorkRamGlobals::kScriptPosition, wordAt(WorkRamGlobals::kScriptPosition) + 12);
    setByteAt(WorkRamGlobals::kDisplaySet, read8(step + 1));
    // A negative scene word leaves the slot's running scene alone, so a step can change one slot,
    // both, or just the display set.
    if (static_cast<s16>(read16(step + 2)) >= 0) {
        setWordAt(WorkRamGlobals::kScene1, read16(step + 2));
        setWordAt(WorkRamGlobals::kParameter1, read16(step + 4));
        // Clearing state and counters makes the new scene begin at its first state rather than at
        // the point the old scene had reached.
        setLongAt(WorkRamGlobals::kSlot1State, 0);
        setLongAt(WorkRamGlobals::kSlot1Counters, 0);
        const u16 portraits = read16(step + 6);
        setByteAt(WorkRamGlobals::kPortraits, portraits >> 8);
        setByteAt(WorkRamGlobals::kPortraits + 1, portraits & 0xFF);
    }
    if (static_cast<s16>(read16(step + 8)) >= 0) {
        setWordAt(WorkRamGlobals::kScene2, read16(step + 8));
        setWordAt(WorkRamGlobals::kParameter2, read16(step + 10));
        setLongAt(WorkRamGlobals::kSlot2State, 0);
        setLongAt(WorkRamGlobals::kSlot2Counters, 0);
    }
}

void runSlot1Scene() {
    kPresentationScenes.jump(static_cast<s16>(wordAt(WorkRamGlobals::kScene1)));
}
void runSlot2Scene() {
    kPresentationScenes.jump(static_cast<s16>(wordAt(WorkRamGlobals::kScene2)));
}

void runMusicScript() {
    applyMusicStep();
    // Testing for equality makes the request on one frame; a greater-or-equal test would repeat it
    // on each later frame.
    if (wordAt(WorkRamGlobals::kTitleHold) == 31) {
        gCpu.D0 = 0x16;
        requestMusic();
    }
    runSlot1Scene();
    runSlot2Scene();
}

// Works like the music script, but its thresholds are frame counts in kTitleHold. Steps are 8
// bytes and drive slot 1 only.
void runTimedScript(u32 table) {
    const BoardAddress step = presentationData(table) + wordAt(WorkRamGlobals::kScriptPosition);
    if (wordAt(WorkRamGlobals::kTitleHold) >= read16(step)) {
        setWordAt(WorkRamGlobals::kScriptPosition, wordAt(WorkRamGlobals::kScriptPosition) + 8);
        setByteAt(WorkRamGlobals::kDisplaySet, read8(step + 2));
        setWordAt(WorkRamGlobals::kScene1, read16(step + 4));
        setWordAt(WorkRamGlobals::kParameter1, read16(step + 6));
        setLongAt(WorkRamGlobals::kSlot1State, 0);
        setLongAt(WorkRamGlobals::kSlot1Counters, 0);
    }
    runSlot1Scene();
}
void runTimedScriptA() {
    runTimedScript(kTimedScriptAOffset);
}
void runTimedScriptB() {
    runTimedScript(kTimedScriptBOffset);
}

// By the flavour's low three bits.
constexpr Routine kScriptRows[4] = {&runMusicScript, &runTimedScriptA, &runMusicScript, &runTimedScriptB};
// The tables are indexed by even byte offsets. The mask 6 in stepAttractPresentation yields 0, 2,
// 4 or 6, so a half counter of 5 gives 4, the third row, which is the music script again.
constexpr RoutineTable kPresentationScripts{kScriptRows};
constexpr Routine kDisplaySetRows[2] = {&showPresentationSetA, &showPresentationSetB};
constexpr RoutineTable kPresentationDisplaySets{kDisplaySetRows};
// Sub mode 0 sets up, 2 runs each frame and 4 leaves.
constexpr Routine kPresentationStateRows[3] = {&startAttractPresentation, &stepAttractPresentation,
                                               &leaveAttractPresentation};
constexpr RoutineTable kPresentationStates{kPresentationStateRows};

// Copies a set's private values into the shared display words. The set's own records stay
// unchanged, so the sets can alternate from frame to frame.
void showPresentationSet(const PresentationVideoSet& set) {
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(set.controlWord));
    setWordAt(WorkRamGlobals::kPriorityWord, wordAt(set.priorityWord));
    setLongAt(WorkRamGlobals::kVideoBases, boardAddress(set.layers[0]));
    setLongAt(WorkRamGlobals::kVideoBases + 4, boardAddress(set.layers[1]));
    setLongAt(WorkRamGlobals::kVideoBases + 8, boardAddress(set.layers[2]));
    setLongAt(WorkRamGlobals::kPendingRowScrollBase,
              set.rowScrollWord != 0 ? longAt(set.rowScrollWord) : boardAddress(set.fixedRowScroll));
    setLongAt(WorkRamGlobals::kPaletteBase, longAt(set.paletteBase));
    // The one-shot base is handed over once and then cleared; otherwise each later frame would
    // latch the same base again.
    if (longAt(set.oneShotBase) != 0) {
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, longAt(set.oneShotBase));
        setLongAt(set.oneShotBase, 0);
    }
    // The scroll values wrap at 512, 1024 and 2048 for the three layers. On the first, x = 0x1F0
    // with an offset of 0x20 makes 0x210, which wraps to 0x10.
    static constexpr u16 kMasks[3] = {0x1FF, 0x3FF, 0x7FF};
    for (u32 n = 0; n < 3; ++n) {
        const BoardAddress record = layerRecord(set, n);
        const s32 block =
            WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSize) * static_cast<s32>(n);
        const u16 x = static_cast<u16>(wholeX(record)), y = static_cast<u16>(wholeY(record));
        // The frame block gets the bare position; the offset and the wrap go only into the video
        // values below.
        setWordAt(block + static_cast<s32>(ScrollLayerField::kShownX), x);
        setWordAt(block + static_cast<s32>(ScrollLayerField::kShownY), y);
        setWordAt(WorkRamGlobals::kVideoValues + 4 * static_cast<s32>(n),
                  (x + read16(record + R::kOffsetX)) & kMasks[n]);
        setWordAt(WorkRamGlobals::kLayer1Y + 4 * static_cast<s32>(n),
                  (y + read16(record + R::kOffsetY)) & kMasks[n]);
    }
    setWordAt(WorkRamGlobals::kLineWord, wordAt(WorkRamGlobals::kLayer2Y));
}

// Each 4-byte entry holds a countdown, the index of the next entry and a palette offset. Entries
// name their own successor, so a run can loop or stop on an index past the table. The countdown is
// only stored here, not tested: each call loads an entry.
void stepPaletteCycle(u32 table, u32 entries, s32 countdown, s32 entry, u32 paletteRam) {
    const u8 index = byteAt(entry);
    if (index >= entries) // the one-way run's end has no entry
        return;
    const BoardAddress e = presentationData(table) + 4 * index;
    setByteAt(countdown, read8(e));
    setByteAt(entry, read8(e + 1));
    gCpu.A0 = presentationData(kPresentationPalettesOffset) + read16(e + 2);
    // The colours go into palette 127, the last of the set.
    gCpu.A1 = boardAddress(paletteRam + 32 * 127);
    setLowWord(gCpu.D7, 0);
    copyPalettesFullBrightness();
}

// Confines the first palette to 64-95, the third group of the set: 0x25 is masked to 5 and gives
// palette 69, at byte 0x8A0 of the palette RAM.
BoardAddress portraitPaletteDestination(u32 firstPalette) {
    const u32 ram = byteAt(WorkRamGlobals::kPortraitSet) == 0 ? kPresentationSetA.paletteRam
                                                              : kPresentationSetB.paletteRam;
    return boardAddress(ram + 32 * (64 + (firstPalette & 31)));
}

void copyPictureColours(BoardAddress source, u32 firstPalette, u32 count) {
    gCpu.A0 = source;
    gCpu.A1 = portraitPaletteDestination(firstPalette);
    setLowWord(gCpu.D7, count - 1);
    copyPalettesFullBrightness();
}

// One fade step of a set over its four groups.
void stepFade(s32 stepWord, s32 levelWord, s32 masks, const PresentationVideoSet& set) {
    const u16 step = wordAt(stepWord);
    // The level is a fixed-point word whose high byte is the visible level. A step of 0x0080
    // therefore changes the colours on every second call: 0x0080 still shows level 0, 0x0100 shows
    // 1.
    const u16 level = static_cast<u16>(wordAt(levelWord) + step);
    setWordAt(levelWord, level);
    // fadePaletteGroup takes the fade's direction from the sign of the step.
    setWordAt(WorkRamGlobals::kFadeDirection, step);
    setByteAt(WorkRamGlobals::kFadeL, level >> 8);
    for (u32 g = 0; g < 4; ++g) {
        // Both pointers start at the end of the group, because the group routine walks backwards
        // through it.
        gCpu.A0 = boardAddress(set.paletteRam + 0x400 * (g + 1));
        gCpu.A1 = boardAddress(set.workArea + 0x400 * (g + 1));
        gCpu.D4 = longAt(masks + 4 * static_cast<s32>(g));
        fadePaletteGroup();
    }
}

// Masked palettes are filled with one colour and the others are copied from the source, so the
// whole work area is valid afterwards.
void fillOrCopySet(const PresentationVideoSet& set, s32 masks, u32 colour) {
    for (u32 g = 0; g < 4; ++g) {
        gCpu.A0 = boardAddress(set.paletteRam + 0x400 * (g + 1));
        gCpu.A1 = boardAddress(set.workArea + 0x400 * (g + 1));
        gCpu.D0 = gCpu.D1 = gCpu.D2 = gCpu.D3 = colour;
        gCpu.D4 = longAt(masks + 4 * static_cast<s32>(g));
        fillOrCopyPaletteGroup();
    }
}

// The maps of a screen list, one writer call a map from the layer's start.
void writeScreens(u32 list, u32 count, u32 layer, Routine writer) {
    // A1 is set once, so each writer call carries on from where the previous one left it.
    gCpu.A1 = boardAddress(layer);
    for (u32 i = 0; i < count; ++i) {
        setLowByte(gCpu.D0, read8(presentationData(list) + i));
        writer();
    }
}

// Points both the lasting and the one-shot palette base at 0x4A000. The next showing of the set
// uses up the one-shot base, while the lasting one stays until something else sets it.
void blackFirstFrame(const SlotVars& slot) {
    addToByte(wramAddress(slot.sub), 2);
    setLongAt(slot.set.paletteBase, boardAddress(0x4A000));
    setLongAt(slot.set.oneShotBase, boardAddress(0x4A000));
}

// When no large object is free, the sign is dropped without notice.
void putSign(u8 message) {
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return;
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeMessageSign);
    write8(gCpu.A4 + MessageSignField::kMessage, message);
    write8(gCpu.A4 + MessageSignField::kBlink, 0);
}

} // namespace

void runAttractPresentation() {
    kPresentationStates.jump(wordAt(WorkRamGlobals::kSubMode));
}

void startAttractPresentation() {
    setWordAt(WorkRamGlobals::kSubMode, 2);
    setWordAt(WorkRamGlobals::kTitleHold, 0);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    setWordAt(WorkRamGlobals::kPaletteSet, 0);
    setWordAt(WorkRamGlobals::kScriptPosition, 0);
    // The step below reads the cue in this same frame, so a value left from earlier music could
    // otherwise satisfy the script's first thresholds at once.
    writeSoundMemory(kMusicCueAddress, 0);
    setByteAt(WorkRamGlobals::kDisplaySet, 0);
    loadPaletteSetBright();
    requestStopMusicAndSound0A0();
    gCpu.D0 = 0;
    // The first step runs right away, which makes kTitleHold 1 on the set-up frame.
    stepAttractPresentation();
}

void stepAttractPresentation() {
    // The cue is sampled once, before the script compares it with its threshold.
    setByteAt(WorkRamGlobals::kStateCountdown, readSoundMemory(kMusicCueAddress));
    setWordAt(WorkRamGlobals::kTitleHold, wordAt(WorkRamGlobals::kTitleHold) + 1);
    kPresentationScripts.jump(byteAt(WorkRamGlobals::kHalfCounter) & 6);
    // The set is shown after the script has run, so a display change or a scroll made by a scene
    // takes effect in the same frame.
    kPresentationDisplaySets.jump(byteAt(WorkRamGlobals::kDisplaySet));
    runEffectObjects();
    runSceneObjects();
    runLargeObjects();
    runAttachedObjects();
    // The list is built last, from objects that have already moved this frame.
    buildObjectDisplayList();
}

void leaveAttractPresentation() {
    setWordAt(WorkRamGlobals::kTopMode, wordAt(WorkRamGlobals::kTopMode) + 2);
    // The clear starts at the sub mode itself, so the next user of it begins at state 0.
    clearLongsAt(WorkRamGlobals::kSubMode, WorkRamGlobals::kStateWordsEnd);
}

void showPresentationSetA() {
    showPresentationSet(kPresentationSetA);
}
void showPresentationSetB() {
    showPresentationSet(kPresentationSetB);
}

// Writes (D4 + 1) x 16 longs below A0, each holding two words of 0x00C0: D4 = 0x5F gives 1536
// longs, or 6144 bytes. The long at A0 itself is not touched and A0 keeps its value.
void fillRowScrollBlock() {
    const u32 longs = (static_cast<u32>(lowWord(gCpu.D4)) + 1) * 16;
    for (u32 i = 1; i <= longs; ++i)
        write32(gCpu.A0 - 4 * i, 0x00C000C0);
}

// Puts up two signs with neighbouring messages: a setting of 2 gives messages 90 and 91.
void putPresentationSigns() {
    const u8 w = static_cast<u8>(wordAt(WorkRamGlobals::kSettingRecord));
    putSign(static_cast<u8>(88 + w));
    putSign(static_cast<u8>(89 + w));
}

void stepPaletteCycleSetA() {
    stepPaletteCycle(kPaletteCycleAOffset, 56, WorkRamGlobals::kCycleCountdownA, WorkRamGlobals::kCycleEntryA,
                     kPresentationSetA.paletteRam);
}
void stepPaletteCycleSetB() {
    stepPaletteCycle(kPaletteCycleBOffset, 44, WorkRamGlobals::kCycleCountdownB, WorkRamGlobals::kCycleEntryB,
                     kPresentationSetB.paletteRam);
}

void loadPicturePalettes8() {
    const u32 picture = lowByte(gCpu.D0) & 31;
    // This table holds full addresses, and the wanted colours start 0x200 bytes, or 16 palettes,
    // into the picture's block.
    copyPictureColours(read32(presentationData(kPicturePalettes8TableOffset) + 4 * picture) + 0x200,
                       lowByte(gCpu.D1), 8);
}
void loadPicturePalettes4() {
    const u32 picture = lowByte(gCpu.D0) & 31;
    const BoardAddress table = presentationData(kPicturePalettes4TableOffset);
    // This table holds word offsets from its own start, and the colours lie 0x100 bytes, or 8
    // palettes, in.
    copyPictureColours(table + read16(table + 2 * picture) + 0x100, lowByte(gCpu.D1), 4);
}

// Limits each colour channel by the level. A rising fade takes the smaller value, so colours grow
// out of black; a falling one takes the larger, so they settle out of white. With source channels
// 8, 4, 12 and level 6, rising gives 6, 4, 6 and falling gives 8, 6, 12. The source is only read,
// so the fade loses no colour precision.
void fadePaletteGroup() {
    const bool in = static_cast<s16>(wordAt(WorkRamGlobals::kFadeDirection)) >= 0;
    const u32 level = byteAt(WorkRamGlobals::kFadeL);
    for (s32 p = 31; p >= 0; --p) {
        // The pointers move before the mask test, so skipped palettes still count and A0 and A1
        // end at the group's start.
        gCpu.A0 -= 32;
        gCpu.A1 -= 32;
        if ((gCpu.D4 >> p & 1) == 0)
            continue;
        for (s32 c = 15; c >= 0; --c) {
            const u16 s = read16(gCpu.A0 + 2 * c), w = read16(gCpu.A1 + 2 * c);
            // The top four bits come from the work copy, not from the source.
            u16 colour = w & 0xF000;
            for (u32 shift : {8u, 4u, 0u}) {
                const u32 channel = s >> shift & 15;
                colour |=
                    static_cast<u16>((in ? std::min(level, channel) : std::max(level, channel)) << shift);
            }
            write16(gCpu.A1 + 2 * c, colour);
        }
    }
}

// flagResult becomes 0 when the level reaches 0, the end of a fade down from white. Both sets'
// fades share kFadeL, so it is read before the other fade can overwrite it.
void stepFadeSetA() {
    stepFade(WorkRamGlobals::kFadeStepA, WorkRamGlobals::kFadeLevelA, WorkRamGlobals::kFadeMasksA,
             kPresentationSetA);
    gCpu.flagResult = signExtendByte(byteAt(WorkRamGlobals::kFadeL));
}
// Here 15 is subtracted, so flagResult is 0 at full level, the end of a fade up from black.
void stepFadeSetB() {
    stepFade(WorkRamGlobals::kFadeStepB, WorkRamGlobals::kFadeLevelB, WorkRamGlobals::kFadeMasksB,
             kPresentationSetB);
    gCpu.flagResult = signExtendByte(static_cast<u8>(byteAt(WorkRamGlobals::kFadeL) - 15));
}

void fillOrCopyPaletteGroup() {
    const u32 colours[4] = {gCpu.D0, gCpu.D1, gCpu.D2, gCpu.D3};
    for (s32 p = 31; p >= 0; --p) {
        gCpu.A0 -= 32;
        gCpu.A1 -= 32;
        const bool masked = (gCpu.D4 >> p & 1) != 0;
        // A palette is eight longs, so the pattern of D0 to D3 is written twice.
        for (u32 l = 0; l < 8; ++l)
            write32(gCpu.A1 + 4 * l, masked ? colours[l & 3] : read32(gCpu.A0 + 4 * l));
    }
}

void flashSetAWhite() {
    // The low byte 0xFF keeps the first small downward steps at full white: 0x0FFF less 0x40 is
    // 0x0FBF, still level 15.
    setWordAt(WorkRamGlobals::kFadeLevelA, 0x0FFF);
    fillOrCopySet(kPresentationSetA, WorkRamGlobals::kFadeMasksA, 0xFFFFFFFF);
}
void blackOutSetB() {
    setWordAt(WorkRamGlobals::kFadeLevelB, 0);
    // Black with the top four bits set; the later fade keeps those bits, since it takes them from
    // the work copy.
    fillOrCopySet(kPresentationSetB, WorkRamGlobals::kFadeMasksB, 0xF000F000);
}

// Fills 2048 bytes with D0 and leaves A1 where it was.
void fillLayerBlock() {
    for (u32 i = 0; i < 512; ++i)
        write32(gCpu.A1 + 4 * i, gCpu.D0);
}

namespace {
void writeCell(BoardAddress cell, u16 tile, u16 attribute) {
    write16(cell, tile);
    write16(cell + 2, attribute);
}
} // namespace

// Fills 1024 cells, 0x1000 bytes: in the layout drawTilePicture uses, that is one band of 16 rows
// by 64 columns.
void fillLayerBand() {
    const u16 tile = static_cast<u16>(lowWord(gCpu.D0) + 16), attribute = lowWord(gCpu.D1);
    for (u32 i = 0; i < 1024; ++i)
        writeCell(gCpu.A1 + 4 * i, tile, attribute);
}

// A column of a band is 16 cells, 64 bytes. Each pair of columns gets the upper eight cells of the
// first and the lower eight of the second. The other cells keep their contents, so they have to be
// filled separately.
void fillLayerChequer() {
    const u16 tile = static_cast<u16>(lowWord(gCpu.D0) + 16), attribute = lowWord(gCpu.D1);
    for (u32 pair = 0; pair < 48; ++pair) {
        const BoardAddress first = gCpu.A1 + 128 * pair;
        for (u32 r = 0; r < 8; ++r) {
            writeCell(first + 4 * r, tile, attribute);
            writeCell(first + 64 + 4 * (8 + r), tile, attribute);
        }
    }
}

// Draws entry D1 of picture list D0 with its corner at cell A1. D2 is added to the palette numbers
// and D3 controls mirroring. The data runs column by column, and positions wrap at 64 rows and 64
// columns within the layer.
void drawTilePicture() {
    const BoardAddress table = presentationData(kPictureTableOffset);
    const BoardAddress entries = table + read16(table + 2 * lowWord(gCpu.D0));
    const BoardAddress picture = read32(entries + 8 * lowByte(gCpu.D1) + 4);
    // Rows and columns are stored less one, so a stored 0 means one.
    const u32 rows = read16(picture + 2) + 1u, columns = read16(picture + 4) + 1u;
    const u8 palette = lowByte(gCpu.D2);
    const u16 mirror = static_cast<u16>(gCpu.D3 & 0x60);
    const BoardAddress layer = gCpu.A1 & ~0x3FFFu;
    const u32 cell = gCpu.A1 & 0x3FFF;
    // A layer is made of 0x1000-byte bands of 16 rows, with each column's 16 cells stored
    // together. A1 = 0x21048 gives layer 0x20000, row 16 + 2 = 18 and column 1.
    const u32 startRow = (cell >> 12) * 16 + (cell >> 2 & 15);
    u32 column = cell >> 6 & 63;
    if (gCpu.D3 != 0)
        column = (column + columns - 1) & 63;
    BoardAddress data = picture + 6;
    for (u32 c = 0; c < std::min(columns, 64u); ++c) {
        for (u32 r = 0; r < std::min(rows, 64u); ++r) {
            const u16 attribute = read16(data), tile = read16(data + 2);
            data += 4;
            const u32 row = (startRow + r) & 63;
            // Keeps the high byte, toggles the flip bits and adds the palette modulo 32. Attribute
            // 0x0125 with mirror 0x20 and palette 4 becomes 0x0109.
            const u16 newAttribute = static_cast<u16>((attribute & 0xFF00) | ((attribute & 0x60) ^ mirror) |
                                                      ((attribute + palette) & 31));
            writeCell(layer + (row / 16) * 0x1000 + column * 64 + (row % 16) * 4,
                      static_cast<u16>(tile + 0x6C00), newAttribute);
        }
        column = (gCpu.D3 != 0 ? column - 1 : column + 1) & 63;
    }
}

// The list number in D0 is read before writeScreens reuses D0 for the map numbers. A layer takes
// 4, 16 or 64 maps, depending on the writer.
void writeLayer1ScreensA() {
    writeScreens(kLayer1ScreenListsOffset + 4 * lowByte(gCpu.D0), 4, 0x20000, &writeBlockScreen);
}
void writeLayer1ScreensB() {
    writeScreens(kLayer1ScreenListsOffset + 4 * lowByte(gCpu.D0), 4, 0x30000, &writeBlockScreen);
}
void writeLayer2ScreensA() {
    writeScreens(kLayer2ScreenListsOffset + 16 * lowByte(gCpu.D0), 16, 0x24000, &writeTileScreenText);
}
void writeLayer2ScreensB() {
    writeScreens(kLayer2ScreenListsOffset + 16 * lowByte(gCpu.D0), 16, 0x34000, &writeTileScreenText);
}
// Layer 3 has a single list, so D0 on entry does not matter.
void writeLayer3ScreensA() {
    writeScreens(kLayer3ScreenListOffset, 64, 0x28000, &writeTileScreenSmall);
}
void writeLayer3ScreensB() {
    writeScreens(kLayer3ScreenListOffset, 64, 0x38000, &writeTileScreenSmall);
}

void drawPortrait8() {
    const u32 firstPalette = lowByte(gCpu.D2);
    setLowByte(gCpu.D1, byteAt(WorkRamGlobals::kPortraitPicture));
    // Bit 0 of the caller's D3 asks for mirroring and is turned into the flip bit that
    // drawTilePicture expects.
    gCpu.D3 = (gCpu.D3 & 1) != 0 ? 0x20 : 0;
    drawTilePicture();
    // The registers change meaning between the calls: drawing takes the list in D0 and the picture
    // in D1, while the palette load takes the picture in D0 and the first palette in D1.
    setLowByte(gCpu.D0, byteAt(WorkRamGlobals::kPortraitPicture));
    setLowByte(gCpu.D1, firstPalette);
    loadPicturePalettes8();
}
void drawPortrait4() {
    const u32 firstPalette = lowByte(gCpu.D2);
    // The system option moves on to a later picture list; the colours still depend on the picture
    // number alone.
    setLowWord(gCpu.D0, lowWord(gCpu.D0) + byteAt(WorkRamGlobals::kSystemOption));
    setLowByte(gCpu.D1, byteAt(WorkRamGlobals::kPortraitPicture));
    gCpu.D3 = (gCpu.D3 & 1) != 0 ? 0x20 : 0;
    drawTilePicture();
    setLowByte(gCpu.D0, byteAt(WorkRamGlobals::kPortraitPicture));
    setLowByte(gCpu.D1, firstPalette);
    loadPicturePalettes4();
}

// Gives the four objects in address order, lowest in A4 and highest in A1, whatever order the pool
// hands them out in. The result of each take is not examined, so four slots must be known to be
// free beforehand.
void takeFourEffectObjectsSorted() {
    std::array<BoardAddress, 4> taken{};
    for (BoardAddress& a : taken) {
        takeEffectObject();
        a = gCpu.A4;
    }
    std::sort(taken.begin(), taken.end());
    gCpu.A4 = taken[0];
    gCpu.A3 = taken[1];
    gCpu.A2 = taken[2];
    gCpu.A1 = taken[3];
}

void spawnEffectObjectsFromTable() {
    const u32 count = lowByte(gCpu.D7);
    // Checked up front so that a group appears whole or not at all.
    if (!effectSlotsFree(count))
        return;
    BoardAddress entry = presentationData(kEffectSpawnTableOffset) + 4 * lowWord(gCpu.D0);
    for (u32 i = 0; i < count; ++i, entry += 4) {
        const u16 typeWord = read16(entry);
        // The type is in the low byte here and the subtype in the high one, the reverse of the
        // stage scene list: 0x0312 is type 0x12, subtype 3.
        if (!startEffectObject(static_cast<u8>(typeWord), static_cast<u8>(typeWord >> 8)))
            return;
        write8(gCpu.A4 + EffectField::kSpawnParameter, static_cast<u8>(read16(entry + 2) >> 8));
    }
}

void blackFirstFrameSetA() {
    blackFirstFrame(kSlot1);
}
void blackFirstFrameSetB() {
    blackFirstFrame(kSlot2);
}

// Leaves on the call that brings the counter to 0, so a counter of 3 lasts three calls. It must be
// loaded first, since counting down from 0 wraps to 255. The new sub mode is acted on at the next
// runAttractPresentation; the current frame still finishes normally.
void countDownToLeave() {
    addToByte(wramAddress(WorkRamGlobals::kSlot1Counters), -1);
    if (byteAt(WorkRamGlobals::kSlot1Counters) != 0)
        return;
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    setWordAt(WorkRamGlobals::kTitleHold, 0);
}

} // namespace board
