/*
 * Moves the stage's three scroll layers once a frame. updateStage first works out the shake
 * offset, then merges the players' camera-hold bytes, runs each layer's routine for the current
 * stage, and finally sets the layer-enable and priority words. The layer routines work on a block
 * addressed by A6 and end by latching its position into the scroll registers. The stage number is
 * twice the stage's index, so it must be even and below 0x40; for any other value updateStage
 * stops before the shake and the layers.
 */
#include "game/program/effects/stage_layers.h"

#include "game/program/base/player_fields.h"
#include "game/program/effects/stage_local.h"

namespace board {

using namespace stage;

namespace {

// stageLayerEnables by stage: the word ORed into A5+0x32 above its bit 3, the priority word.
struct LayerEnables {
    u16 layers, priority;
};
constexpr LayerEnables kA{0x2D00, 0x4621}, kB{0x3900, 0x6421}, kC{0x1B00, 0x2461}, kD{0x1E00, 0x4261},
    kE{0x1E00, 0x4621}, kF{0x2700, 0x2641}, kG{0x3600, 0x6241};
constexpr LayerEnables kStageLayerEnables[kStageCount] = {
    kA, kB, kA, kA, kB, kC, kD, kF, kF, kC, kG, kB, kF, kC, kF, kA,
    kA, kF, kB, kF, kE, kG, kA, kA, kC, kA, kF, kC, kC, kC, kG, kG,
};
constexpr LayerEnables kOverrideEnables{0x3900, 0x1111};

// overrideLayer3Positions by knockOutKind: layer 3's registers while layerOverride is set.
constexpr u16 kOverrideLayer3Positions[12][2] = {
    {0x0000, 0x0700}, {0x0000, 0x0600}, {0x0180, 0x0600}, {0x0300, 0x0700},
    {0x0300, 0x0700}, {0x0480, 0x0700}, {0x0180, 0x0700}, {0x0000, 0x0700},
    {0x0300, 0x0600}, {0x0000, 0x0700}, {0x0000, 0x0700}, {0x0600, 0x0700},
};

// The previous position is copied after the routine has run, so the next frame's routine finds
// this frame's position there. The stage number is checked here too, because the setup functions
// can be called without updateStage.
void runLayer(const LayerShape& shape, const RoutineTable& routines) {
    const u32 caller = gCpu.A6;
    gCpu.A6 = wramAddress(shape.block);
    if (stageNumberValid())
        routines.jump(static_cast<s32>(stageNumber()));
    // The routine may have moved A6, so the block is selected again before its fields are copied.
    gCpu.A6 = wramAddress(shape.block);
    setSelf16(F::kLayerPrevX, self16(F::kLayerX));
    setSelf16(F::kLayerPrevY, self16(F::kLayerY));
    gCpu.A6 = caller;
}

// The knock-out kind comes from attack data, so it can name no pair: layer 3 then takes pair 0.
void overrideLayer3() {
    // Only the registers change; the block keeps the position its routine computed. This has to
    // follow runLayer, whose latch writes the same two registers.
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0)
        return;
    u32 kind = byteAt(WorkRamGlobals::kKnockOutKind);
    if (kind >= 12) {
        failProgramInvariant("knockOutKind past overrideLayer3Positions", kind);
        kind = 0;
    }
    setWordAt(WorkRamGlobals::kLayer3X, kOverrideLayer3Positions[kind][0]);
    setWordAt(WorkRamGlobals::kLayer3Y, kOverrideLayer3Positions[kind][1]);
}

void runShake() {
    const u8 counter = byteAt(WorkRamGlobals::kShakeCounter);
    if (counter == 0) {
        setWordAt(WorkRamGlobals::kShakeOffset, 0);
        return;
    }
    setByteAt(WorkRamGlobals::kShakeCounter, counter - 1);
    // Odd counts push the picture and even counts let it rest, with a shrinking push: 64 gives 0,
    // 63 gives 15, 62 gives 0, 61 gives 15, and counts of 3 or less give 0.
    setWordAt(WorkRamGlobals::kShakeOffset, (counter & 1) != 0 ? counter / 4 : 0);
}

void gatherCameraHold() {
    u8 hold = 0;
    for (s32 n = 0; n < 4; ++n) {
        const s32 record = WorkRamGlobals::kPlayerRecordBase + 0x400 * n;
        if (byteAt(record) != 0)
            hold |= byteAt(record + static_cast<s32>(PlayerField::kCameraHold));
    }
    setByteAt(WorkRamGlobals::kCameraHoldAll, hold);
}

// Both orders start with layer 2, because the parallax of the other two is taken from its block
// and should see this frame's position.
void updateStageLayersA() {
    setupStageLayer2();
    setupStageLayer3();
    setupStageLayer1();
}
void updateStageLayersB() {
    setupStageLayer2();
    setupStageLayer1();
    setupStageLayer3();
}

constexpr Routine kStageUpdateOrder[kStageCount] = {
    &updateStageLayersA, &updateStageLayersB, &updateStageLayersA, &updateStageLayersA, // 0-3
    &updateStageLayersA, &updateStageLayersB, &updateStageLayersB, &updateStageLayersB, // 4-7
    &updateStageLayersB, &updateStageLayersB, &updateStageLayersA, &updateStageLayersA, // 8-11
    &updateStageLayersB, &updateStageLayersB, &updateStageLayersB, &updateStageLayersA, // 12-15
    &updateStageLayersA, &updateStageLayersB, &updateStageLayersA, &updateStageLayersB, // 16-19
    &updateStageLayersB, &updateStageLayersA, &updateStageLayersA, &updateStageLayersA, // 20-23
    &updateStageLayersB, &updateStageLayersA, &updateStageLayersB, &updateStageLayersB, // 24-27
    &updateStageLayersB, &updateStageLayersB, &updateStageLayersA, &updateStageLayersA, // 28-31
};
constexpr RoutineTable kStageUpdateOrderTable{kStageUpdateOrder, "stageUpdateOrder"};

} // namespace

void stage::latchLayerScroll(const LayerShape& shape) {
    const u16 x = self16(F::kLayerX);
    const u16 y = self16(F::kLayerY);
    setSelf16(F::kShownX, x);
    setSelf16(F::kShownY, y);
    // The register offset shifts what is shown without moving the layer's own position. Sums wrap
    // through the mask: on layer 1 a y of 0 with a shake of 15 gives 497.
    setWordAt(shape.registerX, (x + self16(F::kRegisterOffsetX)) & shape.mask);
    setWordAt(shape.registerX + 2,
              (y + self16(F::kRegisterOffsetY) - wordAt(WorkRamGlobals::kShakeOffset)) & shape.mask);
}

void latchLayer1Scroll() {
    latchLayerScroll(kLayer1);
}
void latchLayer2Scroll() {
    latchLayerScroll(kLayer2);
}
void latchLayer3Scroll() {
    latchLayerScroll(kLayer3);
}

void setupStageLayer1() {
    runLayer(kLayer1, kStageLayer1Routines);
}
void setupStageLayer2() {
    runLayer(kLayer2, kStageLayer2Routines);
}
void setupStageLayer3() {
    runLayer(kLayer3, kStageLayer3Routines);
    overrideLayer3();
}

void applyStageLayerEnables() {
    if (!stageNumberValid()) {
        kStageUpdateOrderTable.jump(static_cast<s32>(stageNumber()));
        return;
    }
    const LayerEnables enables =
        byteAt(WorkRamGlobals::kLayerOverride) != 0 ? kOverrideEnables : kStageLayerEnables[stageIndex()];
    // Bits 1 to 3 of the old value survive and the rest is replaced: 0x2D0A with kB becomes
    // 0x390A.
    setWordAt(WorkRamGlobals::kLayerControlValue,
              (wordAt(WorkRamGlobals::kLayerControlValue) & 0x0E) | enables.layers);
    setWordAt(WorkRamGlobals::kPriorityWord, enables.priority);
}

void updateStage() {
    if (!stageNumberValid()) {
        kStageUpdateOrderTable.jump(static_cast<s32>(stageNumber())); // a bad call, counted
        return;
    }
    // The shake comes before the layers, since their latches subtract its offset.
    runShake();
    gatherCameraHold();
    kStageUpdateOrderTable.jump(static_cast<s32>(stageNumber()));
    applyStageLayerEnables();
}

} // namespace board
