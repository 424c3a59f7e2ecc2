#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot22::counter {

namespace {

using chars2::sectionByte;
using chars2::sectionLong;

constexpr u8 kTaggedByMove = 5;
constexpr u8 kCounterFreeze = 14;
constexpr u8 kCounterFreezeAirborne = 21;
constexpr u32 kStanceEndAnimation = 98;
constexpr u32 kFallAnimation = 6;
constexpr u32 kLandingAnimation = 12;
constexpr u8 kPhaseFall = 0x0E;

u32 byStrength() {
    return strength() / 2u;
}
u8 strengthByte(u32 table, const char* name) {
    return sectionByte(table, 3, byStrength(), name);
}
u32 strengthLong(u32 table, const char* name) {
    return sectionLong(table, 3, byStrength(), name);
}
// The stance timer counted down; true once it has passed below 0.
bool stanceRunOut() {
    const u16 timer = static_cast<u16>(self16(S22::kStanceTimer) - 1);
    setSelf16(S22::kStanceTimer, timer);
    return static_cast<s16>(timer) < 0;
}

void stanceStart() {
    advancePhase();
    setSelf8(S22::kActiveLock, 1);
    setSelf16(S22::kStanceTimer, strengthByte(D22::kStanceFirstTime, "slot 22 first stance times"));
    animationSet1(strengthByte(D22::kStanceAnimation, "slot 22 stance animations"));
}
void stanceFirst() {
    if (!stanceRunOut())
        return step();
    advancePhase();
    setSelf16(S22::kStanceTimer, strengthByte(D22::kStanceSecondTime, "slot 22 second stance times"));
    animationSet1(kStanceEndAnimation);
}
void stanceSecond() {
    if (stanceRunOut()) {
        write8(selfOpponent() + S22::kHitTestDelay, kTaggedByMove);
        return returnToNeutral();
    }
    run(&testOpponentState0CE);
    step();
}
// Entered from the hit code.
void counterStart() {
    setPhase(strengthByte(D22::kCounterPhase, "slot 22 counter phases"));
    setSelf8(S22::kHitStopTimer, kCounterFreeze);
    const BoardAddress opponent = selfOpponent();
    write8(opponent + S22::kHitStopTimer,
           read8(opponent + S22::kAirborne) != 0 ? kCounterFreezeAirborne : kCounterFreeze);
    gCpu.D0 = self8(S22::kFrameByte);
    run(&spawnHitSparkForAttack);
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kAttackContact, 0);
    setSelf8(S22::kActiveLock, 1);
    setSelf8(S22::kCounterHittable, 1);
    setSelf32(S22::kVelX, strengthLong(D22::kCounterVx, "slot 22 counter vx"));
    setSelf32(S22::kAccelX, strengthLong(D22::kCounterAx, "slot 22 counter ax"));
    setSelf32(S22::kVelY, strengthLong(D22::kCounterVy, "slot 22 counter vy"));
    setSelf32(S22::kAccelY, strengthLong(D22::kCounterAy, "slot 22 counter ay"));
    animationSet1(strengthByte(D22::kCounterAnimation, "slot 22 counter animations"));
}
// The dash: one step by vx on each cue frame.
void counterDash() {
    step();
    if (self8(S22::kFrameCue) != 0) {
        setSelf8(S22::kFrameCue, 0);
        run(&moveForwardX);
    }
    if (animationEnded())
        returnToNeutral();
}
void counterRise() {
    if (self8(S22::kAttackContact) != 0)
        return slot22AirRebound();
    run(&moveForwardX);
    fallStep();
    if (static_cast<s32>(self32(S22::kVelY)) < 0) {
        setSelf32(S22::kVelX, 0);
        setSelf32(S22::kAccelX, 0);
    }
    if (static_cast<s16>(self16(S22::kVertSpeed)) < 0) {
        setPhase(kPhaseFall);
        setSelf32(S22::kVelX, fixed(0.5));
        setSelf32(S22::kAccelX, 0);
        animationSet1(kFallAnimation);
    }
    step();
}
void counterLand() {
    run(&moveForwardX);
    if (!fallStep() || static_cast<s32>(self32(S22::kVelY)) >= 0)
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S22::kCounterHittable, 0);
    setSelf8(S22::kActiveLock, 0);
    animationSet1(kLandingAnimation);
}
// The table's later entries are the steps of slots 30 and 31's move; slot 22's code never
// enters them, so a record sent there is handed back to neutral.
void notSlot22s() {
    returnToNeutral();
}

constexpr Routine kMove18Rows[27] = {
    &stanceStart,  &stanceFirst, &stanceSecond,
    &counterStart, &counterDash, &waitFrameEventThenAirborne,
    &counterRise,  &counterLand, &slot22StepOrNeutralTaggingOpponent,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
    &notSlot22s,   &notSlot22s,  &notSlot22s,
};
constexpr RoutineTable kMove18Table{kMove18Rows, "slot 22 move 0x18 phases"};

} // namespace

} // namespace board::slot22::counter

namespace board {

void slot22Move18() {
    using namespace slot22;
    dispatchMovePhase(slot22::counter::kMove18Table);
}

} // namespace board
