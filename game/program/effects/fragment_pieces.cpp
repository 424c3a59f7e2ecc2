/*
 * Runs one kind of effect object whose subtype picks a start and a run routine and whose routine
 * byte picks between them: 0 starts, 2 runs, 4 and 6 release. The routines work on the object in
 * A6 and read its owner through A4, which the entry point loads before each jump and which has to
 * be loaded again after a call that moves it. Pieces follow a count kept in the owner, and when it
 * tells them to break, breakPiece turns the same object into a broken piece that starts over from
 * routine 0. A pair of fragments shares one object, so the two are shown in turn from separately
 * kept positions.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {
namespace fragments {

using P = FragmentField;
using PF = PlayerField;
using M = MoveEffectsData;

// Type 21: the pieces and fragments of character slots 7 and 27 (A4 = the owner).
constexpr u8 kType = 21;
constexpr u8 kBrokenPiece = 11, kBreakFlash = 12, kScreenPicture = 13;
constexpr u32 kPieceAnimation = 3, kFragmentA = 5, kFragmentB = 6;
constexpr u8 kLandingShake = 8;

// The table opens with word offsets counted from its own start: for animation 5 the word at table
// + 10 is added to the table's address. Callers store the result as a frame pointer, without
// starting an animation.
BoardAddress fragmentFrame(u32 animation) {
    const BoardAddress table = moveEffectsData(M::kFragmentAnimations);
    return table + read16(table + 2 * animation);
}
// Reads through A4, so it answers for the owner only while A4 still names it. After
// takeOwnedEffect succeeds A4 is the new object, and loadEffectOwner must come first.
s16 ownerSide() {
    return read8(gCpu.A4 + PF::kSideIndex);
}
// Pixels to 16.16 with a zero fraction. The cast to 16 bits keeps the sign pattern of negative
// values: 4 gives 0x00040000 and -0x30 gives 0xFFD00000.
u32 whole(s32 pixels) {
    return static_cast<u32>(static_cast<u16>(pixels)) << 16;
}
void copyOwnerPlace() {
    const BoardAddress owner = gCpu.A4;
    setSelf8(P::kCoordinateFrame, read8(owner + PF::kCoordinateFrame));
    setSelf16(P::kRowIndex, read16(owner + PF::kRowIndex));
}
void copyOwnerLook(BoardAddress from) {
    setSelf16(P::kPaletteMode, read16(from + PF::kPaletteMode));
    setSelf32(P::kSpriteAttributeOr, read32(from + PF::kSpriteAttributeOr));
}
// One frame of a fragment: position long += velocity word x 256, velocity word += acceleration.
void integrate(u32 position, u32 velocity, u32 acceleration, bool negate = false) {
    // The velocity word has 8 fraction bits and the position 16, hence the factor 256: 0x0180 adds
    // 0x18000, which is 1.5 pixels. The position moves by the old velocity, before the
    // acceleration is added. `negate` mirrors only this movement; the stored velocity and
    // acceleration keep their signs.
    const s32 v = static_cast<s16>(self16(velocity));
    setSelf32(position, self32(position) + static_cast<u32>((negate ? -v : v) * 256));
    setSelf16(velocity, static_cast<u16>(self16(velocity) + self16(acceleration)));
}
// The object loop counter is added so that objects handled at different counts can be in opposite
// phase on the same frame. Counter 6 with loop count 3 gives 9, odd, so fragment A has its turn.
bool parityOdd(s32 counter) {
    return ((byteAt(counter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) != 0;
}
// Shows fragment A on odd parity, B on even; a fragment no longer flying is not shown.
void showOneOfPair(bool odd, bool aShown, bool bShown, u32 ax, u32 ay, u32 aFrame, u32 bx, u32 by,
                   u32 bFrame) {
    // When the fragment whose turn it is has finished, the frame stays empty; the other one is not
    // drawn in its place and keeps its rhythm of every second frame.
    if (odd ? !aShown : !bShown)
        return;
    // Display works from the object's single position and frame pointer, so the chosen fragment's
    // values are copied there. The pair's own longs remain the real state and are never read back
    // from here.
    setSelf32(P::kPosX, self32(odd ? ax : bx));
    setSelf32(P::kPosY, self32(odd ? ay : by));
    setSelf32(P::kFramePointer, self32(odd ? aFrame : bFrame));
    displayEffectIfOnScreen();
}

// --- subtypes 0 to 2: a pair of fragments thrown up from the view's edge ---
void startThrownPair() {
    advanceRoutine();
    setSelf8(P::kDisplayPriority, 4);
    setSelf8(P::kFacing, static_cast<u8>(ownerSide()));
    copyOwnerPlace();
    copyOwnerLook(gCpu.A4);
    const bool right = self8(P::kFacing) != 0;
    // Both sides start outside the 0x180 wide view: facing right gives block x + 0x1A0 to 0x1BF,
    // otherwise block x - 0x40 to - 0x21. The draws for x, y and the velocity row use up random
    // bytes in this order.
    const u16 x = static_cast<u16>(frameBlockX() + (right ? 0x1B0 : -0x30) + (randomByte() & 0x1F) - 0x10);
    const u16 y = static_cast<u16>(0x48 + (randomByte() & 0x3F));
    for (const u32 field : {P::kPairAX, P::kPairBX})
        setSelf32(field, whole(x));
    for (const u32 field : {P::kPairAY, P::kPairBY})
        setSelf32(field, whole(y));
    // The mask leaves 0, 0x10 up to 0x70, which selects one of eight rows of 16 bytes.
    const BoardAddress row = moveEffectsData(M::kFragmentVelocityTable + (randomByte() & 0x70));
    for (u32 n = 0; n < 8; ++n) {
        const u16 word = read16(row + 2 * n);
        // Each fragment has four words: x velocity, x acceleration, y velocity, y acceleration.
        // Words 0, 1, 4 and 5 are therefore the x values, and negating both velocity and
        // acceleration mirrors the whole path for the right side.
        const bool xValue = n % 4 < 2;
        setSelf16(P::kVelocities + 2 * n, static_cast<u16>(xValue && right ? -word : word));
    }
    setSelf32(P::kPairAFrame, fragmentFrame(kFragmentA));
    setSelf32(P::kPairBFrame, fragmentFrame(kFragmentB));
    setSelf8(P::kLanded, 0);
}
// A fragment of the pair lands at `ground`: there, its bit set.
void flyPairFragment(u8 bit, u32 x, u32 y, u32 velocities, s16 ground) {
    if ((self8(P::kLanded) & bit) != 0)
        return;
    integrate(x, velocities, velocities + 2);
    integrate(y, velocities + 4, velocities + 6);
    // The whole pixels are the word at + 2, above the 16-bit fraction. y grows upward, so a
    // fragment has landed once this signed word is at or below `ground`.
    if (static_cast<s16>(self16(y + 2)) > ground)
        return;
    setSelf32(y, whole(ground));
    setSelf8(P::kLanded, self8(P::kLanded) | bit);
}
void runThrownPair() {
    // The velocity words of B follow the four of A, 8 bytes on. The two come to rest at different
    // heights, 4 and 0x28.
    flyPairFragment(1, P::kPairAX, P::kPairAY, P::kVelocities, 4);
    flyPairFragment(2, P::kPairBX, P::kPairBY, P::kVelocities + 8, 0x28);
    const u8 landed = self8(P::kLanded);
    // Both bits set means nothing is left to show, and the step to routine 4 has the object
    // released on its next call.
    if (landed == 3)
        return advanceRoutine();
    showOneOfPair(parityOdd(WorkRamGlobals::kFrameCounter), (landed & 1) == 0, (landed & 2) == 0, P::kPairAX,
                  P::kPairAY, P::kPairAFrame, P::kPairBX, P::kPairBY, P::kPairBFrame);
}

// --- subtype 3: a still copy of the owner's picture, taken again once ---
void copyOwnerPicture() {
    // Takes a snapshot of place and frame pointer. Nothing steps the copy afterwards, so it stands
    // still while the owner moves on.
    const BoardAddress owner = gCpu.A4;
    setSelf32(P::kPosX, read32(owner + PF::kPosX));
    setSelf32(P::kPosY, read32(owner + PF::kPosY));
    setSelf32(P::kFramePointer, read32(owner + PF::kFramePointer));
}
void startStillCopy() {
    advanceRoutine();
    setSelf8(P::kDisplayPriority, 4);
    setSelf8(P::kFacing, read8(gCpu.A4 + PF::kFacing));
    copyOwnerPlace();
    copyOwnerLook(gCpu.A4);
    copyOwnerPicture();
}
// True on the call that takes the byte below zero, so a timer of n lasts n + 1 calls: 16 is used
// up on the 17th and 0 on the first.
bool countdownBelowZero() {
    setSelf8(P::kTimer, self8(P::kTimer) - 1);
    return static_cast<s8>(self8(P::kTimer)) < 0;
}
// startStillCopy writes no timer, so the length of this first wait is whatever the object already
// holds.
void firstCopy() {
    if (!countdownBelowZero())
        return;
    copyOwnerPicture();
    setSelf8(P::kTimer, 16);
    nextSubState();
}
void secondCopy() {
    if (countdownBelowZero())
        setRoutine(4);
}
constexpr Routine kStillCopySteps[] = {&firstCopy, &secondCopy};
constexpr RoutineTable kStillCopyStepTable{kStillCopySteps, "effect type 21 subtype 3 sub-states"};
void runStillCopy() {
    kStillCopyStepTable.jump(self8(P::kSubState));
    // Runs after the sub-state, so the copy is still queued on the call that sets routine 4.
    displayEffectIfOnScreen();
}

// --- subtypes 4 to 10: pieces that drop from the top, lie, and break on the owner's count ---
u8 ownerCount() {
    return read8(gCpu.A4 + PF::kEffectCue);
}
// A count with its top bit set breaks every piece that asks, whatever break count the piece holds;
// otherwise the two must be equal.
bool breakCountReached() {
    const u8 count = ownerCount();
    return static_cast<s8>(count) < 0 || count == self8(P::kBreakCount);
}
void startDroppingPiece() {
    advanceRoutine();
    const BoardAddress owner = gCpu.A4;
    // Rows are 6 bytes: delay, x distance from the owner, height over the owner's floor. Subtype 4
    // uses the first row and subtype 10 the one at + 36.
    const u32 row = moveEffectsData(M::kPieceDropTable + 6u * (self8(P::kObjectSubtype) - 4));
    // The facing already in the object is relative to the owner, and the exclusive or makes it
    // absolute. Doing this twice would undo it, so it belongs in the start routine.
    setSelf8(P::kFacing, self8(P::kFacing) ^ read8(owner + PF::kFacing));
    copyOwnerPlace();
    copyOwnerLook(owner);
    setSelf8(P::kPlayerSide, static_cast<u8>(ownerSide()));
    const s16 dx = static_cast<s16>(read16(row + 2));
    setSelf32(P::kPosX, whole(read16(owner + PF::kX) + (ownerSide() != 0 ? -dx : dx)));
    setSelf32(P::kPosY, whole(256));
    setSelf32(P::kVelY, 0);
    // -0.34375 pixel per frame each frame, downward because y grows upward.
    setSelf32(P::kAccelY, 0xFFFFA800u);
    setSelf16(P::kFloorY, static_cast<u16>(read16(owner + PF::kFloorY) + read16(row + 4)));
    setSelf8(P::kTimer, static_cast<u8>(read16(row)));
    startEffectAnimation(moveEffectsData(M::kFragmentAnimations), kPieceAnimation);
}
void dropDelay() {
    // Tested before counting, so a delay of 0 moves on at once and a delay of 2 moves on at the
    // third call.
    if (self8(P::kTimer) == 0)
        return nextSubState();
    setSelf8(P::kTimer, self8(P::kTimer) - 1);
}
void dropping() {
    // Position first, velocity after: the first call leaves the piece at 256 because its velocity
    // is still 0, and the second lowers it by 0.34375.
    setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kVelY));
    setSelf32(P::kVelY, self32(P::kVelY) + self32(P::kAccelY));
    const s16 floor = static_cast<s16>(self16(P::kFloorY));
    if (static_cast<s16>(self16(P::kY)) > floor)
        return;
    // Puts the piece exactly on its floor, since the last step may have carried it past.
    setSelf32(P::kPosY, whole(floor));
    // Added to the counter, not stored, so pieces landing close together lengthen what is left of
    // the shake.
    setByteAt(WorkRamGlobals::kShakeCounter, byteAt(WorkRamGlobals::kShakeCounter) + kLandingShake);
    nextSubState();
}
void lying() {
    // The break test comes first, so a piece can break without ever having been stepped.
    if (breakCountReached())
        return breakPiece();
    if (ownerCount() != self8(P::kPieceNumber))
        return;
    // One animation step for the moment the owner's count names this piece. The next sub-state no
    // longer steps, which keeps a count that stays the same from advancing the picture again.
    stepEffectAnimation();
    nextSubState();
}
void lyingStepped() {
    if (breakCountReached())
        breakPiece();
}
constexpr Routine kDroppingSteps[] = {&dropDelay, &dropping, &lying, &lyingStepped};
constexpr RoutineTable kDroppingStepTable{kDroppingSteps, "effect type 21 subtypes 4 to 10 sub-states"};
void runDroppingPiece() {
    kDroppingStepTable.jump(self8(P::kSubState));
    // breakPiece puts the routine back to 0. A piece broken in this call is not queued, because
    // startBrokenPiece has yet to set up its fragments.
    if (self8(P::kRoutine) == 2)
        displayEffectIfOnScreen();
}

// --- subtype 11: a broken piece, its two fragments flying apart ---
void startBrokenPiece() {
    advanceRoutine();
    const BoardAddress owner = gCpu.A4;
    // A display priority of 6 or more turns the fragments the other way: owner facing 1 becomes 0.
    const u8 high = self8(P::kDisplayPriority) >= 6 ? 1 : 0;
    setSelf8(P::kFacing, read8(owner + PF::kFacing) ^ high);
    // The fragments fall on to 0x28 below the owner's floor before they are dropped.
    setSelf16(P::kFloorY, static_cast<u16>(read16(owner + PF::kFloorY) - 0x28));
    setSelf32(P::kBrokenAX, self32(P::kPosX));
    setSelf32(P::kBrokenBX, self32(P::kPosX));
    setSelf32(P::kBrokenAY, self32(P::kPosY));
    setSelf32(P::kBrokenBY, self32(P::kPosY));
    setSelf8(P::kFlyingA, 1);
    setSelf8(P::kFlyingB, 1);
    // breakPiece has already replaced the piece number by the one from its table, and that number
    // picks a row of 16 bytes: number 3 reads from + 48. The words are copied without mirroring,
    // which flyBrokenFragment does instead.
    const BoardAddress row = moveEffectsData(M::kPieceVelocityTable + 16u * self8(P::kPieceNumber));
    for (u32 n = 0; n < 8; ++n)
        setSelf16(P::kVelocities + 2 * n, read16(row + 2 * n));
    setSelf32(P::kBrokenAFrame, fragmentFrame(kFragmentA));
    setSelf32(P::kBrokenBFrame, fragmentFrame(kFragmentB));
}
// Fragment `n` (0 A, 1 B) of a broken piece: its words lie interleaved, A then B.
void flyBrokenFragment(u32 n, u32 flag, u32 x, u32 y) {
    if (self8(flag) == 0)
        return;
    // For A the x velocity, y velocity, x acceleration and y acceleration lie at + 0, + 4, + 8 and
    // + 12; for B each lies 2 bytes further. This differs from the thrown pair, where each
    // fragment's words are together.
    const u32 v = P::kVelocities + 2 * n;
    integrate(x, v, v + 8, ownerSide() != 0);
    integrate(y, v + 4, v + 12);
    // The velocity must be negative as well, so a fragment still rising from under the line is not
    // ended early.
    if (static_cast<s16>(self16(v + 4)) < 0 &&
        static_cast<s16>(self16(y + 2)) <= static_cast<s16>(self16(P::kFloorY)))
        setSelf8(flag, 0);
}
void runBrokenPiece() {
    flyBrokenFragment(0, P::kFlyingA, P::kBrokenAX, P::kBrokenAY);
    flyBrokenFragment(1, P::kFlyingB, P::kBrokenBX, P::kBrokenBY);
    const bool a = self8(P::kFlyingA) != 0, b = self8(P::kFlyingB) != 0;
    if (!a && !b)
        return advanceRoutine();
    showOneOfPair(parityOdd(WorkRamGlobals::kBattleFrameCounter), a, b, P::kBrokenAX, P::kBrokenAY,
                  P::kBrokenAFrame, P::kBrokenBX, P::kBrokenBY, P::kBrokenBFrame);
}

// --- subtype 12: the flash a broken piece leaves; then a picture fixed to the screen (13) ---
BoardAddress breakFlashes() {
    return moveEffectsData(M::kBreakFlashAnimations);
}
void startBreakFlash() {
    advanceRoutine();
    // breakPiece gave the flash the piece's own owner, so A4 is the player record here and its
    // floor and side can be read directly.
    const BoardAddress owner = gCpu.A4;
    setSelf8(P::kDisplayPriority, 4);
    setSelf8(P::kFacing, read8(owner + PF::kFacing));
    copyOwnerPlace();
    setSelf16(P::kPaletteMode, 0x1601);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, 0x2000);
    setSelf16(P::kFloorY, read16(owner + PF::kFloorY));
    setSelf32(P::kPosY, whole(static_cast<s16>(self16(P::kFloorY)) + 4));
    // The two places mirror each other in the 0x180 wide view: 0x180 - 0x5E = 0x122.
    setSelf32(P::kPosX, whole(frameBlockX() + (ownerSide() != 0 ? 0x122 : 0x5E)));
    setSelf8(P::kTimer, 82);
    startEffectAnimation(breakFlashes(), 2);
}
// True on the call that reaches exactly 0, so 82 lasts 82 calls, one fewer than countdownBelowZero
// would take. A timer of 0 would wrap to 255 and run for 256.
bool timerRunsOut() {
    setSelf8(P::kTimer, self8(P::kTimer) - 1);
    return self8(P::kTimer) == 0;
}
void flashOnTheFloor() {
    if (!timerRunsOut())
        return;
    // From here the flash has a fixed place in coordinate frame 0. The place is written before the
    // picture is taken, because startScreenPicture copies frame-0 coordinates from the flash.
    setSelf8(P::kCoordinateFrame, 0);
    setSelf32(P::kPosX, whole(ownerSide() != 0 ? 340 : 43));
    setSelf32(P::kPosY, whole(202));
    // The new object is owned by the flash in A6, not by the player. With no slot free the flash
    // goes on without a picture.
    if (takeOwnedEffect(kType, kScreenPicture))
        write8(gCpu.A4 + P::kTimer, 32);
    // A4 may now be the picture; this makes it the flash's owner again for the code that follows.
    loadEffectOwner();
    setSelf8(P::kTimer, 32);
    nextSubState();
}
void flashOnTheScreen() {
    if (timerRunsOut())
        setRoutine(4);
}
constexpr Routine kBreakFlashSteps[] = {&flashOnTheFloor, &flashOnTheScreen};
constexpr RoutineTable kBreakFlashStepTable{kBreakFlashSteps, "effect type 21 subtype 12 sub-states"};
void runBreakFlash() {
    kBreakFlashStepTable.jump(self8(P::kSubState));
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void startScreenPicture() {
    advanceRoutine();
    // The picture's owner is the flash, so its look and place come from there, and the player is
    // reached one link further on through ownerOf.
    const BoardAddress flash = gCpu.A4;
    setSelf8(P::kDisplayPriority, 0);
    setSelf8(P::kCoordinateFrame, 0);
    setSelf16(P::kRowIndex, read16(flash + P::kRowIndex));
    setSelf16(P::kPaletteMode, 0);
    setSelf16(P::kSpriteAttributeOr, read16(flash + P::kSpriteAttributeOr));
    setSelf16(P::kSpriteAttributeOr2, 0x2000);
    setSelf32(P::kPosX, read32(flash + P::kPosX));
    setSelf32(P::kPosY, read32(flash + P::kPosY));
    const BoardAddress player = ownerOf(flash);
    // The owner's side index serves directly as the animation number; the flash itself uses number
    // 2 of the same table.
    startEffectAnimation(breakFlashes(), read8(player + PF::kSideIndex));
}
void runScreenPicture() {
    // The creator set the timer to 32, so the picture is shown on 32 calls and the 33rd ends it
    // without showing it.
    if (countdownBelowZero())
        return setRoutine(4);
    stepEffectAnimation();
    displayEffect();
}

// --- subtypes 14 to 18: a row of pieces set out and broken by a controller ---
void startRowPiece() {
    advanceRoutine();
    const BoardAddress owner = gCpu.A4;
    // The palette and sprite attributes come from the owner's opponent, while place, floor and
    // facing come from the owner.
    const BoardAddress look = addressFromWord(read16(owner + PF::kOpponent));
    const u32 row = moveEffectsData(M::kPieceRowTable + 4u * (self8(P::kObjectSubtype) - 14));
    setSelf8(P::kFacing, self8(P::kFacing) ^ read8(owner + PF::kFacing));
    copyOwnerPlace();
    copyOwnerLook(look);
    setSelf8(P::kPlayerSide, static_cast<u8>(ownerSide()));
    const s16 dx = static_cast<s16>(read16(row));
    const bool side = ownerSide() != 0;
    // Measured inward from the owner's edge of the view: a distance of 0x40 gives block x + 0x40
    // on side 0 and block x + 0x140 on the other.
    setSelf32(P::kPosX, whole(frameBlockX() + (side ? 0x180 : 0) + (side ? -dx : dx)));
    setSelf16(P::kFloorY, read16(owner + PF::kFloorY));
    setSelf32(P::kPosY, whole(static_cast<s16>(self16(P::kFloorY)) + static_cast<s16>(read16(row + 2))));
    startEffectAnimation(moveEffectsData(M::kFragmentAnimations), kPieceAnimation);
}
// The piece is kept across the sound request because breakPiece rewrites whatever object A6 names,
// and A4 is loaded again for the same reason.
void breakWithSound() {
    const BoardAddress piece = gCpu.A6;
    requestSideSound258();
    gCpu.A6 = piece;
    loadEffectOwner();
    breakPiece();
}
void rowPieceWaits() {
    // The count must equal the piece number exactly, so a count that skips the number leaves the
    // piece waiting.
    if (ownerCount() != self8(P::kPieceNumber))
        return;
    stepEffectAnimation();
    setSelf8(P::kTimer, 1);
    nextSubState();
}
void rowPieceReady() {
    if (ownerCount() != self8(P::kBreakCount))
        return;
    // Priority 0 is below the 6 tested in startBrokenPiece, so the fragments take the owner's
    // facing unturned.
    setSelf8(P::kDisplayPriority, 0);
    if (self8(P::kObjectSubtype) == 15)
        return breakPiece();
    breakWithSound();
}
void rowPieceHeld() {
    const BoardAddress owner = gCpu.A4;
    const u8 hold = read8(read32(owner + PF::kFramePointer) + PlayerFrame::kHeldFrame);
    if (hold != 0) {
        // The mask keeps the index within four rows of 4 bytes: 3 gives the first, 6 the last, and
        // 1 wraps round to the third.
        const BoardAddress offset = moveEffectsData(M::kPieceHoldTable + 4u * ((hold - 3) & 3));
        const s16 dx = static_cast<s16>(read16(offset));
        setSelf32(P::kPosX, whole(read16(owner + PF::kX) + (ownerSide() == 0 ? -dx : dx)));
        setSelf32(P::kPosY, whole(read16(owner + PF::kY) + read16(offset + 2)));
    }
    // One unsigned comparison covers both edges. The piece lasts from block x - 0x40 to block x +
    // 0x140; one pixel further left wraps to 0xFFFF and breaks it too.
    if (static_cast<u16>(self16(P::kX) - frameBlockX() + 0x40) > 0x180)
        breakWithSound();
}
constexpr Routine kRowPieceSteps[] = {&rowPieceWaits, &rowPieceReady, &rowPieceHeld};
constexpr RoutineTable kRowPieceStepTable{kRowPieceSteps, "effect type 21 subtypes 14 to 18 sub-states"};
void runRowPiece() {
    kRowPieceStepTable.jump(self8(P::kSubState));
    if (self8(P::kRoutine) == 2)
        displayEffectIfOnScreen();
}

// A named array is needed because a string literal cannot be a template argument.
constexpr char kSubtypeName[] = "effect type 21 subtype";
constexpr Routine kThrownPair = &runEffectRows<kSubtypeName, &startThrownPair, &runThrownPair>;
constexpr Routine kDropping = &runEffectRows<kSubtypeName, &startDroppingPiece, &runDroppingPiece>;
constexpr Routine kRowPiece = &runEffectRows<kSubtypeName, &startRowPiece, &runRowPiece>;
// The position in this list is the subtype, so entries 11, 12 and 13 must stay in line with
// kBrokenPiece, kBreakFlash and kScreenPicture.
constexpr Routine kSubtypes[] = {kThrownPair,
                                 kThrownPair,
                                 kThrownPair,
                                 &runEffectRows<kSubtypeName, &startStillCopy, &runStillCopy>,
                                 kDropping,
                                 kDropping,
                                 kDropping,
                                 kDropping,
                                 kDropping,
                                 kDropping,
                                 kDropping,
                                 &runEffectRows<kSubtypeName, &startBrokenPiece, &runBrokenPiece>,
                                 &runEffectRows<kSubtypeName, &startBreakFlash, &runBreakFlash>,
                                 &runEffectRows<kSubtypeName, &startScreenPicture, &runScreenPicture>,
                                 kRowPiece,
                                 kRowPiece,
                                 kRowPiece,
                                 kRowPiece,
                                 kRowPiece};
constexpr RoutineTable kSubtypeTable{kSubtypes, "effect type 21 subtypes"};

} // namespace fragments
} // namespace

void runEffectType21() {
    using namespace fragments;
    loadEffectOwner();
    // Kept from before the jump, because the routine may change the object's subtype through
    // breakPiece.
    const u8 subtype = self8(FragmentField::kObjectSubtype);
    // The table is indexed by even numbers, as with the routine byte, so the plain subtype number
    // is doubled.
    kSubtypeTable.jump(2 * subtype);
    if (subtype >= kSubtypeTable.count())
        releaseEffectObject(); // counted: no such subtype
}

void breakPiece() {
    using namespace fragments;
    const u8 subtype = self8(FragmentField::kObjectSubtype);
    // The subtype is tested first, so other pieces take no slot. On success A4 is the flash, and
    // its owner is changed from this piece to the piece's owner, whose side and floor
    // startBreakFlash reads.
    if (subtype == 5 && takeOwnedEffect(kType, kBreakFlash))
        write16(gCpu.A4 + FragmentField::kOwner, self16(FragmentField::kOwner));
    loadEffectOwner();
    // Clears the routine byte and the three bytes after it, so the next call enters
    // startBrokenPiece. Position and display priority are left alone, since that routine starts
    // from them.
    setSelf32(FragmentField::kRoutine, 0);
    // Indexed by the subtype held before the break, limited to 0 to 31, which is why the local
    // copy is used.
    setSelf8(FragmentField::kPieceNumber,
             read8(moveEffectsData(MoveEffectsData::kPieceNumberTable + (subtype & 0x1F))));
    setSelf8(FragmentField::kObjectSubtype, kBrokenPiece);
}

} // namespace board
