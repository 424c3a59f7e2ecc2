#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/sound_requests.h"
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

// The effect the button move and a pose show, linked from the record; false when none is free.
bool takeOwnEffect() {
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
void button15Opening() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    if (self8(S28::kGaugeAttack) == 0)
        setSelf8(S28::kSetupPermission, static_cast<u8>(self8(S28::kSetupPermission) - 1));
    setSelf8(S28::kCounterHittable, 1);
    setSelf8(S28::kCrouchPosture, 0);
    animationSet1(self8(S28::kPoseVariant) == 0 && takeOwnEffect() ? 42 : 41);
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

} // namespace

void button15Move28() {
    dispatchMovePhase(kButton15Phases);
}
void risingLeap() {
    dispatchMovePhase(kRisingPhases);
}

} // namespace board
