/*
 * Runs a character's special moves as tables of phase routines over the player's record.
 * c11MoveDispatcher picks a row by move number, c11Phases hands that row's table to
 * dispatchMovePhase, and the phase routine reached there keeps its place until it calls
 * advancePhase. Phases talk to the animation through the frame cue and frame word, which step()
 * can change, so testing before or after step() decides which frame is seen. Speeds,
 * accelerations, timers and counters stay in the record between calls, so each start routine must
 * set what its later phases read. The order of rows in a table is the order of play.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S11 = Slot11Field;
using D11 = Slot11Data;
using P = ProjectileField;

namespace {

constexpr u8 kC11FreezeAll = 0xFF;
constexpr u8 kC11ShotType = 11;
constexpr u32 kC11RiseGravity = static_cast<u32>(-24576); // -0.375

// Turns the strength into a table row or animation offset: 0, 2 and 4 give 0, 1 and 2, and an odd
// value rounds down.
u32 c11StrengthHalf() {
    return strength() / 2u;
}
u8 c11Cue() {
    return self8(S11::kFrameCue);
}
u8 c11Event() {
    return self8(S11::kFrameWord);
}
// The compare is signed, so a height below zero still counts as under the floor.
bool c11AtFloor() {
    return static_cast<s16>(self16(S11::kY)) <= static_cast<s16>(self16(S11::kFloorY));
}
void c11Land() {
    landOnFloor();
    run(&requestVoice230);
}
// x += vx as it stands, then y += vy, vy += ay; true once at or below the floor.
bool c11MoveAndTestFloor() {
    run(&moveAndTestFloor);
    // A clear carry means landed. The flag must be read at once, before another routine can change
    // it.
    return gCpu.flagCarry == 0;
}
// The offsets travel as 16-bit words in D0 and D1; -40 becomes 0xFFD8, so a spawner has to read
// them as signed words.
void c11Sparks(Routine spawner, s16 dx, s16 dy) {
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(spawner);
}
u8 c11ExclusiveValue() {
    return self8(S11::kForceStrong) != 0 ? 1 : kC11FreezeAll;
}
// The start of a gauge move: its gauge, its score, its trail and its animation.
void c11GaugeMoveStart(u32 animation) {
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(animation);
}
// The spawner and offsets are template arguments so that each use is a plain Routine that fits in
// a phase table. The phase holds until the frame word is nonzero, then spawns its effect once,
// because the phase has already moved on by the next call.
template <Routine Spawner, s16 Dx, s16 Dy> void c11GaugeFlash() {
    if (c11Event() != 0) {
        advancePhase();
        setSelf8(S11::kExclusiveRun, c11ExclusiveValue());
        c11Sparks(Spawner, Dx, Dy);
    }
    step();
}
// Second half of the flash: it waits for the frame word to return to zero, then lifts the
// exclusive run that c11GaugeFlash set and starts the invulnerable time. Without this phase the
// exclusive run would stay on through the rest of the move.
void c11GaugeFreeze(u32 table, const char* name, bool markOpponent) {
    step();
    if (c11Event() != 0)
        return;
    advancePhase();
    setSelf8(S11::kExclusiveRun, 0);
    if (markOpponent)
        run(&setOpponentByte5F);
    setSelf8(S11::kInvulnerableTimer, tableByte(table, 4, freezeIndex(), name));
}

// A type-11 shot of the thrower's side; A4 = it when made.
bool c11Shot(u8 variant, u8 collisionClass, u8 enhanced, u32 kinds, const char* name) {
    // Callers may write through gCpu.A4 only when this returns true; after a failed spawn it does
    // not point to a new shot.
    if (!spawnProjectileObject(kC11ShotType, 0, variant, collisionClass, 0))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kEnhancedFlag, enhanced);
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
    // The table holds words but only the low byte is kept as the power.
    write8(shot + P::kPower, static_cast<u8>(tableWord(kinds, 3, c11StrengthHalf(), name)));
    return true;
}

// --- moves 0 and 0x18: the rising attack ---

void c11RiseSpeedsFrom(u32 table, const char* name) {
    // Entries are (vx, vy) pairs, so strength 4 reads entries 4 and 5 of the 6.
    setSelf32(S11::kVelX, tableLong(table, 6, 2 * c11StrengthHalf(), name));
    setSelf32(S11::kVelY, tableLong(table, 6, 2 * c11StrengthHalf() + 1, name));
}
void c11RiseCommon() {
    advancePhase();
    setSelf8(S11::kMoveActive, 1);
    gainGauge(7);
    run(&addMatchScore);
    // The rise keeps vx free of facing: positive is forward, and c11RiseStep applies the facing
    // when it moves. The steady -0.5 is also the clock, since the rise ends once vx falls below
    // zero.
    setSelf32(S11::kAccelX, fixed(-0.5));
    setSelf32(S11::kAccelY, kC11RiseGravity);
}
// Move 0: a charge of move 0x16 is used up here, for the powered animation.
void c11RiseStart() {
    c11RiseCommon();
    c11RiseSpeedsFrom(D11::kRiseSpeeds, "c11RiseSpeeds");
    u32 animation = 14 + c11StrengthHalf();
    if (self8(S11::kChargeCount) != 0) {
        // The whole count is cleared, so several stored charges still give one powered rise.
        // Powered animations are 44 to 46, plain ones 14 to 16.
        setSelf8(S11::kChargeCount, 0);
        animation = 44 + c11StrengthHalf();
    }
    animationSet1(animation);
}
// Unlike c11RiseStart, this start leaves the charge count alone. Its animations are 47 to 49.
void c11RiseStartB() {
    c11RiseCommon();
    c11RiseSpeedsFrom(D11::kRiseSpeedsB, "c11RiseSpeedsB");
    animationSet1(47 + c11StrengthHalf());
}
void c11RiseStepIn() {
    step();
    if (c11Cue() == 0)
        return;
    advancePhase();
    movePixelsByFacing(10);
    setSelf8(S11::kAirborne, 1);
}
// Last airborne phase of both rises. c11RiseStep has zeroed vx before handing over, so the fall
// starts out vertical. Only a strength 0 landing from move 0 uses animation 17; the other landings
// use 18.
void c11FallLandWith(bool fixedAnimation) {
    setSelf32(S11::kPosX, self32(S11::kPosX) + self32(S11::kVelX));
    if (static_cast<s32>(self32(S11::kVelY)) < 0)
        setSelf32(S11::kAccelY, kC11RiseGravity);
    fallStep();
    if (!c11AtFloor())
        return step();
    advancePhase();
    c11Land();
    setSelf8(S11::kMoveActive, 0);
    animationSet1(fixedAnimation || strength() != 0 ? 18 : 17);
}
void c11FallLand() {
    c11FallLandWith(false);
}
void c11FallLandB() {
    c11FallLandWith(true);
}
constexpr Routine kC11RiseRows[] = {&c11RiseStart, &waitFrameEventThenAirborne, &c11RiseStep, &c11FallLand,
                                    &endSpecialToCrouch};
constexpr RoutineTable kC11RiseTable{kC11RiseRows, "slot 11 move 0 phases"};
constexpr Routine kC11RiseBRows[] = {&c11RiseStartB, &c11RiseStepIn, &waitFrameEventThenAirborne,
                                     &c11RiseStep,   &c11FallLandB,  &endSpecialToCrouch};
constexpr RoutineTable kC11RiseBTable{kC11RiseBRows, "slot 11 move 0x18 phases"};

// --- moves 2 and 4: the shots, standing and crouched ---

bool c11Crouched() {
    return self8(S11::kSpecialMoveNumber) == kC11CrouchedProjectile;
}
void c11ShotStart() {
    advancePhase();
    setSelf8(S11::kMoveActive, 1);
    gainGauge(4);
    run(&addMatchScore);
    if (!c11Crouched())
        return animationSet1(2 + c11StrengthHalf());
    // Only the crouched shot raises the crouch posture; c11ShotEnd makes the matching choice
    // between enterPlayerState04 and returnToNeutral.
    setSelf8(S11::kCrouchPosture, self8(S11::kCrouchPosture) + 1);
    animationSet1(5 + c11StrengthHalf());
}
void c11ShotThrow() {
    step();
    if (c11Cue() != 2)
        return;
    advancePhase();
    // c11ShotEnd counts this down and acts when it passes below zero: 5 gives 4, 3, 2, 1, 0, then
    // 0xFF on the sixth call, which clears kMoveActive.
    setSelf8(S11::kScriptTimer, 5);
    const u8 variant = c11Crouched() ? 6 : 0;
    c11Shot(variant, 0, 0, D11::kShotKinds, "c11ShotKinds");
    // In gauge mode a second, identical shot is made and held back by kCompanionLength. It is
    // skipped when less mode time than that delay remains. The delay is written only if the second
    // spawn worked, since A4 must point to that shot.
    if (self8(S11::kGaugeModeActive) != 0 && self16(S11::kModeLength) >= self16(S11::kCompanionLength) &&
        c11Shot(variant, 0, 0, D11::kShotKinds, "c11ShotKinds"))
        write8(gCpu.A4 + P::kLaunchDelay, static_cast<u8>(self16(S11::kCompanionLength)));
}
void c11ShotEnd() {
    const u8 left = static_cast<u8>(self8(S11::kScriptTimer) - 1);
    setSelf8(S11::kScriptTimer, left);
    // The sign test stays true on the calls after the sixth too, so the opponent test goes on
    // running while the animation finishes.
    if (static_cast<s8>(left) < 0) {
        setSelf8(S11::kMoveActive, 0);
        run(&testOpponentState0CE);
    }
    if (!animationEnded())
        return step();
    if (c11Crouched())
        return enterPlayerState04();
    returnToNeutral();
}
// Moves 2 and 4 share these rows; c11Crouched tells them apart by the move number inside the
// phases.
constexpr Routine kC11ShotRows[] = {&c11ShotStart, &waitEvent1, &c11ShotThrow, &c11ShotEnd};
constexpr RoutineTable kC11ShotTable{kC11ShotRows, "slot 11 shot phases"};

// --- move 6: the leaping attack ---

void c11LeapStart() {
    advancePhase();
    setSelf8(S11::kMoveActive, 1);
    gainGauge(6);
    run(&addMatchScore);
    setSelf32(S11::kAccelX, 0);
    setSelf32(S11::kAccelY, fixed(-1.625));
    // c11MoveAndTestFloor adds vx as it stands, so the facing must go into the speed here, unlike
    // in the rises.
    setSelf32(S11::kVelX, byFacing(tableLong(D11::kJumpSpeeds, 6, 2 * c11StrengthHalf(), "c11JumpSpeeds")));
    setSelf32(S11::kVelY, tableLong(D11::kJumpSpeeds, 6, 2 * c11StrengthHalf() + 1, "c11JumpSpeeds"));
    animationSet1(8 + c11StrengthHalf());
}
void c11LeapTakeOff() {
    step();
    if (c11Cue() == 0)
        return;
    advancePhase();
    setSelf8(S11::kAirborne, 1);
    movePixelsByFacing(40);
}
void c11LeapRise() {
    // The floor result is ignored on purpose of the phase: only a negative vy, the top of the arc,
    // ends the rise.
    c11MoveAndTestFloor();
    if (static_cast<s32>(self32(S11::kVelY)) >= 0)
        return step();
    advancePhase();
    setSelf32(S11::kAccelX, 0);
    // The fall starts afresh from rest at the top, with a gentler pull of -1.0 and a slow forward
    // drift of 1.0.
    setSelf32(S11::kVelY, 0);
    setSelf32(S11::kAccelY, fixed(-1.0));
    setSelf32(S11::kVelX, byFacing(fixed(1.0)));
    animationSet1(11);
}
void c11LeapFall() {
    if (!c11MoveAndTestFloor()) {
        // The animation stops at the first frame with a nonzero cue and holds there until the
        // floor is reached. The step() after landing releases it, as no new animation is set.
        if (c11Cue() == 0)
            step();
        return;
    }
    advancePhase();
    landOnFloor();
    setSelf8(S11::kMoveActive, 0);
    run(&requestVoice230);
    step();
}
constexpr Routine kC11LeapRows[] = {&c11LeapStart, &c11LeapTakeOff, &c11LeapRise, &c11LeapFall,
                                    &endSpecialToCrouch};
constexpr RoutineTable kC11LeapTable{kC11LeapRows, "slot 11 move 6 phases"};

// --- move 8: the gauge dash ---

void c11DashStart() {
    advancePhase();
    setSelf32(S11::kVelY, 0);
    setSelf32(S11::kAccelX, 0);
    setSelf32(S11::kAccelY, 0);
    setSelf32(S11::kVelX, byFacing(fixed(2.0)));
    c11GaugeMoveStart(c11StrengthHalf() + 21);
}
void c11DashFreeze() {
    c11GaugeFreeze(D11::kFreezeE, "c11FreezeE", true);
}
void c11DashWalk() {
    step();
    // The cue is read after step(), and the call that finds cue 3 does not move x; the faster 10.0
    // first applies in c11DashRun.
    if (c11Cue() != 3)
        return setSelf32(S11::kPosX, self32(S11::kPosX) + self32(S11::kVelX));
    advancePhase();
    // The airborne flag is set although vy is zero and the dash phases here change only x;
    // c11DashStop clears it again.
    setSelf8(S11::kAirborne, 1);
    setSelf32(S11::kVelX, byFacing(fixed(10.0)));
}
void c11DashRun() {
    setSelf32(S11::kPosX, self32(S11::kPosX) + self32(S11::kVelX));
    // Cue 4 is wiped as soon as it is seen, while cue 22 ends the run. c11DashStop adds no vx, so
    // the forward motion stops there.
    if (c11Cue() == 4)
        setSelf8(S11::kFrameCue, 0);
    if (c11Cue() == 22)
        advancePhase();
    step();
}
void c11DashStop() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S11::kAirborne, 0);
    run(&requestVoice230);
    animationSet1(c11StrengthHalf() + 54);
}
constexpr Routine kC11DashRows[] = {&c11DashStart,     &c11GaugeFlash<&spawnEffect7ByStrength, -40, 97>,
                                    &c11DashFreeze,    &c11DashWalk,
                                    &c11DashRun,       &c11DashStop,
                                    &endAttackToCrouch};
constexpr RoutineTable kC11DashTable{kC11DashRows, "slot 11 move 8 phases"};

// --- move 0x0A: the gauge leap with its bounce, twice at strength 4 ---

constexpr u32 kC11LeapRecordCount = 4;
void c11GaugeLeapStart() {
    advancePhase();
    // With vy 2.0 and -0.1875 added per move, vy is 0.125 after ten moves and -0.0625 after
    // eleven, so the eleventh call of c11GaugeLeapRise ends the rise.
    setSelf32(S11::kVelY, fixed(2.0));
    setSelf32(S11::kAccelY, fixed(-0.1875));
    setSelf32(S11::kAccelX, 0);
    setSelf32(S11::kVelX, byFacing(fixed(8.0)));
    c11GaugeMoveStart(c11StrengthHalf() + 32);
}
void c11GaugeLeapFreeze() {
    c11GaugeFreeze(D11::kFreezeF, "c11FreezeF", true);
}
void c11GaugeLeapTakeOff() {
    step();
    if (c11Cue() != 2)
        return;
    advancePhase();
    setSelf8(S11::kAirborne, 1);
    movePixelsByFacing(40);
}
void c11GaugeLeapRise() {
    c11MoveAndTestFloor();
    if (static_cast<s32>(self32(S11::kVelY)) >= 0)
        return step();
    advancePhase();
    setSelf32(S11::kVelX, 0);
    setSelf32(S11::kAccelY, fixed(-0.5));
    animationSet1(c11StrengthHalf() + 35);
}
void c11GaugeLeapFall() {
    if (!c11MoveAndTestFloor()) {
        // The animation runs only while the cue is 4, the reverse of c11LeapFall, and otherwise
        // holds its frame until the landing.
        if (c11Cue() == 4)
            step();
        return;
    }
    advancePhase();
    landOnFloor();
    // The bounce count must start at zero here: c11GaugeLeapBounce uses it to choose a record and
    // c11GaugeLeapLand to allow the second bounce.
    setSelf8(S11::kBounces, 0);
    run(&requestVoice230);
    animationSet1(selfLevel() < 0 ? 52 : c11StrengthHalf() + 38);
}
void c11GaugeLeapBounce() {
    if (c11Cue() == 6) {
        advancePhase();
        // Strengths 0, 2 and 4 take rows 0, 1 and 2 on the first bounce. The second, with strength
        // 4 and a count of 2, takes (4 + 2) / 2 = 3, the last record.
        const u32 row = (strength() + self8(S11::kBounces)) / 2u;
        for (u32 i = 0; i < 4; ++i) {
            constexpr u32 kFields[] = {S11::kVelX, S11::kVelY, S11::kAccelX, S11::kAccelY};
            // Each record is four longs in the order vx, vy, ax, ay, so row 3 reads longs 12 to
            // 15. No facing is applied, because airSlideOut does that when it moves.
            setSelf32(kFields[i],
                      tableLong(D11::kLeapRecords, 4 * kC11LeapRecordCount,
                                4 * checkedTableIndex(row, kC11LeapRecordCount, "c11LeapRecords") + i,
                                "c11LeapRecords"));
        }
        setSelf8(S11::kAirborne, 1);
    }
    step();
}
void c11GaugeLeapLand() {
    if (!c11MoveAndTestFloor())
        return step();
    // Phases count in twos, so 0x0C is row 6, c11GaugeLeapBounce. Raising the count to 2 makes
    // this test fail on the next landing, which keeps the move from bouncing forever.
    if (strength() == 4 && self8(S11::kBounces) == 0) {
        setPhase(0x0C);
        setSelf8(S11::kBounces, self8(S11::kBounces) + 2);
        return animationSet1(selfLevel() < 0 ? 53 : 41);
    }
    advancePhase();
    c11Land();
    animationSet1(18);
}
constexpr Routine kC11GaugeLeapRows[] = {
    &c11GaugeLeapStart,  &c11GaugeFlash<&spawnEffect7ByStrength, -40, 98>,
    &c11GaugeLeapFreeze, &c11GaugeLeapTakeOff,
    &c11GaugeLeapRise,   &c11GaugeLeapFall,
    &c11GaugeLeapBounce, &airSlideOut,
    &c11GaugeLeapLand,   &endAttackToCrouch};
constexpr RoutineTable kC11GaugeLeapTable{kC11GaugeLeapRows, "slot 11 move 0x0A phases"};

// --- move 0x0C: the gauge shot ---

void c11GaugeShotStart() {
    advancePhase();
    c11GaugeMoveStart(20);
}
void c11GaugeShotFreeze() {
    c11GaugeFreeze(D11::kFreezeG, "c11FreezeG", false);
}
void c11GaugeShotThrow() {
    step();
    if (c11Cue() != 2)
        return;
    // Clearing the cue keeps the same frame's 2 from being seen again by a later phase.
    setSelf8(S11::kFrameCue, 0);
    advancePhase();
    // The force flag goes to the shot because it lives on as its own object; the write depends on
    // the spawn having set A4.
    if (c11Shot(12, 6, 1, D11::kShotKindsB, "c11ShotKindsB"))
        write8(gCpu.A4 + P::kForceStrong, self8(S11::kForceStrong));
}
constexpr Routine kC11GaugeShotRows[] = {&c11GaugeShotStart,
                                         &c11GaugeFlash<&spawnEffect7ByStrengthAlt, 16, 71>,
                                         &c11GaugeShotFreeze, &c11GaugeShotThrow, &endAnimationToNeutral};
constexpr RoutineTable kC11GaugeShotTable{kC11GaugeShotRows, "slot 11 move 0x0C phases"};

// --- moves 0x0E and 0x10: the counters ---

constexpr Routine kC11CounterRows[] = {&animateToNeutralTagOpponent};
constexpr RoutineTable kC11CounterTable{kC11CounterRows, "slot 11 move 0x0E phases"};

// vx is facing-free for airSlideOut. From 9.5, losing 0.5 a call, it moves for 20 calls and covers
// 95.0 in all; the 21st call finds -0.5 and ends the slide. By then vy is 9.0 - 20 * 0.375 = 1.5,
// so the landing phase still begins with a short climb.
void c11RisingCounterLaunch() {
    advancePhase();
    setSelf32(S11::kVelX, fixed(9.5));
    setSelf32(S11::kAccelX, fixed(-0.5));
    setSelf32(S11::kVelY, fixed(9.0));
    setSelf32(S11::kAccelY, kC11RiseGravity);
    step();
}
void c11RisingCounterTakeOff() {
    if (c11Event() != 0)
        setSelf8(S11::kFrameWord, 0);
    // Here the phase waits for the cue to go back to zero, not for one to appear. The launch
    // speeds are already set but nothing moves until airSlideOut.
    if (c11Cue() == 0) {
        advancePhase();
        setSelf8(S11::kAirborne, 1);
    }
    step();
}
void c11RisingCounterLand() {
    if (!c11MoveAndTestFloor())
        return step();
    advancePhase();
    c11Land();
    animationSet1(18);
}
constexpr Routine kC11RisingCounterRows[] = {&c11RisingCounterLaunch, &c11RisingCounterTakeOff, &airSlideOut,
                                             &c11RisingCounterLand, &endAttackToCrouch};
constexpr RoutineTable kC11RisingCounterTable{kC11RisingCounterRows, "slot 11 move 0x10 phases"};

// --- move 0x12: button 15's pose ---

void c11PoseStart() {
    advancePhase();
    setSelf8(S11::kMoveActive, 1);
    // The permission count is lowered only when the gauge attack byte is zero.
    if (self8(S11::kGaugeAttack) == 0)
        setSelf8(S11::kSetupPermission, self8(S11::kSetupPermission) - 1);
    setSelf8(S11::kCounterHittable, 0);
    setSelf8(S11::kCrouchPosture, 0);
    animationSet1(25);
}
constexpr Routine kC11PoseMoveRows[] = {&c11PoseStart, &finishMoveToNeutral};
constexpr RoutineTable kC11PoseMoveTable{kC11PoseMoveRows, "slot 11 move 0x12 phases"};

// --- move 0x14: the gauge-mode activation ---

void c11ActivationFlash() {
    if (c11Event() != 0) {
        advancePhase();
        // Uses the full 0xFF whatever kForceStrong holds, unlike the gauge moves, which go through
        // c11ExclusiveValue.
        setSelf8(S11::kExclusiveRun, kC11FreezeAll);
        setSelf8(S11::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(airborne() ? -7 : -36);
        gCpu.D1 = airborne() ? 95 : 100;
        run(&spawnEffect43);
        run(&clearCommandStepStates);
    }
    step();
}
constexpr Routine kC11ActivationRows[] = {&startGaugeModeActivation, &c11ActivationFlash,
                                          &finishGaugeModeActivation};
constexpr RoutineTable kC11ActivationTable{kC11ActivationRows, "slot 11 move 0x14 phases"};

// --- move 0x16: the charge, used by the next move 0 ---

void c11ChargeStart() {
    advancePhase();
    run(&spawnTrailCopiesB);
    // Both conditions are needed for the larger cost of 144; otherwise the charge costs 48.
    const bool large = self8(S11::kLargeKnockOut) != 0 && self8(S11::kGaugeStyle) >= 2;
    gainGauge(large ? -144 : -48);
    run(&addMatchScoreByStrength);
    setSelf8(S11::kCounterHittable, 0);
    setSelf8(S11::kCrouchPosture, 0);
    setSelf8(S11::kPaidStrength, 0);
    // Strength is cleared after the score call, so that call still runs with the move's own
    // strength, while the effect spawned in c11ChargeFlash runs with strength 0.
    setSelf8(S11::kStrength, 0);
    animationSet1(42);
}
void c11ChargeFlash() {
    if (c11Cue() != 0) {
        advancePhase();
        setSelf8(S11::kExclusiveRun, kC11FreezeAll);
        c11Sparks(&spawnEffect7ByStrength, -15, 98);
    }
    step();
}
// The charge is credited only when the animation has ended, though the gauge was spent in
// c11ChargeStart; a move cut short before this point pays and stores nothing.
void c11ChargeEnd() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S11::kChargeCount, self8(S11::kChargeCount) + 1);
    setSelf8(S11::kExclusiveRun, 0);
    setSelf8(S11::kInvulnerableTimer, 16);
    run(&setOpponentByte5F);
    animationSet1(43);
}
constexpr Routine kC11ChargeRows[] = {&c11ChargeStart, &c11ChargeFlash, &c11ChargeEnd, &finishMoveToNeutral};
constexpr RoutineTable kC11ChargeTable{kC11ChargeRows, "slot 11 move 0x16 phases"};

// Wraps a table in a function without arguments, so that every move fits the same Routine row
// type.
template <const RoutineTable& Table> void c11Phases() {
    dispatchMovePhase(Table);
}
// Indexed by half the move number: move 0x0A is row 5 and move 0x18 is row 12. A new move has to
// keep this order and agree with kC11MoveCount.
constexpr Routine kC11MoveRows[kC11MoveCount] = {
    &c11Phases<kC11RiseTable>,      &c11Phases<kC11ShotTable>,       &c11Phases<kC11ShotTable>,
    &c11Phases<kC11LeapTable>,      &c11Phases<kC11DashTable>,       &c11Phases<kC11GaugeLeapTable>,
    &c11Phases<kC11GaugeShotTable>, &c11Phases<kC11CounterTable>,    &c11Phases<kC11RisingCounterTable>,
    &c11Phases<kC11PoseMoveTable>,  &c11Phases<kC11ActivationTable>, &c11Phases<kC11ChargeTable>,
    &c11Phases<kC11RiseBTable>,
};
constexpr RoutineTable kC11MoveTable{kC11MoveRows, "slot 11 moves"};

} // namespace

// One call of the rise, shared by moves 0 and 0x18. Position takes the old speed before the
// acceleration is added. When vx has gone negative the call moves nothing; it zeroes vx and its
// acceleration so that the fall does not drift backwards.
void c11RiseStep() {
    if (static_cast<s32>(self32(S11::kVelX)) < 0) {
        advancePhase();
        setSelf32(S11::kVelX, 0);
        setSelf32(S11::kAccelX, 0);
    } else {
        if (static_cast<s32>(self32(S11::kVelY)) < 0)
            setSelf32(S11::kAccelY, kC11RiseGravity);
        setSelf32(S11::kPosY, self32(S11::kPosY) + self32(S11::kVelY));
        setSelf32(S11::kVelY, self32(S11::kVelY) + self32(S11::kAccelY));
        moveXByFacing(self32(S11::kVelX));
        setSelf32(S11::kVelX, self32(S11::kVelX) + self32(S11::kAccelX));
    }
    step();
}

void endSpecialToCrouch() {
    if (animationEnded()) {
        // The opponent's delay is written once, on the call that leaves the move; until then each
        // call runs the opponent test and steps the animation.
        write8(selfOpponent() + S11::kHitTestDelay, 5);
        return enterPlayerState04();
    }
    run(&testOpponentState0CE);
    step();
}

// The same slide as c11RiseStep but without resetting gravity, so the vertical acceleration set by
// the launch or bounce record stays in force. Zeroing vx at the end matters because the landing
// phases add it to x without applying the facing.
void airSlideOut() {
    if (static_cast<s32>(self32(S11::kVelX)) < 0) {
        advancePhase();
        setSelf32(S11::kVelX, 0);
        setSelf32(S11::kAccelX, 0);
    } else {
        setSelf32(S11::kPosY, self32(S11::kPosY) + self32(S11::kVelY));
        setSelf32(S11::kVelY, self32(S11::kVelY) + self32(S11::kAccelY));
        moveXByFacing(self32(S11::kVelX));
        setSelf32(S11::kVelX, self32(S11::kVelX) + self32(S11::kAccelX));
    }
    step();
}

// The cue is tested before step(), so it is the one left by the previous call, and only the exact
// value 1 moves the phase on.
void waitEvent1() {
    if (self8(S11::kFrameCue) == 1)
        advancePhase();
    step();
}

void c11MoveDispatcher() {
    dispatchMove(kC11MoveTable);
}

} // namespace board
