/*
 * Runs slot 22's throws from two phase tables, one for the ground and one for the air, chosen by
 * stance on every frame. The button group splits each table into a light branch, which holds the
 * opponent and then hits, and a heavy branch, which leaps or dives before its final impact. Both
 * start with a test that sends a failed attempt to the missed phase. Until the release, the steps
 * keep placing the opponent with follow or followB, while the cue byte of the current animation
 * frame times the changes.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"

// The file's own steps: the ground throws and the air throws.
namespace board::slot22::throws {

namespace {

constexpr u8 kAirStance = 4;
constexpr u8 kThrowAttackLight = 85, kThrowAttackHeavy = 86;
constexpr u8 kAirThrowImpact = 87, kAirThrowFinalImpact = 88;
constexpr u8 kAirThrowDiveHit = 94;
constexpr u8 kAirReachLight = 113, kAirReachHeavy = 114;
constexpr u8 kThrowShake = 48;
constexpr u8 kAirHoldTime = 12;
constexpr u8 kLeapHoldCue = 2;
constexpr u16 kCpuFacingEdge = 192;
constexpr u16 kTurnBit = 0x01;

// A phase is twice its row in kGroundRows, so 0x0E is row 7, slot22ThrowLeap. The names tell what
// has led to the phase: kPhaseImpactA is entered as the light impact is dealt.
enum : u8 {
    kPhaseMissed = 4,
    kPhaseHold = 6,
    kPhaseImpactA = 0x0C,
    kPhaseLeap = 0x0E,
    kPhaseLeapLanding = 0x10,
    kPhaseLanded = 0x12,
    kPhaseFall = 0x16,
};
// The same doubling applies to kAirRows: 0x10 is row 8, slot22AirThrowDive.
enum : u8 {
    kAirPhaseMissed = 2,
    kAirPhaseHold = 4,
    kAirPhaseImpact = 6,
    kAirPhaseFall = 8, // to 0x0C, the same fall
    kAirPhaseHoldB = 0x0E,
    kAirPhaseDive = 0x10,
    kAirPhaseImpactB = 0x12,
    kAirPhaseLanding = 0x14,
    kAirPhaseEnd = 0x16,
};

// Returns the raw byte, since the steps test it in different ways: non-zero, bit 7 through a
// signed cast, or exactly kLeapHoldCue.
u8 cue() {
    return self8(S22::kFrameCue);
}
bool heavyGroup() {
    return self8(S22::kButtonGroup) != 0;
}
// The order is vx, vy, ax, ay here, not the vx, ax, vy, ay of the moves' helper.
void setMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S22::kVelX, vx);
    setSelf32(S22::kVelY, vy);
    setSelf32(S22::kAccelX, ax);
    setSelf32(S22::kAccelY, ay);
}
// A player at the floor who is still rising doesn't count as landed, so a take-off isn't mistaken
// for a landing. fallStep moves the player on every call.
bool landed() {
    return fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0;
}
void follow() {
    run(&positionOpponentAndSetFrame);
}
void followB() {
    run(&positionOpponentAndSetFrameB);
}
void impact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void toggleFacing() {
    setSelf8(S22::kFacing, self8(S22::kFacing) ^ 1);
}
// The computer throws towards the side of the view it is nearer to; a human turns the throw with
// the stick's bit 0.
void throwFacing() {
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        const u16 edge = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + kCpuFacingEdge);
        // With the view at 100 the edge is 292: an x of 300 gives facing 0, and 292 or less gives
        // 1.
        setSelf8(S22::kFacing, static_cast<s16>(self16(S22::kX)) > static_cast<s16>(edge) ? 0 : 1);
        return;
    }
    if ((self16(S22::kDirectionInput) & kTurnBit) != 0)
        toggleFacing();
}
// Lowers the timer before a signed test, so a hold of 12 returns false twelve times and true on
// the thirteenth call, when the byte wraps to 0xFF. It is then put back to 0.
bool airHoldTimerOut() {
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    if (static_cast<s8>(timer) >= 0)
        return false;
    setSelf8(S22::kMoveTimer, 0);
    return true;
}

// --- the air throws ---

void slot22AirThrowStart() {
    // Gained before the reach test, so a missed throw earns it too.
    gainGauge(3);
    gCpu.D0 = heavyGroup() ? kAirReachHeavy : kAirReachLight;
    if (!ask(&testAttackReach)) {
        setPhase(kAirPhaseMissed);
        return animationSet1(46);
    }
    throwFacing();
    setSelf8(S22::kMoveTimer, kAirHoldTime);
    if (!heavyGroup()) {
        setPhase(kAirPhaseHold);
        setSelf32(S22::kVelY, 0);
        animationSet1(32);
        return follow();
    }
    setPhase(kAirPhaseHoldB);
    // The heavy throw faces the other way from the light one. For a human holding bit 0,
    // throwFacing's turn and this one cancel out.
    toggleFacing();
    // The gravity is loaded now but has no effect during the hold, which doesn't call fallStep; it
    // starts to pull in the dive.
    setMotion(0, 0, 0, fixed(-0.25));
    animationSet1(31);
    followB();
}
void slot22AirThrowHold() {
    if (airHoldTimerOut())
        setPhase(kAirPhaseImpact);
    follow();
}
void slot22AirThrowImpact() {
    if (cue() != 0) {
        setPhase(kAirPhaseFall);
        impact(kAirThrowImpact);
    }
    step();
    follow();
}
// The throw's own fall moves y only: whatever drift the jump left, the thrower drops straight down.
void slot22AirThrowFall() {
    if (!landed())
        return step();
    landOnFloor();
    returnToNeutral();
}
void slot22AirThrowHoldB() {
    if (airHoldTimerOut())
        setPhase(kAirPhaseDive);
    followB();
}
// The hit and the bounce only on a frame at the floor with the cue set, whatever vy's sign.
void slot22AirThrowDive() {
    // A set cue freezes the animation, so the dive's pose lasts until the floor is reached. At the
    // floor with the cue clear, the animation runs on until a frame sets it.
    if (cue() == 0)
        step();
    run(&moveForwardX);
    if (fallStep()) {
        landOnFloor();
        if (cue() != 0) {
            setPhase(kAirPhaseImpactB);
            // The bounce is only loaded here. slot22AirThrowImpactB doesn't move the thrower, so
            // it is flown in slot22AirThrowLanding.
            setMotion(fixed(2.0), fixed(8.0), 0, fixed(-0.375));
            write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kThrowShake);
            gCpu.D0 = kAirThrowDiveHit;
            run(&applyHitWithSpark);
        }
    }
    follow();
}
void slot22AirThrowImpactB() {
    step();
    if (static_cast<s8>(cue()) >= 0)
        return follow();
    setPhase(kAirPhaseLanding);
    // The landing step animates only while the cue is 0, so the cue that triggered this impact
    // would freeze it if left set.
    setSelf8(S22::kFrameCue, 0);
    setSelf8(S22::kAirborne, 1);
    impact(kAirThrowFinalImpact);
}
void slot22AirThrowLanding() {
    if (cue() == 0)
        step();
    run(&moveForwardX);
    if (!landed())
        return;
    setPhase(kAirPhaseEnd);
    landOnFloor();
}

constexpr Routine kGroundRows[] = {&startThrowAnimation2D,   &slot22ThrowStart,   &endAnimationToNeutral,
                                   &throwHoldPosition,       &throwHitOnFrame5C,  &slot22ThrowImpactA,
                                   &stepUntilEndThenState04, &slot22ThrowLeap,    &slot22ThrowLeapLanding,
                                   &throwFinalHit5D,         &slot22ThrowImpactB, &throwDropToFloor,
                                   &finishMoveToNeutral};
constexpr RoutineTable kGroundTable{kGroundRows, "slot 22 ground throw phases"};
constexpr Routine kAirRows[] = {&slot22AirThrowStart,   &fallToNeutral,         &slot22AirThrowHold,
                                &slot22AirThrowImpact,  &slot22AirThrowFall,    &slot22AirThrowFall,
                                &slot22AirThrowFall,    &slot22AirThrowHoldB,   &slot22AirThrowDive,
                                &slot22AirThrowImpactB, &slot22AirThrowLanding, &endAtAnimationEnd};
constexpr RoutineTable kAirTable{kAirRows, "slot 22 air throw phases"};

} // namespace

} // namespace board::slot22::throws

namespace board {

void slot22Throw() {
    using namespace slot22;
    using namespace slot22::throws;
    dispatchMovePhase(self8(S22::kStance) == kAirStance ? kAirTable : kGroundTable);
}

// Needs no table of its own, because throwFacing tells the computer from a human by itself.
void slot22ThrowCpu() {
    slot22Throw();
}

// Plays the reach animation until its cue, then tests the throw once. On a miss the same animation
// runs on to its end; facing is touched only after the test succeeds.
void slot22ThrowStart() {
    using namespace slot22;
    using namespace slot22::throws;
    if (cue() == 0)
        return step();
    gCpu.D0 = heavyGroup() ? kThrowAttackHeavy : kThrowAttackLight;
    if (!ask(&testThrowAllowed)) {
        setPhase(kPhaseMissed);
        return step();
    }
    throwFacing();
    if (!heavyGroup()) {
        setPhase(kPhaseHold);
        animationSet1(30);
    } else {
        setPhase(kPhaseLeap);
        toggleFacing();
        animationSet1(29);
    }
    followB();
}

void slot22ThrowImpactA() {
    using namespace slot22;
    using namespace slot22::throws;
    if (static_cast<s8>(cue()) >= 0) {
        step();
        return follow();
    }
    setPhase(kPhaseImpactA);
    // The opponent is placed for the new frame before the impact is applied, as in
    // slot22ThrowImpactB.
    step();
    follow();
    impact(kThrowAttackLight);
}

void slot22ThrowLeap() {
    using namespace slot22;
    using namespace slot22::throws;
    step();
    if (cue() == 0)
        return followB();
    setPhase(kPhaseLeapLanding);
    // The negative vx carries the leap backwards relative to the facing, which the heavy branch
    // has turned.
    setMotion(fixed(-1.0), fixed(4.0), 0, fixed(-0.4375));
    follow();
}

// The airborne flag stays as it is on landing.
void slot22ThrowLeapLanding() {
    using namespace slot22;
    using namespace slot22::throws;
    // Cue 2 holds the leap's frame until the landing, where a timer of 1 and one more step let the
    // animation go on.
    if (cue() != kLeapHoldCue)
        step();
    run(&moveForwardX);
    if (landed()) {
        setPhase(kPhaseLanded);
        // Height is set by hand here instead of by landOnFloor: y goes to the floor line and the
        // height above it to 0.
        setSelf16(S22::kY, self16(S22::kFloorY));
        setSelf16(S22::kPosY, 0);
        setSelf8(S22::kFrameTimer, 1);
        step();
    }
    follow();
}

void slot22ThrowImpactB() {
    using namespace slot22;
    using namespace slot22::throws;
    step();
    if (static_cast<s8>(cue()) >= 0)
        return follow();
    setPhase(kPhaseFall);
    setSelf8(S22::kFrameCue, 0);
    setMotion(fixed(1.1875), fixed(8.0), 0, fixed(-0.6875));
    follow();
    impact(kThrowAttackHeavy);
}

} // namespace board
