/*
 * Turns pictures in memory into the bytes of texture and render-target files. A refusal is
 * returned as false with a message worded for the tool's user. Pictures come from makePattern or
 * from the caller; buildTexFile checks them against the options, then packs each level with
 * appendLevel and shrinks the picture with halvePicture for the next one. The level data is
 * gathered in its own buffer first, because the offset table that points into it comes earlier in
 * the file. A render-target file is a header alone, so buildRtexFile needs no picture.
 */
#include "tools/maketex/tex_build.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace maketex {

namespace {

using port::gpu::Format;

// Copies the header's bytes as they lie in memory, so a header type must be trivially copyable and
// laid out exactly as in the file. The data pointer is taken after the resize, which may move the
// buffer.
template <class Header> void putHeader(std::vector<u8>& out, const Header& header) {
    const size_t at = out.size();
    out.resize(at + sizeof header);
    std::memcpy(out.data() + at, &header, sizeof header);
}

// One level of one image in the file's layout: the rows the row-size rule gives, each holding the
// device format's texels (cut or padded with zeros to the row size).
void appendLevel(const Picture& picture, u32 format, u32 slices, std::vector<u8>& out) {
    // The format must be one the device table knows; buildTexFile checks it before any level is
    // packed.
    const nDraw::TextureFormatInfo* info = nDraw::textureFormatInfo(format);
    const nDraw::SurfaceInfo layout =
        nDraw::Texture::getSurfaceInfo(picture.width, picture.height, 0, format);
    std::vector<u8> row;
    for (u32 z = 0; z < slices; ++z) {
        for (u32 r = 0; r < layout.rowCount; ++r) {
            row.clear();
            if (info->blockBytes != 0) {
                for (u32 bx = 0; bx < layout.rowSize / info->blockBytes; ++bx) {
                    Rgba8 block[16];
                    // Texel i sits at column i % 4 and row i / 4 of the block. Small levels do not
                    // fill a block, so positions past the edge repeat the last texel: for a 2x2
                    // level, columns 2 and 3 take column 1.
                    for (u32 i = 0; i < 16; ++i)
                        block[i] = picture.at(std::min(bx * 4 + i % 4, picture.width - 1),
                                              std::min(r * 4 + i / 4, picture.height - 1), z);
                    packBlock(info->gpuFormat, block, row);
                }
            } else {
                for (u32 x = 0; x < picture.width; ++x)
                    packTexel(info->gpuFormat, picture.at(x, r, z), row);
            }
            row.resize(layout.rowSize, 0);
            out.insert(out.end(), row.begin(), row.end());
        }
    }
}

// Takes exactly eight hexadecimal digits: FF000080 gives red 255, green 0, blue 0, alpha 128.
// from_chars stops quietly at the first character it cannot use and accepts shorter numbers, so
// the end position and the length are both checked.
bool parseColour(const std::string& text, Rgba8& out) {
    u32 value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (code != std::errc() || end != text.data() + text.size() || text.size() != 8)
        return false;
    out = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16), static_cast<u8>(value >> 8),
           static_cast<u8>(value)};
    return true;
}

// Spreads 0 to 255 over the positions so that both ends are reached: four positions give 0, 85,
// 170, 255. A single position gives 0, which also avoids dividing by zero.
u8 ramp(u32 i, u32 count) {
    return count > 1 ? static_cast<u8>(i * 255 / (count - 1)) : 0;
}

} // namespace

// The picture is sized and cleared before the name is checked, so after an unknown pattern or a
// bad colour `out` holds a blank picture, not its former content.
bool makePattern(const std::string& name, u32 width, u32 height, u32 depth, u32 cell, u32 image, Picture& out,
                 std::string& error) {
    if (width == 0 || height == 0 || depth == 0) {
        error = "a pattern needs a size of at least 1x1";
        return false;
    }
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.texels.assign(size_t{width} * height * depth, Rgba8{});
    Rgba8 solid;
    const bool isSolid = name.rfind("solid:", 0) == 0;
    if (isSolid && !parseColour(name.substr(6), solid)) {
        error = "solid colour \"" + name.substr(6) + "\" is not RRGGBBAA in hexadecimal";
        return false;
    }
    if (!isSolid && name != "gradient" && name != "checker" && name != "noise" && name != "scanline") {
        error = "unknown pattern \"" + name + "\" (gradient, checker, noise, scanline or solid:RRGGBBAA)";
        return false;
    }
    // The checker and scanline patterns divide by the cell size, so 0 is taken as 1.
    cell = std::max(cell, 1u);
    // The same noise on every run: a xorshift of its own, seeded by the image number.
    u32 noise = 0x9E3779B9u ^ (image * 0x85EBCA6Bu);
    const auto nextNoise = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    for (u32 z = 0; z < depth; ++z)
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) {
                Rgba8& t = out.texels[(size_t{z} * height + y) * width + x];
                if (isSolid) {
                    t = solid;
                } else if (name == "gradient") {
                    t = {ramp(x, width), ramp(y, height), ramp(z, depth), 255};
                } else if (name == "noise") {
                    // One draw fills all four channels, so the values depend on the order in which
                    // the loops visit the texels.
                    const u32 bits = nextNoise();
                    t = {static_cast<u8>(bits), static_cast<u8>(bits >> 8), static_cast<u8>(bits >> 16),
                         static_cast<u8>(bits >> 24)};
                } else if (name == "scanline") {
                    // With a cell of 2, rows 0 and 1 are white, rows 2 and 3 black, and so on.
                    const u8 level = (y / cell) % 2 == 0 ? 255 : 0;
                    t = {level, level, level, 255};
                } else {
                    // The slice number is added without dividing by the cell size, so the colours
                    // swap on every slice of a volume.
                    const bool white = ((x / cell) + (y / cell) + z) % 2 == 0;
                    // Tells a cube's faces apart: the dark cells are black on image 0 and have red
                    // 200 on image 5.
                    const u8 tint = static_cast<u8>(image * 40);
                    t = white ? Rgba8{255, 255, 255, 255} : Rgba8{tint, 0, 0, 255};
                }
            }
    return true;
}

// Each side is halved rounding down, but never below 1. A side of 1 is sampled twice at the same
// texel by the clamps below, which leaves the mean unchanged. From an odd width of 5 come two
// texels made of columns 0 to 3.
Picture halvePicture(const Picture& p) {
    Picture out;
    out.width = std::max(1u, p.width / 2);
    out.height = std::max(1u, p.height / 2);
    out.depth = std::max(1u, p.depth / 2);
    out.texels.resize(size_t{out.width} * out.height * out.depth);
    // A picture of one slice averages 4 texels, a deeper one 8 from two neighbouring slices.
    const u32 zStep = p.depth > 1 ? 2 : 1;
    for (u32 z = 0; z < out.depth; ++z)
        for (u32 y = 0; y < out.height; ++y)
            for (u32 x = 0; x < out.width; ++x) {
                u32 sum[4] = {};
                u32 count = 0;
                for (u32 dz = 0; dz < zStep; ++dz)
                    for (u32 dy = 0; dy < 2; ++dy)
                        for (u32 dx = 0; dx < 2; ++dx) {
                            const Rgba8 t =
                                p.at(std::min(2 * x + dx, p.width - 1), std::min(2 * y + dy, p.height - 1),
                                     std::min(z * zStep + dz, p.depth - 1));
                            sum[0] += t.r;
                            sum[1] += t.g;
                            sum[2] += t.b;
                            sum[3] += t.a;
                            ++count;
                        }
                // Adding half the count rounds to nearest, halves up: a sum of 255 over 4 texels
                // gives 257 / 4 = 64.
                auto mean = [&](u32 s) { return static_cast<u8>((s + count / 2) / count); };
                out.texels[(size_t{z} * out.height + y) * out.width + x] = {mean(sum[0]), mean(sum[1]),
                                                                            mean(sum[2]), mean(sum[3])};
            }
    return out;
}

// All checks on options and pictures come before any packing, and `out` is not touched until the
// data is complete, so a refused call leaves it as it was.
bool buildTexFile(const TexOptions& o, const std::vector<Picture>& images, std::vector<u8>& out,
                  std::string& error) {
    if (!isTextureImageFormat(o.format)) {
        error = "--format " + std::to_string(o.format) + " is no texture image format (1 to 47, not 15)";
        return false;
    }
    const u32 imageCount = o.cube ? texfile::kCubeImageCount : 1;
    if (images.size() != imageCount) {
        error = o.cube ? "a cube needs six pictures" : "one picture is needed";
        return false;
    }
    // The count check above ensures there is a first picture. The sizes must agree because the
    // header holds one size for all images.
    const Picture& first = images[0];
    for (const Picture& p : images)
        if (p.width != first.width || p.height != first.height || p.depth != first.depth) {
            error = "the cube's pictures differ in size";
            return false;
        }
    if (first.width > texfile::kSizeFieldMax || first.height > texfile::kSizeFieldMax ||
        first.depth > texfile::kSizeFieldMax) {
        error = "pictures are at most 8191 texels a side";
        return false;
    }
    if (o.volume && std::max({first.width, first.height, first.depth}) > kMaxVolumeExtent) {
        error = "volumes are at most 2048 texels a side";
        return false;
    }
    if (o.cube && first.width != first.height) {
        error = "cube faces must be square";
        return false;
    }
    if (!o.volume && first.depth != 1) {
        error = "only volumes have slices";
        return false;
    }
    if (o.sizeShift > 15) {
        error = "--shift is at most 15";
        return false;
    }
    // The chain is counted from the longer of width and height, down to 1x1: 4x2 has three levels.
    // A volume's depth does not lengthen it.
    const u32 chain = nDraw::countMipLevels(std::max(first.width, first.height));
    const u32 levels = o.levels == 0 ? chain : o.levels;
    if (levels > chain) {
        error = "--levels " + std::to_string(levels) + " is more than the " + std::to_string(chain) +
                " levels of the chain";
        return false;
    }

    texfile::TexDescription d;
    d.version = o.gammaCorrect ? texfile::kTexVersionGamma : texfile::kTexVersionLinear;
    d.sizeShift = o.sizeShift;
    d.type = o.cube ? texfile::kTexTypeCube : o.volume ? texfile::kTexTypeVolume : texfile::kTexType2D;
    d.levelCount = levels;
    d.width = first.width;
    d.height = first.height;
    d.imageCount = imageCount;
    d.format = o.format;
    d.depth = first.depth;

    std::vector<u8> data;
    std::vector<u32> offsets;
    // Offsets count from the start of the file, so the size of everything ahead of the data is
    // needed first. A cube of two levels has 6 * 2 * 4 = 48 bytes of offsets. This sum must match
    // what is written before the data at the end of the function.
    const u32 tableEnd = static_cast<u32>(
        sizeof(texfile::TexHeader) + (o.cube ? texfile::kCubeParamCount * 4 : 0) + imageCount * levels * 4);
    // One image's levels are all stored before the next image begins, and the offsets follow the
    // same order.
    for (const Picture& image : images) {
        Picture level = image;
        for (u32 l = 0; l < levels; ++l) {
            // Tested before the sum is narrowed, since an offset in the table has 32 bits.
            if (tableEnd + data.size() > 0xFFFFFFFFu) {
                error = "the file would pass 4 GiB";
                return false;
            }
            offsets.push_back(tableEnd + static_cast<u32>(data.size()));
            // A volume's slices shrink along with its levels, so the depth of the current level is
            // passed: 4 slices become 2, then 1.
            appendLevel(level, o.format, o.volume ? level.depth : 1, data);
            if (l + 1 < levels)
                level = halvePicture(level);
        }
    }
    out.clear();
    putHeader(out, texfile::packTexHeader(d));
    // Zeros fill the cube's parameter block, which keeps the offset table at the place tableEnd
    // was worked out for.
    if (o.cube)
        for (u32 i = 0; i < texfile::kCubeParamCount; ++i)
            appendU32(out, 0);
    for (u32 offset : offsets)
        appendU32(out, offset);
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// Nothing but the header is written, as a render target has no stored texels. The type, format and
// field ranges are checked before `out` is cleared.
bool buildRtexFile(const texfile::RtexDescription& d, std::vector<u8>& out, std::string& error) {
    if (d.type != 1 && d.type != 2 && d.type != 6) {
        error = "--type " + std::to_string(d.type) + " is no render-target type (1, 2 or 6)";
        return false;
    }
    if (!isRenderTargetFormat(d.format)) {
        error = "--format " + std::to_string(d.format) +
                " is no render-target format (uncompressed, 1 to 47, not 15)";
        return false;
    }
    // Larger numbers would not fit the header's fields, so they are refused before packing.
    if (d.width > texfile::kSizeFieldMax || d.height > texfile::kSizeFieldMax ||
        d.levelCount > texfile::kLevelFieldMax) {
        error = "sizes are at most 8191 and levels at most 63";
        return false;
    }
    out.clear();
    putHeader(out, texfile::packRtexHeader(d));
    return true;
}

} // namespace maketex
