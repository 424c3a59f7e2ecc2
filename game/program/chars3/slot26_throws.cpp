/*
 * Runs slot 26's throws as small phase machines, picked by stance and then, standing or in the
 * air, by button group. A start row gains gauge, a test chooses between the throw and a miss that
 * plays out to neutral, and later rows wait for the animation's cues to bring the spark and the
 * impact. Phase values count by two, so phase 6 is a table's fourth row. The rows share the phase,
 * the frame cue and the timers in the player record, and a cue is cleared as it is handled so that
 * it acts once.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"

// The file's own steps: the two standing throws, the crouching hold with its repeated hits and
// the two air throws.
namespace board::slot26::throws {

namespace {

// Attack numbers, handed over in D0. A throw uses the same number for its test and its impact, so
// the two must be changed together.
constexpr u8 kThrowStand7000 = 0x25, kThrowStand0700 = 0x24, kCrouchHold = 0x26, kCrouchHit = 0x27,
             kCrouchRepeat = 0x28, kAirThrow7000 = 0x2B, kAirThrow0700 = 0x2A, kAirLanding = 0x36;
constexpr u8 kSpark33 = 0x33, kSpark35 = 0x35, kSpark5A = 0x5A, kSpark5B = 0x5B;
constexpr u16 kCrouchHoldFrames = 120;

// Not a mere question: it deals the hit and then returns that routine's answer, so call it once
// per hit.
bool knockedOutBy(u8 attack) {
    return askWithD0(&applyHitWithSpark, attack);
}
// The ground throws' test once the start-up ends: allowed, phase 6 and `animation`.
void testAtEnd(u8 attack, u32 animation) {
    if (!animationEnded())
        return step();
    // A refusal leads to phase 4, the row that plays animation 1 out to neutral. Phase 6 is the
    // impact row in both standing tables.
    if (!askWithD0(&testThrowAllowed, attack)) {
        setPhase(4);
        return animationSet1(1);
    }
    setPhase(6);
    setSelf8(S26::kMoveTimer, 3);
    animationSet1(animation);
}
// The jump's x velocity word turns the thrower: `positive` is the facing for a positive one.
void faceByJump(u8 positive) {
    // A zero word matches neither branch and leaves the facing alone. With positive = 1, a word
    // above zero gives facing 1 and one below gives 1 ^ 1 = 0.
    const s16 vx = static_cast<s16>(self16(S26::kVelX + 2));
    if (vx > 0)
        setSelf8(S26::kFacing, positive);
    else if (vx < 0)
        setSelf8(S26::kFacing, positive ^ 1);
}

// --- standing, group 0x7000 (the caller places the opponent) ---

void stand7000Test() {
    testAtEnd(kThrowStand7000, 0x1B);
}
void stand7000Impact() {
    if (animationEnded())
        return enterPlayerState04();
    // The cue is cleared before the effects, otherwise the next call would find it again and
    // repeat the impact.
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        withD0(&spawnHitSparkForAttack, kSpark33);
        withD0(&applyThrowImpact, kThrowStand7000);
        shake(30);
    }
    step();
}
constexpr Routine kStand7000Rows[] = {&slot26AdvanceAddGauge3StartAnimation0, &stand7000Test,
                                      &endAnimationToNeutral, &stand7000Impact};
constexpr RoutineTable kStand7000{kStand7000Rows, "slot 26 standing heavy throw"};

// --- standing, group 0x0700 ---

void stand0700Test() {
    testAtEnd(kThrowStand0700, 0x1C);
}
void stand0700Impact() {
    if (animationEnded())
        return enterPlayerState04();
    // Stepping comes first, so the opponent is placed against the frame now showing and not the
    // one just left.
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    // The sign must be read before the cue is cleared. A cue of 0xFF is -1 and gives only the
    // spark and the shake; a cue of 1 lands the impact. The spark branch returns without a step,
    // so the animation waits for that call.
    const bool spark = signedCue() < 0;
    setSelf8(S26::kFrameCue, 0);
    if (spark) {
        shake(30);
        return withD0(&spawnHitSparkForAttack, kSpark35);
    }
    withD0(&applyThrowImpact, kThrowStand0700);
    step();
}
constexpr Routine kStand0700Rows[] = {&advanceAddGaugeStartAnimation0, &stand0700Test, &endAnimationToNeutral,
                                      &stand0700Impact};
constexpr RoutineTable kStand0700{kStand0700Rows, "slot 26 standing light throw"};

// --- the crouching hold (the caller places the opponent) ---

void crouchTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, kCrouchHold)) {
        setPhase(4);
        return animationSet1(1);
    }
    // Same test as the standing throws, but success also loads the hold's 120 frames and clears
    // the hit count, so nothing carries over from an earlier hold.
    setPhase(6);
    setSelf16(S26::kHoldTimer, kCrouchHoldFrames);
    setSelf16(S26::kHitCount, 0);
    animationSet1(0x16);
}
void holdOn() {
    run(&advanceByInputOrChance);
    run(&testCpuThrowEscape);
    step();
}
// Phase 4 is set without starting another animation, so the one already running plays out before
// the return to neutral.
void releaseWithImpact() {
    setPhase(4);
    withD0(&applyThrowImpact, kCrouchHold);
    step();
}
// The first hit ends the hold unless it did not knock out an opponent already down.
void crouchFirstHit() {
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        // Phase 8 is set before the hit's outcome is known. If the hold ends here,
        // releaseWithImpact overwrites it with 4; otherwise crouchRepeat runs from the next call.
        setPhase(8);
        const bool knockedOut = knockedOutBy(kCrouchHit);
        if (knockedOut || read8(selfOpponent() + S26::kKnockedOut) == 0)
            return releaseWithImpact();
    }
    holdOn();
}
void crouchRepeat() {
    // Both conditions are needed: a timer that reaches 0 in mid-animation does not cut the
    // animation short, and an animation that ends early does not end the hold.
    if (animationEnded() && self16(S26::kHoldTimer) == 0) {
        setPhase(0x0A);
        return animationSet1(0x17);
    }
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        if (knockedOutBy(kCrouchRepeat))
            return releaseWithImpact();
    }
    holdOn();
}
void crouchFinish() {
    if (animationEnded())
        return returnToNeutral();
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        withD0(&spawnHitSparkForAttack, kSpark5A);
        withD0(&applyThrowImpact, kCrouchHold);
        // With the impact done, phase 0x0C waits for this animation to end. If the animation ends
        // before any cue, the test at the top returns to neutral without an impact.
        setPhase(0x0C);
    }
    step();
}
void crouchLetGo() {
    if (!animationEnded())
        return step();
    // Phase 4 is reused for the last animation, 0x1D, since its row already ends in neutral.
    setPhase(4);
    animationSet1(0x1D);
}
// Indexed by phase / 2: 6 is the first hit, 8 the repeated hits, 0x0A the finish and 0x0C the
// letting go. Moving a row means changing the setPhase values above.
constexpr Routine kCrouchRows[] = {&slot26AdvanceAddGauge3StartAnimation0,
                                   &crouchTest,
                                   &endAnimationToNeutral,
                                   &crouchFirstHit,
                                   &crouchRepeat,
                                   &crouchFinish,
                                   &crouchLetGo};
constexpr RoutineTable kCrouch{kCrouchRows, "slot 26 crouching hold"};

// --- the air throws ---

void air7000Start() {
    // Gauge is gained before the reach test, so a grab that misses earns it too. The miss goes to
    // phase 2, which falls to neutral.
    gainGauge(3);
    if (!askWithD0(&testAttackReach, kAirThrow7000)) {
        setPhase(2);
        return animationSet1(0x2C);
    }
    setPhase(4);
    // These are only stored here; air7000Fall does not move the thrower until the grab animation
    // has ended, and then the fall starts at 1.0 downward.
    setSelf32(S26::kVelY, fixed(-1.0));
    setSelf32(S26::kAccelY, fixed(-0.5));
    faceByJump(0);
    animationSet1(0x2B);
    placeOpponentAndFrame();
}
// The grab hangs in the air until its animation ends.
void air7000Fall() {
    if (!animationEnded()) {
        step();
        return placeOpponent();
    }
    if (!moveToFloor()) {
        step();
        return placeOpponent();
    }
    setPhase(6);
    landOnFloor();
    shake(30);
    withD0(&spawnHitSparkForAttack, kSpark5B);
    animationSet1(0x1A);
    placeOpponentAndFrame();
}
void air7000Impact() {
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setSelf8(S26::kFrameCue, 0);
    withD0(&applyThrowImpact, kAirThrow7000);
    step();
    placeOpponentAndFrame();
}
constexpr Routine kAir7000Rows[] = {&air7000Start, &fallToNeutral, &air7000Fall, &air7000Impact};
constexpr RoutineTable kAir7000{kAir7000Rows, "slot 26 air heavy throw"};

void air0700Start() {
    gainGauge(3);
    if (!askWithD0(&testAttackReach, kAirThrow0700)) {
        setPhase(2);
        return animationSet1(0x2C);
    }
    setPhase(4);
    faceByJump(1);
    animationSet1(0x2D);
    run(&positionOpponentAndSetFrameB);
}
// The frame event, not the animation's end, starts the drop. The y velocity is zeroed at that
// point, so the fall begins from rest and is built up by the -0.5 acceleration alone.
void air0700Hold() {
    if (self8(S26::kFrameEvent) != 0) {
        setPhase(6);
        setSelf32(S26::kVelY, 0);
        setSelf32(S26::kAccelY, fixed(-0.5));
    }
    step();
    placeOpponentAndFrame();
}
// The operator's setting bit turns the landing hit into a spark without damage.
void air0700Fall() {
    if (moveToFloor()) {
        setPhase(8);
        landOnFloor();
        shake(30);
        withD0(ask(&testSetting2Bit0) ? &spawnHitSparkForAttack : &applyHitWithSpark, kAirLanding);
    }
    // A frame with a cue is held, and the cue is left set on purpose: air0700Impact finds it after
    // the landing and turns it into the impact.
    if (cue() == 0)
        step();
    placeOpponentAndFrame();
}
void air0700Impact() {
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setSelf8(S26::kFrameCue, 0);
    withD0(&applyThrowImpact, kAirThrow0700);
    step();
}
constexpr Routine kAir0700Rows[] = {&air0700Start, &fallToNeutral, &air0700Hold, &air0700Fall,
                                    &air0700Impact};
constexpr RoutineTable kAir0700{kAir0700Rows, "slot 26 air light throw"};

// The first group's rows never place the opponent, so it is done here after whichever row ran. The
// other group's impact row places the opponent itself.
void slot26ThrowStanding() {
    if (self8(S26::kButtonGroup) != 0) {
        kStand7000.jump(self8(S26::kSubState));
        return placeOpponentAndFrame();
    }
    dispatchMovePhase(kStand0700);
}
void slot26ThrowCrouching() {
    kCrouch.jump(self8(S26::kSubState));
    placeOpponentAndFrame();
}
void slot26ThrowAir() {
    dispatchMovePhase(self8(S26::kButtonGroup) != 0 ? kAir7000 : kAir0700);
}
// Indexed by stance in steps of two: standing, crouching, air.
constexpr Routine kStanceRows[] = {&slot26ThrowStanding, &slot26ThrowCrouching, &slot26ThrowAir};
constexpr RoutineTable kStances{kStanceRows, "slot 26 throws"};

} // namespace

} // namespace board::slot26::throws

namespace board {

// The first step of the standing second-group and the crouching throws.
void slot26AdvanceAddGauge3StartAnimation0() {
    // The phase moves on from 0 at once, so gauge is added a single time and the test row takes
    // over on the next call.
    advancePhase();
    generic::gainGauge(3);
    generic::animationSet1(0);
}

void slot26Throw() {
    slot26::throws::kStances.jump(self8(Slot26Field::kStance));
}

} // namespace board
