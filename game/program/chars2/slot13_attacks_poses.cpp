/*
 * Runs slot 13's basic attacks, round intro and win poses, and the dust of its run-in. The three
 * entry routines pick a routine table, and a step moves on with advancePhase or skips with
 * setPhase, whose numbers are twice the row's index. Win poses work on two levels: the pose number
 * picks a row, and that row dispatches by phase on a table of its own.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

// The file's own steps.
namespace board::slot13::poses {

namespace {

// --- the basic attacks ---

bool heavyGroup() {
    return self8(S13::kButtonGroup) != 0;
}
// The near version: a human at level 1 asks for it by the direction, anyone else is near by the
// distance.
bool nearVersion(u32 reachTable) {
    // Bit 0 of the start direction clear means near, set means far; the distance plays no part for
    // a human at level 1.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S13::kStartDirection) & 1) == 0;
    const u8 reach = sectionByte(reachTable, 3, strengthIndex(), "slot 13 attack reach");
    // A distance equal to the reach is already far.
    return self16(S13::kOpponentBoxDistance) < reach;
}
void openAttack() {
    advancePhase();
    setSelf8(S13::kCounterHittable, 1);
    run(&endHold);
    gainGauge(strength() / 2);
}
void crouchOpening() {
    openAttack();
    // Frames 12 to 14 belong to the light group and 15 to 17 to the heavy one: heavy at strength 4
    // is 12 + 2 + 3 = 17.
    attackFrame(12 + strengthIndex() + (heavyGroup() ? 3 : 0));
}
void lightOpening() {
    openAttack();
    faceOpponent();
    // Far versions take frames 0, 2 and 4, near ones 1, 3 and 5.
    u32 frame = strength();
    if (nearVersion(D13::kStandLightReach))
        ++frame;
    // Only the far version at strength 4 ends up at 4. It goes to row 2, the lunge, in place of
    // the usual recovery; this has to follow openAttack, whose advance would otherwise move the
    // phase past that row.
    if (frame == 4)
        setPhase(4);
    attackFrame(frame);
}
void heavyOpening() {
    openAttack();
    faceOpponent();
    // Far versions take frames 6, 8 and 10, near ones 7, 9 and 11. Strength 2 with direction bit 1
    // set drops either for frame 30 and goes on in stepForward.
    u32 frame = strength() + 6u;
    if (nearVersion(D13::kStandHeavyReach))
        ++frame;
    if (strength() == 2 && (self8(S13::kStartDirection) & 2) != 0) {
        setPhase(4);
        frame = 30;
    }
    attackFrame(frame);
}
void lunge() {
    // The shift of 24 is made once, because the advance leaves this row on the same call.
    if (cue()) {
        advancePhase();
        setSelf16(S13::kX, static_cast<u16>(self16(S13::kX) + (self8(S13::kFacing) != 0 ? 24 : -24)));
    }
    step();
}
void stepForward() {
    if (animationEnded())
        return returnToNeutral();
    // The phase stays here, so the shift repeats on each call that finds a cue: a cue frame
    // lasting 5 calls carries the player 10 forward.
    if (cue())
        setSelf16(S13::kX, static_cast<u16>(self16(S13::kX) + (self8(S13::kFacing) != 0 ? 2 : -2)));
    step();
}
constexpr Routine kCrouchRows[] = {&crouchOpening, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 13 crouching attack steps"};
constexpr Routine kHeavyRows[] = {&heavyOpening, &normalAttackRecoveryEntry, &stepForward};
constexpr RoutineTable kHeavyTable{kHeavyRows, "slot 13 heavy attack steps"};
constexpr Routine kLightRows[] = {&lightOpening, &normalAttackRecoveryEntry, &lunge, &endAnimationToNeutral};
constexpr RoutineTable kLightTable{kLightRows, "slot 13 light attack steps"};

// --- the round intro ---

constexpr u16 kS13RunInMeets = 640;
constexpr u16 kS13IntroHold = 120;

u32 side() {
    return self8(S13::kSideIndex);
}
// The run-in comes from behind: it moves against the facing.
void runInMove() {
    moveXByFacing(0u - self32(S13::kVelX));
}
void introHold() {
    setSelf16(S13::kIntroTimer, kS13IntroHold);
    animationSet0(53);
}
void introStart() {
    const u8 opponentSlot = read8(selfOpponent() + S13::kCharacterSlot);
    // Against these two slots there is no run-in: phase 10 is introWait, and introHold sets the
    // timer and animation that introHoldStart would have set on the way.
    if (opponentSlot == 12 || opponentSlot == 29) {
        setPhase(10);
        return introHold();
    }
    setSelf16(S13::kX, sectionWord(D13::kIntroStartX, 2, side(), "slot 13 intro start"));
    setSelf32(S13::kVelX, fixed(8.0));
    setSelf32(S13::kAccelX, fixed(-0.375));
    advancePhase();
    animationSet0(34);
}
void runIn() {
    runInMove();
    // The match is exact. At 8 a call, the start x from the table must lie a whole number of such
    // moves before 640, or the run goes past it and does not stop.
    if (self16(S13::kX) != kS13RunInMeets)
        return step();
    advancePhase();
    animationSet0(48);
}
void brake() {
    runInMove();
    // From 8.0 the speed loses 0.375 a call: 0.125 is left after 21 calls, and the 22nd takes it
    // below 0 and ends the brake.
    addToLong(S13::kVelX, self32(S13::kAccelX));
    if (!negative(S13::kVelX)) {
        step();
        return slot13Dust();
    }
    advancePhase();
    // The fraction and speeds are cleared and x is taken from the table, so the pose stands on the
    // exact spot whatever the brake added up to.
    setSelf16(S13::kPosX, 0);
    setSelf32(S13::kVelX, 0);
    setSelf32(S13::kAccelX, 0);
    setSelf16(S13::kX, sectionWord(D13::kIntroEndX, 2, side(), "slot 13 intro end"));
    animationSet0(49);
}
void introHoldStart() {
    advancePhase();
    introHold();
}
void introWait() {
    setSelf16(S13::kIntroTimer, self16(S13::kIntroTimer) - 1);
    // Signed, so that -1 is seen: from 120 the animation steps for 120 calls, and the 121st goes
    // on to phase 6, animateThenPlainNeutral.
    if (static_cast<s16>(self16(S13::kIntroTimer)) >= 0)
        return step();
    setPhase(6);
    animationSet0(54);
}
constexpr Routine kIntroRows[] = {&introStart,     &runIn,    &brake, &animateThenPlainNeutral,
                                  &introHoldStart, &introWait};
constexpr RoutineTable kIntroTable{kIntroRows, "slot 13 intro steps"};

// --- the win poses ---

constexpr u8 kS13TossedProp = 119;

void drawPose() {
    run(&nextRandom);
    // Overwrites the number slot13WinPose jumps by, so the next call enters the drawn pose. A
    // drawn 0 would lead back here and draw again.
    setSelf8(S13::kPoseNumber, sectionByte(D13::kWinPoses, 16, gCpu.D0 & 0x0F, "slot 13 win poses"));
}
// The pose waits while the knock-out timer or the layer override runs.
void poseWait(u32 animation) {
    if (byteAt(WorkRamGlobals::kLayerOverride) != 0 || byteAt(WorkRamGlobals::kSlowMotionSteps) != 0)
        return step();
    advancePhase();
    animationSet0(animation);
}
void poseWaitNumbered() {
    // Poses 2, 4, 6, 8 and 10 give animations 35 to 39; pose 12 has its own wait step with
    // animation 52.
    poseWait(35u + (self8(S13::kPoseNumber) - 2u) / 2u);
}
void poseWait52() {
    poseWait(52);
}
void poseAlternating() {
    if (animationEnded()) {
        run(&nextRandom);
        // Three of the four values of the low two bits choose 50, and only 0 chooses 51.
        animationSet0((gCpu.D0 & 3) != 0 ? 50 : 51);
    }
    run(&tickTimer3BAndAnimate);
}
void tossProp() {
    const BoardAddress player = gCpu.A6;
    // With no effect object free the prop is left out and the pose carries on.
    if (!ask(&takeEffectObject))
        return;
    using E = EffectField;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kS13TossedProp);
    write16(e + E::kOwner, wordFromAddress(player));
    write16(e + E::kPaletteMode, self16(S13::kPaletteMode));
    write8(e + E::kCoordinateFrame, self8(S13::kCoordinateFrame));
    write8(e + E::kFacing, self8(S13::kFacing));
    write32(e + E::kPosX, self32(S13::kPosX));
    write32(e + E::kPosY, self32(S13::kPosY));
    write32(e + E::kSpriteAttributeOr, self32(S13::kSpriteAttributeOr));
    // The offsets are added to the copied position, so they must follow the copies above. A player
    // at x 300 puts the prop at 359, or at 241 with facing 0.
    write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + 99));
    write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + (self8(S13::kFacing) != 0 ? 59 : -59)));
}
void poseTossing() {
    step();
    if (cue()) {
        // Without this a cue frame that lasts several calls would toss a prop on each of them.
        clearCue();
        tossProp();
    }
    run(&tickTimer3B);
}
constexpr Routine kPose2Rows[] = {&startWaitPose60, &poseWaitNumbered, &poseAlternating};
constexpr RoutineTable kPose2Table{kPose2Rows, "slot 13 pose 2 steps"};
constexpr Routine kPose6Rows[] = {&startWaitPose60, &poseWaitNumbered, &poseTossing};
constexpr RoutineTable kPose6Table{kPose6Rows, "slot 13 pose 6 steps"};
constexpr Routine kPoseRows[] = {&startWaitPose60, &poseWaitNumbered, &tickTimer3BAndAnimate};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 13 pose steps"};
constexpr Routine kPose12Rows[] = {&startWaitPose60, &poseWait52, &tickTimer3BAndAnimate};
constexpr RoutineTable kPose12Table{kPose12Rows, "slot 13 pose 12 steps"};

void pose2() {
    dispatchMovePhase(kPose2Table);
}
void pose6() {
    dispatchMovePhase(kPose6Table);
}
void plainPose() {
    dispatchMovePhase(kPoseTable);
}
void pose12() {
    dispatchMovePhase(kPose12Table);
}
// Indexed by half the pose number: 2 alternates, 6 tosses the prop, 12 waits with its own
// animation, and 4, 8 and 10 share the plain table.
constexpr Routine kWinPoseRows[] = {&drawPose, &pose2, &plainPose, &pose6, &plainPose, &plainPose, &pose12};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 13 win poses"};

} // namespace

} // namespace board::slot13::poses

namespace board {

void slot13Dust() {
    using namespace slot13;
    using namespace slot13::poses;
    // Adding the side index shifts the count, so players on sides 0 and 1 raise dust on different
    // frames.
    if (cue() || ((byteAt(WorkRamGlobals::kLoopFrameCounter) + self8(S13::kSideIndex)) & 3) != 0)
        return;
    for (u32 i = 0; i < 2; ++i)
        if (!ask(&spawnEffect15Preset21))
            return;
}

void slot13BasicAttack() {
    using namespace slot13;
    using namespace slot13::poses;
    // The stance and the button group are read on each call, not just the first, so both must hold
    // for the whole attack: phase 4 is the lunge in the light table but stepForward in the heavy
    // one.
    if (self8(S13::kStance) != 0) {
        setSelf8(S13::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchTable);
    }
    setSelf8(S13::kCrouchPosture, 0);
    dispatchMovePhase(heavyGroup() ? kHeavyTable : kLightTable);
}

void slot13RoundIntro() {
    using namespace slot13;
    using namespace slot13::poses;
    dispatchMovePhase(kIntroTable);
}

void slot13WinPose() {
    using namespace slot13;
    using namespace slot13::poses;
    kWinPoseTable.jump(self8(S13::kPoseNumber));
}

} // namespace board
