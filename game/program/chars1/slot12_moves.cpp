/*
 * Plays this character's moves as small state machines over the player's work RAM record.
 * c12MoveDispatcher passes the move table to dispatchMove; a row is either a plain routine or a
 * c12Phases wrapper that runs the current row of a phase table. Rows sit at half the move or phase
 * number, so both count in twos, and routines go on with advancePhase or setPhase. Most waits are
 * for kFrameCue to be set or to fall back to 0 while step() keeps the animation going. kHopCount
 * is shared scratch: a timer in some phases and a hop number in others.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S12 = Slot12Field;
using D12 = Slot12Data;

namespace {

constexpr u32 kC12ExtraGravity = 14; // +0x2A0 of a charged rise
constexpr u8 kC12Shielded = 0xFF;

// y at or below the floor (unsigned: a fall far below still lands).
bool c12Landed() {
    return self16(S12::kFloorY) >= self16(S12::kY);
}
// One step of vertical motion. The position takes the current speed before gravity changes it, so
// the launch speed counts in full: 9.0 with -0.375 moves 9.0, then 8.625, then 8.25. Swapping the
// two lines would lower each arc.
void c12Fall() {
    setSelf32(S12::kPosY, self32(S12::kPosY) + self32(S12::kVelY));
    setSelf32(S12::kVelY, self32(S12::kVelY) + self32(S12::kAccelY));
}
bool c12RoundEnding() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
// Turns the strength into a row number. The tables read with it have three rows, so the result
// must stay within 0 to 2: strength 4 gives 2, which picks longs 8 to 11 of a 12-long table.
u32 c12HalfStrength() {
    return strength() / 2u;
}

// --- move 0: the leaping attack; a charged start is shielded until it leaves the ground ---

void c12LeapStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    gainGauge(9);
    run(&addMatchScore);
    // The charge is spent here, so one charge serves one leap. Both values set with it stay until
    // c12LeapTakeOff clears them.
    if (self8(S12::kChargeFlag) != 0) {
        setSelf8(S12::kChargeFlag, 0);
        setSelf8(S12::kInvulnerableTimer, kC12Shielded);
        setSelf8(S12::kPaletteEffect, kC12ExtraGravity);
    }
    // Each row of this table runs speed X, speed Y, acceleration X, acceleration Y. The X values
    // are stored unmirrored, as c12LeapRise applies the facing when it moves.
    constexpr u32 kFields[] = {S12::kVelX, S12::kVelY, S12::kAccelX, S12::kAccelY};
    for (u32 i = 0; i < 4; ++i)
        setSelf32(kFields[i], tableLong(D12::kMove0Leap, 12, 4 * c12HalfStrength() + i, "c12Move0Leap"));
    animationSet1(4 + c12HalfStrength());
}
void c12LeapTakeOff() {
    if (self8(S12::kFrameCue) == 0) {
        advancePhase();
        setSelf8(S12::kAirborne, 1);
        setSelf8(S12::kInvulnerableTimer, 0);
        setSelf8(S12::kPaletteEffect, 0);
    }
    step();
}
// The horizontal speed, not the vertical one, ends this phase: it has to be braked below zero by
// acceleration X. As the stored speed is not mirrored, the sign test holds for both facings.
// Landing is not tested until the next phase.
void c12LeapRise() {
    c12Fall();
    moveXByFacing(self32(S12::kVelX));
    setSelf32(S12::kVelX, self32(S12::kVelX) + self32(S12::kAccelX));
    if (static_cast<s32>(self32(S12::kVelX)) < 0)
        advancePhase();
    step();
}
void c12LeapFall() {
    c12Fall();
    // Setting y to the floor removes the overshoot of the last step. step() runs here whatever the
    // cue is, so the animation can leave the frame that the test below holds during the drop.
    if (c12Landed()) {
        advancePhase();
        setSelf8(S12::kAirborne, 0);
        setSelf16(S12::kY, self16(S12::kFloorY));
        setSelf8(S12::kCounterHittable, 0);
        setSelf8(S12::kMoveActive, 0);
        run(&requestVoice230);
        return step();
    }
    if (self8(S12::kFrameCue) == 0)
        step();
}
void c12LeapEnd() {
    if (animationEnded())
        return returnToNeutral();
    write8(selfOpponent() + S12::kHitTestDelay, 5);
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kC12LeapRows[] = {&c12LeapStart, &c12LeapTakeOff, &c12LeapRise, &c12LeapFall, &c12LeapEnd};
constexpr RoutineTable kC12LeapTable{kC12LeapRows, "slot 12 move 0 phases"};

// --- move 0x18: five hops with their pauses, a sixth hop, then a leap ---

void c12HopsStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    run(&spawnTrailCopiesB);
    // Both conditions are needed for the dearer form, which takes 144 from the gauge instead of
    // 48, three times as much.
    const bool large = self8(S12::kLargeKnockOut) != 0 && self8(S12::kGaugeStyle) >= 2;
    gainGauge(large ? -144 : -48);
    run(&addMatchScoreByStrength);
    setSelf8(S12::kCounterHittable, 0);
    setSelf8(S12::kCrouchPosture, 1);
    setSelf8(S12::kPaidStrength, 0);
    // Zeroed after the scoring call; from here on the move runs at strength 0 whichever button
    // began it.
    setSelf8(S12::kStrength, 0);
    animationSet1(3);
}
void c12HopsFlash() {
    if (self8(S12::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, 0xFF);
        setSelf8(S12::kHopCount, 50);
        gCpu.D0 = static_cast<u16>(-37);
        gCpu.D1 = 65;
        run(&spawnEffect7ByStrength);
    }
    step();
}
// Counts the freeze down while the animation goes on. At the end kHopCount changes from timer to
// hop number 0, and the pause of 1 lets the first c12HopsPause run out on its first call.
void c12HopsFreeze() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left != 0)
        return;
    advancePhase();
    setSelf8(S12::kHopPause, 1);
    setSelf8(S12::kHopCount, 0);
    setSelf8(S12::kExclusiveRun, 0);
}
// Comes before each of the six hops. The facing is read when the pause ends, after c12Hop has
// called faceOpponent, so a hop follows the latest turn. A pause of 3 starts the hop on the third
// call; 0 would wrap to 255 and wait 256 calls, so pauses must be at least 1.
void c12HopsPause() {
    const u8 left = static_cast<u8>(self8(S12::kHopPause) - 1);
    setSelf8(S12::kHopPause, left);
    if (left == 0) {
        advancePhase();
        setSelf8(S12::kAirborne, 1);
        setSelf8(S12::kCrouchPosture, 0);
        setSelf32(S12::kVelX, byFacing(fixed(3.0)));
        animationSet1(33);
    }
    step();
}
// A hop moves on its cue; true once it has ended.
bool c12HopStep() {
    // The end is tested before anything moves, so the closing call adds no distance. On other
    // calls kVelX is added only while the cue is set, which ties the travel to chosen frames of
    // the animation.
    if (animationEnded())
        return true;
    if (self8(S12::kFrameCue) != 0)
        setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    step();
    return false;
}
void c12Hop() {
    if (!c12HopStep())
        return;
    if (c12RoundEnding())
        return enterPlayerState04();
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kCrouchPosture, 0);
    faceOpponent();
    // n runs from 0 to 4, as the phase table has five c12Hop rows and the freeze left the count at
    // 0. It picks the coming pause and the sound, so both tables need an entry for each of those
    // rows.
    const u32 n = self8(S12::kHopCount);
    setSelf8(S12::kHopPause, tableByte(D12::kMove24Pause, kC12HopCount, n, "c12Move24Pause"));
    gCpu.D0 = tableByte(D12::kMove24Sound, kC12HopCount, n, "c12Move24Sound");
    run(&requestMoveSound);
    setSelf8(S12::kHopCount, static_cast<u8>(n + 1));
    animationSet1(30);
}
void c12LastHop() {
    if (!c12HopStep())
        return;
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kHopPause, 0x30);
    setSelf8(S12::kCrouchPosture, 1);
    animationSet1(31);
}
// Waits on the ground for the cue, then launches. From 8.0, losing 0.3125 a call, the vertical
// speed is still positive after 25 calls and first negative after the 26th.
void c12HopsLeapOff() {
    step();
    if (self8(S12::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S12::kAirborne, 1);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf32(S12::kVelX, byFacing(fixed(1.75)));
    setSelf32(S12::kAccelX, 0);
    setSelf32(S12::kVelY, fixed(8.0));
    setSelf32(S12::kAccelY, fixed(-0.3125));
}
void c12HopsLeap() {
    setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    c12Fall();
    if (!c12Landed()) {
        if (self8(S12::kFrameCue) == 0)
            step();
        return;
    }
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf16(S12::kY, self16(S12::kFloorY));
    run(&requestVoice230);
    // Asked after the body is back on the floor, so an early end also leaves it grounded.
    if (c12RoundEnding())
        return returnToNeutral();
    // A timer again: 0x70 gives c12HopsEnd 112 calls, and that count ends the move, not the
    // animation.
    setSelf8(S12::kHopCount, 0x70);
    faceOpponent();
    setSelf8(S12::kDamageMultiplier, 2);
    animationSet1(32);
}
void c12HopsEnd() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left == 0)
        returnToNeutral();
}
// The order here is the whole script of the move. Adding or dropping a c12Hop row changes how far
// kHopCount runs into the pause and sound tables, so the tables and rows must change together.
constexpr Routine kC12HopsRows[] = {
    &c12HopsStart, &c12HopsFlash, &c12HopsFreeze, &c12HopsPause,   &c12Hop,      &c12HopsPause,
    &c12Hop,       &c12HopsPause, &c12Hop,        &c12HopsPause,   &c12Hop,      &c12HopsPause,
    &c12Hop,       &c12HopsPause, &c12LastHop,    &c12HopsLeapOff, &c12HopsLeap, &c12HopsEnd,
};
constexpr RoutineTable kC12HopsTable{kC12HopsRows, "slot 12 move 0x18 phases"};

using P = ProjectileField;

// Both results are non-zero, which c12DashRun relies on when it tests whether the freeze still has
// to be ended.
u8 c12ExclusiveValue() {
    return self8(S12::kForceStrong) != 0 ? 1 : 0xFF;
}
// The offsets travel in D0 and D1. The casts keep the sign in 16 bits: -16 becomes 0xFFF0.
void c12Sparks(Routine spawner, s16 dx, s16 dy) {
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(spawner);
}
void c12Start(u32 animation, s32 gauge) {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    if (gauge != 0)
        gainGauge(gauge);
    run(&addMatchScore);
    animationSet1(animation);
}
void c12GaugeStart(u32 animation, bool trail) {
    advancePhase();
    c12CountAttack();
    if (trail)
        run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(animation);
}
// Ends a freeze rather than starting one: exclusive running stops and the player's invulnerable
// timer is loaded. freezeIndex() must lie within 0 to 3, the size of the tables passed in.
void c12Freeze(u32 table, const char* name, bool markOpponent) {
    setSelf8(S12::kExclusiveRun, 0);
    if (markOpponent)
        run(&setOpponentByte5F);
    setSelf8(S12::kInvulnerableTimer, tableByte(table, 4, freezeIndex(), name));
}
// A type-12 shot: subtype 0 by move 2, 2 by move 8; A4 = it when made.
bool c12Shot(bool gauge) {
    // When no object can be made this returns false and writes nothing, and the move goes on
    // without a shot. A4 is copied right after the spawn, before another call can change the
    // register. The gauge form passes 2 to 4 as the last spawn argument and keeps the low byte of
    // a table word as the power.
    const u8 half = static_cast<u8>(c12HalfStrength());
    if (!spawnProjectileObject(12, gauge ? 2 : 0, gauge ? 6 : 0, 0, gauge ? half + 2u : 0u))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
    if (gauge) {
        write8(shot + P::kForceStrong, self8(S12::kForceStrong));
        write8(shot + P::kPower,
               static_cast<u8>(tableWord(D12::kMove8ShotSpeed, 3, half, "c12Move8ShotSpeed")));
    } else {
        write8(shot + P::kPower, 10);
    }
    return true;
}

// --- move 2: the shot, two in the gauge mode while its time lasts ---

void c12ShotStart() {
    c12Start(7 + c12HalfStrength(), 5);
}
void c12ShotThrow() {
    step();
    if (self8(S12::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S12::kHopCount, 5);
    c12Shot(false);
    // The second spawn stands last in the test, so no second object is made outside the gauge mode
    // or when kModeLength is below kCompanionLength. A4 then points at this second shot, whose
    // delay is that length: 20 gives a launch delay of 20. A failed first spawn does not prevent
    // the second.
    if (self8(S12::kGaugeModeActive) != 0 && self16(S12::kModeLength) >= self16(S12::kCompanionLength) &&
        c12Shot(false))
        write8(gCpu.A4 + P::kLaunchDelay, static_cast<u8>(self16(S12::kCompanionLength)));
}
constexpr Routine kC12ShotRows[] = {&c12ShotStart, &c12ShotThrow, &animateToNeutralWithTimedCancel};
constexpr RoutineTable kC12ShotTable{kC12ShotRows, "slot 12 move 2 phases"};

// --- moves 4 and 0x0A: the counters ---

void c12GroundCounter() {
    if (animationEnded())
        return returnToNeutral();
    // The cue is cleared once served. Otherwise each call on the same animation frame would spawn
    // another effect and count another attack.
    if (self8(S12::kFrameCue) != 0) {
        setSelf8(S12::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
        c12CountAttack();
    }
    step();
}
void c12AirCounter() {
    if (self8(S12::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S12::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
        c12CountAttack();
        setSelf8(S12::kHopCount, 64);
    }
    step();
}
void c12AirCounterHold() {
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left == 0)
        return returnToNeutral();
    step();
}
constexpr Routine kC12AirCounterRows[] = {&c12AirCounter, &c12AirCounterHold};
constexpr RoutineTable kC12AirCounterTable{kC12AirCounterRows, "slot 12 move 0x0A phases"};

// --- moves 6 and 0x1A: the jumping attack and the air boost ---

void c12JumpStart() {
    c12Start(10 + c12HalfStrength(), 6);
}
void c12JumpTakeOff() {
    if (self8(S12::kFrameCue) == 0) {
        advancePhase();
        setSelf8(S12::kAirborne, 1);
        setSelf16(S12::kPosY, 0);
        // Rows here run speed X, acceleration X, speed Y, acceleration Y, unlike the table of move
        // 0. Both X values are mirrored as they are stored, so c12JumpFlight adds them without
        // asking the facing. Half strength 1 reads longs 4 to 7.
        const u32 row = 4 * c12HalfStrength();
        setSelf32(S12::kVelX, byFacing(tableLong(D12::kMove6Leap, 12, row, "c12Move6Leap")));
        setSelf32(S12::kAccelX, byFacing(tableLong(D12::kMove6Leap, 12, row + 1, "c12Move6Leap")));
        setSelf32(S12::kVelY, tableLong(D12::kMove6Leap, 12, row + 2, "c12Move6Leap"));
        setSelf32(S12::kAccelY, tableLong(D12::kMove6Leap, 12, row + 3, "c12Move6Leap"));
    }
    step();
}
void c12JumpFlight() {
    setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    setSelf32(S12::kVelX, self32(S12::kVelX) + self32(S12::kAccelX));
    c12Fall();
    if (!c12Landed())
        return step();
    // Set to 6 outright, not advanced, because the flight runs as phase 4 in move 6 but as phase 2
    // in move 0x1A. Phase 6 is endMoveToCrouch in both tables, and that row must stay there.
    setPhase(6);
    setSelf16(S12::kY, self16(S12::kFloorY));
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kMoveActive, 0);
    run(&requestVoice230);
    setSelf8(S12::kCrouchPosture, 1);
    animationSet1(16);
}
constexpr Routine kC12JumpRows[] = {&c12JumpStart, &c12JumpTakeOff, &c12JumpFlight, &endMoveToCrouch};
constexpr RoutineTable kC12JumpTable{kC12JumpRows, "slot 12 move 6 phases"};

// Acts on the motion the body already has: vertical speed and gravity are replaced, while the
// horizontal values are added to the old ones.
void c12BoostStart() {
    c12Start(39 + c12HalfStrength(), 6);
    const u32 row = 4 * c12HalfStrength();
    u32 addX = tableLong(D12::kMove26Boost, 12, row, "c12Move26Boost");
    u32 addAx = tableLong(D12::kMove26Boost, 12, row + 1, "c12Move26Boost");
    setSelf32(S12::kVelY, tableLong(D12::kMove26Boost, 12, row + 2, "c12Move26Boost"));
    setSelf32(S12::kAccelY, tableLong(D12::kMove26Boost, 12, row + 3, "c12Move26Boost"));
    // A negative direction byte, such as 0xFF, halves the old speed and reverses the boost. The
    // signed shift keeps the sign, so -4.0 becomes -2.0.
    if (static_cast<s8>(self8(S12::kMoveDirection)) < 0) {
        setSelf32(S12::kVelX, static_cast<u32>(static_cast<s32>(self32(S12::kVelX)) >> 1));
        addX = 0u - addX;
        addAx = 0u - addAx;
    }
    // This flip comes on top of the one above: direction 0xFF with facing 0 flips twice and adds
    // the table values as they are, while direction 0 with facing 0 subtracts them.
    if (self8(S12::kFacing) == 0) {
        addX = 0u - addX;
        addAx = 0u - addAx;
    }
    setSelf32(S12::kVelX, self32(S12::kVelX) + addX);
    setSelf32(S12::kAccelX, self32(S12::kAccelX) + addAx);
}
constexpr Routine kC12BoostRows[] = {&c12BoostStart, &c12JumpFlight, &c12JumpFlight, &endMoveToCrouch};
constexpr RoutineTable kC12BoostTable{kC12BoostRows, "slot 12 move 0x1A phases"};

// --- move 8: the gauge shot ---

void c12GaugeShotStart() {
    c12GaugeStart(17, false);
}
void c12GaugeShotFlash() {
    if (self8(S12::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, c12ExclusiveValue());
        c12Sparks(&spawnEffect7ByStrength, 30, 87);
    }
    step();
}
void c12GaugeShotFreeze() {
    step();
    if (self8(S12::kFrameWord) != 0)
        return;
    advancePhase();
    c12Freeze(D12::kMove8Freeze, "c12Move8Freeze", false);
}
void c12GaugeShotThrow() {
    step();
    if (animationEnded())
        return returnToNeutral();
    // Flash and freeze follow the byte at kFrameWord, so it must be back at 0 before a set
    // kFrameCue may release the shot. A failed spawn does not stop the move.
    if (self8(S12::kFrameWord) == 0 && self8(S12::kFrameCue) != 0) {
        setSelf16(S12::kFrameWord, 0);
        c12Shot(true);
    }
}
constexpr Routine kC12GaugeShotRows[] = {&c12GaugeShotStart, &c12GaugeShotFlash, &c12GaugeShotFreeze,
                                         &c12GaugeShotThrow};
constexpr RoutineTable kC12GaugeShotTable{kC12GaugeShotRows, "slot 12 move 8 phases"};

// --- move 0x0C: the dash and rise ---

void c12DashStart() {
    advancePhase();
    c12CountAttack();
    setSelf32(S12::kVelX, tableLong(D12::kMove12Dash, 3, c12HalfStrength(), "c12Move12Dash"));
    setSelf32(S12::kAccelX, fixed(-0.5));
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(13 + c12HalfStrength());
}
void c12DashFlash() {
    if (self8(S12::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, c12ExclusiveValue());
        c12Sparks(&spawnEffect7ByStrength, -16, 46);
    }
    step();
}
void c12SlideForward() {
    moveXByFacing(self32(S12::kVelX));
    setSelf32(S12::kVelX, self32(S12::kVelX) + self32(S12::kAccelX));
}
void c12DashRun() {
    step();
    if (self8(S12::kFrameCue) != 0)
        return;
    // c12Freeze zeroes kExclusiveRun, so this runs on the first call without a cue and is passed
    // over afterwards. Otherwise the invulnerable timer would be loaded again on each call of the
    // slide.
    if (self8(S12::kExclusiveRun) != 0)
        c12Freeze(D12::kMove12Freeze, "c12Move12Freeze", true);
    c12SlideForward();
    // Braked by 0.5 a call, a start speed of 6.0 would move the body 13 times, 39.0 in all, before
    // it drops to -0.5 and ends the run. Zeroing both values keeps c12DashBrake from sliding the
    // body backwards.
    if (static_cast<s32>(self32(S12::kVelX)) < 0) {
        advancePhase();
        setSelf32(S12::kVelX, 0);
        setSelf32(S12::kAccelX, 0);
    }
}
void c12DashBrake() {
    step();
    // The launch needs a cue with its top bit set, 0x80 or more; smaller cues keep waiting. From
    // 9.0 with -0.375 the speed is 0 after 24 rising calls and negative after 25, when c12DashRise
    // hands over to fallAndLand.
    if (static_cast<s8>(self8(S12::kFrameCue)) < 0) {
        advancePhase();
        setSelf32(S12::kVelY, fixed(9.0));
        setSelf32(S12::kAccelY, fixed(-0.375));
        return;
    }
    c12SlideForward();
    if (static_cast<s32>(self32(S12::kVelX)) < 0) {
        setSelf32(S12::kVelX, 0);
        setSelf32(S12::kAccelX, 0);
    }
}
void c12DashRise() {
    // The launch cue has to fall back to 0 first; until then the animation steps but the body
    // stays down.
    if (self8(S12::kFrameCue) == 0) {
        setSelf8(S12::kAirborne, 1);
        c12Fall();
        if (static_cast<s32>(self32(S12::kVelY)) < 0)
            advancePhase();
    }
    step();
}
constexpr Routine kC12DashRows[] = {&c12DashStart, &c12DashFlash, &c12DashRun,         &c12DashBrake,
                                    &c12DashRise,  &fallAndLand,  &finishMoveToNeutral};
constexpr RoutineTable kC12DashTable{kC12DashRows, "slot 12 move 0x0C phases"};

// --- moves 0x0E and 0x12: the button moves ---

bool c12LevelNone() {
    return self8(S12::kGaugeLevel) == 0xFF;
}
// Level 0xFF is not enough if testSetting2Bit6 answers yes. Moves 0x0E, 0x12 and 0x14 store the
// result in kCounterHittable, while their animation choice looks at c12LevelNone alone.
bool c12NoneAttacks() {
    return c12LevelNone() && !ask(&testSetting2Bit6);
}
void c12ButtonMoveStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    setSelf8(S12::kHopCount, 72);
    setSelf8(S12::kCounterHittable, c12NoneAttacks() ? 1 : 0);
    setSelf8(S12::kCrouchPosture, 0);
    // A CPU player gets the low form by button group, a human one by bit 4 of the start direction.
    // At level 0xFF the low form plays 36 and the standing one 35; at other levels they play 28
    // and 27.
    const bool low = selfIsCpu() ? self8(S12::kButtonGroup) != 0 : (self8(S12::kStartDirection) & 4) != 0;
    u32 animation = c12LevelNone() ? 35 : 27;
    if (low) {
        animation = c12LevelNone() ? 36 : 28;
        setSelf8(S12::kCrouchPosture, 1);
    }
    animationSet1(animation);
    gainGauge(low ? 3 : 4);
    run(&addMatchScore);
}
void c12ButtonMoveHold() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left != 0)
        return;
    // The posture set at the start also remembers which form was chosen, so each form ends in its
    // own state.
    if (self8(S12::kCrouchPosture) != 0)
        return enterPlayerState04();
    returnToNeutral();
}
constexpr Routine kC12ButtonMoveRows[] = {&c12ButtonMoveStart, &c12ButtonMoveHold};
constexpr RoutineTable kC12ButtonMoveTable{kC12ButtonMoveRows, "slot 12 move 0x0E phases"};

// The body moves first, then the heights are compared as signed words. Landing leaves the move
// through a player state, so the table needs no landing phase.
void c12AirFallOrLand() {
    run(&moveAirborneAndTestFloor);
    if (static_cast<s16>(self16(S12::kY)) <= static_cast<s16>(self16(S12::kFloorY)))
        enterPlayerState0604();
}
void c12AirButtonStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    setSelf8(S12::kCounterHittable, c12NoneAttacks() ? 1 : 0);
    animationSet1(c12LevelNone() ? 37 : 29);
    run(&addMatchScore);
    // Also run on the opening call, so the body does not hang still for a frame while the move
    // begins. It can already land here.
    c12AirFallOrLand();
}
void c12AirButtonFall() {
    step();
    c12AirFallOrLand();
}
constexpr Routine kC12AirButtonRows[] = {&c12AirButtonStart, &c12AirButtonFall};
constexpr RoutineTable kC12AirButtonTable{kC12AirButtonRows, "slot 12 move 0x12 phases"};

// --- move 0x10: the gauge-mode activation ---

void c12ActivationFlash() {
    if (self8(S12::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, 0xFF);
        setSelf8(S12::kHopCount, 30);
        gCpu.D0 = airborne() ? 8 : 0;
        gCpu.D1 = airborne() ? 63 : 59;
        run(&spawnEffect43);
        run(&clearCommandStatesB);
    }
    step();
}
constexpr Routine kC12ActivationRows[] = {&startGaugeModeActivation, &c12ActivationFlash,
                                          &finishGaugeModeActivation};
constexpr RoutineTable kC12ActivationTable{kC12ActivationRows, "slot 12 move 0x10 phases"};

// --- move 0x14: the hop forward (phase 0) or back (phase 6) ---

void c12HopOff(u32 vx, u32 animation) {
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    setSelf8(S12::kAirborne, 1);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf32(S12::kVelX, vx);
    animationSet1(animation);
}
void c12HopForward() {
    advancePhase();
    c12HopOff(byFacing(fixed(4.0)), 18);
    run(&addMatchScore);
}
void c12HopBack() {
    // This row stands last, as phase 6, and shares the flight and rest of the forward hop.
    // Advancing from here would run past the end of the table.
    setPhase(2);
    c12HopOff(byFacing(fixed(-3.0)), 19);
}
// The animation steps before the cue is read, so a cue raised by this very step moves the body at
// once. c12HopStep reads the cue first and steps afterwards.
void c12HopFlight() {
    if (!animationEnded()) {
        step();
        if (self8(S12::kFrameCue) != 0)
            setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
        return;
    }
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kHopCount, 72);
    faceOpponent();
    setSelf8(S12::kCounterHittable, c12NoneAttacks() ? 1 : 0);
    gainGauge(5);
    animationSet1(c12LevelNone() ? 48 : 20);
}
void c12HopRest() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left == 0)
        returnToNeutral();
}
constexpr Routine kC12HopRows[] = {&c12HopForward, &c12HopFlight, &c12HopRest, &c12HopBack};
constexpr RoutineTable kC12HopTable{kC12HopRows, "slot 12 move 0x14 phases"};

// --- move 0x16: the rising gauge attack ---

void c12RiseStart() {
    c12GaugeStart(21 + c12HalfStrength(), true);
}
void c12RiseFlash() {
    if (self8(S12::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, c12ExclusiveValue());
        c12Sparks(&spawnEffect7ByStrength, 3, 85);
    }
    step();
}
// This phase and the next two follow the cue as it changes: back to 0 ends the freeze, set again
// ends the wait, and 0 once more launches.
void c12RiseFreeze() {
    step();
    if (self8(S12::kFrameCue) != 0)
        return;
    advancePhase();
    c12Freeze(D12::kMove22Freeze, "c12Move22Freeze", true);
}
void c12RiseWait() {
    step();
    if (self8(S12::kFrameCue) != 0)
        advancePhase();
}
void c12RiseLaunch() {
    step();
    if (self8(S12::kFrameCue) == 2)
        setSelf8(S12::kFrameCue, 1);
    if (self8(S12::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf8(S12::kAirborne, 1);
    // Strength changes only the forward speed; the climb and the braking are the same for all
    // three rows.
    setSelf32(S12::kVelX, tableLong(D12::kMove22Leap, 3, c12HalfStrength(), "c12Move22Leap"));
    setSelf32(S12::kVelY, fixed(9.0));
    setSelf32(S12::kAccelX, fixed(-0.5));
    setSelf32(S12::kAccelY, fixed(-0.375));
}
void c12RiseUp() {
    // Tested before the motion: from a forward speed of 4.0 the body moves nine times, the last at
    // 0.0, and the tenth call hands over to fallAndLand while the climb is still at 5.625.
    if (static_cast<s16>(self16(S12::kVelX)) < 0) {
        advancePhase();
        return step();
    }
    c12Fall();
    c12SlideForward();
    step();
}
constexpr Routine kC12RiseRows[] = {&c12RiseStart,  &c12RiseFlash, &c12RiseFreeze, &c12RiseWait,
                                    &c12RiseLaunch, &c12RiseUp,    &fallAndLand,   &endAnimationToNeutral};
constexpr RoutineTable kC12RiseTable{kC12RiseRows, "slot 12 move 0x16 phases"};

// Binds a phase table into a plain function, so a move with phases fits the same kind of row as
// one without. The table is a reference parameter and therefore needs static storage, which the
// constexpr tables above have.
template <const RoutineTable& Table> void c12Phases() {
    dispatchMovePhase(Table);
}

// The row is half the move number: 0x0C is row 6, the dash, and 0x1C is the last row,
// c12PoweredMode. Reordering rows renumbers moves. An extra row would not compile, but a missing
// one would leave a null entry.
constexpr Routine kC12MoveRows[kC12MoveCount] = {
    &c12Phases<kC12LeapTable>,      &c12Phases<kC12ShotTable>,       &c12GroundCounter,
    &c12Phases<kC12JumpTable>,      &c12Phases<kC12GaugeShotTable>,  &c12Phases<kC12AirCounterTable>,
    &c12Phases<kC12DashTable>,      &c12Phases<kC12ButtonMoveTable>, &c12Phases<kC12ActivationTable>,
    &c12Phases<kC12AirButtonTable>, &c12Phases<kC12HopTable>,        &c12Phases<kC12RiseTable>,
    &c12Phases<kC12HopsTable>,      &c12Phases<kC12BoostTable>,      &c12PoweredMode,
};
constexpr RoutineTable kC12MoveTable{kC12MoveRows, "slot 12 moves"};

} // namespace

void c12MoveDispatcher() {
    dispatchMove(kC12MoveTable);
}

} // namespace board
