/*
 * Runs slot 2's command moves as small state machines. The entry points hand a phase table to
 * dispatchMovePhase, which runs the handler for the current phase; the ground counter has a single
 * step and needs no table. A handler moves the player, tests the floor, the frame cue or the
 * animation's end, and then steps the animation or goes on to the next phase. The handlers keep no
 * state of their own: speeds, loop counts and timers stay in the player's record between frames.
 * Cues raised by the animation time the shots and sparks, and projectiles go through throwShots or
 * fireShot to makeShot.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot02_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S2 = Slot2Field;
using namespace slot2;

namespace {

// --- move 0: the rising strike; the level-0 counter enters at phase 0x0A ---

void c2StrikeStart() {
    advancePhase();
    setSelf32(S2::kMoveLong84, 0);
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(9);
    generic::run(&addMatchScore);
    // The launch table is read as 3 rows of 4 longs: x velocity, y velocity, x acceleration, y
    // acceleration. Strength 2 gives half() = 1, so row is 4 and longs 4 to 7 are used; a strength
    // above 5 would read past the 12 longs.
    const u32 row = 4 * half();
    setSelf32(S2::kVelX, generic::tableLong(Slot2Data::kMove0Launch, 12, row, "c2Move0Launch"));
    setSelf32(S2::kVelY, generic::tableLong(Slot2Data::kMove0Launch, 12, row + 1, "c2Move0Launch"));
    setSelf32(S2::kAccelX, generic::tableLong(Slot2Data::kMove0Launch, 12, row + 2, "c2Move0Launch"));
    setSelf32(S2::kAccelY, generic::tableLong(Slot2Data::kMove0Launch, 12, row + 3, "c2Move0Launch"));
    generic::animationSet1(7 + half());
}

// Moves y by the old velocity, then changes the velocity, then tests the floor. True means the
// landing has already been started, so the callers return at once and neither move x nor step the
// animation on that frame.
bool c2FallAndTest() {
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    setSelf32(S2::kVelY, self32(S2::kVelY) + self32(S2::kAccelY));
    if (above(0))
        return false;
    // The floor height is passed to the landing routine in D0, so it must be loaded before the
    // call.
    gCpu.D0 = self16(S2::kFloorY);
    landFromSpecialMove();
    return true;
}

// Moves forward while the x velocity lasts and goes on to the fall once it turns negative. With
// the counter's 8.0 and -0.5 the velocity is 0 after 16 frames, which is not yet negative, and
// -0.5 after 17, so the phase ends on the 17th frame after 68 pixels.
void c2StrikeRise() {
    if (c2FallAndTest())
        return;
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kVelX, self32(S2::kVelX) + self32(S2::kAccelX));
    if (static_cast<s32>(self32(S2::kVelX)) < 0)
        advancePhase();
    generic::step();
}

// Only y changes here, as the x velocity is spent. A raised cue holds the animation on its frame
// until the landing.
void c2StrikeFall() {
    if (c2FallAndTest())
        return;
    if (self8(S2::kFrameCue) == 0)
        generic::step();
}

// The counter's way in, which skips c2StrikeStart: it adds no gauge or score and sets fixed launch
// speeds in place of the strength's row. When its animation ends it joins the normal strike at
// phase 2.
void c2StrikeCounter() {
    if (animationEnded()) {
        generic::setPhase(2);
        setSelf32(S2::kVelX, generic::fixed(8.0));
        setSelf32(S2::kAccelX, generic::fixed(-0.5));
        setSelf32(S2::kVelY, generic::fixed(9.0));
        setSelf32(S2::kAccelY, generic::fixed(-0.375));
        return generic::animationSet1(0x45);
    }
    sparkOnCue();
    generic::step();
}

// Phases count in twos, so phase 0x0A is entry 5 and phase 2 is entry 1. The order of the rows is
// the order of the move; moving one also means changing the numbers given to setPhase.
constexpr Routine kC2StrikeRows[] = {&c2StrikeStart,  &waitFrameEventThenAirborne,
                                     &c2StrikeRise,   &c2StrikeFall,
                                     &endSpecialMove, &c2StrikeCounter};
constexpr RoutineTable kC2StrikeTable{kC2StrikeRows, "slot 2 move 0 phases"};

// --- move 2: the ground projectile ---

void c2GroundShotStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(4);
    generic::run(&addMatchScore);
    generic::animationSet1(0x15 + half());
}

void c2GroundShotThrow() {
    generic::step();
    if (self8(S2::kFrameCue) == 0)
        return;
    // The cue is not cleared here, so it is the change of phase that keeps the next frame from
    // throwing again.
    advancePhase();
    setSelf8(S2::kScriptTimer, 4);
    throwShots({.subtype = 0, .variant = 0, .collisionClass = 0, .hitsLeft = 0, .power = 0x0B});
}

constexpr Routine kC2GroundShotRows[] = {&c2GroundShotStart, &c2GroundShotThrow,
                                         &animateToNeutralWithTimedCancel};
constexpr RoutineTable kC2GroundShotTable{kC2GroundShotRows, "slot 2 move 2 phases"};

// --- move 4: the hop with a looping attack ---

void c2HopStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(6);
    generic::run(&addMatchScore);
    setSelf16(S2::kPosY, 0);
    setSelf32(S2::kVelY, generic::fixed(4.0));
    setSelf32(S2::kAccelY, generic::fixed(-0.375));
    setSelf8(S2::kAirborne, 1);
    // The speed gets its sign from the facing once, here; the later phases add it to x as it
    // stands.
    setSelf32(S2::kVelX,
              generic::byFacing(generic::tableLong(Slot2Data::kMove4Speed, 3, half(), "c2Move4Speed")));
    generic::animationSet1(generic::tableByte(Slot2Data::kMove4Animations, 3, half(), "c2Move4Animations"));
}

// Rises until the y velocity turns negative. From 4.0 with -0.375 a frame it is 0.25 after 10
// frames and -0.125 after 11, so the loop starts on the 11th.
void c2HopRise() {
    airborneStep();
    if (static_cast<s32>(self32(S2::kVelY)) >= 0)
        return generic::step();
    advancePhase();
    const u8 s = self8(S2::kStrength);
    // Strengths 0, 2 and 4 give 1, 2 and 4 loops. Zero must be replaced, because c2HopLoop
    // subtracts before it tests and 0 would wrap to 255.
    setSelf8(S2::kLoopCount, s == 0 ? 1 : s);
    generic::animationSet1(0x0E + half());
}

// The attack loops; its last loop's end starts the fall's animation and nothing else that frame.
void c2HopLoop() {
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(S2::kLoopCount) - 1);
        setSelf8(S2::kLoopCount, left);
        if (left == 0) {
            advancePhase();
            return generic::animationSet1(0x0D);
        }
    }
    // Only x moves during the loops. The height is held and the y velocity keeps its last value
    // from the rise, from which c2HopFall carries on.
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    generic::step();
}

void c2HopFall() {
    airborneStep();
    if (above(0))
        return generic::step();
    advancePhase();
    // The last step can end below the floor, so y is set to the floor exactly.
    setSelf16(S2::kY, self16(S2::kFloorY));
    setSelf16(S2::kPosY, 0);
    setSelf8(S2::kAirborne, 0);
    generic::run(&requestVoice230);
    generic::animationSet0(0x11);
}

constexpr Routine kC2HopRows[] = {&c2HopStart, &c2HopRise, &c2HopLoop, &c2HopFall, &endAttackToNeutral};
constexpr RoutineTable kC2HopTable{kC2HopRows, "slot 2 move 4 phases"};

// --- move 6: the air hop ---

void c2AirHopStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(6);
    generic::run(&addMatchScore);
    // The push table holds 3 pairs of x push and y acceleration; strength 4 reads longs 4 and 5.
    // The y velocity is left alone, so the jump's own rise or fall goes on under the new
    // acceleration.
    const u32 step = generic::tableLong(Slot2Data::kMove6Push, 6, 2 * half(), "c2Move6Push");
    setSelf32(S2::kAccelY, generic::tableLong(Slot2Data::kMove6Push, 6, 2 * half() + 1, "c2Move6Push"));
    s32 vx = static_cast<s32>(self32(S2::kVelX));
    // A negative move direction halves the speed before the push is added; the shift is
    // arithmetic, so the sign is kept.
    if (static_cast<s8>(self8(S2::kMoveDirection)) < 0)
        vx >>= 1;
    // The push goes the way the player already moves, and at a standstill the facing decides, with
    // 0 meaning towards negative x. For example, a velocity of -4.0 with a negative move direction
    // becomes -2.0 and then gets the push subtracted.
    const bool back = vx < 0 || (vx == 0 && self8(S2::kFacing) == 0);
    vx += back ? -static_cast<s32>(step) : static_cast<s32>(step);
    setSelf32(S2::kVelX, static_cast<u32>(vx));
    setSelf8(S2::kLoopCount, 3);
    generic::animationSet1(0x12);
}

// The shared airborne step; on the floor slot 1's landing. True when landed.
bool c2AirLanded() {
    airborneStep();
    if (above(0))
        return false;
    c1LandFromAir();
    return true;
}

// The floor test comes first, so a landing cuts the loops short. Otherwise the count runs 3, 2, 1,
// 0, and the third end of the animation starts the next one.
void c2AirHopFirst() {
    if (c2AirLanded())
        return;
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(S2::kLoopCount) - 1);
        setSelf8(S2::kLoopCount, left);
        if (left == 0) {
            advancePhase();
            return generic::animationSet1(0x0D);
        }
    }
    generic::step();
}

void c2AirHopSecond() {
    if (c2AirLanded())
        return;
    if (animationEnded()) {
        advancePhase();
        return generic::animationSet0(0x21);
    }
    generic::step();
}

void c2AirHopFall() {
    if (!c2AirLanded())
        generic::step();
}

constexpr Routine kC2AirHopRows[] = {&c2AirHopStart, &c2AirHopFirst, &c2AirHopSecond, &c2AirHopFall,
                                     &endAttackToNeutral};
constexpr RoutineTable kC2AirHopTable{kC2AirHopRows, "slot 2 move 6 phases"};

// --- move 8: the air projectile ---

void c2AirShotStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(3);
    generic::run(&addMatchScore);
    setSelf8(S2::kDamageMultiplier, 2);
    generic::animationSet1(0x1C);
}

// Called from both phases after the throw, so it sets phase 8, the table's last entry, directly;
// advancing would land on a different row from each of them. The move direction chooses between
// the two landing animations.
void c2AirShotLand() {
    generic::setPhase(8);
    setSelf16(S2::kY, self16(S2::kFloorY));
    setSelf8(S2::kAirborne, 0);
    setSelf8(S2::kCounterHittable, 0);
    generic::run(&requestVoice230);
    generic::animationSet1(self8(S2::kMoveDirection) == 1 ? 0x1E : 0x1D);
}

bool c2AirShotFloor() {
    // A borrow: the foot has gone below the floor.
    generic::run(&moveAirborneAndTestFloor);
    // The carry is the routine's result and must be read before another routine runs and changes
    // it.
    return gCpu.flagCarry != 0;
}

// The floor is tested before the animation steps, so a cue due on the landing frame throws
// nothing.
void c2AirShotThrow() {
    if (c2AirShotFloor()) {
        // Down before its cue: back to the crouch, nothing thrown.
        setSelf16(S2::kY, self16(S2::kFloorY));
        setSelf8(S2::kAirborne, 0);
        setSelf8(S2::kCounterHittable, 0);
        setSelf32(S2::kRoutine, 0x04060002);
        return generic::animationSet0(0x11);
    }
    generic::step();
    if (self8(S2::kFrameCue) != 1)
        return;
    advancePhase();
    setSelf8(S2::kFrameCue, 0);
    throwShots({.subtype = 2, .variant = 6, .collisionClass = 0, .hitsLeft = 0, .power = 8});
    // Replaces the y acceleration once the shot is out, for the phases that follow.
    setSelf32(S2::kAccelY, 0xFFFFD800u); // -0.15625
}

void c2AirShotAfter() {
    if (c2AirShotFloor())
        return c2AirShotLand();
    if (animationEnded()) {
        advancePhase();
        setSelf8(S2::kCounterHittable, 0);
        return generic::animationSet0(0x21);
    }
    generic::step();
}

void c2AirShotFall() {
    if (c2AirShotFloor())
        return c2AirShotLand();
    generic::step();
}

constexpr Routine kC2AirShotRows[] = {&c2AirShotStart, &c2AirShotThrow, &c2AirShotAfter, &c2AirShotFall,
                                      &stepUntilEndThenState04};
constexpr RoutineTable kC2AirShotTable{kC2AirShotRows, "slot 2 move 8 phases"};

// --- move 0x0A: the gauge volley ---

void c2VolleyStart() {
    advancePhase();
    // One timer spans both the flash and the wait: 55 decrements take it from 54 to -1, so the two
    // phases together last 55 frames wherever the flash's cue falls. If the cue comes on frame 20,
    // 34 is left and the wait ends on its 35th frame.
    setSelf8(S2::kScriptTimer, 54);
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(0x1F);
}

void c2VolleyFlash() {
    // Counted but not tested here. If it has already run below zero when the flash ends,
    // c2VolleyWait finishes on its first frame.
    setSelf8(S2::kScriptTimer, self8(S2::kScriptTimer) - 1);
    if (self8(S2::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S2::kExclusiveRun, exclusiveValue());
        sparks(&spawnEffect7ByStrength, 0x1E, 0x30);
        sparks(&spawnEffect7, -0x2C, 0x30);
    }
    generic::step();
}

void c2VolleyWait() {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    // The signed test lets 0 count as one more frame of waiting; the wait ends at -1.
    if (static_cast<s8>(timer) >= 0)
        return generic::step();
    advancePhase();
    // Ends the standstill that c2VolleyFlash began; leaving this out would keep the others frozen
    // while the shots fly.
    setSelf8(S2::kExclusiveRun, 0);
    setSelf8(S2::kInvulnerableTimer,
             generic::tableByte(Slot2Data::kMove10Freeze, 4, generic::freezeIndex(), "c2Move10Freeze"));
    generic::animationSet1(0x46 + half());
}

// Every cued frame of the last animation fires one shot.
void c2VolleyFire() {
    generic::step();
    if (animationEnded())
        return returnToNeutral();
    if (self8(S2::kFrameCue) == 0)
        return;
    // Cleared so that one cue fires one shot. The phase does not advance, and later cues fire
    // again until the animation ends.
    setSelf8(S2::kFrameCue, 0);
    const u8 s = self8(S2::kStrength);
    // Uses fireShot, so the gauge mode adds no second projectile to the volley. Strengths 0, 2 and
    // 4 give 3, 5 and 7 hits.
    fireShot({.subtype = 6,
              .variant = 0x12,
              .collisionClass = 6,
              .hitsLeft = static_cast<u16>(s + 3),
              .power = static_cast<u8>(
                  generic::tableWord(Slot2Data::kMove10ShotPower, 3, half(), "c2Move10ShotPower")),
              .enhanced = true,
              .forceStrong = true});
}

constexpr Routine kC2VolleyRows[] = {&c2VolleyStart, &c2VolleyFlash, &c2VolleyWait, &c2VolleyFire};
constexpr RoutineTable kC2VolleyTable{kC2VolleyRows, "slot 2 move 0x0A phases"};

// --- move 0x0C: the ground counter ---

void c2GroundCounterStep() {
    if (animationEnded())
        return returnToNeutral();
    sparkOnCue();
    generic::step();
}

// --- move 0x0E: the gauge charge and leap ---

constexpr u8 kC2ChargeHitDelay = 2;

// The hit delay is written again on every frame of the first three phases, so it is back at 2 each
// time until the leap has begun. The slide speed set here is first used in c2ChargeRun.
void c2ChargeStart() {
    setSelf8(S2::kHitTestDelay, kC2ChargeHitDelay);
    advancePhase();
    setSelf32(S2::kVelX, generic::fixed(8.0));
    setSelf32(S2::kAccelX, generic::fixed(-0.5));
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(0x26 + half());
}

void c2ChargeFlash() {
    setSelf8(S2::kHitTestDelay, kC2ChargeHitDelay);
    if (self8(S2::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S2::kExclusiveRun, exclusiveValue());
        sparks(&spawnEffect7ByStrength, -0x12, 0x30);
    }
    generic::step();
}

// The cue, read as signed after the step, steers this phase: negative starts the leap, 2 starts a
// fresh slide, another nonzero value holds the player in place, and 0 lets the slide run.
void c2ChargeRun() {
    setSelf8(S2::kHitTestDelay, kC2ChargeHitDelay);
    generic::step();
    const s8 cue = static_cast<s8>(self8(S2::kFrameCue));
    if (cue < 0) {
        advancePhase();
        setSelf32(S2::kAccelX, generic::fixed(-0.5));
        setSelf32(S2::kAccelY, generic::fixed(-0.375));
        // The leap table holds 3 pairs of x and y velocity; strength 2 reads longs 2 and 3. No
        // move is made on this frame, so the next phase starts with these speeds untouched.
        setSelf32(S2::kVelX, generic::tableLong(Slot2Data::kMove14Leap, 6, 2 * half(), "c2Move14Leap"));
        setSelf32(S2::kVelY, generic::tableLong(Slot2Data::kMove14Leap, 6, 2 * half() + 1, "c2Move14Leap"));
        return;
    }
    // Clearing the cue keeps the slide from restarting on each frame. This case goes on to the
    // code below, so the new slide already moves on this frame.
    if (cue == 2) {
        setSelf8(S2::kFrameCue, 0);
        setSelf32(S2::kVelX, generic::fixed(8.0));
        setSelf32(S2::kAccelX, generic::fixed(-0.5));
    } else if (cue != 0) {
        return;
    }
    // The first frame that gets this far ends the standstill and sets the timer without moving;
    // the slide begins on the next one.
    if (self8(S2::kExclusiveRun) != 0) {
        setSelf8(S2::kExclusiveRun, 0);
        generic::run(&setOpponentByte5F);
        setSelf8(S2::kInvulnerableTimer,
                 generic::tableByte(Slot2Data::kMove14Freeze, 4, generic::freezeIndex(), "c2Move14Freeze"));
        return;
    }
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kVelX, self32(S2::kVelX) + self32(S2::kAccelX));
    // Both values are zeroed so the player stops and does not slide back. A slide from 8.0 covers
    // 68 pixels and stops on its 17th frame; with the acceleration left in place the velocity
    // would turn negative again on the next one.
    if (static_cast<s32>(self32(S2::kVelX)) < 0) {
        setSelf32(S2::kVelX, 0);
        setSelf32(S2::kAccelX, 0);
    }
}

constexpr Routine kC2ChargeRows[] = {&c2ChargeStart,    &c2ChargeFlash, &c2ChargeRun,       &airSlideStep,
                                     &riseUntilFalling, &fallAndLand,   &endAttackToNeutral};
constexpr RoutineTable kC2ChargeTable{kC2ChargeRows, "slot 2 move 0x0E phases"};

} // namespace

void c2RisingStrike() {
    dispatchMovePhase(kC2StrikeTable);
}
void c2GroundShot() {
    dispatchMovePhase(kC2GroundShotTable);
}
void c2Hop() {
    dispatchMovePhase(kC2HopTable);
}
void c2AirHop() {
    dispatchMovePhase(kC2AirHopTable);
}
void c2AirShot() {
    dispatchMovePhase(kC2AirShotTable);
}
void c2GaugeVolley() {
    dispatchMovePhase(kC2VolleyTable);
}
void c2GroundCounter() {
    c2GroundCounterStep();
}
void c2ChargeLeap() {
    dispatchMovePhase(kC2ChargeTable);
}

} // namespace board

namespace board::slot2 {

// Clearing the cue first gives one spark for each time it is raised, even when the animation frame
// lasts longer.
void sparkOnCue() {
    if (self8(F2::kFrameCue) == 0)
        return;
    setSelf8(F2::kFrameCue, 0);
    generic::run(&spawnEffect5ForCharacter);
}

namespace {

constexpr u8 kC2ShotType = 2;

// Spawns one projectile and fills in the fields that the spawn call does not take. False means
// none was free and nothing was written.
bool makeShot(const Shot& shot, bool second) {
    const BoardAddress player = gCpu.A6;
    const bool made =
        spawnProjectileObject(kC2ShotType, shot.subtype, shot.variant, shot.collisionClass, shot.hitsLeft);
    // The player's address goes back into A6 whether or not the spawn worked, as the code after it
    // works on the player again.
    gCpu.A6 = player;
    if (!made)
        return false;
    // A4 is taken as the new projectile only after the spawn has reported success.
    const BoardAddress o = gCpu.A4;
    write8(o + ProjectileField::kEnhancedFlag, shot.enhanced ? 1 : 0);
    if (shot.forceStrong)
        write8(o + ProjectileField::kForceStrong, self8(F2::kForceStrong));
    write8(o + ProjectileField::kPower, shot.power);
    write8(o + ProjectileField::kPowerDelay, 2);
    write8(o + ProjectileField::kPowerPeriod, 8);
    if (second)
        write8(o + ProjectileField::kLaunchDelay, static_cast<u8>(self16(F2::kCompanionLength)));
    return true;
}

} // namespace

bool fireShot(const Shot& shot) {
    return makeShot(shot, false);
}

// The second shot is tried even when the first found no free object. It needs the mode length to
// have reached the companion length, equality included: with 12 for the latter, 11 gives one shot
// and 12 gives two, the second with a launch delay of 12.
void throwShots(const Shot& shot) {
    makeShot(shot, false);
    if (self8(F2::kGaugeModeActive) != 0 && self16(F2::kModeLength) >= self16(F2::kCompanionLength))
        makeShot(shot, true);
}

} // namespace board::slot2
