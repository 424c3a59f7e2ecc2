/*
 * Spawns projectiles, admits the pair-button move and runs the throw, catch and dive steps that
 * several slots share. The routines work on the player in A6, and most of the steps decide by the
 * signed frame cue, the floor or the fall whether to move on. Some steps advance the phase byte
 * through advancePhase, others the separate step byte +0x84 through advanceStep, so the two kinds
 * are not interchangeable in a table. Where a held opponent is placed, that comes last, after any
 * animation step of the same call.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board::chars2 {

using F = PlayerField;

bool spawnProjectile(u16 typeWord, u8 strengthCode, u8 collisionClass, u8 enhanced, bool linked) {
    using P = ProjectileField;
    const BoardAddress player = gCpu.A6;
    // The object is taken before anything is written, so a failure leaves the player's link and
    // count as they were; A4 then names no projectile.
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kActive, read8(shot + P::kActive) + 1);
    write16(shot + P::kObjectType, typeWord);
    write8(shot + P::kAttackerSlot, self8(F::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(F::kPlayerSide));
    write8(shot + P::kStrengthCode, strengthCode);
    write8(shot + P::kGaugeAttack, self8(F::kGaugeAttack));
    write8(shot + P::kCollisionClass, collisionClass);
    write8(shot + P::kEnhancedFlag, enhanced);
    write8(shot + P::kCoordinateFrame, self8(F::kCoordinateFrame));
    write8(shot + P::kFacing, self8(F::kFacing));
    write16(shot + P::kPaletteMode, self16(F::kPaletteMode));
    write16(shot + P::kRowIndex, self16(F::kRowIndex));
    write16(shot + P::kX, self16(F::kX));
    write16(shot + P::kY, self16(F::kY));
    write16(shot + P::kHitsLeft, 0);
    write16(shot + P::kOwner, wordFromAddress(player));
    // The link holds just the latest linked projectile, since a second spawn overwrites it, while
    // the count goes up with each one.
    if (linked) {
        setSelf16(F::kProjectileLink, wordFromAddress(shot));
        setSelf8(F::kProjectileCount, self8(F::kProjectileCount) + 1);
    }
    gCpu.A4 = shot;
    return true;
}

bool pairAllowed() {
    // A player on the ground passes whatever the gauge mode is; one in the air passes only while
    // it is off.
    return self8(F::kAfterDizzy) == 0 && !(airborne() && self8(F::kGaugeModeActive) != 0);
}

void pairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // The answer is that of the last test run: on the ground a no from isPlayerState020A stands,
    // and the gauge level is not looked at.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}

} // namespace board::chars2

// The catch steps' own helpers.
namespace board::chars2::catch_steps {

namespace {

using F = PlayerField;

constexpr s16 kRaiseOnCue = 40;
constexpr s16 kFallingHeight = 16;
constexpr u32 kDiveLandingAnimation = 28;
constexpr u8 kTaggedByMove = 5;
constexpr u8 kThrowShake = 48;
constexpr s16 kStrikeHeight = 184, kStrikeSnapHeight = 132;
constexpr u8 kStrikeTag = 2;
constexpr s16 kEffect7X = 9, kEffect7Y = 76;
constexpr u32 kBounceAnimation = 73;
constexpr u8 kLeapTime = 16;
constexpr u8 kThrowHit92 = 92, kThrowHit93 = 93;

// Signed, because the steps tell three cases apart: 0xFF reads as -1 and takes the negative
// branch, 1 the positive one, 0 neither.
s8 cue() {
    return static_cast<s8>(self8(F::kFrameCue));
}
// Y grows upward, and a player exactly at the floor does not count as above it.
bool aboveFloor() {
    return static_cast<s16>(self16(F::kY)) > static_cast<s16>(self16(F::kFloorY));
}
bool falling() {
    return static_cast<s16>(self16(F::kVertSpeed)) < 0;
}
void airborneArc() {
    run(&moveForwardX);
    fallStep();
}
// The call moves the player whatever the answer is. The speed is read after the fall, so touching
// the floor while still rising is not a landing.
bool landedFalling() {
    return fallStep() && static_cast<s32>(self32(F::kVelY)) < 0;
}
void shakeAndHit(u8 attack) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kThrowShake);
    gCpu.D0 = attack;
    run(&applyHitWithSpark);
}
void advanceStep() {
    setSelf8(F::kMoveLong84, static_cast<u8>(self8(F::kMoveLong84) + 2));
}

} // namespace

} // namespace board::chars2::catch_steps

namespace board {

void stepRaiseOnCue() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    // A cue of either sign triggers the raise.
    if (cue() == 0)
        return;
    advancePhase();
    setSelf16(F::kY, static_cast<u16>(self16(F::kY) + kRaiseOnCue));
}

void testFallingAbove16() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // Strict on both sides: with the floor at 32, y 48 answers no and y 49 yes, provided the
    // vertical speed is below 0.
    answerTest(falling() &&
               static_cast<s16>(self16(F::kY)) > static_cast<s16>(self16(F::kFloorY)) + kFallingHeight);
}

void heldOpponentStep() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    // A cue of 0 counts as not negative, so a plain frame is enough to advance and gain the gauge.
    if (cue() >= 0) {
        advanceStep();
        gainGauge(7);
    }
    run(cue() < 0 ? &positionOpponentAndSetFrameB : &positionOpponentAndSetFrame);
}

void throwFallLandStep() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // Rising is tested as well as height, so an arc that starts on the floor is not taken for a
    // landing on its first call.
    if (!falling() || aboveFloor()) {
        airborneArc();
        // A frame with a cue is held through the fall; the landing branch releases it by setting
        // the timer to 1.
        if (cue() == 0)
            stepPlayerAnimation();
    } else {
        advanceStep();
        landOnFloor();
        // With 1 left on the timer the step below runs the current frame out, so the landing shows
        // a fresh frame at once.
        setSelf8(F::kFrameTimer, 1);
        stepPlayerAnimation();
    }
    run(&positionOpponentAndSetFrame);
}

void throwFallToState04() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // A cue frame gets two animation steps in one call, this forced one and the one at the end,
    // unless the player lands in between.
    if (cue() != 0) {
        setSelf8(F::kFrameTimer, 1);
        stepPlayerAnimation();
    }
    airborneArc();
    if (falling() && !aboveFloor())
        return enterPlayerState04();
    stepPlayerAnimation();
}

void throwFallLand28() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // The arc comes before the height test, and only the height is tested, so a start at floor
    // level with upward speed has already left the floor when it is checked.
    airborneArc();
    if (aboveFloor())
        return stepPlayerAnimation();
    advanceStep();
    landOnFloor();
    animationSet1(kDiveLandingAnimation);
}

void throwHoldPosition() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    if (cue() > 0) {
        advancePhase();
        // Uses the cue up. A following step that tests the cue before it animates, as
        // throwHitOnFrame5C does, would otherwise fire at once on the same frame.
        setSelf8(F::kFrameCue, 0);
    } else if (cue() < 0) {
        run(&positionOpponentAndSetFrameB);
    }
}

void throwHitOnFrame5C() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // This is the cue of the frame already on show; the animation step comes after the test, so
    // the hit falls one call after the cue frame appears.
    if (cue() != 0) {
        advancePhase();
        shakeAndHit(kThrowHit92);
    }
    stepPlayerAnimation();
    run(&positionOpponentAndSetFrame);
}

void throwFinalHit5D() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // There is no cue to wait for: the hit is made on the first call, and the advance keeps it
    // from being repeated on the next.
    advancePhase();
    shakeAndHit(kThrowHit93);
    run(&positionOpponentAndSetFrame);
}

void throwDropToFloor() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // The reverse of throwFallToState04: frames without a cue are cut to one call each, and a cue
    // frame is held until the landing.
    if (cue() == 0) {
        setSelf8(F::kFrameTimer, 1);
        stepPlayerAnimation();
    }
    // Only the x move is made here, because landedFalling runs the fall itself; airborneArc would
    // apply the fall twice.
    run(&moveForwardX);
    if (!landedFalling())
        return;
    advancePhase();
    landOnFloor();
    setSelf8(F::kFrameTimer, 1);
    stepPlayerAnimation();
}

void endAtAnimationEnd() {
    stepPlayerAnimation();
    if (animationEnded())
        enterPlayerState04();
}

void riseToHeightStrike() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    airborneArc();
    const s16 floor = static_cast<s16>(self16(F::kFloorY));
    // With the floor at 32 the climb goes on up to y 216; at 217 or more the strike starts and y
    // is set back to 164.
    if (static_cast<s16>(self16(F::kY)) <= floor + kStrikeHeight)
        return stepPlayerAnimation();
    advancePhase();
    setSelf8(F::kHitTestDelay, kStrikeTag);
    setSelf16(F::kY, static_cast<u16>(floor + kStrikeSnapHeight));
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes); // the move's gauge cost
    run(&addMatchScoreByStrength);
    // Strengths 0, 2 and 4 give animations 61, 65 and 69; airArcLandWithVoice uses the one after
    // each, 62, 66 and 70.
    animationSet1(strength() * 2u + 61u);
}

void stepSpawnEffect7At76() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    if (cue() >= 0)
        return;
    advancePhase();
    setSelf8(F::kExclusiveRun, self8(F::kForceStrong) == 0 ? 0xFF : 1);
    gCpu.D0 = static_cast<u16>(kEffect7X);
    gCpu.D1 = static_cast<u16>(kEffect7Y);
    run(&spawnEffect7ByStrength);
}

void airArcLandWithVoice() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    airborneArc();
    if (aboveFloor())
        return stepPlayerAnimation();
    advancePhase();
    landOnFloor();
    setSelf16(F::kPosX, 0); // the x fraction
    setSelf8(F::kCounterHittable, 0);
    faceOpponent();
    run(&requestVoice230);
    animationSet1(strength() * 2u + 62u);
}

void leapTowardOpponent() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    if (cue() == 0)
        return;
    advancePhase();
    setSelf8(F::kAirborne, 1);
    faceOpponent();
    // A sixteenth of the gap for each of the leap's 16 ticks: 160 apart gives a speed of 10.0. The
    // upward speed of 8.0, losing 0.5 a tick, reaches 0 after the same 16.
    const s32 gap = static_cast<s32>(read32(selfOpponent() + F::kPosX) - self32(F::kPosX)) >> 4;
    // Speeds are relative to the facing, and facing 0 looks toward smaller x. An opponent 160 to
    // the left gives a gap of -160 and so a speed of +10.0, which is why faceOpponent has to come
    // first.
    setSelf32(F::kVelX, static_cast<u32>(self8(F::kFacing) == 0 ? -gap : gap));
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kVelY, fixed(8.0));
    setSelf32(F::kAccelY, fixed(-0.5));
    setSelf8(F::kScriptTimer, kLeapTime);
}

void fallThenBounce73() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    fallStep();
    if (aboveFloor())
        return stepPlayerAnimation();
    advancePhase();
    // Y is set directly instead of through landOnFloor, as the player leaves the floor again with
    // the speeds below.
    setSelf16(F::kY, self16(F::kFloorY));
    // Negative means against the facing, so the bounce goes backward on either side.
    setSelf32(F::kVelX, fixed(-4.0));
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kVelY, fixed(8.0));
    setSelf32(F::kAccelY, fixed(-0.5));
    animationSet1(kBounceAnimation);
}

void stepThenState04TagOpponent() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    stepPlayerAnimation();
    if (!animationEnded())
        return;
    // The tag goes into the opponent's record, whereas riseToHeightStrike writes the same field in
    // the player's own.
    write8(selfOpponent() + F::kHitTestDelay, kTaggedByMove);
    enterPlayerState04();
}

void slot25AnimateToState04() {
    using namespace chars2;
    using namespace chars2::catch_steps;
    // The end is tested before the step, so the last frame stays for one more call;
    // stepThenState04TagOpponent leaves in the same call that reaches the end.
    if (animationEnded()) {
        write8(selfOpponent() + F::kHitTestDelay, kTaggedByMove);
        return enterPlayerState04();
    }
    run(&testOpponentState0CE);
    stepPlayerAnimation();
}

} // namespace board
