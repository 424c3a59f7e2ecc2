// The scene cast's shared work: the phase window every member lives in, and the operations its
// types call (targets, swings, the actors' animations and jumps, riding on a pose, palette
// brightness, copies of an actor and the published pose).
#include "game/program/effects/scene_cast_local.h"

#include "game/program/base/board_memory.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace effects {

// Before the phase is reached the routine number is left alone, so a caller can repeat the test
// each frame. Routine 2 is the running state, and castEndReached later sets 4, the release.
bool castStartReached() {
    if (!castPhaseReached(Cast::kStartPhase))
        return false;
    setRoutine(2);
    return true;
}

bool castEndReached() {
    if (!castPhaseReached(Cast::kEndPhase))
        return false;
    setRoutine(4);
    return true;
}

// Rounds the base down to a 256-byte boundary: 0x1234 becomes 0x1200.
BoardAddress castPaletteBuffer() {
    return longAt(WorkRamGlobals::kPaletteBase) & ~0xFFu;
}

// A6 is put back because the self accessors work on the object it points to; a changed A6 would
// send the caller's next field writes to another object.
u8 castRandom() {
    const BoardAddress object = gCpu.A6;
    const u8 value = randomByte();
    gCpu.A6 = object;
    return value;
}

void castStep() {
    stepEffectAnimation();
}

void castStepLong() {
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
}

void castMove() {
    moveWithAccelerations();
}

void castStartAnimation(BoardAddress table, u32 number) {
    startEffectAnimation(table, number);
}

// The frame is handed over in A0, which is not restored; only A6 is kept.
void castStartFrame(BoardAddress frame) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = frame;
    startAnimation();
    gCpu.A6 = object;
}

} // namespace effects

using namespace effects;

namespace scene_cast {
namespace {

// The armed values are bits of kTargetFlags, so 3 means both axes are still under way and 0 that
// neither is.
constexpr u8 kTargetXArmed = 1;
// A 20-byte frame's bytes: its pose number for riders, and the pose it publishes.
constexpr u32 kFramePoseNumber = 0x10;
constexpr u32 kFramePoseHigh = 0x12;
constexpr u32 kFramePoseLow = 0x13;
constexpr u8 kTargetYArmed = 2;

struct Axis {
    u32 position; // the 16.16 long
    // The upper half of the position long: writing it moves the object to a whole pixel but leaves
    // the fraction below as it was.
    u32 word;     // its integer word
    u32 velocity;
    u32 velocityWord;
    u32 acceleration;
    u32 target;
    u8 armed;
};
constexpr Axis kAxisX{Cast::kPosX,   Cast::kX,       Cast::kVelX,  Cast::kVelXWhole,
                      Cast::kAccelX, Cast::kTargetX, kTargetXArmed};
constexpr Axis kAxisY{Cast::kPosY,   Cast::kY,       Cast::kVelY,  Cast::kVelYWhole,
                      Cast::kAccelY, Cast::kTargetY, kTargetYArmed};

// Past the target in the direction of the velocity's integer word (0 counts as towards larger).
bool passedTarget(const Axis& axis) {
    // A velocity of 0.5 has integer word 0 and counts as towards larger; -0.5 is 0xFFFF8000, whose
    // word is -1, so it counts as towards smaller. Standing exactly on the target passes either
    // way.
    const s16 position = selfS16(axis.word), target = selfS16(axis.target);
    return selfS16(axis.velocityWord) >= 0 ? position >= target : position <= target;
}

// True means there is nothing left to wait for. The axis is neither moved nor stopped here: the
// caller moves it first, and its velocity survives the arrival.
bool reachTarget(const Axis& axis) {
    const u8 flags = self8(Cast::kTargetFlags);
    if ((flags & axis.armed) == 0)
        return true;
    // An axis with no velocity and no acceleration would never arrive, so it is disarmed where it
    // stands.
    if (self32(axis.velocity) == 0 && self32(axis.acceleration) == 0) {
        setSelf8(Cast::kTargetFlags, flags & ~axis.armed);
        return true;
    }
    if (!passedTarget(axis))
        return false;
    setSelf16(axis.word, self16(axis.target));
    setSelf8(Cast::kTargetFlags, flags & ~axis.armed);
    return true;
}

// True while the axis still moves; one that passes its target stops on it.
bool stopAtTarget(const Axis& axis) {
    // The sum is tested, so a velocity and an acceleration that cancel out also count as at rest.
    if (self32(axis.velocity) + self32(axis.acceleration) == 0)
        return false;
    if (passedTarget(axis)) {
        setSelf16(axis.word, self16(axis.target));
        setSelf32(axis.velocity, 0);
        setSelf32(axis.acceleration, 0);
    }
    // Also true on the call that stops the axis, so the caller sees it at rest one call later.
    return true;
}

// position += velocity, velocity += acceleration; at the limit the velocity turns.
void swing(u32 position, u32 velocity, u32 acceleration, u32 limit, bool accelerationNegative) {
    // The position moves by the old velocity. With limit 0x300, acceleration 0x100 and velocity
    // 0x200, the new velocity 0x300 meets the limit, and acceleration and limit change sign; six
    // calls later it turns again at -0x300. The limit has to carry the sign of the acceleration,
    // or the turn comes too early.
    setSelf32(position, self32(position) + self32(velocity));
    const s32 v = static_cast<s32>(self32(velocity) + self32(acceleration));
    setSelf32(velocity, static_cast<u32>(v));
    const s32 turn = static_cast<s32>(self32(limit));
    if (accelerationNegative ? v > turn : v < turn)
        return;
    setSelf32(velocity, static_cast<u32>(turn));
    setSelf32(acceleration, 0u - self32(acceleration));
    setSelf32(limit, 0u - static_cast<u32>(turn));
}

void brightnessOp(u16 orMask, u16 andMask) {
    // D6 holds the number of palettes less one, so 3 covers 4 palettes or 64 words from A1. A1 and
    // D6 are left unchanged.
    const u32 palettes = (gCpu.D6 & 0xFFFF) + 1;
    for (u32 n = 0; n < 16 * palettes; ++n) {
        const BoardAddress word = gCpu.A1 + 2 * n;
        write16(word, static_cast<u16>((read16(word) | orMask) & andMask));
    }
}

} // namespace
} // namespace scene_cast

void loadRecordVelocities() {
    // The low word of each field is a signed value in 1/256 units and is widened to 16.16: 0x0180
    // becomes 0x00018000, or 1.5, and 0xFF80 becomes 0xFFFF8000, or -0.5. Call it once per load,
    // since a second pass would take the fraction for a new value.
    for (const u32 field : {Cast::kVelX, Cast::kVelY, Cast::kAccelX, Cast::kAccelY})
        setSelf32(field, static_cast<u32>(static_cast<s32>(static_cast<s16>(self16(field + 2))) * 256));
}

void reachTargetX() {
    gCpu.flagResult = scene_cast::reachTarget(scene_cast::kAxisX) ? 1 : 0;
}

void reachTargetY() {
    gCpu.flagResult = scene_cast::reachTarget(scene_cast::kAxisY) ? 1 : 0;
}

void moveToTargetsAndStop() {
    castMove();
    // Both axes are checked before the test, because each call may also stop its axis; a
    // short-circuited test could skip the second.
    const bool movingX = scene_cast::stopAtTarget(scene_cast::kAxisX);
    const bool movingY = scene_cast::stopAtTarget(scene_cast::kAxisY);
    if (!movingX && !movingY)
        nextSubState();
}

void waitMovePhase() {
    if (castPhaseReached(Cast::kCuePhase1))
        nextSubState();
}

void swingVertically() {
    scene_cast::swing(Cast::kPosY, Cast::kVelY, Cast::kAccelY, Cast::kSwingLimitY,
                      static_cast<s32>(self32(Cast::kAccelY)) < 0);
}

void swingHorizontally() {
    scene_cast::swing(Cast::kPosX, Cast::kVelX, Cast::kAccelX, Cast::kSwingLimitX,
                      selfS16(Cast::kAccelXWhole) < 0);
}

void startActorAnimation() {
    // The mask keeps the slot below kCharacterSlotCount; the animation number comes in the low
    // byte of D0.
    const u32 slot = self8(Cast::kActorSlot) & (kCharacterSlotCount - 1);
    castStartAnimation(read32(sceneCastData(SceneCastData::kActorAnimationSets) + 4 * slot), gCpu.D0 & 0xFF);
}

void setActorJumpVelocity() {
    // 2.5 pixels a frame, negative when facing is set. Vertically it starts at 2.5 and loses
    // 0.28125 a frame, so the ninth step makes it -0.03125 and y begins to fall.
    setSelf32(Cast::kVelX, self8(Cast::kFacing) != 0 ? 0xFFFD8000u : 0x00028000u);
    setSelf32(Cast::kAccelX, 0);
    setSelf32(Cast::kVelY, 0x00028000u);
    setSelf32(Cast::kAccelY, 0xFFFFB800u);
}

void attachToOwnerPose() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    gCpu.A4 = owner;
    const BoardAddress table = self32(Cast::kAttachmentTable);
    const u32 slot = self8(Cast::kActorSlot) & (kCharacterSlotCount - 1);
    const u32 pose = read8(read32(owner + Cast::kFramePointer) + scene_cast::kFramePoseNumber);
    // The table opens with one offset word per slot, leading to 8-byte entries by pose number.
    // Slot 2 with pose 3 reads the word at byte 4 and goes 24 bytes past the place it gives.
    const BoardAddress entry = table + read16(table + 2 * slot) + 8 * pose;
    const s16 dx = static_cast<s16>(read16(entry)), dy = static_cast<s16>(read16(entry + 2));
    const u8 ownerFacing = read8(owner + Cast::kFacing);
    const s16 ownerX = static_cast<s16>(read16(owner + Cast::kX));
    // The offset is mirrored with the owner: at x 200 a dx of 12 gives 212, or 188 when the
    // owner's facing is set.
    setSelf16(Cast::kX, static_cast<u16>(ownerFacing != 0 ? ownerX - dx : ownerX + dx));
    setSelf16(Cast::kY, static_cast<u16>(static_cast<s16>(read16(owner + Cast::kY)) + dy));
    setSelf8(Cast::kFacing, ownerFacing ^ (read8(entry + 4) & 3));
    setSelf8(Cast::kDisplayPriority, static_cast<s8>(read8(entry + 5)) < 0 ? 4 : 0);
    castStartFrame(self32(Cast::kFrameBase) + read16(entry + 6));
}

void setPaletteFullBrightness() {
    // Sets the top four bits of each colour word, its brightness, to 15 and leaves the colour bits
    // alone.
    scene_cast::brightnessOp(0xF000, 0xFFFF);
}

void dimPaletteBrightness() {
    // Keeps the lower two brightness bits: 0xF123 becomes 0x3123. Repeating it changes nothing
    // more.
    scene_cast::brightnessOp(0, 0x3FFF);
}

void spawnActorCopy() {
    const BoardAddress actor = gCpu.A6;
    // The arguments are taken from D0 to D3 before takeEffectObject is called, as it may use the
    // registers.
    const s16 dx = static_cast<s16>(gCpu.D0), dy = static_cast<s16>(gCpu.D1);
    const u32 row = gCpu.D2 & 0xFF;
    const u8 palette = static_cast<u8>(gCpu.D3);
    takeEffectObject();
    // Restored before the test, so the caller has its actor back even when no object was free and
    // no copy is made.
    gCpu.A6 = actor;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress copy = gCpu.A4;
    constexpr u8 kActorType = 75, kCopySubtype = 53, kCopySlot = 10, kCopyAnimation = 0x4C;
    writeEffectHeader(copy, kActorType, kCopySubtype);
    // The copy starts on a whole pixel with the fraction cleared. dx is added as given, without
    // regard to facing, so a caller wanting it mirrored passes it negated.
    write32(copy + Cast::kPosX, static_cast<u32>(static_cast<u16>(selfS16(Cast::kX) + dx)) << 16);
    write32(copy + Cast::kPosY, static_cast<u32>(static_cast<u16>(selfS16(Cast::kY) + dy)) << 16);
    write8(copy + Cast::kFacing, self8(Cast::kFacing));
    write16(copy + Cast::kSpriteAttributeOr, self16(Cast::kSpriteAttributeOr));
    write8(copy + Cast::kPaletteMode, 1);
    write8(copy + Cast::kPaletteNumber, palette);
    // With the actor's own phases the copy lives in the same window.
    write32(copy + Cast::kPhases, self32(Cast::kPhases));
    write32(copy + Cast::kParameters, self32(Cast::kParameters));
    write8(copy + Cast::kActorSlot, kCopySlot);
    write8(copy + Cast::kFirstParameter, kCopyAnimation);
    // A copy plays its own animation: a look-over byte its record's last user left is cleared.
    write8(copy + Cast::kSecondParameter, 0);
    const BoardAddress source = sceneCastData(SceneCastData::kActorCopyRows) + kActorCopyRowSize * row;
    // The row's six words in record units, then its display list.
    constexpr u32 kRowFields[] = {Cast::kTargetX,   Cast::kTargetY,     Cast::kVelXWhole,
                                  Cast::kVelYWhole, Cast::kAccelXWhole, Cast::kAccelYWhole};
    for (u32 n = 0; n < 6; ++n)
        write16(copy + kRowFields[n], read16(source + 2 * n));
    write8(copy + Cast::kDisplayPriority, read8(source + 12));
}

void publishActorPose() {
    const BoardAddress frame = self32(Cast::kFramePointer);
    const BoardAddress pose = wramAddress(WorkRamGlobals::kScenePoseRecord);
    // Bytes 0x01 and 0x2C of the frame publish pose 0x012C, followed by x, y and facing. There is
    // a single record, so the last actor to publish replaces what was there.
    write16(pose, static_cast<u16>(read8(frame + scene_cast::kFramePoseHigh) << 8 |
                                   read8(frame + scene_cast::kFramePoseLow)));
    write16(pose + 2, self16(Cast::kX));
    write16(pose + 4, self16(Cast::kY));
    write8(pose + 6, self8(Cast::kFacing));
}

} // namespace board
