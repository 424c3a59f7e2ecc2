/*
 * Plays the character's throws: a short one and a leaping slam from the ground, and the same slam
 * from the air. slot27Throw picks the ground or air table by stance on every call, so the stance
 * must hold for the whole move. Each table tries its grab once; a miss goes to a recovery step at
 * phase 4, a catch to the throw's own steps. The slam steps sit at different phases in the two
 * tables, so they move on with advancePhase. Frame cues in the animations time the impacts and
 * releases.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the short ground throw, the leaping slam on the ground and from the air.
namespace board::slot27::throws {

namespace {

using namespace generic;
using S27 = Slot27Field;

constexpr u8 kGroundGrab = 0x21, kSlamGrab = 0x22, kAirGrab = 0x23;
constexpr u8 kSlamHit = 0x29, kAirSlamHit = 0x2B;
constexpr u8 kAirStance = 4;
constexpr s16 kRightHalf = 192;
constexpr u8 kSlamShake = 16;

bool fromTheAir() {
    return self8(S27::kStance) == kAirStance;
}
bool heavy() {
    return self8(S27::kButtonGroup) != 0;
}
u8 cue() {
    return self8(S27::kFrameCue);
}
// The player on the right half of its screen.
bool onTheRightHalf() {
    // The frame block call works through the address registers, so A6 is put back before the
    // player's own X is read.
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    // Exactly 192 pixels from the left edge still counts as the left half: with left at 100, X 292
    // is left and 293 is right.
    return static_cast<s16>(self16(S27::kX)) > static_cast<s16>(left + kRightHalf);
}
// A human by the held side (the two bits swapped for the slam), a computer by its half.
void faceGroundThrow() {
    if (selfIsCpu()) {
        u8 facing = heavy() ? 1 : 0;
        if (onTheRightHalf())
            facing ^= 1;
        return setSelf8(S27::kFacing, facing);
    }
    u16 sides = self16(S27::kRawInput) & 3;
    // With no side held the facing stays as it was.
    if (sides == 0)
        return;
    // The short throw flips the facing later, in shortThrowTurn, and the slam does not. For raw 2
    // the short throw starts at facing 1 and ends at 0, while the slam starts at 0.
    if (heavy())
        sides = static_cast<u16>(((sides & 1) << 1) | ((sides & 2) >> 1));
    setSelf8(S27::kFacing, (sides & 2) != 0 ? 1 : 0);
}
void faceAirThrow() {
    if (selfIsCpu())
        return setSelf8(S27::kFacing, onTheRightHalf() ? 1 : 0);
    const u16 sides = self16(S27::kRawInput) & 3;
    // For a single held side this gives the same facing as the ground slam.
    if (sides != 0)
        setSelf8(S27::kFacing, (sides & 2) != 0 ? 0 : 1);
}
void landFlat() {
    setSelf16(S27::kY, self16(S27::kFloorY));
    setSelf8(S27::kAirborne, 0);
    setSelf16(S27::kPosX, 0);
    setSelf16(S27::kPosY, 0);
}
bool moveToFloor() {
    run(&moveAirborneAndTestFloor);
    // The routine answers in the carry flag, so it must be read before another routine runs.
    return gCpu.flagCarry != 0;
}

void groundReach() {
    if (!animationEnded())
        return step();
    // One test, made when the reaching animation ends. A miss advances from phase 2 to 4, the
    // recovery.
    if (!askWithD0(&testThrowAllowed, heavy() ? kSlamGrab : kGroundGrab)) {
        advancePhase();
        return animationSet1(1);
    }
    faceGroundThrow();
    if (!heavy()) {
        setPhase(6);
        return animationSet1(29);
    }
    setPhase(10);
    animationSet1(30);
}
void airStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(2);
}
void airReach() {
    // Movement comes first, so touching the floor ends the move before the grab is tried.
    if (moveToFloor()) {
        faceOpponent();
        return returnToNeutral();
    }
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, kAirGrab)) {
        advancePhase();
        return animationSet1(3);
    }
    faceAirThrow();
    setPhase(6);
    animationSet1(30);
}
void shortThrow() {
    if (cue() == 0) {
        step();
        return run(&positionOpponentAndSetFrame);
    }
    advancePhase();
    // The cue is cleared so that shortThrowTurn waits for a new one instead of acting on this one.
    setSelf8(S27::kFrameCue, 0);
    gCpu.D0 = kGroundGrab;
    run(&applyThrowImpact);
}
void shortThrowTurn() {
    step();
    if (cue() == 0)
        return;
    setPhase(4);
    setSelf8(S27::kFrameCue, 0);
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
}
void slamRise() {
    step();
    run(&positionOpponentAndSetFrameB);
    if (cue() == 0)
        return;
    advancePhase();
    setSelf8(S27::kFrameCue, 0);
    // Lifting the player by 26 moves the hold point too, so the opponent is placed again right
    // after it.
    setSelf16(S27::kY, static_cast<u16>(self16(S27::kY) + 26));
    run(&positionOpponentFromFrame);
    setSelf32(S27::kVelX, 0);
    setSelf32(S27::kAccelX, 0);
    // The fall starts from rest, and gravity alone builds its speed.
    setSelf32(S27::kVelY, 0);
    setSelf32(S27::kAccelY, fixed(-0.3125));
    gCpu.D0 = 0x2E;
    gCpu.D1 = 4;
    run(&startOpponentAnimation);
}
// Two impacts: the hit as the held opponent touches the floor, the throw's at the release.
void slamFall() {
    run(&moveAirborneAndTestFloor);
    // The held opponent's height decides, not the player's, because the opponent meets the floor
    // first or lower in the hold.
    if (static_cast<s16>(read16(selfOpponent() + S27::kY)) > static_cast<s16>(self16(S27::kFloorY))) {
        step();
        return run(&positionOpponentFromFrame);
    }
    advancePhase();
    // A timer of 1 makes the step below load the next frame at once.
    setSelf8(S27::kFrameTimer, 1);
    landFlat();
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kSlamShake);
    gCpu.D0 = fromTheAir() ? kAirSlamHit : kSlamHit;
    run(&applyHitWithSpark);
    step();
    run(&positionOpponentFromFrame);
}
void slamRelease() {
    if (cue() == 0) {
        step();
        run(&stepOpponentAnimation);
        return run(&positionOpponentFromFrame);
    }
    advancePhase();
    setSelf8(S27::kFrameCue, 0);
    // Stays set through the rebound and is cleared in slamLanding.
    setSelf8(S27::kNoPush, 1);
    const bool negate = self8(S27::kFacing) != 0;
    // Signs are written out by facing, and the acceleration opposes the speed: facing 1 drifts at
    // -2.0 and is slowed by a positive value.
    setSelf32(S27::kVelX, negate ? fixed(-2.0) : fixed(2.0));
    setSelf32(S27::kAccelX, negate ? 0x00000500u : 0xFFFFFB00u);
    setSelf32(S27::kVelY, fixed(4.0));
    setSelf32(S27::kAccelY, fixed(-0.3125));
    gCpu.D0 = fromTheAir() ? kAirGrab : kSlamGrab;
    run(&applyThrowImpact);
    animationSet0(20);
}
void slamLanding() {
    if (!moveToFloor())
        return step();
    // Phase 4 is the recovery row in both tables: endAnimationToNeutral on the ground,
    // fallToNeutral in the air.
    setPhase(4);
    setSelf8(S27::kNoPush, 0);
    landFlat();
    run(&requestVoice230);
    animationSet0(17);
}
constexpr Routine kGroundRows[] = {&slot26AdvanceAddGauge3StartAnimation0,
                                   &groundReach,
                                   &endAnimationToNeutral,
                                   &shortThrow,
                                   &shortThrowTurn,
                                   &slamRise,
                                   &slamFall,
                                   &slamRelease,
                                   &slamLanding};
constexpr Routine kAirRows[] = {&airStart, &airReach,    &fallToNeutral, &slamRise,
                                &slamFall, &slamRelease, &slamLanding};
constexpr RoutineTable kGround{kGroundRows, "slot 27 ground throws"};
constexpr RoutineTable kAir{kAirRows, "slot 27 air throw"};

} // namespace

} // namespace board::slot27::throws

namespace board {

void slot27Throw() {
    using namespace slot27::throws;
    dispatchMovePhase(fromTheAir() ? kAir : kGround);
}

void slot27CpuThrow() {
    // The computer needs no steps of its own, since the facing functions already branch on
    // selfIsCpu.
    slot27Throw();
}

} // namespace board
