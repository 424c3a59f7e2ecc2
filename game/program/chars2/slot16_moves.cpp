/*
 * Runs a gauge activation, a button move, two reversals, two drifting attacks and a stepping
 * attack with a projectile. Each move is a small routine table stepped by the player's phase, and
 * animation cues tell a phase when to act or give way. The drifting attacks share an opening that
 * stores the speed and, for a CPU player, draws a plan which the drift step then carries out. A
 * cue is generally cleared once used, because the following step reads the same byte.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

// The file's own steps: moves 0x00 to 0x0C.
namespace board::slot16::moves {

namespace {

using P = ProjectileField;

constexpr u8 kS16StepProjectileType = 16;
constexpr u8 kS16ProjectileClass = 10;
constexpr u8 kS16LungeEvent = 3, kS16ShotEvent = 3, kS16LastEvent = 4;
constexpr s16 kS16Lunge = 48;
constexpr u8 kS16CloseDriftFrames = 70;

u8 cue() {
    return self8(S16::kFrameCue);
}
void clearCue() {
    setSelf8(S16::kFrameCue, 0);
}
void moveXWord(s16 pixels) {
    setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (self8(S16::kFacing) != 0 ? pixels : -pixels)));
}

// --- move 0x00, the pair-button gauge move ---

void pairFlash() {
    // Tests just the low byte of the frame word; the phase waits here until it is nonzero.
    if ((self16(S16::kFrameWord) & 0xFF) != 0) {
        advancePhase();
        setSelf8(S16::kFlashShown, 0xFF);
        setSelf8(S16::kScriptTimer, 30);
        // The effect sits at (-36, 83) in the air and (0, 85) on the ground. The negative offset
        // travels as the word 0xFFDC.
        gCpu.D0 = static_cast<u16>(airborne() ? -36 : 0);
        gCpu.D1 = airborne() ? 83 : 85;
        run(&spawnEffect43);
        run(&clearCommandStepStatesShort);
    }
    step();
}
constexpr Routine kPairRows[] = {&startGaugeModeActivation, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPairTable{kPairRows, "slot 16 move 0x00 phases"};

// --- move 0x02, button 15 ---

void button15Opening() {
    advancePhase();
    setSelf8(S16::kCancelLock, 1);
    // A gauge attack leaves the permission count untouched; otherwise each use takes one.
    if (self8(S16::kGaugeAttack) == 0)
        setSelf8(S16::kSetupPermission, self8(S16::kSetupPermission) - 1);
    setSelf8(S16::kCounterHittable, 0);
    setSelf8(S16::kHold, 0);
    animationSet1(45);
}
constexpr Routine kButton15Rows[] = {&button15Opening, &finishMoveToNeutral};
constexpr RoutineTable kButton15Table{kButton15Rows, "slot 16 move 0x02 phases"};

// --- moves 0x04 and 0x06, the gauge reversals ---

void reversalSpark() {
    // Nothing but the animation advances until a cue arrives; the spark then appears once, as the
    // phase moves on.
    if (cue() != 0) {
        advancePhase();
        clearCue();
        run(&spawnEffect5ForCharacter);
    }
    step();
}
void lunge() {
    step();
    // The end is tested before the cue, so an ended animation returns to neutral without another
    // lunge.
    if (animationEnded()) {
        write8(selfOpponent() + S16::kHitTestDelay, 5);
        return returnToNeutral();
    }
    // Other cues are left as they are. Cue 3 moves the player 48 pixels forward and is cleared so
    // that it is not used twice.
    if (cue() != kS16LungeEvent)
        return;
    clearCue();
    moveXWord(kS16Lunge);
}
constexpr Routine kReversalRows[] = {&reversalSpark, &lunge};
constexpr RoutineTable kReversalTable{kReversalRows, "slot 16 move 0x04 phases"};
constexpr Routine kLevelReversalRows[] = {&reversalSpark, &animateToNeutralTagOpponent};
constexpr RoutineTable kLevelReversalTable{kLevelReversalRows, "slot 16 move 0x06 phases"};

// --- moves 0x08 and 0x0A, the drifting attacks ---

void driftOpening(u32 speed, u32 animation, u16 limit) {
    advancePhase();
    setSelf8(S16::kCancelLock, 1);
    setSelf8(S16::kDriftingMove, 1);
    gainGauge(6);
    run(&addMatchScore);
    setSelf32(S16::kVelX, speed);
    animationSet1(animation);
    if (selfIsCpu()) {
        // The distance limit is handed over in D2 and matters just to the CPU's plan; a human
        // player steers with the held direction.
        gCpu.D2 = limit;
        run(&slot16PlanCpuDrift);
    }
}
void drift08Opening() {
    driftOpening(0xFFFE8000, 47, 104);
}
void drift0AOpening() {
    driftOpening(0xFFFF0000, 48, 152);
}
constexpr Routine kDrift08Rows[] = {&drift08Opening, &slot16WaitEventThenDrift, &slot16DriftStep,
                                    &animateToNeutralWithCancel};
constexpr RoutineTable kDrift08Table{kDrift08Rows, "slot 16 move 0x08 phases"};
constexpr Routine kDrift0ARows[] = {&drift0AOpening, &slot16WaitEventThenDrift, &slot16DriftStep,
                                    &animateToNeutralWithCancel};
constexpr RoutineTable kDrift0ATable{kDrift0ARows, "slot 16 move 0x0A phases"};

// --- move 0x0C, the stepping attack with its projectile ---

void steppingOpening() {
    advancePhase();
    setSelf8(S16::kCancelLock, 1);
    setSelf8(S16::kDriftingMove, 0);
    setSelf8(S16::kScoredByStrength, 1);
    gainGauge(7);
    run(&addMatchScore);
    // Animation 49, 50 or 51 for strengths 0, 2 and 4.
    animationSet1(49 + strength() / 2u);
    slot16StepForwardByEvent();
}
void stepProjectile() {
    const BoardAddress player = gCpu.A6;
    // With no free object the attack carries on without its projectile, as the caller has already
    // advanced the phase.
    if (!ask(&takeProjectileObject))
        return;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kActive, read8(shot + P::kActive) + 1);
    write8(shot + P::kObjectType, kS16StepProjectileType);
    // Side, facing, position and strength are copied at launch, so later changes to the player do
    // not alter these fields. The raw strength 0, 2 or 4 is stored, not its half.
    write8(shot + P::kAttackerSlot, self8(S16::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(S16::kPlayerSide));
    write8(shot + P::kStrengthCode, strength());
    write8(shot + P::kCollisionClass, kS16ProjectileClass);
    write8(shot + P::kEnhancedFlag, 0);
    write8(shot + P::kCoordinateFrame, self8(S16::kCoordinateFrame));
    write8(shot + P::kFacing, self8(S16::kFacing));
    write16(shot + P::kRowIndex, self16(S16::kRowIndex));
    write16(shot + P::kX, self16(S16::kX));
    write16(shot + P::kY, self16(S16::kY));
    write16(shot + P::kHitsLeft, 0);
    // The owner is kept as a word form of the player's address, taken from A6 before the
    // allocation call.
    write16(shot + P::kOwner, wordFromAddress(player));
}
void stepping() {
    step();
    if (cue() == kS16ShotEvent) {
        advancePhase();
        // Moves the player before the launch, so the projectile copies the x after the step. It
        // also clears the cue, so steppingLast does not see the shot's cue again.
        slot16StepForwardByEvent();
        return stepProjectile();
    }
    if (cue() != 0)
        slot16StepForwardByEvent();
}
void steppingLast() {
    step();
    // Cues other than 4 are ignored here. Cue 4 ends the cancel lock and makes the last step
    // forward.
    if (cue() != kS16LastEvent)
        return;
    advancePhase();
    setSelf8(S16::kCancelLock, 0);
    slot16StepForwardByEvent();
}
constexpr Routine kSteppingRows[] = {&steppingOpening, &stepping, &steppingLast, &animateToNeutralWithCancel};
constexpr RoutineTable kSteppingTable{kSteppingRows, "slot 16 move 0x0C phases"};

} // namespace

} // namespace board::slot16::moves

namespace board {

void slot16Move00() {
    dispatchMovePhase(slot16::moves::kPairTable);
}
void slot16Move02() {
    dispatchMovePhase(slot16::moves::kButton15Table);
}
void slot16Move04() {
    dispatchMovePhase(slot16::moves::kReversalTable);
}
void slot16Move06() {
    dispatchMovePhase(slot16::moves::kLevelReversalTable);
}
void slot16Move08() {
    dispatchMovePhase(slot16::moves::kDrift08Table);
}
void slot16Move0A() {
    dispatchMovePhase(slot16::moves::kDrift0ATable);
}
void slot16Move0C() {
    dispatchMovePhase(slot16::moves::kSteppingTable);
}

// The cue is itself the table row, so it must be 0 to 4, with one byte per strength. Cue 4 at
// strength 4 reads offset 3 * 4 + 2 = 14. Bytes are read unsigned, so the step is 0 to 255 pixels
// and never backward.
void slot16StepForwardByEvent() {
    using namespace slot16;
    const u32 row = checkedTableIndex(self8(S16::kFrameCue), 5, "slot 16 step-forward events");
    const u32 column = checkedTableIndex(strength() / 2u, 3, "slot 16 step-forward strengths");
    const s16 pixels = static_cast<s16>(read8(chars2Data(D16::kStepForward + 3 * row + column)));
    setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (self8(S16::kFacing) != 0 ? pixels : -pixels)));
    setSelf8(S16::kFrameCue, 0);
}

void slot16WaitEventThenDrift() {
    using namespace slot16;
    if (self8(S16::kFrameCue) == 0)
        return step();
    advancePhase();
    // Must be cleared before the call below: slot16DriftStep takes a nonzero cue as the end of the
    // drift and would stop at once.
    setSelf8(S16::kFrameCue, 0);
    slot16DriftStep();
}

// Drifts until the next cue, then unlocks cancelling and hands over to the ending. If the
// animation is already over, it goes straight to neutral.
void slot16DriftStep() {
    using namespace slot16;
    if (self8(S16::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S16::kCancelLock, 0);
        if (animationEnded())
            return returnToNeutral();
        run(&testOpponentState0CE);
        return step();
    }
    const BoardAddress opponent = selfOpponent();
    // The opponent's flag is used up here: it is cleared, and kOutOfCollision is set in its place.
    if (read8(opponent + S16::kByte270) != 0) {
        write8(opponent + S16::kByte270, 0);
        write8(opponent + S16::kOutOfCollision, 1);
    }
    const u32 vx = self32(S16::kVelX);
    if (!selfIsCpu()) {
        const u8 held = self8(S16::kRawInput);
        // Input is in screen directions, whatever the facing. As the speed is negative, bit 2
        // moves toward lower x and bit 1 toward higher x; with both held, bit 2 wins.
        if ((held & 2) != 0)
            setSelf32(S16::kPosX, self32(S16::kPosX) + vx);
        else if ((held & 1) != 0)
            setSelf32(S16::kPosX, self32(S16::kPosX) - vx);
    } else if (self8(S16::kDriftDirection) != 0) {
        // The delay runs out before any movement: delay 3 and 10 frames mean three still frames,
        // then ten moving ones.
        if (self8(S16::kDriftDelay) != 0) {
            setSelf8(S16::kDriftDelay, self8(S16::kDriftDelay) - 1);
        } else if (self8(S16::kDriftFrames) != 0) {
            setSelf8(S16::kDriftFrames, self8(S16::kDriftFrames) - 1);
            u32 d = vx;
            // Direction 1 is forward and a negative one backward. With speed -1.5 and direction 1,
            // facing 0 gives -1.5 and facing 1 gives +1.5, both ahead of the player.
            if (static_cast<s8>(self8(S16::kDriftDirection)) < 0)
                d = 0u - d;
            if (self8(S16::kFacing) != 0)
                d = 0u - d;
            setSelf32(S16::kPosX, self32(S16::kPosX) + d);
        }
    }
    step();
}

void slot16PlanCpuDrift() {
    using namespace slot16;
    // Saved first, because the random routine works through the same registers.
    const u16 limit = static_cast<u16>(gCpu.D2);
    // Direction 0 means no drift, so the early return below leaves a CPU player standing.
    setSelf8(S16::kDriftDirection, 0);
    setSelf8(S16::kDriftDelay, 0);
    setSelf8(S16::kDriftFrames, 0);
    const auto draw = [] {
        run(&nextRandom);
        return gCpu.D0 & 3;
    };
    // A draw is 0 to 3, and one value of the four gives up the drift.
    if (draw() == 0)
        return;
    // With a projectile counted for the opponent, or a distance at or under the limit, the plan is
    // to go forward at once for up to 70 frames: 105 pixels at speed 1.5.
    if (read8(selfOpponent() + S16::kProjectileCount) != 0 || self16(S16::kOpponentBoxDistance) <= limit) {
        setSelf8(S16::kDriftDirection, 1);
        setSelf8(S16::kDriftFrames, slot16::moves::kS16CloseDriftFrames);
        return;
    }
    // Direction, delay and duration each take their own draw, so they vary independently over
    // four-entry tables.
    setSelf8(S16::kDriftDirection, read8(chars2Data(D16::kDriftDirections + draw())));
    setSelf8(S16::kDriftDelay, read8(chars2Data(D16::kDriftDelays + draw())));
    setSelf8(S16::kDriftFrames, read8(chars2Data(D16::kDriftDurations + draw())));
}

} // namespace board
