/*
 * Runs the effect objects of types 27 and 28. The two entry points load the owner into A4, then go
 * through tables by routine, subtype and sub-state, so the objects carry their progress in their
 * own fields between calls. Set-up steps place an object, copy the owner's look and start an
 * animation from one shared table; later steps move, animate and draw it until it reaches a
 * releasing row. Type 28 also reads the record or object in its link word, which its catcher
 * re-points at whoever picks it up.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {
namespace flashes {

using R = EffectField;
using F = SharedFlashField;
using PF = PlayerField;
using M = MoveEffectsData;

constexpr u8 kSlot27 = 27;
constexpr u32 kOwnerRunnerWord = 0x4C; // word of the owner's that its move code watches while a runner runs

BoardAddress sharedAnimations() {
    return moveEffectsData(M::kSharedEffectAnimationsC);
}
void startShared(u32 number) {
    startEffectAnimation(sharedAnimations(), number);
}
bool facesRight() {
    return self8(R::kFacing) != 0;
}
// Speeds of type 27 are kept as if facing right and get their sign here. Unsigned negation wraps
// as needed: 0x40000, 4 pixels in 16.16, becomes 0xFFFC0000, 4 pixels to the left.
u32 alongFacing(u32 value) {
    return facesRight() ? value : 0u - value;
}
bool animationEnded() {
    return self8(R::kAnimationEnded) != 0;
}
bool effectStopped() {
    return byteAt(WorkRamGlobals::kEffectStopFlag) != 0;
}
// The owner's (A4's) move sound `number`.
void ownerMoveSound(u32 number) {
    // D0 carries the number into the request, so its old value is put back for the callers.
    const u32 d0 = gCpu.D0;
    gCpu.D0 = number;
    requestMoveSoundFromA4Table();
    gCpu.D0 = d0;
}
// How far x is past the view's left edge less 0x40: above 0x200 it has left the view.
u16 fromView() {
    // The result is unsigned, so one comparison covers both sides: with the view at 0x200, x 0x1B0
    // is 0x10 too far left and gives 0xFFF0, while x 0x3F0 gives 0x230.
    return static_cast<u16>(self16(R::kX) - frameBlockX() + 0x40);
}
// The same offsets serve for reading the source and writing the effect, so `from` must share these
// fields' layout. The attribute is copied as a long and brings the word after it along.
void copyLook(BoardAddress from) {
    setSelf32(R::kSpriteAttributeOr, read32(from + R::kSpriteAttributeOr));
    setSelf16(R::kPaletteMode, read16(from + R::kPaletteMode));
    setSelf8(R::kCoordinateFrame, read8(from + R::kCoordinateFrame));
    setSelf16(R::kRowIndex, read16(from + R::kRowIndex));
}

// --- type 27: the runner of character slot 27 ---
void startRunnerCommon(u16 x, u32 speed, u32 animation) {
    // Needs the owner in A4 and this object's facing already set. Leaving routine 0 first makes
    // the set-up run once, and effect 65 is spawned last, when position, speed and look are in
    // place. The floor word goes into the high half of the 16.16 y: 0x0028 becomes 0x00280000.
    advanceRoutine();
    setSelf8(R::kDisplayPriority, 4);
    setSelf8(R::kShowDuringOverride, 1);
    copyLook(gCpu.A4);
    setSelf16(R::kX, x);
    setSelf32(R::kPosY, static_cast<u32>(read16(gCpu.A4 + PF::kFloorY)) << 16);
    setSelf32(R::kVelX, speed);
    setSelf32(R::kAccelX, 0);
    startShared(animation);
    spawnEffect65();
}
void startRunnerByOwner() {
    const u16 x = read16(gCpu.A4 + PF::kX);
    startRunnerCommon(static_cast<u16>(facesRight() ? x - 0x180 : x + 0x180), 0x40000, 0xA3);
}
// The two starting places mirror each other about view + 0xC0, and the run is 12 pixels a step
// against 4 for the start by owner.
void startRunnerByView() {
    const u16 view = frameBlockX();
    startRunnerCommon(static_cast<u16>(facesRight() ? view - 0x160 : view + 0x2E0), 0xC0000, 0xAC);
}
// The position takes the old speed before the speed grows. After the approach the acceleration is
// 0x4000, so a runner leaving at 4 pixels moves 4, then 4.25, then 4.5.
void runForward() {
    setSelf32(R::kPosX, self32(R::kPosX) + alongFacing(self32(R::kVelX)));
    setSelf32(R::kVelX, self32(R::kVelX) + self32(R::kAccelX));
}
// Each cue of its frame is taken once, with the owner's move sound 0x25.
void takeCue() {
    if (self8(R::kFrameByte35) == 0)
        return;
    setSelf8(R::kFrameByte35, 0);
    ownerMoveSound(0x25);
}
void runnerApproach() {
    stepEffectAnimation();
    runForward();
    // The unsigned test holds while x is left of view - 0x40 or right of view + 0xC0. With the
    // view at 0x200 and a right-facing owner at 0x280, the runner starts at 0x100 and passes after
    // 48 steps, at 0x1C0.
    if (fromView() > 0x100)
        return;
    nextSubState();
    setSelf32(R::kAccelX, 0x4000);
    ownerMoveSound(0x24);
    startShared(0xA4);
}
void runnerWait() {
    stepEffectAnimation();
    // The cue must be tested before takeCue clears it, or the runner would never go on from its
    // stand.
    if (self8(R::kFrameByte35) != 0)
        nextSubState();
    takeCue();
}
void runnerLeave() {
    stepEffectAnimation();
    takeCue();
    runForward();
    // Ends the run once x is left of view - 0x40 or right of view + 0x1E0, whichever way the
    // runner faces.
    if (fromView() > 0x220)
        advanceRoutine();
}
constexpr Routine kRunnerSteps[] = {&runnerApproach, &runnerWait, &runnerLeave};
constexpr RoutineTable kRunnerStepTable{kRunnerSteps, "effect type 27 subtype 0 sub-states"};
void runRunnerByOwner() {
    if (effectStopped())
        return advanceRoutine();
    kRunnerStepTable.jump(self8(R::kSubState));
    displayEffectIfOnScreen();
}
void leaperRun() {
    stepEffectAnimation();
    takeCue();
    runForward();
    // The owner's animation times the leap: the run lasts until the owner's current frame has a
    // nonzero attack index.
    if (read8(read32(gCpu.A4 + PF::kFramePointer) + PlayerFrame::kAttackIndex) == 0)
        return;
    nextSubState();
    // Leaps backwards against its facing at 10 pixels a step, rising at 6 and losing 0x4800 (about
    // 0.28) each step, so it begins to fall after some 22 steps. leaperFly tests no floor; leaving
    // the view ends it.
    setSelf32(R::kVelX, 0xFFF60000u);
    setSelf32(R::kVelY, 0x60000);
    setSelf32(R::kAccelY, 0xFFFFB800u);
    startShared(0xA5);
}
void leaperFly() {
    stepEffectAnimation();
    takeCue();
    runForward();
    setSelf32(R::kPosY, self32(R::kPosY) + self32(R::kVelY));
    setSelf32(R::kVelY, self32(R::kVelY) + self32(R::kAccelY));
    if (fromView() > 0x220)
        advanceRoutine();
}
constexpr Routine kLeaperSteps[] = {&leaperRun, &leaperFly};
constexpr RoutineTable kLeaperStepTable{kLeaperSteps, "effect type 27 subtype 1 sub-states"};
void runRunnerByView() {
    if (effectStopped())
        return advanceRoutine();
    kLeaperStepTable.jump(self8(R::kSubState));
    displayEffectIfOnScreen();
}
// Clears the owner's word while A4 still points at the owner. Both subtypes finish here, also when
// the stop flag cuts the run short, so the owner is not left watching a runner that is gone.
void endRunner() {
    write16(gCpu.A4 + kOwnerRunnerWord, 0);
    releaseEffectObject();
}
// Tables are entered with even values, so these rows are routines 0, 2, 4 and 6. Row 4 only passes
// on to 6, which gives one undrawn call before the release.
constexpr Routine kRunnerByOwnerRows[] = {&startRunnerByOwner, &runRunnerByOwner, &advanceRoutine,
                                          &endRunner};
constexpr RoutineTable kRunnerByOwnerTable{kRunnerByOwnerRows, "effect type 27 subtype 0"};
constexpr Routine kRunnerByViewRows[] = {&startRunnerByView, &runRunnerByView, &advanceRoutine, &endRunner};
constexpr RoutineTable kRunnerByViewTable{kRunnerByViewRows, "effect type 27 subtype 1"};
void runRunnerSubtype0() {
    kRunnerByOwnerTable.jump(self8(R::kRoutine));
}
void runRunnerSubtype1() {
    kRunnerByViewTable.jump(self8(R::kRoutine));
}
constexpr Routine kRunnerSubtypes[] = {&runRunnerSubtype0, &runRunnerSubtype1};
constexpr RoutineTable kRunnerSubtypeTable{kRunnerSubtypes, "effect type 27 subtypes"};

// --- type 28: the shared flashes ---
void showOnBeat() {
    // Draws on odd frame counts only, which makes the piece flicker.
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & 1) != 0)
        displayEffectIfOnScreen();
}
BoardAddress linked() {
    return addressFromWord(self16(F::kLinked));
}
void atLinked() {
    const BoardAddress other = linked();
    setSelf32(F::kPosX, read32(other + F::kPosX));
    setSelf32(F::kPosY, read32(other + F::kPosY));
}

// Subtype 0: a flash on the owner until its animation ends.
void startOwnFlash() {
    startShared(0xAB);
}
void runOwnFlash() {
    if (animationEnded())
        return advanceRoutine();
    // A freeze or halt holds the animation on its current frame, yet the flash is still drawn. It
    // stays where startFlash put it and does not follow the owner.
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0 && byteAt(WorkRamGlobals::kPlayersHaltedB) == 0)
        stepEffectAnimation();
    displayEffectIfOnScreen();
}

// Subtypes 2 and 4: a piece stuck to the object at +0x38, thrown off when it ends; one bounce.
void startStuckPiece(u32 vx, u32 vy, u32 ay, s16 dx, s16 dy, u32 animation) {
    // Arguments are for facing right and are mirrored once, here, unlike the runners' speeds. The
    // velocities lie idle until the piece is thrown off; for piece A they are 4 pixels backwards
    // and 9 up, with 1.5 lost each step.
    const bool right = facesRight();
    setSelf32(F::kVelX, right ? vx : 0u - vx);
    setSelf32(F::kAccelX, right ? 0x500u : 0u - 0x500u);
    setSelf32(F::kVelY, vy);
    setSelf32(F::kAccelY, ay);
    setSelf16(F::kStuckX, static_cast<u16>(right ? dx : -dx));
    setSelf16(F::kStuckY, static_cast<u16>(dy));
    startShared(animation);
}
void startStuckPieceA() {
    startStuckPiece(0xFFFC0000u, 0x90000, 0xFFFE8000u, -10, 3, 0xA8);
}
void startStuckPieceB() {
    startStuckPiece(0xFFFD8000u, 0x60000, 0xFFFF2000u, 6, 6, 0xA9);
}
// Follows the linked object at a fixed offset and watches its routine: 4 throws the piece off, 6
// ends it without a flight.
void stuck() {
    const BoardAddress other = linked();
    setSelf16(F::kX, static_cast<u16>(read16(other + F::kX) + self16(F::kStuckX)));
    setSelf16(F::kY, static_cast<u16>(read16(other + F::kY) + self16(F::kStuckY)));
    const u8 state = read8(other + F::kRoutine);
    if (state == 6)
        return advanceRoutine();
    if (state == 4)
        nextSubState();
}
// True on a landing: falling and at or below the owner's floor, put on it.
bool flyToFloor() {
    moveWithAccelerations();
    const s16 floor = static_cast<s16>(read16(gCpu.A4 + PF::kFloorY));
    // Height grows upwards, so a negative speed means falling. Testing it as well as the height
    // keeps a piece that is still rising from being landed at once.
    if (static_cast<s32>(self32(F::kVelY)) >= 0 || static_cast<s16>(self16(F::kY)) > floor)
        return false;
    setSelf32(F::kPosY, static_cast<u32>(static_cast<u16>(floor)) << 16);
    return true;
}
void thrownOff() {
    if (!flyToFloor())
        return;
    // The bounce starts at 2 pixels a step and loses a quarter each step, so it rises for about
    // eight steps. The sideways speed is left as it was.
    setSelf32(F::kVelY, 0x20000);
    setSelf32(F::kAccelY, 0xFFFFC000u);
    nextSubState();
}
void bouncing() {
    if (flyToFloor())
        setRoutine(6);
}
constexpr Routine kStuckSteps[] = {&stuck, &thrownOff, &bouncing};
constexpr RoutineTable kStuckStepTable{kStuckSteps, "effect type 28 stuck piece sub-states"};
void runStuckPiece() {
    kStuckStepTable.jump(self8(F::kSubState));
    stepEffectAnimation();
    showOnBeat();
}

// Subtype 6: a catcher on the floor that the slot-27 players pick up and throw.
constexpr u8 kCatcherAnimation = 0x9F;
// Overrides what startFlash has just copied: a fixed place on the layer, no facing, and no display
// during an override. The link starts at the owner because runCatcher checks the linked record's
// slot from its first call.
void startCatcher() {
    setSelf16(F::kX, static_cast<u16>(wordAt(WorkRamGlobals::kLayerReference + 2) + 0xC0));
    setSelf32(F::kPosY, static_cast<u32>(read16(gCpu.A4 + PF::kFloorY)) << 16);
    setSelf8(F::kFacing, 0);
    setSelf8(F::kShowDuringOverride, 0);
    setSelf16(F::kLinked, wordFromAddress(gCpu.A4));
    startShared(kCatcherAnimation);
}
// True for x from at - 0x28 to at + 0x27. The 16-bit wrap turns anything further left into a large
// number, so one comparison does for both ends.
bool near(u16 x, u16 at) {
    return static_cast<u16>(x - at + 0x28) < 0x50;
}
void lookForCatch() {
    const u32 records = wordAt(WorkRamGlobals::kFightState) != 0 ? 4 : 2;
    for (u32 n = 0; n < records; ++n) {
        const BoardAddress r = workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(0x400 * n));
        if (read8(r + PF::kCharacterSlot) == kSlot27)
            write8(r + PF::kCatcherTaken, 0);
    }
    const u16 x = self16(F::kX);
    for (u32 n = 0; n < records; ++n) {
        const BoardAddress r = workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(0x400 * n));
        if (read8(r + PF::kActive) == 0 || read8(r + PF::kCharacterSlot) != kSlot27 ||
            read8(r + PF::kCatcherTaken) != 0)
            continue;
        const u16 rx = read16(r + PF::kX);
        // A player must stand to one side: from 0x78 to 0x29 left of the catcher, or from 0x28 to
        // 0x77 right of it. Standing right on it does not count, and the first matching record
        // takes it.
        if (!near(rx, static_cast<u16>(x - 0x50)) && !near(rx, static_cast<u16>(x + 0x50)))
            continue;
        if (read8(read32(r + PF::kFramePointer) + PlayerFrame::kSecondPart) == 0)
            continue;
        // 0xFF marks the record as holding the catcher. held() takes a later value of 1 as the
        // order to put it down, and clears the byte on either way out.
        write8(r + PF::kByte1E4, 0xFF);
        setSelf16(F::kLinked, wordFromAddress(r));
        return nextSubState();
    }
    const BoardAddress owner = gCpu.A4;
    // Whenever the counter byte is 0, once in 256 counts, a subtype 10 flash is linked to this
    // catcher and takes its position. takeOwnedEffect leaves the new object in A4, hence the saved
    // owner put back below.
    if (byteAt(WorkRamGlobals::kBattleFrameCounter) == 0 && takeOwnedEffect(28, 10)) {
        write16(gCpu.A4 + F::kOwner, self16(F::kOwner));
        write16(gCpu.A4 + F::kLinked, wordFromAddress(gCpu.A6));
    }
    gCpu.A4 = owner;
}
// Not a pure test: it also plays a sound, from the owner's table and not the holder's, when the
// holder's routine word is no longer 2. Within routine 2 the action and move decide: action 0x0E
// throws with move 0x12 but holds on with 0x14.
bool readyToThrow(BoardAddress r) {
    if (read8(read32(r + PF::kFramePointer) + PlayerFrame::kGuardCode) != 0)
        return false;
    if (read16(r + PF::kRoutine) != 2) {
        ownerMoveSound(0x22);
        return true;
    }
    const u8 action = read8(r + PF::kAction), move = read8(r + PF::kSpecialMoveNumber);
    if (action == 0x0E)
        return move != 0x10 && move != 0x14;
    return action == 0x10 && (move == 0x18 || move == 0x1E);
}
void held() {
    const BoardAddress r = linked();
    setSelf16(F::kX, read16(r + PF::kX));
    setSelf16(F::kY, static_cast<u16>(read16(r + PF::kY) + 0x40));
    if (read8(r + PF::kByte1E4) == 1) {
        // Put down where the record says.
        write8(r + PF::kByte1E4, 0);
        // Replaces the place above the holder set a few lines earlier. Sub-state 0 lets the
        // catcher be picked up again, while the link stays on this last holder.
        setSelf16(F::kX, read16(r + PF::kLandingX));
        setSelf16(F::kY, read16(r + PF::kLandingY));
        setSelf8(F::kSubState, 0);
        return startShared(kCatcherAnimation);
    }
    if (!readyToThrow(r))
        return;
    write8(r + PF::kByte1E4, 0);
    // Picks the direction from the place in the view: 0x60 from the left edge it flies right at 4
    // pixels a step, at 0x100 it flies left. The small acceleration works against the flight.
    const bool nearLeft = static_cast<u16>(self16(F::kX) - frameBlockX()) < 0xC0;
    setSelf32(F::kVelX, nearLeft ? 0x40000u : 0xFFFC0000u);
    setSelf32(F::kAccelX, nearLeft ? 0xFFFFFB00u : 0x500u);
    setSelf32(F::kVelY, 0xA0000);
    setSelf32(F::kAccelY, 0xFFFF0000u);
    nextSubState();
}
// Lands like flyToFloor, but on the floor of the record that threw it instead of the owner's, and
// without a bounce. It then waits to be picked up again.
void thrown() {
    moveWithAccelerations();
    const s16 floor = static_cast<s16>(read16(linked() + PF::kFloorY));
    if (static_cast<s32>(self32(F::kVelY)) >= 0 || static_cast<s16>(self16(F::kY)) > floor)
        return;
    setSelf32(F::kPosY, static_cast<u32>(static_cast<u16>(floor)) << 16);
    setSelf8(F::kSubState, 0);
    startShared(kCatcherAnimation);
}
constexpr Routine kCatcherSteps[] = {&lookForCatch, &held, &thrown};
constexpr RoutineTable kCatcherStepTable{kCatcherSteps, "effect type 28 subtype 6 sub-states"};
void runCatcher() {
    // The catcher lasts only while its linked record, owner or latest holder, is still in slot 27.
    // Advancing the routine in the same call makes the shared count drop just once.
    if (read8(linked() + PF::kCharacterSlot) != kSlot27) {
        setByteAt(WorkRamGlobals::kSharedEffectCount, byteAt(WorkRamGlobals::kSharedEffectCount) - 1);
        return advanceRoutine();
    }
    kCatcherStepTable.jump(self8(F::kSubState));
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

// Subtype 8: a flash at an offset after a delay; 10: a flash on the object at +0x38.
void startOffsetFlash() {
    setSelf16(F::kX, static_cast<u16>(self16(F::kX) + self16(F::kOffsetX8)));
    setSelf16(F::kY, static_cast<u16>(self16(F::kY) + self16(F::kOffsetY8)));
    startShared(0xAA);
}
void runOffsetFlash() {
    // The animation does not run during the delay: a delay of 3 gives three undrawn calls, and the
    // flash begins on the fourth.
    if (self8(F::kDelay) != 0) {
        setSelf8(F::kDelay, self8(F::kDelay) - 1);
        return;
    }
    if (animationEnded())
        return advanceRoutine();
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void startLinkedFlash() {
    atLinked();
    startShared(0xAA);
}
void runPlainFlash() {
    if (animationEnded())
        return advanceRoutine();
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

// Subtypes 12 to 18: a flash that keeps its offset from the owner.
constexpr u32 kFlashAttributeIndex = 0x1B;
// Worked out anew on each call, so the flash follows the owner and changes sides when the owner
// turns. With dx 0x10 and the owner at 0x200 it stands at 0x210 for facing 0 and at 0x1F0
// otherwise.
void placeByOwnerOffset() {
    const BoardAddress owner = gCpu.A4;
    const s16 dx = static_cast<s16>(self16(F::kOffsetX));
    setSelf16(F::kX, static_cast<u16>(read16(owner + PF::kX) + (read8(owner + PF::kFacing) != 0 ? -dx : dx)));
    setSelf16(F::kY, static_cast<u16>(read16(owner + PF::kY) + self16(F::kOffsetY)));
}
void startOwnerOffsetFlash() {
    setSelf16(F::kPaletteMode, 0x1901);
    const BoardAddress attributes = guestCharacterTables().spriteAttributes;
    // Without an attribute table the value taken from the owner by copyLook stays.
    if (attributes != 0)
        setSelf16(F::kSpriteAttributeOr2, read16(attributes + 2 * kFlashAttributeIndex));
    placeByOwnerOffset();
    startShared(0xAA);
}
void runOwnerOffsetFlash() {
    placeByOwnerOffset();
    runPlainFlash();
}

// Indexed by half the subtype and in step with kFlashRuns: subtype 6 is entry 3 in both.
// startFlash checks the subtype against this table's count alone, so a new subtype needs an entry
// in each.
constexpr Routine kFlashStarts[] = {&startOwnFlash,         &startStuckPieceA,      &startStuckPieceB,
                                    &startCatcher,          &startOffsetFlash,      &startLinkedFlash,
                                    &startOwnerOffsetFlash, &startOwnerOffsetFlash, &startOwnerOffsetFlash,
                                    &startOwnerOffsetFlash};
constexpr RoutineTable kFlashStartTable{kFlashStarts, "effect type 28 subtype set-ups"};
constexpr Routine kFlashRuns[] = {
    &runOwnFlash,   &runStuckPiece,       &runStuckPiece,       &runCatcher,          &runOffsetFlash,
    &runPlainFlash, &runOwnerOffsetFlash, &runOwnerOffsetFlash, &runOwnerOffsetFlash, &runOwnerOffsetFlash};
constexpr RoutineTable kFlashRunTable{kFlashRuns, "effect type 28 subtypes"};

void startFlash() {
    const BoardAddress owner = gCpu.A4;
    const u8 subtype = self8(F::kObjectSubtype);
    if (subtype >= 2 * kFlashStartTable.count() || (subtype & 1) != 0) {
        kFlashStartTable.jump(subtype); // counted: no such subtype
        return releaseEffectObject();
    }
    // The common values are written before the subtype's own set-up, which may replace them, as
    // the catcher and the owner-offset flashes do.
    setRoutine(2);
    setSelf8(F::kShowDuringOverride, 1);
    setSelf8(F::kDisplayPriority, 2);
    setSelf8(F::kKeptSlot5F, read8(owner + PF::kCharacterSlot));
    copyLook(owner);
    setSelf8(F::kFacing, read8(owner + F::kFacing));
    setSelf32(F::kPosX, read32(owner + F::kPosX));
    setSelf32(F::kPosY, read32(owner + F::kPosY));
    kFlashStartTable.jump(subtype);
}
void runFlash() {
    if (testEffectGuards(kGuardEffectStop | kGuardOwnerSlot) != GuardOutcome::Run)
        return;
    kFlashRunTable.jump(self8(F::kObjectSubtype));
}
// Routines 4 and 6 both release, so advancing from 2 and setting 6 directly end an object alike,
// on its next call.
constexpr Routine kFlashRows[] = {&startFlash, &runFlash, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kFlashTable{kFlashRows, "effect type 28"};

} // namespace flashes
} // namespace

void runEffectType27() {
    using namespace flashes;
    loadEffectOwner();
    // Read before the jump, since endRunner may release the object during it. These subtypes count
    // 0, 1 and are doubled for the table, while those of type 28 are even already.
    const u8 subtype = self8(EffectField::kObjectSubtype);
    kRunnerSubtypeTable.jump(2 * subtype);
    if (subtype >= kRunnerSubtypeTable.count())
        releaseEffectObject(); // counted: no such subtype
}

void runEffectType28() {
    using namespace flashes;
    loadEffectOwner();
    kFlashTable.jump(self8(SharedFlashField::kRoutine));
}

// Expects the player record in A6 and the subtype in D1's low byte; when no object can be taken,
// nothing is written. The facing has to be set here because type 27's set-up reads it to choose
// the starting side and never sets it.
void spawnEffect27() {
    using namespace flashes;
    if (!takeOwnedEffect(27, lowByte(gCpu.D1)))
        return;
    write8(gCpu.A4 + EffectField::kFacing, read8(gCpu.A6 + PlayerField::kFacing));
    write8(gCpu.A4 + EffectField::kPlayerSide, read8(gCpu.A6 + PlayerField::kPlayerSide));
}

} // namespace board
