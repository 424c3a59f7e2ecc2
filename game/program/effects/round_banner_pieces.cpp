/*
 * Moves and draws the banner pieces of a round. runRoundBannerPiece picks a piece by its subtype
 * and runs that piece's state routine on the record at A6. For the pieces defined here the state
 * table leads from init to run and then to release, and run uses a second table of sub states that
 * carries the piece through entry, rest and exit. The shared phase() paces those steps, so the
 * pieces arrive and leave in time with the rest of the flow. State and sub state numbers are even,
 * and the entry steps expect sub state 0 after init.
 */
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board {

using namespace roundflow;

namespace {

using P = RoundPieceField;

// True when (value) has the sign of `speed`: the piece has passed the point in its direction.
bool passed(s32 value, s16 speed) {
    // Zero counts as positive on both sides: value 0 has passed at speed 24 but not at speed -24.
    return (value < 0) == (speed < 0);
}
s16 speedX() {
    return word(R::kVelXWhole);
}
void moveX() {
    setX(x() + speedX());
}
void accelerateAndMoveX() {
    setWord(R::kVelXWhole, speedX() + word(R::kAccelXWhole));
    moveX();
}
// Read unsigned so that one comparison tests a range: a position left of the lower bound wraps to
// a large number.
u16 unsignedX() {
    return self16(R::kX);
}

// Start values of pieces 0, 2, 4 and 0x1A, by A5+0x143 (clear, set).
struct Glide {
    // Whole pixels; speed and accel apply per pass. The two variants travel in opposite
    // directions, so the stop tests below must work both ways.
    s16 x, speed, accel, target;
};
struct PieceStart {
    u8 display;
    s16 y;
    Glide normal, finalRound;
};
void startPiece(const PieceStart& start, u16 attribute2) {
    setState(2);
    writePieceBasics(attribute2);
    setSelf8(R::kDisplayPriority, start.display);
    const Glide& g = flag(WorkRamGlobals::kFinalRound) ? start.finalRound : start.normal;
    placeAt(g.x, start.y);
    setSpeedX(g.speed);
    setWord(R::kAccelXWhole, g.accel);
    setWord(R::kTargetX, g.target);
}
void toTarget() {
    setX(word(R::kTargetX));
}

// Piece 0: the round number; glides in past the middle, comes to rest at its target and leaves
// the way it came after phase 2.
void roundNumberInit() {
    // Normally the speed falls 38, 36, 34 and so on from x = -51, and the sum of these steps
    // reaches 329 just as the speed gets to 2. Start, speed, acceleration and target depend on
    // each other: a shorter run would let the speed turn round before the target.
    startPiece({0, 128, {-51, 40, -2, 328}, {435, -40, 2, 56}}, 0x6000);
    startAnimationA(flag(WorkRamGlobals::kFinalRound) ? 9 : wordAt(WorkRamGlobals::kRoundNumber) + 4u);
}
void roundNumberToMiddle() {
    accelerateAndMoveX();
    if (passed(x() - 192, speedX()))
        setSubState(2);
}
void roundNumberToRest() {
    accelerateAndMoveX();
    // True outside 56..327. The normal glide goes 323, 327, 329 and is set back to 328; the other
    // goes 57, 55 and is set to 56. The earlier step to the middle is needed because the start
    // position is also outside this range and would end the glide at once.
    if (static_cast<u16>(unsignedX() - 56) >= 272) {
        setSubState(4);
        toTarget();
    }
}
void roundNumberRest() {
    if (phase() == 2) {
        setSubState(6);
        setWord(R::kVelXWhole, flag(WorkRamGlobals::kFinalRound) ? -48 : 48);
    }
}
void roundNumberLeave() {
    moveX();
    // True once x is outside -40..440. From 328 the piece goes 376, 424, 472 and ends on the third
    // move.
    if (static_cast<u16>(unsignedX() + 40) > 480)
        advanceState();
}
constexpr Routine kRoundNumberSteps[] = {&roundNumberToMiddle, &roundNumberToRest, &roundNumberRest,
                                         &roundNumberLeave};
constexpr RoutineTable kRoundNumberStepTable{kRoundNumberSteps, "the round-number piece's steps"};
void roundNumberRun() {
    kRoundNumberStepTable.jump(subState());
    step();
    show();
}

// Pieces 2 and 4: wait for the announcer's arrival, slide in at a constant speed, vanish at phase 2.
void waitForArrival() {
    // Nothing is shown here, so the piece stays undrawn until the phase is 1.
    if (phase() == 1)
        setSubState(2);
}
void holdUntilPhase2() {
    if (phase() >= 2)
        advanceState();
    else
        show();
}
void bannerInit() {
    startPiece({4, 152, {-240, 32, 0, 144}, {608, -32, 0, 224}}, 0x6000);
    nextRandom();
    // The random bit is taken from D1 right after nextRandom(), before another call can change the
    // register.
    startAnimationA((gCpu.D1 & 1) != 0 ? 0x0E : 0);
}
void bannerSlide() {
    moveX();
    // True inside 144..224, so one test serves both directions: twelve moves of 32 take -240 to
    // 144, or 608 to 224.
    if (static_cast<u16>(unsignedX() - 144) <= 80) {
        setSubState(4);
        toTarget();
    }
    show();
}
constexpr Routine kBannerSteps[] = {&waitForArrival, &bannerSlide, &holdUntilPhase2};
constexpr RoutineTable kBannerStepTable{kBannerSteps, "the banner piece's steps"};
void bannerRun() {
    kBannerStepTable.jump(subState());
}

void stripInit() {
    startPiece({6, 105, {472, -32, 0, 88}, {-216, 32, 0, 168}}, 0x6000);
    startAnimationA(1);
}
void stripToMiddle() {
    moveX();
    // From 472 the piece reaches 120 and passes 128. Only then may stripToRest test for leaving
    // its range, as the start lies outside it.
    if (passed(x() - 128, speedX()))
        setSubState(4);
    show();
}
void stripToRest() {
    moveX();
    // True outside 88..167. Moving left, 88 is still inside, so the piece goes on to 56 and is set
    // back to 88; moving right it stops at 168 exactly.
    if (static_cast<u16>(unsignedX() - 88) >= 80) {
        setSubState(6);
        toTarget();
    }
    show();
}
constexpr Routine kStripSteps[] = {&waitForArrival, &stripToMiddle, &stripToRest, &holdUntilPhase2};
constexpr RoutineTable kStripStepTable{kStripSteps, "the strip piece's steps"};
void stripRun() {
    kStripStepTable.jump(subState());
}

// Piece 0x1A: the round-start timer, four tiles that follow roundFlowTimer.
void timerInit() {
    startPiece({0x0A, 102, {440, -32, 0, 56}, {-248, 32, 0, 136}}, 0x2000);
    const BoardAddress record = gCpu.A6;
    // The timer's frame and picture live in its own record, because its tiles change while it is
    // shown; no animation table is used.
    writeStillFrame(record + P::kOwnFrame, record + P::kOwnPicture);
    setSelf32(R::kFramePointer, record + P::kOwnFrame);
    // Five sprites: the fixed tile 0x060A and the four that writeTimerTiles puts at kTimerDigits.
    writeOwnPictureHeader(5, RoundFlowData::kTimerDigitOffsets);
    setSelf16(P::kOwnTiles, 0x060A);
    gCpu.A0 = record + P::kTimerDigits;
    writeTimerTiles();
}
void timerToMiddle() {
    moveX();
    if (passed(x() - 96, speedX()))
        setSubState(4);
    showIfOnScreen();
}
void timerToRest() {
    moveX();
    // True outside 56..135: moving left the timer goes 88, 56, 24 and is set back to 56, moving
    // right it stops at 136.
    if (static_cast<u16>(unsignedX() - 56) >= 80) {
        setSubState(6);
        toTarget();
    }
    show();
}
void timerShow() {
    if (phase() >= 2)
        return advanceState();
    // The digits are refreshed only in this step; during the slide the tiles written by timerInit
    // stay.
    gCpu.A0 = gCpu.A6 + P::kTimerDigits;
    writeTimerTiles();
    show();
}
constexpr Routine kTimerSteps[] = {&waitForArrival, &timerToMiddle, &timerToRest, &timerShow};
constexpr RoutineTable kTimerStepTable{kTimerSteps, "the round-start timer's steps"};
void timerRun() {
    kTimerStepTable.jump(subState());
}

// Piece 8: the fight start's bands; the spawner placed them.
void bandInit() {
    // Position, speed and display priority are left alone here, since the spawner has already
    // written them.
    setState(2);
    writePieceBasics(0x2000);
    startAnimationC(0);
}
void bandIn() {
    moveX();
    // Both bands get here on their tenth move, at 16 and -16, and are set to 0 together.
    if (passed(x(), speedX())) {
        setSubState(2);
        setX(0);
    }
}
void bandWait() {
    if (phase() == 5) {
        setSubState(4);
        // countDownByte ends below zero, so a start of 1 gives two passes of bandLeave.
        setSelf8(R::kSecondCountdown, 1);
    }
}
void bandLeave() {
    if (countDownByte(R::kSecondCountdown))
        advanceState();
}
constexpr Routine kBandSteps[] = {&bandIn, &bandWait, &bandLeave};
constexpr RoutineTable kBandStepTable{kBandSteps, "the band's steps"};
void bandRun() {
    kBandStepTable.jump(subState());
    show();
}

// The pieces' state tables: 0 init, 2 run, 4 and 6 release.
constexpr Routine kRoundNumberStates[] = {&roundNumberInit, &roundNumberRun, &releaseRoundFlowObject,
                                          &releaseRoundFlowObject};
constexpr Routine kBannerStates[] = {&bannerInit, &bannerRun, &releaseRoundFlowObject,
                                     &releaseRoundFlowObject};
constexpr Routine kStripStates[] = {&stripInit, &stripRun, &releaseRoundFlowObject, &releaseRoundFlowObject};
constexpr Routine kTimerStates[] = {&timerInit, &timerRun, &releaseRoundFlowObject, &releaseRoundFlowObject};
constexpr Routine kBandStates[] = {&bandInit, &bandRun, &releaseRoundFlowObject, &releaseRoundFlowObject};
constexpr RoutineTable kRoundNumberStateTable{kRoundNumberStates, "the round-number piece"};
constexpr RoutineTable kBannerStateTable{kBannerStates, "the banner piece"};
constexpr RoutineTable kStripStateTable{kStripStates, "the strip piece"};
constexpr RoutineTable kTimerStateTable{kTimerStates, "the round-start timer"};
constexpr RoutineTable kBandStateTable{kBandStates, "the band"};

// A challenger's interrupt releases these pieces on the next pass (a released record is left as it
// is: its state must stay clear for its next spawn).
void endPieceOnInterrupt() {
    // This runs after the state routine, so a piece can advance twice in one pass; that is why
    // both state 4 and state 6 release.
    if (flag(WorkRamGlobals::kChallengerInterrupt) && self8(R::kActive) != 0)
        advanceState();
}
void roundNumberPiece() {
    kRoundNumberStateTable.jump(self8(R::kRoutine));
    endPieceOnInterrupt();
}
void bannerPiece() {
    kBannerStateTable.jump(self8(R::kRoutine));
    endPieceOnInterrupt();
}
void stripPiece() {
    kStripStateTable.jump(self8(R::kRoutine));
    endPieceOnInterrupt();
}
void bandPiece() {
    kBandStateTable.jump(self8(R::kRoutine));
    endPieceOnInterrupt();
}
// The timer has no interrupt check here; it ends when timerShow sees phase 2 or later.
void timerPiece() {
    kTimerStateTable.jump(self8(R::kRoutine));
}

// Indexed by half the subtype: 0x1A is row 13. The spawners hand out none of the subtypes with a
// null row.
constexpr Routine kPieceRows[16] = {
    &roundNumberPiece,
    &bannerPiece,
    &stripPiece,
    nullptr, // 0, 2, 4, 6
    &bandPiece,
    nullptr,
    nullptr,
    &resultNumbersPiece, // 8 .. 0x0E
    &resultLabelPiece,
    &resultLabelPiece,
    &conclusionDropPiece,
    &conclusionDropPiece, // 0x10 .. 0x16
    &conclusionBadgePiece,
    &timerPiece,
    nullptr,
    &resultNumbersPiece, // 0x18 .. 0x1E
};
constexpr RoutineTable kPieceTable{kPieceRows, "the round pieces"};

} // namespace

// Fills the 12-byte picture header in the record at A6. The count is stored as itself and less
// one, so it must be at least 1; offsetsTable is an offset in the effects' section.
void roundflow::writeOwnPictureHeader(u16 sprites, u32 offsetsTable) {
    const BoardAddress picture = gCpu.A6 + RoundPieceField::kOwnPicture;
    write16(picture, 0x000E);
    write16(picture + 2, sprites);
    write16(picture + 4, static_cast<u16>(sprites - 1));
    write16(picture + 6, 0x001E);
    write32(picture + 8, effectsData(offsetsTable));
}

void runRoundBannerPiece() {
    // Loaded before the jump for the routines that need a player; the steps in this file do not
    // read A4 themselves.
    gCpu.A4 = addressFromWord(self16(R::kOwner));
    kPieceTable.jump(self8(R::kObjectSubtype));
}

} // namespace board
