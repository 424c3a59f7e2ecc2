/*
 * Picks moves from command inputs, dispatches the running move and its phase, and answers the
 * yes-or-no conditions that gate a move. An input runs a chain of candidates, whose start can fill
 * in the record through startCommandMove; the two dispatchers read the move number and the phase
 * back from that record. The tests read the player in A6 and hand their result on through
 * answerTest.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"

namespace board {

using F = PlayerField;

namespace {

constexpr u16 kFullGauge = 144;
constexpr u16 kGauge48 = 48;

bool gaugeAtLeast(u16 amount) {
    return self16(F::kGauge) >= amount;
}
bool noOwnProjectile() {
    return self8(F::kProjectileCount) == 0;
}

} // namespace

// The unsigned compare also catches a negative number passed as u32: -1 arrives as 0xFFFFFFFF and
// yields 0. The table needs at least one entry, since 0 comes back even when count is 0.
u32 checkedTableIndex(u32 index, u32 count, const char* table) {
    if (index < count) [[likely]]
        return index;
    // Bad data of the program itself: a debug build stops here; a release build reads entry 0.
    assertRoutineIndex(count, static_cast<s32>(index), table);
    countBadRoutineCall(index);
    return 0;
}

void dispatchMove(const RoutineTable& moves) {
    moves.jump(self8(F::kSpecialMoveNumber));
}

void dispatchMovePhase(const RoutineTable& phases) {
    phases.jump(self8(F::kSubState));
}

bool runCommandChain(std::span<const CommandCandidate> candidates) {
    const BoardAddress player = gCpu.A6;
    for (const CommandCandidate& c : candidates) {
        gCpu.A4 = player + F::kCommandStates + c.stepState;
        c.command();
        // A6 is put back before the conditions and the admission test read the player through it,
        // whatever the command test left there.
        gCpu.A6 = player;
        if (gCpu.flagResult == 0)
            continue;
        // A candidate refused by its own conditions does not reach the admission test; the chain
        // goes on to the next.
        if (c.allowed != nullptr && !c.allowed())
            continue;
        c.admission();
        gCpu.A6 = player;
        if (gCpu.flagResult == 0)
            continue;
        c.start();
        return true;
    }
    return false;
}

void startCommandMove(u32 stateLong, u8 move, bool attacking) {
    setSelf32(F::kRoutine, stateLong);
    setSelf8(F::kSpecialMoveNumber, move);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setSelf8(F::kCounterHittable, attacking ? 1 : 0);
}

void cpuTestAlways() {
    answerTest(true);
}
void cpuTestStockFlag() {
    answerTest(self8(F::kSetupPermission) != 0);
}
void testAirborneFlag() {
    answerTest(self8(F::kAirborne) != 0);
}
void testFlag238Clear() {
    answerTest(noOwnProjectile());
}
void cpuTestLevelNotFF() {
    // Compares the raw byte, while selfLevel reads it signed: 0x80 passes here but is -128 to
    // testLevelNotNegative, which answers no.
    answerTest(self8(F::kGaugeLevel) != 0xFF);
}
void cpuTestLevel0GaugeFull() {
    answerTest(selfLevel() == 0 && gaugeAtLeast(kFullGauge));
}
void cpuTestGaugeFull() {
    // Level 0xFF reads as -1, so with gauge 144 it passes here, though cpuTestLevel0GaugeFull
    // refuses it.
    answerTest(selfLevel() != 1 && gaugeAtLeast(kFullGauge));
}
void testGauge48() {
    answerTest(gaugeAtLeast(kGauge48));
}
void cpuTestGauge48NoShot() {
    answerTest(gaugeAtLeast(kGauge48) && noOwnProjectile());
}
void cpuTestLevel0Gauge48() {
    answerTest(selfLevel() == 0 && gaugeAtLeast(kGauge48));
}
void cpuTestLevel0Gauge48NoShot() {
    answerTest(selfLevel() == 0 && gaugeAtLeast(kGauge48) && noOwnProjectile());
}
void cpuTestLevelNotNegativeNoShot() {
    answerTest(selfLevel() >= 0 && noOwnProjectile());
}
void testLevelNotNegative() {
    answerTest(selfLevel() >= 0);
}
void testLevelNotNegativeClearLong84() {
    const bool yes = selfLevel() >= 0;
    if (yes)
        setSelf32(F::kMoveLong84, 0);
    answerTest(yes);
}
void returnZero() {
    answerTest(false);
}
void testLevelNot1AndGauge48() {
    answerTest(selfLevel() != 1 && gaugeAtLeast(kGauge48));
}

} // namespace board
