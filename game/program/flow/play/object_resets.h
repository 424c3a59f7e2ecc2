#pragma once

#include "port/sys/types.h"

namespace board {

// Work-RAM blocks the reset sequences put back (offsets from A5).
struct ObjectResetGlobals {
    static constexpr s32 kFlowVariables = 0x100;                               // 128 bytes
    static constexpr s32 kScrollFrameBlocks[4] = {0x200, 0x280, 0x300, 0x380}; // 128 bytes each
    static constexpr s32 kBackdropController = 0x5E00;                         // first 128 bytes
    static constexpr s32 kBackdropFlowBytes[3] = {0x8C, 0x8A, 0x8B};
    static constexpr s32 kStaticSpriteBuffer = 0x79C4;         // 64 longs
    static constexpr s32 kStaticSpriteWriteReference = 0x71B8; // word
    static constexpr s32 kStaticSpriteCount = 0x71BC;          // word
    static constexpr s32 kStaticSpriteReservation = 0x71C0;    // word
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
