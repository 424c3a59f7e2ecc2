/*
 * Runs slot 27's normal attacks by choosing a phase table from stance, button group and catch
 * state, and then an animation frame from strength and, for standing attacks, distance. Each start
 * row calls open(), which moves to the next phase, and may then set another phase to branch into
 * the leap, the slide or the two-button attack. Strength counts 0, 2, 4, so it is halved for gauge
 * and table indices. The later rows share the frame cue, the timers and the velocities in the
 * player record.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the normal attacks, near or far by the distance, their caught-object
// versions, the leap, the slide, and the air attack's start.
namespace board::slot27::attacks {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;

constexpr u8 kWeakEvery = 5;
constexpr u8 kSlideFrames = 12;

bool heavy() {
    return self8(S27::kButtonGroup) != 0;
}
// Only the sign bit counts: 0x80 to 0xFF mean caught, while 0x01 does not.
bool caught() {
    return static_cast<s8>(self8(S27::kCatchState)) < 0;
}
// Near and far versions are neighbours, which works because strength leaves every odd number free:
// frame 2 is near and 3 far. A distance equal to the limit is still near.
u32 farther(u32 frame) {
    const u16 limit = read16(
        chars3Data(D27::kFarDistance + 2 * checkedTableIndex(strength() / 2u, 3, "slot 27 far distance")));
    return self16(S27::kOpponentBoxDistance) > limit ? frame + 1 : frame;
}
// Must come before any setPhase in a start row, because it advances the phase and would otherwise
// move past the chosen one.
void open() {
    advancePhase();
    faceOpponent();
    setSelf8(S27::kCounterHittable, 1);
    run(&endHold);
}
void flash(s16 dx, s16 dy, u16 delay) {
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    gCpu.D2 = delay;
    run(&slot27SpawnEffect28Sub8);
}

// Every fifth weakest attack is another one; forward at strength 2 is its own.
void lightStart() {
    open();
    gainGauge(strength() / 2);
    u32 frame = strength();
    if (strength() == 0) {
        setSelf8(S27::kWeakCount, static_cast<u8>(self8(S27::kWeakCount) + 1));
        // The count goes back to 0 on the fifth, so four plain attacks lie between two special
        // ones. Other strengths leave the count as it is.
        if (self8(S27::kWeakCount) == kWeakEvery) {
            setSelf8(S27::kWeakCount, 0);
            frame = 0x20;
        }
    }
    frame = farther(frame);
    // Tested after farther(), so this attack replaces both the near and the far frame.
    if (strength() == 2 && (self8(S27::kStartDirection) & 2) != 0)
        frame = 0x1E;
    attackFrame(frame);
}
void heavyStart() {
    open();
    gainGauge(strength() / 2);
    u32 frame = farther(6 + strength());
    if (strength() == 4 && (self8(S27::kStartDirection) & 2) != 0) {
        // Replaces the phase open() set, leading through the take-off row to leapFlight. The x
        // speed is 3.375 toward the faced side, positive when the facing byte is set. Upward speed
        // 4.0 loses 0.375 a step and turns negative after eleven: 4.0 - 4.125 = -0.125.
        setPhase(4);
        const bool negate = self8(S27::kFacing) != 0;
        setSelf32(S27::kVelX, negate ? 0x00036000u : 0xFFFCA000u);
        setSelf32(S27::kAccelX, 0);
        setSelf32(S27::kVelY, fixed(4.0));
        setSelf32(S27::kAccelY, fixed(-0.375));
        frame = 0x1F;
    }
    attackFrame(frame);
}
void leapFlight() {
    run(&moveAirborneAndTestFloor);
    // The floor test answers in the carry flag, so it has to be read before another routine runs.
    // On landing, y is set to the floor's height, since the last move may have gone below it.
    if (gCpu.flagCarry != 0) {
        advancePhase();
        setSelf8(S27::kFrameTimer, 1);
        setSelf16(S27::kY, self16(S27::kFloorY));
        run(&requestVoice230);
        setSelf8(S27::kAirborne, 0);
        setSelf16(S27::kPosX, 0);
        setSelf16(S27::kPosY, 0);
    }
    step();
}
void caughtStart() {
    open();
    gainGauge(strength() / 2);
    setSelf8(S27::kHold, 0);
    // Standing uses frames 0x23 to 0x25 and crouching 0x26 to 0x28, by strength / 2. The crouching
    // flash sits lower and further forward.
    if (self8(S27::kStance) == 0) {
        flash(3, 0x57, 0);
        return attackFrame(0x23 + strength() / 2u);
    }
    setSelf8(S27::kHold, 1);
    flash(0x0C, 0x3D, 0);
    attackFrame(0x26 + strength() / 2u);
}
// While caught a human repeats it with a light button; otherwise each cue flashes.
void caughtFollow() {
    if (caught()) {
        if (!selfIsCpu() && (self8(S27::kPressedHigh) & 7) != 0) {
            // Phase 0 makes the next call run the start row again. The stance is rewritten from
            // the held direction first, so a repeat can switch between standing and crouching.
            setPhase(0);
            setSelf8(S27::kStance, (self16(S27::kRawInput) & 4) != 0 ? 2 : 0);
            return step();
        }
        if (self8(S27::kFrameCue) != 0) {
            setSelf8(S27::kFrameCue, 0);
            flash(0x11, 0x55, 0);
        }
    }
    if (animationEnded()) {
        faceOpponent();
        return returnToNeutral();
    }
    step();
}
void slideStart() {
    run(&normalAttackRecoveryEntry);
    // The slide waits while the frame's cue is set and starts on the first call that finds it
    // clear.
    if (self8(S27::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf8(S27::kMoveTimer, kSlideFrames);
    setSelf32(S27::kVelX, byFacing(fixed(7.0)));
    setSelf32(S27::kAccelX, byFacing(fixed(-0.4375)));
}
// 13 frames, slowing by 0.4375 a frame, with dust every fourth.
void slide() {
    // The position takes the speed before it is slowed, so the first frame moves the full 7.0 and
    // the thirteenth 7.0 - 12 * 0.4375 = 1.75, about 56.9 in all.
    setSelf32(S27::kPosX, self32(S27::kPosX) + self32(S27::kVelX));
    setSelf32(S27::kVelX, self32(S27::kVelX) + self32(S27::kAccelX));
    setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
    // The timer counts through zero: from 12 it reaches 0 on the twelfth frame and -1 on the
    // thirteenth, which has already moved.
    if (static_cast<s8>(self8(S27::kMoveTimer)) < 0) {
        advancePhase();
        setSelf8(S27::kFrameTimer, 1);
    }
    if ((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 3) == 0)
        run(&spawnEffect15Preset21);
    step();
}

constexpr Routine kLightRows[] = {&lightStart, &normalAttackRecoveryEntry};
constexpr Routine kHeavyRows[] = {&heavyStart, &normalAttackRecoveryEntry, &stepThenAirborneOnCueClear,
                                  &leapFlight, &slot27AnimateThenNeutral};
constexpr Routine kCaughtRows[] = {&caughtStart, &normalAttackRecoveryEntry, &caughtFollow};
// Phase 4 serves the two-button attack, 6 and 8 the slide, and 0x0A its end; a plain crouching
// attack goes on from phase 2.
constexpr Routine kCrouchRows[] = {
    &slot27CrouchAttackStart, &normalAttackRecoveryEntry, &caughtFollow, &slideStart, &slide,
    &animateThenEnterState04};
constexpr RoutineTable kLight{kLightRows, "slot 27 standing light attacks"};
constexpr RoutineTable kHeavy{kHeavyRows, "slot 27 standing heavy attacks"};
constexpr RoutineTable kCaught{kCaughtRows, "slot 27 caught-object attacks"};
constexpr RoutineTable kCrouch{kCrouchRows, "slot 27 crouching attacks"};

} // namespace

} // namespace board::slot27::attacks

namespace board {

// A catch changes only the light attacks; heavy ones keep their own table in either stance. The
// table is chosen anew on each call while the phase is kept.
void slot27NormalAttack() {
    using namespace slot27::attacks;
    if (self8(S27::kStance) != 0) {
        setSelf8(S27::kHold, 1);
        return dispatchMovePhase(!heavy() && caught() ? kCaught : kCrouch);
    }
    setSelf8(S27::kHold, 0);
    if (heavy())
        return dispatchMovePhase(kHeavy);
    dispatchMovePhase(caught() ? kCaught : kLight);
}

void slot27CrouchAttackStart() {
    using namespace slot27::attacks;
    open();
    // All four conditions are needed, so the computer never gets this attack. It earns a flat 2
    // gauge, skips the recovery row by going to phase 4, and undoes the counter-hit mark that
    // open() has just set.
    if (!heavy() && !selfIsCpu() && generic::ask(&testTwoButtons0700) && self8(S27::kNearCompanion) != 0) {
        generic::gainGauge(2);
        generic::setPhase(4);
        setSelf8(S27::kCounterHittable, 0);
        return generic::attackFrame(0x22);
    }
    generic::gainGauge(generic::strength() / 2);
    if (heavy() && generic::strength() == 2)
        generic::setPhase(6);
    // Light attacks use frames 12 to 14 and heavy ones 15 to 17; the slide, heavy at strength 2,
    // is 16.
    generic::attackFrame((heavy() ? 15u : 12u) + generic::strength() / 2u);
}

void slot27StartAirAttack() {
    using namespace slot27::attacks;
    generic::setPhase(6);
    setSelf8(S27::kStance, 4);
    setSelf8(S27::kCounterHittable, 1);
    // The buttons are read before strength() is used for the gauge and the frame below.
    generic::run(&readButtonStrength);
    gCpu.D0 = 0;
    generic::gainGauge(generic::strength() / 2);
    const bool vertical = self8(S27::kMoveDirection) == 0;
    u32 frame;
    if (!heavy() && caught()) {
        flash(0, 0x5F, 8);
        frame = vertical ? 0x29 : 0x2C;
    } else {
        // Three strengths per group, so heavy adds 3: a heavy attack of strength 4 from a forward
        // or backward jump is 0x18 + 3 + 2 = 0x1D.
        frame = (vertical ? 0x12u : 0x18u) + (heavy() ? 3u : 0u);
    }
    generic::attackFrame(frame + generic::strength() / 2u);
}

} // namespace board
