/*
 * Takes slot 6's move number to a phase table and runs the current phase of that move once per
 * call, with c6MoveDispatcher as the way in. Start phases load the record with gauge, speed or an
 * animation; later ones wait for a frame cue, a countdown or the animation's end and then advance.
 * Phase numbers are twice the row index, so a setPhase target must be changed along with the rows.
 * Cues, countdowns and speeds live on the player record and are shared between moves, which is why
 * phases reload or clear them before use.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot06_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S6 = Slot6Field;
using D6 = Slot6Data;

namespace {

// The ending of the slide and the button move: the opponent's grab protection is set first, then
// the player goes back to neutral.
void c6MarkThrownAndNeutral() {
    run(&setOpponentGrabProtection);
    run(&returnToNeutral);
}
void c6AnimationThenNeutral() {
    if (animationEnded())
        return c6MarkThrownAndNeutral();
    step();
}
void c6SpawnAt(Routine spawn, s16 x, s16 y) {
    // The spawn routines take their offset as 16-bit values in D3 and D4, so a negative x such as
    // -27 is passed as its word pattern.
    gCpu.D3 = static_cast<u16>(x);
    gCpu.D4 = static_cast<u16>(y);
    run(spawn);
}
// The freeze flag of a gauge move: only this record runs, or every record under a forced strength.
void c6FreezeOthers() {
    setSelf8(S6::kExclusiveRun, self8(S6::kForceStrong) != 0 ? 1 : 0xFF);
}
void c6FlashAt(s16 x, s16 y) {
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}

// --- move 2: the frozen rush ---

u32 c6RushSpeed() {
    return tableLong(D6::kRushSpeed, 3, c6Half(), "c6RushSpeed");
}

void c6RushStart() {
    advancePhase();
    // Times the freeze in c6RushRun; the speeds loaded below stay unused until it has run out.
    setSelf8(S6::kFlightCountdown, 50);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    setSelf32(S6::kAccelX, fixed(-0.375));
    setSelf32(S6::kVelX, c6RushSpeed());
    animationSet1(0x29 + c6Half());
}

void c6RushRun() {
    const u8 countdown = self8(S6::kFlightCountdown);
    // Three calls take the count from 50 to 47, so the freeze and the flash begin on the fourth.
    if (countdown == 47) {
        c6FreezeOthers();
        c6FlashAt(-2, 0x5C);
    }
    if (countdown != 0) {
        setSelf8(S6::kFlightCountdown, countdown - 1);
        // The call that brings the count to 0 doesn't return: it lifts the freeze, loads the
        // invulnerable time and makes the first step of the rush.
        if (countdown - 1 > 0)
            return;
        setSelf8(S6::kExclusiveRun, 0);
        run(&setOpponentByte5F);
        setSelf8(S6::kInvulnerableTimer, tableByte(D6::kRushFreeze, 4, freezeIndex(), "c6RushFreeze"));
    }
    if (animationEnded()) {
        // Only strength 4 goes on to the leap.
        if (strength() != 4)
            return run(&returnToNeutral);
        advancePhase();
        setSelf8(S6::kAirborne, 1);
        setSelf32(S6::kVelY, fixed(11.0));
        setSelf32(S6::kAccelY, fixed(-0.875));
        // c6RushLeap adds vx straight to the position, not by the facing, so the sign is fixed
        // here. The small acceleration points against the motion: +0x500 for a leap to the left,
        // -0x500 to the right.
        const bool left = self8(S6::kFacing) == 0;
        setSelf32(S6::kVelX, fixed(left ? -4.0 : 4.0));
        setSelf32(S6::kAccelX, left ? 0x00000500u : 0xFFFFFB00u);
        setSelf16(S6::kHoverDone, 0);
        return animationSet1(0x2C);
    }
    if (c6CueSet()) {
        // The cue is cleared so that it renews the speed once. Between cues the rush slows by
        // 0.375 a step and stops moving once the speed is negative.
        setSelf8(S6::kFrameCue, 0);
        setSelf32(S6::kVelX, c6RushSpeed());
    }
    if (!c6SpeedNegative(S6::kVelX))
        c6XStep();
    step();
}

// Once the leap starts to fall the player hangs 10 frames, lifting a standing opponent.
void c6Hover() {
    if (self16(S6::kHoverDone) != 0)
        return step();
    // The animation stands still during the rise, as this returns without a step. From 11.0 at
    // -0.875 a step, vy first goes negative on the 13th step, at -0.375.
    if (static_cast<s16>(self16(S6::kVertSpeed)) >= 0)
        return;
    // The flag makes the hang happen once per leap; c6RushRun clears it before the next one.
    setSelf16(S6::kHoverDone, self16(S6::kHoverDone) + 1);
    setSelf8(S6::kHitStopTimer, 0x0A);
    // The fall starts again from rest, with -0.375 a step in place of -0.875.
    setSelf32(S6::kVelY, 0);
    setSelf32(S6::kAccelY, fixed(-0.375));
    const BoardAddress opponent = selfOpponent();
    // Adds to the speed the opponent already has, so a fall slower than 3.0 turns into a rise and
    // a faster one is only slowed.
    if (read8(opponent + S6::kRoutine) == 2 && read8(opponent + S6::kMode) == 2)
        write32(opponent + S6::kVelY, read32(opponent + S6::kVelY) + fixed(3.0));
    step();
}

void c6RushLeap() {
    setSelf32(S6::kPosX, self32(S6::kPosX) + self32(S6::kVelX));
    setSelf32(S6::kVelX, self32(S6::kVelX) + self32(S6::kAccelX));
    c6YStep();
    if (!c6AtFloor())
        return c6Hover();
    advancePhase();
    c6ToFloor();
    setSelf8(S6::kAirborne, 0);
    animationSet1(0x2D);
}

void c6RushLanding() {
    if (animationEnded())
        return run(&enterPlayerState04);
    // The hang has been spent in the air by now, so this only steps the animation.
    c6Hover();
}

constexpr Routine kC6RushRows[] = {&c6RushStart, &c6RushRun, &c6RushLeap, &c6RushLanding};
constexpr RoutineTable kC6RushTable{kC6RushRows, "slot 6 move 2 phases"};

// --- move 4: the slide ---

void c6SlideStart() {
    advancePhase();
    setSelf8(S6::kByte0CE, 1);
    gainGauge(7);
    run(&addMatchScore);
    setSelf8(S6::kScoredByStrength, 1);
    // The table holds pairs of speed and acceleration; strength 4 reads entries 4 and 5.
    setSelf32(S6::kVelX, tableLong(D6::kSlideSpeed, 6, 2 * c6Half(), "c6SlideSpeed"));
    setSelf32(S6::kAccelX, tableLong(D6::kSlideSpeed, 6, 2 * c6Half() + 1, "c6SlideSpeed"));
    animationSet1(2 + c6Half());
}
void c6SlideWait() {
    if (c6CueSet()) {
        // Cleared so that c6SlideGo doesn't take this cue for its own, which would end the
        // kByte0CE state on its first call.
        setSelf8(S6::kFrameCue, 0);
        advancePhase();
    }
    step();
}
void c6SlideGo() {
    if (animationEnded())
        return c6MarkThrownAndNeutral();
    if (c6CueSet()) {
        setSelf8(S6::kFrameCue, 0);
        setSelf8(S6::kByte0CE, 0);
    }
    // The slide stops when its speed goes negative, but the phase lasts until the animation ends.
    if (!c6SpeedNegative(S6::kVelX))
        c6XStep();
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kC6SlideRows[] = {&c6SlideStart, &c6SlideWait, &c6SlideGo};
constexpr RoutineTable kC6SlideTable{kC6SlideRows, "slot 6 move 4 phases"};

// --- moves 8 and 0x10: the counters ---

void c6CounterFlash() {
    if (c6CueSet()) {
        run(&spawnEffect5ForCharacter);
        advancePhase();
    }
    step();
}
void c6CounterLunge(double vx, double ax, u32 animation) {
    // The flash's animation has to end before the lunge gets its speed, so the player stays in
    // place until then.
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf32(S6::kVelX, fixed(vx));
    setSelf32(S6::kAccelX, fixed(ax));
    animationSet1(animation);
}
void c6AirCounterLunge() {
    c6CounterLunge(12.0, -1.0, 0x1B);
}
void c6AirCounterRush() {
    if (c6CueSet()) {
        // Without a cue the player only animates. Left to itself the lunge moves for 13 calls,
        // from 12.0 down to 0, 78.0 in all; a cue of 2 cuts it short and hands the remaining speed
        // to c6AirCounterBrake.
        if (self8(S6::kFrameCue) == 2 || c6SpeedNegative(S6::kVelX)) {
            advancePhase();
            setSelf32(S6::kAccelX, fixed(-0.375));
        } else {
            c6XStep();
        }
    }
    step();
}
void c6AirCounterBrake() {
    // If the lunge already ended on a negative speed, this advances on its first call without
    // moving.
    if (c6SpeedNegative(S6::kVelX))
        advancePhase();
    else
        c6XStep();
    step();
}
constexpr Routine kC6AirCounterRows[] = {&c6CounterFlash, &c6AirCounterLunge, &c6AirCounterRush,
                                         &c6AirCounterBrake, &endAnimationToNeutral};
constexpr RoutineTable kC6AirCounterTable{kC6AirCounterRows, "slot 6 move 8 phases"};

void c6GroundCounterLunge() {
    c6CounterLunge(10.0, -0.75, 0x1C);
}
constexpr Routine kC6GroundCounterRows[] = {&c6CounterFlash, &c6GroundCounterLunge, &c6SlideStep};
constexpr RoutineTable kC6GroundCounterTable{kC6GroundCounterRows, "slot 6 move 0x10 phases"};

// --- move 0x0A: the dash combination ---

void c6ComboStart() {
    advancePhase();
    setSelf8(S6::kByte0CE, 1);
    gainGauge(8);
    run(&addMatchScore);
    // Loaded now but first applied in c6ComboFlight, after the cue in c6ComboHop.
    c6SetMotion(fixed(4.0), fixed(2.5), 0, fixed(-0.625));
    setSelf8(S6::kAirborne, 1);
    setSelf8(S6::kCounterHittable, 1);
    animationSet1(0x11);
}
void c6ComboHop() {
    if (!c6CueSet())
        return step();
    advancePhase();
    setSelf8(S6::kFlightCountdown, 10);
}
// The hop's flight: 10 frames at most, then on the floor.
void c6ComboFlight() {
    c6XStep();
    c6YStep();
    const u8 left = static_cast<u8>(self8(S6::kFlightCountdown) - 1);
    setSelf8(S6::kFlightCountdown, left);
    if (left != 0 && !c6AtFloor())
        return;
    advancePhase();
    setSelf8(S6::kAirborne, 0);
    // The count of ten may run out in the air, so the player is set on the floor before the dash.
    c6ToFloor();
    step();
}
void c6ComboDash() {
    advancePhase();
    // An old contact must not count as a hit of the dash.
    setSelf8(S6::kAttackContact, 0);
    c6SpawnAt(&spawnEffect5Preset15B, -27, 0);
    setSelf32(S6::kVelX, tableLong(D6::kDashSpeed, 6, 2 * c6Half(), "c6DashSpeed"));
    setSelf32(S6::kAccelX, tableLong(D6::kDashSpeed, 6, 2 * c6Half() + 1, "c6DashSpeed"));
    animationSet1(0x12);
}
void c6ComboDashRun() {
    // A dash without a usable contact goes to c6ComboDashOut, which sees the same negative speed
    // on the next call and recovers.
    if (c6SpeedNegative(S6::kVelX)) {
        advancePhase();
        setSelf32(S6::kAccelX, fixed(-0.375));
        return step();
    }
    c6XStep();
    if (self8(S6::kAttackContact) != 0) {
        // Taken once. Against an airborne opponent, or one whose reaction kind is 0xFF, the
        // contact is dropped and the dash runs on.
        setSelf8(S6::kAttackContact, 0);
        const BoardAddress opponent = selfOpponent();
        if (read8(opponent + S6::kAirborne) == 0 && read8(opponent + S6::kReactionKind) != 0xFF) {
            // Vitality is compared as a signed word: 0 still leads to the combination at phase
            // 0x0E, row 7, while a negative value lets the dash run out at phase 0x0A, row 5.
            if (static_cast<s16>(read16(opponent + S6::kVitality)) >= 0) {
                setPhase(0x0E);
                setSelf8(S6::kCounterHittable, 1);
            } else {
                setPhase(0x0A);
                setSelf32(S6::kAccelX, fixed(-0.375));
            }
        }
    }
    step();
}
void c6ComboRecover() {
    // Phase 0x0C is row 6, endAttackToNeutral, which serves both a dash that ran out and a reach
    // that failed.
    setPhase(0x0C);
    animationSet1(0x17 + c6Half());
}
void c6ComboDashOut() {
    if (c6SpeedNegative(S6::kVelX))
        return c6ComboRecover();
    c6XStep();
    step();
}
void c6ComboReach() {
    if (!askWithD0(&testReachIfOpponentFrameAllows, kC6ComboReach))
        return c6ComboRecover();
    advancePhase();
    setSelf32(S6::kVelX, fixed(10.0));
    setSelf32(S6::kAccelX, fixed(-0.875));
    setSelf8(S6::kComboHitsLeft, tableByte(D6::kComboHits, 3, c6Half(), "c6ComboHits"));
    animationSet1(0x13);
}
u32 c6Random15() {
    run(&nextRandom);
    return gCpu.D0 & 15;
}
void c6ComboSparks() {
    const u8 frame = read8(workRamGlobal(WorkRamGlobals::kFrameCounter));
    const u8 left = self8(S6::kComboHitsLeft);
    // Effect 29 belongs to the late lunges: at strength 0 it appears with 2 or fewer left, at
    // strength 4 with 4 or fewer, on even frames.
    if ((frame & 1) == 0 && left < c6Half() + 3)
        run(&spawnEffect29);
    if ((frame & 3) != 0)
        return;
    // On every fourth frame a spark goes 0x68 to 0x77 along x and 0 to 15 along y, so its place
    // varies a little.
    const u32 x = 0x68 + c6Random15();
    const u32 y = c6Random15();
    gCpu.D3 = x;
    gCpu.D4 = y;
    if (left == 1)
        return run(&spawnEffect5Preset48);
    const bool second = c6Random15() != 0;
    // Loaded again because another random draw has run since the first load. Only a draw of 0
    // picks preset 21, the other fifteen values preset 22.
    gCpu.D3 = x;
    gCpu.D4 = y;
    run(second ? &spawnEffect5Preset22 : &spawnEffect5Preset21);
}
void c6Combination() {
    const u8 cue = self8(S6::kFrameCue);
    if (cue == 0)
        return step();
    if (cue == 2) {
        // Towards the middle of the stage.
        const u16 x = self16(S6::kX);
        // Between 0x201 and 0x300 the facing stays as it is, so a player near the middle doesn't
        // turn.
        if (x <= 0x200)
            setSelf8(S6::kFacing, 1);
        else if (x > 0x300)
            setSelf8(S6::kFacing, 0);
        return step();
    }
    if (c6SpeedNegative(S6::kVelX)) {
        // Counted down before the hit, so a load of 3 gives two hits, with 2 and then 1 left, and
        // the next pass ends in the throw's animation. The number left also picks the animation of
        // each lunge.
        const u8 left = static_cast<u8>(self8(S6::kComboHitsLeft) - 1);
        setSelf8(S6::kComboHitsLeft, left);
        if (left == 0) {
            advancePhase();
            return animationSet1(0x14);
        }
        c6Hit(kC6ComboHit);
        // Each lunge moves for 12 calls, 62.25 in all, before its speed reaches -0.5; the call
        // after that gives the next hit or ends the combination.
        setSelf32(S6::kVelX, fixed(10.0));
        setSelf32(S6::kAccelX, fixed(-0.875));
        c6Shake(8);
        return animationSet1(
            tableByte(D6::kComboAnimations, kC6ComboAnimationCount, left, "c6ComboAnimations"));
    }
    c6XStep();
    c6ComboSparks();
    step();
}
void c6ComboThrow() {
    if (!animationEnded())
        return step();
    advancePhase();
    const BoardAddress opponent = selfOpponent();
    write8(opponent + S6::kHeld, 1);
    c6Impact(kC6ComboThrow);
    write8(selfOpponent() + S6::kSlidMoved, 0);
    // The same motion and animation as the leap off in the grabs; a change to one leaves the other
    // as it was.
    c6SetMotion(fixed(-2.0), fixed(4.25), 0, fixed(-0.28125));
    setSelf8(S6::kAirborne, 1);
    animationSet1(0x0D);
}
void c6ComboLeapOff() {
    c6YStep();
    if (!c6AtFloor())
        return c6XStep();
    c6ToFloor();
    setSelf8(S6::kYFractionLow, 0);
    setSelf8(S6::kAirborne, 0);
    setSelf8(S6::kByte0CE, 0);
    run(&requestVoice230);
    run(&returnToNeutral);
}
constexpr Routine kC6ComboRows[] = {&c6ComboStart,   &c6ComboHop,     &c6ComboFlight,      &c6ComboDash,
                                    &c6ComboDashRun, &c6ComboDashOut, &endAttackToNeutral, &c6ComboReach,
                                    &c6Combination,  &c6ComboThrow,   &c6ComboLeapOff};
constexpr RoutineTable kC6ComboTable{kC6ComboRows, "slot 6 move 0x0A phases"};

// --- move 0x0C: the dive rush ---

void c6DiveRushFall() {
    c6YStep();
    if (!c6AtFloor()) {
        // Moved by the signed speed itself, not by the facing. This move loads no speeds, so it
        // falls with those already on the record.
        setSelf32(S6::kPosX, self32(S6::kPosX) + self32(S6::kVelX));
        setSelf32(S6::kVelX, self32(S6::kVelX) + self32(S6::kAccelX));
        return;
    }
    advancePhase();
    run(&setByte0DBySideAndState);
    clearSelfBytes({S6::kComboCount, S6::kByte5D, S6::kAirborne, S6::kOnceEffectA, S6::kOnceEffectB,
                    S6::kOnceEffectTriple});
    // The out-of-collision mark is cleared only while the setting bit is off.
    if (!ask(&testSetting0Bit6))
        setSelf8(S6::kOutOfCollision, 0);
    setSelf8(S6::kPaletteEffect, 0);
    c6ToFloor();
    c6Shake(10);
    gCpu.D0 = 0x10;
    run(&requestMoveSound);
}
void c6RushWindUp(u32 animation) {
    advancePhase();
    gainGauge(7);
    run(&addMatchScore);
    faceOpponent();
    animationSet1(animation);
}
void c6DiveRushWindUp() {
    c6RushWindUp(0x22);
}
void c6DiveRushReady() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S6::kRushCountdown, 30);
    setSelf8(S6::kCounterHittable, 1);
    animationSet1(0x23);
}
void c6RushForward() {
    moveXByFacing(fixed(8.0));
    step();
}
void c6DiveRushRun() {
    const u8 left = static_cast<u8>(self8(S6::kRushCountdown) - 1);
    setSelf8(S6::kRushCountdown, left);
    // The load of 30 gives thirty steps of 8.0, 240.0 in all; the 31st call switches to the
    // ending.
    if (static_cast<s8>(left) < 0) {
        advancePhase();
        return animationSet1(0x24);
    }
    c6RushForward();
}
constexpr Routine kC6DiveRushRows[] = {&c6DiveRushFall, &c6DiveRushWindUp, &c6DiveRushReady, &c6DiveRushRun,
                                       &endAttackToNeutral};
constexpr RoutineTable kC6DiveRushTable{kC6DiveRushRows, "slot 6 move 0x0C phases"};

// --- move 0x0E: the button move ---

void c6ButtonStart() {
    advancePhase();
    setSelf8(S6::kByte0CE, 1);
    // One permission is used up unless the move is a gauge attack. The byte isn't checked for 0
    // here.
    if (self8(S6::kGaugeAttack) == 0)
        setSelf8(S6::kSetupPermission, self8(S6::kSetupPermission) - 1);
    setSelf8(S6::kCrouchPosture, 0);
    animationSet1(0x21);
}
constexpr Routine kC6ButtonRows[] = {&c6ButtonStart, &c6AnimationThenNeutral};
constexpr RoutineTable kC6ButtonTable{kC6ButtonRows, "slot 6 move 0x0E phases"};

// --- move 0x12: the gauge-mode activation ---

void c6ActivationFlash() {
    // Until the frame word is set this only animates. Then it advances at once, so the flash and
    // the freeze are started a single time.
    if (self8(S6::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S6::kExclusiveRun, 0xFF);
        setSelf8(S6::kScriptTimer, 30);
        // The flash sits higher and slightly further back in the air: -10, 0x6A against -8, 0x51
        // on the ground.
        gCpu.D0 = static_cast<u16>(airborne() ? -10 : -8);
        gCpu.D1 = airborne() ? 0x6A : 0x51;
        run(&spawnEffect43);
        run(&clearCommandStepStatesB);
    }
    step();
}
constexpr Routine kC6ActivationRows[] = {&startGaugeModeActivation, &c6ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC6ActivationTable{kC6ActivationRows, "slot 6 move 0x12 phases"};

// --- move 0x14: the stance ---

u8 c6StanceTime(u32 second) {
    // Three first times, then three second times, by strength: the second time of strength 4 is
    // entry 5.
    return tableByte(D6::kStanceTimes, 6, 3 * second + c6Half(), "c6StanceTimes");
}
void c6StanceStart() {
    advancePhase();
    setSelf8(S6::kCounterHittable, 0);
    setSelf8(S6::kCrouchPosture, 0);
    setSelf8(S6::kByte0CE, 1);
    setSelf8(S6::kDamageMultiplier, 3);
    gainGauge(4);
    animationSet1(0x1D);
    // Written after animationSet1, so the time from the table is the one that stays.
    setSelf8(S6::kFrameTimer, c6StanceTime(0));
}
void c6StanceHold() {
    if (c6CueSet()) {
        // With the cue left set, the timer would be loaded again on each call and the frame would
        // not run out.
        setSelf8(S6::kFrameCue, 0);
        setSelf8(S6::kFrameTimer, c6StanceTime(1));
    }
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(0x1E + c6Half());
}
void c6StanceEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S6::kByte0CE, 0);
    run(&returnToNeutral);
}
constexpr Routine kC6StanceRows[] = {&c6StanceStart, &c6StanceHold, &c6StanceEnd};
constexpr RoutineTable kC6StanceTable{kC6StanceRows, "slot 6 move 0x14 phases"};

// --- move 0x18: the armed rush ---

void c6ArmedRushStart() {
    c6ToFloor();
    // c6ToFloor sets only the whole part of y, so the fraction is cleared apart from it.
    setSelf16(S6::kYFraction, 0);
    c6Shake(10);
    c6RushWindUp(0x25);
}
void c6ArmedRushReady() {
    if (!animationEnded())
        return step();
    advancePhase();
    // This count is in cues, not calls as in the dive rush that shares the byte. Strength 0 loads
    // 1 and ends on the second cue; strength 4 loads 3 and ends on the fourth.
    setSelf8(S6::kRushCountdown, c6Half() + 1);
    setSelf8(S6::kCounterHittable, 1);
    animationSet1(0x26 + c6Half());
}
void c6ArmedRushRun() {
    if (c6CueSet()) {
        // Cleared so that one cue is counted once, however many calls its frame lasts.
        setSelf8(S6::kFrameCue, 0);
        const u8 left = static_cast<u8>(self8(S6::kRushCountdown) - 1);
        setSelf8(S6::kRushCountdown, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            return animationSet1(0x24);
        }
    }
    c6RushForward();
}
constexpr Routine kC6ArmedRushRows[] = {&c6ArmedRushStart, &c6ArmedRushReady, &c6ArmedRushRun,
                                        &endAttackToNeutral};
constexpr RoutineTable kC6ArmedRushTable{kC6ArmedRushRows, "slot 6 move 0x18 phases"};

// --- move 0x1A: the short move ---

void c6ShortMoveStart() {
    advancePhase();
    setSelf8(S6::kByte0CE, 1);
    faceOpponent();
    gainGauge(1);
    run(&addMatchScore);
    animationSet1(0x36);
}
constexpr Routine kC6ShortMoveRows[] = {&c6ShortMoveStart, &endAnimationToNeutral};
constexpr RoutineTable kC6ShortMoveTable{kC6ShortMoveRows, "slot 6 move 0x1A phases"};

// Makes a plain Routine out of a phase table, so that it can stand in the move table beside the
// functions from the grabs file.
template <const RoutineTable& Table> void c6Phases() {
    dispatchMovePhase(Table);
}

// The row is half the move number, so 0x16 is row 11, the catch; a new move can only be added at
// the end without renumbering the rest.
constexpr Routine kC6MoveRows[] = {
    &c6FlyingGrabMove,
    &c6Phases<kC6RushTable>,
    &c6Phases<kC6SlideTable>,
    &c6GaugeFlyingGrabMove,
    &c6Phases<kC6AirCounterTable>,
    &c6Phases<kC6ComboTable>,
    &c6Phases<kC6DiveRushTable>,
    &c6Phases<kC6ButtonTable>,
    &c6Phases<kC6GroundCounterTable>,
    &c6Phases<kC6ActivationTable>,
    &c6Phases<kC6StanceTable>,
    &c6CatchMove,
    &c6Phases<kC6ArmedRushTable>,
    &c6Phases<kC6ShortMoveTable>,
};
constexpr RoutineTable kC6MoveTable{kC6MoveRows, "slot 6 moves"};

} // namespace

void c6MoveDispatcher() {
    // Read before the dispatch, since a phase may end the move and return to neutral; the opponent
    // is still placed for that last call.
    const u8 move = self8(S6::kSpecialMoveNumber);
    dispatchMove(kC6MoveTable);
    // The held opponent follows the player in the grabs and the combination.
    if (move == kC6FlyingGrab || move == kC6GaugeFlyingGrab || move == kC6DashCombination || move == kC6Catch)
        c6HoldOpponent();
}

} // namespace board
