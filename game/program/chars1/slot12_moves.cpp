#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/flow/services/sound_requests.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"

namespace board {

using namespace generic;
using S12 = Slot12Field;
using D12 = Slot12Data;

namespace {

constexpr u32 kC12ExtraGravity = 14; // +0x2A0 of a charged rise
constexpr u8 kC12Shielded = 0xFF;

// Until the slot's moves arrive a started move holds a frame, then hands the player back to
// neutral.
void c12MovePending() {
    if (self8(S12::kSubState) == 0)
        return advancePhase();
    returnToNeutral();
}
// y at or below the floor (unsigned: a fall far below still lands).
bool c12Landed() {
    return self16(S12::kFloorY) >= self16(S12::kY);
}
void c12Fall() {
    setSelf32(S12::kPosY, self32(S12::kPosY) + self32(S12::kVelY));
    setSelf32(S12::kVelY, self32(S12::kVelY) + self32(S12::kAccelY));
}
bool c12RoundEnding() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
u32 c12HalfStrength() {
    return strength() / 2u;
}

// --- move 0: the leaping attack; a charged start is shielded until it leaves the ground ---

void c12LeapStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    gainGauge(9);
    run(&addMatchScore);
    if (self8(S12::kChargeFlag) != 0) {
        setSelf8(S12::kChargeFlag, 0);
        setSelf8(S12::kInvulnerableTimer, kC12Shielded);
        setSelf8(S12::kPaletteEffect, kC12ExtraGravity);
    }
    constexpr u32 kFields[] = {S12::kVelX, S12::kVelY, S12::kAccelX, S12::kAccelY};
    for (u32 i = 0; i < 4; ++i)
        setSelf32(kFields[i], tableLong(D12::kMove0Leap, 12, 4 * c12HalfStrength() + i, "c12Move0Leap"));
    animationSet1(4 + c12HalfStrength());
}
void c12LeapTakeOff() {
    if (self8(S12::kFrameCue) == 0) {
        advancePhase();
        setSelf8(S12::kAirborne, 1);
        setSelf8(S12::kInvulnerableTimer, 0);
        setSelf8(S12::kPaletteEffect, 0);
    }
    step();
}
void c12LeapRise() {
    c12Fall();
    moveXByFacing(self32(S12::kVelX));
    setSelf32(S12::kVelX, self32(S12::kVelX) + self32(S12::kAccelX));
    if (static_cast<s32>(self32(S12::kVelX)) < 0)
        advancePhase();
    step();
}
void c12LeapFall() {
    c12Fall();
    if (c12Landed()) {
        advancePhase();
        setSelf8(S12::kAirborne, 0);
        setSelf16(S12::kY, self16(S12::kFloorY));
        setSelf8(S12::kCounterHittable, 0);
        setSelf8(S12::kMoveActive, 0);
        run(&requestVoice230);
        return step();
    }
    if (self8(S12::kFrameCue) == 0)
        step();
}
void c12LeapEnd() {
    if (animationEnded())
        return returnToNeutral();
    write8(selfOpponent() + S12::kHitTestDelay, 5);
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kC12LeapRows[] = {&c12LeapStart, &c12LeapTakeOff, &c12LeapRise, &c12LeapFall, &c12LeapEnd};
constexpr RoutineTable kC12LeapTable{kC12LeapRows, "slot 12 move 0 phases"};

// --- move 0x18: five hops with their pauses, a sixth hop, then a leap ---

void c12HopsStart() {
    advancePhase();
    c12CountAttack();
    setSelf8(S12::kMoveActive, 1);
    run(&spawnTrailCopiesB);
    const bool large = self8(S12::kLargeKnockOut) != 0 && self8(S12::kGaugeStyle) >= 2;
    gainGauge(large ? -144 : -48);
    run(&addMatchScoreByStrength);
    setSelf8(S12::kCounterHittable, 0);
    setSelf8(S12::kCrouchPosture, 1);
    setSelf8(S12::kPaidStrength, 0);
    setSelf8(S12::kStrength, 0);
    animationSet1(3);
}
void c12HopsFlash() {
    if (self8(S12::kFrameCue) != 0) {
        advancePhase();
        setSelf8(S12::kExclusiveRun, 0xFF);
        setSelf8(S12::kHopCount, 50);
        gCpu.D0 = static_cast<u16>(-37);
        gCpu.D1 = 65;
        run(&spawnEffect7ByStrength);
    }
    step();
}
void c12HopsFreeze() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left != 0)
        return;
    advancePhase();
    setSelf8(S12::kHopPause, 1);
    setSelf8(S12::kHopCount, 0);
    setSelf8(S12::kExclusiveRun, 0);
}
void c12HopsPause() {
    const u8 left = static_cast<u8>(self8(S12::kHopPause) - 1);
    setSelf8(S12::kHopPause, left);
    if (left == 0) {
        advancePhase();
        setSelf8(S12::kAirborne, 1);
        setSelf8(S12::kCrouchPosture, 0);
        setSelf32(S12::kVelX, byFacing(fixed(3.0)));
        animationSet1(33);
    }
    step();
}
// A hop moves on its cue; true once it has ended.
bool c12HopStep() {
    if (animationEnded())
        return true;
    if (self8(S12::kFrameCue) != 0)
        setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    step();
    return false;
}
void c12Hop() {
    if (!c12HopStep())
        return;
    if (c12RoundEnding())
        return enterPlayerState04();
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kCrouchPosture, 0);
    faceOpponent();
    const u32 n = self8(S12::kHopCount);
    setSelf8(S12::kHopPause, tableByte(D12::kMove24Pause, kC12HopCount, n, "c12Move24Pause"));
    gCpu.D0 = tableByte(D12::kMove24Sound, kC12HopCount, n, "c12Move24Sound");
    run(&requestMoveSound);
    setSelf8(S12::kHopCount, static_cast<u8>(n + 1));
    animationSet1(30);
}
void c12LastHop() {
    if (!c12HopStep())
        return;
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf8(S12::kHopPause, 0x30);
    setSelf8(S12::kCrouchPosture, 1);
    animationSet1(31);
}
void c12HopsLeapOff() {
    step();
    if (self8(S12::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S12::kAirborne, 1);
    setSelf8(S12::kCrouchPosture, 0);
    setSelf32(S12::kVelX, byFacing(fixed(1.75)));
    setSelf32(S12::kAccelX, 0);
    setSelf32(S12::kVelY, fixed(8.0));
    setSelf32(S12::kAccelY, fixed(-0.3125));
}
void c12HopsLeap() {
    setSelf32(S12::kPosX, self32(S12::kPosX) + self32(S12::kVelX));
    c12Fall();
    if (!c12Landed()) {
        if (self8(S12::kFrameCue) == 0)
            step();
        return;
    }
    advancePhase();
    setSelf8(S12::kAirborne, 0);
    setSelf16(S12::kY, self16(S12::kFloorY));
    run(&requestVoice230);
    if (c12RoundEnding())
        return returnToNeutral();
    setSelf8(S12::kHopCount, 0x70);
    faceOpponent();
    setSelf8(S12::kDamageMultiplier, 2);
    animationSet1(32);
}
void c12HopsEnd() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kHopCount) - 1);
    setSelf8(S12::kHopCount, left);
    if (left == 0)
        returnToNeutral();
}
constexpr Routine kC12HopsRows[] = {
    &c12HopsStart, &c12HopsFlash, &c12HopsFreeze, &c12HopsPause,   &c12Hop,      &c12HopsPause,
    &c12Hop,       &c12HopsPause, &c12Hop,        &c12HopsPause,   &c12Hop,      &c12HopsPause,
    &c12Hop,       &c12HopsPause, &c12LastHop,    &c12HopsLeapOff, &c12HopsLeap, &c12HopsEnd,
};
constexpr RoutineTable kC12HopsTable{kC12HopsRows, "slot 12 move 0x18 phases"};

template <const RoutineTable& Table> void c12Phases() {
    dispatchMovePhase(Table);
}

constexpr Routine kC12MoveRows[kC12MoveCount] = {
    &c12Phases<kC12LeapTable>, &c12MovePending, &c12MovePending,           &c12MovePending, &c12MovePending,
    &c12MovePending,           &c12MovePending, &c12MovePending,           &c12MovePending, &c12MovePending,
    &c12MovePending,           &c12MovePending, &c12Phases<kC12HopsTable>, &c12MovePending, &c12PoweredMode,
};
constexpr RoutineTable kC12MoveTable{kC12MoveRows, "slot 12 moves"};

} // namespace

void c12MoveDispatcher() {
    dispatchMove(kC12MoveTable);
}

} // namespace board
