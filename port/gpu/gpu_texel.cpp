/*
 * Converts texels between their stored bytes and four floats in red, green, blue, alpha order, and
 * copies rectangles between surfaces on top of that conversion. Reads start at readLevel, which
 * takes block formats from the level's decoded pixels and hands other formats to readTexel.
 * copySurfaceRect moves raw rows when format and size agree; otherwise it reads through readLevel,
 * optionally blends four texels, and stores through writeTexel. The read and write switches must
 * keep the same bit layout for a format, or a round trip would swap or shift channels.
 */
#include "port/gpu/gpu_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace port::gpu {
namespace {

// Goes through memcpy because `at` need not be aligned for T and a cast pointer would break
// aliasing rules. Multi-byte values are taken in the host's byte order.
template <class T> T load(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T> void store(u8* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Maps 0..2^bits - 1 onto 0..1, so the largest code gives exactly 1: with 5 bits, 31 / 31 = 1.
// `bits` must stay below 32 for the shift to be defined; the widest use here is 24.
f32 unorm(u32 value, u32 bits) {
    return static_cast<f32>(value) / static_cast<f32>((1u << bits) - 1);
}

// Two's complement has one more negative code than positive ones. With 8 bits, -128 / 127 is about
// -1.008, so the max folds it onto -1, the same result as -127.
f32 snorm(s32 value, u32 bits) {
    return std::max(-1.0f, static_cast<f32>(value) / static_cast<f32>((1 << (bits - 1)) - 1));
}

// Clamps to -1..1, scales and rounds halves away from zero: with 8 bits, 0.5 becomes 63.5 and then
// 64, and -0.5 becomes -64. The lowest code, -128 here, is never produced.
s32 toSnorm(f32 value, u32 bits) {
    const f32 top = static_cast<f32>((1 << (bits - 1)) - 1);
    // Only NaN differs from itself. It has to leave before the clamp, which would pass it through
    // to an integer cast with no defined result.
    if (value != value)
        return 0;
    const f32 v = std::clamp(value, -1.0f, 1.0f) * top;
    return static_cast<s32>(v < 0 ? v - 0.5f : v + 0.5f);
}

void set(f32 out[4], f32 r, f32 g, f32 b, f32 a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace

// Channels a format lacks are filled in: missing colour and alpha usually read as 1, while A8
// gives black colour. `at` must have the format's full texel size readable behind it.
void readTexel(Format format, const u8* at, f32 out[4]) {
    switch (format) {
    // Blue is the lowest byte in memory, so red comes from at[2]. This matches the 32-bit word
    // writeTexel stores on a little-endian host.
    case Format::A8R8G8B8: {
        const f32* units = kByteUnits.data();
        set(out, units[at[2]], units[at[1]], units[at[0]], units[at[3]]);
        return;
    }
    case Format::X8R8G8B8:
        set(out, unorm(at[2], 8), unorm(at[1], 8), unorm(at[0], 8), 1.0f);
        return;
    case Format::A8B8G8R8:
        set(out, unorm(at[0], 8), unorm(at[1], 8), unorm(at[2], 8), unorm(at[3], 8));
        return;
    // Red sits in the low ten bits and alpha in the top two, so alpha can only be 0, 1/3, 2/3 or
    // 1.
    case Format::A2B10G10R10: {
        const u32 w = load<u32>(at);
        set(out, unorm(w & 0x3FF, 10), unorm((w >> 10) & 0x3FF, 10), unorm((w >> 20) & 0x3FF, 10),
            unorm(w >> 30, 2));
        return;
    }
    case Format::A16B16G16R16:
        set(out, unorm(load<u16>(at), 16), unorm(load<u16>(at + 2), 16), unorm(load<u16>(at + 4), 16),
            unorm(load<u16>(at + 6), 16));
        return;
    case Format::A16B16G16R16F:
        set(out, floatOfHalf(load<u16>(at)), floatOfHalf(load<u16>(at + 2)), floatOfHalf(load<u16>(at + 4)),
            floatOfHalf(load<u16>(at + 6)));
        return;
    case Format::A32B32G32R32F:
        set(out, load<f32>(at), load<f32>(at + 4), load<f32>(at + 8), load<f32>(at + 12));
        return;
    case Format::R32F:
        set(out, load<f32>(at), 1.0f, 1.0f, 1.0f);
        return;
    case Format::G32R32F:
        set(out, load<f32>(at), load<f32>(at + 4), 1.0f, 1.0f);
        return;
    case Format::R16F:
        set(out, floatOfHalf(load<u16>(at)), 1.0f, 1.0f, 1.0f);
        return;
    case Format::G16R16F:
        set(out, floatOfHalf(load<u16>(at)), floatOfHalf(load<u16>(at + 2)), 1.0f, 1.0f);
        return;
    case Format::G16R16:
        set(out, unorm(load<u16>(at), 16), unorm(load<u16>(at + 2), 16), 1.0f, 1.0f);
        return;
    case Format::V16U16:
        set(out, snorm(load<s16>(at), 16), snorm(load<s16>(at + 2), 16), 1.0f, 1.0f);
        return;
    case Format::Q16W16V16U16:
        set(out, snorm(load<s16>(at), 16), snorm(load<s16>(at + 2), 16), snorm(load<s16>(at + 4), 16),
            snorm(load<s16>(at + 6), 16));
        return;
    case Format::Q8W8V8U8:
        set(out, snorm(static_cast<s8>(at[0]), 8), snorm(static_cast<s8>(at[1]), 8),
            snorm(static_cast<s8>(at[2]), 8), snorm(static_cast<s8>(at[3]), 8));
        return;
    // Alpha is the top nibble, followed by red, green and blue. 0xF80F reads as red 8/15, green 0,
    // blue 1, alpha 1.
    case Format::A4R4G4B4: {
        const u32 v = load<u16>(at);
        set(out, unorm((v >> 8) & 0xF, 4), unorm((v >> 4) & 0xF, 4), unorm(v & 0xF, 4), unorm(v >> 12, 4));
        return;
    }
    case Format::R5G6B5: {
        const u32 v = load<u16>(at);
        set(out, unorm(v >> 11, 5), unorm((v >> 5) & 0x3F, 6), unorm(v & 0x1F, 5), 1.0f);
        return;
    }
    case Format::A1R5G5B5: {
        const u32 v = load<u16>(at);
        set(out, unorm((v >> 10) & 0x1F, 5), unorm((v >> 5) & 0x1F, 5), unorm(v & 0x1F, 5),
            unorm(v >> 15, 1));
        return;
    }
    case Format::L8:
        set(out, unorm(at[0], 8), unorm(at[0], 8), unorm(at[0], 8), 1.0f);
        return;
    case Format::L16: {
        const f32 l = unorm(load<u16>(at), 16);
        set(out, l, l, l, 1.0f);
        return;
    }
    case Format::A8:
        set(out, 0.0f, 0.0f, 0.0f, unorm(at[0], 8));
        return;
    // The upper 24 bits hold the depth and the low eight are dropped. The depth goes to all four
    // channels, so a reader may use whichever it likes: 0x80000000 gives about 0.5 in each.
    case Format::D24S8: {
        const f32 d = unorm(load<u32>(at) >> 8, 24);
        set(out, d, d, d, d);
        return;
    }
    default:
        set(out, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
}

// The inverse of readTexel for the formats listed. Packed fields are joined without masks, so each
// toUnorm result has to fit its bit count or it would spill into the neighbouring channel.
void writeTexel(Format format, const f32 c[4], u8* at) {
    switch (format) {
    case Format::A8R8G8B8:
    // X8R8G8B8 shares this store, so its top byte receives c[3]; readTexel ignores that byte and
    // answers alpha 1.
    case Format::X8R8G8B8:
        store<u32>(at, toUnorm(c[3], 8) << 24 | toUnorm(c[0], 8) << 16 | toUnorm(c[1], 8) << 8 |
                           toUnorm(c[2], 8));
        return;
    case Format::A8B8G8R8:
        store<u32>(at, toUnorm(c[3], 8) << 24 | toUnorm(c[2], 8) << 16 | toUnorm(c[1], 8) << 8 |
                           toUnorm(c[0], 8));
        return;
    case Format::A2B10G10R10:
        store<u32>(at, toUnorm(c[3], 2) << 30 | toUnorm(c[2], 10) << 20 | toUnorm(c[1], 10) << 10 |
                           toUnorm(c[0], 10));
        return;
    case Format::A16B16G16R16:
        for (u32 i = 0; i < 4; ++i)
            store<u16>(at + 2 * i, static_cast<u16>(toUnorm(c[i], 16)));
        return;
    case Format::A16B16G16R16F:
        for (u32 i = 0; i < 4; ++i)
            store<u16>(at + 2 * i, halfOfFloat(c[i]));
        return;
    // Float channels are copied bit for bit, with no clamping, so values outside 0..1 and NaN
    // survive.
    case Format::A32B32G32R32F:
        std::memcpy(at, c, 16);
        return;
    case Format::R32F:
        store<f32>(at, c[0]);
        return;
    case Format::G32R32F:
        std::memcpy(at, c, 8);
        return;
    case Format::R16F:
        store<u16>(at, halfOfFloat(c[0]));
        return;
    case Format::G16R16F:
        store<u16>(at, halfOfFloat(c[0]));
        store<u16>(at + 2, halfOfFloat(c[1]));
        return;
    case Format::G16R16:
        store<u16>(at, static_cast<u16>(toUnorm(c[0], 16)));
        store<u16>(at + 2, static_cast<u16>(toUnorm(c[1], 16)));
        return;
    case Format::V16U16:
        store<s16>(at, static_cast<s16>(toSnorm(c[0], 16)));
        store<s16>(at + 2, static_cast<s16>(toSnorm(c[1], 16)));
        return;
    case Format::Q16W16V16U16:
        for (u32 i = 0; i < 4; ++i)
            store<s16>(at + 2 * i, static_cast<s16>(toSnorm(c[i], 16)));
        return;
    case Format::Q8W8V8U8:
        // The cast to s8 and then u8 keeps the two's complement bits: -1.0 becomes -127 and is
        // stored as 0x81.
        for (u32 i = 0; i < 4; ++i)
            at[i] = static_cast<u8>(static_cast<s8>(toSnorm(c[i], 8)));
        return;
    case Format::A4R4G4B4:
        store<u16>(at, static_cast<u16>(toUnorm(c[3], 4) << 12 | toUnorm(c[0], 4) << 8 |
                                        toUnorm(c[1], 4) << 4 | toUnorm(c[2], 4)));
        return;
    case Format::R5G6B5:
        store<u16>(at, static_cast<u16>(toUnorm(c[0], 5) << 11 | toUnorm(c[1], 6) << 5 | toUnorm(c[2], 5)));
        return;
    case Format::A1R5G5B5:
        store<u16>(at, static_cast<u16>(toUnorm(c[3], 1) << 15 | toUnorm(c[0], 5) << 10 |
                                        toUnorm(c[1], 5) << 5 | toUnorm(c[2], 5)));
        return;
    // One-channel targets keep the first channel.
    case Format::L8:
        at[0] = static_cast<u8>(toUnorm(c[0], 8));
        return;
    case Format::L16:
        store<u16>(at, static_cast<u16>(toUnorm(c[0], 16)));
        return;
    // The one channel here is alpha, c[3], as readTexel returns it.
    case Format::A8:
        at[0] = static_cast<u8>(toUnorm(c[3], 8));
        return;
    // Formats without a case, D24S8 among them, leave the destination bytes untouched.
    default:
        return;
    }
}

void readLevel(const LevelStorage& level, u32 x, u32 y, u32 z, f32 out[4]) {
    if (isBlockFormat(level.format)) {
        // Decoded pixels are packed row after row and slice after slice, with alpha in the top
        // byte and blue in the lowest. In an 8 x 4 level, (3, 2) of slice 1 is entry (1 x 4 + 2) x
        // 8 + 3 = 51.
        const u32 p = level.decoded[(static_cast<size_t>(z) * level.height + y) * level.width + x];
        set(out, unorm((p >> 16) & 0xFF, 8), unorm((p >> 8) & 0xFF, 8), unorm(p & 0xFF, 8),
            unorm(p >> 24, 8));
        return;
    }
    // The pitches are byte strides, and the size_t casts keep the products from wrapping in 32
    // bits.
    const size_t offset = static_cast<size_t>(z) * level.slicePitch +
                          static_cast<size_t>(y) * level.rowPitch + static_cast<size_t>(x) * level.texelBytes;
    readTexel(level.format, level.data() + offset, out);
}

// Works on slice 0 of the source. Both rectangles are taken as already lying inside their levels,
// with right beyond left and bottom beyond top.
void copySurfaceRect(const LevelStorage& from, const Rect& s, LevelStorage& to, const Rect& d,
                     TextureFilterType filter) {
    const u32 sw = static_cast<u32>(s.right - s.left), sh = static_cast<u32>(s.bottom - s.top);
    const u32 dw = static_cast<u32>(d.right - d.left), dh = static_cast<u32>(d.bottom - d.top);
    const u32 bytes = formatBitsPerPixel(to.format) / 8;
    const bool same = sw == dw && sh == dh;
    // A copy between equal formats and sizes moves the rows as they are.
    if (same && from.format == to.format && !isBlockFormat(from.format)) {
        for (u32 y = 0; y < sh; ++y)
            std::memcpy(to.texel(static_cast<u32>(d.left), static_cast<u32>(d.top) + y),
                        from.data() + static_cast<size_t>(s.top + y) * from.rowPitch +
                            static_cast<size_t>(s.left) * bytes,
                        static_cast<size_t>(sw) * bytes);
        return;
    }
    f32 c[4], t[4];
    for (u32 y = 0; y < dh; ++y) {
        for (u32 x = 0; x < dw; ++x) {
            // The destination pixel's centre mapped into the source rectangle.
            const f32 u = (static_cast<f32>(x) + 0.5f) * static_cast<f32>(sw) / static_cast<f32>(dw);
            const f32 v = (static_cast<f32>(y) + 0.5f) * static_cast<f32>(sh) / static_cast<f32>(dh);
            // Equal sizes need no blending even under Linear: column 3 of 8 maps to 3.5 and
            // truncates to texel 3. The min guards against rounding up to the far edge.
            if (same || filter != TextureFilterType::Linear) {
                const u32 sx = std::min(sw - 1, static_cast<u32>(u)),
                          sy = std::min(sh - 1, static_cast<u32>(v));
                readLevel(from, static_cast<u32>(s.left) + sx, static_cast<u32>(s.top) + sy, 0, c);
            } else {
                // Texel centres lie at half positions, so half a texel is taken off before
                // splitting into index and fraction. Going from 2 to 4 columns, column 1 maps to
                // 0.75, then 0.25: texels 0 and 1 weigh 0.75 and 0.25. Column 0 would fall to
                // -0.25 and is held at 0.
                const f32 fx = std::max(0.0f, u - 0.5f), fy = std::max(0.0f, v - 0.5f);
                const u32 x0 = std::min(sw - 1, static_cast<u32>(fx)),
                          y0 = std::min(sh - 1, static_cast<u32>(fy));
                // At the far edge both indices name the same texel, so its weights still add up to
                // 1 and nothing outside the rectangle is read.
                const u32 x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
                const f32 ax = fx - static_cast<f32>(x0), ay = fy - static_cast<f32>(y0);
                for (f32& channel : c)
                    channel = 0.0f;
                const u32 xs[2] = {x0, x1}, ys[2] = {y0, y1};
                const f32 wx[2] = {1.0f - ax, ax}, wy[2] = {1.0f - ay, ay};
                // Four texels are blended whatever the scale. Shrinking 8 columns to 2, column 0
                // lands between texels 1 and 2, and texels 0 and 3 do not contribute.
                for (u32 j = 0; j < 2; ++j)
                    for (u32 i = 0; i < 2; ++i) {
                        readLevel(from, static_cast<u32>(s.left) + xs[i], static_cast<u32>(s.top) + ys[j], 0,
                                  t);
                        for (u32 k = 0; k < 4; ++k)
                            c[k] += t[k] * wx[i] * wy[j];
                    }
            }
            writeTexel(to.format, c, to.texel(static_cast<u32>(d.left) + x, static_cast<u32>(d.top) + y));
        }
    }
}

} // namespace port::gpu
