/*
 * Runs slot 2's moves 0x10 to 0x1E and holds the two tables, human and computer, that choose among
 * all sixteen of its moves. A dispatcher picks the move, the move's routine picks a phase from its
 * own table, and that phase does one call's work before it stays, advances or jumps to another
 * phase. Phases pass state on through the player record: speeds, timers, the frame cue and the
 * animation set by one phase are what the next one starts from. The computer shares nearly all
 * phases with the human and swaps in its own dash start and its own grab decisions during the
 * leap. In the grabs the opponent is placed again after the player's own step, so that it follows
 * the new position and frame.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot02_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S2 = Slot2Field;
using namespace slot2;

namespace {

constexpr u8 kC2MoveShake = 0x18;

void c2Shake(u8 frames) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), frames);
}
// The wall bit of the direction +0x3C in the edge byte +0xAC.
bool c2AtWall() {
    // Direction 0 tests bit 0 and direction 1 tests bit 1. A move that relies on this must have
    // set kMoveDirection first, as c2RushStart does by copying the facing.
    return (self8(S2::kEdgeContact) & (1u << (self8(S2::kMoveDirection) & 7))) != 0;
}
// Loads the opponent's record into A4 for the positioning routine. Callers run it after their own
// movement, since a placement made earlier would trail the player by one step.
void c2PlaceHeld() {
    gCpu.A4 = selfOpponent();
    generic::run(&positionOpponentAndSetFrame);
}
// x += vx by facing, vx += ax, y += vy, vy += ay.
void c2FlightStep() {
    // Position takes the old speed before the acceleration is added, so the first call moves by
    // the full starting speed. kVelX is a forward speed here, given its side by moveXByFacing; a
    // value already signed with byFacing must not come through this helper.
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kVelX, self32(S2::kVelX) + self32(S2::kAccelX));
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    setSelf32(S2::kVelY, self32(S2::kVelY) + self32(S2::kAccelY));
}
void c2LandOnFloor() {
    setSelf8(S2::kAirborne, 0);
    setSelf16(S2::kY, self16(S2::kFloorY));
}

// --- move 0x10: the dash ---

constexpr u8 kC2DashPalette = 0x22;

// Starts the dash for both human and computer. It leaves kMoveDirection alone, so the direction
// must already be in the record for a human; c2CpuDashStart fills it in afterwards. A dash with
// kGaugeAttack set gets no lock and no palette effect.
void c2DashStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    setSelf8(S2::kDamageMultiplier, 2);
    const bool paid = self8(S2::kGaugeAttack) != 0;
    setSelf8(S2::kDashLock, paid ? 0 : 0xFF);
    generic::run(&addMatchScore);
    setSelf32(S2::kAccelX, 0xFFFFD000u); // -0.1875
    // The speed depends on the button group: 8.0 when it is nonzero, otherwise 11.5. c2DashRun
    // tests the same byte for its stopping speed, so the two pairs belong together.
    setSelf32(S2::kVelX, self8(S2::kButtonGroup) != 0 ? generic::fixed(8.0) : 0x000B8000u);
    generic::animationSet1(0x14);
    generic::run(&spawnTrailEffect11);
    if (!paid)
        setSelf8(S2::kPaletteEffect, kC2DashPalette);
}

void c2CpuDashStart() {
    c2DashStart();
    setSelf8(S2::kCounterHittable, 0);
    // The request bit flips the facing: facing 1 with bit 1 gives direction 0, which c2DashRun
    // turns into a falling x.
    setSelf8(S2::kMoveDirection, static_cast<u8>(self8(S2::kFacing) ^ self8(S2::kCpuMoveDirection)));
}

// Moves by the stored direction rather than the facing, then slows by 0.1875 a call. From 11.5 the
// speed reaches 2.875, under the limit of 3.0, after 46 calls; from 8.0 it reaches 2.1875, under
// 2.25, after 31. The wall bit can end it sooner.
void c2DashRun() {
    u32 vx = self32(S2::kVelX);
    setSelf32(S2::kPosX, self32(S2::kPosX) + (self8(S2::kMoveDirection) == 0 ? 0u - vx : vx));
    vx += self32(S2::kAccelX);
    setSelf32(S2::kVelX, vx);
    setSelf8(S2::kFacing, self8(S2::kSavedFacing));
    bool stop = false;
    if (c2AtWall()) {
        setSelf8(S2::kPushOrderSwap, 0xFF);
        stop = true;
    } else {
        // The comparison is unsigned and works because both limits lie well above zero: the dash
        // stops before the speed could go negative and read as a huge value.
        const u32 slowest = self8(S2::kButtonGroup) != 0 ? 0x00024000u : generic::fixed(3.0);
        stop = vx <= slowest;
    }
    if (!stop)
        return generic::step();
    advancePhase();
    setSelf8(S2::kScriptTimer, 10);
    setSelf8(S2::kByte0CE, 0);
    generic::animationSet0(0);
}

// While the start animation plays, its frame cue is a signed step in whole pixels, so a cue of
// 0xFE moves x by -2. On the call that finds the animation ended, the first running step is made
// at once, leaving no idle call between the two phases.
void c2DashStepIn() {
    if (!animationEnded()) {
        setSelf16(S2::kX, static_cast<u16>(self16(S2::kX) + static_cast<s8>(self8(S2::kFrameCue))));
        return generic::step();
    }
    advancePhase();
    c2DashRun();
}

// Counts down the 10 set at the end of the run: nine calls test the opponent and step the
// animation, and the tenth restores the facing, sets the grab protection and returns to neutral.
void c2DashRecover() {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    if (timer != 0) {
        generic::run(&testOpponentState0CE);
        return generic::step();
    }
    setSelf8(S2::kFacing, self8(S2::kSavedFacing));
    generic::run(&setOpponentGrabProtection);
    returnToNeutral();
}

// Phase numbers go up by two, so a row's index is half its phase number. Inserting a row shifts
// every number after it, including those passed to setPhase in tables that jump.
constexpr Routine kC2DashRows[] = {&c2DashStart, &c2DashStepIn, &c2DashRun, &c2DashRecover};
constexpr RoutineTable kC2DashTable{kC2DashRows, "slot 2 move 0x10 phases"};
constexpr Routine kC2CpuDashRows[] = {&c2CpuDashStart, &c2DashStepIn, &c2DashRun, &c2DashRecover};
constexpr RoutineTable kC2CpuDashTable{kC2CpuDashRows, "slot 2 computer move 0x10 phases"};

// --- move 0x12: the gauge move in the air ---

void c2AirMoveStart() {
    advancePhase();
    setSelf8(S2::kScoredByStrength, 1);
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(0x21 + half());
}

// Steps first and then acts on the cue of the frame now showing. A positive cue is a spark number
// from 1 to 4, zero means nothing to do, and a negative one ends the flash, lifts the exclusive
// run and loads the invulnerable timer.
void c2AirGaugeFlash() {
    generic::step();
    const s8 cue = static_cast<s8>(self8(S2::kFrameCue));
    if (cue < 0) {
        advancePhase();
        setSelf8(S2::kExclusiveRun, 0);
        setSelf8(S2::kInvulnerableTimer,
                 generic::tableByte(Slot2Data::kMove12Freeze, 4, generic::freezeIndex(), "c2Move12Freeze"));
        return;
    }
    if (cue == 0)
        return;
    // kExclusiveRun doubles as a first-time mark, so the sound is requested at the first spark and
    // not again at the later ones.
    if (self8(S2::kExclusiveRun) == 0) {
        setSelf8(S2::kExclusiveRun, exclusiveValue());
        generic::run(&requestLevelSound);
    }
    // Clearing the cue gives one set of sparks per cued frame; otherwise a frame shown for several
    // calls would spawn them on each.
    setSelf8(S2::kFrameCue, 0);
    const auto [dx, dy] = c2Move12Spark(static_cast<u8>(cue));
    sparks(&spawnEffect7, dx, dy);
}

void c2AirGaugeShot() {
    generic::step();
    if (self8(S2::kFrameCue) != 1)
        return;
    advancePhase();
    setSelf8(S2::kScriptTimer, 8);
    const u8 s = self8(S2::kStrength);
    fireShot({.subtype = 8,
              .variant = 0x18,
              .collisionClass = 6,
              .hitsLeft = static_cast<u16>(s + 3),
              .power = static_cast<u8>(
                  generic::tableWord(Slot2Data::kMove12ShotPower, 3, half(), "c2Move12ShotPower")),
              .enhanced = true,
              .forceStrong = true});
}

// Both callers end in phase 0x0A. The recoil is phase 6 and names the number to jump over the
// fall; the fall is phase 8 and adds 2. The voice is requested when landing straight from the
// recoil.
void c2AirGaugeLand(u8 phase, bool voiced) {
    generic::setPhase(phase);
    c2LandOnFloor();
    if (voiced)
        generic::run(&requestVoice230);
    generic::animationSet1(self8(S2::kMoveDirection) == 1 ? 0x25 : 0x24);
}

bool c2AirFloor() {
    // A borrow: the foot has gone below the floor.
    generic::run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}

// Holds position for the 8 calls set by the shot, then flies. The call that takes the timer from 1
// to 0 loads the speeds, and movement with the floor test begins on the call after. Facing 1 gets
// -1.0 and facing 0 gets +1.0, each with a small drag of the opposite sign.
void c2AirGaugeRecoil() {
    const u8 timer = self8(S2::kScriptTimer);
    if (timer != 0) {
        setSelf8(S2::kScriptTimer, timer - 1);
        generic::step();
        if (timer == 1) {
            const bool mirrored = self8(S2::kFacing) == 1;
            setSelf32(S2::kVelX, mirrored ? 0u - generic::fixed(1.0) : generic::fixed(1.0));
            setSelf32(S2::kAccelX, mirrored ? 0u - 0xFFFFFD80u : 0xFFFFFD80u); // -0.009765625
            setSelf32(S2::kVelY, 0x00074000u);                                 // 7.25
            setSelf32(S2::kAccelY, 0xFFFFB000u);                               // -0.3125
        }
        return;
    }
    if (c2AirFloor())
        return c2AirGaugeLand(0x0A, true);
    // The recoil animation can end before the floor is reached; the fall phase then takes over
    // with its own animation and the same speeds.
    if (animationEnded()) {
        advancePhase();
        setSelf8(S2::kCounterHittable, 0);
        return generic::animationSet0(0x21);
    }
    generic::step();
}

void c2AirGaugeFall() {
    if (c2AirFloor())
        return c2AirGaugeLand(static_cast<u8>(self8(S2::kSubState) + 2), false);
    generic::step();
}

constexpr Routine kC2AirGaugeRows[] = {&c2AirMoveStart,   &c2AirGaugeFlash, &c2AirGaugeShot,
                                       &c2AirGaugeRecoil, &c2AirGaugeFall,  &stepUntilEndThenState04};
constexpr RoutineTable kC2AirGaugeTable{kC2AirGaugeRows, "slot 2 move 0x12 phases"};

// --- move 0x14: the projectile ---

void c2Shot14Start() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    generic::gainGauge(4);
    generic::run(&addMatchScore);
    generic::animationSet1(0x18);
}

void c2ShotWindUp() {
    if (animationEnded()) {
        advancePhase();
        generic::animationSet1(0x19 + half());
    }
    generic::step();
}

// Waits for the throwing animation's cue, so the shot leaves on the frame that asks for it. half()
// gives the hit count and also the row of the three-word power table, which limits it to 0 to 2.
void c2ShotThrow() {
    generic::step();
    if (self8(S2::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S2::kScriptTimer, 6);
    throwShots({.subtype = 4,
                .variant = 0x0C,
                .collisionClass = 2,
                .hitsLeft = static_cast<u16>(half()),
                .power = static_cast<u8>(
                    generic::tableWord(Slot2Data::kMove14ShotPower, 3, half(), "c2Move14ShotPower"))});
}

constexpr Routine kC2ShotRows[] = {&c2Shot14Start, &c2ShotWindUp, &c2ShotThrow,
                                   &animateToNeutralWithTimedCancel};
constexpr RoutineTable kC2ShotTable{kC2ShotRows, "slot 2 move 0x14 phases"};

// --- move 0x16: the full-gauge rush and grab ---

constexpr u8 kC2RushGrabAttack = 0x5D;
constexpr u8 kC2RushFrames = 48;
constexpr u8 kC2RushHoldFrames = 60;

void c2RushStart() {
    advancePhase();
    setSelf8(S2::kPaidStrength, 4);
    setSelf8(S2::kStrength, 4);
    setSelf8(S2::kScriptTimer, 50);
    // c2AtWall reads kMoveDirection, so without this copy the rush could test the wrong edge.
    setSelf8(S2::kMoveDirection, self8(S2::kFacing));
    setSelf8(S2::kCounterHittable, 0);
    generic::run(&spawnTrailCopiesA);
    generic::gainGauge(-144);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(0x29);
}

// Already counts down the 50 set at the start, and c2RushWait carries on with the same timer. The
// two phases together therefore last 51 calls, until the byte passes from 0 to -1, however the cue
// divides them.
void c2RushFlash() {
    setSelf8(S2::kScriptTimer, self8(S2::kScriptTimer) - 1);
    if (self8(S2::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S2::kExclusiveRun, exclusiveValue());
        setSelf8(S2::kScratch, kC2RushFrames);
        setSelf32(S2::kVelX, generic::byFacing(0x00048000u)); // 4.5
        sparks(&spawnEffect7ByStrength, -0x10, 0x58);
    }
    generic::step();
}

void c2RushWait() {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    if (static_cast<s8>(timer) < 0) {
        // Phase 8 is row 4, the run. Row 3 is a null entry, so advancePhase here would land on it.
        generic::setPhase(8);
        setSelf8(S2::kExclusiveRun, 0);
        // This 4 is the starting beat for c2RushHits, which reads the timer modulo 4.
        setSelf8(S2::kScriptTimer, 4);
    }
    generic::step();
}

// Runs at most 48 calls at 4.5 pixels, 216 pixels in all. The step is added plainly because
// c2RushFlash gave the speed its sign. On the last call, or at the wall, the miss phase 0x10 is
// chosen before the grab is tested.
void c2RushRun() {
    const u8 left = static_cast<u8>(self8(S2::kScratch) - 1);
    setSelf8(S2::kScratch, left);
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    if (left == 0 || c2AtWall()) {
        generic::setPhase(0x10);
        setSelf8(S2::kScriptTimer, 8);
        return generic::animationSet0(0);
    }
    if (generic::askWithD0(&testThrowAllowed, kC2RushGrabAttack)) {
        advancePhase();
        setSelf8(S2::kScratch, 16);
        return generic::animationSet1(0x2A);
    }
    generic::step();
}

// Freezes on the first catch frame for 15 calls and steps the animation on the sixteenth, which
// also loads the 60-call hold.
void c2RushCatch() {
    const u8 left = static_cast<u8>(self8(S2::kScratch) - 1);
    setSelf8(S2::kScratch, left);
    if (left != 0)
        return;
    advancePhase();
    setSelf8(S2::kScratch, kC2RushHoldFrames);
    // Every record but the two is hidden here by the flow's record visibility, which this library
    // cannot reach.
    generic::step();
}

// Starting from 4, the beat runs 1, 2, 3, 0, so a hit lands on every fourth call: calls 4 to 56
// give 14 hits, with bit 0 of a random number choosing between two attacks. Call 60 takes the
// other path, with the final hit and the throw.
void c2RushHits() {
    const u8 left = static_cast<u8>(self8(S2::kScratch) - 1);
    setSelf8(S2::kScratch, left);
    if (left != 0) {
        const u8 beat = static_cast<u8>((self8(S2::kScriptTimer) + 1) & 3);
        setSelf8(S2::kScriptTimer, beat);
        if (beat == 0) {
            generic::run(&nextRandom);
            generic::askWithD0(&applyHitWithSpark, (gCpu.D0 & 1) != 0 ? 0x69 : 0x6A);
        }
        return;
    }
    advancePhase();
    generic::askWithD0(&applyHitWithSpark, 0x66);
    generic::step();
    // Written directly into the opponent's record before the throw routine runs, the same order
    // the two leap grabs keep.
    write8(selfOpponent() + S2::kKnockedOut, 1);
    gCpu.D0 = kC2RushGrabAttack;
    generic::run(&throwToFloor);
}

void c2RushMissed() {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    if (timer == 0)
        return returnToNeutral();
    generic::step();
}

constexpr Routine kC2RushRows[] = {&c2RushStart, &c2RushFlash, &c2RushWait, nullptr,
                                   &c2RushRun,   &c2RushCatch, &c2RushHits, &endAnimationToNeutral,
                                   &c2RushMissed};
constexpr RoutineTable kC2RushTable{kC2RushRows, "slot 2 move 0x16 phases"};

// --- moves 0x18 and 0x1A: the button-15 move and the leaping kick ---

void c2Move18Start() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    // A use without kGaugeAttack takes one from the setup permission; with it the count is left
    // alone.
    if (self8(S2::kGaugeAttack) == 0)
        setSelf8(S2::kSetupPermission, self8(S2::kSetupPermission) - 1);
    setSelf8(S2::kCounterHittable, 1);
    setSelf8(S2::kCrouchPosture, 0);
    generic::animationSet1(2);
}

void c2Button15End() {
    if (animationEnded())
        return returnToNeutral();
    if (self8(S2::kFrameCue) != 0) {
        // Clearing the cue makes the shake start once per cued frame instead of being reloaded on
        // each call that shows it.
        setSelf8(S2::kFrameCue, 0);
        c2Shake(kC2MoveShake);
    }
    generic::step();
}

constexpr Routine kC2Button15Rows[] = {&c2Move18Start, &c2Button15End};
constexpr RoutineTable kC2Button15Table{kC2Button15Rows, "slot 2 move 0x18 phases"};

void c2LeapKickStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    setSelf8(S2::kDamageMultiplier, 2);
    setSelf8(S2::kCounterHittable, 0);
    setSelf8(S2::kAirborne, 1);
    generic::run(&addMatchScore);
    setSelf32(S2::kVelX, generic::byFacing(generic::fixed(4.0)));
    generic::animationSet1(0x2B + half());
}

constexpr Routine kC2LeapKickRows[] = {&c2LeapKickStart, &rollStep};
constexpr RoutineTable kC2LeapKickTable{kC2LeapKickRows, "slot 2 move 0x1A phases"};

// --- move 0x1C: the leap with air grabs ---

constexpr u8 kC2GrabA = 0x5E;
constexpr u8 kC2GrabB = 0x5F;
constexpr u8 kC2PhaseGrabA = 0x0C;
constexpr u8 kC2PhaseAirB = 0x12;
constexpr u8 kC2PhaseGrabB = 0x18;
constexpr u8 kC2PhaseAirA = 0x22;
constexpr u16 kC2CpuGrabRange = 0x18;

void c2LeapStart() {
    advancePhase();
    setSelf8(S2::kByte0CE, 1);
    setSelf8(S2::kCrouchPosture, 0);
    generic::gainGauge(1);
    generic::run(&addMatchScore);
    generic::animationSet1(0x2E);
}

void c2LeapTakeOff() {
    generic::step();
    if (self8(S2::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S2::kFrameCue, 0);
    setSelf8(S2::kAirborne, 1);
    // Each row is four longs in the order vx, ax, vy, ay. With half() at 1 the row starts at 4 and
    // entries 4 to 7 are read.
    const u32 row = 4 * half();
    setSelf32(S2::kVelX, generic::tableLong(Slot2Data::kMove1CLeap, 12, row, "c2Move1CLeap"));
    setSelf32(S2::kAccelX, generic::tableLong(Slot2Data::kMove1CLeap, 12, row + 1, "c2Move1CLeap"));
    setSelf32(S2::kVelY, generic::tableLong(Slot2Data::kMove1CLeap, 12, row + 2, "c2Move1CLeap"));
    setSelf32(S2::kAccelY, generic::tableLong(Slot2Data::kMove1CLeap, 12, row + 3, "c2Move1CLeap"));
}

void c2LeapRise() {
    generic::step();
    if (self8(S2::kFrameCue) != 0) {
        advancePhase();
        setSelf16(S2::kY, static_cast<u16>(self16(S2::kY) + 0x28));
        setSelf8(S2::kFrameCue, 0);
        // The computer's countdown before it settles for the air attack; a human's leap does not
        // read it.
        setSelf8(S2::kScriptTimer, 10);
    }
    c2FlightStep();
}

// Leaves the speeds as they are, so the air attack carries on along the leap's arc. A grab
// differs: c2StartGrab replaces all four values.
void c2StartAirAttack(u8 phase, u32 animation) {
    generic::setPhase(phase);
    setSelf8(S2::kCounterHittable, 1);
    generic::animationSet1(animation + half());
}
void c2StartGrab(u8 phase, u32 vy, u32 ay, u32 animation) {
    generic::setPhase(phase);
    setSelf32(S2::kVelY, vy);
    setSelf32(S2::kAccelY, ay);
    setSelf32(S2::kAccelX, 0);
    // Signed by the facing at this moment, unlike the leap's own forward speed, so c2GrabAFlight
    // adds it to x without looking at the facing.
    setSelf32(S2::kVelX, generic::byFacing(generic::fixed(2.0)));
    generic::gainGauge(8);
    generic::animationSet1(animation);
    gCpu.A4 = selfOpponent();
    generic::run(&positionOpponentAndSetFrameB);
}
void c2AirAttackA() {
    c2StartAirAttack(kC2PhaseAirA, 0x3F);
}
void c2AirAttackB() {
    c2StartAirAttack(kC2PhaseAirB, 0x37);
}
void c2GrabA() {
    c2StartGrab(kC2PhaseGrabA, generic::fixed(4.0), 0xFFFFA800u, 0x2F); // ay -0.34375
}
void c2GrabB() {
    c2StartGrab(kC2PhaseGrabB, 0x00058000u, 0xFFFFE800u, 0x3C); // vy 5.5, ay -0.09375
}

bool c2OpponentAtEdge() {
    return read8(selfOpponent() + S2::kEdgeContact) != 0;
}

// A human grabs with a pressed group: without a direction, or with the opponent at an edge, the
// air attack; otherwise the grab when it reaches.
bool c2HumanGrab(u8 buttons, u8 attack, void (*grab)(), void (*airAttack)()) {
    // Letting a button go counts as well as pressing it, so a button held since before the leap
    // can still trigger the attack when released.
    const u8 pressed = static_cast<u8>(self8(S2::kPressedHigh) | self8(S2::kReleasedHigh));
    if ((pressed & buttons) == 0)
        return false;
    // A failed reach test also falls through to the air attack, so any button of the group ends
    // the falling phase one way or the other.
    if ((self8(S2::kStartDirection) & 3) == 0 || c2OpponentAtEdge() ||
        !generic::askWithD0(&testThrowReach, attack))
        airAttack();
    else
        grab();
    return true;
}

void c2HumanGrabTests() {
    // The first test returning true stops the second. With buttons of both groups at once, group
    // 0x07 wins and the phase is not set twice.
    c2HumanGrab(0x07, kC2GrabA, &c2GrabA, &c2AirAttackA) ||
        c2HumanGrab(0x70, kC2GrabB, &c2GrabB, &c2AirAttackB);
}

// The computer's countdown: the air attack once it has waited out +0x3B.
void c2CpuCountdown(void (*airAttack)()) {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    if (timer == 0)
        airAttack();
}

// The button group fixes in advance which grab and which air attack are used. The countdown moves
// on when the opponent is at an edge, or is near enough but not reached; beyond 24 pixels it
// stands still. At x 100 against 125 the distance is 25 and nothing happens on that call.
void c2CpuGrabTests() {
    const bool groupB = self8(S2::kButtonGroup) != 0;
    void (*airAttack)() = groupB ? &c2AirAttackB : &c2AirAttackA;
    if (c2OpponentAtEdge())
        return c2CpuCountdown(airAttack);
    const s32 dx = static_cast<s16>(self16(S2::kX)) - static_cast<s16>(read16(selfOpponent() + S2::kX));
    if ((dx < 0 ? -dx : dx) > kC2CpuGrabRange)
        return;
    if (generic::askWithD0(&testThrowReach, groupB ? kC2GrabB : kC2GrabA))
        return groupB ? c2GrabB() : c2GrabA();
    c2CpuCountdown(airAttack);
}

// Shared by human and computer, which pass in their own grab tests. Those run after the movement,
// and while vy is negative, so no grab or air attack starts on the way up.
void c2LeapFall(void (*grabTests)()) {
    generic::step();
    c2FlightStep();
    if (above(0)) {
        if (static_cast<s32>(self32(S2::kVelY)) < 0)
            grabTests();
        return;
    }
    advancePhase();
    setSelf8(S2::kAirborne, 0);
    setSelf8(S2::kCrouchPosture, 1);
    setSelf16(S2::kY, self16(S2::kFloorY));
    // Only the deceleration is replaced; the skid goes on with the forward speed left from the
    // leap. The table value must be negative, since c2LeapSkid ends when the speed drops below
    // zero.
    setSelf32(S2::kAccelX, generic::tableLong(Slot2Data::kMove1CSkid, 3, half(), "c2Move1CSkid"));
    setSelf8(S2::kCounterHittable, 1);
    generic::animationSet1(0x32 + half());
}
void c2LeapFallHuman() {
    c2LeapFall(&c2HumanGrabTests);
}
void c2LeapFallCpu() {
    c2LeapFall(&c2CpuGrabTests);
}

// Every fourth pass two dust effects, three on a cued frame, at the table's offsets.
void c2Dust() {
    if ((read8(workRamGlobal(WorkRamGlobals::kLoopFrameCounter)) & 3) != 0)
        return;
    const bool three = self8(S2::kFrameCue) != 0;
    // Words 0 and 1 of the table are the pair and words 2 to 4 the group of three, so i runs from
    // 0 to 1 or from 2 to 4.
    const u32 first = three ? 2 : 0;
    const u32 count = three ? 3 : 2;
    for (u32 i = first; i < first + count; ++i) {
        // A6 holds the player's record and is put back after the spawn, because the self accesses
        // below depend on it. When no effect is to be had, the rest of the group is given up.
        const BoardAddress player = gCpu.A6;
        spawnEffect15Preset21();
        gCpu.A6 = player;
        if (gCpu.flagResult == 0)
            return;
        const s16 dx = static_cast<s16>(generic::tableWord(Slot2Data::kMove1CDust, 5, i, "c2Move1CDust"));
        const BoardAddress dust = gCpu.A4;
        write16(dust + ObjectHeader::kX,
                static_cast<u16>(read16(dust + ObjectHeader::kX) + (self8(S2::kFacing) == 1 ? -dx : dx)));
    }
}

void c2LeapSkid() {
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kVelX, self32(S2::kVelX) + self32(S2::kAccelX));
    if (static_cast<s32>(self32(S2::kVelX)) < 0) {
        advancePhase();
        setSelf8(S2::kByte0CE, 0);
        return generic::animationSet1(0x35);
    }
    // A cued frame is held until the speed runs out, and while it is held c2Dust picks its group
    // of three.
    if (self8(S2::kFrameCue) == 0)
        generic::step();
    c2Dust();
}

// A nonzero cue means the animation is still preparing: it steps, but the pair does not move. Once
// the cue is zero, the arc runs with constant horizontal speed until the floor.
void c2GrabAFlight() {
    generic::step();
    if (self8(S2::kFrameCue) != 0)
        return;
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    setSelf32(S2::kVelY, self32(S2::kVelY) + self32(S2::kAccelY));
    if (above(0))
        return;
    advancePhase();
    c2LandOnFloor();
    generic::animationSet1(0x30);
}

constexpr u8 kC2GrabSpark = 0x61;

void c2GrabAImpact() {
    generic::step();
    if (animationEnded()) {
        advancePhase();
        setSelf8(S2::kByte0CE, 0);
        write8(selfOpponent() + S2::kKnockedOut, 1);
        gCpu.D2 = generic::tableWord(Slot2Data::kMove1CThrowPower, 3, half(), "c2Move1CThrowPower");
        gCpu.D0 = kC2GrabA;
        generic::run(&applyThrowImpact);
        return generic::animationSet1(0x36);
    }
    if (self8(S2::kFrameCue) == 0)
        return;
    setSelf8(S2::kFrameCue, 0);
    gCpu.D0 = kC2GrabSpark;
    generic::run(&spawnHitSparkForAttack);
    // Slow motion already in progress is left to run out and is not restarted.
    if (read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) == 0) {
        write8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps), 10);
        write8(workRamGlobal(WorkRamGlobals::kSlowMotionDelay), 2);
        write8(workRamGlobal(WorkRamGlobals::kSlowMotionPeriod), 2);
    }
    c2Shake(generic::tableByte(Slot2Data::kMove1CShake, 6, half(), "c2Move1CShake"));
}

// With kGaugeAttack set, the airborne flag and kByte0CE are cleared on touching the floor.
// Otherwise the player still counts as airborne through the slide, until c2AirBRecover clears the
// flag.
void c2AirBFall() {
    generic::step();
    c2FlightStep();
    if (above(0))
        return;
    advancePhase();
    if (self8(S2::kGaugeAttack) != 0) {
        setSelf8(S2::kAirborne, 0);
        setSelf8(S2::kByte0CE, 0);
    }
    setSelf16(S2::kY, self16(S2::kFloorY));
    setSelf32(S2::kVelX, generic::fixed(2.0));
    setSelf32(S2::kAccelX, generic::tableLong(Slot2Data::kMove1CSlide, 3, half(), "c2Move1CSlide"));
    generic::animationSet1(0x3A);
}

void c2AirBSlide() {
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kVelX, self32(S2::kVelX) + self32(S2::kAccelX));
    if (static_cast<s32>(self32(S2::kVelX)) < 0) {
        advancePhase();
        generic::animationSet1(0x3B);
        return generic::run(&testOpponentState0CE);
    }
    generic::run(&testOpponentState0CE);
    generic::step();
    c2Dust();
}

void c2AirBRecover() {
    if (animationEnded()) {
        setSelf8(S2::kAirborne, 0);
        setSelf8(S2::kCrouchPosture, 0);
        return returnToNeutral();
    }
    generic::run(&testOpponentState0CE);
    generic::step();
}

void c2GrabBTurn() {
    generic::step();
    if (self8(S2::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S2::kFrameCue, 0);
    // The facing is flipped before the x offset is chosen, so the offset follows the new side:
    // from facing 0 the player becomes facing 1 and moves by -17.
    setSelf8(S2::kFacing, self8(S2::kFacing) ^ 1);
    setSelf16(S2::kY, static_cast<u16>(self16(S2::kY) - 0x27));
    setSelf16(S2::kX, static_cast<u16>(self16(S2::kX) + (self8(S2::kFacing) == 1 ? -0x11 : 0x11)));
}

// Rises until vy turns negative, then clears all motion and falls straight down from rest at
// 0.5625 per call squared.
void c2GrabBRise() {
    airborneStep();
    if (static_cast<s32>(self32(S2::kVelY)) >= 0)
        return generic::step();
    advancePhase();
    setSelf32(S2::kVelX, 0);
    setSelf32(S2::kAccelX, 0);
    setSelf32(S2::kVelY, 0);
    setSelf32(S2::kAccelY, 0xFFFF7000u); // -0.5625
    generic::animationSet1(0x3D);
}

void c2GrabBSlam() {
    airborneStep();
    if (static_cast<s32>(self32(S2::kVelY)) >= 0 || above(0))
        return generic::step();
    advancePhase();
    c2LandOnFloor();
    generic::run(&spawnEffect5Pair);
    // The shake table repeats its three bytes; this slam reads the second set, so half() at 2
    // gives byte 5, while c2GrabAImpact reads bytes 0 to 2.
    c2Shake(generic::tableByte(Slot2Data::kMove1CShake, 6, 3 + half(), "c2Move1CShake"));
    generic::askWithD0(&applyHitWithSpark, 0x62);
    generic::animationSet1(0x3E);
}

void c2GrabBRelease() {
    generic::step();
    if (self8(S2::kFrameCue) == 0)
        return;
    advancePhase();
    write8(selfOpponent() + S2::kKnockedOut, 1);
    gCpu.D0 = kC2GrabB;
    generic::run(&applyThrowImpact);
    setSelf32(S2::kVelX, 0x00028000u); // 2.5
    setSelf32(S2::kAccelX, 0);
    setSelf32(S2::kVelY, generic::fixed(7.0));
    setSelf32(S2::kAccelY, 0xFFFFAC00u); // -0.328125
}

// Waits until the release cue has passed, then hops away with the speeds set by c2GrabBRelease.
// From the floor, 7.0 up with -0.328125 a call brings the player down on the 44th moving call. The
// opponent is no longer placed in this phase.
void c2GrabBAway() {
    if (self8(S2::kFrameCue) != 0)
        return generic::step();
    generic::moveXByFacing(self32(S2::kVelX));
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    setSelf32(S2::kVelY, self32(S2::kVelY) + self32(S2::kAccelY));
    if (above(0))
        return generic::step();
    generic::run(&requestVoice230);
    c2LandOnFloor();
    returnToNeutral();
}

void c2AirAFall() {
    generic::step();
    setSelf8(S2::kFrameCue, 0);
    c2FlightStep();
    if (above(0))
        return;
    advancePhase();
    setSelf8(S2::kByte0CE, 0);
    c2LandOnFloor();
    generic::animationSet1(0x42);
}

// The held phases place the opponent after their step.
template <Routine Phase> void held() {
    Phase();
    c2PlaceHeld();
}

// The grab and air attack constants are twice the row index: 0x0C is row 6, 0x12 row 9, 0x18 row
// 12 and 0x22 row 17. Keep them, and the computer's table, in step when rows move.
constexpr Routine kC2LeapRows[] = {
    &c2LeapStart,        &c2LeapTakeOff,      &c2LeapRise,           &c2LeapFallHuman,
    &c2LeapSkid,         &endMoveToCrouch,    &held<&c2GrabAFlight>, &held<&c2GrabAImpact>,
    &endMoveToCrouch,    &c2AirBFall,         &c2AirBSlide,          &c2AirBRecover,
    &held<&c2GrabBTurn>, &held<&c2GrabBRise>, &held<&c2GrabBSlam>,   &held<&c2GrabBRelease>,
    &c2GrabBAway,        &c2AirAFall,         &endMoveToCrouch,
};
constexpr RoutineTable kC2LeapTable{kC2LeapRows, "slot 2 move 0x1C phases"};
constexpr Routine kC2CpuLeapRows[] = {
    &c2LeapStart,        &c2LeapTakeOff,      &c2LeapRise,           &c2LeapFallCpu,
    &c2LeapSkid,         &endMoveToCrouch,    &held<&c2GrabAFlight>, &held<&c2GrabAImpact>,
    &endMoveToCrouch,    &c2AirBFall,         &c2AirBSlide,          &c2AirBRecover,
    &held<&c2GrabBTurn>, &held<&c2GrabBRise>, &held<&c2GrabBSlam>,   &held<&c2GrabBRelease>,
    &c2GrabBAway,        &c2AirAFall,         &endMoveToCrouch,
};
constexpr RoutineTable kC2CpuLeapTable{kC2CpuLeapRows, "slot 2 computer move 0x1C phases"};

// --- move 0x1E: the gauge-mode activation ---

constexpr u8 kC2ActivationEffect = 0x3F;

void c2ActivationStart() {
    advancePhase();
    generic::run(&startTimer2A0);
    generic::run(&addMatchScoreByStrength);
    if (self8(S2::kAirborne) != 0)
        return generic::animationSet0(0x2F);
    // Taking an effect object may change A6, so the player's address is saved and restored before
    // the result is tested. With no object to be had, the activation goes on without the effect.
    // In the air none is requested.
    const BoardAddress player = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = player;
    if (gCpu.flagResult != 0) {
        const BoardAddress o = gCpu.A4;
        write8(o + ObjectHeader::kActive, read8(o + ObjectHeader::kActive) + 1);
        write8(o + ObjectHeader::kObjectType, kC2ActivationEffect);
        write16(o + EffectField::kOwner, wordFromAddress(player));
        write8(o + ObjectHeader::kPaletteMode, self8(S2::kPaletteMode));
        write8(o + ObjectHeader::kCoordinateFrame, self8(S2::kCoordinateFrame));
    }
    generic::animationSet0(0x2B);
}

void c2ActivationFlash() {
    // Tested before the step, so a frame is acted on in the call after the one that brought it up.
    if (self8(S2::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S2::kExclusiveRun, 0xFF);
        setSelf8(S2::kScriptTimer, 30);
        const bool inAir = self8(S2::kAirborne) != 0;
        gCpu.D0 = inAir ? 1 : 0x0D;
        gCpu.D1 = inAir ? 0x47 : 0x39;
        generic::run(&spawnEffect43);
        generic::run(&clearCommandStepStates);
    }
    generic::step();
}

constexpr Routine kC2ActivationRows[] = {&c2ActivationStart, &c2ActivationFlash, &finishGaugeModeActivation};
constexpr RoutineTable kC2ActivationTable{kC2ActivationRows, "slot 2 move 0x1E phases"};

} // namespace

void c2Dash() {
    dispatchMovePhase(kC2DashTable);
}
void c2CpuDash() {
    dispatchMovePhase(kC2CpuDashTable);
}
void c2AirGaugeMove() {
    dispatchMovePhase(kC2AirGaugeTable);
}
void c2Shot() {
    dispatchMovePhase(kC2ShotTable);
}
void c2RushGrab() {
    dispatchMovePhase(kC2RushTable);
    // Runs after every phase of this move, whereas the leap wraps single phases with held.
    c2PlaceHeld();
}
void c2Button15Move() {
    dispatchMovePhase(kC2Button15Table);
}
void c2LeapingKick() {
    dispatchMovePhase(kC2LeapKickTable);
}
void c2LeapGrab() {
    dispatchMovePhase(kC2LeapTable);
}
void c2CpuLeapGrab() {
    dispatchMovePhase(kC2CpuLeapTable);
}
void c2GaugeModeActivation() {
    dispatchMovePhase(kC2ActivationTable);
}

namespace {

// A move number is twice its row here, so 0x10 is row 8 and 0x1C is row 14, the two rows where the
// computer's table differs.
constexpr Routine kC2MoveRows[] = {
    &c2RisingStrike, &c2GroundShot,   &c2Hop,           &c2AirHop,
    &c2AirShot,      &c2GaugeVolley,  &c2GroundCounter, &c2ChargeLeap,
    &c2Dash,         &c2AirGaugeMove, &c2Shot,          &c2RushGrab,
    &c2Button15Move, &c2LeapingKick,  &c2LeapGrab,      &c2GaugeModeActivation,
};
constexpr RoutineTable kC2MoveTable{kC2MoveRows, "slot 2 moves"};
// 0x20 / 2 requires 16 rows. The check counts the human table alone, so a new move also needs its
// row added to the computer's table by hand.
static_assert(sizeof kC2MoveRows / sizeof kC2MoveRows[0] == kC2MoveEnd / 2);
constexpr Routine kC2CpuMoveRows[] = {
    &c2RisingStrike, &c2GroundShot,   &c2Hop,           &c2AirHop,
    &c2AirShot,      &c2GaugeVolley,  &c2GroundCounter, &c2ChargeLeap,
    &c2CpuDash,      &c2AirGaugeMove, &c2Shot,          &c2RushGrab,
    &c2Button15Move, &c2LeapingKick,  &c2CpuLeapGrab,   &c2GaugeModeActivation,
};
constexpr RoutineTable kC2CpuMoveTable{kC2CpuMoveRows, "slot 2 computer moves"};

} // namespace

void c2MoveDispatcher() {
    dispatchMove(kC2MoveTable);
}
void c2CpuMoveDispatcher() {
    dispatchMove(kC2CpuMoveTable);
}

} // namespace board
