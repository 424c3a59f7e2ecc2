/*
 * Turns slot 5's command input into moves and drives its normal attacks, throws, round-end poses,
 * entrance and counter starts, and answers the computer's move tests. The public routines near the
 * end are the entry points; several pass a phase table to dispatchMovePhase, which runs the row
 * for the player's current phase. A row does one step of work and moves the phase on with
 * advancePhase or setPhase, so the order of rows is part of the logic. What must last between
 * calls lives in the player's record, reached through self8, self16 and self32. Animation cue
 * bytes time many of the phase changes, and the gCpu registers carry arguments and results to and
 * from the shared routines.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/slot05_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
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
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S5 = Slot5Field;
using D5 = Slot5Data;

namespace {

constexpr u32 kC5CommandMove = 0x000E0002;
constexpr u32 kC5UncancellableMove = 0x00100002;
constexpr u16 kC5Gauge48 = 48;

// The gauge is compared as an unsigned word and 48 itself is enough. Nothing is spent here; this
// is only the test, shared by the player's commands and the computer's dash test.
bool c5Gauge48() {
    return self16(S5::kGauge) >= kC5Gauge48;
}
bool c5Kick() {
    return self8(S5::kButtonGroup) != 0;
}
bool c5CueNegative() {
    return static_cast<s8>(self8(S5::kFrameCue)) < 0;
}
// x += vx by the facing, vx += ax; y += vy, vy += ay.
void c5MoveForwardAndFall() {
    run(&moveForwardX);
    fallStep();
}

bool c5SideOne() {
    return self8(S5::kSideIndex) != 0;
}

// --- command input ---

// 1: the gauge-mode activation; in the air outside the gauge mode and without turning.
bool c5PairAllowed() {
    // The gauge mode blocks the command only in the air; on the ground it can pass here with the
    // mode already active.
    return self8(S5::kPairCountdown) == 0 && !(airborne() && self8(S5::kGaugeModeActive) != 0);
}
void c5PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // On the ground two tests must pass in turn. When the state test fails the gauge check is not
    // run, so the failed answer stands as the result of the admission.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c5PairStart() {
    setPlayerState(kC5UncancellableMove);
    setSelf8(S5::kSpecialMoveNumber, kC5GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
// 2, 3: the gauge moves.
bool c5DashAllowed() {
    // Only level 1 is shut out, so level 0 and negative levels can dash, while the bounce below
    // insists on level 0 exactly.
    return selfLevel() != 1 && c5Gauge48();
}
void c5DashCommand() {
    startCommandMove(kC5UncancellableMove, kC5DashCombination, true);
    run(&chooseStrengthByLevel);
}
bool c5BounceAllowed() {
    return selfLevel() == 0 && c5Gauge48();
}
void c5BounceCommand() {
    startCommandMove(kC5UncancellableMove, kC5BounceAttack, true);
    run(&chooseStrengthByLevel7000);
}
// 4-6: the ordinary moves.
template <u8 Move> void c5OrdinaryCommand() {
    // The move number is a template argument because the candidate table holds plain function
    // pointers without parameters; each ordinary move gets its own instance.
    startCommandMove(kC5CommandMove, Move, true);
    run(&readStrengthGroup7000);
}
bool c5LevelNotNegative() {
    return selfLevel() >= 0;
}
// 8: the button move, in the gauge mode or with the set-up's stock; +0xA9 stays.
bool c5ButtonAllowed() {
    return self8(S5::kGaugeModeActive) != 0 || self8(S5::kSetupPermission) != 0;
}
void c5ButtonCommand() {
    setPlayerState(kC5CommandMove);
    setSelf8(S5::kSpecialMoveNumber, kC5ButtonMove);
    faceOpponent();
}

// Each row gives the input test, the offset of its step state within the command states, an extra
// condition (nullptr for none), the admission test and the routine that starts the move. The two
// rows with offset 0 for a test without steps share that number with kStep58, so the offset alone
// does not identify a row.
constexpr CommandCandidate kC5Candidates[] = {
    {&testPairWithGauge, 0, &c5PairAllowed, &c5PairAdmission, &c5PairStart},
    {&checkCommand40, S5::kStep40, &c5DashAllowed, &checkGaugeLevelMove, &c5DashCommand},
    {&checkCommand39, S5::kStep39, &c5BounceAllowed, &checkGaugeLevelMove, &c5BounceCommand},
    {&checkCommand54, S5::kStep54, nullptr, &checkState0204Entry, &c5OrdinaryCommand<kC5LeapingAttack>},
    {&checkCommand58, S5::kStep58, &c5LevelNotNegative, &checkState0204Entry,
     &c5OrdinaryCommand<kC5JumpAttack>},
    {&checkCommand43, S5::kStep43, nullptr, &checkState0204Entry, &c5OrdinaryCommand<kC5WallDiveMove>},
    // The counter without the conditions the core's own counter asks for.
    {&testPunchKickSameStrength, S5::kStepPunchKick, nullptr, &checkGaugeMove, &c5CounterStartGround},
    {&testButton15, 0, &c5ButtonAllowed, &checkState0204Entry, &c5ButtonCommand},
};

// --- normal attacks ---

void c5StartNormal() {
    // The phase moves on first, so this opening work runs once per attack. A punch or kick start
    // that needs another row must call setPhase after this routine, as the forward punch does.
    advancePhase();
    faceOpponent();
    setSelf8(S5::kCounterHittable, 1);
    run(&endHold);
    // Strength is 0, 2 or 4, so the gauge gains 0, 1 or 2 for the attempt, before it is known
    // whether the attack connects.
    gainGauge(strength() / 2);
}

void c5PunchStart() {
    c5StartNormal();
    u32 frame = strength();
    // Only the middle punch with bit 1 of the start direction set becomes the forward punch. Phase
    // 4 selects the third row, c5ForwardPunchStep, in place of the shared recovery row, and frame
    // 0x1E replaces the strength as the frame number.
    if (strength() == 2 && (self8(S5::kStartDirection) & 2) != 0) {
        setPhase(4);
        setSelf32(S5::kVelX, fixed(6.5));
        setSelf32(S5::kAccelX, fixed(-0.5));
        frame = 0x1E;
    }
    attackFrame(frame);
}

// The forward punch glides while no cue is up, slowing to a stop.
void c5ForwardPunchStep() {
    if (animationEnded())
        return returnToNeutral();
    if (self8(S5::kFrameCue) == 0) {
        moveXByFacing(self32(S5::kVelX));
        const u32 speed = self32(S5::kVelX) + self32(S5::kAccelX);
        // The speed falls from 6.5 by 0.5 a step and reaches exactly 0 after 13 steps, having
        // covered 45.5 pixels if no cue interrupts. The next step would give -0.5, so both speed
        // and deceleration are cleared there; without that the punch would start sliding
        // backwards.
        if (static_cast<s32>(speed) < 0) {
            setSelf32(S5::kVelX, 0);
            setSelf32(S5::kAccelX, 0);
        } else {
            setSelf32(S5::kVelX, speed);
        }
    }
    step();
}

void c5KickStart() {
    c5StartNormal();
    bool far = false;
    // A human at level 1 picks the kick by hand: bit 0 of the start direction clear gives the far
    // one. In the other cases the distance decides, and it must exceed the reach, so at strength 0
    // a distance of 40 is still near and 41 is far.
    if (!selfIsCpu() && selfLevel() == 1)
        far = (self8(S5::kStartDirection) & 1) == 0;
    else
        far = self16(S5::kOpponentBoxDistance) > tableWord(D5::kKickReach, 3, strength() / 2u, "c5KickReach");
    // Near and far kicks alternate in the frame list: strength 2 gives frame 8 when near and 9
    // when far, and the whole range is 6 to 11.
    attackFrame(6u + strength() + (far ? 1u : 0u));
}

// The air kick at a negative level: the strength's push on the jump's x motion, its own rise.
u32 c5AirKickValue(u32 column) {
    // The table is flat with four longs to a row. Strength 4 and column 2 give index 4 * 2 + 2 =
    // 10, the third row's upward speed of 4.5.
    return tableLong(D5::kAirKick, 12, 4 * (strength() / 2u) + column, "c5AirKick");
}
void c5AirKickStart() {
    advancePhase();
    // The x motion already in the record is kept and added to, so the push is signed by the facing
    // before the sum. The y speed and acceleration are replaced outright, which gives the same
    // rise wherever in the jump the kick begins.
    setSelf32(S5::kVelX, self32(S5::kVelX) + byFacing(c5AirKickValue(0)));
    setSelf32(S5::kAccelX, self32(S5::kAccelX) + byFacing(c5AirKickValue(1)));
    setSelf32(S5::kVelY, c5AirKickValue(2));
    setSelf32(S5::kAccelY, c5AirKickValue(3));
    step();
}
void c5AirKickRise() {
    run(&moveAirborneAndTestFloor);
    // The rise ends when the speed turns negative: from 4.5, losing 0.3125 a step, the fifteenth
    // step leaves -0.1875.
    if (static_cast<s16>(self16(S5::kVertSpeed)) < 0)
        advancePhase();
    step();
}
void c5AirKickFall() {
    // The change is added to the stored acceleration on each call, so the pull itself grows
    // through the fall: -0.3125 becomes -0.4375, then -0.5625, and so on.
    setSelf32(S5::kAccelY, self32(S5::kAccelY) + fixed(-0.125));
    run(&moveAirborneAndTestFloor);
    if (c5AtFloor()) {
        advancePhase();
        c5Land();
    }
    // A negative cue freezes the animation on its frame.
    if (!c5CueNegative())
        step();
}

// Phases count in twos, so phase 0 is the first row, 2 the second and 4 the third. Inserting or
// moving a row in any of these tables changes the meaning of the numbers given to setPhase.
constexpr Routine kC5PunchRows[] = {&c5PunchStart, &normalAttackRecoveryEntry, &c5ForwardPunchStep};
constexpr RoutineTable kC5PunchTable{kC5PunchRows, "slot 5 standing punch phases"};
constexpr Routine kC5KickRows[] = {&c5KickStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC5KickTable{kC5KickRows, "slot 5 standing kick phases"};
constexpr Routine kC5CrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kC5CrouchTable{kC5CrouchRows, "slot 5 crouching normal phases"};
constexpr Routine kC5AirKickRows[] = {&c5AirKickStart, &c5AirKickRise, &c5AirKickFall, &endAttackToNeutral};
constexpr RoutineTable kC5AirKickTable{kC5AirKickRows, "slot 5 air kick phases"};

// --- throws ---

void c5HoldOpponent() {
    run(&positionOpponentAndSetFrame);
}
void c5HoldOpponentB() {
    run(&positionOpponentAndSetFrameB);
}

// A throw that caught: its phase and animation, and the opponent placed by `hold`.
void c5ThrowHold(u8 phase, u32 animation, Routine hold) {
    // The phase and animation are set before the hold runs, because the hold places the opponent
    // from the thrower's new frame.
    setPhase(phase);
    animationSet1(animation);
    run(hold);
}

// A computer faces by its place on the screen: right of the middle it faces increasing x.
void c5CpuThrowFacing() {
    run(&getObjectFrameBlock);
    // The middle lies 0xC0 (192) pixels right of the shown left edge. With the edge at 0x100 the
    // middle is 0x1C0, and a player exactly there counts as left of it.
    const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
    setSelf8(S5::kFacing, self16(S5::kX) > middle ? 1 : 0);
}

void c5GroundThrowStart() {
    // The gauge gain comes before the reach test, so a missed throw earns the same 3.
    gainGauge(3);
    if (!askWithD0(&testAttackReach, c5Kick() ? kC5GroundThrowKick : kC5GroundThrowPunch)) {
        setPhase(2);
        // The miss ends once it falls onto the floor; a player standing on it with no fall
        // speed would wait there for ever, so it falls from where it stands.
        if (!airborne() && static_cast<s32>(self32(S5::kVelY)) >= 0 &&
            static_cast<s32>(self32(S5::kAccelY)) >= 0) {
            setSelf32(S5::kVelY, 0);
            setSelf32(S5::kAccelY, fixed(-0.375));
        }
        return animationSet1(0x21);
    }
    if (selfIsCpu()) {
        c5CpuThrowFacing();
    } else {
        // The two low bits are read together: 1 faces increasing x, 2 or 3 faces decreasing x, and
        // 0 keeps the present facing. This must be settled before the hold, which places the
        // opponent by the thrower's facing.
        const u16 d = self16(S5::kThrowTurnInput) & 3;
        if (d != 0)
            setSelf8(S5::kFacing, d == 1 ? 1 : 0);
    }
    // Phase 0x0C is the seventh row, the kick's toss; phase 4 below is the third, where the
    // punch's lift, drop and impact begin.
    if (c5Kick())
        return c5ThrowHold(0x0C, 0x23, &c5HoldOpponentB);
    c5ThrowHold(4, 0x22, &c5HoldOpponent);
}

void c5GroundThrowLift() {
    step();
    if (self8(S5::kFrameCue) != 0) {
        advancePhase();
        // An upward or zero speed is cleared so the drop starts at once; a player already falling
        // keeps its speed.
        if (static_cast<s16>(self16(S5::kVertSpeed)) >= 0)
            setSelf32(S5::kVelY, 0);
    }
    c5HoldOpponent();
}

void c5GroundThrowDrop() {
    if (fallStep()) {
        advancePhase();
        // The last fall step can end below the floor, so y is set to the floor height. The hold at
        // the end then places the opponent from this corrected position.
        setSelf16(S5::kY, self16(S5::kFloorY));
        setSelf8(S5::kAirborne, 0);
        // The punch throw strikes twice: this record on landing, then kC5GroundThrowPunch when the
        // next row meets a negative cue.
        askWithD0(&applyHitWithSpark, kC5GroundThrowHit);
    }
    c5HoldOpponent();
}

void c5GroundThrowImpact() {
    step();
    if (c5CueNegative()) {
        advancePhase();
        gCpu.D0 = kC5GroundThrowPunch;
        // Returning here skips the hold, so the opponent is not pulled back into the grip after
        // the impact has been applied.
        return run(&applyThrowImpact);
    }
    c5HoldOpponent();
}

// The tosses: hold until the cue, then leap back and throw (the ground's also stops its slide).
void c5TossWhenCued(u8 attack, bool stopSlide) {
    step();
    if (self8(S5::kFrameCue) == 0)
        return c5HoldOpponentB();
    advancePhase();
    setSelf8(S5::kAirborne, 1);
    setSelf32(S5::kVelX, fixed(-2.0));
    // The flight adds the x acceleration to the speed on every step. The ground throw clears any
    // left from an earlier slide; the air throw passes false and carries its own into the flight.
    if (stopSlide)
        setSelf32(S5::kAccelX, 0);
    setSelf32(S5::kVelY, fixed(6.0));
    setSelf32(S5::kAccelY, fixed(-0.375));
    // The opponent is placed once more before the impact, and D0 is loaded only after that,
    // directly before the routine that takes the attack number from it.
    c5HoldOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void c5GroundThrowToss() {
    c5TossWhenCued(kC5GroundThrowKick, true);
}

// The flight back after a toss; the animation holds while +0x35 is 2.
void c5TossFlight() {
    c5MoveForwardAndFall();
    if (c5AtFloor()) {
        advancePhase();
        setSelf16(S5::kY, self16(S5::kFloorY));
        setSelf8(S5::kAirborne, 0);
        run(&requestVoice230);
    }
    // The test comes after the landing code, so the frame with cue 2 is still held on the landing
    // step and moves on only in the next row.
    if (self8(S5::kFrameCue) != 2)
        step();
}

constexpr Routine kC5GroundThrowRows[] = {&c5GroundThrowStart, &fallToNeutralVoiced, &c5GroundThrowLift,
                                          &c5GroundThrowDrop,  &c5GroundThrowImpact, &endAnimationToNeutral,
                                          &c5GroundThrowToss,  &c5TossFlight,        &endAnimationToNeutral};
constexpr RoutineTable kC5GroundThrowTable{kC5GroundThrowRows, "slot 5 ground throw phases"};

void c5AirThrowStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x1E);
}

void c5AirThrowTest() {
    if (!animationEnded())
        return step();
    // The reach animation has to finish before the test, which is made once. A refusal goes to the
    // third row, where the miss animation 0x1F plays out to neutral.
    if (!askWithD0(&testThrowAllowed, c5Kick() ? kC5AirThrowKick : kC5AirThrowPunch)) {
        advancePhase();
        return animationSet1(0x1F);
    }
    if (selfIsCpu()) {
        c5CpuThrowFacing();
    } else {
        const bool bit0 = (self16(S5::kAirThrowTurn) & 1) != 0;
        // The two throws read the bit in opposite senses: a punch turns round when bit 0 is set, a
        // kick when it is clear.
        if (c5Kick() != bit0)
            setSelf8(S5::kFacing, self8(S5::kFacing) ^ 1);
    }
    if (c5Kick())
        return c5ThrowHold(0x0C, 0x1D, &c5HoldOpponent);
    c5ThrowHold(6, 0x1C, &c5HoldOpponentB);
}

void c5AirThrowToss() {
    c5TossWhenCued(kC5AirThrowPunch, false);
}

void c5AirKickThrowCatch() {
    step();
    if (self8(S5::kFrameCue) != 0)
        advancePhase();
    c5HoldOpponent();
}

void c5AirKickThrowLeap() {
    // The cue is read before the animation steps, so the leap starts from the frame already on
    // show and its speeds first move the player in the next row.
    if (self8(S5::kFrameCue) == 2) {
        advancePhase();
        setSelf8(S5::kAirborne, 1);
        setSelf32(S5::kVelX, fixed(-3.0));
        setSelf32(S5::kAccelX, 0);
        setSelf32(S5::kVelY, fixed(4.0));
        setSelf32(S5::kAccelY, fixed(-0.875));
    }
    step();
    c5HoldOpponent();
}

void c5AirKickThrowFall() {
    c5MoveForwardAndFall();
    if (c5AtFloor()) {
        advancePhase();
        setSelf16(S5::kY, self16(S5::kFloorY));
        setSelf8(S5::kAirborne, 0);
    }
    // Cue 3 holds the falling frame until the floor is reached. The impact row steps without this
    // condition and so releases it.
    if (self8(S5::kFrameCue) != 3)
        step();
    c5HoldOpponent();
}

void c5AirKickThrowImpact() {
    step();
    if (self8(S5::kFrameCue) == 4) {
        advancePhase();
        // The hold runs before the impact here, so the opponent is hit from its final place in the
        // grip.
        c5HoldOpponent();
        gCpu.D0 = kC5AirThrowKick;
        return run(&applyThrowImpact);
    }
    c5HoldOpponent();
}

constexpr Routine kC5AirThrowRows[] = {&c5AirThrowStart,      &c5AirThrowTest,     &endAnimationToNeutral,
                                       &c5AirThrowToss,       &c5TossFlight,       &endAnimationToNeutral,
                                       &c5AirKickThrowCatch,  &c5AirKickThrowLeap, &c5AirKickThrowFall,
                                       &c5AirKickThrowImpact, &endTurnToNeutral};
constexpr RoutineTable kC5AirThrowTable{kC5AirThrowRows, "slot 5 air throw phases"};

// --- presentation poses ---

void c5PoseWait() {
    // The pose keeps its waiting animation until both the layer override and the slow motion are
    // over.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return step();
    advancePhase();
    // Poses are even numbers from 2, so pose 2 reads entry 0 (animation 0x23) and pose 0x0C entry
    // 5 (0x32). Pose 0 would wrap below the table, but the pose table sends it to c5PoseChoose and
    // it does not get here.
    animationSet0(tableByte(D5::kPoseAnimations, kC5PoseAnimationCount, self8(S5::kPoseChoice) / 2u - 1u,
                            "c5PoseAnimations"));
}

void c5PoseJump() {
    step();
    // The take-off waits for the cue to clear, not to rise, so the pose's animation must open with
    // a nonzero cue or the jump starts at once.
    if (self8(S5::kFrameCue) == 0) {
        advancePhase();
        setSelf8(S5::kAirborne, 1);
        setSelf32(S5::kVelY, fixed(5.0));
        setSelf32(S5::kAccelY, fixed(-0.25));
    }
}

void c5PoseFall() {
    fallStep();
    // Testing for a downward speed as well as the floor keeps the pose from landing on the very
    // step it leaves the ground.
    if (static_cast<s16>(self16(S5::kVertSpeed)) < 0 && c5AtFloor()) {
        advancePhase();
        c5Land();
    }
    if (self8(S5::kFrameCue) == 0)
        step();
}

void c5PoseStepForward() {
    step();
    if (self8(S5::kFrameCue) != 0) {
        advancePhase();
        movePixelsByFacing(42);
    }
}

// A type-28 subtype-12 flash owned by the player at the offset (x, y); none free: nothing.
void c5SpawnFlash(s16 x, s16 y) {
    // The player's address is kept before the pool is asked, because it is stored in the effect as
    // its owner; the new object itself comes back in A4.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
    write8(effect + EffectField::kObjectType, 28);
    write8(effect + EffectField::kObjectSubtype, 12);
    write16(effect + EffectField::kOwner, wordFromAddress(player));
    write16(effect + SharedFlashField::kOffsetX, static_cast<u16>(x));
    write16(effect + SharedFlashField::kOffsetY, static_cast<u16>(y));
}

void c5PoseEffect() {
    // The flash waits on the frame word, while the pose countdown below runs whether or not the
    // flash has appeared.
    if (self8(S5::kFrameWord) != 0) {
        advancePhase();
        c5SpawnFlash(7, 99);
    }
    poseCountdownToDone();
}

constexpr Routine kC5PlainPoseRows[] = {&startWaitPose60, &c5PoseWait, &poseCountdownToDone,
                                        &stepAnimationOnly};
constexpr RoutineTable kC5PlainPoseTable{kC5PlainPoseRows, "slot 5 pose phases"};
constexpr Routine kC5JumpPoseRows[] = {&startWaitPose60, &c5PoseWait,          &c5PoseJump,
                                       &c5PoseFall,      &poseCountdownToDone, &stepAnimationOnly};
constexpr RoutineTable kC5JumpPoseTable{kC5JumpPoseRows, "slot 5 jumping pose phases"};
constexpr Routine kC5StepPoseRows[] = {&startWaitPose60, &c5PoseWait,          &c5PoseStepForward,
                                       &c5PoseEffect,    &poseCountdownToDone, &stepAnimationOnly};
constexpr RoutineTable kC5StepPoseTable{kC5StepPoseRows, "slot 5 stepping pose phases"};

void c5PoseChoose() {
    // Four random bits pick one of 16 entries. Poses 2 to 8 each stand there three times and 0x0A
    // and 0x0C twice, so the first four are somewhat likelier.
    run(&nextRandom);
    setSelf8(S5::kPoseChoice, tableByte(D5::kPoseChoice, kC5PoseChoiceCount, gCpu.D0 & 15, "c5PoseChoice"));
}
template <const RoutineTable& Table> void c5PosePhases() {
    dispatchMovePhase(Table);
}
// The row is half the pose number. Pose 0 only makes the choice, and the chosen pose starts on the
// next call; pose 4 jumps, pose 8 steps forward, and the others share the plain phases.
constexpr Routine kC5PoseRows[] = {
    &c5PoseChoose,
    &c5PosePhases<kC5PlainPoseTable>,
    &c5PosePhases<kC5JumpPoseTable>,
    &c5PosePhases<kC5PlainPoseTable>,
    &c5PosePhases<kC5StepPoseTable>,
    &c5PosePhases<kC5PlainPoseTable>,
    &c5PosePhases<kC5PlainPoseTable>,
};
constexpr RoutineTable kC5PoseTable{kC5PoseRows, "slot 5 poses"};

// --- the entrance ---

// The long sequence meets slot 11 with exactly one computer player.
bool c5LongEntrance() {
    const BoardAddress rival = selfOpponent();
    const bool ownCpu = selfIsCpu();
    const bool rivalCpu = read8(rival + S5::kCpuControlled) != 0;
    // The inequality works as an exclusive or: two humans or two computers get the short entrance
    // even against slot 11.
    return read8(rival + S5::kCharacterSlot) == kC5EntranceRival && ownCpu != rivalCpu;
}

void c5EntranceShort() {
    setPhase(4);
    animationSet0(0x22);
}

void c5EntranceStep() {
    setPhase(8);
    // Each side steps 20 pixels towards increasing x on side zero and decreasing x on side one.
    // Phase 8 then leads to the first hit.
    setSelf16(S5::kX, static_cast<u16>(self16(S5::kX) + (c5SideOne() ? -20 : 20)));
    animationSet0(0x38);
}

void c5EntranceStart() {
    if (c5LongEntrance())
        return c5EntranceStep();
    c5EntranceShort();
}

// A hit of the long entrance: the shake starts about the x it stands at.
void c5EntranceHit(u16 shake) {
    if (static_cast<s8>(self8(S5::kFrameCue)) > 0) {
        // The x is saved once, at the hit, because the shake rewrites the player's x on each step
        // and needs a fixed centre.
        advancePhase();
        setSelf16(S5::kShakeCountdown, shake);
        setSelf16(S5::kEntranceX, self16(S5::kX));
        gCpu.D0 = read8(self32(S5::kFramePointer) + PlayerFrame::kAttackIndex);
        run(&spawnHitSparkForAttack);
        write32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase), boardAddress(0x48000) & ~0xFFu);
    }
    step();
}
void c5EntranceFirstHit() {
    c5EntranceHit(16);
}
void c5EntranceSecondHit() {
    c5EntranceHit(32);
}

void c5EntranceShake() {
    // The count drops by 2 a step and bits 1 and 2 pick the offset. From 16 the steps give 14, 12,
    // 10, 8 and so on, for offsets -2, 0, +2, 0, repeating; 16 therefore lasts 8 steps. A start
    // value must be even and above zero, or the count would pass 0 without matching it.
    const u16 left = static_cast<u16>(self16(S5::kShakeCountdown) - 2);
    setSelf16(S5::kShakeCountdown, left);
    const u16 dx = tableWord(D5::kEntranceShake, kC5EntranceShakeCount, (left & 6u) / 2u, "c5EntranceShake");
    setSelf16(S5::kX, static_cast<u16>(self16(S5::kEntranceX) + dx));
    if (left != 0)
        return;
    advancePhase();
    // The exact x is restored before the slide, which begins at 2 pixels a step backwards; adding
    // 0.359375 a step turns the speed positive on the sixth.
    setSelf16(S5::kX, self16(S5::kEntranceX));
    setSelf32(S5::kVelX, fixed(-2.0));
    setSelf32(S5::kAccelX, fixed(0.359375));
}

void c5EntranceBlast() {
    if (static_cast<s8>(self8(S5::kFrameCue)) > 0) {
        advancePhase();
        setSelf16(S5::kShakeCountdown, 48);
        setSelf16(S5::kEntranceX, self16(S5::kX));
        // D0 and D1 give the spawn routine its x and y offsets, mirrored by side. If no effect is
        // free the shake still starts, since the phase has already moved on.
        gCpu.D0 = static_cast<u16>(c5SideOne() ? -56 : 56);
        gCpu.D1 = 0;
        if (ask(&spawnEffect4At)) {
            const BoardAddress effect = gCpu.A4;
            write16(effect + HitSparkField::kSoundAndFlash, 0x200);
            write8(effect + EffectField::kFacing, read8(effect + EffectField::kFacing) ^ 1);
        }
        run(&requestSideSound23C);
    }
    step();
}

void c5EntranceTurn() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet0(0x39);
}

void c5EntranceFlash() {
    if (self8(S5::kFrameCue) != 0) {
        advancePhase();
        c5SpawnFlash(-17, 103);
    }
    step();
}

void c5EntranceEnd() {
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    run(&getObjectFrameBlock);
    // The hits and slides have shifted the player, so the end puts x at a fixed distance from the
    // scroll position: 96 pixels on side zero, 288 on side one.
    const u32 place = c5SideOne() ? fixed(288.0) : fixed(96.0);
    setSelf32(S5::kPosX, read32(gCpu.A3 + ScrollLayerField::kScrollX) + place);
    animationSet0(0);
}

constexpr Routine kC5EntranceRows[] = {
    &c5EntranceStart,    &c5EntranceShort,    &animateThenPlainNeutral, &c5EntranceStep,
    &c5EntranceFirstHit, &c5EntranceShake,    &slideUntilStoppedB,      &c5EntranceSecondHit,
    &c5EntranceShake,    &slideUntilStoppedB, &c5EntranceBlast,         &c5EntranceShake,
    &slideUntilStoppedB, &c5EntranceTurn,     &c5EntranceFlash,         &c5EntranceEnd,
};
constexpr RoutineTable kC5EntranceTable{kC5EntranceRows, "slot 5 entrance phases"};

// --- computer move tests ---

// The dash's choice of follow-up comes from the start direction.
void c5CpuTestDash() {
    const bool yes = c5Gauge48();
    // The button group is overwritten only when the test passes, so a refused dash leaves the
    // record as it was.
    if (yes)
        setSelf8(S5::kButtonGroup, self8(S5::kStartDirection));
    answerTest(yes);
}
void c5CpuTestActivation() {
    answerTest(self16(S5::kGauge) >= 72);
}

// One row for each even move number from 0 to 0x12, so move 8 uses the fifth row and the dash's
// two numbers share a test. A new move needs its row at half its number.
constexpr Routine kC5CpuTestRows[] = {
    &testLevelNotNegative, &cpuTestAlways, &cpuTestAlways,    &cpuTestAlways, &cpuTestLevel0Gauge48,
    &c5CpuTestDash,        &c5CpuTestDash, &cpuTestStockFlag, &cpuTestAlways, &c5CpuTestActivation,
};
constexpr RoutineTable kC5CpuTestTable{kC5CpuTestRows, "slot 5 computer move tests"};

// --- counters ---

void c5StartCounter(u32 state, u8 move, u8 opponentFreeze, u8 ownFreeze, u32 animation) {
    // Counters have no button strength to read, so the highest value is fixed here; tables indexed
    // by half the strength then give their third row.
    setSelf8(S5::kStrength, 4);
    startCounterMove(state, move, opponentFreeze, ownFreeze, animation);
}

} // namespace

void c5CommandInput() {
    runCommandChain(kC5Candidates);
}

void c5NormalAttack() {
    switch (self8(S5::kStance)) {
    case 0:
        // The crouch flag is written on each call for standing and crouching attacks; the air case
        // leaves it alone.
        setSelf8(S5::kCrouchPosture, 0);
        return dispatchMovePhase(c5Kick() ? kC5KickTable : kC5PunchTable);
    case 2:
        setSelf8(S5::kCrouchPosture, 1);
        return dispatchMovePhase(kC5CrouchTable);
    default:
        return dispatchMovePhase(kC5AirKickTable);
    }
}

void c5AirAttackStart() {
    // Phase 6 is the fourth row of the air kick table, so an ordinary air attack skips the special
    // rise and fall and goes straight to the shared ending.
    setPhase(6);
    setSelf8(S5::kStance, 4);
    setSelf8(S5::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    // A jump with a direction uses frames 0x18 to 0x1D and a straight one 0x12 to 0x17, kicks
    // three after punches. A strength 4 kick in a straight jump gives 0x12 + 2 + 3 = 0x17.
    u32 frame = (self8(S5::kMoveDirection) != 0 ? 0x18u : 0x12u) + strength() / 2u;
    if (c5Kick())
        frame += 3;
    attackFrame(frame);
    // At a negative level a kick replaces the state and frame just set with its own animation,
    // 0x24 to 0x26 by strength.
    if (selfLevel() < 0 && c5Kick()) {
        setPlayerState(0x000A0002);
        animationSet1(0x24 + strength() / 2u);
    }
}

void c5Throw() {
    if (self8(S5::kStance) == 4)
        return dispatchMovePhase(kC5AirThrowTable);
    dispatchMovePhase(kC5GroundThrowTable);
}

void c5Pose08() {
    // The pose byte must be 0 when the poses begin, or the random choice is skipped.
    kC5PoseTable.jump(self8(S5::kPoseChoice));
}

void c5Pose0E() {
    dispatchMovePhase(kC5EntranceTable);
}

void c5CounterStartAir() {
    c5StartCounter(0x0A0E0002, kC5LeapingAttack, 0x1B, 0x1F, 1);
}

void c5CounterStartGround() {
    // Level 0 takes the leaping counter, which uses move 2's number and a different state; the
    // other levels keep the ground move.
    if (selfLevel() == 0)
        return c5CounterStartAir();
    c5StartCounter(kC5CommandMove, kC5GroundCounter, 0x11, 0x15, 0);
}

void c5SetupHook() {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, 5);
    write8(object + AttachedField::kObjectSubtype, self8(S5::kCharacterSlot));
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    // Player and follower hold each other's address as a word, so either can find the other.
    // Position, facing and palette are copied so that the follower starts out matching the player.
    setSelf16(S5::kFollower, wordFromAddress(object));
    write32(object + AttachedField::kPosX, self32(S5::kPosX));
    write32(object + AttachedField::kPosY, self32(S5::kPosY));
    write8(object + AttachedField::kFacing, self8(S5::kFacing));
    write8(object + AttachedField::kCoordinateFrame, self8(S5::kCoordinateFrame));
    write8(object + AttachedField::kPaletteMode, self8(S5::kPaletteMode));
    write8(object + AttachedField::kPaletteNumber, self8(S5::kPaletteNumber));
}

void c5CpuMoveTest() {
    dispatchMove(kC5CpuTestTable);
}

} // namespace board
