#pragma once

// The graphics banks' tiles decoded to one colour index a byte, for the scanline renderer. A tile
// is decoded on its first use after its bank was mapped or written, and kept until then.

#include "port/sys/types.h"

namespace board::video {

// 8x8 (layer 1: 64 bytes a tile, 4 of each 8-byte row used), 16x16 (layer 2 and sprites: 128
// bytes) and 32x32 (layer 3: 512 bytes).
enum class TileFormat : u8 { Size8, Size16, Size32 };

// Bytes that may be read (and their values ignored) before and after every decoded tile's indices:
// a vector load of a row's last pixels may run past it.
inline constexpr u32 kDecodedTilePadding = 16;

struct DecodedTile {
    const u8* indices;   // size x size colour indices, rows top to bottom, left pixel first; null
                         // when the graphics are not there (the tile draws nothing)
    u32 transparentRows; // bit r: row r is all colour 15
    u32 opaqueRows;      // bit r: row r has no colour 15
};

// Game main thread. Checks every bank's generation once a frame, before the frame's tiles are used.
void refreshTileCache();
// Changes whenever refreshTileCache dropped decoded tiles: what decodedTile gave before may no
// longer hold.
u32 tileCacheEpoch();
// Whether decodedTile keeps the tiles of `bank` from frame to frame (it does for a graphics bank's
// own address; tiles from anywhere else last one frame).
bool tilesLastAcrossFrames(u32 bank);

// The tile at `byteOffset` of the graphics at board address `bank` (a graphics-bank slot's value;
// graphics at any other address are decoded on every call, kept until the next refreshTileCache).
// `byteOffset` is already wrapped to the bank and a multiple of the format's tile bytes.
DecodedTile decodedTile(u32 bank, TileFormat format, u32 byteOffset);

} // namespace board::video
