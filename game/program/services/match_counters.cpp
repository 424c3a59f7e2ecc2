/*
 * Adapts the CPU's strength through a match counter whose clamped range is 0-255; the counter
 * divided by 8 is the CPU level, 0-31. Scores, the rise timer, round results and joins move the
 * counter, and refreshLevels pulls it toward a target for the difficulty and route. A changed
 * counter reaches the fighters only after setCpuLevelFromCounter and then applyCpuLevels. Records
 * are passed in gCpu.A6 or A0, and the clamp and the random draws overwrite D0.
 */
#include "game/program/services/match_counters.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/services/match_counter_data.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/player_records.h"
#include "game/program/services/random_numbers.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace board {

namespace {

bool versus() {
    return byteAt(WorkRamGlobals::kHumanSides) == 3;
}
u8 difficulty() {
    return byteAt(WorkRamGlobals::kDifficulty) & 7;
}
// Read as signed, so that a subtraction below zero shows as negative until the clamp.
s32 counter() {
    return static_cast<s16>(wordAt(WorkRamGlobals::kMatchCounter));
}
// Does not clamp: the caller must do so before the level is derived.
void addToCounter(s32 delta) {
    setWordAt(WorkRamGlobals::kMatchCounter, static_cast<u32>(counter() + delta));
}
s32 tableWord(u32 offset, u32 index) {
    return static_cast<s16>(read16(matchCounterData(offset) + 2 * index));
}
void addAndClamp(s32 delta) {
    addToCounter(delta);
    clampMatchCounter();
}
// Needs a clamped counter: 200 gives level 25 and 255 gives 31, while a negative one would shift
// into a huge level.
void setCpuLevelFromCounter() {
    setWordAt(WorkRamGlobals::kCpuLevel, static_cast<u32>(counter()) >> 3);
}
u8 randomByte() {
    nextRandom();
    return lowByte(gCpu.D0);
}
u8 seriesStage(u32 routeIndex) {
    return read8(matchCounterData(kSeriesStageTable) + (routeIndex & 31));
}

void setLevels(std::initializer_list<std::pair<u32, u32>> levels) {
    for (auto [record, level] : levels)
        write8(recordAt(record) + PlayerField::kPowerLevel, static_cast<u8>(level));
}
// In states 2 and 4 one of records 0 and 1 gets 24 against records 2 and 3 at the CPU level; in
// state 6 records 0 and 1 get 8 against record 2 at 31.
void runArrangementLevels() {
    const u32 cpu = wordAt(WorkRamGlobals::kCpuLevel) & 31;
    switch (fightState()) {
    case 2:
        return setLevels({{0, 24}, {2, cpu}, {3, cpu}});
    case 4:
        return setLevels({{1, 24}, {2, cpu}, {3, cpu}});
    case 6:
        return setLevels({{0, 8}, {1, 8}, {2, 31}});
    default:
        break;
    }
}
bool specialArrangement() {
    const u16 a = fightState();
    return a == 2 || a == 4 || a == 6;
}

// By an unsigned value and the lower bounds of its bands, the band's amount.
s32 byBands(u32 value, std::initializer_list<std::pair<u32, s32>> bands) {
    // Bands must be listed from the highest bound down, because the first match wins: with bounds
    // 80, 60, 40, 0 the value 65 takes the band of 60.
    for (auto [from, amount] : bands)
        if (value >= from)
            return amount;
    return 0;
}

} // namespace

void clampMatchCounter() {
    if (counter() < 0)
        setWordAt(WorkRamGlobals::kMatchCounter, 0);
    else if (counter() >= 256)
        setWordAt(WorkRamGlobals::kMatchCounter, 255);
    // D0 and the flags are cleared even when the counter was already in range.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

// Counts only for a human-controlled record outside versus; eight such points are worth one CPU
// level.
void addMatchScore() {
    if (!versus() && read8(gCpu.A6 + PlayerField::kCpuControlled) == 0)
        addAndClamp(1);
}

void addMatchScoreByStrength() {
    // The mark is set before the test, so it is also left on CPU records and in versus. A strength
    // of 2 then adds 4 to the counter.
    write8(gCpu.A6 + PlayerField::kScoredByStrength, 1);
    if (!versus() && read8(gCpu.A6 + PlayerField::kCpuControlled) == 0)
        addAndClamp(static_cast<u8>(read8(gCpu.A6 + PlayerField::kStrength) + 2));
}

void addMatchScoreForGaugeMove() {
    if (!versus() && read8(gCpu.A6 + PlayerField::kCpuControlled) == 0)
        addAndClamp(3);
}

void addMatchScoreForCpuSide() {
    if (!versus() && read8(gCpu.A6 + PlayerField::kCpuControlled) != 0)
        addAndClamp(1);
}

void initMatchCounters() {
    const s32 level = tableWord(kLevelStartTable, difficulty());
    setWordAt(WorkRamGlobals::kCpuLevel, static_cast<u32>(level));
    // Storing level * 8 keeps both words in step: difficulty 3 starts at level 9 with counter 72,
    // and 72 >> 3 is 9 again.
    setWordAt(WorkRamGlobals::kMatchCounter, static_cast<u32>(level * 8));
    setWordAt(WorkRamGlobals::kRiseTimer, kRiseTimerFrames);
    setWordAt(WorkRamGlobals::kSkipCount, 0);
}

void applyCpuLevel() {
    const BoardAddress record = gCpu.A0;
    if (read8(record + PlayerField::kCpuControlled) == 0 || read8(record + PlayerField::kActive) == 0)
        return;
    u8 level = static_cast<u8>(wordAt(WorkRamGlobals::kCpuLevel));
    // The strongest-opponent mark is tested first, so it gives 31 even in states 2 and 4, where
    // the level is otherwise halved (19 becomes 9).
    if (read8(record + PlayerField::kOtherStrongest) != 0 || fightState() == 6)
        level = 31;
    else if (fightState() == 2 || fightState() == 4)
        level >>= 1;
    write8(record + PlayerField::kPowerLevel, level);
}

void applyCpuLevels() {
    for (u32 n = 0; n < 4; ++n) {
        gCpu.A0 = recordAt(n);
        applyCpuLevel();
    }
}

void gradePlayerPressure() {
    const s32 timerGrade = byBands(byteAt(WorkRamGlobals::kRoundTimer), {{80, 0}, {60, 2}, {40, 4}, {0, 6}});
    const s32 vitalityGrade =
        byBands(read16(gCpu.A6 + PlayerField::kVitality), {{112, 0}, {72, 2}, {32, 4}, {0, 6}});
    // The more pressing grade wins: timer 45 gives 4 and vitality 75 gives 2, so 4 is stored.
    write8(gCpu.A6 + PlayerField::kAiSituation, static_cast<u8>(std::max(timerGrade, vitalityGrade)));
}

void tickRiseTimer() {
    const u16 timer = static_cast<u16>(wordAt(WorkRamGlobals::kRiseTimer) - 1);
    setWordAt(WorkRamGlobals::kRiseTimer, timer);
    // One expiry adds 8, a whole CPU level. The timer must be started above 0, since a 0 would
    // wrap to 65535 here and not expire.
    if (timer == 0) {
        setWordAt(WorkRamGlobals::kRiseTimer, kRiseTimerFrames);
        addAndClamp(8);
    }
}

void updateMatchCounters() {
    if (versus())
        return;
    // With bit 0 clear, record 1 is taken as the human side, even if no side is human.
    const BoardAddress human = (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
    const BoardAddress other = human == recordAt(0) ? recordAt(1) : recordAt(0);
    // The marks are exchanged before applyCpuLevels runs below, because it reads kOtherStrongest
    // to choose level 31.
    write8(other + PlayerField::kOtherStrongest, read8(human + PlayerField::kStrongestCpu));
    write8(human + PlayerField::kOtherStrongest, read8(other + PlayerField::kStrongestCpu));
    if (fightState() != 0) {
        write8(recordAt(2) + PlayerField::kOtherStrongest, read8(human + PlayerField::kStrongestCpu));
        write8(recordAt(3) + PlayerField::kOtherStrongest, read8(human + PlayerField::kStrongestCpu));
    }
    // gradePlayerPressure takes its record in A6, so the caller's A6 is saved and put back.
    const u32 a6 = gCpu.A6;
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A6 = recordAt(n);
        gradePlayerPressure();
    }
    gCpu.A6 = a6;
    tickRiseTimer();
    // tickRiseTimer clamps only when it expires, so the counter is clamped here before the level
    // is taken from it.
    clampMatchCounter();
    setCpuLevelFromCounter();
    applyCpuLevels();
}

void evaluateRoundEnd() {
    if (versus())
        return;
    // Each of these steps clamps, so their order matters: 250 + 16 stops at 255, and a following
    // -8 gives 247, not 258.
    addAndClamp(byBands(byteAt(WorkRamGlobals::kRoundTimer), {{80, 16}, {60, 6}, {40, 4}, {20, 6}, {0, 10}}));
    const BoardAddress winner =
        wordAt(WorkRamGlobals::kWinner) != 0 ? addressFromWord(wordAt(WorkRamGlobals::kWinner)) : 0;
    // Only a human winner is graded by vitality: 100 left adds 10, while below 16 the counter
    // drops by 8.
    if (winner != 0 && read8(winner + PlayerField::kCpuControlled) == 0)
        addAndClamp(byBands(read16(winner + PlayerField::kVitality),
                            {{112, 16}, {80, 10}, {48, 8}, {16, 0}, {0, -8}}));
    // Time over lowers the counter by 8 for a CPU winner and raises it by 2 for a human winner or
    // none.
    if (byteAt(WorkRamGlobals::kTimeOver) != 0)
        addAndClamp(winner != 0 && read8(winner + PlayerField::kCpuControlled) != 0 ? -8 : 2);
    applyDifficultyDrift();
    clampMatchCounter();
    setCpuLevelFromCounter();
}

void applyDifficultyDrift() {
    addToCounter(-tableWord(kDifficultyDropTable, difficulty()));
    // The mask and halving turn the random byte into an index 0-31: 0x2D gives 22, whose entry -4
    // raises the counter by 4. The caller clamps the result.
    addToCounter(-tableWord(kRoundDriftTable, (randomByte() & 0x3E) / 2));
}

void adjustCountersOnJoin() {
    if (wordAt(WorkRamGlobals::kSettingRecord) == 0) {
        refreshLevels();
        // Set after refreshLevels, which could otherwise use up the skip itself; the next
        // approachLevelTarget then leaves the counter as this join set it.
        setWordAt(WorkRamGlobals::kSkipCount, 1);
    }
    const u8 continues = read8(gCpu.A6 + PlayerField::kContinues);
    // The table has 16 entries, so 16 or more continues take a fixed 72. The CPU level word is not
    // updated here.
    addToCounter(-(continues < 16 ? tableWord(kContinueDropTable, continues) : 72));
    addToCounter(tableWord(kJoinDriftTable, (randomByte() & 0x3E) / 2));
    clampMatchCounter();
    clampMatchCounter();
}

void refreshLevels() {
    // The fight state is tested before versus, and both cases return without touching the counter.
    if (specialArrangement())
        return runArrangementLevels();
    if (versus())
        return setVersusHandicapLevels();
    approachLevelTarget();
    clampMatchCounter();
    setCpuLevelFromCounter();
    applyCpuLevels();
}

void approachLevelTarget() {
    if (wordAt(WorkRamGlobals::kSkipCount) != 0) {
        setWordAt(WorkRamGlobals::kSkipCount, wordAt(WorkRamGlobals::kSkipCount) - 1);
        return;
    }
    u32 index = wordAt(WorkRamGlobals::kRouteIndex);
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0)
        index = (index & 0xFF00u) | seriesStage(index);
    const s32 target = tableWord(kLevelTargetTable, 16u * difficulty() + (index & 15)) * 8;
    // From difficulty 4 up the target is only a floor. Below that it is a ceiling, and at indexes
    // 2, 5 and 7 up also a floor. At difficulty 3, index 2 (target 136) sets 100 and 200 alike to
    // 136, while index 3 (target 120) leaves 100 alone.
    bool floor = difficulty() >= 4;
    if (!floor) {
        if (counter() > target)
            setWordAt(WorkRamGlobals::kMatchCounter, static_cast<u32>(target));
        floor = index == 2 || index == 5 || index >= 7;
    }
    if (floor && counter() < target)
        setWordAt(WorkRamGlobals::kMatchCounter, static_cast<u32>(target));
}

void startRoundLevels() {
    setWordAt(WorkRamGlobals::kRiseTimer, kRiseTimerFrames);
    if (specialArrangement())
        return runArrangementLevels();
    if (versus())
        return setVersusHandicapLevels();
    // Human records start at 16; CPU records keep the level they had.
    for (u32 n = 0; n < 2; ++n)
        if (read8(recordAt(n) + PlayerField::kCpuControlled) == 0)
            write8(recordAt(n) + PlayerField::kPowerLevel, 16);
}

void setVersusHandicapLevels() {
    setLevels({{0, 16}, {1, 16}});
    // The draw comes before the wins are compared, so a tie also advances the random sequence.
    // Otherwise the side with fewer wins gets 3-5 on top of 16.
    const u8 bonus = read8(matchCounterData(kVersusBonusTable) + (randomByte() & 15));
    const u8 wins0 = read8(recordAt(0) + PlayerField::kWins), wins1 = read8(recordAt(1) + PlayerField::kWins);
    if (wins0 != wins1)
        addToByte(recordAt(wins0 < wins1 ? 0 : 1) + PlayerField::kPowerLevel, bonus);
}

void chooseCpuBehaviourGroup() {
    // 64 stands unless state is 0 and neither record 0 nor 1 has the strongest mark.
    u8 pick = 64;
    if (fightState() == 0 && read8(recordAt(0) + PlayerField::kStrongestCpu) == 0 &&
        read8(recordAt(1) + PlayerField::kStrongestCpu) == 0) {
        const u16 route = wordAt(WorkRamGlobals::kRouteIndex);
        // Stage is limited to 0-7 and round to 0-3 to stay inside the difficulty's 64-byte block.
        const u32 stage =
            byteAt(WorkRamGlobals::kSeriesMode) != 0 ? seriesStage(route) & 7 : std::min<u32>(route, 7);
        const u32 round = std::min<u32>(wordAt(WorkRamGlobals::kRoundNumber), 3);
        const BoardAddress pair =
            matchCounterData(kBehaviourGroupTable) + 64 * difficulty() + 16 * round + 2 * stage;
        // The pair sets the odds out of 32: difficulty 4, round 0, stage 2 holds (22, 8), so slots
        // 0-21 get 0, 22-29 get 32 and the last two 64.
        const u8 zeros = read8(pair), thirtyTwos = read8(pair + 1);
        const BoardAddress buffer = wramAddress(WorkRamGlobals::kPickBuffer);
        for (u32 i = 0; i < 32; ++i)
            write8(buffer + i, i < zeros ? 0 : i < zeros + thirtyTwos ? 32 : 64);
        pick = read8(buffer + (randomByte() & 31));
    }
    for (u32 n = 0; n < 2; ++n)
        if (read8(recordAt(n) + PlayerField::kCpuControlled) != 0)
            write8(recordAt(n) + PlayerField::kAiScriptRow, pick);
    write8(recordAt(2) + PlayerField::kAiScriptRow, 64);
    write8(recordAt(3) + PlayerField::kAiScriptRow, 64);
}

void createFightBars() {
    // The loop takes four objects, so nothing is created when the byte is below 4.
    if (byteAt(WorkRamGlobals::kObjectPoolHeadsEnd) < 4)
        return;
    struct Bar {
        u8 type;
        s32 kept; // 0: not kept
    };
    static constexpr Bar kBars[4] = {{6, WorkRamGlobals::kVitalityBarObject},
                                     {9, WorkRamGlobals::kLengthGaugesObject},
                                     {2, 0},
                                     {5, WorkRamGlobals::kComboGaugeObject}};
    for (const Bar& bar : kBars) {
        takeLargeObject();
        addToByte(gCpu.A4, 1);
        write8(gCpu.A4 + 2, bar.type);
        // Type 2 has no global to hold its address, so only the other three are stored.
        if (bar.kept != 0)
            setWordAt(bar.kept, wordFromAddress(gCpu.A4));
    }
}

} // namespace board
