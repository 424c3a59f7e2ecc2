/*
 * Runs two hopping strikes and two grabs, each as a table of phases. Moves 2 and 0x18 share
 * hopStart, hopFlight and hopLanding and take their velocities from rows chosen by strength. Move
 * 0x1A grabs once it is back on the ground, or hops again if the grab is refused; move 0x20
 * lunges, beats the held opponent, then leaps back and slams. While an opponent is held, the steps
 * place it again after the fighter's animation has advanced. slot26DragBackStep is also a row of
 * move 0x12.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the hopping strikes (moves 2 and 0x18), the hop that grabs on landing
// (0x1A) and the lunging grab that beats and leaps back with the opponent (0x20).
namespace board::slot26::strikes {

namespace {

constexpr u8 kMove1AGrabRange = 0x38;
constexpr u8 kMove20GrabRange = 0x29;
constexpr u8 kSlideSpark = 0x37;
constexpr u8 kBeatHit = 0x59;
constexpr u8 kSlamHit = 0x5B;
constexpr u8 kSlamImpact = 0x29;
constexpr u8 kSlideShake = 30, kSlamShake = 45;
constexpr s16 kSlidePush = 48;
constexpr u8 kSlideSparkCue = 1, kSlideSparkShown = 2;

// Two longs to a strength row: the x velocity first, turned by the facing, then y. Accelerations
// are not written, so the bounce of move 2 relies on the -0.5 set by hopStart.
void startMotionRow(u32 table, const char* name) {
    setSelf32(S26::kVelX, byFacing(strengthLong(table, 0, 2, name)));
    setSelf32(S26::kVelY, strengthLong(table, 1, 2, name));
}

// Moves 2 and 0x18 open alike: a hop by the strength's row.
void hopStart(u32 table, const char* name, u32 animation) {
    advancePhase();
    setSelf8(S26::kCancelLock, 1);
    setSelf8(S26::kCounterHittable, 1);
    if (self8(S26::kGaugeModeActive) != 0)
        setSelf8(S26::kModeHop, 1);
    // Strengths 0, 2 and 4 give 5, 6 and 7; the same halving picks one of three consecutive
    // animations below.
    gainGauge(strength() / 2 + 5);
    run(&addMatchScore);
    setSelf32(S26::kAccelY, fixed(-0.5));
    setSelf32(S26::kAccelX, 0);
    startMotionRow(table, name);
    animationSet1(animation + strength() / 2u);
}
// While the cue is set only the animation runs; then the flight. True on the frame it lands.
bool hopFlight() {
    if (cue() != 0) {
        step();
        return false;
    }
    // Set in each flight frame, which also puts it back after move02Hop cleared it for the bounce.
    setSelf8(S26::kAirborne, 1);
    if (moveToFloor())
        return true;
    step();
    return false;
}
void hopLanding(u32 animation) {
    run(&requestVoice230);
    landOnFloor();
    setSelf8(S26::kCancelLock, 0);
    animationSet1(animation + strength() / 2u);
}

// --- move 2: a hop, a faster bounce from where it lands, the landing ---

void move02Start() {
    hopStart(D26::kMove02Start, "slot 26 move 2 start", 0x0D);
}
// The bounce leaves y where the first landing found it.
void move02Hop() {
    if (!hopFlight())
        return;
    advancePhase();
    setSelf8(S26::kAirborne, 0);
    run(&requestVoice230);
    startMotionRow(D26::kMove02Bounce, "slot 26 move 2 bounce");
    animationSet1(0x10 + strength() / 2u);
}
void move02Bounce() {
    if (!hopFlight())
        return;
    advancePhase();
    hopLanding(0x13);
}
constexpr Routine kMove02Rows[] = {&move02Start, &move02Hop, &move02Bounce, &endMoveToCrouch};
constexpr RoutineTable kMove02{kMove02Rows, "slot 26 move 2"};

// --- move 0x18: one hop, its landing a frame shorter or longer by the strength ---

void move18Start() {
    hopStart(D26::kMove18Start, "slot 26 move 0x18 start", 0x30);
}
void move18Hop() {
    if (!hopFlight())
        return;
    advancePhase();
    hopLanding(0x33);
    // Strengths 0, 2 and 4 change the timer by -1, 0 and 1. This must follow hopLanding, which
    // chooses the animation being adjusted.
    setSelf8(S26::kFrameTimer, static_cast<u8>(self8(S26::kFrameTimer) + strength() / 2 - 1));
}
constexpr Routine kMove18Rows[] = {&move18Start, &move18Hop, &endMoveToCrouch};
constexpr RoutineTable kMove18{kMove18Rows, "slot 26 move 0x18"};

// --- move 0x1A: a hop that grabs on a cue once on the ground, the slam and the slide ---

constexpr u8 kMove1ATakeOff = 0x10, kMove1AHold = 8, kMove1ASlam = 0x0A, kMove1ASlide = 0x0C,
             kMove1ARecovery = 0x0E;

void move1AStart() {
    setPhase(kMove1ATakeOff);
    setSelf8(S26::kCancelLock, 1);
    setSelf8(S26::kCounterHittable, 1);
    gainGauge(1);
    run(&addMatchScore);
    setSelf32(S26::kVelY, fixed(3.5));
    setSelf32(S26::kAccelY, fixed(-0.5));
    setSelf32(S26::kAccelX, 0);
    setSelf32(S26::kVelX,
              byFacing(read32(chars3Data(D26::kMove1AHop + 4 * strengthRow("slot 26 move 0x1A hop")))));
    animationSet1(0x36);
}
// Waits on the ground while the cue is set, then hands over to the flight in phase 2. This row is
// phase 0x10, last in the table though it runs second.
void move1ATakeOff() {
    if (cue() == 0) {
        setPhase(2);
        setSelf8(S26::kAirborne, 1);
    }
    step();
}
// In the air a negative cue freezes the animation until the floor is reached. On landing the code
// falls through, so a positive cue can try the grab in that same frame.
void move1AFlight() {
    if (airborne()) {
        if (!moveToFloor()) {
            if (signedCue() >= 0)
                step();
            return;
        }
        setSelf8(S26::kAirborne, 0);
        setSelf16(S26::kY, self16(S26::kFloorY));
    }
    if (signedCue() <= 0)
        return step();
    setSelf8(S26::kFrameCue, 0);
    if (askWithD0(&testThrowAllowed, kMove1AGrabRange)) {
        setPhase(kMove1AHold);
        step();
        return placeOpponent();
    }
    // A refused grab becomes a second hop, which lands in phase 6 and ends in neutral.
    setPhase(4);
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kVelY, fixed(5.0));
    setSelf32(S26::kAccelY, fixed(-0.375));
    setSelf32(S26::kAccelX, 0);
    setSelf32(S26::kVelX,
              byFacing(read32(chars3Data(D26::kMove1AReHop + 4 * strengthRow("slot 26 move 0x1A re-hop")))));
    step();
}
void move1AReHop() {
    if (!moveToFloor())
        return step();
    setPhase(6);
    landOnFloor();
    animationSet1(0x37);
}
void move1AHold() {
    if (!animationEnded()) {
        step();
        return placeOpponent();
    }
    setPhase(kMove1ASlam);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf8(S26::kAirborne, 0);
    // The 48-pixel push follows the facing and comes before the opponent is placed.
    movePixelsByFacing(kSlidePush);
    withD0(&spawnHitSparkForAttack, kSlideSpark);
    shake(kSlideShake);
    animationSet1(0x38);
    placeOpponentAndFrame();
}
void move1ASlam() {
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    // The cue is not cleared here, so a cue of 1 is still there for move1ASlide to spark on.
    setPhase(kMove1ASlide);
    // Lower strengths shorten this frame: 0 takes 4 off, 2 takes 2 off and 4 leaves it.
    setSelf8(S26::kFrameTimer, static_cast<u8>(self8(S26::kFrameTimer) + strength() - 4));
    placeOpponentAndFrame();
}
// The slide keeps the hop's velocity; a cue of 1 sparks once, a negative one ends it.
void move1ASlide() {
    if (cue() == 0)
        setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    // Storing 2 keeps the spark from repeating. A nonzero cue also holds the slide's travel until
    // the animation brings it back to 0.
    if (cue() == kSlideSparkCue) {
        setSelf8(S26::kFrameCue, kSlideSparkShown);
        shake(kSlideShake);
        withD0(&spawnHitSparkForAttack, kSlideSpark);
    }
    if (signedCue() >= 0) {
        step();
        return placeOpponentAndFrame();
    }
    setPhase(kMove1ARecovery);
    // Unsigned negation reverses the slide: 0x00020000 becomes 0xFFFE0000, so move1ARecovery backs
    // off at the same speed.
    setSelf32(S26::kVelX, 0u - self32(S26::kVelX));
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf16(S26::kPosY, 0);
    withD0(&applyThrowImpact, strengthByte(D26::kMove1AImpact, "slot 26 move 0x1A impact"));
}
void move1ARecovery() {
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0)
        setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    step();
}
constexpr Routine kMove1ARows[] = {&move1AStart,           &move1AFlight,   &move1AReHop,
                                   &endAnimationToNeutral, &move1AHold,     &move1ASlam,
                                   &move1ASlide,           &move1ARecovery, &move1ATakeOff};
constexpr RoutineTable kMove1A{kMove1ARows, "slot 26 move 0x1A"};

// --- move 0x20: the lunge, the beating hold, the drag back, the leap and the slam ---

void move20Start() {
    advancePhase();
    setSelf8(S26::kCancelLock, 1);
    gainGauge(3);
    animationSet1(0);
}
// The grab is tested once, when the lunge animation has ended; a refusal goes to phase 4 and plays
// animation 1 out to neutral.
void move20Lunge() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, kMove20GrabRange)) {
        setPhase(4);
        return animationSet1(1);
    }
    setPhase(6);
    setSelf16(S26::kHoldTimer, strengthWord(D26::kMove20Hold, "slot 26 move 0x20 hold"));
    animationSet1(0x18);
    run(&positionOpponentAndSetFrameB);
}
// A cue gives one hit, since it is cleared. The hold goes on until testCpuThrowEscape answers
// true, and that answer leads on to the drag and the slam rather than freeing the opponent here.
void move20Beat() {
    run(&advanceByInputOrChance);
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        withD0(&applyHitWithSpark, kBeatHit);
    }
    if (!ask(&testCpuThrowEscape)) {
        step();
        return placeOpponent();
    }
    setPhase(8);
    animationSet1(0x19);
    placeOpponentAndFrame();
}
void move20Backing() {
    setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setPhase(0x0C);
    setSelf8(S26::kFrameCue, 0);
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kAccelY, fixed(-0.5));
    setSelf8(S26::kFrameTimer, strengthByte(D26::kMove20LeapTime, "slot 26 move 0x20 leap time"));
    // Backward: positive with the facing 0.
    const u32 vx = strengthLong(D26::kMove20Leap, 0, 2, "slot 26 move 0x20 leap");
    setSelf32(S26::kVelX, self8(S26::kFacing) != 0 ? 0u - vx : vx);
    setSelf32(S26::kVelY, strengthLong(D26::kMove20Leap, 1, 2, "slot 26 move 0x20 leap"));
    step();
    placeOpponentAndFrame();
}
void move20Leap() {
    if (!moveToFloor()) {
        step();
        return placeOpponent();
    }
    setPhase(0x0E);
    landOnFloor();
    shake(kSlamShake);
    // The landing applies this hit, and move20Slam applies the throw impact later at its own cue.
    withD0(&applyHitWithSpark, kSlamHit);
    animationSet1(0x1A);
    placeOpponentAndFrame();
}
void move20Slam() {
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    setSelf8(S26::kFrameCue, 0);
    withD0(&applyThrowImpact, kSlamImpact);
    step();
    placeOpponentAndFrame();
}
// slot26DragBackStep moves on by advancePhase, so the row after it must be the one that uses its
// velocity. Other changes set twice the row number, such as 8 for row 4.
constexpr Routine kMove20Rows[] = {&move20Start, &move20Lunge,        &endAnimationToNeutral,
                                   &move20Beat,  &slot26DragBackStep, &move20Backing,
                                   &move20Leap,  &move20Slam};
constexpr RoutineTable kMove20{kMove20Rows, "slot 26 move 0x20"};

} // namespace

} // namespace board::slot26::strikes

namespace board {

void slot26Move02() {
    dispatchMovePhase(slot26::strikes::kMove02);
}
void slot26Move18() {
    dispatchMovePhase(slot26::strikes::kMove18);
}
void slot26Move1A() {
    dispatchMovePhase(slot26::strikes::kMove1A);
}
void slot26Move20() {
    dispatchMovePhase(slot26::strikes::kMove20);
}

// Waits for the cue, then sets a drag of 4.0 toward higher x for facing 0 and toward lower x
// otherwise. It does not move the fighter by that speed itself; the next phase adds it, as
// move20Backing does here and throw30Back does in move 0x12.
void slot26DragBackStep() {
    using namespace slot26;
    if (cue() == 0) {
        step();
        return placeOpponent();
    }
    advancePhase();
    setSelf8(S26::kFrameCue, 0);
    setSelf32(S26::kAccelX, 0);
    setSelf32(S26::kVelX, self8(S26::kFacing) == 0 ? fixed(4.0) : fixed(-4.0));
    step();
    placeOpponentAndFrame();
}

} // namespace board
