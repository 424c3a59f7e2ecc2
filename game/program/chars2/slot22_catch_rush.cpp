#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps.
namespace board::slot22::rush {

namespace {

using chars2::sectionByte;
using chars2::sectionLong;

constexpr u8 kStrikeTag = 2; // +0x23F while the rush's first hit runs
constexpr s16 kFlashX = -6;
constexpr s16 kFlashY = 22;
constexpr u32 kStopAnimation = 36;
constexpr u8 kFlatDashTime = 5;

bool cue() {
    return self8(S22::kFrameCue) != 0;
}
bool negativeCue() {
    return static_cast<s8>(self8(S22::kFrameCue)) < 0;
}
// A row of (vx, ax, vy, ay); `rows` 3 by strength, or 1.
void setRow(u32 table, u32 rows, u32 row, const char* name) {
    const u32 count = 4 * rows;
    setSelf32(S22::kVelX, sectionLong(table, count, 4 * row, name));
    setSelf32(S22::kAccelX, sectionLong(table, count, 4 * row + 1, name));
    setSelf32(S22::kVelY, sectionLong(table, count, 4 * row + 2, name));
    setSelf32(S22::kAccelY, sectionLong(table, count, 4 * row + 3, name));
}
u32 byStrength() {
    return strength() / 2u;
}
void moveXY() {
    run(&moveForwardX);
    fallStep();
}

void rushStart() {
    advancePhase();
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kHitTestDelay, kStrikeTag);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes); // the move's gauge cost
    run(&addMatchScoreByStrength);
    animationSet1((66u + strength()) / 2u);
}
void rushFlash() {
    setSelf8(S22::kHitTestDelay, kStrikeTag);
    if (negativeCue()) {
        advancePhase();
        gCpu.D0 = static_cast<u16>(kFlashX);
        gCpu.D1 = static_cast<u16>(kFlashY);
        run(&spawnEffect7ByStrength);
    }
    step();
}
void rushLowDashStart() {
    setSelf8(S22::kHitTestDelay, kStrikeTag);
    step();
    if (negativeCue())
        return;
    advancePhase();
    setSelf8(S22::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S22::kInvulnerableTimer,
             self8(S22::kForceStrong) != 0
                 ? 0
                 : sectionByte(D22::kRushSafe, 3, byStrength(), "slot 22 rush safe times"));
    setSelf8(S22::kAirborne, 1);
    setRow(D22::kRushLowDash, 3, byStrength(), "slot 22 rush low dash");
}
// The airborne flag stays set through the stop.
void rushLowDash() {
    moveXY();
    if (static_cast<s16>(self16(S22::kY)) > static_cast<s16>(self16(S22::kFloorY)))
        return step();
    advancePhase();
    setSelf16(S22::kY, self16(S22::kFloorY));
    setSelf16(S22::kPosY, 0);
    setRow(D22::kRushStop, 1, 0, "slot 22 rush stop");
    animationSet1(kStopAnimation);
}
void rushFlatDashStart() {
    if (!cue()) {
        advancePhase();
        setSelf8(S22::kAirborne, 1);
        setSelf8(S22::kMoveTimer, kFlatDashTime);
        setSelf8(S22::kAttackContact, 0);
        setRow(D22::kRushFlatDash, 3, byStrength(), "slot 22 rush flat dash");
    }
    step();
}
// A hit counts only on a cue frame; on others it is cleared.
void rushFlatDash() {
    moveXY();
    if (cue() && self8(S22::kAttackContact) != 0)
        return slot22AirRebound();
    setSelf8(S22::kAttackContact, 0);
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    if (timer == 0) {
        advancePhase();
        setRow(D22::kRushLeap, 3, byStrength(), "slot 22 rush leap");
    }
    step();
}
void rushFall() {
    if (!cue())
        step();
    run(&moveForwardX);
    if (!fallStep())
        return;
    advancePhase();
    landOnFloor();
    animationSet1((0x94u + strength()) / 2u);
}

constexpr Routine kMove0CRows[] = {
    &rushStart,         &rushFlash,    &rushLowDashStart, &rushLowDash, &slot22DashStop,
    &rushFlatDashStart, &rushFlatDash, &slot22RiseToApex, &rushFall,    &endAnimationToNeutral};
constexpr RoutineTable kMove0CTable{kMove0CRows, "slot 22 move 0x0C phases"};

} // namespace

} // namespace board::slot22::rush

namespace board {

void slot22Move0C() {
    using namespace slot22;
    dispatchMovePhase(slot22::rush::kMove0CTable);
}

void slot22DashStop() {
    using namespace slot22;
    using namespace slot22::rush;
    moveXY();
    if (cue())
        setSelf8(S22::kAirborne, 0);
    if (static_cast<s16>(self16(S22::kVelX + 2)) >= 0) // the integer word
        return step();
    advancePhase();
    animationSet1((0x4Au + strength()) / 2u);
}

} // namespace board
