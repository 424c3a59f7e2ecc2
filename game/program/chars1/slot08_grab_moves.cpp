/*
 * Plays three grab moves as lists of phases: the catch, the hits on the held opponent, and the
 * throw or impact that ends them. A call runs the row of the current phase and then positions the
 * opponent from the state that row left. Rows wait for the animation's cue byte, its end or a
 * countdown in kScriptTimer before they move the phase on. Phase numbers count in twos, so
 * setPhase(4) names row 2. The leap grab has an outer dispatch as well, whose first call only sets
 * the move up.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot08_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S8 = Slot8Field;
using D8 = Slot8Data;

namespace {

constexpr u32 kC8Move6AttacksPerStrength = 4;
// An entry is two words, the animation and a turn flag, hence 4 bytes.
constexpr u32 kC8Move6ScriptEntries = kC8Move6ScriptSize / 4;

// The throw that ends the grabs: the opponent flies off, the player jumps back the other way.
void c8ThrowOff(u8 attack) {
    advancePhase();
    c8TurnAround();
    write8(selfOpponent() + S8::kHeld, 1);
    c8Impact(attack);
    setSelf8(S8::kAirborne, 1);
    // Facing is read after the turn, so the jump goes backwards from the new facing: 0, which
    // looks towards lower x, gets +1.5. With vy 5.0 and ay -0.3125, vy reaches 0 after 16 steps.
    c8SetMotion(self8(S8::kFacing) == 0 ? generic::fixed(1.5) : generic::fixed(-1.5), 0, generic::fixed(5.0),
                generic::fixed(-0.3125));
    animationSet0(0x30);
}
void c8FallAndLand() {
    run(&moveAirborneAndTestFloor);
    if (!c8AtFloor())
        return step();
    advancePhase();
    c8Land();
    run(&requestVoice230);
    animationSet0(0x11);
}

// --- move 4: the grab with two hits ---

void c8GrabStart() {
    advancePhase();
    setSelf8(S8::kMoveActive, 1);
    gainGauge(5);
    run(&addMatchScore);
    animationSet1(0x1C + c8Half());
}
void c8GrabTest() {
    if (animationEnded())
        return run(&returnToNeutral);
    // The throw is tested only once the cue is up; without a catch the animation plays on, and its
    // end returns the player to neutral.
    if (c8CueSet() &&
        askWithD0(&testThrowAllowed, tableWord(D8::kMove4Attacks, 3, c8Half(), "c8Move4Attacks"))) {
        advancePhase();
        gainGauge(20);
        return animationSet1(0x1A);
    }
    step();
}
void c8GrabFirstHit() {
    if (c8CueSet()) {
        advancePhase();
        // c8GrabSecondHit reads the same byte, so a cue left set here could fire the second hit
        // too early.
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        c8Hit(kC8GrabHit + c8Half());
    }
    step();
}
void c8GrabTurn() {
    if (!animationEnded())
        return step();
    advancePhase();
    c8TurnAround();
    animationSet1(0x1F);
}
void c8GrabSecondHit() {
    if (c8CueSet()) {
        advancePhase();
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        c8Hit(kC8GrabSecondHit + c8Half());
        setSelf8(S8::kScriptTimer, 24);
    }
    step();
}
void c8GrabWait() {
    // c8CountDown turns true when the byte goes negative, so a timer of 24 lasts 25 calls. Nothing
    // steps the animation meanwhile, so it holds its frame.
    if (c8CountDown(S8::kScriptTimer))
        c8ThrowOff(kC8GrabRelease);
}
constexpr Routine kC8GrabRows[] = {&c8GrabStart,     &c8GrabTest, &c8GrabFirstHit, &c8GrabTurn,
                                   &c8GrabSecondHit, &c8GrabWait, &c8FallAndLand,  &endAnimationToNeutral};
constexpr RoutineTable kC8GrabTable{kC8GrabRows, "slot 8 move 4 phases"};

// --- move 6: the leap, the grab and the hit series ---

u16 c8Move6Attack(u32 step) {
    // Strength 4 with step 3 reads index 4 * 2 + 3 = 11, the last of 12. A script can hold three
    // hits at most, because the closing hit takes the index after them.
    return tableWord(D8::kMove6Attacks, 3 * kC8Move6AttacksPerStrength,
                     kC8Move6AttacksPerStrength * c8Half() + step, "c8Move6Attacks");
}
// The next entry of the strength's script: an animation to hit with, or the list's end.
void c8ScriptStep() {
    const u32 entry = checkedTableIndex(self8(S8::kStepCount), kC8Move6ScriptEntries, "c8Move6Scripts");
    const u32 at =
        D8::kMove6Scripts + kC8Move6ScriptSize * checkedTableIndex(c8Half(), 3, "c8Move6Scripts") + 4 * entry;
    const s16 animation = static_cast<s16>(read16(chars1Data(at)));
    // A negative animation ends the list. kStepCount is not raised for it, and the advance from
    // c8SeriesWait leads to c8SeriesTurn.
    if (animation < 0)
        return advancePhase();
    setPhase(4);
    setSelf8(S8::kStepCount, self8(S8::kStepCount) + 1);
    if (read16(chars1Data(at + 2)) != 0)
        c8TurnAround();
    animationSet1(static_cast<u16>(animation));
}

void c8LeapGrabStart() {
    // The low byte goes from 0 to 2, so the next call runs c8LeapGrabPhases; the phase itself is
    // left alone.
    setSelf32(S8::kSecondDispatch, self32(S8::kSecondDispatch) + 2);
    run(&spawnTrailCopiesB);
    setSelf8(S8::kStepCount, 0);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(0x23);
}
void c8LeapWindUp() {
    step();
    if (animationEnded()) {
        advancePhase();
        setSelf8(S8::kAirborne, 1);
        // Ends the exclusive run that the cue branch below began on an earlier call.
        setSelf8(S8::kExclusiveRun, 0);
        run(&setOpponentByte5F);
        setSelf8(S8::kInvulnerableTimer, tableByte(D8::kMove6Freeze, 4, freezeIndex(), "c8Move6Freeze"));
        const u32 vx = self8(S8::kButtonGroup) != 0 ? generic::fixed(10.5) : generic::fixed(4.0);
        c8SetMotion(byFacing(vx), 0, generic::fixed(12.0), generic::fixed(-1.125));
        return;
    }
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        setSelf8(S8::kExclusiveRun, self8(S8::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(-16);
        gCpu.D1 = 60;
        run(&spawnEffect7ByStrength);
    }
}
void c8LeapFall() {
    run(&moveAirborneAndTestFloor);
    if (!c8AtFloor())
        return step();
    c8Land();
    run(&requestVoice230);
    if (!askWithD0(&testThrowAllowed, kC8LeapGrabThrow)) {
        // 16 is row 8, the closing animation, so a miss on landing skips the whole series and the
        // throw.
        setPhase(16);
        return animationSet1(0x1B);
    }
    advancePhase();
    setSelf16(S8::kDizzyTimer, 0);
    run(&spawnOpponentTrailCopies);
    c8ScriptStep();
}
void c8SeriesHit() {
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        // c8ScriptStep has already counted this entry: at the first hit kStepCount is 1 and attack
        // 0 is taken.
        c8Hit(c8Move6Attack(self8(S8::kStepCount) - 1u));
        advancePhase();
        setSelf8(S8::kScriptTimer, 16);
    }
    step();
}
void c8SeriesWait() {
    // Either goes back to c8SeriesHit with the next entry or, at the list's end, on to the turn.
    if (c8CountDown(S8::kScriptTimer))
        c8ScriptStep();
}
void c8SeriesTurn() {
    advancePhase();
    c8TurnAround();
    animationSet1(strength() == 0 ? 0x28 : 0x2A);
}
void c8SeriesLastHit() {
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        // No subtraction here, since the list's end was not counted: after three scripted hits, 0
        // to 2, this one is attack 3.
        c8Hit(c8Move6Attack(self8(S8::kStepCount)));
        advancePhase();
        setSelf8(S8::kScriptTimer, 16);
    }
    step();
}
void c8SeriesThrow() {
    if (!c8CountDown(S8::kScriptTimer))
        return;
    // Move 4 shares c8ThrowOff but leaves this byte alone.
    write8(selfOpponent() + S8::kHeavyKnockdown, 1);
    c8ThrowOff(kC8LeapGrabThrow);
}
constexpr Routine kC8LeapGrabRows[] = {&c8LeapWindUp,  &c8LeapFall,    &c8SeriesHit,
                                       &c8SeriesWait,  &c8SeriesTurn,  &c8SeriesLastHit,
                                       &c8SeriesThrow, &c8FallAndLand, &endAnimationToNeutral};
constexpr RoutineTable kC8LeapGrabTable{kC8LeapGrabRows, "slot 8 move 6 phases"};
void c8LeapGrabPhases() {
    dispatchMovePhase(kC8LeapGrabTable);
    run(&positionOpponentAndSetFrame);
}
constexpr Routine kC8LeapGrabDispatchRows[] = {&c8LeapGrabStart, &c8LeapGrabPhases};
constexpr RoutineTable kC8LeapGrabDispatch{kC8LeapGrabDispatchRows, "slot 8 move 6 dispatch"};

// --- move 0x12: the grab with repeated hits ---

u16 c8Move12Attack(u32 row) {
    // Three rows of three strengths: row 0 is the catch, 1 the repeated hit, 2 the final impact.
    return tableWord(D8::kMove12Attacks, 9, 3 * row + c8Half(), "c8Move12Attacks");
}
void c8HitGrabStart() {
    advancePhase();
    gainGauge(5);
    run(&addMatchScore);
    setSelf8(S8::kMoveActive, 1);
    animationSet1(0x1C + c8Half());
}
void c8HitGrabTest() {
    if (animationEnded())
        return run(&returnToNeutral);
    if (c8CueSet() && askWithD0(&testThrowAllowed, c8Move12Attack(0))) {
        advancePhase();
        setSelf8(S8::kScriptTimer, tableByte(D8::kMove12Counts, 3, c8Half(), "c8Move12Counts"));
        gainGauge(15);
        return animationSet1(0x20);
    }
    step();
}
void c8HitGrabHits() {
    if (animationEnded()) {
        // The timer byte counts plays of the animation, not calls. A count of 3 plays 0x20, 0x21,
        // 0x21 and then goes to 0x22. The count must be at least 1, as 0 would wrap to 255.
        setSelf8(S8::kScriptTimer, self8(S8::kScriptTimer) - 1);
        if (self8(S8::kScriptTimer) == 0) {
            advancePhase();
            animationSet1(0x22);
        } else {
            animationSet1(0x21);
        }
    }
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        c8Hit(c8Move12Attack(1));
    }
    step();
}
void c8HitGrabThrow() {
    if (animationEnded()) {
        setSelf8(S8::kMoveActive, 0);
        return run(&returnToNeutral);
    }
    if (c8CueSet()) {
        // The phase stays the same after the impact, so without this the impact would repeat on
        // the next call.
        setSelf8(S8::kFrameCue, 0);
        write8(selfOpponent() + S8::kHeld, 1);
        c8Impact(c8Move12Attack(2));
    }
    step();
}
constexpr Routine kC8HitGrabRows[] = {&c8HitGrabStart, &c8HitGrabTest, &c8HitGrabHits, &c8HitGrabThrow};
constexpr RoutineTable kC8HitGrabTable{kC8HitGrabRows, "slot 8 move 0x12 phases"};

} // namespace

void c8GrabMove() {
    dispatchMovePhase(kC8GrabTable);
    run(&positionOpponentAndSetFrame);
}

void c8LeapGrabMove() {
    kC8LeapGrabDispatch.jump(self32(S8::kSecondDispatch) & 0xFF);
}

void c8HitGrabMove() {
    dispatchMovePhase(kC8HitGrabTable);
    run(&positionOpponentAndSetFrame);
}

} // namespace board
