/*
 * Runs effect types 25 and 33 as small state machines: the entry loads the owner into A4, then
 * kRoutine picks the set-up, run or release row. Type 25 first branches on its subtype, to an item
 * that slides a short way or to one that stays with its owner until dropped. Inside a run row with
 * several steps, kSubState picks the current one. Positions and speeds are 16.16 fixed point with
 * y growing upwards, and the routine tables are indexed by even values, two per row.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using PF = PlayerField;
using D = CharacterEffectsData;

constexpr u32 kStartX = 0x4E;    // word: type 25 subtypes 0, 1: where it set out
constexpr u32 kKeptSlot = 0x07;  // byte: type 25 subtype 2: the owner's slot at set-up
constexpr u32 kShownHold = 0x0A; // byte: type 25 subtype 2: the hold picture last started
constexpr u32 kBounces = 0x3A;   // byte: type 25 subtype 2
constexpr u32 kBlink = 0x3B;     // byte: type 25: shown on even values; type 33: drift time
constexpr u32 kFloor = 0x64;     // word
constexpr s32 kTravel = 0x20;    // pixels a travelling item goes either way before it ends
constexpr u8 kDriftFrames = 26;
constexpr u8 kBlinkFrom = 18;

// The position takes the old speed before the speed takes its acceleration. A drop at 0x10000 with
// 0xFFFFA000 therefore rises 1 pixel, then 0.625, then 0.25, and sinks from the fourth call on.
void fallWithAcceleration() {
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kVelX, self32(E::kVelX) + self32(E::kAccelX));
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
}

// --- type 25, subtypes 0 and 1: an item that travels a little way and goes ---

void runTravellingItem() {
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0) {
        setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
        // One unsigned compare covers both directions. With kStartX at 100 the base is 68: x 132
        // gives 64 and goes on, 133 gives 65 and ends, and 67 wraps to 0xFFFF and ends too.
        if (static_cast<u16>(self16(E::kX) - (self16(kStartX) - kTravel)) > 2 * kTravel)
            advanceRoutine();
    }
    stepEffectAnimation();
    // A6 is kept so that the display call works on this item whatever removeObjectIfFar leaves
    // there.
    const BoardAddress item = gCpu.A6;
    gCpu.D0 = 0;
    removeObjectIfFar();
    gCpu.A6 = item;
    displayEffectIfOnScreen();
}
void startTravellingItem() {
    advanceRoutine();
    setSelf8(E::kShowDuringOverride, 1);
    // Eight bytes a subtype: the animation table's address, the animation number at 4, a signed x
    // offset at 6. The offset is applied before kStartX is taken, so the travel is measured from
    // the shifted place.
    const BoardAddress row = effectsData(D::kItemDropTable + 8u * self8(E::kObjectSubtype));
    const bool right = self8(E::kFacing) != 0;
    const s16 dx = static_cast<s16>(read16(row + 6));
    setSelf16(E::kX, static_cast<u16>(self16(E::kX) + (right ? dx : -dx)));
    setSelf32(E::kVelX, right ? 0x10000u : 0xFFFF0000u);
    setSelf16(kStartX, self16(E::kX));
    startEffectAnimation(read32(row), read16(row + 4));
}
// Row 2 is advanceRoutine itself, which spends one call undrawn before the release row.
constexpr Routine kTravellingRows[] = {&startTravellingItem, &runTravellingItem, &advanceRoutine,
                                       &releaseEffectObject};
constexpr RoutineTable kTravellingTable{kTravellingRows, "effect type 25 subtypes 0, 1"};

// --- type 25, subtype 2: the item the owner holds, drops, and that bounces once ---

void holdItem() {
    // The owner's frame cue is both switch and index: nonzero picks the offset and picture for the
    // hold, zero lets go.
    const BoardAddress owner = gCpu.A4;
    const u8 hold = read8(owner + PF::kFrameCue);
    if (hold == 0) {
        // Dropped: it falls from where it was held.
        const bool right = read8(owner + E::kFacing) != 0;
        setSelf32(E::kVelX, right ? 0x40000u : 0xFFFC0000u);
        setSelf32(E::kAccelX, 0);
        setSelf32(E::kVelY, 0x10000);
        setSelf32(E::kAccelY, 0xFFFFA000u);
        // The floor is taken once, at the drop, so later moves of the owner do not shift where the
        // item lands.
        setSelf16(kFloor, read16(owner + PF::kFloorY));
        return nextSubState();
    }
    const BoardAddress offset = effectsData(D::kItemHoldOffsets + 4u * hold);
    const u8 facing = read8(owner + E::kFacing);
    const s16 dx = static_cast<s16>(read16(offset));
    setSelf8(E::kFacing, facing);
    // Offsets are stored for facing 0 and negated otherwise, the reverse of the travelling item's
    // rule.
    setSelf16(E::kX, static_cast<u16>(read16(owner + E::kX) + (facing != 0 ? -dx : dx)));
    setSelf16(E::kY, static_cast<u16>(read16(owner + E::kY) + read16(offset + 2)));
    // Restarting only on a change lets a picture stand while the hold lasts. Set-up leaves
    // kShownHold at 0, a value no hold reaching this line has, so the first hold starts its
    // picture.
    if (hold != self8(kShownHold)) {
        setSelf8(kShownHold, hold);
        startEffectAnimation(effectsData(D::kCarriedItemAnimations), hold);
    }
}
void fallAndBounce() {
    fallWithAcceleration();
    const s16 floor = static_cast<s16>(self16(kFloor));
    // Landing takes a falling speed as well as a height at or below the floor. Without the speed
    // test a slow rebound, still on the floor's whole pixel, could count as the second landing.
    if (static_cast<s32>(self32(E::kVelY)) >= 0 || static_cast<s16>(self16(E::kY)) > floor)
        return;
    setSelf32(E::kPosY, static_cast<u32>(static_cast<u16>(floor)) << 16);
    if (self8(kBounces) == 0) {
        // The first landing halves the speed and turns it upwards: -3 pixels a frame becomes +1.5.
        // The next landing finds kBounces set, ends the item and clears the owner's
        // kPaletteEffect.
        setSelf32(E::kVelY, static_cast<u32>(-(static_cast<s32>(self32(E::kVelY)) >> 1)));
        setSelf8(kBounces, 1);
        return;
    }
    advanceRoutine();
    write8(gCpu.A4 + PF::kPaletteEffect, 0);
}
constexpr Routine kHeldItemSteps[] = {&holdItem, &fallAndBounce};
constexpr RoutineTable kHeldItemStepTable{kHeldItemSteps, "effect type 25 subtype 2 sub-states"};
void runHeldItem() {
    // If the owner's slot byte differs from the one kept at set-up, the item goes to release
    // undrawn and leaves kPaletteEffect alone.
    if (read8(gCpu.A4 + PF::kCharacterSlot) != self8(kKeptSlot))
        return advanceRoutine();
    kHeldItemStepTable.jump(self8(E::kSubState));
    // The byte wraps from 0 to 255, which keeps odd and even alternating. From its set-up value of
    // 0 the item is hidden on the first run and shown on the second.
    setSelf8(kBlink, self8(kBlink) - 1);
    if ((self8(kBlink) & 1) == 0)
        displayEffectIfOnScreen();
}
void startHeldItem() {
    const BoardAddress owner = gCpu.A4;
    advanceRoutine();
    setSelf8(kKeptSlot, read8(owner + PF::kCharacterSlot));
    setSelf8(E::kDisplayPriority, 4);
    setSelf16(E::kPaletteMode, read16(owner + E::kPaletteMode));
    setSelf8(E::kCoordinateFrame, read8(owner + E::kCoordinateFrame));
    setSelf32(E::kSpriteAttributeOr, read32(owner + E::kSpriteAttributeOr));
    setSelf8(E::kStageYFlag, 0);
    setSelf16(E::kRowIndex, 0);
    setSelf8(kBlink, 0);
    setSelf8(E::kPaletteNumber, self8(E::kPaletteNumber) - 2);
    setSelf8(kShownHold, 0);
    setSelf8(kBounces, 0);
}
constexpr Routine kHeldItemRows[] = {&startHeldItem, &runHeldItem, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kHeldItemTable{kHeldItemRows, "effect type 25 subtype 2"};

void runTravellingSubtype() {
    kTravellingTable.jump(self8(E::kRoutine));
}
void runHeldSubtype() {
    kHeldItemTable.jump(self8(E::kRoutine));
}
// Subtypes 0 and 1 share all their code and differ in the row they read from kItemDropTable.
constexpr Routine kType25Subtypes[] = {&runTravellingSubtype, &runTravellingSubtype, &runHeldSubtype};
constexpr RoutineTable kType25SubtypeTable{kType25Subtypes, "effect type 25 subtypes"};

// --- type 33: slot 15's picture that comes into view, drifts and blinks out ---

void waitForCue() {
    // Until the cue comes the object holds its slot undrawn, with its animation started but not
    // stepped.
    if (read8(gCpu.A4 + PF::kFrameCue) != 0)
        nextSubState();
}
void playPicture() {
    stepEffectAnimation();
    if (self8(E::kAnimationEnded) != 0) {
        setSelf8(kBlink, kDriftFrames);
        // The drift is half a pixel a frame, to the left when kFacing is set. It starts level and
        // is pulled down by 1/16 pixel a frame, so 26 frames cover 13 pixels sideways and about 20
        // down.
        setSelf32(E::kVelX, self8(E::kFacing) != 0 ? 0xFFFF8000u : 0x8000u);
        setSelf32(E::kVelY, 0);
        setSelf32(E::kAccelY, 0xFFFFF000u);
        nextSubState();
    }
    displayEffectIfOnScreen();
}
void driftAway() {
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
    setSelf8(kBlink, self8(kBlink) - 1);
    if (self8(kBlink) == 0)
        advanceRoutine();
    // The counter runs from 25 to 0 here. The picture is steady for eight frames, 25 to 18, then
    // 17 hides it, 16 shows it, and so on to 0, which is still drawn on the frame that asks for
    // release.
    if (self8(kBlink) >= kBlinkFrom || (self8(kBlink) & 1) == 0)
        displayEffectIfOnScreen();
}
constexpr Routine kPictureSteps[] = {&waitForCue, &playPicture, &driftAway};
constexpr RoutineTable kPictureStepTable{kPictureSteps, "effect type 33 sub-states"};
void runPicture() {
    kPictureStepTable.jump(self8(E::kSubState));
}
void startPicture() {
    advanceRoutine();
    startEffectAnimation(effectsData(D::kDriftingPictureAnimations), 0);
}
constexpr Routine kPictureRows[] = {&startPicture, &runPicture, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kPictureTable{kPictureRows, "effect type 33"};

} // namespace

void runEffectType25() {
    // The owner has to be loaded first, because the routines reached through the tables read it
    // from A4.
    loadEffectOwner();
    const u8 subtype = self8(E::kObjectSubtype);
    if (subtype > 2) {
        kType25SubtypeTable.jump(2 * subtype); // counted: no such subtype
        return releaseEffectObject();
    }
    kType25SubtypeTable.jump(2 * subtype);
}
void runEffectType33() {
    loadEffectOwner();
    kPictureTable.jump(self8(E::kRoutine));
}

} // namespace board
