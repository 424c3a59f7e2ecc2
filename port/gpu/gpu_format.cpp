/*
 * Describes how pixel formats are laid out in memory and converts their texels to and from one
 * common 32-bit colour word, with alpha in the top byte, then red, green and blue. The size
 * queries all rest on the bits-per-pixel table, where 0 marks a format that has no storage.
 * Decoding takes either one pixel or a whole 4x4 compressed block, while encoding covers the
 * uncompressed colour formats alone. The functions keep no state between calls, and the caller
 * must supply pointers to enough bytes for the format.
 */
#include "port/gpu/gpu_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace port::gpu {

// For the block formats this is an average over the 4x4 block: DXT1 packs 16 pixels into 8 bytes,
// hence 4 bits each. A result of 0 is what hasStorage and formatRowCount test for, so a new format
// must be entered here before the other queries accept it.
u32 formatBitsPerPixel(Format format) {
    switch (format) {
    case Format::A32B32G32R32F:
        return 128;
    case Format::A16B16G16R16F:
    case Format::A16B16G16R16:
    case Format::Q16W16V16U16:
    case Format::G32R32F:
        return 64;
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A2B10G10R10:
    case Format::R32F:
    case Format::D24S8:
    case Format::A8B8G8R8:
    case Format::Q8W8V8U8:
    case Format::G16R16F:
    case Format::G16R16:
    case Format::V16U16:
        return 32;
    case Format::A4R4G4B4:
    case Format::R16F:
    case Format::L16:
    case Format::R5G6B5:
    case Format::A1R5G5B5:
        return 16;
    case Format::L8:
    case Format::A8:
    case Format::DXT3:
    case Format::DXT5:
        return 8;
    case Format::DXT1:
        return 4;
    // These are listed by name, with no default label, so a compiler that checks switches over
    // enums can point out a format added later.
    case Format::Unknown:
    case Format::Index16:
    case Format::R2VB:
        break;
    }
    return 0;
}

bool isBlockFormat(Format format) {
    return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

// Bytes from one row to the next with no padding; for block formats a row is a row of blocks. A
// DXT1 width of 5 gives (5 + 3) / 4 = 2 blocks, so 16 bytes.
u32 formatRowPitch(Format format, u32 width) {
    // Block formats must leave before the per-pixel formula, where DXT1's 4 bits divided by 8
    // would come to 0 bytes.
    if (isBlockFormat(format))
        return std::max(1u, (width + 3) / 4) * blockBytes(format);
    return width * (formatBitsPerPixel(format) / 8);
}

// Counts the rows that formatRowPitch measures: a block format 10 pixels high has (10 + 3) / 4 =
// 3. Block formats have at least one row, even at height 0.
u32 formatRowCount(Format format, u32 height) {
    if (formatBitsPerPixel(format) == 0)
        return 0;
    return isBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

// Gives 16 for anything but DXT1, uncompressed formats included, so the answer means something
// only once isBlockFormat holds.
u32 blockBytes(Format format) {
    return format == Format::DXT1 ? 8 : 16;
}

bool hasStorage(Format format) {
    return formatBitsPerPixel(format) != 0;
}

// Each format accepted here has its own case in encodePixel; one added later needs a case there
// too, or writes to it would leave the target unchanged.
bool isColorTargetFormat(Format format) {
    // A software target takes any uncompressed colour format.
    return hasStorage(format) && !isBlockFormat(format) && format != Format::D24S8;
}

namespace {

// Copying bytes allows an address of any alignment; the value takes the host's byte order.
u32 loadWord(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

u16 loadHalf(const u8* at) {
    u16 value;
    std::memcpy(&value, at, 2);
    return value;
}

f32 loadFloat(const u8* at) {
    f32 value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

namespace {

// Half-float bits of a value in [0, 1] (colour channels); rounds to nearest even.
u16 halfOfUnit(f32 value) {
    const u32 bits = std::bit_cast<u32>(value);
    // Moves the exponent from the float's bias of 127 to the half's 15: 0.5 has a stored exponent
    // of 126, which becomes 14.
    const s32 exponent = static_cast<s32>((bits >> 23) & 0xFF) - 127 + 15;
    // An exponent below -10 means a value under 2^-25, less than half the smallest half-float
    // step, so it rounds to 0.
    if (value <= 0.0f || exponent < -10)
        return 0;
    // Makes the implicit leading one explicit, giving 24 significant bits that a subnormal result
    // can shift down.
    u32 mantissa = (bits & 0x7FFFFF) | 0x800000;
    // A normal result drops 23 - 10 = 13 bits. A subnormal one has no exponent to scale it, so it
    // shifts further, from 14 places up to 24.
    u32 shift = exponent > 0 ? 13 : static_cast<u32>(14 - exponent);
    u32 half = exponent > 0 ? static_cast<u32>(exponent) << 10 : 0;
    u32 kept = mantissa >> shift;
    const u32 rest = mantissa & ((1u << shift) - 1);
    const u32 halfway = 1u << (shift - 1);
    // Rounding up may carry out of the mantissa. For a normal value 0x7FF becomes 0x800, and the
    // sum below then moves to the next exponent with an empty mantissa, which is the right result.
    if (rest > halfway || (rest == halfway && (kept & 1)))
        ++kept;
    // The implicit bit of a normal value is carried by the exponent field.
    half = exponent > 0 ? half + (kept - 0x400) : kept;
    return static_cast<u16>(half);
}

} // namespace

namespace {

// A float channel clamped to 0-1 as 8 bits (NaN reads as 0).
u32 unitByte(f32 value) {
    // Written as a negated comparison because NaN fails every ordered comparison and so lands here
    // too.
    if (!(value > 0.0f))
        return 0;
    // Also catches infinity, which must not reach the integer conversion below.
    if (value >= 1.0f)
        return 255;
    return static_cast<u32>(value * 255.0f + 0.5f);
}

// An unsigned channel of `bits` bits scaled to 8 bits, rounded.
u32 scaledByte(u32 value, u32 bits) {
    const u32 top = (1u << bits) - 1;
    // Adding half the divisor rounds to nearest: a 10-bit 512 gives (130560 + 511) / 1023 = 128.
    // Even 16-bit input stays within 32 bits.
    return (value * 255 + top / 2) / top;
}

// A signed normalised channel; negative values clamp to 0 as colours cannot show them.
u32 signedByte(s32 value, u32 bits) {
    // The largest positive value maps to 255: with 8 bits top is 127, so 64 gives (16320 + 63) /
    // 127 = 129.
    const s32 top = (1 << (bits - 1)) - 1;
    if (value <= 0)
        return 0;
    return (static_cast<u32>(std::min(value, top)) * 255 + static_cast<u32>(top) / 2) / static_cast<u32>(top);
}

// Nothing is masked, so each channel must already lie in 0-255 or it spills into its neighbour.
u32 argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The shift picks the channel of a packed colour: 24 alpha, 16 red, 8 green, 0 blue.
u32 byteOf(u32 color, u32 shift) {
    return (color >> shift) & 0xFF;
}

f32 unitOf(u32 color, u32 shift) {
    return static_cast<f32>(byteOf(color, shift)) / 255.0f;
}

// 8-bit channel to `bits` bits, rounded.
u32 narrowed(u32 color, u32 shift, u32 bits) {
    const u32 top = (1u << bits) - 1;
    // Maps 255 to the full value of the narrow channel; 128 in 5 bits is (3968 + 127) / 255 = 16.
    return (byteOf(color, shift) * top + 127) / 255;
}

// 8-bit channel to a positive signed normalised value of `bits` bits.
u32 signedNarrowed(u32 color, u32 shift, u32 bits) {
    // One bit fewer than the channel holds, so the sign bit stays clear and 255 becomes 127 or
    // 32767.
    const u32 top = (1u << (bits - 1)) - 1;
    return (byteOf(color, shift) * top + 127) / 255;
}

void colorOf565(u16 packed, u32 rgb[3]) {
    const u32 r = (packed >> 11) & 0x1F, g = (packed >> 5) & 0x3F, b = packed & 0x1F;
    // Repeating the top bits in the low ones stretches the range to its full width: 31 becomes 248
    // | 7 = 255, where a plain shift would stop at 248.
    rgb[0] = r << 3 | r >> 2;
    rgb[1] = g << 2 | g >> 4;
    rgb[2] = b << 3 | b >> 2;
}

// The colour half of a block; DXT3 and DXT5 always take the four-colour form.
void decodeColors(const u8* block, bool fourColorsAlways, u32 out[16]) {
    const u16 c0 = loadHalf(block), c1 = loadHalf(block + 2);
    u32 palette[4][3];
    colorOf565(c0, palette[0]);
    colorOf565(c1, palette[1]);
    // The order of the packed endpoints selects the form, so swapping them changes the palette.
    // Equal endpoints give the three-colour form.
    const bool four = fourColorsAlways || c0 > c1;
    u32 alpha[4] = {255, 255, 255, 255};
    for (u32 i = 0; i < 3; ++i) {
        if (four) {
            // Blends the already widened channels and truncates: endpoints 255 and 0 give 170 and
            // 85.
            palette[2][i] = (2 * palette[0][i] + palette[1][i]) / 3;
            palette[3][i] = (palette[0][i] + 2 * palette[1][i]) / 3;
        } else {
            palette[2][i] = (palette[0][i] + palette[1][i]) / 2;
            palette[3][i] = 0;
        }
    }
    if (!four)
        alpha[3] = 0; // the transparent entry of the three-colour form
    const u32 indices = loadWord(block + 4);
    for (u32 p = 0; p < 16; ++p) {
        // Two bits a pixel, starting from the lowest: pixel 5 uses bits 10 and 11.
        const u32 index = (indices >> (2 * p)) & 3;
        out[p] = argb(alpha[index], palette[index][0], palette[index][1], palette[index][2]);
    }
}

} // namespace

// Reads blockBytes(format) bytes and writes all 16 pixels, row by row, as packed colours.
void decodeBlock(Format format, const u8* block, u32 out[16]) {
    switch (format) {
    case Format::DXT1:
        decodeColors(block, false, out);
        return;
    case Format::DXT3: {
        // The colours fill the second 8 bytes. They are decoded first because the alpha loop then
        // replaces the opaque alpha they come with.
        decodeColors(block + 8, true, out);
        u64 bits;
        std::memcpy(&bits, block, 8);
        // Four bits of alpha a pixel; times 17 spreads 0-15 over 0-255, so 8 becomes 136.
        for (u32 p = 0; p < 16; ++p)
            out[p] = (out[p] & 0xFFFFFFu) | static_cast<u32>((bits >> (4 * p)) & 0xF) * 17 << 24;
        return;
    }
    case Format::DXT5: {
        decodeColors(block + 8, true, out);
        const u32 a0 = block[0], a1 = block[1];
        u32 alpha[8] = {a0, a1};
        // As with the colours, endpoint order selects the form: six blends between the ends, or
        // four blends plus exact 0 and 255. With ends 255 and 0, entry 2 is 6 * 255 / 7 = 218.
        if (a0 > a1) {
            for (u32 k = 2; k < 8; ++k)
                alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        } else {
            for (u32 k = 2; k < 6; ++k)
                alpha[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // Must start at zero, since the copy fills just six of the eight bytes. The sixteen 3-bit
        // indices use those 48 bits.
        u64 bits = 0;
        std::memcpy(&bits, block + 2, 6);
        for (u32 p = 0; p < 16; ++p)
            out[p] = (out[p] & 0xFFFFFFu) | alpha[(bits >> (3 * p)) & 7] << 24;
        return;
    }
    default:
        std::fill(out, out + 16, 0u);
        return;
    }
}

// Reads formatBitsPerPixel(format) / 8 bytes. Block formats and formats without storage give 0, as
// they have no single pixel to read here.
u32 decodePixel(Format format, const u8* at) {
    switch (format) {
    case Format::A8R8G8B8:
        return loadWord(at);
    case Format::X8R8G8B8:
        // The top byte carries no alpha, so whatever it holds is replaced by opaque.
        return loadWord(at) | 0xFF000000u;
    case Format::A8B8G8R8:
        return argb(at[3], at[0], at[1], at[2]);
    case Format::A2B10G10R10: {
        const u32 w = loadWord(at);
        // Two alpha bits times 85 give 0, 85, 170 or 255. Red sits in the lowest ten bits, the
        // reverse of A8R8G8B8's order.
        return argb((w >> 30) * 85, scaledByte(w & 0x3FF, 10), scaledByte((w >> 10) & 0x3FF, 10),
                    scaledByte((w >> 20) & 0x3FF, 10));
    }
    case Format::A16B16G16R16:
        return argb(scaledByte(loadHalf(at + 6), 16), scaledByte(loadHalf(at), 16),
                    scaledByte(loadHalf(at + 2), 16), scaledByte(loadHalf(at + 4), 16));
    case Format::A16B16G16R16F:
        return argb(unitByte(floatOfHalf(loadHalf(at + 6))), unitByte(floatOfHalf(loadHalf(at))),
                    unitByte(floatOfHalf(loadHalf(at + 2))), unitByte(floatOfHalf(loadHalf(at + 4))));
    case Format::A32B32G32R32F:
        return argb(unitByte(loadFloat(at + 12)), unitByte(loadFloat(at)), unitByte(loadFloat(at + 4)),
                    unitByte(loadFloat(at + 8)));
    // Channels a format lacks read as 1, alpha included, as samplers give them.
    case Format::R32F:
        return argb(255, unitByte(loadFloat(at)), 255, 255);
    case Format::G32R32F:
        return argb(255, unitByte(loadFloat(at)), unitByte(loadFloat(at + 4)), 255);
    case Format::R16F:
        return argb(255, unitByte(floatOfHalf(loadHalf(at))), 255, 255);
    case Format::G16R16F:
        return argb(255, unitByte(floatOfHalf(loadHalf(at))), unitByte(floatOfHalf(loadHalf(at + 2))), 255);
    case Format::G16R16:
        return argb(255, scaledByte(loadHalf(at), 16), scaledByte(loadHalf(at + 2), 16), 255);
    case Format::V16U16:
        // The cast to s16 restores the sign before widening; without it -1 would arrive as 65535
        // and clamp to full brightness instead of 0.
        return argb(255, signedByte(static_cast<s16>(loadHalf(at)), 16),
                    signedByte(static_cast<s16>(loadHalf(at + 2)), 16), 255);
    case Format::Q16W16V16U16:
        return argb(signedByte(static_cast<s16>(loadHalf(at + 6)), 16),
                    signedByte(static_cast<s16>(loadHalf(at)), 16),
                    signedByte(static_cast<s16>(loadHalf(at + 2)), 16),
                    signedByte(static_cast<s16>(loadHalf(at + 4)), 16));
    case Format::Q8W8V8U8:
        return argb(signedByte(static_cast<s8>(at[3]), 8), signedByte(static_cast<s8>(at[0]), 8),
                    signedByte(static_cast<s8>(at[1]), 8), signedByte(static_cast<s8>(at[2]), 8));
    case Format::A4R4G4B4: {
        const u32 v = loadHalf(at);
        return argb(((v >> 12) & 0xF) * 17, ((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
    }
    case Format::R5G6B5: {
        u32 rgb[3];
        colorOf565(loadHalf(at), rgb);
        return argb(255, rgb[0], rgb[1], rgb[2]);
    }
    case Format::A1R5G5B5: {
        const u32 v = loadHalf(at);
        auto five = [](u32 c) { return c << 3 | c >> 2; };
        return argb(v & 0x8000 ? 255 : 0, five((v >> 10) & 0x1F), five((v >> 5) & 0x1F), five(v & 0x1F));
    }
    case Format::L8:
        return argb(255, at[0], at[0], at[0]);
    case Format::L16: {
        const u32 grey = scaledByte(loadHalf(at), 16);
        return argb(255, grey, grey, grey);
    }
    case Format::A8:
        // Unlike the other formats that lack channels, the colour here reads as 0.
        return argb(at[0], 0, 0, 0);
    case Format::D24S8: {
        // Stored as depth << 8 | stencil; read as the stencil above the 24-bit depth.
        const u32 word = loadWord(at);
        // The left shift pushes the depth out of the word and leaves the stencil on top:
        // 0x12345678 becomes 0x78123456.
        return word >> 8 | word << 24;
    }
    default:
        return 0;
    }
}

// The counterpart of decodePixel for the formats isColorTargetFormat accepts. It writes exactly
// one pixel's bytes; channels the format lacks are dropped.
void encodePixel(Format format, u32 color, u8* out) {
    auto storeWord = [&](u32 value) { std::memcpy(out, &value, 4); };
    // Values go out in list order from the lowest address, so the multi-channel lists below begin
    // with red.
    auto storeHalves = [&](std::initializer_list<u16> values) {
        u32 i = 0;
        for (u16 v : values)
            std::memcpy(out + 2 * i++, &v, 2);
    };
    auto storeFloats = [&](std::initializer_list<f32> values) {
        u32 i = 0;
        for (f32 v : values)
            std::memcpy(out + 4 * i++, &v, 4);
    };
    // Times 257 repeats the byte in both halves, 0x80 becoming 0x8080, which scaledByte turns back
    // into exactly 0x80.
    auto wide = [&](u32 shift) { return static_cast<u16>(byteOf(color, shift) * 257); };
    auto half = [&](u32 shift) { return halfOfUnit(unitOf(color, shift)); };
    auto signedWide = [&](u32 shift) { return static_cast<u16>(signedNarrowed(color, shift, 16)); };
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        // For X8R8G8B8 the alpha byte is stored as given; decodePixel overrides it on reading.
        storeWord(color);
        return;
    case Format::A8B8G8R8:
        out[0] = static_cast<u8>(byteOf(color, 16));
        out[1] = static_cast<u8>(byteOf(color, 8));
        out[2] = static_cast<u8>(byteOf(color, 0));
        out[3] = static_cast<u8>(byteOf(color, 24));
        return;
    case Format::A2B10G10R10:
        // Alpha keeps its top two bits without rounding, so 63 stores 0, while the colour channels
        // round to nearest.
        storeWord(narrowed(color, 16, 10) | narrowed(color, 8, 10) << 10 | narrowed(color, 0, 10) << 20 |
                  (color >> 30) << 30);
        return;
    case Format::A16B16G16R16:
        storeHalves({wide(16), wide(8), wide(0), wide(24)});
        return;
    case Format::A16B16G16R16F:
        storeHalves({half(16), half(8), half(0), half(24)});
        return;
    case Format::A32B32G32R32F:
        storeFloats({unitOf(color, 16), unitOf(color, 8), unitOf(color, 0), unitOf(color, 24)});
        return;
    case Format::R32F:
        storeFloats({unitOf(color, 16)});
        return;
    case Format::G32R32F:
        storeFloats({unitOf(color, 16), unitOf(color, 8)});
        return;
    case Format::R16F:
        storeHalves({half(16)});
        return;
    case Format::G16R16F:
        storeHalves({half(16), half(8)});
        return;
    case Format::G16R16:
        storeHalves({wide(16), wide(8)});
        return;
    case Format::V16U16:
        storeHalves({signedWide(16), signedWide(8)});
        return;
    case Format::Q16W16V16U16:
        storeHalves({signedWide(16), signedWide(8), signedWide(0), signedWide(24)});
        return;
    case Format::Q8W8V8U8:
        out[0] = static_cast<u8>(signedNarrowed(color, 16, 8));
        out[1] = static_cast<u8>(signedNarrowed(color, 8, 8));
        out[2] = static_cast<u8>(signedNarrowed(color, 0, 8));
        out[3] = static_cast<u8>(signedNarrowed(color, 24, 8));
        return;
    case Format::A4R4G4B4:
        storeHalves({static_cast<u16>(narrowed(color, 24, 4) << 12 | narrowed(color, 16, 4) << 8 |
                                      narrowed(color, 8, 4) << 4 | narrowed(color, 0, 4))});
        return;
    case Format::R5G6B5:
        storeHalves({static_cast<u16>(narrowed(color, 16, 5) << 11 | narrowed(color, 8, 6) << 5 |
                                      narrowed(color, 0, 5))});
        return;
    case Format::A1R5G5B5:
        // The single alpha bit is the top bit of the 8-bit alpha, set from 128 upward.
        storeHalves({static_cast<u16>((color >> 31) << 15 | narrowed(color, 16, 5) << 10 |
                                      narrowed(color, 8, 5) << 5 | narrowed(color, 0, 5))});
        return;
    // A luminance target keeps the first channel, as one-channel targets do.
    case Format::L8:
        out[0] = static_cast<u8>(byteOf(color, 16));
        return;
    case Format::L16:
        storeHalves({wide(16)});
        return;
    case Format::A8:
        out[0] = static_cast<u8>(byteOf(color, 24));
        return;
    default:
        // Leaves the output bytes untouched for block formats, D24S8 and formats without storage.
        return;
    }
}

} // namespace port::gpu
