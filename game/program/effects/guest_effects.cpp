/*
 * Brings further characters on beside an owner: one held and thrown, others that hover, shake or
 * wait at the edge of the view and then leave. The subtype byte picks a character's table and the
 * routine byte its step, where 0 starts, 2 runs and 4 releases; the sub-state divides the run step
 * into phases. Every start goes through startGuest, which copies the owner's look and the
 * character's animation sets into the object, so the character tables have to be set before a
 * guest starts. The owner is read through A4, and helpers that disturb A6 put it back.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using GuestF = GuestEffectField;

// Starts out zeroed, and an address of 0 is taken as no table. A running guest keeps the values
// copied at its start, so later changes reach only guests started afterwards.
GuestCharacterTables gGuestTables{};

constexpr u32 kAttachedGuestHeader = 0x06220001; // active, attached type 34, subtype 6
constexpr u16 kDefaultPoseFrame = 0x140;
// The speed, pull and frame count belong together: 64 frames of 1/64 turn -0.5 into +0.5, and the
// reversed pull brings it back. Changing one alone makes the hover drift.
constexpr u32 kHoverSpeed = 0xFFFF8000; // -0.5
constexpr u32 kHoverPull = 0x00000400;  // 1/64
constexpr u8 kHoverFrames = 64;
constexpr u16 kShakeStart = 0x1E;

BoardAddress guestOwner() {
    return gCpu.A4;
}
u8 subState() {
    return self8(GuestF::kSubState);
}
void setSubState(u8 s) {
    setSelf8(GuestF::kSubState, s);
}
s16 ownerX() {
    return static_cast<s16>(read16(guestOwner() + GuestF::kX));
}
bool facesRight() {
    return self8(GuestF::kFacing) != 0;
}
// Shared cue that ends the waiting phases of the guests at the edge of the view.
bool flowAdvanced() {
    return read16(workRamGlobal(WorkRamGlobals::kRoundState)) >= 4;
}
u16 frameBlockScrollX() {
    // getObjectFrameBlock delivers the block in A3, so both registers are put back and callers can
    // use this in the middle of a calculation.
    const BoardAddress object = gCpu.A6, a3 = gCpu.A3;
    getObjectFrameBlock();
    const u16 x = read16(gCpu.A3 + ScrollLayerField::kShownX);
    gCpu.A6 = object;
    gCpu.A3 = a3;
    return x;
}
// Writes all four values, so nothing of an earlier motion carries over. They are 16.16: 0x00040000
// is 4 pixels per frame.
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(GuestF::kVelX, vx);
    setSelf32(GuestF::kAccelX, ax);
    setSelf32(GuestF::kVelY, vy);
    setSelf32(GuestF::kAccelY, ay);
}
// The guest's own animation `number` of the set at `setField`.
void startGuestAnimation(u32 number, u32 setField = GuestF::kAnimationSet0) {
    const BoardAddress object = gCpu.A6;
    // The animation set goes in A0 and the number in D0. The set's address comes from the object,
    // where startGuest stored it.
    gCpu.A0 = self32(setField);
    gCpu.D0 = number;
    startAnimationByIndexEntry();
    gCpu.A6 = object;
}
void stepGuestAnimation() {
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
}
void showGuest() {
    displayEffect();
}
void stepAndShow() {
    stepGuestAnimation();
    showGuest();
}

// Common start for every guest; A6 is the guest and A4 its owner. Callers place the guest and
// start an animation afterwards, and may override the display priority set here.
void startGuest(u8 slot) {
    const BoardAddress owner = guestOwner();
    setSelf8(GuestF::kRoutine, 2);
    setSelf8(GuestF::kDisplayPriority, 4);
    setSelf16(GuestF::kSpriteAttributeOr, 0xE000);
    setSelf8(GuestF::kCoordinateFrame, read8(owner + GuestF::kCoordinateFrame));
    setSelf16(GuestF::kFloorY, read16(owner + PlayerField::kFloorY));
    setSelf8(GuestF::kFacing, read8(owner + GuestF::kFacing));
    setSelf16(GuestF::kPaletteMode, read16(owner + GuestF::kPaletteMode));
    setSelf8(GuestF::kPaletteNumber, static_cast<u8>(self8(GuestF::kPaletteNumber) + 1));
    // Limits the slot to 0 to 31 for both table lookups.
    const u32 s = slot & 31;
    setSelf16(GuestF::kSpriteAttributeOr2,
              gGuestTables.spriteAttributes != 0 ? read16(gGuestTables.spriteAttributes + 2 * s) : 0);
    // Without a table the four set addresses become 0 instead of being read from a meaningless
    // place.
    const BoardAddress sets =
        gGuestTables.animationRow != 0 ? characterTableEntry(gGuestTables.animationRow, s) : 0;
    for (u32 n = 0; n < 4; ++n)
        setSelf32(GuestF::kAnimationSet0 + 4 * n, sets != 0 ? read32(sets + 4 * n) : 0);
    const BoardAddress self = gCpu.A6, a4 = gCpu.A4;
    takeAttachedObject();
    const bool taken = gCpu.flagResult != 0;
    const BoardAddress attached = gCpu.A4;
    // Restored before the test, so callers find the guest and its owner in place whether or not an
    // attached object was free.
    gCpu.A6 = self;
    gCpu.A4 = a4;
    // The guest carries on without the attached object when none is free.
    if (!taken)
        return;
    write32(attached + ObjectHeader::kActive, kAttachedGuestHeader);
    write8(attached + AttachedField::kGuestSlot, slot);
    // The link runs both ways: the attached object's owner is the guest, not the guest's owner,
    // and the guest keeps its address.
    write16(attached + ObjectHeader::kOwner, wordFromAddress(self));
    setSelf16(GuestF::kAttachedObject, wordFromAddress(attached));
}

void placeAtScreenEdge(u16 distance) {
    const u16 scroll = frameBlockScrollX();
    // The distance is measured inward from the edge behind the guest: 0x30 puts one facing right
    // at scroll + 48 and one facing left at scroll + 336.
    setSelf16(GuestF::kX, static_cast<u16>(scroll + (facesRight() ? distance : 384 - distance)));
    setSelf16(GuestF::kY, self16(GuestF::kFloorY));
}

// Velocity is in screen direction here, unlike facingMotion, so the caller must choose its sign.
// The position moves by the old velocity, before the acceleration is added.
void worldMotion() {
    setSelf32(GuestF::kPosX, self32(GuestF::kPosX) + self32(GuestF::kVelX));
    setSelf32(GuestF::kVelX, self32(GuestF::kVelX) + self32(GuestF::kAccelX));
    setSelf32(GuestF::kPosY, self32(GuestF::kPosY) + self32(GuestF::kVelY));
    setSelf32(GuestF::kVelY, self32(GuestF::kVelY) + self32(GuestF::kAccelY));
}
void facingMotion() {
    const u32 vx = self32(GuestF::kVelX);
    // The stored velocity is relative to the facing: -4 moves a guest facing right to the left and
    // one facing left to the right.
    setSelf32(GuestF::kPosX, facesRight() ? self32(GuestF::kPosX) + vx : self32(GuestF::kPosX) - vx);
    setSelf32(GuestF::kVelX, vx + self32(GuestF::kAccelX));
    setSelf32(GuestF::kPosY, self32(GuestF::kPosY) + self32(GuestF::kVelY));
    setSelf32(GuestF::kVelY, self32(GuestF::kVelY) + self32(GuestF::kAccelY));
}
// Gone once well past either edge of its coordinate frame's view.
void leaveTest() {
    // The guest stays while x is between scroll - 0x50 and scroll + 0x1D0, which is 80 pixels past
    // either edge of the 384 wide view. Further left the unsigned value wraps to a large number,
    // so one comparison covers both sides.
    const u16 from = static_cast<u16>(self16(GuestF::kX) + 0x50 - frameBlockScrollX());
    if (from > 0x220) {
        setSelf8(GuestF::kRoutine, static_cast<u8>(self8(GuestF::kRoutine) + 2));
        return;
    }
    stepAndShow();
}
void hover() {
    facingMotion();
    const u8 left = static_cast<u8>(self8(GuestF::kHoverCountdown) - 1);
    setSelf8(GuestF::kHoverCountdown, left);
    if (left == 0) {
        // Turns the pull round after each 64 frames, when the speed has reached its other extreme.
        setSelf32(GuestF::kAccelY, 0u - self32(GuestF::kAccelY));
        setSelf8(GuestF::kHoverCountdown, kHoverFrames);
    }
}
void startHover() {
    setMotion(0, 0, kHoverSpeed, kHoverPull);
    setSelf8(GuestF::kHoverCountdown, kHoverFrames);
}
// One step of a shake about the remembered x; true when it is over.
bool shake(u32 table) {
    const u16 index = self16(GuestF::kShakeIndex);
    // Each offset is added to the remembered centre, not to the last x, so the shakes do not add
    // up.
    setSelf16(GuestF::kX,
              static_cast<u16>(self16(GuestF::kShakeCentreX) + read16(effectsData(table + index))));
    setSelf16(GuestF::kShakeIndex, static_cast<u16>(index - 2));
    // The index is a byte offset that falls by 2. From 0x1E there are 15 steps; the last uses
    // offset 2, and the entry at 0 is not read.
    return static_cast<u16>(index - 2) == 0;
}
void startShake() {
    setSelf16(GuestF::kShakeIndex, kShakeStart);
    // Remembers the present x, so the guest must already be in place when the shake starts.
    setSelf16(GuestF::kShakeCentreX, self16(GuestF::kX));
}

// --- subtype 0: character slot 1 held in the owner's pose, then thrown ---

void startHeldGuest() {
    startGuest(1);
    setSelf8(GuestF::kDisplayPriority, 2);
    setSelf16(GuestF::kX, static_cast<u16>(ownerX()));
    setSelf16(GuestF::kY, self16(GuestF::kFloorY));
    const BoardAddress poses = effectsData(EffectsData::kEffect66PartnerPoses);
    // The table's first word is the offset from its start to the pose rows.
    setSelf32(GuestF::kPoseRows, poses + read16(poses));
    startGuestAnimation(0, GuestF::kAnimationSet1);
    // The animation is started first because this takes the frame pointer it leaves. Held poses
    // are then byte offsets from that frame.
    setSelf32(GuestF::kFirstFrame, self32(GuestF::kFramePointer));
    setSelf32(GuestF::kFramePointer, self32(GuestF::kFirstFrame) + kDefaultPoseFrame);
    showGuest();
}
void runHeldGuest() {
    const BoardAddress owner = guestOwner();
    if (subState() != 0) {
        worldMotion();
        return leaveTest();
    }
    const u8 ownerFacing = read8(owner + GuestF::kFacing);
    // The owner's event byte is the moment of release. The guest is thrown against the way the
    // owner faces at 12 pixels per frame, rising at 3.5 and losing 0.34375 each frame.
    if (read8(owner + GuestF::kFrameByte35) != 0) {
        setSubState(2);
        setMotion(ownerFacing == 0 ? 0x000C0000 : 0xFFF40000, 0, 0x00038000, 0xFFFFA800);
        startGuestAnimation(0x1D, GuestF::kAnimationSet1);
        return showGuest();
    }
    // Place and facing are set afresh from the owner on each call, so the row offsets below never
    // accumulate.
    setSelf16(GuestF::kX, static_cast<u16>(ownerX()));
    setSelf16(GuestF::kY, self16(GuestF::kFloorY));
    setSelf8(GuestF::kFacing, ownerFacing ^ 1);
    u16 frame = kDefaultPoseFrame;
    const u8 point = read8(read32(owner + GuestF::kFramePointer) + PlayerFrame::kHeldFrame);
    if (point != 0) {
        // Rows are 8 bytes: x offset, y offset, flags, frame offset. A point of 0 means no row,
        // and the default pose stays.
        const BoardAddress row = self32(GuestF::kPoseRows) + 8u * point;
        const s16 dx = static_cast<s16>(read16(row));
        setSelf16(GuestF::kX, static_cast<u16>(self16(GuestF::kX) + (ownerFacing != 0 ? -dx : dx)));
        setSelf16(GuestF::kY, static_cast<u16>(self16(GuestF::kY) + read16(row + 2)));
        const u16 flag = read16(row + 4);
        // The sign bit of the flags picks the priority and the low two bits the facing: 0x8001
        // gives priority 4 and turns the guest against the owner.
        setSelf8(GuestF::kDisplayPriority, static_cast<s16>(flag) < 0 ? 4 : 2);
        setSelf8(GuestF::kFacing, ownerFacing ^ (flag & 3));
        frame = read16(row + 6);
    }
    setSelf32(GuestF::kFramePointer, self32(GuestF::kFirstFrame) + frame);
    showGuest();
}

// --- subtype 2: character slot 10 hovering at the edge, then shaking away ---

void startHoverThenShake() {
    startGuest(10);
    placeAtScreenEdge(0x30);
    setSelf16(GuestF::kY, static_cast<u16>(self16(GuestF::kY) + 0x20));
    startHover();
    startGuestAnimation(0x22);
    showGuest();
}
void runHoverThenShake() {
    if (subState() == 0) {
        hover();
        if (flowAdvanced()) {
            setSubState(2);
            // Comes after hover, so the shake is centred on the x the guest has now.
            startShake();
        }
        return stepAndShow();
    }
    // The last step ends the guest without showing it.
    if (shake(EffectsData::kEffect66ShakeDown)) {
        setSelf8(GuestF::kRoutine, static_cast<u8>(self8(GuestF::kRoutine) + 2));
        return;
    }
    stepAndShow();
}

// --- subtypes 4 and 6: characters 16 and 13 at the screen edge, leaving once the flow moves on ---

struct EdgeGuest {
    u8 slot;
    u16 distance;
    u8 cueAnimation;
    bool turnsAtCue;
    // 16.16 values for setMotion, with vx relative to the facing.
    u32 vx, vy, ay;
    u8 leaveAnimation;
};
// The leaper keeps its facing and goes backward at 4 pixels per frame, while the walker turns
// round first and goes forward at 4. Both thus leave by the edge they stood at.
constexpr EdgeGuest kLeaper{16, 0x28, 0x10, false, 0xFFFC0000, 0x00078000, 0xFFFFA000, 0x14};
constexpr EdgeGuest kWalker{13, 0x30, 0x0A, true, 0x00040000, 0, 0, 2};

void startEdgeGuest(const EdgeGuest& g) {
    startGuest(g.slot);
    placeAtScreenEdge(g.distance);
    startGuestAnimation(0);
    showGuest();
}
void runEdgeGuest(const EdgeGuest& g) {
    switch (subState()) {
    case 0:
        if (flowAdvanced()) {
            setSubState(2);
            if (g.turnsAtCue)
                setSelf8(GuestF::kFacing, self8(GuestF::kFacing) ^ 1);
            startGuestAnimation(g.cueAnimation);
        }
        return stepAndShow();
    case 2:
        // The cue animation has to play to its end before the guest starts to move.
        if (self8(GuestF::kAnimationEnded) != 0) {
            setSubState(4);
            setMotion(g.vx, 0, g.vy, g.ay);
            startGuestAnimation(g.leaveAnimation);
        }
        return stepAndShow();
    default:
        facingMotion();
        return leaveTest();
    }
}
// A routine table holds functions without arguments, so small wrappers bind each guest's values.
void startLeaper() {
    startEdgeGuest(kLeaper);
}
void runLeaper() {
    runEdgeGuest(kLeaper);
}
void startWalker() {
    startEdgeGuest(kWalker);
}
void runWalker() {
    runEdgeGuest(kWalker);
}

// --- subtype 8: character slot 10 shaking beside the owner, then hovering for good ---

void startShakeThenHover() {
    startGuest(10);
    const bool ownerFacesRight = read8(guestOwner() + GuestF::kFacing) != 0;
    // Places the guest 0x30 behind the owner, whichever way it faces.
    setSelf16(GuestF::kX, static_cast<u16>(ownerX() + (ownerFacesRight ? -0x30 : 0x30)));
    setSelf16(GuestF::kY, static_cast<u16>(self16(GuestF::kFloorY) + 0x20));
    startShake();
    startGuestAnimation(0x22);
    showGuest();
}
void runShakeThenHover() {
    if (subState() == 0) {
        if (shake(EffectsData::kEffect66ShakeUp)) {
            setSubState(2);
            // The speeds for x become 0, so the guest hovers where the last shake offset left it.
            // Nothing in this routine ends it afterwards.
            startHover();
        }
    } else {
        hover();
    }
    stepAndShow();
}

// Ending a guest adds 2 to routine 2, which reaches the release entry here and in the tables
// below.
constexpr Routine kHeldRows[] = {&startHeldGuest, &runHeldGuest, &releaseEffectObject};
constexpr Routine kHoverShakeRows[] = {&startHoverThenShake, &runHoverThenShake, &releaseEffectObject};
constexpr Routine kLeaperRows[] = {&startLeaper, &runLeaper, &releaseEffectObject};
constexpr Routine kWalkerRows[] = {&startWalker, &runWalker, &releaseEffectObject};
constexpr Routine kShakeHoverRows[] = {&startShakeThenHover, &runShakeThenHover, &releaseEffectObject};
constexpr RoutineTable kHeldTable{kHeldRows, "effect type 66 subtype 0"};
constexpr RoutineTable kHoverShakeTable{kHoverShakeRows, "effect type 66 subtype 2"};
constexpr RoutineTable kLeaperTable{kLeaperRows, "effect type 66 subtype 4"};
constexpr RoutineTable kWalkerTable{kWalkerRows, "effect type 66 subtype 6"};
constexpr RoutineTable kShakeHoverTable{kShakeHoverRows, "effect type 66 subtype 8"};
void runHeld() {
    kHeldTable.jump(self8(GuestF::kRoutine));
}
void runHoverShake() {
    kHoverShakeTable.jump(self8(GuestF::kRoutine));
}
void runLeaperGuest() {
    kLeaperTable.jump(self8(GuestF::kRoutine));
}
void runWalkerGuest() {
    kWalkerTable.jump(self8(GuestF::kRoutine));
}
void runShakeHover() {
    kShakeHoverTable.jump(self8(GuestF::kRoutine));
}
// Subtypes are the even numbers 0 to 8 and index the table as they are.
constexpr Routine kGuestSubtypeRows[] = {&runHeld, &runHoverShake, &runLeaperGuest, &runWalkerGuest,
                                         &runShakeHover};
constexpr RoutineTable kGuestSubtypeTable{kGuestSubtypeRows, "effect type 66 subtypes"};

} // namespace

void setGuestCharacterTables(GuestCharacterTables tables) {
    gGuestTables = tables;
}
GuestCharacterTables guestCharacterTables() {
    return gGuestTables;
}

void runEffectType66() {
    // Must come before the jump, since guestOwner simply returns A4.
    loadEffectOwner();
    kGuestSubtypeTable.jump(self8(GuestF::kObjectSubtype));
}

// Also used for overlays that take their attribute from a character slot. The slot wraps at 32, so
// 33 reads the entry of slot 1, at + 2; with no table set the result is 0.
u16 guestSpriteAttribute(u32 slot) {
    const BoardAddress table = guestCharacterTables().spriteAttributes;
    return table != 0 ? read16(table + 2 * (slot & 31u)) : 0;
}

} // namespace board
