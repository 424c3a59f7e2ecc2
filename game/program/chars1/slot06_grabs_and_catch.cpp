/*
 * Runs two flying grabs and a catch as phase tables: each dispatch calls one phase function, which
 * holds its phase, goes on to the next row or jumps with setPhase. A phase number is twice its row
 * index, so the order of the rows is part of the logic. The grabs share their hop, flight and grab
 * test, then split into different slams. Countdown bytes on the player record carry the timing and
 * are reused, so a phase relies on what an earlier one loaded. The catch is set up from outside
 * the tables, when testCatchBySlot6 writes the catcher's record.
 */
#include "game/program/base/routine_table.h"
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
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S6 = Slot6Field;
using D6 = Slot6Data;

namespace {

bool c6GaugeVersion() {
    return self8(S6::kSpecialMoveNumber) == kC6GaugeFlyingGrab;
}
// A countdown byte less one; true when the result went negative.
bool c6CountBelowZero(u32 field) {
    // A byte loaded with N gives true on call N + 1: 16 counts 15 down to 0 over sixteen calls and
    // reaches -1 on the seventeenth. A load above 0x80 would read as negative at once.
    const u8 left = static_cast<u8>(self8(field) - 1);
    setSelf8(field, left);
    return static_cast<s8>(left) < 0;
}
bool c6Rising() {
    return !c6SpeedNegative(S6::kVelY);
}
// The leap off a thrown opponent.
void c6LeapOff() {
    c6SetMotion(fixed(-2.0), fixed(4.25), 0, fixed(-0.28125));
    setSelf8(S6::kAirborne, 1);
    animationSet1(0x0D);
}

// --- move 0: the flying grab (move 6 shares its hop, flight and grab) ---

void c6GrabStart() {
    advancePhase();
    setSelf8(S6::kFlightCountdown, 0);
    setSelf8(S6::kByte0CE, 1);
    gainGauge(5);
    run(&addMatchScore);
    animationSet1(5);
}
void c6GrabHop() {
    advancePhase();
    // The motion is only loaded here. The wait for the cue doesn't apply it; c6GrabFlight makes
    // the first step.
    c6SetMotion(fixed(4.0), fixed(2.5), 0, fixed(-0.625));
    setSelf8(S6::kAirborne, 1);
}
void c6GrabWait() {
    if (!c6CueSet())
        return step();
    advancePhase();
    setSelf8(S6::kFlightCountdown, 10);
}
// Ten frames of flight at most: the grab comes where it is, in the air or on the floor.
void c6GrabFlight() {
    c6XStep();
    c6YStep();
    // With 2.5 up and -0.625 a step, a hop from floor level peaks at 6.25 and is back on the floor
    // at the ninth step, 36.0 further along. The count of ten ends the flight only if the floor
    // has not been met by then.
    const u8 left = static_cast<u8>(self8(S6::kFlightCountdown) - 1);
    setSelf8(S6::kFlightCountdown, left);
    if (left != 0 && !c6AtFloor())
        return;
    advancePhase();
    setSelf8(S6::kAirborne, 0);
    setSelf8(S6::kHitTestDelay, 5);
    run(&requestVoice230);
    step();
}
void c6GrabTest() {
    // c6Half turns strengths 0, 2 and 4 into table rows 0, 1 and 2. The gauge version uses one
    // attack number for all strengths.
    const u8 attack = c6GaugeVersion()
                          ? kC6GaugeGrab
                          : static_cast<u8>(tableWord(D6::kGrabAttacks, 3, c6Half(), "c6GrabAttacks"));
    if (!askWithD0(&testThrowAllowed, attack)) {
        advancePhase();
        return animationSet1(0x0E);
    }
    // Adding 4 skips the endAttackToNeutral row that a refused grab goes to: phase 8 becomes 12,
    // which is row 6, the launch. Both grab tables share this test, so both must keep their launch
    // two rows after it.
    setPhase(self8(S6::kSubState) + 4);
    c6ToFloor();
    setSelf8(S6::kCounterHittable, 1);
    if (c6GaugeVersion())
        run(&spawnOpponentTrailCopies);
    animationSet1(6);
}
void c6GrabLaunch() {
    advancePhase();
    gainGauge(15);
    // Four longs per strength, in the order vx, vy, ax, ay; strength 4 reads entries 8 to 11.
    const u32 row = 4 * c6Half();
    c6SetMotion(tableLong(D6::kSlamLaunch, 12, row, "c6SlamLaunch"),
                tableLong(D6::kSlamLaunch, 12, row + 1, "c6SlamLaunch"),
                tableLong(D6::kSlamLaunch, 12, row + 2, "c6SlamLaunch"),
                tableLong(D6::kSlamLaunch, 12, row + 3, "c6SlamLaunch"));
}
void c6GrabLeap() {
    if (c6CueSet()) {
        advancePhase();
        setSelf8(S6::kAirborne, 1);
        // Re-arms the one animation switch in c6GrabRise. The gauge move passes through here
        // twice, once before each of its rises.
        setSelf8(S6::kRiseSwitched, 0);
    }
    step();
}
// The rise; below 2.0 the rising animation switches once. False once it falls.
bool c6GrabRise(u32 switchAnimation) {
    // The call that switches the animation returns before the fall test and the x step. With the
    // gauge launch of 7.5 and -0.375 the switch comes on the 15th call, at 1.875, and false on the
    // 21st, at -0.375.
    c6YStep();
    if (static_cast<s32>(self32(S6::kVelY)) < static_cast<s32>(fixed(2.0)) && self8(S6::kRiseSwitched) == 0) {
        setSelf8(S6::kRiseSwitched, 1);
        animationSet1(switchAnimation);
        return true;
    }
    if (!c6Rising())
        return false;
    c6XStep();
    step();
    return true;
}
void c6GrabRiseToDive() {
    if (c6GrabRise(0x0F))
        return;
    advancePhase();
    // Only the speeds are replaced; the accelerations loaded by c6GrabLaunch stay in force through
    // the dive.
    setSelf32(S6::kVelX, fixed(1.5));
    setSelf32(S6::kVelY, fixed(-8.0));
    gCpu.D0 = 0x0A;
    run(&requestMoveSound);
    animationSet1(7);
}
void c6GrabDive() {
    c6YStep();
    if (!c6AtFloor()) {
        c6XStep();
        return step();
    }
    advancePhase();
    c6Hit(static_cast<u8>(kC6Slam + c6Half()));
    setSelf8(S6::kAirborne, 0);
    // The last step can carry y below the floor, so it is put back on it.
    c6ToFloor();
    setSelf8(S6::kLandCountdown, 16);
    c6Shake(tableByte(D6::kSlamShake, 3, c6Half(), "c6SlamShake"));
    animationSet1(8);
}
void c6GrabSlamHold() {
    if (c6CountBelowZero(S6::kLandCountdown))
        advancePhase();
    step();
}
void c6GrabRelease() {
    if (!animationEnded())
        return step();
    c6Impact(static_cast<u8>(0x41 + c6Half()));
    advancePhase();
    c6LeapOff();
}
void c6LandOff() {
    c6YStep();
    if (!c6AtFloor())
        return c6XStep();
    setSelf8(S6::kAirborne, 0);
    run(&requestVoice230);
    // Takes back the 1 that c6GrabStart wrote.
    setSelf8(S6::kByte0CE, 0);
    c6ToFloor();
    run(&returnToNeutral);
}

constexpr Routine kC6GrabRows[] = {
    &c6GrabStart,        &c6GrabHop,     &c6GrabWait, &c6GrabFlight,     &c6GrabTest,
    &endAttackToNeutral, &c6GrabLaunch,  &c6GrabLeap, &c6GrabRiseToDive, &c6GrabDive,
    &c6GrabSlamHold,     &c6GrabRelease, &c6LandOff,
};
constexpr RoutineTable kC6GrabTable{kC6GrabRows, "slot 6 move 0 phases"};

// --- move 6: the gauge version ---

void c6GaugeGrabStart() {
    advancePhase();
    setSelf8(S6::kExclusiveRun, self8(S6::kForceStrong) != 0 ? 1 : 0xFF);
    // The flight countdown doubles as the freeze timer. It has to reach 0 before c6GrabWait may
    // load it with 10 for the flight.
    setSelf8(S6::kFlightCountdown, 50);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(9);
}
// The freeze, then the wait for the hop's cue.
void c6GaugeGrabFreeze() {
    const u8 countdown = self8(S6::kFlightCountdown);
    if (countdown == 0)
        return c6GrabWait();
    // The freeze takes 50 calls, and the flash comes on the second. The call that brings the count
    // to 0 lifts the freeze; the hop's cue is looked at from the next call on.
    if (countdown == 49) {
        gCpu.D0 = static_cast<u16>(-38);
        gCpu.D1 = 0x62;
        run(&spawnEffect7ByStrength);
    }
    setSelf8(S6::kFlightCountdown, countdown - 1);
    if (countdown - 1 != 0)
        return;
    setSelf8(S6::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S6::kInvulnerableTimer, 0);
}
void c6GaugeGrabLaunch() {
    advancePhase();
    c6SetMotion(fixed(2.0), fixed(7.5), 0, fixed(-0.375));
}
void c6GaugeGrabLeap() {
    // Uses up what the flight left in its countdown: a hop that landed on its ninth step leaves 1,
    // which delays the leap by one call.
    const u8 countdown = self8(S6::kFlightCountdown);
    if (countdown != 0)
        return setSelf8(S6::kFlightCountdown, countdown - 1);
    c6GrabLeap();
}
void c6GaugeGrabRiseToDive() {
    if (c6GrabRise(0x0F))
        return;
    advancePhase();
    // Unlike c6GrabRiseToDive this keeps the forward speed of 2.0 from the launch.
    setSelf32(S6::kVelY, fixed(-8.0));
    gCpu.D0 = 0x0E;
    run(&requestMoveSound);
    animationSet1(7);
}
void c6GaugeGrabDive() {
    c6YStep();
    if (!c6AtFloor())
        return c6XStep();
    advancePhase();
    // The first landing only shows the spark for the dive attack. The hit itself is given by
    // c6GaugeGrabBounce when the hold runs out.
    gCpu.D0 = kC6GaugeDive;
    run(&spawnHitSparkForAttack);
    setSelf8(S6::kAirborne, 0);
    c6ToFloor();
    setSelf8(S6::kLandCountdown, 10);
    c6Shake(10);
    animationSet1(8);
}
void c6GaugeGrabBounce() {
    if (!c6CountBelowZero(S6::kLandCountdown))
        return step();
    advancePhase();
    c6SetMotion(fixed(1.5), fixed(8.625), 0, fixed(-0.375));
    c6Hit(kC6GaugeSlam);
    animationSet1(0x0A);
}
// The second rise: strength 0 dives straight away, the others hover first.
void c6GaugeGrabSecondRise() {
    if (c6GrabRise(0x10))
        return;
    if (strength() == 0) {
        // Phase 0x1E is row 15, the slam, past drift and hover. The fall speed is not reloaded, so
        // this dive begins at about -0.375 and gathers speed, where the hovering strengths start
        // at -16.0.
        setPhase(0x1E);
        setSelf32(S6::kVelX, 0);
        setSelf32(S6::kAccelX, 0);
        return animationSet1(0x0B);
    }
    advancePhase();
    setSelf8(S6::kLandCountdown, 10);
}
void c6GaugeGrabDrift() {
    // The count of 10 gives eleven calls of drift, since the one that reloads the byte with 40
    // still moves. The hover then moves for forty calls, so the two together climb 11.0 + 10.0 and
    // go 12.75 forward.
    if (c6CountBelowZero(S6::kLandCountdown)) {
        advancePhase();
        setSelf8(S6::kLandCountdown, 40);
    }
    moveXByFacing(fixed(0.25));
    setSelf32(S6::kPosY, self32(S6::kPosY) + fixed(1.0));
    step();
}
void c6GaugeGrabHover() {
    if (!c6CountBelowZero(S6::kLandCountdown)) {
        moveXByFacing(fixed(0.25));
        setSelf32(S6::kPosY, self32(S6::kPosY) + fixed(0.25));
        return step();
    }
    advancePhase();
    setSelf32(S6::kVelY, fixed(-16.0));
    setSelf32(S6::kVelX, 0);
    setSelf32(S6::kAccelX, 0);
    animationSet1(0x0B);
}
void c6GaugeGrabSlam() {
    c6YStep();
    if (!c6AtFloor())
        return c6XStep();
    advancePhase();
    const s16 offsets[][2] = {{0x60, 0x24}, {0x80, 0x10}, {0x40, 0x10}};
    for (const auto& at : offsets) {
        gCpu.D3 = static_cast<u16>(at[0]);
        gCpu.D4 = static_cast<u16>(at[1]);
        run(&spawnEffect5Preset10);
    }
    setSelf8(S6::kAirborne, 0);
    c6ToFloor();
    c6Shake(0x1C);
    setSelf8(S6::kLandCountdown, strength() == 4 ? 12 : 28);
    // The hit call stands first in the condition so that strength 4 makes it too. For the other
    // strengths a true answer replaces the hold of 28 with 48 and renews the shake.
    if (c6Hit(static_cast<u8>(kC6GaugeDive + c6Half())) && strength() != 4) {
        setSelf8(S6::kLandCountdown, 48);
        c6Shake(0x20);
    }
    animationSet1(0x0C);
}
void c6GaugeGrabSlamHold() {
    if (c6CountBelowZero(S6::kLandCountdown))
        advancePhase();
    step();
}
void c6GaugeGrabFinish() {
    if (!animationEnded())
        return step();
    if (strength() == 4) {
        // Phase 0x26 is row 19, the run, past the landing row of the other strengths. The impact
        // is left to c6GaugeGrabRunThrow at the end of that run.
        setPhase(0x26);
        setSelf32(S6::kVelX, fixed(8.0));
        setSelf32(S6::kAccelX, 0);
        run(&requestHitSound);
        return animationSet1(0x2E);
    }
    c6Impact(kC6GaugeGrab);
    advancePhase();
    c6LeapOff();
}
void c6GaugeGrabLandOff() {
    // Leaves kByte0CE alone, as c6GaugeGrabStart doesn't set it. The function fills two rows
    // because each leap off goes on to the row right after it.
    c6YStep();
    if (!c6AtFloor())
        return c6XStep();
    setSelf8(S6::kAirborne, 0);
    c6ToFloor();
    run(&requestVoice230);
    run(&returnToNeutral);
}
void c6GaugeGrabRun() {
    if (!animationEnded()) {
        c6XStep();
        return step();
    }
    advancePhase();
    run(&requestHitSound);
    animationSet1(0x14);
}
void c6GaugeGrabRunThrow() {
    if (!animationEnded())
        return step();
    const BoardAddress opponent = selfOpponent();
    write8(opponent + S6::kHeld, 1);
    write8(opponent + S6::kHeavyKnockdown, 1);
    c6Impact(kC6GaugeRunThrow);
    advancePhase();
    c6LeapOff();
}

constexpr Routine kC6GaugeGrabRows[] = {
    &c6GaugeGrabStart,      &c6GrabHop,           &c6GaugeGrabFreeze,
    &c6GrabFlight,          &c6GrabTest,          &endAttackToNeutral,
    &c6GaugeGrabLaunch,     &c6GaugeGrabLeap,     &c6GaugeGrabRiseToDive,
    &c6GaugeGrabDive,       &c6GaugeGrabBounce,   &c6GrabLeap,
    &c6GaugeGrabSecondRise, &c6GaugeGrabDrift,    &c6GaugeGrabHover,
    &c6GaugeGrabSlam,       &c6GaugeGrabSlamHold, &c6GaugeGrabFinish,
    &c6GaugeGrabLandOff,    &c6GaugeGrabRun,      &c6GaugeGrabRunThrow,
    &c6GaugeGrabLandOff,
};
constexpr RoutineTable kC6GaugeGrabTable{kC6GaugeGrabRows, "slot 6 move 6 phases"};

// --- move 0x16: the catch ---

u8 c6CatchAttack() {
    return static_cast<u8>(kC6CatchThrow + c6Half());
}
void c6CatchStart() {
    advancePhase();
    setSelf8(S6::kByte0CE, 1);
    gainGauge(6);
    gCpu.D0 = kC6CatchSpark;
    run(&spawnHitSparkForAttack);
    if (askWithD0(&testReachOnOpponent, c6CatchAttack()))
        return animationSet1(1);
    // Out of reach: phase 4 is row 2, so the throw is skipped and the move just plays out its
    // animation.
    setPhase(4);
    animationSet1(0x30);
}
void c6CatchThrow() {
    if (!c6CueSet())
        return step();
    advancePhase();
    write8(selfOpponent() + S6::kHeld, 1);
    c6Impact(c6CatchAttack());
    step();
}
void c6CatchEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S6::kByte0CE, 0);
    run(&returnToNeutral);
}
constexpr Routine kC6CatchRows[] = {&c6CatchStart, &c6CatchThrow, &c6CatchEnd};
constexpr RoutineTable kC6CatchTable{kC6CatchRows, "slot 6 move 0x16 phases"};

} // namespace

void c6FlyingGrabMove() {
    dispatchMovePhase(kC6GrabTable);
}

void c6GaugeFlyingGrabMove() {
    dispatchMovePhase(kC6GaugeGrabTable);
}

void c6CatchMove() {
    dispatchMovePhase(kC6CatchTable);
}

void startCatchMove() {
    // Expects the catcher in A1 and the other player in A6, the reverse of what testCatchBySlot6
    // is given.
    const BoardAddress other = gCpu.A6, catcher = gCpu.A1;
    write32(catcher + S6::kRoutine, 0x000E0002);
    write8(catcher + S6::kSpecialMoveNumber, kC6Catch);
    write8(catcher + S6::kCaught, 1);
    for (const BoardAddress player : {other, catcher}) {
        write8(player + S6::kCounterHittable, 0);
        write8(player + S6::kScoredByStrength, 0);
    }
    // The catcher's stop is 4 shorter than the other player's, 12 against 16.
    write8(other + S6::kHitStopTimer, 0x10);
    write8(catcher + S6::kHitStopTimer, 0x0C);
}

// The core has found the attack catchable (falling onto the player from above, or low on the
// ground); the hit is absorbed and the catch starts.
void testCatchBySlot6() {
    const BoardAddress catcher = gCpu.A6, other = gCpu.A1;
    write16(workRamGlobal(WorkRamGlobals::kHitAbsorbed), 1);
    // The registers are swapped for startCatchMove and put back from the saved addresses, so the
    // caller finds its own player in A6 again.
    gCpu.A6 = other;
    gCpu.A1 = catcher;
    startCatchMove();
    gCpu.A6 = catcher;
    gCpu.A1 = other;
}

} // namespace board
