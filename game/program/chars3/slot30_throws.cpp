/*
 * Runs slot 30's ground and air throws from the phase table that matches the stance. The ground
 * throw is put together from shared and slot 22 phases, while the air throw starts in
 * airThrowStart and splits by button group: group 0 goes on at phase 4, any other at 0x0E. Phases
 * hand state on through the phase timer, velocity and frame cue. A phase number is twice its row,
 * so moving a row means changing the setPhase calls as well.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/slot30_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace slot30;
using generic::animationSet1;
using generic::fixed;
using generic::landOnFloor;
using generic::run;
using generic::setPhase;
using generic::step;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace throws30 {
namespace {

constexpr u8 kAirStance = 4;
constexpr u8 kHoldFrames = 12;
constexpr s16 kAirLandingDepth = 0x20;
constexpr s16 kAirImpactDepth = 8;
constexpr u8 kShake = 0x30;
constexpr u16 kCpuTurnBeyond = 0xC0;

void place() {
    run(&positionOpponentAndSetFrame);
}
void placeB() {
    run(&positionOpponentAndSetFrameB);
}
void impact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
s16 y() {
    return static_cast<s16>(self16(S30::kY));
}
s16 floorY() {
    return static_cast<s16>(self16(S30::kFloorY));
}
void setY(s16 value) {
    setSelf16(S30::kY, static_cast<u16>(value));
    setSelf16(S30::kPosY, 0);
}

// x by vx only while it moves; y always. True when the new vy is below the old one.
bool moveXYWhenMovingX() {
    // Position moves by the old velocity, then the acceleration is added. Once vx is exactly zero
    // its acceleration is skipped too, so a brake that ends on zero can't start a backward drift.
    if (self32(S30::kVelX) != 0) {
        setSelf32(S30::kPosX, self32(S30::kPosX) + self32(S30::kVelX));
        setSelf32(S30::kVelX, self32(S30::kVelX) + self32(S30::kAccelX));
    }
    const s32 before = static_cast<s32>(self32(S30::kVelY));
    setSelf32(S30::kPosY, self32(S30::kPosY) + self32(S30::kVelY));
    setSelf32(S30::kVelY, self32(S30::kVelY) + self32(S30::kAccelY));
    return static_cast<s32>(self32(S30::kVelY)) < before;
}

// The placer also runs on the call that ends the hold, so the opponent is still positioned while
// the phase changes.
void holdThen(Routine placer) {
    if (countDownNegative(S30::kPhaseTimer)) {
        advancePhase();
        setSelf8(S30::kPhaseTimer, 0);
    }
    run(placer);
}

constexpr Routine kGroundRows[] = {&startThrowAnimation2D,   &slot22ThrowStart,   &endAnimationToNeutral,
                                   &throwHoldPosition,       &throwHitOnFrame5C,  &slot22ThrowImpactA,
                                   &stepUntilEndThenState04, &slot22ThrowLeap,    &slot22ThrowLeapLanding,
                                   &throwFinalHit5D,         &slot22ThrowImpactB, &throwDropToFloor,
                                   &finishMoveToNeutral};
constexpr RoutineTable kGroundTable{kGroundRows, "slot 30 ground throw phases"};
// Phase 2 is the missed grab. Phase 0x0A is entered by setPhase from airThrowDescend, since
// airThrowLand before it ends the move instead of advancing.
constexpr Routine kAirRows[] = {&airThrowStart,        &fallToNeutralVoiced, &holdThenNextPhase,
                                &airThrowDescend,      &airThrowLand,        &airThrowImpact,
                                &landAndEnd,           &holdThenNextPhaseB,  &airThrowSlam,
                                &throwImpactAtFrame58, &throwLandVoice,      &endAtAnimationEnd};
constexpr RoutineTable kAirTable{kAirRows, "slot 30 air throw phases"};

} // namespace
} // namespace throws30

using namespace throws30;

// The stance is read on each call, so it has to stay 4 through an air throw, or the same phase
// number would pick a ground row.
void throwDispatch30() {
    dispatchMovePhase(self8(S30::kStance) == kAirStance ? kAirTable : kGroundTable);
}

void airThrowStart() {
    // The gauge is added before the reach test, so a grab that misses earns it too.
    gCpu.D0 = 3;
    run(&addGauge);
    gCpu.D0 = self8(S30::kButtonGroup) == 0 ? 0x71 : 0x72;
    if (!generic::ask(&testAttackReach)) {
        advancePhase();
        return animationSet1(0x2E);
    }
    if (!selfIsCpu()) {
        if ((self16(S30::kDirectionInput) & 1) != 0)
            setSelf8(S30::kFacing, self8(S30::kFacing) ^ 1);
    } else {
        const BoardAddress player = gCpu.A6;
        getObjectFrameBlock();
        const u16 left = read16(gCpu.A3 + ScrollLayerField::kShownX);
        // A6 must point at the player again before the facing is written, as the lookup above
        // works through the same registers.
        gCpu.A6 = player;
        // With the left edge at 0x100, an x up to 0x1C0 gives facing 1 and anything beyond gives
        // 0.
        setSelf8(S30::kFacing, self16(S30::kX) <= static_cast<u16>(left + kCpuTurnBeyond) ? 1 : 0);
    }
    setSelf8(S30::kPhaseTimer, kHoldFrames);
    if (self8(S30::kButtonGroup) != 0) {
        setPhase(0x0E);
        // This flip comes on top of the one above, so a human holding direction bit 0 ends with
        // the facing he began with.
        setSelf8(S30::kFacing, self8(S30::kFacing) ^ 1);
        setVelocity(0, 0, 0, fixed(-0.25));
        animationSet1(0x1F);
        return placeB();
    }
    setPhase(4);
    animationSet1(0x20);
    place();
}
void holdThenNextPhase() {
    holdThen(&positionOpponentAndSetFrame);
}
void holdThenNextPhaseB() {
    holdThen(&positionOpponentAndSetFrameB);
}
void airThrowDescend() {
    const bool slower = moveXYWhenMovingX();
    // The catch lies below the floor: with the floor at 0x40 the body is held at 0x20. This test
    // comes before the cue, so reaching that depth wins when both happen on one call.
    if (slower && falling() && y() <= floorY() - kAirLandingDepth) {
        setY(static_cast<s16>(floorY() - kAirLandingDepth));
        setPhase(0x0A);
        run(&requestVoice230);
        return animationSet1(0x2F);
    }
    if (cue() != 0) {
        advancePhase();
        return impact(0x57);
    }
    step();
    place();
}
void airThrowLand() {
    moveXYWhenMovingX();
    if (!falling())
        return step();
    if (y() > floorY())
        return step();
    setY(floorY());
    setSelf8(S30::kAirborne, 0);
    run(&requestVoice230);
    run(&returnToNeutral);
}
void airThrowImpact() {
    step();
    // The impact waits for the cue to drop to zero. The body then sits 8 below the floor until
    // landAndEnd sees a nonzero cue and lifts it back.
    if (cue() != 0)
        return;
    advancePhase();
    setY(static_cast<s16>(floorY() - kAirImpactDepth));
    impact(0x57);
}
void landAndEnd() {
    step();
    if (cue() != 0)
        setY(floorY());
    if (animationEnded())
        run(&enterPlayerState04);
}
void airThrowSlam() {
    // A nonzero cue freezes the animation until the floor is reached. If the floor comes first, y
    // is held there while the animation runs on to its cue.
    if (cue() == 0)
        step();
    run(&moveForwardX);
    generic::fallStep();
    if (y() <= floorY()) {
        setY(floorY());
        if (cue() != 0) {
            advancePhase();
            // The rebound for the next phases: a rise of 8 losing 0.375 a frame turns downward
            // after about 21 frames.
            setVelocity(fixed(2), 0, fixed(8), fixed(-0.375));
            setByteAt(WorkRamGlobals::kShakeCounter, kShake);
            gCpu.D0 = 0x5E;
            run(&applyHitWithSpark);
        }
    }
    place();
}
void throwImpactAtFrame58() {
    step();
    if (cue() >= 0)
        return place();
    advancePhase();
    // A cue left nonzero would stop throwLandVoice from stepping the animation, because it steps
    // only on zero.
    setSelf8(S30::kFrameCue, 0);
    impact(0x58);
}
void throwLandVoice() {
    if (cue() == 0)
        step();
    if (!arcLanded())
        return;
    advancePhase();
    landOnFloor();
    run(&requestVoice230);
}

} // namespace board
