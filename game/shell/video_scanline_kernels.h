// The scanline renderer's inner loops. No include guard: video_renderer_scanline.cpp includes this
// three times: into namespace `wide` for processors with 32-byte vectors (a row of an object tile
// in one), into `shuffle` for ones with a byte shuffle (16 colours looked up at once), and into
// `portable` for any. VIDEO_KERNELS_WIDE and VIDEO_KERNELS_SHUFFLE say which. Included after
// ResolvedCell, LayerSource, resolvedRow, Lanes and the colour tables.

using Bytes = u8 __attribute__((vector_size(16)));
using Words = u64 __attribute__((vector_size(16)));

// The colours of `n` decoded pixels from `in` on, in palette `palette`: rightwards, or leftwards
// from `in` when `mirrored`. Up to 7 colours past them may be written with undefined values.
inline void lookupColours(u32 palette, const u8* in, u32 n, bool mirrored, u16* out) {
#if VIDEO_KERNELS_SHUFFLE
    Bytes low, high;
    std::memcpy(&low, gColourLow[palette], sizeof low);
    std::memcpy(&high, gColourHigh[palette], sizeof high);
    constexpr Bytes kReverse = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    constexpr Bytes kReverse8 = {7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15};
    constexpr Bytes kFirstHalf = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    constexpr Bytes kSecondHalf = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    for (; n >= 16; n -= 16, out += 16) {
        Bytes index;
        std::memcpy(&index, mirrored ? in - 15 : in, sizeof index);
        if (mirrored)
            index = __builtin_shuffle(index, kReverse);
        const Bytes l = __builtin_shuffle(low, index);
        const Bytes h = __builtin_shuffle(high, index);
        const Bytes first = __builtin_shuffle(l, h, kFirstHalf);
        const Bytes second = __builtin_shuffle(l, h, kSecondHalf);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + 8, &second, sizeof second);
        in += mirrored ? -16 : 16;
    }
    while (n > 0) {
        // Eight at a time; a last few are looked up and stored as eight (a decoded tile's padding
        // makes the load safe).
        u64 eight;
        std::memcpy(&eight, mirrored ? in - 7 : in, sizeof eight);
        Bytes index = reinterpret_cast<Bytes>(Words{eight, 0});
        if (mirrored)
            index = __builtin_shuffle(index, kReverse8);
        const Bytes first =
            __builtin_shuffle(__builtin_shuffle(low, index), __builtin_shuffle(high, index), kFirstHalf);
        std::memcpy(out, &first, sizeof first);
        if (n <= 8)
            return;
        n -= 8;
        out += 8;
        in += mirrored ? -8 : 8;
    }
#else
    const u16* colours = gVideo.palette + palette * kColoursPerPalette;
    if (mirrored) {
        for (u32 i = 0; i < n; ++i)
            out[i] = colours[in[-static_cast<s32>(i)]];
    } else {
        for (u32 i = 0; i < n; ++i)
            out[i] = colours[in[i]];
    }
#endif
}

// The colours of one whole cell row of `size` pixels, as lookupColours gives them.
template <u32 size> inline void lookupCell(u32 palette, const u8* in, bool mirrored, u16* out) {
#if VIDEO_KERNELS_SHUFFLE
    if constexpr (size == 8) {
        Bytes low, high;
        std::memcpy(&low, gColourLow[palette], sizeof low);
        std::memcpy(&high, gColourHigh[palette], sizeof high);
        u64 eight;
        std::memcpy(&eight, mirrored ? in - 7 : in, sizeof eight);
        Bytes index = reinterpret_cast<Bytes>(Words{eight, 0});
        if (mirrored)
            index = __builtin_shuffle(index, Bytes{7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15});
        const Bytes first = __builtin_shuffle(__builtin_shuffle(low, index), __builtin_shuffle(high, index),
                                              Bytes{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23});
        std::memcpy(out, &first, sizeof first);
        return;
    }
#endif
    lookupColours(palette, in, size, mirrored, out);
}

// Pixels [x0, x0 + count) of layer-buffer row `row` as the plain path draws it (before row scroll):
// colours, 0 where transparent.
template <u32 size> void fetchLayerRowOf(LayerSource& s, u32 row, u32 x0, u32 count, u16* out) {
    const ResolvedCell* cells = resolvedRow(s, row / size);
    const u32 inRow = row % size;
    const ResolvedCell* cell = cells + x0 / size;
    // Part of a cell: looked up like any other pixels (a clear row gives colour 15, which is 0).
    const auto part = [&](u32 first, u32 n) {
        const u8* in = cell->row0 + static_cast<s32>(inRow) * cell->rowStride;
        lookupColours(cell->palette, cell->mirrored ? in - first : in + first, n, cell->mirrored, out);
        out += n, count -= n;
    };
    if (const u32 first = x0 % size; first != 0) {
        part(first, std::min(size - first, count));
        ++cell;
    }
    for (; count >= size; count -= size, out += size, ++cell) {
        if (size >= 16 && ((cell->clearRows >> inRow) & 1)) {
            const Lanes zero = {};
            for (u32 i = 0; i < size; i += 8)
                std::memcpy(out + i, &zero, sizeof zero);
            continue;
        }
        lookupCell<size>(cell->palette, cell->row0 + static_cast<s32>(inRow) * cell->rowStride,
                         cell->mirrored, out);
    }
    if (count > 0)
        part(0, count);
}

inline void fetchLayerRow(LayerSource& s, u32 row, u32 x0, u32 count, u16* out) {
    switch (s.layer) {
    case 1:
        return fetchLayerRowOf<8>(s, row, x0, count, out);
    case 2:
        return fetchLayerRowOf<16>(s, row, x0, count, out);
    default:
        return fetchLayerRowOf<32>(s, row, x0, count, out);
    }
}

#if VIDEO_KERNELS_SHUFFLE
// The 16 colours of a sprite tile row `in` (mirrored when `flipX`) from a palette's colour bytes.
inline void spriteRowColours(Bytes low, Bytes high, const u8* in, bool flipX, Lanes c[2]) {
    Bytes index;
    std::memcpy(&index, in, sizeof index);
    if (flipX)
        index = __builtin_shuffle(index, Bytes{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    const Bytes l = __builtin_shuffle(low, index);
    const Bytes h = __builtin_shuffle(high, index);
    c[0] = reinterpret_cast<Lanes>(
        __builtin_shuffle(l, h, Bytes{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}));
    c[1] = reinterpret_cast<Lanes>(
        __builtin_shuffle(l, h, Bytes{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}));
}
#endif

// One object tile. An opaque pixel at priority at most `claim` takes `claim`, and its colour when
// the priority was at most `q` as well (q <= claim): the plain path's colour pass at q followed by
// its priority-only pass at claim, or its one colour pass when q == claim.
inline void drawObjectTile(u32 palette, const DecodedTile& tile, bool flipX, bool flipY, s32 x, s32 y, s16 q,
                           s16 claim) {
    const s32 left = static_cast<s32>(kVisibleLeft) + x;
    const s32 top = static_cast<s32>(kVisibleTop) + y;
    const u32 firstColumn = static_cast<u32>(std::max(0, -left));
    const u32 endColumn = static_cast<u32>(std::clamp(static_cast<s32>(kFrameWidth) - left, 0, 16));
    const u32 firstRow = static_cast<u32>(std::max(0, static_cast<s32>(objectRowFirst()) - top));
    const u32 endRow = static_cast<u32>(std::clamp(static_cast<s32>(objectRowEnd()) - top, 0, 16));
    if (firstColumn >= endColumn || firstRow >= endRow)
        return;
    // The rows it draws, bit dy for tile row dy: not clear, and drawn anew this frame (the others
    // stay as last frame drew them).
    u32 rows = (redrawnRows(static_cast<u32>(top + static_cast<s32>(firstRow))) << firstRow) &
               ((1u << endRow) - 1) & ~(flipY ? reverseRows16(tile.transparentRows) : tile.transparentRows);
    if (rows == 0)
        return;
    // Of rows whose layers stay, only the columns where objects changed are drawn: bit i of
    // `pixels[dy]` lets pixel i of tile row dy be drawn.
    u32 pixels[16];
    bool inPart = false;
    if (gVideo.rowsInPart && (top < 0 || !rowsRedrawnWhole(left, static_cast<u32>(top), rows))) {
        for (u32 r = rows; r != 0; r &= r - 1) {
            const u32 dy = static_cast<u32>(__builtin_ctz(r));
            pixels[dy] = pixelsInColumns(left, gVideo.redrawnColumns[static_cast<u32>(top) + dy]);
            inPart = inPart || pixels[dy] != 0xFFFF;
            if (pixels[dy] == 0)
                rows &= ~(1u << dy);
        }
        if (rows == 0)
            return;
    }
    saveUnderObject(static_cast<u32>(top), rows, static_cast<u32>(left + static_cast<s32>(firstColumn)),
                    static_cast<u32>(left + static_cast<s32>(endColumn)));
    const u8 margins =
        static_cast<u8>((left < static_cast<s32>(kVisibleLeft) ? kLeftMargin : 0) |
                        (left + 16 > static_cast<s32>(kVisibleLeft + kVisibleWidth) ? kRightMargin : 0));
    {
        // The rows drawn, and of them those outside the visible window (all of them beside it).
        // Sixteen flags from the first row on: marking rows past the tile only costs a clear.
        const u32 rowA = static_cast<u32>(top + static_cast<s32>(firstRow));
        const u32 rowB = static_cast<u32>(top + static_cast<s32>(endRow));
        constexpr u32 kBottom = kVisibleTop + kVisibleHeight;
        std::memset(gVideo.windowClear + rowA, false, 16);
        if (margins != 0) {
            Bytes flags;
            std::memcpy(&flags, gVideo.marginDirty + rowA, sizeof flags);
            flags |= margins;
            std::memcpy(gVideo.marginDirty + rowA, &flags, sizeof flags);
        }
        if (rowA < kVisibleTop || rowB > kBottom) {
            for (u32 row = rowA; row < rowB; ++row)
                if (row < kVisibleTop || row >= kBottom)
                    gVideo.marginDirty[row] = kLeftMargin | kRightMargin;
        }
    }
#if VIDEO_KERNELS_SHUFFLE
    Bytes low, high;
    std::memcpy(&low, gColourLow[palette], sizeof low);
    std::memcpy(&high, gColourHigh[palette], sizeof high);
#endif
    // d <= q as d < q + 1: one compare (q < 1024 cannot overflow).
    const s16 qAbove = static_cast<s16>(q + 1);
    const s16 claimAbove = static_cast<s16>(claim + 1);
#if VIDEO_KERNELS_WIDE && VIDEO_KERNELS_SHUFFLE
    if (firstColumn == 0 && endColumn == 16) {
        // The whole width of the tile: one row in one step, walking the rows by pointers.
        using Wide = s16 __attribute__((vector_size(32)));
        const s32 step = flipY ? -16 : 16;
        const u8* in = tile.indices + (flipY ? 15 - firstRow : firstRow) * 16;
        u16* out = gFrameBuffer.pixels[static_cast<u32>(top) + firstRow] + left;
        s16* depth = gVideo.priority[static_cast<u32>(top) + firstRow] + left;
        for (u32 dy = firstRow; dy < endRow; ++dy, in += step, out += kFrameWidth, depth += kFrameWidth) {
            if (((rows >> dy) & 1) == 0)
                continue;
            Lanes c[2];
            spriteRowColours(low, high, in, flipX, c);
            const Wide w =
                __builtin_shufflevector(c[0], c[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            Wide o, d;
            std::memcpy(&o, out, sizeof o);
            std::memcpy(&d, depth, sizeof d);
            Wide takes = (d < claimAbove) & ~(w == 0);
            if (inPart) {
                constexpr Wide kBit = {1,     2,     4,     8,     16,     32,     64,     128,
                                       0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, -0x8000};
                const s16 v = static_cast<s16>(pixels[dy]);
                const Wide allowed = {v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v};
                takes &= (allowed & kBit) != Wide{};
            }
            const Wide colour = (d < qAbove) & takes;
            o = (o & ~colour) | (w & colour);
            d = (d & ~takes) | (claim & takes);
            std::memcpy(out, &o, sizeof o);
            std::memcpy(depth, &d, sizeof d);
        }
        return;
    }
#endif
    for (u32 dy = firstRow; dy < endRow; ++dy) {
        const u32 sourceRow = flipY ? 15 - dy : dy;
        if (((rows >> dy) & 1) == 0)
            continue;
        const u8* in = tile.indices + sourceRow * 16;
        Lanes c[2];
#if VIDEO_KERNELS_SHUFFLE
        spriteRowColours(low, high, in, flipX, c);
#else
        u16 looked[16];
        lookupColours(palette, flipX ? in + 15 : in, 16, flipX, looked);
        std::memcpy(c, looked, sizeof c);
#endif
        const u32 line = static_cast<u32>(top + static_cast<s32>(dy));
        u16* out = gFrameBuffer.pixels[line] + left + static_cast<s32>(firstColumn);
        s16* depth = gVideo.priority[line] + left + static_cast<s32>(firstColumn);
        if (firstColumn == 0 && endColumn == 16) {
            for (u32 half = 0; half < 2; ++half) {
                Lanes o, d;
                std::memcpy(&o, out + 8 * half, sizeof o);
                std::memcpy(&d, depth + 8 * half, sizeof d);
                Lanes takes = (d < claimAbove) & ~(c[half] == 0);
                if (inPart) {
                    constexpr Lanes kBit = {1, 2, 4, 8, 16, 32, 64, 128};
                    const s16 v = static_cast<s16>(pixels[dy] >> (8 * half));
                    const Lanes allowed = {v, v, v, v, v, v, v, v};
                    takes &= (allowed & kBit) != Lanes{};
                }
                const Lanes colour = (d < qAbove) & takes;
                o = (o & ~colour) | (c[half] & colour);
                d = (d & ~takes) | (claim & takes);
                std::memcpy(out + 8 * half, &o, sizeof o);
                std::memcpy(depth + 8 * half, &d, sizeof d);
            }
            continue;
        }
        u16 colours[16];
        std::memcpy(colours, c, sizeof colours);
        for (u32 i = 0; i < endColumn - firstColumn; ++i) {
            const u16 colour = colours[firstColumn + i];
            const s16 d = depth[i];
            const bool takes =
                colour != 0 && d <= claim && (!inPart || ((pixels[dy] >> (firstColumn + i)) & 1));
            out[i] = takes && d <= q ? colour : out[i];
            depth[i] = takes ? claim : d;
        }
    }
}
