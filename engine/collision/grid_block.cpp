/*
 * Reads and writes a collision grid as a checked binary block and visits the cells of a rectangle.
 * After a fixed header come either packed arrays, with a range per cell into one shared index
 * array, or a counted list per cell. Reading empties the grid, checks header and size, creates the
 * cells and passes on to the reader for the layout; if that fails, the grid is released again.
 * Packed arrays come from the caller's block cursor or from the grid's allocator, and the grid is
 * told which.
 */
#include "engine/collision/grid_block.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <cstring>

namespace {

// Magic and version 8 bytes, two box vectors 32, two cell counts 4, index width and packed flag 2:
// 46 in all.
constexpr u32 kHeaderBytes = 46;
// A packed range keeps its count in 16 bits, so 65536 would turn into 0 if it were let through.
constexpr u32 kMaxListLength = 0xFFFFu;

DvAllocator* gridAllocator() {
    return getClassAllocator(&cGridCollision::sDTI);
}

// Gives 0 for any other width, which the callers take as a grid without index data.
u32 indexBytes(u8 width) {
    return width == cGridCollision::kIndexU32 ? 4u : width == cGridCollision::kIndexU16 ? 2u : 0u;
}

// Packed arrays from the cursor's block when there is one, else from the grid's allocator.
void* takeBlock(SbcBlockCursor* cursor, u32 bytes) {
    // An empty array still asks for 16 bytes, so that null can stand for failure alone.
    if (cursor == nullptr)
        return gridAllocator()->allocate(bytes == 0 ? 16 : bytes, 16);
    // Rounds up to 16: 20 becomes 32, and 32 stays. Just below the top of the u32 range the sum
    // wraps to a small number, which the test for aligned < bytes catches.
    const u32 aligned = (bytes + 15u) & ~15u;
    if (cursor->base == nullptr || aligned < bytes || cursor->offset > cursor->size ||
        cursor->size - cursor->offset < aligned)
        return nullptr;
    void* p = cursor->base + cursor->offset;
    cursor->offset += aligned;
    return p;
}

// Memory from a cursor is not freed piece by piece; readPacked sets the offset back instead.
void giveBack(SbcBlockCursor* cursor, void* p) {
    if (cursor == nullptr)
        gridAllocator()->free(p);
}

bool readPacked(cGridCollision& grid, StreamReader& reader, SbcBlockCursor* cursor, u32 indexLimit,
                u64 bytesLeft, GridPackedArrays& packed) {
    const u32 cells = static_cast<u32>(grid.cellsX()) * grid.cellsZ();
    const u32 width = indexBytes(grid.indexWidth());
    if (static_cast<u64>(cells) * 8u + 4u > bytesLeft)
        return false;
    const u32 cursorStart = cursor ? cursor->offset : 0;
    auto* ranges = static_cast<cGridCollision::CellRange*>(takeBlock(cursor, cells * 8u));
    if (ranges == nullptr)
        return false;
    bool ok = true;
    for (u32 i = 0; i < cells; ++i) {
        const u32 count = reader.readU32();
        const u32 first = reader.readU32();
        // A count that is too large only clears `ok`; the clean-up happens in one place further
        // down.
        if (count > kMaxListLength)
            ok = false;
        ranges[i] = {static_cast<u16>(count), 0, first};
    }
    const u32 indexCount = reader.readU32();
    bytesLeft -= static_cast<u64>(cells) * 8u + 4u;
    void* indices = nullptr;
    if (ok && width != 0) {
        // Multiplied in 64 bits: 0x40000000 indices of 4 bytes would come to 0 in 32 bits and
        // pass.
        if (static_cast<u64>(indexCount) * width > bytesLeft) {
            ok = false;
        } else {
            indices = takeBlock(cursor, indexCount * width);
            ok = indices != nullptr && reader.read(indices, indexCount * width) == indexCount * width;
        }
    }
    // Every range inside the index array, every index naming a real item.
    for (u32 i = 0; ok && i < cells; ++i)
        ok = width == 0 || static_cast<u64>(ranges[i].first) + ranges[i].count <= indexCount;
    for (u32 k = 0; ok && width != 0 && k < indexCount; ++k) {
        const u32 value =
            width == 4 ? static_cast<const u32*>(indices)[k] : static_cast<const u16*>(indices)[k];
        ok = value < indexLimit;
    }
    if (!ok || reader.hasReadPastEnd()) {
        // With a cursor these two calls do nothing, and resetting the offset returns the room of
        // both arrays at once.
        giveBack(cursor, ranges);
        giveBack(cursor, indices);
        if (cursor)
            cursor->offset = cursorStart;
        return false;
    }
    // The grid gets the arrays only after all checks have passed. The last argument is true when
    // they lie in the cursor's block.
    grid.setPackedArrays(ranges, indexCount, indices, cursor != nullptr);
    packed = {ranges, indexCount, indices};
    return true;
}

bool readLists(cGridCollision& grid, StreamReader& reader, u32 indexLimit, u64 bytesLeft) {
    const u32 width = indexBytes(grid.indexWidth());
    // Such a grid has no cell data at all, not even counts; writeGridBlock leaves them out in the
    // same way.
    if (width == 0)
        return true;
    // x outside and z inside, as in writeGridBlock: the cells carry no coordinates, so the order
    // alone places them.
    for (u32 x = 0; x < grid.cellsX(); ++x)
        for (u32 z = 0; z < grid.cellsZ(); ++z) {
            if (bytesLeft < 4)
                return false;
            const u32 count = reader.readU32();
            bytesLeft -= 4;
            // Checked against the bytes left before the loop, so a false count cannot keep it
            // running past the block.
            if (count > kMaxListLength || static_cast<u64>(count) * width > bytesLeft)
                return false;
            bytesLeft -= static_cast<u64>(count) * width;
            for (u32 i = 0; i < count; ++i) {
                const u32 value = width == 4 ? reader.readU32() : reader.readU16();
                if (value >= indexLimit)
                    return false;
                // Short of memory a value is dropped and the read goes on.
                grid.appendCellEntry(x, z, value);
            }
        }
    return !reader.hasReadPastEnd();
}

} // namespace

bool readGridBlock(cGridCollision& grid, StreamReader& reader, SbcBlockCursor* cursor, u32 indexLimit,
                   u64 bytesLeft, GridPackedArrays& packed) {
    // Done before any check, so each early return leaves an empty grid and no arrays.
    grid.release();
    packed = {};
    if (bytesLeft < kHeaderBytes)
        return false;
    if (reader.readU32() != kGridBlockMagic || reader.readU32() != kGridBlockVersion)
        return false;
    AabbRecord box;
    reader.readVector4(&box.minpos.x);
    reader.readVector4(&box.maxpos.x);
    const u16 cellsX = reader.readU16();
    const u16 cellsZ = reader.readU16();
    const u8 width = reader.readU8();
    const bool isPacked = reader.readU8() != 0;
    bytesLeft -= kHeaderBytes;
    // The cells must be there before room is made for them: 8 bytes a packed cell, at least a count
    // a list cell.
    const u64 cells = static_cast<u64>(cellsX) * cellsZ;
    // A 10 by 10 grid needs at least 804 bytes when packed and 400 with lists.
    const u64 cellBytes = isPacked ? cells * 8u + 4u : indexBytes(width) != 0 ? cells * 4u : 0u;
    if (reader.hasReadPastEnd() || cellBytes > bytesLeft ||
        !grid.create(box, cellsX, cellsZ, width, isPacked))
        return false;
    const bool ok = isPacked ? readPacked(grid, reader, cursor, indexLimit, bytesLeft, packed)
                             : readLists(grid, reader, indexLimit, bytesLeft);
    if (!ok) {
        grid.release();
        packed = {};
    }
    return ok;
}

bool writeGridBlock(const cGridCollision& grid, const GridPackedArrays& packed, StreamWriter& writer) {
    writer.writeU32(kGridBlockMagic);
    writer.writeU32(kGridBlockVersion);
    writer.writeVector4(&grid.bounds().minpos.x);
    writer.writeVector4(&grid.bounds().maxpos.x);
    writer.writeU16(grid.cellsX());
    writer.writeU16(grid.cellsZ());
    writer.writeU8(grid.indexWidth());
    writer.writeU8(grid.isPacked() ? 1 : 0);
    const u32 width = indexBytes(grid.indexWidth());
    const u32 cells = static_cast<u32>(grid.cellsX()) * grid.cellsZ();
    if (grid.isPacked()) {
        for (u32 i = 0; i < cells; ++i) {
            // Without ranges, zeros fill the table, since the reader expects 8 bytes for each
            // cell.
            writer.writeU32(packed.ranges ? packed.ranges[i].count : 0);
            writer.writeU32(packed.ranges ? packed.ranges[i].first : 0);
        }
        writer.writeU32(packed.indexCount);
        if (width != 0 && packed.indexCount != 0)
            writer.write(packed.indices, packed.indexCount * width);
        return true;
    }
    if (width == 0)
        return true;
    for (u32 x = 0; x < grid.cellsX(); ++x)
        for (u32 z = 0; z < grid.cellsZ(); ++z) {
            const cGridCollision::CellList* list = grid.cellList(x, z);
            // A cell without a list is written as a count of 0, because the reader expects a count
            // for each cell.
            const u32 count = list ? list->mCount : 0;
            writer.writeU32(count);
            if (count != 0)
                writer.write(list->mpEntries, count * width);
        }
    return true;
}

s32 walkGridCells(const cGridCollision& grid, s16 x0, s16 z0, s16 x1, s16 z1, GridCellWalkCallback callback,
                  void* user, bool stop) {
    s32 result = 0;
    // Both ends are included: x 2 to 4 with z 1 to 1 visits three cells, and an end below its
    // start visits none. The s32 counters matter, since an s16 one could never pass an end of
    // 32767.
    for (s32 x = x0; x <= x1; ++x)
        for (s32 z = z0; z <= z1; ++z) {
            // Without `stop` the result combines the bits of all visited cells; with it, the walk
            // ends at the first nonzero answer. Coordinates are passed on as given, not clipped to
            // the grid here.
            result |= callback(grid, x, z, user);
            if (stop && result != 0)
                return result;
        }
    return result;
}
