/*
 * Drives one character's command moves, normal attacks, throws, poses and entrance, and answers
 * the computer player's move tests. The routines work on the current player's record through
 * self8, self16 and self32, and exchange arguments and results with shared routines through gCpu
 * registers and the carry flag. Normal attacks, throws and poses are tables of phase routines, and
 * the current phase picks the row. Phase numbers go up in twos, so phase 6 is row 3. A routine
 * moves to the next row or sets a phase by number, so reordering a table changes the behaviour.
 * kMoveScratch and kScriptTimer are reused with a different meaning from move to move.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot03_character.h"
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
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S3 = Slot3Field;

namespace {

// The player states that setPlayerState or startCommandMove receives. The dash, projectile, rising
// jump, button-15 move and both counters use the first; the gauge-mode activation and the three
// gauge moves use the second.
constexpr u32 kC3CommandMove = 0x000E0002;
constexpr u32 kC3UncancellableMove = 0x00100002;
constexpr u16 kC3Gauge48 = 48;

// The comparison is inclusive: a gauge of exactly 48 passes and 47 does not.
bool c3Gauge48() {
    return self16(S3::kGauge) >= kC3Gauge48;
}
bool c3NoShot() {
    return self8(S3::kProjectileCount) == 0;
}

// The step states the multi-shot's and the dash's commands share with the projectile and the
// gauge rush: +0x188..+0x197 and +0x1A0..+0x1A7.
void c3ClearSharedStepStates() {
    // Each step state is eight bytes long, cleared as two longs at +0 and +4.
    for (u32 offset : {S3::kStep21, S3::kStep13, S3::kStep14})
        for (u32 i = 0; i < 8; i += 4)
            setSelf32(S3::kCommandStates + offset + i, 0);
}

// 1: the gauge-mode activation; in the air outside the gauge mode and without turning.
bool c3PairAllowed() {
    // In the air the pair is refused while the gauge mode is already active; on the ground that
    // mode does not matter here. A running kPairCountdown refuses it in both cases.
    return self8(S3::kPairCountdown) == 0 && !(airborne() && self8(S3::kGaugeModeActive) != 0);
}
void c3PairAdmission() {
    // Returns nothing, so the routine that ran last leaves the answer. In the air only the state
    // test counts. On the ground the gauge check runs only after the state test said yes, so a no
    // from the state test stands.
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c3PairStart() {
    setPlayerState(kC3UncancellableMove);
    setSelf8(S3::kSpecialMoveNumber, kC3GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
// 2-4: the gauge moves.
bool c3MultiShotAllowed() {
    // Asks for level 0 exactly, at least 48 gauge and none of the player's own projectiles alive;
    // a single live shot is enough to refuse it.
    return selfLevel() == 0 && c3Gauge48() && c3NoShot();
}
void c3MultiShotCommand() {
    startCommandMove(kC3UncancellableMove, kC3MultiShot, true);
    run(&chooseStrengthByLevel);
}
bool c3DashLeapAllowed() {
    // Level 1 is the one level refused, so a negative level may still use this move, while the
    // multi-shot and the gauge rush demand exactly 0.
    return selfLevel() != 1 && c3Gauge48();
}
void c3DashLeapCommand() {
    c3ClearSharedStepStates();
    startCommandMove(kC3UncancellableMove, kC3DashLeap, true);
    run(&chooseStrengthByLevel7000);
}
bool c3GaugeRushAllowed() {
    return selfLevel() == 0 && c3Gauge48();
}
void c3GaugeRushCommand() {
    setSelf32(S3::kMoveLong84, 0);
    startCommandMove(kC3UncancellableMove, kC3GaugeRush, true);
    run(&chooseStrengthByLevel7000);
}
// 5: the dash, while no cancel window holds it.
bool c3DashAllowed() {
    return selfLevel() >= 0 && self8(S3::kCancelKeepB) == 0;
}
void c3DashCommand() {
    startCommandMove(kC3CommandMove, kC3DashFollowUp, true);
    run(&readStrengthGroup7000);
}
// 7: the projectile: one at a time, two in the gauge mode.
bool c3ProjectileAllowed() {
    const u8 alive = self8(S3::kProjectileCount);
    return alive == 0 || (self8(S3::kGaugeModeActive) != 0 && alive < 2);
}
void c3ProjectileCommand() {
    startCommandMove(kC3CommandMove, kC3Projectile, true);
    run(&readStrengthGroup0700);
}
// 8: the rising jump.
void c3RisingJumpCommand() {
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    c3ClearSharedStepStates();
    startCommandMove(kC3CommandMove, kC3RisingJump, true);
    run(&readStrengthGroup7000);
}
// 9: the button-15 move, in the gauge mode or with the set-up's stock; +0xA9 stays.
bool c3Button15Allowed() {
    return self8(S3::kGaugeModeActive) != 0 || self8(S3::kSetupPermission) != 0;
}
void c3Button15Command() {
    setPlayerState(kC3CommandMove);
    setSelf8(S3::kSpecialMoveNumber, kC3Button15);
    faceOpponent();
}

// The fields of a row are the input test, the offset of its step state (0 for the tests that pass
// none), an extra condition or nullptr, the admission check and the routine that starts the move.
// A row with nullptr has no condition of its own and depends on the input test and the admission
// alone.
constexpr CommandCandidate kC3Candidates[] = {
    {&testPairWithGauge, 0, &c3PairAllowed, &c3PairAdmission, &c3PairStart},
    {&checkCommand14, S3::kStep14, &c3MultiShotAllowed, &checkGaugeLevelMove, &c3MultiShotCommand},
    {&checkCommand11, S3::kStep11, &c3DashLeapAllowed, &checkGaugeLevelMove, &c3DashLeapCommand},
    {&checkCommand13, S3::kStep13, &c3GaugeRushAllowed, &checkGaugeLevelMove, &c3GaugeRushCommand},
    {&checkCommand02, S3::kStep02, &c3DashAllowed, &checkState0204Entry, &c3DashCommand},
    // The counter without the guard the core's own counter asks for.
    {&testPunchKickSameStrength, S3::kStepPunchKick, nullptr, &checkGaugeMove, &c3CounterStartAir},
    {&checkCommand21, S3::kStep21, &c3ProjectileAllowed, &checkState0204Entry, &c3ProjectileCommand},
    {&checkCommand18, S3::kStep18, nullptr, &checkState0204Entry, &c3RisingJumpCommand},
    {&testButton15, 0, &c3Button15Allowed, &checkState0204Entry, &c3Button15Command},
};

// --- normal attacks ---

void c3StartNormal() {
    // Shared opening of standing punches and kicks. It already advances the phase, so a caller
    // that wants another row must call setPhase afterwards. Strength is 0, 2 or 4, which makes the
    // gauge gain 0, 1 or 2.
    advancePhase();
    faceOpponent();
    setSelf8(S3::kCounterHittable, 1);
    run(&endHold);
    gainGauge(strength() / 2);
}

bool c3HumanAtLevel1() {
    return !selfIsCpu() && selfLevel() == 1;
}

// The table holds one reach word per strength, at index 0, 1 or 2. A distance equal to the reach
// still counts as near.
bool c3Beyond(u32 reachTable, const char* name) {
    return self16(S3::kOpponentBoxDistance) > tableWord(reachTable, 3, strength() / 2u, name);
}

// A human at level 1 picks the far punch by leaving bit 0 of the start direction clear; otherwise
// the distance decides. Near and far frames alternate, so a medium punch (strength 2) uses frame 2
// near and 3 far.
void c3PunchStart() {
    c3StartNormal();
    const bool far = c3HumanAtLevel1() ? (self8(S3::kStartDirection) & 1) == 0
                                       : c3Beyond(Slot3Data::kPunchReach, "c3PunchReach");
    attackFrame(strength() + (far ? 1u : 0u));
}

// Three held-direction kicks leave the normal path and jump to their own rows: light to the hop,
// medium to the slide, heavy to the stepping kick. What remains uses frames 6 to 11, near and far
// alternating as for punches.
void c3KickStart() {
    c3StartNormal();
    const u8 direction = self8(S3::kStartDirection);
    const bool held = (direction & 3) != 0;
    // The hop needs a negative level; at other levels a held light kick falls through to the plain
    // kick.
    if (held && selfLevel() < 0 && strength() == 0) {
        setPhase(10);
        return attackFrame(0x21);
    }
    if (held && strength() == 2) {
        setPhase(6);
        u32 speed = byFacing(fixed(3.0));
        // The brake opposes the speed, and 3.0 / 0.09375 gives 32 moves until the speed is used
        // up, about 49.5 pixels. Both signs must flip together for the other direction, or the
        // brake would speed the slide up.
        u32 brake = byFacing(fixed(-0.09375));
        if ((direction & 2) == 0) {
            speed = 0u - speed;
            brake = 0u - brake;
        }
        setSelf32(S3::kVelX, speed);
        setSelf32(S3::kAccelX, brake);
        return attackFrame(0x20);
    }
    if (held && strength() == 4) {
        setPhase(4);
        // No cue byte can equal 0xFFFF, so c3KickStep treats the first cue it sees as new.
        setSelf16(S3::kMoveScratch, 0xFFFF);
        return attackFrame(0x1F);
    }
    const bool far = !c3HumanAtLevel1() && c3Beyond(Slot3Data::kKickReach, "c3KickReach");
    attackFrame(6u + strength() + (far ? 1u : 0u));
}

// The heavy kick steps on each new cue, and on a repeated cue while +0x34 is up.
void c3KickStep() {
    if (animationEnded())
        return returnToNeutral();
    const u8 cue = self8(S3::kFrameCue);
    bool move = self8(S3::kFrameWord) != 0;
    if (cue != self16(S3::kMoveScratch)) {
        setSelf16(S3::kMoveScratch, cue);
        move = true;
    }
    if (move) {
        // Cue 0x16 is wiped after it was remembered. Its own step is 0, but if the cue still reads
        // 0 on the next call it differs from the remembered 0x16 and moves the player by 3.0.
        if (cue == 0x16)
            setSelf8(S3::kFrameCue, 0);
        moveXByFacing(c3StepAt(cue));
    }
    step();
}

// Holds the slide back until the cue drops to 0. The speed set in c3KickStart is not touched
// meanwhile.
void c3KickSlideWait() {
    if (self8(S3::kFrameCue) == 0)
        advancePhase();
    step();
}

void c3KickSlide() {
    if (animationEnded())
        return returnToNeutral();
    // A nonzero cue pauses both the movement and the braking, so the remaining speed is kept. The
    // position moves with the old speed before the brake is applied.
    if (self8(S3::kFrameCue) == 0) {
        setSelf32(S3::kPosX, self32(S3::kPosX) + self32(S3::kVelX));
        setSelf32(S3::kVelX, self32(S3::kVelX) + self32(S3::kAccelX));
    }
    step();
}

// The wind-up moves by whole pixels whenever kFrameWord holds a count, and clears it so that one
// count moves the player once. The cue then launches the hop. With 4.5 up and -0.5 per move, a hop
// from floor height is back at the floor on move 19, having gone 76 pixels forward.
void c3KickHopStart() {
    const u8 pixels = self8(S3::kFrameWord);
    if (pixels != 0) {
        setSelf8(S3::kFrameWord, 0);
        movePixelsByFacing(pixels);
    }
    if (self8(S3::kFrameCue) != 0) {
        advancePhase();
        setSelf32(S3::kVelX, byFacing(fixed(4.0)));
        setSelf32(S3::kAccelX, 0);
        setSelf32(S3::kVelY, fixed(4.5));
        setSelf32(S3::kAccelY, fixed(-0.5));
        setSelf8(S3::kAirborne, 1);
    }
    step();
}

// x += vx, y += vy, vy += ay; true once y is at or below the floor.
bool c3AirStep() {
    // The carry flag has the opposite sense of this result: set means still above the floor.
    run(&moveAndTestFloor);
    return gCpu.flagCarry == 0;
}

void c3KickHop() {
    if (!c3AirStep())
        return step();
    // The last move may end below the floor, so the height is set back to the floor line. The next
    // row, endMoveToCrouchFlagged, ends the kick.
    advancePhase();
    setSelf8(S3::kAirborne, 0);
    setSelf16(S3::kY, self16(S3::kFloorY));
    run(&requestVoice230);
    animationSet1(0x31);
}

constexpr Routine kC3CrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kC3CrouchTable{kC3CrouchRows, "slot 3 crouching normal phases"};
constexpr Routine kC3PunchRows[] = {&c3PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC3PunchTable{kC3PunchRows, "slot 3 standing punch phases"};
// c3KickStart enters this table by number: phase 4 is c3KickStep, 6 the slide wait, 10 the hop
// start. The plain kick simply continues with row 1.
constexpr Routine kC3KickRows[] = {
    &c3KickStart, &normalAttackRecoveryEntry, &c3KickStep, &c3KickSlideWait, &c3KickSlide, &c3KickHopStart,
    &c3KickHop,   &endMoveToCrouchFlagged};
constexpr RoutineTable kC3KickTable{kC3KickRows, "slot 3 standing kick phases"};

// --- throws ---

bool c3Kick() {
    return self8(S3::kButtonGroup) != 0;
}

void c3MoveWorld() {
    run(&moveXYWorldB);
}
// The signed comparison lets a height that has dropped below zero count as under the floor instead
// of as a very large height.
bool c3AtFloor() {
    return static_cast<s16>(self16(S3::kY)) <= static_cast<s16>(self16(S3::kFloorY));
}

void c3GroundThrowStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x27);
}

// For a human, input bits of 1 give facing 1, 2 or 3 give facing 0, and 0 keeps the present
// facing. The computer goes by its place on the screen: facing 1 when its X lies beyond the shown
// scroll position plus 0xC0, otherwise 0.
void c3ThrowTurn() {
    if (!selfIsCpu()) {
        const u16 bits = self16(S3::kThrowTurnInput) & 3;
        if (bits == 1)
            setSelf8(S3::kFacing, 1);
        else if (bits != 0)
            setSelf8(S3::kFacing, 0);
        return;
    }
    run(&getObjectFrameBlock);
    const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
    setSelf8(S3::kFacing, self16(S3::kX) > centre ? 1 : 0);
}

// The throw is tested only once the reaching animation has ended. A miss goes on to row 2, which
// plays animation 0x28 out. A punch throw goes to the slam at phase 0x0C, a kick throw to the hold
// at phase 6.
void c3GroundThrowTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, c3Kick() ? 0x59 : 0x58)) {
        advancePhase();
        return animationSet1(0x28);
    }
    c3ThrowTurn();
    if (!c3Kick()) {
        setPhase(0x0C);
        return animationSet1(0);
    }
    setPhase(6);
    setSelf16(S3::kHoldTimer, 180);
    setSelf16(S3::kMoveScratch, 0);
    animationSet1(3);
}

void c3ThrowFinish() {
    setPhase(0x0A);
    animationSet1(4);
}

// The kick hold: every trigger frame hits again; it lasts while the opponent stands and holds.
void c3ThrowHold(bool first) {
    // Clearing the cue makes each cue hit once. On the first hit the phase moves on to
    // c3ThrowHoldMore, which must happen before c3ThrowFinish can be called, because that sets its
    // phase by number and would otherwise be advanced past the release.
    if (self8(S3::kFrameCue) != 0) {
        setSelf8(S3::kFrameCue, 0);
        if (first)
            advancePhase();
        if (askWithD0(&applyHitWithSpark, 0x5A))
            return c3ThrowFinish();
        setSelf8(S3::kScriptTimer, self8(S3::kScriptTimer) + 1);
    }
    run(&advanceByInputOrChance);
    // kScriptTimer counts the hits here. While it is 0 the tests below are skipped, so they cannot
    // end the hold before the first hit.
    if (self8(S3::kScriptTimer) == 0)
        return step();
    if (read8(selfOpponent() + S3::kKnockedOut) == 0)
        return c3ThrowFinish();
    if (ask(&testCpuThrowEscape))
        return c3ThrowFinish();
    step();
}
void c3ThrowHoldFirst() {
    c3ThrowHold(true);
}
void c3ThrowHoldMore() {
    c3ThrowHold(false);
}

void c3ThrowRelease() {
    if (animationEnded())
        return returnToNeutral();
    // The release deals its impact with attack 0x59, the same number c3GroundThrowTest used to
    // test the kick throw. The cue is cleared so that this happens once per cue.
    if (self8(S3::kFrameCue) != 0) {
        gCpu.D0 = 0x5B;
        run(&spawnHitSparkForAttack);
        setSelf8(S3::kFrameCue, 0);
        gCpu.D0 = 0x59;
        run(&applyThrowImpact);
    }
    step();
}

void c3ShakeScreen() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 0x30);
}

// The hit result is not used here, unlike in the hold: the slam goes on to its impact either way.
void c3ThrowSlam() {
    if (self8(S3::kFrameCue) != 0) {
        advancePhase();
        c3ShakeScreen();
        gCpu.D0 = 0x5C;
        run(&applyHitWithSpark);
    }
    step();
}

void c3ThrowSlamImpact() {
    // Waits for a cue of 0x80 or more, which reads as negative in a signed byte. The smaller cue
    // that started the slam therefore cannot trigger the impact as well.
    if (static_cast<s8>(self8(S3::kFrameCue)) < 0) {
        advancePhase();
        gCpu.D0 = 0x58;
        run(&applyThrowImpact);
    }
    step();
}

constexpr Routine kC3GroundThrowRows[] = {&c3GroundThrowStart, &c3GroundThrowTest, &endAnimationToNeutral,
                                          &c3ThrowHoldFirst,   &c3ThrowHoldMore,   &c3ThrowRelease,
                                          &c3ThrowSlam,        &c3ThrowSlamImpact, &endAnimationToNeutral};
constexpr RoutineTable kC3GroundThrowTable{kC3GroundThrowRows, "slot 3 ground throw phases"};

// The phase is chosen before the reach test: 4 for the punch throw, 0x0E for the kick throw. A
// failed test overwrites it with 2, the fall back to neutral. The gauge gain of 3 is given whether
// or not the throw connects.
void c3AirThrowStart() {
    gainGauge(3);
    setPhase(4);
    u32 attack = 0x52;
    if (c3Kick()) {
        attack = 0x53;
        setPhase(0x0E);
    }
    if (!askWithD0(&testAttackReach, attack)) {
        setPhase(2);
        return animationSet1(0x2A);
    }
    setSelf8(S3::kScriptTimer, 12);
}

void c3AirThrowLift() {
    advancePhase();
    setSelf16(S3::kMoveScratch, 12);
    gainGauge(4);
    animationSet1(1);
}

void c3AirThrowDrop() {
    c3MoveWorld();
    if (!c3AtFloor())
        return step();
    advancePhase();
    setSelf16(S3::kY, self16(S3::kFloorY));
    c3ShakeScreen();
    gCpu.D0 = 0x5D;
    run(&applyHitWithSpark);
    animationSet1(2);
}

// Counts down the 12 set in c3AirThrowLift. Calls 1 to 11 only step the animation; call 12 reaches
// 0 and runs the drop at once, so no frame is lost between carrying and falling.
void c3AirThrowCarry() {
    const u16 left = static_cast<u16>(self16(S3::kMoveScratch) - 1);
    setSelf16(S3::kMoveScratch, left);
    if (left != 0)
        return step();
    advancePhase();
    c3AirThrowDrop();
}

void c3AirThrowImpact() {
    if (self8(S3::kFrameCue) != 0) {
        advancePhase();
        gCpu.D0 = 0x52;
        run(&applyThrowImpact);
    }
    step();
}

void c3AirKickThrowStart() {
    advancePhase();
    gainGauge(4);
    animationSet1(0x30);
}

// Launches the player at 2.0 forward and 4.625 up, slowed by 0.375 per move. The cue is cleared
// because c3AirKickThrowFall takes the next nonzero cue as its signal to start moving.
void c3AirKickThrowLaunch() {
    if (self8(S3::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S3::kFrameCue, 0);
        setSelf32(S3::kVelX, byFacing(fixed(2.0)));
        setSelf32(S3::kAccelX, 0);
        setSelf32(S3::kVelY, fixed(4.625));
        setSelf32(S3::kAccelY, fixed(-0.375));
        gCpu.D0 = 0x54;
        run(&spawnHitSparkForAttack);
        gCpu.D0 = 0x53;
        run(&applyThrowImpact);
    }
    step();
}

// While the cue is 0 only the animation runs. Once it is set only the movement runs, without a
// step, so the picture and the cue hold until the floor is reached.
void c3AirKickThrowFall() {
    if (self8(S3::kFrameCue) == 0)
        return step();
    c3MoveWorld();
    if (!c3AtFloor())
        return;
    advancePhase();
    setSelf16(S3::kY, self16(S3::kFloorY));
    run(&enterPlayerState04);
}

constexpr Routine kC3AirThrowRows[] = {&c3AirThrowStart,       &fallToNeutral,       &c3AirThrowLift,
                                       &c3AirThrowCarry,       &c3AirThrowDrop,      &c3AirThrowImpact,
                                       &endAnimationToNeutral, &c3AirKickThrowStart, &c3AirKickThrowLaunch,
                                       &c3AirKickThrowFall};
constexpr RoutineTable kC3AirThrowTable{kC3AirThrowRows, "slot 3 air throw phases"};

// --- presentation poses ---

void c3PoseChoose() {
    advancePosePhase();
    setSelf8(S3::kScriptTimer, 60);
    // A held kick may ask for pose 5 or 6, which the table lacks: those play as no button would.
    if (self8(S3::kPoseChoice) == 0 || self8(S3::kPoseChoice) / 2u >= kC3PoseAnimationCount) {
        // The random number is cut to 0..15 to index the choice table. The choice is stored
        // doubled, like one made by button, so that halving it below gives the animation index: an
        // entry of 2 is stored as 4 and plays animation entry 2.
        run(&nextRandom);
        setSelf8(S3::kPoseChoice, static_cast<u8>(2 * tableByte(Slot3Data::kPoseChoice, kC3PoseChoiceCount,
                                                                gCpu.D0 & 15, "c3PoseChoice")));
    }
    animationSet0(tableByte(Slot3Data::kPoseAnimations, kC3PoseAnimationCount, self8(S3::kPoseChoice) / 2u,
                            "c3PoseAnimations"));
}

constexpr Routine kC3Pose08Rows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c3PoseChoose,
                                     &tickTimer3BAndAnimate};
constexpr RoutineTable kC3Pose08Table{kC3Pose08Rows, "slot 3 presentation pose phases"};

constexpr u8 kC3RivalSlot = 10;
constexpr u16 kC3RivalStage = 0x14;
constexpr u8 kC3DropInEffect = 0x2F;
constexpr u32 kC3DropInFacing = 0x31; // the type-0x2F effect's byte: the facing it takes

// The special entrance needs all of these at once: a clear gate, at least one of the two players
// run by the computer, the opponent in slot 10 with either of its two flags set, and stage 0x14.
bool c3DropInEntrance() {
    const BoardAddress rival = selfOpponent();
    return read8(workRamGlobal(WorkRamGlobals::kRivalEntranceGate)) == 0 &&
           (selfIsCpu() || read8(rival + S3::kCpuControlled) != 0) &&
           read8(rival + S3::kCharacterSlot) == kC3RivalSlot &&
           (read8(rival + S3::kLargeKnockOut) != 0 || read8(rival + S3::kByte15D) != 0) &&
           read16(workRamGlobal(WorkRamGlobals::kStageNumber)) == kC3RivalStage;
}

void c3EntranceStart() {
    if (!c3DropInEntrance()) {
        setSelf8(S3::kAction, 2);
        return animationSet0(0x22);
    }
    // kAction 4 is row 2, c3EntranceWait. The player hangs at height 0xF0 with no speed, turned
    // away from its normal facing; c3EntranceTurn flips the facing back after the landing.
    setSelf8(S3::kAction, 4);
    setSelf8(S3::kScriptTimer, 80);
    setSelf8(S3::kFacing, self8(S3::kFacing) ^ 1);
    setSelf32(S3::kVelX, 0);
    setSelf32(S3::kAccelX, 0);
    setSelf32(S3::kVelY, 0);
    setSelf32(S3::kAccelY, fixed(-0.140625));
    setSelf16(S3::kY, 0xF0);
    // The player's address is taken before the request so that it can be stored as the owner. With
    // no effect object free, the entrance goes on without the effect.
    const BoardAddress player = gCpu.A6;
    if (ask(&takeEffectObject)) {
        const BoardAddress effect = gCpu.A4;
        write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
        write8(effect + EffectField::kObjectType, kC3DropInEffect);
        write8(effect + kC3DropInFacing, self8(S3::kFacing));
        write16(effect + EffectField::kOwner, wordFromAddress(player));
    }
    animationSet0(0x32);
}

void c3EntranceFall() {
    if (!c3AirStep())
        return step();
    advancePosePhase();
    setSelf16(S3::kY, self16(S3::kFloorY));
    run(&requestVoice230);
    animationSet0(0x30);
}

// The test is for a negative value, so a start of 80 gives 80 waiting calls and the fall begins on
// call 81. Waiting calls do not step the animation. The first fall move happens in the same call
// that ends the wait.
void c3EntranceWait() {
    const u8 left = static_cast<u8>(self8(S3::kScriptTimer) - 1);
    setSelf8(S3::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return;
    advancePosePhase();
    c3EntranceFall();
}

void c3EntranceTurn() {
    if (!animationEnded())
        return step();
    setSelf8(S3::kAction, 2);
    setSelf8(S3::kFacing, self8(S3::kFacing) ^ 1);
    animationSet0(0x31);
}

constexpr Routine kC3Pose0ERows[] = {&c3EntranceStart, &animateThenPlainNeutral, &c3EntranceWait,
                                     &c3EntranceFall, &c3EntranceTurn};
constexpr RoutineTable kC3Pose0ETable{kC3Pose0ERows, "slot 3 entrance phases"};

// --- computer move tests ---

void c3CpuTestGaugeRush() {
    // Makes the same clear of kMoveLong84 as c3GaugeRushCommand does for a human, but only when
    // the answer is yes, so a refused test leaves the record unchanged.
    const bool yes = selfLevel() == 0 && c3Gauge48();
    if (yes)
        setSelf32(S3::kMoveLong84, 0);
    answerTest(yes);
}
void c3CpuTestDash() {
    answerTest(selfLevel() >= 0 && self8(S3::kCancelKeepB) == 0);
}

// Rows follow the move numbers of the dispatch tables, two per row: row 2 answers for move 4, the
// gauge rush, and row 9 for move 0x12, the dash. A new or moved row has to keep that match.
constexpr Routine kC3CpuTestRows[] = {
    &cpuTestAlways, &testFlag238Clear, &c3CpuTestGaugeRush, &testGauge48,   &cpuTestLevel0Gauge48NoShot,
    &cpuTestAlways, &cpuTestStockFlag, &cpuTestAlways,      &cpuTestAlways, &c3CpuTestDash,
};
constexpr RoutineTable kC3CpuTestTable{kC3CpuTestRows, "slot 3 computer move tests"};

// --- counters ---

void c3StartCounter(u8 move, u8 ownFreeze, u8 opponentFreeze) {
    // Starts both counters. The player's own timer is four higher than the hit stop given to the
    // opponent: 29 against 25 for the air counter, 28 against 24 for the ground one. Animation 5
    // is started here, so the counter's phase table needs no start row.
    setPlayerState(kC3CommandMove);
    setSelf8(S3::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S3::kCounterHittable, 1);
    setSelf8(S3::kCrouchPosture, 0);
    setSelf8(S3::kHitStopTimer, 0);
    setSelf8(S3::kInvulnerableTimer, ownFreeze);
    write8(selfOpponent() + S3::kHitStopTimer, opponentFreeze);
    animationSet1(5);
}

} // namespace

void c3CommandInput() {
    runCommandChain(kC3Candidates);
}

void c3NormalAttack() {
    if (self8(S3::kStance) != 0) {
        setSelf8(S3::kCrouchPosture, 1);
        return dispatchMovePhase(kC3CrouchTable);
    }
    setSelf8(S3::kCrouchPosture, 0);
    if (c3Kick())
        return dispatchMovePhase(kC3KickTable);
    dispatchMovePhase(kC3PunchTable);
}

// The strength must be read before it is used for the gauge and the frame. Neutral kicks take
// frames 0x15 to 0x17 and directional ones 0x1B to 0x1D, with the punches three lower: a medium
// neutral punch gives 1 + 0x15 - 3 = 0x13.
void c3AirAttackStart() {
    setPhase(6);
    setSelf8(S3::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    u32 frame = strength() / 2u + (self8(S3::kMoveDirection) != 0 ? 0x1Bu : 0x15u);
    if (!c3Kick())
        frame -= 3;
    attackFrame(frame);
}

void c3Throw() {
    if (self8(S3::kStance) == 4)
        dispatchMovePhase(kC3AirThrowTable);
    else
        dispatchMovePhase(kC3GroundThrowTable);
    // Runs after the phase routine on every call, so the opponent is placed from the player's
    // position and frame of this same call. A4 has to be loaded again because the phase routines
    // may have changed it.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void c3Pose08() {
    // Poses keep their phase in kAction, which goes up in twos like the move phases and is moved
    // on by advancePosePhase.
    kC3Pose08Table.jump(self8(S3::kAction));
}

void c3Pose0E() {
    kC3Pose0ETable.jump(self8(S3::kAction));
}

// Despite its name this is the common entry from the command table: any nonzero gauge level is
// passed on to the ground version.
void c3CounterStartAir() {
    if (self8(S3::kGaugeLevel) != 0)
        return c3CounterStartGround();
    c3StartCounter(kC3CounterAir, 0x1D, 0x19);
}

void c3CounterStartGround() {
    c3StartCounter(kC3CounterGround, 0x1C, 0x18);
}

void c3SetupHook() {
    // Links the two records both ways: the object stores the player's word address as its owner,
    // and the player keeps the object's in kCompanion0. If no object can be had, kCompanion0 is
    // left as it was.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, 3);
    write8(object + AttachedField::kObjectSubtype, self8(S3::kCharacterSlot));
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    setSelf16(S3::kCompanion0, wordFromAddress(object));
}

void c3CpuMoveTest() {
    dispatchMove(kC3CpuTestTable);
}

u32 c3StepAt(u8 offset) {
    // Two longs of 3.0 at byte offsets 0 and 4; every other offset reads 0 (the bytes past them).
    return offset == 0 || offset == 4 ? fixed(3.0) : 0;
}

} // namespace board
