/*
 * Spawns and runs type-7 effect objects, whose look and movement depend on a kind stored as the
 * object's subtype. The spawn functions at the end take objects for the spawner in A6 and fill in
 * header, anchor and owner link. runStrengthEffect then drives each object by its routine number,
 * first through set-up, then running, then release, and the first two steps branch again by kind.
 * State between frames lives in the object's own fields, mainly a sub-state and a phase timer.
 * Routine, kind and sub-state all count in twos.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using Se = StrengthEffectField;

constexpr u8 kFinalAnimation = 0x14;

BoardAddress animationTable() {
    return effectsData(EffectsData::kEffectAnimationTable);
}

// What a spawner chooses per object. The kind picks the row in both the set-up and the run table.
// The group tells the members of one spawn apart, but kinds 6 and 8 are given 0x45, 0x46 or 0x51
// there. Only kinds 2 and 4 test noFinalAnimation.
struct Strength {
    u8 kind;
    u8 group;
    u8 priority;
    u8 noFinalAnimation;
};

// One type-7 object of the spawner in A6 with the anchor (D0, D1). False when no slot was free.
bool takeStrengthObject(const Strength& s) {
    // Saved here and put back even when no slot is free, so a loop can call this again with the
    // same spawner and anchor. Only the low words of D0 and D1 survive; the upper halves come back
    // as zero.
    const BoardAddress spawner = gCpu.A6;
    const u16 ax = lowWord(gCpu.D0), ay = lowWord(gCpu.D1);
    takeEffectObject();
    gCpu.A6 = spawner;
    gCpu.D0 = ax;
    gCpu.D1 = ay;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 7, s.kind);
    write8(e + E::kDisplayPriority, s.priority);
    write8(e + E::kPaletteMode, 0);
    write8(e + E::kPaletteNumber, 0);
    write8(e + Se::kNoFinalAnimation, s.noFinalAnimation);
    write8(e + Se::kGroupNumber, s.group);
    // self8 and self16 read the spawner, because A6 was restored above; the new object is reached
    // through e.
    write8(e + E::kCoordinateFrame, self8(E::kCoordinateFrame));
    write16(e + E::kSpriteAttributeOr, self16(E::kSpriteAttributeOr));
    write16(e + E::kOwner, wordFromAddress(spawner));
    write16(e + E::kAnchorX, ax);
    write16(e + E::kAnchorY, ay);
    write8(e + E::kFacing, self8(E::kFacing));
    write32(e + E::kPosX, read32(spawner + E::kPosX));
    write32(e + E::kPosY, read32(spawner + E::kPosY));
    return true;
}

// `count` objects with group numbers count - 1 down to 0; stops at the first that finds no slot.
void spawnStrengthGroup(u32 count, u8 noFinalAnimation) {
    // The strength value itself becomes the kind, so strength 4 spawns kind 4. Objects already
    // taken stay when a later one finds no slot.
    const u8 strength = self8(PlayerField::kStrength);
    for (u32 g = count; g-- > 0;)
        if (!takeStrengthObject({strength, static_cast<u8>(g), 2, noFinalAnimation}))
            return;
}

// Keeps the registers the spawners still need after the sound request: A6 is the spawner, and D0
// and D1 become the anchor.
void requestLevelSoundKept() {
    const BoardAddress spawner = gCpu.A6;
    const u32 d0 = gCpu.D0, d1 = gCpu.D1, d2 = gCpu.D2;
    requestLevelSound();
    gCpu.A6 = spawner;
    gCpu.D0 = d0;
    gCpu.D1 = d1;
    gCpu.D2 = d2;
}

// The owner's x, y plus a word offset (x mirrored by the owner's facing), as 16.16.
void placeAtOwnerOffset(s16 dx, s16 dy) {
    const BoardAddress owner = ownerOf(gCpu.A6);
    if (read8(owner + PlayerField::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    // The sum is cut to 16 bits before the shift, so it wraps and the fraction is zero. With the
    // owner at 0x100, facing nonzero and dx 0x20, the result is 0xE0, stored as 0x00E00000.
    setSelf32(E::kPosX, static_cast<u32>(static_cast<u16>(read16(owner + PlayerField::kX) + dx)) << 16);
    setSelf32(E::kPosY, static_cast<u32>(static_cast<u16>(read16(owner + PlayerField::kY) + dy)) << 16);
}
// Reads the owner anew on each call, so an object that calls this every frame moves with its owner
// and changes side when the owner turns.
void placeAtAnchor() {
    placeAtOwnerOffset(static_cast<s16>(self16(E::kAnchorX)), static_cast<s16>(self16(E::kAnchorY)));
}

void endStrengthEffect() {
    advanceRoutine();
}

// --- set-ups by kind ---
void strengthSetupGathering() {
    advanceRoutine();
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    // Kind plus group picks the starting step: the three kind 4 objects read entries 4, 5 and 6.
    // The mask keeps the index within eight entries.
    setSelf8(Se::kSpiralIndex,
             read8(effectsData(EffectsData::kSpiralStarts +
                               ((self8(E::kObjectSubtype) + self8(Se::kGroupNumber)) & 7))));
    startEffectAnimation(animationTable(), 0x13);
}
// Used by kinds 6 and 8. Their display priority becomes 0 whatever the spawner chose, and the
// animation number comes from the object instead of being fixed at 0x13.
void strengthSetupPlain() {
    advanceRoutine();
    setSelf8(E::kDisplayPriority, 0);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    startEffectAnimation(animationTable(), self8(Se::kAnimation));
}
// The row is half the kind, so the order must match kStrengthRunRows.
constexpr Routine kStrengthSetupRows[] = {&strengthSetupGathering, &strengthSetupGathering,
                                          &strengthSetupGathering, &strengthSetupPlain, &strengthSetupPlain};
constexpr RoutineTable kStrengthSetupTable{kStrengthSetupRows, "strength effect set-ups"};

u8 phase() {
    return self8(E::kSubState);
}
void nextPhase() {
    setSelf8(E::kSubState, phase() + 2);
}
// True on the call that takes the timer below zero, so a timer of n lasts n + 1 calls: 5 gives six
// frames. The sign test needs starting values from 0 to 127.
bool countDown() {
    const s8 left = static_cast<s8>(self8(Se::kPhaseTimer) - 1);
    setSelf8(Se::kPhaseTimer, static_cast<u8>(left));
    return left < 0;
}
// The last phase: the final animation unless the effect ends without it.
void finishOrFinalAnimation() {
    if (self8(Se::kNoFinalAnimation) != 0)
        return endStrengthEffect();
    startEffectAnimation(animationTable(), kFinalAnimation);
    nextPhase();
}

// Kind 0: anchored at the owner.
void strengthAnchored() {
    switch (phase()) {
    case 0:
        // One frame here and 30 in the next phase pass before the final animation, which this kind
        // plays without testing kNoFinalAnimation.
        setSelf8(Se::kPhaseTimer, 29);
        nextPhase();
        stepEffectAnimation();
        break;
    case 2:
        stepEffectAnimation();
        if (countDown()) {
            startEffectAnimation(animationTable(), kFinalAnimation);
            nextPhase();
        }
        break;
    default:
        stepEffectAnimation();
        if (self8(E::kAnimationEnded) != 0)
            endStrengthEffect();
        break;
    }
    placeAtAnchor();
    displayEffect();
}

// Kind 2: a pair converging on the anchor.
void setConvergingOffsets() {
    // The velocity fields hold the offset from the anchor, the acceleration fields its change per
    // frame. The offset starts at 58 and -24 and changes by -7.25 and 3, so both parts reach zero
    // after eight steps, exactly what a timer of 7 gives; these numbers must change together.
    // Group 1 takes the opposite signs and comes in from the other side.
    const bool negate = self8(Se::kGroupNumber) == 1;
    auto n = [negate](s32 v) { return static_cast<u32>(negate ? -v : v); };
    setSelf32(E::kVelX, n(0x3A0000));
    setSelf32(E::kVelY, n(-0x180000));
    setSelf32(E::kAccelX, n(-0x74000));
    setSelf32(E::kAccelY, n(0x30000));
}
// Starts from the anchor each frame and adds the offset, so the pair also closes in on a moving
// owner. The offset shrinks after use: the first frame shows 58 on x, the eighth 7.25.
void moveConverging() {
    placeAtAnchor();
    setSelf32(E::kPosX, read32(gCpu.A6 + E::kPosX) + read32(gCpu.A6 + E::kVelX));
    setSelf32(E::kPosY, read32(gCpu.A6 + E::kPosY) + read32(gCpu.A6 + E::kVelY));
    setSelf32(E::kVelX, read32(gCpu.A6 + E::kVelX) + read32(gCpu.A6 + E::kAccelX));
    setSelf32(E::kVelY, read32(gCpu.A6 + E::kVelY) + read32(gCpu.A6 + E::kAccelY));
}
// Phases 0 and 2 only animate and wait. Phases 4 and 6 are two equal approaches of eight frames
// each, with the offsets reloaded in between.
void strengthConverging() {
    switch (phase()) {
    case 0:
        setSelf8(Se::kPhaseTimer, 5);
        setConvergingOffsets();
        stepEffectAnimation();
        nextPhase();
        break;
    case 2:
        stepEffectAnimation();
        if (countDown()) {
            setSelf8(Se::kPhaseTimer, 7);
            nextPhase();
        }
        break;
    case 4:
        stepEffectAnimation();
        moveConverging();
        if (countDown()) {
            setSelf8(Se::kPhaseTimer, 7);
            setConvergingOffsets();
            nextPhase();
        }
        break;
    case 6:
        stepEffectAnimation();
        moveConverging();
        if (countDown()) {
            if (self8(Se::kNoFinalAnimation) != 0)
                return endStrengthEffect();
            // The last step left the object 7.25 short on x and 3 on y, so it is put exactly on
            // the anchor first.
            placeAtAnchor();
            startEffectAnimation(animationTable(), kFinalAnimation);
            nextPhase();
        }
        break;
    default:
        stepEffectAnimation();
        if (self8(E::kAnimationEnded) != 0)
            return endStrengthEffect();
        break;
    }
    displayEffect();
}

// Kind 4: along the spiral toward the anchor.
void spiralStep() {
    // The index stops at 0 and entry 0 is then used again and again. An entry is 8 bytes, x then y
    // in 16.16: index 12 steps to 11 and reads at byte 88.
    if (self8(Se::kSpiralIndex) != 0)
        setSelf8(Se::kSpiralIndex, self8(Se::kSpiralIndex) - 1);
    const BoardAddress entry = effectsData(EffectsData::kSpiralPath + 8 * (self8(Se::kSpiralIndex) & 31));
    placeAtAnchor();
    setSelf32(E::kPosX, read32(gCpu.A6 + E::kPosX) + read32(entry));
    setSelf32(E::kPosY, read32(gCpu.A6 + E::kPosY) + read32(entry + 4));
}
void strengthSpiral() {
    switch (phase()) {
    case 0:
        setSelf8(Se::kPhaseTimer, 5);
        spiralStep();
        stepEffectAnimation();
        nextPhase();
        break;
    case 2:
        stepEffectAnimation();
        if (countDown()) {
            setSelf8(Se::kPhaseTimer, 23);
            nextPhase();
        }
        break;
    case 4:
        if (countDown()) {
            finishOrFinalAnimation();
            // A routine other than 2 means the effect has just ended, and nothing more is
            // displayed. If the final animation was started instead, this frame is still shown.
            if (self8(E::kRoutine) != 2)
                return;
            break;
        }
        // In this phase the group 0 object holds its position once its index is 0, while the other
        // groups keep following the anchor.
        if (self8(Se::kSpiralIndex) != 0 || self8(Se::kGroupNumber) != 0)
            spiralStep();
        stepEffectAnimation();
        break;
    default:
        spiralStep();
        stepEffectAnimation();
        if (self8(E::kAnimationEnded) != 0)
            return endStrengthEffect();
        break;
    }
    displayEffect();
}

// Kind 6: the gauge-level effect follows its owner until its frames say stop.
void strengthGaugeLevel() {
    stepEffectAnimation();
    setSelf8(E::kDisplayPriority, self8(E::kFrameByte35));
    // A negative byte in the current frame stops the following, and only then is the end of the
    // animation looked at.
    if (static_cast<s8>(self8(E::kFrameWord)) >= 0) {
        const BoardAddress owner = ownerOf(gCpu.A6);
        const u8 slot = read8(owner + PlayerField::kCharacterSlot) & 31;
        u32 row = slot;
        // Slot 28 uses two rows past the 32 regular ones: 33 while the owner's held-frame byte is
        // nonzero, otherwise 32.
        if (slot == 28)
            row = read8(read32(owner + PlayerField::kFramePointer) + PlayerFrame::kHeldFrame) != 0 ? 33 : 32;
        const BoardAddress offsets = effectsData(EffectsData::kGaugeFollowOffsets + 4 * row);
        placeAtOwnerOffset(static_cast<s16>(read16(offsets)), static_cast<s16>(read16(offsets + 2)));
        setSelf8(E::kFacing, read8(owner + PlayerField::kFacing));
    } else if (self8(E::kAnimationEnded) != 0) {
        setRoutine(4);
    }
    displayEffect();
}

// Kind 8: its animation, then animation +0x3C once more.
void strengthTwice() {
    stepEffectAnimation();
    if (self8(E::kAnimationEnded) != 0) {
        // Phase 0 means the first play has just ended and the animation restarts. The second end
        // leaves without a display.
        if (phase() != 0)
            return setRoutine(4);
        nextPhase();
        startEffectAnimation(animationTable(), self8(Se::kAnimation));
    }
    displayEffect();
}

constexpr Routine kStrengthRunRows[] = {&strengthAnchored, &strengthConverging, &strengthSpiral,
                                        &strengthGaugeLevel, &strengthTwice};
constexpr RoutineTable kStrengthRunTable{kStrengthRunRows, "strength effect kinds"};

void strengthSetup() {
    kStrengthSetupTable.jump(self8(E::kObjectSubtype));
}
void strengthRun() {
    kStrengthRunTable.jump(self8(E::kObjectSubtype));
}
constexpr Routine kStrengthRoutineRows[] = {&strengthSetup, &strengthRun, &releaseEffectObject,
                                            &releaseEffectObject};
constexpr RoutineTable kStrengthRoutines{kStrengthRoutineRows, "strength effect routines"};

} // namespace

void runStrengthEffect() {
    kStrengthRoutines.jump(self8(E::kRoutine));
}

// A negative gauge level spawns a single kind 6 object in place of the strength group.
void spawnEffect7ByStrength() {
    requestLevelSoundKept();
    if (static_cast<s8>(self8(PlayerField::kGaugeLevel)) < 0) {
        const u8 slot = self8(PlayerField::kCharacterSlot) & 31;
        // For slot 28, bit 0 of D0 picks the row, so D0 = 5 gives 33. This relies on D0 surviving
        // the sound request.
        const u32 row = slot == 28 ? 32 + (lowByte(gCpu.D0) & 1) : slot;
        if (!takeStrengthObject({6, static_cast<u8>(slot == 28 ? 0x46 : 0x45), 0, 0}))
            return;
        const BoardAddress e = gCpu.A4, offsets = effectsData(EffectsData::kGaugeAnchorOffsets + 4 * row);
        s16 dx = static_cast<s16>(read16(offsets));
        if (self8(E::kFacing) != 0)
            dx = static_cast<s16>(-dx);
        write16(e + E::kX, static_cast<u16>(self16(E::kX) + dx));
        write16(e + E::kY, static_cast<u16>(self16(E::kY) + read16(offsets + 2)));
        return;
    }
    const u8 strength = self8(PlayerField::kStrength);
    spawnStrengthGroup(strength < 2 ? 1 : strength == 2 ? 2 : 3, 0);
}

// Strength 0 still requests the sound but spawns nothing. The groups spawned here carry 0xFF, so
// they end without the final animation.
void spawnEffect7ByStrengthAlt() {
    requestLevelSoundKept();
    const u8 strength = self8(PlayerField::kStrength);
    if (strength == 0)
        return;
    if (strength == 2)
        return spawnStrengthGroup(2, 0xFF);
    // With slot 0 and a negative gauge level, one kind 8 object replaces the group of three. D0
    // and D1 then act as its offset from the spawner, with x mirrored by facing.
    if ((self8(PlayerField::kCharacterSlot) & 31) == 0 &&
        static_cast<s8>(self8(PlayerField::kGaugeLevel)) < 0) {
        s16 dx = static_cast<s16>(lowWord(gCpu.D0));
        if (self8(E::kFacing) != 0)
            dx = static_cast<s16>(-dx);
        if (!takeStrengthObject({8, 0x51, 2, 0xFF}))
            return;
        write16(gCpu.A4 + E::kX, static_cast<u16>(self16(E::kX) + dx));
        write16(gCpu.A4 + E::kY, static_cast<u16>(self16(E::kY) + lowWord(gCpu.D1)));
        return;
    }
    spawnStrengthGroup(3, 0xFF);
}

void spawnEffect7() {
    takeStrengthObject({0, 0, 2, 0});
}

void spawnEffect7Triple() {
    // Read before the loop, because takeStrengthObject restores A6, D0 and D1 but not D2.
    const u8 row = lowByte(gCpu.D2) & 0x1F;
    for (u32 g = 3; g-- > 0;) {
        if (!takeStrengthObject({4, static_cast<u8>(g), 0, 0}))
            return;
        // Written after the object is taken, since takeStrengthObject sets both palette bytes to
        // 0.
        write8(gCpu.A4 + E::kPaletteMode, 1);
        write8(gCpu.A4 + E::kPaletteNumber, row);
    }
}

} // namespace board
