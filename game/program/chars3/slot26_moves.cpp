/*
 * Steps five of the slot's moves and holds the table that leads from a move number to its handler.
 * A handler runs the row for the current phase; the rows read the cue or event byte in the player
 * record, then set phase, velocity or animation for the calls that follow. Phases go up by twos,
 * so setPhase(6) means row 3. The air grab and the gauge strike's leap go on only when the floor
 * test answers true.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/services/match_counters.h"

// The file's own steps: the pair move (move 0), button 15 (4), the reversal (6), the air grab
// (0x14), the gauge strike (0x1C), and the slot's move table.
namespace board::slot26::moves {

namespace {

constexpr u8 kPairFlashFrames = 30;
constexpr u8 kAirGrabReach = 0x2A, kAirGrabHit = 0x34, kAirGrabImpact = 0x2A;
constexpr u32 kCommandStepsB = 0x300;

// --- move 0: the pair move ---

void pairFlash() {
    if (self8(S26::kFrameEvent) != 0) {
        advancePhase();
        setSelf8(S26::kRunGauge, 0xFF);
        setSelf8(S26::kMoveTimer, kPairFlashFrames);
        // The effect's offset depends on the stance: -3 and 0x41 in the air, 0x13 and 0x33 on the
        // ground.
        const bool inAir = airborne();
        gCpu.D0 = inAir ? static_cast<u16>(-3) : 0x13;
        gCpu.D1 = inAir ? 0x41 : 0x33;
        run(&spawnEffect43);
        // Zeroes four longs, offsets 0x300 to 0x30F of the player's record.
        for (u32 i = 0; i < 4; ++i)
            setSelf32(kCommandStepsB + 4 * i, 0);
    }
    step();
}
constexpr Routine kMove00Rows[] = {&startGaugeModeActivation, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kMove00{kMove00Rows, "slot 26 move 0"};

// --- move 4: button 15, one of the round's uses unless paid ---

void button15Start() {
    advancePhase();
    setSelf8(S26::kCancelLock, 1);
    // A gauge attack leaves the count alone. The byte is lowered without a test, and 0 would wrap
    // to 255, so the move relies on being started with a use left.
    if (self8(S26::kGaugeAttack) == 0)
        setSelf8(S26::kSetupPermission, static_cast<u8>(self8(S26::kSetupPermission) - 1));
    setSelf8(S26::kCounterHittable, 0);
    setSelf8(S26::kHold, 0);
    animationSet1(0x1F);
}
constexpr Routine kMove04Rows[] = {&button15Start, &endAnimationToNeutral};
constexpr RoutineTable kMove04{kMove04Rows, "slot 26 move 4"};

// --- move 6: the reversal, standing or with its dash ---

void reversalOpening() {
    if (!animationEnded()) {
        if (cue() != 0) {
            setSelf8(S26::kFrameCue, 0);
            run(&spawnEffect5ForCharacter);
        }
        return step();
    }
    if (self8(S26::kDash) == 0) {
        setPhase(2);
        return animationSet1(0x49);
    }
    setPhase(4);
    animationSet1(0x4A);
    setSelf32(S26::kVelX, fixed(9.0));
    setSelf32(S26::kAccelX, fixed(-0.5));
}
constexpr Routine kMove06Rows[] = {&reversalOpening, &endAnimationToNeutral, &slot26SlideUntilStopped,
                                   &animateThenEnterState04};
constexpr RoutineTable kMove06{kMove06Rows, "slot 26 move 6"};

// --- move 0x14: the air grab ---

void airGrabStart() {
    // Gauge and cancel lock come before the reach test, so they apply to a miss as well. A miss
    // takes phase 2 and falls to neutral, a catch phase 4.
    gainGauge(3);
    setSelf8(S26::kCancelLock, 1);
    if (!askWithD0(&testAttackReach, kAirGrabReach)) {
        setPhase(2);
        return animationSet1(0x2C);
    }
    setPhase(4);
    animationSet1(0x2A);
    run(&positionOpponentAndSetFrameB);
}
void airGrabHold() {
    if (self8(S26::kFrameEvent) != 0) {
        setPhase(6);
        // Starts a fall straight down. The sideways values are zeroed because those left from the
        // jump would make the pair drift.
        setSelf32(S26::kVelY, fixed(-1.0));
        setSelf32(S26::kAccelY, fixed(-0.5));
        setSelf32(S26::kVelX, 0);
        setSelf32(S26::kAccelX, 0);
    }
    step();
    placeOpponentAndFrame();
}
void airGrabFall() {
    // There is no step during the fall, so the animation waits on its frame and goes on from the
    // call that lands.
    if (!moveToFloor())
        return placeOpponentAndFrame();
    setPhase(8);
    landOnFloor();
    step();
    placeOpponentAndFrame();
}
// The slam's hit on a negative cue, its impact on a positive one (without placing the opponent).
void airGrabSlam() {
    if (animationEnded())
        return returnToNeutral();
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    // The sign must be read before the cue is cleared: afterwards it is 0, and a hit would be
    // taken for an impact.
    const bool hit = signedCue() < 0;
    setSelf8(S26::kFrameCue, 0);
    if (hit) {
        shake(30);
        withD0(&applyHitWithSpark, kAirGrabHit);
        return slot26StepAndPlaceOpponent();
    }
    withD0(&applyThrowImpact, kAirGrabImpact);
    step();
}
constexpr Routine kMove14Rows[] = {&airGrabStart, &fallToNeutral, &airGrabHold, &airGrabFall, &airGrabSlam};
constexpr RoutineTable kMove14{kMove14Rows, "slot 26 move 0x14"};

// --- move 0x1C: the gauge strike that advances in steps and ends in a leap ---

void gaugeStrikeStart() {
    advancePhase();
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    // Strengths 0, 2 and 4 give animations 0x39, 0x3A and 0x3B; gaugeStrikeAdvance picks from 0x3C
    // to 0x3E in the same way.
    animationSet1(0x39 + strength() / 2u);
}
void gaugeStrikeFlash() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S26::kRunGauge, self8(S26::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = 32;
        gCpu.D1 = 84;
        run(&spawnEffect7ByStrength);
    }
    step();
}
// Waits for the flash's cue to go away, then returns kRunGauge to 0. With kForceStrong the safe
// frames are 0 and the table is not read.
void gaugeStrikeSettle() {
    step();
    if (cue() != 0)
        return;
    setPhase(6);
    setSelf8(S26::kRunGauge, 0);
    run(&setOpponentByte5F);
    setSelf8(S26::kStanceSafe, self8(S26::kForceStrong) != 0
                                   ? 0
                                   : strengthByte(D26::kGaugeStrikeSafe, "slot 26 gauge strike safe frames"));
}
// The event values 3, 5 and 7 step 20, 10 and 4 pixels; the others only clear the event.
void gaugeStrikeAdvance() {
    if (animationEnded()) {
        setPhase(8);
        return animationSet1(0x3C + strength() / 2u);
    }
    step();
    // Read after the step, so the event belongs to the frame just reached. The mask keeps the
    // table index within 0 to 7, and clearing the event stops one frame from moving the player
    // twice.
    const u8 event = self8(S26::kFrameEvent) & 7;
    if (event == 0)
        return;
    setSelf8(S26::kFrameEvent, 0);
    movePixelsByFacing(read8(chars3Data(D26::kGaugeStrikeSteps + event)));
}
void gaugeStrikeRun() {
    // The cue's sign steers this phase. Negative starts the leap; positive runs 3 pixels a call
    // and is not cleared, so the run lasts as long as the animation keeps that cue; zero steps on
    // the spot.
    if (signedCue() < 0) {
        setPhase(0x0A);
        setSelf8(S26::kAirborne, 1);
        setSelf32(S26::kAccelY, fixed(-0.5));
        setSelf32(S26::kAccelX, 0);
        // The table holds two longs per strength, x speed then y speed. For strength 4 the y speed
        // is column 1 of row 2, at 4 * (2 * 2 + 1) = 20 bytes. x is turned by facing, y is not.
        setSelf32(S26::kVelX,
                  byFacing(strengthLong(D26::kGaugeStrikeLeap, 0, 2, "slot 26 gauge strike leap")));
        setSelf32(S26::kVelY, strengthLong(D26::kGaugeStrikeLeap, 1, 2, "slot 26 gauge strike leap"));
        return;
    }
    if (cue() != 0)
        moveXByFacing(fixed(3.0));
    step();
}
void gaugeStrikeLeap() {
    if (!moveToFloor())
        return step();
    setPhase(0x0C);
    landOnFloor();
    animationSet1(0x3F);
}
constexpr Routine kMove1CRows[] = {&gaugeStrikeStart,       &gaugeStrikeFlash, &gaugeStrikeSettle,
                                   &gaugeStrikeAdvance,     &gaugeStrikeRun,   &gaugeStrikeLeap,
                                   &animateThenEnterState04};
constexpr RoutineTable kMove1C{kMove1CRows, "slot 26 move 0x1C"};

// Move numbers are even and a row is half its number, so the order is fixed: move 0x1C is row 14
// and move 0x20 is row 16.
constexpr Routine kMoveRows[kS26MoveCount] = {
    &slot26Move00, &slot26Move02, &slot26Move04, &slot26Move06, &slot26Move08, &slot26Move0A,
    &slot26Move0C, &slot26Move0E, &slot26Move10, &slot26Move12, &slot26Move14, &slot26Move16,
    &slot26Move18, &slot26Move1A, &slot26Move1C, &slot26Move1E, &slot26Move20,
};
constexpr RoutineTable kMoves{kMoveRows, "slot 26 moves"};

} // namespace

} // namespace board::slot26::moves

namespace board {

void slot26Move00() {
    dispatchMovePhase(slot26::moves::kMove00);
}
void slot26Move04() {
    dispatchMovePhase(slot26::moves::kMove04);
}
void slot26Move06() {
    dispatchMovePhase(slot26::moves::kMove06);
}
void slot26Move14() {
    dispatchMovePhase(slot26::moves::kMove14);
}
void slot26Move1C() {
    dispatchMovePhase(slot26::moves::kMove1C);
}

void slot26MoveDispatch() {
    dispatchMove(slot26::moves::kMoves);
}

// Moves by the present speed, adds the acceleration and advances once the speed is below zero. The
// speed is positive for both sides, as the facing is applied in the move. From 9.0 and -0.5 it is
// exactly 0 after 18 moves and 85.5 pixels; a nineteenth move, of 0, makes it negative. While the
// cue is set the animation steps without moving.
void slot26SlideUntilStopped() {
    using namespace slot26;
    if (cue() != 0)
        return step();
    moveXByFacing(self32(S26::kVelX));
    setSelf32(S26::kVelX, self32(S26::kVelX) + self32(S26::kAccelX));
    if (static_cast<s32>(self32(S26::kVelX)) < 0)
        return advancePhase();
    step();
}

void slot26StepAndPlaceOpponent() {
    slot26::step();
    slot26::placeOpponent();
}

} // namespace board
