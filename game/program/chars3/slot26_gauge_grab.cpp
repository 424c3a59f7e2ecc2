/*
 * Runs two moves that hold the opponent, both as phase tables: the dispatcher calls the row picked
 * by the phase, and phases go up by twos, so phase 8 is row 4. The grab flashes, tests for a
 * throw, then hits on animation cues until an escape test ends the hold; the hit count chooses a
 * plain end or a stun, and after the stun the strength picks the finisher. The carry flies off the
 * screen, counts presses, waits and drops back in. Steps share their state through the player
 * record that A6 points at: phase, cue, timers and velocities.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the gauge grab (move 0x1E) with its four finishers, and move 0x16 that
// carries the opponent off the screen.
namespace board::slot26::gauge_grab {

namespace {

constexpr u8 kGrabRange = 0x54;
constexpr u8 kBeatHit = 0x55, kFinisherSpark = 0x56, kSlamSpark = 0x37, kCarrySpark = 0x33;
constexpr u8 kPlainImpact = 0x54, kLeapImpact = 0x57, kStrength2Impact = 0x58, kCarryImpact = 0x32;
constexpr s16 kReleaseDistance = 96;
constexpr u8 kStunRingType = 9, kStunRingSubtype = 2;
constexpr u8 kMode10 = 10;
constexpr s16 kCarryTargetFacing0 = 480, kCarryTargetFacing1 = -96;
constexpr u16 kCarryFrames = 32;
constexpr u8 kMashFrames = 60;
constexpr u32 kCarryRise = 0x00020000;
constexpr s16 kSlamStep = 36;

void addX(u32 v) {
    setSelf32(S26::kPosX, self32(S26::kPosX) + v);
}
// Steps until the cue, then writes kRunGauge: 1 with kForceStrong set, 0xFF otherwise. In move
// 0x1E it stays so until grabTry clears it. The offsets pass through u16, so -36 reaches D0 as
// 0x0000FFDC, with no sign bits in the upper half.
void flashOnCue(s16 d0, s16 d1) {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S26::kRunGauge, self8(S26::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(d0);
        gCpu.D1 = static_cast<u16>(d1);
        run(&spawnEffect7ByStrength);
    }
    step();
}
// The self accessors work on the record in A6, so the opponent is put there for one call. Without
// the restore, the rest of the caller's step would write into the opponent's record.
void onOpponent(Routine routine) {
    const BoardAddress player = gCpu.A6;
    gCpu.A6 = selfOpponent();
    routine();
    gCpu.A6 = player;
}
// The step goes first, so that the placement by cue follows the frame the animation has just
// reached.
void stepAndPlace() {
    step();
    placeOpponent();
}

// --- move 0x1E ---

constexpr u8 kRefused = 6, kHold = 8, kPlain = 0x0A, kRelease = 0x0C, kStun = 0x0E, kLeapDrag = 0x10,
             kLeapBack = 0x12, kLeapFlight = 0x14, kLeapSlam = 0x16, kStrength2 = 0x18;

void grabStart() {
    advancePhase();
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(0x40);
}
void grabFlash() {
    flashOnCue(-36, 62);
}
// Steps while the cue is set; the throw test runs on the first call that finds it clear. Phase
// kRefused is written before the test, so a refusal needs no further work and row 3 plays the
// animation out. Success overwrites the phase with kHold, zeroes the hit count and loads the hold
// time for the strength.
void grabTry() {
    step();
    if (cue() != 0)
        return;
    setPhase(kRefused);
    setSelf8(S26::kRunGauge, 0);
    if (!askWithD0(&testThrowAllowed, kGrabRange))
        return;
    setPhase(kHold);
    setSelf16(S26::kHitCount, 0);
    setSelf16(S26::kHoldTimer, strengthWord(D26::kGaugeGrabHold, "slot 26 gauge grab hold"));
    animationSet1(0x41);
}
void grabHold() {
    step();
    run(&advanceByInputOrChance);
    if (cue() != 0) {
        // Clearing the cue makes one cue worth one hit; left set, it would count and hit again on
        // the next call.
        setSelf8(S26::kFrameCue, 0);
        setSelf16(S26::kHitCount, static_cast<u16>(self16(S26::kHitCount) + 1));
        withD0(&applyHitWithSpark, kBeatHit);
    }
    if (ask(&testCpuThrowEscape)) {
        // strength() is 0, 2 or 4, so the release throw needs more than 3, 4 or 5 hits. At
        // strength 2 the limit is 2 / 2 + 3 = 4: four hits lead to the plain finisher, five to the
        // release.
        if (self16(S26::kHitCount) > strength() / 2u + 3u) {
            setPhase(kRelease);
            animationSet1(0x43);
        } else {
            setPhase(kPlain);
            animationSet1(0x42);
        }
    }
    placeOpponentAndFrame();
}
void plainFinisher() {
    if (cue() == 0)
        return stepAndPlace();
    // kRefused serves as the common way out: row 3 finishes the animation after the impact, as it
    // does after strength2Finisher.
    setPhase(kRefused);
    withD0(&spawnHitSparkForAttack, kFinisherSpark);
    withD0(&applyThrowImpact, kPlainImpact);
}
void releaseThrow() {
    step();
    if (cue() == 0)
        return placeOpponentAndFrame();
    setPhase(kStun);
    withD0(&spawnHitSparkForAttack, kFinisherSpark);
    // The opponent is put at the player's height, 96 pixels to the side faced: from x 200, facing
    // 1 gives 296 and facing 0 gives 104.
    const BoardAddress opponent = selfOpponent();
    write16(opponent + S26::kY, self16(S26::kY));
    write16(opponent + S26::kX,
            static_cast<u16>(self16(S26::kX) +
                             (self8(S26::kFacing) != 0 ? kReleaseDistance : -kReleaseDistance)));
    gCpu.D0 = 3;
    gCpu.D1 = 4;
    run(&startOpponentAnimation);
}
// Two animations run here. The player's own sets how long the phase lasts, while the opponent's is
// stepped by hand and started again as 0x1A when its end byte turns negative.
void stun() {
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        run(&slot26StunOpponent);
    }
    const BoardAddress opponent = selfOpponent();
    if (!animationEnded()) {
        run(&stepOpponentAnimation);
        if (static_cast<s8>(read8(opponent + S26::kAnimationEnded)) < 0) {
            gCpu.D0 = 0x1A;
            gCpu.D1 = 4;
            run(&startOpponentAnimation);
        }
        return step();
    }
    // Takes back the two bytes slot26StunOpponent set, before a finisher starts. The sound is
    // requested with the opponent in A6, matching the request made when the stun began.
    write8(opponent + S26::kStunned, 0);
    write8(opponent + S26::kRingFlag, 0);
    onOpponent(&requestSideSound241);
    // Strength 0, 2 or 4 becomes row 0, 1 or 2. Row 0 drags and leaps with the opponent, row 1
    // ends on a single impact phase, and row 2 hands over through the move number: the phase
    // returns to 0 and both fighters are marked as carried.
    switch (strengthRow("slot 26 gauge grab finisher")) {
    case 0:
        setPhase(kLeapDrag);
        animationSet1(0x45);
        run(&positionOpponentAndSetFrameB);
        setSelf16(S26::kY, self16(S26::kFloorY));
        setSelf16(S26::kPosY, 0);
        break;
    case 1:
        setPhase(kStrength2);
        animationSet1(0x44);
        run(&positionOpponentAndSetFrameB);
        break;
    default:
        setSelf8(S26::kSpecialMoveNumber, kS26GaugeGrabFinisher);
        setPhase(0);
        setSelf8(S26::kStageHold, 1);
        setSelf8(S26::kCarried, 1);
        write8(opponent + S26::kCarried, 1);
        animationSet1(0x18);
        run(&positionOpponentAndSetFrameB);
        break;
    }
}
// Moves by the current velocity until the cue, then sets up the leap. The signs send the player
// away from the side faced: facing 0 gets +5.0. With 10.5 upward and -0.5 a frame, the rise is
// spent after 21 frames.
void leapBack() {
    addX(self32(S26::kVelX));
    if (cue() == 0)
        return stepAndPlace();
    setPhase(kLeapFlight);
    setSelf8(S26::kFrameTimer, 22);
    setSelf8(S26::kFrameCue, 0);
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kVelX, self8(S26::kFacing) == 0 ? fixed(5.0) : fixed(-5.0));
    setSelf32(S26::kVelY, fixed(10.5));
    setSelf32(S26::kAccelY, fixed(-0.5));
    step();
    placeOpponentAndFrame();
}
void leapFlight() {
    // moveToFloor does the frame's movement as well as the test, so it must run once per call.
    if (!moveToFloor())
        return stepAndPlace();
    setPhase(kLeapSlam);
    landOnFloor();
    shake(30);
    withD0(&spawnHitSparkForAttack, kSlamSpark);
    animationSet1(0x46);
    placeOpponentAndFrame();
}
void leapSlam() {
    // The end is tested before the cue, so a cue still set on the last frame cannot hold up the
    // exit.
    if (animationEnded())
        return enterPlayerState04();
    if (cue() == 0)
        return stepAndPlace();
    setSelf8(S26::kFrameCue, 0);
    withD0(&applyThrowImpact, kLeapImpact);
    step();
    placeOpponentAndFrame();
}
void strength2Finisher() {
    if (cue() == 0)
        return stepAndPlace();
    setPhase(kRefused);
    withD0(&applyThrowImpact, kStrength2Impact);
    step();
}
// The rows must keep the order of the phase constants: kHold 8 is row 4 and kStrength2 0x18 is row
// 12. A row put in the middle shifts the constants behind it.
constexpr Routine kMove1ERows[] = {&grabStart,          &grabFlash,     &grabTry,      &endAnimationToNeutral,
                                   &grabHold,           &plainFinisher, &releaseThrow, &stun,
                                   &slot26DragBackStep, &leapBack,      &leapFlight,   &leapSlam,
                                   &strength2Finisher};
constexpr RoutineTable kMove1E{kMove1ERows, "slot 26 move 0x1E"};

// --- move 0x16 ---

constexpr u8 kCarryLeap = 6, kMash = 8, kWait = 0x0A, kDrop = 0x0C, kDropFlight = 0x0E, kDropSlam = 0x10;

bool pressedLow(BoardAddress player) {
    return (read16(player + S26::kPressedButtons) & 0xFF) != 0;
}
bool humanAt(BoardAddress player) {
    return read8(player + S26::kCpuControlled) == 0;
}
u16 plusOrMinusOne(bool plus) {
    return plus ? 1 : static_cast<u16>(-1);
}

void carryStart() {
    if (cue() == 0)
        return stepAndPlace();
    advancePhase();
    animationSet1(0x19);
    placeOpponentAndFrame();
}
void carryBack() {
    addX(self32(S26::kVelX));
    if (cue() == 0)
        return stepAndPlace();
    setPhase(kCarryLeap);
    setSelf8(S26::kFrameCue, 0);
    setSelf8(S26::kAirborne, 1);
    // The frame block comes back in A3. A6 is saved around the call because the self accesses
    // below need the player there.
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    const s16 target =
        static_cast<s16>(left + (self8(S26::kFacing) == 0 ? kCarryTargetFacing0 : kCarryTargetFacing1));
    // Finds the speed that covers the way to a point outside the screen in 32 frames. kPosX holds
    // whole pixels in its upper half, hence the shift by 16. With left 100 and facing 0 the target
    // is 580; from x 260 that is 320 pixels, and >> 5 gives 10.0 a frame. The signed shift keeps
    // leftward distances negative. The 5 and kCarryFrames must be changed together.
    const s32 distance =
        static_cast<s32>((static_cast<u32>(static_cast<u16>(target)) << 16) - self32(S26::kPosX));
    setSelf32(S26::kVelX, static_cast<u32>(distance >> 5));
    setSelf16(S26::kStanceTimer, kCarryFrames);
    setSelf32(S26::kVelY, fixed(6.0));
    setSelf32(S26::kAccelY, fixed(-0.375));
    step();
    placeOpponentAndFrame();
}
// The timer alone ends the flight; the floor test's answer is not read. It is lowered before it is
// tested, so of 32 calls 31 move and the last changes phase. kCarryRise adds 2 pixels per moving
// call on top of the vertical velocity.
void carryLeap() {
    setSelf16(S26::kStanceTimer, static_cast<u16>(self16(S26::kStanceTimer) - 1));
    if (self16(S26::kStanceTimer) != 0) {
        setSelf32(S26::kPosY, self32(S26::kPosY) + kCarryRise);
        run(&moveAirborneAndTestFloor);
        return placeOpponentAndFrame();
    }
    setPhase(kMash);
    setSelf8(S26::kMoveTimer, kMashFrames);
    setSelf8(S26::kPressCount, 0);
    // Turned round while outside the screen, since drop takes its direction from this byte: a
    // carry that left on the right with facing 0 now has facing 1, and drop sends it left at
    // -3.75.
    setSelf8(S26::kFacing, self8(S26::kFacing) ^ 1);
    run(&slot26SpawnEffectMode10);
    animationSet1(0x2E);
    placeOpponentAndFrame();
}
// The player's presses lengthen the wait that follows, the opponent's shorten the mashing.
bool mashOver() {
    // One is taken per call and a second when a human opponent has a press, so 60 lasts 40 calls
    // if 20 of them bring presses. Zero is tested after each subtraction, because one more would
    // wrap the byte to 255.
    setSelf8(S26::kMoveTimer, static_cast<u8>(self8(S26::kMoveTimer) - 1));
    if (self8(S26::kMoveTimer) == 0)
        return true;
    // Counts calls with a press, not buttons, so two buttons at once add one. A computer player
    // adds none, which leaves the later wait at 0.
    if (!selfIsCpu() && pressedLow(gCpu.A6)) {
        const u8 count = static_cast<u8>(self8(S26::kPressCount) + 1);
        setSelf8(S26::kPressCount, count);
        setSelf16(S26::kMashShake, plusOrMinusOne((count & 1) != 0));
    }
    const BoardAddress opponent = selfOpponent();
    if (humanAt(opponent) && pressedLow(opponent)) {
        setSelf8(S26::kMoveTimer, static_cast<u8>(self8(S26::kMoveTimer) - 1));
        if (self8(S26::kMoveTimer) == 0)
            return true;
    }
    // The sign follows the timer's parity: it flips on a call that takes one and stays on a call
    // that takes two.
    write16(opponent + S26::kMashShake, plusOrMinusOne((self8(S26::kMoveTimer) & 1) == 0));
    return false;
}
void mash() {
    if (mashOver()) {
        setPhase(kWait);
        setSelf8(S26::kMoveTimer, self8(S26::kPressCount));
    }
    placeOpponentAndFrame();
}
void wait() {
    // After 5 counted presses, five calls count down and the sixth changes phase.
    if (self8(S26::kMoveTimer) == 0)
        setPhase(kDrop);
    else
        setSelf8(S26::kMoveTimer, static_cast<u8>(self8(S26::kMoveTimer) - 1));
    placeOpponentAndFrame();
}
void drop() {
    step();
    if (cue() == 0)
        return placeOpponentAndFrame();
    setPhase(kDropFlight);
    setSelf32(S26::kVelY, fixed(7.75));
    setSelf32(S26::kAccelY, fixed(-0.5));
    setSelf32(S26::kAccelX, 0);
    const bool facing0 = self8(S26::kFacing) == 0;
    setSelf32(S26::kVelX, facing0 ? fixed(3.75) : fixed(-3.75));
    setSelf16(S26::kX, static_cast<u16>(self16(S26::kX) + (facing0 ? kSlamStep : -kSlamStep)));
    placeOpponentAndFrame();
}
// The landing sets y on the floor and leaves the airborne byte until the move ends.
void dropFlight() {
    if (!moveToFloor())
        return stepAndPlace();
    setPhase(kDropSlam);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf16(S26::kPosY, 0);
    shake(45);
    withD0(&spawnHitSparkForAttack, kCarrySpark);
    animationSet1(0x2F);
    placeOpponentAndFrame();
}
void dropSlam() {
    if (animationEnded())
        return returnToNeutral();
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        withD0(&applyThrowImpact, kCarryImpact);
    }
    step();
    placeOpponentAndFrame();
}
// Rows 0 to 2 have no named phase; the constants start with kCarryLeap, 6, at row 3.
constexpr Routine kMove16Rows[] = {&carryStart, &slot26DragBackStep, &carryBack, &carryLeap, &mash, &wait,
                                   &drop,       &dropFlight,         &dropSlam};
constexpr RoutineTable kMove16{kMove16Rows, "slot 26 move 0x16"};

// The three rings' angle step and number.
constexpr u8 kRings[3][2] = {{0x10, 2}, {0x24, 1}, {0x34, 2}};

} // namespace

} // namespace board::slot26::gauge_grab

namespace board {

void slot26Move1E() {
    dispatchMovePhase(slot26::gauge_grab::kMove1E);
}
void slot26Move16() {
    dispatchMovePhase(slot26::gauge_grab::kMove16);
}

// Ties three ring effects to the opponent by address and slot. If the pool runs out it returns at
// once: rings already set up stay, and the stun byte, the ring flag and the sound are not reached.
void slot26StunOpponent() {
    using namespace slot26;
    using namespace slot26::gauge_grab;
    using R = DizzyRingField;
    const BoardAddress player = gCpu.A6;
    const BoardAddress opponent = selfOpponent();
    gCpu.A1 = opponent;
    for (const auto& ring : kRings) {
        if (!ask(&takeEffectObject))
            return;
        const BoardAddress e = gCpu.A4;
        // The new object arrives in A4. A6 is set to the player again after the request, so the
        // next round and onOpponent start from the right record.
        gCpu.A6 = player;
        write8(e + R::kActive, static_cast<u8>(read8(e + R::kActive) + 1));
        write8(e + R::kObjectType, kStunRingType);
        write8(e + R::kObjectSubtype, kStunRingSubtype);
        write8(e + R::kCoordinateFrame, read8(opponent + S26::kCoordinateFrame));
        write8(e + R::kOwnerSlot, read8(opponent + S26::kCharacterSlot));
        write16(e + R::kOwner, wordFromAddress(opponent));
        write8(e + R::kAngleStep, ring[0]);
        write8(e + R::kRingNumber, ring[1]);
    }
    write8(opponent + S26::kStunned, 1);
    write8(opponent + S26::kRingFlag, 1);
    onOpponent(&requestSideSound240);
}

void slot26SpawnEffectMode10() {
    using namespace slot26;
    // Set before the request, so the hold applies even when no effect is free; kEffectLink then
    // keeps its old value.
    setSelf8(S26::kStageHold, 1);
    if (!takeCompanionEffect(gauge_grab::kMode10))
        return;
    const BoardAddress e = gCpu.A4;
    // The effect starts with the player's placement, and the carry calls this in mid-air, so y is
    // replaced by the floor's.
    write16(e + CompanionField::kY, self16(S26::kFloorY));
    setSelf16(S26::kEffectLink, wordFromAddress(e));
}

} // namespace board
