/*
 * Runs the type-32 object as a nested state machine. The subtype picks a routine table, the
 * routine picks set-up, live play, vanishing or release, and live play is split again by mode and
 * step. State values are even and select row value / 2, so the order of rows in a table is part of
 * the logic. All state sits in the object at gCpu.A6, which is why A6 is saved and put back around
 * calls into other services. The two subtypes have their own set-up and fall but share the vanish
 * steps, and a blow or the last landing leads both there.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/random_numbers.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using PT = ProjectileTypeField;

// Type 32: an item that drops onto the floor (subtype 2) and lies there until any player's attack
// kicks it away; the kicker becomes its owner. Subtype 0 drops beside its owner and only pops up.

struct KickRow {
    // Speeds and accelerations use the scale of the positions, with whole pixels in the high word.
    // Positive Y is up. The X values carry no side, because the facing set in takeKick decides the
    // direction.
    s32 velX, accelX, velY, accelY;
};
// KickLaunchTable by the kicker: strength, then + 4 in the air, + 4 more when falling.
constexpr KickRow kKickLaunchTable[12] = {
    {px(2.5), 0, px(9.5), px(-0.28125)}, {px(4.0), 0, px(6.5), px(-0.28125)},
    {px(8.0), 0, px(2.0), px(-0.125)},   {px(8.0), 0, px(2.0), px(-0.125)},
    {px(2.5), 0, px(9.5), px(-0.40625)}, {px(4.0), 0, px(6.5), px(-0.40625)},
    {px(8.0), 0, px(2.0), px(-0.25)},    {px(8.0), 0, px(2.0), px(-0.25)},
    {px(6.0), 0, 0, px(-0.34375)},       {px(7.0), 0, px(-2.0), px(-0.40625)},
    {px(8.0), 0, px(-4.0), px(-0.5)},    {px(8.0), 0, px(-4.0), px(-0.5)},
};
// The first animation of a subtype-0 item by nextRandom & 15.
constexpr u8 kDropAnimations[16] = {0, 6, 9, 12, 15, 0, 6, 9, 12, 15, 0, 6, 9, 12, 15, 0};
constexpr s32 kItemGravity = px(-0.28125);
constexpr s32 kPopUpSpeed = px(5.0);
// Counted once a frame by lie(), so an item that nobody kicks starts to blink on its 255th lying
// frame.
constexpr u8 kLyingFrames = 255;
constexpr u8 kBlinkFrames = 32;
constexpr u8 kDropWaitFrames = 60;
constexpr u8 kKickRearm = 16;
constexpr u8 kLandingSpark = 5;
constexpr u8 kKickSpark = 4;
constexpr u8 kIndicatorType = 39;
constexpr u8 kIndicatorSubtype = 30;

s16 itemFloor() {
    return static_cast<s16>(self16(P::kFloorY));
}
bool falling() {
    return static_cast<s32>(self32(P::kVelY)) < 0;
}
// Compares whole pixels only: kY is the high word of kPosY, so a fraction left above the floor
// still counts as landed.
bool onOrBelowFloor() {
    return static_cast<s16>(self16(P::kY)) <= itemFloor();
}
// The position moves by the old speed before gravity changes it. An item that starts at rest
// therefore does not move on its first falling frame.
void itemGravity() {
    setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kVelY));
    setSelf32(P::kVelY, self32(P::kVelY) + self32(P::kAccelY));
}
void forwardAndFall() {
    moveForwardX();
    itemGravity();
}
void stopAllSpeeds() {
    for (u32 field : {P::kVelX, P::kVelY, P::kAccelX, P::kAccelY})
        setSelf32(field, 0);
}
// The spark routine takes its attack number in D0. A6 is put back afterwards because the callers
// go on writing to the item through it.
void itemSpark(u8 attack) {
    const BoardAddress item = gCpu.A6;
    gCpu.D0 = attack;
    spawnHitSparkForAttack();
    gCpu.A6 = item;
}
// Alternate frames by slot: (battleFrameCounter + objectLoopCounter) odd.
void displayOnAlternateFrames() {
    // With a frame counter of 7 and a loop counter of 2 the sum is 9 and the item is drawn. One
    // frame later the sum is 10 and it is skipped. Objects whose loop counters differ by one show
    // on opposite frames.
    if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) != 0)
        displayProjectile();
}

// ---- the kick test ----

struct BoxCentre {
    // The centre is in the same whole-pixel coordinates as the objects. The sizes are half
    // extents, so two boxes are compared by the distance between their centres.
    s16 x, y;
    u16 halfWidth, halfHeight;
};
// A box record is four words: x offset, y offset, half width, half height. Only the x offset is
// mirrored, and a nonzero facing negates it, so an offset of 20 on an object at x 100 gives 80
// when facing is set and 120 when it is not.
BoxCentre placedBox(BoardAddress object, BoardAddress box) {
    const s16 dx = static_cast<s16>(read16(box));
    return {static_cast<s16>(read16(object + ObjectHeader::kX) +
                             (read8(object + ObjectHeader::kFacing) != 0 ? -dx : dx)),
            static_cast<s16>(read16(object + ObjectHeader::kY) + read16(box + 2)), read16(box + 4),
            read16(box + 6)};
}
bool kicks(BoardAddress player, const BoxCentre& item) {
    // The current animation frame names the attack record in use, and 0 means that the frame does
    // not attack. Without this test record 0 would be used as a box.
    const u8 attack = read8(read32(player + F::kFramePointer) + PT::kPlayerFrameAttack);
    if (attack == 0)
        return false;
    const BoxCentre a = placedBox(player, read32(player + F::kAttackTable) + AttackRecord::kSize * attack);
    const s32 dx = a.x - item.x, dy = a.y - item.y;
    // The edges differ: boxes that just touch count sideways but not vertically. With half sizes
    // 16 and 8 on both axes, a distance of 24 passes in x and fails in y.
    return (dy < 0 ? -dy : dy) < a.halfHeight + item.halfHeight &&
           (dx < 0 ? -dx : dx) <= a.halfWidth + item.halfWidth;
}
// The kicker, or 0: only while the item is harmless; its owner first, then the other records.
BoardAddress findKicker() {
    if (self8(P::kActive) != 2)
        return 0;
    const u8 index = self8(P::kFrameBoxIndices);
    const BoxCentre item = placedBox(gCpu.A6, self32(P::kBoxTables) + 8u * index);
    // The owner is tested before the loop, so it wins when several players reach the item in the
    // same frame. The loop then skips it and takes the others in record order. A record whose
    // first byte is 0 is passed over.
    const BoardAddress first = owner();
    if (read8(first) != 0 && kicks(first, item))
        return first;
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        if (r != first && read8(r) != 0 && kicks(r, item))
            return r;
    }
    return 0;
}
void takeKick(BoardAddress kicker) {
    // The mask leaves 0, 2, 4 or 6, which gives columns 0 to 3, and the two steps of 4 keep the
    // row within 0 to 11. Strength 4 from a falling kicker gives 2 + 4 + 4 = row 10, which is 8
    // pixels forward and 4 down per frame.
    u32 row = (read8(kicker + F::kStrength) & 6u) / 2u;
    if (read8(kicker + F::kAirborne) != 0) {
        row += 4;
        if (static_cast<s16>(read16(kicker + F::kVertSpeed)) < 0)
            row += 4;
    }
    // From here on the item counts as the kicker's own: it is active again, and side and owner are
    // replaced together so that owner() and the side byte agree.
    setSelf8(P::kActive, 1);
    setSelf8(P::kPlayerSide, read8(kicker + F::kPlayerSide));
    setSelf16(P::kOwner, wordFromAddress(kicker));
    setSelf8(P::kByte31, 1);
    // The item faces away from the kicker. The difference is taken as a signed word, and an equal
    // x counts as facing 1, towards larger x.
    setSelf8(P::kFacing, static_cast<s16>(self16(P::kX) - read16(kicker + F::kX)) >= 0 ? 1 : 0);
    setSelf8(PT::kKickWait, kKickRearm);
    const KickRow& k = kKickLaunchTable[row];
    setSelf32(P::kVelX, static_cast<u32>(k.velX));
    setSelf32(P::kAccelX, static_cast<u32>(k.accelX));
    setSelf32(P::kVelY, static_cast<u32>(k.velY));
    setSelf32(P::kAccelY, static_cast<u32>(k.accelY));
    itemSpark(kKickSpark);
}

// ---- subtype 2 ----

void waitAbove() {
    const u8 left = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, left);
    if (left == 0)
        setSelf8(P::kStep, 2);
    displayProjectile();
}
// With the start 192 pixels above the floor and a pull of 0.28125 a frame, the landing comes on
// the 38th falling frame. Landing snaps the item to the floor, clears its speeds, makes it
// harmless so that findKicker will accept it, and starts the lying count.
void fallToFloor() {
    itemGravity();
    if (onOrBelowFloor()) {
        setSelf16(P::kY, static_cast<u16>(itemFloor()));
        stopAllSpeeds();
        setSelf8(P::kByte31, 0);
        setSelf8(P::kActive, 2);
        setSelf8(PT::kLanded, 2);
        setSelf8(P::kStep, 4);
        chooseBoxSetByHits(kNeutralBoxSetList); // neutral: the lying box set is the one set
        setSelf8(P::kStateTimer, kLyingFrames);
        itemSpark(kLandingSpark);
    }
    stepProjectileAnimation();
    displayProjectile();
}
// The count goes on even in the frame of a kick. When it reaches 0, state 0x404 enters routine 4
// at sub state 4, which skips the pop up and goes straight to the blink.
void lie() {
    if (const BoardAddress kicker = findKicker()) {
        setSelf8(P::kStep, 6);
        takeKick(kicker);
    }
    const u8 left = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, left);
    if (left == 0)
        setState(0x404);
    stepProjectileAnimation();
    displayProjectile();
}
// Serves steps 6 and 8. In step 6 the re-arm count must reach 0 before boxes are compared again,
// so the blow that launched the item cannot be tested against it at once. Step 8 leaves the test
// out.
void flyKicked() {
    if (self8(P::kStep) == 6) {
        if (self8(PT::kKickWait) != 0) {
            setSelf8(PT::kKickWait, self8(PT::kKickWait) - 1);
        } else if (const BoardAddress kicker = findKicker()) {
            takeKick(kicker);
            setSelf8(P::kStep, 8);
        }
    }
    forwardAndFall();
    // The landing test needs a downward speed, because an item kicked up starts level with the
    // floor. Rows 8 to 11 have no upward speed, so a lying item kicked with one of them passes
    // this test on its first flying frame and goes on to the pop up.
    if (falling() && onOrBelowFloor())
        setState(4);
    stepProjectileAnimation();
    displayProjectile();
}
constexpr Routine kDropStepRows[] = {&waitAbove, &fallToFloor, &lie, &flyKicked, &flyKicked};
constexpr RoutineTable kDropSteps{kDropStepRows, "type 32 subtype 2 steps"};

void runDropped() {
    // While objects are frozen neither the timers nor the motion advance, and the item is only
    // redrawn.
    if (objectsFrozen()) {
        if (self8(P::kActive) != 0)
            displayProjectile();
        return;
    }
    kDropSteps.jump(self8(P::kStep));
}
void struck() {
    setState(4);
}
constexpr Routine kDropModeRows[] = {&runDropped, &struck, &struck, &struck, &struck};
constexpr RoutineTable kDropModes{kDropModeRows, "type 32 modes"};

// The set-up both subtypes share.
void beginItemSetUp() {
    beginSetUp(0);
    setSelf8(P::kReflectAnimation, 0xFF);
    const BoardAddress o = owner();
    setSelf8(P::kAttackerSlot, read8(o + F::kAttackerSlot));
    setSelf8(P::kPlayerSide, read8(o + F::kPlayerSide));
    setSelf8(P::kCoordinateFrame, read8(o + F::kCoordinateFrame));
    setSelf8(P::kFacing, read8(o + F::kFacing));
    setSelf16(P::kPaletteMode, read16(o + F::kPaletteMode));
    setSelf16(P::kRowIndex, read16(o + F::kRowIndex));
    setSelf8(P::kEnhancedFlag, 0);
    setSelf16(PT::kSelf, wordFromAddress(gCpu.A6));
    stopAllSpeeds();
    setSelf32(P::kAccelY, static_cast<u32>(kItemGravity));
}
// nextRandom leaves its result in D0. The low byte gives 0 to 255.
u8 randomByte() {
    const BoardAddress item = gCpu.A6;
    nextRandom();
    gCpu.A6 = item;
    return lowByte(gCpu.D0);
}
void setUpDropped() {
    beginItemSetUp();
    setSelf8(P::kByte31, 1);
    setSelf16(P::kHitsLeft, 3);
    const BoardAddress item = gCpu.A6;
    getObjectFrameBlock();
    gCpu.A6 = item;
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // The item appears 64 to 319 pixels right of the shown left edge, wherever the owner stands.
    // Shifting by 16 also clears the fraction.
    setSelf32(P::kPosX, static_cast<u32>(static_cast<u16>(frameX + 0x40 + randomByte())) << 16);
    const u16 floor = static_cast<u16>(read16(owner() + F::kFloorY) + 16);
    setSelf16(P::kFloorY, floor);
    setSelf32(P::kPosY, static_cast<u32>(static_cast<u16>(floor + 0xC0)) << 16);
    setSelf8(P::kStateTimer, kDropWaitFrames);
    setSelf8(P::kActive, 1);
    if (takeOwnedEffect(kIndicatorType, kIndicatorSubtype))
        gCpu.A6 = item;
    startAnimation(static_cast<u8>(strengthIndex() + 3));
    displayProjectile();
}

// Routine 4: a pop up and the last fall (step 0, 2), or the blink (step 4, 6).
void startPopUp() {
    setSelf8(P::kSubState, 2);
    setSelf32(P::kVelX, 0);
    setSelf32(P::kAccelX, 0);
    setSelf32(P::kVelY, static_cast<u32>(kPopUpSpeed));
    setSelf32(P::kAccelY, static_cast<u32>(kItemGravity));
    setSelf8(P::kActive, 2);
    displayOnAlternateFrames();
}
void lastFall() {
    forwardAndFall();
    stepProjectileAnimation();
    if (falling() && onOrBelowFloor()) {
        setSelf8(P::kRoutine, 6);
        return;
    }
    displayOnAlternateFrames();
}
void startBlink() {
    setSelf8(P::kSubState, 6);
    setSelf8(P::kStateTimer, kBlinkFrames);
    displayOnAlternateFrames();
}
// The test is for below zero, not for zero: from 32 the count passes through 31 to 0 with the item
// blinking, and the 33rd call moves on to the release.
void blink() {
    const u8 left = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, left);
    if (static_cast<s8>(left) < 0) {
        setSelf8(P::kRoutine, 6);
        return;
    }
    displayOnAlternateFrames();
}
constexpr Routine kItemVanishRows[] = {&startPopUp, &lastFall, &startBlink, &blink};
constexpr RoutineTable kItemVanish{kItemVanishRows, "type 32 vanish steps"};

constexpr Routine kDroppedRows[] = {&setUpDropped, &jumpBySubState<kDropModes>, &jumpBySubState<kItemVanish>,
                                    &releaseProjectileSlot};
constexpr RoutineTable kDropped{kDroppedRows, "type 32 subtype 2 routines"};

// ---- subtype 0 ----

void setUpNearby() {
    beginItemSetUp();
    setSelf16(P::kHitsLeft, 0);
    // A nonzero kByte31 selects the farther and later drop: 56 pixels from the owner instead of
    // 32, and a wait of 6 instead of 0. The facing used for the side is the one that
    // beginItemSetUp has just copied.
    const bool far = self8(P::kByte31) != 0;
    const BoardAddress o = owner();
    const s16 dx = far ? 0x38 : 0x20;
    setSelf32(P::kPosX,
              static_cast<u32>(static_cast<u16>(read16(o + F::kX) + (self8(P::kFacing) == 0 ? -dx : dx)))
                  << 16);
    const u16 floor = read16(o + F::kFloorY);
    setSelf16(P::kFloorY, floor);
    setSelf32(P::kPosY, static_cast<u32>(static_cast<u16>(floor + 0xC8)) << 16);
    setSelf16(PT::kDropWait, far ? 6 : 0);
    // Of the 16 random entries animation 0 has four and 6, 9, 12 and 15 have three each. The
    // strength index is added on top, so entry 6 with index 1 starts animation 7.
    startAnimation(static_cast<u8>(kDropAnimations[randomByte() & 15] + strengthIndex()));
    displayProjectile();
}
// Falls on once the signed count drops below zero, so a wait of 0 ends on the first call and a
// wait of 6 on the seventh.
void waitNearby() {
    const s16 left = static_cast<s16>(self16(PT::kDropWait) - 1);
    setSelf16(PT::kDropWait, static_cast<u16>(left));
    if (left < 0) {
        setSelf8(P::kStep, 2);
        setSelf8(P::kStateTimer, 2);
    }
    stepProjectileAnimation();
    displayProjectile();
}
void fallNearby() {
    itemGravity();
    if (onOrBelowFloor()) {
        setSelf16(P::kY, static_cast<u16>(itemFloor()));
        setSelf8(PT::kLanded, 2);
        setState(4);
    }
    stepProjectileAnimation();
    displayProjectile();
}
constexpr Routine kNearbyStepRows[] = {&waitNearby, &fallNearby};
constexpr RoutineTable kNearbySteps{kNearbyStepRows, "type 32 subtype 0 steps"};
constexpr Routine kNearbyModeRows[] = {&jumpByStep<kNearbySteps>, &struck, &struck, &struck, &struck};
constexpr RoutineTable kNearbyModes{kNearbyModeRows, "type 32 modes"};
constexpr Routine kNearbyRows[] = {&setUpNearby, &jumpBySubState<kNearbyModes>, &jumpBySubState<kItemVanish>,
                                   &releaseProjectileSlot};
constexpr RoutineTable kNearby{kNearbyRows, "type 32 subtype 0 routines"};

// Wraps a routine table in a plain function so that it can itself be a row of kItemSubtypes, where
// subtype 0 takes the first row and subtype 2 the second.
template <const RoutineTable& Routines> void runItemSubtype() {
    jumpByRoutine<Routines>();
}
constexpr Routine kItemSubtypeRows[] = {&runItemSubtype<kNearby>, &runItemSubtype<kDropped>};
constexpr RoutineTable kItemSubtypes{kItemSubtypeRows, "type 32 subtypes"};

} // namespace

void runProjectileType32() {
    kItemSubtypes.jump(self8(P::kObjectSubtype));
}

} // namespace board
