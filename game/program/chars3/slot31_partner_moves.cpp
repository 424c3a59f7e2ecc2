/*
 * Runs slot 31's heal, joint rush and joint strike. Each move is a table of phases, one row run
 * per call, and everything that must last between calls sits in the player's record or the
 * partner's. In the rush and the strike the player also steers the partner: a second table,
 * indexed by kPartnerPhase, runs with the partner in A4. Two phases of the rush wait on the
 * kHandshake byte before they go on. A6 is the acting player and is put back after each steering
 * jump.
 */
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/chars3/slot31_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"

namespace board {

using S31 = Slot31Field;
using D31 = Slot31Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace partner31 {
namespace {

using generic::animationSet1;
using generic::byFacing;
using generic::fixed;
using generic::gainGauge;
using generic::run;
using generic::setPhase;
using generic::step;

constexpr u8 kPassive = 0xFF;
constexpr u8 kJoinAttack = 0x9F;
constexpr u8 kHandshakeDone = 0xFF;

s8 signal() {
    return static_cast<s8>(self8(S31::kFrameCue));
}
// Counts the byte down; true once it has passed below 0.
bool countDown(u32 field) {
    // The decrement comes before the test, so a start value of n gives true on call n + 1: 1 gives
    // false, then true. A start of 0 is true at once. 129 or more is also true at once, since 128
    // already reads as negative. Unless the byte is reloaded, the next calls stay true as well.
    const u8 timer = static_cast<u8>(self8(field) - 1);
    setSelf8(field, timer);
    return static_cast<s8>(timer) < 0;
}
bool partnerInMove(u32 state) {
    // Having no partner counts as not being in the move, so a side that waits on this is let go
    // when the partner is gone.
    const BoardAddress partner = partnerRecord();
    return partner != 0 && (read32(partner + S31::kRoutine) & kMaskedStateLong) == state;
}
// A type-57 prop of the subtype, owned by the player; A4 = it, true when one was free.
bool spawnProp(u8 subtype) {
    // The subtype travels in D0. Callers touch A4 only after a true answer.
    gCpu.D0 = subtype;
    return generic::ask(&spawnEffect57BySubtype);
}
void endProtection() {
    setSelf8(S31::kProtection, 0);
    setSelf8(S31::kProtectionB, 0);
}

// --- 0x0E, the heal: slot 31 heals alone, or waits as slot 30's passive side ---

constexpr u8 kHealMark = 0x46;
constexpr u8 kHealTime = 80;
constexpr u8 kHealEffectEvery = 5;
constexpr u8 kHealStartProp = 5, kHealProp = 4;

// Loads every counter the loop below uses, so it has to run before it. Phase 2 is the loop's row,
// as phases go up by two per row.
void partnerHealStart() {
    setPhase(2);
    setSelf8(S31::kCancelLock, 1);
    setSelf8(S31::kCrouchPosture, 0);
    setSelf32(S31::kMoveLong84, 0);
    setSelf8(S31::kPaletteEffect, kHealMark);
    gainGauge(6);
    run(&addMatchScore);
    setSelf8(S31::kMoveTimer, kHealTime);
    setSelf8(S31::kPhaseTimer, kHealEffectEvery);
    setSelf8(S31::kLoopCounterB, 0);
    setSelf8(S31::kLoopCounter, 1);
    spawnProp(kHealStartProp);
    animationSet1(0x51);
}
// Heals on quiet frames, those whose cue is 0. The loop lasts 81 calls, as kMoveTimer starts at 80
// and must pass below 0. kLoopCounter goes 1, 0, below 0, so every second quiet call adds
// vitality: at most 40 times in the 81 calls. A prop is due on every sixth quiet call.
void partnerHealLoop() {
    if (signal() == 0) {
        setSelf8(S31::kPaletteEffect, self8(S31::kFrameStep));
        if (countDown(S31::kLoopCounter)) {
            setSelf8(S31::kLoopCounter, 1);
            gCpu.D0 = 1;
            run(&addVitality);
        }
        if (countDown(S31::kPhaseTimer)) {
            setSelf8(S31::kPhaseTimer, kHealEffectEvery);
            if (spawnProp(kHealProp))
                write8(gCpu.A4 + CharacterPropField::kRowIndex, self8(S31::kLoopCounterB));
            // Moves on even when no prop was free, so a failed spawn skips its row index and the
            // next prop does not take it over.
            setSelf8(S31::kLoopCounterB, self8(S31::kLoopCounterB) + 2);
        }
    }
    // Counted whatever the cue says, so frames with a cue cost healing and do not lengthen the
    // move.
    if (!countDown(S31::kMoveTimer))
        return step();
    advancePhase();
    setSelf8(S31::kPaletteEffect, 0);
    animationSet1(0x52);
}
// The passive side does nothing but animate while the partner stays in the special move state.
// Both protection bytes are cleared before it returns to neutral, so none is carried out of the
// move.
void partnerHealWait() {
    setSelf8(S31::kPassiveFlag, kPassive);
    if (partnerInMove(kSpecialClassState))
        return step();
    endProtection();
    returnToNeutral();
}
constexpr Routine kHealRows[] = {&partnerHealStart, &partnerHealLoop, &finishMoveToNeutral, &partnerHealWait};
constexpr RoutineTable kHealTable{kHealRows, "slot 31 heal phases"};

// --- 0x1C, the joint rush ---

constexpr Routine kRushSteerRows[] = {&jointSteerStart,      &partnerCrossOver,   &partnerLaunch63,
                                      &jointRushSteerLaunch, &partnerFallAndLand, &stepHeldAnimationOnly};
constexpr RoutineTable kRushSteerTable{kRushSteerRows, "slot 31 joint rush steering"};

// The steering rows find the partner in A4. A6 is saved first and restored last, so the caller
// goes on with its own player whatever a row leaves there.
void jointRushSteering() {
    const BoardAddress player = gCpu.A6;
    const BoardAddress partner = partnerRecord();
    if (partner == 0)
        return;
    gCpu.A4 = partner;
    kRushSteerTable.jump(self8(S31::kPartnerPhase));
    gCpu.A6 = player;
}
void jointRushStepAndSteer() {
    step();
    jointRushSteering();
}

constexpr u8 kRushProtection = 18;
void rushDashStart() {
    setSelf8(S31::kHitTestDelay, 2);
    step();
    if (!countDown(S31::kMoveTimer))
        return;
    advancePhase();
    setSelf8(S31::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    // A forced strong version gets no protection; otherwise the dash starts with 18.
    setSelf8(S31::kProtection, self8(S31::kForceStrong) != 0 ? 0 : kRushProtection);
    // The partner call phase adds speed to position, then the slowdown to speed. From 9.0 by 0.5
    // that is 18 moves, 9.0 + 8.5 + ... + 0.5 = 85.5 in total, before the speed is 0. Both values
    // are turned by facing, so they keep opposite signs.
    setSelf32(S31::kVelX, byFacing(fixed(9.0)));
    setSelf32(S31::kAccelX, byFacing(fixed(-0.5)));
    animationSet1(0x62);
}
// Slides only on frames with a cue and gives up when the animation ends without an accepted hit. A
// hit puts the partner straight into the joint rush by overwriting its routine and move fields.
void jointRushPartnerCall() {
    if (signal() != 0) {
        setSelf32(S31::kPosX, self32(S31::kPosX) + self32(S31::kVelX));
        setSelf32(S31::kVelX, self32(S31::kVelX) + self32(S31::kAccelX));
    }
    if (animationEnded())
        return returnToNeutral();
    if (self8(S31::kHitFlag) != 1)
        return step();
    // The reach is tested only once the partner is ready. A refusal clears the hit flag, so the
    // dash goes on and a later hit can ask again.
    if (!generic::ask(&isPartnerReady) || !generic::askWithD0(&testReachIfOpponentFrameAllows, kJoinAttack)) {
        setSelf8(S31::kHitFlag, 0);
        return step();
    }
    advancePhase();
    setSelf32(S31::kMoveLong84, 0);
    // The writes below have no zero test of their own and lean on isPartnerReady having answered
    // true.
    const BoardAddress partner = partnerRecord();
    write32(partner + S31::kRoutine, 0x10100002);
    write8(partner + S31::kSpecialMoveNumber, kPairJointRush);
    write8(partner + S31::kPaidStrength, 4);
    write8(partner + S31::kStrength, 4);
    write32(partner + S31::kMoveLong84, 0);
    gCpu.D0 = kAiRequestJoin;
    run(&sendPartnerAiRequest);
    animationSet1(0x63);
    run(&positionOpponentAndSetFrame);
    jointRushSteering();
}
// Until the handshake byte is set, only the steering runs and the player's own animation is not
// stepped. The byte is cleared here because the leap phase uses it afresh, as two bits.
void jointRushImpact() {
    if (self8(S31::kHandshake) == 0)
        return jointRushSteering();
    advancePhase();
    setSelf8(S31::kHandshake, 0);
    gCpu.D0 = kJoinAttack;
    run(&applyThrowImpact);
}
void jointRushLeap() {
    if (!animationEnded())
        return jointRushStepAndSteer();
    // Bit 0 says this side's animation is done. The leap starts only at exactly 3, so 0 | 1 = 1
    // keeps waiting until bit 1 has been set too.
    setSelf8(S31::kHandshake, self8(S31::kHandshake) | 1);
    if (self8(S31::kHandshake) != 3)
        return jointRushStepAndSteer();
    advancePhase();
    setSelf8(S31::kAirborne, 1);
    setSelf8(S31::kHandshake, kHandshakeDone);
    setSelf32(S31::kVelX, byFacing(fixed(7.0)));
    setSelf32(S31::kAccelX, byFacing(fixed(0.0625)));
    setSelf32(S31::kVelY, fixed(4.0));
    setSelf32(S31::kAccelY, fixed(-0.375));
    animationSet1(0x64);
    jointRushSteering();
}
constexpr u8 kTailTime = 15;
// Steps and steers first, then moves, but only on calls where kFrameStep is not 0. Landing returns
// before the cue is looked at, so no props appear on that call.
void jointRushFlight() {
    step();
    jointRushSteering();
    if (self8(S31::kFrameStep) != 0) {
        run(&moveAirborneAndTestFloor);
        if (gCpu.flagCarry != 0) {
            advancePhase();
            setSelf8(S31::kMoveTimer, kTailTime);
            setSelf8(S31::kAirborne, 0);
            setSelf16(S31::kY, self16(S31::kFloorY));
            return animationSet1(0x5D);
        }
    }
    if (signal() == 0)
        return;
    // Cleared so that one cue spawns once. The second prop is tried only if the first found a free
    // place.
    setSelf8(S31::kFrameCue, 0);
    if (spawnProp(6))
        spawnProp(7);
}
// The timer is read only after the animation has ended, so its 15 counts come on top of the
// animation's length.
void jointRushTail() {
    if (animationEnded() && countDown(S31::kMoveTimer))
        return enterPlayerState04();
    jointRushStepAndSteer();
}
constexpr Routine kJointRushRows[] = {&jointRushStart,       &rushWindup,      &rushDashStart,
                                      &jointRushPartnerCall, &jointRushImpact, &jointRushLeap,
                                      &jointRushFlight,      &jointRushTail,   &jointRushFinish};
constexpr RoutineTable kJointRushTable{kJointRushRows, "slot 31 joint rush phases"};

// --- 0x22, the joint strike ---

constexpr Routine kStrikeSteerRows[] = {&jointSteerStart, &jointSteerToss, &partnerAnimStep6C,
                                        &jointSteerWait, &jointSteerFollow};
constexpr RoutineTable kStrikeSteerTable{kStrikeSteerRows, "slot 31 joint strike steering"};

void jointSteering() {
    // The passive side must not steer, or both players would drive each other.
    if (self8(S31::kPassiveFlag) != 0)
        return;
    const BoardAddress player = gCpu.A6;
    const BoardAddress partner = partnerRecord();
    if (partner == 0)
        return;
    gCpu.A4 = partner;
    kStrikeSteerTable.jump(self8(S31::kPartnerPhase));
    gCpu.A6 = player;
}

constexpr Routine kJointStrikeRows[] = {&jointStrikeStart,
                                        &jointStrikeFlash,
                                        &jointStrikeRise,
                                        &gaugeDelayedLaunch,
                                        &jointStrikeFlight,
                                        &jointStrikeLandPose,
                                        &animateToNeutralTagOpponent,
                                        &jointStrikeWait};
constexpr RoutineTable kJointStrikeTable{kJointStrikeRows, "slot 31 joint strike phases"};

} // namespace
} // namespace partner31

void partnerHealMove31() {
    dispatchMovePhase(partner31::kHealTable);
}

void jointRushMove31() {
    dispatchMovePhase(partner31::kJointRushTable);
}

void jointStrikeMove31() {
    // The phase may leave another record in A6, and the steering reads its own player's fields
    // first, so A6 is restored between the two. Unlike the rush, whose phases call their steering
    // themselves, the strike steers here after every phase.
    const BoardAddress player = gCpu.A6;
    dispatchMovePhase(partner31::kJointStrikeTable);
    gCpu.A6 = player;
    partner31::jointSteering();
}

// Holds until kMoveTimer runs out, then loads protection, flight time and speeds. The same timer
// byte is reloaded with the flight's value, so it must not be read as the old delay afterwards.
void gaugeDelayedLaunch() {
    if (!partner31::countDown(S31::kMoveTimer))
        return;
    advancePhase();
    setSelf8(S31::kAirborne, 1);
    setSelf8(S31::kExclusiveRun, 0);
    generic::run(&setOpponentByte5F);
    const u32 index = generic::freezeIndex();
    setSelf8(S31::kProtection,
             slot31::tableByte(D31::kLaunchProtection, 4, index, "slot 31 launch protection"));
    setSelf8(S31::kMoveTimer, slot31::tableByte(D31::kLaunchTime, 4, index, "slot 31 strike hit budgets"));
    // Rows are 16 bytes, four longs: X speed, X acceleration, Y speed, Y acceleration. Strengths
    // go in twos, so strength 4 takes row 2, at offset 32. Only the X pair is turned by facing.
    const BoardAddress row =
        chars3Data(D31::kLaunch) + 16 * checkedTableIndex(generic::strength() / 2u, 3, "slot 31 launches");
    setSelf32(S31::kVelX, generic::byFacing(read32(row)));
    setSelf32(S31::kAccelX, generic::byFacing(read32(row + 4)));
    setSelf32(S31::kVelY, read32(row + 8));
    setSelf32(S31::kAccelY, read32(row + 12));
}

} // namespace board
