/*
 * Runs slot 4's side of a match on the current player's record: it recognises its commands, starts
 * and steps its normal attacks, throws, counters and poses, and answers whether the computer may
 * use a move. The row entries near the end choose a routine table by stance or button group, and
 * the table picks the routine for the stored phase. A phase routine hands over by advancing that
 * phase, so the next run enters the next row; a second advance skips a row. Phases count in twos,
 * so phase 6 is a table's fourth row. The hit-registered byte ties several parts together: a move
 * clears it at its start, and the air dive and the freeze hook act once it is set.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/attached_objects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_motion.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S4 = Slot4Field;

namespace {

// Both constants are whole state longs for setPlayerState. Moves begun with 0x00100002 never match
// the 0x000E0002 that c4FreezeHook compares against.
constexpr u32 kC4CommandMove = 0x000E0002;
constexpr u32 kC4UncancellableMove = 0x00100002;
constexpr u8 kC4AirStance = 4;

bool c4LevelIs0() {
    return selfLevel() == 0;
}
bool c4LevelNotAbove0() {
    return selfLevel() <= 0;
}
bool c4LevelNegative() {
    return selfLevel() < 0;
}
bool c4LevelNotNegative() {
    return selfLevel() >= 0;
}
// Wipes the eight bytes of progress towards command 13. Both rising strikes do this as they start,
// so steps already entered for the delayed dash do not outlive the strike.
void c4ClearStepState13() {
    setSelf32(S4::kCommandStates + S4::kStep13, 0);
    setSelf32(S4::kCommandStates + S4::kStep13 + 4, 0);
}

// 1: the gauge-mode activation; in the air outside the gauge mode and without turning.
bool c4PairAllowed() {
    // On the ground the gauge mode does not matter here; in the air an active gauge mode refuses
    // the pair. The countdown must be 0 in both cases.
    return self8(S4::kPairCountdown) == 0 && !(airborne() && self8(S4::kGaugeModeActive) != 0);
}
void c4PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // The gauge level is checked only after the ground state has passed.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c4PairCommand() {
    setPlayerState(kC4UncancellableMove);
    setSelf8(S4::kSpecialMoveNumber, kC4GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
void c4GaugeProjectileCommand() {
    startCommandMove(kC4UncancellableMove, kC4GaugeProjectile, true);
    run(&chooseStrengthByLevel);
}
void c4GaugeRisingCommand() {
    c4ClearStepState13();
    startCommandMove(kC4UncancellableMove, kC4GaugeRisingStrike, true);
    run(&chooseStrengthByLevel7000);
}
void c4DelayedDashCommand() {
    startCommandMove(kC4UncancellableMove, kC4DelayedDash, true);
    run(&chooseStrengthByLevel7000);
}
void c4SteppingCommand() {
    startCommandMove(kC4CommandMove, kC4SteppingStrike, true);
    run(&readStrengthGroup0700);
}
// 6: the spinning leap, on the ground or from a jump (which keeps its facing).
void c4SpinAdmission() {
    run(airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void c4SpinCommand() {
    const bool inAir = airborne();
    setPlayerState(kC4CommandMove);
    setSelf8(S4::kSpecialMoveNumber, kC4SpinningLeap);
    // The stance records how the leap began: 4 from a jump, 0 from the ground. The computer's two
    // ways into this move store the same values.
    setSelf8(S4::kStance, inAir ? kC4AirStance : 0);
    if (!inAir)
        faceOpponent();
    setSelf8(S4::kCounterHittable, 1);
    run(&readStrengthGroup7000);
}
// 7: the rising strike; at a negative level only while armed.
void c4RisingAdmission() {
    run(c4LevelNegative() ? &checkState0204IfArmed : &checkState0204Entry);
}
void c4RisingCommand() {
    c4ClearStepState13();
    startCommandMove(kC4CommandMove, kC4RisingStrike, true);
    run(&readStrengthGroup7000);
}
// 8: the projectile: one at a time, two in the gauge mode.
bool c4ProjectileAllowed() {
    const u8 alive = self8(S4::kProjectileCount);
    // With one projectile alive a second needs the gauge mode, and with two alive both cases
    // refuse. A negative level refuses even with none alive.
    return c4LevelNotNegative() && (alive == 0 || (self8(S4::kGaugeModeActive) != 0 && alive < 2));
}
void c4ProjectileCommand() {
    startCommandMove(kC4CommandMove, kC4Projectile, true);
    run(&readStrengthGroup0700);
}
void c4DashCommand() {
    // A hit left over from an earlier move would make c4FreezeHook restart the dash's animation,
    // so the byte is cleared before the move begins.
    setSelf8(S4::kHitRegistered, 0);
    startCommandMove(kC4CommandMove, kC4TwoStageDash, true);
    run(&readStrengthGroup7000);
}
void c4KickSeriesCommand() {
    startCommandMove(kC4CommandMove, kC4KickSeries, true);
    run(&readStrengthGroup7000);
}
bool c4Button15Allowed() {
    return self8(S4::kGaugeModeActive) != 0 || self8(S4::kSetupPermission) != 0;
}
void c4Button15Command() {
    startCommandMove(kC4CommandMove, kC4Button15, true);
}

// Each row holds the input test, its step state's offset, an optional condition, the admission
// test and the start routine; a null condition asks for nothing extra. The conditions give each
// level its own set: at a negative level 21 and 20 open while 35, 11, 50 and 43 close, and 13
// needs level 0 or below.
constexpr CommandCandidate kC4Candidates[] = {
    {&testPairWithGauge, 0, &c4PairAllowed, &c4PairAdmission, &c4PairCommand},
    {&checkCommand35, S4::kStep35, &c4LevelIs0, &checkGaugeLevelMove, &c4GaugeProjectileCommand},
    {&checkCommand11, S4::kStep11, &c4LevelIs0, &checkGaugeLevelMove, &c4GaugeRisingCommand},
    {&checkCommand13, S4::kStep13, &c4LevelNotAbove0, &checkGaugeLevelMove, &c4DelayedDashCommand},
    {&checkCommand21, S4::kStep21, &c4LevelNegative, &checkState0204Entry, &c4SteppingCommand},
    {&checkCommand20, S4::kStep20, &c4LevelNegative, &c4SpinAdmission, &c4SpinCommand},
    {&checkCommand18, S4::kStep18, nullptr, &c4RisingAdmission, &c4RisingCommand},
    {&checkCommand50, S4::kStep50, &c4ProjectileAllowed, &checkState0204Entry, &c4ProjectileCommand},
    {&checkCommand43, S4::kStep43, &c4LevelNotNegative, &checkState0204Entry, &c4DashCommand},
    {&checkCommand00, S4::kStep00, nullptr, &checkState0204Entry, &c4KickSeriesCommand},
    {&testButton15, 0, &c4Button15Allowed, &checkState0204Entry, &c4Button15Command},
    // The counter without the guard the core's own counter asks for.
    {&testPunchKickSameStrength, S4::kStepPunchKick, nullptr, &checkGaugeMove, &c4CounterStartAir},
};

// --- normal attacks ---

bool c4GroupB() {
    // Nonzero means the kicks: it picks the crouching kick table and moves the standing frames up
    // by 6 and the air frames by 3.
    return self8(S4::kButtonGroup) != 0;
}

// The phase advances here, before the caller chooses a frame, so a start routine that adds nothing
// more continues in its table's second row.
void c4StartNormal() {
    advancePhase();
    faceOpponent();
    setSelf8(S4::kCounterHittable, 1);
    run(&endHold);
}

// Strength is 0, 2 or 4, which leaves the odd frame numbers free for the far versions. A medium
// kick gives 2 + 6 = 8 and reads reach entry 4, which is 0x30: at distance 0x30 it stays the near
// frame 8, at 0x31 it becomes the far frame 9.
void c4StandingStart() {
    c4StartNormal();
    gainGauge(strength() / 2);
    const u32 frame = strength() + (c4GroupB() ? 6u : 0u);
    bool far;
    // For a human at level 1 the distance is ignored: holding the direction of bit 0 gives the
    // near version, anything else the far one.
    if (!selfIsCpu() && selfLevel() == 1)
        far = (self8(S4::kStartDirection) & 1) == 0;
    else
        far = self16(S4::kOpponentBoxDistance) >
              tableWord(Slot4Data::kStandingReach, 6, frame / 2, "c4StandingReach");
    attackFrame(frame + (far ? 1u : 0u));
}

void c4CrouchPunchStart() {
    c4StartNormal();
    gainGauge(strength() / 2);
    attackFrame(0x0C + strength() / 2u);
}

// Splits three ways by the number of phase advances. A light kick, or any strength without
// direction bit 1, goes on to plain recovery with frames 0x0F to 0x11; the medium kick advances
// once more, to the hop; the heavy kick twice more, straight into flight.
void c4CrouchKickStart() {
    c4StartNormal();
    if (strength() == 0 || (self8(S4::kStartDirection) & 2) == 0) {
        gainGauge(strength() / 2);
        return attackFrame(0x0F + strength() / 2u);
    }
    advancePhase();
    setSelf8(S4::kCrouchPosture, 0);
    if (strength() == 2) {
        gainGauge(1);
        return attackFrame(0x1E);
    }
    advancePhase();
    setSelf8(S4::kAirborne, 1);
    gainGauge(2);
    setSelf32(S4::kVelX, byFacing(fixed(1.5)));
    setSelf32(S4::kAccelX, 0);
    // The rise of 7.5 loses 0.3125 a step, so it is used up after 24 steps; until the speed turns
    // negative c4AtFloor cannot report a landing.
    setSelf32(S4::kVelY, fixed(7.5));
    setSelf32(S4::kAccelY, fixed(-0.3125));
    setSelf16(S4::kY, static_cast<u16>(self16(S4::kY) + 16));
    attackFrame(0x1F);
}

// The medium kick's hop: away from the facing once its cue reaches 0.
void c4CrouchKickHop() {
    setSelf8(S4::kCrouchPosture, 0);
    step();
    // The cue is read as signed, after the step, so it belongs to the frame now showing. 0x80 is
    // negative and keeps the kick grounded, 1 marks the player airborne without moving yet, and 0
    // launches the hop.
    const s8 cue = static_cast<s8>(self8(S4::kFrameCue));
    if (cue < 0)
        return;
    setSelf8(S4::kAirborne, 1);
    if (cue > 0)
        return;
    advancePhase();
    setSelf32(S4::kVelX, 0u - byFacing(fixed(1.5)));
    setSelf32(S4::kAccelX, 0);
    setSelf32(S4::kVelY, fixed(7.5));
    setSelf32(S4::kAccelY, fixed(-0.40625));
}

} // namespace

// After a movement step: falling and not above the floor.
bool c4AtFloor() {
    // The speed test keeps a rising player from landing at take-off, when Y may still be at the
    // floor.
    return static_cast<s32>(self32(S4::kVelY)) < 0 && self16(S4::kY) <= self16(S4::kFloorY);
}
void c4LandHere() {
    // A falling step can carry Y past the floor, so it is put back exactly on it.
    setSelf16(S4::kY, self16(S4::kFloorY));
    setSelf16(S4::kPosY, 0);
}

namespace {

// Flies both the medium and the heavy kick. Movement comes before the floor test, so the landing
// is handled in the same run that reaches the floor, and the animation steps only while still in
// the air.
void c4CrouchKickFlight() {
    setSelf8(S4::kCrouchPosture, 0);
    run(&moveXYWithFlags);
    if (!c4AtFloor())
        return step();
    advancePhase();
    c4LandHere();
    setSelf8(S4::kAirborne, 0);
    // Only the heavy kick turns round as it lands; the medium one keeps its facing.
    if (strength() == 4)
        setSelf8(S4::kFacing, self8(S4::kFacing) ^ 1);
    run(&requestVoice230);
    attackFrame(0x22);
}

// Fills the row for sub-phase 2, in which neither the position nor the animation is advanced.
void c4AirDiveIdle() {}

constexpr Routine kC4StandingRows[] = {&c4StandingStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC4StandingTable{kC4StandingRows, "slot 4 standing normal phases"};
constexpr Routine kC4CrouchPunchRows[] = {&c4CrouchPunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC4CrouchPunchTable{kC4CrouchPunchRows, "slot 4 crouching punch phases"};
// By phase: 0 start, 2 recovery, 4 the medium kick's hop, 6 flight, 8 the end. c4CrouchKickStart
// relies on this order when it skips ahead.
constexpr Routine kC4CrouchKickRows[] = {&c4CrouchKickStart, &normalAttackRecoveryEntry, &c4CrouchKickHop,
                                         &c4CrouchKickFlight, &endMoveToCrouchFlagged};
constexpr RoutineTable kC4CrouchKickTable{kC4CrouchKickRows, "slot 4 crouching kick phases"};
constexpr Routine kC4AirDiveRows[] = {&c4AirDive, &c4AirDiveIdle};
constexpr RoutineTable kC4AirDiveTable{kC4AirDiveRows, "slot 4 air dive phases"};

// --- throws ---

void c4ThrowTurn() {
    // A human's held direction decides whether the throw turns round. The computer instead faces
    // the farther side of the screen: with the shown X at 0x200 the centre is 0x2C0, so a player
    // at 0x250 gets facing 1, which is right.
    if (!selfIsCpu()) {
        if ((self8(S4::kDirectionInput + 1) & 1) != 0)
            setSelf8(S4::kFacing, self8(S4::kFacing) ^ 1);
        return;
    }
    run(&getObjectFrameBlock);
    const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
    setSelf8(S4::kFacing, self16(S4::kX) < centre ? 1 : 0);
}

// Waits for the opening animation to end before testing the grab. A failed grab advances twice,
// passing over the impact row, so the miss animation plays out without touching the opponent.
void c4GroundThrowTest() {
    if (!animationEnded())
        return step();
    advancePhase();
    if (!askWithD0(&testThrowAllowed, 0x91)) {
        advancePhase();
        return animationSet1(1);
    }
    c4ThrowTurn();
    animationSet1(3);
}

// The cue is tested before the step, so the impact comes one run after the cue's frame was loaded.
// Advancing the phase with it makes the impact happen once, however long that frame lasts.
void c4ThrowImpactOnCue(u8 attack) {
    if (self8(S4::kFrameCue) != 0) {
        advancePhase();
        gCpu.D0 = attack;
        run(&applyThrowImpact);
    }
    step();
}
void c4GroundThrowImpact() {
    c4ThrowImpactOnCue(0x91);
}

constexpr Routine kC4GroundThrowRows[] = {&advanceAddGaugeStartAnimation0, &c4GroundThrowTest,
                                          &c4GroundThrowImpact, &finishMoveToNeutral};
constexpr RoutineTable kC4GroundThrowTable{kC4GroundThrowRows, "slot 4 ground throw phases"};

} // namespace

// Ends an air throw's fall in one of two ways, by a setting: hand the landing over to state 0604,
// or put the player on the floor here and return to neutral.
void c4ThrowLanding() {
    if (ask(&testSetting4Bit1))
        return run(&enterPlayerState0604);
    setSelf8(S4::kAirborne, 0);
    c4LandHere();
    run(&requestVoice230);
    returnToNeutral();
}

namespace {

void c4AirThrowStart() {
    advancePhase();
    gainGauge(1);
    // A successful grab does not move the player in this run; the timer of 12 holds the pair in
    // the countdown row before the carry begins.
    if (askWithD0(&testAttackReach, 0x92)) {
        c4ThrowTurn();
        setSelf8(S4::kScriptTimer, 12);
        return animationSet1(4);
    }
    run(&moveXYWithFlags);
    if (c4AtFloor())
        return c4ThrowLanding();
    // Phase 6 is the fourth row, c4AirThrowMiss, so the countdown and the carry are passed over.
    setPhase(6);
    animationSet1(2);
}

// Reaching the floor first jumps to phase 8, the slam with attack 0x93. Otherwise the cue applies
// attack 0x92 and advances to phase 6, so c4AirThrowMiss also carries the fall after a completed
// throw.
void c4AirThrowCarry() {
    run(&moveXYWithFlags);
    if (c4AtFloor()) {
        setPhase(8);
        run(&requestVoice230);
        c4LandHere();
        setSelf8(S4::kAirborne, 0);
        return animationSet1(5);
    }
    c4ThrowImpactOnCue(0x92);
}

void c4AirThrowMiss() {
    run(&moveXYWithFlags);
    if (c4AtFloor())
        return c4ThrowLanding();
    step();
}

void c4AirThrowSlam() {
    advancePhase();
    gCpu.D0 = 0x93;
    run(&applyThrowImpact);
    step();
}

constexpr Routine kC4AirThrowRows[] = {&c4AirThrowStart, &countDownToNextPhase, &c4AirThrowCarry,
                                       &c4AirThrowMiss,  &c4AirThrowSlam,       &finishMoveToNeutral};
constexpr RoutineTable kC4AirThrowTable{kC4AirThrowRows, "slot 4 air throw phases"};

// --- presentation poses ---

constexpr u16 kC4FullVitality = 0x90;

// Full vitality has a pose of its own, 0x23, which the table cannot give because its entries run
// from 1 to 3. Choices count in twos: 4 gives index 1, entry 2 and animation 0x25. Without a
// choice the low four bits of the frame counter pick the entry.
void c4PoseChoose() {
    advancePosePhase();
    setSelf8(S4::kScriptTimer, 60);
    if (self16(S4::kVitality) == kC4FullVitality)
        return animationSet0(0x23);
    const u8 chosen = self8(S4::kPoseChoice);
    const u32 index =
        chosen != 0 ? chosen / 2u - 1u : read8(workRamGlobal(WorkRamGlobals::kLoopFrameCounter)) & 15u;
    animationSet0(0x23u + tableByte(Slot4Data::kPoseChoice, 16, index, "c4PoseChoice"));
}

constexpr Routine kC4Pose08Rows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c4PoseChoose,
                                     &tickTimer3BAndAnimate};
constexpr RoutineTable kC4Pose08Table{kC4Pose08Rows, "slot 4 win pose phases"};

constexpr u8 kC4RivalSlot = 10;
constexpr u8 kC4EntranceEffect = 0x19;
constexpr u8 kC4EntrancePalette = 0x40;
constexpr u16 kC4RoundFighting = 4;

// Holds only for a human facing the slot 10 character, with the series mode 0, the own byte
// negative and at least one of the opponent's two marks set.
bool c4SpecialEntrance() {
    const BoardAddress rival = selfOpponent();
    return read8(workRamGlobal(WorkRamGlobals::kSeriesMode)) == 0 &&
           static_cast<s8>(self8(S4::kByte159)) < 0 && !selfIsCpu() &&
           (read8(rival + S4::kLargeKnockOut) != 0 || read8(rival + S4::kByte15D) != 0) &&
           read8(rival + S4::kCharacterSlot) == kC4RivalSlot;
}

void c4EntranceStart() {
    advancePhase();
    if (c4SpecialEntrance()) {
        const BoardAddress player = gCpu.A6;
        // If no effect object can be taken, the entrance still plays, only without the effect.
        if (ask(&takeEffectObject)) {
            const BoardAddress effect = gCpu.A4;
            write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
            write8(effect + EffectField::kObjectType, kC4EntranceEffect);
            write8(effect + EffectField::kObjectSubtype, 2);
            write16(effect + EffectField::kOwner, wordFromAddress(player));
        }
        setSelf8(S4::kPaletteEffect, kC4EntrancePalette);
        setSelf8(S4::kByte124, 0);
        return animationSet0(0x31);
    }
    // The ordinary entrance advances a second time and so skips the wait for the round. If its
    // animation has already ended, it goes to the neutral state at once.
    advancePhase();
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    animationSet0(0);
}

// Does not step the animation, so the special entrance holds its frame until the round state
// reaches 4.
void c4EntranceWait() {
    if (read16(workRamGlobal(WorkRamGlobals::kRoundState)) == kC4RoundFighting)
        advancePhase();
}

constexpr Routine kC4Pose0ERows[] = {&c4EntranceStart, &c4EntranceWait, &animateThenPlainNeutral};
constexpr RoutineTable kC4Pose0ETable{kC4Pose0ERows, "slot 4 entrance phases"};

// --- computer move tests ---

void c4CpuTestKickSeries() {
    // Move 0's computer hit counts are laid out by button group, so the start direction is copied
    // there to act as the index. The answer is yes at every level.
    setSelf8(S4::kButtonGroup, self8(S4::kStartDirection));
    answerTest(true);
}
void c4CpuTestGroundSpin() {
    const bool yes = c4LevelNegative();
    // The stance is changed only on a yes, so a refused test leaves the player's stance as it was.
    if (yes)
        setSelf8(S4::kStance, 0);
    answerTest(yes);
}
void c4CpuTestRising() {
    // At a negative level the exact state long is required, phase included.
    answerTest(c4LevelNotNegative() || self32(S4::kRoutine) == 0x00040202);
}
void c4CpuTestDelayedDash() {
    answerTest(c4LevelNotAbove0() && self16(S4::kGauge) >= 48);
}

// One row per move number in twos, from 0 to 0x12: move 0x0A, for example, uses row 5,
// c4CpuTestRising. The counters and the gauge-mode activation lie beyond the table.
constexpr Routine kC4CpuTestRows[] = {
    &c4CpuTestKickSeries,           &testLevelNotNegative, &c4CpuTestGroundSpin,  &c4CpuTestGroundSpin,
    &cpuTestLevelNotNegativeNoShot, &c4CpuTestRising,      &c4CpuTestDelayedDash, &cpuTestLevel0Gauge48,
    &cpuTestLevel0Gauge48,          &cpuTestStockFlag,
};
constexpr RoutineTable kC4CpuTestTable{kC4CpuTestRows, "slot 4 computer move tests"};

// --- counters ---

void c4StartCounter(u8 move, u8 strengthValue, u32 animation) {
    setPlayerState(kC4CommandMove);
    setSelf8(S4::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S4::kCrouchPosture, 0);
    setSelf8(S4::kCounterHittable, 1);
    setSelf8(S4::kStrength, strengthValue);
    // The player's own hit stop ends now while the opponent is held for 0x14, which lets the
    // counter move first. The invulnerability of 0x18 is 4 longer than that hold.
    setSelf8(S4::kHitStopTimer, 0);
    write8(selfOpponent() + S4::kHitStopTimer, 0x14);
    setSelf8(S4::kInvulnerableTimer, 0x18);
    run(&spawnEffect5ForCharacter);
    animationSet1(animation);
}

} // namespace

void c4CommandInput() {
    runCommandChain(kC4Candidates);
}

void c4NormalAttack() {
    switch (self8(S4::kStance)) {
    case 0:
        setSelf8(S4::kCrouchPosture, 0);
        return dispatchMovePhase(kC4StandingTable);
    case 2:
        // Written again on every run, which is why the hop and flight rows of the crouching kick
        // clear it each time.
        setSelf8(S4::kCrouchPosture, 1);
        return dispatchMovePhase(c4GroupB() ? kC4CrouchKickTable : kC4CrouchPunchTable);
    default:
        // The air dive is indexed by its own sub-phase byte, not by the move's phase.
        return kC4AirDiveTable.jump(self8(S4::kDiveSubPhase));
    }
}

void c4AirDive() {
    // Until a hit is registered the dive just falls, and reaching the floor hands it to state
    // 0604.
    if (self8(S4::kHitRegistered) == 0) {
        run(&moveXYWithFlags);
        if (c4AtFloor())
            return run(&enterPlayerState0604);
        return step();
    }
    // The dive connected: it bounces off into the core's jump, away from the nearer screen side.
    setPlayerState(0x02060002);
    setSelf8(S4::kCounterHittable, 0);
    gCpu.D0 = 0x10;
    run(&requestMoveSound);
    setSelf32(S4::kVelY, fixed(6.0));
    setSelf32(S4::kAccelY, fixed(-0.28125));
    const u8 direction = self8(S4::kStartDirection);
    // The held direction is relative to the facing: bit 1 adds 1.5 towards it and bit 0 adds 1.5
    // away from it. The negation turns this into a screen direction, since facing 1 is right.
    u32 term = (direction & 2) != 0 ? fixed(-1.5) : (direction & 1) != 0 ? fixed(1.5) : 0;
    if (self8(S4::kFacing) != 0)
        term = 0u - term;
    run(&getObjectFrameBlock);
    // The offset from the shown scroll position, signed so that a player left of it counts as near
    // the left side. Between 0x60 and 0x120, a band centred on 0xC0, the bounce keeps the dive's
    // direction, or follows the facing if there was no sideways speed.
    const s16 d = static_cast<s16>(self16(S4::kX) - read16(gCpu.A3 + ScrollLayerField::kShownX));
    // Read before the bounce overwrites it below.
    const s32 velocity = static_cast<s32>(self32(S4::kVelX));
    bool right;
    if (d < 0x60)
        right = true;
    else if (d > 0x120)
        right = false;
    else if (velocity != 0)
        right = velocity > 0;
    else
        right = self8(S4::kFacing) == 1;
    // At offset 0x50, facing right with bit 1 held, the speed is 4.0 + 1.5 = 5.5. The acceleration
    // always opposes the side chosen, not the sign of the sum.
    setSelf32(S4::kVelX, (right ? fixed(4.0) : fixed(-4.0)) + term);
    setSelf32(S4::kAccelX, right ? fixed(-0.01953125) : fixed(0.01953125));
    const u8 sign = static_cast<s32>(self32(S4::kVelX)) < 0 ? 1 : 0;
    // Gives 1 when the bounce travels the way the player faces and 0xFF when it travels backwards.
    setSelf8(S4::kAnimationOffset, ((self8(S4::kFacing) ^ sign) & 1) != 0 ? 1 : 0xFF);
}

void c4AirAttackStart() {
    setSelf8(S4::kStance, kC4AirStance);
    // The request bit counts only at a negative level, where the leap is open. The move's first
    // phase runs at once, in this same call.
    if (selfIsCpu() && c4LevelNegative() && (self8(S4::kCpuRequestBits) & 8) != 0) {
        setPlayerState(kC4CommandMove);
        setSelf8(S4::kSpecialMoveNumber, kC4SpinningLeap);
        setSelf8(S4::kCounterHittable, 1);
        return c4MoveDispatcher();
    }
    setPhase(6);
    setSelf8(S4::kCounterHittable, 1);
    run(&readButtonStrength);
    const bool moved = self8(S4::kMoveDirection) != 0;
    // Only the medium kick with exactly direction 4 in the low four bits becomes the dive. Its
    // sub-phase and hit byte must start at 0, or c4AirDive would not run or would bounce off at
    // once.
    if (c4GroupB() && strength() == 2 && (self8(S4::kStartDirection) & 0x0F) == 4) {
        setPlayerState(0x000A0002);
        gainGauge(1);
        setSelf8(S4::kDiveSubPhase, 0);
        setSelf8(S4::kHitRegistered, 0);
        return attackFrame(moved ? 0x21 : 0x20);
    }
    gainGauge(strength() / 2);
    // A straight light punch is 0x12, and a heavy kick from a moving jump is 0x18 + 3 + 2 = 0x1D,
    // the highest of this range.
    attackFrame((moved ? 0x18u : 0x12u) + (c4GroupB() ? 3u : 0u) + strength() / 2u);
}

void c4Throw() {
    if (self8(S4::kStance) == kC4AirStance)
        dispatchMovePhase(kC4AirThrowTable);
    else
        dispatchMovePhase(kC4GroundThrowTable);
    // Runs after the phase routine, so the opponent is placed by the facing and frame that the
    // phase has just set.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void c4Pose08() {
    kC4Pose08Table.jump(self8(S4::kAction));
}

void c4Pose0E() {
    dispatchMovePhase(kC4Pose0ETable);
}

// At level 0 this starts move 0x14 with strength 2; any other level gets the ground counter with
// strength 4.
void c4CounterStartAir() {
    if (self8(S4::kGaugeLevel) != 0)
        return c4CounterStartGround();
    c4StartCounter(kC4CounterAir, 2, 7);
}

void c4CounterStartGround() {
    c4StartCounter(kC4CounterGround, 4, 6);
}

void c4SetupHook() {
    const BoardAddress player = gCpu.A6;
    for (const u32 link : {S4::kSecondObject, S4::kFreezeObject}) {
        // Running out of objects ends the setup early, and the links not yet reached are not
        // written. The second object is taken first, so it is the one obtained if only one is
        // left.
        if (!ask(&takeAttachedObject))
            return;
        const BoardAddress object = gCpu.A4;
        write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
        write8(object + AttachedField::kObjectType, 4);
        write8(object + AttachedField::kObjectSubtype, link == S4::kFreezeObject ? 1 : 0);
        write16(object + AttachedField::kOwner, wordFromAddress(player));
        write8(object + AttachedPart::kOwnerSlot, self8(S4::kCharacterSlot));
        setSelf16(link, wordFromAddress(object));
    }
}

void c4CpuMoveTest() {
    dispatchMove(kC4CpuTestTable);
}

void c4FreezeHook() {
    const u32 state = self32(S4::kRoutine) & 0x00FFFF0Fu; // without the phase and the routine's high bits
    const s8 hit = static_cast<s8>(self8(S4::kHitRegistered));
    if (selfLevel() < 0 || state != kC4CommandMove || self8(S4::kSpecialMoveNumber) != kC4TwoStageDash ||
        self8(S4::kGaugeModeActive) != 0 || hit == 0)
        return;
    // Cleared so that one registered hit restarts the animation once.
    setSelf8(S4::kHitRegistered, 0);
    // The sign of the hit byte chooses the restart: positive plays 0x2F, negative 0x2A, 0x2C or
    // 0x2E by strength.
    animationSet1(hit > 0 ? 0x2Fu : 0x2Au + strength());
}

void c4ClearCommandStepStates() {
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    for (u32 offset = 0x00; offset < 0x10; offset += 4)
        setSelf32(S4::kCommandStates + offset, 0);
    // The gap from 0x10 to 0x17 is the step state of command 21, so progress towards the stepping
    // strike survives this clear.
    for (u32 offset = 0x18; offset < 0x48; offset += 4)
        setSelf32(S4::kCommandStates + offset, 0);
    for (u32 offset = 0; offset < 0x10; offset += 4)
        setSelf32(S4::kCommandStatesB + offset, 0);
}

} // namespace board
