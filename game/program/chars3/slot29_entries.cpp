/*
 * Turns recognised commands, or a yes from the computer's move tests, into a move in progress.
 * Input runs through the candidate chain, whose start routines write the state long and the move
 * number, and mostly a strength as well. The computer's tests answer yes or no and may set
 * kDashVariant on the way. The move number then selects the routine in kS29MoveTable. The counter
 * strike has its own starts, which write to the opponent's record too.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

namespace board {

using S29 = Slot29Field;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace entries29 {
namespace {

using generic::airborne;
using generic::ask;
using generic::run;

// Written over kRoutine as one long, so its four bytes change together. The kick stance and the
// counter phase use the same value with 2 or 6 in the top byte.
constexpr u32 kSpecialMove = 0x000E0002;
constexpr u32 kGaugeMove = 0x00100002;
constexpr u8 kKickGroup = 2;
// A threshold for the computer's tests, which only read the gauge: 48 passes, 47 does not.
constexpr u16 kGaugeMoveCost = 48;

bool level0() {
    return selfLevel() == 0;
}
// Level 0 passes here too, so the gauge dash strike is open to it, while the rising strike needs
// exactly level 0.
bool levelNot1() {
    return selfLevel() != 1;
}

// The state long, the move, attacking; the facing the saved one.
void begin(u32 state, u8 move) {
    setSelf32(S29::kRoutine, state);
    setSelf8(S29::kSpecialMoveNumber, move);
    setSelf8(S29::kFacing, self8(S29::kSavedFacing));
    setSelf8(S29::kCounterHittable, 1);
}
// For moves that must not inherit the variant a previous dash left behind; dashStart calls begin
// and sets the variant itself.
void beginPlain(u32 state, u8 move) {
    begin(state, move);
    setSelf8(S29::kDashVariant, 0);
}

// The direction-sequence stubs that take their directions from the own stick word.
template <Routine command> void ownDirections() {
    // Written before each run of the command, so the mark is there whatever the byte held.
    write8(gCpu.A4 + 7, 1);
    command();
}

// 1: the pair with gauge; from a jump the facing stays.
bool pairAllowed() {
    return self8(S29::kAfterDizzy) == 0;
}
// In the air the pair is refused while the gauge mode already runs, and otherwise depends on the
// state test alone. On the ground both the state test and the gauge test must agree.
void pairAdmission() {
    if (airborne()) {
        if (self8(S29::kGaugeModeActive) != 0)
            return answerTest(false);
        return run(&isPlayerState0606);
    }
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void pairStart() {
    // Read before the state long is replaced, so it describes the state in which the command was
    // made.
    const bool inAir = airborne();
    setSelf32(S29::kRoutine, kGaugeMove);
    setSelf8(S29::kSpecialMoveNumber, kS29PairActivation);
    if (!inAir)
        setSelf8(S29::kFacing, self8(S29::kSavedFacing));
    run(&chooseGaugeModeStrength);
}
void dashStrikeStart() {
    beginPlain(kGaugeMove, kS29GaugeDashStrike);
    run(&chooseStrengthByLevel);
}
void risingStrikeStart() {
    beginPlain(kGaugeMove, kS29GaugeRisingStrike);
    run(&chooseStrengthByLevel7000);
}
void forwardDownStart() {
    beginPlain(kSpecialMove, kS29ForwardDownStrike);
    run(&readStrengthGroup0700);
}
void grabStart() {
    begin(kSpecialMove, kS29CommandGrab);
    run(&readStrengthGroup7000);
}
void leapStart() {
    beginPlain(kSpecialMove, kS29LeapingStrike);
    run(&readStrengthGroup7000);
}
void dashStart() {
    begin(kSpecialMove, kS29Dash);
    setSelf8(S29::kDashVariant, 1);
    // Drops progress made before the dash, so a listed motion used during it has to be entered
    // afresh.
    clearCommandSteps29();
    run(&readStrengthGroup0700);
}
void slidingKickStart() {
    beginPlain(kSpecialMove, kS29SlidingKick);
    run(&readStrengthGroup7000);
}
void rapidDashStart() {
    beginPlain(kSpecialMove, kS29RapidDash);
    clearCommandSteps29();
    run(&readStrengthGroup0700);
}
void punchStanceStart() {
    beginPlain(kSpecialMove, kS29CounterStance);
    setSelf8(S29::kButtonGroup, 0);
    run(&readStrengthGroup0700);
}
// Shares its move number with the punch stance. The top byte of the state, the button group and
// the strength group tell the two apart.
void kickStanceStart() {
    beginPlain(0x020E0002, kS29CounterStance);
    setSelf8(S29::kButtonGroup, kKickGroup);
    run(&readStrengthGroup7000);
}
// Either condition is enough. The permission is a count that button15Opening lowers when the move
// begins.
bool button15Allowed() {
    return self8(S29::kGaugeModeActive) != 0 || self8(S29::kSetupPermission) != 0;
}
// Does without begin: button15Opening sets kCounterHittable, and no strength is read.
void button15Start() {
    setSelf32(S29::kRoutine, kSpecialMove);
    setSelf8(S29::kSpecialMoveNumber, kS29Button15Move);
    setSelf8(S29::kFacing, self8(S29::kSavedFacing));
}

// A row holds the command test, the place of its steps relative to kCommandStates, an optional
// condition, the admission test and the start. The pair and the punch-kick test use the same step
// storage. The punch-kick row goes straight to counterStart29, so the counter strike can also be
// started by hand.
constexpr CommandCandidate kS29Candidates[] = {
    {&testPairWithGauge, S29::kStepPair - S29::kCommandStates, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand35, S29::kStep35 - S29::kCommandStates, &levelNot1, &checkGaugeLevelMove, &dashStrikeStart},
    {&checkCommand39, S29::kStep39 - S29::kCommandStates, &level0, &checkGaugeLevelMove, &risingStrikeStart},
    {&ownDirections<&checkCommand55>, S29::kStep55 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &forwardDownStart},
    {&checkCommand24, S29::kStep24 - S29::kCommandStates, nullptr, &checkState0204Entry, &grabStart},
    {&ownDirections<&checkCommand47>, S29::kStep47 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &leapStart},
    {&ownDirections<&checkCommand61>, S29::kStep61 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &dashStart},
    {&ownDirections<&checkCommand54>, S29::kStep54 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &slidingKickStart},
    {&ownDirections<&checkCommand59>, S29::kStep59 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &rapidDashStart},
    {&ownDirections<&checkCommand57>, S29::kStep57 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &punchStanceStart},
    {&ownDirections<&checkCommand56>, S29::kStep56 - S29::kCommandStates, nullptr, &checkState0204Entry,
     &kickStanceStart},
    {&testPunchKickSameStrength, S29::kStepPair - S29::kCommandStates, nullptr, &checkGaugeMove,
     &counterStart29},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- the computer's move tests ---

void plainYes() {
    // The tests do more than answer: a yes also leaves kDashVariant as the move needs it, which a
    // human's start routine would have done.
    setSelf8(S29::kDashVariant, 0);
    answerTest(true);
}
void dashYes() {
    setSelf8(S29::kDashVariant, 1);
    answerTest(true);
}
void cpuPair() {
    answerTest(selfLevel() == 1 && self16(S29::kGauge) >= kGaugeMoveCost);
}
// An active gauge mode is enough and leaves the variant alone; with the permission only, the
// variant becomes 1.
void cpuButton15() {
    if (self8(S29::kGaugeModeActive) != 0)
        return answerTest(true);
    if (self8(S29::kSetupPermission) == 0)
        return answerTest(false);
    dashYes();
}
void cpuDashStrike() {
    if (self16(S29::kGauge) < kGaugeMoveCost)
        return answerTest(false);
    plainYes();
}
// Adds the level condition, then leaves the gauge test and the variant to cpuDashStrike.
void cpuRisingStrike() {
    if (!level0())
        return answerTest(false);
    cpuDashStrike();
}

// Move numbers go up in twos, so the row is half the number: button 15 is 0x0C and sits in row 6.
// The order must match kS29MoveRows. A row left out at the end would still compile and become a
// null pointer.
constexpr Routine kS29CpuRows[kS29MoveCount] = {
    &cpuPair,  &dashYes,       &plainYes,        &plainYes, &plainYes, &plainYes, &cpuButton15,
    &plainYes, &cpuDashStrike, &cpuRisingStrike, &plainYes, &plainYes, &plainYes,
};
constexpr RoutineTable kS29CpuTable{kS29CpuRows, "slot 29 computer move tests"};

constexpr Routine kS29MoveRows[kS29MoveCount] = {
    &pairActivationMove29, &dashWithFollowUps, &leapingStrike29, &forwardDownStrike29,
    &slidingKick29,        &counterStance29,   &button15Move29,  &counterStrike29,
    &gaugeDashStrike,      &gaugeRisingStrike, &rapidDash,       &crouchDash,
    &commandGrab29,
};
constexpr RoutineTable kS29MoveTable{kS29MoveRows, "slot 29 moves"};

// Both callers keep the protection four above the opponent's freeze: 28 over 24, and 27 over 23.
void counterStart(u8 crouch, u8 opponentFreeze, u8 safe, u8 group) {
    setSelf32(S29::kRoutine, kSpecialMove);
    setSelf8(S29::kSpecialMoveNumber, kS29CounterStrike);
    setSelf8(S29::kCrouchPosture, crouch);
    setSelf8(S29::kCounterHittable, 1);
    // Clearing the own hit stop while setting the opponent's lets this player move at once against
    // a held opponent.
    setSelf8(S29::kHitStopTimer, 0);
    setSelf8(S29::kFacing, self8(S29::kSavedFacing));
    write8(selfOpponent() + S29::kHitStopTimer, opponentFreeze);
    setSelf8(S29::kProtection, safe);
    setSelf8(S29::kButtonGroup, group);
    // The opening animation is common to both forms; strikeSwing later picks 13 or 14 by the
    // button group.
    generic::animationSet1(12);
}

} // namespace
} // namespace entries29

void commandInput29() {
    runCommandChain(entries29::kS29Candidates);
}

void cpuHook29() {
    dispatchMove(entries29::kS29CpuTable);
}

void specialMoveDispatch29() {
    dispatchMove(entries29::kS29MoveTable);
}

// Level 0 gets the standing form with strength 4. Any other level gets the crouching one, which
// keeps the strength already stored.
void counterStart29() {
    if (selfLevel() != 0)
        return counterStartB29();
    setSelf8(S29::kStrength, 4);
    entries29::counterStart(0, 24, 28, 0);
}

void counterStartB29() {
    entries29::counterStart(1, 23, 27, entries29::kKickGroup);
}

// Facing, strength and button group are not written, so those of the stance carry over into the
// counter phase.
void enterCounterPhase29() {
    setSelf32(S29::kRoutine, 0x060E0002);
    setSelf8(S29::kSpecialMoveNumber, kS29CounterStance);
    setSelf8(S29::kDashVariant, 0);
    setSelf8(S29::kCounterHittable, 1);
}

// Each listed command has two longs of progress, and both must go. Commands not listed, such as
// 24, 35, 39 and 47, keep theirs.
void clearCommandSteps29() {
    for (const u32 at :
         {S29::kStep61, S29::kStep54, S29::kStep55, S29::kStep57, S29::kStep56, S29::kStep59}) {
        setSelf32(at, 0);
        setSelf32(at + 4, 0);
    }
}

} // namespace board
