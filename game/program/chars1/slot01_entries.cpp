/*
 * Runs slot 1's command input, move starts, normal attacks, throws, intro, victory pose and the
 * computer's move tests. The routines act on the player record in A6 and hand arguments and
 * answers over in gCpu's registers, mostly D0, A3, A4 and flagResult. A move start writes the
 * state, the move number and, where wanted, the facing, and the move's own routine takes over from
 * there. Attacks and throws run through phase tables, the two poses through tables indexed by
 * kAction; both count in twos, so value 4 runs row 2. A handler stays in its phase until its
 * animation, cue, landing or timer moves it on.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board {

using F = PlayerField;

// Slot 1's computer move tests that slot 2 runs as well.

void cpuTestCancelFree() {
    // The cancel window of a normal attack bars the move unless the gauge mode runs.
    answerTest(self8(F::kGaugeLevel) != 0xFF &&
               (self8(F::kGaugeModeActive) != 0 || self8(F::kCancelKeepB) == 0));
}

// The answer for the button-15 pose: without the setup permission byte it is no at once, otherwise
// the cancel-window rule alone decides.
void cpuTestStockCancelFree() {
    if (self8(F::kSetupPermission) == 0)
        return answerTest(false);
    cpuTestCancelFree();
}

// Looks at the projectile link word, not at the projectile count that c1ShotAllowed compares, so
// the computer gets no second shot in the gauge mode.
void cpuTestNoShotObject() {
    answerTest(self16(F::kProjectileLink) == 0);
}

namespace {

// One row for each even move number, in order: move 0x08 takes row 4, the level 0 test with 48
// gauge, and move 0x16 takes row 11. A new move number needs its row at the matching place.
constexpr Routine kC1CpuTestRows[] = {
    &cpuTestAlways,        &cpuTestNoShotObject, &cpuTestAlways,     &testAirborneFlag,
    &cpuTestLevel0Gauge48, &testGauge48,         &cpuTestCancelFree, &cpuTestStockCancelFree,
    &cpuTestAlways,        &cpuTestAlways,       &cpuTestCancelFree, &cpuTestLevel0GaugeFull,
};
constexpr RoutineTable kC1CpuTestTable{kC1CpuTestRows, "slot 1 computer move tests"};

} // namespace

namespace {

// The top byte is the phase the move begins in: 0 here, 0x0A in the constant below. The remaining
// bytes are the same state.
constexpr u32 kC1CommandMove = 0x000E0002;
constexpr u32 kC1RisingCounterState = 0x0A0E0002; // move 0 entered at its counter phase 0x0A

} // namespace

// Shared start of the counters. The player's timer is given four frames more than the opponent's
// freeze (25 against 21, 29 against 25), so the protection outlasts the freeze. The player's own
// hit stop is cleared so that the counter is not held by it.
void startCounterMove(u32 state, u8 move, u8 opponentFreeze, u8 ownFreeze, u32 animation) {
    setPlayerState(state);
    setSelf8(F::kSpecialMoveNumber, move);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kCounterHittable, 1);
    setSelf8(F::kHitStopTimer, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    write8(selfOpponent() + F::kHitStopTimer, opponentFreeze);
    setSelf8(F::kInvulnerableTimer, ownFreeze);
    gCpu.D0 = animation;
    // The record pointer is kept across the animation start because callers go on writing to the
    // player afterwards, as c1CounterStart does with the strength.
    const BoardAddress player = gCpu.A6;
    startPlayerAnimationSet1();
    gCpu.A6 = player;
}

// Any level byte other than 0, 0xFF included, goes to the follow-up counter. The strength is
// written only for the rising one, whose phases choose by strength; the other leaves it as it was.
void c1CounterStart() {
    if (self8(F::kGaugeLevel) != 0)
        return c1CounterStartB();
    startCounterMove(kC1RisingCounterState, kC1RisingAttack, 21, 25, 3);
    setSelf8(F::kStrength, 4);
}

void c1CounterStartB() {
    startCounterMove(kC1CommandMove, kC1CounterFollowUp, 25, 29, 40);
}

namespace {

constexpr u8 kC1PairedPose = 14;
constexpr u8 kC1PartnerSlot = 0;
constexpr u8 kC1PoseWaitFrames = 60;

// The index is a pose number halved, so pose 4 reads entry 2, animation 0x24.
void c1PoseAnimation(u32 index) {
    gCpu.D0 =
        generic::tableByte(Slot1Data::kPoseAnimations, kC1PoseAnimationCount, index, "c1PoseAnimations");
    generic::run(&startPlayerAnimationSet0);
}

// Settles the pose once, since the phase is advanced first. A preset pose number other than 0 and
// 8 is played as it is. Pose 8, or a partner run by the computer, first tries the paired pose; if
// that is refused, or was not tried, a random pose follows.
void c1PoseChoose() {
    advancePosePhase();
    setSelf8(F::kScriptTimer, kC1PoseWaitFrames);
    const u8 pose = self8(GenericField::kPoseNumber);
    if (pose != 0 && pose != 8)
        return c1PoseAnimation(pose / 2u);
    const bool partnerCpu = read8(selfOpponent() + F::kCpuControlled) != 0;
    if ((pose == 8 || partnerCpu) && c1TryPairedPose())
        return;
    generic::run(&nextRandom);
    const u8 choice =
        generic::tableByte(Slot1Data::kPoseChoice, kC1PoseChoiceCount, gCpu.D0 & 15, "c1PoseChoice");
    // Pose numbers are stored doubled. With random low bits 5 the choice is 2, which gives pose 6
    // and animation entry 3, 0x25. Of the 16 equally indexed entries six hold choice 0 and five
    // each hold 1 and 2.
    setSelf8(GenericField::kPoseNumber, static_cast<u8>((choice + 1) * 2));
    c1PoseAnimation(choice + 1u);
}

constexpr Routine kC1PairedWalkRows[] = {&pairedPoseWalk, &pairedPoseCountdown};
constexpr RoutineTable kC1PairedWalkTable{kC1PairedWalkRows, "slot 1 paired pose phases"};

// The paired pose has a second table of its own, stepped by the move phase while kAction stays on
// this row.
void c1PoseHold() {
    if (self8(GenericField::kPoseNumber) == kC1PairedPose)
        return dispatchMovePhase(kC1PairedWalkTable);
    tickTimer3BAndAnimate();
}

constexpr Routine kC1Pose08Rows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c1PoseChoose,
                                     &c1PoseHold};
constexpr RoutineTable kC1Pose08Table{kC1Pose08Rows, "slot 1 victory pose phases"};

} // namespace

// Every test comes before the first write, so a refusal leaves the record untouched and
// c1PoseChoose can carry on with a random pose.
bool c1TryPairedPose() {
    const BoardAddress partner = selfOpponent();
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
        read8(partner + F::kCharacterSlot) != kC1PartnerSlot ||
        read8(workRamGlobal(WorkRamGlobals::kFinalRound)) == 0 ||
        read8(partner + F::kFacing) == self8(F::kFacing))
        return false;
    // More than 112 pixels apart and at most 256, on either side (unsigned 16-bit distance).
    const u16 partnerX = read16(partner + F::kX);
    // The difference wraps, and adding the limit turns both signs into one unsigned comparison. A
    // partner 100 pixels to the left gives 0xFF9C; plus 112 is 12, which is too near. At 200 to
    // the left the first sum is 65448 and the second 56, so both tests let it through.
    const u16 gap = static_cast<u16>(partnerX - self16(F::kX));
    if (static_cast<u16>(gap + 112) <= 224 || static_cast<u16>(gap + 256) > 512)
        return false;
    setSelf8(GenericField::kPoseNumber, kC1PairedPose);
    setSelf32(F::kVelY, 0);
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kAccelY, 0);
    // The distance test has already ruled out equal positions. Facing 1 looks towards larger x, so
    // the speed's sign and the facing agree.
    const bool partnerAhead = static_cast<s16>(partnerX) >= static_cast<s16>(self16(F::kX));
    setSelf8(F::kFacing, partnerAhead ? 1 : 0);
    setSelf32(F::kVelX, partnerAhead ? generic::fixed(3.0) : generic::fixed(-3.0));
    gCpu.D0 = 2;
    generic::run(&startPlayerAnimationSet0);
    return true;
}

void c1Pose08() {
    kC1Pose08Table.jump(self8(F::kAction));
}

void c1CpuMoveTest() {
    dispatchMove(kC1CpuTestTable);
}

namespace {

using generic::ask;
using generic::askWithD0;
using generic::run;

constexpr u32 kC1UncancellableMove = 0x00100002;
// The level byte 0xFF is the level that selfLevel() reports as negative.
constexpr u8 kC1LevelNone = 0xFF;
constexpr u16 kC1Gauge48 = 48;
constexpr u16 kC1GaugeFull = 144;

// The command step states of slot 1's commands, from kCommandStates.
constexpr u32 kC1Step61 = 0x00;
// Each command's step state takes 8 bytes, and these are byte offsets from the first.
constexpr u32 kC1Step55 = 0x08;
constexpr u32 kC1Step56 = 0x10;
constexpr u32 kC1Step39 = 0x18;
constexpr u32 kC1Step40 = 0x20;
constexpr u32 kC1Step57 = 0x28;
constexpr u32 kC1Step29 = 0x30;
constexpr u32 kC1Step36 = 0x38;
// This state lies in the second block, written as a distance from the first so that the candidate
// table can use one base for all its offsets.
constexpr u32 kC1StepPunchKick = F::kCommandStatesB - F::kCommandStates;

bool c1Airborne() {
    return self8(F::kAirborne) != 0;
}
bool c1GaugeMode() {
    return self8(F::kGaugeModeActive) != 0;
}

// The writes of a candidate: the state long, the move, the facing towards the opponent when
// `face`, and +0xA9 = `attacking` unless it is negative (left as it was).
void c1StartMove(u32 state, u8 move, bool face, int attacking) {
    // Callers set the strength after this, as it is not touched here. Passing -1 for the last
    // argument keeps +0xA9 from the action being interrupted.
    setPlayerState(state);
    setSelf8(F::kSpecialMoveNumber, move);
    if (face)
        setSelf8(F::kFacing, self8(F::kSavedFacing));
    if (attacking >= 0)
        setSelf8(F::kCounterHittable, static_cast<u8>(attacking));
}

// 1: the activation pair; in the air only outside the gauge mode, and without turning.
bool c1PairAllowed() {
    return self8(F::kAfterDizzy) == 0 && !(c1Airborne() && c1GaugeMode());
}
// The answer is whatever flag the last test run leaves. On the ground a no from the first test
// stands, because the gauge test is then not run.
void c1PairAdmission() {
    if (c1Airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c1PairStart() {
    c1StartMove(kC1UncancellableMove, kC1GaugeModeActivation, !c1Airborne(), -1);
    run(&chooseGaugeModeStrength);
}
// 2-4: the gauge moves.
bool c1RunAllowed() {
    // Level 1 is the only one refused; negative levels, 0 and 2 may run when the gauge holds 48 or
    // more.
    return selfLevel() != 1 && self16(F::kGauge) >= kC1Gauge48;
}
void c1RunCandidateStart() {
    startCommandMove(kC1UncancellableMove, kC1RunningGaugeMove, true);
    run(&chooseStrengthByLevel);
}
bool c1RisingGaugeAllowed() {
    return selfLevel() == 0 && self16(F::kGauge) >= kC1Gauge48;
}
void c1RisingGaugeCandidateStart() {
    startCommandMove(kC1UncancellableMove, kC1RisingGauge, true);
    run(&chooseStrengthByLevel7000);
}
bool c1FullGaugeAllowed() {
    return selfLevel() == 0 && self16(F::kGauge) >= kC1GaugeFull;
}
// The strength is fixed at 4 instead of being read from the buttons or the level, and the paid
// strength is set to match.
void c1FullGaugeCandidateStart() {
    startCommandMove(kC1UncancellableMove, kC1FullGaugeMoveNumber, true);
    setSelf8(F::kStrength, 4);
    setSelf8(F::kPaidStrength, 4);
}
// 5-7: the ordinary moves.
template <u8 Move> void c1OrdinaryStart() {
    // The candidate table holds plain function pointers without arguments, so the move number is a
    // template argument.
    startCommandMove(kC1CommandMove, Move, true);
    run(&readStrengthGroup0700);
}
// With one projectile out, another is refused normally but allowed in the gauge mode, where the
// limit is two.
bool c1ShotAllowed() {
    return self8(F::kProjectileCount) < (c1GaugeMode() ? 2 : 1);
}
// Needs a level of 0 or more, and the gauge mode lifts the bar of a normal attack's cancel window.
// This is the same rule as cpuTestCancelFree, so keep the two in step.
bool c1RollAllowed() {
    return selfLevel() >= 0 && (c1GaugeMode() || self8(F::kCancelKeepB) == 0);
}
void c1RollCandidateStart() {
    c1StartMove(kC1CommandMove, kC1RollMove, true, -1);
    run(&readStrengthGroup0700);
}
// 8: the jumping attack on the ground, the air attack in the air (which keeps its facing).
void c1JumpAdmission() {
    // c1JumpStart picks the move by the same airborne byte, so the state tested here and the move
    // started there belong together.
    run(c1Airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void c1JumpStart() {
    const bool inAir = c1Airborne();
    c1StartMove(kC1CommandMove, inAir ? kC1AirAttack : kC1JumpingAttack, !inAir, 1);
    run(&readStrengthGroup7000);
}
// 9, 10: the hop and the button-15 pose.
bool c1HopAllowed() {
    return self8(F::kGaugeLevel) != kC1LevelNone;
}
void c1HopCandidateStart() {
    c1StartMove(kC1CommandMove, kC1HopMove, true, -1);
}
bool c1Button15Allowed() {
    return c1GaugeMode() || self8(F::kSetupPermission) != 0;
}
void c1Button15Start() {
    c1StartMove(kC1CommandMove, kC1PoseMoveNumber, true, -1);
}

// The columns are the command's test, its step state offset, its own condition, the test of the
// player's state, and the start. A null condition means the command has none. The pair and
// button-15 tests pass 0, which is also command 61's offset.
constexpr CommandCandidate kC1Candidates[] = {
    {&testPairWithGauge, 0, &c1PairAllowed, &c1PairAdmission, &c1PairStart},
    {&checkCommand40, kC1Step40, &c1RunAllowed, &checkGaugeLevelMove, &c1RunCandidateStart},
    {&checkCommand39, kC1Step39, &c1RisingGaugeAllowed, &checkGaugeLevelMove, &c1RisingGaugeCandidateStart},
    {&checkCommand36, kC1Step36, &c1FullGaugeAllowed, &checkGaugeLevelMove, &c1FullGaugeCandidateStart},
    {&checkCommand55, kC1Step55, nullptr, &checkState0204Entry, &c1OrdinaryStart<kC1RisingAttack>},
    {&checkCommand61, kC1Step61, &c1ShotAllowed, &checkState0204Entry, &c1OrdinaryStart<kC1Projectile>},
    {&checkCommand57, kC1Step57, &c1RollAllowed, &checkState0204Entry, &c1RollCandidateStart},
    {&checkCommand56, kC1Step56, nullptr, &c1JumpAdmission, &c1JumpStart},
    {&checkCommand29, kC1Step29, &c1HopAllowed, &checkState0204Entry, &c1HopCandidateStart},
    {&testButton15, 0, &c1Button15Allowed, &checkState0204Entry, &c1Button15Start},
    {&testPunchKickSameStrength, kC1StepPunchKick, nullptr, &checkGaugeMove, &c1CounterStart},
};

// --- normal attacks ---

constexpr s32 kC1KickStep = 16; // pixels forward of the strength-4 kicks that step in

u8 c1Strength() {
    return self8(F::kStrength);
}

// The phase is advanced first, so a start that needs another phase must set it after this call.
// The gauge gain is 0, 1 or 2 for strengths 0, 2 and 4.
void c1NormalStart() {
    advancePhase();
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kCounterHittable, 1);
    run(&endHold);
    generic::gainGauge(c1Strength() / 2);
}

// The close attack while near (or, for a human at level 1, while direction bit 0 is held).
bool c1CloseAttack(u32 reachTable, const char* name) {
    // A human at level 1 chooses by direction at any distance. Otherwise the limit itself still
    // counts as near: for group A at strength 2 the table gives 32, so a distance of 32 is close
    // and 33 is far.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(F::kStartDirection) & 1) != 0;
    return self16(F::kOpponentBoxDistance) <= generic::tableWord(reachTable, 3, c1Strength() / 2u, name);
}

// Attack numbers 0 to 5: the strength gives the close one and the next number is the far one, so a
// far strength-4 attack is 5.
void c1StandingAStart() {
    c1NormalStart();
    generic::attackFrame(c1Strength() + (c1CloseAttack(Slot1Data::kReachA, "c1ReachA") ? 0u : 1u));
}

// Strength 0 has one attack, 6, at any distance. Strengths 2 and 4 give 8 to 11, odd when far.
// With direction bit 1 held they become the moving attacks 30 and 31 instead, which need phases 4
// and 6.
void c1StandingBStart() {
    c1NormalStart();
    const u8 s = c1Strength();
    const bool down = (self8(F::kStartDirection) & 2) != 0;
    if (s == 0)
        return generic::attackFrame(6);
    if (down && s == 2) {
        generic::setPhase(4);
        return generic::attackFrame(30);
    }
    if (down && s == 4) {
        generic::setPhase(6);
        generic::movePixelsByFacing(kC1KickStep);
        return generic::attackFrame(31);
    }
    const u32 attack = s + 6u + (c1CloseAttack(Slot1Data::kReachB, "c1ReachB") ? 0u : 1u);
    // The far strength-4 kick steps in by the same 16 pixels as attack 31.
    if (attack == 11)
        generic::movePixelsByFacing(kC1KickStep);
    generic::attackFrame(attack);
}

constexpr Routine kC1CrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kC1CrouchTable{kC1CrouchRows, "slot 1 crouching normal phases"};
constexpr Routine kC1StandingARows[] = {&c1StandingAStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC1StandingATable{kC1StandingARows, "slot 1 standing A normal phases"};
// Rows 2 and 3 are reached only through the setPhase calls in c1StandingBStart; the others use the
// normal recovery in row 1.
constexpr Routine kC1StandingBRows[] = {&c1StandingBStart, &normalAttackRecoveryEntry,
                                        &genericAdvancingAttack, &c1StepKick};
constexpr RoutineTable kC1StandingBTable{kC1StandingBRows, "slot 1 standing B normal phases"};

// --- throws ---

constexpr u8 kC1AirStance = 4;
// These attack numbers, apart from the escape spark, are repeated as plain values in the list
// writeSlot1StandIn passes on, so a change here has to be made there too.
constexpr u8 kC1AirThrow = 108;
constexpr u8 kC1GroundThrowA = 106;
constexpr u8 kC1GroundThrowB = 107;
constexpr u8 kC1HoldHit = 0x80;
constexpr u8 kC1HoldEscapeSpark = 0x81;
constexpr u8 kC1HoldRelease = 0x6D;
constexpr u16 kC1HoldFrames = 180;
constexpr u8 kC1ThrowShake = 24;
constexpr u32 kC1ThrowRefused = 42;

void c1SetShake() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kC1ThrowShake);
}

// The gauge is gained whether or not the throw connects. In reach, phase 4 skips the fall row and
// begins the turn; out of reach, phase 2 plays the miss and falls to neutral.
void c1AirThrowStart() {
    generic::gainGauge(3);
    if (askWithD0(&testAttackReach, kC1AirThrow)) {
        generic::setPhase(4);
        setSelf8(F::kScriptTimer, 12);
        return;
    }
    advancePhase();
    generic::animationSet1(44);
}

void c1AirThrowTurn() {
    airThrowTurn(2);
}

// Carries the thrower down with the speed the jump had. Touching the floor sets y exactly on it,
// so no overshoot is left, and then swaps vx for a slide of 6.0 a frame against the facing.
void c1AirThrowDrop() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    if (generic::fallStep()) {
        setSelf16(F::kY, self16(F::kFloorY));
        c1SetShake();
        advancePhase();
        setSelf32(F::kVelX, self8(F::kFacing) == 1 ? 0u - generic::fixed(6.0) : generic::fixed(6.0));
    }
    generic::step();
}

void c1AirThrowSlide() {
    airThrowSlide(kC1AirThrow);
}

constexpr Routine kC1AirThrowRows[] = {&c1AirThrowStart,     &fallToNeutral,  &c1AirThrowTurn,
                                       &countDown3BThenStep, &c1AirThrowDrop, &c1AirThrowSlide,
                                       &endTurnToNeutral};
constexpr RoutineTable kC1AirThrowTable{kC1AirThrowRows, "slot 1 air throw phases"};

void c1GroundThrowStart() {
    advancePhase();
    generic::gainGauge(3);
    generic::animationSet1(41);
}

// The frame block's x + 192 against the player's: the screen's centre.
bool c1RightOfCentre() {
    run(&getObjectFrameBlock);
    return static_cast<s32>(self16(F::kX)) >
           static_cast<s32>(read16(gCpu.A3 + ScrollLayerField::kShownX)) + 192;
}
bool c1LeftOfCentre() {
    run(&getObjectFrameBlock);
    return static_cast<s32>(self16(F::kX)) <
           static_cast<s32>(read16(gCpu.A3 + ScrollLayerField::kShownX)) + 192;
}
// A human turns the throw round with a direction bit; the computer throws towards the centre.
void c1ChooseThrowFacing(u16 humanBit, bool (*cpuFacesRight)()) {
    // The facing is settled before the caller derives its speed from it. The two throws pass
    // opposite bits and opposite centre tests because throw A leaps against its facing.
    if (selfIsCpu()) {
        setSelf8(F::kFacing, 0);
        if (cpuFacesRight())
            setSelf8(F::kFacing, 1);
        return;
    }
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    if ((self16(F::kDirectionInput) & humanBit) != 0)
        setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
}

void c1GroundThrowTestA() {
    if (!animationEnded())
        return generic::step();
    advancePhase();
    if (!askWithD0(&testThrowAllowed, kC1GroundThrowA)) {
        generic::setPhase(8);
        return generic::animationSet1(kC1ThrowRefused);
    }
    c1ChooseThrowFacing(2, &c1RightOfCentre);
    setSelf32(F::kVelX, generic::byFacing(0u - generic::fixed(4.5)));
    setSelf32(F::kVelY, generic::fixed(2.0));
    setSelf32(F::kAccelY, 0u - generic::fixed(0.125));
    generic::animationSet1(1);
}

void c1GroundThrowFlight() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    // The direction is read before the step changes it. Without it, touching the floor while still
    // rising at take-off would count as the landing.
    const bool falling = static_cast<s32>(self32(F::kVelY)) < 0;
    if (generic::fallStep() && falling) {
        setSelf16(F::kY, self16(F::kFloorY));
        setSelf16(F::kPosY, 0);
        setSelf32(F::kVelY, 0);
        setSelf32(F::kAccelY, 0);
        setSelf8(F::kAirborne, 0);
    }
    // The cue alone ends this phase, not the landing, so the impact falls on the frame the
    // animation marks.
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        c1SetShake();
        gCpu.D0 = kC1GroundThrowA;
        run(&applyThrowImpact);
    }
    generic::step();
}

constexpr Routine kC1GroundThrowARows[] = {&c1GroundThrowStart, &c1GroundThrowTestA,
                                           &waitFrameEventThenAirborne, &c1GroundThrowFlight,
                                           &endTurnToNeutral};
constexpr RoutineTable kC1GroundThrowATable{kC1GroundThrowARows, "slot 1 ground throw A phases"};

// Works like throw A's test, but this table is one row shorter, so the refusal goes to phase 6.
// Success starts the hold with 180 in its timer and the dizzy timer at 0.
void c1GroundThrowTestB() {
    if (!animationEnded())
        return generic::step();
    advancePhase();
    if (!askWithD0(&testThrowAllowed, kC1GroundThrowB)) {
        // A refused hold plays its miss and ends, as the other throws do.
        generic::setPhase(6);
        return generic::animationSet1(kC1ThrowRefused);
    }
    c1ChooseThrowFacing(1, &c1LeftOfCentre);
    setSelf16(F::kHoldTimer, kC1HoldFrames);
    setSelf16(F::kDizzyTimer, 0);
    generic::animationSet1(0);
}

// Every end of the hold comes through here, so the release impact is applied once and the phase
// moves on from the hold.
void c1EndThrowHold() {
    advancePhase();
    gCpu.D0 = kC1HoldRelease;
    run(&applyThrowImpact);
    generic::animationSet1(23);
}

// A cue is cleared as soon as it is used, so one cued frame hits once however long it is shown.
// Each hit that does not end the hold adds one to kScriptTimer, and while that is zero neither of
// the later end tests is made.
void c1ThrowHoldStep() {
    if (self8(F::kFrameCue) != 0) {
        setSelf8(F::kFrameCue, 0);
        if (askWithD0(&applyHitWithSpark, kC1HoldHit))
            return c1EndThrowHold();
        setSelf8(F::kScriptTimer, self8(F::kScriptTimer) + 1);
    }
    run(&advanceByInputOrChance);
    if (self8(F::kScriptTimer) == 0)
        return generic::step();
    // A zero byte ends the hold here; the escape test below is reached only while it is nonzero.
    if (read8(selfOpponent() + F::kKnockedOut) == 0)
        return c1EndThrowHold();
    if (!ask(&testCpuThrowEscape))
        return generic::step();
    gCpu.D0 = kC1HoldEscapeSpark;
    run(&spawnHitSparkForAttack);
    c1EndThrowHold();
}

constexpr Routine kC1GroundThrowBRows[] = {&c1GroundThrowStart, &c1GroundThrowTestB, &c1ThrowHoldStep,
                                           &endAnimationToNeutral};
constexpr RoutineTable kC1GroundThrowBTable{kC1GroundThrowBRows, "slot 1 ground throw B phases"};

// --- the intro against the slot-0 partner ---

constexpr u8 kC1IntroPartnerSlot = 0;
constexpr u32 kC1IntroPose = 34;
constexpr u8 kC1IntroHeld = 0xFF;

// Against any other partner the phase moves on to 2 and the intro pose simply plays. With the
// slot-0 partner kAction becomes 4, the held row, which goes back to 2 when the hold is over.
void c1IntroStart() {
    advancePosePhase();
    if (read8(selfOpponent() + F::kCharacterSlot) != kC1IntroPartnerSlot)
        return generic::animationSet0(kC1IntroPose);
    setSelf8(F::kAction, 4);
    // The own x is kept in vx's integer word while the partner carries the player in.
    setSelf16(F::kVelX + 2, self16(F::kX));
    // The direction byte serves as the held flag during the intro: c1IntroHeld waits for it to
    // become 0.
    setSelf8(F::kMoveDirection, kC1IntroHeld);
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    const bool side1 = self8(F::kSideIndex) == 1;
    // Both places are 96 pixels from the centre: with the frame at 100 they are 196 and 388,
    // around 292. The facing set next looks inwards.
    setSelf16(F::kX, static_cast<u16>(frameX + (side1 ? 96 : 288)));
    setSelf8(F::kFacing, side1 ? 1 : 0);
    generic::animationSet0(48);
}

void c1IntroHeld() {
    if (self8(F::kMoveDirection) != 0)
        return;
    setSelf8(F::kAction, 2);
    generic::animationSet0(kC1IntroPose);
}

constexpr Routine kC1Pose0ERows[] = {&c1IntroStart, &animateThenPlainNeutral, &c1IntroHeld};
constexpr RoutineTable kC1Pose0ETable{kC1Pose0ERows, "slot 1 intro phases"};

} // namespace

// Turns the player against the direction of flight. Only the whole pixels of vx count: 0.5 reads
// as 0 and keeps the facing, while -0.5 reads as -1 and gives facing 1.
void airThrowTurn(u32 animation) {
    advancePhase();
    setSelf8(F::kScriptTimer, 10);
    generic::gainGauge(4);
    const s16 vx = static_cast<s16>(self16(F::kVelX + 2));
    if (vx != 0)
        setSelf8(F::kFacing, vx < 0 ? 1 : 0);
    generic::animationSet1(animation);
}

// The slide has no end of its own: x keeps moving until the animation raises its cue, so the
// animation used must have one.
void airThrowSlide(u8 attack) {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    if (self8(F::kFrameCue) != 0) {
        advancePhase();
        gCpu.D0 = attack;
        run(&applyThrowImpact);
    }
    generic::step();
}

void c1CommandInput() {
    runCommandChain(kC1Candidates);
}

// The table is chosen again on each call, so the stance and button group must stay the same
// throughout an attack. Phases 4 and 6 exist only in the standing B table.
void c1NormalAttack() {
    if (self8(F::kStance) != 0) {
        setSelf8(F::kCrouchPosture, 1);
        return dispatchMovePhase(kC1CrouchTable);
    }
    setSelf8(F::kCrouchPosture, 0);
    if (self8(F::kButtonGroup) != 0)
        return dispatchMovePhase(kC1StandingBTable);
    dispatchMovePhase(kC1StandingATable);
}

void c1AirAttackStart() {
    // The computer's request turns the attack into the air move and runs its first phase in this
    // same call.
    if (selfIsCpu() && (self8(GenericField::kCpuRequestBits) & 8) != 0) {
        c1StartMove(kC1CommandMove, kC1AirAttack, false, 1);
        return c1MoveDispatcher();
    }
    setSelf8(F::kStance, kC1AirStance);
    generic::setPhase(6);
    setSelf8(F::kCounterHittable, 1);
    // The strength has to be read before the gauge gain and the attack number use it. Numbers run
    // from 18 to 29: moving, group B and strength 4 give 0x18 + 3 + 2 = 29.
    run(&readButtonStrength);
    generic::gainGauge(c1Strength() / 2);
    const u32 base = self8(F::kMoveDirection) != 0 ? 0x18 : 0x12;
    generic::attackFrame(base + (self8(F::kButtonGroup) != 0 ? 3u : 0u) + c1Strength() / 2u);
}

void c1Throw() {
    if (self8(F::kStance) == kC1AirStance)
        dispatchMovePhase(kC1AirThrowTable);
    else if (self8(F::kButtonGroup) != 0)
        dispatchMovePhase(kC1GroundThrowBTable);
    else
        dispatchMovePhase(kC1GroundThrowATable);
    // The opponent is placed after the phase has moved the player, so it follows the position of
    // this frame and not the last one.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void c1Pose0E() {
    kC1Pose0ETable.jump(self8(F::kAction));
}

void attachFollowerObjectB() {
    attachFollowerOfType(1);
}

// If no object could be taken, nothing is written and the player has no new follower. Otherwise
// the two records are linked both ways by their word addresses: the follower names its owner, and
// the player keeps the follower.
void attachFollowerOfType(u8 type) {
    const BoardAddress player = gCpu.A6;
    takeAttachedObject();
    // The player's record must be back in A6 before the fields below are copied from it.
    gCpu.A6 = player;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress follower = gCpu.A4;
    write8(follower + AttachedField::kActive, read8(follower + AttachedField::kActive) + 1);
    write8(follower + AttachedField::kObjectType, type);
    write16(follower + AttachedField::kOwner, wordFromAddress(player));
    write16(follower + AttachedField::kPaletteMode, self16(F::kPaletteMode));
    write8(follower + AttachedField::kCoordinateFrame, self8(F::kCoordinateFrame));
    setSelf16(GenericField::kFollower, wordFromAddress(follower));
}

} // namespace board
