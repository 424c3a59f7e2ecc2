/*
 * Runs slot 17's light and heavy ground throws and its air throw. The stance picks the air table,
 * otherwise the button group picks one of the ground tables, and the move phase picks the step.
 * The animation drives the timing: the frame word and frame cue of the current frame tell the
 * steps when to hit, when to release and how to place the opponent. Phase 6 is the last step in
 * all three tables, reached by a throw that fails as well as by one that is finished.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the two ground throws and the air throw.
namespace board::slot17::throws {

namespace {

constexpr u8 kLightThrow = 0xC0, kHeavyThrow = 0xC3, kHeavySpark = 0xC4, kAirThrow = 0xDB;
constexpr u16 kDirBack = 0x01, kDirAway = 0x02;
constexpr u16 kScreenHalf = 192, kAirThrowLanding = 8;
constexpr u8 kAirThrowShake = 0x18;
constexpr u8 kAirStance = 4;

bool throwAllowed(u8 attack) {
    return askWithD0(&testThrowAllowed, attack);
}
void impact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
bool hitWithSpark(u8 attack) {
    return askWithD0(&applyHitWithSpark, attack);
}
// A zero frame cue selects the first placing routine and any other value the second, so this has
// to follow step() to match the frame now shown.
void placeByCue() {
    run(self8(S17::kFrameCue) == 0 ? &positionOpponentAndSetFrame : &positionOpponentAndSetFrameB);
}
void endAtAnimationEnd() {
    if (animationEnded())
        return slot17EndMoveByHold();
    step();
}
bool falling() {
    return negative(S17::kVelY);
}

// --- group 0 ---

void lightGrab() {
    if (!animationEnded())
        return step();
    // Phase 4 assumes a successful grab. A refused one replaces it with 6, which skips the hits
    // and just plays animation 1 to its end.
    setPhase(4);
    if (!throwAllowed(kLightThrow)) {
        setPhase(6);
        return animationSet1(1);
    }
    if (!selfIsCpu()) {
        if ((self16(S17::kDirectionInput) & kDirBack) != 0)
            flipFacing();
    } else {
        // The computer throws towards the middle of the screen.
        setSelf8(S17::kFacing, self16(S17::kX) < static_cast<u16>(frameX() + kScreenHalf) ? 1 : 0);
    }
    animationSet1(3);
}
void lightFinal() {
    setPhase(6);
    impact(kLightThrow);
}
void lightHits() {
    if (static_cast<s8>(self8(S17::kFrameWord)) != 0) {
        lightFinal();
    } else if (cue()) {
        // The cue is copied before it is cleared, since its value also selects the hit. Clearing
        // it keeps a frame that lasts several calls from hitting again.
        const u8 c = self8(S17::kFrameCue);
        clearCue();
        // The cue is added to the base attack, so cue 1 applies 0xC1. The hit comes first and the
        // opponent's byte is read after it, so the byte reflects this hit; either answer goes
        // straight to the final impact.
        if (hitWithSpark(kLightThrow + c) || read8(selfOpponent() + S17::kKnockedOut) == 0)
            lightFinal();
    }
    step();
}
constexpr Routine kLightRows[] = {&advanceAddGaugeStartAnimation0, &lightGrab, &lightHits,
                                  &endAtAnimationEnd};
constexpr RoutineTable kLight{kLightRows, "slot 17 light throw phases"};

// --- group 2 ---

void heavyGrab() {
    if (!animationEnded()) {
        step();
        return placeByCue();
    }
    setPhase(4);
    if (!throwAllowed(kHeavyThrow)) {
        setPhase(6);
        return animationSet1(1);
    }
    // The heavy throw turns round by default. Only a human holding the kDirAway bit keeps the
    // facing; the computer turns every time.
    if (selfIsCpu() || (self16(S17::kDirectionInput) & kDirAway) == 0)
        flipFacing();
    animationSet1(4);
    run(&positionOpponentAndSetFrameB);
}
void heavyHits() {
    const s8 frame = static_cast<s8>(self8(S17::kFrameWord));
    if (frame < 0) {
        // Clearing the negative mark limits the spark to once per marked frame. A positive mark is
        // the release and ends the hits.
        setSelf8(S17::kFrameWord, 0);
        gCpu.D0 = kHeavySpark;
        run(&spawnHitSparkForAttack);
    } else if (frame > 0) {
        setPhase(6);
        impact(kHeavyThrow);
    }
    step();
    placeByCue();
}
constexpr Routine kHeavyRows[] = {&advanceAddGaugeStartAnimation0, &heavyGrab, &heavyHits,
                                  &endAtAnimationEnd};
constexpr RoutineTable kHeavy{kHeavyRows, "slot 17 heavy throw phases"};

// --- the air throw ---

void landFromAir() {
    gCpu.D0 = self16(S17::kFloorY);
    slot17LandFromAirThrow();
}
void airGrab() {
    setPhase(2);
    // The gauge is gained before the reach test, so an attempt that misses earns it too.
    gainGauge(1);
    if (askWithD0(&testAttackReach, kAirThrow)) {
        setSelf32(S17::kVelX, 0);
        setSelf32(S17::kAccelX, 0);
        // The carry falls with an acceleration of -0x4800 per step. Upward speed is dropped below,
        // but a player already falling keeps the speed it has.
        setSelf32(S17::kAccelY, 0xFFFFB800u);
        if (!falling())
            setSelf32(S17::kVelY, 0);
        if (!selfIsCpu() && (self16(S17::kDirectionInput) & kDirAway) != 0)
            flipFacing();
        animationSet1(5);
        return run(&positionOpponentAndSetFrameB);
    }
    slot17MoveXYWorld();
    if (falling() && !aboveFloor())
        return landFromAir();
    setPhase(6);
    animationSet1(2);
}
void airCarry() {
    if (self8(S17::kFrameWord) == 0) {
        slot17MoveXYWorld();
        // The slam starts at a fixed height of 8 above the floor, whatever the last step reached:
        // with the floor at 40, y becomes 48. A nonzero frame word skips the movement and this
        // test, so the pair hangs in place for that frame.
        if (falling() && heightAboveFloor() <= static_cast<s16>(kAirThrowLanding)) {
            setPhase(4);
            setSelf16(S17::kY, static_cast<u16>(self16(S17::kFloorY) + kAirThrowLanding));
            setSelf16(S17::kPosY, 0);
            flipFacing();
            animationSet1(6);
            return run(&positionOpponentAndSetFrame);
        }
    }
    step();
    run(&positionOpponentAndSetFrame);
}
void airSlam() {
    if (cue()) {
        const u8 c = self8(S17::kFrameCue);
        clearCue();
        write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kAirThrowShake);
        // Unlike the light throw, the answer is ignored here; the frame word alone decides when
        // the slam ends.
        hitWithSpark(kAirThrow + c);
    }
    if (self8(S17::kFrameWord) != 0) {
        setPhase(6);
        impact(kAirThrow);
        // The thrower springs back against its facing, so facing zero gets +4.0. A rise of 6.0
        // losing 0.375 a step is used up after 16 steps, and airFall then brings it down.
        setMotion(self8(S17::kFacing) == 0 ? fixed(4.0) : fixed(-4.0), 0, fixed(6.0), fixed(-0.375));
    }
    step();
    run(&positionOpponentAndSetFrameB);
}
void airFall() {
    slot17MoveXYWorld();
    // The fall test keeps a player who is still rising from being landed.
    if (falling() && !aboveFloor())
        return landFromAir();
    step();
}
constexpr Routine kAirRows[] = {&airGrab, &airCarry, &airSlam, &airFall};
constexpr RoutineTable kAir{kAirRows, "slot 17 air throw phases"};

} // namespace

} // namespace board::slot17::throws

namespace board {

void slot17Throw() {
    using namespace slot17;
    // The stance has to be tested first, because the button group only tells the ground throws
    // apart.
    if (self8(S17::kStance) == slot17::throws::kAirStance)
        return dispatchMovePhase(slot17::throws::kAir);
    dispatchMovePhase(self8(S17::kButtonGroup) == 0 ? slot17::throws::kLight : slot17::throws::kHeavy);
}

// The computer shares these steps; its different choice of direction is made inside them through
// selfIsCpu().
void slot17CpuThrow() {
    slot17Throw();
}

void slot17LandFromAirThrow() {
    using namespace slot17;
    // The caller passes the floor height in D0. It is copied before the setting is asked, since D0
    // is a shared register that routines may overwrite.
    const u16 floor = static_cast<u16>(gCpu.D0);
    // With this setting on, state 0604 takes over and none of the landing writes below are made.
    if (ask(&testSetting4Bit2))
        return enterPlayerState0604();
    setSelf8(S17::kAirborne, 0);
    setSelf16(S17::kY, floor);
    setSelf16(S17::kPosY, 0);
    run(&requestVoice230);
    returnToNeutral();
}

} // namespace board
