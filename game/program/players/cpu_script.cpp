/*
 * Runs the script machine of a CPU player, one think at a time. A think loads a script for the
 * current slot if none is loaded, executes instructions from the slot's resume address until one
 * yields, then steps the running activity. Slots 0 (main), 2 (situation), 4 (defence) and 6
 * (reaction) each keep a resume address, so the main script can go on where it stopped. Handlers
 * steer the loop through gThink, asking it to continue or restart, or finding the budget spent. A0
 * is the read position in the script, and A6 is the player's record.
 */
#include "game/program/players/cpu_local.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

using F = PlayerField;

// The control flow of one think: the loop's continue request, the restart after a defence
// switch, and the instruction budget. Host state only, rebuilt at every think.
struct ThinkState {
    bool inThink = false;
    bool continueNext = false;
    // Raised when a script-control routine has fetched another script-control instruction.
    bool controlAgain = false;
    bool restart = false;
    // Unlike restart, this is not cleared between the passes of a think, which is what limits
    // cpuDefenceSwitched to one switch.
    bool defenceSwitched = false;
    bool cutOff = false;
    u32 instructions = 0;
};
ThinkState gThink;

// Opens a think's state unless one is open already (a routine run on its own, as the player core
// runs runCpuTopState, gets a budget of its own).
class ThinkScope {
public:
    // A nested scope changes nothing, so executeCpuInstruction called from thinkCpuOpponent draws
    // on the same budget.
    ThinkScope() : mOuter(gThink), mOwner(!gThink.inThink) {
        if (mOwner) {
            gThink = {};
            gThink.inThink = true;
        }
    }
    ~ThinkScope() {
        if (mOwner)
            gThink = mOuter;
    }
    ThinkScope(const ThinkScope&) = delete;
    ThinkScope& operator=(const ThinkScope&) = delete;

private:
    ThinkState mOuter;
    bool mOwner;
};

// Resume addresses are longs, so slots 0, 2, 4 and 6 land at byte offsets 0, 4, 8 and 12.
u32 slotPcField(u32 slot) {
    return F::kAiSlotPc + 2 * (slot & 6);
}

// The word is signed and counts from base, not from where it is read: 0xFFF0 stored at base + 4
// gives base - 16.
BoardAddress offsetFrom(BoardAddress base, s32 byteOffset) {
    return base + static_cast<u32>(signExtendWord(read16(base + static_cast<u32>(byteOffset))));
}

// The header word goes to aiTopState; A0 and the slot's resume address to the first instruction.
void loadScriptAt(BoardAddress script, u32 slot) {
    setSelf16(F::kAiTopState, read16(script));
    gCpu.A0 = script + 2;
    setSelf32(slotPcField(slot), gCpu.A0);
    clearSelfBytes({F::kAiDepthA, F::kAiDepthB});
}

// A script from a choice row: a random byte of the first 96 names the script.
BoardAddress chooseFromRow(BoardAddress row) {
    nextRandom();
    // The script row opens a window of 32 choices. With a row of 32 and a random value of 5, byte
    // 37 is read; if it holds 3, the script's offset is the word at 96 + 6 = 102.
    const u8 index = static_cast<u8>((gCpu.D0 & 31) + self8(F::kAiScriptRow));
    const s8 number = static_cast<s8>(read8(row + index));
    setSelf8(F::kAiScriptIndex, static_cast<u8>(number));
    return offsetFrom(row, 96 + 2 * number);
}

// aiPc keeps the address of the instruction word, while A0 moves past it.
void setSlotAndFetch(BoardAddress pc) {
    gCpu.A0 = pc;
    setSelf32(F::kAiPc, pc);
    fetchCpuInstruction();
}

// --- script control, group 0xFF ---

void scriptControlToSituation() {
    // Leaving the main script rewinds it first, so a later return starts it from its top. From
    // another slot its resume address is left alone.
    if (self8(F::kAiSlot) == 0)
        loadCpuMainScript();
    setSelf8(F::kAiSlot, 2);
    loadCpuSituationScript();
    setSlotAndFetch(self32(slotPcField(2)));
}

// From the main script this is a jump back to its start. From another slot it picks up the main
// script's stored resume address and its saved top state.
void scriptControlToMain() {
    const bool fromMain = self8(F::kAiSlot) == 0;
    if (fromMain) {
        loadCpuMainScript();
    } else {
        setSelf8(F::kAiSlot, 0);
        setSelf16(F::kAiTopState, self16(F::kAiSavedTopState));
    }
    setSlotAndFetch(self32(slotPcField(0)));
    // An ordinary instruction is left for the caller to run. If the main script is itself at
    // script control, it is rewound and the mode just fetched is carried out in another round, now
    // with slot 0 current.
    if (self8(F::kAiGroup) != kCpuScriptControlGroup)
        return;
    if (!fromMain)
        loadCpuMainScript();
    gThink.controlAgain = true;
}

void scriptControlByChance() {
    if (cpuChance(playersData(PlayersData::kCpuChanceScriptSwitch)))
        return scriptControlToMain();
    scriptControlToSituation();
}

constexpr Routine kScriptControlRows[] = {&scriptControlToSituation, &scriptControlToMain,
                                          &scriptControlByChance};
constexpr RoutineTable kScriptControlTable{kScriptControlRows, "cpu script control"};

void runCpuScriptControl() {
    do {
        gThink.controlAgain = false;
        // Each round costs one instruction, so scripts that do nothing but jump still exhaust the
        // budget.
        if (!spendCpuInstruction())
            return;
        kScriptControlTable.jump(self8(F::kAiMode));
    } while (gThink.controlAgain);
}

// --- group 14, a situation script called from the main script ---

void callSituationScript() {
    // The top state and A0 have to be saved before the load, which overwrites both. A0 is already
    // past the calling instruction, so the main script resumes after it.
    setSelf16(F::kAiSavedTopState, self16(F::kAiTopState));
    setSelf8(F::kAiSlot, 2);
    setSelf32(slotPcField(0), gCpu.A0);
    loadCpuSituationScript();
    cpuContinue();
}

void callSituationByChance() {
    if (cpuChance(playersData(PlayersData::kCpuChanceCallSituation)))
        return callSituationScript();
    cpuContinue();
}

constexpr Routine kSituationCallRows[] = {&callSituationScript, &callSituationByChance};
constexpr RoutineTable kSituationCallTable{kSituationCallRows, "cpu situation call"};

void runCpuSituationCall() {
    kSituationCallTable.jump(self8(F::kAiMode));
}

// --- group 18, reaction mask and defence block ---

void maskOperands(u16& level, u16& bits) {
    // Both words are taken before any level test, so A0 ends up past the operands even when the
    // mask stays as it is.
    level = takeCpuOperand();
    bits = takeCpuOperand();
}
void enableReactions() {
    u16 level, bits;
    maskOperands(level, bits);
    // The comparison is strict: a level operand of 4 takes effect from power level 5 on.
    if (self8(F::kPowerLevel) > (level & 0xFF))
        setSelf16(F::kAiReactionMask, self16(F::kAiReactionMask) | bits);
    cpuContinue();
}
void disableReactions() {
    u16 level, bits;
    maskOperands(level, bits);
    if (self8(F::kPowerLevel) > (level & 0xFF))
        setSelf16(F::kAiReactionMask, self16(F::kAiReactionMask) & static_cast<u16>(~bits));
    cpuContinue();
}
void openDefence() {
    setSelf8(F::kAiDefenceBlock, 0);
    cpuContinue();
}
void blockDefence() {
    // The defence trigger tests this counter for zero, and openDefence writes zero, so one open
    // undoes several blocks.
    setSelf8(F::kAiDefenceBlock, self8(F::kAiDefenceBlock) + 1);
    cpuContinue();
}

constexpr Routine kMaskRows[] = {&enableReactions, &disableReactions, &openDefence, &blockDefence};
constexpr RoutineTable kMaskTable{kMaskRows, "cpu reaction mask"};

void runCpuMaskAndBlock() {
    kMaskTable.jump(self8(F::kAiMode));
}

// Rows are picked by even numbers: group 14 is the eighth row and group 18 the tenth.
constexpr Routine kGroupRows[] = {&runCpuBasicAction,  &runCpuWalk,          &runCpuCommandMove,
                                  &runCpuNormalAttack, &runCpuSpecialMove,   &runCpuSuperMove,
                                  &runCpuConditionB,   &runCpuSituationCall, &runCpuGuardInstruction,
                                  &runCpuMaskAndBlock, &runCpuConditionA,    &runCpuThrowAttempt};
constexpr RoutineTable kCpuGroupTable{kGroupRows, "cpuGroupTable"};

constexpr Routine kLoaderRows[] = {&loadCpuMainScript, &loadCpuSituationScript, &loadCpuDefenceScript,
                                   &loadCpuReactionScript};
constexpr RoutineTable kLoaderTable{kLoaderRows, "cpu script loaders"};

// --- the top state of a script, when its player is back in neutral ---

void topStateFetchNext() {
    endCpuActivity();
}

void topStateReturnToMain() {
    setSelf8(F::kAiSlot, 0);
    clearSelfBytes({F::kAiDepthA, F::kAiDepthB});
    setSelf16(F::kAiTopState, self16(F::kAiSavedTopState));
    setSlotAndFetch(self32(slotPcField(0)));
    // An ordinary instruction stays fetched but is not run here. Script control is carried out at
    // once, after the main script is rewound.
    if (self8(F::kAiGroup) != kCpuScriptControlGroup)
        return;
    loadCpuMainScript();
    runCpuScriptControl();
}

void topStateByChance() {
    if (cpuChance(playersData(PlayersData::kCpuChanceRestart)))
        return topStateFetchNext();
    topStateReturnToMain();
}

constexpr Routine kTopStateRows[] = {&topStateFetchNext, &topStateReturnToMain, &topStateByChance};
constexpr RoutineTable kTopStateTable{kTopStateRows, "cpu top state"};

// Steps 1 to 5 of a think.
void thinkOnce() {
    if (byteAt(WorkRamGlobals::kFightInactive) != 0)
        return;
    // Holds the timer to one byte: 0x180 becomes 0xFF.
    if (self16(F::kAiTimer) >= 0x100)
        setSelf16(F::kAiTimer, 0xFF);
    if (self8(F::kAiScriptLoaded) == 0) {
        setSelf8(F::kAiScriptLoaded, 2);
        kLoaderTable.jump(self8(F::kAiSlot));
    }
    if (self8(F::kAiActivityRunning) == 0) {
        // Marked as running before the instruction executes, because a defence switch during it
        // clears this flag and a later write would undo that.
        setSelf8(F::kAiActivityRunning, 2);
        setSelf32(F::kAiPc, self32(slotPcField(self8(F::kAiSlot))));
        executeCpuInstruction();
        if (gThink.cutOff)
            return;
    }
    runCpuActivity();
}

} // namespace

void cpuContinue() {
    gThink.continueNext = true;
}

bool spendCpuInstruction() {
    if (gThink.cutOff)
        return false;
    // The 1000th instruction still runs. The 1001st request cuts the think off, and later requests
    // are refused above without a second report.
    if (++gThink.instructions <= kCpuInstructionsPerThink)
        return true;
    gThink.cutOff = true;
    // The think ends here; the slot fetches again next frame.
    endCpuActivity();
    failProgramInvariant("a CPU think ran past its instruction budget", self32(F::kAiPc));
    return false;
}

bool cpuThinkCutOff() {
    return gThink.cutOff;
}

void fetchCpuInstruction() {
    setSelf16(F::kAiMode, read16(gCpu.A0));
    gCpu.A0 += 2;
}

u16 takeCpuOperand() {
    const u16 word = read16(gCpu.A0);
    gCpu.A0 += 2;
    return word;
}

void loadCpuMainScript() {
    clearSelfBytes({F::kAiDefenceBlock, F::kAiScriptIndex});
    const BoardAddress set = characterRowEntry(CharacterRow::cpuMainScripts);
    // aiSituation serves directly as a byte offset into the word table, whereas the defence and
    // reaction loaders double their indices.
    loadScriptAt(offsetFrom(set, self8(F::kAiSituation)), 0);
    setSelf32(F::kAiMainScriptStart, gCpu.A0);
}

void loadCpuSituationScript() {
    setSelf8(F::kAiDefenceBlock, 0);
    const BoardAddress set = characterRowEntry(CharacterRow::cpuSituationScripts);
    loadScriptAt(chooseFromRow(offsetFrom(set, self8(F::kAiSituation))), 2);
}

void loadCpuDefenceScript() {
    setSelf8(F::kAiDefenceBlock, 0);
    const BoardAddress set = characterRowEntry(CharacterRow::cpuDefenceScripts);
    // The byte is signed; checkCpuDefenceTrigger passes only when it is zero or more.
    const s8 index = static_cast<s8>(read8(selfOpponent() + F::kCounterGroupByte));
    loadScriptAt(chooseFromRow(offsetFrom(set, 2 * index)), 4);
}

void loadCpuReactionScript() {
    setSelf8(F::kAiDefenceBlock, 0);
    const BoardAddress set = characterRowEntry(CharacterRow::cpuReactionScripts);
    // checkCpuReactionTriggers stores this index when it answers 1, so it has to run before
    // startCpuReaction.
    const u8 kind = self8(F::kAiReactionIndex);
    setSelf8(F::kAiScriptIndex, kind);
    loadScriptAt(offsetFrom(set, 2 * kind), 6);
}

void executeCpuInstruction() {
    const ThinkScope scope;
    gCpu.A0 = self32(F::kAiPc);
    fetchCpuInstruction();
    for (;;) {
        if (self8(F::kAiGroup) == kCpuScriptControlGroup) {
            runCpuScriptControl();
            if (gThink.cutOff)
                return;
            // A script-control mode off its table was counted; the think ends here.
            if (self8(F::kAiGroup) == kCpuScriptControlGroup)
                break;
        }
        if (!spendCpuInstruction())
            return;
        gThink.continueNext = false;
        const BoardAddress self = gCpu.A6;
        kCpuGroupTable.jump(self8(F::kAiGroup));
        gCpu.A6 = self;
        // A cut-off return skips the stores at the end, so the slot keeps the resume address it
        // last had.
        if (gThink.cutOff)
            return;
        if (!gThink.continueNext)
            break;
        fetchCpuInstruction();
        setSelf32(F::kAiPc, gCpu.A0);
    }
    setSelf32(F::kAiPc, gCpu.A0);
    // The slot is read again here because a situation call changes it from 0 to 2 partway through
    // the loop.
    setSelf32(slotPcField(self8(F::kAiSlot)), gCpu.A0);
}

void thinkCpuOpponent() {
    const ThinkScope scope;
    const BoardAddress self = gCpu.A6;
    do {
        gThink.restart = false;
        gCpu.A6 = self;
        thinkOnce();
    } while (gThink.restart && !gThink.cutOff);
    gCpu.A6 = self;
}

void runCpuTopState() {
    const ThinkScope scope;
    kTopStateTable.jump(self16(F::kAiTopState));
}

void switchCpuToDefence() {
    setSelf8(F::kAiSlot, 4);
    // One long write clears the loaded and running flags along with phase and activity, so the
    // next pass loads slot 4's script and fetches from its start.
    setSelf32(F::kAiScriptLoaded, 0);
    // Outside a think this starts one. Inside, it only raises flags, and the loop in
    // thinkCpuOpponent makes the extra pass.
    if (!gThink.inThink)
        return thinkCpuOpponent();
    gThink.restart = true;
    gThink.defenceSwitched = true;
}

void startCpuReaction() {
    setSelf8(F::kAiSlot, 6);
    setSelf32(F::kAiScriptLoaded, 0);
    thinkCpuOpponent();
}

bool cpuDefenceSwitched() {
    // One defence switch a think: the defence script's own first activity may pass the trigger
    // again, and a trigger that always passes would otherwise restart the think for ever.
    if (gThink.defenceSwitched)
        return false;
    checkCpuDefenceTrigger();
    if (gCpu.D0 == 0)
        return false;
    switchCpuToDefence();
    return true;
}

} // namespace board
