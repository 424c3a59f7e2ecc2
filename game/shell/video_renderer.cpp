// The board's video hardware. The plain path draws the tile layers into layer buffers, composites
// them line by line against a priority buffer, then draws the object list tile by tile; it stays as
// the reference for the scanline path (video_renderer_scanline.cpp). Every map, palette, row-scroll
// and object-list word is read through the bounds-checked address space.

#include "game/shell/video_renderer.h"

#include "game/program/base/address_space.h"
#include "game/program/base/routine.h"
#include "game/shell/board_driver.h"
#include "game/shell/video_renderer_local.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace board {

// Holds the whole board frame: layers write only from [kVisibleTop][kVisibleLeft] on, while
// objects may also land in the columns beside the visible area.
FrameBuffer gFrameBuffer;

namespace video {

VideoState gVideo;

// The offset wraps at the bank span, so a large tile code comes back into the same bank. Callers
// take null as missing graphics.
const u8* tileGraphics(u32 bank, u64 offset, u32 bytes) {
    return peekRead(bank + static_cast<u32>(offset % kGraphicsBankSpan), bytes);
}

// Logs once per bit, taken from bits 24 to 28 of the bank address, until resetVideoRenderer clears
// the bits; otherwise a missing bank would log on every frame.
void warnMissingGraphics(u32 bank, u64 offset) {
    const u32 bit = 1u << ((bank >> 24) & 31);
    if ((gVideo.warnedBanks & bit) != 0)
        return;
    gVideo.warnedBanks |= bit;
    // An address below the base wraps to a huge unsigned number; comparing it with
    // graphicsBankAddress also rejects addresses that are not exactly the start of a bank.
    const u32 number = (bank - kGraphicsBankBase) / kRegionSpan;
    if (number >= kGraphicsBankCount || bank != graphicsBankAddress(number)) {
        PORT_LOG_WARNING("video", "graphics at board address 0x%08X are not mapped; their tiles draw nothing",
                         bank);
    } else if (peekRead(bank, 1) == nullptr) {
        PORT_LOG_WARNING("video", "graphics bank %u is not loaded; its tiles draw nothing", number);
    } else {
        PORT_LOG_WARNING("video",
                         "graphics bank %u ends before its tile at offset 0x%06X; tiles past its end "
                         "draw nothing",
                         number, static_cast<u32>(offset % kGraphicsBankSpan));
    }
}

u32 rowScrollShift(const RasterLatchRecord& r, u32 line) {
    const u32 index = (r.rowScrollIndex + line) % 1024;
    return read16(r.rowScrollTable + 2 * index) % 512;
}

// Entries count against the tile budget even if they later draw nothing. The first entry that
// would exceed it ends the list, so smaller entries behind it are dropped too.
u32 countedObjectEntries() {
    u32 tiles = 0;
    u32 count = 0;
    while (count < kObjectEntryLimit) {
        const ObjectEntry e = objectEntry(count);
        if (e.isEnd() || tiles + e.width() * e.height() > kObjectTileBudget)
            break;
        tiles += e.width() * e.height();
        ++count;
    }
    return count;
}

LineWindow gLineWindow;

// `first` is clamped before the subtraction, which therefore cannot wrap. With 224 visible lines,
// (200, 100) becomes 24 lines from 200, and (300, 10) an empty window at 224.
void setVideoLineWindow(u32 first, u32 count) {
    first = std::min(first, kVisibleHeight);
    gLineWindow = {first, std::min(count, kVisibleHeight - first)};
}

bool tileRowInWindow(u32 layer, u32 row) {
    if (gLineWindow.whole())
        return true;
    const u32 split = std::min(gVideo.records[0].splitLine(), kVisibleHeight);
    const u32 size = kLayers[layer].tileSize;
    for (u32 r = 0; r < 2; ++r) {
        const u32 first = std::max(gLineWindow.first, r == 0 ? 0 : split);
        const u32 end = std::min(gLineWindow.end(), r == 0 ? split : kVisibleHeight);
        const u32 fineY = gVideo.records[r].fineY[layer];
        if (first < end && row >= (fineY + first) / size && row <= (fineY + end - 1) / size)
            return true;
    }
    return false;
}

} // namespace video

namespace {

using namespace video;

// A split line at or above this value means that the raster routine is not called in the frame.
constexpr u32 kRasterLimit = 262;
VideoPath gVideoPath = VideoPath::Scanline;

void countTile(RendererCounter counter) {
    countTiles(counter, 1);
}

// Each slot holds the board address of a register, so a value takes two steps to read. The copy
// keeps later register writes out of the part of the frame this record describes.
void latchVideoRegisters(RasterLatchRecord& r) {
    r.videoLayerTableBase = read32(slot(kSlotLongRegisters + 0));
    for (u32 i = 0; i < 3; ++i)
        r.layerBase[i] = read32(slot(kSlotLongRegisters + 1 + i));
    r.rowScrollBase = read32(slot(kSlotLongRegisters + 4));
    r.paletteBase = read32(slot(kSlotLongRegisters + 5));
    for (u32 i = 0; i < 6; ++i)
        r.scroll[i] = read16(slot(kSlotWordRegisters + i));
    r.rowScrollStart = read16(slot(kSlotWordRegisters + 6));
    r.videoControl = read16(slot(kSlotWordRegisters + 7));
    for (u32 i = 0; i < 10; ++i)
        r.layerControlWords[i] = read16(slot(kSlotLayerControlRegisters + i));
    r.objectListBase = read32(slot(kSlotObjectListBaseRegister));
    for (u32 i = 0; i < 5; ++i)
        r.objectListWords[i] = read16(slot(kSlotObjectListWordRegisters + i));
    r.displayBank = read8(slot(kSlotDisplayBankRegister));

    // The 64 and 16 move the scroll origin to the visible area's corner. Scroll x 5 on a layer
    // with 8-pixel tiles gives startX 69 (in a larger map) and fineX 5: the buffer starts with a
    // whole tile and compositing skips its first 5 pixels.
    for (u32 layer = 1; layer <= 3; ++layer) {
        const LayerGeometry& g = kLayers[layer];
        r.startX[layer] = (r.scroll[2 * (layer - 1)] + 64) % g.mapSize;
        r.startY[layer] = (r.scroll[2 * (layer - 1) + 1] + 16) % g.mapSize;
        r.fineX[layer] = r.startX[layer] % g.tileSize;
        r.fineY[layer] = r.startY[layer] % g.tileSize;
    }
    // Aligning to 2048 bytes, the size of 1024 words, keeps the wrapped index inside one table.
    r.rowScrollTable = r.rowScrollBase & ~0x7FFu;
    r.rowScrollIndex = (r.rowScrollStart + 16) % 1024;
}

// Position i, back to front, gets the odd level 2 * i + 1, which leaves even levels for objects in
// between. Order bits 0x3240 give layers 1, 2, 0, 3, hence levels 1, 3, 5, 7; number 0 stands for
// the objects. A layer named twice keeps its higher level, and one not named stays at 0.
void deriveLayerOrder(RasterLatchRecord& r) {
    std::fill(std::begin(r.level), std::end(r.level), 0u);
    for (u32 i = 0; i < 4; ++i) {
        const u32 layer = (r.layerControl() >> (6 + 2 * i)) & 3;
        r.order[i] = layer;
        r.level[layer] = 2 * i + 1;
    }
    const u32 nibbles = r.objectListWords[1];
    for (u32 layer = 0; layer < 4; ++layer)
        r.nibble[layer] = (nibbles >> (4 * layer)) & 15;
}

void computeObjectLevels(RasterLatchRecord& r) {
    // The three tile layers back to front, the objects' position dropped.
    u32 abc[3];
    u32 n = 0;
    bool dropped = false;
    // At most one of the four positions is dropped, so all three elements are filled even when the
    // order repeats a layer.
    for (u32 i = 0; i < 4 && n < 3; ++i) {
        if (!dropped && i < 3 && r.order[i] == 0) {
            dropped = true;
            continue;
        }
        abc[n++] = r.order[i];
    }
    const u32 nA = r.nibble[abc[0]], nB = r.nibble[abc[1]], nC = r.nibble[abc[2]];
    const u32 p[3] = {r.level[abc[0]], r.level[abc[1]], r.level[abc[2]]};
    u32 a = 0xAA, c = 0xCC;
    if (nA > nB)
        a = 0x22;
    if (nA > nC)
        a &= 0x5F;
    if (nB > nC)
        c = 0x0C;

    // Priority 0 goes to level 0, behind every layer. A priority above all three nibbles gets mask
    // 0 and level 8, in front of every layer.
    for (u32 i = 0; i < 8; ++i) {
        u32 m;
        if (i == 0)
            m = 0xFF;
        else if (i <= nA && i <= nB && i <= nC)
            m = 0xFE;
        else
            m = (i <= nA ? a : 0) | (i <= nB ? c : 0) | (i <= nC ? 0xF0u : 0);
        static constexpr u32 kLayerBits[3] = {1, 2, 4};
        s32 level;
        // With a high bit set, the object goes just under the highest layer whose low bit is
        // clear; otherwise just over the lowest layer whose bit is set. For layer levels 1, 3, 7
        // and nibbles 0, 0, 2, priority 1 gives mask 0xF0 and level 7 - 1 = 6: over two layers,
        // under the third.
        if (m & 0xF0) {
            level = 0;
            for (u32 x = 0; x < 3; ++x)
                if ((m & kLayerBits[x]) == 0)
                    level = std::max(level, static_cast<s32>(p[x]) - 1);
        } else {
            level = 8;
            for (u32 x = 0; x < 3; ++x)
                if (m & kLayerBits[x])
                    level = std::min(level, static_cast<s32>(p[x]) + 1);
        }
        r.objectLevel[i] = static_cast<u32>(level);
    }
}

// The order is fixed: the levels need the latched control words, and the object levels need the
// levels and nibbles.
void latchRecord(RasterLatchRecord& r) {
    latchVideoRegisters(r);
    deriveLayerOrder(r);
    computeObjectLevels(r);
}

void convertPalette() {
    const u32 base = frameRecord().paletteBase;
    gVideo.paletteWordsValid = false;
    for (u32 p = 0; p < kPaletteCount; ++p) {
        for (u32 c = 0; c < kColoursPerPalette; ++c) {
            const u32 index = p * kColoursPerPalette + c;
            // Zero is kept for transparent pixels. convertPaletteWord always sets bit 15, so
            // opaque black is 0x8000 and still gets drawn.
            gVideo.palette[index] =
                c == kTransparentColour ? 0 : convertPaletteWord(read16(base + 2 * index));
        }
    }
}

// Two pixels share a byte, low nibble first: 0xA5 gives 5 for an even column and 10 for an odd
// one.
u32 pixelNibble(const u8* graphics, u32 rowBytes, u32 row, u32 column) {
    const u8 byte = graphics[row * rowBytes + column / 2];
    return (column & 1) ? byte >> 4 : byte & 15;
}

void drawLayerTile(u32 tileRow, const u8* graphics, u32 tileColumn, u32 palette, u32 flips, u32 layer) {
    const LayerGeometry& g = kLayers[layer];
    LayerBuffer& buffer = gVideo.layers[layer - 1];
    const u16* colours = gVideo.palette + palette * kColoursPerPalette;
    const u32 size = g.tileSize;
    for (u32 y = 0; y < size; ++y) {
        u16* out = &buffer.pixels[tileRow * size + y][tileColumn * size];
        // Missing graphics still clear the cell; otherwise the tile of an earlier frame would stay
        // visible.
        if (graphics == nullptr) {
            std::fill(out, out + size, u16{0});
            continue;
        }
        const u32 sourceRow = (flips & 2) ? size - 1 - y : y;
        for (u32 x = 0; x < size; ++x) {
            const u32 sourceColumn = (flips & 1) ? size - 1 - x : x;
            out[x] = colours[pixelNibble(graphics, g.rowBytes, sourceRow, sourceColumn)];
        }
    }
}

void drawLayer(u32 layer, u32 rows, u32 columns, u32 scrollColumns) {
    const LayerGeometry& g = kLayers[layer];
    const u32 bank = slot(kSlotGraphicsBank0 + 1);
    bool missing = false;
    u64 missingOffset = 0;
    for (u32 row = 0; row < rows; ++row) {
        // One record serves the whole tile row, chosen by the row's first line without the fine
        // scroll.
        const RasterLatchRecord& r = recordForLine(row * g.tileSize);
        const u32 count = layer == 2 && layer2DrawnWide() ? scrollColumns : columns;
        // Rows outside the window are counted though not drawn, so the counters do not depend on
        // the window.
        if (!tileRowInWindow(layer, row)) {
            countTiles(static_cast<RendererCounter>(kLayer1Tiles + layer - 1), count);
            continue;
        }
        const u32 mapY = (r.startY[layer] + g.tileSize * row) % g.mapSize;
        for (u32 column = 0; column < count; ++column) {
            const u32 mapX = (r.startX[layer] + g.tileSize * column) % g.mapSize;
            const BoardAddress cell = r.layerBase[layer - 1] + mapCellOffset(layer, mapX, mapY);
            // A map cell is two words, code then attribute. Attribute 0x47 means palette 7 of the
            // layer's group and flips 2, a vertical flip.
            const u32 code = read16(cell);
            const u32 attribute = read16(cell + 2);
            const u8* graphics = tileGraphics(bank, u64{code} * g.tileBytes, g.tileBytes);
            // Only the first missing tile is remembered, for a single warning after the loop; the
            // other tiles go on drawing.
            if (graphics == nullptr && !missing) {
                missing = true;
                missingOffset = u64{code} * g.tileBytes;
            }
            drawLayerTile(row, graphics, column, g.paletteFirst + (attribute & 31), (attribute >> 5) & 3,
                          layer);
            countTile(static_cast<RendererCounter>(kLayer1Tiles + layer - 1));
        }
    }
    if (missing)
        warnMissingGraphics(bank, missingOffset);
}

// Layer 1: 29 rows of 8 lines, 49 columns; layer 2: 15 rows of 16 lines, 25 columns (57 when its
// rows scroll); layer 3: 8 rows of 32 lines, 13 columns.
void drawLayer1() {
    // One row and one column more than the 224 lines and 384 pixels need, so that a fine scroll of
    // up to 7 still finds pixels.
    drawLayer(1, 29, 49, 49);
}
void drawLayer2() {
    // 57 columns are 912 pixels, enough for fine scroll 15 + row shift 511 + 384 visible pixels =
    // 910.
    drawLayer(2, 15, 25, 57);
}
void drawLayer3() {
    drawLayer(3, 8, 13, 13);
}

void compositeLayerLines(u32 layer, u32 fineX, u32 fineY, u32 firstLine, u32 lineCount, s16 priority) {
    const LayerBuffer& buffer = gVideo.layers[layer - 1];
    const u32 end = std::min(firstLine + lineCount, gLineWindow.end());
    for (u32 y = std::max(firstLine, gLineWindow.first); y < end; ++y) {
        const u16* in = &buffer.pixels[fineY + y][fineX];
        u16* out = &gFrameBuffer.pixels[kVisibleTop + y][kVisibleLeft];
        s16* depth = &gVideo.priority[kVisibleTop + y][kVisibleLeft];
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            // The comparison is strict, so a pixel already at this priority stays; zero pixels
            // leave colour and depth alone.
            if (in[x] != 0 && depth[x] < priority) {
                out[x] = in[x];
                depth[x] = priority;
            }
        }
    }
}

void compositeLayer(u32 layer) {
    // A split past the picture is clamped, which gives every line to the top record and none to
    // the bottom one.
    const u32 split = std::min(gVideo.records[0].splitLine(), kVisibleHeight);
    const RasterLatchRecord& top = gVideo.records[0];
    const RasterLatchRecord& bottom = gVideo.records[1];
    compositeLayerLines(layer, top.fineX[layer], top.fineY[layer], 0, split, layerPriority(top, layer));
    compositeLayerLines(layer, bottom.fineX[layer], bottom.fineY[layer], split, kVisibleHeight - split,
                        layerPriority(bottom, layer));
}

// The shift is done in the layer buffer, so it must come after drawLayer2 has refilled the rows
// and before they are composited.
void applyRowScroll() {
    drawLayer2();
    if (slot(kSlotRendererScratch) != 0) {
        LayerBuffer& buffer = gVideo.layers[1];
        for (u32 y = 0; y < kVisibleHeight; ++y) {
            const RasterLatchRecord& r = recordForLine(y);
            // Each record has its own enable bit, so the lines above and below the split can
            // differ.
            if ((r.videoControl & 1) == 0)
                continue;
            const u32 index = (r.rowScrollIndex + y) % 1024;
            const u32 shift = read16(r.rowScrollTable + 2 * index) % 512;
            u16* row = buffer.pixels[r.fineY[2] + y];
            // Source and destination overlap for shifts below the visible width, hence memmove. A
            // shift of 10 puts buffer pixel fineX + 10 at the left edge.
            std::memmove(row + r.fineX[2], row + r.fineX[2] + shift, kVisibleWidth * sizeof(u16));
        }
    }
    compositeLayer(2);
}

enum class ObjectDraw { Colour, PriorityOnly };

void drawObjectTile(u32 palette, u32 flips, const u8* graphics, s32 x, s32 y, s16 q, ObjectDraw mode) {
    const u16* colours = gVideo.palette + palette * kColoursPerPalette;
    for (u32 dy = 0; dy < 16; ++dy) {
        const s32 row = static_cast<s32>(kVisibleTop) + y + static_cast<s32>(dy);
        if (row < static_cast<s32>(objectRowFirst()) || row >= static_cast<s32>(objectRowEnd()))
            continue;
        const u32 sourceRow = (flips & 2) ? 15 - dy : dy;
        for (u32 dx = 0; dx < 16; ++dx) {
            const s32 column = static_cast<s32>(kVisibleLeft) + x + static_cast<s32>(dx);
            if (column < 0 || column >= static_cast<s32>(kFrameWidth))
                continue;
            const u32 sourceColumn = (flips & 1) ? 15 - dx : dx;
            const u16 colour = colours[pixelNibble(graphics, 8, sourceRow, sourceColumn)];
            s16& depth = gVideo.priority[row][column];
            // Equal depth passes here, unlike in the layers' compositing.
            if (colour == 0 || depth > q)
                continue;
            if (mode == ObjectDraw::Colour)
                gFrameBuffer.pixels[row][column] = colour;
            depth = q;
        }
    }
}

// Draws every tile of entry `index`, each once in `mode` with `q`, and then (when `second` is set)
// once more priority-only with `secondQ`.
void drawObjectEntry(const ObjectEntry& e, s16 q, ObjectDraw mode, bool second, s16 secondQ) {
    const u32 palette = e.attribute & 31;
    const u32 flips = (e.attribute >> 5) & 3;
    forEachObjectTile(e, [&](u32 bank, u64 offset, s32 x, s32 y) {
        const u8* graphics = tileGraphics(bank, offset, kSpriteTileBytes);
        if (graphics == nullptr)
            return false;
        drawObjectTile(palette, flips, graphics, x, y, q, mode);
        countTile(mode == ObjectDraw::Colour ? kObjectTilesDrawn : kObjectTilesPriorityOnly);
        if (second) {
            drawObjectTile(palette, flips, graphics, x, y, secondQ, ObjectDraw::PriorityOnly);
            countTile(kObjectTilesPriorityOnly);
        }
        return true;
    });
}

// Runs from the last entry to the first. Each tile is drawn at its level, at most 8, then marks
// its pixels with i + 9, even where a layer hides it. Earlier entries therefore cannot show there:
// entry 5 marks 14, which stops entry 4 drawing at level 6.
void drawObjects(u32 count) {
    const RasterLatchRecord& r = recordForLine(0);
    for (u32 i = count; i-- > 0;) {
        const ObjectEntry e = objectEntry(i);
        if (e.code == 0 || e.priority() == 7)
            continue;
        // The priority-only pass keeps a later entry in front of an earlier one.
        drawObjectEntry(e, static_cast<s16>(r.objectLevel[e.priority()]), ObjectDraw::Colour, true,
                        static_cast<s16>(i + 9));
    }
}

// Needs the marks drawObjects left. Entry 4 draws with 12, so it covers the layers and entry 3
// (mark 12), but not entry 5 (mark 14).
void drawTopObjects(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const ObjectEntry e = objectEntry(i);
        if (e.code != 0 && e.priority() == 7)
            drawObjectEntry(e, static_cast<s16>(i + 8), ObjectDraw::Colour, false, 0);
    }
}

} // namespace

// The top nibble is a brightness that scales the three colours; 17 spreads 0 to 15 over 0 to 255,
// and the shift by 11 leaves five bits. For 0xF80F, red is 136 * 255 >> 11 = 16 and blue 31,
// giving 0xC01F.
u16 convertPaletteWord(u16 w) {
    const u32 b = (w >> 12) * 17u;
    const u32 r = ((w >> 8) & 15) * 17u;
    const u32 g = ((w >> 4) & 15) * 17u;
    const u32 bl = (w & 15) * 17u;
    return static_cast<u16>(0x8000 | (((r * b) >> 11) << 10) | (((g * b) >> 11) << 5) | ((bl * b) >> 11));
}

void resetVideoRenderer() {
    gVideo.records[0] = {};
    gVideo.records[1] = {};
    gVideo.warnedBanks = 0;
    gVideo.paletteWordsValid = false;
    std::fill(std::begin(gVideo.linesKnown), std::end(gVideo.linesKnown), false);
}

const RasterLatchRecord& rasterLatchRecord(u32 index) {
    return gVideo.records[index & 1];
}

const u16* convertedPalette() {
    return gVideo.palette;
}

void setVideoRendererPath(VideoPath path) {
    gVideoPath = path;
}

VideoPath videoRendererPath() {
    return gVideoPath;
}

void renderFrame() {
    if (slot(kSlotFirstFrame) == 0) {
        slot(kSlotFirstFrame) = 1;
        slot(kSlotObjectListControl) = 0;
        std::fill(std::begin(gVideo.objects), std::end(gVideo.objects), u16{0x8000});
    }
    const bool plain = gVideoPath == VideoPath::Plain;
    if (plain) {
        std::memset(&gFrameBuffer, 0, sizeof gFrameBuffer);
        std::memset(gVideo.priority, 0, sizeof gVideo.priority);
        // The buffers were just cleared as a whole, so what these flags say of their earlier
        // contents no longer holds.
        gVideo.marginsUnknown = true;
        std::fill(std::begin(gVideo.windowClear), std::end(gVideo.windowClear), false);
        std::fill(std::begin(gVideo.linesKnown), std::end(gVideo.linesKnown), false);
    }

    // The raster routine may change the registers, so the first record must be latched before it
    // and the second after it. If it does not run, both records read the registers in the same
    // state.
    latchRecord(gVideo.records[0]);
    if (gVideo.records[0].splitLine() < kRasterLimit)
        callRoutine(slot(kSlotRasterLine));
    latchRecord(gVideo.records[1]);

    for (u32 i = 0; i < 5; ++i)
        slot(kSlotRendererCounters + i) = 0;
    if (!plain) {
        renderScanlineFrame();
        return;
    }
    convertPalette();

    const RasterLatchRecord& chosen = frameRecord();
    // Bits 1 to 3 enable the tile layers; bit 0 has no effect here, since the loop skips layer 0.
    const u32 mask = (chosen.layerControl() | 1) & slot(kSlotLayerEnableMask);
    for (u32 position = 0; position < 4; ++position) {
        const u32 layer = chosen.order[position];
        if (layer == 0 || (mask & (1u << layer)) == 0)
            continue;
        switch (layer) {
        case 1:
            drawLayer1();
            compositeLayer(1);
            break;
        case 2:
            applyRowScroll();
            break;
        default:
            drawLayer3();
            compositeLayer(3);
            break;
        }
    }

    // Objects come last because they are tested against the depths the layers left.
    const u32 count = countedObjectEntries();
    drawObjects(count);
    drawTopObjects(count);
}

// Copies the list, so drawing does not see later changes to it. With bit 0 of the display bank
// clear, the list is read 0x2000 bytes above the base; with it set, at the base.
void latchObjectList() {
    slot(kSlotObjectListControl) = read16(slot(kSlotObjectListWordRegisters + 1));
    const BoardAddress base = read32(slot(kSlotObjectListBaseRegister));
    const BoardAddress bank = base + ((read8(slot(kSlotDisplayBankRegister)) & 1) == 0 ? 0x2000 : 0);
    if (const u8* list = peekRead(bank, sizeof gVideo.objects)) {
        std::memcpy(gVideo.objects, list, sizeof gVideo.objects);
        return;
    }
    // Taken when the list is not readable as one block: each word then goes through the checked
    // read.
    for (u32 i = 0; i < kObjectBufferEntries * 4; ++i)
        gVideo.objects[i] = read16(bank + 2 * i);
}

} // namespace board
