#pragma once

#include "port/sys/types.h"

namespace board {

// The board's picture: 512 x 256 pixels, rows of 1024 bytes. 0 where nothing was drawn, else
// 1RRRRRGGGGGBBBBB. The screen shows the 384 x 224 window whose top-left pixel is (64, 16).
inline constexpr u32 kFrameWidth = 512;
inline constexpr u32 kFrameHeight = 256;
inline constexpr u32 kVisibleLeft = 64;
inline constexpr u32 kVisibleTop = 16;
inline constexpr u32 kVisibleWidth = 384;
inline constexpr u32 kVisibleHeight = 224;

struct FrameBuffer {
    u16 pixels[kFrameHeight][kFrameWidth];
};
static_assert(sizeof(FrameBuffer) == 256 * 1024); // 256 rows of 1024 bytes

extern FrameBuffer gFrameBuffer;

// Each graphics bank spans 8 MB: 65,536 sprite tiles of 128 bytes. Every graphics address the
// renderer forms wraps within it.
inline constexpr u32 kGraphicsBankSpan = 0x800000;

// The most object tiles one frame draws; the sprite that would pass it and all later ones are not.
inline constexpr u32 kObjectTileBudget = 900;
inline constexpr u32 kObjectEntryLimit = 901;
inline constexpr u32 kObjectBufferEntries = 1024;

// The video registers as latched for one part of the screen, with the values derived from them.
// Record 0 serves the lines above the raster-split line, record 1 the lines from it on.
struct RasterLatchRecord {
    u32 videoLayerTableBase;
    u32 layerBase[3]; // layers 1-3
    u32 rowScrollBase;
    u32 paletteBase;
    u32 scroll[6]; // layer 1 x, y; layer 2 x, y; layer 3 x, y
    u32 rowScrollStart;
    u32 videoControl;          // bit 0: row scroll on layer 2
    u32 layerControlWords[10]; // 0x62140-0x62152
    u32 objectListBase;
    u32 objectListWords[5]; // 0x62184-0x6218C
    u32 displayBank;        // low byte of 0x621A0

    // Derived. Index 0 of the per-layer arrays is the objects, 1-3 the tile layers.
    u32 level[4];       // 1, 3, 5, 7 by order position
    u32 order[4];       // the layer at each order position, back to front
    u32 nibble[4];      // priority nibbles of 0x62186
    u32 objectLevel[8]; // the level objects of each priority value are drawn at
    u32 startX[4];      // scroll x + 64, modulo the map width
    u32 startY[4];      // scroll y + 16, modulo the map height
    u32 fineX[4];       // start modulo the tile size
    u32 fineY[4];
    u32 rowScrollTable; // rowScrollBase rounded down to 2 KB
    u32 rowScrollIndex; // (row-scroll start + 16) modulo 1024

    u32 splitLine() const { return layerControlWords[1]; }
    u32 layerControl() const { return layerControlWords[3]; }
};

// BoardInterface slot 6, game main thread: draws one frame into gFrameBuffer from the video
// registers (through the slot table's register addresses), the tile maps, palette RAM, the object
// list latched last frame and the graphics banks. A bank that is not loaded draws nothing.
void renderFrame();
// Slot 7: takes the object list the game program built last for the next frame.
void latchObjectList();
// How renderFrame draws. Scanline (the default) paints each line straight into the frame from
// decoded tiles; Plain draws whole layer buffers and composites them against a priority buffer and
// is kept as the reference the scanline path is checked against. Both give the same frame buffer,
// converted palette and tile counters. Game main thread, between frames.
enum class VideoPath { Scanline, Plain };
void setVideoRendererPath(VideoPath path);
VideoPath videoRendererPath();

// Board wiring: clears both latch records (the first frame then starts the object list empty) and
// forgets which missing graphics were reported.
void resetVideoRenderer();

const RasterLatchRecord& rasterLatchRecord(u32 index);
// ConvertedPalette: 128 palettes of 16 colours, from the last frame.
const u16* convertedPalette();

// The palette RAM word in the frame buffer's form; brightness in bits 12-15.
u16 convertPaletteWord(u16 word);

} // namespace board
