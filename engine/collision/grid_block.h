#pragma once

#include "engine/geometry/grid_collision.h"
#include "engine/geometry/static_bvh.h"

class StreamReader;
class StreamWriter;

// The stored form of a uniform grid ("grco", version 2009111700): box, cell counts, index width,
// packed flag, then the cells. Packed: W x D (u32 count, u32 first) ranges, u32 index count C and C
// indices (4 or 2 bytes by width). Lists: for x outer and z inner, a u32 count and that many indices.

inline constexpr u32 kGridBlockMagic = cGridCollision::kMagic;
inline constexpr u32 kGridBlockVersion = cGridCollision::kVersion;

// Reads a grid block into `grid`. Every count is bounded by `bytesLeft` (what the stream still
// holds), a range must lie inside the index array, a list may not exceed 65,535 entries, and every
// index must be below `indexLimit`; anything else, or a failed allocation of the packed arrays,
// refuses the block (false, grid empty). With a cursor the packed arrays are carved from the
// caller's block. A list value that finds no memory is dropped and the read goes on.
// `packed` receives a packed grid's arrays (which the grid owns unless a cursor gave them).
struct GridPackedArrays {
    const cGridCollision::CellRange* ranges = nullptr;
    u32 indexCount = 0;
    const void* indices = nullptr;
};
bool readGridBlock(cGridCollision& grid, StreamReader& reader, SbcBlockCursor* cursor, u32 indexLimit,
                   u64 bytesLeft, GridPackedArrays& packed);
// Writes the grid as its block, a packed grid with the arrays its read gave; always true.
bool writeGridBlock(const cGridCollision& grid, const GridPackedArrays& packed, StreamWriter& writer);

// Called for every cell of a walk with (grid, x, z, user data).
using GridCellWalkCallback = s32 (*)(const cGridCollision& grid, s32 x, s32 z, void* user);
// Every cell of the rectangle, x outer and z inner, both ends included; results ORed. With `stop`
// the walk ends at the first non-zero result. An empty rectangle gives 0.
s32 walkGridCells(const cGridCollision& grid, s16 x0, s16 z0, s16 x1, s16 z1, GridCellWalkCallback callback,
                  void* user, bool stop);
