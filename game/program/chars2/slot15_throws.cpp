/*
 * Runs slot 15's throws: slot15Throw picks the air, heavy or light table from kStance and
 * kButtonGroup, runs the current phase and then places the opponent to match. Both ground throws
 * go through grab, which sends a miss to phase 4 and a catch to phase 6, so their tables must keep
 * the recovery in row 2 and the caught phase in row 3. The light throw then holds and hits
 * repeatedly until a release condition is met, while the heavy and air throws make a single impact
 * on a frame cue.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"

namespace board {

using namespace slot15;

namespace {

constexpr u8 kS15AirThrowAttack = 94;
constexpr u16 kS15HoldTime = 180;

void throwImpact(u8 attack) {
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}

// A human throws the way it holds; the computer towards the middle of its view.
void setThrowDirection() {
    if (!selfIsCpu()) {
        // Only the two low bits count. With neither held the facing stays as it is, and with both
        // held bit 2 wins and gives facing 1.
        const u8 held = self8(S15::kRawInput) & 3;
        if (held != 0)
            setSelf8(S15::kFacing, (held & 2) != 0 ? 1 : 0);
        return;
    }
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    // The middle is 192 to the right of the shown X: with a shown X of 300, a player at 500 is
    // past 492 and gets facing 1.
    setSelf8(S15::kFacing, self16(S15::kX) > static_cast<u16>(frameX + 192) ? 1 : 0);
}

// The grab of both ground throws; true when it caught.
bool grab() {
    // The throw is tested once, on the frame the reaching animation has ended; until then the
    // phase only steps.
    if (!animationEnded()) {
        step();
        return false;
    }
    if (!askWithD0(&testThrowAllowed, strength() != 0 ? 4 : 1)) {
        setPhase(4);
        animationSet1(1);
        return false;
    }
    setPhase(6);
    gainGauge(3);
    setThrowDirection();
    return true;
}

// --- group 0x0700 ---

void lightGrab() {
    if (!grab())
        return;
    // Turns the direction grab has just chosen, so it must come after it; the heavy throw keeps
    // that direction.
    setSelf8(S15::kFacing, self8(S15::kFacing) ^ 1);
    animationSet1(4);
}
void endHoldWithImpact() {
    throwImpact(1);
    setPhase(10);
    animationSet1(5);
}
void hold() {
    const BoardAddress opponent = selfOpponent();
    if (self8(S15::kFrameCue) != 0) {
        setSelf8(S15::kFrameCue, 0);
        const bool first = self8(S15::kHoldHitDone) == 0;
        gCpu.A1 = opponent;
        // The first hit uses 2, later ones 3. With kGaugeAttack set, the first uses 3 as well.
        gCpu.D0 = first && self8(S15::kGaugeAttack) == 0 ? 2 : 3;
        setSelf8(S15::kHoldHitDone, 0xFF);
        if (ask(&applyHitWithSpark))
            return endHoldWithImpact();
    }
    run(&advanceByInputOrChance);
    // Before the first hit has landed nothing below can end the hold.
    if (self8(S15::kHoldHitDone) == 0)
        return step();
    // The hold goes on while the opponent's kKnockedOut is set and testCpuThrowEscape answers no;
    // either one changing releases it.
    if (read8(opponent + S15::kKnockedOut) != 0 && !ask(&testCpuThrowEscape))
        return step();
    throwImpact(1);
    if (selfLevel() == 1 && self8(S15::kGaugeModeActive) != 0 &&
        static_cast<s16>(read16(opponent + S15::kVitality)) >= 0)
        write8(opponent + S15::kKnockedOut, 0);
    setPhase(10);
    animationSet1(5);
}
void holdStart() {
    // Comes before hold(), which may set phase 10 in this same frame and would otherwise be
    // overwritten.
    setPhase(8);
    setSelf16(S15::kHoldTimer, kS15HoldTime);
    setSelf8(S15::kHoldHitDone, 0);
    hold();
}
void lightRelease() {
    step();
    if (self8(S15::kFrameCue) == 0)
        return;
    // Set first, so that startJump has the last word when the jump is taken. That needs a negative
    // opponent vitality and input bit 8.
    setPhase(12);
    if (static_cast<s16>(read16(selfOpponent() + S15::kVitality)) < 0 &&
        (self8(S15::kDirectionInput) & 8) != 0)
        run(&startJump);
}
constexpr Routine kLightThrowRows[] = {
    &advanceAddGaugeStartAnimation0, &lightGrab, &endAnimationToNeutral, &holdStart, &hold, &lightRelease,
    &endAnimationToNeutral};
constexpr RoutineTable kLightThrowTable{kLightThrowRows, "slot 15 light throw phases"};

// --- group 0x7000 ---

void heavyGrab() {
    if (grab())
        animationSet1(6);
}
void impactOnCue() {
    if (self8(S15::kFrameCue) != 0) {
        setPhase(10);
        throwImpact(4);
    }
    step();
}
void heavyCaught() {
    // Phase 8 has to be set before impactOnCue, since a cue on this first frame moves straight on
    // to 10.
    setPhase(8);
    impactOnCue();
}
constexpr Routine kHeavyThrowRows[] = {&advanceAddGaugeStartAnimation0,
                                       &heavyGrab,
                                       &endAnimationToNeutral,
                                       &heavyCaught,
                                       &impactOnCue,
                                       &endTurnToNeutral};
constexpr RoutineTable kHeavyThrowTable{kHeavyThrowRows, "slot 15 heavy throw phases"};

// --- in the air ---

void airThrowStart() {
    // Phase 2 is the way out for a miss and is replaced by 4 when the reach test succeeds. The
    // gauge is gained in both cases.
    setPhase(2);
    gainGauge(3);
    if (!askWithD0(&testAttackReach, kS15AirThrowAttack))
        return animationSet1(3);
    setPhase(4);
    animationSet1(6);
}
constexpr Routine kAirThrowRows[] = {&airThrowStart, &fallToNeutralVoiced, &slot15ThrowHitStep,
                                     &fallToNeutralVoiced};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "slot 15 air throw phases"};

} // namespace

void slot15Throw() {
    if (self8(S15::kStance) == 4)
        dispatchMovePhase(kAirThrowTable);
    else
        dispatchMovePhase(self8(S15::kButtonGroup) != 0 ? kHeavyThrowTable : kLightThrowTable);
    // Runs after the phase so that the opponent is placed by the frame the phase has just set.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void slot15ThrowCpu() {
    slot15Throw();
}

void slot15ThrowHitStep() {
    if (self8(S15::kFrameCue) != 0) {
        advancePhase();
        throwImpact(kS15AirThrowAttack);
    }
    step();
}

} // namespace board
