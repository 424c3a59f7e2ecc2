/*
 * Runs an effect object (A6) that takes its look from an owning character (A4) and is carried,
 * thrown or broken at that owner's cue. The routine byte leads from a one-time start through a
 * per-frame run to release, and the run branches on the subtype, where subtypes 1 to 3 have
 * sub-states of their own. The holding steps read the owner's frame cue or frame data, so the
 * owner's animation paces them. When subtype 1 is raised it makes a second object of subtype 2,
 * and from then on the two run independently.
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

// Type 24: the item character slot 11 holds, raises, throws and breaks (A4 = the owner).
constexpr u8 kType = 24;
constexpr u32 kSideAttributeIndex = 12; // the row of the players' sprite attribute words it takes
// Single frames of heldItemFrames, by their byte offsets in the table.
constexpr u32 kHeldFrame = 0x244, kRaisedFrame = 0xA0, kThrownFrame = 0xC8, kMirroredFrame = 0x2F;
// Subtype 2's two fragments.
constexpr u32 kFlagA = 0x06, kFlagB = 0x07;                   // bytes: 0xFF once stopped
constexpr u32 kAX = 0x50, kBX = 0x54, kAY = 0x58, kBY = 0x5C; // longs 16.16
// A word velocity of 0x340 is 3.25 pixels a frame; moveFragment multiplies it by 256 to bring it
// to the 16.16 scale of the positions. One fall value serves both fragments.
constexpr u32 kAVX = 0x40, kAVY = 0x42, kBVX = 0x44, kBVY = 0x46, kFragmentAY = 0x48; // words, 1/256
constexpr s16 kFragmentFall = -0xA0;

BoardAddress heldFrames() {
    return effectsData(D::kHeldItemFrames);
}
bool ownerFacesRight() {
    return read8(gCpu.A4 + E::kFacing) != 0;
}
u8 ownerCue() {
    return read8(gCpu.A4 + PF::kFrameCue);
}
// At the owner plus (dx, dy), dx toward the owner's facing.
void placeByOwner(s16 dx, s16 dy) {
    // The sum is cut to 16 bits before the shift, and the shift leaves a zero fraction: owner X
    // 100 facing left with dx 25 gives 75, stored as 0x004B0000.
    setSelf32(E::kPosX,
              static_cast<u32>(static_cast<u16>(read16(gCpu.A4 + E::kX) + (ownerFacesRight() ? dx : -dx)))
                  << 16);
    setSelf32(E::kPosY, static_cast<u32>(static_cast<u16>(read16(gCpu.A4 + E::kY) + dy)) << 16);
}
void showFrame(u32 offset) {
    setSelf32(E::kFramePointer, heldFrames() + offset);
}
bool evenParity() {
    return ((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) ==
           0;
}
// Y grows upward, so falling is a negative speed. The position moves before the speed changes,
// which gives the launch speed a full first frame.
void fly() {
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
}
s16 ownerFloor() {
    return static_cast<s16>(read16(gCpu.A4 + PF::kFloorY));
}

// --- subtype 0: a picture of the owner's own, until its frame's cue ---
void runOwnPicture() {
    placeByOwner(0, 0);
    if ((ownerCue() & 1) != 0)
        advanceRoutine();
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
    displayEffectIfOnScreen();
}

// --- subtype 1: held, raised (making the breaking part), thrown ---
void holdLow() {
    showFrame(kHeldFrame);
    placeByOwner(6, 0);
    if ((ownerCue() & 1) == 0)
        return;
    showFrame(kRaisedFrame);
    placeByOwner(25, -3);
    // takeEffectObject hands the new record back in A4, so both registers are saved first and
    // restored before a helper uses them. With no record free the item goes on without a breaking
    // part.
    const BoardAddress self = gCpu.A6, owner = gCpu.A4;
    takeEffectObject();
    const bool taken = gCpu.flagResult != 0;
    const BoardAddress part = gCpu.A4;
    gCpu.A6 = self;
    gCpu.A4 = owner;
    if (taken) {
        writeEffectHeader(part, kType, 2);
        write16(part + E::kOwner, wordFromAddress(owner));
    }
    nextSubState();
}
void holdHigh() {
    placeByOwner(25, -3);
    // The cue's low bit has to go 0, 1, 0: set raises the item, clear again lets it go.
    if ((ownerCue() & 1) != 0)
        return;
    showFrame(kThrownFrame);
    placeByOwner(0x44, 0x38);
    // 8 pixels a frame forward and 2 up, losing a quarter pixel a frame: the upward speed reaches
    // zero after 8 moves, 9 pixels above the launch point.
    setSelf32(E::kVelX, ownerFacesRight() ? 0x80000u : 0xFFF80000u);
    setSelf32(E::kVelY, 0x20000);
    setSelf32(E::kAccelY, 0xFFFFC000u);
    nextSubState();
}
void flyToTheFloor() {
    fly();
    // Landing counts only while falling, so the rising part of the throw cannot end it, even at or
    // below the owner's floor.
    if (static_cast<s32>(self32(E::kVelY)) < 0 && static_cast<s16>(self16(E::kY)) <= ownerFloor())
        advanceRoutine();
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = 0;
    removeObjectIfFar();
    gCpu.A6 = object;
}
constexpr Routine kThrownSteps[] = {&holdLow, &holdHigh, &flyToTheFloor};
constexpr RoutineTable kThrownStepTable{kThrownSteps, "effect type 24 subtype 1 sub-states"};
void runThrownItem() {
    kThrownStepTable.jump(self8(E::kSubState));
    if (evenParity())
        displayEffectIfOnScreen();
}

// --- subtype 2: the part that breaks off, then its two fragments ---
void holdPart() {
    placeByOwner(14, 14);
    stepEffectAnimation();
    // The whole cue byte must be zero here, not just its low bit as in the thrown item's steps.
    if (ownerCue() != 0)
        return displayEffectIfOnScreen();
    const bool right = self8(E::kFacing) != 0;
    const u32 x = self32(E::kPosX), y = self32(E::kPosY);
    // Measured from the part's last place, A begins 4 pixels ahead and 52 up, B 17 ahead and 77
    // up. Ahead follows the facing copied at the start, not the owner's present one.
    setSelf32(kAX, x + (right ? 0x40000u : 0xFFFC0000u));
    setSelf32(kAY, y + 0x340000u);
    setSelf32(kBX, x + (right ? 0x110000u : 0xFFEF0000u));
    setSelf32(kBY, y + 0x4D0000u);
    setSelf16(kAVX, static_cast<u16>(right ? 0x340 : -0x340));
    setSelf16(kAVY, 0x500);
    setSelf16(kBVX, static_cast<u16>(right ? 0x2C0 : -0x2C0));
    setSelf16(kBVY, 0x400);
    setSelf16(kFragmentAY, static_cast<u16>(kFragmentFall));
    setSelf8(kFlagA, 0);
    setSelf8(kFlagB, 0);
    nextSubState();
}
void moveFragment(u32 flag, u32 x, u32 y, u32 vx, u32 vy) {
    if (self8(flag) != 0)
        return;
    setSelf32(x, self32(x) + static_cast<u32>(static_cast<s16>(self16(vx)) * 256));
    setSelf32(y, self32(y) + static_cast<u32>(static_cast<s16>(self16(vy)) * 256));
    // Lowered after the move: A starts at 5 pixels a frame and loses 0.625 each time, so its rise
    // is spent after 8 moves.
    setSelf16(vy, static_cast<u16>(self16(vy) + self16(kFragmentAY)));
    if (static_cast<s16>(self16(y + 2)) <= ownerFloor()) {
        setSelf8(flag, 0xFF);
        setSelf16(y + 2, static_cast<u16>(ownerFloor()));
    }
}
void breakApart() {
    moveFragment(kFlagA, kAX, kAY, kAVX, kAVY);
    moveFragment(kFlagB, kBX, kBY, kBVX, kBVY);
    if (self8(kFlagA) != 0 && self8(kFlagB) != 0)
        return advanceRoutine();
    // One slot, two fragments: A on even frames, B on odd ones; a stopped one is not shown.
    const bool a = evenParity();
    // A stopped fragment's frames stay empty rather than going to the other, which keeps
    // flickering at the same rate.
    if (self8(a ? kFlagA : kFlagB) != 0)
        return;
    setSelf32(E::kPosX, self32(a ? kAX : kBX));
    setSelf32(E::kPosY, self32(a ? kAY : kBY));
    displayEffectIfOnScreen();
}
constexpr Routine kPartSteps[] = {&holdPart, &breakApart};
constexpr RoutineTable kPartStepTable{kPartSteps, "effect type 24 subtype 2 sub-states"};
void runBreakingPart() {
    kPartStepTable.jump(self8(E::kSubState));
}

// --- subtype 3: mirrored in the owner's hand, dropped or thrown away ---
void holdMirrored() {
    // An entry is two signed words, dx and dy, four bytes in all, chosen by a byte in the owner's
    // current frame; 3 reads from byte 12.
    const BoardAddress offset = effectsData(D::kHeldItemOffsets) +
                                4u * read8(read32(gCpu.A4 + E::kFramePointer) + PlayerFrame::kHeldFrame);
    placeByOwner(static_cast<s16>(read16(offset)), static_cast<s16>(read16(offset + 2)));
    // Bit 7 of the cue lets go of the item: it starts from rest and gains 0x1800, about 0.09 pixel
    // a frame, of falling speed at each step.
    if (static_cast<s8>(ownerCue()) < 0) {
        setSelf32(E::kVelX, 0);
        setSelf32(E::kVelY, 0);
        setSelf32(E::kAccelY, 0xFFFFE800u);
        nextSubState();
    }
}
bool throwWhenAsked() {
    // Asked before holding and before falling, so a throw can take the item out of the hand or
    // catch it mid-drop. On true the caller moves nothing more, and the flight begins on the next
    // frame.
    if (read8(read32(gCpu.A4 + E::kFramePointer) + PlayerFrame::kAttackIndex) == 0)
        return false;
    setSelf32(E::kVelX, ownerFacesRight() ? 0xFFF80000u : 0x80000u);
    setSelf32(E::kVelY, 0xA0000);
    setSelf32(E::kAccelY, 0xFFFFC800u);
    // Sub-states count by twos, so 6 picks the fourth row, whichever step asked.
    setSelf8(E::kSubState, 6);
    return true;
}
void holdThenDrop() {
    if (!throwWhenAsked())
        holdMirrored();
}
void dropMirrored() {
    if (!throwWhenAsked())
        fly();
}
void flyAway() {
    fly();
    if (static_cast<s16>(self16(E::kY)) >= 0x100)
        advanceRoutine();
}
constexpr Routine kMirroredSteps[] = {&holdThenDrop, &dropMirrored, &flyAway, &flyAway};
constexpr RoutineTable kMirroredStepTable{kMirroredSteps, "effect type 24 subtype 3 sub-states"};
void runMirroredItem() {
    kMirroredStepTable.jump(self8(E::kSubState));
    displayEffectIfOnScreen();
}

constexpr Routine kHeldItemRuns[] = {&runOwnPicture, &runThrownItem, &runBreakingPart, &runMirroredItem};
constexpr RoutineTable kHeldItemRunTable{kHeldItemRuns, "effect type 24 subtypes"};
void runHeldItem() {
    kHeldItemRunTable.jump(2 * self8(E::kObjectSubtype));
}
void startHeldItem() {
    const BoardAddress owner = gCpu.A4;
    const u8 subtype = self8(E::kObjectSubtype);
    if (subtype >= 4) {
        kHeldItemRunTable.jump(2 * subtype); // counted: no such subtype
        return releaseEffectObject();
    }
    advanceRoutine();
    setSelf8(E::kDisplayPriority, 6);
    setSelf8(E::kFacing, read8(owner + E::kFacing));
    setSelf16(E::kPaletteMode, read16(owner + E::kPaletteMode));
    setSelf8(E::kCoordinateFrame, read8(owner + E::kCoordinateFrame));
    setSelf8(E::kStageYFlag, read8(owner + E::kStageYFlag));
    setSelf32(E::kSpriteAttributeOr, read32(owner + E::kSpriteAttributeOr));
    setSelf16(E::kRowIndex, read16(owner + E::kRowIndex));
    setSelf8(E::kShowDuringOverride, 1);
    setSelf8(E::kSubState, 0);
    if (subtype != 0) {
        setSelf8(E::kPaletteNumber, self8(E::kPaletteNumber) + 1);
        const BoardAddress attributes = guestCharacterTables().spriteAttributes;
        if (attributes != 0)
            setSelf16(E::kSpriteAttributeOr2, read16(attributes + 2 * kSideAttributeIndex));
    }
    switch (subtype) {
    case 0:
        gCpu.A0 = read32(owner + PF::kAnimationTable0);
        gCpu.D0 = 0x31;
        startAnimationByIndex();
        break;
    case 2:
        startEffectAnimation(heldFrames(), 3);
        break;
    case 3:
        setSelf8(E::kFacing, self8(E::kFacing) ^ 1);
        showFrame(kMirroredFrame);
        break;
    // Subtype 1 needs no picture yet: holdLow sets its frame on the first run.
    default:
        break;
    }
}
constexpr Routine kHeldItemRows[] = {&startHeldItem, &runHeldItem, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kHeldItemTable{kHeldItemRows, "effect type 24"};

} // namespace

void runEffectType24() {
    loadEffectOwner();
    kHeldItemTable.jump(self8(E::kRoutine));
}

} // namespace board
