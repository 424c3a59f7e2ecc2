/*
 * Runs three kinds of short-lived effect objects and spawns one of them. Each kind is a small
 * state machine: the object's routine number selects a row of a RoutineTable, the first row sets
 * up picture and attributes, the middle rows animate, and the last releases the object. Types 31
 * and 37 work with their owner in gCpu.A4, so their entry functions load it before the jump. A
 * spawned type 29 gets what it needs from the player at spawn time and does not read it again.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using OneF = EffectField;
using TraceF = ProjectileTraceField;

constexpr u32 kPuffRise = 0x40000; // 4.0 a frame
constexpr u8 kPuffAnimation = 0x23;
constexpr u8 kTraceFirstAnimation = 0x0C;
constexpr u8 kTraceSecondAnimation = 0x11;
constexpr u8 kTraceFirstStage = 32;

// The step works through the shared registers, so A6 is put back for the code that runs after it.
void stepLongAnimation() {
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
}

// --- type 29: a puff that rises beside its spawner ---

void startRisingPuff() {
    setRoutine(2);
    setSelf16(OneF::kPaletteMode, 0);
    setSelf8(OneF::kShowDuringOverride, 1);
    setSelf16(OneF::kSpriteAttributeOr2, 0x6000);
    setSelf32(OneF::kVelY, kPuffRise);
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), kPuffAnimation);
}
// The last frame is still shown on the pass that notices the end.
void runOnceThenEnd() {
    // Tested before the step, so an end flag raised by this pass's step is acted on one pass
    // later.
    if (self8(OneF::kAnimationEnded) != 0)
        advanceRoutine();
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void runRisingPuff() {
    // Adding 0x40000 raises the upper 16 bits by 4 and leaves the lower 16, the fraction, alone.
    setSelf32(OneF::kPosY, self32(OneF::kPosY) + self32(OneF::kVelY));
    runOnceThenEnd();
}
// Routine numbers go up in twos: 0, 2, 4 and 6 select these four rows in order.
constexpr Routine kRisingPuffRows[] = {&startRisingPuff, &runRisingPuff, &releaseEffectObject,
                                       &releaseEffectObject};
constexpr RoutineTable kRisingPuffTable{kRisingPuffRows, "effect type 29"};

// --- type 31: an animation over a large object (the length gauges' shrink) ---

void startLargeObjectEffect() {
    const BoardAddress owner = gCpu.A4;
    setRoutine(2);
    setSelf8(OneF::kDisplayPriority, 0);
    setSelf16(OneF::kPaletteMode, read16(owner + OneF::kPaletteMode));
    setSelf8(OneF::kPaletteNumber, 1);
    setSelf8(OneF::kCoordinateFrame, read8(owner + OneF::kCoordinateFrame));
    setSelf8(OneF::kStageYFlag, read8(owner + OneF::kStageYFlag));
    setSelf32(OneF::kSpriteAttributeOr, read32(owner + OneF::kSpriteAttributeOr));
    setSelf16(OneF::kWord26, read16(owner + OneF::kWord26));
    setSelf16(OneF::kSpriteAttributeOr2, 0x6000);
    startEffectAnimation(effectsData(EffectsData::kLargeObjectEffectAnimations), 0);
    displayEffectIfOnScreen();
}
constexpr Routine kLargeObjectEffectRows[] = {&startLargeObjectEffect, &runOnceThenEnd, &releaseEffectObject,
                                              &releaseEffectObject};
constexpr RoutineTable kLargeObjectEffectTable{kLargeObjectEffectRows, "effect type 31"};

// --- type 37: two animations a projectile leaves behind, held in its owner's hit stop ---

bool traceHeld() {
    // Needs the owner in A4. Either hold stops countdown, movement and animation together, while
    // the callers go on drawing.
    return read8(workRamGlobal(WorkRamGlobals::kActionFreeze)) != 0 ||
           read8(gCpu.A4 + PlayerField::kHitStopTimer) != 0;
}
// startTrace leaves both velocities alone, so they must be in the object before its first pass.
void moveTrace() {
    setSelf32(OneF::kPosX, self32(OneF::kPosX) + self32(OneF::kVelX));
    setSelf32(OneF::kPosY, self32(OneF::kPosY) + self32(OneF::kVelY));
}
void runTraceFirstStage() {
    if (!traceHeld()) {
        const u8 left = static_cast<u8>(self8(TraceF::kFirstStageLeft) - 1);
        setSelf8(TraceF::kFirstStageLeft, left);
        if (left == 0) {
            // The second animation starts here and is already stepped once below, so no pass is
            // lost between the stages.
            advanceRoutine();
            startEffectAnimation(effectsData(EffectsData::kProjectileEffectAnimations),
                                 kTraceSecondAnimation);
        }
        moveTrace();
        stepLongAnimation();
    }
    displayEffectIfOnScreen();
}
void startTrace() {
    setRoutine(2);
    setSelf8(TraceF::kFirstStageLeft, kTraceFirstStage);
    setSelf8(OneF::kShowDuringOverride, 1);
    startEffectAnimation(effectsData(EffectsData::kProjectileEffectAnimations), kTraceFirstAnimation);
    // Counts, moves and draws in the start pass too: unheld, 32 becomes 31 here and the 32nd pass
    // reaches 0.
    runTraceFirstStage();
}
void runTraceSecondStage() {
    if (!traceHeld()) {
        stepLongAnimation();
        moveTrace();
        // Tested after the step, unlike runOnceThenEnd, so the end is noticed in the pass that
        // reaches it; that pass still draws.
        if (self8(OneF::kAnimationEnded) != 0)
            advanceRoutine();
    }
    displayEffectIfOnScreen();
}
constexpr Routine kTraceRows[] = {&startTrace, &runTraceFirstStage, &runTraceSecondStage,
                                  &releaseEffectObject};
constexpr RoutineTable kTraceTable{kTraceRows, "effect type 37"};

} // namespace

void runEffectType29() {
    kRisingPuffTable.jump(self8(OneF::kRoutine));
}
void runEffectType31() {
    loadEffectOwner();
    kLargeObjectEffectTable.jump(self8(OneF::kRoutine));
}
void runEffectType37() {
    loadEffectOwner();
    kTraceTable.jump(self8(OneF::kRoutine));
}

void spawnEffect29() {
    const BoardAddress player = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = player;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 29, 0);
    write8(e + OneF::kCoordinateFrame, read8(player + OneF::kCoordinateFrame));
    write16(e + OneF::kSpriteAttributeOr, read16(player + OneF::kSpriteAttributeOr));
    write8(e + OneF::kDisplayPriority, read8(player + OneF::kDisplayPriority));
    const u8 facing = read8(player + OneF::kFacing);
    // The distance is 92 to 107. With a random low nibble of 5 it is 97, so a player at x 200 gets
    // the effect at 103 when facing is 0 and at 297 otherwise.
    const s16 ahead = static_cast<s16>(0x5C + (randomByte() & 0x0F));
    write16(e + OneF::kX, static_cast<u16>(read16(player + OneF::kX) + (facing == 0 ? -ahead : ahead)));
    write16(e + OneF::kY, static_cast<u16>(read16(player + OneF::kY) + (randomByte() & 0x0F)));
    write8(e + OneF::kFacing, facing);
    gCpu.A4 = e;
    gCpu.A6 = player;
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

} // namespace board
