#pragma once

// Layouts of the texture resources' files: the "tex" texture file and the 16-byte "rtex"
// render-target description. Little-endian; the loaders and the tools that write the files share
// these.

#include "port/sys/types.h"

namespace texfile {

inline constexpr u32 kSizeFieldMax = 0x1FFF; // width, height and depth are 13-bit fields
inline constexpr u32 kLevelFieldMax = 0x3F;

// The size word both files share: bits 0-5 levels, 6-18 width, 19-31 height.
struct SizeWord {
    u32 levelCount;
    u32 width;
    u32 height;
};
inline SizeWord unpackSizeWord(u32 word) {
    return {word & kLevelFieldMax, (word >> 6) & kSizeFieldMax, (word >> 19) & kSizeFieldMax};
}
inline u32 packSizeWord(u32 levelCount, u32 width, u32 height) {
    return (levelCount & kLevelFieldMax) | ((width & kSizeFieldMax) << 6) | ((height & kSizeFieldMax) << 19);
}

// ---- "tex" ----

inline constexpr u32 kTexMagic = 0x00584554; // "TEX\0"
// The version word's low half: 0x209A is written for the gamma-correct read, 0xA09A without it.
inline constexpr u32 kTexVersionGamma = 0x209A;
inline constexpr u32 kTexVersionLinear = 0xA09A;
inline constexpr u32 kCubeParamCount = 27;
inline constexpr u32 kCubeImageCount = 6;
// Header type field values.
inline constexpr u32 kTexType1D = 1;
inline constexpr u32 kTexType2D = 2;
inline constexpr u32 kTexTypeVolume = 3;
inline constexpr u32 kTexTypeCube = 6;

// The 16 bytes at the start. Then, for cubes, 27 floats; then the level table of images x levels
// file offsets (entry image x levels + level); then the levels' tightly packed rows.
struct TexHeader {
    u32 magic;
    u32 versionWord; // bits 0-15 version, 24-27 size shift, 28-31 type
    u32 sizeWord;    // bits 0-5 levels, 6-18 width, 19-31 height
    u32 formatWord;  // bits 0-7 images, 8-15 engine format code, 16-28 depth
};
static_assert(sizeof(TexHeader) == 16);

struct TexDescription {
    u32 version = kTexVersionGamma;
    u32 sizeShift = 0;
    u32 type = kTexType2D;
    u32 levelCount = 1;
    u32 width = 1;
    u32 height = 1;
    u32 imageCount = 1;
    u32 format = 0;
    u32 depth = 1;
};

inline TexDescription unpackTexHeader(const TexHeader& h) {
    TexDescription d;
    d.version = h.versionWord & 0xFFFF;
    d.sizeShift = (h.versionWord >> 24) & 0xF;
    d.type = h.versionWord >> 28;
    const SizeWord size = unpackSizeWord(h.sizeWord);
    d.levelCount = size.levelCount;
    d.width = size.width;
    d.height = size.height;
    d.imageCount = h.formatWord & 0xFF;
    d.format = (h.formatWord >> 8) & 0xFF;
    d.depth = (h.formatWord >> 16) & kSizeFieldMax;
    return d;
}

inline TexHeader packTexHeader(const TexDescription& d) {
    TexHeader h;
    h.magic = kTexMagic;
    h.versionWord = (d.version & 0xFFFF) | ((d.sizeShift & 0xF) << 24) | ((d.type & 0xF) << 28);
    h.sizeWord = packSizeWord(d.levelCount, d.width, d.height);
    h.formatWord = (d.imageCount & 0xFF) | ((d.format & 0xFF) << 8) | ((d.depth & kSizeFieldMax) << 16);
    return h;
}

// ---- "rtex" ----

inline constexpr u32 kRtexMagic = 0x00585452; // "RTX\0"
inline constexpr u32 kRtexVersion = 155;
inline constexpr u32 kRtexScreenRelative = 1u << 29;
inline constexpr u32 kRtexRenderTarget = 1u << 30;
// Screen-relative sizes are fractions of the screen in these units.
inline constexpr u32 kRtexFractionUnit = 4096;

struct RtexHeader {
    u32 magic;
    u32 versionWord; // bits 0-15 version, 28-31 texture type
    u32 sizeWord;    // bits 0-5 levels, 6-18 width, 19-31 height
    u32 formatWord;  // bits 0-7 arrays, 8-15 format, 16-28 depth, 29 screen-relative, 30 target
};
static_assert(sizeof(RtexHeader) == 16);

struct RtexDescription {
    u32 type = 2;
    u32 levelCount = 1;
    u32 width = 0;
    u32 height = 0;
    u32 arrayCount = 1;
    u32 format = 0;
    u32 depth = 0;
    bool screenRelative = false;
    bool renderTarget = true;
};

inline RtexDescription unpackRtexHeader(const RtexHeader& h) {
    RtexDescription d;
    d.type = h.versionWord >> 28;
    const SizeWord size = unpackSizeWord(h.sizeWord);
    d.levelCount = size.levelCount;
    d.width = size.width;
    d.height = size.height;
    d.arrayCount = h.formatWord & 0xFF;
    d.format = (h.formatWord >> 8) & 0xFF;
    d.depth = (h.formatWord >> 16) & kSizeFieldMax;
    d.screenRelative = (h.formatWord & kRtexScreenRelative) != 0;
    d.renderTarget = (h.formatWord & kRtexRenderTarget) != 0;
    return d;
}

inline RtexHeader packRtexHeader(const RtexDescription& d) {
    RtexHeader h;
    h.magic = kRtexMagic;
    h.versionWord = kRtexVersion | ((d.type & 0xF) << 28);
    h.sizeWord = packSizeWord(d.levelCount, d.width, d.height);
    h.formatWord = (d.arrayCount & 0xFF) | ((d.format & 0xFF) << 8) | ((d.depth & kSizeFieldMax) << 16) |
                   (d.screenRelative ? kRtexScreenRelative : 0) | (d.renderTarget ? kRtexRenderTarget : 0);
    return h;
}

} // namespace texfile
