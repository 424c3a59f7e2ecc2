/*
 * Runs four effect types that copy or decorate their owner: two kinds of trail copies (17 and 20)
 * and two overlays (30 and 32). Each entry point jumps on the effect's own routine number, where 0
 * sets the effect up and 2 runs it, and the higher numbers release it. A6 is the effect
 * throughout; the overlays also need the owner in A4, which loadEffectOwner provides before the
 * jump. spawnTrailEffect17 is the exception: it is called with the player in A6 and creates the
 * type 17 copies.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

#include <utility>

namespace board {

using namespace effects;

namespace {

using TrailF = TrailCopyField;
using PF = PlayerField;
using D = CharacterEffectsData;

// Leaves out the top byte of the owner's state long, so 0x02100002 and 0x04100002 both count as
// state 0x100002.
constexpr u32 kCopyStateMask = 0x00FFFFFF;
constexpr u32 kSpawnPalette = 0x50;   // type 17: word: the owner's palette word at the spawn
constexpr u32 kTrailFramePart = 0x12; // byte of a trail frame: bit 7 substitutes a shared animation
constexpr u32 kKeptDashState = 0x100002;

// --- type 17: copies that live while their owner keeps state 0x100002 ---

// After each step: the spawn's colours again; a frame that asks for a shared animation shows it,
// any other takes the copy's colour row.
void fixCopyFrame() {
    setSelf16(TrailF::kPaletteMode, self16(kSpawnPalette));
    const u8 part = read8(self32(TrailF::kFramePointer) + kTrailFramePart);
    // The low 7 bits are the animation's number, so 0x95 starts shared animation 0x15. This path
    // returns early and leaves the palette number without the subtype added.
    if ((part & 0x80) != 0)
        return startEffectAnimation(effectsData(D::kSharedEffectAnimationsA), part & 0x7Fu);
    // The subtype serves as the distance to the colour row: with subtype 3 a palette number of
    // 0x10 becomes 0x13.
    setSelf8(TrailF::kPaletteNumber, self8(TrailF::kPaletteNumber) + self8(TrailF::kObjectSubtype));
}
void stepStateCopy() {
    loadOwnTrail();
    stepTrailCopy();
    fixCopyFrame();
}
// The first step is taken at once, so the copy already holds a picture when its delay begins, but
// it is not displayed before runStateCopy gets past that delay.
void startStateCopy() {
    setRoutine(2);
    setSelf8(TrailF::kDisplayPriority, 4);
    setSelf8(TrailF::kShowDuringOverride, 1);
    setSelf32(TrailF::kSpriteAttributeOr, read32(ownerOf(gCpu.A6) + TrailF::kSpriteAttributeOr));
    stepStateCopy();
}
void runStateCopy() {
    const u8 delay = static_cast<u8>(self8(TrailF::kReplayDelay) - 1);
    setSelf8(TrailF::kReplayDelay, delay);
    // The delay ends when it drops below 0, so 8 skips eight runs and acts on the ninth. Signed
    // reading limits a delay to 128. During the wait nothing is shown and the owner's state is not
    // looked at.
    if (static_cast<s8>(delay) >= 0)
        return;
    // Back at 0, the next decrement gives -1 again, so from here on the copy steps on every run.
    setSelf8(TrailF::kReplayDelay, 0);
    const BoardAddress owner = ownerOf(gCpu.A6);
    // Unlike the plain copies it leaves no last picture behind.
    if ((read32(owner + PF::kRoutine) & kCopyStateMask) != self32(TrailF::kKeptState))
        return setRoutine(4);
    stepStateCopy();
    if (read8(owner + TrailF::kOnScreen) != 0)
        displayEffect();
}
// Routines 4 and 6 both release the object.
constexpr Routine kStateCopyRows[] = {&startStateCopy, &runStateCopy, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kStateCopyTable{kStateCopyRows, "effect type 17"};

// --- type 20: copies that live while their owner's gauge mode runs ---

void startModeCopy() {
    setRoutine(2);
    setSelf8(TrailF::kDisplayPriority, 4);
    setSelf32(TrailF::kSpriteAttributeOr, read32(ownerOf(gCpu.A6) + TrailF::kSpriteAttributeOr));
    loadOwnTrail();
    stepTrailCopy();
}
void runModeCopy() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The mode is tested before the delay, so unlike type 17 a copy that is still waiting ends as
    // soon as the owner's mode does.
    if (read8(owner + PF::kGaugeModeActive) == 0)
        return setRoutine(4);
    // While this byte is set the copy is neither counted down nor displayed; it resumes where it
    // stopped.
    if (read8(owner + PF::kByte25C) != 0)
        return;
    const u8 delay = static_cast<u8>(self8(TrailF::kReplayDelay) - 1);
    setSelf8(TrailF::kReplayDelay, delay);
    if (static_cast<s8>(delay) >= 0)
        return displayEffect();
    setSelf8(TrailF::kReplayDelay, 0);
    loadOwnTrail();
    stepTrailCopy();
    if (read8(owner + TrailF::kOnScreen) != 0)
        displayEffect();
}
constexpr Routine kModeCopyRows[] = {&startModeCopy, &runModeCopy, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kModeCopyTable{kModeCopyRows, "effect type 20"};

// --- type 30: the move overlays of character slot 10 ---

constexpr u32 kOverlaySlot = 0x31;    // byte: the owner's slot at set-up
// This offset belongs to the effect's object, while kOwnerStep is the same offset in the owner's
// record.
constexpr u32 kOverlayEnd = 0x3C;     // byte: subtypes 0, 2: the owner's +0x3C that ends it; 4: colour row
constexpr u32 kOverlayFlicker = 0x5B; // byte: subtype 4's colour toggle
constexpr u32 kOwnerStep = 0x3C;      // byte of the owner
constexpr u32 kRowByte = 0x27;

void runOverlay() {
    const BoardAddress owner = gCpu.A4;
    if (read8(owner + PF::kCharacterSlot) != self8(kOverlaySlot)) {
        setSelf32(TrailF::kRoutine, 4);
    } else if (self8(TrailF::kObjectSubtype) != 4) {
        if (self8(kOverlayEnd) == read8(owner + kOwnerStep))
            setSelf32(TrailF::kRoutine, 4);
        else
            stepEffectAnimation();
    } else if (self8(TrailF::kAnimationEnded) != 0) {
        setSelf32(TrailF::kRoutine, 4);
    } else {
        // The toggle starts at 0 and flips before it is used, so the first frame shows the base
        // row + 1, the next the base row, and so on.
        setSelf8(kOverlayFlicker, self8(kOverlayFlicker) ^ 1);
        setSelf8(TrailF::kPaletteNumber, self8(kOverlayEnd) + self8(kOverlayFlicker));
        stepEffectAnimation();
    }
    displayEffectIfOnScreen();
}
void overlayOnFloor() {
    setSelf8(kOverlayEnd, 2);
    startEffectAnimation(effectsData(D::kSharedEffectAnimationsA), 0x15);
}
void overlayInFront() {
    setSelf8(TrailF::kDisplayPriority, 4);
    setSelf8(kOverlayEnd, 1);
    setSelf16(TrailF::kSpriteAttributeOr2, 0x6000);
    setSelf16(TrailF::kPaletteMode, 0);
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), 0x47);
}
void overlayFlickering() {
    setSelf16(TrailF::kY, read16(gCpu.A4 + TrailF::kY));
    // The palette number is saved as the base row before the animation starts, because runOverlay
    // rewrites that field on each flicker.
    setSelf8(kOverlayEnd, self8(TrailF::kPaletteNumber));
    setSelf8(kOverlayFlicker, 0);
    startEffectAnimation(effectsData(D::kSharedEffectAnimationsA), 0x43);
}
constexpr Routine kOverlayStarts[] = {&overlayOnFloor, &overlayInFront, &overlayFlickering};
constexpr RoutineTable kOverlayStartTable{kOverlayStarts, "effect type 30 subtypes"};
void startOverlay() {
    const BoardAddress owner = gCpu.A4;
    const u8 subtype = self8(TrailF::kObjectSubtype);
    // Subtypes are jump numbers in steps of 2, so only 0, 2 and 4 have a start. Anything else is
    // released before any field is copied.
    if (subtype > 4 || (subtype & 1) != 0) {
        kOverlayStartTable.jump(subtype); // counted: no such subtype
        return releaseEffectObject();
    }
    setRoutine(2);
    setSelf8(kOverlaySlot, read8(owner + PF::kCharacterSlot));
    setSelf32(TrailF::kSpriteAttributeOr, read32(owner + TrailF::kSpriteAttributeOr));
    setSelf16(TrailF::kPaletteMode, read16(owner + TrailF::kPaletteMode));
    setSelf8(TrailF::kCoordinateFrame, read8(owner + TrailF::kCoordinateFrame));
    setSelf8(TrailF::kFacing, read8(owner + TrailF::kFacing));
    setSelf8(kRowByte, read8(owner + kRowByte));
    setSelf8(TrailF::kDisplayPriority, 2);
    setSelf16(TrailF::kX, read16(owner + TrailF::kX));
    setSelf16(TrailF::kY, read16(owner + PF::kFloorY));
    // The subtype's start has to follow the shared set-up because it replaces parts of it:
    // overlayInFront changes the priority and palette mode, and overlayFlickering swaps the
    // floor's y for the owner's.
    kOverlayStartTable.jump(subtype);
    // Running once straight away lets the overlay appear on the frame it is set up.
    runOverlay();
}
constexpr Routine kOverlayRows[] = {&startOverlay, &runOverlay, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kOverlayTable{kOverlayRows, "effect type 30"};

// --- type 32: the per-frame overlay of character slot 28 ---

bool ownerShowsOverlay(BoardAddress owner) {
    // The word holds the routine byte and the one after it. 0x0802 is enough alone, but 0x0002
    // counts only together with action 0x0E.
    const u16 state = read16(owner + PF::kRoutine);
    return state == 0x0802 || (state == 0x0002 && read8(owner + PF::kAction) == 0x0E);
}
void runFrameOverlay() {
    const BoardAddress owner = gCpu.A4;
    if (!ownerShowsOverlay(owner))
        return advanceAndReleaseEffect();
    // The animation is started again on each run with the owner's current cue, so the overlay
    // keeps pace with the owner's frames and needs no timing of its own: cue 3 shows animation 5.
    startEffectAnimation(effectsData(D::kFrameOverlayAnimations), read8(owner + PF::kFrameCue) + 2u);
}
void startFrameOverlay() {
    const BoardAddress owner = gCpu.A4;
    setRoutine(2);
    setSelf32(TrailF::kSpriteAttributeOr, read32(owner + TrailF::kSpriteAttributeOr));
    setSelf16(TrailF::kPaletteMode, read16(owner + TrailF::kPaletteMode));
    setSelf8(TrailF::kCoordinateFrame, read8(owner + TrailF::kCoordinateFrame));
    // Position and facing are taken once here; runFrameOverlay does not refresh them.
    setSelf16(TrailF::kX, read16(owner + TrailF::kX));
    setSelf16(TrailF::kY, read16(owner + TrailF::kY));
    setSelf8(TrailF::kFacing, read8(owner + TrailF::kFacing));
    // The subtype field stores the owner's slot, which runEffectType32 compares on later runs to
    // notice a change of character.
    setSelf8(TrailF::kObjectSubtype, read8(owner + PF::kCharacterSlot));
    startEffectAnimation(effectsData(D::kFrameOverlayAnimations), 2);
}
constexpr Routine kFrameOverlayRows[] = {&startFrameOverlay, &runFrameOverlay, &advanceAndReleaseEffect,
                                         &releaseEffectObject};
constexpr RoutineTable kFrameOverlayTable{kFrameOverlayRows, "effect type 32"};

} // namespace

void runEffectType17() {
    kStateCopyTable.jump(self8(TrailF::kRoutine));
}
void runEffectType20() {
    kModeCopyTable.jump(self8(TrailF::kRoutine));
}
void runEffectType30() {
    loadEffectOwner();
    kOverlayTable.jump(self8(TrailF::kRoutine));
}
void runEffectType32() {
    loadEffectOwner();
    // Routine 0 is exempt, because the subtype holds the owner's slot only after startFrameOverlay
    // has stored it.
    if (self8(TrailF::kRoutine) != 0 && read8(gCpu.A4 + PF::kCharacterSlot) != self8(TrailF::kObjectSubtype))
        return advanceAndReleaseEffect();
    kFrameOverlayTable.jump(self8(TrailF::kRoutine));
    // The routine just run may have released the object, so it is displayed only if it is still
    // active.
    if (read8(gCpu.A6 + TrailF::kActive) != 0)
        displayEffectIfOnScreen();
}

void spawnTrailEffect17() {
    const BoardAddress player = gCpu.A6;
    const u8 trail = self8(PF::kSideIndex);
    gCpu.D0 = trail;
    getTrailBySideEntry();
    const u16 newest = lowWord(gCpu.D1);
    takeThreeEffectObjects();
    // A6 is set back to the player before the test, so it is right on both ways out and for the
    // self reads below.
    gCpu.A6 = player;
    // Without the objects nothing is spawned, and the player's palette effect stays unchanged.
    if (gCpu.D2 == 0)
        return;
    setSelf8(PF::kPaletteEffect, 8);
    // (object, subtype, delay)
    const std::pair<BoardAddress, std::pair<u8, u8>> copies[] = {
        {gCpu.A4, {3, 8}}, {gCpu.A3, {4, 16}}, {gCpu.A2, {4, 24}}};
    // The three copies start from the same trail entry and differ in delay, so they follow the
    // player 8 frames apart. The first uses colour distance 3 and the other two 4.
    for (const auto& [e, kind] : copies) {
        writeEffectHeader(e, 17, kind.first);
        write8(e + TrailF::kCoordinateFrame, self8(TrailF::kCoordinateFrame));
        write8(e + TrailF::kTrailNumber, trail);
        write16(e + TrailF::kTrailIndex, newest);
        write16(e + TrailF::kOwner, wordFromAddress(player));
        write16(e + kSpawnPalette, self16(TrailF::kPaletteMode));
        write8(e + TrailF::kShowDuringOverride, 1);
        write32(e + TrailF::kKeptState, kKeptDashState);
        write8(e + TrailF::kReplayDelay, kind.second);
    }
}

} // namespace board
