/*
 * Runs the IF, ELIF, ELSE and ENDIF instructions of the computer opponent's scripts, in two sets
 * that each keep a nesting depth of their own. A condition reads its code and operands at A0 and
 * leaves its answer in gCpu.flagResult; when it fails, a scan moves A0 forward to the word where
 * the script goes on. The scan runs nothing it passes, so it must know the length of each
 * instruction: instructionOperands and cpuConditionOperands have to agree with what the handlers
 * really read. The routine tables are entered by even numbers, so condition code 34 is row 17.
 */
#include "game/program/players/cpu_local.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using F = PlayerField;

void result(bool value) {
    gCpu.flagResult = value ? 1 : 0;
}
// The operand of codes 0, 2, 16, 18, 30 and 32, kept in aiOperand2.
u16 keptOperand() {
    // Taking the operand moves A0, so a test may call this only once; a second call would eat the
    // first word of the next instruction.
    const u16 op = takeCpuOperand();
    setSelf16(F::kAiOperand2, op);
    return op;
}
bool opponentRising() {
    // The velocity is compared as a signed value and zero still counts as rising.
    return cpuOpponentJumping() && static_cast<s32>(read32(cpuOpponent() + F::kVelY)) >= 0;
}
// The opponent's projectile whose routine is not 0, or 0.
BoardAddress liveProjectile() {
    const BoardAddress p = projectileOf(cpuOpponent());
    return p != 0 && read8(p + ProjectileField::kRoutine) != 0 ? p : 0;
}
u8 projectileClass(BoardAddress p) {
    constexpr u32 kRows = 37;
    // Sixteen classes per projectile type, one for every two strength codes: type 2 with strength
    // code 6 gives 16 * 2 + 3 = 35, the fourth class of the third row.
    const u32 index =
        16u * read8(p + ObjectHeader::kObjectType) + read8(p + ProjectileField::kStrengthCode) / 2u;
    // The last index is 16 * 37 - 1 = 591; a type of 37 or more gives class 0 instead of a read
    // past the table. The row count must stay equal to kProjectileClassRows, which sizes the table
    // when it is written.
    return index < 16 * kRows ? read8(playersData(PlayersData::kCpuProjectileClass) + index) : 0;
}
u16 opponentHeightOver(u16 op) {
    return static_cast<u16>(op + read16(cpuOpponent() + F::kFloorY));
}
bool ownProjectileNone() {
    // Both fields must be 0. This is not the opposite of projectileOf, which needs both nonzero:
    // with only one of them set, projectileOf finds nothing, yet this is false too.
    return self8(F::kProjectileCount) == 0 && self16(F::kProjectileLink) == 0;
}
u8 gaugeLevel() {
    return self8(F::kGaugeLevel);
}

void distanceAtMost() {
    result(cpuDistance() <= keptOperand());
}
void distanceAtLeast() {
    result(cpuDistance() >= keptOperand());
}
void halfChance() {
    result((cpuRandomByte() & 1) == 0);
}
void gaugeAtLeast() {
    result(self16(F::kGauge) >= takeCpuOperand());
}
void gaugeAtLeastOrFull() {
    // Taken before the branch, because the second case does not use it but A0 must still pass it.
    const u16 op = takeCpuOperand();
    if (self8(F::kGaugeStyle) == 0 && gaugeLevel() == 0)
        return result(self16(F::kGauge) >= op);
    // With a gauge style or a gauge level set, the operand no longer matters: the gauge must stand
    // at exactly 144.
    result(self16(F::kGauge) == 144);
}
void opponentJumps() {
    result(cpuOpponentJumping());
}
void opponentCrouches() {
    result(read8(cpuOpponent() + F::kCrouchPosture) != 0);
}
void opponentKnockedOut() {
    result(read8(cpuOpponent() + F::kKnockedOut) != 0);
}
void opponentProjectileFlies() {
    const BoardAddress p = projectileOf(cpuOpponent());
    result(p != 0 && read8(p + ProjectileField::kRoutine) == 2);
}
void opponentProjectileWithin() {
    // Read first, so that A0 passes the operand even when there is no projectile.
    const u16 op = keptOperand();
    const BoardAddress p = liveProjectile();
    result(p != 0 && cpuDistanceTo(p) <= op);
}
void opponentProjectileBeyond() {
    const u16 op = keptOperand();
    const BoardAddress p = liveProjectile();
    // No live projectile counts as beyond any distance. At exactly the operand's distance both
    // this test and opponentProjectileWithin are true.
    result(p == 0 || cpuDistanceTo(p) >= op);
}
void threatSeen() {
    result(cpuAsks(&cpuSeesThreat));
}
void opponentJumpsThisWay(u8 direction) {
    result(cpuOpponentJumping() && read8(cpuOpponent() + F::kMoveDirection) == direction);
}
void opponentAttacks() {
    // The opponent's record is handed over in A4; cpuAsks puts back A6 but makes no promise about
    // A4.
    gCpu.A4 = cpuOpponent();
    result(cpuAsks(&opponentIsAttacking));
}
void levelAtMost() {
    // Only the low five bits are compared, matching levels 0 to 31, while aiOperand2 keeps the
    // whole word: an operand of 40 tests as 8.
    result(self8(F::kPowerLevel) <= (keptOperand() & 31));
}
void levelAtLeast() {
    result(self8(F::kPowerLevel) >= (keptOperand() & 31));
}
void noOwnProjectile() {
    result(ownProjectileNone());
}
void opponentVitalityBelow() {
    result(read16(cpuOpponent() + F::kVitality) < takeCpuOperand());
}
void ownVitalityAhead() {
    result(self16(F::kVitality) > read16(cpuOpponent() + F::kVitality));
}
void opponentRises() {
    result(opponentRising());
}
void opponentNotRising() {
    // Also true while the opponent is not jumping at all, not only while it falls.
    result(!opponentRising());
}
void opponentLow() {
    // Y is compared with floor plus operand, and the limit itself belongs to both tests: with
    // floor 40 and operand 60, a Y of 100 is low and high at once.
    result(opponentHeightOver(takeCpuOperand()) >= read16(cpuOpponent() + F::kY));
}
void opponentHigh() {
    result(opponentHeightOver(takeCpuOperand()) <= read16(cpuOpponent() + F::kY));
}
void opponentProjectileWeak() {
    const BoardAddress p = projectileOf(cpuOpponent());
    const u8 c = p != 0 ? projectileClass(p) : 0;
    // No projectile passes as weak. Class 4 passes this test and the strong one, class 2 passes
    // neither, and class 6 is strong only.
    result(p == 0 || c == 0 || c == 4);
}
void opponentProjectileStrong() {
    const BoardAddress p = projectileOf(cpuOpponent());
    result(p != 0 && projectileClass(p) > 2);
}
void ownVitalityBelow() {
    result(self16(F::kVitality) < takeCpuOperand());
}
void quarterChance() {
    // True when the low two bits are both clear, which holds for 64 of the 256 byte values.
    result((cpuRandomByte() & 3) == 0);
}
void opponentIsSlot() {
    result(read8(cpuOpponent() + F::kCharacterSlot) == (takeCpuOperand() & 0xFF));
}
void ownSlotIs() {
    result(selfSlot() == (takeCpuOperand() & 0xFF));
}
void ownMoveContact() {
    result(self8(F::kAttackContact) != 0);
}

// The position in this list is the condition code divided by 2, so a row may not be moved or
// inserted without changing the scripts and cpuConditionOperands. GAUGE_CONDITION is expanded
// where the list is used, which lets the two sets differ in row 3 (code 6) alone; both versions
// take one operand, so a single operand count serves both sets.
#define CPU_SHARED_CONDITIONS                                                                                \
    &distanceAtMost, &distanceAtLeast, &halfChance, GAUGE_CONDITION, &opponentJumps, &opponentCrouches,      \
        &opponentKnockedOut, &opponentProjectileFlies, &opponentProjectileWithin, &opponentProjectileBeyond, \
        &threatSeen, [] { opponentJumpsThisWay(1); }, [] { opponentJumpsThisWay(0); },                       \
        [] { opponentJumpsThisWay(0xFF); }, &opponentAttacks, &levelAtMost, &levelAtLeast, &noOwnProjectile, \
        &opponentVitalityBelow, &ownVitalityAhead, &opponentRises, &opponentNotRising, &opponentLow,         \
        &opponentHigh, &opponentProjectileWeak, &opponentProjectileStrong, &ownVitalityBelow,                \
        &quarterChance, &opponentIsSlot, &ownSlotIs, &ownMoveContact

#define GAUGE_CONDITION &gaugeAtLeast
constexpr Routine kConditionARows[] = {CPU_SHARED_CONDITIONS};
#undef GAUGE_CONDITION
#define GAUGE_CONDITION &gaugeAtLeastOrFull
// The rows after the shared ones are codes 62 to 76, which only the second set has. None takes an
// operand.
constexpr Routine kConditionBRows[] = {CPU_SHARED_CONDITIONS,
                                       [] { result(gaugeLevel() == 0); },
                                       [] { result(gaugeLevel() != 0); },
                                       [] { result(gaugeLevel() == 0xFF); },
                                       [] { result(gaugeLevel() != 0xFF); },
                                       [] { result(gaugeLevel() == 1); },
                                       [] { result(gaugeLevel() != 1); },
                                       [] { result(self8(F::kAttackContact) == 1); },
                                       [] { result(self8(F::kGaugeModeActive) != 0); }};
#undef GAUGE_CONDITION
#undef CPU_SHARED_CONDITIONS
static_assert(sizeof kConditionARows / sizeof kConditionARows[0] == 31);
static_assert(sizeof kConditionBRows / sizeof kConditionBRows[0] == 39);
constexpr RoutineTable kCpuConditionsA{kConditionARows, "cpuConditionsA"};
constexpr RoutineTable kCpuConditionsB{kConditionBRows, "cpuConditionsB"};

// Reads the condition code at A0 and tests it; the code's operands are read by the test.
bool testCondition(const RoutineTable& table) {
    const u16 code = takeCpuOperand();
    // Cleared first, so an answer left by an earlier routine cannot pass for this condition's.
    gCpu.flagResult = 0;
    // A6 holds the CPU's own record, which the self accessors depend on; a test that leaves it
    // elsewhere must not affect the depth fields used next.
    const BoardAddress self = gCpu.A6;
    table.jump(code);
    gCpu.A6 = self;
    return gCpu.flagResult != 0;
}

// The operand words that follow an instruction word (for a condition: its code word and the
// code's operands, read at A0). False for a group or mode that no script holds.
bool instructionOperands(u8 group, u8 mode, u32& count) {
    auto condition = [&count] {
        // A0 already stands past the instruction word, so it points at the condition code. The
        // code is only looked at: IF with code 0 has 2 words to pass, the code and its one
        // operand, or 4 bytes.
        count = 1 + cpuConditionOperands(read16(gCpu.A0));
        return true;
    };
    count = 0;
    if (mode & 1)
        return group == 16;
    switch (group) {
    case 0:
        if (mode > 36)
            return false;
        count = mode == 0 || mode == 8 || mode == 12 || mode == 14 || mode == 26 ? 1
                : mode == 28 || mode == 30                                       ? 2
                                                                                 : 0;
        return true;
    case 2:
        count = mode <= 8 ? 1 : 2;
        return mode <= 14;
    case 4:
        count = 3;
        return mode <= 6;
    case 6:
    case 10:
        count = 1;
        return mode <= 2;
    case 8:
    case 22:
        count = 1;
        return mode == 0;
    case 12:
        return mode == 0 ? condition() : mode <= 4;
    case 14:
        return mode <= 2;
    case 16:
        return true;
    case 18:
        count = mode <= 2 ? 2 : 0;
        return mode <= 6;
    case 20:
        return mode <= 2 ? condition() : mode <= 8;
    default:
        return false;
    }
}

void passOverOperands(u8 group, u8 mode) {
    u32 count = 0;
    if (!instructionOperands(group, mode, count))
        failProgramInvariant("a CPU skip met an instruction of no known group", (u32{group} << 8) | mode);
    gCpu.A0 += 2 * count;
}

// kFailedBranchA stops at ELIF, ELSE or ENDIF of its level, kToEndA at ENDIF only, and kBlockB at
// the second set's ELSE or ENDIF.
enum class SkipRule { kFailedBranchA, kToEndA, kBlockB };

// The skip in progress: its rule, the depth it ends at, and whether it has.
struct Skip {
    SkipRule rule = SkipRule::kFailedBranchA;
    u8 target = 0;
    bool done = false;
};
// Kept outside the scan because the table routines take no arguments and must still see the rule
// and report the end.
Skip gSkip;

u8 depthA() {
    return self8(F::kAiDepthA);
}
u8 depthB() {
    return self8(F::kAiDepthB);
}
void passOverCurrent() {
    passOverOperands(self8(F::kAiGroup), self8(F::kAiMode));
}
// A0 back onto the instruction just read: it runs next.
void stopBefore() {
    gCpu.A0 -= 2;
    gSkip.done = true;
}

void skipNestedIfA() {
    setSelf8(F::kAiDepthA, depthA() + 1);
    passOverCurrent();
}
void skipElifA() {
    // The ELIF has to run as an instruction, since its own condition is still to be tested; a
    // deeper ELIF, or any met under kToEndA, is just passed with its operands.
    if (gSkip.rule == SkipRule::kFailedBranchA && depthA() == gSkip.target)
        return stopBefore();
    passOverCurrent();
}
void skipElseA() {
    if (gSkip.rule == SkipRule::kFailedBranchA && depthA() == gSkip.target)
        stopBefore();
}
void skipEndIfA() {
    setSelf8(F::kAiDepthA, depthA() - 1);
    // True for the ENDIF that closes the target level. With target 1, a nested ENDIF lowers the
    // depth from 2 to 1 and the difference is 0; the next lowers it to 0 and the difference is 1.
    // That ENDIF is used up here, depth included, so endIfA must not run for it.
    gSkip.done = static_cast<u8>(gSkip.target - depthA()) == 1;
}
constexpr Routine kSkipFirstSetRows[] = {&skipNestedIfA, &skipElifA, &skipElseA, nullptr, &skipEndIfA};
constexpr RoutineTable kSkipFirstSetTable{kSkipFirstSetRows, "cpu skips: first set"};

void skipNestedIfB() {
    setSelf8(F::kAiDepthB, depthB() + 1);
    passOverCurrent();
}
void skipElseB() {
    // A0 is left after the ELSE. Stopping before it would run elseB, which skips the very block
    // that should now be played.
    gSkip.done = depthB() == gSkip.target;
}
void skipEndIfB() {
    setSelf8(F::kAiDepthB, depthB() - 1);
    gSkip.done = static_cast<u8>(gSkip.target - depthB()) == 1;
}
constexpr Routine kSkipSecondSetRows[] = {&skipNestedIfB, &skipElseB, &skipEndIfB};
constexpr RoutineTable kSkipSecondSetTable{kSkipSecondSetRows, "cpu skips: second set"};

// Each set counts only its own depth: the other set's blocks are passed over like any instruction.
void skipFirstSetWord() {
    if (gSkip.rule == SkipRule::kBlockB)
        return passOverCurrent();
    kSkipFirstSetTable.jump(self8(F::kAiMode));
}
void skipSecondSetWord() {
    if (gSkip.rule != SkipRule::kBlockB)
        return passOverCurrent();
    kSkipSecondSetTable.jump(self8(F::kAiMode));
}
constexpr Routine kSkipRows[] = {&passOverCurrent, &passOverCurrent, &passOverCurrent,   &passOverCurrent,
                                 &passOverCurrent, &passOverCurrent, &skipSecondSetWord, &passOverCurrent,
                                 &passOverCurrent, &passOverCurrent, &skipFirstSetWord,  &passOverCurrent};
constexpr RoutineTable kSkipTable{kSkipRows, "cpu skips"};

// Scans from A0 to where the script continues. Each scanned instruction counts in the think's
// budget, so data with no end to a block cannot hold the board task.
void scanCpuSkip(SkipRule rule, u8 target) {
    gSkip = {rule, target, false};
    while (!gSkip.done) {
        // A spent budget ends the scan wherever it is, with the depth as counted so far.
        if (!spendCpuInstruction())
            return;
        fetchCpuInstruction();
        // Script control has no skip rule: it is passed over as a word of its own.
        if (self8(F::kAiGroup) != kCpuScriptControlGroup)
            kSkipTable.jump(self8(F::kAiGroup));
    }
}
// A first-set condition failed: on to the ELIF or ELSE of its level, or past its ENDIF.
void skipCpuFailedBranchA(u8 target) {
    scanCpuSkip(SkipRule::kFailedBranchA, target);
}
// A taken first-set branch ended: past the ENDIF of its level.
void skipCpuToEndA(u8 target) {
    scanCpuSkip(SkipRule::kToEndA, target);
}
// A second-set condition failed, or its ELSE was reached: past the ELSE or ENDIF of its level.
void skipCpuBlockB(u8 target) {
    scanCpuSkip(SkipRule::kBlockB, target);
}

void ifA() {
    // Raised before the test, because the skip takes the new depth as its target and the matching
    // ENDIF lowers it again, whether run or skipped.
    setSelf8(F::kAiDepthA, self8(F::kAiDepthA) + 1);
    if (!testCondition(kCpuConditionsA))
        skipCpuFailedBranchA(self8(F::kAiDepthA));
    cpuContinue();
}
void elifA() {
    if (!testCondition(kCpuConditionsA))
        skipCpuFailedBranchA(self8(F::kAiDepthA));
    cpuContinue();
}
// A taken branch needs this word before an ELIF or ELSE. Without it the script would run on into
// the ELIF, testing its condition, or into the body of the ELSE, because the first set's ELSE does
// nothing but continue.
void endBranchA() {
    skipCpuToEndA(self8(F::kAiDepthA));
    cpuContinue();
}
void endIfA() {
    setSelf8(F::kAiDepthA, self8(F::kAiDepthA) - 1);
    cpuContinue();
}
constexpr Routine kConditionARowsByMode[] = {&ifA, &elifA, &cpuContinue, &endBranchA, &endIfA};
constexpr RoutineTable kFirstSetTable{kConditionARowsByMode, "cpu first condition set"};

void ifB() {
    setSelf8(F::kAiDepthB, self8(F::kAiDepthB) + 1);
    // The condition code is copied without moving A0, since testCondition still has to take it.
    setSelf16(F::kAiOperand, read16(gCpu.A0));
    if (!testCondition(kCpuConditionsB))
        skipCpuBlockB(self8(F::kAiDepthB));
    cpuContinue();
}
void elseB() {
    // Reached by running only when the IF block was played, so here the ELSE itself ends the
    // block.
    skipCpuBlockB(self8(F::kAiDepthB));
    cpuContinue();
}
void endIfB() {
    setSelf8(F::kAiDepthB, self8(F::kAiDepthB) - 1);
    cpuContinue();
}
constexpr Routine kConditionBRowsByMode[] = {&ifB, &elseB, &endIfB};
constexpr RoutineTable kSecondSetTable{kConditionBRowsByMode, "cpu second condition set"};

} // namespace

// One answer for both condition sets. A code whose test takes an operand must be listed here, or a
// skip would read that operand as the next instruction.
u32 cpuConditionOperands(u16 code) {
    switch (code) {
    case 0:
    case 2:
    case 6:
    case 16:
    case 18:
    case 30:
    case 32:
    case 36:
    case 44:
    case 46:
    case 52:
    case 56:
    case 58:
        return 1;
    default:
        return 0;
    }
}

void runCpuConditionA() {
    kFirstSetTable.jump(self8(F::kAiMode));
}

void runCpuConditionB() {
    kSecondSetTable.jump(self8(F::kAiMode));
}

} // namespace board
