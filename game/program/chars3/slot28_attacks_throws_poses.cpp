#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/random_numbers.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;
using generic::run;

namespace {

constexpr u8 kEndPoseFrames = 120;

// The end pose: 40 of table 0, 49 without the pose flag, 41 after a drawn round.
void endPoseStart() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kEndPoseFrames);
    u32 animation = self8(S28::kPoseVariant) != 0 ? 40 : 49;
    if (read8(workRamGlobal(WorkRamGlobals::kRoundDrawn)) != 0)
        animation = 41;
    generic::animationSet0(animation);
}
constexpr Routine kEndPoseRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &endPoseStart,
                                    &tickTimer3BThenStep};
constexpr RoutineTable kEndPoseTable{kEndPoseRows, "slot 28 end pose"};

// --- the throws ---

constexpr u8 kGroundThrowAttack = 45, kGroundThrowSpark = 95;
constexpr u8 kAirThrowAttackA = 47, kAirThrowAttackB = 64;

u8 cue() {
    return self8(S28::kFrameCue);
}
void groundThrowTest() {
    if (!animationEnded())
        return stepPlayerAnimation();
    if (!generic::askWithD0(&testThrowAllowed, kGroundThrowAttack)) {
        advancePhase();
        return generic::animationSet1(1);
    }
    generic::setPhase(6);
    faceThrowDirection();
    generic::animationSet1(4);
}
void groundThrowImpact() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S28::kFrameCue, 0);
        const BoardAddress player = gCpu.A6;
        gCpu.D0 = kGroundThrowSpark;
        run(&spawnHitSparkForAttack);
        gCpu.A6 = player;
        gCpu.D0 = kGroundThrowAttack;
        run(&applyThrowImpact);
        gCpu.A6 = player;
    }
    stepPlayerAnimation();
}
void groundThrowRelease() {
    if (animationEnded())
        return returnToNeutral();
    if (cue() != 0) {
        setSelf8(S28::kFrameCue, 0);
        setSelf8(S28::kFacing, self8(S28::kFacing) ^ 1);
    }
    stepPlayerAnimation();
}
constexpr Routine kGroundThrowRows[] = {&throwStartGauge1, &groundThrowTest, &endAnimationToNeutral,
                                        &groundThrowImpact, &groundThrowRelease};
constexpr RoutineTable kGroundThrowTable{kGroundThrowRows, "slot 28 ground throw"};

u8 airThrowAttack() {
    return self8(S28::kButtonGroup) == 0 ? kAirThrowAttackA : kAirThrowAttackB;
}
void airThrowStart() {
    advancePhase();
    generic::gainGauge(1);
    if (!generic::askWithD0(&testAttackReach, airThrowAttack()))
        return generic::animationSet1(3);
    generic::setPhase(4);
    generic::animationSet1(self8(S28::kButtonGroup) == 0 ? 6 : 5);
}
void airThrowImpact() {
    if (cue() != 0) {
        advancePhase();
        const BoardAddress player = gCpu.A6;
        gCpu.D0 = airThrowAttack();
        run(&applyThrowImpact);
        gCpu.A6 = player;
    }
    stepPlayerAnimation();
}
constexpr Routine kAirThrowRows[] = {&airThrowStart, &fallToNeutral, &airThrowImpact, &fallToNeutral};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "slot 28 air throw"};

constexpr u8 kAirborneStance = 4;

// --- the win pose ---

using D28 = Slot28Data;
constexpr u8 kWinPoseFrames = 60;
constexpr u32 kPoseCount = 6;

void winPoseChoose() {
    advancePosePhase();
    setSelf8(S28::kMoveTimer, kWinPoseFrames);
    const u8 chosen = self8(S28::kPoseIndex);
    u32 k = 0;
    if (chosen < 2) {
        run(&nextRandom);
        k = read8(chars3Data(D28::kWinPoseChoice + (gCpu.D0 & 15)));
    } else {
        k = checkedTableIndex((chosen - 2u) / 2u, kPoseCount, "slot 28 win pose");
    }
    setSelf8(S28::kPoseIndex, static_cast<u8>(2 * k));
    setSelf8(S28::kPoseStep, static_cast<u8>(2 * k));
    const u32 row = self8(S28::kPoseVariant) != 0 ? kPoseCount : 0;
    generic::animationSet0(read8(chars3Data(D28::kWinPoseAnimation + row + k)));
}
void poseEffect() {
    setSelf8(S28::kPoseStep, self8(S28::kPoseStep) + 2);
    takeSlot28Effect();
    stepPlayerAnimation();
}
void poseHopTakeOff() {
    if (self8(S28::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S28::kFrameCue, 0);
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kVelY, generic::fixed(6.0625));
        setSelf32(S28::kAccelY, generic::fixed(-0.3125));
        setSelf32(S28::kVelX, 0);
        setSelf32(S28::kAccelX, 0);
    }
    stepPlayerAnimation();
}
void poseHopFlight() {
    run(&moveAirborneAndTestFloor);
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY))) {
        advancePhase();
        setSelf16(S28::kY, self16(S28::kFloorY));
        setSelf8(S28::kFrameTimer, 1);
        return stepPlayerAnimation();
    }
    if (self8(S28::kFrameCue) == 0)
        stepPlayerAnimation();
}
constexpr Routine kPoseHopRows[] = {&poseHopTakeOff, &poseHopFlight, &stepAnimationOnly};
constexpr RoutineTable kPoseHopTable{kPoseHopRows, "slot 28 win pose hop"};
void poseHop() {
    kPoseHopTable.jump(self8(S28::kSubState));
}
constexpr Routine kPoseRows[kPoseCount] = {&stepPlayerAnimation, &poseEffect,
                                           &stepPlayerAnimation, &poseHop,
                                           &stepPlayerAnimation, &stepPlayerAnimation};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 28 win poses"};
void winPoseRun() {
    const BoardAddress player = gCpu.A6;
    kPoseTable.jump(self8(S28::kPoseStep));
    gCpu.A6 = player;
    run(&tickTimer3B);
}
constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &winPoseChoose,
                                    &winPoseRun};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 28 win pose"};

} // namespace

void throwDispatch28() {
    const BoardAddress player = gCpu.A6;
    if (self8(S28::kStance) == kAirborneStance)
        kAirThrowTable.jump(self8(S28::kSubState));
    else
        kGroundThrowTable.jump(self8(S28::kSubState));
    gCpu.A6 = player;
    run(&placeHeldOpponentByCue);
}

void winPoseDispatch28() {
    kWinPoseTable.jump(self8(S28::kAction));
}

void roundEndPoseDispatch28() {
    kEndPoseTable.jump(self8(S28::kAction));
}

} // namespace board
