/*
 * Runs three of slot 9's moves, two gauge attacks and the release of the shadow copies, as tables
 * of small phase routines. The two attacks select a part by the low byte of kSecondDispatch: a
 * start part that runs once, then a part that picks a phase table by strength. Phase numbers are
 * even, and phase n runs row n / 2. Phases pass state through the player record: kFrameCue times
 * the steps, kGroundHit keeps a ground hit for the later leap, and kGrabbed marks a catch. Neither
 * start part sets the phase, so the tables count on it being 0 on entry.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot09_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S9 = Slot9Field;

namespace {

constexpr u8 kC9BurstDone = 2;
constexpr u8 kC9Unhittable = 0xFF; // the opponent's +0x55 the homing leap does not follow

// After the step: a frame's first burst cue spawns the flash and marks the frame done with 2.
void c9Burst(s16 dx, s16 dy) {
    const u8 cue = self8(S9::kFrameCue);
    if (cue == 0 || cue == kC9BurstDone)
        return;
    // The 2 is still a nonzero cue, so a wind-up waiting for c9CueSet to fail keeps waiting, while
    // another call on the same frame spawns nothing.
    setSelf8(S9::kFrameCue, kC9BurstDone);
    // 0xFF reads as -1 in c9ExclusiveWasNegative and 1 does not, so the sign records an unforced
    // strength until c9FreezeSet clears the byte.
    setSelf8(S9::kExclusiveRun, self8(S9::kForceStrong) != 0 ? 1 : 0xFF);
    // The effect takes its offsets in D0 and D1, so both are loaded right before the call; -0x1F
    // goes in as 0xFFE1.
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(&spawnEffect7ByStrength);
}
// The own freeze is cleared, the opponent frozen, then the own one set to `frames` when `when`.
void c9FreezeSet(u8 frames, bool when) {
    setSelf8(S9::kInvulnerableTimer, 0);
    run(&setOpponentByte5F);
    if (when)
        setSelf8(S9::kInvulnerableTimer, frames);
    // Some callers compute `when` from this byte. Arguments are evaluated before the body runs, so
    // clearing it here cannot change their choice.
    setSelf8(S9::kExclusiveRun, 0);
}
bool c9ExclusiveWasNegative() {
    return static_cast<s8>(self8(S9::kExclusiveRun)) < 0;
}
bool c9ForcedStrength() {
    return self8(S9::kForceStrong) != 0;
}
void c9GaugeMoveStart(u32 animation) {
    // The next call dispatches to the phases part; the phase itself is left as it is.
    setSelf32(S9::kSecondDispatch, self32(S9::kSecondDispatch) + 2);
    // Cleared before the box test, so a contact left by an earlier move cannot pass for this
    // move's ground hit.
    setSelf8(S9::kAttackContact, 0);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    if (!c9ShadowsOut())
        run(&spawnTrailCopiesB);
    animationSet1(animation);
}
// Positive when the opponent stands at the larger x. The cast restores the sign after the unsigned
// subtraction: own x 100 and opponent x 60 give -40.
s16 c9OpponentDx() {
    return static_cast<s16>(read16(selfOpponent() + S9::kX) - self16(S9::kX));
}
bool c9OpponentFollowable() {
    return self8(S9::kAttackContact) != 0 && read8(selfOpponent() + S9::kReactionKind) != kC9Unhittable;
}

// --- move 8: the gauge combination ---

// The leap: homing on the opponent after the ground part hit, else at the plain speed.
void c9Launch(u32 vy, u32 plainVx) {
    advancePhase();
    setSelf8(S9::kAirborne, 1);
    setSelf32(S9::kVelY, vy);
    setSelf32(S9::kAccelY, generic::fixed(-0.375));
    if (self8(S9::kGroundHit) != 0) {
        // A sixteenth of the distance per frame, in whole pixels, with no acceleration. The
        // arithmetic shift rounds down: 100 gives 6, -100 gives -7, and 10 gives 0, a leap
        // straight up.
        setSelf32(S9::kVelX, static_cast<u32>(static_cast<s32>(c9OpponentDx()) >> 4) << 16);
        setSelf32(S9::kAccelX, 0);
    } else {
        setSelf32(S9::kVelX, byFacing(plainVx));
        setSelf32(S9::kAccelX, byFacing(generic::fixed(-0.5)));
    }
    animationSet1(0x23);
}
// The opponent within 36 pixels either side stops the ground dash.
void c9ReachStop() {
    // The unsigned compare checks both sides at once: -36 becomes 0 and 36 becomes 72, while -40
    // wraps to 65532 and fails.
    if (static_cast<u16>(c9OpponentDx() + 36) <= 72) {
        setSelf32(S9::kVelX, 0);
        setSelf32(S9::kAccelX, 0);
    }
}

void c9CombinationStart() {
    // Both flags outlive a phase, so leftovers would make c9Launch home without a hit or
    // c9ShakeCheck shake the screen after a missed leap.
    setSelf8(S9::kGrabbed, 0);
    setSelf8(S9::kGroundHit, 0);
    c9GaugeMoveStart(0x20 + c9Half());
}
// Lasts while the stepped frame carries a nonzero cue. The first frame with cue 0 takes off, so
// the flash belongs to the wind-up alone.
void c9LightWindUp() {
    step();
    c9Burst(-0x1F, 0x2E);
    if (c9CueSet())
        return;
    advancePhase();
    setSelf8(S9::kAirborne, 1);
    c9FreezeSet(4, c9ExclusiveWasNegative());
    c9SetMotion(byFacing(generic::fixed(8.0)), generic::fixed(8.0), byFacing(generic::fixed(-0.5)),
                generic::fixed(-0.375));
    animationSet1(0x23);
}
void c9LightRise() {
    // Set first because this phase lasts one frame: one move and one step pass before c9Catch
    // starts testing.
    setPhase(4);
    moveXYNoBackward();
    step();
}
void c9MediumWindUp() {
    step();
    c9Burst(-0x19, 0x31);
    if (c9CueSet())
        return;
    setPhase(2);
    c9FreezeSet(8, c9ExclusiveWasNegative());
}
void c9MediumStrike() {
    // Checked before the contact, so the launch homes only on a hit that an earlier frame of this
    // phase recorded.
    if (animationEnded())
        return c9Launch(generic::fixed(8.5), generic::fixed(12.0));
    if (c9OpponentFollowable())
        setSelf8(S9::kGroundHit, 0xFF);
    step();
}
void c9HeavyDashWindUp();
void c9HeavyStart() {
    setPhase(2);
    // The speed is stored here, but moveXYWorld first uses it in c9HeavyDash. Calling the wind-up
    // directly lets the first frame step the animation too.
    c9SetMotion(byFacing(generic::fixed(4.0)), 0, byFacing(generic::fixed(0.625)), 0);
    c9HeavyDashWindUp();
}
void c9HeavyDashWindUp() {
    step();
    c9Burst(-0x2C, 0x40);
    if (c9CueSet())
        return;
    setPhase(4);
    // Same choice as the sign test of the lighter strengths once a burst has run, since c9Burst
    // stores 0xFF exactly when the strength is not forced.
    c9FreezeSet(0x0C, !c9ForcedStrength());
}
void c9HeavyDash() {
    run(&moveXYWorld);
    step();
    if (c9CueSet()) {
        setPhase(6);
        // A dash that did not connect stops dead before the strike. kGroundHit stays 0, so the
        // later leap uses the plain speed unless the strike itself hits.
        if (!c9OpponentFollowable()) {
            setSelf32(S9::kVelX, 0);
            setSelf32(S9::kAccelX, 0);
            return;
        }
        setSelf8(S9::kGroundHit, 0xFF);
        // Consumed here so that c9HeavyStrike sees only a new contact; kGroundHit keeps the
        // result.
        setSelf8(S9::kAttackContact, 0);
    }
    c9ReachStop();
}
void c9HeavyStrike() {
    run(&moveXYWorld);
    if (animationEnded())
        return c9Launch(generic::fixed(9.0), generic::fixed(14.0));
    if (c9OpponentFollowable()) {
        setSelf8(S9::kGroundHit, 0xFF);
        setSelf8(S9::kAttackContact, 0);
    }
    c9ReachStop();
    step();
}
// The catch in the air: only an airborne opponent, by the strength's own test.
template <u8 LandingPhase> void c9Catch() {
    // LandingPhase is the phase of c9CombinationLanding in the table that holds this row: 14 for
    // light and medium, 18 for heavy. A miss jumps there, while a catch moves on to the next row.
    moveXYNoBackward();
    run(&spawnEffect40);
    if (c9Falling()) {
        setPhase(LandingPhase);
        setSelf32(S9::kVelX, 0);
        setSelf32(S9::kAccelX, 0);
        return animationSet1(0x0B);
    }
    // No catch is tried while the vertical speed reads 0, at the top of the leap.
    if (self16(S9::kVertSpeed) == 0)
        return step();
    const BoardAddress o = selfOpponent();
    bool hit = false;
    if (read8(o + S9::kAirborne) != 0) {
        const u8 attack = kC9Catch + c9Half();
        // Light also needs an opponent that is not stunned. The stronger ones use the hittable
        // test after a ground hit; without one, the current frame must have a box index other than
        // 0 and the reach test must pass.
        if (strength() == 0)
            hit = read8(o + S9::kStunned) == 0 && askWithD0(&testAttackIfOpponentFree, attack);
        else if (self8(S9::kGroundHit) != 0)
            hit = askWithD0(&testAttackIfOpponentHittable, attack);
        else if (read8(self32(S9::kFramePointer) + PlayerFrame::kBoxIndex) != 0)
            hit = askWithD0(&testAttackReach, attack);
    }
    if (!hit)
        return step();
    advancePhase();
    setSelf8(S9::kGrabbed, 0xFF);
    setSelf8(S9::kScriptTimer, 4);
    // Only the sign of the old speed survives. A homing leap with speed 0 counts as positive and
    // gets 8.0; c9CaughtStop later halves it to 4.0.
    setSelf32(S9::kVelX,
              static_cast<s32>(self32(S9::kVelX)) < 0 ? generic::fixed(-8.0) : generic::fixed(8.0));
    animationSet1(9);
}
void c9CombinationImpact() {
    c9CaughtImpactWith(kC9Catch, true);
}
void c9CombinationRise() {
    c9ShakeCheck();
    run(&moveXYWorld);
    if (!c9Falling())
        return;
    advancePhase();
    // The facing flips as the fall begins, so a missed leap, which skips this phase, lands with
    // its facing unchanged.
    c9TurnAround();
    animationSet1(0x0B);
}
void c9CombinationLanding() {
    c9ShakeCheck();
    run(&moveXYWorld);
    // c9Landing has already advanced the phase when it returns true, so only the voice and the
    // landing animation are left to start.
    if (!c9Landing())
        return step();
    run(&requestVoice230);
    animationSet1(0x0C);
}
void c9CombinationEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S9::kCounterHittable, 0);
    // The phase goes back to 0 because c9CombinationStart does not reset it for the next use.
    setPhase(0);
    setSelf8(S9::kGrabbed, 0);
    run(&enterPlayerState04);
}

// Row order is part of the logic: advancePhase moves to the next row, and the setPhase calls name
// rows by twice their index. Inserting a row means changing those numbers and the Catch argument.
constexpr Routine kC9CombinationLightRows[] = {
    &c9LightWindUp,       &c9LightRise,       &c9Catch<14>,          &c9CaughtStop,    &c9CaughtRise,
    &c9CombinationImpact, &c9CombinationRise, &c9CombinationLanding, &c9CombinationEnd};
constexpr Routine kC9CombinationMediumRows[] = {
    &c9MediumWindUp,      &c9MediumStrike,    &c9Catch<14>,          &c9CaughtStop,    &c9CaughtRise,
    &c9CombinationImpact, &c9CombinationRise, &c9CombinationLanding, &c9CombinationEnd};
// Two more ground rows than the other strengths put the landing at row 9, phase 18. The shared
// caught steps still fit because they use advancePhase.
constexpr Routine kC9CombinationHeavyRows[] = {
    &c9HeavyStart,      &c9HeavyDashWindUp,    &c9HeavyDash,     &c9HeavyStrike,
    &c9Catch<18>,       &c9CaughtStop,         &c9CaughtRise,    &c9CombinationImpact,
    &c9CombinationRise, &c9CombinationLanding, &c9CombinationEnd};
constexpr RoutineTable kC9CombinationTables[] = {
    {kC9CombinationLightRows, "slot 9 move 8 phases, light"},
    {kC9CombinationMediumRows, "slot 9 move 8 phases, medium"},
    {kC9CombinationHeavyRows, "slot 9 move 8 phases, heavy"},
};
// Strengths 0, 2 and 4 give indices 0, 1 and 2.
void c9CombinationPhases() {
    dispatchMovePhase(kC9CombinationTables[checkedTableIndex(c9Half(), 3, "slot 9 move 8 strengths")]);
}
constexpr Routine kC9CombinationParts[] = {&c9CombinationStart, &c9CombinationPhases};
constexpr RoutineTable kC9CombinationDispatch{kC9CombinationParts, "slot 9 move 8 parts"};

// --- move 0x0A: the gauge barrage ---

void c9BarrageEnd() {
    if (!animationEnded())
        return step();
    // Cleared only at the end, after the barrage's shots have been spawned.
    setSelf8(S9::kShotLevel, 0);
    run(&returnToNeutral);
}
void c9BarrageStart() {
    c9GaugeMoveStart(0x1D + c9Half());
}
void c9LightBarrage() {
    step();
    c9Burst(0, 0x54);
    if (c9CueSet())
        return;
    setPhase(2);
    c9FreezeSet(4, !c9ForcedStrength());
    run(&spawnProjectile9);
}
void c9MediumBarrageWindUp();
void c9MediumBarrageStart() {
    setPhase(2);
    // The slide starts with c9MediumBarrageRun and ends when c9BarrageEnd takes over, which does
    // not call moveXYWorld.
    c9SetMotion(byFacing(generic::fixed(3.0)), 0, byFacing(generic::fixed(0.125)), 0);
    c9MediumBarrageWindUp();
}
void c9MediumBarrageWindUp() {
    step();
    c9Burst(-0x0C, 0x3F);
    if (c9CueSet())
        return;
    setPhase(4);
    setSelf8(S9::kFrameCue, 0);
    c9FreezeSet(8, !c9ForcedStrength());
}
void c9MediumBarrageRun() {
    run(&moveXYWorld);
    if (c9CueSet()) {
        setPhase(6);
        // Without this the same cue could also fire the shot in the next phase.
        setSelf8(S9::kFrameCue, 0);
    }
    step();
}
void c9MediumBarrageShot() {
    run(&moveXYWorld);
    if (c9CueSet()) {
        setPhase(8);
        run(&spawnProjectile9);
    }
    step();
}
void c9HeavyBarrage() {
    step();
    // Tested before the burst: c9Burst takes any cue other than 0 and 2 and overwrites it with 2,
    // so a release cue such as 0x80 would be lost.
    if (static_cast<s8>(self8(S9::kFrameCue)) < 0) {
        setPhase(2);
        c9FreezeSet(0x0E, !c9ForcedStrength());
        // The effect appears only when a projectile was free; the phase has advanced either way.
        if (c9ThrowProjectile(2, 8, 1, 0x00100002))
            run(&spawnEffect41Sub16);
        return;
    }
    if (self8(S9::kFrameCue) != kC9BurstDone)
        c9Burst(0, 0x54);
}
void c9HeavyBarrageHold() {
    // Each contact is consumed and gives the opponent 4 frames of hit stop, so a later contact
    // renews it.
    if (self8(S9::kAttackContact) != 0) {
        setSelf8(S9::kAttackContact, 0);
        write8(selfOpponent() + S9::kHitStopTimer, 4);
    }
    // Only the low four bits end the hold, so a cue of 0x80 still standing from the release does
    // not. Clearing it keeps one cue from also firing the shot.
    if ((self8(S9::kFrameCue) & 0x0F) != 0) {
        setPhase(4);
        setSelf8(S9::kFrameCue, 0);
    }
    step();
}
void c9HeavyBarrageShot() {
    if ((self8(S9::kFrameCue) & 0x0F) != 0) {
        setPhase(6);
        run(&spawnProjectile9);
    }
    step();
}
constexpr Routine kC9BarrageLightRows[] = {&c9LightBarrage, &c9BarrageEnd};
constexpr Routine kC9BarrageMediumRows[] = {&c9MediumBarrageStart, &c9MediumBarrageWindUp,
                                            &c9MediumBarrageRun, &c9MediumBarrageShot, &c9BarrageEnd};
constexpr Routine kC9BarrageHeavyRows[] = {&c9HeavyBarrage, &c9HeavyBarrageHold, &c9HeavyBarrageShot,
                                           &c9BarrageEnd};
constexpr RoutineTable kC9BarrageTables[] = {
    {kC9BarrageLightRows, "slot 9 move 0x0A phases, light"},
    {kC9BarrageMediumRows, "slot 9 move 0x0A phases, medium"},
    {kC9BarrageHeavyRows, "slot 9 move 0x0A phases, heavy"},
};
void c9BarragePhases() {
    dispatchMovePhase(kC9BarrageTables[checkedTableIndex(c9Half(), 3, "slot 9 move 0x0A strengths")]);
}
constexpr Routine kC9BarrageParts[] = {&c9BarrageStart, &c9BarragePhases};
constexpr RoutineTable kC9BarrageDispatch{kC9BarrageParts, "slot 9 move 0x0A parts"};

// --- move 0x0C: the shadow copies ---

void c9ShadowsStart() {
    setPhase(2);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnShadowPair);
    animationSet1(0x24);
}
void c9ShadowsFlash() {
    step();
    const u8 cue = self8(S9::kFrameCue);
    // The flash frames are over. The table has rows for phases 0 and 2 only, so returnToNeutral
    // has to leave the move in this same call.
    if (cue == 0) {
        setPhase(4);
        setSelf8(S9::kExclusiveRun, 0);
        return run(&returnToNeutral);
    }
    if (cue == kC9BurstDone)
        return;
    // Same marking as in c9Burst: one flash per cue, with the sign of kExclusiveRun telling an
    // unforced strength.
    setSelf8(S9::kFrameCue, kC9BurstDone);
    setSelf8(S9::kExclusiveRun, c9ForcedStrength() ? 1 : 0xFF);
    gCpu.D0 = 0x0E;
    gCpu.D1 = 0x50;
    run(&spawnEffect7ByStrength);
}
constexpr Routine kC9ShadowsRows[] = {&c9ShadowsStart, &c9ShadowsFlash};
constexpr RoutineTable kC9ShadowsTable{kC9ShadowsRows, "slot 9 move 0x0C phases"};

} // namespace

// The opponent is placed after the phase has moved the player, so a caught opponent follows this
// frame's position.
void c9GaugeCombinationMove() {
    kC9CombinationDispatch.jump(self32(S9::kSecondDispatch) & 0xFF);
    run(&positionOpponentAndSetFrame);
}

// No opponent is carried here, so no positioning follows the dispatch.
void c9GaugeBarrageMove() {
    kC9BarrageDispatch.jump(self32(S9::kSecondDispatch) & 0xFF);
}

void c9ShadowsMove() {
    dispatchMovePhase(kC9ShadowsTable);
}

} // namespace board
