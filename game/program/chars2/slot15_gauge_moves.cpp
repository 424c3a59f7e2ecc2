/*
 * Runs slot 15's even-numbered moves from 0x0E to 0x1A as phase tables: a slot15Move function
 * hands its table to the dispatcher, and the row picked by the phase does one frame's work and
 * decides when to move on. Moves 0x0E, 0x10, 0x18 and 0x1A share an opening, a flash and a
 * countdown, fed by a GaugeMove, before they continue with rows of their own. What has to last
 * between frames sits in the acting player's record, above all kScriptTimer, kFrameCue,
 * kMoveCounter and the motion fields. Routines started with run take their arguments from gCpu
 * registers, which are therefore loaded right before the call.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace slot15;

namespace {

// The per-move values of the common opening of the gauge moves.
struct GaugeMove {
    u32 animation;
    // Signed values that gaugeFlash passes on as 16-bit patterns, so -14 reaches D0 as 0xFFF2.
    s16 flashX, flashY;
    // Table of four bytes; gaugeCountdown reads the one at freezeIndex() into kInvulnerableTimer.
    u32 countdownTable;
    bool freezesOpponent;
    const char* countdownName;
};
constexpr GaugeMove kShot0E{25, -14, 96, D15::kCountdown0E, true, "slot 15 move 0x0E countdown"};
constexpr GaugeMove kGrab10{30, 0, 97, D15::kCountdown10, true, "slot 15 move 0x10 countdown"};
constexpr GaugeMove kShot18{35, 8, 74, D15::kCountdown18, true, "slot 15 move 0x18 countdown"};
constexpr GaugeMove kShot1A{37, 8, 74, D15::kCountdown1A, false, "slot 15 move 0x1A countdown"};

// The 50 loaded here is spent by gaugeFlash and gaugeCountdown together. A later flash cue
// therefore shortens the countdown and leaves the total length of both phases unchanged, as long
// as the cue comes before the timer runs out.
void gaugeOpening(const GaugeMove& m) {
    advancePhase();
    setSelf8(S15::kScriptTimer, 50);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(m.animation);
}
// The grab needs clearCue because it keeps the same animation through the countdown and its leap
// starts on any nonzero cue, so a leftover one would set it off early. Move 0x0E starts a new
// animation after the countdown, and the shots 0x18 and 0x1A wait for cue 2 in particular.
void gaugeFlash(const GaugeMove& m, bool clearCue) {
    setSelf8(S15::kScriptTimer, self8(S15::kScriptTimer) - 1);
    if (self8(S15::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S15::kFlashShown, self8(S15::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(m.flashX);
        gCpu.D1 = static_cast<u16>(m.flashY);
        run(&spawnEffect7ByStrength);
        if (clearCue)
            setSelf8(S15::kFrameCue, 0);
    }
    step();
}
// true once the countdown ran out (the move's next step is up).
bool gaugeCountdown(const GaugeMove& m) {
    // The timer is read as signed and the phase ends at -1, not at 0. If the flash cue came on its
    // 10th frame, 40 is left: 40 more frames step the animation, and the 41st ends the countdown
    // without a step.
    setSelf8(S15::kScriptTimer, self8(S15::kScriptTimer) - 1);
    if (static_cast<s8>(self8(S15::kScriptTimer)) >= 0) {
        step();
        return false;
    }
    advancePhase();
    setSelf8(S15::kFlashShown, 0);
    if (m.freezesOpponent)
        run(&setOpponentByte5F);
    setSelf8(S15::kInvulnerableTimer, s15Byte(m.countdownTable, 4, freezeIndex(), m.countdownName));
    return true;
}

// --- move 0x0E, the gauge projectile ---

void shot0EOpening() {
    // Stays set through the whole move until shot0EFinish clears it, so a new way out of this
    // table has to clear it too.
    setSelf8(S15::kShotMoveRunning, 1);
    gaugeOpening(kShot0E);
}
void shot0EFlash() {
    gaugeFlash(kShot0E, false);
}
void shot0ECountdown() {
    if (!gaugeCountdown(kShot0E))
        return;
    setSelf8(S15::kMoveDirection, 22);
    // Strength is halved to count variants: strengths 0, 2 and 4 give animations 26, 27 and 28.
    animationSet1(26 + strength() / 2u);
}
void shot0ERelease() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    advancePhase();
    // Not linked and not counted: it does not hold back the command input's projectiles.
    if (spawnProjectile(0x001B, strength(), 10, 0, false)) {
        // A4 points at the new projectile only when spawnProjectile returned true, which is why
        // these writes stay inside the condition.
        write8(gCpu.A4 + ProjectileField::kForceStrong, self8(S15::kForceStrong));
        write16(gCpu.A4 + ProjectileField::kHitsLeft, 0x00FF);
        write8(gCpu.A4 + ProjectileField::kTrailSelector, 22);
    }
}
void shot0EFinish() {
    // With no link to the projectile, the end of the throwing animation decides when to go on,
    // unlike shot18Await, which watches kProjectileLink.
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S15::kShotMoveRunning, 0);
    animationSet1(39 + strength() / 2u);
}
constexpr Routine kShot0ERows[] = {&shot0EOpening, &shot0EFlash,  &shot0ECountdown,
                                   &shot0ERelease, &shot0EFinish, &endAnimationToNeutral};
constexpr RoutineTable kShot0ETable{kShot0ERows, "slot 15 move 0x0E phases"};

// --- move 0x10, the leaping grab ---

bool landed() {
    if (aboveFloor())
        return false;
    // The height is put exactly on the floor: the whole part is copied and the 16-bit write at
    // kPosY clears the fraction, so no remainder carries into the next jump.
    setSelf16(S15::kY, self16(S15::kFloorY));
    setSelf16(S15::kPosY, 0);
    setSelf8(S15::kAirborne, 0);
    run(&requestVoice230);
    return true;
}
// Values are 16.16 fixed point in two's complement: 0x00060000 is 6.0, 0xFFFDC000 is -2.25 and
// 0xFFFFD000 is -0.1875. Positive Y is up.
void setMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S15::kVelX, vx);
    setSelf32(S15::kVelY, vy);
    setSelf32(S15::kAccelX, ax);
    setSelf32(S15::kAccelY, ay);
}
void placeHeld() {
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void grabOpening() {
    gaugeOpening(kGrab10);
}
void grabFlash() {
    gaugeFlash(kGrab10, true);
}
void grabCountdown() {
    gaugeCountdown(kGrab10);
}
void grabLeap() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S15::kFrameCue, 0);
    setSelf8(S15::kAirborne, 1);
    // Rising at 6.0 with a pull of 0.1875, the speed reaches zero after 32 moved frames, 99 units
    // up. The X speed is relative to the facing, and negative means forward for
    // slot15MoveAlongFacing.
    setMotion(0xFFFDC000, 0x00060000, 0x00000500, 0xFFFFD000);
}
void grabRise() {
    step();
    // Tested before moving, so the fall starts on the frame after the speed has turned negative,
    // with the X speed cut from 2.25 to about 1.6.
    if (static_cast<s32>(self32(S15::kVelY)) < 0) {
        advancePhase();
        setMotion(0xFFFE6500, 0xFFFFD000, 0x00000500, 0xFFFFD000);
        return animationSet1(31);
    }
    slot15MoveAlongFacing();
    // The reach is tested only on frames with a negative cue. A catch jumps to phase 14 and so
    // skips the fall and the recovery of a missed grab.
    if (frameCue() < 0 && askWithD0(&testAttackReach, 5)) {
        setPhase(14);
        run(&spawnOpponentTrailCopies);
        animationSet1(32);
        gCpu.A4 = selfOpponent();
        run(&positionOpponentAndSetFrameB);
    }
}
void grabFall() {
    step();
    slot15MoveAlongFacing();
    if (!landed())
        return;
    advancePhase();
    animationSet0(17);
}
void grabCarry() {
    // The phase may change here, but the frame still steps and places the opponent, so the held
    // pair stays together during the switch.
    if (animationEnded()) {
        advancePhase();
        setMotion(0, 0xFFFF0000, 0, 0xFFFFA000);
    }
    step();
    placeHeld();
}
void grabDescend() {
    slot15MoveAlongFacing();
    if (!landed()) {
        step();
        return placeHeld();
    }
    advancePhase();
    // The number of hold hits: none at strength 0, one at 2, two at 4. grabHold counts it down and
    // leaves when it goes below zero.
    setSelf8(S15::kMoveCounter, strength() / 2u);
    animationSet1(33);
}
void grabHold() {
    step();
    if (self8(S15::kFrameCue) != 0) {
        // Cleared at once so that one cue counts for one hit.
        setSelf8(S15::kFrameCue, 0);
        setSelf8(S15::kMoveCounter, self8(S15::kMoveCounter) - 1);
        if (static_cast<s8>(self8(S15::kMoveCounter)) < 0) {
            advancePhase();
            animationSet1(34);
        } else {
            gCpu.A1 = selfOpponent();
            // The counter is already lowered here. Strength 4 reads entry 2 + 1 = 3, then 2 + 0 =
            // 2; strength 2 reads entry 1, so the strengths do not share entries.
            gCpu.D0 = s15Byte(D15::kHoldHits, 4, strength() / 2u + self8(S15::kMoveCounter),
                              "slot 15 move 0x10 hold hits");
            run(&applyHitWithSpark);
        }
    }
    placeHeld();
}
// Takes a single frame. D0 is loaded anew for each routine, so the pairs of load and run must stay
// together.
void grabFinal() {
    advancePhase();
    write8(selfOpponent() + S15::kKnockedOut, 1);
    gCpu.D0 = 6;
    run(&spawnHitSparkForAttack);
    gCpu.D0 = s15Word(D15::kFinalHits, 3, strength() / 2u, "slot 15 move 0x10 final hits");
    run(&throwToFloor);
    setSelf8(S15::kAirborne, 1);
    // The leap's speeds with the X sign turned round: the player springs backwards off the
    // opponent.
    setMotion(0x00024000, 0x00060000, 0xFFFFFB00, 0xFFFFD000);
}
void grabLeave() {
    slot15MoveAlongFacing();
    if (!landed())
        return step();
    advancePhase();
    animationSet0(17);
}
// A phase value is twice its row index, so setPhase(14) in grabRise selects grabCarry, row 7.
// Inserting a row before it means changing that number.
constexpr Routine kGrabRows[] = {
    &grabOpening,           &grabFlash, &grabCountdown, &grabLeap, &grabRise,  &grabFall,
    &endAnimationToNeutral, &grabCarry, &grabDescend,   &grabHold, &grabFinal, &grabLeave,
    &endAnimationToNeutral};
constexpr RoutineTable kGrabTable{kGrabRows, "slot 15 move 0x10 phases"};

// --- move 0x12, the dashing reversal ---

void dashStart() {
    if (!animationEnded())
        return step();
    advancePhase();
    const bool right = self8(S15::kFacing) == 1;
    // The speed already carries its sign for the facing, so dashRun adds it directly. It starts at
    // 12.0 and loses 1.0 a frame, which gives 12 frames and 12 + 11 + ... + 1 = 78 units.
    setMotion(right ? 0x000C0000 : 0xFFF40000, 0, right ? 0xFFFF0000 : 0x00010000, 0);
    animationSet1(24);
}
void dashWait() {
    if (self8(S15::kFrameCue) != 0)
        advancePhase();
    step();
}
void dashRun() {
    addToLong(S15::kPosX, self32(S15::kVelX));
    addToLong(S15::kVelX, self32(S15::kAccelX));
    // The end is an exact zero, so the starting speed has to be a whole multiple of the braking;
    // otherwise the speed would pass zero and the dash would turn back.
    if (self32(S15::kVelX) != 0)
        return step();
    advancePhase();
    attackFrame(54);
}
constexpr Routine kDashRows[] = {&stepSpawnEffect5OnCue, &dashStart, &dashWait, &dashRun,
                                 &animateThenEnterState04};
constexpr RoutineTable kDashTable{kDashRows, "slot 15 move 0x12 phases"};

// --- moves 0x14 and 0x16, button 15 ---

void button15Common() {
    if (self8(S15::kGaugeAttack) == 0)
        setSelf8(S15::kSetupPermission, self8(S15::kSetupPermission) - 1);
    setSelf8(S15::kCounterHittable, 0);
    setSelf8(S15::kCrouchPosture, 0);
}
void groundButton15Start() {
    advancePhase();
    setSelf8(S15::kCancelLock, 1);
    button15Common();
    animationSet1(9);
}
constexpr Routine kGroundButton15Rows[] = {&groundButton15Start, &endAnimationToNeutral};
constexpr RoutineTable kGroundButton15Table{kGroundButton15Rows, "slot 15 move 0x14 phases"};

constexpr u8 kHoverFrames = 120;

void hoverStart() {
    advancePhase();
    setSelf8(S15::kCancelLock, 1);
    // A pull of only 1/128 a frame: the speed is still below 1.0 when the 120 frames of hover are
    // over.
    setMotion(0, 0, 0, 0xFFFFFE00);
    slot15FallToFloor();
    button15Common();
    setSelf8(S15::kMoveCounter, kHoverFrames);
    animationSet1(10);
}
void hover() {
    slot15FallToFloor();
    setSelf8(S15::kMoveCounter, self8(S15::kMoveCounter) - 1);
    // Touching the floor does not end the hover; slot15FallToFloor just holds the player there
    // until the counter reaches zero.
    if (self8(S15::kMoveCounter) != 0)
        return step();
    setSelf32(S15::kRoutine, kS15Falling);
    // Only the pull changes, to the usual 0.1875; the fall goes on from the speed gathered while
    // hovering.
    setSelf32(S15::kAccelY, 0xFFFFD000);
    animationSet0(0x21);
}
constexpr Routine kHoverRows[] = {&hoverStart, &hover};
constexpr RoutineTable kHoverTable{kHoverRows, "slot 15 move 0x16 phases"};

// --- moves 0x18 and 0x1A, the gauge shots ---

void gaugeShotRelease(u16 typeWord) {
    step();
    if (self8(S15::kFrameCue) != 2)
        return;
    advancePhase();
    // Gives 2, 3 or 4 hits for strengths 0, 2 and 4.
    if (spawnProjectile(typeWord, strength(), 10, 1, true))
        write16(gCpu.A4 + ProjectileField::kHitsLeft, static_cast<u16>(strength() / 2u + 2));
}

void shot18Opening() {
    gaugeOpening(kShot18);
}
void shot18Flash() {
    gaugeFlash(kShot18, false);
}
void shot18Countdown() {
    gaugeCountdown(kShot18);
}
void shot18Release() {
    gaugeShotRelease(0x001E);
}
void shot18Await() {
    // The shot was spawned linked, so the player holds this pose until the link is zero again.
    if (self16(S15::kProjectileLink) != 0)
        return step();
    advancePhase();
    animationSet1(36);
}
constexpr Routine kShot18Rows[] = {&shot18Opening, &shot18Flash, &shot18Countdown,
                                   &shot18Release, &shot18Await, &endAnimationToNeutral};
constexpr RoutineTable kShot18Table{kShot18Rows, "slot 15 move 0x18 phases"};

void shot1AOpening() {
    setSelf8(S15::kGaugeFinisher, 1);
    gaugeOpening(kShot1A);
}
void shot1AFlash() {
    gaugeFlash(kShot1A, false);
}
void shot1ACountdown() {
    gaugeCountdown(kShot1A);
}
void shot1ARelease() {
    gaugeShotRelease(0x011E);
}
void shot1AAwait() {
    if (self16(S15::kProjectileLink) != 0)
        return step();
    advancePhase();
    animationSet1(38);
}
constexpr Routine kShot1ARows[] = {&shot1AOpening, &shot1AFlash, &shot1ACountdown,
                                   &shot1ARelease, &shot1AAwait, &endAnimationToNeutral};
constexpr RoutineTable kShot1ATable{kShot1ARows, "slot 15 move 0x1A phases"};

} // namespace

void slot15Move0E() {
    dispatchMovePhase(kShot0ETable);
}
void slot15Move10() {
    dispatchMovePhase(kGrabTable);
}
void slot15Move12() {
    dispatchMovePhase(kDashTable);
}
void slot15Move14() {
    dispatchMovePhase(kGroundButton15Table);
}
void slot15Move16() {
    dispatchMovePhase(kHoverTable);
}
void slot15Move18() {
    dispatchMovePhase(kShot18Table);
}
void slot15Move1A() {
    dispatchMovePhase(kShot1ATable);
}

// The position moves by the old speed before the pull is added; keep that order, since it decides
// the length of the arcs. Facing 1 flips only the X step, not the stored speed, so kAccelX needs
// no flip.
void slot15MoveAlongFacing() {
    addToLong(S15::kPosY, self32(S15::kVelY));
    addToLong(S15::kVelY, self32(S15::kAccelY));
    const u32 vx = self32(S15::kVelX);
    addToLong(S15::kPosX, self8(S15::kFacing) == 1 ? 0u - vx : vx);
    addToLong(S15::kVelX, self32(S15::kAccelX));
}

// Here the X speed is absolute, with no regard to the facing. On the floor only the vertical speed
// is cleared: kAccelY stays and pulls again next frame, and kAirborne is left to the caller,
// unlike in landed.
void slot15FallToFloor() {
    addToLong(S15::kPosX, self32(S15::kVelX));
    addToLong(S15::kVelX, self32(S15::kAccelX));
    addToLong(S15::kPosY, self32(S15::kVelY));
    addToLong(S15::kVelY, self32(S15::kAccelY));
    if (aboveFloor())
        return;
    setSelf16(S15::kY, self16(S15::kFloorY));
    setSelf16(S15::kPosY, 0);
    setSelf32(S15::kVelY, 0);
}

} // namespace board
