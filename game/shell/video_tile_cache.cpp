#include "game/shell/video_tile_cache.h"

#include "game/program/base/address_space.h"
#include "game/shell/video_renderer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace board::video {

namespace {

struct TileFormatInfo {
    u32 size;       // pixels, both ways
    u32 tileBytes;  // graphics bytes a tile
    u32 rowBytes;   // graphics bytes a row (the first size / 2 of them hold its pixels)
    u32 tileShift;  // log2 of tileBytes
    u32 pixelShift; // log2 of size * size
};
constexpr TileFormatInfo kTileFormats[3] = {{8, 64, 8, 6, 6}, {16, 128, 8, 7, 8}, {32, 512, 16, 9, 10}};

enum TileState : u8 { kUnknown = 0, kPresent = 1, kMissing = 2 };

// One bank's tiles of one format; the storage is made on first use (an unused format costs none).
struct FormatCache {
    std::unique_ptr<u8[]> states;
    std::unique_ptr<u8[]> indices;
    std::unique_ptr<u32[]> transparentRows;
    std::unique_ptr<u32[]> opaqueRows;
};

struct BankCache {
    FormatCache formats[3];
    u32 generation = 0;
    bool seen = false;
};

BankCache gBankCaches[kGraphicsBankCount];
u32 gEpoch = 0;

// Tiles of graphics outside the banks (a bank slot pointing elsewhere), decoded afresh each frame:
// what they point at may change at any time. Chunks stay put while the frame holds their tiles.
struct FrameArena {
    static constexpr u32 kChunkBytes = 0x10000;
    std::vector<std::unique_ptr<u8[]>> chunks;
    u32 chunk = 0;
    u32 used = 0;

    u8* take(u32 bytes) {
        if (chunk < chunks.size() && used + bytes > kChunkBytes) {
            ++chunk;
            used = 0;
        }
        if (chunk == chunks.size())
            chunks.push_back(std::make_unique<u8[]>(kChunkBytes + 2 * kDecodedTilePadding));
        u8* at = chunks[chunk].get() + kDecodedTilePadding + used;
        used += bytes;
        return at;
    }
    void clear() { chunk = used = 0; }
};
FrameArena gOtherTiles;

u32 tileCount(const TileFormatInfo& f) {
    return kGraphicsBankSpan / f.tileBytes;
}

struct RowKinds {
    u32 transparent; // bit r: row r is all colour 15
    u32 opaque;      // bit r: row r has no colour 15
};

// Decodes `graphics` into `indices`.
RowKinds decodeTile(const TileFormatInfo& f, const u8* graphics, u8* indices) {
    RowKinds kinds{0, 0};
    for (u32 row = 0; row < f.size; ++row) {
        const u8* in = graphics + row * f.rowBytes;
        u8* out = indices + row * f.size;
        bool clear = true, opaque = true;
        for (u32 i = 0; i < f.size / 2; ++i) {
            out[2 * i] = in[i] & 15;
            out[2 * i + 1] = in[i] >> 4;
            clear = clear && in[i] == 0xFF;
            opaque = opaque && (in[i] & 15) != 15 && (in[i] >> 4) != 15;
        }
        kinds.transparent |= u32{clear} << row;
        kinds.opaque |= u32{opaque} << row;
    }
    return kinds;
}

} // namespace

void refreshTileCache() {
    gOtherTiles.clear();
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank) {
        BankCache& cache = gBankCaches[bank];
        const u32 generation = graphicsBankGeneration(bank);
        if (cache.seen && cache.generation == generation)
            continue;
        cache.seen = true;
        cache.generation = generation;
        ++gEpoch;
        for (u32 f = 0; f < 3; ++f)
            if (cache.formats[f].states)
                std::memset(cache.formats[f].states.get(), kUnknown, tileCount(kTileFormats[f]));
    }
}

u32 tileCacheEpoch() {
    return gEpoch;
}

bool tilesLastAcrossFrames(u32 bank) {
    const u32 number = (bank - kGraphicsBankBase) / kRegionSpan;
    return number < kGraphicsBankCount && bank == graphicsBankAddress(number);
}

DecodedTile decodedTile(u32 bank, TileFormat format, u32 byteOffset) {
    const TileFormatInfo& f = kTileFormats[static_cast<u32>(format)];
    const u32 number = (bank - kGraphicsBankBase) / kRegionSpan;
    if (!tilesLastAcrossFrames(bank)) {
        const u8* graphics = peekRead(bank + byteOffset, f.tileBytes);
        if (graphics == nullptr)
            return {nullptr, 0, 0};
        u8* indices = gOtherTiles.take(f.size * f.size);
        const RowKinds kinds = decodeTile(f, graphics, indices);
        return {indices, kinds.transparent, kinds.opaque};
    }
    FormatCache& cache = gBankCaches[number].formats[static_cast<u32>(format)];
    const u32 count = tileCount(f);
    if (!cache.states) {
        cache.states = std::make_unique<u8[]>(count); // zeroed: all unknown
        const size_t bytes = size_t{count} * f.size * f.size;
        cache.indices.reset(new u8[bytes + 2 * kDecodedTilePadding]);
        std::memset(cache.indices.get(), 0, kDecodedTilePadding);
        std::memset(cache.indices.get() + kDecodedTilePadding + bytes, 0, kDecodedTilePadding);
        cache.transparentRows.reset(new u32[count]);
        cache.opaqueRows.reset(new u32[count]);
    }
    const u32 tile = byteOffset >> f.tileShift;
    u8* indices = cache.indices.get() + kDecodedTilePadding + (size_t{tile} << f.pixelShift);
    switch (cache.states[tile]) {
    case kPresent:
        return {indices, cache.transparentRows[tile], cache.opaqueRows[tile]};
    case kMissing:
        return {nullptr, 0, 0};
    default:
        break;
    }
    const u8* graphics = peekRead(bank + byteOffset, f.tileBytes);
    if (graphics == nullptr) {
        cache.states[tile] = kMissing;
        return {nullptr, 0, 0};
    }
    const RowKinds kinds = decodeTile(f, graphics, indices);
    cache.transparentRows[tile] = kinds.transparent;
    cache.opaqueRows[tile] = kinds.opaque;
    cache.states[tile] = kPresent;
    return {indices, kinds.transparent, kinds.opaque};
}

} // namespace board::video
