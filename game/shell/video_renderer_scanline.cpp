// The renderer's fast path: each screen line takes only the visible window of each layer, straight
// from the tile maps and the decoded tiles into the frame, front layer first, so a line that the
// front layers cover reads nothing of the layers behind; a layer whose tiles are clear all along a
// line is not read there at all. A tile row's map cells are resolved once and kept over frames
// while they and the view stay. The palette is converted only where its words changed. Objects are drawn as
// in the plain path, with the colour and priority-only passes of a tile in one. It gives what the plain path
// gives, bit for bit; the test that compares them is video_paths_test.cpp.

#include "game/program/base/address_space.h"
#include "game/shell/video_renderer_local.h"
#include "game/shell/video_tile_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace board::video {

namespace {

ScanlineKernels gKernelLimit = ScanlineKernels::Wide;
ScanlineKernels gKernels = ScanlineKernels::Portable; // set each frame: the processor's, limited

// Eight lanes of 16 bits (the compiler's vectors; plain code where the processor has none).
using Lanes = s16 __attribute__((vector_size(16)));

constexpr u32 kPaletteWordBytes = 2 * (kPaletteCount * kColoursPerPalette - 1); // to colour 14 of 127
constexpr TileFormat kLayerFormats[4] = {TileFormat::Size16, TileFormat::Size8, TileFormat::Size16,
                                         TileFormat::Size32};

// Each colour of ConvertedPalette split into its low and high byte, one 16-byte table a palette:
// the vector kernels look colours up sixteen at a time from these.
alignas(16) u8 gColourLow[kPaletteCount][kColoursPerPalette];
alignas(16) u8 gColourHigh[kPaletteCount][kColoursPerPalette];
// Bit p % 32 of word p / 32: a colour of palette p changed at this frame's conversion.
u32 gChangedPalettes[kPaletteCount / 32];

void storeColour(u32 index, u16 colour) {
    const u32 palette = index / kColoursPerPalette, c = index % kColoursPerPalette;
    if (gVideo.palette[index] != colour || gColourLow[palette][c] != static_cast<u8>(colour) ||
        gColourHigh[palette][c] != static_cast<u8>(colour >> 8))
        gChangedPalettes[palette / 32] |= 1u << (palette % 32);
    gVideo.palette[index] = colour;
    gColourLow[index / kColoursPerPalette][index % kColoursPerPalette] = static_cast<u8>(colour);
    gColourHigh[index / kColoursPerPalette][index % kColoursPerPalette] = static_cast<u8>(colour >> 8);
}

// Whether colours 0-14 of a palette's words are as they were.
bool samePalette(const u8* words, const u16* was) {
    Lanes a, b, c, d;
    std::memcpy(&a, words, sizeof a);
    std::memcpy(&b, words + 14, sizeof b); // colours 7-14
    std::memcpy(&c, was, sizeof c);
    std::memcpy(&d, was + 7, sizeof d);
    const Lanes differ = (a != c) | (b != d);
    u64 bits[2];
    std::memcpy(bits, &differ, sizeof bits);
    return (bits[0] | bits[1]) == 0;
}

void convertChangedPalette() {
    std::fill(std::begin(gChangedPalettes), std::end(gChangedPalettes), 0u);
    const u32 base = frameRecord().paletteBase;
    const u8* words = peekRead(base, kPaletteWordBytes);
    if (words == nullptr) {
        // Not all in one region: word by word, as the bounds-checked reads give them.
        for (u32 index = 0; index < kPaletteCount * kColoursPerPalette; ++index)
            storeColour(index, index % kColoursPerPalette == kTransparentColour
                                   ? 0
                                   : convertPaletteWord(read16(base + 2 * index)));
        gVideo.paletteWordsValid = false;
        return;
    }
    const bool all = !gVideo.paletteWordsValid || gVideo.paletteWordsBase != base;
    for (u32 index = 0; index < kPaletteCount * kColoursPerPalette; ++index) {
        if (index % kColoursPerPalette == 0 && !all &&
            samePalette(words + 2 * index, gVideo.paletteWords + index)) {
            index += kColoursPerPalette - 1; // colour 15 stays 0
            continue;
        }
        if (index % kColoursPerPalette == kTransparentColour) {
            storeColour(index, 0);
            continue;
        }
        u16 word;
        std::memcpy(&word, words + 2 * index, sizeof word);
        if (all || word != gVideo.paletteWords[index]) {
            gVideo.paletteWords[index] = word;
            storeColour(index, convertPaletteWord(word));
        }
    }
    gVideo.paletteWordsBase = base;
    gVideo.paletteWordsValid = true;
}

// A row of colour 15, for cells that draw nothing, with the padding of a decoded tile around it.
constexpr auto kClearRowPadded = [] {
    std::array<u8, 32 + 2 * kDecodedTilePadding> row{};
    row.fill(15);
    return row;
}();
constexpr const u8* kClearRow = kClearRowPadded.data() + kDecodedTilePadding;

// A map cell of one tile row, resolved when the row is first drawn: its decoded tile, colours and
// flips.
struct ResolvedCell {
    const u8* row0; // the decoded pixel that lands leftmost on the cell's first buffer row
                    // (kClearRow when the cell draws nothing)
    s32 rowStride;  // to the next buffer row's (negative when flipped vertically)
    u32 clearRows;  // bit r: buffer row r of the cell draws nothing
    u32 opaqueRows; // bit r: buffer row r of the cell draws every pixel
    u32 palette;
    bool mirrored; // flipped horizontally: pixels run leftwards from row0
};

constexpr u32 kMaxTileRows = 29;
// Colours a row fetch may write past the pixels asked for (a last part cell is stored whole).
constexpr u32 kFetchSlack = 8;

// One tile layer as the frame draws it.
struct LayerSource {
    u32 layer;
    const LayerGeometry* g;
    const u8* map[2]; // each record's map, when it lies in one region; else read word by word
    u32 bank;
    u32 columns;  // tile columns drawn a row
    bool missing; // a visible tile had no graphics
    bool resolved[kMaxTileRows];
    // Of each resolved tile row, bit r: buffer row r is clear (opaque) in every column drawn, so
    // in whatever window of it a line takes.
    u32 clearEverywhere[kMaxTileRows];
    u32 opaqueEverywhere[kMaxTileRows];
    u32 resolvedIn[kMaxTileRows]; // the frame serial of the row's resolving
    u32 palettes[kMaxTileRows];   // bit p: a cell that draws takes the layer's palette p
    ResolvedCell cells[kMaxTileRows][kRowScrollColumns];

    // What the resolved rows were resolved from, when they may serve the next frame: the view of
    // the map, and a copy of the map as it was read.
    struct View {
        u32 base, startX, startY, columns, bank, tileEpoch, warnedBanks;
        bool operator==(const View&) const = default;
    };
    bool kept = false;
    View view{};
    u8 mapCopy[kTileMapBytes];
};

struct MapCell {
    u32 code;
    u32 attribute;
};

MapCell readCell(const LayerSource& s, u32 record, u32 offset) {
    if (const u8* map = s.map[record]) {
        u16 w[2];
        std::memcpy(w, map + offset, sizeof w);
        return {w[0], w[1]};
    }
    const BoardAddress cell = gVideo.records[record].layerBase[s.layer - 1] + offset;
    return {read16(cell), read16(cell + 2)};
}

u32 recordIndexForLine(u32 line) {
    return line >= gVideo.records[0].splitLine() ? 1 : 0;
}

// Decides which tile rows resolved in earlier frames still hold. They do while both records show the
// layer alike from one map in one region, the view and the decoded tiles are the same as then, and
// the row's cells are unchanged: the map is compared with the copy taken when it was read.
void keepUnchangedRows(LayerSource& s) {
    const RasterLatchRecord& a = gVideo.records[0];
    const RasterLatchRecord& b = gVideo.records[1];
    const u32 layer = s.layer;
    const LayerSource::View view{
        a.layerBase[layer - 1], a.startX[layer],   a.startY[layer], s.columns, s.bank,
        tileCacheEpoch(),       gVideo.warnedBanks};
    const bool sameInBoth = a.layerBase[layer - 1] == b.layerBase[layer - 1] &&
                            a.startX[layer] == b.startX[layer] && a.startY[layer] == b.startY[layer];
    const u8* map = s.map[0];
    if (map == nullptr || !sameInBoth || !tilesLastAcrossFrames(s.bank)) {
        s.kept = false;
        std::fill(std::begin(s.resolved), std::end(s.resolved), false);
        return;
    }
    if (!s.kept || !(s.view == view)) {
        s.kept = true;
        s.view = view;
        std::memcpy(s.mapCopy, map, kTileMapBytes);
        std::fill(std::begin(s.resolved), std::end(s.resolved), false);
        return;
    }
    // Only the cells the tile rows read: the view's, the same as when the copy was taken. A cell's
    // offset is a column part plus a row part, and a column's cells lie side by side in the map, so
    // the rows fall into runs of adjacent cells, the same in every column: each run is compared whole.
    const LayerGeometry& g = *s.g;
    u32 mapY[kMaxTileRows];
    for (u32 tileRow = 0; tileRow < g.rows; ++tileRow)
        mapY[tileRow] = (a.startY[layer] + g.tileSize * tileRow) % g.mapSize;
    u32 runFirst[kMaxTileRows];
    u32 runCount = 0;
    for (u32 tileRow = 0; tileRow < g.rows; ++tileRow)
        if (tileRow == 0 ||
            mapCellOffset(layer, 0, mapY[tileRow]) != mapCellOffset(layer, 0, mapY[tileRow - 1]) + 4)
            runFirst[runCount++] = tileRow;
    u32 changed = 0; // bit r: tile row r
    for (u32 column = 0; column < s.columns; ++column) {
        const u32 mapX = (a.startX[layer] + g.tileSize * column) % g.mapSize;
        for (u32 run = 0; run < runCount; ++run) {
            const u32 first = runFirst[run];
            const u32 end = run + 1 < runCount ? runFirst[run + 1] : g.rows;
            const u32 cell = mapCellOffset(layer, mapX, mapY[first]);
            const u32 bytes = (end - first) * 4;
            if (std::memcmp(map + cell, s.mapCopy + cell, bytes) == 0)
                continue;
            for (u32 tileRow = first; tileRow < end; ++tileRow) {
                const u32 at = cell + (tileRow - first) * 4;
                if (std::memcmp(map + at, s.mapCopy + at, 4) != 0)
                    changed |= 1u << tileRow;
            }
            std::memcpy(s.mapCopy + cell, map + cell, bytes);
        }
    }
    for (u32 tileRow = 0; tileRow < g.rows; ++tileRow)
        if ((changed >> tileRow) & 1)
            s.resolved[tileRow] = false;
}

// Bit r of `rows` moved to bit size - 1 - r.
u32 upsideDown(u32 rows, u32 size) {
    u32 flipped = 0;
    for (u32 r = 0; r < size; ++r)
        flipped |= ((rows >> (size - 1 - r)) & 1) << r;
    return flipped;
}

// The cells of tile row `tileRow`, as the plain path draws that row.
const ResolvedCell* resolvedRow(LayerSource& s, u32 tileRow) {
    ResolvedCell* cells = s.cells[tileRow];
    if (s.resolved[tileRow])
        return cells;
    s.resolved[tileRow] = true;
    s.resolvedIn[tileRow] = gVideo.frameSerial;
    const LayerGeometry& g = *s.g;
    u32 clearEverywhere = ~0u, opaqueEverywhere = ~0u, palettes = 0;
    const u32 record = recordIndexForLine(tileRow * g.tileSize);
    const RasterLatchRecord& t = gVideo.records[record];
    const u32 mapY = (t.startY[s.layer] + g.tileSize * tileRow) % g.mapSize;
    const TileFormat format = kLayerFormats[s.layer];
    for (u32 column = 0; column < s.columns; ++column) {
        const u32 mapX = (t.startX[s.layer] + g.tileSize * column) % g.mapSize;
        const MapCell cell = readCell(s, record, mapCellOffset(s.layer, mapX, mapY));
        const u32 offset = static_cast<u32>(u64{cell.code} * g.tileBytes % kGraphicsBankSpan);
        const DecodedTile tile = decodedTile(s.bank, format, offset);
        const u32 size = g.tileSize;
        const u32 allRows = size == 32 ? ~0u : (1u << size) - 1;
        if (tile.indices == nullptr)
            s.missing = true;
        ResolvedCell& out = cells[column];
        out.palette = g.paletteFirst + (cell.attribute & 31);
        out.mirrored = (cell.attribute & 0x20) != 0;
        const bool flipY = (cell.attribute & 0x40) != 0;
        if (tile.indices == nullptr || tile.transparentRows == allRows) {
            out.row0 = kClearRow + (out.mirrored ? size - 1 : 0);
            out.rowStride = 0;
            out.clearRows = allRows;
            out.opaqueRows = 0;
            opaqueEverywhere = 0;
            continue;
        }
        out.row0 = tile.indices + (flipY ? (size - 1) * size : 0) + (out.mirrored ? size - 1 : 0);
        out.rowStride = flipY ? -static_cast<s32>(size) : static_cast<s32>(size);
        out.clearRows = flipY ? upsideDown(tile.transparentRows, size) : tile.transparentRows;
        out.opaqueRows = flipY ? upsideDown(tile.opaqueRows, size) : tile.opaqueRows;
        clearEverywhere &= out.clearRows;
        opaqueEverywhere &= out.opaqueRows;
        palettes |= 1u << (cell.attribute & 31);
    }
    s.palettes[tileRow] = palettes;
    s.clearEverywhere[tileRow] = clearEverywhere;
    s.opaqueEverywhere[tileRow] = opaqueEverywhere;
    return cells;
}

// Before an object tile draws over frame rows top + dy for the bits dy of `rows`, columns [x0, x1):
// of the visible window, the 16-pixel columns no object drew over since the layers were drawn
// there are kept, so the next frame can put the layers back under them.
void saveUnderObject(u32 top, u32 rows, u32 x0, u32 x1) {
    x0 = std::max(x0, kVisibleLeft);
    x1 = std::min(x1, kVisibleLeft + kVisibleWidth);
    if (x0 >= x1)
        return;
    const u32 columns = (2u << ((x1 - 1) / 16)) - (1u << (x0 / 16));
    // Only the visible rows: bit dy of `rows` is row top + dy (top may lie above the frame).
    const s32 above = static_cast<s32>(kVisibleTop) - static_cast<s32>(top);
    const s32 below = static_cast<s32>(kVisibleTop + kVisibleHeight) - static_cast<s32>(top);
    if (above > 0)
        rows &= above >= 16 ? 0 : ~0u << above;
    if (below < 16)
        rows &= below <= 0 ? 0 : (1u << below) - 1;
    if (rows == 0)
        return;
    const u32 skip = static_cast<u32>(__builtin_ctz(rows));
    const u32 first = top + skip;
    rows >>= skip;
    // Of sixteen rows from `first` on, the columns that objects draw over afresh (what each lost
    // since its layers were drawn or put back, and only where the frame draws it anew), and of
    // those the ones whose layers are not saved yet; bit dy of `copyRows`: row first + dy has some.
    u32 copies[16];
    u32 copyRows = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<s32>(columns));
    const __m128i rowBits = _mm_set1_epi32(static_cast<s32>(rows));
    for (u32 g = 0; g < 16; g += 4) {
        const auto at = [&](u32* array) { return reinterpret_cast<__m128i*>(array + first + g); };
        const __m128i bit = _mm_setr_epi32(1 << g, 2 << g, 4 << g, 8 << g);
        const __m128i inRows = _mm_cmpeq_epi32(_mm_and_si128(rowBits, bit), bit);
        const __m128i drawn = _mm_loadu_si128(at(gVideo.objectColumns));
        const __m128i kept = _mm_loadu_si128(at(gVideo.underKept));
        const __m128i redrawn = _mm_loadu_si128(at(gVideo.redrawnColumns));
        const __m128i fresh = _mm_andnot_si128(drawn, _mm_and_si128(_mm_and_si128(wanted, redrawn), inRows));
        const __m128i copy = _mm_andnot_si128(kept, fresh);
        _mm_storeu_si128(at(gVideo.objectColumns), _mm_or_si128(drawn, fresh));
        _mm_storeu_si128(at(gVideo.underKept), _mm_or_si128(kept, fresh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copies + g), copy);
        const s32 none = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(copy, _mm_setzero_si128())));
        copyRows |= static_cast<u32>(~none & 15) << g;
    }
#else
    for (u32 dy = 0; dy < 16; ++dy) {
        const u32 row = first + dy;
        const u32 fresh =
            ((rows >> dy) & 1) != 0 ? columns & ~gVideo.objectColumns[row] & gVideo.redrawnColumns[row] : 0;
        copies[dy] = fresh & ~gVideo.underKept[row];
        gVideo.objectColumns[row] |= fresh;
        gVideo.underKept[row] |= fresh;
        copyRows |= u32{copies[dy] != 0} << dy;
    }
#endif
    for (; copyRows != 0; copyRows &= copyRows - 1) {
        const u32 dy = static_cast<u32>(__builtin_ctz(copyRows));
        const u32 row = first + dy;
        for (u32 copy = copies[dy]; copy != 0; copy &= copy - 1) {
            const u32 column = static_cast<u32>(__builtin_ctz(copy));
            VideoState::UnderObjects& under =
                gVideo.underObjects[row - kVisibleTop][column - kVisibleLeft / 16];
            std::memcpy(under.pixels, &gFrameBuffer.pixels[row][column * 16], sizeof under.pixels);
            std::memcpy(under.priority, &gVideo.priority[row][column * 16], sizeof under.priority);
        }
    }
}

// Bit k: frame row `first + k` is drawn anew this frame (sixteen rows).
u32 redrawnRows(u32 first) {
#if defined(__SSE2__)
    const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gVideo.redrawn + first));
    return static_cast<u32>(_mm_movemask_epi8(_mm_cmpgt_epi8(flags, _mm_setzero_si128())));
#else
    u32 bits = 0;
    for (u32 i = 0; i < 16; ++i)
        bits |= u32{gVideo.redrawn[first + i]} << i;
    return bits;
#endif
}

// Bit r of sixteen moved to bit 15 - r.
u32 reverseRows16(u32 r) {
    r = ((r >> 1) & 0x5555) | ((r & 0x5555) << 1);
    r = ((r >> 2) & 0x3333) | ((r & 0x3333) << 2);
    r = ((r >> 4) & 0x0F0F) | ((r & 0x0F0F) << 4);
    return ((r >> 8) & 0x00FF) | ((r & 0x00FF) << 8);
}

// Puts the layers back in the 16-pixel columns `columns` of frame row `row` (a visible line)
// where objects drew over them.
void restoreUnderObjects(u32 row, u32 columns) {
    for (u32 drawn = gVideo.objectColumns[row] & columns; drawn != 0; drawn &= drawn - 1) {
        const u32 column = static_cast<u32>(__builtin_ctz(drawn));
        const VideoState::UnderObjects& under =
            gVideo.underObjects[row - kVisibleTop][column - kVisibleLeft / 16];
        std::memcpy(&gFrameBuffer.pixels[row][column * 16], under.pixels, sizeof under.pixels);
        std::memcpy(&gVideo.priority[row][column * 16], under.priority, sizeof under.priority);
    }
    gVideo.objectColumns[row] &= ~columns;
}

// Of the sixteen pixels from frame column `left` on, bit i: pixel left + i lies in one of the
// 16-pixel columns `columns`. Left of the frame, the pixels the frame holds are column 0's.
inline u32 pixelsInColumns(s32 left, u32 columns) {
    if (left < 0)
        return (columns & 1) != 0 ? 0xFFFFu : 0u;
    const u64 from = u64{columns} >> (left >> 4);
    const u32 shift = static_cast<u32>(left & 15);
    return ((from & 1) != 0 ? 0xFFFFu >> shift : 0u) |
           ((from & 2) != 0 ? (0xFFFFu << (16 - shift)) & 0xFFFFu : 0u);
}

// Whether each row of `rows` (bit dy: frame row top + dy, top >= 0) is drawn anew in every 16-pixel
// column that the sixteen pixels from frame column `left` on touch: pixelsInColumns would give all
// sixteen for each, so they need no mask.
inline bool rowsRedrawnWhole(s32 left, u32 top, u32 rows) {
    u32 need = 1; // left of the frame the pixels are column 0's
    if (left >= 0) {
        const u32 column = static_cast<u32>(left) >> 4;
        const bool two = (left & 15) != 0;
        if (column + two >= 32)
            return false;
        need = (two ? 3u : 1u) << column;
    }
    u32 whole = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<s32>(need));
    for (u32 g = 0; g < 16; g += 4) {
        const __m128i columns =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(gVideo.redrawnColumns + top + g));
        const __m128i all = _mm_cmpeq_epi32(_mm_and_si128(columns, wanted), wanted);
        whole |= static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(all))) << g;
    }
#else
    for (u32 dy = 0; dy < 16; ++dy)
        whole |= u32{(gVideo.redrawnColumns[top + dy] & need) == need} << dy;
#endif
    return (rows & ~whole) == 0;
}

// The byte shuffle (SSSE3) and the 32-byte vectors (AVX2) are x86 extensions here; elsewhere the
// same code is compiled plainly and never chosen.
#if defined(__x86_64__) || defined(__i386__)
#define VIDEO_KERNELS_X86 1
#else
#define VIDEO_KERNELS_X86 0
#endif

// The byte shuffle with a run-time index is g++'s own; clang builds (the fuzz targets) take the
// portable lookup inside the wide and shuffle kernels.
#if defined(__clang__)
#define VIDEO_KERNELS_HAVE_SHUFFLE 0
#else
#define VIDEO_KERNELS_HAVE_SHUFFLE 1
#endif

#if VIDEO_KERNELS_X86
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
#define VIDEO_KERNELS_SHUFFLE VIDEO_KERNELS_HAVE_SHUFFLE
#define VIDEO_KERNELS_WIDE 1
#include "game/shell/video_scanline_kernels.h"
#undef VIDEO_KERNELS_WIDE
#undef VIDEO_KERNELS_SHUFFLE
} // namespace wide
#if VIDEO_KERNELS_X86
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
namespace shuffle {
#define VIDEO_KERNELS_SHUFFLE VIDEO_KERNELS_HAVE_SHUFFLE
#define VIDEO_KERNELS_WIDE 0
#include "game/shell/video_scanline_kernels.h"
#undef VIDEO_KERNELS_WIDE
#undef VIDEO_KERNELS_SHUFFLE
} // namespace shuffle
#if VIDEO_KERNELS_X86
#pragma GCC pop_options
#endif

namespace portable {
#define VIDEO_KERNELS_SHUFFLE 0
#define VIDEO_KERNELS_WIDE 0
#include "game/shell/video_scanline_kernels.h"
#undef VIDEO_KERNELS_WIDE
#undef VIDEO_KERNELS_SHUFFLE
} // namespace portable

ScanlineKernels processorKernels() {
#if VIDEO_KERNELS_X86
    if (__builtin_cpu_supports("avx2"))
        return ScanlineKernels::Wide;
    if (__builtin_cpu_supports("ssse3"))
        return ScanlineKernels::Shuffle;
#endif
    return ScanlineKernels::Portable;
}

// `out` has room for kFetchSlack colours past `count`, whose values are left undefined.
void fetchLayerRow(LayerSource& s, u32 row, u32 x0, u32 count, u16* out) {
    switch (gKernels) {
    case ScanlineKernels::Wide:
        return wide::fetchLayerRow(s, row, x0, count, out);
    case ScanlineKernels::Shuffle:
        return shuffle::fetchLayerRow(s, row, x0, count, out);
    default:
        return portable::fetchLayerRow(s, row, x0, count, out);
    }
}

// Layer 2's row scroll moves one buffer row for each screen line. A line reads its own row moved by
// its own shift, unless the two records scroll by different fine y and the row is also a line of
// the other record's: then the row is built whole and moved as the plain path moves it.
// Of each record: its lines may read a layer-2 row that lines of the other record move (the two
// scroll by different fine y and the other one row-scrolls); set at the start of each frame.
bool gLayer2RowsMaybeShared[2];
// Of each record, its row-scroll table when it lies in one region (read in place), else null; set
// at the start of each frame too.
const u8* gRowScrollWords[2];

void noteLayer2RowSharing() {
    const bool apart = gVideo.records[0].fineY[2] != gVideo.records[1].fineY[2];
    for (u32 record = 0; record < 2; ++record) {
        gLayer2RowsMaybeShared[record] = apart && lineRowScrolled(gVideo.records[record ^ 1]);
        gRowScrollWords[record] = peekRead(gVideo.records[record].rowScrollTable, 2 * 1024);
    }
}

// rowScrollShift of screen line `line` with record `record`.
inline u32 lineRowScrollShift(u32 record, u32 line) {
    const RasterLatchRecord& r = gVideo.records[record];
    if (const u8* table = gRowScrollWords[record]) [[likely]] {
        u16 word;
        std::memcpy(&word, table + 2 * ((r.rowScrollIndex + line) % 1024), sizeof word);
        return word % 512;
    }
    return rowScrollShift(r, line);
}

bool layer2RowSharedWithOtherRecord(u32 line, u32 record) {
    const u32 other = record ^ 1;
    const RasterLatchRecord& o = gVideo.records[other];
    const u32 row = gVideo.records[record].fineY[2] + line;
    if (row < o.fineY[2])
        return false;
    const u32 otherLine = row - o.fineY[2];
    return otherLine != line && otherLine < kVisibleHeight && recordIndexForLine(otherLine) == other &&
           lineRowScrolled(o);
}

void fetchLayer2SharedRow(LayerSource& s, u32 line, u32 record, u16* out) {
    static u16 row[kLayerBufferWidth];
    static_assert(kRowScrollColumns * 16 + kFetchSlack <= kLayerBufferWidth);
    const u32 bufferRow = gVideo.records[record].fineY[2] + line;
    fetchLayerRow(s, bufferRow, 0, s.columns * 16, row);
    // The lines that move this row, in the order the plain path moves them.
    for (u32 r = 0; r < 2; ++r) {
        const RasterLatchRecord& rec = gVideo.records[r];
        if (bufferRow < rec.fineY[2] || !lineRowScrolled(rec))
            continue;
        const u32 y = bufferRow - rec.fineY[2];
        if (y >= kVisibleHeight || recordIndexForLine(y) != r)
            continue;
        std::memmove(row + rec.fineX[2], row + rec.fineX[2] + rowScrollShift(rec, y),
                     kVisibleWidth * sizeof(u16));
    }
    std::memcpy(out, row + gVideo.records[record].fineX[2], kVisibleWidth * sizeof(u16));
}

// Where screen line `line` of a layer reads its layer-buffer row: the row and the column of its
// first pixel; false when the row is one that two lines move (so is built whole).
bool lineRowAndColumn(const LayerSource& s, u32 line, u32& row, u32& x0) {
    const u32 record = recordIndexForLine(line);
    const RasterLatchRecord& r = gVideo.records[record];
    row = r.fineY[s.layer] + line;
    x0 = r.fineX[s.layer];
    if (s.layer != 2)
        return true;
    if (gLayer2RowsMaybeShared[record] && layer2RowSharedWithOtherRecord(line, record))
        return false;
    if (lineRowScrolled(r))
        x0 += lineRowScrollShift(record, line);
    return true;
}

// As lineRowAndColumn; a row that two lines move is built whole into `whole`.
bool lineSource(LayerSource& s, u32 line, u32& row, u32& x0, u16* whole) {
    if (lineRowAndColumn(s, line, row, x0))
        return true;
    fetchLayer2SharedRow(s, line, recordIndexForLine(line), whole);
    return false;
}

// The first missing tile in the plain path's drawing order, for the same report.
void warnFirstMissingLayerTile(const LayerSource& s) {
    if (missingGraphicsWarned(s.bank))
        return;
    const LayerGeometry& g = *s.g;
    for (u32 row = 0; row < g.rows; ++row) {
        const u32 record = recordIndexForLine(row * g.tileSize);
        const RasterLatchRecord& t = gVideo.records[record];
        const u32 mapY = (t.startY[s.layer] + g.tileSize * row) % g.mapSize;
        for (u32 column = 0; column < s.columns; ++column) {
            const u32 mapX = (t.startX[s.layer] + g.tileSize * column) % g.mapSize;
            const MapCell cell = readCell(s, record, mapCellOffset(s.layer, mapX, mapY));
            const u64 offset = u64{cell.code} * g.tileBytes;
            if (tileGraphics(s.bank, offset, g.tileBytes) == nullptr)
                return warnMissingGraphics(s.bank, offset);
        }
    }
}

struct LineLayer {
    LayerSource* source;
    s16 priority;
};

// The visible line is handled in chunks of 8 pixels: a layer behind is read only in the chunks
// that still have a hole.
constexpr u32 kChunk = 8;
constexpr u32 kChunks = kVisibleWidth / kChunk;
static_assert(kVisibleWidth % (2 * kChunk) == 0 && kChunks <= 64);

// Whether any lane of `v` is 0.
bool anyZero(Lanes v) {
#if defined(__SSE2__)
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(v == 0)) != 0;
#else
    u64 words[2];
    const Lanes zero = v == 0;
    std::memcpy(words, &zero, sizeof words);
    return (words[0] | words[1]) != 0;
#endif
}

// Bit 0: a lane of `a` is 0; bit 1: a lane of `b` is.
u64 zeroIn(Lanes a, Lanes b) {
#if defined(__SSE2__)
    const u32 bits = static_cast<u32>(_mm_movemask_epi8(
        _mm_packs_epi16(reinterpret_cast<__m128i>(a == 0), reinterpret_cast<__m128i>(b == 0))));
    return u64{(bits & 0xFF) != 0} | u64{(bits >> 8) != 0} << 1;
#else
    return u64{anyZero(a)} | u64{anyZero(b)} << 1;
#endif
}

// How a layer's buffer row covers a screen line.
enum class Cover : u8 { Clear, Opaque, Mixed };

static_assert(kLayers[1].tileSize == 8 && kLayers[2].tileSize == 16 && kLayers[3].tileSize == 32);

Cover lineCover(LayerSource& s, u32 line) {
    const u32 row = gVideo.records[recordIndexForLine(line)].fineY[s.layer] + line;
    const u32 shift = 2 + s.layer; // tiles of 8, 16, 32 lines
    const u32 tileRow = row >> shift;
    resolvedRow(s, tileRow);
    const u32 bit = 1u << (row & ((1u << shift) - 1));
    if (s.clearEverywhere[tileRow] & bit)
        return Cover::Clear;
    return s.opaqueEverywhere[tileRow] & bit ? Cover::Opaque : Cover::Mixed;
}

// The first layer that draws on the line writes all of it, holes and all, at `priority`. Gives
// the chunks left with a hole.
u64 fillLine(LayerSource& s, u32 line, s16 priority, bool opaque, u16* out, s16* depth) {
    static u16 fetched[kVisibleWidth + kFetchSlack];
    u32 row, x0;
    if (lineSource(s, line, row, x0, fetched))
        fetchLayerRow(s, row, x0, kVisibleWidth, fetched);
    const Lanes all = {priority, priority, priority, priority, priority, priority, priority, priority};
    if (opaque) {
        std::memcpy(out, fetched, kVisibleWidth * sizeof(u16));
        for (u32 x = 0; x < kVisibleWidth; x += 8)
            std::memcpy(depth + x, &all, sizeof all);
        return 0;
    }
    u64 holes = 0;
    for (u32 c = 0; c < kChunks; c += 2) {
        Lanes a, b;
        std::memcpy(&a, fetched + c * kChunk, sizeof a);
        std::memcpy(&b, fetched + c * kChunk + kChunk, sizeof b);
        std::memcpy(out + c * kChunk, &a, sizeof a);
        std::memcpy(out + c * kChunk + kChunk, &b, sizeof b);
        const Lanes da = all & (a != 0), db = all & (b != 0);
        std::memcpy(depth + c * kChunk, &da, sizeof da);
        std::memcpy(depth + c * kChunk + kChunk, &db, sizeof db);
        holes |= zeroIn(a, b) << c;
    }
    return holes;
}

// Fills the holes of `out` in the chunks `holes` from a layer behind at `priority`; gives the
// chunks still with a hole (none when the layer is opaque on the line).
u64 fillHoles(LayerSource& s, u32 line, u64 holes, s16 priority, bool opaque, u16* out, s16* depth) {
    static u16 whole[kVisibleWidth];
    static u16 fetched[kVisibleWidth + kFetchSlack];
    u32 row, x0;
    const bool direct = lineSource(s, line, row, x0, whole);
    const u16* in = whole;
    if (direct) {
        // All the runs of holes first: the merge below then reads colours whose stores are done.
        for (u64 runs = holes; runs != 0;) {
            const u32 first = static_cast<u32>(__builtin_ctzll(runs));
            u32 end = first;
            while (end < kChunks && ((runs >> end) & 1))
                ++end;
            runs &= end < 64 ? ~u64{0} << end : 0;
            fetchLayerRow(s, row, x0 + first * kChunk, (end - first) * kChunk, fetched + first * kChunk);
        }
        in = fetched;
    }
    u64 left = 0;
    for (; holes != 0; holes &= holes - 1) {
        const u32 x = static_cast<u32>(__builtin_ctzll(holes)) * kChunk;
        Lanes c, o, d;
        std::memcpy(&c, in + x, sizeof c);
        std::memcpy(&o, out + x, sizeof o);
        std::memcpy(&d, depth + x, sizeof d);
        const Lanes fill = (o == 0) & ~(c == 0);
        o |= c & fill;
        d = (d & ~fill) | (priority & fill);
        std::memcpy(out + x, &o, sizeof o);
        std::memcpy(depth + x, &d, sizeof d);
        if (!opaque)
            left |= u64{anyZero(o)} << (x / kChunk);
    }
    return left;
}

// What line `line`'s layers (front first) are drawn from. Gives Changed when a row it reads was
// resolved this frame or a palette of that row changed since the last frame, and Never for a line
// that reads a row two lines move (never kept).
enum class LineKeep : u8 { Same, Changed, Never };
LineKeep lineKeyOf(u32 line, u32 record, const LineLayer* layers, u32 count, VideoState::LineKey& key) {
    key = {record, count, {}};
    LineKeep keep = LineKeep::Same;
    for (u32 i = 0; i < count; ++i) {
        LayerSource& s = *layers[i].source;
        u32 row, x0;
        if (s.layer != 2) {
            row = gVideo.records[record].fineY[s.layer] + line;
            x0 = gVideo.records[record].fineX[s.layer];
        } else if (!lineRowAndColumn(s, line, row, x0)) {
            return LineKeep::Never;
        }
        key.from[i] = row | x0 << 16;
        const u32 tileRow = row >> (2 + s.layer);
        if (!s.resolved[tileRow])
            resolvedRow(s, tileRow);
        if (s.resolvedIn[tileRow] == gVideo.frameSerial ||
            (s.palettes[tileRow] & gChangedPalettes[s.layer]) != 0)
            keep = LineKeep::Changed;
    }
    return keep;
}

// The 16-pixel frame columns the tiles of object entry `e` touch; `besideWindow`: a tile reaches
// beside the visible window.
u32 objectColumnsOf(const ObjectEntry& e, bool& besideWindow) {
    const bool flipX = (e.attribute & 0x20) != 0;
    s32 x = objectStart(e.x, e.width(), flipX, recordForLine(0).objectListWords[3]);
    u32 columns = 0;
    besideWindow = false;
    for (u32 column = 0; column < e.width(); ++column, x = advanceTile(x, flipX)) {
        const s32 left = static_cast<s32>(kVisibleLeft) + x;
        besideWindow = besideWindow || left < static_cast<s32>(kVisibleLeft) ||
                       left + 16 > static_cast<s32>(kVisibleLeft + kVisibleWidth);
        const s32 a = std::max(left, 0);
        const s32 b = std::min(left + 16, static_cast<s32>(kFrameWidth));
        if (a < b)
            columns |= (2u << ((b - 1) / 16)) - (1u << (a / 16));
    }
    return columns;
}

// ORs `columns` into sixteen flags from `flags` on.
inline void orSixteen(u32* flags, u32 columns) {
#if defined(__SSE2__)
    const __m128i add = _mm_set1_epi32(static_cast<s32>(columns));
    for (u32 g = 0; g < 16; g += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(flags + g);
        _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), add));
    }
#else
    for (u32 i = 0; i < 16; ++i)
        flags[i] |= columns;
#endif
}

// The frame columns the tiles of object entry `e` touch; with `mark`, marks them in the frame rows
// they cover (every column when a tile reaches beside the visible window, whose margins are
// cleared whole).
u32 markObjectRows(const ObjectEntry& e, bool mark) {
    if (e.code == 0)
        return 0;
    bool beside = false;
    const u32 columns = objectColumnsOf(e, beside);
    if (!mark)
        return columns;
    const u32 marked = beside ? ~0u : columns;
    const bool flipY = (e.attribute & 0x40) != 0;
    s32 y = objectStart(e.y, e.height(), flipY, recordForLine(0).objectListWords[4]);
    for (u32 row = 0; row < e.height(); ++row, y = advanceTile(y, flipY)) {
        const s32 top = static_cast<s32>(kVisibleTop) + y;
        if (top >= 0 && top + 16 <= static_cast<s32>(kFrameHeight)) {
            orSixteen(gVideo.objectsChanged + top, marked);
            continue;
        }
        for (s32 r = std::max(top, 0); r < std::min(top + 16, static_cast<s32>(kFrameHeight)); ++r)
            gVideo.objectsChanged[r] |= marked;
    }
    return columns;
}

// Which rows the objects draw differently from last frame: those of the entries that changed (as
// they are and as they were), or every row when what all tiles are drawn from changed.
void markChangedObjects(u32 count) {
    const RasterLatchRecord& r = recordForLine(0);
    VideoState::ObjectView view{
        {r.objectListWords[3], r.objectListWords[4]}, {}, {}, tileCacheEpoch(), gLineWindow, gKernels};
    bool all = false;
    for (u32 i = 0; i < 8; ++i)
        view.levels[i] = r.objectLevel[i];
    for (u32 b = 0; b < 4; ++b) {
        view.banks[b] = slot(kSlotGraphicsBank0 + b);
        all = all || !tilesLastAcrossFrames(view.banks[b]);
    }
    all = all || !(view == gVideo.lastObjectView);
    std::fill(std::begin(gVideo.objectsChanged), std::end(gVideo.objectsChanged), all ? ~0u : 0u);
    gVideo.rowsInPart = false;
    std::fill(std::begin(gVideo.entrySame), std::end(gVideo.entrySame), false);
    // An entry as last frame keeps the columns found for it then.
    const u32 last = all ? 0 : gVideo.lastObjectCount;
    for (u32 i = 0; i < std::max(count, last); ++i) {
        const u16* now = gVideo.objects + 4 * i;
        const u16* then = gVideo.lastObjects + 4 * i;
        u64 nowWords, thenWords;
        std::memcpy(&nowWords, now, sizeof nowWords);
        std::memcpy(&thenWords, then, sizeof thenWords);
        if (i < count && i < last && nowWords == thenWords &&
            ((gChangedPalettes[0] >> (now[3] & 31)) & 1) == 0) {
            gVideo.entrySame[i] = true;
            continue;
        }
        if (i < count)
            gVideo.entryColumns[i] = markObjectRows({now[0], now[1], now[2], now[3]}, !all);
        if (i < last)
            markObjectRows({then[0], then[1], then[2], then[3]}, true);
    }
    std::memcpy(gVideo.lastObjects, gVideo.objects, count * 4 * sizeof(u16));
    gVideo.lastObjectCount = count;
    gVideo.lastObjectView = view;
    // Rows outside the visible window hold objects alone: drawn anew where those changed.
    for (u32 y = 0; y < kFrameHeight + 16; ++y)
        if (y < kVisibleTop || y >= kVisibleTop + kVisibleHeight) {
            gVideo.redrawn[y] = gVideo.objectsChanged[y] != 0 || gVideo.marginsUnknown || y >= kFrameHeight;
            gVideo.redrawnColumns[y] = gVideo.redrawn[y] ? ~0u : 0u;
        }
}

// The visible part of frame row `y`, and its priorities, all 0.
void clearWindowLine(u32 y) {
    if (gVideo.windowClear[y])
        return;
    std::memset(&gFrameBuffer.pixels[y][kVisibleLeft], 0, kVisibleWidth * sizeof(u16));
    std::memset(&gVideo.priority[y][kVisibleLeft], 0, kVisibleWidth * sizeof(s16));
    gVideo.windowClear[y] = true;
}

void renderLayers() {
    const RasterLatchRecord& chosen = frameRecord();
    const u32 mask = (chosen.layerControl() | 1) & slot(kSlotLayerEnableMask);
    static LayerSource sources[4];
    u32 draws[4];
    u32 drawCount = 0;
    bool used[4] = {};
    for (u32 position = 0; position < 4; ++position) {
        const u32 layer = chosen.order[position];
        if (layer == 0 || (mask & (1u << layer)) == 0)
            continue;
        draws[drawCount++] = layer;
        const LayerGeometry& g = kLayers[layer];
        const u32 columns = layer == 2 && layer2DrawnWide() ? kRowScrollColumns : g.columns;
        countTiles(static_cast<RendererCounter>(kLayer1Tiles + layer - 1), g.rows * columns);
        LayerSource& s = sources[layer];
        if (!used[layer]) {
            used[layer] = true;
            s.layer = layer;
            s.g = &g;
            s.bank = slot(kSlotGraphicsBank0 + 1);
            s.columns = columns;
            s.missing = false;
            for (u32 r = 0; r < 2; ++r)
                s.map[r] = peekRead(gVideo.records[r].layerBase[layer - 1], kTileMapBytes);
            keepUnchangedRows(s);
        }
    }

    // Each record's layers front first: the highest priority, and of equal ones the first drawn (a
    // later equal one does not draw over it). A layer drawn twice gives the same pixels twice.
    struct Order {
        LineLayer layers[4];
        u32 count = 0;
    } orders[2];
    for (u32 record = 0; record < 2; ++record) {
        Order& o = orders[record];
        for (u32 i = 0; i < drawCount; ++i) {
            const s16 priority = layerPriority(gVideo.records[record], draws[i]);
            bool again = false;
            for (u32 j = 0; j < o.count; ++j)
                again = again || o.layers[j].source->layer == draws[i];
            if (priority <= 0 || again)
                continue;
            // Insert behind the ones of equal or higher priority.
            u32 at = o.count++;
            for (; at > 0 && o.layers[at - 1].priority < priority; --at)
                o.layers[at] = o.layers[at - 1];
            o.layers[at] = {&sources[draws[i]], priority};
        }
    }

    // Lines are kept from the last frame only while both records order the same layers alike.
    static Order lastOrders[2];
    static ScanlineKernels lastKernels;
    bool sameOrders = lastKernels == gKernels;
    for (u32 record = 0; record < 2; ++record) {
        const Order& now = orders[record];
        Order& then = lastOrders[record];
        sameOrders = sameOrders && now.count == then.count;
        for (u32 i = 0; sameOrders && i < now.count; ++i)
            sameOrders = now.layers[i].source == then.layers[i].source &&
                         now.layers[i].priority == then.layers[i].priority;
        then = now;
    }
    lastKernels = gKernels;

    for (u32 line = 0; line < kVisibleHeight; ++line) {
        const u32 y = kVisibleTop + line;
        u16* out = &gFrameBuffer.pixels[y][kVisibleLeft];
        s16* depth = &gVideo.priority[y][kVisibleLeft];
        gVideo.redrawn[y] = true;
        gVideo.redrawnColumns[y] = ~0u;
        if (line < gLineWindow.first || line >= gLineWindow.end()) {
            clearWindowLine(y);
            gVideo.linesKnown[line] = false;
            gVideo.objectColumns[y] = 0;
            gVideo.underKept[y] = 0;
            continue;
        }
        const u32 record = recordIndexForLine(line);
        const LineLayer* layers = orders[record].layers;
        const u32 count = orders[record].count;
        VideoState::LineKey key;
        const LineKeep keep = lineKeyOf(line, record, layers, count, key);
        if (keep == LineKeep::Same && sameOrders && gVideo.linesKnown[line] && key == gVideo.lineKeys[line]) {
            // As last frame but in the columns where objects changed, which are drawn anew.
            const u32 again = gVideo.objectsChanged[y];
            gVideo.redrawnColumns[y] = again;
            if (again == 0) {
                gVideo.redrawn[y] = false;
                continue;
            }
            gVideo.rowsInPart = gVideo.rowsInPart || again != ~0u;
            restoreUnderObjects(y, again);
            gVideo.windowClear[y] = !gVideo.lineDrawn[line] && gVideo.objectColumns[y] == 0;
            continue;
        }
        gVideo.objectColumns[y] = 0;
        gVideo.underKept[y] = 0;
        gVideo.linesKnown[line] = keep != LineKeep::Never;
        gVideo.lineKeys[line] = key;

        // A layer clear on the line is passed over; one opaque on it hides the ones behind.
        bool drawn = false;
        u64 holes = 0;
        for (u32 i = 0; i < count; ++i) {
            LayerSource& s = *layers[i].source;
            const Cover cover = lineCover(s, line);
            if (cover == Cover::Clear)
                continue;
            const bool opaque = cover == Cover::Opaque;
            holes = drawn ? fillHoles(s, line, holes, layers[i].priority, opaque, out, depth)
                          : fillLine(s, line, layers[i].priority, opaque, out, depth);
            drawn = true;
            if (holes == 0)
                break;
        }
        gVideo.lineDrawn[line] = drawn;
        if (drawn)
            gVideo.windowClear[y] = false;
        else
            clearWindowLine(y);
    }
    for (u32 i = 0; i < drawCount; ++i)
        if (sources[draws[i]].missing)
            warnFirstMissingLayerTile(sources[draws[i]]);
}

// Everything outside the visible window, which the layers do not touch: the rows above and below
// it and the margins beside it, where objects drew; of the visible rows, those drawn anew.
void clearOutsideWindow() {
    constexpr u32 kBottom = kVisibleTop + kVisibleHeight;
    constexpr u32 kRight = kVisibleLeft + kVisibleWidth;
    for (u32 y = 0; y < kFrameHeight; ++y) {
        const u8 margins = gVideo.marginsUnknown ? kLeftMargin | kRightMargin : gVideo.marginDirty[y];
        // Rows drawn in some columns only keep what objects drew beside the window.
        if (margins == 0 || gVideo.redrawnColumns[y] != ~0u)
            continue;
        gVideo.marginDirty[y] = 0;
        if (y < kVisibleTop || y >= kBottom) {
            std::memset(gFrameBuffer.pixels[y], 0, sizeof gFrameBuffer.pixels[y]);
            std::memset(gVideo.priority[y], 0, sizeof gVideo.priority[y]);
            continue;
        }
        if (margins & kLeftMargin) {
            std::memset(gFrameBuffer.pixels[y], 0, kVisibleLeft * sizeof(u16));
            std::memset(gVideo.priority[y], 0, kVisibleLeft * sizeof(s16));
        }
        if (margins & kRightMargin) {
            std::memset(gFrameBuffer.pixels[y] + kRight, 0, (kFrameWidth - kRight) * sizeof(u16));
            std::memset(gVideo.priority[y] + kRight, 0, (kFrameWidth - kRight) * sizeof(s16));
        }
    }
    gVideo.marginsUnknown = false;
}

// Of each object bank slot, this frame: its graphics are all there, so none of its tiles is missing.
bool gObjectBankWhole[4];

// The columns frame rows [first, first + count) are drawn anew in, together (count <= 16). A row
// is drawn anew in some columns exactly when its flag says so.
inline u32 redrawnColumnsOver(u32 first, u32 count) {
    const u32* columns = gVideo.redrawnColumns + first;
#if defined(__SSE2__)
    if (count == 16) {
        const auto at = [&](u32 g) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + g)); };
        __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(4)), _mm_or_si128(at(8), at(12)));
        any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0x4E));
        any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0xB1));
        return static_cast<u32>(_mm_cvtsi128_si32(any));
    }
#endif
    u32 any = 0;
    for (u32 k = 0; k < count; ++k)
        any |= columns[k];
    return any;
}

// Whether an object tile at (x, y) may draw: it reaches into the frame's columns and into a row of
// the window that the frame draws anew in a column the tile touches (drawObjectTile's own first
// tests, before its graphics are looked up).
bool objectTileMayDraw(s32 x, s32 y) {
    const s32 left = static_cast<s32>(kVisibleLeft) + x;
    const s32 top = static_cast<s32>(kVisibleTop) + y;
    if (left <= -16 || left >= static_cast<s32>(kFrameWidth))
        return false;
    const s32 first = std::max(static_cast<s32>(objectRowFirst()), top);
    const s32 end = std::min(static_cast<s32>(objectRowEnd()), top + 16);
    if (first >= end)
        return false;
    // Left of the frame the pixels are column 0's.
    const u32 columns = left < 0 ? 1u : (((left & 15) != 0 ? 3u : 1u) << (static_cast<u32>(left) >> 4));
    return (redrawnColumnsOver(static_cast<u32>(first), static_cast<u32>(end - first)) & columns) != 0;
}

u32 drawObjectEntryFast(const ObjectEntry& e, s16 q, s16 claim, bool priorityPass) {
    const bool flipX = (e.attribute & 0x20) != 0;
    const bool flipY = (e.attribute & 0x40) != 0;
    const u32 palette = e.attribute & 31;
    const bool whole = gObjectBankWhole[(e.y >> 13) & 3];
    u32 drawn = 0;
    forEachObjectTile(e, [&](u32 bank, u64 offset, s32 x, s32 y) {
        // A tile that cannot draw is not looked up; it counts as drawn when its graphics are sure
        // to be there.
        if (whole && !objectTileMayDraw(x, y)) {
            ++drawn;
            return true;
        }
        const DecodedTile tile =
            decodedTile(bank, TileFormat::Size16, static_cast<u32>(offset % kGraphicsBankSpan));
        if (tile.indices == nullptr)
            return false;
        switch (gKernels) {
        case ScanlineKernels::Wide:
            wide::drawObjectTile(palette, tile, flipX, flipY, x, y, q, claim);
            break;
        case ScanlineKernels::Shuffle:
            shuffle::drawObjectTile(palette, tile, flipX, flipY, x, y, q, claim);
            break;
        default:
            portable::drawObjectTile(palette, tile, flipX, flipY, x, y, q, claim);
            break;
        }
        ++drawn;
        return true;
    });
    countTiles(kObjectTilesDrawn, drawn);
    if (priorityPass)
        countTiles(kObjectTilesPriorityOnly, drawn);
    return drawn;
}

// Whether a tile of entry `e` (touching the frame columns `columns`) covers a column of a row the
// frame draws anew.
bool coversRedrawnRow(const ObjectEntry& e, u32 columns) {
    if (columns == 0)
        return false;
    const bool flipY = (e.attribute & 0x40) != 0;
    s32 y = objectStart(e.y, e.height(), flipY, recordForLine(0).objectListWords[4]);
    for (u32 row = 0; row < e.height(); ++row, y = advanceTile(y, flipY)) {
        const s32 top = static_cast<s32>(kVisibleTop) + y;
        const s32 first = std::max(top, 0);
        const s32 end = std::min(top + 16, static_cast<s32>(kFrameHeight));
        if (first < end &&
            (redrawnColumnsOver(static_cast<u32>(first), static_cast<u32>(end - first)) & columns) != 0)
            return true;
    }
    return false;
}

// Draws entry `i`; one as last frame that covers no row drawn anew only counts its tiles again.
void drawObjectEntryOrKeep(u32 i, const ObjectEntry& e, s16 q, s16 claim, bool priorityPass) {
    if (gVideo.entrySame[i] && !coversRedrawnRow(e, gVideo.entryColumns[i])) {
        countTiles(kObjectTilesDrawn, gVideo.entryTiles[i]);
        if (priorityPass)
            countTiles(kObjectTilesPriorityOnly, gVideo.entryTiles[i]);
        return;
    }
    gVideo.entryTiles[i] = static_cast<u16>(drawObjectEntryFast(e, q, claim, priorityPass));
}

void renderObjects(u32 count) {
    for (u32 b = 0; b < 4; ++b)
        gObjectBankWhole[b] = peekRead(slot(kSlotGraphicsBank0 + b), kGraphicsBankSpan) != nullptr;
    const RasterLatchRecord& r = recordForLine(0);
    for (u32 i = count; i-- > 0;) {
        const ObjectEntry e = objectEntry(i);
        if (e.code == 0 || e.priority() == 7)
            continue;
        drawObjectEntryOrKeep(i, e, static_cast<s16>(r.objectLevel[e.priority()]), static_cast<s16>(i + 9),
                              true);
    }
    for (u32 i = 0; i < count; ++i) {
        const ObjectEntry e = objectEntry(i);
        if (e.code != 0 && e.priority() == 7)
            drawObjectEntryOrKeep(i, e, static_cast<s16>(i + 8), static_cast<s16>(i + 8), false);
    }
}

} // namespace

ScanlineKernels limitScanlineKernels(ScanlineKernels most) {
    const ScanlineKernels old = gKernelLimit;
    gKernelLimit = most;
    return old;
}

void renderScanlineFrame() {
    static const ScanlineKernels best = processorKernels();
    gKernels = std::min(best, gKernelLimit);
    ++gVideo.frameSerial;
    refreshTileCache();
    convertChangedPalette();
    noteLayer2RowSharing();
    const u32 objectCount = countedObjectEntries();
    markChangedObjects(objectCount);
    renderLayers();
    clearOutsideWindow();
    renderObjects(objectCount);
}

} // namespace board::video
