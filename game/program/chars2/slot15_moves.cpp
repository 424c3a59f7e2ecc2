/*
 * Runs slot 15's moves 0x00 to 0x0C, one phase row a frame: the teleport, three projectile moves,
 * the gauge-mode activation, the gauge reversal and the vanishing jump. The teleport and the
 * vanishing jump both work out a horizontal goal first and reach it later through kTargetX, one by
 * gliding, the other by being placed there. The projectile moves share an opening that sets
 * kCancelLock, and each lets go of it at its own time. kMoveCounter and kScriptTimer carry frame
 * counts from one phase to the next, so the phase that sets them and the one that uses them must
 * be changed together.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace slot15;

namespace slot15 {

void slot15SetProjectileHitBytes(BoardAddress shot) {
    write8(shot + ProjectileField::kPower, 12);
    write8(shot + ProjectileField::kPowerDelay, 2);
    write8(shot + ProjectileField::kPowerPeriod, 8);
}

} // namespace slot15

namespace {

// --- move 0x00, the teleport ---

void teleportStep2();

void teleportStart() {
    // Set before teleportStep2 runs in this same frame, because that call may already advance the
    // phase.
    setPhase(2);
    setSelf8(S15::kAirTeleportUsed, 1);
    setSelf8(S15::kCancelLock, 1);
    // The opponent's position is taken now, so the teleport goes to where the opponent stood at
    // the start, even if it moves meanwhile.
    setSelf32(S15::kTargetX, read32(selfOpponent() + S15::kPosX));
    // Makes the first cue other than 0xFF count as a change in slot15TrackFrameAction.
    setSelf8(S15::kLastFrameAction, 0xFF);
    animationSet1(7);
    teleportStep2();
}
void teleportStep2() {
    step();
    slot15TrackFrameAction();
    if (!animationEnded())
        return;
    advancePhase();
    // Must match the factor in slot15TeleportVelocity, which divides the distance into 16 frames.
    setSelf8(S15::kMoveCounter, 16);
    slot15TeleportVelocity();
}
// It moves on each of the 16 frames, so that it stands on the target on the last one.
void teleportGlide() {
    addToLong(S15::kPosX, self32(S15::kVelX));
    setSelf8(S15::kMoveCounter, self8(S15::kMoveCounter) - 1);
    if (self8(S15::kMoveCounter) != 0)
        return;
    advancePhase();
    faceOpponent();
    // kEndFacing selects the bit of kEdgeContact to test: 1 gives mask 2. The mask with 7 keeps
    // the shift inside a byte.
    if ((self8(S15::kEdgeContact) & (1u << (self8(S15::kEndFacing) & 7))) != 0)
        setSelf8(S15::kTeleportAtEdge, 0xFF);
    animationSet1(8);
}
void teleportAppear() {
    step();
    slot15TrackFrameAction();
    if (!animationEnded())
        return;
    advancePhase();
    // In the air teleportEnd acts on the very next frame; on the ground the 6 set below gives a
    // short recovery in which cancelling is already allowed.
    setSelf8(S15::kMoveCounter, 1);
    if (airborne())
        return;
    setSelf8(S15::kMoveCounter, 6);
    setSelf8(S15::kCancelLock, 0);
    animationSet0(0);
}
void teleportEnd() {
    step();
    setSelf8(S15::kMoveCounter, self8(S15::kMoveCounter) - 1);
    if (self8(S15::kMoveCounter) != 0)
        return;
    if (!airborne())
        return returnToNeutral();
    // The glide speed must not carry into the fall, so all motion is cleared and only the pull
    // remains.
    setSelf32(S15::kRoutine, kS15Falling);
    setSelf8(S15::kCancelLock, 0);
    setSelf32(S15::kVelX, 0);
    setSelf32(S15::kAccelX, 0);
    setSelf32(S15::kVelY, 0);
    setSelf32(S15::kAccelY, fixed(-0.1875));
    animationSet0(0x21);
}

constexpr Routine kTeleportRows[] = {&teleportStart, &teleportStep2, &teleportGlide, &teleportAppear,
                                     &teleportEnd};
constexpr RoutineTable kTeleportTable{kTeleportRows, "slot 15 move 0x00 phases"};

// --- moves 0x02, 0x04, 0x06, the projectiles ---

void shotOpening(u16 gauge, u32 animation) {
    advancePhase();
    setSelf8(S15::kCancelLock, 1);
    gainGauge(gauge);
    run(&addMatchScore);
    // Strengths 0, 2 and 4 pick three animations in a row from the base: 11 to 13, 14 to 16 or 18
    // to 20.
    animationSet1(animation + strength() / 2u);
}
void projectileOpening() {
    shotOpening(4, 11);
}
void projectileRelease() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    setPhase(4);
    // Frame count for animateToNeutralWithTimedCancel, the next row.
    setSelf8(S15::kScriptTimer, 5);
    const u16 type = selfLevel() < 0 ? 28 : 15;
    if (spawnProjectile(type, strength(), 0, 0, true))
        slot15SetProjectileHitBytes(gCpu.A4);
    // A second projectile is added only in gauge mode and only while kModeLength has not fallen
    // below kCompanionLength.
    if (self8(S15::kGaugeModeActive) == 0 || self16(S15::kModeLength) < self16(S15::kCompanionLength))
        return;
    if (spawnProjectile(type, strength(), 0, 0, true)) {
        // A4 now points at the second projectile. Its delay is the low byte of kCompanionLength,
        // so that it follows the first at a distance.
        write8(gCpu.A4 + ProjectileField::kLaunchDelay, lowByte(self16(S15::kCompanionLength)));
        slot15SetProjectileHitBytes(gCpu.A4);
    }
}
constexpr Routine kProjectileRows[] = {&projectileOpening, &projectileRelease,
                                       &animateToNeutralWithTimedCancel};
constexpr RoutineTable kProjectileTable{kProjectileRows, "slot 15 move 0x02 phases"};

void risingOpening() {
    shotOpening(6, 14);
}
void risingRelease() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    setPhase(4);
    spawnProjectile(0x0019, strength(), 10, 0, true);
}
// The move rests while its shot is linked. With unlock the player may cancel as soon as the shot
// is gone; without it the lock is left to heavyRecover.
void awaitShotGone(u32 animation, bool unlock) {
    if (self16(S15::kProjectileLink) != 0)
        return step();
    advancePhase();
    if (unlock)
        setSelf8(S15::kCancelLock, 0);
    animationSet1(animation);
}
void risingAwait() {
    awaitShotGone(17, true);
}
constexpr Routine kRisingRows[] = {&risingOpening, &risingRelease, &risingAwait, &animateToNeutralWithCancel};
constexpr RoutineTable kRisingTable{kRisingRows, "slot 15 move 0x04 phases"};

void heavyOpening() {
    shotOpening(6, 18);
}
void heavyRelease() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    setPhase(4);
    // Shares the low byte 0x19 with the rising shot and shifts the strength by 6, so 0, 2 and 4
    // arrive as 6, 8 and 10.
    spawnProjectile(0x0219, static_cast<u8>(strength() + 6), 10, 0, true);
    setSelf8(S15::kShotSpawned, 1);
    setSelf8(S15::kScriptTimer, 3);
}
void heavyAwait() {
    awaitShotGone(21, false);
}
// The tail of animateToNeutralWithTimedCancel after the shot's own wait.
void heavyRecover() {
    if (animationEnded())
        return returnToNeutral();
    // From the 3 set at release, two frames only step, and the third lifts the lock and goes on to
    // the opponent test, which then runs on each later frame too.
    if (self8(S15::kScriptTimer) != 0) {
        setSelf8(S15::kScriptTimer, self8(S15::kScriptTimer) - 1);
        if (self8(S15::kScriptTimer) != 0)
            return step();
        setSelf8(S15::kCancelLock, 0);
    }
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kHeavyRows[] = {&heavyOpening, &heavyRelease, &heavyAwait, &heavyRecover};
constexpr RoutineTable kHeavyTable{kHeavyRows, "slot 15 move 0x06 phases"};

// --- move 0x08, the gauge-mode activation ---

void activationFlash() {
    if (frameEvent()) {
        advancePhase();
        setSelf8(S15::kFlashShown, 0xFF);
        setSelf8(S15::kScriptTimer, 30);
        gCpu.D0 = airborne() ? 0 : 2;
        gCpu.D1 = 85;
        run(&spawnEffect43);
        // Drops command progress gathered before the activation.
        slot15ClearCommandSteps();
    }
    step();
}
constexpr Routine kActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                       &finishGaugeModeActivation};
constexpr RoutineTable kActivationTable{kActivationRows, "slot 15 move 0x08 phases"};

// --- move 0x0A, the gauge reversal ---

void reversalRecover() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(23);
}
constexpr Routine kReversalRows[] = {&stepSpawnEffect5OnCue, &reversalRecover, &endAnimationToNeutral};
constexpr RoutineTable kReversalTable{kReversalRows, "slot 15 move 0x0A phases"};

// --- move 0x0C, the vanishing jump ---

void vanishRise() {
    // Moves by hand while the vertical speed is not negative. X moves only if the player is still
    // above the floor after the vertical step, and the second test leaves on the same frame the
    // speed turns negative or the floor is reached.
    if (static_cast<s16>(self16(S15::kVertSpeed)) >= 0) {
        addToLong(S15::kPosY, self32(S15::kVelY));
        addToLong(S15::kVelY, self32(S15::kAccelY));
        if (aboveFloor()) {
            addToLong(S15::kPosX, self32(S15::kVelX));
            addToLong(S15::kVelX, self32(S15::kAccelX));
        }
        if (static_cast<s16>(self16(S15::kVertSpeed)) >= 0 && aboveFloor())
            return;
    }
    advancePhase();
    setSelf8(S15::kOnceEffectB, 0);
    setSelf8(S15::kOnceEffectA, 0);
    setSelf8(S15::kOnceEffectTriple, 0);
    // When the setting answers true, kOutOfCollision keeps its value.
    if (!ask(&testSetting3Bit2))
        setSelf8(S15::kOutOfCollision, 0);
    setSelf8(S15::kFrameEffect, 0);
    animationSet1(2);
}
void vanishHide() {
    step();
    slot15TrackFrameAction();
    if (frameEvent()) {
        advancePhase();
        // The landing point is worked out once, from the motion at this moment; from here on
        // vanishPlace no longer moves the player along the arc.
        return slot15PredictLandingX();
    }
    if (aboveFloor()) {
        // Comes after slot15TrackFrameAction on purpose: it wipes the effect that call may just
        // have set, so none shows during the fall.
        setSelf8(S15::kFrameEffect, 0);
        run(&moveAirborneAndTestFloor);
    }
}
void vanishPlace() {
    step();
    slot15TrackFrameAction();
    // vanishHide waited for the frame word to become nonzero; this phase waits for it to return to
    // zero before placing the player.
    if (frameEvent())
        return;
    advancePhase();
    setSelf32(S15::kPosX, self32(S15::kTargetX));
    setSelf16(S15::kY, self16(S15::kFloorY));
    faceOpponent();
    setSelf8(S15::kKnockedOut, 0);
    setSelf8(S15::kSlidMoved, 0);
    setSelf8(S15::kComboCount, 0);
    setSelf8(S15::kByte5D, 0);
}
void vanishLand() {
    step();
    slot15TrackFrameAction();
    if (!animationEnded())
        return;
    setSelf32(S15::kRoutine, 0x00040202);
    setSelf8(S15::kAirborne, 0);
}
constexpr Routine kVanishRows[] = {&vanishRise, &vanishHide, &vanishPlace, &vanishLand};
constexpr RoutineTable kVanishTable{kVanishRows, "slot 15 move 0x0C phases"};

} // namespace

void slot15Move00() {
    dispatchMovePhase(kTeleportTable);
}
void slot15Move02() {
    dispatchMovePhase(kProjectileTable);
}
void slot15Move04() {
    dispatchMovePhase(kRisingTable);
}
void slot15Move06() {
    dispatchMovePhase(kHeavyTable);
}
void slot15Move08() {
    dispatchMovePhase(kActivationTable);
}
void slot15Move0A() {
    dispatchMovePhase(kReversalTable);
}
void slot15Move0C() {
    dispatchMovePhase(kVanishTable);
}

// Writes an effect only when the cue changes, so a frame held for several steps sets it once. Cue
// 3 gives (3 + 24) * 2 = 54 and a negative cue gives 0; 103 is the highest cue whose result fits
// the byte.
void slot15TrackFrameAction() {
    const u8 cue = self8(S15::kFrameCue);
    if (cue == self8(S15::kLastFrameAction))
        return;
    setSelf8(S15::kLastFrameAction, cue);
    setSelf8(S15::kFrameEffect, static_cast<s8>(cue) < 0 ? 0 : static_cast<u8>((cue + 24) * 2));
}

// Sets a speed that covers the distance in 16 frames: 4096 is 1/16 in 16.16. From X 40 to target
// 100 it is 60 * 4096, or 3.75 a frame, and 16 * 3.75 = 60. Clearing the fraction of kPosX makes
// the last frame end exactly on the target.
void slot15TeleportVelocity() {
    s16 offset = static_cast<s16>(
        s15Word(D15::kTeleportOffsets, 4, self8(S15::kTeleportVariant) / 2u, "slot 15 teleport offsets"));
    if (self8(S15::kFacing) == 1)
        offset = static_cast<s16>(-offset);
    const s16 target = static_cast<s16>(self16(S15::kTargetXWhole) + offset);
    // The variant serves one teleport, so it is reset only after the table has been read.
    setSelf8(S15::kTeleportVariant, 0);
    setSelf32(S15::kVelX, static_cast<u32>((target - static_cast<s16>(self16(S15::kX))) * 4096));
    setSelf16(S15::kPosX, 0);
}

// Plays the fall forward on local copies and stores only the resulting X. It stops at the first
// step below the floor: with floor 0, height 2.0, no vertical speed, pull -1.0 and X speed 3.0,
// the heights are 2, 1, -1 and the result is X + 9.
void slot15PredictLandingX() {
    s32 x = static_cast<s32>(self32(S15::kPosX)), vx = static_cast<s32>(self32(S15::kVelX));
    s32 y = static_cast<s32>(self32(S15::kPosY)), vy = static_cast<s32>(self32(S15::kVelY));
    const s32 ax = static_cast<s32>(self32(S15::kAccelX)), ay = static_cast<s32>(self32(S15::kAccelY));
    const s16 floor = static_cast<s16>(self16(S15::kFloorY));
    u32 steps = 0;
    // A copy that never comes down (no pull while it rises) would never end: it stops where it is.
    while (static_cast<s16>(static_cast<u32>(y) >> 16) >= floor) {
        if (++steps > kS15LandingPredictionSteps) {
            failProgramInvariant("slot 15 landing prediction never lands", steps);
            break;
        }
        x += vx;
        y += vy;
        vx += ax;
        vy += ay;
    }
    setSelf32(S15::kTargetX, static_cast<u32>(x));
}

// Zeroes 16 longs at kCommandStates and 4 at kCommandStatesB; the offsets run in bytes.
void slot15ClearCommandSteps() {
    for (u32 offset = 0; offset < 16 * 4; offset += 4)
        setSelf32(S15::kCommandStates + offset, 0);
    for (u32 offset = 0; offset < 4 * 4; offset += 4)
        setSelf32(S15::kCommandStatesB + offset, 0);
}

} // namespace board
