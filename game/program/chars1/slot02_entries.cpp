/*
 * Runs slot 2's entry points: picking a move from input, normal and air attacks, throws, poses,
 * the special entrance and the computer's move checks. An entry point hands over to a candidate
 * list or a phase table, and the routine chosen there works on the current player's record through
 * the self accessors, with arguments and answers passing through gCpu. Phases count in twos, so
 * setPhase(4) means a table's third row. A phase either steps the running animation or moves on
 * and sets up the next, and it must leave the velocities, timers and saved positions that its
 * successor reads.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S2 = Slot2Field;

namespace {

using generic::ask;
using generic::askWithD0;
using generic::run;

constexpr u32 kC2CommandMove = 0x000E0002;
// The state for the starts that hang on the gauge: mode activation, rush grab, air gauge move,
// volley and charge leap. The other commands use the state above.
constexpr u32 kC2UncancellableMove = 0x00100002;
constexpr u8 kC2LevelNone = 0xFF;
constexpr u16 kC2Gauge48 = 48;
constexpr u16 kC2GaugeFull = 144;
constexpr s16 kC2AirShotHeight = 0x30; // the air projectile needs more than this above the floor
constexpr u8 kC2Shake = 0x18;

// The command step states of slot 2's commands, from kCommandStates.
constexpr u32 kC2Step61 = 0x00;
constexpr u32 kC2Step55 = 0x08;
constexpr u32 kC2Step56 = 0x10;
constexpr u32 kC2Step33 = 0x18;
constexpr u32 kC2Step40 = 0x20;
constexpr u32 kC2Step42 = 0x28;
constexpr u32 kC2Step41 = 0x30;
constexpr u32 kC2Step35 = 0x38;
constexpr u32 kC2Step44 = 0x40;
constexpr u32 kC2Step30 = 0x48;
constexpr u32 kC2Step57 = 0x50;
constexpr u32 kC2Step48 = 0x58;
// The punch and kick pair keeps its step state in a second block, so its offset is given as the
// distance from the first one, in the same terms as the constants above.
constexpr u32 kC2StepPunchKick = S2::kCommandStatesB - S2::kCommandStates;

bool c2Airborne() {
    return self8(S2::kAirborne) != 0;
}
bool c2GaugeMode() {
    return self8(S2::kGaugeModeActive) != 0;
}
bool c2NoShot() {
    return self8(S2::kProjectileCount) == 0;
}
// More than `height` above the floor (an unsigned compare of y with the floor word + height).
bool c2Above(s16 height) {
    // Exactly at the limit counts as not above: with the floor at 0x20 and a height of 0x30, y
    // 0x50 fails and 0x51 passes. A height of 0 therefore asks whether the figure has yet to reach
    // the floor.
    return self16(S2::kY) > static_cast<u16>(self16(S2::kFloorY) + height);
}
void c2SetShake() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kC2Shake);
}

// Common start of a command move. Moves begun in the air pass face as false and keep the facing
// they jumped with. A negative attacking leaves kCounterHittable as it was, while 0 or 1 is
// stored.
void c2StartMove(u32 state, u8 move, bool face, int attacking) {
    setPlayerState(state);
    setSelf8(S2::kSpecialMoveNumber, move);
    if (face)
        setSelf8(S2::kFacing, self8(S2::kSavedFacing));
    if (attacking >= 0)
        setSelf8(S2::kCounterHittable, static_cast<u8>(attacking));
}

// --- the command input's candidates ---

bool c2PairAllowed() {
    // Gauge mode rules this out only in the air; on the ground the start may still be admitted
    // while the mode runs.
    return self8(S2::kAfterDizzy) == 0 && !(c2Airborne() && c2GaugeMode());
}
void c2PairAdmission() {
    // The admission answer is what the last test leaves behind. On the ground the gauge test runs
    // only if the state test passed, so a failed state test stands as the refusal.
    if (c2Airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c2PairStart() {
    c2StartMove(kC2UncancellableMove, kC2GaugeModeActivation, !c2Airborne(), -1);
    run(&chooseGaugeModeStrength);
}

bool c2RushAllowed() {
    return selfLevel() != 1 && self16(S2::kGauge) >= kC2GaugeFull;
}
void c2RushCandidateStart() {
    c2StartMove(kC2UncancellableMove, kC2RushGrab, true, -1);
    // Both strengths are fixed at 4, so the button that ended the command makes no difference.
    setSelf8(S2::kPaidStrength, 4);
    setSelf8(S2::kStrength, 4);
}

bool c2Level0Gauge48() {
    return selfLevel() == 0 && self16(S2::kGauge) >= kC2Gauge48;
}
bool c2AirGaugeAllowed() {
    return c2Level0Gauge48() && c2NoShot() && c2Airborne();
}
void c2AirGaugeAdmission() {
    run(&checkGaugeCostMove);
}
void c2AirGaugeStart() {
    setSelf8(S2::kForceStrong, self8(S2::kMoveByte254));
    c2StartMove(kC2UncancellableMove, kC2AirGaugeMove, false, 1);
    run(&chooseStrengthByLevel);
}
bool c2VolleyAllowed() {
    return c2Level0Gauge48() && c2NoShot();
}
// Shared by the two ground moves that need level 0 and 48 gauge; only the move number differs.
template <u8 Move> void c2GaugeStart() {
    c2StartMove(kC2UncancellableMove, Move, true, 1);
    run(&chooseStrengthByLevel);
}

// Rows 6 and 7: the dash forward or back; all three group-A buttons pick the long dash.
template <u8 Flip> void c2DashStart() {
    c2StartMove(kC2CommandMove, kC2Dash, true, -1);
    // Flip turns the facing into a travel direction: with facing 1, the forward dash stores 1 and
    // the backward dash 0.
    setSelf8(S2::kMoveDirection, static_cast<u8>(self8(S2::kFacing) ^ Flip));
    setSelf8(S2::kStrength, 0);
    // Presses and releases are merged, so the three buttons need not go down in one frame: two
    // pressed (0x03) while the third is released (0x04) still make 0x07 and give group 0, the long
    // dash. Anything less gives 2.
    const u8 pressed = static_cast<u8>(self8(S2::kPressedHigh) | self8(S2::kReleasedHigh));
    setSelf8(S2::kButtonGroup, (pressed & 0x07) == 0x07 ? 0 : 2);
}

template <u8 Move, int Attacking> void c2OrdinaryStart() {
    c2StartMove(kC2CommandMove, Move, true, Attacking);
    run(&readStrengthGroup0700);
}
bool c2LevelNotNone() {
    return self8(S2::kGaugeLevel) != kC2LevelNone;
}
bool c2ShotAllowed() {
    // One projectile at a time, or two in gauge mode: with a count of 1 the shot is allowed only
    // while the mode runs.
    return self8(S2::kProjectileCount) < (c2GaugeMode() ? 2 : 1);
}
// Row 11: move 2 on the ground; in the air move 8, high enough only.
void c2ShotAdmission() {
    if (!c2Airborne())
        return run(&checkState0204Entry);
    // The state test has already set the answer. It is overruled only when the state is fine but
    // the player is too low; a failed state test needs no second refusal.
    if (ask(&isPlayerState0606) && !c2Above(kC2AirShotHeight))
        answerTest(false);
}
void c2ShotStart() {
    // Read once and used for both choices, so the move number and the facing rule can't disagree.
    const bool inAir = c2Airborne();
    c2StartMove(kC2CommandMove, inAir ? kC2AirShot : kC2GroundShot, !inAir, 1);
    run(&readStrengthGroup0700);
}
void c2JumpAdmission() {
    // The hop has no height limit in the air, unlike the shot.
    run(c2Airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void c2JumpStart() {
    const bool inAir = c2Airborne();
    c2StartMove(kC2CommandMove, inAir ? kC2AirHop : kC2Hop, !inAir, 1);
    run(&readStrengthGroup7000);
}
bool c2KickAllowed() {
    // Outside gauge mode a set kCancelKeepB blocks the kick; in the mode that flag is ignored, but
    // the level must still not be 0xFF.
    return c2LevelNotNone() && (c2GaugeMode() || self8(S2::kCancelKeepB) == 0);
}
bool c2Button15Allowed() {
    return c2GaugeMode() || self8(S2::kSetupPermission) != 0;
}
void c2Button15Start() {
    c2StartMove(kC2CommandMove, kC2Button15Move, true, -1);
}

// Each row holds the input test, the offset of its step state, a condition on the player, the
// admission test and the start. A null condition marks a command that depends on its input and
// admission alone. The start runs last and assumes the tests before it, which is why the start
// routines check nothing again.
constexpr CommandCandidate kC2Candidates[] = {
    {&testPairWithGauge, 0, &c2PairAllowed, &c2PairAdmission, &c2PairStart},
    {&checkCommand30, kC2Step30, &c2RushAllowed, &checkActionStartAllowed, &c2RushCandidateStart},
    {&checkCommand35, kC2Step35, &c2AirGaugeAllowed, &c2AirGaugeAdmission, &c2AirGaugeStart},
    {&checkCommand33, kC2Step33, &c2VolleyAllowed, &checkGaugeLevelMove, &c2GaugeStart<kC2GaugeVolley>},
    {&checkCommand40, kC2Step40, &c2Level0Gauge48, &checkGaugeLevelMove, &c2GaugeStart<kC2ChargeLeap>},
    {&checkCommand42, kC2Step42, nullptr, &checkState0204Entry, &c2DashStart<0>},
    {&checkCommand41, kC2Step41, nullptr, &checkState0204Entry, &c2DashStart<1>},
    {&checkCommand55, kC2Step55, nullptr, &checkState0204Entry, &c2OrdinaryStart<kC2RisingStrike, 1>},
    {&checkCommand48, kC2Step48, &c2LevelNotNone, &checkState0204Entry, &c2OrdinaryStart<kC2LeapGrab, -1>},
    {&checkCommand44, kC2Step44, &c2ShotAllowed, &checkState0204Entry, &c2OrdinaryStart<kC2Shot, 1>},
    {&checkCommand61, kC2Step61, &c2ShotAllowed, &c2ShotAdmission, &c2ShotStart},
    {&checkCommand56, kC2Step56, nullptr, &c2JumpAdmission, &c2JumpStart},
    {&checkCommand57, kC2Step57, &c2KickAllowed, &checkState0204Entry, &c2OrdinaryStart<kC2LeapingKick, -1>},
    {&testButton15, 0, &c2Button15Allowed, &checkState0204Entry, &c2Button15Start},
    {&testPunchKickSameStrength, kC2StepPunchKick, nullptr, &checkGaugeMove, &c2CounterStart},
};

// --- normal attacks ---

u8 c2Strength() {
    return self8(S2::kStrength);
}

void c2NormalStart() {
    // Moves on to the recovery row. The down variants set phase 4 after calling this, and that
    // order matters: called later, the advance would carry them past their own row.
    advancePhase();
    setSelf8(S2::kFacing, self8(S2::kSavedFacing));
    setSelf8(S2::kCounterHittable, 1);
    run(&endHold);
}

// The far variant: by reach for the computer and below level 1 or above; a human at level 1 by
// direction bit 0.
bool c2FarAttack(u32 reachTable, const char* name) {
    // A level 1 human chooses by stick, and distance plays no part: bit 0 clear gives the far
    // attack.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S2::kStartDirection) & 1) == 0;
    // Strengths are 0, 2 and 4, so half of one gives the table entry, 0 to 2.
    return self16(S2::kOpponentBoxDistance) > generic::tableWord(reachTable, 3, c2Strength() / 2u, name);
}

bool c2DownHeld() {
    return (self8(S2::kStartDirection) & 2) != 0;
}

void c2PunchStart() {
    c2NormalStart();
    // Middle strength with down held is a move of its own. Phase 4 selects genericAdvancingAttack,
    // and the gauge gain of 1 is the same as strength 2 earns below.
    if (c2Strength() == 2 && c2DownHeld()) {
        generic::setPhase(4);
        generic::gainGauge(1);
        return generic::attackFrame(0x1E);
    }
    generic::gainGauge(c2Strength() / 2);
    // Punches fill attack numbers 0 to 5, near on the even and far on the odd: strength 4 at a
    // distance gives 5.
    generic::attackFrame(c2Strength() + (c2FarAttack(Slot2Data::kPunchReach, "c2PunchReach") ? 1u : 0u));
}

void c2KickStart() {
    c2NormalStart();
    if (c2Strength() == 2 && c2DownHeld()) {
        // Phase 4 is c2KickHop, which only applies the velocities and the acceleration, so all
        // three have to be set here.
        generic::setPhase(4);
        generic::gainGauge(1);
        setSelf32(S2::kVelX, generic::byFacing(generic::fixed(3.375)));
        setSelf32(S2::kVelY, generic::fixed(4.0));
        setSelf32(S2::kAccelY, generic::fixed(-0.375));
        return generic::attackFrame(0x1F);
    }
    generic::gainGauge(c2Strength() / 2);
    // Kicks follow the punches as 6 to 0x0B. The near kick of strength 4 is 6 + 4 = 0x0A, and only
    // that one is swapped for 0x22 when the level is 0xFF.
    u32 attack = 6u + c2Strength() + (c2FarAttack(Slot2Data::kKickReach, "c2KickReach") ? 1u : 0u);
    if (attack == 0x0A && self8(S2::kGaugeLevel) == kC2LevelNone)
        attack = 0x22;
    generic::attackFrame(attack);
}

void c2KickHop() {
    // A nonzero cue means the feet are still on the ground: the animation runs on, but nothing
    // moves and the airborne flag stays as it is.
    if (self8(S2::kFrameCue) != 0)
        return generic::step();
    setSelf8(S2::kAirborne, 1);
    // Position is moved before the velocity changes, so the first step rises the full 4.0 and the
    // second 3.625.
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    setSelf32(S2::kVelY, self32(S2::kVelY) + self32(S2::kAccelY));
    if (c2Above(0))
        return generic::step();
    // Landing: the step may have ended below the floor, so y is set to it exactly. The airborne
    // and counter flags are cleared before the landing frames of attack 0x20 play, and the last
    // kick row then returns to neutral.
    advancePhase();
    setSelf16(S2::kY, self16(S2::kFloorY));
    setSelf8(S2::kAirborne, 0);
    setSelf8(S2::kCounterHittable, 0);
    generic::attackFrame(0x20);
}

// The dive: straight down at its speeds until the floor.
void c2DiveFall() {
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    setSelf32(S2::kPosY, self32(S2::kPosY) + self32(S2::kVelY));
    // No acceleration is applied here, so the path is a straight line down to the floor.
    if (c2Above(0))
        return generic::step();
    setSelf16(S2::kY, self16(S2::kFloorY));
    returnToNeutral();
}
void c2DiveStart() {
    advancePhase();
    // Velocities are 16.16 numbers in two's complement: 0xFFFB is -5 and 0x4000 adds a quarter,
    // which makes -4.75.
    setSelf32(S2::kVelY, 0xFFFB4000u); // -4.75
    setSelf32(S2::kVelX, generic::byFacing(generic::fixed(4.0)));
    // Falls in the same call, so the dive loses no frame to its set-up.
    c2DiveFall();
}

constexpr Routine kC2PunchRows[] = {&c2PunchStart, &normalAttackRecoveryEntry, &genericAdvancingAttack};
constexpr RoutineTable kC2PunchTable{kC2PunchRows, "slot 2 standing punch phases"};
constexpr Routine kC2KickRows[] = {&c2KickStart, &normalAttackRecoveryEntry, &c2KickHop, &endAttackToNeutral};
constexpr RoutineTable kC2KickTable{kC2KickRows, "slot 2 standing kick phases"};
constexpr Routine kC2CrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kC2CrouchTable{kC2CrouchRows, "slot 2 crouching normal phases"};
constexpr Routine kC2DiveRows[] = {&c2DiveStart, &c2DiveFall};
constexpr RoutineTable kC2DiveTable{kC2DiveRows, "slot 2 air dive phases"};

constexpr u8 kC2StanceCrouch = 2;
constexpr u8 kC2StanceAir = 4;

// --- throws ---

constexpr u8 kC2GroundThrow = 0x5B;
constexpr u8 kC2AirThrow = 0x5C;

void c2GroundThrowStart() {
    advancePhase();
    setSelf8(S2::kFacing, self8(S2::kSavedFacing));
    generic::gainGauge(3);
    generic::animationSet1(0);
}

void c2GroundThrowTest() {
    // The throw is decided only when the reaching animation is over; until then the player is
    // committed and nothing is tested.
    if (!animationEnded())
        return generic::step();
    const bool groupB = self8(S2::kButtonGroup) != 0;
    if (!askWithD0(&testThrowAllowed, groupB ? kC2AirThrow : kC2GroundThrow)) {
        // A miss goes to endAnimationToNeutral, so animation 1 has to play out before the player
        // can act again.
        generic::setPhase(4);
        return generic::animationSet1(1);
    }
    generic::setPhase(6);
    // Facing starts again from 0 and becomes 1 only if a turn is asked for: by the screen centre
    // test for the computer, by bit 1 of the raw input for a human. The direction held when the
    // throw connects thus decides the side.
    setSelf8(S2::kFacing, 0);
    const bool turn =
        selfIsCpu() ? (run(&faceScreenCentre), gCpu.flagCarry != 0) : (self16(S2::kRawInput) & 2) != 0;
    if (turn)
        setSelf8(S2::kFacing, 1);
    generic::animationSet1(groupB ? 5 : 4);
}

void c2GroundThrowImpact() {
    // The phase moves on together with the impact, so the impact is applied once even if the cued
    // frame lasts longer.
    if (self8(S2::kFrameCue) != 0) {
        advancePhase();
        gCpu.D0 = kC2GroundThrow;
        run(&applyThrowImpact);
    }
    generic::step();
}

constexpr Routine kC2GroundThrowRows[] = {&c2GroundThrowStart, &c2GroundThrowTest, &endAnimationToNeutral,
                                          &c2GroundThrowImpact, &endTurnToNeutral};
constexpr RoutineTable kC2GroundThrowTable{kC2GroundThrowRows, "slot 2 ground throw phases"};

void c2AirThrowStart() {
    // The gauge is gained before the reach test, so a miss in the air earns it too, as it does on
    // the ground.
    generic::gainGauge(3);
    // A hit skips the second row and goes straight to the turn; a miss takes phase 2, where the
    // player falls back to neutral.
    if (askWithD0(&testAttackReach, kC2AirThrow))
        return generic::setPhase(4);
    generic::setPhase(2);
    generic::animationSet1(3);
}

void c2AirThrowTurn() {
    airThrowTurn(6);
}

void c2AirThrowDrop() {
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    // Horizontal drift is applied on each frame, the landing one included. When fallStep reports
    // the floor, y is set to it, the screen shakes and the slide gets its speed.
    if (generic::fallStep()) {
        setSelf16(S2::kY, self16(S2::kFloorY));
        setSelf8(S2::kPosY + 1, 0);
        c2SetShake();
        advancePhase();
        // The drop's own horizontal speed is replaced: facing 1 slides at -6.0 and facing 0 at
        // 6.0.
        setSelf32(S2::kVelX, self8(S2::kFacing) == 1 ? 0u - generic::fixed(6.0) : generic::fixed(6.0));
    }
    generic::step();
}

void c2AirThrowSlide() {
    airThrowSlide(kC2AirThrow);
}

constexpr Routine kC2AirThrowRows[] = {&c2AirThrowStart,     &fallToNeutral,  &c2AirThrowTurn,
                                       &countDown3BThenStep, &c2AirThrowDrop, &c2AirThrowSlide,
                                       &endTurnToNeutral};
constexpr RoutineTable kC2AirThrowTable{kC2AirThrowRows, "slot 2 air throw phases"};

// --- presentation poses ---

constexpr u8 kC2PoseWaitFrames = 60;

void c2PoseChoose() {
    advancePosePhase();
    setSelf8(S2::kScriptTimer, kC2PoseWaitFrames);
    // A held button may ask for pose 6, which the table lacks: that plays as no button would.
    if (self8(S2::kPoseNumber) == 0 || self8(S2::kPoseNumber) / 2u > kC2PoseAnimationCount) {
        // The number is kept doubled, like the phases: a table entry of 5 is stored as 10. A
        // request for pose 6 arrives as 12, half of which is above the five poses there are, so a
        // random one takes its place.
        run(&nextRandom);
        setSelf8(S2::kPoseNumber,
                 static_cast<u8>(2 * generic::tableByte(Slot2Data::kPoseChoice, kC2PoseChoiceCount,
                                                        gCpu.D0 & 15, "c2PoseChoice")));
    }
    // Poses 1 to 5: the table's first entry is pose 1's.
    gCpu.D0 = generic::tableByte(Slot2Data::kPoseAnimations, kC2PoseAnimationCount,
                                 self8(S2::kPoseNumber) / 2u - 1u, "c2PoseAnimations");
    run(&startPlayerAnimationSet0);
}

void c2PoseHold() {
    // The cue is cleared once used; otherwise a frame shown for several ticks would restart the
    // shake on each.
    if (self8(S2::kFrameCue) == 1) {
        setSelf8(S2::kFrameCue, 0);
        c2SetShake();
    }
    run(&tickTimer3B);
    generic::step();
}

constexpr Routine kC2Pose08Rows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c2PoseChoose,
                                     &c2PoseHold};
constexpr RoutineTable kC2Pose08Table{kC2Pose08Rows, "slot 2 victory pose phases"};

void c2RoundOverPose() {
    // Copied from the opponent's record, so both players look the same way, whatever
    // startPoseFacingOpponent had set.
    setSelf8(S2::kFacing, read8(selfOpponent() + S2::kFacing));
    advanceRoundOverPose120();
}

constexpr Routine kC2Pose0ARows[] = {&startPoseFacingOpponent, &waitForTimer11C, &c2RoundOverPose,
                                     &tickTimer3BAndAnimate};
constexpr RoutineTable kC2Pose0ATable{kC2Pose0ARows, "slot 2 round-over pose phases"};

// The plain intro: to neutral at the animation end; a cue shakes the screen.
void c2PlainIntro() {
    if (animationEnded()) {
        setSelf32(S2::kRoutine, 0x00000002);
        return generic::animationSet0(0);
    }
    // The cue is cleared so that a long frame starts the shake only once.
    if (self8(S2::kFrameCue) != 0) {
        setSelf8(S2::kFrameCue, 0);
        c2SetShake();
    }
    generic::step();
}

// --- the special entrance ---

constexpr u8 kC2EntranceSpark = 0x68;
constexpr u8 kC2EntranceFlash = 62;

void c2EntranceStart() {
    // The special entrance needs exactly one computer player. With two humans or two computers,
    // phase 0x0E selects the table's last row, so the plain intro also runs on the following
    // frames.
    const bool oneCpu = (read8(playerRecord(0) + S2::kCpuControlled) != 0) !=
                        (read8(playerRecord(1) + S2::kCpuControlled) != 0);
    if (!oneCpu) {
        generic::setPhase(0x0E);
        return c2PlainIntro();
    }
    advancePhase();
    run(&getObjectFrameBlock);
    const u16 scrollX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // The place to stand is saved before x is overwritten; the run-in measures its way against it
    // and ends there.
    setSelf32(S2::kEntranceSaved, self32(S2::kPosX));
    const bool fromLeft = self8(S2::kSideIndex) != 0;
    setSelf8(S2::kFacing, fromLeft ? 1 : 0);
    // Starts outside the view on the player's own side: with the scroll at 0x100, x is 0xD0 on the
    // left or 0x2B0 on the right. The velocity's sign then points back to the saved place.
    setSelf16(S2::kX, static_cast<u16>(fromLeft ? scrollX - 0x30 : scrollX + 0x1B0));
    setSelf32(S2::kVelX, fromLeft ? generic::fixed(7.0) : generic::fixed(-7.0));
    // Has to be cleared before the trail is spawned, since the trail watches this byte and a
    // negative value left in it would end it.
    setSelf8(S2::kDisplayAttribute, 0);
    // The trail runs until the display attribute turns negative.
    gCpu.A0 = gCpu.A6 + S2::kDisplayAttribute;
    gCpu.D4 = gCpu.A0;
    run(&spawnTrailEffect11UntilFlag);
    gCpu.D0 = 0x0F;
    run(&requestMoveSound);
    generic::animationSet1(0x29);
}

void c2EntranceRunIn() {
    setSelf32(S2::kPosX, self32(S2::kPosX) + self32(S2::kVelX));
    const s32 left = static_cast<s32>(self32(S2::kEntranceSaved) - self32(S2::kPosX));
    // The player has overshot once the distance left and the velocity differ in sign. Running
    // right at 7.0 from 98 towards 100, the next step gives 105 and -5 left, so the run ends and x
    // is put back to 100. Landing exactly on the spot, with 0 left, ends it as well.
    const bool passed = left != 0 && ((left < 0) != (static_cast<s32>(self32(S2::kVelX)) < 0));
    if (!passed && left != 0)
        return;
    setSelf32(S2::kPosX, self32(S2::kEntranceSaved));
    advancePhase();
    setSelf8(S2::kScriptTimer, 15);
    generic::animationSet1(0x2A);
}

void c2EntranceWait() {
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    // The timer has to go below zero, so the 15 set by the run-in lasts 16 calls.
    if (static_cast<s8>(timer) >= 0)
        return;
    advancePhase();
    // Everything is hidden first and the opponent's flag is set again afterwards; the other way
    // round the opponent would vanish too.
    runScreenRoutine(&CharacterScreenRoutines::hideAllRecords);
    write8(selfOpponent() + S2::kOnScreen, 1);
    // The negative value is what ends the trail started in the first phase.
    setSelf8(S2::kDisplayAttribute, 0xFF);
    setSelf8(S2::kScriptTimer, kC2EntranceFlash);
    setSelf8(S2::kScratch, 0);
}

void c2EntranceFlash() {
    // Counts 0 to 3 and sparks on the wrap to 0, so on each fourth call. With the timer at 62 the
    // phase lasts 63 calls and makes 15 sparks.
    const u8 beat = static_cast<u8>((self8(S2::kScratch) + 1) & 3);
    setSelf8(S2::kScratch, beat);
    if (beat == 0) {
        gCpu.D0 = kC2EntranceSpark;
        run(&spawnHitSparkForAttack);
    }
    const u8 timer = static_cast<u8>(self8(S2::kScriptTimer) - 1);
    setSelf8(S2::kScriptTimer, timer);
    if (static_cast<s8>(timer) >= 0)
        return;
    advancePhase();
    runScreenRoutine(&CharacterScreenRoutines::showAllRecords);
    // The flash used this field as a byte; from here it is counted as a word, so the whole word is
    // set.
    setSelf16(S2::kScratch, 0x40);
    generic::animationSet0(0);
}

void c2EntranceStand() {
    const u16 left = static_cast<u16>(self16(S2::kScratch) - 1);
    setSelf16(S2::kScratch, left);
    generic::step();
    if (static_cast<s16>(left) >= 0)
        return;
    advancePhase();
    setSelf16(S2::kScratch, 0xF0);
    // The saved run-in target is no longer needed, so its field now takes y, while x goes to a
    // field of its own. Both are the fixed centre of the shake that follows.
    setSelf16(S2::kEntranceSavedX, self16(S2::kX));
    setSelf16(S2::kEntranceSaved, self16(S2::kY));
    generic::animationSet0(0x15);
}

void c2EntranceShakeStep() {
    // Counts down by 4, the size of one pair, so 0xF0 gives 60 steps. The first step leaves 0xEC,
    // and 0xEC & 0x1F is 0x0C: the fourth pair, -2 and -2.
    const u16 left = static_cast<u16>(self16(S2::kScratch) - 4);
    setSelf16(S2::kScratch, left);
    const u32 pair = Slot2Data::kC2EntranceShake + (left & 0x1F);
    // The offset is added to the saved position and not to the current one, so the shake can't
    // drift.
    setSelf16(S2::kX, static_cast<u16>(self16(S2::kEntranceSavedX) + read16(chars1Data(pair))));
    setSelf16(S2::kY, static_cast<u16>(self16(S2::kEntranceSaved) + read16(chars1Data(pair + 2))));
    if (left != 0)
        return generic::step();
    advancePhase();
    // At the end the player is set back on the exact spot, turns round and starts the last
    // animation, which leads on to neutral.
    setSelf16(S2::kX, self16(S2::kEntranceSavedX));
    setSelf16(S2::kY, self16(S2::kEntranceSaved));
    setSelf8(S2::kFacing, self8(S2::kFacing) ^ 1);
    generic::animationSet0(0x0A);
}

constexpr Routine kC2EntranceRows[] = {&c2EntranceStart,         &c2EntranceRunIn, &c2EntranceWait,
                                       &c2EntranceFlash,         &c2EntranceStand, &c2EntranceShakeStep,
                                       &animateThenPlainNeutral, &c2PlainIntro};
constexpr RoutineTable kC2EntranceTable{kC2EntranceRows, "slot 2 special entrance phases"};

// --- the computer's move test ---

void c2CpuTestAirShot() {
    answerTest(c2NoShot() && c2Airborne() && c2Above(kC2AirShotHeight));
}
void c2CpuTestAirGauge() {
    answerTest(c2Level0Gauge48() && c2Airborne() && c2NoShot());
}
void c2CpuTestGaugeFull() {
    answerTest(self16(S2::kGauge) >= kC2GaugeFull);
}

// One test for each move, found at half the move number: move 8 uses the fifth row,
// c2CpuTestAirShot. A new move needs its row here in the same place.
constexpr Routine kC2CpuTestRows[] = {
    &cpuTestAlways,          &testFlag238Clear,           &cpuTestAlways,    &testAirborneFlag,
    &c2CpuTestAirShot,       &cpuTestLevel0Gauge48NoShot, &cpuTestAlways,    &cpuTestLevel0Gauge48,
    &cpuTestAlways,          &c2CpuTestAirGauge,          &testFlag238Clear, &cpuTestGaugeFull,
    &cpuTestStockCancelFree, &cpuTestCancelFree,          &cpuTestAlways,    &c2CpuTestGaugeFull,
};
constexpr RoutineTable kC2CpuTestTable{kC2CpuTestRows, "slot 2 computer move tests"};
// Catches a move added without its test, or the reverse, at build time.
static_assert(sizeof kC2CpuTestRows / sizeof kC2CpuTestRows[0] == kC2MoveEnd / 2);

// --- the computer's air attack ---

constexpr u8 kC2CpuMoveRequest = 8;

// A request of the computer's script may turn the air attack into a command move.
bool c2CpuAirMove() {
    // Tells the caller whether a command move has replaced the air attack. Without the request
    // bit, in the hands of a human, or on the ground, nothing is changed.
    if (!selfIsCpu() || (self8(S2::kCpuRequestBits) & kC2CpuMoveRequest) == 0 || !c2Airborne())
        return false;
    const bool up = (self8(S2::kStartDirection) & 2) != 0;
    if (selfLevel() == 0 && up && self16(S2::kProjectileLink) == 0) {
        const bool styled = self8(S2::kGaugeStyle) != 0;
        // The gauge style decides the price: 144 with a set style, which also fixes the strength
        // at 4, or 48 without.
        if (self16(S2::kGauge) >= (styled ? kC2GaugeFull : kC2Gauge48)) {
            if (styled)
                setSelf8(S2::kStrength, 4);
            c2StartMove(kC2UncancellableMove, kC2AirGaugeMove, false, 1);
            // The dispatcher is called at once, so the new move's first phase runs in this same
            // frame and the caller must not start an attack over it.
            c2CpuMoveDispatcher();
            return true;
        }
    }
    // At level 0 with that direction bit set, only the gauge move is considered. If the gauge is
    // short or a projectile is linked, neither the hop nor the shot is tried and the plain air
    // attack follows.
    if (selfLevel() != 0 || !up) {
        if (self8(S2::kButtonGroup) != 0) {
            c2StartMove(kC2CommandMove, kC2AirHop, false, 1);
            c2CpuMoveDispatcher();
            return true;
        }
        if (self16(S2::kProjectileLink) == 0 && c2Above(kC2AirShotHeight)) {
            c2StartMove(kC2CommandMove, kC2AirShot, false, 1);
            c2CpuMoveDispatcher();
            return true;
        }
    }
    return false;
}

} // namespace

void c2CommandInput() {
    runCommandChain(kC2Candidates);
}

void c2NormalAttack() {
    // The air stance is set by c2AirAttackStart and leads only to the dive. Other values than
    // these two count as standing, where the button group picks the kick or punch table.
    switch (self8(S2::kStance)) {
    case kC2StanceCrouch:
        setSelf8(S2::kCrouchPosture, 1);
        return dispatchMovePhase(kC2CrouchTable);
    case kC2StanceAir:
        return dispatchMovePhase(kC2DiveTable);
    default:
        setSelf8(S2::kCrouchPosture, 0);
        dispatchMovePhase(self8(S2::kButtonGroup) != 0 ? kC2KickTable : kC2PunchTable);
    }
}

void c2AirAttackStart() {
    if (c2CpuAirMove())
        return;
    if (selfIsCpu() && (self8(S2::kCpuRequestBits) & kC2CpuMoveRequest) != 0) {
        // The request did not become a move, so it is turned into a plain attack request: bit
        // value 8 goes out and 2 comes on, and a byte of 0x08 becomes 0x02.
        setSelf8(S2::kCpuRequestA, static_cast<u8>((self8(S2::kCpuRequestA) & ~8u) | 2u));
    }
    setSelf8(S2::kStance, kC2StanceAir);
    generic::setPhase(6);
    setSelf8(S2::kCounterHittable, 1);
    run(&readButtonStrength);
    generic::gainGauge(c2Strength() / 2);
    const bool groupB = self8(S2::kButtonGroup) != 0;
    // Air attacks fill 0x12 to 0x1D: six for a jump straight up and six for one with a direction.
    // A group B button at strength 2 in a directed jump gives 0x18 + 3 + 1 = 0x1C.
    const u32 base = self8(S2::kMoveDirection) != 0 ? 0x18 : 0x12;
    generic::attackFrame(base + (groupB ? 3u : 0u) + c2Strength() / 2u);
    // The dive replaces the attack just chosen. It needs a height above 0x50, a positive move
    // direction, a group B button of middle strength and direction bit 4. The stance set above is
    // what makes c2NormalAttack run the dive table afterwards.
    if (c2Above(0x50) && static_cast<s8>(self8(S2::kMoveDirection)) > 0 && groupB && c2Strength() == 2 &&
        (self8(S2::kStartDirection) & 4) != 0) {
        setSelf32(S2::kRoutine, 0x000A0002);
        generic::attackFrame(0x21);
    }
}

void c2Throw() {
    if (self8(S2::kStance) == kC2StanceAir)
        dispatchMovePhase(kC2AirThrowTable);
    else
        dispatchMovePhase(kC2GroundThrowTable);
    // Done after the phase routine on each frame, so the held opponent is placed by the position
    // and animation frame the thrower has just reached.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void c2Pose08() {
    kC2Pose08Table.jump(self8(S2::kAction));
}

void c2Pose0A() {
    kC2Pose0ATable.jump(self8(S2::kAction));
}

void c2Pose0E() {
    const u8 partner = read8(selfOpponent() + S2::kCharacterSlot);
    // Only opponents in these two character slots bring on the special entrance, and its first
    // phase may still fall back to the plain intro.
    if (partner == 17 || partner == 19)
        return c2SpecialEntrance();
    c2PlainIntro();
}

void c2SpecialEntrance() {
    dispatchMovePhase(kC2EntranceTable);
}

void c2CounterStart() {
    // The rising strike counter is for level 0 alone; at other levels the ground counter is used,
    // even when the call came through the air row.
    if (self8(S2::kGaugeLevel) != 0)
        return c2CounterStartB();
    startCounterMove(0x0A0E0002, kC2RisingStrike, 0x15, 0x19, 0x44);
}

void c2CounterStartB() {
    startCounterMove(kC2CommandMove, kC2GroundCounter, 0x1A, 0x1E, 0x43);
}

void c2SetupHook() {
    setSelf8(S2::kDashLock, 0);
    attachFollowerOfType(2);
}

void c2CpuMoveTest() {
    // Looks up the row by the move under test and leaves the answer where the other tests leave
    // theirs, through answerTest.
    dispatchMove(kC2CpuTestTable);
}

} // namespace board
