/*
 * Runs move 0x18: a timed stance, the counter that answers a hit on it, and a longer chain of
 * later steps that slots 30 and 31 also use. slot22Move18 dispatches on the sub-state into one
 * table of routines, and a step moves on by advancing the phase or by setting it outright. What
 * passes between frames lives in the player record, so a step that leaves first writes the
 * velocities, timers or animation its successor works from. Running out the stance leads back to
 * neutral; the counter is reached only when the hit code sets sub-state 6.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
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
// A sub-state is twice its row, so 0x0E is row 7 of kMove18Rows; a row inserted above that one
// would send the counter's fall to the wrong step.
constexpr u8 kPhaseFall = 0x0E;

// Strengths 0, 2 and 4 become entries 0, 1 and 2 of the three-entry tables.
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
    // The count goes down before the test, so a start of n is true on call n + 1: 32 reaches 0 on
    // the 32nd call and 0xFFFF, negative as a word, on the 33rd.
    const u16 timer = static_cast<u16>(self16(S22::kStanceTimer) - 1);
    setSelf16(S22::kStanceTimer, timer);
    return static_cast<s16>(timer) < 0;
}

void stanceStart() {
    advancePhase();
    setSelf8(S22::kActiveLock, 1);
    // The table holds bytes but the timer is a word: stanceRunOut tests all 16 bits, so the upper
    // half has to be cleared here too.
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
    // Strength 0 goes to 0x0A, the wait before counterRise; strengths 2 and 4 go to 8,
    // counterDash. The velocities set below fit the chosen branch.
    setPhase(strengthByte(D22::kCounterPhase, "slot 22 counter phases"));
    setSelf8(S22::kHitStopTimer, kCounterFreeze);
    const BoardAddress opponent = selfOpponent();
    // Both sides freeze for 14 frames, but an airborne opponent is held for 21, which leaves this
    // side 7 frames ahead.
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
    // The cue is cleared once used, so an animation frame that is held for several ticks moves the
    // character once and not on every tick.
    step();
    if (self8(S22::kFrameCue) != 0) {
        setSelf8(S22::kFrameCue, 0);
        run(&moveForwardX);
    }
    if (animationEnded())
        returnToNeutral();
}
void counterRise() {
    // Contact is tested before any movement, so a hit turns into the rebound on that frame without
    // another step of the rise.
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
        // Written after the zeroing above: when both tests pass in one frame, the fall still
        // starts with vx 0.5.
        setSelf32(S22::kVelX, fixed(0.5));
        setSelf32(S22::kAccelX, 0);
        animationSet1(kFallAnimation);
    }
    step();
}
// --- the later steps, the move slots 30 and 31 run from the same table ---

constexpr u8 kDiveHitMark = 0xFF;
constexpr u8 kDashTime = 6;
constexpr u8 kDashHold = 16;
constexpr u32 kWallBitMask = 7;

bool cue() {
    return self8(S22::kFrameCue) != 0;
}
void tailTakeOff() {
    step();
    if (cue())
        return;
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    // The leap's speed is 1/32 of the distance, so a gap of 0x00400000 gives 0x00020000 a frame
    // before ax slows it. The sign is dropped because this x velocity is applied by the facing.
    const s32 gap = static_cast<s32>(read32(selfOpponent() + S22::kPosX) - self32(S22::kPosX));
    setSelf32(S22::kVelX, static_cast<u32>(gap < 0 ? -gap : gap) >> 5);
    setSelf32(S22::kAccelX, strengthLong(D22::kTailTakeOffAx, "slot 22 tail take-off ax"));
    setSelf32(S22::kVelY, fixed(11.0));
    setSelf32(S22::kAccelY, fixed(-0.34375));
}
void tailStrikeEnd() {
    step();
    // Cues are tested as signed bytes: 0x80 and up count as negative and keep this step waiting,
    // while 0 or 1 lets it go on.
    if (static_cast<s8>(self8(S22::kFrameCue)) < 0)
        return;
    advancePhase();
    setSelf8(S22::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S22::kInvulnerableTimer, 0);
}
void tailDive() {
    step();
    if (!cue())
        return;
    advancePhase();
    setSelf32(S22::kVelX, strengthLong(D22::kTailDiveVx, "slot 22 tail dive vx"));
    setSelf32(S22::kAccelX, strengthLong(D22::kTailDiveAx, "slot 22 tail dive ax"));
    setSelf32(S22::kVelY, strengthLong(D22::kTailDiveVy, "slot 22 tail dive vy"));
    setSelf32(S22::kAccelY, fixed(-0.5));
}
// Every frame a set frame byte is cleared and the saved facing taken; on a zero cue the dash in
// world-axis x values.
void tailDash() {
    if (self8(S22::kFrameByte) != 0) {
        setSelf8(S22::kFrameByte, 0);
        faceOpponent();
    }
    step();
    if (cue())
        return;
    advancePhase();
    // The contact byte has to be read before it is cleared below; only values 1 to 127 set the
    // mark.
    if (static_cast<s8>(self8(S22::kAttackContact)) > 0)
        setSelf8(S22::kDownHitMode, kDiveHitMark);
    setSelf8(S22::kAttackContact, 0);
    setSelf8(S22::kCrouchPosture, 1);
    setSelf8(S22::kScriptTimer, kDashTime);
    setSelf8(S22::kMoveTimer, kDashHold);
    // The mirroring is done here, once, because tailDashRun moves with moveAirborneAndTestFloor
    // and not with moveForwardX.
    setSelf32(S22::kVelX, byFacing(strengthLong(D22::kTailDashVx, "slot 22 tail dash vx")));
    setSelf32(S22::kAccelX, 0);
    setSelf32(S22::kVelY, 0);
    setSelf32(S22::kAccelY, fixed(-0.09375));
}
void tailDashRun() {
    // The facing picks the bit of the edge being run into, 0 or 1 for those facings. At that edge
    // the dash ends without moving; otherwise a set carry from the floor test ends it.
    const bool atWall = (self8(S22::kEdgeContact) & (1u << (self8(S22::kFacing) & kWallBitMask))) != 0;
    if (!atWall) {
        run(&moveAirborneAndTestFloor);
        if (gCpu.flagCarry == 0)
            return step();
    }
    advancePhase();
    setSelf32(S22::kVelX, fixed(4.0));
    setSelf32(S22::kAccelX, fixed(-0.25));
    setSelf16(S22::kY, self16(S22::kFloorY));
    setSelf16(S22::kPosY, 0);
    setSelf8(S22::kAttackContact, 0);
    animationSet1(strength() * 2u + 63u);
}

// The row order is a contract: sub-states 6, 8, 0x0A and 0x0E are entered by number from the hit
// code, kCounterPhase, counterRise and the rebound. The last row is 0x34.
constexpr Routine kMove18Rows[27] = {
    &stanceStart,
    &stanceFirst,
    &stanceSecond,
    &counterStart,
    &counterDash,
    &waitFrameEventThenAirborne,
    &counterRise,
    &risingDashPunchLand,
    &recoverUntilEndAndNeutral,
    &slot22MoveTailStart,
    &tailTakeOff,
    &stepRaiseOnCue,
    &riseToHeightStrike,
    &stepSpawnEffect7At76,
    &tailStrikeEnd,
    &tailDive,
    &airArcLandWithVoice,
    &tailDash,
    &tailDashRun,
    &slot21DecelerateStep,
    &stepThenState04TagOpponent,
    &leapTowardOpponent,
    &slot22MoveTailHop,
    &slot22MoveTailDrop,
    &fallThenBounce73,
    &slot22MoveTailLanding,
    &stepThenState04TagOpponent,
};
constexpr RoutineTable kMove18Table{kMove18Rows, "slot 22 move 0x18 phases"};

} // namespace

} // namespace board::slot22::counter

namespace board {

void slot22Move18() {
    using namespace slot22;
    dispatchMovePhase(slot22::counter::kMove18Table);
}

// The hold byte takes the dispatch's index, the sub-state itself.
void slot22MoveTailStart() {
    using namespace slot22;
    // Read before advancePhase changes it. From row 9 of kMove18Rows the value is 0x12; another
    // move's table gives its own number.
    const u8 entry = self8(S22::kSubState);
    advancePhase();
    setSelf8(S22::kCrouchPosture, entry);
    animationSet1((strength() + 30u) * 2u);
}

void slot22MoveTailHop() {
    using namespace slot22;
    run(&moveForwardX);
    fallStep();
    // A timer of 0 wraps to 0xFF and ends the hop on this very frame, so a start of n gives n + 1
    // frames of movement.
    const u8 timer = static_cast<u8>(self8(S22::kScriptTimer) - 1);
    setSelf8(S22::kScriptTimer, timer);
    if (static_cast<s8>(timer) < 0)
        advancePhase();
}

void slot22MoveTailDrop() {
    using namespace slot22;
    step();
    if (static_cast<s8>(self8(S22::kFrameCue)) >= 0)
        return;
    advancePhase();
    setSelf8(S22::kDownHitMode, 1);
    setSelf32(S22::kVelY, fixed(-4.0));
    setSelf32(S22::kAccelY, fixed(-0.25));
}

void slot22MoveTailLanding() {
    using namespace slot22;
    run(&moveForwardX);
    // The velocity test keeps a frame that is still rising from being taken as a landing.
    if (fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0) {
        advancePhase();
        landOnFloor();
    }
    // A nonzero cue holds the animation on its frame for as long as this phase lasts.
    if (self8(S22::kFrameCue) == 0)
        step();
}

} // namespace board
