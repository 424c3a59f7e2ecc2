/*
 * Drives two effect types drawn on stage layers. Type 45 places a prop from a table record and
 * animates it, once or with pauses between repeats, for as long as some player record is in state
 * 0x0E02. Type 47 is a leaper that takes its look from an owner and passes through four
 * sub-states: place, launch, fly and land. Both go through routine tables whose third row just
 * advances, so an object spends one more run there before its slot is released. The leaper's steps
 * rely on runEffectType47 having loaded the owner into A4 first.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using PF = PlayerField;
using D = CharacterEffectsData;

// --- type 45: props on a stage layer ---

constexpr u32 kPropAnimation = 0x31; // byte: the record's animation
constexpr u32 kRepeatDelay = 0x3A;   // byte (subtype 1)
constexpr u32 kDelayLeft = 0x3B;     // byte (subtype 1): hidden while not negative
constexpr u32 kPropNumber = 0x3C;    // byte: row of stageLayerPropRecords
constexpr u32 kPropCount = 6;

bool someRecordInState0E02() {
    // The answer arrives in D0 as 1 for none, so 0 means that at least one record matches.
    noRecordInState0E02();
    return gCpu.D0 == 0;
}
void startPropAnimation() {
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), self8(kPropAnimation));
}

void runPropOnce() {
    // Checked on each run, so this prop can vanish in mid-animation, whereas the repeating one
    // checks between repeats.
    if (!someRecordInState0E02())
        return setRoutine(4);
    animateInPlace();
}
void runRepeatingProp() {
    // Once the delay has run out it stays negative rather than wrapping back into a pause.
    if (static_cast<s8>(self8(kDelayLeft)) >= 0) {
        // A delay of 2 hides the prop for two runs and shows it on the third; a delay of 0 shows
        // it at once.
        setSelf8(kDelayLeft, self8(kDelayLeft) - 1);
        if (static_cast<s8>(self8(kDelayLeft)) >= 0)
            return;
    }
    if (self8(E::kAnimationEnded) == 0)
        return animateInPlace();
    if (!someRecordInState0E02())
        return setRoutine(4);
    // The delay is reloaded and the animation restarted together, so the next showing begins from
    // its first frame after the pause.
    setSelf8(kDelayLeft, self8(kRepeatDelay));
    startPropAnimation();
}
void startProp() {
    const u8 n = self8(kPropNumber);
    // A number past the six records would read beyond the table, so it is reported and the object
    // is released before anything is set up.
    if (n >= kPropCount) {
        failProgramInvariant("stage-layer prop past stageLayerPropRecords", n);
        return releaseEffectObject();
    }
    advanceRoutine();
    setSelf16(E::kSpriteAttributeOr, 0xE000);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    // Records are 16 bytes, of which the first 12 are read: X, Y, priority, facing, animation,
    // coordinate frame, palette word, repeat delay and first delay.
    const BoardAddress record = effectsData(D::kStageLayerPropRecords + 16u * n);
    setSelf32(E::kPosX, static_cast<u32>(read16(record)) << 16);
    setSelf32(E::kPosY, static_cast<u32>(read16(record + 2)) << 16);
    setSelf8(E::kDisplayPriority, read8(record + 4));
    setSelf8(E::kFacing, read8(record + 5));
    setSelf8(kPropAnimation, read8(record + 6));
    setSelf8(E::kCoordinateFrame, read8(record + 7));
    setSelf16(E::kPaletteMode, read16(record + 8));
    setSelf8(kRepeatDelay, read8(record + 10));
    setSelf8(kDelayLeft, read8(record + 11));
    startPropAnimation();
}
constexpr Routine kPropOnceRows[] = {&startProp, &runPropOnce, &advanceRoutine, &releaseEffectObject};
constexpr Routine kRepeatingPropRows[] = {&startProp, &runRepeatingProp, &advanceRoutine,
                                          &releaseEffectObject};
constexpr RoutineTable kPropOnceTable{kPropOnceRows, "effect type 45 subtype 0"};
constexpr RoutineTable kRepeatingPropTable{kRepeatingPropRows, "effect type 45 subtype 1"};
void runPropOfSubtype0() {
    kPropOnceTable.jump(self8(E::kRoutine));
}
void runPropOfSubtype1() {
    kRepeatingPropTable.jump(self8(E::kRoutine));
}
constexpr Routine kPropSubtypes[] = {&runPropOfSubtype0, &runPropOfSubtype1};
constexpr RoutineTable kPropSubtypeTable{kPropSubtypes, "effect type 45 subtypes"};

// --- type 47: the leaper on the middle stage layer ---

constexpr u32 kCountA = 0x3A; // bytes: the phase countdowns
constexpr u32 kCountB = 0x3B;
constexpr u32 kSide = 0x3C; // byte: the owner's sideIndex, which picks the path
constexpr u32 kAttributeHigh = 0x19;
constexpr u8 kMiddleLayer = 8;

bool onSide1() {
    return self8(kSide) != 0;
}
void takeOwnerPalette(u8 numberStep) {
    // Copies from the owner each time, so the steps do not add up: the number is the owner's plus
    // 3 after set-up and the owner's plus 2 after the flight.
    setSelf16(E::kPaletteMode, read16(gCpu.A4 + E::kPaletteMode));
    setSelf8(E::kPaletteMode, self8(E::kPaletteMode) - 1);
    setSelf8(E::kPaletteNumber, self8(E::kPaletteNumber) + numberStep);
}
void moveLeaper() {
    // The position moves by the old velocity before the acceleration is added, so the first move
    // uses the launch speed unchanged.
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kVelX, self32(E::kVelX) + self32(E::kAccelX));
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
}
void leaperPlace() {
    setSelf32(E::kPosX, (onSide1() ? 0x2E0u : 0x220u) << 16);
    setSelf32(E::kPosY, 0x100u << 16);
    setSelf8(E::kObjectSubtype, 3);
    nextSubState();
}
void leaperLaunch() {
    // The two sides are mirror images: half a pixel a frame one way, with an acceleration of 0.125
    // the other way that stops it after four moves and then reverses it.
    setSelf32(E::kVelX, onSide1() ? 0xFFFF8000u : 0x8000u);
    setSelf32(E::kAccelX, onSide1() ? 0x2000u : 0xFFFFE000u);
    setSelf32(E::kVelY, 0xFFFB4000u); // -4.75
    setSelf32(E::kAccelY, 0x3000u);   // 0.1875
    setSelf8(kCountB, 0x7F);
    setSelf8(kCountA, 0x22);
    nextSubState();
}
void leaperFly() {
    moveLeaper();
    // Two countdowns run in turn. With 0x22 in the first, 34 calls return here; the second then
    // needs 128 more to pass below zero from 0x7F, so the flight ends on call 162. The leaper
    // moves on each of them.
    const s8 a = static_cast<s8>(self8(kCountA) - 1);
    if (a >= 0)
        return setSelf8(kCountA, static_cast<u8>(a));
    setSelf8(kCountA, 0);
    setSelf8(kAttributeHigh, 0xE0);
    setSelf8(kCountB, self8(kCountB) - 1);
    if (static_cast<s8>(self8(kCountB)) >= 0)
        return;
    // Re-enters at a new place for the landing, starting from rest with a slow fall and an inward
    // pull. The velocities must be cleared or the flight's speed would carry over.
    setSelf8(kCountB, 0x70);
    setSelf32(E::kPosY, 0x90u << 16);
    setSelf32(E::kVelX, 0);
    setSelf32(E::kVelY, 0);
    setSelf32(E::kAccelY, 0xC00);
    if (onSide1()) {
        setSelf32(E::kPosX, 0x340u << 16);
        setSelf32(E::kAccelX, 0xFFFFC000u);
    } else {
        setSelf32(E::kPosX, 0x170u << 16);
        setSelf32(E::kAccelX, 0x4000u);
        setSelf8(E::kFacing, self8(E::kFacing) ^ 1);
    }
    takeOwnerPalette(2);
    setSelf8(kAttributeHigh, 0x60);
    startEffectAnimation(effectsData(D::kLeaperAnimations), 0x67);
    nextSubState();
}
void leaperLand() {
    moveLeaper();
    setSelf8(kCountB, self8(kCountB) - 1);
    // From 0x70 the countdown turns negative on the 113th call, which moves the object on towards
    // release.
    if (static_cast<s8>(self8(kCountB)) < 0)
        advanceRoutine();
}
constexpr Routine kLeaperSteps[] = {&leaperPlace, &leaperLaunch, &leaperFly, &leaperLand};
constexpr RoutineTable kLeaperStepTable{kLeaperSteps, "effect type 47 sub-states"};
void runStageLeaper() {
    kLeaperStepTable.jump(self8(E::kSubState));
    displayEffectIfOnScreen();
}
void startStageLeaper() {
    // The owner is written as well as read: its palette effect is changed at the moment the leaper
    // is set up.
    const BoardAddress owner = gCpu.A4;
    advanceRoutine();
    write8(owner + PF::kPaletteEffect, 0x52);
    setSelf8(E::kDisplayPriority, 6);
    setSelf8(kSide, read8(owner + PF::kSideIndex));
    takeOwnerPalette(3);
    setSelf32(E::kSpriteAttributeOr, read32(owner + E::kSpriteAttributeOr));
    setSelf8(kAttributeHigh, 0x60);
    setSelf8(E::kCoordinateFrame, kMiddleLayer);
    setSelf8(E::kStageYFlag, read8(owner + E::kStageYFlag));
    setSelf16(E::kRowIndex, read16(owner + E::kRowIndex));
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    startEffectAnimation(effectsData(D::kLeaperAnimations), 0x50);
}
constexpr Routine kStageLeaperRows[] = {&startStageLeaper, &runStageLeaper, &advanceRoutine,
                                        &releaseEffectObject};
constexpr RoutineTable kStageLeaperTable{kStageLeaperRows, "effect type 47"};

} // namespace

void runEffectType45() {
    kPropSubtypeTable.jump(2 * self8(E::kObjectSubtype));
}
void runEffectType47() {
    // Loads A4 for the routines below, which read the owner's palette and attributes through it.
    loadEffectOwner();
    kStageLeaperTable.jump(self8(E::kRoutine));
}

// Compares the routine field of the four player records as a whole word, so both of its bytes have
// to match. The result goes to D0 and the result flag, 1 when no record matches.
void noRecordInState0E02() {
    bool none = true;
    for (s32 n = 0; n < 4; ++n)
        none = none &&
               read16(workRamGlobal(WorkRamGlobals::kPlayerRecordBase + 0x400 * n) + PF::kRoutine) != 0x0E02;
    gCpu.D0 = none ? 1 : 0;
    gCpu.flagResult = gCpu.D0;
    gCpu.flagCarry = 0;
}

} // namespace board
