/*
 * Steps the boot through the mode word (0, 2, 6, 8) and hands over to the attract task. Each pass
 * of the endless loop jumps to the current mode's routine, refreshes the credit-limit flags and
 * sleeps one frame. The first three routines store the next mode themselves; the last creates the
 * attract task and ends the calling task, which is the loop's only way out.
 */
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/screens/ranking.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_local.h"

namespace board {
namespace {

constexpr u32 kStartupPalette = 0x2C420; // palette 33
constexpr u32 kCreditLimit = 9;

// The mode word is twice the row, so mode 6 runs row 3. Mode 4 has no routine, and none of these
// steps stores 4.
constexpr Routine kBootModeRows[] = {&bootSetDefaults, &bootSkipMode, nullptr, &bootNextMode,
                                     &bootStartAttract};

void setModeWord(u16 mode) {
    write16(workRamGlobal(WorkRamGlobals::kTopMode), mode);
}

} // namespace

const RoutineTable kBootModeRoutines{kBootModeRows};

void mainGameTask() {
    write8(workRamGlobal(WorkRamGlobals::kFirstAttract), 0xFF);
    // Requested before the clear below, which sleeps, so the vertical blanks during that sleep can
    // already load the default video bases.
    write8(workRamGlobal(WorkRamGlobals::kResetVideoBases), 0xFF);
    callFlowService(kClearVideoMemoryRow);
    for (;;) {
        setLowWord(gCpu.D0, read16(workRamGlobal(WorkRamGlobals::kTopMode)));
        kBootModeRoutines.jump(signExtendWord(gCpu.D0));
        updateCreditLimitFlags();
        gCpu.D0 = 1;
        sleepTask();
    }
}

void bootSetDefaults() {
    setModeWord(2);
    write8(workRamGlobal(WorkRamGlobals::kAttractFlag), 1);
    write8(workRamGlobal(WorkRamGlobals::kByteBF), 0);
    write16(workRamGlobal(WorkRamGlobals::kVideoValues), 0);
    write16(workRamGlobal(WorkRamGlobals::kLayer1Y), 0x0100);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x01C3);
    setStartupPaletteColours();
    clearRankingFlags();
}

void bootSkipMode() {
    setModeWord(6);
    callFlowService(kClearVideoMemoryRow);
}

void bootNextMode() {
    setModeWord(8);
    callFlowService(kClearVideoMemoryRow);
}

void bootStartAttract() {
    // Six longs, A5+0x00 to A5+0x17, which puts the mode word itself back to 0. The loop does not
    // read it again, because this routine ends the task.
    for (s32 offset = 0; offset < 0x18; offset += 4)
        write32(workRamGlobal(offset), 0);
    callFlowService(kClearVideoMemoryRow);
    callFlowService(kSetUpAttractPalettesRow);
    startAttractTaskAndExit();
}

void updateCreditLimitFlags() {
    u8 flags = read8(workRamGlobal(WorkRamGlobals::kCreditLimitFlags));
    // Free play clears both bits whatever the credits are; the other bits of the byte are kept in
    // every case.
    if (read8(workRamGlobal(WorkRamGlobals::kFreePlay)) != 0) {
        flags &= static_cast<u8>(~0x30);
    } else {
        // Credits held plus those of the next coin step, cut to a byte. With 1 per step, 8 credits
        // give 9 and set bit 4, while 9 give 10 and clear it.
        const u8 side0 = static_cast<u8>(read8(workRamGlobal(WorkRamGlobals::kSide1Credits)) +
                                         read8(workRamGlobal(WorkRamGlobals::kSide1CreditsPerCoins)));
        flags = side0 <= kCreditLimit ? (flags | 0x10) : (flags & static_cast<u8>(~0x10));
        if (read8(workRamGlobal(WorkRamGlobals::kSide1Judged)) == 0) {
            flags &= static_cast<u8>(~0x20);
        } else {
            // Without separate credits side 2 is judged by side 1's sum, so both bits then agree.
            const u8 side1 =
                read8(workRamGlobal(WorkRamGlobals::kSeparateCredits)) != 0
                    ? static_cast<u8>(read8(workRamGlobal(WorkRamGlobals::kSide2Credits)) +
                                      read8(workRamGlobal(WorkRamGlobals::kSide2CreditsPerCoins)))
                    : side0;
            flags = side1 <= kCreditLimit ? (flags | 0x20) : (flags & static_cast<u8>(~0x20));
        }
    }
    setLowByte(gCpu.D0, flags);
    write8(workRamGlobal(WorkRamGlobals::kCreditLimitFlags), flags);
}

void setStartupPaletteColours() {
    // The setting record value is even, 0 to 12, and halving it gives the index of a long: 4
    // becomes index 2, byte offset 8. One long holds two 16-bit colours.
    const u32 pair = read32(convertedDataAddress(kStartupColourTableOffset) +
                            4u * (read16(workRamGlobal(WorkRamGlobals::kSettingRecord)) / 2));
    gCpu.A0 = boardAddress(kStartupPalette);
    write32(gCpu.A0, 0xF000F000u); // colours 0, 1
    for (u32 i = 1; i < 4; ++i)
        write32(gCpu.A0 + 4 * i, pair); // colours 2-7
    for (u32 i = 4; i < 8; ++i)
        write32(gCpu.A0 + 4 * i, 0xF000F000u); // colours 8-15
    gCpu.A0 += 32;
}

void clearRankingFlags() {
    for (u32 k = 0; k < kRankingRecordCount; ++k)
        write8(workRamGlobal(WorkRamGlobals::kRankingRecords) + k * RankingTables::kEntrySize +
                   RankingEntry::kNewRank,
               0);
    gCpu.D0 = 0;
}

} // namespace board
