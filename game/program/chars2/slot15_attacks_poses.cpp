/*
 * Runs the basic attacks, win poses and round intro of one character. On each call the stance,
 * button group and strength in the player record pick a phase table, and the phase, which counts
 * in twos, picks the row: phase 4 is the third routine. Openings at phase 0 choose an animation
 * frame and the next phase; later rows move the player or wait on the animation. A chain rewrites
 * stance, group and strength and returns to phase 0, so the next dispatch can land in another
 * table. Poses and intro walk their own tables by kAction.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace slot15;

namespace {

// Every air attack stores this stance, dive or not. slot15NormalAttack has no case for it and
// reaches kDiveTable through its default branch.
constexpr u8 kS15Diving = 4;
constexpr u8 kS15Crouching = 2;

bool heavyGroup() {
    return self8(S15::kButtonGroup) != 0;
}
// Tests only for a level of 0 or more. A human at a negative level therefore takes the same
// distance-based choices as the computer.
bool humanAtLevel0Or1() {
    return !selfIsCpu() && selfLevel() >= 0;
}
u8 direction() {
    return self8(S15::kStartDirection);
}
// Strength is 0, 2 or 4, so each row holds three words: standing heavy at strength 2 reads index 3
// * 1 + 1 = 4, which is 103. A distance equal to the reach still counts as close.
bool withinReach(Slot15Reach row) {
    const u16 reach = s15Word(D15::kReach, 18, 3u * row + strength() / 2u, "slot 15 attack reach");
    return self16(S15::kOpponentBoxDistance) <= reach;
}

// --- the opening of a standing or crouching attack ---

void openAttack() {
    faceOpponent();
    setSelf8(S15::kCounterHittable, 1);
    run(&endHold);
}
// The close version at sub-state `closeStep`, the far one at `farStep` (a human at level 0 or 1
// then runs the core's plain attack step).
void chooseVersion(Slot15Reach row, u32 closeFrame, u32 farFrame) {
    openAttack();
    gainGauge(strength() / 2);
    // Bit 0 of the start direction decides for a human at level 0 or above; everyone else is
    // judged by box distance. Phase 2 is left to the human far version, while all other cases go
    // straight to chainStep at phase 4.
    const bool close = humanAtLevel0Or1() ? (direction() & 1) != 0 : withinReach(row);
    setSelf8(S15::kCloseVersion, close ? 0xFF : 0);
    setPhase(close || !humanAtLevel0Or1() ? 4 : 2);
    attackFrame(close ? closeFrame : farFrame);
}

void standLightOpening() {
    const u32 half = strength() / 2u;
    // Past this test the attack has strength 0 and a human at level 0 or above, so the fixed
    // frames 0, 24 and 55 need no strength offset.
    if (strength() != 0 || !humanAtLevel0Or1())
        return chooseVersion(kS15ReachStandLight, 24 + half, half);
    if ((direction() & 2) != 0) {
        openAttack();
        gainGauge(0);
        setSelf8(S15::kCloseVersion, 0);
        setPhase(2);
        return attackFrame(0);
    }
    openAttack();
    setSelf8(S15::kCloseVersion, 0xFF);
    // Charging needs bit 0 of the start direction, the button still down and level exactly 1.
    // Phase 6 has a row only in kStandLight0Table, which is why this branch must stay limited to
    // strength 0.
    if ((direction() & 1) != 0 && (self8(S15::kHeldAttackButtons) & 1) != 0 && selfLevel() == 1) {
        setPhase(6);
        setSelf8(S15::kChargeCounter, 32);
        return attackFrame(55);
    }
    setPhase(4);
    attackFrame(24);
}
void standHeavyOpening() {
    chooseVersion(kS15ReachStandHeavy, 27 + strength() / 2u, 3 + strength() / 2u);
}
void crouchLightOpening() {
    chooseVersion(kS15ReachCrouchLight, 30 + strength() / 2u, 6 + strength() / 2u);
}
void crouchHeavyOpening() {
    openAttack();
    gainGauge(strength() / 2);
    const bool human = humanAtLevel0Or1();
    const bool close = human ? (direction() & 1) != 0 : withinReach(kS15ReachCrouchHeavy);
    setSelf8(S15::kCloseVersion, human ? (close ? 0 : 0xFF) : (close ? 0xFF : 0));
    // Phase 2 is chainStep in this table and phase 4 starts the slide, so only the far version
    // slides. Strength 4 gives frame 35 close and frame 11 far.
    setPhase(close ? 2 : 4);
    attackFrame(close ? 33 + strength() / 2u : 9 + strength() / 2u);
}

// --- chaining ---

bool chainAllowed() {
    // A chain needs contact by the current attack and a fresh press in either button group (0x07
    // or 0x70). A true answer from fightStateAllowsAction refuses it.
    if (byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 ||
        ask(&fightStateAllowsAction) || self8(S15::kAttackContact) == 0 ||
        (self8(S15::kPressedHigh) & 0x77) == 0)
        return false;
    run(&readPressedButtonStrength);
    // The strength and group come back in shared CPU registers, so they are copied out before
    // another routine runs. The record keeps the old attack until the mask test has passed.
    const u8 newStrength = lowByte(gCpu.D1), newGroup = lowByte(gCpu.D2);
    const bool down = (self8(S15::kDirectionInput) & 4) != 0;
    if (self8(S15::kGaugeModeActive) == 0) {
        // The current attack picks the word and the new one the bit. From a crouching light of
        // strength 2, a heavy of strength 4 without down reads word 6 + 0 + 1 = 7 and tests bit 0
        // + 3 + 2 = 5. Gauge mode skips this test along with the direction bit. writeTables fills
        // the masks with zero, so outside gauge mode no chain passes.
        const u32 index = (self8(S15::kStance) != 0 ? 6u : 0u) + (self8(S15::kButtonGroup) != 0 ? 3u : 0u) +
                          strength() / 2u;
        const u16 mask = s15Word(D15::kChainMasks, 12, index, "slot 15 chain masks");
        const u32 bit = (down ? 6u : 0u) + (newGroup != 0 ? 3u : 0u) + newStrength / 2u;
        if ((self8(S15::kDirectionInput) & 1) == 0 || (mask & (1u << bit)) == 0)
            return false;
    }
    setSelf8(S15::kStrength, newStrength);
    setSelf8(S15::kButtonGroup, newGroup);
    setSelf8(S15::kStance, down ? kS15Crouching : 0);
    run(&addMatchScoreForCpuSide);
    run(&clearPlayerCounters);
    gCpu.D0 = 1;
    return true;
}
void chainStep() {
    if (animationEnded())
        return self8(S15::kStance) == kS15Crouching ? run(&enterPlayerState04) : returnToNeutral();
    // Only frames whose cue is negative as a signed byte, such as 0x80, open the chain window.
    // startBasicAttack is asked first, and chainAllowed, which changes the record when it agrees,
    // runs only if that refuses.
    if (frameCue() < 0 && (ask(&startBasicAttack) || chainAllowed())) {
        setPhase(0);
        setSelf8(S15::kChained, 0xFF);
    }
    step();
}

// --- the held light attack ---

void chargeStep() {
    setSelf8(S15::kChargeCounter, self8(S15::kChargeCounter) - 1);
    const bool held = (self8(S15::kHeldAttackButtons) & 1) != 0;
    // The signed test lets the count pass through zero: from 32, the first 32 calls with the
    // button held keep charging, and the 33rd sees -1 and goes on to frame 56. Letting go at any
    // point before that gives the ordinary frame 24 instead.
    if (static_cast<s8>(self8(S15::kChargeCounter)) >= 0 && held)
        return step();
    if (!held) {
        setPhase(2);
        return attackFrame(24);
    }
    setPhase(8);
    attackFrame(56);
    setSelf8(S15::kLastFrameAction, 0);
    setSelf8(S15::kFrameCue, 0);
    slot15TrackFrameAction();
}
void releaseStep() {
    // Until cue 1 appears this behaves as chainStep, so the attack can already end or chain. The
    // cue call only switches to phase 4 and does not step the animation.
    if (self8(S15::kFrameCue) != 1)
        return chainStep();
    setPhase(4);
    setSelf8(S15::kFrameEffect, 0);
}

// --- the slide ---

void slideStart() {
    setPhase(6);
    setSelf32(S15::kVelY, 0);
    setSelf32(S15::kAccelY, 0);
    const u32 speed = s15Long(D15::kSlideSpeed, 3, strength() / 2u, "slot 15 slide speeds");
    const bool right = self8(S15::kFacing) != 0;
    setSelf32(S15::kVelX, right ? speed : 0u - speed);
    // The acceleration opposes the velocity, and slide stops only on an exact zero, so every speed
    // must be a whole multiple of 0x00010000. Another value would step over zero and carry on
    // backwards.
    setSelf32(S15::kAccelX, right ? 0xFFFF0000 : 0x00010000);
    step();
}
void slideWait() {
    if (self8(S15::kFrameCue) != 0)
        advancePhase();
    step();
}
// Position moves before the speed drops. Strength 0 starts at 0x00080000, so the eight calls
// travel 8 + 7 + ... + 1 = 36 units, and the eighth switches to the ending frame 52.
void slide() {
    addToLong(S15::kPosX, self32(S15::kVelX));
    addToLong(S15::kVelX, self32(S15::kAccelX));
    if (self32(S15::kVelX) != 0)
        return step();
    setPhase(10);
    attackFrame(52 + strength() / 2u);
}

constexpr Routine kStandHeavyRows[] = {&standHeavyOpening, &normalAttackRecoveryEntry, &chainStep};
constexpr RoutineTable kStandHeavyTable{kStandHeavyRows, "slot 15 standing heavy attack phases"};
constexpr Routine kStandLightRows[] = {&standLightOpening, &normalAttackRecoveryEntry, &chainStep};
constexpr RoutineTable kStandLightTable{kStandLightRows, "slot 15 standing light attack phases"};
// The charge and release rows, phases 6 and 8, exist only here; slot15NormalAttack selects this
// table for a light attack of strength 0.
constexpr Routine kStandLight0Rows[] = {&standLightOpening, &normalAttackRecoveryEntry, &chainStep,
                                        &chargeStep, &releaseStep};
constexpr RoutineTable kStandLight0Table{kStandLight0Rows, "slot 15 standing light attack 0 phases"};
constexpr Routine kCrouchLightRows[] = {&crouchLightOpening, &normalAttackRecoveryEntry, &chainStep};
constexpr RoutineTable kCrouchLightTable{kCrouchLightRows, "slot 15 crouching light attack phases"};
constexpr Routine kCrouchHeavyRows[] = {&crouchHeavyOpening, &chainStep, &slideStart,
                                        &slideWait,          &slide,     &animateThenEnterState04};
constexpr RoutineTable kCrouchHeavyTable{kCrouchHeavyRows, "slot 15 crouching heavy attack phases"};

// --- the dive ---

void diveStart() {
    advancePhase();
    // Light dives share row 0 whatever their strength, while heavy ones use their own. A heavy
    // dive of strength 4 reads longs 4 and 5: 0x00014000 across and 0xFFFC3000 down, the steepest
    // of the three.
    const u32 row = heavyGroup() ? strength() / 2u : 0u;
    const u32 vx = s15Long(D15::kDiveVelocity, 6, 2 * row, "slot 15 dive velocities");
    setSelf32(S15::kVelX, self8(S15::kFacing) != 0 ? vx : 0u - vx);
    setSelf32(S15::kVelY, s15Long(D15::kDiveVelocity, 6, 2 * row + 1, "slot 15 dive velocities"));
}
void dive() {
    addToLong(S15::kPosX, self32(S15::kVelX));
    addToLong(S15::kPosY, self32(S15::kVelY));
    if (aboveFloor())
        return step();
    advancePhase();
    // The last move may pass below the floor, so Y is set back onto it before the landing
    // animation starts.
    setSelf16(S15::kY, self16(S15::kFloorY));
    run(&requestVoice230);
    setSelf8(S15::kAirborne, 0);
    setSelf8(S15::kCounterHittable, 0);
    setSelf8(S15::kMoveCounter, 8);
    animationSet0(16);
}
void diveLanding() {
    // Loaded with 8, the counter reaches zero on the eighth call, which returns to neutral. It is
    // decremented before the test, so a start value of 0 would wrap to 255.
    setSelf8(S15::kMoveCounter, self8(S15::kMoveCounter) - 1);
    if (self8(S15::kMoveCounter) != 0)
        return step();
    returnToNeutral();
}
constexpr Routine kDiveRows[] = {&diveStart, &dive, &diveLanding};
constexpr RoutineTable kDiveTable{kDiveRows, "slot 15 dive phases"};

// --- the round-won poses ---

void poseChoose() {
    setSelf8(S15::kAction, 6);
    setSelf8(S15::kScriptTimer, 60);
    // kPoseIndex arrives as twice the pose number, with 0 or 1 meaning a random pose, and is then
    // overwritten with the zero-based index. A value of 6 gives pose 3, index 2, animation 37 and
    // step 6. The random table holds only 1 to 5, so pose 6 comes up only when asked for.
    u32 pose = self8(S15::kPoseIndex) / 2u;
    if (pose == 0) {
        run(&nextRandom);
        pose = s15Byte(D15::kRandomPose, 16, gCpu.D0 & 15u, "slot 15 random poses");
    }
    const u32 index = checkedTableIndex(pose - 1u, 6, "slot 15 poses");
    setSelf8(S15::kPoseIndex, static_cast<u8>(index));
    setSelf8(S15::kAction, s15Byte(D15::kPoseNextStep, 6, index, "slot 15 pose steps"));
    animationSet0(s15Byte(D15::kPoseAnimation, 6, index, "slot 15 pose animations"));
}
void bob(u32 vy, u32 ay, u8 nextStep) {
    setSelf8(S15::kAction, nextStep);
    setSelf32(S15::kVelY, vy);
    setSelf32(S15::kAccelY, ay);
}
void poseWaitForCue() {
    if (self8(S15::kFrameCue) == 1)
        bob(0x00018000, 0xFFFFE000, 8);
    run(&tickTimer3BAndAnimate);
}
// The speed falls from 0x00018000 by 0x2000 a call and turns negative on the 13th, after a climb
// of 9.75 units. The sink then takes 12 calls to cover the same distance, so the bobbing does not
// drift.
void poseRise() {
    addToLong(S15::kPosY, self32(S15::kVelY));
    addToLong(S15::kVelY, self32(S15::kAccelY));
    if (static_cast<s32>(self32(S15::kVelY)) < 0)
        bob(0xFFFE8000, 0x00002000, 10);
    run(&tickTimer3BAndAnimate);
}
void poseSink() {
    addToLong(S15::kPosY, self32(S15::kVelY));
    addToLong(S15::kVelY, self32(S15::kAccelY));
    if (static_cast<s32>(self32(S15::kVelY)) >= 0)
        bob(0x00018000, 0xFFFFE000, 8);
    run(&tickTimer3BAndAnimate);
}
constexpr Routine kWinPoseRows[] = {
    &startPoseFacingOpponent, &advanceActionUnlessFrozen, &poseChoose, &poseWaitForCue, &poseRise, &poseSink,
    &tickTimer3BAndAnimate};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 15 win pose steps"};

// --- the round intro ---

constexpr u8 kS15IntroPicture = 33;

void introStart() {
    setSelf8(S15::kAction, 2);
    const BoardAddress player = gCpu.A6;
    // kAction has already moved on, so the object is requested once. If none is free, the intro
    // simply plays without it. Position and facing are copied here a single time.
    if (ask(&takeEffectObject)) {
        const BoardAddress e = gCpu.A4;
        write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
        write8(e + EffectField::kObjectType, kS15IntroPicture);
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write16(e + EffectField::kPaletteMode, self16(S15::kPaletteMode));
        write8(e + EffectField::kCoordinateFrame, self8(S15::kCoordinateFrame));
        write16(e + EffectField::kX, self16(S15::kX));
        write16(e + EffectField::kY, self16(S15::kY));
        write32(e + EffectField::kSpriteAttributeOr, self32(S15::kSpriteAttributeOr));
        write8(e + EffectField::kFacing, self8(S15::kFacing));
        write8(e + EffectField::kDisplayPriority, 6);
    }
    if (!animationEnded())
        return step();
    setSelf32(S15::kRoutine, 0x00000002);
    animationSet0(0);
}
constexpr Routine kIntroRows[] = {&introStart, &animateThenPlainNeutral};
constexpr RoutineTable kIntroTable{kIntroRows, "slot 15 intro steps"};

} // namespace

// The table is chosen afresh on every call, so whoever changes stance, group or strength during an
// attack must also reset the phase, as chainStep does.
void slot15NormalAttack() {
    switch (self8(S15::kStance)) {
    case 0:
        if (heavyGroup())
            return dispatchMovePhase(kStandHeavyTable);
        return dispatchMovePhase(strength() == 0 ? kStandLight0Table : kStandLightTable);
    case kS15Crouching:
        return dispatchMovePhase(heavyGroup() ? kCrouchHeavyTable : kCrouchLightTable);
    default:
        return dispatchMovePhase(kDiveTable);
    }
}

void slot15AirAttackStart() {
    setPhase(6);
    setSelf8(S15::kCounterHittable, 1);
    setSelf8(S15::kStance, kS15Diving);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    const bool heavy = heavyGroup();
    const bool turned = self8(S15::kMoveDirection) != 0;
    // Each base covers three strengths and the close versions lie 24 higher: a heavy attack with
    // the direction byte set, at strength 4, is frame 21 + 2 = 23, or 47 close.
    const u32 f0 = heavy ? (turned ? 21u : 15u) : (turned ? 18u : 12u);
    const u8 dir = direction();
    const bool human = humanAtLevel0Or1();
    // A dive needs direction bit 2, a height of at least 48 above the floor, and either a heavy
    // button or a light one of strength 4. For a human at level 0 or above, direction bit 3
    // cancels it. Frame 48 is the light dive, 49 to 51 the heavy ones.
    if ((dir & 4) != 0 && self16(S15::kY) >= static_cast<u16>(self16(S15::kFloorY) + 48) &&
        (heavy || strength() == 4) && !(human && (dir & 8) != 0)) {
        setSelf32(S15::kRoutine, 0x000A0002);
        gainGauge(2);
        return attackFrame(heavy ? 49 + strength() / 2u : 48);
    }
    u32 frame = f0 + strength() / 2u;
    if (!human) {
        if (withinReach(heavy ? kS15ReachAirHeavy : kS15ReachAirLight))
            frame += 24;
        gainGauge(strength() / 2);
        return attackFrame(frame);
    }
    if ((dir & 0x0C) == 0 && (dir & 1) != 0)
        frame += 24;
    attackFrame(frame);
    gainGauge(strength() / 2);
}

void slot15WinPose() {
    kWinPoseTable.jump(self8(S15::kAction));
}

void slot15RoundIntro() {
    kIntroTable.jump(self8(S15::kAction));
}

} // namespace board
