#include "game/shell/frame_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace board {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

u8 widen(u32 v) {
    return static_cast<u8>((v << 3) | (v >> 2));
}

} // namespace

bool writeFramePng(const std::string& path, const FrameBuffer& frame, std::string& error) {
    std::vector<u8> rgba(kVisibleWidth * kVisibleHeight * 4);
    for (u32 y = 0; y < kVisibleHeight; ++y) {
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = frame.pixels[kVisibleTop + y][kVisibleLeft + x];
            u8* out = &rgba[(y * kVisibleWidth + x) * 4];
            out[0] = widen((p >> 10) & 31);
            out[1] = widen((p >> 5) & 31);
            out[2] = widen(p & 31);
            out[3] = 255;
        }
    }
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, kVisibleWidth, kVisibleHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (u32 y = 0; y < kVisibleHeight; ++y)
        png_write_row(png, &rgba[y * kVisibleWidth * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readFramePng(const std::string& path, std::vector<u16>& pixels, std::string& error) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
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
    std::vector<u8> rgba;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_image_width(png, info) != kVisibleWidth ||
        png_get_image_height(png, info) != kVisibleHeight || png_get_bit_depth(png, info) != 8 ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not a 384 x 224 RGBA picture";
        return false;
    }
    rgba.resize(kVisibleWidth * kVisibleHeight * 4);
    for (u32 y = 0; y < kVisibleHeight; ++y)
        png_read_row(png, &rgba[y * kVisibleWidth * 4], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    std::vector<u16> out(kVisibleWidth * kVisibleHeight);
    for (size_t i = 0; i < out.size(); ++i) {
        const u8* p = &rgba[i * 4];
        const u32 r = p[0] >> 3, g = p[1] >> 3, b = p[2] >> 3;
        if (p[3] != 255 || widen(r) != p[0] || widen(g) != p[1] || widen(b) != p[2]) {
            error = path + ": pixel " + std::to_string(i) + " is no board colour";
            return false;
        }
        out[i] = static_cast<u16>(0x8000 | r << 10 | g << 5 | b);
    }
    pixels = std::move(out);
    return true;
}

} // namespace board
