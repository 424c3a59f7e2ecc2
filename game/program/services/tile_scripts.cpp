/*
 * Copies column-ordered tile scripts into the tile maps of three layers, and runs object
 * animations whose frames are such scripts. Each entry point passes its layer's constants down a
 * shared chain: number to offset, offset to frame, animation start, placement, writing. Everything
 * travels in the CPU registers, so the order matters: placement needs the frame in A0 and then
 * replaces it with the script's address, which writing moves on.
 */
#include "game/program/services/tile_scripts.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/services/animation_steps.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

// A map is a stack of blocks, each 64 columns wide and covering 256 units of y, stored column by
// column at four bytes a cell. In layer 1 a column is 32 cells or 128 bytes, and 64 columns make
// the 0x2000 bytes to the next block.
struct TileLayerShape {
    u16 codeBase;
    u16 blankCode;
    u32 columnBytes;    // one column of one block
    u32 nextBlockBelow; // from a block to the one below it
    u32 rowMask;        // the column step wraps within these bits, keeping the block row
    s32 pendingBase;    // A5 offset of the layer's pending map base
    u32 (*mapOffset)(u16 x, u16 negatedY);
    bool bitwiseNegate; // layer 1 negates y bitwise, the others arithmetically
};

constexpr TileLayerShape kLayer1{0x0000,           0x0020, 128, 0x2000, 0x1FFC, WorkRamGlobals::kVideoBases,
                                 &layer1MapOffset, true};
constexpr TileLayerShape kLayer2{0x6C00,           0x6C20, 64, 0x1000, 0xFFC, WorkRamGlobals::kVideoBases + 4,
                                 &layer2MapOffset, false};
constexpr TileLayerShape kLayer3{0x0B00,           0x0B00, 32, 0x800, 0x7FC, WorkRamGlobals::kVideoBases + 8,
                                 &layer3MapOffset, false};

void writeScript(const TileLayerShape& layer) {
    const bool visible = lowByte(gCpu.D2) != 0;
    setLowWord(gCpu.D6, read16(gCpu.A0 + 2));
    const u16 cellsMinusOne = read16(gCpu.A0 + 4);
    gCpu.A0 += 6;
    do {
        const BoardAddress columnStart = gCpu.A2;
        setLowWord(gCpu.D5, cellsMinusOne);
        do {
            const u16 attribute = read16(gCpu.A0);
            const u16 code = read16(gCpu.A0 + 2);
            gCpu.A0 += 4;
            // Hiding replaces the code alone; the attribute is still written and the script is
            // read at the same pace.
            write16(gCpu.A2, visible ? static_cast<u16>(layer.codeBase + code) : layer.blankCode);
            write16(gCpu.A2 + 2, attribute);
            gCpu.A2 += 4;
            // A2 is now just past the column's last cell, which would be the top of the next
            // column. In layer 1, adding 0x2000 - 128 moves it to the top of the same column one
            // block below.
            if ((gCpu.A2 & (layer.columnBytes - 1)) == 0) {
                gCpu.A2 += layer.nextBlockBelow - layer.columnBytes;
            }
        } while (countDown(gCpu.D5));
        // Steps from the saved start, since A2 may have crossed into another block. In layer 1,
        // low bits 0x1F84 plus 0x80 wrap to 0x0004: the same row in the block's first column.
        gCpu.A2 = (columnStart & ~layer.rowMask) | ((columnStart + layer.columnBytes) & layer.rowMask);
    } while (countDown(gCpu.D6));
}

void placeScript(const TileLayerShape& layer) {
    const u16 x = read16(gCpu.A6 + ObjectHeader::kX);
    const u16 y = read16(gCpu.A6 + ObjectHeader::kY);
    // Map rows run against the object's y, so a larger y lands on an earlier row until the offset
    // wraps.
    const u16 negatedY = layer.bitwiseNegate ? static_cast<u16>(~y) : static_cast<u16>(0u - y);
    gCpu.A2 = read32(wramAddress(layer.pendingBase)) + layer.mapOffset(x, negatedY);
    setLowByte(gCpu.D2, read8(gCpu.A6 + ObjectHeader::kOnScreen));
    gCpu.A0 = read32(gCpu.A0 + AnimationFrame::kData);
    writeScript(layer);
}

void startAt(const TileLayerShape& layer) {
    startAnimation();
    placeScript(layer);
}

void startByOffset(const TileLayerShape& layer) {
    services::selectFromOffsetTable();
    startAt(layer);
}

void startByIndex(const TileLayerShape& layer) {
    services::animationNumberToOffset();
    startByOffset(layer);
}

void step(const TileLayerShape& layer) {
    // Cells are rewritten only on a frame change, so a move or a visibility change in between does
    // not reach the map from here.
    if (services::advanceAnimation(AnimationFrame::kSize)) {
        placeScript(layer);
    }
}

} // namespace

u32 layer1MapOffset(u16 x, u16 y) {
    // Column, block and row parts, from 8-unit cells. For x = 16 and y = 0x108: 0x100 + 0x2000 + 4
    // = 0x2104, which is column 2, row 1 of the second block. The other layers do the same with
    // 16-unit and 32-unit cells.
    return ((x & 0x1F8u) << 4) + ((y & 0x100u) << 5) + ((y >> 1) & 0x7Cu);
}

u32 layer2MapOffset(u16 x, u16 y) {
    return ((x & 0x3F0u) << 2) + ((y & 0x300u) << 4) + ((y >> 2) & 0x3Cu);
}

u32 layer3MapOffset(u16 x, u16 y) {
    return (x & 0x7E0u) + ((y & 0x700u) << 3) + ((y >> 3) & 0x1Cu);
}

void writeLayer1Script() {
    writeScript(kLayer1);
}
void writeLayer2Script() {
    writeScript(kLayer2);
}
void writeLayer3Script() {
    writeScript(kLayer3);
}

void placeLayer1Script() {
    placeScript(kLayer1);
}
void placeLayer2Script() {
    placeScript(kLayer2);
}
void placeLayer3Script() {
    placeScript(kLayer3);
}

void startLayer1Animation() {
    startAt(kLayer1);
}
void startLayer2Animation() {
    startAt(kLayer2);
}
void startLayer3Animation() {
    startAt(kLayer3);
}

void startLayer1AnimationByOffset() {
    startByOffset(kLayer1);
}
void startLayer2AnimationByOffset() {
    startByOffset(kLayer2);
}
void startLayer3AnimationByOffset() {
    startByOffset(kLayer3);
}

void startLayer1AnimationByIndex() {
    startByIndex(kLayer1);
}
void startLayer2AnimationByIndex() {
    startByIndex(kLayer2);
}
void startLayer3AnimationByIndex() {
    startByIndex(kLayer3);
}

void stepLayer1Animation() {
    step(kLayer1);
}
void stepLayer2Animation() {
    step(kLayer2);
}
void stepLayer3Animation() {
    step(kLayer3);
}

} // namespace board
