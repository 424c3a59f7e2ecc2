// Type 75, the scene actors: character sprites that act out a short program in a scripted scene.
// The frame (start, run, the subtype table), the programs' shared steps and the programs of
// subtypes 0 to 15 and 67 to 77.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_actors_local.h"

#include <algorithm>

namespace board {

using namespace effects;

namespace effects::actor {

// Passes the number in D0, where startActorAnimation takes its argument, and puts the caller's D0
// back afterwards, so steps can call it without losing a register. The number is cut to a byte.
void anim(u32 number) {
    const u32 d0 = gCpu.D0;
    gCpu.D0 = number & 0xFF;
    startActorAnimation();
    gCpu.D0 = d0;
}

// The end mark is the sign bit of the byte, so values 0x80 to 0xFF count as ended and 0 to 0x7F as
// still playing.
bool actorAnimationEnded() {
    return static_cast<s8>(self8(Cast::kAnimationEnded)) < 0;
}

// Heights grow upwards, so the floor is reached once y is at or below it, equality included. A
// program that takes its own present height as the floor must therefore rise on its first move, or
// it lands at once.
bool landed() {
    return self16(Cast::kFloorY) >= self16(Cast::kY);
}

// One unsigned comparison covers both edges: x from -0x40 to 0x1C0 is on screen. At x = -0x41 the
// sum wraps to 0xFFFF and counts as outside, just as 0x1C1 does with 0x201.
bool offScreen() {
    return static_cast<u16>(self16(Cast::kX) + 0x40) > 0x200;
}

// Adds the whole 32-bit velocity, so fractions of a pixel build up between frames. Acceleration
// and y are left alone, unlike with castMove.
void walk() {
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + self32(Cast::kVelX));
}

// Must run before the first swingVertically and again whenever the velocity is replaced, since the
// limit is the negated velocity of that moment: 0x00010000 gives 0xFFFF0000.
void limitFromVelocityY() {
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
}

void flipFacing() {
    setSelf8(Cast::kFacing, self8(Cast::kFacing) ^ 1);
}

void negateVelocityX() {
    setSelf32(Cast::kVelX, 0u - self32(Cast::kVelX));
}

void actorIdle() {
    castStepLong();
}

// Until the cue the animation is not stepped, so the actor holds its frame. Flag 1 arms the x
// target; the walking step that follows waits for reachTargetX to clear it.
void actorWaitPhaseArmX() {
    if (!castPhaseReached(Cast::kCuePhase1))
        return;
    nextSubState();
    setSelf8(Cast::kTargetFlags, 1);
}

void actorWalkToTarget() {
    walkToTargetThen<64>();
}

// The position is tested after the move, and an actor that has left is released instead of having
// its animation stepped.
void actorWalkOff() {
    walk();
    if (offScreen())
        release();
    else
        castStepLong();
}

BoardAddress trailIndexWord(u32 trail) {
    return wramAddress(trail == 0 ? WorkRamGlobals::kActorTrail0Index : WorkRamGlobals::kActorTrail1Index);
}

// The object keeps the addresses of the shared index word and of the entries, not copies. Leader
// and follower must pick the same trail number to meet in the same ring.
void useTrail(u32 trail) {
    setSelf32(Cast::kTrailIndex, trailIndexWord(trail));
    setSelf32(Cast::kTrailEntries,
              wramAddress(trail == 0 ? WorkRamGlobals::kActorTrail0 : WorkRamGlobals::kActorTrail1));
}

namespace {

// An entry takes eight bytes: the frame pointer with the facing packed into bit 31, then x and y.
// The pointer's own top bit is masked off first, and showActorTrail undoes the packing.
void writePose(BoardAddress entry) {
    write32(entry, (self32(Cast::kFramePointer) & 0x7FFFFFFFu) | static_cast<u32>(self8(Cast::kFacing) & 1)
                                                                     << 31);
    write16(entry + 4, self16(Cast::kX));
    write16(entry + 6, self16(Cast::kY));
}

} // namespace

// Fills the whole ring with the present pose, so a follower that looks further back than the
// leader has yet recorded finds the starting pose and not old data.
void fillActorTrail() {
    for (u32 n = 0; n < kActorTrailLength; ++n)
        writePose(self32(Cast::kTrailEntries) + kActorTrailEntrySize * n);
}

// Moves the index on before writing, so between calls it points at the newest entry. It is a byte
// offset that wraps at 0x100: with eight-byte entries, 0xF8 is followed by 0.
void recordActorTrail() {
    const BoardAddress index = self32(Cast::kTrailIndex);
    write16(index, (read16(index) + kActorTrailEntrySize) & 0xFF);
    writePose(self32(Cast::kTrailEntries) + read16(index));
}

// Reads the pose recorded +0x7D frames ago and takes over its frame, facing and place, without
// stepping an animation of its own. With the index at 0x10 and a delay of 3, 0x10 - 0x18 wraps to
// 0xF8, the right entry across the ring's end.
void showActorTrail() {
    const u32 back = kActorTrailEntrySize * self8(Cast::kParameter7D);
    const BoardAddress entry =
        self32(Cast::kTrailEntries) + ((read16(self32(Cast::kTrailIndex)) - back) & 0xFF);
    const u32 pose = read32(entry);
    setSelf8(Cast::kFacing, pose >> 31);
    setSelf32(Cast::kFramePointer, pose & 0x7FFFFFFFu);
    setSelf16(Cast::kX, read16(entry + 4));
    setSelf16(Cast::kY, read16(entry + 6));
}

// Clears the other word of the 32-bit height too, so no leftover fraction carries into the next
// jump.
void landOnFloor() {
    setSelf16(Cast::kY, self16(Cast::kFloorY));
    setSelf16(Cast::kPosY, 0);
}

// Four steps starting at the caller's step `first`: fall, lie until the animation ends, bounce,
// then play on. With first = 4 these are steps 4, 6, 8 and 10, and the steps advance through
// waitThen. A step below `first` wraps to a large k and just plays the animation.
void thrownOff(u8 first) {
    const u8 k = static_cast<u8>(stepOf() - first);
    if (k == 0) {
        castMove();
        waitThen(landed(), [] { return landOnFloor(), anim(82), true; });
    } else if (k == 2) {
        waitThen(actorAnimationEnded(), [] { return setActorJumpVelocity(), anim(83), true; });
    } else if (k == 4) {
        castMove();
        waitThen(landed(), [] { return landOnFloor(), anim(84), true; });
    } else {
        castStepLong();
    }
}

u8 frameCue(BoardAddress object) {
    return read8(read32(object + Cast::kFramePointer) + 9);
}

// True on the call that takes the byte below zero, so a reload of n fires on call n + 1: 3 runs
// through 2, 1 and 0 and fires at -1. The caller has to reload it, otherwise the following calls
// stay true. Reloads above 0x80 fire on the first call.
bool countDown() {
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    return static_cast<s8>(self8(Cast::kCountdown)) < 0;
}

void move() {
    castMove();
}

// The values are 16.16 fixed point, negatives in two's complement: 0x00020000 is 2 pixels a frame,
// 0xFFFE0000 is -2.
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(Cast::kVelX, vx);
    setSelf32(Cast::kAccelX, ax);
    setSelf32(Cast::kVelY, vy);
    setSelf32(Cast::kAccelY, ay);
}

namespace {
// The spawners take the kind in D0 and the palette in D1; both registers are restored, so a step
// may go on using them.
void sparkWith(Routine spawner, u8 what) {
    const u32 d0 = gCpu.D0, d1 = gCpu.D1;
    gCpu.D0 = what;
    gCpu.D1 = self8(Cast::kParameter7E);
    spawner();
    gCpu.D0 = d0;
    gCpu.D1 = d1;
}
} // namespace

void sceneSpark(u8 row) {
    sparkWith(&spawnSceneSpark, row);
}

void attackSpark(u8 attack) {
    sparkWith(&spawnAttackSpark, attack);
}

// Emits one spark for each change to a non-zero cue, however many frames that cue is held. Zero is
// remembered as well, which lets the same cue fire again after a gap: 0, 5, 5, 0, 5 gives two
// sparks.
void emitAttackCueSpark() {
    constexpr u32 kLastCue = 0x59;
    const u8 cue = frameCue(gCpu.A6);
    if (cue == self8(kLastCue))
        return;
    setSelf8(kLastCue, cue);
    if (cue != 0)
        attackSpark(cue);
}

// Runs the current step, then `between`, then the display. `between` runs even when the step has
// just released the actor; the display does not, because it needs kRoutine to be 2, the running
// state of kStateTable. Steps may therefore return early and still be shown.
void runActorSteps(const RoutineTable& steps, Routine between) {
    if (castEndReached())
        return;
    steps.jump(stepOf());
    if (between != nullptr)
        between();
    if (self8(Cast::kRoutine) == 2)
        displayEffect();
}

} // namespace effects::actor

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_actors {
namespace {

using namespace effects::actor;
using D = SceneCastData;

// A palette takes 32 bytes here, and 127 * 32 = 0xFE0.
constexpr u32 kFlashColour = 0xFE0;           // palette 127's first word: the hit flash
constexpr u32 kFlashTimer = Cast::kStepTimer; // subtype 72: word: the flash's byte offset
constexpr u32 kKeptLayer3Y = 0x62;            // subtype 72: word: layer 3's scroll y at its start
constexpr u32 kKnockDownPalette = Cast::kParameter7D;
constexpr u32 kSparkPalette = Cast::kParameter7E;
constexpr u32 kBlinkBase = 0x38;    // subtype 75: byte: 0 or 1, added to the kept palette
constexpr u32 kKeptPalette = 0x39;  // subtype 75: byte
constexpr u32 kShownOverlay = 0x3C; // subtype 75: byte: the overlay animation shown
constexpr u32 kLeaderSignal = 0x5B; // subtype 69: byte
// Offset within the partner's frame record, read as a signed overlay number: zero or less means no
// overlay on that frame.
constexpr u32 kOverlayFrameByte = 0x12;
constexpr u8 kSparkRow = 13;

void display() {
    displayEffect();
}

// ---- Own handlers.
void playsItsAnimation() { // 0
    castStepLong();
    display();
}
// Run through ownProgram, so returning before the cue also skips the display and the actor stays
// invisible. leavesAtCue has the same wait but is shown by its wrapper.
void showsUpAtCue() { // 2
    if (stepOf() == 0) {
        if (!castPhaseReached(Cast::kCuePhase1))
            return;
        nextSubState();
    }
    castStepLong();
    display();
}
void floats() { // 3
    if (stepOf() == 0) {
        nextSubState();
        limitFromVelocityY();
    }
    swingVertically();
    castStepLong();
    display();
}
// The pose is published after the animation step, so that it matches the frame displayed just
// below.
void hostsCompanions() { // 77
    castStepLong();
    publishActorPose();
    display();
}

// ---- Programs with display: the step, then shown.
void leavesAtCue() { // 1
    if (stepOf() == 0) {
        if (!castPhaseReached(Cast::kCuePhase1))
            return;
        nextSubState();
    }
    castMove();
    castStepLong();
}
// After turning, a facing of 1 keeps the record's velocity and a facing of 0 negates it, so the
// record has to give the speed for facing 1.
void leavesLayerTwo() { // 6
    if (stepOf() == 0) {
        waitThen(castPhaseReached(Cast::kCuePhase1), [] {
            flipFacing();
            if (self8(Cast::kFacing) == 0)
                negateVelocityX();
            return anim(self8(Cast::kParameter7E)), true;
        });
        return;
    }
    castMove();
    // x is a layer position here, so the scroll is taken off before the usual edge test. With the
    // layer at 0x100, x = 0x2C0 gives 0x200 and stays, while 0x2C1 is gone.
    const u16 screenX = static_cast<u16>(self16(Cast::kX) + 0x40 - wordAt(WorkRamGlobals::kMiddleLayerX));
    if (screenX > 0x200)
        release();
    else
        castStepLong();
}
// ---- Programs with display, as tables of their steps (the handler shows them).
void retargetAtCue2() { // 5: to the second target
    waitThen(atCue2(), [] {
        setSelf16(Cast::kTargetX, self16(Cast::kTargetY));
        setSelf8(Cast::kTargetFlags, 1);
        return anim(65), true;
    });
}
constexpr Routine k5Rows[] = {&actorWaitPhaseArmX, &actorWalkToTarget, &retargetAtCue2, &actorWalkToTarget,
                              &actorIdle};
constexpr RoutineTable k5{k5Rows, "actor program 5"};

void limitAfterTheAnimation() { // 7
    waitThen(actorAnimationEnded(), [] { return limitFromVelocityY(), false; });
}
void swingUntilCue2() {
    swingVertically();
    animAtCue<Cast::kCuePhase2, 67>();
}
void untilTheAnimationEnds() {
    waitThen(actorAnimationEnded(), [] { return false; });
}
// Only the place is overwritten. The velocity and swing limit set up earlier still serve swingOn,
// the next step.
void placedAtCue3() {
    heldWait(atCue3(), [] {
        setSelf16(Cast::kX, self16(Cast::kTargetX));
        setSelf16(Cast::kY, self16(Cast::kTargetY));
        setSelf8(Cast::kDisplayPriority, 4);
        anim(66);
    });
}
void swingOn() {
    swingVertically();
    castStepLong();
}
constexpr Routine k7Rows[] = {&waitMovePhase,         &limitAfterTheAnimation, &swingUntilCue2,
                              &untilTheAnimationEnds, &placedAtCue3,           &swingOn};
constexpr RoutineTable k7{k7Rows, "actor program 7"};

// The height at take-off becomes the floor that vanishOnLanding tests, so the record's velocity
// must lift the actor on the very first move.
void takeOffAfterTheAnimation() { // 8
    waitThen(actorAnimationEnded(), [] {
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        return anim(67), true;
    });
}
void vanishOnLanding() {
    castMove();
    if (selfS16(Cast::kY) <= static_cast<s16>(self16(Cast::kFloorY)))
        release();
    else
        castStepLong();
}
constexpr Routine k8Rows[] = {&animAtCue<Cast::kCuePhase1, 66>, &takeOffAfterTheAnimation, &vanishOnLanding};
constexpr RoutineTable k8{k8Rows, "actor program 8"};

constexpr Routine k9Rows[] = {&actorWaitPhaseArmX, &actorWalkToTarget, &animAtCue<Cast::kCuePhase2, 68>,
                              &actorIdle};
constexpr RoutineTable k9{k9Rows, "actor program 9"};

void startFloating() { // 11
    nextSubState();
    limitFromVelocityY();
    castStepLong();
}
// The target words are not a place here but the velocity and acceleration of the departure, in
// 1/256 pixel. Signed 0xFE00 is -512, and times 256 that is 0xFFFE0000, or -2 pixels a frame.
void floatUntilCue1() {
    swingVertically();
    waitThen(atCue1(), [] {
        setSelf32(Cast::kVelY, static_cast<u32>(static_cast<s32>(selfS16(Cast::kTargetX)) * 256));
        setSelf32(Cast::kAccelY, static_cast<u32>(static_cast<s32>(selfS16(Cast::kTargetY)) * 256));
        return false;
    });
}
void fallAway() {
    castMove();
    // The actor goes only at height 0x100 or above, that is, past the top. The comparison is
    // signed, so a height below zero does not count as high.
    if (selfS16(Cast::kY) >= 0x100)
        release();
    else
        castStepLong();
}
constexpr Routine k11Rows[] = {&startFloating, &floatUntilCue1, &fallAway};
constexpr RoutineTable k11{k11Rows, "actor program 11"};

void armYAtCue1() { // 12
    heldWait(atCue1(), [] { setSelf8(Cast::kTargetFlags, 2); });
}
// Adds only the y velocity, because the x velocity and acceleration hold the values of the later
// swing and must not move the actor yet.
void riseToItsHeight() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        // The x pair is copied before it is cleared, and the limit is taken last so that it comes
        // from the new velocity.
        setSelf32(Cast::kVelY, self32(Cast::kVelX));
        setSelf32(Cast::kAccelY, self32(Cast::kAccelX));
        setSelf32(Cast::kVelX, 0);
        setSelf32(Cast::kAccelX, 0);
        return limitFromVelocityY(), false;
    });
}
constexpr Routine k12Rows[] = {&armYAtCue1, &riseToItsHeight, &swingOn};
constexpr RoutineTable k12{k12Rows, "actor program 12"};

void turnBackAtCue2() { // 13
    waitThen(atCue2(), [] {
        flipFacing();
        negateVelocityX();
        return anim(65), true;
    });
}
constexpr Routine k13Rows[] = {&actorWaitPhaseArmX, &actorWalkToTarget, &turnBackAtCue2, &actorWalkOff};
constexpr RoutineTable k13{k13Rows, "actor program 13"};

// Both ways out lead to step 6 with animation 67. If the animation ends without a cue, this step
// starts 67 itself and skips a row; if a cue comes, it emits one spark and leaves the end to
// animAtEnd<67>. Moving on at the cue is what keeps a held frame from sparking again.
void strike() { // 14
    if (actorAnimationEnded()) {
        goTo(6);
        anim(67);
        return;
    }
    if (frameCue(gCpu.A6) != 0) {
        nextSubState();
        sceneSpark(kSparkRow);
    }
    castStepLong();
}
void armXAtCue2() {
    waitThen(atCue2(), [] { return setSelf8(Cast::kTargetFlags, 1), false; });
}
constexpr Routine k14Rows[] = {&waitMovePhase,        &strike,
                               &animAtEnd<67>,        &armXAtCue2,
                               &walkToTargetThen<66>, &animAtCue<Cast::kCuePhase3, 67>,
                               &actorWalkOff};
constexpr RoutineTable k14{k14Rows, "actor program 14"};

template <const RoutineTable& steps> void program() {
    runActorSteps(steps);
}
// For actors that others attach to: the pose goes out after the step and before the display, even
// in the frame of release.
template <const RoutineTable& steps> void posingProgram() {
    runActorSteps(steps, &publishActorPose);
}

// The countdown runs through all four steps: each pause ends +0x7E + 1 frames after its reload.
void loopsTwoAnimations() { // 67
    if (stepOf() == 0) {
        nextSubState();
        setSelf8(Cast::kCountdown, self8(Cast::kParameter7E));
        // start() has just set the coordinate frame to 0 before calling the program, so the choice
        // is made here and holds from the first frame.
        setSelf8(Cast::kCoordinateFrame, 8);
    }
    switch (stepOf()) {
    case 2:
    case 6:
        if (countDown()) {
            const u32 next = stepOf() == 2 ? Cast::kCuePhase2 : Cast::kCuePhase3;
            nextSubState();
            setSelf8(Cast::kCountdown, self8(Cast::kParameter7E));
            anim(self8(next));
        } else {
            castStepLong();
        }
        break;
    case 4:
        // The result is ignored on purpose of the shared count: only the time spent matters. If
        // the animation outlasts the count the byte is already negative, and the next pause ends
        // on its first test.
        countDown();
        waitThen(actorAnimationEnded(), [] { return anim(self8(Cast::kParameter7D)), true; });
        break;
    default:
        countDown();
        if (actorAnimationEnded()) {
            setSelf8(Cast::kSubState, 2);
            anim(self8(Cast::kParameter7D));
        } else {
            castStepLong();
        }
        break;
    }
}
// recordActorTrail follows this step in the same frame, also while the actor still waits, so the
// ring keeps filling for the follower. The index is set to 0 and the ring filled before that first
// record.
void leadsWithStops() { // 69
    if (stepOf() == 0) {
        nextSubState();
        useTrail(0);
        write16(self32(Cast::kTrailIndex), 0);
        fillActorTrail();
    }
    switch (stepOf()) {
    case 2:
        waitThen(castPhaseReached(Cast::kCuePhase1), [] {
            setSelf8(kLeaderSignal, 0);
            return anim(65), true;
        });
        break;
    case 4: {
        castStepLong();
        // Read after the animation step, so the tag belongs to the frame now showing.
        const u8 tag = self8(Cast::kFrameWord + 1);
        if ((tag & 2) != 0) {
            // The bit is cleared in the actor's own copy once used. If it stayed set, the timer
            // would be put back to 4 in each frame and the animation would stick there.
            setSelf8(Cast::kFrameWord + 1, tag & ~2u);
            setSelf8(Cast::kFrameTimer, 4);
        }
        // Tag bit 2 moves x by nothing here (the like step of subtype 29 moves it by +0x34).
        if ((tag & 8) != 0)
            nextSubState();
        break;
    }
    default:
        walk();
        break;
    }
}
// The twin of subtype 69 on trail 1. Its last step only walks and has no screen test, so the end
// comes from castEndReached in the wrapper.
void leadsWalking() { // 71
    if (stepOf() == 0) {
        nextSubState();
        useTrail(1);
        write16(self32(Cast::kTrailIndex), 0);
        fillActorTrail();
    }
    if (stepOf() == 2)
        waitThen(castPhaseReached(Cast::kCuePhase1), [] { return anim(64), true; });
    else
        walk();
}
// The swing begins in the frame after the cue, with the limit taken from the velocity as in
// limitFromVelocityY.
void swaysSideways() { // 74
    if (stepOf() == 0) {
        waitThen(castPhaseReached(Cast::kCuePhase1), [] {
            setSelf32(Cast::kSwingLimitX, 0u - self32(Cast::kVelX));
            return anim(71), true;
        });
        return;
    }
    swingHorizontally();
}
void idlesOnLayerTwo() { // 76
    if (stepOf() == 0) {
        nextSubState();
        setSelf8(Cast::kCoordinateFrame, 8);
    }
    castStepLong();
}

// ---- Programs whose steps display.
void blinksOut() { // 10
    if (stepOf() == 0) {
        waitThen(castPhaseReached(Cast::kCuePhase1), [] { return setSelf16(Cast::kStepTimer, 0x28), false; });
        display();
        return;
    }
    setSelf16(Cast::kStepTimer, self16(Cast::kStepTimer) - 1u);
    if (selfS16(Cast::kStepTimer) < 0) {
        release();
        return;
    }
    setSelf8(Cast::kOnScreen, self8(Cast::kOnScreen) ^ 1);
    if (self8(Cast::kOnScreen) == 0)
        return;
    castStepLong();
    display();
}
// The second cue byte is a delay here, not a cue: the first jump starts that many frames plus one
// after step 2 begins.
void jumpsTwiceAndBlinksOut() { // 15
    switch (stepOf()) {
    case 0:
        waitThen(castPhaseReached(Cast::kCuePhase1),
                 [] { return setSelf8(Cast::kCountdown, self8(Cast::kCuePhase2)), false; });
        break;
    case 2:
        if (countDown()) {
            nextSubState();
            setSelf16(Cast::kFloorY, self16(Cast::kY));
            setSelf8(Cast::kFacing, 0);
            anim(66);
        } else {
            castStepLong();
        }
        break;
    case 4:
        castMove();
        // Both landings are measured against the height kept in step 2, so the two jumps end at
        // the same level.
        waitThen(landed(), [] { return setActorJumpVelocity(), anim(67), true; });
        break;
    case 6:
        castMove();
        waitThen(landed(), [] { return setSelf16(Cast::kStepTimer, 0x40), anim(68), true; });
        break;
    default:
        setSelf16(Cast::kStepTimer, self16(Cast::kStepTimer) - 1u);
        if (selfS16(Cast::kStepTimer) < 0) {
            release();
            return;
        }
        // Hides the odd counts. From 0x40 the timer runs 0x3F down to 0, which gives 32 visible
        // frames before it turns negative and the actor is released.
        if ((self16(Cast::kStepTimer) & 1) != 0)
            return;
        castStepLong();
        break;
    }
    display();
}
// Draws nothing itself and only spawns. The countdown byte is used as a counter from 0 to 3, so a
// spark comes in every fourth frame, one of two kinds by a random bit.
void emitsAttackSparks() { // 68
    if (stepOf() == 0) {
        nextSubState();
        setSelf16(Cast::kStepTimer, 0);
    }
    setSelf8(Cast::kCountdown, (self8(Cast::kCountdown) + 1u) & 3);
    if (self8(Cast::kCountdown) != 0)
        return;
    const u32 d0 = gCpu.D0, d1 = gCpu.D1;
    gCpu.D0 = (castRandom() & 1) != 0 ? 0x69 : 0x6A;
    gCpu.D1 = self8(kSparkPalette);
    spawnAttackSpark();
    gCpu.D0 = d0;
    gCpu.D1 = d1;
}
// Stays invisible until the trail is old enough: +0x7D is both the wait after the cue and the
// distance showActorTrail looks back. It only reads the ring; the leader moves the index.
void followsItsLeader() { // 70
    switch (stepOf()) {
    case 0:
        if (castPhaseReached(Cast::kCuePhase1)) {
            nextSubState();
            setSelf8(Cast::kCountdown, self8(Cast::kParameter7D));
            useTrail(self8(Cast::kParameter7E) != 0 ? 1 : 0);
        }
        break;
    case 2:
        if (countDown()) {
            nextSubState();
            showActorTrail();
            display();
        }
        break;
    default:
        showActorTrail();
        display();
        break;
    }
}
void setFlash(u16 colour) {
    write16(castPaletteBuffer() + kFlashColour, colour);
}
void showHit() {
    setFlash(0xFFFF);
    setSelf8(Cast::kOnScreen, 1);
    display();
}
// Acts on the signed tag of the current frame: negative knocks the actor down, positive shows it
// and may start a flash, and zero hides it.
void hitReaction() {
    const s8 tag = static_cast<s8>(self8(Cast::kFrameWord + 1));
    if (tag < 0) {
        setSelf8(Cast::kSubState, 10);
        setFlash(0xFFFF);
        // Layer 3 goes back to where it stood when the actor started.
        setWordAt(WorkRamGlobals::kLayer3Y, self16(kKeptLayer3Y));
        setSelf8(Cast::kPaletteNumber, self8(kKnockDownPalette));
        // Clearing the signal is what makes ridesItsPartner let go and be thrown off.
        setSelf8(Cast::kPartnerSignal, 0);
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        display();
        return;
    }
    if (tag > 0 && self8(Cast::kFrameWord) != 0) {
        // Marks the hit as used, so a frame held for several ticks gives one spark and one restart
        // of the flash.
        setSelf8(Cast::kFrameWord, 0);
        setSelf16(kFlashTimer, 10);
        const u32 d0 = gCpu.D0, d1 = gCpu.D1;
        gCpu.D0 = 0x66;
        gCpu.D1 = self8(kSparkPalette);
        spawnAttackSpark();
        gCpu.D0 = d0;
        gCpu.D1 = d1;
    }
    if (self16(kFlashTimer) != 0)
        setSelf16(kFlashTimer, self16(kFlashTimer) - 2u);
    // The timer is an even byte offset into a table of words. A hit sets 10 and the subtraction
    // above follows at once, so the colours come from offsets 8, 6, 4, 2 and 0, and then 0 stays.
    // The mask keeps the offset even and below 0x10.
    setFlash(read16(sceneCastData(D::kHitFlashColours) + (self16(kFlashTimer) & 0x0E)));
    // The rider copies this byte from its partner, so both vanish together on a zero tag.
    setSelf8(Cast::kOnScreen, static_cast<u8>(tag));
    if (tag != 0)
        display();
}
// Knock-down can start only from steps 0, 2 and 6, the ones that call hitReaction. Steps 4 and 8
// hold a still frame; 10 to 14 are the fall, the landing and the rest.
void takesHits() { // 72
    switch (stepOf()) {
    case 0:
        // Has to come before hitReaction: a knock-down there writes step 10 outright, and
        // advancing afterwards would skip the fall.
        nextSubState();
        setSelf16(kFlashTimer, 10);
        setSelf8(Cast::kOnScreen, 0);
        setSelf8(Cast::kPartnerSignal, 0xFF);
        // Kept before hitReaction runs, since that may already write this value back to the layer.
        setSelf16(kKeptLayer3Y, wordAt(WorkRamGlobals::kLayer3Y));
        hitReaction();
        break;
    case 2:
    case 6:
        if (castPhaseReached(stepOf() == 2 ? Cast::kCuePhase1 : Cast::kCuePhase3)) {
            nextSubState();
            showHit();
        } else {
            castStepLong();
            hitReaction();
        }
        break;
    case 4:
        if (castPhaseReached(Cast::kCuePhase2))
            nextSubState();
        display();
        break;
    case 8:
        display();
        break;
    case 10:
        castMove();
        waitThen(landed(), [] { return setSelf16(Cast::kY, self16(Cast::kFloorY)), anim(70), true; });
        display();
        break;
    case 12:
        if (actorAnimationEnded()) {
            nextSubState();
            anim(64);
            return;
        }
        castStepLong();
        display();
        break;
    default:
        castStepLong();
        display();
        break;
    }
}
void ridesItsPartner() { // 73
    if (stepOf() == 0) {
        nextSubState();
        setSelf32(Cast::kAttachmentTable, sceneCastData(D::kAttachmentTableA));
        setSelf32(Cast::kFrameBase, sceneCastData(D::kAttachmentFramesA));
    }
    // The step is read again here, so the actor attaches in its first frame too.
    switch (stepOf()) {
    case 2: {
        const BoardAddress partner = ownerOf(gCpu.A6);
        if (read8(partner + Cast::kPartnerSignal) != 0) {
            attachToOwnerPose();
            setSelf8(Cast::kOnScreen, read8(partner + Cast::kOnScreen));
            if (self8(Cast::kOnScreen) != 0)
                display();
            return;
        }
        nextSubState();
        setSelf8(Cast::kOnScreen, 1);
        setSelf8(Cast::kPaletteNumber, self8(kSparkPalette));
        // Once the signal drops, the actor leaves by its own motion: 2 pixels a frame in x and 8.5
        // upwards, losing 0.1875 a frame, so it climbs for about 45 frames. The floor is the
        // height it was riding at, and the next step is 4, the one thrownOff is told to count
        // from.
        setSelf32(Cast::kVelX, 0x00020000u);
        setSelf32(Cast::kAccelX, 0);
        setSelf32(Cast::kVelY, 0x00088000u);
        setSelf32(Cast::kAccelY, 0xFFFFD000u);
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        anim(81);
        break;
    }
    default:
        thrownOff(4);
        break;
    }
    display();
}
// Follows the partner's place and facing, and shows the small animation that the partner's current
// frame asks for. Frames without one return before the display, which hides the overlay but keeps
// its number and count.
void overlaysItsPartner() { // 75
    const BoardAddress partner = ownerOf(gCpu.A6);
    if (stepOf() == 0) {
        nextSubState();
        return;
    }
    if (stepOf() == 2) {
        // The partner's palette is taken once, in the second frame of the program; a later change
        // of it is not followed.
        setSelf16(Cast::kPaletteMode, read16(partner + Cast::kPaletteMode));
        setSelf8(kKeptPalette, read8(partner + Cast::kPaletteNumber));
        setSelf8(kBlinkBase, 0);
        nextSubState();
    }
    const s8 overlay = static_cast<s8>(read8(read32(partner + Cast::kFramePointer) + kOverlayFrameByte));
    if (overlay <= 0)
        return;
    setSelf16(Cast::kX, read16(partner + Cast::kX));
    setSelf16(Cast::kY, read16(partner + Cast::kY));
    setSelf8(Cast::kFacing, read8(partner + Cast::kFacing));
    if (static_cast<u8>(overlay) != self8(kShownOverlay)) {
        setSelf8(Cast::kCountdown, 3);
        setSelf8(Cast::kPaletteNumber, self8(kKeptPalette));
        setSelf8(kBlinkBase, 0);
        // Keeps the number as asked for, before the clamp below. Storing the clamped one would
        // make a number past the table differ in each frame and restart the animation forever.
        setSelf8(kShownOverlay, static_cast<u8>(overlay));
        castStartAnimation(sceneCastData(D::kEffect57AnimationsB),
                           std::min<u32>(static_cast<u8>(overlay), kSceneCastSmallAnimationCount - 1));
    }
    // Reloaded with 3, this fires on every fourth shown frame and swaps between the kept palette
    // and the one after it.
    if (countDown()) {
        setSelf8(Cast::kCountdown, 3);
        setSelf8(kBlinkBase, self8(kBlinkBase) ^ 1);
        setSelf8(Cast::kPaletteNumber, self8(kKeptPalette) + self8(kBlinkBase));
    }
    display();
}

// A handler: the end test, then its program; `Shown` ones are displayed after the step, with
// `between` run between the two.
void nothingBetween() {}
template <Routine program, Routine between = &nothingBetween> void shownProgram() {
    if (castEndReached())
        return;
    program();
    between();
    if (self8(Cast::kRoutine) == 2)
        display();
}
// For programs that decide for themselves whether to display, such as those that blink, hide or
// only spawn.
template <Routine program> void ownProgram() {
    if (castEndReached())
        return;
    program();
}

} // namespace
} // namespace scene_actors

namespace scene_actors {
namespace {

using namespace effects::actor;

// The position in this list is the subtype, so the order must not change. The bound is fixed: a
// row left out shifts the later ones and leaves a null routine at the end instead of failing to
// compile.
constexpr Routine kProgramRows[kActorSubtypeCount] = {
    &ownProgram<&playsItsAnimation>,      // 0
    &shownProgram<&leavesAtCue>,          // 1
    &ownProgram<&showsUpAtCue>,           // 2
    &ownProgram<&floats>,                 // 3
    &actorProgram16,                      // 4: subtype 16's program
    &program<k5>,                         // 5
    &shownProgram<&leavesLayerTwo>,       // 6
    &program<k7>,                         // 7
    &posingProgram<k8>,                   // 8
    &posingProgram<k9>,                   // 9
    &ownProgram<&blinksOut>,              // 10
    &program<k11>,                        // 11
    &program<k12>,                        // 12
    &program<k13>,                        // 13
    &program<k14>,                        // 14
    &ownProgram<&jumpsTwiceAndBlinksOut>, // 15
    &actorProgram16,
    &actorProgram17,
    &actorProgram18,
    &actorProgram19,
    &actorProgram20,
    &actorProgram21,
    &actorProgram22,
    &actorProgram23,
    &actorProgram24,
    &actorProgram25,
    &actorProgram26,
    &actorProgram27,
    &actorProgram28,
    &actorProgram29,
    &actorProgram30,
    &actorProgram31,
    &actorProgram32,
    &actorProgram33,
    &actorProgram34,
    &actorProgram35,
    &actorProgram36,
    &actorProgram37,
    &actorProgram38,
    &actorProgram39,
    &actorProgram40,
    &actorProgram41,
    &actorProgram42,
    &actorProgram43,
    &actorProgram44,
    &actorProgram45,
    &actorProgram46,
    &actorProgram47,
    &actorProgram48,
    &actorProgram49,
    &actorProgram50,
    &actorProgram51,
    &actorProgram52,
    &actorProgram53,
    &actorProgram54,
    &actorProgram55,
    &actorProgram56,
    &actorProgram57,
    &actorProgram58,
    &actorProgram59,
    &actorProgram60,
    &actorProgram61,
    &actorProgram62,
    &actorProgram63,
    &actorProgram64,
    &actorProgram65,
    &actorProgram66,
    &shownProgram<&loopsTwoAnimations>,                // 67
    &ownProgram<&emitsAttackSparks>,                   // 68
    &shownProgram<&leadsWithStops, &recordActorTrail>, // 69
    &ownProgram<&followsItsLeader>,                    // 70
    &shownProgram<&leadsWalking, &recordActorTrail>,   // 71
    &ownProgram<&takesHits>,                           // 72
    &ownProgram<&ridesItsPartner>,                     // 73
    &shownProgram<&swaysSideways>,                     // 74
    &ownProgram<&overlaysItsPartner>,                  // 75
    &shownProgram<&idlesOnLayerTwo>,                   // 76
    &ownProgram<&hostsCompanions>,                     // 77
};
constexpr RoutineTable kProgramTable{kProgramRows, "effect type 75 subtypes"};

void start() {
    if (!castStartReached())
        return;
    // The coordinate frame and the velocities are set before the program is called, because first
    // steps override the one and derive swing limits from the other.
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    loadRecordVelocities();
    const u8 look = self8(Cast::kSecondParameter);
    if (look == 0) {
        // The mask works as a remainder only while the slot count is a power of two; it keeps the
        // slot within the table.
        const u32 slot = self8(Cast::kActorSlot) & (kCharacterSlotCount - 1);
        setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(slot));
        anim(self8(Cast::kFirstParameter));
    } else {
        // A non-zero look goes to copyPlayerLook in D0; this branch starts no animation itself.
        const u32 d0 = gCpu.D0;
        gCpu.D0 = look;
        copyPlayerLook();
        gCpu.D0 = d0;
    }
    // Table offsets go up by 2 per row, hence the doubling. The program's first step runs in the
    // same frame as the start.
    kProgramTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    kProgramTable.jump(2 * self8(Cast::kObjectSubtype));
}

// kRoutine picks the row in steps of 2: 0 starts, 2 runs, and both 4 and 6 free the object. The
// display tests for kRoutine == 2 rely on this order.
constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 75 states"};

} // namespace
} // namespace scene_actors

void runEffectType75() {
    scene_actors::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
