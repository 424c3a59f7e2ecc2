#pragma once

#include "game/program/base/board_address.h"

namespace board {

// The board's memory as the game program and the emulated hardware see it. Words and longs are
// in host (little-endian) order at the offsets the layout gives.
constexpr u32 kBoardMemorySize = 0x64000; // 409,600 bytes

struct BoardMemory {
    alignas(64) u8 bytes[kBoardMemorySize];
};
static_assert(sizeof(BoardMemory) == 409600);

// One block for the whole run; the board driver clears it at board reset.
extern BoardMemory gBoardMemory;

void clearBoardMemory();

constexpr BoardAddress boardAddress(u32 offset) {
    return kBoardMemoryBase + offset;
}

// Regions (offsets into BoardMemory).
constexpr u32 kWorkRamOffset = 0x00000;
constexpr u32 kWorkRamSize = 0x10000;
constexpr u32 kObjectListBank0Offset = 0x10000;
constexpr u32 kObjectListBank1Offset = 0x12000;
constexpr u32 kObjectListBankSize = 0x2000;
constexpr u32 kTileLayer1Offset = 0x20000; // 8x8 tiles
constexpr u32 kTileLayer2Offset = 0x24000; // 16x16 tiles
constexpr u32 kTileLayer3Offset = 0x28000; // 32x32 tiles
constexpr u32 kTileLayerSize = 0x4000;
constexpr u32 kPaletteRamOffset = 0x2C000; // 16 colours a palette, brightness in each word's top nibble
constexpr u32 kPaletteRamSize = 0x2000;
constexpr u32 kRowScrollOffset = 0x2E000;
constexpr u32 kRowScrollSize = 0x2000;
constexpr u32 kExtraVideoRamOffset = 0x30000; // where the game program may move layers and tables
constexpr u32 kExtraVideoRamSize = 0x20000;
constexpr u32 kFillBlockOffset = 0x60000; // the boot routine fills its words with 0xFFFF
constexpr u32 kFillBlockEnd = 0x61FFA;    // one past the last word

// Hardware registers as the game program sees them. Long registers hold board addresses.
constexpr u32 kHardwareRegistersOffset = 0x62100;
constexpr u32 kRegVideoLayerTableBase = 0x62100; // long
constexpr u32 kRegLayer1Base = 0x62104;          // long
constexpr u32 kRegLayer2Base = 0x62108;          // long
constexpr u32 kRegLayer3Base = 0x6210C;          // long
constexpr u32 kRegRowScrollBase = 0x62110;       // long
constexpr u32 kRegPaletteBase = 0x62114;         // long
constexpr u32 kRegLayer1ScrollX = 0x62118;
constexpr u32 kRegLayer1ScrollY = 0x6211A;
constexpr u32 kRegLayer2ScrollX = 0x6211C;
constexpr u32 kRegLayer2ScrollY = 0x6211E;
constexpr u32 kRegLayer3ScrollX = 0x62120;
constexpr u32 kRegLayer3ScrollY = 0x62122;
constexpr u32 kRegRowScrollStart = 0x6212C;
constexpr u32 kRegVideoControl = 0x6212E; // layer enables
constexpr u32 kRegLayerControl = 0x62140; // 10 words: layer order, priority masks, raster split
constexpr u32 kRegLayerControlCount = 10;
constexpr u32 kRegObjectListBase = 0x62180;    // long
constexpr u32 kRegObjectListControl = 0x62184; // 5 words
constexpr u32 kRegObjectListControlCount = 5;
constexpr u32 kRegInputPlayer1 = 0x62190; // input bytes are active low
constexpr u32 kRegInputPlayer2 = 0x62191;
constexpr u32 kRegInputExtra = 0x62192; // buttons 4-6
constexpr u32 kRegInputRaw = 0x62193;
constexpr u32 kRegInputSystem2 = 0x62194;
constexpr u32 kRegInputSystem = 0x62195; // start buttons
constexpr u32 kRegInputWord = 0x62196;
constexpr u32 kRegControlWord0 = 0x62198;
constexpr u32 kRegControlWord1 = 0x6219A;
constexpr u32 kRegOutputLatch0 = 0x6219C; // three byte latches
constexpr u32 kOutputLatchCount = 3;
constexpr u32 kRegDisplayBank = 0x621A0; // word; bit 0 chooses the object-list bank shown
constexpr u32 kHardwareRegistersEnd = 0x621A2;

static_assert(kWorkRamOffset + kWorkRamSize <= kObjectListBank0Offset);
static_assert(kObjectListBank0Offset + kObjectListBankSize == kObjectListBank1Offset);
static_assert(kObjectListBank1Offset + kObjectListBankSize <= kTileLayer1Offset);
static_assert(kTileLayer1Offset + kTileLayerSize == kTileLayer2Offset);
static_assert(kTileLayer2Offset + kTileLayerSize == kTileLayer3Offset);
static_assert(kTileLayer3Offset + kTileLayerSize == kPaletteRamOffset);
static_assert(kPaletteRamOffset + kPaletteRamSize == kRowScrollOffset);
static_assert(kRowScrollOffset + kRowScrollSize == kExtraVideoRamOffset);
static_assert(kExtraVideoRamOffset + kExtraVideoRamSize <= kFillBlockOffset);
static_assert(kFillBlockEnd <= kHardwareRegistersOffset);
static_assert(kRegLayerControl + 2 * kRegLayerControlCount == 0x62154);
static_assert(kRegObjectListControl + 2 * kRegObjectListControlCount == 0x6218E);
static_assert(kRegOutputLatch0 + kOutputLatchCount <= kRegDisplayBank);
static_assert(kHardwareRegistersEnd <= kBoardMemorySize);

// A5 holds this address while the game program runs; the globals are addressed relative to it.
constexpr u32 kA5Offset = 0x8000;
constexpr BoardAddress kA5Address = kBoardMemoryBase + kA5Offset;

// The address of a WorkRamGlobals location, for host code that does not go through A5.
constexpr BoardAddress workRamGlobal(s32 a5Offset) {
    return kA5Address + static_cast<u32>(a5Offset);
}

} // namespace board
