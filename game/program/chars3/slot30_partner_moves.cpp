/*
 * Runs the moves slot 30 makes together with a partner: a heal, a joint rush and a joint strike.
 * Two tables work side by side: the phase table moves the player, while a steering table, indexed
 * by kPartnerPhase, poses and places the partner through A4. They meet in the player's kHandshake
 * byte, which one side sets and the other waits for, so both must agree on its values. Called
 * routines may change A4 or A6, so the helpers save and restore them where needed. A passive side
 * sets kPassiveFlag and only waits for its partner's move to finish.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"

namespace board {

using namespace slot30;
using generic::animationSet1;
using generic::byFacing;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::setPhase;
using generic::step;
using generic::strength;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace partner30 {
namespace {

constexpr u8 kHealPalette = 0x46;
// The heal ends when the count goes below zero, so 0x50 gives 81 counted calls.
constexpr u8 kHealFrames = 0x50;
// Also counted below zero, so an effect is due on every sixth counted call and not every fifth.
constexpr u8 kHealEffectEvery = 5;
constexpr u8 kHeldProtection = 0x7F;
constexpr u8 kPlacedProtection = 0x1A;
constexpr s16 kHealBehind = 0x30;
constexpr u8 kRushAttack = 0x9F;
constexpr u16 kScreenWidth = 384;
// Negative as a signed byte, which is what partnerHealSteerLeave and jointRushSteerLaunch test
// for; the two landed bits together only make 3.
constexpr u8 kHandshakeDone = 0xFF;
constexpr u8 kPlayerLanded = 1, kPartnerLanded = 2;

// --- the partner, A4 in the steering steps ---

BoardAddress partner() {
    // Valid only while A4 still holds the record set by steer, so a step that calls something
    // changing A4 must restore it before using this again.
    return gCpu.A4;
}
bool partnerAnimationEnded() {
    return static_cast<s8>(read8(partner() + S30::kAnimationEnded)) < 0;
}
void stepPartner() {
    // Restores A6 only. partnerFallAndLand and partnerAnimStep6C read the partner again right
    // after this call, so they rely on A4 coming through it unchanged.
    const BoardAddress player = gCpu.A6;
    stepHeldOpponentAnimation();
    gCpu.A6 = player;
}
void partnerAnimation(u32 number) {
    // Both registers are restored, so a steering step can go on with the partner or the player
    // after starting an animation.
    const BoardAddress player = gCpu.A6;
    const BoardAddress held = partner();
    gCpu.D0 = number;
    gCpu.D1 = 2; // table 1
    startHeldOpponentAnimation();
    gCpu.A6 = player;
    gCpu.A4 = held;
}
void advanceSteering() {
    // Steering rows are 2 apart, so the values 0, 2 and 4 select the first three routines of a
    // table.
    setSelf8(S30::kPartnerPhase, self8(S30::kPartnerPhase) + 2);
}
void partnerProtection(u8 protection, u8 second) {
    write8(partner() + S30::kProtection, protection);
    write8(partner() + S30::kProtectionB, second);
}
void partnerOnFloor() {
    write16(partner() + S30::kY, read16(partner() + S30::kFloorY));
    write16(partner() + S30::kPosY, 0);
}
void partnerTrail() {
    const BoardAddress held = partner();
    run(&spawnLinkedRecordTrailCopies);
    gCpu.A4 = held;
}

// The steering table by partnerPhase with A4 = the checked partner; no partner, no steering.
void steer(const RoutineTable& steps) {
    // The record is fetched again on each call, so steering stops as soon as the partner is gone
    // and kPartnerPhase keeps its value.
    const BoardAddress p = partnerRecord();
    if (p == 0)
        return;
    gCpu.A4 = p;
    steps.jump(self8(S30::kPartnerPhase));
}
// The player's state long without its phase: the state a passive side waits on.
bool partnerStillIn(u32 masked) {
    // A missing partner counts as having left the state, which lets the waiting phases end and not
    // wait forever.
    const BoardAddress p = partnerRecord();
    return p != 0 && (read32(p + S30::kRoutine) & kMaskedStateLong) == masked;
}

// --- move 0x0E, the heal ---

void partnerHealStart30() {
    advancePhase();
    setSelf8(S30::kActiveLock, 1);
    setSelf8(S30::kCrouchPosture, 0);
    setSelf32(S30::kMoveLong84, 0);
    setSelf8(S30::kPaletteEffect, kHealPalette);
    gainGauge(6);
    run(&addMatchScore);
    setSelf8(S30::kHandshake, 0);
    setSelf8(S30::kMoveTimer, kHealFrames);
    setSelf8(S30::kPhaseTimer, kHealEffectEvery);
    setSelf8(S30::kHealEffects, 0);
    // A count of 1 goes 0, then 0xFF, so vitality is added on every second counted call.
    setSelf8(S30::kHealTick, 1);
    animationSet1(0x51);
}
void healEnd() {
    advancePhase();
    // Tells the partner to leave. The dispatcher runs the player's phase before the steering, so
    // partnerHealSteerLeave can already see it on the same call.
    setSelf8(S30::kHandshake, kHandshakeDone);
    setSelf8(S30::kPaletteEffect, 0);
    animationSet1(0x52);
}
void partnerHealLoop30() {
    // Tested before the handshake, so a partner that leaves early ends the heal even if it never
    // gave its signal.
    if (!partnerStillIn(kSpecialClassState))
        return healEnd();
    // The player only animates until partnerHealSteerSignal sets the handshake; the heal's timer
    // does not run before that.
    if (self8(S30::kHandshake) == 0)
        return step();
    if (cue() == 0) {
        setSelf8(S30::kPaletteEffect, self8(S30::kFrameStep));
        // With the cue at zero throughout, the 81 counted calls of the heal add 1 vitality 40
        // times.
        if (countDownNegative(S30::kHealTick)) {
            setSelf8(S30::kHealTick, 1);
            gCpu.D0 = 1;
            run(&addVitality);
        }
        if (countDownNegative(S30::kPhaseTimer)) {
            setSelf8(S30::kPhaseTimer, kHealEffectEvery);
            // After a successful spawn A4 is the new object, which receives the running number 0,
            // 2, 4 and so on. The number also rises when no object was free, so a failed spawn
            // leaves a gap.
            if (spawnProp57(4, gCpu.A6))
                write8(gCpu.A4 + S30::kHandshake, self8(S30::kHealEffects));
            setSelf8(S30::kHealEffects, self8(S30::kHealEffects) + 2);
        }
    }
    if (!countDownNegative(S30::kMoveTimer))
        return step();
    healEnd();
}

// The first step of the heal's steering holds the partner under the stronger protection until
// partnerHealSteerPlace has put it in position.
void partnerHealSteerStart() {
    advanceSteering();
    write8(partner() + S30::kActiveLock, 1);
    write8(partner() + S30::kCrouchPosture, 0);
    write8(partner() + S30::kPaletteEffect, kHealPalette);
    partnerProtection(kHeldProtection, 1);
    partnerAnimation(0x58);
}
void partnerHealSteerPlace() {
    if (!partnerAnimationEnded())
        return stepPartner();
    advanceSteering();
    partnerProtection(kPlacedProtection, 0);
    write8(partner() + S30::kFacing, self8(S30::kFacing));
    // A nonzero facing looks toward larger x. With the player at x 200, the partner is placed at
    // 152 for a nonzero facing and at 248 for zero.
    const s16 behind = self8(S30::kFacing) != 0 ? -kHealBehind : kHealBehind;
    write16(partner() + S30::kX, static_cast<u16>(static_cast<s16>(self16(S30::kX)) + behind));
    partnerOnFloor();
    partnerAnimation(0x59);
}
void partnerHealSteerEffect() {
    if (!partnerAnimationEnded())
        return stepPartner();
    advanceSteering();
    // spawnProp57 gives back A6 but not A4, so the partner is kept here; otherwise the animation
    // below would start on another object.
    const BoardAddress held = partner();
    spawnProp57(5, held);
    gCpu.A4 = held;
    partnerAnimation(0x65);
}
void partnerHealSteerSignal() {
    if (read8(partner() + S30::kFrameCue) == 0) {
        advanceSteering();
        // The player's phase has already run on this call, so partnerHealLoop30 starts healing on
        // the next one. Cutting the frame timer to 1 ends the player's waiting frame early.
        setSelf8(S30::kHandshake, 1);
        setSelf8(S30::kFrameTimer, 1);
    }
    stepPartner();
}
void partnerHealSteerLeave() {
    if (static_cast<s8>(self8(S30::kHandshake)) >= 0)
        return stepPartner();
    advanceSteering();
    partnerAnimation(0x66);
}

constexpr Routine kHealRows[] = {&partnerHealStart30, &partnerHealLoop30, &finishMoveToNeutral};
constexpr RoutineTable kHealTable{kHealRows, "slot 30 heal phases"};
constexpr Routine kHealSteerRows[] = {&partnerHealSteerStart,  &partnerHealSteerPlace,
                                      &partnerHealSteerEffect, &partnerHealSteerSignal,
                                      &partnerHealSteerLeave,  &stepHeldAnimationOnly};
constexpr RoutineTable kHealSteerTable{kHealSteerRows, "slot 30 heal steering"};

// --- move 0x1C, the joint rush ---

constexpr Routine kRushSteerRows[] = {&jointSteerStart,      &partnerCrossOver,   &partnerLaunch63,
                                      &jointRushSteerLaunch, &partnerFallAndLand, &stepHeldAnimationOnly};
constexpr RoutineTable kRushSteerTable{kRushSteerRows, "slot 30 joint rush steering"};

// The rush's phases call this themselves and the dispatcher does not, so no steering happens
// before jointRushPartnerCall30 has claimed the partner.
void jointRushSteering30() {
    steer(kRushSteerTable);
}
void jointRushStepAndSteer30() {
    step();
    jointRushSteering30();
}

void rushDashStart30() {
    setSelf8(S30::kHitTestDelay, 2);
    step();
    // rushWindup loads 0x31, so the dash starts on the 50th call of this phase.
    if (!countDownNegative(S30::kMoveTimer))
        return;
    advancePhase();
    setSelf8(S30::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S30::kProtection, byFreezeIndex(D30::kRushProtection));
    setSelf32(S30::kVelX, byFacing(fixed(9)));
    setSelf32(S30::kAccelX, byFacing(fixed(-0.5)));
    animationSet1(0x62);
}
void jointRushPartnerCall30() {
    if (cue() != 0) {
        setSelf32(S30::kPosX, self32(S30::kPosX) + self32(S30::kVelX));
        setSelf32(S30::kVelX, self32(S30::kVelX) + self32(S30::kAccelX));
    }
    if (animationEnded())
        return run(&returnToNeutral);
    // A dash that touches nothing goes on until its animation ends and then returns to neutral
    // through the test above.
    if (self8(S30::kAttackContact) != 1)
        return step();
    // The reach test is asked only when the partner is ready, and both must hold before anything
    // is written to the partner's record.
    const bool ready = generic::ask(&isSlot31PartnerReady);
    if (ready && generic::askWithD0(&testReachIfOpponentFrameAllows, kRushAttack)) {
        const BoardAddress p = partnerRecord();
        advancePhase();
        setSelf32(S30::kMoveLong84, 0);
        // Puts the partner into its own half of the joint rush by writing its state, move number
        // and strength directly. The steering that follows then begins on the same call.
        write32(p + S30::kRoutine, 0x10000000 | kGaugeClassState);
        write8(p + S30::kSpecialMoveNumber, kPairJointRush);
        write8(p + S30::kPaidStrength, 4);
        write8(p + S30::kStrength, 4);
        write32(p + S30::kMoveLong84, 0);
        gCpu.D0 = kAiRequestJoin;
        run(&sendPartnerAiRequest);
        animationSet1(0x63);
        run(&positionOpponentAndSetFrame);
        return jointRushSteering30();
    }
    // A contact that did not lead to the joint rush is forgotten, so a later one in the same dash
    // can be tried again.
    setSelf8(S30::kAttackContact, 0);
    step();
}
void jointRushImpact30() {
    // The player's animation is not stepped here, so the pose holds until partnerLaunch63 sets the
    // handshake.
    if (self8(S30::kHandshake) == 0)
        return jointRushSteering30();
    advancePhase();
    // The byte is reused for the landed bits of the next phase. Left at 0xFF, it could never equal
    // 3 in jointRushLeap30, and the partner would launch alone once its animation ended.
    setSelf8(S30::kHandshake, 0);
    gCpu.D0 = kRushAttack;
    run(&applyThrowImpact);
}
void jointRushLeap30() {
    if (!animationEnded())
        return jointRushStepAndSteer30();
    // Both sides wait for each other. If the player ends first the byte is 1, and the partner
    // makes it 3; the next call finds 3, stores 0xFF and steers, so the partner sees the negative
    // value and launches together with the player.
    setSelf8(S30::kHandshake, self8(S30::kHandshake) | kPlayerLanded);
    if (self8(S30::kHandshake) != (kPlayerLanded | kPartnerLanded))
        return jointRushStepAndSteer30();
    advancePhase();
    setSelf8(S30::kAirborne, 1);
    setSelf8(S30::kHandshake, kHandshakeDone);
    setVelocity(byFacing(fixed(7)), byFacing(fixed(0.0625)), fixed(4), fixed(-0.375));
    animationSet1(0x64);
    jointRushSteering30();
}
void jointRushFlight30() {
    step();
    jointRushSteering30();
    // The player does not travel until the frame's step byte is nonzero, since landedByFoot is
    // what moves it. From then on the props further down are no longer spawned.
    if (self8(S30::kFrameStep) != 0) {
        if (!landedByFoot())
            return;
        advancePhase();
        setSelf8(S30::kMoveTimer, 0x0F);
        setSelf8(S30::kAirborne, 0);
        setSelf16(S30::kY, self16(S30::kFloorY));
        return animationSet1(0x5D);
    }
    if (cue() != 0) {
        setSelf8(S30::kFrameCue, 0);
        if (spawnProp57(6, gCpu.A6))
            spawnProp57(7, gCpu.A6);
    }
}
void jointRushTail30() {
    // The timer is counted only once the animation has ended, so 0x0F adds 16 calls on the ground
    // before the state changes.
    if (animationEnded() && countDownNegative(S30::kMoveTimer))
        return run(&enterPlayerState04);
    jointRushStepAndSteer30();
}

constexpr Routine kRushRows[] = {&jointRushStart,         &rushWindup,        &rushDashStart30,
                                 &jointRushPartnerCall30, &jointRushImpact30, &jointRushLeap30,
                                 &jointRushFlight30,      &jointRushTail30,   &jointRushFinish};
constexpr RoutineTable kRushTable{kRushRows, "slot 30 joint rush phases"};

// --- move 0x22, the joint strike ---

void gaugeDelayedLaunch30() {
    // jointStrikeFlash sets this timer to 0x31 and jointStrikeRise already counts it. If the rise
    // took 20 calls, 29 is left and the launch comes 30 calls later, so a longer rise shortens
    // this wait.
    if (!countDownNegative(S30::kMoveTimer))
        return;
    advancePhase();
    setSelf8(S30::kAirborne, 1);
    // jointSteerWait holds the partner until this byte is zero, so clearing it here also starts
    // the partner's part of the flight.
    setSelf8(S30::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S30::kProtection, byFreezeIndex(D30::kStrikeProtection));
    // With the delay over, the timer now holds the number of contacts the flight may make;
    // jointStrikeFlight counts them.
    setSelf8(S30::kMoveTimer, byFreezeIndex(D30::kStrikeHits));
    setVelocityRow(D30::kStrikeLaunch, true);
}

constexpr Routine kStrikeRows[] = {&jointStrikeStart,
                                   &jointStrikeFlash,
                                   &jointStrikeRise,
                                   &gaugeDelayedLaunch30,
                                   &jointStrikeFlight,
                                   &jointStrikeLandPose,
                                   &animateToNeutralTagOpponent,
                                   &jointStrikeWait};
constexpr RoutineTable kStrikeTable{kStrikeRows, "slot 30 joint strike phases"};
constexpr Routine kStrikeSteerRows[] = {&jointSteerStart, &jointSteerToss, &partnerAnimStep6C,
                                        &jointSteerWait, &jointSteerFollow};
constexpr RoutineTable kStrikeSteerTable{kStrikeSteerRows, "slot 30 joint strike steering"};

// The moves' own phase, then (for the heal and the strike) the partner's steering.
void partnerHealDispatch30() {
    dispatchMovePhase(kHealTable);
    steer(kHealSteerTable);
}
void jointRushDispatch30() {
    dispatchMovePhase(kRushTable);
}
void jointSteering30() {
    steer(kStrikeSteerTable);
}
void jointStrikeDispatch30() {
    dispatchMovePhase(kStrikeTable);
    // jointStrikeWait sets the flag inside the dispatch above, so a passive side does not steer
    // even on its first waiting call.
    if (self8(S30::kPassiveFlag) == 0)
        jointSteering30();
}

} // namespace
} // namespace partner30

using namespace partner30;

void partnerHealMove30() {
    partnerHealDispatch30();
}

void jointRushMove30() {
    jointRushDispatch30();
}

void jointStrikeMove30() {
    jointStrikeDispatch30();
}

void jointRushStart() {
    advancePhase();
    setSelf8(S30::kCrouchPosture, 0);
    setSelf8(S30::kHandshake, 0);
    setSelf8(S30::kAttackContact, 0);
    gaugeStrikeOpening();
    animationSet1(0x61);
}
void rushWindup() {
    setSelf8(S30::kHitTestDelay, 2);
    if (cue() < 0) {
        advancePhase();
        setSelf8(S30::kMoveTimer, 0x31);
        strikeEffect7(0x0B, 0x58);
    }
    step();
}
void jointRushFinish() {
    setSelf8(S30::kPassiveFlag, 0xFF);
    // Waits as long as the partner is in its gauge class state; a missing partner ends the wait
    // too. The protection and airborne bytes are cleared only then, so the player is not released
    // in the middle of the joint move.
    if (partnerStillIn(kGaugeClassState))
        return;
    setSelf8(S30::kProtection, 0);
    setSelf8(S30::kProtectionB, 0);
    setSelf8(S30::kAirborne, 0);
    setSelf16(S30::kY, self16(S30::kFloorY));
    run(&enterPlayerState04);
}

// First steering step of both the rush and the strike: the partner is locked and protected while
// its animation 0x58 plays.
void jointSteerStart() {
    advanceSteering();
    write8(partner() + S30::kActiveLock, 1);
    write8(partner() + S30::kCrouchPosture, 0);
    partnerProtection(kHeldProtection, 1);
    partnerAnimation(0x58);
}
void partnerCrossOver() {
    if (!partnerAnimationEnded())
        return stepPartner();
    const BoardAddress p = partner();
    advanceSteering();
    partnerProtection(26, 0);
    partnerOnFloor();
    write8(p + S30::kFacing, self8(S30::kFacing) ^ 1);
    const s16 playerX = static_cast<s16>(self16(S30::kX));
    // Mirrors the player's position across the opponent: with the player at 100 and the opponent
    // at 140, the partner lands at 180, facing the other way.
    const s16 partnerX = static_cast<s16>(2 * static_cast<s16>(read16(selfOpponent() + S30::kX)) - playerX);
    write16(p + S30::kX, static_cast<u16>(partnerX));
    // getObjectFrameBlock returns its block in A3 and may change the other two registers, so the
    // player and partner are restored right after the read.
    const BoardAddress player = gCpu.A6;
    getObjectFrameBlock();
    const s32 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    gCpu.A4 = p;
    const s32 margin = static_cast<s16>(self16(S30::kHalfWidth));
    s32 shift = 0;
    // The shift is how far the partner's half width overhangs the screen. With the left edge at 0,
    // the partner at 380 and a half width of 16, 396 is 12 past the edge and the player's x is
    // moved by -12.
    if (partnerX - margin < left)
        shift = left - (partnerX - margin);
    else if (partnerX + margin > left + kScreenWidth)
        shift = left + kScreenWidth - (partnerX + margin);
    setSelf16(S30::kX, static_cast<u16>(playerX + shift));
    partnerAnimation(0x59);
    // Runs after the player's x has been shifted, so the opponent is positioned from the final
    // place.
    run(&positionOpponentAndSetFrame);
    gCpu.A4 = p;
}
void partnerLaunch63() {
    if (!partnerAnimationEnded())
        return stepPartner();
    advanceSteering();
    // Releases jointRushImpact30, which clears the byte again before both sides reuse it for their
    // landed bits.
    setSelf8(S30::kHandshake, kHandshakeDone);
    partnerAnimation(0x63);
    partnerTrail();
}
void jointRushSteerLaunch() {
    if (!partnerAnimationEnded())
        return stepPartner();
    setSelf8(S30::kHandshake, self8(S30::kHandshake) | kPartnerLanded);
    // Its own bit does not let the partner go; only the negative value from jointRushLeap30 does,
    // which keeps the two launches on the same call.
    if (static_cast<s8>(self8(S30::kHandshake)) >= 0)
        return stepPartner();
    advanceSteering();
    const BoardAddress p = partner();
    write8(p + S30::kAirborne, 1);
    const bool facing = read8(p + S30::kFacing) != 0;
    // The same speeds as the player's leap, but turned by the partner's own facing.
    // partnerCrossOver set that opposite to the player's, so the two leap in opposite directions.
    const auto by = [facing](u32 v) { return facing ? v : 0u - v; };
    write32(p + S30::kVelX, by(fixed(7)));
    write32(p + S30::kAccelX, by(fixed(0.0625)));
    write32(p + S30::kVelY, fixed(4));
    write32(p + S30::kAccelY, fixed(-0.375));
    partnerAnimation(0x64);
}
void partnerFallAndLand() {
    stepPartner();
    // As in the player's flight, the frame's step byte decides when travel begins; until then the
    // partner only animates.
    if (read8(partner() + S30::kFrameStep) == 0)
        return;
    movePartnerAndTestFloor();
    if (gCpu.flagCarry == 0)
        return;
    advanceSteering();
    write8(partner() + S30::kAirborne, 0);
    partnerOnFloor();
    partnerAnimation(0x5D);
}
void movePartnerAndTestFloor() {
    const BoardAddress player = gCpu.A6;
    const BoardAddress p = partner();
    // The routine moves whichever record is in A6, so the partner stands in for the player during
    // the call. The floor result stays in flagCarry for partnerFallAndLand.
    gCpu.A6 = p;
    moveAirborneAndTestFloor();
    gCpu.A6 = player;
    gCpu.A4 = p;
}

void jointStrikeStart() {
    advancePhase();
    setSelf8(S30::kCrouchPosture, 1);
    setSelf8(S30::kAttackContact, 0);
    setSelf8(S30::kHandshake, 0);
    setSelf32(S30::kMoveLong84, 0);
    gaugeStrikeOpening();
    animationSet1(0x67);
}
void jointStrikeFlash() {
    step();
    if (cue() < 0) {
        advancePhase();
        setSelf8(S30::kMoveTimer, 0x31);
        strikeEffect7(-2, 0x1E);
    }
}
void jointStrikeRise() {
    // Counting already starts during the rise, and gaugeDelayedLaunch30 waits out only the rest.
    countDown(S30::kMoveTimer);
    step();
    const s8 stepByte = static_cast<s8>(self8(S30::kFrameStep));
    if (stepByte == 0)
        return;
    // A negative step byte marks the start of the hop. It is replaced by 1 so that the lift of
    // 0x28 and the upward speed are not given again for the same frame, while fallStep goes on
    // until the floor is reached.
    if (stepByte < 0) {
        setSelf8(S30::kFrameStep, 1);
        setSelf16(S30::kY, self16(S30::kY) + 0x28);
        setSelf32(S30::kVelY, fixed(4));
        setSelf32(S30::kAccelY, fixed(-0.375));
    }
    if (!generic::fallStep())
        return;
    advancePhase();
    setSelf8(S30::kAirborne, 1);
    setSelf32(S30::kVelY, 0);
    setSelf32(S30::kAccelY, 0);
    setSelf16(S30::kY, self16(S30::kFloorY));
    animationSet1(0x68 + strength() / 2u);
}
void jointStrikeFlight() {
    // landedByFoot also moves the player, so it must stay first: behind the partner test it would
    // be skipped whenever that test already decided.
    if (landedByFoot() || !partnerStillIn(kGaugeClassState))
        return jointStrikeFallBack();
    if (self8(S30::kAttackContact) != 0) {
        // Cleared so that one contact is counted once. With a table value of 3, the third contact
        // ends the flight.
        setSelf8(S30::kAttackContact, 0);
        countDown(S30::kMoveTimer);
        if (self8(S30::kMoveTimer) == 0)
            return jointStrikeFallBack();
    }
    step();
}
void jointStrikeLandPose() {
    if (!landedByFoot())
        return step();
    advancePhase();
    // Landed: on the floor, so the recovery ends standing.
    landOnFloor();
    animationSet1(0x0C);
}
void jointStrikeWait() {
    setSelf8(S30::kPassiveFlag, 0xFF);
    const BoardAddress p = partnerRecord();
    const bool partnerGone = !partnerStillIn(kGaugeClassState);
    // partnerGone is tested first because p may be null then. Otherwise the wait ends when the
    // partner's handshake becomes nonzero, as jointStrikeFallBack makes it.
    if (!partnerGone && read8(p + S30::kHandshake) == 0)
        return;
    setSelf8(S30::kProtection, 0);
    setSelf8(S30::kProtectionB, 0);
    jointStrikeFallBack();
    // Must follow jointStrikeFallBack, which stores the speed: the passive side drifts back at 2
    // where the active one drifts at 1.
    setSelf32(S30::kVelX, self32(S30::kVelX) * 2);
}
void jointStrikeFallBack() {
    // Phase 0x0A is the sixth row, jointStrikeLandPose, so the phases in between are skipped from
    // wherever this is called.
    setPhase(0x0A);
    setSelf8(S30::kHandshake, kHandshakeDone);
    // Backwards by 1 and up by 10, losing 0.5 a step, so the upward speed is used up after 20
    // steps.
    setVelocity(byFacing(fixed(-1)), 0, fixed(10), fixed(-0.5));
    animationSet1(9 + strength() / 2u);
}
void jointSteerToss() {
    if (!partnerAnimationEnded())
        return stepPartner();
    advanceSteering();
    const BoardAddress p = partner();
    partnerProtection(kPlacedProtection, 0);
    write8(p + S30::kFacing, self8(S30::kFacing));
    write16(p + S30::kX, self16(S30::kX));
    // The player's floor height is used and not its current y, since the player may be in its hop
    // at this moment.
    write16(p + S30::kY, self16(S30::kFloorY));
    partnerAnimation(0x6B);
    partnerTrail();
}
void partnerAnimStep6C() {
    // Steps before testing the end, so the change to animation 0x6C can happen on the same call
    // that finishes the old one.
    stepPartner();
    if (!partnerAnimationEnded())
        return;
    advanceSteering();
    partnerAnimation(0x6C);
}
void jointSteerWait() {
    // The partner's animation is not stepped during this wait; it holds its pose until
    // gaugeDelayedLaunch30 clears the byte.
    if (self8(S30::kExclusiveRun) != 0)
        return;
    advanceSteering();
    write8(partner() + S30::kAirborne, 1);
}
void jointSteerFollow() {
    // The partner is tied to the player until jointStrikeFallBack sets the handshake, and is then
    // left where it was.
    if (self8(S30::kHandshake) != 0)
        return;
    write16(partner() + S30::kX, self16(S30::kX));
    write16(partner() + S30::kY, self16(S30::kY));
    // The player's cue byte picks the partner's animation, so a cue of 1 gives 0x6D. It is set
    // anew on each call, which keeps the partner's pose matched to the player's frame.
    partnerAnimation(0x6Cu + self8(S30::kFrameCue));
}

} // namespace board
