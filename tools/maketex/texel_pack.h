#pragma once

// Texels of 8-bit RGBA pictures packed into the device formats the engine's format codes name, and
// 4x4 blocks compressed into the DXT formats.

#include "port/gpu/gpu_device.h"

#include <vector>

namespace maketex {

struct Rgba8 {
    u8 r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

// Little-endian words onto a file's bytes.
inline void appendU16(std::vector<u8>& out, u32 v) {
    out.push_back(static_cast<u8>(v));
    out.push_back(static_cast<u8>(v >> 8));
}
inline void appendU32(std::vector<u8>& out, u32 v) {
    appendU16(out, v & 0xFFFF);
    appendU16(out, v >> 16);
}

// Bytes of one texel of `format` (a format that is no block format); 4 for Unknown.
u32 texelBytes(port::gpu::Format format);
// Appends one texel of a non-block `format`. Unknown is written as A8R8G8B8; signed formats map
// 0..255 to -1..1.
void packTexel(port::gpu::Format format, Rgba8 texel, std::vector<u8>& out);
// Appends the DXT1, DXT3 or DXT5 block of 16 texels given row by row. DXT1 takes its three-colour
// form with transparency when a texel's alpha is below 128.
void packBlock(port::gpu::Format format, const Rgba8 texels[16], std::vector<u8>& out);

} // namespace maketex
