#pragma once

// What the plain and the scanline renderer share: the renderer's buffers and latch records, the
// layer geometry, the object list's reading and the reports of missing graphics.

#include "game/shell/board_driver.h"
#include "game/shell/video_renderer.h"

namespace board::video {

inline constexpr u32 kLayerBufferWidth = 1024;
inline constexpr u32 kLayerBufferHeight = 256;
inline constexpr u32 kPaletteCount = 128;
inline constexpr u32 kColoursPerPalette = 16;
inline constexpr u32 kTransparentColour = 15;
inline constexpr s16 kCoveringPriority = 1024;
inline constexpr u32 kSpriteTileBytes = 128;
inline constexpr u32 kSpriteRowBytes = 2048; // 16 tiles further on
inline constexpr u32 kRowScrollColumns = 57; // layer 2's columns when its lines are row-scrolled

// Counters of slots 62-66.
enum RendererCounter {
    kObjectTilesDrawn = 0,
    kObjectTilesPriorityOnly = 1,
    kLayer1Tiles = 2,
    kLayer2Tiles = 3,
    kLayer3Tiles = 4,
};

struct LayerBuffer {
    u16 pixels[kLayerBufferHeight][kLayerBufferWidth];
};

struct LayerGeometry {
    u32 tileSize;
    u32 mapSize;      // pixels, both ways
    u32 tileBytes;    // graphics bytes a tile
    u32 rowBytes;     // graphics bytes a tile row
    u32 paletteFirst; // 32, 64, 96
    u32 rows;         // tile rows drawn a frame
    u32 columns;      // tile columns drawn a row
};
inline constexpr LayerGeometry kLayers[4] = {
    {16, 1024, 128, 8, 0, 0, 0}, // objects (unused here)
    {8, 512, 64, 8, 32, 29, 49},
    {16, 1024, 128, 8, 64, 15, 25},
    {32, 2048, 512, 16, 96, 8, 13},
};
// Bytes a layer's map spans from its base register.
inline constexpr u32 kTileMapBytes = 0x4000;

inline constexpr u8 kLeftMargin = 1;
inline constexpr u8 kRightMargin = 2;

// Test hook: a frame draws only screen lines [first, first + count) of the visible window, by
// either path, and the frame buffer is 0 everywhere else (objects outside the window included);
// the tile counters still count every tile. (0, 224) draws everything, as the board does.
struct LineWindow {
    u32 first = 0;
    u32 count = kVisibleHeight;
    bool whole() const { return first == 0 && count == kVisibleHeight; }
    u32 end() const { return first + count; }
    bool operator==(const LineWindow&) const = default;
};

// The scanline path's inner loops: plain C++, with a byte shuffle, or with 32-byte vectors. It takes
// the best the processor has, up to a limit that tests lower (Wide by default).
enum class ScanlineKernels : u8 { Portable, Shuffle, Wide };

// The priority of what was last drawn at each pixel of the frame, 0 = nothing.
using PriorityBuffer = s16[kFrameHeight][kFrameWidth];
// The object list latched at the end of a board frame, drawn in the next.
using ObjectBuffer = u16[kObjectBufferEntries * 4];

struct VideoState {
    PriorityBuffer priority;
    LayerBuffer layers[3];
    u16 palette[kPaletteCount * kColoursPerPalette];
    ObjectBuffer objects;
    RasterLatchRecord records[2];
    u32 warnedBanks; // one bit a bank whose missing graphics were reported since the wiring
    // The palette RAM words the scanline path converted last, and from where; invalid after the
    // plain path or a reset converted the palette instead.
    u16 paletteWords[kPaletteCount * kColoursPerPalette];
    u32 paletteWordsBase;
    bool paletteWordsValid;
    // Of each row, what objects may have drawn into outside the visible window since the scanline
    // path last cleared it: kLeftMargin, kRightMargin, both for a row above or below the window;
    // marginsUnknown after a plain frame. (16 more rows: an object tile marks sixteen from its
    // first row on.)
    u8 marginDirty[kFrameHeight + 16];
    bool marginsUnknown;
    // Rows whose visible part is known to be 0 in the frame and the priority buffer: the scanline
    // path cleared them and nothing drew there since.
    bool windowClear[kFrameHeight + 16];

    // The scanline path keeps each visible line's layers from frame to frame while what they are
    // drawn from stays; only what objects drew over is put back. `linesKnown[line]`: the line's
    // layers were drawn last frame from `lineKeys[line]` (with `lineDrawn`: some layer drew on it)
    // and the frame holds them but where objects drew since. False for every line after a plain
    // frame or a reset.
    struct LineKey {
        u32 record;
        u32 count;
        u32 from[4]; // of each layer front first: buffer row | first column << 16
        bool operator==(const LineKey&) const = default;
    };
    LineKey lineKeys[kVisibleHeight];
    bool linesKnown[kVisibleHeight];
    bool lineDrawn[kVisibleHeight];
    // Of each frame row, bit c: objects drew over its 16-pixel column c (of the visible window)
    // since the layers were drawn or put back there; what the layers had there is in
    // `underObjects`, a cache line a column. (16 more rows, as marginDirty.)
    u32 objectColumns[kFrameHeight + 16];
    struct alignas(64) UnderObjects {
        u16 pixels[16];
        s16 priority[16];
    };
    UnderObjects underObjects[kVisibleHeight][kVisibleWidth / 16];
    // Of each frame row, bit c: `underObjects` holds the layers of column c as the frame draws them
    // now. Putting them back keeps it, so the objects drawn there again need not save them again.
    u32 underKept[kFrameHeight + 16];
    u32 frameSerial; // counts scanline frames

    // The object list the scanline path drew last frame (its counted entries) and what else its
    // tiles were drawn from: a row that no changed entry covers and whose layers stay is left as
    // it is, objects and all.
    struct ObjectView {
        u32 offsets[2]; // x and y
        u32 levels[8];
        u32 banks[4];
        u32 tileEpoch;
        LineWindow window;
        ScanlineKernels kernels;
        bool operator==(const ObjectView&) const = default;
    };
    ObjectBuffer lastObjects;
    u32 lastObjectCount;
    ObjectView lastObjectView;
    // Of each frame row, bit c: a changed object entry covers its 16-pixel column c (now or last
    // frame); every bit when one covers the margins beside the visible window, which are cleared
    // whole. `redrawn`: the frame draws the row anew (rows outside the visible window always), in
    // the columns `redrawnColumns` (all of them where the layers are drawn anew); `rowsInPart`: some
    // row is drawn in some columns only.
    u32 objectsChanged[kFrameHeight + 16];
    bool redrawn[kFrameHeight + 16];
    u32 redrawnColumns[kFrameHeight + 16];
    bool rowsInPart;
    // Of each entry: it is as last frame, from the same view; the tiles it drew then; the 16-pixel
    // frame columns its tiles touch (found when it changed).
    bool entrySame[kObjectBufferEntries];
    u16 entryTiles[kObjectBufferEntries];
    u32 entryColumns[kObjectBufferEntries];
};
extern VideoState gVideo;

inline u32& slot(u32 index) {
    return gBoardInterface.slots[index];
}

inline void countTiles(RendererCounter counter, u32 tiles) {
    slot(u32{kSlotRendererCounters} + static_cast<u32>(counter)) += tiles;
}

inline const RasterLatchRecord& recordForLine(u32 line) {
    return line >= gVideo.records[0].splitLine() ? gVideo.records[1] : gVideo.records[0];
}

// The record whose palette base and layer control the whole frame takes.
inline const RasterLatchRecord& frameRecord() {
    return gVideo.records[0].splitLine() > 0 ? gVideo.records[0] : gVideo.records[1];
}

inline s16 layerPriority(const RasterLatchRecord& r, u32 layer) {
    return r.nibble[layer] >= 7 ? kCoveringPriority : static_cast<s16>(r.level[layer]);
}

// Layer 2's tile rows are drawn wide enough for row scroll when row scroll is on and either record
// enables it: a line composited with one record may read a tile row drawn with the other.
inline bool layer2DrawnWide() {
    return slot(kSlotRendererScratch) != 0 &&
           ((gVideo.records[0].videoControl | gVideo.records[1].videoControl) & 1) != 0;
}
// Whether the lines of record `r` move layer 2's rows by the row-scroll table.
inline bool lineRowScrolled(const RasterLatchRecord& r) {
    return slot(kSlotRendererScratch) != 0 && (r.videoControl & 1) != 0;
}
// The row-scroll shift of screen line `line`, read with its record `r`.
u32 rowScrollShift(const RasterLatchRecord& r, u32 line);

// The map cell of `layer` at map pixel (x, y), as an offset from the layer's base.
inline u32 mapCellOffset(u32 layer, u32 x, u32 y) {
    switch (layer) {
    case 1:
        return ((y >= 256) * 2 + (x >= 256)) * 0x1000 + (x / 8 % 32) * 128 + (y / 8 % 32) * 4;
    case 2:
        return (y / 256 * 4 + x / 256) * 0x400 + (x / 16 % 16) * 64 + (y / 16 % 16) * 4;
    default:
        return (y / 256) * 2048 + (x / 256) * 256 + (x / 32 % 8) * 32 + (y / 32 % 8) * 4;
    }
}

// The graphics of one tile: `bytes` bytes at `offset` (wrapped to the bank) in the bank at board
// address `bank`; null when the bank, or that part of it, is not loaded.
const u8* tileGraphics(u32 bank, u64 offset, u32 bytes);
// Says once a bank and board run what is missing: the whole bank, or the end of a bank whose file
// is shorter than the tiles the game program draws from it.
void warnMissingGraphics(u32 bank, u64 offset);
inline bool missingGraphicsWarned(u32 bank) {
    return (gVideo.warnedBanks & (1u << ((bank >> 24) & 31))) != 0;
}

// Object list entries as the game program writes them: x word, y word, tile code, attribute.
struct ObjectEntry {
    u16 x, y, code, attribute;
    u32 width() const { return ((attribute >> 8) & 15) + 1; }
    u32 height() const { return ((attribute >> 12) & 15) + 1; }
    u32 priority() const { return x >> 13; }
    bool isEnd() const { return x == 0x8000 && y == 0x8000; }
};

inline ObjectEntry objectEntry(u32 index) {
    const u16* w = gVideo.objects + 4 * index;
    return {w[0], w[1], w[2], w[3]};
}

// Entries from the first that the frame draws: up to the end of the list, at most 901, while their
// tiles stay within the budget.
u32 countedObjectEntries();

// The next tile position along a row or column; positions wrap within -512 .. 511.
inline s32 advanceTile(s32 position, bool backwards) {
    if (!backwards)
        return position + 16 > 511 ? position - 1008 : position + 16;
    return position - 16 < -512 ? position + 1008 : position - 16;
}

inline s32 objectStart(u16 word, u32 tiles, bool flipped, u32 offset) {
    s32 v = (word & 0x3FF) + (flipped ? static_cast<s32>(tiles - 1) * 16 : 0) - static_cast<s16>(offset);
    if (v >= 512)
        v -= 1024;
    return v;
}

// Walks the tiles of object entry `e` in drawing order: `draw(bank, offset, x, y)` gets each tile's
// bank, its graphics offset there (before wrapping) and its position, and says whether the bank had the
// tile's graphics; the first tile without them is reported once the entry is done.
template <typename DrawTile> void forEachObjectTile(const ObjectEntry& e, DrawTile draw) {
    const RasterLatchRecord& r = recordForLine(0);
    const bool flipX = (e.attribute & 0x20) != 0;
    const bool flipY = (e.attribute & 0x40) != 0;
    const u32 bank = slot(kSlotGraphicsBank0 + ((e.y >> 13) & 3));
    bool missing = false;
    u64 missingOffset = 0;
    s32 y = objectStart(e.y, e.height(), flipY, r.objectListWords[4]);
    for (u32 row = 0; row < e.height(); ++row) {
        s32 x = objectStart(e.x, e.width(), flipX, r.objectListWords[3]);
        for (u32 column = 0; column < e.width(); ++column) {
            const u64 offset =
                u64{e.code} * kSpriteTileBytes + column * kSpriteTileBytes + row * kSpriteRowBytes;
            if (!draw(bank, offset, x, y) && !missing) {
                missing = true;
                missingOffset = offset;
            }
            x = advanceTile(x, flipX);
        }
        y = advanceTile(y, flipY);
    }
    if (missing)
        warnMissingGraphics(bank, missingOffset);
}

extern LineWindow gLineWindow;
void setVideoLineWindow(u32 first, u32 count);

// The frame-buffer rows objects draw into.
inline u32 objectRowFirst() {
    return gLineWindow.whole() ? 0 : kVisibleTop + gLineWindow.first;
}
inline u32 objectRowEnd() {
    return gLineWindow.whole() ? kFrameHeight : kVisibleTop + gLineWindow.end();
}
// Whether a line of the window reads tile row `row` of `layer`'s layer buffer.
bool tileRowInWindow(u32 layer, u32 row);

// The scanline path's layers and objects, after the frame's records are latched; it converts the
// palette itself (only the colours whose words changed).
void renderScanlineFrame();
// Test hook: sets the limit; gives the previous one.
ScanlineKernels limitScanlineKernels(ScanlineKernels most);

} // namespace board::video
