/*
 * Runs three effect types that take their look from an owner object, each as a table of routines
 * selected by the effect's routine number. One copies the owner's place once and plays a single
 * animation there. The other two read the owner again while they run, one choosing its animation
 * from an event byte of the owner, the other from the code of the owner's current frame. Handlers
 * that need the owner reload it through gCpu.A4, and an effect ends by advancing towards the
 * releasing row.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"

#include <initializer_list>

namespace board {

using namespace effects;

namespace {

using Ov = EffectField;

BoardAddress overlayOwner() {
    loadEffectOwner();
    return gCpu.A4;
}
void copyOwnerWord(BoardAddress owner, u32 field) {
    setSelf16(field, read16(owner + field));
}
void copyOwnerLong(BoardAddress owner, u32 field) {
    setSelf32(field, read32(owner + field));
}
// The low byte of the frame word of `object`'s current frame: the frame code a follower shows.
u8 currentFrameCode(BoardAddress object) {
    return read8(read32(object + Ov::kFramePointer) + 2);
}

// --- type 60: played once where the owner's move is ---

void startEffect60() {
    const BoardAddress owner = overlayOwner();
    setRoutine(2);
    setSelf8(Ov::kDisplayPriority, 2);
    setSelf8(Ov::kFacing, read8(owner + Ov::kFacing));
    // Copied once: runEffect60 never reads the owner, so the effect stays where it began while the
    // owner moves on.
    for (u32 field : {Ov::kPaletteMode, Ov::kCoordinateFrame, Ov::kX, Ov::kY, Ov::kWord26, Ov::kFloorY})
        copyOwnerWord(owner, field);
    copyOwnerLong(owner, Ov::kSpriteAttributeOr);
    startEffectAnimation(effectsData(EffectsData::kEffect60Animations), 0);
    displayEffectIfOnScreen();
}
// The last frame is still shown on the pass that notices the end.
void runEffect60() {
    if (self8(Ov::kAnimationEnded) != 0)
        advanceRoutine();
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
constexpr Routine kEffect60Rows[] = {&startEffect60, &runEffect60, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kEffect60Table{kEffect60Rows, "effect type 60"};

// --- type 63: an overlay keyed to the owner's frame event byte, at most 35 frames ---

constexpr u8 kOverlayFrames = 34;

void runEffect63() {
    const BoardAddress owner = overlayOwner();
    // The subtype holds the character slot seen at the start; if the owner's slot no longer
    // matches, the effect ends instead of following another character.
    if (read8(owner + PlayerField::kCharacterSlot) != self8(Ov::kObjectSubtype))
        return advanceRoutine();
    const u8 left = static_cast<u8>(self8(EventOverlayField::kCountdown) - 1);
    setSelf8(EventOverlayField::kCountdown, left);
    // The start pass already lowers 34 to 33; pass 34 reaches 0 and still runs, and pass 35 gets
    // 0xFF, read as -1, and ends.
    if (static_cast<s8>(left) < 0)
        return advanceRoutine();
    const s8 event = static_cast<s8>(read8(owner + Ov::kFrameByte35));
    if (event == 0) {
        // Forgetting the event lets the same number start its animation afresh after a gap.
        // Nothing is drawn in this pass.
        setSelf8(EventOverlayField::kLastEvent, 0);
        return;
    }
    if (event < 0)
        return advanceRoutine();
    const bool facesRight = (read8(owner + Ov::kFacing) & 1) != 0;
    // The overlay is never mirrored itself, only shifted: an owner at x 200 with facing bit 0 set
    // puts it at 176.
    setSelf16(Ov::kX, read16(owner + Ov::kX) - (facesRight ? 24 : 0));
    setSelf16(Ov::kY, read16(owner + Ov::kY));
    setSelf8(Ov::kFacing, 0);
    if (static_cast<u8>(event) != self8(EventOverlayField::kLastEvent)) {
        setSelf8(EventOverlayField::kLastEvent, static_cast<u8>(event));
        // Events count from 1 and animations from 0, so event 3 starts animation 2. Drawing begins
        // with the next pass that sees the same event.
        startEffectAnimation(effectsData(EffectsData::kEffect63Animations), static_cast<u32>(event - 1));
        return;
    }
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void startEffect63() {
    const BoardAddress owner = overlayOwner();
    setRoutine(2);
    copyOwnerLong(owner, Ov::kSpriteAttributeOr);
    copyOwnerWord(owner, Ov::kPaletteMode);
    copyOwnerWord(owner, Ov::kCoordinateFrame);
    setSelf8(Ov::kObjectSubtype, read8(owner + PlayerField::kCharacterSlot));
    setSelf8(EventOverlayField::kLastEvent, 0);
    setSelf8(EventOverlayField::kCountdown, kOverlayFrames);
    runEffect63();
}
// State 4 passes one unshown frame before the release.
constexpr Routine kEffect63Rows[] = {&startEffect63, &runEffect63, &advanceRoutine, &releaseEffectObject};
constexpr RoutineTable kEffect63Table{kEffect63Rows, "effect type 63"};

// --- type 65: a follower at its owner's x and starting height ---

void showFollowerCode(BoardAddress owner, u8 code) {
    // Remembered so that runEffect65 restarts the animation only when the code changes.
    setSelf8(Ov::kFrameCode, code);
    startEffectAnimation(effectsData(EffectsData::kEffect65Animations), code);
    setSelf16(Ov::kX, read16(owner + Ov::kX));
    if (read8(owner + Ov::kOnScreen) == 0) {
        setSelf8(Ov::kOnScreen, 0);
        return;
    }
    displayEffectIfOnScreen();
}
void startEffect65() {
    const BoardAddress owner = overlayOwner();
    setRoutine(2);
    setSelf16(Ov::kPaletteMode, 0);
    setSelf8(Ov::kDisplayPriority, 6);
    copyOwnerWord(owner, Ov::kCoordinateFrame);
    copyOwnerWord(owner, Ov::kSpriteAttributeOr);
    copyOwnerWord(owner, Ov::kWord26);
    setSelf16(Ov::kSpriteAttributeOr2, 0x6000);
    // Only written here; later passes follow x alone, so an owner's jump does not lift the
    // follower.
    setSelf16(Ov::kY, read16(owner + Ov::kY));
    setSelf8(Ov::kShowDuringOverride, read8(owner + Ov::kShowDuringOverride));
    showFollowerCode(owner, currentFrameCode(owner));
}
void runEffect65() {
    const BoardAddress owner = overlayOwner();
    // Once the owner reaches routine 4, this pass still follows it; the next one only advances,
    // and the one after releases the object.
    if (read8(owner + Ov::kRoutine) >= 4)
        advanceRoutine();
    const u8 code = currentFrameCode(owner);
    if (code == 0) {
        // kFrameCode is kept, so codes 5, 0, 5 hide the follower and show it again without
        // restarting its animation.
        setSelf8(Ov::kOnScreen, 0);
        return;
    }
    if (code != self8(Ov::kFrameCode))
        return showFollowerCode(owner, code);
    setSelf16(Ov::kX, read16(owner + Ov::kX));
    if (read8(owner + Ov::kOnScreen) == 0) {
        setSelf8(Ov::kOnScreen, 0);
        return;
    }
    displayEffectIfOnScreen();
}
constexpr Routine kEffect65Rows[] = {&startEffect65, &runEffect65, &advanceRoutine, &releaseEffectObject};
constexpr RoutineTable kEffect65Table{kEffect65Rows, "effect type 65"};

} // namespace

void runEffectType60() {
    loadEffectOwner();
    kEffect60Table.jump(self8(Ov::kRoutine));
}
void runEffectType63() {
    loadEffectOwner();
    kEffect63Table.jump(self8(Ov::kRoutine));
}
void runEffectType65() {
    loadEffectOwner();
    kEffect65Table.jump(self8(Ov::kRoutine));
}

} // namespace board
