/*
 * Moves pictures between memory and 8-bit RGBA PNG files through libpng. One pair of functions
 * works on raw R, G, B, A bytes; the other wraps it for surfaces and 32-bit pixels, reordering
 * channels on the way. All four report failure by returning false with a message in `error`, and
 * the readers set their other outputs only on success.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace port::gpu {
namespace {

// unique_ptr skips its deleter when it holds null, so a failed fopen never reaches fclose.
struct PngFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using PngFile = std::unique_ptr<std::FILE, PngFileCloser>;

} // namespace

bool writeRgbaPng(const std::string& path, u32 width, u32 height, const u8* rgba, std::string& error) {
    // Mode "wb" empties an existing file here, before anything is encoded.
    PngFile file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both a null `png` and a null `info`; the destroy call accepts a pointer to a null
    // `png`.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // A libpng error in any call below jumps back here, so this must precede the first of them.
    // `file` closes itself on return, but the libpng structs need the explicit destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each row told by its difference from the row above: the pictures' rows mostly repeat or
    // change little, which packs as small as trying every filter on every row, in half the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (u32 y = 0; y < height; ++y)
        png_write_row(png, const_cast<u8*>(rgba + static_cast<size_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The closer drops fclose's result, so this flush is where a failure to write the last
    // buffered bytes is noticed.
    if (std::fflush(file.get()) != 0) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readRgbaPng(const std::string& path, u32& width, u32& height, std::vector<u8>& rgba,
                 std::string& error) {
    PngFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Declared before the jump point, so a failed read returns through its destructor.
    std::vector<u8> bytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const u32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // No conversions are requested from libpng, so only this layout gives rows of exactly w * 4
    // bytes. The size limit caps the buffer below at 16384 * 16384 * 4 bytes, 1 GiB.
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || w == 0 || h == 0 || w > 16384 ||
        h > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not an 8-bit RGBA picture";
        return false;
    }
    bytes.resize(static_cast<size_t>(w) * h * 4);
    for (u32 y = 0; y < h; ++y)
        png_read_row(png, &bytes[static_cast<size_t>(y) * w * 4], nullptr);
    // Reads on to the end chunk, so a file cut short after its last row still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    width = w;
    height = h;
    rgba = std::move(bytes);
    return true;
}

bool writeSurfacePng(const std::string& path, const Surface& surface, std::string& error) {
    const u32 width = surface.width(), height = surface.height();
    if (width == 0 || height == 0) {
        error = path + ": the surface is empty";
        return false;
    }
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<u32> pixels(count);
    surface.readPixels(pixels.data());
    std::vector<u8> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const u32 p = pixels[i];
        u8* out = &rgba[i * 4];
        // The pixel holds alpha in its top byte, then red, green, blue: 0x80FF4020 is written as
        // FF 40 20 80.
        out[0] = static_cast<u8>(p >> 16);
        out[1] = static_cast<u8>(p >> 8);
        out[2] = static_cast<u8>(p);
        out[3] = static_cast<u8>(p >> 24);
    }
    return writeRgbaPng(path, width, height, rgba.data(), error);
}

bool readPng(const std::string& path, u32& width, u32& height, std::vector<u32>& pixels, std::string& error) {
    u32 w = 0, h = 0;
    std::vector<u8> rgba;
    if (!readRgbaPng(path, w, h, rgba, error))
        return false;
    std::vector<u32> out(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.size(); ++i) {
        const u8* p = &rgba[i * 4];
        // Undoes writeSurfacePng's reordering: FF 40 20 80 becomes 0x80FF4020. The casts come
        // first because a u8 promotes to signed int, which an alpha of 128 or more would overflow
        // when shifted by 24.
        out[i] =
            static_cast<u32>(p[3]) << 24 | static_cast<u32>(p[0]) << 16 | static_cast<u32>(p[1]) << 8 | p[2];
    }
    width = w;
    height = h;
    pixels = std::move(out);
    return true;
}

} // namespace port::gpu
