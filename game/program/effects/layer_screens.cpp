/*
 * Draws three stage layers into tile RAM and keeps layer 1 filled as its position changes. An init
 * routine takes the start position from D0 and D1, resets the current object's scroll fields, then
 * copies the stage's screen list to work RAM and draws from it. The position must come first,
 * because layer-1 streaming reads it. The drawing routines pass cursors in the emulated registers:
 * A4 walks the list, A1 the tile map and A2 the cells of a block. With screen set 2, later moves
 * stream 32-pixel blocks at the edges. Two separate helpers load character palettes and step the
 * round state.
 */
#include "game/program/base/board_memory.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/stage_local.h"
#include "game/program/services/palette_copies.h"

#include <algorithm>

namespace board {

using namespace stage;

namespace {

constexpr u16 kLayer2TileBase = 0x6C00;
constexpr u16 kLayer3TileBase = 0x0B00;
// Bytes in a work-RAM screen list, one screen number per byte. copyList moves longs, so this has
// to stay a multiple of 4.
constexpr u32 kListSize = 128;

// stageLayerLimits by stage: the words +0x40, +0x42, +0x44, +0x46 (largest and smallest y, smallest
// and largest x). Layer 2 follows the players inside them; layers 1 and 3 never test theirs.
constexpr u16 kLayer2Limits[4] = {16, 0, 256, 640};
constexpr u16 kNoLimits[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
constexpr const u16* kStageLayerLimits1[kStageCount] = {
    kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits,
    kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits,
    kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits,
    kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits, kNoLimits,
};
constexpr const u16* kStageLayerLimits2[kStageCount] = {
    kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits,
    kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits,
    kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits,
    kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits,
    kLayer2Limits, kLayer2Limits, kLayer2Limits, kLayer2Limits,
};
constexpr const u16* const* kStageLayerLimits3 = kStageLayerLimits1;

// streamEdgeOffsets by streaming direction / 4: where the new row or column lies from layerX and
// layerY (up, down, left, right).
struct EdgeOffset {
    // Signed pixels. A column starts at dy 288 and runs down 12 blocks to -64; a row starts at dx
    // -64 and runs 16 blocks right to 416.
    s16 dx, dy;
};
constexpr EdgeOffset kStreamEdgeOffsets[4] = {{-64, 288}, {-64, -64}, {-64, 288}, {416, 288}};

// A bad stage number reports the failure and leaves the object's four limits as they were.
void loadLimits(const u16* const* table) {
    if (!stageNumberValid()) {
        failProgramInvariant("stageNumber past stageLayerLimits", stageNumber());
        return;
    }
    const u16* limits = table[stageIndex()];
    setSelf16(F::kLimitMaxY, limits[0]);
    setSelf16(F::kLimitMinY, limits[1]);
    setSelf16(F::kLimitMinX, limits[2]);
    setSelf16(F::kLimitMaxX, limits[3]);
}

// The stage's screen row of `layer` (0..2): its screen-set byte and its list in the data.
BoardAddress stageScreenRow(u32 layer) {
    // A stage takes 12 bytes, 4 per layer: the screen-set byte at +0 and the list's offset word at
    // +2. The remainder keeps a bad stage number inside the table.
    return stageData(StageData::kStageScreens + 12 * (stageIndex() % kStageCount) + 4 * layer);
}
BoardAddress stageScreenList(u32 layer) {
    return stageData(read16(stageScreenRow(layer) + 2));
}

void copyList(BoardAddress from, s32 to) {
    for (u32 i = 0; i < kListSize; i += 4)
        setLongAt(to + static_cast<s32>(i), read32(from + i));
}

// A block is 16 cells of 4 bytes, hence 64 bytes; the mask limits block numbers to 0..255.
BoardAddress blockData(u32 block) {
    return stageData(StageData::kBlocks + 64 * (block & 0xFF));
}
// A block screen is 64 block numbers of 2 bytes, stored column by column: 16 bytes hold one column
// of 8.
BoardAddress blockScreen(u32 screen) {
    return stageData(StageData::kBlockScreens + 128 * (screen & 0xFF));
}

// What differs between the layers when they start. The window X is the masked x less
// windowXOffset, while the window Y is windowYBase less the masked y, so it falls as y rises.
struct LayerStart {
    const LayerShape& shape;
    u16 parityBit;
    s32 windowX;
    s16 windowXOffset;
    s16 windowYBase;
    const u16* const* limits;
};
constexpr LayerStart kStart1{kLayer1, 0x20, WorkRamGlobals::kScrollValues, 64, 256, kStageLayerLimits1};
constexpr LayerStart kStart2{kLayer2, 0x10, WorkRamGlobals::kScrollValues + 4, 256, 768, kStageLayerLimits2};
constexpr LayerStart kStart3{kLayer3, 0x20, WorkRamGlobals::kScrollValues + 8, 64, 1792, kStageLayerLimits3};

void startLayer(const LayerStart& start, bool clearOffsets) {
    // The fraction words of the start and current positions go too.
    for (u32 field : {F::kRegisterOffsetX, F::kRegisterOffsetY, F::kScrollX, F::kScrollY, F::kLayerBaseXLong,
                      F::kLayerBaseYLong, F::kLayerXLong, F::kLayerYLong})
        setSelf16(field, 0);
    // Layer 1 starts with false here, so an offset already in its object survives and is added to
    // the start position below.
    if (clearOffsets) {
        setSelf32(F::kOffsetX, 0);
        setSelf32(F::kOffsetY, 0);
    }
    const u16 x0 = lowWord(gCpu.D0);
    const u16 y0 = lowWord(gCpu.D1);
    const u16 mask = start.shape.mask;
    setSelf16(F::kLayerBaseX, x0);
    const u16 x = static_cast<u16>(x0 + self16(F::kLayerOffsetX));
    setSelf16(F::kLayerX, x);
    setSelf16(F::kShownX, x);
    setWordAt(start.shape.registerX, x & mask);
    setWordAt(start.windowX, (x & mask) - start.windowXOffset);
    // The parity byte holds the opposite of the position's current block bit, so a later match
    // means a block boundary was crossed. With x0 = 0x100 and bit 0x20 it becomes 0x20; reaching
    // 0x120 matches it.
    setSelf8(F::kColumnParity, ~x0 & start.parityBit);
    setSelf16(F::kLayerBaseY, y0);
    const u16 y = static_cast<u16>(y0 + self16(F::kLayerOffsetY));
    setSelf16(F::kLayerY, y);
    setSelf16(F::kShownY, y);
    setWordAt(start.shape.registerX + 2, y & mask);
    setWordAt(start.windowX + 2, start.windowYBase - (y & mask));
    setSelf8(F::kRowParity, ~y0 & start.parityBit);
    loadLimits(start.limits);
}

// Layer-1 streaming: the screen-list index of the block at (p, q) by the screen set (into D0).
u16 gP, gQ;
// Two screens wide and two high, 256 pixels each: bit 8 of gP gives index bit 0 and bit 8 of gQ
// gives bit 1.
void screenIndexSet0() {
    gCpu.D0 = ((gP >> 8) & 1) + ((gQ >> 7) & 2);
}
// Four screens wide and two high: bits 8 and 9 of gP give 0..3, and bit 8 of gQ adds 4. For gP =
// 0x300 and gQ = 0x100 the index is 7.
void screenIndexSet2() {
    gCpu.D0 = ((gP >> 8) & 3) + ((gQ >> 6) & 4);
}
constexpr Routine kScreenIndexRows[] = {&screenIndexSet0, &screenIndexSet2};
// Indexed by the screen-set byte itself, which goes up in twos: 0 picks the first row and 2 the
// second.
constexpr RoutineTable kScreenIndexTable{kScreenIndexRows, "layer-1 screen index by screen set"};

// The map is 0x4000 bytes and the mask wraps any offset into it.
BoardAddress layer1Address(u16 offset) {
    return boardAddress(kTileLayer1Offset + (offset & 0x3FFF));
}
u8 listedScreen(u32 index) {
    return byteAt(WorkRamGlobals::kLayer1ScreenList + static_cast<s32>(index & 0x7F));
}

// Writes `count` blocks from the block numbers at `numbers`, A3 advancing `step`.
void writeBlocks(BoardAddress& numbers, u32 count, u32 numberStep, u16& offset, u16 step) {
    // Both `numbers` and `offset` are references and end one step past the last block, which the
    // caller relies on when it works out the next screen's start.
    for (u32 n = 0; n < count; ++n) {
        gCpu.A2 = blockData(read16(numbers));
        gCpu.A3 = layer1Address(offset);
        writeBlock();
        numbers += numberStep;
        offset = static_cast<u16>(offset + step);
    }
}

// Streams the column (`column`) or row of blocks at the edge (dx, dy) from layerX, layerY.
void streamBlocks(EdgeOffset edge, bool column) {
    gP = static_cast<u16>(self16(F::kLayerX) + edge.dx);
    gQ = static_cast<u16>(~(self16(F::kLayerY) + edge.dy));
    const u16 p = gP, q = gQ;
    // A block column is 0x200 bytes and a block row 0x10, with the lower 256 pixels in the half at
    // 0x2000. At layerY 0 and dy 288, q is 0xFEDF, which is row 6 of the upper half, so 0x60 is
    // added to the column's offset.
    u16 offset = static_cast<u16>(((p & 0x1E0) << 4) + ((q & 0x100) << 5) + ((q >> 1) & 0x70));
    // The index routine returns in D0, so the caller's D0 is put aside and restored.
    const u32 keepD0 = gCpu.D0;
    gCpu.D0 = 0;
    kScreenIndexTable.jump(self8(F::kLayerMapSet));
    u16 index = lowWord(gCpu.D0);
    gCpu.D0 = keepD0;
    setSelf16(F::kStreamIndexX, index);
    setSelf16(F::kStreamIndexY, index);
    const u16 rowOffset = (q >> 4) & 0x0E;
    const u16 columnOffset = (p >> 1) & 0x70;
    setSelf16(F::kStreamRow, rowOffset);
    setSelf16(F::kStreamColumn, columnOffset);
    BoardAddress numbers = blockScreen(listedScreen(index)) + columnOffset + rowOffset;
    const u32 total = column ? 12 : 16;
    // The first run stops at the end of the screen it starts in. A column starting at row 6 writes
    // 2 blocks, then 8 from the next screen, then 2, making 12.
    u32 written = std::min<u32>(column ? ((~q >> 5) & 7) + 1 : ((~p >> 5) & 7) + 1, total);
    if (column)
        writeBlocks(numbers, written, 2, offset, 0x10);
    else
        writeBlocks(numbers, written, 0x10, offset, 0x200);
    while (written < total) {
        const u32 count = std::min<u32>(8, total - written);
        if (column) {
            // The two words at kStreamDown are a step and a mask that move the index to the screen
            // below and wrap it.
            index = (self16(F::kStreamIndexY) + self16(F::kStreamDown)) & self16(F::kStreamDown + 2);
            setSelf16(F::kStreamIndexY, index);
            // Stepping back 16 returns to the last block written; its column is kept, its row
            // cleared and the 0x2000 half flipped. After rows 6 and 7 of column 0 the offset is
            // 0x80, which becomes 0x2000.
            offset = static_cast<u16>(((offset - 16) & 0xDF80) | ((offset + 0x1FF0) & 0x2000));
            numbers = blockScreen(listedScreen(index)) + columnOffset;
            writeBlocks(numbers, count, 2, offset, 0x10);
        } else {
            const u16 was = self16(F::kStreamIndexX);
            // The first word at kStreamRight masks the stepped index and the second keeps the bits
            // that must not change, so the index wraps across without changing its row of screens.
            index =
                static_cast<u16>(((was + 1) & self16(F::kStreamRight)) + (was & self16(F::kStreamRight + 2)));
            setSelf16(F::kStreamIndexX, index);
            // Past the last column the offset has run into the other half. Taking the half from
            // one step back wraps it to column 0: 0x2000 becomes 0.
            offset = static_cast<u16>(((offset - 0x200) & 0xE000) | (offset & 0x1FFF));
            numbers = blockScreen(listedScreen(index)) + rowOffset;
            writeBlocks(numbers, count, 0x10, offset, 0x200);
        }
        written += count;
    }
}

// Layer-1 streaming needs a known screen set: a bad byte streams nothing.
bool streamed() {
    return self8(F::kLayerMapSet) != 0;
}

} // namespace

// Copies the 4 by 4 cells at A2 to the map at A3, column by column; 0x80 bytes is one map column
// of 32 cells. A2 ends on the next block and A3 is unchanged.
void writeBlock() {
    for (u32 column = 0; column < 4; ++column)
        for (u32 cell = 0; cell < 4; ++cell) {
            const BoardAddress from = gCpu.A2 + 16 * column + 4 * cell;
            const BoardAddress to = gCpu.A3 + 0x80 * column + 4 * cell;
            // The two words of a cell are stored in the opposite order in the map.
            write16(to, read16(from + 2));
            write16(to + 2, read16(from));
        }
    gCpu.A2 += 64;
}

// Draws the 8 by 8 blocks of the screen numbered in D0 at A1. A1 moves on by 0x1000, so successive
// calls fill neighbouring screens, and A3 is restored for the caller.
void writeBlockScreen() {
    const BoardAddress screen = blockScreen(lowByte(gCpu.D0));
    const u32 keepA3 = gCpu.A3;
    for (u32 column = 0; column < 8; ++column) {
        gCpu.A3 = gCpu.A1;
        for (u32 row = 0; row < 8; ++row) {
            gCpu.A2 = blockData(read16(screen + 16 * column + 2 * row));
            writeBlock();
            gCpu.A3 += 0x10;
        }
        gCpu.A1 += 0x200;
    }
    gCpu.A3 = keepA3;
}

// D7 holds one less than the number of screens: buildLayer1Screen passes 3 to draw four.
void writeBlockScreenList() {
    do {
        setLowByte(gCpu.D0, read8(gCpu.A4));
        gCpu.A4 += 1;
        writeBlockScreen();
    } while (countDown(gCpu.D7));
    setSelf8(F::kLayerDrawn, 0xFF);
}

// A square is 768 bytes: 256 tile words, then 256 attribute bytes from +512. It fills 0x400 bytes
// at A1, and A1 moves past them.
void writeTileScreenText() {
    const BoardAddress square = stageData(StageData::kLayer2Squares + 768 * lowByte(gCpu.D0));
    for (u32 cell = 0; cell < 256; ++cell) {
        write16(gCpu.A1 + 4 * cell, read16(square + 2 * cell) + kLayer2TileBase);
        write16(gCpu.A1 + 4 * cell + 2, read8(square + 512 + cell));
    }
    gCpu.A1 += 0x400;
}

void writeTileScreenTextList() {
    do {
        setLowByte(gCpu.D0, read8(gCpu.A4));
        gCpu.A4 += 1;
        writeTileScreenText();
    } while (countDown(gCpu.D7));
    setSelf8(F::kLayerDrawn, 0xFF);
}

// The same layout as layer 2 with 64 cells: 128 bytes of tile words, then 64 attribute bytes.
void writeTileScreenSmall() {
    const BoardAddress square = stageData(StageData::kLayer3Squares + 192 * lowByte(gCpu.D0));
    for (u32 cell = 0; cell < 64; ++cell) {
        write16(gCpu.A1 + 4 * cell, read16(square + 2 * cell) + kLayer3TileBase);
        write16(gCpu.A1 + 4 * cell + 2, read8(square + 128 + cell));
    }
    gCpu.A1 += 0x100;
}

void writeTileScreenSmallList() {
    copyList(gCpu.A0, WorkRamGlobals::kLayer3ScreenList);
    // The copy takes 128 entries, but 64 squares of 0x100 bytes already fill 0x4000 bytes, so the
    // drawing uses the first 64.
    for (u32 n = 0; n < 64; ++n) {
        setLowByte(gCpu.D0, byteAt(WorkRamGlobals::kLayer3ScreenList + static_cast<s32>(n)));
        writeTileScreenSmall();
    }
    setSelf8(F::kLayerDrawn, 0xFF);
}

void loadLayerLimits1() {
    loadLimits(kStageLayerLimits1);
}
void loadLayerLimits2() {
    loadLimits(kStageLayerLimits2);
}
void loadLayerLimits3() {
    loadLimits(kStageLayerLimits3);
}

void buildLayer1Screen() {
    const BoardAddress row = stageScreenRow(0);
    const u8 set = read8(row);
    setSelf8(F::kLayerMapSet, set);
    copyList(stageScreenList(0), WorkRamGlobals::kLayer1ScreenList);
    // Any other set would index past the two streaming rows. Storing 0 makes streamed() false, and
    // the layer is marked drawn although no tiles were written.
    if (set != 0 && set != 2) {
        failProgramInvariant("layer-1 screen set past the streaming words", set);
        setSelf8(F::kLayerMapSet, 0);
        setSelf8(F::kLayerDrawn, 0xFF);
        return;
    }
    // Four words per set, 8 bytes. The sets are 0 and 2, so 4 * set gives byte offsets 0 and 8.
    const BoardAddress words = stageData(StageData::kStreamWords + 4 * set);
    setSelf32(F::kStreamDown, read32(words));
    setSelf32(F::kStreamRight, read32(words + 4));
    // Set 0 has four screens, which fit the map whole, so it is drawn once and never streamed.
    if (set == 0) {
        gCpu.A4 = wramAddress(WorkRamGlobals::kLayer1ScreenList);
        gCpu.D7 = 3;
        gCpu.A1 = boardAddress(kTileLayer1Offset);
        writeBlockScreenList();
        return;
    }
    // Sixteen columns, from -64 to 416 in steps of 32, cover the map's full 512-pixel width around
    // the current position.
    for (s16 dx = -64; dx <= 416; dx = static_cast<s16>(dx + 32))
        streamBlocks({dx, 288}, true);
    setSelf8(F::kLayerDrawn, 0xFF);
}

void buildMainLayerScreen() {
    setSelf8(F::kLayerMapSet, read8(stageScreenRow(1)));
    copyList(stageScreenList(1), WorkRamGlobals::kLayer2ScreenList);
    gCpu.A4 = wramAddress(WorkRamGlobals::kLayer2ScreenList);
    gCpu.D7 = 15;
    gCpu.A1 = boardAddress(kTileLayer2Offset);
    writeTileScreenTextList();
}

// Redraws 16 squares starting at list entry D0. The list must already be in work RAM, and A1 must
// hold the destination, since it is not set here.
void buildMainLayerScreenAt() {
    setSelf8(F::kLayerDrawn, 0);
    gCpu.A4 = wramAddress(WorkRamGlobals::kLayer2ScreenList + static_cast<s32>(lowByte(gCpu.D0) & 0x7F));
    gCpu.D7 = 15;
    writeTileScreenTextList();
}

void buildLayer3Screen() {
    setSelf8(F::kLayerMapSet, read8(stageScreenRow(2)));
    gCpu.A0 = stageScreenList(2);
    gCpu.A1 = boardAddress(kTileLayer3Offset);
    writeTileScreenSmallList();
}

void initLayer1() {
    startLayer(kStart1, false);
    setSelf8(F::kRowDirection, 0);
    setSelf8(F::kColumnDirection, 12);
    buildLayer1Screen();
}

void initMainLayer() {
    startLayer(kStart2, true);
    buildMainLayerScreen();
}

void initLayer3() {
    startLayer(kStart3, true);
    buildLayer3Screen();
}

// A change of bit 0x20 streams one column on the side the layer moves towards. One call adds at
// most one column, so x should move no more than 32 pixels between calls. An unchanged x counts as
// moving right.
void setLayer1X() {
    const u16 x = static_cast<u16>(lowWord(gCpu.D0) + self16(F::kLayerOffsetX));
    setSelf8(F::kColumnDirection, static_cast<s16>(x) < selfWord(F::kLayerPrevX) ? 8 : 12);
    setSelf16(F::kLayerX, x);
    if (!streamed() || (x & 0x20) != self8(F::kColumnParity))
        return;
    setSelf8(F::kColumnParity, self8(F::kColumnParity) ^ 0x20);
    streamBlocks(kStreamEdgeOffsets[self8(F::kColumnDirection) / 4], true);
}

// The vertical counterpart: a falling y streams the row at -64, any other the row at 288.
void setLayer1Y() {
    const u16 y = static_cast<u16>(lowWord(gCpu.D0) + self16(F::kLayerOffsetY));
    setSelf8(F::kRowDirection, static_cast<s16>(y) < selfWord(F::kLayerPrevY) ? 4 : 0);
    setSelf16(F::kLayerY, y);
    if (!streamed() || (y & 0x20) != self8(F::kRowParity))
        return;
    setSelf8(F::kRowParity, self8(F::kRowParity) ^ 0x20);
    streamBlocks(kStreamEdgeOffsets[self8(F::kRowDirection) / 4], false);
}

void loadCharacterPalettes() {
    const BoardAddress table = characterPaletteTable();
    const u32 character = lowByte(gCpu.D0) & 31;
    // D1 may be -1, which selects sets 0 and 1. With D1 = 0 and D2 odd the set is 3, 384 bytes
    // into the character's palettes.
    const s32 set = 2 * (signExtendByte(gCpu.D1) + 1) + static_cast<s32>(gCpu.D2 & 1);
    gCpu.A0 = table + read16(table + 2 * character) + static_cast<u32>(128 * set);
    gCpu.A1 = boardAddress(kPaletteRamOffset) + 128 * (gCpu.D3 & 0x1F);
    gCpu.D7 = 3;
    copyPalettesKeepBrightness();
}

void advanceFlowStep() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    // The lower states restart from 0 so that the new round step begins at its first stage.
    setLongAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
}

} // namespace board
