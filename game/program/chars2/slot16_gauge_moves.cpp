/*
 * Runs two gauge grabs as phase machines for the current player, each stepped through a routine
 * table in which a phase number is twice its row. An opening and a flash lead to a grab test, and
 * strength (0, 2 or 4) then selects the path through slams, throw and landing. Cue and event bytes
 * time the steps, and called routines take their arguments in gCpu registers. After each dispatch
 * the phase just reached decides whether the opponent stays pinned to the player, so table rows,
 * setPhase numbers and the hold ranges must change together.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the gauge grabs, moves 0x14 (rising) and 0x16 (spinning).
namespace board::slot16::gauge {

namespace {

u8 cue() {
    return self8(S16::kFrameCue);
}
void clearCue() {
    setSelf8(S16::kFrameCue, 0);
}
// The frame's own event byte (+0x34), which the flash and the spin sounds wait for.
u8 frameEvent() {
    return self8(S16::kFrameWord);
}
// Zero still counts as rising; the first negative speed, -1, is the start of the fall.
bool rising() {
    return static_cast<s16>(self16(S16::kVertSpeed)) >= 0;
}
// This moves the player as well as testing, so a phase calls it once per dispatch. The answer
// comes back in carry and has to be read before another routine runs.
bool reachedFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
void land() {
    setSelf16(S16::kY, self16(S16::kFloorY));
    setSelf16(S16::kPosY, 0);
    setSelf8(S16::kAirborne, 0);
}
void sound(u16 number) {
    gCpu.D0 = number;
    run(&requestMoveSound);
}
void shake(u8 frames) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), frames);
    run(&spawnEffect5Pair);
}
// Gives 60, 68 or 76 for strengths 0, 2 and 4.
u8 slamShake() {
    return static_cast<u8>(60 + 4 * strength());
}
// Target and attack number are reloaded on each call, so two hits in a row do not depend on what
// the first one left in the registers.
void hitHeld(Routine hit, u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(hit);
}
// Callers advance out of the held phases in the same dispatch; otherwise placeHeld would go on
// positioning an opponent who has already been thrown.
void throwHeld(u8 attack) {
    const BoardAddress opponent = selfOpponent();
    write8(opponent + S16::kKnockedOut, 1);
    write8(opponent + S16::kHeavyKnockdown, 1);
    gCpu.A1 = opponent;
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
// Values are 16.16 fixed point: 0x00048000 is 4.5 and 0xFFFF7800 is -0.53125. A negative y
// acceleration pulls down.
void setMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S16::kVelX, vx);
    setSelf32(S16::kVelY, vy);
    setSelf32(S16::kAccelX, ax);
    setSelf32(S16::kAccelY, ay);
}
void stopX() {
    setSelf32(S16::kVelX, 0);
    setSelf32(S16::kAccelX, 0);
}

// The opening both share: the gauge spent, the score and the trail.
void gaugeOpening(u32 animation) {
    advancePhase();
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(animation);
}
// Waits for the event byte to become nonzero, then starts the flash and moves on; flashOver later
// waits for the same byte to return to 0.
void gaugeFlash(s16 x, s16 y) {
    if (frameEvent() != 0) {
        advancePhase();
        setSelf8(S16::kFlashShown, self8(S16::kForceStrong) != 0 ? 1 : 0xFF);
        // The signed offset travels as a 16-bit word, so -36 arrives in D0 as 0xFFDC.
        gCpu.D0 = static_cast<u16>(x);
        gCpu.D1 = static_cast<u16>(y);
        run(&spawnEffect7ByStrength);
    }
    step();
}
// true once the flash's frames are over (the step has advanced).
bool flashOver() {
    if (frameEvent() != 0)
        return false;
    advancePhase();
    setSelf8(S16::kFlashShown, 0);
    run(&setOpponentByte5F);
    return true;
}
// Lands from a move's fall: the next step with `animation`.
void landWith(u32 animation) {
    if (!reachedFloor())
        return;
    advancePhase();
    land();
    setSelf8(S16::kCounterHittable, 0);
    run(&requestVoice230);
    animationSet1(animation);
}
// At the end of the animation the crouching end, turned round; the opponent tagged.
void endTurnedToCrouch() {
    if (!animationEnded())
        return step();
    write8(selfOpponent() + S16::kHitTestDelay, 5);
    setSelf8(S16::kFacing, self8(S16::kFacing) ^ 1);
    run(&enterPlayerState04);
}
// Placed from the player's frame while the move holds it.
void placeHeld(bool held) {
    if (!held)
        return;
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

// --- move 0x14, the rising grab ---

void riseOpening() {
    setSelf8(S16::kDriftingMove, 0);
    setSelf32(S16::kAccelX, 0xFFFF8000);
    setSelf32(S16::kAccelY, 0xFFFFB000);
    // Each strength has two longs, x speed then y speed: strength 4 gives half 2 and reads offsets
    // 16 and 20.
    const u32 half = checkedTableIndex(strength() / 2u, 3, "slot 16 move 0x14 launch");
    setSelf32(S16::kVelX, read32(chars2Data(D16::kLaunch14 + 8 * half)));
    setSelf32(S16::kVelY, read32(chars2Data(D16::kLaunch14 + 8 * half + 4)));
    gaugeOpening(24);
}
void riseFlash() {
    gaugeFlash(-36, 43);
}
void riseLaunch() {
    // Stepping first means the flash is judged by the event byte as step() leaves it.
    step();
    if (flashOver())
        setSelf8(S16::kInvulnerableTimer, self8(S16::kForceStrong) != 0 ? 0 : 4);
}
// Holds on the ground until the opening animation ends, then flies one step per dispatch and tests
// the reach after moving. Falling is checked before the reach, so no catch can happen once the
// speed has turned negative; that path goes to phase 8, the missed landing.
void riseAndGrab() {
    if (!animationEnded())
        return step();
    setSelf8(S16::kAirborne, 1);
    slot16FlightStep();
    if (!rising()) {
        advancePhase();
        stopX();
        return animationSet1(26);
    }
    if (!askWithD0(&testAttackReach, 92))
        return;
    run(&spawnOpponentTrailCopies);
    sound(10);
    constexpr struct {
        u8 phase;
        u32 animation;
    } kCaught[] = {{12, 25}, {18, 28}, {28, 31}};
    // Strength selects the path: 0 goes to grab0 at phase 12, 2 to grab2 at 18 and 4 to grab4 at
    // 28.
    const auto& c = kCaught[checkedTableIndex(strength() / 2u, 3, "slot 16 move 0x14 grabs")];
    setPhase(c.phase);
    animationSet1(c.animation);
}
void riseWhiffLanding() {
    landWith(27);
}
// The held flight of the grabs at strengths 0 and 2: true once its animation has ended.
bool heldFlight() {
    if (animationEnded())
        return true;
    // Once the speed is negative the flight step is skipped, so the pair hangs at the top until
    // the animation ends.
    if (rising())
        slot16FlightStep();
    step();
    return false;
}
void grab0() {
    if (!heldFlight())
        return;
    advancePhase();
    throwHeld(93);
    setSelf32(S16::kVelX, 0x00010000);
    setSelf8(S16::kFacing, self8(S16::kFacing) ^ 1);
    // If the animation ended before the top was reached, the remaining upward speed is dropped so
    // that the fall starts from rest.
    if (rising())
        setSelf32(S16::kVelY, 0);
    animationSet1(26);
}
void landing27() {
    landWith(27);
}
void grab2() {
    if (!heldFlight())
        return;
    // The next phase, 20, is still a held one: the opponent is carried down at -0.625 per frame
    // and slammed in phase 22.
    advancePhase();
    setSelf32(S16::kAccelY, 0xFFFF6000);
    stopX();
}
void landing29() {
    landWith(29);
}
// Cue 15 is the slam and leaves the phase unchanged; another nonzero cue is the release, which
// throws the opponent and leaps away. The cue is cleared before step(), so nothing step() writes
// there is lost.
void slam2() {
    if (cue() == 15) {
        clearCue();
        shake(slamShake());
        step();
        hitHeld(&applyHitNoSpark, 92);
        return hitHeld(&applyHitWithSpark, 94);
    }
    if (cue() == 0)
        return step();
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    throwHeld(95);
    setMotion(byFacing(0x00048000), 0x00090000, 0, 0xFFFF7800);
}
void landing30() {
    landWith(30);
}
// Unlike heldFlight, this ends at the top of the rise and not with the animation.
void grab4() {
    slot16FlightStep();
    if (!rising()) {
        advancePhase();
        setSelf32(S16::kAccelY, 0xFFFF8000);
        stopX();
    }
    step();
}
void slam4() {
    if (!reachedFloor())
        return;
    // Advancing here reaches phase 32, which is still held, so the opponent stays pinned after
    // both hits until release4 sees a cue.
    advancePhase();
    land();
    shake(slamShake());
    animationSet1(32);
    hitHeld(&applyHitNoSpark, 92);
    hitHeld(&applyHitWithSpark, 96);
}
void release4() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S16::kAirborne, 1);
        clearCue();
        // Thrown backwards: +4.5 while facing 0.
        setMotion(self8(S16::kFacing) == 0 ? 0x00048000 : 0xFFFB8000, 0x00080000, 0, 0xFFFF7800);
        throwHeld(97);
    }
    step();
}
void landing4() {
    if (!reachedFloor())
        return;
    // Joins the ending of the strength 0 path: phase 16 is the row after landing27, and animation
    // 27 is the one that landing sets.
    setPhase(16);
    land();
    animationSet1(27);
}
// Phase 18 is row 9, grab2. Inserting a row shifts the phases after it, including those in
// setPhase, kCaught and risingHolds.
constexpr Routine kS16RisingRows[] = {
    &riseOpening,
    &riseFlash,
    &riseLaunch,
    &riseAndGrab,
    &riseWhiffLanding,
    &animateToNeutralTagOpponent,
    &grab0,
    &landing27,
    &animateToNeutralTagOpponent, // 12-16
    &grab2,
    &landing29,
    &slam2,
    &landing30,
    &endTurnedToCrouch, // 18-26
    &grab4,
    &slam4,
    &release4,
    &landing4, // 28-34
};
constexpr RoutineTable kS16RisingTable{kS16RisingRows, "slot 16 move 0x14 phases"};

// The gaps are the phases after a throw: grab0 leaves 12 for 14, slam2 leaves 22 for 24 and
// release4 leaves 32 for 34.
bool risingHolds(u8 phase) {
    return phase == 12 || (phase >= 18 && phase <= 22) || (phase >= 28 && phase <= 32);
}

// --- move 0x16, the spinning grab ---

void startHop() {
    // kHopCount must be set before this runs, because slot16SetJumpArc uses it as the arc number.
    setSelf8(S16::kAirborne, 1);
    setSelf8(S16::kDriftingMove, 0);
    slot16SetJumpArc();
    animationSet1(20);
}
void spinOpening() {
    setSelf8(S16::kHopCount, 0);
    gaugeOpening(17);
}
void spinFlash() {
    gaugeFlash(-19, 83);
}
// A refused grab goes to phase 20, which plays the animation out to neutral. A successful one
// advances to the spins at phase 8.
void spinGrab() {
    if (!askWithD0(&testThrowAllowed, selfLevel() < 0 ? 68 : 98)) {
        setPhase(20);
        return step();
    }
    advancePhase();
    sound(strength() == 0 ? 7 : 11);
    run(&spawnOpponentTrailCopies);
    animationSet1(18);
}
void spinWindUp() {
    step();
    if (!flashOver())
        return;
    animationSet1(39);
    // flashOver has already moved the phase from 4 to 6, so running the grab here takes it to 8 or
    // 20 within the same dispatch.
    spinGrab();
}
// During the spins kHopCount is the number of the pass, 0 or 1. Strengths 2 and 4 play a second
// pass with animation 19; strength 0 changes to that animation on cue 3 instead.
void spins() {
    step();
    const u8 s = strength();
    if (animationEnded()) {
        if (s != 0 && self8(S16::kHopCount) == 0) {
            setSelf8(S16::kHopCount, 1);
            return animationSet1(19);
        }
        advancePhase();
        // From here the same byte selects the jump arc: 1 for strength 4, 0 for the others.
        setSelf8(S16::kHopCount, s == 4 ? 1 : 0);
        return startHop();
    }
    if (const u8 event = frameEvent(); event != 0) {
        setSelf8(S16::kFrameWord, 0);
        if (event == 1 && s == 0)
            sound(8);
        else if (event != 1 && s == 2)
            sound(7);
    }
    const u8 hop = self8(S16::kHopCount);
    switch (cue()) {
    case 1: {
        if (hop != 0)
            sound(8);
        else if (s == 4)
            sound(7);
        // Strength plus pass picks one of six bytes: 0 for strength 0, 2 and 3 for strength 2, 4
        // and 5 for strength 4.
        const u8 attack = chars2::sectionByte(D16::kSpinHits16, 6, s + hop, "slot 16 move 0x16 spin hits");
        hitHeld(&applyHitWithSpark, attack);
        clearCue();
        shake(60);
        break;
    }
    case 2:
        clearCue();
        // Shifts the player 88 pixels forward: facing 0 looks toward lower x.
        setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (self8(S16::kFacing) != 0 ? 88 : -88)));
        break;
    case 3:
        clearCue();
        if (s == 0)
            animationSet1(19);
        break;
    default:
        break;
    }
}
void hopRise() {
    run(&moveAirborneAndTestFloor);
    if (!rising()) {
        advancePhase();
        setSelf32(S16::kAccelY, self32(S16::kFallAccel));
    }
    step();
}
void hopLanding() {
    if (!reachedFloor())
        return;
    land();
    // Strength 4 hops twice. Its first landing has count 1 and goes to extraHop at phase 22, which
    // sets 2 and returns to phase 10; the second landing then falls through to the slam.
    if (strength() == 4 && self8(S16::kHopCount) != 2) {
        setPhase(22);
        return animationSet1(21);
    }
    advancePhase();
    animationSet1(22);
}
void spinSlam() {
    if (cue() == 15) {
        clearCue();
        shake(slamShake());
        step();
        sound(9);
        // Attack 104, 105 or 106 for strengths 0, 2 and 4.
        return hitHeld(&applyHitWithSpark, static_cast<u8>(104 + strength() / 2u));
    }
    if (cue() == 0)
        return step();
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    throwHeld(98);
    setMotion(byFacing(0x00038000), 0x00060000, 0, 0xFFFF8000);
}
void spinReleaseLanding() {
    if (!reachedFloor())
        return;
    advancePhase();
    land();
    run(&requestVoice230);
    animationSet1(23);
}
void extraHop() {
    if (animationEnded()) {
        setPhase(10);
        setSelf8(S16::kHopCount, 2);
        return startHop();
    }
    if (cue() == 15) {
        hitHeld(&applyHitWithSpark, 107);
        clearCue();
        shake(slamShake());
    }
    step();
}
constexpr Routine kS16SpinningRows[] = {
    &spinOpening,
    &spinFlash,
    &spinWindUp,
    &spinGrab,
    &spins,
    &hopRise,
    &hopLanding,
    &spinSlam,
    &spinReleaseLanding,
    &endTurnedToCrouch,
    &endAnimationToNeutral,
    &extraHop,
};
constexpr RoutineTable kS16SpinningTable{kS16SpinningRows, "slot 16 move 0x16 phases"};

// Phase 22 lies outside the main range because extraHop is the last row, yet the opponent is still
// held there between the two hops.
bool spinningHolds(u8 phase) {
    return (phase >= 8 && phase <= 14) || phase == 22;
}

} // namespace

} // namespace board::slot16::gauge

namespace board {

void slot16Move14() {
    using namespace slot16;
    using namespace slot16::gauge;
    dispatchMovePhase(kS16RisingTable);
    // Action and phase are read after the dispatch, since the phase routine may have ended the
    // move or let go of the opponent.
    placeHeld(self8(S16::kAction) == 0x10 && risingHolds(self8(S16::kSubState)));
}
void slot16Move16() {
    using namespace slot16;
    using namespace slot16::gauge;
    dispatchMovePhase(kS16SpinningTable);
    placeHeld(self8(S16::kAction) == 0x10 && spinningHolds(self8(S16::kSubState)));
}

// Position takes the old speed before acceleration is added. No floor is tested, so this suits the
// rising part; the falls use reachedFloor.
void slot16FlightStep() {
    using namespace slot16;
    setSelf32(S16::kPosY, self32(S16::kPosY) + self32(S16::kVelY));
    setSelf32(S16::kVelY, self32(S16::kVelY) + self32(S16::kAccelY));
    slot16SlideStep();
}

// An arc is three longs: take-off speed, rising acceleration and the falling acceleration that
// hopRise installs at the top. Arc 2 starts at offset 24. Horizontal motion is cleared, so the hop
// is vertical.
void slot16SetJumpArc() {
    using namespace slot16;
    const u32 arc = checkedTableIndex(self8(S16::kHopCount), 3, "slot 16 move 0x16 arcs");
    setSelf32(S16::kVelY, read32(chars2Data(D16::kArcs16 + 12 * arc)));
    setSelf32(S16::kAccelY, read32(chars2Data(D16::kArcs16 + 12 * arc + 4)));
    setSelf32(S16::kFallAccel, read32(chars2Data(D16::kArcs16 + 12 * arc + 8)));
    setSelf32(S16::kVelX, 0);
    setSelf32(S16::kAccelX, 0);
}

} // namespace board
