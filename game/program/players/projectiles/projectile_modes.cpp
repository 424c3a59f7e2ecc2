/*
 * Moves a projectile in flight and plays what follows a hit: a short pause, an absorbed blink, a
 * return straight or at an angle, or vanishing. The first four run in two steps picked by kStep, 0
 * to start and 2 to wait, with kStateTimer as their shared countdown. A wait ends by setting state
 * 2 to fly on or state 6 to be released. While objects are frozen, flight and these four only
 * draw, so their timers hold.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/effects/effects.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;

constexpr u8 kPauseFrames = 2;
constexpr u8 kAbsorbedFrames = 24;
constexpr u8 kSendBackFrames = 2;

// reflectFallSpeeds by strengthCode / 2: the rise of an object sent back at an angle.
constexpr s32 kReflectFallSpeeds[16] = {px(1.5), px(2.0), px(2.5), px(2.5), px(2.5), px(2.5),
                                        px(2.5), px(2.5), px(2.5), px(2.5), px(2.5), px(1.5),
                                        px(2.0), px(2.5), px(2.5), px(2.5)};

constexpr Routine kPauseRows[] = {&startPostHitPause, &resumeFlight};
constexpr RoutineTable kPauseSteps{kPauseRows, "runPostHitPause"};
constexpr Routine kAbsorbedRows[] = {&startAbsorbedBlink, &waitAbsorbedBlink};
constexpr RoutineTable kAbsorbedSteps{kAbsorbedRows, "runAbsorbed"};
constexpr Routine kStraightRows[] = {&startReflectStraight, &waitReflectStraight};
constexpr RoutineTable kStraightSteps{kStraightRows, "runReflectStraight"};
constexpr Routine kAngledRows[] = {&startReflectAngled, &waitReflectAngled};
constexpr RoutineTable kAngledSteps{kAngledRows, "runReflectAngled"};

// The step's countdown, one frame on; the value after the step.
s8 countDownStateTimer() {
    // The result is signed so that a wait can run past 0: from 2, a test for 0 passes on the
    // second call and a test for below 0 on the third, when the byte wraps to 255.
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    return static_cast<s8>(timer);
}

// Flying again and able to hit.
void flyAgain() {
    // decayProjectilePower also works only while kActive is 1.
    setSelf8(P::kActive, 1);
    setState(2);
}

void turnBack() {
    setSelf32(P::kVelX, 0u - self32(P::kVelX));
    // Acceleration turns with the speed; otherwise one that had sped the object up would now slow
    // it down.
    setSelf32(P::kAccelX, 0u - self32(P::kAccelX));
}

// An absorbed object blinks: shown only while its timer is 1, 4, 7, ... 25.
void displayIfBlinkShows() {
    // From 24 the object first shows at 22, then at every third count down to 1; 0 and the closing
    // 255 stay hidden.
    const u8 timer = self8(P::kStateTimer);
    if (timer <= 25 && timer % 3 == 1)
        displayProjectile();
}

} // namespace

namespace projectiles {

void beginSendBack() {
    setSelf8(P::kStep, 2);
    // Facing flips at once, while the speed is reversed only when the wait step ends.
    setSelf8(P::kFacing, self8(P::kFacing) ^ 1);
    const BoardAddress object = gCpu.A6;
    spawnEffect41Sub10();
    gCpu.A6 = object;
    setSelf8(P::kStateTimer, kSendBackFrames);
}

} // namespace projectiles

void flyStraight() {
    if (!objectsFrozen()) {
        moveByVelocity();
        stepProjectileAnimation();
        if (releasedWhenFar())
            return; // routine 6: released this frame
    }
    displayProjectile();
}

void runPostHitPause() {
    if (objectsFrozen())
        return displayProjectile();
    kPauseSteps.jump(self8(P::kStep));
}

void runAbsorbed() {
    if (objectsFrozen())
        return displayIfBlinkShows();
    kAbsorbedSteps.jump(self8(P::kStep));
}

void runReflectStraight() {
    if (objectsFrozen())
        return displayProjectile();
    kStraightSteps.jump(self8(P::kStep));
}

void runReflectAngled() {
    if (objectsFrozen())
        return displayProjectile();
    kAngledSteps.jump(self8(P::kStep));
}

void startPostHitPause() {
    setSelf8(P::kStep, 2);
    setSelf8(P::kStateTimer, kPauseFrames);
    stepProjectileAnimation();
    displayProjectile();
}

void resumeFlight() {
    // The animation is not stepped here, so the picture holds during the pause.
    if (countDownStateTimer() == 0)
        flyAgain();
    displayProjectile();
}

void startAbsorbedBlink() {
    setSelf8(P::kStep, 2);
    setSelf8(P::kStateTimer, kAbsorbedFrames);
    stepProjectileAnimation();
    displayIfBlinkShows();
}

void waitAbsorbedBlink() {
    // Ends on the 25th call, when 24 has counted down through 0 to -1.
    if (countDownStateTimer() < 0)
        setState(6);
    stepProjectileAnimation();
    displayIfBlinkShows();
}

void startReflectStraight() {
    beginSendBack();
    stepProjectileAnimation();
    displayProjectile();
}

void waitReflectStraight() {
    if (countDownStateTimer() == 0) {
        flyAgain();
        turnBack();
        setSelf32(P::kVelY, 0);
    }
    displayProjectile();
}

void startReflectAngled() {
    beginSendBack();
    // 0 to 127 is an animation to start; 128 and up reads as negative and keeps the current one
    // running.
    const s8 animation = static_cast<s8>(self8(P::kReflectAnimation));
    if (animation >= 0)
        startAnimation(static_cast<u8>(animation));
    else
        stepProjectileAnimation();
    displayProjectile();
}

void waitReflectAngled() {
    if (countDownStateTimer() < 0) {
        flyAgain();
        turnBack();
        setSelf32(P::kVelY, static_cast<u32>(pick(kReflectFallSpeeds, strengthIndex())));
    }
    displayProjectile();
}

void startVanish() {
    setSelf8(P::kSubState, 2);
    // The owner stops pointing at the object while it is still vanishing; the owner's count is not
    // changed here.
    if (hasOwner(gCpu.A6))
        write16(ownerOf(gCpu.A6) + F::kProjectileLink, 0);
    startAnimation(6);
    displayProjectile();
}

void waitVanishEnd() {
    // A hold frame stores 0xFF, which is negative as a signed byte.
    if (static_cast<s8>(self8(P::kAnimationEnded)) < 0)
        setState(6);
    else
        stepProjectileAnimation();
    displayProjectile();
}

} // namespace board
