/*
 * Fades the palettes step by step from a task of its own. A starter picks a row of the step table
 * and a parameter word and creates the task, which calls that step, sleeps and repeats until the
 * step clears the running flag. Brightness steps read target nibbles from the parameter and
 * collect the groups that have arrived in a shared byte; counted steps use the parameter as a
 * countdown. The requested flag is cleared after the running flag, and the sleeping starters wait
 * on it before they begin.
 */
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

constexpr u16 kFadeSlotOffset = 0x100;
constexpr u32 kGroupWords = kPaletteGroupBytes / 2;
constexpr u32 kPaletteWords = 16;

// Groups count from 1, so group 3 starts 0x800 bytes in, at palette 64.
BoardAddress groupAddress(u32 group) {
    return boardAddress(kPaletteRamOffset + (group - 1) * kPaletteGroupBytes);
}

// The word has two uses: target nibbles for the brightness fades, and the steps left for the
// counted ones.
u16 fadeParameter() {
    return read16(gCpu.A6 + TaskSlot::kParameter2);
}

// The target nibble of group g in the brightness fades, in bits 12-15.
u16 targetBrightness(u32 group) {
    // With parameter 0x00A0, group 2 shifts right by 4 and gets 0xA000, while the other groups get
    // 0.
    return static_cast<u16>(((fadeParameter() >> (4 * (group - 1))) & 0xF) << 12);
}

void markReached(u32 group) {
    write8(wramAddress(WorkRamGlobals::kFadeGroupsReached),
           read8(wramAddress(WorkRamGlobals::kFadeGroupsReached)) | (1u << (group - 1)));
}

void endFade() {
    // Only asks for the end: the task sees the cleared flag after its next sleep.
    write8(wramAddress(WorkRamGlobals::kFadeRunning), 0);
}

void setPaletteBase(u32 offset) {
    // The base and its latched copy are written together so that they agree.
    write32(wramAddress(WorkRamGlobals::kPaletteBase), boardAddress(offset));
    write32(wramAddress(WorkRamGlobals::kLatchedPaletteBase), boardAddress(offset));
}

// Adds `step` to the group's 512 words unless its first colour is at the target brightness.
void stepGroupBrightness(u32 group, u16 step) {
    const BoardAddress base = groupAddress(group);
    // One colour stands for all 512, so the group must share a single brightness when the fade
    // starts.
    if ((read16(base) & 0xF000) == targetBrightness(group)) {
        markReached(group);
        return;
    }
    // The step's low 12 bits are 0, so the colour nibbles never change: 0xA123 + 0xF000 wraps to
    // 0x9123. Brightness wraps as well, so a fade that starts on the far side of its target still
    // arrives within 15 steps.
    for (u32 i = 0; i < kGroupWords; ++i)
        write16(base + 2 * i, static_cast<u16>(read16(base + 2 * i) + step));
}

// The same per palette of `mask` (bit 31 the group's first palette), toward nibble `target`.
void stepPaletteBrightness(u32 group, u32 mask, u16 target, u16 step) {
    const BoardAddress base = groupAddress(group);
    for (u32 p = 0; p < 32; ++p) {
        const u32 bit = 1u << (31 - p);
        if ((mask & bit) == 0)
            continue;
        const BoardAddress palette = base + 2 * kPaletteWords * p;
        // Each palette is judged by its own first colour, so palettes of unequal brightness may
        // arrive at different steps. The last arrival is noticed one step later, when nothing is
        // left in the mask.
        if ((read16(palette) & 0xF000) == target) {
            mask &= ~bit;
            continue;
        }
        for (u32 i = 0; i < kPaletteWords; ++i)
            write16(palette + 2 * i, static_cast<u16>(read16(palette + 2 * i) + step));
    }
    if (mask == 0)
        markReached(group);
}

// Every nibble of `nibbles` (bit n for nibble n, 0 = blue) that is not 15 goes up by one.
void stepTowardWhite(BoardAddress start, u32 words, u32 nibbles) {
    for (u32 i = 0; i < words; ++i) {
        u16 colour = read16(start + 2 * i);
        for (u32 n = 0; n < 4; ++n) {
            // Leaving out nibbles at 15 keeps a carry from spilling into the next channel: with
            // the three colour nibbles chosen, 0xA0F3 becomes 0xA1F4.
            if ((nibbles & (1u << n)) != 0 && ((colour >> (4 * n)) & 0xF) != 0xF)
                colour = static_cast<u16>(colour + (1u << (4 * n)));
        }
        write16(start + 2 * i, colour);
    }
}

// Blue, green and red nibbles that differ from the target's go down by one; each nibble wraps on
// its own, so a channel below its target never borrows from its neighbour or the brightness.
void stepTowardTarget(u32 group, bool bright) {
    const BoardAddress base = groupAddress(group);
    // The table holds one address per group, each of which must lead to 512 colour words.
    const BoardAddress target =
        read32(wramAddress(WorkRamGlobals::kFadeTargetSets + 4 * static_cast<s32>(group - 1)));
    for (u32 i = 0; i < kGroupWords; ++i) {
        u16 colour = read16(base + 2 * i);
        const u16 goal = read16(target + 2 * i);
        // Nibble 3, the brightness, is not compared. A nibble of 2 with goal 5 goes 1, 0, 15 and
        // on down to 5 in 13 steps; no distance is longer than 15.
        for (u32 n = 0; n < 3; ++n) {
            const u32 shift = 4 * n;
            const u32 nibble = (colour >> shift) & 0xF;
            if (nibble != ((goal >> shift) & 0xFu))
                colour = static_cast<u16>((colour & ~(0xFu << shift)) | (((nibble - 1) & 0xF) << shift));
        }
        if (bright)
            colour |= 0xF000;
        write16(base + 2 * i, colour);
    }
}

void stepColoursTowardWhite(BoardAddress start, u32 words) {
    stepTowardWhite(start, words, 0x7);
}
void stepAllNibblesTowardWhite(BoardAddress start, u32 words) {
    stepTowardWhite(start, words, 0xF);
}
void stepColoursTowardTarget(u32 group) {
    stepTowardTarget(group, false);
}
// The same, and every colour comes out at full brightness.
void stepColoursTowardTargetBright(u32 group) {
    stepTowardTarget(group, true);
}

void clearReached() {
    write8(wramAddress(WorkRamGlobals::kFadeGroupsReached), 0);
}

// The brightness fades over `groups` (bit g-1 for group g), ending when all have reached.
void brightnessStep(u32 groups, u16 step) {
    // The arrivals are collected afresh in each step, and a group already at its target stays put
    // while the others go on.
    clearReached();
    for (u32 g = 1; g <= kPaletteGroupCount; ++g) {
        if (groups & (1u << (g - 1)))
            stepGroupBrightness(g, step);
    }
    if (read8(wramAddress(WorkRamGlobals::kFadeGroupsReached)) == groups)
        endFade();
}

// The counted fades: false (and the fade ended) when the count went below 0.
bool countStep() {
    // A parameter of 15 gives 15 working steps, with 14 down to 0 stored, and the 16th call stores
    // -1 and ends the fade. Fifteen steps are enough to take a nibble from 0 to 15.
    const u16 count = static_cast<u16>(fadeParameter() - 1);
    write16(gCpu.A6 + TaskSlot::kParameter2, count);
    if (static_cast<s16>(count) < 0) {
        endFade();
        return false;
    }
    return true;
}

constexpr u16 kDown = 0xF000; // -0x1000
constexpr u16 kUp = 0x1000;

void fadeAllDown() {
    brightnessStep(0xF, kDown);
}
void fadeGroup1Down() {
    brightnessStep(0x1, kDown);
}
void fadeGroup2Down() {
    brightnessStep(0x2, kDown);
}
void fadeGroup3Down() {
    brightnessStep(0x4, kDown);
}
void fadeGroup4Down() {
    brightnessStep(0x8, kDown);
}
// Bits 0, 2 and 3 leave group 2 alone.
void fadeGroups134Down() {
    brightnessStep(0xD, kDown);
}
void fadeAllUp() {
    brightnessStep(0xF, kUp);
}
void fadeGroup1Up() {
    brightnessStep(0x1, kUp);
}
void fadeGroup2Up() {
    brightnessStep(0x2, kUp);
}
void fadeGroup3Up() {
    brightnessStep(0x4, kUp);
}
void fadeGroup4Up() {
    brightnessStep(0x8, kUp);
}
void fadeGroups134Up() {
    brightnessStep(0xD, kUp);
}
void fadeGroups34Down() {
    brightnessStep(0xC, kDown);
}

void fadeToBlackBlock() {
    clearReached();
    // One nibble serves as the target of all four groups here, unlike in the plain brightness
    // fades.
    const u16 target = static_cast<u16>((fadeParameter() & 0xF) << 12);
    // Palettes 29 and 31 of group 1 keep their brightness.
    stepPaletteBrightness(1, 0xFFFFFFFA, target, kDown);
    for (u32 g = 2; g <= kPaletteGroupCount; ++g)
        stepPaletteBrightness(g, 0xFFFFFFFF, target, kDown);
    if (read8(wramAddress(WorkRamGlobals::kFadeGroupsReached)) == 0xF) {
        endFade();
        // The base moves only once every group has arrived, so the switch does not cut the fade
        // short.
        setPaletteBase(kBlackPaletteBlockOffset);
    }
}

void fadeToWhiteBlock() {
    if (!countStep()) {
        // The call that finds the count used up changes no colours and only switches the base.
        setPaletteBase(kWhitePaletteBlockOffset);
        return;
    }
    // Palettes 29-31 are left out and keep their colours.
    stepColoursTowardWhite(groupAddress(1), 29 * kPaletteWords);
    for (u32 g = 2; g <= kPaletteGroupCount; ++g)
        stepColoursTowardWhite(groupAddress(g), kGroupWords);
}

void fadeColoursToWhite() {
    if (!countStep())
        return;
    for (u32 g = 1; g <= kPaletteGroupCount; ++g)
        stepColoursTowardWhite(groupAddress(g), kGroupWords);
}

void fadeToTargets() {
    if (!countStep())
        return;
    for (u32 g = 1; g <= kPaletteGroupCount; ++g)
        stepColoursTowardTarget(g);
}

void fadeAllNibblesToWhite() {
    if (!countStep())
        return;
    // The count has just been lowered, so its parity alternates and each half of the palettes
    // moves every other step. A parameter of 30 gives each half 15 steps.
    if ((fadeParameter() & 1) == 0) {
        // Palettes 30 and 31 of group 1 are left out.
        stepAllNibblesTowardWhite(groupAddress(1), 30 * kPaletteWords);
        stepAllNibblesTowardWhite(groupAddress(2), kGroupWords);
    } else {
        stepAllNibblesTowardWhite(groupAddress(3), kGroupWords);
        stepAllNibblesTowardWhite(groupAddress(4), kGroupWords);
    }
}

void fadeToTargetsBright() {
    if (!countStep())
        return;
    for (u32 g = 1; g <= kPaletteGroupCount; ++g)
        stepColoursTowardTargetBright(g);
}

// The order is fixed by the row numbers the starters pass, such as 0, 6, 12, 13 and 16; a row
// inserted in the middle would redirect them.
constexpr Routine kStepRows[] = {
    &fadeAllDown,        &fadeGroup1Down,  &fadeGroup2Down,        &fadeGroup3Down,      &fadeGroup4Down,
    &fadeGroups134Down,  &fadeAllUp,       &fadeGroup1Up,          &fadeGroup2Up,        &fadeGroup3Up,
    &fadeGroup4Up,       &fadeGroups134Up, &fadeToBlackBlock,      &fadeToWhiteBlock,    &fadeGroups34Down,
    &fadeColoursToWhite, &fadeToTargets,   &fadeAllNibblesToWhite, &fadeToTargetsBright,
};
static_assert(sizeof kStepRows / sizeof kStepRows[0] == 19);

void createFadeTask(u32 entry, u16 parameterWord) {
    // Set before the task exists, so that a waiting starter sees the fade even before the task
    // first runs.
    write8(wramAddress(WorkRamGlobals::kFadeRequested), 0xFF);
    setLowWord(gCpu.D0, kFadeSlotOffset);
    gCpu.A0 = kFlowServiceRoutines.handle(kFadeTaskRow);
    setLowWord(gCpu.D1, entry * 2 * 256 + 1);
    setLowWord(gCpu.D2, parameterWord);
    createTask();
}

void startPlainFade(u32 entry, u16 parameterWord) {
    const u8 running = read8(wramAddress(WorkRamGlobals::kFadeRunning));
    if (running != 0) {
        // Leaves flagResult not 0, which tells the caller that no fade was started.
        testByteFlags(running);
        return;
    }
    createFadeTask(entry, parameterWord);
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

void sleepOneFrame() {
    gCpu.D0 = 1;
    sleepTask();
}

void waitUntilNoFadeRequested() {
    while (read8(wramAddress(WorkRamGlobals::kFadeRequested)) != 0)
        sleepOneFrame();
}

// The task has not run when the starter creates it, so the first test follows a sleep.
void waitUntilFadeEnds() {
    do {
        sleepOneFrame();
    } while (read8(wramAddress(WorkRamGlobals::kFadeRunning)) != 0);
}

} // namespace

const RoutineTable kFadeStepRoutines{kStepRows};

// Runs as a task. The slot address is read again after the step and after each sleep, so A6 need
// not survive either.
void fadeTask() {
    write8(wramAddress(WorkRamGlobals::kFadeRunning), 0xFF);
    do {
        gCpu.A6 = read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot));
        kFadeStepRoutines.jump(read8(gCpu.A6 + PaletteFadeTask::kStepIndex));
        gCpu.A6 = read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot));
        gCpu.D0 = read8(gCpu.A6 + PaletteFadeTask::kFramesPerStep);
        sleepTask();
    } while (read8(wramAddress(WorkRamGlobals::kFadeRunning)) != 0);
    // Cleared last, after the sleep that follows the final step, so a starter waiting on it does
    // not begin while this task still needs its slot.
    write8(wramAddress(WorkRamGlobals::kFadeRequested), 0);
    exitTask();
}

void startBrightnessFadeOut() {
    startPlainFade(0, 0);
}

void startBrightnessFadeIn() {
    // All four target nibbles are 15.
    startPlainFade(6, 0xFFFF);
}

void startFadeToBlackBlock() {
    startPlainFade(12, 0);
}

void startFadeToWhiteBlock() {
    startPlainFade(13, 15);
}

void startFadeToTargets() {
    startPlainFade(16, 15);
}

void fadeInPaletteRam() {
    waitUntilNoFadeRequested();
    // Claims the fade right after the wait, before the base changes.
    write8(wramAddress(WorkRamGlobals::kFadeRequested), 0xFF);
    // The base must point at palette RAM first, since that is where the steps write.
    setPaletteBase(kPaletteRamOffset);
    createFadeTask(6, 0xFFFF);
    waitUntilFadeEnds();
}

void fadeOutAndSwitchPalette() {
    waitUntilNoFadeRequested();
    write8(wramAddress(WorkRamGlobals::kFadeRequested), 0xFF);
    createFadeTask(0, 0);
    waitUntilFadeEnds();
    // Switched only after the fade has ended; earlier, the fading colours would be replaced at
    // once.
    setPaletteBase(kSwitchedPaletteBlockOffset);
}

} // namespace board
