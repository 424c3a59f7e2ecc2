/*
 * Puts player records, work-RAM blocks and object pools back to their starting state, in three
 * sequences of falling depth: completeObjectReset, fullObjectReset and shortObjectReset. Arguments
 * travel in gCpu registers, so the order of calls matters: clearFlowVariables leaves D1 at 0, and
 * resetStaticSpriteBuffer and resetBackdropController then take D1 as their fill value. Each
 * sequence closes with resetPoolsAndLists, which sets up the remaining pools and rewrites the
 * table of record references.
 */
#include "game/program/flow/play/object_resets.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/flow/screens/screen_clears.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

constexpr u32 kBlockLongs = 32; // 128-byte blocks

void wipeRecord(u32 record) {
    services::fillLongsForward(playerRecordAddress(record), kPlayerRecordSize / 4, 0);
}

// The family code bytes of player records 2 and 3.
void clearExtraRecordFamilies() {
    write8(playerRecordAddress(2) + ObjectHeader::kFamilyCode, 0);
    write8(playerRecordAddress(3) + ObjectHeader::kFamilyCode, 0);
}

void writePlayerReferenceTable() {
    for (u32 record = 0; record < kPlayerRecordCount; ++record) {
        write16(wramAddress(WorkRamGlobals::kPlayerReferenceTable + 2 * static_cast<s32>(record)),
                wordFromAddress(playerRecordAddress(record)));
    }
}

} // namespace

void resetBackdropController() {
    services::fillLongsForward(wramAddress(WorkRamGlobals::kBackdropController), kBlockLongs, gCpu.D1);
    // Written after the fill, which would otherwise wipe the family code again.
    write8(wramAddress(WorkRamGlobals::kBackdropController) + ObjectHeader::kFamilyCode, kFamilyBackdrop);
    for (const s32 flowByte : ObjectResetLists::kBackdropFlowBytes) {
        write8(wramAddress(flowByte), lowByte(gCpu.D1));
    }
}

void resetStaticSpriteBuffer() {
    // 64 longs are 256 bytes, room for 32 sprites of 8 bytes. The write reference below returns to
    // the buffer's start, so the next sprite added lands in the first slot.
    services::fillLongsForward(wramAddress(WorkRamGlobals::kStaticSprites), 64, gCpu.D1);
    write16(wramAddress(WorkRamGlobals::kStaticSpriteWrite),
            wordFromAddress(wramAddress(WorkRamGlobals::kStaticSprites)));
    write16(wramAddress(WorkRamGlobals::kStaticSpriteCount), 0);
    write16(wramAddress(WorkRamGlobals::kStaticSpriteReserved), 0);
}

void clearFlowVariables() {
    gCpu.D1 = 0;
    services::fillLongsForward(wramAddress(WorkRamGlobals::kStageNumber), kBlockLongs, 0);
}

void resetScrollFrameBlocks() {
    write8(wramAddress(WorkRamGlobals::kResetVideoBases), 0xFF);
    gCpu.D1 = 0;
    for (const s32 block : ObjectResetLists::kScrollFrameBlocks) {
        services::fillLongsForward(wramAddress(block), kBlockLongs, 0);
    }
}

void clearPlayerRecord() {
    // Apart from the fields named in this method, bytes +0x100-+0x17F keep their values.
    const u8 value = lowByte(gCpu.D0);
    static constexpr u32 kFlowBytes[] = {PlayerField::kOnScreen,        PlayerField::kAirborne,
                                         PlayerField::kHoldingOpponent, PlayerField::kComboCount,
                                         PlayerField::kByte5D,          PlayerField::kEventCode};
    for (const u32 offset : kFlowBytes) {
        write8(gCpu.A4 + offset, value);
    }
    write32(gCpu.A4 + ObjectHeader::kRoutine, gCpu.D0); // the state long
    write32(gCpu.A4 + ObjectHeader::kCompanion0, gCpu.D0);
    write32(gCpu.A4 + ObjectHeader::kCompanion1, gCpu.D0);
    gCpu.D1 = gCpu.D2 = gCpu.D3 = gCpu.D0;
    // A1 starts just past the record's end because the fills run downwards. D4 holds the passes
    // less one: 9 gives ten passes of 64 bytes, 0x280 in all, taking A1 from +0x400 to +0x180.
    gCpu.A1 = gCpu.A4 + kPlayerRecordSize;
    setLowWord(gCpu.D4, 9);
    fillLongsBackwardA1(); // +0x180-+0x3FF
    // Steps over the kept bytes to +0x100; two more passes then end at +0x80.
    gCpu.A1 -= 0x80;
    setLowWord(gCpu.D4, 1);
    fillLongsBackwardA1(); // +0x80-+0xFF
}

void clearPlayerRecords() {
    gCpu.D0 = 0;
    static constexpr u32 kOrder[kPlayerRecordCount] = {2, 3, 0, 1};
    for (const u32 record : kOrder) {
        gCpu.A4 = playerRecordAddress(record);
        clearPlayerRecord();
    }
}

void wipeExtraPlayerRecords() {
    wipeRecord(2);
    wipeRecord(3);
}

void wipePlayerRecords() {
    wipeRecord(0);
    wipeRecord(1);
    wipeRecord(2);
}

void resetPoolsAndLists() {
    setupAttachedPool();
    setupRoundFlowPool();
    setupLargeObjectPool();
    writePlayerReferenceTable();
    resetDisplayLists();
}

void completeObjectReset() {
    // Record 3 is not part of this wipe; clearPlayerRecords below reaches it.
    wipePlayerRecords();
    resetScrollFrameBlocks();
    clearFlowVariables();
    resetStaticSpriteBuffer();
    resetBackdropController();
    clearPlayerRecords();
    clearExtraRecordFamilies();
    setupProjectilePools();
    setupEffectPool();
    setupScenePool();
    resetPoolsAndLists();
}

// Keeps the flow variables, static sprite buffer and backdrop controller, which the complete reset
// clears.
void fullObjectReset() {
    resetScrollFrameBlocks();
    clearPlayerRecords();
    clearExtraRecordFamilies();
    setupProjectilePools();
    setupEffectPool();
    setupScenePool();
    resetPoolsAndLists();
}

void shortObjectReset() {
    clearPlayerRecords();
    setupProjectilePools();
    setupEffectPool();
    resetPoolsAndLists();
}

} // namespace board
