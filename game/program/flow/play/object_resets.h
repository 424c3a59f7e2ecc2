#pragma once

#include "game/program/base/work_ram_globals.h"

namespace board {

// Work-RAM blocks the reset sequences put back.
struct ObjectResetLists {
    static constexpr s32 kScrollFrameBlocks[4] = {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8,
                                                  WorkRamGlobals::kFrameBlock12,
                                                  WorkRamGlobals::kRowScrollBlock};
    static constexpr s32 kBackdropFlowBytes[3] = {
        WorkRamGlobals::kScreenBusy, WorkRamGlobals::kChallengerInterrupt, WorkRamGlobals::kHold};
};

void resetBackdropController(); // D1 = 0 expected
void resetStaticSpriteBuffer(); // the buffer = D1; write reference, count and reservation reset
void clearFlowVariables();      // D1 = 0
void resetScrollFrameBlocks();  // A5+0xA9 = 0xFF; D1 = 0

// A4 = player record, D0 = value: the record's flow fields and bytes +0x80-+0xFF, +0x180-+0x3FF.
void clearPlayerRecord();
void clearPlayerRecords();     // D0 = 0: the four records
void wipeExtraPlayerRecords(); // records 2 and 3 = 0, whole
void wipePlayerRecords();      // records 0, 1 and 2 = 0, whole

void resetPoolsAndLists();
void completeObjectReset(); // a game starts, attract screens, scene set-up
void fullObjectReset();     // between matches, stage loads, endings
void shortObjectReset();    // between rounds

} // namespace board
