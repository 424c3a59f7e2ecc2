// Type 79, the scene elements: the frame, the stills, the camera pans, the layer-2 cycler and
// reset, and the palette whiteout. The movers, followers and spark emitters are in
// scene_element_movers.cpp.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_data.h"
#include "game/program/effects/scene_elements_local.h"
#include "game/program/flow/services/animation_steps.h"

namespace board {

using namespace effects;

namespace effects::element {

void swingVelocityY() {
    const s32 v = static_cast<s32>(self32(Cast::kVelY) + self32(Cast::kAccelY));
    setSelf32(Cast::kVelY, static_cast<u32>(v));
    const s32 limit = static_cast<s32>(self32(Cast::kSwingLimitY));
    const bool down = static_cast<s8>(self8(Cast::kAccelY + 3)) < 0;
    if (down ? v > limit : v < limit)
        return;
    setSelf32(Cast::kVelY, static_cast<u32>(limit));
    setSelf32(Cast::kAccelY, 0u - self32(Cast::kAccelY));
    setSelf32(Cast::kSwingLimitY, 0u - static_cast<u32>(limit));
}

} // namespace effects::element

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_elements {
namespace {

using namespace effects::element;
using D = SceneCastData;

constexpr u32 kPairIndex = Cast::kStepTimer; // subtype 5: byte offset of the pair shown, by 4
constexpr u32 kCyclerPairs = Cast::kVelX;    // subtype 5: six (x, y) word pairs from here
constexpr u32 kCyclerPeriod = Cast::kActorSlot;
constexpr u32 kPairsEnd = 0x18;
constexpr s32 kLayer2Latched = 0x4E; // layer 2's x as latched for the hardware

BoardAddress layerBlock(s32 block) {
    return wramAddress(block);
}
void startFrom(BoardAddress table, u16 attribute) {
    setSelf16(Cast::kSpriteAttributeOr2, attribute);
    castStartAnimation(table, self8(Cast::kFirstParameter));
}
void limitFromVelocityY() {
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
}
void fall() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
}

// ---- Stills (4, 14, 18).
void startStillA() {
    startFrom(sceneData(SceneData::kSceneStillAnimationsA), 0x2000);
}
void startStillB() {
    startFrom(sceneData(SceneData::kSceneStillAnimationsB), 0x6000);
}
void startStageStill() {
    const BoardAddress stages = sceneData(SceneData::kStageSceneAnimationTable);
    startFrom(stages + read16(stages), 0x6000);
}
void runStill() {
    if (!castEndReached())
        show();
}

// ---- Pans (1, 2, 19).
void latchLayer3() {
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock12);
    write16(block + ScrollLayerField::kShownX, wordAt(WorkRamGlobals::kLayer3X));
    write16(block + ScrollLayerField::kShownY, wordAt(WorkRamGlobals::kLayer3Y));
    write16(block + ScrollLayerField::kScrollX, 0);
    write16(block + ScrollLayerField::kScrollY, 0);
}
void startLayer3Pan() {
    loadRecordVelocities();
    limitFromVelocityY();
    latchLayer3();
    setSelf16(Cast::kPosX, 0);
    setSelf16(Cast::kPosY, 0);
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
void panLayer3X() {
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock12);
    write32(block + ScrollLayerField::kScrollX,
            read32(block + ScrollLayerField::kScrollX) + self32(Cast::kVelX));
    setWordAt(WorkRamGlobals::kLayer3X, read16(block + ScrollLayerField::kShownX));
}
void runLayer3Pan() {
    if (castEndReached())
        return;
    fall();
    panLayer3X();
    swingVelocityY();
    castStep();
    show();
}
void startTwoLayerPan() {
    startLayer3Pan();
    setSelf8(Cast::kCoordinateFrame, 8);
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock8);
    write16(block + ScrollLayerField::kShownX, wordAt(WorkRamGlobals::kLayer2X));
    write16(block + ScrollLayerField::kShownY, wordAt(WorkRamGlobals::kLayer2Y));
    write16(block + ScrollLayerField::kScrollX, 0);
    write16(block + ScrollLayerField::kScrollY, 0);
}
void runTwoLayerPan() {
    if (castEndReached())
        return;
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock8);
    write32(block + ScrollLayerField::kScrollY,
            read32(block + ScrollLayerField::kScrollY) - self32(Cast::kVelY));
    setWordAt(WorkRamGlobals::kLayer2Y, read16(block + ScrollLayerField::kShownY));
    panLayer3X();
    swingVelocityY();
    castStep();
    show();
}
void startLayer1Pan() {
    loadRecordVelocities();
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
void panLayer1() {
    fall();
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock4);
    write32(block + ScrollLayerField::kScrollY,
            read32(block + ScrollLayerField::kScrollY) + self32(Cast::kVelX));
    setWordAt(WorkRamGlobals::kLayer1Y, read16(block + ScrollLayerField::kShownY));
}
void runLayer1Pan() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) != 0 || castPhaseReached(Cast::kCuePhase1)) {
        if (self8(Cast::kSubState) == 0)
            nextSubState();
        panLayer1();
    }
    show();
}

// ---- Subtype 5: layer 2 steps through six positions, one every +0x7F frames.
void startCycler() {
    setSelf8(kPairIndex, 0);
    setSelf8(Cast::kCountdown, self8(kCyclerPeriod) - 1u);
    // Each record word gives a pair: x its high byte times 16, y its low byte times 16; the words at
    // +0x42 and +0x46 are read before the pairs overwrite them.
    const u16 words[6] = {self16(Cast::kX),       self16(Cast::kY),         self16(Cast::kTargetX),
                          self16(Cast::kTargetY), self16(Cast::kVelXWhole), self16(Cast::kVelYWhole)};
    for (u32 n = 0; n < 6; ++n) {
        setSelf16(kCyclerPairs + 4 * n, static_cast<u16>((words[n] >> 8) * 16));
        setSelf16(kCyclerPairs + 4 * n + 2, static_cast<u16>((words[n] & 0xFF) * 16));
    }
}
void runCycler() {
    if (castEndReached())
        return;
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    if (static_cast<s8>(self8(Cast::kCountdown)) >= 0)
        return;
    setSelf8(Cast::kCountdown, self8(kCyclerPeriod) - 1u);
    const u8 next = static_cast<u8>(self8(kPairIndex) + 4);
    setSelf8(kPairIndex, next >= kPairsEnd ? 0 : next);
    setWordAt(WorkRamGlobals::kLayer2X, self16(kCyclerPairs + self8(kPairIndex)));
    setWordAt(WorkRamGlobals::kLayer2Y, self16(kCyclerPairs + self8(kPairIndex) + 2));
}

// ---- Subtype 13: every palette white but three kept at full brightness; once.
void runWhiteout() {
    setRoutine(self8(Cast::kRoutine) + 2u);
    const BoardAddress buffer = longAt(WorkRamGlobals::kPaletteSetFront);
    const BoardAddress keep = sceneCastData(D::kWhiteoutKeepPalettes);
    for (u32 p = 0; p < 128; ++p) {
        const BoardAddress palette = buffer + 32 * p;
        const u32 kept = p == 29 ? 0 : p == 30 ? 2 : p == 31 ? 3 : 4;
        for (u32 c = 0; c < 16; ++c)
            write16(palette + 2 * c, kept < 4 ? read16(keep + 32 * kept + 2 * c) | 0xF000 : 0xFFFF);
    }
}

// ---- Subtype 15: a title that rises and pulls the scene's layer word along.
void startRisingTitle() {
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf32(Cast::kPosX, 0xC0u << 16);
    setSelf32(Cast::kPosY, 0x20u << 16);
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
void runRisingTitle() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) == 0) {
        setSelf16(Cast::kY, self16(Cast::kY) + 6u);
        if (selfS16(Cast::kY) >= 0x80)
            nextSubState();
        else
            setWordAt(WorkRamGlobals::kSceneScrollStep, wordAt(WorkRamGlobals::kSceneScrollStep) - 4u);
    }
    show();
}

// ---- Subtype 24: layer 2 back to 0x200, only under the option byte.
void startLayer2Reset() {
    if (byteAt(WorkRamGlobals::kSystemOption) == 0)
        setRoutine(4);
}
void runLayer2Reset() {
    if (self8(Cast::kRoutine) != 2)
        return;
    write16(layerBlock(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 0x200);
    setWordAt(WorkRamGlobals::kLayer2X, 0x200);
    setWordAt(kLayer2Latched, 0x200);
    setRoutine(4);
}

// Programs not written yet: they still end with their scene.
void unwrittenRun() {
    castEndReached();
}

struct Element {
    Routine start;
    Routine run;
};
constexpr Element kElements[] = {
    {&startAttackEmitter, &runAttackEmitter}, // 0
    {&startLayer3Pan, &runLayer3Pan},         // 1
    {&startTwoLayerPan, &runTwoLayerPan},     // 2
    {nullptr, &unwrittenRun},                 // 3: the picture fade from white
    {&startStillA, &runStill},                // 4
    {&startCycler, &runCycler},               // 5
    {&startGlider, &runGlider},               // 6
    {&startHoverer, &runHoverer},             // 7
    {&startRingEmitter, &runRingEmitter},     // 8
    {&startSparkLine, &runSparkLine},         // 9
    {nullptr, &unwrittenRun},                 // 10: the walking figure's sequence
    {nullptr, &runRingBurst},                 // 11
    {&startVibrator, &runVibrator},           // 12
    {nullptr, &runWhiteout},                  // 13
    {&startStillB, &runStill},                // 14
    {&startRisingTitle, &runRisingTitle},     // 15
    {nullptr, &unwrittenRun},                 // 16: the second player's floating figure
    {&startBlinkingSign, &runBlinkingSign},   // 17
    {&startStageStill, &runStill},            // 18
    {&startLayer1Pan, &runLayer1Pan},         // 19
    {&startFollower, &runFollower},           // 20
    {&startDropper, &runDropper},             // 21
    {&startFallingPiece, &runFallingPiece},   // 22
    {nullptr, &unwrittenRun},                 // 23: the copy of the second player's figure
    {&startLayer2Reset, &runLayer2Reset},     // 24
};
constexpr u32 kElementCount = sizeof kElements / sizeof kElements[0];

template <u32 n> void startRow() {
    if (kElements[n].start != nullptr)
        kElements[n].start();
    kElements[n].run();
}
template <u32 n> void runRow() {
    kElements[n].run();
}
constexpr Routine kStartRows[] = {&startRow<0>,  &startRow<1>,  &startRow<2>,  &startRow<3>,  &startRow<4>,
                                  &startRow<5>,  &startRow<6>,  &startRow<7>,  &startRow<8>,  &startRow<9>,
                                  &startRow<10>, &startRow<11>, &startRow<12>, &startRow<13>, &startRow<14>,
                                  &startRow<15>, &startRow<16>, &startRow<17>, &startRow<18>, &startRow<19>,
                                  &startRow<20>, &startRow<21>, &startRow<22>, &startRow<23>, &startRow<24>};
constexpr RoutineTable kStartTable{kStartRows, "effect type 79 subtypes"};
constexpr Routine kRunRows[] = {&runRow<0>,  &runRow<1>,  &runRow<2>,  &runRow<3>,  &runRow<4>,
                                &runRow<5>,  &runRow<6>,  &runRow<7>,  &runRow<8>,  &runRow<9>,
                                &runRow<10>, &runRow<11>, &runRow<12>, &runRow<13>, &runRow<14>,
                                &runRow<15>, &runRow<16>, &runRow<17>, &runRow<18>, &runRow<19>,
                                &runRow<20>, &runRow<21>, &runRow<22>, &runRow<23>, &runRow<24>};
constexpr RoutineTable kRunTable{kRunRows, "effect type 79 subtypes"};
static_assert(sizeof kStartRows / sizeof kStartRows[0] == kElementCount);

void start() {
    if (castStartReached())
        kStartTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    kRunTable.jump(2 * self8(Cast::kObjectSubtype));
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 79 states"};

} // namespace
} // namespace scene_elements

void runEffectType79() {
    scene_elements::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
