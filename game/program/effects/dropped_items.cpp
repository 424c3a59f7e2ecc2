/*
 * Runs items thrown from a player that fly, bounce once and lie on the floor until their owner
 * reaches them, and another item that sinks from above its owner and stays until the owner is back
 * in a given state. Each frame the entry routines load the owner into A4 and compare its character
 * slot with the item's subtype before jumping on the routine byte. The moving routines then step
 * through even sub-states, with A6 as the item. Calls that may change these registers are wrapped
 * in a save and restore, because later steps read both.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using ItemF = DroppedItemField;

// One hook shared by all heavy items; while it is null, picking an item up simply skips the call.
Routine gCarryItem = nullptr;

constexpr u8 kIndicatorType = 18;
constexpr u8 kDropSound = 0x1F;
constexpr u8 kPickUpSound = 0x20;

// The heavy item (type 0) and its light twin (type 1).
struct ItemKind {
    // Speeds are 16.16 pixels a frame, and height grows upwards. The heavy item starts at 4 up and
    // loses 0.125 a frame, the light one starts at 2 and loses 0.0625, so both reach their top
    // after 32 frames.
    u32 velY, accelY, velX;
    u8 flightAnimation;
    bool randomLanding; // lands on animation 3 or 4; else on 1
    u32 carriedFlag;    // the owner's byte set once it holds the item
};
constexpr ItemKind kHeavyItem{0x40000, 0xFFFFE000, 0x10000, 2, true, PlayerField::kCharacterByte6A};
constexpr ItemKind kLightItem{0x20000, 0xFFFFF000, 0x8000, 0, false, PlayerField::kCharacterByte6B};

// Returns a reference to one of the two constants, since runItem tells the heavy kind by its
// address.
const ItemKind& itemKind() {
    return self8(ItemF::kObjectType) == 0 ? kHeavyItem : kLightItem;
}
void startItemAnimation(u32 number) {
    startEffectAnimation(effectsData(EffectsData::kDroppedItemAnimations), number);
}
void ownerMoveSound(u8 sound) {
    const BoardAddress object = gCpu.A6, owner = gCpu.A4;
    // D0 carries the sound number into the request, which looks it up through A4, so the owner
    // must be in A4 on entry.
    gCpu.D0 = sound;
    requestMoveSoundFromA4Table();
    gCpu.A6 = object;
    gCpu.A4 = owner;
}
s16 ownerFloor() {
    return static_cast<s16>(read16(gCpu.A4 + PlayerField::kFloorY));
}
bool belowFloor() {
    return static_cast<s16>(self16(ItemF::kY)) <= ownerFloor();
}
void land() {
    setSelf16(ItemF::kY, static_cast<u16>(ownerFloor()));
    // Clears the fraction word of the height, so the bounce starts exactly on the floor.
    setSelf16(ItemF::kPosY, 0);
}
void fall() {
    // The position moves by the old speed before the speed changes: the heavy item rises 4 pixels
    // on its first frame and 3.875 on the second.
    setSelf32(ItemF::kPosY, self32(ItemF::kPosY) + self32(ItemF::kVelY));
    setSelf32(ItemF::kVelY, self32(ItemF::kVelY) + self32(ItemF::kAccelY));
}

// The indicator over a lying item that tells a human owner it can be picked up.
void attachIndicator() {
    const BoardAddress item = gCpu.A6, owner = gCpu.A4;
    takeAttachedObject();
    const bool taken = gCpu.flagResult != 0;
    const BoardAddress indicator = gCpu.A4;
    gCpu.A6 = item;
    gCpu.A4 = owner;
    // Without a free object the item lies there unmarked and can still be picked up.
    if (!taken)
        return;
    write8(indicator + ObjectHeader::kActive, 1);
    write8(indicator + ObjectHeader::kObjectType, kIndicatorType);
    write16(indicator + ObjectHeader::kOwner, wordFromAddress(item));
    write16(indicator + AttachedField::kIndicatorItemOwner, wordFromAddress(owner));
    // This is the address of the same byte that runItem sets to 1 on pick-up, so it differs
    // between the two kinds.
    write32(indicator + AttachedField::kIndicatorFlag, owner + itemKind().carriedFlag);
    setSelf16(ItemF::kIndicator, wordFromAddress(indicator));
}

bool ownerCanPickUp() {
    const BoardAddress owner = gCpu.A4;
    // One unsigned compare covers 24 pixels to either side. With the owner at 100, an item at 124
    // gives 0 and is in reach, while one at 130 gives -6, which wraps to 0xFFFA and fails.
    const u16 reach = static_cast<u16>(read16(owner + ItemF::kX) + 0x18 - self16(ItemF::kX));
    const u8 action = read8(owner + PlayerField::kAction);
    return reach <= 0x30 && read8(owner + PlayerField::kCrouchPosture) == 0 &&
           read8(owner + PlayerField::kAirborne) == 0 && read16(owner + PlayerField::kRoutine) == 0x0002 &&
           (action == 0 || action == 4);
}

void runItem() {
    const ItemKind& kind = itemKind();
    if (read8(workRamGlobal(WorkRamGlobals::kEffectStopFlag)) != 0) {
        // The long write puts 4 in the routine byte, a release row, and clears the sub-state with
        // it. The item is not displayed on this frame.
        setSelf32(ItemF::kRoutine, 4);
        return;
    }
    switch (self8(ItemF::kSubState)) {
    case 0: // flight
        setSelf32(ItemF::kPosX, self32(ItemF::kPosX) + self32(ItemF::kVelX));
        fall();
        if (belowFloor()) {
            setSelf8(ItemF::kSubState, 2);
            land();
            // Half the landing speed is turned upwards and the pull is doubled. A heavy item
            // landing at -4 leaves at +2 and loses 0.25 a frame, so it tops out after 8 frames.
            setSelf32(ItemF::kVelY, static_cast<u32>(-(static_cast<s32>(self32(ItemF::kVelY)) >> 1)));
            setSelf32(ItemF::kAccelY, 2 * self32(ItemF::kAccelY));
        }
        break;
    case 2: // one bounce, straight up
        // No x step here, so the item comes to rest where it first touched the floor.
        fall();
        if (belowFloor()) {
            setSelf8(ItemF::kSubState, 4);
            land();
            startItemAnimation(kind.randomLanding ? 3u + (randomByte() & 1) : 1u);
            if (read8(gCpu.A4 + PlayerField::kCpuControlled) == 0)
                attachIndicator();
        }
        break;
    default: // lying
        // Reached with sub-state 4. The owner is tested on each frame, and nothing but pick-up,
        // the stop flag or a change of character ends the wait.
        if (ownerCanPickUp()) {
            advanceRoutine();
            write8(gCpu.A4 + kind.carriedFlag, 1);
            if (&kind == &kHeavyItem && gCarryItem != nullptr) {
                const BoardAddress item = gCpu.A6, owner = gCpu.A4;
                // The hook runs with the owner as the current object. The item must be back in A6
                // afterwards, because the release below acts on A6.
                gCpu.A6 = owner;
                gCarryItem();
                gCpu.A6 = item;
                gCpu.A4 = owner;
            }
            ownerMoveSound(kPickUpSound);
            return advanceAndReleaseEffect();
        }
        break;
    }
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void startItem() {
    const ItemKind& kind = itemKind();
    advanceRoutine();
    setSelf32(ItemF::kVelY, kind.velY);
    setSelf32(ItemF::kAccelY, kind.accelY);
    const BoardAddress item = gCpu.A6, a3 = gCpu.A3;
    getObjectFrameBlock();
    // The item is thrown towards the middle of the shown area: left if it starts right of this x,
    // otherwise right. A3 is borrowed for the lookup and restored.
    const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
    gCpu.A6 = item;
    gCpu.A3 = a3;
    setSelf8(ItemF::kFacing, 0);
    setSelf32(ItemF::kVelX,
              static_cast<s16>(self16(ItemF::kX)) > static_cast<s16>(centre) ? 0u - kind.velX : kind.velX);
    ownerMoveSound(kDropSound);
    startItemAnimation(kind.flightAnimation);
    // The first flight step and the first display happen on the set-up frame.
    runItem();
}
constexpr Routine kItemRows[] = {&startItem, &runItem, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kItemTable{kItemRows, "effect types 0 and 1"};

// --- type 2: an item that sinks from above its owner and stays until the owner stands ---

void runSinkingItem() {
    if (self8(ItemF::kSubState) == 0) {
        fall();
        // The item stops 0x80 above the owner's floor. For an owner standing on it, the start at
        // 0x90 leaves 16 pixels, or 16 frames at 1 pixel a frame without acceleration.
        if (static_cast<s16>(self16(ItemF::kY)) <= static_cast<s16>(ownerFloor() + 0x80)) {
            setSelf8(ItemF::kSubState, 2);
            startItemAnimation(1);
        }
    } else if (read32(gCpu.A4 + PlayerField::kRoutine) == 2) {
        // The whole long must equal 2, so the bytes after the routine byte must be zero too.
        return advanceAndReleaseEffect();
    }
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void startSinkingItem() {
    const BoardAddress owner = gCpu.A4;
    advanceRoutine();
    setSelf32(ItemF::kSpriteAttributeOr, read32(owner + ItemF::kSpriteAttributeOr));
    // Keeps the owner's slot for the ownership check on later frames.
    setSelf8(ItemF::kObjectSubtype, read8(owner + PlayerField::kCharacterSlot));
    setSelf16(ItemF::kPaletteMode, read16(owner + ItemF::kPaletteMode));
    setSelf8(ItemF::kCoordinateFrame, read8(owner + ItemF::kCoordinateFrame));
    setSelf32(ItemF::kPosX, read32(owner + ItemF::kPosX));
    setSelf32(ItemF::kPosY, read32(owner + ItemF::kPosY));
    const u8 facing = read8(owner + ItemF::kFacing);
    setSelf8(ItemF::kFacing, facing);
    setSelf16(ItemF::kY, static_cast<u16>(self16(ItemF::kY) + 0x90));
    setSelf16(ItemF::kX, static_cast<u16>(self16(ItemF::kX) + (facing != 0 ? -8 : 8)));
    setSelf32(ItemF::kVelY, 0xFFFF0000u);
    startItemAnimation(0);
    runSinkingItem();
}
constexpr Routine kSinkingRows[] = {&startSinkingItem, &runSinkingItem, &releaseEffectObject,
                                    &releaseEffectObject};
constexpr RoutineTable kSinkingTable{kSinkingRows, "effect type 2"};

// The item is its owner's character's: another character in the slot takes it away.
bool ownerStillHolds() {
    loadEffectOwner();
    // On a mismatch the item is released at once, and the caller must not touch it further.
    if (read8(gCpu.A4 + PlayerField::kCharacterSlot) == self8(ItemF::kObjectSubtype))
        return true;
    advanceAndReleaseEffect();
    return false;
}

} // namespace

void setItemCarryRoutine(Routine carry) {
    gCarryItem = carry;
}
Routine itemCarryRoutine() {
    return gCarryItem;
}

void runEffectType0() {
    // The check runs even before startItem, so the spawner must already have stored the owner's
    // slot in the subtype.
    if (ownerStillHolds())
        kItemTable.jump(self8(ItemF::kRoutine));
}
void runEffectType1() {
    if (ownerStillHolds())
        kItemTable.jump(self8(ItemF::kRoutine));
}
void runEffectType2() {
    // The check is skipped on the first frame, because startSinkingItem has yet to store the slot
    // it compares.
    if (self8(ItemF::kRoutine) != 0 && !ownerStillHolds())
        return;
    loadEffectOwner();
    kSinkingTable.jump(self8(ItemF::kRoutine));
}

} // namespace board
