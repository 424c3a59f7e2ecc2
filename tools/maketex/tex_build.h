#pragma once

// Builds the bytes of "tex" and "rtex" files: pictures (PNG files or named patterns), their
// box-filtered mip chains, and the layout the engine's texture loaders read.

#include "engine/render/device/texture_file.h"
#include "tools/maketex/texel_pack.h"

#include <string>
#include <vector>

namespace maketex {

// One image: width x height texels a slice, `depth` slices, row after row.
struct Picture {
    u32 width = 0;
    u32 height = 0;
    u32 depth = 1;
    std::vector<Rgba8> texels;
    Rgba8 at(u32 x, u32 y, u32 z = 0) const { return texels[(size_t{z} * height + y) * width + x]; }
};

// Patterns by name: "gradient" (red across, green down, blue across the slices), "checker" (cells of
// `cell` texels, white and black, the black cells of image `image` tinted), "noise" (every channel
// of every texel a fixed pseudo-random byte, the sequence chosen by `image`), "scanline" (rows of
// `cell` texels, white and black from the top), "solid:RRGGBBAA". False, with `error`, for another
// name or a bad colour.
bool makePattern(const std::string& name, u32 width, u32 height, u32 depth, u32 cell, u32 image, Picture& out,
                 std::string& error);

// The next level of the chain: each texel the rounded mean of the 2x2 (2x2x2 for volumes) texels
// it covers, edges clamped for odd sizes.
Picture halvePicture(const Picture& picture);

struct TexOptions {
    u32 format = 39;
    u32 levels = 1; // 0: the full chain
    u32 sizeShift = 0;
    bool cube = false;   // six images
    bool volume = false; // the pictures' slices are the depth
    bool gammaCorrect = true;
};

// The whole file. False, with `error` naming the option, for a format code without a device
// format, sizes past the fields, more levels than the chain, a cube that is not six square
// pictures of one size, or pictures of different sizes.
bool buildTexFile(const TexOptions& options, const std::vector<Picture>& images, std::vector<u8>& out,
                  std::string& error);

// The 16 bytes. False for a type other than 1, 2 or 6, a format without a device format, or sizes
// past the fields.
bool buildRtexFile(const texfile::RtexDescription& description, std::vector<u8>& out, std::string& error);

} // namespace maketex
