/*
 * Runs slot 7's part of a fight apart from its special moves' own phases: it recognises commands,
 * and plays the normals, throws, win pose and entrances. Each of these is a table of small
 * routines indexed by an even phase number, so phase 2n runs row n; a routine does one frame's
 * work and picks the next phase with advancePhase or setPhase. All state lives in the player's
 * record, reached through gCpu.A6, and shared services take and return values in gCpu's registers,
 * so D0, A3 and A4 must be used right after the call that set them. A command only sets the state,
 * move number and strength; the counters' starts are shared by the command list and the
 * character's rows. Several record bytes serve different phases in turn, so a phase must set what
 * the next one reads.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/slot07_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace board {

using namespace generic;
using S7 = Slot7Field;
using D7 = Slot7Data;

namespace {

// The two states differ in the upper word. The moves that ask for gauge (0x04, 0x0A, 0x10, 0x14)
// enter with the second, the others with the first.
constexpr u32 kC7CommandMove = 0x000E0002;
constexpr u32 kC7UncancellableMove = 0x00100002;
// What the scripted entrance restores: its three hits take 16 each, so a full player stands at 96
// until then.
constexpr u16 kC7FullVitality = 144;

bool c7GaugeAtLeast(u16 amount) {
    return self16(S7::kGauge) >= amount;
}
// Any nonzero group counts as B, which the chain's follow-up relies on when it stores 2.
bool c7GroupB() {
    return self8(S7::kButtonGroup) != 0;
}
bool c7SideOne() {
    return self8(S7::kSideIndex) == 1;
}
// The caller chooses the turn and the flag: face is false for a start that must keep its facing in
// the air, and attacking raises the flag that makes the player open to a counter hit.
void c7Start(u32 state, u8 move, bool face, bool attacking) {
    setPlayerState(state);
    setSelf8(S7::kSpecialMoveNumber, move);
    if (face)
        faceOpponent();
    if (attacking)
        setSelf8(S7::kCounterHittable, 1);
}
void c7Toward(s32 pixels) {
    movePixelsByFacing(pixels);
}

// --- command input ---

bool c7PairAllowed() {
    // An active gauge mode blocks the pair command only in the air; on the ground the countdown
    // alone decides here.
    return self8(S7::kPairCountdown) == 0 && !(airborne() && self8(S7::kGaugeModeActive) != 0);
}
// Returns nothing itself: the answer is what the last routine run leaves behind. On the ground a
// no from isPlayerState020A therefore stands, and the gauge test is not reached.
void c7PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c7PairStart() {
    c7Start(kC7UncancellableMove, kC7GaugeModeActivation, !airborne(), false);
    run(&chooseGaugeModeStrength);
}
// Inclusive, so a gauge of exactly 144 passes.
bool c7FullGaugeAllowed() {
    return selfLevel() != 1 && c7GaugeAtLeast(144);
}
// No strength is read from the buttons: it is set to 4, the highest of 0, 2 and 4, in both the
// strength and the paid strength.
void c7FullGaugeCommand() {
    c7Start(kC7UncancellableMove, kC7FullGaugeGrab, true, false);
    setSelf8(S7::kStrength, 4);
    setSelf8(S7::kPaidStrength, 4);
}
bool c7Level0Gauge48() {
    return selfLevel() == 0 && c7GaugeAtLeast(48);
}
// Copies the force flag before anything else in the start runs, so the move can later tell how it
// was entered even if the flag changes.
void c7RisingCommand() {
    setSelf8(S7::kForcedAtStart, self8(S7::kForceStrong));
    c7Start(kC7UncancellableMove, kC7RisingMultiHit, true, true);
    run(&chooseStrengthByLevel);
}
void c7RushCommand() {
    c7Start(kC7UncancellableMove, kC7ChargedRush, true, true);
    run(&chooseStrengthByLevel7000);
}
// The move, flag and strength reader are template arguments because the candidate table holds
// plain routine pointers with no room for parameters.
template <u8 Move, bool Attacking, Routine Strength> void c7OrdinaryCommand() {
    c7Start(kC7CommandMove, Move, true, Attacking);
    run(Strength);
}
bool c7ButtonAllowed() {
    return self8(S7::kGaugeModeActive) != 0 || self8(S7::kSetupPermission) != 0;
}
void c7ButtonCommand() {
    c7Start(kC7CommandMove, kC7ButtonMove, true, false);
}

// Each row gives the input test, its step state's offset from kCommandStates, an extra condition
// (nullptr for none), the state admission and the start. Keep the order when adding a row: it is
// the order in which the chain is given the candidates, and inputs can overlap.
constexpr CommandCandidate kC7Candidates[] = {
    {&testPairWithGauge, 0, &c7PairAllowed, &c7PairAdmission, &c7PairStart},
    {&checkCommand33, S7::kStep33, &c7FullGaugeAllowed, &checkGaugeLevelMove, &c7FullGaugeCommand},
    {&checkCommand56, S7::kStep56, nullptr, &checkState0204Entry,
     &c7OrdinaryCommand<kC7JumpAttack, true, &readStrengthGroup7000>},
    {&checkCommand40, S7::kStep40, &c7Level0Gauge48, &checkGaugeLevelMove, &c7RisingCommand},
    {&checkCommand39, S7::kStep39, &c7Level0Gauge48, &checkGaugeLevelMove, &c7RushCommand},
    {&checkCommand61, S7::kStep61, nullptr, &checkState0204Entry,
     &c7OrdinaryCommand<kC7JumpingGrab, false, &readStrengthGroup0700>},
    {&checkCommand60, S7::kStep60, nullptr, &checkState0204Entry,
     &c7OrdinaryCommand<kC7Dash, true, &readStrengthGroup7000>},
    {&checkCommand57, S7::kStep57, nullptr, &checkState0204Entry,
     &c7OrdinaryCommand<kC7TurningSlide, true, &readStrengthGroup0700>},
    {&testPunchKickSameStrength, S7::kStepPunchKick, nullptr, &checkGaugeMove, &c7CounterStartAir},
    {&testButton15, 0, &c7ButtonAllowed, &checkState0204Entry, &c7ButtonCommand},
};

// --- normal attacks ---

void c7StartNormal() {
    // The phase moves on first, so a start that wants another phase must call setPhase after this.
    // The gauge gain is strength / 2: 0, 1 or 2.
    advancePhase();
    faceOpponent();
    setSelf8(S7::kCounterHittable, 1);
    run(&endHold);
    gainGauge(static_cast<s32>(c7Half()));
}
// The far frame: by the reach of the strength, or for a human at level 1 while bit 0 of the start
// direction is clear.
bool c7Far(u32 reach, const char* name) {
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S7::kStartDirection) & 1) == 0;
    // The distance must exceed the entry; an equal one is still near.
    return self16(S7::kOpponentBoxDistance) > tableWord(reach, 3, c7Half(), name);
}
// Strength is 0, 2 or 4, so adding 1 for far fills frames 0 to 5: a far strength 2 gives 3. Group
// B uses 6 to 11 in the same way.
u32 c7GroupAFrame() {
    return strength() + (c7Far(D7::kGroupAReach, "c7GroupAReach") ? 1u : 0u);
}
bool c7StartBit(u8 bit) {
    return (self8(S7::kStartDirection) & bit) != 0;
}

// The tests run from special to general and the first that fits wins. The chain mask is not
// cleared here, unlike in the other groups' starts, since it has to survive from one chained
// normal to the next.
void c7GroupAStart() {
    c7StartNormal();
    setSelf8(S7::kAttackContact, 0);
    const u8 s = strength();
    if (s == 0) {
        // The weakest normal restarts the mask with its own bit, dropping whatever an earlier
        // chain had collected.
        setSelf8(S7::kChainMask, 1);
        return attackFrame(c7GroupAFrame());
    }
    // A chained strength 2 takes the far frame 3 at any distance, and this comes before the
    // direction test, so it can't become the stepping attack.
    if (s == 2 && self8(S7::kChained) != 0)
        return attackFrame(3);
    if (s == 2 && c7StartBit(2)) {
        setPhase(4);
        return attackFrame(0x1E);
    }
    if (selfIsCpu())
        return attackFrame(c7StartBit(2) ? 0x22 : c7GroupAFrame());
    // The mask is 7 once all three strengths are in the chain: 1 from strength 0, then 2 and 4
    // make 1 | 2 | 4. Only then does a human's strongest normal become frame 0x22.
    if (s == 4 && self8(S7::kChainMask) == 7)
        return attackFrame(0x22);
    attackFrame(c7GroupAFrame());
}

// The 32 pixels are covered at once, before the frame starts. It leaves the phase alone, so
// callers set phase 4 first.
void c7StepIn() {
    run(&clearPlayerCounters);
    c7Toward(32);
    run(&endHold);
    attackFrame(0x23);
}

// Ways on are tried in order: the end of the animation, the computer's decision, a cancel on a
// negative cue, the follow-up after a full chain, then an ordinary chain. Going back to phase 0
// makes the next frame run the start again with the new attack.
void c7GroupARecovery() {
    if (animationEnded()) {
        // Without this the next unrelated normal could inherit bits and pass for the end of a
        // chain.
        setSelf8(S7::kChainMask, 0);
        return run(&returnToNeutral);
    }
    if (selfIsCpu()) {
        if (ask(&cpuDecideReaction)) {
            if (strength() != 0)
                c7Toward(24);
            setPhase(0);
        }
        return step();
    }
    if (static_cast<s8>(self8(S7::kFrameCue)) < 0 && ask(&startBasicAttack)) {
        // Tells the next start that it was chained. This route adds no bit to the mask and no step
        // forward, unlike the one at the end.
        setSelf8(S7::kChained, 0xFF);
        setPhase(0);
        return step();
    }
    // The follow-up needs the whole chain, its last hit at strength 4, that hit to have made
    // contact, and bit 0x40 newly pressed.
    const bool followUp = self8(S7::kChainMask) == 7 && strength() == 4 &&
                          (self8(S7::kPressedHigh) & 0x40) != 0 && self8(S7::kAttackContact) != 0;
    // Direction bit 4 at level 0 or above rules the follow-up out, and the code goes on to the
    // ordinary chain. Inside, bit 4 therefore means a negative level: it tries the chain throw and
    // falls back to the step-in if out of reach.
    if (followUp && !(c7StartBit(4) && selfLevel() >= 0)) {
        if (c7StartBit(4) && askWithD0(&testReachIfOpponentFrameAllows, kC7ChainThrow)) {
            setPhase(6);
            animationSet1(0x31);
        } else {
            setPhase(4);
            // Makes c7NormalAttack use group B's table from the next frame, where phase 4 is
            // c7GroupBStepping rather than this group's phase 4.
            setSelf8(S7::kButtonGroup, 2);
            c7StepIn();
        }
        return step();
    }
    if (ask(&startBasicAttackB)) {
        // Adds the bit of strength / 2: strength 4 sets 1 << 2 = 4, turning a mask of 3 into 7.
        setSelf8(S7::kChainMask, self8(S7::kChainMask) | static_cast<u8>(1u << c7Half()));
        if (self8(S7::kGaugeModeActive) == 0)
            c7Toward(24);
        setSelf8(S7::kChained, 0xFF);
        setPhase(0);
    }
    step();
}

// Steps first so that a cue on a newly reached frame acts in the same call.
void c7GroupASteps() {
    step();
    if (animationEnded()) {
        setSelf8(S7::kChainMask, 0);
        return run(&returnToNeutral);
    }
    if (c7CueSet()) {
        c7Toward(self8(S7::kFrameCue));
        // The cue is a distance here; left set, it would move the player again on each call while
        // the frame lasts.
        setSelf8(S7::kFrameCue, 0);
    }
}
// The cue marks the impact, which takes its attack record in D0. The opponent is placed after the
// step so that it follows the new frame; c7NormalAttack does not do this after its phases as
// c7Throw does.
void c7ChainThrowHold() {
    if (c7CueSet()) {
        advancePhase();
        gCpu.D0 = kC7ChainThrow;
        run(&applyThrowImpact);
    }
    step();
    run(&positionOpponentAndSetFrame);
}
void c7ChainThrowEnd() {
    if (!animationEnded())
        return step();
    // The player comes out of the throw facing the other way.
    setSelf8(S7::kFacing, self8(S7::kFacing) ^ 1);
    setSelf8(S7::kChainMask, 0);
    run(&returnToNeutral);
}

// Clearing the mask means a group B normal breaks off a group A chain. Strength 4 goes to phase 4,
// bypassing the recovery phase that weaker ones enter, and a computer player holding direction bit
// 2 steps in instead.
void c7GroupBStart() {
    c7StartNormal();
    setSelf8(S7::kAttackContact, 0);
    setSelf8(S7::kChainMask, 0);
    if (strength() == 4) {
        setPhase(4);
        if (selfIsCpu() && c7StartBit(2))
            return c7StepIn();
    }
    attackFrame(6u + strength() + (c7Far(D7::kGroupBReach, "c7GroupBReach") ? 1u : 0u));
}
// The cue is a flag here and is not cleared, so each call that finds it set moves 28 pixels more.
void c7GroupBStepping() {
    step();
    if (c7CueSet())
        c7Toward(28);
    if (animationEnded()) {
        setSelf8(S7::kChainMask, 0);
        run(&returnToNeutral);
    }
}

void c7CrouchAStart() {
    c7StartNormal();
    setSelf8(S7::kChainMask, 0);
    attackFrame(12u + c7Half());
}
// Only an unchained strength 4 is special: with direction bit 2 it hops, otherwise it slides. The
// slide uses frame 0x11, which is also 15 + 2, the plain strong frame; the phase alone makes it
// slide.
void c7CrouchBStart() {
    c7StartNormal();
    setSelf8(S7::kChainMask, 0);
    if (strength() != 4 || self8(S7::kChained) != 0)
        return attackFrame(15u + c7Half());
    if (c7StartBit(2)) {
        setPhase(6);
        setSelf8(S7::kAirborne, 1);
        return attackFrame(0x1F);
    }
    setPhase(4);
    // The speed runs out after 9.0 / 0.5 = 18 moves, roughly 80 pixels, provided the cue stays up
    // that long.
    setSelf32(S7::kVelX, fixed(9.0));
    setSelf32(S7::kAccelX, fixed(-0.5));
    attackFrame(0x11);
}
void c7CrouchSlide() {
    if (animationEnded())
        return run(&enterPlayerState04);
    if (c7CueSet()) {
        run(&moveForwardX);
        // Once the brake has turned the speed negative the player would slide backwards; a frame
        // timer of 1 and an extra step push the animation on to its next frame.
        if (static_cast<s32>(self32(S7::kVelX)) < 0) {
            setSelf8(S7::kFrameTimer, 1);
            step();
        }
    }
    step();
}
void c7CrouchHop() {
    if (c7CueSet()) {
        advancePhase();
        // A backward hop: about 35 steps in the air (2 * 5.5 / 0.3125) at 2.5 pixels each, some 88
        // pixels away from the opponent.
        c7SetMotion(fixed(-2.5), 0, fixed(5.5), fixed(-0.3125));
    }
    step();
}
void c7CrouchHopFall() {
    run(&moveForwardX);
    if (!c7VerticalStep())
        return step();
    // Landing joins the shared recovery phase, with the landing frame started here because that
    // phase doesn't start one.
    setPhase(2);
    attackFrame(0x20);
}

// Rows stand at phase / 2, and the setPhase calls above use these positions as literals: moving a
// row means changing them too.
constexpr Routine kC7GroupARows[] = {&c7GroupAStart, &c7GroupARecovery, &c7GroupASteps, &c7ChainThrowHold,
                                     &c7ChainThrowEnd};
constexpr RoutineTable kC7GroupATable{kC7GroupARows, "slot 7 standing group A phases"};
constexpr Routine kC7GroupBRows[] = {&c7GroupBStart, &normalAttackRecoveryEntry, &c7GroupBStepping};
constexpr RoutineTable kC7GroupBTable{kC7GroupBRows, "slot 7 standing group B phases"};
constexpr Routine kC7CrouchARows[] = {&c7CrouchAStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC7CrouchATable{kC7CrouchARows, "slot 7 crouching group A phases"};
constexpr Routine kC7CrouchBRows[] = {&c7CrouchBStart, &normalAttackRecoveryEntry, &c7CrouchSlide,
                                      &c7CrouchHop, &c7CrouchHopFall};
constexpr RoutineTable kC7CrouchBTable{kC7CrouchBRows, "slot 7 crouching group B phases"};

// --- throws ---

void c7ThrowFacing() {
    // The computer turns by its place: 0xC0 = 192 is added to the shown left edge, and to the
    // right of that point it gets facing 1. A human chooses with the low two input bits: bit 1
    // gives 1 and wins if both are set, bit 0 alone gives 0, and neither keeps the facing.
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
        setSelf8(S7::kFacing, self16(S7::kX) > middle ? 1 : 0);
        return;
    }
    const u16 d = self16(S7::kThrowTurnInput);
    if ((d & 3) != 0)
        setSelf8(S7::kFacing, (d & 2) != 0 ? 1 : 0);
}

// Decides at the end of the reaching animation. A miss goes to phase 4, group A to phase 6 with
// its impact on an event, and group B to the rolling hold in phase 0x0A, which also turns the
// facing round once more.
void c7GroundThrowTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, c7GroupB() ? kC7GroundThrowB : kC7GroundThrowA)) {
        setPhase(4);
        return animationSet1(0x2E);
    }
    c7ThrowFacing();
    if (!c7GroupB()) {
        setPhase(6);
        return animationSet1(0);
    }
    setSelf16(S7::kHoldTimer, 120);
    setSelf8(S7::kRollStep, 0);
    setPhase(0x0A);
    setSelf8(S7::kFacing, self8(S7::kFacing) ^ 1);
    animationSet1(1);
}

// Phase 0x0E is c7RollRelease, which applies the last impact on the next frame.
void c7RollEndHold() {
    setPhase(0x0E);
    animationSet1(2);
}
void c7RollHoldStep() {
    if (c7CueSet()) {
        // One hit for each cue: the cue is cleared at once, and this call returns without stepping
        // the animation.
        setSelf8(S7::kFrameCue, 0);
        if (askWithD0(&applyHitWithSpark, kC7RollHit))
            return c7RollEndHold();
        return;
    }
    // The hold also ends when the opponent's held flag has dropped, and after that when the
    // computer's escape test says yes.
    if (read8(selfOpponent() + S7::kHeld) == 0)
        return c7RollEndHold();
    run(&advanceByInputOrChance);
    if (ask(&testCpuThrowEscape))
        return c7RollEndHold();
    step();
}
// A matched step sets the timeout to 4, so four misses are forgiven and the fifth takes it below
// zero and starts the sequence over.
void c7RollInputMiss() {
    const u8 left = static_cast<u8>(self8(S7::kRollTimeout) - 1);
    setSelf8(S7::kRollTimeout, left);
    if (static_cast<s8>(left) < 0)
        setSelf8(S7::kRollStep, 0);
}
// The step counts 0, 2, 4, 6. The first three want a direction nibble of exactly 2, 8 and 1, so a
// combined value such as 0x0A is a miss; step 6 wants a new press in bits 0x06. Success leads to
// phase 0x0C, c7RollFinish.
void c7RollInput() {
    const u8 stepNumber = self8(S7::kRollStep);
    const u8 nibble = self8(S7::kStartDirection) & 0x0F;
    if (stepNumber == 6) {
        if ((self8(S7::kPressedHigh) & 0x06) != 0) {
            advancePhase();
            animationSet1(0);
        } else {
            c7RollInputMiss();
        }
        return;
    }
    constexpr u8 kWanted[] = {2, 8, 1};
    if (nibble == kWanted[checkedTableIndex(stepNumber / 2u, 3, "slot 7 rolling throw inputs")]) {
        setSelf8(S7::kRollStep, stepNumber + 2);
        setSelf8(S7::kRollTimeout, 4);
    } else {
        c7RollInputMiss();
    }
}
void c7RollingThrow() {
    // The hold step still runs in the frame where the input succeeds, and if the opponent is no
    // longer held its phase 0x0E replaces the one just chosen. The computer enters no sequence.
    if (!selfIsCpu())
        c7RollInput();
    c7RollHoldStep();
}
void c7RollFinish() {
    if (c7CueSet()) {
        // Phase 8 is the turn back to neutral that group A's throw also ends in, so the rows
        // between are skipped backwards.
        setPhase(8);
        gCpu.D0 = kC7GroundThrowB;
        run(&applyThrowImpact);
    }
    step();
}
void c7RollRelease() {
    advancePhase();
    gCpu.D0 = kC7RollHit;
    run(&applyThrowImpact);
    step();
}

constexpr Routine kC7GroundThrowRows[] = {&startThrowAnimation2D, &c7GroundThrowTest, &endAnimationToNeutral,
                                          &throwImpact94OnEvent,  &endTurnToNeutral,  &c7RollingThrow,
                                          &c7RollFinish,          &c7RollRelease,     &endAnimationToNeutral};
constexpr RoutineTable kC7GroundThrowTable{kC7GroundThrowRows, "slot 7 ground throw phases"};

void c7AirThrowTest() {
    // Gained before the reach test, so a missed attempt earns it too.
    gainGauge(3);
    if (!askWithD0(&testAttackReach, kC7AirThrow)) {
        advancePhase();
        return animationSet1(0x30);
    }
    c7ThrowFacing();
    setPhase(4);
    // The hold lasts twelve calls without an animation step, though c7Throw keeps placing the
    // opponent.
    setSelf8(S7::kScriptTimer, 12);
    animationSet1(3);
}
void c7AirThrowHold() {
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    if (left != 0)
        return;
    advancePhase();
    // Drops the forward motion only; the vertical speed and acceleration carry over into the fall.
    setSelf32(S7::kVelX, 0);
    setSelf32(S7::kAccelX, 0);
}
void c7AirThrowDrop() {
    if (!c7VerticalStep())
        return step();
    advancePhase();
    // The landing shakes the screen and hits once; the hit's answer is not used, and the impact
    // waits for a cue of animation 4.
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 0x40);
    askWithD0(&applyHitWithSpark, kC7AirThrow);
    animationSet1(4);
}
void c7AirThrowBounce() {
    if (c7VerticalStep())
        return run(&enterPlayerState0604);
    step();
}
void c7AirThrowImpact() {
    if (!c7CueSet())
        return step();
    advancePhase();
    gCpu.D0 = kC7AirThrowImpact;
    run(&applyThrowImpact);
    // Starts the bounce with the acceleration the fall already had, and the call below takes its
    // first vertical step in this same frame.
    setSelf32(S7::kVelY, fixed(4.0));
    c7AirThrowBounce();
}
constexpr Routine kC7AirThrowRows[] = {&c7AirThrowTest, &fallToNeutral,    &c7AirThrowHold,
                                       &c7AirThrowDrop, &c7AirThrowImpact, &c7AirThrowBounce};
constexpr RoutineTable kC7AirThrowTable{kC7AirThrowRows, "slot 7 air throw phases"};

// --- the win pose ---

void c7PoseWait() {
    // The pose waits until both the layer override and the slow motion are over, with the
    // animation still stepping.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return step();
    advancePhase();
    animationSet0(tableWord(D7::kPoseAnimations, kC7PoseAnimationCount, self8(S7::kPoseChoice) / 2u,
                            "c7PoseAnimations"));
}
constexpr Routine kC7PosePhaseRows[] = {&startWaitPose60, &c7PoseWait, &poseCountdownToDone,
                                        &stepAnimationOnly};
constexpr RoutineTable kC7PosePhaseTable{kC7PosePhaseRows, "slot 7 pose phases"};
// Row 0 of the pose table, reached while the choice is 0. The stored choice then serves as the
// jump offset, so the next call goes to the phases.
void c7PoseChoose() {
    run(&nextRandom);
    setSelf8(S7::kPoseChoice, tableByte(D7::kPoseChoice, kC7PoseChoiceCount, gCpu.D0 & 15, "c7PoseChoice"));
}
void c7PosePhases() {
    dispatchMovePhase(kC7PosePhaseTable);
}
// Choices 2 to 0x0C share one routine; the choice makes a difference only in which animation
// c7PoseWait picks.
constexpr Routine kC7PoseRows[] = {&c7PoseChoose, &c7PosePhases, &c7PosePhases, &c7PosePhases,
                                   &c7PosePhases, &c7PosePhases, &c7PosePhases};
constexpr RoutineTable kC7PoseTable{kC7PoseRows, "slot 7 win poses"};

// --- the entrances ---

u32 c7ScreenX() {
    // The pixels are in the upper word of the result, which is why callers shift it right by 16.
    run(&getObjectFrameBlock);
    return read32(gCpu.A3 + ScrollLayerField::kScrollX);
}
// Mirrored by side: a positive distance moves side one to the right and the other to the left,
// away from the middle.
void c7ShiftX(s32 pixels) {
    setSelf16(S7::kX, static_cast<u16>(self16(S7::kX) + (c7SideOne() ? pixels : -pixels)));
}
// An effect of type 0x15 of `subtype` owned by the player, or 0 when none is free.
BoardAddress c7EntranceEffect(u8 subtype) {
    // The player's address is kept before the pool is asked, since the new object comes back in
    // another register and needs its owner's word.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return 0;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
    write8(e + EffectField::kObjectType, kC7EntranceEffectType);
    write8(e + EffectField::kObjectSubtype, subtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    return e;
}

bool c7ScriptedEntrance() {
    const BoardAddress rival = selfOpponent();
    // True if exactly one of the two is played by the computer; two humans or two computers get an
    // ordinary entrance.
    return read8(rival + S7::kCharacterSlot) == kC7EntranceRival &&
           selfIsCpu() != (read8(rival + S7::kCpuControlled) != 0);
}

// Comes in through the air from 144 pixels outward. An exhausted pool only ends the loop, so the
// entrance plays with fewer effects.
void c7EntranceA() {
    setPhase(4);
    setSelf8(S7::kAirborne, 1);
    c7ShiftX(144);
    setSelf16(S7::kY, self16(S7::kY) + 56);
    c7SetMotion(fixed(4.0), 0, fixed(1.0), fixed(-0.1640625));
    for (const u8 subtype : {u8{2}, u8{1}, u8{0}})
        if (c7EntranceEffect(subtype) == 0)
            break;
    run(&requestSideSound258);
    animationSet0(0x38);
}
void c7EntranceB() {
    setPhase(0x0A);
    setSelf8(S7::kOnScreen, 0);
    c7ShiftX(144);
    setSelf32(S7::kVelX, fixed(8.0));
    setSelf32(S7::kAccelX, 0);
    // The left edge is kept in the vertical acceleration's storage, which this entrance doesn't
    // need while running. It is fixed here, so a later scroll doesn't shift the arrival point.
    setSelf16(S7::kEdgeX, static_cast<u16>(c7ScreenX() >> 16));
    setSelf8(S7::kScriptTimer, 0xFF);
    for (const u8 delay : {u8{16}, u8{12}, u8{8}, u8{4}}) {
        const BoardAddress e = c7EntranceEffect(3);
        if (e == 0)
            break;
        write8(e + FragmentField::kTimer, delay);
    }
    animationSet0(0x39);
}

// The seven effects of the scripted entrance: the first four ordered by their slot address,
// highest first, before they are filled.
struct C7ScriptedEffect {
    u8 subtype, byte9, byte0A, facing;
};
// Row order matters for the first four, which are matched to the sorted objects: the highest
// address gets subtype 8 and the fourth subtype 5.
constexpr C7ScriptedEffect kC7ScriptedEffects[] = {
    {8, 2, 3, 1}, {9, 2, 4, 0}, {4, 2, 2, 1}, {5, 2, 1, 1}, {6, 4, 2, 0}, {7, 4, 3, 0}, {0x0A, 4, 5, 0},
};
void c7ScriptedEffects() {
    // All seven or none: the pool is checked up front because the takes below don't test their
    // answers.
    if (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) < std::size(kC7ScriptedEffects))
        return;
    BoardAddress taken[std::size(kC7ScriptedEffects)] = {};
    const BoardAddress player = gCpu.A6;
    for (BoardAddress& e : taken) {
        run(&takeEffectObject);
        e = gCpu.A4;
    }
    std::sort(taken, taken + 4, [](BoardAddress a, BoardAddress b) { return a > b; });
    for (size_t i = 0; i < std::size(taken); ++i) {
        const BoardAddress e = taken[i];
        const C7ScriptedEffect& row = kC7ScriptedEffects[i];
        write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
        write8(e + EffectField::kObjectType, kC7EntranceEffectType);
        write8(e + EffectField::kObjectSubtype, row.subtype);
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write8(e + EffectField::kDisplayPriority, row.byte9);
        write8(e + FragmentField::kPieceNumber, row.byte0A);
        write8(e + EffectField::kFacing, row.facing);
        write8(e + FragmentField::kBreakCount, 0xFF);
    }
}
void c7EntranceScripted() {
    setPhase(0x10);
    // Taken before the shift, as the place to walk back to. While it is nonzero it also marks the
    // entrance as unfinished, which c7RestoreCutEntrance looks for.
    setSelf16(S7::kSavedX, self16(S7::kX));
    c7ShiftX(32);
    c7ScriptedEffects();
    setSelf32(S7::kVelY, 0);
    setSelf8(S7::kDisplay, 0);
    setSelf8(S7::kScriptTimer, 120);
    animationSet0(0x24);
    // Skips two frames of 20 bytes, so the pose begins on its third frame; the wait phase doesn't
    // step and holds it there.
    setSelf32(S7::kFramePointer, self32(S7::kFramePointer) + 2 * 20);
}

void c7EntranceStart() {
    if (c7ScriptedEntrance())
        return c7EntranceScripted();
    run(&nextRandom);
    if ((gCpu.D0 & 1) != 0)
        return c7EntranceB();
    c7EntranceA();
}
void c7EntranceAFly() {
    run(&moveForwardX);
    if (c7VerticalStep()) {
        advancePhase();
        setSelf16(S7::kPosX, 0);
        setSelf16(S7::kPosY, 0);
        // Landing snaps to 96 or 288 pixels from the left edge, both 96 from the middle at 192,
        // whatever the flight covered.
        setSelf16(S7::kX, static_cast<u16>((c7ScreenX() >> 16) + (c7SideOne() ? 288 : 96)));
    }
    if (!c7CueSet())
        step();
}
void c7EntranceBRun() {
    run(&moveForwardX);
    const u16 edge = self16(S7::kEdgeX);
    // One unsigned test for both sides: it keeps running while X is outside edge + 96 to edge +
    // 288. At edge + 80 the difference is -16, which wraps to 65520 and is above 192.
    if (static_cast<u16>(self16(S7::kX) - (edge + 96)) > 192)
        return step();
    advancePhase();
    setSelf8(S7::kOnScreen, 1);
    setSelf16(S7::kX, static_cast<u16>(edge + (c7SideOne() ? 288 : 96)));
    gCpu.D0 = 8;
    run(&requestMoveSound);
    animationSet0(0x3A);
}
void c7EntranceBEnd() {
    if (!animationEnded())
        return step();
    // Removes the screen edge stored there, which would otherwise act as a vertical acceleration
    // after the entrance.
    setSelf32(S7::kAccelY, 0);
    run(&returnToNeutral);
}

u8 c7FrameByte9() {
    return read8(self32(S7::kFramePointer) + PlayerFrame::kAttackIndex);
}
void c7ScriptedWait() {
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    // The test is for below zero, so a timer of 120 takes 121 calls.
    if (static_cast<s8>(left) >= 0)
        return;
    advancePhase();
    animationSet1(0x13);
}
void c7ScriptedRise() {
    step();
    if (c7FrameByte9() == 0)
        return;
    advancePhase();
    setSelf8(S7::kAirborne, 1);
    setSelf32(S7::kVelY, fixed(2.0));
    setSelf32(S7::kAccelY, fixed(-0.0625));
    // From here on this field remembers the last hit number counted; 0 lets the first one through.
    setSelf16(S7::kMoveTimer, 0);
}
// A new hit on the frame takes 16 vitality and sparks on the player itself.
void c7FrameHitCheck() {
    const u8 hit = c7FrameByte9();
    // A number equal to the last one is the same hit still showing, so a frame that lasts several
    // calls takes vitality once.
    if (hit == 0 || hit == self8(S7::kMoveTimer))
        return;
    setSelf8(S7::kMoveTimer, hit);
    setSelf8(S7::kDisplay, self8(S7::kDisplay) + 1);
    setSelf16(S7::kVitality, self16(S7::kVitality) - 16);
    setSelf16(S7::kKeptOpponent, self16(S7::kOpponent));
    // The spark routine works from the opponent's record, so the player stands in as its own
    // opponent for this call. The real one must be put back before anything else reads the field.
    setSelf16(S7::kOpponent, wordFromAddress(gCpu.A6));
    gCpu.D0 = hit;
    run(&spawnHitSparkForAttack);
    setSelf16(S7::kOpponent, self16(S7::kKeptOpponent));
}
void c7ScriptedHits() {
    c7FrameHitCheck();
    c7VerticalStep();
    // The top of the rise: 2.0 / 0.0625 = 32 steps bring the speed to zero. The timer of 24 set
    // here is for the hang and replaces the last hit number.
    if (static_cast<s32>(self32(S7::kVelY)) < 0) {
        advancePhase();
        setSelf8(S7::kDisplay, 0xFF);
        setSelf8(S7::kMoveTimer, 24);
        run(&requestSideSound258);
    }
    // Flipping bit 0 lets the animation step on every other call, so the hits play at half speed.
    setSelf8(S7::kScriptTimer, self8(S7::kScriptTimer) ^ 1);
    if (self8(S7::kScriptTimer) & 1)
        step();
}
void c7ScriptedHang() {
    const u8 left = static_cast<u8>(self8(S7::kMoveTimer) - 1);
    setSelf8(S7::kMoveTimer, left);
    // Needs both the timer below zero and a cue. No vertical step is taken meanwhile, so the
    // player hangs in place, then falls from rest.
    if (static_cast<s8>(left) < 0 && c7CueSet()) {
        advancePhase();
        setSelf32(S7::kVelY, 0);
        setSelf32(S7::kAccelY, fixed(-0.28125));
        return animationSet1(0x16);
    }
    step();
}
void c7ScriptedFall() {
    if (!c7VerticalStep())
        return step();
    advancePhase();
    setSelf8(S7::kScriptTimer, 24);
    animationSet1(0x19);
}
void c7ScriptedLanded() {
    const u8 left = static_cast<u8>(self8(S7::kScriptTimer) - 1);
    setSelf8(S7::kScriptTimer, left);
    // Waits for whichever is later, the end of the animation or the timer passing zero.
    if (!animationEnded() || static_cast<s8>(left) >= 0)
        return step();
    advancePhase();
    // Points back towards the saved place: side one was shifted to the right, so it walks left.
    setSelf32(S7::kVelX, fixed(c7SideOne() ? -2.5 : 2.5));
    animationSet0(2);
}
void c7ScriptedWalkBack() {
    const s16 vx = static_cast<s16>(self16(S7::kVelXWhole));
    setSelf16(S7::kX, static_cast<u16>(self16(S7::kX) + vx));
    const s16 x = static_cast<s16>(self16(S7::kX)), place = static_cast<s16>(self16(S7::kSavedX));
    // Goes on until X has passed the saved place, not just reached it, in the direction of travel.
    // Only then are the vitality restored and the mark cleared.
    if (vx >= 0 ? x <= place : x >= place)
        return step();
    setPlayerState(0x00000002);
    setSelf16(S7::kVitality, kC7FullVitality);
    setSelf16(S7::kSavedX, 0);
    animationSet0(0);
}

// Phases 2, 8 and 0x0E hold no step: the starts of the three entrances leave them out.
void c7NoEntrancePhase() {
    // A limit of 0 accepts no index, so arriving here fails the check instead of quietly doing
    // nothing.
    checkedTableIndex(self8(S7::kSubState), 0, "slot 7 entrance phases");
}
// The three entrances take separate stretches: phases 4 and 6 for A, 0x0A and 0x0C for B, and 0x10
// to 0x1C for the scripted one.
constexpr Routine kC7EntranceRows[] = {
    &c7EntranceStart, &c7NoEntrancePhase, &c7EntranceAFly,    &endAnimationToNeutral, &c7NoEntrancePhase,
    &c7EntranceBRun,  &c7EntranceBEnd,    &c7NoEntrancePhase, &c7ScriptedWait,        &c7ScriptedRise,
    &c7ScriptedHits,  &c7ScriptedHang,    &c7ScriptedFall,    &c7ScriptedLanded,      &c7ScriptedWalkBack,
};
constexpr RoutineTable kC7EntranceTable{kC7EntranceRows, "slot 7 entrance phases"};

// --- computer move tests ---

// The counters' first phase ends at the end of the animation their start plays; the computer
// starts them without that start, so its yes plays the animation (the move follows in the frame).
template <u32 Animation> void c7CpuTestCounter() {
    animationSet1(Animation);
    cpuTestAlways();
}

// One row for each move number / 2. Moves 4 and 0x0A ask the same level and gauge as a human's
// command, and the two counters name the same animations, 6 and 5, as their starts below.
constexpr Routine kC7CpuTestRows[] = {
    &cpuTestAlways,       &cpuTestAlways,        &cpuTestLevel0Gauge48, &cpuTestAlways,
    &c7CpuTestCounter<6>, &cpuTestLevel0Gauge48, &c7CpuTestCounter<5>,  &cpuTestStockFlag,
    &cpuTestAlways,       &cpuTestAlways,        &cpuTestGaugeFull,
};
constexpr RoutineTable kC7CpuTestTable{kC7CpuTestRows, "slot 7 computer move tests"};

} // namespace

// The scripted entrance marks its place in +0x1D6 until its end; one still marked when the fight
// cut it short gets the vitality its hits took back.
void c7RestoreCutEntrance() {
    // Clearing the mark at the end makes a second call harmless, and a finished entrance has
    // already cleared it.
    if (self16(S7::kSavedX) == 0)
        return;
    setSelf16(S7::kVitality, kC7FullVitality);
    setSelf16(S7::kSavedX, 0);
}

void c7CommandInput() {
    runCommandChain(kC7Candidates);
}

void c7NormalAttack() {
    // Stance and group are read again on each call, so changing the group in the middle of an
    // attack changes the table that the current phase is looked up in.
    if (self8(S7::kStance) != 0) {
        setSelf8(S7::kCrouchPosture, 1);
        return dispatchMovePhase(c7GroupB() ? kC7CrouchBTable : kC7CrouchATable);
    }
    setSelf8(S7::kCrouchPosture, 0);
    dispatchMovePhase(c7GroupB() ? kC7GroupBTable : kC7GroupATable);
}

void c7Throw() {
    dispatchMovePhase(self8(S7::kStance) == 4 ? kC7AirThrowTable : kC7GroundThrowTable);
    // Runs after whichever phase was dispatched, so the opponent is placed by what that phase has
    // just set.
    run(&positionOpponentAndSetFrame);
}

void c7Pose08() {
    kC7PoseTable.jump(self8(S7::kPoseChoice));
}

void c7Pose0E() {
    dispatchMovePhase(kC7EntranceTable);
}

void c7AirAttackStart() {
    setPhase(6);
    setSelf8(S7::kCounterHittable, 1);
    setSelf8(S7::kStance, 4);
    // The strength has to be read before the gauge gain and the frame, which both depend on it.
    run(&readButtonStrength);
    gainGauge(static_cast<s32>(c7Half()));
    if (!c7GroupB() && strength() == 2 && c7StartBit(4)) {
        // Halves the speed with a signed shift, so that a backward jump keeps its direction.
        setSelf32(S7::kVelX, static_cast<u32>(static_cast<s32>(self32(S7::kVelX)) >> 1));
        return attackFrame(0x21);
    }
    // Built at twice its value because strength counts in twos: with no move direction, group A
    // gives 0x12 to 0x14 and B 0x15 to 0x17; with one, 0x18 to 0x1A and 0x1B to 0x1D. Strength 4
    // in group B with a direction is (0x30 + 6 + 4) / 2 = 0x1D.
    u32 frame = self8(S7::kMoveDirection) != 0 ? 0x30 : 0x24;
    if (c7GroupB())
        frame += 6;
    attackFrame((frame + strength()) / 2u);
}

// Level 0 alone gets move 0x0C here. The punch and kick command starts through this too, so it
// follows the same rule.
void c7CounterStartAir() {
    if (selfLevel() != 0)
        return c7CounterStartGround();
    startCounterMove(kC7CommandMove, kC7AirCounter, 0x12, 0x16, 5);
}

void c7CounterStartGround() {
    startCounterMove(kC7CommandMove, kC7GroundCounter, 0x11, 0x15, 6);
}

void c7SetupHook() {
    const BoardAddress player = gCpu.A6;
    // With no object free the player simply goes without one, and the follower word is left as it
    // was.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, 1);
    write8(object + AttachedField::kObjectType, 7);
    write8(object + AttachedField::kObjectSubtype, self8(S7::kCharacterSlot));
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    // Closes the link in both directions: the object knows its owner and the player its object.
    setSelf16(S7::kFollower, wordFromAddress(object));
}

void c7CpuMoveTest() {
    dispatchMove(kC7CpuTestTable);
}

} // namespace board
