/*
 * Turns 8-bit RGBA texels into the bytes of device formats, appending to the caller's vector and
 * keeping no state between calls. packTexel picks one texel's layout and builds it from the
 * scaling helpers, which map 0..255 onto each channel's width. packBlock writes the alpha half,
 * where the format has one, ahead of the colour half. The colour half and the DXT5 alpha half work
 * alike: find two end points, build the palette a decoder derives from them, then store each
 * texel's nearest entry.
 */
#include "tools/maketex/texel_pack.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace maketex {

namespace {

using port::gpu::Format;

f32 unit(u8 c) {
    return static_cast<f32>(c) / 255.0f;
}
// 0..255 to 0..max, rounded.
u32 scaled(u8 c, u32 max) {
    // Adding 127 before the division rounds to nearest: 128 at max 31 gives (3968 + 127) / 255 =
    // 16. The widest max in use, 0xFFFFFF, peaks at 4278189952, which still fits 32 bits.
    return (u32{c} * max + 127) / 255;
}
// 0..255 to -1..1 as a signed value of `max` at 1, in two's complement of the field's width.
u32 signedScaled(u8 c, u32 max, u32 mask) {
    // The range is symmetric: with max 127, 0 becomes -127, stored as 0x81, and -128 never arises.
    // Both 127 and 128 round to 0 there, as no byte lies exactly halfway.
    const s32 v = static_cast<s32>(std::lround((unit(c) * 2.0f - 1.0f) * static_cast<f32>(max)));
    return static_cast<u32>(v) & mask;
}
u8 luminance(Rgba8 t) {
    return static_cast<u8>((299u * t.r + 587u * t.g + 114u * t.b + 500) / 1000);
}

// IEEE half from a float in 0..1 (no infinities or NaNs arise here).
u32 half(f32 value) {
    const u32 bits = std::bit_cast<u32>(value);
    const u32 sign = (bits >> 16) & 0x8000;
    // Moves the exponent from the float bias of 127 to the half bias of 15: 1.0 gives 15, while
    // zero, whose field is 0, gives -112 and returns as a bare sign below.
    const s32 exponent = static_cast<s32>((bits >> 23) & 0xFF) - 127 + 15;
    u32 mantissa = bits & 0x7FFFFF;
    if (exponent <= 0) {
        if (exponent < -10)
            return sign;
        mantissa |= 0x800000;
        const u32 shift = static_cast<u32>(14 - exponent);
        return sign | ((mantissa + (1u << (shift - 1))) >> shift);
    }
    // The highest dropped bit is added to the joined exponent and mantissa, so a mantissa that
    // rounds past 0x3FF carries into the exponent, which is the correct next value.
    const u32 rounded = (static_cast<u32>(exponent) << 10 | mantissa >> 13) + ((mantissa >> 12) & 1);
    return sign | rounded;
}

u32 rgb565(Rgba8 t) {
    return scaled(t.r, 31) << 11 | scaled(t.g, 63) << 5 | scaled(t.b, 31);
}
// Copies the top bits of each field into its empty low bits, so that 0 stays 0 and a full field
// reaches 255: 31 becomes 248 | 7.
Rgba8 expand565(u32 c) {
    const u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {static_cast<u8>(r << 3 | r >> 2), static_cast<u8>(g << 2 | g >> 4),
            static_cast<u8>(b << 3 | b >> 2), 255};
}
u32 distance(Rgba8 x, Rgba8 y) {
    const s32 dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
    return static_cast<u32>(dr * dr + dg * dg + db * db);
}
Rgba8 mix(Rgba8 x, Rgba8 y, u32 wx, u32 wy) {
    const u32 sum = wx + wy;
    return {static_cast<u8>((x.r * wx + y.r * wy) / sum), static_cast<u8>((x.g * wx + y.g * wy) / sum),
            static_cast<u8>((x.b * wx + y.b * wy) / sum), 255};
}

// The colour half of a block: two 565 end points and 2-bit indices.
void packColourBlock(const Rgba8 texels[16], bool allowTransparent, std::vector<u8>& out) {
    bool transparent = false;
    Rgba8 low{255, 255, 255, 255}, high{0, 0, 0, 255};
    for (u32 i = 0; i < 16; ++i) {
        const Rgba8& t = texels[i];
        // Transparent texels get index 3 whatever their colour, so they must not widen the end
        // points for the others.
        if (allowTransparent && t.a < 128) {
            transparent = true;
            continue;
        }
        low = {std::min(low.r, t.r), std::min(low.g, t.g), std::min(low.b, t.b), 255};
        high = {std::max(high.r, t.r), std::max(high.g, t.g), std::max(high.b, t.b), 255};
    }
    if (low.r > high.r) // every texel transparent
        low = high = {0, 0, 0, 255};
    // The end points are corners of the colours' bounding box and need not be texels of the block:
    // pure red with pure blue gives magenta and black.
    u32 c0 = rgb565(high), c1 = rgb565(low);
    Rgba8 palette[4];
    if (transparent) {
        // Three colours and transparency: the first end point must not be above the second.
        if (c0 > c1)
            std::swap(c0, c1);
        palette[0] = expand565(c0);
        palette[1] = expand565(c1);
        palette[2] = mix(palette[0], palette[1], 1, 1);
    } else {
        if (c0 < c1)
            std::swap(c0, c1);
        palette[0] = expand565(c0);
        palette[1] = expand565(c1);
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    }
    // A DXT1 decoder reads the mode from the order of the end points, and equal ones mean the
    // three-colour form. Index 3 would then be transparent, so a block of one colour must choose
    // among the first three entries.
    const bool fourColours = c0 > c1;
    u32 indices = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 best = 0;
        if (transparent && texels[i].a < 128) {
            best = 3;
        } else {
            const u32 choices = fourColours ? 4 : 3;
            for (u32 k = 1; k < choices; ++k)
                if (distance(texels[i], palette[k]) < distance(texels[i], palette[best]))
                    best = k;
        }
        indices |= best << (2 * i);
    }
    appendU16(out, c0);
    appendU16(out, c1);
    appendU32(out, indices);
}

// Eight interpolated alpha values from two end points, 3-bit indices.
void packAlphaBlock(const Rgba8 texels[16], std::vector<u8>& out) {
    u8 a0 = 0, a1 = 255;
    for (u32 i = 0; i < 16; ++i) {
        a0 = std::max(a0, texels[i].a);
        a1 = std::min(a1, texels[i].a);
    }
    u32 palette[8] = {a0, a1};
    // The palette a decoder uses when a0 is above a1: 255 and 0 give 218, 182, 145, 109, 72 and 36
    // after the two ends.
    for (u32 k = 1; k < 7; ++k)
        palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    u64 indices = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 best = 0;
        // With equal end points a decoder takes the six-value form, where indices 6 and 7 mean 0
        // and 255, so the search is skipped and the index stays 0.
        for (u32 k = 1; k < 8 && a0 != a1; ++k)
            if (std::abs(static_cast<s32>(palette[k]) - texels[i].a) <
                std::abs(static_cast<s32>(palette[best]) - texels[i].a))
                best = k;
        indices |= u64{best} << (3 * i);
    }
    out.push_back(a0);
    out.push_back(a1);
    for (u32 i = 0; i < 6; ++i)
        out.push_back(static_cast<u8>(indices >> (8 * i)));
}

} // namespace

u32 texelBytes(Format format) {
    const u32 bits = port::gpu::formatBitsPerPixel(format);
    return bits == 0 ? 4 : bits / 8;
}

void packTexel(Format format, Rgba8 t, std::vector<u8>& out) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::Unknown:
        // Format names run from the highest bits to the lowest, so this little-endian word lies in
        // the file as blue, green, red, alpha.
        appendU32(out, u32{t.a} << 24 | u32{t.r} << 16 | u32{t.g} << 8 | t.b);
        break;
    case Format::A8B8G8R8:
        appendU32(out, u32{t.a} << 24 | u32{t.b} << 16 | u32{t.g} << 8 | t.r);
        break;
    case Format::Q8W8V8U8:
        appendU32(out, signedScaled(t.a, 127, 0xFF) << 24 | signedScaled(t.b, 127, 0xFF) << 16 |
                           signedScaled(t.g, 127, 0xFF) << 8 | signedScaled(t.r, 127, 0xFF));
        break;
    case Format::A2B10G10R10:
        appendU32(out, scaled(t.a, 3) << 30 | scaled(t.b, 1023) << 20 | scaled(t.g, 1023) << 10 |
                           scaled(t.r, 1023));
        break;
    case Format::A16B16G16R16:
        for (u8 c : {t.r, t.g, t.b, t.a})
            appendU16(out, scaled(c, 0xFFFF));
        break;
    case Format::Q16W16V16U16:
        for (u8 c : {t.r, t.g, t.b, t.a})
            appendU16(out, signedScaled(c, 0x7FFF, 0xFFFF));
        break;
    case Format::A16B16G16R16F:
        for (u8 c : {t.r, t.g, t.b, t.a})
            appendU16(out, half(unit(c)));
        break;
    case Format::A32B32G32R32F:
        for (u8 c : {t.r, t.g, t.b, t.a})
            appendU32(out, std::bit_cast<u32>(unit(c)));
        break;
    case Format::G32R32F:
        appendU32(out, std::bit_cast<u32>(unit(t.r)));
        appendU32(out, std::bit_cast<u32>(unit(t.g)));
        break;
    case Format::R32F:
        appendU32(out, std::bit_cast<u32>(unit(t.r)));
        break;
    case Format::G16R16F:
        appendU16(out, half(unit(t.r)));
        appendU16(out, half(unit(t.g)));
        break;
    case Format::G16R16:
        appendU16(out, scaled(t.r, 0xFFFF));
        appendU16(out, scaled(t.g, 0xFFFF));
        break;
    case Format::V16U16:
        appendU16(out, signedScaled(t.r, 0x7FFF, 0xFFFF));
        appendU16(out, signedScaled(t.g, 0x7FFF, 0xFFFF));
        break;
    case Format::R16F:
        appendU16(out, half(unit(t.r)));
        break;
    case Format::L16:
        appendU16(out, scaled(luminance(t), 0xFFFF));
        break;
    case Format::L8:
        out.push_back(luminance(t));
        break;
    case Format::A8:
        out.push_back(t.a);
        break;
    case Format::A4R4G4B4:
        appendU16(out, scaled(t.a, 15) << 12 | scaled(t.r, 15) << 8 | scaled(t.g, 15) << 4 | scaled(t.b, 15));
        break;
    case Format::R5G6B5:
        appendU16(out, rgb565(t));
        break;
    case Format::A1R5G5B5:
        appendU16(out, (t.a >= 128 ? 0x8000u : 0u) | scaled(t.r, 31) << 10 | scaled(t.g, 31) << 5 |
                           scaled(t.b, 31));
        break;
    case Format::D24S8:
        appendU32(out, scaled(luminance(t), 0xFFFFFF) << 8 | t.a);
        break;
    default:
        // Zeros of the texel's length keep the following texels at their offsets when a format has
        // no case above.
        for (u32 i = 0; i < texelBytes(format); ++i)
            out.push_back(0);
        break;
    }
}

void packBlock(Format format, const Rgba8 texels[16], std::vector<u8>& out) {
    if (format == Format::DXT3) {
        u64 alpha = 0;
        for (u32 i = 0; i < 16; ++i)
            alpha |= u64{scaled(texels[i].a, 15)} << (4 * i);
        for (u32 i = 0; i < 8; ++i)
            out.push_back(static_cast<u8>(alpha >> (8 * i)));
    } else if (format == Format::DXT5) {
        packAlphaBlock(texels, out);
    }
    // DXT3 and DXT5 hold alpha in their own half, so there a texel's colour counts even when its
    // alpha is low.
    packColourBlock(texels, format == Format::DXT1, out);
}

} // namespace maketex
