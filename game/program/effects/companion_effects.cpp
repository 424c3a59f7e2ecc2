/*
 * Runs effect type 22, an object that accompanies or moves its owner in one of seven variants,
 * from a picture laid on the owner to a partner that falls to the floor. runEffectType22 loads the
 * owner, checks it and jumps by the even variant number; the variant then goes through set-up, run
 * and release by its routine number. Several runs jump again by kSubState, and their steps share
 * the countdown fields, so a step loads the counter for its successor before moving on. Positions
 * are 16.16 fixed point, with Y growing upwards.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {
namespace companion {

using C = CompanionField;
using PF = PlayerField;
using M = MoveEffectsData;

// Type 22: the companion character slot 26 sends out (A4 = the owner).
constexpr u32 kEntryAnimation = 0x13;
constexpr u16 kOffRight = 0x1E0; // from the view's left edge: just past its right one
constexpr u16 kOffLeft = 0x60;   // before its left one
constexpr u8 kRunFrames = 120;
constexpr u8 kLeaveFrames = 16;

BoardAddress companionAnimations() {
    return moveEffectsData(M::kCompanionAnimations);
}
void startCompanionAnimation(u32 number) {
    startEffectAnimation(companionAnimations(), number);
}
bool facesRight() {
    return self8(C::kFacing) != 0;
}
void addX(s32 pixels) {
    setSelf16(C::kX, static_cast<u16>(self16(C::kX) + pixels));
}
void addWholeX(BoardAddress record, u32 velocity) {
    write32(record + C::kPosX, read32(record + C::kPosX) + velocity);
}
// velX toward the object's facing.
u32 forwardVelX() {
    // kVelX holds a speed and kFacing gives its sign, so turning the object is enough to reverse
    // it. Facing left, 0x80000 (eight pixels) becomes 0xFFF80000, and the unsigned addition wraps
    // into a subtraction.
    return facesRight() ? self32(C::kVelX) : 0u - self32(C::kVelX);
}
// Counts first and tests after, so a counter loaded with N gives true on the Nth call. Loaded with
// 0 it would wrap and take 256 calls.
bool countDown() {
    setSelf8(C::kCountdown, self8(C::kCountdown) - 1);
    return self8(C::kCountdown) == 0;
}
bool countDownWord() {
    setSelf16(C::kTimer, static_cast<u16>(self16(C::kTimer) - 1));
    return self16(C::kTimer) == 0;
}
void showStepped() {
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
bool ownerInterrupted() {
    if (read8(gCpu.A4 + PF::kProjectileCancel) == 0)
        return false;
    advanceRoutine();
    return true;
}

// --- variant 0: a picture on the owner, its animation picked by the owner's frame ---
void startAttachedPicture() {
    setRoutine(2);
    // 0xFF differs from any other pose, so the first run starts an animation instead of stepping
    // one that hasn't been started.
    setSelf8(C::kShownAnimation, 0xFF);
    setSelf8(C::kDisplayPriority, 4);
}
void runAttachedPicture() {
    const BoardAddress owner = gCpu.A4;
    setSelf32(C::kPosX, read32(owner + C::kPosX));
    setSelf32(C::kPosY, read32(owner + C::kPosY));
    setSelf8(C::kFacing, read8(owner + C::kFacing));
    const u8 pose = read8(read32(owner + C::kFramePointer) + PlayerFrame::kSecondPart);
    if (pose == self8(C::kShownAnimation)) {
        stepEffectAnimation();
    } else {
        setSelf8(C::kShownAnimation, pose);
        startCompanionAnimation(pose);
    }
    displayEffect();
}

// --- variant 2: a runner across the view ---
void startRunner() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 4);
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) - 16));
    // The distance from the view's edge is compared unsigned, so an opponent left of that edge
    // wraps to a large value and is run at from the right. With the view at 0x200 and the opponent
    // at 0x280, 0x80 is below 0xC0: the runner starts at 0x1A0, facing right.
    const u16 view = frameBlockX();
    const BoardAddress opponent = addressFromWord(read16(gCpu.A4 + PF::kOpponent));
    // An opponent near the view's left edge is run at from the left.
    if (static_cast<u16>(read16(opponent + PF::kX) - view) < 0xC0) {
        setSelf8(C::kFacing, 1);
        setSelf16(C::kX, static_cast<u16>(view - kOffLeft));
    } else {
        setSelf8(C::kFacing, 0);
        setSelf16(C::kX, static_cast<u16>(view + kOffRight));
    }
    setSelf32(C::kVelX, 0x80000);
    setSelf16(C::kTimer, 11);
    startCompanionAnimation(kEntryAnimation);
}
// The three steps only keep time, for 11, 120 and 16 calls, because runRunner moves the object
// before it jumps to them. The last call of runnerLeave adds one extra step.
void runnerDelay() {
    if (countDownWord()) {
        setSelf8(C::kCountdown, kRunFrames);
        nextSubState();
    }
}
void runnerRun() {
    if (countDown()) {
        setSelf8(C::kCountdown, kLeaveFrames);
        nextSubState();
    }
}
void runnerLeave() {
    if (countDown()) {
        advanceRoutine();
        addWholeX(gCpu.A6, forwardVelX());
    }
}
constexpr Routine kRunnerSteps[] = {&runnerDelay, &runnerRun, &runnerLeave};
constexpr RoutineTable kRunnerStepTable{kRunnerSteps, "effect type 22 variant 2 sub-states"};
void runRunner() {
    if (ownerInterrupted())
        return;
    addWholeX(gCpu.A6, forwardVelX());
    kRunnerStepTable.jump(self8(C::kSubState));
    showStepped();
}

// --- variant 4: a shover that pushes the owner, then backs off at twice the speed ---
void startShover() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 2);
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) - 16));
    setSelf8(C::kCountdown, 16);
    const u16 view = frameBlockX();
    const bool fromLeft = read8(gCpu.A4 + PF::kSideIndex) != 0;
    setSelf8(C::kFacing, fromLeft ? 1 : 0);
    setSelf16(C::kX, static_cast<u16>(fromLeft ? view - kOffLeft : view + kOffRight));
    setSelf16(C::kStepX, static_cast<u16>(fromLeft ? 10 : -10));
    startCompanionAnimation(kEntryAnimation);
}
s16 stepX() {
    return static_cast<s16>(self16(C::kStepX));
}
void shoverWait() {
    if (countDown()) {
        setSelf8(C::kCountdown, 60);
        nextSubState();
    }
}
// Shover and owner move by the same signed step, 60 calls of 10 pixels. The step is reversed only
// after both moves, so the owner isn't pulled back: from the left, 10 becomes -20 and the shover
// alone retreats 80 pixels in 4 calls.
void shoverPush() {
    addX(stepX());
    write16(gCpu.A4 + PF::kX, static_cast<u16>(read16(gCpu.A4 + PF::kX) + stepX()));
    if (countDown()) {
        setSelf16(C::kStepX, static_cast<u16>(-2 * stepX()));
        setSelf8(C::kCountdown, 4);
        nextSubState();
    }
}
void shoverBackOff() {
    addX(stepX());
    if (countDown())
        advanceRoutine();
}
constexpr Routine kShoverSteps[] = {&shoverWait, &shoverPush, &shoverBackOff};
constexpr RoutineTable kShoverStepTable{kShoverSteps, "effect type 22 variant 4 sub-states"};
void runShover() {
    kShoverStepTable.jump(self8(C::kSubState));
    showStepped();
}

// --- variants 6 and 8: a pair walking together; the second object takes this one's place ---
constexpr u8 kCycle[] = {0x31, 0x34, 0x32, 0x30};
BoardAddress second() {
    return addressFromWord(read16(C::kParent + gCpu.A6));
}
// Walks toward the owner; true once within `near`.
bool walkToOwner(u16 near) {
    const s16 dx = static_cast<s16>(read16(gCpu.A4 + PF::kX) - self16(C::kX));
    // One unsigned compare covers both sides: dx from -near to near - 1 passes. For 0x40, dx =
    // -0x40 gives 0 and 0x3F gives 0x7F, both below 0x80, while 0x40 gives 0x80 and the walk goes
    // on.
    if (static_cast<u16>(dx + near) < 2 * near)
        return true;
    setSelf8(C::kFacing, dx > 0 ? 1 : 0);
    addWholeX(gCpu.A6, forwardVelX());
    return false;
}
// The animation cycle: the next at each animation's end; the word timer then 120 or 300 frames.
void cycleAnimations() {
    stepEffectAnimation();
    if (self8(C::kAnimationEnded) == 0)
        return;
    // kSubState is a plain index from 0 to 3 here, not a doubled step number. From 0 the next is
    // 1: animation 0x34 and a timer of 300. In variant 6 runPair counts that timer as the pair's
    // lifetime, so each reload puts off its end.
    const u8 next = static_cast<u8>((self8(C::kSubState) + 1) & 3);
    setSelf8(C::kSubState, next);
    startCompanionAnimation(kCycle[next]);
    setSelf16(C::kTimer, (next & 1) != 0 ? 300 : 120);
}
void walkAway() {
    addWholeX(gCpu.A6, forwardVelX());
    stepEffectAnimation();
    if (countDownWord()) {
        advanceRoutine();
        const BoardAddress other = second();
        if (other != 0)
            write8(other + C::kRoutine, read8(other + C::kRoutine) + 2);
    }
}
void walkNear() {
    stepEffectAnimation();
    // walkToOwner has to stay the first operand because it also moves the object: the pair keeps
    // following an owner who gets out of range even after kSubState has become 2.
    if (walkToOwner(0xA0) && self8(C::kSubState) == 0) {
        setSelf8(C::kSubState, 2);
        startCompanionAnimation(0x31);
    }
}
void walkClose() {
    stepEffectAnimation();
    // Unlike walkNear, this walk ends for good once in range. The animation ends then lead from
    // sub-state 2 (0x3D) to 4 (0x36) and 6 (0x30), where it stays.
    if (self8(C::kSubState) == 0) {
        if (walkToOwner(0x40)) {
            setSelf8(C::kSubState, 2);
            startCompanionAnimation(0x3D);
        }
        return;
    }
    if (self8(C::kAnimationEnded) == 0 || self8(C::kSubState) >= 6)
        return;
    nextSubState();
    startCompanionAnimation(self8(C::kSubState) == 4 ? 0x36 : 0x30);
}
void cycleBehaviour() {
    cycleAnimations();
}
constexpr Routine kPairBehaviours[] = {&walkAway, &walkNear, &walkClose, &cycleBehaviour};
constexpr RoutineTable kPairBehaviourTable{kPairBehaviours, "effect type 22 variant 6 behaviours"};
void placeSecond() {
    const BoardAddress other = second();
    if (other == 0)
        return;
    write32(other + C::kPosX, self32(C::kPosX));
    write32(other + C::kPosY, self32(C::kPosY));
    write8(other + C::kFacing, self8(C::kFacing));
    // This object's own frame byte picks the second one's animation: a byte of 2 gives 0x39. The
    // sum is cut to eight bits before it indexes the table.
    const u32 animation = 0x37u + self8(C::kFrameByte35);
    const BoardAddress table = companionAnimations();
    write32(other + C::kFramePointer, table + read16(table + 2 * (animation & 0xFF)));
}
void startPair() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 6);
    setSelf16(C::kTimer, self8(C::kBehaviour) == 0 ? 120 : 600);
    setSelf32(C::kVelX, 0x50000);
    startCompanionAnimation(0x30);
}
// walkAway counts kTimer itself, so behaviour 0 is left out of the countdown here; counted twice,
// its 120 calls would shrink to 60. The test for routine 2 keeps an object that has already moved
// on from advancing again.
void runPair() {
    // The spawners write the behaviour's number (a pose's pair 0 or 1, the trio's middle 2), not a
    // doubled index.
    kPairBehaviourTable.jump(2 * self8(C::kBehaviour));
    // Every behaviour but the timed walk lasts the pair's word timer.
    if (self8(C::kBehaviour) != 0 && self8(C::kRoutine) == 2 && countDownWord())
        advanceRoutine();
    placeSecond();
    displayEffectIfOnScreen();
}
void startCycle() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 6);
    startCompanionAnimation(0x37);
}
void runCycle() {
    cycleAnimations();
    displayEffectIfOnScreen();
}

// --- variant 10: a pusher that moves the owner and its opponent along ---
void startPusher() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 4);
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) - 16));
    const u16 view = frameBlockX();
    const bool right = read8(gCpu.A4 + C::kFacing) != 0;
    setSelf8(C::kFacing, right ? 1 : 0);
    setSelf16(C::kX, static_cast<u16>(right ? view - kOffLeft : view + kOffRight));
    // The owner is placed 0x22 pixels ahead of the pusher and 0x39 above it, so the pusher's own
    // position has to be set first. With the view at 0x200 and the owner facing right, the pusher
    // starts at 0x1A0 and the owner at 0x1C2.
    write16(gCpu.A4 + PF::kX, static_cast<u16>(self16(C::kX) + (right ? 0x22 : -0x22)));
    write16(gCpu.A4 + PF::kY, static_cast<u16>(self16(C::kY) + 0x39));
    setSelf32(C::kVelX, 0x40000);
    setSelf16(C::kTimer, 30);
    startCompanionAnimation(kEntryAnimation);
}
void pusherPush() {
    const u32 v = forwardVelX();
    addWholeX(gCpu.A6, v);
    addWholeX(gCpu.A4, v);
    addWholeX(addressFromWord(read16(gCpu.A4 + PF::kOpponent)), v);
    if (countDownWord()) {
        setSelf8(C::kCountdown, kRunFrames);
        nextSubState();
    }
}
void pusherWait() {
    if (countDown()) {
        setSelf8(C::kCountdown, kLeaveFrames);
        nextSubState();
    }
}
// Stands still for 16 calls; only the last one moves it, by 16 pixels the way it faces.
void pusherLeave() {
    if (countDown()) {
        advanceRoutine();
        addX(facesRight() ? 16 : -16);
    }
}
constexpr Routine kPusherSteps[] = {&pusherPush, &pusherWait, &pusherLeave};
constexpr RoutineTable kPusherStepTable{kPusherSteps, "effect type 22 variant 10 sub-states"};
void runPusher() {
    if (ownerInterrupted())
        return;
    kPusherStepTable.jump(self8(C::kSubState));
    showStepped();
}

// --- variant 12: a partner that rides the object at +0x38, then falls off ---
void startFallingPartner() {
    advanceRoutine();
    setSelf8(C::kDisplayPriority, 6);
    // The floor it falls to: the spawner names none, so the owner's.
    setSelf16(C::kFloorY, read16(gCpu.A4 + PF::kFloorY));
    setSelf8(C::kShownAnimation, 0x3A);
    startCompanionAnimation(0x3A);
}
void ride() {
    const BoardAddress carrier = second();
    setSelf32(C::kPosX, read32(carrier + C::kPosX));
    setSelf32(C::kPosY, read32(carrier + C::kPosY));
    const u8 wanted = read8(carrier + C::kFrameByte35) != 0 ? 0x3A : 0x39;
    if (self8(C::kShownAnimation) != wanted) {
        setSelf8(C::kShownAnimation, wanted);
        startCompanionAnimation(wanted);
    }
    // The ride lasts while this byte of the carrier is 0. Then the partner starts 16 pixels above
    // the carrier at the owner's X, with no speed and an acceleration of -0.5 pixel per call
    // (0xFFFF8000).
    if (read8(carrier + C::kFrameWord) == 0)
        return;
    setSelf32(C::kVelY, 0);
    setSelf32(C::kAccelY, 0xFFFF8000u);
    setSelf32(C::kPosX, read32(gCpu.A4 + PF::kPosX));
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) + 16));
    startCompanionAnimation(0x3B);
    nextSubState();
}
void fallOff() {
    // The position changes before the velocity, so the first call doesn't move it and n calls drop
    // n(n - 1)/4 pixels. From 16 pixels above the floor, eight calls drop 14 and the ninth, at 18,
    // lands and is set back to the floor.
    setSelf32(C::kPosY, self32(C::kPosY) + self32(C::kVelY));
    setSelf32(C::kVelY, self32(C::kVelY) + self32(C::kAccelY));
    const s16 floor = static_cast<s16>(self16(C::kFloorY));
    if (static_cast<s16>(self16(C::kY)) > floor)
        return;
    setSelf32(C::kPosY, static_cast<u32>(static_cast<u16>(floor)) << 16);
    startCompanionAnimation(0x3C);
    nextSubState();
}
void lieDown() {
    if (self8(C::kAnimationEnded) == 0)
        return;
    // Moves the owner's own sub-state on when the landing animation ends. Going to stayDown in the
    // same call keeps this from happening twice.
    write8(gCpu.A4 + PF::kSubState, read8(gCpu.A4 + PF::kSubState) + 2);
    nextSubState();
}
void stayDown() {}
constexpr Routine kPartnerSteps[] = {&ride, &fallOff, &lieDown, &stayDown};
constexpr RoutineTable kPartnerStepTable{kPartnerSteps, "effect type 22 variant 12 sub-states"};
void runFallingPartner() {
    if (read8(gCpu.A4 + PF::kFrameWord) != 0)
        return advanceRoutine();
    kPartnerStepTable.jump(self8(C::kSubState));
    showStepped();
}

// Each variant's rows: set-up, run, advanceAndReleaseEffect, releaseEffectObject.
constexpr char kVariantName[] = "effect type 22 variant";

// The order is the numbering: variant v takes entry v / 2, so 10 takes entry 5, the pusher. An
// entry inserted between others would renumber those after it.
constexpr Routine kVariants[] = {
    &runEffectRows<kVariantName, &startAttachedPicture, &runAttachedPicture, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startRunner, &runRunner, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startShover, &runShover, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startPair, &runPair, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startCycle, &runCycle, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startPusher, &runPusher, &advanceAndReleaseEffect>,
    &runEffectRows<kVariantName, &startFallingPartner, &runFallingPartner, &advanceAndReleaseEffect>};
constexpr RoutineTable kVariantTable{kVariants, "effect type 22 variants"};

} // namespace companion
} // namespace

void runEffectType22() {
    using namespace companion;
    loadEffectOwner();
    // The object lasts only while its owner has the character slot named by the object's subtype.
    // runAttachedPicture has no end of its own and depends on this test.
    if (read8(gCpu.A4 + PlayerField::kCharacterSlot) != self8(CompanionField::kObjectSubtype))
        return advanceAndReleaseEffect();
    const u8 variant = self8(CompanionField::kVariant);
    kVariantTable.jump(variant);
    // With seven entries the valid variants are the even numbers from 0 to 12. The number was read
    // before the jump, so this test doesn't depend on what the routine left in the object.
    if (variant >= 2 * kVariantTable.count() || (variant & 1) != 0)
        releaseEffectObject(); // counted: no such variant
}

} // namespace board
