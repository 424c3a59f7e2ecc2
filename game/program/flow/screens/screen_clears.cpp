/*
 * Fills tile layers and the row-scroll table by writing longs downward from the end of a region,
 * and blanks the sprites by flipping between two empty object lists. The fill's inputs travel in
 * the shared gCpu registers, so a caller must expect A0, D0 to D4 and the region's contents to
 * change. clearVideoMemory clears first and then sleeps through the flips, so it has to run inside
 * a task.
 */
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

void fillBelow(u32& end) {
    do {
        for (u32 i = 0; i < 16; ++i) {
            end -= 4;
            write32(end, gCpu.D0);
        }
    } while (countDown(gCpu.D4));
}

// The size must be a non-zero multiple of 64, since a pass writes 16 longs: a size of 0x4000 gives
// a count of 255, which is 256 passes.
void clearRegion(u32 offset, u32 size, u32 fill) {
    gCpu.A0 = boardAddress(offset + size);
    setLowWord(gCpu.D4, size / 64 - 1);
    gCpu.D0 = fill;
    fillLongsBackward();
}

constexpr u32 kLayerABlank = 0x00000020;
constexpr u32 kLayerBBlank = 0x00006C20;
constexpr u32 kLayerCBlank = 0x00000B00;
constexpr u32 kAlternateLayerAOffset = 0x30000;
constexpr u32 kAlternateLayerBOffset = 0x34000;
constexpr u32 kAlternateLayerCOffset = 0x38000;

// The end-of-list entry: an entry whose four words are 0x8000.
constexpr u32 kObjectListEnd = 0x80008000;

} // namespace

void fillLongsBackward() {
    gCpu.D1 = gCpu.D2 = gCpu.D3 = gCpu.D0;
    fillBelow(gCpu.A0);
}

void fillLongsBackwardA1() {
    fillBelow(gCpu.A1);
}

void clearLayerA() {
    clearRegion(kTileLayer1Offset, kTileLayerSize, kLayerABlank);
}
void clearLayerB() {
    clearRegion(kTileLayer2Offset, kTileLayerSize, kLayerBBlank);
}
void clearLayerC() {
    clearRegion(kTileLayer3Offset, kTileLayerSize, kLayerCBlank);
}
void clearAlternateLayerA() {
    clearRegion(kAlternateLayerAOffset, kTileLayerSize, kLayerABlank);
}
void clearAlternateLayerB() {
    clearRegion(kAlternateLayerBOffset, kTileLayerSize, kLayerBBlank);
}
void clearAlternateLayerC() {
    clearRegion(kAlternateLayerCOffset, kTileLayerSize, kLayerCBlank);
}
void clearRowScrollTable() {
    clearRegion(kRowScrollOffset, kRowScrollSize, 0x00C000C0);
}

void flipAndWaitTwoFrames() {
    for (u32 pass = 0; pass < 2; ++pass) {
        // The bank that is not being shown.
        gCpu.A0 = boardAddress(read8(boardAddress(kRegDisplayBank)) == 0 ? kObjectListBank0Offset
                                                                         : kObjectListBank1Offset);
        write32(gCpu.A0, kObjectListEnd);
        write32(gCpu.A0 + 4, kObjectListEnd);
        gCpu.A0 += 8;
        // A swap is requested only when none is pending, so the bank is not toggled twice for one
        // frame. If the second pass still finds one pending, it returns without another sleep.
        if (read8(wramAddress(WorkRamGlobals::kBankSwapPending)) == 0) {
            write8(wramAddress(WorkRamGlobals::kDisplayBank),
                   read8(wramAddress(WorkRamGlobals::kDisplayBank)) ^ 1);
            write8(wramAddress(WorkRamGlobals::kBankSwapPending), 0xFF);
        } else if (pass == 1) {
            return;
        }
        gCpu.D0 = 1;
        sleepTask();
    }
}

void clearVideoMemory() {
    clearLayerA();
    clearLayerB();
    clearLayerC();
    clearRowScrollTable();
    flipAndWaitTwoFrames();
}

} // namespace board
