/*
 * Runs the effects of type 36, which accompany the moves of one player. runEffectType36 loads the
 * owner and dispatches on an even subtype; each row pairs a start routine, which copies the
 * owner's look and places the object, with a run routine that moves, animates and displays it.
 * Longer effects split their run into sub-states kept in the object. The helpers reach the owner
 * through gCpu.A4, so loadEffectOwner must come before them. Offsets passed to byOwnerFacing are
 * written for facing 0.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {
namespace slot21 {

using T = SlotTwentyOneField;
using PF = PlayerField;
using M = MoveEffectsData;

// Type 36: the move effects of character slot 21 (A4 = the player).
constexpr u8 kBlinkFrames = 32;
constexpr u8 kOverlayFrames = 60;
constexpr u8 kOverlayAction = 0x10;
constexpr u32 kOwnerSpeedWhole = PlayerField::kVelX + 2; // word: the owner's x speed in whole pixels

bool ownerFacesRight() {
    return read8(gCpu.A4 + PF::kFacing) != 0;
}
// A table x (given for facing 0) for the owner's facing.
s16 byOwnerFacing(s16 dx) {
    return ownerFacesRight() ? static_cast<s16>(-dx) : dx;
}
void setX(s32 x) {
    // The value becomes the whole part of a 16.16 position and the fraction is cleared. The u16
    // cast keeps negatives intact: -0x10 is stored as 0xFFF00000.
    setSelf32(T::kPosX, static_cast<u32>(static_cast<u16>(x)) << 16);
}
void setY(s32 y) {
    setSelf32(T::kPosY, static_cast<u32>(static_cast<u16>(y)) << 16);
}
s16 ownerX() {
    return static_cast<s16>(read16(gCpu.A4 + PF::kX));
}
s16 ownerY() {
    return static_cast<s16>(read16(gCpu.A4 + PF::kY));
}
void startFromEffects(u32 animation) {
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), animation);
}
// Starts that want another palette mode must clear it after this call, as the overlay and the
// trailing picture do; otherwise the owner's value overwrites theirs.
void copyOwnerLook() {
    const BoardAddress owner = gCpu.A4;
    setSelf8(T::kFacing, read8(owner + PF::kFacing));
    setSelf8(T::kCoordinateFrame, read8(owner + PF::kCoordinateFrame));
    setSelf32(T::kSpriteAttributeOr, read32(owner + PF::kSpriteAttributeOr));
    setSelf16(T::kPaletteMode, read16(owner + PF::kPaletteMode));
}
// velX toward the object's facing.
void moveForward() {
    const u32 v = self32(T::kVelX);
    // A positive velX moves toward increasing x when facing is nonzero and toward decreasing x
    // when it is 0. The unsigned subtraction negates by wrapping, so 0x10000 becomes 0xFFFF0000.
    setSelf32(T::kPosX, self32(T::kPosX) + (self8(T::kFacing) != 0 ? v : 0u - v));
}
bool blinkBeat() {
    // Adding the loop counter to the frame counter puts objects with odd and even loop numbers in
    // opposite phase, so they are not all hidden on the same frame.
    return ((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) !=
           0;
}
// The owner's x within `reach` either way of this object's.
bool ownerWithin(u16 reach) {
    // One unsigned compare tests both sides, since a distance below -reach wraps to a large value.
    // With reach 0x70 it accepts distances from -0x70 to 0x6F.
    return static_cast<u16>(ownerX() - self16(T::kX) + reach) < 2 * reach;
}
bool offTheView() {
    // False while x minus frameBlockX() lies from -0x40 to 0x1C0; anything further left wraps to a
    // large value and also counts as outside.
    return static_cast<u16>(self16(T::kX) - frameBlockX() + 0x40) > 0x200;
}

// --- subtypes 0 and 2: pieces thrown up from the owner that land and stay ---
void startThrownPiece() {
    advanceRoutine();
    const bool second = self8(T::kObjectSubtype) == 2;
    setSelf8(T::kDisplayPriority, 2);
    copyOwnerLook();
    setSelf16(T::kFloorY, read16(gCpu.A4 + PF::kFloorY));
    setX(ownerX() + byOwnerFacing(second ? 0x46 : -0x46));
    setY(ownerY() + 0x57);
    // The two pieces start 0x46 pixels either side of the owner and drift one pixel per frame
    // inward: subtype 2 begins behind and moves forward, subtype 0 begins ahead and moves
    // backward.
    setSelf32(T::kVelX, second ? 0x10000u : 0xFFFF0000u);
    setSelf32(T::kVelY, 0x10000);
    setSelf32(T::kAccelY, 0xFFFFC000u);
    startEffectAnimation(moveEffectsData(M::kPieceThrowAnimations), second ? 0 : 1);
}
void flyUpAndLand() {
    moveForward();
    setSelf32(T::kPosY, self32(T::kPosY) + self32(T::kVelY));
    setSelf32(T::kVelY, self32(T::kVelY) + self32(T::kAccelY));
    const s16 floor = static_cast<s16>(self16(T::kFloorY));
    // The test on velY keeps a piece that is still rising from landing, even if it starts at or
    // below the floor. The compare is signed, so heights below zero work.
    if (static_cast<s32>(self32(T::kVelY)) < 0 && static_cast<s16>(self16(T::kY)) <= floor) {
        setY(floor);
        setSelf8(T::kCountdown, 16);
        nextSubState();
    }
    // A nonzero byte in the current frame holds that picture for the rest of the flight.
    if (self8(T::kFrameByte35) == 0)
        stepEffectAnimation();
    displayEffectIfOnScreen();
}
constexpr Routine kThrownPieceSteps[] = {&flyUpAndLand, &animateInPlace};
constexpr RoutineTable kThrownPieceStepTable{kThrownPieceSteps, "effect type 36 subtypes 0, 2 sub-states"};
void runThrownPiece() {
    kThrownPieceStepTable.jump(self8(T::kSubState));
}

// --- subtypes 4 and 6: a picture ahead of the owner, set off when the owner comes near ---
void startAhead(s16 ahead, u32 animation) {
    advanceRoutine();
    setSelf8(T::kDisplayPriority, 4);
    copyOwnerLook();
    // The x comes from the frame block, not from the owner, so the picture waits at a fixed spot
    // until the owner approaches. For the shot that is 0xC8 from frameBlockX() facing right and
    // 0xB8 facing left.
    setX(frameBlockX() + 0xC0 + (ownerFacesRight() ? ahead : -ahead));
    setY(ownerY());
    startEffectAnimation(moveEffectsData(M::kPieceThrowAnimations), animation);
}
void startShot() {
    startAhead(8, 2);
}
void startBlinker() {
    startAhead(0x40, 3);
}
bool ownerCueNegative() {
    return static_cast<s8>(read8(gCpu.A4 + PF::kFrameCue)) < 0;
}
void shotWaits() {
    // Both conditions must hold on the same frame; a cue given while the owner is out of reach is
    // not remembered.
    if (ownerCueNegative() && ownerWithin(0xB0)) {
        setSelf32(T::kVelX, 0xC0000);
        nextSubState();
    }
}
void shotFlies() {
    moveForward();
    if (offTheView())
        advanceRoutine();
}
constexpr Routine kShotSteps[] = {&shotWaits, &shotFlies};
constexpr RoutineTable kShotStepTable{kShotSteps, "effect type 36 subtype 4 sub-states"};
void runShot() {
    kShotStepTable.jump(self8(T::kSubState));
    // The shot is animated and shown while it waits as well as in flight, unlike the blinker,
    // whose waiting step displays its first picture without stepping it.
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void blinkerWaits() {
    if (ownerCueNegative() && ownerWithin(0x70))
        nextSubState();
    displayEffectIfOnScreen();
}
void blinkerPlays() {
    stepEffectAnimation();
    if (self8(T::kAnimationEnded) != 0) {
        setSelf8(T::kCountdown, kBlinkFrames);
        nextSubState();
    }
    displayEffectIfOnScreen();
}
void blinkerBlinks() {
    // The count drops before it is tested, so 32 gives 31 blinking frames and releases on the
    // 32nd. Only even counts are displayed, 30 down to 2.
    setSelf8(T::kCountdown, self8(T::kCountdown) - 1);
    if (self8(T::kCountdown) == 0)
        return advanceRoutine();
    if ((self8(T::kCountdown) & 1) == 0)
        displayEffectIfOnScreen();
}
constexpr Routine kBlinkerSteps[] = {&blinkerWaits, &blinkerPlays, &blinkerBlinks};
constexpr RoutineTable kBlinkerStepTable{kBlinkerSteps, "effect type 36 subtype 6 sub-states"};
void runBlinker() {
    kBlinkerStepTable.jump(self8(T::kSubState));
}

// --- subtype 8: a flash rising from the owner's feet ---
void startRisingFlash() {
    advanceRoutine();
    setSelf8(T::kDisplayPriority, 2);
    copyOwnerLook();
    setSelf16(T::kSpriteAttributeOr2, 0x6000);
    setX(ownerX() + byOwnerFacing(0x30));
    setY(static_cast<s16>(read16(gCpu.A4 + PF::kFloorY)));
    setSelf32(T::kVelY, 0);
    // The flash starts at rest and speeds up by 0x3000, or 3/16 pixel, per frame. Position is
    // updated before velocity, so after 16 frames it has risen 120 * 3/16 = 22.5 pixels.
    setSelf32(T::kAccelY, 0x3000);
    startFromEffects(0x15);
}
void runRisingFlash() {
    setSelf32(T::kPosY, self32(T::kPosY) + self32(T::kVelY));
    setSelf32(T::kVelY, self32(T::kVelY) + self32(T::kAccelY));
    if (self8(T::kAnimationEnded) != 0)
        return advanceRoutine();
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

// --- subtypes 10 and 12: overlays that follow the owner's move 0x10 frame by frame ---
bool ownerInMove() {
    const BoardAddress owner = gCpu.A4;
    // The word compare covers two state bytes, so the byte after the routine must be 0 as well.
    return read16(owner + PF::kRoutine) == 2 && read8(owner + PF::kAction) == kOverlayAction;
}
void startOverlay() {
    advanceRoutine();
    setSelf8(T::kDisplayPriority, 2);
    copyOwnerLook();
    setSelf16(T::kSpriteAttributeOr2, 0x6000);
    setSelf16(T::kPaletteMode, 0);
    setSelf32(T::kPosX, read32(gCpu.A4 + PF::kPosX));
    setSelf32(T::kPosY, read32(gCpu.A4 + PF::kPosY));
    startFromEffects(self8(T::kObjectSubtype) == 10 ? 0x48 : 0x49);
}
void overlayWaits() {
    // Nothing is drawn until the owner's frame carries a nonzero word; the 60-frame limit starts
    // counting only then.
    if (read8(gCpu.A4 + PF::kFrameWord) == 0)
        return;
    setSelf8(T::kOverlayCountdown, kOverlayFrames);
    nextSubState();
}
void overlayFollows() {
    // Counted before the test, so at most 59 frames are drawn; a negative owner frame word or
    // leaving the move ends the overlay sooner.
    setSelf8(T::kOverlayCountdown, self8(T::kOverlayCountdown) - 1);
    if (static_cast<s8>(read8(gCpu.A4 + PF::kFrameWord)) < 0 || !ownerInMove() ||
        self8(T::kOverlayCountdown) == 0)
        return setRoutine(4);
    // The step comes first so that the offset, facing and picture belong to the same frame.
    // Offsets are pairs of words, x then y: frame byte 3 reads them at +12 and +14.
    stepEffectAnimation();
    const BoardAddress offset = moveEffectsData(M::kMoveOverlayOffsets + 4u * self8(T::kFrameByte35));
    const s16 dx = static_cast<s16>(read16(offset));
    // The frame word gives the facing as drawn for an owner facing 0. It is flipped for the other
    // side, just as dx is mirrored below.
    u8 facing = self8(T::kFrameWord);
    if (ownerFacesRight())
        facing ^= 1;
    setSelf8(T::kFacing, facing);
    setX(ownerX() + byOwnerFacing(dx));
    setY(ownerY() + static_cast<s16>(read16(offset + 2)));
    displayEffectIfOnScreen();
}
constexpr Routine kOverlaySteps[] = {&overlayWaits, &overlayFollows};
constexpr RoutineTable kOverlayStepTable{kOverlaySteps, "effect type 36 subtypes 10, 12 sub-states"};
void runOverlay() {
    kOverlayStepTable.jump(self8(T::kSubState));
}

// --- subtype 14: a picture behind the owner while it holds move 0x10 ---
void startTrailingPicture() {
    advanceRoutine();
    setSelf8(T::kDisplayPriority, 0);
    copyOwnerLook();
    setSelf16(T::kSpriteAttributeOr2, 0x6000);
    setSelf16(T::kPaletteMode, 0);
    setSelf32(T::kPosX, read32(gCpu.A4 + PF::kPosX));
    setSelf32(T::kPosY, read32(gCpu.A4 + PF::kPosY));
    setSelf16(T::kOwnerStartX, static_cast<u16>(ownerX()));
    startFromEffects(0x0F);
}
void runTrailingPicture() {
    if (static_cast<s16>(read16(gCpu.A4 + kOwnerSpeedWhole)) < 0 || !ownerInMove())
        return advanceRoutine();
    // Only x follows the owner, 0x50 pixels behind it; y stays where the start routine put it.
    setX(ownerX() + byOwnerFacing(0x50));
    stepEffectAnimation();
    if (blinkBeat())
        displayEffectIfOnScreen();
}

// A named array is needed here because a string literal cannot be a template argument.
constexpr char kSubtypeName[] = "effect type 36 subtype";
// One row per even subtype. Subtypes 0 and 2 share routines, as do 10 and 12; those routines read
// the subtype again to tell them apart.
constexpr Routine kSubtypes[] = {&runEffectRows<kSubtypeName, &startThrownPiece, &runThrownPiece>,
                                 &runEffectRows<kSubtypeName, &startThrownPiece, &runThrownPiece>,
                                 &runEffectRows<kSubtypeName, &startShot, &runShot>,
                                 &runEffectRows<kSubtypeName, &startBlinker, &runBlinker>,
                                 &runEffectRows<kSubtypeName, &startRisingFlash, &runRisingFlash>,
                                 &runEffectRows<kSubtypeName, &startOverlay, &runOverlay>,
                                 &runEffectRows<kSubtypeName, &startOverlay, &runOverlay>,
                                 &runEffectRows<kSubtypeName, &startTrailingPicture, &runTrailingPicture>};
constexpr RoutineTable kSubtypeTable{kSubtypes, "effect type 36 subtypes"};

} // namespace slot21
} // namespace

void runEffectType36() {
    using namespace slot21;
    loadEffectOwner();
    // Read before the jump, so the check below judges the same value that was dispatched even if
    // the routine changes the object. With eight rows, 0 to 14 are valid when even; 3 or 16 is
    // released.
    const u8 subtype = self8(SlotTwentyOneField::kObjectSubtype);
    kSubtypeTable.jump(subtype);
    if (subtype >= 2 * kSubtypeTable.count() || (subtype & 1) != 0)
        releaseEffectObject(); // counted: no such subtype
}

} // namespace board
