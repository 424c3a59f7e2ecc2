/*
 * Turns slot 6's inputs into moves and runs its normal attacks, throws, poses, counter starts,
 * set-up hook and computer move tests. The routines act on the player in A6 and pass answers and
 * objects through the shared registers, so a register must be loaded right before the call that
 * reads it. Command input picks a candidate, which writes the state, the move number and usually
 * the strength; the move's phases then run through the dispatcher. Attacks and throws are phase
 * tables called again while the move lasts, and each phase decides when the next one starts. Phase
 * numbers go up in twos, so setPhase(6) means the fourth row.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot06_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board {

using namespace generic;
using S6 = Slot6Field;
using D6 = Slot6Data;

namespace generic {

// Clearing the cue first makes one cue bring out one prop, even if the pool has no object to give;
// a failed prop is not tried again on the next call. The answer tells the caller whether an object
// was taken.
bool c6SpawnProp(u8 subtype) {
    setSelf8(S6::kFrameCue, 0);
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress effect = gCpu.A4;
    write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
    write8(effect + EffectField::kObjectType, kC6PropType);
    write8(effect + EffectField::kObjectSubtype, subtype);
    write16(effect + EffectField::kOwner, wordFromAddress(player));
    return true;
}

} // namespace generic

namespace {

// State long for the ordinary commands and both counters. The activation, the gauge grab and the
// frozen rush take the other one below.
constexpr u32 kC6CommandMove = 0x000E0002;
constexpr u32 kC6UncancellableMove = 0x00100002;

// An unsigned comparison that includes the limit: a gauge of exactly 48 passes a test for 48.
bool c6GaugeAtLeast(u16 amount) {
    return self16(S6::kGauge) >= amount;
}
// Zero in the button group means punch, anything else kick. The ground throw picks its attack
// record by it as well.
bool c6Kick() {
    return self8(S6::kButtonGroup) != 0;
}
// The state long, the move and, when asked, the facing towards the opponent and +0xA9 = 1; the
// rest stays.
void c6Start(u32 state, u8 move, bool face, bool attacking) {
    // Strength is left alone here, so starters that need one set it after this call.
    setPlayerState(state);
    setSelf8(S6::kSpecialMoveNumber, move);
    if (face)
        faceOpponent();
    if (attacking)
        setSelf8(S6::kCounterHittable, 1);
}

// --- command input ---

// 1: the gauge-mode activation; in the air outside the gauge mode and without turning.
bool c6PairAllowed() {
    // In the gauge mode the pair is refused in the air but still allowed on the ground. A running
    // countdown refuses it in both places.
    return self8(S6::kPairCountdown) == 0 && !(airborne() && self8(S6::kGaugeModeActive) != 0);
}
// The last test run leaves the answer the chain reads. In the air that is the state test alone; on
// the ground a failed state test already stands as the refusal, and the gauge test runs only after
// a pass.
void c6PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c6PairStart() {
    c6Start(kC6UncancellableMove, kC6GaugeModeActivation, !airborne(), false);
    run(&chooseGaugeModeStrength);
}
// 2: the gauge version of the flying grab.
bool c6GaugeGrabAllowed() {
    // Level 0 alone, while the frozen rush accepts level 0 too. With both commands complete at
    // level 0, the grab wins because it is tried first.
    return selfLevel() == 0 && c6GaugeAtLeast(48);
}
void c6GaugeGrabCommand() {
    c6Start(kC6UncancellableMove, kC6GaugeFlyingGrab, true, false);
    run(&chooseStrengthByLevel);
}
// 3: the frozen rush.
bool c6RushAllowed() {
    return selfLevel() != 1 && c6GaugeAtLeast(48);
}
void c6RushCommand() {
    c6Start(kC6UncancellableMove, kC6FrozenRush, true, true);
    run(&chooseStrengthByLevel);
}
// The candidate table holds plain routine pointers, so the move, facing, attack flag and strength
// reader are fixed as template arguments, giving one routine per command.
template <u8 Move, bool Face, bool Attacking, Routine Strength> void c6OrdinaryCommand() {
    c6Start(kC6CommandMove, Move, Face, Attacking);
    run(Strength);
}
// 9: the dive rush, from the air.
bool c6DiveRushAllowed() {
    return self8(S6::kDiveRushBlock) == 0;
}
// The strength is fixed at 2, whichever button was pressed, and the player is not turned.
void c6DiveRushCommand() {
    c6Start(kC6CommandMove, kC6DiveRush, false, true);
    setSelf8(S6::kStrength, 2);
}
void c6ShortMoveCommand() {
    c6Start(kC6CommandMove, kC6ShortMove, true, true);
}
// 12: the button move, in the gauge mode or with the set-up's stock.
bool c6ButtonAllowed() {
    return self8(S6::kGaugeModeActive) != 0 || self8(S6::kSetupPermission) != 0;
}
void c6ButtonCommand() {
    c6Start(kC6CommandMove, kC6ButtonMove, true, true);
}

// Kept as a chain of its own because candidate 2 follows it and decides where the next chain
// begins.
constexpr CommandCandidate kC6PairCandidate[] = {
    {&testPairWithGauge, 0, &c6PairAllowed, &c6PairAdmission, &c6PairStart},
};
// Candidates 3 to 12; candidate 2 stands between the pair and these.
constexpr CommandCandidate kC6Candidates[] = {
    {&checkCommand35, S6::kStep35, &c6RushAllowed, &checkGaugeLevelMove, &c6RushCommand},
    {&checkCommand25, S6::kStep25, nullptr, &checkState0204Entry,
     &c6OrdinaryCommand<kC6FlyingGrab, true, false, &readStrengthGroup0700>},
    {&checkCommand24, S6::kStep24, nullptr, &checkState0204Entry,
     &c6OrdinaryCommand<kC6DashCombination, true, true, &readStrengthGroup7000>},
    {&checkCommand61, S6::kStep61, nullptr, &checkState0204Entry,
     &c6OrdinaryCommand<kC6Slide, true, true, &readStrengthGroup0700>},
    {&checkCommand54, S6::kStep54, nullptr, &checkState0204Entry,
     &c6OrdinaryCommand<kC6Stance, true, false, &readStrengthGroup7000>},
    {&checkCommand52, S6::kStep52, nullptr, &checkState0204IfArmed,
     &c6OrdinaryCommand<kC6ArmedRush, false, true, &readStrengthGroup7000>},
    {&checkCommand52, S6::kStep52B, &c6DiveRushAllowed, &isReadyInState0202, &c6DiveRushCommand},
    {&checkCommand58, S6::kStep58, nullptr, &checkState0204Entry, &c6ShortMoveCommand},
    // The counter without the conditions the core's own counter asks for.
    {&testPunchKickSameStrength, S6::kStepPunchKick, nullptr, &checkGaugeMove, &c6CounterStartAir},
    {&testButton15, 0, &c6ButtonAllowed, &checkState0204Entry, &c6ButtonCommand},
};

// Candidate 2: complete at a level other than 0 it sends the chain past candidate 3.
void c6CandidatesFromTwo() {
    // Outcomes: command incomplete, all of kC6Candidates are tried; complete at a level other than
    // 0, the frozen rush is skipped; complete at level 0 with 48 gauge and the level check passed,
    // the gauge grab starts. At level 0 with a gauge of 40 the grab is refused and the full list
    // is tried.
    const std::span<const CommandCandidate> fromThree(kC6Candidates);
    // checkCommand22 finds its step state through A4, so this must come before the ask.
    gCpu.A4 = gCpu.A6 + S6::kCommandStates + S6::kStep22;
    if (!ask(&checkCommand22))
        return static_cast<void>(runCommandChain(fromThree));
    if (selfLevel() != 0)
        return static_cast<void>(runCommandChain(fromThree.subspan(1)));
    if (c6GaugeGrabAllowed() && ask(&checkGaugeLevelMove))
        return c6GaugeGrabCommand();
    runCommandChain(fromThree);
}

// --- normal attacks ---

void c6StartNormal(u32 gauge, u32 frame) {
    // The phase moves on first, so this start runs once and the next call reaches the second row.
    advancePhase();
    faceOpponent();
    setSelf8(S6::kCounterHittable, 1);
    run(&endHold);
    gainGauge(static_cast<s32>(gauge));
    attackFrame(frame);
}

// The far variant: by the reach of the strength, or for a human at level 1 by the start direction.
bool c6Far(u32 reachTable, const char* name) {
    // A human at level 1 chooses by the direction held at the start: bit 0 clear gives the far
    // variant. Everyone else, the computer at level 1 included, goes by distance. A strength 2
    // punch has reach 40, so 40 is still near and 41 is far.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S6::kStartDirection) & 1) == 0;
    return self16(S6::kOpponentBoxDistance) > tableWord(reachTable, 3, strength() / 2u, name);
}

void c6PunchStart() {
    // Near and far sit side by side, two frames to a strength: strength 2 gives frame 2 near and 3
    // far, and gains 1 gauge.
    c6StartNormal(strength() / 2u, strength() + (c6Far(D6::kPunchReach, "c6PunchReach") ? 1u : 0u));
}
void c6KickStart() {
    c6StartNormal(strength() / 2u, 6u + strength() + (c6Far(D6::kKickReach, "c6KickReach") ? 1u : 0u));
}
void c6HeavyKickStart() {
    c6StartNormal(2, 0x0A);
}
// The phase advances together with the step forward, so the 16 pixels are added once even if the
// cue is still up on the next call.
void c6HeavyKickStep() {
    if (c6CueSet()) {
        advancePhase();
        movePixelsByFacing(16);
    }
    step();
}
void c6CrouchPunchStart() {
    // No near and far pair here, so the frames run one per strength: 0, 2 and 4 give 0x0C, 0x0D
    // and 0x0E.
    c6StartNormal(strength() / 2u, 0x0Cu + strength() / 2u);
}
void c6CrouchKickStart() {
    c6StartNormal(strength() / 2u, 0x0Fu + strength() / 2u);
}
// Speeds are set before the frame starts, ready for c6SlideStep. From 10.0, losing 0.75 a step,
// the speed is 0.25 after 13 steps and -0.5 after 14, where the sign test there stops the slide.
void c6SlideKickStart() {
    setSelf32(S6::kVelX, fixed(10.0));
    setSelf32(S6::kAccelX, fixed(-0.75));
    c6StartNormal(2, 0x11);
}

constexpr Routine kC6PunchRows[] = {&c6PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC6PunchTable{kC6PunchRows, "slot 6 standing punch phases"};
constexpr Routine kC6KickRows[] = {&c6KickStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC6KickTable{kC6KickRows, "slot 6 standing kick phases"};
constexpr Routine kC6HeavyKickRows[] = {&c6HeavyKickStart, &c6HeavyKickStep, &endAnimationToNeutral};
constexpr RoutineTable kC6HeavyKickTable{kC6HeavyKickRows, "slot 6 heavy kick phases"};
constexpr Routine kC6CrouchPunchRows[] = {&c6CrouchPunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC6CrouchPunchTable{kC6CrouchPunchRows, "slot 6 crouching punch phases"};
constexpr Routine kC6CrouchKickRows[] = {&c6CrouchKickStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC6CrouchKickTable{kC6CrouchKickRows, "slot 6 crouching kick phases"};
constexpr Routine kC6SlideKickRows[] = {&c6SlideKickStart, &c6SlideStep};
constexpr RoutineTable kC6SlideKickTable{kC6SlideKickRows, "slot 6 slide kick phases"};

// --- throws ---

// The facing of a throw that connects.
void c6ThrowFacing() {
    // The computer turns by its place on the screen: with a shown x of 100 the middle is 292, so x
    // = 293 gives facing 1 and 292 gives 0. A human turns by the low two input bits: 1 gives
    // facing 1, 2 or 3 gives 0, and 0 keeps the facing.
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setSelf8(S6::kFacing, self16(S6::kX) > middle ? 1 : 0);
        return;
    }
    const u16 d = self16(S6::kThrowTurnInput) & 3;
    if (d != 0)
        setSelf8(S6::kFacing, d == 1 ? 1 : 0);
}

// Both the test and the impact ask here, so the record tested is the one dealt as long as the
// button group stays unchanged during the throw.
u8 c6GroundThrowAttack() {
    return c6Kick() ? kC6GroundThrowB : kC6GroundThrowA;
}

void c6GroundThrowStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x2F);
}
// A miss advances to phase 4, which plays out 0x30 and returns to neutral. A catch jumps over that
// to phase 6, and just then may the input turn the player.
void c6GroundThrowTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, c6GroundThrowAttack())) {
        advancePhase();
        return animationSet1(0x30);
    }
    c6ThrowFacing();
    setPhase(6);
    animationSet1(0);
}
void c6GroundThrowImpact() {
    if (c6CueSet()) {
        // Going back to phase 4 before the impact keeps the hit to one; the rest of the animation
        // then ends in neutral.
        setPhase(4);
        c6Impact(c6GroundThrowAttack());
    }
    step();
}

constexpr Routine kC6GroundThrowRows[] = {&c6GroundThrowStart, &c6GroundThrowTest, &endAnimationToNeutral,
                                          &c6GroundThrowImpact};
constexpr RoutineTable kC6GroundThrowTable{kC6GroundThrowRows, "slot 6 ground throw phases"};

void c6AirThrowStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x31);
}
// Movement comes before the test, so a player who reaches the floor during the start returns to
// neutral without trying the throw.
void c6AirThrowTest() {
    run(&moveAirborneAndTestFloor);
    if (c6AtFloor())
        return run(&returnToNeutral);
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, kC6AirThrow)) {
        advancePhase();
        setSelf8(S6::kScriptTimer, 0);
        return animationSet1(0x32);
    }
    c6ThrowFacing();
    setPhase(6);
    animationSet1(0x33);
}
void c6AirThrowDive() {
    // While the cue is up the player hangs in place: the return skips the movement below.
    if (c6CueSet())
        return step();
    // Here the script timer is a flag, not a count. The first time the falling player is within 16
    // of the floor it becomes 0xFF, so animation 0x34 is started once and not restarted on each
    // call. With the floor at 40, that is y = 56 or lower.
    if (self8(S6::kScriptTimer) == 0 && static_cast<s16>(self16(S6::kVertSpeed)) < 0 &&
        static_cast<s16>(self16(S6::kY)) <= static_cast<s16>(self16(S6::kFloorY) + 16)) {
        setSelf8(S6::kScriptTimer, 0xFF);
        animationSet1(0x34);
    }
    run(&moveAirborneAndTestFloor);
    if (!c6AtFloor())
        return step();
    advancePhase();
    // From here the same byte counts the slam hold, replacing the flag value.
    setSelf8(S6::kScriptTimer, 23);
    c6Shake(0x18);
    c6ToFloor();
    setSelf8(S6::kFrameCue, 0);
    setSelf16(S6::kYFraction, 0);
    setSelf8(S6::kAirborne, 0);
    animationSet1(0x35);
    // Places the opponent for the landed position before the slam hits, instead of waiting for the
    // hold c6Throw makes after the phase.
    c6HoldOpponent();
    c6Hit(kC6AirThrowSlam);
}
// The signed test lets 0 through, so a timer of 23 holds for 23 calls and the 24th releases the
// opponent.
void c6AirThrowSlamHold() {
    const u8 left = static_cast<u8>(self8(S6::kScriptTimer) - 1);
    setSelf8(S6::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return step();
    advancePhase();
    setSelf8(S6::kAirborne, 1);
    c6Impact(kC6AirThrow);
    // Facing 1 mirrors both sideways values, so the slowing keeps working against the speed.
    // Subtracting from 0u negates the fixed-point longs with wraparound.
    const bool turned = self8(S6::kFacing) == 1;
    const u32 vx = fixed(2.0), ax = fixed(-0.01953125);
    c6SetMotion(turned ? 0u - vx : vx, fixed(4.0), turned ? 0u - ax : ax, fixed(-0.3125));
    animationSet0(0x14);
}

// Phases 0, 2, 4, 6, 8, 0x0A and 0x0C. A missed throw falls through phase 4 to neutral; a caught
// one runs from 6 through the slam and the rebound to the landing.
constexpr Routine kC6AirThrowRows[] = {&c6AirThrowStart,      &c6AirThrowTest,     &fallToNeutralVoiced,
                                       &c6AirThrowDive,       &c6AirThrowSlamHold, &landToPoseAnimation11,
                                       &endAnimationToNeutral};
constexpr RoutineTable kC6AirThrowTable{kC6AirThrowRows, "slot 6 air throw phases"};

// --- presentation poses ---

void c6PoseChoose() {
    advancePosePhase();
    setSelf8(S6::kScriptTimer, 60);
    faceOpponent();
    u32 index = 0;
    if (self8(S6::kPoseChoice) == 0) {
        run(&nextRandom);
        // Six random bits: 0 is sent to index 4, the rest use their low four bits. A value of 20
        // gives index 4 and so pose 4, which comes up for 5 of the 64 values: 0, 4, 20, 36 and 52.
        const u32 r = gCpu.D0 & 0x3F;
        index = r == 0 ? 4 : r & 15;
    } else {
        index = self8(S6::kPoseChoice) / 2u - 1u;
    }
    u8 pose = tableByte(D6::kPoseChoice, kC6PoseChoiceCount, index, "c6PoseChoice");
    if (selfLevel() < 0 && pose >= 3)
        pose = 5;
    setSelf8(S6::kPoseChoice, 2u * pose);
    // The step table is entered by twice the pose, as phases are: pose 3 stores 6 and reaches the
    // fourth row.
    setSelf16(S6::kPoseStep, 2u * pose);
    animationSet0(tableByte(D6::kPoseAnimations, kC6PoseAnimationCount, pose, "c6PoseAnimations"));
}

void c6DoneAtEnd() {
    if (animationEnded())
        setPresentationDone();
}
// Pose 0 has no cue to wait for, so it moves straight on to the last row of the pose phases.
void c6Pose0Step() {
    advancePosePhase();
    step();
}
void c6Pose1Step() {
    c6DoneAtEnd();
    if (c6CueSet())
        c6SpawnProp(6);
    step();
}
void c6Pose2Step() {
    c6DoneAtEnd();
    // The second prop is tried only if the first found an object, so an empty pool never leaves
    // subtype 1 alone.
    if (c6CueSet() && c6SpawnProp(0))
        c6SpawnProp(1);
    step();
}
void c6Pose3Step() {
    c6DoneAtEnd();
    if (c6CueSet()) {
        // This effect does not go through c6SpawnProp, so the cue is cleared by hand; left up, it
        // would bring out another one on the next call.
        setSelf8(S6::kFrameCue, 0);
        gCpu.D3 = 7;
        gCpu.D4 = 0x47;
        run(&spawnEffect5Preset13);
    }
    step();
}
void c6Pose4Step() {
    // Done is reported on the step from 1 to 0. From 60 that is the 60th call, and a timer already
    // at 0 does not report again.
    const u8 timer = self8(S6::kScriptTimer);
    if (timer != 0) {
        setSelf8(S6::kScriptTimer, timer - 1);
        if (timer == 1)
            setPresentationDone();
    }
    if (c6CueSet() && c6SpawnProp(2))
        c6SpawnProp(3);
    step();
}
void c6Pose5Step() {
    c6DoneAtEnd();
    if (c6CueSet())
        c6SpawnProp(8);
    step();
}
constexpr Routine kC6PoseStepRows[] = {&c6Pose0Step, &c6Pose1Step, &c6Pose2Step,
                                       &c6Pose3Step, &c6Pose4Step, &c6Pose5Step};
constexpr RoutineTable kC6PoseStepTable{kC6PoseStepRows, "slot 6 pose steps"};
void c6PoseStep() {
    kC6PoseStepTable.jump(self16(S6::kPoseStep));
}

constexpr Routine kC6PoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c6PoseChoose,
                                   &c6PoseStep, &tickTimer3BAndAnimate};
constexpr RoutineTable kC6PoseTable{kC6PoseRows, "slot 6 pose phases"};

void c6SecondPoseHold() {
    if (c6CueSet())
        c6SpawnProp(5);
    tickTimer3BAndAnimate();
}
constexpr Routine kC6SecondPoseRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &advanceRoundOverPose120,
                                         &c6SecondPoseHold};
constexpr RoutineTable kC6SecondPoseTable{kC6SecondPoseRows, "slot 6 second pose phases"};

// --- computer move tests ---

void c6CpuTestFlyingGrab() {
    // The computer presses no button for a strength, so the test sets the middle one along with
    // its yes.
    setSelf8(S6::kStrength, 2);
    answerTest(true);
}
void c6CpuTestDiveRush() {
    // All four routine bytes must be 2, and the vitality is read as signed, so 0 still passes
    // while a negative value refuses.
    answerTest(self32(S6::kRoutine) == 0x02020202 && !airborne() && self8(S6::kStunned) == 0 &&
               static_cast<s16>(self16(S6::kVitality)) >= 0);
}
// The counters' first phase waits on the cue of the animation their start plays; the computer
// starts them without that start, so its yes plays the animation (the move follows in the frame).
void c6CpuTestCounter() {
    const bool yes = selfLevel() >= 0;
    if (yes)
        animationSet1(0x1A);
    answerTest(yes);
}
void c6CpuTestActivation() {
    answerTest(selfLevel() != 1 && c6GaugeAtLeast(72));
}

// Rows follow the move number / 2: move 0x0C reaches the seventh row, the dive rush, and move 0x12
// the tenth, the activation.
constexpr Routine kC6CpuTestRows[] = {
    &c6CpuTestFlyingGrab, &testLevelNot1AndGauge48, &cpuTestAlways,     &cpuTestLevel0Gauge48,
    &c6CpuTestCounter,    &cpuTestAlways,           &c6CpuTestDiveRush, &cpuTestStockFlag,
    &c6CpuTestCounter,    &c6CpuTestActivation,     &cpuTestAlways,     &cpuTestAlways,
    &cpuTestAlways,       &cpuTestAlways,
};
constexpr RoutineTable kC6CpuTestTable{kC6CpuTestRows, "slot 6 computer move tests"};

// Both counters start on animation 0x1A with strength 0. They differ in the move number and the
// two freeze values.
void c6StartCounter(u8 move, u8 opponentFreeze, u8 ownFreeze) {
    setSelf8(S6::kStrength, 0);
    startCounterMove(kC6CommandMove, move, opponentFreeze, ownFreeze, 0x1A);
}

} // namespace

// The crouching heavy kick's slide, which the ground counter's last phase runs too.
void c6SlideStep() {
    if (animationEnded())
        return run(&enterPlayerState04);
    if (c6CueSet() && !c6SpeedNegative(S6::kVelX))
        c6XStep();
    step();
}

// A pair that starts ends the input here; otherwise candidate 2 and the rest get their turn.
void c6CommandInput() {
    if (runCommandChain(kC6PairCandidate))
        return;
    c6CandidatesFromTwo();
}

// The table is chosen anew on each call, so stance, button group and strength must stay the same
// during an attack. A change halfway would carry the phase number into another table.
void c6NormalAttack() {
    if (self8(S6::kStance) == 0) {
        setSelf8(S6::kCrouchPosture, 0);
        if (!c6Kick())
            return dispatchMovePhase(kC6PunchTable);
        return dispatchMovePhase(strength() == 4 ? kC6HeavyKickTable : kC6KickTable);
    }
    setSelf8(S6::kCrouchPosture, 1);
    if (!c6Kick())
        return dispatchMovePhase(kC6CrouchPunchTable);
    dispatchMovePhase(strength() == 4 ? kC6SlideKickTable : kC6CrouchKickTable);
}

void c6Throw() {
    // Stance 4 selects the air throw. The opponent is held after the phase, so the hold follows
    // the position and facing the phase has just set.
    dispatchMovePhase(self8(S6::kStance) == 4 ? kC6AirThrowTable : kC6GroundThrowTable);
    c6HoldOpponent();
}

void c6Pose08() {
    kC6PoseTable.jump(self8(S6::kAction));
}

void c6Pose0A() {
    kC6SecondPoseTable.jump(self8(S6::kAction));
}

void c6Pose0E() {
    // The entrance ends by putting the player in state 2 with animation 0; until then the cue may
    // bring out prop 4.
    if (animationEnded()) {
        setPlayerState(0x00000002);
        return animationSet0(0);
    }
    if (c6CueSet())
        c6SpawnProp(4);
    step();
}

void c6CounterStartAir() {
    if (selfLevel() != 0)
        return c6CounterStartGround();
    c6StartCounter(kC6AirCounter, 0x1A, 0x1E);
}

void c6CounterStartGround() {
    c6StartCounter(kC6GroundCounter, 0x1B, 0x1F);
}

void c6SetupHook() {
    const BoardAddress player = gCpu.A6;
    // With no free object the hook leaves the follower word as it was. Otherwise player and object
    // each store the other's address as a word, and the object takes the player's facing at this
    // moment.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    setSelf16(S6::kFollower, wordFromAddress(object));
    write8(object + AttachedField::kObjectType, 6);
    write8(object + AttachedField::kObjectSubtype, 0);
    write8(object + AttachedField::kFacing, self8(S6::kFacing));
    write16(object + AttachedField::kOwner, wordFromAddress(player));
}

void c6CpuMoveTest() {
    dispatchMove(kC6CpuTestTable);
}

// The air throw's rebound lands here. Clearing both fractions leaves the player on whole pixels,
// so no remainder carries into later movement.
void landToPoseAnimation11() {
    run(&moveAirborneAndTestFloor);
    if (!c6AtFloor())
        return step();
    advancePhase();
    c6ToFloor();
    setSelf8(S6::kAirborne, 0);
    setSelf16(S6::kXFraction, 0);
    setSelf16(S6::kYFraction, 0);
    animationSet0(0x11);
}

} // namespace board
