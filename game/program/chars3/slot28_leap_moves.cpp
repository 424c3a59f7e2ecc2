#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/flow/services/sound_requests.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S28 = Slot28Field;
using D28 = Slot28Data;
using generic::animationSet1;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::step;

namespace {

constexpr u32 kSteerStep = 0x40000; // 4 pixels a frame
constexpr u8 kSecondHopCue = 2;
constexpr u8 kAdvanceGauge = 7;

u8 cue() {
    return self8(S28::kFrameCue);
}
// y at or below the floor (signed words).
bool atFloor() {
    return static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY));
}
bool moveAndLand() {
    run(&moveForwardXYB);
    return atFloor();
}
// vx, vy, ax, ay from a row of four longs.
void setMotionFrom(u32 row) {
    setSelf32(S28::kVelX, read32(chars3Data(row)));
    setSelf32(S28::kVelY, read32(chars3Data(row + 4)));
    setSelf32(S28::kAccelX, read32(chars3Data(row + 8)));
    setSelf32(S28::kAccelY, read32(chars3Data(row + 12)));
}
// The hops' common start: locked, standing, no counter-hit, the score and the move's sound.
void startHop(u32 sound, u32 motion, u32 animation) {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    setSelf8(S28::kCounterHittable, 0);
    run(&addMatchScore);
    gCpu.D0 = sound;
    run(&requestMoveSound);
    setMotionFrom(motion);
    animationSet1(animation);
}
void landWithVoice() {
    landOnFloor();
    run(&requestVoice230);
}

// --- the back flip: a hop, a landing that may come twice, a second hop on cue 2 ---

void flipStart() {
    startHop(13, D28::kBackFlipStart, 11);
}
void flipRise() {
    step();
    if (cue() != 0)
        advancePhase();
    if (moveAndLand()) {
        generic::setPhase(6);
        landWithVoice();
    }
}
void flipLand() {
    if (moveAndLand()) {
        advancePhase();
        landWithVoice();
    }
}
void flipSecondHop() {
    step();
    if (cue() == kSecondHopCue) {
        advancePhase();
        setSelf32(S28::kVelY, fixed(5.0));
        setSelf8(S28::kFrameCue, 0);
    }
}
// The second hop's landing leaves y where it is.
void hopLandThenStep() {
    advancePhase();
    setSelf8(S28::kCancelLock, 0);
    setSelf8(S28::kFrameTimer, 1);
    step();
}
void flipSecondFlight() {
    if (moveAndLand())
        return hopLandThenStep();
    if (cue() == 0)
        step();
}
constexpr Routine kFlipRows[] = {
    &flipStart,        &stepThenAirborneOnCueClear, &flipRise, &flipLand, &flipSecondHop,
    &flipSecondFlight, &animateToNeutralWithCancel};
constexpr RoutineTable kFlipPhases{kFlipRows, "slot 28 back flip"};

// --- the back hop ---

void backHopOpening() {
    startHop(14, D28::kBackHopStart, 12);
}
void backHopFlight() {
    if (cue() == 0)
        step();
    if (!moveAndLand())
        return;
    advancePhase();
    setSelf8(S28::kCancelLock, 0);
    landOnFloor();
    setSelf8(S28::kFrameTimer, 1);
    step();
}
constexpr Routine kBackHopRows[] = {&backHopOpening, &waitFrameEventThenAirborne, &backHopFlight,
                                    &animateToNeutralWithCancel};
constexpr RoutineTable kBackHopPhases{kBackHopRows, "slot 28 back hop"};

// --- the hopping advance: one hop more for each strength step ---

void advanceOpening() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    gainGauge(kAdvanceGauge);
    run(&addMatchScore);
    setSelf8(S28::kHopsLeft, static_cast<u8>(generic::strength() / 2));
    animationSet1(14u + generic::strength() / 2u);
}
void advanceTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kAirborne, 1);
        setMotionFrom(D28::kAdvanceHop);
    }
    step();
}
void advanceHop() {
    if (cue() == 0 && !moveAndLand())
        return step();
    // The cue ends a hop in the air too: it lands there and then.
    generic::setPhase(2);
    const u8 left = static_cast<u8>(self8(S28::kHopsLeft) - 1);
    setSelf8(S28::kHopsLeft, left);
    if (static_cast<s8>(left) < 0) {
        generic::setPhase(6);
        setSelf8(S28::kCancelLock, 0);
    }
    landWithVoice();
    step();
}
constexpr Routine kAdvanceRows[] = {&advanceOpening, &advanceTakeOff, &advanceHop, &endMoveToCrouch};
constexpr RoutineTable kAdvancePhases{kAdvanceRows, "slot 28 hopping advance"};

} // namespace

void backFlipHop() {
    dispatchMovePhase(kFlipPhases);
}
void backHop() {
    dispatchMovePhase(kBackHopPhases);
}
void hoppingAdvance() {
    dispatchMovePhase(kAdvancePhases);
}

void steerInAir() {
    s32 direction = 0;
    if (selfIsCpu()) {
        direction = read16(selfOpponent() + S28::kX) < self16(S28::kX) ? -1 : 1;
    } else {
        const u16 stick = self16(S28::kRawInput) & 3;
        direction = (stick & 2) != 0 ? -1 : stick != 0 ? 1 : 0;
    }
    setSelf32(S28::kPosX, self32(S28::kPosX) + static_cast<u32>(direction * static_cast<s32>(kSteerStep)));
}

} // namespace board
