#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/random_numbers.h"
#include "game/program/flow/services/sound_requests.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;
using D28 = Slot28Data;
using generic::animationSet1;
using generic::ask;
using generic::landOnFloor;
using generic::run;
using generic::step;

namespace {

constexpr u16 kPoseEffectHeader = 0x0101;
constexpr u8 kPoseEffectType = 32;
constexpr u8 kPoseEffectSubtype = 28;

u32 strengthRow28() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 28 strength index");
}

// --- button 15: spends a stock unless paid with gauge; without the pose flag its effect ---

void button15Opening() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    if (self8(S28::kGaugeAttack) == 0)
        setSelf8(S28::kSetupPermission, static_cast<u8>(self8(S28::kSetupPermission) - 1));
    setSelf8(S28::kCounterHittable, 1);
    setSelf8(S28::kCrouchPosture, 0);
    animationSet1(self8(S28::kPoseVariant) == 0 && takeSlot28Effect() ? 42 : 41);
}
constexpr Routine kButton15Rows[] = {&button15Opening, &finishMoveToNeutral};
constexpr RoutineTable kButton15Phases{kButton15Rows, "slot 28 button 15"};

// --- the rising leap by strength ---

void risingStart() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    animationSet1(43u + strengthRow28());
}
void risingTakeOff() {
    step();
    if (self8(S28::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf8(S28::kAirborne, 1);
    const u32 row = D28::kRisingTakeOff + 16 * strengthRow28();
    setSelf32(S28::kVelX, read32(chars3Data(row)));
    setSelf32(S28::kAccelX, read32(chars3Data(row + 4)));
    setSelf32(S28::kVelY, read32(chars3Data(row + 8)));
    setSelf32(S28::kAccelY, read32(chars3Data(row + 12)));
}
void risingFlight() {
    run(&moveForwardXYB);
    if (static_cast<s32>(self32(S28::kVelY)) < 0 && self16(S28::kY) <= self16(S28::kFloorY)) {
        advancePhase();
        landOnFloor();
        setSelf8(S28::kCancelLock, 0);
        run(&requestVoice230);
        return animationSet1(46u + strengthRow28());
    }
    step();
}
constexpr Routine kRisingRows[] = {&risingStart, &risingTakeOff, &risingFlight, &endMoveToCrouch};
constexpr RoutineTable kRisingPhases{kRisingRows, "slot 28 rising leap"};

// --- the hover: a rise, a hang, a flight to a point by the opponent, then the dive or the super ---

constexpr u16 kHangColour = 7;
constexpr u8 kHangFrames = 60, kPauseFrames = 20, kWallStrikeFrames = 50;
constexpr u8 kAbortPhase = 0x0E;
constexpr s16 kFallDepth = 32;

// A round end, the fight's pause or a challenger's interrupt drops the hover: true then.
bool hoverAborted() {
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) == 0 &&
        read8(workRamGlobal(WorkRamGlobals::kFightInactive)) == 0 &&
        read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) == 0)
        return false;
    generic::setPhase(kAbortPhase);
    setSelf16(S28::kColourWord, 0);
    setSelf32(S28::kVelX, 0);
    setSelf32(S28::kVelY, 0);
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, generic::fixed(-0.6875));
    generic::animationSet0(33);
    return true;
}
// The timer counts down; true when it reaches 0.
bool timerDone() {
    const u8 t = static_cast<u8>(self8(S28::kMoveTimer) - 1);
    setSelf8(S28::kMoveTimer, t);
    return t == 0;
}
// 128, 64 or 32 frames by the x distance, at the speed that ends exactly on the point.
void startFlight() {
    run(&nextRandom);
    const u32 k = checkedTableIndex(read8(chars3Data(D28::kHoverChoice + (gCpu.D0 & 31))),
                                    kS28HoverTargetCount, "slot 28 hover target");
    const BoardAddress opponent = selfOpponent();
    const s16 dx = static_cast<s16>(read16(chars3Data(D28::kHoverTargets + 4 * k)));
    const s16 dy = static_cast<s16>(read16(chars3Data(D28::kHoverTargets + 4 * k + 2)));
    const s16 d1 = static_cast<s16>(read16(opponent + S28::kX) + dx - self16(S28::kX));
    const s16 d2 = static_cast<s16>(read16(opponent + S28::kFloorY) + dy - self16(S28::kY));
    const u16 distance = static_cast<u16>(d1 < 0 ? -d1 : d1);
    const u32 shift = distance >= 128 ? 1 : distance >= 64 ? 2 : 3;
    setSelf32(S28::kVelX, static_cast<u32>(static_cast<s32>(d1) << (shift + 8)));
    setSelf32(S28::kVelY, static_cast<u32>(static_cast<s32>(d2) << (shift + 8)));
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, 0);
    setSelf8(S28::kMoveTimer, static_cast<u8>(256u >> shift));
}
void hoverStart() {
    advancePhase();
    setSelf8(S28::kCounterHittable, 0);
    setSelf8(S28::kCancelLock, 1);
    animationSet1(57);
}
void hoverRise() {
    if (self8(S28::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kVelY, generic::fixed(8.0));
        setSelf32(S28::kAccelY, generic::fixed(-0.34375));
        const bool ahead = self8(S28::kFacing) != 0;
        setSelf32(S28::kVelX, generic::fixed(ahead ? 3.5 : -3.5));
        setSelf32(S28::kAccelX, generic::fixed(ahead ? -0.03125 : 0.03125));
    }
    step();
}
void hoverClimb() {
    if (animationEnded()) {
        advancePhase();
        setSelf16(S28::kColourWord, kHangColour);
        setSelf8(S28::kMoveTimer, kHangFrames);
        return animationSet1(13);
    }
    run(&moveXYWorld);
    step();
}
void hoverHang() {
    if (hoverAborted() || !timerDone())
        return;
    advancePhase();
    startFlight();
}
// The flight moves before it counts, so it makes all its steps and ends on the point.
void hoverFlight() {
    if (hoverAborted())
        return;
    run(&moveXYWorld);
    step();
    if (!timerDone())
        return;
    advancePhase();
    setSelf8(S28::kMoveTimer, kPauseFrames);
}
u8 effectDirection() {
    return self8(S28::kForceStrong) != 0 ? 1 : 0xFF;
}
void hoverPause() {
    if (hoverAborted() || !timerDone())
        return;
    if (self8(S28::kHoverVariant) == 0) {
        setSelf8(S28::kFacing, self8(S28::kSavedFacing));
        gCpu.D0 = 15;
        run(&requestMoveSound);
        setSelf8(S28::kWakeUpMove, kS28WallLeapDive);
        generic::setPhase(8);
        setSelf16(S28::kColourWord, 0);
        generic::gainGauge(3);
        return run(&addMatchScore);
    }
    advancePhase();
    setSelf8(S28::kWallAttack, 1);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf8(S28::kExclusiveRun, effectDirection());
    setSelf8(S28::kMoveTimer, kWallStrikeFrames);
    gCpu.D0 = static_cast<u32>(selfLevel() < 0 ? 32 : -25) & 0xFFFF;
    gCpu.D1 = 101;
    run(&spawnEffect7ByStrength);
    animationSet1(33);
}
void hoverWallStrike() {
    if (!timerDone())
        return;
    setSelf8(S28::kExclusiveRun, 0);
    setSelf8(S28::kWallAttack, 0);
    setSelf8(S28::kFacing, self8(S28::kSavedFacing));
    gCpu.D0 = 15;
    run(&requestMoveSound);
    setSelf8(S28::kWakeUpMove, kS28WallLeapSuper);
    generic::setPhase(0x0C);
    setSelf16(S28::kColourWord, 0);
}
void hoverFall() {
    run(&moveXYWorld);
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY) - kFallDepth))
        return returnToNeutral();
    step();
}
constexpr Routine kHoverRows[] = {&hoverStart,  &hoverRise,  &hoverClimb,      &hoverHang,
                                  &hoverFlight, &hoverPause, &hoverWallStrike, &hoverFall};
constexpr RoutineTable kHoverPhases{kHoverRows, "slot 28 hover ambush"};

} // namespace

// The effect the button move and a pose show, linked from the record; false when none is free.
bool takeSlot28Effect() {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress e = gCpu.A4;
    gCpu.A6 = player;
    write16(e + EffectField::kActive, kPoseEffectHeader);
    write8(e + EffectField::kObjectType, kPoseEffectType);
    write8(e + EffectField::kObjectSubtype, kPoseEffectSubtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    write16(e + ObjectHeader::kPaletteMode, self16(S28::kPaletteMode));
    write16(e + ObjectHeader::kCoordinateFrame, self16(S28::kCoordinateFrame));
    setSelf16(S28::kEffectLink, wordFromAddress(e));
    return true;
}
void hoverAmbush() {
    dispatchMovePhase(kHoverPhases);
}

void button15Move28() {
    dispatchMovePhase(kButton15Phases);
}
void risingLeap() {
    dispatchMovePhase(kRisingPhases);
}

} // namespace board
