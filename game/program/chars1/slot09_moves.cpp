/*
 * Holds slot 9's move table and most of its moves, plus the steps after a leap's catch that the
 * gauge combination shares. Each frame the dispatcher picks a move row, and that row picks a
 * routine by the phase in the player record; phases are even, so phase n is row n / 2. A routine
 * usually waits for the animation's end, a frame cue or kScriptTimer, then sets the next phase and
 * animation. The shared catch steps only advance the phase, because their rows sit at different
 * positions in each table. Emulated registers carry arguments and results: D0 and D1 for values,
 * A6 for the player, A4 for a new projectile.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot09_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S9 = Slot9Field;
using D9 = Slot9Data;

namespace {

// --- move 0: the shot ---

void c9ShotStart() {
    setPhase(2);
    setSelf8(S9::kMoveActive, 1);
    c9Gauge(4);
    run(&addMatchScore);
    animationSet1(0x0D + c9Half());
}
void c9ShotLaunch() {
    // The cue is read before the step, so it is the one left by the previous frame; clearing it
    // makes it count once.
    if (c9CueSet()) {
        setPhase(4);
        setSelf8(S9::kFrameCue, 0);
        // The ball takes the level; the next shot starts from 0 again.
        run(&spawnProjectile9Pair);
        setSelf8(S9::kShotLevel, 0);
        // One of three recovery times, picked by strength 0, 2 or 4 as entry 0, 1 or 2, and left
        // for the next phase.
        setSelf8(S9::kScriptTimer, tableByte(D9::kShotRecovery, 3, c9Half(), "c9ShotRecovery"));
    }
    step();
}
constexpr Routine kC9ShotRows[] = {&c9ShotStart, &c9ShotLaunch, &animateToNeutralWithTimedCancel};
constexpr RoutineTable kC9ShotTable{kC9ShotRows, "slot 9 move 0 phases"};

// --- move 2: the thrown projectile ---

void c9ThrownStart() {
    setPhase(2);
    setSelf8(S9::kMoveActive, 1);
    c9Gauge(4);
    run(&addMatchScore);
    animationSet1(4 + c9Half());
}
void c9ThrownLaunch() {
    step();
    // A projectile is asked for only on a cue. If none is free the phase stays 2, and the next
    // frame tries again while a cue is set.
    if (c9CueSet() && c9ThrowProjectile(strength(), 4, 0, 0x000E0002))
        setPhase(4);
}
void c9ThrownEnd() {
    if (animationEnded())
        return run(&returnToNeutral);
    // The move stops being active on a frame with cue bit 0, before its animation ends. The flag
    // is cleared ahead of the opponent test.
    if ((self8(S9::kFrameCue) & 1) != 0) {
        setSelf8(S9::kMoveActive, 0);
        run(&testOpponentState0CE);
    }
    step();
}
constexpr Routine kC9ThrownRows[] = {&c9ThrownStart, &c9ThrownLaunch, &c9ThrownEnd};
constexpr RoutineTable kC9ThrownTable{kC9ThrownRows, "slot 9 move 2 phases"};

// --- move 4: the leaping grab ---

void c9LeapStart() {
    setPhase(2);
    setSelf8(S9::kMoveActive, 1);
    // A missed leap reaches the same landing phase as a catch, and this 0 keeps c9ShakeCheck quiet
    // there.
    setSelf8(S9::kGrabbed, 0);
    setSelf8(S9::kAirborne, 1);
    // Calls gainGauge directly instead of c9Gauge, so kNoGaugeEarned is left untouched.
    if (!c9ShadowsOut())
        gainGauge(5);
    run(&addMatchScore);
    animationSet1(7);
}
void c9LeapTakeOff() {
    if (!animationEnded())
        return step();
    setPhase(4);
    // Loaded only once the take-off animation has ended. Strength 4 is row 2, longs 8 to 11 of the
    // table's 12.
    c9LoadVelocities(D9::kLeapVelocities, c9Half(), "c9LeapVelocities");
    animationSet1(8);
}
void c9LeapFlight() {
    moveXYNoBackward();
    run(&spawnEffect40);
    if (c9Falling()) {
        // Phase 14 is c9CarriedLanding: a missed leap skips the caught steps and drops straight
        // down, its horizontal speed and acceleration cleared.
        setPhase(14);
        setSelf32(S9::kVelX, 0);
        setSelf32(S9::kAccelX, 0);
        return animationSet1(0x0B);
    }
    // The grab is tested only with a nonzero vertical speed and no cue on the current frame.
    if (self16(S9::kVertSpeed) == 0 || c9CueSet())
        return step();
    if (!askWithD0(&testAttackReach, kC9LeapGrab))
        return step();
    setPhase(6);
    setSelf8(S9::kGrabbed, 0xFF);
    // c9CaughtStop counts this down: four frames hold still, and the fifth resumes the motion.
    setSelf8(S9::kScriptTimer, 4);
    if (!c9ShadowsOut())
        gainGauge(7);
    animationSet1(9);
}
void c9CaughtImpact() {
    c9CaughtImpactWith(kC9LeapGrab, false);
}
void c9CarriedRise() {
    c9ShakeCheck();
    run(&moveXYWorld);
    if (!c9Falling())
        return step();
    setPhase(14);
    // A successful grab flips the facing on the way down; a missed one never comes through here.
    c9TurnAround();
    animationSet1(0x0B);
}
void c9CarriedLanding() {
    c9ShakeCheck();
    run(&moveXYWorld);
    if (!c9Landing())
        return step();
    // Clears the flag before testing the opponent, and c9CarriedEnd repeats both on each frame
    // until its animation ends.
    setSelf8(S9::kMoveActive, 0);
    run(&testOpponentState0CE);
    run(&requestVoice230);
    animationSet1(0x0C);
}
void c9CarriedEnd() {
    if (animationEnded())
        return run(&enterPlayerState04);
    setSelf8(S9::kMoveActive, 0);
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kC9LeapRows[] = {&c9LeapStart,   &c9LeapTakeOff,    &c9LeapFlight,
                                   &c9CaughtStop,  &c9CaughtRise,     &c9CaughtImpact,
                                   &c9CarriedRise, &c9CarriedLanding, &c9CarriedEnd};
constexpr RoutineTable kC9LeapTable{kC9LeapRows, "slot 9 move 4 phases"};

// --- move 6: the charging counter ---

void c9CounterMiss() {
    setPhase(12);
    // Ends the hit stop that c9CounterDash keeps renewing, so the opponent is not left frozen
    // after a miss.
    write8(selfOpponent() + S9::kHitStopTimer, 0);
    animationSet1(0x19);
}
void c9CounterStart() {
    setPhase(2);
    setSelf8(S9::kCrouchPosture, 0);
    run(&spawnEffect5ForCharacter);
    animationSet1(0x17);
}
void c9CounterWindUp() {
    step();
    if (!c9CueSet())
        return;
    // A projectile contact turns the counter into the miss before any dash starts.
    if (self8(S9::kProjectileContact) != 0)
        return c9CounterMiss();
    setPhase(4);
    setSelf8(S9::kScriptTimer, 8);
    setSelf8(S9::kFrameCue, 0);
    c9SetMotion(byFacing(generic::fixed(9.5)), 0, 0, 0);
}
// Timer 8 allows eight reach tests, with the count at 7 down to 0; the ninth frame reaches -1 and
// misses. At 9.5 pixels a frame the dash covers at most 76 pixels.
void c9CounterDash() {
    const u8 left = static_cast<u8>(self8(S9::kScriptTimer) - 1);
    setSelf8(S9::kScriptTimer, left);
    if (static_cast<s8>(left) < 0)
        return c9CounterMiss();
    // Written anew on each dash frame, so the opponent's hit stop cannot run out before the reach
    // test succeeds or the dash gives up.
    write8(selfOpponent() + S9::kHitStopTimer, 8);
    // Tested before moving, so a hit starts the carry from the spot where it was found.
    if (!askWithD0(&testReachOnOpponent, kC9Counter))
        return run(&moveXYWorld);
    setPhase(6);
    setSelf8(S9::kAirborne, 1);
    c9SetMotion(byFacing(generic::fixed(2.0)), generic::fixed(6.0), 0, generic::fixed(-0.375));
    animationSet1(0x18);
}
void c9OpponentFlash() {
    // Bit 1 of the counter gives two counts off and two on: 0 and 1 clear the palette effect, 2
    // and 3 set it.
    const bool on = (read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 2) != 0;
    write8(selfOpponent() + S9::kPaletteEffect, on ? 0x16 : 0);
}
void c9CounterCarry() {
    c9OpponentFlash();
    run(&moveXYWorld);
    if (!c9CueSet())
        return step();
    setPhase(8);
    // applyThrowImpact takes the attack number in D0.
    gCpu.D0 = kC9Counter;
    run(&applyThrowImpact);
    setSelf32(S9::kVelY, self32(S9::kVelY) + generic::fixed(3.75));
    // The unsigned product wraps correctly for leftward speeds: -2.0 is 0xFFFE0000 and doubles to
    // 0xFFFC0000, -4.0.
    setSelf32(S9::kVelX, self32(S9::kVelX) * 2);
    const BoardAddress o = selfOpponent();
    // The opponent is put on its floor and released from hit stop while the player is still in the
    // air.
    write16(o + S9::kY, read16(o + S9::kFloorY));
    write8(o + S9::kHitStopTimer, 0);
    animationSet1(0x0B);
}
void c9CounterFall() {
    c9OpponentFlash();
    run(&moveXYWorld);
    if (!c9Landing())
        return step();
    run(&nextRandom);
    // nextRandom leaves its result in D0, and its lowest bit picks one of two landing animations.
    // c9Landing has already advanced the phase.
    animationSet1((gCpu.D0 & 1) != 0 ? 0x1A : 0x1B);
}
void c9CounterLanded() {
    if (!animationEnded())
        return step();
    // The flash may have stopped on its lit half, so the palette effect is cleared here. The miss
    // needs no such step, because flashing starts only in the carry.
    write8(selfOpponent() + S9::kPaletteEffect, 0);
    setSelf8(S9::kCounterHittable, 0);
    setPhase(0);
    run(&returnToNeutral);
}
void c9CounterMissEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S9::kCounterHittable, 0);
    setPhase(0);
    run(&returnToNeutral);
}
constexpr Routine kC9CounterRows[] = {&c9CounterStart, &c9CounterWindUp, &c9CounterDash,   &c9CounterCarry,
                                      &c9CounterFall,  &c9CounterLanded, &c9CounterMissEnd};
constexpr RoutineTable kC9CounterTable{kC9CounterRows, "slot 9 move 6 phases"};

// --- move 0x0E: the taunt ---

void c9TauntStart() {
    setPhase(2);
    setSelf8(S9::kCrouchPosture, 0);
    setSelf8(S9::kMoveActive, 1);
    // The count is charged only when kGaugeAttack is 0.
    if (self8(S9::kGaugeAttack) == 0)
        setSelf8(S9::kSetupPermission, self8(S9::kSetupPermission) - 1);
    // The parity of the frame counter picks the sound: 0x1C on odd counts, 0x13 on even ones.
    gCpu.D0 = (read8(workRamGlobal(WorkRamGlobals::kFrameCounter)) & 1) != 0 ? 0x1C : 0x13;
    run(&requestMoveSound);
    animationSet1(0x16);
}
constexpr Routine kC9TauntRows[] = {&c9TauntStart, &endAnimationClearActive};
constexpr RoutineTable kC9TauntTable{kC9TauntRows, "slot 9 move 0x0E phases"};

// --- move 0x10: the counter pose ---

void c9CounterPoseStart() {
    setPhase(2);
    setSelf8(S9::kCrouchPosture, 0);
    run(&spawnEffect5ForCharacter);
    animationSet1(0x1C);
}
constexpr Routine kC9CounterPoseRows[] = {&c9CounterPoseStart, &stepUntilEndThenState04};
constexpr RoutineTable kC9CounterPoseTable{kC9CounterPoseRows, "slot 9 move 0x10 phases"};

// --- move 0x12: the gauge-mode activation ---

void c9ActivationFlash() {
    // Waits for a nonzero frame word, then runs the flash once, since the new phase leads away
    // from this row.
    if (self8(S9::kFrameWord) != 0) {
        setPhase(4);
        setSelf8(S9::kExclusiveRun, 0xFF);
        setSelf8(S9::kScriptTimer, 30);
        // The height depends on being airborne; -7 goes into the register as 0xFFF9.
        gCpu.D0 = static_cast<u16>(airborne() ? -7 : 10);
        gCpu.D1 = 0x50;
        run(&spawnEffect43);
        run(&clearCommandStepStates);
    }
    step();
}
constexpr Routine kC9ActivationRows[] = {&startGaugeModeActivation, &c9ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC9ActivationTable{kC9ActivationRows, "slot 9 move 0x12 phases"};

// --- move 0x14: the dash attack ---

void c9DashStart() {
    setPhase(2);
    setSelf8(S9::kMoveActive, 1);
    c9Gauge(6);
    run(&addMatchScore);
    // The table holds pairs of speed and acceleration, so strength 4 starts at long 4 and its
    // acceleration is long 5.
    const u32 row = 2 * c9Half();
    const u32 vx = tableLong(D9::kDashVelocity, 6, row, "c9DashVelocity");
    const u32 ax = tableLong(D9::kDashVelocity, 6, row + 1, "c9DashVelocity");
    // The table holds the speeds for the facing 0; the facing 1 runs the other way.
    const bool facingOne = self8(S9::kFacing) != 0;
    c9SetMotion(facingOne ? 0u - vx : vx, 0, facingOne ? 0u - ax : ax, 0);
    setSelf8(S9::kScriptTimer, tableByte(D9::kDashTime, 3, c9Half(), "c9DashTime"));
    animationSet1(0x10 + c9Half());
}
void c9DashWindUp() {
    // The wind-up uses up the same timer as the dash. With a time of 10 and 3 wind-up frames, 7
    // frames of dash movement remain.
    setSelf8(S9::kScriptTimer, self8(S9::kScriptTimer) - 1);
    step();
    run(&spawnEffect40Sub4);
    // A copy, because the field may be cleared before the low bits are used. Cue 0x85 starts the
    // dash and also moves 5 pixels forward; cue 5 only moves.
    const u8 cue = self8(S9::kFrameCue);
    if (static_cast<s8>(cue) < 0) {
        setPhase(4);
        setSelf8(S9::kFrameCue, 0);
    }
    const u8 forward = cue & 0x7F;
    if (forward != 0) {
        movePixelsByFacing(forward);
        // Clearing the cue applies its pixel shift once, even if the same frame stays on screen.
        setSelf8(S9::kFrameCue, 0);
    }
}
// Spawns the trail effect while the cue is 0. Once a cue is set, the move stops being active
// instead, both in the dash and in its end phase.
void c9DashTail() {
    if (!c9CueSet())
        return run(&spawnEffect40Sub4);
    setSelf8(S9::kMoveActive, 0);
    run(&testOpponentState0CE);
}
void c9Dash() {
    const u8 left = static_cast<u8>(self8(S9::kScriptTimer) - 1);
    setSelf8(S9::kScriptTimer, left);
    if (static_cast<s8>(left) < 0) {
        setPhase(6);
        return animationSet1(0x13 + c9Half());
    }
    run(&moveXYWorld);
    // The 16-bit read sees the whole pixels of the 16.16 speed. Clearing the acceleration along
    // with the speed keeps it from building up again the other way.
    if (self16(S9::kVelX) == 0) {
        setSelf32(S9::kVelX, 0);
        setSelf32(S9::kAccelX, 0);
    }
    c9DashTail();
    step();
}
void c9DashEnd() {
    if (animationEnded()) {
        setSelf16(S9::kPosX, 0);
        return run(&returnToNeutral);
    }
    c9DashTail();
    step();
}
constexpr Routine kC9DashRows[] = {&c9DashStart, &c9DashWindUp, &c9Dash, &c9DashEnd};
constexpr RoutineTable kC9DashTable{kC9DashRows, "slot 9 move 0x14 phases"};

// The table is a template argument, so each instance is a plain routine without parameters that
// fits in a RoutineTable row.
template <const RoutineTable& Table> void c9Phases() {
    dispatchMovePhase(Table);
}
// For the two moves that hold the opponent: it is positioned after the phase has moved the player,
// so it does not trail a frame behind.
template <const RoutineTable& Table> void c9HoldingPhases() {
    dispatchMovePhase(Table);
    run(&positionOpponentAndSetFrame);
}

// Rows follow the move number divided by 2, so move 0x14 is row 10. The three gauge routines run
// their own dispatch and need no wrapper.
constexpr Routine kC9MoveRows[] = {
    &c9Phases<kC9ShotTable>,
    &c9Phases<kC9ThrownTable>,
    &c9HoldingPhases<kC9LeapTable>,
    &c9HoldingPhases<kC9CounterTable>,
    &c9GaugeCombinationMove,
    &c9GaugeBarrageMove,
    &c9ShadowsMove,
    &c9Phases<kC9TauntTable>,
    &c9Phases<kC9CounterPoseTable>,
    &c9Phases<kC9ActivationTable>,
    &c9Phases<kC9DashTable>,
};
constexpr RoutineTable kC9MoveTable{kC9MoveRows, "slot 9 moves"};

} // namespace

// A projectile of type 0x16 owned by the player; false when none is free.
bool c9ThrowProjectile(u8 power, u8 collision, u8 second, u32 state) {
    // Saved before the request, which hands the new object back in A4, so that it can be recorded
    // as the owner at the end.
    const BoardAddress player = gCpu.A6;
    // When no object is free nothing has been written, so a caller may simply try again.
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress p = gCpu.A4;
    using P = ProjectileTypeField;
    write8(p + P::kActive, read8(p + P::kActive) + 1);
    write8(p + P::kObjectType, kC9ThrownShotType);
    write8(p + P::kAttackerSlot, self8(S9::kAttackerSlot));
    write8(p + P::kPlayerSide, self8(S9::kPlayerSide));
    write8(p + P::kStrengthCode, power);
    write8(p + P::kCollisionClass, collision);
    write8(p + P::kEnhancedFlag, second);
    write8(p + P::kCoordinateFrame, self8(S9::kCoordinateFrame));
    write16(p + P::kRowIndex, self16(S9::kRowIndex));
    write32(p + P::kOwnerStateCopy, state);
    // The owner field holds a 16-bit form of the player's address, not a full pointer.
    write16(p + P::kOwner, wordFromAddress(player));
    return true;
}
// The hit stop after a leap caught: nothing moves; then the motion halves.
void c9CaughtStop() {
    run(&spawnEffect40);
    const u8 left = static_cast<u8>(self8(S9::kScriptTimer) - 1);
    setSelf8(S9::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return;
    // Speeds and accelerations are all halved, so the rise resumes slower: the 8.0 that c9Catch
    // sets becomes 4.0.
    c9HalveMotion();
    advancePhase();
    step();
}
void c9CaughtRise() {
    moveXYNoBackward();
    run(&spawnEffect40);
    // Whichever comes first, the start of the fall or the end of the animation, leads on to the
    // impact.
    if (c9Falling() || animationEnded()) {
        advancePhase();
        return animationSet1(0x0A);
    }
    step();
}
void c9CaughtImpactWith(u8 attackBase, bool markKnockOut) {
    moveXYNoBackward();
    run(&spawnEffect40);
    if (!c9CueSet())
        return step();
    advancePhase();
    setSelf8(S9::kFrameCue, 0);
    const BoardAddress o = selfOpponent();
    write8(o + S9::kHeld, 1);
    write8(o + S9::kHeavyKnockdown, 1);
    // Cleared first, so a knockout recorded by an earlier use cannot survive an impact that leaves
    // the opponent standing.
    if (markKnockOut)
        setSelf8(S9::kOpponentKnockedOut, 0);
    gCpu.D0 = attackBase + c9Half();
    run(&applyThrowImpact);
    // Read after the impact has been applied. Only a negative vitality counts as knocked out;
    // exactly 0 does not.
    if (markKnockOut && static_cast<s16>(read16(o + S9::kVitality)) < 0)
        setSelf8(S9::kOpponentKnockedOut, 0xFF);
    // Replaces the leap's motion with row 0 of the carry table, the same for each strength, turned
    // by the facing.
    c9LoadVelocities(D9::kCarryVelocities, 0, "c9CarryVelocities");
}

void c9MoveDispatcher() {
    dispatchMove(kC9MoveTable);
}

} // namespace board
