/*
 * Walks the sixteen scene records once per call and sends each active one to the routine for its
 * type byte, with A6 pointing at the record. The type routines call back into the shared services
 * below, which start and step animations, scale parallax and choose a zone by the nearer player.
 * Arguments and results pass through the emulated registers, mainly A0, D0 to D2 and flagResult.
 * The functions in the scene namespace wrap such services for callers that use ordinary
 * parameters, and most of them put A6 back so that self fields still refer to the same object.
 */
#include "game/program/effects/scene_objects.h"

#include "game/program/base/routine_table.h"
#include "game/program/effects/scene_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_animation.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using F = SceneObjectField;

// The row number is the object's type byte, so the order is fixed by the data that creates the
// objects; emitted particles, for example, carry 0x12 and need row 18. A new type goes at the end.
constexpr Routine kSceneTypeRows[34] = {
    &runScenePropType,
    &runScenePropType,
    &runSceneParallaxType,
    &runSceneTwoPlacementType,
    &runSceneStagePaletteType,
    &runSceneTileAnimationType,
    &runSceneHalfParallaxType,
    &runScenePlayerTileType,
    &runSceneTileBlockType,
    &runSceneFarParallaxType,
    &runSceneFlyerType,
    &runSceneIdlerType,
    &runScenePaletteSequencerType,
    &runSceneSelectorPropType,
    &runScenePausingPropType,
    &runSceneFlickerType,
    &runSceneFlashPropType,
    &runSceneEmitterType,
    &runSceneParticleType,
    &runSceneRepeatingPropType,
    &runSceneWatcherType,
    &runSceneAppearingType,
    &runScenePaletteVariantType,
    &runScenePausePaletteType,
    &runSceneSwitchPaletteType,
    &runSceneCyclingPropType,
    &runSceneTileCyclerType,
    &runSceneWandererType,
    &runSceneParallaxPropType,
    &runSceneCrossingFlyerType,
    &runSceneFlowPaletteType,
    &runSceneOnlookerType,
    &runScenePresentationBType,
    &runScenePresentationCType,
};
// The table is entered with twice the row number, as the jump in runSceneObjects shows.
constexpr RoutineTable kSceneTypeTable{kSceneTypeRows, "SceneTypeTable"};

// k/16 of a signed long with arithmetic shifts, as each row of SceneParallaxScaleTable computes it.
template <int k> s32 scaled(s32 a) {
    // Each shift rounds down by itself, so a sum of shifts can differ from the exact fraction: k =
    // 7 with a = 15 gives 15 - 7 - 0 = 8, not 6. Merging the terms would change positions.
    // Products are formed unsigned so that a large value wraps instead of overflowing a signed
    // type.
    if constexpr (k == 0)
        return 0;
    else if constexpr (k == 1)
        return a >> 4;
    else if constexpr (k == 2)
        return a >> 3;
    else if constexpr (k == 3)
        return static_cast<s32>(3u * static_cast<u32>(a)) >> 4;
    else if constexpr (k == 4)
        return a >> 2;
    else if constexpr (k == 5)
        return static_cast<s32>(5u * static_cast<u32>(a)) >> 4;
    else if constexpr (k == 6)
        return static_cast<s32>(3u * static_cast<u32>(a)) >> 3;
    else if constexpr (k == 7)
        return a - (a >> 1) - (a >> 4);
    else if constexpr (k == 8)
        return a >> 1;
    else if constexpr (k == 9)
        return (a >> 4) + (a >> 1);
    else if constexpr (k == 10)
        return static_cast<s32>(5u * static_cast<u32>(a)) >> 3;
    else if constexpr (k == 11)
        return a - (a >> 2) - (a >> 4);
    else if constexpr (k == 12)
        return a - (a >> 2);
    else if constexpr (k == 13)
        return a - (a >> 3) - (a >> 4);
    else if constexpr (k == 14)
        return a - (a >> 3);
    else if constexpr (k == 15)
        return a - (a >> 4);
    else if constexpr (k == 16)
        return a;
    else if constexpr (k == 17)
        return a + (a >> 4);
    else if constexpr (k == 18)
        return a + (a >> 3);
    else if constexpr (k == 19)
        return a + (a >> 3) + (a >> 4);
    else
        return a + (a >> 2);
}

using scene::kParallaxCode;

// D1 is scaled in every case; bit 7 of the code exempts only D2.
template <int k> void scaleParallax() {
    gCpu.D1 = static_cast<u32>(scaled<k>(static_cast<s32>(gCpu.D1)));
    if ((self8(kParallaxCode) & 0x80) == 0)
        gCpu.D2 = static_cast<u32>(scaled<k>(static_cast<s32>(gCpu.D2)));
}

// Row k must hold scaleParallax<k>, as the code byte's low bits select the row directly.
constexpr Routine kParallaxRows[21] = {
    &scaleParallax<0>,  &scaleParallax<1>,  &scaleParallax<2>,  &scaleParallax<3>,  &scaleParallax<4>,
    &scaleParallax<5>,  &scaleParallax<6>,  &scaleParallax<7>,  &scaleParallax<8>,  &scaleParallax<9>,
    &scaleParallax<10>, &scaleParallax<11>, &scaleParallax<12>, &scaleParallax<13>, &scaleParallax<14>,
    &scaleParallax<15>, &scaleParallax<16>, &scaleParallax<17>, &scaleParallax<18>, &scaleParallax<19>,
    &scaleParallax<20>,
};
constexpr RoutineTable kParallaxScaleTable{kParallaxRows, "SceneParallaxScaleTable"};

// The stage number as an index of the per-stage tables: bad data (odd, or past stage 31) reads
// stage 0's entry and is counted.
u32 stageIndexWord() {
    // The word holds twice the stage number and so serves unchanged as a byte offset into tables
    // of words: stage 5 is 0x0A, stage 31 is 0x3E.
    const u16 stage = wordAt(WorkRamGlobals::kStageNumber);
    if (stage >= 0x40 || (stage & 1) != 0) {
        failProgramInvariant("scene objects: stage number", stage);
        return 0;
    }
    return stage;
}

using scene::offsetEntry;

} // namespace

void runSceneObjects() {
    // The count lives in work RAM, so a type routine that wrote to it would change how many slots
    // are visited.
    setByteAt(WorkRamGlobals::kObjectLoopCounter, kSceneSlotCount);
    BoardAddress record = wramAddress(kSceneObjectsBase);
    do {
        gCpu.A6 = record;
        // The active byte is read when the walk reaches the slot. A record activated during the
        // pass therefore runs in this pass if it lies further on, and in the next one if it lies
        // behind.
        if (read8(record + F::kActive) != 0) {
            gCpu.D0 = 0;
            gCpu.D7 = 0;
            kSceneTypeTable.jump(2 * static_cast<s32>(read8(record + F::kObjectType)));
        }
        // The walk goes by the local address, not by A6, so a routine may leave A6 changed.
        record += kSceneObjectSize;
        setByteAt(WorkRamGlobals::kObjectLoopCounter, byteAt(WorkRamGlobals::kObjectLoopCounter) - 1);
    } while (byteAt(WorkRamGlobals::kObjectLoopCounter) != 0);
}

void stepSceneAnimation() {
    if (!scene::frozen())
        stepAnimation();
}

// Two lookups: the stage word picks a signed offset from the table's own start, which gives the
// stage's animation index in A0, and the number in D0, cut to a byte, picks the entry there.
void startStageSceneAnimation() {
    const BoardAddress table = sceneData(SceneData::kStageSceneAnimationTable);
    gCpu.A0 = offsetEntry(table, stageIndexWord());
    gCpu.D0 &= 0xFF;
    startAnimationByIndexEntry();
}

// Compares unsigned distances; on a tie the second player counts as nearer. With the object at
// 0x200 and players at 0x2A0 and 0x1C0, the distances are 160 and 64, so d = -64 and the target is
// 8.
void pickNearerPlayerZone() {
    const u16 x = self16(F::kX);
    const u16 x1 = read16(wramAddress(WorkRamGlobals::kPlayerRecordBase) + F::kX);
    const u16 x2 = read16(wramAddress(kSecondPlayerRecord) + F::kX);
    const u16 d1 = static_cast<u16>(x1 > x ? x1 - x : x - x1);
    const u16 d2 = static_cast<u16>(x2 > x ? x2 - x : x - x2);
    const s16 d = static_cast<s16>((d1 < d2 ? x1 : x2) - x);
    const u8 target = d < -128 ? 0 : d < 0 ? 8 : d < 128 ? 16 : 24;
    const u8 shown = self8(F::kParameter);
    gCpu.flagResult = 0;
    if (target == shown)
        return;
    // Moves by one zone of 8 per call, so from 24 toward 8 it passes 16 first. The byte has to be
    // a multiple of 8, or it would never equal a target and would keep moving back and forth.
    setSelf8(F::kParameter, target > shown ? shown + 8 : shown - 8);
    gCpu.flagResult = 1;
}

// The picture holds its entry and group counts less one at +2 and +4, then four bytes per entry.
// A0 is put back at the end so the caller still has the frame.
void writeSceneTileBlockLayer3() {
    const BoardAddress frame = gCpu.A0;
    startAnimation();
    const BoardAddress picture = read32(frame + 4);
    // The mask keeps a multiple of 0x80, the distance between map rows, so the block is shifted by
    // 0 to 7 whole rows.
    const BoardAddress place = read32(wramAddress(WorkRamGlobals::kPendingLayer3Map)) +
                               ((self16(F::kCompanion0B) & 0x380u) + 0x3810u);
    const u32 entries = read16(picture + 2) + 1u;
    const u32 groups = read16(picture + 4) + 1u;
    BoardAddress source = picture + 6;
    for (u32 g = 0; g < groups; ++g) {
        for (u32 e = 0; e < entries; ++e, source += 4) {
            // Entries lie 4 bytes apart and groups 0x20, so a group has room for eight entries.
            // Group 1, entry 2 starts at +0x28 and repeats at +0xA8, +0x128 and +0x1A8.
            const BoardAddress cell = place + 0x20 * g + 4 * e;
            const u16 first = read16(source);
            const u16 second = static_cast<u16>(read16(source + 2) + 0xB00);
            for (u32 row = 0; row < 4; ++row) {
                // The source's two words change places in the map, and only the second has 0xB00
                // added.
                write16(cell + 0x80 * row, second);
                write16(cell + 0x80 * row + 2, first);
            }
        }
    }
    gCpu.A0 = frame;
}

// D1 counts eight-byte entries, so entry 3 is 24 bytes into the group; the two grouped routines
// below take that byte offset ready-made.
void startScreenAnimationEntry() {
    const BoardAddress table = sceneData(SceneData::kScreenAnimationsA);
    gCpu.A0 = offsetEntry(table, 2 * (gCpu.D0 & 0xFFFF)) + 8 * (gCpu.D1 & 0xFFFF);
    startAnimation();
}

void startGroupedAnimationA() {
    const BoardAddress table = sceneData(SceneData::kSceneStillAnimationsA);
    gCpu.A0 = offsetEntry(table, 2 * (gCpu.D0 & 0xFFFF)) + (gCpu.D1 & 0xFFFF);
    startAnimation();
}

void startGroupedAnimationB() {
    const BoardAddress table = sceneData(SceneData::kSceneStillAnimationsB);
    gCpu.A0 = offsetEntry(table, 2 * (gCpu.D0 & 0xFFFF)) + (gCpu.D1 & 0xFFFF);
    startAnimation();
}

// Bit 7 is masked off here and tested later in scaleParallax. Code 0x8C enters row 12: D1 becomes
// three quarters and D2 is kept.
void scaleSceneParallax() {
    kParallaxScaleTable.jump(2 * static_cast<s32>(self8(kParallaxCode) & 0x7F));
}

namespace scene {

// kSubState is left alone, so a type that works by sub-states begins at the one already in its
// record.
void commonStart() {
    advanceState();
    setSelf8(F::kStageYFlag, 1);
    setSelf16(F::kPaletteMode, 0);
}

// The result passes through D0, so whatever a caller had there is lost.
u8 randomByte() {
    const BoardAddress object = gCpu.A6;
    nextRandom();
    gCpu.A6 = object;
    return lowByte(gCpu.D0);
}

void startStageAnimation(u32 number) {
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = number & 0xFF;
    startStageSceneAnimation();
    gCpu.A6 = object;
}

void stepScene() {
    const BoardAddress object = gCpu.A6;
    stepSceneAnimation();
    gCpu.A6 = object;
}

void stepPlain() {
    const BoardAddress object = gCpu.A6;
    stepAnimation();
    gCpu.A6 = object;
}

void show() {
    const BoardAddress object = gCpu.A6;
    setVisibleAndQueue();
    gCpu.A6 = object;
}

// The margin goes into the low word of D6, which is not restored afterwards.
void showNear(u16 margin) {
    const BoardAddress object = gCpu.A6;
    setLowWord(gCpu.D6, margin);
    testObjectScreenRangeWide();
    gCpu.A6 = object;
}

void showInRange() {
    const BoardAddress object = gCpu.A6;
    testObjectScreenRange();
    gCpu.A6 = object;
}

// Only the low byte of the number is used, as with stage animations.
void startPaletteAnimationOf(u32 table, u32 number) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sceneData(table);
    gCpu.D0 = number & 0xFF;
    startPaletteAnimationByIndex();
    gCpu.A6 = object;
}

void stepPalette() {
    const BoardAddress object = gCpu.A6;
    stepPaletteAnimation();
    gCpu.A6 = object;
}

void startAnimationAt(BoardAddress frame) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = frame;
    startAnimation();
    gCpu.A6 = object;
}

// Unlike the wrappers above, this one does not put A6 back.
void releaseSelf() {
    releaseSceneObject();
}

} // namespace scene

} // namespace board
