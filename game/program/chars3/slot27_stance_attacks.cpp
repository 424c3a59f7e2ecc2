/*
 * Drives the attacks of a stance mode as a loop. The entry routine picks standing or crouching
 * from the direction held, then the attack routine jumps by kModeStep to a start or a running
 * step. During an attack, a negative cue opens a chain test, which either restarts the loop with a
 * newly chosen stance or hands over to a grab through the phase and kSubMode. The stance, chain
 * counter and contact bytes carry the chain from one attack to the next.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps: the stance mode's attacks, their chains and the grab; the slot's two move
// tables.
namespace board::slot27::stance_attacks {

namespace {

using namespace generic;
using S27 = Slot27Field;

constexpr u8 kAttackSubMode = 10;
constexpr u8 kChainFrames = 32;
constexpr u8 kGrabRecord = 0x61;
constexpr u8 kGrabLink = 2;
// Covers bits 0 to 2 and 4 to 6; bits 3 and 7 do not count towards a chain.
constexpr u8 kAttackButtons = 0x77;
constexpr u8 kCrouching = 2;

bool downHeld() {
    return (self16(S27::kDirectionInput) & 4) != 0;
}
void startStanding() {
    setSelf8(S27::kModeStep, 2);
    setSelf8(S27::kCounterHittable, 1);
    // Contact by the previous attack raises the counter, which wraps from 3 to 0 and picks
    // animations 0x32 to 0x35. The byte has to be read here, before it is cleared for the new
    // attack.
    if (self8(S27::kAttackContact) != 0) {
        setSelf8(S27::kChainCounter, static_cast<u8>((self8(S27::kChainCounter) + 1) & 3));
        setSelf8(S27::kChainWindow, kChainFrames);
    } else {
        setSelf8(S27::kChainCounter, 0);
    }
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kAttackContact, 0);
    const u16 raw = self16(S27::kRawInput);
    // A held direction sets the facing as the attack starts, bit 1 winning if both are set; with
    // neither, the facing stays.
    if ((raw & 3) != 0)
        setSelf8(S27::kFacing, (raw & 2) != 0 ? 0 : 1);
    animationSet1(0x32u + self8(S27::kChainCounter));
}
// Leaves the chain counter alone, so after a crouching attack that connects, a standing one goes
// on from the old count.
void startCrouching() {
    setSelf8(S27::kModeStep, 2);
    setSelf8(S27::kCounterHittable, 1);
    setSelf8(S27::kHold, 0);
    setSelf8(S27::kAttackContact, 0);
    animationSet1(0x36);
}
void attackStep() {
    if (animationEnded())
        return self8(S27::kStance) != 0 ? slot27ModeCrouchIdleEntry() : slot27ModeStandIdleEntry();
    // The cue test must stay first: the chain check changes the stance and the opponent's mark, so
    // it may run only when the animation allows a chain. After a yes, step 0 starts the next
    // attack on the following call.
    if (static_cast<s8>(self8(S27::kFrameCue)) < 0 && ask(&slot27ModeChainCheck)) {
        setSelf8(S27::kModeStep, 0);
        setSelf8(S27::kChained, 0xFF);
    }
    step();
}
constexpr Routine kStandingRows[] = {&startStanding, &attackStep};
constexpr Routine kCrouchingRows[] = {&startCrouching, &attackStep};
constexpr RoutineTable kStanding{kStandingRows, "slot 27 mode standing attack"};
constexpr RoutineTable kCrouchingTable{kCrouchingRows, "slot 27 mode crouching attack"};

// --- the grab ---

void grabStart() {
    setSelf8(S27::kSubMode, 2);
    animationSet1(29);
    run(&positionOpponentAndSetFrame);
}
void grabImpact() {
    if (self8(S27::kFrameCue) == 0) {
        step();
        return run(&positionOpponentAndSetFrame);
    }
    // The sub-mode counts in twos through kGrabRows. On the cue's call the impact takes the place
    // of the animation step.
    setSelf8(S27::kSubMode, 4);
    setSelf8(S27::kFrameCue, 0);
    gCpu.D0 = kGrabRecord;
    run(&applyThrowImpact);
}
void grabTurn() {
    step();
    if (self8(S27::kFrameCue) == 0)
        return;
    setSelf8(S27::kSubMode, 6);
    setSelf8(S27::kFrameCue, 0);
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
}
void grabEnd() {
    if (animationEnded()) {
        if (self8(S27::kModeOver) != 0) {
            faceOpponent();
            return returnToNeutral();
        }
        // While the mode lasts, the phase and sub-mode return to zero. With the contact byte
        // cleared, the next standing attack begins at chain 0.
        setPhase(0);
        setSelf32(S27::kSubMode, 0);
        setSelf8(S27::kAttackContact, 0);
        setSelf8(S27::kCounterHittable, 0);
    }
    step();
}
constexpr Routine kGrabRows[] = {&grabStart, &grabImpact, &grabTurn, &grabEnd};
constexpr RoutineTable kGrab{kGrabRows, "slot 27 mode grab"};

// --- the move tables ---

constexpr Routine kHumanRows[kS27MoveCount] = {
    &slot27Move00, &slot27Move02, &slot27Move04, &slot27Move06,         &slot27Move08, &slot27Move0A,
    &slot27Move0C, &slot27Move0E, &slot27Move10, &slot27Move12,         &slot27Move14, &slot27Move16,
    &slot27Move18, &slot27Move1A, &slot27Move1C, &slot27MoveStanceMode,
};
// Matches the human table except in the last row, where slot27Move18 replaces the stance mode.
constexpr Routine kCpuRows[kS27MoveCount] = {
    &slot27Move00, &slot27Move02, &slot27Move04, &slot27Move06, &slot27Move08, &slot27Move0A,
    &slot27Move0C, &slot27Move0E, &slot27Move10, &slot27Move12, &slot27Move14, &slot27Move16,
    &slot27Move18, &slot27Move1A, &slot27Move1C, &slot27Move18,
};
constexpr RoutineTable kHumanMoves{kHumanRows, "slot 27 moves"};
constexpr RoutineTable kCpuMoves{kCpuRows, "slot 27 computer moves"};

} // namespace

} // namespace board::slot27::stance_attacks

namespace board {

void slot27ModeAttackEntry() {
    using S27 = Slot27Field;
    generic::setPhase(0);
    setSelf8(S27::kSubMode, slot27::stance_attacks::kAttackSubMode);
    setSelf8(S27::kModeStep, 0);
    setSelf8(S27::kStrength, 0);
    setSelf8(S27::kButtonGroup, 0);
    const u8 crouch = (self16(S27::kDirectionInput) & 4) != 0 ? slot27::stance_attacks::kCrouching : 0;
    setSelf8(S27::kHold, crouch);
    // Must be set before the call below, which picks its table from it and runs the attack's first
    // step at once.
    setSelf8(S27::kStance, crouch);
    slot27ModeAttack();
}

void slot27ModeAttack() {
    using namespace slot27::stance_attacks;
    const bool crouching = self8(S27::kStance) != 0;
    if (generic::ask(&slot27ModeEndTest)) {
        generic::faceOpponent();
        return crouching ? enterPlayerState04() : returnToNeutral();
    }
    setSelf8(S27::kHold, crouching ? 1 : 0);
    (crouching ? kCrouchingTable : kStanding).jump(self8(S27::kModeStep));
}

void slot27ModeChainCheck() {
    using namespace slot27::stance_attacks;
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) != 0 || self8(S27::kModeOver) != 0 ||
        (self8(S27::kPressedHigh) & kAttackButtons) == 0) {
        setSelf8(S27::kBasicStarted, 0);
        return answerTest(false);
    }
    setSelf8(S27::kButtonGroup, 0);
    setSelf8(S27::kStance, 0);
    if (downHeld()) {
        // Counter 2 is the third standing attack of a chain, and down plus a button there tries
        // the grab. A grab answers false, because a yes would make attackStep restart an attack.
        if (self8(S27::kChainCounter) == kGrabLink &&
            generic::askWithD0(&testReachIfOpponentFrameAllows, kGrabRecord)) {
            generic::setPhase(2);
            setSelf32(S27::kSubMode, 0);
            setSelf8(S27::kBasicStarted, 0);
            return answerTest(false);
        }
        setSelf8(S27::kStance, kCrouching);
    }
    const BoardAddress opponent = selfOpponent();
    const u8 mark = read8(opponent + S27::kByte270);
    // An accepted chain moves the opponent's mark on: 1 becomes 2, and 3 becomes 0 and takes the
    // opponent out of collision. Other values stay.
    if (mark == 1) {
        write8(opponent + S27::kByte270, 2);
    } else if (mark == 3) {
        write8(opponent + S27::kOutOfCollision, 1);
        write8(opponent + S27::kByte270, 0);
    }
    setSelf8(S27::kBasicStarted, 1);
    answerTest(true);
}

void slot27ModeGrab() {
    // The mode's timer goes on ticking during the grab, ahead of the grab's own step.
    slot27TickModeTimer();
    slot27::stance_attacks::kGrab.jump(self8(Slot27Field::kSubMode));
}

void slot27MoveDispatch() {
    dispatchMove(slot27::stance_attacks::kHumanMoves);
}

void slot27CpuMoveDispatch() {
    dispatchMove(slot27::stance_attacks::kCpuMoves);
}

} // namespace board
